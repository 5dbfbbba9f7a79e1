// The menu tree as a player reaches it: runs of Pindrel walk from the main menu by scripted keys
// through the pages, each route in its own data folder: the menus that need no race, the player
// pages, a single race (its loading page, its starting grid, the in-race menu with its pages,
// the results page and the podium), a championship (its choice, standings, race page and
// race-end page, then a season ended with its prize and the opened car) and the network pages
// one machine reaches by itself.
// Every page named by the walk must be logged ("Menu page N 'caption'") and each picture must
// show the page logged last; the F9 screenshots are kept in the build folder's
// "menu-shots/<language>_<width>x<height>/<route>_page<N>.jpg" for a look.
//
// Every page of every walk must show its texts whole and apart: the game logs a text of a page
// that is cut off, reaches past its box or off the screen, or stands on another ("Text fault on
// menu page N: ..."), measured from where the menus lay the texts out, in every font and with
// every value the text can take there.
//
// The suite walks every route in English at 640x480 with pictures, and the routes that need no
// race and no network in all seven languages at 640x480 and 1024x768 without drawing, for the
// texts; QVX_MENU_TOUR=texts walks every route so, QVX_MENU_TOUR=all walks them in all seven
// languages at every size the launcher offers (640x480, 800x600, 1024x768) with pictures, and
// ctest -j runs the walks side by side.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "tests/support/game_tree.h"
#include "tests/support/picture.h"
#include "tests/support/process_wait.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/test_ports.h"
#include "tests/support/track_list.h"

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
//                  before a wait after the key begins); "next:TEXT" likewise from the frame
//                  of the key before on (a page the network shows after a key, soon or late);
//   "hold:K"/"release:K" press or let go of a key; "quit" closes the window;
//   "noslotcars"   the picture before shows no car in the lobby's column of the others' cars;
//   "classrows"    the picture before shows the records page's heading and a row for each
//                  class the game loaded.
// Another machine of a leg: its steps (as a leg's, without pictures) and a text its log must
// hold before the next machine starts.
struct Machine {
  std::vector<std::string> steps;
  std::string ready;
};

struct Leg {
  std::function<void(const fs::path&)> prepare;
  std::vector<std::string> steps;
  std::string options;  // more command-line options of the run
  // Other machines on 127.0.0.1, started in order before the leg's own run, each once the one
  // before has logged its ready text: the first hosts a game, the others join it.
  std::vector<Machine> others = {};
};

struct Route {
  std::string name;
  std::vector<Leg> legs;
};

// Ports of the network routes: another program's game port, held by the test, which listens
// and never answers; the game port of a second machine (free when it starts).
int g_heldPort = 0;
int g_hostPort = 0;

// The network ports of a route's Config.ini (0: the system picks them).
void SetPorts(const fs::path& dir, int port, int datagramPort = -1) {
  std::string config = ReadText(dir / "Config.ini");
  for (const char* key : {"tcpport", "udpport"}) {
    const size_t at = config.find(std::string("\n") + key + " ");
    ASSERT_NE(at, std::string::npos) << key;
    const int value = datagramPort >= 0 && std::string(key) == "udpport" ? datagramPort : port;
    config.replace(at + 1, config.find('\n', at + 1) - at - 1,
                   std::string(key) + " = " + std::to_string(value));
  }
  fs::remove(dir / "Config.ini");
  std::ofstream(dir / "Config.ini") << config;
}

// The player's profile in a route's data folder.
fs::path Profile(const fs::path& dir) { return dir / "Data/Players/Driver.bin"; }

// Walks from the main menu through every page that needs neither a race nor the network.
// Escape goes back to the page's parent, which keeps the focus on the item that led away. The
// controls page is pictured with the keys and again with the joystick's bindings (its "Default
// joystick" item, two up from the first).
std::vector<std::string> MenusWalk() {
  // clang-format off
  return {
      "shot:1",  "enter",   "shot:2",  "enter",   "shot:15",   "enter",  "shot:47", "esc",
      "esc",     "enter",   "down",    "enter",   "shot:11",   "esc",    "down",    "enter",
      "shot:9",  "esc",     "esc",     "down",    "enter",     "shot:3", "down",    "down",
      "enter",   "shot:35", "esc",     "esc",     "down",      "down",   "enter",   "shot:32",
      "esc",     "down",    "enter",   "shot:33", "classrows", "esc",    "down",    "enter",
      "shot:51", "esc",     "down",    "enter",   "shot:4",    "enter",  "shot:13", "down",
      "down",    "enter",   "shot:14", "esc",     "esc",       "down",   "enter",   "shot:5",
      "enter",   "shot:12", "up",      "up",      "enter",     "shot:12:page12_joystick",
      "esc",     "esc",     "down",    "enter",   "shot:6",    "esc",    "down",    "enter",
      "shot:7",  "esc",     "esc",     "down",    "enter",     "shot:30", "quit",
  };
  // clang-format on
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

// Into a race from a set-up page's start item: the starting grid page comes up over the loaded
// race, Continue closes it, and the in-race menu opens once the race runs.
const std::string kRaceRuns = " next:Menu_page_25_ enter log:Green_light wait:50 ";
const std::string kRaceRunsPictured = " next:Menu_page_25_ shot:25 enter log:Green_light wait:50 ";

const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = [] {
    std::vector<Route> r;
    // The player holds a lap record of every class on every track, so the records page is
    // full.
    r.push_back({"menus",
                 {{[](const fs::path& dir) {
                     vqtest::EditProfileFile(Profile(dir), [](PlayerProfile& p) {
                       for (int c = 0; c < PROFILE_MAX_CLASSES; ++c)
                         for (int t = 0; t < PROFILE_MAX_TRACKS; ++t)
                           p.lap_records[c][t] = 61.25f + float(c) + 0.5f * float(t);
                     });
                   },
                   MenusWalk(), ""}}});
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
                       p.normal_track = vqtest::TrackIndex("harbour");
                       p.normal_length = 0;
                       p.normal_opponents = 2;
                       p.normal_frame = 4;
                       p.unlocked_cars[4] = 1;
                       p.normal_racetype = 1;
                     });
                   },
                   Steps("enter down enter enter seen:28" + kRaceRunsPictured +
                         "esc shot:4 up up up up up enter shot:5 enter shot:12 esc esc down enter "
                         "shot:36 esc down enter shot:7 esc down down down enter " +
                         drive +
                         "shot:22 enter wait:150 shot:0:podium enter wait:20 down enter wait:100 "
                         "quit"),
                   "--steer-assist"}}});
    // The first championship: its choice, standings and race page; the race is left through
    // the in-race menu for the race-end page, which scores it; the championship page then
    // offers the season that runs, focused on going on with it ("down" to a new season, which
    // asks first). The profile then moves to the season's last weekend with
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
              "esc down enter shot:24 enter wait:100 enter enter down enter shot:16 quit");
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
    // Network play on one machine, on ports free when it starts (a port of 0 would be the
    // default game port, which another run may hold): hosting opens the lobby, where
    // Escape asks whether to leave (stay, then leave); the join page, joining by address (no
    // game port: the connection fails) and a search that finds nobody in its 30 s of wall
    // clock. Then with the game port held by another program: hosting fails, and joining it
    // waits for an answer that never comes.
    r.push_back(
        {"network",
         {{[](const fs::path& dir) { SetPorts(dir, vqtest::ReservePort(), vqtest::ReservePort()); },
           Steps("down enter shot:3 enter shot:34 esc shot:41 enter shot:34 esc down enter "
                 "down enter shot:39 down enter shot:40 down enter next:Menu_page_37_ "
                 "shot:37 enter shot:3 quit"),
           ""},
          // Back on a page, the focus is on the item that led away.
          {[](const fs::path& dir) { SetPorts(dir, g_heldPort); },
           Steps("down enter enter shot:44 enter down enter enter shot:45 "
                 "log:Menu_page_46_ shot:46 enter enter down enter down enter shot:42 "
                 "logged:127.0.0.1) quit"),
           "--frames 200000"}}});
    // A second machine hosts on 127.0.0.1: while its race with a third machine runs, a join by
    // address is refused; in its lobby a join is taken, and when it quits the game has ended
    // for the client. The host quits once the client is ready, which the client says in the
    // frame from which it waits for the notice: however slowly a busy machine runs either, the
    // notice comes while the client waits for it.
    const std::string joinByAddress = "down enter down enter down enter down enter ";
    auto hostPorts = [](const fs::path& dir) {
      g_hostPort = vqtest::ReservePort();
      SetPorts(dir, g_hostPort, 0);
    };
    r.push_back(
        {"secondmachine",
         {{hostPorts,
           Steps(joinByAddress + "next:Menu_page_43_ shot:43 enter shot:3 quit"),
           "",
           {{Steps("down enter enter log:the_start_is_open wait:10 enter"), "Menu page 34 "},
            {Steps(joinByAddress + "next:Menu_page_34_ wait:30 enter"), "Network : green light"}}},
          {hostPorts,
           Steps(joinByAddress +
                 "next:Menu_page_34_ wait:30 enter next:Menu_page_38_ shot:38 noslotcars enter "
                 "shot:3 quit"),
           "",
           {{Steps("down enter enter log:the_start_is_open quit"), "Menu page 34 "}}}}});
    // The paint shop: the editor left at once, the save page refuses an empty name, saves a
    // new one, and the next time refuses that name as taken; the painted skin is discarded.
    // The name field holds up to 30 characters (a language's placeholder name may be 20 long)
    // and its caret may stand anywhere: 31 deletes and 31 backspaces empty it.
    std::string clear;
    for (int i = 0; i < 31; ++i) clear += "delete ";
    for (int i = 0; i < 31; ++i) clear += "back ";
    const std::string editor = "enter next:Skin_editor_for wait:50 esc next:Menu_page_54_ ";
    r.push_back(
        {"paintshop",
         {{nullptr,
           Steps("down down down down down enter wait:40 shot:51 down " + editor + "shot:54 " +
                 clear + "enter enter shot:53 enter " + clear + "z e d enter enter shot:1 enter " +
                 editor + clear + "z e d enter enter shot:52 enter down down enter shot:1 quit"),
           ""}}});
    return r;
  }();
  return routes;
}

struct Look {
  std::string language;
  int width, height;
  // The F9 pictures are drawn and looked at (only the frames around them are drawn: the
  // pictures are the same as with every frame drawn); else the run draws nothing.
  bool pictures = true;
};

// The walks in English at 640x480 draw and look at their pictures. For the texts, the walks
// that need no race and no network also run in every language at 640x480 and 1024x768 without
// drawing (the game logs every text a page shows cut off or on top of another);
// QVX_MENU_TOUR=texts runs every walk so, QVX_MENU_TOUR=all draws every walk in every language
// at every size the launcher offers.
std::vector<Look> Looks() {
  static const char* const kLanguages[] = {"english",  "deutsch",    "francais", "espagnol",
                                           "italiano", "nederlands", "polish"};
  std::vector<Look> looks = {{"english", 640, 480}};
  const char* which = std::getenv("QVX_MENU_TOUR");
  const bool all = which && std::string(which) == "all";
  for (const char* language : kLanguages)
    for (const auto& size : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}}) {
      if (std::string(language) == "english" && size.first == 640) continue;
      if (!all && size.first == 800) continue;
      looks.push_back({language, size.first, size.second, all});
    }
  return looks;
}

struct Walk {
  Look look;
  size_t route;
};

std::vector<Walk> Walks() {
  const char* which = std::getenv("QVX_MENU_TOUR");
  const bool every = which && (std::string(which) == "all" || std::string(which) == "texts");
  std::vector<Walk> walks;
  for (const Look& look : Looks())
    for (size_t r = 0; r < Routes().size(); ++r) {
      const std::string& route = Routes()[r].name;
      const bool cheap =
          route == "menus" || route == "players" || route == "roster" || route == "paintshop";
      if (look.pictures || every || cheap) walks.push_back({look, r});
    }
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
  bool noSlotCars = false;
  bool classRows = false;
};

// Car pixels (red, as the sample cars are) in the lobby's column of the other players' cars
// at the top left of a 640x480 picture; -1 when the picture cannot be read.
int SlotCarPixels(const fs::path& jpeg) {
  const vqtest::Picture picture = vqtest::ReadPicture(jpeg);
  if (picture.rgb.empty()) return -1;
  const uint8_t* rgb = picture.rgb.data();
  const uint32_t width = picture.width, height = picture.height;
  int n = 0;
  for (uint32_t y = 0; y < 100 && y < height; ++y)
    for (uint32_t x = 0; x < 165 && x < width; ++x) {
      const uint8_t* p = rgb + 3 * (size_t(y) * width + x);
      if (p[0] > 110 && p[0] > p[1] + 40 && p[0] > p[2] + 40) ++n;
    }
  return n;
}

// Lines of light grey text in a picture's strip of columns [x0, x1) counted from the middle
// (the menu pages are centred); -1 when the picture cannot be read. A line is a band of rows
// with such pixels, gaps of up to three rows (the dot of an i) within.
int TextLines(const fs::path& jpeg, int32_t x0, int32_t x1) {
  const vqtest::Picture picture = vqtest::ReadPicture(jpeg);
  if (picture.rgb.empty()) return -1;
  const uint8_t* rgb = picture.rgb.data();
  const uint32_t width = picture.width, height = picture.height;
  x0 = std::max(x0 + int32_t(width) / 2, 0);
  x1 = std::min(x1 + int32_t(width) / 2, int32_t(width));
  int lines = 0, gap = 99;
  for (uint32_t y = 0; y < height; ++y) {
    bool text = false;
    for (int32_t x = x0; x < x1 && !text; ++x) {
      const uint8_t* p = rgb + 3 * (size_t(y) * width + size_t(x));
      text = std::min({p[0], p[1], p[2]}) > 150 && p[2] < p[0] + 40;
    }
    if (text && gap > 3) ++lines;
    gap = text ? 0 : gap + 1;
  }
  return lines;
}

// The input script of a leg's steps, after the intro's three skips; the pictures, pages and
// lines the run must show are added to the lists.
std::string Script(const std::vector<std::string>& steps, const std::string& routeName,
                   std::vector<Shot>* pictured, std::vector<int>* seen,
                   std::vector<std::string>* logged) {
  std::string script;
  for (int frame : {3, 20, 60}) script += Press(frame, "space");
  int frame = 110;
  for (const std::string& step : steps) {
    const size_t colon = step.find(':');
    const std::string kind = colon == std::string::npos ? "" : step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (kind == "shot") {
      const int page = std::atoi(arg.c_str());
      const size_t second = arg.find(':');
      frame += 30;
      script += Press(frame, "F9");
      frame += 6;
      pictured->push_back({page, routeName + "_" +
                                     (second == std::string::npos ? "page" + std::to_string(page)
                                                                  : arg.substr(second + 1)) +
                                     ".jpg"});
    } else if (kind == "seen") {
      seen->push_back(std::atoi(arg.c_str()));
    } else if (kind == "logged") {
      logged->push_back(arg);
    } else if (kind == "wait") {
      frame += std::atoi(arg.c_str());
    } else if (kind == "log" || kind == "next") {
      script += std::to_string(kind == "next" ? frame - 6 : frame) + " wait " + arg + "\n";
      frame = 10;
    } else if (kind == "hold" || kind == "release") {
      script += std::to_string(frame) + " key " + arg + (kind == "hold" ? " down\n" : " up\n");
      frame += 6;
    } else if (step == "quit") {
      script += std::to_string(frame) + " quit\n";
      frame += 6;
    } else if (step == "noslotcars") {
      if (!pictured->empty()) pictured->back().noSlotCars = true;
    } else if (step == "classrows") {
      if (!pictured->empty()) pictured->back().classRows = true;
    } else {
      script += Press(frame, step);
      frame += 6;
    }
  }
  return script;
}

// A run of Pindrel on `dir` in the background (its input script there); its process id.
pid_t StartPindrel(const fs::path& dir) {
  const std::string pindrel = vqtest::BinDir() + "/Pindrel";
  const std::string input = (dir / "input.txt").string();
  const std::string output = (dir / "output.txt").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(output.c_str(), "w", stdout) || !std::freopen(output.c_str(), "a", stderr))
      ::_exit(126);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The other machines' pictures are not looked at.
    ::execl(pindrel.c_str(), pindrel.c_str(), "--draw", "none", "--headless", "--fixed-step",
            "0.02", "--seed", "6", "--frames", "200000", "--input", input.c_str(), "--data",
            dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Processes started in the background, stopped when the list goes.
struct Processes {
  std::vector<pid_t> pids;
  ~Processes() {
    for (pid_t pid : pids)
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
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
  vqtest::CopyGameTree(VQ_GAME_DIR, dir);
  // The look's language and window size in the run's Config.ini.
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
    std::vector<Shot> pictured;
    std::vector<int> seen;
    std::vector<std::string> logged;
    const std::string script = Script(leg.steps, route.name, &pictured, &seen, &logged);
    fs::remove(dir / "qvxlog.txt");
    fs::remove(dir / "input.txt");
    std::ofstream(dir / "input.txt") << script;
    // The other machines: data folders of their own, with the game port the leg joins and
    // datagram ports of their own.
    Processes others;
    for (size_t m = 0; m < leg.others.size(); ++m) {
      const fs::path other =
          dir.parent_path() / (dir.filename().string() + "_" + std::to_string(m));
      fs::remove_all(other);
      fs::create_directories(other);
      vqtest::CopyGameTree(VQ_GAME_DIR, other);
      SetPorts(other, g_hostPort, vqtest::ReservePort());
      std::vector<Shot> none;
      std::vector<int> noPages;
      std::vector<std::string> noLines;
      std::ofstream(other / "input.txt")
          << Script(leg.others[m].steps, route.name, &none, &noPages, &noLines);
      vqtest::ContinueEveryStartList(other / "input.txt");
      others.pids.push_back(StartPindrel(other));
      ASSERT_GT(others.pids.back(), 0);
      // Its ready text may take a race's loading: a minute of its processor time, however
      // long a busy machine takes to give it that.
      ASSERT_TRUE(vqtest::WaitWhileItWorks(
          others.pids.back(),
          [&] {
            return ReadText(other / "qvxlog.txt").find(leg.others[m].ready) != std::string::npos;
          },
          60.0))
          << ReadText(other / "qvxlog.txt");
    }
    std::string out;
    // The frame limit only guards against a walk that loses its way.
    const int status = vqtest::RunCommand(
        "'" + vqtest::BinDir() + "'/Pindrel --draw " + std::string(look.pictures ? "shots" : "none") +
            " --headless --fixed-step 0.02 --seed 5 --frames 20000 " + leg.options + " --input '" +
            (dir / "input.txt").string() + "' --data '" + dir.string() + "'",
        &out, dir.string());
    // The others are given a few seconds of their own processor time to end by their own
    // scripts (a host that quits).
    for (pid_t& pid : others.pids) {
      bool ended = false;
      vqtest::WaitWhileItWorks(
          pid, [&] { return ended = ended || ::waitpid(pid, nullptr, WNOHANG) != 0; }, 5.0);
      if (ended || ::waitpid(pid, nullptr, WNOHANG) != 0) pid = -1;  // ended (and reaped)
    }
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
    // No page shows a text cut off or on top of another.
    std::string faults;
    for (size_t at = log.find("Text fault on menu page "); at != std::string::npos;
         at = log.find("Text fault on menu page ", at + 1)) {
      const size_t begin = log.rfind('\n', at) + 1;
      faults += log.substr(begin, log.find('\n', at) - begin) + "\n";
    }
    EXPECT_EQ(faults, "") << name << " " << route.name;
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
      // Written in the data folder (the run's working folder); a run that draws nothing
      // writes black pictures, not looked at.
      if (!look.pictures) {
        ++shot;
        continue;
      }
      fs::copy_file(dir / file, shots / want.name, fs::copy_options::overwrite_existing);
      if (want.noSlotCars) {
        EXPECT_EQ(SlotCarPixels(dir / file), 0) << want.name;
      }
      if (want.classRows) {
        size_t classes = 0;
        for (size_t at = log.find("Added class '"); at != std::string::npos;
             at = log.find("Added class '", at + 1))
          ++classes;
        EXPECT_GT(classes, 7u);
        // The records page (560 pixels wide) begins its heading and class names 248 pixels
        // left of the middle, left of the track columns, the caption and the Back item: a
        // line there for the heading and each class. No text runs past the page's right
        // edge (a row too long for the block wraps, and its block reaches past that edge).
        EXPECT_EQ(TextLines(dir / file, -246, -200), int(classes) + 1) << want.name;
        EXPECT_EQ(TextLines(dir / file, 284, 330), 0) << want.name;
      }
      ++shot;
    }
    EXPECT_EQ(shot, pictured.size())
        << route.name << "\n"
        << out << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }
  ::close(held);
  // A failed run's own files stay for a look.
  vqtest::EndCopy(dir, HasFailure(), VQ_GAME_DIR);
  for (int m = 0; m < 2; ++m)
    vqtest::EndCopy(dir.parent_path() / (dir.filename().string() + "_" + std::to_string(m)),
                    HasFailure(), VQ_GAME_DIR);
  std::error_code ec;
  fs::remove(dir.parent_path(), ec);  // once empty
}

// Every page of the menu tree, each with the route that reaches it; 0 for a page no player
// can reach (see the reasons). The in-race page shares its number 4 with the options page; the
// race route reaches it.
struct TreePage {
  int page;
  const char* route;
};
const TreePage kTree[] = {
    {1, "menus"},
    {2, "menus"},
    {3, "menus"},
    {4, "menus"},
    {5, "menus"},
    {6, "menus"},
    {7, "menus"},
    {9, "menus"},
    {11, "menus"},
    {12, "menus"},
    {13, "menus"},
    {14, "menus"},
    {15, "menus"},
    {16, "championship"},
    {17, "roster"},
    {18, "players"},
    {19, "players"},
    {21, "championship"},
    {22, "race"},
    {23, "championship"},
    {24, "championship"},
    {25, "race"},
    {26, "players"},
    {27, "championship"},
    {28, "race"},
    {30, "menus"},
    {32, "menus"},
    {33, "menus"},
    {34, "network"},
    {35, "menus"},
    {36, "race"},
    {37, "network"},
    {38, "secondmachine"},
    {39, "network"},
    {40, "network"},
    {41, "network"},
    {42, "network"},
    {43, "secondmachine"},
    {44, "network"},
    {45, "network"},
    {46, "network"},
    {47, "menus"},
    {48, "championship"},
    {49, "prize"},
    {51, "menus"},
    {52, "paintshop"},
    {53, "paintshop"},
    {54, "paintshop"},
    // Not on a route: nothing in the game leads to the two notices 29 and 50; the grand
    // championship's lost-weekend notice 31 follows the second race of a weekend not won, two
    // whole races (the championship tests drive them).
    {29, nullptr},
    {31, nullptr},
    {50, nullptr},
};

TEST(MenuTourTable, EveryPageOfTheTreeIsOnTheRouteThatShowsIt) {
  std::vector<int> pages;
  for (const TreePage& t : kTree) pages.push_back(t.page);
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(std::adjacent_find(pages.begin(), pages.end()), pages.end());
  // The fifty pages of the menus and the main page; numbers 8, 10 and 20 are not used.
  EXPECT_EQ(pages.size(), 51u);
  EXPECT_EQ(pages.front(), 1);
  EXPECT_EQ(pages.back(), 54);
  for (const TreePage& t : kTree) {
    SCOPED_TRACE("page " + std::to_string(t.page));
    // The pages a route must show: its pictures, "seen" pages and pages it waits for.
    bool onRoute = false;
    for (const Route& route : Routes())
      for (const Leg& leg : route.legs)
        for (const std::string& step : leg.steps) {
          const std::string n = std::to_string(t.page);
          if (step != "shot:" + n && step != "seen:" + n && step != "log:Menu page " + n + " " &&
              step != "next:Menu page " + n + " ")
            continue;
          EXPECT_NE(t.route, nullptr) << route.name << " shows a page listed as out of reach";
          onRoute = onRoute || (t.route && route.name == t.route);
        }
    if (t.route) {
      EXPECT_TRUE(onRoute) << t.route;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, MenuTour, ::testing::ValuesIn(Walks()),
                         [](const ::testing::TestParamInfo<Walk>& info) {
                           return info.param.look.language + "_" +
                                  std::to_string(info.param.look.width) + "_" +
                                  Routes()[info.param.route].name;
                         });
