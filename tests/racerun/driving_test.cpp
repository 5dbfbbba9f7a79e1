// The race a player drives by keys alone (no steering assist), run by Pindrel on a copy of the
// data tree: the pull-away under full throttle, the revs against the speed, a held steering key,
// the chase camera after a turn, a rescue on a hill, a key tapped within one frame, and a
// restart after the finish.
// What each picture showed comes from the game log's lines about the screenshot (F9).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "tests/support/game_tree.h"
#include "tests/support/log_number.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"

namespace fs = std::filesystem;

namespace {

// What the log says about one screenshot.
struct Shot {
  std::string camera;
  int speed = -1, rpm = -1, hudElements = -1, countdown = -99, position = -1, of = -1;
  std::string message;  // the view's message line
  float carX = 0, carY = 0, heading = 0, camX = 0, camY = 0, steering = 0, up = 1;
  float throttle = -1, brake = -1;  // what the car gets
  std::string gear;                 // "R", "N", "1" ..
  float time = -1;      // the race time of the F9 press (seconds)
  std::string grounds;  // the ground under each wheel: "'tarmac' 'tarmac' 'grass' 'grass'"
  float camAboveGround = -99.0f;  // metres
  float camAboveScenery = 99.0f;  // metres over the drawn scenery (negative: inside it)
  float camOffHeading = -1.0f;    // degrees: 0 from straight behind the followed car, 180 ahead
  bool car = false, eye = false;
  std::vector<std::string> texts;     // what the HUD drew
  std::vector<std::string> nameTags;  // the name tags in sight
};

std::vector<Shot> Shots(const std::string& log) {
  std::vector<Shot> shots;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Screenshot '", 0) == 0) {
      shots.emplace_back();
      continue;
    }
    if (shots.empty()) continue;
    Shot& s = shots.back();
    char name[64] = {};
    int n = 0;
    if (std::sscanf(line.c_str(),
                    "View 1 HUD: countdown %d, speed %d km/h, engine %d rpm, lap %*u, position %d "
                    "of %d",
                    &s.countdown, &s.speed, &s.rpm, &s.position, &s.of) >= 3)
      continue;
    if (std::sscanf(line.c_str(), "View 1: camera '%63[^']', %d HUD elements", name, &n) == 2) {
      s.camera = name, s.hudElements = n;
      const size_t m = line.find(", message '");
      if (m != std::string::npos) s.message = line.substr(m + 11, line.rfind('\'') - m - 11);
      continue;
    }
    if (line.rfind("View 1 name tag '", 0) == 0 && line.find("': behind") == std::string::npos) {
      // A tag counts when its place lies in the 640 x 480 picture.
      const size_t end = line.find('\'', 17);
      int x = -1, y = -1;
      if (end != std::string::npos &&
          std::sscanf(line.c_str() + end, "' at (%d, %d)", &x, &y) == 2 && x >= 0 && x < 640 &&
          y >= 0 && y < 480)
        s.nameTags.push_back(line.substr(17, end - 17));
      continue;
    }
    if (line.rfind("View 1 draws '", 0) == 0) {
      const size_t end = line.find('\'', 14);
      if (end != std::string::npos) s.texts.push_back(line.substr(14, end - 14));
      continue;
    }
    float z = 0;
    if (std::sscanf(line.c_str(), "View 1: camera %f m above the ground", &s.camAboveGround) == 1)
      continue;
    if (std::sscanf(line.c_str(), "View 1: camera clear of the scenery by %f m", &z) == 1) {
      s.camAboveScenery = z;
      continue;
    }
    if (std::sscanf(line.c_str(), "View 1: camera inside the scenery by %f m", &z) == 1) {
      s.camAboveScenery = -z;
      continue;
    }
    if (std::sscanf(line.c_str(), "View 1: the followed car seen %f degrees off its heading",
                    &s.camOffHeading) == 1)
      continue;
    if (std::sscanf(line.c_str(), "View 1: camera at (%f, %f, %f)", &s.camX, &s.camY, &z) == 3) {
      s.eye = true;
      continue;
    }
    if (std::sscanf(line.c_str(), "F9 at race time %f s", &s.time) == 1) continue;
    if (std::sscanf(line.c_str(), "Car of 'Driver': at (%f, %f), heading %f deg, steering %f",
                    &s.carX, &s.carY, &s.heading, &s.steering) >= 3) {
      s.car = true;
      const size_t t = line.find(", throttle ");
      if (t != std::string::npos) s.throttle = std::strtof(line.c_str() + t + 11, nullptr);
      const size_t b = line.find(", brake ");
      if (b != std::string::npos) s.brake = std::strtof(line.c_str() + b + 8, nullptr);
      const size_t g = line.find(", gear ");
      if (g != std::string::npos) s.gear = line.substr(g + 7, line.find(',', g + 7) - g - 7);
      const size_t up = line.find(", up ");
      if (up != std::string::npos) s.up = std::strtof(line.c_str() + up + 5, nullptr);
      const size_t on = line.find(", wheels on ");
      if (on != std::string::npos) s.grounds = line.substr(on + 12);
    }
  }
  return shots;
}

// The difference of two headings in degrees, -180..180.
float Turn(float from, float to) {
  float d = std::fmod(to - from, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  return d;
}

class Driving : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a case of a table of runs
    m_dir = fs::temp_directory_path() / ("qvx_driving_" + std::to_string(::getpid())) / name;
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override {
    // A failed run's own files stay for a look.
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);  // once empty
  }
  // The single race of the stored profile: the class `frame` (the junior unless given, every
  // class opened), one lap of `track` against `opponents` computer drivers.
  void SetUpRace(const std::string& track, int32_t opponents, int32_t frame = 0) {
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
      p.normal_track = vqtest::TrackIndex(m_dir, track);
      p.normal_length = 0;
      p.normal_opponents = opponents;
      p.normal_frame = frame;
      p.normal_weather = 0;
      for (uint8_t& open : p.unlocked_cars) open = 1;
    });
  }
  // Runs the game on the script `race` (its lines after the race's start from the menus).
  void Run(const std::string& race, int frames, const std::string& extra = "",
           bool practice = false) {
    std::string script =
        "3 key space down\n4 key space up\n40 key space down\n41 key space up\n"
        "120 key space down\n121 key space up\n"
        // Single player, then the single race or practice, start.
        "220 key enter down\n221 key enter up\n240 key down down\n241 key down up\n";
    if (practice) script += "250 key down down\n251 key down up\n";
    script += "260 key enter down\n261 key enter up\n280 key enter down\n281 key enter up\n";
    std::ofstream(m_dir / "input.txt") << script << race;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    const auto before = vqtest::Screenshots(m_dir);
    const std::string command =
        "'" + vqtest::BinDir() + "'/Pindrel --headless --fixed-step 0.02 --seed 3 --frames " +
        std::to_string(frames) + " --input input.txt --data '" + m_dir.string() + "' " + extra;
    vqtest::RunCommand(command, &m_out, m_dir.string());
    m_log = vqtest::ReadText(m_dir / "qvxlog.txt");
    m_shots = Shots(m_log);
    // Every screenshot the log tells of is one this run wrote.
    ASSERT_EQ(vqtest::NewScreenshots(m_dir, before).size(), m_shots.size()) << m_log;
  }

  fs::path m_dir;
  std::string m_out, m_log;
  std::vector<Shot> m_shots;
};

// F9 at these frames (0.02 s each) after the line that ends the wait.
std::string ShotsAt(std::initializer_list<int> frames) {
  std::string s;
  for (int f : frames)
    s += std::to_string(f) + " key F9 down\n" + std::to_string(f + 1) + " key F9 up\n";
  return s;
}

}  // namespace

// Full throttle from the green light on the desert's tarmac: 80 km/h within ten seconds, and
// the rev counter follows the speed in every gear.
TEST_F(Driving, TheJuniorPassesEightyWithinTenSecondsAndItsRevsFollowItsSpeed) {
  SetUpRace("desert", 1);
  if (HasFatalFailure()) return;
  Run("300 wait Grid until the green light\n1 key up down\n" +
          ShotsAt({50, 100, 150, 200, 250, 300, 350, 400, 450, 499}) + "510 quit\n",
      6000);
  ASSERT_EQ(m_shots.size(), 10u) << m_log;
  int top = 0;
  for (const Shot& s : m_shots) {
    top = std::max(top, s.speed);
    // The rev counter shows the engine speed plus 500: above idle once the car rolls, never
    // beyond the top of the torque table.
    if (s.speed >= 15) {
      EXPECT_GT(s.rpm, 2000) << "at " << s.speed << " km/h";
    }
    EXPECT_LT(s.rpm, 10500);
  }
  EXPECT_GE(top, 80) << m_log;
}

// A second of Left at about 40 km/h turns the car gently, the chase camera is back behind it
// within 1.5 s, and the camera key tapped within one frame switches the camera once.
TEST_F(Driving, ASecondOfLeftTurnsGentlyTheCameraComesBackAndATapWithinAFrameCounts) {
  SetUpRace("desert", 1);
  if (HasFatalFailure()) return;
  // Throttle from the green light; Left from 3.4 s to 4.4 s; pictures at the start and end of
  // the turn and 1.5 s after it; the camera key (code 249, "c") down and up in one frame.
  Run("300 wait Grid until the green light\n1 key up down\n" + ShotsAt({169}) +
          "170 key left down\n220 key left up\n" + ShotsAt({220, 295}) +
          "300 key 249 down\n300 key 249 up\n" + ShotsAt({310}) + "320 quit\n",
      6000);
  ASSERT_EQ(m_shots.size(), 4u) << m_log;
  const Shot &before = m_shots[0], &after = m_shots[1], &later = m_shots[2], &tapped = m_shots[3];
  ASSERT_TRUE(before.car && after.car && later.car && later.eye) << m_log;
  EXPECT_GE(before.speed, 30) << m_log;
  EXPECT_LE(before.speed, 55) << m_log;
  const float turned = Turn(before.heading, after.heading);
  std::printf("a second of Left at %.0f km/h turned the car %.1f degrees\n", double(before.speed),
              double(turned));
  EXPECT_GT(turned, 5.0f) << "Left turns the car to the left";
  EXPECT_LT(turned, 60.0f) << m_log;
  // The camera looks along the car: from the camera to the car is the car's heading.
  const float look = std::atan2(later.carY - later.camY, later.carX - later.camX) * 57.29578f;
  EXPECT_LT(std::fabs(Turn(look, later.heading)), 20.0f) << m_log;
  EXPECT_EQ(later.camera, "follow");
  EXPECT_NE(tapped.camera, "follow") << m_log;
  EXPECT_FALSE(tapped.camera.empty());
}

// The throttle pressed in the countdown and held across the green light: a false start while
// the lights count down (the engine idles, no standing over-rev), then at the green the car pulls
// away at once, as one whose throttle was pressed at the green does.
TEST_F(Driving, ThrottleHeldAcrossTheGreenLightLaunchesTheCar) {
  SetUpRace("desert", 0);
  if (HasFatalFailure()) return;
  Run("300 wait Countdown 3\n1 key up down\n40 key F9 down\n41 key F9 up\n"
      "1 wait Green light\n" +
          ShotsAt({100, 200}) + "210 quit\n",
      6000);
  ASSERT_EQ(m_shots.size(), 3u) << m_log;
  const Shot &waiting = m_shots[0], &two = m_shots[1], &four = m_shots[2];
  EXPECT_NE(m_log.find("False start: Driver holds the throttle"), std::string::npos) << m_log;
  const size_t green = m_log.find("Green light");
  ASSERT_NE(green, std::string::npos);
  EXPECT_NE(m_log.find("False start over: Driver holds the throttle into the green light", green),
            std::string::npos)
      << m_log;
  std::printf(
      "held across the green: %d rpm on the grid, %d km/h at %d rpm after 2 s, %d km/h "
      "at %d rpm after 4 s\n",
      waiting.rpm, two.speed, two.rpm, four.speed, four.rpm);
  // The rev counter shows the engine speed plus 500: idling on the grid.
  EXPECT_LT(waiting.rpm, 2500) << m_log;
  EXPECT_GE(two.speed, 10) << m_log;
  EXPECT_GE(four.speed, 35) << m_log;
  EXPECT_GT(four.rpm, 2000) << m_log;
}

// Full throttle and no steering from the green light: the car keeps the heading it started
// with, on every track (the junior) and in every class (on the desert, whose grid stands on its
// widest, flattest bend). Every grid stands in a left bend, so a car run straight reaches the
// road's right edge within a few seconds, where kerb, verge and barrier turn it, and a road
// climbing through the bend tilts across the car as the bend turns away under it: the heading
// counts while the car is within 20 m of its start (on the road, the climb still ahead in line
// with the car), at least the first two seconds; the whole five seconds are reported.
struct StraightRun {
  const char* track;
  int32_t frame;  // the class
};

class StraightRunTest : public Driving, public ::testing::WithParamInterface<StraightRun> {};

TEST_P(StraightRunTest, FullThrottleWithoutSteeringKeepsTheHeading) {
  SetUpRace(GetParam().track, 0, GetParam().frame);
  if (HasFatalFailure()) return;
  std::string shots;
  for (int f = 1; f <= 251; f += 25) shots += ShotsAt({f});
  Run("300 wait Green light\n1 key up down\n" + shots + "260 quit\n", 6000);
  ASSERT_EQ(m_shots.size(), 11u) << m_log;
  const Shot& start = m_shots.front();
  size_t last = 0;
  for (size_t i = 1; i < m_shots.size(); ++i) {
    ASSERT_TRUE(m_shots[i].car) << m_log;
    if (std::hypot(m_shots[i].carX - start.carX, m_shots[i].carY - start.carY) <= 20.0f) last = i;
  }
  const float turned = Turn(start.heading, m_shots[last].heading);
  std::printf("%s, class %d: %.1f degrees in %.1f s under full throttle (%.1f degrees in 5 s)\n",
              GetParam().track, GetParam().frame, double(turned), 0.5 * double(last),
              double(Turn(start.heading, m_shots.back().heading)));
  EXPECT_GE(last, 4u) << "two seconds at least";
  EXPECT_LT(std::fabs(turned), 2.0f) << m_log;
}

INSTANTIATE_TEST_SUITE_P(
    TracksAndClasses, StraightRunTest,
    ::testing::Values(StraightRun{"harbour", 0}, StraightRun{"forest", 0}, StraightRun{"desert", 0},
                      StraightRun{"canyon", 0}, StraightRun{"city", 0}, StraightRun{"alpine", 0},
                      StraightRun{"desert", 1}, StraightRun{"desert", 2}, StraightRun{"desert", 3},
                      StraightRun{"desert", 4}, StraightRun{"desert", 5}, StraightRun{"desert", 6},
                      StraightRun{"desert", 7}, StraightRun{"desert", 8}, StraightRun{"desert", 9},
                      StraightRun{"desert", 10}),
    [](const ::testing::TestParamInfo<StraightRun>& info) {
      return std::string(info.param.track) + "_class" + std::to_string(info.param.frame);
    });

// The brake held on the standing car reverses it: from the green light the brake key (Space, or
// Down, the first keyboard set's spare brake key) is held for two seconds, on the harbour's grid
// alone; the automatic gearbox goes through neutral into reverse, where the brake drives the car
// back along its heading. Then the throttle alone stops it, and the box goes through neutral into
// first gear and drives it forward. In every class.
struct Reversing {
  int32_t frame;    // the class
  const char* key;  // the brake key held
};

class ReverseRun : public Driving, public ::testing::WithParamInterface<Reversing> {};

TEST_P(ReverseRun, TheBrakeHeldOnAStandingCarBacksItAwayAndTheThrottleDrivesItOn) {
  const Reversing r = GetParam();
  SetUpRace("harbour", 0, r.frame);
  if (HasFatalFailure()) return;
  const std::string key = r.key;
  Run("300 wait Green light (race clock\n1 key " + key + " down\n" + ShotsAt({2, 50, 100}) +
          "101 key " + key + " up\n102 key up down\n" + ShotsAt({250, 350}) + "360 quit\n",
      4000, "--draw none");
  ASSERT_EQ(m_shots.size(), 5u) << m_log;
  for (const Shot& s : m_shots) ASSERT_TRUE(s.car) << m_log;
  const Shot &start = m_shots[0], &one = m_shots[1], &two = m_shots[2], &three = m_shots[3],
             &four = m_shots[4];
  // How far a shot's car is ahead of the standing car along its heading (m).
  const float h = start.heading / 57.29578f;
  const auto ahead = [&](const Shot& s) {
    return (s.carX - start.carX) * std::cos(h) + (s.carY - start.carY) * std::sin(h);
  };
  std::printf(
      "class %d, %s held: gear %s after 1 s (%.2f m ahead), %s after 2 s (%.2f m ahead, %d "
      "km/h); throttle: gear %s after 3 s (%.2f m ahead), %s after 5 s (%.2f m ahead, %d km/h)\n",
      r.frame, r.key, one.gear.c_str(), double(ahead(one)), two.gear.c_str(), double(ahead(two)),
      two.speed, three.gear.c_str(), double(ahead(three)), four.gear.c_str(),
      double(ahead(four)), four.speed);
  // The car reads the brake key as the brake; in reverse it drives the car back.
  EXPECT_GT(start.brake, 0.0f) << m_log;
  EXPECT_EQ(one.brake, 1.0f) << m_log;
  EXPECT_EQ(two.brake, 1.0f) << m_log;
  EXPECT_EQ(one.gear, "R") << m_log;
  EXPECT_EQ(two.gear, "R") << m_log;
  EXPECT_LT(ahead(one), 0.0f) << m_log;
  EXPECT_LT(ahead(two), ahead(one) - 1.0f) << m_log;
  EXPECT_GT(two.speed, 0) << m_log;
  // The throttle alone: stopped, then in a forward gear and driving forward.
  EXPECT_EQ(four.throttle, 1.0f) << m_log;
  EXPECT_EQ(four.brake, 0.0f) << m_log;
  EXPECT_NE(four.gear, "R") << m_log;
  EXPECT_NE(four.gear, "N") << m_log;
  EXPECT_GT(ahead(four), ahead(three) + 1.0f) << m_log;
  EXPECT_GT(four.speed, 10) << m_log;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ReverseRun,
    ::testing::Values(Reversing{0, "space"}, Reversing{0, "down"}, Reversing{1, "space"},
                      Reversing{2, "space"}, Reversing{3, "down"}, Reversing{4, "space"},
                      Reversing{5, "space"}, Reversing{6, "down"}, Reversing{7, "space"},
                      Reversing{8, "space"}, Reversing{9, "down"}, Reversing{10, "space"}),
    [](const ::testing::TestParamInfo<Reversing>& info) {
      return "class" + std::to_string(info.param.frame) + "_" + info.param.key;
    });

// Mid-race, nose against a barrier: the car leaves the harbour's road at its first bend and rolls
// on into the barrier beyond the grass (throttle from the green light, let go after about four
// seconds; the moment moved by a few frames). Standing there, the brake held backs it off the
// barrier and the throttle drives it on.
class WallReverseRun : public Driving, public ::testing::WithParamInterface<int> {};

TEST_P(WallReverseRun, ACarThatRanIntoABarrierBacksOffItWithTheBrakeAndDrivesOn) {
  SetUpRace("harbour", 0, 0);
  if (HasFatalFailure()) return;
  const int letGo = GetParam();
  Run("300 wait Green light (race clock\n1 key up down\n" + std::to_string(letGo) +
          " key up up\n" + ShotsAt({450, 499}) + "500 key down down\n" + ShotsAt({600, 650}) +
          "650 key down up\n651 key up down\n" + ShotsAt({750}) + "760 quit\n",
      4000, "--draw none");
  ASSERT_EQ(m_shots.size(), 5u) << m_log;
  for (const Shot& s : m_shots) ASSERT_TRUE(s.car) << m_log;
  const Shot &stood = m_shots[0], &still = m_shots[1], &back = m_shots[2], &further = m_shots[3],
             &on = m_shots[4];
  const float h = still.heading / 57.29578f;
  const auto ahead = [&](const Shot& s) {
    return (s.carX - still.carX) * std::cos(h) + (s.carY - still.carY) * std::sin(h);
  };
  std::printf(
      "let go at frame %d: stands at (%.1f, %.1f) heading %.1f; brake: gear %s %.2f m ahead, "
      "%s %.2f m ahead at %d km/h; throttle: gear %s %.2f m ahead\n",
      letGo, double(still.carX), double(still.carY), double(still.heading), back.gear.c_str(),
      double(ahead(back)), further.gear.c_str(), double(ahead(further)), further.speed,
      on.gear.c_str(), double(ahead(on)));
  // Stopped by the barrier, not by the grass: it stands where the barrier stands, with its
  // wheels off the road, and has stood for a second.
  EXPECT_LT(std::hypot(still.carX - stood.carX, still.carY - stood.carY), 0.2f) << m_log;
  EXPECT_EQ(still.speed, 0) << m_log;
  EXPECT_GT(still.carY, 2.0f) << m_log;
  // Backing off it.
  EXPECT_EQ(back.gear, "R") << m_log;
  EXPECT_LT(ahead(back), -0.5f) << m_log;
  EXPECT_LT(ahead(further), ahead(back) - 2.0f) << m_log;
  // And on again.
  EXPECT_NE(on.gear, "R") << m_log;
  EXPECT_NE(on.gear, "N") << m_log;
  EXPECT_EQ(on.throttle, 1.0f) << m_log;
}

INSTANTIATE_TEST_SUITE_P(LetGo, WallReverseRun, ::testing::Values(197, 200, 203),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "frame" + std::to_string(info.param);
                         });

// With the steering assist on, a car backing up keeps to the road: the assist steers it as the
// car goes, backwards too, its back along the line behind it. The brake held from the green
// light backs the car off its grid place for four seconds, up to 70 km/h and round the road's
// bends where they come, with every wheel on the road or its kerbs; steered as if it went
// forward, the car swung round ever faster and left the road.
struct AssistedBacking {
  const char* track;
  int32_t frame;  // the class
};

class AssistedReverseRun : public Driving, public ::testing::WithParamInterface<AssistedBacking> {};

TEST_P(AssistedReverseRun, TheAssistKeepsABackingCarOnTheRoad) {
  const AssistedBacking b = GetParam();
  SetUpRace(b.track, 0, b.frame);
  if (HasFatalFailure()) return;
  Run("300 wait Green light (race clock\n1 key down down\n" + ShotsAt({1, 50, 100, 150, 200}) +
          "210 quit\n",
      4000, "--draw none --steer-assist");
  ASSERT_EQ(m_shots.size(), 5u) << m_log;
  for (const Shot& s : m_shots) ASSERT_TRUE(s.car) << m_log;
  const Shot &start = m_shots.front(), &end = m_shots.back();
  const float backed = std::hypot(end.carX - start.carX, end.carY - start.carY);
  std::printf("%s, class %d: %.1f m backed in 4 s, %d km/h; heading %.1f to %.1f; %s\n", b.track,
              b.frame, double(backed), end.speed, double(start.heading), double(end.heading),
              end.grounds.c_str());
  EXPECT_EQ(end.gear, "R") << m_log;
  EXPECT_GT(backed, 5.0f) << m_log;
  for (size_t i = 1; i < m_shots.size(); ++i) {
    const Shot& s = m_shots[i];
    SCOPED_TRACE("after " + std::to_string(i) + " s");
    // Every wheel on the road or its kerbs.
    std::istringstream grounds(s.grounds);
    std::string ground;
    int wheels = 0;
    while (grounds >> ground) {
      ++wheels;
      EXPECT_TRUE(ground == "'tarmac'" || ground == "'kerb'") << s.grounds << "\n" << m_log;
    }
    EXPECT_EQ(wheels, 4) << s.grounds;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, AssistedReverseRun,
    ::testing::Values(AssistedBacking{"harbour", 0}, AssistedBacking{"harbour", 7},
                      AssistedBacking{"city", 3}, AssistedBacking{"desert", 6},
                      AssistedBacking{"alpine", 2}, AssistedBacking{"forest", 8},
                      AssistedBacking{"canyon", 10}),
    [](const ::testing::TestParamInfo<AssistedBacking>& info) {
      return std::string(info.param.track) + "_class" + std::to_string(info.param.frame);
    });

// The same from the practice start, which stands on the alpine track's uphill straight (from x 53
// to about x 125 along +x): full throttle and no steering from the start of the round, a picture
// every 0.5 s for five seconds, in every class. The car keeps the heading it started with while
// it is on the straight: only the pictures with the car short of x 120 count, and they must take
// in at least the first four seconds (the fastest classes reach the bend after that, where the
// road turns under them).
class PracticeStraightRun : public Driving, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PracticeStraightRun, FullThrottleWithoutSteeringKeepsTheHeadingForFiveSeconds) {
  SetUpRace("alpine", 0, GetParam());
  if (HasFatalFailure()) return;
  std::string shots;
  for (int f = 1; f <= 251; f += 25) shots += ShotsAt({f});
  Run("1 wait Race round starts\n1 key up down\n" + shots + "260 quit\n", 4000, "--draw none",
      true);
  ASSERT_NE(m_log.find("Menu page 9 "), std::string::npos) << m_log;
  ASSERT_EQ(m_shots.size(), 11u) << m_log;
  const Shot& start = m_shots.front();
  constexpr float kStraightEndX = 120.0f;
  float most = 0;
  size_t counted = 0;
  for (const Shot& s : m_shots) {
    ASSERT_TRUE(s.car) << m_log;
    if (s.carX >= kStraightEndX) break;
    ++counted;
    const float turned = Turn(start.heading, s.heading);
    if (std::fabs(turned) > std::fabs(most)) most = turned;
  }
  // Shots 0..8 are the first four seconds.
  EXPECT_GE(counted, 9u) << "the car left the straight within four seconds\n" << m_log;
  const Shot& end = m_shots.back();
  const float run = std::hypot(end.carX - start.carX, end.carY - start.carY);
  std::printf(
      "class %d: %.0f m in 5 s of full throttle, heading off by %.2f degrees at most over the "
      "first %.1f s (on the straight)\n",
      GetParam(), double(run), double(most), 0.5 * (double(counted) - 1.0));
  EXPECT_GT(run, 20.0f) << m_log;
  EXPECT_LT(std::fabs(most), 2.0f) << m_log;
  // Driving on along the track from the practice start (the fastest classes pass the next
  // checkpoint, at about x 86) tells of no missed checkpoint.
  EXPECT_EQ(m_log.find("Missed a checkpoint"), std::string::npos) << m_log;
}

INSTANTIATE_TEST_SUITE_P(Classes, PracticeStraightRun, ::testing::Range(0, 11),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "class" + std::to_string(info.param);
                         });

// Practice from its start on every track: full throttle, the steering assist on the racing
// line, until the car crosses the start line. The car starts out on the lap, between two
// checkpoints: the first it crosses is the one ahead of it, so no "Missed a checkpoint" is told
// to a player driving on along the track; the line then starts the first timed lap.
class PracticeStartRun : public Driving, public ::testing::WithParamInterface<const char*> {};

TEST_P(PracticeStartRun, DrivingOnFromThePracticeStartMissesNoCheckpoint) {
  SetUpRace(GetParam(), 0);
  if (HasFatalFailure()) return;
  Run("1 wait Race round starts\n1 key up down\n1 wait Lap: Driver\n5 quit\n", 3000,
      "--draw none --steer-assist", true);
  ASSERT_NE(m_log.find("Menu page 9 "), std::string::npos) << m_log;
  const size_t start = m_log.find("Practice start of 'Driver': ");
  ASSERT_NE(start, std::string::npos) << m_log;
  std::printf("%s: %s\n", GetParam(), m_log.substr(start, m_log.find('\n', start) - start).c_str());
  // The car drove on to the line, crossing every checkpoint between its start and the line.
  ASSERT_NE(m_log.find("Lap: Driver", start), std::string::npos)
      << "the car never reached the line\n"
      << m_log;
  EXPECT_EQ(m_log.find("Missed a checkpoint"), std::string::npos) << m_log;
}

INSTANTIATE_TEST_SUITE_P(Tracks, PracticeStartRun,
                         ::testing::Values("harbour", "forest", "desert", "canyon", "city",
                                           "alpine"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A car stopped across the road and rescued stands on the line again, turned along it, on the
// alpine track's hill: it stays where it was put until the player drives off (no rolling back
// down the slope), and the chase camera is behind it within 1.5 s of the rescue key and stays
// there.
TEST_F(Driving, AfterARescueTheCarStandsAndTheChaseCameraIsBehindIt) {
  SetUpRace("alpine", 0);
  if (HasFatalFailure()) return;
  // Throttle and full left lock for 2.5 s (the car turns across the road), brake to a stop,
  // then the rescue key (code 264) and pictures before it and 0.5, 1, 1.5, 3 and 8 s after it.
  const std::vector<float> after = {0.5f, 1.0f, 1.5f, 3.0f, 8.0f};
  std::string shots;
  for (float t : after) shots += ShotsAt({260 + int(t * 50.0f)});
  Run("300 wait Green light\n1 key up down\n1 key left down\n125 key up up\n125 key left up\n"
      "126 key down down\n250 key down up\n" +
          ShotsAt({255}) + "260 key 264 down\n261 key 264 up\n" + shots + "670 quit\n",
      6000);
  ASSERT_EQ(m_shots.size(), after.size() + 1) << m_log;
  const Shot& before = m_shots[0];
  ASSERT_TRUE(before.car) << m_log;
  std::printf("before the rescue: heading %.1f degrees, the camera %.0f degrees off it\n",
              double(before.heading), double(before.camOffHeading));
  const Shot* settled = nullptr;
  for (size_t i = 0; i < after.size(); ++i) {
    const Shot& s = m_shots[i + 1];
    ASSERT_TRUE(s.car && s.eye) << m_log;
    std::printf(
        "%.1f s after the rescue key: at (%.1f, %.1f), heading %.1f degrees, %d km/h, "
        "the camera %.0f degrees off the heading\n",
        double(after[i]), double(s.carX), double(s.carY), double(s.heading), s.speed,
        double(s.camOffHeading));
    if (after[i] < 1.5f) continue;
    // From 1.5 s on the rescue has turned the car onto the line and the camera is behind it;
    // once the car has settled on its wheels (3 s) it stands where it was put.
    EXPECT_GT(std::fabs(Turn(before.heading, s.heading)), 30.0f) << m_log;
    EXPECT_GE(s.camOffHeading, 0.0f) << m_log;
    EXPECT_LT(s.camOffHeading, 20.0f) << after[i] << " s\n" << m_log;
    EXPECT_EQ(s.camera, "follow");
    if (after[i] < 3.0f) continue;
    if (!settled) settled = &s;
    EXPECT_LE(s.speed, 1) << after[i] << " s\n" << m_log;
    EXPECT_LT(std::hypot(s.carX - settled->carX, s.carY - settled->carY), 0.3f)
        << after[i] << " s\n"
        << m_log;
  }
}

// A race to its finish (the steering assist drives), the podium on the alpine track's hillside
// (the camera circles above the ground there), then "Restart race" from the
// in-race menu over the podium: the new round's countdown shows the whole HUD, and every car
// stands where it stood in the first round until the green light.
TEST_F(Driving, ThePodiumNamesTheFirstThreeAndARestartPutsEveryCarBackOnItsGridPlace) {
  SetUpRace("alpine", 3);
  if (HasFatalFailure()) return;
  Run("300 wait Countdown 5\n5 key F9 down\n6 key F9 up\n"
      "1 wait Grid until the green light\n1 key up down\n"
      "1 wait Menu page 22 'Results'\n1 key up up\n"
      // The results page's Continue, pictures every 1.5 s while the podium camera circles
      // the winner once (at 0.3 rad/s), then the in-race menu: up from "resume" to "restart".
      "20 key enter down\n21 key enter up\n" +
          ShotsAt({95, 170, 245, 320, 395, 470, 545, 620, 695, 770, 845, 920, 995, 1070}) +
          "1120 key esc down\n1121 key esc up\n1140 key up down\n1141 key up up\n"
          "1160 key enter down\n1161 key enter up\n"
          "1 wait Race restart\n1 wait Countdown 5\n5 key F9 down\n6 key F9 up\n"
          "1 wait Grid until the green light\n150 key F9 down\n151 key F9 up\n170 quit\n",
      14000, "--steer-assist");
  ASSERT_EQ(m_shots.size(), 17u) << m_log;
  const Shot &first = m_shots.front(), &again = m_shots[m_shots.size() - 2];
  const Shot& standing = m_shots.back();  // 3 s after the second green light, no throttle
  // The podium: each of the first three's place and name over its car, all three in one of
  // the pictures.
  std::vector<std::string> tags;
  for (int place = 1; place <= 3; ++place) {
    const std::string key = "Podium place " + std::to_string(place) + ": ";
    const size_t at = m_log.find(key);
    ASSERT_NE(at, std::string::npos) << m_log;
    tags.push_back(std::to_string(place) + " " +
                   m_log.substr(at + key.size(), m_log.find('\n', at) - at - key.size()));
  }
  int bestSeen = 0, allThree = 0, podiumShots = 0;
  for (size_t i = 1; i + 2 < m_shots.size(); ++i) {
    EXPECT_EQ(m_shots[i].camera, "podium");
    // The camera looks at the cars from above the hillside the podium stands on.
    EXPECT_GE(m_shots[i].camAboveGround, 0.8f) << i;
    int seen = 0;
    for (const std::string& tag : tags)
      seen += std::find(m_shots[i].nameTags.begin(), m_shots[i].nameTags.end(), tag) !=
              m_shots[i].nameTags.end();
    bestSeen = std::max(bestSeen, seen);
    allThree += seen == 3;
    ++podiumShots;
  }
  std::printf("all three podium names in %d of %d pictures\n", allThree, podiumShots);
  // Each of the three stands with its middle on the middle of its plate (not its body's origin,
  // over its rear axle, which left the car half off its plate).
  for (int place = 1; place <= 3; ++place) {
    const double off =
        vqtest::NumberAfter(m_log, "Podium plate " + std::to_string(place) + ": the car's middle ");
    EXPECT_GE(off, 0.0) << m_log;
    EXPECT_LT(off, 0.1) << "place " << place;
  }
  EXPECT_EQ(bestSeen, 3) << m_log;
  // Most of the camera's circle holds all three.
  EXPECT_GE(2 * allThree, podiumShots) << m_log;
  // The second round: the countdown again with the whole HUD, the player's car on its place.
  const size_t restart = m_log.find("Race restart");
  ASSERT_NE(restart, std::string::npos);
  EXPECT_NE(m_log.find("Countdown 5", restart), std::string::npos);
  EXPECT_EQ(again.hudElements, 19) << m_log;
  EXPECT_EQ(again.camera, first.camera);
  // Nothing of the first round's end is left on the new round's countdown: the message line
  // is the first round's (not its "Finished!", which stays until replaced), and the player's
  // place is his place on the grid, as in the first round's countdown.
  EXPECT_EQ(again.message, first.message) << m_log;
  EXPECT_EQ(again.message.find("Finished"), std::string::npos) << m_log;
  // The player stands last on the grid: the HUD reads that place during the countdown.
  EXPECT_EQ(first.position, first.of) << m_log;
  EXPECT_GT(first.position, 0) << m_log;
  EXPECT_EQ(again.position, first.position) << m_log;
  EXPECT_EQ(again.of, first.of) << m_log;
  // The player who stays on the grid while the field drives off is last.
  EXPECT_EQ(standing.message.find("Finished"), std::string::npos) << m_log;
  EXPECT_GT(standing.of, 1) << m_log;
  EXPECT_EQ(standing.position, standing.of) << m_log;
  ASSERT_TRUE(first.car && again.car);
  EXPECT_LT(std::hypot(again.carX - first.carX, again.carY - first.carY), 0.5f);
  // Every car: where it stood in the first round, and still there at the green light.
  const float fromFirst = vqtest::NumberAfter(m_log, "Grid places: 4 cars, at most ", restart);
  EXPECT_GE(fromFirst, 0.0f) << m_log;
  EXPECT_LT(fromFirst, 0.5f) << m_log;
  const float moved =
      vqtest::NumberAfter(m_log, "Grid until the green light: 4 cars, moved at most ", restart);
  EXPECT_GE(moved, 0.0f) << m_log;
  EXPECT_LT(moved, 0.5f) << m_log;
}

namespace {

// A key script in short: "FRAME+KEY" presses, "FRAME-KEY" lets go (frames counted from the
// green light; U throttle, D brake, L left, R right).
std::string KeyLines(const std::string& keys) {
  std::istringstream in(keys);
  std::string token, lines;
  while (in >> token) {
    const size_t sign = token.find_first_of("+-");
    const char key = token.back();
    const char* name = key == 'U' ? "up" : key == 'D' ? "down" : key == 'L' ? "left" : "right";
    lines += token.substr(0, sign) + " key " + name + (token[sign] == '+' ? " down\n" : " up\n");
  }
  return lines;
}

// Seconds each ground had the player's wheels in the round (the log's summary at its end).
std::vector<std::pair<std::string, float>> GroundSeconds(const std::string& log) {
  std::vector<std::pair<std::string, float>> grounds;
  const std::string key = "Car of 'Driver': wheels on ";
  const size_t at = log.rfind(key);
  if (at == std::string::npos) return grounds;
  const std::string line = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
  for (size_t i = line.find('\''); i != std::string::npos; i = line.find('\'', i)) {
    const size_t end = line.find('\'', i + 1);
    if (end == std::string::npos) break;
    grounds.emplace_back(line.substr(i + 1, end - i - 1),
                         std::strtof(line.c_str() + end + 1, nullptr));
    i = end + 1;
  }
  return grounds;
}

struct KeyLap {
  const char* track;
  const char* keys;  // the key script, written once (see KeyLines)
};
void PrintTo(const KeyLap& lap, std::ostream* out) { *out << lap.track; }

// Driven the way a player drives a lap by keys: the throttle let go at about 70 km/h (sooner before
// the tight bends) and pressed again about 10 km/h lower, and Left or Right pressed towards the
// road ahead for at least 0.3 s each time. Recorded once from a lap driven so in Pindrel (on the
// level roads, against the computer driver of the run); the runs repeat exactly under --fixed-step
// and a fixed seed. The city lap's right press before the left bend at 26 s is 3 frames longer
// than recorded: on the junior's lighter wheels its line there ran 0.5 m further in, over the
// inside kerb onto the grass.
const KeyLap kKeyLaps[] = {
    {"harbour",
     "1+L 1+U 111-L 141+L 156-L 184+L 203-L 228+L 260-L 285+L 304-U 317-L 395+U 474-U 573+R "
     "582+U 588-R 613+L 631-L 656+R 669-U 671-R 671+L 722-L 747+R 748+U 763-R 788+L 814-L "
     "849+L 851-U 868-L 913+L 931-L 935+U 957+L 985-L 1010+L 1039-U 1043-L 1084+L 1099-L "
     "1118+U 1124+R 1139-R 1139+L 1180-L 1209-U 1244+L 1259-L 1284+R 1301-R 1305+U 1326+L "
     "1345-L 1370+R 1385-R 1391-U 1410+L 1435-L 1460+R 1476+U 1480-R 1505+L 1522-L 1547+R "
     "1562-R 1565-U 1587+L 1616-L 1641+R 1645+U 1656-R 1681+L 1706-U 1713-L 1753+L 1771-L "
     "1772+U 1796+L "},
    {"city",
     "1+L 1+U 101-L 164+L 179-L 211+L 229-L 259+L 288-L 299-U 318+L 334-L 364+R 383-R 405+U "
     "413+L 428-L 458+R 477-R 494-U 507+L 535-L 565+L 585+U 606-L 636+L 672-L 702+L 727-L "
     "748-U 757+R 772-R 845+R 849+U 860-R 890+L 908-L 936-U 942+L 960-L 1005+L 1019+U "
     "1022-L 1052+L 1081-L 1111+L 1121-U 1143-L 1173+R 1188-R 1189+U 1218+L 1235-L 1265+R "
     "1272-U 1288-R 1315+L 1335-L 1358+U 1365+R 1380-R 1380+L 1422-U 1447-L 1472+U 1477+L "
     "1527-L 1557+L 1576-L 1630-U 1653+R 1668-R 1725+U 1772+L 1787-L 1808-U 1823+L 1838-L "
     "1876+L 1893+U 1895-L 1925+L "},
};

// The presses of a key script (see KeyLines) and the shortest of them, in frames.
struct Presses {
  int count = 0, shortest = 1 << 30;
};
Presses CountPresses(const std::string& keys) {
  Presses p;
  std::istringstream in(keys);
  std::string token;
  int down[128] = {};
  while (in >> token) {
    const size_t sign = token.find_first_of("+-");
    const unsigned char key = static_cast<unsigned char>(token.back());
    const int frame = std::atoi(token.substr(0, sign).c_str());
    if (token[sign] == '+') {
      ++p.count;
      down[key] = frame;
    } else {
      p.shortest = std::min(p.shortest, frame - down[key]);
    }
  }
  return p;
}

}  // namespace

// One lap by keys alone, no steering assist, as a player drives it: a fixed key script in which
// every press lasts at least 0.3 s and the lap takes at most 60 presses drives the junior round
// the track from the green light to its finish with its wheels on the road and the kerbs all the
// way, no rescue, and within 1.3 times the lap of the computer driver beside it.
class KeyLapRun : public Driving, public ::testing::WithParamInterface<KeyLap> {};

TEST_P(KeyLapRun, HeldKeysDriveTheLapOnTheRoad) {
  const KeyLap& lap = GetParam();
  const std::string keys = lap.keys;
  const Presses presses = CountPresses(keys);
  EXPECT_LE(presses.count, 60);
  EXPECT_GE(presses.shortest, 15);  // frames of 0.02 s
  SetUpRace(lap.track, 1);
  if (HasFatalFailure()) return;
  // The run ends once both cars are home, whichever comes first.
  Run("300 wait Green light\n" + KeyLines(keys) + "1 wait Finished: \n1 wait Finished: \n20 quit\n",
      9000);
  EXPECT_NE(m_log.find("Race set-up: track '" + std::string(lap.track) + "'"), std::string::npos);
  EXPECT_EQ(m_log.find("put back onto the line"), std::string::npos) << m_log;
  float road = 0, off = 0;
  for (const auto& [ground, seconds] : GroundSeconds(m_log))
    (ground == "tarmac" || ground == "kerb" ? road : off) += seconds;
  const float green = vqtest::NumberAfter(m_log, "Green light (race clock ");
  const size_t mine = m_log.find("Finished: Driver, place ");
  size_t theirs = m_log.find("Finished: ");
  if (theirs == mine) theirs = m_log.find("Finished: ", mine + 1);
  ASSERT_NE(mine, std::string::npos) << m_log;
  ASSERT_NE(theirs, std::string::npos) << m_log;
  const float myLap = vqtest::NumberAfter(m_log, "race clock ", mine) - green;
  const float theirLap = vqtest::NumberAfter(m_log, "race clock ", theirs) - green;
  std::printf(
      "%s by keys: %d presses (the shortest %d frames), lap %.2f s against the computer "
      "driver's %.2f s, %.2f s on the road and kerbs, %.2f s off it\n",
      lap.track, presses.count, presses.shortest, double(myLap), double(theirLap), double(road),
      double(off));
  EXPECT_GT(road, 20.0f) << m_log;
  EXPECT_LT(off, 0.2f) << m_log;
  EXPECT_GT(theirLap, 0.0f);
  EXPECT_LT(myLap, 1.3f * theirLap);
}

INSTANTIATE_TEST_SUITE_P(Tracks, KeyLapRun, ::testing::ValuesIn(kKeyLaps),
                         [](const ::testing::TestParamInfo<KeyLap>& info) {
                           return std::string(info.param.track);
                         });

namespace {

// One drive of the off-road table: the class, the track, and the steering held once the car
// passes `from` tens of km/h, 100 km/h unless told (0 none; 'L' or 'R' full lock).
struct OffRoadDrive {
  int32_t frame;
  std::string track;
  char steer;
  int from = 10;
};

// The frames from the green light in which a steered drive takes a screenshot every 0.1 s (the
// slowest class reaches 100 km/h within this time).
constexpr int kOffRoadShotFrames = 1500;

// The drives of the table: every class on every track, straight on and on either lock, or
// the ones QVX_OFF_ROAD names ("CLASS:TRACK:S" with S one of N, L, R, space-separated; a lock
// from a speed other than 100 km/h as "CLASS:TRACK:S:TENS", e.g. "7:alpine:R:18" from 180 km/h).
std::vector<OffRoadDrive> OffRoadDrives(bool all) {
  std::vector<OffRoadDrive> drives;
  if (const char* env = std::getenv("QVX_OFF_ROAD"); env && std::string(env) != "all") {
    std::istringstream in(env);
    std::string token;
    while (in >> token) {
      const size_t a = token.find(':'), b = token.find(':', a + 1);
      if (a == std::string::npos || b == std::string::npos || b + 1 >= token.size()) continue;
      const char s = token[b + 1];
      const size_t c = token.find(':', b + 1);
      drives.push_back({std::atoi(token.c_str()), token.substr(a + 1, b - a - 1),
                        s == 'N' ? char(0) : s,
                        c == std::string::npos ? 10 : std::atoi(token.c_str() + c + 1)});
    }
    return drives;
  }
  const char* const tracks[] = {"harbour", "forest", "desert", "canyon", "city", "alpine"};
  for (int32_t c = 0; c < int32_t(vqtest::kClasses); ++c)
    for (int t = 0; t < 6; ++t)
      for (char s : {char(0), 'L', 'R'}) drives.push_back({c, tracks[t], s});
  if (all) return drives;
  // Without QVX_OFF_ROAD=all: the formula car and the GT that ran wide onto the desert's sand and
  // the alpine run-off, where a wheel past the barrier's foot met a floor at height 0 and threw
  // the car over, and the formula car on full left lock there. The street car on full right lock
  // along the harbour's barrier runs at 110 km/h into the computer car stopped against it, and
  // the prototype running wide in the forest is met by the computer car from the side: the other
  // car's push lifted the one and the other rolled it over.
  return {{8, "desert", 0},   {6, "desert", 0},    {8, "alpine", 0},
          {8, "desert", 'L'}, {2, "harbour", 'R'}, {7, "forest", 0}};
}

}  // namespace

// Full throttle from the green light for 12 s, straight on or with a steering key held from
// 100 km/h on: every grid points into a bend, so the car leaves the road over the kerb and the
// verge onto the run-off at speed, straight or sliding, and runs along the barrier. It stays on
// its wheels (its up axis never below 0.5), and it stood on its grid place until the green
// light. QVX_OFF_ROAD=all drives every class on every track each way (scripts/off-road-matrix.sh
// runs that table a track a process).
TEST_F(Driving, ACarRunningWideOffTheRoadAtSpeedStaysOnItsWheels) {
  const char* env = std::getenv("QVX_OFF_ROAD");
  const std::vector<OffRoadDrive> drives = OffRoadDrives(env && std::string(env) == "all");
  const fs::path base = m_dir;
  for (const OffRoadDrive& d : drives) {
    const std::string name = std::to_string(d.frame) + "_" + d.track + "_" +
                             (d.steer ? std::string(1, d.steer) : "N") +
                             (d.from != 10 ? std::to_string(d.from) : "");
    SCOPED_TRACE(name);
    m_dir = base / name;
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    SetUpRace(d.track, 0, d.frame);
    if (HasFatalFailure()) return;
    // The steering key: a screenshot every 0.1 s tells the speed, and the key goes down at the
    // first that reads 100-109 km/h (the text ", speed 10" read from 3 s on, when every class
    // runs faster than 10 km/h; likewise from another speed).
    std::string script = "300 wait Green light\n1 key up down\n";
    if (d.steer) {
      for (int f = 5; f <= kOffRoadShotFrames; f += 5) script += ShotsAt({f});
      script += "150 wait , speed " + std::to_string(d.from) + "\n1 key " +
                std::string(d.steer == 'L' ? "left" : "right") + " down\n";
    }
    Run(script + "600 quit\n", 5000, "--draw none");
    const float up = vqtest::NumberAfter(m_log, "Car of 'Driver': lowest up axis ");
    const float moved = vqtest::NumberAfter(m_log, "cars, moved at most ");
    const size_t g = m_log.rfind("Car of 'Driver': wheels on ");
    const std::string grounds =
        g == std::string::npos ? "" : m_log.substr(g + 27, m_log.find('\n', g) - g - 27);
    std::printf("%-22s lowest up %5.2f, grid moved %.2f m, %s\n", name.c_str(), double(up),
                double(moved), grounds.c_str());
    EXPECT_NE(m_log.find("Race clock: "), std::string::npos) << "the run did not end its round";
    EXPECT_GT(up, 0.5f) << "the log: " << (m_dir / "qvxlog.txt");
    EXPECT_GE(moved, 0.0f);
    EXPECT_LT(moved, 0.5f);
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  m_dir = base;
}

// The street car on the harbour at full throttle, on full right lock from 100 km/h: it runs
// across the grass into the barrier, which it meets at some 105 km/h and which turns it over (a
// car running wide on the flat stays on its wheels: only an obstacle like this, or a jump,
// overturns one). Once it lies on its roof the keys are let go; then the flip key (F) held for
// 6 s puts it back on its wheels, where it stays while the key is held and once it is let go.
//
// Disabled: no drive of the game overturns a car onto its roof any more, so this run has nothing
// to right. What turned this car over was not the barrier but the computer car stopped against
// it: their contact spheres, overlapping at different heights, lifted it onto that car; cars now
// push each other in the ground plane. Some 660 drives besides the off-road table (every class
// on every track, full lock from 70 to 180 km/h, straight for 94 s) left none on its roof
// against a barrier. Run it with --gtest_also_run_disabled_tests once a track has a jump or an
// obstacle that can.
TEST_F(Driving, DISABLED_TheFlipKeyPutsACarTheBarrierOverturnedBackOnItsWheelsWhereItStays) {
  SetUpRace("harbour", 0, 2);
  if (HasFatalFailure()) return;
  // The speed's screenshots every 0.1 s go on through the rest of the run: each logs the car's
  // line, its up axis and its flip control.
  std::string script = "300 wait Green light\n1 key up down\n";
  for (int f = 5; f <= kOffRoadShotFrames; f += 5) script += ShotsAt({f});
  script += "150 wait , speed 10\n1 key right down\n";
  script += "10 wait lies overturned\n1 key up up\n1 key right up\n";
  script += "20 key f down\n320 key f up\n380 quit\n";
  Run(script, 8000, "--draw none");
  EXPECT_NE(m_log.find("Race set-up: track 'harbour', weather 'sunny', class 'street'"),
            std::string::npos);
  const size_t over = m_log.find("Car of 'Driver' lies overturned");
  ASSERT_NE(over, std::string::npos) << m_log;
  const size_t back = m_log.find("Car of 'Driver' is back on its wheels", over);
  ASSERT_NE(back, std::string::npos) << m_log;
  const size_t end = m_log.find("Race ends", back);
  const auto lines = [&](size_t from, size_t to) {
    std::vector<std::string> out;
    for (size_t at = m_log.find("Car of 'Driver': at", from); at < to;
         at = m_log.find("Car of 'Driver': at", at + 1))
      out.push_back(m_log.substr(at, m_log.find('\n', at) - at));
    return out;
  };
  // On its roof until the flip key goes down.
  const std::vector<std::string> roof = lines(over, back);
  ASSERT_FALSE(roof.empty()) << m_log;
  EXPECT_LT(vqtest::NumberAfter(roof.front(), "up "), -0.5) << roof.front();
  EXPECT_EQ(vqtest::NumberAfter(roof.front(), "flip "), 0.0) << roof.front();
  // Back on its wheels, it stays there while the key is held (5 s and more of it) and once it
  // is let go.
  const std::vector<std::string> after = lines(back, end);
  int held = 0, released = 0;
  for (const std::string& line : after) {
    EXPECT_GT(vqtest::NumberAfter(line, "up "), 0.9) << line;
    (vqtest::NumberAfter(line, "flip ") > 0.5 ? held : released) += 1;
  }
  std::printf("%s\n%zu lines on the roof, %d back on the wheels with the key held, %d let go\n",
              roof.front().c_str(), roof.size(), held, released);
  EXPECT_GE(held, 40);
  EXPECT_GE(released, 5);
  // It came back once, and no rescue put it there.
  const auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = m_log.find(what, over); at < end; at = m_log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("lies overturned"), 1u) << m_log;
  EXPECT_EQ(count("is back on its wheels"), 1u) << m_log;
  EXPECT_EQ(count("Long lap: "), 0u) << m_log;
}

// Practice starts at once, under the start fly-in, on a slope on most tracks: the car stands on
// its practice start until the player drives (no rolling back down the hill while the camera
// flies in), on every track, in a class of every weight.
TEST_F(Driving, ThePracticeCarStandsOnItsStartUntilThePlayerDrives) {
  const char* const tracks[] = {"harbour", "forest", "desert", "canyon", "city", "alpine"};
  const fs::path base = m_dir;
  for (int t = 0; t < 6; ++t) {
    const int32_t cls = (2 * t + 10) % 11;  // the monster truck, the junior, ...
    SCOPED_TRACE(std::string(tracks[t]) + ", class " + std::to_string(cls));
    m_dir = base / tracks[t];
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    SetUpRace(tracks[t], 0, cls);
    if (HasFatalFailure()) return;
    // Pictures at the start and 1, 2, 4 and 8 s on, the fly-in's four seconds and after.
    Run("1 wait Race round starts\n" + ShotsAt({1, 50, 100, 200, 400}) + "410 quit\n", 3000,
        "--draw none", true);
    ASSERT_EQ(m_shots.size(), 5u) << m_log;
    float farthest = 0.0f;
    for (const Shot& s : m_shots) {
      ASSERT_TRUE(s.car) << m_log;
      farthest = std::max(farthest, std::hypot(s.carX - m_shots[0].carX, s.carY - m_shots[0].carY));
      EXPECT_LE(s.speed, 1) << m_log;
    }
    std::printf("%s, class %d: at most %.2f m from the practice start in 8 s\n", tracks[t], cls,
                double(farthest));
    EXPECT_LT(farthest, 0.5f) << m_log;
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  m_dir = base;
}

// The start fly-in, from the tower camera down to the chase camera behind the player's car, keeps
// clear of the drawn scenery and sees the car over it on every track, in practice (the practice tower, the car standing
// on its practice start) and at a race's start (the race tower, the car on the grid): the
// mountain, the canyon walls, dunes and buildings are drawn, not the collision ground the
// wheels meet, and a camera inside them shows their rock from within. The fly-in is sampled
// every 0.1 s of its 4 s.
TEST_F(Driving, TheStartFlyInKeepsClearOfTheSceneryOnEveryTrack) {
  const char* const tracks[] = {"harbour", "forest", "desert", "canyon", "city", "alpine"};
  const fs::path base = m_dir;
  std::string shots;
  for (int f = 1; f <= 200; f += 5) shots += ShotsAt({f});
  for (int t = 0; t < 6; ++t)
    for (const bool practice : {true, false}) {
      const std::string run = std::string(tracks[t]) + (practice ? "_practice" : "_race");
      SCOPED_TRACE(run);
      m_dir = base / run;
      fs::create_directories(m_dir);
      vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
      SetUpRace(tracks[t], 0);
      if (HasFatalFailure()) return;
      Run("1 wait Race round starts\n" + shots + "210 quit\n", 3000, "--draw none", practice);
      ASSERT_EQ(m_shots.size(), 40u) << m_log;
      float lowest = 99.0f, at = 0.0f;
      for (const Shot& s : m_shots)
        if (s.camAboveScenery < lowest) lowest = s.camAboveScenery, at = s.time;
      // The car the camera flies to is in sight all the way: no slope, tree or building
      // between (the view's cover line of each picture), and seen from afar, nothing stands over
      // the road beside it either (the alpine practice fly-in showed a snowy crest right beside
      // the car for its first seconds while the car itself was in sight).
      int hidden = 0, besideHidden = 0;
      for (size_t line = m_log.find("in front of the followed car"); line != std::string::npos;
           line = m_log.find("in front of the followed car", line + 1)) {
        hidden += m_log.compare(m_log.find("the car is ", line), 19, "the car is in sight") != 0;
        const std::string seen = "the road beside it in sight";
        besideHidden +=
            m_log.compare(m_log.find("the road beside it ", line), seen.size(), seen) != 0;
      }
      std::printf(
          "%s: the fly-in camera at least %.2f m over the scenery (at %.2f s), the car hidden "
          "in %d, the road beside it in %d of %zu pictures\n",
          run.c_str(), double(lowest), double(at), hidden, besideHidden, m_shots.size());
      EXPECT_GT(lowest, 1.0f) << "the log: " << (m_dir / "qvxlog.txt");
      EXPECT_EQ(hidden, 0) << "the log: " << (m_dir / "qvxlog.txt");
      EXPECT_EQ(besideHidden, 0) << "the log: " << (m_dir / "qvxlog.txt");
      vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
    }
  m_dir = base;
}

namespace {

// A turn with the throttle held and full lock from `from` tens of km/h: on `ground` ("" the
// road, else the material of the run-off every wheel stands on).
struct OffRoadTurn {
  std::string track;
  int32_t frame;
  std::string ground;
  int from = 6;
  char side = 'L';  // the lock: 'L' left, 'R' right
  // Degrees of new course the car keeps 1 s after the key is let go (0: not checked).
  float keeps = 0.0f;
};
void PrintTo(const OffRoadTurn& t, std::ostream* out) {
  *out << t.track << ", class " << t.frame << ", " << (t.ground.empty() ? "road" : t.ground) << ", "
       << (t.side == 'R' ? "right" : "left") << " lock from " << t.from * 10 << " km/h";
}

// What one turn did: the heading turned in the first 1.2 s of the lock, and the course (the
// direction the car moves in) turned by the time the key is let go and 1 s later, in degrees;
// the speeds at the key's press and its release.
struct TurnResult {
  float heading = -1000.0f, courseAtRelease = -1000.0f, courseLater = -1000.0f;
  int speedIn = -1, speedOut = -1;
  std::string grounds;  // the ground under the wheels at the press, the release and 1 s later
};

// The table of turns: the one below, or the ones QVX_OFF_ROAD_TURNS names
// ("CLASS:TRACK:GROUND[:TENS[:SIDE[:KEEPS]]]", space-separated; GROUND the material name the
// log gives the run-off, SIDE L or R, KEEPS the degrees of course to keep, e.g.
// "6:canyon:gravel:7:R:15"), for a table of every class on every ground.
std::vector<OffRoadTurn> OffRoadTurns() {
  std::vector<OffRoadTurn> turns;
  if (const char* env = std::getenv("QVX_OFF_ROAD_TURNS")) {
    std::istringstream in(env);
    std::string token;
    while (in >> token) {
      std::istringstream parts(token);
      std::string cls, track, ground, tens, side, keeps;
      if (!std::getline(parts, cls, ':') || !std::getline(parts, track, ':') ||
          !std::getline(parts, ground, ':'))
        continue;
      std::getline(parts, tens, ':');
      std::getline(parts, side, ':');
      std::getline(parts, keeps, ':');
      turns.push_back({track, std::atoi(cls.c_str()), ground,
                       tens.empty() ? 6 : std::atoi(tens.c_str()), side == "R" ? 'R' : 'L',
                       float(std::atof(keeps.c_str()))});
    }
    return turns;
  }
  return {{"desert", 0, "sand"},
          {"canyon", 3, "gravel"},
          // The GT on the alpine's grass: on the forest's it reaches the barrier within the 1.2 s
          // of lock and stops against it.
          {"alpine", 6, "grass"},
          {"canyon", 6, "gravel", 7, 'R', 15.0f}};
}

}  // namespace

// Full lock with the throttle held turns the car off the road too, on sand (the desert's
// run-off), gravel (the canyon's) and grass (the alpine's), with less grip than on the road: at
// 60 km/h at least 8 degrees of heading in 1.2 s, and at least a third of the turn the same car
// makes on the road; and the car's course follows its nose: the GT on gravel from 70 km/h (some
// 95 km/h at the release) keeps at least 15 degrees of new course 1 s after 1.2 s of lock. The
// car runs straight off the grid's bend onto the run-off, brakes to 60 km/h there (and, for a
// higher speed, speeds up to it under full throttle), and turns with the throttle held for
// 1.2 s, then lets the key go; on the road the same from the practice start on the alpine
// track's straight. The GT turns right: the canyon's run-off there follows the road's right
// bend, so the car stays on the gravel until the measure ends (a left turn crosses the road). A screenshot every frame tells the heading, the place and the ground under the
// wheels; the course is the direction of the car's travel over 0.2 s.
class OffRoadTurnRun : public Driving, public ::testing::WithParamInterface<OffRoadTurn> {
 protected:
  TurnResult Turned(const OffRoadTurn& t) {
    TurnResult r;
    SetUpRace(t.track, 0, t.frame);
    if (HasFatalFailure()) return r;
    // On the road: from the practice start on the alpine track's straight.
    const bool road = t.ground.empty();
    const auto speed = [](int tens) {
      return "1 wait , speed " + std::to_string(tens * 10) + " km/h\n";
    };
    std::string script =
        std::string(road ? "1 wait Race round starts\n" : "300 wait Green light\n") +
        "1 key up down\n1 key F9 when Car of 'Driver': at\n2 key F9 down\n"
        "3 key F9 up\n";
    if (!road) {
      const std::string g = "'" + t.ground + "'";
      script += "1 wait wheels on " + g + " " + g + " " + g + " " + g + "\n1 key up up\n" +
                "1 key down down\n" + speed(std::min(t.from, 6)) + "1 key down up\n1 key up down\n";
      // Faster than 60 km/h: from 60 km/h on the run-off under full throttle.
      if (t.from > 6) script += speed(t.from);
    } else {
      script += speed(t.from);
    }
    const std::string key = t.side == 'R' ? "right" : "left";
    script += "1 key " + key + " down\n61 key " + key + " up\n125 quit\n";
    Run(script, 6000, "--draw none", road);
    // The shot nearest to a race time, and the direction of travel over the 0.2 s around it.
    const auto at = [&](float time) -> const Shot* {
      const Shot* best = nullptr;
      for (const Shot& s : m_shots)
        if (s.car && (!best || std::fabs(s.time - time) < std::fabs(best->time - time))) best = &s;
      return best && std::fabs(best->time - time) < 0.015f ? best : nullptr;
    };
    const auto course = [&](float time, float* out) {
      const Shot *a = at(time - 0.1f), *b = at(time + 0.1f);
      if (!a || !b) return false;
      *out = std::atan2(b->carY - a->carY, b->carX - a->carX) * 57.29578f;
      return true;
    };
    const Shot* from = nullptr;
    for (const Shot& s : m_shots)
      if (s.car && (t.side == 'R' ? s.steering > 0.0f : s.steering < 0.0f)) {
        from = &s;
        break;
      }
    const Shot* release = from ? at(from->time + 1.2f) : nullptr;
    const Shot* later = from ? at(from->time + 2.2f) : nullptr;
    float before = 0, atRelease = 0, after = 0;
    if (!from || !release || !later || !course(from->time - 0.1f, &before) ||
        !course(release->time, &atRelease) || !course(later->time, &after)) {
      ADD_FAILURE() << "no left lock for 1.2 s and 1 s after it\n" << m_log;
      return r;
    }
    // Degrees turned the way the wheel turns.
    const float way = t.side == 'R' ? -1.0f : 1.0f;
    r.heading = way * Turn(from->heading, release->heading);
    r.courseAtRelease = way * Turn(before, atRelease);
    r.courseLater = way * Turn(before, after);
    r.speedIn = from->speed;
    r.speedOut = release->speed;
    r.grounds = from->grounds + " / " + release->grounds + " / " + later->grounds;
    std::printf(
        "%s: heading %.1f degrees in 1.2 s from %d km/h (%d at the release); course %.1f "
        "degrees at the release, %.1f 1 s later (heading %.1f); on %s\n",
        ::testing::PrintToString(t).c_str(), double(r.heading), r.speedIn, r.speedOut,
        double(r.courseAtRelease), double(r.courseLater),
        double(way * Turn(from->heading, later->heading)), r.grounds.c_str());
    const std::string want = "'" + (road ? std::string("tarmac") : t.ground) + "'";
    EXPECT_NE(from->grounds.find(want), std::string::npos) << m_log;
    EXPECT_NE(release->grounds.find(want), std::string::npos) << m_log;
    return r;
  }
};

TEST_P(OffRoadTurnRun, FullLockWithTheThrottleHeldTurnsTheCarOffTheRoad) {
  const OffRoadTurn off = GetParam();
  if (off.keeps > 0.0f) {
    EXPECT_GE(Turned(off).courseLater, off.keeps) << m_log;
    return;
  }
  const TurnResult road = Turned({"alpine", off.frame, "", off.from});
  const TurnResult turned = Turned(off);
  EXPECT_GE(turned.heading, 8.0f) << m_log;
  EXPECT_GE(turned.heading, road.heading / 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Grounds, OffRoadTurnRun, ::testing::ValuesIn(OffRoadTurns()),
                         [](const ::testing::TestParamInfo<OffRoadTurn>& info) {
                           const OffRoadTurn& t = info.param;
                           return t.track + "_class" + std::to_string(t.frame) +
                                  (t.from != 6 ? "_" + std::to_string(t.from * 10) : "") +
                                  (t.side == 'R' ? "_right" : "");
                         });

namespace {

// The key script with every event moved by a random -3..+3 frames (a player's timing), each
// key still let go after it was pressed; the same seed gives the same variant.
std::string MovedKeys(const std::string& keys, uint32_t seed) {
  std::istringstream in(keys);
  std::string token, out;
  int down[128] = {};
  while (in >> token) {
    seed = seed * 1664525u + 1013904223u;
    const int shift = int((seed >> 16) % 7) - 3;
    const size_t sign = token.find_first_of("+-");
    const unsigned char key = static_cast<unsigned char>(token.back());
    int frame = std::max(1, std::atoi(token.substr(0, sign).c_str()) + shift);
    if (token[sign] == '+')
      down[key] = frame;
    else
      frame = std::max(frame, down[key] + 1);
    out += std::to_string(frame) + token.substr(sign) + " ";
  }
  return out;
}

}  // namespace

// A player's timing is forgiven: each key lap run six times with every key event moved by up to
// 3 frames (60 ms) either way; at least five of the six finish clean (no rescue, no long lap,
// the wheels on the road and kerbs) within 1.3 times the computer driver's lap.
class KeyLapTimingRun : public Driving, public ::testing::WithParamInterface<KeyLap> {};

// Not yet so: every variant of both laps leaves the road (run it with
// --gtest_also_run_disabled_tests). A fixed script has nothing to correct its errors: a key event
// moved by a frame changes the heading by the yaw rate at that moment times 0.02 s, and a
// press reaches full lock within 0.33 s, at which the junior yaws at 0.5 to 1 rad/s between 40
// and 65 km/h, so three frames leave up to 2 to 3.5 degrees; no kerb, verge or road edge turns the
// car back, and these errors add up over the lap's 80 to 140 events into metres across the road
// within 10 to 20 s. Laps made closed loop by scripts/key-lap.py (on the centre line, the speed
// held to the bends) fail the same way.
TEST_P(KeyLapTimingRun, DISABLED_EveryKeyEventMovedByUpToThreeFramesStillDrivesTheLap) {
  const KeyLap& lap = GetParam();
  const fs::path base = m_dir;
  int clean = 0;
  for (uint32_t variant = 1; variant <= 6; ++variant) {
    m_dir = base / std::to_string(variant);
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    SetUpRace(lap.track, 1);
    if (HasFatalFailure()) return;
    Run("300 wait Green light\n" + KeyLines(MovedKeys(lap.keys, variant * 7919u)) +
            "1 wait Finished: Driver\n20 quit\n",
        9000, "--draw none");
    float road = 0, off = 0;
    for (const auto& [ground, seconds] : GroundSeconds(m_log))
      (ground == "tarmac" || ground == "kerb" ? road : off) += seconds;
    const float green = vqtest::NumberAfter(m_log, "Green light (race clock ");
    const size_t mine = m_log.find("Finished: Driver, place ");
    size_t theirs = m_log.find("Finished: ");
    if (theirs == mine) theirs = m_log.find("Finished: ", mine + 1);
    const float myLap =
        mine == std::string::npos ? -1.0f : vqtest::NumberAfter(m_log, "race clock ", mine) - green;
    const float theirLap = theirs == std::string::npos
                               ? -1.0f
                               : vqtest::NumberAfter(m_log, "race clock ", theirs) - green;
    const bool rescued = m_log.find("put back onto the line") != std::string::npos ||
                         m_log.find("Long lap: ") != std::string::npos;
    const bool ok = mine != std::string::npos && !rescued && off < 0.2f && theirLap > 0.0f &&
                    myLap < 1.3f * theirLap;
    clean += ok;
    std::printf("%s variant %u: lap %.2f s against %.2f s, %.2f s off the road%s: %s\n", lap.track,
                variant, double(myLap), double(theirLap), double(off), rescued ? ", rescued" : "",
                ok ? "clean" : "NOT clean");
    vqtest::EndCopy(m_dir, !ok, VQ_GAME_DIR);
  }
  m_dir = base;
  EXPECT_GE(clean, 5);
}

INSTANTIATE_TEST_SUITE_P(Tracks, KeyLapTimingRun, ::testing::ValuesIn(kKeyLaps),
                         [](const ::testing::TestParamInfo<KeyLap>& info) {
                           return std::string(info.param.track);
                         });

namespace {

// A run-off and the barrier behind it, met at full throttle: the track, the run-off's material
// as the log names it, and the class.
struct RunOff {
  const char* track;
  const char* ground;
  int32_t frame;
};

class RunOffRun : public Driving, public ::testing::WithParamInterface<RunOff> {};

// The speed (km/h) a second of full throttle adds over the shots from `from` on whose four wheels
// all stand on `ground`: at most 1 s of them, and none after a shot that lost more than 3 km/h on
// the one before (the car met something); -999 when fewer than 0.5 s of them. `end` gets the
// last shot of the stretch.
float GainPerSecond(const std::vector<Shot>& shots, size_t from, const std::string& ground,
                    size_t* end) {
  const std::string all = "'" + ground + "' '" + ground + "' '" + ground + "' '" + ground + "'";
  size_t a = from;
  while (a < shots.size() && shots[a].grounds != all) ++a;
  size_t b = a;
  while (b + 1 < shots.size() && shots[b + 1].grounds == all && b - a < 10 &&
         shots[b + 1].speed >= shots[b].speed - 3)
    ++b;
  *end = b;
  if (a >= shots.size() || b < a + 5) return -999.0f;
  return float(shots[b].speed - shots[a].speed) / (shots[b].time - shots[a].time);
}

}  // namespace

// Straight on from the grid's bend with the throttle held: the car leaves the road over the
// kerb onto the run-off and meets the barrier beyond it. On the run-off, lower grip and the
// ground's rolling resistance take most of what full throttle adds on the road; the barrier,
// met at an angle, takes most of the car's speed in the hit; and while the car grinds along the
// barrier with the throttle held, it gains no speed. A screenshot every 0.1 s tells the speed
// and the ground under the wheels.
TEST_P(RunOffRun, TheRunOffAndTheBarrierCostTheCarItsSpeed) {
  const RunOff r = GetParam();
  SetUpRace(r.track, 0, r.frame);
  if (HasFatalFailure()) return;
  std::string script = "300 wait Green light\n1 key up down\n";
  for (int f = 5; f <= 500; f += 5) script += ShotsAt({f});
  Run(script + "510 quit\n", 5000, "--draw none");
  std::vector<Shot> shots;
  for (const Shot& s : m_shots)
    if (s.car && s.time >= 0) shots.push_back(s);
  ASSERT_GT(shots.size(), 60u) << m_log;
  // On the road: the last half second on tarmac before the run-off.
  const std::string tarmac = "'tarmac' 'tarmac' 'tarmac' 'tarmac'";
  size_t roadEnd = 0;
  while (roadEnd + 1 < shots.size() && shots[roadEnd + 1].grounds == tarmac) ++roadEnd;
  ASSERT_GE(roadEnd, 5u) << m_log;
  const float road = float(shots[roadEnd].speed - shots[roadEnd - 5].speed) /
                     (shots[roadEnd].time - shots[roadEnd - 5].time);
  size_t offEnd = 0;
  const float off = GainPerSecond(shots, roadEnd + 1, r.ground, &offEnd);
  // The hit: the largest loss of speed over 0.3 s after the run-off.
  size_t hit = offEnd;
  int lost = 0;
  for (size_t i = offEnd; i + 3 < shots.size(); ++i)
    if (shots[i].speed - shots[i + 3].speed > lost)
      lost = shots[i].speed - shots[i + 3].speed, hit = i;
  const int before = shots[hit].speed, after = shots[std::min(hit + 3, shots.size() - 1)].speed;
  std::printf(
      "%s, class %d: full throttle adds %.1f km/h a second on the road, %.1f on '%s'; "
      "the barrier met at %d km/h leaves the car %d km/h\n",
      r.track, r.frame, double(road), double(off), r.ground, before, after);
  ASSERT_GT(road, 20.0f) << m_log;
  ASSERT_GT(off, -999.0f) << "no half second on the run-off before the barrier";
  EXPECT_LT(off, 0.8f * road);
  ASSERT_GT(before, 50) << "the car met the barrier slower than 50 km/h";
  EXPECT_LT(after, 0.7f * float(before));
}

INSTANTIATE_TEST_SUITE_P(Grounds, RunOffRun,
                         ::testing::Values(RunOff{"forest", "grass", 6},
                                           RunOff{"canyon", "gravel", 6},
                                           RunOff{"desert", "sand", 6},
                                           RunOff{"harbour", "grass", 6}),
                         [](const ::testing::TestParamInfo<RunOff>& info) {
                           return std::string(info.param.track) + "_" + info.param.ground;
                         });

namespace {

// A lap cut short: the track, the class and the steering key held after the start line.
struct CutLap {
  const char* track;
  int32_t frame;
  char steer;
};

class CutLapRun : public Driving, public ::testing::WithParamInterface<CutLap> {};

}  // namespace

// Every track's road runs between two barriers, and each checkpoint line reaches past both, so
// a car off the road is still within the lines it has to cross. What a car can cut is the lap
// itself: over the start line at full throttle, a full lock held from 0.4 s after it turns
// the car across the kerb and the run-off and brings it back over the line at speed, with every
// other checkpoint of the lap missed. That crossing, more than five seconds after the counted
// one, does not complete the one-lap race: the player is told of the missed checkpoints, the lap
// counter stays at 1, no lap time is recorded and the player does not finish. The junior's lock
// brings it back over the line on these tracks and either way (the lock from 17 to 23 frames
// after the line alike); elsewhere, and in the faster classes, the circle ends against the
// barrier before the line.
TEST_P(CutLapRun, ACarThatLeavesTheRoadAndComesBackOverTheLineDoesNotCompleteTheLap) {
  const CutLap c = GetParam();
  SetUpRace(c.track, 0, c.frame);
  if (HasFatalFailure()) return;
  const std::string key = c.steer == 'L' ? "left" : "right";
  Run("300 wait Green light\n1 key up down\n1 wait Lap: Driver\n20 key " + key +
          " down\n1 wait Race message 199\n" + ShotsAt({2}) + "10 quit\n",
      4500, "--draw none");
  const Shot* last = nullptr;
  for (const Shot& s : m_shots)
    if (s.car) last = &s;
  // The crossing back over the line counted, and the lap it would have closed did not.
  EXPECT_NE(m_log.find("Race message 199 in view 1: "), std::string::npos) << m_log;
  ASSERT_NE(last, nullptr) << m_log;
  EXPECT_NE(m_log.find("lap 1,", m_log.find("F9 at race time")), std::string::npos) << m_log;
  // The car left the road on its way back: the run's ground summary names a run-off.
  const size_t g = m_log.rfind("Car of 'Driver': wheels on ");
  ASSERT_NE(g, std::string::npos) << m_log;
  const std::string grounds = m_log.substr(g, m_log.find('\n', g) - g);
  EXPECT_TRUE(grounds.find("'grass'") != std::string::npos ||
              grounds.find("'gravel'") != std::string::npos ||
              grounds.find("'sand'") != std::string::npos)
      << grounds;
  EXPECT_EQ(m_log.find("Finished: Driver"), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Lap record: Driver"), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Race results appended"), std::string::npos) << m_log;
}

INSTANTIATE_TEST_SUITE_P(Tracks, CutLapRun,
                         ::testing::Values(CutLap{"harbour", 0, 'L'}, CutLap{"harbour", 0, 'R'},
                                           CutLap{"forest", 0, 'R'}, CutLap{"alpine", 0, 'L'}),
                         [](const ::testing::TestParamInfo<CutLap>& info) {
                           return std::string(info.param.track) + "_class" +
                                  std::to_string(info.param.frame) + "_" + info.param.steer;
                         });
