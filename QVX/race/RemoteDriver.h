// A remote driver's last received state, marked stale once updates stop arriving for longer
// than REMOTE_STALE_AFTER. The car shown between updates blends towards it
// (RemoteCarState_Blend).
#pragma once

#include <cstdint>

#include "Zentri/math/VQVector.h"

constexpr float REMOTE_STALE_AFTER = 1.0f;       // seconds without an update: stale, held still

struct RemoteState {
  VQVector position{0, 0, 0};
  VQVector velocity{0, 0, 0};
  float heading = 0.0f;
  uint32_t segment = 0;  // place on the computer line, for rescues
  float fraction = 0.0f;
};

class RemoteDriver {
 public:
  // A state sent at sendTime (the sender's race time); older states than the newest are ignored.
  // Non-finite values are refused (false).
  bool Receive(const RemoteState& s, float sendTime, float now);
  bool Stale(float now) const { return !m_has || now - m_received > REMOTE_STALE_AFTER; }
  bool HasState() const { return m_has; }
  const RemoteState& Last() const { return m_last; }

 private:
  RemoteState m_last;
  float m_sendTime = 0.0f, m_received = 0.0f;
  bool m_has = false;
};
