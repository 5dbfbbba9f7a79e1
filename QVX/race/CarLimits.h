// What a car of a class can do, measured from the class's own car: a car of the class is made on
// a flat ground of its own and driven as a player would, with its automatic gearbox. Flat out
// from rest on a long straight until its speed stops rising: its top speed is the speed it holds
// there, its pull the most its speed rose in any CAR_LIMITS_PULL_SPAN seconds of the run (per
// second), and from each speed the most its speed rose so at that speed or faster (its pull
// table); a second run from standing with each gear held until the speed stops rising in it
// (a player's own gearbox, a driver who shifts later) adds to that table. Then full brake
// from that top speed until it stands: its braking. And from a few
// speeds (CAR_LIMITS_TURN_SPEEDS of its top speed), the steering wound from straight ahead to
// full lock over CAR_LIMITS_TURN_RAMP seconds while the throttle holds the speed, until the
// tyres let go and the car slides: its grip sideways. Braking and grip are the most the car's
// way held for a second on end, measured by the network referee (CarReferee.h), which holds
// a car to them.
// Measured once per class and kept in the class's entry of the catalog.
#pragma once

class CarCatalog;
struct CarClassInfo;

// Measured with the player's model of the class (the one a player's machine drives the car with).
struct CarLimits {
  float topSpeed = 0.0f;  // m/s on flat ground
  float pull = 0.0f;      // m/s^2, the most forward acceleration from rest to the top speed
  float seconds = 0.0f;   // of the car's time to reach the top speed
  float braking = 0.0f;   // m/s^2, held for a second under full brake from the top speed
  float grip = 0.0f;      // m/s^2, sideways, held for a second in the steering runs
  // m/s^2, the most its speed rose in CAR_LIMITS_PULL_SPAN seconds of the flat-out run from
  // each speed up (entry i: from i * CAR_LIMITS_PULL_STEP m/s or faster; 0 beyond its top
  // speed): how hard it pulls at a speed, which falls as it goes faster.
  float pullAt[64] = {};
  bool measured = false;  // false: the car could not be made (no display device, no model)
};

// The run's frame (seconds), the longest run, and how little the speed may rise over
// CAR_LIMITS_STEADY seconds at the top speed.
constexpr float CAR_LIMITS_FRAME = 1.0f / 60.0f;
constexpr float CAR_LIMITS_LONGEST = 120.0f;
constexpr float CAR_LIMITS_STEADY = 4.0f;
constexpr float CAR_LIMITS_STEADY_GAIN = 0.05f;
constexpr float CAR_LIMITS_PULL_SPAN = 0.1f;
// The speeds of the pull table: one each this many m/s, as many as CarLimits::pullAt holds.
constexpr float CAR_LIMITS_PULL_STEP = 1.5f;
// Each gear is held until the speed rose less than CAR_LIMITS_STEADY_GAIN in this long.
constexpr float CAR_LIMITS_GEAR_HELD = 0.5f;
constexpr int CAR_LIMITS_PULL_SPEEDS = int(sizeof(CarLimits::pullAt) / sizeof(float));
// The steering runs: from these parts of the top speed, the lock wound on over this long, then
// held this long.
constexpr float CAR_LIMITS_TURN_SPEEDS[] = {0.3f, 0.5f, 0.7f};
constexpr float CAR_LIMITS_TURN_RAMP = 3.0f;
constexpr float CAR_LIMITS_TURN_HELD = 2.0f;

// Drives a car of the class `name` of `catalog` on a flat ground of its own; the limits
// (measured false when the car could not be made).
CarLimits CarLimits_Measure(CarCatalog* catalog, const char* name);
// The class's limits, measured on first use and kept in the catalog's entry.
const CarLimits& CarLimits_Of(CarCatalog* catalog, const char* name);

// The sideways grip (m/s^2, as CarLimits::grip measures it) of the car the computer line's
// speeds are written for, and that a computer car (on the simpler model, whose tyres hold the
// ground's friction whatever their class) has: the junior's.
constexpr float CAR_LINE_GRIP = 7.6f;
// A computer car's tyres hold the ground's friction times its class's grip over CAR_LINE_GRIP
// (so that it holds the road as the player's car of its class does), between these.
constexpr float CAR_COMPUTER_GRIP_MIN = 0.8f;
constexpr float CAR_COMPUTER_GRIP_MAX = 1.3f;
float CarLimits_ComputerTyreGrip(CarCatalog* catalog, const char* name);
// The share of the computer line's speed limits a computer driver of the class holds: the speed
// through a bend of a given radius, and the speed a car can still brake from before one, grow
// with the square root of its tyres' grip, so the square root of CarLimits_ComputerTyreGrip.
// The monster truck's class keeps CAR_MONSTER_BEND_PACE (it tips before it slides). 1 when the
// class's car cannot be measured.
float CarLimits_LinePace(CarCatalog* catalog, const char* name);
