// The referee of a car whose states come from another machine: it takes a state, or a rescue's
// placement, only where the car could have got since it was last seen, and keeps the path the
// car drove between the places it took, which is what the lap tracker counts the car's lines
// on. A place counts as reachable along the computer-driver line (line 0) at no more than
// REFEREE_SPEED_MARGIN times the class's top speed, gaining speed since the car last stood at no
// more than REFEREE_PULL_MARGIN times its pull (both measured from the class's own car:
// CarLimits.h), with REFEREE_SLACK metres for the blend and the line's corners, in the time between the car's clock of the state and of the last place
// taken (the clocks of a race are synchronised: a state timed ahead of this machine's clock by
// more than its allowance is refused), from the last place taken and from each place of the
// last few seconds; and the way there may not turn or brake harder than a car can hold. A car
// whose states stopped coming (a loaded or stalled machine) and come again where it could have
// driven meanwhile has its lines between counted; a state out of reach or at the end of a way
// too hard (a replay run faster, a jump, a forged state) is refused, moves nothing the referee
// keeps, and the car stays where it was seen; the host may then put the car back where it was
// seen (PutBack), from where its next states are judged afresh. A rescue is taken only where the
// game's own rules would rescue the car (AIDriver.h: slow, on its roof, falling, off the road, or
// gaining no ground), one at a time; it puts the car where it claims when it could have driven
// there, otherwise where it was seen, and counts no line of its own. No placement (a rescue, a
// put-back) clears the window of the car's recent places: the placement itself is no move of
// the car, but the way before it and after it are judged on as one.
// A car of this machine (its own physics moves it) is followed as it goes: its places are taken
// as they are, and the lap tracker counts its lines on the same path.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "QVX/race/CarLimits.h"
#include "Zentri/math/VQVector.h"

class AIPath;

// What a car of its class can do comes from the class's own car (CarLimits.h: its top speed
// on flat ground, its most pull from rest). A car may be seen this much faster than that top
// speed (downhill, in another's slipstream, pushed) and gain speed this much faster than that
// pull (downhill, pushed) and still have driven where it is seen. Honest drives of every class
// stay well inside both (docs/network.md gives the table).
constexpr float REFEREE_SPEED_MARGIN = 1.25f;
constexpr float REFEREE_PULL_MARGIN = 1.5f;
// Without a measured pull (a class whose car could not be made) the car may gain its whole top
// speed in this many seconds.
constexpr float REFEREE_PULL_FALLBACK_TIME = 2.0f;
// A machine's car may set off this long before the green light of this machine's clock (its
// light sequence runs on its own frames, and its clock may be off by the synchronisation's
// tolerance): from rest, its pull counts from that much earlier.
constexpr float REFEREE_START_EARLY = 1.0f;
constexpr float REFEREE_SLACK = 0.5f;
constexpr float REFEREE_LINE_SLACK = 5.0f;
// Along the line a car may gain this much more than in a straight line (its inside of a bend
// against the line's middle).
constexpr float REFEREE_LINE_FACTOR = 1.5f;
// A rescue puts a car on the road beside the line: this far from where it stood.
constexpr float REFEREE_RESCUE_SIDEWAYS = 20.0f;
// A rescue claim is read as its machine made it only from the states that came before it (they
// come by datagram, the claim by the stream, so the last of them may be a trip and a state's
// interval older than the claim), and the line they are measured along is not the one its
// machine measured its ground along: the car was slow when its last states show it below
// REFEREE_RESCUE_MARGIN times RESCUE_HELD_SPEED (the most at which the game's own tests rescue a
// car), gaining no ground when it came less than REFEREE_RESCUE_MARGIN times RESCUE_GAIN_MIN
// along the line in RESCUE_GAIN_TIME seconds, on its roof or side
// when their up axis points up less than REFEREE_RESCUE_UP (the control's rule is below the
// horizon: a car rolling over points this far up a state or two before), falling when it
// dropped faster than REFEREE_RESCUE_FALL m/s (no road a car drives down drops that fast: a car
// falling off the world does within a second and a half), off the road when it was seen more
// than REFEREE_RESCUE_SIDEWAYS from the line.
constexpr float REFEREE_RESCUE_MARGIN = 1.25f;
constexpr float REFEREE_RESCUE_UP = 0.25f;
constexpr float REFEREE_RESCUE_FALL = 15.0f;
// The car's speed is measured between its last place and the newest one at least this much older.
constexpr float REFEREE_RESCUE_SPEED_SPAN = 0.1f;
// A state may be timed this far ahead of this machine's clock (seconds) on top of the clock
// offsets the synchronisation measured for its machine and this one (SetClockAllowance), each
// counted up to REFEREE_CLOCK_OFFSET_MOST: a client's clock is set to the host's within
// NET_CLOCK_TOLERANCE, and the race clock message moves it back when it runs further ahead.
// Honest machines on one computer, busy ones among them, timed their states at most 0.16 s ahead
// of the machine that judged them, and measured offsets of up to 0.37 s (a machine slow to
// answer the synchronisation's pings). A state timed further ahead is refused and moves nothing:
// a forged time would otherwise make every later state of the car look old, and a clock that
// runs fast gains no more reach than the allowance over the whole race.
constexpr float REFEREE_CLOCK_AHEAD = 0.25f;
constexpr float REFEREE_CLOCK_OFFSET_MOST = 0.5f;
// A move longer than this along the line is traced along the line (its bends) for the lap
// tracker; a shorter one is the straight line between the two places.
constexpr float REFEREE_TRACE_ALONG = 15.0f;
// A state is judged from the places taken in the last REFEREE_WINDOW seconds of the car's time
// too (one kept each REFEREE_WINDOW_STEP), so that the slack of a move counts once over them and
// not once for every state: a sender of a hundred states a second would otherwise gain it a
// hundred times a second.
constexpr float REFEREE_WINDOW = 3.0f;
constexpr float REFEREE_WINDOW_STEP = 0.25f;
// A car's way turns and changes speed no harder than its tyres hold: over REFEREE_HARD_TIME
// seconds on end, more than REFEREE_GRIP_MARGIN times the most its class's own car holds
// sideways or under braking (CarLimits.h, measured as the referee measures a way: m/s^2 on the
// ground plane, between the window's places) is a way run faster than it was driven: a replay
// at k times the pace turns k*k times as hard, in every bend of any track. The tyres alone
// hold 6 to 9 m/s^2; honest drives of every class on every track (computer drivers, players
// on the steering assist, players held against the barrier of a bend) held up to 1.92 times
// their class's figure for a second, in knocks against the barrier and other cars and along an
// outer wall, which turns a car harder than its tyres can (docs/network.md gives the table).
constexpr float REFEREE_GRIP_MARGIN = 2.4f;
// A way that holds its speed over REFEREE_HARD_TIME (its speed between the window's places at
// the end no lower than at the start: nothing dragged it) turns on its tyres alone: across its
// way (m/s^2) no harder than REFEREE_TURN_MARGIN times the class's grip for that long. Honest
// drives held up to 1.48 times their class's grip so (a street computer driver in the forest);
// a replay of a lap at 1.5 times its pace turns 2.25 times as hard in every bend it took at its
// speed.
constexpr float REFEREE_TURN_SPEED_LOSS = 0.0f;
constexpr float REFEREE_TURN_MARGIN = 1.7f;
// A car's engine pulls less the faster it goes: over REFEREE_HARD_TIME between the window's
// places, in every step of it (REFEREE_WINDOW_STEP), its speed may rise by no more than
// REFEREE_GAIN_MARGIN times the most its class's own car pulls at the speed it had at the step's
// start (CarLimits::pullAt), plus REFEREE_GAIN_SLACK (m/s^2: a car at its top speed pulls
// nothing more), beside what the height it lost adds: v1^2 - v0^2 <= 2 * ((margin * pull(v0) +
// slack) * way + g * drop). A replay at k times the pace gains speed k*k times as fast at k
// times the speed, where its class pulls less, wherever the car was driven out of a bend at
// full throttle. Honest drives of every class on every track (docs/network.md gives the table)
// needed up to 1.43 times their class's pull so for a second on end (a monster computer driver
// on the desert); a knock from another car is over within one step, so the stretch counts with
// its least step.
constexpr float REFEREE_GAIN_MARGIN = 1.6f;
constexpr float REFEREE_GAIN_SLACK = 0.25f;
constexpr float REFEREE_GRAVITY = 9.81f;
// Without a measured grip (a class whose car could not be made): this much.
constexpr float REFEREE_HARD_FALLBACK = 30.0f;
constexpr float REFEREE_HARD_TIME = 1.0f;

// A car whose state the host's referee refused is put back where it was seen (PutBack), and its
// machine is told to put it there too; the states it sent before it was put there arrive within
// a trip and a frame or two, and are refused without putting it back again for this long
// (seconds of the network's clock).
constexpr float REFEREE_PUT_BACK_WAIT = 1.0f;

// The delay of a car's recent states: those taken in the last this many seconds of its time.
constexpr float REFEREE_RECENT_DELAY = 10.0f;
// A gap in a car's states over which it could have driven more than half a lap is bridged
// forward along the line (a place seen behind it lies a lap on), unless the place lies no more
// than this far behind where it was seen, or this near it in a straight line (a car that turned
// round, or slid back).
constexpr float REFEREE_BACK_ON_LONG_GAP = 50.0f;

// Why a rescue claim was not taken.
enum RefereeRescue : int32_t {
  REFEREE_RESCUE_TAKEN = 0,
  REFEREE_RESCUE_OUT_OF_REACH = 1,  // the claimed place cannot have been driven or put to
  REFEREE_RESCUE_NOT_STUCK = 2,     // the game would not have rescued the car as it was seen
  REFEREE_RESCUE_TOO_SOON = 3,      // within a rescue's fade-out and fade-in of the last one
};

// Where the game's own rescue puts a car as the race counts it (AIDriver::RescueLineSpot) when
// that is not where the car stands (before its first lap: before the line's end; a checkpoint
// missed; the start line ahead): a place on the line, and how far on a second rescue there may
// put it (AI_RESCUE_LOOP_AHEAD and the search for a free place, short of the next line to cross).
struct RefereeRescueSpot {
  uint32_t segment = 0;
  float fraction = 0.0f;
  float roomAhead = 0.0f;
};

enum RefereeVerdict : int32_t {
  REFEREE_TAKEN = 0,
  REFEREE_OLD = 1,  // older than the newest taken, or sent before its last rescue moved it: ignored
  REFEREE_AHEAD_OF_CLOCK = 2,  // its time lies ahead of this machine's clock
  REFEREE_TOO_FAST = 3,        // its velocity is beyond the class
  REFEREE_OUT_OF_REACH = 4,    // its place cannot have been driven to
  REFEREE_TOO_HARD = 5,        // its way turns or brakes harder than any car can for long
};

class CarReferee {
 public:
  // line: the computer-driver line 0 (null: reach is measured in a straight line only);
  // topSpeed: the class's top speed in m/s, pull its most forward acceleration and grip the
  // most it holds sideways or under braking, in m/s^2 (0: not known), all of the class's own
  // car.
  // pullAt: the class's pull at each speed (CarLimits::pullAt; null: its way's gain of speed
  // is not judged).
  void Setup(const AIPath* line, float topSpeed, float pull, float grip,
             const float* pullAt = nullptr);
  // On its grid place before the start: every state is judged from there with no time to drive.
  void Reset(const VQVector& grid);
  // The green light, at `now` of this machine's clock: the car's time runs from here.
  void Start(float now);
  bool Started() const { return m_started; }
  // A state of the car was taken since the green light (before it, the car stands where the
  // start put it).
  bool SeenSinceStart() const { return m_started && m_haveSent; }
  // How far ahead of this machine's clock a state of the car may be timed (seconds, at least
  // REFEREE_CLOCK_AHEAD).
  void SetClockAllowance(float seconds) {
    m_clockAllowance =
        std::isfinite(seconds) ? std::max(REFEREE_CLOCK_AHEAD, seconds) : REFEREE_CLOCK_AHEAD;
  }
  float ClockAllowance() const { return m_clockAllowance; }

  // Judges a state at `position` moving at `velocity`, sent at `sent` on the car's clock and
  // read at `now` on this machine's. Taken, it becomes the place the car was last seen and the
  // move to it is added to the path; refused, it changes nothing the later states are judged by.
  RefereeVerdict JudgeState(const VQVector& position, const VQVector& velocity, float sent,
                            float now);
  // The up axis (its height: 1 upright, -1 on its roof) of the state just taken.
  void NoteUp(float up) { m_up = std::isfinite(up) ? up : 1.0f; }
  // A rescue claimed at `position`, read at `now`: true when the game's rules would rescue the
  // car as it was last seen (slow, on its roof or side, falling, off the road, or gaining no
  // ground: RescueRule), no sooner than one rescue's fade-out and fade-in after the last one,
  // and the game's rescue could have put the car there from where it was seen (behind that
  // place, where it could have driven since, or up to the rescue's step on past a place it was
  // stuck at, within `roomAhead` metres: the way to the next line it still has to cross); the
  // way it could have driven counts, the rest of the placement none. Either way the car is put
  // down standing at `now`, and its states sent before its machine moved it are ignored. False when not: *place and *heading then give the place on the line
  // where the car was last seen, which the car is put on, counting no line. *outSegment and
  // *outFraction always give the place's own on the line (a claimed one is not taken).
  // `roomBehind`: how far back the rescue may put it (the way back to a checkpoint it missed,
  // and the rescue's search for a free place). `spot` (null: none): the game's own placement
  // for the car as the race counts it, when that lies elsewhere; a claim there (AI_RESCUE_BACK
  // and the search for a free place behind it, aside onto the road, or on within its room
  // after a rescue there just before) is taken as a placement that credits nothing.
  bool JudgeRescue(const VQVector& position, float now, float roomAhead, float roomBehind,
                   VQVector* place, float* heading, uint32_t* outSegment, float* outFraction,
                   const RefereeRescueSpot* spot = nullptr);
  // Why the last rescue claim was refused (REFEREE_RESCUE_TAKEN when it was taken).
  RefereeRescue RescueRefusal() const { return m_rescueRefusal; }
  // The last rescue taken was at the game's own placement elsewhere (`spot`), not where the car
  // was seen or could have driven.
  bool RescuedAtSpot() const { return m_rescuedAtSpot; }
  // The game's rule that would rescue the car as it was last seen ("slow", "on its roof",
  // "falling", "off the road", "gaining no ground"), or null when none would. *speed gets the
  // speed its last states show (m/s), *gained the ground it gained along the line over the last
  // RESCUE_GAIN_TIME seconds (metres; a large figure when that is not known yet).
  const char* RescueRule(float* speed, float* gained) const;
  // A car of this machine, moved in its frame from `from` to `to` by its own physics: the
  // straight line between counts, unless it was put there (`put`: a rescue, a placement); a
  // car found elsewhere than it was seen was put there between frames. Nothing is judged.
  void Follow(const VQVector& from, const VQVector& to, bool put);
  // The car is put back where it was last seen (its states were refused), at `now`
  // of this machine's clock (on the car's own clock: less the delay of its recent states), as a
  // rescue that credits nothing: its next states are judged afresh from there and then, and
  // those timed before then are old. *place, *heading, *outSegment and *outFraction give the
  // placement.
  void PutBack(float now, VQVector* place, float* heading, uint32_t* outSegment,
               float* outFraction);

  // The path the car drove since the last call (the first point is where the last call's path
  // ended), or an empty one when it did not move; the lap tracker counts its lines.
  void TakePath(std::vector<VQVector>* out);
  // The car's time (this machine's clock) of the newest place on the path the last TakePath
  // that gave a way gave: the own time of the state whose way that was.
  float PathTime() const { return m_pathTime; }
  // The car's time of the place `point` of that path: the own time of the state whose way ends
  // there (several states that came in one frame, a machine that read them late, each keep
  // theirs).
  float PathTimeAt(size_t point) const {
    return point < m_takenTimes.size() ? m_takenTimes[point] : m_pathTime;
  }

  // The last refused state: how far along the line it lay from where the car was seen, and
  // how far the car could have got.
  float RefusedDistance() const { return m_refusedDistance; }
  float RefusedReach() const { return m_refusedReach; }
  // How late the last taken state came (this machine's clock less the car's time), seconds.
  float Delay() const { return m_delay; }
  // The longest delay since the start, and over the last REFEREE_RECENT_DELAY seconds of the
  // car's time.
  float LongestDelay() const { return m_longestDelay; }
  float RecentDelay() const;
  // The hardest acceleration the car's way held for REFEREE_HARD_TIME (m/s^2): of the places
  // taken, and of the last refused state.
  float Hardest() const { return m_hardest; }
  // The most a taken state was timed ahead of this machine's clock (seconds; below 0 when
  // every one came late), and how far ahead the last one refused for it was.
  float MostAhead() const { return m_mostAhead; }
  float RefusedAhead() const { return m_refusedAhead; }
  float RefusedHard() const { return m_refusedHard; }
  float TopSpeed() const { return m_topSpeed; }
  float Pull() const { return m_pull; }
  // The bounds the car is held to: its speed, and how fast it may gain speed (m/s^2).
  float SpeedBound() const { return REFEREE_SPEED_MARGIN * m_topSpeed; }
  float PullBound() const { return REFEREE_PULL_MARGIN * m_pull; }
  // How hard its way may turn or brake for REFEREE_HARD_TIME (m/s^2).
  float HardBound() const { return m_hardBound; }
  // How hard its way may turn for REFEREE_HARD_TIME holding its speed (m/s^2).
  float TurnBound() const { return m_grip > 0.0f ? REFEREE_TURN_MARGIN * m_grip : m_hardBound; }
  // The hardest its way turned holding its speed for REFEREE_HARD_TIME (m/s^2), of the places
  // taken; of the last state refused for turning or braking: the bound it broke, and whether
  // that was the turn's.
  float HardestTurn() const { return m_hardestTurn; }
  float RefusedBound() const { return m_refusedBound; }
  bool RefusedTurn() const { return m_refusedTurn; }
  // Whether the last state refused for its way was refused for gaining speed faster than the
  // class pulls (RefusedHard: the pull it needed, m/s^2; RefusedBound: the bound at its speed).
  bool RefusedGain() const { return m_refusedGain; }
  // The most of the class's pull at its speed its way needed for REFEREE_HARD_TIME (a part of
  // it: 1 is the class's own car flat out), of the places taken.
  float HardestGain() const { return m_hardestGain; }
  // The bound on the gain of speed from `speed` (m/s^2; 0: not judged).
  float GainBound(float speed) const;
  float Grip() const { return m_grip; }
  // How far the car may have driven between two times of its own (this machine's clock), at no
  // more than SpeedBound and gaining speed at no more than PullBound since it last stood (the
  // green light, a rescue, a put-back).
  float Reach(float from, float to) const;
  // Of the taken states: the most speed they claimed, and the most speed the car gained per
  // second between the window's places (m/s, m/s^2).
  float MostSpeed() const { return m_mostSpeed; }
  float MostPull() const { return m_mostPull; }
  const VQVector& SeenAt() const { return m_at; }
  uint32_t SeenSegment() const { return m_segment; }
  float SeenFraction() const { return m_fraction; }

 private:
  // Forward distance along the line from the last seen place to `p` (negative: behind it,
  // within half a lap), with its place on the line.
  float AlongFromSeen(const VQVector& p, float window, uint32_t* segment, float* fraction) const;
  // Whether a rescue claimed at `p` lies where the game's placement at `spot` could put the car
  // (`loop`: a rescue there just before, so it may go on past it); its place on the line.
  bool AtRescueSpot(const VQVector& p, const RefereeRescueSpot& spot, bool loop,
                    uint32_t* segment, float* fraction) const;
  void Take(const VQVector& p, uint32_t segment, float fraction, float along);
  // The car stands on its grid place, or the green light: the window starts afresh from there.
  void Break();
  // The car was put on `p` (a rescue, a put-back) at about `time` of its own: a break in its path
  // and a place of the window that is no move of its own. The places before it still tell the
  // hard turn of the way; the reach counts from it alone.
  void Place(const VQVector& p, uint32_t segment, float fraction, float time);
  // Puts the car where it was last seen (`onLine`: on the line there), facing along the line (a
  // break in the path), at `time`; the place, heading.
  void PlaceWhereSeen(VQVector* place, float* heading, bool onLine, float time);
  // A place taken at `time` (the car's time), `progress` metres along the line on from the
  // window's first place.
  struct Anchor {
    float time;
    VQVector at;
    float progress;
    float vx = 0.0f, vy = 0.0f;  // its velocity since the place before (valid: `step` > 0)
    float step = 0.0f;
    float accel = -1.0f;  // its change of velocity from the place before, m/s^2 (-1: unknown)
    float turn = 0.0f;    // the part of that change across its way
    float vz = 0.0f;      // its climb since the place before (valid: `step` > 0)
    float speed = 0.0f;   // the speed its state claimed
    bool placed = false;  // the car was put here: no move of its own, no acceleration
  };
  // The acceleration the way to `p` at `time` has held for REFEREE_HARD_TIME, were it taken
  // (0 when the window does not tell); `next` gets its place of the window, *turn how hard the
  // way turned for that time if it held its speed (0 if not).
  // *gain the pull the way needed over that time (m/s^2, 0 when it did not gain speed) and
  // *bound the bound on it.
  float Sustained(const VQVector& p, float time, float progress, Anchor* next, float* turn,
                  float* gain, float* bound) const;

  const AIPath* m_line = nullptr;
  float m_topSpeed = 100.0f;
  float m_pull = 0.0f;
  float m_grip = 0.0f;
  float m_hardBound = REFEREE_HARD_FALLBACK;
  bool m_judgeGain = false;
  float m_pullAt[CAR_LIMITS_PULL_SPEEDS] = {};
  float m_restFrom = 0.0f;  // the car last stood at this time (this machine's clock)
  float m_mostSpeed = 0.0f, m_mostPull = 0.0f;
  bool m_started = false;
  bool m_haveSent = false;  // a state was taken: m_sent is its time on the car's clock
  float m_sent = 0.0f;
  float m_startNow = 0.0f;   // this machine's clock at the green light
  float m_carTime = 0.0f;    // the car's time of the last seen place, on this machine's clock
  float m_reachFrom = 0.0f;  // the reach counts from this time (>= m_carTime)
  VQVector m_at{0, 0, 0};
  uint32_t m_segment = 0;
  float m_fraction = 0.0f;
  std::vector<VQVector> m_path;  // since the last TakePath, from its first point
  // The car's time of each point of m_path (the state that put it there), and of the path the
  // last TakePath gave.
  std::vector<float> m_pathTimes, m_takenTimes;
  // Every point of m_path not timed yet is the car's at `time`.
  void StampPath(float time) { m_pathTimes.resize(m_path.size(), time); }
  bool m_rescued = false;        // the last rescue: where the car was seen then, and when
  VQVector m_rescueAt{0, 0, 0};
  float m_rescueTime = 0.0f;
  RefereeRescue m_rescueRefusal = REFEREE_RESCUE_TAKEN;
  bool m_rescuedAtSpot = false;
  float m_pathTime = 0.0f;
  float m_oldBefore = -1e9f;  // states sent before this show the car before its last rescue
  float m_placedFrom = -1e9f;  // the car's time of the last placement: reach counts from there
  float m_up = 1.0f;           // the up axis of the last taken state
  float m_claimedSpeed = 0.0f, m_claimedFall = 0.0f;  // of the last taken state
  std::deque<std::pair<float, VQVector>> m_recent;    // (car time, place) of the last states
  std::deque<std::pair<float, float>> m_gains;        // (car time, m_progress), one a window step
  float m_refusedDistance = 0.0f, m_refusedReach = 0.0f;
  float m_delay = 0.0f, m_longestDelay = 0.0f;
  std::deque<std::pair<float, float>> m_delays;  // (car time, delay) of the recent states
  std::deque<Anchor> m_anchors;  // oldest first, within REFEREE_WINDOW of the newest
  float m_progress = 0.0f;       // along the line since the green light (no placement counts)
  float m_hardest = 0.0f, m_refusedHard = 0.0f, m_hardestTurn = 0.0f;
  float m_refusedBound = 0.0f;
  bool m_refusedTurn = false, m_refusedGain = false;
  float m_hardestGain = 0.0f;
  float m_clockAllowance = REFEREE_CLOCK_AHEAD;
  float m_mostAhead = -1e9f, m_refusedAhead = 0.0f;
};
