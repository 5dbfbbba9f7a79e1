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
  float carX = 0, carY = 0, heading = 0, camX = 0, camY = 0;
  float camAboveGround = -99.0f;  // metres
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
    if (std::sscanf(line.c_str(), "View 1: the followed car seen %f degrees off its heading",
                    &s.camOffHeading) == 1)
      continue;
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

// The number in a log line after `what` (the first of the lines that hold it from `from` on), or
// -1 when there is none.
float LogNumberAfter(const std::string& log, const std::string& what, size_t from = 0) {
  const size_t at = log.find(what, from);
  return at == std::string::npos ? -1.0f : std::strtof(log.c_str() + at + what.size(), nullptr);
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
  const float fromFirst = LogNumberAfter(m_log, "Grid places: 4 cars, at most ", restart);
  EXPECT_GE(fromFirst, 0.0f) << m_log;
  EXPECT_LT(fromFirst, 0.5f) << m_log;
  const float moved =
      LogNumberAfter(m_log, "Grid until the green light: 4 cars, moved at most ", restart);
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

// Found once by driving the track lap after lap in Pindrel and mending the keys from where the
// car first strayed; the runs are repeatable under --fixed-step and a fixed seed.
const KeyLap kKeyLaps[] = {
    {"harbour",
     "1+U 1+L 91-L 95+L 99-L 103+L 107-L 109+L 111-L 114+L 117-L 117+R 120+L 120-R 125-L "
     "126+L 128-L 129+L 131-L 132+L 134-L 135+L 137-L 138+L 140-L 141+L 143-L 144+L 146-L "
     "147+L 149-L 150+L 154-L 156+L 160-L 191-U 211+U 211+L 217-L 219+L 225-L 225+R 228+L "
     "228-R 231-U 231-L 231+R 234+L 234-R 237-L 237+R 240+L 240-R 244-L 245+L 247-L 248+L "
     "250-L 251+U 252+L 255-L 255+R 258+L 258-R 261-L 263+L 266-L 268+L 271-L 273+L 275-L "
     "276+L 278-L 279+L 281-U 284-L 286+L 290-L 291+L 294-L 294+R 297+L 297-R 300-L 300+R "
     "301+L 301-R 304-L 305+L 307-L 308+L 310-L 311+U 314+L 318-L 320+L 321-L 321+R 324+L "
     "324-R 327-L 327+R 330+L 330-R 331-L 341+L 345-L 346+L 348-L 349+L 351-U 352-L 353+L "
     "355-L 356+L 358-L 359+L 363-L 365+L 369-L 371+L 376-L 376+R 379+L 379-R 382-L 382+R "
     "385+L 385-R 388-L 388+R 391+U 391-R 441-U 461+L 465-L 466+L 468-L 469+L 471-L 472+L "
     "474-L 475+L 477-L 478+L 480-L 481+U 481+L 483-L 484+L 486-L 487+L 489-L 490+L 492-L "
     "493+L 495-L 496+L 498-L 499+L 501-L 502+L 504-L 505+L 507-L 508+L 510-L 511-U 531+D "
     "541-D 561+U 591-U 671+U 711-U 751+L 755-L 756+L 758-L 759+L 761-L 762+L 764-L 765+L "
     "767-L 768+L 770-L 781+L 785-L 786+L 788-L 789+L 791-L 792+L 794-L 795+L 797-L 798+L "
     "800-L 811+L 815-L 816+L 818-L 819+L 821-L 822+L 824-L 825+L 827-L 828+L 830-L 831+L "
     "833-L 834+L 836-L 837+L 839-L 840+L 841-L 841+R 844+L 844-R 847-L 847+R 850+L 850-R "
     "854-L 855+L 857-L 858+L 860-L 861+U 881-U 901+L 905-L 906+L 908-L 909+L 912-L 913+L "
     "915-L 916+L 918-L 919+L 921-L 923+L 926-L 927+L 929-L 930+L 931+U 931-L 931+R 934+L "
     "934-R 937-L 937+R 940+L 940-R 944-L 945+L 947-L 948+L 950-L 951+L 953-L 954+L 956-L "
     "957+L 959-L 960+L 961-U 963-L 964+L 966-L 967+L 969-L 970+L 972-L 973+L 975-L 976+L "
     "978-L 979+L 981-L 982+L 984-L 985+L 987-L 988+L 990-L 991+L 993-L 994+L 996-L 997+L "
     "999-L 1000+L 1001+U 1002-L 1003+L 1005-L 1006+L 1008-L 1009+L 1011-U 1011-L 1012+L "
     "1014-L 1015+L 1017-L 1018+L 1020-L 1021+L 1023-L 1024+L 1026-L 1027+L 1029-L 1030+L "
     "1033-L 1035+L 1039-L 1041+U 1061+L 1066-L 1067+L 1069-L 1070+L 1072-L 1073+L 1075-L "
     "1076+L 1078-L 1079+L 1081-U 1082-L 1084+L 1088-L 1090+L 1094-L 1096+L 1100-L 1101+L "
     "1104-L 1106+L 1110-L 1112+L 1116-L 1118+L 1122-L 1124+L 1128-L 1130+L 1131+U 1134-L "
     "1136+L 1140-L 1141-U 1142+L 1146-L 1148+L 1152-L 1154+L 1158-L 1160+L 1161+U 1164-L "
     "1166+L 1170-L 1181+L 1185-L 1186+L 1188-L 1189+L 1191-L 1192+L 1194-L 1195+L 1197-L "
     "1198+L 1200-L 1201+L 1204-L 1205+L 1207-L 1208+L 1210-L 1211+L 1213-L 1214+L 1216-L "
     "1217+L 1219-L 1220+L 1222-L 1223+L 1225-L 1226+L 1228-L 1229+L 1231-L 1232+L 1234-L "
     "1235+L 1237-L 1238+L 1240-L 1241-U 1241+L 1243-L 1244+L 1246-L 1247+L 1249-L 1250+L "
     "1251+U 1252-L 1253+L 1255-L 1256+L 1258-L 1259+L 1261-L 1262+L 1264-L 1265+L 1267-L "
     "1268+L 1270-L 1271-U 1272+L 1275-L 1276+L 1278-L 1279+L 1281-L 1282+L 1284-L 1285+L "
     "1287-L 1288+L 1290-L 1291+L 1298-L 1299+L 1301-L 1303+L 1305-L 1305+R 1308+L 1308-R "
     "1311-L 1313+L 1317-L 1319+L 1322-L 1324+L 1328-L 1330+L 1333-L 1334+L 1336-L 1337+L "
     "1339-L 1340+L 1341+U 1341-L 1381-U 1381+L 1385-L 1386+L 1388-L 1389+L 1391-L 1411+L "
     "1415-L 1416+L 1418-L 1419+L 1421-L 1431+U 1431+L 1435-L 1436+L 1438-L 1439+L 1441-U "
     "1441-L 1451+L 1455-L 1456+L 1458-L 1459+L 1461-L 1462+L 1464-L 1465+L 1467-L 1468+L "
     "1470-L 1481+U 1491+L 1495-L 1496+L 1498-L 1499+L 1501-L 1511+L 1515-L 1516+L 1518-L "
     "1519+L 1521-U 1521-L 1531+L 1535-L 1536+L 1538-L 1539+L 1541-L 1542+L 1544-L 1545+L "
     "1547-L 1548+L 1550-L 1561+U 1571-U 1571+L 1575-L 1576+L 1578-L 1579+L 1581-L 1591+L "
     "1595-L 1596+L 1598-L 1599+L 1601-L 1611+L 1615-L 1616+L 1618-L 1619+L 1621+U 1622-L "
     "1623+L 1625-L 1626+L 1628-L 1629+L 1631-L 1661-U 1681+L 1685-L 1686+L 1688-L 1689+L "
     "1691-L 1711+U 1721-U 1741+L 1745-L 1746+L 1748-L 1749+L 1751+U 1751-L 1781-U 1791+U "
     "1801-U 1801+L 1805-L 1806+L 1808-L 1809+L 1811-L 1821+L 1825-L 1826+L 1828-L 1829+L "
     "1831-L 1841+L 1845-L 1846+L 1848-L 1849+L 1851-L 1861+U 1861+R 1865-R 1866+R 1868-R "
     "1869+R 1871-R 1881-U 1911+L 1916-L 1917+L 1919-L 1920+L 1922-L 1923+L 1925-L 1926+L "
     "1928-L 1929+L 1931-L 1933+L 1936-L 1937+L 1939-L 1940+L 1943-L 1944+L 1946-L 1947+L "
     "1949-L 1950+L 1951-L 1952+L 1954-L 1955+L 1957-L 1958+L 1960-L 1961+L 1963-L 1964+L "
     "1966-L 1967+L 1969-L 1970+L 1972-L 1973+L 1975-L 1976+L 1978-L 1979+L 1982-L 1983+L "
     "1985-L 1986+L 1988-L 1989+L 1991-L 1993+L 1996-L 1997+L 1999-L 2000+L 2003-L 2004+L "
     "2006-L 2007+L 2009-L 2010+L 2011+U 2011-L 2013+R 2017-R 2018+R 2020-R 2031-U 2051+L "
     "2056-L 2057+L 2059-L 2060+L 2063-L 2065+L 2069-L 2071+U 2081+L 2086-L 2087+L 2089-L "
     "2090+L 2094-L 2096+L 2100-L 2101-U 2102+L 2106-L 2108+L 2113-L 2115+L 2119-L 2121+L "
     "2125-L 2127+L 2131-L 2131+R 2134+L 2134-R 2137-L 2137+R 2140+L 2140-R 2141+U 2141-L "
     "2143+L 2146-L 2147+L 2149-L 2150+L 2154-L 2156+L 2160-L 2162+L 2166-L 2168+L 2171-U "
     "2173-L 2175+L 2179-L 2181+U 2181+L 2185-L 2185+R 2188+L 2188-R 2191-U 2191-L 2191+R "
     "2194+L 2194-R 2197-L 2197+R 2200+L 2200-R 2204-L 2205+L 2207-L 2208+L 2210-L 2212+L "
     "2215-L 2215+R 2218+L 2218-R 2221-L 2221+R 2224+L 2224-R 2227-L 2227+R 2230+L 2230-R "
     "2233-L 2233+R 2236+L 2236-R 2239-L 2239+R 2241+U 2243+L 2243-R 2246-L 2246+R 2249+L "
     "2249-R 2251-U 2252-L 2252+R 2255+L 2255-R 2258-L 2258+R 2261+U 2261+L 2261-R 2264-L "
     "2264+R 2267+L 2267-R 2270-L 2270+R 2271-U 2273+L 2273-R 2276-L 2276+R 2279+L 2279-R "
     "2281+U 2282-L 2284+L 2288-L 2290+L 2294-L 2296+L 2300-L 2301-U 2302+L 2305-L 2307+L "
     "2311+U 2311-L 2313+L 2317-L 2319+L 2323-L 2325+L 2329-L 2331+L 2334-L 2335+L 2337-L "
     "2338+L 2340-L 2342+L 2345-L 2346+L 2348-L 2349+L 2351-L 2352+L 2354-L 2355+L 2357-L "
     "2358+L 2360-L 2361+L 2363-L 2364+L 2366-L 2367+L 2369-L 2370+L 2371-U 2372-L 2373+L "
     "2375-L 2376+L 2378-L 2379+L 2381-L 2391+L 2395-L 2396+L 2398-L 2399+L 2401-L 2411+U "
     "2411+L 2415-L 2416+L 2418-L 2419+L 2421-U 2421-L 2422+L 2424-L 2425+L 2427-L 2428+L "
     "2430-L 2451+L 2455-L 2456+L 2458-L 2459+L 2461-L 2471+L 2475-L 2476+L 2478-L 2479+L "
     "2481-L 2491+U 2501-U 2501+L 2505-L 2506+L 2508-L 2509+L 2511-L 2551+L 2555-L 2556+L "
     "2558-L 2559+L 2561+U 2561-L 2571-U 2631+U 2641-U 2641+R 2645-R 2646+R 2648-R 2649+R "
     "2651-R 2701+U 2711-U 2771+U 2771+L 2775-L 2776+L 2778-L 2779+L 2781-U 2781-L 2791+L "
     "2795-L 2796+L 2798-L 2799+L 2801-L 2802+L 2804-L 2805+L 2807-L 2808+L 2810-L 2811+L "
     "2813-L 2814+L 2816-L 2817+L 2819-L 2820+L 2821-L 2821+R 2824+L 2824-R 2827-L 2827+R "
     "2830+L 2830-R 2834-L 2835+L 2837-L 2838+L 2840-L 2851+L 2855-L 2856+L 2858-L 2859+L "
     "2861-L 2862+L 2864-L 2865+L 2867-L 2868+L 2870-L 2871+L 2873-L 2874+L 2876-L 2877+L "
     "2879-L 2880+L 2882-L 2883+L 2885-L 2886+L 2888-L 2889+L 2891-L 2901+D 2901+L 2905-L "
     "2906+L 2908-L 2909+L 2911-D 2911-L 2912+L 2914-L 2915+L 2917-L 2918+L 2920-L 2921+L "
     "2923-L 2924+L 2926-L 2927+L 2929-L 2930+L 2932-L 2933+L 2935-L 2936+L 2938-L 2939+L "
     "2941-L 2942+L 2944-L 2945+L 2947-L 2948+L 2950-L 2951+L 2953-L 2954+L 2956-L 2957+L "
     "2959-L 2960+L 2962-L 2963+L 2965-L 2966+L 2968-L 2969+L 2971-L 2972+L 2974-L 2975+L "
     "2977-L 2978+L 2980-L 2981+L 2983-L 2984+L 2986-L 2987+L 2989-L 2990+L 2993-L 2994+L "
     "2996-L 2997+L 2999-L 3000+L "},
    {"city",
     "1+U 1+L 81-L 85+L 89-L 93+L 97-L 99+L 101-L 111+L 117-L 119+L 123-L 125+L 129-L 131+L "
     "135-L 137+L 141-L 171+R 175-R 176+R 178-R 179+R 181-R 182+R 184-R 185+R 187-R 188+R "
     "190-R 211-U 211+L 216-L 217+L 219-L 220+L 223-L 225+L 229-L 231+L 237-L 237+R 240+L "
     "240-R 241+U 241-L 243+L 245-L 246+L 248-L 249+L 251-L 261-U 291+U 291+L 298-L 300+L "
     "305-L 307+L 311-U 311-L 313+L 317-L 319+L 323-L 325+L 329-L 331+L 335-L 337+L 341-L "
     "343+L 347-L 349+L 351+U 351-L 391+L 397-L 399+L 401-U 401-L 421+D 431-D 441+U 461-U "
     "491+D 501-D 501+R 505-R 506+R 508-R 509+R 511-R 512+R 514-R 515+R 517-R 518+R 520-R "
     "591+L 596-L 597+L 599-L 600+L 601+U 602-L 603+L 605-L 606+L 608-L 609+L 611-L 612+L "
     "614-L 615+L 617-L 618+L 620-L 621+L 623-L 624+L 626-L 627+L 629-L 630+L 631-U 632-L "
     "633+L 635-L 636+L 638-L 639+L 641-L 642+L 644-L 645+L 647-L 648+L 650-L 651+L 654-L "
     "656+L 660-L 662+L 666-L 668+L 672-L 674+L 678-L 680+L 681+U 684-L 686+L 690-L 691+L "
     "694-L 696+L 700-L 701+L 704-L 706+L 710-L 712+L 716-L 718+L 721-U 722-L 724+L 728-L "
     "730+L 734-L 736+L 740-L 742+L 746-L 748+L 752-L 754+L 758-L 760+L 764-L 764+R 767+L "
     "767-R 770-L 770+R 771+U 774+L 774-R 778-L 780+L 781-L 791+L 795-L 796+L 798-L 799+L "
     "802-L 803+L 805-L 806+L 808-L 809+L 811-L 812+L 814-L 815+L 817-L 818+L 820-L 821+L "
     "824-L 826+L 830-L 831-U 832+L 836-L 838+L 841+U 842-L 844+L 848-L 850+L 854-L 856+L "
     "860-L 862+L 865-L 866+L 868-L 869+L 871-U 871-L 872+L 874-L 875+L 877-L 878+L 880-L "
     "882+L 885-L 886+L 888-L 889+L 891-L 892+L 894-L 895+L 897-L 898+L 900-L 911+L 915-L "
     "916+L 918-L 919+L 921-L 961+U 991+R 995-R 996+R 998-R 999+R 1001-U 1002-R 1003+R "
     "1005-R 1006+R 1008-R 1009+R 1011-R 1012+R 1014-R 1015+R 1017-R 1018+R 1020-R 1021+R "
     "1024-R 1026+R 1030-R 1032+R 1036-R 1038+R 1042-R 1044+R 1048-R 1050+R 1051+U 1054-R "
     "1056+R 1060-R 1062+R 1065-R 1066+R 1068-R 1069+R 1071-R 1081-U 1091+R 1095-R 1096+R "
     "1098-R 1099+R 1101+U 1101-R 1121-U 1121+L 1126-L 1127+L 1129-L 1130+L 1131-L 1141+L "
     "1146-L 1147+L 1149-L 1150+L 1151-L 1152+L 1154-L 1155+L 1157-L 1158+L 1160-L 1161+L "
     "1163-L 1164+L 1166-L 1167+L 1169-L 1170+L 1171-L 1171+R 1174+L 1174-R 1177-L 1177+R "
     "1180+L 1180-R 1181+U 1186-L 1188+L 1191-L 1192+L 1194-L 1195+L 1197-L 1198+L 1200-L "
     "1202+L 1205-L 1206+L 1208-L 1209+L 1211-U 1211-L 1212+L 1214-L 1215+L 1217-L 1218+L "
     "1220-L 1221+L 1223-L 1224+L 1226-L 1227+L 1229-L 1230+L 1232-L 1233+L 1235-L 1236+L "
     "1238-L 1239+L 1241-L 1242+L 1244-L 1245+L 1247-L 1248+L 1250-L 1251+L 1254-L 1255+L "
     "1257-L 1258+L 1260-L 1261+L 1263-L 1264+L 1266-L 1267+L 1269-L 1270+L 1271+U 1272-L "
     "1273+L 1275-L 1276+L 1278-L 1279+L 1281-U 1281-L 1282+L 1284-L 1285+L 1287-L 1288+L "
     "1290-L 1291+L 1293-L 1294+L 1296-L 1297+L 1299-L 1300+L 1301+U 1301-L 1302+L 1304-L "
     "1305+L 1307-L 1308+L 1310-L 1311+L 1314-L 1315+L 1317-L 1318+L 1320-L 1321+L 1323-L "
     "1324+L 1326-L 1327+L 1329-L 1330+L 1332-L 1333+L 1335-L 1336+L 1338-L 1339+L 1341-U "
     "1341-L 1342+L 1344-L 1345+L 1347-L 1348+L 1350-L 1351+L 1353-L 1354+L 1356-L 1357+L "
     "1359-L 1360+L 1363-L 1365+L 1369-L 1371+L 1375-L 1377+L 1381-L 1383+L 1387-L 1389+L "
     "1391+U 1393-L 1395+L 1399-L 1401-U 1401+L 1405-L 1407+L 1411-L 1413+L 1417-L 1419+L "
     "1421+U 1423-L 1425+L 1429-L 1441+L 1445-L 1446+L 1448-L 1449+L 1452-L 1453+L 1455-L "
     "1456+L 1458-L 1459+L 1461-L 1462+L 1464-L 1465+L 1467-L 1468+L 1470-L 1471+L 1473-L "
     "1474+L 1476-L 1477+L 1479-L 1480+L 1481-L 1482+L 1484-L 1485+L 1487-L 1488+L 1490-L "
     "1491-U 1491+L 1493-L 1494+L 1496-L 1497+L 1499-L 1500+L 1502-L 1503+L 1505-L 1506+L "
     "1508-L 1509+L 1511-L 1512+L 1514-L 1515+L 1517-L 1518+L 1520-L 1521+L 1523-L 1524+L "
     "1526-L 1527+L 1529-L 1530+L 1532-L 1533+L 1535-L 1536+L 1538-L 1539+L 1541+U 1541-L "
     "1551-U 1561+L 1565-L 1566+L 1568-L 1569+L 1571-L 1591+U 1591+L 1595-L 1596+L 1598-L "
     "1599+L 1601-L 1621-U 1631+U 1641-U 1681+R 1685-R 1686+R 1688-R 1689+R 1691-R 1701+R "
     "1705-R 1706+R 1708-R 1709+R 1711-R 1781+U 1811-U 1811+L 1815-L 1816+L 1818-L 1819+L "
     "1821-L 1822+L 1824-L 1825+L 1827-L 1828+L 1830-L 1831+L 1833-L 1834+L 1836-L 1837+L "
     "1839-L 1840+L 1843-L 1844+L 1846-L 1847+L 1849-L 1850+L 1851+U 1852-L 1853+L 1855-L "
     "1856+L 1858-L 1859+L 1861-U 1861-L 1862+L 1864-L 1865+L 1867-L 1868+L 1870-L 1871+L "
     "1874-L 1876+L 1880-L 1881+U 1891+L 1895-L 1896+L 1898-L 1899+L 1902-L 1903+L 1905-L "
     "1906+L 1908-L 1909+L 1912-L 1914+L 1918-L 1920+L 1921-U 1925-L 1927+L 1931-L 1933+L "
     "1937-L 1939+L 1944-L 1946+L 1950-L 1952+L 1956-L 1958+L 1962-L 1964+L 1968-L 1970+L "
     "1974-L 1976+L 1980-L 1981+U 1991+L 1995-L 1996+L 1998-L 1999+L 2003-L 2005+L 2009-L "
     "2011+L 2016-L 2018+L 2022-L 2024+L 2028-L 2030+L 2031-U 2035-L 2037+L 2041+U 2041-L "
     "2043+L 2046-L 2048+L 2051-U 2052-L 2054+L 2058-L 2060+L 2061+U 2064-L 2066+L 2070-L "
     "2072+L 2076-L 2078+L 2081-L 2083+L 2087-L 2089+L 2093-L 2095+L 2099-L 2101-U 2101+L "
     "2104-L 2105+L 2107-L 2108+L 2110-L 2111+L 2113-L 2114+L 2116-L 2117+L 2119-L 2120+L "
     "2121-L 2122+L 2124-L 2125+L 2127-L 2128+L 2130-L 2151+L 2155-L 2156+L 2158-L 2159+L "
     "2161-L 2181+U 2221-U 2221+R 2227-R 2229+R 2233-R 2235+R 2239-R 2241+R 2245-R 2247+R "
     "2252-R 2254+R 2258-R 2260+R 2263-R 2265+R 2269-R 2271+U 2271+R 2275-R 2277+R 2281-R "
     "2301+R 2306-R 2307+R 2309-R 2310+R 2311-R 2321+R 2325-R 2326+R 2328-R 2329+R 2331-U "
     "2331-R 2361+L 2365-L 2366+L 2368-L 2369+L 2371-L 2381+L 2386-L 2387+L 2389-L 2390+L "
     "2391-L 2392+L 2394-L 2395+L 2397-L 2398+L 2400-L 2401+L 2403-L 2404+L 2406-L 2407+L "
     "2409-L 2410+L 2412-L 2413+L 2415-L 2416+L 2418-L 2419+L 2422-L 2423+L 2425-L 2426+L "
     "2428-L 2429+L 2431+U 2431-L 2451+L 2455-L 2456+L 2458-L 2459+L 2461-U 2462-L 2463+L "
     "2465-L 2466+L 2468-L 2469+L 2471-L 2472+L 2474-L 2475+L 2477-L 2478+L 2480-L 2481+U "
     "2481+L 2483-L 2484+L 2486-L 2487+L 2489-L 2490+L 2491-U 2493-L 2495+L 2499-L 2501+L "
     "2505-L 2507+L 2511-L 2513+L 2517-L 2519+L 2524-L 2526+L 2530-L 2532+L 2535-L 2537+L "
     "2542-L 2544+L 2548-L 2550+L 2554-L 2556+L 2560-L 2561+U 2562+L 2566-L 2568+L 2571-U "
     "2572-L 2574+L 2578-L 2580+L 2584-L 2586+L 2590-L 2592+L 2595-L 2597+L 2601-L 2603+L "
     "2607-L 2609+L 2614-L 2616+L 2620-L 2621+U 2622+L 2625-L 2627+L 2631-U 2631-L 2633+L "
     "2637-L 2639+L 2643-L 2645+L 2649-L 2651+U 2651+L 2655-L 2657+L 2661-U 2661-L 2663+L "
     "2667-L 2669+L 2671+U 2673-L 2675+L 2679-L 2681+L 2685-L 2687+L 2691-U 2691-L 2693+L "
     "2696-L 2697+L 2699-L 2700+L 2702-L 2703+L 2705-L 2706+L 2708-L 2709+L 2711-L 2712+L "
     "2714-L 2715+L 2717-L 2718+L 2720-L 2722+L 2725-L 2726+L 2728-L 2729+L 2731-L 2732+L "
     "2734-L 2735+L 2737-L 2738+L 2740-L 2751+L 2755-L 2756+L 2758-L 2759+L 2761+U 2761-L "
     "2771-U 2791+L 2795-L 2796+L 2798-L 2799+L 2801-L 2841+U 2851-U 2921+R 2925-R 2926+R "
     "2928-R 2929+R 2931-R 2991+L 2995-L 2996+L 2998-L 2999+L "},
};

}  // namespace

// One lap by keys alone, no steering assist: a fixed key script (throttle held, lifted and
// braked before the bends, Left and Right pressed for measured lengths) drives the junior round
// the track from the green light to its finish with its wheels on the road and the kerbs all the
// way and no rescue.
class KeyLapRun : public Driving, public ::testing::WithParamInterface<KeyLap> {};

TEST_P(KeyLapRun, AFixedKeyScriptDrivesTheLapOnTheRoad) {
  const KeyLap& lap = GetParam();
  SetUpRace(lap.track, 0);
  if (HasFatalFailure()) return;
  Run("300 wait Green light\n" + KeyLines(lap.keys) + "1 wait Finished: Driver\n20 quit\n", 9000);
  EXPECT_NE(m_log.find("Race set-up: track '" + std::string(lap.track) + "'"), std::string::npos);
  EXPECT_NE(m_log.find("Finished: Driver"), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("put back onto the line"), std::string::npos) << m_log;
  float road = 0, off = 0;
  for (const auto& [ground, seconds] : GroundSeconds(m_log))
    (ground == "tarmac" || ground == "kerb" ? road : off) += seconds;
  std::printf("%s by keys: %.2f s on the road and kerbs, %.2f s off it\n", lap.track, double(road),
              double(off));
  EXPECT_GT(road, 20.0f) << m_log;
  EXPECT_LT(off, 0.2f) << m_log;
}

INSTANTIATE_TEST_SUITE_P(Tracks, KeyLapRun, ::testing::ValuesIn(kKeyLaps),
                         [](const ::testing::TestParamInfo<KeyLap>& info) {
                           return std::string(info.param.track);
                         });
