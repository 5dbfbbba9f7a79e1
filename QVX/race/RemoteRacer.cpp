#include "QVX/race/RemoteRacer.h"

#include <algorithm>
#include <cmath>

#include "QVX/race/AIPath.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/Track.h"
#include "Zentri/math/VQQuaternion.h"
#include "Zentri/vehicle/TolvuCarModel.h"

namespace {

// The remote car: the simpler vehicle model with a horn, its gears as received, and the class
// name kept by the catalog (the setup only points at it).
CarSetup RemoteSetup(CarCatalog* catalog, const CarSetup& in) {
  CarSetup s = in;
  s.computer = true;
  s.horn = true;
  s.manual = true;
  if (catalog && in.carName)
    if (const CarClassInfo* info = catalog->Find(in.carName)) s.carName = info->name.c_str();
  return s;
}

}  // namespace

bool RemoteCarState_Read(TrackRacer* racer, RemoteCarState* out) {
  VQVehicleModel* m = racer ? racer->GetVehicle() : nullptr;
  if (m == nullptr) return false;
  out->position = m->GetPosition();
  m->GetOrientation(out->orientation);
  out->velocity = m->GetVelocity();
  out->angularVelocity = m->GetAngularVelocity();
  out->steering = float(m->GetSteering());
  out->pedal = float(m->GetThrottle() - m->GetBrake());
  out->gear = m->GetGear();
  const Car* car = racer->GetGameCar();
  out->horn = car != nullptr && car->IsHornOn();
  return true;
}

void RemoteCarState_Blend(const VQVector& position, const float orientation[4],
                          const RemoteCarState& target, VQVector* outPosition,
                          float outOrientation[4]) {
  const VQVector d = target.position - position;
  float w = REMOTE_POSITION_GAIN * std::sqrt(d.Dot(d));
  if (!(w <= 1.0f)) w = 1.0f;
  *outPosition = position * (1.0f - w) + target.position * w;
  // The blend works on the four numbers alike, so it does not matter in which order the model
  // keeps them.
  const VQQuaternion from(orientation[0], orientation[1], orientation[2], orientation[3]);
  const VQQuaternion to(target.orientation[0], target.orientation[1], target.orientation[2],
                        target.orientation[3]);
  VQQuaternion q;
  q.Slerp(from, to, REMOTE_ORIENTATION_BLEND);
  outOrientation[0] = q.x, outOrientation[1] = q.y, outOrientation[2] = q.z,
  outOrientation[3] = q.w;
}

RemoteRacer::RemoteRacer(uint8_t playerId, const char* name, CarCatalog* catalog,
                         TrackCarEnvironment* environment, const CarSetup& setup,
                         const AICourse* course, Track* track)
    : FollowedCarRacer(catalog, environment, RemoteSetup(catalog, setup), TRACK_DRIVER_REMOTE,
                       course, AIDRIVER_REMOTE),
      m_playerId(playerId),
      m_name(name ? name : ""),
      m_track(track) {}

RemoteRacer::~RemoteRacer() { ReleaseRetiredCar(); }

void RemoteRacer::ReleaseRetiredCar() {
  m_retired = false;
  ReleaseCar();
}

void RemoteRacer::ReleaseCar() {
  if (m_retired && GetVehicle()) {
    // Out of the race: hidden far below the track, silent and still, until it may go.
    Car& car = GetCar();
    car.SetHorn(false);
    car.DisableSounds();
    car.ClearEffects();
    car.SetBodyAlpha(0.0f);
    car.GetModel()->m_collidable = 0;
    car.GetModel()->SetStartPlacement(VQVector(0.0f, 0.0f, -1000.0f), VQVector(0, 0, 0));
    car.Reset();
    car.UpdateTransforms();
    car.GetModel()->m_enabled = 0;
    return;
  }
  FollowedCarRacer::ReleaseCar();
}

void RemoteRacer::PrepareRace(bool, uint32_t) {
  m_started = m_finished = m_jumped = false;
  m_time = m_lastState = 0.0f;
  m_absent = m_standing = false;
  m_standSince = 0.0f;
  m_creeping = false;
  m_creepSince = 0.0f;
  m_follower.m_absent = 0;
  m_hasPending = false;
  m_driver = RemoteDriver();
  m_newest = 0.0f;
  m_refereed = true;
  ResetReferee();
  // Back on the grid place, at rest, until its machine reports.
  Car* car = ReturnToGrid();
  if (!car) return;
  car->SetClutch(0.0f);
  car->SetThrottle(0.0f);
  car->SetBrake(1.0f);
  car->SetSteering(0.0f);
  car->SetHorn(false);
  // Held on its grid place (it would roll where the grid slopes) until its machine reports.
  car->SetFrozen(true);
  m_follower.PrepareStart(false);
}

bool RemoteRacer::Receive(const RemoteCarState& s, float now, RefereeVerdict* verdict) {
  *verdict = REFEREE_OLD;
  for (float v : s.orientation)
    if (!std::isfinite(v)) return false;
  if (!VQvector_IsFinite(s.angularVelocity) || !std::isfinite(s.steering) ||
      !std::isfinite(s.pedal) || !VQvector_IsFinite(s.position) || !VQvector_IsFinite(s.velocity) ||
      !std::isfinite(s.raceTime) || !std::isfinite(now))
    return false;
  // While a rescue runs here the car's states are its machine's from before the rescue.
  if (m_follower.Rescuing()) return true;
  // Only what the car could have come to counts; the rest leaves it where it was seen.
  *verdict = m_referee.JudgeState(s.position, s.velocity, s.raceTime, now);
  if (*verdict != REFEREE_TAKEN) return true;
  // How far its up axis points up (the body's z row of its turn), for the rescue's rules.
  const float* q = s.orientation;
  const float norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  m_referee.NoteUp(norm > 0.0f ? 1.0f - 2.0f * (q[0] * q[0] + q[1] * q[1]) / norm : 1.0f);
  RemoteState r;
  r.position = s.position;
  r.velocity = s.velocity;
  if (!m_driver.Receive(r, s.raceTime, now)) return false;
  m_newest = s.raceTime;
  m_pending = s;
  m_hasPending = true;
  ++m_received;
  return true;
}

bool RemoteRacer::Rescue(const VQVector& position, float heading, float now, bool* taken) {
  *taken = false;
  if (!GetVehicle() || m_follower.Rescuing() || !VQvector_IsFinite(position) ||
      !std::isfinite(heading) || !std::isfinite(now))
    return false;
  // The rescue's step on past a place it was stuck at goes no further than the next line the
  // car still has to cross from where it was seen.
  // Back it goes no further than to a checkpoint it missed, or the rescue's search for a free
  // place behind its own.
  float room = 0.0f;
  float behind = AI_RESCUE_BACK + AI_RESCUE_CLEAR_STEP * float(AI_RESCUE_CLEAR_TRIES);
  RefereeRescueSpot spot;
  bool elsewhere = false;
  if (const AIPath* line = m_course && m_course->LineCount() > 0 ? m_course->Line(0) : nullptr) {
    const uint32_t seenSegment = m_referee.SeenSegment();
    const float seenFraction = m_referee.SeenFraction();
    room = m_follower.RescueRoomAhead(*line, seenSegment, seenFraction);
    // Where the game's own rescue puts the car as this race counts its lap and checkpoints
    // (before its first lap before the line's end, wherever it stands), and how far on a
    // rescue there again may put it: on by the loop's step, then by the search for a free
    // place, each short of the next line to cross.
    m_follower.RescueLineSpot(*line, seenSegment, seenFraction, &spot.segment, &spot.fraction);
    elsewhere = spot.segment != line->Clamp(seenSegment) || spot.fraction != seenFraction;
    if (elsewhere) {
      const float loop = m_follower.RescueRoomAhead(*line, spot.segment, spot.fraction);
      uint32_t onSegment = 0;
      float onFraction = 0.0f;
      line->Walk(spot.segment, spot.fraction, loop, &onSegment, &onFraction);
      spot.roomAhead =
          loop + std::min(AI_RESCUE_CLEAR_STEP * float(AI_RESCUE_CLEAR_TRIES - 1),
                          m_follower.RescueRoomAhead(*line, onSegment, onFraction));
    }
    const uint32_t cps = m_course->CheckpointCount();
    for (uint32_t i = 1; i + 2 <= cps; ++i) {
      if (m_course->CheckpointPassed(m_follower, i)) continue;
      uint32_t cs = 0;
      float cf = 0.0f;
      m_course->CheckpointOnLine(i, &cs, &cf);
      const float total = line->TotalLength();
      float back = line->DistanceAt(seenSegment, seenFraction) - line->DistanceAt(cs, cf);
      if (back < 0.0f) back += total;
      if (back < 0.5f * total) behind += back;
      break;
    }
  }
  VQVector place;
  float placeHeading = heading;
  uint32_t segment = 0;
  float fraction = 0.0f;
  *taken = m_referee.JudgeRescue(position, now, room, behind, &place, &placeHeading, &segment,
                                 &fraction, elsewhere ? &spot : nullptr);
  if (*taken) placeHeading = heading;
  GetCar().SetFrozen(false);
  m_follower.SetRemotePlacement(place, placeHeading, segment, std::clamp(fraction, 0.0f, 1.0f));
  m_follower.Rescue(0.0f);
  m_hasPending = false;  // a state from before the rescue would pull the car back
  return true;
}

bool RemoteRacer::PutBack(float now) {
  if (!GetVehicle() || m_follower.Rescuing() || !std::isfinite(now)) return false;
  // A car none of whose states was taken since the green light stands where the start put it:
  // there is nothing to put back (a placement on the line would drop it in the others' way).
  if (!m_referee.SeenSinceStart()) return false;
  VQVector place;
  float heading = 0.0f, fraction = 0.0f;
  uint32_t segment = 0;
  m_referee.PutBack(now, &place, &heading, &segment, &fraction);
  GetCar().SetFrozen(false);
  m_follower.SetRemotePlacement(place, heading, segment, std::clamp(fraction, 0.0f, 1.0f));
  m_follower.Rescue(0.0f);
  m_hasPending = false;
  return true;
}

void RemoteRacer::Apply(const RemoteCarState& s) {
  Car& car = GetCar();
  car.SetFrozen(false);
  TolvuCarModel* model = car.GetModel();
  VQVector position;
  float current[4], orientation[4];
  model->GetOrientation(current);
  RemoteCarState_Blend(model->GetPosition(), current, s, &position, orientation);
  model->SetPosition(position);
  model->SetOrientation(orientation);
  model->SetVelocity(s.velocity);
  model->SetAngularVelocity(s.angularVelocity);
  car.SetSteering(std::clamp(s.steering, -1.0f, 1.0f));
  car.SetThrottle(std::clamp(s.pedal, 0.0f, 1.0f));
  car.SetBrake(std::clamp(-s.pedal, 0.0f, 1.0f));
  car.SetClutch(1.0f);
  car.SelectGear(s.gear);  // a gear the car does not have is left alone
  car.SetHorn(s.horn);
}

void RemoteRacer::Update(float dt) {
  if (!GetVehicle()) return;
  m_time += dt;
  // The way the referee took since the last frame is what the lap tracker counts; before this
  // machine's green light (its tracker does not count yet) the way waits for it: a machine held
  // up across its green light reads the first states of a car that set off on time (from a grid
  // place just behind the line, within the grid's slack) before it goes green itself.
  if (m_started)
    m_referee.TakePath(&m_trackedPath);
  else
    m_trackedPath.clear();
  const bool rescuing = m_follower.Rescuing();
  m_follower.UpdateFrame(dt);  // a rescue, or the passing through after one
  if (rescuing) {
    // The rescue has the car: the states that arrive meanwhile are dropped.
    m_hasPending = false;
  } else if (m_hasPending) {
    Apply(m_pending);
    m_hasPending = false;
    m_lastState = m_time;
  }
  if (rescuing) m_lastState = m_time;  // a rescue is its machine's word too
  // A car whose machine stopped sending is no wall on the track: it fades and the others pass
  // through it until its states come again.
  const bool racing = m_started && !m_finished && !m_retired;
  SetAbsent(racing && m_time - m_lastState > REMOTE_ABSENT_AFTER);
  CarRacer::Update(dt);  // pose, effects, sounds
  NoteJump();
  NoteStanding(racing, rescuing || m_follower.Rescuing());
  m_follower.GetLookAheadPoint(m_time);
}

void RemoteRacer::NoteStanding(bool racing, bool rescuing) {
  if (racing && rescuing) return;
  const VQVector p = GetPosition();
  // Creeping: measured over whole windows; it ends as soon as the car goes faster than that.
  const float slow = REMOTE_CREEPING_SHARE * m_referee.TopSpeed();
  const float cx = p.x - m_creepAt.x, cy = p.y - m_creepAt.y;
  const float crept = std::sqrt(cx * cx + cy * cy);
  if (!racing) {
    m_creeping = false;
    m_creepAt = p;
    m_creepSince = m_time;
  } else if (m_time - m_creepSince >= REMOTE_CREEPING_AFTER) {
    m_creeping = crept < slow * (m_time - m_creepSince);
    m_creepAt = p;
    m_creepSince = m_time;
  } else if (m_creeping && crept > slow * REMOTE_CREEPING_AFTER) {
    m_creeping = false;
  }
  const float dx = p.x - m_standAt.x, dy = p.y - m_standAt.y;
  if (m_creeping && racing) {
    m_standAt = p;
    m_standSince = m_time;
    if (!m_standing) {
      m_standing = true;
      UpdateOutOfWay();
    }
    return;
  }
  if (!racing || dx * dx + dy * dy > REMOTE_STANDING_RADIUS * REMOTE_STANDING_RADIUS) {
    m_standAt = p;
    m_standSince = m_time;
    if (m_standing) {
      m_standing = false;
      UpdateOutOfWay();
    }
    return;
  }
  if (!m_standing && m_time - m_standSince >= REMOTE_STANDING_AFTER) {
    m_standing = true;
    UpdateOutOfWay();
  }
}

void RemoteRacer::UpdateOutOfWay() {
  const bool out = m_absent || m_standing;
  if (out == (m_follower.m_absent != 0) || !GetVehicle()) return;
  m_follower.m_absent = out ? 1 : 0;
  if (out)
    m_vehicle.SetCollisions(false);
  else if (!LeftRacingLine() && !m_follower.Rescuing())
    m_follower.m_passingThrough = 1;  // it meets the others again once none is near it
}

void RemoteRacer::SetAbsent(bool absent) {
  if (absent == m_absent || !GetVehicle()) return;
  m_absent = absent;
  Car& car = GetCar();
  car.SetBodyAlpha(absent ? REMOTE_ABSENT_ALPHA : 1.0f);
  if (absent) car.SetHorn(false);
  UpdateOutOfWay();
}

void RemoteRacer::GetProgress(uint32_t* lap, uint32_t* segment, float* fraction) const {
  const RaceTracker* t = m_track ? m_track->m_tracker : nullptr;
  const RaceTrackerEntry* e = t ? t->FindEntry(this) : nullptr;
  *lap = e ? e->laps : 0;
  *segment = m_follower.m_refSegment;
  *fraction = m_follower.m_refFraction;
}
