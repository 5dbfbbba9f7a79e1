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
// does nothing.
bool s_drawing = true;
void APIENTRY NoClear(GLbitfield) {}
void APIENTRY NoDrawArrays(GLenum, GLint, GLsizei) {}
void APIENTRY NoDrawElements(GLenum, GLsizei, GLenum, const void*) {}
void APIENTRY NoDrawRangeElements(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*) {}
void APIENTRY NoDrawPixels(GLsizei, GLsizei, GLenum, GLenum, const void*) {}
void APIENTRY NoCallList(GLuint) {}
void APIENTRY NoCallLists(GLsizei, GLenum, const void*) {}
void APIENTRY NoBitmap(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) {}
void APIENTRY NoBegin(GLenum) {}
void APIENTRY NoEnd() {}
void APIENTRY NoVertex2i(GLint, GLint) {}
void APIENTRY NoVertex2f(GLfloat, GLfloat) {}
void APIENTRY NoVertex3f(GLfloat, GLfloat, GLfloat) {}
void APIENTRY NoVertex3fv(const GLfloat*) {}
void APIENTRY NoRectf(GLfloat, GLfloat, GLfloat, GLfloat) {}

// The stand-in for a drawing function while drawing is off; null for every other name.
void* NoDrawing(const char* name) {
  struct Entry {
    const char* name;
    void* function;
  };
  static const Entry kEntries[] = {
      {"glClear", reinterpret_cast<void*>(&NoClear)},
      {"glDrawArrays", reinterpret_cast<void*>(&NoDrawArrays)},
      {"glDrawElements", reinterpret_cast<void*>(&NoDrawElements)},
      {"glDrawRangeElements", reinterpret_cast<void*>(&NoDrawRangeElements)},
      {"glDrawPixels", reinterpret_cast<void*>(&NoDrawPixels)},
      {"glCallList", reinterpret_cast<void*>(&NoCallList)},
      {"glCallLists", reinterpret_cast<void*>(&NoCallLists)},
      {"glBitmap", reinterpret_cast<void*>(&NoBitmap)},
      {"glBegin", reinterpret_cast<void*>(&NoBegin)},
      {"glEnd", reinterpret_cast<void*>(&NoEnd)},
      {"glVertex2i", reinterpret_cast<void*>(&NoVertex2i)},
      {"glVertex2f", reinterpret_cast<void*>(&NoVertex2f)},
      {"glVertex3f", reinterpret_cast<void*>(&NoVertex3f)},
      {"glVertex3fv", reinterpret_cast<void*>(&NoVertex3fv)},
      {"glRectf", reinterpret_cast<void*>(&NoRectf)},
  };
  for (const Entry& e : kEntries)
    if (std::strcmp(name, e.name) == 0) return e.function;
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
  if (!s_drawing && real)
    if (void* none = NoDrawing(name)) return none;
  return real;
}

void set_drawing(bool on) { s_drawing = on; }
bool drawing() { return s_drawing; }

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
