/*
 * Runs the race screen's frame and key handling. OnFrame advances the engine clock, runs the
 * network and music hooks, polls the enabled joysticks, ticks the Simulation and then lets a
 * binding capture read input. OnKey drops key repeats held over from the race and offers keys to a
 * binding capture before acting on Return, 2, Escape, F1 and F9. Screenshot grabs the canvas and
 * writes it to the first free name from NextScreenshotPath. The two static callbacks cast the user
 * word back to the RaceFrame.
 */
#include "QVX/race/RaceFrame.h"

#include <algorithm>
#include <cstdio>

#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/input/VQJoystickDevice.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/devices/VQDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQPixmap.h"
#include "Zentri/util/VQfile.h"

namespace {
// JPEG as the pixmap writer's file type.
constexpr uint32_t kJpegFileType = 3;
}  // namespace

bool RaceFrame::OnFrame() {
  float step = m_simulation ? m_simulation->m_frameStep : SIMULATION_DEFAULT_STEP;
  // A step above one second falls back to the default step, so one frame never moves the clock by
  // more than that.
  if (step > 1.0f) step = SIMULATION_DEFAULT_STEP;
  g_VQsystem.AdvanceTime(step);
  if (m_gameMode == 6 && m_hooks.updateNetwork) m_hooks.updateNetwork(m_hooks.user, step);
  if (m_hooks.updateMusic) m_hooks.updateMusic(m_hooks.user, step);
  m_lastStep = step;
  for (uint32_t i = 0; i < RACE_FRAME_JOYSTICKS; ++i)
    if (m_joystickEnabled[i] && m_joysticks[i])
      static_cast<VQJoystickDevice*>(m_joysticks[i])->Poll();
  // Joysticks are polled before the Tick, so the race's update reads this frame's input.
  if (m_simulation) m_simulation->Tick();
  if (m_hooks.pollCapture) m_hooks.pollCapture(m_hooks.user);
  return true;
}

bool RaceFrame::OnKey(uint32_t key, bool pressed) {
  const bool menu = m_hooks.menuShown && m_hooks.menuShown(m_hooks.user);
  const auto held = std::find(m_heldFromRace.begin(), m_heldFromRace.end(), key);
  // Every release removes the key from the held list, menu or not, so its next press counts as a
  // new one.
  if (!pressed && held != m_heldFromRace.end()) m_heldFromRace.erase(held);
  // A throttle held as a page opens keeps sending presses; each is found in the list and swallowed
  // until the key is released.
  if (pressed && held != m_heldFromRace.end() && menu) return true;  // a repeat from the race
  // Only presses made with no menu shown are recorded, and a key already listed is not added
  // twice.
  if (pressed && held == m_heldFromRace.end() && !menu) m_heldFromRace.push_back(key);
  if (pressed && m_hooks.captureKey && m_hooks.captureKey(m_hooks.user, key)) return true;
  // Releases and keys above F9 (81) go unhandled unless the capture took them.
  if (!pressed || key > RACE_KEY_F9) return false;
  switch (key) {
    case RACE_KEY_RETURN:
      // Return on the podium with no menu shown is handled as an Escape press.
      if (m_track && m_track->m_state == RACE_STATE_PODIUM && !menu)
        return OnKey(RACE_KEY_ESCAPE, true);
      return false;
    case RACE_KEY_DIGIT2:
      if (m_gameMode != 5) return false;
      if (m_hooks.followNext) m_hooks.followNext(m_hooks.user);
      return true;
    case RACE_KEY_ESCAPE:
    case RACE_KEY_F1:
      if (m_repeatRace) return true;
      if (menu) {
        if (m_hooks.menuBack) m_hooks.menuBack(m_hooks.user);
        return true;
      }
      if (key == RACE_KEY_F1) return true;
      if (m_hooks.openRaceMenu) m_hooks.openRaceMenu(m_hooks.user, m_track ? m_track->m_state : 0);
      // Pause(false) toggles the pause without a message, and only from running to paused.
      if (m_gameMode != 6 && m_simulation && !m_simulation->m_paused) Pause(false);
      return true;
    case RACE_KEY_F9: {
      const std::string path = Screenshot();
      if (m_hooks.screenshotTaken) m_hooks.screenshotTaken(m_hooks.user, path.c_str());
      return true;
    }
    default: return false;
  }
}

void RaceFrame::Pause(bool withMessage) {
  if (!m_simulation) return;
  if (m_simulation->m_paused) {
    if (m_hooks.pauseSound) m_hooks.pauseSound(m_hooks.user, false);
    m_simulation->Pause(false);
    if (withMessage) m_simulation->ShowMessage("", 0.0f);
  } else {
    if (m_hooks.pauseSound) m_hooks.pauseSound(m_hooks.user, true);
    m_simulation->Pause(true);
    if (withMessage) {
      const char* text = m_hooks.text ? m_hooks.text(m_hooks.user, RACE_TEXT_PAUSED) : nullptr;
      m_simulation->ShowMessage(text ? text : "", 0.0f);
    }
  }
}

std::string RaceFrame::NextScreenshotPath(const std::string& folder) {
  char name[32];
  for (uint32_t n = 1; n <= RACE_SCREENSHOT_LAST; ++n) {
    // Each %1u prints one digit, so n = 7 gives "\snap007.jpg" and n = 123 gives "\snap123.jpg".
    std::snprintf(name, sizeof name, "\\snap%1u%1u%1u.jpg", n / 100, (n / 10) % 10, n % 10);
    const std::string path = folder + name;
    if (!VQfile_Exists(path.c_str())) return path;
  }
  return "";
}

std::string RaceFrame::Screenshot() {
  if (!m_canvas) return "";
  VQPixmap* image = m_canvas->Grab(0);
  if (!image) return "";
  std::string path = NextScreenshotPath(m_dataRoot);
  // When every name is taken, nothing is saved; a failed save clears the path, so the caller gets
  // "".
  if (!path.empty() && !image->SaveImage(path.c_str(), kJpegFileType, 0)) path.clear();
  if (m_display)
    m_display->DeletePixmap(image);
  else if (m_canvas->m_device)
    m_canvas->m_device->DeletePixmap(image);
  return path;
}

void RaceFrame::FrameCallback(uintptr_t user) { reinterpret_cast<RaceFrame*>(user)->OnFrame(); }

bool RaceFrame::KeyHandler(uint32_t type, void* record, uintptr_t user) {
  // Events that are not keys, or that have no record, return false and are left for other
  // handlers.
  if (type != VQEVENT_KEY || !record) return false;
  const auto* key = static_cast<const VQKeyEvent*>(record);
  return reinterpret_cast<RaceFrame*>(user)->OnKey(key->code, key->pressed != 0);
}
