// A local human driver in a race: the chosen class's game car (its scene model with the
// driver's paint and race number, effects, sounds and the detailed CAR_2 vehicle model) driven
// by the player's bound controls: steering, throttle, brake, park brake, lights and horn, the
// gears by the automatic gearbox unless the driver's profile asks for the manual one. The car is
// held in neutral on the grid until the green light (throttle held through the lights counts
// only once released), the flip control rolls a car on its side or roof back onto its wheels,
// and a rescue (the rescue control while the car is stuck or on its roof,
// a fall off the world, or the lap tracker seeing no progress for a long lap) puts it back onto
// the computer line, facing along it, from where it drives on. A line follower (AIDriver of the human kind) keeps the
// car's place on the line, which the rescue and the computer drivers read.
#pragma once

#include <cstdint>

#include "QVX/race/FollowedCarRacer.h"
#include "QVX/race/RaceStart.h"

class Player;

class HumanRacer : public FollowedCarRacer {
 public:
  // setup: the car to make (class name, paint, number, detail; its computer flag is cleared and
  // the manual gearbox comes from the player's profile). course: the track's computer lines.
  HumanRacer(Player* player, CarCatalog* catalog, TrackCarEnvironment* environment,
             const CarSetup& setup, const AICourse* course, int32_t viewIndex);
  ~HumanRacer() override;
  HumanRacer(const HumanRacer&) = delete;
  HumanRacer& operator=(const HumanRacer&) = delete;

  const char* GetName() const override;
  void PlaceAtStart(const VQVector& position, float heading) override;
  void ReleaseCar() override;
  void Update(float dt) override;
  void PrepareRace(bool grid, uint32_t index) override;
  void PreparePractice(bool flag) override;
  void BeginRace() override;
  void Finish() override {
    m_finished = true;
    LeaveRacingLine();
  }
  void PlaceOnPodium(uint32_t place, const VQVector& position, float heading) override;
  int32_t GetViewIndex() const override { return m_viewIndex; }
  Player* GetOwner() const override { return m_player; }

  // Starts a rescue (whatever the speed). Nothing while one runs or on the podium.
  void Rescue();
  // The host put this car back on `position` (facing `heading`, on the line at segment and
  // fraction): its states there were refused. The rescue's fade-out and fade-in put it there.
  // False with no car, on the podium, or while a rescue runs.
  bool PutBack(const VQVector& position, float heading, uint32_t segment, float fraction);
  bool Started() const { return m_started; }
  bool Finished() const { return m_finished; }
  Player* GetPlayer() const { return m_player; }
  // In a network race the referee credits this car's checkpoints and laps, as every car's.
  void SetRefereed(bool refereed) { m_refereed = refereed; }
  float Speed() { return GetCar().IsCreated() ? GetCar().GetSpeed() : 0.0f; }
  // The lowest the body's up axis has pointed toward the sky (its z component: 1 upright, 0 on
  // its side, -1 on its roof) while the car was driven in this round (from the green light, not
  // while a rescue or the podium holds it).
  float LowestUpAxis() const { return m_lowestUp; }
  // How many times the ordinary flip torque the car's class takes.
  float FlipFactor();

  // When false the controls are not read and the pedals are released (a menu is shown or the
  // race is paused).
  bool m_controlsOn = true;
  // When false the player's bindings are not polled: the control values already in
  // Player::m_controls drive the car (tests and tools set them directly).
  bool m_readBindings = true;
  // When true the car steers itself along the computer line, eases the throttle in sharp bends
  // and brakes down to the computer drivers' speed for the line ahead, and asks for a rescue
  // when the car stands still or gains no ground under throttle for a few seconds; the driver's throttle, brake
  // and rescue still count (scripted runs that cannot see).
  bool m_steerAssist = false;

 private:
  void ApplyControls(float dt);
  // Hands a false start's beginning or end to the game (the message on the view, the sound).
  void NoteStart(StartAction action);
  // The flip control, held: a torque about the car's forward axis that rolls a car lying on its
  // side or roof back onto its wheels and brakes the roll on the way, so that the car stays on
  // its wheels however long the control is held (none near upright, and none when not held).
  void Flip(bool held);
  // The assist's steering toward the line ahead, how sharp the bend ahead is (radians), the
  // speed the line ahead allows (m/s), the speed the cars ahead allow (m/s; 1e9 when none holds
  // it, and within `limit`) and whether a car is right on its tail.
  float AssistSteering(float* bend, float* limit, float* carLimit, bool* tailed) const;
  // The car's travel lies well off its heading: its tail has stepped out.
  bool Sliding() const;
  // The car travels backwards (backing up, in reverse or rolling back).
  bool Backing() const;
  // The assist's stuck tests, run each frame the car is driven with the player's throttle and
  // the pedal the car gets: why the car is stuck ("stands still": under throttle for three
  // seconds; "is held back": slow and not speeding up under throttle, caught on another car;
  // "gains no ground": too little way along the line in six seconds of throttle, scraping
  // along a barrier or turned round; not counted while `behind`: the assist holds the car behind
  // a car ahead), or null.
  const char* AssistStuck(float dt, float throttle, float pedal, float speed, bool behind);
  // True when the car has fallen through or off the world (kFallenHeight below the ground).
  bool Fallen() const;

  Player* m_player;
  int32_t m_viewIndex;
  float m_time = 0.0f;
  float m_lowestUp = 1.0f;
  bool m_manual = false;
  // Throttle pressed before the green light is a false start: no throttle reaches the car until
  // it is let go or the green light comes. A pedal that is let go falls at its back rate and may take several frames to
  // reach 0: letting go is seen as the throttle falling, against the last frame's value.
  StartGate m_startGate;
  float m_lastThrottle = 0.0f;
  float m_assistStill = 0.0f;     // seconds the assisted car has stood still under throttle
  float m_assistSpan = 0.0f;      // seconds of the stretch the gain along the line is counted over
  float m_assistFrom = 0.0f;      // the line distance at the stretch's start (metres)
  float m_assistHeld = 0.0f;      // seconds of slow full throttle without speeding up
  float m_assistHeldFrom = 0.0f;  // the speed they started at (m/s)
  // A car a rescue has put down, and a car released at its start (the green light, or the
  // practice round's start under the fly-in), stands there on its brake until the player gives
  // throttle or brake: the rescues the follower had made when this car was last held.
  uint32_t m_rescuesHeld = 0;
  bool m_holdUntilDriven = false;
  bool m_started = false, m_finished = false, m_onPodium = false;
};
