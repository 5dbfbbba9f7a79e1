// Short runs of Pindrel on real copies of the generated data tree: the race of computer drivers
// that the main menu starts when it is left alone, followed from car to car by key 2, and run
// once for each of twenty seeds; the small game's page. Each run is cut short once the game
// log shows what it checks.
//
// The races make these runs long for a sanitizer build: they are named ShellRun.* and
// IdleRace.* so that its stage leaves them out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/game_tree.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

using vqtest::ReadText;

// The intro is skipped by one key in each of its pictures; at 0.05 s a frame the main menu is up
// by frame 40, and left alone it starts the race of computer drivers 30 s (600 frames) later.
const char* const kSkipIntro =
    "1 key space down\n2 key space up\n10 key space down\n11 key space up\n"
    "30 key space down\n31 key space up\n";

class RunOnCopy : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    m_dir = fs::temp_directory_path() / ("qvx_shell_runs_" + std::to_string(::getpid())) / name;
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    m_before = vqtest::Screenshots(m_dir);
  }
  void TearDown() override {
    // A failed run's own files stay for a look.
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);  // once empty
  }
  int Run(const std::string& script, int frames, uint32_t seed, const std::string& step) {
    std::ofstream(m_dir / "input.txt") << script;
    const std::string command = "'" + vqtest::BinDir() + "'/Pindrel --headless --fixed-step " +
                                step + " --seed " + std::to_string(seed) + " --frames " +
                                std::to_string(frames) + " --input input.txt --data '" +
                                m_dir.string() + "'";
    const int status = vqtest::RunCommand(command, &m_out, m_dir.string());
    m_log = ReadText(m_dir / "qvxlog.txt");
    return status;
  }
  // Each line after the one before; the offset of the last one's end (npos when one is missing).
  size_t InOrder(const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = m_log.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line;
      if (found == std::string::npos) return std::string::npos;
      at = found + line.size();
    }
    return at;
  }
  // The rest of the log line from `at`.
  std::string LineFrom(size_t at) const {
    return at == std::string::npos ? "" : m_log.substr(at, m_log.find('\n', at) - at);
  }

  fs::path m_dir;
  std::set<std::string> m_before;
  std::string m_out, m_log;
};

class ShellRun : public RunOnCopy {};

}  // namespace

// In the race of computer drivers key 2 hands the view to the car behind the one it follows in
// the track's list of cars, each press to the next, and from the last back to the first.
TEST_F(ShellRun, KeyTwoInARaceOfComputerDriversFollowsTheNextCar) {
  std::string script = kSkipIntro;
  script += "700 wait Green light\n";
  script += "20 key 224 down\n21 key 224 up\n";  // 224: the binding code of key 2
  script += "1 wait Camera follows the next car\n";
  script += "10 key F9 down\n11 key F9 up\n";
  for (int i = 0; i < 8; ++i)
    script += std::to_string(20 + 10 * i) + " key 224 down\n" + std::to_string(21 + 10 * i) +
              " key 224 up\n";
  script += "120 quit\n";
  ASSERT_EQ(Run(script, 3000, 5, "0.05"), 0) << m_out;
  const size_t grid = InOrder({"Race in game mode 5", "Grid: "});
  ASSERT_NE(grid, std::string::npos) << m_log;
  // The cars of the grid, in the track's order.
  std::vector<std::string> cars;
  const std::string list = LineFrom(grid);
  for (size_t from = 0; from <= list.size();) {
    const size_t comma = list.find(", ", from);
    cars.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 2;
  }
  ASSERT_EQ(cars.size(), 8u) << list;
  // Nine presses: each follows the car after the one before, with wrap.
  std::vector<std::string> followed;
  const std::string key = "Camera follows the next car: ";
  for (size_t at = m_log.find(key); at != std::string::npos; at = m_log.find(key, at + 1))
    followed.push_back(LineFrom(at + key.size()));
  ASSERT_EQ(followed.size(), 9u) << m_log;
  size_t first = 0;
  while (first < cars.size() && cars[first] != followed[0]) ++first;
  ASSERT_LT(first, cars.size()) << followed[0];
  for (size_t i = 0; i < followed.size(); ++i)
    EXPECT_EQ(followed[i], cars[(first + i) % cars.size()]) << "press " << i + 1;
  // The picture after the first press shows the race. Its info line names no player: none
  // drives in this race.
  const std::string info = LineFrom(m_log.find("Race info line 1: "));
  EXPECT_NE(info, "") << m_log;
  EXPECT_EQ(info.find("Driver"), std::string::npos) << info;
  // Its car is named by its class, which it names once.
  std::vector<std::string> parts;
  for (size_t at = 0; at <= info.size();) {
    const size_t end = std::min(info.find("  ", at), info.size());
    parts.push_back(info.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(parts.size(), 3u) << info;
  EXPECT_NE(parts[0], parts[1]) << info;
  const auto shots = vqtest::NewScreenshots(m_dir, m_before);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(m_log.find("Screenshot '", m_log.find(key)), std::string::npos);
}

// The small game's page: the menu scene's turning controller gives way to the page while it is
// up and comes back with the main menu; "Play" stays on the page and says in the log that no
// game is installed.
TEST_F(ShellRun, TheSmallGamePageHidesTheControllerAndPlayStaysOnThePage) {
  std::string script = kSkipIntro;
  script += "31 wait Menu page 1 '\n";
  script += "10 key F9 down\n11 key F9 up\n";
  script += "1 wait Screenshot\n";
  // The main menu's fourth item leads to the small game.
  for (int i = 0; i < 3; ++i) script += std::to_string(1 + 4 * i) + " key down down\n" +
                                        std::to_string(2 + 4 * i) + " key down up\n";
  script += "12 key enter down\n13 key enter up\n";
  script += "1 wait Menu page 32 '\n";
  script += "10 key F9 down\n11 key F9 up\n";
  script += "1 wait Screenshot\n";
  script += "5 key enter down\n6 key enter up\n";
  script += "1 wait Small game: play\n";
  script += "5 key esc down\n6 key esc up\n";
  script += "1 wait Menu page 1 '\n";
  script += "10 quit\n";
  ASSERT_EQ(Run(script, 2000, 5, "0.05"), 0) << m_out;
  const size_t play = InOrder({"Menu page 1 '", "Menu page 32 '", "Small game: play (no game is installed)",
                               "Menu page 1 '"});
  ASSERT_NE(play, std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Menus end:", m_log.find("Small game: play")),
            m_log.find("Menus end: quit"));  // Play started nothing
  const auto shots = vqtest::NewScreenshots(m_dir, m_before);
  ASSERT_EQ(shots.size(), 2u);
}

// The race of computer drivers that the idle main menu starts, once for each of twenty seeds
// (each draws its own track, weather and field): it loads, runs to its end and is classified,
// with no error. Coarse steps keep each run short.
class IdleRace : public RunOnCopy, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(IdleRace, LoadsAndFinishesWithoutAnError) {
  ASSERT_EQ(Run(std::string(kSkipIntro) + "31 wait Race result: 1 \n5 quit\n", 3000, GetParam(),
                "0.1"),
            0)
      << m_out;
  EXPECT_NE(m_log.find("Race set-up: "), std::string::npos) << m_log;
  EXPECT_NE(m_log.find("Race result: 1 "), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Error :"), std::string::npos) << m_log;
}

INSTANTIATE_TEST_SUITE_P(Seeds, IdleRace, ::testing::Range(1u, 21u));
