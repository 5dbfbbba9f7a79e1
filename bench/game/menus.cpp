// The menus: from the Program's construction to the first frame of the menu screen (start-up,
// menu tree, menu scene, fonts and frame images), and the frame time of the menu screen while
// its idle countdown runs. Baseline of the first: the start-up alone (Program::Initialize).
// And the memory of the intro and the menus as a player's run of Pindrel has it: the peak
// resident size of the process, against the goal of 120 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "QVX/shell/Program.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/platform/VQwin32.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  Tree() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir = fs::temp_directory_path() / ("bench_menus_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(VQ_GAME_DIR, dir, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    old = fs::current_path();
    fs::current_path(dir);
  }
  ~Tree() {
    fs::current_path(old);
    fs::remove_all(dir);
  }
  fs::path dir, old;
};

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

double g_startUpMs = 0.0;

void BM_StartUpOnly(benchmark::State& state) {
  Tree tree;
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Program* program = new Program();
    program->m_options.headless = true;
    program->LoadLanguageStrings();
    if (!program->Initialize(0, nullptr)) {
      state.SkipWithError("start-up failed");
      break;
    }
    total += Ms(start);
    state.PauseTiming();
    program->Shutdown();
    delete program;
    state.ResumeTiming();
  }
  g_startUpMs = state.iterations() ? total / double(state.iterations()) : 0.0;
  state.counters["ms"] = g_startUpMs;
}

void BM_StartToFirstMenuFrame(benchmark::State& state) {
  Tree tree;
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Program* program = new Program();
    program->m_options.headless = true;
    program->LoadLanguageStrings();
    if (!program->Initialize(0, nullptr)) {
      state.SkipWithError("start-up failed");
      break;
    }
    ProgramSetFrameBudget(program, 1);
    program->RunMenus();
    total += Ms(start);
    state.PauseTiming();
    program->m_ms.closed = 1;  // no outro
    program->Shutdown();
    delete program;
    ProgramSetFrameBudget(nullptr, 0);
    state.ResumeTiming();
  }
  const double ms = state.iterations() ? total / double(state.iterations()) : 0.0;
  state.counters["ms"] = ms;
  if (g_startUpMs > 0.0) state.counters["x_startup"] = ms / g_startUpMs;
}

// A headless game started on the sample tree up to its menus; null (the benchmark skipped) when
// start-up fails.
Program* StartHeadless(benchmark::State& state) {
  Program* program = new Program();
  program->m_options.headless = true;
  program->LoadLanguageStrings();
  if (!program->Initialize(0, nullptr)) {
    state.SkipWithError("start-up failed");
    delete program;
    return nullptr;
  }
  return program;
}

void BM_MenuFrame(benchmark::State& state) {
  Tree tree;
  Program* program = StartHeadless(state);
  if (!program) return;
  VQwin32_SetFrameSleep(0);          // the pump's 10 ms rest between frames is not the menus' time
  constexpr uint32_t kFrames = 200;  // 200 frames stay within the idle countdown's 30 s
  double total = 0.0;
  uint64_t frames = 0;
  for (auto _ : state) {
    program->m_quit = 0;
    ProgramSetFrameBudget(program, kFrames);
    const auto start = std::chrono::steady_clock::now();
    program->RunMenus();
    total += Ms(start);
    frames += kFrames;
  }
  state.counters["ms_per_frame"] = frames ? total / double(frames) : 0.0;
  program->m_ms.closed = 1;
  program->Shutdown();
  delete program;
  ProgramSetFrameBudget(nullptr, 0);
}

// Processor time of the whole process (every thread, the software rasteriser's too), seconds.
double ProcessSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The main menu left alone in a window, as a player's run has it: the share of one processor
// that the process takes once the menu is at rest (its frames from 1.5 s after the screen's
// start), against the same menu drawn as a scripted run draws it (every frame, the pump's 10 ms
// pause after each; its frames after the tenth), side by side.
struct FrameClock {
  std::chrono::steady_clock::time_point start;
  std::vector<std::pair<double, double>> samples;  // per frame: wall and processor seconds
};

void SampleFrame(uintptr_t user) {
  auto* c = reinterpret_cast<FrameClock*>(user);
  c->samples.emplace_back(Ms(c->start) / 1000.0, ProcessSeconds());
}

void BM_MenuAtRestProcessorShare(benchmark::State& state) {
  Tree tree;
  Program* program = StartHeadless(state);
  if (!program) return;
  VQwin32_SetFrameSleep(10);
  // Processor and wall seconds of the frames from `from` seconds or frame `first` on.
  const auto run = [program](uint32_t frames, double from, size_t first, double* cpu, double* wall,
                             double* counted) {
    FrameClock clock;
    clock.start = std::chrono::steady_clock::now();
    g_VQsystem.m_renderCallback = SampleFrame;
    g_VQsystem.m_renderUserData = reinterpret_cast<uintptr_t>(&clock);
    program->m_quit = 0;
    ProgramSetFrameBudget(program, frames);
    program->RunMenus();
    g_VQsystem.m_renderCallback = nullptr;
    size_t i = first;
    while (i < clock.samples.size() && clock.samples[i].first < from) ++i;
    if (i + 1 >= clock.samples.size()) return;
    *wall += clock.samples.back().first - clock.samples[i].first;
    *cpu += clock.samples.back().second - clock.samples[i].second;
    *counted += double(clock.samples.size() - 1 - i);
  };
  double restCpu = 0, restWall = 0, restFrames = 0, busyCpu = 0, busyWall = 0, busyFrames = 0;
  for (auto _ : state) {
    run(100, 1.5, 0, &restCpu, &restWall, &restFrames);
    // The same frames drawn as a scripted run draws them.
    program->m_options.inputFile = "scripted";
    run(100, 0.0, 10, &busyCpu, &busyWall, &busyFrames);
    program->m_options.inputFile.clear();
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  state.counters["rest_share"] = restWall > 0 ? restCpu / restWall : 0.0;
  state.counters["rest_ms_between_frames"] = restFrames > 0 ? restWall * 1000.0 / restFrames : 0;
  state.counters["rest_cpu_ms_per_frame"] = restFrames > 0 ? restCpu * 1000.0 / restFrames : 0;
  state.counters["every_frame_share"] = busyWall > 0 ? busyCpu / busyWall : 0.0;
  state.counters["every_frame_cpu_ms"] = busyFrames > 0 ? busyCpu * 1000.0 / busyFrames : 0;
  state.counters["x_goal"] = restWall > 0 ? restCpu / restWall / 0.15 : 0.0;
  state.counters["load"] = load[0];
  program->m_ms.closed = 1;
  program->Shutdown();
  delete program;
  ProgramSetFrameBudget(nullptr, 0);
}

// A player's start of Pindrel to the first menu, as processor time of the process (every
// thread: the display driver's compiler and rasteriser too): start-up, the intro skipped picture
// by picture (a key as each picture's music starts), the main menu's first page, then quit. The
// run's whole time goes to its account, the shutdown included; the same run quitting in its first
// frame, before the intro, is shown beside it. Five runs, each counter their median (the least
// beside it). Goal: 1.2 s to the first menu.
void BM_StartToFirstMenuProcessorTime(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("bench_menus_first_" + std::to_string(getpid()));
  const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "Pindrel").string();
  const auto run = [&](const char* script, const char* mustLog, double* seconds) {
    fs::remove_all(dir);
    fs::copy(VQ_GAME_DIR, dir, fs::copy_options::recursive);
    const std::string input = (dir / "first_menu.txt").string();
    std::ofstream(input) << script;
    const pid_t child = fork();
    if (child == 0) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      if (std::freopen("/dev/null", "w", stdout) && std::freopen("/dev/null", "w", stderr)) {
        execl(exe.c_str(), "Pindrel", "--headless", "--fixed-step", "0.05", "--input",
              input.c_str(), "--frames", "2000", "--data", dir.c_str(),
              static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return false;
    std::ifstream in(dir / "qvxlog.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return log.find(mustLog) != std::string::npos;
  };
  std::vector<double> menu, bare;
  for (auto _ : state) {
    double m = 0.0, b = 0.0;
    if (!run("0 key space when Playing music 'intro\n1 wait Menu page\n1 quit\n", "Menu page",
             &m) ||
        !run("1 quit\n", "Intro start", &b)) {
      state.SkipWithError("Pindrel did not run to its end");
      break;
    }
    menu.push_back(m);
    bare.push_back(b);
  }
  fs::remove_all(dir);
  // Medians: on a machine shared with other work one run's processor time can be far off.
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
  };
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  state.counters["cpu_s_to_first_menu"] = median(menu);
  state.counters["least_cpu_s"] = menu.empty() ? 0.0 : *std::min_element(menu.begin(), menu.end());
  state.counters["cpu_s_quit_at_once"] = median(bare);
  state.counters["x_goal"] = median(menu) / 1.2;
  state.counters["load"] = load[0];
}

// Pindrel with no keys: the intro plays to its end, the main menu waits, and the window closes
// after 900 frames of 0.05 s (45 s of game time). The peak comes from the system's account of
// the child (its largest resident size); the game's own "Menus memory" log line is shown beside
// it. Each run has a real copy of the data tree: it writes its log and the profiles there.
void BM_IntroAndMenusPeakResident(benchmark::State& state) {
  constexpr double kGoalMb = 120.0;
  const fs::path dir = fs::temp_directory_path() / ("bench_menus_peak_" + std::to_string(getpid()));
  const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "Pindrel").string();
  double most = 0.0, least = 0.0, logged = 0.0;
  for (auto _ : state) {
    fs::remove_all(dir);
    fs::copy(VQ_GAME_DIR, dir, fs::copy_options::recursive);
    const pid_t child = fork();
    if (child == 0) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      if (std::freopen("/dev/null", "w", stdout) && std::freopen("/dev/null", "w", stderr)) {
        execl(exe.c_str(), "Pindrel", "--headless", "--fixed-step", "0.05", "--frames", "900",
              "--data", dir.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("Pindrel did not run to its end");
      break;
    }
    const double mb = double(usage.ru_maxrss) / 1024.0;  // kilobytes
    most = std::max(most, mb);
    least = least > 0.0 ? std::min(least, mb) : mb;
    std::ifstream in(dir / "qvxlog.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = log.find("Menus memory: peak ");
    if (at != std::string::npos) logged = std::atof(log.c_str() + at + 19);
  }
  fs::remove_all(dir);
  state.counters["peak_MB"] = most;
  state.counters["least_peak_MB"] = least;
  state.counters["logged_peak_MB"] = logged;
  state.counters["x_goal"] = most / kGoalMb;
}

}  // namespace

BENCHMARK(BM_StartUpOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartToFirstMenuFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartToFirstMenuProcessorTime)->Unit(benchmark::kSecond)->Iterations(5);
BENCHMARK(BM_MenuAtRestProcessorShare)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_IntroAndMenusPeakResident)->Unit(benchmark::kSecond)->Iterations(3);
