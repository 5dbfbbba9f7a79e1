// The launcher's model driven without a display: Config.ini reading and writing, the lists of
// the configuration window and every command of the two dialogs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "QVX/shell/Launcher.h"

namespace fs = std::filesystem;

namespace {

// Builds a display description for SetUp and the tests; the desktop mode defaults to a
// value-initialized one when a case passes none.
host::DisplayAdapterInfo Display(const std::string& name, bool hw, bool tnl,
                                 std::vector<host::DisplayModeInfo> modes,
                                 host::DisplayModeInfo desktop = {}) {
  host::DisplayAdapterInfo d;
  d.name = name;
  d.hardware = hw;
  d.hardware_tnl = tnl;
  d.modes = std::move(modes);
  d.desktop = desktop;
  return d;
}

class LauncherModel : public ::testing::Test {
 protected:
  // Each test gets its own folder, named by process id and test name, so parallel runs and
  // leftovers from an earlier run do not collide.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("quorvex_launcher_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Languages");
    // Only three of these entries are expected in LanguageFiles: notes.txt has no .bin ending, and
    // old.bin below is a folder.
    for (const char* name : {"english.bin", "Deutsch.bin", "Francais.bin", "notes.txt"})
      std::ofstream(m_dir / "Languages" / name) << "x";
    fs::create_directories(m_dir / "Languages" / "old.bin");  // a folder is no language
    m_env.videoPresent = true;
    // Card A and Card C have hardware support and the middle display has none, so Adapters keeps
    // two, with enumeration numbers 0 and 2.
    m_env.displays = {Display("Card A", true, true,
                              {{1024, 768, 32}, {800, 600, 16}, {640, 480, 32}, {1920, 1080, 32}}),
                      Display("Software only", false, false, {{640, 480, 16}}),
                      Display("Card C", true, false, {{800, 600, 32}})};
    m_env.soundDevices = {"Speakers", "Headphones"};
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Each call replaces the previous launcher, so a test can build a fresh one after changing m_env
  // or the Config.ini file.
  Launcher& Make() {
    LauncherHooks hooks;
    // The text hook writes into m_text, so the returned pointer stays valid only until the next
    // call. Language 2 gives "de<id>" and any other gives "en<id>".
    hooks.text = [this](int id) {
      m_text = (m_language == 2 ? "de" : "en") + std::to_string(id);
      return m_text.c_str();
    };
    hooks.setLanguage = [this](int language) { m_language = language; };
    // Records every target the launcher asks the desktop to open. Setting m_openWorks to false
    // makes every later open fail.
    hooks.open = [this](const char* target) {
      m_opened.push_back(target);
      return m_openWorks;
    };
    m_launcher = std::make_unique<Launcher>((m_dir / "Config.ini").string(),
                                            (m_dir / "Languages").string(), hooks);
    // The environment is copied in before the test sees the launcher, so changes to m_env after
    // Make have no effect on it.
    m_launcher->SetEnvironment(m_env);
    return *m_launcher;
  }
  void WriteConfig(const std::string& text) { std::ofstream(m_dir / "Config.ini") << text; }
  std::string ReadConfig() {
    std::ifstream in(m_dir / "Config.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path m_dir;
  LauncherEnvironment m_env;
  std::unique_ptr<Launcher> m_launcher;
  std::string m_text;
  int m_language = -1;
  std::vector<std::string> m_opened;
  bool m_openWorks = true;
};

}  // namespace

TEST_F(LauncherModel, ListsLanguagesAdaptersAndSoundDevices) {
  Launcher& l = Make();
  // The entries come back sorted and capitalized ("english.bin" becomes "English"), with the
  // ".bin" ending removed.
  EXPECT_EQ(l.LanguageFiles(), (std::vector<std::string>{"Deutsch", "English", "Francais"}));
  ASSERT_EQ(l.Adapters().size(), 2u);  // the software-only display is dropped
  EXPECT_EQ(l.Adapters()[0].description, "Card A");
  EXPECT_EQ(l.Adapters()[0].enumNumber, 0);
  EXPECT_EQ(l.Adapters()[1].enumNumber, 2);  // numbers count the dropped display
  // Only the game's three sizes, whatever the depth, in the game's order.
  ASSERT_EQ(l.Adapters()[0].modes.size(), 3u);
  EXPECT_EQ(l.Adapters()[0].modes[0].width, 640);
  EXPECT_EQ(l.Adapters()[0].modes[2].width, 1024);
  EXPECT_EQ(l.SoundDevices().size(), 2u);
}

TEST_F(LauncherModel, ADisplayWithoutTheGameSizesOffersThoseItsDesktopHolds) {
  // Wide has no game size among its modes, but its 1024 x 700 desktop holds 640 x 480 and 800 x
  // 600 in a window. Tiny's 320 x 240 desktop holds none, so Tiny is dropped.
  m_env.displays = {Display("Wide", true, true, {{1920, 1080, 32}}, {1024, 700, 32}),
                    Display("Tiny", true, true, {{320, 240, 32}}, {320, 240, 32})};
  Launcher& l = Make();
  ASSERT_EQ(l.Adapters().size(), 1u);
  EXPECT_EQ(l.Adapters()[0].modes.size(), 2u);  // 640 x 480 and 800 x 600 fit
}

TEST_F(LauncherModel, ReadsConfigWithItsRules) {
  struct Case {
    const char* text;
    std::function<void(const LauncherSettings&)> check;
  };
  // Each text is read on top of SetDefaults. For example, buffers 7 becomes 3 and buffers 1
  // becomes 2. An unknown language gives 2, and a sound device is reset to 0 when sound = 0.
  const Case cases[] = {
      {"buffers = 7\n", [](const LauncherSettings& s) { EXPECT_EQ(s.buffers, 3); }},
      {"buffers = 1\n", [](const LauncherSettings& s) { EXPECT_EQ(s.buffers, 2); }},
      {"language = klingon\n", [](const LauncherSettings& s) { EXPECT_EQ(s.language, 2); }},
      {"LANGUAGE = Francais\n", [](const LauncherSettings& s) { EXPECT_EQ(s.language, 3); }},
      {"displaydeviceidx = 0\n", [](const LauncherSettings& s) { EXPECT_EQ(s.adapter, 0); }},
      {"displaydeviceidx = 9\n", [](const LauncherSettings& s) { EXPECT_EQ(s.adapter, 0); }},
      {"displaydeviceidx = 2\n", [](const LauncherSettings& s) { EXPECT_EQ(s.adapter, 1); }},
      {"sounddeviceidx = 2\nsound = 0\n",
       [](const LauncherSettings& s) { EXPECT_EQ(s.soundDevice, 0); }},
      {"sounddeviceidx = 2\n", [](const LauncherSettings& s) { EXPECT_EQ(s.soundDevice, 2); }},
      {"hardwaretnl = 0\n", [](const LauncherSettings& s) { EXPECT_FALSE(s.hardwareTnl); }},
      {"//player1 = X\nplayer1 = Ann Lee\n",
       [](const LauncherSettings& s) { EXPECT_EQ(s.player1, "Ann Lee"); }},
      {"/player1 = X\n", [](const LauncherSettings& s) { EXPECT_EQ(s.player1, "<none>"); }},
      {"tcpport = 4000\nudpport = 4001\n",
       [](const LauncherSettings& s) { EXPECT_EQ(s.tcpPort + s.udpPort, 8001); }},
  };
  // Each case writes its own file and builds a new launcher, so nothing read in one case carries
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteConfig(c.text);
    Launcher& l = Make();
    l.SetDefaults();
    ASSERT_TRUE(l.ReadConfig());
    c.check(l.Settings());
  }
}

TEST_F(LauncherModel, LongValuesAreCutNotOverrun) {
  // The 100000-character name is cut to LAUNCHER_PLAYER_SIZE - 1 characters, and reading goes on
  // to the buffers line after it.
  WriteConfig("player1 = " + std::string(100000, 'p') + "\nbuffers = 3\n");
  Launcher& l = Make();
  ASSERT_TRUE(l.ReadConfig());
  EXPECT_EQ(l.Settings().player1.size(), LAUNCHER_PLAYER_SIZE - 1);
  EXPECT_EQ(l.Settings().buffers, 3);
}

TEST_F(LauncherModel, WritingKeepsWhatThePlayerDidNotEdit) {
  // The file repeats "buffers = 2" and lacks udpport. After the edit both buffers lines must read
  // 3, and udpport is appended.
  WriteConfig(
      "// my settings\nplayer1 = Driver\ndisplaydevicetype = opengl\ncolordepth = 32\nwindowed = "
      "1\n"
      "horizontalresolution = 800\nverticalresolution = 600\nbuffers = 2\nball_radius = "
      "0.300\nsound = 1\n"
      "sounddeviceidx = 1\nbuffers = 2\n");
  Launcher& l = Make();
  l.Start();
  // An existing Config.ini means this is not a first run, so Configure opens the window directly.
  ASSERT_FALSE(l.FirstRun());
  EXPECT_TRUE(l.Command(host::LAUNCHER_CONFIGURE, 0).show_config);
  // Index 1 of the triple-buffering control turns it on, which the saved file shows as "buffers =
  // 3".
  l.Command(host::CONFIG_TRIPLE, 1);
  l.Command(host::CONFIG_OK, 0);
  const std::string text = ReadConfig();
  for (const char* kept : {"// my settings\n", "player1 = Driver\n", "displaydevicetype = opengl\n",
                           "colordepth = 32\n", "windowed = 1\n", "horizontalresolution = 800\n",
                           "ball_radius = 0.300\n", "sound = 1\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  EXPECT_NE(text.find("buffers = 3\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("buffers = 2\n"), std::string::npos);
  EXPECT_NE(text.find("udpport = 2001\n"), std::string::npos) << "missing keys are added";
}

TEST_F(LauncherModel, AFirstRunConfirmsTheConfigurationWithOk) {
  Launcher& l = Make();
  // No Config.ini was written, so Start reports a first run and asks to show the configuration
  // window first.
  host::LauncherRunOptions options = l.Start();
  EXPECT_TRUE(l.FirstRun());
  EXPECT_TRUE(options.show_config_first);
  // On a first run Cancel is disabled and the close box is refused, so OK is the only way the
  // window closes.
  EXPECT_FALSE(l.ConfigView().cancel_enabled);
  EXPECT_FALSE(l.Command(host::CONFIG_CLOSE, 0).hide_config);  // only OK closes it
  l.Command(host::CONFIG_RESOLUTION_LIST, 1);
  EXPECT_TRUE(l.Command(host::CONFIG_OK, 0).hide_config);
  const std::string text = ReadConfig();
  EXPECT_NE(text.find("horizontalresolution = 800\n"), std::string::npos) << text;
  // Before any choice the defaults give language deutsch and Card A. Card A's enumeration number 0
  // is written as displaydeviceidx 1.
  EXPECT_NE(text.find("language = deutsch\n"), std::string::npos);
  EXPECT_NE(text.find("displaydevicetype = direct3d\n"), std::string::npos);
  EXPECT_NE(text.find("displaydeviceidx = 1\n"), std::string::npos);
  EXPECT_NE(text.find("sound = 1\n"), std::string::npos);
  EXPECT_TRUE(l.ConfigView().cancel_enabled);
}

TEST_F(LauncherModel, FirstRunWithoutVideoOrAdaptersShowsTheProblemBox) {
  m_env.videoPresent = false;
  // Without video the first-run box uses messages 76 and 77. With video but only a software
  // display it uses message 78 and a lone tab as its text.
  host::LauncherRunOptions options = Make().Start();
  // The boxes speak the launcher's language (message 76 on, the test's table gives "en<id>").
  EXPECT_EQ(options.first_box_title, "en76");
  EXPECT_EQ(options.first_box_text, "en77");
  m_env.videoPresent = true;
  m_env.displays = {Display("Software only", false, false, {{640, 480, 16}})};
  options = Make().Start();
  EXPECT_EQ(options.first_box_title, "en78");
  EXPECT_EQ(options.first_box_text, "\t");
}

TEST_F(LauncherModel, PlayQuitAndTheCloseBox) {
  WriteConfig("language = english\n");
  {
    Launcher& l = Make();
    l.Start();
    EXPECT_TRUE(l.Command(host::LAUNCHER_PLAY, 0).end);
    EXPECT_TRUE(l.Play());
  }
  {
    Launcher& l = Make();
    l.Start();
    EXPECT_TRUE(l.Command(host::LAUNCHER_QUIT, 0).end);
    EXPECT_FALSE(l.Play());
  }
  {
    // The window's close box leaves the launcher without starting the game.
    Launcher& l = Make();
    l.Start();
    EXPECT_TRUE(l.Command(host::LAUNCHER_CLOSE, 0).end);
    EXPECT_FALSE(l.Play());
  }
  {
    // With no displays at all, both Play and Configure are refused with the box of message 78, and
    // the run does not end.
    m_env.displays.clear();
    Launcher& l = Make();
    l.Start();
    const host::LauncherReply refused = l.Command(host::LAUNCHER_PLAY, 0);
    EXPECT_FALSE(refused.end);
    EXPECT_EQ(refused.box_title, "en78");
    EXPECT_FALSE(l.Play());
    EXPECT_EQ(l.Command(host::LAUNCHER_CONFIGURE, 0).box_title, "en78");
  }
}

TEST_F(LauncherModel, ConfigurationWindowFollowsTheAdapter) {
  // Card A offers 1024 x 768, so the stored size selects index 2 of the three sizes, and hardware
  // TnL stays on and enabled.
  WriteConfig(
      "language = english\nhorizontalresolution = 1024\nverticalresolution = 768\nhardwaretnl = "
      "1\n");
  Launcher& l = Make();
  l.Start();
  l.Command(host::LAUNCHER_CONFIGURE, 0);
  host::LauncherConfigView v = l.ConfigView();
  EXPECT_EQ(v.languages[v.language], "English");
  EXPECT_EQ(v.resolutions, (std::vector<std::string>{"640 x 480", "800 x 600", "1024 x 768"}));
  EXPECT_EQ(v.resolution, 2);
  EXPECT_TRUE(v.tnl);
  EXPECT_TRUE(v.tnl_enabled);
  EXPECT_EQ(v.audio, (std::vector<std::string>{"No Sound", "Speakers", "Headphones"}));
  // Card C has no 1024 x 768 and no hardware transform and lighting.
  l.Command(host::CONFIG_ADAPTER_LIST, 1);
  v = l.ConfigView();
  EXPECT_EQ(v.resolutions, (std::vector<std::string>{"800 x 600"}));
  EXPECT_EQ(v.resolution, 0);
  EXPECT_FALSE(v.tnl);
  EXPECT_FALSE(v.tnl_enabled);
  // Audio entry 0 is "No Sound", which writes both sound = 0 and sounddeviceidx = 0.
  l.Command(host::CONFIG_AUDIO_LIST, 0);
  l.Command(host::CONFIG_OK, 0);
  const std::string text = ReadConfig();
  // Card C's enumeration number 2 is written as 3, one past it, the same offset as Card A's 0
  // written as 1.
  EXPECT_NE(text.find("displaydeviceidx = 3\n"), std::string::npos)
      << text;  // the display's own number
  EXPECT_NE(text.find("sound = 0\n"), std::string::npos);
  EXPECT_NE(text.find("sounddeviceidx = 0\n"), std::string::npos);
  EXPECT_NE(text.find("hardwaretnl = 0\n"), std::string::npos);
  // Out-of-range selections from the dialog change nothing.
  l.Command(host::CONFIG_ADAPTER_LIST, 99);
  l.Command(host::CONFIG_RESOLUTION_LIST, -1);
  l.Command(host::CONFIG_AUDIO_LIST, 7);
  v = l.ConfigView();
  EXPECT_EQ(v.adapter, 1);
  EXPECT_EQ(v.audio_index, 0);
}

TEST_F(LauncherModel, LanguageChangesRelabelAndCancelRestores) {
  WriteConfig("language = english\n");
  Launcher& l = Make();
  l.Start();
  l.Command(host::LAUNCHER_CONFIGURE, 0);
  EXPECT_EQ(l.Label(host::LAUNCHER_PLAY), "en56");
  // Deutsch is entry 0 of the sorted list. Choosing it calls the setLanguage hook with 2, and
  // every label is fetched again in German.
  const host::LauncherReply reply = l.Command(host::CONFIG_LANGUAGE_LIST, 0);  // Deutsch
  EXPECT_TRUE(reply.relabel);
  EXPECT_EQ(m_language, 2);
  EXPECT_EQ(l.Label(host::LAUNCHER_PLAY), "de56");
  EXPECT_EQ(l.Label(host::CONFIG_TNL), "de66");
  // Cancel restores the language the window opened with, English, which the hook receives as 0.
  EXPECT_TRUE(l.Command(host::CONFIG_CANCEL, 0).relabel);
  EXPECT_EQ(m_language, 0);
  EXPECT_EQ(l.Label(host::CONFIG_OK), "en75");
  // The web control's label is the address itself, not a translated message.
  EXPECT_EQ(l.Label(host::LAUNCHER_WEB), LAUNCHER_WEB_ADDRESS);
  // Defaults bring back language 2, two buffers and sound device 1 at once.
  l.Command(host::CONFIG_DEFAULTS, 0);
  EXPECT_EQ(m_language, 2);
  EXPECT_EQ(l.Settings().buffers, 2);
  EXPECT_EQ(l.Settings().soundDevice, 1);
}

TEST_F(LauncherModel, ReadmeAndWebPageGoToTheDesktopOpener) {
  WriteConfig("language = english\n");
  std::ofstream(m_dir / "Readme.txt") << "Quorvex\r\nSecond line\n";
  Launcher& l = Make();
  l.Start();
  EXPECT_TRUE(l.Command(host::LAUNCHER_README, 0).box_title.empty());
  EXPECT_TRUE(l.Command(host::LAUNCHER_WEB, 0).box_title.empty());
  // The readme beside "Config.ini", by its whole path: not a name the opener would look for
  // in whatever folder it runs in.
  const std::string readme = fs::absolute(m_dir / "Readme.txt").lexically_normal().string();
  EXPECT_EQ(m_opened, (std::vector<std::string>{readme, LAUNCHER_WEB_ADDRESS}));
  m_openWorks = false;
  // When the opener fails, the web page gives a box with messages 79 and 80.
  const host::LauncherReply web = l.Command(host::LAUNCHER_WEB, 0);
  EXPECT_EQ(web.box_title, "en79");
  EXPECT_EQ(web.box_text, "en80");
  // No viewer: the text itself, in a window of the launcher.
  const host::LauncherReply shown = l.Command(host::LAUNCHER_README, 0);
  EXPECT_TRUE(shown.box_title.empty());
  EXPECT_EQ(shown.text_window_title, "Readme.txt");
  EXPECT_EQ(shown.text_window_text, "Quorvex\r\nSecond line\n");
  EXPECT_EQ(shown.text_window_close, "en82");
  // No file: a box that names it.
  fs::remove(m_dir / "Readme.txt");
  // Once the file is gone the reply has no text window, only a box titled with the file's name and
  // message 81.
  const host::LauncherReply missing = l.Command(host::LAUNCHER_README, 0);
  EXPECT_TRUE(missing.text_window_title.empty());
  EXPECT_EQ(missing.box_title, "Readme.txt");
  EXPECT_EQ(missing.box_text, "en81");
}

TEST_F(LauncherModel, BoxesFallBackToEnglishAndFillInTheirName) {
  WriteConfig("language = english\n");
  // A table without the box texts: the English ones, with the web address put in.
  Launcher bare((m_dir / "Config.ini").string(), (m_dir / "Languages").string(), LauncherHooks{});
  bare.SetEnvironment(m_env);
  bare.Start();
  const host::LauncherReply web = bare.Command(host::LAUNCHER_WEB, 0);
  EXPECT_EQ(web.box_title, "Cannot locate browser");
  EXPECT_EQ(web.box_text, std::string("Quorvex cannot locate your Internet browser. Please start "
                                      "it yourself and go to ") +
                              LAUNCHER_WEB_ADDRESS);
  // The readme box names the file by its absolute path, hence the slash after "Cannot open".
  EXPECT_NE(bare.Command(host::LAUNCHER_README, 0).box_text.find("Cannot open /"),
            std::string::npos);
}

TEST_F(LauncherModel, WithoutSoundDevicesOkWritesNoSound) {
  // With no sound devices, OK on the first-run window stores -1 as the device and writes sound =
  // 0.
  m_env.soundDevices.clear();
  Launcher& l = Make();
  l.Start();
  l.Command(host::CONFIG_OK, 0);
  EXPECT_EQ(l.Settings().soundDevice, -1);
  EXPECT_NE(ReadConfig().find("sound = 0\n"), std::string::npos);
}

// A display that reports one mode of its own (an X display at 1024 x 768) still offers every
// size of the game that its desktop holds in a window; the configuration window shows the size
// the file holds, and OK after changing only the language changes only the language's line.
TEST_F(LauncherModel, OnlyWhatThePlayerChangedIsWritten) {
  // The X display reports only 1024 x 768, which is also its desktop size, so the game sizes up to
  // that size fit in a window.
  m_env.displays = {Display("X display", true, true, {{1024, 768, 24}}, {1024, 768, 24})};
  const struct {
    int width, height;
    std::vector<std::string> sizes;
  } cases[] = {{640, 480, {"640 x 480", "800 x 600", "1024 x 768"}},
               {800, 600, {"640 x 480", "800 x 600", "1024 x 768"}},
               {1280, 1024, {"640 x 480", "800 x 600", "1024 x 768", "1280 x 1024"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string before =
        "// QVX config file created on 1-1 00:00\n\nplayer1 = Driver\nplayer2 = Second\nlanguage = "
        "english\n"
        "displaydevicetype = opengl\ndisplaydeviceidx = 1\nsounddeviceidx = 1\nhardwaretnl = 0\n"
        "horizontalresolution = " +
        std::to_string(c.width) + "\nverticalresolution = " + std::to_string(c.height) +
        "\ncolordepth = 32\ntexturequality = 1\nbuffers = 2\nwindowed = 1\nsound = 1\n"
        "tcpport = 2000\nudpport = 2001\n";
    WriteConfig(before);
    Launcher& l = Make();
    l.Start();
    ASSERT_TRUE(l.Command(host::LAUNCHER_CONFIGURE, 0).show_config);
    const host::LauncherConfigView v = l.ConfigView();
    EXPECT_EQ(v.resolutions, c.sizes);
    // The selection must name the size the file holds, not the first entry of the list.
    ASSERT_GE(v.resolution, 0);
    EXPECT_EQ(v.resolutions[size_t(v.resolution)],
              std::to_string(c.width) + " x " + std::to_string(c.height));
    // Deutsch is the first entry of the sorted language list.
    l.Command(host::CONFIG_LANGUAGE_LIST, 0);
    l.Command(host::CONFIG_OK, 0);
    std::string expected = before;
    // The value 18 is the length of "language = english". Every other byte, comment and blank line
    // included, must come back unchanged.
    expected.replace(expected.find("language = english"), 18, "language = deutsch");
    EXPECT_EQ(ReadConfig(), expected);
  }
}
