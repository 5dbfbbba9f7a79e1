/*
 * Keeps the newest finite remote state by send time: it refuses non-finite input and ignores older
 * sends while still returning true for them.
 */
#include "QVX/race/RemoteDriver.h"

#include <cmath>

bool RemoteDriver::Receive(const RemoteState& s, float sendTime, float now) {
  if (!VQvector_IsFinite(s.position) || !VQvector_IsFinite(s.velocity) ||
      !std::isfinite(s.heading) || !std::isfinite(s.fraction) || !std::isfinite(sendTime))
    return false;
  if (m_has && sendTime < m_sendTime) return true;  // out of order: the newer state stays
  m_last = s;
  m_sendTime = sendTime;
  m_received = now;
  m_has = true;
  return true;
}
