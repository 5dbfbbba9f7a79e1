// What a player hears of a race through Pindrel, written by SDL's disk audio driver: every sound
// obeys the master volume (nothing at all at 0, from the intro to the crashes and the thunder),
// a loud race never reaches full scale, the horn sounds at its pitch, the commentator's start
// line stands out at the green light, and every beep of the countdown sounds once when the
// frames are slow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/InputCodes.h"
#include "tests/support/game_tree.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/sound_support.h"
#include "tests/support/start_list.h"

namespace fs = std::filesystem;

namespace {

// The shipped profile's sample rate: the disk driver writes 16-bit stereo at this rate.
constexpr size_t kRate = 22050;

class RaceSound : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("qvx_race_sound_" + std::to_string(::getpid())) / info->name();
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
  }
  void TearDown() override {
    if (HasFailure()) return;  // kept for a listen to what the run wrote
    fs::remove_all(m_dir);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);
  }
  void EditProfile(const std::function<void(PlayerProfile&)>& change) {
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", change);
  }
  // Runs Pindrel on the copy with `script` as its input, the sound written to mix.raw, each frame
  // `step` seconds long (empty: the wall clock's); the log and the written sound are read
  // afterwards.
  int Run(const std::string& script, const std::string& step) {
    std::ofstream(m_dir / "input.txt") << script;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    const fs::path mix = m_dir / "mix.raw";
    const std::string command =
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + mix.string() + "' '" + vqtest::BinDir() +
        "'/Pindrel --headless " + (step.empty() ? "" : "--fixed-step " + step) +
        " --seed 7 --frames 8000 --input '" + (m_dir / "input.txt").string() + "' --data '" +
        m_dir.string() + "'";
    const int status = vqtest::RunCommand(command, &m_out);
    m_log = vqtest::ReadText(m_dir / "qvxlog.txt");
    const std::string bytes = vqtest::ReadText(mix);
    m_pcm.resize(bytes.size() / 2);
    std::memcpy(m_pcm.data(), bytes.data(), m_pcm.size() * 2);
    return status;
  }
  std::vector<std::string> LogLines(const std::string& what) const {
    std::vector<std::string> lines;
    std::istringstream in(m_log);
    for (std::string line; std::getline(in, line);)
      if (line.find(what) != std::string::npos) lines.push_back(line);
    return lines;
  }
  std::string LogLine(const std::string& what) const {
    const std::vector<std::string> lines = LogLines(what);
    return lines.empty() ? "" : lines.front();
  }
  // The frame of the written sound at which a log line's moment was heard.
  size_t OutputFrame(const std::string& line) const {
    const size_t at = line.find("sound output at frame ");
    return at == std::string::npos ? 0 : size_t(std::strtoull(line.c_str() + at + 22, nullptr, 10));
  }
  // The number after `what` in the log line that holds it.
  unsigned Count(const std::string& line, const std::string& what) const {
    const size_t at = line.find(what);
    return at == std::string::npos
               ? 0
               : unsigned(std::strtoul(line.c_str() + at + what.size(), nullptr, 10));
  }
  fs::path m_dir;
  std::string m_out, m_log;
  std::vector<int16_t> m_pcm;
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

// The intro skipped picture by picture, then the profile's single race from the main menu; the
// script goes on from the green light.
std::string ToTheGreenLight(const std::string& until = "Green light") {
  std::string s;
  int frame = 0;
  for (int skip : {3, 40, 120}) {
    frame = skip;
    s += Presses(&frame, {"space"});
  }
  frame = 220;
  s += Presses(&frame, {"enter", "down", "enter", "enter"});
  return s + std::to_string(frame) + " wait " + until + "\n";
}

// A race to be loud: the harbour in a thunderstorm, a full field, every volume up, the horn on H.
void LoudRace(PlayerProfile& p) {
  p.normal_track = 0;
  p.normal_weather = 4;
  p.normal_opponents = 7;
  p.volume_master = p.volume_cars = p.volume_ambient = p.volume_comment = p.volume_music = 1.0f;
  p.bindings[9] = InputCodeFromName("h");
}

// From the green light (frames counted from it): two seconds standing (the start line is heard), then full throttle into
// the field with the wheel hard over (crashes); then the horn for a second, with a screenshot
// (its log line tells where in the written sound it falls) while it sounds and another a second
// after.
const char* const kIntoTheField =
    "40 key up down\n41 key left down\n80 key left up\n120 key h down\n130 key F9 down\n"
    "131 key F9 up\n140 key h up\n160 key F9 down\n161 key F9 up\n";

// The mono mix of frames [from, to).
std::vector<double> Mono(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  to = std::min(to, pcm.size() / 2);
  std::vector<double> m;
  for (size_t i = from; i < to; ++i) m.push_back(0.5 * (pcm[2 * i] + pcm[2 * i + 1]) / 32768.0);
  return m;
}

// A mono 16-bit WAVE file's samples (the first channel of a stereo one) and its rate.
std::vector<double> WaveSamples(const fs::path& path, uint32_t* rate) {
  const std::string b = vqtest::ReadText(path);
  size_t o = 12;
  uint32_t channels = 1;
  while (o + 8 <= b.size()) {
    uint32_t size = 0;
    std::memcpy(&size, b.data() + o + 4, 4);
    if (b.compare(o, 4, "fmt ") == 0) {
      channels = uint8_t(b[o + 10]);
      std::memcpy(rate, b.data() + o + 12, 4);
    } else if (b.compare(o, 4, "data") == 0) {
      std::vector<double> s;
      for (size_t i = o + 8; i + 2 <= o + 8 + size && i + 2 <= b.size(); i += 2 * channels) {
        int16_t v;
        std::memcpy(&v, b.data() + i, 2);
        s.push_back(v / 32768.0);
      }
      return s;
    }
    o += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace

TEST_F(RaceSound, AtMasterVolumeZeroNothingIsHeardFromTheIntroToTheCrashesAndTheThunder) {
  EditProfile([](PlayerProfile& p) {
    LoudRace(p);
    p.volume_master = 0.0f;
  });
  ASSERT_EQ(Run(ToTheGreenLight() + kIntoTheField + "200 quit\n", "0.05"), 0) << m_out;
  // The beeps and the thunder were played (at no volume); the crashes of this race are heard in
  // the loud race below, which drives the same way.
  const std::string sounds = LogLine("Race sounds: ");
  std::printf("%s\n", sounds.c_str());
  EXPECT_EQ(Count(sounds, "Race sounds: "), 5u) << sounds;
  EXPECT_GT(Count(sounds, "collision sounds, "), 0u) << "thunder: " << sounds;
  // The intro, the menus, their clicks, the music, the race: every sample written is 0.
  ASSERT_GT(m_pcm.size(), kRate * 2 * 5);
  const auto loud = std::find_if(m_pcm.begin(), m_pcm.end(), [](int16_t s) { return s != 0; });
  EXPECT_EQ(loud, m_pcm.end()) << "sound at " << double(loud - m_pcm.begin()) / 2 / kRate << " s";
}

TEST_F(RaceSound, ALoudRaceNeverReachesFullScaleAndTheHornSoundsAtItsPitch) {
  EditProfile(LoudRace);
  ASSERT_EQ(Run(ToTheGreenLight() + kIntoTheField + "200 quit\n", "0.05"), 0) << m_out;
  const std::string sounds = LogLine("Race sounds: ");
  std::printf("%s\n", sounds.c_str());
  EXPECT_EQ(Count(sounds, "Race sounds: "), 5u) << sounds;
  EXPECT_GT(Count(sounds, "beeps, "), 0u) << "collisions: " << sounds;
  int peak = 0;
  size_t full = 0;
  for (int16_t s : m_pcm) {
    peak = std::max(peak, std::abs(int(s)));
    full += s >= 32767 || s <= -32767;
  }
  std::printf("peak %d (%.1f dBFS), %zu samples at full scale\n", peak,
              soundtest::Db(peak / 32768.0), full);
  EXPECT_EQ(full, 0u);
  EXPECT_LT(peak, 32767);

  // The horn's two notes (420 and 530 Hz) while it sounds, against the same moment of the race
  // a second after it stopped.
  const std::vector<std::string> shots = LogLines("Screenshot '");
  ASSERT_EQ(shots.size(), 2u) << m_log;
  EXPECT_NE(shots[0].find("_horn."), std::string::npos) << shots[0];
  const size_t window = kRate / 5;
  for (double hz : {420.0, 530.0}) {
    const size_t on = OutputFrame(shots[0]), off = OutputFrame(shots[1]);
    const double horn = soundtest::TonePower(m_pcm, on, on + window, hz, kRate);
    const double without = soundtest::TonePower(m_pcm, off, off + window, hz, kRate);
    std::printf("horn %.0f Hz: %.4f of full scale with the horn, %.4f without\n", hz,
                std::sqrt(2 * horn), std::sqrt(2 * without));
    EXPECT_GT(std::sqrt(2 * horn), 0.03) << hz;
    EXPECT_GT(horn, 10.0 * without) << hz;
  }
}

TEST_F(RaceSound, TheStartLineIsHeardWithinASecondOfTheGreenLightWellAboveTheEngines) {
  // The cars and the commentary at the shipped levels; no music and no ambient sound.
  EditProfile([](PlayerProfile& p) {
    LoudRace(p);
    p.volume_cars = 0.9f;
    p.volume_ambient = p.volume_music = 0.0f;
  });
  ASSERT_EQ(Run(ToTheGreenLight() + "40 key up down\n100 quit\n", "0.05"), 0) << m_out;
  uint32_t rate = 0;
  const std::vector<double> line = WaveSamples(m_dir / "Data/Audio/comm_go.wav", &rate);
  ASSERT_EQ(rate, kRate);
  ASSERT_GT(line.size(), kRate / 2);
  const size_t green = OutputFrame(LogLine("Green light ("));
  ASSERT_GT(green, kRate);
  // The line's file against the written sound from a quarter of a second before the green light
  // to a second after it: the best match, and the line's share of the sound against the rest.
  const size_t from = green - kRate / 4;
  const std::vector<double> mix = Mono(m_pcm, from, green + kRate + line.size());
  ASSERT_GE(mix.size(), line.size() + kRate / 2);
  double lineEnergy = 0;
  for (double v : line) lineEnergy += v * v;
  double best = 0, gain = 0;
  size_t at = 0;
  for (size_t lag = 0; lag + line.size() <= mix.size(); ++lag) {
    double dot = 0, energy = 0;
    for (size_t k = 0; k < line.size(); ++k) {
      dot += mix[lag + k] * line[k];
      energy += mix[lag + k] * mix[lag + k];
    }
    const double r = dot / std::sqrt(lineEnergy * energy + 1e-12);
    if (r > best) best = r, at = lag, gain = dot / lineEnergy;
  }
  double rest = 0;
  for (size_t k = 0; k < line.size(); ++k) {
    const double d = mix[at + k] - gain * line[k];
    rest += d * d;
  }
  const double above = soundtest::Db(gain * std::sqrt(lineEnergy / (rest + 1e-12)));
  const double after = (double(from + at) - double(green)) / kRate;
  std::printf(
      "start line: correlation %.2f, %.2f s after the green light, %.1f dB above the rest\n", best,
      after, above);
  EXPECT_GT(best, 0.9);
  EXPECT_GT(after, -0.1);
  EXPECT_LT(after, 1.0);
  EXPECT_GE(above, 10.0);
}

TEST_F(RaceSound, EveryBeepOfTheCountdownSoundsOnceWhenTheFramesAreSlow) {
  // On the wall clock, half a second into the first number a frame of 1.7 s (below the race's
  // stall limit): the countdown goes past its second number without showing it.
  // Only the start beeps' kind of sound up: no music or commentary tones among them.
  EditProfile([](PlayerProfile& p) {
    p.volume_master = p.volume_ambient = 1.0f;
    p.volume_music = p.volume_comment = 0.0f;
    p.volume_cars = 0.25f;
  });
  const std::string script =
      ToTheGreenLight("Countdown 5") + "1 stall 500\n2 stall 1700\n5 wait Green light\n60 quit\n";
  ASSERT_EQ(Run(script, ""), 0) << m_out;
  const std::vector<std::string> shown = LogLines("Countdown ");
  ASSERT_EQ(shown.size(), 3u) << "a number passed over:\n" << m_log;
  const std::string sounds = LogLine("Race sounds: ");
  EXPECT_EQ(Count(sounds, "Race sounds: "), 5u) << sounds;
  // What was heard from the first number on, in windows of 10 ms: a beep is a run of at least
  // three windows where the ready beep's tone (880 Hz) or the go beep's (1320 Hz) sounds.
  const size_t window = kRate / 100, first = OutputFrame(shown[0]) - kRate / 20;
  const size_t last = OutputFrame(LogLine("Green light (")) + 2 * kRate;
  std::string heard;
  int run = 0, kind = 0;
  for (size_t f = first; f + window <= std::min(last, m_pcm.size() / 2); f += window) {
    const double ready = std::sqrt(2 * soundtest::TonePower(m_pcm, f, f + window, 880.0, kRate));
    const double go = std::sqrt(2 * soundtest::TonePower(m_pcm, f, f + window, 1320.0, kRate));
    const int now = std::max(ready, go) < 0.08 ? 0 : ready > go ? 1 : 2;
    if (now != kind) {
      if (kind && run >= 3) heard += kind == 1 ? "r" : "G";
      kind = now;
      run = 0;
    }
    ++run;
  }
  if (kind && run >= 3) heard += kind == 1 ? "r" : "G";
  std::printf("beeps heard: %s\n", heard.c_str());
  EXPECT_EQ(heard, "rrrrG");
}
