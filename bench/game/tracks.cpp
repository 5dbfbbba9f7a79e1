// Tracks: a load of a generated track with its terrain built from the scene (cold) against one
// that reads the terrain cache, a load at each of the three detail levels, the terrain step alone
// both ways (the cache must be at least ten times faster), and one race frame (physics sub-steps,
// lap tracking, race states) with 32 cars of the CAR_1 model on the grid of a track.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/Content.h"
#include "Zentri/collision/VQTerrainTree.h"
#include "Zentri/devices/display/VQSoftwareDisplayDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQlog.h"
#include "Zentri/vehicle/TolvuCarModel.h"

namespace fs = std::filesystem;

namespace {

// A single shared setup for every track benchmark, reached through TheWorld(). Its services point
// at this object's own devices, weather and materials, so any Track that copies them depends on
// this World staying alive.
struct World {
  World() {
    VQlog_SetFileName(nullptr);
    g_VQsystem.Init();
    dir = fs::temp_directory_path() / ("bench_tracks_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Tracks");
    const fs::path data = fs::path(VQ_GAME_DIR) / "Data";
    // Every file except the .vqt terrain caches is copied into a private Tracks folder. Each run
    // therefore starts with no cache, and the caches that loads write stay out of the game's data
    // tree.
    for (const auto& e : fs::directory_iterator(data / "Tracks"))
      if (e.path().extension() != ".vqt")
        fs::copy_file(e.path(), dir / "Tracks" / e.path().filename());
    display.Open(0);
    software.Open(0);
    weather.LoadWeatherConfigs(true, (data / "weather.ini").c_str());
    weather.LoadRainConfigs(true, (data / "weather_rain.ini").c_str());
    weather.LoadThunderConfigs(true, (data / "weather_thunder.ini").c_str());
    std::vector<uint8_t> bytes;
    uint32_t header[3];
    // If Materials.bin cannot be read, materials stays empty and the tracks load with no collision
    // materials.
    if (vqfileio::ReadWholeFile((data / "Materials.bin").c_str(), bytes, 24))
      Materials_Parse(bytes.data(), bytes.size(), header, materials);
    services.display = &display;
    services.software = &software;
    services.weather = &weather;
    services.materials = &materials;
    services.tracksFolder = (dir / "Tracks").string();
    services.textureFolder = (data / "Maps_high").string();
    services.mapsCarsFolder = (data / "Maps_cars").string();
  }
  ~World() {
    display.Close();
    software.Close();
    g_VQsystem.Shutdown();
    fs::remove_all(dir);
  }
  fs::path dir;
  VQSoftwareDisplayDevice display{40}, software{41};
  WeatherDatabase weather;
  std::vector<CollisionMaterial> materials;
  TrackServices services;
};

// This is a function-local static, so it is built by the first benchmark that asks for it and
// removed at exit. Benchmarks share its folder, so caches and files written by one benchmark are
// seen by the ones that run after it.
World& TheWorld() {
  static World world;
  return world;
}

// Seconds per iteration of the cold runs, for the ratios the cached runs report.
double g_coldLoad = 0.0, g_coldTerrain = 0.0;

// The result is the wall time since start divided by the iteration count, and it includes any
// paused spans. It returns 0 when no iteration ran.
double SecondsPerIteration(const std::chrono::steady_clock::time_point& start,
                           benchmark::State& state) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return state.iterations() ? s / double(state.iterations()) : 0.0;
}

// With cached set, a warm-up load outside timing writes forest_high.vqt if it is absent, so every
// timed load reads it. With cached unset, each unload deletes that file, so every timed load
// builds the terrain again.
void Load(benchmark::State& state, bool cached) {
  World& w = TheWorld();
  const fs::path cache = w.dir / "Tracks" / "forest_high.vqt";
  Track track;
  track.m_services = w.services;
  if (cached && !fs::exists(cache)) {
    track.Load("forest", "sunny", 0.0f);
    track.Unload();
  }
  double paused = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!track.Load("forest", "sunny", 0.0f)) state.SkipWithError("the track does not load");
    benchmark::DoNotOptimize(track.m_terrain);
    state.PauseTiming();
    const auto unloadStart = std::chrono::steady_clock::now();
    track.Unload();
    if (!cached) fs::remove(cache);
    paused += std::chrono::duration<double>(std::chrono::steady_clock::now() - unloadStart).count();
    state.ResumeTiming();
  }
  // SecondsPerIteration counts the paused unload and delete too, so their share is taken back out.
  // For example, 10 iterations over 2.0 s with 0.5 s paused gives 0.2 - 0.05 = 0.15 s per load.
  const double perLoad = SecondsPerIteration(start, state) -
                         (state.iterations() ? paused / double(state.iterations()) : 0.0);
  if (!cached) g_coldLoad = perLoad;
  // g_coldLoad comes from BM_TrackLoadCold, which is registered just above and so runs first. If
  // it did not run, the ratio is 0.
  if (cached && perLoad > 0.0) state.counters["cold_over_cached"] = g_coldLoad / perLoad;
}
void BM_TrackLoadCold(benchmark::State& state) { Load(state, false); }
void BM_TrackLoadFromCache(benchmark::State& state) { Load(state, true); }
BENCHMARK(BM_TrackLoadCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackLoadFromCache)->Unit(benchmark::kMillisecond);

// A load at each detail level of the track (0 low, 1 mid, 2 high), each with its terrain cache
// in place: what a race's load costs at the profile's track detail.
void BM_TrackLoadAtDetail(benchmark::State& state) {
  World& w = TheWorld();
  Track track;
  track.m_services = w.services;
  // DenseRange(0, 2) gives the detail levels 0, 1 and 2, and the label below indexes
  // g_trackDetailNames with the same value.
  track.m_services.detail = uint32_t(state.range(0));
  // This untimed load writes the cache for this detail level, so every timed load below reads a
  // cache.
  track.Load("forest", "sunny", 0.0f);  // leaves this level's terrain cache
  track.Unload();
  for (auto _ : state) {
    if (!track.Load("forest", "sunny", 0.0f)) state.SkipWithError("the track does not load");
    benchmark::DoNotOptimize(track.m_terrain);
    state.PauseTiming();
    track.Unload();
    state.ResumeTiming();
  }
  state.SetLabel(g_trackDetailNames[track.m_services.detail]);
}
BENCHMARK(BM_TrackLoadAtDetail)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The terrain step alone: built over the loaded scene, or read from the cache file.
void BM_TerrainBuild(benchmark::State& state) {
  World& w = TheWorld();
  Track track;
  track.m_services = w.services;
  track.Load("forest", "sunny", 0.0f);
  VQTerrainTree tree;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    tree.BuildFromScene(track.m_scene, nullptr, false, 32, 8);
    benchmark::DoNotOptimize(tree.GetTriangleCount());
  }
  // This sets the baseline that BM_TerrainFromCache divides by. The written file is the one that
  // benchmark reads, so TerrainBuild must run before it, as its registration order ensures.
  g_coldTerrain = SecondsPerIteration(start, state);
  tree.Write((w.dir / "terrain.vqt").c_str());
}
void BM_TerrainFromCache(benchmark::State& state) {
  World& w = TheWorld();
  VQTerrainTree tree;
  const std::string path = (w.dir / "terrain.vqt").string();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    tree.Read(path.c_str());
    benchmark::DoNotOptimize(tree.GetTriangleCount());
  }
  const double perRead = SecondsPerIteration(start, state);
  // For example, a 40 ms build against a 2 ms read gives 20. The goal stated for this step is at
  // least 10.
  if (perRead > 0.0) state.counters["build_over_read"] = g_coldTerrain / perRead;
}
BENCHMARK(BM_TerrainBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainFromCache)->Unit(benchmark::kMicrosecond);

// A car on the grid with fixed controls.
class BenchRacer : public TrackRacer {
 public:
  // Each racer keeps the path of the car model file, and every PlaceAtStart builds a fresh car
  // from it.
  explicit BenchRacer(const std::string& file) : m_file(file) {}
  uint32_t GetDriverType() const override { return TRACK_DRIVER_COMPUTER; }
  VQVehicleModel* GetVehicle() override { return m_car.get(); }
  VQVector GetPosition() const override { return m_position; }
  VQVector GetPreviousPosition() const override { return m_previous; }
  float GetLapMarkTime() const override { return m_mark; }
  void SetLapMarkTime(float t) override { m_mark = t; }
  // The car gets eight collision spheres, from two x positions times four y positions, and fixed
  // controls of second gear, clutch 1 and throttle 0.3. Previous is set equal to position, so the
  // first Update sees no movement.
  void PlaceAtStart(const VQVector& p, float heading) override {
    m_car = std::make_unique<TolvuCarModel1>();
    m_car->Initialize(nullptr, m_file.c_str(), p, VQVector(0, 0, heading), Track::GroundQuery);
    for (float x : {-0.8f, 0.8f})
      for (float y : {-0.6f, 0.6f, 2.0f, 3.2f})
        m_car->AddCollisionSphere(VQVector(x, y, 0.6f), 0.4f, 0);
    m_car->SetGear(2);
    m_car->SetClutch(1.0f);
    m_car->SetThrottle(0.3f);
    m_position = m_previous = m_car->GetPosition();
  }
  void Update(float) override {
    m_previous = m_position;
    m_position = m_car->GetPosition();
  }
  // Progress is always reported as lap 0, segment 0, fraction 0.
  void GetProgress(uint32_t* lap, uint32_t* segment, float* fraction) const override {
    *lap = 0, *segment = 0, *fraction = 0;
  }
  std::string m_file;
  std::unique_ptr<TolvuCarModel> m_car;
  VQVector m_position{0, 0, 0}, m_previous{0, 0, 0};
  float m_mark = -100.0f;
};

void BM_RaceFrame32Cars(benchmark::State& state) {
  World& w = TheWorld();
  const std::string model = (w.dir / "car1.bin").string();
  // The CAR_1 model is written into the temporary folder, and every racer loads it from there.
  TolvuCarModel_WriteDefaultStoreFile(1, model.c_str());
  Track track;
  track.m_services = w.services;
  track.m_services.gameMode = GAME_MODE_COMPUTERS;
  track.m_services.startAtOnce = true;
  if (!track.Load("harbour", "sunny", 0.0f)) state.SkipWithError("the track does not load");
  std::vector<std::unique_ptr<BenchRacer>> racers;
  // There are TRACK_MAX_PLAYERS racers. Each is added both as a player and to the lap tracker
  // before PrepareRace.
  for (uint32_t i = 0; i < TRACK_MAX_PLAYERS; ++i) {
    racers.push_back(std::make_unique<BenchRacer>(model));
    track.AddPlayer(racers.back().get(), GAME_MODE_COMPUTERS);
    track.m_tracker->AddCar(racers.back().get());
  }
  track.PrepareRace(true);
  float time = 0.0f;
  for (auto _ : state) {
    // Time keeps growing across iterations, so race_s ends as the iteration count times
    // SIMULATION_DEFAULT_STEP.
    time += SIMULATION_DEFAULT_STEP;
    track.UpdateRace(time, SIMULATION_DEFAULT_STEP);
  }
  // This counter reports the physics world's body count, not the number of racers.
  state.counters["cars"] = double(track.m_world->GetBodyCount());
  state.counters["race_s"] = time;
  // The track holds raw pointers to the racers, and racers is destroyed before track at the end of
  // the function, so the players are removed first.
  track.RemoveAllPlayers();
}
BENCHMARK(BM_RaceFrame32Cars)->Unit(benchmark::kMicrosecond);

}  // namespace
