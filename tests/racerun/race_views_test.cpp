// Whole runs of Pindrel that look at what the player sees of a race: the race clock against
// the wall clock (also when frames are slow or stall), and the views' HUDs in F9 screenshots of
// a single race and of a split screen, on copies of the generated data tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/image/jpeg_codec.h"
#include "QVX/race/PlayerProfile.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A decoded screenshot: red, green, blue bytes per pixel, top row first.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};
Picture ReadPicture(const fs::path& path) {
  const std::string bytes = ReadText(path);
  Picture p;
  uint8_t* pixels = nullptr;
  char message[200] = "";
  if (!host::jpeg_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                         uint64_t(1) << 26, &pixels, &p.width, &p.height, message,
                         sizeof message)) {
    ADD_FAILURE() << path << ": " << message;
    return Picture{};
  }
  p.rgb.assign(pixels, pixels + size_t(p.width) * p.height * 3);
  std::free(pixels);
  return p;
}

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
    fs::copy(VQ_GAME_DIR, m_dir, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  }
  void TearDown() override {
    if (HasFailure()) return;  // kept for a look at what the run left
    fs::remove_all(m_dir);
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
  }
  std::string Command(int frames, const std::string& options) const {
    return "'" + vqtest::BinDir() + "'/Pindrel --headless --seed 7 --frames " +
           std::to_string(frames) + " --input input.txt --data '" + m_dir.string() + "' " + options;
  }
  int Run(int frames, const std::string& options) {
    const int status = vqtest::RunCommand(Command(frames, options), &m_out, m_dir.string());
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
  // Sets the stored profile's single race: track, length index (0: one lap), opponents.
  void SetRaceSetUp(int32_t track, int32_t length, int32_t opponents) {
    const fs::path path = m_dir / "Data/Players/Driver.bin";
    const std::string bytes = ReadText(path);
    PlayerProfile profile;
    ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 PROFILE_MAX_CLASSES, &profile),
              PROFILE_OK);
    profile.normal_track = track;
    profile.normal_length = length;
    profile.normal_opponents = opponents;
    const std::vector<uint8_t> out = PlayerProfile_Write(profile, PROFILE_MAX_CLASSES);
    fs::remove(path);  // a link into the generated tree: replaced, not written through
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }
  Picture Shot(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "snap%03d.jpg", n);
    EXPECT_TRUE(fs::exists(m_dir / name)) << name << "\n" << m_log;
    return fs::exists(m_dir / name) ? ReadPicture(m_dir / name) : Picture{};
  }

  fs::path m_dir;
  std::string m_out, m_log;
};

// Main menu: Single player, Single race, Start.
const std::vector<std::string> kSingleRace = {"enter", "down", "enter", "enter"};
// Main menu: Multiplayer, Split screen (third item), Start.
const std::vector<std::string> kSplitScreen = {"down", "enter", "down", "down", "enter", "enter"};

}  // namespace

// Without --fixed-step the race runs on the wall clock. The run is slowed from outside: for ten
// seconds the process is stopped 40 ms of every 80 ms (slow frames), then once for 3 s (a stall,
// which the race clock counts as one frame). The first finish of a two-lap race, a minute or
// more into it, is logged with the race clock; measured by this test from the round's start to
// that line, the race time follows the wall time less the stall within 2 %.
TEST_F(RaceViews, TheRaceClockFollowsTheWallClockAlsoWithSlowFramesAndAStall) {
  SetRaceSetUp(4, 1, 2);  // two laps
  Script(kSingleRace, "");
  const fs::path logPath = m_dir / "qvxlog.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string command = "exec " + Command(1000000, "") + " >/dev/null 2>&1";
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
  auto waitFor = [&](const std::string& what, size_t times, double limit) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(int64_t(limit * 1000.0));
    while (Clock::now() < end) {
      if (count(ReadText(logPath), what) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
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
  const std::string clock = "(race clock ";
  const size_t at = m_log.find(clock, m_log.find(finish));
  ASSERT_NE(at, std::string::npos) << m_log;
  const double race = std::atof(m_log.c_str() + at + clock.size());
  std::printf("race clock %.3f s in %.3f s of wall time with a stall of %.3f s\n", race, wall,
              stall);
  EXPECT_GT(wall, 60.0);
  // The stall counts as one frame of 1/60 s instead of its length.
  EXPECT_NEAR(race, wall - stall, 0.02 * (wall - stall))
      << "wall " << wall << " s, stall " << stall << " s\n"
      << m_log;
}

// A single race of one lap at the harbour: screenshots during the countdown ("5" and "3" from
// the countdown's own font in the middle of the view), after the green light standing and then
// at speed (the speedometer's bar grows), with the HUD bars of a lap race (no time left).
TEST_F(RaceViews, ASingleRaceShowsItsCountdownSpeedometerAndHud) {
  SetRaceSetUp(4, 0, 2);
  std::string inRace;
  inRace += Press(50, "F9");   // before the countdown
  inRace += Press(125, "F9");  // "5"
  inRace += Press(225, "F9");  // "3"
  inRace += "1 wait Green light\n";
  inRace += Press(2, "F9");  // standing at the green light
  inRace += "5 key up down\n";
  inRace += Press(100, "F9");  // speeding up
  inRace += Press(300, "F9");  // faster
  inRace += "310 key up up\n320 quit\n";
  Script(kSingleRace, inRace);
  ASSERT_EQ(Run(3000, "--fixed-step 0.02"), 0) << m_out;
  ExpectInOrder(
      {"Race in game mode 3", "Race views: 1", "Race round starts", "Green light", "Race clock: "});
  const Picture before = Shot(1), five = Shot(2), three = Shot(3), green = Shot(4), slow = Shot(5),
                fast = Shot(6);
  ASSERT_GT(five.width, 0u);
  const int w = int(five.width), h = int(five.height);
  // The countdown's glyph: centred, a tenth of the height above the middle.
  const int cx = w / 2 - 60, cy = h / 2 - h / 10 - 60;
  auto countdown = [&](const Picture& p) {
    return CountNear(p, cx, cy, 120, 120, kCountdown[0], kCountdown[1], kCountdown[2], 40);
  };
  EXPECT_LT(countdown(before), 20);
  EXPECT_GT(countdown(five), 100);
  EXPECT_GT(countdown(three), 100);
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
  ASSERT_EQ(speeds.size(), 6u) << m_log;
  EXPECT_EQ(countdowns, (std::vector<int>{-1, 0, 2, 5, 5, -1}));  // none, "5", "3", "go"
  EXPECT_EQ(speeds[3], 0);
  EXPECT_GT(speeds[4], speeds[3]);
  EXPECT_GT(speeds[5], speeds[4]);
  EXPECT_GT(revs[5], revs[3]);
  // The HUD bars at the right edge: lap time, record, lap and position, but no time left in a
  // race of laps (its bar would be 24 pixels down from the top).
  auto bar = [&](const Picture& p, int fromTop) {
    return CountNear(p, w - 78, fromTop, 78, 16, kBar[0], kBar[1], kBar[2], 40);
  };
  EXPECT_GT(bar(slow, 64), 300);   // lap time
  EXPECT_GT(bar(slow, 104), 300);  // record
  EXPECT_LT(bar(slow, 24), 100);   // no time left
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
}
