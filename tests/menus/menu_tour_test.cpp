// The menu tree as a player reaches it: one run of Pindrel per language and window size walks
// from the main menu by scripted keys through every page that needs neither a race nor the
// network, logs each page ("Menu page N 'caption'") and takes its F9 screenshot, which is kept
// in the build folder's "menu-shots/<language>_<width>x<height>/page<N>.jpg" for a look.
// A walk takes about a minute and a half, so the suite leaves it out: QVX_MENU_TOUR=1 walks in
// English at 640x480, QVX_MENU_TOUR=all in all seven languages at every size the launcher
// offers (640x480, 800x600, 1024x768); ctest -j runs the walks side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

using vqtest::ReadText;

// One leg of the walk: keys from where the last leg ended, then, when a page is named, the
// page they lead to is pictured. Escape goes back to the page's parent, which keeps the focus
// on the item that led away (the page left forgets its own).
struct Leg {
  std::vector<std::string> keys;
  int page;  // 0: no picture
};

const std::vector<Leg>& Walk() {
  const std::string e = "esc", d = "down", n = "enter";
  static const std::vector<Leg> walk = {
      {{}, 1},         {{n}, 2},    {{n}, 15},       {{n}, 47},       {{e, e}, 0},
      {{n, d, n}, 11}, {{e}, 0},    {{d, n}, 9},     {{e, e}, 0},     {{d, n}, 3},
      {{d, d, n}, 35}, {{e, e}, 0}, {{d, d, n}, 32}, {{e, d, n}, 33}, {{e, d, n}, 51},
      {{e, d, n}, 4},  {{n}, 13},   {{d, d, n}, 14}, {{e, e}, 0},     {{d, n}, 5},
      {{n}, 12},       {{e, e}, 0}, {{d, n}, 6},     {{e, d, n}, 7},  {{e, e}, 0},
      {{d, n}, 30},
  };
  return walk;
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
    for (const auto& size : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}})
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
  // Keys every 6 frames; a picture 30 frames after the page came (the menu cars slide in).
  std::string script;
  for (int frame : {3, 20, 60}) script += Press(frame, "space");
  int frame = 110;
  std::vector<int> pictured;
  for (const Leg& leg : Walk()) {
    for (const std::string& key : leg.keys) {
      script += Press(frame, key);
      frame += 6;
    }
    if (leg.page == 0) continue;
    frame += 30;
    script += Press(frame, "F9");
    frame += 6;
    pictured.push_back(leg.page);
  }
  std::ofstream(dir / "input.txt") << script;
  std::string out;
  const int status =
      vqtest::RunCommand("'" + vqtest::BinDir() +
                             "'/Pindrel --headless --fixed-step 0.02 --seed 5 "
                             "--frames " +
                             std::to_string(frame + 20) + " --input '" +
                             (dir / "input.txt").string() + "' --data '" + dir.string() + "'",
                         &out);
  EXPECT_EQ(status, 0) << out;
  // Each screenshot shows the page logged last before it, with a caption.
  std::istringstream log(ReadText(dir / "qvxlog.txt"));
  std::string line, page;
  size_t shot = 0;
  while (std::getline(log, line)) {
    if (line.rfind("Menu page ", 0) == 0) page = line;
    if (line.rfind("Screenshot ", 0) != 0) continue;
    ASSERT_LT(shot, pictured.size()) << line;
    const std::string shown = "Menu page " + std::to_string(pictured[shot]) + " '";
    EXPECT_EQ(page.compare(0, shown.size(), shown), 0) << "picture " << shot + 1 << ": " << page;
    EXPECT_NE(page.size(), shown.size() + 1) << "page " << pictured[shot] << " has a caption";
    char name[16];
    std::snprintf(name, sizeof name, "snap%03zu.jpg", shot + 1);
    fs::copy_file(dir / name, shots / ("page" + std::to_string(pictured[shot]) + ".jpg"),
                  fs::copy_options::overwrite_existing);
    ++shot;
  }
  EXPECT_EQ(shot, pictured.size()) << out;
  if (!HasFailure()) fs::remove_all(dir);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MenuTour);
INSTANTIATE_TEST_SUITE_P(Looks, MenuTour, ::testing::ValuesIn(Looks()),
                         [](const ::testing::TestParamInfo<Look>& info) {
                           return info.param.language + "_" + std::to_string(info.param.width);
                         });
