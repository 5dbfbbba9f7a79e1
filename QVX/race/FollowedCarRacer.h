// A race car whose place on the computer-driver line is kept by a line follower (an AIDriver
// that does not drive): the local human's car and a remote player's car. The follower gives the
// rescue its placement and the standings their progress; the racer remembers its grid place, to
// which each round returns, and notices when the car was put somewhere else in one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "QVX/race/AIDriver.h"
#include "QVX/race/Car.h"
#include "QVX/race/CarCatalog.h"
#include "QVX/race/CarLimits.h"
#include "QVX/race/CarReferee.h"
#include "QVX/race/CarVehicle.h"
#include "QVX/race/TrackCars.h"
#include "Zentri/vehicle/TolvuCarModel.h"

class FollowedCarRacer : public CarRacer {
 public:
  FollowedCarRacer(CarCatalog* catalog, TrackCarEnvironment* environment, const CarSetup& setup,
                   uint32_t driverType, const AICourse* course, AIDriverKind followerType)
      : CarRacer(catalog, environment, setup, driverType), m_course(course) {
    m_follower.Setup(followerType, AIParameters());
  }

  // After a jump (a rescue or a received state put the car elsewhere) the previous position is
  // the new one: the jump crosses no checkpoint line.
  VQVector GetPreviousPosition() const override {
    return m_jumped ? GetPosition() : CarRacer::GetPreviousPosition();
  }
  // Makes the car on its grid place, held in neutral with the manual gearbox (the automatic
  // one would take a held brake for a wish to reverse), and puts the follower on it.
  void PlaceAtStart(const VQVector& position, float heading) override {
    DetachFollower();
    m_gridAt = position;
    m_gridHeading = heading;
    CarRacer::PlaceAtStart(position, heading);
    if (!GetVehicle()) return;
    Car& car = GetCar();
    car.SetManualGearbox(true);
    car.SelectGear(CAR_GEAR_NEUTRAL);
    m_vehicle.SetCar(&car);
    m_follower.Attach(&m_vehicle, m_course);
  }
  void ReleaseCar() override {
    DetachFollower();
    CarRacer::ReleaseCar();
  }

  // The lap tracker counts the car's lines on the way its referee took (a remote car's always;
  // a car of this machine's in a network race, where the referee credits every car).
  const std::vector<VQVector>* GetTrackedPath() const override {
    return m_refereed ? &m_trackedPath : nullptr;
  }
  const CarReferee& Referee() const { return m_referee; }
  // The green light on the network's clock (`now`, of the first race frame after it).
  void StartReferee(float now) { m_referee.Start(now); }

  bool Rescuing() const { return m_follower.Rescuing(); }
  uint32_t GetRescueMoves() const override { return m_follower.m_rescueMoves; }
  // Over the finish line: the car no longer meets the cars still racing (they pass through it
  // wherever it rolls out or stops), is nobody's traffic, and its follower no longer rescues
  // it, nor makes it meet the others again after a rescue.
  void LeaveRacingLine() {
    m_follower.m_state = AISTATE_FINISHED;
    if (GetVehicle()) m_vehicle.SetCollisions(false);
  }
  bool LeftRacingLine() const { return m_follower.m_state == AISTATE_FINISHED; }
  bool HasCar() { return GetVehicle() != nullptr; }
  AIDriver& Follower() { return m_follower; }

 protected:
  void DetachFollower() {
    m_follower.Attach(nullptr, nullptr);
    m_vehicle.SetCar(nullptr);
  }
  // Puts the car back on its grid place at rest, collidable, seen, in neutral with the manual
  // gearbox, its progress along the lap forgotten; the car, or null without one.
  Car* ReturnToGrid() {
    if (!GetVehicle()) return nullptr;
    Car& car = GetCar();
    car.SetFrozen(false);
    car.GetModel()->SetStartPlacement(m_gridAt, VQVector(0.0f, 0.0f, m_gridHeading));
    car.Reset();
    car.SetBodyAlpha(1.0f);
    car.GetModel()->m_collidable = 1;
    car.SetManualGearbox(true);
    car.SelectGear(CAR_GEAR_NEUTRAL);
    ResetProgress();
    return &car;
  }
  // After CarRacer::Update: a car that moved farther than kTeleport in this frame was put
  // somewhere else.
  void NoteJump() {
    const VQVector jump = GetPosition() - CarRacer::GetPreviousPosition();
    m_jumped = jump.Dot(jump) > kTeleport * kTeleport;
  }

  // Sets the referee up for what a car of the car's class can do (measured from the class's
  // own car, once per class) on the computer line, and stands it on its grid place (a round's
  // start).
  void ResetReferee() {
    // (Only a remote car's states are judged: this machine's own car is followed.)
    const CarClassInfo* info =
        GetVehicle() && GetDriverType() == TRACK_DRIVER_REMOTE ? GetCar().GetClass() : nullptr;
    const CarLimits& limits = info ? CarLimits_Of(GetCatalog(), info->name.c_str()) : CarLimits();
    m_referee.Setup(m_course && m_course->LineCount() > 0 ? m_course->Line(0) : nullptr,
                    limits.topSpeed, limits.pull, std::max(limits.grip, limits.braking),
                    limits.measured ? limits.pullAt : nullptr);
    m_referee.Reset(m_gridAt);
    m_trackedPath.clear();
  }

  static constexpr float kTeleport = 5.0f;

  const AICourse* m_course;
  CarVehicle m_vehicle;
  AIDriver m_follower;
  bool m_jumped = false;
  CarReferee m_referee;
  bool m_refereed = false;
  std::vector<VQVector> m_trackedPath;  // this frame's, from the referee
  // The grid place: each round starts there again (rescues and the podium move the car's start
  // placement).
  VQVector m_gridAt{0, 0, 0};
  float m_gridHeading = 0.0f;
};
