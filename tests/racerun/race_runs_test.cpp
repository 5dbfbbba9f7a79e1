// Whole runs of Pindrel from the menus through races and back, on copies of the generated data
// tree: the intro is skipped by keys, the menus and the cars are driven by scripted keys, and the
// game log and the --results file tell what happened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/InputCodes.h"
#include "tests/support/game_tree.h"
#include "tests/support/profile_file.h"
#include "tests/support/results_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"

namespace fs = std::filesystem;

namespace {

using vqtest::ReadText;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// At 0.01 s a frame the intro is skipped by one key in each of its pictures and the main menu
// is up by frame 200.
constexpr int kMenusUp = 200;

class RaceRun : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("qvx_race_runs_" + std::to_string(::getpid())) / info->name();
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
  // Key presses (down on the frame, up on the next) after the intro's skips, and held keys.
  void Script(const std::vector<std::pair<int, std::string>>& presses,
              const std::vector<std::tuple<int, int, std::string>>& holds = {}) {
    std::string script;
    for (int frame : {3, 40, 120}) script += Press(frame, "space");
    for (const auto& p : presses) script += Press(p.first, p.second);
    for (const auto& [from, to, key] : holds)
      script += std::to_string(from) + " key " + key + " down\n" + std::to_string(to) + " key " +
                key + " up\n";
    fs::remove(m_dir / "input.txt");
    std::ofstream(m_dir / "input.txt") << script;
  }
  static std::string Press(int frame, const std::string& key) {
    return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) + " key " +
           key + " up\n";
  }
  // Presses of a key every `every` frames in [from, to).
  static void Repeat(std::vector<std::pair<int, std::string>>& out, int from, int to, int every,
                     const std::string& key) {
    for (int f = from; f < to; f += every) out.emplace_back(f, key);
  }
  // Runs the game in the working folder (the data folder unless a test chose another, which then
  // holds the script) with the results file named from there: by its whole path, or relative
  // when the test gave m_resultsName.
  int Run(int frames, uint32_t seed = 7, const std::string& step = "0.01",
          const std::string& extra = "") {
    const fs::path work = m_workDir.empty() ? m_dir : m_workDir;
    const fs::path results = m_resultsName.empty() ? m_dir / "results.csv" : work / m_resultsName;
    vqtest::ContinueEveryStartList(work / "input.txt");
    m_profileBefore = std::make_unique<vqtest::HeldFileId>(m_dir / "Data/Players/Driver.bin");
    m_configBefore = std::make_unique<vqtest::HeldFileId>(m_dir / "Config.ini");
    const std::string command = "'" + vqtest::BinDir() + "'/Pindrel --headless --fixed-step " +
                                step + " --seed " + std::to_string(seed) + " --frames " +
                                std::to_string(frames) + " --input input.txt --results '" +
                                (m_resultsName.empty() ? results.string() : m_resultsName) +
                                "' --data '" + m_dir.string() + "' " + extra;
    const int status = vqtest::RunCommand(command, &m_out, work.string());
    m_log = ReadText(m_dir / "qvxlog.txt");
    m_results = ReadText(results);
    return status;
  }
  // The last run wrote the profile and Config.ini anew (new files renamed over the old ones).
  void ExpectProfileAndConfigWrittenAnew() const {
    ASSERT_TRUE(m_profileBefore && m_configBefore);
    EXPECT_NE(vqtest::FileId(m_dir / "Data/Players/Driver.bin"), m_profileBefore->Id());
    EXPECT_NE(vqtest::FileId(m_dir / "Config.ini"), m_configBefore->Id());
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

  // Sets the stored profile's single-race track (by name), length (an index of the lengths list: 0 is one lap),
  // number of opponents, and (when given) class and race type, the way the set-up page would leave
  // them; a given class is also opened for the player.
  void SetRaceSetUp(const std::string& track, int32_t length, int32_t opponents,
                    int32_t classIndex = -1, int32_t raceType = -1, int32_t weather = -1) {
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", [&](PlayerProfile& profile) {
      profile.normal_track = vqtest::TrackIndex(m_dir, track);
      profile.normal_length = length;
      profile.normal_opponents = opponents;
      if (classIndex >= 0) profile.normal_frame = classIndex;
      // The player has opened the class (a single race takes only opened classes).
      if (classIndex >= 0 && classIndex < PROFILE_MAX_CLASSES)
        profile.unlocked_cars[classIndex] = 1;
      if (raceType >= 0) profile.normal_racetype = raceType;
      if (weather >= 0) profile.normal_weather = weather;
    });
  }

  fs::path m_dir, m_workDir;
  std::string m_resultsName;
  std::string m_out, m_log, m_results;
  std::unique_ptr<vqtest::HeldFileId> m_profileBefore,
      m_configBefore;  // their identities before the run
};

}  // namespace

namespace {

// Main menu: Single player, Single race, Start (the race of the first player's set-up).
const std::vector<std::pair<int, std::string>> kStartSingleRace = {
    {220, "enter"}, {240, "down"}, {260, "enter"}, {280, "enter"}};

// The number after "Race start: " / "Race teardown: " in the log.
std::vector<int> HandlerCounts(const std::string& log, const std::string& what) {
  std::vector<int> out;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
    out.push_back(std::atoi(log.c_str() + at + what.size()));
  return out;
}

}  // namespace

TEST_F(RaceRun, PauseResumeRestartAndLeaveFromTheInRaceMenu) {
  auto keys = kStartSingleRace;
  // Escape opens the menu (paused), Return resumes; Escape, Up to "restart", Return; Escape,
  // Down to "leave", Return; then the main menu's quit page and the outro.
  keys.insert(keys.end(), {{1000, "esc"},
                           {1050, "enter"},
                           {1100, "esc"},
                           {1150, "up"},
                           {1170, "enter"},
                           {1300, "esc"},
                           {1350, "down"},
                           {1370, "enter"},
                           {1500, "up"},
                           {1520, "enter"},
                           {1540, "enter"},
                           {1700, "space"},
                           {1720, "space"}});
  Script(keys, {{600, 900, "up"}});
  ASSERT_EQ(Run(4000), 0) << m_out;
  // The car scene's collision-sphere markers (body and wheels) became the car's contact spheres.
  ExpectInOrder({"Menus end: race in game mode 3", "Race in game mode 3",
                 "_2.vqo': 12 collision spheres", "Race views: 1", "Race round starts",
                 "In-race menu", "Race paused", "Race resumed", "In-race menu", "Race paused",
                 "Race restart", "Race round starts", "In-race menu", "Race paused", "Race ends",
                 "Menu page 1 'Main menu'", "Menus end: quit", "Outro end", "Program end"});
  EXPECT_EQ(Count(m_log, "Race round starts"), 2u);
  // One teardown: the race's key handler is gone and nothing else was popped with it.
  EXPECT_EQ(HandlerCounts(m_log, "Race start: "), HandlerCounts(m_log, "Race teardown: "));
  ExpectProfileAndConfigWrittenAnew();
}

TEST_F(RaceRun, PagesReachedFromTheInRaceMenuLeadBackToItAndResumeResumes) {
  auto keys = kStartSingleRace;
  // Escape opens the in-race menu (the race pauses) on "resume"; five steps up (over restart,
  // new grid, sound and gamma) to "controls", Return; Escape goes back to the in-race menu, a
  // second Escape resumes the race. Then the race is left through its menu and the game quits.
  keys.insert(keys.end(), {{1000, "esc"},
                           {1035, "up"},
                           {1045, "up"},
                           {1055, "up"},
                           {1065, "up"},
                           {1075, "up"},
                           {1090, "enter"},
                           {1130, "esc"},
                           {1170, "esc"},
                           {1250, "esc"},
                           {1290, "down"},
                           {1310, "enter"},
                           {1450, "up"},
                           {1470, "enter"},
                           {1490, "enter"},
                           {1600, "space"},
                           {1620, "space"}});
  Script(keys);
  ASSERT_EQ(Run(1800), 0) << m_out;
  ExpectInOrder({"Race round starts", "In-race menu", "Race paused", "Menu page 5 'Controls'",
                 "Menu page 4 'Options'", "Race resumed", "In-race menu", "Race paused",
                 "Race ends", "Menu page 1 'Main menu'", "Menus end: quit", "Program end"});
  // The main menu never came up over the race, and the race was resumed, not paused, by the
  // resume item.
  const std::string race = m_log.substr(m_log.find("Race round starts"),
                                        m_log.find("Race ends") - m_log.find("Race round starts"));
  EXPECT_EQ(race.find("Menu page 1 "), std::string::npos) << race;
  EXPECT_EQ(Count(race, "Race paused"), 2u) << race;
  EXPECT_EQ(Count(race, "Race resumed"), 1u) << race;
}

TEST_F(RaceRun, TheInRaceSoundPageReachesTheMusicPlayer) {
  // In the race's menu: up to "sound" (over restart and new grid), Return; down to the music
  // volume, two steps left; down to the music mode, right (mode 2 to off), right (off to 1).
  auto keys = kStartSingleRace;
  keys.insert(keys.end(), {{1000, "esc"},
                           {1030, "up"},
                           {1040, "up"},
                           {1050, "up"},
                           {1070, "enter"},
                           {1090, "down"},
                           {1100, "down"},
                           {1110, "down"},
                           {1120, "down"},
                           {1130, "left"},
                           {1140, "left"},
                           {1150, "down"},
                           {1160, "down"},
                           {1170, "down"},
                           {1180, "down"},
                           {1190, "right"},
                           {1200, "right"}});
  Script(keys);
  ASSERT_EQ(Run(1250), 0) << m_out;
  // The music plays at the music volume times the master volume (0.7 x 1.0 by default): 0.6,
  // then 0.5; the mode off stops it, mode 1 picks a race title and plays it again.
  ExpectInOrder({"Race music '", "Race round starts", "In-race menu", "Menu page 7 'Sound'",
                 "Music volume 0.60", "Music volume 0.50", "Music mode 0: race music off",
                 "Music mode 1: race music picked again", "Race music '",
                 "' (paused with the race)"});
}

TEST_F(RaceRun, ASecondRaceHoldsNoMoreTexturesThanTheFirst) {
  // A single race left from the in-race menu, the same race again from the main page, left too.
  auto keys = kStartSingleRace;
  keys.insert(keys.end(), {{900, "esc"}, {950, "down"}, {970, "enter"}});
  for (const auto& [frame, key] : kStartSingleRace) keys.emplace_back(frame + 900, key);
  keys.insert(keys.end(), {{1800, "esc"}, {1850, "down"}, {1870, "enter"}});
  Script(keys);
  ASSERT_EQ(Run(2000), 0) << m_out;
  ExpectInOrder({"Car paint: class ", "Race ends", "Race teardown: ", "Car paint: class ",
                 "Race ends", "Race teardown: "});
  // The textures the display holds after each race: the second car's paint went as the first's.
  std::vector<int> held;
  const std::string teardown = "Race teardown: ";
  for (size_t at = m_log.find(teardown); at != std::string::npos;
       at = m_log.find(teardown, at + 1)) {
    const size_t comma = m_log.find(", ", at);
    ASSERT_NE(comma, std::string::npos) << m_log;
    held.push_back(std::atoi(m_log.c_str() + comma + 2));
  }
  ASSERT_EQ(held.size(), 2u) << m_log;
  EXPECT_GT(held[0], 0);
  EXPECT_EQ(held[1], held[0]) << m_log;
}

TEST_F(RaceRun, TwoLocalPlayersShareTheWindowAsASplitScreen) {
  // Main menu: Multiplayer, Split screen (third item), Start; leave through the in-race menu.
  Script({{220, "down"},
          {230, "enter"},
          {250, "down"},
          {260, "down"},
          {270, "enter"},
          {290, "enter"},
          {800, "esc"},
          {850, "down"},
          {870, "enter"}},
         {{500, 700, "up"}, {500, 700, "i"}});
  ASSERT_EQ(Run(1200), 0) << m_out;
  ExpectInOrder({"Menus end: race in game mode 2", "Race in game mode 2", "Race loaded: 2 cars",
                 "Race views: 2", "Race round starts", "In-race menu", "Race ends",
                 "Menu page 1 'Main menu'"});
  EXPECT_EQ(HandlerCounts(m_log, "Race start: "), HandlerCounts(m_log, "Race teardown: "));
}

TEST_F(RaceRun, ATrackWithoutCamerasShowsItsErrorAndReturnsToTheMenus) {
  // The camera files of the tracks hold no camera: the race is not run.
  for (const auto& entry : fs::directory_iterator(m_dir / "Data/Tracks"))
    if (entry.path().filename().string().find("_cams.bin") != std::string::npos) {
      fs::remove(entry.path());
      std::ofstream(entry.path());
    }
  Script(kStartSingleRace);
  ASSERT_EQ(Run(600), 0) << m_out;
  ExpectInOrder({"Race in game mode 3", "Error : No cameras defined! (Need at least one)",
                 "Race teardown", "Menu page 1 'Main menu'"});
  EXPECT_EQ(m_log.find("Race round starts"), std::string::npos);
}

TEST_F(RaceRun, TheIdleRaceOfComputerDriversRepeatsExactlyWithTheSameSeed) {
  // No keys after the intro: the main menu's idle countdown starts a one-lap race of computer
  // drivers, which ends by itself and is written to the results file. Large frame steps keep
  // the run short. The second run, started in another folder with the script and the results
  // file given relative to it, writes the same results there. The run ends with the race (a
  // short track leaves time for another).
  Script({});
  // A look at the HUD at every car's first crossing of the line and at every finish.
  std::ofstream(m_dir / "input.txt", std::ios::app)
      << "121 wait Race teardown\n5 quit\n0 key F9 when Lap: \n0 key F9 when Finished: \n";
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    fs::remove(m_dir / "results.csv");
    if (run == 1) {
      // The second run starts in another folder and names its script and results file from
      // there, not from the data folder.
      m_workDir = m_dir / "elsewhere";
      fs::create_directories(m_workDir);
      fs::copy_file(m_dir / "input.txt", m_workDir / "input.txt");
      fs::remove(m_dir / "input.txt");
      m_resultsName = "results.csv";
    }
    ASSERT_EQ(Run(3600, 11, "0.05"), 0) << m_out;
    EXPECT_TRUE(fs::exists((m_workDir.empty() ? m_dir : m_workDir) / "results.csv"));
    if (run == 1) {
      EXPECT_FALSE(fs::exists(m_dir / "results.csv"));
    }
    ExpectInOrder({"Idle countdown: race of computer drivers", "Race in game mode 5",
                   "Race round starts", "Race result: 1 ", "Race results appended", "Race ends",
                   "Race teardown"});
    const auto rows = vqtest::ResultRows(m_results);
    ASSERT_GE(rows.size(), 2u) << m_results;
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_GE(rows[i].size(), 7u) << m_results;
      EXPECT_EQ(rows[i][2], std::to_string(i + 1)) << m_results;  // classified in order
      EXPECT_GT(std::atof(rows[i][5].c_str()), 10.0) << m_results;
    }
    // The record the HUD shows for the car it follows is a lap some car drove (its best lap of
    // the race, in the results file), or blank before it has driven one: never the driver's
    // reference time, which no car drove ("1:52:00" in a race of 34-55 s laps).
    int blank = 0, laps = 0;
    const std::string key = ", record ";
    for (size_t at = m_log.find(key); at != std::string::npos; at = m_log.find(key, at + 1)) {
      const std::string shown = m_log.substr(at + key.size(), 8);
      if (shown == "--:--:--") {
        ++blank;
        continue;
      }
      unsigned m = 0, sec = 0, h = 0;
      ASSERT_EQ(std::sscanf(shown.c_str(), "%u:%u:%u", &m, &sec, &h), 3) << shown;
      const double seconds = m * 60.0 + sec + h * 0.01;
      bool driven = false;
      for (const auto& row : rows) driven |= std::fabs(std::atof(row[6].c_str()) - seconds) < 0.006;
      EXPECT_TRUE(driven) << shown << "\n" << m_results;
      ++laps;
    }
    EXPECT_GT(blank, 0) << m_log;
    EXPECT_GT(laps, 0) << m_log;
    runs.push_back(m_results);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(RaceRun, TheSameSeedPlaysTheSameSessionSideBySideOnABusyMachine) {
  // Two runs of the same seed at once, each on its own copy of the tree, while busy loops keep
  // every processor of the machine at work: the sound and music threads, the loader and the
  // physics threads run in real time, at a different pace in each run, and none of them may
  // move the draws that decide the session (the idle races' tracks, their seeds and weather).
  // No keys: the idle countdown starts the races of computer drivers one after another, and
  // both runs write the same results file, race for race.
  Script({});
  const fs::path second = m_dir.parent_path() / (m_dir.filename().string() + "_second");
  vqtest::CopyGameTree(VQ_GAME_DIR, second);
  fs::copy_file(m_dir / "input.txt", second / "input.txt");
  std::atomic<bool> busy{true};
  std::vector<std::thread> loops;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    loops.emplace_back([&busy] {
      volatile uint64_t n = 0;
      while (busy.load(std::memory_order_relaxed)) n = n + 1;
    });
  std::string out[2];
  int status[2] = {-1, -1};
  const fs::path dirs[2] = {m_dir, second};
  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i)
    runs.emplace_back([&, i] {
      status[i] = vqtest::RunCommand(
          "'" + vqtest::BinDir() + "'/Pindrel --headless --fixed-step 0.1 --seed 7 --frames 2600" +
              " --input input.txt --results results.csv --data '" + dirs[i].string() + "'",
          &out[i], dirs[i].string());
    });
  for (std::thread& t : runs) t.join();
  busy = false;
  for (std::thread& t : loops) t.join();
  const std::string results[2] = {ReadText(m_dir / "results.csv"),
                                  ReadText(second / "results.csv")};
  const std::string logs[2] = {ReadText(m_dir / "qvxlog.txt"), ReadText(second / "qvxlog.txt")};
  vqtest::EndCopy(second, HasFailure() || results[0] != results[1], VQ_GAME_DIR);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(status[i], 0) << out[i];
    EXPECT_GE(Count(logs[i], "Race results appended"), 2u) << logs[i];
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(RaceRun, TheIdleRaceInSlowFramesFinishesAsInShortOnes) {
  // On the wall clock, every frame of the race held up for 400 ms (as a big window drawn in
  // software on a busy machine; the frames sleep, the race sees only their length): the
  // computer drivers race as in short frames, each finishes its lap, and none is put back onto
  // the line for a long lap.
  Script({});
  std::string race = "121 wait Race round starts\n";
  // 175 frames of at least 0.4 s: the race clock reaches 70 s, past the last finish (about
  // 60 s in short frames, up to 64 s in these), and the run is over in under two minutes.
  race += vqtest::Asleep(1, 175, 400);
  std::ofstream(m_dir / "input.txt", std::ios::app) << race << "176 quit\n";
  vqtest::ContinueEveryStartList(m_dir / "input.txt");
  const std::string command = "'" + vqtest::BinDir() + "'/Pindrel --headless --seed 7 " +
                              "--frames 100000 --input input.txt --data '" + m_dir.string() + "'";
  ASSERT_EQ(vqtest::RunCommand(command, &m_out, m_dir.string()), 0) << m_out;
  m_log = ReadText(m_dir / "qvxlog.txt");
  ExpectInOrder({"Race in game mode 5", "Race round starts", "Green light", "Finished: "});
  EXPECT_EQ(Count(m_log, "Finished: "), 8u) << m_log;
  EXPECT_EQ(Count(m_log, "Long lap: "), 0u) << m_log;
}

TEST_F(RaceRun, TheIdleRaceWatchesItsCarFromTracksideCamerasThatZoomInOnIt) {
  // The race of computer drivers moves its view to the trackside cameras at the lap line. Each
  // one zooms in on the car it watches: a camera that zoomed out instead showed the car as a
  // speck of a few pixels at the far end of its stretch.
  Script({});
  std::string race = "1 wait Green light\n";
  for (int frame = 200; frame <= 600; frame += 50) race += Press(frame, "F9");
  std::ofstream(m_dir / "input.txt", std::ios::app) << race << "620 quit\n";
  ASSERT_EQ(Run(3000, 7, "0.05"), 0) << m_out;
  // Each shot's camera and how wide it sees (its field of view across: 60 degrees unzoomed).
  std::vector<std::pair<std::string, float>> shots;
  std::istringstream lines(m_log);
  std::string name;
  for (std::string line; std::getline(lines, line);) {
    char camera[32] = {};
    float x = 0, y = 0, z = 0, across = 0;
    if (std::sscanf(line.c_str(), "View 1: camera '%31[^']'", camera) == 1) name = camera;
    if (std::sscanf(line.c_str(), "View 1: camera at (%f, %f, %f), %f degrees across", &x, &y, &z,
                    &across) == 4)
      shots.emplace_back(name, across);
  }
  ASSERT_EQ(shots.size(), 9u) << m_log;
  int trackside = 0, zoomed = 0;
  for (const auto& [camera, across] : shots) {
    if (camera.rfind("trackside", 0) != 0) continue;
    ++trackside;
    EXPECT_LE(across, 60.5f) << camera;
    zoomed += across < 30.0f;
  }
  EXPECT_GE(trackside, 6) << m_log;
  EXPECT_GE(zoomed, trackside / 2) << m_log;
}

TEST_F(RaceRun, TheIdleRaceOfTheForestFilmsItsCarWithNoTreeInFront) {
  // The race of computer drivers in the forest (the idle race of seed 2), filmed from the
  // trackside cameras, which stand beyond the verge where the woods begin: each picture's log
  // tells what of the track's scenery the rays through the frame meet first in front of the
  // followed car. No object covers more than a third of the frame, and the car is in sight.
  Script({});
  std::string race = "1 wait Green light\n";
  for (int frame = 200; frame <= 550; frame += 50) race += Press(frame, "F9");
  std::ofstream(m_dir / "input.txt", std::ios::app) << race << "560 quit\n";
  ASSERT_EQ(Run(3000, 2, "0.05"), 0) << m_out;
  ASSERT_NE(m_log.find("Race set-up: track 'forest'"), std::string::npos) << m_log;
  int shots = 0;
  std::istringstream lines(m_log);
  for (std::string line; std::getline(lines, line);) {
    char object[32] = {};
    float share = 0;
    const size_t at = line.find("in front of the followed car '");
    if (at == std::string::npos) continue;
    ASSERT_EQ(std::sscanf(line.c_str() + at, "in front of the followed car '%31[^']' covers %f%%",
                          object, &share),
              2)
        << line;
    ++shots;
    EXPECT_LE(share, 100.0f / 3.0f) << line;
    EXPECT_NE(line.find("the car is in sight"), std::string::npos) << line;
  }
  EXPECT_EQ(shots, 8) << m_log;
}

TEST_F(RaceRun, TheIdleRaceIsTheSameToTheBitOnOnePhysicsThreadAndOnFour) {
  // The idle race of computer drivers (their planning and the collision sounds are callbacks of
  // the physics) with the same seed, its physics on one thread and on four: the same results
  // file and the same race in the log, from the grid to the last car's finish.
  Script({});
  std::ofstream(m_dir / "input.txt", std::ios::app) << "121 wait Race teardown\n5 quit\n";
  // The race in the log: each car's finish (without the sound device's position at the time),
  // the rescues and the digest of the cars' states at the end. (Not the count of collision
  // sounds: one starts only on a free voice, and the sound thread frees them in real time, which
  // a fixed-step run on a loaded machine outruns by more or less.)
  auto race = [](const std::string& log) {
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      for (const char* what : {"Race result: ", "Computer drivers' rescues: "})
        if (line.find(what) != std::string::npos) lines += line.substr(line.find(what)) + "\n";
      const size_t digest = line.find("cars' states ");
      if (line.find("Race physics: ") != std::string::npos && digest != std::string::npos)
        lines += line.substr(digest) + "\n";
    }
    for (size_t at = lines.find("; sound output"); at != std::string::npos;
         at = lines.find("; sound output"))
      lines.erase(at, lines.find(')', at) - at);
    return lines;
  };
  std::vector<std::string> results, logs;
  for (const char* threads : {"1", "4"}) {
    fs::remove(m_dir / "results.csv");
    ASSERT_EQ(Run(3600, 11, "0.05", std::string("--physics-threads ") + threads), 0) << m_out;
    ExpectInOrder({"Race in game mode 5", "Race loaded: ",
                   std::string("Race physics on ") + threads + " thread", "Race round starts",
                   "Race result: 1 ", "Race results appended", "Race physics: "});
    // Every sub-step on the threads asked for.
    const size_t line = m_log.find("Race physics: ", m_log.find("Race results appended"));
    unsigned all = 0, onThreads = 0, count = 0;
    ASSERT_EQ(
        std::sscanf(m_log.c_str() + line, "Race physics: %u sub-steps, %u of them on %u threads",
                    &all, &onThreads, &count),
        3)
        << m_log.substr(line, 120);
    EXPECT_GT(all, 500u);
    EXPECT_EQ(onThreads, threads[0] == '1' ? 0u : all);
    EXPECT_EQ(count, unsigned(std::atoi(threads)));
    ASSERT_GE(vqtest::ResultRows(m_results).size(), 2u) << m_results;
    results.push_back(m_results);
    logs.push_back(race(m_log));
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(logs[0].find("Race result: 8 "), std::string::npos) << logs[0];
  EXPECT_NE(logs[0].find("cars' states "), std::string::npos) << logs[0];
  EXPECT_EQ(logs[0], logs[1]);
}

TEST_F(RaceRun, WrongPhysicsThreadCountsAreRefused) {
  for (const char* count : {"0", "17", "four"}) {
    std::string out;
    const int status =
        vqtest::RunCommand("'" + vqtest::BinDir() + "'/Pindrel --headless --physics-threads " +
                               count + " --data '" + m_dir.string() + "'",
                           &out, m_dir.string());
    EXPECT_NE(status, 0) << count;
    EXPECT_NE(out.find("--physics-threads needs a number from 1 to 16"), std::string::npos) << out;
  }
}

// A single race in the monster truck: its scene gives twelve contact spheres, the last four
// (its tyres) touch with the tyre material; the collision sounds take their values from the
// collision materials file; the in-race restart starts a second round after its own go delay.
TEST_F(RaceRun, AMonsterRaceSetsItsTyresAndEveryRoundDrawsItsGoDelay) {
  SetRaceSetUp("harbour", 0, 1, 10);  // the monster truck, class 10 of the sample data
  Script(kStartSingleRace);
  // After the green light Escape, Up to "restart", Return: the second round. (A race loads
  // within the frame of the key that starts it, so each wait starts with its key.)
  std::ofstream(m_dir / "input.txt", std::ios::app)
      << "280 wait Race round starts\n450 key esc down\n451 key esc up\n480 key up down\n"
         "481 key up up\n500 key enter down\n500 wait Race round starts\n1 key enter up\n"
         "10 quit\n";
  ASSERT_EQ(Run(6000, 5, "0.02"), 0) << m_out;
  ExpectInOrder({"Race set-up: track 'harbour'",
                 "Collision sounds from 2.00 m/s of impact, gain 0.30 + 0.05 per m/s",
                 "monster_2.vqo': 12 collision spheres",
                 "Car 'monster': contact spheres 9-12 on the 'monstertire' material",
                 "Car of 'Driver': class 10, flip torque x50", "Race round starts (go delay ",
                 "Race restart", "Race round starts (go delay "});
  std::vector<double> delays;
  const std::string what = "Race round starts (go delay ";
  for (size_t at = m_log.find(what); at != std::string::npos; at = m_log.find(what, at + 1))
    delays.push_back(std::atof(m_log.c_str() + at + what.size()));
  ASSERT_EQ(delays.size(), 2u);
  for (double d : delays) {
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 0.5);
  }
  EXPECT_NE(delays[0], delays[1]);
}

// Every entry of the set-up page's weather list starts a race in a variant of the track: the
// track's five variants each once, then "random", which draws one of them.
// One case per entry of the weather list (each loads a race), so that each stays short.
class WeatherListRun : public RaceRun, public ::testing::WithParamInterface<int32_t> {};

TEST_P(WeatherListRun, EveryEntryOfTheWeatherListLoadsItsRace) {
  const char* const variants[] = {"sunny", "overcast", "evening", "showers", "thunderstorm"};
  const int32_t entry = GetParam();
  SetRaceSetUp("harbour", 0, 1, -1, -1, entry);
  auto keys = kStartSingleRace;
  Script(keys);
  // The wait runs from the key that starts the race, before the race can have loaded; the run
  // ends ten frames into the countdown.
  std::ofstream(m_dir / "input.txt", std::ios::app) << "280 wait Race round starts\n10 quit\n";
  ASSERT_EQ(Run(6000, 20 + uint32_t(entry)), 0) << m_out;
  ExpectInOrder({"Race in game mode 3", "Race set-up: track 'harbour'", "Loaded track weather file",
                 "Using weather config", "Race loaded: 2 cars", "Race round starts", "Race ends"});
  EXPECT_EQ(m_log.find("Green light"), std::string::npos) << m_log;
  const size_t at = m_log.find("Race set-up: track 'harbour', weather '");
  ASSERT_NE(at, std::string::npos);
  const std::string weather = m_log.substr(at + 39, m_log.find('\'', at + 39) - at - 39);
  if (entry < 5)
    EXPECT_EQ(weather, variants[entry]);
  else
    EXPECT_NE(std::find(std::begin(variants), std::end(variants), weather), std::end(variants))
        << weather;
}

// Entries 0-4 are the harbour's five variants, 5 is "Random".
INSTANTIATE_TEST_SUITE_P(RaceRun, WeatherListRun, ::testing::Range(0, 6));

// A single race comes up behind its starting grid: the page lists the field in grid order with
// the player's own line, and the race waits (no countdown, the cars on the grid) for as long as
// the page is up; Continue closes it and the countdown runs as always. The same again after a
// restart from the in-race menu. The picture of the page is kept with the run's folder when the
// test fails.
TEST_F(RaceRun, ASingleRaceWaitsBehindItsStartingGridUntilContinue) {
  SetRaceSetUp("harbour", 0, 2);
  Script(kStartSingleRace);
  // 2.5 s after the page came up (the countdown would have begun at 2 s) a picture, then
  // Continue; in the countdown the in-race menu's restart, the page again, Continue.
  std::ofstream(m_dir / "input.txt", std::ios::app)
      << "280 wait Menu page 25 '\n250 key F9 down\n251 key F9 up\n260 key enter down\n"
         "261 key enter up\n261 wait Countdown 5\n10 key esc down\n11 key esc up\n"
         "25 key F9 down\n26 key F9 up\n"
         "30 key up down\n31 key up up\n50 key enter down\n50 wait Menu page 25 '\n"
         "1 key enter up\n20 key enter down\n21 key enter up\n21 wait Countdown 5\n5 quit\n";
  ASSERT_EQ(Run(3000), 0) << m_out;
  // No HUD under the starting grid's page nor under the in-race menu: the HUD draws nothing in
  // their pictures (its texts, bars, gauges and map would cross the pages' frames and stand
  // under their items), and is back on the race once each page is closed.
  ExpectInOrder({"Menu page 25 'Starting grid'", "Race HUDs put away under the page",
                 "Screenshot '", "Race HUDs shown again", "Countdown 5", "In-race menu",
                 "Race HUDs put away under the page", "Screenshot '", "Race restart"});
  for (const char* page : {"Menu page 25 'Starting grid'", "In-race menu"}) {
    const size_t shotAt = m_log.find("Screenshot '", m_log.find(page));
    const std::string shot =
        m_log.substr(shotAt, m_log.find("Race HUDs shown again", shotAt) - shotAt);
    EXPECT_NE(shot.find(", 0 HUD elements shown"), std::string::npos) << shot;
    EXPECT_EQ(shot.find("View 1 draws '"), std::string::npos) << shot;
  }
  // The list is filled as the page comes up (its log line may come first).
  ExpectInOrder({"Race in game mode 3", "Race loaded: 3 cars", "Start list: 1 ", ", 3 Driver (own)",
                 "Race round starts", "Screenshot '", "View 1 HUD: countdown -1", "Countdown 5",
                 "In-race menu", "Race restart", "Start list: 1 ", "Race round starts",
                 "Countdown 5"});
  ExpectInOrder({"Race loaded: 3 cars", "Menu page 25 'Starting grid'", "Screenshot '",
                 "Race restart", "Menu page 25 'Starting grid'", "Countdown 5"});
  // Nothing of the countdown before the page was closed: it begins 2 s after Continue.
  const size_t shot = m_log.find("Screenshot '");
  EXPECT_EQ(m_log.rfind("Countdown ", shot), std::string::npos);
  float clock = 0.0f;
  const size_t countdown = m_log.find("Countdown 5");
  ASSERT_EQ(
      std::sscanf(m_log.c_str() + m_log.find("race clock ", countdown), "race clock %f", &clock),
      1);
  EXPECT_GT(clock, 4.5f);  // 2.6 s on the page, then 2 s of the countdown
  // Three lines of the list (the two computer drivers ahead of the player).
  const size_t list = m_log.find("Start list: ");
  const std::string line = m_log.substr(list, m_log.find('\n', list) - list);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 2) << line;
}

// From the start preparation to the green light every car stands on its own grid place: it
// moves no more than a few centimetres, its centre stays at the height of a car on its wheels
// (below 1 m above the road; a car thrown up stands higher) and no two cars come closer than a
// car's length. A full field of a single race (the player and seven computer drivers), the
// player pressing the throttle during the countdown: a false start, shown until let go (on the
// alpine track, whose grid stands on the line's last segments); then the race of computer
// drivers.
TEST_F(RaceRun, EveryCarWaitsOnItsOwnGridPlaceUntilTheGreenLight) {
  const auto expectGrid = [&](unsigned cars) {
    const size_t at = m_log.find("Grid until the green light: ");
    ASSERT_NE(at, std::string::npos) << m_log;
    unsigned n = 0, movedCar = 0, highCar = 0, a = 0, b = 0;
    float moved = 0, high = 0, apart = 0;
    ASSERT_EQ(std::sscanf(m_log.c_str() + at,
                          "Grid until the green light: %u cars, moved at most %f m (car %u), at "
                          "most %f m above the road (car %u), closest %f m apart (cars %u and %u)",
                          &n, &moved, &movedCar, &high, &highCar, &apart, &a, &b),
              8)
        << m_log.substr(at, 200);
    EXPECT_EQ(n, cars);
    EXPECT_LT(moved, 0.05f) << "car " << movedCar;
    EXPECT_LT(high, 1.0f) << "car " << highCar;
    EXPECT_GT(high, 0.3f) << "car " << highCar;  // standing on its wheels, not sunk into the road
    EXPECT_GT(apart, 5.0f) << "cars " << a << " and " << b;
  };
  SetRaceSetUp("alpine", 0, 7);
  Script(kStartSingleRace, {{560, 640, "up"}});
  // A look at the HUD during the countdown and on the green light's frame.
  std::ofstream(m_dir / "input.txt", std::ios::app)
      << "0 key F9 when Countdown 3\n0 key F9 when Green light\n400 wait Grid until\n3 quit\n";
  ASSERT_EQ(Run(3000), 0) << m_out;
  ExpectInOrder({"Race loaded: 8 cars", "Race round starts",
                 "False start: Driver holds the throttle before the green light",
                 "False start over: Driver lets the throttle go", "Grid until the green light"});
  expectGrid(8);
  // The player stands last on the grid: the HUD's place is the grid place, also at the green
  // light (the player's place on the line was the nearest of its points, which put a car
  // standing short of a point ahead of the car in front of it).
  ExpectInOrder({"Countdown 3", "View 1 HUD: countdown 2, ", ", position 8 of 8, ", "Green light",
                 "View 1 HUD: countdown 5, ", ", position 8 of 8, "});
  Script({});
  std::ofstream(m_dir / "input.txt", std::ios::app) << "700 wait Grid until\n2 quit\n";
  ASSERT_EQ(Run(3000, 5, "0.05"), 0) << m_out;
  ExpectInOrder({"Race in game mode 5", "Race loaded: 8 cars", "Grid until the green light"});
  expectGrid(8);
}

// Practice on the alpine track in the junior class, whose tyre smoke has the look of its class
// record: from the start the player holds the throttle with full left lock, so the car spins
// its wheels on the road and then circles off it onto the grass. The tyres smoke on the tarmac
// (a material with the smoke flag) and slip without smoke on the grass (one without).
TEST_F(RaceRun, TyresSmokeOnTarmacButSlipWithoutSmokeOnGrass) {
  Script({{220, "enter"}, {240, "down"}, {260, "down"}, {280, "enter"}, {300, "enter"}});
  std::ofstream(m_dir / "input.txt", std::ios::app)
      << "300 wait Race round starts\n50 key up down\n50 key left down\n650 key up up\n"
         "651 key left up\n660 quit\n";
  ASSERT_EQ(Run(4000, 7, "0.02"), 0) << m_out;
  ExpectInOrder({"Race in game mode 1", "Race set-up: track 'alpine'",
                 "Car 'junior_std': tyre smoke of the class record ('fx_tiresmoke.tga', 0.5 to "
                 "3.0 m in 1.2 s)",
                 "Race round starts", "Car of 'Driver': tyre smoke "});
  // "tyre smoke 1.23 s on 'tarmac', slipping without smoke 4.56 s on 'grass', ..."
  const size_t at = m_log.find("Car of 'Driver': tyre smoke ");
  std::istringstream summary(m_log.substr(at + 17, m_log.find('\n', at) - at - 17));
  std::map<std::string, double> smoke, quiet;
  std::string entry;
  while (std::getline(summary, entry, ',')) {
    const bool smoking = entry.find("tyre smoke ") != std::string::npos;
    const size_t number = entry.find_first_of("0123456789");
    const size_t name = entry.find('\'');
    ASSERT_NE(name, std::string::npos) << entry;
    (smoking ? smoke : quiet)[entry.substr(name + 1, entry.size() - name - 2)] =
        std::atof(entry.c_str() + number);
  }
  EXPECT_GT(smoke["tarmac"], 0.3);
  EXPECT_GT(quiet["grass"], 2.0);
  EXPECT_EQ(smoke.count("grass"), 0u);
  EXPECT_EQ(quiet.count("tarmac"), 0u);
}

TEST_F(RaceRun, ASingleRaceFromTheMenusRacesComputerDriversInTheField) {
  // One lap of the harbour against two computer drivers; the player holds the throttle and
  // presses the rescue key now and then; once the second car has finished, the player lets go,
  // leaves through the in-race menu and quits.
  SetRaceSetUp("harbour", 0, 2);
  auto keys = kStartSingleRace;
  Repeat(keys, 700, 4300, 100, "r");
  Script(keys);
  std::ofstream script(m_dir / "input.txt", std::ios::app);
  script << "500 key up down\n1000 wait place 2\n1 key up up\n";  // counted from the finish
  const std::pair<int, const char*> leave[] = {{100, "esc"},   {150, "down"},  {170, "enter"},
                                               {300, "up"},    {320, "enter"}, {340, "enter"},
                                               {500, "space"}, {520, "space"}};
  for (const auto& [frame, key] : leave) script << Press(frame, key);
  script.close();
  ASSERT_EQ(Run(13000), 0) << m_out;
  ExpectInOrder({"Race in game mode 3", "Race set-up: track 'harbour'", "1 laps",
                 "Computer drivers of this field: 2", "Race loaded: 3 cars", "Race round starts",
                 "Finished: ", "place 1", "Finished: ", "place 2", "In-race menu", "Race ends",
                 "Menu page 1 'Main menu'", "Menus end: quit", "Program end"});
  EXPECT_EQ(HandlerCounts(m_log, "Race start: "), HandlerCounts(m_log, "Race teardown: "));
  ExpectProfileAndConfigWrittenAnew();
}

TEST_F(RaceRun, ASingleRaceIsDrivenToTheFinishAndItsResultsAndPodiumShown) {
  // One lap of the harbour in the sport class against two computer drivers of the base classes.
  // The player holds the throttle from after the green light and the car steers along the line
  // (the script cannot see the road; at the sport car's pace a bend can still throw it off, so
  // the rescue key is pressed now and then over the first 25 s, before any car can have done its
  // lap); the results page comes once everybody has finished (the player after 35 to 75 s, as
  // the computer cars knock it about or not), its "Continue" item closes the page with the race
  // running on, and the player leaves through the in-race menu, looks at the records page (the
  // main page's fifth item) and quits. The player's view tells the places at the checkpoints and
  // the finish. The script counts its frames from the green light and from the results page,
  // which the game's log tells, so that the race's own length does not move its keys.
  SetRaceSetUp("harbour", 0, 2, /*classIndex=*/4, /*raceType=*/1);
  Script(kStartSingleRace);
  std::ofstream script(m_dir / "input.txt", std::ios::app);
  script << "300 wait Green light\n10 key up down\n";
  for (int frame = 200; frame < 2500; frame += 300) script << Press(frame, "r");
  script << "2500 wait Menu page 22 'Results'\n";
  // Up lets go and is pressed once on the results page (onto "Continue"), Return.
  const std::pair<int, const char*> after[] = {
      {10, "up"},    {20, "enter"}, {220, "esc"},  {270, "down"},  {290, "enter"}, {420, "down"},
      {430, "down"}, {440, "down"}, {450, "down"}, {460, "enter"}, {480, "F9"},   {500, "esc"},
      {520, "up"},   {540, "enter"}, {560, "enter"}, {720, "space"}, {740, "space"}};
  script << "1 key up up\n";
  for (const auto& [frame, key] : after) script << Press(frame, key);
  script.close();
  ASSERT_EQ(Run(16000, 7, "0.01", "--steer-assist"), 0) << m_out;
  ExpectInOrder({"Menu page 1 'Main menu'",
                 "Menu page 11 'Single race'",
                 "Menus end: race in game mode 3",
                 "Race set-up: track 'harbour'",
                 "class 'sport'",
                 "1 laps",
                 "Computer drivers of this field: 2",
                 "Car of 'Driver': class 'sport'",
                 "Race loaded: 3 cars",
                 "Race views: 1",
                 "Race round starts",
                 "Race message 300 to Driver: Position ",
                 "Race message 198 to Driver: Finished!",
                 "Finished: Driver",
                 "Race results appended",
                 "Menu page 22 'Results'",
                 "In-race menu",
                 "Race paused",
                 "Race ends",
                 "Menu page 1 'Main menu'",
                 "Menu page 33 'Records'",
                 "Records page: 1 lap records",
                 "Menu page 1 'Main menu'",
                 "Menus end: quit",
                 "Outro end",
                 "Program end"});
  // "Continue" let the race run on: it was never paused before the in-race menu.
  EXPECT_GT(m_log.find("Race paused"), m_log.find("In-race menu")) << m_log;
  // The results file holds the classified race with the player's row.
  const auto rows = vqtest::ResultRows(m_results);
  ASSERT_EQ(rows.size(), 3u) << m_results;
  bool player = false;
  double best = 0.0;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_GE(rows[i].size(), 7u) << m_results;
    EXPECT_EQ(rows[i][0], "harbour");
    EXPECT_EQ(rows[i][1], "single");
    EXPECT_EQ(rows[i][2], std::to_string(i + 1)) << m_results;
    EXPECT_GT(std::atof(rows[i][5].c_str()), 10.0) << m_results;
    if (rows[i][3] == "Driver") {
      player = true;
      EXPECT_EQ(rows[i][4], "sport");
      best = std::atof(rows[i][6].c_str());
      EXPECT_GT(best, 10.0) << m_results;  // a counted lap
    }
  }
  EXPECT_TRUE(player) << m_results;
  // The records page shows that lap as seconds and hundredths after a colon ("42:54"), the
  // seconds counting on past a minute ("61:25").
  const long hundredths = std::lround(best * 100.0);
  char record[96];
  std::snprintf(record, sizeof record, "Records page: 1 lap records: sport on harbour %02ld:%02ld",
                hundredths / 100, hundredths % 100);
  EXPECT_NE(m_log.find(record), std::string::npos) << record << "\n" << m_log;
  EXPECT_EQ(HandlerCounts(m_log, "Race start: "), HandlerCounts(m_log, "Race teardown: "));
  ExpectProfileAndConfigWrittenAnew();
}

TEST_F(RaceRun, AThrottleReboundOnTheControlsPageDrivesTheNextRaceToTheFinish) {
  // Options, Controls, Player 1: the third control (throttle) is rebound to "w". Back on the
  // main page, a single race of one lap at the harbour in the sport class against two computer
  // drivers is started; the car steers along the line while "w" is held from the green light,
  // and the player's finish is logged. The script waits on the log, not on frame counts.
  SetRaceSetUp("harbour", 0, 2, /*classIndex=*/4, /*raceType=*/1);
  std::string script;
  for (int frame : {3, 40, 120}) script += Press(frame, "space");
  int frame = 200;
  for (const char* key :
       {"up", "up", "enter", "down", "enter", "enter", "down", "down", "enter", "w", "esc", "esc",
        "esc", "down", "down", "enter", "down", "enter", "enter"}) {
    script += Press(frame, key);
    frame += 20;
  }
  script += std::to_string(frame) + " wait Green light\n";
  script += "20 key w down\n";
  script += "40 wait Finished: Driver,\n";
  script += "20 key w up\n100 quit\n";
  fs::remove(m_dir / "input.txt");
  std::ofstream(m_dir / "input.txt") << script;
  ASSERT_EQ(Run(20000, 7, "0.01", "--steer-assist"), 0) << m_out;
  ExpectInOrder({"Menu page 12 ", "Binding 32 of player 1: w", "Menu page 1 'Main menu'",
                 "Menu page 11 'Single race'", "Race in game mode 3", "track 'harbour'",
                 "Race round starts", "Green light", "Finished: Driver, place ", "Race ends"});
  const std::string bytes = ReadText(m_dir / "Data/Players/Driver.bin");
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               PROFILE_MAX_CLASSES, &profile),
            PROFILE_OK);
  EXPECT_EQ(profile.bindings[2], InputCodeFromName("w"));
}

// Short runs on copies of the data tree with damaged files, quit soon after the race starts or
// fails to load: short enough for the sanitizer build, which runs them too.
class DamagedTree : public RaceRun {
 public:
  // Replaces a file of the copy by bytes of no known format,
  // or, with no bytes, removes it.
  void Damage(const std::string& file, size_t bytes) {
    const fs::path path = m_dir / file;
    ASSERT_TRUE(fs::remove(path)) << path;
    std::string junk;
    while (junk.size() < bytes) junk += "damaged\n";
    junk.resize(bytes);
    if (bytes) std::ofstream(path, std::ios::binary) << junk;
  }
};

struct BrokenComputerCar {
  const char* name;
  const char* file;    // in the data tree
  size_t bytes;        // its new size; 0: removed
  const char* reason;  // of "Computer driver N stays out: the car of 'X' cannot be made: ..."
  bool raceRuns;       // the player's car is made (the computer cars' own file is broken)
};

class ComputerCarOut : public DamagedTree,
                       public ::testing::WithParamInterface<BrokenComputerCar> {};

// A single race against two computer drivers whose car cannot be made: each is named in the log
// and stays out. With their vehicle model file (the computer cars' "mid" one) missing or damaged
// the player races alone; with the class's scene damaged the player's car cannot be made
// either, so the race is not run and the menus come back. The game ends normally either way.
TEST_P(ComputerCarOut, IsNamedInTheLogAndTheRaceGoesOnWithoutIt) {
  const BrokenComputerCar& c = GetParam();
  SetRaceSetUp("harbour", 0, 2);
  Damage(c.file, c.bytes);
  Script(kStartSingleRace);
  std::ofstream(m_dir / "input.txt", std::ios::app)
      << (c.raceRuns ? "280 wait Race round starts\n10 quit\n"
                     : "280 wait Menu page 1 'Main menu'\n10 quit\n");
  ASSERT_EQ(Run(3000, 7, "0.1"), 0) << m_out;
  const std::string out = std::string("stays out: the car of '");
  EXPECT_EQ(Count(m_log, out), 2u) << m_log;
  const size_t at = m_log.find(out);
  ASSERT_NE(at, std::string::npos) << m_log;
  const std::string line = m_log.substr(at, m_log.find('\n', at) - at);
  EXPECT_NE(line.find(std::string("cannot be made: ") + c.reason), std::string::npos) << line;
  if (c.raceRuns) {
    ExpectInOrder({"Computer drivers of this field: 0", "Race loaded: 1 cars", "Grid: Driver",
                   "Race round starts"});
  } else {
    ExpectInOrder({"Race teardown", "Menu page 1 'Main menu'"});
    EXPECT_EQ(m_log.find("Race round starts"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    DamagedTree, ComputerCarOut,
    ::testing::Values(
        BrokenComputerCar{"ModelFileDamaged", "Data/Cars/default/tolvu_junior_std_mid.bin", 300,
                          "TOLVU model file '.\\Data\\Cars\\default\\tolvu_junior_std_mid.bin' "
                          "cannot be read (error 25 VQERR_FILE_TYPE: unknown file type, or the "
                          "file cannot be read as its type)",
                          true},
        BrokenComputerCar{"ModelFileMissing", "Data/Cars/default/tolvu_junior_std_mid.bin", 0,
                          "TOLVU model file '", true},
        BrokenComputerCar{"SceneDamaged", "Data/Cars/junior_std/junior_std_2.vqo", 300,
                          "the scene model of car 'junior_std' cannot be loaded", false}),
    [](const auto& info) { return std::string(info.param.name); });

// One damaged file of each kind the game reads (a texture, a sound, a skin, a class file and the
// terrain cache of the race's track): each is named in the log by its path, and the game goes
// on without it (the class and the skin are left out, the terrain is built anew and its cache
// written again) into a race.
TEST_F(DamagedTree, EveryFileThatCannotBeReadIsNamedInTheLog) {
  struct Case {
    const char* file;
    size_t bytes;
    const char* line;   // the log's words before the file's path
    const char* after;  // the log's words after it
  };
  const Case cases[] = {
      // The menus' car reads it first (from the game's texture folder, at the low quality).
      {"Data/Maps_low/car_junior_std.tga", 300, "Cannot read texture file '", "' (error "},
      {"Data/Audio/car_junior_std_engine.wav", 300, "Cannot read sound file '", "' (error "},
      {"Data/Maps_cars/Update1skins/MS gt works.txt", 20, "Error in skin file '", "' (skipping)"},
      {"Data/Cars/class_rally.bin", 20, "Class file '", "' is too short (20 bytes)"},
      {"Data/Tracks/alpine_high.vqt", 3000, "Terrain cache '",
       "' cannot be read (error 26): the terrain is built anew"},
  };
  for (const Case& c : cases) {
    // The terrain cache is written by the first race on a track: a damaged one stands in.
    if (!fs::exists(m_dir / c.file)) std::ofstream(m_dir / c.file);
    Damage(c.file, c.bytes);
  }
  SetRaceSetUp("alpine", 0, 1);
  Script(kStartSingleRace);
  std::ofstream(m_dir / "input.txt", std::ios::app) << "280 wait Race round starts\n10 quit\n";
  ASSERT_EQ(Run(3000, 7, "0.1"), 0) << m_out;
  for (const Case& c : cases) {
    std::string path = ".\\" + std::string(c.file);
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_NE(m_log.find(c.line + path + c.after), std::string::npos)
        << c.line << path << c.after << "\n"
        << m_log;
  }
  ExpectInOrder({"Race set-up: track 'alpine'",
                 "Terrain cache '.\\Data\\Tracks\\alpine_high.vqt' written", "Race loaded: 2 cars",
                 "Race round starts"});
  EXPECT_EQ(m_log.find("Added class 'rally'"), std::string::npos);
  EXPECT_GT(fs::file_size(m_dir / "Data/Tracks/alpine_high.vqt"), 3000u);
}

// The pause key (P) pauses with "Press Esc to continue"; Escape then opens the in-race menu on
// "Continue race", which resumes the race (Return), as a second Escape does. The throttle key is
// held all along, its repeats coming every 30 ms as a keyboard's do: none moves the menu's
// focus (Return would then restart or leave the race). A P pressed behind the menu does not
// pause the race again once it is resumed.
TEST_F(RaceRun, PauseThenEscapeAndContinueResumeWhileTheThrottleIsHeld) {
  auto keys = kStartSingleRace;
  keys.insert(keys.end(), {{1200, "p"},
                           {1250, "esc"},
                           {1300, "enter"},
                           {1400, "p"},
                           {1450, "esc"},
                           {1480, "p"},
                           {1520, "esc"}});
  Script(keys, {{1100, 1700, "up"}});
  std::ofstream script(m_dir / "input.txt", std::ios::app);
  for (int frame = 1103; frame < 1700; frame += 3) script << frame << " key up down\n";
  script.close();
  ASSERT_EQ(Run(1800), 0) << m_out;
  ExpectInOrder({"Green light", "Race paused", "In-race menu", "Race resumed", "Race paused",
                 "In-race menu", "Race resumed"});
  const size_t from = m_log.find("Green light");
  const std::string race = m_log.substr(from);
  EXPECT_EQ(Count(race, "Race paused"), 2u) << race;
  EXPECT_EQ(Count(race, "Race resumed"), 2u) << race;
  for (const char* never : {"Menu page 5 ", "Race restart", "Race ends\n"})
    EXPECT_EQ(race.substr(0, race.rfind("Race resumed")).find(never), std::string::npos) << never;
}
