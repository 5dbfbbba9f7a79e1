#include "QVX/race/HumanRacer.h"

#include <algorithm>
#include <cmath>

#include "QVX/race/AIPath.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/Player.h"
#include "QVX/race/PlayerView.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "Zentri/vehicle/TolvuCarModel.h"

namespace {

// The brake a finished car coasts out with: below the automatic gearbox's reverse threshold.
constexpr float kRollOutBrake = 0.4f;
// The rescue control works while the car is slower than this (stuck) or on its roof.
constexpr float kRescueSpeed = 4.0f;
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
// The assist also keeps the car below the speed the computer drivers hold on the line ahead:
// the shortest segment within the braking distance (plus kAssistLookMin metres) times
// kAssistSpeedPerLength plus kAssistSpeedOffset (the slowest generated drivers' pace), of which
// it takes kAssistPace (the player's car, on the detailed model, has less grip in hand than the
// computer cars); above it the throttle is shut and the brake applied.
constexpr float kAssistLookMin = 10.0f;
constexpr float kAssistDecel = 5.0f;  // m/s^2 the look-ahead allows for braking
constexpr float kAssistSpeedPerLength = 0.92f;
constexpr float kAssistSpeedOffset = 7.4f;
constexpr float kAssistPace = 0.9f;
// An assisted car that stands still (below kAssistStillSpeed) with the throttle pressed for
// kAssistStillTime seconds is stuck against something: the assist asks for a rescue, as a
// player would.
constexpr float kAssistStillSpeed = 1.0f;
constexpr float kAssistStillTime = 3.0f;
// A car this far below the ground under it (below 0 where there is no ground) has fallen off
// the world: it is rescued. Tracks run through valleys deeper than this, so the depth is
// measured from the ground, not from 0.
constexpr float kFallenHeight = -10.0f;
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
  m_lastThrottle = m_assistStill = 0.0f;
  m_time = 0.0f;
  m_lowestUp = 1.0f;
  // The last race's counted crossing would keep the start line from counting for the first
  // seconds of the next (the race clock starts again at 0).
  SetLapMarkTime(-100.0f);
  if (m_player) m_player->ClearControls();
  Car* car = ReturnToGrid();
  if (!car) return;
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
  car.SetBrake(0.0f);
}

void HumanRacer::Rescue() {
  if (GetVehicle() && m_course && m_course->LineCount() > 0 && !m_follower.Rescuing() &&
      !m_onPodium)
    m_follower.Rescue(0.0f);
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

float HumanRacer::AssistSteering(float* bend, float* limit) const {
  *bend = 0.0f;
  *limit = 1e9f;
  const AIPath* line = m_course && m_course->LineCount() > 0 ? m_course->Line(0) : nullptr;
  CarRacer& self = const_cast<HumanRacer&>(*this);
  if (!line || line->Count() < 2 || !self.GetVehicle()) return 0.0f;
  const VQVector p = GetPosition();
  const VQVector2 at(p.x, p.y);
  uint32_t segment = 0, ahead = 0;
  float fraction = 0.0f, aheadFraction = 0.0f;
  line->Nearest(at, 0, 0, &segment, &fraction);
  line->Walk(segment, fraction, kAssistAhead + 0.5f * self.GetCar().GetSpeed(), &ahead,
             &aheadFraction);
  const VQVector2 aim = line->PointAt(ahead, aheadFraction) - at;
  const VQVector forward = m_vehicle.Forward();
  const float angle =
      std::atan2(forward.x * aim.y - forward.y * aim.x, forward.x * aim.x + forward.y * aim.y);
  *bend = std::fabs(angle);
  const float speed = self.GetCar().GetSpeed();
  const float look = kAssistLookMin + speed * speed / (2.0f * kAssistDecel);
  float shortest = 1e9f, covered = -fraction * line->Length(segment);
  uint32_t k = segment;
  for (uint32_t guard = 0; guard < line->Count() && covered < look; ++guard) {
    shortest = std::min(shortest, line->Length(k));
    covered += line->Length(k);
    k = line->Next(k);
  }
  if (shortest < 1e9f)
    *limit = kAssistPace * (kAssistSpeedPerLength * shortest + kAssistSpeedOffset);
  // A positive angle lies to the left: steering to the left is negative.
  return -Player_SteeringResponse(angle * kAssistGain, speed);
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
  float bend = 0.0f, limit = 1e9f;
  if (m_steerAssist && m_started)
    car.SetSteering(std::clamp(AssistSteering(&bend, &limit), -1.0f, 1.0f));
  const float throttle = std::clamp(c[CONTROL_THROTTLE], 0.0f, 1.0f);
  // Let go: off, or falling (a key's throttle falls at its back rate, not to 0 at once).
  const bool letGo = throttle <= 0.0f || throttle < m_lastThrottle;
  m_lastThrottle = throttle;
  // Throttle held before the green light does not count until it is released.
  NoteStart(m_startGate.Update(m_started, !letGo,
                               g_track && g_track->m_services.gameMode == GAME_MODE_NETWORK &&
                                   g_track->m_state == RACE_STATE_WAITING));
  if (!m_started) {
    // On the grid: the engine may rev in neutral, the brake holds the car.
    car.SelectGear(CAR_GEAR_NEUTRAL);
    car.SetThrottle(throttle);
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
  const float speed = car.GetSpeed();
  float pedal = !m_startGate.ThrottleToCar()                     ? 0.0f
                : bend > kAssistBend && speed > kAssistEaseSpeed ? std::min(throttle, 0.4f)
                                                                 : throttle;
  if (speed > limit) {
    // Too fast for the line ahead: off the throttle and on the brake.
    pedal = 0.0f;
    brake = std::max(brake, std::clamp((speed - limit) * 0.2f, 0.2f, kAssistBrakeMax));
  }
  if (m_steerAssist && speed > kAssistSpinSpeed &&
      std::max(car.GetWheelSlip(2), car.GetWheelSlip(3)) > kAssistSpin)
    pedal = std::min(pedal, kAssistSpinThrottle);
  car.SetThrottle(pedal);
  car.SetBrake(brake);
  // The rescue control helps a car that is stuck or on its roof.
  if (c[CONTROL_RESCUE] > 0.0f && (car.GetSpeed() < kRescueSpeed || car.GetUpAxisZ() < 0.0f))
    Rescue();
  if (m_steerAssist) {
    m_assistStill = pedal > 0.0f && speed < kAssistStillSpeed ? m_assistStill + dt : 0.0f;
    if (m_assistStill >= kAssistStillTime) {
      m_assistStill = 0.0f;
      Rescue();
    }
  }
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
    const float roll = std::max(0.0f, kFlipUpright - m->m[10]);
    if (roll > 0.0f) {
      const float side = m->m[2] >= 0.0f ? 1.0f : -1.0f;
      const float factor = FlipFactor();
      VQVector spin;
      model->GetOL100(spin);
      const float perKg = side * roll * kFlipTorque - spin.y * kFlipDamping;
      torque = VQVector(0.0f, 1.0f, 0.0f) * (perKg * float(model->GetTotalMass()) * factor);
    }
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
  // While a rescue runs the follower has the car; the controls wait.
  if (!m_follower.Rescuing()) ApplyControls(dt);
  const float* c = m_player ? m_player->m_controls : nullptr;
  Flip(c && m_controlsOn && !m_onPodium && !m_follower.Rescuing() && c[CONTROL_FLIP] > 0.5f);
  if (!m_onPodium && !m_follower.Rescuing() && Fallen()) Rescue();
  if (m_started && !m_onPodium && !m_follower.Rescuing())
    m_lowestUp = std::min(m_lowestUp, GetCar().GetUpAxisZ());
  CarRacer::Update(dt);  // gearbox, pose, effects, sounds
  NoteJump();
  if (m_onPodium) return;
  // The follower keeps the car's place on the line (for rescues and progress) and runs a rescue.
  m_follower.GetLookAheadPoint(m_time);
  m_follower.UpdateFrame(dt);
}
