#include "QVX/race/RaceSounds.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>

#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/shell/Content.h"
#include "Zentri/devices/sound/VQDSoundDevice.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQSoundManager.h"
#include "Zentri/devices/sound/VQVoiceLimiter.h"
#include "Zentri/scene/VQNodes.h"

namespace {

// The weather config's crowd flag (the byte that also carries the second map).
constexpr size_t kWeatherCrowdFlag = 92;

}  // namespace

RaceSounds::~RaceSounds() { Release(); }

bool RaceSounds::Init(Track* track, VQSoundDevice* device, const RaceSoundsSetup& setup) {
  Release();
  if (!track || !device || !track->IsLoaded() || !track->m_soundSources) return false;
  m_track = track;
  m_device = device;
  m_setup = setup;
  m_board.Init(device, track->m_soundSources);
  if (setup.gameMode != GAMEMODE_SPLIT) {
    for (uint32_t k = 0; k < track->m_soundEventCount; ++k) {
      const TrackSoundEventRecord& r = track->m_soundEvents[k];
      auto* e = new (std::nothrow) TrackSoundEvent();
      if (!e) break;
      e->Init(r.kind, r.sound, r.position, r.range, r.volume);
      e->SetPlayMode(r.playMode, 0);
      e->m_delay = std::isfinite(r.delay) && r.delay > 0.0f ? r.delay : 0.0f;
      e->m_interval = std::isfinite(r.interval) && r.interval > 0.0f ? r.interval : 0.0f;
      e->m_repeatCount = r.repeat;
      e->m_group = r.group;
      if (!e->Load(device) || !m_board.AddEvent(e)) {
        delete e;
        continue;
      }
      if (e->m_node) track->m_soundSources->AddChild(e->m_node);
    }
  }
  m_board.CreateCollisionSlots();
  m_board.SetCollisionSoundParameters(setup.collisionSound[0], setup.collisionSound[1],
                                      setup.collisionSound[2]);
  if (track->m_hooks.log) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "Collision sounds from %.2f m/s of impact, gain %.2f + %.2f per m/s",
                  double(setup.collisionSound[0]), double(setup.collisionSound[1]),
                  double(setup.collisionSound[2]));
    track->m_hooks.log(track->m_hooks.user, line);
  }
  // Sounds are heard whichever way the camera looks, and the collision sounds move about: the
  // group is never culled against the camera.
  track->m_soundSources->m_record.m_cull = 0;
  // The nodes added leave the stored bounding spheres above them stale; a stale sphere would
  // cull the whole track away.
  if (track->m_scene) track->m_scene->GetBoundingSphere();
  if (setup.materials) {
    m_materialSamples.assign(setup.materials->size(), nullptr);
    for (size_t i = 0; i < setup.materials->size(); ++i) {
      const CollisionMaterial& m = (*setup.materials)[i];
      if (m.soundName[0] && device->m_cache)
        m_materialSamples[i] = device->m_cache->Load(m.soundName, true);
    }
  }
  if (device->m_cache) {
    m_beepReady = device->m_cache->Load(RACESOUND_BEEP_READY, true);
    m_beepGo = device->m_cache->Load(RACESOUND_BEEP_GO, true);
  }
  if (track->m_world && !track->m_world->m_contactCallback) {
    track->m_world->m_contactCallback = &RaceSounds::OnContact;
    track->m_world->m_userWord = reinterpret_cast<uintptr_t>(this);
    m_callbackSet = true;
  }
  return true;
}

void RaceSounds::Release() {
  if (m_callbackSet && m_track && m_track->m_world &&
      m_track->m_world->m_contactCallback == &RaceSounds::OnContact) {
    m_track->m_world->m_contactCallback = nullptr;
    m_track->m_world->m_userWord = 0;
  }
  m_callbackSet = false;
  LogUnplayedLines();
  if (m_device) {
    m_board.StopAllSounds();
    // The events' samples came from the cache: they go back to it with the events.
    std::vector<VQSoundBuffer*> samples;
    for (uint32_t i = 0; i < m_board.m_eventCount; ++i)
      if (m_board.m_events[i]->m_sample) samples.push_back(m_board.m_events[i]->m_sample);
    m_board.DeleteEvents();
    m_board.ClearCollisionSlots();
    VQSoundManager* cache = m_device->m_cache;
    for (VQSoundBuffer* b : m_materialSamples) samples.push_back(b);
    samples.push_back(m_beepReady);
    samples.push_back(m_beepGo);
    for (VQSoundBuffer* b : samples) {
      if (!b) continue;
      m_device->StopLimited(b);
      if (!cache || !cache->Release(b)) m_device->DeleteBuffer(b);
    }
  }
  m_materialSamples.clear();
  m_carViews.clear();
  m_beepReady = m_beepGo = nullptr;
  m_board.Init(nullptr, nullptr);
  m_track = nullptr;
  m_device = nullptr;
  m_lastCountdown = -1;
  m_readyBeeped = -1;
  m_owedCount = 0;
  m_lineAfter = nullptr;
}

void RaceSounds::LogUnplayedLines() {
  if (!m_track) return;
  // From the oldest on: each line still waiting goes unheard, and the log says so.
  for (uint32_t i = m_board.m_queueCount; i > 0; --i) {
    const TrackSoundEvent* e = m_board.m_queue[i - 1];
    m_track->LogLine("Commentary line dropped: %s (its turn never came)",
                     e->m_name ? e->m_name : "?");
  }
  m_board.m_queueCount = 0;
}

void RaceSounds::StartRace() {
  if (!m_track || !m_device) return;
  LogUnplayedLines();
  const Track& t = *m_track;
  TrackSoundRaceSetup s;
  s.gameMode = m_setup.gameMode;
  s.crowd = !t.m_weatherConfig || t.m_weatherConfig[kWeatherCrowdFlag] != 0;
  s.rainOrThunder = t.m_rainConfig != nullptr || t.m_thunderCount > 0;
  s.raceMinutes = t.m_raceLength;
  VQNode* crowd = t.m_scene ? t.m_scene->FindByName("g_publiek") : nullptr;
  const float master = m_setup.volumeMaster;
  m_duck = 1.0f;
  m_board.SetCollisionDuck(1.0f);
  m_board.SetAmbientVolume(m_setup.volumeAmbient * master);
  m_board.SetCommentaryVolume(m_setup.volumeCommentary * master);
  m_board.SetMusicVolume(master);
  m_board.StartRaceSounds(s, crowd);
  m_lastCountdown = t.m_countdownImage;
  m_readyBeeped = std::min(t.m_countdownImage, RACESOUND_COUNTDOWN_LAST_BEEP);
  m_owedCount = 0;
  m_lineAfter = nullptr;
}

void RaceSounds::SetVolumes(float cars, float ambient, float commentary, float master) {
  m_setup.volumeCars = cars;
  m_setup.volumeAmbient = ambient;
  m_setup.volumeCommentary = commentary;
  m_setup.volumeMaster = master;
  if (!m_track || !m_device) return;
  m_board.SetAmbientVolume(ambient * master * m_duck);
  m_board.SetCommentaryVolume(commentary * master);
  m_board.SetMusicVolume(master);
}

void RaceSounds::OnRaceEvent(int32_t event, TrackRacer* racer, int32_t argument) {
  if (!m_track) return;
  const bool human = racer && racer->GetDriverType() != TRACK_DRIVER_COMPUTER;
  m_board.OnRaceEvent(uint32_t(event), human, uint32_t(argument), m_track->m_playerCount);
  // The go beep sounds with the green light itself, in the frame the lights change, before
  // whatever else that event sets going; the countdown's "go" that follows it is not beeped
  // again.
  if (event == RACE_EVENT_GREEN && m_device) {
    // Numbers a slow frame passed over still beep, before the go.
    while (m_readyBeeped < RACESOUND_COUNTDOWN_LAST_BEEP) {
      OweBeep(m_beepReady);
      ++m_readyBeeped;
    }
    OweBeep(m_beepGo);
    PlayOwedBeep();
    m_lastCountdown = RACESOUND_COUNTDOWN_GO;
  }
}

bool RaceSounds::Ducking() const {
  // A commentator turned down to nothing is no reason to turn the rest down.
  if (!(m_setup.volumeCommentary * m_setup.volumeMaster > 0.0f) || !m_board.CommentaryActive())
    return false;
  // Under a start beep the start is heard (the engines, the crowd), also while the line that
  // follows the beep waits in the mix; the rest gives way in the beep's last moments, so that it
  // has fallen when the waiting line begins.
  return (m_board.LineSounding() && !LineWaitsForBeep()) ||
         BeepSecondsLeft() <= RACESOUND_DUCK_LEAD;
}

VQSoundBuffer* RaceSounds::SoundingBeep() const {
  VQVoiceLimiter* limiter = m_device ? m_device->m_limiter : nullptr;
  for (VQSoundBuffer* b : {m_beepReady, m_beepGo})
    if (b && limiter && limiter->Contains(b)) return b;
  return nullptr;
}

bool RaceSounds::LineWaitsForBeep() const {
  return m_lineAfter && m_lineAfter == SoundingBeep() && m_lineAfter->SecondsLeft() > 0.0f;
}

float RaceSounds::BeepSecondsLeft() const {
  if (!m_device) return 0.0f;
  VQVoiceLimiter* limiter = m_device->m_limiter;
  float left = 0.0f;
  for (VQSoundBuffer* b : {m_beepReady, m_beepGo})
    if (b && limiter && limiter->Contains(b)) left = std::max(left, b->SecondsLeft());
  for (uint32_t i = 0; i < m_owedCount; ++i)
    if (m_owed[i] && m_owed[i]->m_format.avg_bytes_per_sec)
      left += float(m_owed[i]->m_dataSize) / float(m_owed[i]->m_format.avg_bytes_per_sec);
  return left;
}

void RaceSounds::UpdateDuck(float step) {
  const float target = Ducking() ? RACESOUND_DUCK_GAIN : 1.0f;
  if (m_duck != target) {
    const float tau = target < m_duck ? RACESOUND_DUCK_ATTACK : RACESOUND_DUCK_RELEASE;
    const float k = step > 0.0f ? 1.0f - std::exp(-step / tau) : 0.0f;
    m_duck += (target - m_duck) * k;
    // The last half hundredth is not worth a volume change every frame (nor a line's wait).
    if (std::fabs(target - m_duck) < RACESOUND_DUCK_SETTLED) m_duck = target;
  }
  m_board.SetAmbientVolume(m_setup.volumeAmbient * m_setup.volumeMaster * m_duck);
  m_board.SetCollisionDuck(CarsDuck());
}

void RaceSounds::OweBeep(VQSoundBuffer* sample) {
  if (sample && m_owedCount < kMaxOwedBeeps) m_owed[m_owedCount++] = sample;
}

void RaceSounds::PlayOwedBeep() {
  if (m_owedCount == 0) return;
  VQVoiceLimiter* limiter = m_device->m_limiter;
  for (VQSoundBuffer* b : {m_beepReady, m_beepGo})
    if (b && limiter && limiter->Contains(b)) return;  // the last beep still sounds
  VQSoundBuffer* next = m_owed[0];
  for (uint32_t i = 1; i < m_owedCount; ++i) m_owed[i - 1] = m_owed[i];
  --m_owedCount;
  Beep(next);
}

void RaceSounds::Beep(VQSoundBuffer* sample) {
  if (!sample) return;
  m_device->StopLimited(sample);
  sample->SetVolume(m_setup.volumeAmbient * m_setup.volumeMaster);
  if (m_device->PlayLimited(sample, 0, TRACKSOUND_PRIORITY)) ++m_beeps;
}

void RaceSounds::Update(float step) {
  if (!m_track || !m_device) return;
  m_board.UpdateCollisionSlots();
  m_board.UpdateEvents(step);
  // A line starts once the rest of the mix has given way, so that it stands over the mix from
  // its first sample: the duck reached its depth before this frame, and the music, the ambient
  // sounds, the cars' engines, tyres and horn and the collisions have all been set to it since
  // (the cars take it a frame late, from the race update of the frame after). A line that comes
  // while a start beep sounds (the beep is the start's signal; the line follows it) is started
  // at once to follow the beep in the mix: it sounds from the output frame after the beep's
  // last, however late the frames come on a busy machine; the rest gives way in the beep's last
  // moments. The beeps still owed count: a line never slips in between two of them.
  const bool ducked = !Ducking() || m_duck == RACESOUND_DUCK_GAIN;
  VQSoundBuffer* beep = SoundingBeep();
  if (!LineWaitsForBeep()) m_lineAfter = nullptr;
  if (m_owedCount == 0 && (beep || ducked))
    if (const TrackSoundEvent* line = m_board.UpdateCommentary(beep)) {
      m_lineAfter = beep;
      // Where the line begins in the sound output (with SDL's disk audio driver the frame in its
      // file), and on the race clock as far as the race keeps the sound's pace: after a beep it
      // follows, at the beep's end.
      const auto* output = dynamic_cast<const VQDSoundDevice*>(m_device);
      uint64_t now = output ? output->OutputFrames() : 0, begins = now;
      if (const auto* sample = dynamic_cast<const VQDSoundBuffer*>(line->m_sample))
        if (!sample->OutputStartFrame(&begins) || begins < now) begins = now;
      const uint32_t rate = output ? output->OutputRate() : 0;
      const double clock = (g_the_simulation ? double(g_the_simulation->m_raceTime) : 0.0) +
                           (rate ? double(begins - now) / rate : 0.0);
      m_track->LogLine("Commentary line: %s (race clock %.3f s; sound output at frame %llu)",
                       line->m_name ? line->m_name : "?", clock,
                       static_cast<unsigned long long>(begins));
    }
  UpdateDuck(step);
  // A beep for each number of the countdown, also for those a slow frame went past; the longer
  // one of the green light comes with its race event.
  const int32_t c = m_track->m_countdownImage;
  if (c != m_lastCountdown && c >= 0 && c <= RACESOUND_COUNTDOWN_LAST_BEEP)
    while (m_readyBeeped < c) {
      OweBeep(m_beepReady);
      ++m_readyBeeped;
    }
  m_lastCountdown = c;
  PlayOwedBeep();
}

int32_t RaceSounds::MaterialIndex(const VQContactMaterial* m, bool car) const {
  if (!m_setup.materials) return -1;
  const std::vector<VQContactMaterial>& contacts = m_track->m_contacts;
  if (!contacts.empty() && m >= contacts.data() && m < contacts.data() + contacts.size()) {
    const size_t i = size_t(m - contacts.data());
    return i < m_setup.materials->size() ? int32_t(i) : -1;
  }
  if (!m && !car) return -1;
  return m_setup.carMaterial < m_setup.materials->size() ? int32_t(m_setup.carMaterial) : -1;
}

void RaceSounds::SetCarView(const VQVehicleModel* body, uint32_t view) {
  if (!body) return;
  for (size_t i = 0; i < m_carViews.size(); ++i)
    if (m_carViews[i].body == body) {
      if (view)
        m_carViews[i].view = view;
      else
        m_carViews.erase(m_carViews.begin() + std::ptrdiff_t(i));
      return;
    }
  if (view) m_carViews.push_back({body, view});
}

uint32_t RaceSounds::CarView(const VQVehicleModel* body) const {
  for (const CarViewTag& c : m_carViews)
    if (c.body == body) return c.view;
  return 0;
}

void RaceSounds::OnContact(VQVehicleModel* body, VQVehicleModel* other,
                           const VQContactMaterial* own, const VQContactMaterial* otherMaterial,
                           const VQVector& point, const VQVector& normalVelocity, uintptr_t user) {
  auto* self = reinterpret_cast<RaceSounds*>(user);
  if (!self || !self->m_track || !self->m_device) return;
  const int32_t first = self->MaterialIndex(own, true);
  const int32_t second = self->MaterialIndex(otherMaterial, other != nullptr);
  VQSoundBuffer* sampleA = first >= 0 ? self->m_materialSamples[size_t(first)] : nullptr;
  VQSoundBuffer* sampleB = second >= 0 ? self->m_materialSamples[size_t(second)] : nullptr;
  if (!sampleA) return;
  const float factor = first >= 0 ? (*self->m_setup.materials)[size_t(first)].soundGain : 1.0f;
  const float v = float(normalVelocity.Length());
  self->m_collisions += self->m_board.OnContact(
      v, point, sampleA, sampleB, other != nullptr, self->m_setup.volumeCars,
      self->m_setup.volumeMaster, factor > 0.0f ? factor : 1.0f, self->CarView(body));
}
