#include "QVX/race/CarLimits.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "QVX/race/Car.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/FlatGround.h"

namespace {
CarLimits Drive(CarCatalog* catalog, const char* name);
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
  // Settles on its wheels, then flat out.
  for (int k = 0; k < 30; ++k) ground.Step(CAR_LIMITS_FRAME);
  const int perSpan = std::max(1, int(std::lround(CAR_LIMITS_PULL_SPAN / CAR_LIMITS_FRAME)));
  const int perSteady = int(std::lround(CAR_LIMITS_STEADY / CAR_LIMITS_FRAME));
  std::deque<float> speeds;  // the last perSteady frames'
  float top = 0.0f, pull = 0.0f, t = 0.0f;
  for (; t < CAR_LIMITS_LONGEST; t += CAR_LIMITS_FRAME) {
    // The throttle held down, as a player's key (the gearbox lifts it for a shift).
    car.SetThrottle(1.0f);
    car.SetBrake(0.0f);
    car.SetSteering(0.0f);
    ground.Step(CAR_LIMITS_FRAME);
    const VQVector v = car.GetVelocity();
    const float speed = std::hypot(v.x, v.y);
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
  car.Detach();
  car.Release(true);
  out.topSpeed = top;
  out.pull = pull;
  out.seconds = t;
  out.measured = top > 1.0f && pull > 0.0f;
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
