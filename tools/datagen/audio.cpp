// Synthesised sounds and music for the sample data tree.
#include <lame/lame.h>
#include <algorithm>

#include <cmath>
#include <cstring>

#include "Zentri/util/VQscramble.h"
#include "tools/datagen/datagen.h"

namespace datagen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic generator (the tree must be the same on every build).
struct Random {
  uint32_t state;
  // Seeds are spread by an odd multiplier modulo 2^32 and offset by one, so seed 0 starts from
  // state 1 rather than 0, from which the xorshift steps below would never leave.
  explicit Random(uint32_t seed) : state(seed * 2654435761u + 1u) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Keeps the low 24 bits and divides by 2^24, giving [0, 1); 0xFFFFFF gives about 0.99999994.
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
  double Signed() { return Unit() * 2.0 - 1.0; }
};

// Scales by 32000 rather than 32767, so a full-scale value of 1.0 becomes 32000 and -1.0 becomes
// -32000.
int16_t Clip(double v) {
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  return int16_t(std::lround(v * 32000.0));
}

// Little-endian, as RIFF headers need.
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
}
void PutU16(std::string& s, uint16_t v) {
  s += char(uint8_t(v));
  s += char(uint8_t(v >> 8));
}

}  // namespace

Sound SynthesiseSound(SoundKind kind, uint32_t seed) {
  Sound s;
  // Each kind gets its own stream from the same seed, offset by 977 per kind value.
  Random rnd(seed + uint32_t(kind) * 977u);
  double seconds = 0.5;
  switch (kind) {
    case SoundKind::RoadWet:
    case SoundKind::Gravel:
    case SoundKind::Grass:
      seconds = 1.0;  // loops
      break;
    case SoundKind::Click:
    case SoundKind::Blip:
      seconds = 0.08;
      break;
    default:
      break;
  }
  const uint32_t n = uint32_t(seconds * s.rate);
  s.samples.resize(n);
  // The state of a one-pole low-pass filter, carried from sample to sample.
  double low = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double t = double(i) / s.rate;
    const double u = double(i) / n;
    double v = 0.0;
    // Drawn on every sample, even for the tonal kinds, so the random sequence advances the same
    // way whatever the kind.
    const double noise = rnd.Signed();
    switch (kind) {
      case SoundKind::Gravel:
      case SoundKind::Grass:
        // A smaller coefficient gives a lower cutoff, so grass (0.12) sounds duller than gravel
        // (0.3); the larger gain on grass makes up for the level the filter removes.
        low += (noise - low) * (kind == SoundKind::Gravel ? 0.3 : 0.12);
        v = low * (kind == SoundKind::Gravel ? 0.9 : 1.6);
        break;
      case SoundKind::RoadWet:
        low += (noise - low) * 0.5;
        // Noise minus its low-passed part leaves high-pitched hiss; about one sample in 400 adds a
        // random crackle.
        v = 0.5 * (noise - low) + ((rnd.Next() % 400) == 0 ? 0.6 * rnd.Signed() : 0.0);
        break;
      case SoundKind::Horn:
        // The envelope stays at 1 until the last 5 percent, then falls linearly; at u = 0.975 it
        // is 0.5.
        v = 0.35 * (std::sin(2 * kPi * 420 * t) + std::sin(2 * kPi * 530 * t)) * std::min(1.0, (1.0 - u) * 20.0);
        break;
      case SoundKind::Crash:
      case SoundKind::Metal:
        low += (noise - low) * 0.2;
        v = (low * 1.5 + 0.3 * std::sin(2 * kPi * (kind == SoundKind::Metal ? 1300 : 180) * t)) * std::exp(-6.0 * u);
        break;
      case SoundKind::Click:
        v = 0.6 * std::sin(2 * kPi * 1800 * t) * std::exp(-40.0 * u);
        break;
      case SoundKind::Blip:
        v = 0.5 * std::sin(2 * kPi * 1200 * t) * std::exp(-10.0 * u);
        break;
      case SoundKind::Action:
        v = 0.5 * std::sin(2 * kPi * (600 + 600 * u) * t) * (1.0 - u);
        break;
      case SoundKind::FalseStart:
        // Switches the 300 Hz tone on and off eight times a second, each half lasting 1/16 s.
        v = 0.5 * ((std::fmod(t * 8.0, 1.0) < 0.5) ? std::sin(2 * kPi * 300 * t) : 0.0) * (1.0 - u);
        break;
      default:  // the race's own sounds and the engines are made in soundscape.cpp
        break;
    }
    s.samples[i] = Clip(v);
  }
  return s;
}

std::string WaveFile(const Sound& sound, bool scrambled) {
  std::string data(reinterpret_cast<const char*>(sound.samples.data()), sound.samples.size() * 2);
  if (scrambled) VQscramble(data.data(), data.size(), nullptr, 0);
  std::string f = "RIFF";
  // The RIFF size counts "WAVE" (4), the fmt chunk header and body (8 + 16), the data header (8),
  // the data, and a pad byte when the data length is odd.
  PutU32(f, uint32_t(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)));
  f += "WAVEfmt ";
  PutU32(f, 16);
  PutU16(f, 1);
  PutU16(f, sound.channels);
  PutU32(f, sound.rate);
  PutU32(f, sound.rate * sound.channels * 2);
  PutU16(f, uint16_t(sound.channels * 2));
  PutU16(f, 16);
  f += "data";
  PutU32(f, uint32_t(data.size()));
  f += data;
  if (data.size() & 1) f += '\0';
  return f;
}

std::string Mp3File(const Sound& sound, bool scrambled) {
  lame_t lame = lame_init();
  if (!lame) Fail("libmp3lame cannot start");
  lame_set_in_samplerate(lame, int(sound.rate));
  lame_set_out_samplerate(lame, 44100);
  lame_set_num_channels(lame, 2);
  lame_set_mode(lame, JOINT_STEREO);
  lame_set_brate(lame, 128);
  lame_set_VBR(lame, vbr_off);
  // The first frame is an info frame holding the stream's length in frames and bytes, by which
  // the game tells a file cut short.
  lame_set_bWriteVbrTag(lame, 1);
  lame_set_quality(lame, 7);
  if (lame_init_params(lame) < 0) Fail("libmp3lame refuses the parameters");
  // The encoder is told the input has two channels, so samples are read as interleaved stereo
  // pairs.
  const int frames = int(sound.samples.size() / 2);
  // Room for the encoder's worst case of 1.25 bytes a frame plus 7200, with extra space for the
  // flush.
  std::vector<unsigned char> out(size_t(1.25 * frames + 7200) + 16384);
  std::vector<short> pcm(sound.samples.begin(), sound.samples.end());
  int n = lame_encode_buffer_interleaved(lame, pcm.data(), frames, out.data(), int(out.size()));
  if (n < 0) Fail("libmp3lame cannot encode");
  int m = lame_encode_flush(lame, out.data() + n, int(out.size()) - n);
  if (m < 0) Fail("libmp3lame cannot finish");
  // The info frame is written over the first frame of the output, so it must fit within the bytes
  // encoded.
  std::vector<unsigned char> tag(2880);
  const size_t tagSize = lame_get_lametag_frame(lame, tag.data(), tag.size());
  if (tagSize == 0 || tagSize > tag.size() || tagSize > size_t(n + m))
    Fail("libmp3lame gives no info frame");
  std::copy(tag.begin(), tag.begin() + long(tagSize), out.begin());
  lame_close(lame);
  std::string f(reinterpret_cast<const char*>(out.data()), size_t(n + m));
  // Scrambles the whole file, the info frame included.
  if (scrambled) VQscramble(f.data(), f.size(), nullptr, 0);
  return f;
}

}  // namespace datagen
