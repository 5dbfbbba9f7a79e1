// A championship played through Pindrel's menus by scripted keys on a copy of the generated data
// tree: weekends are started from the championship pages, each race is left from the in-race
// menu once the field is under way (the player stays on the grid, so the race never waits on
// him) and scored from the race-end page; the saved profile then resumes the season, whose last
// weekend ends the championship with its prize page. Another run drives a weekend's race to
// the finish (the car steers along the line, the script holds the throttle and waits on the game
// log for the standings) and checks the points of every place against the table.
//
// The whole races make these runs long: they are named RaceRun.* so that the sanitizer stage
// leaves them out.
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
#include "QVX/shell/Championship.h"
#include "tests/support/game_tree.h"
#include "tests/support/picture.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRaceFrames = 1400;  // 28 s at 0.02 s a frame: the start and some 20 s racing
constexpr uint32_t kRaceSum = 10 + 8 + 6 + 5 + 4 + 3 + 2 + 1;  // points of a full field of 8
constexpr uint32_t kSevenSum = kRaceSum - 1;                   // points of 7 drivers
// A championship track with a short lap, and not the season's last weekend (the tracks come
// by name: this is the third).
const char* const kShortTrack = "city";
constexpr int32_t kSport = 4;  // class index of the sport class
// The races driven to the finish have two opponents: a full grid of eight of the same cars
// leaves the last car boxed in at the start. Their simulated races then hold three drivers.
constexpr int32_t kOpponents = 2;
constexpr uint32_t kField = kOpponents + 1;
constexpr uint32_t kThreeSum = 10 + 8 + 6;

using vqtest::kClasses;
using vqtest::ReadText;

// One line "Championship race left: place P NAME[ (player)], N points" of the log.
struct LeftPlace {
  uint32_t place = 0;
  std::string name;
  bool player = false;
  uint32_t points = 0;
};

class RaceRun : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a case of a table of runs
    m_dir = fs::temp_directory_path() / ("qvx_champ_runs_" + std::to_string(::getpid())) / name;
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
  // Key presses 10 frames apart from frame 110 (the main menu is up), after the intro's three
  // skips; "wait:N" lets N frames pass; "hold:K" and "release:K" press or let go of a key;
  // "log:TEXT" waits until the game logs a line holding TEXT, and the keys after it count from
  // there; "quit" closes the window. With log waits the run ends by the script (the frame
  // limit is only a guard).
  // A scale of 2 runs at 0.01 s a frame with every frame number doubled.
  int Run(const std::vector<std::string>& keys, const std::string& extra = "", int scale = 1) {
    std::string script;
    const auto Press = [scale](int frame, const std::string& key) {
      return RaceRun::Press(frame * scale, key, scale);
    };
    for (int frame : {3, 20, 60}) script += Press(frame, "space");
    int frame = 110;
    bool waits = false;
    for (const std::string& key : keys) {
      const size_t colon = key.find(':');
      const std::string kind = colon == std::string::npos ? "" : key.substr(0, colon);
      const std::string arg = colon == std::string::npos ? "" : key.substr(colon + 1);
      if (kind == "wait") {
        frame += std::stoi(arg);
      } else if (kind == "log") {
        script += std::to_string(frame * scale) + " wait " + arg + "\n";
        frame = 10;
        waits = true;
      } else if (kind == "hold" || kind == "release") {
        script +=
            std::to_string(frame * scale) + " key " + arg + (kind == "hold" ? " down\n" : " up\n");
        frame += 10;
      } else if (key == "quit") {
        script += std::to_string(frame * scale) + " quit\n";
        frame += 10;
      } else {
        script += Press(frame, key);
        frame += 10;
      }
    }
    fs::remove(m_dir / "input.txt");
    std::ofstream(m_dir / "input.txt") << script;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    const int limit = waits ? 30000 : (frame + 300) * scale;
    m_shotsBefore = vqtest::Screenshots(m_dir);
    const std::string command = "'" + vqtest::BinDir() + "'/Pindrel --headless --fixed-step " +
                                (scale == 2 ? "0.01" : "0.02") + " --seed 7 --frames " +
                                std::to_string(limit) + " --input input.txt --data '" +
                                m_dir.string() + "' " + extra;
    const int status = vqtest::RunCommand(command, &m_out, m_dir.string());
    m_log = ReadText(m_dir / "qvxlog.txt");
    return status;
  }
  // Copies the run's F9 screenshots, in the order taken, to the build folder's
  // "champ-shots/<test>_<name>.jpg" for a look; returns how many there were.
  size_t KeepShots(const std::vector<std::string>& names) {
    const fs::path shots = fs::path(VQ_GAME_DIR).parent_path() / "champ-shots";
    fs::create_directories(shots);
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');  // a case of a table of runs
    const std::vector<fs::path> taken = vqtest::NewScreenshots(m_dir, m_shotsBefore);
    size_t n = 0;
    for (; n < names.size() && n < taken.size(); ++n)
      fs::copy_file(taken[n], shots / (test + "_" + names[n] + ".jpg"),
                    fs::copy_options::overwrite_existing);
    return n;
  }
  static std::string Press(int frame, const std::string& key, int held = 1) {
    return std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + held) +
           " key " + key + " up\n";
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
  bool ReadProfile(PlayerProfile* out) {
    const std::string bytes = ReadText(m_dir / "Data/Players/Driver.bin");
    return PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                              kClasses, out) == PROFILE_OK;
  }
  void WriteProfile(const PlayerProfile& profile) {
    const std::vector<uint8_t> out = PlayerProfile_Write(profile, kClasses);
    fs::remove(m_dir / "Data/Players/Driver.bin");
    std::ofstream(m_dir / "Data/Players/Driver.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }
  // The places each left race scored, race by race, as the log lists them.
  std::vector<std::vector<LeftPlace>> LeftRaces() const {
    return Races("Championship race left: place ");
  }
  // The same for the races driven to their end.
  std::vector<std::vector<LeftPlace>> ScoredRaces() const {
    return Races("Championship race scored: place ");
  }
  std::vector<std::vector<LeftPlace>> Races(const std::string& head) const {
    std::vector<std::vector<LeftPlace>> races;
    std::istringstream lines(m_log);
    std::string line;
    bool inRace = false;
    while (std::getline(lines, line)) {
      if (line.rfind(head, 0) != 0) {
        inRace = false;
        continue;
      }
      if (!inRace) races.emplace_back();
      inRace = true;
      LeftPlace q;
      std::string rest = line.substr(head.size());
      q.place = uint32_t(std::stoul(rest));
      rest = rest.substr(rest.find(' ') + 1);
      const size_t comma = rest.rfind(", ");
      q.name = rest.substr(0, comma);
      q.points = uint32_t(std::stoul(rest.substr(comma + 2)));
      const std::string mark = " (player)";
      if (q.name.size() > mark.size() && q.name.ends_with(mark)) {
        q.player = true;
        q.name.resize(q.name.size() - mark.size());
      }
      races.back().push_back(q);
    }
    return races;
  }

  fs::path m_dir;
  std::set<std::string> m_shotsBefore;  // the screenshots the tree held before the last run
  std::string m_out, m_log;
};

// Leaves the running race: Escape opens the in-race menu, down to "leave" and in; the race-end
// page's first item scores the race and ends it.
void LeaveRace(std::vector<std::string>& keys) {
  for (const char* k : {"esc", "down", "enter", "enter"}) keys.emplace_back(k);
  keys.emplace_back("wait:100");
}

uint32_t Sum(const PlayerProfile& p) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < p.num_champ_players; ++i) sum += uint32_t(p.champ_players[i][2]);
  return sum;
}

// The standings of the profile are ordered by points, the human above every computer driver
// with his points, and their positions are 1 to the count.
void ExpectOrdered(const PlayerProfile& p, int32_t count = 24) {
  ASSERT_EQ(p.num_champ_players, count);
  std::vector<uint32_t> seen(size_t(count) + 1, 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t pos = p.champ_players[i][1];
    ASSERT_GE(pos, 1);
    ASSERT_LE(pos, count);
    ++seen[size_t(pos)];
    for (int32_t j = 0; j < count; ++j) {
      if (p.champ_players[j][2] > p.champ_players[i][2]) {
        EXPECT_LT(p.champ_players[j][1], pos) << "entries " << j << " and " << i;
      }
    }
  }
  for (int32_t pos = 1; pos <= count; ++pos) EXPECT_EQ(seen[size_t(pos)], 1u) << pos;
  uint32_t above = 0;
  for (int32_t i = 1; i < count; ++i) above += p.champ_players[i][2] > p.champ_players[0][2];
  EXPECT_EQ(p.champ_players[0][1], int32_t(above + 1));
}

// Every left race scores its computer drivers by the points table at the places they held and
// the player nothing; the drivers outside the race and then the whole field are raced over in
// simulated races of eight (the weekend's second race passes with the first): each simulated
// race gives out the table from 10 down.
uint32_t ExpectTableAndSum(const std::vector<LeftPlace>& race) {
  EXPECT_EQ(race.size(), 8u);
  uint32_t sum = 0, players = 0;
  std::vector<bool> places(9, false);
  for (const LeftPlace& q : race) {
    EXPECT_GE(q.place, 1u);
    EXPECT_LE(q.place, 8u);
    if (q.place >= 1 && q.place <= 8) places[q.place] = true;
    if (q.player) {
      ++players;
      EXPECT_EQ(q.points, 0u) << q.name;
      // The player who leaves goes behind the field: no place the table scores is passed over.
      EXPECT_EQ(q.place, 8u) << q.name;
    } else {
      EXPECT_EQ(q.points, Championship_Points(q.place)) << q.name;
    }
    sum += q.points;
  }
  EXPECT_EQ(players, 1u);
  for (uint32_t pl = 1; pl <= 8; ++pl) EXPECT_TRUE(places[pl]) << "place " << pl;
  // 16 drivers outside the race in two races, then all 23 in races of 8, 8 and 7.
  return sum + 2 * kRaceSum + 2 * kRaceSum + kSevenSum;
}

TEST_F(RaceRun, ChampionshipWeekendsFromTheMenusScoreByTheTableAndASavedSeasonEndsWithItsPrize) {
  // Run 1: Single player, Championship, the championship choice, the first (open) championship;
  // its standings, continue to the race page, start. The race is left and scored; back in the
  // main menu the championship page opens on "Continue season" (the running season's
  // standings), which leads to the second weekend's race.
  std::vector<std::string> keys = {"enter", "enter", "enter", "enter", "enter", "enter"};
  keys.push_back("wait:" + std::to_string(kRaceFrames));
  LeaveRace(keys);
  for (const char* k : {"enter", "enter", "enter", "enter", "enter"}) keys.emplace_back(k);
  keys.push_back("wait:" + std::to_string(kRaceFrames));
  LeaveRace(keys);
  for (const char* k : {"esc", "enter", "space", "space"}) keys.emplace_back(k);
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder({"Menu page 47 ", "Menu page 23 ", "Championship 0: place 24, season 0, weekend 0",
                 "Menu page 21 ", "Race in game mode 4", "Menu page 24 ",
                 "Championship standings: ", "Race ends", "Menu page 15 ", "Menu page 23 ",
                 "Championship 0: place ", ", season 0, weekend 1", "Race in game mode 4",
                 "Menu page 24 ", "Championship standings: ", "Menus end: quit", "Program end"});
  const auto races = LeftRaces();
  ASSERT_EQ(races.size(), 2u) << m_log;
  const uint32_t expected = ExpectTableAndSum(races[0]) + ExpectTableAndSum(races[1]);

  PlayerProfile after;
  ASSERT_TRUE(ReadProfile(&after));
  EXPECT_EQ(after.in_champ, 1);
  EXPECT_EQ(after.champ_idx, 0);
  EXPECT_EQ(after.champ_season, 0);
  EXPECT_EQ(after.champ_weekend, 2);
  EXPECT_EQ(after.champ_race, 0);
  ExpectOrdered(after);
  EXPECT_EQ(uint32_t(after.champ_players[0][0]), CHAMP_HUMAN);
  EXPECT_EQ(after.champ_players[0][2], 0);
  EXPECT_EQ(Sum(after), expected);
  // The player's line in each race is the profile's driver.
  for (const auto& race : races)
    for (const LeftPlace& q : race)
      if (q.player) {
        EXPECT_EQ(q.name, "Driver");
      }

  // Run 2: the saved season resumes at its last weekend. The standings page shows the saved
  // table; the race is left and scored, the season goes round, and "continue" on the standings
  // page then ends the championship with the prize page.
  after.champ_weekend = 5;
  WriteProfile(after);
  keys = {"enter", "enter", "enter", "enter", "enter"};
  keys.push_back("wait:" + std::to_string(kRaceFrames));
  LeaveRace(keys);
  for (const char* k : {"enter", "enter", "enter", "enter", "enter", "esc", "esc", "esc", "enter",
                        "space", "space"})
    keys.emplace_back(k);
  ASSERT_EQ(Run(keys), 0) << m_out;
  char resumed[80];
  std::snprintf(resumed, sizeof resumed, "Championship 0: place %d, season 0, weekend 5",
                after.champ_players[0][1]);
  ExpectInOrder({"Menu page 15 ", "Menu page 23 ", resumed, "Menu page 21 ", "Race in game mode 4",
                 "Menu page 24 ", "Championship standings: 0 points", "Race ends", "Menu page 23 ",
                 ", season 1, weekend 0, ended", "Menu page 48 ", "Menu page 47 ",
                 "Menus end: quit"});
  const auto last = LeftRaces();
  ASSERT_EQ(last.size(), 1u) << m_log;
  PlayerProfile ended;
  ASSERT_TRUE(ReadProfile(&ended));
  EXPECT_EQ(ended.in_champ, 0);
  EXPECT_EQ(ended.champ_season, 1);
  EXPECT_EQ(ended.champ_opponents, 0);
  ExpectOrdered(ended);
  EXPECT_EQ(Sum(ended), expected + ExpectTableAndSum(last[0]));
  // The player scored nothing all season: off the podium, the prize counts the first finish
  // there, and the next championship stays closed.
  EXPECT_GT(ended.champ_players[0][1], 3);
  EXPECT_EQ(ended.champ_prizes[0], 4);
  EXPECT_EQ(ended.unlocked_champs[1], after.unlocked_champs[1]);
}

// Enter goes on with a running season wherever the player went before: a new season is chosen
// and its race page left for the single-player page; the championship page then opens on
// "Continue season", and down from it to "New season" asks whether to abandon the running
// season, with "Cancel" focused: Enter keeps the season, and Enter on the championship page
// goes on with it (its standings).
TEST_F(RaceRun, TheChampionshipPageGoesOnWithARunningSeasonAndAbandoningAsksFirst) {
  // (Down from "Continue season" is "New season"; from "New season" it would be "Back".)
  const std::vector<std::string> keys = {"enter", "enter",   "enter", "enter", "enter",
                                         "esc",   "enter",   "down",  "enter", "enter",
                                         "enter", "wait:20", "quit"};
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder({"Menu page 15 ", "Menu page 47 ", "Championship 0: place 24, season 0, weekend 0",
                 "Menu page 21 ", "Menu page 2 ", "Menu page 15 ", "Menu page 16 ", "Menu page 15 ",
                 "Menu page 23 ", "Menus end: quit"});
  PlayerProfile after;
  ASSERT_TRUE(ReadProfile(&after));
  EXPECT_EQ(after.in_champ, 1);
  EXPECT_EQ(after.num_champ_players, 24);
}

// One race driven to its finish scores its participants by the points table at their places
// (the winner, when it is the player, adds his bonus counter up to 3). Returns the race's own
// points and the player's.
uint32_t ExpectScoredByTheTable(const std::vector<LeftPlace>& race, uint32_t* player) {
  EXPECT_EQ(race.size(), kField);
  uint32_t sum = 0, players = 0;
  std::vector<bool> places(kField + 1, false);
  for (const LeftPlace& q : race) {
    EXPECT_GE(q.place, 1u) << q.name;
    EXPECT_LE(q.place, kField) << q.name;
    if (q.place >= 1 && q.place <= kField) places[q.place] = true;
    if (q.player && q.place == 1) {
      EXPECT_GE(q.points, 10u);
      EXPECT_LE(q.points, 13u);
    } else {
      EXPECT_EQ(q.points, Championship_Points(q.place)) << q.name;
    }
    if (q.player) {
      ++players;
      *player = q.points;
    }
    sum += q.points;
  }
  EXPECT_EQ(players, 1u);
  for (uint32_t pl = 1; pl <= kField; ++pl) EXPECT_TRUE(places[pl]) << "place " << pl;
  return sum;
}

// Drives the weekend's race: the throttle is held from the green light (the car steers along
// the line by itself) until the standings over the finished race are logged (once the field is
// in); the standings page is then left for the next weekend's set-up page and the window
// closed. The script waits on the log, so a faster or slower car does not upset it.
void DriveRaceToTheFinish(std::vector<std::string>& keys) {
  for (const char* k : {"log:Green light", "hold:up", "log:Championship standings:", "release:up",
                        "enter", "wait:50", "quit"})
    keys.emplace_back(k);
}

TEST_F(RaceRun, ChampionshipRacesDrivenToTheFinishScoreByTheTableAndASavedSeasonGoesOn) {
  // Run 1: the first championship is chosen and its standings lead to the race page; the
  // window is closed there.
  std::vector<std::string> keys = {"enter", "enter", "enter", "enter", "enter", "wait:50", "quit"};
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder(
      {"Menu page 47 ", "Championship 0: place 24, season 0, weekend 0", "Menu page 21 "});
  PlayerProfile start;
  ASSERT_TRUE(ReadProfile(&start));
  ASSERT_EQ(start.in_champ, 1);
  ASSERT_EQ(start.num_champ_players, 24);
  // The saved season goes on at the city's weekend, in the sport class, whose car the
  // line-following steering brings round in about a minute (at 0.01 s a frame, as the single
  // race driven to its finish).
  const int32_t weekend = vqtest::TrackIndex(kShortTrack);
  start.champ_weekend = weekend;
  start.champ_frame = kSport;
  start.champ_opponents = kOpponents;
  start.unlocked_cars[kSport] = 1;
  WriteProfile(start);

  // Run 2: the weekend's race is driven to the finish and scored; the standings lead to the
  // next weekend's race page.
  keys = {"enter", "enter", "enter", "enter", "enter"};
  DriveRaceToTheFinish(keys);
  ASSERT_EQ(Run(keys, "--steer-assist", 2), 0) << m_out;
  // (The loaded standings place the human, with no points yet, above the computer drivers.)
  ExpectInOrder(
      {"Menu page 15 ", "Championship 0: place 1, season 0, weekend " + std::to_string(weekend),
       "Menu page 21 ", "Race in game mode 4", std::string("track '") + kShortTrack + "'",
       "class 'sport'", "1 laps", "Race round starts", "Green light", "Finished: Driver, place ",
       "Race result: ", "Championship race scored: ", "Championship standings: ", "Menu page 23 ",
       "Menu page 21 ", "Race ends"});
  const auto races = ScoredRaces();
  ASSERT_EQ(races.size(), 1u) << m_log;
  EXPECT_TRUE(LeftRaces().empty());
  uint32_t player = 0;
  const uint32_t race = ExpectScoredByTheTable(races[0], &player);
  PlayerProfile after;
  ASSERT_TRUE(ReadProfile(&after));
  EXPECT_EQ(after.in_champ, 1);
  EXPECT_EQ(after.champ_idx, 0);
  EXPECT_EQ(after.champ_season, 0);
  EXPECT_EQ(after.champ_weekend, weekend + 1);
  EXPECT_EQ(after.champ_race, 0);
  ExpectOrdered(after);
  EXPECT_EQ(uint32_t(after.champ_players[0][0]), CHAMP_HUMAN);
  EXPECT_EQ(uint32_t(after.champ_players[0][2]), player);
  // The 21 computer drivers outside the race share seven simulated races of three.
  EXPECT_EQ(Sum(after), race + 7 * kThreeSum);
  char standings[80];
  std::snprintf(standings, sizeof standings, "Championship standings: %u points, place %d", player,
                after.champ_players[0][1]);
  EXPECT_NE(m_log.find(standings), std::string::npos) << standings << "\n" << m_log;
}

TEST_F(RaceRun, BothRacesOfAGrandChampionshipWeekendAreDrivenToTheFinishAndScored) {
  // Every championship and car open: the choice page focuses the grand championship, whose
  // weekends hold two races on the same track. Run 1 chooses it and closes the window on its
  // race page; the season then goes on at the city's weekend in the sport class.
  PlayerProfile start;
  ASSERT_TRUE(ReadProfile(&start));
  for (uint8_t& open : start.unlocked_champs) open = 1;
  for (uint32_t c = 0; c < kClasses; ++c) start.unlocked_cars[c] = 1;
  WriteProfile(start);
  std::vector<std::string> keys = {"enter", "enter", "enter", "enter", "enter", "wait:50", "quit"};
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder(
      {"Menu page 47 ", "Championship 10: place 240, season 0, weekend 0", "Menu page 21 "});
  ASSERT_TRUE(ReadProfile(&start));
  ASSERT_EQ(start.champ_idx, 10);
  const int32_t weekend = vqtest::TrackIndex(kShortTrack);
  start.champ_weekend = weekend;
  start.champ_frame = kSport;
  start.champ_opponents = kOpponents;
  WriteProfile(start);
  // Run 2: both races are driven to the finish; the second starts from the race page over the
  // first one's standings, on a new grid (the race loaded again, its field drawn anew with the
  // first race's time among the records), and only it moves the season to the next weekend.
  // The second race ends the weekend: the race is left for the standings in the menus, and as
  // the championship is not won there, its lost-race page leads on to the next race page.
  // The wait for the standings is set while the second race still runs: the menus come up
  // within a frame or two of the last finish, too soon for a wait set after it.
  keys = {"enter", "enter", "enter", "enter", "enter"};
  for (const char* k : {"log:Green light", "hold:up", "log:Championship standings:", "release:up",
                        "enter", "enter", "log:Green light", "hold:up", "log:Menu page 23 ",
                        "release:up", "wait:50", "enter", "wait:110", "enter", "wait:50", "quit"})
    keys.emplace_back(k);
  ASSERT_EQ(Run(keys, "--steer-assist", 2), 0) << m_out;
  ExpectInOrder({"Menu page 15 ",
                 "Championship 10: place 1, season 0, weekend " + std::to_string(weekend),
                 "Menu page 21 ",
                 "Race in game mode 4",
                 std::string("track '") + kShortTrack + "'",
                 "Green light",
                 "Finished: Driver, place ",
                 "Championship race scored: ",
                 "Championship standings: ",
                 "Menu page 23 ",
                 "Menu page 21 ",
                 "Race restart with a new grid",
                 "Race in game mode 4",
                 "Race loaded: 3 cars",
                 "Grid: ",
                 "Green light",
                 "Finished: Driver, place ",
                 "Championship race scored: ",
                 "Championship standings: ",
                 "Championship weekend over: the race is left for the standings",
                 "Race ends",
                 "Menu page 23 ",
                 "Championship 10: place ",
                 "Menu page 31 ",
                 "Menu page 21 "});
  const auto races = ScoredRaces();
  ASSERT_EQ(races.size(), 2u) << m_log;
  uint32_t player1 = 0, player2 = 0;
  const uint32_t race1 = ExpectScoredByTheTable(races[0], &player1);
  const uint32_t race2 = ExpectScoredByTheTable(races[1], &player2);
  PlayerProfile after;
  ASSERT_TRUE(ReadProfile(&after));
  EXPECT_EQ(after.in_champ, 1);
  EXPECT_EQ(after.champ_idx, 10);
  // The weekend is over: the next one begins with its first race.
  EXPECT_EQ(after.champ_weekend, weekend + 1);
  EXPECT_EQ(after.champ_race, 0);
  ExpectOrdered(after, 240);
  EXPECT_EQ(uint32_t(after.champ_players[0][2]), player1 + player2);
  // Each race's 237 computer drivers outside it share simulated races of three (8 points a driver):
  // 79 after the second race; after the first they race class by class, and a class whose
  // drivers do not fill its last race hands out 2 points more there (10 to one, 18 to two). The
  // field is drawn from the records, so how many classes that is follows from who raced.
  const uint32_t simulated = Sum(after) - race1 - race2;
  EXPECT_GE(simulated, 2 * 79 * kThreeSum);
  EXPECT_LE(simulated, 2 * 79 * kThreeSum + 2 * kClasses);
  EXPECT_EQ((simulated - 2 * 79 * kThreeSum) % 2, 0u);
}

using vqtest::Picture;
using vqtest::ReadPicture;

// Where the car viewport stands on a page that shows a car or prize (right of the page, from
// 0.74 to 1.0 across and 0.41 to 0.7 down a 640 x 480 picture; sampled inside that): of 40 x 30 samples, the share in the viewport's
// deep blue backdrop and the share of a model in front of it (neither backdrop nor the race
// behind the page; measured against the same place of the picture without the viewport).
struct Showcase {
  double backdrop = 0, model = 0;
  double colour[3] = {};  // the mean colour of the model's samples
};

Showcase MeasureShowcase(const Picture& shot, const Picture& without) {
  Showcase m;
  if (shot.rgb.empty() || without.rgb.empty()) return m;
  int backdrop = 0, model = 0, n = 0;
  for (int j = 0; j < 30; ++j)
    for (int i = 0; i < 40; ++i) {
      const double fx = 0.76 + 0.22 * (i + 0.5) / 40, fy = 0.44 + 0.24 * (j + 0.5) / 30;
      auto at = [&](const Picture& p) {
        return (size_t(fy * p.height) * p.width + size_t(fx * p.width)) * 3;
      };
      const uint8_t* c = &shot.rgb[at(shot)];
      const uint8_t* o = &without.rgb[at(without)];
      const bool blue =
          std::abs(c[0] - 10) < 14 && std::abs(c[1] - 15) < 14 && std::abs(c[2] - 41) < 16;
      const bool same = std::abs(c[0] - o[0]) + std::abs(c[1] - o[1]) + std::abs(c[2] - o[2]) < 30;
      backdrop += blue;
      model += !blue && !same;
      if (!blue && !same)
        for (int k = 0; k < 3; ++k) m.colour[k] += c[k];
      ++n;
    }
  m.backdrop = double(backdrop) / n;
  m.model = double(model) / n;
  for (double& c : m.colour) c = model ? c / model : 0.0;
  return m;
}

// The season's last race driven to its finish (the normal way a season ends): the standings'
// "continue" leads over the podium to the prize page, which shows the prize of the player's
// place in the car viewport, and, for a won season, to the new car's page with that car. Run 1
// chooses the first championship; its saved profile is moved to the last weekend with the
// player far ahead on points (won) or far behind (lost), with two opponents in the sport class.
class SeasonEnd : public RaceRun, public ::testing::WithParamInterface<bool> {};

TEST_P(SeasonEnd, TheLastRaceDrivenToTheFinishShowsThePrizeAndTheNewCar) {
  const bool won = GetParam();
  std::vector<std::string> keys = {"enter", "enter", "enter", "enter", "enter", "wait:50", "quit"};
  ASSERT_EQ(Run(keys), 0) << m_out;
  PlayerProfile profile;
  ASSERT_TRUE(ReadProfile(&profile));
  ASSERT_EQ(profile.in_champ, 1);
  profile.champ_weekend = 5;  // the season's sixth and last championship track
  profile.champ_frame = kSport;
  profile.champ_opponents = kOpponents;
  profile.unlocked_cars[kSport] = 1;
  profile.unlocked_cars[1] = 0;  // the car the first championship won opens
  for (int32_t i = 0; i < profile.num_champ_players; ++i)
    profile.champ_players[i][2] =
        (uint32_t(profile.champ_players[i][0]) == CHAMP_HUMAN) == won ? 5000 : 0;
  WriteProfile(profile);

  keys = {"enter", "enter", "enter", "enter", "enter"};
  for (const char* k : {"log:Green light", "hold:up", "log:Championship standings:", "release:up",
                        "wait:20", "enter", "wait:60", "F9", "enter", "wait:60", "F9"})
    keys.emplace_back(k);
  if (won)
    for (const char* k : {"enter", "wait:60", "F9"}) keys.emplace_back(k);
  keys.emplace_back("quit");
  // This run reads its pictures: it draws them (and not the race before them).
  ASSERT_EQ(Run(keys, "--steer-assist --draw shots"), 0) << m_out;
  const std::string place = won ? "place 1" : "place 24";
  ExpectInOrder({"Race in game mode 4", "Green light", "Finished: Driver, place ",
                 "Championship race scored: ", "Championship standings: ", "Menu page 23 ",
                 "Race HUDs put away under the page",
                 "Championship 0: " + place + ", season 1, weekend 0, ended", "Menu page 48 ",
                 "Car viewports over the race", won ? "Prize 1 shown" : "Prize 4 shown",
                 "Showcase: ", "Screenshot '"});
  if (won)
    ExpectInOrder({"Prize 1 shown", "Menu page 27 ", "Menu car 1: class '",
                   "Showcase: ", "Screenshot '", "Menu page 47 ", "Screenshot '", "Race ends"});
  else
    ExpectInOrder({"Prize 4 shown", "Menu page 47 ", "Screenshot '", "Race ends"});
  // The pages over the finished race show no HUD: the race's HUD, drawn after every viewport,
  // neither covers the models nor crosses the pages' frames or stands under their items (it
  // comes back only when the starting grid's page closes before the green light).
  const size_t scored = m_log.find("Championship race scored: ");
  ASSERT_NE(scored, std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Race HUDs shown again", scored), std::string::npos) << m_log;
  std::vector<std::string> huds;
  for (size_t at = m_log.find("Screenshot '", m_log.find("Menu page 48 ")); at != std::string::npos;
       at = m_log.find("Screenshot '", at + 1)) {
    const size_t next = m_log.find("Screenshot '", at + 1);
    huds.push_back(m_log.substr(at, next == std::string::npos ? std::string::npos : next - at));
  }
  ASSERT_EQ(huds.size(), won ? 3u : 2u) << m_log;
  for (const std::string& hud : huds) {
    EXPECT_NE(hud.find(", 0 HUD elements shown"), std::string::npos) << hud;
    EXPECT_EQ(hud.find("View 1 draws '"), std::string::npos) << hud;
  }
  EXPECT_EQ(m_log.find("not shown"), std::string::npos) << m_log;
  // The models show what their data makes: every texture loads and is drawn, and the prize is a
  // body, not a sheet.
  EXPECT_EQ(m_log.find("Showcase: texture '"), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Showcase: the model is flat"), std::string::npos) << m_log;
  const std::vector<fs::path> shots = vqtest::NewScreenshots(m_dir, m_shotsBefore);
  ASSERT_EQ(shots.size(), won ? 3u : 2u) << m_log;
  KeepShots(won ? std::vector<std::string>{"prize", "newcar", "choice"}
                : std::vector<std::string>{"prize", "choice"});
  // The pages with a model show it in the car viewport; the championship choice after them
  // shows the race there.
  const Picture choice = ReadPicture(shots.back());
  for (size_t i = 0; i + 1 < shots.size(); ++i) {
    const Showcase m = MeasureShowcase(ReadPicture(shots[i]), choice);
    std::printf(
        "%s: backdrop %.2f, model %.2f of the car viewport, its mean colour %.0f %.0f %.0f\n",
        shots[i].filename().c_str(), m.backdrop, m.model, m.colour[0], m.colour[1], m.colour[2]);
    EXPECT_GT(m.backdrop, 0.2) << shots[i];
    // The model fills a good part of its panel.
    EXPECT_GT(m.model, i == 0 ? 0.25 : 0.1) << shots[i];
  }
  // The prize of a won season is gold, that of a season off the podium a dull grey-yellow.
  const Showcase prize = MeasureShowcase(ReadPicture(shots[0]), choice);
  if (won) {
    EXPECT_GT(prize.colour[0], 90.0);
    EXPECT_GT(prize.colour[0] - prize.colour[2], 60.0);
  } else {
    EXPECT_LT(prize.colour[0], 80.0);
    EXPECT_LT(prize.colour[0] - prize.colour[2], 50.0);
  }
  const Showcase none = MeasureShowcase(choice, choice);
  EXPECT_LT(none.backdrop, 0.2);
  PlayerProfile ended;
  ASSERT_TRUE(ReadProfile(&ended));
  EXPECT_EQ(ended.in_champ, 0);
  EXPECT_EQ(ended.champ_prizes[0], won ? 1 : 4);
  EXPECT_EQ(ended.unlocked_cars[1], won ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(RaceRun, SeasonEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Won" : "Lost");
                         });

// The grand championship won ends as any championship won, with the monster truck as its car.
// Run 1 chooses the grand championship (every other championship and class open, the monster
// still closed); its profile is then moved to the last weekend with the player far ahead on
// points. Run 2 leaves that weekend's race: the season goes round with the player first, so the
// prize page, the new-car page with the monster and the championship choice follow, each
// pictured: the prize and the monster stand in the car viewport, the choice shows none.
TEST_F(RaceRun, TheGrandChampionshipWonEndsWithItsPrizeAndOpensTheMonsterTruck) {
  constexpr int32_t kGrand = int32_t(CHAMP_KIND_GRAND);
  PlayerProfile start;
  ASSERT_TRUE(ReadProfile(&start));
  for (uint8_t& open : start.unlocked_champs) open = 1;
  for (uint32_t c = 0; c < kClasses; ++c) start.unlocked_cars[c] = c == kClasses - 1 ? 0 : 1;
  WriteProfile(start);
  std::vector<std::string> keys = {"enter", "enter", "enter", "enter", "enter", "wait:50", "quit"};
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder({"Menu page 47 ", "Championship 10: place 240, season 0, weekend 0"});
  PlayerProfile profile;
  ASSERT_TRUE(ReadProfile(&profile));
  ASSERT_EQ(profile.champ_idx, kGrand);
  profile.champ_weekend = 5;
  profile.champ_opponents = kOpponents;
  bool found = false;
  for (int32_t i = 0; i < profile.num_champ_players; ++i)
    if (uint32_t(profile.champ_players[i][0]) == CHAMP_HUMAN) {
      profile.champ_players[i][2] = 5000;
      found = true;
    }
  ASSERT_TRUE(found);
  WriteProfile(profile);

  keys = {"enter", "enter", "enter", "enter", "enter", "wait:300"};
  LeaveRace(keys);
  for (const char* k : {"enter", "enter", "enter", "enter", "wait:50", "F9", "enter", "wait:50",
                        "F9", "enter", "wait:50", "F9", "wait:20", "quit"})
    keys.emplace_back(k);
  // This run reads its pictures: it draws them (and not the race before them).
  ASSERT_EQ(Run(keys, "--draw shots"), 0) << m_out;
  ExpectInOrder({"Championship 10: place 1, season 0, weekend 5", "Race in game mode 4",
                 "Championship race left: ", "Race ends", "Menu page 23 ",
                 "Championship 10: place 1, season 1, weekend 0, ended", "Menu page 48 ",
                 "Screenshot '", "Menu page 27 ", "Screenshot '", "Menu page 47 ", "Screenshot '"});
  EXPECT_EQ(m_log.find("Menu page 31 "), std::string::npos);
  EXPECT_NE(m_log.find("Menu car 1: class 'monster"), std::string::npos) << m_log;
  EXPECT_EQ(KeepShots({"page48", "page27", "page47"}), 3u);
  const std::vector<fs::path> shots = vqtest::NewScreenshots(m_dir, m_shotsBefore);
  ASSERT_EQ(shots.size(), 3u) << m_log;
  const Picture choice = ReadPicture(shots[2]);
  for (size_t i = 0; i < 2; ++i) {
    const Showcase m = MeasureShowcase(ReadPicture(shots[i]), choice);
    std::printf("%s: backdrop %.2f, model %.2f of the car viewport\n", shots[i].filename().c_str(),
                m.backdrop, m.model);
    EXPECT_GT(m.backdrop, 0.2) << shots[i];
    EXPECT_GT(m.model, 0.05) << shots[i];
  }
  EXPECT_LT(MeasureShowcase(choice, choice).backdrop, 0.2);
  PlayerProfile won;
  ASSERT_TRUE(ReadProfile(&won));
  EXPECT_EQ(won.in_champ, 0);
  EXPECT_EQ(won.champ_opponents, 0);
  EXPECT_EQ(won.champ_prizes[kGrand], 1);
  EXPECT_EQ(won.unlocked_cars[kClasses - 1], 1);
}

// A word typed blind in a championship race and confirmed with Enter gives the player 40
// points: the left race scores him nothing, and the saved standings hold his 40.
TEST_F(RaceRun, ATypedWordGivesThePlayerFortyChampionshipPoints) {
  std::vector<std::string> keys = {"enter", "enter", "enter",   "enter",
                                   "enter", "enter", "wait:100"};
  for (char ch : std::string("haverlomint")) keys.emplace_back(1, ch);
  keys.emplace_back("enter");
  keys.emplace_back("wait:50");
  LeaveRace(keys);
  keys.emplace_back("quit");
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder(
      {"Race in game mode 4", "Race round starts",
       "Typed word 5: flags A 0, B 0, D 0, E 0, frame rate hidden, championship points 40",
       "Championship race left: place "});
  const auto races = LeftRaces();
  ASSERT_EQ(races.size(), 1u) << m_log;
  for (const LeftPlace& q : races[0]) {
    if (q.player) {
      EXPECT_EQ(q.points, 0u);
    }
  }
  PlayerProfile after;
  ASSERT_TRUE(ReadProfile(&after));
  ASSERT_EQ(after.in_champ, 1);
  int32_t human = -1;
  for (int32_t i = 0; i < after.num_champ_players; ++i)
    if (uint32_t(after.champ_players[i][0]) == CHAMP_HUMAN) human = after.champ_players[i][2];
  EXPECT_EQ(human, 40);
}

}  // namespace

// A championship won opens the next class, which the single race then takes. Run 1 starts the
// first championship and leaves its first race (the season's table is saved); the profile is
// then moved to the last weekend with the player far ahead on points. Run 2 leaves that race:
// the season ends with the player first, the new-car page follows, and the profile holds the
// second class and the second championship opened. Run 3 starts a single race in that class
// (a locked class cannot be started: MenuRun.ALockedClassCannotBeStartedAndAnOpenedOneCan).
TEST_F(RaceRun, AChampionshipWonOpensTheNextClassForTheSingleRace) {
  std::vector<std::string> keys = {"enter", "enter", "enter",   "enter",
                                   "enter", "enter", "wait:300"};
  LeaveRace(keys);
  keys.emplace_back("quit");
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder({"Championship 0: place 24, season 0, weekend 0", "Race in game mode 4",
                 "Championship race left: "});
  PlayerProfile profile;
  ASSERT_TRUE(ReadProfile(&profile));
  ASSERT_EQ(profile.unlocked_cars[1], 0);
  ASSERT_EQ(profile.unlocked_champs[1], 0);
  profile.champ_weekend = 5;
  bool found = false;
  for (int32_t i = 0; i < profile.num_champ_players; ++i)
    if (uint32_t(profile.champ_players[i][0]) == CHAMP_HUMAN) {
      profile.champ_players[i][2] = 500;
      found = true;
    }
  ASSERT_TRUE(found);
  profile.normal_frame = 1;  // the single race's class, locked until the prize
  WriteProfile(profile);

  keys = {"enter", "enter", "enter", "enter", "enter", "wait:300"};
  LeaveRace(keys);
  for (const char* k : {"enter", "enter", "enter", "enter", "enter", "quit"}) keys.emplace_back(k);
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder({"Championship 0: place 1, season 0, weekend 5", "Race in game mode 4",
                 "Championship 0: place 1, season 1, weekend 0, ended", "Menu page 48 ",
                 "Menu page 27 "});
  PlayerProfile won;
  ASSERT_TRUE(ReadProfile(&won));
  EXPECT_EQ(won.in_champ, 0);
  EXPECT_EQ(won.champ_prizes[0], 1);
  EXPECT_EQ(won.unlocked_champs[1], 1);
  EXPECT_EQ(won.unlocked_cars[1], 1);

  // Single player, Single race (its page opens on Start), Start.
  keys = {"enter", "down", "enter", "enter", "wait:200", "quit"};
  ASSERT_EQ(Run(keys), 0) << m_out;
  ExpectInOrder(
      {"Menu page 11 ", "Menu car 1: class '", "Menus end: race in game mode 3", "Race set-up: "});
  const size_t car = m_log.find("Menu car 1: class '") + 19;
  const std::string cls = m_log.substr(car, m_log.find('\'', car) - car);
  EXPECT_NE(cls, "junior_std");
  EXPECT_NE(m_log.find("class '" + cls + "', "), std::string::npos) << m_log;
  EXPECT_NE(m_log.find("Race set-up: track '"), std::string::npos);
  EXPECT_NE(m_log.substr(m_log.find("Race set-up: ")).find("class '" + cls + "'"),
            std::string::npos)
      << m_log;
}
