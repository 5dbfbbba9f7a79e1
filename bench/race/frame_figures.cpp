#include "frame_figures.h"

#include <vector>

#include "host/d3d/gl_table.h"
#include "host/gl/gl.h"
#include "Zentri/devices/display/opengl/VQopengl.h"
#include "Zentri/devices/display/opengl/VQOpenGLDisplayDevice.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/VQDevice.h"

namespace {

// The counts of the frames being measured.
uint64_t s_draws = 0, s_triangles = 0;
GLenum s_mode = 0;        // of the open glBegin
uint32_t s_vertices = 0;  // given since that glBegin
// The stencil counting of the frame: set up in the first context that clears or draws.
host::gl::context s_counting = 0;
bool s_rasterised = false;  // this frame counts the fragments that fail the depth test too

// The entry points the counting calls itself, straight from the library.
struct Raw {
  void (*clear)(GLbitfield);
  void (*clearStencil)(GLint);
  void (*enable)(GLenum);
  void (*disable)(GLenum);
  void (*stencilFunc)(GLenum, GLint, GLuint);
  void (*stencilOp)(GLenum, GLenum, GLenum);
  void (*stencilMask)(GLuint);
  void (*getIntegerv)(GLenum, GLint*);
  void (*pixelStorei)(GLenum, GLint);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
} s_raw;

template <typename F>
void Take(F*& out, const char* name) {
  out = reinterpret_cast<F*>(host::gl::proc_address(name));
}

bool LoadRaw() {
  Take(s_raw.clear, "glClear");
  Take(s_raw.clearStencil, "glClearStencil");
  Take(s_raw.enable, "glEnable");
  Take(s_raw.disable, "glDisable");
  Take(s_raw.stencilFunc, "glStencilFunc");
  Take(s_raw.stencilOp, "glStencilOp");
  Take(s_raw.stencilMask, "glStencilMask");
  Take(s_raw.getIntegerv, "glGetIntegerv");
  Take(s_raw.pixelStorei, "glPixelStorei");
  Take(s_raw.readPixels, "glReadPixels");
  return s_raw.clear && s_raw.clearStencil && s_raw.enable && s_raw.disable && s_raw.stencilFunc &&
         s_raw.stencilOp && s_raw.stencilMask && s_raw.getIntegerv && s_raw.pixelStorei &&
         s_raw.readPixels;
}

// The first clear or draw of a frame: the stencil starts at zero and counts every fragment
// (that passes the depth test, or all of them) from here on. Returns the stencil bit to add
// to a clear that comes first.
GLbitfield StartCounting() {
  if (s_counting) return 0;
  s_counting = host::gl::current_context();
  s_raw.clearStencil(0);
  s_raw.stencilMask(0xFF);
  s_raw.enable(GL_STENCIL_TEST);
  s_raw.stencilFunc(GL_ALWAYS, 0, 0xFF);
  s_raw.stencilOp(GL_KEEP, s_rasterised ? GL_INCR : GL_KEEP, GL_INCR);
  return GL_STENCIL_BUFFER_BIT;
}

uint64_t Triangles(GLenum mode, uint64_t vertices) {
  switch (mode) {
    case GL_TRIANGLES: return vertices / 3;
    case GL_QUADS: return vertices / 4 * 2;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case GL_POLYGON: return vertices > 2 ? vertices - 2 : 0;
    default: return 0;
  }
}

// ---- The OpenGL device's table -----------------------------------------------------------------

VQopenglTable s_vq;  // the plain entries while the counting ones are in

void VqClear(VQGLbitfield mask) { s_vq.Clear(mask | StartCounting()); }
void VqBegin(VQGLenum mode) {
  if (!s_counting) s_raw.clear(StartCounting());
  s_mode = mode;
  s_vertices = 0;
  s_vq.Begin(mode);
}
void VqEnd() {
  s_vq.End();
  ++s_draws;
  s_triangles += Triangles(s_mode, s_vertices);
}
void VqDrawElements(VQGLenum mode, VQGLsizei count, VQGLenum type, const void* indices) {
  if (!s_counting) s_raw.clear(StartCounting());
  ++s_draws;
  s_triangles += Triangles(mode, uint64_t(count));
  s_vq.DrawElements(mode, count, type, indices);
}
void VqVertex2i(VQGLint x, VQGLint y) {
  ++s_vertices;
  s_vq.Vertex2i(x, y);
}
void VqVertex3f(VQGLfloat x, VQGLfloat y, VQGLfloat z) {
  ++s_vertices;
  s_vq.Vertex3f(x, y, z);
}
void VqVertex3fv(const VQGLfloat* v) {
  ++s_vertices;
  s_vq.Vertex3fv(v);
}
void VqDrawPixels(VQGLsizei w, VQGLsizei h, VQGLenum format, VQGLenum type, const void* p) {
  if (!s_counting) s_raw.clear(StartCounting());
  ++s_draws;
  s_vq.DrawPixels(w, h, format, type, p);
}

void WrapOpenGLDevice() {
  s_vq = g_VQgl;
  g_VQgl.Clear = VqClear;
  g_VQgl.Begin = VqBegin;
  g_VQgl.End = VqEnd;
  g_VQgl.DrawElements = VqDrawElements;
  g_VQgl.Vertex2i = VqVertex2i;
  g_VQgl.Vertex3f = VqVertex3f;
  g_VQgl.Vertex3fv = VqVertex3fv;
  g_VQgl.DrawPixels = VqDrawPixels;
}

// ---- The Direct3D layer's table ----------------------------------------------------------------

host::d3d::gl_table s_d3d;

void D3dClear(GLbitfield mask) { s_d3d.Clear(mask | StartCounting()); }
void D3dDrawArrays(GLenum mode, GLint first, GLsizei count) {
  if (!s_counting) s_raw.clear(StartCounting());
  ++s_draws;
  s_triangles += Triangles(mode, uint64_t(count));
  s_d3d.DrawArrays(mode, first, count);
}
void D3dDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (!s_counting) s_raw.clear(StartCounting());
  ++s_draws;
  s_triangles += Triangles(mode, uint64_t(count));
  s_d3d.DrawElements(mode, count, type, indices);
}
void D3dDrawPixels(GLsizei w, GLsizei h, GLenum format, GLenum type, const void* p) {
  if (!s_counting) s_raw.clear(StartCounting());
  ++s_draws;
  s_d3d.DrawPixels(w, h, format, type, p);
}

void WrapDirect3DLayer() {
  s_d3d = host::d3d::gl;
  host::d3d::gl.Clear = D3dClear;
  host::d3d::gl.DrawArrays = D3dDrawArrays;
  host::d3d::gl.DrawElements = D3dDrawElements;
  host::d3d::gl.DrawPixels = D3dDrawPixels;
}

}  // namespace

void FrameFigures_AskForStencil() { host::gl::request_stencil_bits(8); }

FrameFigures FrameFigures_Measure(uint32_t kind, VQCanvas* canvas, int frames,
                                  const std::function<void()>& render,
                                  const std::function<void()>& present) {
  FrameFigures out;
  const bool opengl = kind == VQDEVICE_OPENGL_DISPLAY;
  if (!canvas || frames <= 0 || !LoadRaw()) return out;
  if (opengl)
    WrapOpenGLDevice();
  else
    WrapDirect3DLayer();
  const uint32_t w = canvas->m_width, h = canvas->m_height;
  std::vector<uint8_t> counts(size_t(w) * h);
  uint64_t overdrawn = 0, shaded = 0, rasterised = 0;
  bool stencil = true;
  for (int f = 0; f < 2 * frames; ++f) {
    s_rasterised = (f & 1) != 0;
    s_counting = 0;
    render();
    // The frame's counts, read in the context that drew it (the OpenGL device has gone back to
    // its own context by now; the Direct3D device keeps its own current).
    if (s_counting) {
      auto* device = opengl ? static_cast<VQOpenGLDisplayDevice*>(canvas->m_device) : nullptr;
      if (opengl) host::gl::make_current(canvas->m_window, s_counting);
      GLint bits = 0;
      s_raw.getIntegerv(GL_STENCIL_BITS, &bits);
      stencil = stencil && bits >= 8 && host::gl::current_context() == s_counting;
      s_raw.pixelStorei(GL_PACK_ALIGNMENT, 1);
      s_raw.readPixels(0, 0, GLsizei(w), GLsizei(h), GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                       counts.data());
      s_raw.disable(GL_STENCIL_TEST);
      if (device) host::gl::make_current(device->m_probeWindow, device->m_context);
      for (uint8_t c : counts) {
        if (s_rasterised) {
          rasterised += c;
        } else {
          shaded += c;
          overdrawn += c > 2 ? 1 : 0;
        }
      }
    } else {
      stencil = false;
    }
    present();
  }
  if (opengl)
    g_VQgl = s_vq;
  else
    host::d3d::gl = s_d3d;
  const double pixels = double(w) * double(h) * frames;
  out.draws = double(s_draws) / (2.0 * frames);
  out.triangles = double(s_triangles) / (2.0 * frames);
  out.stencil = stencil;
  if (stencil) {
    out.overdrawn = double(overdrawn) / pixels;
    out.shadedPerPixel = double(shaded) / pixels;
    out.rasterisedPerPixel = double(rasterised) / pixels;
  }
  s_draws = s_triangles = 0;
  return out;
}
