/*
 * Turns a counter clock into race time and drives each frame. Start fixes the counter base, Pause
 * adds each paused span to m_offset so the clock leaves it out, and Tick reads the clock, scales
 * the step by m_timeScale, takes long stalls off the clock, hands the step to the track in slices
 * and then updates the views. The views and the split-screen divider are reached only through the
 * function pointers of g_simulationViewOps, each skipped when null. Cameras sit in a fixed array
 * and are looked up by type, by name without regard to case, or as the next one of a kind.
 */
#include "QVX/race/Simulation.h"

#include <cmath>
#include <cstring>

#include "QVX/race/Track.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/platform/VQwin32.h"

Simulation* g_the_simulation = nullptr;
SimulationViewOps g_simulationViewOps;

namespace {
int64_t EngineTimer(void*) { return VQwin32_ReadTimer(); }

int AsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Equal only when both strings end at the same place, so "Cam" and "Cam2" differ at the terminator
// of the shorter one.
bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (AsciiLower(static_cast<unsigned char>(*a)) != AsciiLower(static_cast<unsigned char>(*b)))
      return false;
    if (*a == 0) return true;
  }
}
// A camera with a non-empty interval, which ties it to the other cameras of its group.
bool IntervalBound(const TrackCameraRecord* c) { return c->intervalFrom != c->intervalTo; }
}  // namespace

Simulation::Simulation() {
  g_the_simulation = this;
  // The high-resolution timer is always there on Linux; a failed initialisation still leaves
  // the timer readable, so the counter clock is the one clock.
  VQwin32_InitHighResolutionTimer();
  m_clock.now = EngineTimer;
  m_clock.frequency = VQwin32_GetTimerFrequency();
  // A timer that reports no frequency would divide by zero in ReadClock; nanoseconds are assumed
  // instead.
  if (m_clock.frequency <= 0) m_clock.frequency = 1000000000;
}

Simulation::~Simulation() {
  if (g_the_simulation == this) g_the_simulation = nullptr;
}

void Simulation::SetClock(const SimulationClock& clock) {
  if (clock.now && clock.frequency > 0) {
    m_clock = clock;
  } else {
    m_clock.now = EngineTimer;
    m_clock.frequency = VQwin32_GetTimerFrequency();
    m_clock.user = nullptr;
    if (m_clock.frequency <= 0) m_clock.frequency = 1000000000;
  }
}

int64_t Simulation::Now() const { return m_clock.now(m_clock.user); }

float Simulation::ReadClock() const {
  // Offset holds paused time, SetRaceTime shifts and the stalls taken off, so this reading can run
  // behind the wall clock but never ahead of it.
  return float(double(Now() - m_base - m_offset) / double(m_clock.frequency));
}

bool Simulation::Start(bool paused) {
  if (CountCameras(0) == 0) return false;
  g_VQsystem.m_timeScale = m_timeScaleSetting;
  m_running = 1;
  m_paused = 0;
  // m_paused is cleared first so Pause(true) always records its start and sets the engine scale to
  // 0.
  Pause(paused);
  m_raceTime = 0.0f;
  m_lastClock = 0.0f;
  m_base = Now();
  m_offset = 0;
  m_frameStep = m_frameTime = m_averageStep = SIMULATION_DEFAULT_STEP;
  m_stepSum = 0.0f;
  m_stepCount = 0;
  m_raceFrames = 0;
  m_longestStep = 0.0f;
  return true;
}

void Simulation::Stop() {
  if (!m_running) return;
  g_VQsystem.m_stop = 1;
  m_running = 0;
  m_paused = 0;
  m_raceTime = 0.0f;
}

void Simulation::Pause(bool on) {
  if (on && !m_paused) {
    m_pauseStart = Now();
    g_VQsystem.m_timeScale = 0.0f;
    m_paused = 1;
  } else if (!on && m_paused) {
    // The paused span goes into the offset, so the race clock resumes where it stopped.
    m_offset += Now() - m_pauseStart;
    g_VQsystem.m_timeScale = m_timeScaleSetting;
    m_paused = 0;
  }
}

void Simulation::SetRaceTime(float seconds) {
  m_raceTime = seconds;
  // Chosen so that ReadClock now returns `seconds`: Now - base - offset = frequency x seconds.
  m_offset = Now() - m_base + int64_t(-(double(m_clock.frequency) * seconds));
}

void Simulation::Tick() {
  if (!m_running) return;
  const float previous = m_lastClock;
  const float raceTime = m_raceTime;
  const float t = ReadClock();
  m_lastClock = t;
  // The step runs from the race time, not from the last reading, so a clock held behind the race
  // time after a stall gives a negative step until it catches up.
  const float d = (t - raceTime) * m_timeScale;
  if (m_paused) {
    m_frameStep = 0.0f;
    m_frameTime = t - previous;
  } else {
    m_frameStep = m_frameTime = d;
    m_raceTime = t;
    ++m_raceFrames;
    if (d > m_longestStep) m_longestStep = d;
  }
  // A stall (loading, a moved window, a stopped debugger): the excess is taken off the clock,
  // so the race goes on from where it was instead of jumping ahead by the stall. The race time
  // keeps this frame's reading and never runs backwards: the next frames' steps are 0 until the
  // clock has caught up with it again.
  if (m_frameStep > m_maxStep) {
    const double excess =
        (double(m_frameStep) - double(SIMULATION_DEFAULT_STEP)) / double(m_timeScale);
    m_offset += int64_t(double(m_clock.frequency) * excess);
    m_frameStep = SIMULATION_DEFAULT_STEP;
    m_raceTime = float(double(t) - excess);
    m_lastClock = m_raceTime;
    if (m_track)
      m_track->LogLine("Race clock: a stall of %.3f s counts as a frame of %.3f s", double(d),
                       double(SIMULATION_DEFAULT_STEP));
  }
  // Written as a negated comparison so that a NaN step is also set to 0.
  if (!(m_frameStep >= 0.0f)) {
    m_frameStep = 0.0f;
    // The clock reads less than the race time after a stall was taken off: hold the race time.
    if (!m_paused && t < raceTime) m_raceTime = raceTime;
  }
  m_stepSum += m_frameStep;
  if (++m_stepCount == SIMULATION_AVERAGE_FRAMES) {
    // 0.05 is 1 / SIMULATION_AVERAGE_FRAMES; the two must change together.
    m_averageStep = m_stepSum * 0.05f;
    m_stepSum = 0.0f;
    m_stepCount = 0;
  }
  if (m_track) {
    // A long frame (a busy machine, a big window drawn in software) reaches the race in slices
    // of at most SIMULATION_RACE_SLICE, each with its own race time: what the race does once per
    // update (the gearboxes, the lap tracker and its long-lap watch, rescues) then runs as
    // often as in short frames, and the cars drive the same whatever the frame length.
    const float step = m_frameStep;
    // Example: a 0.12 s step gives ceil(2.4 - 0.001) = 3 slices of 0.04 s. The 1e-3 keeps a step a
    // hair over a whole multiple, such as 0.1000001 s, from taking an extra slice.
    const uint32_t slices =
        step > SIMULATION_RACE_SLICE
            ? uint32_t(std::ceil(double(step) / double(SIMULATION_RACE_SLICE) - 1e-3))
            : 1u;
    const float end = m_raceTime, part = step / float(slices);
    // The step converted back to clock seconds, so each slice's race time lies on the clock's
    // scale. At scale 1 with end T, the three slices run at T - 0.08, T - 0.04 and T.
    const double span = m_timeScale > 0.0f ? double(step) / double(m_timeScale) : 0.0;
    for (uint32_t i = 1; i <= slices; ++i) {
      m_raceTime = i == slices ? end : float(double(end) - span * double(slices - i) / slices);
      m_frameStep = part;
      m_track->UpdateRace(m_raceTime, part);
      // The race update can stop the simulation, for example at the end of the race; nothing more
      // runs then, and m_frameStep keeps the slice length.
      if (!m_running) return;
    }
    // The views get the whole frame's step, not the last slice.
    m_frameStep = step;
  }
  for (uint32_t i = 0; i < m_viewCount; ++i) {
    if (g_simulationViewOps.update) g_simulationViewOps.update(m_views[i], m_frameStep);
    if (!m_running) return;
  }
}

void Simulation::SetTimeScale(float scale) {
  m_timeScale = scale;
  g_VQsystem.m_timeScale = scale;
}

void Simulation::SetTrack(Track* track) {
  m_track = track;
  if (track) track->m_simulation = this;
  for (uint32_t i = 0; i < m_viewCount; ++i)
    if (g_simulationViewOps.setTrack) g_simulationViewOps.setTrack(m_views[i], track);
}

uint32_t Simulation::SizeClass(uint32_t width) { return width <= 640 ? 0 : (width < 1024 ? 1 : 2); }

bool Simulation::CreateViews(uint32_t layout, VQCanvas* canvas, uint32_t w, uint32_t h) {
  const SimulationViewOps& ops = g_simulationViewOps;
  // Layouts above 1 make no view and still report success.
  if (layout > 1) return true;
  if (m_viewCount >= SIMULATION_MAX_VIEWS || !ops.create) return false;
  auto add = [&](uint32_t sizeClass, int32_t y, int32_t height, bool split, bool second,
                 const char* name) {
    PlayerView* v = ops.create(sizeClass, canvas);
    if (!v) return false;
    m_views[m_viewCount++] = v;
    if (ops.setRect) ops.setRect(v, 0, y, int32_t(w), height);
    if (ops.setTrack) ops.setTrack(v, m_track);
    if (ops.layout) ops.layout(v, split, second, name);
    return true;
  };
  if (layout == 0) return add(SizeClass(w), 0, int32_t(h), false, false, "View 1");
  const uint32_t half = (h + 1) / 2;
  // View 1 takes the rows from `half` upward and View 2 the rows below. Example: h = 481 gives
  // half = 241, so View 1 is 240 rows at y = 241 and View 2 is 241 rows at y = 0.
  if (!add(0, int32_t(half), int32_t(h - half), true, false, "View 1")) return false;
  // When View 1 filled the last slot, it is removed again so that no half-made split is left
  // behind.
  if (m_viewCount >= SIMULATION_MAX_VIEWS) {
    DestroyView(m_viewCount - 1);
    return false;
  }
  if (!add(0, 0, int32_t(half), true, true, "View 2")) {
    DestroyView(m_viewCount - 1);
    return false;
  }
  if (ops.loadDivider) m_divider = ops.loadDivider();
  return true;
}

void Simulation::DestroyView(uint32_t index) {
  if (index >= m_viewCount) return;
  if (g_simulationViewOps.release) g_simulationViewOps.release(m_views[index]);
  // Later views shift down one place, so every index above `index` drops by one.
  for (uint32_t i = index; i + 1 < m_viewCount; ++i) m_views[i] = m_views[i + 1];
  m_views[--m_viewCount] = nullptr;
}

void Simulation::DestroyAllViews() {
  const uint32_t n = m_viewCount;
  // Always removes index 0, since each removal shifts the remaining views down.
  for (uint32_t i = 0; i < n; ++i) DestroyView(0);
}

void Simulation::SetCurrentView(const PlayerView* view) {
  // The current index is left unchanged when `view` is not one of the views.
  for (uint32_t i = 0; i < m_viewCount; ++i)
    if (m_views[i] == view) m_currentView = i;
}

void Simulation::RelayoutViews(uint32_t width, uint32_t height) {
  if (!g_simulationViewOps.setRect) return;
  if (m_viewCount == 1) {
    g_simulationViewOps.setRect(m_views[0], 0, 0, int32_t(width), int32_t(height));
  } else if (m_viewCount == 2) {
    const uint32_t half = (height + 1) / 2;
    g_simulationViewOps.setRect(m_views[0], 0, int32_t(half), int32_t(width),
                                int32_t(height - half));
    g_simulationViewOps.setRect(m_views[1], 0, 0, int32_t(width), int32_t(half));
  }
}

void Simulation::EnableViews(uint8_t flag) {
  for (uint32_t i = 0; i < m_viewCount; ++i)
    if (g_simulationViewOps.enable) g_simulationViewOps.enable(m_views[i], flag);
}

void Simulation::ShowMessage(const char* text, float seconds, int32_t view) {
  for (uint32_t i = 0; i < m_viewCount; ++i)
    if (g_simulationViewOps.setMessage && (view < 0 || uint32_t(view) == i))
      g_simulationViewOps.setMessage(m_views[i], text, seconds);
}

bool Simulation::AddCamera(TrackCameraRecord* camera) {
  if (m_cameraCount >= SIMULATION_MAX_CAMERAS || !camera) return false;
  m_cameras[m_cameraCount++] = camera;
  return true;
}

uint32_t Simulation::CountCameras(uint32_t type) const {
  if (type == 0) return m_cameraCount;
  uint32_t n = 0;
  for (uint32_t i = 0; i < m_cameraCount; ++i) n += m_cameras[i]->type == type;
  return n;
}

TrackCameraRecord* Simulation::GetCamera(uint32_t type, uint32_t n) const {
  if (type == 0) return n < m_cameraCount ? m_cameras[n] : nullptr;
  for (uint32_t i = 0; i < m_cameraCount; ++i)
    if (m_cameras[i]->type == type && n-- == 0) return m_cameras[i];
  return nullptr;
}

TrackCameraRecord* Simulation::FindCamera(const char* name) const {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < m_cameraCount; ++i)
    if (SameNameIgnoringCase(m_cameras[i]->name, name)) return m_cameras[i];
  return nullptr;
}

TrackCameraRecord* Simulation::NextCamera(const TrackCameraRecord* current, int32_t kind) const {
  if (m_cameraCount == 0) return nullptr;
  // A current camera that is not in the list starts the search after index 0, so index 0 is
  // checked last.
  uint32_t at = 0;
  bool found = false;
  for (uint32_t i = 0; i < m_cameraCount; ++i)
    if (m_cameras[i] == current) {
      at = i;
      found = true;
      break;
    }
  const bool bound = current && IntervalBound(current);
  for (uint32_t step = 1; step <= m_cameraCount; ++step) {
    TrackCameraRecord* c = m_cameras[(at + step) % m_cameraCount];
    // Among interval-bound cameras, the rest of the current camera's group is skipped.
    if (bound && IntervalBound(c) && c->group == current->group) continue;
    if (c->kind == kind) return c;
  }
  (void)found;
  // When no camera of `kind` is found, the current one is returned; this can be null.
  return const_cast<TrackCameraRecord*>(current);
}
