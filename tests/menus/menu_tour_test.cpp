// The menu tree as a player reaches it: one run of Pindrel per page, from the main menu by
// scripted keys, logs the page ("Menu page N 'caption'") and takes its F9 screenshot, which is
// kept in the build folder's "menu-shots/<language>_<width>x<height>/page<N>.jpg" for a look.
// A tour takes a minute and a half, so the suite leaves it out: QVX_MENU_TOUR=1 tours the pages
// in English at 640x480, QVX_MENU_TOUR=all in all seven languages at 640x480 and 1024x768.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Stop {
  int page;
  std::vector<std::string> keys;  // from the main menu, one every 10 frames
};

std::vector<std::string> Downs(int n, std::vector<std::string> tail) {
  std::vector<std::string> keys(size_t(n), "down");
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

// Every page reached from the main menu without starting a race or the network.
const std::vector<Stop>& Stops() {
  static const std::vector<Stop> stops = {
      {1, {}},
      {2, {"enter"}},
      {15, {"enter", "enter"}},
      {47, {"enter", "enter", "enter"}},
      {11, {"enter", "down", "enter"}},
      {9, {"enter", "down", "down", "enter"}},
      {3, {"down", "enter"}},
      {35, {"down", "enter", "down", "down", "enter"}},
      {32, Downs(3, {"enter"})},
      {33, Downs(4, {"enter"})},
      {51, Downs(5, {"enter"})},
      {4, Downs(6, {"enter"})},
      {13, Downs(6, {"enter", "enter"})},
      {14, Downs(6, {"enter", "enter", "down", "down", "enter"})},
      {5, Downs(6, {"enter", "down", "enter"})},
      {12, Downs(6, {"enter", "down", "enter", "enter"})},
      {6, Downs(6, {"enter", "down", "down", "enter"})},
      {7, Downs(6, {"enter", "down", "down", "down", "enter"})},
      {30, Downs(7, {"enter"})},
  };
  return stops;
}

struct Look {
  std::string language;
  int width, height;
};

std::vector<Look> Looks() {
  const char* which = std::getenv("QVX_MENU_TOUR");
  if (!which) return {};
  if (std::string(which) != "all") return {{"english", 640, 480}};
  std::vector<Look> looks;
  for (const char* language :
       {"english", "deutsch", "francais", "espagnol", "italiano", "nederlands", "polish"})
    for (const auto& size : {std::pair{640, 480}, std::pair{1024, 768}})
      looks.push_back({language, size.first, size.second});
  return looks;
}

class MenuTour : public ::testing::TestWithParam<Look> {};

std::string Press(int frame, const std::string& key) {
  return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
         key + " up\n";
}

}  // namespace

TEST_P(MenuTour, EveryPageIsReachedFromTheMainMenuAndPictured) {
  const Look look = GetParam();
  const std::string name =
      look.language + "_" + std::to_string(look.width) + "x" + std::to_string(look.height);
  const fs::path dir =
      fs::temp_directory_path() / ("qvx_menu_tour_" + std::to_string(::getpid())) / name;
  const fs::path shots = fs::path(VQ_GAME_DIR).parent_path() / "menu-shots" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::error_code ec;
  fs::remove_all(shots, ec);
  fs::create_directories(shots);
  fs::copy(VQ_GAME_DIR, dir, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  // The look's language and window size in a Config.ini of the run's own (not the tree's link).
  std::string config = ReadText(dir / "Config.ini");
  auto set = [&](const std::string& key, const std::string& value) {
    const size_t at = config.find("\n" + key + " ");
    ASSERT_NE(at, std::string::npos) << key;
    config.replace(at + 1, config.find('\n', at + 1) - at - 1, key + " = " + value);
  };
  set("language", look.language);
  set("horizontalresolution", std::to_string(look.width));
  set("verticalresolution", std::to_string(look.height));
  fs::remove(dir / "Config.ini");
  std::ofstream(dir / "Config.ini") << config;
  for (const Stop& stop : Stops()) {
    std::string script;
    for (int frame : {3, 20, 60}) script += Press(frame, "space");
    int frame = 110;
    for (const std::string& key : stop.keys) {
      script += Press(frame, key);
      frame += 10;
    }
    script += Press(frame + 30, "F9");
    fs::remove(dir / "input.txt");
    fs::remove(dir / "qvxlog.txt");
    fs::remove(dir / "snap001.jpg");
    std::ofstream(dir / "input.txt") << script;
    std::string out;
    const int status = vqtest::RunCommand("'" + vqtest::BinDir() +
                                              "'/Pindrel --headless --fixed-step 0.02 --seed 5 "
                                              "--frames " +
                                              std::to_string(frame + 40) +
                                              " --input input.txt --data '" + dir.string() + "'",
                                          &out);
    EXPECT_EQ(status, 0) << out;
    const std::string log = ReadText(dir / "qvxlog.txt");
    // The page the keys lead to is the last one logged before the screenshot, with a caption.
    const std::string shown = "Menu page " + std::to_string(stop.page) + " '";
    const size_t at = log.rfind("Menu page ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.compare(at, shown.size(), shown), 0) << log.substr(at, 80);
    EXPECT_NE(log[at + shown.size()], '\'') << "page " << stop.page << " has a caption";
    ASSERT_TRUE(fs::exists(dir / "snap001.jpg")) << log;
    fs::copy_file(dir / "snap001.jpg", shots / ("page" + std::to_string(stop.page) + ".jpg"),
                  fs::copy_options::overwrite_existing);
  }
  if (!HasFailure()) fs::remove_all(dir);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MenuTour);
INSTANTIATE_TEST_SUITE_P(Looks, MenuTour, ::testing::ValuesIn(Looks()),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return info.param.language + "_" + std::to_string(info.param.width);
                         });
