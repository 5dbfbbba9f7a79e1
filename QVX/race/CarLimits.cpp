#include "QVX/race/CarLimits.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "QVX/race/Car.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/CarReferee.h"
#include "QVX/race/FlatGround.h"

namespace {

CarLimits Drive(CarCatalog* catalog, const char* name);

// The most acceleration a car's way held for REFEREE_HARD_TIME on end (m/s^2 on the ground
// plane), as the network referee measures it: a referee that binds nothing else is sent the
// car's place every third frame (20 states a second, as a machine sends them).
class HeldAcceleration {
 public:
  explicit HeldAcceleration(const VQVector& at) {
    m_referee.Setup(nullptr, 1.0e4f, 1.0e6f, 1.0e6f);
    m_referee.Reset(at);
    m_referee.Start(0.0f);
  }
  void Add(const VQVector& at) {
    m_time = CAR_LIMITS_FRAME * float(++m_frames);
    if (m_frames % 3 == 0) m_referee.JudgeState(at, VQVector(0.0f, 0.0f, 0.0f), m_time, m_time);
  }
  float Most() const { return m_referee.Hardest(); }

 private:
  CarReferee m_referee;
  int m_frames = 0;
  float m_time = 0.0f;
};

}  // namespace

CarLimits CarLimits_Measure(CarCatalog* catalog, const char* name) {
  CarLimits out;
  if (!catalog || !name || !catalog->Find(name)) return out;
  // Heard by nobody: the measured car makes no sound.
  const bool silent = catalog->m_silent;
  catalog->m_silent = true;
  const CarLimits measured = Drive(catalog, name);
  catalog->m_silent = silent;
  return measured;
}

namespace {

CarLimits Drive(CarCatalog* catalog, const char* name) {
  CarLimits out;
  FlatGround ground;
  Car car;
  CarSetup setup;
  setup.carName = name;
  setup.horn = false;
  setup.detail = 0;
  // Nothing draws the measured car: it makes no particle effects (and a race's log, measured at
  // its start, names only its own cars' effects).
  const uint32_t effects = catalog->m_effectLevel;
  catalog->m_effectLevel = 0;
  const bool made = car.Create(catalog, &ground, setup);
  catalog->m_effectLevel = effects;
  if (!made || !car.Attach()) return out;
  const auto frame = [&](float throttle, float brake, float steering) {
    car.SetThrottle(throttle);
    car.SetBrake(brake);
    car.SetSteering(steering);
    ground.Step(CAR_LIMITS_FRAME);
    const VQVector v = car.GetVelocity();
    return std::hypot(v.x, v.y);
  };
  // Settles on its wheels, then flat out.
  for (int k = 0; k < 30; ++k) ground.Step(CAR_LIMITS_FRAME);
  const int perSpan = std::max(1, int(std::lround(CAR_LIMITS_PULL_SPAN / CAR_LIMITS_FRAME)));
  const int perSteady = int(std::lround(CAR_LIMITS_STEADY / CAR_LIMITS_FRAME));
  std::deque<float> speeds;  // the last perSteady frames'
  float top = 0.0f, pull = 0.0f, t = 0.0f;
  for (; t < CAR_LIMITS_LONGEST; t += CAR_LIMITS_FRAME) {
    // The throttle held down, as a player's key (the gearbox lifts it for a shift).
    const float speed = frame(1.0f, 0.0f, 0.0f);
    if (!std::isfinite(speed)) break;
    speeds.push_back(speed);
    if (int(speeds.size()) > perSpan) {
      const float from = speeds[speeds.size() - 1 - size_t(perSpan)];
      const float gain = (speed - from) / CAR_LIMITS_PULL_SPAN;
      pull = std::max(pull, gain);
      const int at = std::clamp(int(from / CAR_LIMITS_PULL_STEP), 0, CAR_LIMITS_PULL_SPEEDS - 1);
      out.pullAt[at] = std::max(out.pullAt[at], gain);
    }
    top = std::max(top, speed);
    if (int(speeds.size()) > perSteady) {
      speeds.pop_front();
      if (speed - speeds.front() < CAR_LIMITS_STEADY_GAIN && speed > 1.0f) break;
    }
  }
  out.topSpeed = top;
  out.pull = pull;
  out.seconds = t;
  out.measured = top > 1.0f && pull > 0.0f;
  // Full brake from the top speed until it stands.
  const auto stop = [&](HeldAcceleration* held) {
    for (float s = 0.0f; s < CAR_LIMITS_LONGEST; s += CAR_LIMITS_FRAME) {
      const float speed = frame(0.0f, 1.0f, 0.0f);
      if (held) held->Add(car.GetPosition());
      if (!(speed > 0.2f)) break;
    }
  };
  if (out.measured) {
    HeldAcceleration held(car.GetPosition());
    stop(&held);
    out.braking = held.Most();
  }
  // The steering runs, each from standing, straight ahead; the car stops after each (an
  // endless ground: whichever way it faces then).
  for (const float part : CAR_LIMITS_TURN_SPEEDS) {
    if (!out.measured || car.GetUpAxisZ() < 0.5f) break;
    const float target = part * top;
    float speed = 0.0f;
    for (float s = 0.0f; s < CAR_LIMITS_LONGEST && speed < target; s += CAR_LIMITS_FRAME)
      speed = frame(1.0f, 0.0f, 0.0f);
    HeldAcceleration held(car.GetPosition());
    for (float s = 0.0f; s < CAR_LIMITS_TURN_RAMP + CAR_LIMITS_TURN_HELD; s += CAR_LIMITS_FRAME) {
      speed = frame(speed < target ? 1.0f : 0.0f, 0.0f, std::min(1.0f, s / CAR_LIMITS_TURN_RAMP));
      held.Add(car.GetPosition());
    }
    out.grip = std::max(out.grip, held.Most());
    stop(nullptr);
  }
  // Flat out again from standing, each gear held until the speed stops rising in it, then the
  // next (a player's own gearbox, or a driver who shifts later than the automatic one): the
  // most it pulls at each speed in any gear.
  if (out.measured && car.GetUpAxisZ() >= 0.5f) {
    car.SetManualGearbox(true);
    car.SetClutch(1.0f);
    car.SelectGear(CAR_GEAR_FIRST);
    const int perGear = int(std::lround(CAR_LIMITS_GEAR_HELD / CAR_LIMITS_FRAME));
    speeds.clear();
    for (float s = 0.0f; s < CAR_LIMITS_LONGEST; s += CAR_LIMITS_FRAME) {
      const float speed = frame(1.0f, 0.0f, 0.0f);
      if (!std::isfinite(speed)) break;
      speeds.push_back(speed);
      if (int(speeds.size()) > perSpan) {
        const float from = speeds[speeds.size() - 1 - size_t(perSpan)];
        const int at = std::clamp(int(from / CAR_LIMITS_PULL_STEP), 0, CAR_LIMITS_PULL_SPEEDS - 1);
        out.pullAt[at] = std::max(out.pullAt[at], (speed - from) / CAR_LIMITS_PULL_SPAN);
      }
      if (int(speeds.size()) > perGear) {
        speeds.pop_front();
        if (speed - speeds.front() < CAR_LIMITS_STEADY_GAIN) {
          if (car.GetGear() >= car.GetGearCount() + 1) break;
          car.ShiftGear(1);
          speeds.clear();
        }
      }
    }
    car.SetManualGearbox(false);
  }
  car.Detach();
  car.Release(true);
  // From each speed up: the most it pulls at that speed or faster.
  for (int k = CAR_LIMITS_PULL_SPEEDS - 1; k-- > 0;)
    out.pullAt[k] = std::max(out.pullAt[k], out.pullAt[k + 1]);
  out.measured = out.measured && out.braking > 0.0f && out.grip > 0.0f;
  return out;
}

}  // namespace

const CarLimits& CarLimits_Of(CarCatalog* catalog, const char* name) {
  static const CarLimits kNone;
  CarClassInfo* info = catalog && name ? catalog->Find(name) : nullptr;
  if (!info) return kNone;
  if (!info->limitsTried) {
    info->limitsTried = true;
    info->limits = CarLimits_Measure(catalog, name);
  }
  return info->limits;
}

float CarLimits_ComputerTyreGrip(CarCatalog* catalog, const char* name) {
  if (!catalog || !name || !catalog->Find(name)) return 1.0f;
  const CarLimits& l = CarLimits_Of(catalog, name);
  if (!l.measured || !(l.grip > 0.0f) || !std::isfinite(l.grip)) return 1.0f;
  return std::clamp(l.grip / CAR_LINE_GRIP, CAR_COMPUTER_GRIP_MIN, CAR_COMPUTER_GRIP_MAX);
}

float CarLimits_LinePace(CarCatalog* catalog, const char* name) {
  const CarClassInfo* info = catalog && name ? catalog->Find(name) : nullptr;
  if (!info) return 1.0f;
  if (info->classIndex == CAR_MONSTER_CLASS) return CAR_MONSTER_BEND_PACE;
  return std::sqrt(CarLimits_ComputerTyreGrip(catalog, name));
}
