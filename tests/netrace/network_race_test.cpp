// A network game of three Pindrel processes on 127.0.0.1, each on its own copy of the generated
// data tree with its own player and datagram port: the host announces the game by its beacon,
// the two clients find it by searching, join the lobby, chat and get ready; the host starts a
// two-lap race in a weather it draws, one client is killed during it, and the other two race
// their laps to the finish and write the same classification in the same weather. Everything is driven by scripted keys (the cars steer along the racing line
// by themselves, the script works the throttle); the network paces the frames to the wall
// clock, so the frame numbers of the scripts are moments in time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "tests/netrace/net_run_util.h"
#include "tests/support/game_tree.h"
#include "tests/support/picture.h"
#include "tests/support/results_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"
#include "Zentri/devices/network/VQConnectionDevice.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using vqtest::kStep;
using vqtest::kTrack;
constexpr int kRaceFrames = 7000;      // an upper bound: the test ends the runs once done
constexpr int kLength = 1;             // the second race length: two laps
constexpr int kWorksColours = 1;       // the red skin, the second of a class's skins by name
constexpr int kRandomWeather = 5;      // after the track's five weathers: one drawn at random
constexpr auto kLimit = std::chrono::seconds(285);
// Seconds of racing after which the host would classify the field as it stands: a safety net
// well beyond the two laps, which the cars finish (in 70 to 115 seconds, the slower car
// depending on how the frames of three processes on a busy machine keep up with the clock).
constexpr int kTwoLapLimit = 235;

using vqtest::Count;
using vqtest::Has;
using vqtest::Press;
using vqtest::ReadText;

using Machine = vqtest::NetMachine;

// (position, player) of each classified row of a results file, in file order.
std::vector<std::pair<std::string, std::string>> Classification(const std::string& csv) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& cells : vqtest::ResultRows(csv))
    if (cells.size() >= 4) out.emplace_back(cells[2], cells[3]);
  return out;
}

// The machines' profiles: a two-lap race on the chosen track in the red skin and the weather
// drawn at random (the host's choice is the one that counts; the clients take it from the
// lobby).
class RaceRun : public vqtest::NetGame {
 protected:
  RaceRun() : NetGame("qvx_net_race_", 5, kTwoLapLimit) {}

  Machine& AddMachine(const std::string& name) {
    return NetGame::AddMachine(name, [](PlayerProfile& profile) {
      profile.normal_track = vqtest::TrackIndex(kTrack);
      profile.normal_length = kLength;
      profile.normal_weather = kRandomWeather;
      profile.normal_color = kWorksColours;
    });
  }

  // `draw`: the machine draws its frames (a test reads its pictures).
  void Start(Machine& m, bool draw = false) {
    m.pid = vqtest::StartMachine(m.dir, m.seed, kStep, kRaceFrames, draw);
  }

  // Waits until done() holds, as long as the game goes on, up to the run's limit.
  bool WaitFor(const std::function<bool()>& done) { return WaitUntil(done, m_deadline); }

  Clock::time_point m_deadline;
};

// The weather named in a log's race set-up line ("" when there is none).
std::string Weather(const std::string& log) {
  const std::string mark = "weather '";
  const size_t at = log.find(mark, log.find("Race set-up: "));
  if (at == std::string::npos) return "";
  const size_t from = at + mark.size();
  return log.substr(from, log.find('\'', from) - from);
}

TEST_F(RaceRun, NetworkRaceOfThreeMachinesSharesOneClassificationAfterADrop) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  AddMachine("Bravo");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Machine& bravo = m_machines[2];

  // Each step waits for what it needs in the log (on a busy machine the three processes keep
  // to the clock unevenly, so frame numbers alone would not line the steps up). The race: once
  // it is loaded, the throttle pressed again and again and let go for a frame each second (a
  // throttle held through the start lights counts only once it was let go); the cars steer
  // themselves.
  std::string drive = "1 wait Network : race loaded\n";
  for (int f = 1; f < kRaceFrames - 1000; f += 20)
    drive += std::to_string(f) + " key up down\n" + std::to_string(f + 19) + " key up up\n";
  // Host: Multiplayer, host a game; a chat line once both have joined; the start once both
  // are ready (the start item then takes the focus).
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                   "250 wait player 2 joined\n" + Press(10, "g") + Press(14, "o") +
                   Press(18, "enter") + "18 wait the start is open\n" + Press(10, "enter") +
                   Press(40, "enter") + Press(70, "enter") + drive);
  // Clients: Multiplayer, join, search the network; once the host's chat line reached them
  // (the host waits for everybody's ready from the frame it sends it) a chat line and ready.
  const std::string join = Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                           Press(260, "enter") + Press(280, "enter");
  // Alpha drives from its green light on and takes three screenshots in the 30 frames after the
  // notice that Bravo left: the notice shows for five seconds of the race clock (which a client
  // behind the host's advances by up to 0.15 s a frame), whatever the checkpoints tell meanwhile.
  Script(alpha, join + "280 wait Chat: Hosta: go\n" + Press(20, "h") + Press(24, "i") +
                    Press(28, "enter") + Press(60, "enter") +
                    "1 wait Network : race loaded\n1 wait Network : green light\n1 key up down\n"
                    "2 wait Race message: Bravo left the game\n" +
                    Press(10, "F9") + Press(20, "F9") + Press(30, "F9") +
                    drive.substr(drive.find('\n') + 1));
  Script(bravo, join + "280 wait Chat: Hosta: go\n" + Press(10, "y") + Press(14, "o") +
                    Press(18, "enter") + Press(50, "enter") + drive);

  const auto begin = Clock::now();
  m_deadline = begin + kLimit;
  for (Machine& m : m_machines) Start(m);
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };

  // Bravo drops out a few seconds into the race.
  ASSERT_TRUE(WaitFor([&] { return Has(bravo.Log(), "Network : race state 4"); })) << bravo.Log();
  std::printf("racing after %.1f s\n", seconds());
  // A few seconds into its race, as Bravo says: its car has reached the first checkpoint and
  // Bravo shows its place there.
  ASSERT_TRUE(WaitFor([&] { return Has(bravo.Log(), "Race message 300 to Bravo: "); }))
      << bravo.Log();
  std::printf("Bravo at its first checkpoint after %.1f s\n", seconds());
  Stop(bravo);

  // The others race on to the end and take the host's classification.
  ASSERT_TRUE(WaitFor([&] {
    return Has(host.Log(), "Race results appended") && Has(alpha.Log(), "Race results appended");
  })) << host.Log()
      << "\n----\n"
      << alpha.Log();
  std::printf("results after %.1f s\n", seconds());
  const std::string hostLog = host.Log(), alphaLog = alpha.Log();
  for (const std::string* log : {&hostLog, &alphaLog}) {
    // Found, joined, chatted and raced.
    EXPECT_TRUE(Has(*log, "Chat: Alpha: hi")) << *log;
    EXPECT_TRUE(Has(*log, "Chat: Bravo: yo")) << *log;
    EXPECT_TRUE(Has(*log, "Chat: Hosta: go")) << *log;
    EXPECT_TRUE(Has(*log, "Race in game mode 6")) << *log;
    EXPECT_TRUE(Has(*log, "Network : start sequence")) << *log;
    EXPECT_TRUE(Has(*log, "(Bravo) left")) << *log;
    EXPECT_TRUE(Has(*log, "Race message: Bravo left the game")) << *log;
    EXPECT_TRUE(Has(*log, "Network : results of the race")) << *log;
  }
  EXPECT_TRUE(Has(alphaLog, "Network : joined the game as player")) << alphaLog;
  // The notice is on Alpha's screen (640 x 480) in each of its three screenshots after it.
  size_t shown = 0;
  for (size_t at = alphaLog.find("View 1 draws 'Bravo left the game'"); at != std::string::npos;
       at = alphaLog.find("View 1 draws 'Bravo left the game'", at + 1))
    ++shown;
  EXPECT_EQ(shown, 3u) << alphaLog;
  // No checkpoint's place message takes the line from it during its five seconds.
  const size_t notice = alphaLog.find("Race message: Bravo left the game (5 s from race clock ");
  ASSERT_NE(notice, std::string::npos) << alphaLog;
  const double noticeAt = std::atof(alphaLog.c_str() + alphaLog.find("race clock ", notice) + 11);
  for (size_t at = alphaLog.find("Race message 300 to Alpha", notice); at != std::string::npos;
       at = alphaLog.find("Race message 300 to Alpha", at + 1))
    EXPECT_GE(std::atof(alphaLog.c_str() + alphaLog.find("race clock ", at) + 11),
              noticeAt + 5.0 - 1e-3)
        << alphaLog.substr(notice, at - notice + 80);
  EXPECT_TRUE(Has(hostLog, "Network : race loaded")) << hostLog;
  // The host drew the weather; everybody races in it.
  EXPECT_NE(Weather(hostLog), "") << hostLog;
  EXPECT_EQ(Weather(alphaLog), Weather(hostLog)) << alphaLog;
  // A race of two laps that both cars finish: the time limit never struck.
  for (const std::string* log : {&hostLog, &alphaLog}) {
    EXPECT_TRUE(Has(*log, "2 laps")) << *log;
    EXPECT_TRUE(Has(*log, "own car on lap 1")) << *log;  // the second, counted from 0
    EXPECT_TRUE(Has(*log, "own car finished at")) << *log;
  }
  EXPECT_FALSE(Has(hostLog, "time is up")) << hostLog;

  const auto hostTable = Classification(host.Results());
  const auto alphaTable = Classification(alpha.Results());
  ASSERT_EQ(hostTable.size(), 2u) << host.Results();
  EXPECT_EQ(hostTable, alphaTable) << host.Results() << "\n----\n" << alpha.Results();
  EXPECT_EQ(hostTable[0].first, "1") << host.Results();
  EXPECT_EQ(hostTable[1].first, "2") << host.Results();
  std::vector<std::string> names = {hostTable[0].second, hostTable[1].second};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Hosta"}));
  // Both rows are classified with the race times of their own finishes, well within the limit.
  for (const auto& cells : vqtest::ResultRows(host.Results())) {
    ASSERT_GE(cells.size(), 7u) << host.Results();
    EXPECT_GT(std::atof(cells[5].c_str()), 20.0) << host.Results();
    EXPECT_LT(std::atof(cells[5].c_str()), double(kTwoLapLimit) - 1.0) << host.Results();
  }
}

// The wall-clock second of a log's green light as its frame showed it (field "wall clock ") or
// as it was due (field "due "); -1 when there is none.
double GreenWallClock(const std::string& log, const std::string& field = "wall clock ") {
  const std::string mark = "green light at race time ";
  const size_t at = log.find(mark);
  if (at == std::string::npos) return -1.0;
  const size_t wall = log.find(field, at);
  return wall == std::string::npos ? -1.0 : std::atof(log.c_str() + wall + field.size());
}

// The frames a log's first green light came after it was due; -1 when there is none.
int GreenFramesPastDue(const std::string& log) {
  const size_t at = log.find("green light at race time ");
  const size_t due = at == std::string::npos ? at : log.find(", due ", at);
  const size_t n = due == std::string::npos ? due : log.find(", ", due + 6);
  return n == std::string::npos ? -1 : std::atoi(log.c_str() + n + 2);
}

// Whether every machine's log holds its green light.
bool EveryMachineWentGreen(const std::vector<Machine>& machines) {
  return std::all_of(machines.begin(), machines.end(),
                     [](const Machine& m) { return GreenWallClock(m.Log()) >= 0.0; });
}

// The screenshots a machine's run wrote.
size_t Snapshots(const Machine& m) { return vqtest::NewScreenshots(m.dir, m.shotsBefore).size(); }

// The host's lobby picture (640 x 480): the two other players' cars turn in the display slots
// at the left of the screen, one to a row, and no third row has one.
std::vector<size_t> SlotCarPixels(const fs::path& jpeg) {
  const vqtest::Picture picture = vqtest::ReadPicture(jpeg);
  const uint8_t* rgb = picture.rgb.data();
  const uint32_t width = picture.width;
  std::vector<size_t> rows(3, 0);
  if (picture.Empty() || width != 640 || picture.height != 480) return {};
  // The rows start a text line (21 pixels) below the top and are 64 pixels high; the cars take
  // the right third of the column left of the lobby's window. The cars are red, the sky and
  // the texts are not.
  for (uint32_t row = 0; row < 3; ++row)
    for (uint32_t y = 21 + 64 * row; y < 21 + 64 * (row + 1); ++y)
      for (uint32_t x = 100; x < 165; ++x) {
        const uint8_t* p = rgb + 3 * (size_t(y) * width + x);
        if (p[0] > 110 && p[0] > p[1] + 40 && p[0] > p[2] + 40) ++rows[row];
      }
  return rows;
}

// Near-white pixels (name tags are white text) of a screenshot in a 90 x 40 box around (x, y),
// counted from the top left; -1 when the picture cannot be read.
int WhiteAround(const fs::path& jpeg, int x, int y) {
  const vqtest::Picture picture = vqtest::ReadPicture(jpeg);
  if (picture.Empty()) return -1;
  const uint8_t* rgb = picture.rgb.data();
  const uint32_t width = picture.width, height = picture.height;
  int n = 0;
  // The picture grabbed and the tags logged with it need not come from one drawing: the tag of
  // a moving car may lie some pixels from its logged point.
  for (int py = std::max(0, y - 20); py < std::min(int(height), y + 20); ++py)
    for (int px = std::max(0, x - 45); px < std::min(int(width), x + 45); ++px) {
      const uint8_t* p = rgb + 3 * (size_t(py) * width + size_t(px));
      if (p[0] > 220 && p[1] > 220 && p[2] > 220) ++n;
    }
  return n;
}

// The spread over the machines of the n-th green light (0 first) as it was due.
double DueSpread(const std::vector<Machine>& machines, size_t n) {
  std::vector<double> greens;
  for (const Machine& m : machines) {
    std::string log = m.Log();
    for (size_t k = 0; k < n; ++k) log = log.substr(log.find("green light at race time ") + 1);
    greens.push_back(GreenWallClock(log, "due "));
  }
  const auto [first, last] = std::minmax_element(greens.begin(), greens.end());
  return *first < 0.0 ? 1e9 : *last - *first;
}

// A short game of three: the lobby with everybody, their cars and a chat line (F9 on the host),
// the lights going green together; the host restarts the race and every machine's race starts
// again with it; a client asks to leave from its race menu and stays; then the host is killed
// and both clients are back in the menus with the page that says why, never on a podium. In the
// race a client sees the others' name tags. (A client killed in a race is announced on the
// other two in NetworkRaceOfThreeMachinesSharesOneClassificationAfterADrop.)
TEST_F(RaceRun, ThreeMachinesStartAndRestartTogetherAndBothClientsSeeWhenTheHostIsGone) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  AddMachine("Bravo");
  WriteConfigs();
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Machine& bravo = m_machines[2];
  // Each step waits for what it needs in the log. Host: Multiplayer, host a game; a chat line
  // once both have joined; once both are ready a screenshot of the lobby and the start. Two
  // seconds after the green light: Escape, up to "restart", Return.
  const std::string green = "1 wait Network : green light\n";
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                   "250 wait player 2 joined\n" + Press(10, "g") + Press(14, "o") +
                   Press(18, "enter") + "18 wait the start is open\n" + Press(10, "F9") +
                   Press(20, "enter") + Press(50, "enter") + Press(80, "enter") + green +
                   Press(40, "esc") + Press(60, "up") + Press(75, "enter"));
  const std::string join = Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                           Press(260, "enter") + Press(280, "enter") + "280 wait Chat: Hosta: go\n";
  // Alpha: once the host's chat line reached it a chat line, ready; after the restarted race's green light: Escape,
  // down to "leave", Return (the leave question), Return on "stay" (back to the race menu),
  // Escape. Both clients: a screenshot of the page after the host is gone.
  const std::string gone = "1 wait menu page 38\n" + Press(20, "F9");
  Script(alpha, join + Press(20, "h") + Press(24, "i") + Press(28, "enter") + Press(60, "enter") +
                    green + "1 wait the host restarts the race\n" +
                    "1 wait Network : green light\n" + Press(40, "esc") + Press(60, "down") +
                    Press(75, "enter") + Press(110, "enter") + Press(140, "esc") + gone);
  // Bravo: ready; a screenshot a second and a half into the race, with the others' name tags.
  Script(bravo, join + Press(30, "enter") + "1 wait Network : green light\n" + Press(30, "F9") +
                    "40 wait menu page 38\n" + Press(20, "F9"));

  const auto begin = Clock::now();
  m_deadline = begin + std::chrono::seconds(150);
  // The host's and Bravo's pictures are read; the frames that show the green light are compared
  // between the three machines, so Alpha draws its frames as they do.
  for (Machine& m : m_machines) Start(m, true);

  // Green on every machine, within 100 ms of wall time.
  ASSERT_TRUE(WaitFor([&] { return EveryMachineWentGreen(m_machines); }))
      << host.Log() << "\n----\n"
      << alpha.Log() << "\n----\n"
      << bravo.Log();
  std::printf("green after %.1f s\n", std::chrono::duration<double>(Clock::now() - begin).count());
  // The moments the lights were due lie within 100 ms, and each machine shows its light in the
  // first frames it runs from that moment on (counted in its frames: on a busy machine they come
  // late on the wall clock, which is the machine's, not the game's).
  std::vector<double> due;
  for (const Machine& m : m_machines) due.push_back(GreenWallClock(m.Log(), "due "));
  const auto [first, last] = std::minmax_element(due.begin(), due.end());
  std::printf("green lights (due) spread over %.3f s\n", *last - *first);
  EXPECT_LT(*last - *first, 0.1) << due[0] << " " << due[1] << " " << due[2];
  for (const Machine& m : m_machines) {
    const int late = GreenFramesPastDue(m.Log());
    std::printf("green light shown %d frames after it was due\n", late);
    EXPECT_GE(late, 1) << m.Log();
    EXPECT_LE(late, 2) << m.Log();
  }
  // The same go delay everywhere, from the host's race value.
  const std::string hostLog = host.Log();
  const size_t delay = hostLog.find("go delay ");
  ASSERT_NE(delay, std::string::npos) << hostLog;
  const std::string goDelay = hostLog.substr(delay, 14);
  for (const Machine& m : m_machines) EXPECT_TRUE(Has(m.Log(), goDelay)) << m.Log();

  // The lobby as the host saw it: all three, the chat, the two others' cars.
  for (const std::string line : {"Chat: Alpha: hi", "Chat: Hosta: go", "player 2 joined"})
    EXPECT_TRUE(Has(hostLog, line)) << hostLog;
  ASSERT_EQ(Snapshots(host), 1u);
  const std::vector<size_t> cars = SlotCarPixels(host.Shot(1));
  ASSERT_EQ(cars.size(), 3u);
  EXPECT_GT(cars[0], 10u);
  EXPECT_GT(cars[1], 10u);
  EXPECT_EQ(cars[2], 0u);

  // The host's restart: every machine's race starts again, and the lights go green together
  // once more.
  ASSERT_TRUE(WaitFor([&] {
    for (const Machine& m : m_machines)
      if (Count(m.Log(), "green light at race time ") < 2) return false;
    return true;
  })) << host.Log()
      << "\n----\n"
      << alpha.Log() << "\n----\n"
      << bravo.Log();
  EXPECT_TRUE(Has(host.Log(), "Race restart")) << host.Log();
  for (const Machine* m : {&alpha, &bravo}) {
    EXPECT_TRUE(Has(m->Log(), "Network : the host restarts the race")) << m->Log();
    EXPECT_TRUE(Has(m->Log(), "Race restart")) << m->Log();
  }
  std::printf("restarted green lights (due) spread over %.3f s\n", DueSpread(m_machines, 1));
  EXPECT_LT(DueSpread(m_machines, 1), 0.1);

  // Alpha asks to leave from its race menu and stays: the question, then the race menu again,
  // and the race goes on.
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = alpha.Log();
    const size_t asked = log.find("Menu page 41 ");
    return asked != std::string::npos && log.find("Menu page 4 '", asked) != std::string::npos;
  })) << alpha.Log();
  EXPECT_FALSE(Has(alpha.Log(), "Race ends")) << alpha.Log();

  // The host is killed: both clients' races end without results, back in the menus on the
  // page that tells the game is over.
  Stop(host);
  for (Machine* m : {&alpha, &bravo}) {
    ASSERT_TRUE(WaitFor([&] { return Has(m->Log(), "Network : menu page 38"); })) << m->Log();
    const std::string log = m->Log();
    EXPECT_TRUE(Has(log, "back to the menus")) << log;
    EXPECT_FALSE(Has(log, "Podium: ")) << log;
    EXPECT_FALSE(Has(log, "Race results appended")) << log;
    ASSERT_TRUE(WaitFor([&] { return Snapshots(*m) == (m == &bravo ? 2u : 1u); })) << m->Log();
  }
  // In the race Bravo saw the other two players' names over their cars: each tag is logged
  // with its point on the screen, and a tag on the screen is there in the picture (where the
  // grid leaves the other cars beside Bravo's at the shot, both points lie off the screen).
  const std::string bravoLog = bravo.Log();
  int shown = 0;
  for (const char* name : {"Hosta", "Alpha"}) {
    const std::string tag = std::string("View 1 name tag '") + name + "' at (";
    const size_t at = bravoLog.find(tag);
    if (at == std::string::npos) {
      // Beside Bravo on the grid, a car can stand level with the chase camera or behind it.
      EXPECT_TRUE(Has(bravoLog, std::string("View 1 name tag '") + name + "': behind the camera"))
          << bravoLog;
      continue;
    }
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(bravoLog.c_str() + at + tag.size(), "%d, %d", &x, &y), 2);
    // A tag is drawn centred on its point: one near the picture's edge is partly cut off.
    if (x < 40 || x >= 600 || y < 10 || y >= 470) continue;
    ++shown;
    const int white = WhiteAround(bravo.Shot(1), x, y);
    std::printf("name tag '%s' at (%d, %d): %d white pixels\n", name, x, y, white);
    // A tag partly hidden behind a car, or drawn some pixels from its logged point, has given
    // as few as 14 white pixels in the box.
    EXPECT_GT(white, 10) << name;
  }
  std::printf("%d of 2 name tags on the screen\n", shown);
}

// Every machine's race comes up behind its starting grid. A client's list shows who has come
// up (their clocks synchronised): at first not even the host, then the host. The host starts
// once every client has closed its list, but it waits for one that never does only as long as
// the start wait (here 10 s): then that client's list closes with the start, and the lights go
// green together all the same.
TEST_F(RaceRun, AStartingGridLeftOpenOnAClientHoldsTheStartOnlyForTheStartWait) {
  AddMachine("Hosta");
  AddMachine("Alpha");
  AddMachine("Bravo");
  WriteConfigs("netstartwait = 10\n");
  Machine& host = m_machines[0];
  Machine& alpha = m_machines[1];
  Machine& bravo = m_machines[2];
  Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                   "250 wait player 2 joined\n" + Press(10, "g") + Press(14, "o") +
                   Press(18, "enter") + "18 wait the start is open\n" + Press(10, "enter"));
  const std::string join = Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                           Press(260, "enter") + Press(280, "enter") + "280 wait Chat: Hosta: go\n";
  // Alpha: ready; on its starting grid a picture once the host has come up; no Continue.
  Script(alpha, join + Press(20, "enter") + "20 wait Menu page 25 '\n" +
                    "1 wait Network : player 0 synchronised\n" + Press(10, "F9"));
  Script(bravo, join + Press(30, "enter"));

  m_deadline = Clock::now() + std::chrono::seconds(150);
  for (Machine& m : m_machines) Start(m);
  // The host comes up only once both clients' races have: it is held (stopped) from the start of
  // its race's loading until Alpha shows its list and Bravo has closed its own, so that on a
  // busy machine, where a client may load more slowly, Alpha's list still shows the host not
  // arrived first, and Bravo's report of its closed list waits for the host to read it before
  // the host can find Bravo's start wait run out.
  ASSERT_TRUE(vqtest::WaitWhileItWorks(
      host.pid, [&] { return Has(host.Log(), "Race in game mode"); }, 60.0,
      std::chrono::seconds(600), std::chrono::milliseconds(5)))
      << host.Log();
  ASSERT_EQ(::kill(host.pid, SIGSTOP), 0);
  ASSERT_TRUE(WaitFor([&] {
    return Has(alpha.Log(), "Menu page 25 '") &&
           Has(bravo.Log(), "Network : race loaded, waiting for the start");
  })) << alpha.Log()
      << "\n----\n"
      << bravo.Log();
  // The start also waits for every client's clock: Bravo is held from here until Alpha has
  // pictured its list. On a busy machine the start wait has run out long before the host has
  // synchronised Alpha's clock, and a host that waits for nothing else then starts in the very
  // frame that brings Alpha the host's arrival. Bravo's clock, which the host synchronises only
  // once Bravo runs again, keeps the start (and so the closing of Alpha's list) after the
  // picture, whatever the load.
  ASSERT_EQ(::kill(bravo.pid, SIGSTOP), 0);
  ASSERT_FALSE(Has(bravo.Log(), "Network : clock answer")) << bravo.Log();
  ::kill(host.pid, SIGCONT);
  const auto held = Clock::now();
  const bool pictured = WaitFor([&] { return Has(alpha.Log(), "Screenshot '"); });
  ::kill(bravo.pid, SIGCONT);
  ASSERT_TRUE(pictured) << host.Log() << "\n----\n" << alpha.Log();
  // The host drops a client that reported its race loaded and then stays silent for 30 s (from
  // the host's reading of its last message, after the host's load): the time held is at most
  // how near a run came to that.
  std::printf("Bravo held for %.1f s while the host came up and Alpha pictured its list\n",
              std::chrono::duration<double>(Clock::now() - held).count());
  ASSERT_TRUE(WaitFor([&] { return EveryMachineWentGreen(m_machines); }))
      << host.Log() << "\n----\n"
      << alpha.Log() << "\n----\n"
      << bravo.Log();
  const std::string hostLog = host.Log(), alphaLog = alpha.Log(), bravoLog = bravo.Log();
  // The host waited for Alpha as long as the start wait, not for Bravo, who closed its list.
  EXPECT_TRUE(Has(hostLog,
                  "Network : Alpha did not close the start list within 10 s; the start "
                  "no longer waits for it"))
      << hostLog;
  EXPECT_FALSE(Has(hostLog, "Network : Bravo did not close")) << hostLog;
  EXPECT_TRUE(Has(bravoLog, "Network : race loaded, waiting for the start")) << bravoLog;
  EXPECT_FALSE(Has(alphaLog, "Network : race loaded")) << alphaLog;
  // Alpha's list: first nobody else has come up, then the host has; the start closed it.
  const size_t first = alphaLog.find("Start list: ");
  ASSERT_NE(first, std::string::npos) << alphaLog;
  const std::string firstLine = alphaLog.substr(first, alphaLog.find('\n', first) - first);
  EXPECT_TRUE(Has(firstLine, "Hosta (not arrived)")) << firstLine;
  EXPECT_TRUE(Has(firstLine, "Bravo (not arrived)")) << firstLine;
  EXPECT_TRUE(Has(firstLine, "Alpha (own)")) << firstLine;
  const size_t shot = alphaLog.find("Screenshot '");
  ASSERT_NE(shot, std::string::npos) << alphaLog;
  const size_t before = alphaLog.rfind("Start list: ", shot);
  const std::string shown = alphaLog.substr(before, alphaLog.find('\n', before) - before);
  EXPECT_FALSE(Has(shown, "Hosta (not arrived)")) << shown;
  // The picture shows the list (taken before the start closed it).
  const size_t closed = alphaLog.find("Network : the start came while the start list was open");
  ASSERT_NE(closed, std::string::npos) << alphaLog;
  EXPECT_LT(shot, closed) << alphaLog;
  // The lights went green together.
  std::vector<double> greens;
  for (const Machine& m : m_machines) greens.push_back(GreenWallClock(m.Log(), "due "));
  const auto [earliest, latest] = std::minmax_element(greens.begin(), greens.end());
  std::printf("green lights (due) spread over %.3f s; Alpha's list: %s\n", *latest - *earliest,
              shown.c_str());
  EXPECT_LT(*latest - *earliest, 0.1);
  EXPECT_EQ(Snapshots(alpha), 1u);
}

// A rectangle of a "Lobby columns at" log line: "(x0, y0)-(x1, y1)" after `name `, from the
// top left of the screen; false when the column is "none" or missing.
bool Column(const std::string& line, const std::string& name, int (&r)[4]) {
  const size_t at = line.find(name + " (");
  return at != std::string::npos &&
         std::sscanf(line.c_str() + at + name.size() + 1, "(%d, %d)-(%d, %d)", &r[0], &r[1], &r[2],
                     &r[3]) == 4;
}

// The lobby on the smallest screen in a language whose lobby page is wide (the columns go below
// the window: a full game of eight players there) and on the smallest and largest screen in
// English (beside it), three players each: every column lies inside the screen, off the window
// and off every other column, the page keeps its help box beside the columns (below them it
// gives its room to the players' lines), every player has a line, the own car is shown large
// enough to be seen, and the chat line arrives. The host takes a screenshot.
TEST_F(RaceRun, TheLobbyListsEveryPlayerAndKeepsItsColumnsApartInsideTheScreen) {
  struct Case {
    const char* language;
    int width, height;
    const char* placement;
    int players;
  };
  const char* const kNames[] = {"Hosta", "Alpha", "Bravo", "Delta",
                                "Echoe", "Foxtr", "Golfo", "Hotel"};
  const fs::path root = m_base;
  for (const Case& c : {Case{"francais", 640, 480, "below the window, without its help box", 8},
                        Case{"english", 640, 480, "beside the window, with its help box", 3},
                        Case{"english", 1024, 768, "beside the window, with its help box", 3}}) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.width));
    m_base = root / (std::string(c.language) + std::to_string(c.width));
    m_machines.clear();
    for (int i = 0; i < c.players; ++i) AddMachine(kNames[i]);
    WriteConfigs(std::string("language = ") + c.language +
                 "\nhorizontalresolution = " + std::to_string(c.width) +
                 "\nverticalresolution = " + std::to_string(c.height) + "\n");
    Machine& host = m_machines[0];
    // Host: its chat line once everybody has joined; a screenshot once all are ready. The
    // clients chat and get ready once the host's line reached them.
    Script(host, Press(220, "down") + Press(230, "enter") + Press(250, "enter") +
                     "250 wait player " + std::to_string(c.players - 1) + " joined\n" +
                     Press(10, "g") + Press(14, "o") + Press(18, "enter") +
                     "18 wait the start is open\n" + Press(20, "F9"));
    const std::string join = Press(220, "down") + Press(230, "enter") + Press(250, "down") +
                             Press(260, "enter") + Press(280, "enter") +
                             "280 wait Chat: Hosta: go\n";
    Script(m_machines[1],
           join + Press(20, "h") + Press(24, "i") + Press(28, "enter") + Press(40, "enter"));
    for (int i = 2; i < c.players; ++i) Script(m_machines[size_t(i)], join + Press(20, "enter"));
    m_deadline = Clock::now() + std::chrono::seconds(180);
    for (Machine& m : m_machines) Start(m);
    ASSERT_TRUE(WaitFor([&] { return Snapshots(host) == 1; })) << host.Log();
    for (Machine& m : m_machines) Stop(m);

    const std::string log = host.Log();
    EXPECT_TRUE(Has(log, "Chat: Alpha: hi")) << log;
    // The last layout, with every other player in a slot.
    const std::string players = std::to_string(c.players);
    const std::string mark = "Lobby columns at " + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + " " + c.placement + ": " + players +
                             " of " + players + " players listed; ";
    const size_t at = log.rfind(mark);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);  // the next case's forks would write it again
    int window[4] = {};
    ASSERT_TRUE(Column(line, "window", window)) << line;
    const char* const names[] = {"players", "slots", "own car", "chat"};
    int boxes[4][4] = {};
    for (int i = 0; i < 4; ++i) {
      int(&r)[4] = boxes[i];
      ASSERT_TRUE(Column(line, names[i], r)) << names[i] << ": " << line;
      EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[2] <= c.width && r[3] <= c.height)
          << names[i] << ": " << line;
      for (int j = -1; j < i; ++j) {
        const int* o = j < 0 ? window : boxes[j];
        const bool apart = r[2] <= o[0] || r[0] >= o[2] || r[3] <= o[1] || r[1] >= o[3];
        EXPECT_TRUE(apart) << names[i] << " and " << (j < 0 ? "window" : names[j]) << ": " << line;
      }
    }
    // The own car: at least a sixth of the screen across.
    EXPECT_GE(boxes[2][2] - boxes[2][0], c.width / 6) << line;
    // Up to eight copies of the data tree a case: each case's go before the next case's are made.
    vqtest::EndCopies(m_base, HasFailure(), VQ_GAME_DIR);
  }
  m_base = root;
}

}  // namespace
