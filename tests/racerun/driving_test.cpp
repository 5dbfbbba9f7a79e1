// The race a player drives by keys alone (no steering assist), run by Pindrel on a copy of the
// data tree: the pull-away under full throttle, the revs against the speed, a held steering key,
// the chase camera after a turn, a key tapped within one frame, and a restart after the finish.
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
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"

namespace fs = std::filesystem;

namespace {

// What the log says about one screenshot.
struct Shot {
  std::string camera;
  int speed = -1, rpm = -1, hudElements = -1, countdown = -99;
  float carX = 0, carY = 0, heading = 0, camX = 0, camY = 0;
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
    if (std::sscanf(line.c_str(), "View 1 HUD: countdown %d, speed %d km/h, engine %d rpm",
                    &s.countdown, &s.speed, &s.rpm) == 3)
      continue;
    if (std::sscanf(line.c_str(), "View 1: camera '%63[^']', %d HUD elements", name, &n) == 2) {
      s.camera = name, s.hudElements = n;
      continue;
    }
    if (line.rfind("View 1 name tag '", 0) == 0 && line.find("': behind") == std::string::npos) {
      const size_t end = line.find('\'', 17);
      if (end != std::string::npos) s.nameTags.push_back(line.substr(17, end - 17));
      continue;
    }
    if (line.rfind("View 1 draws '", 0) == 0) {
      const size_t end = line.find('\'', 14);
      if (end != std::string::npos) s.texts.push_back(line.substr(14, end - 14));
      continue;
    }
    float z = 0;
    if (std::sscanf(line.c_str(), "View 1: camera at (%f, %f, %f)", &s.camX, &s.camY, &z) == 3) {
      s.eye = true;
      continue;
    }
    if (std::sscanf(line.c_str(), "Car of 'Driver': at (%f, %f), heading %f deg", &s.carX, &s.carY,
                    &s.heading) == 3)
      s.car = true;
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
    m_dir =
        fs::temp_directory_path() / ("qvx_driving_" + std::to_string(::getpid())) / info->name();
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override {
    // A failed run's own files stay for a look.
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);  // once empty
  }
  // The single race of the stored profile: the junior class, one lap of `track` against
  // `opponents` computer drivers.
  void SetUpRace(const std::string& track, int32_t opponents) {
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
      p.normal_track = vqtest::TrackIndex(m_dir, track);
      p.normal_length = 0;
      p.normal_opponents = opponents;
      p.normal_frame = 0;
      p.normal_weather = 0;
    });
  }
  // Runs the game on the script `race` (its lines after the race's start from the menus).
  void Run(const std::string& race, int frames, const std::string& extra = "") {
    std::string script =
        "3 key space down\n4 key space up\n40 key space down\n41 key space up\n"
        "120 key space down\n121 key space up\n"
        // Single player, single race, start.
        "220 key enter down\n221 key enter up\n240 key down down\n241 key down up\n"
        "260 key enter down\n261 key enter up\n280 key enter down\n281 key enter up\n";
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

const char* const kAlpine = "alpine";
const char* const kDesert = "desert";

// The number in a log line after `what` (the first of the lines that hold it from `from` on), or
// -1 when there is none.
float NumberAfter(const std::string& log, const std::string& what, size_t from = 0) {
  const size_t at = log.find(what, from);
  return at == std::string::npos ? -1.0f : std::strtof(log.c_str() + at + what.size(), nullptr);
}

}  // namespace

// Full throttle from the green light on the desert's tarmac: 80 km/h within ten seconds, and
// the rev counter follows the speed in every gear.
TEST_F(Driving, TheJuniorPassesEightyWithinTenSecondsAndItsRevsFollowItsSpeed) {
  SetUpRace(kDesert, 1);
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
  SetUpRace(kDesert, 1);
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

// A race to its finish (the steering assist drives), the podium, then "Restart race" from the
// in-race menu over the podium: the new round's countdown shows the whole HUD, and every car
// stands where it stood in the first round until the green light.
TEST_F(Driving, ThePodiumNamesTheFirstThreeAndARestartPutsEveryCarBackOnItsGridPlace) {
  SetUpRace(kAlpine, 3);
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
          "1 wait Grid until the green light\n10 quit\n",
      14000, "--steer-assist");
  ASSERT_EQ(m_shots.size(), 16u) << m_log;
  const Shot &first = m_shots.front(), &again = m_shots.back();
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
  int bestSeen = 0;
  for (size_t i = 1; i + 1 < m_shots.size(); ++i) {
    EXPECT_EQ(m_shots[i].camera, "podium");
    int seen = 0;
    for (const std::string& tag : tags)
      seen += std::find(m_shots[i].nameTags.begin(), m_shots[i].nameTags.end(), tag) !=
              m_shots[i].nameTags.end();
    bestSeen = std::max(bestSeen, seen);
  }
  EXPECT_EQ(bestSeen, 3) << m_log;
  // The second round: the countdown again with the whole HUD, the player's car on its place.
  const size_t restart = m_log.find("Race restart");
  ASSERT_NE(restart, std::string::npos);
  EXPECT_NE(m_log.find("Countdown 5", restart), std::string::npos);
  EXPECT_EQ(again.hudElements, 19) << m_log;
  EXPECT_EQ(again.camera, first.camera);
  ASSERT_TRUE(first.car && again.car);
  EXPECT_LT(std::hypot(again.carX - first.carX, again.carY - first.carY), 0.5f);
  // Every car: where it stood in the first round, and still there at the green light.
  const float fromFirst = NumberAfter(m_log, "Grid places: 4 cars, at most ", restart);
  EXPECT_GE(fromFirst, 0.0f) << m_log;
  EXPECT_LT(fromFirst, 0.5f) << m_log;
  const float moved =
      NumberAfter(m_log, "Grid until the green light: 4 cars, moved at most ", restart);
  EXPECT_GE(moved, 0.0f) << m_log;
  EXPECT_LT(moved, 0.5f) << m_log;
}
