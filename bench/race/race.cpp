// A field of computer drivers racing a generated track without rendering: the rate is simulated
// race seconds per wall second (counter "sim_s_per_s"; above 1 the field runs faster than real
// time). The same field with the drivers' decisions left out (the cars roll on fixed controls)
// gives the physics-only figure of the same world beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../machine.h"
#include "QVX/race/AIParameters.h"
#include "QVX/race/RaceSession.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/shell/Content.h"
#include "Zentri/collision/VQCollisionWorld.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/vehicle/VQVehicleModel.h"

namespace fs = std::filesystem;

namespace {

const char* const kTrack = "forest";

std::vector<AIParameters> Drivers(uint32_t count) {
  const std::string data = std::string(VQ_GAME_DIR) + "/Data";
  std::ifstream in(data + "/class_AI_" + kTrack + ".bin", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::vector<AIDriverRecord> records;
  AI_Parse(bytes.data(), bytes.size(), records);
  std::vector<AIParameters> out(count);
  for (uint32_t i = 0; i < count && !records.empty(); ++i)
    AIParameters_FromRecord(records[i % records.size()].bytes, &out[i]);
  return out;
}

// A private tracks folder: the first load writes the terrain cache.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("qvx_bench_race_" + std::to_string(::getpid()));
  Folder() {
    fs::remove_all(path);
    fs::create_directories(path);
    for (const auto& e : fs::directory_iterator(fs::path(VQ_GAME_DIR) / "Data" / "Tracks"))
      if (e.path().extension() != ".vqt") fs::copy_file(e.path(), path / e.path().filename());
  }
  ~Folder() { fs::remove_all(path); }
};

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Loads the benchmark's race of `cars` computer drivers and starts it; false (the benchmark
// skipped with the reason) when it cannot be loaded.
bool StartRace(RaceSession& race, const Folder& folder, uint32_t cars, benchmark::State& state) {
  RaceSessionConfig c;
  c.dataFolder = std::string(VQ_GAME_DIR) + "/Data";
  c.tracksFolder = folder.path.string();
  c.track = kTrack;
  c.laps = 100;
  if (!race.Load(c)) {
    state.SkipWithError(race.m_error.c_str());
    return false;
  }
  for (const AIParameters& p : Drivers(cars)) race.AddComputer(p);
  race.Start();
  return true;
}

void RaceField(benchmark::State& state, bool drivers) {
  const uint32_t cars = uint32_t(state.range(0));
  Folder folder;
  g_VQsystem.Init();
  double simulated = 0.0, wall = 0.0, cpu = 0.0, carSteps = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      RaceSession race;
      if (!StartRace(race, folder, cars, state)) break;
      // Through the start sequence to the green light, then 5 s of racing to spread the field.
      while (race.RaceTime() < 5.0f) race.Frame();
      if (!drivers)
        for (uint32_t i = 0; i < race.ParticipantCount(); ++i)
          if (VQVehicleModel* m = race.GetRacer(i)->GetVehicle()) m->m_postStepCallback = nullptr;
      // Car steps: a full-rate body steps in every sub-step of the world, the others in every
      // second one.
      const VQCollisionWorld* world = race.GetTrack().m_world;
      uint32_t fullRate = 0, halfRate = 0;
      for (uint32_t i = 0; world && i < world->GetBodyCount(); ++i)
        if (VQVehicleModel* m = world->GetBody(i)) ++(m->IsFullRate() ? fullRate : halfRate);
      const uint32_t sub0 = world ? world->GetSubStepCounter() : 0;
      state.ResumeTiming();
      const double c0 = ProcessSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      for (int f = 0; f < 60 * 20; ++f) race.Frame();  // 20 s of race clock
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      cpu += ProcessSeconds() - c0;
      const double subSteps = world ? double(world->GetSubStepCounter() - sub0) : 0.0;
      carSteps += subSteps * fullRate + 0.5 * subSteps * halfRate;
      simulated += 20.0;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  g_VQsystem.Shutdown();
  state.counters["sim_s_per_s"] = wall > 0.0 ? simulated / wall : 0.0;
  state.counters["cars"] = cars;
  // Wall time of the whole race frame shared out over the cars' physics steps: one car's step
  // with its ground and contact queries (and, with the drivers, its driver), in microseconds.
  // On a loaded machine the processor time of the process (the same figure) tells more.
  state.counters["us_per_car_step"] = carSteps > 0.0 ? 1e6 * wall / carSteps : 0.0;
  state.counters["cpu_us_per_car_step"] = carSteps > 0.0 ? 1e6 * cpu / carSteps : 0.0;
  std::printf(
      "%s, %u cars: one car's physics step%s %.2f us of processor time (%.2f us wall); %s\n",
      drivers ? "computer race" : "the same without the drivers", cars,
      drivers ? " with its driver" : "", carSteps > 0.0 ? 1e6 * cpu / carSteps : 0.0,
      carSteps > 0.0 ? 1e6 * wall / carSteps : 0.0, bench::MachineLine().c_str());
}

// The same race on 4 physics threads against 1, measured in one run: the race switches between
// the two (it is the same race to the bit either way). Second argument 1: every 30 frames, the
// world using its threads in every frame of the 4-thread stretches (what the threads can give);
// 0: every 5 s over 60 s, the world keeping its threads only while they pay (what the game gets;
// its choice runs on from one 4-thread stretch to the next).
// "speedup": wall time per frame on 1 thread over that on 4; "cpu_ratio": processor time per
// frame on 4 threads over that on 1.
void BM_ThreadsAgainstOne(benchmark::State& state) {
  const uint32_t cars = uint32_t(state.range(0));
  const bool always = state.range(1) != 0;
  const int chunkFrames = always ? 30 : 300;
  const int frames = always ? 1200 : 3600;
  Folder folder;
  g_VQsystem.Init();
  double wall[2] = {0, 0}, cpu[2] = {0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    {
      RaceSession race;
      if (!StartRace(race, folder, cars, state)) break;
      while (race.RaceTime() < 5.0f) race.Frame();
      VQCollisionWorld* world = race.GetTrack().m_world;
      if (!world) {
        state.SkipWithError("no collision world");
        break;
      }
      world->m_alwaysThreads = always;
      state.ResumeTiming();
      for (int chunk = 0; chunk < frames / chunkFrames; ++chunk) {
        const int k = chunk & 1;
        world->SetThreadCount(k ? 4 : 1);
        const double c0 = ProcessSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < chunkFrames; ++f) race.Frame();
        wall[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu[k] += ProcessSeconds() - c0;
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  g_VQsystem.Shutdown();
  state.counters["cars"] = cars;
  state.counters["speedup"] = wall[1] > 0 ? wall[0] / wall[1] : 0.0;
  state.counters["cpu_ratio"] = cpu[0] > 0 ? cpu[1] / cpu[0] : 0.0;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "computer race, %u cars, 4 physics threads over 1 (%s): speed-up %.2f of the race "
      "frame, processor time per frame %.2f, load average %.1f\n",
      cars, always ? "threads in every frame" : "threads kept while they pay, as in the game",
      wall[1] > 0 ? wall[0] / wall[1] : 0.0, cpu[0] > 0 ? cpu[1] / cpu[0] : 0.0, load[0]);
}

void BM_ComputerRace(benchmark::State& state) { RaceField(state, true); }
void BM_PhysicsOnly(benchmark::State& state) { RaceField(state, false); }

BENCHMARK(BM_ComputerRace)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PhysicsOnly)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ThreadsAgainstOne)
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({8, 1})
    ->Args({32, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
