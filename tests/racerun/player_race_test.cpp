// A new player's race through Pindrel: the first profile of an installation is made on the menus'
// new-player page by scripted keys, a single race is set up on the single-race page and driven
// to its finish with the profile's default keys, in a thunderstorm, with the sound written by
// SDL's disk audio driver; the game log, the --results file and the written sound tell what a
// player saw and heard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/race/RaceSounds.h"
#include "QVX/shell/InputCodes.h"
#include "tests/support/game_tree.h"
#include "tests/support/log_number.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/sound_support.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"

namespace fs = std::filesystem;

namespace {

using vqtest::Asleep;
using vqtest::NumberAfter;
using vqtest::ReadText;

class PlayerRace : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("qvx_player_race_" + std::to_string(::getpid())) /
            info->name();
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
  // Runs Pindrel on the copy with `script` as its input (env: variables set before it); the
  // game log and the results are read afterwards. No picture is read, so nothing is drawn: a
  // run whose sound SDL's disk driver captures holds the frames its checks listen to up asleep
  // (Asleep) to the wall clock's pace, which the capture follows.
  int Run(const std::string& script, int frames, const std::string& step,
          const std::string& env = "", const std::string& extra = "") {
    std::ofstream(m_dir / "input.txt") << script;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    const std::string command =
        env + " '" + vqtest::BinDir() + "'/Pindrel --draw none --headless --fixed-step " + step +
        " --seed 7 --frames " + std::to_string(frames) +
        " --input '" + (m_dir / "input.txt").string() + "' --results '" +
        (m_dir / "results.csv").string() + "' --data '" + m_dir.string() + "' " + extra;
    const int status = vqtest::RunCommand(command, &m_out);
    m_log = ReadText(m_dir / "qvxlog.txt");
    m_results = ReadText(m_dir / "results.csv");
    return status;
  }
  // Changes the shipped profile "Driver" the way its option pages would have left it.
  void EditProfile(const std::function<void(PlayerProfile&)>& change) {
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", change);
  }
  // Every log line that holds `what`, in order.
  std::vector<std::string> LogLines(const std::string& what) const {
    std::vector<std::string> lines;
    std::istringstream in(m_log);
    for (std::string line; std::getline(in, line);)
      if (line.find(what) != std::string::npos) lines.push_back(line);
    return lines;
  }
  fs::path m_dir;
  std::string m_out, m_log, m_results;
};

// The sound SDL's disk audio driver wrote: interleaved 16-bit stereo at this rate.
constexpr size_t kCaptureRate = 22050;
std::vector<int16_t> ReadCapture(const fs::path& file) {
  std::vector<int16_t> pcm(fs::exists(file) ? fs::file_size(file) / 2 : 0);
  std::ifstream(file, std::ios::binary)
      .read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
  return pcm;
}

// The frame of the written sound a log line's voice list was taken at.
size_t OutputFrame(const std::string& line) {
  const size_t at = line.find("sound output at frame ");
  return at == std::string::npos ? 0 : size_t(std::strtoull(line.c_str() + at + 22, nullptr, 10));
}

// The intro skipped by a key in each of its three pictures; *frame is then 220, when the first
// menu page is up.
std::string SkipIntro(int* frame) {
  std::string s;
  for (int skip : {3, 40, 120}) {
    *frame = skip;
    s += vqtest::Presses(frame, {"space"});
  }
  *frame = 220;
  return s;
}

}  // namespace

TEST_F(PlayerRace, AProfileMadeInTheMenusDrivesASingleRaceToTheFinishWithItsDefaultKeys) {
  // No profile yet: the menus open on the new-player page.
  for (const auto& e : fs::directory_iterator(m_dir / "Data/Players")) fs::remove(e.path());
  int frame = 0;
  std::string script = SkipIntro(&frame);
  // Name "zoe" in place of the offered name, race number 1, Create; the unlock notice; Single
  // player, Single race.
  script += vqtest::Presses(&frame, {"z", "o", "e", "delete", "delete", "delete", "delete", "enter",
                                     "down", "enter", "enter", "enter", "down", "enter"});
  // The set-up: the harbour, one lap, one computer driver, a thunderstorm; then Start.
  std::vector<std::string> setUp = {"down", "down", "down"};
  setUp.insert(setUp.end(), size_t(vqtest::TrackIndex("harbour")), "right");
  setUp.insert(setUp.end(), {"down", "left", "left", "down", "down",  "left",  "left",  "left",
                             "left", "left", "left", "down", "right", "right", "right", "right",
                             "up",   "up",   "up",   "up",   "up",    "up",    "up",    "enter"});
  script += vqtest::Presses(&frame, setUp);
  // Nothing is drawn. What the checks below listen to keeps the wall clock's pace, which the
  // written sound follows: the frames (of 0.02 s) from the round's start to shortly before the
  // green light (at about 360 frames, the countdown's beeps), and from the green light to just
  // after the second pause, are held up asleep for 20 ms each; the rest of the race runs on.
  script += std::to_string(frame - 20) + " wait Race round starts\n" + Asleep(1, 300, 20);
  // The default throttle key (Up) from the green light; Escape pauses behind the in-race menu,
  // whose first item goes back to the race; the pause key (P) pauses and resumes it too; the
  // results page's finish shows the podium.
  script += "300 wait Green light\n" + Asleep(1, 1150, 20);
  script += "20 key up down\n300 key esc down\n301 key esc up\n800 key enter down\n";
  script += "801 key enter up\n1000 key p down\n1001 key p up\n1100 key p down\n1101 key p up\n";
  script += "40 wait Finished: zoe,\n20 key up up\n";
  script += "300 key enter down\n301 key enter up\n40 wait Podium place 2\n50 quit\n";
  const fs::path mix = m_dir / "mix.raw";
  ASSERT_EQ(Run(script, 12000, "0.02",
                "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + mix.string() + "'", "--steer-assist"),
            0)
      << m_out;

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

  // What was heard (16-bit stereo at 22050 Hz). The log says at which frame of the written
  // sound each moment falls: what it lists is heard from there on.
  const std::vector<int16_t> pcm = ReadCapture(mix);
  // The race is heard: from its first countdown beep to its first pause, and from the end of that
  // pause to the second, more than a quarter of the samples are loud. (The whole capture holds
  // the menus and the loading too, which take longer on a busy machine's wall clock.)
  {
    const std::vector<std::string> counts = LogLines("Countdown "),
                                   stops = LogLines("Race paused ("),
                                   goes = LogLines("Race resumed (");
    ASSERT_FALSE(counts.empty()) << m_log;
    ASSERT_EQ(stops.size(), 2u) << m_log;
    ASSERT_EQ(goes.size(), 2u) << m_log;
    for (const auto& [from, to] : {std::pair(OutputFrame(counts[0]), OutputFrame(stops[0])),
                                   std::pair(OutputFrame(goes[0]), OutputFrame(stops[1]))}) {
      ASSERT_LT(2 * from, 2 * to) << m_log;
      ASSERT_LE(2 * to, pcm.size()) << m_log;
      const auto loud = std::count_if(pcm.begin() + std::ptrdiff_t(2 * from),
                                      pcm.begin() + std::ptrdiff_t(2 * to),
                                      [](int16_t s) { return s > 2000 || s < -2000; });
      std::printf("race sound from frame %zu to %zu: %.2f of the samples loud\n", from, to,
                  double(loud) / double(2 * (to - from)));
      EXPECT_GT(loud, std::ptrdiff_t(2 * (to - from) / 4)) << from << " to " << to;
    }
  }
  const size_t window = kCaptureRate * 15 / 100;  // a beep's first 0.15 s
  // The start: a short beep (880 Hz) with each number of the countdown, the red light coming
  // on at 3 and the orange at 2, and a long higher one (1320 Hz) with the green light; the
  // engines and the rain sound on under each beep as they did before the first.
  const std::vector<std::string> countdown = LogLines("Countdown ");
  ASSERT_EQ(countdown.size(), 4u) << m_log;
  EXPECT_NE(countdown[2].find("Countdown 3 (lights red on, orange off, green off"),
            std::string::npos)
      << countdown[2];
  EXPECT_NE(countdown[3].find("Countdown 2 (lights red on, orange on, green off"),
            std::string::npos)
      << countdown[3];
  // Engines, rain and music without a beep, just before the first beep (a beep may reach the sound up to one
  // output buffer of 1024 frames before the frame logged with it).
  // The race's music title has started with the round.
  EXPECT_NE(countdown[0].find("; music playing;"), std::string::npos) << countdown[0];
  const size_t first = OutputFrame(countdown[0]);
  ASSERT_GT(first, window + 2048);
  const size_t bedFrom = first - 2048 - window;
  const double bed = soundtest::WindowRms(pcm, bedFrom, bedFrom + window);
  EXPECT_GT(bed, 0.02) << "engines and rain before the countdown";
  std::vector<std::string> beeps = countdown;
  beeps.push_back(green);
  for (const std::string& line : beeps) {
    const bool go = &line == &beeps.back();
    for (const char* voice : {go ? "fx_beep_go" : "fx_beep_ready", "fx_rain", "_engine.wav"})
      EXPECT_NE(line.find(voice), std::string::npos) << voice << " in " << line;
    const double hz = go ? 1320.0 : 880.0;
    const size_t at = OutputFrame(line);
    const double tone = soundtest::TonePower(pcm, at, at + window, hz, kCaptureRate);
    EXPECT_GT(tone, 1e-3) << line;  // a tone of more than 0.06 of full scale
    EXPECT_GT(tone, 100.0 * soundtest::TonePower(pcm, bedFrom, bedFrom + window, hz, kCaptureRate))
        << line;
    // What sounds besides the beep's tone (a sine's power per sample is half its amplitude
    // squared: twice the tone power here).
    const double all = soundtest::WindowRms(pcm, at, at + window);
    std::printf("beep at frame %zu: tone %.3f, all %.3f of full scale (before the beeps %.3f)\n",
                at, std::sqrt(2.0 * tone), all, bed);
    // Under the go beep the rest already gives way to the start line, which waits for the
    // beep's end: the music and the rain fall to RACESOUND_DUCK_GAIN of their level, the engines
    // to RACESOUND_CARS_DUCK_GAIN. How much of the bed is music (a title drawn at random, the
    // engines and the rain steady) decides what is left: 0.56-0.57 of the bed measured with beds
    // of 0.054-0.071, 0.29 with the loudest bed seen (0.097). Nothing falls below
    // RACESOUND_DUCK_GAIN of its level.
    const double share = go ? RACESOUND_DUCK_GAIN : 0.3;
    EXPECT_GT(std::sqrt(std::max(0.0, all * all - 2.0 * tone)), share * bed) << line;
  }

  // Each pause (behind the in-race menu, then by the pause key) is silent from the moment it
  // begins to the moment the race resumes, but for the menu's clicks; the race is heard just
  // before and just after.
  const std::vector<std::string> paused = LogLines("Race paused ("),
                                 resumed = LogLines("Race resumed (");
  ASSERT_EQ(paused.size(), 2u) << m_log;
  ASSERT_EQ(resumed.size(), 2u) << m_log;
  for (size_t i = 0; i < paused.size(); ++i) {
    EXPECT_NE(paused[i].find("; music silent;"), std::string::npos) << paused[i];
    const size_t from = OutputFrame(paused[i]), to = OutputFrame(resumed[i]);
    // The pause lasts 2 s of race time or more; the sound runs by the wall clock, which a
    // fixed-step run may outpace.
    ASSERT_GT(to, from + kCaptureRate / 10) << paused[i] << "\n" << resumed[i];
    ASSERT_LE(to * 2, pcm.size()) << resumed[i];
    size_t stretch = 0, longest = 0, quiet = 0;
    for (size_t f = from; f < to; ++f) {
      if (pcm[2 * f] != 0 || pcm[2 * f + 1] != 0) {
        stretch = quiet > 200 ? 1 : stretch + quiet + 1;  // gaps under 10 ms join a sound
        quiet = 0;
        longest = std::max(longest, stretch);
      } else {
        ++quiet;
      }
    }
    EXPECT_LE(longest, kCaptureRate / 20) << "a click is shorter than 50 ms: " << paused[i];
    EXPECT_GT(soundtest::WindowRms(pcm, from - kCaptureRate / 4, from), 0.02) << paused[i];
    EXPECT_GT(soundtest::WindowRms(pcm, to, to + kCaptureRate / 4), 0.02) << resumed[i];
  }
}

TEST_F(PlayerRace, AJoystickPickedOnTheControlsPageSteersAndAcceleratesTheCar) {
  // One computer driver, which pulls away ahead: in a full field the cars pulling away beside
  // the player's push it about, and its heading then tells nothing of the stick.
  EditProfile([](PlayerProfile& p) { p.normal_opponents = 1; });
  // Main menu: Options, Controls, player 1, the joystick set (the page's second last item),
  // back to the main menu; then a single race of the shipped profile.
  int frame = 0;
  std::string script = SkipIntro(&frame);
  script += vqtest::Presses(&frame, {"up", "up", "enter", "down", "enter", "enter"});
  std::vector<std::string> toJoystickSet(11, "down");
  toJoystickSet.push_back("enter");
  script += vqtest::Presses(&frame, toJoystickSet);
  // The main menu keeps Options focused: two steps down (past Quit) to Single player.
  script += vqtest::Presses(
      &frame, {"esc", "esc", "esc", "down", "down", "enter", "down", "enter", "enter"});
  // From the green light: the stick pushed fully forward (its raw reading -1: the game counts
  // the second axis upwards), 2 s later a screenshot; then the stick fully left for 1 s, a
  // screenshot; fully right for 1 s, a screenshot. The grid stands in a left bend: run straight,
  // the car reaches the road's right edge after about three seconds; turned left first, it stays
  // on the road for both turns.
  script += std::to_string(frame) + " wait Green light\n";
  script += "10 joy 1 axis 2 -1.0\n110 key F9 down\n111 key F9 up\n";
  script += "112 joy 1 axis 1 -1.0\n162 key F9 down\n163 key F9 up\n";
  script += "164 joy 1 axis 1 1.0\n214 key F9 down\n215 key F9 up\n220 quit\n";
  ASSERT_EQ(Run(script, 8000, "0.02"), 0) << m_out;

  ExpectInOrder({"Adding DirectInput joystick device 1", "Menu page 12 ", "Menus end: race",
                 "Green light (", "Screenshot '", "Screenshot '", "Screenshot '"});
  // The profile keeps the joystick set: the first axis steers, the second drives.
  const std::string bytes = ReadText(m_dir / "Data/Players/Driver.bin");
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               PROFILE_MAX_CLASSES, &profile),
            PROFILE_OK);
  EXPECT_EQ(profile.bindings[0], InputCodeFromName("joy1_1_neg"));
  EXPECT_EQ(profile.bindings[1], InputCodeFromName("joy1_1_pos"));
  EXPECT_EQ(profile.bindings[2], InputCodeFromName("joy1_2_pos"));

  const std::vector<std::string> cars = LogLines("Car of 'Driver': at");
  const std::vector<std::string> huds = LogLines("View 1 HUD:");
  ASSERT_EQ(cars.size(), 3u) << m_log;
  ASSERT_EQ(huds.size(), 3u) << m_log;
  // Full throttle from the stick: the car is under way after 2 s and keeps speeding up.
  EXPECT_NEAR(NumberAfter(cars[0], "throttle "), 1.0, 0.01) << cars[0];
  EXPECT_NEAR(NumberAfter(cars[0], "steering "), 0.0, 0.01) << cars[0];
  EXPECT_GT(NumberAfter(huds[0], "speed "), 5.0) << huds[0];
  EXPECT_GT(NumberAfter(huds[2], "speed "), NumberAfter(huds[0], "speed ") + 5.0) << huds[2];
  // Left, then right: the steering follows the stick and the car turns one way, then the other.
  EXPECT_LT(NumberAfter(cars[1], "steering "), -0.2) << cars[1];
  EXPECT_GT(NumberAfter(cars[2], "steering "), 0.2) << cars[2];
  auto turn = [](double from, double to) { return std::remainder(to - from, 360.0); };
  const double h0 = NumberAfter(cars[0], "heading "), h1 = NumberAfter(cars[1], "heading "),
               h2 = NumberAfter(cars[2], "heading ");
  // To the left: counter-clockwise. Pulling hard uphill in first gear, the front tyres have
  // little grip left for the stick's turn; the turn to the right follows at a higher speed.
  EXPECT_GT(turn(h0, h1), 1.0) << cars[0] << "\n" << cars[1];
  EXPECT_LT(turn(h1, h2), -5.0) << cars[1] << "\n" << cars[2];
}

TEST_F(PlayerRace, BindingsCapturedOnTheInRaceControlsPageDriveTheCarAtOnce) {
  int frame = 0;
  std::string script = SkipIntro(&frame);
  script +=
      vqtest::Presses(&frame, {"enter", "down", "enter", "enter"});  // the profile's single race
  // Before the green light: the in-race menu, Controls, player 1; the throttle item waits for
  // its input, Tab is refused, joystick button 3 is taken. Button 5, held before the right
  // item waits, is taken when it is let go. Back to the race.
  script += std::to_string(frame - 20) + " wait Race round starts\n";
  script += "20 key esc down\n21 key esc up\n";
  frame = 40;
  script += vqtest::Presses(
      &frame, {"up", "up", "up", "up", "up", "enter", "enter", "down", "down", "enter", "tab"});
  script += std::to_string(frame) + " joy 1 button 3 down\n" + std::to_string(frame + 1) +
            " joy 1 button 3 up\n";
  frame += 20;
  script += vqtest::Presses(&frame, {"up"});
  script += std::to_string(frame) + " joy 1 button 5 down\n";
  frame += 20;
  script += vqtest::Presses(&frame, {"enter"});
  script += std::to_string(frame) + " joy 1 button 5 up\n";
  frame += 20;
  script += vqtest::Presses(&frame, {"esc", "esc", "esc"});
  // At the green light a screenshot; then button 3 is held for 3 s, and another screenshot.
  script += std::to_string(frame) + " wait Green light\n";
  script += "5 key F9 down\n6 key F9 up\n10 joy 1 button 3 down\n160 key F9 down\n";
  script += "161 key F9 up\n170 quit\n";
  ASSERT_EQ(Run(script, 8000, "0.02"), 0) << m_out;

  ExpectInOrder({"Race round starts", "In-race menu", "Menu page 12 ",
                 "Binding 32 of player 1: joy1_button3", "Binding 31 of player 1: joy1_button5",
                 "Race resumed", "Green light (", "Screenshot '", "Screenshot '"});
  // Tab was refused: the throttle took the button after it.
  EXPECT_EQ(LogLines("Binding 32 of player 1:").size(), 1u) << m_log;
  const std::vector<std::string> cars = LogLines("Car of 'Driver': at");
  const std::vector<std::string> huds = LogLines("View 1 HUD:");
  ASSERT_EQ(cars.size(), 2u) << m_log;
  ASSERT_EQ(huds.size(), 2u) << m_log;
  EXPECT_EQ(NumberAfter(huds[0], "speed "), 0.0) << huds[0];
  EXPECT_NEAR(NumberAfter(cars[1], "throttle "), 1.0, 0.01) << cars[1];
  EXPECT_GT(NumberAfter(huds[1], "speed "), 5.0) << huds[1];
}

TEST_F(PlayerRace, ACarLeftStandingOnTheGridForFiveMinutesIsRescuedAtMostAFewTimes) {
  int frame = 0;
  std::string script = SkipIntro(&frame);
  script += vqtest::Presses(&frame, {"enter", "down", "enter", "enter"});
  // No key from the green light on, for five minutes of race time (0.05 s a frame).
  script += std::to_string(frame - 20) + " wait Green light\n6000 key F9 down\n6001 key F9 up\n";
  script += "6010 quit\n";
  ASSERT_EQ(Run(script, 20000, "0.05"), 0) << m_out;
  ExpectInOrder({"Green light (", "Screenshot '"});
  const std::vector<std::string> rescues = LogLines("Long lap: Driver ");
  for (const std::string& line : rescues) std::printf("%s\n", line.c_str());
  // One rescue for each long lap without progress: the first after 100 s, none in a loop.
  ASSERT_GE(rescues.size(), 1u) << m_log;
  EXPECT_LE(rescues.size(), 3u) << m_log;
  double last = 0.0;
  for (const std::string& line : rescues) {
    const double at = NumberAfter(line, "race clock ");
    EXPECT_GT(at, last + 90.0) << line;
    last = at;
  }
}

TEST_F(PlayerRace, TheCommentaryIsHeardAtTheGreenLight) {
  // Only the commentary has a volume: the cars, the track's sounds (and the start beeps) and
  // the music are turned down to nothing.
  EditProfile([](PlayerProfile& p) {
    p.volume_cars = p.volume_ambient = p.volume_music = 0.0f;
    p.volume_comment = 1.0f;
    p.normal_opponents = 1;
  });
  int frame = 0;
  std::string script = SkipIntro(&frame);
  script += vqtest::Presses(&frame, {"enter", "down", "enter", "enter"});
  // A screenshot lists the voices sounding: one is taken in the frame after the log says the
  // line started (set going with the green light, it follows the go beep in the mix). Nothing is
  // drawn: the race keeps the wall clock's pace, which the written sound follows, through frames
  // (of 0.02 s) held up asleep for 20 ms each, from the round's start (the green light comes
  // about 360 frames later) to 3 s after the green light.
  script += "0 key F9 when Commentary line: \n";
  script += std::to_string(frame - 20) + " wait Race round starts\n" + Asleep(1, 510, 20);
  script += "510 quit\n";
  const fs::path mix = m_dir / "mix.raw";
  ASSERT_EQ(
      Run(script, 8000, "0.02", "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + mix.string() + "'"),
      0)
      << m_out;
  ExpectInOrder({"Green light (", "Commentary line: comm_go", "Screenshot '"});
  EXPECT_NE(LogLine("Screenshot '").find("comm_go"), std::string::npos) << LogLine("Screenshot '");

  // What was heard, in windows of 50 ms (stereo, 22050 Hz): the menus' clicks, then silence
  // through the loading and the countdown, then the commentary.
  const std::vector<int16_t> pcm = ReadCapture(mix);
  const size_t window = kCaptureRate / 20 * 2;
  std::vector<double> levels;
  for (size_t at = 0; at + window <= pcm.size(); at += window) {
    double sum = 0.0;
    for (size_t i = at; i < at + window; ++i) sum += double(pcm[i]) * pcm[i];
    levels.push_back(std::sqrt(sum / double(window)));
  }
  // The sounding stretches (windows above a level of 100), as (first window, window count).
  std::vector<std::pair<size_t, size_t>> stretches;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i] > 100.0) {
      if (stretches.empty() || stretches.back().first + stretches.back().second < i)
        stretches.emplace_back(i, 0);
      stretches.back().second = i - stretches.back().first + 1;
    }
  std::string seen;
  for (const auto& [first, count] : stretches)
    seen += std::to_string(first * 0.05) + " s for " + std::to_string(count * 0.05) + " s; ";
  std::printf("sounding: %s\n", seen.c_str());
  ASSERT_GE(stretches.size(), 2u) << seen;
  const auto& last = stretches.back();
  const auto& before = stretches[stretches.size() - 2];
  EXPECT_GE(last.first - (before.first + before.second), size_t(20)) << seen;  // 1 s of silence
  EXPECT_GE(last.second, size_t(10)) << seen;  // half a second of words at least
}

TEST_F(PlayerRace, ANewGridLoadsTheSingleRaceAgainWithItsFieldDrawnAnew) {
  int frame = 0;
  std::string script = SkipIntro(&frame);
  script += vqtest::Presses(&frame, {"enter", "down", "enter", "enter"});
  // The in-race menu opens on "Continue race": two steps up to "New grid".
  script += std::to_string(frame - 20) + " wait Race round starts\n";
  frame = 20;
  script += vqtest::Presses(&frame, {"esc", "up", "up", "enter"});
  script += std::to_string(frame - 20) + " wait Race round starts\n50 quit\n";
  ASSERT_EQ(Run(script, 8000, "0.02"), 0) << m_out;
  ExpectInOrder({"Grid: ", "Race round starts", "In-race menu", "Race restart with a new grid",
                 "Race ends", "Race in game mode 3", "Computer drivers of this field: 7",
                 "Grid: ", "Race round starts"});
  // The field is drawn again from the player's records (unchanged here, so the same drivers),
  // the player last on the grid; the race ran only twice.
  const std::vector<std::string> grids = LogLines("Grid: ");
  ASSERT_EQ(grids.size(), 2u) << m_log;
  EXPECT_EQ(grids[0], grids[1]);
  for (const std::string& grid : grids)
    EXPECT_EQ(grid.substr(grid.size() - std::string(", Driver").size()), ", Driver") << grid;
  EXPECT_EQ(LogLines("Race loaded: 8 cars").size(), 2u) << m_log;
}

TEST_F(PlayerRace, AProfileChosenOnThePlayersPageBringsItsVoiceCountAtOnce) {
  // A second profile that lets only four voices sound at a time.
  const fs::path driver = m_dir / "Data/Players/Driver.bin";
  EditProfile([](PlayerProfile& p) { p.num_audible_channels = 4; });
  fs::rename(driver, m_dir / "Data/Players/Quiet.bin");
  fs::copy(fs::path(VQ_GAME_DIR) / "Data/Players/Driver.bin", driver);
  int frame = 0;
  std::string script = SkipIntro(&frame);
  // Options, Players: player 1 takes the other profile; back to the main menu, a single race.
  script += vqtest::Presses(&frame, {"up", "up", "enter", "enter", "right", "esc", "esc", "down",
                                     "down", "enter", "down", "enter", "enter"});
  script += std::to_string(frame - 20) + " wait Green light\n20 quit\n";
  ASSERT_EQ(Run(script, 8000, "0.02"), 0) << m_out;
  ExpectInOrder({"Settings of 'Driver': 16 audible voices", "Menu page 13 ",
                 "Replaced with player 'Quiet' from profile",
                 "Settings of 'Quiet': 4 audible voices", "Race in game mode 3", "Green light ("});
  // The configured network ports go with the first player's settings (network play reads them
  // there).
  EXPECT_NE(LogLine("Settings of 'Quiet': ").find("network ports 2000 (TCP) and 2001 (UDP)"),
            std::string::npos)
      << LogLine("Settings of 'Quiet': ");
  // At the green light the engines, the crowd and the rest want more than four voices: four
  // sound.
  const std::string green = LogLine("Green light (");
  EXPECT_EQ(NumberAfter(green, "; "), 4.0) << green;
}

TEST_F(PlayerRace, ACarSteeredOffTheRoadIntoTheVergeAndBarrierStaysOnItsWheels) {
  // Full throttle from the green light; two seconds later the wheel is turned to the right for
  // a moment and let go: the car leaves the road over the kerb and the verge and meets the
  // barrier at a moderate speed. It is stopped, it may spin, but it stays on its wheels.
  struct Case {
    const char* track;         // the profile's track
    int cls;                   // and class index
    int steerAt, steerFrames;  // frames after the green light; frames held
  };
  const fs::path base = m_dir;
  // The heavy muscle car gathers speed more slowly: it turns off later.
  for (const Case& c :
       {Case{"alpine", 6, 100, 30}, Case{"alpine", 8, 100, 30}, Case{"city", 6, 100, 25},
        Case{"alpine", 9, 125, 30}, Case{"alpine", 10, 100, 30}}) {
    SCOPED_TRACE(std::string("track ") + c.track + ", class " + std::to_string(c.cls));
    m_dir = base / (std::string(c.track) + "_" + std::to_string(c.cls));
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    EditProfile([&](PlayerProfile& p) {
      p.normal_track = vqtest::TrackIndex(c.track);
      p.normal_frame = c.cls;
      p.normal_length = 0;
      p.normal_opponents = 1;
      p.unlocked_cars[c.cls] = 1;
    });
    int frame = 0;
    std::string script = SkipIntro(&frame);
    script += vqtest::Presses(&frame, {"enter", "down", "enter", "enter"});
    script += std::to_string(frame - 20) + " wait Green light\n5 key up down\n";
    script += std::to_string(c.steerAt) + " key right down\n" +
              std::to_string(c.steerAt + c.steerFrames) + " key right up\n";
    // A screenshot every half second tells the speed (the HUD) and the place.
    for (int shot = 125; shot <= 300; shot += 25)
      script += std::to_string(shot) + " key F9 down\n" + std::to_string(shot + 1) + " key F9 up\n";
    script += "310 quit\n";
    ASSERT_EQ(Run(script, 8000, "0.02"), 0) << m_out;
    const std::vector<std::string> huds = LogLines("View 1 HUD:");
    ASSERT_EQ(huds.size(), 8u) << m_log;
    // The barrier stops the car: between two screenshots the speed falls by more than 20 km/h
    // with the throttle held, from a moderate speed (the wider full lock meets it at a flatter
    // angle than the narrower one did).
    double before = 0.0, drop = 0.0;
    for (size_t i = 1; i < huds.size(); ++i) {
      const double a = NumberAfter(huds[i - 1], "speed "), b = NumberAfter(huds[i], "speed ");
      if (a - b > drop) drop = a - b, before = a;
    }
    EXPECT_GT(drop, 20.0) << m_log;
    EXPECT_GT(before, 50.0);
    EXPECT_LT(before, 100.0);
    const std::string up = LogLine("Car of 'Driver': lowest up axis ");
    ASSERT_FALSE(up.empty()) << m_log;
    // On its wheels: the tall class leans far (up to about 48 degrees) on its soft springs.
    EXPECT_GT(NumberAfter(up, "lowest up axis "), 0.65) << up;
    std::printf("hit the barrier at %.0f km/h (%.0f km/h lost), %s\n", before, drop, up.c_str());
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
  }
  m_dir = base;
}
