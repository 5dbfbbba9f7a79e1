/*
 * Implements the Tolvu-driven car. Initialize checks that the library's sizes fit the class's
 * arrays, copies the file names, binds named store variables to pointers and calls Reset. Reset
 * fills the store from a store image or the library's text files, keeps a backup copy, places the
 * car and runs the library's first call. For each step, Prepare keeps the last derivatives and
 * evaluates, then Step and Integrate evaluate twice and advance the states. The store is one array
 * of doubles: variables, states, derivatives, six inputs and ten 12-double poses; accessors reach
 * it through pointers found by name and convert axes on the way.
 */
#include "Zentri/vehicle/TolvuCarModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Zentri/scene/VQNodes.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQStrings.h"
#include "Zentri/util/VQlog.h"
#include "model/include/tolvu.h"

namespace {

// A state whose magnitude exceeds this (or that is not a number) makes the car unstable.
constexpr double kInstability = 1e10;

// The library's ground callback: the context is the model evaluated (null: none).
void GroundOfModel(void* context, double out[8], const double point[3], const double* aux, double wheel) {
  // The context is the pointer Evaluate hands to tolvu_CallModelWithGround: the car when asCurrent
  // is set, otherwise null, which EarthData answers with flat ground.
  TolvuCarModel_EarthData(static_cast<TolvuCarModel*>(context), out, point, aux, wheel);
}

}  // namespace

void TolvuCarModel_EarthData(TolvuCarModel* model, double out[8], const double point[3], const double*,
                             double wheel) {
  // The half-open range accepts fractional wheel numbers (2.7 is wheel 2) and rejects NaN, because
  // every comparison with NaN is false.
  const bool wheelOk = wheel >= 1.0 && wheel < 5.0;
  // Flat ground also for a model without a ground query: leaving out[] unwritten would hand
  // the equations whatever the caller's array held.
  if (!model || !wheelOk || !model->m_groundQuery) {
    // Flat ground in the model's frame: height 0 under the point, normal (0, 0, -1), which points
    // up because the model's z points down, grip 1 and coefficient 0.0001.
    out[0] = point[0];
    out[1] = point[1];
    out[2] = 0.0;
    out[3] = 0.0;
    out[4] = 0.0;
    out[5] = -1.0;
    out[6] = 1.0;
    out[7] = 0.0001;
    return;
  }
  // Truncation gives the 0-based per-wheel index: wheel 1.0 to 1.99 is index 0 and 4.x is index 3,
  // matching the four-entry arrays.
  const int w = int(wheel) - 1;
  VQVector q = TolvuFrame_ToEngine(point);
  // The query is asked at the point's horizontal position only; the ground's height comes back as
  // h.
  q.z = 0.0f;
  out[0] = point[0];
  out[1] = point[1];
  VQVector normal(0, 0, 1);
  // These defaults stand for anything the query leaves unwritten: an upright normal and unit dry
  // and wet friction.
  float dry = 1.0f, wet = 1.0f, coefficient = 0.001f, raw = 0.0f;
  // The wheel's hint from its previous query goes in, and the updated one is stored at the end, so
  // each wheel keeps its own.
  uint32_t material = 0, hint = model->m_wheelHint[w];
  const float h = model->m_groundQuery(&q, &normal, &dry, &wet, &coefficient, &raw, &material, &hint);
  // Engine height points up and model z points down, so the sign flips: ground at h = 0.3 becomes
  // -0.3.
  out[2] = -double(h);
  TolvuFrame_ToModel(normal, out + 3);
  // Friction moves from dry toward wet by m_wetness and is scaled by m_tyreGrip. With dry 1.0, wet
  // 0.6 and wetness 0.5, the value is 0.8 before the grip factor.
  out[6] = (double(dry) + (double(wet) - dry) * model->m_wetness) * model->m_tyreGrip;
  out[7] = coefficient;
  // The per-wheel results of this query are kept on the car: contact point, raw ground value,
  // material and dry friction.
  model->m_wheelContact[w].Set(q.x, q.y, h);
  model->m_wheelGroundHeight[w] = raw;
  model->m_wheelMaterial[w] = material;
  model->m_wheelGroundFriction[w] = dry;
  model->m_wheelHint[w] = hint;
}

// Builds a store from the library alone, without the class's fixed arrays, so any type the library
// knows can be written.
bool TolvuCarModel_WriteDefaultStoreFile(int modelType, const char* fileName) {
  if (!fileName) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  const int length = tolvu_GetModelDefinitionSize(modelType);
  if (length <= 0) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // Zero-filled, so any variable the library does not set is written as 0.
  std::vector<double> store(size_t(length), 0.0);
  // The blank name asks for no text data file, the same convention Initialize uses for a name
  // beginning with a blank.
  if (!tolvu_InitializeModel(modelType, store.data(), length, " "))
    return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // No car of the race: the ground of the first call is the library's own (or the program's
  // registered function); the engine registers none.
  if (tolvu_CallModel(modelType, 1, 0, 0.0, store.data(), length) != 0)
    return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // Each double is written as its eight bytes, least significant first, whatever the host's byte
  // order; ReadStoreFile decodes this layout.
  std::vector<uint8_t> bytes(store.size() * 8);
  for (size_t i = 0; i < store.size(); ++i) {
    uint64_t v;
    std::memcpy(&v, &store[i], 8);
    for (int b = 0; b < 8; ++b) bytes[8 * i + b] = uint8_t(v >> (8 * b));
  }
  return vqfileio::WriteWholeFile(fileName, bytes.data(), bytes.size());
}

// Only the addresses and sizes of the derived class's arrays are kept. m_storeLength stays 0 until
// Initialize, and the store operations treat that as nothing loaded.
TolvuCarModel::TolvuCarModel(uint32_t modelType, uint32_t variables, uint32_t states,
                             double* store, double* backup, double* previousDerivatives,
                             uint32_t capacity)
    : m_modelType(modelType),
      m_variableCount(variables),
      m_stateCount(states),
      m_store(store),
      m_backupStore(backup),
      m_previousDerivatives(previousDerivatives),
      m_capacity(capacity) {
  m_enabled = 1;
  m_collidable = 1;
}

TolvuCarModel::~TolvuCarModel() {
  Uninitialize();
}

// Frees the name copies made with VQstrdup. The store contents and m_storeLength are left as they
// are.
void TolvuCarModel::Uninitialize() {
  std::free(m_dataFile);
  std::free(m_modelFile);
  m_dataFile = nullptr;
  m_modelFile = nullptr;
  m_initialised = 0;
}

// Library variable indexes are 1-based, so index 1 is m_store[0]. An index beyond the variable
// section gives null, so a name is bound only to a variable.
double* TolvuCarModel::Lookup(const char* name) const {
  const int k = tolvu_GetVarIndex(int(m_modelType), name);
  return k >= 1 && uint32_t(k) <= m_variableCount ? m_store + (k - 1) : nullptr;
}

// The first m_stateCount variables each have a copy in the state section: variable i maps to
// m_store[V + i]. A pointer before the store wraps to a huge size_t and also gives null.
double* TolvuCarModel::StateCopy(double* variable) const {
  if (!variable) return nullptr;
  const size_t i = size_t(variable - m_store);
  return i < m_stateCount ? m_store + m_variableCount + i : nullptr;
}

bool TolvuCarModel::Initialize(const char* modelFile, const char* dataFile,
                               const VQVector& startPosition, const VQVector& startAngles,
                               VQGroundQuery groundQuery) {
  // Any earlier names are released first, so a second Initialize starts clean.
  Uninitialize();
  const int type = int(m_modelType);
  const int length = tolvu_GetModelDefinitionSize(type);
  const int inertia = tolvu_GetNumberOfInertiaStates(type);
  // The arrays of this class are sized for its model; a library reporting other sizes would
  // make every block address wrong.
  if (length != int(m_capacity) || tolvu_GetNumberOfStates(type) != int(m_stateCount) ||
      inertia < 0 || uint32_t(inertia) > m_stateCount ||
      uint32_t(length) < m_variableCount + 2 * m_stateCount + 6 + 120)
    return VQerror_Fail(VQERR_NOT_SUPPORTED);
  // A data file is required. modelFile may be null, which selects the store-image path in Reset.
  if (!dataFile) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  m_dataFile = VQstrdup(dataFile);
  m_modelFile = VQstrdup(modelFile);
  // modelFile may be null, so a failed copy of it counts only when there was a name to copy.
  if (!m_dataFile || (modelFile && !m_modelFile)) {
    Uninitialize();  // the copy that failed left the out-of-memory code
    return false;
  }
  m_storeLength = uint32_t(length);
  m_inertiaStateCount = uint32_t(inertia);

  // Pointers to named vectors in the store. Any of them is null when the model lacks that name,
  // and every accessor checks for this.
  m_position = Lookup("RG100(1)");
  m_orientation = Lookup("EUL100(1)");
  m_velocity = Lookup("VG100(1)");
  m_acceleration = Lookup("AG100(1)");
  m_localVelocity = Lookup("VL100(1)");
  m_angularVelocity = Lookup("OL100(1)");
  m_angularAcceleration = Lookup("DL100(1)");
  // The state copies are written together with the variables whenever the car is moved; otherwise
  // the next integration would start from the old state.
  m_positionState = StateCopy(m_position);
  m_orientationState = StateCopy(m_orientation);
  m_velocityState = StateCopy(m_velocity);
  m_angularVelocityState = StateCopy(m_angularVelocity);
  m_engineRpm = Lookup("RPM1600");
  // Model type 2 names its wheel values differently. For wheel 3 the names become FZ_DL2300 plus
  // either KPD2300 and ALPD2300 or FX_DL2300 and FY_DL2300.
  const bool car2 = m_modelType == 2;
  for (int w = 0; w < 4; ++w) {
    char name[16];
    const char wheel = char('1' + w);  // the wheel's digit in the variables' names
    std::snprintf(name, sizeof name, "FZ_DL2%c00", wheel);
    m_wheelLoad[w] = Lookup(name);
    std::snprintf(name, sizeof name, car2 ? "KPD2%c00" : "FX_DL2%c00", wheel);
    m_wheelValueA[w] = Lookup(name);
    std::snprintf(name, sizeof name, car2 ? "ALPD2%c00" : "FY_DL2%c00", wheel);
    m_wheelValueB[w] = Lookup(name);
  }
  m_carMass = Lookup("M_CAR");
  m_fuelMass = Lookup("M_FUEL");
  m_axleMass = Lookup("M_AXLE");
  m_externalForce = Lookup("F_CLN100");
  m_externalTorque = Lookup("T_CLN100");

  m_startPosition = startPosition;
  m_startAngles = startAngles;
  // The cached matrices are invalidated because Reset is about to rewrite the store.
  m_worldMatrixValid = 0;
  m_inverseValid = 0;
  m_body.worldCentresValid = 0;
  m_groundQuery = groundQuery;

  // Reset(true) does the loading; its error code is saved so it can still be returned after the
  // cleanup.
  if (!Reset(true)) {
    const int32_t code = g_VQerror;
    Uninitialize();
    return VQerror_Fail(code);
  }
  m_initialised = 1;
  return true;
}

void TolvuCarModel::SetStartPlacement(const VQVector& position, const VQVector& angles) {
  m_startPosition = position;
  m_startAngles = angles;
}

// first, mode and time go straight to the library. asCurrent decides whether the ground callback
// may write this car's per-wheel memory.
bool TolvuCarModel::Evaluate(int first, int mode, double time, bool asCurrent) {
  if (tolvu_CallModelWithGround(int(m_modelType), first, mode, time, m_store, int(m_storeLength),
                                GroundOfModel, asCurrent ? this : nullptr) == 0)
    return true;
  // The library refuses only a type or store length it does not know, which Initialize checked:
  // the car is left out of the race rather than driven on a store the model never saw.
  VQlog_Printf(1, "TOLVU model car %d cannot be evaluated: %s\n", int(m_modelType),
               tolvu_GetLastError());
  // With m_initialised cleared, Prepare and Integrate skip the car from now on.
  m_initialised = 0;
  return false;
}

bool TolvuCarModel::Reset(bool reload) {
  // m_storeLength is set only after Initialize's size check passes, so a car that was never
  // initialised cannot be reset.
  if (m_storeLength == 0) return VQerror_Fail(VQERR_NOT_OPEN);
  const int type = int(m_modelType);
  const uint32_t V = m_variableCount, S = m_stateCount;
  // Variables, states and derivatives are zeroed, but not the inputs or the pose block. The
  // previous derivatives also start at zero.
  std::memset(m_store, 0, sizeof(double) * (V + 2 * S));
  std::memset(m_previousDerivatives, 0, sizeof(double) * S);

  bool loaded = true;
  // Without a model file, the data file is a whole store image. Its body values are checked before
  // the backup is taken.
  if (reload && !m_modelFile) {
    loaded = ReadStoreFile(m_dataFile) && CheckBody(m_dataFile);
    if (loaded) SaveStore();
  } else if (reload) {
    // The library names the file, its line and what was wrong in the reason it keeps.
    // A file read with lines the library skipped is taken; the log names its first such line.
    auto said = [](const char* file) {
      // After a successful read, the library's last-error text names the first line it skipped, if
      // any. The lambda only logs it and returns true.
      const char* skipped = tolvu_GetLastError();
      if (skipped && *skipped) VQlog_Printf(1, "TOLVU model file '%s': %s\n", file, skipped);
      return true;
    };
    // failed names the file to blame. An empty string means CheckBody has already logged its own
    // reason.
    const char* failed = nullptr;
    if (!tolvu_InitializeModel(type, m_store, int(m_storeLength), m_modelFile))
      failed = m_modelFile;
    else if (!said(m_modelFile) || !Evaluate(1, 0, 0.0, false))
      failed = m_modelFile;
    else if (!tolvu_InitializeData(type, m_store, int(m_storeLength), m_dataFile))
      failed = m_dataFile;
    else if (!said(m_dataFile) || !CheckBody(m_modelFile[0] == ' ' ? m_dataFile : m_modelFile))
      failed = "";
    loaded = failed == nullptr;
    if (loaded)
      SaveStore();
    else if (*failed)
      VQlog_Printf(1, "TOLVU model file '%s' cannot be read: %s\n", failed, tolvu_GetLastError());
  } else {
    // Without reload, the backup becomes the store again, including the inputs and poses that were
    // saved with it.
    RestoreStore();
  }
  if (!loaded) {
    // Leave nothing half-read behind: a zeroed store, which is no longer evaluated.
    std::memset(m_store, 0, sizeof(double) * m_storeLength);
    m_initialised = 0;
    return m_modelFile ? VQerror_Fail(VQERR_FILE_TYPE) : false;
  }
  // Only a successful reload marks the car initialised; Reset(false) leaves the flag as it was.
  if (reload && m_dataFile) m_initialised = 1;

  m_presetTorque.Set(0, 0, 0);
  m_presetForce.Set(0, 0, 0);
  m_worldMatrixValid = 0;
  m_inverseValid = 0;
  m_body.worldCentresValid = 0;

  // X_COG(1) and the two elements after it hold the centre of gravity in model axes. The bound
  // check makes sure all three are variables: k + 1 must stay below V.
  const int k = tolvu_GetVarIndex(type, "X_COG(1)");
  if (k >= 1 && uint32_t(k) + 2 <= m_variableCount)
    m_centreOfGravity = TolvuFrame_ToEngine(&m_store[k - 1]);
  else
    m_centreOfGravity.Set(0, 0, 0);
  VQVector offset = m_centreOfGravity;
  // Full-rate cars double the horizontal offset used for placement. A centre of gravity of (0.5,
  // 0.1, 0.3) becomes an offset of (1.0, 0.2, 0.3).
  if (IsFullRate()) {
    offset.x *= 2.0f;
    offset.y *= 2.0f;
  }
  // The offset is rotated into the start heading before it is added to the start position, so the
  // same offset holds for any start angle.
  VQMatrix rotation;
  rotation.MakeRotation(m_startAngles);
  VQVector position;
  rotation.TransformPoint(position, offset);
  position = m_startPosition + position;
  SetPosition(position);
  SetOrientationAngles(m_startAngles);
  m_lastPosition = position;

  // The library's first call fills the pose block that GetBodyMatrix reads next. On failure the
  // store is zeroed, as for a failed load.
  if (!Evaluate(1, 0, 0.0, false)) {
    std::memset(m_store, 0, sizeof(double) * m_storeLength);
    return VQerror_Fail(VQERR_NOT_SUPPORTED);
  }

  VQMatrix body;
  GetBodyMatrix(body);
  // The previous world centres of the collision spheres start at their placed positions.
  for (uint32_t i = 0; i < m_body.sphereCount; ++i)
    body.TransformPoint(m_body.previousWorldCentres[i], m_body.localCentres[i]);
  m_body.trackContactBits = 0;
  m_body.bodyContactBits = 0;
  // Per-wheel ground memory is cleared, so the first queries after placement start without hints.
  for (int w = 0; w < 4; ++w) {
    m_wheelMaterial[w] = 0;
    m_wheelContact[w].Set(0, 0, 0);
    m_wheelHint[w] = 0;
  }
  return true;
}

// ---------------------------------------------------------------- stepping

// A car whose initialisation failed holds no model data (a zeroed store): it is never
// evaluated, so it neither moves nor turns unstable.
void TolvuCarModel::Prepare(int, float time) {
  // Disabled and uninitialised cars skip evaluation entirely.
  if (!m_enabled || !m_initialised) return;
  m_lastPosition = GetPosition();
  // The derivatives of the last step are copied before the evaluation overwrites them; Integrate
  // uses them as fp.
  std::memcpy(m_previousDerivatives, m_store + m_variableCount + m_stateCount,
              sizeof(double) * m_stateCount);
  // If the evaluation fails, Evaluate has already cleared m_initialised and the cached matrices
  // are left as they were.
  if (!Evaluate(0, 1, double(time), true)) return;
  m_worldMatrixValid = 0;
  m_inverseValid = 0;
  m_body.worldCentresValid = 0;
}

bool TolvuCarModel::Unstable(uint32_t i) {
  // Only the state section is tested. i counts from 0, while the log numbers states from 1.
  const double x = m_store[m_variableCount + i];
  // Written so that a NaN counts as unstable too.
  if (std::fabs(x) <= kInstability) return false;
  VQlog_Printf(1, "Instab. in model car : %d, state %d\n", int(m_modelType), int(i + 1));
  // The car returns to its start placement from the backup store, without reading any files.
  Reset(false);
  return true;
}

void TolvuCarModel::Step(int bodyNumber, float time, float dt) {
  // The post-step callback runs only after a complete integration, not after an unstable state or
  // a failed evaluation.
  if (Integrate(bodyNumber, time, dt) && m_postStepCallback)
    m_postStepCallback(this, dt, m_postStepUserData);
}

bool TolvuCarModel::Integrate(int, float time, float dt) {
  if (!m_enabled || !m_initialised) return false;
  const uint32_t V = m_variableCount, S = m_stateCount, N = m_inertiaStateCount;
  double* x = m_store + V;
  const double* f = m_store + V + S;
  const double* fp = m_previousDerivatives;
  // Two-step Adams-Bashforth: x += dt (1.5 f - 0.5 fp), written as (3 f - fp) dt/2. With dt 0.01,
  // f 2 and fp 1, x grows by 0.025.
  const double h = double(dt) * 0.5;

  // The first N states, the inertia states, are advanced after a mode-2 evaluation. The library is
  // then evaluated in mode 1 before the remaining states are advanced.
  if (!Evaluate(0, 2, double(time), true)) return false;
  for (uint32_t i = 0; i < N; ++i) {
    // An unstable state ends the step at once; Unstable has already reset the car.
    if (Unstable(i)) return false;
    x[i] = x[i] + (3.0 * f[i] - fp[i]) * h;
  }
  if (!Evaluate(0, 1, double(time), true)) return false;
  for (uint32_t i = N; i < S; ++i) {
    if (Unstable(i)) return false;
    x[i] = x[i] + (3.0 * f[i] - fp[i]) * h;
  }
  // Both matrix caches are rebuilt from the new store when they are next requested.
  m_worldMatrixValid = 0;
  m_inverseValid = 0;
  return true;
}

// ---------------------------------------------------------------- poses and forces

bool TolvuCarModel::GetPoseMatrix(int pose, VQMatrix& m) const {
  // Poses follow the inputs, starting at V + 2S + 6, with 12 doubles each: the position, then a
  // 3x3 rotation. For model 2, pose 10 ends at 2523 + 94 + 6 + 120 = 2743, the whole store.
  if (pose < 1 || pose > 10 || !m_storeLength) return false;
  const double* p = m_store + m_variableCount + 2 * m_stateCount + 6 + 12 * (pose - 1);
  const double* r = p + 3;
  // The rotation elements are swapped and negated to match the axis mapping: the x and y rows and
  // columns trade places, and entries that mix z with x or y change sign.
  m.m[0] = float(r[4]);
  m.m[1] = float(r[3]);
  m.m[2] = float(-r[5]);
  m.m[4] = float(r[1]);
  m.m[5] = float(r[0]);
  m.m[6] = float(-r[2]);
  m.m[8] = float(-r[7]);
  m.m[9] = float(-r[6]);
  m.m[10] = float(r[8]);
  // Elements 3, 7, 11 and 15 are never written, so the caller's matrix keeps them.
  const VQVector t = TolvuFrame_ToEngine(p);
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  return true;
}

void TolvuCarModel::GetTransforms(VQTransformNode* body, VQTransformNode* wheel1,
                                  VQTransformNode* wheel2, VQTransformNode* wheel3,
                                  VQTransformNode* wheel4, VQTransformNode* last) {
  // Null nodes are skipped, so a caller can ask for only the poses it needs.
  if (!m_enabled || !m_storeLength) return;
  VQTransformNode* const nodes[6] = {body, wheel1, wheel2, wheel3, wheel4, last};
  const int poses[6] = {TOLVU_POSE_BODY, TOLVU_POSE_WHEEL1, TOLVU_POSE_WHEEL1 + 1,
                        TOLVU_POSE_WHEEL1 + 2, TOLVU_POSE_WHEEL1 + 3, TOLVU_POSE_LAST};
  for (int i = 0; i < 6; ++i)
    if (nodes[i]) GetPoseMatrix(poses[i], nodes[i]->m_matrix);
}

const VQMatrix* TolvuCarModel::GetWorldMatrix() {
  // The matrix is built once per store change; Prepare, Integrate and Reset clear the flag.
  if (!m_worldMatrixValid) {
    GetPoseMatrix(TOLVU_POSE_BODY, m_worldMatrix);
    m_worldMatrixValid = 1;
  }
  return &m_worldMatrix;
}

const VQMatrix* TolvuCarModel::GetInverseWorldMatrix() {
  if (!m_inverseValid) {
    // The inverse is built from the cached world matrix, so it follows the same invalidation.
    GetWorldMatrix()->GetRigidInverse(m_inverseWorldMatrix);
    m_inverseValid = 1;
  }
  return &m_inverseWorldMatrix;
}

VQVector& TolvuCarModel::GetVL100(VQVector& out) { return out = Mapped(m_localVelocity); }
VQVector& TolvuCarModel::GetOL100(VQVector& out) { return out = Mapped(m_angularVelocity); }
VQVector& TolvuCarModel::GetCentreOfGravity(VQVector& out) { return out = m_centreOfGravity; }

void TolvuCarModel::ApplyForceAtPoint(const VQVector& force, const VQVector& point) {
  // The torque about the centre of gravity is r × force, in engine axes; the Add functions convert
  // both results to the model frame.
  const VQVector r = point - m_centreOfGravity;
  AddExternalForce(force);
  VQVector t;
  r.Cross(force, t);
  AddExternalTorque(t);
}

void TolvuCarModel::SetExternalTorque(const VQVector& t) { MapIn(m_externalTorque, t); }
void TolvuCarModel::AddExternalTorque(const VQVector& t) {
  // A model without an external-torque variable ignores the call; the force functions behave the
  // same way.
  if (!m_externalTorque) return;
  double m[3];
  TolvuFrame_ToModel(t, m);
  for (int k = 0; k < 3; ++k) m_externalTorque[k] += m[k];
}
VQVector& TolvuCarModel::GetExternalTorque(VQVector& out) { return out = Mapped(m_externalTorque); }
void TolvuCarModel::SetExternalForce(const VQVector& f) { MapIn(m_externalForce, f); }
void TolvuCarModel::AddExternalForce(const VQVector& f) {
  if (!m_externalForce) return;
  double m[3];
  TolvuFrame_ToModel(f, m);
  for (int k = 0; k < 3; ++k) m_externalForce[k] += m[k];
}

// ---------------------------------------------------------------- accessors

VQVector TolvuCarModel::GetPosition() const { return Mapped(m_position); }

void TolvuCarModel::SetPosition(const VQVector& p) {
  MapIn(m_position, p);
  MapIn(m_positionState, p);
}

void TolvuCarModel::SetOrientationAngles(const VQVector& angles) {
  // A heading-only rotation with cosine first and sine last. The angle is negated because the
  // model's z points down, so heading π/2 gives about (0.707, 0, 0, -0.707).
  const double half = -0.5 * double(angles.z);
  const double e[4] = {std::cos(half), 0.0, 0.0, std::sin(half)};
  for (int i = 0; i < 4; ++i) {
    // The variable and its state copy are written together, as in SetPosition.
    if (m_orientation) m_orientation[i] = e[i];
    if (m_orientationState) m_orientationState[i] = e[i];
  }
}

void TolvuCarModel::GetOrientation(float out[4]) const {
  for (int i = 0; i < 4; ++i) out[i] = m_orientation ? float(m_orientation[i]) : 0.0f;
}

void TolvuCarModel::SetOrientation(const float in[4]) {
  for (int i = 0; i < 4; ++i) {
    if (m_orientation) m_orientation[i] = in[i];
    if (m_orientationState) m_orientationState[i] = in[i];
  }
}

// A vector's length is the same in either frame, so the model's velocity is used without mapping.
double TolvuCarModel::GetSpeed() const {
  if (!m_velocity) return 0.0;
  return std::sqrt(m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1] +
                   m_velocity[2] * m_velocity[2]);
}

VQVector TolvuCarModel::GetVelocity() const { return Mapped(m_velocity); }

void TolvuCarModel::SetVelocity(const VQVector& v) {
  MapIn(m_velocity, v);
  MapIn(m_velocityState, v);
}

void TolvuCarModel::SetAngularVelocity(const VQVector& w) {
  MapIn(m_angularVelocity, w);
  MapIn(m_angularVelocityState, w);
}

void TolvuCarModel::AddFuel(float amount) {
  if (!m_fuelMass) return;
  // A negative amount lowers the fuel mass, which is clamped at zero.
  const double v = *m_fuelMass + amount;
  *m_fuelMass = v < 0.0 ? 0.0 : v;
}

double TolvuCarModel::GetWheelValueA(int w) const { return w >= 0 && w < 4 ? Value(m_wheelValueA[w]) : 0.0; }
double TolvuCarModel::GetWheelValueB(int w) const { return w >= 0 && w < 4 ? Value(m_wheelValueB[w]) : 0.0; }
double TolvuCarModel::GetWheelLoad(int w) const { return w >= 0 && w < 4 ? Value(m_wheelLoad[w]) : 0.0; }

// ---------------------------------------------------------------- store

void TolvuCarModel::GetStateArrays(double** previous, double** derivatives, double** states) {
  // Each out pointer may be null and is then skipped.
  if (previous) *previous = m_previousDerivatives;
  if (derivatives) *derivatives = m_store + m_variableCount + m_stateCount;
  if (states) *states = m_store + m_variableCount;
}

// The whole capacity is copied, inputs and poses included.
void TolvuCarModel::SaveStore() { std::memcpy(m_backupStore, m_store, sizeof(double) * m_capacity); }
void TolvuCarModel::RestoreStore() { std::memcpy(m_store, m_backupStore, sizeof(double) * m_capacity); }

// Uses the same little-endian layout as TolvuCarModel_WriteDefaultStoreFile, and the same
// replacing write.
bool TolvuCarModel::WriteStoreFile(const char* name) const {
  if (!name || !m_storeLength) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  std::vector<uint8_t> bytes(size_t(m_storeLength) * 8);
  for (uint32_t i = 0; i < m_storeLength; ++i) {
    uint64_t v;
    std::memcpy(&v, &m_store[i], 8);
    for (int b = 0; b < 8; ++b) bytes[8 * i + b] = uint8_t(v >> (8 * b));
  }
  return vqfileio::WriteWholeFile(name, bytes.data(), bytes.size());
}

// The classes of the game's data hold masses of 800 to 2400 kg, axles of 60 kg, inertia factors
// of 0.13 to 0.15, a wheelbase of 2.6 m, tracks of 1.7 to 2.0 m, wheels of 0.4 m radius, the rear
// at -0.6 m, the front at 3.5 m and the roof at -1.8 m (the model's z axis points down).
const TolvuCarModel::BodyRange TolvuCarModel::kBodyRanges[] = {
    {"M_CAR", 80.0, 24000.0}, {"M_AXLE", 6.0, 600.0},   {"K_ROLL", 0.013, 1.3},
    {"K_PITCH", 0.015, 1.5},  {"K_YAW", 0.015, 1.5},    {"DX_AXLES", 0.26, 26.0},
    {"DY_AXLES", 0.17, 20.0}, {"R_WHEEL", 0.04, 4.0},   {"X_REAR", -6.0, -0.06},
    {"X_FRONT", 0.35, 35.0},  {"Z_ROOF", -18.0, -0.18},
};
const size_t TolvuCarModel::kBodyRangeCount = std::size(kBodyRanges);

// A variable the model does not have is skipped rather than treated as a failure.
bool TolvuCarModel::CheckBody(const char* file) const {
  for (const BodyRange& range : kBodyRanges) {
    const double* value = Lookup(range.name);
    if (!value || (*value >= range.lowest && *value <= range.highest)) continue;
    VQlog_Printf(1, "Model data file '%s' is damaged: %s is %g, which no car can have (%g to %g)",
                 file ? file : "", range.name, *value, range.lowest, range.highest);
    return false;
  }
  return true;
}

bool TolvuCarModel::ReadStoreFile(const char* name) {
  if (!name || !m_storeLength) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // For a non-file or an oversized file, the open failure keeps the file layer's reason, as
  // vqfileio's whole-file read does.
  FILE* f = VQfile_Open(name, "rb");
  if (!f)
    return VQerror_Fail(g_VQerror == VQERR_NOT_A_FILE || g_VQerror == VQERR_FILE_TOO_LARGE
                            ? g_VQerror
                            : VQERR_OPEN_INPUT);
  // One byte more than the store is requested, so a longer file reads too many bytes and is
  // refused.
  std::vector<uint8_t> bytes(size_t(m_storeLength) * 8 + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // Exactly the store: a short image would leave variables unset, a longer one is another model.
  if (got != size_t(m_storeLength) * 8) return VQerror_Fail(VQERR_FILE_TYPE);
  for (uint32_t i = 0; i < m_storeLength; ++i) {
    uint64_t v = 0;
    // Bytes are assembled least significant first, the reverse of WriteStoreFile.
    for (int b = 0; b < 8; ++b) v |= uint64_t(bytes[8 * i + b]) << (8 * b);
    std::memcpy(&m_store[i], &v, 8);
  }
  for (uint32_t i = 0; i < m_storeLength; ++i) {
    const double x = std::fabs(m_store[i]);
    // Each magnitude must be 0 or between 1e-60 and 1e12. NaN and infinity fail isfinite.
    if (std::isfinite(x) && (x == 0.0 || (x >= kStoreSmallest && x <= kStoreLargest))) continue;
    VQlog_Printf(1, "Model data file '%s' is damaged: value %u (%s) is %g", name, i + 1,
                 i < m_variableCount ? "a variable" : "a state", m_store[i]);
    return VQerror_Fail(VQERR_FILE_TYPE);
  }
  const struct {
    const double* value;
    const char* name;
    bool zero;
  } masses[] = {
      {m_carMass, "M_CAR", false}, {m_axleMass, "M_AXLE", false}, {m_fuelMass, "M_FUEL", true}};
  // Car and axle masses must be positive, while fuel may also be zero; a mass the model lacks is
  // skipped.
  for (const auto& m : masses)
    if (m.value && !(*m.value > 0.0 || (m.zero && *m.value == 0.0))) {
      VQlog_Printf(1, "Model data file '%s' is damaged: the mass %s is %g", name, m.name, *m.value);
      return VQerror_Fail(VQERR_FILE_TYPE);
    }
  return true;
}
