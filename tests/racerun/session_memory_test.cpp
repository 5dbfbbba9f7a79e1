// Ten races started from the menus in one run of Pindrel (single races, practice, split screen
// and championship weekends, each left from the in-race menu soon after its start): the game
// logs every race's peak resident size, and the last race takes no more than the first, within
// a tenth. A race that kept what an earlier one loaded would grow from race to race.
//
// Whole races from the menus make this run long: the sanitizer stage leaves it out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_tree.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"

namespace fs = std::filesystem;

namespace {

enum class Kind { Single, Practice, Split, Championship };

int GameMode(Kind kind) {
  switch (kind) {
    case Kind::Single: return 3;
    case Kind::Practice: return 1;
    case Kind::Split: return 2;
    case Kind::Championship: return 4;
  }
  return 0;
}

// The menus keep each page's focused item from one visit to the next (and wrap around): the
// script keeps count of where the focus stands on the pages it moves on.
class Script {
 public:
  Script() {
    m_text = vqtest::kContinueStartList;
    // The intro's three pictures are skipped.
    for (int f : {3, 20, 60}) Press(f, "space");
    m_frame = 110;  // the main menu is up
  }
  void Race(Kind kind) {
    // Main menu: Single player (first item) or Multiplayer (second).
    MoveTo(m_main, kind == Kind::Split ? 1 : 0);
    Key("enter");
    switch (kind) {
      case Kind::Single:  // Single race (second item), Start
        MoveTo(m_singlePlayer, 1);
        Key("enter");
        break;
      case Kind::Practice:  // Practice (third item), Start
        MoveTo(m_singlePlayer, 2);
        Key("enter");
        break;
      case Kind::Split:  // Split screen (third item), Start
        MoveTo(m_multiplayer, 2);
        Key("enter");
        break;
      case Kind::Championship:
        // Championship (first item): the page that offers a new season or, once one runs, to
        // go on with it (focused); for a new season the choice of championships and the first
        // one; then the standings.
        MoveTo(m_singlePlayer, 0);
        for (int i = m_championships ? 3 : 4; i > 0; --i) Key("enter");
        ++m_championships;
        break;
    }
    // Start: a race loads within the frame of the key that starts it.
    KeyThenWait("enter", "Race round starts", 40);
    // Escape opens the in-race menu on "resume"; Down to "leave", Return (a championship race
    // shows its end page, left by Return) and the main menu is back.
    Key("esc");
    Key("down");
    if (kind == Kind::Championship) Key("enter");
    KeyThenWait("enter", "Menu page 1 'Main menu'", 40);
  }
  std::string Finish() {
    m_text += std::to_string(m_frame) + " quit\n";
    return m_text;
  }

 private:
  void Press(int frame, const std::string& key) {
    m_text += std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) +
              " key " + key + " up\n";
  }
  void Key(const std::string& key) {
    Press(m_frame, key);
    m_frame += 10;
  }
  // The key at the present frame, then a wait for the log text; frames count anew from there.
  void KeyThenWait(const std::string& key, const std::string& text, int next) {
    Press(m_frame, key);
    m_text += std::to_string(m_frame) + " wait " + text + "\n";
    m_frame = next;
  }
  void MoveTo(int& focus, int item) {
    for (; focus < item; ++focus) Key("down");
    for (; focus > item; --focus) Key("up");
  }

  std::string m_text;
  int m_frame = 0;
  int m_main = 0, m_singlePlayer = 0, m_multiplayer = 0;
  int m_championships = 0;
};

// The numbers after "Race memory: peak " in the log, in megabytes.
std::vector<double> RacePeaks(const std::string& log) {
  std::vector<double> peaks;
  const std::string what = "Race memory: peak ";
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
    peaks.push_back(std::atof(log.c_str() + at + what.size()));
  return peaks;
}

std::vector<int> GameModes(const std::string& log) {
  std::vector<int> modes;
  const std::string what = "Race in game mode ";
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
    modes.push_back(std::atoi(log.c_str() + at + what.size()));
  return modes;
}

}  // namespace

TEST(SessionMemory, TheTenthRaceFromTheMenusTakesNoMoreMemoryThanTheFirst) {
  const fs::path dir =
      fs::temp_directory_path() / ("qvx_session_memory_" + std::to_string(::getpid()));
  vqtest::CopyGameTree(VQ_GAME_DIR, dir);
  // The first and the last race are single races of the same set-up, so that they load the
  // same things.
  const std::vector<Kind> races = {Kind::Single,   Kind::Practice, Kind::Split, Kind::Championship,
                                   Kind::Single,   Kind::Practice, Kind::Split, Kind::Championship,
                                   Kind::Practice, Kind::Single};
  Script script;
  for (Kind kind : races) script.Race(kind);
  std::ofstream(dir / "input.txt") << script.Finish();
  std::string out;
  const std::string command = "'" + vqtest::BinDir() +
                              "'/Pindrel --headless --fixed-step 0.05 --seed 7 --frames 40000 "
                              "--input input.txt --data '" +
                              dir.string() + "'";
  ASSERT_EQ(vqtest::RunCommand(command, &out, dir.string()), 0) << out;
  const std::string log = vqtest::ReadText(dir / "qvxlog.txt");
  std::vector<int> expected;
  for (Kind kind : races) expected.push_back(GameMode(kind));
  ASSERT_EQ(GameModes(log), expected) << log;
  const std::vector<double> peaks = RacePeaks(log);
  ASSERT_EQ(peaks.size(), races.size()) << log;
  std::ostringstream all;
  for (double p : peaks) all << p << " MB ";
  std::printf("peak resident size of each race: %s\n", all.str().c_str());
  EXPECT_GT(peaks.front(), 0.0) << all.str();
  EXPECT_LE(peaks.back(), 1.10 * peaks.front()) << all.str();
  std::error_code ec;
  vqtest::EndCopy(dir, HasFailure(), VQ_GAME_DIR);
}
