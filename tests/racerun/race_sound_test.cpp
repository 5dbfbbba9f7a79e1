// What a player hears of a race through Pindrel, written by SDL's disk audio driver: every sound
// obeys the master volume (nothing at all at 0, from the intro to the crashes and the thunder),
// a loud race never reaches full scale, the horn sounds at its pitch, the commentator's start,
// winner, lap record and all-home lines stand out over the mix of the game's shipped volumes
// (music and ambient sounds included) when their moments come, the podium music follows a
// finish, a whole race rarely enters the mixer's saturation, a sliding car's tyres squeal,
// every beep of the countdown sounds once when the frames are slow, the start is heard under the
// go beep (the mix gives way only for the line), all cars home are called after every finisher,
// and the race music's titles follow one another without silence in both music modes.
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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/InputCodes.h"
#include "tests/support/game_tree.h"
#include "tests/support/log_number.h"
#include "tests/support/profile_file.h"
#include "tests/support/run_tool.h"
#include "tests/support/sound_support.h"
#include "tests/support/start_list.h"
#include "tests/support/track_list.h"
#include "Zentri/util/VQscramble.h"

namespace fs = std::filesystem;

namespace {

// The shipped profile's sample rate: the disk driver writes 16-bit stereo at this rate.
constexpr size_t kRate = 22050;

class RaceSound : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();  // a parameterised test's name holds a slash
    std::replace(name.begin(), name.end(), '/', '_');
    m_dir = fs::temp_directory_path() / ("qvx_race_sound_" + std::to_string(::getpid())) / name;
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
  // The profile as the game ships it keeps the default volumes: master 1, cars 0.9, ambient
  // 0.9, commentary 1, music 0.7 (the tests that hear the shipped mix change none of them).
  void ExpectShippedVolumes() {
    EditProfile([](PlayerProfile& p) {
      EXPECT_FLOAT_EQ(p.volume_master, 1.0f);
      EXPECT_FLOAT_EQ(p.volume_cars, 0.9f);
      EXPECT_FLOAT_EQ(p.volume_ambient, 0.9f);
      EXPECT_FLOAT_EQ(p.volume_comment, 1.0f);
      EXPECT_FLOAT_EQ(p.volume_music, 0.7f);
      EXPECT_NE(p.music_mode, 0);
    });
  }
  // Runs Pindrel on the copy with `script` as its input, the sound written to mix.raw, each frame
  // `step` seconds long (empty: the wall clock's), with `extra` options; the log and the written
  // sound are read afterwards. A run that is not `drawn` draws nothing: its frames cost little
  // whatever else the machine runs, so the script's sleeps alone set its pace on the wall clock,
  // which the sound follows.
  int Run(const std::string& script, const std::string& step, const std::string& extra = "",
          bool drawn = true) {
    std::ofstream(m_dir / "input.txt") << script;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    const fs::path mix = m_dir / "mix.raw";
    const std::string command =
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + mix.string() + "' '" + vqtest::BinDir() +
        "'/Pindrel --draw " + (drawn ? "all" : "none") + " --headless " +
        (step.empty() ? "" : "--fixed-step " + step) + " --seed 7 --frames 8000 --input '" +
        (m_dir / "input.txt").string() + "' --data '" + m_dir.string() + "' " + extra;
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

// The intro skipped picture by picture, then the profile's single race from the main menu; the
// script goes on from the green light (or the line `until`). The wait begins with the last
// press, which starts the race: a run on the wall clock's pace on a busy machine loads the race
// and counts down in a few slow frames, and a wait armed some frames later missed the line.
std::string ToTheGreenLight(const std::string& until = "Green light") {
  std::string s;
  int frame = 0;
  for (int skip : {3, 40, 120}) {
    frame = skip;
    s += vqtest::Presses(&frame, {"space"});
  }
  frame = 220;
  s += vqtest::Presses(&frame, {"enter", "down", "enter"});
  const int start = frame;
  s += vqtest::Presses(&frame, {"enter"});
  return s + std::to_string(start) + " wait " + until + "\n";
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
// The runs that play it draw nothing and keep the fixed step's pace from the green light on
// (Paced, below), so that what they hear comes when it would for a player.
const char* const kIntoTheField =
    "40 key up down\n41 key left down\n80 key left up\n120 key h down\n130 key F9 down\n"
    "131 key F9 up\n140 key h up\n160 key F9 down\n161 key F9 up\n";

// From the green light: the player's car stands until the computer drivers are near the end
// of their lap, then runs straight ahead with the throttle held: off the road it rolls onto the
// grass, where it stays while the cars come home.
const char* const kOntoTheGrass = "600 key up down\n600 key right down\n625 key right up\n";
// Frames (of 50 ms, at the wall clock's pace) heard from the winner's finish on: the winner's
// line, the finishers' after it and all cars home after them.
constexpr int kFinishersHeard = 420;

// A fixed-step run goes faster than the sound it plays: after the moment a test listens to,
// the run waits some seconds of the wall clock (three, unless two lines follow one another) in
// sleeps of a fifth of a second two frames apart (the race goes on, and a line queued behind
// another still gets its turn; asleep, the run leaves the processor to the other tests).
std::string HearItOut(int seconds) {
  std::string s;
  for (int frame = 2; frame <= 10 * seconds; frame += 2)
    s += std::to_string(frame) + " sleep 200\n";
  return s;
}
const std::string kHearItOut = HearItOut(3);

// Script lines whose frames count from the script's last wait, with each of the next `frames`
// frames held up (asleep) until the sound output has written the fixed step's 50 ms more: a run
// that draws nothing then keeps the pace of the sound it plays, neither ahead of it (beeps that a
// quick countdown owes would still sound under what follows, cars move on before the mix under
// them is written) nor behind it, however slowly a busy machine lets the sound be written.
std::string Paced(const std::string& lines, int frames) {
  std::multimap<int, std::string> byFrame;  // a frame's own lines before its sleep
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) byFrame.emplace(std::atoi(line.c_str()), line);
  for (int frame = 1; frame <= frames; ++frame)
    byFrame.emplace(frame, std::to_string(frame) + " sound 50");
  std::string s;
  for (const auto& [frame, line] : byFrame) s += line + "\n";
  return s;
}
std::string RealTime(int frames) { return Paced("", frames); }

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

// Where a known sound (a commentator's line, a music title) is heard in a stretch of the mono
// mix, and how far it stands above everything else heard while it plays. The commentator and the
// music are heard alike wherever the listener is (no Doppler, no distance), so the sound comes at
// its own speed; it is matched piece by piece (a fifth of a second each; quiet pieces are
// skipped), the first piece anywhere within the stretch's first `search` seconds, each later one
// within a fortieth of a second of where the earlier ones put it. Both signals are taken at half
// the rate. For each piece the best-fitting gain g is found (least squares): g x the piece is the
// sound as heard, and what the mix holds besides it (mix - g x piece) is the rest of the mix at
// that moment: the engines, the music and ambient sounds under their duck, everything. `over`
// is the power of the fitted sound against that rest over all its loud pieces, in dB: the line
// over the rest of the mix while it plays. A fit that is not perfect leaves part of the line in
// the rest, so the figure errs on the low side. `heard` is the share of the loud pieces found
// with a correlation of at least 0.6 (a piece matched by chance makes 0.1 to 0.3); `at` is where
// the sound starts (frames from the stretch's start).
struct SpokenLine {
  double heard = 0.0, correlation = 0.0, over = -100.0;
  double at = 0.0;
  // The same as over, for the first 50 ms of the first loud piece alone: the line over the mix
  // from its first sample (the rest must have given way before the line starts).
  double head = -100.0;
};
SpokenLine FindSpokenLine(const std::vector<double>& mixIn, const std::vector<double>& lineIn,
                          double search = 1.5) {
  auto half = [](const std::vector<double>& v) {
    std::vector<double> h(v.size() / 2);
    for (size_t i = 0; i < h.size(); ++i) h[i] = 0.5 * (v[2 * i] + v[2 * i + 1]);
    return h;
  };
  const std::vector<double> mix = half(mixIn), line = half(lineIn);
  const size_t piece = kRate / 10;  // a fifth of a second at half the rate
  SpokenLine out;
  struct Fit {
    double r = 0, gain = 0;
    size_t lag = 0;
  };
  auto fit = [&](size_t start, size_t lagFrom, size_t lagTo, size_t length) {
    Fit best;
    double pe = 0;
    for (size_t k = 0; k < length; ++k) pe += line[start + k] * line[start + k];
    for (size_t lag = lagFrom; lag < lagTo && lag + length <= mix.size(); ++lag) {
      double dot = 0, e = 0;
      for (size_t k = 0; k < length; ++k) {
        dot += mix[lag + k] * line[start + k];
        e += mix[lag + k] * mix[lag + k];
      }
      const double r = dot / std::sqrt(pe * e + 1e-12);
      if (r > best.r) best = {r, dot / (pe + 1e-12), lag};
    }
    return best;
  };
  size_t loud = 0, found = 0;
  double fitted = 0, rest = 0, rSum = 0;
  bool first = true;
  size_t shift = 0;  // the mix's frame of the line's start (modulo: it may lie before the stretch)
  for (size_t start = 0; start + piece <= line.size(); start += piece) {
    double e = 0;
    for (size_t k = 0; k < piece; ++k) e += line[start + k] * line[start + k];
    if (std::sqrt(e / piece) < 0.05) continue;
    ++loud;
    Fit f;
    if (first) {
      // The sound from its first loud piece on, two pieces long, anywhere in the search time;
      // then that piece alone near there.
      const size_t anchor = std::min(2 * piece, line.size() - start);
      f = fit(start, 0, std::min(mix.size(), size_t(double(kRate) / 2 * search)), anchor);
      f = fit(start, f.lag > kRate / 80 ? f.lag - kRate / 80 : 0, f.lag + kRate / 80, piece);
      out.at = 2.0 * (double(f.lag) - double(start));
      first = false;
    } else {
      // Quiet pieces skipped in between move the expected place on too.
      const size_t expected = start + shift;
      f = fit(start, expected > kRate / 80 ? expected - kRate / 80 : 0, expected + kRate / 80,
              piece);
    }
    const bool firstPiece = loud == 1;
    shift = f.lag - start;
    rSum += f.r;
    if (f.r >= 0.6) ++found;
    double headFitted = 0, headRest = 0;
    for (size_t k = 0; k < piece && f.lag + k < mix.size(); ++k) {
      const double heard = f.gain * line[start + k];
      fitted += heard * heard;
      rest += (mix[f.lag + k] - heard) * (mix[f.lag + k] - heard);
      if (firstPiece && k < kRate / 40) {
        headFitted += heard * heard;
        headRest += (mix[f.lag + k] - heard) * (mix[f.lag + k] - heard);
      }
    }
    if (firstPiece) out.head = 10.0 * std::log10(headFitted / (headRest + 1e-12));
  }
  if (loud == 0) return out;
  out.heard = double(found) / double(loud);
  out.correlation = rSum / double(loud);
  out.over = 10.0 * std::log10(fitted / (rest + 1e-12));
  return out;
}

// The samples of a game sound file whose WAVE data is stored scrambled (".vqw"), as WaveSamples
// gives them.
std::vector<double> ScrambledWaveSamples(const fs::path& path, uint32_t* rate) {
  std::string b = vqtest::ReadText(path);
  const size_t data = b.find("data");
  if (data == std::string::npos || data + 8 > b.size()) return {};
  VQscramble(b.data() + data + 8, b.size() - data - 8, nullptr, 0);
  const fs::path plain = path.parent_path() / (path.stem().string() + "_plain.wav");
  std::ofstream(plain, std::ios::binary) << b;
  return WaveSamples(plain, rate);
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

// A loud race with sounds turned down to nothing: at master volume 0 nothing at all is heard,
// from the intro on; with the master volume up and every other at 0 (the cars' too) nothing is
// heard of the race: the engines, the horn and the crashes follow the cars volume, the beeps and
// the thunder the ambient volume; the log says the music is silent. Only the menus' clicks,
// which follow the master volume alone, come before it.
struct Silence {
  const char* name;
  float master, others;
};

class RaceSoundSilence : public RaceSound, public ::testing::WithParamInterface<Silence> {};

TEST_P(RaceSoundSilence, NothingIsHeardOfTheCrashesAndTheThunder) {
  const Silence& c = GetParam();
  EditProfile([&](PlayerProfile& p) {
    LoudRace(p);
    p.volume_master = c.master;
    p.volume_cars = p.volume_ambient = p.volume_comment = p.volume_music = c.others;
  });
  ASSERT_EQ(Run(ToTheGreenLight() + Paced(kIntoTheField + std::string("200 quit\n"), 200), "0.05",
                "", false),
            0)
      << m_out;
  // The beeps, the crashes and the thunder were played (at no volume).
  const std::string sounds = LogLine("Race sounds: ");
  std::printf("%s\n", sounds.c_str());
  EXPECT_EQ(Count(sounds, "Race sounds: "), 5u) << sounds;
  EXPECT_GT(Count(sounds, "collision sounds, "), 0u) << "thunder: " << sounds;
  const std::string green = LogLine("Green light (");
  EXPECT_NE(green.find("; music silent;"), std::string::npos) << green;
  // The intro, the menus, their clicks, the music, the race: every sample written is 0 (at
  // master volume 0 from the start, else from the green light on). The capture lasts as long as
  // the run did on the wall clock (the disk driver writes in real time): the race's 200 frames
  // held to the fixed step's pace alone make 10 s of it (12.3 s measured for the whole
  // run); it must hold at least the race's first 5 s.
  // The starting grid's Continue clicks at the master volume: what is heard of the race comes
  // after the click (the countdown runs at the frames' own pace, quicker than the sound).
  uint32_t rate = 0;
  const size_t click = ScrambledWaveSamples(m_dir / "Data/Audio/menu_action.vqw", &rate).size();
  ASSERT_GT(click, 0u);
  const size_t from = c.master == 0.0f
                          ? 0
                          : 2 * std::max(OutputFrame(green),
                                         OutputFrame(LogLine("Starting grid: Continue (")) + click);
  std::printf("%.1f s of sound written, the race heard from %.1f s\n",
              double(m_pcm.size()) / 2 / kRate, double(from) / 2 / kRate);
  ASSERT_GT(m_pcm.size(), from + kRate * 2 * 5);
  const auto loud = std::find_if(m_pcm.begin() + std::ptrdiff_t(from), m_pcm.end(),
                                 [](int16_t s) { return s != 0; });
  EXPECT_EQ(loud, m_pcm.end()) << "sound at " << double(loud - m_pcm.begin()) / 2 / kRate << " s";
}

INSTANTIATE_TEST_SUITE_P(Volumes, RaceSoundSilence,
                         ::testing::Values(Silence{"MasterVolumeZero", 0.0f, 1.0f},
                                           Silence{"EveryOtherVolumeZero", 1.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RaceSound, ALoudRaceNeverReachesFullScaleAndTheHornSoundsAtItsPitch) {
  EditProfile(LoudRace);
  ASSERT_EQ(Run(ToTheGreenLight() + Paced(kIntoTheField + std::string("200 quit\n"), 200), "0.05",
                "", false),
            0)
      << m_out;
  const std::string sounds = LogLine("Race sounds: ");
  std::printf("%s\n", sounds.c_str());
  EXPECT_EQ(Count(sounds, "Race sounds: "), 5u) << sounds;
  EXPECT_GT(Count(sounds, "beeps, "), 0u) << "collisions: " << sounds;
  int peak = 0;
  size_t full = 0, saturated = 0;
  for (int16_t s : m_pcm) {
    peak = std::max(peak, std::abs(int(s)));
    full += s >= 32767 || s <= -32767;
    saturated += std::abs(int(s)) > int(0.7 * 32768);
  }
  std::printf("peak %d (%.1f dBFS), %zu samples at full scale, %zu of %zu above 0.7 (%.3f %%)\n",
              peak, soundtest::Db(peak / 32768.0), full, saturated, m_pcm.size(),
              100.0 * double(saturated) / double(m_pcm.size()));
  EXPECT_EQ(full, 0u);
  // Every volume at 1: the crashes and the thunder over the field enter the saturation rarely.
  EXPECT_LE(double(saturated), 0.01 * double(m_pcm.size()));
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

// The alpine track in a thunderstorm with a full field, every volume as the game ships it: the
// race music, the crowd, the rain and the thunder sound with the engines. The commentator's start
// line comes within a second of the green light (after the go beep), and while it plays the music and the ambient
// sounds give way: the line stands at least 8 dB over the rest of the mix (measured against
// what the mix holds besides the line while it plays, see FindSpokenLine). Under the go beep,
// which the line waits for, the start is not hidden: the rest of the mix keeps its level until
// the last moments before the line. Nothing is drawn and
// the frames from the countdown on keep the pace of the sound written (the player's car is given the
// throttle two seconds after the green light): the beeps, the line and the mix under it come when
// they would for a player, however quickly or slowly the machine runs the frames.
TEST_F(RaceSound, TheStartLineStandsOutOfTheShippedMixWithinASecondOfTheGreenLight) {
  ExpectShippedVolumes();
  EditProfile([](PlayerProfile& p) {
    p.normal_track = vqtest::TrackIndex("alpine");
    p.normal_weather = 4;
    p.normal_opponents = 7;
  });
  ASSERT_EQ(Run(ToTheGreenLight("Countdown 5") + RealTime(200) + "140 key up down\n200 quit\n",
                "0.05", "", false),
            0)
      << m_out;
  EXPECT_NE(LogLine("Race music '"), "") << m_log;
  uint32_t rate = 0;
  const std::vector<double> line = WaveSamples(m_dir / "Data/Audio/comm_go.wav", &rate);
  ASSERT_EQ(rate, kRate);
  ASSERT_GT(line.size(), kRate / 2);
  const std::string greenLine = LogLine("Green light (");
  for (const char* voice : {"fx_rain", "fx_crowd", "_engine.wav"})
    EXPECT_NE(greenLine.find(voice), std::string::npos) << voice << ": " << greenLine;
  const size_t green = OutputFrame(greenLine);
  ASSERT_GT(green, kRate);
  // The line follows the go beep in the mix: it sounds from the output frame after the beep's
  // last, within a second of the green light, however late the game's frames come on a busy
  // machine. It is looked for where the log places its start in the sound: within one output
  // buffer (the mixer's 1024 frames) either way of it.
  const std::string spoken = LogLine("Commentary line: comm_go");
  const double after =
      vqtest::NumberAfter(spoken, "race clock ") - vqtest::NumberAfter(greenLine, "race clock ");
  const size_t begins = OutputFrame(spoken);
  ASSERT_GT(begins, green) << spoken;
  const size_t from = begins - kRate / 4;
  const std::vector<double> mix = Mono(m_pcm, from, begins + kRate / 2 + line.size());
  ASSERT_GE(mix.size(), line.size() + kRate / 2);
  const SpokenLine heard = FindSpokenLine(mix, line);
  const double at = (double(from) + heard.at - double(begins)) / kRate;
  std::printf(
      "start line: %.0f %% of it found (correlation %.2f), %.2f s after the green light on the "
      "race clock (%.2f s in the sound), %.3f s from where the log places it, %.1f dB over the "
      "rest of the mix\n",
      100 * heard.heard, heard.correlation, after, double(begins - green) / kRate, at, heard.over);
  EXPECT_GE(heard.heard, 0.75);
  EXPECT_GT(after, 0.0);
  EXPECT_LT(after, 1.0);
  EXPECT_LT(std::fabs(at), 1024.0 / kRate + 0.01);
  EXPECT_GE(heard.over, 8.0);

  // The start is heard under the go beep: the rest of the mix (the beeps' tones taken out)
  // keeps its level from the green light until the last 0.2 s before the line, which it gives
  // way to only then; in windows of 50 ms, against the second before the green light.
  const size_t window = kRate / 20;
  auto rest = [&](size_t f) {
    const double all = soundtest::WindowRms(m_pcm, f, f + window);
    const double tones = 2.0 * (soundtest::TonePower(m_pcm, f, f + window, 880.0, kRate) +
                                soundtest::TonePower(m_pcm, f, f + window, 1320.0, kRate));
    return std::sqrt(std::max(all * all - tones, 0.0));
  };
  double reference = 0;
  for (size_t f = green - kRate; f + window <= green; f += window) reference += rest(f) / 20.0;
  const size_t lineStart = size_t(double(from) + heard.at);
  ASSERT_GT(lineStart, green + kRate / 2) << "the line came before the beep ended";
  double least = 1e9;
  std::string levels;
  for (size_t f = green + kRate / 10; f + window + kRate / 5 <= lineStart; f += window) {
    least = std::min(least, rest(f) / reference);
    char figure[16];
    std::snprintf(figure, sizeof figure, " %.2f", rest(f) / reference);
    levels += figure;
  }
  std::printf(
      "the rest of the mix before the green light %.4f of full scale; from the green "
      "light to 0.2 s before the line, as a share of it:%s\n",
      reference, levels.c_str());
  EXPECT_GE(least, 0.7);
}

// The harbour in the sport class on a dry day, one lap against seven computer drivers, every
// volume as the game ships it. The player's car stands on the grid until the field is near the
// end of its lap, then runs off the road onto the grass (its engine, its tyres and the grass's
// collision sounds loud under the lines) and stays there. Each car home between the winner and
// the last is called by the finisher line; two of them come home within half a second, and a
// line that comes while another plays waits its turn (logged when it starts; one still waiting
// when the run ends is logged as dropped). Each line heard stands at least 8 dB over the rest of
// the mix, its first 50 ms too: the rest gives way before a line starts. Nothing is drawn; the
// frames keep the wall clock's pace from the winner's finish on.
TEST_F(RaceSound, EveryFinisherIsCalledOverACarOnTheGrass) {
  ExpectShippedVolumes();
  EditProfile([](PlayerProfile& p) {
    p.normal_track = vqtest::TrackIndex("harbour");
    p.normal_length = 0;
    p.normal_opponents = 7;
    p.normal_weather = 0;
    p.normal_frame = 4;
    p.unlocked_cars[4] = 1;
  });
  const std::string script = ToTheGreenLight() + kOntoTheGrass + "1 wait , place 1 (\n" +
                             RealTime(kFinishersHeard) + std::to_string(kFinishersHeard) +
                             " quit\n";
  // The field of seed 8 brings the second and third home 0.1 s apart, and the fifth and sixth.
  // Which seed gives such a field changes with how the cars push each other, how the computer
  // cars drive and where a rescue puts them: of twelve seeds tried at the last change (a placed
  // car stands where it is put), six gave one.
  ASSERT_EQ(Run(script, "0.05", "--seed 8", false), 0) << m_out;
  const std::vector<std::string> finished = LogLines("Finished: ");
  const std::vector<std::string> called = LogLines("Commentary line: comm_finisher");
  const std::vector<std::string> dropped = LogLines("Commentary line dropped: comm_finisher");
  std::vector<double> between;  // the race clock of each car home neither first nor last
  for (const std::string& f : finished) {
    std::printf("%s\n", f.c_str());
    if (f.find(", place 1 (") == std::string::npos && f.find(", place 8 (") == std::string::npos)
      between.push_back(std::atof(f.c_str() + f.find("race clock ") + 11));
  }
  for (const std::string& c : called) std::printf("%s\n", c.c_str());
  // The case holds two cars home within half a second of each other (which two depends on how
  // the field drives; the line of the first of them is still playing when the second comes).
  ASSERT_GE(between.size(), 3u) << m_log;
  double closest = 1e9;
  for (size_t i = 1; i < between.size(); ++i)
    closest = std::min(closest, between[i] - between[i - 1]);
  EXPECT_LE(closest, 0.5) << m_log;
  // Every one called, or said to be dropped when the run ended before its turn.
  EXPECT_EQ(called.size() + dropped.size(), between.size()) << m_log;
  EXPECT_LE(dropped.size(), 1u) << m_log;
  uint32_t rate = 0;
  const std::vector<double> line = WaveSamples(m_dir / "Data/Audio/comm_finisher.wav", &rate);
  ASSERT_EQ(rate, kRate);
  ASSERT_GT(line.size(), kRate / 2);
  size_t measured = 0;
  for (const std::string& c : called) {
    const size_t at = OutputFrame(c);
    ASSERT_GT(at, kRate / 4) << c;
    const size_t from = at - kRate / 4;
    const std::vector<double> mix = Mono(m_pcm, from, at + kRate + line.size());
    if (mix.size() < line.size() + kRate / 2) continue;  // heard after the run ended
    ++measured;
    const SpokenLine heard = FindSpokenLine(mix, line, 1.0);
    const double after = (double(from) + heard.at - double(at)) / kRate;
    std::printf(
        "finisher line: %.0f %% of it found (correlation %.2f), %.2f s after its log line, "
        "%.1f dB over the rest of the mix, %.1f dB in its first 50 ms\n",
        100 * heard.heard, heard.correlation, after, heard.over, heard.head);
    EXPECT_GE(heard.heard, 0.75) << c;
    EXPECT_GT(after, -0.05) << c;
    EXPECT_LT(after, 0.1) << c;
    EXPECT_GE(heard.over, 8.0) << c;
    EXPECT_GE(heard.head, 8.0) << c;
  }
  EXPECT_GE(measured, 3u);
  // (All cars home is not called here: the player's car, once it has left the road, stands
  // against the barrier and never comes home; RaceSoundWholeRace hears that line after the last
  // car's finish.)
  EXPECT_TRUE(dropped.empty()) << m_log;
  ASSERT_FALSE(called.empty());
  // The player's car ran on the grass upright, with collision sounds.
  const std::string wheels = LogLine("Car of 'Driver': wheels on ");
  std::printf("%s\n", wheels.c_str());
  EXPECT_GE(std::atof(wheels.c_str() + wheels.find("'grass' ") + 8), 10.0) << wheels;
  EXPECT_EQ(LogLine("Car of 'Driver' lies overturned"), "");
  const std::string sounds = LogLine("Race sounds: ");
  std::printf("%s\n", sounds.c_str());
  EXPECT_GT(Count(sounds, "beeps, "), 0u) << "no collisions: " << sounds;
}

TEST_F(RaceSound, EveryBeepOfTheCountdownSoundsOnceWhenTheFramesAreSlow) {
  // On the wall clock, half a second into the first number a frame of 1.7 s (below the race's
  // stall limit): the countdown goes past its second number without showing it. Nothing is
  // drawn (no picture is read): the frames around the stall then cost little however busy the
  // machine is, and the stalled one stays below the limit.
  // Only the start beeps' kind of sound up: no music or commentary tones among them.
  EditProfile([](PlayerProfile& p) {
    p.volume_master = p.volume_ambient = 1.0f;
    p.volume_music = p.volume_comment = 0.0f;
    p.volume_cars = 0.25f;
  });
  const std::string script =
      ToTheGreenLight("Countdown 5") + "1 stall 500\n2 stall 1700\n5 wait Green light\n60 quit\n";
  ASSERT_EQ(Run(script, "", "", false), 0) << m_out;
  ASSERT_EQ(m_log.find("Frame limit"), std::string::npos) << "the script lost its way:\n" << m_log;
  std::vector<std::string> shown;
  for (const std::string& line : LogLines("Countdown "))
    if (line.rfind("Countdown ", 0) == 0) shown.push_back(line);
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

// The harbour on a dry day, the cars at the shipped level and nothing else. The player's sport
// car speeds up for three seconds (its tyres spinning), Left held for a while to follow the bend
// the grid stands in (run straight, it reached the grass on the level road), then rolls on
// straight without throttle (a screenshot: its log line tells where in the written sound it
// falls), then the wheel goes hard over and the car slides on the tarmac (another screenshot).
// Nothing is drawn (the screenshots' log lines are written all the same) and the race keeps the
// fixed step's pace (Paced).
TEST_F(RaceSound, ASlidingCarsTyresSqueal) {
  EditProfile([](PlayerProfile& p) {
    LoudRace(p);
    p.normal_track = vqtest::TrackIndex("harbour");
    p.normal_length = 0;
    p.normal_opponents = 1;
    p.normal_weather = 0;
    p.normal_frame = 4;
    p.unlocked_cars[4] = 1;
    p.volume_cars = 0.9f;
    p.volume_ambient = p.volume_music = p.volume_comment = 0.0f;
  });
  const std::string script =
      ToTheGreenLight() + Paced(
                              "5 key up down\n15 key left down\n40 key left up\n60 key up up\n"
                              "70 key F9 down\n71 key F9 up\n"
                              "72 key left down\n88 key F9 down\n89 key F9 up\n110 key left up\n"
                              "140 quit\n",
                              140);
  ASSERT_EQ(Run(script, "0.05", "", false), 0) << m_out;
  // The squeal (a wavering tone about 1.1 kHz and its octave, at a pitch that rises with the
  // slip) in the second after the wheel went over, at its loudest, against the car rolling
  // straight ahead (the engine without throttle in both), in windows of 50 ms.
  const std::vector<std::string> shots = LogLines("Screenshot '");
  ASSERT_EQ(shots.size(), 2u) << m_log;
  const size_t straight = OutputFrame(shots[0]), sliding = OutputFrame(shots[1]);
  const size_t window = kRate / 20;
  const double rolling =
      0.5 * (BandPower(m_pcm, straight, straight + window, 900.0, 3000.0) +
             BandPower(m_pcm, straight + window, straight + 2 * window, 900.0, 3000.0));
  double squeal = 0;
  for (size_t f = sliding; f < sliding + kRate; f += window)
    squeal = std::max(squeal, BandPower(m_pcm, f, f + window, 900.0, 3000.0));
  std::printf("900 Hz to 3 kHz: %.4f of full scale rolling, %.4f sliding (%.1f dB)\n",
              std::sqrt(rolling), std::sqrt(squeal), soundtest::Db(std::sqrt(squeal / rolling)));
  EXPECT_GT(std::sqrt(squeal), 0.02);
  EXPECT_GT(squeal, 10.0 * rolling);
}

// A whole race at the game's shipped volumes, and again with every volume at 1: one lap of the
// harbour on a dry day in the sport class (whose lap record stands at 99 s) against one computer
// driver. The player's car sets off twelve seconds after the green light and steers along the line
// with the throttle held (setting off together, the two cars met in the first bend and held each
// other up, and the assisted car on its full throttle laps faster than the computer driver: 34.7 s
// from a standing start against 40.1 s); the computer driver wins, and the commentator calls the
// winner; the player's lap beats the record as the car finishes last, and the commentator calls all
// cars home and the new record, one line after the other. The results page's Continue shows the
// podium, and its music plays. The run waits six seconds of the wall clock after the finish (the
// two lines of the last car's crossing follow one another: about 1 + 2.5 + 1.5 s) and four and a
// half after the podium for what follows to be heard out, so that the podium's music and clicks
// do not fall on the record's line.
//
// At the shipped volumes each line, from the player's car, stands at least 8 dB over the rest of
// the mix (the race music and the crowd give way while it plays), and no more than 0.1 % of the
// race's samples (from the green light to the end of the podium music heard) lie above 0.7 of
// full scale, where the mixer's soft saturation starts; with every volume at 1 no more than 1 %.
struct WholeRace {
  const char* name;
  bool allOne;            // every volume at 1, else the shipped volumes
  double saturatedShare;  // at most this share of the race's samples above 0.7 of full scale
};

class RaceSoundWholeRace : public RaceSound, public ::testing::WithParamInterface<WholeRace> {};

TEST_P(RaceSoundWholeRace, CallsTheWinnerAllHomeAndTheRecordOverTheMixAndThePodiumMusicFollows) {
  const WholeRace& c = GetParam();
  ExpectShippedVolumes();
  EditProfile([&](PlayerProfile& p) {
    const int harbour = vqtest::TrackIndex("harbour");
    p.normal_track = harbour;
    p.normal_length = 0;
    p.normal_opponents = 1;
    p.normal_weather = 0;
    p.normal_frame = 4;
    p.unlocked_cars[4] = 1;
    p.lap_records[4][harbour] = 99.0f;
    if (c.allOne)
      p.volume_master = p.volume_cars = p.volume_ambient = p.volume_comment = p.volume_music = 1.0f;
  });
  const std::string script = ToTheGreenLight() + "240 key up down\n1 wait , place 2 (\n" +
                             HearItOut(6) + "100 key enter down\n101 key enter up\n" +
                             "1 wait Podium: \n" + kHearItOut + "32 sleep 1500\n34 quit\n";
  ASSERT_EQ(Run(script, "0.05", "--steer-assist"), 0) << m_out;
  const std::string winner = LogLine(", place 1 ("), last = LogLine(", place 2 (");
  const std::string record = LogLine("Lap record: Driver, "), podium = LogLine("Podium: 2 cars");
  ASSERT_NE(winner, "") << m_log;
  ASSERT_NE(last, "") << m_log;
  ASSERT_NE(record, "") << m_log;
  ASSERT_NE(podium, "") << m_log;
  EXPECT_NE(LogLine("Race music '"), "") << m_log;
  EXPECT_NE(last.find("Finished: Driver"), std::string::npos) << last;
  EXPECT_NE(LogLine("Playing music 'nopodium'").size() + LogLine("Playing music 'podium'").size(),
            0u)
      << m_log;

  // Each line, looked for in the written sound from a quarter of a second before its moment:
  // the winner's within a second of the winner's crossing; all home and the record (the same
  // crossing) one after the other within six seconds.
  struct Moment {
    const char* file;
    size_t at;
    double within;  // seconds after the moment in which the line must start
  };
  const Moment moments[] = {{"comm_winner", OutputFrame(winner), 1.0},
                            {"comm_all_finished", OutputFrame(last), 6.0},
                            {"comm_record", OutputFrame(record), 6.0}};
  for (const Moment& m : moments) {
    uint32_t rate = 0;
    const std::vector<double> line =
        WaveSamples(m_dir / "Data/Audio" / (std::string(m.file) + ".wav"), &rate);
    ASSERT_EQ(rate, kRate) << m.file;
    ASSERT_GT(line.size(), kRate / 2) << m.file;
    ASSERT_GT(m.at, kRate) << m.file;
    const size_t from = m.at - kRate / 4;
    const std::vector<double> mix =
        Mono(m_pcm, from, m.at + size_t(m.within * kRate) + kRate / 2 + line.size());
    ASSERT_GE(mix.size(), line.size() + kRate / 2) << m.file << ": the run ended before it";
    const SpokenLine heard = FindSpokenLine(mix, line, m.within + 0.25);
    const double after = (double(from) + heard.at - double(m.at)) / kRate;
    std::printf(
        "%s, %s: %.0f %% of it found (correlation %.2f), %.2f s after its moment, "
        "%.1f dB over the rest of the mix\n",
        c.name, m.file, 100 * heard.heard, heard.correlation, after, heard.over);
    EXPECT_GE(heard.heard, 0.75) << m.file;
    EXPECT_GT(after, -0.1) << m.file;
    EXPECT_LT(after, m.within) << m.file;
    if (!c.allOne) {
      EXPECT_GE(heard.over, 8.0) << m.file;
    }
  }

  // The result music after the podium shows. The title plays as a stream of its compressed
  // form: the game's own sound tool decodes it the same way (its first four seconds, at volume 1,
  // into a wave file), and the second second on of it (the results page's Continue clicks over
  // the first) is looked for from half a second after the podium on; the same piece against the
  // stretch three seconds earlier, where the title does not play yet, shows what a chance match
  // makes.
  const std::string title = LogLine("Playing music 'podium'") != "" ? "podium" : "nopodium";
  std::string out;
  ASSERT_EQ(vqtest::RunTool("sound-demo '" + (m_dir / "Data/Audio" / (title + ".vq3")).string() +
                                "' --seconds 4 --render '" + (m_dir / "title.wav").string() + "'",
                            &out),
            0)
      << out;
  uint32_t rate = 0;
  const std::vector<double> decoded = WaveSamples(m_dir / "title.wav", &rate);
  ASSERT_EQ(rate, 2 * kRate);
  std::vector<double> music;  // at the mix's rate, from the title's second second on
  for (size_t i = 2 * kRate; i + 1 < decoded.size() && music.size() < 2 * kRate; i += 2)
    music.push_back(0.5 * (decoded[i] + decoded[i + 1]));
  ASSERT_EQ(music.size(), 2 * kRate);
  const size_t shown = OutputFrame(podium);
  ASSERT_GT(shown, 4 * kRate);
  const std::vector<double> onPodium = Mono(m_pcm, shown + kRate / 2, shown + 5 * kRate);
  const std::vector<double> earlier = Mono(m_pcm, shown - 3 * kRate, shown + kRate);
  ASSERT_GE(onPodium.size(), music.size() + 3 * kRate / 2) << "the run ended before the music";
  const SpokenLine heard = FindSpokenLine(onPodium, music, 1.5);
  const SpokenLine chance = FindSpokenLine(earlier, music, 1.5);
  std::printf(
      "%s, %s music: %.0f %% of it found (correlation %.2f; %.2f before the podium), "
      "%.1f dB against the rest\n",
      c.name, title.c_str(), 100 * heard.heard, heard.correlation, chance.correlation, heard.over);
  EXPECT_GE(heard.heard, 0.5);
  EXPECT_GE(heard.correlation, 0.5);
  EXPECT_LT(chance.correlation, 0.35);

  // Samples above 0.7 of full scale from the green light to the end.
  const size_t green = OutputFrame(LogLine("Green light ("));
  ASSERT_GT(m_pcm.size() / 2, green + 10 * kRate);
  size_t saturated = 0, peak = 0;
  for (size_t i = 2 * green; i < m_pcm.size(); ++i) {
    const size_t a = size_t(std::abs(int(m_pcm[i])));
    saturated += a > size_t(0.7 * 32768);
    peak = std::max(peak, a);
  }
  const double share = double(saturated) / double(m_pcm.size() - 2 * green);
  std::printf("%s: %zu of %zu samples of the race above 0.7 of full scale (%.3f %%), peak %.2f\n",
              c.name, saturated, m_pcm.size() - 2 * green, 100 * share, peak / 32768.0);
  EXPECT_LE(share, c.saturatedShare);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RaceSoundWholeRace,
                         ::testing::Values(WholeRace{"shipped", false, 0.001},
                                           WholeRace{"all at 1", true, 0.01}),
                         [](const auto& info) {
                           return std::string(info.param.allOne ? "EveryVolumeAtOne"
                                                                : "ShippedVolumes");
                         });

// The intro, the menus and a single race's start with the music volume at 0 and at the shipped
// 0.7 (the ambient sounds and the commentary at 0, the cars at their least, so that the menus'
// own sounds are all there is until the race runs): at 0 the intro and menu music are silent and
// the first sound written is the click of the first menu item chosen; at 0.7 the music is heard
// from the intro on. Either way the starting grid's Continue clicks: the menu's accept sound
// is found in the written sound where the log says Continue was chosen. Nothing is drawn; the
// run holds still on the wall clock before the first item is chosen and after each choice, so
// that each click is heard alone and out, and the intro's music for a while before it, however
// quickly or slowly the machine runs the frames.
class RaceSoundMenuMusic : public RaceSound, public ::testing::WithParamInterface<float> {};

TEST_P(RaceSoundMenuMusic, FollowsTheMusicVolumeAndEveryChosenItemClicks) {
  const float music = GetParam();
  EditProfile([&](PlayerProfile& p) {
    p.volume_master = 1.0f;
    p.volume_music = music;
    p.volume_ambient = p.volume_comment = 0.0f;
    p.volume_cars = 0.25f;
  });
  std::string script;
  int frame = 0;
  for (int skip : {3, 40, 120}) {
    frame = skip;
    script += vqtest::Presses(&frame, {"space"});
  }
  script += "200 sleep 1500\n";
  frame = 220;
  for (const char* key : {"enter", "down", "enter", "enter"}) {
    script += vqtest::Presses(&frame, {key});
    script += std::to_string(frame - 18) + " sleep 600\n";
  }
  script += std::to_string(frame) + " wait Countdown 5\n" + kHearItOut + "34 quit\n";
  ASSERT_EQ(Run(script, "0.05", "", false), 0) << m_out;
  uint32_t rate = 0;
  const std::vector<double> click =
      ScrambledWaveSamples(m_dir / "Data/Audio/menu_action.vqw", &rate);
  ASSERT_EQ(rate, kRate);
  ASSERT_GT(click.size(), kRate / 4);
  size_t first = 0;
  while (first < m_pcm.size() / 2 && m_pcm[2 * first] == 0 && m_pcm[2 * first + 1] == 0) ++first;
  ASSERT_LT(first + kRate, m_pcm.size() / 2) << "nothing heard";
  const SpokenLine firstClick =
      FindSpokenLine(Mono(m_pcm, first - std::min(first, kRate / 20), first + kRate), click, 0.3);
  double loud = 0;
  for (size_t i = 2 * first; i < std::min(m_pcm.size(), 2 * first + 6 * kRate); ++i)
    loud += double(m_pcm[i]) * m_pcm[i] / (32768.0 * 32768.0);
  loud = std::sqrt(loud / double(6 * kRate));
  std::printf(
      "music %.1f: first sound at %.2f s, %.1f dBFS RMS over its first 3 s, the accept "
      "click %.0f %% found in it (correlation %.2f)\n",
      music, double(first) / kRate, soundtest::Db(loud + 1e-9), 100 * firstClick.heard,
      firstClick.correlation);
  if (music == 0.0f) {
    // Nothing at all (the intro, the main menu) until the click of the first Enter.
    EXPECT_GE(firstClick.heard, 0.75);
  } else {
    // The intro music first.
    EXPECT_LT(firstClick.heard, 0.5);
    EXPECT_GT(loud, 0.01);
  }
  // The starting grid's Continue: its click from the moment the log names on.
  const size_t pressed = OutputFrame(LogLine("Starting grid: Continue ("));
  ASSERT_GT(pressed, kRate);
  const SpokenLine heard =
      FindSpokenLine(Mono(m_pcm, pressed - kRate / 10, pressed + kRate), click, 0.4);
  std::printf(
      "Continue: the accept click %.0f %% found (correlation %.2f), %.2f s after the "
      "press\n",
      100 * heard.heard, heard.correlation, (heard.at - kRate / 10.0) / kRate);
  EXPECT_GE(heard.heard, 0.75);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RaceSoundMenuMusic, ::testing::Values(0.0f, 0.7f),
                         [](const auto& info) {
                           return std::string(info.param == 0.0f ? "MusicAtZero" : "MusicShipped");
                         });

// Short race titles for a cheap listen to many changes. A ".vqw" title keeps the first
// `seconds` of its samples; a ".vq3" title keeps its info frame and the MPEG frames of the first
// `seconds`, the info frame's byte count set to the new length (so that it is not taken for a
// cut file). Both stay scrambled as the game reads them. Returns the title's length in seconds.
uint32_t Be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}
void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}
double ShortenTitle(const fs::path& path, double seconds) {
  std::string b = vqtest::ReadText(path);
  if (path.extension() == ".vqw") {
    size_t o = 12;
    while (o + 8 <= b.size() && b.compare(o, 4, "data") != 0) {
      uint32_t size = 0;
      std::memcpy(&size, b.data() + o + 4, 4);
      o += 8 + size + (size & 1);
    }
    const uint32_t keep = uint32_t(seconds * 44100) * 4;
    if (o + 8 + keep > b.size()) return 0.0;
    b.resize(o + 8 + keep);
    PutLe32(b, o + 4, keep);
    PutLe32(b, 4, uint32_t(b.size() - 8));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    return double(keep / 4) / 44100.0;
  }
  VQscramble(b.data(), b.size(), nullptr, 0);
  size_t pos = 0, frames = 0;
  const size_t wanted = size_t(seconds * 44100 / 1152) + 1;  // the info frame first
  while (pos + 4 <= b.size() && frames < wanted) {
    if (uint8_t(b[pos]) != 0xFF || (uint8_t(b[pos + 1]) & 0xFE) != 0xFA) return 0.0;
    static const uint32_t kBitRates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                         112, 128, 160, 192, 224, 256, 320};
    const uint32_t bits = uint8_t(b[pos + 2]) >> 4;
    if (bits == 0 || bits >= 15 || ((uint8_t(b[pos + 2]) >> 2) & 3) != 0) return 0.0;
    pos += 144000 * kBitRates[bits] / 44100 + ((uint8_t(b[pos + 2]) >> 1) & 1);
    ++frames;
  }
  if (frames < wanted || pos > b.size()) return 0.0;
  b.resize(pos);
  const size_t info = 4 + 32;  // MPEG-1 stereo without a checksum
  if (b.compare(info, 4, "Info") != 0 && b.compare(info, 4, "Xing") != 0) return 0.0;
  const uint32_t flags = Be32(b, info + 4);
  if (!(flags & 2)) return 0.0;
  const size_t bytesAt = info + 8 + ((flags & 1) ? 4 : 0);
  for (int i = 0; i < 4; ++i) b[bytesAt + size_t(i)] = char(uint32_t(b.size()) >> (24 - 8 * i));
  VQscramble(b.data(), b.size(), nullptr, 0);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
  return double((frames - 1) * 1152) / 44100.0;  // the info frame primes the decoder
}

// The race music in both of its modes: the titles played as samples (".vqw", the mode the game
// ships with) and as streams (".vq3"). Only the music is heard (every other volume at 0, the
// music at the shipped 0.7); nothing is drawn and the race keeps the wall clock's pace from the
// countdown on (Paced). The race titles of the test's copy are made short (2.7 to 3.5 s, just
// longer than the stream's ring of 2.6 s, so that each stream ends after refills of the ring,
// where its last audio lies anywhere in it), and one of them is cut in half as a damaged file
// is: many changes come in a short run. Each title that follows is named in the log when it is heard, and the next is heard
// exactly one title's length after it (a change the log does not name, or a title that plays
// on, fails); the cut title is named as cut, plays what it has and is followed. From the
// countdown to the end of the run the written sound is searched for silence, in windows of
// 2.5 ms of the mono mix: no run of windows below -70 dBFS (near the 16-bit floor; a title's
// own fade-out ends in a few milliseconds below it) lasts longer than 20 ms, at a change of
// titles or anywhere else.
struct MusicMode {
  const char* name;
  int32_t mode;  // the profile's music mode: 1 streamed, 2 samples
};

class RaceSoundMusicTitles : public RaceSound, public ::testing::WithParamInterface<MusicMode> {};

TEST_P(RaceSoundMusicTitles, FollowEachOtherWithoutAGap) {
  const MusicMode& c = GetParam();
  EditProfile([&](PlayerProfile& p) {
    p.volume_master = 1.0f;
    p.volume_music = 0.7f;
    p.volume_cars = p.volume_ambient = p.volume_comment = 0.0f;
    p.music_mode = c.mode;
  });
  const char* kind = c.mode == 1 ? ".vq3" : ".vqw";
  // The seed's race plays race_rock2 first and race_dance1 second: the second is the cut one.
  const std::string cut = "race_dance1";
  const char* const titles[] = {"race_surf1", "race_surf2", "race_rock1", "race_rock2",
                                "race_dance2"};
  std::map<std::string, double> length;
  for (size_t i = 0; i < std::size(titles); ++i) {
    length[titles[i]] =
        ShortenTitle(m_dir / "Data/Audio" / (std::string(titles[i]) + kind), 2.7 + 0.2 * double(i));
    ASSERT_GT(length[titles[i]], 0.9) << titles[i];
  }
  {
    const fs::path half = m_dir / "Data/Audio" / (cut + kind);
    fs::resize_file(half, fs::file_size(half) / 2);
  }
  constexpr int kFrames = 400;
  ASSERT_EQ(
      Run(ToTheGreenLight("Countdown 5") + RealTime(kFrames) + std::to_string(kFrames) + " quit\n",
          "0.05", "", false),
      0)
      << m_out;
  const std::vector<std::string> heard = LogLines("Race music '");
  for (const std::string& line : heard) std::printf("%s\n", line.c_str());
  const std::vector<std::string> follows = LogLines("' follows at once (");
  EXPECT_EQ(follows.size(), heard.size() - 1) << m_log;
  ASSERT_GE(follows.size(), 5u) << "too few changes of titles: " << m_log;
  EXPECT_EQ(LogLine("Cannot play music file"), "") << kind;
  EXPECT_EQ(LogLine("cannot play"), "") << kind;
  EXPECT_NE(LogLine(cut + kind + "' is cut: "), "") << m_log;
  // Each title is heard for its length (the cut one for what it has) and the next follows.
  bool cutHeard = false;
  for (size_t i = 0; i + 1 < follows.size(); ++i) {
    const std::string name = follows[i].substr(12, follows[i].find("' follows") - 12);
    const double played = double(OutputFrame(follows[i + 1]) - OutputFrame(follows[i])) / kRate;
    if (name == cut) {
      cutHeard = true;
      EXPECT_GT(played, 1.0) << follows[i];
      EXPECT_LT(played, 6.0) << follows[i];
      continue;
    }
    ASSERT_TRUE(length.count(name)) << follows[i];
    // The log places each change where the title took over in the mix, however late the frame
    // that saw it came on a busy machine; give or take the first frame that a stream's decoder
    // primes with. A change the log does not name would add a whole title of 2.7 s or more.
    EXPECT_NEAR(played, length[name], 0.4) << follows[i] << " then " << follows[i + 1];
  }
  EXPECT_TRUE(cutHeard) << "the cut title " << cut << " never played and ended: " << m_log;
  const size_t from = OutputFrame(LogLine("Countdown 5 ("));
  ASSERT_GT(from, 0u) << m_log;
  ASSERT_GT(m_pcm.size() / 2, from + 12 * kRate) << "the run ended early";
  const size_t to = m_pcm.size() / 2 - kRate / 5;  // the run's end cuts the music off
  const size_t window = kRate / 400;
  const double quiet = std::pow(10.0, -70.0 / 20.0);
  struct Silence {
    size_t at, frames;
  };
  std::vector<Silence> silences;  // every run of quiet windows
  size_t run = 0;
  for (size_t f = from; f + window <= to; f += window) {
    double sum = 0;
    for (size_t i = f; i < f + window; ++i) {
      const double v = 0.5 * (m_pcm[2 * i] + m_pcm[2 * i + 1]) / 32768.0;
      sum += v * v;
    }
    if (std::sqrt(sum / double(window)) < quiet) {
      run += window;
    } else if (run > 0) {
      silences.push_back({f - run, run});
      run = 0;
    }
  }
  // A silence that lasts to the end is the run's: the race ends and its music with it, while
  // the sound is still written.
  size_t longest = 0, longestAt = 0;
  for (const Silence& s : silences)
    if (s.frames > longest) longest = s.frames, longestAt = s.at;
  std::printf(
      "%s: %.1f s of race music heard, %zu changes of titles, %zu stretches of silence, the "
      "longest %.1f ms at %.2f s\n",
      kind, double(to - from) / kRate, follows.size(), silences.size(),
      1000.0 * double(longest) / kRate, double(longestAt) / kRate);
  EXPECT_LE(double(longest) / kRate, 0.020) << kind << " at " << double(longestAt) / kRate << " s";
}

INSTANTIATE_TEST_SUITE_P(Modes, RaceSoundMusicTitles,
                         ::testing::Values(MusicMode{"Samples", 2}, MusicMode{"Streamed", 1}),
                         [](const auto& info) { return std::string(info.param.name); });
