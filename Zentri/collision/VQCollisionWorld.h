// The collision world: advances up to 40 vehicle bodies in fixed sub-steps (0.005 s) and, in
// every sub-step, lets each body touch the track and the other bodies before it integrates.
// Contacts are penalty forces (spring and damper along the contact normal, Coulomb friction
// against the track) written into the bodies' external force and torque.
//
// The world knows nothing of the track's geometry: its owner hands it a track query that
// sweeps a sphere against the track. Bodies are not owned. Called from one thread; with a thread
// count above 1 the world hands each body's own work of a sub-step (preparing the model, its track
// contacts, its integration step) to a pool of worker threads, one phase at a time. The body
// contacts, which touch two bodies at once, stay on the calling thread in body order, so every
// result is the same bit for bit whatever the thread count. The track query and the bodies' ground
// queries are then called from several threads at once and must only read shared data.
//
// The callbacks always run on the calling thread, in an order that does not depend on the thread
// count: in a sub-step, first the contact callbacks of the track contacts in body order (sphere
// order within a body), then those of the body contacts, and once every body has integrated, the
// post-step callbacks of the bodies that stepped, in body order (VQVehicleModel::Integrate; a
// body's callback thus sees every other body after its step too). A contact callback must not
// change the bodies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Zentri/math/VQVector.h"
#include "Zentri/vehicle/VQVehicleModel.h"

// The contact properties the contact routines read from a collision material (the game's
// record may carry more fields after these three).
struct VQContactMaterial {
  float stiffness;  // N/m
  float damping;    // N s/m
  float friction;   // Coulomb coefficient
};

// Stands in on a side of a contact that has no material: a body sphere without one, or a track
// triangle whose word names no entry of the game's table, still gets a contact force.
extern const VQContactMaterial g_VQdefaultCollisionMaterial;

// Sweeps a sphere against the track. On true: distance travelled from start towards end before
// the first touch, the touched point of the track (world), the touched triangle's material
// (may be null when the track has none for it).
using VQTrackQuery = bool (*)(const VQVector& start, const VQVector& end, float radius,
                              float* distance, VQVector* contact,
                              const VQContactMaterial** material);
// Whether any part of the track may lie in the box (world, minimum and maximum corners). It must
// answer true for every box that a sweep of the track query could touch anything in: the world
// asks it once per body and sub-step for the box around all of the body's sphere sweeps (each
// sweep's box is its start and end, each less and plus the radius, in double), and sweeps nothing
// when the answer is false.
using VQTrackBoxQuery = bool (*)(const double boxMin[3], const double boxMax[3]);
// What a track keeps of itself near one body for that body's sweeps of one sub-step: the box the
// near query was asked about (as the box query's) and the track's own references to what lies in
// it, so that each of the body's sweeps looks at those alone instead of searching the track.
constexpr uint32_t VQTRACK_NEAR_MAX = 64;
struct VQTrackNear {
  double boxMin[3], boxMax[3];
  uint32_t count;  // references kept; above VQTRACK_NEAR_MAX: more lay in the box, none kept
  uint32_t refs[VQTRACK_NEAR_MAX];
};
// Answers as the box query, and fills near for the sweeps that follow.
using VQTrackNearQuery = bool (*)(const double boxMin[3], const double boxMax[3],
                                  VQTrackNear* near);
// Answers exactly as the track query, to the bit; a sweep whose box (start and end, each less
// and plus the radius, in double) lies inside near's box needs to look at near's references only.
using VQTrackNearSweep = bool (*)(const VQTrackNear& near, const VQVector& start,
                                  const VQVector& end, float radius, float* distance,
                                  VQVector* contact, const VQContactMaterial** material);
// Called on each new contact of a sphere: (body, other body or null for the track, material of
// the body's sphere, material of the other side, world contact point, normal velocity (world),
// user word).
using VQContactCallback = void (*)(VQVehicleModel* body, VQVehicleModel* other,
                                   const VQContactMaterial* ownMaterial,
                                   const VQContactMaterial* otherMaterial, const VQVector& point,
                                   const VQVector& normalVelocity, uintptr_t userWord);

constexpr uint32_t VQCOLLISION_MAX_BODIES = 40;
// Candidates kept per body in the broad phase of one sub-step.
constexpr uint32_t VQCOLLISION_MAX_CANDIDATES = 20;
// How far a slid sphere is lifted off the touched surface.
constexpr float VQCOLLISION_PUSH_OUT = 0.001f;
// Most threads a world steps its bodies on.
constexpr uint32_t VQCOLLISION_MAX_THREADS = 16;
// The speed-up over one thread, per thread used, below which the threads do not pay.
constexpr double VQCOLLISION_PAYING_SHARE = 0.5;

class VQCollisionWorkers;

class VQCollisionWorld {
 public:
  VQCollisionWorld();
  ~VQCollisionWorld();
  VQCollisionWorld(const VQCollisionWorld&) = delete;
  VQCollisionWorld& operator=(const VQCollisionWorld&) = delete;

  // Appends the body; false, and nothing changes, when 40 bodies are held.
  bool AddBody(VQVehicleModel* body);
  // Removes the first entry holding the body; later entries keep their order.
  void RemoveBody(VQVehicleModel* body);
  // Stores the query and restarts the half-rate rhythm (sub-step counter 0).
  bool SetTrackQuery(VQTrackQuery query);
  // The track's box query, null for none (every sphere is swept).
  void SetTrackBoxQuery(VQTrackBoxQuery query) { m_trackBoxQuery = query; }
  // The track's near queries, null for none; while both are set they stand for the box query and
  // for the track query of a body's sweeps.
  void SetTrackNearQueries(VQTrackNearQuery nearQuery, VQTrackNearSweep nearSweep) {
    m_trackNearQuery = nearQuery;
    m_trackNearSweep = nearSweep;
  }
  // Advances by frameTime seconds from time: runs every whole sub-step that fits strictly and
  // carries the remainder (at most one sub-step) to the next call. Always true.
  bool Step(float time, float frameTime);
  void Stop() {}

  // One sub-step's contact routines, also usable on their own.
  void CollideWithTrack(VQVehicleModel* body, VQTrackQuery query);
  void CollideBodies(VQVehicleModel* body, VQVehicleModel* const* candidates, uint32_t count);

  uint32_t GetBodyCount() const { return m_bodyCount; }
  VQVehicleModel* GetBody(uint32_t i) const { return i < m_bodyCount ? m_bodies[i] : nullptr; }
  uint32_t GetSubStepCounter() const { return m_subStepCounter; }
  // Threads that share the per-body work of a sub-step, the calling thread included (0 is taken
  // as 1: the calling thread alone; at most VQCOLLISION_MAX_THREADS).
  //
  // The threads pay only while the machine has processors to spare for them: on a busy machine
  // the time the threads spend waiting for each other and for the system to wake them costs
  // more than the work they share. So the world times its steps: now and then it steps a few
  // frames on the calling thread alone, and it keeps the threads only while they step at least
  // VQCOLLISION_PAYING_SHARE times as fast as one thread per thread used; otherwise it steps on
  // the calling thread alone for a while, longer each time the threads fail to pay, and then
  // tries them again. The results are the same either way.
  void SetThreadCount(uint32_t count);
  uint32_t GetThreadCount() const { return m_threadCount; }
  // The sub-steps run on the threads since the track query was set.
  uint32_t GetSubStepsOnThreads() const { return m_subStepsOnThreads; }
  // True: every step uses the threads, whether they pay or not.
  bool m_alwaysThreads = false;

  float m_accumulator = 0.0f;
  float m_subStep = 0.005f;
  VQContactCallback m_contactCallback = nullptr;
  uintptr_t m_userWord = 0;

 private:
  // A contact callback of a track contact found on a worker thread, made later on the calling
  // thread.
  struct OwedContact {
    const VQContactMaterial* own;
    const VQContactMaterial* track;
    VQVector point, normalVelocity;
  };
  struct alignas(64) OwedContacts {
    uint32_t count = 0;
    OwedContact calls[VQCOLLISION_MAX_SPHERES];
  };

  // One body's part of a sub-step: preset forces, Prepare and the track contacts; its step.
  void PrepareBody(uint32_t i, float time, bool even);
  void StepBody(uint32_t i, float time, bool even, float h);
  void CollideAllBodies(bool even);
  // near: what the near query kept for the body's sweeps, null to sweep with the query.
  void CollideWithTrack(VQVehicleModel* body, VQTrackQuery query, OwedContacts* owed,
                        const VQTrackNear* near);
  // The contact callbacks owed by the last parallel preparation, in body order.
  void PayOwedContacts();
  // The post-step callbacks of the bodies that stepped in this sub-step, in body order.
  void CallPostSteps();
  void DealBodies();              // shares the bodies out among the worker threads
  void RefreshBroad(uint32_t i);  // reads the body's summary for the broad phase

  // Chooses between the threads and the calling thread alone from the times of the steps. The
  // steps go in stretches: a probe of a few steps on one thread and one on the threads; while the
  // threads pay, runs on them, each followed by a probe on one thread; while they do not, runs
  // on one thread that lengthen each time, each followed by a probe of the threads.
  struct ThreadTuner {
    static constexpr uint32_t kProbe = 4;  // steps in a probe
    bool threads = false;                  // the stretch in progress steps on the threads
    bool probe = true;                     // it is a probe
    uint32_t left = kProbe;                // steps left in it
    uint32_t backoff = 0;                  // the length of the next run on one thread
    // The stretch's first step is not timed: it moves the bodies' data to the cores of the other
    // kind (a probe of the threads timed with it found them slower than they run by half).
    bool cold = false;
    double seconds[2] = {0, 0},
           subSteps[2] = {0, 0};    // this stretch's: [0] one thread, [1] threads
    double perSubStep[2] = {0, 0};  // wall seconds per sub-step of the last stretch of each kind
  };
  // Whether the coming Step uses the threads.
  bool UseThreads();
  // The time of a Step of subSteps sub-steps, on the threads or not.
  void TimeStep(bool threads, uint32_t subSteps, double seconds);

  // What the broad phase reads of a body, kept apart from the body's own data.
  enum : uint32_t { kBroadCollidable = 1, kBroadFullRate = 2, kBroadTouching = 4 };
  struct alignas(32) Broad {
    VQVector centre{0, 0, 0};  // worldEnclosingCentre
    float radius = 0.0f;       // enclosingRadius
    uint32_t flags = 0;        // kBroad...; touching: the body's bodyContactBits are not 0
    float stepped = 0.0f;      // the step of this sub-step's Integrate with a callback due, else 0
  };

  // The threads that step the bodies read the lines up to m_workers; what changes in every
  // sub-step lies on lines of its own.
  alignas(64) uint32_t m_bodyCount = 0;
  VQVehicleModel* m_bodies[VQCOLLISION_MAX_BODIES] = {};
  VQTrackQuery m_trackQuery = nullptr;
  VQTrackBoxQuery m_trackBoxQuery = nullptr;
  VQTrackNearQuery m_trackNearQuery = nullptr;
  VQTrackNearSweep m_trackNearSweep = nullptr;
  uint32_t m_threadCount = 1;
  ThreadTuner m_tuner;
  uint32_t m_tunedFor = 0;        // the thread count the tuner's times are of
  uint32_t m_fullRateBodies = 0;  // as last dealt out to the threads
  // Full-rate bodies that the calling thread steps alone in the sub-steps where only they step.
  static constexpr uint32_t kFullRateAlone = 2;
  uint32_t m_subStepsOnThreads = 0;
  std::unique_ptr<VQCollisionWorkers> m_workers;  // made on the first parallel step
  std::unique_ptr<OwedContacts[]> m_owed;         // one per body slot, with the workers
  bool m_holdContacts = false;            // track contacts' callbacks wait for PayOwedContacts
  std::atomic<uint64_t> m_owedBodies{0};  // bit i: m_owed[i] holds calls
  alignas(64) uint32_t m_subStepCounter = 0;
  uint32_t m_oddFlag = 0;
  alignas(64) Broad m_broad[VQCOLLISION_MAX_BODIES];
};
