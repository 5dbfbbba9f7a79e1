// Helpers of the network games of Pindrel processes on 127.0.0.1: free ports, the start of one
// machine's game, scripted key presses, the searches in the games' logs, and the fixture of a
// game whose machines each play on their own copy of the data tree.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "tests/support/game_tree.h"
#include "tests/support/process_wait.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/test_ports.h"
#include "tests/support/track_list.h"
#include "Zentri/devices/network/VQConnectionDevice.h"

namespace vqtest {

// The network games' track (the shortest lap) and frame step: 20 frames a second of wall time.
inline const char* const kTrack = "harbour";
inline constexpr const char* kStep = "0.05";

// Starts one machine of a network game in the background: Pindrel on its own copy of the data
// tree `dir`, played by the script dir/input.txt (which answers every starting grid), with its
// results in dir/results.csv and what it prints in dir/output.txt; headless, paced by the fixed
// step `step`, for at most `frames` frames. It draws as the tests' runs do (nothing, unless
// `draw`: a test that reads its F9 pictures, for which the frames around each are drawn, each
// frame being drawn whole); with `cpus` it runs on those processors only. The
// process id (the game's own: the shell that starts it becomes the game), or -1.
inline pid_t StartMachine(const std::filesystem::path& dir, int seed, const char* step, int frames,
                          bool draw = false, const cpu_set_t* cpus = nullptr) {
  const auto quoted = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
  ContinueEveryStartList(dir / "input.txt");
  const std::string command =
      "exec " +
      DrawingAsTheTestNeeds("'" + BinDir() + "'/Pindrel --headless --fixed-step " + step +
                            " --seed " + std::to_string(seed) + " --steer-assist --frames " +
                            std::to_string(frames) + " --input " + quoted(dir / "input.txt") +
                            " --results " + quoted(dir / "results.csv") + " --data " + quoted(dir) +
                            (draw ? " --draw shots" : ""));
  const std::string output = (dir / "output.txt").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cpus) ::sched_setaffinity(0, sizeof *cpus, cpus);
    std::freopen(output.c_str(), "w", stdout);
    std::freopen(output.c_str(), "a", stderr);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The input-script lines of one press of a key at a frame.
inline std::string Press(int frame, const std::string& key) {
  return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
         key + " up\n";
}

inline bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// How many times a text holds another.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One machine of a network game: its player's name, its own random numbers, its copy of the data
// tree, its datagram port and its process (-1 while it does not run).
struct NetMachine {
  std::string name;
  int seed = 0;
  std::filesystem::path dir;
  uint32_t udpPort = 0;
  pid_t pid = -1;
  std::set<std::string> shotsBefore;  // the screenshots its tree held before its run
  // The n-th (from 1) screenshot the machine's run wrote.
  std::filesystem::path Shot(size_t n) const { return NewScreenshot(dir, shotsBefore, n); }
  std::string Log() const { return ReadText(dir / "qvxlog.txt"); }
  std::string Results() const { return ReadText(dir / "results.csv"); }
};

// A network game of Pindrel processes on 127.0.0.1, each machine on its own copy of the data tree
// in a folder of the test's (kept when the test fails) with a player named as the machine; the
// first machine hosts and sends its beacon to the others' datagram ports.
class NetGame : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  // A game whose logs all stand still while its machines use this much processor time is stuck
  // (a racing car logs its progress every ten seconds of race time).
  static constexpr std::chrono::seconds kStall{45};
  // A wait's limits count the machines' processor time; on the wall clock they end at this many
  // times their length (machines that sleep for ever).
  static constexpr int kWallGuard = 5;

  // `folder`: the start of the test's folder name; machines' seeds count up from `firstSeed`;
  // `raceLimit`: seconds of racing after which the host classifies the field as it stands.
  NetGame(const char* folder, int firstSeed, int raceLimit)
      : m_folder(folder), m_firstSeed(firstSeed), m_raceLimit(raceLimit) {}

  void SetUp() override {
    m_base = std::filesystem::temp_directory_path() / (m_folder + std::to_string(::getpid()));
    std::filesystem::remove_all(m_base);
    ASSERT_TRUE(m_device.Open(0));
    m_tcpPort = ReservePort();
    ASSERT_NE(m_tcpPort, 0u);
  }
  void TearDown() override {
    for (NetMachine& m : m_machines) Stop(m);
    m_device.Close();
    EndCopies(m_base, HasFailure(), VQ_GAME_DIR);  // a failed run's own files stay
  }

  // A machine with its own copy of the data tree, whose profile (renamed to the machine's
  // name) `edit` changes.
  NetMachine& AddMachine(const std::string& name, const std::function<void(PlayerProfile&)>& edit) {
    NetMachine m;
    m.name = name;
    m.seed = int(m_machines.size()) + m_firstSeed;
    m.dir = m_base / name;
    std::filesystem::create_directories(m.dir);
    CopyGameTree(VQ_GAME_DIR, m.dir);
    m.shotsBefore = Screenshots(m.dir);
    m.udpPort = ReservePort();
    const std::filesystem::path players = m.dir / "Data/Players";
    const std::string bytes = ReadText(players / "Driver.bin");
    PlayerProfile profile;
    EXPECT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 PROFILE_MAX_CLASSES, &profile),
              PROFILE_OK);
    edit(profile);
    const std::vector<uint8_t> out = PlayerProfile_Write(profile, PROFILE_MAX_CLASSES);
    std::filesystem::remove(players / "Driver.bin");
    std::ofstream(players / (name + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    m_machines.push_back(m);
    return m_machines.back();
  }

  // Config.ini of each machine: its player, the shared game port, its own datagram port; the
  // host sends its beacon to the clients' ports on 127.0.0.1. `extra` lines ("key = value\n")
  // take the place of the generated tree's lines of those keys.
  void WriteConfigs(const std::string& extra = "") {
    std::string clientPorts;
    for (size_t i = 1; i < m_machines.size(); ++i)
      clientPorts += (i > 1 ? " " : "") + std::to_string(m_machines[i].udpPort);
    for (size_t i = 0; i < m_machines.size(); ++i) {
      const NetMachine& m = m_machines[i];
      const std::string text = ReadText(m.dir / "Config.ini");
      std::filesystem::remove(m.dir / "Config.ini");
      std::ofstream out(m.dir / "Config.ini");
      std::istringstream in(text);
      std::string line;
      while (std::getline(in, line)) {
        const std::string key = line.substr(0, line.find(' '));
        if (key != "player1" && key != "tcpport" && key != "udpport" &&
            (key.empty() || extra.find(key + " =") == std::string::npos))
          out << line << "\n";
      }
      out << extra;
      out << "player1 = " << m.name << "\ntcpport = " << m_tcpPort << "\nudpport = " << m.udpPort
          << "\nnetaddress = 127.0.0.1\nbroadcastaddress = 127.0.0.1\nnetracelimit = "
          << m_raceLimit << "\n";
      if (i == 0) out << "broadcastports = " << clientPorts << "\n";
    }
  }

  // The machine's input script: the intro's three pictures skipped by a key each, then `keys`.
  static void Script(const NetMachine& m, const std::string& keys) {
    std::ofstream(m.dir / "input.txt")
        << Press(3, "space") + Press(40, "space") + Press(120, "space") + keys;
  }

  // Ends a machine's run (a stopped process is let go on first).
  static void Stop(NetMachine& m, int signal = SIGKILL) {
    if (m.pid <= 0) return;
    ::kill(m.pid, SIGCONT);
    ::kill(m.pid, signal);
    ::waitpid(m.pid, nullptr, 0);
    m.pid = -1;
  }

  // Waits until done() holds, as long as the game goes on: it gives up when no machine's log
  // has grown while the machines used kStall of processor time (a game that is stuck), or once
  // they used as much processor time as there is from now to `deadline`. A busy machine gives
  // the games their processor time more slowly, and the wait waits for it; on the wall clock
  // both limits end at kWallGuard times their length.
  bool WaitUntil(const std::function<bool()>& done, Clock::time_point deadline) const {
    const auto start = Clock::now();
    const double limit = std::chrono::duration<double>(deadline - start).count();
    const double stall = std::chrono::duration<double>(kStall).count();
    std::vector<double> used(m_machines.size(), 0.0);
    const double begin = MachinesSeconds(used);
    uintmax_t logged = LoggedBytes();
    double growth = begin;
    auto growthWall = start;
    for (;;) {
      if (done()) return true;
      const double now = MachinesSeconds(used);
      const auto wall = Clock::now();
      if (now - begin > limit || now - growth > stall ||
          wall - start > kWallGuard * (deadline - start) || wall - growthWall > kWallGuard * kStall)
        return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (const uintmax_t size = LoggedBytes(); size != logged) {
        logged = size;
        growth = MachinesSeconds(used);
        growthWall = Clock::now();
      }
    }
  }

  // The processor time the machines have used, each machine's last known figure in `used`
  // (which keeps that of a machine that ended).
  double MachinesSeconds(std::vector<double>& used) const {
    double sum = 0.0;
    for (size_t i = 0; i < m_machines.size() && i < used.size(); ++i) {
      if (m_machines[i].pid > 0)
        if (const double s = ProcessorSeconds(m_machines[i].pid); s >= 0.0) used[i] = s;
      sum += used[i];
    }
    return sum;
  }

  // Seconds of racing after which the host classifies the field (from the next WriteConfigs).
  void SetRaceLimit(int seconds) { m_raceLimit = seconds; }

  uintmax_t LoggedBytes() const {
    uintmax_t n = 0;
    for (const NetMachine& m : m_machines) {
      std::error_code error;
      const uintmax_t size = std::filesystem::file_size(m.dir / "qvxlog.txt", error);
      if (!error) n += size;
    }
    return n;
  }

  VQConnectionDevice m_device;
  std::filesystem::path m_base;
  uint32_t m_tcpPort = 0;
  std::vector<NetMachine> m_machines;

 private:
  std::string m_folder;
  int m_firstSeed;
  int m_raceLimit;
};

}  // namespace vqtest
