// The menu tree as a player reaches it: runs of Pindrel walk from the main menu by scripted keys
// through the pages, each route in its own data folder: the menus that need no race, the player
// pages, a single race (its loading page, the in-race menu with its pages, the results page and
// the podium), a championship (its choice, standings, race page and race-end page, then a season
// ended with its prize and the opened car) and the network pages one machine reaches by itself.
// Every page named by the walk must be logged ("Menu page N 'caption'") and each picture must
// show the page logged last; the F9 screenshots are kept in the build folder's
// "menu-shots/<language>_<width>x<height>/<route>_page<N>.jpg" for a look.
//
// The suite walks every route in English at 640x480 (a few minutes on two cores);
// QVX_MENU_TOUR=all walks them in all seven languages at every size the launcher offers
// (640x480, 800x600, 1024x768), and ctest -j runs the walks side by side.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/Championship.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

using vqtest::ReadText;

// One run of a route: its steps, and a change of the data folder before it.
//   a key name     pressed, 6 frames after the step before;
//   "shot:N"       30 frames later an F9 picture that must show page N ("shot:0:NAME" a race
//                  picture kept as NAME); a car viewport slides in for a second, so a picture
//                  of its whole model waits 40 frames more;
//   "seen:N"       page N must have been logged by the end of the run (no picture: it shows
//                  while the race loads, between frames); "logged:TEXT" likewise a line
//                  holding TEXT;
//   "wait:N"       N more frames; "log:TEXT" waits until the game logs a line holding TEXT
//                  (from the frame of the step on: a page that a key shows at once is logged
//                  before a wait after the key begins);
//   "hold:K"/"release:K" press or let go of a key; "quit" closes the window.
struct Leg {
  std::function<void(const fs::path&)> prepare;
  std::vector<std::string> steps;
  std::string options;  // more command-line options of the run
};

struct Route {
  std::string name;
  std::vector<Leg> legs;
};

// The port the test holds for the network route (another program's game port).
int g_heldPort = 0;

// The network ports of a route's Config.ini (0: the system picks them).
void SetPorts(const fs::path& dir, int port) {
  std::string config = ReadText(dir / "Config.ini");
  for (const char* key : {"tcpport", "udpport"}) {
    const size_t at = config.find(std::string("\n") + key + " ");
    ASSERT_NE(at, std::string::npos) << key;
    config.replace(at + 1, config.find('\n', at + 1) - at - 1,
                   std::string(key) + " = " + std::to_string(port));
  }
  fs::remove(dir / "Config.ini");
  std::ofstream(dir / "Config.ini") << config;
}

// The player's profile in a route's data folder.
fs::path Profile(const fs::path& dir) { return dir / "Data/Players/Driver.bin"; }

// Walks from the main menu through every page that needs neither a race nor the network.
// Escape goes back to the page's parent, which keeps the focus on the item that led away.
std::vector<std::string> MenusWalk() {
  return {
      "shot:1",  "enter", "shot:2",  "enter",   "shot:15", "enter", "shot:47", "esc",     "esc",
      "enter",   "down",  "enter",   "shot:11", "esc",     "down",  "enter",   "shot:9",  "esc",
      "esc",     "down",  "enter",   "shot:3",  "down",    "down",  "enter",   "shot:35", "esc",
      "esc",     "down",  "down",    "enter",   "shot:32", "esc",   "down",    "enter",   "shot:33",
      "esc",     "down",  "enter",   "shot:51", "esc",     "down",  "enter",   "shot:4",  "enter",
      "shot:13", "down",  "down",    "enter",   "shot:14", "esc",   "esc",     "down",    "enter",
      "shot:5",  "enter", "shot:12", "esc",     "esc",     "down",  "enter",   "shot:6",  "esc",
      "down",    "enter", "shot:7",  "esc",     "esc",     "down",  "enter",   "shot:30", "quit",
  };
}

// Options, Players, New player: the name field is cleared and Create refuses the empty name;
// the first profile's name is refused as taken; a new name creates the player.
std::vector<std::string> PlayersWalk() {
  std::vector<std::string> steps = {"down",  "down",  "down", "down", "down",  "down",
                                    "enter", "enter", "down", "down", "enter", "shot:14"};
  // The name field has the focus: its text is cleared (the caret may stand anywhere), Return
  // goes on to the number and on to Create.
  auto typeName = [&steps](const std::string& name) {
    for (int i = 0; i < 10; ++i) steps.emplace_back("delete");
    for (int i = 0; i < 10; ++i) steps.emplace_back("back");
    for (char c : name) steps.emplace_back(1, c);
    for (const char* k : {"enter", "enter", "enter"}) steps.emplace_back(k);
  };
  typeName("");
  for (const char* k : {"shot:18", "enter", "up", "up"}) steps.emplace_back(k);
  typeName("driver");
  for (const char* k : {"shot:19", "enter", "up", "up"}) steps.emplace_back(k);
  typeName("zed");
  for (const char* k : {"shot:26", "enter", "shot:1", "quit"}) steps.emplace_back(k);
  return steps;
}

// Steps written as one text: words between blanks, "_" for a blank inside a word.
std::vector<std::string> Steps(const std::string& text) {
  std::vector<std::string> steps;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    for (char& c : word)
      if (c == '_') c = ' ';
    steps.push_back(word);
  }
  return steps;
}

// Into a race from a set-up page's start item: the in-race menu opens once the race runs.
const std::string kRaceRuns = " log:Green_light wait:50 ";

const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = [] {
    std::vector<Route> r;
    r.push_back({"menus", {{nullptr, MenusWalk(), ""}}});
    r.push_back({"players", {{nullptr, PlayersWalk(), ""}}});
    // With 256 profiles on disk no further player can be made.
    r.push_back({"roster",
                 {{[](const fs::path& dir) {
                     for (int i = 0; i < 256; ++i)
                       fs::create_hard_link(Profile(dir),
                                            dir / ("Data/Players/p" + std::to_string(i) + ".bin"));
                   },
                   Steps("down down down down down down enter enter down down enter down down "
                         "enter shot:17 quit"),
                   ""}}});
    // A single race of one lap at the harbour in the sport class against two computer
    // drivers: the loading page, the in-race menu (opened on "resume") with its controls,
    // gamma and sound pages; the car steers along the line while the throttle is held (a
    // bend can throw it off: the rescue key now and then) and finishes in about 75 s; the
    // results page, its finish item to the podium, whose Return opens the in-race menu, and
    // its last item back to the main menu.
    std::string drive = "hold:up ";
    for (int i = 0; i < 28; ++i) drive += "wait:150 r ";
    drive += "release:up wait:50 ";
    r.push_back({"race",
                 {{[](const fs::path& dir) {
                     vqtest::EditProfileFile(Profile(dir), [](PlayerProfile& p) {
                       p.normal_track = 4;
                       p.normal_length = 0;
                       p.normal_opponents = 2;
                       p.normal_frame = 4;
                       p.unlocked_cars[4] = 1;
                       p.normal_racetype = 1;
                     });
                   },
                   Steps("enter down enter enter seen:28" + kRaceRuns +
                         "esc shot:4 up up up up up enter shot:5 enter shot:12 esc esc down enter "
                         "shot:36 esc down enter shot:7 esc down down down enter " +
                         drive +
                         "shot:22 enter wait:150 shot:0:podium enter wait:20 down enter wait:100 "
                         "quit"),
                   "--steer-assist"}}});
    // The first championship: its choice, standings and race page; the race is left through
    // the in-race menu for the race-end page, which scores it; the championship page then
    // offers the season that runs. The profile then moves to the season's last weekend with
    // the player far ahead: leaving that race ends the season with its prize and the car it
    // opens; a player off the podium for the sixth time has the next championship opened.
    auto lastWeekend = [](int32_t points, int32_t prize) {
      return [points, prize](const fs::path& dir) {
        vqtest::EditProfileFile(Profile(dir), [&](PlayerProfile& p) {
          p.champ_weekend = 5;
          p.champ_prizes[0] = prize;
          for (int32_t i = 0; i < p.num_champ_players; ++i)
            if (uint32_t(p.champ_players[i][0]) == CHAMP_HUMAN) p.champ_players[i][2] = points;
        });
      };
    };
    const auto startChamp =
        Steps("enter enter enter shot:47 enter shot:23 enter shot:21 enter" + kRaceRuns +
              "esc down enter shot:24 enter wait:100 enter enter enter shot:16 quit");
    const std::string endSeason =
        "enter enter enter shot:23 enter enter" + kRaceRuns +
        "esc down enter enter wait:100 enter enter enter enter wait:40 shot:48 ";
    r.push_back({"championship",
                 {{nullptr, startChamp, ""},
                  {lastWeekend(500, 0),
                   Steps(endSeason +
                         "logged:Prize_1_shown enter wait:40 shot:27 "
                         "logged:Showcase:_camera_at_(0.00,_-0.90,_0.30),_field_of_view_80 enter "
                         "shot:47 quit"),
                   ""}}});
    r.push_back(
        {"prize",
         {{nullptr, startChamp, ""},
          {lastWeekend(0, 5),
           Steps(endSeason + "logged:Prize_4_shown enter shot:49 enter wait:40 shot:27 quit"),
           ""}}});
    // Network play on one machine, on ports the system picks: hosting opens the lobby, where
    // Escape asks whether to leave (stay, then leave); the join page and joining by address.
    // Then with the game port held by another program: hosting fails.
    r.push_back({"network",
                 {{[](const fs::path& dir) { SetPorts(dir, 0); },
                   Steps("down enter shot:3 enter shot:34 esc shot:41 enter shot:34 esc down enter "
                         "down enter shot:39 down enter shot:40 quit"),
                   ""},
                  {[](const fs::path& dir) { SetPorts(dir, g_heldPort); },
                   Steps("down enter enter shot:44 quit"), ""}}});
    return r;
  }();
  return routes;
}

struct Look {
  std::string language;
  int width, height;
};

std::vector<Look> Looks() {
  const char* which = std::getenv("QVX_MENU_TOUR");
  if (!which || std::string(which) != "all") return {{"english", 640, 480}};
  std::vector<Look> looks;
  for (const char* language :
       {"english", "deutsch", "francais", "espagnol", "italiano", "nederlands", "polish"})
    for (const auto& size : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}})
      looks.push_back({language, size.first, size.second});
  return looks;
}

struct Walk {
  Look look;
  size_t route;
};

std::vector<Walk> Walks() {
  std::vector<Walk> walks;
  for (const Look& look : Looks())
    for (size_t r = 0; r < Routes().size(); ++r) walks.push_back({look, r});
  return walks;
}

class MenuTour : public ::testing::TestWithParam<Walk> {};

std::string Press(int frame, const std::string& key) {
  return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
         key + " up\n";
}

// A picture the walk takes: the page it must show (0: a race picture) and its file name.
struct Shot {
  int page;
  std::string name;
};

}  // namespace

TEST_P(MenuTour, EveryPageIsReachedFromTheMainMenuAndPictured) {
  const Look look = GetParam().look;
  const Route& route = Routes()[GetParam().route];
  const std::string name =
      look.language + "_" + std::to_string(look.width) + "x" + std::to_string(look.height);
  const fs::path dir = fs::temp_directory_path() / ("qvx_menu_tour_" + std::to_string(::getpid())) /
                       (name + "_" + route.name);
  const fs::path shots = fs::path(VQ_GAME_DIR).parent_path() / "menu-shots" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_directories(shots);
  for (const fs::path& old : std::vector<fs::directory_entry>(fs::directory_iterator(shots), {}))
    if (old.filename().string().rfind(route.name + "_", 0) == 0) fs::remove(old);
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

  // A game port of another program on this machine: it listens, and never answers.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(held, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  g_heldPort = ntohs(a.sin_port);

  for (const Leg& leg : route.legs) {
    if (leg.prepare) leg.prepare(dir);
    if (HasFatalFailure()) return;
    std::string script;
    for (int frame : {3, 20, 60}) script += Press(frame, "space");
    int frame = 110;
    std::vector<Shot> pictured;
    std::vector<int> seen;
    std::vector<std::string> logged;
    for (const std::string& step : leg.steps) {
      const size_t colon = step.find(':');
      const std::string kind = colon == std::string::npos ? "" : step.substr(0, colon);
      const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
      if (kind == "shot") {
        const int page = std::atoi(arg.c_str());
        const size_t second = arg.find(':');
        frame += 30;
        script += Press(frame, "F9");
        frame += 6;
        pictured.push_back({page, route.name + "_" +
                                      (second == std::string::npos ? "page" + std::to_string(page)
                                                                   : arg.substr(second + 1)) +
                                      ".jpg"});
      } else if (kind == "seen") {
        seen.push_back(std::atoi(arg.c_str()));
      } else if (kind == "logged") {
        logged.push_back(arg);
      } else if (kind == "wait") {
        frame += std::atoi(arg.c_str());
      } else if (kind == "log") {
        script += std::to_string(frame) + " wait " + arg + "\n";
        frame = 10;
      } else if (kind == "hold" || kind == "release") {
        script += std::to_string(frame) + " key " + arg + (kind == "hold" ? " down\n" : " up\n");
        frame += 6;
      } else if (step == "quit") {
        script += std::to_string(frame) + " quit\n";
        frame += 6;
      } else {
        script += Press(frame, step);
        frame += 6;
      }
    }
    fs::remove(dir / "qvxlog.txt");
    fs::remove(dir / "input.txt");
    std::ofstream(dir / "input.txt") << script;
    std::string out;
    // The frame limit only guards against a walk that loses its way.
    const int status = vqtest::RunCommand(
        "'" + vqtest::BinDir() + "'/Pindrel --headless --fixed-step 0.02 --seed 5 --frames 20000 " +
            leg.options + " --input '" + (dir / "input.txt").string() + "' --data '" +
            dir.string() + "'",
        &out, dir.string());
    EXPECT_EQ(status, 0) << out;
    const std::string log = ReadText(dir / "qvxlog.txt");
    fs::copy_file(dir / "qvxlog.txt",
                  dir / ("qvxlog" + std::to_string(&leg - route.legs.data()) + ".txt"),
                  fs::copy_options::overwrite_existing);
    for (int page : seen)
      EXPECT_NE(log.find("Menu page " + std::to_string(page) + " '"), std::string::npos)
          << "page " << page << " not reached";
    for (const std::string& text : logged)
      EXPECT_NE(log.find(text), std::string::npos) << "not logged: " << text;
    // Each screenshot shows the page logged last before it, with a caption.
    std::istringstream lines(log);
    std::string line, page;
    size_t shot = 0;
    while (std::getline(lines, line)) {
      if (line.rfind("Menu page ", 0) == 0) page = line;
      if (line.rfind("Screenshot '", 0) != 0) continue;
      ASSERT_LT(shot, pictured.size()) << line;
      const Shot& want = pictured[shot];
      if (want.page > 0) {
        const std::string shown = "Menu page " + std::to_string(want.page) + " '";
        EXPECT_EQ(page.compare(0, shown.size(), shown), 0)
            << route.name << " picture " << shot + 1 << ": " << page;
        EXPECT_NE(page.size(), shown.size() + 1) << "page " << want.page << " has a caption";
      }
      const size_t quote = line.find('\'') + 1;
      std::string file = line.substr(quote, line.find('\'', quote) - quote);
      for (char& c : file)
        if (c == '\\') c = '/';
      // Written in the data folder (the run's working folder).
      fs::copy_file(dir / file, shots / want.name, fs::copy_options::overwrite_existing);
      ++shot;
    }
    EXPECT_EQ(shot, pictured.size())
        << route.name << "\n"
        << out << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }
  ::close(held);
  if (HasFailure()) return;  // kept for a look at what the runs left
  fs::remove_all(dir);
  std::error_code ec;
  fs::remove(dir.parent_path(), ec);  // once empty
}

INSTANTIATE_TEST_SUITE_P(Looks, MenuTour, ::testing::ValuesIn(Walks()),
                         [](const ::testing::TestParamInfo<Walk>& info) {
                           return info.param.look.language + "_" +
                                  std::to_string(info.param.look.width) + "_" +
                                  Routes()[info.param.route].name;
                         });
