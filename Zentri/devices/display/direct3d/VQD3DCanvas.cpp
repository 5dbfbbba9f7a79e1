// The Direct3D canvas: its surfaces, scenes and presents, reads of the back buffer, image
// blits; and the Direct3D viewport.
#include "Zentri/devices/display/direct3d/VQD3DCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Zentri/platform/VQwin32.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/util/VQerror.h"

namespace {

// Fills a zeroed DirectDraw surface description with its size field set, which DirectDraw expects
// before any call, plus the given flags and caps. Callers then add the width, height or
// back-buffer count.
DDSURFACEDESC2 SurfaceDesc(uint32_t flags, uint32_t caps) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = flags;
  d.ddsCaps.dwCaps = caps;
  return d;
}

}  // namespace

// Builds a perspective projection for the frustum l..r, b..t between n and f. Row 2 shifts an
// off-centre frustum, and m[2][3] = 1 copies view z into w. Depth maps to 0 at n and 1 at f.
// Example: with n = 1 and f = 101, m[2][2] = 1.01 and m[3][2] = -1.01, so z = 1 gives (1.01 -
// 1.01) / 1 = 0 and z = 101 gives 101 / 101 = 1.
D3DMATRIX VQd3d_Perspective(float l, float r, float b, float t, float n, float f) {
  D3DMATRIX m{};
  m.m[0][0] = 2 * n / (r - l);
  m.m[1][1] = 2 * n / (t - b);
  m.m[2][0] = (l + r) / (l - r);
  m.m[2][1] = (t + b) / (b - t);
  m.m[2][2] = f / (f - n);
  m.m[2][3] = 1.0f;
  m.m[3][2] = n * f / (n - f);
  return m;
}

// The orthographic counterpart scales x and y to -1..1 and z from n..f to 0..1, and keeps w at 1.
// Example: with l = 0 and r = 640, m[0][0] = 1/320 and m[3][0] = -1, so x = 640 maps to 2 - 1 = 1.
D3DMATRIX VQd3d_Orthographic(float l, float r, float b, float t, float n, float f) {
  D3DMATRIX m{};
  m.m[0][0] = 2 / (r - l);
  m.m[1][1] = 2 / (t - b);
  m.m[2][2] = 1 / (f - n);
  m.m[3][0] = (l + r) / (l - r);
  m.m[3][1] = (t + b) / (b - t);
  m.m[3][2] = n / (n - f);
  m.m[3][3] = 1.0f;
  return m;
}

// Whole-canvas grabs default to blue-first 24-bit pixels.
VQD3DCanvas::VQD3DCanvas() { m_grabFormat = VQPF_BGR888; }

// ---- Surfaces ------------------------------------------------------------------------------------

void VQD3DCanvas::ReadBackBufferFormat() {
  // Both values are cleared first, so a missing back buffer or a failed query leaves them at 0.
  // ReadBack refuses to read in that case.
  m_backBits = m_backFormat = 0;
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  if (m_back && VQdirectx_Check(m_back->GetPixelFormat(&pf)))
    VQdirectx_PixelFormatFromDD(pf, &m_backBits, &m_backFormat);
}

// Creates an offscreen back buffer of the canvas size that can be a 3D render target. The device's
// setting puts it in video or system memory. On failure m_back is null and the call returns false.
bool VQD3DCanvas::CreateBackBuffer() {
  VQD3DDisplayDevice* d = Device();
  DDSURFACEDESC2 desc =
      SurfaceDesc(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT,
                  DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE |
                      (d->m_surfacesInVideoMemory ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY));
  desc.dwWidth = m_width;
  desc.dwHeight = m_height;
  m_back = d->NewSurface(desc);
  return m_back != nullptr;
}

// Takes the exclusive full-screen level once (m_cooperative remembers it) and sets the display
// mode. It then drops the old surfaces and tries, in turn: a flip chain with two back buffers
// (only when three buffers are asked for), a chain with one back buffer, and a plain primary with
// a separate back buffer copied by blit. m_chained, m_backBuffers and m_present record which of
// these succeeded.
bool VQD3DCanvas::CreateFullScreenSurfaces(uint32_t backBuffers) {
  VQD3DDisplayDevice* d = Device();
  if (!m_cooperative) {
    if (!VQdirectx_Check(d->m_ddraw->SetCooperativeLevel(
            m_window, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE)))
      return false;
    m_cooperative = true;
  }
  if (!d->SetMode(m_width, m_height, m_colourBits, 0)) return false;
  // A chained back buffer belongs to its chain, so only a separately created one is released here.
  if (m_back && !m_chained) m_back->Release();
  m_back = nullptr;
  if (m_primary) m_primary->Release();
  m_primary = nullptr;
  m_chained = false;
  const uint32_t chainCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX |
                             DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
  // Example: backBuffers = 3 asks for dwBackBufferCount = 2. If the driver refuses, m_primary
  // stays null and the one-back-buffer chain below is tried.
  if (backBuffers >= 3) {
    DDSURFACEDESC2 desc = SurfaceDesc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT, chainCaps);
    desc.dwBackBufferCount = 2;
    m_primary = d->NewSurface(desc);
    if (m_primary) {
      m_chained = true;
      m_backBuffers = 3;
      m_present = VQD3D_PRESENT_FLIP_TWO;
    }
  }
  if (!m_primary) {
    DDSURFACEDESC2 desc = SurfaceDesc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT, chainCaps);
    desc.dwBackBufferCount = 1;
    m_primary = d->NewSurface(desc);
    if (m_primary) {
      m_chained = true;
      m_backBuffers = 2;
      m_present = VQD3D_PRESENT_FLIP_ONE;
    } else {
      // The last resort is a primary that cannot flip. Its back buffer is created separately
      // below, and Present copies it across with Blt.
      DDSURFACEDESC2 plain = SurfaceDesc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
      m_primary = d->NewSurface(plain);
      if (!m_primary) return false;
      m_backBuffers = 2;
      m_present = VQD3D_PRESENT_BLIT;
    }
  }
  if (m_chained) {
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    // If the back buffer cannot be fetched, the primary is released so the canvas keeps no
    // half-built chain.
    if (!VQdirectx_Check(m_primary->GetAttachedSurface(&caps, &m_back))) {
      m_primary->Release();
      m_primary = nullptr;
      return false;
    }
    // The chain keeps its own reference: the canvas does not count the back buffer.
    m_back->Release();
  } else if (!CreateBackBuffer()) {
    m_primary->Release();
    m_primary = nullptr;
    return false;
  }
  ReadBackBufferFormat();
  return true;
}

// Windowed mode uses the normal cooperative level, a plain primary surface and a separate back
// buffer. A clipper bound to the window keeps blits to the primary inside the window. Presentation
// is always by blit here.
bool VQD3DCanvas::CreateWindowedSurfaces() {
  VQD3DDisplayDevice* d = Device();
  if (!m_cooperative) {
    if (!VQdirectx_Check(d->m_ddraw->SetCooperativeLevel(0, DDSCL_NORMAL))) return false;
    m_cooperative = true;
  }
  ReleaseSurfaces();
  DDSURFACEDESC2 desc = SurfaceDesc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  m_primary = d->NewSurface(desc);
  if (!m_primary) return false;
  if (!CreateBackBuffer()) {
    m_primary->Release();
    m_primary = nullptr;
    return false;
  }
  ReadBackBufferFormat();
  IDirectDrawClipper* clipper = nullptr;
  if (!VQdirectx_Check(d->m_ddraw->CreateClipper(0, &clipper, nullptr))) return false;
  const bool clipped = VQdirectx_Check(clipper->SetHWnd(0, m_window)) &&
                       VQdirectx_Check(m_primary->SetClipper(clipper));
  // The local clipper reference is dropped whether or not binding succeeded. A successful
  // SetClipper keeps its own reference on the primary.
  clipper->Release();
  if (!clipped) return false;
  m_chained = false;
  m_backBuffers = 2;
  m_present = VQD3D_PRESENT_BLIT;
  return true;
}

// Replaces any existing Z buffer: the old one is detached from the back buffer and released. A new
// one of the canvas size is created in the given format and attached. m_zFormat is stored as soon
// as creation succeeds, so RecreateSurfaces can reuse the format.
bool VQD3DCanvas::CreateZBuffer(const DDPIXELFORMAT& format) {
  VQD3DDisplayDevice* d = Device();
  if (!d || !d->m_ddraw) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  if (m_zbuffer) {
    if (m_back) m_back->DeleteAttachedSurface(0, m_zbuffer);
    m_zbuffer->Release();
    m_zbuffer = nullptr;
  }
  DDSURFACEDESC2 desc = SurfaceDesc(
      DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
      DDSCAPS_ZBUFFER | (d->m_zInVideoMemory ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY));
  desc.dwWidth = m_width;
  desc.dwHeight = m_height;
  desc.ddpfPixelFormat = format;
  m_zbuffer = d->NewSurface(desc);
  if (!m_zbuffer) return false;
  m_zFormat = format;
  if (!m_back || !VQdirectx_Check(m_back->AddAttachedSurface(m_zbuffer))) {
    m_zbuffer->Release();
    m_zbuffer = nullptr;
    return false;
  }
  return true;
}

// Order matters: the Z buffer is detached while the back buffer still exists, and the back buffer
// is released only when it is not part of a chain. The primary goes last, and with it any flip
// chain it owns.
void VQD3DCanvas::ReleaseSurfaces() {
  if (m_zbuffer) {
    if (m_back) m_back->DeleteAttachedSurface(0, m_zbuffer);
    m_zbuffer->Release();
    m_zbuffer = nullptr;
  }
  if (m_back && !m_chained) m_back->Release();
  m_back = nullptr;
  if (m_primary) m_primary->Release();
  m_primary = nullptr;
  m_chained = false;
}

// Runs up to four rounds of IsLost followed by restoring the primary and the back buffer. It
// returns true as soon as IsLost reports DD_OK. It returns false on any other error, or if the
// surface is still lost after four rounds.
bool VQD3DCanvas::RestoreSurfacesNow() {
  if (!m_back) return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const HRESULT r = m_back->IsLost();
    g_VQdxResult = r;
    if (r == DD_OK) return true;
    if (r != DDERR_SURFACELOST) return false;
    if (m_primary) VQdirectx_Check(m_primary->Restore());
    VQdirectx_Check(m_back->Restore());
  }
  return false;
}

// Rebuilds every surface in an order that matters. Sprites are flushed into the old back buffer,
// and the gamma control tied to the old primary is dropped. Then come the new surfaces, a Z buffer
// in the stored format and a new gamma query, and finally the Direct3D device is retargeted at the
// new back buffer. Without a device, or on an invalid canvas, there is nothing to rebuild and the
// result is true.
bool VQD3DCanvas::RecreateSurfaces() {
  VQD3DDisplayDevice* d = Device();
  if (!d || !m_valid) return true;
  FlushSprites();  // into the old back buffer, before it goes
  if (m_gamma) {
    m_gamma->Release();
    m_gamma = nullptr;
  }
  if (!(m_mode == VQCANVAS_WINDOWED ? CreateWindowedSurfaces()
                                    : CreateFullScreenSurfaces(m_backBuffers)))
    return false;
  if (!CreateZBuffer(m_zFormat)) return false;
  if (d->m_gammaCapable) {
    void* gamma = nullptr;
    if (VQdirectx_Check(m_primary->QueryInterface(IID_IDirectDrawGammaControl, &gamma)))
      m_gamma = static_cast<IDirectDrawGammaControl*>(gamma);
  }
  if (m_d3dDevice && !VQdirectx_Check(m_d3dDevice->SetRenderTarget(m_back, 0))) return false;
  return true;
}

// ---- Frames --------------------------------------------------------------------------------------

uint32_t VQD3DCanvas::GetBufferingMode() {
  // Windowed or unchained canvases present by blit and report double-alt. Chains report triple
  // with three buffers and double otherwise.
  if (m_mode == VQCANVAS_WINDOWED || !m_chained) return VQBUFFERING_DOUBLE_ALT;
  return m_backBuffers >= 3 ? VQBUFFERING_TRIPLE : VQBUFFERING_DOUBLE;
}

void VQD3DCanvas::Show(bool show) {
  host::show_window(m_window, show);
  m_shown = show ? 1 : 0;
}

// Clears the 2D flags on every call and opens the frame's scene. An open scene returns true
// without a second BeginScene. A lost surface is restored only while the window is in front: in
// full screen with the device-wide restore (refilling buffers kept in video memory), in a window
// with RestoreSurfacesNow.
bool VQD3DCanvas::MakeCurrent() {
  m_in2D = 0;
  m_2DActive = false;
  VQD3DDisplayDevice* d = Device();
  if (!m_d3dDevice || !d) return false;
  d->m_current = this;
  if (m_inScene) return true;
  HRESULT r = m_d3dDevice->BeginScene();
  g_VQdxResult = r;
  if (r == DDERR_SURFACELOST) {
    // Restored only while the game's window is in front (shown and not minimised).
    const bool front = host::is_window(m_window) && m_shown && !host::is_minimized(m_window);
    bool restored = false;
    if (front) {
      if (m_mode != VQCANVAS_WINDOWED) {
        // Full screen: the device-level restore, with the cursor out of the way.
        VQwin32_SetCursorPosition(VQWIN32_CURSOR_AWAY, VQWIN32_CURSOR_AWAY);
        restored = VQdirectx_Check(d->m_ddraw->RestoreAllSurfaces());
        if (restored && !d->m_vertexBuffersInSystemMemory) d->RefillBuffers();
      } else {
        restored = RestoreSurfacesNow();
      }
    }
    // When the restore was skipped or failed, r still holds the surface-lost error, so the failure
    // branch below returns false.
    r = restored ? m_d3dDevice->BeginScene() : r;
    g_VQdxResult = r;
    if (dx_failed(r)) {
      m_d3dDevice->EndScene();
      return false;
    }
  } else if (dx_failed(r)) {
    return false;
  }
  // The ambient light is set to 0 once per canvas, on its first successful scene.
  m_inScene = true;
  if (!m_lightSet) {
    m_lightSet = true;
    SetState(D3DRENDERSTATE_AMBIENT, 0);
  }
  return true;
}

// Queued sprites are flushed before EndScene so they land in this frame. With no open scene the
// result is true. The device's shared-buffer fields are reset for the next frame.
bool VQD3DCanvas::End() {
  VQD3DDisplayDevice* d = Device();
  if (!m_d3dDevice) return false;
  FlushSprites();
  const bool ok = !m_inScene || VQdirectx_Check(m_d3dDevice->EndScene());
  m_inScene = false;
  if (d) {
    d->m_sharedDiscard = true;
    d->m_sharedNext = 0;
  }
  return ok;
}

// Chained canvases flip. Blit-presented ones copy the whole back buffer to the primary and skip
// the copy while the window is minimised.
void VQD3DCanvas::Present() {
  FlushSprites();
  if (!m_primary || !m_back) return;
  if (m_chained) {
    VQdirectx_Check(m_primary->Flip(nullptr, DDFLIP_WAIT));
    return;
  }
  if (host::is_minimized(m_window)) return;
  VQdirectx_Check(m_primary->Blt(nullptr, m_back, nullptr, DDBLT_WAIT, nullptr));
}

void VQD3DCanvas::SetTitle(const char* text) { VQwin32_SetWindowTitle(m_window, text ? text : ""); }

void VQD3DCanvas::GetTitle(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  // The buffer is emptied first, so it holds an empty string if the title read writes nothing.
  buffer[0] = 0;
  VQwin32_GetWindowTitle(m_window, buffer, int(size));
}

// Only windowed canvases move; full-screen canvases ignore the position.
void VQD3DCanvas::SetPosition(int32_t x, int32_t y) {
  if (m_mode == VQCANVAS_WINDOWED) VQwin32_SetWindowPosition(m_window, x, y);
}

// Needs a valid, created canvas and room under VQCANVAS_MAX_VIEWPORTS. The viewport shares the
// canvas's Direct3D device. If Create or registration fails, it is deleted; on success SendRect
// pushes its rectangle to the device.
VQViewport* VQD3DCanvas::CreateViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_valid || !m_created) {
    g_VQerror = VQERR_NOT_OPEN;
    return nullptr;
  }
  if (m_viewportCount >= VQCANVAS_MAX_VIEWPORTS) {
    g_VQerror = VQERR_TOO_MANY_VIEWPORTS;
    return nullptr;
  }
  auto* v = new (std::nothrow) VQD3DViewport();
  if (!v) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  v->m_d3dDevice = m_d3dDevice;
  v->m_display = m_device;
  if (!v->Create(this, x, y, width, height) || !AddViewport(v)) {
    delete v;
    return nullptr;
  }
  v->SendRect(x, y, width, height);
  return v;
}

// ---- Back buffer ---------------------------------------------------------------------------------

void* VQD3DCanvas::LockBack(uint32_t* pitch) {
  // Locks the whole back buffer, trying up to eight times. A lost surface restores the primary and
  // the back buffer and tries again, still-drawing tries again, and any other error gives null.
  // Depths other than 16, 24 or 32 bits are unlocked and refused. The pitch is given in pixels: an
  // lPitch of 2560 at 32 bits gives 640.
  if (!m_back) return nullptr;
  FlushSprites();
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const HRESULT r = m_back->Lock(nullptr, &desc, 0, 0);
    g_VQdxResult = r;
    if (r == DD_OK) {
      const uint32_t bits = desc.ddpfPixelFormat.dwRGBBitCount;
      if (bits != 16 && bits != 24 && bits != 32) {
        m_back->Unlock(nullptr);
        return nullptr;
      }
      if (pitch) *pitch = uint32_t(desc.lPitch) / (bits / 8);
      m_backLocked = true;
      return desc.lpSurface;
    }
    if (r == DDERR_SURFACELOST) {
      if (!m_primary || !VQdirectx_Check(m_primary->Restore())) return nullptr;
      VQdirectx_Check(m_back->Restore());
      continue;
    }
    if (r != DDERR_WASSTILLDRAWING) return nullptr;
  }
  return nullptr;
}

void VQD3DCanvas::UnlockBackBuffer() {
  // Acts only after a successful LockBack, so stray calls do nothing.
  if (!m_backLocked || !m_back) return;
  VQdirectx_Check(m_back->Unlock(nullptr));
  m_backLocked = false;
}

// Converts the back buffer row by row into destination, whose pitch counts pixels of the target
// format. An open scene is ended for the lock and begun again afterwards. With bottomFirst, source
// row y goes to destination row height - 1 - y: at height 480, the top row lands in row 479.
bool VQD3DCanvas::ReadBack(uint8_t* destination, uint32_t pitch, uint32_t format,
                           bool bottomFirst) {
  if (m_present == VQD3D_PRESENT_NONE || !destination || !m_back || m_backFormat == 0) return false;
  const uint32_t bytes = VQPixelFormat_BytesPerPixel(format);
  if (bytes == 0) return false;
  const bool wasInScene = m_inScene;
  if (wasInScene) End();
  uint32_t backPitch = 0;
  const uint8_t* pixels = static_cast<const uint8_t*>(LockBack(&backPitch));
  bool ok = false;
  if (pixels) {
    for (uint32_t y = 0; y < m_height; ++y) {
      const uint32_t row = bottomFirst ? m_height - 1 - y : y;
      VQd3d_ConvertPixels(destination + size_t(row) * pitch * bytes, pitch, format,
                          pixels + size_t(y) * backPitch * (m_backBits / 8), backPitch,
                          m_backFormat, m_width, 1, nullptr, false);
    }
    UnlockBackBuffer();
    ok = true;
  }
  if (wasInScene) MakeCurrent();
  return ok;
}

// Any buffer other than 1 gives false. Because the pitch passed on is the width, destination must
// hold m_width x m_height x 3 bytes.
bool VQD3DCanvas::ReadPixels(uint32_t buffer, uint32_t, uint32_t, uint8_t* destination) {
  // Canvas reads give 24-bit RGB rows, the bottom row first, as every canvas delivers them.
  return buffer == 1 && ReadBack(destination, m_width, VQPF_RGB888, true);
}

// Tries a pixmap in the back buffer's own format first, then 565, then 1555, skipping a zero
// format. ReadBack fills it in the pixmap's own row order. If the lock or the read fails, the
// pixmap is deleted and the invalid-argument error is set.
VQPixmap* VQD3DCanvas::Grab(uint32_t) {
  VQD3DDisplayDevice* d = Device();
  if (!m_valid || !d) {
    g_VQerror = VQERR_NOT_OPEN;
    return nullptr;
  }
  VQPixmap* p = nullptr;
  for (uint32_t format : {m_backFormat, uint32_t(VQPF_RGB565), uint32_t(VQPF_XRGB1555)})
    if (format != 0 && (p = d->CreatePixmap(m_width, m_height, format)) != nullptr) break;
  if (!p) return nullptr;
  uint32_t pitch = 0;
  auto* out = static_cast<uint8_t*>(p->Lock(&pitch));
  if (!out || !ReadBack(out, pitch, p->m_format, p->m_bottomUp != 0)) {
    d->DeletePixmap(p);
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  return p;
}

VQPixmap* VQD3DCanvas::GrabRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  VQD3DDisplayDevice* d = Device();
  if (!m_valid || !d) {
    g_VQerror = VQERR_NOT_OPEN;
    return nullptr;
  }
  // A negative origin shrinks the size by the overhang, and the far edges are cut to the canvas.
  // Example on a 640-wide canvas: x = -10 with width 100 becomes x = 0 with width 90, and x = 600
  // with width 100 becomes width 40.
  if (x < 0) {
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  width = std::min(width, int32_t(m_width) - x);
  height = std::min(height, int32_t(m_height) - y);
  if (width <= 0 || height <= 0) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  // Reads the whole canvas as RGB rows, bottom row first, so y counts from the bottom. The
  // rectangle is then cut from that copy.
  uint8_t* all = static_cast<uint8_t*>(std::malloc(size_t(m_width) * m_height * 3));
  if (!all) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  if (!ReadPixels(1, 0, 0, all)) {
    std::free(all);
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  // Grabs are format 7 (blue first) with the bottom row first, as the other canvases give.
  VQPixmap* p = d->CreatePixmap(uint32_t(width), uint32_t(height), VQPF_BGR888);
  uint32_t pitch = 0;
  uint8_t* out = p ? static_cast<uint8_t*>(p->Lock(&pitch)) : nullptr;
  if (!out) {
    std::free(all);
    if (p) d->DeletePixmap(p);
    return nullptr;
  }
  // Each pixel's three bytes are reversed from RGB to BGR. The rows keep the bottom-first order
  // that m_bottomUp = 1 records.
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = all + (size_t(y + row) * m_width + size_t(x)) * 3;
    uint8_t* o = out + size_t(row) * pitch * 3;
    for (int32_t i = 0; i < width; ++i) {
      o[3 * i] = in[3 * i + 2];
      o[3 * i + 1] = in[3 * i + 1];
      o[3 * i + 2] = in[3 * i];
    }
  }
  p->m_bottomUp = 1;
  std::free(all);
  return p;
}

// Only a, b and c are used. a points to four int32 values (left, top, right, bottom), b is a
// colour converted to the screen format, and c must be nonzero. Queued sprites are flushed first
// so they lie under the fill.
void VQD3DCanvas::FillRect(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t, uintptr_t, uintptr_t) {
  const auto* rect = reinterpret_cast<const int32_t*>(a);
  VQD3DDisplayDevice* d = Device();
  if (!c || !rect || !m_back || !d) return;
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = d->ColourToPixel(uint32_t(b), d->m_screenFormat);
  const RECT r{rect[0], rect[1], rect[2], rect[3]};
  FlushSprites();
  VQdirectx_Check(m_back->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
}

// Writes a linear ramp shifted by offset, in units of full scale, clamped to the 16-bit range.
// Example: at offset 0.1, entry 0 becomes 6553.5, stored as 6553, and entry 255 clamps to 65535.
bool VQD3DCanvas::SetBrightness(float offset) {
  if (!m_gamma) return false;
  DDGAMMARAMP ramp;
  for (int i = 0; i < 256; ++i) {
    const double v = std::clamp((i / 255.0 + offset) * 65535.0, 0.0, 65535.0);
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(v);
  }
  return VQdirectx_Check(m_gamma->SetGammaRamp(0, &ramp));
}

// ---- Image blits ---------------------------------------------------------------------------------

namespace {

// The picture's sides. The surface holds the whole picture, rescaled when the device made its
// sides powers of two (or cut them to its limits): texture coordinates count in the picture.
float PictureWidth(const VQD3DTexture* t) {
  return float(t->m_imageWidth ? t->m_imageWidth : t->m_width);
}
float PictureHeight(const VQD3DTexture* t) {
  return float(t->m_imageHeight ? t->m_imageHeight : t->m_height);
}

// Counts only textures created by this device. Any other image makes callers take the pixmap path
// or draw nothing.
VQD3DTexture* TextureOf(const VQImageRef* image, VQD3DDisplayDevice* d) {
  if (!image || !image->m_texture || image->m_texture->m_device != d) return nullptr;
  return static_cast<VQD3DTexture*>(image->m_texture);
}

// Copies a pixmap's rectangle onto the locked back buffer (top row first) at canvas position
// (x, y) from the bottom left; the parts off the canvas are left out.
void CopyPixmap(VQD3DCanvas* c, VQPixmap* pixmap, int32_t sx, int32_t sy, int32_t w, int32_t h,
                int32_t x, int32_t y) {
  uint32_t sourcePitch = 0;
  const uint8_t* source = static_cast<const uint8_t*>(pixmap->Lock(&sourcePitch));
  if (!source) return;
  uint32_t pitch = 0;
  auto* back = static_cast<uint8_t*>(c->LockBack(nullptr));
  if (!back) return;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  c->m_back->GetSurfaceDesc(&desc);
  const uint32_t bpp = c->m_backBits / 8;
  // LockBack was called without a pitch, so the pitch is taken from the surface description in
  // pixels. The max guards against a zero byte depth.
  pitch = uint32_t(desc.lPitch) / std::max<uint32_t>(1, bpp);
  const uint32_t sbpp = VQPixelFormat_BytesPerPixel(pixmap->m_format);
  const int32_t cw = int32_t(c->m_width), ch = int32_t(c->m_height);
  for (int32_t row = 0; row < h; ++row) {
    const int32_t cy = y + row;  // canvas row from the bottom
    if (cy < 0 || cy >= ch) continue;
    const int32_t pr = sy + row;  // pixmap row in its own order
    if (pr < 0 || pr >= int32_t(pixmap->m_height)) continue;
    // Bottom-up pixmaps store row pr at index pr, and top-down ones store it mirrored. Example: in
    // a 100-row top-down pixmap, pr = 0 reads row 99.
    const int32_t prow = pixmap->m_bottomUp ? pr : int32_t(pixmap->m_height) - 1 - pr;
    int32_t x0 = std::max(0, x), x1 = std::min(cw, x + w);
    if (x0 >= x1) continue;
    const int32_t sx0 = sx + (x0 - x);
    // A row whose source span would run past the pixmap's width is skipped whole rather than
    // shortened.
    if (sx0 < 0 || sx0 + (x1 - x0) > int32_t(pixmap->m_width)) continue;
    // The back buffer is stored top row first, so canvas row cy counted from the bottom sits at
    // row ch - 1 - cy. At ch = 480, cy = 0 is row 479.
    VQd3d_ConvertPixels(back + (size_t(ch - 1 - cy) * pitch + size_t(x0)) * bpp, pitch,
                        c->m_backFormat, source + (size_t(prow) * sourcePitch + size_t(sx0)) * sbpp,
                        sourcePitch, pixmap->m_format, uint32_t(x1 - x0), 1, pixmap->m_palette,
                        VQPixelFormat_HasAlpha(pixmap->m_format));
  }
  c->UnlockBackBuffer();
}

}  // namespace

// A device texture becomes one sprite whose texture coordinates run up to w and h over the
// picture's sides. A pixmap is copied through the back buffer instead.
void VQD3DCanvas::BlitImage(const VQImageRef* image, int32_t x, int32_t y, uint32_t mode,
                            uint32_t options) {
  VQD3DDisplayDevice* d = Device();
  if (!m_valid || !d || !image) return;
  uint32_t w = 0, h = 0;
  image->GetSize(&w, &h);
  // Wholly right of or above the canvas, or ending at its origin: nothing to draw.
  if (x >= int32_t(m_width) || y >= int32_t(m_height) || x + int32_t(w) <= 0 || y + int32_t(h) <= 0)
    return;
  if (VQD3DTexture* t = TextureOf(image, d)) {
    float rect[4] = {float(x), float(y), float(x + int32_t(w)), float(y + int32_t(h))};
    float uv[4] = {0, 0, float(w) / PictureWidth(t), float(h) / PictureHeight(t)};
    if (mode == 1) {
      // Cut to the clip rectangle (its corners inclusive), the texture coordinates in
      // proportion; with no rectangle pushed, to this canvas.
      const VQClipRect clip = VQclip_TopFor(m_width, m_height);
      const float cut[4] = {float(clip.x0), float(clip.y0), float(clip.x1 + 1), float(clip.y1 + 1)};
      // Example: rect x spans 0..100 and the clip starts at x0 = 10. du is the u span over 100, so
      // uv[0] moves forward by 10 * du and rect[0] becomes 10.
      const float du = (uv[2] - uv[0]) / (rect[2] - rect[0]),
                  dv = (uv[3] - uv[1]) / (rect[3] - rect[1]);
      if (rect[0] < cut[0]) uv[0] += (cut[0] - rect[0]) * du, rect[0] = cut[0];
      if (rect[1] < cut[1]) uv[1] += (cut[1] - rect[1]) * dv, rect[1] = cut[1];
      if (rect[2] > cut[2]) uv[2] -= (rect[2] - cut[2]) * du, rect[2] = cut[2];
      if (rect[3] > cut[3]) uv[3] -= (rect[3] - cut[3]) * dv, rect[3] = cut[3];
      if (rect[0] >= rect[2] || rect[1] >= rect[3]) return;
    }
    DrawSprites(t, 1, rect, uv, options);
    return;
  }
  if (image->m_pixmap) {
    // A pixmap goes into the frame through the back buffer: the scene is left for the copy.
    const bool wasInScene = m_inScene;
    if (wasInScene) End();
    CopyPixmap(this, image->m_pixmap, 0, 0, int32_t(w), int32_t(h), x, y);
    if (wasInScene) MakeCurrent();
    // Begin2D follows because MakeCurrent clears the 2D flags.
    if (wasInScene) Begin2D();
  }
}

// Draws the whole picture once at each (xs[i], ys[i]) with texture coordinates 0..1. Pixmap
// images, foreign textures or a zero count draw nothing.
void VQD3DCanvas::BlitImageBatch(const VQImageRef* image, uint32_t count, const int32_t* xs,
                                 const int32_t* ys) {
  VQD3DDisplayDevice* d = Device();
  VQD3DTexture* t = TextureOf(image, d);
  if (!m_valid || !t || !xs || !ys || count == 0) return;
  const float w = PictureWidth(t), h = PictureHeight(t);
  std::vector<float> rects(size_t(count) * 4), uvs(size_t(count) * 4);
  for (uint32_t i = 0; i < count; ++i) {
    float* r = &rects[4 * i];
    r[0] = float(xs[i]);
    r[1] = float(ys[i]);
    r[2] = r[0] + w;
    r[3] = r[1] + h;
    float* uv = &uvs[4 * i];
    uv[0] = uv[1] = 0;
    uv[2] = uv[3] = 1.0f;
  }
  DrawSprites(t, count, rects.data(), uvs.data());
}

void VQD3DCanvas::BlitImageRects(const VQImageRef* image, uint32_t count, const int32_t* dx,
                                 const int32_t* dy, const int32_t* sx, const int32_t* sy,
                                 const int32_t* w, const int32_t* h) {
  VQD3DDisplayDevice* d = Device();
  if (!m_valid || !d || !image || !dx || !dy || !sx || !sy || !w || !h) return;
  if (VQD3DTexture* t = TextureOf(image, d)) {
    std::vector<float> rects, uvs;
    const float tw = PictureWidth(t), th = PictureHeight(t);
    // Entries with a non-positive size are dropped, and the source rectangle's picture pixels
    // become texture coordinates. Example: tw = 256, sx = 64 and w = 32 give u from 0.25 to 0.375.
    for (uint32_t i = 0; i < count; ++i) {
      if (w[i] <= 0 || h[i] <= 0) continue;
      rects.insert(rects.end(),
                   {float(dx[i]), float(dy[i]), float(dx[i] + w[i]), float(dy[i] + h[i])});
      uvs.insert(uvs.end(), {sx[i] / tw, sy[i] / th, (sx[i] + w[i]) / tw, (sy[i] + h[i]) / th});
    }
    DrawSprites(t, uint32_t(rects.size() / 4), rects.data(), uvs.data());
    return;
  }
  if (!image->m_pixmap) return;
  const bool wasInScene = m_inScene;
  if (wasInScene) End();
  for (uint32_t i = 0; i < count; ++i)
    if (w[i] > 0 && h[i] > 0)
      CopyPixmap(this, image->m_pixmap, sx[i], sy[i], w[i], h[i], dx[i], dy[i]);
  if (wasInScene) {
    MakeCurrent();
    Begin2D();
  }
}

// ---- Viewport ------------------------------------------------------------------------------------

bool VQD3DViewport::SendRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Turns a rectangle measured from the canvas bottom into Direct3D's top-based one with depth
  // 0..1. Example: on a 480-high canvas, y = 0 with height 100 gives top 380. A negative x, or a
  // rectangle reaching above the canvas, is refused.
  VQD3DCanvas* c = Canvas();
  if (!c || !m_d3dDevice || width <= 0 || height <= 0) return false;
  const int32_t top = int32_t(c->m_height) - y - height;
  if (x < 0 || top < 0) return false;
  m_d3dViewport = {uint32_t(x), uint32_t(top), uint32_t(width), uint32_t(height), 0.0f, 1.0f};
  c->FlushSprites();
  return VQdirectx_Check(m_d3dDevice->SetViewport(&m_d3dViewport));
}

// Keeps the stored position and changes only the size; the result says whether the device accepted
// it.
bool VQD3DViewport::ApplySize(int32_t width, int32_t height) {
  return SendRect(m_x, m_y, width, height);
}
bool VQD3DViewport::ApplyPosition(int32_t x, int32_t y) {
  return SendRect(x, y, m_width, m_height);
}
bool VQD3DViewport::ApplyRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  return SendRect(x, y, width, height);
}

// Always sets a perspective projection, whatever the camera's projection kind.
void VQD3DViewport::SetProjection(float left, float right, float bottom, float top, float nearZ,
                                  float farZ) {
  VQD3DCanvas* c = Canvas();
  if (c)
    c->SetTransform(D3DTRANSFORMSTATE_PROJECTION,
                    VQd3d_Perspective(left, right, bottom, top, nearZ, farZ));
}

// With a camera, projection kind 0 gives an orthographic matrix and any other gives perspective,
// both over the render context's frustum. The inverted camera matrix becomes the view and the only
// entry of the matrix stack. That view is sent as Direct3D's world transform, with Direct3D's view
// kept at identity. Without a camera, the world transform is the identity and the matrix stack is
// empty.
bool VQD3DViewport::Begin() {
  VQD3DCanvas* c = Canvas();
  if (!c || !m_d3dDevice) return false;
  VQRenderContext& rc = g_VQrender;
  c->SetState(D3DRENDERSTATE_AMBIENT, 0);
  if (!SendRect(m_x, m_y, m_width, m_height)) return false;
  if (m_camera) {
    const D3DMATRIX projection =
        m_camera->m_projection == 0
            ? VQd3d_Orthographic(rc.m_left, rc.m_right, rc.m_bottom, rc.m_top, rc.m_near, rc.m_far)
            : VQd3d_Perspective(rc.m_left, rc.m_right, rc.m_bottom, rc.m_top, rc.m_near, rc.m_far);
    c->SetTransform(D3DTRANSFORMSTATE_PROJECTION, projection);
    m_camera->m_matrix.Inverse(rc.m_view);
    rc.m_matrices[0] = rc.m_view;
    rc.m_matrixCount = 1;
    rc.m_matrixChanged = 1;
    VQd3d_ConvertMatrix(&c->m_viewWorld, rc.m_view);
  } else {
    rc.m_matrixCount = 0;
    c->m_viewWorld = D3DMATRIX{};
    for (int i = 0; i < 4; ++i) c->m_viewWorld.m[i][i] = 1.0f;
  }
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  c->SetTransform(D3DTRANSFORMSTATE_WORLD, c->m_viewWorld);
  c->SetTransform(D3DTRANSFORMSTATE_VIEW, identity);
  c->m_worldChanged = true;
  // Lights and fog are the scene's: its light and fog nodes switch them on and off around
  // what they hold, so a viewport's begin leaves them as they are.
  c->m_2DActive = false;
  return true;
}

// Clear flag bit 1 clears the target and bit 2 the Z buffer; with neither set, nothing happens.
// Colour channels are clamped to 0..255. A viewport covering the whole canvas clears with no
// rectangle. Otherwise its bottom-based rectangle is flipped: on a 480-high canvas, m_y = 0 with
// height 100 clears rows 380 to 480.
void VQD3DViewport::Clear(uint32_t) {
  VQD3DCanvas* c = Canvas();
  if (!c || !m_d3dDevice || !(m_clearFlags & 3)) return;
  c->FlushSprites();
  uint32_t flags = 0;
  if (m_clearFlags & 1) flags |= D3DCLEAR_TARGET;
  if (m_clearFlags & 2) flags |= D3DCLEAR_ZBUFFER;
  auto byte = [](float v) { return v <= 0.0f ? 0u : (v >= 1.0f ? 255u : uint32_t(v * 255.0f)); };
  const D3DCOLOR colour = 0xFF000000u | byte(m_clearColour.r) << 16 | byte(m_clearColour.g) << 8 |
                          byte(m_clearColour.b);
  const int32_t ch = int32_t(c->m_height);
  if (m_x == 0 && m_y == 0 && m_width == int32_t(c->m_width) && m_height == ch) {
    VQdirectx_Check(m_d3dDevice->Clear(0, nullptr, flags, colour, 1.0f, 0));
    return;
  }
  const D3DRECT r{m_x, ch - m_y - m_height, m_x + m_width, ch - m_y};
  VQdirectx_Check(m_d3dDevice->Clear(1, &r, flags, colour, 1.0f, 0));
}
