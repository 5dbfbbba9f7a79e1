/*
 * Drives one car, for a computer, remote or other driver kind. OnPhysicsStep runs every physics
 * step: on every stepInterval-th step DriveComputer plans, and on the steps between, the controls
 * only ease toward the last targets. DriveComputer handles the start wait, stuck and tipped-over
 * detection, and rescues before PlanComputerControls runs. The planner places a look-ahead point
 * on the current line, derives a speed limit from the line's shortest segment ahead, shifts a lane
 * offset around other participants, steers, and throttles or brakes. A rescue is a state machine
 * continued by UpdateFrame. Drivers read each other's fields through the course's participant
 * list. Setup comes first, then PrepareStart and StartRace.
 */
#include "QVX/race/AIDriver.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfPi = 1.5707964f;

VQVector2 Ground(const VQVector& v) { return VQVector2(v.x, v.y); }

float Angle(const VQVector2& d) { return float(std::atan2(double(d.y), double(d.x))); }

float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Moves value toward target by at most step and never past it; a negative or NaN step counts as 0.
// For example, (0.2, 1, 0.5) gives 0.7, and (0.8, 1, 0.5) gives 1.
float AI_Approach(float value, float target, float step) {
  if (!(step >= 0.0f)) step = 0.0f;
  if (value < target) return value + step >= target ? target : value + step;
  if (value > target) return value - step <= target ? target : value - step;
  return value;
}

void AIDriver::Setup(AIDriverKind kind, const AIParameters& params) {
  *this = AIDriver();
  // Setup clears every field first. Only computer drivers take the look-ahead gains m_k0 and m_k1.
  // A checkInterval of 0 or below becomes 10, and the random seed depends only on the car's
  // number, so each car's sequence is the same on every machine.
  m_kind = kind;
  m_params = params;
  if (kind == AIDRIVER_COMPUTER) {
    m_k0 = params.lookAheadBase;
    m_k1 = params.lookAheadPerSpeed;
  }
  m_throttleCeiling = params.pairs[AI_PAIR_NORMAL][0];
  m_throttleFactor = params.pairs[AI_PAIR_NORMAL][1];
  m_checkInterval = params.checkInterval > 0 ? params.checkInterval : 10;
  m_laneRate = params.laneOffsetRate;
  m_random = params.number * 2654435761u + 1u;
}

const AIPath* AIDriver::CurrentLine() const {
  // Null when there is no course, the line index is past the count or the line is empty; callers
  // treat null as driving off the line.
  if (!m_course || m_line >= m_course->LineCount()) return nullptr;
  const AIPath* line = m_course->Line(m_line);
  return line && !line->Empty() ? line : nullptr;
}

uint32_t AIDriver::Random() {
  // xorshift32: the same sequence on every machine for the same seed.
  uint32_t x = m_random ? m_random : 0x9E3779B9u;
  // A zero state is replaced first, since xorshift keeps zero at zero. The result is shifted right
  // by one, so it always has its top bit clear.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  m_random = x;
  return x >> 1;
}

void AIDriver::PickOtherLine() {
  if (!m_course) return;
  const uint32_t lines = m_course->LineCount();
  if (lines >= 2 && m_line == lines - 1) m_line = Random() % (lines - 1);
}

void AIDriver::ApplyGear(int index) {
  if (m_vehicle) m_vehicle->SelectGear(index);
}

float AIDriver::OffLinePeriod() const {
  return m_course && m_course->Practice() ? AI_OFF_LINE_PERIOD_PRACTICE : AI_OFF_LINE_PERIOD;
}

float AIDriver::Progress() const {
  const AIPath* line = CurrentLine();
  return line ? line->DistanceAt(m_refSegment, m_refFraction) : 0.0f;
}

void AIDriver::SelectPair(AIThrottlePair pair) {
  // Each pair holds the throttle ceiling first and the throttle factor second.
  m_throttleCeiling = m_params.pairs[pair][0];
  m_throttleFactor = m_params.pairs[pair][1];
}

// ---- start ------------------------------------------------------------------------------------

void AIDriver::PrepareStart(bool practice) {
  // The rescue mark is put 100 s back and the last rescue time far back, so the first rescue is
  // judged against those. In practice, a computer car's start delay is set to 3 s.
  const float now = m_course ? m_course->RaceTime() : 0.0f;
  m_state = AISTATE_WAITING;
  m_manoeuvre = AIMAN_NONE;
  m_phase = 0;
  m_rescueRunning = m_placed = m_moved = m_passingThrough = 0;
  m_rescueElapsed = 0.0f;
  m_rescueMark = now - 100.0f;
  m_lastRescueTime = -1e9f;
  m_rescueLoops = 0;
  m_rescueRepeats = 0;
  m_startTime = m_lastMoving = m_lastOnLine = now;
  m_stepCounter = 0;
  m_stepTime = 0.0f;
  m_steerTarget = m_throttleTarget = m_brakeTarget = 0.0f;
  m_steering = m_throttle = m_brake = m_spareBrake = 0.0f;
  m_laneOffset = m_laneTarget = 0.0f;
  m_avoiding = 0;
  m_guide = practice ? 1 : 0;
  m_checkCounter = 0;
  SelectPair(AI_PAIR_NORMAL);
  if (practice && m_kind == AIDRIVER_COMPUTER) m_params.startDelay = 3.0f;
  if (m_vehicle) {
    m_vehicle->SetSteering(0.0f);
    m_vehicle->SetThrottle(0.0f);
    m_vehicle->SetBrake(0.0f);
    const VQVector p = m_vehicle->Position();
    m_stuckPos = Ground(p);
    m_lookAhead = Ground(p);
  }
  m_stuckTime = now;
  // The car's place on its line: where the search for the look-ahead point starts.
  if (const AIPath* line = CurrentLine()) {
    uint32_t seg = 0;
    float frac = 0.0f;
    line->Nearest(m_lookAhead, 0, 0, &seg, &frac);
    m_refSegment = m_laSegment = m_searchSegment = seg;
    m_refFraction = m_laFraction = frac;
    m_refInto = frac * line->Length(seg);
    m_refPoint = line->PointAt(seg, frac);
    m_lateral = line->Lateral(seg, m_refPoint, m_lookAhead);
  } else {
    m_searchSegment = AIPATH_NO_SEGMENT;
  }
}

void AIDriver::StartRace(float dt) {
  // A computer driver plans once at once, with no step time, so it has targets before its first
  // planning step.
  ApplyGear(2);
  if (m_vehicle) m_vehicle->SetClutch(1.0f);
  m_checkCounter = 0;
  if (m_kind == AIDRIVER_COMPUTER && m_course) PlanComputerControls(0.0f, dt, m_course->RaceTime());
}

// ---- smoothing --------------------------------------------------------------------------------

void AIDriver::SmoothSteering(float target, float dt, float speed) {
  m_steerTarget = target;
  // Faster cars steer more slowly. For example, at speed 20 with steerSpeedFactor 0.5, the divisor
  // is 20 - 10 + 1 = 11, so the step is steerIn/11*dt. A NaN or small divisor becomes
  // AI_STEER_DIVISOR_MIN.
  float divisor = speed - speed * m_params.steerSpeedFactor + 1.0f;
  if (!(divisor >= AI_STEER_DIVISOR_MIN)) divisor = AI_STEER_DIVISOR_MIN;
  // The current value is read back from the vehicle, so smoothing continues from whatever the
  // vehicle holds.
  const float current = m_vehicle ? m_vehicle->Steering() : m_steering;
  m_steering = AI_Approach(current, target, m_params.steerIn / divisor * dt);
  if (m_vehicle) m_vehicle->SetSteering(m_steering);
}

void AIDriver::SmoothThrottle(float target, float dt) {
  // The target is capped by the selected pair's ceiling before smoothing; throttleIn applies when
  // rising, throttleBack when falling.
  if (target > m_throttleCeiling) target = m_throttleCeiling;
  m_throttleTarget = target;
  const float current = m_vehicle ? m_vehicle->Throttle() : m_throttle;
  const float rate = target > current ? m_params.throttleIn : m_params.throttleBack;
  m_throttle = AI_Approach(current, target, rate * dt);
  if (m_vehicle) m_vehicle->SetThrottle(m_throttle);
}

void AIDriver::SmoothBrake(float target, float dt) {
  if (target > m_params.brakeMax) target = m_params.brakeMax;
  m_brakeTarget = target;
  const float current = m_vehicle ? m_vehicle->Brake() : m_brake;
  const float rate = target > current ? m_params.brakeIn : m_params.brakeBack;
  m_brake = AI_Approach(current, target, rate * dt);
  m_spareBrake = m_brake;
  if (m_vehicle) m_vehicle->SetBrake(m_brake);
}

void AIDriver::MoveLaneOffset(float t, float dt) {
  m_laneTarget = t;
  m_laneOffset = AI_Approach(m_laneOffset, t, m_laneRate * dt);
}

// ---- per step and per frame -------------------------------------------------------------------

void AIDriver::OnPhysicsStep(float dt) {
  // For example, with interval 3 and dt 0.01, every third step calls DriveComputer(0.03, 0.01).
  // The two steps between only ease toward the targets that call set. Subtracting the interval
  // keeps any remainder.
  ++m_stepCounter;
  m_stepTime += dt;
  const int32_t interval = m_params.stepInterval > 0 ? m_params.stepInterval : 1;
  if (m_stepCounter >= interval) {
    DriveComputer(m_stepTime, dt);
    m_stepCounter -= interval;
    m_stepTime = 0.0f;
    return;
  }
  const float v = m_vehicle ? m_vehicle->Speed() : 0.0f;
  SmoothSteering(m_steerTarget, dt, v);
  SmoothThrottle(m_throttleTarget, dt);
  SmoothBrake(m_brakeTarget, dt);
  m_laneOffset = AI_Approach(m_laneOffset, m_laneTarget, m_laneRate * dt);
}

void AIDriver::UpdateFrame(float dt) {
  // The rescue advances with frame time. Once it ends, collisions come back only when
  // EndPassingThrough finds room, retried each frame.
  if (m_rescueRunning)
    Rescue(dt);
  else if (m_passingThrough)
    EndPassingThrough();
}

void AIDriver::DriveComputer(float stepTime, float dt) {
  if (!m_vehicle || !m_course) return;
  const float now = m_course->RaceTime();
  const float v = m_vehicle->Speed();
  if (v >= AI_MOVING_SPEED) m_lastMoving = now;
  if (m_state == AISTATE_DRIVING || m_stuckTestAlways) {
    // While the car still moves, a long time off the line starts a stop, and the stop ends in a
    // rescue. A car that has not moved for stuckTime is rescued at once.
    if (now - m_lastMoving <= m_params.stuckTime) {
      if (now - m_lastOnLine >= OffLinePeriod()) {
        m_manoeuvre = AIMAN_STOPPING;
        m_lastOnLine = now;
      }
    } else {
      if (!m_rescueRunning) Rescue(0.0f);
      m_lastMoving = now;
    }
  }
  // Up axis z below minUpAxis means the car is on its side or roof: a rescue starts, once.
  if (m_vehicle->Up().z < m_params.minUpAxis) {
    if (m_rescueRunning) return;
    Rescue(0.0f);
  }
  if (m_rescueRunning) return;
  // Driving begins when the race runs and race time reaches startDelay, with gear 2, clutch
  // engaged and brake released.
  if (m_state == AISTATE_WAITING) {
    if (m_course->RaceRunning() && now >= m_params.startDelay) {
      m_state = AISTATE_DRIVING;
      ApplyGear(2);
      m_vehicle->SetClutch(1.0f);
      m_brakeTarget = m_brake = 0.0f;
      m_vehicle->SetBrake(0.0f);
      m_startTime = m_lastMoving = m_lastOnLine = m_stuckTime = now;
    } else {
      // Until its start the car stands on its grid place with the brake on: in neutral on a
      // sloping grid it would roll into the car behind.
      m_brakeTarget = m_brake = 1.0f;
      m_vehicle->SetBrake(1.0f);
    }
    return;
  }
  PlanComputerControls(stepTime, dt, now);
}

// ---- the line follower ------------------------------------------------------------------------

void AIDriver::GetLookAheadPoint(float raceTime) {
  (void)raceTime;
  // The radius L is v*k1+k0 from speed 1 up. Below that, k0 is weighted by 3-2v, so L is
  // continuous at v=1 and is 3*k0 at a standstill. For example, k0=2 and k1=0.5 give L=6 at v=0
  // and L=7 at v=10.
  const AIPath* line = CurrentLine();
  if (!line || !m_vehicle) {
    m_onLine = 0;
    return;
  }
  const float v = m_vehicle->Speed();
  const float L = v >= 1.0f ? v * m_k1 + m_k0 : v * m_k1 + (3.0f - 2.0f * v) * m_k0;
  const VQVector2 P = Ground(m_vehicle->Position());
  uint32_t seg =
      m_searchSegment == AIPATH_NO_SEGMENT ? m_searchSegment : line->Clamp(m_searchSegment);
  VQVector2 point;
  // The car is on the line when a circle of radius L around it crosses the line; the reference
  // point then lies L back along the line from that crossing.
  if (line->CircleCrossing(P, L, &point, &seg)) {
    const uint32_t prevSeg = line->Clamp(m_laSegment);
    const float prevFrac = m_laFraction;
    m_lookAhead = point;
    m_laSegment = seg;
    const float len = line->Length(seg);
    m_laFraction =
        len > 1e-6f ? Clampf((point - line->Point(seg)).Length() / len, 0.0f, 1.0f) : 0.0f;
    m_searchSegment = seg;
    line->Walk(seg, m_laFraction, -L, &m_refSegment, &m_refFraction);
    m_refInto = m_refFraction * line->Length(m_refSegment);
    m_refPoint = line->PointAt(m_refSegment, m_refFraction);
    m_lateral = line->Lateral(m_refSegment, m_refPoint, P);
    m_onLine = 1;
    // While driving, a look-ahead that jumps farther than AI_LINE_JUMP along the line between
    // plans starts a stop. This is skipped when Laps is 0. Otherwise, practice turns guiding on.
    if (m_kind == AIDRIVER_COMPUTER && m_state == AISTATE_DRIVING &&
        line->Separation(prevSeg, prevFrac, seg, m_laFraction) > AI_LINE_JUMP &&
        m_course->Laps(*this) != 0) {
      m_manoeuvre = AIMAN_STOPPING;
    } else if (m_course->Practice()) {
      m_guide = 1;
    }
    return;
  }
  // Off the line (farther from it than the look-ahead distance): the nearest place of the line
  // around the last look-ahead segment becomes the reference, and the car aims a little beyond.
  m_onLine = 0;
  const uint32_t n = line->Count();
  // The search covers 48 segments, starting 8 before the last look-ahead segment, or at that
  // segment when the line has 8 or fewer points. For example, with n=100 and segment 3, it starts
  // at 95 and wraps.
  const uint32_t back = 8 < n ? 8 : 0;
  const uint32_t first = (line->Clamp(m_laSegment) + n - back) % n;
  uint32_t s = 0;
  float f = 0.0f;
  line->Nearest(P, first, 48, &s, &f);
  m_refSegment = s;
  m_refFraction = f;
  m_refInto = f * line->Length(s);
  m_refPoint = line->PointAt(s, f);
  m_lateral = line->Lateral(s, m_refPoint, P);
  if (m_kind == AIDRIVER_COMPUTER) {
    // A computer car aims L+4 along the line from the nearest place, so it heads back toward the
    // line ahead.
    line->Walk(s, f, L + 4.0f, &m_laSegment, &m_laFraction);
    m_lookAhead = line->PointAt(m_laSegment, m_laFraction);
  }
}

// ---- the planner ------------------------------------------------------------------------------

void AIDriver::PlanComputerControls(float stepTime, float dt, float raceTime) {
  (void)stepTime;
  if (!m_vehicle || !m_course) return;
  const AIPath* line = CurrentLine();
  float v = m_vehicle->Speed();
  const AIParameters& a = m_params;

  // Reversing has three phases, with gear 0 set when the manoeuvre began. Phase 0 reverses until
  // the squared distance moved exceeds reverseDistance, or rescues after reverseTimeLimit. Phase 1
  // brakes until the engine falls below idle. Phase 2 returns to gear 2 and may switch lines,
  // clamping the segments to the new line.
  if (m_manoeuvre == AIMAN_REVERSING) {
    if (m_phase == 0) {
      SmoothSteering(0.0f, dt, v);
      SmoothBrake(0.0f, dt);
      m_throttleTarget = m_throttleFactor * 0.9f;
      SmoothThrottle(m_throttleTarget, dt);
      if (raceTime - m_manoeuvreStart > a.reverseTimeLimit) {
        Rescue(0.0f);
        return;
      }
      const VQVector p = m_vehicle->Position();
      const float dx = p.x - m_manoeuvrePos.x, dy = p.y - m_manoeuvrePos.y,
                  dz = p.z - m_manoeuvrePos.z;
      if (dx * dx + dy * dy + dz * dz > a.reverseDistance) m_phase = 1;
    } else if (m_phase == 1) {
      SmoothBrake(0.9f, dt);
      SmoothThrottle(0.0f, dt);
      if (m_vehicle->EngineRpm() < AI_ENGINE_IDLE) m_phase = 2;
    } else {
      m_manoeuvre = AIMAN_NONE;
      ApplyGear(2);
      const uint32_t before = m_line;
      PickOtherLine();
      if (m_line != before) {
        if (const AIPath* nl = CurrentLine()) {
          m_laSegment = nl->Clamp(m_laSegment);
          m_refSegment = nl->Clamp(m_refSegment);
          m_lookAhead = nl->PointAt(m_laSegment, m_laFraction);
          m_refPoint = nl->PointAt(m_refSegment, m_refFraction);
          m_searchSegment = m_laSegment;
        }
      }
    }
    return;
  }
  // A stopping car brakes until it is below 0.5 and is then rescued.
  if (m_manoeuvre == AIMAN_STOPPING) {
    SmoothBrake(0.9f, dt);
    SmoothThrottle(0.0f, dt);
    if (v < 0.5f) Rescue(0.0f);
    return;
  }

  // 1-2.
  GetLookAheadPoint(raceTime);
  line = CurrentLine();
  v = m_vehicle->Speed();
  const float L = v >= 1.0f ? v * m_k1 + m_k0 : v * m_k1 + (3.0f - 2.0f * v) * m_k0;
  const VQVector pos = m_vehicle->Position();
  const VQVector2 P = Ground(pos);
  const VQVector fwd3 = m_vehicle->Forward();
  const VQVector2 F(fwd3.x, fwd3.y);
  float aim = 0.0f;
  float V = a.offLineSpeed;
  // S starts huge, so off the line V stays offLineSpeed and m_shortestAhead shows that no scan
  // ran.
  float S = 1000000.0f;

  if (!m_onLine || !line) {
    // 3. Off the line: straight for the look-ahead point at the off-line speed.
    aim = Angle(m_lookAhead - P);
  } else {
    // 4. Speed scan.
    m_lastOnLine = raceTime;
    // The scan covers v*scanPerSpeed + scanBase metres past the reference segment's start;
    // segments of 1e-3 or shorter are skipped. The guard ends it after two laps of segments. For
    // example, with S=2, speedPerLength 3, speedOffset 4 and m_classPace 1, V is 10.
    float d = v * a.scanPerSpeed + a.scanBase + m_refInto;
    uint32_t seg = m_refSegment;
    for (uint32_t guard = 0; d > 0.0f && guard < 2 * line->Count(); ++guard) {
      const float len = line->Length(seg);
      if (len > 1e-3f && len < S) S = len;
      d -= len;
      seg = line->Next(seg);
    }
    V = (S * a.speedPerLength + a.speedOffset) * m_classPace;

    // 5. Guide blend.
    if (m_guide) {
      VQVector2 found, dir;
      if (m_course->FindBorderPointAtDistance(P, L, &found, &dir)) {
        // The weight is v/guideBlendSpeed, kept within 0.25..1. At half the blend speed, the
        // look-ahead moves halfway toward the border point.
        const float w = Clampf(v / a.guideBlendSpeed, 0.25f, 1.0f);
        m_lookAhead = m_lookAhead * w + found * (1.0f - w);
      }
    }

    // 6.
    bool check = false;
    // The flag is set once per m_checkInterval plans, and lane moves around slower cars happen
    // only on such plans.
    if (++m_checkCounter >= m_checkInterval) {
      m_checkCounter -= m_checkInterval;
      check = true;
    }
    m_avoiding = 0;
    float nearest = 1000.0f;

    // 7. Traffic.
    const VQVector2 myDir = line->Direction(m_refSegment);
    const VQVector myVel = m_vehicle->Velocity();
    // Others are skipped when off their line, outside the AI_TRAFFIC_BOX square, more than 1
    // behind, or farther than the nearest one found. The gap g is the lateral difference plus the
    // other car's signed distance from this car's line. Cars 1.2 or more to the side are ignored.
    for (uint32_t i = 0; i < m_course->ParticipantCount(); ++i) {
      const AIDriver* o = m_course->Participant(i);
      if (!o || o == this || !o->m_onLine || !o->m_vehicle) continue;
      const VQVector op = o->m_vehicle->Position();
      const VQVector2 D = P - Ground(op);
      if (std::fabs(D.x) > AI_TRAFFIC_BOX || std::fabs(D.y) > AI_TRAFFIC_BOX) continue;
      const float ahead = (o->m_refPoint - m_refPoint).Dot(myDir);
      if (ahead < -1.0f || std::fabs(ahead) > nearest) continue;
      const uint32_t j = line->Clamp(o->m_refSegment);
      const VQVector2 Q = line->PointAt(j, o->m_refFraction);
      const VQVector2 e = o->m_refPoint - Q;
      float s = e.Length();
      const AIPath* theirs = o->CurrentLine();
      const VQVector2 od = theirs ? theirs->Direction(o->m_refSegment) : line->Direction(j);
      if (od.y * e.x - od.x * e.y < 0.0f) s = -s;
      const float g = (o->m_lateral - m_lateral) + s;
      if (std::fabs(g) >= 1.2f) continue;
      const float ov = o->m_vehicle->Speed();
      if (ov > v) {
        // A faster car level with this one is given room: the lane moves to 0.8 beside it.
        if (ahead > -2.0f && ahead < 2.0f && std::fabs(g) < 0.8f) {
          MoveLaneOffset(g >= 0.0f ? s + o->m_lateral - 0.8f : s + o->m_lateral + 0.8f, dt);
          m_avoiding = 1;
        }
        continue;
      }
      if (v > 2.0f && ahead > 0.5f && ahead < 2.0f && std::fabs(g) < 0.48f) {
        const VQVector ovel = o->m_vehicle->Velocity();
        const VQVector2 dv(ovel.x - myVel.x, ovel.y - myVel.y);
        // Behind a slower car straight ahead, V is capped at its speed times the distance past
        // followingGap, less the closing speed times closingFactor, and never below 1.
        float dist = D.Length() - a.followingGap;
        if (dist < 0.0f) dist = 0.0f;
        float cap = ov * dist - dv.Length() * a.closingFactor;
        if (cap < 1.0f) cap = 1.0f;
        if (cap < V) V = cap;
        continue;
      }
      if (ahead > 0.0f) nearest = ahead;
      // For example, at ahead 6, w is 0.5; with S=1, it drops to 0.375; at v≤2, it doubles to
      // 0.75.
      float w = ahead < 4.0f ? 1.0f : (8.0f - std::fabs(ahead)) * 0.25f;
      if (w < 0.0f) w = 0.0f;
      w *= 1.0f - 0.25f / S;
      if (v <= 2.0f) w *= 2.0f;
      // The side follows g. A car nearly centred ahead is passed on the side the bend test picks,
      // and the move is made only on check plans.
      float target;
      if (g > 0.4f || (std::fabs(ahead) < 1.2f && g > 0.0f))
        target = m_lateral + g - 1.2f * w;
      else if (g < -0.4f || (std::fabs(ahead) < 1.2f && g < 0.0f))
        target = m_lateral + g + 1.2f * w;
      else if (line->Bend(line->Clamp(m_searchSegment)))
        target = m_lateral + g - 1.2f * w;
      else
        target = m_lateral + g + 1.2f * w;
      if (!check) continue;
      MoveLaneOffset(target, dt);
      m_avoiding = 1;
    }

    // 8. Lane offset without traffic.
    if (raceTime < AI_LAUNCH_TIME && !m_guide) {
      // Early in the race without guiding, the offset follows the car's own lateral place. k falls
      // from 1 at a standstill to 0 at speed 10, so the car holds its grid lane at first.
      float k = (10.0f - v) * 0.1f;
      if (k < 0.0f) k = 0.0f;
      m_laneOffset = k * m_lateral;
    } else if (!m_avoiding) {
      MoveLaneOffset(Clampf(S * 0.2f * m_lateral, -AI_LANE_LIMIT, AI_LANE_LIMIT), dt);
    }

    // 9. Aim.
    const float a0 = Angle(m_lookAhead - P);
    // Aiming at the look-ahead point, the offset turns the aim by asin(-offset/L); a ratio beyond
    // ±1 turns it a quarter turn.
    const float r = L > 1e-6f ? -m_laneOffset / L : 0.0f;
    if (r >= 1.0f)
      aim = a0 + kHalfPi;
    else if (r < -1.0f)
      aim = a0 - kHalfPi;
    else
      aim = a0 + float(std::asin(double(r)));
    aim = AIPath_WrapAngle(aim);

    // 10. Border probe.
    VQVector2 hit, hitDir;
    // If a 3-unit probe along the car's heading crosses a border, the lane offset is pushed by 2-S
    // (not below 0), its sign chosen by the bend.
    if (m_course->SegmentCrossesBorder(P, P + F * 3.0f, &hit, &hitDir)) {
      float m = 2.0f - S;
      if (m < 0.0f) m = 0.0f;
      MoveLaneOffset(line->Bend(m_refSegment) ? m : -m, dt);
    }
  }
  m_shortestAhead = S;

  // 11. Steering.
  const float h = Angle(F);
  // k is 0 while the look-ahead is 4 or more away and rises to 1 at 0, where it is 0.5 at 2. Near
  // points thus add a correction for the heading's angle to the line (clamped to ±π/2), scaled by
  // headingGain.
  float k = (4.0f - (P - m_lookAhead).Length()) * 0.25f;
  if (k < 0.0f) k = 0.0f;
  float e = 0.0f;
  if (line)
    e = Clampf(AIPath_WrapAngle(h - Angle(line->Direction(m_laSegment))), -kHalfPi, kHalfPi);
  const float delta = AIPath_WrapAngle(aim - a.headingGain * e * k - h);
  SmoothSteering(-delta, dt, v);

  // 12. Speed. The line's speeds are those of the road for a car on the line: wide of it, or
  // with its wheels on a ground of less friction than the road's (a run-off), the driver slows
  // to what its tyres can turn it back onto the road at (the square root of the ground's share).
  if (m_onLine && line) {
    // Wide: to the outside of the way the line turns between the car and its look-ahead point
    // (cutting inside a bend, as a driver that looks far ahead does, costs nothing).
    const float turn = AIPath_WrapAngle(Angle(line->Direction(m_laSegment)) -
                                        Angle(line->Direction(m_refSegment)));
    // wide is how far the car, past its lane offset, lies beyond AI_WIDE_OF_LINE to the outside;
    // slowing applies only when the line turns by more than AI_WIDE_TURN.
    const float off = m_lateral - m_laneOffset;
    const float wide = (turn > 0.0f ? off : -off) - AI_WIDE_OF_LINE;  // lateral: + to the right
    if (std::fabs(turn) > AI_WIDE_TURN && wide > 0.0f)
      V *= std::max(AI_WIDE_SLOWEST, 1.0f - AI_WIDE_SLOWING * wide);
  }
  // For example, friction 0.49 scales V by 0.7. Friction is taken as at least 0.1, so the factor
  // never goes below about 0.32.
  if (const float ground = m_vehicle->GroundFriction(); ground < 1.0f)
    V *= std::sqrt(std::max(ground, 0.1f));
  m_speedLimit = V;
  if (m_state == AISTATE_DRIVING) {
    if (V > v) {
      // Standing with the brake on (stopped for a rescue, braked hard off the line) lets the
      // automatic gearbox drop into reverse; driving on the line is always forward.
      if (m_vehicle->GearIndex() == 0) ApplyGear(2);
      // Throttle demand is full when V is more than 1 above speed, otherwise the difference,
      // scaled by the throttle factor. Before AI_LAUNCH_TIME, full throttle is set directly.
      const float demand = v + 1.0f < V ? 1.0f : V - v;
      if (raceTime < AI_LAUNCH_TIME) {
        m_throttle = m_throttleTarget = 1.0f;
        m_vehicle->SetThrottle(1.0f);
      } else {
        SmoothThrottle(demand * m_throttleFactor, dt);
      }
      SmoothBrake(0.0f, dt);
    } else {
      SmoothThrottle(0.0f, dt);
      // The brake is proportional to the excess speed, and SmoothBrake caps it at brakeMax.
      SmoothBrake((v - V) * a.brakeGain, dt);
    }
  } else {
    // A car that is not driving lets go of the controls, takes gear 1 and skips the stuck check.
    SmoothThrottle(0.0f, dt);
    SmoothBrake(0.0f, dt);
    ApplyGear(1);
    return;
  }

  // 13. Stuck check.
  if (raceTime - m_stuckTime > a.stuckCheckPeriod) {
    // Each stuckCheckPeriod, a car that moved less than stuckDistance first brakes fully until its
    // engine falls below idle, then starts reversing in gear 0. A car that moved takes a new
    // reference place and time.
    if ((P - m_stuckPos).Length() < a.stuckDistance) {
      if (m_vehicle->EngineRpm() > AI_ENGINE_IDLE) {
        SmoothBrake(1.0f, dt);
        return;
      }
      m_manoeuvre = AIMAN_REVERSING;
      m_phase = 0;
      m_manoeuvreStart = raceTime;
      m_manoeuvrePos = pos;
      ApplyGear(0);
    } else {
      m_stuckPos = P;
      m_stuckTime = raceTime;
    }
  }
}

// ---- race events ------------------------------------------------------------------------------

void AIDriver::OnCheckpoint(const uint32_t* recent, uint32_t count, uint32_t position,
                            bool secondMode) {
  if (m_kind != AIDRIVER_COMPUTER) return;
  uint32_t run = 0;
  // run counts the trailing entries equal to position. For example, {3,2,2,2} with position 2
  // gives 3: chasing in the first mode, normal in the second.
  for (uint32_t i = count; i > 0 && recent[i - 1] == position; --i) ++run;
  if (secondMode)
    SelectPair(run >= 5 ? AI_PAIR_CHASING : AI_PAIR_NORMAL);
  else
    SelectPair(run >= 4 ? AI_PAIR_LEADING : (run >= 2 ? AI_PAIR_CHASING : AI_PAIR_NORMAL));
  PickOtherLine();
}

void AIDriver::OnHumanLeads() {
  if (m_kind != AIDRIVER_COMPUTER) return;
  SelectPair(AI_PAIR_NORMAL);
  PickOtherLine();
}

// ---- rescue -----------------------------------------------------------------------------------

void AIDriver::SetRemotePlacement(const VQVector& position, float heading, uint32_t segment,
                                  float fraction) {
  // The placement is kept until the next RescuePlace, which uses it instead of searching the line.
  m_hasRemotePlacement = 1;
  m_remotePos = position;
  m_remoteHeading = heading;
  m_remoteSegment = segment;
  m_remoteFraction = fraction;
}

void AIDriver::Rescue(float dt) {
  // The first call starts a rescue: collisions off, and a repeat counted when within
  // AI_RESCUE_REPEAT_TIME of m_rescueMark. Later calls place the car, fade it out over
  // AI_RESCUE_FADE, move it, fade it in, and end in passing-through.
  if (!m_rescueRunning) {
    m_rescueRunning = 1;
    m_rescueElapsed = 0.0f;
    m_placed = m_moved = 0;
    ++m_rescueCount;
    if (m_vehicle) m_vehicle->SetCollisions(false);
    PickOtherLine();
    const float now = m_course ? m_course->RaceTime() : 0.0f;
    if (now < m_rescueMark + AI_RESCUE_REPEAT_TIME)
      ++m_rescueRepeats;
    else
      m_rescueRepeats = 0;
    return;
  }
  if (!m_placed) {
    RescuePlace();
    return;
  }
  m_rescueElapsed += dt;
  if (m_rescueElapsed <= AI_RESCUE_FADE) {
    if (m_vehicle) m_vehicle->SetVisibility(1.0f - m_rescueElapsed * 3.3333333f);
    return;
  }
  if (!m_moved) RescueMove();
  if (m_rescueElapsed <= 2.0f * AI_RESCUE_FADE) {
    if (m_vehicle) m_vehicle->SetVisibility((m_rescueElapsed - AI_RESCUE_FADE) * 3.3333333f);
    return;
  }
  if (m_vehicle) m_vehicle->SetVisibility(1.0f);
  m_rescueRunning = 0;
  m_passingThrough = 1;
  EndPassingThrough();
}

void AIDriver::EndPassingThrough() {
  // Collisions stay off while any active car stands within AI_RESCUE_GHOST_CLEARANCE in the ground
  // plane; UpdateFrame retries each frame.
  if (!m_vehicle) {
    m_passingThrough = 0;
    return;
  }
  if (m_course) {
    const VQVector p = m_vehicle->Position();
    const float limit = AI_RESCUE_GHOST_CLEARANCE * AI_RESCUE_GHOST_CLEARANCE;
    for (uint32_t i = 0; i < m_course->ParticipantCount(); ++i) {
      const AIDriver* other = m_course->Participant(i);
      if (!other || other == this || !other->m_vehicle || other->m_rescueRunning ||
          other->m_passingThrough || other->m_absent || other->m_state == AISTATE_FINISHED)
        continue;
      const VQVector o = other->m_vehicle->Position();
      const float dx = o.x - p.x, dy = o.y - p.y;
      if (dx * dx + dy * dy < limit) return;
    }
  }
  m_passingThrough = 0;
  // A car that finished meanwhile rolls out without meeting the others.
  if (m_state != AISTATE_FINISHED && !m_absent) m_vehicle->SetCollisions(true);
}

void AIDriver::RescuePlace() {
  m_placed = 1;
  // A placement given from outside: a remote car's machine's, or the place the host's referee
  // put this machine's car back on (given once, for that rescue).
  if (m_hasRemotePlacement) {
    m_placePos = m_remotePos;
    m_placeHeading = m_remoteHeading;
    m_placeSegment = m_remoteSegment;
    m_placeFraction = m_remoteFraction;
    // A remote driver keeps its placement for later rescues; any other kind uses it once.
    if (m_kind != AIDRIVER_REMOTE) m_hasRemotePlacement = 0;
    return;
  }
  const AIPath* line = m_course && m_course->LineCount() > 0 ? m_course->Line(0) : nullptr;
  if (!line || line->Empty()) {
    // No line to put the car on: it is set upright where it stands, facing where it faced.
    const VQVector p = m_vehicle ? m_vehicle->Position() : VQVector(0, 0, 0);
    // A forward axis pointing straight up or down gives heading 0; ground at or above
    // AICOURSE_NO_GROUND is taken as height 0.
    const VQVector f = m_vehicle ? m_vehicle->Forward() : VQVector(0, 1, 0);
    const bool flat = std::fabs(f.x) < 1e-6f && std::fabs(f.y) < 1e-6f;
    m_placeHeading = flat ? 0.0f : Angle(VQVector2(f.x, f.y)) - kHalfPi;
    float ground = m_course ? m_course->GroundHeight(p.x, p.y) : 0.0f;
    if (ground >= AICOURSE_NO_GROUND) ground = 0.0f;
    m_placePos = VQVector(p.x, p.y, ground);
    m_placeSegment = 0;
    m_placeFraction = 0.0f;
    return;
  }
  const uint32_t n = line->Count();
  // a. Where on the line. The reference segment was taken on the car's own line, whose point
  // count may differ from line 0's: it is clamped to this line.
  uint32_t seg = 0;
  float frac = 0.0f;
  RescueLineSpot(*line, line->Clamp(m_refSegment), m_refFraction, &seg, &frac);
  // The same place again soon after the last rescue: whatever stopped the car there is still
  // there, so the car goes on along the line, past it.
  bool loop = false;
  {
    // A loop is a rescue within AI_RESCUE_LOOP_TIME and AI_RESCUE_LOOP_DISTANCE of the last one.
    // The car then moves ahead by AI_RESCUE_LOOP_AHEAD, but no further than the room before its
    // next checkpoint.
    const float now = m_course->RaceTime();
    const VQVector2 at = line->PointAt(seg, frac);
    loop = now - m_lastRescueTime <= AI_RESCUE_LOOP_TIME &&
           (at - m_lastRescueAt).Length() < AI_RESCUE_LOOP_DISTANCE;
    m_lastRescueAt = at;
    m_lastRescueTime = now;
    if (loop) {
      uint32_t aheadSeg = seg;
      float aheadFrac = frac;
      line->Walk(seg, frac, std::min(AI_RESCUE_LOOP_AHEAD, RescueRoomAhead(*line, seg, frac)),
                 &aheadSeg, &aheadFrac);
      seg = aheadSeg;
      frac = aheadFrac;
      ++m_rescueLoops;
      m_course->NoteRescueLoop(*this, AI_RESCUE_LOOP_AHEAD);
    }
  }
  // b-d. The place beside the line; when another car stands there, further back along the
  // line until it is free (so that cars rescued together are not stacked on one spot).
  const bool keepOnLine = loop || m_rescueRepeats >= AI_RESCUE_REPEATS;
  // After a loop, or after AI_RESCUE_REPEATS repeats, the car goes on the line itself, not beside
  // it, and the repeat count starts over.
  if (keepOnLine) m_rescueRepeats = 0;
  VQVector2 dir, point;
  for (int attempt = 0;; ++attempt) {
    dir = line->Direction(seg);
    // The spot lies AI_RESCUE_BACK behind the line point, against the segment's direction.
    const VQVector2 p0 = line->PointAt(seg, frac) - dir * AI_RESCUE_BACK;
    point = p0;
    if (!keepOnLine) {
      // d. Sideways to the roomier side.
      const VQVector2 N(dir.y, -dir.x);
      // Both normal directions are probed to length m, with 3*k0 for computers; for example, k0=2
      // gives m=6 and a default clearance of 5.4. The side with more clearance wins, keeping
      // AI_RESCUE_BORDER_KEEP from the border.
      const bool computer = m_kind == AIDRIVER_COMPUTER;
      const float m = computer ? 3.0f * m_k0 : 2.0f;
      const float open = computer ? 0.9f * m : 2.0f;
      VQVector2 hit, hitDir;
      float d1 = open, d2 = open;
      if (m_course->SegmentCrossesBorder(p0, p0 + N * m, &hit, &hitDir) == 2)
        d1 = (hit - p0).Length();
      if (m_course->SegmentCrossesBorder(p0, p0 - N * m, &hit, &hitDir) == 1)
        d2 = (hit - p0).Length();
      point =
          d1 >= d2 ? p0 + N * (d1 - AI_RESCUE_BORDER_KEEP) : p0 - N * (d2 - AI_RESCUE_BORDER_KEEP);
    }
    // The last of AI_RESCUE_CLEAR_TRIES attempts is taken even if occupied. Each retry steps
    // AI_RESCUE_CLEAR_STEP back, or after a loop forward within the room ahead; no room ends the
    // search.
    if (attempt + 1 >= AI_RESCUE_CLEAR_TRIES || RescuePlaceFree(point)) break;
    uint32_t backSeg = seg;
    float backFrac = frac;
    // (Past a pile the search goes on forward, away from it, but not over a line to count.)
    const float step = loop ? std::min(AI_RESCUE_CLEAR_STEP, RescueRoomAhead(*line, seg, frac))
                            : -AI_RESCUE_CLEAR_STEP;
    if (step == 0.0f) break;
    line->Walk(seg, frac, step, &backSeg, &backFrac);
    seg = backSeg;
    frac = backFrac;
  }
  float heading = Angle(dir) - kHalfPi;
  m_refPoint = line->PointAt(seg, frac);
  m_refSegment = seg;
  m_refFraction = frac;
  m_laSegment = line->Clamp(m_laSegment);
  m_lookAhead = line->PointAt(m_laSegment, m_laFraction);
  // e.
  float ground = m_course->GroundHeight(point.x, point.y);
  if (ground >= AICOURSE_NO_GROUND) ground = 0.0f;
  // f. A look-ahead point behind a border is brought back along the line.
  if (m_kind == AIDRIVER_COMPUTER) {
    // While a border lies between the place and the look-ahead point, the look-ahead moves back
    // one segment start and the heading turns toward it, at most n times.
    VQVector2 hit, hitDir;
    for (uint32_t guard = 0;
         guard < n && m_course->SegmentCrossesBorder(point, m_lookAhead, &hit, &hitDir); ++guard) {
      m_laSegment = line->Prev(m_laSegment);
      m_laFraction = 0.0f;
      m_lookAhead = line->Point(m_laSegment);
      heading = Angle(m_lookAhead - point) - kHalfPi;
    }
  }
  // g.
  m_placePos = VQVector(point.x, point.y, ground);
  m_placeHeading = heading;
  m_placeSegment = seg;
  m_placeFraction = frac;
}

void AIDriver::RescueLineSpot(const AIPath& line, uint32_t segment, float fraction,
                              uint32_t* outSegment, float* outFraction) const {
  uint32_t seg = line.Clamp(segment);
  float frac = fraction;
  *outSegment = seg;
  *outFraction = frac;
  if (!m_course || line.Empty()) return;
  const uint32_t n = line.Count();
  const uint32_t cps = m_course->CheckpointCount();
  // missed is the first checkpoint from 1 to cps-2 not yet passed, or 0 when all are passed.
  uint32_t missed = 0;
  for (uint32_t i = 1; i + 2 <= cps; ++i)
    if (!m_course->CheckpointPassed(*this, i)) {
      missed = i;
      break;
    }
  auto before = [](uint32_t s1, float f1, uint32_t s2, float f2) {
    return s1 < s2 || (s1 == s2 && f1 < f2);
  };
  // With Laps 0, the spot is AI_RESCUE_BEFORE_END before the line's end. For example, last
  // segments of length 3 and then 4 with r=5 give r=2 on the length-4 segment and frac (4-2)/4 =
  // 0.5.
  if (m_course->Laps(*this) == 0) {
    float r = AI_RESCUE_BEFORE_END;
    uint32_t i = n - 1;
    for (uint32_t guard = 0; guard < n && r >= line.Length(i); ++guard) {
      r -= line.Length(i);
      i = i == 0 ? n - 1 : i - 1;
    }
    const float len = line.Length(i);
    seg = i;
    frac = len > 1e-6f ? Clampf((len - r) / len, 0.0f, 1.0f) : 0.0f;
  } else if (cps >= 2) {
    uint32_t cs = 0;
    float cf = 0.0f;
    // When all are passed, a spot before checkpoint cps-2 moves to checkpoint 0. Otherwise, a
    // missed checkpoint lying before the spot pulls the spot back to it.
    if (missed == 0) {
      m_course->CheckpointOnLine(cps - 2, &cs, &cf);
      if (before(seg, frac, line.Clamp(cs), cf)) {
        m_course->CheckpointOnLine(0, &cs, &cf);
        seg = line.Clamp(cs);
        frac = cf;
      }
    } else {
      m_course->CheckpointOnLine(missed, &cs, &cf);
      if (before(line.Clamp(cs), cf, seg, frac)) {
        seg = line.Clamp(cs);
        frac = cf;
      }
    }
  }
  *outSegment = seg;
  *outFraction = frac;
}

float AIDriver::RescueRoomAhead(const AIPath& line, uint32_t segment, float fraction) const {
  // Only the start line and checkpoints not yet passed count. Distances wrap by the line's total
  // length, and the result is at most AI_RESCUE_LOOP_AHEAD.
  float room = AI_RESCUE_LOOP_AHEAD;
  if (!m_course) return room;
  const float total = line.TotalLength();
  const float from = line.DistanceAt(line.Clamp(segment), fraction);
  for (uint32_t i = 0; i < m_course->CheckpointCount(); ++i) {
    // The start line always counts; another checkpoint once it is the car's to cross.
    if (i > 0 && m_course->CheckpointPassed(*this, i)) continue;
    uint32_t cs = 0;
    float cf = 0.0f;
    m_course->CheckpointOnLine(i, &cs, &cf);
    float ahead = line.DistanceAt(line.Clamp(cs), cf) - from;
    if (ahead < 0.0f) ahead += total;
    room = std::min(room, std::max(ahead, 0.0f));
  }
  return room;
}

bool AIDriver::RescuePlaceFree(const VQVector2& point) const {
  if (!m_course) return true;
  // A spot is taken when another car's pending rescue place, or a nearly standing car, is within
  // AI_RESCUE_CLEARANCE.
  const float limit = AI_RESCUE_CLEARANCE * AI_RESCUE_CLEARANCE;
  auto near = [&](const VQVector& at) {
    const float dx = at.x - point.x, dy = at.y - point.y;
    return dx * dx + dy * dy < limit;
  };
  for (uint32_t i = 0; i < m_course->ParticipantCount(); ++i) {
    const AIDriver* other = m_course->Participant(i);
    if (!other || other == this || !other->m_vehicle) continue;
    // A car on its way to a rescue place stands there soon; until then it is where it is.
    if (other->m_rescueRunning && other->m_placed && !other->m_moved && near(other->m_placePos))
      return false;
    if (other->m_vehicle->Speed() < AI_RESCUE_STANDING_SPEED && near(other->m_vehicle->Position()))
      return false;
  }
  return true;
}

void AIDriver::RescueMove() {
  m_moved = 1;
  ++m_rescueMoves;
  const float now = m_course ? m_course->RaceTime() : 0.0f;
  if (m_vehicle) {
    m_vehicle->Place(m_placePos, m_placeHeading);
    m_vehicle->SelectGear(2);
  }
  m_onLine = 0;
  m_manoeuvre = AIMAN_NONE;
  // The car stands with its controls cleared: the targets of the driving before the rescue
  // (the brake of a stop) are not smoothed back in.
  m_steerTarget = m_throttleTarget = m_brakeTarget = 0.0f;
  m_steering = m_throttle = m_brake = m_spareBrake = 0.0f;
  // The stuck check waits 5 s past the placement, so a car that has just been set down is not
  // judged stuck at once.
  m_stuckTime = now + 5.0f;
  m_stuckPos = VQVector2(m_placePos.x, m_placePos.y);
  m_lookAhead = m_stuckPos;
  m_lastMoving = now;
  m_lastOnLine = now;  // a fresh placement is not yet "off the line for too long"
  m_avoiding = 0;
  // A computer car's look-ahead and search restart from the placement's segment; guiding is on
  // only in practice.
  if (m_kind == AIDRIVER_COMPUTER) {
    m_laSegment = m_placeSegment;
    m_laFraction = m_placeFraction;
    m_searchSegment = m_placeSegment;
  }
  m_guide = m_course && m_course->Practice() ? 1 : 0;
}
