// The referee of a car whose states come from another machine: it takes a state, or a rescue's
// placement, only where the car could have got since it was last seen, and keeps the path the
// car drove between the places it took, which is what the lap tracker counts the car's lines
// on. A place counts as reachable along the computer-driver line (line 0) at no more than
// REFEREE_SPEED_MARGIN times the class's top speed (with REFEREE_SLACK metres for the blend and
// the line's corners), in the time the car's own clock says passed, which may not run ahead of
// this machine's clock: a car whose states stopped coming (a loaded or stalled machine) and
// come again where it could have driven meanwhile has its lines between counted; a state out of
// reach (a replay run faster, a jump, a forged state) is refused and the car stays where it was
// seen. A rescue puts the car where it was seen (or where it claims, when it could have driven
// there) and counts no line of its own. A car of this machine (its own physics moves it) is
// followed as it goes: its places are taken as they are, and the lap tracker counts its lines
// on the same path.
#pragma once

#include <cstdint>
#include <vector>

#include "Zentri/math/VQVector.h"

class AIPath;

// A car may be seen this much faster than its class's top speed (downhill, pushed) and still
// have driven where it is seen.
constexpr float REFEREE_SPEED_MARGIN = 1.5f;
// Metres a move may lie beyond the reach of the speed: in a straight line (the sender's
// rounding), and along the line (the nearest place on the line jumps at its corners).
constexpr float REFEREE_SLACK = 0.5f;
constexpr float REFEREE_LINE_SLACK = 5.0f;
// Along the line a car may gain this much more than in a straight line (its inside of a bend
// against the line's middle).
constexpr float REFEREE_LINE_FACTOR = 1.5f;
// A rescue puts a car on the road beside the line: this far from where it stood.
constexpr float REFEREE_RESCUE_SIDEWAYS = 20.0f;
// A car's clock may run this far ahead of this machine's, and this much faster (the clocks'
// synchronisation, a loaded machine's frames catching up), since the green light.
constexpr float REFEREE_CLOCK_AHEAD = 0.5f;
constexpr float REFEREE_CLOCK_RATE = 1.1f;
// A move longer than this along the line is traced along the line (its bends) for the lap
// tracker; a shorter one is the straight line between the two places.
constexpr float REFEREE_TRACE_ALONG = 15.0f;

enum RefereeVerdict : int32_t {
  REFEREE_TAKEN = 0,
  REFEREE_OLD = 1,             // older than the newest taken: ignored
  REFEREE_AHEAD_OF_CLOCK = 2,  // its time lies ahead of this machine's clock
  REFEREE_TOO_FAST = 3,        // its velocity is beyond the class
  REFEREE_OUT_OF_REACH = 4,    // its place cannot have been driven to
};

class CarReferee {
 public:
  // line: the computer-driver line 0 (null: reach is measured in a straight line only);
  // topSpeed: the class's top speed in m/s.
  void Setup(const AIPath* line, float topSpeed);
  // On its grid place before the start: every state is judged from there with no time to drive.
  void Reset(const VQVector& grid);
  // The green light, at `now` of this machine's clock: the car's time runs from here.
  void Start(float now);
  bool Started() const { return m_started; }

  // Judges a state at `position` moving at `velocity`, sent at `sent` on the car's clock and
  // read at `now` on this machine's. Taken, it becomes the place the car was last seen and the
  // move to it is added to the path.
  RefereeVerdict JudgeState(const VQVector& position, const VQVector& velocity, float sent,
                            float now);
  // A rescue claimed at `position`, read at `now`: true when the game's rescue could have put
  // the car there from where it was seen (behind that place, where it could have driven since,
  // or up to the rescue's step on past a place it was stuck at, within `roomAhead` metres: the
  // way to the next line it still has to cross); the way it could have driven counts, the rest
  // of the placement none. False when not: *place and *heading then give the place on the line
  // where the car was last seen, which the car is put on, counting no line. *outSegment and
  // *outFraction always give the place's own on the line (a claimed one is not taken).
  // `roomBehind`: how far back the rescue may put it (the way back to a checkpoint it missed,
  // and the rescue's search for a free place).
  bool JudgeRescue(const VQVector& position, float now, float roomAhead, float roomBehind,
                   VQVector* place, float* heading, uint32_t* outSegment, float* outFraction);
  // A car of this machine, moved in its frame from `from` to `to` by its own physics: the
  // straight line between counts, unless it was put there (`put`: a rescue, a placement); a
  // car found elsewhere than it was seen was put there between frames. Nothing is judged.
  void Follow(const VQVector& from, const VQVector& to, bool put);

  // The path the car drove since the last call (the first point is where the last call's path
  // ended), or an empty one when it did not move; the lap tracker counts its lines.
  void TakePath(std::vector<VQVector>* out);

  // The last refused state: how far along the line it lay from where the car was seen, and
  // how far the car could have got.
  float RefusedDistance() const { return m_refusedDistance; }
  float RefusedReach() const { return m_refusedReach; }
  // How late the last taken state came (this machine's clock less the car's time), seconds.
  float Delay() const { return m_delay; }
  // The longest delay since the start.
  float LongestDelay() const { return m_longestDelay; }
  float TopSpeed() const { return m_topSpeed; }
  const VQVector& SeenAt() const { return m_at; }
  uint32_t SeenSegment() const { return m_segment; }
  float SeenFraction() const { return m_fraction; }

 private:
  // Forward distance along the line from the last seen place to `p` (negative: behind it,
  // within half a lap), with its place on the line.
  float AlongFromSeen(const VQVector& p, float window, uint32_t* segment, float* fraction) const;
  void Take(const VQVector& p, uint32_t segment, float fraction, float along);

  const AIPath* m_line = nullptr;
  float m_topSpeed = 100.0f;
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
  bool m_rescued = false;        // the last rescue: where the car was seen then, and when
  VQVector m_rescueAt{0, 0, 0};
  float m_rescueTime = 0.0f;
  float m_refusedDistance = 0.0f, m_refusedReach = 0.0f;
  float m_delay = 0.0f, m_longestDelay = 0.0f;
};
