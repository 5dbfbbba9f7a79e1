// The sounds a race is heard by: each class's engine (its cylinders, firing note, roughness
// and intake), tyres on the road and skidding, the crowd, rain, thunder, and the music in the
// styles of its categories (surf, rock, dance, and the menus' and ceremonies' own).
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/datagen/datagen.h"

namespace datagen {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  double Next() {  // -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state & 0xFFFFFF) / double(0x800000) - 1.0;
  }
  double Unit() { return (Next() + 1.0) * 0.5; }
};

// A one-pole low-pass filter.
struct LowPass {
  double k, y = 0;
  explicit LowPass(double hz, double rate) : k(1.0 - std::exp(-2.0 * kPi * hz / rate)) {}
  double operator()(double x) { return y += k * (x - y); }
};

int16_t Sample16(double v) { return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0)); }

// Scales a sound so that its loudest sample is `peak` (0..1).
void Normalise(Sound& s, double peak) {
  int m = 1;
  for (int16_t v : s.samples) m = std::max(m, std::abs(int(v)));
  const double f = peak * 32000.0 / m;
  for (int16_t& v : s.samples) v = Sample16(v * f / 32000.0);
}

struct EngineVoice {
  int cylinders;  // firing pulses per two turns of the crank
  double idle;    // crank turns a second in the loop (the game raises the pitch with the revs)
  double rough;   // uneven firing, 0..1
  double buzz;    // intake and exhaust hiss
  double bright;  // upper harmonics
};

EngineVoice VoiceOf(const std::string& cls) {
  if (cls == "junior_std") return {3, 28, 0.25, 0.10, 0.6};  // a small three, buzzy
  if (cls == "rookie") return {4, 25, 0.12, 0.08, 0.5};
  if (cls == "street") return {4, 22, 0.10, 0.06, 0.4};
  if (cls == "touring") return {4, 26, 0.08, 0.10, 0.7};
  if (cls == "sport") return {6, 24, 0.05, 0.08, 0.8};
  if (cls == "rally") return {4, 24, 0.30, 0.20, 0.6};  // turbo four, popping
  if (cls == "gt") return {8, 18, 0.10, 0.07, 0.5};     // a deep V8
  if (cls == "prototype") return {10, 22, 0.04, 0.12, 0.9};
  if (cls == "formula") return {10, 30, 0.02, 0.10, 1.0};  // high, smooth and screaming
  if (cls == "muscle") return {8, 15, 0.30, 0.12, 0.35};  // a burbling pushrod V8
  if (cls == "monster") return {8, 12, 0.45, 0.15, 0.3};   // a slow, lumpy big block
  return {4, 24, 0.1, 0.08, 0.5};
}

}  // namespace

Sound ClassEngine(const std::string& cls, bool computer, uint32_t seed) {
  const EngineVoice e = VoiceOf(cls);
  Sound s;
  const uint32_t n = s.rate;  // one second, looped
  s.samples.resize(n);
  Noise noise(seed);
  LowPass body(600.0 + 500.0 * e.bright, s.rate), hiss(3000.0, s.rate);
  // Whole numbers of crank turns and of pulses in the loop, so it repeats without a click.
  const double turns = std::round(e.idle * (computer ? 0.9 : 1.0));
  const int pulses = int(turns) * e.cylinders / 2;
  std::vector<double> strength(static_cast<size_t>(pulses));
  for (double& v : strength) v = 1.0 - e.rough * noise.Unit();
  for (uint32_t i = 0; i < n; ++i) {
    const double t = double(i) / s.rate;
    const double pos = t * pulses;  // pulses elapsed
    const int k = int(pos) % pulses;
    const double in = pos - std::floor(pos);
    // Each firing: a sharp rise and a ringing decay through the exhaust.
    const double pulse =
        strength[size_t(k)] * std::exp(-5.0 * in) * std::sin(2 * kPi * in * (1.5 + e.bright));
    const double crank = std::sin(2 * kPi * turns * t);
    double v = body(pulse) * 2.2 + 0.15 * crank + e.buzz * hiss(noise.Next()) * (0.5 + in);
    v += 0.08 * e.bright * std::sin(2 * kPi * pulses * 2 * t);
    s.samples[i] = Sample16(v);
  }
  // Eight engines sound together at the start, under the commentary: each is kept low.
  Normalise(s, computer ? 0.25 : 0.33);
  return s;
}

Sound RaceSound(SoundKind kind, uint32_t seed) {
  Sound s;
  Noise noise(seed + uint32_t(kind) * 31u);
  switch (kind) {
    case SoundKind::Rain: {
      // Drops: many small ticks of their own pitch, each a short decaying tone, over a soft
      // wash of filtered noise; kept well below the engines.
      const uint32_t n = s.rate * 2;
      std::vector<double> mix(n, 0.0);
      LowPass wash(1800.0, s.rate), wash2(200.0, s.rate);
      for (uint32_t i = 0; i < n; ++i) {
        const double x = noise.Next();
        mix[i] = 0.35 * (wash(x) - wash2(x));
      }
      for (int d = 0; d < 900; ++d) {
        const uint32_t at = uint32_t(noise.Unit() * (n - 400));
        const double hz = 1500.0 + 3500.0 * noise.Unit(), gain = 0.15 + 0.35 * noise.Unit();
        for (uint32_t j = 0; j < 300 && at + j < n; ++j) {
          const double t = double(j) / s.rate;
          mix[at + j] += gain * std::exp(-t * 900.0) * std::sin(2 * kPi * hz * t);
        }
      }
      // Cross-fade the ends so the loop has no seam.
      const uint32_t fade = s.rate / 10;
      for (uint32_t i = 0; i < fade; ++i) {
        const double w = double(i) / fade;
        mix[i] = mix[i] * w + mix[n - fade + i] * (1.0 - w);
      }
      mix.resize(n - fade);
      for (double v : mix) s.samples.push_back(Sample16(v));
      Normalise(s, 0.3);
      return s;
    }
    case SoundKind::Thunder: {
      // A crack, then a long rolling rumble with slow swells.
      const uint32_t n = uint32_t(s.rate * 3.5);
      LowPass rumble(120.0, s.rate), crack(2500.0, s.rate), swell(3.0, s.rate);
      for (uint32_t i = 0; i < n; ++i) {
        const double t = double(i) / s.rate;
        const double roll =
            0.6 + 0.4 * std::sin(2 * kPi * 0.9 * t + 1.3 * std::sin(2 * kPi * 0.37 * t));
        double v = rumble(noise.Next()) * 6.0 * roll * std::exp(-0.9 * t) * std::min(1.0, t / 0.08);
        v += crack(noise.Next()) * 1.2 * std::exp(-12.0 * t);
        s.samples.push_back(Sample16(v));
      }
      // The loudest sound of a storm, with headroom for the engines and a crash under it.
      Normalise(s, 0.6);
      return s;
    }
    case SoundKind::Crowd: {
      // Many voices: band-limited noise whose loudness moves like talk, with cheers swelling.
      const uint32_t n = s.rate * 2;
      LowPass a(900.0, s.rate), b(250.0, s.rate);
      double voices[6] = {};
      for (uint32_t i = 0; i < n; ++i) {
        const double t = double(i) / s.rate;
        double level = 0;
        for (int v = 0; v < 6; ++v)
          level += 0.75 + 0.25 * std::sin(2 * kPi * (2.0 + v * 0.7) * t + voices[v] + v);
        const double cheer = 0.9 + 0.1 * std::sin(2 * kPi * 0.5 * t) * std::sin(2 * kPi * 0.5 * t);
        const double x = noise.Next();
        s.samples.push_back(Sample16((a(x) - b(x)) * level / 6.0 * 3.0 * cheer));
      }
      Normalise(s, 0.35);
      return s;
    }
    case SoundKind::Skid: {
      // Tyre squeal: a wavering high tone with a rough edge.
      const uint32_t n = s.rate;
      LowPass edge(4000.0, s.rate);
      double phase = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const double t = double(i) / s.rate;
        phase +=
            2 * kPi * (1100.0 + 90.0 * std::sin(2 * kPi * 7.0 * t) + 40.0 * noise.Next()) / s.rate;
        s.samples.push_back(Sample16(0.5 * std::sin(phase) + 0.25 * std::sin(2.02 * phase) +
                                     0.2 * edge(noise.Next())));
      }
      Normalise(s, 0.5);
      return s;
    }
    case SoundKind::Road: {
      // Tyres rolling: a low rumble with the road's grain in it.
      const uint32_t n = s.rate;
      LowPass low(180.0, s.rate), grain(1200.0, s.rate);
      for (uint32_t i = 0; i < n; ++i) {
        const double x = noise.Next();
        s.samples.push_back(Sample16(2.5 * low(x) + 0.3 * (grain(x) - low.y)));
      }
      Normalise(s, 0.5);
      return s;
    }
    case SoundKind::Crash:
    case SoundKind::Metal:
    case SoundKind::Gravel:
    case SoundKind::Grass: {
      // Collision sounds: up to ten at once over the engines.
      s = SynthesiseSound(kind, seed);
      Normalise(s, 0.5);
      return s;
    }
    default: return SynthesiseSound(kind, seed);
  }
}

namespace {

double Note(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A plucked string (Karplus-Strong) of frequency hz, n samples at rate.
std::vector<double> Pluck(double hz, uint32_t n, double rate, Noise& noise, double damping) {
  const size_t period = std::max<size_t>(2, size_t(rate / hz));
  std::vector<double> line(period);
  for (double& v : line) v = noise.Next();
  std::vector<double> out(n);
  size_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t next = (at + 1) % period;
    const double v = line[at];
    line[at] = damping * 0.5 * (line[at] + line[next]);
    out[i] = v;
    at = next;
  }
  return out;
}

}  // namespace

Sound StyledMusic(const std::string& title, uint32_t seed, float seconds) {
  enum Style { Surf, Rock, Dance, Calm, Fanfare } style = Calm;
  if (title.find("surf") != std::string::npos)
    style = Surf;
  else if (title.find("rock") != std::string::npos)
    style = Rock;
  else if (title.find("dance") != std::string::npos)
    style = Dance;
  else if (title.find("intro") != std::string::npos || title.find("podium") == 0 ||
           title == "outtro")
    style = Fanfare;
  Sound s;
  s.rate = 44100;
  s.channels = 2;
  const uint32_t frames = uint32_t(seconds * s.rate);
  std::vector<double> left(frames, 0.0), right(frames, 0.0);
  Noise noise(seed * 7919u + 3u);
  static const double kBpm[5] = {160, 132, 128, 84, 110};
  const double bpm = kBpm[style] + double(seed % 5) * 2.0;
  const double beat = 60.0 / bpm;
  const int root = 40 + int(seed % 7);
  static const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11}, kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
  const int* scale = style == Surf || style == Fanfare ? kMajor : kMinor;
  // Chords of the piece: four bars.
  static const int kProgression[5][4] = {
      {0, 3, 4, 0}, {0, 5, 3, 4}, {0, 5, 6, 4}, {0, 3, 5, 4}, {0, 4, 3, 4}};
  const int* chords = kProgression[style];
  auto add = [&](const std::vector<double>& v, uint32_t at, double gain, double pan) {
    for (size_t i = 0; i < v.size() && at + i < frames; ++i) {
      left[at + i] += v[i] * gain * (1.0 - pan);
      right[at + i] += v[i] * gain * (1.0 + pan);
    }
  };
  const uint32_t beatFrames = uint32_t(beat * s.rate);
  const uint32_t beats = frames / beatFrames + 1;
  for (uint32_t b = 0; b < beats; ++b) {
    const uint32_t at = b * beatFrames;
    const int bar = int(b / 4) % 4;
    const int degree = chords[bar];
    const int chordRoot = root + scale[degree % 7];
    // Drums.
    std::vector<double> kick(beatFrames / 2), snare(beatFrames / 2), hat(beatFrames / 4);
    for (size_t i = 0; i < kick.size(); ++i) {
      const double t = double(i) / s.rate;
      kick[i] = std::sin(2 * kPi * (45 + 120 * std::exp(-30 * t)) * t) * std::exp(-8 * t);
      snare[i] = (0.6 * noise.Next() + 0.4 * std::sin(2 * kPi * 190 * t)) * std::exp(-18 * t);
    }
    for (size_t i = 0; i < hat.size(); ++i)
      hat[i] = noise.Next() * std::exp(-60.0 * double(i) / s.rate);
    switch (style) {
      case Dance:
        add(kick, at, 0.7, 0);
        add(hat, at + beatFrames / 2, 0.25, 0.3);
        if (b % 2) add(snare, at, 0.35, -0.1);
        break;
      case Rock:
      case Surf:
        if (b % 2 == 0) add(kick, at, 0.6, 0);
        if (b % 2 == 1) add(snare, at, 0.5, 0.05);
        add(hat, at, 0.15, -0.3);
        add(hat, at + beatFrames / 2, 0.12, -0.3);
        break;
      case Fanfare:
        if (b % 4 == 0) add(kick, at, 0.5, 0);
        if (b % 4 == 2) add(snare, at, 0.3, 0);
        break;
      case Calm:
        if (b % 4 == 0) add(kick, at, 0.25, 0);
        break;
    }
    // Bass.
    std::vector<double> bass(beatFrames);
    for (size_t i = 0; i < bass.size(); ++i) {
      const double t = double(i) / s.rate;
      const double f = Note(chordRoot - 12 + (style == Dance && b % 2 ? 12 : 0));
      const double saw = 2.0 * std::fmod(f * t, 1.0) - 1.0;
      bass[i] = (style == Calm ? std::sin(2 * kPi * f * t)
                               : 0.6 * saw + 0.4 * std::sin(2 * kPi * f * t)) *
                std::exp(-2.5 * t / beat);
    }
    add(bass, at, 0.35, 0);
    // Harmony and melody, each style its own instrument.
    const int third = scale[(degree + 2) % 7] + ((degree + 2) >= 7 ? 12 : 0);
    const int fifth = scale[(degree + 4) % 7] + ((degree + 4) >= 7 ? 12 : 0);
    const int chord[3] = {root + scale[degree % 7], root + third, root + fifth};
    const int melodyNote = root + 12 + scale[(degree + int(noise.Unit() * 5)) % 7];
    if (style == Surf) {
      // A twangy plucked lead in eighths with a slap echo.
      for (int e = 0; e < 2; ++e) {
        const auto p = Pluck(Note(melodyNote + (e ? 0 : 12)), beatFrames, s.rate, noise, 0.996);
        add(p, at + uint32_t(e) * beatFrames / 2, 0.3, 0.4);
        add(p, at + uint32_t(e) * beatFrames / 2 + s.rate / 9, 0.12, -0.4);
      }
    } else if (style == Rock) {
      // A distorted power chord on every beat.
      std::vector<double> chordV(beatFrames);
      for (size_t i = 0; i < chordV.size(); ++i) {
        const double t = double(i) / s.rate;
        const double x = std::sin(2 * kPi * Note(chord[0]) * t) +
                         std::sin(2 * kPi * Note(chord[0] + 7) * t) +
                         0.5 * std::sin(2 * kPi * Note(chord[0] + 12) * t);
        chordV[i] = std::tanh(3.0 * x) * 0.5 * std::exp(-1.2 * t / beat);
      }
      add(chordV, at, 0.35, -0.2);
      if (b % 2 == 0) {
        const auto lead = Pluck(Note(melodyNote + 12), beatFrames * 2, s.rate, noise, 0.998);
        std::vector<double> dirty(lead.size());
        for (size_t i = 0; i < lead.size(); ++i) dirty[i] = std::tanh(4.0 * lead[i]) * 0.5;
        add(dirty, at, 0.25, 0.3);
      }
    } else if (style == Dance) {
      // A square-wave arpeggio in sixteenths.
      for (int q = 0; q < 4; ++q) {
        std::vector<double> arp(beatFrames / 4);
        const double f = Note(chord[q % 3] + 12 + (q == 3 ? 12 : 0));
        for (size_t i = 0; i < arp.size(); ++i) {
          const double t = double(i) / s.rate;
          arp[i] = (std::fmod(f * t, 1.0) < 0.5 ? 0.4 : -0.4) * std::exp(-10.0 * t);
        }
        add(arp, at + uint32_t(q) * beatFrames / 4, 0.25, q % 2 ? 0.5 : -0.5);
      }
    } else {
      // Held chords of soft tones (menus) or brass-like swells (ceremonies).
      if (b % (style == Calm ? 4 : 2) == 0) {
        std::vector<double> pad(beatFrames * (style == Calm ? 4 : 2));
        for (size_t i = 0; i < pad.size(); ++i) {
          const double t = double(i) / s.rate;
          double x = 0;
          for (int c : chord) {
            const double f = Note(c + 12);
            x += style == Calm
                     ? std::sin(2 * kPi * f * t) + 0.3 * std::sin(2 * kPi * f * 2.003 * t)
                     : std::tanh(1.5 * std::sin(2 * kPi * f * t)) + 0.4 * std::sin(4 * kPi * f * t);
          }
          const double env = std::min(1.0, t / 0.15) * std::exp(-0.6 * t);
          pad[i] = x / 3.0 * env;
        }
        add(pad, at, 0.35, 0);
      }
      if (style == Fanfare || b % 2 == 0) {
        std::vector<double> bell(beatFrames);
        for (size_t i = 0; i < bell.size(); ++i) {
          const double t = double(i) / s.rate;
          bell[i] = std::sin(2 * kPi * Note(melodyNote + 12) * t) * std::exp(-4.0 * t);
        }
        add(bell, at, 0.2, 0.2);
      }
    }
  }
  double peak = 1e-6;
  for (uint32_t i = 0; i < frames; ++i)
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  s.samples.resize(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / s.rate;
    const double fade = std::min(1.0, std::min(t / 0.05, (seconds - t) / 0.3));
    s.samples[2 * i] = Sample16(left[i] / peak * 0.85 * fade);
    s.samples[2 * i + 1] = Sample16(right[i] / peak * 0.85 * fade);
  }
  return s;
}

}  // namespace datagen
