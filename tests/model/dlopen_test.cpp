// The model library loaded at run time, as a tool, a script or another program loads it: this
// program does not link it, opens the built library with dlopen, binds its exports by name and
// drives cars through them, on the main thread and on threads started after the library came.
// Whatever such a program hands it (an unknown model type, no store or a short one, a data file
// that cannot be read) is refused with a failure value and a reason, and the program goes on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/include/tolvu.h"
#include "tests/model/test_support.h"

namespace {

// The exports this program calls, bound by name.
struct Library {
  void* handle = nullptr;
  void (*SetEarthDataFunction)(TolvuEarthDataFunction) = nullptr;
  int (*GetNumberOfModelDefinitions)() = nullptr;
  int (*GetModelDefinitionSize)(int) = nullptr;
  int (*InitializeModel)(int, double*, int, const char*) = nullptr;
  int (*InitializeData)(int, double*, int, const char*) = nullptr;
  int (*Dump)(int, double, double*, int) = nullptr;
  const char* (*GetLastError)() = nullptr;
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
    Bind(l.handle, "tolvu_SetEarthDataFunction", l.SetEarthDataFunction);
    Bind(l.handle, "tolvu_GetNumberOfModelDefinitions", l.GetNumberOfModelDefinitions);
    Bind(l.handle, "tolvu_GetModelDefinitionSize", l.GetModelDefinitionSize);
    Bind(l.handle, "tolvu_InitializeModel", l.InitializeModel);
    Bind(l.handle, "tolvu_InitializeData", l.InitializeData);
    Bind(l.handle, "tolvu_Dump", l.Dump);
    Bind(l.handle, "tolvu_GetLastError", l.GetLastError);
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

// Every export called with a model type the library does not know returns its failure value with
// a reason that names the type, and the program goes on: the next call of a known type works.
TEST(TolvuRunTimeLoad, EveryExportRefusesAnUnknownModelTypeAndTheProgramGoesOn) {
  const Library& lib = Loaded();
  ASSERT_NE(lib.handle, nullptr);
  tolvu_test::InPrivateFolder folder;  // a dump that were written would land here
  std::vector<double> store(4000, -7.0);
  double* s = store.data();
  const int n = int(store.size());
  Ground ground;
  struct Call {
    const char* name;
    int failure;  // the value the export returns for an unknown type
    int (*call)(const Library&, int type, double* s, int n, Ground* ground);
  };
  const Call calls[] = {
      {"tolvu_GetModelDefinitionSize", 0,
       [](const Library& l, int t, double*, int, Ground*) { return l.GetModelDefinitionSize(t); }},
      {"tolvu_GetNumberOfStates", 0,
       [](const Library& l, int t, double*, int, Ground*) { return l.GetNumberOfStates(t); }},
      {"tolvu_GetNumberOfInertiaStates", 0,
       [](const Library& l, int t, double*, int, Ground*) {
         return l.GetNumberOfInertiaStates(t);
       }},
      {"tolvu_InitializeModel", 0,
       [](const Library& l, int t, double* s, int n, Ground*) {
         return l.InitializeModel(t, s, n, " ");
       }},
      {"tolvu_InitializeData", 0,
       [](const Library& l, int t, double* s, int n, Ground*) {
         return l.InitializeData(t, s, n, " ");
       }},
      {"tolvu_CallModel", -1,
       [](const Library& l, int t, double* s, int n, Ground*) {
         return l.CallModel(t, 1, 0, 0.0, s, n);
       }},
      {"tolvu_CallModelWithGround", -1,
       [](const Library& l, int t, double* s, int n, Ground* g) {
         return l.CallModelWithGround(t, 0, 1, 0.5, s, n, FlatGround, g);
       }},
      {"tolvu_GetVarIndex", -1,
       [](const Library& l, int t, double*, int, Ground*) { return l.GetVarIndex(t, "M_CAR"); }},
      {"tolvu_Dump", -1,
       [](const Library& l, int t, double* s, int n, Ground*) { return l.Dump(t, 0.0, s, n); }},
  };
  for (int type : {0, -1, 4, 7, 99, INT_MIN, INT_MAX}) {
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
      EXPECT_EQ(c.call(lib, type, s, n, &ground), c.failure);
      const std::string why = lib.GetLastError();
      EXPECT_NE(why.find("unknown model type " + std::to_string(type) + " "), std::string::npos)
          << why;
    }
    lib.SetEarthDataFunction(nullptr);
    EXPECT_STREQ(lib.GetLastError(), "");
    EXPECT_EQ(lib.GetNumberOfModelDefinitions(), 3);
  }
  for (double v : store) ASSERT_EQ(v, -7.0) << "a refused call wrote into the store";
  EXPECT_EQ(ground.queries, 0);
  EXPECT_FALSE(std::filesystem::exists("My_States.mdl"));
  // The program goes on, and a known type works as before; a success leaves no reason.
  EXPECT_EQ(lib.GetModelDefinitionSize(1), 1963);
  EXPECT_STREQ(lib.GetLastError(), "");
  EXPECT_EQ(lib.InitializeModel(1, s, 1963, " "), 1);
  EXPECT_EQ(lib.CallModelWithGround(1, 1, 0, 0.0, s, 1963, FlatGround, &ground), 0);
  EXPECT_EQ(lib.GetVarIndex(1, "M_CAR"), 128);
  EXPECT_EQ(lib.Dump(1, 0.0, s, 1799), 0);
  EXPECT_STREQ(lib.GetLastError(), "");
}

// No store, or one shorter than the model's, is refused before anything is read or written.
TEST(TolvuRunTimeLoad, MissingOrShortStoresAreRefusedUntouched) {
  const Library& lib = Loaded();
  ASSERT_NE(lib.handle, nullptr);
  tolvu_test::InPrivateFolder folder;
  for (int type : {1, 2, 3}) {
    const int full = lib.GetModelDefinitionSize(type);
    const int variables = lib.GetModelDefinitionSize(type) - 2 * lib.GetNumberOfStates(type) -
                          (type == 3 ? 78 : 6 + 120);
    for (int length : {0, 1, variables, full - 1}) {
      SCOPED_TRACE("type " + std::to_string(type) + " length " + std::to_string(length));
      std::vector<double> store(size_t(full), -7.0);
      Ground ground;
      if (length <= variables) {
        EXPECT_EQ(lib.InitializeModel(type, store.data(), length, " "), 0);
        EXPECT_NE(std::string(lib.GetLastError()).find("store too short"), std::string::npos);
        EXPECT_EQ(lib.InitializeData(type, store.data(), length, " "), 0);
        EXPECT_NE(std::string(lib.GetLastError()).find("store too short"), std::string::npos);
      }
      EXPECT_EQ(lib.CallModel(type, 1, 0, 0.0, store.data(), length), -1);
      EXPECT_NE(std::string(lib.GetLastError()).find("store too short"), std::string::npos);
      EXPECT_EQ(lib.CallModelWithGround(type, 1, 0, 0.0, store.data(), length, FlatGround, &ground),
                -1);
      for (double v : store) ASSERT_EQ(v, -7.0);
      EXPECT_EQ(ground.queries, 0);
    }
    EXPECT_EQ(lib.InitializeModel(type, nullptr, full, " "), 0);
    EXPECT_EQ(lib.InitializeData(type, nullptr, full, " "), 0);
    EXPECT_EQ(lib.CallModel(type, 1, 0, 0.0, nullptr, full), -1);
    EXPECT_EQ(lib.CallModelWithGround(type, 1, 0, 0.0, nullptr, full, FlatGround, nullptr), -1);
    EXPECT_EQ(lib.Dump(type, 0.0, nullptr, 10), -1);
    EXPECT_NE(std::string(lib.GetLastError()).find("no store"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists("My_States.mdl"));
}

// A file that is no data file (missing, a folder, a fifo, larger than any data file, random bytes)
// is refused by both set-up calls of both car models at once, with a reason that names the file,
// the line and what was wrong. A data file with lines the library cannot carry out is read: those
// lines are skipped, the result is the usual one, and the first of them is the reason.
TEST(TolvuRunTimeLoad, OnlyWhatIsNoDataFileIsRefusedAndSkippedLinesAreNamed) {
  const Library& lib = Loaded();
  ASSERT_NE(lib.handle, nullptr);
  const std::string good = "a heavier car\nM_CAR 1500\nM_AXLE 70\n";
  std::string noise(100000, '\0');
  std::mt19937 random(20260101u);
  for (char& c : noise) c = char(random() & 0xFF);
  struct Case {
    const char* name;
    std::string contents;  // written to the file unless the case makes something else of it
    int result;            // what both set-up calls return
    const char* reason;    // the reason after "Error in data file: PATH on line " (result 0) or
                           // "Line skipped in data file: PATH on line " (result 1); null: none
    double mass;           // M_CAR after a file that was read
  };
  const Case cases[] = {
      {"missing", "", 0, "0: No such file or directory", 0},
      {"folder", "", 0, "0: it is a folder", 0},
      {"fifo", "", 0, "0: it is not a regular file (a fifo, a device or a socket)", 0},
      {"too large", "", 0, "0: it is 17825792 bytes long, more than a data file can be (16777216)",
       0},
      {"random bytes", noise, 0, "1: holds bytes that are not text", 0},
      {"binary after text", good + std::string("\x01\xFE\xFF\x07\x80 1\n"), 0,
       "4: holds bytes that are not text", 0},
      {"unknown variable", "a newer car\nM_CAR 1200\nNO_SUCH_VAR 3\n", 1,
       "3: no variable named \"NO_SUCH_VAR\"", 1200.0},
      {"garbage text", "Lorem ipsum dolor sit amet\nconsectetur adipiscing elit\nM_CAR 1500\n", 1,
       "2: no variable named \"consectetur\"", 1500.0},
      {"empty", "", 1, "1: the file is empty", 1000.0},
      {"cut inside a name", good.substr(0, 29), 1,
       "3: \"M_AX\" has no value, the rest of the file is not read", 1500.0},
      {"good", good, 1, nullptr, 1500.0},
  };
  for (int type : {1, 2}) {
    const int length = lib.GetModelDefinitionSize(type);
    const int mass = lib.GetVarIndex(type, "M_CAR");
    ASSERT_GT(mass, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      const std::string kind = c.name;
      tolvu_test::TempFile file(c.contents);
      std::string path = file.path();
      if (kind == "missing") path += ".none";
      if (kind == "folder") path = std::filesystem::path(path).parent_path().string();
      if (kind == "fifo") {
        path += ".fifo";
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      }
      if (kind == "too large") std::filesystem::resize_file(path, 17u * 1024u * 1024u);  // sparse
      std::vector<double> store(size_t(length), 0.0);
      EXPECT_EQ(lib.InitializeModel(type, store.data(), length, path.c_str()), c.result);
      const std::string why = lib.GetLastError();
      if (c.reason)
        EXPECT_EQ(why,
                  std::string(c.result ? "Line skipped in data file: " : "Error in data file: ") +
                      path + " on line " + c.reason);
      else
        EXPECT_EQ(why, "");
      if (c.result) {
        EXPECT_EQ(store[size_t(mass - 1)], c.mass);
      }
      EXPECT_EQ(lib.InitializeData(type, store.data(), length, path.c_str()), c.result);
      EXPECT_EQ(lib.GetLastError(), why);
      if (kind == "fifo") std::filesystem::remove(path);
    }
  }
}

}  // namespace
