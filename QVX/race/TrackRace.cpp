// The track's racers (list, grid, pit and podium places) and its race update: the
// physics sub-steps, lap tracking, the start sequence with countdown and start lights, the
// timed race with its warnings, the finish and the podium.
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "QVX/race/RaceField.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/race/WeatherDatabase.h"
#include "Zentri/collision/VQCollisionWorld.h"
#include "Zentri/collision/VQTerrainTree.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNodes.h"

namespace {
// UpdateRace adds each frame's dt to a timer and calls every racer's UpdateProgress once the timer
// passes this interval. It then subtracts the interval, so any leftover carries into the next
// period. PrepareRace and PreparePractice set the timer to 1.0, so the first frame refreshes
// progress at once.
constexpr float kProgressInterval = 0.2f;
constexpr float kGridLift = 0.15f;  // metres above the road at which a car is put on its place
// A car on the podium stands with its middle this close to its place's point (metres).
constexpr float kPodiumMiss = 0.05f;

// Turns a direction into a rotation about z that is 0 for a direction along +y. For example, (0,1)
// gives atan2(1,0) − π/2 = 0, and (1,0) gives −π/2.
float HeadingOf(const VQVector& d) {
  return std::atan2(d.y, d.x) - std::numbers::pi_v<float> / 2.0f;
}

// Message texts of the race (message-string identifiers).
enum RaceText : uint32_t {
  TEXT_TIME_UP = 200,
  TEXT_LAP_MISSED = 199,
  TEXT_TWO_MINUTES = 208,
  TEXT_ONE_MINUTE = 209
};
}  // namespace

// ---- racers ------------------------------------------------------------------------------------

uint32_t Track::NextRandom() {
  // Xorshift step. A zero state would stay zero forever, so a zero m_random is replaced by a fixed
  // nonzero seed before shifting. Each call advances and stores the state.
  uint32_t x = m_random ? m_random : 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  m_random = x;
  return x;
}

// Practice places racers on the pit points and every other mode uses the grid points. Racer n
// below the count takes point n directly. When no points exist at all, the fallback below is used
// with heading 0. For example, n = 3 lands at (15,0,0). startHeading may be null.
VQVector Track::StartPlace(uint32_t n, int32_t gameMode, float* startHeading) const {
  const TrackPoint* points = gameMode == GAME_MODE_PRACTICE ? m_pit : m_grid;
  const uint32_t count = gameMode == GAME_MODE_PRACTICE ? m_pitCount : m_gridCount;
  VQVector at(5.0f * float(n), 0.0f, 0.0f);
  float heading = 0.0f;
  if (n < count) {
    at = points[n].position;
    heading = HeadingOf(points[n].direction);
  } else if (count > 0) {
    // More racers than places: the rows continue behind the last ones instead of leaving the
    // car somewhere off the track.
    std::vector<GridPlace> grid;
    // GridPlace is two-dimensional, so only x and y of each place and direction are handed on.
    for (uint32_t k = 0; k < count; ++k)
      grid.push_back({VQVector2(points[k].position.x, points[k].position.y),
                      VQVector2(points[k].direction.x, points[k].direction.y)});
    // Asking for n + 1 places makes index n this racer's place. Height comes from the last known
    // point, since the computed places carry none.
    const std::vector<GridPlace> places = RaceField_GridPlaces(grid, n + 1);
    at = VQVector(places[n].position.x, places[n].position.y, points[count - 1].position.z);
    heading = HeadingOf(VQVector(places[n].direction.x, places[n].direction.y, 0.0f));
  }
  if (startHeading) *startHeading = heading;
  return at;
}

void Track::PlaceRacer(TrackRacer* racer, uint32_t n, int32_t gameMode) {
  float heading = 0.0f;
  VQVector at = StartPlace(n, gameMode, &heading);
  // Ground is probed from 2 m above the place. Missing terrain, or no ground found, counts as a
  // road height of 0. For example, ground at 10.3 puts the car at 10.45.
  const float h =
      m_terrain ? m_terrain->GetHeight(VQVector(at.x, at.y, at.z + 2.0f), nullptr, nullptr, nullptr)
                : VQTERRAIN_NO_GROUND;
  // A little above the road: a car set into it is thrown up by its tyres; from this height it
  // settles onto its wheels.
  at.z = (h >= VQTERRAIN_NO_GROUND ? 0.0f : h) + kGridLift;
  racer->PlaceAtStart(at, heading);
}

bool Track::AddPlayer(TrackRacer* racer, int32_t gameMode) {
  // Fails on a null racer or a full table. Only modes from practice to network get a start place;
  // a racer added in another mode keeps wherever its car already is.
  if (!racer || m_playerCount >= TRACK_MAX_PLAYERS) return false;
  const uint32_t n = m_playerCount;
  // The racer's index in the table is also its grid or pit place number.
  m_players[m_playerCount++] = racer;
  if (gameMode >= GAME_MODE_PRACTICE && gameMode <= GAME_MODE_NETWORK)
    PlaceRacer(racer, n, gameMode);
  if (m_scene) m_scene->BoundsChanged();
  // A car beyond the collision world's 40 bodies races without collisions. A racer whose car
  // joined the world when it was made is not added twice.
  if (VQVehicleModel* body = racer->GetVehicle(); body && m_world) {
    // Linear search over the world's bodies, so that a body already in the world is not added a
    // second time.
    bool held = false;
    for (uint32_t i = 0; i < m_world->GetBodyCount() && !held; ++i)
      held = m_world->GetBody(i) == body;
    if (!held) m_world->AddBody(body);
  }
  return true;
}

// The order matters: the body leaves the collision world and the tracker entry goes before
// ReleaseCar, which expects the body to be out already. Later racers shift down one slot to keep
// their order, so their place indexes drop by one. An unknown racer removes nothing, but scene
// bounds are still notified.
void Track::RemovePlayer(TrackRacer* racer) {
  for (uint32_t i = 0; i < m_playerCount; ++i) {
    if (m_players[i] != racer) continue;
    if (VQVehicleModel* body = racer->GetVehicle(); body && m_world) m_world->RemoveBody(body);
    if (m_tracker) m_tracker->RemoveCar(racer);
    racer->ReleaseCar();
    for (uint32_t k = i; k + 1 < m_playerCount; ++k) m_players[k] = m_players[k + 1];
    m_players[--m_playerCount] = nullptr;
    break;
  }
  if (m_scene) m_scene->BoundsChanged();
}

void Track::RemoveAllPlayers() {
  const uint32_t n = m_playerCount;
  // Always removes slot 0, because each removal shifts the rest down. The count is read once
  // beforehand because m_playerCount shrinks during the loop.
  for (uint32_t i = 0; i < n; ++i) RemovePlayer(m_players[0]);
}

// Returns the racer after the given one. With wrap, the first follows the last, so a lone racer
// returns itself. An unknown racer or an empty table gives null.
TrackRacer* Track::NextPlayer(const TrackRacer* racer, bool wrap) const {
  for (uint32_t i = 0; i < m_playerCount; ++i) {
    if (m_players[i] != racer) continue;
    if (i + 1 < m_playerCount) return m_players[i + 1];
    return wrap ? m_players[0] : nullptr;
  }
  return nullptr;
}

bool Track::RegisterCameras(Simulation* simulation) {
  if (!simulation) return false;
  // Stops at the first camera the simulation refuses; cameras added before it stay added.
  for (uint32_t i = 0; i < m_cameraCount; ++i)
    if (!simulation->AddCamera(m_cameras[i])) return false;
  return true;
}

void Track::SetLight(VQMaterial* light, bool on) {
  if (!light) return;
  if (on)
    light->m_emission = VQColor(light->m_diffuse.r * 5.0f, light->m_diffuse.g * 5.0f,
                                light->m_diffuse.b * 5.0f, light->m_emission.a);
  else
    light->m_emission = VQColor(0, 0, 0, light->m_emission.a);
}

// Every timing in UpdateRaceStates counts from the entry into a state, so each change of state
// restarts the clock.
void Track::SetState(uint32_t state) {
  m_state = state;
  m_stateTime = 0.0f;
}

void Track::PrepareRace(bool grid) {
  if (m_podiumGroup && m_podiumGroup->m_parent == m_main && m_main)
    m_main->RemoveChild(m_podiumGroup);
  const int32_t mode = m_services.gameMode;
  // Single, championship and network races wait before the countdown. Split-screen and
  // computer-only races go straight to the countdown. Other modes get no race states.
  SetState(mode == GAME_MODE_SINGLE || mode == GAME_MODE_CHAMPIONSHIP || mode == GAME_MODE_NETWORK
               ? RACE_STATE_WAITING
           : mode == GAME_MODE_SPLIT || mode == GAME_MODE_COMPUTERS ? RACE_STATE_START
                                                                    : RACE_STATE_NONE);
  // Previous frame's remaining race time, used by the time warnings. A 5-minute race starts it at
  // 300 s.
  m_remainingMark = float(m_raceLength) * 60.0f;
  if (m_tracker) {
    m_tracker->m_positionBase = 0;
    m_tracker->Stop();
    m_tracker->ResetAll();
  }
  for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->PrepareRace(grid, i);
  // The places the cars stand on are taken at the first frame of the countdown: a racer tells
  // where its car was at its last frame until the car has stood a frame on its grid place.
  m_gridWatch = GridWatch{};
  m_gridWatch.armed = true;
  m_finishedCount = 0;
  m_resultsRequest = m_resultsRefresh = m_winnerMarks[0] = m_winnerMarks[1] = 0;
  // Above kProgressInterval, so the first UpdateRace refreshes every racer's progress.
  m_progressTimer = 1.0f;
  // In a computer-only race the camera first switches 30 s into the race.
  m_nextCameraSwitch = 30.0f;
  SetLight(m_red, false), SetLight(m_orange, false), SetLight(m_green, false);
  m_blink = 0;
  // −1 shows no countdown image.
  m_countdownImage = -1;
  // Skips the countdown: the tracker and every racer start racing at once.
  if (m_services.startAtOnce) {
    SetState(RACE_STATE_RACING);
    if (m_tracker) m_tracker->Start(m_simulation ? m_simulation->m_raceTime : m_currentTime);
    for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->BeginRace();
  }
}

// Green is lit and set blinking from phase 1, and the tracker starts at once. Zeroing m_stateTime
// makes the next UpdateRace call BeginRace for every racer.
void Track::PreparePractice(bool flag) {
  SetLight(m_red, false), SetLight(m_orange, false), SetLight(m_green, true);
  m_blinkLight = m_green;
  m_blinkTime = 0.0f;
  m_blinkPhase = 1;
  m_blink = 1;
  m_countdownImage = -1;
  if (m_tracker) {
    m_tracker->m_positionBase = 0;
    m_tracker->ResetAll();
    m_tracker->Start(m_simulation ? m_simulation->m_raceTime : m_currentTime);
  }
  m_stateTime = 0.0f;
  m_resultsRequest = m_resultsRefresh = 0;
  m_progressTimer = 1.0f;
  for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->PreparePractice(flag);
  // A car in practice starts somewhere on the lap, not on a grid behind the line: the first
  // checkpoint it must cross is the one ahead of its start, and the first lap is timed from
  // the line as in a race.
  for (uint32_t i = 0; i < m_playerCount && m_tracker; ++i) {
    RaceTrackerEntry* e = m_tracker->FindEntry(m_players[i]);
    const VQVector at = StartPlace(i, GAME_MODE_PRACTICE, nullptr);
    float past = 0.0f, ahead = 0.0f;
    // A returned index at or beyond the checkpoint count means no checkpoint was found, and that
    // racer keeps the tracker's default start. The log numbers checkpoints from 1 and wraps the
    // next one. For example, with 8 checkpoints, behind 7 logs checkpoint 8 and then checkpoint 1.
    const uint32_t behind = CheckpointBehind(VQVector2(at.x, at.y), &past, &ahead);
    if (!e || behind >= m_checkpointCount) continue;
    m_tracker->StartPast(e, behind);
    LogLine("Practice start of '%s': %.1f m past checkpoint %u, %.1f m short of checkpoint %u",
            m_players[i]->GetName(), double(past), behind + 1, double(ahead),
            (behind + 1) % m_checkpointCount + 1);
  }
}

void Track::StopTracker() {
  if (m_tracker) m_tracker->Stop();
}

void Track::ShowPodium() {
  // Only as many cars are placed as there are both racers and podium places, each by its finishing
  // position.
  const uint32_t c = m_playerCount < m_podiumCount ? m_playerCount : m_podiumCount;
  SetLight(m_red, false), SetLight(m_orange, false), SetLight(m_green, false);
  m_blink = 0;
  for (uint32_t p = 1; p <= c && m_tracker; ++p) {
    RaceTrackerEntry* e = m_tracker->FindEntryByPosition(p);
    if (!e) continue;
    VQVector at = m_podium[p - 1].position;
    at.z = GroundHeightAt(VQVector(at.x, at.y, at.z + 2.0f));
    // The podium point is the middle of the place's plate: the car stands with its middle (its
    // centre of gravity, between its wheels) there, not its body's origin, which lies over its
    // rear axle (the winner stood half off its plate). Placed once, the car's middle is measured
    // and the car placed again by what it missed.
    const float heading = HeadingOf(m_podium[p - 1].direction);
    VQVector to = at;
    float missed = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
      // At most two placements. After the first, the car's origin is moved by the horizontal
      // distance between the plate point and the car's middle, and the ground is probed again.
      e->car->PlaceOnPodium(p, to, heading);
      VQVehicleModel* v = e->car->GetVehicle();
      const VQMatrix* m = v ? v->GetWorldMatrix() : nullptr;
      if (!m) break;
      VQVector c(0, 0, 0);
      v->GetCentreOfGravity(c);
      // World position of the centre of gravity: the matrix translation plus the local centre
      // rotated by the matrix axes, horizontal only. For example, with no rotation and a centre
      // 1.2 m forward in y, the miss is (0,−1.2), and the second pass moves the origin 1.2 m back.
      const VQVector middle(m->m[12] + c.x * m->m[0] + c.y * m->m[4] + c.z * m->m[8],
                            m->m[13] + c.x * m->m[1] + c.y * m->m[5] + c.z * m->m[9], 0.0f);
      const VQVector miss(at.x - middle.x, at.y - middle.y, 0.0f);
      missed = float(miss.Length());
      if (missed < kPodiumMiss) break;
      to = to + miss;
      to.z = GroundHeightAt(VQVector(to.x, to.y, at.z + 2.0f));
    }
    LogLine("Podium plate %u: the car's middle %.2f m from the plate's", p, double(missed));
  }
  // At most three prize places. Their rotation is the plain direction angle, without the −π/2 that
  // HeadingOf applies to cars.
  for (uint32_t i = 0; i < m_prizeCount && i < 3; ++i) {
    VQTransformNode* t = m_podiumPlaces[i];
    if (!t) continue;
    t->SetPosition(m_prize[i].position);
    t->SetRotation(VQVector(0, 0, std::atan2(m_prize[i].direction.y, m_prize[i].direction.x)));
  }
  // The podium scene is attached only when it has no parent, so a repeated ShowPodium does not add
  // it twice.
  if (m_podiumGroup && m_main && !m_podiumGroup->m_parent) m_main->AddChild(m_podiumGroup);
  m_podiumFade = 1.0f;
  // Starting angles of the podium motion, which UpdateRaceStates advances in the podium state.
  m_podiumAngles[0] = -std::numbers::pi_v<float> / 2.0f;
  m_podiumAngles[1] = 0.0f;
  SetState(RACE_STATE_PODIUM);
}

// First returns every held object to the parent it came from, restoring the preview environment if
// anything was returned. Then any new objects are moved onto the podium place nodes, each
// remembering its parent. Null gives everything back and holds nothing. An object without a place
// node is left where it is.
void Track::HoldPodiumObjects(VQNode* const objects[3]) {
  const WeatherDatabase* weather = m_services.weather;
  bool gaveBack = false;
  for (uint32_t i = 0; i < 3; ++i) {
    if (VQNode* held = m_podiumObjects[i]) {
      held->Detach();
      if (VQNode* parent = m_podiumObjectParents[i]) parent->AddChild(held);
      gaveBack = true;
    }
    // Both slots are cleared even when nothing was held there.
    m_podiumObjects[i] = m_podiumObjectParents[i] = nullptr;
  }
  uint32_t changed = 0;
  if (gaveBack && weather && weather->RestorePreviewEnvironment(&changed))
    LogLine("Podium environment back to '%s' on %u materials",
            weather->GetPreviewDefault()->GetName(), changed);
  // The environment goes in while the objects are still in the preview scene.
  if (objects && (objects[0] || objects[1] || objects[2]) && weather &&
      weather->SetPreviewEnvironment(m_environment, &changed))
    LogLine("Podium environment '%s' on %u materials", m_environment->GetName(), changed);
  for (uint32_t i = 0; i < 3; ++i) {
    VQNode* object = objects ? objects[i] : nullptr;
    if (!object || !m_podiumPlaces[i]) continue;
    m_podiumObjectParents[i] = object->m_parent;
    object->Detach();
    m_podiumPlaces[i]->SetChild(object);
    m_podiumObjects[i] = object;
  }
}

// ---- race update -------------------------------------------------------------------------------

void Track::SetStartCameras(const TrackCameraRecord* first, const TrackCameraRecord* final) {
  m_startCameras[0] = first;
  m_startCameras[1] = final;
}

// Eases from 0 to 1 over 4 s: a quadratic start up to t = 2, then a mirrored finish. t = 1 gives
// 0.125, t = 2 gives 0.5 from both branches, t = 3 gives 0.875, and t ≥ 4 gives 1.
float Track::FlyInBlend(float t) {
  const float s = t * 0.5f;
  if (t < 2.0f) return s * s * 0.5f;
  if (t >= 4.0f) return 1.0f;
  return 1.0f - (2.0f - s) * (2.0f - s) * 0.5f;
}

// Without a registered hook the event is dropped.
void Track::Raise(int32_t event, TrackRacer* racer, int32_t argument) {
  if (m_hooks.raceEvent) m_hooks.raceEvent(m_hooks.user, event, racer, argument);
}

void Track::ShowMessage(uint32_t textId, float seconds, int32_t view) {
  if (m_hooks.showMessage) m_hooks.showMessage(m_hooks.user, textId, seconds, view);
}

// Order per frame: pending results are shown once and refreshed while flagged, and the blinking
// light toggles. Then physics steps, racers update after it, and progress refreshes on its
// interval. The tracker updates and the grid watch runs, then the race states. The state clock
// advances last, so the first frame after SetState sees 0.
void Track::UpdateRace(float time, float dt) {
  const float scale = m_simulation ? m_simulation->m_timeScale : 1.0f;
  time *= scale;
  m_currentTime = time;
  if (m_resultsRequest) {
    if (m_hooks.showRaceResults) m_hooks.showRaceResults(m_hooks.user);
    m_resultsRequest = 0;
  }
  if (m_resultsRefresh && m_hooks.fillRaceResults) m_hooks.fillRaceResults(m_hooks.user);
  if (m_blink) {
    m_blinkTime += dt;
    // Subtracting keeps the leftover time, so the blink rate does not drift with frame length.
    if (m_blinkTime >= m_blinkPeriod) {
      m_blinkTime -= m_blinkPeriod;
      m_blinkPhase = !m_blinkPhase;
      SetLight(m_blinkLight, m_blinkPhase != 0);
    }
  }
  if (m_world) {
    if (m_world->GetThreadCount() > 1) HoldDetailMaps();
    m_world->Step(time, dt);
  }
  for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->Update(dt);
  m_progressTimer += dt;
  if (m_progressTimer > kProgressInterval) {
    for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->UpdateProgress();
    m_progressTimer -= kProgressInterval;
  }
  if (m_tracker) m_tracker->Update(time);
  if (m_state == RACE_STATE_WAITING || m_state == RACE_STATE_START) WatchGrid();
  if (m_services.gameMode == GAME_MODE_PRACTICE) {
    // True only on the first practice frame after PreparePractice, so BeginRace is called once.
    if (m_stateTime == 0.0f) {
      for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->BeginRace();
      m_practiceStartMark = 1;
    }
    if (!m_services.startAtOnce) {
      // Practice flies the camera in for 4 s. One last call at blend 1 then settles it, with
      // m_practiceStartMark making sure it happens once.
      if (m_stateTime < 4.0f) {
        if (m_hooks.cameraMove)
          m_hooks.cameraMove(m_hooks.user, RACE_STATE_START, FlyInBlend(m_stateTime));
      } else if (m_practiceStartMark) {
        if (m_hooks.cameraMove) m_hooks.cameraMove(m_hooks.user, RACE_STATE_START, 1.0f);
        m_practiceStartMark = 0;
      }
    }
  } else if (m_services.gameMode >= GAME_MODE_SPLIT && m_services.gameMode <= GAME_MODE_NETWORK) {
    // In the waiting state this zeroes dt, so the state clock stays at 0 until the countdown
    // begins.
    UpdateRaceStates(dt);
  }
  m_stateTime += dt;
}

// The first call after arming records every car's position. If the racer count matches the first
// round's, it logs the largest shift from those places; otherwise it keeps them as the first
// round's. Every later frame keeps the largest horizontal move, the greatest height above the road
// and the closest pair.
void Track::WatchGrid() {
  GridWatch& w = m_gridWatch;
  if (w.armed && w.start.empty()) {
    for (uint32_t i = 0; i < m_playerCount; ++i) w.start.push_back(m_players[i]->GetPosition());
    if (m_firstGridPlaces.size() != m_playerCount) {
      m_firstGridPlaces = w.start;
    } else {
      float farthest = 0.0f;
      uint32_t car = 0;
      for (uint32_t i = 0; i < m_playerCount; ++i) {
        const float dx = w.start[i].x - m_firstGridPlaces[i].x,
                    dy = w.start[i].y - m_firstGridPlaces[i].y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > farthest) farthest = d, car = i;
      }
      LogLine("Grid places: %u cars, at most %.2f m from the first round's (car %u)", m_playerCount,
              farthest, car);
    }
  }
  // If racers were added or removed since the positions were taken, nothing is measured.
  if (w.start.size() != m_playerCount) return;
  for (uint32_t i = 0; i < m_playerCount; ++i) {
    const VQVector at = m_players[i]->GetPosition();
    const float dx = at.x - w.start[i].x, dy = at.y - w.start[i].y;
    const float moved = std::sqrt(dx * dx + dy * dy);
    if (moved > w.moved) w.moved = moved, w.movedCar = i;
    const float ground = GroundHeightAt(VQVector(at.x, at.y, at.z + 3.0f));
    // With no ground under a car, its height counts as 1e6, so it dominates the maximum.
    const float high = ground < TRACK_NO_GROUND ? at.z - ground : 1e6f;
    if (high > w.high) w.high = high, w.highCar = i;
    for (uint32_t k = i + 1; k < m_playerCount; ++k) {
      const VQVector other = m_players[k]->GetPosition();
      const float ox = at.x - other.x, oy = at.y - other.y;
      const float apart = std::sqrt(ox * ox + oy * oy);
      if (apart < w.closest) w.closest = apart, w.closestCars[0] = i, w.closestCars[1] = k;
    }
  }
}

void Track::UpdateRaceStates(float& dt) {
  // Waiting holds the state clock and dt at zero with the camera at the fly-in start. It moves to
  // the countdown once no menu is shown; network mode does not leave waiting here.
  if (m_state == RACE_STATE_WAITING) {
    m_stateTime = 0.0f;
    dt = 0.0f;
    const bool menu = m_hooks.menuShown && m_hooks.menuShown(m_hooks.user);
    if (!menu && m_services.gameMode != GAME_MODE_NETWORK) SetState(RACE_STATE_START);
    if (m_hooks.cameraMove) m_hooks.cameraMove(m_hooks.user, RACE_STATE_START, 0.0f);
    return;
  }
  const float t = m_stateTime;
  switch (m_state) {
    case RACE_STATE_START:
      // Countdown from the state's start: fly-in for 0–4 s, image 0 at 2 s and image 1 at 3 s. At
      // 4 s image 2 and red, at 5 s image 3 with red and orange, and at 6 s everything off. Green
      // comes at 7 s plus m_goDelay; for example, a delay of 0.5 gives green at 7.5 s.
      if (t < 4.0f) {
        if (m_hooks.cameraMove) m_hooks.cameraMove(m_hooks.user, RACE_STATE_START, FlyInBlend(t));
        if (t >= 3.0f)
          m_countdownImage = 1;
        else if (t >= 2.0f)
          m_countdownImage = 0;
      } else if (t < 5.0f) {
        m_countdownImage = 2;
        SetLight(m_red, true), SetLight(m_orange, false), SetLight(m_green, false);
        if (m_hooks.cameraMove) m_hooks.cameraMove(m_hooks.user, RACE_STATE_START, 1.0f);
      } else if (t < 6.0f) {
        m_countdownImage = 3;
        SetLight(m_red, true), SetLight(m_orange, true), SetLight(m_green, false);
      } else if (t < 7.0f + m_goDelay) {
        m_countdownImage = -1;
        SetLight(m_red, false), SetLight(m_orange, false), SetLight(m_green, false);
      } else {
        if (!m_gridWatch.start.empty())
          LogLine(
              "Grid until the green light: %u cars, moved at most %.2f m (car %u), at most %.2f m "
              "above the road (car %u), closest %.2f m apart (cars %u and %u)",
              m_playerCount, m_gridWatch.moved, m_gridWatch.movedCar, m_gridWatch.high,
              m_gridWatch.highCar, m_gridWatch.closest, m_gridWatch.closestCars[0],
              m_gridWatch.closestCars[1]);
        Raise(RACE_EVENT_GREEN, nullptr, 0);
        m_countdownImage = 5;
        SetLight(m_red, false), SetLight(m_orange, false), SetLight(m_green, true);
        m_blinkLight = m_green;
        m_blink = 1;
        m_blinkPhase = 1;
        m_blinkTime = 0.0f;
        SetState(RACE_STATE_RACING);
        if (m_tracker) m_tracker->Start(m_simulation ? m_simulation->m_raceTime : m_currentTime);
        for (uint32_t i = 0; i < m_playerCount; ++i) m_players[i]->BeginRace();
      }
      break;
    case RACE_STATE_RACING: {
      // The green-light image stays for the first 2 s of racing.
      if (t > 2.0f) m_countdownImage = -1;
      // Each warning fires only on the frame whose remaining time crosses its threshold, because m
      // is the previous frame's value. For example, in a 3-minute race, going from 120.01 to
      // 119.99 shows the two-minute message once. At time up the lights go dark and the blink
      // moves to orange.
      const float r = float(m_raceLength) * 60.0f - t;
      const float m = m_remainingMark;
      if (m > 120.0f && m <= 180.0f && r <= 120.0f) ShowMessage(TEXT_TWO_MINUTES, 2.0f);
      if (m > 60.0f && m <= 120.0f && r <= 60.0f) ShowMessage(TEXT_ONE_MINUTE, 2.0f);
      if (m > 0.0f && m <= 60.0f && r <= 0.0f) {
        ShowMessage(TEXT_TIME_UP, 2.0f);
        SetLight(m_red, false), SetLight(m_orange, false), SetLight(m_green, false);
        m_blinkLight = m_orange;
      }
      m_remainingMark = r;
      // The computer-only race follows another car now and then.
      if (m_services.gameMode == GAME_MODE_COMPUTERS && m_playerCount > 1 &&
          t > m_nextCameraSwitch) {
        if (m_hooks.cameraMove) m_hooks.cameraMove(m_hooks.user, RACE_STATE_RACING, 0.0f);
        m_nextCameraSwitch = t + 60.0f;
      }
      break;
    }
    case RACE_STATE_FINISH_CAMERA:
      if (t < 4.0f && m_hooks.cameraMove)
        m_hooks.cameraMove(m_hooks.user, RACE_STATE_FINISH_CAMERA, FlyInBlend(t));
      break;
    case RACE_STATE_PODIUM:
      m_resultsRefresh = 0;
      if (m_hooks.cameraMove) m_hooks.cameraMove(m_hooks.user, RACE_STATE_PODIUM, 0.0f);
      m_podiumAngles[0] += dt * 0.3f;
      m_podiumAngles[1] += dt * 0.12f;
      // Angles advance at 0.3 and 0.12 radians per second and wrap back by one turn once past π.
      for (float& a : m_podiumAngles)
        if (a > std::numbers::pi_v<float>) a -= 2.0f * std::numbers::pi_v<float>;
      break;
    default: break;
  }
}

// The tracker hands back the pointer it was given, which must be this Track.
bool Track::LapCallback(RaceTrackerEntry* entry, bool newBest, uint32_t missed,
                        const LapTime* lapTime, uint32_t lapFlag, void* user, uint8_t* finished) {
  return static_cast<Track*>(user)->OnLapCompleted(entry, newBest, missed, lapTime, lapFlag,
                                                   finished);
}

bool Track::OnLapCompleted(RaceTrackerEntry* entry, bool newBest, uint32_t missed,
                           const LapTime* lapTime, uint32_t lapFlag, uint8_t* finished) {
  *finished = 0;
  TrackRacer* racer = entry->car;
  const bool computer = racer->GetDriverType() == TRACK_DRIVER_COMPUTER;
  const int32_t mode = m_services.gameMode;
  const float raceTime = m_tracker ? m_tracker->m_raceTime : 0.0f;
  // A lap that does not count (checkpoints missed: the car came back over the line, or cut
  // the track) does not finish the race either, for computer drivers as for humans.
  const bool counts = computer ? missed < m_checkpointCount / 2 : missed < 2;
  // In a race of laps only a lap driven finishes a car: the first crossing of the start line
  // (no lap time) starts the car's first lap, also once another car has finished (a car left
  // standing behind the line and knocked over it has driven nothing).
  if (mode >= GAME_MODE_SPLIT && mode <= GAME_MODE_NETWORK &&
      (m_state == RACE_STATE_RACING || m_state == RACE_STATE_FINISH_CAMERA) && counts &&
      (m_raceLaps ? lapTime != nullptr && (entry->laps >= m_raceLaps || m_finishedCount > 0)
                  : raceTime >= float(m_raceLength) * 60.0f)) {
    // The lap being completed counts once the handler returns: the car finishes with one more.
    if (m_tracker) entry->position = m_tracker->FinishingPlace(entry, entry->laps + 1);
    // FinishingPlace is given one lap more than the entry holds, since the lap being completed is
    // added only after the handler returns.
    if (entry->position == 1) {
      m_winnerMarks[0] = m_winnerMarks[1] = 1;
      Raise(RACE_EVENT_WINNER, racer, 1);
    }
    if (!m_services.repeatRace) m_resultsRefresh = 1;
    racer->Finish();
    *finished = 1;
    entry->finished = 1;
    ++m_finishedCount;
    // The last car to finish ends the race: the lights go off and the blink moves to red.
    if (m_finishedCount == m_playerCount) {
      SetState(RACE_STATE_ALL_FINISHED);
      Raise(RACE_EVENT_ALL_FINISHED, nullptr, 0);
      SetLight(m_red, false), SetLight(m_orange, false), SetLight(m_green, false);
      m_blinkLight = m_red;
    }
    Raise(RACE_EVENT_FINISHED, racer, int32_t(entry->position));
    const bool human = racer->GetDriverType() == TRACK_DRIVER_HUMAN;
    // A human finishing a single or championship race switches to the finish camera at once, even
    // if others are still racing; this also replaces the all-finished state. Split-screen waits
    // for all cars, and a computer-only race ends through its hook.
    if ((mode == GAME_MODE_SINGLE || mode == GAME_MODE_CHAMPIONSHIP) && human &&
        !m_services.repeatRace) {
      m_resultsRequest = 1;
      SetState(RACE_STATE_FINISH_CAMERA);
    } else if (mode == GAME_MODE_SPLIT && m_state == RACE_STATE_ALL_FINISHED &&
               !m_services.repeatRace) {
      m_resultsRequest = 1;
      SetState(RACE_STATE_FINISH_CAMERA);
    } else if (mode == GAME_MODE_COMPUTERS && m_state == RACE_STATE_ALL_FINISHED) {
      if (m_hooks.endRace) m_hooks.endRace(m_hooks.user);
    }
    return true;
  }
  // A crossing that does not finish records a lap only when it has a lap time; the first crossing
  // has none.
  if (lapTime) racer->RecordLap(newBest, *lapTime, lapFlag, missed);
  if (missed > 1 && lapFlag && racer->GetViewIndex() >= 0)
    ShowMessage(TEXT_LAP_MISSED, 2.0f, racer->GetViewIndex());
  // Picks a random line from 0 to m_aiLineCount − 2. For example, 4 lines give 0, 1 or 2.
  if (m_aiLineCount > 1) racer->SetAILine(NextRandom() % (m_aiLineCount - 1));
  // Returns whether the lap counted.
  return counts;
}
