// The network play messages: every writer read back by the checked reader, and a table of
// malformed messages that the reader refuses as a whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QVX/shell/NetProtocol.h"

namespace {

// Prefills a buffer of NET_MESSAGE_MAX bytes with 0xcd so that any byte the writer skips inside
// its length shows up as 0xcd rather than as a lucky zero. It then shrinks the buffer to the count
// the writer returns, so a welcome that reports 3 leaves a 3-byte vector.
std::vector<uint8_t> Bytes(const std::function<uint32_t(uint8_t*)>& write) {
  std::vector<uint8_t> out(NET_MESSAGE_MAX, 0xcd);
  out.resize(write(out.data()));
  return out;
}

// Runs the checked reader over the whole vector and records a non-fatal failure that names the
// first byte as the type, or -1 when there is none. The message is returned as the reader left it
// even on failure, so the caller's field checks then fail too.
NetMessage Parse(const std::vector<uint8_t>& bytes) {
  NetMessage m;
  EXPECT_TRUE(NetMessage_Parse(bytes.data(), bytes.size(), &m))
      << "type " << int(bytes.empty() ? -1 : bytes[0]);
  return m;
}

// Every component gets a distinct value (position 1, 2, 3; linear velocity 0, -2, -4; angular
// velocity 0, 0.25, 0.5), so a swapped or shifted field cannot read back as equal. Horn is set, so
// the flag byte of the state message is 1.
NetCarState SampleState() {
  NetCarState s;
  s.playerId = 3;
  s.raceTime = 12.5f;
  for (int i = 0; i < 3; ++i) {
    s.position[i] = 1.0f + float(i);
    s.linearVelocity[i] = -2.0f * float(i);
    s.angularVelocity[i] = 0.25f * float(i);
  }
  s.orientation[0] = 0.5f;
  s.orientation[3] = 0.866f;
  s.inputA = 0.75f;
  s.gear = 3.0f;
  s.inputB = -0.5f;
  s.horn = true;
  return s;
}

// Each fixed-length writer must produce its exact length with the type in byte 0, and the reader
// must accept it and report the same type and length.
TEST(NetProtocol, EveryWriterReadsBack) {
  // Fixed types and their lengths.
  struct Case {
    // Expected value of byte 0 and of the parsed type.
    uint8_t type;
    // Exact byte count the writer must return and the reader must report.
    uint32_t length;
    std::vector<uint8_t> bytes;
  };
  NetCarChoice choice;
  choice.playerId = 2;
  choice.classIndex = 4;
  choice.skinIndex = 5;
  choice.carNumber = 17;
  choice.ready = true;
  // A short name with its terminator, well inside the name field, so it must come back unchanged.
  std::strcpy(choice.name, "Racer");
  NetRescue rescue;
  NetFinishReport finish;
  finish.resultByte = 200;
  finish.raceTime = 66.5f;
  finish.laps = 6;
  finish.bestLap = 1234;
  rescue.playerId = 6;
  rescue.first[1] = 2.5f;
  rescue.second[2] = -1.0f;
  rescue.wordA = -7;
  rescue.wordB = 123456;
  // Aggregate order matters: the checks below expect classIndex to be the first value and weather
  // the fifth.
  NetLobbySettings lobby{1, 2, 3, 4, 5};
  const uint8_t address[4] = {127, 0, 0, 1};
  const std::vector<Case> cases = {
      {NETMSG_WELCOME, 3, Bytes([](uint8_t* o) { return NetWrite_Welcome(o, 9, 4); })},
      {NETMSG_REFUSAL, 2,
       Bytes([](uint8_t* o) { return NetWrite_Refusal(o, NET_REFUSED_RACE_RUNNING); })},
      {NETMSG_HOST_CAR_CHOICE, 22,
       Bytes([&](uint8_t* o) { return NetWrite_CarChoice(o, NETMSG_HOST_CAR_CHOICE, choice); })},
      {NETMSG_CAR_CHOICE, 22,
       Bytes([&](uint8_t* o) { return NetWrite_CarChoice(o, NETMSG_CAR_CHOICE, choice); })},
      {NETMSG_HOST_CAR_STATE, 71, Bytes([](uint8_t* o) {
         return NetWrite_CarState(o, NETMSG_HOST_CAR_STATE, SampleState());
       })},
      {NETMSG_CAR_STATE, 71,
       Bytes([](uint8_t* o) { return NetWrite_CarState(o, NETMSG_CAR_STATE, SampleState()); })},
      {NETMSG_RACE_CLOCK, 5, Bytes([](uint8_t* o) { return NetWrite_RaceClock(o, 42.25f); })},
      {NETMSG_PLAYER_LEFT, 3,
       Bytes([](uint8_t* o) { return NetWrite_PlayerLeft(o, 5, NET_LEFT_HOST); })},
      {NETMSG_LOBBY_SETTINGS, 6,
       Bytes([&](uint8_t* o) { return NetWrite_LobbySettings(o, lobby); })},
      {NETMSG_CLOCK_PING, 1,
       Bytes([](uint8_t* o) { return NetWrite_Empty(o, NETMSG_CLOCK_PING); })},
      {NETMSG_CLOCK_ANSWER, 9,
       Bytes([](uint8_t* o) { return NetWrite_ClockAnswer(o, 8.5f, 0.03f); })},
      {NETMSG_HOST_RESCUE, 34,
       Bytes([&](uint8_t* o) { return NetWrite_Rescue(o, NETMSG_HOST_RESCUE, rescue); })},
      {NETMSG_PLAYER_OFFSET, 6,
       Bytes([](uint8_t* o) { return NetWrite_PlayerOffset(o, 7, 0.125f); })},
      {NETMSG_BEACON, 8, Bytes([&](uint8_t* o) { return NetWrite_Beacon(o, address); })},
      {NETMSG_SYNC_REQUEST, 1,
       Bytes([](uint8_t* o) { return NetWrite_Empty(o, NETMSG_SYNC_REQUEST); })},
      {NETMSG_RACE_LOADED, 1,
       Bytes([](uint8_t* o) { return NetWrite_Empty(o, NETMSG_RACE_LOADED); })},
      {NETMSG_CLIENT_LEAVES, 2, Bytes([](uint8_t* o) { return NetWrite_ClientLeaves(o, 3); })},
      {NETMSG_PING_ANSWER, 5, Bytes([](uint8_t* o) { return NetWrite_PingAnswer(o, 1.5f); })},
      {NETMSG_RESCUE, 34,
       Bytes([&](uint8_t* o) { return NetWrite_Rescue(o, NETMSG_RESCUE, rescue); })},
      {NETMSG_FINISHED, 14, Bytes([&](uint8_t* o) { return NetWrite_Finished(o, finish); })},
      {NETMSG_KEEP_ALIVE, 1,
       Bytes([](uint8_t* o) { return NetWrite_Empty(o, NETMSG_KEEP_ALIVE); })},
  };
  // ASSERT_EQ on the size ends the test before a short or empty vector could be indexed for its
  // type byte.
  for (const Case& c : cases) {
    // Puts the type number in every failure message from this iteration, since the table entries
    // look alike otherwise.
    SCOPED_TRACE(int(c.type));
    ASSERT_EQ(c.bytes.size(), c.length);
    EXPECT_EQ(c.bytes[0], c.type);
    NetMessage m = Parse(c.bytes);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.length, c.length);
  }
  // Field by field for the layouts with content.
  NetMessage m = Parse(cases[0].bytes);
  EXPECT_EQ(m.channel, 9);
  EXPECT_EQ(m.playerId, 4);
  EXPECT_EQ(Parse(cases[1].bytes).reason, NET_REFUSED_RACE_RUNNING);
  m = Parse(cases[2].bytes);
  EXPECT_EQ(m.carChoice.playerId, 2);
  EXPECT_EQ(m.carChoice.classIndex, 4);
  EXPECT_EQ(m.carChoice.skinIndex, 5);
  EXPECT_EQ(m.carChoice.carNumber, 17);
  EXPECT_TRUE(m.carChoice.ready);
  EXPECT_STREQ(m.carChoice.name, "Racer");
  m = Parse(cases[4].bytes);
  const NetCarState s = SampleState();
  EXPECT_EQ(m.carState.playerId, s.playerId);
  EXPECT_EQ(m.carState.raceTime, s.raceTime);
  // memcmp compares raw bits, so -2.0f * 0 in linearVelocity[0], which is -0.0f, must keep its
  // sign bit through the round trip; a plain float comparison would accept +0.0f as well.
  EXPECT_EQ(0, std::memcmp(m.carState.position, s.position, sizeof(s.position)));
  EXPECT_EQ(0, std::memcmp(m.carState.orientation, s.orientation, sizeof(s.orientation)));
  EXPECT_EQ(0, std::memcmp(m.carState.linearVelocity, s.linearVelocity, sizeof(s.linearVelocity)));
  EXPECT_EQ(0,
            std::memcmp(m.carState.angularVelocity, s.angularVelocity, sizeof(s.angularVelocity)));
  EXPECT_EQ(m.carState.inputA, s.inputA);
  EXPECT_EQ(m.carState.gear, s.gear);
  EXPECT_EQ(m.carState.inputB, s.inputB);
  EXPECT_TRUE(m.carState.horn);
  EXPECT_FALSE(m.carState.finished);
  // A finished car's state says so in bit 1 of the horn byte; the horn keeps bit 0.
  {
    // The flags go in the last byte of the 71-byte message. Here horn is cleared and finished is
    // set, so that byte must be exactly 2 and each flag must read back on its own.
    NetCarState done = s;
    done.horn = false;
    done.finished = true;
    uint8_t bytes[NET_MESSAGE_MAX];
    const uint32_t n = NetWrite_CarState(bytes, NETMSG_CAR_STATE, done);
    EXPECT_EQ(bytes[n - 1], 2);
    NetMessage back;
    ASSERT_TRUE(NetMessage_Parse(bytes, n, &back));
    EXPECT_TRUE(back.carState.finished);
    EXPECT_FALSE(back.carState.horn);
  }
  // In the host state built from SampleState only the horn is set, so flag byte 70 is 1.
  EXPECT_EQ(cases[4].bytes[70], 1);
  EXPECT_EQ(Parse(cases[6].bytes).time, 42.25f);
  m = Parse(cases[7].bytes);
  EXPECT_EQ(m.playerId, 5);
  EXPECT_EQ(m.reason, NET_LEFT_HOST);
  m = Parse(cases[8].bytes);
  EXPECT_EQ(m.lobby.classIndex, 1);
  EXPECT_EQ(m.lobby.weather, 5);
  m = Parse(cases[10].bytes);
  // Exact float equality is expected here, which holds only if the round trip keeps each float's
  // bits.
  EXPECT_EQ(m.time, 8.5f);
  EXPECT_EQ(m.offset, 0.03f);
  m = Parse(cases[11].bytes);
  EXPECT_EQ(m.rescue.playerId, 6);
  EXPECT_EQ(m.rescue.first[1], 2.5f);
  EXPECT_EQ(m.rescue.second[2], -1.0f);
  EXPECT_EQ(m.rescue.wordA, -7);
  EXPECT_EQ(m.rescue.wordB, 123456);
  m = Parse(cases[12].bytes);
  EXPECT_EQ(m.playerId, 7);
  EXPECT_EQ(m.time, 0.125f);
  m = Parse(cases[13].bytes);
  EXPECT_EQ(std::vector<uint8_t>(m.address, m.address + 4),
            std::vector<uint8_t>(address, address + 4));
  // Bytes 1 to 3 of the 8-byte beacon carry the "QVX" magic and the four address bytes follow; the
  // malformed test changes byte 2 to show the magic is checked.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cases[13].bytes.data() + 1), 3), "QVX");
  m = Parse(cases[19].bytes);
  EXPECT_EQ(m.resultByte, 200);
  EXPECT_EQ(m.finish.raceTime, 66.5f);
  EXPECT_EQ(m.finish.laps, 6u);
  EXPECT_EQ(m.finish.bestLap, 1234u);
}

// The race-state message is 2 bytes (type and state) for states with no moment, and 6 bytes when a
// float time follows. The set-up adds one start slot per player after four bytes, so its length
// sets the player count.
TEST(NetProtocol, VariableLengthMessagesReadBack) {
  // Race states: short, with the start moment, and the set-up with one slot per player.
  for (uint8_t state : {NET_RACE_SYNCING, NET_RACE_RESULTS, NET_RACE_LOBBY}) {
    // The lambda captures the loop variable by reference, which is fine because Bytes calls it at
    // once.
    NetMessage m = Parse(Bytes([&](uint8_t* o) { return NetWrite_RaceState(o, state); }));
    EXPECT_EQ(m.length, 2u);
    EXPECT_EQ(m.raceState, state);
  }
  for (uint8_t state : {NET_RACE_START_SENT, NET_RACE_RACING}) {
    NetMessage m = Parse(Bytes([&](uint8_t* o) { return NetWrite_RaceState(o, state, 7.5f); }));
    EXPECT_EQ(m.length, 6u);
    EXPECT_EQ(m.time, 7.5f);
  }
  NetRaceSetup setup;
  setup.weather = 2;
  setup.randomValue = 100;
  setup.playerCount = 3;
  setup.startSlots[0] = 2;
  setup.startSlots[1] = 0;
  setup.startSlots[2] = 1;
  NetMessage m = Parse(Bytes([&](uint8_t* o) { return NetWrite_RaceSetup(o, setup); }));
  // Three players give 4 + 3 = 7 bytes; the malformed table shows weather in byte 2, the random
  // value in byte 3 and the slots from byte 4.
  EXPECT_EQ(m.length, 4u + 3u);  // four bytes, then one slot per player
  EXPECT_EQ(m.setup.playerCount, 3);
  EXPECT_EQ(m.setup.weather, 2);
  EXPECT_EQ(m.setup.randomValue, 100);
  EXPECT_EQ(m.setup.startSlots[0], 2);
  EXPECT_EQ(m.setup.startSlots[2], 1);

  // Each entry takes 20 bytes on the wire (1 + 20 * count). wordB near 0xffffffff checks that
  // large unsigned values survive without sign or truncation trouble.
  NetResultEntry entries[NET_MAX_PLAYERS];
  for (uint32_t i = 0; i < NET_MAX_PLAYERS; ++i)
    entries[i] = {i, 10 + i, 20 + i, 30 + i, 0xfffffff0u + i};
  // Counts 0, 1 and 8 cover an empty table (just the type byte, 1 byte), a single entry (21) and a
  // full one (161); nine entries are refused below.
  for (uint32_t count : {0u, 1u, 8u}) {
    std::vector<uint8_t> bytes =
        Bytes([&](uint8_t* o) { return NetWrite_Results(o, entries, count); });
    EXPECT_EQ(bytes.size(), 1 + 20 * count);
    m = Parse(bytes);
    ASSERT_EQ(m.resultCount, count);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(m.results[i].playerId, i);
      EXPECT_EQ(m.results[i].finishWord, 10 + i);
      EXPECT_EQ(m.results[i].wordA, 20 + i);
      EXPECT_EQ(m.results[i].resultValue, 30 + i);
      EXPECT_EQ(m.results[i].wordB, 0xfffffff0u + i);
    }
  }
  // More entries than a game holds are not written.
  EXPECT_EQ(Bytes([&](uint8_t* o) { return NetWrite_Results(o, entries, 200); }).size(),
            1 + 20 * NET_MAX_PLAYERS);

  // 11 bytes: the type, nine characters and the terminator.
  m = Parse(Bytes([](uint8_t* o) { return NetWrite_Chat(o, "hello all"); }));
  EXPECT_STREQ(m.chat, "hello all");
  EXPECT_EQ(m.length, 11u);
  // A null text is written as an empty chat, which the reader takes, unlike a chat with no text
  // byte at all.
  m = Parse(Bytes([](uint8_t* o) { return NetWrite_Chat(o, nullptr); }));
  EXPECT_STREQ(m.chat, "");
}

TEST(NetProtocol, NamesAndChatAreCutAndTerminated) {
  // A chat text of 100 characters goes out as 77 and its terminator.
  const std::string longText(100, 'x');
  // 1 + 77 + 1 = 79 bytes, the same 79 the malformed table gives as the largest chat the reader
  // accepts.
  std::vector<uint8_t> chat = Bytes([&](uint8_t* o) { return NetWrite_Chat(o, longText.c_str()); });
  EXPECT_EQ(chat.size(), 1u + 77u + 1u);
  EXPECT_EQ(chat.back(), 0);
  // A received chat of the longest length without any terminator: cut to 77 and terminated.
  std::vector<uint8_t> raw(NETLEN_CHAT_MAX, 'y');
  raw[0] = NETMSG_CHAT;
  NetMessage m = Parse(raw);
  EXPECT_EQ(std::strlen(m.chat), NET_CHAT_MAX_CHARS);
  // A car choice whose 16 name bytes have no terminator: 15 characters.
  NetCarChoice c;
  std::vector<uint8_t> bytes =
      Bytes([&](uint8_t* o) { return NetWrite_CarChoice(o, NETMSG_CAR_CHOICE, c); });
  // The 16 name bytes sit at offsets 6 to 21 of the 22-byte choice; filling them all leaves no
  // terminator, so the reader keeps 15 and terminates.
  std::memset(bytes.data() + 6, 'n', 16);
  m = Parse(bytes);
  EXPECT_EQ(std::string(m.carChoice.name), std::string(15, 'n'));
  // The writer cuts a name that fills its field.
  std::memset(c.name, 'k', sizeof(c.name));
  bytes = Bytes([&](uint8_t* o) { return NetWrite_CarChoice(o, NETMSG_CAR_CHOICE, c); });
  EXPECT_EQ(bytes[21], 0);
}

TEST(NetProtocol, MalformedMessagesAreRefused) {
  // Both helpers take the vector by value, so each bad case is a changed copy and the base
  // messages stay intact for later cases.
  auto with = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  auto resized = [](std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
  };
  const auto welcome = Bytes([](uint8_t* o) { return NetWrite_Welcome(o, 1, 1); });
  const auto choice =
      Bytes([](uint8_t* o) { return NetWrite_CarChoice(o, NETMSG_CAR_CHOICE, NetCarChoice{}); });
  const auto state =
      Bytes([](uint8_t* o) { return NetWrite_CarState(o, NETMSG_CAR_STATE, SampleState()); });
  const uint8_t address[4] = {1, 2, 3, 4};
  const auto beacon = Bytes([&](uint8_t* o) { return NetWrite_Beacon(o, address); });
  NetResultEntry entries[2];
  const auto results = Bytes([&](uint8_t* o) { return NetWrite_Results(o, entries, 2); });
  NetRaceSetup setup;
  setup.playerCount = 2;
  setup.startSlots[1] = 1;
  const auto setupBytes = Bytes([&](uint8_t* o) { return NetWrite_RaceSetup(o, setup); });
  // Overwrites four bytes at offset 10 of a valid state with a NaN's bits, which the reader must
  // refuse as a whole.
  std::vector<uint8_t> nanState = state;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(nanState.data() + 10, &nan, 4);
  // The race clock float sits at bytes 1 to 4, replaced here by infinity.
  std::vector<uint8_t> infClock = Bytes([](uint8_t* o) { return NetWrite_RaceClock(o, 0); });
  const float inf = std::numeric_limits<float>::infinity();
  std::memcpy(infClock.data() + 1, &inf, 4);

  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Ids are range checked per type: a welcome to 0 is refused as the host's id, and 8 is refused
  // for welcome, car choice and the leave messages, so valid player ids here run from 1 to 7.
  std::vector<Bad> bad = {
      {"empty", {}},
      {"unknown type", {24}},
      {"type 255", {255, 0, 0}},
      {"welcome to id 0 (the host's)", with(welcome, 2, 0)},
      {"welcome to id 8", with(welcome, 2, 8)},
      {"car choice of id 8", with(choice, 1, 8)},
      {"car state of id 200", with(state, 1, 200)},
      {"car state with a NaN", nanState},
      {"race clock at infinity", infClock},
      {"beacon with the wrong magic", with(beacon, 2, 'W')},
      {"player left of id 9", {NETMSG_PLAYER_LEFT, 9, 0}},
      {"client leaves of id 8", {NETMSG_CLIENT_LEAVES, 8}},
      {"offset of id 8", {NETMSG_PLAYER_OFFSET, 8, 0, 0, 0, 0}},
      {"results one byte long", resized(results, results.size() + 1)},
      {"results one byte short", resized(results, results.size() - 1)},
      {"results of nine players", resized(results, 1 + 9 * 20)},
      {"race state 0", {NETMSG_RACE_STATE, 0}},
      {"race state 7", {NETMSG_RACE_STATE, 7}},
      {"race state without a state", {NETMSG_RACE_STATE}},
      {"race state 5 with a tail", {NETMSG_RACE_STATE, 5, 0}},
      {"race state 3 without the moment", {NETMSG_RACE_STATE, 3}},
      {"set-up without players", {NETMSG_RACE_STATE, 1, 0, 0}},
      {"set-up of nine players", resized(setupBytes, 4 + 9)},
      {"set-up slot beyond the players", with(setupBytes, 5, 2)},
      {"set-up random value above 100", with(setupBytes, 3, 101)},
      {"chat without text", {NETMSG_CHAT}},
      {"chat longer than 79", std::vector<uint8_t>(80, NETMSG_CHAT)},
  };
  // Every fixed-length type, one byte short and one byte long.
  const std::vector<std::pair<uint8_t, uint32_t>> fixed = {
      {0, 3},  {1, 2},  {2, 22},  {3, 71}, {4, 5},   {5, 3},   {7, 6},
      {8, 1},  {9, 9},  {10, 34}, {12, 6}, {13, 8},  {14, 22}, {15, 71},
      {16, 1}, {17, 1}, {18, 2},  {19, 5}, {20, 34}, {21, 2},  {23, 1}};
  // The filler byte is 1, which passes as a player id elsewhere, so these frames fail on length
  // alone. For 1-byte types the short vector is empty and gets no type byte.
  for (const auto& [type, length] : fixed) {
    std::vector<uint8_t> shortOne(length - 1, 1), longOne(length + 1, 1);
    if (!shortOne.empty()) shortOne[0] = type;
    longOne[0] = type;
    // The long beacon gets the right magic so that its refusal can only come from the extra byte.
    if (type == NETMSG_BEACON) std::memcpy(longOne.data() + 1, "QVX", 3);
    bad.push_back({"one byte short", shortOne});
    bad.push_back({"one byte long", longOne});
  }
  // EXPECT rather than ASSERT, so every malformed case is reported even after one fails.
  for (const Bad& b : bad) {
    NetMessage m;
    EXPECT_FALSE(NetMessage_Parse(b.bytes.data(), b.bytes.size(), &m))
        << b.what << " (type " << (b.bytes.empty() ? -1 : int(b.bytes[0])) << ", " << b.bytes.size()
        << " bytes)";
  }
  // Longer than the receive buffer.
  std::vector<uint8_t> huge(NET_MESSAGE_MAX + 1, NETMSG_CHAT);
  NetMessage m;
  EXPECT_FALSE(NetMessage_Parse(huge.data(), huge.size(), &m));
  // Null data with a nonzero size must be refused rather than read.
  EXPECT_FALSE(NetMessage_Parse(nullptr, 3, &m));
}

// A name as the roster shows it cannot read as another's: separators and look-alike blanks go,
// and what changed is told apart (a trailing blank is not a character that cannot be shown).
TEST(NetProtocol, NamesLoseSeparatorsAndLookAlikeBlanks) {
  // Blanks are trimmed and runs collapse to one, and the change is BLANKS. ':', control
  // characters, no-break or soft-hyphen bytes and bytes outside the game's set make it UNSHOWABLE.
  // An empty result falls back to the third argument with EMPTY.
  const struct {
    const char* in;
    const char* out;
    NetNameChange change;
  } cases[] = {
      {"Hosta", "Hosta", NET_NAME_KEPT},
      {"Hosta ", "Hosta", NET_NAME_BLANKS},
      {"  Ho  sta", "Ho sta", NET_NAME_BLANKS},
      {"Hosta: x", "Hosta x", NET_NAME_UNSHOWABLE},
      {"Hosta:", "Hosta", NET_NAME_UNSHOWABLE},
      {"Hosta\xa0", "Hosta", NET_NAME_UNSHOWABLE},  // no-break space
      {"\xa0Hosta", "Hosta", NET_NAME_UNSHOWABLE},
      {"Ho\xadsta", "Hosta", NET_NAME_UNSHOWABLE},  // soft hyphen
      {"Hosta\x81", "Hosta", NET_NAME_UNSHOWABLE},  // a byte that stands for nothing
      {"Two\nLines", "Two Lines", NET_NAME_UNSHOWABLE},
      {"H\xf6sta \x8a", "H\xf6sta \x8a", NET_NAME_KEPT},  // letters of the game's set stay
      // UTF-8 is read into the game's set; what it lacks is a plain "?".
      {"Zo\xc3\xab \xc5\x81", "Zo\xeb \x8d", NET_NAME_KEPT},
      {"\xd0\x90lpha", "?lpha", NET_NAME_UNSHOWABLE},
      {"\xef\xbc\xa8\xef\xbd\x8f", "Ho", NET_NAME_KEPT},  // full-width letters
      {"\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce", "???????",
       NET_NAME_UNSHOWABLE},  // the field cut the eighth letter short
      {"Jos\xe9", "Jos\xe9", NET_NAME_KEPT},  // no UTF-8: the game's set
      {"", "Player 3", NET_NAME_EMPTY},
      {" \xa0:\t", "Player 3", NET_NAME_EMPTY},
  };
  for (const auto& c : cases) {
    // Sized like the wire name field, so the cleaned result and the fallback must fit in it.
    char out[NET_NAME_SIZE];
    EXPECT_EQ(Net_CleanName(out, c.in, "Player 3"), c.change) << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // A tab and the no-break byte count as blanks, not text, matching the all-blank name that falls
  // back.
  EXPECT_FALSE(Net_HasText(" \xa0 \t"));
  EXPECT_TRUE(Net_HasText(" x "));
}

// Names read the same in any case and where their letters draw alike; a name with a ':' behind
// it in a chat text loses the ':', wherever it stands.
TEST(NetProtocol, NamesThatReadAlikeAreTheSameAndLoseTheirSeparatorInChat) {
  // Matching ignores case and treats I, l and | alike, and O and 0 alike. 'i' versus 'l', a
  // trailing blank and an accented letter still make names different.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } names[] = {
      {"Alpha", "ALPHA", true},     {"Alpha", "AIpha", true},   {"Alpha", "A|pha", true},
      {"Hosta", "H0STA", true},     {"Hosta", "H0sta", true},   {"Alpha", "Aipha", false},
      {"Hosta", "Hosts", false},    {"Alpha", "Alpha ", false}, {"Bob", "Bab", false},
      {"Alpha", "\xc4lpha", false},
  };
  for (const auto& n : names) EXPECT_EQ(Net_SameName(n.a, n.b), n.same) << n.a << " " << n.b;

  // Only a name on this roster loses its ':'. Here "Alpha" is not on it ("Alpha (2)" is), so
  // "Alpha:" stays, and a clock like "12:30" is untouched.
  const char* const roster[] = {"Hosta", "Alpha (2)"};
  const struct {
    const char* in;
    const char* out;
  } lines[] = {
      {"ok    Hosta: the race is off", "ok    Hosta the race is off"},
      {"H0STA : no", "H0STA  no"},
      {"xxHosta:yy", "xxHostayy"},
      {"alpha (2):", "alpha (2)"},
      {"Alpha: stays, Alpha is no name here", "Alpha: stays, Alpha is no name here"},
      {"time: 12:30", "time: 12:30"},
  };
  for (const auto& l : lines) {
    char text[NET_CHAT_SIZE];
    // The text is copied into a buffer of chat size first, because the unmarking edits it in
    // place.
    Net_CopyText(text, sizeof text, l.in);
    // The return value must be true exactly when the text changed, which each case shows by
    // whether its input and output differ.
    EXPECT_EQ(Net_UnmarkNames(text, roster, 2), std::strcmp(l.in, l.out) != 0) << l.in;
    EXPECT_STREQ(text, l.out) << l.in;
  }
}

// A frame of a type the game knows has the lengths the game gives it, and no other.
TEST(NetProtocol, EachTypeHasItsLengths) {
  // Each type has its fixed length or range: keep-alive only 1, finished only NETLEN_FINISHED,
  // chat from 2 to NETLEN_CHAT_MAX. NETMSG_TYPE_COUNT lies past the last type and fits no length.
  EXPECT_TRUE(NetMessage_LengthFits(NETMSG_KEEP_ALIVE, 1));
  EXPECT_FALSE(NetMessage_LengthFits(NETMSG_KEEP_ALIVE, 256));
  EXPECT_TRUE(NetMessage_LengthFits(NETMSG_FINISHED, NETLEN_FINISHED));
  EXPECT_FALSE(NetMessage_LengthFits(NETMSG_FINISHED, 2));
  EXPECT_TRUE(NetMessage_LengthFits(NETMSG_CHAT, 2));
  EXPECT_FALSE(NetMessage_LengthFits(NETMSG_CHAT, NETLEN_CHAT_MAX + 1));
  EXPECT_FALSE(NetMessage_LengthFits(NETMSG_TYPE_COUNT, 1));
  // Every message the writers make fits.
  uint8_t out[NET_MESSAGE_MAX];
  // Default-built inputs check that the lengths the writers return agree with the reader's table.
  EXPECT_TRUE(NetMessage_LengthFits(NETMSG_CAR_STATE,
                                    NetWrite_CarState(out, NETMSG_CAR_STATE, NetCarState{})));
  EXPECT_TRUE(
      NetMessage_LengthFits(NETMSG_RESCUE, NetWrite_Rescue(out, NETMSG_RESCUE, NetRescue{})));
  EXPECT_TRUE(NetMessage_LengthFits(NETMSG_CHAT, NetWrite_Chat(out, "hi")));
  EXPECT_TRUE(NetMessage_LengthFits(NETMSG_PING_ANSWER, NetWrite_PingAnswer(out, 1.0f)));
  EXPECT_TRUE(NetMessage_LengthFits(NETMSG_CLIENT_LEAVES, NetWrite_ClientLeaves(out, 1)));
}

}  // namespace
