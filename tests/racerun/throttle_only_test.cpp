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

// A player who touches no key has driven no lap, whatever happens to the car: in the formula's
// race on the desert of seed 10 the last car of the grid, left standing behind the start line,
// is knocked over it by a computer car (in the rookie's of seed 8 and the formula's of seeds 3
// and 8 it was, before the computer drivers slowed down wide of their line; none of 142 races,
// every class on every track with the seeds 3 and 8 and the desert with 5, does it now). That
// first crossing starts the car's first lap; it finished the car once, fourth with a time of 47.20 s, less than
// the computer drivers' it was placed behind.
TEST(ParkedCar, APlayerWhoNeverDrivesNeverFinishes) {
  bool crossed = false;
  for (const ThrottleCase& lap : {ThrottleCase{8, "desert", 10}, ThrottleCase{1, "desert", 8}}) {
    const int seed = lap.seed;
    const fs::path dir = RunDir(lap);
    const std::string log = RunOneLapRace(lap, dir, false, false);
    const Finishes f = ReadFinishes(log);
    EXPECT_EQ(f.clock.size(), 3u) << log;
    EXPECT_EQ(f.clock.count("Driver"), 0u) << "seed " << seed << "\n" << log;
    crossed = crossed || log.find("Lap: Driver") != std::string::npos;
    vqtest::EndCopy(dir, HasFailure(), VQ_GAME_DIR);
    std::error_code ec;
    fs::remove(dir.parent_path(), ec);
  }
  // The case this checks: the standing car was put over the line in one race at least.
  EXPECT_TRUE(crossed);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ThrottleOnlyLap);
INSTANTIATE_TEST_SUITE_P(Tracks, ThrottleOnlyLap, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ThrottleCase>& info) {
                           return "class" + std::to_string(info.param.cls) + "_" +
                                  info.param.track + "_seed" + std::to_string(info.param.seed);
                         });
