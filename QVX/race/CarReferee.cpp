#include "QVX/race/CarReferee.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QVX/race/AIDriver.h"
#include "QVX/race/AIPath.h"

namespace {

// A break in the path: the car was put somewhere, it did not drive there.
const VQVector kJump(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);

float Ground(const VQVector& a, const VQVector& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The place of the line nearest p on its stretch from behind metres before (s0, f0) to ahead
// metres past it (and 30 m more each way), and how far along the line from (s0, f0) that place
// lies, within half a lap either way.
float NearestAlong(const AIPath& l, uint32_t s0, float f0, float behind, float ahead,
                   const VQVector& p, uint32_t* segment, float* fraction) {
  const uint32_t n = l.Count();
  uint32_t first = 0, last = 0;
  float f = 0.0f;
  l.Walk(s0, f0, -(behind + 30.0f), &first, &f);
  l.Walk(s0, f0, ahead + 30.0f, &last, &f);
  uint32_t count = 1;
  for (uint32_t k = first; k != last && count < n; k = l.Next(k)) ++count;
  l.Nearest(VQVector2(p.x, p.y), first, count + 1, segment, fraction);
  const float total = l.TotalLength();
  float along = l.DistanceAt(*segment, *fraction) - l.DistanceAt(s0, f0);
  if (along > 0.5f * total) along -= total;
  if (along < -0.5f * total) along += total;
  return along;
}

}  // namespace

void CarReferee::Setup(const AIPath* line, float topSpeed, float pull, float grip,
                       const float* pullAt) {
  m_judgeGain = pullAt != nullptr;
  for (int k = 0; k < CAR_LIMITS_PULL_SPEEDS; ++k)
    m_pullAt[k] = pullAt && std::isfinite(pullAt[k]) ? std::max(0.0f, pullAt[k]) : 0.0f;
  m_line = line && !line->Empty() && line->TotalLength() > 0.0f ? line : nullptr;
  if (std::isfinite(topSpeed) && topSpeed > 1.0f) m_topSpeed = topSpeed;
  m_pull = std::isfinite(pull) && pull > 0.0f
               ? pull
               : m_topSpeed / (REFEREE_PULL_MARGIN * REFEREE_PULL_FALLBACK_TIME);
  m_grip = std::isfinite(grip) && grip > 0.0f ? grip : 0.0f;
  m_hardBound = m_grip > 0.0f ? REFEREE_GRIP_MARGIN * m_grip : REFEREE_HARD_FALLBACK;
}

float CarReferee::GainBound(float speed) const {
  if (!m_judgeGain) return 0.0f;
  const int k = std::clamp(int(std::max(0.0f, speed) / CAR_LIMITS_PULL_STEP), 0,
                           CAR_LIMITS_PULL_SPEEDS - 1);
  return REFEREE_GAIN_MARGIN * m_pullAt[k] + REFEREE_GAIN_SLACK;
}

float CarReferee::Reach(float from, float to) const {
  const float top = SpeedBound(), pull = PullBound();
  // The way from rest at `pull` up to `top`, then on at `top`, after `t` seconds.
  const auto way = [top, pull](float t) {
    if (!(t > 0.0f)) return 0.0f;
    const float gaining = top / pull;
    return t <= gaining ? 0.5f * pull * t * t : 0.5f * top * gaining + top * (t - gaining);
  };
  return std::max(0.0f, way(to - m_restFrom) - way(from - m_restFrom));
}

void CarReferee::Reset(const VQVector& grid) {
  m_started = m_haveSent = false;
  m_sent = m_carTime = m_reachFrom = m_restFrom = 0.0f;
  m_mostSpeed = m_mostPull = 0.0f;
  m_at = grid;
  m_segment = 0;
  m_fraction = 0.0f;
  if (m_line) m_line->Nearest(VQVector2(grid.x, grid.y), 0, 0, &m_segment, &m_fraction);
  m_path.clear();
  m_pathTimes.clear();
  m_takenTimes.clear();
  m_rescued = false;
  m_refusedDistance = m_refusedReach = 0.0f;
  m_delay = m_longestDelay = 0.0f;
  m_delays.clear();
  m_hardest = m_refusedHard = m_hardestTurn = m_hardestGain = 0.0f;
  m_mostAhead = -1e9f;
  m_refusedAhead = 0.0f;
  m_rescueRefusal = REFEREE_RESCUE_TAKEN;
  m_oldBefore = -1e9f;
  m_up = 1.0f;
  m_claimedSpeed = m_claimedFall = 0.0f;
  Break();
}

float CarReferee::Sustained(const VQVector& p, float time, float progress, Anchor* next,
                            float* turn, float* gain, float* bound) const {
  *next = Anchor{time, p, progress};
  *turn = *gain = *bound = 0.0f;
  if (m_anchors.empty()) return 0.0f;
  const Anchor& last = m_anchors.back();
  const float step = time - last.time;
  // Places further apart than a few steps (a gap in the states) tell no acceleration; from a
  // place the car was put on (standing), its way since counts however long the placement took.
  if (!(step > 0.0f) || step > (last.placed ? REFEREE_WINDOW : 3.0f * REFEREE_WINDOW_STEP))
    return 0.0f;
  next->vx = (p.x - last.at.x) / step;
  next->vy = (p.y - last.at.y) / step;
  next->vz = (p.z - last.at.z) / step;
  next->step = step;
  if (!(last.step > 0.0f)) return 0.0f;
  const float dvx = next->vx - last.vx, dvy = next->vy - last.vy;
  const float mean = 0.5f * (step + last.step);
  next->accel = std::sqrt(dvx * dvx + dvy * dvy) / mean;
  // Its part across the way (the velocity between the two steps').
  const float ux = next->vx + last.vx, uy = next->vy + last.vy;
  const float u = std::sqrt(ux * ux + uy * uy);
  next->turn = u > 0.0f ? std::fabs(dvx * uy - dvy * ux) / (u * mean) : 0.0f;
  // The least of the accelerations over the last REFEREE_HARD_TIME: every one of them known.
  float least = next->accel, leastTurn = next->turn;
  for (size_t k = m_anchors.size(); k-- > 0;) {
    const Anchor& a = m_anchors[k];
    if (a.placed) continue;  // no move of the car's: the way before it is judged on
    if (a.accel < 0.0f) return 0.0f;
    least = std::min(least, a.accel);
    leastTurn = std::min(leastTurn, a.turn);
    if (time - (a.time - a.step) >= REFEREE_HARD_TIME) {
      // The turn counts where the way held its speed over that time (nothing dragged it).
      if (k > 0 &&
          std::hypot(next->vx, next->vy) >=
              std::hypot(m_anchors[k - 1].vx, m_anchors[k - 1].vy) - REFEREE_TURN_SPEED_LOSS)
        *turn = leastTurn;
      if (m_judgeGain) {
        // Step by step from the stretch's first step to its last: the speed gained from the
        // middle of one step to the middle of the next, less what the height lost there adds,
        // over the way between, against the class's pull at the speed it had. The stretch
        // counts with its least step: a knock from another car is over within one.
        const auto speedOf = [](const Anchor& b) {
          return std::sqrt(b.vx * b.vx + b.vy * b.vy + b.vz * b.vz);
        };
        const auto middle = [](const Anchor& b) { return b.at.z - 0.5f * b.step * b.vz; };
        float leastPart = std::numeric_limits<float>::max();
        for (size_t j = k; j < m_anchors.size(); ++j) {
          const Anchor& b = m_anchors[j];
          const Anchor& c = j + 1 < m_anchors.size() ? m_anchors[j + 1] : *next;
          const float v0 = speedOf(b), v1 = speedOf(c);
          const float way = 0.5f * (b.step * v0 + c.step * v1);
          const float need =
              way > 0.0f ? (v1 * v1 - v0 * v0 - 2.0f * REFEREE_GRAVITY * (middle(b) - middle(c))) /
                               (2.0f * way)
                         : 0.0f;
          const float most = GainBound(v0);
          const float part = need / most;
          if (!(part < leastPart)) continue;
          leastPart = part;
          *gain = std::max(0.0f, need);
          *bound = most;
        }
      }
      return least;
    }
  }
  return 0.0f;
}

void CarReferee::Break() {
  m_anchors.clear();
  m_progress = 0.0f;
  m_anchors.push_back({m_reachFrom, m_at, 0.0f});
  m_placedFrom = -1e9f;
  m_recent.clear();
  m_gains.clear();
}

void CarReferee::Place(const VQVector& p, uint32_t segment, float fraction, float time) {
  m_at = p;
  m_segment = segment;
  m_fraction = fraction;
  // Put down standing, after the window's newest place.
  const float t = m_anchors.empty() ? time : std::max(time, m_anchors.back().time + 1e-3f);
  Anchor a{t, p, m_progress};
  a.step = REFEREE_WINDOW_STEP;
  a.placed = true;
  m_anchors.push_back(a);
  m_placedFrom = t;
  // Put down standing, on its wheels.
  m_recent.clear();
  m_recent.emplace_back(t, p);
  m_claimedSpeed = m_claimedFall = 0.0f;
  m_up = 1.0f;
}

const char* CarReferee::RescueRule(float* speed, float* gained) const {
  *speed = 0.0f;
  *gained = 1e9f;
  // Before its first state since the green light it stands where the start put it.
  if (!m_started || !m_haveSent) return "slow";
  // Its speed and its fall as its last states show them: measured between their places, and as
  // they claimed (both must tell it).
  float measured = 0.0f, fall = 0.0f;
  if (m_recent.size() >= 2) {
    const auto& last = m_recent.back();
    size_t k = m_recent.size() - 1;
    while (k > 0 && last.first - m_recent[k].first < REFEREE_RESCUE_SPEED_SPAN) --k;
    const float dt = last.first - m_recent[k].first;
    if (dt > 0.0f) {
      measured = Ground(m_recent[k].second, last.second) / dt;
      fall = (m_recent[k].second.z - last.second.z) / dt;
    }
  }
  *speed = std::max(measured, m_claimedSpeed);
  for (size_t k = m_gains.size(); k-- > 0;)
    if (m_carTime - m_gains[k].first >= RESCUE_GAIN_TIME) {
      *gained = m_progress - m_gains[k].second;
      break;
    }
  if (*speed < REFEREE_RESCUE_MARGIN * RESCUE_HELD_SPEED) return "slow";
  if (m_up < REFEREE_RESCUE_UP) return "on its roof";
  if (std::min(fall, m_claimedFall) > REFEREE_RESCUE_FALL) return "falling";
  if (m_line) {
    const VQVector2 q = m_line->PointAt(m_segment, m_fraction);
    if (Ground(VQVector(q.x, q.y, m_at.z), m_at) > REFEREE_RESCUE_SIDEWAYS) return "off the road";
  }
  if (*gained < REFEREE_RESCUE_MARGIN * RESCUE_GAIN_MIN) return "gaining no ground";
  return nullptr;
}

void CarReferee::Start(float now) {
  if (m_started || !std::isfinite(now)) return;
  m_started = true;
  m_startNow = m_carTime = now;
  m_reachFrom = m_restFrom = now - REFEREE_START_EARLY;
  // The car's clock before the green light (a machine's clock takes up its lag at the green
  // light) does not measure its drive from the grid.
  m_haveSent = false;
  Break();
}

float CarReferee::AlongFromSeen(const VQVector& p, float window, uint32_t* segment,
                                float* fraction) const {
  *segment = m_segment;
  *fraction = m_fraction;
  if (!m_line) return Ground(m_at, p);
  const AIPath& l = *m_line;
  // The line's stretch the car may be on: some way behind where it was seen to as far ahead
  // as it could have got.
  float along = NearestAlong(l, m_segment, m_fraction, window, window, p, segment, fraction);
  const float total = l.TotalLength();
  // Where the car could have driven more than half a lap (a long gap in its states), a place
  // well behind and well away lies a lap on: the gap is bridged forward. (Near where it was
  // seen the nearest place of a line that passes itself may lie far back along it.)
  if (window > 0.5f * total && along < -REFEREE_BACK_ON_LONG_GAP &&
      Ground(m_at, p) > REFEREE_BACK_ON_LONG_GAP)
    along += total;
  return along;
}

float CarReferee::RecentDelay() const {
  float longest = 0.0f;
  for (const auto& d : m_delays) longest = std::max(longest, d.second);
  return longest;
}

void CarReferee::Take(const VQVector& p, uint32_t segment, float fraction, float along) {
  if (m_path.empty()) m_path.push_back(m_at);
  // A long way along the line is traced along it, so that the lines across the road between
  // are crossed in their order whatever the bends.
  if (m_line && along > REFEREE_TRACE_ALONG) {
    const uint32_t n = m_line->Count();
    uint32_t k = m_line->Next(m_segment);
    for (uint32_t guard = 0; guard < n && k != m_line->Next(segment);
         ++guard, k = m_line->Next(k)) {
      const VQVector2 q = m_line->Point(k);
      m_path.emplace_back(q.x, q.y, p.z);
    }
  }
  m_path.push_back(p);
  StampPath(m_carTime);
  m_at = p;
  m_segment = segment;
  m_fraction = fraction;
  m_progress += along;
}

RefereeVerdict CarReferee::JudgeState(const VQVector& position, const VQVector& velocity,
                                      float sent, float now) {
  if (m_haveSent && !(sent > m_sent)) return REFEREE_OLD;
  // Sent before its machine moved it to a rescue's place taken here: from its old place.
  if (m_started && sent < m_oldBefore) return REFEREE_OLD;
  // The car's time of this state: its own clock, which the race's synchronisation keeps with
  // this machine's; a state comes after it was sent, so one timed further ahead than the clocks
  // may differ is not the car's (a forged time, a clock run fast) and changes nothing.
  float carTime = m_carTime;
  if (m_started) {
    if (sent > now + m_clockAllowance) {
      m_refusedAhead = sent - now;
      return REFEREE_AHEAD_OF_CLOCK;
    }
    carTime = std::max(sent, m_carTime);
  }
  const float speed = SpeedBound();
  // Before the green light it stands on its grid place (where it settles on its wheels).
  const float reach =
      m_started ? Reach(m_reachFrom, carTime) + REFEREE_SLACK : REFEREE_LINE_SLACK;
  uint32_t segment = 0;
  float fraction = 0.0f;
  const float straight = Ground(m_at, position);
  const float alongReach = reach * REFEREE_LINE_FACTOR + REFEREE_LINE_SLACK;
  const float along = AlongFromSeen(position, alongReach, &segment, &fraction);
  const float claimed = std::sqrt(velocity.Dot(velocity));
  const bool tooFast = !(claimed <= speed);
  bool out = straight > reach || along > alongReach;
  float outDistance = std::max(straight, along), outReach = reach;
  // From each place of the window: the way since then at no more than the speed, with the
  // slack once.
  for (size_t k = 0; m_started && !out && k < m_anchors.size(); ++k) {
    const Anchor& a = m_anchors[k];
    const float span = carTime - a.time;
    // Before the car was last put somewhere it did not drive from there.
    if (!(span > 0.0f) || a.time < m_placedFrom) continue;
    const float r = Reach(a.time, carTime) + REFEREE_SLACK;
    const float s = Ground(a.at, position);
    const float g = m_progress + along - a.progress;
    if (s > r || g > r * REFEREE_LINE_FACTOR + REFEREE_LINE_SLACK) {
      out = true;
      outDistance = std::max(s, g);
      outReach = r;
    }
  }
  // A new place of the window: the way to it turns no harder than a car can for long.
  Anchor next{carTime, position, 0.0f};
  const bool due =
      m_started && (m_anchors.empty() || carTime - m_anchors.back().time >= REFEREE_WINDOW_STEP);
  float turn = 0.0f, gain = 0.0f, gainBound = 0.0f;
  const float hard =
      due && !tooFast && !out
          ? Sustained(position, carTime, m_progress + along, &next, &turn, &gain, &gainBound)
          : 0.0f;
  const bool gained = gainBound > 0.0f && gain > gainBound;
  const bool tooHard = hard > m_hardBound || turn > TurnBound() || gained;
  if (tooFast || out || tooHard) {
    m_refusedDistance = outDistance;
    m_refusedReach = outReach;
    const bool braked = hard > m_hardBound;
    const bool turned = !braked && turn > TurnBound();
    m_refusedGain = !braked && !turned && gained;
    m_refusedHard = turned ? turn : m_refusedGain ? gain : hard;
    m_refusedBound = turned ? TurnBound() : m_refusedGain ? gainBound : m_hardBound;
    m_refusedTurn = turned;
    return tooFast ? REFEREE_TOO_FAST : out ? REFEREE_OUT_OF_REACH : REFEREE_TOO_HARD;
  }
  m_haveSent = true;
  m_sent = sent;
  m_carTime = m_reachFrom = carTime;
  m_delay = std::max(0.0f, now - carTime);
  if (m_started) {
    m_longestDelay = std::max(m_longestDelay, m_delay);
    m_delays.emplace_back(carTime, m_delay);
    while (!m_delays.empty() && carTime - m_delays.front().first > REFEREE_RECENT_DELAY)
      m_delays.pop_front();
    m_mostAhead = std::max(m_mostAhead, sent - now);
  }
  Take(position, segment, fraction, along);
  m_claimedSpeed = claimed;
  m_claimedFall = -velocity.z;
  if (m_started) {
    m_mostSpeed = std::max(m_mostSpeed, claimed);
    m_recent.emplace_back(carTime, position);
    while (m_recent.size() > 2 && carTime - m_recent[1].first > REFEREE_RESCUE_SPEED_SPAN)
      m_recent.pop_front();
    if (due) {
      m_gains.emplace_back(carTime, m_progress);
      while (m_gains.size() > 2 && carTime - m_gains[1].first >= RESCUE_GAIN_TIME)
        m_gains.pop_front();
    }
  }
  if (due) {
    m_hardest = std::max(m_hardest, hard);
    m_hardestTurn = std::max(m_hardestTurn, turn);
    if (gainBound > 0.0f && gain > REFEREE_GAIN_SLACK) {
      const float pull = (gainBound - REFEREE_GAIN_SLACK) / REFEREE_GAIN_MARGIN;
      m_hardestGain = std::max(m_hardestGain, pull > 0.0f ? (gain - REFEREE_GAIN_SLACK) / pull
                                                          : std::numeric_limits<float>::max());
    }
    next.progress = m_progress;
    next.speed = claimed;
    if (m_started && m_anchors.size() > 1 && next.time > m_anchors.back().time)
      m_mostPull = std::max(m_mostPull, (claimed - m_anchors.back().speed) /
                                            (next.time - m_anchors.back().time));
    m_anchors.push_back(next);
  }
  if (m_started) {
    while (m_anchors.size() > 1 && carTime - m_anchors.front().time > REFEREE_WINDOW)
      m_anchors.pop_front();
  }
  return REFEREE_TAKEN;
}

bool CarReferee::AtRescueSpot(const VQVector& p, const RefereeRescueSpot& spot, bool loop,
                              uint32_t* segment, float* fraction) const {
  if (!m_line || m_line->Empty() || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  const AIPath& l = *m_line;
  const uint32_t s0 = l.Clamp(spot.segment);
  const float f0 = std::clamp(spot.fraction, 0.0f, 1.0f);
  // Behind the spot: the placement's step back, then the search for a free place; on past it
  // only after a rescue there just before, short of the next line to cross.
  const float back = AI_RESCUE_BACK + AI_RESCUE_CLEAR_STEP * float(AI_RESCUE_CLEAR_TRIES - 1) +
                     REFEREE_LINE_SLACK;
  const float ahead = (loop ? std::max(0.0f, spot.roomAhead) : 0.0f) + REFEREE_LINE_SLACK;
  const float along = NearestAlong(l, s0, f0, back, ahead, p, segment, fraction);
  const VQVector2 q = l.PointAt(*segment, *fraction);
  const float aside = (VQVector2(p.x, p.y) - q).Length();
  return along >= -back && along <= ahead && aside <= REFEREE_RESCUE_SIDEWAYS;
}

bool CarReferee::JudgeRescue(const VQVector& position, float now, float roomAhead, float roomBehind,
                             VQVector* place, float* heading, uint32_t* outSegment,
                             float* outFraction, const RefereeRescueSpot* spot) {
  const float reach = (m_started ? Reach(m_reachFrom, now) : 0.0f) + REFEREE_SLACK;
  // Put where the car was, or (twice at one place) somewhat further on, short of any line it
  // still has to cross.
  float further = 0.0f;
  if (m_rescued && now - m_rescueTime <= AI_RESCUE_LOOP_TIME &&
      Ground(m_rescueAt, m_at) < AI_RESCUE_LOOP_DISTANCE)
    further = std::clamp(roomAhead, 0.0f, AI_RESCUE_LOOP_AHEAD);
  // The game rescues a car one rescue at a time, and only as its rules allow.
  const bool tooSoon = m_rescued && now - m_rescueTime < 2.0f * AI_RESCUE_FADE;
  float speed = 0.0f, gained = 0.0f;
  const bool stuck = RescueRule(&speed, &gained) != nullptr;
  // The game's placement elsewhere goes on past its place when the last rescue was there too.
  VQVector spotAt = m_at;
  if (spot && m_line && !m_line->Empty()) {
    const VQVector2 q = m_line->PointAt(m_line->Clamp(spot->segment),
                                        std::clamp(spot->fraction, 0.0f, 1.0f));
    spotAt = VQVector(q.x, q.y, m_at.z);
  }
  const bool loopAtSpot = spot && m_rescued && now - m_rescueTime <= AI_RESCUE_LOOP_TIME &&
                          Ground(m_rescueAt, spotAt) < AI_RESCUE_LOOP_DISTANCE;
  m_rescued = true;
  m_rescueTime = now;
  m_rescuedAtSpot = false;
  const float driven = reach * REFEREE_LINE_FACTOR + REFEREE_LINE_SLACK;
  const float behind = std::max(0.0f, roomBehind) + driven;
  uint32_t segment = 0;
  float fraction = 0.0f;
  const float along = AlongFromSeen(position, driven + further, &segment, &fraction);
  const float straight = Ground(m_at, position);
  *outSegment = segment;
  *outFraction = fraction;
  // Put down standing now, on this machine's clock, and judged afresh from there and then (as a
  // put-back): a car whose states stopped coming gains no reach by claiming rescues.
  const float putAt = m_started && std::isfinite(now) ? std::max(m_reachFrom, now) : m_reachFrom;
  const bool inReach =
      std::isfinite(along) && along <= driven + further && along >= -behind &&
      straight <= reach + REFEREE_RESCUE_SIDEWAYS + (along < 0.0f ? behind : further);
  // Elsewhere, where the game's rescue puts a car as the race counts it (before its first lap,
  // at a checkpoint it missed, at the start line): taken there, crediting nothing.
  uint32_t spotSegment = 0;
  float spotFraction = 0.0f;
  const bool atSpot = !inReach && spot &&
                      AtRescueSpot(position, *spot, loopAtSpot, &spotSegment, &spotFraction);
  if (!tooSoon && stuck && atSpot) {
    m_rescueRefusal = REFEREE_RESCUE_TAKEN;
    m_oldBefore = now + AI_RESCUE_FADE + m_clockAllowance;
    if (m_path.empty()) m_path.push_back(m_at);
    m_path.push_back(kJump);
    m_path.push_back(position);
    StampPath(putAt);
    Place(position, spotSegment, spotFraction, putAt);
    *place = position;
    *heading = std::nanf("");
    *outSegment = spotSegment;
    *outFraction = spotFraction;
    m_rescueAt = spotAt;
    m_rescuedAtSpot = true;
    m_restFrom = m_reachFrom = putAt;
    return true;
  }
  if (!tooSoon && stuck && inReach) {
    m_rescueRefusal = REFEREE_RESCUE_TAKEN;
    // Its machine sends the claim as the rescue starts and moves the car at the end of the
    // fade-out: its states timed before then (by its clock, which may run ahead of this one by
    // the allowance) show it where it was, however late they come.
    m_oldBefore = now + AI_RESCUE_FADE + m_clockAllowance;
    // Where it could have driven, then was put: the way it drove counts, the rest of the
    // placement (behind it, or on within the room) counts nothing.
    if (along > 0.0f && along <= driven) {
      Take(position, segment, fraction, along);
      // Put down where it could have got (aside onto the road), standing.
      Place(position, segment, fraction, putAt);
    } else {
      if (m_path.empty()) m_path.push_back(m_at);
      m_path.push_back(kJump);
      m_path.push_back(position);
      StampPath(putAt);
      Place(position, segment, fraction, putAt);
    }
    *place = position;
    *heading = std::nanf("");
    m_rescueAt = m_at;
    // It stands where it was put.
    m_restFrom = m_reachFrom = putAt;
    return true;
  }
  m_rescueRefusal = tooSoon  ? REFEREE_RESCUE_TOO_SOON
                    : !stuck ? REFEREE_RESCUE_NOT_STUCK
                             : REFEREE_RESCUE_OUT_OF_REACH;
  m_refusedDistance = std::max(straight, along);
  m_refusedReach = reach + further;
  // Put on the line where the car was last seen, facing along it, standing.
  m_restFrom = m_reachFrom = putAt;
  PlaceWhereSeen(place, heading, true, putAt);
  m_rescueAt = m_at;
  *outSegment = m_segment;
  *outFraction = m_fraction;
  return false;
}

void CarReferee::PlaceWhereSeen(VQVector* place, float* heading, bool onLine, float time) {
  VQVector at = m_at;
  float h = 0.0f;
  if (m_line) {
    const VQVector2 q = m_line->PointAt(m_segment, m_fraction);
    const VQVector2 d = m_line->Direction(m_segment);
    if (onLine) at = VQVector(q.x, q.y, m_at.z);
    h = float(std::atan2(double(d.y), double(d.x))) - 1.5707964f;
  }
  if (m_path.empty()) m_path.push_back(m_at);
  m_path.push_back(kJump);
  m_path.push_back(at);
  StampPath(time);
  Place(at, m_segment, m_fraction, time);
  *place = at;
  *heading = h;
}

void CarReferee::PutBack(float now, VQVector* place, float* heading, uint32_t* outSegment,
                         float* outFraction) {
  // Its reach counts from now on the car's own clock (this machine's less the delay its recent
  // states came with: a machine whose frames fell behind the wall clock times its states by
  // its frames), from the place it is put on: whatever it claimed meanwhile it did not drive
  // here. Its states timed before then show it where it was: they are old, however late they
  // come (a put-back counted from this machine's clock refused every state of a car whose
  // clock lagged for as long as it lagged).
  if (m_started && std::isfinite(now)) {
    m_restFrom = m_reachFrom = std::max(m_reachFrom, now - RecentDelay());
    m_oldBefore = std::max(m_oldBefore, m_reachFrom);
  }
  PlaceWhereSeen(place, heading, false, m_reachFrom);
  *outSegment = m_segment;
  *outFraction = m_fraction;
}

void CarReferee::Follow(const VQVector& from, const VQVector& to, bool put) {
  // Its place on the line, for a rescue's placement and the way a state of it may go on.
  uint32_t segment = 0;
  float fraction = 0.0f;
  AlongFromSeen(to, Ground(m_at, to), &segment, &fraction);
  if (m_path.empty()) m_path.push_back(m_at);
  // Put somewhere between two frames (its grid place, the podium): it did not drive there.
  if (Ground(m_at, from) > REFEREE_SLACK || std::fabs(m_at.z - from.z) > REFEREE_LINE_SLACK) {
    m_path.push_back(kJump);
    m_path.push_back(from);
  }
  // Driven: the straight line of the frame; put there: a break.
  if (put) m_path.push_back(kJump);
  m_path.push_back(to);
  StampPath(m_carTime);
  m_at = to;
  m_segment = segment;
  m_fraction = fraction;
}

void CarReferee::TakePath(std::vector<VQVector>* out) {
  out->clear();
  if (m_path.size() < 2) {
    // No way since the last call: the times of the last way given stay (a frame's later steps
    // take no way; the crossing its first step counted keeps the times of its states).
    m_path.clear();
    m_pathTimes.clear();
    return;
  }
  StampPath(m_carTime);
  out->swap(m_path);
  m_takenTimes.swap(m_pathTimes);
  m_path.clear();
  m_pathTimes.clear();
  m_pathTime = m_carTime;
}
