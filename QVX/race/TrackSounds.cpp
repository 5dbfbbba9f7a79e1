/*
 * Runs the track's sound board. The board owns the events given to AddEvent; StartRaceSounds
 * decides which take part in each race and resets their timers; UpdateEvents advances those timers
 * each frame; and race events fire matching play modes through FireMode. Commentary is never
 * started by a fire: it goes to the front of m_queue, and UpdateCommentary plays the oldest group
 * once no line of another group sounds. A car contact duplicates a material sample onto a free
 * slot node, the sample's end callback sets the slot's stopMark, and UpdateCollisionSlots frees
 * the voice on a later frame.
 */
#include "QVX/race/TrackSounds.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQVoiceLimiter.h"
#include "Zentri/scene/VQNodes.h"

TrackSounds::~TrackSounds() {
  // Events own their nodes; the slot nodes belong to the sound group (ClearCollisionSlots).
  DeleteEvents();
  // Voices are freed only through a device, since the device made them.
  for (auto& s : m_slots)
    if (s.voice && m_device) m_device->DeleteBuffer(s.voice);
}

// Only stores the pointers; CreateCollisionSlots needs both, and StartRaceSounds attaches nothing
// without a device.
void TrackSounds::Init(VQSoundDevice* device, VQNode* soundGroup) {
  m_device = device;
  m_group = soundGroup;
}

bool TrackSounds::AddEvent(TrackSoundEvent* event) {
  if (!event || m_eventCount >= TRACK_MAX_SOUND_EVENTS) return false;
  // With an owner set, an event's timed commentary is queued here instead of starting directly.
  event->m_owner = this;
  m_events[m_eventCount++] = event;
  return true;
}

void TrackSounds::DeleteEvents() {
  for (uint32_t i = 0; i < m_eventCount; ++i) delete m_events[i];
  m_eventCount = 0;
  // The queue is emptied as well, because it would otherwise point at deleted events.
  m_queueCount = 0;
}

bool TrackSounds::QueueSoundEvent(TrackSoundEvent* event) {
  if (!event || m_queueCount >= TRACKSOUND_QUEUE_SIZE) return false;
  // Entries shift one place back so that index 0 is the newest and m_queueCount - 1 the oldest.
  // Duplicates are allowed; when the queue is full, the new event is dropped.
  for (uint32_t i = m_queueCount; i > 0; --i) m_queue[i] = m_queue[i - 1];
  m_queue[0] = event;
  ++m_queueCount;
  return true;
}

const TrackSoundEvent* TrackSounds::UpdateCommentary(VQSoundBuffer* after) {
  if (m_queueCount == 0) return nullptr;
  // The group to play is the oldest entry's group.
  const uint32_t group = m_queue[m_queueCount - 1]->m_group;
  for (uint32_t i = 0; i < m_eventCount; ++i) {
    const TrackSoundEvent* e = m_events[i];
    // While a line of another group sounds, nothing starts and the queue stays as it is.
    if (e->m_kind == TRACKSOUND_COMMENTARY && e->m_group != group && e->IsPlaying()) return nullptr;
  }
  // From the back (oldest) to the front: every entry of the group plays and leaves the queue,
  // except an event still sounding or already taken this turn, which keeps its place.
  uint32_t kept = 0;
  TrackSoundEvent* remaining[TRACKSOUND_QUEUE_SIZE];
  TrackSoundEvent* toPlay[TRACKSOUND_QUEUE_SIZE];
  uint32_t playCount = 0;
  // Example: with the queue front to back [C(group 2), B(group 1), A(group 1)], A is the oldest,
  // so the group is 1. A and B play, C is kept, and the queue becomes [C]. If B were A again, the
  // second copy would be kept instead.
  for (uint32_t i = m_queueCount; i > 0; --i) {
    TrackSoundEvent* e = m_queue[i - 1];
    bool later = e->m_group != group || e->IsPlaying();
    for (uint32_t k = 0; k < playCount && !later; ++k) later = toPlay[k] == e;
    if (later)
      remaining[kept++] = e;
    else
      toPlay[playCount++] = e;
  }
  // The queue keeps its order: front = newest.
  for (uint32_t i = 0; i < kept; ++i) m_queue[i] = remaining[kept - 1 - i];
  m_queueCount = kept;
  // Started only after the queue is rewritten; how each event starts (looping or not) follows its
  // play mode in Play.
  for (uint32_t i = 0; i < playCount; ++i) toPlay[i]->Play(0.0f, true, false, after);
  // toPlay[0] is the oldest entry played.
  return playCount > 0 ? toPlay[0] : nullptr;
}

bool TrackSounds::CommentaryActive() const { return m_queueCount > 0 || LineSounding(); }

// Only attached events count, so a detached commentary event never holds up the board.
bool TrackSounds::LineSounding() const {
  for (uint32_t i = 0; i < m_eventCount; ++i) {
    const TrackSoundEvent* e = m_events[i];
    if (e->m_kind == TRACKSOUND_COMMENTARY && e->m_attached && e->IsPlaying()) return true;
  }
  return false;
}

void TrackSounds::FireMode(uint32_t mode) {
  for (uint32_t i = 0; i < m_eventCount; ++i) {
    TrackSoundEvent* e = m_events[i];
    // Events not attached to this race are skipped.
    if (e->m_mode != mode || !e->m_attached) continue;
    if (e->m_kind == TRACKSOUND_COMMENTARY)
      QueueSoundEvent(e);
    else
      e->Play(0.0f, true, false);
  }
}

void TrackSounds::OnRaceEvent(uint32_t event, bool human, uint32_t argument, uint32_t playerCount) {
  switch (event) {
    case TRACKEVENT_CAR_FINISHED:
      // The first and last finishers are left out: with 4 players, only positions 2 and 3 fire the
      // finisher mode.
      if (argument != 1 && argument != playerCount) FireMode(TRACKSOUND_FINISHER);
      // The car whose crossing completed the field is called before all cars home are.
      FireAllFinished();
      break;
    case TRACKEVENT_PLAYER_EVENT:
      if (human) FireMode(TRACKSOUND_HUMAN_EVENT);
      break;
    case TRACKEVENT_GREEN_LIGHT: FireMode(TRACKSOUND_GREEN_LIGHT); break;
    case TRACKEVENT_ALL_FINISHED:
      // The track says all have finished as the last car crosses, before that car's own
      // finish: the call waits for it (at the latest until the next frame's update).
      m_allFinishedDue = 1;
      break;
    case TRACKEVENT_WINNER:
      if (playerCount > 1) FireMode(TRACKSOUND_WINNER);
      break;
    default: break;  // the lap line moves cameras, which is the track's business
  }
}

void TrackSounds::FireAllFinished() {
  // The flag is cleared before firing, so one due call fires exactly once.
  if (!m_allFinishedDue) return;
  m_allFinishedDue = 0;
  FireMode(TRACKSOUND_ALL_FINISHED);
}

void TrackSounds::StartRaceSounds(const TrackSoundRaceSetup& setup, VQNode* crowdNode) {
  const bool practice = setup.gameMode == GAMEMODE_PRACTICE;
  m_allFinishedDue = 0;
  // The crowd is off in practice whatever the weather config says.
  m_crowdOn = (!practice && setup.crowd) ? 1 : 0;
  if (crowdNode) crowdNode->m_enabled = m_crowdOn;
  m_queueCount = 0;
  for (uint32_t i = 0; i < m_eventCount; ++i) {
    TrackSoundEvent* e = m_events[i];
    // Without a device, no event is attached.
    bool attach = m_device != nullptr;
    if (practice && (e->m_kind == TRACKSOUND_AMBIENT || e->m_kind == TRACKSOUND_COMMENTARY))
      attach = false;
    if (setup.rainOrThunder && e->m_kind == TRACKSOUND_DRY) attach = false;
    if (!m_crowdOn && e->m_kind == TRACKSOUND_CROWD) attach = false;
    // The node is built lazily on the first race; if the load fails, the event is left out.
    if (attach && !e->m_node) attach = e->Load(m_device);
    if (attach) {
      // A node hung elsewhere is moved under the sound group.
      if (m_group && e->m_node && e->m_node->m_parent != m_group) {
        e->m_node->Detach();
        m_group->AddChild(e->m_node);
      }
      e->m_attached = 1;
      // PrepareRace resets the repeat count and timer, and starts a timed event that has zero
      // delay and zero interval.
      e->PrepareRace(setup.raceMinutes);
    } else {
      // An event left out of this race must not go on sounding from the last one.
      if (e->m_sample && m_device) m_device->StopLimited(e->m_sample);
      if (e->m_node) {
        e->m_node->m_enabled = 0;
        e->m_node->m_playing = 0;
        e->m_node->Detach();
      }
      e->m_attached = 0;
    }
  }
  for (auto& s : m_slots) s.stopMark = 0;
}

void TrackSounds::UpdateEvents(float step) {
  // An all-finished call still due from the last frame fires before the timers advance.
  FireAllFinished();
  for (uint32_t i = 0; i < m_eventCount; ++i)
    if (m_events[i]->m_attached) m_events[i]->Play(step, false, m_events[i]->m_loop != 0);
}

void TrackSounds::SetMusicVolume(float v) {
  for (uint32_t i = 0; i < m_eventCount; ++i)
    if (m_events[i]->m_kind == TRACKSOUND_MUSIC) m_events[i]->SetVolume(v);
}

void TrackSounds::SetAmbientVolume(float v) {
  for (uint32_t i = 0; i < m_eventCount; ++i) {
    const uint32_t k = m_events[i]->m_kind;
    if (k == TRACKSOUND_AMBIENT || k == TRACKSOUND_AMBIENT_B || k == TRACKSOUND_DRY ||
        k == TRACKSOUND_CROWD)
      m_events[i]->SetVolume(v);
  }
}

void TrackSounds::SetCommentaryVolume(float v) {
  for (uint32_t i = 0; i < m_eventCount; ++i)
    if (m_events[i]->m_kind == TRACKSOUND_COMMENTARY)
      m_events[i]->SetVolume(v * TRACKSOUND_COMMENTARY_LEVEL);
}

bool TrackSounds::PlayMusicSample(VQSoundBuffer* sample) {
  for (uint32_t i = 0; i < m_eventCount; ++i) {
    TrackSoundEvent* e = m_events[i];
    // Only the first music event is used; a missing node or a null sample returns false without
    // trying later ones.
    if (e->m_kind != TRACKSOUND_MUSIC) continue;
    if (!e->m_node || !sample) return false;
    // Full gain, regardless of the music volume setting.
    e->m_node->m_gain = 1.0f;
    e->m_node->m_volume = 1.0f;
    e->m_node->SetSample(sample, false);
    e->m_sample = sample;
    sample->m_loop = 0;
    if (m_device) m_device->PlayLimited(sample, 0, TRACKSOUND_PRIORITY);
    e->m_node->m_enabled = 1;
    return true;
  }
  return false;
}

bool TrackSounds::CreateCollisionSlots() {
  if (!m_device || !m_group) return false;
  for (uint32_t i = 0; i < TRACKSOUND_COLLISION_SLOTS; ++i) {
    // Existing nodes are kept, so a second call only fills gaps. m_slotCount counts the slots up
    // to the last one built.
    if (m_slots[i].node) continue;
    auto* node = new (std::nothrow) VQSoundSourceNode(0);
    if (!node) return false;
    char name[16];
    // The names run from collsound0 to collsound9.
    std::snprintf(name, sizeof name, "collsound%u", i);
    node->SetName(name);
    // Zero range until a contact places it.
    node->SetPosition(VQVector(0, 0, 0), 0.0f, 0.0f);
    if (!m_group->AddChild(node)) {
      delete node;
      return false;
    }
    m_slots[i].node = node;
    m_slotCount = i + 1;
  }
  return true;
}

void TrackSounds::SetCollisionSoundParameters(float minimumSpeed, float baseGain,
                                              float gainPerSpeed) {
  m_minimumSpeed = minimumSpeed;
  m_baseGain = baseGain;
  m_gainPerSpeed = gainPerSpeed;
}

namespace {
// Only marks the end; the voice is freed later by UpdateCollisionSlots.
void MarkStop(VQSoundBuffer*, uintptr_t context) { *reinterpret_cast<uint8_t*>(context) = 1; }
}  // namespace

bool TrackSounds::StartCollisionVoice(VQSoundBuffer* sample, const VQVector& point, float gain,
                                      float master, uint32_t owner) {
  for (uint32_t i = 0; i < m_slotCount; ++i) {
    TrackCollisionSlot& s = m_slots[i];
    // The first slot that has a node and no voice is used; each voice gets its own duplicate
    // buffer.
    if (!s.node || s.voice) continue;
    VQSoundBuffer* voice = m_device->DuplicateBuffer(sample);
    // A failed duplicate gives up without trying other slots.
    if (!voice) return false;
    s.voice = voice;
    s.stopMark = 0;
    voice->m_loop = 0;
    voice->m_endCallback = MarkStop;
    voice->m_endContext = reinterpret_cast<uintptr_t>(&s.stopMark);
    s.node->SetSample(voice, false);
    // The range follows the master volume: at master 0.5 the range is 17.5.
    s.node->SetPosition(point, TRACKSOUND_COLLISION_RANGE * master,
                        TRACKSOUND_COLLISION_RANGE * master);
    s.gain = gain;
    s.node->m_gain = gain;
    s.node->m_volume = gain * m_collisionDuck;
    s.node->m_enabled = 1;
    // Set on the voice as well as the node, so that it starts at the ducked level.
    voice->SetVolume(gain * m_collisionDuck);
    m_device->PlayLimited(voice, 0, TRACKSOUND_PRIORITY);
    s.owner = owner;
    return true;
  }
  return false;
}

uint32_t TrackSounds::OnContact(float v, const VQVector& point, VQSoundBuffer* sampleA,
                                VQSoundBuffer* sampleB, bool secondIsCar, float carsVolume,
                                float master, float factor, uint32_t owner) {
  const float speed = std::fabs(v);
  // Written as !(speed >= ...) so that a NaN speed is also rejected.
  if (!(speed >= m_minimumSpeed) || !m_device || !sampleA) return 0;
  // The cars and master volumes scale the collision sounds like the engines: at either 0 none
  // starts.
  const float gain =
      std::min(1.0f, speed * m_gainPerSpeed + m_baseGain) * carsVolume * factor * master;
  // Rejects zero, negative and NaN gains.
  if (!(gain > 0.0f)) return 0;
  uint32_t started = StartCollisionVoice(sampleA, point, gain, master, owner) ? 1 : 0;
  // The second material goes on the next free slot at the same gain.
  if (sampleB && !secondIsCar && StartCollisionVoice(sampleB, point, gain, master, owner))
    ++started;
  return started;
}

void TrackSounds::UpdateCollisionSlots() {
  if (!m_device) return;
  for (auto& s : m_slots) {
    if (!s.stopMark) continue;
    if (s.node) {
      // The sample is detached and the node disabled before the buffer is deleted, so the node no
      // longer refers to it.
      s.node->SetSample(nullptr, false);
      s.node->m_enabled = 0;
    }
    if (s.voice) m_device->DeleteBuffer(s.voice);
    s.voice = nullptr;
    s.stopMark = 0;
    // Owner 0 marks the slot free for EnableCollisionSoundsOf.
    s.owner = 0;
  }
}

void TrackSounds::SetCollisionDuck(float duck) {
  m_collisionDuck = duck;
  for (auto& s : m_slots)
    if (s.voice && s.node) s.node->m_volume = s.gain * duck;
}

void TrackSounds::ClearCollisionSlots() {
  for (auto& s : m_slots) {
    if (s.voice && m_device) {
      if (s.node) s.node->SetSample(nullptr, false);
      m_device->DeleteBuffer(s.voice);
    }
    // The node pointers are only forgotten, not deleted, so the next CreateCollisionSlots builds
    // new nodes.
    s = TrackCollisionSlot();
  }
  m_slotCount = 0;
}

void TrackSounds::EnableCollisionSoundsOf(uint32_t owner) {
  for (auto& s : m_slots)
    if (s.node) s.node->m_enabled = s.owner == owner ? 1 : 0;
}

void TrackSounds::StopAllSounds() {
  if (!m_device) return;
  for (auto& s : m_slots) {
    // Unlike UpdateCollisionSlots, this leaves the slot nodes enabled.
    if (!s.voice) continue;
    if (s.node) s.node->SetSample(nullptr, false);
    m_device->DeleteBuffer(s.voice);
    s.voice = nullptr;
    s.stopMark = 0;
    s.owner = 0;
  }
  // Events keep their attached flag and the queue is not emptied; only their sound and nodes stop.
  for (uint32_t i = 0; i < m_eventCount; ++i) {
    TrackSoundEvent* e = m_events[i];
    if (e->m_sample) m_device->StopLimited(e->m_sample);
    if (e->m_node) {
      e->m_node->m_playing = 0;
      e->m_node->m_enabled = 0;
    }
  }
}
