// Another machine's car in a race on a generated track: the game car of that player's class
// (with its paint and race number, in the track's car group), moved by the car states that
// arrive from its machine where it could have driven to, and put on the place of a rescue made
// there (where it was seen, when that place lies ahead of its reach), whatever states arrive
// while the rescue runs.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <memory>

#include "QVX/race/CarCatalog.h"
#include "QVX/race/RemoteRacer.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "tests/race/race_world.h"

using namespace racetest;

namespace {

class RemoteCar : public RaceWorld {
 protected:
  void TearDown() override {
    race_.reset();
    remote_.reset();
    RaceWorld::TearDown();
  }
  void Load() {
    race_ = std::make_unique<RaceSession>();
    RaceSessionConfig c = Config("harbour", 1, 3);
    c.carClass = "sport";
    c.gameMode = GAME_MODE_SINGLE;
    ASSERT_TRUE(race_->Load(c)) << race_->m_error;
    CarSetup setup;
    setup.carName = "sport";
    setup.number = 7;
    setup.detail = 0;
    remote_ = std::make_unique<RemoteRacer>(1, "Remote", race_->GetCarCatalog(),
                                            race_->GetCarEnvironment(), setup, &race_->GetCourse(),
                                            &race_->GetTrack());
    ASSERT_TRUE(race_->AddRacer(remote_.get(), &remote_->Follower())) << race_->m_error;
    ASSERT_TRUE(remote_->HasCar());
    ASSERT_TRUE(race_->Start()) << race_->m_error;
    for (int i = 0; i < 3000 && race_->RaceTime() <= 0.0f; ++i) race_->Frame();
    ASSERT_GT(race_->RaceTime(), 0.0f);
    remote_->StartReferee(race_->RaceTime());
  }
  bool Receive(const RemoteCarState& s, RefereeVerdict expected = REFEREE_TAKEN) {
    RefereeVerdict verdict = REFEREE_OLD;
    return remote_->Receive(s, race_->RaceTime(), &verdict) && verdict == expected;
  }
  // A state of the car as its machine would send it: at `at`, facing along +y at `speed`.
  RemoteCarState State(const VQVector& at, float speed) {
    RemoteCarState s;
    s.raceTime = race_->RaceTime() + 0.001f * float(++sent_);
    s.position = at;
    remote_->GetVehicle()->GetOrientation(s.orientation);
    s.velocity = VQVector(0.0f, speed, 0.0f);
    s.pedal = 0.5f;
    s.gear = 3;
    s.horn = true;
    return s;
  }

  std::unique_ptr<RaceSession> race_;
  std::unique_ptr<RemoteRacer> remote_;
  int sent_ = 0;
  RefereeVerdict verdict_ = REFEREE_OLD;
};

TEST_F(RemoteCar, IsTheClassGameCarAndFollowsItsMachinesStates) {
  Load();
  EXPECT_EQ(remote_->GetDriverType(), uint32_t(TRACK_DRIVER_REMOTE));
  Car* car = remote_->GetGameCar();
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->GetRoot(), nullptr);
  EXPECT_EQ(race_->GetCarRoot(race_->ParticipantCount() - 1), car->GetRoot());
  ASSERT_NE(car->GetClass(), nullptr);
  EXPECT_EQ(car->GetClass()->name, "sport");
  // A state far from the car puts it there at once, in the sender's gear (its horn is a sound,
  // and this race has no sound device).
  const VQVector target = remote_->GetPosition() + VQVector(0.0f, 6.0f, 0.0f);
  // Time to have driven there from rest since the green light.
  for (int i = 0; i < 90; ++i) race_->Frame();
  ASSERT_TRUE(Receive(State(target, 5.0f)));
  race_->Frame();
  EXPECT_LT(Distance2D(remote_->GetPosition(), target), 0.3f);
  EXPECT_EQ(car->GetGear(), 3);
  // A jump farther than the car could have driven since (a hundredth of a second) is refused:
  // the car stays where it was seen.
  const VQVector far = remote_->GetPosition() + VQVector(0.0f, 4.0f * REFEREE_LINE_SLACK, 0.0f);
  EXPECT_TRUE(Receive(State(far, 5.0f), REFEREE_OUT_OF_REACH));
  // So is a state faster than its class, and one older than the last taken.
  EXPECT_TRUE(Receive(State(target, 2.0f * REFEREE_SPEED_MARGIN * remote_->Referee().TopSpeed()),
                      REFEREE_TOO_FAST));
  RemoteCarState old = State(target, 5.0f);
  old.raceTime -= 1.0f;
  EXPECT_TRUE(Receive(old, REFEREE_OLD));
  race_->Frame();
  EXPECT_LT(Distance2D(remote_->GetPosition(), target), 1.0f);
  EXPECT_GT(remote_->Referee().TopSpeed(), 30.0f);
}

// The referee holds the car to what its class's own car can do: the top speed and the pull it
// reached flat out on flat ground. From rest at the green light a place is taken only as far as
// that pull (with its margin) takes the car; a jump 0.65 s after the green light a metre beyond
// that is refused, aside or ahead, while a place the pull reaches is taken.
TEST_F(RemoteCar, FromRestAStateIsTakenOnlyAsFarAsTheClassPulls) {
  Load();
  const CarLimits& limits = CarLimits_Of(race_->GetCarCatalog(), "sport");
  ASSERT_TRUE(limits.measured);
  const CarReferee& r = remote_->Referee();
  EXPECT_EQ(r.TopSpeed(), limits.topSpeed);
  EXPECT_EQ(r.Pull(), limits.pull);
  EXPECT_EQ(r.HardBound(), REFEREE_GRIP_MARGIN * std::max(limits.grip, limits.braking));
  const VQVector grid = r.SeenAt();  // its grid place, where it stands until the green light
  const float green = race_->RaceTime();
  while (race_->RaceTime() < green + 0.65f) race_->Frame();
  // (Its machine's green light may have come REFEREE_START_EARLY before this one's.)
  const float t = race_->RaceTime() - green + REFEREE_START_EARLY;
  const float pulled = 0.5f * r.PullBound() * t * t;
  // Beyond that pull, aside or ahead: refused (at the class's top speed it would be 40 m on).
  const float beyond = pulled + REFEREE_SLACK + 1.0f;
  ASSERT_LT(beyond, 0.5f * r.SpeedBound() * (t - REFEREE_START_EARLY));
  EXPECT_TRUE(Receive(State(grid + VQVector(beyond, 0.0f, 0.0f), 0.0f), REFEREE_OUT_OF_REACH));
  EXPECT_TRUE(Receive(State(grid + VQVector(0.0f, beyond, 0.0f), 5.0f), REFEREE_OUT_OF_REACH));
  // Just short of what the pull reaches: taken.
  EXPECT_TRUE(Receive(State(grid + VQVector(0.0f, 0.9f * pulled, 0.0f), r.PullBound() * t)));
}

TEST_F(RemoteCar, ACarThatStandsIsOutOfTheOthersWayUntilItDrivesOn) {
  Load();
  const VQVector at = remote_->GetPosition();
  // Its machine keeps sending one place (a player who does not drive, a car held by a wall):
  // once it has stood there REMOTE_STANDING_AFTER, nothing meets it.
  int frame = 0;
  for (; frame < int(0.5f / SIMULATION_DEFAULT_STEP); ++frame) {
    if (frame % 5 == 0) Receive(State(at, 0.0f));
    race_->Frame();
  }
  EXPECT_FALSE(remote_->Standing());
  EXPECT_EQ(remote_->GetVehicle()->m_collidable, 1);
  for (; frame < int((REMOTE_STANDING_AFTER + 1.0f) / SIMULATION_DEFAULT_STEP); ++frame) {
    if (frame % 5 == 0) Receive(State(at, 0.0f));
    race_->Frame();
  }
  EXPECT_TRUE(remote_->Standing());
  EXPECT_FALSE(remote_->Absent());
  EXPECT_EQ(remote_->GetVehicle()->m_collidable, 0);
  EXPECT_EQ(remote_->Follower().m_absent, 1);  // nobody's traffic
  // It drives off: it meets the others again once no car is near it.
  // (From rest, gaining speed as its class's car does flat out.)
  const float pull = remote_->Referee().Pull();
  for (int i = 1; i <= 90 && (i <= 10 || remote_->Standing()); ++i) {
    const float t = 2.0f * SIMULATION_DEFAULT_STEP * float(i);
    ASSERT_TRUE(Receive(State(at + VQVector(0.0f, 0.5f * pull * t * t, 0.0f), pull * t)));
    for (int k = 0; k < 2; ++k) race_->Frame();
  }
  EXPECT_FALSE(remote_->Standing());
  EXPECT_EQ(remote_->Follower().m_absent, 0);
  for (int i = 0; i < 400 && remote_->GetVehicle()->m_collidable == 0; ++i) race_->Frame();
  EXPECT_EQ(remote_->GetVehicle()->m_collidable, 1);
}

TEST_F(RemoteCar, StandsOnItsGridPlaceUntilItsMachineReports) {
  Load();
  const VQVector grid = remote_->GetPosition();
  for (int i = 0; i < int(3.0f / SIMULATION_DEFAULT_STEP); ++i) race_->Frame();
  EXPECT_LT(Distance2D(remote_->GetPosition(), grid), 0.05f);
  EXPECT_NEAR(remote_->GetPosition().z, grid.z, 0.1f);
  // Its first state sets it going.
  ASSERT_TRUE(Receive(State(grid + VQVector(0.0f, 0.2f, 0.0f), 8.0f)));
  for (int i = 0; i < 20; ++i) race_->Frame();
  EXPECT_GT(Distance2D(remote_->GetPosition(), grid), 1.0f);
}

TEST_F(RemoteCar, ARescueFromItsMachinePutsItOnThatPlace) {
  Load();
  const Track& t = race_->GetTrack();
  ASSERT_GT(t.m_aiLineCount, 0u);
  const TrackAILine* line = t.m_aiLines[0];
  ASSERT_GT(line->Count(), 20u);
  const uint32_t at = line->Count() / 2;  // half a lap away from the grid
  const VQVector2 p = line->points[at];
  const VQVector place(p.x, p.y, remote_->GetPosition().z + 0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  bool taken = false;
  EXPECT_FALSE(remote_->Rescue(VQVector(nan, 0, 0), 0.0f, race_->RaceTime(), &taken));
  EXPECT_FALSE(remote_->Rescue(place, nan, race_->RaceTime(), &taken));
  EXPECT_FALSE(remote_->Rescuing());
  // Half a lap ahead of where the car was seen a moment ago: it is put where it was seen.
  const VQVector seen = remote_->GetPosition();
  ASSERT_TRUE(remote_->Rescue(place, 0.3f, race_->RaceTime(), &taken));
  EXPECT_FALSE(taken);
  EXPECT_TRUE(remote_->Rescuing());
  EXPECT_FALSE(remote_->Rescue(place, 0.3f, race_->RaceTime(), &taken));  // one at a time
  // States from before the rescue reached its machine pull nothing while it runs.
  const VQVector elsewhere = remote_->GetPosition() + VQVector(30.0f, 0.0f, 0.0f);
  for (int i = 0; i < 400 && remote_->Rescuing(); ++i) {
    if (i % 10 == 0) remote_->Receive(State(elsewhere, 0.0f), race_->RaceTime(), &verdict_);
    race_->Frame();
  }
  ASSERT_FALSE(remote_->Rescuing());
  EXPECT_LT(Distance2D(remote_->GetPosition(), seen), 6.0f);
  EXPECT_GT(Distance2D(remote_->GetPosition(), place), 100.0f);
  // Its machine's rescue where it stands is taken: the car is put on that place.
  const VQVector near = remote_->GetPosition() + VQVector(0.0f, 2.0f, 0.5f);
  ASSERT_TRUE(remote_->Rescue(near, 0.3f, race_->RaceTime(), &taken));
  EXPECT_TRUE(taken);
  for (int i = 0; i < 400 && remote_->Rescuing(); ++i) race_->Frame();
  EXPECT_LT(Distance2D(remote_->GetPosition(), near), 2.5f);
}

}  // namespace

namespace {

TEST_F(RemoteCar, AfterItsPlayerLeftItsCarStaysHiddenUntilItIsReleased) {
  Load();
  const uint32_t cars = race_->GetTrack().m_playerCount;
  VQNode* root = remote_->GetGameCar()->GetRoot();
  ASSERT_NE(root, nullptr);
  remote_->Retire();
  race_->GetTrack().RemovePlayer(remote_.get());
  EXPECT_EQ(race_->GetTrack().m_playerCount, cars - 1);
  // Out of the race, but its nodes are still there for the views that hold them.
  ASSERT_TRUE(remote_->HasCar());
  EXPECT_EQ(remote_->GetGameCar()->GetRoot(), root);
  EXPECT_LT(remote_->GetVehicle()->GetPosition().z, -100.0f);
  EXPECT_EQ(remote_->GetVehicle()->m_collidable, 0);
  for (int i = 0; i < 20; ++i) race_->Frame();
  remote_->ReleaseRetiredCar();
  EXPECT_FALSE(remote_->HasCar());
  EXPECT_FALSE(remote_->Retired());
}

}  // namespace

// The way a car's states draw, judged against what a car can drive: a class of 50 m/s, states
// 20 a second (200 for the flood) on flat ground with no computer line.
struct WayCase {
  const char* name;
  float radius;          // of the circle driven (0: a straight line)
  float speed;           // m/s
  float interval;        // between two states, seconds
  float stopAt;          // the car stops dead here (a knock), seconds; < 0: never
  float sentSpeed;       // the velocity its states claim (0: its own)
  float slowing;         // m/s^2 its speed falls by (a wall's drag; below 0: it gains speed)
  RefereeVerdict first;  // the first verdict other than taken within 6 s (REFEREE_TAKEN: none)
};

TEST(CarRefereeWay, ReplaysRunFasterAndStateFloodsAreRefusedWhatACarDrivesIsTaken) {
  const WayCase cases[] = {
      // Round a bend of 50 m at 20 m/s (8 m/s^2, a junior's grip), and at 1.5, two and three
      // times that pace: the replay at 1.5 turns at 18 m/s^2 holding its speed, which its tyres
      // alone cannot.
      {"bend", 50.0f, 20.0f, 0.05f, -1.0f, 0.0f, 0.0f, REFEREE_TAKEN},
      {"bend at 1.5x", 50.0f, 30.0f, 0.05f, -1.0f, 0.0f, 0.0f, REFEREE_TOO_HARD},
      {"bend at 2x", 50.0f, 40.0f, 0.05f, -1.0f, 0.0f, 0.0f, REFEREE_TOO_HARD},
      {"bend at 3x", 50.0f, 60.0f, 0.05f, -1.0f, 0.0f, 0.0f, REFEREE_TOO_HARD},
      // Pressed round a tight bend by its outer wall at twice the grip (16 m/s^2), the wall's
      // drag slowing it: taken; round a bend at 25 m/s^2 slowing as much: refused.
      {"wall", 12.0f, 14.0f, 0.05f, -1.0f, 0.0f, 3.0f, REFEREE_TAKEN},
      {"bend at 25", 50.0f, 35.0f, 0.05f, -1.0f, 0.0f, 3.0f, REFEREE_TOO_HARD},
      // Out of a bend at full throttle from 10 m/s, gaining speed at the class's pull (4 m/s^2
      // at every speed here), and that replayed at 1.5 times its pace: from 15 m/s at 9 m/s^2.
      {"out of a bend", 0.0f, 10.0f, 0.05f, -1.0f, 0.0f, -4.0f, REFEREE_TAKEN},
      {"out of a bend at 1.5x", 0.0f, 15.0f, 0.05f, -1.0f, 0.0f, -9.0f, REFEREE_TOO_HARD},
      // Into a wall at 45 m/s: from full speed to nothing between two states.
      {"knock", 0.0f, 45.0f, 0.05f, 2.0f, 0.0f, 0.0f, REFEREE_TAKEN},
      // A replay at three times 30 m/s in 200 states a second, each within its own reach (0.5 m
      // of slack for each), claiming the velocity it was recorded at.
      {"flood", 0.0f, 90.0f, 0.005f, -1.0f, 30.0f, 0.0f, REFEREE_OUT_OF_REACH},
  };
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.name);
    CarReferee r;
    // A pull from rest that never binds here; a junior's grip; a pull of 4 m/s^2 at every speed.
    float pullAt[CAR_LIMITS_PULL_SPEEDS];
    std::fill(std::begin(pullAt), std::end(pullAt), 4.0f);
    r.Setup(nullptr, 50.0f, 1.0e6f, 8.0f, pullAt);
    r.Reset(VQVector(0.0f, 0.0f, 0.0f));
    r.Start(0.0f);
    RefereeVerdict first = REFEREE_TAKEN;
    float driven = 0.0f;
    for (float t = c.interval; t < 6.0f && first == REFEREE_TAKEN; t += c.interval) {
      const bool stopped = c.stopAt >= 0.0f && t >= c.stopAt;
      // (Slowing, until it stands.)
      const float moving = c.slowing > 0.0f ? std::min(t, c.speed / c.slowing) : t;
      if (!stopped) driven = c.speed * moving - 0.5f * c.slowing * moving * moving;
      const float speed = c.speed - c.slowing * moving;
      const float claimed = stopped ? 0.0f : c.sentSpeed > 0.0f ? c.sentSpeed : speed;
      VQVector at(driven, 0.0f, 0.0f), velocity(claimed, 0.0f, 0.0f);
      if (c.radius > 0.0f) {
        const float a = driven / c.radius;
        at = VQVector(c.radius * std::sin(a), c.radius * (1.0f - std::cos(a)), 0.0f);
        velocity = VQVector(claimed * std::cos(a), claimed * std::sin(a), 0.0f);
      }
      const RefereeVerdict v = r.JudgeState(at, velocity, t, t);
      if (v != REFEREE_TAKEN) first = v;
    }
    EXPECT_EQ(first, c.first);
    if (c.first == REFEREE_TOO_HARD && c.slowing < 0.0f) {
      EXPECT_TRUE(r.RefusedGain());
      EXPECT_NEAR(r.RefusedHard(), -c.slowing, 0.5f);
      EXPECT_NEAR(r.RefusedBound(), REFEREE_GAIN_MARGIN * 4.0f + REFEREE_GAIN_SLACK, 0.01f);
    }
    if (c.first == REFEREE_TAKEN && c.slowing < 0.0f) {
      EXPECT_NEAR(r.HardestGain(), -c.slowing / 4.0f, 0.1f);
    }
    if (c.first == REFEREE_TAKEN && c.radius > 0.0f && c.slowing == 0.0f) {
      EXPECT_NEAR(r.Hardest(), c.speed * c.speed / c.radius, 1.0f);
      EXPECT_NEAR(r.HardestTurn(), c.speed * c.speed / c.radius, 1.0f);
    }
  }
}

// A refused state changes nothing the referee judges the car's next states by, whether it lay
// out of reach or was timed ahead of this machine's clock: an honest car at up to its class's
// top speed has every later state taken. Put back where it was seen, the car is judged afresh
// from there: the states of its way from before are refused, those from the place it was put
// on are taken.
TEST(CarRefereeWay, ARefusedStateShutsNoCarOutAndAPutBackCarIsJudgedFromThere) {
  for (const float speed : {30.0f, 40.0f, 48.0f, 56.0f}) {
    SCOPED_TRACE(speed);
    CarReferee r;
    r.Setup(nullptr, 56.0f, 1.0e6f, 8.0f);  // a pull that never binds here
    r.Reset(VQVector(0.0f, 0.0f, 0.0f));
    r.Start(0.0f);
    const VQVector velocity(speed, 0.0f, 0.0f);
    int refused = 0;
    for (int k = 1; k <= 60; ++k) {
      const float t = 0.1f * float(k);
      const VQVector at(speed * t, 0.0f, 0.0f);
      if (k == 20) {
        // A jump 60 m ahead, and a forged state timed 10,000 s ahead.
        EXPECT_EQ(r.JudgeState(at + VQVector(60.0f, 0.0f, 0.0f), velocity, t, t),
                  REFEREE_OUT_OF_REACH);
        EXPECT_EQ(r.JudgeState(at, velocity, 10000.0f, t), REFEREE_AHEAD_OF_CLOCK);
      }
      refused += r.JudgeState(at, velocity, t, t) != REFEREE_TAKEN ? 1 : 0;
    }
    EXPECT_EQ(refused, 0);
    // Put back where it was seen at 6 s: its way on from before is refused; from the place it
    // was put on, its drive is taken.
    VQVector place;
    float heading = 0.0f, fraction = 0.0f;
    uint32_t segment = 0;
    r.PutBack(6.0f, &place, &heading, &segment, &fraction);
    EXPECT_NEAR(place.x, speed * 6.0f, 0.01f);
    EXPECT_NE(r.JudgeState(VQVector(speed * 6.5f + 30.0f, 0.0f, 0.0f), velocity, 6.1f, 6.1f),
              REFEREE_TAKEN);
    for (int k = 1; k <= 20; ++k) {
      const float t = 6.2f + 0.1f * float(k);
      EXPECT_EQ(r.JudgeState(place + VQVector(speed * (t - 6.2f), 0.0f, 0.0f), velocity, t, t),
                REFEREE_TAKEN)
          << t;
    }
  }
}

// A rescue claim is taken only where the game would rescue the car as it was seen (slow, on its
// roof, falling) and one at a time, and a taken one clears nothing of the car's way: a bend
// driven at two and a half times its pace with a rescue every second (each put down standing
// where the car was, the states of its fade-out and fade-in not judged, as RemoteRacer does) is
// still found turning harder than a car can, while the same bend at its own pace with the
// same rescues is taken throughout.
struct RescueCase {
  const char* name;
  float speed;       // m/s round a bend of 50 m
  float up;          // the up axis its states show
  float fall;        // m/s it drops at
  float standAfter;  // it stands from here (seconds; < 0: never)
  RefereeRescue first;  // the verdict of its first claim, at 0.8 s
  RefereeVerdict way;   // the first verdict other than taken of its states, with a claim a
                        // second from 0.8 s on (REFEREE_TAKEN: none within 8 s)
};

TEST(CarRefereeWay, ARescueIsTakenOnlyWhereTheGameWouldRescueAndClearsNothingOfTheWay) {
  const RescueCase cases[] = {
      {"at speed", 30.0f, 1.0f, 0.0f, -1.0f, REFEREE_RESCUE_NOT_STUCK, REFEREE_TAKEN},
      {"standing", 20.0f, 1.0f, 0.0f, 0.5f, REFEREE_RESCUE_TAKEN, REFEREE_TAKEN},
      {"slow", 10.0f, 1.0f, 0.0f, -1.0f, REFEREE_RESCUE_TAKEN, REFEREE_TAKEN},
      {"on its roof", 30.0f, -0.9f, 0.0f, -1.0f, REFEREE_RESCUE_TAKEN, REFEREE_TAKEN},
      {"falling", 30.0f, 1.0f, 20.0f, -1.0f, REFEREE_RESCUE_TAKEN, REFEREE_TAKEN},
      {"bend at own pace", 20.0f, -0.9f, 0.0f, -1.0f, REFEREE_RESCUE_TAKEN, REFEREE_TAKEN},
      {"bend at 2.5x", 50.0f, -0.9f, 0.0f, -1.0f, REFEREE_RESCUE_TAKEN, REFEREE_TOO_HARD},
  };
  const float radius = 50.0f, interval = 0.05f;
  for (const RescueCase& c : cases) {
    SCOPED_TRACE(c.name);
    CarReferee r;
    r.Setup(nullptr, 56.0f, 1.0e6f, 12.0f);  // a pull that never binds here
    r.Reset(VQVector(0.0f, 0.0f, 0.0f));
    r.Start(0.0f);
    // Where its states put it: round the bend, from the place of its last rescue on.
    float driven = 0.0f, lastT = 0.0f, skipUntil = -1.0f, nextClaim = 0.8f;
    VQVector offset(0.0f, 0.0f, 0.0f);
    RefereeVerdict way = REFEREE_TAKEN;
    int claims = 0, taken = 0;
    for (float t = interval; t < 8.0f && way == REFEREE_TAKEN; t += interval) {
      const bool standing = c.standAfter >= 0.0f && t >= c.standAfter;
      const float v = standing ? 0.0f : c.speed;
      driven += v * (t - lastT);
      lastT = t;
      const float a = driven / radius;
      const VQVector at = offset + VQVector(radius * std::sin(a), radius * (1.0f - std::cos(a)),
                                            -c.fall * t);
      const VQVector velocity(v * std::cos(a), v * std::sin(a), -c.fall);
      if (t >= nextClaim) {
        // Claimed where it is (2 m behind it on the way there).
        nextClaim += 1.0f;
        VQVector place;
        float heading = 0.0f, fraction = 0.0f;
        uint32_t segment = 0;
        const bool ok = r.JudgeRescue(at, t, 0.0f, 30.0f, &place, &heading, &segment, &fraction);
        if (claims++ == 0) {
          EXPECT_EQ(r.RescueRefusal(), c.first);
        }
        taken += ok ? 1 : 0;
        // Its next states come from where it was put, after the rescue's fade-out and fade-in.
        offset = offset + (place - at);
        skipUntil = t + 2.0f * AI_RESCUE_FADE;
        continue;
      }
      if (t < skipUntil) continue;
      const RefereeVerdict verdict = r.JudgeState(at, velocity, t, t);
      if (verdict == REFEREE_TAKEN) {
        r.NoteUp(c.up);
      } else {
        way = verdict;
      }
    }
    EXPECT_EQ(way, c.way);
    if (c.first == REFEREE_RESCUE_TAKEN && c.way == REFEREE_TAKEN) {
      EXPECT_EQ(taken, claims);
    }
  }
  // Within a rescue's fade-out and fade-in of the last one, a claim is refused.
  CarReferee r;
  r.Setup(nullptr, 56.0f, 1.0e6f, 12.0f);
  r.Reset(VQVector(0.0f, 0.0f, 0.0f));
  r.Start(0.0f);
  VQVector place;
  float heading = 0.0f, fraction = 0.0f;
  uint32_t segment = 0;
  EXPECT_TRUE(r.JudgeRescue(VQVector(0, 0, 0), 1.0f, 0.0f, 30.0f, &place, &heading, &segment,
                            &fraction));
  EXPECT_FALSE(r.JudgeRescue(VQVector(0, 0, 0), 1.3f, 0.0f, 30.0f, &place, &heading, &segment,
                             &fraction));
  EXPECT_EQ(r.RescueRefusal(), REFEREE_RESCUE_TOO_SOON);
}
