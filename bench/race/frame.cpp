// The frame of a 16-car race of game cars at 640 x 480 through the OpenGL display device
// (llvmpipe when headless) and through the Direct3D-shaped one: the race step, the views'
// update and the rendering, with the views' full HUD (bars, labels, gauges, countdown font,
// standings, map) beside the same frame without it, and (OpenGL) with the HUD, shadows and rain
// (a thunderstorm, which always rains). Baseline per device: its plain frame; counter
// "ratio_to_plain" gives a frame's time over it, with the shadows made and whether it rains, so
// a picture without them cannot pass for cheap.
//
// The machine may be shared: the five frames run in turn, round after round (--rounds=N, 10
// by default; --frames=N per run), so that a change of load falls on all of them alike, and the
// end of the run prints, from the totals of all rounds (and as the median of the rounds' own
// ratios, with the load), the HUD frame over the plain frame on each device
// and the Direct3D frame over the OpenGL frame, in wall time, in the processor time of the
// thread that runs the race and submits the drawing (the rasteriser's threads left out) and in
// the processor time of the whole process. Targets: HUD over plain 1.15 or less on each device,
// Direct3D over OpenGL 1.30 or less.
//
// After its timed frames each run counts a few more (frame_figures.h): per frame the draw calls
// ("draws"), the triangles, the share of the window's pixels shaded more than twice
// ("overdraw"), and the fragments shaded and rasterised per pixel.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../machine.h"
#include "frame_figures.h"
#include "QVX/race/AIParameters.h"
#include "QVX/race/RaceDisplay.h"
#include "QVX/race/RaceSession.h"
#include "QVX/race/Simulation.h"
#include "QVX/shell/Content.h"
#include "Zentri/devices/display/direct3d/VQD3DDisplayDevice.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/VQDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQTexture.h"

namespace fs = std::filesystem;

namespace {

enum Extras { PLAIN, HUD, HUD_SHADOWS_RAIN };

// One frame of the schedule and what its runs measured, summed over the rounds.
struct FrameKind {
  const char* name;
  uint32_t device;
  Extras extras;
  double wall = 0.0, thread = 0.0, process = 0.0;  // seconds
  int64_t frames = 0;
  double roundWall = 0.0;  // this round's seconds per frame, for the "ratio_to_plain" counter
  // Each round's seconds per frame: wall, race thread, process.
  std::vector<std::array<double, 3>> rounds{};
};

enum Kind { GL_PLAIN, GL_HUD, GL_HUD_SHADOWS_RAIN, D3D_PLAIN, D3D_HUD, KINDS };

FrameKind g_kinds[KINDS] = {
    {"OpenGL/plain", VQDEVICE_OPENGL_DISPLAY, PLAIN},
    {"OpenGL/hud", VQDEVICE_OPENGL_DISPLAY, HUD},
    {"OpenGL/hud_shadows_rain", VQDEVICE_OPENGL_DISPLAY, HUD_SHADOWS_RAIN},
    {"Direct3D/plain", VQDEVICE_D3D_DISPLAY, PLAIN},
    {"Direct3D/hud", VQDEVICE_D3D_DISPLAY, HUD},
};

double Clock(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Untimed frames after the race display's start: the driver compiles its shaders and takes
// the textures on the first frames.
constexpr int kWarmFrames = 10;

void TimeRaceFrames(benchmark::State& state, Kind which) {
  FrameKind& k = g_kinds[which];
  const uint32_t kind = k.device;
  const Extras extras = k.extras;
  const std::string data = std::string(VQ_GAME_DIR) + "/Data";
  const fs::path folder =
      fs::temp_directory_path() / ("qvx_bench_frame_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(fs::path(data) / "Tracks"))
    if (e.path().extension() != ".vqt") fs::copy_file(e.path(), folder / e.path().filename());
  FrameFigures_AskForStencil();
  g_VQsystem.Init();
  auto* device = static_cast<VQDisplayDevice*>(g_VQsystem.GetDevice(kind, 0));
  const uint32_t flags = kind == VQDEVICE_D3D_DISPLAY
                             ? VQD3D_ALLOW_HARDWARE | VQD3D_ALLOW_TNL | VQD3D_ALLOW_NON_TNL
                             : 0;
  VQCanvas* canvas =
      device && device->Open(flags) ? device->CreateCanvas(2, 0, 640, 480, 0, 0) : nullptr;
  if (!canvas) {
    state.SkipWithError("no canvas");
  } else {
    canvas->Show(true);
    RaceSession race;
    RaceSessionConfig c;
    c.dataFolder = data;
    c.tracksFolder = folder.string();
    c.track = "forest";
    c.weather = "thunderstorm";
    c.carClass = "junior_std";
    c.display = device;
    c.laps = 100;
    std::ifstream in(data + "/class_AI_forest.bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::vector<AIDriverRecord> records;
    AI_Parse(bytes.data(), bytes.size(), records);
    if (!race.Load(c) || records.empty()) {
      state.SkipWithError("cannot load the race");
    } else {
      for (uint32_t i = 0; i < 16; ++i) {
        AIParameters p;
        AIParameters_FromRecord(records[i % records.size()].bytes, &p);
        race.AddComputer(p);
      }
      race.Start();
      while (race.RaceTime() < 5.0f) race.Frame();
      RaceDisplay display;
      RaceDisplayOptions o;
      o.hud = o.map = extras != PLAIN;
      o.shadows = o.weather = extras == HUD_SHADOWS_RAIN;
      o.fontFolder = data + "/Maps_high";
      // The HUD's bar and the class's gauges, as the game gives them.
      VQTextureManager* textures = device->m_textureManager;
      const bool pushed = textures && textures->PushFolder(o.fontFolder.c_str(), false);
      const char* const names[5] = {"hud_bar.tga", "hud_junior_std_speedo.tga",
                                    "hud_junior_std_speedbar.tga", "hud_junior_std_revs.tga",
                                    "hud_junior_std_revbar.tga"};
      std::unique_ptr<VQImageRef> images[5];
      for (int i = 0; i < 5 && textures; ++i)
        if (VQTexture* t = textures->Load(names[i], 0, true, true, 0x8000, 0x8000))
          images[i] = std::make_unique<VQImageRef>(t);
      if (pushed) textures->PopFolder();
      static const char* const kLabels[HUD_LABELS] = {"LEFT", "TIME", "BEST", "LAP", "POS"};
      for (uint32_t i = 0; i < HUD_LABELS; ++i) o.labels[i] = kLabels[i];
      o.bar = images[0].get();
      o.gauges.speedGauge = images[1].get();
      o.gauges.speedBar = images[2].get();
      o.gauges.revGauge = images[3].get();
      o.gauges.revBar = images[4].get();
      o.gauges.fullSpeed = 120.0f;
      o.gauges.fullEngine = 6000.0f;
      o.gauges.speedLabel = "KM/H";
      o.gauges.engineLabel = "RPM";
      o.infoLines[0] = "Driver  Junior  junior_std  Forest  quick race";
      o.showFrameRate = true;
      display.Init(&race, canvas, o);
      const auto render = [&] {
        race.Frame();
        display.Update(SIMULATION_DEFAULT_STEP);
        g_VQsystem.RenderDisplays();
      };
      const auto present = [] { g_VQsystem.PresentDisplays(); };
      const auto frame = [&] {
        render();
        present();
      };
      for (int i = 0; i < kWarmFrames; ++i) frame();
      const auto start = std::chrono::steady_clock::now();
      const double thread0 = Clock(CLOCK_THREAD_CPUTIME_ID),
                   process0 = Clock(CLOCK_PROCESS_CPUTIME_ID);
      for (auto _ : state) frame();
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      k.wall += wall;
      const double thread = Clock(CLOCK_THREAD_CPUTIME_ID) - thread0,
                   process = Clock(CLOCK_PROCESS_CPUTIME_ID) - process0;
      k.thread += thread;
      k.process += process;
      k.frames += state.iterations();
      const double seconds = wall / double(std::max<int64_t>(1, state.iterations()));
      k.roundWall = seconds;
      const double n = double(std::max<int64_t>(1, state.iterations()));
      k.rounds.push_back({seconds, thread / n, process / n});
      const FrameFigures f = FrameFigures_Measure(kind, canvas, 4, render, present);
      state.counters["draws"] = f.draws;
      state.counters["triangles"] = f.triangles;
      if (f.stencil) {
        state.counters["overdraw"] = f.overdrawn;
        state.counters["shaded_per_px"] = f.shadedPerPixel;
        state.counters["rasterised_per_px"] = f.rasterisedPerPixel;
      }
      state.counters["shadows"] = display.ShadowCount();
      state.counters["rain"] = display.HasRain() ? 1 : 0;
      const FrameKind& plain = g_kinds[kind == VQDEVICE_D3D_DISPLAY ? D3D_PLAIN : GL_PLAIN];
      if (extras != PLAIN && plain.roundWall > 0.0)
        state.counters["ratio_to_plain"] = seconds / plain.roundWall;
      display.Release();
    }
  }
  if (device) device->Close();
  g_VQsystem.Shutdown();
  fs::remove_all(folder);
}

// "--name=N" taken out of the command line, or the fallback.
int TakeOption(int& argc, char** argv, const char* name, int fallback) {
  const size_t n = std::strlen(name);
  int value = fallback;
  for (int i = 1; i < argc;) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') {
      value = std::max(1, std::atoi(argv[i] + n + 1));
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
    } else {
      ++i;
    }
  }
  return value;
}

void PrintRatio(const char* what, Kind a, Kind b, double goal) {
  const FrameKind &x = g_kinds[a], &y = g_kinds[b];
  if (x.frames == 0 || y.frames == 0 || y.wall <= 0.0 || y.thread <= 0.0 || y.process <= 0.0)
    return;
  const double fx = double(x.frames), fy = double(y.frames);
  std::printf("  %-40s  wall x%.2f  thread x%.2f  process x%.2f", what,
              (x.wall / fx) / (y.wall / fy), (x.thread / fx) / (y.thread / fy),
              (x.process / fx) / (y.process / fy));
  if (goal > 0.0) std::printf("  (goal x%.2f or less)", goal);
  std::printf("\n");
  // The two frames of a round ran one after the other under the same load: the median of the
  // rounds' ratios, with the least and the most.
  const size_t n = std::min(x.rounds.size(), y.rounds.size());
  if (n < 2) return;
  std::printf("  %-40s ", "  each round's ratio: median (least-most)");
  for (int m = 0; m < 3; ++m) {
    std::vector<double> r;
    for (size_t i = 0; i < n; ++i)
      if (y.rounds[i][m] > 0.0) r.push_back(x.rounds[i][m] / y.rounds[i][m]);
    if (r.empty()) continue;
    std::sort(r.begin(), r.end());
    const double median =
        r.size() % 2 ? r[r.size() / 2] : 0.5 * (r[r.size() / 2 - 1] + r[r.size() / 2]);
    std::printf(" %s x%.2f (%.2f-%.2f)",
                m == 0   ? "wall"
                : m == 1 ? "thread"
                         : "process",
                median, r.front(), r.back());
  }
  std::printf("  %zu rounds\n", n);
}

void PrintFrames() {
  bool any = false;
  for (const FrameKind& k : g_kinds) any = any || k.frames > 0;
  if (!any) return;
  std::printf(
      "\nrace frames, totals of all rounds, per frame (ms): wall / race thread / process\n");
  for (const FrameKind& k : g_kinds)
    if (k.frames > 0)
      std::printf("  %-24s %7.2f %7.2f %7.2f  (%lld frames)\n", k.name,
                  1e3 * k.wall / double(k.frames), 1e3 * k.thread / double(k.frames),
                  1e3 * k.process / double(k.frames), static_cast<long long>(k.frames));
  std::printf(
      "ratios (thread: the race's own thread; process: every thread, the rasteriser's too):\n");
  PrintRatio("OpenGL: HUD frame over plain frame", GL_HUD, GL_PLAIN, 1.15);
  PrintRatio("Direct3D: HUD frame over plain frame", D3D_HUD, D3D_PLAIN, 1.15);
  PrintRatio("plain frame: Direct3D over OpenGL", D3D_PLAIN, GL_PLAIN, 1.30);
  PrintRatio("HUD frame: Direct3D over OpenGL", D3D_HUD, GL_HUD, 1.30);
  PrintRatio("OpenGL: HUD, shadows, rain over plain", GL_HUD_SHADOWS_RAIN, GL_PLAIN, 0.0);
  std::printf("at the end: %s\n", bench::MachineLine().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = TakeOption(argc, argv, "--rounds", 10);
  const int frames = TakeOption(argc, argv, "--frames", 120);
  // The frames in turn, round after round; the other benchmarks of this program register
  // themselves before these.
  for (int r = 1; r <= rounds; ++r)
    for (int k = 0; k < KINDS; ++k)
      benchmark::RegisterBenchmark(
          ("BM_RaceFrame/" + std::string(g_kinds[k].name) + "/round:" + std::to_string(r)).c_str(),
          [k](benchmark::State& state) { TimeRaceFrames(state, Kind(k)); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(frames);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::fflush(stdout);
  PrintFrames();
  benchmark::Shutdown();
  return 0;
}
