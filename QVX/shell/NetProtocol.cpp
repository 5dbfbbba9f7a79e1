/*
 * Reads and writes the messages of network play at fixed byte offsets: each writer puts its type
 * in byte 0 and its fields through the Record_ helpers, and NetMessage_Parse switches on byte 0,
 * compares the length with that type's own, then fills only that type's members through the
 * helpers of the first anonymous namespace, refusing the whole message on a bad id, a non-finite
 * float or an impossible list. The second half handles player text. Showable decides byte by byte
 * what may appear, and Net_PrintableLine, Net_HasText and Net_CleanName build on it. SameLetter
 * makes Net_SameName and Net_UnmarkNames treat look-alike names as one. A NetNameLook, when given,
 * adds the fonts' own blanks and look-alike pairs to the character set's rules.
 */
#include "QVX/shell/NetProtocol.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "QVX/shell/RecordBytes.h"
#include "Zentri/util/VQCodePage.h"

namespace {

// The writer puts these three bytes at 1..3 and the address at 4..7, eight bytes in all
// (NETLEN_BEACON); the reader refuses a beacon whose three bytes differ.
constexpr uint8_t kBeaconMagic[3] = {'Q', 'V', 'X'};

// Car state field offsets.
enum : size_t {
  // Offsets add up to NETLEN_CAR_STATE: id at 1, time at 2..5, three position floats at 6..17,
  // four orientation floats at 18..33, three each of linear and angular velocity at 34..57, three
  // more floats at 58, 62 and 66, and the horn byte at 70 is the 71st.
  CS_ID = 1,
  CS_TIME = 2,
  CS_POSITION = 6,
  CS_ORIENTATION = 18,
  CS_LINEAR = 34,
  CS_ANGULAR = 46,
  CS_INPUT_A = 58,
  CS_GEAR = 62,
  CS_INPUT_B = 66,
  CS_HORN = 70,
};

// Car choice field offsets.
enum : size_t { CC_ID = 1, CC_CLASS = 2, CC_SKIN = 3, CC_NUMBER = 4, CC_READY = 5, CC_NAME = 6 };

// Rescue field offsets.
enum : size_t { RS_ID = 1, RS_FIRST = 2, RS_SECOND = 14, RS_WORD_A = 26, RS_WORD_B = 30 };

// A float read from a message; false when it is not finite (a NaN or an infinity would reach
// the car physics and the race clock).
bool GetFinite(const uint8_t* data, size_t offset, float* out) {
  *out = Record_GetF32(data, offset);
  // The float is stored in *out even when it is not finite; every caller then refuses the whole
  // message, so the stored value is never used.
  return std::isfinite(*out);
}

// Reads count floats four bytes apart and stops at the first one that is not finite, leaving the
// later elements of out unread.
bool GetFinites(const uint8_t* data, size_t offset, float* out, int count) {
  for (int i = 0; i < count; ++i)
    if (!GetFinite(data, offset + 4 * size_t(i), &out[i])) return false;
  return true;
}

// The writing side of GetFinites: the same four-byte stride, with no finiteness check here, so a
// NaN written now makes the receiving parse refuse the message.
void PutFloats(uint8_t* out, size_t offset, const float* values, int count) {
  for (int i = 0; i < count; ++i) Record_PutF32(out, offset + 4 * size_t(i), values[i]);
}

// Ids 0 to NET_MAX_PLAYERS - 1, i.e. 0..7; a byte of 8 or more is refused.
bool ValidId(uint32_t id) { return id < NET_MAX_PLAYERS; }

// The name field runs from offset 6 for NET_NAME_SIZE bytes and ends at 22, which is
// NETLEN_CAR_CHOICE. Class, skin and number are taken as any byte; ready is any nonzero byte.
bool ParseCarChoice(const uint8_t* d, NetCarChoice* c) {
  c->playerId = d[CC_ID];
  if (!ValidId(c->playerId)) return false;
  c->classIndex = d[CC_CLASS];
  c->skinIndex = d[CC_SKIN];
  c->carNumber = d[CC_NUMBER];
  c->ready = d[CC_READY] != 0;
  Record_GetName(c->name, sizeof(c->name), d, CC_NAME, NET_NAME_SIZE);
  return true;
}

// Only bits 0 and 1 of the horn byte count; the others are ignored. The && chain checks all 18
// floats in order and fails on the first one that is not finite.
bool ParseCarState(const uint8_t* d, NetCarState* s) {
  s->playerId = d[CS_ID];
  if (!ValidId(s->playerId)) return false;
  s->horn = (d[CS_HORN] & 1) != 0;
  s->finished = (d[CS_HORN] & 2) != 0;
  return GetFinite(d, CS_TIME, &s->raceTime) && GetFinites(d, CS_POSITION, s->position, 3) &&
         GetFinites(d, CS_ORIENTATION, s->orientation, 4) &&
         GetFinites(d, CS_LINEAR, s->linearVelocity, 3) &&
         GetFinites(d, CS_ANGULAR, s->angularVelocity, 3) && GetFinite(d, CS_INPUT_A, &s->inputA) &&
         GetFinite(d, CS_GEAR, &s->gear) && GetFinite(d, CS_INPUT_B, &s->inputB);
}

// The two words are integers, so any value passes. The two float triples sit at 2..13 and 14..25,
// and the words at 26..29 and 30..33, which ends at NETLEN_RESCUE, 34.
bool ParseRescue(const uint8_t* d, NetRescue* r) {
  r->playerId = d[RS_ID];
  if (!ValidId(r->playerId)) return false;
  r->wordA = Record_GetI32(d, RS_WORD_A);
  r->wordB = Record_GetI32(d, RS_WORD_B);
  return GetFinites(d, RS_FIRST, r->first, 3) && GetFinites(d, RS_SECOND, r->second, 3);
}

bool ParseRaceState(const uint8_t* d, size_t length, NetMessage* m) {
  // At least two bytes must be present before the state byte at index 1 can be read.
  if (length < NETLEN_RACE_STATE_SHORT) return false;
  m->raceState = d[1];
  switch (m->raceState) {
    case NET_RACE_SETUP: {
      // A setup message is 4 bytes and then one start slot per player, so lengths 5 to 12 mean 1
      // to 8 players.
      if (length <= NETLEN_RACE_STATE_SETUP_BASE ||
          length > NETLEN_RACE_STATE_SETUP_BASE + NET_MAX_PLAYERS)
        return false;
      m->setup.weather = d[2];
      m->setup.randomValue = d[3];
      if (m->setup.randomValue > 100) return false;
      // For example, length 7 gives three players whose slots are bytes 4, 5 and 6.
      m->setup.playerCount = uint8_t(length - NETLEN_RACE_STATE_SETUP_BASE);
      std::memcpy(m->setup.startSlots, d + NETLEN_RACE_STATE_SETUP_BASE, m->setup.playerCount);
      // Each slot must be below the player count; with three players, every slot is 0, 1 or 2.
      for (uint32_t i = 0; i < m->setup.playerCount; ++i)
        if (m->setup.startSlots[i] >= m->setup.playerCount) return false;
      return true;
    }
    case NET_RACE_SYNCING:
    case NET_RACE_RESULTS:
    case NET_RACE_LOBBY: return length == NETLEN_RACE_STATE_SHORT;
    case NET_RACE_START_SENT:
    case NET_RACE_RACING: return length == NETLEN_RACE_STATE_START && GetFinite(d, 2, &m->time);
    // State 0 (idle) and any state above 6 are refused.
    default: return false;
  }
}

bool ParseResults(const uint8_t* d, size_t length, NetMessage* m) {
  // The length check keeps (length - 1) from wrapping when length is 0. For example, 61 bytes is 1
  // + 3 × 20, which gives three entries.
  if (length < 1 || (length - 1) % NET_RESULT_ENTRY_SIZE != 0) return false;
  const size_t count = (length - 1) / NET_RESULT_ENTRY_SIZE;
  // Eight entries make 161 bytes, which stays within NET_MESSAGE_MAX.
  if (count > NET_MAX_PLAYERS) return false;
  m->resultCount = uint32_t(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t o = 1 + i * NET_RESULT_ENTRY_SIZE;
    NetResultEntry& e = m->results[i];
    e.playerId = Record_GetU32(d, o);
    e.finishWord = Record_GetU32(d, o + 4);
    e.wordA = Record_GetU32(d, o + 8);
    e.resultValue = Record_GetU32(d, o + 12);
    e.wordB = Record_GetU32(d, o + 16);
    // Entries of ids no game can hold are kept as they are: the receiver ignores ids it does
    // not know, so one odd entry does not spoil the others.
  }
  return true;
}

bool ParseChat(const uint8_t* d, size_t length, NetMessage* m) {
  // Lengths from 2 to 79: the type byte, then at most 77 characters and the terminator
  // NetWrite_Chat sends with them.
  if (length < NETLEN_CHAT_MIN || length > NETLEN_CHAT_MAX) return false;
  Record_GetName(m->chat, sizeof(m->chat), d, 1, length - 1);
  return true;
}

}  // namespace

// Copies at most size - 1 bytes and always terminates; a null text gives an empty field, and a
// size of 0 writes nothing. For example, size 4 and "abcdef" give "abc".
void Net_CopyText(char* field, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = 0;
  if (text != nullptr)
    while (n + 1 < size && text[n] != 0) {
      field[n] = text[n];
      ++n;
    }
  field[n] = 0;
}

bool NetMessage_Parse(const uint8_t* d, size_t length, NetMessage* m) {
  // Empty or over-long input is refused before byte 0 is read.
  if (d == nullptr || m == nullptr || length == 0 || length > NET_MESSAGE_MAX) return false;
  *m = NetMessage{};
  // Type and length are set even when the message is later refused.
  m->type = d[0];
  m->length = uint32_t(length);
  switch (m->type) {
    case NETMSG_WELCOME:
      if (length != NETLEN_WELCOME) return false;
      m->channel = d[1];
      m->playerId = d[2];
      // The host is id 0; a client's id is 1..7.
      return m->playerId >= 1 && ValidId(m->playerId);
    case NETMSG_REFUSAL:
      if (length != NETLEN_REFUSAL) return false;
      m->reason = d[1];
      return true;
    case NETMSG_HOST_CAR_CHOICE:
    // The host's and the client's forms share one layout; m->type tells them apart.
    case NETMSG_CAR_CHOICE: return length == NETLEN_CAR_CHOICE && ParseCarChoice(d, &m->carChoice);
    case NETMSG_HOST_CAR_STATE:
    case NETMSG_CAR_STATE: return length == NETLEN_CAR_STATE && ParseCarState(d, &m->carState);
    case NETMSG_RACE_CLOCK:
    // Race clock and ping answer both hold one float at offset 1, in 5 bytes.
    case NETMSG_PING_ANSWER: return length == NETLEN_RACE_CLOCK && GetFinite(d, 1, &m->time);
    case NETMSG_PLAYER_LEFT:
      if (length != NETLEN_PLAYER_LEFT) return false;
      m->playerId = d[1];
      m->reason = d[2];
      return ValidId(m->playerId);
    case NETMSG_RACE_STATE: return ParseRaceState(d, length, m);
    case NETMSG_LOBBY_SETTINGS:
      if (length != NETLEN_LOBBY_SETTINGS) return false;
      m->lobby.classIndex = d[1];
      m->lobby.track = d[2];
      m->lobby.length = d[3];
      m->lobby.raceType = d[4];
      m->lobby.weather = d[5];
      return true;
    case NETMSG_CLOCK_PING:
    case NETMSG_SYNC_REQUEST:
    case NETMSG_RACE_LOADED:
    // These messages are the type byte alone.
    case NETMSG_KEEP_ALIVE: return length == NETLEN_EMPTY;
    case NETMSG_CLOCK_ANSWER:
      return length == NETLEN_CLOCK_ANSWER && GetFinite(d, 1, &m->time) &&
             GetFinite(d, 5, &m->offset);
    case NETMSG_HOST_RESCUE:
    case NETMSG_RESCUE: return length == NETLEN_RESCUE && ParseRescue(d, &m->rescue);
    case NETMSG_RESULTS: return ParseResults(d, length, m);
    case NETMSG_PLAYER_OFFSET:
      if (length != NETLEN_PLAYER_OFFSET) return false;
      m->playerId = d[1];
      return ValidId(m->playerId) && GetFinite(d, 2, &m->time);
    case NETMSG_BEACON:
      if (length != NETLEN_BEACON || std::memcmp(d + 1, kBeaconMagic, 3) != 0) return false;
      // The four address bytes are copied as they are, with no check.
      std::memcpy(m->address, d + 4, 4);
      return true;
    case NETMSG_CLIENT_LEAVES:
      if (length != NETLEN_CLIENT_LEAVES) return false;
      m->playerId = d[1];
      return ValidId(m->playerId);
    case NETMSG_FINISHED:
      if (length != NETLEN_FINISHED) return false;
      // The result byte is stored in two places, the message's own member and the finish report.
      m->resultByte = m->finish.resultByte = d[1];
      m->finish.laps = Record_GetU32(d, 6);
      m->finish.bestLap = Record_GetU32(d, 10);
      // Besides being finite, the crossing time must not be negative; the laps and best lap are
      // taken as any value.
      return GetFinite(d, 2, &m->finish.raceTime) && m->finish.raceTime >= 0.0f;
    case NETMSG_CHAT: return ParseChat(d, length, m);
    default: return false;
  }
}

uint32_t NetWrite_Welcome(uint8_t* out, uint8_t channel, uint8_t playerId) {
  out[0] = NETMSG_WELCOME;
  out[1] = channel;
  out[2] = playerId;
  return NETLEN_WELCOME;
}

uint32_t NetWrite_Refusal(uint8_t* out, uint8_t reason) {
  out[0] = NETMSG_REFUSAL;
  out[1] = reason;
  return NETLEN_REFUSAL;
}

uint32_t NetWrite_CarChoice(uint8_t* out, uint8_t type, const NetCarChoice& c) {
  out[0] = type;
  out[CC_ID] = c.playerId;
  out[CC_CLASS] = c.classIndex;
  out[CC_SKIN] = c.skinIndex;
  out[CC_NUMBER] = c.carNumber;
  out[CC_READY] = c.ready ? 1 : 0;
  char name[NET_NAME_SIZE];
  // Cuts the name to 15 characters and terminates it, so Record_PutName always gets a terminated
  // text that fits the 16-byte field.
  Net_CopyText(name, sizeof(name), c.name);
  Record_PutName(out, CC_NAME, NET_NAME_SIZE, name);
  return NETLEN_CAR_CHOICE;
}

uint32_t NetWrite_CarState(uint8_t* out, uint8_t type, const NetCarState& s) {
  out[0] = type;
  out[CS_ID] = s.playerId;
  Record_PutF32(out, CS_TIME, s.raceTime);
  PutFloats(out, CS_POSITION, s.position, 3);
  PutFloats(out, CS_ORIENTATION, s.orientation, 4);
  PutFloats(out, CS_LINEAR, s.linearVelocity, 3);
  PutFloats(out, CS_ANGULAR, s.angularVelocity, 3);
  Record_PutF32(out, CS_INPUT_A, s.inputA);
  Record_PutF32(out, CS_GEAR, s.gear);
  Record_PutF32(out, CS_INPUT_B, s.inputB);
  // Packs horn into bit 0 and finished into bit 1, the same bits ParseCarState reads.
  out[CS_HORN] = uint8_t((s.horn ? 1 : 0) | (s.finished ? 2 : 0));
  return NETLEN_CAR_STATE;
}

uint32_t NetWrite_RaceClock(uint8_t* out, float hostTime) {
  out[0] = NETMSG_RACE_CLOCK;
  Record_PutF32(out, 1, hostTime);
  return NETLEN_RACE_CLOCK;
}

uint32_t NetWrite_PlayerLeft(uint8_t* out, uint8_t playerId, uint8_t flag) {
  out[0] = NETMSG_PLAYER_LEFT;
  out[1] = playerId;
  out[2] = flag;
  return NETLEN_PLAYER_LEFT;
}

uint32_t NetWrite_RaceSetup(uint8_t* out, const NetRaceSetup& setup) {
  uint32_t count = setup.playerCount;
  // More than eight players are cut to eight; for example, 10 gives a message of 4 + 8 = 12 bytes.
  if (count > NET_MAX_PLAYERS) count = NET_MAX_PLAYERS;
  out[0] = NETMSG_RACE_STATE;
  out[1] = NET_RACE_SETUP;
  out[2] = setup.weather;
  out[3] = setup.randomValue;
  std::memcpy(out + NETLEN_RACE_STATE_SETUP_BASE, setup.startSlots, count);
  return NETLEN_RACE_STATE_SETUP_BASE + count;
}

uint32_t NetWrite_RaceState(uint8_t* out, uint8_t state, float startMoment) {
  out[0] = NETMSG_RACE_STATE;
  out[1] = state;
  // Every state other than 3 and 4 gets the 2-byte form, so a setup with its slots goes through
  // NetWrite_RaceSetup instead.
  if (state == NET_RACE_START_SENT || state == NET_RACE_RACING) {
    Record_PutF32(out, 2, startMoment);
    return NETLEN_RACE_STATE_START;
  }
  return NETLEN_RACE_STATE_SHORT;
}

uint32_t NetWrite_LobbySettings(uint8_t* out, const NetLobbySettings& s) {
  out[0] = NETMSG_LOBBY_SETTINGS;
  out[1] = s.classIndex;
  out[2] = s.track;
  out[3] = s.length;
  out[4] = s.raceType;
  out[5] = s.weather;
  return NETLEN_LOBBY_SETTINGS;
}

uint32_t NetWrite_Empty(uint8_t* out, uint8_t type) {
  out[0] = type;
  return NETLEN_EMPTY;
}

uint32_t NetWrite_ClockAnswer(uint8_t* out, float hostTime, float offset) {
  out[0] = NETMSG_CLOCK_ANSWER;
  Record_PutF32(out, 1, hostTime);
  Record_PutF32(out, 5, offset);
  return NETLEN_CLOCK_ANSWER;
}

uint32_t NetWrite_Rescue(uint8_t* out, uint8_t type, const NetRescue& r) {
  out[0] = type;
  out[RS_ID] = r.playerId;
  PutFloats(out, RS_FIRST, r.first, 3);
  PutFloats(out, RS_SECOND, r.second, 3);
  Record_PutI32(out, RS_WORD_A, r.wordA);
  Record_PutI32(out, RS_WORD_B, r.wordB);
  return NETLEN_RESCUE;
}

uint32_t NetWrite_Results(uint8_t* out, const NetResultEntry* entries, uint32_t count) {
  // Extra entries are dropped; for example, 3 entries make 1 + 3 × 20 = 61 bytes.
  if (count > NET_MAX_PLAYERS) count = NET_MAX_PLAYERS;
  out[0] = NETMSG_RESULTS;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t o = 1 + size_t(i) * NET_RESULT_ENTRY_SIZE;
    Record_PutU32(out, o, entries[i].playerId);
    Record_PutU32(out, o + 4, entries[i].finishWord);
    Record_PutU32(out, o + 8, entries[i].wordA);
    Record_PutU32(out, o + 12, entries[i].resultValue);
    Record_PutU32(out, o + 16, entries[i].wordB);
  }
  return 1 + count * NET_RESULT_ENTRY_SIZE;
}

uint32_t NetWrite_PlayerOffset(uint8_t* out, uint8_t playerId, float offset) {
  out[0] = NETMSG_PLAYER_OFFSET;
  out[1] = playerId;
  Record_PutF32(out, 2, offset);
  return NETLEN_PLAYER_OFFSET;
}

uint32_t NetWrite_Beacon(uint8_t* out, const uint8_t address[4]) {
  out[0] = NETMSG_BEACON;
  std::memcpy(out + 1, kBeaconMagic, 3);
  std::memcpy(out + 4, address, 4);
  return NETLEN_BEACON;
}

uint32_t NetWrite_ClientLeaves(uint8_t* out, uint8_t playerId) {
  out[0] = NETMSG_CLIENT_LEAVES;
  out[1] = playerId;
  return NETLEN_CLIENT_LEAVES;
}

// The same layout as the race clock, with the client's time in place of the host's.
uint32_t NetWrite_PingAnswer(uint8_t* out, float clientTime) {
  out[0] = NETMSG_PING_ANSWER;
  Record_PutF32(out, 1, clientTime);
  return NETLEN_PING_ANSWER;
}

uint32_t NetWrite_Finished(uint8_t* out, const NetFinishReport& report) {
  out[0] = NETMSG_FINISHED;
  out[1] = report.resultByte;
  // Time at 2, laps at 6 and best lap at 10, the offsets the parse reads them from.
  Record_PutF32(out, 2, report.raceTime);
  Record_PutU32(out, 6, report.laps);
  Record_PutU32(out, 10, report.bestLap);
  return NETLEN_FINISHED;
}

uint32_t NetWrite_Chat(uint8_t* out, const char* text) {
  out[0] = NETMSG_CHAT;
  char cut[NET_CHAT_SIZE];
  // The buffer of NET_CHAT_SIZE bytes cuts the text to 77 characters; a null text comes out empty.
  Net_CopyText(cut, sizeof(cut), text);
  const size_t n = std::strlen(cut);
  // The terminator goes on the wire too, hence n + 2: "hi" becomes the type, 'h', 'i' and 0, four
  // bytes; an empty text gives 2, the shortest chat.
  std::memcpy(out + 1, cut, n + 1);
  return uint32_t(n + 2);
}

void Net_FormatChat(char* out, size_t size, const char* name, const char* text) {
  if (size == 0) return;
  // The precision cuts the name to 15 characters, null name and text print as empty, and snprintf
  // cuts the whole line to size - 1.
  std::snprintf(out, size, "%.*s: %s", int(NET_NAME_SIZE - 1), name ? name : "", text ? text : "");
}

namespace {

// A byte a player's line or name may show as it is: not a control character, not a byte of the
// character set that stands for nothing, no blank that looks like a space or like nothing, and
// nothing the fonts draw blank (the space itself aside).
bool Showable(unsigned char u, const NetNameLook* look) {
  // Control characters and DEL are refused first. Above 0x7f, a byte passes only when the code
  // page maps it to a character.
  if (u < 0x20 || u == 0x7f) return false;
  if (u == 0xa0 || u == 0xad) return false;  // the no-break space and the soft hyphen
  // A byte the fonts draw blank is refused, with the space as the one exception.
  if (look && u != ' ' && look->blank[u]) return false;
  return u < 0x80 || VQcodepage_ToUnicode(u) != 0;
}

// The separator a chat line puts between a name and its text.
constexpr char kNameSeparator = ':';

// These map ASCII letters only; bytes from 0x80 up are returned unchanged.
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Characters whose shapes the fonts draw too much alike, at the sizes names are shown in, for a
// reader to tell them apart: a stroke (capital I, small l, the bar) and a ring (capital O,
// zero).
int ShapeClass(unsigned char c) {
  switch (c) {
    case 'I':
    case 'l':
    case '|': return 1;
    case 'O':
    case '0': return 2;
    default: return 0;
  }
}

// Names compare in any case: two letters are alike as written, and a ring in capitals too
// ("hosta" reads as "H0STA"; a small i stays a dotted letter).
bool SameLetter(unsigned char a, unsigned char b, const NetNameLook* look) {
  // For example, 'o' and '0' are alike because 'O' and '0' are both rings. 'I' and 'l' are alike
  // as strokes, but 'i' and 'l' are not, since only the ring test looks at capitals.
  if (Lower(a) == Lower(b)) return true;
  const unsigned char ua = Upper(a), ub = Upper(b);
  if (ShapeClass(a) != 0 && ShapeClass(a) == ShapeClass(b)) return true;
  if (ShapeClass(ua) == 2 && ShapeClass(ub) == 2) return true;  // a small o is a capital O

  // The font table is asked about the bytes as given, in capitals and in small letters.
  return look && (look->same[a][b] || look->same[ua][ub] || look->same[Lower(a)][Lower(b)]);
}

}  // namespace

void Net_PrintableLine(char* text, const NetNameLook* look) {
  if (text == nullptr) return;
  // Works in place and keeps the length: each byte that may not be shown becomes one space.
  for (char* c = text; *c != 0; ++c)
    if (!Showable(static_cast<unsigned char>(*c), look)) *c = ' ';
}

bool Net_HasText(const char* text, const NetNameLook* look) {
  if (text == nullptr) return false;
  for (; *text != 0; ++text)
    if (*text != ' ' && Showable(static_cast<unsigned char>(*text), look)) return true;
  return false;
}

bool Net_SameName(const char* a, const char* b, size_t n, const NetNameLook* look) {
  if (a == nullptr || b == nullptr) return a == b;
  // A terminator at the same place in both names ends the match as equal; a terminator in only one
  // is a mismatch. For example, "Ann" and "ANNE" match for n = 3 but not for n = 4.
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (!SameLetter(x, y, look)) return false;
    if (x == 0) return y == 0;
    if (y == 0) return false;
  }
  return true;
}

bool Net_SameName(const char* a, const char* b, const NetNameLook* look) {
  if (a == nullptr || b == nullptr) return a == b;
  const size_t la = std::strlen(a), lb = std::strlen(b);
  // Unequal lengths never match, so one name being the start of another is not the same name.
  return la == lb && Net_SameName(a, b, la, look);
}

bool Net_UnmarkNames(char* text, const char* const* names, size_t count, const NetNameLook* look) {
  if (text == nullptr || names == nullptr) return false;
  bool changed = false;
  size_t length = std::strlen(text);
  // Each match is tried at every position against every name. The colon is removed further on, so
  // positions after the current one shift left and length shrinks with them.
  for (size_t at = 0; at < length; ++at) {
    for (size_t k = 0; k < count; ++k) {
      const char* name = names[k];
      const size_t n = name ? std::strlen(name) : 0;
      // Comparing n bytes of the text against the name lets a look-alike spelling count too: "B0B
      // :" matches the name "bob".
      if (n == 0 || at + n > length || !Net_SameName(text + at, name, n, look)) continue;
      size_t colon = at + n;
      while (colon < length && text[colon] == ' ') ++colon;
      if (colon >= length || text[colon] != kNameSeparator) continue;
      // For example, "Bob : hi" with the name "Bob" becomes "Bob  hi".
      std::memmove(text + colon, text + colon + 1, length - colon);  // the terminator too
      --length;
      changed = true;
    }
  }
  return changed;
}

NetNameChange Net_CleanName(char out[NET_NAME_SIZE], const char* in, const char* fallback,
                            const NetNameLook* look) {
  // Starts from a copy cut to 15 characters, so everything after this works within NET_NAME_SIZE.
  char name[NET_NAME_SIZE] = {};
  Net_CopyText(name, sizeof name, in ? in : "");
  NetNameChange change = NET_NAME_KEPT;
  // A name sent in UTF-8 is read as such, in the game's set: a letter the set lacks is a plain
  // "?" (and the name is not as it was asked), never the bytes of its sequence drawn one by one.
  std::string read;
  bool lost = false;
  // When the UTF-8 read succeeds, its result replaces the name, cut again to 15 characters; a
  // letter the character set lacks marks the name as not showable.
  if (VQcodepage_ReadUtf8(name, sizeof name, &read, &lost)) {
    Net_CopyText(name, sizeof name, read.c_str());
    if (lost) change = NET_NAME_UNSHOWABLE;
  }
  // Blanks and separators become spaces; what shows as nothing (the soft hyphen, a byte that
  // stands for nothing) goes, so that "Ho" soft-hyphen "sta" is "Hosta"; what the fonts draw
  // as a blank is a blank.
  size_t w = 0;
  for (size_t r = 0; name[r] != 0; ++r) {
    const unsigned char u = static_cast<unsigned char>(name[r]);
    if (Showable(u, look) && name[r] != kNameSeparator) {
      name[w++] = name[r];
      continue;
    }
    change = NET_NAME_UNSHOWABLE;
    // Control characters, DEL, the no-break space, the colon and font blanks become spaces. The
    // soft hyphen and bytes without a character are dropped outright.
    if (u < 0x20 || u == 0x7f || u == 0xa0 || name[r] == kNameSeparator ||
        (look && look->blank[u] && u != 0xad))
      name[w++] = ' ';
  }
  name[w] = 0;
  // Blanks: none at either end, one at most between two words.
  char kept[NET_NAME_SIZE] = {};
  size_t length = 0;
  for (const char* c = name; *c != 0; ++c) {
    // Drops leading spaces and a space after a space; the loop after this trims a trailing one.
    // For example, "  Ho  sta " becomes "Ho sta".
    if (*c == ' ' && (length == 0 || kept[length - 1] == ' ')) continue;
    kept[length++] = *c;
  }
  while (length > 0 && kept[length - 1] == ' ') --length;
  kept[length] = 0;
  // Blanks is reported only when nothing else was changed, by comparing the collapsed text with
  // the filtered one.
  if (change == NET_NAME_KEPT && std::strcmp(kept, name) != 0) change = NET_NAME_BLANKS;
  // Empty wins over any other change: " : " filters to three spaces, collapses to nothing and
  // gives the fallback.
  if (length == 0) {
    Net_CopyText(out, NET_NAME_SIZE, fallback ? fallback : "");
    return NET_NAME_EMPTY;
  }
  // kept is zero-filled and at most 15 characters long, so copying all 16 bytes keeps out
  // terminated and clears its tail.
  std::memcpy(out, kept, NET_NAME_SIZE);
  return change;
}

// Applies the parse's length rules using the type byte alone. For example, a race state may be 2,
// 6 or 5 to 12 bytes whatever its state byte says, and results must be 1 + 20k bytes with k at
// most 8.
bool NetMessage_LengthFits(uint8_t type, size_t length) {
  switch (type) {
    case NETMSG_WELCOME: return length == NETLEN_WELCOME;
    case NETMSG_REFUSAL: return length == NETLEN_REFUSAL;
    case NETMSG_HOST_CAR_CHOICE:
    case NETMSG_CAR_CHOICE: return length == NETLEN_CAR_CHOICE;
    case NETMSG_HOST_CAR_STATE:
    case NETMSG_CAR_STATE: return length == NETLEN_CAR_STATE;
    case NETMSG_RACE_CLOCK:
    case NETMSG_PING_ANSWER: return length == NETLEN_RACE_CLOCK;
    case NETMSG_PLAYER_LEFT: return length == NETLEN_PLAYER_LEFT;
    case NETMSG_RACE_STATE:
      return length == NETLEN_RACE_STATE_SHORT || length == NETLEN_RACE_STATE_START ||
             (length > NETLEN_RACE_STATE_SETUP_BASE &&
              length <= NETLEN_RACE_STATE_SETUP_BASE + NET_MAX_PLAYERS);
    case NETMSG_LOBBY_SETTINGS: return length == NETLEN_LOBBY_SETTINGS;
    case NETMSG_CLOCK_PING:
    case NETMSG_SYNC_REQUEST:
    case NETMSG_RACE_LOADED:
    case NETMSG_KEEP_ALIVE: return length == NETLEN_EMPTY;
    case NETMSG_CLOCK_ANSWER: return length == NETLEN_CLOCK_ANSWER;
    case NETMSG_HOST_RESCUE:
    case NETMSG_RESCUE: return length == NETLEN_RESCUE;
    case NETMSG_RESULTS:
      return length >= 1 && (length - 1) % NET_RESULT_ENTRY_SIZE == 0 &&
             (length - 1) / NET_RESULT_ENTRY_SIZE <= NET_MAX_PLAYERS;
    case NETMSG_PLAYER_OFFSET: return length == NETLEN_PLAYER_OFFSET;
    case NETMSG_BEACON: return length == NETLEN_BEACON;
    case NETMSG_CLIENT_LEAVES: return length == NETLEN_CLIENT_LEAVES;
    case NETMSG_FINISHED: return length == NETLEN_FINISHED;
    case NETMSG_CHAT: return length >= NETLEN_CHAT_MIN && length <= NETLEN_CHAT_MAX;
    default: return false;
  }
}
