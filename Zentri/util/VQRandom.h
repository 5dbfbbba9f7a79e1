// A random stream of its own: the same sequence for the same seed on every machine, advanced by
// its owner's draws alone. The game keeps the draws that decide a session (tracks, race seeds,
// a championship's weather and simulated results) on one stream and those that only change what
// is shown or heard (music titles, the followed car) on another, so that nothing that runs in
// real time moves the session's draws.
#pragma once

#include <cstdint>

class VQRandom {
 public:
  explicit VQRandom(uint32_t seed = 1) { Seed(seed); }
  void Seed(uint32_t seed) {
    m_state = seed * 2654435761u + 0x9E3779B9u;
    if (m_state == 0) m_state = 0x9E3779B9u;
  }
  // The next draw, 0 to 0x7FFFFFFF (xorshift32).
  uint32_t Next() {
    uint32_t x = m_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_state = x;
    return x >> 1;
  }

 private:
  uint32_t m_state = 0x9E3779B9u;
};
