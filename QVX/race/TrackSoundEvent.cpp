#include "QVX/race/TrackSoundEvent.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QVX/race/TrackSounds.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/RecordBytes.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQSoundManager.h"
#include "Zentri/devices/sound/VQVoiceLimiter.h"
#include "Zentri/scene/VQNodes.h"

namespace {

char* CopyText(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

TrackSoundEvent::~TrackSoundEvent() {
  Release();
  std::free(m_name);
}

bool TrackSoundEvent::Init(uint32_t kind, const char* name, const VQVector& position, float range,
                           float volume) {
  std::free(m_name);
  m_name = CopyText(name ? name : "");
  m_kind = kind;
  m_position = position;
  m_range = range;
  m_volume = volume;
  m_sample = nullptr;
  m_node = nullptr;
  m_initialised = 1;
  return true;
}

void TrackSoundEvent::SetPlayMode(uint32_t mode, uint32_t) { m_mode = mode; }

bool TrackSoundEvent::Load(VQSoundDevice* device) {
  if (!device) return false;
  m_device = device;
  if (m_kind != TRACKSOUND_MUSIC) {
    m_sample = device->m_cache ? device->m_cache->Load(m_name ? m_name : "", true) : nullptr;
    if (!m_sample) {
      if (g_gameLog) g_gameLog->Print("Cannot load soundsource sound '%s'", m_name ? m_name : "");
      return false;
    }
  }
  if (m_sample) {
    // Heard only through the node, which sets the volume for the listener.
    m_sample->SetVolume(0.0f);
    m_sample->m_flags = 0;
  }
  auto* node = new (std::nothrow) VQSoundSourceNode(0);
  if (!node) return false;
  node->SetSample(m_sample, false);
  const float range = m_kind == TRACKSOUND_MUSIC ? m_range * 10.0f : m_range;
  node->SetPosition(m_position, range, range);
  node->m_attenuation = m_kind == TRACKSOUND_MUSIC ? 0 : 1;
  node->m_doppler = 1;
  if (m_kind == TRACKSOUND_COMMENTARY) {
    // The commentator is the race's voice, heard alike wherever the listener is (in the
    // stands or in a car a lap away): never stopped or faded by distance, no Doppler, no pan.
    node->SetRange(-1.0f);
    node->m_attenuation = 0;
    node->m_doppler = 0;
    node->m_panned = 0;
    node->m_volumeInForce = -1.0f;  // the first render gives the voice its volume
  }
  node->m_gain = m_volume;
  node->m_volume = m_volume;
  node->m_enabled = 0;
  if (m_sample && m_sample->m_name) node->SetName(m_sample->m_name);
  m_node = node;
  return true;
}

void TrackSoundEvent::SetVolume(float volume) {
  if (!m_node) return;
  m_node->m_gain = volume * m_volume;
  m_node->m_volume = volume * m_volume;
}

bool TrackSoundEvent::IsPlaying() const {
  return m_sample && m_device && m_device->m_limiter && m_device->m_limiter->Contains(m_sample);
}

void TrackSoundEvent::Start(bool loop, VQSoundBuffer* after) {
  if (!m_sample) return;
  // A sound heard alike everywhere (the commentator) starts at its own volume: left to the
  // node's next render, its first buffer or two would sound at whatever the voice held before.
  if (m_node && !m_node->m_attenuation) {
    m_sample->SetVolume(m_node->m_volume);
    m_node->m_volumeInForce = m_node->m_volume;
  }
  if (m_device) m_device->PlayLimited(m_sample, loop ? 1 : 0, TRACKSOUND_PRIORITY, after);
  m_sample->m_loop = loop ? 1 : 0;
  if (m_node) m_node->m_enabled = 1;
}

void TrackSoundEvent::PrepareRace(uint32_t raceMinutes) {
  if (m_sample && m_node) {
    if (m_device) m_device->StopLimited(m_sample);
    m_node->m_playing = 0;
    m_node->m_enabled = 0;
  }
  m_repeatsLeft = int32_t(m_repeatCount);
  if (m_mode == TRACKSOUND_TIMED) {
    if (m_delay == 0.0f && m_interval == 0.0f)
      Start(true);
    else
      m_timer = m_delay;
  } else if (m_mode == TRACKSOUND_BEFORE_END) {
    m_timer = float(raceMinutes) * 60.0f - m_delay + TRACKSOUND_BEFORE_END_LEAD;
    if (m_timer < 0.0f) m_repeatsLeft = 0;
  }
}

void TrackSoundEvent::Play(float step, bool start, bool loop, VQSoundBuffer* after) {
  if (!m_sample || m_mode > TRACKSOUND_MODE_LAST) return;
  if (m_mode >= TRACKSOUND_GREEN_LIGHT && m_mode <= TRACKSOUND_HUMAN_EVENT) {
    if (start) Start(false, after);
    return;
  }
  if (m_mode == TRACKSOUND_LOOPABLE) {
    if (start) Start(loop, after);
    return;
  }
  // Timed modes.
  if (m_delay == 0.0f && m_interval == 0.0f) return;
  if (start) {
    Start(m_interval == 0.0f, after);
    return;
  }
  if (m_timer < 0.0f) {
    if (m_repeatsLeft > 0 && !IsPlaying()) {
      m_timer = m_interval;
      if (m_node) m_node->m_enabled = 0;
      --m_repeatsLeft;
    }
  } else if (m_repeatsLeft > 0) {
    m_timer -= step;
    if (m_timer < 0.0f) {
      if (m_kind == TRACKSOUND_COMMENTARY && m_owner)
        m_owner->QueueSoundEvent(this);
      else if (m_kind != TRACKSOUND_COMMENTARY)
        Start(m_interval == 0.0f);
    }
  }
}

void TrackSoundEvent::Release() {
  if (m_initialised) Destroy();
}

void TrackSoundEvent::Destroy() {
  if (m_initialised && m_device && m_sample && m_node) {
    m_device->StopLimited(m_sample);
    m_node->Detach();
    m_node->SetSample(nullptr, false);
    delete m_node;
    m_node = nullptr;
  } else if (m_node && !m_device) {
    // Without a sound device no node was built; nothing to undo.
  } else if (m_node) {
    m_node->Detach();
    delete m_node;
    m_node = nullptr;
  }
  std::free(m_name);
  m_name = nullptr;
  m_initialised = 0;
}
