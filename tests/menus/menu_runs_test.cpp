// Whole runs of Pindrel through its screens on copies of the generated data tree: the intro is
// skipped by key presses, the menus are driven by scripted keys, and the game log tells what
// was shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "tests/support/game_tree.h"
#include "tests/support/picture.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"

namespace fs = std::filesystem;

namespace {

using vqtest::kClasses;
using vqtest::ReadText;

using vqtest::Picture;
using vqtest::ReadPicture;

// At 0.02 s a frame the intro is skipped by one key press in each of its three pictures and
// the main menu is up by frame 100.
constexpr int kMenusUp = 100;
// Frames of 0.05 s for the intro, 30 s of idle main menu and the race of computer drivers.
constexpr int kIdleRunFrames = 3500;

class MenuRun : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a case of a table of runs
    m_dir = fs::temp_directory_path() / ("qvx_menu_runs_" + std::to_string(::getpid())) / name;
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
  // Key presses (down on the frame, up on the next) after the intro's three skips.
  void Keys(const std::vector<std::pair<int, std::string>>& presses) {
    std::string script;
    for (int frame : {3, 20, 60}) script += Press(frame, "space");
    for (const auto& p : presses) script += Press(p.first, p.second);
    fs::remove(m_dir / "input.txt");
    std::ofstream(m_dir / "input.txt") << script;
  }
  static std::string Press(int frame, const std::string& key) {
    return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
           key + " up\n";
  }
  // The menu pages' pictures (F9) are what most of these tests look at: the run draws the frames
  // around them (the pictures are the same, byte for byte, as with every frame drawn), unless
  // `drawn` is false (a test that reads only the log).
  int Run(int frames, const std::string& extra = "", bool drawn = true) {
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    m_shotsBefore = vqtest::Screenshots(m_dir);
    const std::string command = "'" + vqtest::BinDir() + "'/Pindrel --draw " +
                                (drawn ? "shots" : "none") +
                                " --headless --fixed-step 0.02 --seed 7 --frames " +
                                std::to_string(frames) + " --input input.txt " + extra +
                                " --data '" + m_dir.string() + "'";
    const int status = vqtest::RunCommand(command, &m_out, m_dir.string());
    m_log = ReadText(m_dir / "qvxlog.txt");
    return status;
  }
  // The lines appear in the log in this order.
  void ExpectInOrder(const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = m_log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n"
                                          << m_log;
      at = found + line.size();
    }
  }
  void SetConfig(const std::string& key, const std::string& value) {
    std::string text = ReadText(m_dir / "Config.ini");
    const size_t at = text.find("\n" + key + " ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, key + " = " + value);
    fs::remove(m_dir / "Config.ini");
    std::ofstream(m_dir / "Config.ini") << text;
  }

  // The n-th (from 1) screenshot the last run wrote.
  fs::path Shot(size_t n) const { return vqtest::NewScreenshot(m_dir, m_shotsBefore, n); }

  fs::path m_dir;
  std::string m_out, m_log;
  std::set<std::string> m_shotsBefore;
};

TEST_F(MenuRun, SingleRaceIsStartedFromTheMenusAndTheGameQuitsThroughItsPage) {
  const vqtest::HeldFileId profileBefore(m_dir / "Data/Players/Driver.bin");
  const vqtest::HeldFileId configBefore(m_dir / "Config.ini");
  // Main menu: Single player; Single race is the second item; its page starts on Start.
  // The race is left through its menu (Escape, down to "leave", accept). Back in the main
  // menu: up to "Quit game", accept, "Yes"; two keys end the outro.
  Keys({{110, "enter"},
        {120, "down"},
        {130, "enter"},
        {140, "enter"},
        {200, "esc"},
        {210, "down"},
        {220, "enter"},
        {300, "up"},
        {310, "enter"},
        {320, "enter"},
        {400, "space"},
        {410, "space"}});
  ASSERT_EQ(Run(2000, "", false), 0) << m_out;
  ExpectInOrder({"Intro start", "Intro end", "Menu page 1 'Main menu'",
                 "Menu page 2 'Single player'", "Menu page 11 'Single race'",
                 "Menus end: race in game mode 3", "Race in game mode 3", "Menu page 1 'Main menu'",
                 "Menu page 30 'Quit game'", "Menus end: quit", "Outro start", "Outro end",
                 "Program end"});
  // The race's info line names the player, the class and the car as the set-up page showed
  // them (the class's shown name and the chosen colour), never the class's file name.
  const size_t info = m_log.find("Race info line 1: ");
  ASSERT_NE(info, std::string::npos) << m_log;
  const std::string line = m_log.substr(info, m_log.find('\n', info) - info);
  EXPECT_EQ(line.rfind("Race info line 1: Driver  Junior  classic  ", 0), 0u) << line;
  EXPECT_EQ(line.find("junior_std"), std::string::npos) << line;
  // The profile and Config.ini were written anew (replaced by new files, not written in place).
  EXPECT_NE(vqtest::FileId(m_dir / "Data/Players/Driver.bin"), profileBefore.Id());
  EXPECT_NE(vqtest::FileId(m_dir / "Config.ini"), configBefore.Id());
}

TEST_F(MenuRun, EscapeGoesBackAndOnTheMainPageAsksToQuit) {
  // Single player, Escape back to the main page, Escape to the quit page, "Yes". One key in
  // the outro shows its picture, which ends the game by itself 20 s later (a second key would
  // end it at once): the run ends before its frame limit.
  Keys({{110, "enter"}, {120, "esc"}, {130, "esc"}, {140, "enter"}, {200, "space"}});
  ASSERT_EQ(Run(2400, "", false), 0) << m_out;
  ExpectInOrder({"Menu page 2 'Single player'", "Menu page 1 'Main menu'",
                 "Menu page 30 'Quit game'", "Menus end: quit", "Menus memory: peak ",
                 "Outro picture shown", "Outro end", "Program end"});
  EXPECT_EQ(m_log.find("Frame limit: "), std::string::npos) << m_log;
  // The menu screen's peak resident size (the first time with start-up and the intro) and
  // the present one.
  double peak = 0.0, now = 0.0;
  const size_t at = m_log.find("Menus memory: peak ");
  ASSERT_NE(at, std::string::npos) << m_log;
  ASSERT_EQ(std::sscanf(m_log.c_str() + at, "Menus memory: peak %lf MB resident, %lf MB now", &peak,
                        &now),
            2)
      << m_log;
  EXPECT_GT(now, 10.0);
  EXPECT_LE(now, peak);
}

// The outro after Quit and "Yes": its first key shows the closing picture, which a second key
// ends at once (one key leaves it up until its 20 s have passed); without the picture in the
// tree the first key ends the game. F9 five frames after the last key tells whether the outro
// was still up then: only while it runs does the key take the outro's screenshot.
TEST_F(MenuRun, TheOutroEndsAtTheKeyThatDropsItsPicture) {
  struct Case {
    bool picture;
    int keys;
    const char* shown;
    bool upAfterKeys;
  };
  for (const Case c :
       {Case{true, 1, "Outro picture shown", true}, Case{true, 2, "Outro picture shown", false},
        Case{false, 1, "Outro without its picture", false}}) {
    SCOPED_TRACE(std::string(c.shown) + ", keys " + std::to_string(c.keys));
    if (!c.picture) {
      for (const char* folder : {"Maps_low", "Maps_high"})
        ASSERT_TRUE(fs::remove(m_dir / "Data" / folder / "outtro1.tga"));
    }
    std::string script;
    for (int frame : {3, 20, 60}) script += Press(frame, "space");
    script += "80 wait Menu page 1 'Main menu'\n" + Press(10, "esc") + Press(30, "enter");
    script += "30 wait Outro start\n";
    int frame = 20;
    for (int k = 0; k < c.keys; ++k, frame += 20) script += Press(frame, "space");
    script += Press(frame - 15, "F9");
    fs::remove(m_dir / "input.txt");
    std::ofstream(m_dir / "input.txt") << script;
    fs::remove(m_dir / "qvxlog.txt");
    ASSERT_EQ(Run(3000, "", false), 0) << m_out;
    ExpectInOrder({"Menu page 30 'Quit game'", "Menus end: quit", "Outro start", c.shown});
    if (c.upAfterKeys) ExpectInOrder({c.shown, "Screenshot '", "Outro end"});
    ExpectInOrder({"Outro end", "Program end"});
    EXPECT_EQ(m_log.find("Screenshot '") != std::string::npos, c.upAfterKeys) << m_log;
    EXPECT_EQ(m_log.find("Frame limit: "), std::string::npos) << m_log;
  }
}

TEST_F(MenuRun, WithoutKeysTheMainMenuStartsARaceOfComputerDrivers) {
  // 30 s of idle menu at 0.02 s a frame: 1500 frames after the menus are up.
  Keys({});
  ASSERT_EQ(Run(kMenusUp + 1600, "", false), 0) << m_out;
  ExpectInOrder({"Menu page 1 'Main menu'", "Idle countdown: race of computer drivers",
                 "Menus end: race in game mode 5", "Race in game mode 5"});
}

TEST_F(MenuRun, TheMenusSpeakTheConfiguredLanguage) {
  // The single-player page, shot in English and then in German: the same frame of the same
  // run except for the menu texts.
  Keys({{110, "enter"}, {130, "F9"}});
  ASSERT_EQ(Run(kMenusUp + 40), 0) << m_out;
  ExpectInOrder({"Menu page 2 'Single player'"});
  ASSERT_TRUE(fs::exists(Shot(1))) << m_log;
  fs::rename(Shot(1), m_dir / "english.jpg");
  SetConfig("language", "deutsch");
  ASSERT_EQ(Run(kMenusUp + 40), 0) << m_out;
  ExpectInOrder(
      {"Loaded strings file '.\\Data\\Languages\\Deutsch.bin'", "Menu page 2 'Einzelspieler'"});
  ASSERT_TRUE(fs::exists(Shot(1))) << m_log;
  const Picture english = ReadPicture(m_dir / "english.jpg");
  const Picture german = ReadPicture(Shot(1));
  ASSERT_GT(english.width, 0u);
  ASSERT_EQ(english.width, german.width);
  ASSERT_EQ(english.height, german.height);
  // Pixels that differ clearly (beyond the compression's noise), and the rows they lie in.
  size_t changed = 0;
  uint32_t top = english.height, bottom = 0;
  for (uint32_t y = 0; y < english.height; ++y)
    for (uint32_t x = 0; x < english.width; ++x) {
      const size_t at = (size_t(y) * english.width + x) * 3;
      int most = 0;
      for (size_t c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(english.rgb[at + c]) - int(german.rgb[at + c])));
      if (most < 60) continue;
      ++changed;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_GT(changed, 200u) << "the menu texts are drawn in the other language";
  // Only a region of the picture (the texts) changed, not the whole screen.
  EXPECT_LT(changed, size_t(english.width) * english.height / 4);
  EXPECT_LT(top, bottom);
}

// Pixels of a region (fractions of the picture, from the top left) that a test counts.
template <typename Test>
size_t CountIn(const Picture& p, double x0, double y0, double x1, double y1, Test test) {
  size_t n = 0;
  for (uint32_t y = uint32_t(y0 * p.height); y < uint32_t(y1 * p.height); ++y)
    for (uint32_t x = uint32_t(x0 * p.width); x < uint32_t(x1 * p.width); ++x) {
      const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      if (test(int(c[0]), int(c[1]), int(c[2]))) ++n;
    }
  return n;
}

TEST_F(MenuRun, TheSetUpPageShowsTheChosenCarTurningOnItsStandInItsColour) {
  // Single race page, down to the colour item: the first player's car (the profile's class and
  // skin, the first of the class's skins by name: the white "classic" colours) slides in beside
  // the page; two shots half a second apart, then the colour is stepped to the red "works" skin
  // and shot again.
  Keys({{110, "enter"},
        {120, "down"},
        {130, "enter"},
        {140, "down"},
        {150, "down"},
        {250, "F9"},
        {275, "F9"},
        {280, "right"},
        {330, "F9"}});
  ASSERT_EQ(Run(kMenusUp + 240), 0) << m_out;
  ExpectInOrder({"Menu page 11 'Single race'",
                 "Menu car 1: class 'junior_std', skin 0, race number 1",
                 "Menu car 1: class 'junior_std', skin 1, race number 1"});
  const Picture first = ReadPicture(Shot(1));
  const Picture later = ReadPicture(Shot(2));
  const Picture works = ReadPicture(Shot(3));
  ASSERT_GT(first.width, 0u);
  // The preview's place: right of the page, in the lower middle of the window.
  const double x0 = 0.75, y0 = 0.40, x1 = 1.0, y1 = 0.72;
  auto red = [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; };
  auto lit = [](int r, int g, int b) { return r + g + b > 150; };  // not the dark backdrop
  EXPECT_GT(CountIn(first, x0, y0, x1, y1, lit), 1500u) << "the car and its stand are drawn";
  // The whole turning car fits its viewport, so at 640x480 it is a small picture.
  EXPECT_GT(CountIn(works, x0, y0, x1, y1, lit), 1500u);
  EXPECT_GT(CountIn(works, x0, y0, x1, y1, red), 80u) << "the works colours are red";
  EXPECT_LT(CountIn(first, x0, y0, x1, y1, red), CountIn(works, x0, y0, x1, y1, red) / 2)
      << "the classic colours are white";
  // Half a second later the car has turned: the preview changed, the page beside it did not.
  size_t moved = 0, pageMoved = 0;
  for (uint32_t y = uint32_t(y0 * first.height); y < uint32_t(y1 * first.height); ++y)
    for (uint32_t x = 0; x < first.width; ++x) {
      const size_t at = (size_t(y) * first.width + x) * 3;
      int most = 0;
      for (size_t c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(first.rgb[at + c]) - int(later.rgb[at + c])));
      if (most < 60) continue;
      if (x >= uint32_t(x0 * first.width))
        ++moved;
      else if (x > first.width * 3 / 10)
        ++pageMoved;
    }
  EXPECT_GT(moved, 300u);
  EXPECT_EQ(pageMoved, 0u);
}

// The split-screen set-up page at a window size: each player's class item, focused, slides that
// player's car in. Both players keep the profile's class (one class for both: each preview
// shows a car of its own). Each car is shot twice, 0.5 s apart, as it turns on its stand: the
// pixels that changed between the two are the car's, and they lie inside its viewport, which
// the log places inside the window at a size no thumbnail has, clear of the page (under the
// page's see-through panel the car would be dimmed and crossed by its texts), and keep off its
// edges (the turning car is seen whole).
class SplitScreenPage : public MenuRun,
                        public ::testing::WithParamInterface<std::pair<int, int>> {};

// The viewport's place as the log gave it last before `before` in the log (x, y from the
// window's lower left).
struct LoggedPlace {
  int x = -1, y = -1, width = 0, height = 0;
  // The shown page's window as the same line gives it.
  int page = 0, pageX = 0, pageY = 0, pageWidth = 0, pageHeight = 0;
};
LoggedPlace PlaceBefore(const std::string& log, const std::string& name, size_t before) {
  LoggedPlace p;
  const std::string head = name + " at (";
  const size_t at = log.rfind(head, before);
  if (at == std::string::npos) return p;
  std::sscanf(log.c_str() + at + head.size(), "%d, %d), %d x %d", &p.x, &p.y, &p.width, &p.height);
  const size_t page = log.find("; page ", at);
  if (page != std::string::npos && page < log.find('\n', at))
    std::sscanf(log.c_str() + page, "; page %d at (%d, %d), %d x %d", &p.page, &p.pageX, &p.pageY,
                &p.pageWidth, &p.pageHeight);
  return p;
}

TEST_P(SplitScreenPage, ShowsBothCarsWholeInTheirViewports) {
  const auto [width, height] = GetParam();
  SetConfig("horizontalresolution", std::to_string(width));
  SetConfig("verticalresolution", std::to_string(height));
  // Multiplayer, split screen, then its first and third items (the players' classes).
  Keys({{110, "down"},
        {120, "enter"},
        {140, "down"},
        {150, "down"},
        {160, "enter"},
        {200, "down"},
        {280, "F9"},
        {305, "F9"},
        {320, "down"},
        {330, "down"},
        {420, "F9"},
        {445, "F9"}});
  ASSERT_EQ(Run(470), 0) << m_out;
  ExpectInOrder({"Menu page 35 ", "Menu car 1: class '", "Menu car 2: class '",
                 "Menucar 1 Viewport at (", "Menucar 2 Viewport at (", "Screenshot '",
                 "Screenshot '", "Screenshot '", "Screenshot '"});
  for (int car = 1; car <= 2; ++car) {
    const size_t shot = [&] {
      size_t at = 0;
      for (int n = 0; n < (car == 1 ? 1 : 3); ++n) at = m_log.find("Screenshot '", at + 1);
      return at;
    }();
    const LoggedPlace v = PlaceBefore(m_log, "Menucar " + std::to_string(car) + " Viewport", shot);
    SCOPED_TRACE("car " + std::to_string(car) + " at " + std::to_string(v.x) + ", " +
                 std::to_string(v.y) + ", " + std::to_string(v.width) + " x " +
                 std::to_string(v.height));
    EXPECT_GE(v.x, 0);
    EXPECT_GE(v.y, 0);
    EXPECT_LE(v.x + v.width, width);
    EXPECT_LE(v.y + v.height, height);
    EXPECT_GE(v.width, width / 5);
    EXPECT_GE(v.height, height / 5);
    EXPECT_EQ(v.page, 35);
    EXPECT_TRUE(v.x >= v.pageX + v.pageWidth || v.x + v.width <= v.pageX ||
                v.y >= v.pageY + v.pageHeight || v.y + v.height <= v.pageY)
        << "the car under the page at (" << v.pageX << ", " << v.pageY << "), " << v.pageWidth
        << " x " << v.pageHeight;
    const Picture a = ReadPicture(Shot(size_t(car * 2 - 1)));
    const Picture b = ReadPicture(Shot(size_t(car * 2)));
    ASSERT_EQ(int(a.width), width);
    ASSERT_EQ(int(b.width), width);
    // Rows of the picture count from the top.
    const int top = height - v.y - v.height;
    size_t inside = 0, edge = 0;
    for (int y = top; y < top + v.height; ++y)
      for (int x = v.x; x < v.x + v.width; ++x) {
        const size_t at = (size_t(y) * a.width + size_t(x)) * 3;
        int most = 0;
        for (size_t c = 0; c < 3; ++c)
          most = std::max(most, std::abs(a.rgb[at + c] - b.rgb[at + c]));
        if (most < 24) continue;
        const bool nearEdge =
            x < v.x + 3 || x >= v.x + v.width - 3 || y < top + 3 || y >= top + v.height - 3;
        ++(nearEdge ? edge : inside);
      }
    EXPECT_GT(inside, size_t(v.width * v.height / 200)) << "the car turns in its viewport";
    EXPECT_EQ(edge, 0u) << "the car reaches the viewport's edge";
  }
}

INSTANTIATE_TEST_SUITE_P(MenuRun, SplitScreenPage,
                         ::testing::Values(std::pair<int, int>{640, 480},
                                           std::pair<int, int>{800, 600},
                                           std::pair<int, int>{1024, 768}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

double MeanBrightness(const Picture& p) {
  double sum = 0;
  for (uint8_t c : p.rgb) sum += c;
  return p.rgb.empty() ? 0.0 : sum / double(p.rgb.size());
}

// The mean column of the slider knobs' yellow in a picture (-1 without any).
double KnobColumn(const Picture& p) {
  double sum = 0, count = 0;
  for (uint32_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    const int r = p.rgb[i], g = p.rgb[i + 1], b = p.rgb[i + 2];
    if (r > 180 && g > 140 && b < 130 && r - b > 90) {
      sum += double((i / 3) % p.width);
      ++count;
    }
  }
  return count > 0 ? sum / count : -1.0;
}

TEST_F(MenuRun, TheGammaSliderBrightensAndDarkensTheWholePicture) {
  // Options, Graphics, down to Gamma; a shot at the middle (gamma 0), six steps right (0.18),
  // a shot, twelve steps left (-0.18), a shot; on both display devices. The next start keeps
  // the profile's gamma.
  std::vector<std::pair<int, std::string>> keys;
  int frame = 110;
  auto press = [&](const std::string& key, int times) {
    for (int i = 0; i < times; ++i, frame += 10) keys.push_back({frame, key});
  };
  press("down", 6);
  press("enter", 1);
  press("down", 2);
  press("enter", 1);
  press("down", 4);
  press("F9", 1);
  press("right", 6);
  press("F9", 1);
  press("left", 12);
  press("F9", 1);
  for (const char* device : {"direct3d", "opengl"}) {
    SCOPED_TRACE(device);
    SetConfig("displaydevicetype", device);
    fs::remove(m_dir / "Data/Players/Driver.bin");
    fs::copy_file(fs::path(VQ_GAME_DIR) / "Data/Players/Driver.bin",
                  m_dir / "Data/Players/Driver.bin");
    Keys(keys);
    ASSERT_EQ(Run(frame + 10), 0) << m_out;
    ExpectInOrder({"Menu page 6 'Graphics'", "Gamma 0.18", "Gamma -0.18", "Program end"});
    const double middle = MeanBrightness(ReadPicture(Shot(1)));
    const double bright = MeanBrightness(ReadPicture(Shot(2)));
    const double dark = MeanBrightness(ReadPicture(Shot(3)));
    // Three quarters of the gamma is added to every channel (0.135 of 255: about 34).
    EXPECT_GT(bright, middle + 25) << middle << " " << bright;
    EXPECT_LT(dark, middle - 20) << middle << " " << dark;
    // The slider's knob stands at its value: the middle, then 0.3 of the groove right, then
    // 0.3 left of the middle (the groove is about 112 pixels long).
    const double knobMiddle = KnobColumn(ReadPicture(Shot(1)));
    ASSERT_GT(knobMiddle, 0.0);
    EXPECT_NEAR(KnobColumn(ReadPicture(Shot(2))), knobMiddle + 33.6, 4.0);
    EXPECT_NEAR(KnobColumn(ReadPicture(Shot(3))), knobMiddle - 33.6, 4.0);
  }
  Keys({});
  ASSERT_EQ(Run(kMenusUp), 0) << m_out;
  ExpectInOrder({"Gamma -0.18", "Intro start"});
}

// The mean red, green and blue of a rectangle of a picture (fractions of its size).
std::vector<double> MeanColour(const Picture& p, double x0, double y0, double x1, double y1) {
  std::vector<double> sum(3, 0.0);
  double n = 0;
  for (uint32_t y = uint32_t(y0 * p.height); y < uint32_t(y1 * p.height); ++y)
    for (uint32_t x = uint32_t(x0 * p.width); x < uint32_t(x1 * p.width); ++x, ++n)
      for (size_t c = 0; c < 3; ++c) sum[c] += p.rgb[(size_t(y) * p.width + x) * 3 + c];
  for (double& v : sum) v = n > 0 ? v / n : 0.0;
  return sum;
}

TEST_F(MenuRun, TheShowroomLooksAlikeOnBothDisplayDevices) {
  // The main menu over the showroom, once through each device: the tiled floor is light grey
  // on both (its texture repeats across it), and the floor and the backdrop beside the page
  // agree within a few steps per channel.
  Keys({{110, "F9"}});
  std::vector<Picture> shots;
  for (const char* device : {"direct3d", "opengl"}) {
    SCOPED_TRACE(device);
    SetConfig("displaydevicetype", device);
    ASSERT_EQ(Run(kMenusUp + 20), 0) << m_out;
    ExpectInOrder({"setting display device to '" + std::string(device) + "'", "Screenshot"});
    shots.push_back(ReadPicture(Shot(1)));
    ASSERT_GT(shots.back().width, 0u);
  }
  // Left and right of the menu page: the floor below the horizon, the backdrop above it.
  const double regions[4][4] = {{0.0, 0.63, 0.25, 1.0},
                                {0.75, 0.63, 1.0, 1.0},
                                {0.0, 0.05, 0.25, 0.5},
                                {0.75, 0.05, 1.0, 0.5}};
  for (int r = 0; r < 4; ++r) {
    const std::vector<double> d3d =
        MeanColour(shots[0], regions[r][0], regions[r][1], regions[r][2], regions[r][3]);
    const std::vector<double> gl =
        MeanColour(shots[1], regions[r][0], regions[r][1], regions[r][2], regions[r][3]);
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(d3d[c], gl[c], 4.0) << "region " << r << " channel " << c;
      if (r < 2) {
        EXPECT_GT(gl[c], 90.0) << "the floor is light grey: region " << r << " channel " << c;
      }
    }
  }
}

TEST_F(MenuRun, F9WritesTheNextFreeScreenshot) {
  // Four older pictures in the free names that come first (after any the tree already holds):
  // the shot goes to the fifth and leaves them as they were.
  const std::vector<std::string> names = vqtest::FreeScreenshotNames(vqtest::Screenshots(m_dir), 6);
  ASSERT_EQ(names.size(), 6u);
  for (int i = 0; i < 4; ++i) std::ofstream(m_dir / names[i]) << "old";
  Keys({{110, "F9"}});
  ASSERT_EQ(Run(kMenusUp + 20), 0) << m_out;
  ASSERT_TRUE(fs::exists(m_dir / names[4])) << m_log;
  EXPECT_GT(fs::file_size(m_dir / names[4]), 100u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadText(m_dir / names[i]), "old");
  EXPECT_FALSE(fs::exists(m_dir / names[5]));
  EXPECT_NE(m_log.find("\\" + names[4] + "'"), std::string::npos) << "the log names it: " << m_log;
}

TEST_F(MenuRun, SetUpValuesFromAProfileOutsideTheContentAreClamped) {
  // A profile naming a class, track, weather and lap choice far beyond the tree's lists: the
  // single-race page shows and the race starts with the last entries instead.
  Keys({{110, "enter"},
        {120, "down"},
        {130, "enter"},
        {140, "down"},
        {150, "right"},
        {160, "up"},
        {170, "enter"}});
  const std::string bytes = ReadText(m_dir / "Data/Players/Driver.bin");
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               kClasses, &profile),
            PROFILE_OK);
  profile.normal_frame = 500;
  profile.normal_color = -3;
  profile.normal_track = 77;
  profile.normal_weather = 1000;
  profile.normal_length = 9;
  profile.normal_opponents = 99;
  profile.unlocked_cars[1] = 1;  // the class stepped to below is open to the player
  const std::vector<uint8_t> out = PlayerProfile_Write(profile, kClasses);
  fs::remove(m_dir / "Data/Players/Driver.bin");
  std::ofstream(m_dir / "Data/Players/Driver.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  ASSERT_EQ(Run(kMenusUp + 200), 0) << m_out;
  ExpectInOrder({"Menu page 11 'Single race'", "Menus end: race in game mode 3"});
  // The profile written after the menus holds choices within the content: the loader puts an
  // unknown class, track and lap choice on the first entry (the class then stepped right), the
  // menus clamp the opponents and the weather to their last entries.
  const std::string saved = ReadText(m_dir / "Data/Players/Driver.bin");
  PlayerProfile back;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(),
                               kClasses, &back),
            PROFILE_OK);
  EXPECT_EQ(back.normal_frame, 1);
  EXPECT_EQ(back.normal_color, 0);
  EXPECT_EQ(back.normal_track, 0);
  EXPECT_EQ(back.normal_length, 0);
  EXPECT_EQ(back.normal_opponents, 7);
  EXPECT_EQ(back.normal_weather, 5);  // the generated tracks have 5 weathers and the random entry
}

TEST_F(MenuRun, WithoutAMusicListTheScreensStaySilent) {
  fs::remove(m_dir / "Data/Music.ini");
  Keys({{110, "enter"}});
  ASSERT_EQ(Run(kMenusUp + 40), 0) << m_out;
  ExpectInOrder({"Intro end", "Menu page 2 'Single player'"});
  EXPECT_EQ(m_log.find("Playing music"), std::string::npos) << m_log;
}

TEST_F(MenuRun, ALockedClassCannotBeStartedAndAnOpenedOneCan) {
  // The profile's single-race class is one the player has not opened: the single-race page
  // shows its start item dimmed, Return does not start the race. Once the class is open (as a
  // won championship leaves it), the same keys start the race.
  auto setProfile = [&](bool open) {
    const std::string bytes = ReadText(m_dir / "Data/Players/Driver.bin");
    PlayerProfile profile;
    ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 kClasses, &profile),
              PROFILE_OK);
    profile.normal_frame = 3;
    profile.unlocked_cars[3] = open ? 1 : 0;
    const std::vector<uint8_t> out = PlayerProfile_Write(profile, kClasses);
    fs::remove(m_dir / "Data/Players/Driver.bin");
    std::ofstream(m_dir / "Data/Players/Driver.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  };
  setProfile(false);
  Keys(
      {{110, "enter"}, {120, "down"}, {130, "enter"}, {145, "F9"}, {150, "enter"}, {160, "enter"}});
  ASSERT_EQ(Run(kMenusUp + 90), 0) << m_out;
  ExpectInOrder({"Menu page 11 'Single race'"});
  EXPECT_EQ(m_log.find("Menus end: race"), std::string::npos) << m_log;
  ASSERT_TRUE(fs::exists(Shot(1)));
  fs::rename(Shot(1), m_dir / "locked.jpg");
  setProfile(true);
  ASSERT_EQ(Run(kMenusUp + 90), 0) << m_out;
  ExpectInOrder({"Menu page 11 'Single race'", "Menus end: race in game mode 3"});
}

TEST_F(MenuRun, TheSingleRaceClassItemStepsOverTheMonsterUntilTheGrandChampionshipIsWon) {
  // Class 10, the monster truck, is opened only by winning the grand championship: until then
  // the single race's class item steps over it, up from the muscle car (9) to the junior (0),
  // down from the junior (wrapping to 10) to the muscle car. Once it is won the class item
  // lands on it and the race is driven in it, with the monster's flip torque.
  struct Case {
    int32_t from;
    const char* key;
    bool grandWon;
    const char* raced;  // the class of the race started after the one step
    const char* flip;   // the log line of the player's car
  };
  const Case cases[] = {
      {9, "right", false, "junior_std", "Car of 'Driver': class 0, flip torque x1"},
      {0, "left", false, "muscle", "Car of 'Driver': class 9, flip torque x1"},
      {9, "right", true, "monster", "Car of 'Driver': class 10, flip torque x50"},
      {0, "left", true, "monster", "Car of 'Driver': class 10, flip torque x50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.from));
    fs::remove_all(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
      p.normal_frame = c.from;
      p.normal_track = vqtest::TrackIndex("harbour");
      p.normal_opponents = 1;
      p.unlocked_cars[9] = 1;  // the muscle car is open (a podium in championship 8)
      if (c.grandWon) {
        p.champ_prizes[10] = 1;
        p.unlocked_cars[10] = 1;
      }
    });
    // Single player, Single race, down to the class item, one step, up to Start, Return.
    Keys({{110, "enter"},
          {120, "down"},
          {130, "enter"},
          {140, "down"},
          {150, c.key},
          {160, "up"},
          {170, "enter"}});
    ASSERT_EQ(Run(kMenusUp + 120, "", false), 0) << m_out;
    ExpectInOrder({"Menu page 11 'Single race'", "Menus end: race in game mode 3",
                   std::string("class '") + c.raced + "'", c.flip});
    const bool tyres =
        m_log.find("contact spheres 9-12 on the 'monstertire' material") != std::string::npos;
    EXPECT_EQ(tyres, c.grandWon);
  }
}

TEST_F(MenuRun, TheLobbyClassItemAlwaysStepsOverTheMonster) {
  // The host's class item in the network lobby (focused while nobody has joined) never lands on
  // class 10, even for a player who has won the grand championship: the own car turning beside
  // the lobby shows the class the step reached.
  struct Case {
    int32_t from;
    const char* key;
    bool grandWon;
    const char* shown;
  };
  const Case cases[] = {
      {9, "right", false, "junior_std"},
      {0, "left", false, "muscle"},
      {9, "right", true, "junior_std"},
      {0, "left", true, "muscle"},
  };
  const char* const names[] = {"junior_std", "rookie",    "street",  "touring", "sport",  "rally",
                               "gt",         "prototype", "formula", "muscle",  "monster"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.from) +
                 (c.grandWon ? ", grand championship won" : ""));
    fs::remove_all(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    // Ports of this run's own (0 would mean the default game port, which another run may hold).
    const int port = 20000 + int(::getpid() % 20000) * 2;
    SetConfig("tcpport", std::to_string(port));
    SetConfig("udpport", std::to_string(port + 1));
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", [&](PlayerProfile& p) {
      p.normal_frame = c.from;
      p.normal_racetype = 0;
      p.unlocked_cars[9] = 1;
      if (c.grandWon) {
        p.champ_prizes[10] = 1;
        p.unlocked_cars[10] = 1;
      }
    });
    // Network play, host: the lobby, one step on its class item.
    Keys({{110, "down"}, {120, "enter"}, {130, "enter"}, {160, c.key}});
    ASSERT_EQ(Run(kMenusUp + 90, "", false), 0) << m_out;
    ExpectInOrder({"Menu page 34 ", std::string("Menu car 1: class '") + names[c.from] + "'",
                   std::string("Menu car 1: class '") + c.shown + "'"});
    EXPECT_EQ(m_log.find("Menu car 1: class 'monster'"), std::string::npos) << m_log;
  }
}

TEST_F(MenuRun, WithoutAnyInputTheIntroEndsAndTheIdleRaceIsRunToItsEnd) {
  // Nobody at the keys: the intro's pictures and its scrolling text end with their music
  // titles, the main menu's countdown starts the race of computer drivers (whose view moves on
  // to another car now and then), which ends by itself and brings the menus back. A line of a
  // key the game does not have in Config.ini is named in the log with its line and is not
  // written back: the game writes its own keys only.
  const std::string config = ReadText(m_dir / "Config.ini");
  fs::remove(m_dir / "Config.ini");
  std::ofstream(m_dir / "Config.ini") << config << "toolsetting = 42 and more\n";
  const std::string command = "'" + vqtest::BinDir() +
                              "'/Pindrel --headless --fixed-step 0.05 --seed 3 --frames " +
                              std::to_string(kIdleRunFrames) + " --data '" + m_dir.string() + "'";
  ASSERT_EQ(vqtest::RunCommand(command, &m_out), 0) << m_out;
  m_log = ReadText(m_dir / "qvxlog.txt");
  ExpectInOrder({"Intro start", "Playing music 'intro1'", "Playing music 'intro2'",
                 "Playing music 'intro3'", "Intro end", "Menu page 1 'Main menu'",
                 "Idle countdown: race of computer drivers", "Race in game mode 5",
                 "Race round starts", "Green light", "Camera follows ", "Race ends",
                 "Menu page 1 'Main menu'", "Program end"});
  const std::string written = ReadText(m_dir / "Config.ini");
  const size_t line = size_t(std::count(config.begin(), config.end(), '\n')) + 1;
  EXPECT_NE(m_log.find("Config.ini line " + std::to_string(line) +
                       ": unknown key 'toolsetting', line skipped"),
            std::string::npos)
      << m_log;
  EXPECT_EQ(written.find("toolsetting"), std::string::npos) << written;
  EXPECT_NE(written.find("// QVX config file created on"), std::string::npos) << written;
}

TEST_F(MenuRun, WithoutSoundAt1024x768TheIntroPicturesFillTheWindowAndEndByThemselves) {
  // No sound device and nobody at the keys but F9 (which skips nothing): each picture's phase
  // ends by itself, the text phase after its while, and the main menu follows. Each picture
  // covers the whole window: its four corners show the picture, not the cleared canvas.
  SetConfig("sound", "0");
  SetConfig("horizontalresolution", "1024");
  SetConfig("verticalresolution", "768");
  std::ofstream(m_dir / "input.txt") << Press(40, "F9") << Press(120, "F9") << Press(200, "F9");
  // Frames of 0.05 s: the pictures are fully up at frames 40 and 120, the text at 200.
  ASSERT_EQ(Run(420, "--fixed-step 0.05"), 0) << m_out;
  ExpectInOrder({"Intro start", "Screenshot ", "Screenshot ", "Screenshot ",
                 "Intro text shown 8.0 s without music: the intro fades out", "Intro end",
                 "Menu page 1 'Main menu'"});
  EXPECT_EQ(m_log.find("Playing music"), std::string::npos) << m_log;
  for (size_t n = 1; n <= 3; ++n) {
    const Picture p = ReadPicture(Shot(n));
    ASSERT_EQ(p.width, 1024u);
    ASSERT_EQ(p.height, 768u);
    // The mean brightness of a 64-pixel square in each corner: the pictures are bright to
    // their edges, the cleared canvas is black.
    const auto corner = [&](uint32_t x0, uint32_t y0) {
      uint64_t sum = 0;
      for (uint32_t y = y0; y < y0 + 64; ++y)
        for (uint32_t x = x0; x < x0 + 64; ++x)
          for (int c = 0; c < 3; ++c) sum += p.rgb[(size_t(y) * p.width + x) * 3 + size_t(c)];
      return double(sum) / (64.0 * 64.0 * 3.0);
    };
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {960, 0}, {0, 704}, {960, 704}})
      EXPECT_GT(corner(x, y), 24.0) << "picture " << n << " corner " << x << "," << y;
  }
}

TEST_F(MenuRun, PolishTextsKeepTheirLettersOnScreenAndInTheLog) {
  // The Polish main menu: its caption and items with their diacritics, logged in UTF-8.
  SetConfig("language", "polish");
  Keys({{150, "F9"}});
  ASSERT_EQ(Run(kMenusUp + 60), 0) << m_out;
  ExpectInOrder({"Menu page 1 'Menu g\xc5\x82\xc3\xb3wne'", "Screenshot "});
  EXPECT_EQ(m_log.find("Menu g\x8e"), std::string::npos) << "a caption in the game's own bytes";
  const Picture p = ReadPicture(Shot(1));
  EXPECT_EQ(p.width, 640u);
}

TEST_F(MenuRun, AMenuThatCannotBeMadeEndsStartUpWithItsMessageAndExitCode1) {
  // Without the menu font nothing of the menus can be drawn: start-up names the file and says
  // that the menus cannot start, and the game ends at once.
  for (const char* folder : {"Data/Maps_low", "Data/Maps_high"})
    for (const char* name : {"Font_menu_normal.tga", "font_menu_normal.tga"})
      fs::remove(m_dir / folder / name);
  Keys({});
  EXPECT_EQ(Run(kMenusUp), 1) << m_out;
  EXPECT_NE(m_out.find("Cannot start the menus."), std::string::npos) << m_out;
  EXPECT_NE(m_log.find("Error : Cannot start the menus."), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Intro start"), std::string::npos) << m_log;
}

TEST_F(MenuRun, AnItemWhoseTextIsMissingIsAnEmptyLineTheFocusPassesBy) {
  // English without the main menu's "Mini game" item text: that row stays empty and three
  // steps down from the first item reach "Records" instead.
  std::string dump;
  const fs::path strings = m_dir / "Data/Languages/English.bin";
  ASSERT_EQ(vqtest::RunTool("vqtool strings-dump '" + strings.string() + "'", &dump), 0) << dump;
  std::istringstream lines(dump);
  std::string line, text;
  while (std::getline(lines, line))
    if (line.rfind("<:1007>", 0) != 0) text += line + "\n";
  ASSERT_LT(text.size() + 10, dump.size());
  std::ofstream(m_dir / "strings.txt") << text;
  fs::remove(strings);
  std::string out;
  ASSERT_EQ(vqtest::RunTool("vqtool strings-compile '" + (m_dir / "strings.txt").string() + "' '" +
                                strings.string() + "'",
                            &out),
            0)
      << out;
  Keys({{110, "down"}, {120, "down"}, {130, "down"}, {140, "enter"}});
  ASSERT_EQ(Run(kMenusUp + 60), 0) << m_out;
  ExpectInOrder({"Menu page 1 'Main menu'", "Menu page 33 'Records'"});
  EXPECT_EQ(m_log.find("Menu page 32 "), std::string::npos) << m_log;
}

}  // namespace
