// Host window layer over SDL2 (see window.h).
#include "host/window/window.h"

#include "host/time/clock.h"

#include <algorithm>
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace host {
namespace {

// One record per live window. The window map owns it through a unique_ptr, so a pointer from find
// stays valid only until the window is forgotten.
struct window_record {
  window_handle handle = 0;
  SDL_Window* sdl = nullptr;
  std::string class_name;
  window_proc proc = nullptr;
  uintptr_t user_data = 0;
  bool minimized = false;
};

// The whole layer's shared state, with no lock. The message queue holds messages posted by
// translate and post_message, in order, until peek_message takes them. by_sdl_id maps SDL window
// IDs to handles so that translate can address events.
struct state {
  std::map<std::string, window_proc> classes;
  std::map<window_handle, std::unique_ptr<window_record>> windows;
  std::map<uint32_t, window_handle> by_sdl_id;
  std::deque<message> queue;
  window_handle next_handle = 1;
  window_handle capture = 0;
  int cursor_counter = 0;
  bool cursor_kept = false;  // set_cursor_position could not move SDL's pointer
  int cursor_x = 0, cursor_y = 0;
  bool video = false;
  uint64_t last_input = 0;  // clock time of the last key, mouse or joystick event
};

// A function-local static, built on first use, so any entry point may run before video_start.
state& S() {
  static state s;
  return s;
}

window_record* find(window_handle w) {
  auto it = S().windows.find(w);
  return it == S().windows.end() ? nullptr : it->second.get();
}

// A variable set to the empty string counts as unset.
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

// Headless when the driver named in the environment is offscreen or dummy, or when neither display
// variable is set. This is only a guess from the environment, used before SDL video has started.
bool headless() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
  return !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY");
}

// The order matters. The SDL ID is read before the window is destroyed, because SDL_GetWindowID
// needs a live window. Capture and queued messages are dropped before the record goes.
void forget(window_record* r) {
  if (r->sdl != nullptr) {
    S().by_sdl_id.erase(SDL_GetWindowID(r->sdl));
    SDL_DestroyWindow(r->sdl);
  }
  if (S().capture == r->handle) release_capture();
  // Messages still queued for the window would reach a handle that no longer exists.
  auto& q = S().queue;
  for (auto it = q.begin(); it != q.end();) it = it->window == r->handle ? q.erase(it) : it + 1;
  // The handle is copied because erasing the map entry destroys the record, and r->handle with it.
  const window_handle handle = r->handle;
  S().windows.erase(handle);
}

// Builds the word-parameter key state: each held mouse button and each modifier sets its own bit.
// The modifiers come from SDL's state when this is called, not from the event itself.
uintptr_t mouse_key_state(uint32_t buttons) {
  uintptr_t w = 0;
  if (buttons & SDL_BUTTON_LMASK) w |= 0x0001;
  if (buttons & SDL_BUTTON_RMASK) w |= 0x0002;
  if (buttons & SDL_BUTTON_MMASK) w |= 0x0010;
  const SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) w |= 0x0004;
  if (mod & KMOD_CTRL) w |= 0x0008;
  return w;
}

// The first switch stamps last_input for every input event, including joystick and controller
// events that post no message. The second switch turns events into queued messages. Events for SDL
// windows not in by_sdl_id get handle 0 and are dropped.
void translate(const SDL_Event& e) {
  auto handle_of = [](uint32_t id) -> window_handle {
    auto it = S().by_sdl_id.find(id);
    return it == S().by_sdl_id.end() ? 0 : it->second;
  };
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: S().last_input = clock_nanoseconds(); break;
    default: break;
  }
  switch (e.type) {
    case SDL_QUIT:
      post_quit_message(0);
      break;
    case SDL_WINDOWEVENT: {
      const window_handle w = handle_of(e.window.windowID);
      window_record* r = find(w);
      if (r == nullptr) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          post_message(w, WM_CLOSE, 0, 0);
          break;
        // The size is reported as minimized while the record's own flag says so. The flag is set
        // and cleared by the minimize, maximize and restore events below.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          post_message(w, WM_SIZE, r->minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                       make_lparam(e.window.data1, e.window.data2));
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          r->minimized = true;
          post_message(w, WM_SIZE, SIZE_MINIMIZED, 0);
          break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        // The size is read from SDL rather than from the event, because these events carry no
        // size.
        case SDL_WINDOWEVENT_RESTORED: {
          r->minimized = false;
          int cw = 0, ch = 0;
          SDL_GetWindowSize(r->sdl, &cw, &ch);
          post_message(w, WM_SIZE, e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                       make_lparam(cw, ch));
          break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
          post_message(w, WM_PAINT, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          post_message(w, WM_SETFOCUS, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          post_message(w, WM_KILLFOCUS, 0, 0);
          break;
        default:
          break;
      }
      break;
    }
    // Scancodes that key_for_scancode does not know give vk 0 and post nothing.
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const window_handle w = handle_of(e.key.windowID);
      if (w == 0) break;
      const key_info k = key_for_scancode(e.key.keysym.scancode);
      if (k.vk == 0) break;
      const bool pressed = e.type == SDL_KEYDOWN;
      // As on Windows, Alt and F10, and any key while Alt is held, are system keys.
      const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || k.vk == 18 || k.vk == 121;
      const uint32_t code = alt ? (pressed ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (pressed ? WM_KEYDOWN : WM_KEYUP);
      post_message(w, code, k.vk, key_lparam(k, pressed, e.key.repeat != 0));
      break;
    }
    // Real pointer motion clears cursor_kept even when the window is unknown, so
    // get_cursor_position goes back to SDL's pointer.
    case SDL_MOUSEMOTION: {
      S().cursor_kept = false;
      const window_handle w = handle_of(e.motion.windowID);
      if (w == 0) break;
      post_message(w, WM_MOUSEMOVE, mouse_key_state(e.motion.state), make_lparam(e.motion.x, e.motion.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const window_handle w = handle_of(e.button.windowID);
      if (w == 0) break;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      uint32_t code = 0;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: code = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: code = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        case SDL_BUTTON_RIGHT: code = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        // Buttons other than left, middle and right post nothing.
        default: return;
      }
      post_message(w, code, mouse_key_state(SDL_GetMouseState(nullptr, nullptr)), make_lparam(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      const window_handle w = handle_of(e.wheel.windowID);
      if (w == 0) break;
      int x = 0, y = 0;
      // Unlike the other mouse messages, the wheel's lparam carries the global pointer position,
      // not the window-relative one.
      SDL_GetGlobalMouseState(&x, &y);
      // One notch up gives 120 and one notch down gives -120. Flipped wheels swap the sign. The
      // delta is truncated to 16 bits and put in the high word, so -120 becomes 0xFF88 shifted
      // left by 16.
      const int delta = e.wheel.y * 120 * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
      post_message(w, WM_MOUSEWHEEL, (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16), make_lparam(x, y));
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Calling this again after a success does nothing. setenv with overwrite 0 picks the offscreen
// driver only when no driver was named and there is no display.
bool video_start() {
  if (S().video) return true;
  if (std::getenv("SDL_VIDEODRIVER") == nullptr && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  // Closing the last window then does not raise SDL_QUIT by itself; the close arrives as WM_CLOSE
  // to the window.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // The OpenGL library stays loaded for the whole run. Otherwise SDL unloads it whenever the
  // last OpenGL window closes and loads it again with the next one; the Mesa drivers are
  // slow to load and do not free everything they allocated when they are unloaded. Without
  // OpenGL the windows still work, so a failure here is not one of video_start.
  SDL_GL_LoadLibrary(nullptr);
  S().video = true;
  return true;
}

bool video_running() { return S().video; }

// Once video has started, SDL's actual driver decides. Before that, the environment guess does.
bool video_headless() {
  if (S().video) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr) return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  }
  return headless();
}

// Fails on an empty name, a null procedure or a name already registered. Registering starts video,
// so a class exists only when SDL video runs.
bool register_window_class(const std::string& name, window_proc proc) {
  if (name.empty() || proc == nullptr || S().classes.count(name) != 0) return false;
  if (!video_start()) return false;
  S().classes[name] = proc;
  return true;
}

// Refuses while any window of the class still lives, so every live record's class stays
// registered.
bool unregister_window_class(const std::string& name) {
  auto it = S().classes.find(name);
  if (it == S().classes.end()) return false;
  for (const auto& [h, r] : S().windows) {
    if (r->class_name == name) return false;
  }
  S().classes.erase(it);
  return true;
}

bool window_class_registered(const std::string& name) { return S().classes.count(name) != 0; }

// A negative x or y lets SDL place the window. Fullscreen is a borderless window at 0,0 of the
// desktop size, and desc's size is ignored. Windowed mode is resizable.
window_handle create_window(const window_desc& desc) {
  auto cls = S().classes.find(desc.class_name);
  if (cls == S().classes.end() || !video_start()) return 0;
  uint32_t flags = 0;
  if (desc.opengl) flags |= SDL_WINDOW_OPENGL;
  if (desc.hidden) flags |= SDL_WINDOW_HIDDEN;
  int x = desc.x < 0 ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.x;
  int y = desc.y < 0 ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.y;
  int w = desc.width, h = desc.height;
  if (desc.fullscreen) {
    flags |= SDL_WINDOW_BORDERLESS;
    x = 0;
    y = 0;
    screen_size(&w, &h);
  } else {
    flags |= SDL_WINDOW_RESIZABLE;
  }
  // For example, a windowed desc with width 0 fails here; a fullscreen one gets 640x480 from
  // screen_size even before any mode is known.
  if (w <= 0 || h <= 0) return 0;
  SDL_Window* sdl = SDL_CreateWindow(desc.title.c_str(), x, y, w, h, flags);
  if (sdl == nullptr && desc.opengl) {
    // No OpenGL on this video driver: a plain window still carries messages.
    sdl = SDL_CreateWindow(desc.title.c_str(), x, y, w, h, flags & ~SDL_WINDOW_OPENGL);
  }
  if (sdl == nullptr) return 0;
  auto rec = std::make_unique<window_record>();
  // Handles count up from 1 and are never reused, so 0 always means no window.
  rec->handle = S().next_handle++;
  rec->sdl = sdl;
  rec->class_name = desc.class_name;
  rec->proc = cls->second;
  const window_handle handle = rec->handle;
  S().by_sdl_id[SDL_GetWindowID(sdl)] = handle;
  S().windows[handle] = std::move(rec);
  return handle;
}

// WM_DESTROY reaches the procedure while the SDL window and its messages still exist. Only after
// that is the record forgotten.
bool destroy_window(window_handle w) {
  window_record* r = find(w);
  if (r == nullptr) return false;
  if (r->proc != nullptr) r->proc(w, WM_DESTROY, 0, 0);
  // The procedure may have destroyed the window itself (a nested call that got here first).
  r = find(w);
  if (r == nullptr) return true;
  forget(r);
  return true;
}

bool is_window(window_handle w) { return find(w) != nullptr; }

size_t live_window_count() { return S().windows.size(); }

// Every output is 0 for an unknown window or when SDL cannot report borders. SDL's argument order
// is top, left, bottom, right.
void window_borders(window_handle w, int* left, int* top, int* right, int* bottom) {
  int l = 0, t = 0, rr = 0, b = 0;
  window_record* r = find(w);
  if (r != nullptr && SDL_GetWindowBordersSize(r->sdl, &t, &l, &b, &rr) != 0) l = t = rr = b = 0;
  if (left) *left = l;
  if (top) *top = t;
  if (right) *right = rr;
  if (bottom) *bottom = b;
}

void adjust_window_size(int client_w, int client_h, int* outer_w, int* outer_h) {
  // Windows are created by their client size; the decorations belong to the window
  // manager and are added outside it.
  if (outer_w) *outer_w = client_w;
  if (outer_h) *outer_h = client_h;
}

uintptr_t get_user_data(window_handle w) {
  window_record* r = find(w);
  return r ? r->user_data : 0;
}

void set_user_data(window_handle w, uintptr_t data) {
  if (window_record* r = find(w)) r->user_data = data;
}

window_proc get_window_proc(window_handle w) {
  window_record* r = find(w);
  return r ? r->proc : nullptr;
}

bool set_window_proc(window_handle w, window_proc proc) {
  window_record* r = find(w);
  if (r == nullptr || proc == nullptr) return false;
  r->proc = proc;
  return true;
}

// Turns the client rectangle into the outer one. For a client area at 100,50 of 640x480, with
// borders left 1, top 20, right 1 and bottom 1, the result is 99,30 to 741,531.
bool get_window_rect(window_handle w, rect* out) {
  window_record* r = find(w);
  if (r == nullptr || out == nullptr) return false;
  int x = 0, y = 0, cw = 0, ch = 0, l = 0, t = 0, rr = 0, b = 0;
  SDL_GetWindowPosition(r->sdl, &x, &y);
  SDL_GetWindowSize(r->sdl, &cw, &ch);
  window_borders(w, &l, &t, &rr, &b);
  out->left = x - l;
  out->top = y - t;
  out->right = x + cw + rr;
  out->bottom = y + ch + b;
  return true;
}

bool get_client_size(window_handle w, int* width, int* height) {
  window_record* r = find(w);
  if (r == nullptr) return false;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(r->sdl, &cw, &ch);
  if (width) *width = cw;
  if (height) *height = ch;
  return true;
}

// Takes an outer size and sets the client size. With the borders above, 642x501 gives a client of
// 640x480. Borders as large as the size fail.
bool set_window_size(window_handle w, int outer_w, int outer_h) {
  window_record* r = find(w);
  if (r == nullptr) return false;
  int l = 0, t = 0, rr = 0, b = 0;
  window_borders(w, &l, &t, &rr, &b);
  const int cw = outer_w - l - rr, ch = outer_h - t - b;
  if (cw <= 0 || ch <= 0) return false;
  SDL_SetWindowSize(r->sdl, cw, ch);
  return true;
}

// x and y are the outer top-left corner, so the client position is moved in by the left and top
// borders.
bool set_window_position(window_handle w, int x, int y) {
  window_record* r = find(w);
  if (r == nullptr) return false;
  int l = 0, t = 0;
  window_borders(w, &l, &t, nullptr, nullptr);
  SDL_SetWindowPosition(r->sdl, x + l, y + t);
  return true;
}

bool set_window_title(window_handle w, const char* text) {
  window_record* r = find(w);
  if (r == nullptr) return false;
  SDL_SetWindowTitle(r->sdl, text ? text : "");
  return true;
}

// Copies at most size - 1 characters and returns how many were copied. "Race" into a buffer of 4
// gives "Rac" and returns 3.
int get_window_title(window_handle w, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  window_record* r = find(w);
  if (r == nullptr) return 0;
  const char* title = SDL_GetWindowTitle(r->sdl);
  const size_t len = std::strlen(title);
  const size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
  std::memcpy(buffer, title, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Either the flag kept from window events or SDL's own flag counts, since one may lag the other.
bool is_minimized(window_handle w) {
  window_record* r = find(w);
  if (r == nullptr) return false;
  return r->minimized || (SDL_GetWindowFlags(r->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool show_window(window_handle w, bool show) {
  window_record* r = find(w);
  if (r == nullptr) return false;
  if (show)
    SDL_ShowWindow(r->sdl);
  else
    SDL_HideWindow(r->sdl);
  return true;
}

void* native_window(window_handle w) {
  window_record* r = find(w);
  return r ? r->sdl : nullptr;
}

// Moves every pending SDL event into the queue first, then pops the oldest message. A null out
// still removes that message.
bool peek_message(message* out) {
  if (S().video) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e);
  }
  if (S().queue.empty()) return false;
  if (out) *out = S().queue.front();
  S().queue.pop_front();
  return true;
}

// Returns true as soon as one SDL event has been translated, whether or not it posted a message,
// and leaves the queue to peek_message. With ms 25 it polls, sleeps 10, 10 and 5, polls once more
// and returns false. With ms 0 it polls once.
bool wait_message(uint32_t ms) {
  // SDL's own wait polls every millisecond where the video driver cannot wait (the offscreen
  // driver): a screen at rest then took a tenth of a processor for waiting alone. Polls every
  // 10 ms instead, asleep in between.
  for (;;) {
    SDL_Event e;
    if (S().video && SDL_PollEvent(&e)) {
      translate(e);
      return true;
    }
    if (ms == 0) return false;
    const uint32_t step = std::min<uint32_t>(ms, 10);
    sleep_ms(step);
    ms -= step;
  }
}

uint64_t last_input_time() { return S().last_input; }

// Any handle is accepted, including 0 and handles that were never created.
void post_message(window_handle w, uint32_t code, uintptr_t wparam, intptr_t lparam) {
  S().queue.push_back(message{w, code, wparam, lparam});
}

// Posted with handle 0, so dispatch_message never delivers it. A negative exit code survives the
// round trip through intptr_t.
void post_quit_message(int exit_code) {
  post_message(0, WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(exit_code)), 0);
}

// Calls the procedure at once, bypassing the queue. It returns 0 when there is no window or
// procedure.
intptr_t send_message(window_handle w, uint32_t code, uintptr_t wparam, intptr_t lparam) {
  window_record* r = find(w);
  if (r == nullptr || r->proc == nullptr) return 0;
  return r->proc(w, code, wparam, lparam);
}

intptr_t dispatch_message(const message& m) {
  if (m.window == 0) return 0;
  return send_message(m.window, m.code, m.wparam, m.lparam);
}

// Only WM_CLOSE has an effect here: it destroys the window. Every message returns 0.
intptr_t default_window_proc(window_handle w, uint32_t code, uintptr_t, intptr_t) {
  if (code == WM_CLOSE) destroy_window(w);
  return 0;
}

// Drops both the events SDL still holds and the translated messages.
void clear_messages() {
  if (S().video) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  S().queue.clear();
}

// Unknown windows are ignored. Capture is also cleared by release_capture and by forget.
void set_capture(window_handle w) {
  if (find(w) == nullptr) return;
  S().capture = w;
  SDL_CaptureMouse(SDL_TRUE);  // not every video driver can; the bookkeeping stays right
}

void release_capture() {
  if (S().capture == 0) return;
  S().capture = 0;
  SDL_CaptureMouse(SDL_FALSE);
}

window_handle get_capture() { return S().capture; }

// The cursor is visible while the counter is 0 or more, starting at 0. Two hides and one show
// leave -1, which is hidden. Returns the new counter. Without video only the count changes.
int show_cursor(bool show) {
  S().cursor_counter += show ? 1 : -1;
  if (S().video) SDL_ShowCursor(S().cursor_counter >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return S().cursor_counter;
}

// False before video starts. While a warp has failed, the position last asked for is reported
// instead of SDL's pointer.
bool get_cursor_position(int* x, int* y) {
  if (!S().video) return false;
  int gx = 0, gy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  if (S().cursor_kept) {
    gx = S().cursor_x;
    gy = S().cursor_y;
  }
  if (x) *x = gx;
  if (y) *y = gy;
  return true;
}

// Clamps to the screen: 700 on a screen 640 wide becomes 639. Without video, or when the warp
// fails, the position is kept here for get_cursor_position.
void set_cursor_position(int x, int y) {
  int w = 0, h = 0;
  screen_size(&w, &h);
  S().cursor_x = std::clamp(x, 0, w - 1);
  S().cursor_y = std::clamp(y, 0, h - 1);
  S().cursor_kept = !S().video || SDL_WarpMouseGlobal(S().cursor_x, S().cursor_y) != 0;
}

// Falls back to 640x480 before video starts or when the desktop mode is unknown or empty.
void screen_size(int* width, int* height) {
  int w = 640, h = 480;
  SDL_DisplayMode mode;
  if (S().video && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    w = mode.w;
    h = mode.h;
  }
  if (width) *width = w;
  if (height) *height = h;
}

namespace {

// SDL shows a message box on X11 from a process of its own, forked while the box is open. That
// process ends with the one that opened the box, however that one ends (killed included): it
// must not leave a box on the screen for a program that is gone.
std::atomic<bool> s_boxOpening{false};
// The process that opened the box, compared in the child after fork.
pid_t s_boxParent = 0;

std::atomic<message_box_fallback> s_boxFallback{nullptr};

// Runs in the child of every fork once message_box has installed it, but acts only while a box is
// being opened. PR_SET_PDEATHSIG makes the kernel kill this process when its parent ends. A parent
// that ended before that call was made would never send the signal, so comparing getppid with the
// recorded parent catches that case and exits at once.
void BoxProcessStarts() {
  if (!s_boxOpening.load()) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != s_boxParent) _exit(1);  // the parent went before the line above
}

}  // namespace

void set_message_box_fallback(message_box_fallback show) { s_boxFallback = show; }

// The fork hook is installed once. The parent's ID and the opening flag are set before SDL's call
// and cleared after it, so only a fork made while a box opens arms the child. When SDL fails on a
// display, the fallback is tried. Anything still unshown goes to stderr. Always returns 1.
int message_box(const char* text, const char* caption) {
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  static std::once_flag hooked;
  std::call_once(hooked, [] { pthread_atfork(nullptr, nullptr, BoxProcessStarts); });
  s_boxParent = getpid();
  s_boxOpening = true;
  bool shown =
      !video_headless() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
  s_boxOpening = false;
  if (!shown && !video_headless()) {
    const message_box_fallback fallback = s_boxFallback.load();
    shown = fallback != nullptr && fallback(text, caption);
  }
  if (!shown) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
  }
  return 1;
}

// Known keys come from the row table, then from the ranges for letters, digits and F1 to F10.
// Anything else returns an empty key_info, whose vk of 0 makes translate drop the key.
key_info key_for_scancode(int sc) {
  struct row {
    int sdl;
    uint32_t vk, scan;
    bool ext;
  };
  static const row rows[] = {
      {SDL_SCANCODE_RETURN, 13, 28, false},       {SDL_SCANCODE_KP_ENTER, 13, 28, true},
      {SDL_SCANCODE_LSHIFT, 16, 42, false},       {SDL_SCANCODE_RSHIFT, 16, 54, false},
      {SDL_SCANCODE_LCTRL, 17, 29, false},        {SDL_SCANCODE_RCTRL, 17, 29, true},
      {SDL_SCANCODE_LALT, 18, 56, false},         {SDL_SCANCODE_RALT, 18, 56, true},
      {SDL_SCANCODE_LEFT, 37, 75, true},          {SDL_SCANCODE_UP, 38, 72, true},
      {SDL_SCANCODE_RIGHT, 39, 77, true},         {SDL_SCANCODE_DOWN, 40, 80, true},
      {SDL_SCANCODE_BACKSPACE, 8, 14, false},     {SDL_SCANCODE_TAB, 9, 15, false},
      {SDL_SCANCODE_ESCAPE, 27, 1, false},        {SDL_SCANCODE_SPACE, 32, 57, false},
      {SDL_SCANCODE_NUMLOCKCLEAR, 144, 69, true}, {SDL_SCANCODE_INSERT, 45, 82, true},
      {SDL_SCANCODE_DELETE, 46, 83, true},        {SDL_SCANCODE_HOME, 36, 71, true},
      {SDL_SCANCODE_END, 35, 79, true},           {SDL_SCANCODE_PAGEUP, 33, 73, true},
      {SDL_SCANCODE_PAGEDOWN, 34, 81, true},      {SDL_SCANCODE_KP_MULTIPLY, 106, 55, false},
      {SDL_SCANCODE_KP_PLUS, 107, 78, false},     {SDL_SCANCODE_KP_MINUS, 109, 74, false},
      {SDL_SCANCODE_KP_DIVIDE, 111, 53, true},    {SDL_SCANCODE_KP_PERIOD, 110, 83, false},
      {SDL_SCANCODE_KP_0, 96, 82, false},         {SDL_SCANCODE_KP_1, 97, 79, false},
      {SDL_SCANCODE_KP_2, 98, 80, false},         {SDL_SCANCODE_KP_3, 99, 81, false},
      {SDL_SCANCODE_KP_4, 100, 75, false},        {SDL_SCANCODE_KP_5, 101, 76, false},
      {SDL_SCANCODE_KP_6, 102, 77, false},        {SDL_SCANCODE_KP_7, 103, 71, false},
      {SDL_SCANCODE_KP_8, 104, 72, false},        {SDL_SCANCODE_KP_9, 105, 73, false},
      {SDL_SCANCODE_F11, 122, 87, false},         {SDL_SCANCODE_F12, 123, 88, false},
      {SDL_SCANCODE_COMMA, 188, 51, false},       {SDL_SCANCODE_PERIOD, 190, 52, false},
      {SDL_SCANCODE_SLASH, 191, 53, false},       {SDL_SCANCODE_LEFTBRACKET, 219, 26, false},
      {SDL_SCANCODE_RIGHTBRACKET, 221, 27, false}, {SDL_SCANCODE_BACKSLASH, 220, 43, false},
      {SDL_SCANCODE_MINUS, 189, 12, false},       {SDL_SCANCODE_EQUALS, 187, 13, false},
      {SDL_SCANCODE_APOSTROPHE, 222, 40, false},  {SDL_SCANCODE_GRAVE, 192, 41, false},
      {SDL_SCANCODE_SEMICOLON, 186, 39, false},   {SDL_SCANCODE_CAPSLOCK, 20, 58, false},
      {SDL_SCANCODE_SCROLLLOCK, 145, 70, false},  {SDL_SCANCODE_PAUSE, 19, 69, false},
      {SDL_SCANCODE_PRINTSCREEN, 44, 55, true},   {SDL_SCANCODE_LGUI, 91, 91, true},
      {SDL_SCANCODE_RGUI, 92, 92, true},          {SDL_SCANCODE_APPLICATION, 93, 93, true},
      {SDL_SCANCODE_NONUSBACKSLASH, 226, 86, false},
  };
  for (const row& r : rows) {
    if (r.sdl == sc) return key_info{r.vk, r.scan, r.ext};
  }
  // The letter's virtual key is its capital: SDL_SCANCODE_C gives 'A' + 2, which is 'C'.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    // PC scan codes of the letters A to Z.
    static const uint8_t letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    const int i = sc - SDL_SCANCODE_A;
    return key_info{static_cast<uint32_t>('A' + i), letter_scan[i], false};
  }
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
    const int i = sc - SDL_SCANCODE_1;  // '1'..'9', scan 2..10
    return key_info{static_cast<uint32_t>('1' + i), static_cast<uint32_t>(2 + i), false};
  }
  if (sc == SDL_SCANCODE_0) return key_info{'0', 11, false};
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    const int i = sc - SDL_SCANCODE_F1;  // VK_F1 112, scan 59..68
    return key_info{static_cast<uint32_t>(112 + i), static_cast<uint32_t>(59 + i), false};
  }
  return key_info{};
}

// Repeat count 1 in the low word, scan code in bits 16 to 23 and the extended flag in bit 24. A
// release sets bits 30 and 31, and a held repeat sets bit 30. A first press of scan 28, not
// extended, gives 0x001C0001.
intptr_t key_lparam(const key_info& key, bool pressed, bool repeat) {
  uint32_t l = 1u | (key.scan & 0xFFu) << 16;
  if (key.extended) l |= 1u << 24;
  if (!pressed)
    l |= 3u << 30;
  else if (repeat)
    l |= 1u << 30;
  return static_cast<intptr_t>(l);
}

}  // namespace host
