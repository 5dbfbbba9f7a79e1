/*
 * Follows each tracked car across the checkpoint lines to count laps, time them and order the
 * field. Update is the per-frame entry point: it advances the race clock from the time given to
 * Start, tests each car's way through the frame against every line, hands start-line crossings to
 * the lap callback and raises events through the event callback. Entries stay in m_entries in
 * insertion order, while m_standings and m_keys form a parallel sorted view that ComputeStandings
 * rebuilds. Setting m_accumulator past m_interval forces that rebuild on the next Update.
 */
#include "QVX/race/RaceTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Adding 0.5 before truncation rounds to the nearest hundredth: 61.237 s gives 6124.2, so 6124.
// Results below 0 or from 8640000 up give 0, and so does NaN, since both comparisons are then
// false.
uint32_t RaceTime_Hundredths(double seconds) {
  const double h = seconds * 100.0 + 0.5;
  return h >= 0.0 && h < 8640000.0 ? uint32_t(h) : 0u;
}

// Each seconds and hundredths digit is printed on its own, so both fields always have two digits,
// and minutes are zero-padded to minuteDigits clamped to 1..3. For example, 6124 with 2 digits
// gives 01:01:24. A null or empty buffer is returned untouched.
const char* RaceTime_Text(uint32_t hundredths, uint32_t minuteDigits, char* out, size_t size) {
  if (!out || size == 0) return out;
  const uint32_t s = (hundredths / 100u) % 60u, h = hundredths % 100u;
  std::snprintf(out, size, "%0*u:%u%u:%u%u", int(std::clamp(minuteDigits, 1u, 3u)),
                hundredths / 6000u, s / 10u, s % 10u, h / 10u, h % 10u);
  return out;
}

LapTime LapTime::FromHundredths(uint32_t h) {
  LapTime t;
  // Minutes saturate at 255 so the uint8_t cannot wrap.
  t.minutes = uint8_t(std::min<uint32_t>(h / 6000u, 255u));
  t.seconds = uint8_t((h / 100u) % 60u);
  t.hundredths = uint8_t(h % 100u);
  return t;
}

void TrackCheckpoint::SetEnds(float ax, float ay, float bx, float by) {
  a[0] = ax, a[1] = ay, b[0] = bx, b[1] = by;
  // The cached box lets CrossesCheckpoint reject distant moves before its side test.
  box[0] = std::min(ax, bx), box[1] = std::min(ay, by);
  box[2] = std::max(ax, bx), box[3] = std::max(ay, by);
}

RaceTracker::RaceTracker(uint32_t capacity, TrackCheckpoint* const* checkpoints,
                         uint32_t checkpointCount, uint8_t initialLapStarted)
    : m_capacity(capacity),
      m_checkpointCount(std::min(checkpointCount, TRACKER_MAX_CHECKPOINTS)),
      m_checkpoints(checkpoints),
      m_initialLapStarted(initialLapStarted) {
  // All three allocations are nothrow; if any fails, capacity drops to 0 and AddCar then refuses
  // every car.
  m_entries = new (std::nothrow) RaceTrackerEntry*[capacity]();
  m_standings = new (std::nothrow) RaceTrackerEntry*[capacity]();
  m_keys = new (std::nothrow) uint32_t[capacity]();
  if (!m_entries || !m_standings || !m_keys) m_capacity = 0;
  if (!m_checkpoints) m_checkpointCount = 0;
}

RaceTracker::~RaceTracker() {
  while (m_count) RemoveCarAt(m_count - 1);
  delete[] m_entries;
  delete[] m_standings;
  delete[] m_keys;
}

bool RaceTracker::AddCar(TrackRacer* car) {
  // The flags array is one byte longer than the checkpoint count and zeroed. If it fails to
  // allocate, the entry is freed, so nothing leaks. ResetEntry then gives the new car the last
  // position.
  if (m_count >= m_capacity || !car) return false;
  auto* e = new (std::nothrow) RaceTrackerEntry;
  if (!e) return false;
  e->flags = new (std::nothrow) uint8_t[m_checkpointCount + 1]();
  if (!e->flags) {
    delete e;
    return false;
  }
  e->car = car;
  m_entries[m_count++] = e;
  ResetEntry(m_count - 1);
  return true;
}

void RaceTracker::RemoveCarAt(uint32_t index) {
  if (index >= m_count) return;
  delete[] m_entries[index]->flags;
  delete m_entries[index];
  // Later entries shift down so the array stays dense and keeps insertion order.
  for (uint32_t i = index; i + 1 < m_count; ++i) m_entries[i] = m_entries[i + 1];
  m_entries[--m_count] = nullptr;
  // The standings may still point at the removed entry: rebuild them now.
  for (uint32_t i = 0; i < m_count; ++i) m_standings[i] = m_entries[i];
  if (m_count < m_capacity) m_standings[m_count] = nullptr;
  // Forces ComputeStandings on the next Update so positions are renumbered without a gap.
  m_accumulator = m_interval + 1.0f;
}

void RaceTracker::RemoveCar(TrackRacer* car) {
  // Walks backwards so the shifting done by RemoveCarAt skips no entry; every entry for this car
  // goes, duplicates included.
  for (uint32_t i = m_count; i-- > 0;)
    if (m_entries[i]->car == car) RemoveCarAt(i);
}

void RaceTracker::ResetAll() {
  // m_running and m_startTime are left as they are.
  m_raceTime = 0.0f;
  m_accumulator = 0.0f;
  m_finishCounter = 0;
  for (uint32_t i = 0; i < m_count; ++i) ResetEntry(i);
}

void RaceTracker::ResetEntry(uint32_t index) {
  if (index >= m_count) return;
  RaceTrackerEntry* e = m_entries[index];
  e->lapTime = 0.0f;
  // Timing restarts from the current race time, so a mid-race reset times from now. The position
  // is the index-based placeholder until the standings are next computed.
  e->lapStart = m_raceTime;
  e->longLapRaised = 0;
  e->carRaceTime = 0.0f;
  e->carStart = m_raceTime;
  e->laps = 0;
  e->lapCount = 0;
  e->position = index + 1;
  e->lapStarted = m_initialLapStarted;
  e->finished = 0;
  e->crossings = 0;
  e->bestLap = LapTime();
  std::memset(e->flags, 0, m_checkpointCount);
  m_accumulator = m_interval + 1.0f;
}

void RaceTracker::Start(float time) {
  // A second Start while running is ignored, so the start time never moves.
  if (m_running) return;
  m_running = 1;
  m_startTime = time;
}

void RaceTracker::StartPast(RaceTrackerEntry* entry, uint32_t checkpoint) {
  if (entry && checkpoint < m_checkpointCount) entry->flags[checkpoint] = 1;
}

RaceTrackerEntry* RaceTracker::FindEntry(const TrackRacer* car) const {
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_entries[i]->car == car) return m_entries[i];
  return nullptr;
}

// Linear search that returns the first match, or null if there is none.
RaceTrackerEntry* RaceTracker::FindEntryByPosition(uint32_t position) const {
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_entries[i]->position == position) return m_entries[i];
  return nullptr;
}

uint32_t RaceTracker::FinishingPlace(const RaceTrackerEntry* entry, uint32_t laps) const {
  // Every other entry, finished or not, whose laps reach `laps` moves the place back by one. With
  // laps 5 and others on 5, 6 and 4 laps, the place is 3.
  uint32_t place = 1;
  for (uint32_t i = 0; i < m_count; ++i) {
    const RaceTrackerEntry* e = m_entries[i];
    // A car still racing that has already completed as many laps will finish with more: it
    // takes its place ahead too (a lapped car crossing the line after the winner finishes
    // behind the cars still on the lead lap, not beside the next of them).
    if (e != entry && e->laps >= laps) ++place;
  }
  return place;
}

double RaceTracker::GetBestLapTime(const TrackRacer* car) const {
  const RaceTrackerEntry* e = FindEntry(car);
  // Gives 0.0 for an untracked car.
  return e ? e->bestLap.Seconds() : 0.0;
}

bool RaceTracker::CrossesCheckpoint(const TrackCheckpoint& c, const VQVector& p,
                                    const VQVector& q) {
  // A move lying wholly outside the line's box cannot cross it.
  if (std::max(p.x, q.x) < c.box[0] || std::min(p.x, q.x) > c.box[2] ||
      std::max(p.y, q.y) < c.box[1] || std::min(p.y, q.y) > c.box[3])
    return false;
  // The sign of the cross product tells which side of the line through A and B a point lies on; a
  // point on the line counts as the non-negative side. A crossing needs the move's ends on
  // opposite sides.
  auto side = [&](const VQVector& v) {
    return (c.b[0] - c.a[0]) * (v.y - c.a[1]) - (c.b[1] - c.a[1]) * (v.x - c.a[0]) >= 0.0f;
  };
  return side(p) != side(q);
}

void RaceTracker::Raise(int32_t event, RaceTrackerEntry* entry, int32_t argument) {
  // Events are dropped when no callback is set.
  if (m_eventCallback) m_eventCallback(event, entry->car, argument, m_eventUser);
}

void RaceTracker::Update(float time) {
  // Taken before m_raceTime changes, so this is the time since the previous Update.
  const float step = time - (m_raceTime + m_startTime);
  if (!m_running) return;
  m_raceTime = time - m_startTime;
  bool lapEvent = false;
  for (uint32_t n = 0; n < m_count; ++n) {
    RaceTrackerEntry* e = m_entries[n];
    // Finished cars are no longer timed or tested.
    if (e->finished) continue;
    e->lapTime = m_raceTime - e->lapStart;
    e->carRaceTime = m_raceTime - e->carStart;
    // The way the car went: the straight line of this frame, or the path its racer gives.
    const std::vector<VQVector>* path = e->car->GetTrackedPath();
    const VQVector straight[2] = {e->car->GetPreviousPosition(), e->car->GetPosition()};
    // A tracked path is tested point to point; otherwise the single previous-to-current move is
    // the way.
    const VQVector* way = path ? path->data() : straight;
    const size_t points = path ? path->size() : 2;
    for (size_t k = 1; k < points && !e->finished; ++k) {
      const VQVector previous = way[k - 1];
      const VQVector current = way[k];
      // Segments with a non-finite x are skipped, not tested.
      if (!std::isfinite(previous.x) || !std::isfinite(current.x)) continue;
      for (uint32_t i = 0; i < m_checkpointCount; ++i) {
        if (!m_checkpoints[i] || !CrossesCheckpoint(*m_checkpoints[i], previous, current)) continue;
        Raise(1, e, int32_t(i));
        // A line counts only once the line before it is flagged. Out of order, it raises
        // RACE_EVENT_MISSED and sets no flag. The start line has no such check.
        if (i > 0 && !e->flags[i - 1]) {
          Raise(2, e, int32_t(i));
          continue;
        }
        // A ring of the car's positions at its last TRACKER_HISTORY counted crossings.
        e->history[e->crossings % TRACKER_HISTORY] = e->position;
        ++e->crossings;
        if (i > 0) {
          e->flags[i] = 1;
          continue;
        }
        // A start-line crossing within 5 s of the lap mark only marks the line, so going back over
        // it soon after counts no second lap.
        if (!(m_raceTime - e->car->GetLapMarkTime() > 5.0f)) {
          e->flags[0] = 1;
          continue;
        }
        // Makes this Update end with a standings rebuild.
        lapEvent = true;
        const uint32_t h = RaceTime_Hundredths(e->lapTime);
        const uint32_t best = e->bestLap.Hundredths();
        e->car->SetLapMarkTime(m_raceTime);
        Raise(0, e, 0);
        uint8_t finished = 0;
        if (e->lapStarted) {
          // The places as they stand at this crossing: the lap handler hands a finishing car its
          // place, and the last standings may be a moment old (a car's place on the line can
          // jump back a little as it swerves around another).
          ComputeStandings();
          const LapTime lap = LapTime::FromHundredths(h);
          // A best of 0 means no best yet, so the first counted lap is always a new best.
          const bool newBest = h < best || best == 0;
          uint32_t missed = 0;
          // The start line's flag was set at the previous counted crossing, so a clean lap misses
          // none.
          for (uint32_t k = 0; k < m_checkpointCount; ++k) missed += e->flags[k] == 0;
          // With no callback, or when it accepts, the lap is recorded. A refused lap changes
          // neither laps, timing nor flags, so its time keeps running.
          if (!m_lapCallback || m_lapCallback(e, newBest, missed, &lap, 1, m_lapUser, &finished)) {
            // Only the latest TRACKER_MAX_LAPS_KEPT laps are kept; the oldest is shifted out.
            if (e->lapCount == TRACKER_MAX_LAPS_KEPT) {
              std::memmove(e->lastLaps, e->lastLaps + 1,
                           sizeof(LapTime) * (TRACKER_MAX_LAPS_KEPT - 1));
              --e->lapCount;
            }
            if (newBest) e->bestLap = lap;
            e->lastLaps[e->lapCount++] = lap;
            ++e->laps;
            e->lapTime = 0.0f;
            e->lapStart = m_raceTime;
            e->longLapRaised = 0;
            std::memset(e->flags, 0, m_checkpointCount);
          }
        } else {
          // The first start-line crossing starts the first lap's timing instead of completing a
          // lap.
          std::memset(e->flags, 0, m_checkpointCount);
          e->lapTime = 0.0f;
          e->lapStart = m_raceTime;
          e->longLapRaised = 0;
          e->lapStarted = 1;
          if (m_lapCallback) m_lapCallback(e, false, 0, nullptr, 0, m_lapUser, &finished);
          if (e->laps == 0) e->laps = 1;
        }
        // `finished` comes from the lap callback. The finish key puts laps in the top byte, and
        // among equal laps each later finisher's key is one smaller. The break ends this car's
        // line tests.
        if (finished) {
          m_accumulator = m_interval + 1.0f;
          e->finished = 1;
          e->finishPoint = path ? uint32_t(k) : 0u;
          e->finishKey = (e->laps << 24) - m_finishCounter + 2576u;
          ++m_finishCounter;
          break;
        }
        e->flags[0] = 1;
      }
    }
    if (e->lapTime >= 100.0f && !e->longLapRaised) {
      // Raised once: the handler's rescue takes a moment, and a car that stays standing
      // afterwards must not be rescued again on every update.
      Raise(7, e, 0);
      // A computer driver's lap clock goes back 50 s, so the event comes again 50 s later. Other
      // drivers hear it once, until the next counted lap clears longLapRaised.
      if (e->car->GetDriverType() == TRACK_DRIVER_COMPUTER) {
        e->lapTime -= 50.0f;
        e->lapStart += 50.0f;
      } else {
        e->longLapRaised = 1;
      }
    }
  }
  m_accumulator += step;
  if (!(m_accumulator > m_interval) && !lapEvent) return;
  // Subtracting the interval rather than zeroing keeps the cadence: an accumulator of 0.52 with
  // interval 0.5 leaves 0.02.
  m_accumulator -= m_interval;
  ComputeStandings();
}

// Insertion sort by descending key: a new entry goes before the first smaller key, so equal keys
// keep insertion order. A racing car's key for lap 2, segment 5 and fraction 0.5 is ((2<<16)+5)<<8
// plus 127, which is 33555839.
void RaceTracker::ComputeStandings() {
  uint32_t humanPosition = 0;
  bool human = false;
  uint32_t placed = 0;
  for (uint32_t n = 0; n < m_count; ++n) {
    RaceTrackerEntry* e = m_entries[n];
    if (e->car->GetDriverType() == TRACK_DRIVER_HUMAN) {
      // Holds the position from before this rebuild, taken from the last human entry found.
      humanPosition = e->position;
      human = true;
    }
    uint32_t key;
    if (e->finished) {
      key = e->finishKey;
    } else {
      uint32_t lap = 0, segment = 0;
      float fraction = 0.0f;
      e->car->GetProgress(&lap, &segment, &fraction);
      fraction = std::clamp(fraction, 0.0f, 1.0f);
      key = (((lap << 16) + segment) << 8) + uint32_t(fraction * 255.0f);
    }
    uint32_t at = placed;
    for (uint32_t k = 0; k < placed; ++k)
      if (m_keys[k] < key) {
        at = k;
        break;
      }
    for (uint32_t k = placed; k > at; --k) {
      m_standings[k] = m_standings[k - 1];
      m_keys[k] = m_keys[k - 1];
    }
    m_standings[at] = e;
    m_keys[at] = key;
    ++placed;
  }
  // Positions count from m_positionBase + 1.
  for (uint32_t k = 0; k < placed; ++k) m_standings[k]->position = m_positionBase + k + 1;
  if (!human) return;
  for (uint32_t n = 0; n < m_count; ++n) {
    RaceTrackerEntry* e = m_entries[n];
    // RACE_EVENT_LEADER fires for a human who leads now but did not before the rebuild.
    if (e->car->GetDriverType() == TRACK_DRIVER_HUMAN && e->position == 1 && humanPosition != 1)
      Raise(10, e, 1);
  }
}
