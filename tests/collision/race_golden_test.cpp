// The full race field (1 CAR_2 and 31 CAR_1 cars, as the collision benchmark drives them) for
// 20 simulated seconds, with and without rescues, compared store by store against hashes
// recorded from the engine as it was before the physics was optimised and made parallel: any
// change of a single result bit in any car shows here. The same run on several threads must give
// the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Zentri/collision/VQCollisionWorld.h"
#include "Zentri/collision/VQSampleTrack.h"
#include "Zentri/vehicle/TolvuCarModel.h"

namespace {

constexpr int kCars = 32;
constexpr int kFramesPerSecond = 60;
constexpr int kSeconds = 20;

VQSampleTrack& Track() {
  static VQSampleTrack* track = [] {
    auto* t = new VQSampleTrack;
    t->BuildTerrain();
    return t;
  }();
  return *track;
}

// FNV-1a over the bytes of the store and the previous derivatives (what the next step reads).
uint64_t StoreHash(TolvuCarModel& car) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  add(car.GetStore(), car.GetStoreSize());
  double* previous = nullptr;
  car.GetStateArrays(&previous, nullptr, nullptr);
  add(previous, sizeof(double) * car.GetStateCount());
  return h;
}

// A car whose thread the system keeps waiting now and then: every tenth step takes a
// millisecond longer, so that the other threads find its lane unfinished and take its items.
class StalledCar : public TolvuCarModel1 {
 public:
  bool Integrate(int bodyNumber, float time, float dt) override {
    if (++m_steps % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TolvuCarModel1::Integrate(bodyNumber, time, dt);
  }

 private:
  int m_steps = 0;
};

struct RaceField {
  VQCollisionWorld world;
  std::vector<std::unique_ptr<TolvuCarModel>> cars;

  // stalled: the index of a car that is a StalledCar, -1 for none; count: the first cars of the
  // field only. The world steps on all its threads in every frame, unless tuned: then it moves
  // between its threads and the calling thread alone as they pay.
  explicit RaceField(uint32_t threads, int stalled = -1, int count = kCars, bool tuned = false) {
    const std::string high = "golden_high_" + std::to_string(::getpid()) + ".bin";
    const std::string mid = "golden_mid_" + std::to_string(::getpid()) + ".bin";
    VQSampleTrack::SetCurrent(&Track());
    EXPECT_TRUE(TolvuCarModel_WriteDefaultStoreFile(2, high.c_str()));
    EXPECT_TRUE(TolvuCarModel_WriteDefaultStoreFile(1, mid.c_str()));
    world.SetTrackQuery(VQSampleTrack::SweepSphere);
    world.SetTrackNearQueries(VQSampleTrack::NearTrack, VQSampleTrack::SweepNear);
    world.SetThreadCount(threads);
    world.m_alwaysThreads = !tuned;
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<TolvuCarModel> car;
      VQVector start;
      if (i == 0) {
        car = std::make_unique<TolvuCarModel2>();
        start.Set(0, -10, 0);
      } else {
        car = i == stalled ? std::make_unique<StalledCar>() : std::make_unique<TolvuCarModel1>();
        start.Set(-42.0f + 12.0f * float((i - 1) % 8), -20.0f - 8.0f * float((i - 1) / 8), 0);
      }
      Track().AddCarSpheres(*car);
      EXPECT_TRUE(car->Initialize(nullptr, (i == 0 ? high : mid).c_str(), start, {0, 0, 0},
                                  VQSampleTrack::GroundHeight));
      car->SetGear(2);
      car->SetClutch(1.0f);
      car->SetThrottle(i % 3 == 0 ? 1.0f : 0.6f);
      car->SetSteering(i % 2 ? 0.05f : -0.05f);
      world.AddBody(car.get());
      cars.push_back(std::move(car));
    }
    std::remove(high.c_str());
    std::remove(mid.c_str());
  }

  // Drives 20 s in frames of 1/60 s. With rescues, every 3 s a quarter of the field (a different
  // quarter each time) is put back on its start place, as the race does with a stuck car; the
  // drivers also brake and turn now and then so that the cars meet each other and the walls.
  // between(frame) runs before each frame.
  std::vector<uint64_t> Run(bool rescues, const std::function<void(int)>& between = {}) {
    const int count = int(cars.size());
    float time = 0.0f;
    for (int f = 0; f < kSeconds * kFramesPerSecond; ++f) {
      if (between) between(f);
      if (rescues && f > 0 && f % (3 * kFramesPerSecond) == 0) {
        const int round = f / (3 * kFramesPerSecond);
        for (int i = 0; i < count; ++i)
          if ((i + round) % 4 == 0) cars[size_t(i)]->Reset(false);
      }
      if (rescues && f % (2 * kFramesPerSecond) == kFramesPerSecond) {
        for (int i = 0; i < count; ++i) {
          cars[size_t(i)]->SetBrake(i % 5 == f % 5 ? 1.0f : 0.0f);
          cars[size_t(i)]->SetSteering(i % 2 ? 0.2f : -0.15f);
        }
      }
      world.Step(time, 1.0f / kFramesPerSecond);
      time += 1.0f / kFramesPerSecond;
    }
    std::vector<uint64_t> hashes;
    for (auto& c : cars) hashes.push_back(StoreHash(*c));
    return hashes;
  }
};

// Recorded from the single-threaded engine before any optimisation. The rescued field brakes
// now and then: its CAR_1 stores were recorded again when the brake element of a stopped car
// became critically damped, and again when a car at rest came to be held by the brake instead of
// being sprung back by it (the plain field never brakes and kept its values). The CAR_2 car's
// store in both fields, and in the plain field those of the three CAR_1 cars it meets, were
// recorded again when its lagged tyre slips came to be measured against at least 2 m/s of
// forward speed (its wheel spin no longer changes sign from step to step as it pulls away).
// The plain field, whose neighbours steer into each other, was recorded again when cars came to
// push each other in the ground plane at the height of their centres of mass, and again when
// that direction came to be taken from the centres' difference (the optimised and the checked
// builds had given it different last bits).
const uint64_t kPlain[kCars] = {
    0x6e9a02bc2b5de7cfull,
    0x8869595f33123a0full,
    0x6a17ce85ce6707e8ull,
    0xd8f3e1fbecc35e85ull,
    0x3359398f5e48bc91ull,
    0x3b3cbeade4ca3228ull,
    0x7886aebd333617fdull,
    0x08822a247511a7b3ull,
    0xc0af7515d4ba861aull,
    0xdb2c82280ada24f1ull,
    0xa1b2bf24ba12d1beull,
    0x13442bc28325a3adull,
    0x788762c3ba79cd55ull,
    0xdbd49291ee8c04cdull,
    0x48af6b199d1d3616ull,
    0x8a8de7da7c4b6c0full,
    0x9323dc21a2fee77aull,
    0xef03e0fedf11de3eull,
    0x03fe87458d0a994full,
    0x29d0d7773b4b0365ull,
    0xd86d18197d231e35ull,
    0xc9824021586a5985ull,
    0xddf4ac8b2a9685f0ull,
    0x17155ef84040133aull,
    0xb78c61569bb5e6baull,
    0x9df0601f30d05038ull,
    0x39d2be2f770a571aull,
    0x7992033a24d646d1ull,
    0x2ab813b86c360e52ull,
    0x2ac7a089e8ce78adull,
    0xa69399742ed34950ull,
    0xefa7b47b8a8e54acull,
};
const uint64_t kRescued[kCars] = {
    0xd4f84aad666f741dull,
    0x896df2356f34801full,
    0x59e5b8a81c4227e5ull,
    0x7e4c5dd7978571f3ull,
    0x681262a4ba233cfcull,
    0x9fff224fc424ad12ull,
    0x109acf85ee15a011ull,
    0xc2c5faed318ec6d7ull,
    0xed2ed39f3bdabd4full,
    0xcc01869376c64f47ull,
    0xcadd5dd71c8eb6ceull,
    0x460374e0f0a84b1bull,
    0x1fe3adcf22f3ffa4ull,
    0x814b65cdc7e30c1eull,
    0x81c0a59377fb0459ull,
    0x48ff0b52c353f3afull,
    0xa39c26207e32b647ull,
    0xc77e3a07c4fb8834ull,
    0xe8ef89540bbeeed5ull,
    0x82d4b7f92c2a8806ull,
    0x43c0b8e41a26397eull,
    0x41bb12e0273f21a9ull,
    0xc6392805bf1b27bdull,
    0x51e769c7eb238456ull,
    0x0ae8a4b1b0d56994ull,
    0x1b97da829651d527ull,
    0x7d3956106affdc51ull,
    0x9037ce2511929512ull,
    0x69a70df8ff44f81full,
    0xd9054da85f9e9a3dull,
    0x5cb932a7cc3d869full,
    0x657253190c76ff22ull,
};

void Compare(const std::vector<uint64_t>& got, const uint64_t (&want)[kCars], const char* what) {
  std::string table;
  int differing = 0;
  for (int i = 0; i < kCars; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "    0x%016llxull,\n", static_cast<unsigned long long>(got[size_t(i)]));
    table += line;
    if (got[size_t(i)] != want[i]) ++differing;
  }
  EXPECT_EQ(differing, 0) << what << ": stores of " << differing << " cars differ; this run gave\n"
                          << table;
}

class RaceGolden : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RaceGolden, StoresMatchWithoutRescues) {
  RaceField field(GetParam());
  Compare(field.Run(false), kPlain, "without rescues");
}

TEST_P(RaceGolden, StoresMatchWithRescues) {
  RaceField field(GetParam());
  Compare(field.Run(true), kRescued, "with rescues");
}

// The world that chooses between its threads and one thread as they pay: it steps some frames
// each way (a probe on one thread comes first), and the bytes stay those of one thread.
TEST_P(RaceGolden, StoresMatchWhenTheWorldChoosesItsThreads) {
  RaceField field(GetParam(), -1, kCars, true);
  Compare(field.Run(true), kRescued, "with rescues, the threads chosen");
  const uint32_t all = field.world.GetSubStepCounter(), onThreads = field.world.GetSubStepsOnThreads();
  if (GetParam() > 1) {
    EXPECT_GE(onThreads, 12u);  // a probe of 4 frames of 3 or 4 sub-steps at least
    EXPECT_GE(all - onThreads, 12u);
  } else {
    EXPECT_EQ(onThreads, 0u);
  }
}

// Cars in the middle and at the end of a lane, and the car of the calling thread's lane.
TEST_P(RaceGolden, StoresMatchWhenAThreadIsKeptWaiting) {
  for (int stalled : {1, 12, 31}) {
    RaceField field(GetParam(), stalled);
    Compare(field.Run(true), kRescued, "with rescues and a thread kept waiting");
  }
}

// Cars leaving the world and coming back (at the end of its list) between frames, and more
// threads than cars: the same bytes as on one thread.
TEST(RaceThreads, ChangedFieldsAndSpareThreadsGiveTheBytesOfOneThread) {
  auto changing = [](uint32_t threads) {
    RaceField field(threads);
    return field.Run(true, [&field](int frame) {
      for (int i = 5; i < 10; ++i) {
        if (frame == 300) field.world.RemoveBody(field.cars[size_t(i)].get());
        if (frame == 600) {
          EXPECT_TRUE(field.world.AddBody(field.cars[size_t(i)].get()));
        }
      }
    });
  };
  EXPECT_EQ(changing(4), changing(1));
  auto small = [](uint32_t threads) { return RaceField(threads, -1, 3).Run(true); };
  EXPECT_EQ(small(8), small(1));
}

// Callbacks as a race has them: each car's driver, called after every step, steers after the
// car ahead of it in the list and draws from one random sequence that all drivers share; the
// contact callback hears every new contact. On every thread count the callbacks come in the
// same order with the same values, and the stores end the same.
struct CallbackLog {
  std::vector<RaceField*> fields;
  std::vector<uint64_t> calls;  // what each callback was given, in the order of the calls
  uint32_t random = 12345;
};
CallbackLog* g_callbacks = nullptr;

uint64_t Bits(const VQVector& v) {
  uint32_t x, y, z;
  std::memcpy(&x, &v.x, 4);
  std::memcpy(&y, &v.y, 4);
  std::memcpy(&z, &v.z, 4);
  return (uint64_t(x) << 32 | y) ^ uint64_t(z) << 11;
}

void Driver(VQVehicleModel* body, float dt, uintptr_t user) {
  RaceField& field = *g_callbacks->fields.back();
  const size_t i = size_t(user);
  const VQVector ahead = field.cars[i ? i - 1 : field.cars.size() - 1]->GetPosition();
  const VQVector here = body->GetPosition();
  g_callbacks->random = g_callbacks->random * 1664525u + 1013904223u;
  const float noise = float(g_callbacks->random >> 16) / 65536.0f - 0.5f;
  body->SetSteering(0.02f * (ahead.x - here.x) + 0.05f * noise);
  float bits;
  std::memcpy(&bits, &dt, 4);
  g_callbacks->calls.push_back(uint64_t(i) << 40 ^ Bits(here) ^ uint64_t(bits * 1000.0f));
}

void LogContact(VQVehicleModel* body, VQVehicleModel* other, const VQContactMaterial*,
                const VQContactMaterial*, const VQVector& point, const VQVector& velocity, uintptr_t) {
  RaceField& field = *g_callbacks->fields.back();
  auto index = [&field](VQVehicleModel* m) {
    for (size_t k = 0; k < field.cars.size(); ++k)
      if (field.cars[k].get() == m) return uint64_t(k + 1);
    return uint64_t(0);
  };
  g_callbacks->calls.push_back((index(body) << 56 | index(other) << 48) ^ Bits(point) ^
                               Bits(velocity) << 1);
}

TEST(RaceThreads, CallbacksComeInTheSameOrderWithTheSameValuesOnEveryThreadCount) {
  auto run = [](uint32_t threads, std::vector<uint64_t>* calls) {
    CallbackLog log;
    g_callbacks = &log;
    RaceField field(threads);
    log.fields.push_back(&field);
    field.world.m_contactCallback = LogContact;
    for (size_t i = 0; i < field.cars.size(); ++i) {
      field.cars[i]->m_postStepCallback = Driver;
      field.cars[i]->m_postStepUserData = i;
    }
    std::vector<uint64_t> hashes = field.Run(true);
    *calls = std::move(log.calls);
    g_callbacks = nullptr;
    return hashes;
  };
  std::vector<uint64_t> one, four;
  const std::vector<uint64_t> stores = run(1, &one);
  EXPECT_EQ(run(4, &four), stores);
  EXPECT_GT(one.size(), size_t(kCars) * kSeconds * 100);  // every step of every car, and contacts
  EXPECT_EQ(four.size(), one.size());
  EXPECT_TRUE(four == one) << "the callbacks differ";
}

INSTANTIATE_TEST_SUITE_P(Threads, RaceGolden, ::testing::Values(1u, 3u, 4u),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
