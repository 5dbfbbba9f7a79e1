// What keeps a network race fair and its outcome the same everywhere: the host's own draws for
// the grid, the ready limit that keeps an idle player from holding the start, the host's
// classification of cars that finished on their own machines, and the notice texts.
#include <set>
#include <string>

#include "net_session_util.h"
#include "QVX/race/RaceTracker.h"
#include "QVX/shell/ProgramNetwork.h"

namespace netgame {
namespace {

TEST_F(SessionTest, AClientThatNeverGetsReadyHoldsTheStartOnlyUntilTheReadyLimit) {
  Member& host = AddHost();
  host.session->MutableConfig().silenceSeconds = 1000;  // nobody is dropped for the clock jumps
  Member& alpha = Join("alpha");
  Join("bravo");
  ASSERT_TRUE(PumpUntil([&] { return host.session->GetPeerCount() == 2; }));
  alpha.session->SetOwnCarChoice(Choice("alpha", 0, true));
  ASSERT_TRUE(PumpUntil([&] { return host.session->FindPeer(1)->choice.ready; }));
  // Bravo never gets ready: up to the limit it holds the start back.
  EXPECT_FALSE(host.session->AllClientsReady());
  m_now += NET_READY_SECONDS;
  PumpRounds(3);
  EXPECT_FALSE(host.session->AllClientsReady());
  EXPECT_FALSE(host.session->FindPeer(2)->choice.ready);
  m_now += 1;
  EXPECT_TRUE(host.session->AllClientsReady());
  // The start goes ahead with bravo in the field.
  ASSERT_TRUE(host.session->StartRace(0));
  ASSERT_EQ(host.hooks.setups.size(), 1u);
  EXPECT_EQ(host.hooks.setups[0].playerCount, 3);
  // Back in the lobby the limit counts again from there.
  host.session->ReturnToLobby();
  EXPECT_FALSE(host.session->AllClientsReady());
  m_now += NET_READY_SECONDS + 1;
  EXPECT_TRUE(host.session->AllClientsReady());
}

TEST_F(SessionTest, HostsWithoutAGivenSeedDrawTheirOwnGridsAndRandomValues) {
  // Every game a new host: the pole goes to the host in some games and to the client in
  // others, and the random value of the race set-up varies.
  std::set<int> hostSlots, values;
  for (int game = 0; game < 12; ++game) {
    Member& host = AddHost();
    Member& alpha = Join("alpha");
    ASSERT_TRUE(PumpUntil([&] { return alpha.session->FindPeer(0) != nullptr; }));
    ASSERT_TRUE(host.session->StartRace(0));
    ASSERT_TRUE(PumpUntil([&] { return alpha.hooks.setups.size() == 1; }));
    const NetRaceSetup& s = alpha.hooks.setups[0];
    EXPECT_EQ(s.startSlots[0] + s.startSlots[1], 1);
    EXPECT_LE(s.randomValue, 100);
    EXPECT_EQ(s.randomValue, host.hooks.setups[0].randomValue);
    hostSlots.insert(s.startSlots[0]);
    values.insert(s.randomValue);
    m_members.clear();
  }
  EXPECT_EQ(hostSlots.size(), 2u);
  EXPECT_GT(values.size(), 3u);
}

// One car's entry in the host's table and on a machine that takes the host's results.
TEST(NetResults, ACarThatFinishedOnItsOwnMachineIsNotALapDownAnywhere) {
  struct Case {
    const char* what;
    bool finishedHere, finishedElsewhere, timeUp;
    uint32_t word, lapsAfter;
  };
  const Case cases[] = {
      {"crossed the line here", true, true, false, NET_FINISH_AT_LINE, 4},
      {"crossed on its own machine only", false, true, false, NET_FINISH_AT_LINE, 5},
      {"still running", false, false, false, NET_FINISH_NONE, 4},
      {"still running when time is up", false, false, true, NET_FINISH_TIME_UP, 4},
      {"crossed elsewhere, time up", false, true, true, NET_FINISH_AT_LINE, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaceTrackerEntry host;
    host.laps = 4;
    host.finished = c.finishedHere ? 1 : 0;
    EXPECT_EQ(Net_ClassifyEntry(&host, c.finishedElsewhere, c.timeUp), c.word);
    EXPECT_EQ(host.laps, c.lapsAfter);
    EXPECT_EQ(host.finished != 0, c.word != NET_FINISH_NONE);
  }
  // A machine where the car is still short of the line when the results come.
  struct Received {
    const char* what;
    bool finishedHere;
    uint32_t word, lapsBefore, lapsAfter;
  };
  const Received received[] = {
      {"not at the line yet", false, NET_FINISH_AT_LINE, 4, 5},
      {"crossed here before the results", true, NET_FINISH_AT_LINE, 5, 5},
      {"classified as time ran out", false, NET_FINISH_TIME_UP, 3, 3},
      {"not classified", false, NET_FINISH_NONE, 3, 3},
  };
  for (const Received& r : received) {
    SCOPED_TRACE(r.what);
    RaceTrackerEntry e;
    e.laps = r.lapsBefore;
    e.finished = r.finishedHere ? 1 : 0;
    NetResultEntry entry;
    entry.finishWord = r.word;
    entry.resultValue = 2;
    entry.wordA = 12345;
    entry.wordB = 4321;
    Net_ApplyResult(entry, &e);
    EXPECT_EQ(e.laps, r.lapsAfter);
    EXPECT_EQ(e.finished != 0, r.word != NET_FINISH_NONE);
    EXPECT_EQ(e.position, 2u);
    EXPECT_FLOAT_EQ(e.carRaceTime, 123.45f);
    EXPECT_EQ(e.bestLap.Hundredths(), 4321u);
  }
}

TEST(NetTexts, ANameGoesOnlyIntoASingleTextConversion) {
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%s left the game", "Bravo left the game"},
      {"%s hat das Spiel verlassen", "Bravo hat das Spiel verlassen"},
      {"Left:", "Left: Bravo"},
      {"%d left", "%d left Bravo"},
      {"%s and %s", "%s and %s Bravo"},
  };
  for (const auto& c : cases) {
    char out[64];
    Net_FormatWithName(c.format, "Bravo", out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.format;
  }
}

TEST(NetStart, AClientThatReadsTheStartLateStillStartsWhereTheHostStarted) {
  // The client's last ping answer went out at 100.0 s of its clock and took 0.01 s to the
  // host, whose race clock read 50.0 when it took it; the host started at race time 50.5,
  // which is 100.51 s here.
  NetHostClock clock;
  clock.valid = true;
  clock.answeredAt = 100.0;
  clock.hostTime = 50.0f;
  clock.trip = 0.01f;
  const struct {
    const char* what;
    bool valid;
    double clockReadAt, startReadAt, expected;
  } cases[] = {
      {"both messages read at once", true, 100.03, 100.52, 100.51},
      {"both read late by a busy machine", true, 100.8, 101.3, 100.51},
      {"only the start read late", true, 100.03, 102.0, 100.51},
      {"a start read before the host clock placed it", true, 100.03, 100.4, 100.4},
      {"no clock answer this round", false, 100.03, 101.3, 101.29},
      {"a clock that places the start long before", true, 100.03, 110.0, 109.99},
  };
  for (const auto& c : cases) {
    clock.valid = c.valid;
    clock.readAt = c.clockReadAt;
    EXPECT_NEAR(Net_StartOnOwnClock(clock, 50.5f, c.startReadAt, clock.trip), c.expected, 1e-4)
        << c.what;
  }
  // A clock answer read sooner than the trip there and back allows (a trip overestimated):
  // the host took the answer half-way.
  clock.valid = true;
  clock.trip = 0.3f;
  clock.readAt = 100.1;
  EXPECT_NEAR(Net_PlaceHostTime(clock, 50.0f), 100.05, 1e-6);
}

}  // namespace
}  // namespace netgame
