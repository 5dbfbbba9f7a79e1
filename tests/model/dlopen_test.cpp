// The model library loaded at run time, as a tool, a script or another program loads it: this
// program does not link it, opens the built library with dlopen, binds its exports by name and
// drives cars through them, on the main thread and on threads started after the library came.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model/include/tolvu.h"

namespace {

// The exports this program calls, bound by name.
struct Library {
  void* handle = nullptr;
  int (*GetModelDefinitionSize)(int) = nullptr;
  int (*InitializeModel)(int, double*, int, const char*) = nullptr;
  int (*CallModel)(int, int, int, double, double*, int) = nullptr;
  int (*CallModelWithGround)(int, int, int, double, double*, int, TolvuGroundFunction,
                             void*) = nullptr;
  int (*GetVarIndex)(int, const char*) = nullptr;
  int (*GetNumberOfStates)(int) = nullptr;
  int (*GetNumberOfInertiaStates)(int) = nullptr;
  void* const* exportTable = nullptr;
};

template <typename F>
void Bind(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  EXPECT_NE(reinterpret_cast<void*>(out), nullptr) << name << ": " << dlerror();
}

// Opens the library once for the whole program (a library that cannot be unloaded while a thread
// of it lives is never closed here).
const Library& Loaded() {
  static Library lib = [] {
    Library l;
    l.handle = dlopen(VQ_TOLVU_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
      ADD_FAILURE() << "dlopen " << VQ_TOLVU_LIBRARY << ": " << dlerror();
      return l;
    }
    Bind(l.handle, "tolvu_GetModelDefinitionSize", l.GetModelDefinitionSize);
    Bind(l.handle, "tolvu_InitializeModel", l.InitializeModel);
    Bind(l.handle, "tolvu_CallModel", l.CallModel);
    Bind(l.handle, "tolvu_CallModelWithGround", l.CallModelWithGround);
    Bind(l.handle, "tolvu_GetVarIndex", l.GetVarIndex);
    Bind(l.handle, "tolvu_GetNumberOfStates", l.GetNumberOfStates);
    Bind(l.handle, "tolvu_GetNumberOfInertiaStates", l.GetNumberOfInertiaStates);
    l.exportTable = static_cast<void* const*>(dlsym(l.handle, "tolvu_ExportTable"));
    return l;
  }();
  return lib;
}

// Flat ground at height 0 with the friction of a dry road; counts the queries it answered.
struct Ground {
  long queries = 0;
};
void FlatGround(void* context, double out[8], const double point[3], const double*, double) {
  ++static_cast<Ground*>(context)->queries;
  out[0] = point[0];
  out[1] = point[1];
  out[2] = 0.0;
  out[3] = 0.0;
  out[4] = 0.0;
  out[5] = -1.0;
  out[6] = 1.0;
  out[7] = 0.0001;
}

// One car of a model type at full throttle in first gear on flat ground for `seconds`, with the
// program's two-phase step: mode 1, mode 2, the inertia states, mode 1 again, the other states
// (two-step Adams-Bashforth). Returns its store; *queries the ground queries it made.
std::vector<double> Drive(const Library& lib, int type, double dt, double seconds, long* queries) {
  const int length = lib.GetModelDefinitionSize(type);
  const int states = lib.GetNumberOfStates(type);
  const int inertia = lib.GetNumberOfInertiaStates(type);
  std::vector<double> store(size_t(length), 0.0);
  if (!lib.InitializeModel(type, store.data(), length, nullptr)) return {};
  Ground ground;
  lib.CallModelWithGround(type, 1, 0, 0.0, store.data(), length, FlatGround, &ground);
  // Store blocks: variables, states, derivatives, then the inputs (steer, throttle, brake,
  // clutch, gear, parking brake).
  const int variables = length - 2 * states - 6 - 120;
  double* x = store.data() + variables;
  const double* f = x + states;
  double* input = x + 2 * states;
  input[1] = 1.0;  // throttle
  input[3] = 1.0;  // clutch closed
  input[4] = 1.0;  // first gear
  std::vector<double> previous(size_t(states), 0.0);
  const long steps = std::lround(seconds / dt);
  for (long k = 0; k < steps; ++k) {
    const double t = double(k) * dt;
    std::memcpy(previous.data(), f, sizeof(double) * size_t(states));
    lib.CallModelWithGround(type, 0, 1, t, store.data(), length, FlatGround, &ground);
    lib.CallModelWithGround(type, 0, 2, t, store.data(), length, FlatGround, &ground);
    for (int i = 0; i < inertia; ++i) x[i] += (3.0 * f[i] - previous[i]) * dt * 0.5;
    lib.CallModelWithGround(type, 0, 1, t, store.data(), length, FlatGround, &ground);
    for (int i = inertia; i < states; ++i) x[i] += (3.0 * f[i] - previous[i]) * dt * 0.5;
  }
  *queries = ground.queries;
  return store;
}

constexpr double kDrive = 6.0;  // seconds of each drive

struct DriveCase {
  int type;
  const char* name;
  double dt;  // the step the program gives the model: CAR_1 drives every second sub-step
};

class TolvuRunTimeDrive : public ::testing::TestWithParam<DriveCase> {};

TEST(TolvuRunTimeLoad, ExportsBoundByNameAreTheOrdinalTable) {
  const Library& lib = Loaded();
  ASSERT_NE(lib.handle, nullptr);
  ASSERT_NE(lib.exportTable, nullptr) << dlerror();
  const char* names[TOLVU_EXPORT_COUNT] = {"tolvu_SetEarthDataFunction",
                                           "tolvu_GetNumberOfModelDefinitions",
                                           "tolvu_GetModelDefinitionSize",
                                           "tolvu_InitializeModel",
                                           "tolvu_InitializeData",
                                           "tolvu_CallModel",
                                           "tolvu_GetVarIndex",
                                           "tolvu_Dump",
                                           "tolvu_GetNumberOfStates",
                                           "tolvu_GetNumberOfInertiaStates"};
  for (int i = 0; i < TOLVU_EXPORT_COUNT; ++i)
    EXPECT_EQ(lib.exportTable[i], dlsym(lib.handle, names[i]))
        << "ordinal " << i + 1 << " " << names[i];
}

// Six seconds at full throttle in first gear: the car gets going, every value stays finite and every
// evaluation asked the program's ground for each of the four wheels; a thread started after the
// library was loaded drives the same car to the same bytes, while the main thread drives too.
TEST_P(TolvuRunTimeDrive, DrivesACarThroughItsExportsOnEveryThread) {
  const DriveCase& c = GetParam();
  const Library& lib = Loaded();
  ASSERT_NE(lib.handle, nullptr);
  long queries = 0;
  const std::vector<double> store = Drive(lib, c.type, c.dt, kDrive, &queries);
  ASSERT_EQ(int(store.size()), lib.GetModelDefinitionSize(c.type));
  for (size_t i = 0; i < store.size(); ++i)
    ASSERT_TRUE(std::isfinite(store[i])) << "element " << i + 1;
  // The first call and the two derivative evaluations of each step ask for the ground; the
  // acceleration evaluation works from the forces they found.
  const long evaluations = 1 + 2 * std::lround(kDrive / c.dt);
  EXPECT_EQ(queries, 4 * evaluations);
  const double speed = store[size_t(lib.GetVarIndex(c.type, "VL100(1)") - 1)];
  const double rpm = store[size_t(lib.GetVarIndex(c.type, "RPM1600") - 1)];
  std::printf("%s after %.0f s: %.2f m/s, %.0f rpm\n", c.name, kDrive, speed, rpm);
  EXPECT_GT(speed, 3.0) << c.name << " forward speed at full throttle";
  EXPECT_GT(rpm, 1000.0) << c.name;

  std::vector<double> threadStores[2];
  long threadQueries[2] = {0, 0};
  std::thread others[2];
  for (int t = 0; t < 2; ++t)
    others[t] = std::thread(
        [&, t] { threadStores[t] = Drive(lib, c.type, c.dt, kDrive, &threadQueries[t]); });
  long mainQueries = 0;
  const std::vector<double> again = Drive(lib, c.type, c.dt, kDrive, &mainQueries);
  for (std::thread& t : others) t.join();
  EXPECT_EQ(std::memcmp(again.data(), store.data(), store.size() * sizeof(double)), 0);
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(threadStores[t].size(), store.size());
    EXPECT_EQ(std::memcmp(threadStores[t].data(), store.data(), store.size() * sizeof(double)), 0)
        << "thread " << t;
    EXPECT_EQ(threadQueries[t], queries);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, TolvuRunTimeDrive,
                         ::testing::Values(DriveCase{1, "CAR_1", 0.01},
                                           DriveCase{2, "CAR_2", 0.005}),
                         [](const ::testing::TestParamInfo<DriveCase>& info) {
                           return std::string(info.param.name).erase(3, 1);
                         });

}  // namespace
