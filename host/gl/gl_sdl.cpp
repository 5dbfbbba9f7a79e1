#include "host/gl/gl.h"

#include <dlfcn.h>
#include <GL/gl.h>
#include <SDL.h>

#include <cstring>

#include "host/memory/resident.h"

namespace host::gl {

namespace {

void* s_glu = nullptr;
int s_depthBits = 24;
int s_stencilBits = 0;

SDL_Window* Sdl(window_handle w) { return static_cast<SDL_Window*>(native_window(w)); }

// Frames in flight. A software rasteriser (Mesa's) queues each flushed frame for its
// rasteriser threads and keeps that frame's commands, vertices and binned triangles until they
// are drawn; with frames submitted back to back (a fixed-step run, a loaded machine, an
// offscreen surface whose swap does not wait) the queue grew to hundreds of megabytes, and
// even two frames in flight made a race's resident size vary by tens of megabytes with the
// machine's load. After each swap the program waits until the frame is drawn (through a
// fence, else glFinish), as a swap synchronised to the display would.
using FenceSyncFn = void* (*)(unsigned condition, unsigned flags);
using ClientWaitSyncFn = unsigned (*)(void* sync, unsigned flags, uint64_t timeout);
using DeleteSyncFn = void (*)(void* sync);
using FinishFn = void (*)();
constexpr unsigned kSyncGpuCommandsComplete = 0x9117;  // GL_SYNC_GPU_COMMANDS_COMPLETE
constexpr unsigned kSyncFlushCommandsBit = 0x1;        // GL_SYNC_FLUSH_COMMANDS_BIT
constexpr uint64_t kFrameWaitLimit = 1000000000ull;  // nanoseconds: a hung driver is not waited for

void WaitForFrame() {
  if (!SDL_GL_GetCurrentContext()) return;
  static const auto fenceSync = reinterpret_cast<FenceSyncFn>(SDL_GL_GetProcAddress("glFenceSync"));
  static const auto clientWait =
      reinterpret_cast<ClientWaitSyncFn>(SDL_GL_GetProcAddress("glClientWaitSync"));
  static const auto deleteSync =
      reinterpret_cast<DeleteSyncFn>(SDL_GL_GetProcAddress("glDeleteSync"));
  if (fenceSync && clientWait && deleteSync) {
    if (void* sync = fenceSync(kSyncGpuCommandsComplete, 0)) {
      clientWait(sync, kSyncFlushCommandsBit, kFrameWaitLimit);
      deleteSync(sync);
      return;
    }
  }
  static const auto finish = reinterpret_cast<FinishFn>(SDL_GL_GetProcAddress("glFinish"));
  if (finish) finish();
}

// The drawing functions as handed out while drawing is off: each takes its real parameters and
// does nothing. While only chosen frames are drawn, each is handed out as a gate that calls the
// library's own function in a frame that is drawn and does nothing in any other.
bool s_drawing = true;
bool s_byFrame = false;
bool s_frameDrawn = true;
enum DrawFunction {
  CLEAR, DRAW_ARRAYS, DRAW_ELEMENTS, DRAW_RANGE_ELEMENTS, DRAW_PIXELS, CALL_LIST, CALL_LISTS,
  BITMAP, BEGIN, END, VERTEX2I, VERTEX2F, VERTEX3F, VERTEX3FV, RECTF, DRAW_FUNCTIONS
};
void* s_real[DRAW_FUNCTIONS] = {};
template <int F, typename... Args>
void APIENTRY Gated(Args... args) {
  if (s_frameDrawn) reinterpret_cast<void(APIENTRY*)(Args...)>(s_real[F])(args...);
}
template <typename... Args>
void APIENTRY Nothing(Args...) {}

// The stand-in for a drawing function while drawing is off or gated (real: the library's
// own); null for every other name.
void* NoDrawing(const char* name, void* real) {
  struct Entry {
    const char* name;
    void* none;
    void* gated;
  };
#define VQ_DRAW_ENTRY(glName, F, ...)                                    \
  {glName, reinterpret_cast<void*>(&Nothing<__VA_ARGS__>),              \
   reinterpret_cast<void*>(&Gated<F, __VA_ARGS__>)}
  static const Entry kEntries[DRAW_FUNCTIONS] = {
      VQ_DRAW_ENTRY("glClear", CLEAR, GLbitfield),
      VQ_DRAW_ENTRY("glDrawArrays", DRAW_ARRAYS, GLenum, GLint, GLsizei),
      VQ_DRAW_ENTRY("glDrawElements", DRAW_ELEMENTS, GLenum, GLsizei, GLenum, const void*),
      VQ_DRAW_ENTRY("glDrawRangeElements", DRAW_RANGE_ELEMENTS, GLenum, GLuint, GLuint, GLsizei,
                    GLenum, const void*),
      VQ_DRAW_ENTRY("glDrawPixels", DRAW_PIXELS, GLsizei, GLsizei, GLenum, GLenum, const void*),
      VQ_DRAW_ENTRY("glCallList", CALL_LIST, GLuint),
      VQ_DRAW_ENTRY("glCallLists", CALL_LISTS, GLsizei, GLenum, const void*),
      VQ_DRAW_ENTRY("glBitmap", BITMAP, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat,
                    const GLubyte*),
      VQ_DRAW_ENTRY("glBegin", BEGIN, GLenum),
      {"glEnd", reinterpret_cast<void*>(&Nothing<>), reinterpret_cast<void*>(&Gated<END>)},
      VQ_DRAW_ENTRY("glVertex2i", VERTEX2I, GLint, GLint),
      VQ_DRAW_ENTRY("glVertex2f", VERTEX2F, GLfloat, GLfloat),
      VQ_DRAW_ENTRY("glVertex3f", VERTEX3F, GLfloat, GLfloat, GLfloat),
      VQ_DRAW_ENTRY("glVertex3fv", VERTEX3FV, const GLfloat*),
      VQ_DRAW_ENTRY("glRectf", RECTF, GLfloat, GLfloat, GLfloat, GLfloat),
  };
#undef VQ_DRAW_ENTRY
  for (int f = 0; f < DRAW_FUNCTIONS; ++f)
    if (std::strcmp(name, kEntries[f].name) == 0) {
      if (!s_byFrame) return kEntries[f].none;
      s_real[f] = real;
      return kEntries[f].gated;
    }
  return nullptr;
}

int BitsOf(uint32_t format) {
  const int bits = SDL_BITSPERPIXEL(format);
  return bits == 24 ? 32 : bits;  // a 24-bit desktop is a 32-bit one with an unused byte
}

}  // namespace

bool load_library() {
  if (!video_start()) return false;
  // The driver's per-draw blocks are taken again from the heap's kept top, not from new pages.
  host::keep_freed_heap_for_reuse();
  // The window layer keeps the library loaded; a second load only counts up.
  if (SDL_GL_LoadLibrary(nullptr) != 0) return false;
  return SDL_GL_GetProcAddress("glGetString") != nullptr;
}

bool load_glu() {
  if (s_glu) return true;
  s_glu = dlopen("libGLU.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!s_glu) s_glu = dlopen("libGLU.so", RTLD_NOW | RTLD_LOCAL);
  return s_glu != nullptr;
}

void unload_library() {
  if (s_glu) dlclose(s_glu);
  s_glu = nullptr;
}

void* proc_address(const char* name) {
  if (!name) return nullptr;
  if (std::strncmp(name, "glu", 3) == 0) return s_glu ? dlsym(s_glu, name) : nullptr;
  if (!video_running()) return nullptr;
  void* real = SDL_GL_GetProcAddress(name);
  if ((!s_drawing || s_byFrame) && real)
    if (void* stand_in = NoDrawing(name, real)) return stand_in;
  return real;
}

void set_drawing(bool on) {
  s_drawing = on;
  s_byFrame = false;
}
bool drawing() { return s_drawing; }

void set_drawing_by_frame() {
  s_drawing = true;
  s_byFrame = true;
}
void set_frame_drawn(bool on) { s_frameDrawn = on || !s_byFrame; }

void request_pixel_format(int colour_bits, int depth_bits, bool double_buffer) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, double_buffer ? 1 : 0);
  if (colour_bits >= 24) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  } else if (colour_bits == 16) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
  }
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, s_stencilBits);
  s_depthBits = depth_bits;
}

int requested_depth_bits() { return s_depthBits; }

void request_stencil_bits(int bits) { s_stencilBits = bits < 0 ? 0 : bits; }

bool window_has_gl(window_handle w) {
  SDL_Window* s = Sdl(w);
  return s && (SDL_GetWindowFlags(s) & SDL_WINDOW_OPENGL) != 0;
}

context create_context(window_handle w, bool share_with_current) {
  SDL_Window* s = Sdl(w);
  if (!s || !window_has_gl(w)) return 0;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share_with_current ? 1 : 0);
  SDL_GLContext c = SDL_GL_CreateContext(s);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  return reinterpret_cast<context>(c);
}

bool make_current(window_handle w, context c) {
  if (c == 0) return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
  SDL_Window* s = Sdl(w);
  if (!s) return false;
  return SDL_GL_MakeCurrent(s, reinterpret_cast<SDL_GLContext>(c)) == 0;
}

context current_context() { return reinterpret_cast<context>(SDL_GL_GetCurrentContext()); }

void delete_context(context c) {
  if (c) SDL_GL_DeleteContext(reinterpret_cast<SDL_GLContext>(c));
}

bool swap_buffers(window_handle w) {
  SDL_Window* s = Sdl(w);
  if (!s) return false;
  SDL_GL_SwapWindow(s);
  WaitForFrame();
  return true;
}

bool desktop_mode(display_mode* out) {
  if (!out || !video_start()) return false;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  out->width = m.w;
  out->height = m.h;
  out->bits = BitsOf(m.format);
  out->refresh = m.refresh_rate;
  return true;
}

int mode_count() {
  if (!video_start()) return 0;
  const int n = SDL_GetNumDisplayModes(0);
  return n < 0 ? 0 : n;
}

bool mode_at(int index, display_mode* out) {
  if (!out || !video_start()) return false;
  SDL_DisplayMode m;
  if (SDL_GetDisplayMode(0, index, &m) != 0) return false;
  out->width = m.w;
  out->height = m.h;
  out->bits = BitsOf(m.format);
  out->refresh = m.refresh_rate;
  return true;
}

bool set_fullscreen_mode(window_handle w, const display_mode& mode) {
  SDL_Window* s = Sdl(w);
  if (!s) return false;
  SDL_DisplayMode want{};
  want.w = mode.width;
  want.h = mode.height;
  want.refresh_rate = mode.refresh;
  SDL_DisplayMode got;
  if (!SDL_GetClosestDisplayMode(0, &want, &got)) return false;
  if (SDL_SetWindowDisplayMode(s, &got) != 0) return false;
  return SDL_SetWindowFullscreen(s, SDL_WINDOW_FULLSCREEN) == 0;
}

bool restore_desktop_mode(window_handle w) {
  SDL_Window* s = Sdl(w);
  if (!s) return false;
  return SDL_SetWindowFullscreen(s, 0) == 0;
}

}  // namespace host::gl
