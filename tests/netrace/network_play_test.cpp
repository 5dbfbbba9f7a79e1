// Network games of Pindrel processes on 127.0.0.1, each on its own real copy of the generated data
// tree: the classification of a short race follows the crossing times each machine measured for
// its own car, also for a machine whose frames are held back; and a host that strangers connect
// to (silent connections, a raw socket flooding the chat) still takes a real player, keeps the
// chat to its rate and its senders' names, and gives back what the strangers held; and no
// single client spoils the game: a stream of empty frames, a name like the host's, a claimed
// finish and a car whose states never come leave the others playing and racing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/NetProtocol.h"
#include "QVX/shell/NetSession.h"
#include "Zentri/devices/network/VQSocket.h"
#include "tests/netrace/net_run_util.h"
#include "tests/support/game_tree.h"
#include "tests/support/log_number.h"
#include "tests/support/results_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"
#include "Zentri/devices/network/VQConnectionDevice.h"
#include "Zentri/devices/network/VQFrame.h"
#include "Zentri/devices/network/VQProtocolLayer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using vqtest::kStep;
using vqtest::kTrack;
constexpr int kPlayFrames = 9000;  // an upper bound: the test ends the runs once done
constexpr int kOneLap = 0;         // the first race length: one lap
constexpr int kOneLapLimit = 150;  // seconds of racing after which the host classifies the field
constexpr int kTwoLapLength = 1;        // the second race length: two laps
constexpr int kStandingRaceLimit = 110;  // two laps take about 75 s

using vqtest::Count;
using vqtest::Has;
using vqtest::Press;
using vqtest::ReadText;
using vqtest::ReservePort;

// The number after `field` that follows the first occurrence of `mark`; -1 when there is none.
double After(const std::string& log, const std::string& mark, const std::string& field) {
  const size_t at = log.find(mark);
  const size_t f = at == std::string::npos ? at : log.find(field, at);
  return f == std::string::npos ? -1.0 : std::atof(log.c_str() + f + field.size());
}

// Wall-clock seconds at which a machine's own car crossed the finish line; -1 when it did not.
double CrossingWall(const std::string& log) {
  return After(log, "own car finished at ", "wall clock ");
}

using Machine = vqtest::NetMachine;

// (position, player) of each row of a results file, in file order.
std::vector<std::pair<int, std::string>> Placings(const std::string& csv) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& cells : vqtest::ResultRows(csv))
    if (cells.size() >= 7) out.emplace_back(std::atoi(cells[2].c_str()), cells[3]);
  return out;
}

// The best laps (column 7) of a results file's rows, in file order.
std::vector<double> BestLaps(const std::string& csv) {
  std::vector<double> out;
  for (const auto& cells : vqtest::ResultRows(csv))
    if (cells.size() >= 7) out.push_back(std::atof(cells.back().c_str()));
  return out;
}

// The machines' profiles: a one-lap race on the chosen track.
class NetPlay : public vqtest::NetGame {
 protected:
  NetPlay() : NetGame("qvx_net_play_", 3, kOneLapLimit) {}

  void TearDown() override {
    EndHogs();
    NetGame::TearDown();
  }

  Machine& AddMachine(const std::string& name, int length = kOneLap) {
    return NetGame::AddMachine(name, [length](PlayerProfile& profile) {
      profile.normal_track = vqtest::TrackIndex(kTrack);
      profile.normal_length = length;
    });
  }

  // Two machines: Hosta hosts and waits in its lobby (started here, until the lobby is up);
  // Alpha, scripted to search and join the game it finds, is left for the test to start.
  void HostInItsLobbyAndAlphaToJoin() {
    AddMachine("Hosta");
    AddMachine("Alpha");
    WriteConfigs();
    Script(m_machines[0], Press(220, "down") + Press(230, "enter") + Press(250, "enter"));
    Script(m_machines[1], Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                              Press(260, "enter") + Press(280, "enter"));
    Start(m_machines[0]);
    ASSERT_TRUE(
        WaitFor([&] { return Has(m_machines[0].Log(), "Menu page 34"); }, std::chrono::seconds(60)))
        << m_machines[0].Log();
  }

  // With `cpus` the machine runs on those processors only.
  void Start(Machine& m, const cpu_set_t* cpus = nullptr) {
    m.pid = vqtest::StartMachine(m.dir, m.seed, kStep, kPlayFrames, false, cpus);
  }

  // Busy loops on processor `cpu`, `loops` of them, as on a machine busy with other work: a game
  // that runs there shares the processor with them. They end with the test.
  void Hog(int cpu, int loops) {
    for (int i = 0; i < loops; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) m_hogs.push_back(pid);
    }
  }
  void EndHogs() {
    for (pid_t pid : m_hogs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    m_hogs.clear();
  }

  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return WaitUntil(done, Clock::now() + limit);
  }

  std::vector<pid_t> m_hogs;
};

// A player of the game written here over a raw framed connection: it joins (ready at once) under
// `name`, takes part in the clock synchronisation and says its race is loaded; `claimFinish`
// seconds after the start it reports a finish of 1 s with 3 laps. Without `hostUdpPort` it never
// sends a car state. With it, its car states go there from a datagram socket of its own: its car
// hangs still 3 m above the first place of the host's car it hears of (the grid) until
// `parkAfter` seconds after the start (never, when negative), then stands where the host's car
// was then, on the road that every car drives each lap.
class RawPlayer {
 public:
  RawPlayer(VQConnectionDevice& device, uint32_t port, const char* name, double claimFinish,
            uint32_t hostUdpPort = 0, double parkAfter = -1.0)
      : m_claimFinish(claimFinish), m_parkAfter(parkAfter) {
    m_device = &device;
    if (hostUdpPort != 0) {
      m_hostDatagram = VQnet_MakeAddress(127, 0, 0, 1, hostUdpPort);
      VQNetAddress any = VQnet_MakeAddress(127, 0, 0, 1, 0);
      m_udp = static_cast<VQUdpReceiveLayer*>(
          device.CreateLayer(&any, VQNET_LAYER_MODE, VQLAYER_UDP_RECEIVE));
      if (m_udp != nullptr && !m_udp->Start()) {
        device.DeleteLayer(m_udp);
        m_udp = nullptr;
      }
    }
    // As a game does, it joins from the port of its datagrams: the host takes car states only
    // from the address and port a player joined from.
    VQNetAddress a = VQnet_MakeAddress(127, 0, 0, 1, port);
    m_layer = device.CreateLayer(&a, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_CLIENT);
    if (m_layer == nullptr) return;
    if (auto* tcp = dynamic_cast<VQTcpClientSocket*>(m_layer->GetSocket()); tcp && m_udp)
      tcp->SetLocalPort(m_udp->GetLocalPort());
    if (!m_layer->Start()) return;
    NetCarChoice join;
    std::snprintf(join.name, sizeof join.name, "%s", name);
    join.ready = 1;
    Send(NetWrite_CarChoice(m_out, NETMSG_CAR_CHOICE, join));
    m_thread = std::thread([this] { Run(); });
  }
  ~RawPlayer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_layer) m_device->DeleteLayer(m_layer);
    if (m_udp) m_device->DeleteLayer(m_udp);
  }
  bool ClaimSent() const { return m_claimed; }
  bool ResultsCame() const { return m_results; }
  bool Parked() const { return m_parked; }
  uint32_t StatesSent() const { return m_states; }

 private:
  void Send(uint32_t n) {
    m_layer->Send(m_out, int32_t(n));
    m_lastSend = Clock::now();
  }
  // The host's car states: where its car is.
  void ReadDatagrams() {
    uint8_t in[NET_MESSAGE_MAX];
    for (int k = 0; k < 64; ++k) {
      const int32_t n = m_udp->Receive(in, sizeof in);
      if (n <= 0) return;
      NetMessage m;
      if (NetMessage_Parse(in, size_t(n), &m) && m.type == NETMSG_HOST_CAR_STATE &&
          m.carState.playerId == 0) {
        if (!m_heardHost) std::memcpy(m_place, m.carState.position, sizeof m_place);
        if (!m_heardHost) m_place[2] += 3.0f;
        m_heardHost = true;
        std::memcpy(m_hostAt, m.carState.position, sizeof m_hostAt);
      }
    }
  }
  void Run() {
    uint8_t in[NET_MESSAGE_MAX];
    Clock::time_point started{}, lastState{};
    bool racing = false;
    while (!m_stop) {
      const int32_t n = m_layer->Receive(in, sizeof in);
      if (n < 0) return;  // the host closed
      NetMessage m;
      if (n > 0 && NetMessage_Parse(in, size_t(n), &m)) {
        if (m.type == NETMSG_WELCOME) {
          m_id = m.playerId;
        } else if (m.type == NETMSG_RACE_STATE && m.raceState == NET_RACE_SETUP) {
          Send(NetWrite_Empty(m_out, NETMSG_SYNC_REQUEST));
          Send(NetWrite_Empty(m_out, NETMSG_RACE_LOADED));
          m_setUp = true;
        } else if (m.type == NETMSG_CLOCK_PING) {
          Send(NetWrite_PingAnswer(m_out, 0.0f));
        } else if (m.type == NETMSG_RACE_STATE &&
                   (m.raceState == NET_RACE_START_SENT || m.raceState == NET_RACE_RACING)) {
          racing = true;
          started = Clock::now();
        } else if (m.type == NETMSG_RESULTS) {
          m_results = true;
        }
        continue;
      }
      const double since = std::chrono::duration<double>(Clock::now() - started).count();
      if (m_udp != nullptr) {
        ReadDatagrams();
        // Until the host's car is heard of, states go out from the race's set-up on (the race
        // shows none before its start): the host learns where its datagrams go from them.
        if ((racing ? m_heardHost : m_setUp) &&
            Clock::now() - lastState >= std::chrono::milliseconds(100)) {
          // The start sequence takes NET_GREEN_AFTER seconds and more before the green light.
          if (m_parkAfter >= 0.0 && !m_parked && since > 10.0 + m_parkAfter) {
            std::memcpy(m_place, m_hostAt, sizeof m_place);
            m_parked = true;
          }
          NetCarState state;
          state.playerId = m_id;
          state.raceTime = racing ? float(since) : 0.0f;
          std::memcpy(state.position, m_place, sizeof m_place);
          const uint32_t length = NetWrite_CarState(m_out, NETMSG_CAR_STATE, state);
          if (m_udp->SendTo(m_out, int32_t(length), &m_hostDatagram) > 0) ++m_states;
          lastState = Clock::now();
        }
      }
      if (racing && !m_claimed && since > m_claimFinish) {
        NetFinishReport claim;
        claim.resultByte = 1;
        claim.raceTime = 1.0f;
        claim.laps = 3;
        Send(NetWrite_Finished(m_out, claim));
        m_claimed = true;
      }
      if (Clock::now() - m_lastSend > std::chrono::seconds(1))
        Send(NetWrite_Empty(m_out, NETMSG_KEEP_ALIVE));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  VQConnectionDevice* m_device = nullptr;
  VQProtocolLayer* m_layer = nullptr;
  VQUdpReceiveLayer* m_udp = nullptr;
  VQNetAddress m_hostDatagram;
  double m_claimFinish, m_parkAfter;
  uint8_t m_id = 0;
  bool m_heardHost = false, m_setUp = false;
  float m_place[3] = {}, m_hostAt[3] = {};
  uint8_t m_out[NET_MESSAGE_MAX];
  Clock::time_point m_lastSend = Clock::now();
  std::atomic<bool> m_stop{false}, m_claimed{false}, m_results{false}, m_parked{false};
  std::atomic<uint32_t> m_states{0};
  std::thread m_thread;
};

// The host's and the clients' scripts: Multiplayer; the host hosts, the clients search and
// join; the host's chat line "go" once `players` have joined, everybody ready, the start.
std::string DriveScript() {
  std::string drive = "1 wait Network : race loaded\n";
  for (int f = 1; f < kPlayFrames - 1000; f += 20)
    drive += std::to_string(f) + " key up down\n" + std::to_string(f + 19) + " key up up\n";
  return drive;
}

// One machine's race on its own clocks, from its log: its green light and its car's crossing
// of the finish line on the wall clock, the race time between them, and the race clock's own
// account of the wall clock's time from the one to the other (the time the host's clock moved
// it, less the time its frames fell further behind).
struct OwnRace {
  double green = -1.0, crossed = -1.0, raced = -1.0, accounted = 0.0, behind = 0.0;
  explicit OwnRace(const std::string& log) {
    const std::string start = "green light at race time ", finish = "own car finished at ";
    green = After(log, start, "wall clock ");
    crossed = CrossingWall(log);
    raced = vqtest::NumberAfterLast(log, finish);
    const std::string lag = "frames behind the wall clock ", moved = "moved by the host ";
    behind = After(log, finish, lag);
    accounted = (crossed - green) + (After(log, finish, moved) - After(log, start, moved)) -
                (behind - After(log, start, lag));
  }
  double Wall() const { return crossed - green; }
};

TEST_F(NetPlay, ThreeMachinesRankByTheirOwnCrossingTimesAndAClientOnABusyProcessorKeepsRealTime) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  AddMachine("Bravo");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& bravo = m_machines[2];
  const std::string drive = DriveScript();
  // The host: down to the track item and to the harbour (the profile has it; the lobby keeps
  // it), the chat line, the start once everybody is ready.
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                   "250 wait player 2 joined\n" + Press(10, "g") + Press(14, "o") +
                   Press(18, "enter") + "18 wait the start is open\n" + Press(10, "enter") +
                   Press(40, "enter") + Press(70, "enter") + drive);
  const std::string join = Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                           Press(260, "enter") + Press(280, "enter");
  for (size_t i = 1; i < m_machines.size(); ++i)
    Script(m_machines[i],
           join + "280 wait Chat: Hosta: go\n" + Press(int(10 * i), "enter") + drive);

  // Bravo runs on a processor of its own among those this test may use (under any taskset),
  // which two busy loops share with it once it races: its frames then take several times as
  // long on the wall clock as its processor time. The host, Alpha and this test itself run on
  // the other processors, so that nothing of this test but the busy loops takes Bravo's. With a
  // single processor there is none to set apart: every machine shares it with the others
  // anyway, and busy loops on it would slow the host and Alpha as much as Bravo; the three then
  // race unpinned and without the loops, and the test checks the ranking and the pacing alone.
  cpu_set_t mine, rest, own;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int busy = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) busy = c;
  ASSERT_GE(busy, 0);
  const bool apart = CPU_COUNT(&mine) > 1;
  rest = mine;
  CPU_CLR(busy, &rest);
  CPU_ZERO(&own);
  CPU_SET(busy, &own);
  struct Affinity {
    cpu_set_t saved;
    bool moved = false;
    ~Affinity() {
      if (moved) ::sched_setaffinity(0, sizeof saved, &saved);
    }
  } affinity{mine};
  if (apart) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof rest, &rest), 0);
    affinity.moved = true;
  } else {
    std::printf("one processor: Bravo shares it with the others, no busy loops\n");
  }
  const auto begin = Clock::now();
  Start(host, apart ? &rest : nullptr);
  Start(m_machines[1], apart ? &rest : nullptr);
  Start(bravo, apart ? &own : nullptr);
  ASSERT_TRUE(
      WaitFor([&] { return Has(bravo.Log(), "Network : green light"); }, std::chrono::seconds(150)))
      << bravo.Log();
  if (apart) Hog(busy, 2);
  const double bravoBefore = vqtest::ProcessorSeconds(bravo.pid);
  const auto hogged = Clock::now();
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(m_machines.begin(), m_machines.end(),
                           [](const Machine& m) { return Has(m.Log(), "Race results appended"); });
      },
      std::chrono::seconds(240)))
      << host.Log() << "\n----\n"
      << bravo.Log();
  const double bravoShare = (vqtest::ProcessorSeconds(bravo.pid) - bravoBefore) /
                            std::chrono::duration<double>(Clock::now() - hogged).count();
  EndHogs();
  std::printf("results after %.1f s; Bravo had %.0f %% of processor %d%s\n",
              std::chrono::duration<double>(Clock::now() - begin).count(), 100.0 * bravoShare, busy,
              apart ? " under the busy loops" : ", shared with the others");

  const auto reference = Placings(host.Results());
  ASSERT_EQ(reference.size(), 3u) << host.Results();
  std::map<std::string, int> placeOf;
  for (const auto& row : reference) placeOf[row.second] = row.first;
  for (const Machine& m : m_machines) {
    SCOPED_TRACE(m.name);
    const std::string results = m.Results(), log = m.Log();
    // The same table everywhere, each place once, with real best laps.
    EXPECT_EQ(Placings(results), reference) << results;
    for (size_t k = 0; k < reference.size(); ++k) EXPECT_EQ(reference[k].first, int(k + 1));
    for (double best : BestLaps(results)) EXPECT_GT(best, 10.0) << results;
    // The machine's own car is told the place the table gives it, and no finish line of the
    // log claims a place of its own before (the crossings of the others are not all in yet).
    EXPECT_TRUE(Has(log, "own car classified: place " + std::to_string(placeOf[m.name]) + " of 3"))
        << log;
    EXPECT_TRUE(Has(log, "Finished: " + m.name + " (race clock")) << log;
    EXPECT_FALSE(Has(log, "Finished: " + m.name + ", place")) << log;
    EXPECT_FALSE(Has(log, "time is up")) << log;
  }
  for (const Machine& m : m_machines) {
    const OwnRace race(m.Log());
    ASSERT_GT(race.raced, 10.0) << m.Log();
    ASSERT_GT(race.Wall(), 0.0) << m.Log();
    std::printf(
        "%s: place %d, crossed at %.3f; %.2f s raced in %.2f s of wall clock (%.4f), "
        "%.2f s by its own account, its frames %.3f s behind at the finish\n",
        m.name.c_str(), placeOf[m.name], race.crossed, race.raced, race.Wall(),
        race.raced / race.Wall(), race.accounted, race.behind);
    // Every machine raced on the shared clock, the busy client too. Its race clock keeps the
    // account of its pacing (a clock that loses time, or races time twice, fails here however
    // busy the machine is) ...
    EXPECT_NEAR(race.raced, race.accounted, 0.02 * race.Wall()) << m.name << "\n" << m.Log();
    // ... and from its green light to its finish its race time went on with the wall clock,
    // within 2 percent: its frames, whatever fell behind, caught up. (A machine that could not
    // get the processor time to keep up shows it above: its frames were behind at the finish.)
    EXPECT_NEAR(race.raced, race.Wall(), 0.02 * race.Wall()) << m.name << "\n" << m.Log();
    // The classification follows the real crossing order: of two cars that crossed the line
    // more than a few frames apart on the wall clock, the first is ahead.
    for (const Machine& other : m_machines) {
      if (race.crossed + 0.3 < OwnRace(other.Log()).crossed) {
        EXPECT_LT(placeOf[m.name], placeOf[other.name]) << m.name << " before " << other.name;
      }
    }
  }
}

// The pid's open file handles and resident memory (kB).
size_t OpenHandles(pid_t pid) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}
long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

TEST_F(NetPlay, StrangersAndAChatFloodNeitherKeepOutAPlayerNorSpeakForAnybody) {
  // Alpha joins once the strangers are there.
  ASSERT_NO_FATAL_FAILURE(HostInItsLobbyAndAlphaToJoin());
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  // The handles of the host in its lobby, once the lobby is laid out.
  ASSERT_TRUE(
      WaitFor([&] { return Has(host.Log(), "Lobby columns at "); }, std::chrono::seconds(30)))
      << host.Log();
  const size_t handlesBefore = OpenHandles(host.pid);

  VQNetAddress a = VQnet_MakeAddress(127, 0, 0, 1, m_tcpPort);
  std::vector<VQProtocolLayer*> silent;
  for (int i = 0; i < 5; ++i) {
    VQProtocolLayer* s = m_device.CreateLayer(&a, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_CLIENT);
    ASSERT_TRUE(s && s->Start());
    silent.push_back(s);
  }
  // The real player comes once the host has taken as many of the five as one address may hold
  // waiting (a handle each) and they wait for their join: it still joins.
  ASSERT_TRUE(WaitFor(
      [&] { return OpenHandles(host.pid) >= handlesBefore + NET_MAX_PENDING_PER_ADDRESS; },
      std::chrono::seconds(30)))
      << OpenHandles(host.pid) << " handles, " << handlesBefore << " before";
  Start(alpha);
  ASSERT_TRUE(WaitFor([&] { return Has(alpha.Log(), "joined the game as player 1"); },
                      std::chrono::seconds(90)))
      << alpha.Log() << "\n----\n"
      << host.Log();
  // A raw client joins under the name Raw and floods the chat with 500 lines that claim to be
  // the host's.
  VQProtocolLayer* raw = m_device.CreateLayer(&a, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_CLIENT);
  ASSERT_TRUE(raw && raw->Start());
  uint8_t buffer[NET_MESSAGE_MAX];
  NetCarChoice join;
  std::snprintf(join.name, sizeof join.name, "Raw");
  ASSERT_GT(raw->Send(buffer, int32_t(NetWrite_CarChoice(buffer, NETMSG_CAR_CHOICE, join))), 0);
  // The memory the host holds with both players listed in its lobby (their cars shown) and the
  // strangers.
  ASSERT_TRUE(
      WaitFor([&] { return Has(host.Log(), ": 3 of 3 players listed"); }, std::chrono::seconds(20)))
      << host.Log();
  const long memoryBefore = ResidentKb(host.pid);
  const auto floodStart = Clock::now();
  for (int i = 0; i < 500; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Hosta: forged %d", i);
    raw->Send(buffer, int32_t(NetWrite_Chat(buffer, line)));
    if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  raw->Send(nullptr, 0);
  // The host has read the whole flood once a line sent after it shows (a line in the flood's
  // last second is dropped: one is sent each second, under the rate, until one shows).
  Clock::time_point lastSent{};
  ASSERT_TRUE(WaitFor(
      [&] {
        if (Clock::now() - lastSent >= std::chrono::milliseconds(1100)) {
          raw->Send(buffer, int32_t(NetWrite_Chat(buffer, "flood over")));
          raw->Send(nullptr, 0);
          lastSent = Clock::now();
        }
        return Has(host.Log(), "Chat: Raw: flood over");
      },
      std::chrono::seconds(30)))
      << host.Log();
  // The lines it dropped cost nothing: the host holds about the memory it held before.
  const long memoryAfter = ResidentKb(host.pid);
  EXPECT_LT(memoryAfter, memoryBefore + 4 * 1024);
  const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
  // Each stranger is closed without a trace in the game (the host lets a connection wait
  // NET_JOIN_WAIT_SECONDS for its join); the raw player leaves, on both machines.
  m_device.DeleteLayer(raw);
  for (VQProtocolLayer* s : silent) m_device.DeleteLayer(s);
  ASSERT_TRUE(WaitFor(
      [&] {
        return Has(host.Log(), "player 2 (Raw) left") && Has(alpha.Log(), "player 2 (Raw) left") &&
               OpenHandles(host.pid) <= handlesBefore + 1;
      },
      std::chrono::seconds(NET_JOIN_WAIT_SECONDS + 30)))
      << OpenHandles(host.pid) << " handles, " << handlesBefore << " before\n"
      << host.Log();

  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  for (const std::string* log : {&hostLog, &alphaLog}) {
    // The host's name in a line loses its ':' (the line cannot read as the host's, however the
    // chat wraps it).
    const size_t shown = Count(*log, "Chat: Raw: Hosta forged ");
    EXPECT_GT(shown, 0u) << *log;
    // At most the rate limit in each second the flood lasted (a second more for the edges).
    EXPECT_LE(shown, size_t(NET_CHAT_LINES_PER_SECOND) * size_t(floodSeconds + 2.0)) << *log;
    EXPECT_EQ(Count(*log, "Hosta: forged"), 0u) << *log;         // no forged sender
    EXPECT_EQ(Count(*log, "Chat:  left the game"), 0u) << *log;  // no nameless leaver
  }
  EXPECT_EQ(Count(hostLog, "comes faster than"), 1u) << hostLog;
  EXPECT_EQ(Count(hostLog, "player 2 joined"), 1u) << hostLog;  // the strangers took no slot
  EXPECT_FALSE(Has(hostLog, "player 3 joined")) << hostLog;
  EXPECT_FALSE(Has(alphaLog, "Refused")) << alphaLog;
  // The host holds the handles it held before the strangers came (Alpha's connection is the one
  // more).
  EXPECT_LE(OpenHandles(host.pid), handlesBefore + 1) << hostLog;
}

TEST_F(NetPlay, ANameLikeTheHostsAndAStreamOfEmptyFramesLeaveTheOtherPlayersInTheGame) {
  ASSERT_NO_FATAL_FAILURE(HostInItsLobbyAndAlphaToJoin());
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Start(alpha);
  ASSERT_TRUE(WaitFor([&] { return Has(alpha.Log(), "joined the game as player 1"); },
                      std::chrono::seconds(90)))
      << alpha.Log() << "\n----\n"
      << host.Log();
  VQNetAddress a = VQnet_MakeAddress(127, 0, 0, 1, m_tcpPort);
  uint8_t buffer[NET_MESSAGE_MAX];
  // A second "Hosta" joins and speaks: everybody sees the name the host gave it.
  VQProtocolLayer* twin = m_device.CreateLayer(&a, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_CLIENT);
  ASSERT_TRUE(twin && twin->Start());
  NetCarChoice join;
  std::snprintf(join.name, sizeof join.name, "Hosta");
  ASSERT_GT(twin->Send(buffer, int32_t(NetWrite_CarChoice(buffer, NETMSG_CAR_CHOICE, join))), 0);
  ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), "player 2 joined"); }, std::chrono::seconds(20)))
      << host.Log();
  ASSERT_GT(twin->Send(buffer, int32_t(NetWrite_Chat(buffer, "forged line"))), 0);
  ASSERT_TRUE(WaitFor([&] { return Has(alpha.Log(), "forged line"); }, std::chrono::seconds(20)))
      << alpha.Log();

  // A line padded with blanks so that the lobby's chat would wrap it before "Hosta: ...": the
  // name before a ':' in a line is no name of a sender, wherever the line breaks.
  const std::string padded = "ok" + std::string(40, ' ') + "Hosta: the race is off";
  ASSERT_GT(twin->Send(buffer, int32_t(NetWrite_Chat(buffer, padded.c_str()))), 0);
  ASSERT_TRUE(
      WaitFor([&] { return Has(alpha.Log(), "the race is off"); }, std::chrono::seconds(20)))
      << alpha.Log();
  // Names that read as another's however they are written: a byte the fonts draw blank (0x80)
  // at either end, a capital I for a small l. Each is numbered beside the name it reads as.
  const struct {
    const char* asked;
    const char* note;
  } alikes[] = {
      {"Alpha\x80",
       "player 3 asked for a name that cannot be shown as it is and as shown "
       "(\"Alpha\") another player holds: it is Alpha (2)"},
      {"\x80Hosta",
       "player 4 asked for a name that cannot be shown as it is and as shown "
       "(\"Hosta\") another player holds: it is Hosta (3)"},
      {"AIpha",
       "player 5 asked for the name \"AIpha\", which another player holds: it is "
       "AIpha (3)"},
  };
  std::vector<VQProtocolLayer*> alikeLayers;
  for (const auto& alike : alikes) {
    VQProtocolLayer* c = m_device.CreateLayer(&a, VQNET_LAYER_MODE, VQLAYER_FRAMED_TCP_CLIENT);
    ASSERT_TRUE(c && c->Start());
    alikeLayers.push_back(c);
    std::snprintf(join.name, sizeof join.name, "%s", alike.asked);
    ASSERT_GT(c->Send(buffer, int32_t(NetWrite_CarChoice(buffer, NETMSG_CAR_CHOICE, join))), 0);
    ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), alike.note); }, std::chrono::seconds(20)))
        << host.Log();
  }
  // They leave again, the last first (the others keep their numbers).
  for (size_t i = alikeLayers.size(); i-- > 0;) {
    m_device.DeleteLayer(alikeLayers[i]);
    const std::string left = "player " + std::to_string(3 + i) + " (";
    ASSERT_TRUE(WaitFor([&] { return Has(alpha.Log(), left); }, std::chrono::seconds(20)))
        << alpha.Log();
  }

  // A third player joins under a name that would split the log's lines, then streams empty
  // frames (a few hundred every 50 ms, with a keep-alive) for 40 s.
  VQProtocolLayer* empty = m_device.CreateLayer(&a, VQNET_LAYER_MODE, VQLAYER_TCP_CLIENT);
  ASSERT_TRUE(empty && empty->Start());
  std::snprintf(join.name, sizeof join.name, "Two\nLines");
  uint32_t size = 0;
  const uint32_t joinLength = NetWrite_CarChoice(buffer, NETMSG_CAR_CHOICE, join);
  uint8_t* framed = VQframe_Make(buffer, int32_t(joinLength), &size);
  ASSERT_NE(framed, nullptr);
  ASSERT_GT(empty->Send(framed, int32_t(size)), 0);
  delete[] framed;
  // (The first of the look-alike names above was a player 3 too.)
  ASSERT_TRUE(
      WaitFor([&] { return Count(host.Log(), "player 3 joined") >= 2; }, std::chrono::seconds(20)))
      << host.Log();
  std::vector<uint8_t> stream;
  for (int i = 0; i < 200; ++i) stream.insert(stream.end(), {4, 0, 0, 0});
  stream.insert(stream.end(), {4, 0, 1, 0, NETMSG_KEEP_ALIVE});
  const auto attackEnd = Clock::now() + std::chrono::seconds(40);
  uint64_t sent = 0;
  while (Clock::now() < attackEnd) {
    if (empty->Send(stream.data(), int32_t(stream.size())) > 0) sent += stream.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("empty frames: %llu bytes taken by the socket\n",
              static_cast<unsigned long long>(sent));
  m_device.DeleteLayer(empty);
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  // The twin is listed under a name of its own, and its line carries that name everywhere.
  EXPECT_TRUE(Has(hostLog,
                  "asked for the name \"Hosta\", which another player holds: it is "
                  "Hosta (2)"))
      << hostLog;
  EXPECT_TRUE(Has(hostLog,
                  "player 3 asked for a name that cannot be shown as it is: it is "
                  "Two Lines"))
      << hostLog;
  for (const std::string* log : {&hostLog, &alphaLog}) {
    EXPECT_TRUE(Has(*log, "Chat: Hosta (2): forged line")) << *log;
    EXPECT_FALSE(Has(*log, "Chat: Hosta: forged line")) << *log;
    EXPECT_TRUE(Has(*log, "Chat: Hosta (2): ok" + std::string(40, ' ') + "Hosta the race is off"))
        << *log;
    EXPECT_FALSE(Has(*log, "Hosta: the race is off")) << *log;
  }
  // Alpha's list showed the three under their numbers.
  for (const char* listed : {"Alpha (2)", "Hosta (3)", "AIpha (3)"})
    EXPECT_TRUE(Has(alphaLog, listed)) << listed << "\n" << alphaLog;
  // The sender of empty frames was dropped at once (under a printable name); nobody else left.
  EXPECT_TRUE(Has(hostLog, "player 3 (Two Lines) left")) << hostLog;
  EXPECT_TRUE(Has(alphaLog, "player 3 (Two Lines) left")) << alphaLog;
  EXPECT_FALSE(Has(hostLog, "(Alpha) left")) << hostLog;
  EXPECT_FALSE(Has(alphaLog, "Network : closed")) << alphaLog;
  // Alpha's keep-alives were read all along (the silent twin's 30 s ran out meanwhile).
  EXPECT_TRUE(Has(hostLog, "player 2 (Hosta (2)) left")) << hostLog;
  m_device.DeleteLayer(twin);
}

TEST_F(NetPlay, AClaimedFinishIsRefusedAndACarThatSendsNoStatesNeitherBlocksNorWaitsTheRace) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  const std::string drive = DriveScript();
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                   "250 wait player 2 joined\n" + Press(10, "g") + Press(14, "o") +
                   Press(18, "enter") + "18 wait the start is open\n" + Press(10, "enter") +
                   Press(40, "enter") + Press(70, "enter") + drive);
  Script(alpha, Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                    Press(260, "enter") + Press(280, "enter") + "280 wait Chat: Hosta: go\n" +
                    Press(10, "enter") + drive);
  Start(host);
  Start(alpha);
  ASSERT_TRUE(
      WaitFor([&] { return Has(host.Log(), "player 1 joined"); }, std::chrono::seconds(120)))
      << host.Log() << "\n----\n"
      << alpha.Log();
  // The third player: its car never sends a state, and 12 s after the start it claims a finish.
  RawPlayer raw(m_device, m_tcpPort, "Raw", 12.0);
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(m_machines.begin(), m_machines.end(),
                           [](const Machine& m) { return Has(m.Log(), "Race results appended"); });
      },
      std::chrono::seconds(300)))
      << host.Log() << "\n----\n"
      << alpha.Log();
  EXPECT_TRUE(raw.ClaimSent());
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  EXPECT_TRUE(Has(hostLog,
                  "the finish Raw reported (1.00 s, lap count 3) was not seen here "
                  "within 5 s: refused"))
      << hostLog;
  // Only its report was refused; the real cars' reports stood.
  EXPECT_EQ(Count(hostLog, "refused, it is classified as seen here"), 1u) << hostLog;
  // Its car stood on the grid: it went out of the way, and the race did not wait for it.
  for (const std::string* log : {&hostLog, &alphaLog}) {
    EXPECT_TRUE(Has(*log, "no state of the car of Raw")) << *log;
    EXPECT_FALSE(Has(*log, "time is up")) << *log;
  }
  // Both real cars finished with their laps counted, in the order they crossed the line (by the
  // wall clock); the raw player is not finished (place 0 in the results file) on every machine.
  const double hostCross = CrossingWall(hostLog), alphaCross = CrossingWall(alphaLog);
  ASSERT_GT(hostCross, 0.0) << hostLog;
  ASSERT_GT(alphaCross, 0.0) << alphaLog;
  const std::vector<std::pair<int, std::string>> expected = {
      {1, hostCross < alphaCross ? "Hosta" : "Alpha"},
      {2, hostCross < alphaCross ? "Alpha" : "Hosta"},
      {0, "Raw"}};
  for (const Machine& m : m_machines) {
    SCOPED_TRACE(m.name);
    const std::string results = m.Results();
    EXPECT_EQ(Placings(results), expected) << results;
    const std::vector<double> best = BestLaps(results);
    ASSERT_EQ(best.size(), 3u) << results;
    EXPECT_GT(best[0], 10.0) << results;
    EXPECT_GT(best[1], 10.0) << results;
    EXPECT_GT(After(m.Log(), "own car finished at ", "lap count "), 0.0) << m.Log();
  }
  EXPECT_TRUE(Has(hostLog, "classified 3: Raw, not classified")) << hostLog;
}

// The scripts of a game whose host starts once `players` have joined: the host's, and a
// client's that gets ready when the host's chat line comes (`readyFrame` frames after it) and
// then drives, or (`drives` false) closes its start list and never touches a key.
std::string HostScript(int players) {
  return Press(220, "down") + Press(230, "enter") + Press(250, "enter") + "250 wait player " +
         std::to_string(players) + " joined\n" + Press(10, "g") + Press(14, "o") +
         Press(18, "enter") + "18 wait the start is open\n" + Press(10, "enter") +
         Press(40, "enter") + Press(70, "enter") + DriveScript();
}
std::string ClientScript(int readyFrame, bool drives) {
  return Press(220, "down") + Press(230, "enter") + Press(250, "down") + Press(260, "enter") +
         Press(280, "enter") + "280 wait Chat: Hosta: go\n" + Press(readyFrame, "enter") +
         (drives ? DriveScript() : std::string("1 wait Network : race loaded\n"));
}

// The number after `field` in the line of `log` that holds `mark`; -1 when there is none.
double InLine(const std::string& log, const std::string& mark, const std::string& field) {
  const size_t at = log.find(mark);
  if (at == std::string::npos) return -1.0;
  const size_t end = log.find('\n', at);
  const size_t f = log.find(field, at);
  return f == std::string::npos || f > end ? -1.0 : std::atof(log.c_str() + f + field.size());
}

TEST_F(NetPlay, ACarThatNeverDrivesAndARawCarParkedOnTheRoadStopNobody) {
  SetRaceLimit(kStandingRaceLimit);
  AddMachine("Hosta", kTwoLapLength);
  AddMachine("Alpha", kTwoLapLength);
  AddMachine("Bravo", kTwoLapLength);
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Machine& bravo = m_machines[2];
  // Bravo closes its start list on the grid and never drives; the raw player's car hangs above
  // the grid, then parks on the road where the host's car was 4 s after the green light, and
  // claims a finish of 1.00 s with 3 laps 12 s after the start.
  Script(host, HostScript(3));
  Script(alpha, ClientScript(10, true));
  Script(bravo, ClientScript(20, false));
  for (Machine& m : m_machines) Start(m);
  ASSERT_TRUE(
      WaitFor([&] { return Has(host.Log(), "player 2 joined"); }, std::chrono::seconds(120)))
      << host.Log();
  RawPlayer raw(m_device, m_tcpPort, "Raw", 12.0, host.udpPort, 4.0);
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(m_machines.begin(), m_machines.end(),
                           [](const Machine& m) { return Has(m.Log(), "Race results appended"); });
      },
      std::chrono::seconds(kStandingRaceLimit + 150)))
      << host.Log() << "\n----\n"
      << alpha.Log();
  EXPECT_TRUE(raw.Parked());
  EXPECT_TRUE(raw.ClaimSent());
  EXPECT_GT(raw.StatesSent(), 100u);
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  // Its claim was refused; the real cars' reports stood.
  EXPECT_TRUE(Has(hostLog,
                  "the finish Raw reported (1.00 s, lap count 3) was not seen here within 5 s: "
                  "refused"))
      << hostLog;
  EXPECT_EQ(Count(hostLog, "refused, it is classified as seen here"), 1u) << hostLog;
  // Both standing cars were passed through on the machines that drive.
  for (const std::string* log : {&hostLog, &alphaLog}) {
    EXPECT_TRUE(Has(*log, "the car of Bravo stands")) << *log;
    EXPECT_TRUE(Has(*log, "the car of Raw stands")) << *log;
  }
  // The two that drive finished their two laps well before the race's time limit, which then
  // classified the two that stand as they stood.
  EXPECT_TRUE(Has(hostLog, "the race's time is up")) << hostLog;
  const double hostCross = CrossingWall(hostLog), alphaCross = CrossingWall(alphaLog);
  for (const std::string* log : {&hostLog, &alphaLog}) {
    ASSERT_GT(CrossingWall(*log), 0.0) << *log;
    const double finished = vqtest::NumberAfterLast(*log, "own car finished at ");
    EXPECT_GT(finished, 50.0) << *log;  // two laps driven, not one
    EXPECT_LT(finished, kStandingRaceLimit - 20.0) << *log;
    // Nobody waits behind the cars that stand (the steering aid passes through them too), so
    // no driving car is rescued.
    std::printf("own car rescued %zu times\n", Count(*log, "own car rescued"));
    EXPECT_EQ(Count(*log, "own car rescued"), 0u) << *log;
  }
  EXPECT_EQ(InLine(hostLog, "own car finished at ", "lap count "),
            InLine(alphaLog, "own car finished at ", "lap count "));
  // The car that never drove is placed as it stood (the results reach its machine too).
  EXPECT_TRUE(Has(bravo.Log(), "own car classified: place ")) << bravo.Log();
  EXPECT_FALSE(Has(hostLog, ": Bravo, crossed the line")) << hostLog;
  const std::string first = hostCross < alphaCross ? "Hosta" : "Alpha";
  const std::string second = hostCross < alphaCross ? "Alpha" : "Hosta";
  for (const Machine& m : m_machines) {
    SCOPED_TRACE(m.name);
    const std::string results = m.Results();
    const std::vector<std::pair<int, std::string>> placings = Placings(results);
    ASSERT_EQ(placings.size(), 4u) << results;
    std::map<std::string, int> placeOf;
    for (const auto& [place, name] : placings) placeOf[name] = place;
    EXPECT_EQ(placeOf[first], 1) << results;
    EXPECT_EQ(placeOf[second], 2) << results;
    EXPECT_GE(placeOf["Bravo"], 3) << results;
    EXPECT_GE(placeOf["Raw"], 3) << results;
    const std::vector<double> best = BestLaps(results);
    for (size_t k = 0; k < placings.size(); ++k) {
      if (placings[k].second == "Hosta" || placings[k].second == "Alpha") {
        EXPECT_GT(best[k], 10.0) << results;
      }
    }
  }
  for (const char* name : {"Hosta", "Alpha"})
    EXPECT_TRUE(Has(hostLog, std::string(": ") + name + ", crossed the line")) << hostLog;
}

// A stand-in for the game connection between one client and the host: it takes the client's
// connection on a port of its own, opens one to the host, passes every frame both ways, and
// forges the client's finish report on its way (`forge` changes it, or withholds it: false).
class FinishForger {
 public:
  FinishForger(uint32_t listenPort, uint32_t hostPort,
               std::function<bool(NetFinishReport*)> forge)
      : m_hostPort(hostPort), m_forge(std::move(forge)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(listenPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
           ::listen(m_listen, 4) == 0;
    if (m_ok) m_thread = std::thread([this] { Run(); });
  }
  ~FinishForger() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (int fd : {m_listen, m_client, m_host})
      if (fd >= 0) ::close(fd);
  }
  bool Ok() const { return m_ok; }
  bool Forged() const { return m_forged; }

 private:
  void Run() {
    std::vector<uint8_t> up;  // bytes from the client not yet passed on
    while (!m_stop) {
      pollfd fds[2] = {{m_client < 0 ? m_listen : m_client, POLLIN, 0}, {m_host, POLLIN, 0}};
      if (::poll(fds, m_host < 0 ? 1 : 2, 20) <= 0) continue;
      if (m_client < 0) {
        m_client = ::accept(m_listen, nullptr, nullptr);
        m_host = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_hostPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_host, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        continue;
      }
      uint8_t bytes[4096];
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::recv(m_host, bytes, sizeof bytes, 0);
        if (n <= 0) return;
        ::send(m_client, bytes, size_t(n), MSG_NOSIGNAL);
      }
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::recv(m_client, bytes, sizeof bytes, 0);
        if (n <= 0) return;
        up.insert(up.end(), bytes, bytes + n);
        // Whole frames go on; a finish report is forged first.
        while (up.size() >= VQFRAME_HEADER_SIZE) {
          const size_t length = size_t(up[2]) | size_t(up[3]) << 8;
          if (up.size() < VQFRAME_HEADER_SIZE + length) break;
          uint8_t* payload = up.data() + VQFRAME_HEADER_SIZE;
          NetMessage m;
          bool pass = true;
          if (length == NETLEN_FINISHED && NetMessage_Parse(payload, length, &m) &&
              m.type == NETMSG_FINISHED) {
            pass = m_forge(&m.finish);
            NetWrite_Finished(payload, m.finish);
            m_forged = true;
          }
          if (pass) ::send(m_host, up.data(), VQFRAME_HEADER_SIZE + length, MSG_NOSIGNAL);
          up.erase(up.begin(), up.begin() + std::ptrdiff_t(VQFRAME_HEADER_SIZE + length));
        }
      }
    }
  }

  uint32_t m_hostPort;
  std::function<bool(NetFinishReport*)> m_forge;
  int m_listen = -1, m_client = -1, m_host = -1;
  bool m_ok = false;
  std::atomic<bool> m_stop{false}, m_forged{false};
  std::thread m_thread;
};

TEST_F(NetPlay, FinishReportsBeyondWhatTheHostSawAreRefusedAndTheCarsRankedAsSeen) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  AddMachine("Bravo");
  AddMachine("Delta");
  WriteConfigs();
  // Each client drives a real lap, and its report goes to the host forged: 1.5 s earlier than
  // its crossing, 1.5 s later, one lap more.
  const std::vector<std::function<bool(NetFinishReport*)>> forgeries = {
      [](NetFinishReport* f) { return (f->raceTime -= 1.5f), true; },
      [](NetFinishReport* f) { return (f->raceTime += 1.5f), true; },
      [](NetFinishReport* f) { return (f->laps += 1), true; }};
  std::vector<std::unique_ptr<FinishForger>> forgers;
  Script(m_machines[0], HostScript(3));
  for (size_t i = 1; i < m_machines.size(); ++i) {
    Machine& m = m_machines[i];
    const uint32_t port = ReservePort();
    forgers.push_back(std::make_unique<FinishForger>(port, m_tcpPort, forgeries[i - 1]));
    ASSERT_TRUE(forgers.back()->Ok());
    std::string config = ReadText(m.dir / "Config.ini");
    const std::string line = "tcpport = " + std::to_string(m_tcpPort);
    config.replace(config.find(line), line.size(), "tcpport = " + std::to_string(port));
    std::filesystem::remove(m.dir / "Config.ini");
    std::ofstream(m.dir / "Config.ini") << config;
    Script(m, ClientScript(int(10 * i), true));
  }
  for (Machine& m : m_machines) Start(m);
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(m_machines.begin(), m_machines.end(),
                           [](const Machine& m) { return Has(m.Log(), "Race results appended"); });
      },
      std::chrono::seconds(300)))
      << m_machines[0].Log();
  const std::string hostLog = m_machines[0].Log();
  // How late the host read each crossing's state (the window counts from the state's own time).
  {
    std::istringstream lines(hostLog);
    for (std::string line; std::getline(lines, line);)
      if (Has(line, "crossed the line to finish here")) std::printf("host: %s\n", line.c_str());
  }
  EXPECT_FALSE(Has(hostLog, "time is up")) << hostLog;
  std::map<std::string, int> placeOf;
  for (const auto& [place, name] : Placings(m_machines[0].Results())) placeOf[name] = place;
  size_t refusals = 0;
  for (size_t i = 0; i < m_machines.size(); ++i) {
    const Machine& m = m_machines[i];
    SCOPED_TRACE(m.name);
    const std::string log = m.Log();
    EXPECT_EQ(Placings(m.Results()), Placings(m_machines[0].Results()));
    ASSERT_GT(CrossingWall(log), 0.0) << log;
    const double laps = InLine(log, "own car finished at ", "lap count ");
    const double crossed = InLine(log, "own car finished at ", "s of its race (");
    if (i > 0) {
      EXPECT_TRUE(forgers[i - 1]->Forged());
      // The crossing as the host saw it (the time its state gave it) and how late the car's
      // states came: the honest report (on the network's clock, which lies after its states'
      // times by as much as its frames lag) fits in between.
      const std::string seenLine = "the car of " + m.name + " crossed the line to finish here at ";
      const double seen = InLine(hostLog, seenLine, "here at ");
      const double window = InLine(hostLog, seenLine, "its recent states up to ");
      ASSERT_GE(window, 0.0) << hostLog;
      EXPECT_GE(crossed, seen - NET_FINISH_BEFORE_TOLERANCE - 0.01) << hostLog;
      EXPECT_LE(crossed, seen + window + NET_FINISH_AFTER_TOLERANCE + 0.01) << hostLog;
      // An earlier time and one lap more are refused; a later time only past that window (on a
      // quiet machine, where the states come within a few hundredths, always).
      const double later = crossed + 1.5;
      const bool refused = i != 2 || later > seen + window + NET_FINISH_AFTER_TOLERANCE + 0.01;
      const std::string refusal = "the finish " + m.name + " reported (";
      EXPECT_EQ(Has(hostLog, refusal), refused) << hostLog;
      refusals += refused ? 1 : 0;
      // Classified with the lap count its machine counted, at the time the host saw when it
      // refused the report, else at the reported one.
      const std::string row = "classified " + std::to_string(placeOf[m.name]) + ": " + m.name +
                              ", crossed the line, lap count ";
      EXPECT_EQ(InLine(hostLog, row, "lap count "), laps) << hostLog;
      EXPECT_NEAR(InLine(hostLog, row, "lap count " + std::to_string(int(laps)) + ", "),
                  refused ? seen : later, 0.006)
          << hostLog;
    }
    // The classification follows the real crossing order.
    for (const Machine& other : m_machines) {
      if (CrossingWall(log) + 0.3 < CrossingWall(other.Log())) {
        EXPECT_LT(placeOf[m.name], placeOf[other.name]) << m.name << " before " << other.name;
      }
    }
  }
  EXPECT_EQ(Count(hostLog, "refused, it is classified as seen here"), refusals) << hostLog;
}

// A car the host saw cross the line whose machine's finish report never reaches it (a stand-in
// for the connection withholds it; its car goes on sending its states): the results do not
// wait for it to the race's time limit; after the drop limit it is classified at the line as the
// host saw it, on every machine.
TEST_F(NetPlay, AFinishNeverReportedIsClassifiedAsSeenWithoutWaitingForTheTimeLimit) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  const uint32_t port = ReservePort();
  FinishForger withholder(port, m_tcpPort, [](NetFinishReport*) { return false; });
  ASSERT_TRUE(withholder.Ok());
  std::string config = ReadText(alpha.dir / "Config.ini");
  const std::string line = "tcpport = " + std::to_string(m_tcpPort);
  config.replace(config.find(line), line.size(), "tcpport = " + std::to_string(port));
  std::filesystem::remove(alpha.dir / "Config.ini");
  std::ofstream(alpha.dir / "Config.ini") << config;
  Script(host, HostScript(1));
  Script(alpha, ClientScript(10, true));
  for (Machine& m : m_machines) Start(m);
  ASSERT_TRUE(WaitFor(
      [&] {
        return std::all_of(m_machines.begin(), m_machines.end(),
                           [](const Machine& m) { return Has(m.Log(), "Race results appended"); });
      },
      std::chrono::seconds(300)))
      << host.Log() << "\n----\n"
      << alpha.Log();
  EXPECT_TRUE(withholder.Forged());
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  EXPECT_TRUE(Has(hostLog, "the car of Alpha crossed the line here (")) << hostLog;
  EXPECT_TRUE(Has(hostLog, "and its machine reported no finish within 30 s: it is classified as "
                           "seen here"))
      << hostLog;
  EXPECT_FALSE(Has(hostLog, "Alpha sent nothing")) << hostLog;
  // Classified at the line with the laps its machine counted, close to its own crossing time.
  const double laps = InLine(alphaLog, "own car finished at ", "lap count ");
  const double crossed = InLine(alphaLog, "own car finished at ", "s of its race (");
  const std::string row = ": Alpha, crossed the line, lap count ";
  EXPECT_EQ(InLine(hostLog, row, "lap count "), laps) << hostLog;
  EXPECT_NEAR(InLine(hostLog, row, "lap count " + std::to_string(int(laps)) + ", "), crossed, 1.0)
      << hostLog;
  for (const Machine& m : m_machines) {
    SCOPED_TRACE(m.name);
    EXPECT_FALSE(Has(m.Log(), "time is up")) << m.Log();
    EXPECT_EQ(Placings(m.Results()), Placings(host.Results())) << m.Results();
  }
}

// A client's search counts its own progress, not the wall clock alone: Alpha starts searching
// before the host is up, and is held up (stopped) from there until the host has opened its game
// and the search's 30 s have passed on the wall clock. Run again, it takes the host's beacons
// that came meanwhile and joins, where it once gave up at once ("closed (4)").
TEST_F(NetPlay, AClientHeldUpWhileItSearchesFindsTheHostThatOpenedMeanwhile) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter"));
  Script(alpha, Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                    Press(260, "enter") + Press(280, "enter"));
  Start(alpha);
  ASSERT_TRUE(WaitFor([&] { return Has(alpha.Log(), "Menu page 45 'Searching'"); },
                      std::chrono::seconds(120)))
      << alpha.Log();
  const auto searching = Clock::now();
  ASSERT_EQ(::kill(alpha.pid, SIGSTOP), 0);
  Start(host);
  const bool opened =
      WaitFor([&] { return Has(host.Log(), "Menu page 34"); }, std::chrono::seconds(120));
  std::this_thread::sleep_until(searching + std::chrono::seconds(NET_SEARCH_SECONDS + 2));
  ::kill(alpha.pid, SIGCONT);
  ASSERT_TRUE(opened) << host.Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string log = alpha.Log();
        return Has(log, "Network : joined the game as player") || Has(log, "Network : closed (");
      },
      std::chrono::seconds(60)))
      << alpha.Log();
  const std::string alphaLog = alpha.Log();
  EXPECT_TRUE(Has(alphaLog, "Network : joined the game as player 1")) << alphaLog;
  EXPECT_FALSE(Has(alphaLog, "Network : closed (")) << alphaLog;
  EXPECT_TRUE(WaitFor([&] { return Has(host.Log(), "Network : player 1 joined"); },
                      std::chrono::seconds(30)))
      << host.Log();
}

// A machine held back by other work (stopped, then let run again: a stalled process of a loaded
// computer) races the time it lost, and the host takes its honest finish: Alpha held across its
// green light (from its start sequence until 3 s past the green; the host so too), Alpha held
// 4 s of every 4.5 s through its race (its frames lag the wall clock when it crosses the line, so
// its states come late and its report, on the network's clock, lies after its state's own time),
// the host held so through Alpha's race (it reads Alpha's crossing late). No honest state or
// report is refused, and Alpha is classified at the time its machine reported.
struct Held {
  const char* who;  // the machine held back
  bool atGreen;     // across the green light; else through the race, until Alpha's crossing
};

class NetPlayHeld : public NetPlay, public ::testing::WithParamInterface<Held> {};

TEST_P(NetPlayHeld, AMachineHeldBackRacesItsLagAndItsHonestFinishIsTaken) {
  const Held held = GetParam();
  AddMachine("Hosta");
  AddMachine("Alpha");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Script(host, HostScript(1));
  Script(alpha, ClientScript(10, true));
  for (Machine& m : m_machines) Start(m);
  Machine& stopped = std::string(held.who) == "Hosta" ? host : alpha;
  std::atomic<bool> done{false};
  std::thread holder([&] {
    const auto wait = [&](const std::function<bool()>& what) {
      while (!done && !what()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return !done;
    };
    if (held.atGreen) {
      if (!wait([&] { return Has(alpha.Log(), "Network : start sequence from race time"); }))
        return;
      ::kill(stopped.pid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::seconds(10));
      ::kill(stopped.pid, SIGCONT);
      return;
    }
    if (!wait([&] { return Has(alpha.Log(), "Network : green light"); })) return;
    while (!done && !Has(host.Log(), "the car of Alpha crossed the line to finish here")) {
      ::kill(stopped.pid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      ::kill(stopped.pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  const bool finished = WaitFor(
      [&] {
        return std::all_of(m_machines.begin(), m_machines.end(),
                           [](const Machine& m) { return Has(m.Log(), "Race results appended"); });
      },
      std::chrono::seconds(400));
  done = true;
  holder.join();
  ::kill(stopped.pid, SIGCONT);
  ASSERT_TRUE(finished) << host.Log() << "\n----\n" << alpha.Log();
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  {
    std::istringstream lines(hostLog + alphaLog);
    for (std::string line; std::getline(lines, line);)
      if (Has(line, "crossed the line to finish here") || Has(line, "own car finished at") ||
          Has(line, "green light at race time"))
        std::printf("%s\n", line.c_str());
  }
  // Every state and rescue of the real cars was taken, and Alpha's report too.
  for (const std::string* log : {&hostLog, &alphaLog}) {
    EXPECT_FALSE(Has(*log, "Network : a state of the car of")) << *log;
    EXPECT_FALSE(Has(*log, "Network : the rescue of the car of")) << *log;
    EXPECT_FALSE(Has(*log, "is put back where it was seen")) << *log;
    EXPECT_FALSE(Has(*log, "time is up")) << *log;
  }
  EXPECT_FALSE(Has(hostLog, "the finish Alpha reported")) << hostLog;
  // Both went green at the due moment of the shared race clock, the one held across it too (its
  // frames then raced the time they were behind), within a frame or two and the clocks'
  // difference.
  const std::string green = "green light at race time ";
  EXPECT_NEAR(After(alphaLog, green, "race time "), After(hostLog, green, "race time "), 0.2)
      << alphaLog;
  // Alpha is classified at the crossing its machine reported on the network's clock, with its
  // laps.
  const double reported = After(alphaLog, "own car finished at ", "s of its race (");
  const double laps = InLine(alphaLog, "own car finished at ", "lap count ");
  const std::string row = ": Alpha, crossed the line, lap count ";
  EXPECT_EQ(InLine(hostLog, row, "lap count "), laps) << hostLog;
  EXPECT_NEAR(InLine(hostLog, row, "lap count " + std::to_string(int(laps)) + ", "), reported,
              0.006)
      << hostLog;
  EXPECT_EQ(Placings(alpha.Results()), Placings(host.Results())) << alpha.Results();
}

INSTANTIATE_TEST_SUITE_P(Cases, NetPlayHeld,
                         ::testing::Values(Held{"Alpha", true}, Held{"Alpha", false},
                                           Held{"Hosta", true}, Held{"Hosta", false}),
                         [](const ::testing::TestParamInfo<Held>& info) {
                           return std::string(info.param.who) +
                                  (info.param.atGreen ? "AcrossItsGreenLight" : "ThroughTheRace");
                         });

// The lobby's wait for a player who is not ready counts from what the clients said, not from
// how long the lobby took to fill: two real clients join, then three raw players (ready at once)
// one every 5 s, so that the lobby fills over twice the wait (8 s here, the netstartwait
// setting); the host then says "go". Bravo, who gets ready when "go" comes, is in the race;
// Bravo, who never gets ready, is named when the start stops waiting for it and stays out, and
// no log line calls every player ready while one is not.
class NetPlayReady : public NetPlay, public ::testing::WithParamInterface<bool> {};

TEST_P(NetPlayReady, TheWaitForAPlayerNotReadyCountsFromTheOthersWordAndTheLogSaysWhoIsReady) {
  const bool bravoGetsReady = GetParam();
  constexpr int kWait = 8;
  AddMachine("Hosta");
  AddMachine("Alpha");
  AddMachine("Bravo");
  WriteConfigs("netstartwait = " + std::to_string(kWait) + "\n");
  Machine& host = m_machines[0];
  Machine& bravo = m_machines[2];
  const std::string join = Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                           Press(260, "enter") + Press(280, "enter");
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                   "250 wait player 5 joined\n" + Press(10, "g") + Press(14, "o") +
                   Press(18, "enter") + "18 wait the start is open\n" + Press(10, "enter"));
  Script(m_machines[1], join + "280 wait Chat: Hosta: go\n" + Press(10, "enter"));
  Script(bravo, bravoGetsReady ? join + "280 wait Chat: Hosta: go\n" + Press(20, "enter") : join);
  for (Machine& m : m_machines) Start(m);
  ASSERT_TRUE(
      WaitFor([&] { return Has(host.Log(), "player 2 joined"); }, std::chrono::seconds(120)))
      << host.Log();
  // The lobby moves every 5 s from the second client's arrival on, as the host saw it: each raw
  // player comes 5 s after the host logged the one before.
  ASSERT_TRUE(
      WaitFor([&] { return Has(host.Log(), "player 2 joined"); }, std::chrono::seconds(120)))
      << host.Log();
  std::vector<std::unique_ptr<RawPlayer>> raws;
  for (const char* name : {"Raw1", "Raw2", "Raw3"}) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    raws.push_back(std::make_unique<RawPlayer>(m_device, m_tcpPort, name, 1e9));
    const std::string joined = "player " + std::to_string(2 + raws.size()) + " joined";
    ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), joined); }, std::chrono::seconds(120)))
        << host.Log();
  }
  ASSERT_TRUE(WaitFor([&] { return Has(host.Log(), "Network : race set up for "); },
                      std::chrono::seconds(120)))
      << host.Log();
  // Until the second client came, the first and the host were all the lobby had: on a busy
  // machine the second game may come later than the wait, and then the first one's wait was
  // rightly over (and named) until that arrival moved the lobby on. From then on the lobby moved
  // within every wait.
  const std::string whole = host.Log();
  const size_t secondCame = whole.find("Network : player 2 joined");
  const std::string hostLog = whole.substr(secondCame == std::string::npos ? 0 : secondCame);
  // Alpha got ready when the host asked: the start waited for it, though it had said nothing
  // for longer than the wait before the last player came.
  EXPECT_FALSE(Has(hostLog, "Alpha has not got ready")) << hostLog;
  EXPECT_FALSE(Has(hostLog, "Alpha is not ready")) << hostLog;
  if (bravoGetsReady) {
    EXPECT_TRUE(Has(hostLog, "Network : every player is ready, the start is open")) << hostLog;
    EXPECT_FALSE(Has(hostLog, "no longer waited for")) << hostLog;
    EXPECT_FALSE(Has(hostLog, "stays out of the race")) << hostLog;
    EXPECT_TRUE(Has(hostLog, "race set up for 6 players")) << hostLog;
    EXPECT_TRUE(WaitFor([&] { return Has(bravo.Log(), "Network : the race starts"); },
                        std::chrono::seconds(60)))
        << bravo.Log();
  } else {
    EXPECT_TRUE(Has(hostLog, "Bravo has not got ready within " + std::to_string(kWait) +
                                 " s of the others: the start no longer waits for it"))
        << hostLog;
    EXPECT_TRUE(Has(hostLog, "the start is open; not ready, and no longer waited for: Bravo"))
        << hostLog;
    EXPECT_FALSE(Has(hostLog, "every player is ready")) << hostLog;
    EXPECT_TRUE(Has(hostLog, "Bravo is not ready and stays out of the race")) << hostLog;
    EXPECT_TRUE(Has(hostLog, "race set up for 5 players")) << hostLog;
  }
}

INSTANTIATE_TEST_SUITE_P(BravoReady, NetPlayReady, ::testing::Bool());

}  // namespace
