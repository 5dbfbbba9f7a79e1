#include "Zentri/collision/VQCollisionWorld.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Zentri/collision/VQSweepExtent.h"
#include "model/numerics/fminmax.h"

const VQContactMaterial g_VQdefaultCollisionMaterial = {200000.0f, 5000.0f, 0.8f};

namespace {

VQVector Cross(const VQVector& a, const VQVector& b) {
  VQVector out;
  a.Cross(b, out);
  return out;
}

VQVector Normalised(VQVector v) {
  v.Normalize();
  return v;
}

// Four bits, one for each of the four points at X, Y, Z (each a float array of four) whose box of
// half-width r plus R (R likewise) holds the point (x, y, z) inside, strictly: |x - X| < r + R on
// every axis. The same for either point's side of the difference; a NaN or an R of minus infinity
// gives no bit.
inline uint32_t BoxHits4(__m128 x, __m128 y, __m128 z, __m128 r, const float* X, const float* Y,
                         const float* Z, const float* R) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 s = _mm_add_ps(r, _mm_load_ps(R));
  const __m128 dx = _mm_andnot_ps(sign, _mm_sub_ps(x, _mm_load_ps(X)));
  const __m128 dy = _mm_andnot_ps(sign, _mm_sub_ps(y, _mm_load_ps(Y)));
  const __m128 dz = _mm_andnot_ps(sign, _mm_sub_ps(z, _mm_load_ps(Z)));
  return uint32_t(_mm_movemask_ps(
      _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(dx, s), _mm_cmplt_ps(dy, s)), _mm_cmplt_ps(dz, s))));
}

// The lever r (body coordinates) without its part along up (the world's up axis in body
// coordinates): a force at its end then acts at the height of the centre of mass.
VQVector Level(const VQVector& r, const VQVector& up) { return r - up * r.Dot(up); }

// Springs in series; two springs of no stiffness give none.
float SeriesStiffness(float k1, float k2) {
  const double sum = double(k1) + k2;
  return sum != 0.0 ? float(double(k1) * k2 / sum) : 0.0f;
}

const VQContactMaterial& OrDefault(const VQContactMaterial* m) {
  return m ? *m : g_VQdefaultCollisionMaterial;
}

// The box around every track sweep that CollideWithTrack makes for the body in this sub-step:
// from each sphere's previous world centre to its current one, grown by the radius, computed as
// the track sweep computes its own box (in double); false when no sphere sweeps the track.
//
// The library's fmin and fmax two at a time (VQSweepExtent.h); a NaN anywhere sends the body to
// their rules one value at a time.
bool BodySweepBox(VQVehicleModel* body, double lo[3], double hi[3]) {
  VQCollisionBody& b = *body->GetCollisionBody();
  if (!b.worldCentresValid) {
    const VQMatrix& M = *body->GetWorldMatrix();
    for (uint32_t i = 0; i < b.sphereCount; ++i) M.TransformPoint(b.worldCentres[i], b.localCentres[i]);
    b.worldCentresValid = 1;
  }
  const uint32_t count = std::min<uint32_t>(b.sphereCount, VQCOLLISION_MAX_SPHERES);
  __m128d loXY = _mm_set1_pd(HUGE_VAL), hiXY = _mm_set1_pd(-HUGE_VAL);
  __m128d loZ = loXY, hiZ = hiXY, nan = _mm_setzero_pd();
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (b.noTrack[i]) continue;
    const VQSweepExtent x = VQSweepExtentOf(b.previousWorldCentres[i], b.worldCentres[i], b.radii[i]);
    nan = _mm_or_pd(nan, x.nan);
    loXY = _mm_min_pd(loXY, x.loXY);
    hiXY = _mm_max_pd(hiXY, x.hiXY);
    loZ = _mm_min_sd(loZ, x.loZ);
    hiZ = _mm_max_sd(hiZ, x.hiZ);
    any = true;
  }
  if (_mm_movemask_pd(nan) == 0) {
    _mm_storeu_pd(lo, loXY);
    _mm_storeu_pd(hi, hiXY);
    lo[2] = _mm_cvtsd_f64(loZ);
    hi[2] = _mm_cvtsd_f64(hiZ);
    return any;
  }
  for (int k = 0; k < 3; ++k) lo[k] = HUGE_VAL, hi[k] = -HUGE_VAL;
  for (uint32_t i = 0; i < count; ++i) {
    if (b.noTrack[i]) continue;
    const double r = b.radii[i];
    const VQVector& s = b.previousWorldCentres[i];
    const VQVector& e = b.worldCentres[i];
    const double sv[3] = {s.x, s.y, s.z}, ev[3] = {e.x, e.y, e.z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = tolvu::fmin(lo[k], tolvu::fmin(sv[k] - r, ev[k] - r));
      hi[k] = tolvu::fmax(hi[k], tolvu::fmax(sv[k] + r, ev[k] + r));
    }
  }
  return any;
}

}  // namespace

// Worker threads for the per-body phases of a sub-step. The items (body indices) are dealt out
// in lanes, one lane per thread: the calling thread runs lane 0, worker k lane k. Run(job, args)
// calls job(args, item) once for every item and returns when all calls have returned: the
// barrier between two phases.
//
// An item stays in its lane from phase to phase, so that its body's data (the model's store is
// several kilobytes) stays in the cache of the core that steps it: moving it to another core
// costs about as much as the step itself. The lanes are dealt by the items' cost, as each lane
// measures it, and dealt again when that evens the lanes out markedly. A thread that has run its
// own lane waits; only when a lane is still unfinished well after a phase's usual length (its
// thread was stopped by the system) do the waiting threads take its items, from the back.
//
// Each lane hands out its items through a ticket word (phase number, front and back position):
// a thread that wakes after its phase has ended finds no ticket of that phase and waits for the
// next. A phase is some microseconds of work, less than putting a thread to sleep and waking it
// costs, so a waiting thread first spins (pausing) for up to 60 us, about the gap between the
// phases of one frame on a race field, which catches the next phase; when that fails it sleeps
// on a condition variable. (With a spin of 3 us the threads slept between every two phases, and
// four threads stepped the 32-car field at half the speed of one.) It never spins by
// yielding: on a machine whose cores are busy a yielding thread takes the processor from the
// work it waits for and costs processor time for nothing.
class VQCollisionWorkers {
 public:
  using Job = void (*)(const void* args, uint32_t item);
  using Clock = std::chrono::steady_clock;

  explicit VQCollisionWorkers(uint32_t workers)
      : m_laneCount(std::min(workers + 1, VQCOLLISION_MAX_THREADS)) {
    m_threads.reserve(m_laneCount - 1);
    for (uint32_t k = 1; k < m_laneCount; ++k) m_threads.emplace_back([this, k] { Work(k); });
  }
  ~VQCollisionWorkers() {
    {
      const std::lock_guard<std::mutex> lock(m_lock);
      m_published.stop.store(true);
    }
    m_start.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  uint32_t GetLaneCount() const { return m_laneCount; }

  // The items of the coming phases, in the order the lanes take them (lane 0 from the front),
  // with the cost expected of each before any is measured. Only between phases. A changed list
  // is dealt afresh; an unchanged one keeps its lanes, and every kMeasuredCalls calls the costs
  // measured meanwhile deal it again if that shortens the longest lane by a tenth.
  void SetItems(const uint32_t* items, const double* weights, uint32_t count) {
    count = std::min(count, VQCOLLISION_MAX_BODIES);
    if (count != m_count || !std::equal(items, items + count, m_items)) {
      m_count = count;
      std::copy(items, items + count, m_items);
      std::copy(weights, weights + count, m_cost);
      m_measured = false;
      m_calls = 0;
      for (Lane& lane : m_lanes) std::fill(std::begin(lane.time), std::end(lane.time), 0);
      Deal(m_cost, m_ends);
      return;
    }
    if (++m_calls < kMeasuredCalls) return;
    m_calls = 0;
    for (uint32_t n = 0; n < count; ++n) {
      uint64_t t = 0;
      for (Lane& lane : m_lanes) t += std::exchange(lane.time[n], 0);
      // An item that was taken by another thread has no time of its own: it keeps its cost.
      if (t == 0) continue;
      m_cost[n] = m_measured ? 0.5 * m_cost[n] + 0.5 * double(t) : double(t);
    }
    if (!m_measured) {
      m_measured = true;
      for (uint32_t n = 0; n < count; ++n)
        if (m_cost[n] < 1.0) m_cost[n] = 1.0;
    }
    uint32_t ends[VQCOLLISION_MAX_THREADS];
    Deal(m_cost, ends);
    if (LongestLane(ends) < 0.9 * LongestLane(m_ends)) std::copy(ends, ends + m_laneCount, m_ends);
  }

  // Calls job(copy of args, item) for every item. The arguments travel on the line that the
  // waiting threads watch, so that they arrive with the news of the phase.
  template <typename Args>
  void Run(Job job, const Args& args) {
    static_assert(sizeof(Args) <= sizeof(m_published.args) && std::is_trivially_copyable_v<Args>);
    if (m_count == 0) return;
    // Read only by a thread that holds a ticket of this phase: stable until the phase ends.
    m_published.job = job;
    std::memcpy(m_published.args, &args, sizeof(Args));
    m_done.store(0, std::memory_order_relaxed);
    const uint64_t phase = ++m_phaseCount & 0xffffffffu;
    for (uint32_t k = 0; k < m_laneCount; ++k) {
      const uint32_t front = k ? m_ends[k - 1] : 0;
      m_lanes[k].front.store(front, std::memory_order_relaxed);
      m_lanes[k].ticket.store(Ticket(phase, front, m_ends[k]), std::memory_order_release);
    }
    bool wake;
    {
      // Under the lock, so that a worker about to sleep sees the new phase or is counted.
      const std::lock_guard<std::mutex> lock(m_lock);
      m_published.phase.store(phase, std::memory_order_release);
      wake = m_sleepers != 0;
    }
    if (wake) m_start.notify_all();
    Drain(0, phase, Steal::kNone);
    for (Waiting w; !w.Asleep(); w.Next()) {
      if (m_done.load(std::memory_order_acquire) == m_count) return;
      if (const Steal steal = w.MayTake(); steal != Steal::kNone) Drain(0, phase, steal);
    }
    std::unique_lock<std::mutex> lock(m_lock);
    m_waiting = true;
    m_finished.wait(lock, [&] { return m_done.load(std::memory_order_acquire) == m_count; });
    m_waiting = false;
  }

 private:
  // Whose items a waiting thread may take: none, those of lanes not begun, those of any lane.
  enum class Steal { kNone, kIdleLanes, kStalledLanes };
  // A thread that waits spins for a short while, pausing; then it sleeps. Counted in time: the
  // length of a pause differs from processor to processor.
  class Waiting {
   public:
    bool Asleep() const { return m_waited >= kSleepAfter; }
    // Once the thread has waited a little: the lanes whose threads have not begun the phase (they
    // are asleep or were not given a processor) may be taken from. Once it has waited long: any
    // lane, as its thread has stopped in the middle of it. Each answer comes once; kNone otherwise.
    Steal MayTake() {
      if (m_stolen < 2 && m_waited >= kStallAfter) return m_stolen = 2, Steal::kStalledLanes;
      if (m_stolen < 1 && m_waited >= kStealAfter) return m_stolen = 1, Steal::kIdleLanes;
      return Steal::kNone;
    }
    void Next() {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if ((++m_spins & 31) == 0) m_waited = Clock::now() - m_start;
    }

   private:
    static constexpr Clock::duration kStealAfter = std::chrono::microseconds(2);
    static constexpr Clock::duration kStallAfter = std::chrono::microseconds(40);
    static constexpr Clock::duration kSleepAfter = std::chrono::microseconds(60);
    const Clock::time_point m_start = Clock::now();
    Clock::duration m_waited{0};
    uint32_t m_spins = 0;
    int m_stolen = 0;
  };
  // Calls of SetItems between two measurements of the items' costs.
  static constexpr uint32_t kMeasuredCalls = 8;

  // phase << 32 | front << 8 | back: the items from front to back are left (positions below 256)
  static uint64_t Ticket(uint64_t phase, uint32_t front, uint32_t back) {
    return phase << 32 | uint64_t(front) << 8 | back;
  }

  struct alignas(64) Lane {
    std::atomic<uint64_t> ticket{0};
    std::atomic<uint32_t> front{0};  // the first position of the lane in the latest phase
    uint64_t time[VQCOLLISION_MAX_BODIES] = {};  // nanoseconds spent on each position, by this lane's thread
  };

  // Lane ends that share the total cost out evenly: each item goes to the lane in which the
  // middle of its cost falls.
  void Deal(const double* cost, uint32_t* ends) const {
    double total = 0.0;
    for (uint32_t n = 0; n < m_count; ++n) total += cost[n];
    uint32_t lane = 0;
    double before = 0.0;
    for (uint32_t n = 0; n < m_count; ++n) {
      const double middle = before + 0.5 * cost[n];
      const uint32_t target = total > 0.0 ? std::min(m_laneCount - 1, uint32_t(middle * m_laneCount / total)) : 0;
      while (lane < target) ends[lane++] = n;
      before += cost[n];
    }
    while (lane < m_laneCount) ends[lane++] = m_count;
  }

  double LongestLane(const uint32_t* ends) const {
    double longest = 0.0;
    for (uint32_t k = 0, n = 0; k < m_laneCount; ++k) {
      double sum = 0.0;
      for (; n < ends[k]; ++n) sum += m_cost[n];
      longest = std::max(longest, sum);
    }
    return longest;
  }

  // Runs the items of the phase that are left in its own lane, from the front, timing each; then,
  // as steal allows, those left in the other lanes, from the back.
  void Drain(uint32_t own, uint64_t phase, Steal steal) {
    uint32_t finished = 0;
    {
      std::atomic<uint64_t>& ticket = m_lanes[own].ticket;
      uint64_t* time = m_lanes[own].time;
      uint64_t t = ticket.load(std::memory_order_acquire);
      Clock::time_point start = Clock::now();
      while ((t >> 32) == phase && (t >> 8 & 0xffu) < (t & 0xffu)) {
        if (!ticket.compare_exchange_weak(t, t + (uint64_t(1) << 8), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
          continue;
        const uint32_t n = t >> 8 & 0xffu;
        m_published.job(m_published.args, m_items[n]);
        ++finished;
        const Clock::time_point end = Clock::now();
        time[n] += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        start = end;
        t = ticket.load(std::memory_order_acquire);
      }
    }
    for (uint32_t k = 1; steal != Steal::kNone && k < m_laneCount; ++k) {
      const uint32_t lane = (own + k) % m_laneCount;
      std::atomic<uint64_t>& ticket = m_lanes[lane].ticket;
      uint64_t t = ticket.load(std::memory_order_acquire);
      // An item moved to another thread costs about as much again (its body's data moves to
      // that core and back): a lane whose thread is at work on it is left to that thread.
      // (The front read after the ticket is that of the ticket's phase or of a later one; a later
      // phase's ticket does not pass the loop's test.)
      if (steal == Steal::kIdleLanes &&
          (t >> 8 & 0xffu) != m_lanes[lane].front.load(std::memory_order_relaxed))
        continue;
      while ((t >> 32) == phase && (t >> 8 & 0xffu) < (t & 0xffu)) {
        if (!ticket.compare_exchange_weak(t, t - 1, std::memory_order_acq_rel, std::memory_order_acquire))
          continue;
        m_published.job(m_published.args, m_items[(t & 0xffu) - 1]);
        ++finished;
        t = ticket.load(std::memory_order_acquire);
      }
    }
    // The phase's count is stable while one of its items is unfinished: read before this thread's
    // items count as finished (after that the calling thread may be dealing the next list).
    if (finished == 0) return;
    const uint32_t count = m_count;
    if (m_done.fetch_add(finished, std::memory_order_acq_rel) + finished == count) {
      // The calling thread checks the count under the lock before it sleeps.
      const std::lock_guard<std::mutex> lock(m_lock);
      if (m_waiting) m_finished.notify_one();
    }
  }

  void Work(uint32_t lane) {
    uint64_t seen = 0;
    for (;;) {
      auto newPhase = [&] {
        return m_published.stop.load() || m_published.phase.load(std::memory_order_acquire) != seen;
      };
      bool started = false;
      for (Waiting w; !w.Asleep() && !(started = newPhase()); w.Next()) {
        // Items of the last phase may be left in the lane of a thread that was stopped.
        if (const Steal steal = w.MayTake(); steal != Steal::kNone && seen) Drain(lane, seen, steal);
      }
      if (!started) {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_sleepers;
        m_start.wait(lock, newPhase);
        --m_sleepers;
      }
      if (m_published.stop.load()) return;
      seen = m_published.phase.load(std::memory_order_acquire);
      Drain(lane, seen, Steal::kNone);
    }
  }

  // Written by the calling thread between phases, read by every thread during a phase.
  const uint32_t m_laneCount;
  uint32_t m_count = 0;
  uint32_t m_items[VQCOLLISION_MAX_BODIES] = {};
  // The calling thread's own.
  uint32_t m_ends[VQCOLLISION_MAX_THREADS] = {};  // lane k: positions up to m_ends[k]
  double m_cost[VQCOLLISION_MAX_BODIES] = {};
  bool m_measured = false;
  uint32_t m_calls = 0;
  uint64_t m_phaseCount = 0;
  Lane m_lanes[VQCOLLISION_MAX_THREADS];
  // What the threads wait on, each on a line of its own.
  struct alignas(64) Published {
    std::atomic<uint64_t> phase{0};
    std::atomic<bool> stop{false};
    Job job = nullptr;
    alignas(8) unsigned char args[40] = {};
  } m_published;
  alignas(64) std::atomic<uint32_t> m_done{0};
  alignas(64) std::mutex m_lock;
  std::condition_variable m_start, m_finished;
  uint32_t m_sleepers = 0;  // workers waiting on m_start (under m_lock)
  bool m_waiting = false;   // the calling thread waits on m_finished (under m_lock)
  std::vector<std::thread> m_threads;
};

VQCollisionWorld::VQCollisionWorld() = default;
VQCollisionWorld::~VQCollisionWorld() = default;

void VQCollisionWorld::SetThreadCount(uint32_t count) {
  m_threadCount = std::clamp(count, 1u, VQCOLLISION_MAX_THREADS);
  // Back on one thread, the workers wait (asleep) for the threads to come back.
  if (m_workers && m_threadCount > 1 && m_workers->GetLaneCount() != m_threadCount)
    m_workers.reset();
  // What the tuner learnt holds for the same number of threads.
  if (m_threadCount > 1 && m_threadCount != m_tunedFor) {
    m_tuner = ThreadTuner();
    m_tunedFor = m_threadCount;
  }
}

namespace {
// Steps in a run on the threads, and in the first and the longest run on one thread (at 60
// frames a second: 2 s, 4 s, a minute).
constexpr uint32_t kThreadRun = 120, kFirstBackoff = 240, kLongestBackoff = 3840;
}  // namespace

bool VQCollisionWorld::UseThreads() {
  ThreadTuner& t = m_tuner;
  if (t.left > 0) return t.threads;
  // A stretch ended: its time per sub-step stands for its kind.
  for (int k = 0; k < 2; ++k)
    if (t.subSteps[k] > 0) t.perSubStep[k] = t.seconds[k] / t.subSteps[k];
  t.seconds[0] = t.seconds[1] = t.subSteps[0] = t.subSteps[1] = 0;
  const bool was = t.threads;
  if (!t.probe || t.perSubStep[!t.threads] == 0) {
    // After a run, or with the other kind not timed yet: a probe of the other kind.
    t.threads = !t.threads, t.probe = true, t.left = ThreadTuner::kProbe;
  } else if (t.perSubStep[0] >= VQCOLLISION_PAYING_SHARE * m_threadCount * t.perSubStep[1]) {
    // The threads pay: a run on them.
    t.threads = true, t.probe = false, t.left = kThreadRun;
    t.backoff = 0;
  } else {
    // They do not: a run on one thread, longer each time.
    t.backoff = t.backoff ? std::min(2 * t.backoff, kLongestBackoff) : kFirstBackoff;
    t.threads = false, t.probe = false, t.left = t.backoff;
  }
  t.cold = t.threads != was;
  return t.threads;
}

void VQCollisionWorld::TimeStep(bool threads, uint32_t subSteps, double seconds) {
  if (subSteps == 0) return;  // a frame shorter than a sub-step tells nothing
  ThreadTuner& t = m_tuner;
  if (t.left > 0) --t.left;
  if (std::exchange(t.cold, false)) return;
  t.seconds[threads] += seconds;
  t.subSteps[threads] += subSteps;
}

void VQCollisionWorld::PrepareBody(uint32_t i, float time, bool even) {
  VQVehicleModel* body = m_bodies[i];
  if (!body || !(even || body->IsFullRate())) return;
  VQVector v;
  body->SetExternalForce(body->GetPresetForce(v));
  body->SetExternalTorque(body->GetPresetTorque(v));
  body->Prepare(int(i) + 1, time);
  VQCollisionBody* cb = body->GetCollisionBody();
  body->GetWorldMatrix()->TransformPoint(cb->worldEnclosingCentre, cb->enclosingCentre);
  m_broad[i].centre = cb->worldEnclosingCentre;
  m_broad[i].radius = cb->enclosingRadius;
  // Most bodies touch nothing of the track in most sub-steps: one box query over all their
  // sweeps then stands for every sweep (a body that sweeps nothing takes the no-contact path).
  // With the near queries the track also keeps what lies in that box, and each sweep looks at
  // that alone.
  bool anything = true;
  VQTrackNear near;
  const bool useNear = m_trackNearQuery && m_trackNearSweep;
  if (useNear || m_trackBoxQuery) {
    double lo[3], hi[3];
    anything = BodySweepBox(body, lo, hi) &&
               (useNear ? m_trackNearQuery(lo, hi, &near) : m_trackBoxQuery(lo, hi));
  }
  CollideWithTrack(body, anything ? m_trackQuery : nullptr, m_holdContacts ? &m_owed[i] : nullptr,
                   anything && useNear ? &near : nullptr);
  if (m_holdContacts && m_owed[i].count)
    m_owedBodies.fetch_or(uint64_t(1) << i, std::memory_order_relaxed);
}

void VQCollisionWorld::PayOwedContacts() {
  uint64_t owed = m_owedBodies.exchange(0, std::memory_order_acquire);
  for (; owed; owed &= owed - 1) {
    const uint32_t i = uint32_t(__builtin_ctzll(owed));
    OwedContacts& o = m_owed[i];
    for (uint32_t k = 0; k < o.count; ++k) {
      const OwedContact& c = o.calls[k];
      if (m_contactCallback)
        m_contactCallback(m_bodies[i], nullptr, c.own, c.track, c.point, c.normalVelocity,
                          m_userWord);
    }
    o.count = 0;
  }
}

void VQCollisionWorld::CallPostSteps() {
  for (uint32_t i = 0; i < m_bodyCount; ++i) {
    const float dt = std::exchange(m_broad[i].stepped, 0.0f);
    VQVehicleModel* body = m_bodies[i];
    if (dt > 0.0f && body && body->m_postStepCallback)
      body->m_postStepCallback(body, dt, body->m_postStepUserData);
  }
}

void VQCollisionWorld::RefreshBroad(uint32_t i) {
  VQVehicleModel* body = m_bodies[i];
  Broad& e = m_broad[i];
  if (!body) {
    e.flags = 0;
    return;
  }
  const VQCollisionBody* cb = body->GetCollisionBody();
  e.centre = cb->worldEnclosingCentre;
  e.radius = cb->enclosingRadius;
  e.flags = (body->IsCollidable() ? kBroadCollidable : 0u) | (body->IsFullRate() ? kBroadFullRate : 0u) |
            (cb->bodyContactBits ? kBroadTouching : 0u);
}

void VQCollisionWorld::StepBody(uint32_t i, float time, bool even, float h) {
  VQVehicleModel* body = m_bodies[i];
  if (!body) return;
  const float dt = body->IsFullRate() ? h : (even ? 2.0f * h : 0.0f);
  m_broad[i].stepped = dt > 0.0f && body->Integrate(int(i) + 1, time, dt) ? dt : 0.0f;
}

void VQCollisionWorld::DealBodies() {
  // The full-rate bodies come first, in the calling thread's lane, so that a sub-step in which
  // they alone prepare needs no other thread. A full-rate body steps in every sub-step, the others
  // in every second one, and its model costs about twice as much to evaluate: until the costs are
  // measured, it counts four times.
  uint32_t items[VQCOLLISION_MAX_BODIES];
  double weights[VQCOLLISION_MAX_BODIES];
  uint32_t count = 0;
  for (int fullRate = 1; fullRate >= 0; --fullRate) {
    for (uint32_t i = 0; i < m_bodyCount; ++i) {
      VQVehicleModel* body = m_bodies[i];
      const bool full = body && body->IsFullRate();
      if (full != bool(fullRate)) continue;
      items[count] = i;
      weights[count++] = full ? 4.0 : 1.0;
    }
    if (fullRate) m_fullRateBodies = count;
  }
  m_workers->SetItems(items, weights, count);
}

bool VQCollisionWorld::AddBody(VQVehicleModel* body) {
  if (m_bodyCount >= VQCOLLISION_MAX_BODIES) return false;
  m_bodies[m_bodyCount++] = body;
  return true;
}

void VQCollisionWorld::RemoveBody(VQVehicleModel* body) {
  for (uint32_t i = 0; i < m_bodyCount; ++i) {
    if (m_bodies[i] != body) continue;
    for (uint32_t k = i + 1; k < m_bodyCount; ++k) m_bodies[k - 1] = m_bodies[k];
    m_bodies[--m_bodyCount] = nullptr;
    return;
  }
}

bool VQCollisionWorld::SetTrackQuery(VQTrackQuery query) {
  m_trackQuery = query;
  m_subStepCounter = 0;
  m_subStepsOnThreads = 0;
  m_oddFlag = 0;
  return true;
}

bool VQCollisionWorld::Step(float time, float frameTime) {
  const float h = m_subStep;
  float a = frameTime + m_accumulator;
  m_accumulator = 0.0f;
  // A sub-step that does not advance would never end the loop.
  if (!(h > 0.0f)) return true;
  const bool tune = m_threadCount > 1 && m_bodyCount > 1 && !m_alwaysThreads;
  const bool parallel = m_threadCount > 1 && m_bodyCount > 1 && (!tune || UseThreads());
  const auto started = std::chrono::steady_clock::now();
  const uint32_t firstSubStep = m_subStepCounter;
  // Whether the post-step callbacks must be called between a body's step and its next
  // preparation (only a callback changes that, and then the answer stays on the safe side).
  bool postSteps = false;
  if (parallel) {
    if (!m_workers) {
      m_workers = std::make_unique<VQCollisionWorkers>(m_threadCount - 1);
      m_owed = std::make_unique<OwedContacts[]>(VQCOLLISION_MAX_BODIES);
    }
    DealBodies();
    for (uint32_t i = 0; i < m_bodyCount && !postSteps; ++i)
      postSteps = m_bodies[i] && m_bodies[i]->m_postStepCallback;
  }
  m_holdContacts = parallel && m_contactCallback;
  bool prepared = false;  // the bodies are already prepared for the coming sub-step
  while (a > h) {
    time = time + h;
    a = a - h;
    const bool even = (m_subStepCounter & 1u) == 0;
    m_oddFlag = even ? 0 : 1;

    // Each body's work touches that body alone (and reads the track), so the bodies may share
    // it out in any order; the contacts between bodies follow in body order on this thread, and
    // the callbacks after them, as without threads.
    // In parallel and without post-step callbacks, a body's step is followed at once by its
    // preparation for the next sub-step of this call (one barrier fewer per sub-step); each body
    // still sees the same sequence.
    if (parallel) {
      struct Phase {
        VQCollisionWorld* world;
        float time, h, nextTime;
        bool even, nextEven, more;
      } phase{
          this, time, h, time + h, even, ((m_subStepCounter + 1) & 1u) == 0, a > h && !postSteps};
      // The call's first sub-step, and every one after callbacks: the bodies' summaries are read
      // again, as the program may have changed a body.
      if (!prepared && even) {
        m_workers->Run([](const void* d, uint32_t i) {
          const Phase& p = *static_cast<const Phase*>(d);
          p.world->RefreshBroad(i);
          p.world->PrepareBody(i, p.time, p.even);
        }, phase);
      } else if (!prepared) {
        // Only the full-rate bodies prepare, and they are in this thread's lane: the other
        // threads have nothing to do.
        for (uint32_t i = 0; i < m_bodyCount; ++i) {
          RefreshBroad(i);
          PrepareBody(i, time, even);
        }
      }
      if (m_holdContacts) PayOwedContacts();
      CollideAllBodies(even);
      if (!even && m_fullRateBodies <= kFullRateAlone && !phase.more) {
        // Only the full-rate bodies step, few of them, and no sub-step follows in this call for
        // the others to prepare for: here, rather than waking the other threads for them. When
        // one follows, the other threads prepare the other bodies for it meanwhile.
        for (uint32_t i = 0; i < m_bodyCount; ++i) {
          if (m_broad[i].flags & kBroadFullRate)
            StepBody(i, time, even, h);
          else
            m_broad[i].stepped = 0.0f;
        }
        prepared = false;
      } else {
        m_workers->Run(
            [](const void* d, uint32_t i) {
              const Phase& p = *static_cast<const Phase*>(d);
              p.world->StepBody(i, p.time, p.even, p.h);
              if (p.more) p.world->PrepareBody(i, p.nextTime, p.nextEven);
            },
            phase);
        prepared = phase.more;
      }
      if (postSteps) CallPostSteps();
    } else {
      // A post-step callback may change what the broad phase reads: read it again every time.
      for (uint32_t i = 0; i < m_bodyCount; ++i) {
        RefreshBroad(i);
        PrepareBody(i, time, even);
      }
      CollideAllBodies(even);
      for (uint32_t i = 0; i < m_bodyCount; ++i) StepBody(i, time, even, h);
      CallPostSteps();
    }
    ++m_subStepCounter;
  }
  if (a > 0.0f) m_accumulator = a;
  if (parallel) m_subStepsOnThreads += m_subStepCounter - firstSubStep;
  if (tune)
    TimeStep(parallel, m_subStepCounter - firstSubStep,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return true;
}

void VQCollisionWorld::CollideAllBodies(bool even) {
  // Broad phase, from the bodies' summaries (a few cache lines instead of every body's data,
  // which the threads that step the bodies then keep to themselves). The box test of a body
  // against four others at a time runs without branches over the summaries laid out by
  // coordinate and gives a bit per body; a body that cannot take part gets the radius minus
  // infinity, which no box test passes, and so do the places after the last body. Only the few
  // bodies whose bits are set are looked at, in body order.
  //
  // Both tests give the same answer for (i, j) as for (j, i): a pair that a body taking part in
  // this sub-step has looked at is not looked at again by a body after it.
  const uint32_t n = m_bodyCount;
  constexpr uint32_t kSlots = (VQCOLLISION_MAX_BODIES + 3) & ~3u;
  alignas(16) float X[kSlots], Y[kSlots], Z[kSlots], R[kSlots];
  uint64_t taking = 0, collidable = 0;  // bit i: the body takes part / could take part
  for (uint32_t j = 0; j < n; ++j) {
    const Broad& b = m_broad[j];
    X[j] = b.centre.x;
    Y[j] = b.centre.y;
    Z[j] = b.centre.z;
    const bool c = b.flags & kBroadCollidable;
    R[j] = c ? b.radius : -HUGE_VALF;
    collidable |= uint64_t(c) << j;
    taking |= uint64_t(c && (even || (b.flags & kBroadFullRate))) << j;
  }
  const uint32_t chunks = (n + 3) / 4;
  for (uint32_t j = n; j < 4 * chunks; ++j) X[j] = Y[j] = Z[j] = 0.0f, R[j] = -HUGE_VALF;
  // Bodies that could take part but do not in this sub-step: the only ones before a body that it
  // has to test.
  const uint64_t resting = collidable & ~taking;
  for (uint64_t left = taking; left; left &= left - 1) {
    const uint32_t i = uint32_t(__builtin_ctzll(left));
    const Broad& bi = m_broad[i];
    const uint64_t before = (uint64_t(1) << i) - 1;
    // The bodies still to test: those after i, and the resting ones before it.
    const uint64_t wanted = ~(before | (uint64_t(1) << i)) | (resting & before);
    const uint32_t first = uint32_t(__builtin_ctzll(wanted)) / 4;
    const __m128 xi = _mm_set1_ps(bi.centre.x), yi = _mm_set1_ps(bi.centre.y),
                 zi = _mm_set1_ps(bi.centre.z), ri = _mm_set1_ps(bi.radius);
    uint64_t box = 0;
    for (uint32_t k = first; k < chunks; ++k)
      box |= uint64_t(BoxHits4(xi, yi, zi, ri, X + 4 * k, Y + 4 * k, Z + 4 * k, R + 4 * k))
             << (4 * k);
    VQVehicleModel* candidates[VQCOLLISION_MAX_CANDIDATES];
    uint32_t count = 0;
    for (box &= wanted; box; box &= box - 1) {
      const uint32_t j = uint32_t(__builtin_ctzll(box));
      const Broad& bj = m_broad[j];
      const float r = bi.radius + bj.radius;
      const VQVector d = bi.centre - bj.centre;
      if (!(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z < double(r) * r)) continue;
      if (count < VQCOLLISION_MAX_CANDIDATES) candidates[count++] = m_bodies[j];
    }
    // Without candidates the pair contacts only end: nothing to do for a body that had none.
    if (count || (bi.flags & kBroadTouching)) {
      VQVehicleModel* body = m_bodies[i];
      CollideBodies(body, candidates, count);
      m_broad[i].flags = body->GetCollisionBody()->bodyContactBits ? bi.flags | kBroadTouching
                                                                     : bi.flags & ~kBroadTouching;
    }
  }
}

void VQCollisionWorld::CollideWithTrack(VQVehicleModel* body, VQTrackQuery query) {
  CollideWithTrack(body, query, nullptr, nullptr);
}

void VQCollisionWorld::CollideWithTrack(VQVehicleModel* body, VQTrackQuery query,
                                        OwedContacts* owed, const VQTrackNear* near) {
  VQCollisionBody& b = *body->GetCollisionBody();
  if (!b.worldCentresValid) {
    const VQMatrix& M = *body->GetWorldMatrix();
    for (uint32_t i = 0; i < b.sphereCount; ++i) M.TransformPoint(b.worldCentres[i], b.localCentres[i]);
    b.worldCentresValid = 1;
  }
  // What the contact forces read of the body, read at the first contact (most sub-steps have
  // none); nothing before it changes the body.
  const VQMatrix* M = nullptr;
  const VQMatrix* Minv = nullptr;
  VQVector V, W, G;

  for (uint32_t i = 0; i < b.sphereCount && i < VQCOLLISION_MAX_SPHERES; ++i) {
    const VQVector P = b.worldCentres[i];
    const uint32_t bit = 1u << i;
    if (b.noTrack[i]) {
      b.previousWorldCentres[i] = P;
      continue;
    }
    const float radius = b.radii[i];

    bool contact = false;
    VQVector S = b.previousWorldCentres[i];
    VQVector E = P;
    VQVector D = E - S;
    float L = D.Length();
    VQVector n(0, 0, 0), Q(0, 0, 0);
    const VQContactMaterial* trackMaterial = nullptr;
    while (L > 0.0f && query) {
      float t = 0.0f;
      VQVector q;
      const VQContactMaterial* material = nullptr;
      if (!(near ? m_trackNearSweep(*near, S, E, radius, &t, &q, &material)
                 : query(S, E, radius, &t, &q, &material)))
        break;
      contact = true;
      Q = q;
      trackMaterial = material;
      const VQVector H = S + D * float(double(t) / L);
      n = Normalised(H - Q);
      S = H + n * VQCOLLISION_PUSH_OUT;
      E = E - n * n.Dot(E - S);
      D = E - S;
      const float L2 = D.Length();
      if (L2 < L)
        L = L2;
      else
        break;
    }
    b.previousWorldCentres[i] = E;
    if (!contact) {
      b.previousWorldCentres[i] = P;
      b.trackContactBits &= ~bit;
      continue;
    }

    if (!M) {
      body->GetVL100(V);
      body->GetOL100(W);
      body->GetCentreOfGravity(G);
      M = body->GetWorldMatrix();
      Minv = body->GetInverseWorldMatrix();
    }
    const VQVector R = b.localCentres[i] - G;
    const VQContactMaterial& mb = OrDefault(b.materials[i]);
    const VQContactMaterial& mt = OrDefault(trackMaterial);

    // Normal force: spring on the penetration, damper on the normal speed, never pulling.
    const float depth = (P - E).Length();
    VQVector nb;
    Minv->RotateVector(nb, n);
    const VQVector Vp = Cross(W, R) + V;
    const float vn = nb.Dot(Vp);
    const float k = SeriesStiffness(mb.stiffness, mt.stiffness);
    const float c = std::max(mb.damping, mt.damping);
    const float Fk = float(double(k) * depth);
    float Fc = float(-double(c) * vn);
    if (double(Fk) + Fc < 0.0) Fc = -Fk;
    const float F = Fk + Fc;
    const VQVector Fn = nb * F;
    body->AddExternalForce(Fn);
    body->AddExternalTorque(Cross(R, Fn));

    // Coulomb friction at the point of the slid sphere that faces the track.
    const VQVector Cp = E - n * radius;
    VQVector Cb;
    Minv->TransformPoint(Cb, Cp);
    Cb = Cb - G;
    const VQVector Vc = Cross(W, Cb) + V;
    const VQVector Vt = Vc - nb * vn;
    const VQVector tau = Normalised(Vt);
    const float mu = std::min(mb.friction, mt.friction);
    const VQVector Ft = tau * float(-double(mu) * Fn.Length());
    body->AddExternalForce(Ft);
    body->AddExternalTorque(Cross(Cb, Ft));

    if (!(b.trackContactBits & bit) && m_contactCallback) {
      VQVector vw;
      M->RotateVector(vw, nb * vn);
      if (owed && owed->count < VQCOLLISION_MAX_SPHERES)
        owed->calls[owed->count++] = {b.materials[i], trackMaterial, Cp, vw};
      else if (!owed)
        m_contactCallback(body, nullptr, b.materials[i], trackMaterial, Cp, vw, m_userWord);
    }
    b.trackContactBits |= bit;
  }
}

void VQCollisionWorld::CollideBodies(VQVehicleModel* A, VQVehicleModel* const* candidates,
                                     uint32_t count) {
  VQCollisionBody& ba = *A->GetCollisionBody();
  VQVector VA, WA, GA;
  A->GetVL100(VA);
  A->GetOL100(WA);
  A->GetCentreOfGravity(GA);
  const VQMatrix MA = *A->GetWorldMatrix();
  const VQMatrix MAinv = *A->GetInverseWorldMatrix();
  uint32_t touched = 0;

  // The box tests of the spheres first, those of four of A's spheres against one of B's at a
  // time, laid out by coordinate (the places after A's last sphere get the radius minus
  // infinity, which no test passes); then, in the order of A's spheres, the candidates and B's
  // spheres, the contacts of the pairs whose boxes overlap. A contact changes neither body's
  // spheres, so testing them first finds the same pairs. (The differences are made in float: a
  // difference of two floats made in double and rounded to float, as VQVector makes it, is the
  // float difference, double having more than twice float's precision.)
  const uint32_t na = std::min<uint32_t>(ba.sphereCount, VQCOLLISION_MAX_SPHERES);
  const uint32_t chunks = (na + 3) / 4;
  alignas(16) float AX[VQCOLLISION_MAX_SPHERES], AY[VQCOLLISION_MAX_SPHERES],
      AZ[VQCOLLISION_MAX_SPHERES], AR[VQCOLLISION_MAX_SPHERES];
  for (uint32_t i = 0; i < na; ++i) {
    AX[i] = ba.worldCentres[i].x;
    AY[i] = ba.worldCentres[i].y;
    AZ[i] = ba.worldCentres[i].z;
    AR[i] = ba.radii[i];
  }
  for (uint32_t i = na; i < 4 * chunks; ++i) AX[i] = AY[i] = AZ[i] = 0.0f, AR[i] = -HUGE_VALF;
  // The box around A's centres and A's largest radius turn away most of B's spheres with one
  // test. Rounding is monotone: a sphere of B that a sphere of A touches differs from the box's
  // low corner by more than minus, from its high corner by less than, its radius plus the largest
  // (each rounded as the test rounds them). A NaN in A opens the box to everything.
  float lo[4] = {HUGE_VALF, HUGE_VALF, HUGE_VALF, -HUGE_VALF},
        hi[4] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, HUGE_VALF}, largest = -HUGE_VALF;
  bool nan = false;
  for (uint32_t i = 0; i < na; ++i) {
    const float c[3] = {AX[i], AY[i], AZ[i]};
    for (int k = 0; k < 3; ++k) {
      nan = nan || std::isnan(c[k]);
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
    nan = nan || std::isnan(AR[i]);
    largest = std::max(largest, AR[i]);
  }
  if (nan)
    for (int k = 0; k < 3; ++k) lo[k] = -HUGE_VALF, hi[k] = HUGE_VALF, largest = HUGE_VALF;
  const __m128 aLo = _mm_loadu_ps(lo), aHi = _mm_loadu_ps(hi), sign = _mm_set1_ps(-0.0f);
  static_assert(VQCOLLISION_MAX_CANDIDATES <= 32 && VQCOLLISION_MAX_SPHERES <= 16);
  // rows, bit i: A's sphere i overlaps some box; columns[i], bit c: one of candidate c's spheres;
  // hits[i][c], bit j: candidate c's sphere j.
  uint32_t rows = 0;
  uint32_t columns[VQCOLLISION_MAX_SPHERES];
  uint16_t hits[VQCOLLISION_MAX_SPHERES][VQCOLLISION_MAX_CANDIDATES];
  for (uint32_t c = 0; c < count; ++c) {
    const VQCollisionBody& bb = *candidates[c]->GetCollisionBody();
    const uint32_t nb = std::min<uint32_t>(bb.sphereCount, VQCOLLISION_MAX_SPHERES);
    for (uint32_t j = 0; j < nb; ++j) {
      const VQVector& PB = bb.worldCentres[j];
      const __m128 pb = _mm_setr_ps(PB.x, PB.y, PB.z, 0.0f),
                   reach = _mm_set1_ps(largest + bb.radii[j]);
      const __m128 near = _mm_and_ps(_mm_cmpgt_ps(_mm_sub_ps(pb, aLo), _mm_xor_ps(reach, sign)),
                                     _mm_cmplt_ps(_mm_sub_ps(pb, aHi), reach));
      if (_mm_movemask_ps(near) != 0xf) continue;
      const __m128 bx = _mm_set1_ps(PB.x), by = _mm_set1_ps(PB.y), bz = _mm_set1_ps(PB.z),
                   rb = _mm_set1_ps(bb.radii[j]);
      uint32_t overlap = 0;
      for (uint32_t k = 0; k < chunks; ++k)
        overlap |= BoxHits4(bx, by, bz, rb, AX + 4 * k, AY + 4 * k, AZ + 4 * k, AR + 4 * k)
                   << (4 * k);
      for (; overlap; overlap &= overlap - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(overlap));
        if (!(rows & (1u << i))) rows |= 1u << i, columns[i] = 0;
        if (!(columns[i] & (1u << c))) columns[i] |= 1u << c, hits[i][c] = 0;
        hits[i][c] |= uint16_t(1u << j);
      }
    }
  }

  for (; rows; rows &= rows - 1) {
    const uint32_t i = uint32_t(__builtin_ctz(rows));
    const VQVector PA = ba.worldCentres[i];
    const float rA = ba.radii[i];
    const VQContactMaterial* mA = ba.materials[i];
    for (uint32_t cs = columns[i]; cs; cs &= cs - 1) {
      const uint32_t c = uint32_t(__builtin_ctz(cs));
      VQVehicleModel* B = candidates[c];
      VQCollisionBody& bb = *B->GetCollisionBody();
      const VQMatrix& MB = *B->GetWorldMatrix();
      for (uint32_t js = hits[i][c]; js; js &= js - 1) {
        const uint32_t j = uint32_t(__builtin_ctz(js));
        const VQVector PB = bb.worldCentres[j];
        const float s = rA + bb.radii[j];
        const VQVector d = PB - PA;
        if (!d.IsSmallerThan(s)) continue;
        const double dd = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
        if (!(dd < double(s) * s)) continue;
        const float delta = float(std::sqrt(dd));
        const VQVector n = Normalised(d);
        const VQVector Cp = PA + n * rA;
        // Cars push each other in the ground plane: their bodies meet side to side, nose to
        // tail. Along the line between the centres of two spheres at different heights (a body
        // sphere against another car's hub sphere, or deep in each other at speed) the push
        // lifted one car onto or over the other and rolled it. The direction is taken from the
        // difference of the centres itself, not from n: GCC 12 at -O3 (its paired divisions)
        // fed the unrounded quotients of n's normalisation into a second one, so that the
        // optimised and the checked builds gave different pushes.
        const VQVector nh = Normalised(VQVector(d.x, d.y, 0.0f));

        VQVector r1;
        MAinv.TransformPoint(r1, Cp);
        r1 = r1 - GA;
        const VQVector vA = Cross(WA, r1) + VA;
        VQVector VB, WB, GB;
        B->GetVL100(VB);
        B->GetOL100(WB);
        B->GetCentreOfGravity(GB);
        const VQMatrix& MBinv = *B->GetInverseWorldMatrix();
        VQVector r2;
        MBinv.TransformPoint(r2, Cp);
        r2 = r2 - GB;
        const VQVector vB = Cross(WB, r2) + VB;
        VQVector vAw, vBw;
        MA.RotateVector(vAw, vA);
        MB.RotateVector(vBw, vB);
        const VQVector vrel = vAw - vBw;

        const VQContactMaterial& ma = OrDefault(mA);
        const VQContactMaterial& mb = OrDefault(bb.materials[j]);
        const float k = SeriesStiffness(ma.stiffness, mb.stiffness);
        const float cd = std::max(ma.damping, mb.damping);
        const VQVector Vn = nh * nh.Dot(vrel);
        const VQVector Fc = Vn * -cd;
        const VQVector Fk = nh * float(-double(k) * (double(s) - delta));
        VQVector F = Fc + Fk;
        if (F.Dot(Fk) < 0.0f) F.Set(0, 0, 0);

        // Each push acts at the height of its car's centre of mass: it shoves and spins the car
        // and does not lever it over (the spheres sit below the centre of mass, a hub sphere
        // half a metre below it).
        VQVector FA, FB, upA, upB;
        MAinv.RotateVector(FA, F);
        MBinv.RotateVector(FB, -F);
        MAinv.RotateVector(upA, VQVector(0, 0, 1));
        MBinv.RotateVector(upB, VQVector(0, 0, 1));
        A->AddExternalForce(FA);
        A->AddExternalTorque(Cross(Level(ba.localCentres[i] - GA, upA), FA));
        B->AddExternalForce(FB);
        B->AddExternalTorque(Cross(Level(bb.localCentres[j] - GB, upB), FB));

        const uint32_t bit = 1u << i;
        if (!(ba.bodyContactBits & bit) && m_contactCallback)
          m_contactCallback(A, B, mA, bb.materials[j], Cp, Vn, m_userWord);
        ba.bodyContactBits |= bit;
        touched |= bit;
      }
    }
  }
  ba.bodyContactBits &= touched;
}
