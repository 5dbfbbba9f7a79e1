#include "QVX/race/HumanRacer.h"

#include <algorithm>
#include <cmath>

#include "QVX/race/AIDriver.h"
#include "QVX/race/AIPath.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/Player.h"
#include "QVX/race/PlayerView.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/shell/Program.h"
#include "Zentri/vehicle/TolvuCarModel.h"

namespace {

// The brake a finished car coasts out with: below the automatic gearbox's reverse threshold.
constexpr float kRollOutBrake = 0.4f;
// The rescue control works while the car is slower than this (stuck) or on its roof.
constexpr float kRescueSpeed = RESCUE_CONTROL_SPEED;
// The brake that holds a rescued or just released car on a slope until the player drives off:
// as much as the automatic gearbox allows without taking it for a driver backing up (its
// reverse threshold is above one half).
constexpr float kHoldBrake = 0.5f;
// The steering assist aims at the line this far ahead (metres, plus half a second of travel)
// and eases the throttle when the aim lies more than kAssistBend off the car's heading.
constexpr float kAssistAhead = 14.0f;
constexpr float kAssistBend = 0.35f;
// The steering is kAssistGain times the heading error, eased with speed as a player's keys are
// (Player_SteeringResponse): the full error gain at walking pace turns the front tyres past
// their grip at racing speed.
// Below this speed (m/s) the bend does not ease the throttle: a car pulling away on part
// throttle with its wheels at full lock (off the line on the grid, after a rescue) stalls.
constexpr float kAssistEaseSpeed = 5.0f;
constexpr float kAssistGain = 2.5f;
// Like a player's foot, the assist eases the throttle while a driven wheel spins (slip above
// kAssistSpin, once the car is under way) and never brakes harder than kAssistBrakeMax: locked wheels stall the engine and
// the automatic gearbox drops to first gear.
constexpr float kAssistSpin = 0.8f;
constexpr float kAssistSpinThrottle = 0.3f;
constexpr float kAssistSpinSpeed = 8.0f;  // m/s; pulling away, the wheels spin up as they may
constexpr float kAssistBrakeMax = 0.5f;
// A car whose travel lies more than kAssistSlide (radians) off its heading is sliding (the
// tail has stepped out): like a player, the assist eases the throttle to kAssistSpinThrottle
// until the rear tyres grip again.
constexpr float kAssistSlide = 0.12f;
// Travelling backwards faster than this (m/s), the car is backing up.
constexpr float kAssistBackSpeed = 0.3f;
// The assist also keeps the car below the speed the computer drivers hold on the line ahead:
// the shortest segment within the braking distance (plus kAssistLookMin metres) times
// kAssistSpeedPerLength plus kAssistSpeedOffset (the slowest generated drivers' pace), of which
// it takes kAssistPace (the player's car, on the detailed model, has less grip in hand than the
// computer cars); above it the throttle is shut and the brake applied.
constexpr float kAssistLookMin = 10.0f;
constexpr float kAssistDecel = 5.0f;  // m/s^2 the look-ahead allows for braking
// Downhill the slope takes its share of gravity (9.81 m/s^2 times the sine of the slope) from
// the braking: the look-ahead allows for no less than kAssistDecelMin, and a car over the
// speed limit brakes harder by kAssistSlopeBrake times the sine (a heavy car kept on the
// lightest brake gains speed down a steep slope into the bend at its foot).
constexpr float kAssistDecelMin = 2.0f;
constexpr float kAssistSlopeBrake = 1.0f;
constexpr float kAssistSpeedPerLength = 0.92f;
constexpr float kAssistSpeedOffset = 7.4f;
constexpr float kAssistPace = 0.85f;
// A car ahead nearer than kAssistGap metres plus kAssistGapTime seconds of travel, plus the
// distance braking (at the look-ahead's rate) takes off the speed the assisted car has over it,
// and less than kAssistGapSide to either side of the car's heading, holds the assisted car to
// kAssistGapPace of its own speed. The side distance is a car's width and a half: a car drawing
// up beside a slower one leans on it through the next bend, and the push tips it over.
constexpr float kAssistGap = 6.0f;
constexpr float kAssistGapTime = 0.6f;
constexpr float kAssistGapSide = 2.6f;
constexpr float kAssistGapPace = 0.9f;
// Into a bend the car ahead lies off the heading, and a car can move across into the path: the
// cars are also placed along the racing line (their distance along it and their side offset
// from it). One ahead within that reach counts when the side band it covers in the next
// kAssistCrossTime seconds at its own sideways speed comes within kAssistGapSide of the band the
// assisted car covers as it steers back onto the line. A car farther than kAssistLineOff from
// the line (on another part of the track) does not count.
constexpr float kAssistCrossTime = 1.0f;
constexpr float kAssistLineOff = 12.0f;
// A car right behind (its centre less than kAssistTail metres back, less than kAssistTailSide
// to either side) and no slower is on the assisted car's bumper: braking then pushes the two
// together and the push at the tail spins the car round. The assist only lifts the throttle.
constexpr float kAssistTail = 6.0f;
constexpr float kAssistTailSide = 2.0f;
// An assisted car that stands still (below kAssistStillSpeed) with the throttle pressed for
// kAssistStillTime seconds is stuck against something: the assist asks for a rescue, as a
// player would.
constexpr float kAssistStillSpeed = 1.0f;
constexpr float kAssistStillTime = 3.0f;
// A car that scrapes along a barrier or wall, or has turned round, moves but gains no ground:
// an assisted car that has come less than kAssistGainMin metres along the line in
// kAssistGainTime seconds of throttle is stuck as well.
// The stretch does not run while the assist itself holds the car behind a car ahead (the car
// within kAssistBehindMargin m/s of the speed that car allows it): a car kept waiting behind
// one that has not driven off yet, at the start, gains no ground through no fault of its own.
constexpr float kAssistGainTime = RESCUE_GAIN_TIME;
constexpr float kAssistGainMin = RESCUE_GAIN_MIN;
constexpr float kAssistBehindMargin = 1.0f;
// A car caught on another car (or pushing one) rolls on with it but cannot speed up: an
// assisted car below kAssistHeldSpeed (m/s) that has gained less than kAssistHeldGain m/s
// in kAssistHeldTime seconds of throttle (the assist not braking) is held back. A free car
// in the lower gears gains that within a second, even on the eased throttle of a bend.
constexpr float kAssistHeldSpeed = RESCUE_HELD_SPEED;
constexpr float kAssistHeldTime = 4.0f;
constexpr float kAssistHeldGain = 1.0f;
// A car this far below the ground under it (below 0 where there is no ground) has fallen off
// the world: it is rescued. Tracks run through valleys deeper than this, so the depth is
// measured from the ground, not from 0.
constexpr float kFallenHeight = -RESCUE_FALLEN_DEPTH;
// The selection kind of the cameras a player cycles through with the camera control.
constexpr int32_t kPlayerCameras = 1;
// The flip's torque, in newton metres per kilogram of the car for each unit of its roll. The
// roll counts from kFlipUpright (the up axis's height once the car is within 25 degrees of
// upright: its wheels are down) to the roof (1 + kFlipUpright); nearer upright there is none.
constexpr float kFlipTorque = 10.0f;
constexpr float kFlipUpright = 0.9f;
// While it pushes, the flip also brakes the roll rate (newton metres per kilogram for each
// radian per second): without it the car swings through upright and over onto its other side,
// again and again while the control is held.
constexpr float kFlipDamping = 4.0f;
// The tall, heavy class (the one on monster tyres) needs fifty times the flip torque.
constexpr float kMonsterFlipFactor = 50.0f;

// The human's car: the detailed model, the horn, and the class name kept by the catalog (the
// setup only points at it).
CarSetup HumanSetup(CarCatalog* catalog, const CarSetup& in) {
  CarSetup s = in;
  s.computer = false;
  s.horn = true;
  if (catalog && in.carName)
    if (const CarClassInfo* info = catalog->Find(in.carName)) s.carName = info->name.c_str();
  return s;
}

}  // namespace

float HumanRacer::FlipFactor() {
  return GetCar().GetClassIndex() == CAR_MONSTER_CLASS ? kMonsterFlipFactor : 1.0f;
}

HumanRacer::HumanRacer(Player* player, CarCatalog* catalog, TrackCarEnvironment* environment,
                       const CarSetup& setup, const AICourse* course, int32_t viewIndex)
    : FollowedCarRacer(catalog, environment, HumanSetup(catalog, setup), TRACK_DRIVER_HUMAN, course,
                       AIDRIVER_HUMAN),
      m_player(player),
      m_viewIndex(viewIndex),
      m_manual(player && player->m_profile.manual != 0) {}

HumanRacer::~HumanRacer() { ReleaseCar(); }

const char* HumanRacer::GetName() const { return m_player ? m_player->m_name : ""; }

void HumanRacer::ReleaseCar() {
  if (m_player && m_player->m_car == &GetCar()) m_player->m_car = nullptr;
  FollowedCarRacer::ReleaseCar();
}

void HumanRacer::PlaceAtStart(const VQVector& position, float heading) {
  // Held in neutral until the green light.
  FollowedCarRacer::PlaceAtStart(position, heading);
  if (!GetVehicle()) return;
  Car& car = GetCar();
  car.m_owner = m_player;
  // The steering rates of the bindings follow this car's speed.
  if (m_player) m_player->m_car = &car;
}

void HumanRacer::PrepareRace(bool, uint32_t) {
  m_started = m_finished = m_onPodium = false;
  if (m_startGate.Held()) NoteStart(START_HOLD_ENDS);  // a false start of the last round ends
  m_startGate.Reset();
  m_lastThrottle = m_assistStill = m_assistSpan = m_assistHeld = 0.0f;
  m_rescuesHeld = m_follower.m_rescueMoves;
  m_holdUntilDriven = false;
  m_time = 0.0f;
  m_lowestUp = 1.0f;
  // The last race's counted crossing would keep the start line from counting for the first
  // seconds of the next (the race clock starts again at 0).
  SetLapMarkTime(-100.0f);
  if (m_player) m_player->ClearControls();
  Car* car = ReturnToGrid();
  if (!car) return;
  ResetReferee();
  car->SetThrottle(0.0f);
  car->SetBrake(1.0f);
  // Held on its grid place (the body settles onto its wheels) until the start.
  car->HoldPosition(true);
  m_follower.PrepareStart(false);
}

void HumanRacer::PreparePractice(bool) { PrepareRace(true, 0); }

void HumanRacer::BeginRace() {
  if (m_started) return;
  m_started = true;
  if (!GetVehicle()) return;
  Car& car = GetCar();
  car.HoldPosition(false);
  car.SetManualGearbox(m_manual);
  car.SelectGear(CAR_GEAR_FIRST);
  car.SetClutch(1.0f);
  // Released from its hold, the car stands on its brake until the player drives: in practice
  // the round starts under the fly-in, and on a slope the car would roll away from its start.
  m_holdUntilDriven = true;
  car.SetBrake(kHoldBrake);
}

void HumanRacer::Rescue() {
  if (GetVehicle() && m_course && m_course->LineCount() > 0 && !m_follower.Rescuing() &&
      !m_onPodium)
    m_follower.Rescue(0.0f);
}

bool HumanRacer::PutBack(const VQVector& position, float heading, uint32_t segment,
                         float fraction) {
  if (!GetVehicle() || m_follower.Rescuing() || m_onPodium || !VQvector_IsFinite(position) ||
      !std::isfinite(heading) || !std::isfinite(fraction))
    return false;
  m_follower.SetRemotePlacement(position, heading, segment, std::clamp(fraction, 0.0f, 1.0f));
  m_follower.Rescue(0.0f);
  return true;
}

void HumanRacer::PlaceOnPodium(uint32_t, const VQVector& position, float heading) {
  if (!GetVehicle()) return;
  if (m_follower.Rescuing()) m_follower.PrepareStart(false);  // ends the rescue
  m_onPodium = true;
  Car& car = GetCar();
  car.GetModel()->SetStartPlacement(position, VQVector(0.0f, 0.0f, heading));
  car.Reset();
  car.SetBodyAlpha(1.0f);
  car.SetThrottle(0.0f);
  car.SetBrake(1.0f);
  car.SetHorn(false);
  car.ClearEffects();
  car.SetFrozen(true);
}

float HumanRacer::AssistSteering(float* bend, float* limit, float* carLimit, bool* tailed) const {
  *bend = 0.0f;
  *limit = *carLimit = 1e9f;
  *tailed = false;
  const AIPath* line = m_course && m_course->LineCount() > 0 ? m_course->Line(0) : nullptr;
  CarRacer& self = const_cast<HumanRacer&>(*this);
  if (!line || line->Count() < 2 || !self.GetVehicle()) return 0.0f;
  const VQVector p = GetPosition();
  const VQVector2 at(p.x, p.y);
  uint32_t segment = 0, ahead = 0;
  float fraction = 0.0f, aheadFraction = 0.0f;
  line->Nearest(at, 0, 0, &segment, &fraction);
  // Backing up, the car's way is its back: the assist aims the back at the line behind the car,
  // and as the front wheels turn a backing car the other way, it steers the other way too.
  const bool backing = Backing();
  const float aimAt = kAssistAhead + 0.5f * self.GetCar().GetSpeed();
  line->Walk(segment, fraction, backing ? -aimAt : aimAt, &ahead, &aheadFraction);
  const VQVector2 aim = line->PointAt(ahead, aheadFraction) - at;
  const VQVector forward = m_vehicle.Forward();
  const VQVector2 way = backing ? VQVector2(-forward.x, -forward.y) : VQVector2(forward.x, forward.y);
  const float angle = std::atan2(way.x * aim.y - way.y * aim.x, way.x * aim.x + way.y * aim.y);
  *bend = std::fabs(angle);
  const float speed = self.GetCar().GetSpeed();
  const float downhill = std::max(0.0f, -forward.z);
  const float decel = std::max(kAssistDecelMin, kAssistDecel - 9.81f * downhill);
  const float look = kAssistLookMin + speed * speed / (2.0f * decel);
  float shortest = 1e9f, covered = -fraction * line->Length(segment);
  uint32_t k = segment;
  for (uint32_t guard = 0; guard < line->Count() && covered < look; ++guard) {
    shortest = std::min(shortest, line->Length(k));
    covered += line->Length(k);
    k = line->Next(k);
  }
  const float classPace =
      self.GetCar().GetClassIndex() == CAR_MONSTER_CLASS ? CAR_MONSTER_BEND_PACE : 1.0f;
  if (shortest < 1e9f)
    *limit = kAssistPace * classPace * (kAssistSpeedPerLength * shortest + kAssistSpeedOffset);
  // The assist cannot steer round a car: it keeps behind one close ahead in its own lane or
  // coming into it, below that car's speed, instead of running into it.
  const auto reach = [&](float ahead) {
    const float over = std::max(0.0f, speed - ahead);
    return kAssistGap + kAssistGapTime * speed + over * over / (2.0f * decel);
  };
  const float along = line->DistanceAt(segment, fraction);
  const float offset = line->Lateral(segment, line->PointAt(segment, fraction), at);
  const float lap = line->TotalLength();
  bool held = false;  // a car ahead holds the assisted car's speed
  // The segments the line-placed cars are looked for on: from the car's own on.
  uint32_t window = 0;
  for (float walked = -fraction * line->Length(segment);
       walked < reach(0.0f) + kAssistGap && window < line->Count(); ++window)
    walked += line->Length((segment + window) % line->Count());
  for (uint32_t i = 0; i < m_course->ParticipantCount(); ++i) {
    const AIDriver* other = m_course->Participant(i);
    if (!other || other == &m_follower || !other->m_vehicle || other->m_vehicle == &m_vehicle)
      continue;
    // A car out of the others' way (another machine's car that stands, creeps or stopped
    // sending) is passed through: nobody waits behind it.
    if (other->m_absent) continue;
    const VQVector op = other->m_vehicle->Position();
    const VQVector v = other->m_vehicle->Velocity();
    // Straight ahead along the heading.
    const VQVector to = op - p;
    const float front = to.x * forward.x + to.y * forward.y;
    const float side = std::fabs(to.x * forward.y - to.y * forward.x);
    const float pace = v.x * forward.x + v.y * forward.y;
    if (front > 0.0f && front <= reach(pace) && side <= kAssistGapSide) {
      *carLimit = std::min(*carLimit, kAssistGapPace * std::max(0.0f, pace));
      held = true;
    }
    if (front < 0.0f && front > -kAssistTail && side < kAssistTailSide && pace >= speed)
      *tailed = true;
    // Along the line.
    const VQVector2 o(op.x, op.y);
    uint32_t os = 0;
    float of = 0.0f;
    if (line->Nearest(o, segment, window, &os, &of) > kAssistLineOff * kAssistLineOff) continue;
    const float gap = std::fmod(line->DistanceAt(os, of) - along + lap, lap);
    const VQVector2& d = line->Direction(os);
    const float onward = v.x * d.x + v.y * d.y;
    if (gap <= 0.0f || gap > reach(onward)) continue;
    const float sideways = v.x * d.y - v.y * d.x;  // toward the positive (clockwise) side
    const float closing = std::max(0.5f, speed - onward);
    const float t = std::min(kAssistCrossTime, gap / closing);
    const float there = line->Lateral(os, line->PointAt(os, of), o);
    const float otherLo = std::min(there, there + sideways * t);
    const float otherHi = std::max(there, there + sideways * t);
    const float ownLo = std::min(offset, 0.0f), ownHi = std::max(offset, 0.0f);
    if (otherLo - ownHi > kAssistGapSide || ownLo - otherHi > kAssistGapSide) continue;
    *carLimit = std::min(*carLimit, kAssistGapPace * std::max(0.0f, onward));
    held = true;
  }
  *limit = std::min(*limit, *carLimit);
  // Between a car ahead and one behind, the one ahead comes first.
  if (held) *tailed = false;
  // A positive angle lies to the left: steering to the left is negative (backing, positive).
  const float steer = Player_SteeringResponse(angle * kAssistGain, speed);
  return backing ? steer : -steer;
}

void HumanRacer::ApplyControls(float dt) {
  Car& car = GetCar();
  float* c = m_player ? m_player->m_controls : nullptr;
  if (c && m_controlsOn && dt > 0.0f) {
    // The player's controls reach the car as they are (on the podium only the view's controls
    // are read); the race then holds what it must below: the grid, the finish line, the assist.
    m_player->m_controlMask = m_onPodium ? PLAYER_MASK_VIEW
                              : m_manual ? PLAYER_MASK_ALL
                                         : PLAYER_MASK_NO_GEARS;
    m_player->UpdateHuman(dt, m_readBindings);
    // A camera press cycles the own view through the player's cameras (chase and in-car).
    if (c[CONTROL_CAMERA] == 1.0f && !m_onPodium && GetViewIndex() >= 0 && g_the_simulation)
      if (PlayerView* view = g_the_simulation->GetView(uint32_t(GetViewIndex())))
        view->NextCamera(kPlayerCameras);
  }
  if (!c || !m_controlsOn || m_onPodium) {
    car.SetThrottle(0.0f);
    car.SetHorn(false);
    if (!m_started || m_onPodium) car.SetBrake(1.0f);
    return;
  }
  float bend = 0.0f, limit = 1e9f, carLimit = 1e9f;
  bool tailed = false;
  if (m_steerAssist && m_started)
    car.SetSteering(std::clamp(AssistSteering(&bend, &limit, &carLimit, &tailed), -1.0f, 1.0f));
  const float throttle = std::clamp(c[CONTROL_THROTTLE], 0.0f, 1.0f);
  // Let go: off, or falling (a key's throttle falls at its back rate, not to 0 at once).
  const bool letGo = throttle <= 0.0f || throttle < m_lastThrottle;
  m_lastThrottle = throttle;
  // Throttle held before the green light does not count until it is released.
  NoteStart(m_startGate.Update(m_started, !letGo,
                               g_track && g_track->m_services.gameMode == GAME_MODE_NETWORK &&
                                   g_track->m_state == RACE_STATE_WAITING));
  if (!m_started) {
    // On the grid: the brake holds the car in neutral; a throttle held before the green light
    // does not reach the engine (it would stand at the top of its revs until the green).
    car.SelectGear(CAR_GEAR_NEUTRAL);
    car.SetThrottle(m_startGate.ThrottleToCar() ? throttle : 0.0f);
    car.SetBrake(1.0f);
    return;
  }
  if (m_finished) {
    // Over the line: the car rolls out.
    car.SetThrottle(0.0f);
    car.SetBrake(kRollOutBrake);
    return;
  }
  float brake = std::clamp(std::max(c[CONTROL_BRAKE], c[CONTROL_SPAREBRAKE]), 0.0f, 1.0f);
  // A rescue puts the car down turned along the line, often on a slope, and the start releases
  // it on its place: it stands there until the player drives off (rolling back down the hill it
  // would leave its place, and the chase camera, pushed back by it, would swing round to its
  // front).
  if (m_follower.m_rescueMoves != m_rescuesHeld) {
    m_rescuesHeld = m_follower.m_rescueMoves;
    m_holdUntilDriven = true;
  }
  if (throttle > 0.0f || brake > 0.0f) m_holdUntilDriven = false;
  if (m_holdUntilDriven) brake = kHoldBrake;
  const float speed = car.GetSpeed();
  float pedal = !m_startGate.ThrottleToCar()                     ? 0.0f
                : bend > kAssistBend && speed > kAssistEaseSpeed ? std::min(throttle, 0.4f)
                                                                 : throttle;
  if (speed > limit) {
    // Too fast for the line ahead: off the throttle and on the brake.
    pedal = 0.0f;
    const float downhill = std::max(0.0f, -m_vehicle.Forward().z);
    if (!tailed)
      brake = std::max(brake, std::clamp((speed - limit) * 0.2f + kAssistSlopeBrake * downhill,
                                         0.2f, kAssistBrakeMax));
  }
  if (m_steerAssist && speed > kAssistSpinSpeed &&
      (std::max(car.GetWheelSlip(2), car.GetWheelSlip(3)) > kAssistSpin || Sliding()))
    pedal = std::min(pedal, kAssistSpinThrottle);
  if (!car.IsManualGearbox() && car.GetGear() == CAR_GEAR_REVERSE && !m_holdUntilDriven) {
    // In reverse the automatic box takes the brake as the pedal that drives the car back and
    // the throttle as its brake: the brake held on a standing car selects reverse and backs the
    // car away; the throttle stops it, and once it stands the box leaves reverse for neutral
    // (brake above a half, throttle below a tenth, as the box reads them) and first gear.
    car.SetThrottle(std::clamp(std::max(c[CONTROL_BRAKE], c[CONTROL_SPAREBRAKE]), 0.0f, 1.0f));
    car.SetBrake(m_startGate.ThrottleToCar() ? throttle : 0.0f);
  } else {
    car.SetThrottle(pedal);
    car.SetBrake(brake);
  }
  // The rescue control helps a car that is stuck or on its roof.
  if (c[CONTROL_RESCUE] > 0.0f && (car.GetSpeed() < kRescueSpeed || car.GetUpAxisZ() < 0.0f))
    Rescue();
  if (m_steerAssist) {
    // Held behind a car ahead (at or near the speed that car allows), the car is not stuck: the
    // assist itself keeps it back (at the start behind a car that has not driven off yet).
    const bool behind = carLimit < 1e9f && speed + kAssistBehindMargin >= carLimit;
    if (const char* why = AssistStuck(dt, throttle, pedal, speed, behind)) {
      if (g_program) g_program->Log("Assist: %s %s, put back onto the line", GetName(), why);
      m_assistStill = m_assistSpan = m_assistHeld = 0.0f;
      Rescue();
    }
  }
}

bool HumanRacer::Backing() const {
  const VQVector forward = m_vehicle.Forward();
  const VQVector v = m_vehicle.Velocity();
  return forward.x * v.x + forward.y * v.y < -kAssistBackSpeed;
}

bool HumanRacer::Sliding() const {
  const VQVector forward = m_vehicle.Forward();
  const VQVector v = m_vehicle.Velocity();
  const float across = forward.x * v.y - forward.y * v.x;
  const float along = forward.x * v.x + forward.y * v.y;
  return along > 0.0f && std::fabs(std::atan2(across, along)) > kAssistSlide;
}

const char* HumanRacer::AssistStuck(float dt, float throttle, float pedal, float speed,
                                    bool behind) {
  m_assistStill = pedal > 0.0f && speed < kAssistStillSpeed ? m_assistStill + dt : 0.0f;
  if (m_assistStill >= kAssistStillTime) return "stands still";
  // Held back: throttle below kAssistHeldSpeed, counted from the speed it started at.
  if (pedal > 0.0f && speed < kAssistHeldSpeed) {
    if (m_assistHeld <= 0.0f) m_assistHeldFrom = speed;
    m_assistHeld += dt;
    if (speed - m_assistHeldFrom >= kAssistHeldGain)
      m_assistHeld = 0.0f;
    else if (m_assistHeld >= kAssistHeldTime)
      return "is held back";
  } else {
    m_assistHeld = 0.0f;
  }
  // The ground gained along the line over stretches of the player's throttle (the assist's own
  // braking for a bend still counts: six seconds of it gain more than that). Held behind a car
  // by the assist itself, the stretch starts afresh once the car is free.
  const AIPath* line = m_follower.CurrentLine();
  if (!line || line->TotalLength() <= 0.0f || throttle <= 0.0f || behind) {
    m_assistSpan = 0.0f;
    return nullptr;
  }
  const float at = m_follower.Progress();
  if (m_assistSpan <= 0.0f) m_assistFrom = at;
  m_assistSpan += dt;
  if (m_assistSpan < kAssistGainTime) return nullptr;
  // Progress counts along the lap: across the start line it starts again from 0.
  const float lap = line->TotalLength();
  float gained = std::fmod(at - m_assistFrom + lap, lap);
  if (gained > 0.5f * lap) gained -= lap;
  m_assistSpan = 0.0f;
  return gained < kAssistGainMin ? "gains no ground" : nullptr;
}

void HumanRacer::NoteStart(StartAction action) {
  if (action != START_NOTHING && g_track && g_track->m_hooks.startHold)
    g_track->m_hooks.startHold(g_track->m_hooks.user, this, action);
}

void HumanRacer::Flip(bool held) {
  VQVehicleModel* model = GetVehicle();
  if (!model) return;
  VQVector torque(0.0f, 0.0f, 0.0f);
  const VQMatrix* m = held ? model->GetWorldMatrix() : nullptr;
  if (m) {
    // The roll about the forward axis that brings the body's up axis back toward the sky: the
    // side whose lateral axis points up goes down. The vehicle model takes an external torque in
    // the body's own axes, where the forward axis is always (0, 1, 0); its angular velocity
    // comes in the same axes.
    // Back within reach of upright the push stops but the roll rate is still braked while the
    // control is held: on level ground the car otherwise swung through upright onto its other
    // side's springs and far beyond.
    const float roll = std::max(0.0f, kFlipUpright - m->m[10]);
    const float side = m->m[2] >= 0.0f ? 1.0f : -1.0f;
    VQVector spin;
    model->GetOL100(spin);
    const float perKg = side * roll * kFlipTorque - spin.y * kFlipDamping;
    torque = VQVector(0.0f, 1.0f, 0.0f) * (perKg * float(model->GetTotalMass()) * FlipFactor());
  }
  // Held between the physics steps: the collision world hands it to the model at each step.
  model->SetPresetTorque(torque);
}

bool HumanRacer::Fallen() const {
  const VQVector p = GetPosition();
  if (p.z >= kFallenHeight) return false;  // above any depth that could count
  float ground = m_course ? m_course->GroundHeight(p.x, p.y) : AICOURSE_NO_GROUND;
  if (ground >= AICOURSE_NO_GROUND) ground = 0.0f;
  return p.z < ground + kFallenHeight;
}

void HumanRacer::Update(float dt) {
  if (!GetVehicle()) return;
  m_time += dt;
  // While a rescue runs the follower has the car; the controls wait (and the assist's stuck
  // tests start again once the car is back on the line).
  if (!m_follower.Rescuing())
    ApplyControls(dt);
  else
    m_assistStill = m_assistSpan = m_assistHeld = 0.0f;
  const float* c = m_player ? m_player->m_controls : nullptr;
  Flip(c && m_controlsOn && !m_onPodium && !m_follower.Rescuing() && c[CONTROL_FLIP] > 0.5f);
  if (!m_onPodium && !m_follower.Rescuing() && Fallen()) Rescue();
  if (m_started && !m_onPodium && !m_follower.Rescuing())
    m_lowestUp = std::min(m_lowestUp, GetCar().GetUpAxisZ());
  CarRacer::Update(dt);  // gearbox, pose, effects, sounds
  NoteJump();
  if (m_refereed) {
    // The referee credits this car's lines too: the way its physics drove it this frame.
    m_referee.Follow(CarRacer::GetPreviousPosition(), GetPosition(), m_jumped);
    m_referee.TakePath(&m_trackedPath);
  }
  if (m_onPodium) return;
  // The follower keeps the car's place on the line (for rescues and progress) and runs a rescue.
  m_follower.GetLookAheadPoint(m_time);
  m_follower.UpdateFrame(dt);
}
