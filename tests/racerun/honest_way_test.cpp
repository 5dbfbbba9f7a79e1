// Honest drives as the network referee judges them: every class on every generated track, its
// computer drivers, a player on the steering assist and a player who holds the throttle and
// never steers (into the barrier of the grid's bend and along it), each car's places sent to a
// referee of its class 20 times a second as its machine would, in races of two seeds. No state
// of any of them is refused for turning, braking or gaining speed, and the hardest their ways
// turned or braked for a second, turned holding their speed, and gained speed against their
// class's pull at their speed, stays under the class's bounds with room; the figures are
// printed for docs/network.md.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "QVX/race/CarCatalog.h"
#include "QVX/race/CarLimits.h"
#include "QVX/race/CarReferee.h"
#include "QVX/race/HumanRacer.h"
#include "QVX/race/Player.h"
#include "QVX/race/Simulation.h"
#include "tests/race/race_world.h"

namespace honestway {
namespace {

using namespace racetest;

const char* const kClasses[] = {"junior_std", "rookie",    "street",  "touring",
                                "sport",      "rally",     "gt",      "prototype",
                                "formula",    "muscle",    "monster"};
// The states' interval, the race's length after the green light, and the computer drivers.
constexpr float kInterval = 0.05f;
constexpr float kRaced = 45.0f;
constexpr uint32_t kComputers = 3;
// The honest ways stay this far under the bound.
constexpr float kRoom = 1.1f;

// One car's referee, as another machine's: set up for its class, started at the green light; a
// car put elsewhere (a rescue) is judged afresh from there.
struct Judged {
  TrackRacer* racer = nullptr;
  const char* who = "";
  std::string cls;  // its car's class
  CarLimits limits;
  CarReferee referee;
  VQVector last{0, 0, 0};
  uint32_t rescues = 0;
  float hardest = 0.0f, turn = 0.0f, gain = 0.0f;
  int refused = 0, states = 0;
  int hard = 0;       // refused for turning, braking or gaining speed
  std::string first;  // the first refusal
};

class HonestWays : public RaceWorld,
                   public ::testing::WithParamInterface<std::tuple<const char*, uint32_t>> {};

TEST_P(HonestWays, EveryClassKeepsUnderItsTurnAndBrakeBoundsWithRoomAndIsNeverRefusedForThem) {
  const std::string track = std::get<0>(GetParam());
  const uint32_t seed = std::get<1>(GetParam());
  // The track's computer drivers, three others in each race.
  const std::vector<AIParameters> drivers =
      TrackDrivers(track, kComputers * uint32_t(std::size(kClasses)));
  size_t next = 0;
  for (const char* cls : kClasses) {
    SCOPED_TRACE(cls);
    // (The race lets go of its racers before they go.)
    Player players[2];
    std::vector<std::unique_ptr<HumanRacer>> humans;
    RaceSession race;
    RaceSessionConfig c = Config(track, 1, seed);
    c.carClass = cls;
    c.gameMode = GAME_MODE_SINGLE;
    ASSERT_TRUE(race.Load(c)) << race.m_error;
    for (uint32_t k = 0; k < kComputers; ++k) ASSERT_TRUE(race.AddComputer(drivers[next++]));
    for (int k = 0; k < 2; ++k) {
      players[k].Reset(PLAYER_HUMAN);
      std::snprintf(players[k].m_name, sizeof players[k].m_name, "%s",
                    k == 0 ? "Assisted" : "Straight");
      CarSetup setup;
      setup.carName = cls;
      setup.detail = 0;
      humans.push_back(std::make_unique<HumanRacer>(&players[k], race.GetCarCatalog(),
                                                    race.GetCarEnvironment(), setup,
                                                    &race.GetCourse(), k));
      humans.back()->m_readBindings = false;
      humans.back()->m_steerAssist = k == 0;
      ASSERT_TRUE(race.AddRacer(humans.back().get(), &humans.back()->Follower())) << race.m_error;
    }
    ASSERT_TRUE(race.Start()) << race.m_error;
    const AIPath* line = race.GetCourse().LineCount() > 0 ? race.GetCourse().Line(0) : nullptr;
    std::vector<Judged> cars(race.ParticipantCount());
    const auto setUp = [&](Judged& j, float now) {
      j.referee.Setup(line, j.limits.topSpeed, j.limits.pull,
                      std::max(j.limits.grip, j.limits.braking), j.limits.pullAt);
      j.referee.Reset(j.racer->GetPosition());
      if (now > 0.0f) j.referee.Start(now);
      j.last = j.racer->GetPosition();
      j.rescues = j.racer->GetRescueMoves();
    };
    for (uint32_t i = 0; i < cars.size(); ++i) {
      cars[i].racer = race.GetRacer(i);
      cars[i].who = i < kComputers ? "computer" : i == kComputers ? "assisted" : "straight";
      // (A race's cars are of its class, the computer drivers' too.)
      cars[i].cls = cls;
      cars[i].limits = CarLimits_Of(race.GetCarCatalog(), cls);
      ASSERT_TRUE(cars[i].limits.measured) << cars[i].cls;
      setUp(cars[i], 0.0f);
    }
    for (int i = 0; i < 3000 && race.RaceTime() <= 0.0f; ++i) race.Frame();
    ASSERT_GT(race.RaceTime(), 0.0f);
    for (Judged& j : cars) j.referee.Start(race.RaceTime());
    float sent = race.RaceTime();
    while (race.RaceTime() < kRaced) {
      players[0].m_controls[CONTROL_THROTTLE] = players[1].m_controls[CONTROL_THROTTLE] = 1.0f;
      race.Frame();
      const float now = race.RaceTime();
      for (Judged& j : cars) {
        // Put elsewhere within the frame (a rescue): judged afresh from where it was put.
        const VQVector at = j.racer->GetPosition();
        const uint32_t moves = j.racer->GetRescueMoves();
        if (Distance2D(at, j.last) > 5.0f || moves != j.rescues) {
          j.rescues = moves;
          j.hardest = std::max(j.hardest, j.referee.Hardest());
          j.turn = std::max(j.turn, j.referee.HardestTurn());
          j.gain = std::max(j.gain, j.referee.HardestGain());
          setUp(j, now);
        }
        j.last = at;
      }
      if (now - sent < kInterval - 0.001f) continue;
      sent = now;
      for (Judged& j : cars) {
        // (The speed bound is not what is measured here: no velocity is claimed.)
        const RefereeVerdict v =
            j.referee.JudgeState(j.racer->GetPosition(), VQVector(0, 0, 0), now, now);
        ++j.states;
        if (v == REFEREE_TOO_HARD) ++j.hard;
        if (v != REFEREE_TAKEN && v != REFEREE_OLD) {
          if (j.refused++ == 0)
            j.first = "verdict " + std::to_string(int(v)) + " at " + std::to_string(now) +
                      " s, hard " + std::to_string(j.referee.RefusedHard()) + ", distance " +
                      std::to_string(j.referee.RefusedDistance()) + " of " +
                      std::to_string(j.referee.RefusedReach());
          if (j.referee.RefusedGain()) {
            j.gain = std::max(j.gain, (j.referee.RefusedHard() - REFEREE_GAIN_SLACK) /
                                          (j.referee.RefusedBound() - REFEREE_GAIN_SLACK) *
                                          REFEREE_GAIN_MARGIN);
          } else {
            (j.referee.RefusedTurn() ? j.turn : j.hardest) =
                std::max(j.referee.RefusedTurn() ? j.turn : j.hardest, j.referee.RefusedHard());
          }
        }
      }
    }
    for (Judged& j : cars) {
      j.hardest = std::max(j.hardest, j.referee.Hardest());
      j.turn = std::max(j.turn, j.referee.HardestTurn());
      j.gain = std::max(j.gain, j.referee.HardestGain());
      const float bound = j.referee.HardBound();
      std::printf(
          "seed %u %-8s %-11s %-9s held %5.1f m/s^2 (grip %.1f, bound %.1f), turned %5.1f "
          "holding its speed (bound %.1f), gained %.2f of its pull (bound %.2f), %d of %d refused "
          "%s\n",
          seed, track.c_str(), j.cls.c_str(), j.who, double(j.hardest),
          double(std::max(j.limits.grip, j.limits.braking)), double(bound), double(j.turn),
          double(j.referee.TurnBound()), double(j.gain), double(REFEREE_GAIN_MARGIN), j.refused,
          j.states, j.first.c_str());
      std::fflush(stdout);
      // (A computer driver's rescue puts its car on the line as this machine's rescue does; the
      // network's rescue is judged apart: a state of its way after one may lie beyond the reach
      // from the place it was put on, which is not what this measures.)
      EXPECT_EQ(j.hard, 0) << j.who << ": " << j.first;
      EXPECT_LT(kRoom * j.hardest, bound) << j.who;
      EXPECT_LT(kRoom * j.turn, j.referee.TurnBound()) << j.who;
      EXPECT_LT(kRoom * j.gain, REFEREE_GAIN_MARGIN) << j.who;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, HonestWays,
                         ::testing::Combine(::testing::ValuesIn(kTracks),
                                            ::testing::Values(5u, 9u)));

}  // namespace
}  // namespace honestway
