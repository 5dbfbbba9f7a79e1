#include "QVX/race/CarLimits.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "QVX/race/Car.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/FlatGround.h"

namespace {

CarLimits Drive(CarCatalog* catalog, const char* name);

// The most acceleration a car's way held for CAR_LIMITS_HOLD on end (m/s^2 on the ground plane):
// places CAR_LIMITS_HOLD_STEP apart, the mean velocity between each two, its change between
// two such steps, the least of those changes over CAR_LIMITS_HOLD.
class HeldAcceleration {
 public:
  // The car's place every frame of CAR_LIMITS_FRAME.
  void Add(const VQVector& at) {
    if (m_frames++ % kPerStep != 0) return;
    if (m_havePlace) {
      const float vx = (at.x - m_place.x) / kStep, vy = (at.y - m_place.y) / kStep;
      if (m_haveVelocity) {
        m_changes.push_back(std::hypot(vx - m_vx, vy - m_vy) / kStep);
        if (m_changes.size() > kChanges) m_changes.pop_front();
        if (m_changes.size() == kChanges)
          m_most = std::max(m_most, *std::min_element(m_changes.begin(), m_changes.end()));
      }
      m_vx = vx;
      m_vy = vy;
      m_haveVelocity = true;
    }
    m_place = at;
    m_havePlace = true;
  }
  float Most() const { return m_most; }

 private:
  static constexpr int kPerStep = int(CAR_LIMITS_HOLD_STEP / CAR_LIMITS_FRAME + 0.5f);
  static constexpr float kStep = float(kPerStep) * CAR_LIMITS_FRAME;
  static constexpr size_t kChanges = size_t(CAR_LIMITS_HOLD / CAR_LIMITS_HOLD_STEP + 0.5f);
  int m_frames = 0;
  bool m_havePlace = false, m_haveVelocity = false;
  VQVector m_place{0, 0, 0};
  float m_vx = 0.0f, m_vy = 0.0f, m_most = 0.0f;
  std::deque<float> m_changes;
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
  if (!car.Create(catalog, &ground, setup) || !car.Attach()) return out;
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
    if (int(speeds.size()) > perSpan)
      pull = std::max(pull, (speed - speeds[speeds.size() - 1 - size_t(perSpan)]) /
                                (float(perSpan) * CAR_LIMITS_FRAME));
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
    HeldAcceleration held;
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
    HeldAcceleration held;
    for (float s = 0.0f; s < CAR_LIMITS_TURN_RAMP + CAR_LIMITS_TURN_HELD; s += CAR_LIMITS_FRAME) {
      speed = frame(speed < target ? 1.0f : 0.0f, 0.0f, std::min(1.0f, s / CAR_LIMITS_TURN_RAMP));
      held.Add(car.GetPosition());
    }
    out.grip = std::max(out.grip, held.Most());
    stop(nullptr);
  }
  car.Detach();
  car.Release(true);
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
