// A new player's race through Pindrel: the first profile of an installation is made on the menus'
// new-player page by scripted keys, a single race is set up on the single-race page and driven
// to its finish with the profile's default keys, in a thunderstorm, with the sound written by
// SDL's disk audio driver; the game log, the --results file and the written sound tell what a
// player saw and heard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/InputCodes.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PlayerRace : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("qvx_player_race_" + std::to_string(::getpid())) /
            info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::copy(VQ_GAME_DIR, m_dir, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  }
  void TearDown() override {
    if (HasFailure()) return;  // kept for a look at what the run left
    fs::remove_all(m_dir);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);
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
  // The log line that holds `what` (from its start to its end), "" when none.
  std::string LogLine(const std::string& what) const {
    const size_t at = m_log.find(what);
    if (at == std::string::npos) return "";
    const size_t begin = m_log.rfind('\n', at);
    const size_t end = m_log.find('\n', at);
    return m_log.substr(begin == std::string::npos ? 0 : begin + 1,
                        end == std::string::npos ? std::string::npos : end - begin - 1);
  }
  fs::path m_dir;
  std::string m_out, m_log, m_results;
};

// Key presses every 20 frames from `frame` on: down on the frame, up on the next.
std::string Presses(int* frame, const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& k : keys) {
    s += std::to_string(*frame) + " key " + k + " down\n" + std::to_string(*frame + 1) + " key " +
         k + " up\n";
    *frame += 20;
  }
  return s;
}

}  // namespace

TEST_F(PlayerRace, AProfileMadeInTheMenusDrivesASingleRaceToTheFinishWithItsDefaultKeys) {
  // No profile yet: the menus open on the new-player page.
  for (const auto& e : fs::directory_iterator(m_dir / "Data/Players")) fs::remove(e.path());
  int frame = 3;
  std::string script;
  for (int skip : {3, 40, 120}) {  // the intro's three pictures
    frame = skip;
    script += Presses(&frame, {"space"});
  }
  frame = 220;
  // Name "zoe" in place of the offered name, race number 1, Create; the unlock notice; Single
  // player, Single race.
  script += Presses(&frame, {"z", "o", "e", "delete", "delete", "delete", "delete", "enter", "down",
                             "enter", "enter", "enter", "down", "enter"});
  // The set-up: the harbour, one lap, one computer driver, a thunderstorm; then Start.
  script += Presses(&frame, {"down", "down", "down", "right", "right", "right", "right", "down",
                             "left", "left", "down", "down",  "left",  "left",  "left",  "left",
                             "left", "left", "down", "right", "right", "right", "right", "up",
                             "up",   "up",   "up",   "up",    "up",    "up",    "enter"});
  // The default throttle key (Up) from the green light; Escape pauses behind the in-race menu,
  // whose first item goes back to the race; the pause key (P) pauses and resumes it too; the
  // results page's finish shows the podium.
  script += std::to_string(frame) + " wait Green light\n";
  script += "20 key up down\n300 key esc down\n301 key esc up\n800 key enter down\n";
  script += "801 key enter up\n1000 key p down\n1001 key p up\n1100 key p down\n1101 key p up\n";
  script += "40 wait Finished: zoe,\n20 key up up\n";
  script += "300 key enter down\n301 key enter up\n40 wait Podium place 2\n50 quit\n";
  std::ofstream(m_dir / "input.txt") << script;

  const fs::path mix = m_dir / "mix.raw";
  const std::string command =
      "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + mix.string() + "' '" + vqtest::BinDir() +
      "'/Pindrel --headless --fixed-step 0.02 --seed 7 --frames 12000 --steer-assist --input '" +
      (m_dir / "input.txt").string() + "' --results '" + (m_dir / "results.csv").string() +
      "' --data '" + m_dir.string() + "'";
  ASSERT_EQ(vqtest::RunCommand(command, &m_out), 0) << m_out;
  m_log = ReadText(m_dir / "qvxlog.txt");
  m_results = ReadText(m_dir / "results.csv");

  ExpectInOrder({"Menu page 14 'New player'", "Created player 'zoe' from profile",
                 "Menu page 11 'Single race'",
                 "Race set-up: track 'harbour', weather 'thunderstorm'", "1 laps",
                 "Computer drivers of this field: 1", "Car of 'zoe'", "Race music '",
                 "Green light (", "Race paused (0 of ", "Race resumed (", "Race paused (0 of ",
                 "Race resumed (", "Finished: zoe, place ", "Menu page 22 'Results'",
                 "Playing music '", "Podium: 2 cars", "Race ends"});
  // The new profile holds the game's defaults: the arrow keys drive, 16 voices are heard.
  const std::string bytes = ReadText(m_dir / "Data/Players/zoe.bin");
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               PROFILE_MAX_CLASSES, &profile),
            PROFILE_OK);
  EXPECT_EQ(profile.bindings[2], InputCodeFromName("up"));
  EXPECT_EQ(profile.num_audible_channels, 16);
  EXPECT_EQ(profile.music_mode, 2);
  // The player's car was classified (the finishing place decides the title after the race).
  const size_t row = m_results.find(",zoe,");
  ASSERT_NE(row, std::string::npos) << m_results;
  const int place = std::atoi(m_results.c_str() + m_results.rfind('\n', row) + 1 +
                              std::string("harbour,single,").size());
  EXPECT_GE(place, 1) << m_results;
  EXPECT_NE(m_log.find(place <= 3 ? "Playing music 'podium'" : "Playing music 'nopodium'"),
            std::string::npos);

  // At the green light the rain, the crowd and the engines sound together.
  const std::string green = LogLine("Green light (");
  for (const char* voice : {"fx_rain", "fx_crowd", "_engine.wav", "_engine_ai.wav"})
    EXPECT_NE(green.find(voice), std::string::npos) << green;
  EXPECT_EQ(LogLine("Race resumed (").find("(0 of"), std::string::npos) << m_log;

  // What was heard: sound, and stretches of exact silence (the pause; the loading).
  std::vector<int16_t> pcm(fs::exists(mix) ? fs::file_size(mix) / 2 : 0);
  std::ifstream(mix, std::ios::binary)
      .read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
  size_t loud = 0, longestZeros = 0, zeros = 0;
  for (int16_t s : pcm) {
    if (s == 0) {
      longestZeros = std::max(longestZeros, ++zeros);
    } else {
      zeros = 0;
      if (s > 2000 || s < -2000) ++loud;
    }
  }
  EXPECT_GT(loud, pcm.size() / 4);
  EXPECT_GT(longestZeros, size_t(22050 * 2 / 4));  // a quarter of a second of stereo silence
}
