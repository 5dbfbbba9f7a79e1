#include "QVX/race/RemoteDriver.h"

#include <cmath>

namespace {
bool Finite(const VQVector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

bool RemoteDriver::Receive(const RemoteState& s, float sendTime, float now) {
  if (!Finite(s.position) || !Finite(s.velocity) || !std::isfinite(s.heading) ||
      !std::isfinite(s.fraction) || !std::isfinite(sendTime))
    return false;
  if (m_has && sendTime < m_sendTime) return true;  // out of order: the newer state stays
  m_last = s;
  m_sendTime = sendTime;
  m_received = now;
  m_has = true;
  return true;
}
