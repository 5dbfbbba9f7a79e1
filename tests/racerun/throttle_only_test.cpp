// A player who never steers loses: a one-lap single race against three computer drivers of the
// player's class, the player's Up key held from the green light and no other key. The car runs
// wide at the first bend onto the run-off and against the outer barrier; the run-off's grip and
// rolling resistance and the barrier's friction must cost it more than the computer drivers lose
// by driving the road, so that every computer driver finishes before it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "tests/support/game_tree.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"

namespace fs = std::filesystem;

namespace {

struct ThrottleCase {
  int cls;            // the class index of the game's list
  std::string track;  // the track name
  int seed;
};

// The suite drives five races, each of the four classes, on five tracks and both seeds: the GT
// on the harbour with seed 3, where the throttle-only car once won by eleven seconds (26.4 s
// against 37.4 s) riding the outer barrier along the grass; the junior on the alpine (seed 3),
// the prototype on the canyon (seed 3) and the touring car in the city (seed 8), where it once
// came home before a computer driver that had spun or been held up in the first bends; the GT
// on the desert (seed 3), where the wall ride is long and fast. The environment variable
// QVX_THROTTLE_LAPS=all drives the junior, touring, GT and prototype on every track with the
// seeds 3, 5 and 8 (72 races; QVX_THROTTLE_LAPS=CLASS:TRACK:SEED one of them) and waits for the
// player's own finish, to print its time beside the computer drivers'.
std::vector<ThrottleCase> Cases() {
  const char* which = std::getenv("QVX_THROTTLE_LAPS");
  if (!which)
    return {
        {6, "harbour", 3}, {0, "alpine", 3}, {7, "canyon", 3}, {3, "city", 8}, {6, "desert", 3}};
  std::vector<ThrottleCase> cases;
  if (std::string(which) == "all") {
    for (const char* track : {"alpine", "canyon", "city", "desert", "forest", "harbour"})
      for (int cls : {0, 3, 6, 7})
        for (int seed : {3, 5, 8}) cases.push_back({cls, track, seed});
    return cases;
  }
  char track[64] = {};
  int cls = 0, seed = 3;
  if (std::sscanf(which, "%d:%63[a-z]:%d", &cls, track, &seed) >= 2)
    cases.push_back({cls, track, seed});
  return cases;
}

class ThrottleOnlyLap : public ::testing::TestWithParam<ThrottleCase> {};

// The race clock of every "Finished: NAME, place N (race clock T s" line, by name, and that of
// the green light.
struct Finishes {
  double green = -1;
  std::map<std::string, double> clock;
  std::vector<std::string> order;
};

Finishes ReadFinishes(const std::string& log) {
  Finishes f;
  const std::string greenKey = "Green light (race clock ";
  if (const size_t at = log.find(greenKey); at != std::string::npos)
    f.green = std::atof(log.c_str() + at + greenKey.size());
  const std::string key = "Finished: ", clockKey = "(race clock ";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const size_t comma = log.find(", place ", at);
    const size_t clock = log.find(clockKey, at);
    const size_t eol = log.find('\n', at);
    if (comma == std::string::npos || clock == std::string::npos || clock > eol) continue;
    const std::string name = log.substr(at + key.size(), comma - at - key.size());
    f.clock[name] = std::atof(log.c_str() + clock + clockKey.size());
    f.order.push_back(name);
  }
  return f;
}

// Runs a one-lap single race of the case's class, track and seed against three computer
// drivers in Pindrel, in a copy of the data tree under `dir`: the player holds Up from the green
// light on (`throttle`) or touches no key at all. The run ends once three cars have finished, or
// (`wholeRace`) once the results are written. Returns the game's log.
std::string RunOneLapRace(const ThrottleCase& lap, const fs::path& dir, bool throttle,
                          bool wholeRace) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  vqtest::CopyGameTree(VQ_GAME_DIR, dir);
  const int track = vqtest::TrackIndex(dir, lap.track);
  vqtest::EditProfileFile(dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
    p.normal_track = track;
    p.normal_length = 0;  // one lap
    p.normal_opponents = 3;
    p.normal_frame = lap.cls;
    p.normal_racetype = 0;  // one class: the computer drivers race the player's class
    p.normal_weather = 0;
    p.unlocked_cars[lap.cls] = 1;
  });
  // Single player, Single race, Start; Continue on the starting grid; Up from the green light
  // on. The suite's run ends once three cars have finished (the verdict is known then); the
  // table's runs wait for the player's own finish (the results are written then).
  std::ofstream(dir / "input.txt")
      << "3 key space down\n4 key space up\n40 key space down\n41 key space up\n"
         "120 key space down\n121 key space up\n220 key enter down\n221 key enter up\n"
         "240 key down down\n241 key down up\n260 key enter down\n261 key enter up\n"
         "280 key enter down\n281 key enter up\n"
         "300 wait Green light (race clock\n"
      << (throttle ? "1 key up down\n" : "")
      << (wholeRace ? "1 wait Race results appended\n5 quit\n"
                    : "1 wait Finished: \n1 wait Finished: \n1 wait Finished: \n5 quit\n");
  vqtest::ContinueEveryStartList(dir / "input.txt");
  std::string output;
  // 150 s of racing after the menus: some two and a half times the slowest computer driver's lap.
  const int status = vqtest::RunCommand(
      "'" + vqtest::BinDir() + "'/Pindrel --headless --draw none --fixed-step 0.02 --seed " +
          std::to_string(lap.seed) + " --frames 8500 --input input.txt --data '" + dir.string() +
          "'",
      &output, dir.string());
  EXPECT_EQ(status, 0) << output;
  return vqtest::ReadText(dir / "qvxlog.txt");
}

fs::path RunDir(const ThrottleCase& lap) {
  return fs::temp_directory_path() / ("qvx_throttle_" + std::to_string(::getpid())) /
         (std::to_string(lap.cls) + "_" + lap.track + "_" + std::to_string(lap.seed));
}

}  // namespace

TEST_P(ThrottleOnlyLap, EveryComputerDriverFinishesBeforeAPlayerWhoNeverSteers) {
  const ThrottleCase lap = GetParam();
  const bool wholeRace = std::getenv("QVX_THROTTLE_LAPS") != nullptr;
  const fs::path dir = RunDir(lap);
  const std::string log = RunOneLapRace(lap, dir, true, wholeRace);
  ASSERT_FALSE(HasFailure());
  const Finishes f = ReadFinishes(log);
  ASSERT_GE(f.green, 0.0) << log;
  std::vector<std::pair<double, std::string>> computers;
  double player = -1;
  for (const auto& [name, clock] : f.clock) {
    if (name == "Driver")
      player = clock - f.green;
    else
      computers.emplace_back(clock - f.green, name);
  }
  std::sort(computers.begin(), computers.end());
  std::string field;
  for (const auto& [time, name] : computers) {
    char text[64];
    std::snprintf(text, sizeof text, " %.2f", time);
    field += text;
  }
  std::printf("throttle only: %s class %d seed %d: player %s, computer drivers%s\n",
              lap.track.c_str(), lap.cls, lap.seed,
              player < 0 ? "not finished" : std::to_string(player).substr(0, 6).c_str(),
              field.c_str());
  // Every computer driver has finished, and none after the player.
  ASSERT_EQ(computers.size(), 3u) << log;
  if (player >= 0) {
    EXPECT_GT(player, computers.back().first) << log;
  }
  vqtest::EndCopy(dir, HasFailure(), VQ_GAME_DIR);  // a failed run's own files stay
  std::error_code ec;
  fs::remove(dir.parent_path(), ec);  // once empty
}

// A player who touches no key has driven no lap, whatever happens to the car. On a split screen
// of the harbour the first player (Driver) touches no key: its car stands on the first grid
// place, 8 m behind the start line. The second player's car, beside it and 4 m further back, is
// driven by scripted keys (I the throttle, J left): a loop to the left across the road and the
// grass beside it, held on full lock with the throttle in pulses, with a stretch straight to the
// left after its first quarter that brings it back onto the first car's column from behind,
// then straight on into the standing car, which it pushes over the line. That crossing starts
// the standing car's first lap (the log's "Lap: Driver"); 10 s later the standing car has no
// finish. The cases move the straight and the end of the loop by a few frames, on three seeds
// (the engines' idle blips on the grid differ).
struct ParkedCase {
  int seed;
  int straight;  // frames straight to the left after the loop's first quarter
  int last;      // frames of the loop's last turn before the car runs straight
};

class ParkedCar : public ::testing::TestWithParam<ParkedCase> {};

TEST_P(ParkedCar, APlayerWhoNeverDrivesNeverFinishes) {
  const ParkedCase c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("qvx_parked_" + std::to_string(::getpid())) /
                       (std::to_string(c.seed) + "_" + std::to_string(c.straight) + "_" +
                        std::to_string(c.last));
  fs::remove_all(dir);
  fs::create_directories(dir);
  vqtest::CopyGameTree(VQ_GAME_DIR, dir);
  const int track = vqtest::TrackIndex(dir, "harbour");
  vqtest::EditProfileFile(dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
    p.normal_track = track;
    p.normal_length = 0;  // one lap
    p.normal_frame = 0;   // the junior, for both players
    p.normal_weather = 0;
  });
  vqtest::EditProfileFile(dir / "Data/Players/Second.bin",
                          [](PlayerProfile& p) { p.normal_frame = 0; });
  // The second player's keys from the green light on: stretches of frames with the keys held.
  std::vector<std::pair<int, std::string>> stretches = {{120, "ij"}};
  for (int n = 0; n < 5; ++n) stretches.insert(stretches.end(), {{10, "j"}, {10, "ij"}});
  stretches.push_back({c.straight, "i"});
  for (int n = 0; n < 19; ++n) stretches.insert(stretches.end(), {{10, "j"}, {10, "ij"}});
  stretches.push_back({c.last, "ij"});
  // Multiplayer, Split screen (third item), Start.
  std::string script =
      "3 key space down\n4 key space up\n40 key space down\n41 key space up\n"
      "120 key space down\n121 key space up\n"
      "220 key down down\n221 key down up\n230 key enter down\n231 key enter up\n"
      "250 key down down\n251 key down up\n260 key down down\n261 key down up\n"
      "270 key enter down\n271 key enter up\n290 key enter down\n291 key enter up\n"
      "300 wait Green light (race clock\n";
  int frame = 1;
  std::string held;
  for (const auto& [frames, keys] : stretches) {
    for (const char key : std::string("ij")) {
      const bool was = held.find(key) != std::string::npos;
      const bool is = keys.find(key) != std::string::npos;
      if (was != is)
        script += std::to_string(frame) + " key " + key + (is ? " down\n" : " up\n");
    }
    held = keys;
    frame += frames;
  }
  // The throttle stays held.
  script += std::to_string(frame) + " key j up\n" + std::to_string(frame) +
            " wait Lap: Driver\n500 quit\n";
  std::ofstream(dir / "input.txt") << script;
  std::string output;
  const int status = vqtest::RunCommand(
      "'" + vqtest::BinDir() + "'/Pindrel --headless --draw none --fixed-step 0.02 --seed " +
          std::to_string(c.seed) + " --frames 3000 --input input.txt --data '" + dir.string() +
          "'",
      &output, dir.string());
  EXPECT_EQ(status, 0) << output;
  const std::string log = vqtest::ReadText(dir / "qvxlog.txt");
  EXPECT_NE(log.find("Race in game mode 2"), std::string::npos) << log;
  // The standing car was put over the line ...
  EXPECT_NE(log.find("\nLap: Driver\n"), std::string::npos) << log;
  // ... and has no finish.
  EXPECT_EQ(log.find("Finished: Driver"), std::string::npos) << log;
  vqtest::EndCopy(dir, HasFailure(), VQ_GAME_DIR);
  std::error_code ec;
  fs::remove(dir.parent_path(), ec);
}

INSTANTIATE_TEST_SUITE_P(Harbour, ParkedCar,
                         ::testing::Values(ParkedCase{3, 20, 25}, ParkedCase{5, 18, 30},
                                           ParkedCase{8, 19, 28}),
                         [](const ::testing::TestParamInfo<ParkedCase>& info) {
                           return "seed" + std::to_string(info.param.seed) + "_" +
                                  std::to_string(info.param.straight) + "_" +
                                  std::to_string(info.param.last);
                         });

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ThrottleOnlyLap);
INSTANTIATE_TEST_SUITE_P(Tracks, ThrottleOnlyLap, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ThrottleCase>& info) {
                           return "class" + std::to_string(info.param.cls) + "_" +
                                  info.param.track + "_seed" + std::to_string(info.param.seed);
                         });
