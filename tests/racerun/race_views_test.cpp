// Whole runs of Pindrel that look at what the player sees of a race: the race clock against
// the wall clock (also when frames are slow or stall), and the views' HUDs in F9 screenshots of
// a single race and of a split screen, on copies of the generated data tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/race/AIParameters.h"
#include "QVX/race/PlayerProfile.h"
#include "tests/support/game_tree.h"
#include "tests/support/log_number.h"
#include "tests/support/picture.h"
#include "tests/support/process_wait.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"
#include "Zentri/math/VQVector.h"
#include "Zentri/util/VQscramble.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

using vqtest::ReadText;

using vqtest::Picture;
using vqtest::ReadPicture;

// Pixels of a box (x0, y0 from the top-left; clipped to the picture) near a colour.
int CountNear(const Picture& p, int x0, int y0, int w, int h, int r, int g, int b, int tolerance) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(int(p.height), y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(int(p.width), x0 + w); ++x) {
      const uint8_t* c = p.At(uint32_t(x), uint32_t(y));
      if (std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance &&
          std::abs(c[2] - b) <= tolerance)
        ++n;
    }
  return n;
}

// The generated countdown font's glyphs and the HUD bar image.
constexpr int kCountdown[3] = {255, 210, 40};
constexpr int kBar[3] = {240, 200, 40};

class RaceViews : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("qvx_race_views_" + std::to_string(::getpid())) / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override {
    // A failed run's own files stay for a look.
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);  // once empty
  }
  static std::string Press(int frame, const std::string& key) {
    return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
           key + " up\n";
  }
  // The intro skipped, then the main menu's keys (one every 20 frames once it is up), then the
  // lines after the race round starts (frames counted from there).
  void Script(const std::vector<std::string>& menuKeys, const std::string& inRace) {
    std::string script;
    for (int frame : {3, 20, 60}) script += Press(frame, "space");
    script += "80 wait Menu page 1 'Main menu'\n";
    int frame = 10;
    for (const std::string& key : menuKeys) {
      script += Press(frame, key);
      frame += 20;
    }
    // The wait starts with the last key: the race is loaded before the next frame.
    script += std::to_string(frame - 20) + " wait Race round starts\n" + inRace;
    fs::remove(m_dir / "input.txt");
    std::ofstream(m_dir / "input.txt") << script;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
  }
  // What the player sees: these runs draw the frames their screenshots show (and only those),
  // nothing when `drawn` is false (a run that reads no picture).
  std::string Command(int frames, const std::string& options, bool drawn = true) const {
    return "'" + vqtest::BinDir() + "'/Pindrel --draw " + (drawn ? "shots" : "none") +
           " --headless --seed 7 --frames " + std::to_string(frames) +
           " --input input.txt --data '" + m_dir.string() + "' " + options;
  }
  int Run(int frames, const std::string& options, bool drawn = true) {
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    m_shotsBefore = vqtest::Screenshots(m_dir);
    const int status = vqtest::RunCommand(Command(frames, options, drawn), &m_out, m_dir.string());
    m_log = ReadText(m_dir / "qvxlog.txt");
    return status;
  }
  void ExpectInOrder(const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = m_log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n"
                                          << m_log;
      at = found + line.size();
    }
  }
  // Sets the stored profile's single race: track (by name), length index (0: one lap), opponents; with a
  // class index also that class (opened) against opponents of every class, and the lap record
  // of that class on the track in seconds (100 is none).
  void SetRaceSetUp(const std::string& name, int32_t length, int32_t opponents,
                    int32_t classIndex = -1, float lapRecord = 100.0f) {
    const int32_t track = vqtest::TrackIndex(m_dir, name);
    EditProfile("Driver", [&](PlayerProfile& profile) {
      profile.normal_track = track;
      profile.normal_length = length;
      profile.normal_opponents = opponents;
      if (classIndex >= 0 && classIndex < PROFILE_MAX_CLASSES) {
        profile.normal_frame = classIndex;
        profile.unlocked_cars[classIndex] = 1;
        profile.normal_racetype = 1;
        if (track >= 0 && track < PROFILE_MAX_TRACKS)
          profile.lap_records[classIndex][track] = lapRecord;
      }
    });
  }
  // Replaces settings in the Config.ini of a copied tree.
  static void SetConfig(const fs::path& dir,
                        const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::string config = ReadText(dir / "Config.ini");
    for (const auto& [from, to] : replacements) {
      const size_t at = config.find(from);
      ASSERT_NE(at, std::string::npos) << from << "\n" << config;
      config.replace(at, from.size(), to);
    }
    fs::remove(dir / "Config.ini");
    std::ofstream(dir / "Config.ini") << config;
  }
  void EditProfile(const std::string& name, const std::function<void(PlayerProfile&)>& edit) {
    vqtest::EditProfileFile(m_dir / "Data/Players" / (name + ".bin"), edit);
  }
  // The n-th (from 1) screenshot the last run wrote.
  fs::path ShotPath(int n) const { return vqtest::NewScreenshot(m_dir, m_shotsBefore, size_t(n)); }
  Picture Shot(int n) const {
    const fs::path path = ShotPath(n);
    EXPECT_TRUE(fs::exists(path)) << path << "\n" << m_log;
    return fs::exists(path) ? ReadPicture(path) : Picture{};
  }

  fs::path m_dir;
  std::string m_out, m_log;
  std::set<std::string> m_shotsBefore;
};

// The frame budget of a run on the Direct3D device: its race loads on a loader thread while
// the main thread turns the loading page's frames, which come quickly when they are not drawn
// (a slow load on a busy machine takes thousands of them).
constexpr int kDirect3DFrames = 30000;

// Main menu: Single player, Single race, Start.
const std::vector<std::string> kSingleRace = {"enter", "down", "enter", "enter"};
// Main menu: Single player, Practice (third item), Start.
const std::vector<std::string> kPractice = {"enter", "down", "down", "enter", "enter"};
// Main menu: Multiplayer, Split screen (third item), Start.
const std::vector<std::string> kSplitScreen = {"down", "enter", "down", "down", "enter", "enter"};

}  // namespace

// Without --fixed-step the race runs on the wall clock. The run is slowed from outside: for ten
// seconds the process is stopped 40 ms of every 80 ms (slow frames), then once for 3 s (a stall,
// which the race clock counts as one frame and names in the log). The first finish of a
// three-lap race at the harbour, some ninety seconds into it, is logged with the race clock;
// measured by this test from the round's start in this run's log to that line, the race time
// follows the wall time less the stalls the log names within 2 %. The stall made here is one of
// them; any other is a frame that took more than 2 s on a busy machine, which the race does not
// count either. Only the log is read: the run draws nothing.
TEST_F(RaceViews, TheRaceClockFollowsTheWallClockAlsoWithSlowFramesAndAStall) {
  SetRaceSetUp("harbour", 2, 2);  // three laps
  // Each menu key as soon as the page before it is up, and each of the intro's pictures skipped
  // as it starts, the wait for the main menu armed from the first frame: on a busy machine, where
  // a frame can take most of a second, a script of fixed frames either waited for a main menu
  // that had come before the wait, or left it waiting long enough for its idle countdown to
  // start a race of computer drivers instead.
  std::string script = "0 key space when Playing music 'intro\n1 wait Menu page 1 'Main menu'\n";
  // Enter, with the wait for what it leads to armed in the same frame (a wait sees only the
  // lines written after it starts).
  auto enterTo = [&](const std::string& next) {
    script += Press(10, "enter") + "10 wait " + next + "\n";
  };
  enterTo("Menu page 2 'Single player'");
  script += Press(5, "down");
  enterTo("Menu page 11 'Single race'");
  enterTo("Race round starts");
  std::ofstream(m_dir / "input.txt") << script;
  vqtest::ContinueEveryStartList(m_dir / "input.txt");
  const fs::path logPath = m_dir / "qvxlog.txt";
  // The copied tree holds no log of an earlier run: the round start waited for below is this
  // run's.
  ASSERT_FALSE(fs::exists(logPath));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The script's path is taken from the working folder, as for every other run.
    const std::string command =
        "cd '" + m_dir.string() + "' && exec " + Command(1000000, "", false) + " >/dev/null 2>&1";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const std::string finish = "Finished: ";
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Within `limit` seconds of the game's own processor time (the wall clock, which the race
  // follows, is what is measured; a busy machine only stretches it).
  auto waitFor = [&](const std::string& what, size_t times, double limit) {
    return vqtest::WaitWhileItWorks(
        child, [&] { return count(ReadText(logPath), what) >= times; }, limit,
        std::chrono::seconds(600), std::chrono::milliseconds(5));
  };
  const bool started = waitFor("Race round starts", 1, 120.0);
  const Clock::time_point start = Clock::now();
  double stall = 0.0;
  bool finished = false;
  if (started) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
         Clock::now() < end;) {
      ::kill(child, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      ::kill(child, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const Clock::time_point stallFrom = Clock::now();
    ::kill(child, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(child, SIGCONT);
    stall = seconds(Clock::now() - stallFrom);
    finished = waitFor(finish, 1, 240.0);
  }
  const double wall = seconds(Clock::now() - start);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  m_log = ReadText(logPath);
  ASSERT_TRUE(started) << m_log;
  ASSERT_TRUE(finished) << m_log;
  // The race set up above, not the computer drivers' race of an idle main menu.
  ExpectInOrder({"Race in game mode 3", "Race set-up: track 'harbour'", "3 laps",
                 "Race round starts", "Finished: "});
  const std::string clock = "(race clock ";
  const size_t at = m_log.find(clock, m_log.find(finish));
  ASSERT_NE(at, std::string::npos) << m_log;
  const double race = std::atof(m_log.c_str() + at + clock.size());
  std::printf("race clock %.3f s in %.3f s of wall time with a stall of %.3f s\n", race, wall,
              stall);
  // Slow frames and the stall lie well inside the measured span.
  EXPECT_GT(wall, 40.0);
  // The stalls the race clock took off before the finish, each counted as one frame instead.
  const std::string stallLine = "Race clock: a stall of ";
  double lost = 0.0, longest = 0.0;
  for (size_t s = m_log.find(stallLine); s != std::string::npos && s < at;
       s = m_log.find(stallLine, s + 1)) {
    double length = 0.0, counted = 0.0;
    ASSERT_EQ(std::sscanf(m_log.c_str() + s + stallLine.size(), "%lf s counts as a frame of %lf s",
                          &length, &counted),
              2)
        << m_log.substr(s, 100);
    lost += length - counted;
    longest = std::max(longest, length);
  }
  std::printf("stalls taken off the race clock: %.3f s, the longest %.3f s\n", lost, longest);
  // The stall made here is one of them.
  EXPECT_GE(longest, stall - 0.1) << m_log;
  EXPECT_LT(longest, stall + 2.0) << m_log;
  EXPECT_NEAR(race, wall - lost, 0.02 * (wall - lost))
      << "wall " << wall << " s, stall " << stall << " s, stalls taken off " << lost << " s\n"
      << m_log;
}

// A single race of one lap at the harbour: screenshots during the countdown (its images "5",
// "4", "3" and "2", then "GO" at the green light, each drawn with the countdown's own font in the
// middle of the view), after the green light standing and then at speed (the speedometer's
// value and bar grow), with the HUD of a lap race: the bars and their labels without the time
// left, the lap time, record, lap and position, the standings' rows and the race info line.
TEST_F(RaceViews, ASingleRaceShowsItsCountdownSpeedometerAndHud) {
  SetRaceSetUp("harbour", 0, 2);
  std::string inRace;
  inRace += Press(50, "F9");                                            // before the countdown
  for (int frame : {125, 175, 225, 275}) inRace += Press(frame, "F9");  // "5" to "2"
  // Armed after the last of them, well before the light (some 350 frames from the round's start).
  inRace += "280 wait Green light\n";
  inRace += Press(2, "F9");  // standing at the green light: "GO"
  inRace += "5 key up down\n";
  inRace += Press(90, "F9");   // speeding up, "GO" still shown (it shows for 2 s of race)
  inRace += Press(300, "F9");  // faster
  inRace += "310 key up up\n320 quit\n";
  Script(kSingleRace, inRace);
  // The grid stands in a left bend: the steering assist keeps the car on the road (run straight
  // it crosses the verge into the barrier within six seconds), the throttle is the script's.
  ASSERT_EQ(Run(3000, "--fixed-step 0.02 --steer-assist"), 0) << m_out;
  ExpectInOrder({"Race in game mode 3", "Race views: 1", "Race round starts (go delay ",
                 "; 1 of 1 views shown)", "Green light", "Race clock: "});
  const Picture before = Shot(1), five = Shot(2), four = Shot(3), three = Shot(4), two = Shot(5),
                green = Shot(6), slow = Shot(7), fast = Shot(8);
  ASSERT_GT(five.width, 0u);
  const int w = int(five.width), h = int(five.height);
  // The countdown's glyph: centred, a tenth of the height above the middle.
  const int cx = w / 2 - 60, cy = h / 2 - h / 10 - 60;
  auto countdown = [&](const Picture& p) {
    return CountNear(p, cx, cy, 120, 120, kCountdown[0], kCountdown[1], kCountdown[2], 40);
  };
  EXPECT_LT(countdown(before), 20);
  for (const Picture* p : {&five, &four, &three, &two, &green}) EXPECT_GT(countdown(*p), 100);
  // Each image its own glyph.
  auto differ = [&](const Picture& a, const Picture& b) {
    int n = 0;
    for (int y = cy; y < cy + 120; ++y)
      for (int x = cx; x < cx + 120; ++x) {
        const bool ga = CountNear(a, x, y, 1, 1, kCountdown[0], kCountdown[1], kCountdown[2], 40);
        const bool gb = CountNear(b, x, y, 1, 1, kCountdown[0], kCountdown[1], kCountdown[2], 40);
        n += ga != gb ? 1 : 0;
      }
    return n;
  };
  EXPECT_GT(differ(five, four), 100);
  EXPECT_GT(differ(four, three), 100);
  EXPECT_GT(differ(three, two), 100);
  EXPECT_GT(differ(two, green), 100);
  // The HUD of each screenshot, as logged with it: the countdown's images, then the
  // speedometer and the rev counter rising after the green light.
  std::vector<int> countdowns, speeds, revs;
  const std::string what = "View 1 HUD: countdown ";
  for (size_t at = m_log.find(what); at != std::string::npos; at = m_log.find(what, at + 1)) {
    int c = 0, v = 0, e = 0;
    ASSERT_EQ(std::sscanf(m_log.c_str() + at + what.size(), "%d, speed %d km/h, engine %d rpm", &c,
                          &v, &e),
              3)
        << m_log.substr(at, 120);
    countdowns.push_back(c), speeds.push_back(v), revs.push_back(e);
  }
  ASSERT_EQ(speeds.size(), 8u) << m_log;
  // None, "5", "4", "3", "2", "GO" (the image of index 5), and none once two seconds have passed.
  EXPECT_EQ(countdowns, (std::vector<int>{-1, 0, 1, 2, 3, 5, 5, -1}));
  EXPECT_EQ(speeds[5], 0);
  EXPECT_GT(speeds[6], speeds[5]);
  EXPECT_GT(speeds[7], speeds[6]);
  EXPECT_GT(revs[7], revs[5]);
  // What the HUD drew in each screenshot, from the game log: the lines of screenshot n.
  auto drawn = [&](int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = m_log.find("Screenshot '", at + 1);
    const size_t end = m_log.find("Screenshot '", at + 1);
    return m_log.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  // The countdown glyphs are the font's characters 32 + the image index.
  EXPECT_NE(drawn(2).find("View 1 draws ' ' (countdown font)"), std::string::npos) << drawn(2);
  EXPECT_NE(drawn(3).find("View 1 draws '!' (countdown font)"), std::string::npos) << drawn(3);
  EXPECT_NE(drawn(6).find("View 1 draws '%' (countdown font)"), std::string::npos) << drawn(6);
  // At speed on the first lap: the bars' labels, the lap counter, the standings' own row (place,
  // race number, name, laps) with the car ahead and its gap (the player starts last: no row
  // behind), and the race info line at the foot.
  const std::string atSpeed = drawn(8);
  for (const char* shown :
       {"draws 'TIME' (menu font)", "draws 'BEST' (menu font)", "draws 'LAP' (menu font)",
        "draws 'POS' (menu font)", "draws '1' (lap times font)", "|Driver|1| ' (own row font)",
        "m' (row ahead font)", "Harbour  single race (one class)' (menu font) at ("})
    EXPECT_NE(atSpeed.find(shown), std::string::npos) << shown << "\n" << atSpeed;
  EXPECT_EQ(atSpeed.find("(row behind font)"), std::string::npos) << atSpeed;
  // The speedometer's value and bar: nothing of the bar while standing, then more and more of
  // its columns.
  auto speedBar = [&](int n) {
    const std::string text = drawn(n);
    const size_t at = text.find("View 1 draws '");
    size_t bar = text.find(" of 128 columns' (speed bar)");
    if (bar == std::string::npos) return 0;
    bar = text.rfind('\'', bar);
    (void)at;
    return std::atoi(text.c_str() + bar + 1);
  };
  EXPECT_NE(drawn(6).find("draws 'KM/H 0' (menu font)"), std::string::npos) << drawn(6);
  EXPECT_EQ(speedBar(6), 0);
  EXPECT_GT(speedBar(7), 0) << drawn(7);
  EXPECT_GT(speedBar(8), speedBar(7)) << drawn(8);
  EXPECT_EQ(atSpeed.find("draws 'LEFT'"), std::string::npos) << atSpeed;
  EXPECT_EQ(atSpeed.find("(countdown font)"), std::string::npos) << atSpeed;
  // The HUD bars at the right edge: lap time, record, lap and position, but no time left in a
  // race of laps (its bar would be 24 pixels down from the top).
  auto bar = [&](const Picture& p, int fromTop) {
    return CountNear(p, w - 78, fromTop, 78, 16, kBar[0], kBar[1], kBar[2], 40);
  };
  EXPECT_GT(bar(slow, 64), 300);   // lap time
  EXPECT_GT(bar(slow, 104), 300);  // record
  EXPECT_LT(bar(slow, 24), 100);   // no time left
  (void)fast;
}

// Two local players: each half of the window has its own view and a full HUD.
TEST_F(RaceViews, ASplitScreenHasTwoViewsWithTheirOwnHuds) {
  std::string inRace;
  inRace += "1 wait Green light\n";
  inRace += Press(50, "F9");
  inRace += "70 quit\n";
  Script(kSplitScreen, inRace);
  ASSERT_EQ(Run(3000, "--fixed-step 0.02"), 0) << m_out;
  ExpectInOrder({"Race in game mode 2", "Race views: 2", "Race round starts", "Green light"});
  const Picture shot = Shot(1);
  ASSERT_GT(shot.width, 0u);
  const int w = int(shot.width), h = int(shot.height), half = (h + 1) / 2;
  // The lap-time bar of each view, 42 pixels down from the top of its half.
  for (int top : {0, h - half}) {
    EXPECT_GT(CountNear(shot, w - 78, top + 42, 78, 16, kBar[0], kBar[1], kBar[2], 40), 300)
        << "view at row " << top;
  }
  // Each view's HUD as logged with the screenshot: the bars with their labels, the lap time,
  // record and position, and the speedometer and rev counter with their values.
  for (const std::string v : {"View 1 draws '", "View 2 draws '"}) {
    std::string drawn;
    for (size_t at = m_log.find(v); at != std::string::npos; at = m_log.find(v, at + 1))
      drawn += m_log.substr(at + v.size(), m_log.find('\n', at) - at - v.size()) + "\n";
    for (const char* shown :
         {"\nTIME' (menu font)", "\nBEST' (menu font)", "\nLAP' (menu font)", "\nPOS' (menu font)",
          "\n0:00:", "\n--:--:--' (lap times font)", "columns' (HUD bar)", "columns' (speed gauge)",
          "columns' (rev gauge)", "\nKM/H ", "\nRPM "})
      EXPECT_NE(("\n" + drawn).find(shown), std::string::npos) << v << shown << "\n" << drawn;
  }
}

// The window of a split-screen race is resized (as by dragging its border) from 640 x 480 to
// 802 x 601 pixels: the canvas takes 800 x 601 (widths are multiples of 4) and the two views are
// laid out on it anew, the first over the upper 300 rows, the second over the lower 301, each
// HUD placed at the edges of its own half. The views' places and every text their HUDs drew
// come from the game log of each screenshot (SDL's offscreen driver of headless runs keeps the
// OpenGL drawable at the size the window was made with, so the picture's new rows stay empty).
TEST_F(RaceViews, AResizedWindowLaysTheSplitScreenViewsOutAnew) {
  std::string inRace;
  inRace += "1 wait Green light\n";
  inRace += Press(10, "F9");
  inRace += "20 size 802 601\n";
  inRace += Press(40, "F9");
  inRace += "60 quit\n";
  Script(kSplitScreen, inRace);
  ASSERT_EQ(Run(3000, "--fixed-step 0.02"), 0) << m_out;
  ExpectInOrder({"Race in game mode 2", "Race views: 2", "Race round starts (go delay ",
                 "; 2 of 2 views shown)", "Green light",
                 "View 1: viewport at (0, 240), 640 x 240 of 640 x 480",
                 "View 2: viewport at (0, 0), 640 x 240 of 640 x 480",
                 "View 1: viewport at (0, 301), 800 x 300 of 800 x 601, HUD at (0, 301), 800 x 300",
                 "View 2: viewport at (0, 0), 800 x 301 of 800 x 601, HUD at (0, 0), 800 x 301"});
  const Picture after = Shot(2);
  EXPECT_EQ(after.width, 800u);
  EXPECT_EQ(after.height, 601u);
  // The texts of each view after the resize: the lap time, the record, the position and the
  // gauges' values, all inside the view's own half, the right-hand ones at the new right edge.
  const std::string resized = m_log.substr(m_log.find("Screenshot", m_log.find("Screenshot") + 1));
  for (int v : {1, 2}) {
    const int bottom = v == 1 ? 301 : 0, top = v == 1 ? 601 : 301;
    const std::string what = "View " + std::to_string(v) + " draws '";
    int texts = 0, right = 0;
    for (size_t at = resized.find(what); at != std::string::npos; at = resized.find(what, at + 1)) {
      const std::string line = resized.substr(at, resized.find('\n', at) - at);
      const size_t place = line.rfind(" at (");
      int x = 0, y = 0;
      ASSERT_EQ(std::sscanf(line.c_str() + place, " at (%d, %d)", &x, &y), 2) << line;
      EXPECT_GE(y, bottom) << line;
      EXPECT_LT(y, top) << line;
      ++texts;
      right += x >= 640 ? 1 : 0;
    }
    EXPECT_GE(texts, 8) << "view " << v << "\n" << resized;
    EXPECT_GE(right, 4) << "view " << v << "\n" << resized;  // lap time, record, lap, position
  }
}

// A single race of one lap at the harbour in the sport class, whose lap record stands at 99 s,
// driven to the finish (the car steers along the line while the throttle is held): the camera
// key (C) takes the view into the car, whose body is then not drawn, and back to the chase
// camera; the map marks the checkpoints still to pass; the faster lap is a new record, shown on
// the message line; the results page's finish puts the first three onto their numbered podium
// places under the podium camera with the HUD hidden, and Return then leads through the in-race
// menu's last item back to the main menu.
TEST_F(RaceViews, ALapRecordThePodiumAndTheInCarCameraAreShown) {
  SetRaceSetUp("harbour", 0, 2, /*classIndex=*/4, /*lapRecord=*/99.0f);
  // One computer driver of the field, Hedda, sets off 12 s after the green light: the steered car
  // (which keeps behind a car ahead in its lane) passes her on the other side of the grid and
  // finishes before her, and the results page waits for her with its HUD shown.
  for (const auto& entry : fs::directory_iterator(m_dir / "Data")) {
    const fs::path file = entry.path();
    if (file.filename().string().rfind("class_AI_", 0) != 0) continue;
    std::vector<char> bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(bytes.size() % AI_RECORD_SIZE, 0u);
    VQscramble(bytes.data(), bytes.size(), nullptr, 0);
    for (size_t i = 0; i < bytes.size(); i += AI_RECORD_SIZE) {
      auto* record = reinterpret_cast<uint8_t*>(bytes.data() + i);
      AIParameters params;
      AIParameters_FromRecord(record, &params);
      if (std::string(params.name) == "Hedda") params.startDelay = 12.0f;
      AIParameters_ToRecord(params, record);
    }
    VQscramble(bytes.data(), bytes.size(), nullptr, 0);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                  std::streamsize(bytes.size()));
  }
  std::string inRace;
  inRace += "1 wait Green light\n";
  inRace += "5 key up down\n";
  inRace += Press(150, "c");  // into the car
  inRace += Press(200, "F9");
  inRace += Press(215, "c");  // back to the chase camera
  inRace += Press(260, "F9");
  // The record's screenshot: the frame after its message, however the field finishes around
  // the player (the results page comes once the field is in, with the player's finish when the
  // player is last).
  inRace += "0 key F9 when Race message 204\n";
  inRace += "262 wait Menu page 22 'Results'\n";
  inRace += "1 key up up\n";
  inRace += Press(40, "enter");  // the results page's last item: on to the podium
  inRace += "1 wait Podium place 3\n";
  inRace += Press(60, "F9");
  inRace += Press(80, "enter");  // on the podium: the in-race menu
  inRace += "1 wait In-race menu\n";
  inRace += Press(20, "down");  // its last item: leave the race
  inRace += Press(40, "enter");
  inRace += "1 wait Menu page 1 'Main menu'\n";
  inRace += "20 quit\n";
  Script(kSingleRace, inRace);
  ASSERT_EQ(Run(12000, "--fixed-step 0.02 --steer-assist"), 0) << m_out;
  ExpectInOrder({"Race in game mode 3",
                 "class 'sport'",
                 "Using weather config 'clear'",
                 "Podium environment 'FX_environment_A' on 3 materials",
                 "Race views: 1",
                 "Green light",
                 "View 1: camera 'incar', 19 HUD elements shown",
                 "View 1: camera 'follow', 19 HUD elements shown",
                 "Finished: Driver",
                 "Race message 204 in view 1: ",
                 "View 1: camera 'tower', 19 HUD elements shown, message '",
                 "Playing music 'podium'",
                 "Podium: 3 cars",
                 "Podium place 1: ",
                 "Podium place 2: ",
                 "Podium place 3: ",
                 "View 1: camera 'podium', 1 HUD elements shown",
                 "In-race menu",
                 "Race ends",
                 "Podium environment back to 'fx_environment_showroom' on 3 materials",
                 "Menu page 1 'Main menu'"});
  // The record's message is on the view's message line when the results page comes up.
  const size_t message = m_log.find("View 1: camera 'tower'");
  ASSERT_NE(message, std::string::npos);
  EXPECT_EQ(m_log.compare(m_log.find("message '", message) + 9, 3, "New"), 0)
      << m_log.substr(message, 120);
  // That screenshot's HUD: the message line with the lap times' font, and the lap just driven in
  // the lap list.
  const std::string third = m_log.substr(message, m_log.find("Screenshot '", message) - message);
  EXPECT_NE(third.find("View 1 draws 'New"), std::string::npos) << third;
  const size_t listed = third.find("' (lap list font)");
  ASSERT_NE(listed, std::string::npos) << third;
  EXPECT_EQ(third.compare(third.rfind('\'', listed - 1) + 2, 1, ":"), 0) << third;
  const Picture inCar = Shot(1), chase = Shot(2), podium = Shot(4);
  ASSERT_GT(inCar.width, 0u);
  const int w = int(inCar.width), h = int(inCar.height);
  // The body's dark glass and bonnet: seen in the chase camera's picture, not from inside
  // (where none of it shows). How much of it the chase camera shows depends on where the car
  // is: a car going into a bend is seen turned away and from further back.
  auto body = [&](const Picture& p) {
    return CountNear(p, 100, 280, w - 200, h - 300, 47, 59, 81, 14);
  };
  EXPECT_GT(body(chase), 300);
  EXPECT_LT(body(inCar), 200);
  // The map in the upper left corner marks the checkpoints still to pass (yellow squares).
  EXPECT_GT(CountNear(chase, 0, 0, 110, 110, 225, 205, 90, 35), 20);
  // On the podium the winner stands on the gold plate of place 1, which reflects the weather's
  // environment (its second stage, blended in at 0.35: gold 230, 190, 40 and the environment's
  // 120, 150, 200 give 191, 176, 96; the plain gold is gone), and the HUD is hidden (no
  // lap-time bar). The plate is 4.6 by 2.4 m (the three stand 2.6 m apart); the podium camera
  // stands some 6 m in front of the three, 3 m up, some 23 degrees to the side of straight
  // ahead, and sees 96 degrees across: the part of the plate around the winner's car that the
  // cars leave in sight measured 523 pixels of this picture.
  EXPECT_GT(CountNear(podium, 0, 0, w, h, 191, 176, 96, 20), 450);
  EXPECT_LT(CountNear(podium, 0, 0, w, h, 230, 190, 40, 20), 200);
  EXPECT_LT(CountNear(podium, w - 78, 64, 78, 16, kBar[0], kBar[1], kBar[2], 40), 50);
  EXPECT_GT(CountNear(chase, w - 78, 64, 78, 16, kBar[0], kBar[1], kBar[2], 40), 300);
}

// A single race of one lap driven to its finish: the results page over the finished race shows
// no HUD (nothing of it crosses the page's frame or stands under its items); once the podium has
// no page over it, its HUD (the frame rate) is back. The race is then left for the main menu and
// the game quit: the outro's first key shows its picture from the texture folder, although the
// race left the texture manager on the track's folder, and the second key ends the game.
TEST_F(RaceViews, TheResultsPageHidesTheHudAndQuitAfterTheRaceShowsTheOutroPicture) {
  SetRaceSetUp("harbour", 0, 2, /*classIndex=*/4);
  std::string inRace;
  inRace += "1 wait Green light\n";
  inRace += "5 key up down\n";
  inRace += "1 wait Menu page 22 'Results'\n";
  inRace += "1 key up up\n";
  inRace += Press(20, "F9");
  inRace += Press(40, "enter");  // the results page's last item: on to the podium
  inRace += "1 wait Podium place 2\n";
  inRace += Press(30, "F9");
  inRace += Press(50, "enter");  // on the podium: the in-race menu
  inRace += "1 wait In-race menu\n";
  inRace += Press(20, "down");  // its last item: leave the race
  inRace += Press(40, "enter");
  inRace += "1 wait Menu page 1 'Main menu'\n";
  inRace += Press(20, "up");  // the main menu's last item, quit, and its confirmation
  inRace += Press(40, "enter");
  inRace += Press(60, "enter");
  inRace += "1 wait Outro start\n";
  inRace += Press(20, "space");  // the picture
  inRace += Press(40, "F9");
  inRace += Press(80, "space");  // the end
  Script(kSingleRace, inRace);
  ASSERT_EQ(Run(12000, "--fixed-step 0.02 --steer-assist"), 0) << m_out;
  ExpectInOrder({"Race in game mode 3",
                 "Green light",
                 "Finished: Driver",
                 "Menu page 22 'Results'",
                 "Race HUDs put away under the page",
                 "Screenshot '",
                 "View 1: camera '",
                 ", 0 HUD elements shown",
                 "Podium place 2: ",
                 "Race HUDs shown again",
                 "Screenshot '",
                 "View 1: camera 'podium', 1 HUD elements shown",
                 "Race ends",
                 "Menu page 1 'Main menu'",
                 "Menus end: quit",
                 "Outro start",
                 "Outro picture shown",
                 "Screenshot '",
                 "Outro end",
                 "Program end"});
  EXPECT_EQ(m_log.find("Texture 'outtro1' not found"), std::string::npos) << m_log;
  // The results page's picture: the HUD draws nothing in it.
  const size_t results = m_log.find("Screenshot '", m_log.find("Menu page 22 'Results'"));
  const std::string drawn =
      m_log.substr(results, m_log.find("Race HUDs shown again", results) - results);
  EXPECT_EQ(drawn.find("View 1 draws '"), std::string::npos) << drawn;
  const Picture page = Shot(1), podium = Shot(2), outro = Shot(3);
  ASSERT_GT(page.width, 0u);
  const int w = int(page.width), h = int(page.height);
  // No lap-time bar under the page; the outro picture fills the window: its night sky along
  // the top left, the finish gantry's chequered banner (white and black squares) across it.
  EXPECT_LT(CountNear(page, w - 78, 64, 78, 16, kBar[0], kBar[1], kBar[2], 40), 50);
  EXPECT_GT(podium.width, 0u);
  ASSERT_EQ(int(outro.width), w);
  const int skyW = w * 6 / 10, skyH = h / 10;
  EXPECT_GT(CountNear(outro, 0, 0, skyW, skyH, 6, 9, 32, 30), skyW * skyH * 9 / 10);
  const int bannerX = w * 4 / 10, bannerY = h * 38 / 100, bannerW = w * 3 / 10, bannerH = h / 20;
  EXPECT_GT(CountNear(outro, bannerX, bannerY, bannerW, bannerH, 240, 240, 240, 40), bannerW * bannerH / 4);
  EXPECT_GT(CountNear(outro, bannerX, bannerY, bannerW, bannerH, 20, 20, 20, 40), bannerW * bannerH / 4);
}

// Practice at the harbour in the sport class, the profile's ghost on (as a new profile has it):
// the view flies in from the practice tower to the chase camera behind the car over the first
// four seconds; once a lap is driven (the car steers along the line while the throttle is held),
// the ghost drives that lap again and the track map marks it.
TEST_F(RaceViews, PracticeFliesInAndTheMapMarksTheGhostOfTheLastLap) {
  SetRaceSetUp("harbour", 0, 0, /*classIndex=*/4);
  std::string inRace;
  inRace += Press(5, "F9");    // the fly-in's start, at the tower
  inRace += Press(100, "F9");  // half way
  inRace += Press(240, "F9");  // behind the car
  inRace += "250 key up down\n";
  inRace += "1 wait Lap: Driver\n";
  inRace += "1 wait Lap: Driver\n";
  inRace += Press(100, "F9");  // the ghost drives the lap just done
  inRace += "110 quit\n";
  Script(kPractice, inRace);
  ASSERT_EQ(Run(12000, "--fixed-step 0.02 --steer-assist"), 0) << m_out;
  ExpectInOrder({"Race in game mode 1", "class 'sport'", "Race views: 1", "Race round starts",
                 "fly-in running", "fly-in running", "fly-in done", "no ghost", "Lap: Driver",
                 "Lap: Driver", "View 1 map: ", "ghost at ("});
  // Practice has no finish: the HUD's LAP counts on past the race length of the profile (one
  // lap): the start line crossed and one lap driven, it shows the second.
  const size_t hud = m_log.rfind("View 1 HUD: ");
  ASSERT_NE(hud, std::string::npos) << m_log;
  EXPECT_EQ(vqtest::NumberAfter(m_log, ", lap ", hud), 2.0) << m_log.substr(hud, 200);
  // The camera of each shot: it moves from the tower down toward the car during the fly-in
  // and then stays behind the car, a few metres up.
  std::vector<VQVector> eyes;
  const std::string at = "View 1: camera at (";
  for (size_t i = m_log.find(at); i != std::string::npos; i = m_log.find(at, i + 1)) {
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(m_log.c_str() + i + at.size(), "%f, %f, %f", &x, &y, &z), 3);
    eyes.emplace_back(x, y, z);
  }
  ASSERT_EQ(eyes.size(), 4u) << m_log;
  EXPECT_GT((eyes[1] - eyes[0]).Length(), 20.0f);
  EXPECT_GT((eyes[2] - eyes[1]).Length(), 20.0f);
  EXPECT_GT(eyes[0].z, eyes[1].z);
  EXPECT_GT(eyes[1].z, eyes[2].z);
  EXPECT_LT(eyes[2].z, 5.0f);
  // The ghost's mark on the map (the marker font's white glyph; the log gives its lower left
  // corner, counted from the bottom of the window).
  const size_t ghost = m_log.find("ghost at (");
  int gx = 0, gy = 0;
  ASSERT_EQ(std::sscanf(m_log.c_str() + ghost, "ghost at (%d, %d)", &gx, &gy), 2);
  const Picture lap2 = Shot(4);
  ASSERT_GT(lap2.width, 0u);
  const int marked = CountNear(lap2, gx - 1, int(lap2.height) - gy - 7, 8, 8, 255, 255, 255, 40);
  std::printf("ghost mark at (%d, %d): %d white pixels\n", gx, gy, marked);
  EXPECT_GT(marked, 5);
}

// Practice counts every lap on the HUD as a race does, whatever race length the profile keeps
// for its single races (one lap here: a cap at the race's laps left LAP at 1 for good). The car
// steers along the line with the throttle held; F9 at each crossing of the line: LAP reads the
// lap being driven (1 once the line is first crossed, then one more for each lap), and the lap
// list the laps driven so far.
TEST_F(RaceViews, PracticeCountsEveryLapOnTheHud) {
  SetRaceSetUp("alpine", 0, 0, /*classIndex=*/0);
  constexpr int kLaps = 4;
  std::string inRace = "1 key up down\n";
  for (int crossing = 0; crossing <= kLaps; ++crossing)
    inRace += "3 wait Lap: Driver\n" + Press(1, "F9");
  inRace += "3 quit\n";
  Script(kPractice, inRace);
  ASSERT_EQ(Run(12000, "--fixed-step 0.02 --steer-assist", false), 0) << m_out;
  ExpectInOrder({"Race in game mode 1", "Race round starts", "Lap: Driver", "Screenshot '"});
  const std::string hud = "View 1 HUD: ";
  int shot = 0;
  for (size_t at = m_log.find(hud); at != std::string::npos; at = m_log.find(hud, at + 1)) {
    ++shot;
    // What the view drew of that frame, up to the next screenshot.
    const std::string frame = m_log.substr(at, m_log.find("Screenshot '", at) - at);
    EXPECT_EQ(vqtest::NumberAfter(m_log, ", lap ", at), double(shot)) << frame;
    EXPECT_NE(frame.find("View 1 draws '" + std::to_string(shot) + "' (lap times font)"),
              std::string::npos)
        << frame;
    size_t listed = 0;
    for (size_t k = frame.find("(lap list font)"); k != std::string::npos;
         k = frame.find("(lap list font)", k + 1))
      ++listed;
    EXPECT_EQ(listed, size_t(shot - 1)) << frame;
  }
  EXPECT_EQ(shot, kLaps + 1) << m_log;
}

// The rear-view binding (B of the first keyboard set), held, turns the view to look back over
// the car's roof; let go, the chase camera is back. Standing on the grid, the car behind fills
// the picture looking back, and the front view is the same before and after. The player has
// the particle detail off: the cars are made without tyre smoke.
TEST_F(RaceViews, TheRearViewKeyLooksBackWhileHeld) {
  EditProfile("Driver", [](PlayerProfile& p) { p.particle_detail = 0; });
  std::string inRace;
  inRace += "1 wait Green light\n";
  inRace += Press(10, "F9");
  inRace += "20 key b down\n" + Press(30, "F9") + "40 key b up\n";
  inRace += Press(50, "F9");
  inRace += "60 quit\n";
  Script(kSingleRace, inRace);
  ASSERT_EQ(Run(3000, "--fixed-step 0.02"), 0) << m_out;
  ExpectInOrder({"Cars' particle effects at level 0 of 2", "Green light", "Screenshot '",
                 "Screenshot '", "Screenshot '"});
  EXPECT_EQ(m_log.find("tyre smoke of the class record"), std::string::npos) << m_log;
  std::vector<std::string> huds;
  const std::string what = "View 1 HUD: ";
  for (size_t at = m_log.find(what); at != std::string::npos; at = m_log.find(what, at + 1))
    huds.push_back(m_log.substr(at, m_log.find('\n', at) - at));
  ASSERT_EQ(huds.size(), 3u) << m_log;
  EXPECT_EQ(huds[0].find("looking back"), std::string::npos) << huds[0];
  EXPECT_NE(huds[1].find("looking back"), std::string::npos) << huds[1];
  EXPECT_EQ(huds[2].find("looking back"), std::string::npos) << huds[2];
  const Picture front = Shot(1), back = Shot(2), again = Shot(3);
  ASSERT_GT(front.width, 0u);
  ASSERT_EQ(back.rgb.size(), front.rgb.size());
  ASSERT_EQ(again.rgb.size(), front.rgb.size());
  // Mean difference per colour byte over the upper two thirds (above the HUD's gauges).
  auto difference = [&](const Picture& a, const Picture& b) {
    const size_t n = size_t(a.width) * 3 * (a.height * 2 / 3);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(n);
  };
  const double turned = difference(front, back), same = difference(front, again);
  std::printf("mean difference: looking back %.1f, front again %.1f\n", turned, same);
  EXPECT_GT(turned, 3.0 * same + 5.0);
}

// A word typed blind during a race and confirmed with Enter shows the frame rate ("CUR" and
// "AVG" under the picture); typed again it hides it. The pause key among its letters pauses the
// race; a second press goes on.
TEST_F(RaceViews, ATypedWordShowsTheFrameRate) {
  std::string inRace = "1 wait Green light\n";
  int f = 10;
  const auto type = [&](const std::string& word) {
    for (char ch : word) {
      inRace += Press(f, std::string(1, ch));
      f += 2;
    }
    inRace += Press(f, "enter");
    inRace += Press(f + 10, "p");
    f += 20;
  };
  for (int shot = 0; shot < 3; ++shot) {
    if (shot > 0) type("tindlepax");
    inRace += Press(f, "F9");
    f += 10;
  }
  inRace += std::to_string(f) + " quit\n";
  Script(kSingleRace, inRace);
  ASSERT_EQ(Run(3000, "--fixed-step 0.02"), 0) << m_out;
  ExpectInOrder({"Green light", "Screenshot '", "Race paused",
                 "Typed word 7: flags A 0, B 0, D 0, E 0, frame rate shown", "Race resumed",
                 "Screenshot '", "Race paused",
                 "Typed word 7: flags A 0, B 0, D 0, E 0, frame rate hidden", "Race resumed",
                 "Screenshot '"});
  // The frame rate's white text below the middle of the picture, over the road.
  int white[3] = {};
  for (int shot = 0; shot < 3; ++shot) {
    const Picture p = Shot(shot + 1);
    ASSERT_GT(p.width, 0u);
    white[shot] = CountNear(p, 235, 412, 270, 30, 235, 235, 235, 30);
  }
  std::printf("white pixels where the frame rate goes: %d, %d shown, %d\n", white[0], white[1],
              white[2]);
  EXPECT_LT(white[0], 20);
  EXPECT_GT(white[1], 200);
  EXPECT_LT(white[2], 20);
}

// The split screen's second player is the shipped second profile: its own class and colour on
// the set-up page and in the race, and its own keys. Each player's throttle moves only that
// player's car: the first player's (Up) while the second's car stands, then the second's (I).
TEST_F(RaceViews, TwoLocalPlayersDriveTheirOwnCarsWithTheirOwnKeys) {
  EditProfile("Second", [](PlayerProfile& p) {
    p.normal_frame = 4;
    p.normal_color = 1;
  });
  std::string inRace;
  inRace += "1 wait Green light\n";
  inRace += "10 key up down\n";
  inRace += Press(300, "F9");
  inRace += "305 key up up\n";
  inRace += "310 key i down\n";
  inRace += Press(600, "F9");
  inRace += "605 key i up\n";
  inRace += "610 quit\n";
  Script(kSplitScreen, inRace);
  ASSERT_EQ(Run(3000, "--fixed-step 0.02"), 0) << m_out;
  ExpectInOrder({"Created player 'Driver' from profile", "Created player 'Second' from profile",
                 "Menu page 35 ", "Menu car 2: class '", "Race in game mode 2", "Race views: 2",
                 "Green light", "View 1 HUD", "View 2 HUD", "View 1 HUD", "View 2 HUD"});
  // The second car is the second profile's class and skin, with its race number.
  const size_t car2 = m_log.find("Menu car 2: class '");
  const std::string second = m_log.substr(car2 + 19, m_log.find('\'', car2 + 19) - car2 - 19);
  EXPECT_NE(m_log.find("Menu car 2: class '" + second + "', skin 1, race number 2"),
            std::string::npos)
      << m_log;
  EXPECT_NE(m_log.find("Car of 'Driver': class 'junior_std', paint of the profile, number 1"),
            std::string::npos)
      << m_log;
  EXPECT_NE(m_log.find("Car of 'Second': class '" + second + "', paint of the profile, number 2"),
            std::string::npos)
      << m_log;
  EXPECT_NE(m_log.find("Car paint: class '" + second + "', skin 1 "), std::string::npos) << m_log;
  EXPECT_NE(second, "junior_std");
  // The speed and engine speed of the two views in each shot: the car under throttle is
  // moving with its engine revving, the other one's engine idles.
  std::vector<int> speeds, revs;
  for (size_t at = m_log.find(" HUD: countdown "); at != std::string::npos;
       at = m_log.find(" HUD: countdown ", at + 1)) {
    speeds.push_back(std::atoi(m_log.c_str() + m_log.find("speed ", at) + 6));
    revs.push_back(std::atoi(m_log.c_str() + m_log.find("engine ", at) + 7));
  }
  ASSERT_EQ(speeds.size(), 4u) << m_log;
  EXPECT_GT(speeds[0], 10) << "the first player's throttle drives the first car";
  EXPECT_GT(revs[0], 1500);
  EXPECT_LT(revs[1], 1000) << "and not the second";
  EXPECT_GT(speeds[3], 30) << "the second player's throttle drives the second car";
  EXPECT_GT(revs[3], 1500);
  // The first car coasts on since its throttle was let go: its revs fall with its speed.
  EXPECT_LT(revs[2], revs[0]) << "and not the first";
}

namespace {

float Luma(const uint8_t* c) { return (0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]) / 255.0f; }

// Blocks of size x size pixels (x0, y0 from the top-left, to x1, y1) whose mean luma differs
// between the two pictures by more than 0.04 (the picture tests' step of a changed pixel), as a
// share of the blocks.
float DifferingBlocks(const Picture& a, const Picture& b, int size, int x0, int y0, int x1,
                      int y1) {
  int blocks = 0, differing = 0;
  for (int by = y0; by + size <= y1; by += size)
    for (int bx = x0; bx + size <= x1; bx += size, ++blocks) {
      float sum = 0.0f;
      for (int y = by; y < by + size; ++y)
        for (int x = bx; x < bx + size; ++x)
          sum += Luma(a.At(uint32_t(x), uint32_t(y))) - Luma(b.At(uint32_t(x), uint32_t(y)));
      differing += std::fabs(sum) / float(size * size) > 0.04f;
    }
  return blocks ? float(differing) / float(blocks) : 0.0f;
}

// The cars' puffs (tyre smoke, spray) between two screenshots of one view: the pixels of a box
// (x0, y0 from the top-left) that a puff made lighter by more than 0.08 in luma and that stay
// grey (channels within 24 of each other), their mean rise in luma, and how many of them turned
// nearly white (every channel 245 or more: a puff drawn opaque); and the grey pixels that went
// darker by as much (a puff drawn dark).
struct Puffs {
  int lighter = 0, white = 0, darker = 0;
  float rise = 0.0f;
};
Puffs CountPuffs(const Picture& before, const Picture& after, int x0, int y0, int w, int h) {
  Puffs n;
  for (int y = std::max(0, y0); y < std::min(int(after.height), y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(int(after.width), x0 + w); ++x) {
      const uint8_t* c = after.At(uint32_t(x), uint32_t(y));
      const int low = std::min({c[0], c[1], c[2]}), high = std::max({c[0], c[1], c[2]});
      if (high - low > 24) continue;
      const float d = Luma(c) - Luma(before.At(uint32_t(x), uint32_t(y)));
      if (d > 0.08f) {
        ++n.lighter;
        n.rise += d;
        n.white += low >= 245;
      } else if (d < -0.08f) {
        ++n.darker;
      }
    }
  if (n.lighter > 0) n.rise /= float(n.lighter);
  return n;
}

}  // namespace

// The same race frame through both display devices: a run with "displaydevicetype = opengl"
// and one with "direct3d" (whose race loads on the loader thread), the same seed and fixed
// step, F9 at the same frame after the green light while the player brakes after a start. The
// frame holds the scene with the lit brake lamps, the HUD's sprites (texts, gauges with their
// bars, the map square put through the clip rectangle, the cars' marks in the marker font). The
// scene's edges and grain fall half a pixel apart between the two
// devices (each puts pixel centres where its interface does), so the pictures are compared by
// their 16 x 16 blocks: fewer than 1 % may differ (the share the picture tests allow the
// untouched scene); the map square, 2D only, is compared by 8 x 8 blocks and must agree
// everywhere, and both show the cars' white marks on it. The start's tyre smoke: the junior's
// tyres grip as it pulls away, the sport car's spin and smoke; each device runs the race with the
// sport car twice, with the particle detail full and off: the same frame without the puffs
// (their generator is their own), so the two frames differ by the smoke alone.
TEST_F(RaceViews, Direct3DAndOpenGLShowTheSameRaceFrame) {
  constexpr int32_t kSportClass = 4;
  SetRaceSetUp("harbour", 0, 2);
  std::string inRace = "1 wait Green light\n5 key up down\n50 key up up\n50 key down down\n";
  inRace += Press(64, "F9");
  inRace += "70 key down up\n80 quit\n";
  Script(kSingleRace, inRace);
  const fs::path first = m_dir;
  const fs::path other = m_dir.string() + "_direct3d";
  const fs::path smoke = m_dir.string() + "_smoke", otherSmoke = m_dir.string() + "_direct3d_smoke";
  const fs::path plain = m_dir.string() + "_plain", otherPlain = m_dir.string() + "_direct3d_plain";
  for (const fs::path& copy : {other, smoke, otherSmoke, plain, otherPlain}) {
    fs::remove_all(copy);
    vqtest::CopyGameTree(m_dir, copy);
  }
  for (const fs::path& copy : {other, otherSmoke, otherPlain})
    ASSERT_NO_FATAL_FAILURE(
        SetConfig(copy, {{"displaydevicetype = opengl", "displaydevicetype = direct3d"}}));
  for (const fs::path& copy : {smoke, otherSmoke, plain, otherPlain}) {
    m_dir = copy;
    SetRaceSetUp("harbour", 0, 2, kSportClass);
  }
  for (const fs::path& copy : {plain, otherPlain}) {
    m_dir = copy;
    EditProfile("Driver", [](PlayerProfile& p) { p.particle_detail = 0; });
  }
  // The frame of each run, and its HUD line.
  std::string openglLog;
  auto run = [&](const fs::path& dir, int effects, Picture* shot) {
    SCOPED_TRACE(dir);
    m_dir = dir;
    ASSERT_EQ(Run(kDirect3DFrames, "--fixed-step 0.02"), 0) << m_out;
    ExpectInOrder({"Cars' particle effects at level " + std::to_string(effects) + " of 2",
                   "Race round starts", "Green light", "Screenshot"});
    *shot = Shot(1);
    ASSERT_GT(shot->width, 0u);
  };
  Picture opengl, direct3d, openglSmoke, direct3dSmoke, openglPlain, direct3dPlain;
  ASSERT_NO_FATAL_FAILURE(run(first, 2, &opengl));
  openglLog = m_log;
  ASSERT_NO_FATAL_FAILURE(run(other, 2, &direct3d));
  ExpectInOrder({"Race loading on the loader thread", "Race round starts"});
  const std::string direct3dLog = m_log;
  ASSERT_NO_FATAL_FAILURE(run(smoke, 2, &openglSmoke));
  ASSERT_NO_FATAL_FAILURE(run(otherSmoke, 2, &direct3dSmoke));
  ASSERT_NO_FATAL_FAILURE(run(plain, 0, &openglPlain));
  ASSERT_NO_FATAL_FAILURE(run(otherPlain, 0, &direct3dPlain));
  m_dir = first;
  ASSERT_EQ(direct3d.width, opengl.width);
  ASSERT_EQ(direct3d.height, opengl.height);
  // The same moment of the same race: the HUD logged the same speed and engine speed.
  auto hud = [](const std::string& log) {
    const size_t at = log.find("View 1 HUD: ");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  ASSERT_FALSE(hud(openglLog).empty()) << openglLog;
  EXPECT_EQ(hud(direct3dLog), hud(openglLog));

  const int w = int(opengl.width), h = int(opengl.height);
  const float frame = DifferingBlocks(direct3d, opengl, 16, 0, 0, w, h);
  std::printf("blocks of the frame that differ: %.2f %%\n", 100.0f * frame);
  EXPECT_LT(frame, 0.01f);
  // The map square in the upper left (96 pixels, 8 from the edges).
  const int mx = 8, my = 8;
  const float map = DifferingBlocks(direct3d, opengl, 8, mx, my, mx + 96, my + 96);
  std::printf("blocks of the map square that differ: %.2f %%\n", 100.0f * map);
  EXPECT_EQ(map, 0.0f);
  const int marksOpenGL = CountNear(opengl, mx, my, 96, 96, 255, 255, 255, 6);
  const int marksDirect3D = CountNear(direct3d, mx, my, 96, 96, 255, 255, 255, 6);
  EXPECT_GT(marksOpenGL, 10);
  EXPECT_NEAR(marksDirect3D, marksOpenGL, marksOpenGL / 5 + 2);
  // The player brakes: the brake lamps, whose vertex colours are their glow, shine at the
  // tail of the car in front of the camera on both devices.
  const int lampsOpenGL = CountNear(opengl, 255, 325, 160, 55, 254, 42, 20, 14);
  const int lampsDirect3D = CountNear(direct3d, 255, 325, 160, 55, 254, 42, 20, 14);
  EXPECT_GT(lampsOpenGL, 80);
  EXPECT_NEAR(lampsDirect3D, lampsOpenGL, lampsOpenGL / 10 + 2);
  // The sport car's wheel spin at the start: tyre smoke around the player's car, against the
  // same frame without it. Soft, translucent light puffs on both devices: the road lighter under
  // them, white only where many overlap, nothing darker.
  const Puffs smokeOpenGL = CountPuffs(openglPlain, openglSmoke, 200, 200, 280, 180);
  const Puffs smokeDirect3D = CountPuffs(direct3dPlain, direct3dSmoke, 200, 200, 280, 180);
  for (const Puffs& p : {smokeOpenGL, smokeDirect3D}) {
    std::printf("tyre smoke: %d pixels lighter by %.3f, %d white, %d darker\n", p.lighter,
                double(p.rise), p.white, p.darker);
    EXPECT_GT(p.lighter, 600);
    EXPECT_LT(p.white, p.lighter / 4);
    EXPECT_LT(p.darker, p.lighter / 20);
  }
  EXPECT_NEAR(smokeDirect3D.lighter, smokeOpenGL.lighter, smokeOpenGL.lighter / 10);
  EXPECT_NEAR(smokeDirect3D.rise, smokeOpenGL.rise, 0.03f);
  for (const fs::path& copy : {other, smoke, otherSmoke, plain, otherPlain})
    vqtest::EndCopy(copy, HasFailure(), VQ_GAME_DIR);
}

// In the rain (the harbour's showers, rain level 2) a car throws up spray instead of tyre
// smoke, on both display devices: at the green light standing, then a second and a half of
// throttle later, a soft translucent light cloud under the player's car's tail (the view follows
// the car, so the same place of the picture), the same on both devices. The player has the low
// car detail (its material words clear the paint's coordinate and texture words, the devices
// keep their own): both devices draw the driving frame alike, the cars in their paint. On the
// level road the car's tail lies level in the chase view; as the car squats further under the
// pull, its long level edges come to lie along pixel rows, where the two devices' edges, half a
// pixel apart, part along the whole edge (a row of blocks from about two seconds of throttle):
// the shot is taken before.
TEST_F(RaceViews, ACarThrowsUpSprayInTheRainOnBothDevices) {
  SetRaceSetUp("harbour", 0, 1);
  EditProfile("Driver", [](PlayerProfile& p) {
    p.normal_weather = 3;
    p.car_detail = 0;
  });
  // The wait is armed well before the light (some 350 frames from the round's start): the frames
  // of the countdown before it, which no picture shows, are not drawn.
  std::string inRace = "300 wait Green light\n" + Press(2, "F9") + "3 key up down\n";
  inRace += Press(80, "F9") + "85 quit\n";
  Script(kSingleRace, inRace);
  const fs::path other = m_dir.string() + "_direct3d";
  fs::remove_all(other);
  vqtest::CopyGameTree(m_dir, other);
  ASSERT_NO_FATAL_FAILURE(
      SetConfig(other, {{"displaydevicetype = opengl", "displaydevicetype = direct3d"}}));
  std::vector<Puffs> sprays;
  std::vector<Picture> frames;
  for (const fs::path& dir : {m_dir, other}) {
    SCOPED_TRACE(dir);
    const fs::path first = m_dir;
    m_dir = dir;
    ASSERT_EQ(Run(kDirect3DFrames, "--fixed-step 0.02"), 0) << m_out;
    ExpectInOrder({"Cars' particle effects at level 2 of 2",
                   "Cars' weather 'rain': rain level 2, wet road", "Race round starts",
                   "Green light", "Screenshot", "Screenshot"});
    EXPECT_EQ(m_log.find("tyre smoke of the class record"), std::string::npos);
    const Picture standing = Shot(1), driving = Shot(2);
    m_dir = first;
    ASSERT_GT(standing.width, 0u);
    sprays.push_back(CountPuffs(standing, driving, 270, 285, 140, 90));
    frames.push_back(driving);
    const Puffs& p = sprays.back();
    std::printf("spray: %d pixels lighter by %.3f, %d white, %d darker\n", p.lighter,
                double(p.rise), p.white, p.darker);
    // The car has moved a metre or two: the road's grain under the view shifts a little.
    EXPECT_GT(p.lighter, 1000);
    EXPECT_LT(p.white, p.lighter / 3);
    EXPECT_LT(p.darker, p.lighter / 3);
  }
  ASSERT_EQ(sprays.size(), 2u);
  EXPECT_NEAR(sprays[1].lighter, sprays[0].lighter, sprays[0].lighter / 10);
  EXPECT_NEAR(sprays[1].rise, sprays[0].rise, 0.03f);
  const float frame =
      DifferingBlocks(frames[1], frames[0], 16, 0, 0, int(frames[0].width), int(frames[0].height));
  std::printf("blocks of the frame that differ: %.2f %%\n", 100.0f * frame);
  EXPECT_LT(frame, 0.01f);
  vqtest::EndCopy(other, HasFailure(), VQ_GAME_DIR);
}

// The Direct3D device with a window of 1024 x 768 pixels, then made 800 x 600 (as by dragging
// its border): the HUD bars at the right edge and the map square in the upper left, drawn as
// clipped images, stand whole beyond the first 640 x 480 pixels in both screenshots. Each bar's
// place comes from the game log of its screenshot (x from the left, y up from the bottom edge).
TEST_F(RaceViews, Direct3DDrawsTheHudWholeOnALargeWindowAndAfterAResize) {
  SetRaceSetUp("harbour", 0, 2);
  ASSERT_NO_FATAL_FAILURE(
      SetConfig(m_dir, {{"displaydevicetype = opengl", "displaydevicetype = direct3d"},
                        {"horizontalresolution = 640", "horizontalresolution = 1024"},
                        {"verticalresolution = 480", "verticalresolution = 768"}}));
  std::string inRace = "1 wait Green light\n";
  inRace += Press(10, "F9");
  inRace += "30 size 800 600\n";
  inRace += Press(60, "F9");
  inRace += "80 quit\n";
  Script(kSingleRace, inRace);
  ASSERT_EQ(Run(kDirect3DFrames, "--fixed-step 0.02"), 0) << m_out;
  ExpectInOrder({"Race loading on the loader thread", "Green light", "Screenshot",
                 "View 1: viewport at (0, 0), 1024 x 768 of 1024 x 768", "Screenshot",
                 "View 1: viewport at (0, 0), 800 x 600 of 800 x 600"});
  const size_t second = m_log.find("Screenshot", m_log.find("Screenshot") + 1);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    const Picture p = Shot(n);
    ASSERT_EQ(p.width, n == 1 ? 1024u : 800u);
    ASSERT_EQ(p.height, n == 1 ? 768u : 600u);
    const int w = int(p.width), h = int(p.height);
    const std::string drawn =
        n == 1 ? m_log.substr(m_log.find("Screenshot"), second - m_log.find("Screenshot"))
               : m_log.substr(second);
    const std::string what = "' (HUD bar) at (";
    int bars = 0;
    for (size_t at = drawn.find(what); at != std::string::npos; at = drawn.find(what, at + 1)) {
      int x = 0, y = 0;
      ASSERT_EQ(std::sscanf(drawn.c_str() + at + what.size(), "%d, %d", &x, &y), 2);
      ASSERT_GT(x + 280, 640);  // reaching past the first 640 columns
      const int shown = std::min(w, x + 280) - x;
      EXPECT_GT(CountNear(p, x, h - y - 16, shown, 16, kBar[0], kBar[1], kBar[2], 40),
                shown * 16 / 2)  // the label and the value stand over part of it
          << "bar at (" << x << ", " << y << ")";
      ++bars;
    }
    EXPECT_EQ(bars, 4) << drawn;  // lap time, record, lap, position
    // The map square's white track line.
    EXPECT_GT(CountNear(p, 0, 0, 110, 110, 255, 255, 255, 6), 10);
  }
}

// The track of a race is loaded at the profile's track detail: the same moment of the start's
// fly-in, seen at the low, middle and high level, shows three different pictures of the track.
// Then once more at the high level without the cars' environment map: with it, the cars'
// paint reflects their class's map (a third of the sky over the paint); the map missing, the
// paint shows alone and the race runs; the log names the map either way.
TEST_F(RaceViews, TheTrackIsDrawnAtTheProfilesDetailLevel) {
  const char* const names[3] = {"low", "mid", "high"};
  const std::string map = "Car 'junior_std': environment map 'FX_environment_car' ";
  std::vector<Picture> shots;
  for (int32_t level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    // The particle detail goes with the track's: the cars' effects at that level (none at 0:
    // the player's car gets no tyre smoke emitters).
    if (level < 3)
      EditProfile("Driver", [&](PlayerProfile& p) { p.track_detail = p.particle_detail = level; });
    if (level == 3) {
      for (const char* folder : {"Data/Maps_high/", "Data/Maps_low/"})
        ASSERT_TRUE(fs::remove(m_dir / folder / "FX_environment_car.tga"));
    }
    Script(kSingleRace, Press(100, "F9") + "110 quit\n");
    ASSERT_EQ(Run(2000, "--fixed-step 0.02"), 0) << m_out;
    const int32_t effects = std::min(level, 2);
    ExpectInOrder(
        {"Cars' particle effects at level " + std::to_string(effects) + " of 2",
         std::string("(detail ") + names[std::min(level, 2)] + ")",
         map + (level < 3 ? "on its body paint"
                          : "not found: no file '.\\Data\\Maps_high\\FX_environment_car'"),
         "Race round starts", "Screenshot '"});
    EXPECT_EQ(m_log.find("tyre smoke of the class record") != std::string::npos, effects > 0);
    shots.push_back(Shot(1));
    fs::remove(ShotPath(1));
  }
  // The pixels the map changes are the cars' paint: red without it, moved towards the sky's
  // blue with it.
  size_t changed = 0;
  double shift = 0.0;
  const Picture &with = shots[2], &without = shots[3];
  for (size_t i = 0; i + 2 < with.rgb.size() && i + 2 < without.rgb.size(); i += 3) {
    const uint8_t *a = &with.rgb[i], *b = &without.rgb[i];
    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 40) continue;
    ++changed;
    shift += (a[2] - a[0]) - (b[2] - b[0]);
  }
  std::printf("pixels the cars' map changes: %zu, blue over red rises by %.1f\n", changed,
              changed ? shift / double(changed) : 0.0);
  EXPECT_GT(changed, 300u);
  EXPECT_GT(shift / double(std::max<size_t>(changed, 1)), 20.0);
  shots.pop_back();
  // Pixels that differ clearly between two levels.
  const auto differing = [](const Picture& a, const Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
      n += std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
               std::abs(a.rgb[i + 2] - b.rgb[i + 2]) >
           60;
    return n;
  };
  ASSERT_EQ(shots.size(), 3u);
  const size_t pixels = size_t(shots[0].width) * shots[0].height;
  EXPECT_GT(differing(shots[0], shots[1]), pixels / 100);
  EXPECT_GT(differing(shots[1], shots[2]), pixels / 100);
  EXPECT_GT(differing(shots[0], shots[2]), pixels / 100);
}

// The harbour's thunderstorm puts the storm's churned water ("waves_storm.tga", no alpha) in the
// place of the calm ripples ("waves.tga") that lie over the see-through water, and so draws the
// water opaque. Three runs of practice in the thunderstorm at the harbour, one screenshot each at
// the start of the fly-in from the practice tower (the same frame, the water beside the quays in
// sight; the start tower of a single race looks down on the grid and the quays around it, with
// little water in the frame): as shipped; as shipped with a magenta sea bed; and with the weather
// file's substitution count set to 0. The water is where
// the first and the third differ: there the storm's water is grey-green, the calm one blue, and
// the magenta bed changes nothing (the water hides it).
TEST_F(RaceViews, TheHarbourStormLaysChurnedWaterOverTheRipplesAndDrawsItOpaque) {
  SetRaceSetUp("harbour", 0, 0);
  EditProfile("Driver", [](PlayerProfile& p) { p.normal_weather = 4; });
  Script(kPractice, Press(2, "F9") + "5 quit\n");
  const fs::path magenta = m_dir.string() + "_magenta", calm = m_dir.string() + "_calm";
  for (const fs::path& dir : {magenta, calm}) {
    fs::remove_all(dir);
    vqtest::CopyGameTree(m_dir, dir);
  }
  std::string tga(18, '\0');  // 8 x 8, 24 bits
  tga[2] = 2;
  tga[12] = 8;
  tga[14] = 8;
  tga[16] = 24;
  for (int k = 0; k < 64; ++k) tga += std::string("\xff\x00\xff", 3);
  for (const char* quality :
       {"Data/Maps_low/harbour/sand.tga", "Data/Maps_high/harbour/sand.tga"}) {
    ASSERT_TRUE(fs::exists(magenta / quality));
    fs::remove(magenta / quality);
    std::ofstream(magenta / quality, std::ios::binary) << tga;
  }
  {
    const fs::path file = calm / "Data/Tracks/harbour_weather_thunderstorm.bin";
    std::string record = ReadText(file);
    ASSERT_EQ(record.size(), 1344u);
    VQscramble(record.data(), record.size(), nullptr, 0);
    ASSERT_EQ(record.substr(12, 10), std::string("waves.tga\0", 10));
    std::memset(record.data() + 8, 0, 4);
    VQscramble(record.data(), record.size(), nullptr, 0);
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << record;
  }
  const std::string stands = "Texture 'waves_storm.tga' stands in for 'waves.tga'";
  const std::string opaque =
      "Material 'harbour_water' drawn opaque: its second stage shows the substituted 'waves.tga'";
  std::vector<Picture> shots;
  for (const fs::path& dir : {m_dir, magenta, calm}) {
    SCOPED_TRACE(dir);
    const fs::path first = m_dir;
    m_dir = dir;
    ASSERT_EQ(Run(3000, "--fixed-step 0.02"), 0) << m_out;
    if (dir == calm) {
      ExpectInOrder({"Race set-up: track 'harbour', weather 'thunderstorm'",
                     "Using weather config 'storm'", "Race round starts", "Screenshot"});
      EXPECT_EQ(m_log.find(stands), std::string::npos);
      EXPECT_EQ(m_log.find("drawn opaque"), std::string::npos);
    } else {
      ExpectInOrder({"Race set-up: track 'harbour', weather 'thunderstorm'",
                     "Using weather config 'storm'", stands, opaque, "Race round starts",
                     "Screenshot"});
    }
    shots.push_back(Shot(1));
    m_dir = first;
    ASSERT_GT(shots.back().width, 0u);
  }
  const Picture &storm = shots[0], &overMagenta = shots[1], &calmWater = shots[2];
  const auto sum = [](const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  };
  int water = 0, magentaShows = 0;
  double stormBlue = 0, calmBlue = 0, stormGreen = 0, calmGreen = 0;
  for (uint32_t y = 0; y < storm.height; ++y)
    for (uint32_t x = 0; x < storm.width; ++x) {
      const uint8_t *a = storm.At(x, y), *b = calmWater.At(x, y);
      if (sum(overMagenta.At(x, y), a) > 30) ++magentaShows;
      if (sum(a, b) <= 30) continue;
      ++water;
      stormBlue += a[2] - a[0];
      calmBlue += b[2] - b[0];
      stormGreen += a[1] - a[0];
      calmGreen += b[1] - b[0];
    }
  ASSERT_GT(water, 0);
  std::printf(
      "water: %d pixels; blue over red %.1f (storm) %.1f (calm), green over red %.1f "
      "(storm) %.1f (calm); %d pixels changed by a magenta sea bed\n",
      water, stormBlue / water, calmBlue / water, stormGreen / water, calmGreen / water,
      magentaShows);
  EXPECT_GT(water, 4000);
  EXPECT_GT((calmBlue - stormBlue) / water, 8.0);
  EXPECT_LT(magentaShows, water / 50);
  for (const fs::path& copy : {magenta, calm}) vqtest::EndCopy(copy, HasFailure(), VQ_GAME_DIR);
}
