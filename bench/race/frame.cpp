// The frame of a 16-car race of game cars at 640 x 480 through the OpenGL display device
// (llvmpipe when headless) and through the Direct3D-shaped one: the race step, the views'
// update and the rendering, with the views' full HUD (bars, labels, gauges, countdown font,
// standings, map) beside the same frame without it, and (OpenGL) with the HUD, shadows and rain
// (a thunderstorm, which always rains). Baseline per device: "BM_RaceFramePlain"; the others
// report their frame time as a ratio to it, with the shadows made and whether it rains, so a
// picture without them cannot pass for cheap.
//
// After the timed frames each benchmark counts a few more (frame_figures.h): per frame the
// draw calls ("draws"), the triangles, the share of the window's pixels shaded more than
// twice ("overdraw"), the fragments shaded and rasterised per pixel; and "cpu_ms", the
// processor time of the whole process per timed frame (the rasteriser's threads included),
// which a loaded machine disturbs less than the wall time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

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

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds per frame of each device's baseline, once it has run.
double g_plainSeconds[VQDEVICE_SOFTWARE_DISPLAY + 1] = {};

enum Extras { PLAIN, HUD, HUD_SHADOWS_RAIN };

void RaceFrame(benchmark::State& state, uint32_t kind, Extras extras) {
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
      const double cpuStart = ProcessSeconds();
      const auto start = std::chrono::steady_clock::now();
      for (auto _ : state) {
        render();
        g_VQsystem.PresentDisplays();
      }
      const double frames = double(std::max<int64_t>(1, state.iterations()));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
      state.counters["cpu_ms"] = 1e3 * (ProcessSeconds() - cpuStart) / frames;
      const FrameFigures f =
          FrameFigures_Measure(kind, canvas, 4, render, [] { g_VQsystem.PresentDisplays(); });
      state.counters["draws"] = f.draws;
      state.counters["triangles"] = f.triangles;
      if (f.stencil) {
        state.counters["overdraw"] = f.overdrawn;
        state.counters["shaded_per_px"] = f.shadedPerPixel;
        state.counters["rasterised_per_px"] = f.rasterisedPerPixel;
      }
      state.counters["shadows"] = display.ShadowCount();
      state.counters["rain"] = display.HasRain() ? 1 : 0;
      if (extras == PLAIN)
        g_plainSeconds[kind] = seconds;
      else if (g_plainSeconds[kind] > 0.0)
        state.counters["ratio_to_plain"] = seconds / g_plainSeconds[kind];
      display.Release();
    }
  }
  if (device) device->Close();
  g_VQsystem.Shutdown();
  fs::remove_all(folder);
}

void BM_RaceFramePlain(benchmark::State& state) {
  RaceFrame(state, VQDEVICE_OPENGL_DISPLAY, PLAIN);
}
void BM_RaceFrameWithHud(benchmark::State& state) {
  RaceFrame(state, VQDEVICE_OPENGL_DISPLAY, HUD);
}
void BM_RaceFrameWithHudShadowsRain(benchmark::State& state) {
  RaceFrame(state, VQDEVICE_OPENGL_DISPLAY, HUD_SHADOWS_RAIN);
}
void BM_RaceFramePlainDirect3D(benchmark::State& state) {
  RaceFrame(state, VQDEVICE_D3D_DISPLAY, PLAIN);
}
void BM_RaceFrameWithHudDirect3D(benchmark::State& state) {
  RaceFrame(state, VQDEVICE_D3D_DISPLAY, HUD);
}

BENCHMARK(BM_RaceFramePlain)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_RaceFrameWithHud)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_RaceFrameWithHudShadowsRain)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_RaceFramePlainDirect3D)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_RaceFrameWithHudDirect3D)->Unit(benchmark::kMillisecond)->Iterations(120);

}  // namespace
