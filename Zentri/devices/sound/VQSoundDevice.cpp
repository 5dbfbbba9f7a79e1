/*
 * Routes limited play and stop requests to the device's voice limiter, and returns false while the
 * device has none.
 */
#include "Zentri/devices/sound/VQSoundDevice.h"

#include "Zentri/devices/sound/VQVoiceLimiter.h"

bool VQSoundDevice::PlayLimited(VQSoundBuffer* buffer, uint32_t loop, float priority,
                                VQSoundBuffer* after) {
  if (!m_limiter) return false;
  return m_limiter->Add(buffer, loop != 0, priority, after);
}

bool VQSoundDevice::StopLimited(VQSoundBuffer* buffer) {
  if (!m_limiter) return false;
  return m_limiter->Remove(buffer);
}
