// What a player hears of a race through Pindrel, written by SDL's disk audio driver: every sound
// obeys the master volume (nothing at all at 0, from the intro to the crashes and the thunder),
// a loud race never reaches full scale, the horn sounds at its pitch, the commentator's start,
// winner and lap record lines stand out when their moments come, a sliding car's tyres squeal,
// and every beep of the countdown sounds once when the frames are slow.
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
#include "tests/support/track_list.h"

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
    // A failed run's own files stay for a look.
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);  // once empty
  }
  void EditProfile(const std::function<void(PlayerProfile&)>& change) {
    vqtest::EditProfileFile(m_dir / "Data/Players/Driver.bin", change);
  }
  // Runs Pindrel on the copy with `script` as its input, the sound written to mix.raw, each frame
  // `step` seconds long (empty: the wall clock's), with `extra` options; the log and the written
  // sound are read afterwards.
  int Run(const std::string& script, const std::string& step, const std::string& extra = "") {
    std::ofstream(m_dir / "input.txt") << script;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    const fs::path mix = m_dir / "mix.raw";
    const std::string command =
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + mix.string() + "' '" + vqtest::BinDir() +
        "'/Pindrel --headless " + (step.empty() ? "" : "--fixed-step " + step) +
        " --seed 7 --frames 8000 --input '" + (m_dir / "input.txt").string() + "' --data '" +
        m_dir.string() + "' " + extra;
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

// A race to be loud: the alpine track in a thunderstorm, a full field, every volume up, the horn
// on H.
void LoudRace(PlayerProfile& p) {
  p.normal_track = vqtest::TrackIndex("alpine");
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

// A fixed-step run goes faster than the sound it plays: after the moment a test listens to,
// the run waits three seconds of the wall clock in stalls of a fifth of a second two frames
// apart (the race goes on, and a line queued behind another still gets its turn).
const std::string kHearItOut = [] {
  std::string s;
  for (int frame = 2; frame <= 30; frame += 2) s += std::to_string(frame) + " stall 200\n";
  return s;
}();

// One channel (0 left, 1 right) of the mix over frames [from, to).
std::vector<double> Channel(const std::vector<int16_t>& pcm, size_t from, size_t to, int channel) {
  to = std::min(to, pcm.size() / 2);
  std::vector<double> m;
  for (size_t i = from; i < to; ++i) m.push_back(pcm[2 * i + size_t(channel)] / 32768.0);
  return m;
}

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

// Where a spoken line is heard in a stretch of the mono mix when the listener may be moving:
// the commentator's voice comes from the grandstands' speakers and its pitch and pace follow the
// listener's speed towards them, so the line is matched piece by piece (a fifth of a second
// each; quiet pieces are skipped), each piece at the playing speed (0.8 to 1.2) that fits it
// best, the first within the stretch's first 1.5 s, the later ones near where the earlier ones
// put them. Both signals are taken at half the rate. `heard` is the share of the line's loud
// pieces found with a correlation of at least 0.6 (a piece matched by chance makes 0.1 to 0.3);
// `at` is where the line starts (frames from the stretch's start); `above` how far the
// fitted pieces stand above the mix before the line started (the engines), in dB.
struct SpokenLine {
  double heard = 0.0, correlation = 0.0, above = -100.0, speed = 1.0;
  double at = 0.0;
};
SpokenLine FindSpokenLine(const std::vector<double>& mixIn, const std::vector<double>& lineIn) {
  auto half = [](const std::vector<double>& v) {
    std::vector<double> h(v.size() / 2);
    for (size_t i = 0; i < h.size(); ++i) h[i] = 0.5 * (v[2 * i] + v[2 * i + 1]);
    return h;
  };
  const std::vector<double> mix = half(mixIn), line = half(lineIn);
  const size_t piece = kRate / 10;  // a fifth of a second at half the rate
  SpokenLine out;
  // The piece of the line from `start`, played at `speed`.
  auto played = [&](size_t start, double speed, size_t length) {
    std::vector<double> p(length);
    for (size_t k = 0; k < length; ++k) {
      const double x = double(start) + double(k) * speed;
      const size_t i = size_t(x);
      const double f = x - double(i);
      p[k] = i + 1 < line.size() ? line[i] * (1 - f) + line[i + 1] * f : 0.0;
    }
    return p;
  };
  struct Fit {
    double r = 0, gain = 0, speed = 1;
    size_t lag = 0;
  };
  auto fit = [&](size_t start, size_t lagFrom, size_t lagTo, double speedFrom, double speedTo,
                 double speedStep, size_t length) {
    Fit best;
    for (double speed = speedFrom; speed <= speedTo + 1e-9; speed += speedStep) {
      const std::vector<double> p = played(start, speed, length);
      double pe = 0;
      for (double v : p) pe += v * v;
      for (size_t lag = lagFrom; lag < lagTo && lag + length <= mix.size(); ++lag) {
        double dot = 0, e = 0;
        for (size_t k = 0; k < length; ++k) {
          dot += mix[lag + k] * p[k];
          e += mix[lag + k] * mix[lag + k];
        }
        const double r = dot / std::sqrt(pe * e + 1e-12);
        if (r > best.r) best = {r, dot / (pe + 1e-12), speed, lag};
      }
    }
    return best;
  };
  size_t loud = 0, found = 0;
  double fitted = 0, rest = 0, rSum = 0;  // rest: what the fitted pieces leave
  bool first = true;
  double expected = 0, speed = 1.0;
  for (size_t start = 0; start + piece <= line.size(); start += piece) {
    double e = 0;
    for (size_t k = 0; k < piece; ++k) e += line[start + k] * line[start + k];
    if (std::sqrt(e / piece) < 0.05) continue;
    ++loud;
    Fit f;
    if (first) {
      // The line from its first loud piece on, two pieces long, anywhere in the stretch's first
      // 1.5 s; then that piece alone near there.
      const size_t anchor = std::min(2 * piece, line.size() - start);
      f = fit(start, 0, std::min(mix.size(), size_t(kRate * 3 / 4)), 0.8, 1.2, 0.01, anchor);
      const size_t near = f.lag > kRate / 80 ? f.lag - kRate / 80 : 0;
      f = fit(start, near, f.lag + kRate / 80, f.speed - 0.02, f.speed + 0.02, 0.01, piece);
      out.at = 2.0 * (double(f.lag) - double(start) / f.speed);
      first = false;
    } else {
      const size_t centre = size_t(std::max(0.0, expected));
      const size_t from = centre > kRate / 40 ? centre - kRate / 40 : 0;
      f = fit(start, from, centre + kRate / 40, std::max(0.8, speed - 0.08),
              std::min(1.2, speed + 0.08), 0.01, piece);
    }
    speed = f.speed;
    expected = double(f.lag) + double(piece) / f.speed;
    rSum += f.r;
    if (f.r >= 0.6) ++found;
    const std::vector<double> p = played(start, f.speed, piece);
    for (size_t k = 0; k < piece; ++k) {
      const double d = mix[f.lag + k] - f.gain * p[k];
      fitted += f.gain * f.gain * p[k] * p[k];
      rest += d * d;
    }
  }
  if (loud == 0) return out;
  out.heard = double(found) / double(loud);
  out.correlation = rSum / double(loud);
  out.speed = speed;
  // The line's level against the mix's before it starts (the stretch begins before the line).
  const size_t before = std::min(mix.size(), size_t(std::max(0.0, out.at / 2)));
  double earlier = 0;
  for (size_t i = 0; i < before; ++i) earlier += mix[i] * mix[i];
  out.above = before > kRate / 40 ? 10.0 * std::log10((fitted / double(loud * piece)) /
                                                      (earlier / double(before) + 1e-12))
                                  : 10.0 * std::log10(fitted / (rest + 1e-12));
  return out;
}

// The power of the mix's first channel over [from, to) in the band [low, high) Hz, summed over
// the window's frequency bins (Goertzel, one per bin).
double BandPower(const std::vector<int16_t>& pcm, size_t from, size_t to, double low, double high) {
  const double bin = double(kRate) / double(to - from);
  double sum = 0;
  for (double hz = std::ceil(low / bin) * bin; hz < high; hz += bin)
    sum += soundtest::TonePower(pcm, from, to, hz, kRate);
  return sum;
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
  // on (the camera still flies in: the line comes at the speed its motion gives it): where it
  // is found, and its level against the engines before it.
  const size_t from = green - kRate / 4;
  const std::vector<double> mix = Mono(m_pcm, from, green + kRate + line.size());
  ASSERT_GE(mix.size(), line.size() + kRate / 2);
  const SpokenLine heard = FindSpokenLine(mix, line);
  const double after = (double(from) + heard.at - double(green)) / kRate;
  std::printf(
      "start line: %.0f %% of it found (correlation %.2f, speed %.2f), %.2f s after the green "
      "light, %.1f dB above the engines\n",
      100 * heard.heard, heard.correlation, heard.speed, after, heard.above);
  EXPECT_GE(heard.heard, 0.75);
  EXPECT_GT(after, -0.1);
  EXPECT_LT(after, 1.0);
  EXPECT_GE(heard.above, 10.0);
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

// One lap of the harbour on a dry day against one computer driver, the cars and the commentary
// at the shipped levels and nothing else. The player's sport car speeds up straight for three
// seconds (its tyres spinning), then rolls on without throttle (a screenshot: its log line tells
// where in the written sound it falls), then the wheel goes hard over and the car slides
// (another screenshot), then it stops; the computer driver wins the lap and the commentator
// calls the winner from the grandstands. The run waits three seconds of the wall clock after the
// finish for the line to be heard out.
TEST_F(RaceSound, TheWinnerLineIsHeardAtTheFinishAndASlidingCarsTyresSqueal) {
  EditProfile([](PlayerProfile& p) {
    LoudRace(p);
    p.normal_track = vqtest::TrackIndex("harbour");
    p.normal_length = 0;
    p.normal_opponents = 1;
    p.normal_weather = 0;
    p.normal_frame = 4;
    p.unlocked_cars[4] = 1;
    p.volume_cars = 0.9f;
    p.volume_ambient = p.volume_music = 0.0f;
  });
  const std::string script = ToTheGreenLight() +
                             "5 key up down\n60 key up up\n70 key F9 down\n71 key F9 up\n"
                             "72 key left down\n88 key F9 down\n89 key F9 up\n110 key left up\n"
                             "1 wait , place 1 (\n" + kHearItOut + "32 quit\n";
  ASSERT_EQ(Run(script, "0.05"), 0) << m_out;
  const std::string winner = LogLine(", place 1 (");
  ASSERT_FALSE(winner.empty()) << m_log;
  EXPECT_EQ(winner.find("Finished: Driver"), std::string::npos) << winner;

  // The winner line: within a second of the winner's crossing, well above the engines.
  uint32_t rate = 0;
  const std::vector<double> line = WaveSamples(m_dir / "Data/Audio/comm_winner.wav", &rate);
  ASSERT_EQ(rate, kRate);
  ASSERT_GT(line.size(), kRate / 2);
  const size_t finish = OutputFrame(winner);
  ASSERT_GT(finish, kRate);
  const size_t from = finish - kRate / 4;
  const std::vector<double> mix = Mono(m_pcm, from, finish + kRate + line.size());
  ASSERT_GE(mix.size(), line.size() + kRate / 2) << "the run ended before the line was heard";
  const SpokenLine heard = FindSpokenLine(mix, line);
  const double after = (double(from) + heard.at - double(finish)) / kRate;
  std::printf(
      "winner line: %.0f %% of it found (correlation %.2f, speed %.2f), %.2f s after the finish, "
      "%.1f dB above the rest\n",
      100 * heard.heard, heard.correlation, heard.speed, after, heard.above);
  EXPECT_GE(heard.heard, 0.75);
  EXPECT_GT(after, -0.1);
  EXPECT_LT(after, 1.0);
  EXPECT_GE(heard.above, 10.0);

  // The squeal (a wavering tone about 1.1 kHz and its octave, at a pitch that rises with the
  // slip) in the second after the wheel went over, at its loudest, against the car rolling
  // straight ahead (the engine without throttle in both), in windows of 50 ms.
  const std::vector<std::string> shots = LogLines("Screenshot '");
  ASSERT_EQ(shots.size(), 2u) << m_log;
  const size_t straight = OutputFrame(shots[0]), sliding = OutputFrame(shots[1]);
  const size_t window = kRate / 20;
  const double rolling = 0.5 * (BandPower(m_pcm, straight, straight + window, 900.0, 3000.0) +
                                BandPower(m_pcm, straight + window, straight + 2 * window, 900.0,
                                          3000.0));
  double squeal = 0;
  for (size_t f = sliding; f < sliding + kRate; f += window)
    squeal = std::max(squeal, BandPower(m_pcm, f, f + window, 900.0, 3000.0));
  std::printf("900 Hz to 3 kHz: %.4f of full scale rolling, %.4f sliding (%.1f dB)\n",
              std::sqrt(rolling), std::sqrt(squeal), soundtest::Db(std::sqrt(squeal / rolling)));
  EXPECT_GT(std::sqrt(squeal), 0.02);
  EXPECT_GT(squeal, 10.0 * rolling);
}

// Two laps of the harbour in the sport class (whose lap record stands at 99 s) against one
// computer driver: the car steers along the line with the throttle held, its first lap beats
// the record, and the commentator calls the new record from the grandstands as the car races
// past them (the run waits three seconds of the wall clock for the line to be heard out). The
// line as generated is a whole spoken line, loud but not clipped.
TEST_F(RaceSound, ANewLapRecordIsCalledByTheCommentator) {
  EditProfile([](PlayerProfile& p) {
    LoudRace(p);
    const int harbour = vqtest::TrackIndex("harbour");
    p.normal_track = harbour;
    p.normal_length = 1;
    p.normal_opponents = 0;
    p.normal_weather = 0;
    p.normal_frame = 4;
    p.unlocked_cars[4] = 1;
    p.normal_racetype = 1;
    p.lap_records[4][harbour] = 99.0f;
    p.volume_cars = 0.9f;
    p.volume_ambient = p.volume_music = 0.0f;
  });
  const std::string script =
      ToTheGreenLight() + "5 key up down\n1 wait Lap record: \n" + kHearItOut + "32 quit\n";
  ASSERT_EQ(Run(script, "0.05", "--steer-assist"), 0) << m_out;
  const std::string record = LogLine("Lap record: Driver, ");
  ASSERT_FALSE(record.empty()) << m_log;

  uint32_t rate = 0;
  const std::vector<double> line = WaveSamples(m_dir / "Data/Audio/comm_record.wav", &rate);
  ASSERT_EQ(rate, kRate);
  // The generated line: over a second of speech, its peak below full scale, loud throughout.
  double peak = 0, energy = 0;
  size_t full = 0;
  for (double v : line) {
    peak = std::max(peak, std::fabs(v));
    energy += v * v;
    full += std::fabs(v) >= 32767.0 / 32768.0;
  }
  const double rms = std::sqrt(energy / double(std::max<size_t>(line.size(), 1)));
  std::printf("record line: %.2f s, peak %.1f dBFS, %.1f dBFS RMS, %zu samples at full scale\n",
              double(line.size()) / kRate, soundtest::Db(peak), soundtest::Db(rms), full);
  EXPECT_GT(line.size(), kRate);
  EXPECT_LT(line.size(), 3 * kRate);
  EXPECT_EQ(full, 0u);
  EXPECT_GT(peak, 0.7);
  EXPECT_GT(rms, 0.1);

  // Heard within a second of the record, above the player's own engine at full throttle. The
  // car races past the grandstands as the line begins: the line comes from the side the stands
  // are on, and is weighed in the channel of that side. It fades as the car leaves the stands
  // behind: over the whole line some 7 dB above the engine (more than 15 dB at its start).
  const size_t at = OutputFrame(record);
  ASSERT_GT(at, kRate);
  const size_t from = at - kRate / 4;
  SpokenLine heard;
  int side = 0;
  for (int channel : {0, 1}) {
    const std::vector<double> mix = Channel(m_pcm, from, at + kRate + line.size(), channel);
    ASSERT_GE(mix.size(), line.size() + kRate / 2) << "the run ended before the line was heard";
    const SpokenLine h = FindSpokenLine(mix, line);
    if (h.above > heard.above) heard = h, side = channel;
  }
  const double after = (double(from) + heard.at - double(at)) / kRate;
  std::printf(
      "record line: %.0f %% of it found (correlation %.2f, speed %.2f), %.2f s after the record, "
      "%.1f dB above the engines in the %s channel\n",
      100 * heard.heard, heard.correlation, heard.speed, after, heard.above,
      side ? "right" : "left");
  EXPECT_GE(heard.heard, 0.75);
  EXPECT_GT(after, -0.1);
  EXPECT_LT(after, 1.0);
  EXPECT_GE(heard.above, 5.0);
}
