// The launcher's FLTK dialogs on a virtual X server (skipped when Xvfb is not installed): a
// script presses the real widgets and the model behind them answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "QVX/shell/Launcher.h"

namespace fs = std::filesystem;

// The leak checker of sanitizer builds: the font library under FLTK keeps its caches for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// An Xvfb server on a display number it picks itself; stopped with the object.
class VirtualDisplay {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      // The server ends with the test, and never holds the test's output open.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: the server does not reset (and drop new connections meanwhile) whenever its
      // last client leaves.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    size_t used = 0;
    while (used + 1 < sizeof buffer) {
      const ssize_t n = read(fds[0], buffer + used, 1);
      if (n <= 0 || buffer[used] == '\n') break;
      ++used;
    }
    close(fds[0]);
    buffer[used] = 0;
    if (!used) return false;
    m_display = std::string(":") + buffer;
    return true;
  }
  ~VirtualDisplay() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Name() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

bool HaveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// One server for the tests of a process: the dialogs' toolkit keeps its connection to the first
// display it opened, so every test of the process must find that display alive.
const VirtualDisplay* SharedDisplay() {
  static VirtualDisplay* display = [] {
    auto* d = new VirtualDisplay();
    return d->Start() ? d : nullptr;
  }();
  return display;
}

}  // namespace

// Each test runs the real dialogs on the shared virtual X display.
class LauncherView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    const VirtualDisplay* display = SharedDisplay();
    if (!display) GTEST_SKIP() << "Xvfb does not start here";
    setenv("DISPLAY", display->Name().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(host::launcher_display_present());
  }
};

TEST_F(LauncherView, ScriptedDialogsDriveTheModel) {
  const fs::path dir =
      fs::temp_directory_path() / ("quorvex_launcher_view_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Languages");
  for (const char* name : {"English.bin", "Deutsch.bin"})
    std::ofstream(dir / "Languages" / name) << "x";
  std::ofstream(dir / "Config.ini") << "// kept\nlanguage = english\nwindowed = 1\nbuffers = 2\n";
  // The readme beside it, in UTF-8; no desktop viewer (no opener): the launcher shows the text.
  // Its second line is wider than the window.
  std::ofstream(dir / "Readme.txt")
      << "Quorvex \xe2\x80\x93 read me\nline 2" << std::string(140, '.') << " end\nline 3\n";

  int language = 0;
  std::string text;
  LauncherHooks hooks;
  // The German labels that are longer than the English ones (in the game's one-byte set: the
  // launcher shows them in UTF-8); the others "de<id>".
  const std::map<int, std::string> german = {{66, "Hardware-TnL verwenden"},
                                             {67, "Dreifachpufferung"},
                                             {68, "Texturqualit\xe4t"},
                                             {69, "Normal (16 Bit, schneller)"},
                                             {70, "Hoch (32 Bit, langsamer)"},
                                             {74,
                                              "Auf Standardwerte zur\xfc"
                                              "cksetzen"},
                                             {58, "Die Datei Readme.txt ansehen und lesen"}};
  hooks.text = [&](int id) {
    const auto found = german.find(id);
    text = language == 2 && found != german.end()
               ? found->second
               : (language == 2 ? "de" : "en") + std::to_string(id);
    return text.c_str();
  };
  hooks.setLanguage = [&](int l) { language = l; };
  Launcher launcher((dir / "Config.ini").string(), (dir / "Languages").string(), hooks);
  LauncherEnvironment environment;
  environment.videoPresent = true;
  host::DisplayAdapterInfo card;
  card.name = "Card";
  card.hardware = card.hardware_tnl = true;
  card.modes = {{640, 480, 24}, {800, 600, 24}};
  environment.displays = {card};
  environment.soundDevices = {"Speakers"};
  launcher.SetEnvironment(environment);

  host::LauncherRunOptions options = launcher.Start();
  std::vector<std::string> boxes;
  std::vector<std::pair<int, std::string>> labels;
  options.script = {{host::LAUNCHER_CONFIGURE, 0},  {host::CONFIG_LANGUAGE_LIST, 0},
                    {host::CONFIG_TRIPLE, 1},       {host::CONFIG_RESOLUTION_LIST, 1},
                    {host::CONFIG_TEXTURE_HIGH, 1}, {host::CONFIG_OK, 0},
                    {host::LAUNCHER_WEB, 0},        {host::LAUNCHER_README, 0},
                    {host::LAUNCHER_CLOSE, 0},      {host::LAUNCHER_PLAY, 0}};
  options.script_skips_boxes = true;
  options.shown_boxes = &boxes;
  options.final_labels = &labels;
  std::vector<std::string> texts;
  options.shown_text_windows = &texts;
  std::vector<host::LauncherControlBox> boxes2;
  options.final_boxes = &boxes2;
  ASSERT_TRUE(host::launcher_run(launcher, options));
  // The readme's three lines stay three, the long one whole on its line.
  EXPECT_EQ(texts, (std::vector<std::string>{"Readme.txt: Quorvex \xe2\x80\x93 read me, 3 lines"}));
  // No browser to open: the box says so in German, its button too.
  EXPECT_EQ(boxes, (std::vector<std::string>{"de79: de80 [de82]"}));

  // The close box ended the run before Play! could be pressed: no game.
  EXPECT_FALSE(launcher.Play());
  std::map<int, std::string> shown(labels.begin(), labels.end());
  EXPECT_EQ(shown[host::LAUNCHER_PLAY], "de56");  // relabelled in the chosen language
  EXPECT_EQ(shown[host::CONFIG_TEXTURE_GROUP], "Texturqualit\xc3\xa4t");  // in UTF-8
  // In German every label fits its control and no two controls of a window meet.
  ASSERT_GT(boxes2.size(), 15u);
  for (size_t i = 0; i < boxes2.size(); ++i) {
    const host::LauncherControlBox& a = boxes2[i];
    const bool mark = a.control == host::CONFIG_TNL || a.control == host::CONFIG_TRIPLE ||
                      a.control == host::CONFIG_TEXTURE_NORMAL ||
                      a.control == host::CONFIG_TEXTURE_HIGH;
    EXPECT_LE(a.label_width + (mark ? 24 : 8), a.w) << "control " << a.control;
    for (size_t j = i + 1; j < boxes2.size(); ++j) {
      const host::LauncherControlBox& b = boxes2[j];
      if (a.window != b.window) continue;
      EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
          << "controls " << a.control << " and " << b.control << " meet";
    }
  }
  EXPECT_EQ(shown[host::CONFIG_TITLE], "de51");
  EXPECT_EQ(shown[host::LAUNCHER_WEB], LAUNCHER_WEB_ADDRESS);
  std::ifstream in(dir / "Config.ini");
  std::stringstream written;
  written << in.rdbuf();
  const std::string config = written.str();
  EXPECT_NE(config.find("// kept\n"), std::string::npos) << config;
  EXPECT_NE(config.find("windowed = 1\n"), std::string::npos);
  EXPECT_NE(config.find("buffers = 3\n"), std::string::npos);
  EXPECT_NE(config.find("horizontalresolution = 800\n"), std::string::npos);
  EXPECT_NE(config.find("language = deutsch\n"), std::string::npos);
  EXPECT_NE(config.find("texturequality = 0\n"), std::string::npos)
      << "the texture controls are disabled";
  fs::remove_all(dir);
}

// On a display that reports one mode of its own (1024 x 768, as an X display does) the real
// resolution list offers every size of the game in a window and shows the 640 x 480 the file
// holds; choosing only another language in the dialog and pressing OK writes back the same file
// with the language's line changed.
TEST_F(LauncherView, ChangingOnlyTheLanguageKeepsTheSizes) {
  const fs::path dir =
      fs::temp_directory_path() / ("quorvex_launcher_sizes_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Languages");
  for (const char* name : {"English.bin", "Deutsch.bin"})
    std::ofstream(dir / "Languages" / name) << "x";
  const std::string before =
      "// QVX config file created on 1-1 00:00\n\nplayer1 = Driver\nplayer2 = Second\n"
      "language = english\ndisplaydevicetype = opengl\ndisplaydeviceidx = 1\nsounddeviceidx = 1\n"
      "hardwaretnl = 0\nhorizontalresolution = 640\nverticalresolution = 480\ncolordepth = 32\n"
      "texturequality = 0\nbuffers = 2\nwindowed = 1\nsound = 1\ntcpport = 2000\nudpport = 2001\n";
  std::ofstream(dir / "Config.ini") << before;

  LauncherHooks hooks;
  Launcher launcher((dir / "Config.ini").string(), (dir / "Languages").string(), hooks);
  LauncherEnvironment environment;
  environment.videoPresent = true;
  host::DisplayAdapterInfo screen;
  screen.name = "X display";
  screen.hardware = screen.hardware_tnl = true;
  screen.modes = {{1024, 768, 24}};
  screen.desktop = {1024, 768, 24};
  environment.displays = {screen};
  environment.soundDevices = {"Speakers"};
  launcher.SetEnvironment(environment);

  host::LauncherRunOptions options = launcher.Start();
  options.script = {{host::LAUNCHER_CONFIGURE, 0},
                    {host::CONFIG_LANGUAGE_LIST, 0},  // Deutsch, the first of the sorted list
                    {host::CONFIG_OK, 0},
                    {host::LAUNCHER_CLOSE, 0}};
  options.script_skips_boxes = true;
  ASSERT_TRUE(host::launcher_run(launcher, options));
  const host::LauncherConfigView v = launcher.ConfigView();
  EXPECT_EQ(v.resolutions, (std::vector<std::string>{"640 x 480", "800 x 600", "1024 x 768"}));
  ASSERT_GE(v.resolution, 0);
  EXPECT_EQ(v.resolutions[size_t(v.resolution)], "640 x 480");
  std::ifstream in(dir / "Config.ini");
  std::stringstream written;
  written << in.rdbuf();
  std::string expected = before;
  expected.replace(expected.find("language = english"), 18, "language = deutsch");
  EXPECT_EQ(written.str(), expected);
  fs::remove_all(dir);
}
