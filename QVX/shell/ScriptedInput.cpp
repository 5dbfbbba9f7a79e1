#include "QVX/shell/ScriptedInput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "host/fs/fs.h"
#include "host/gl/gl.h"
#include "host/input/virtual_joystick.h"
#include "host/window/window.h"
#include "QVX/shell/InputCodes.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/util/VQfileio.h"

namespace {
// Virtual-key codes in key-index order (see InputCodes.h for the names).
const uint8_t kVirtualKeys[INPUTCODE_KEY_COUNT] = {
    0x0D, 0x0D, 0x10, 0x11, 0x11, 0x12, 0x12, 0x25, 0x26, 0x27, 0x28, 0x08, 0x09, 0x1B,
    0x20, 0x90, 0x2D, 0x2E, 0x24, 0x23, 0x21, 0x22, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x6B, 0x6D, 0x6F, 0x6E, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x5A, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x7B, 0xBC, 0xBE, 0xBF, 0xDB, 0xDD, 0xDC, 0xBD, 0xBB, 0xDE, 0xC0, 0xBA, 0x10};
// Keys whose messages carry the extended bit: numeric-pad enter, right control and alt, the
// arrows and the navigation block, numeric-pad divide.
bool IsExtended(uint32_t keyIndex) {
  return keyIndex == 1 || keyIndex == 4 || keyIndex == 6 || (keyIndex >= 7 && keyIndex <= 10) ||
         (keyIndex >= 16 && keyIndex <= 21) || keyIndex == 45;
}
// What a virtual joystick of a script has: as many axes and buttons as bindings can name.
constexpr uint32_t kScriptJoysticks = INPUTCODE_JOYSTICKS;
constexpr uint32_t kScriptJoystickAxes = INPUTCODE_JOYSTICK_AXES;
constexpr uint32_t kScriptJoystickButtons = INPUTCODE_JOYSTICK_BUTTONS;
constexpr int32_t kScriptMaxStallMs = 10000;  // the longest frame a script may ask for
}  // namespace

uint32_t ScriptedInput_VirtualKey(uint32_t keyIndex) {
  return keyIndex < uint32_t(INPUTCODE_KEY_COUNT) ? kVirtualKeys[keyIndex] : 0;
}

bool ProgramSetUpHost(const ProgramOptions& options) {
  host::gl::set_drawing(options.draw);
  if (options.drawShots) {
    host::gl::set_drawing_by_frame();
    host::gl::set_frame_drawn(false);  // until a frame near a screenshot
  }
  if (options.headless) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // SDL's disk driver, when asked for, stays: it writes what would be heard into a file.
    const char* audio = std::getenv("SDL_AUDIODRIVER");
    if (!audio || std::strcmp(audio, "disk") != 0) setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  if (!options.dataDir.empty() && host::change_folder(options.dataDir.c_str()) != 0) {
    std::fprintf(stderr, "Pindrel: cannot enter the data folder '%s'\n", options.dataDir.c_str());
    return false;
  }
  return true;
}

bool ScriptedInput::Load(const char* path) {
  std::string text;
  if (!vqfileio::ReadWholeFile(path, text, 24)) {
    m_error = "cannot read the file";
    return false;
  }
  return Parse(text);
}

namespace {

// The rest of a script line without the blanks around it (a log text to wait for).
std::string RestOfLine(std::istringstream& words) {
  std::string text;
  std::getline(words, text);
  const size_t start = text.find_first_not_of(" \t");
  const size_t end = text.find_last_not_of(" \t\r");
  return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

}  // namespace

bool ScriptedInput::Parse(const std::string& text) {
  m_events.clear();
  m_joystickCount = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_starts.assign(1, 0);
    m_waiting = -1;
  }
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  uint32_t part = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    Event e;
    char* end = nullptr;
    const unsigned long frame = std::strtoul(first.c_str(), &end, 10);
    std::string kind;
    bool ok = end && !*end && frame <= 0xFFFFFFFFul && (words >> kind);
    e.frame = uint32_t(frame);
    e.part = part;
    if (ok && kind == "quit") {
      e.kind = QUIT;
    } else if (ok && kind == "wait") {
      e.kind = WAIT;
      e.text = RestOfLine(words);
      ok = !e.text.empty();
    } else if (ok && kind == "key") {
      std::string code, state;
      ok = bool(words >> code >> state) && (state == "down" || state == "up" || state == "when");
      if (ok && state == "when") {
        e.kind = KEY_WHEN;
        e.text = RestOfLine(words);
        ok = !e.text.empty();
      } else if (ok) {
        e.kind = KEY;
        e.down = state == "down";
      }
      if (ok) {
        char* codeEnd = nullptr;
        const long n = std::strtol(code.c_str(), &codeEnd, 10);
        e.code = (codeEnd && !*codeEnd) ? int32_t(n) : InputCodeFromName(code.c_str());
        ok = InputCodeClass(e.code) == INPUTCODE_KEY;
      }
    } else if (ok && kind == "joy") {
      uint32_t number = 0, control = 0;
      std::string what;
      ok = bool(words >> number >> what >> control) && number >= 1 && number <= kScriptJoysticks;
      if (ok && what == "axis") {
        e.kind = JOY_AXIS;
        ok = control >= 1 && control <= kScriptJoystickAxes && bool(words >> e.value) &&
             e.value >= -1.0f && e.value <= 1.0f;
      } else if (ok && what == "button") {
        std::string state;
        e.kind = JOY_BUTTON;
        ok = control >= 1 && control <= kScriptJoystickButtons && bool(words >> state) &&
             (state == "down" || state == "up");
        e.down = state == "down";
      } else {
        ok = false;
      }
      e.joystick = number - 1;
      e.control = control - 1;
      if (ok) m_joystickCount = std::max(m_joystickCount, number);
    } else if (ok && kind == "mouse") {
      e.kind = MOUSE;
      ok = bool(words >> e.x >> e.y >> e.buttons);
    } else if (ok && (kind == "stall" || kind == "sleep" || kind == "sound")) {
      // A slow frame, as on a loaded machine: the frame holds up for x milliseconds, busy
      // (stall) or asleep (sleep: the wall clock's pace kept without the processor), or asleep
      // until the sound output has written x milliseconds more (sound: the pace of the sound).
      e.kind = kind == "stall" ? STALL : kind == "sleep" ? SLEEP : SOUND;
      ok = bool(words >> e.x) && e.x >= 0 && e.x <= kScriptMaxStallMs;
    } else if (ok && kind == "size") {
      e.kind = SIZE;
      ok = bool(words >> e.x >> e.y) && e.x >= 4 && e.y >= 1 && e.x <= 0xFFFF && e.y <= 0xFFFF;
    } else {
      ok = false;
    }
    std::string extra;
    if (!ok || (words >> extra)) {
      m_error = "line " + std::to_string(number) + ": " + line;
      m_events.clear();
      return false;
    }
    m_events.push_back(e);
    if (e.kind == WAIT) ++part;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_starts.assign(part + 1, -1);
  m_starts[0] = 0;
  return true;
}

bool ScriptedInput::AttachJoysticks() {
  while (m_joystickHandles.size() < m_joystickCount) {
    const char* why = nullptr;
    const int handle =
        host::virtual_joystick_attach(kScriptJoystickAxes, kScriptJoystickButtons, &why);
    if (handle < 0) {
      m_error = std::string("cannot attach virtual joystick ") +
                std::to_string(m_joystickHandles.size() + 1) + ": " +
                (why ? why : "unknown reason");
      return false;
    }
    m_joystickHandles.push_back(handle);
  }
  return true;
}

void ScriptedInput::NoteLogLine(const char* line) {
  if (!line) return;
  std::lock_guard<std::mutex> hold(m_lock);
  for (const Event& e : m_events)
    if (e.kind == KEY_WHEN && std::strstr(line, e.text.c_str())) m_whenDown.push_back(e.code);
  if (m_waiting < 0) return;
  const Event& wait = m_events[size_t(m_waiting)];
  if (!std::strstr(line, wait.text.c_str())) return;
  m_starts[wait.part + 1] = m_frame;
  m_waiting = -1;
}

int64_t ScriptedInput::PartStart(uint32_t part) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return part < m_starts.size() ? m_starts[part] : -1;
}

bool ScriptedInput::ScreenshotNear(uint32_t frame) const {
  static const int32_t kScreenshotKey = InputCodeFromName("F9");
  constexpr int64_t kBefore = 3, kAfter = 2;  // frames drawn before and after a press
  const int64_t now = int64_t(frame);
  std::lock_guard<std::mutex> hold(m_lock);
  for (const Event& e : m_events) {
    if (e.code != kScreenshotKey) continue;
    // A press on a log line is known from its frame on.
    if (e.kind == KEY_WHEN && m_whenScreenshot >= 0 && now <= m_whenScreenshot + kAfter)
      return true;
    if (e.kind != KEY || !e.down || e.part >= m_starts.size()) continue;
    if (m_starts[e.part] >= 0) {
      const int64_t at = m_starts[e.part] + int64_t(e.frame);
      if (now + kBefore >= at && now <= at + kAfter) return true;
    } else if (int64_t(e.frame) <= kBefore + 1 && e.part > 0 && m_starts[e.part - 1] >= 0) {
      // The wait this part follows: near once it is armed, until its line comes.
      for (const Event& wait : m_events)
        if (wait.kind == WAIT && wait.part + 1 == e.part &&
            now + kBefore >= m_starts[e.part - 1] + int64_t(wait.frame))
          return true;
    }
  }
  return false;
}

std::string ScriptedInput::Unfinished() const {
  std::lock_guard<std::mutex> hold(m_lock);
  for (const Event& e : m_events)
    if (e.kind == WAIT && (e.part + 1 >= m_starts.size() || m_starts[e.part + 1] < 0))
      return e.text;
  return "";
}

void ScriptedInput::PostKey(VQCanvas* canvas, int32_t code, bool down) const {
  const host::window_handle window = canvas ? canvas->m_window : 0;
  const uint32_t index = InputCodeKeyIndex(uint32_t(code));
  intptr_t lparam = 1 | (IsExtended(index) ? host::KEY_EXTENDED_BIT : 0);
  if (!down) lparam |= intptr_t(3) << 30;
  host::post_message(window, down ? host::WM_KEYDOWN : host::WM_KEYUP,
                     ScriptedInput_VirtualKey(index), lparam);
}

void ScriptedInput::HoldForSound(int32_t ms) {
  const double written = m_soundClock ? m_soundClock() : -1.0;
  if (written < 0.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  // A run of such frames keeps the sound's pace: each frame goes on where the frame before's
  // share of the sound ends (the output is written in blocks, which overshoot it). A frame that
  // comes more than its share late counts its share from the sound as it finds it: the race
  // then falls behind the sound rather than racing frames past sound that is already written
  // (what those frames do would be heard all at once).
  const double step = ms / 1000.0;
  if (int64_t(m_frame) != m_soundFrame + 1 || written > m_soundUntil + step ||
      written + 1.0 < m_soundUntil - step)
    m_soundUntil = written;
  m_soundFrame = int64_t(m_frame);
  m_soundUntil += step;
  // The output stands still only when the device is paused or gone: the frame then goes on
  // after a second without a sample written.
  double last = written;
  auto moved = std::chrono::steady_clock::now();
  for (double now = written; now < m_soundUntil; now = m_soundClock()) {
    if (now != last) {
      last = now;
      moved = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - moved > std::chrono::seconds(1)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ScriptedInput::Feed(uint32_t frame, VQCanvas* canvas) {
  const host::window_handle window = canvas ? canvas->m_window : 0;
  std::vector<int64_t> starts;
  std::vector<int32_t> up, down;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_frame = frame;
    starts = m_starts;
    up.swap(m_whenUp);
    down.swap(m_whenDown);
    m_whenUp = down;
  }
  for (int32_t code : up) PostKey(canvas, code, false);
  for (int32_t code : down) PostKey(canvas, code, true);
  if (std::find(down.begin(), down.end(), InputCodeFromName("F9")) != down.end()) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_whenScreenshot = int64_t(frame);
  }
  for (size_t i = 0; i < m_events.size(); ++i) {
    const Event& e = m_events[i];
    if (e.part >= starts.size() || starts[e.part] < 0 ||
        int64_t(frame) != starts[e.part] + int64_t(e.frame))
      continue;
    switch (e.kind) {
      case WAIT: {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting = int64_t(i);
        break;
      }
      case QUIT: host::post_quit_message(0); break;
      case KEY: PostKey(canvas, e.code, e.down); break;
      case KEY_WHEN: break;
      case STALL: {
        // Busy, as a slow frame is: the frame keeps the processor, as drawing or loading would.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e.x);
        while (std::chrono::steady_clock::now() < until) {}
        break;
      }
      case SLEEP: std::this_thread::sleep_for(std::chrono::milliseconds(e.x)); break;
      case SOUND: HoldForSound(e.x); break;
      case JOY_AXIS:
      case JOY_BUTTON: {
        if (e.joystick >= m_joystickHandles.size()) break;
        const int handle = m_joystickHandles[e.joystick];
        if (e.kind == JOY_BUTTON) {
          host::virtual_joystick_set_button(handle, e.control, e.down);
        } else {
          const float v = e.value * (e.value < 0.0f ? 32768.0f : 32767.0f);
          host::virtual_joystick_set_axis(handle, e.control, int16_t(std::lround(v)));
        }
        break;
      }
      case SIZE: {
        // The window itself changes its size (its frame kept); the window system then tells the
        // game as for a border dragged by hand.
        host::rect outer{};
        int cw = 0, ch = 0;
        if (host::get_window_rect(window, &outer) && host::get_client_size(window, &cw, &ch))
          host::set_window_size(window, e.x + (outer.right - outer.left - cw),
                                e.y + (outer.bottom - outer.top - ch));
        break;
      }
      case MOUSE: {
        const intptr_t at = host::make_lparam(e.x, e.y);
        host::post_message(window, host::WM_MOUSEMOVE, e.buttons, at);
        static const uint32_t kDown[3] = {host::WM_LBUTTONDOWN, host::WM_RBUTTONDOWN,
                                          host::WM_MBUTTONDOWN};
        static const uint32_t kUp[3] = {host::WM_LBUTTONUP, host::WM_RBUTTONUP, host::WM_MBUTTONUP};
        for (int b = 0; b < 3; ++b) {
          const uint32_t bit = 1u << b;
          if ((e.buttons & bit) != (m_buttons & bit))
            host::post_message(window, (e.buttons & bit) ? kDown[b] : kUp[b], e.buttons, at);
        }
        m_buttons = e.buttons;
        break;
      }
    }
  }
}
