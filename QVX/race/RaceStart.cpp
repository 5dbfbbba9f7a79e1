#include "QVX/race/RaceStart.h"

StartAction StartGate::Update(bool raceRunning, bool throttlePressed, bool networkGathering) {
  if (!raceRunning) {
    if (throttlePressed && !m_held) {
      m_held = 1;
      ++m_falseStarts;
      return START_HOLD_BEGINS;
    }
    if (!throttlePressed && m_held) {
      m_held = 0;
      return networkGathering ? START_HOLD_ENDS_NETWORK_WAIT : START_HOLD_ENDS;
    }
    return START_NOTHING;
  }
  // The green light ends a held false start: the message and the sound stop and the held
  // throttle counts from now on (holding it on would leave the car crawling in gear at idle).
  if (m_held) {
    m_held = 0;
    return throttlePressed ? START_HOLD_ENDS_AT_GREEN : START_HOLD_ENDS;
  }
  return START_NOTHING;
}
