/*
 * Implements the shared part of every canvas: setting up and tearing down its state, a fixed array
 * of up to 16 viewports kept in the order they were added, resizing with viewport and camera
 * rescaling, and the drawing order of one frame. It also holds the overlay hook table and one
 * clip-rectangle stack that every canvas shares. Create must succeed before RenderFrame draws
 * anything, and Destroy undoes it. These shared paths call the virtual driver operations
 * (MakeCurrent, Begin2D, End, RecreateSurfaces, DeleteViewport), so a driver's overrides decide
 * what each step does.
 */
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"

#include <cstdlib>
#include <new>

#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQerror.h"

// Empty by default; every use below checks a hook for null before calling it, so without an
// overlay layer nothing extra runs.
VQCanvasOverlayHooks g_VQcanvasOverlay;

namespace {
// Only entry 0 is initialised, and s_clipDepth starts at 1, so that entry is on the stack from the
// start.
VQClipRect s_clip[VQCLIP_STACK] = {{0, 0, 640, 480}};
uint32_t s_clipDepth = 1;
}  // namespace

bool VQclip_Push(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // At 8 entries a push is refused, not overwritten; a caller that pops after a failed push
  // removes the rectangle below its own.
  if (s_clipDepth >= VQCLIP_STACK) return false;
  s_clip[s_clipDepth++] = {x0, y0, x1, y1};
  return true;
}
void VQclip_Pop() {
  // The base entry survives any number of pops.
  if (s_clipDepth > 1) --s_clipDepth;
}
const VQClipRect& VQclip_Top() { return s_clip[s_clipDepth - 1]; }
VQClipRect VQclip_TopFor(uint32_t width, uint32_t height) {
  // Example: with nothing pushed and an 800 x 600 canvas the result is (0, 0, 799, 599); after
  // pushing (10, 10, 50, 50) that rectangle comes back whatever the canvas size.
  if (s_clipDepth > 1) return s_clip[s_clipDepth - 1];
  return {0, 0, int32_t(width) - 1, int32_t(height) - 1};
}

VQViewport* VQCanvas::CreateViewport(int32_t, int32_t, int32_t, int32_t) {
  // The base canvas makes no viewports: out-of-memory once created, not-open before Create.
  g_VQerror = m_created ? VQERR_OUT_OF_MEMORY : VQERR_NOT_OPEN;
  return nullptr;
}

bool VQCanvas::ReadPixels(uint32_t, uint32_t, uint32_t, uint8_t*) { return false; }
VQPixmap* VQCanvas::GrabRect(int32_t, int32_t, int32_t, int32_t) { return nullptr; }

void VQCanvas::GetTitle(char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
}

void VQCanvas::DeleteViewport(VQViewport* viewport) {
  // A viewport that is not in the list is still deleted.
  if (!viewport) return;
  RemoveViewport(viewport);
  delete viewport;
}

bool VQCanvas::Create(uint32_t mode, uint32_t width, uint32_t height, uint32_t colourBits) {
  // A second Create changes no field, size included, and does not run the overlay create hook
  // again.
  if (m_created) return true;
  m_mode = mode;
  m_width = width;
  m_height = height;
  m_colourBits = colourBits;
  m_shown = 0;
  m_viewportCount = 0;
  for (auto& v : m_viewports) v = nullptr;
  m_preFrame = m_postScene = m_lastCallback = m_resizeCallback = nullptr;
  m_preFrameWord = m_postSceneWord = m_lastWord = m_resizeWord = 0;
  m_mouse = nullptr;
  m_overlayCursor = 0;
  m_in2D = m_spareByte = m_spareByte2 = 0;
  m_spareWords[0] = m_spareWords[1] = 0;
  m_spareFloats[0] = m_spareFloats[1] = 1000.0f;
  // GetBufferingMode is virtual, so the driver's answer sets the counts: triple gives 3 buffers, 2
  // back buffers, swap count 3; double gives 2, 1, 2; the alternate double mode gives 2, 0, 1;
  // single gives 1, 0, 1; any other value gives 0, 0, 1.
  m_bufferingMode = GetBufferingMode();
  switch (m_bufferingMode) {
    case VQBUFFERING_TRIPLE: m_bufferCount = 3; break;
    case VQBUFFERING_DOUBLE: case VQBUFFERING_DOUBLE_ALT: m_bufferCount = 2; break;
    case VQBUFFERING_SINGLE: m_bufferCount = 1; break;
    default: m_bufferCount = 0; break;
  }
  m_backBufferCount = m_bufferingMode == VQBUFFERING_TRIPLE ? 2 : (m_bufferingMode == VQBUFFERING_DOUBLE ? 1 : 0);
  m_swapCount = m_backBufferCount + 1;
  if (mode == VQCANVAS_FULLSCREEN_SCRATCH) {
    m_scratch = static_cast<uint8_t*>(std::calloc(1, 20));
    // A failed allocation leaves m_created at 0.
    if (!m_scratch) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  }
  // If the overlay refuses, the scratch block is freed and nulled so that a later Create starts
  // clean, and the canvas stays not created.
  if (g_VQcanvasOverlay.create && !g_VQcanvasOverlay.create(this)) {
    std::free(m_scratch);
    m_scratch = nullptr;
    return false;
  }
  m_created = 1;
  return true;
}

// The base DeleteViewport removes the newest entry through RemoveViewport's fast path, so each
// pass of the loop lowers the count. The overlay's window pointers are only forgotten here; the
// destroy hook runs first.
void VQCanvas::Destroy() {
  while (m_viewportCount > 0) DeleteViewport(m_viewports[m_viewportCount - 1]);
  if (g_VQcanvasOverlay.destroy) g_VQcanvasOverlay.destroy(this);
  m_windowManager = nullptr;
  m_rootWindow = nullptr;
  std::free(m_scratch);
  m_scratch = nullptr;
  // The detach hook runs before m_mouse is cleared, so the hook still sees the attached mouse.
  if (m_mouse && g_VQcanvasOverlay.detachMouse) g_VQcanvasOverlay.detachMouse(this);
  m_mouse = nullptr;
  m_overlayCursor = 0;
  m_created = 0;
}

VQViewport* VQCanvas::GetViewport(uint32_t index) const {
  return index < m_viewportCount ? m_viewports[index] : nullptr;
}

bool VQCanvas::AddViewport(VQViewport* viewport) {
  // Duplicates are not checked: the same viewport can be held twice.
  if (m_viewportCount >= VQCANVAS_MAX_VIEWPORTS) return false;
  m_viewports[m_viewportCount++] = viewport;
  return true;
}

bool VQCanvas::RemoveViewport(VQViewport* viewport) {
  if (m_viewportCount == 0) return false;
  // The newest entry is compared first, so Destroy's newest-first deletion removes each viewport
  // without a search.
  if (m_viewports[m_viewportCount - 1] == viewport) {
    m_viewports[--m_viewportCount] = nullptr;
    return true;
  }
  // The loop stops one short because the last entry was already compared; a match moves every
  // later entry down one place.
  for (uint32_t i = 0; i + 1 < m_viewportCount; ++i) {
    if (m_viewports[i] != viewport) continue;
    for (uint32_t j = i + 1; j < m_viewportCount; ++j) m_viewports[j - 1] = m_viewports[j];
    m_viewports[--m_viewportCount] = nullptr;
    return true;
  }
  return false;
}

bool VQCanvas::Resize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  const uint32_t oldWidth = m_width;
  const uint32_t oldHeight = m_height;
  m_width = width;
  m_height = height;
  // The new size is stored first because the driver rebuilds from m_width and m_height; on failure
  // the second rebuild's result is ignored.
  if (!RecreateSurfaces()) {
    m_width = oldWidth;
    m_height = oldHeight;
    RecreateSurfaces();
    return false;
  }
  // With no previous size there is no ratio, so the viewports keep their rectangles; the callback
  // still runs.
  if (oldWidth != 0 && oldHeight != 0) {
    // Example: 640 x 480 to 1280 x 480 gives xr = 2, yr = 1; a viewport at (10, 20) of 320 x 240
    // becomes (20, 20) of 640 x 240.
    const double xr = double(width) / oldWidth;
    const double yr = double(height) / oldHeight;
    for (uint32_t i = 0; i < m_viewportCount; ++i) {
      VQViewport* v = m_viewports[i];
      if (!v || !v->m_active) continue;
      // A viewport never shrinks below one pixel: a zero size would be refused.
      auto scale = [](int32_t value, double ratio, int32_t least) {
        // Adding 0.5 and truncating rounds non-negative products to the nearest integer (3 x 1.5 =
        // 4.5 gives 5); INT32_MIN as the floor leaves positions unclamped.
        const int32_t r = int32_t(value * ratio + 0.5);
        return r < least ? least : r;
      };
      v->m_canvasWidth = int32_t(width);
      v->m_canvasHeight = int32_t(height);
      v->SetRect(scale(v->m_x, xr, INT32_MIN), scale(v->m_y, yr, INT32_MIN),
                 scale(v->m_width, xr, 1), scale(v->m_height, yr, 1));
      if (v->m_camera) {
        VQCamera* c = v->m_camera;
        // Only the view height changes, divided by xr / yr: in the example a view height of 1.0
        // becomes 0.5.
        c->SetViewSize(c->m_viewWidth, float(c->m_viewHeight / (xr / yr)));
      }
    }
  }
  if (m_resizeCallback) m_resizeCallback(this, m_resizeWord);
  return true;
}

void VQCanvas::RenderFrame() {
  if (!m_created || !m_shown) return;
  if (m_preFrame) m_preFrame(this, m_preFrameWord);
  // A failed MakeCurrent ends the frame after the pre-frame callback: no viewports, overlay or
  // End.
  if (!MakeCurrent()) return;
  for (uint32_t i = 0; i < m_viewportCount; ++i) {
    VQViewport* v = m_viewports[i];
    // Each active viewport renders in list order and is given its index.
    if (v && v->m_active) v->Render(i);
  }
  // The post-scene callback and the overlay both draw after Begin2D, in canvas pixels over the
  // viewports.
  Begin2D();
  if (m_postScene) m_postScene(this, m_postSceneWord);
  if (g_VQcanvasOverlay.draw) g_VQcanvasOverlay.draw(this);
  // The cursor comes after the overlay draw and needs both an attached mouse and the
  // overlay-cursor flag.
  if (m_mouse && m_overlayCursor && g_VQcanvasOverlay.drawCursor) g_VQcanvasOverlay.drawCursor(this);
  if (m_lastCallback) m_lastCallback(this, m_lastWord);
  End();
}

void VQCanvas::SetCallbacks(VQCanvasCallback preFrame, uintptr_t preWord,
                            VQCanvasCallback postScene, uintptr_t postWord,
                            VQCanvasCallback last, uintptr_t lastWord) {
  // All three callbacks are replaced together; a null one switches that stage off. The resize
  // callback is set separately.
  m_preFrame = preFrame;
  m_preFrameWord = preWord;
  m_postScene = postScene;
  m_postSceneWord = postWord;
  m_lastCallback = last;
  m_lastWord = lastWord;
}
