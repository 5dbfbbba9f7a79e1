// What keeps a network race fair and its outcome the same everywhere: the host's own draws for
// the grid, the ready limit that keeps an idle player from holding the start, the host's
// classification of cars that finished on their own machines, and the notice texts.
#include <set>
#include <string>
#include <vector>

#include "net_session_util.h"
#include "QVX/race/RaceTracker.h"
#include "QVX/shell/ProgramNetwork.h"

namespace netgame {
namespace {

TEST_F(SessionTest, AClientThatNeverGetsReadyHoldsTheStartOnlyUntilTheReadyLimitAndStaysOut) {
  Member& host = AddHost();
  host.session->MutableConfig().silenceSeconds = 1000;  // nobody is dropped for the clock jumps
  Member& alpha = Join("alpha", false);
  Member& bravo = Join("bravo", false);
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
  // The start goes ahead without bravo: it is told a race is running and leaves the game.
  ASSERT_TRUE(host.session->StartRace(0));
  ASSERT_EQ(host.hooks.setups.size(), 1u);
  EXPECT_EQ(host.hooks.setups[0].playerCount, 2);
  EXPECT_EQ(host.session->GetPeerCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return !bravo.hooks.refusals.empty(); }));
  EXPECT_EQ(bravo.hooks.refusals[0], NET_REFUSED_RACE_RUNNING);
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

// The host's classification: laps first, then the crossing times each car's own machine
// measured, then (time up) how far a running car got.
TEST(NetResults, TheClassificationFollowsLapsThenCrossingTimesThenDistance) {
  struct Case {
    const char* what;
    std::vector<NetClassRow> rows;
    std::vector<uint32_t> places;
  };
  auto finished = [](uint32_t laps, float time) {
    NetClassRow r;
    r.finished = true;
    r.laps = laps;
    r.time = time;
    return r;
  };
  auto running = [](uint32_t laps, uint32_t progress) {
    NetClassRow r;
    r.laps = laps;
    r.progress = progress;
    return r;
  };
  const Case cases[] = {
      {"crossing times, whatever the table's order",
       {finished(6, 71.05f), finished(6, 66.90f), finished(6, 68.85f)},
       {3, 1, 2}},
      {"a lapped car behind every car on the lead lap",
       {finished(5, 60.0f), finished(6, 70.0f), finished(6, 80.0f)},
       {3, 1, 2}},
      {"time up: laps, then distance; finished cars first",
       {running(4, Net_ProgressKey(4, 10, 0.5f)), finished(5, 590.0f),
        running(4, Net_ProgressKey(4, 30, 0.1f)), running(3, Net_ProgressKey(3, 90, 0.9f))},
       {3, 1, 2, 4}},
      {"equal rows keep their order", {finished(6, 70.0f), finished(6, 70.0f)}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NetClassRow> rows = c.rows;
    Net_Classify(&rows);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].place, c.places[i]) << i;
  }
}

// A received entry is what every machine's tracker shows: place, lap count, time, best lap.
TEST(NetResults, AReceivedEntryIsWrittenIntoTheTrackerEntry) {
  const struct {
    const char* what;
    bool finishedHere;
    uint32_t kind, lapsBefore, lapsSent, lapsAfter;
  } cases[] = {
      {"not at the line yet here", false, NET_FINISH_AT_LINE, 5, 6, 6},
      {"crossed here before the results", true, NET_FINISH_AT_LINE, 6, 6, 6},
      {"classified as time ran out", false, NET_FINISH_TIME_UP, 3, 3, 3},
      {"not classified", false, NET_FINISH_NONE, 3, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RaceTrackerEntry e;
    e.laps = c.lapsBefore;
    e.finished = c.finishedHere ? 1 : 0;
    NetResultEntry entry;
    entry.finishWord = c.kind | (c.lapsSent << NET_FINISH_LAPS_SHIFT);
    entry.resultValue = 2;
    entry.wordA = 12345;
    entry.wordB = 4321;
    Net_ApplyResult(entry, &e);
    EXPECT_EQ(e.laps, c.lapsAfter);
    EXPECT_EQ(e.finished != 0, c.kind != NET_FINISH_NONE);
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
