// The Program's side of network play (game mode 6): it opens and closes the game's NetSession
// on the configured ports and addresses, runs it once a frame from the menu and race frames,
// keeps the lobby's chat lines and tells the menus which page to show when the network changes
// the game's course (joined, refused, connection lost, search over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QVX/shell/NetSession.h"

class Program;
class VQVector;

struct RemoteCarState;

// A car state between its message form and the race's form (the steering is the message's
// driver input A, the pedal its input B).
void Net_ToRemoteState(const NetCarState& in, RemoteCarState* out);
void Net_FromRemoteState(const RemoteCarState& in, NetCarState* out);

// A rescue's placement in its message form: the first vector is the place, the second holds
// the heading (radians) and the fraction of the computer-line segment, word A that segment and
// word B the number of the rescue in the race.
void Net_WriteRescue(const VQVector& position, float heading, uint32_t segment, float fraction,
                     int32_t number, NetRescue* out);
// False for a placement that is not finite or whose segment is negative.
bool Net_ReadRescue(const NetRescue& in, VQVector* position, float* heading, uint32_t* segment,
                    float* fraction);

// The weather a host sends with the race start, as an index of the track's weather list
// (`names`, in the menu's order): the chosen entry when it names a weather of the track, else
// (the list's "random" entry, an empty slot, the menu's last entry or any index past the list)
// the `draw` % count-th of the track's weathers, so that every machine loads the same one.
// 0 when the track names no weather.
int32_t Net_RaceWeather(const std::vector<std::string>& names, int32_t chosen, uint32_t draw);

// What a network race frame reports to the race run.
enum NetRaceFrame : int32_t {
  NETRACE_OFF = 0,      // no network race: the race ends by itself
  NETRACE_RUNNING = 1,  // the network decides when it ends
  NETRACE_RESULTS = 2,  // the results are in (or the game ended): show them
};

// A network game runs in real time: with a fixed frame step the frames are paced so that game
// time keeps to the wall clock (every machine's race then runs at the same speed). A machine
// that falls further behind than this does not hurry to catch up.
constexpr double NET_PACE_MAX_LAG = 0.5;
// Once the race runs, a machine whose frames fall behind the wall clock catches up instead, however
// far behind it is (it never starts its pacing afresh while racing, which would lose the time):
// each frame simulates at most NET_CATCH_UP_STEP seconds more than its step (a machine without a
// fixed step takes steps of up to 2 s by itself). A client whose network clock (its frames' time
// plus what they are behind) is off the host's by less than NET_CATCH_UP_LIMIT takes the
// difference up the same way; by more, it jumps by that difference (the frames still race what
// they are behind).
constexpr double NET_CATCH_UP_STEP = 0.15;
constexpr double NET_CATCH_UP_LIMIT = 10.0;
// While a paced race waits for its green light, the network is read this often (seconds).
constexpr double NET_START_POLL_SECONDS = 0.002;
// Race seconds between two log lines on the own car's progress in a network race.
constexpr float NET_PROGRESS_LOG_INTERVAL = 10.0f;

// Menu pages the network sends the player to.
enum NetMenuPage : int32_t {
  NETPAGE_NONE = -1,
  NETPAGE_START_LIST = 25,
  NETPAGE_LOBBY = 34,
  NETPAGE_CONNECT_FAILED = 37,
  NETPAGE_GAME_ENDED = 38,
  NETPAGE_JOINING = 42,
  NETPAGE_REFUSED = 43,
  NETPAGE_NETWORK_FAILED = 44,
  NETPAGE_SEARCHING = 45,
  NETPAGE_NOBODY_FOUND = 46,
};

// Message strings of network play.
enum NetTextId : int32_t {
  NETTEXT_PLAYER = 163,
  NETTEXT_ADDRESS = 165,
  NETTEXT_CONNECTED_TO = 5001,
  NETTEXT_REFUSED = 5101,
  NETTEXT_REASON_FULL = 8017,
  NETTEXT_REASON_RACING = 8018,
  NETTEXT_REASON_OTHER = 8019,
  NETTEXT_LEFT_THE_GAME = 8022,
};

constexpr uint32_t NET_CHAT_LINES = 5;
constexpr size_t NET_CONNECTION_TEXT_SIZE = 128;
constexpr size_t NET_PAGE_TEXT_SIZE = 256;

// A client's start sequence begins this much into it at most (the trip of the host's start
// message; a longer one is no measured trip).
constexpr float NET_START_LATE_MAX = 1.0f;
// Seconds from the start of the sequence to the green light, before the go delay.
constexpr double NET_GREEN_AFTER = 7.0;
// A host clock that places the start further back than this before its message was read is
// not trusted (the clock answer belonged to another round): the message's trip places it.
constexpr double NET_START_CATCH_UP_MAX = 5.0;

// What a client knows of the host's race clock, on its own steady clock (seconds): its last
// clock-ping answer went out at answeredAt and reached the host at the host's race time
// hostTime, which the clock answer, read at readAt, brought back with the one-way trip the
// host measured.
struct NetHostClock {
  bool valid = false;
  double answeredAt = 0.0;
  double readAt = 0.0;
  float hostTime = 0.0f;
  float trip = 0.0f;
};
// The moment of this machine's steady clock at which the host's race clock read raceTime. The
// answer reached the host one trip after it went out; it cannot have been taken later than one
// trip before its clock answer was read (when the two disagree, the host's time lies half-way).
// A machine that reads its messages late (not scheduled for a while) therefore still places
// the host's moments where they were.
double Net_PlaceHostTime(const NetHostClock& clock, float raceTime);
// Where this machine's start sequence begins on its steady clock, for the host's start moment
// read at readAt: the start moment placed on the host's clock, never after it was read;
// without a trusted host clock, one trip before it was read.
double Net_StartOnOwnClock(const NetHostClock& clock, float startMoment, double readAt, float trip);

// How long the race's views show that a player left.
constexpr float NET_LEFT_MESSAGE_SECONDS = 5.0f;

// A message string with one "%s" filled with the name; a string that holds any other
// conversion is not used as a format: the name follows it after a blank.
void Net_FormatWithName(const char* format, const char* name, char* out, size_t size);

// One car in the host's classification: how it finished, each finish as the machine that drives
// the car measured it (its crossing time and lap count), or, for a car still running when the
// race's time ran out, how far it got (laps, then its progress key along the lap).
struct NetClassRow {
  bool finished = false;
  uint32_t laps = 0;      // the lap tracker's count
  float time = 0.0f;      // finished: the crossing time, seconds of the car's race
  uint32_t progress = 0;  // running: the lap tracker's key of its place along the lap
  uint32_t place = 0;     // out: 1 = first
};
// Places the rows (their order is left alone): more laps first; at equal laps a finished car
// before a running one; finished cars by their crossing times, running ones by their progress.
// Equal rows keep their order.
void Net_Classify(std::vector<NetClassRow>* rows);
// The key by which the lap tracker orders a running car (lap, segment, fraction of the line).
uint32_t Net_ProgressKey(uint32_t lap, uint32_t segment, float fraction);
// Writes a received results entry into this machine's tracker entry of that car: its place,
// lap count, time, best lap and finish (the host's own tracker takes its classification the
// same way).
struct RaceTrackerEntry;
void Net_ApplyResult(const NetResultEntry& entry, RaceTrackerEntry* e);

// Reads a typed host address: up to four numbers 0..255 separated by dots; parts that are
// missing keep 1, 0, 0, 0. False (address unchanged) for a number above 255 or other text.
bool Net_ParseTypedAddress(const char* text, int32_t address[4]);

// What the session reports, applied to the Program.
class ProgramNetHooks : public NetGameHooks {
 public:
  explicit ProgramNetHooks(Program* program) : m_program(program) {}
  float RaceTime() override;
  void SetRaceTime(float t) override;
  void OnJoined(uint8_t ownId) override;
  void OnRefused(uint8_t reason) override;
  void OnClosed(NetCloseReason reason) override;
  void OnHostFound(const uint8_t address[4]) override;
  void OnPeerJoined(const NetPeer& peer) override;
  const char* CheckCarChoice(NetCarChoice* choice) override;
  void OnPeerLeft(uint8_t id, const char* name) override;
  void OnChat(uint8_t fromId, const char* text) override;
  void OnCarChoice(const NetPeer& peer) override;
  void OnLobbySettings(const NetLobbySettings& settings) override;
  // The race.
  int TrackPhase() override;
  float TrackStartMoment() override;
  bool GetOwnCarState(NetCarState* state) override;
  uint32_t BuildResults(NetResultEntry* out, uint32_t capacity) override;
  bool MayStartRace() override;
  bool StartsAtOnce() override;
  bool JudgesFinishes() override { return true; }
  bool SeenFinish(const NetPeer& peer, NetFinishReport* seen, float* delay) override;
  bool CarAbsent(const NetPeer& peer) override;
  void OnRaceSetup(const NetRaceSetup& setup) override;
  void OnRaceState(uint8_t state) override;
  void OnRaceRestart() override;
  void OnStartSequence(float startMoment) override;
  bool OnCarState(const NetPeer& peer, const NetCarState& state) override;
  NetRescueOutcome OnRescue(const NetPeer& peer, NetRescue* rescue) override;
  void OnPutBack(const NetRescue& rescue) override;
  void OnResult(const NetPeer* peer, const NetResultEntry& entry) override;
  void OnResultsDone() override;
  void OnClockPingAnswered() override;
  void OnHostClock(float hostTime, float offset) override;
  void OnStartAllowed(bool allowed) override;
  void OnClockOffset(uint8_t id, float offset) override;
  void OnLoadLimitPassed(const NetPeer& peer) override;
  void OnNote(const char* text) override;

 private:
  Program* m_program;
  bool m_startOpen = false;  // host: the start was last reported open
  std::string m_startWithout;  // host: ... without waiting for these players (not ready)
  std::string m_carsLogged[NET_MAX_PLAYERS];  // the car each player was last logged with
};
