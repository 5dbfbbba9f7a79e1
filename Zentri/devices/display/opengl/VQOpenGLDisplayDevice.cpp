/*
 * Implements the OpenGL display device and its textures and pixmaps. Opening probes a hidden
 * window for a context with 32 depth bits, then 24. Meshes are drawn as runs of indexed triangles
 * per material, with an optional second pass for a material's second texture stage and line pieces
 * for Bezier curve records. Fixed-function state goes through ApplyRenderState, which keeps a
 * packed copy of the GL state in m_state and sends only the bits that changed; the bound texture
 * name, a current-colour flag and the material colours are cached beside it, and paths that bind
 * or overwrite behind those caches reset them (0xFFFFFFFF for the texture name, 2.0f for a
 * colour). Textures hold their pixels in memory until Upload sends them, and after that RGB and
 * RGBA pixels are read back from the driver only when asked for.
 */
#include "Zentri/devices/display/opengl/VQOpenGLDisplayDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/opengl/VQOpenGLCanvas.h"
#include "Zentri/devices/display/opengl/VQopengl.h"
#include "Zentri/math/VQGeometry.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQImageFile.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQGeoset.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQSceneFile.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQerror.h"

// Live instance counts: constructors raise them and destructors lower them. The last device
// destroyed unloads the GL library, and Init and Open use the count to see whether another device
// is already using it.
uint32_t VQOpenGLDisplayDevice::s_live = 0;
uint32_t VQOpenGLTexture::s_live = 0;

namespace {

// Window class for the hidden probe window; s_probeClassRegistered makes sure it is registered at
// most once per process.
const char kProbeClass[] = "3dlibGLProbeClass";
bool s_probeClassRegistered = false;

// Gives back the float whose bit pattern is the 32-bit word. Material fields such as m_alphaFactor
// and m_alphaValue hold floats stored as raw bits, and memcpy copies those bits without breaking
// aliasing rules.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Exact comparison of a cached colour with a material colour. If a cache's first element has been
// set to 2.0f, it differs from any colour whose red is not 2.0, so that colour is sent again.
bool Same4(const float* a, const VQColor& c) { return a[0] == c.r && a[1] == c.g && a[2] == c.b && a[3] == c.a; }
void Store4(float* a, const VQColor& c) {
  a[0] = c.r;
  a[1] = c.g;
  a[2] = c.b;
  a[3] = c.a;
}

// Maps the device's comparison codes to GL depth and alpha functions; an unknown code becomes
// GL_NEVER, so the test then never passes.
VQGLenum CompareValue(uint32_t f) {
  switch (f) {
    case VQCMP_ALWAYS: return VQGL_ALWAYS;
    case VQCMP_NEVER: return VQGL_NEVER;
    case VQCMP_LESS: return VQGL_LESS;
    case VQCMP_LESS_EQUAL: return VQGL_LEQUAL;
    case VQCMP_EQUAL: return VQGL_EQUAL;
    case VQCMP_GREATER_EQUAL: return VQGL_GEQUAL;
    case VQCMP_GREATER: return VQGL_GREATER;
    case VQCMP_NOT_EQUAL: return VQGL_NOTEQUAL;
    default: return VQGL_NEVER;
  }
}

// Only VQWRAP_CLAMP clamps and every other value repeats; likewise only VQFILTER_NEAREST magnifies
// with nearest and everything else is linear.
VQGLint WrapValue(uint32_t v) { return v == VQWRAP_CLAMP ? VQGL_CLAMP : VQGL_REPEAT; }
VQGLint MagValue(uint32_t v) { return v == VQFILTER_NEAREST ? VQGL_NEAREST : VQGL_LINEAR; }
// Minification keeps the four mipmap combinations apart; any other value falls back to plain
// linear filtering without mipmaps.
VQGLint MinValue(uint32_t v) {
  switch (v) {
    case VQFILTER_NEAREST: return VQGL_NEAREST;
    case VQFILTER_NEAREST_MIP_NEAREST: return VQGL_NEAREST_MIPMAP_NEAREST;
    case VQFILTER_NEAREST_MIP_LINEAR: return VQGL_NEAREST_MIPMAP_LINEAR;
    case VQFILTER_LINEAR_MIP_NEAREST: return VQGL_LINEAR_MIPMAP_NEAREST;
    case VQFILTER_LINEAR_MIP_LINEAR: return VQGL_LINEAR_MIPMAP_LINEAR;
    default: return VQGL_LINEAR;
  }
}

// Switches an OpenGL capability on or off.
void Switch(VQGLenum capability, bool on) { on ? g_VQgl.Enable(capability) : g_VQgl.Disable(capability); }

// The blending a material asks for: its own pair, or (for the opaque pair) source alpha over
// inverse source alpha when its colours are transparent, else none.
uint32_t MaterialBlend(uint32_t word, const VQMaterial* material, bool transparent) {
  // The pair ONE/ZERO means plain replacement. When the colours are opaque, only the blend enable
  // bit is cleared and the factor fields stay as they were. When they are transparent, the pair
  // becomes SRC_ALPHA/INV_SRC_ALPHA with blending on. Any other pair is written as it stands, with
  // blending on.
  uint32_t source = material->m_srcBlend, destination = material->m_dstBlend;
  if (source == VQBLEND_ONE && destination == VQBLEND_ZERO) {
    if (!transparent) return word & ~uint32_t(VQRS_BLEND);
    source = VQBLEND_SRC_ALPHA;
    destination = VQBLEND_INV_SRC_ALPHA;
  }
  word = VQrenderState_With(word | VQRS_BLEND, VQRS_SRC_BLEND_SHIFT, source);
  return VQrenderState_With(word, VQRS_DST_BLEND_SHIFT, destination);
}

// Turns blending on and writes both factor fields; used for the later texture stages, whose
// blending is fixed by the stage operation and not by the material.
uint32_t WithBlendPair(uint32_t word, uint32_t source, uint32_t destination) {
  word = VQrenderState_With(word | VQRS_BLEND, VQRS_SRC_BLEND_SHIFT, source);
  return VQrenderState_With(word, VQRS_DST_BLEND_SHIFT, destination);
}

// Returns null for a missing table, an index at or past m_count, or a table without slots; a null
// slot is passed on as null, and ApplyMaterialStage then draws untextured.
const VQMaterial* MaterialAt(const VQMattable* table, uint32_t index) {
  if (!table || index >= table->m_count || !table->m_slots) return nullptr;
  return table->m_slots[index];
}

}  // namespace

// Reorders every row, the fourth included, in the same way: row (a, b, c, d) becomes (a, c, -b,
// d). The second and third components swap places, and the one moved to third place changes sign.
// Every matrix sent to GL by this device goes through here.
void VQopengl_ConvertMatrix(float* out, const VQMatrix& in) {
  for (int r = 0; r < 4; ++r) {
    const float* row = in.m + 4 * r;
    out[4 * r + 0] = row[0];
    out[4 * r + 1] = row[2];
    out[4 * r + 2] = -row[1];
    out[4 * r + 3] = row[3];
  }
}

// Unknown factors are printed to stdout and replaced by GL_SRC_ALPHA, so an unknown factor still
// gives a valid blend call.
uint32_t VQopengl_BlendFactor(uint32_t factor) {
  switch (factor) {
    case VQBLEND_ZERO: return VQGL_ZERO;
    case VQBLEND_ONE: return VQGL_ONE;
    case VQBLEND_SRC_ALPHA: return VQGL_SRC_ALPHA;
    case VQBLEND_INV_SRC_ALPHA: return VQGL_ONE_MINUS_SRC_ALPHA;
    case VQBLEND_SRC_COLOUR: return VQGL_SRC_COLOR;
    case VQBLEND_INV_SRC_COLOUR: return VQGL_ONE_MINUS_SRC_COLOR;
    default:
      std::printf("blendargtype %d\n", int(factor));
      return VQGL_SRC_ALPHA;
  }
}

// ---- Textures ------------------------------------------------------------------------------

VQOpenGLTexture::VQOpenGLTexture() { ++s_live; }

// DeleteTextures is called only when the function pointer has been loaded. If the owner's cache
// still holds this name, the cache is forgotten, because GL may hand the same name to a later
// texture, and the cache would then skip its bind. The pixel buffer is freed whether or not the GL
// texture existed.
VQOpenGLTexture::~VQOpenGLTexture() {
  if (m_glName && g_VQgl.DeleteTextures) {
    g_VQgl.DeleteTextures(1, &m_glName);
    if (m_owner && m_owner->m_boundTexture == m_glName) m_owner->m_boundTexture = 0xFFFFFFFFu;
  }
  std::free(m_pixels);
  --s_live;
}

// Only level 0 can be locked. The pitch is given in pixels (m_pixelWidth), not bytes. The pointer
// returned is the texture's own buffer, which Unlock frees again for uploaded RGB and RGBA
// textures.
void* VQOpenGLTexture::Lock(uint32_t* pitch, uint32_t level) {
  if (level != 0 || !ReadBack()) return nullptr;
  if (pitch) *pitch = m_pixelWidth;
  return m_pixels;
}

// Pixels still held are returned at once: this is the case before upload, for palette textures
// (Upload keeps their indices) and after an earlier read-back. Otherwise only uploaded RGB888 or
// RGBA8888 textures with a name, an owner and a loaded GetTexImage can be read back; anything else
// fails without setting an error.
bool VQOpenGLTexture::ReadBack() {
  if (m_pixels) return true;
  const bool alpha = m_format == VQPF_RGBA8888;
  if (!m_uploaded || !m_owner || !m_glName || !g_VQgl.GetTexImage ||
      (!alpha && m_format != VQPF_RGB888))
    return false;
  // Zeroed: a driver that cannot answer (no context current) leaves black, never stale memory.
  auto* pixels =
      static_cast<uint8_t*>(std::calloc(size_t(m_pixelWidth) * m_pixelHeight, alpha ? 4 : 3));
  if (!pixels) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  // Binding here changes GL's binding behind the device's cache, so the cache is forgotten on the
  // next line.
  g_VQgl.BindTexture(VQGL_TEXTURE_2D, m_glName);
  m_owner->m_boundTexture = 0xFFFFFFFFu;  // as in SetSampling
  // A pack alignment of 1 keeps rows tight, as the calloc size assumes. For example, a 5-pixel RGB
  // row is 15 bytes; with the default alignment of 4, GL would pad it to 16 and write past the
  // buffer on every row but the last.
  g_VQgl.PixelStorei(VQGL_PACK_ALIGNMENT, 1);
  g_VQgl.GetTexImage(VQGL_TEXTURE_2D, 0, alpha ? VQGL_RGBA : VQGL_RGB, VQGL_UNSIGNED_BYTE, pixels);
  m_pixels = pixels;
  return true;
}

// m_sampling packs four 4-bit fields, low first: wrap u, wrap v, magnification, minification. A
// value of 0 means leave this field as it is, and a value equal to the stored one is skipped. For
// example, calling with (0, 0, 0, 5) on 0x1111 touches only the top field and leaves 0x5111. The
// texture is bound at most once per call, and only when the first field actually changes.
void VQOpenGLTexture::SetSampling(uint32_t wrapU, uint32_t wrapV, uint32_t magFilter, uint32_t minFilter) {
  const uint32_t values[4] = {wrapU, wrapV, magFilter, minFilter};
  const VQGLenum names[4] = {VQGL_TEXTURE_WRAP_S, VQGL_TEXTURE_WRAP_T, VQGL_TEXTURE_MAG_FILTER,
                             VQGL_TEXTURE_MIN_FILTER};
  bool bound = false;
  for (uint32_t i = 0; i < 4; ++i) {
    // Only the low four bits of each argument count, matching the field width.
    const uint32_t v = values[i] & 0xF;
    const uint32_t current = (m_sampling >> (4 * i)) & 0xF;
    if (v == 0 || v == current) continue;
    if (!bound && m_owner && m_glName) {
      g_VQgl.BindTexture(VQGL_TEXTURE_2D, m_glName);
      // The context current now may not be the one the cache describes: forget the name.
      m_owner->m_boundTexture = 0xFFFFFFFFu;
      bound = true;
    }
    const VQGLint value = i < 2 ? WrapValue(v) : (i == 2 ? MagValue(v) : MinValue(v));
    if (bound) g_VQgl.TexParameteri(VQGL_TEXTURE_2D, names[i], value);
    m_sampling = (m_sampling & ~(0xFu << (4 * i))) | (v << (4 * i));
    // A mipmapped minification of a texture sent without its smaller levels would leave it
    // incomplete (drawn untextured): it is sent again, with levels.
    if (i == 3 && v >= 3 && current < 3 && m_uploaded && ReadBack()) Upload();
  }
}

// Needs held pixels, an owner, a GL name and a loaded TexImage2D. m_uploaded is set first, so
// ReadBack and Unlock treat the texture as driver-held from here on.
bool VQOpenGLTexture::Upload() {
  if (!m_owner || !m_glName || !m_pixels || !g_VQgl.TexImage2D) return false;
  m_uploaded = 1;
  g_VQgl.BindTexture(VQGL_TEXTURE_2D, m_glName);
  m_owner->m_boundTexture = 0xFFFFFFFFu;  // as in SetSampling
  // Unpack alignment 1 for the same reason as the pack alignment in ReadBack: 3-byte rows are not
  // padded to 4.
  g_VQgl.PixelStorei(VQGL_UNPACK_ALIGNMENT, 1);
  // Palette images go up as RGBA.
  const bool kept = m_format == VQPF_RGB888 || m_format == VQPF_RGBA8888;
  const uint32_t format = kept ? m_format : uint32_t(VQPF_RGBA8888);
  const uint32_t bpp = format == VQPF_RGBA8888 ? 4 : 3;
  const size_t n = size_t(m_pixelWidth) * m_pixelHeight;
  uint8_t* level0 = m_pixels;
  if (!kept) {
    level0 = static_cast<uint8_t*>(std::malloc(n * 4));
    if (!level0) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
    // Each index selects a 4-byte palette entry; its first three bytes become the colour and alpha
    // is always 255. Without a palette every pixel is black.
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* e = m_palette ? m_palette + 4 * m_pixels[i] : nullptr;
      level0[4 * i + 0] = e ? e[0] : 0;
      level0[4 * i + 1] = e ? e[1] : 0;
      level0[4 * i + 2] = e ? e[2] : 0;
      level0[4 * i + 3] = 255;
    }
  }
  // A mipmapped minification gets the smaller levels down to the one whose shorter side is 1
  // (VQpixels_MipLevelCount, as many as the Direct3D device's surfaces have), each made from the
  // one above with the driver's own rounding (VQpixels_NextMipLevel), so that a level is the same
  // to the bit as when the driver made it; the driver is told where the chain ends.
  const uint32_t minFilter = (m_sampling >> 12) & 0xF;
  const uint32_t levels = minFilter >= 3 ? VQpixels_MipLevelCount(m_pixelWidth, m_pixelHeight) : 1;
  if (minFilter >= 3)
    g_VQgl.TexParameteri(VQGL_TEXTURE_2D, VQGL_TEXTURE_MAX_LEVEL, VQGLint(levels - 1));
  const VQGLenum glFormat = bpp == 4 ? VQGL_RGBA : VQGL_RGB;
  g_VQgl.TexImage2D(VQGL_TEXTURE_2D, 0, VQGLint(bpp), VQGLsizei(m_pixelWidth),
                    VQGLsizei(m_pixelHeight), 0, glFormat, VQGL_UNSIGNED_BYTE, level0);
  bool ok = true;
  if (levels > 1) {
    // largest is the size of level 1, the biggest generated level; two such halves alternate. For
    // a 256x64 RGBA texture, largest is 128*32*4 = 16384 bytes and scratch is 32768 bytes.
    const size_t largest =
        std::max<size_t>(1, m_pixelWidth / 2) * std::max<size_t>(1, m_pixelHeight / 2) * bpp;
    auto* scratch = static_cast<uint8_t*>(std::malloc(2 * largest));
    ok = scratch != nullptr;
    const uint8_t* above = level0;
    uint32_t w = m_pixelWidth, h = m_pixelHeight;
    // Odd levels are written to the second half and even levels to the first, so the level being
    // read (above) is never the one being written. Level 1 reads straight from level 0.
    for (uint32_t level = 1; ok && level < levels; ++level) {
      // Each side halves but never goes below 1: 8x2 gives 4x1, then 2x1, then 1x1.
      const uint32_t lw = std::max<uint32_t>(1, w / 2), lh = std::max<uint32_t>(1, h / 2);
      uint8_t* out = scratch + (level & 1) * largest;
      VQpixels_NextMipLevel(out, above, w, h, bpp);
      g_VQgl.TexImage2D(VQGL_TEXTURE_2D, VQGLint(level), VQGLint(bpp), VQGLsizei(lw),
                        VQGLsizei(lh), 0, glFormat, VQGL_UNSIGNED_BYTE, out);
      above = out, w = lw, h = lh;
    }
    std::free(scratch);
  }
  // Kept formats free their pixels, since the driver has them and ReadBack can fetch them. Palette
  // textures keep their indices and free only the RGBA copy, so GetPixel and SetPixel keep working
  // on indices.
  if (kept) {
    // The driver keeps the texture's pixels: ours go, and Lock reads them back when asked.
    std::free(m_pixels);
    m_pixels = nullptr;
  } else {
    std::free(level0);
  }
  // A failed scratch allocation still leaves level 0 uploaded; only the smaller levels are
  // missing, and the call reports out of memory.
  return ok || VQerror_Fail(VQERR_OUT_OF_MEMORY);
}

// Drops the copy that Lock or ReadBack made of an uploaded RGB or RGBA texture; the next access
// reads it from the driver again. Palette textures and textures not yet uploaded keep their
// pixels.
void VQOpenGLTexture::Unlock() {
  if (!m_uploaded || (m_format != VQPF_RGB888 && m_format != VQPF_RGBA8888)) return;
  std::free(m_pixels);
  m_pixels = nullptr;
}

// Out-of-range coordinates, or pixels that cannot be read back, give transparent black (0, 0, 0,
// 0). Otherwise the texel is decoded through the palette when there is one.
float* VQOpenGLTexture::GetPixel(float* rgba, uint32_t x, uint32_t y) {
  if (!ReadBack() || x >= m_pixelWidth || y >= m_pixelHeight) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return rgba;
  }
  return VQpixels_GetRGBA(rgba, m_pixels, m_format, x, y, m_pixelWidth, m_palette);
}

// Writes only into the in-memory copy; out-of-range coordinates and failed read-backs are ignored
// without an error.
void VQOpenGLTexture::SetPixel(uint32_t x, uint32_t y, const float* rgba) {
  if (!ReadBack() || x >= m_pixelWidth || y >= m_pixelHeight) return;
  VQpixels_SetRGBA(m_pixels, m_format, x, y, m_pixelWidth, rgba);
}

// ---- Pixmaps -------------------------------------------------------------------------------

VQPixmap* VQOpenGLPixmap::CloneEmpty() {
  // The clone shares only the device; size, format and pixels are left for the caller. Allocation
  // failure returns null without setting g_VQerror.
  auto* p = new (std::nothrow) VQOpenGLPixmap();
  if (p) p->m_device = m_device;
  return p;
}

// ---- Device life -----------------------------------------------------------------------------

uint32_t VQopengl_TextureSampling(VQTexture* texture) {
  // Installed as g_VQsceneTextureSampling by the device constructor. It unpacks the four 4-bit
  // fields of the texture's sampling word, low first, into the scene file's sampling value.
  // Returning 0 tells the writer to keep its stored word.
  const auto* t = dynamic_cast<const VQOpenGLTexture*>(texture);
  if (!t) return 0;  // a texture of another device: the writer keeps the stored word
  const uint32_t s = t->Sampling();  // wrap u, wrap v, magnification, minification, low first
  return VQscene_SamplingValue(s & 0xF, (s >> 4) & 0xF, (s >> 8) & 0xF, (s >> 12) & 0xF);
}

// Constructing a device does not load GL; Init and Open do that.
VQOpenGLDisplayDevice::VQOpenGLDisplayDevice(uint32_t instance)
    : VQDisplayDevice(VQDEVICE_OPENGL_DISPLAY), m_instance(instance) {
  ++s_live;
  // The canvases draw the display gamma into every frame (VQOpenGLCanvas::SetBrightness).
  m_gammaControl = 1;
  // Scene files written from now on store the sampling the textures really have.
  g_VQsceneTextureSampling = VQopengl_TextureSampling;
}

// Closing first lets the context be current while textures go. When this is the last live device,
// the library is unloaded.
VQOpenGLDisplayDevice::~VQOpenGLDisplayDevice() {
  if (m_initialised) Close();
  if (--s_live == 0) VQopengl_UnloadLibrary();
}

bool VQOpenGLDisplayDevice::Init() {
  // Checks that the GL library can be loaded. When another device is alive, or the library is
  // already loaded, there is nothing to check. Otherwise the library is loaded and unloaded at
  // once, and OpenSteps loads it again for real.
  if (s_live > 1 || VQopengl_IsLoaded()) return true;
  if (!VQopengl_LoadLibrary()) return false;
  VQopengl_UnloadLibrary();
  return true;
}

// A second Open on an open device succeeds without doing anything. On failure the context, the
// window and the managers are torn down, and the library is unloaded only if no other device is
// alive. The parameter is stored only on success.
bool VQOpenGLDisplayDevice::Open(uint32_t parameter) {
  if (m_initialised) return true;
  if (!Init()) return false;
  if (!OpenSteps()) {
    ReleaseContext();
    DestroyManagers();
    if (s_live <= 1) VQopengl_UnloadLibrary();
    return false;
  }
  m_openParameter = parameter;
  m_initialised = 1;
  return true;
}

// The order matters: library, window class, a probe window and context with 32 or 24 depth bits, a
// current context, a version check, then the queries and managers that need the context, and last
// the registration with the system. Each failure returns false with the error set.
bool VQOpenGLDisplayDevice::OpenSteps() {
  if (!VQopengl_LoadLibrary()) return false;
  if (!s_probeClassRegistered) {
    if (!host::register_window_class(kProbeClass, host::default_window_proc))
      return VQerror_Fail(VQERR_GL_PROBE_WINDOW);
    s_probeClassRegistered = true;
  }
  // 32 depth bits first; a driver that refuses them gets 24.
  const int depths[2] = {32, 24};
  // Keeps the cause of the last failed attempt, so that when both depths fail, the error reports
  // what went wrong with 24 bits.
  int32_t failure = VQERR_GL_PROBE_WINDOW;
  for (int depth : depths) {
    host::gl::request_pixel_format(32, depth, true);
    host::window_desc desc;
    desc.class_name = kProbeClass;
    desc.title = "OpenGL probe";
    desc.width = 10;
    desc.height = 10;
    desc.hidden = true;
    m_probeWindow = host::create_window(desc);
    if (!m_probeWindow) {
      failure = VQERR_GL_PROBE_WINDOW;
      continue;
    }
    // The window exists but got no GL pixel format; ReleaseContext destroys it before the next
    // depth is tried, so no probe window is leaked.
    if (!host::gl::window_has_gl(m_probeWindow)) {
      failure = VQERR_GL_PROBE_PIXELFORMAT;
      ReleaseContext();
      continue;
    }
    m_context = host::gl::create_context(m_probeWindow, false);
    if (!m_context) {
      failure = VQERR_GL_PROBE_CONTEXT;
      ReleaseContext();
      continue;
    }
    m_depthBits = uint32_t(depth);
    break;
  }
  if (!m_context) return VQerror_Fail(failure);
  if (!host::gl::make_current(m_probeWindow, m_context)) return VQerror_Fail(VQERR_GL_PROBE_CONTEXT);
  // A nonzero result from the version check is an error code and is passed on as the failure.
  const int32_t version = VQopengl_CheckVersion(reinterpret_cast<const char*>(g_VQgl.GetString(VQGL_VERSION)));
  if (version != 0) return VQerror_Fail(version);
  // Resetting to 0 makes LightCount ask GL now that a context is current, instead of keeping a
  // value from before.
  m_maxLights = 0;
  LightCount();
  m_pixmapRowOrder = 1;  // bottom row first
  m_pixelFormat = VQPF_BGR888;
  m_vertexColourFormat = VQPF_RGBA8888;
  if (!CreateManagers()) return false;
  if (!g_VQsystem.AddDevice(this)) return false;
  m_registered = 1;
  return true;
}

// The context is released from the thread before it is deleted, and the window goes after it. Both
// are reset to 0, so further calls do nothing; Open's failure path relies on this.
void VQOpenGLDisplayDevice::ReleaseContext() {
  if (m_context) {
    host::gl::make_current(0, 0);
    host::gl::delete_context(m_context);
    m_context = 0;
  }
  if (m_probeWindow) {
    host::destroy_window(m_probeWindow);
    m_probeWindow = 0;
  }
}

void VQOpenGLDisplayDevice::Close() {
  if (!m_initialised) return;
  // Textures are deleted while the device's context is current; the context goes last.
  if (m_context) host::gl::make_current(m_probeWindow, m_context);
  CloseDisplay();
  ReleaseContext();
}

VQOpenGLDisplayDevice* VQopengl_Device() {
  // A function-local static: one device for the process, built on the first call and destroyed at
  // exit, where its destructor closes it.
  static VQOpenGLDisplayDevice s_device(0);
  return &s_device;
}

VQDevice* VQopengl_GetDisplayDevice(int kind, int index) {
  // Only the OpenGL display kind at index 0 exists; any other request sets
  // VQERR_DEVICE_UNAVAILABLE and returns null.
  if (kind != int(VQDEVICE_OPENGL_DISPLAY) || index != 0) {
    g_VQerror = VQERR_DEVICE_UNAVAILABLE;
    return nullptr;
  }
  return VQdevice_HandOut(VQopengl_Device());
}

// A cached value of 0 means not asked yet. Without a loaded GetIntegerv the answer is 8 and
// nothing is cached, so GL is asked once it is available. A non-positive answer is stored as 1, so
// the query is not repeated.
uint32_t VQOpenGLDisplayDevice::LightCount() {
  if (m_maxLights == 0) {
    VQGLint n = 0;
    if (g_VQgl.GetIntegerv) {
      g_VQgl.GetIntegerv(VQGL_MAX_LIGHTS, &n);
      m_maxLights = n > 0 ? uint32_t(n) : 1;
    } else {
      return 8;
    }
  }
  return m_maxLights;
}

// ---- Frames ----------------------------------------------------------------------------------

void VQOpenGLDisplayDevice::RenderAll() {
  // Reads and discards one pending GL error before the frame.
  if (g_VQgl.GetError) g_VQgl.GetError();
  for (uint32_t i = 0; i < m_canvasCount; ++i) {
    VQCanvas* c = m_canvases[i];
    // Canvases that are not created or not shown are passed over, in both rendering and
    // presenting.
    if (c && c->m_created && c->m_shown) c->RenderFrame();
  }
}

void VQOpenGLDisplayDevice::PresentAll() {
  for (uint32_t i = 0; i < m_canvasCount; ++i) {
    VQCanvas* c = m_canvases[i];
    if (c && c->m_created && c->m_shown) c->Present();
  }
  // Flush runs once after all canvases have presented.
  if (g_VQgl.Flush) g_VQgl.Flush();
}

// Binds each managed texture that belongs to this device in turn and asks GL whether it is
// resident. Textures of other devices and empty slots are passed over. The result is always 0.
uint32_t VQOpenGLDisplayDevice::BindManagedTextures() {
  if (!m_textureManager) return 0;
  for (uint32_t i = 0; i < m_textureManager->m_count; ++i) {
    VQTexture* t = m_textureManager->m_textures[i];
    if (!t || t->m_device != this) continue;
    auto* gt = static_cast<VQOpenGLTexture*>(t);
    VQGLint resident = 0;
    g_VQgl.BindTexture(VQGL_TEXTURE_2D, gt->m_glName);
    g_VQgl.GetTexParameteriv(VQGL_TEXTURE_2D, VQGL_TEXTURE_RESIDENT, &resident);
  }
  // The pass bound other textures: the cache no longer knows which one is bound.
  m_boundTexture = 0xFFFFFFFFu;
  return 0;
}

void VQOpenGLDisplayDevice::SetFillMode(uint32_t mode) {
  VQGLenum m;
  switch (mode) {
    case VQFILL_POINTS: m = VQGL_POINT; break;
    // Lines and wireframe both draw polygon edges; an unknown mode changes nothing. The mode is
    // set for front and back faces alike.
    case VQFILL_LINES: case VQFILL_WIREFRAME: m = VQGL_LINE; break;
    case VQFILL_SOLID: m = VQGL_FILL; break;
    default: return;
  }
  g_VQgl.PolygonMode(VQGL_FRONT_AND_BACK, m);
}

// ---- Display modes ---------------------------------------------------------------------------

bool VQOpenGLDisplayDevice::GetModeCount(uint32_t* count) {
  if (!count) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  *count = uint32_t(host::gl::mode_count());
  return true;
}

// On success the caller owns the array, which was made with new[] and must be freed with delete[].
// Modes that the host fails to report are skipped, so the count can be less than the host's count.
// When no mode is filled, the call still succeeds with 0 and null.
bool VQOpenGLDisplayDevice::GetModes(uint32_t* count, VQDisplayMode** modes) {
  if (!count || !modes) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  *count = 0;
  *modes = nullptr;
  const int n = host::gl::mode_count();
  if (n <= 0) return true;
  VQDisplayMode* list = new (std::nothrow) VQDisplayMode[size_t(n)];
  if (!list) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  uint32_t filled = 0;
  for (int i = 0; i < n; ++i) {
    host::gl::display_mode m;
    if (!host::gl::mode_at(i, &m)) continue;
    list[filled].width = uint32_t(m.width);
    list[filled].height = uint32_t(m.height);
    list[filled].bits = uint32_t(m.bits);
    list[filled].refresh = uint32_t(m.refresh);
    ++filled;
  }
  if (filled == 0) {
    delete[] list;
    return true;
  }
  *count = filled;
  *modes = list;
  return true;
}

bool VQOpenGLDisplayDevice::GetCurrentMode(VQDisplayMode* mode) {
  if (!mode) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  host::gl::display_mode m;
  if (!host::gl::desktop_mode(&m)) return VQerror_Fail(VQERR_DISPLAY_MODE_QUERY);
  mode->width = uint32_t(m.width);
  mode->height = uint32_t(m.height);
  mode->bits = uint32_t(m.bits);
  mode->refresh = uint32_t(m.refresh);
  return true;
}

// Only the first canvas that is not windowed is tried. When there is none, or its switch fails,
// the call fails with VQERR_MODE_SWITCH.
bool VQOpenGLDisplayDevice::SetMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) {
  // A mode change goes with a full-screen canvas's window.
  for (uint32_t i = 0; i < m_canvasCount; ++i) {
    VQCanvas* c = m_canvases[i];
    if (!c || c->m_mode == VQCANVAS_WINDOWED) continue;
    host::gl::display_mode m;
    m.width = int(width);
    m.height = int(height);
    m.bits = int(bits);
    m.refresh = int(refresh);
    if (host::gl::set_fullscreen_mode(c->m_window, m)) return true;
    break;
  }
  return VQerror_Fail(VQERR_MODE_SWITCH);
}

uint32_t VQOpenGLDisplayDevice::PackColourF(float red, float green, float blue, float alpha) {
  return VQcolour_Pack(red, green, blue, alpha);
}
uint32_t VQOpenGLDisplayDevice::PackColourB(const uint8_t* rgba) {
  if (!rgba) return 0;
  // Byte 0 becomes the lowest byte: {0x10, 0x20, 0x30, 0x40} packs to 0x40302010.
  return uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[3]) << 24;
}
uint32_t VQOpenGLDisplayDevice::PackColourV(const float* rgba) {
  if (!rgba) return 0;
  return VQcolour_Pack(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// ---- Render state ----------------------------------------------------------------------------

namespace {
// Only these four public flags have a state bit; for any other flag SetRenderFlag does nothing and
// GetRenderFlag returns false.
uint32_t RenderFlagBit(uint32_t flag) {
  switch (flag) {
    case VQRENDER_BLENDING: return VQRS_BLEND;
    case VQRENDER_DEPTH_TEST: return VQRS_DEPTH_TEST;
    case VQRENDER_DEPTH_WRITE: return VQRS_DEPTH_WRITE;
    case VQRENDER_LIGHTING: return VQRS_LIGHTING;
    default: return 0;
  }
}
}  // namespace

void VQOpenGLDisplayDevice::ApplyRenderState(uint32_t word, float alphaReference, uint32_t force) {
  word &= VQRS_ALL;
  const uint32_t changed = ((word ^ m_state) | force) & VQRS_ALL;
  const uint32_t alpha = VQrenderState_Field(word, VQRS_ALPHA_FUNC_SHIFT);
  // When the alpha test is off, the reference is not compared, so changing only the reference
  // while off sends nothing.
  const bool alphaChanged = (changed & VQRS_ALPHA_FUNC) || (alpha != VQCMP_OFF && alphaReference != m_alphaReference);
  if (!changed && !alphaChanged) return;
  if (changed & VQRS_TEXTURE) Switch(VQGL_TEXTURE_2D, word & VQRS_TEXTURE);
  if (changed & VQRS_BLEND) Switch(VQGL_BLEND, word & VQRS_BLEND);
  if (changed & (VQRS_SRC_BLEND | VQRS_DST_BLEND))
    g_VQgl.BlendFunc(VQopengl_BlendFactor(VQrenderState_Field(word, VQRS_SRC_BLEND_SHIFT)),
                     VQopengl_BlendFactor(VQrenderState_Field(word, VQRS_DST_BLEND_SHIFT)));
  if (changed & VQRS_VERTEX_COLOUR) {
    if (word & VQRS_VERTEX_COLOUR) {
      g_VQgl.Enable(VQGL_COLOR_MATERIAL);
      g_VQgl.ColorMaterial(VQGL_FRONT_AND_BACK, VQGL_AMBIENT_AND_DIFFUSE);
    } else {
      g_VQgl.Disable(VQGL_COLOR_MATERIAL);
      // The vertex colours overwrote the material colours the cache remembers.
      MarkMaterialStale();
    }
  }
  if (changed & VQRS_DEPTH_FUNC) g_VQgl.DepthFunc(CompareValue(VQrenderState_Field(word, VQRS_DEPTH_FUNC_SHIFT)));
  if (changed & VQRS_DEPTH_WRITE) g_VQgl.DepthMask((word & VQRS_DEPTH_WRITE) ? 1 : 0);
  if (changed & VQRS_DEPTH_TEST) Switch(VQGL_DEPTH_TEST, word & VQRS_DEPTH_TEST);
  if (changed & VQRS_LIGHTING) Switch(VQGL_LIGHTING, word & VQRS_LIGHTING);
  if (alphaChanged) {
    if (alpha == VQCMP_OFF) {
      g_VQgl.Disable(VQGL_ALPHA_TEST);
    } else {
      const bool wasOff = VQrenderState_Field(m_state, VQRS_ALPHA_FUNC_SHIFT) == VQCMP_OFF;
      // GL_ALPHA_TEST is enabled only when the test was off or is forced; a change of function or
      // reference alone is sent with AlphaFunc. While the test is off the cached reference is
      // kept.
      if (wasOff || (force & VQRS_ALPHA_FUNC)) g_VQgl.Enable(VQGL_ALPHA_TEST);
      g_VQgl.AlphaFunc(CompareValue(alpha), alphaReference);
      m_alphaReference = alphaReference;
    }
  }
  // Stores the masked word, so bits outside VQRS_ALL never reach the cache.
  m_state = word;
}

void VQOpenGLDisplayDevice::SetRenderFlag(uint32_t flag, bool value) {
  const uint32_t bit = RenderFlagBit(flag);
  // Goes through ApplyRenderState so that the cache and GL stay in step.
  if (bit) ApplyRenderState(VQrenderState_Flag(m_state, bit, value));
}

bool VQOpenGLDisplayDevice::GetRenderFlag(uint32_t flag) {
  const uint32_t bit = RenderFlagBit(flag);
  return bit != 0 && Has(bit);
}

// Writes only the two factor fields; whether blending is on is left as it is.
void VQOpenGLDisplayDevice::SetBlend(uint32_t sourceFactor, uint32_t destinationFactor) {
  const uint32_t word = VQrenderState_With(m_state, VQRS_SRC_BLEND_SHIFT, sourceFactor);
  ApplyRenderState(VQrenderState_With(word, VQRS_DST_BLEND_SHIFT, destinationFactor));
}

void VQOpenGLDisplayDevice::SetTexturing(bool on) { ApplyRenderState(VQrenderState_Flag(m_state, VQRS_TEXTURE, on)); }

// REPLACE shows the texel as it is; MODULATE multiplies it by the lit or current colour. The call
// is sent only when the mode changes.
void VQOpenGLDisplayDevice::SetTextureOnly(bool on) {
  if (m_textureOnly == uint8_t(on)) return;
  g_VQgl.TexEnvi(VQGL_TEXTURE_ENV, VQGL_TEXTURE_ENV_MODE, on ? VQGL_REPLACE : VQGL_MODULATE);
  m_textureOnly = uint8_t(on);
}

// Turns texturing on and picks the environment before the cache check, so both hold even when the
// name is already bound.
void VQOpenGLDisplayDevice::BindTextureName(uint32_t name, bool textureOnly) {
  SetTexturing(true);
  SetTextureOnly(textureOnly);
  if (name == m_boundTexture) return;
  g_VQgl.BindTexture(VQGL_TEXTURE_2D, name);
  m_boundTexture = name;
}

void VQOpenGLDisplayDevice::BindTexture(VQTexture* texture) {
  if (!texture) {
    SetTexturing(false);
    return;
  }
  // The texture is ignored, and the state left unchanged, when it belongs to another device.
  if (texture->m_device != this) return;  // a texture of another device has no name here
  BindTextureName(static_cast<VQOpenGLTexture*>(texture)->Name());
}

void VQOpenGLDisplayDevice::SetAlphaTest(uint32_t function, float reference) {
  const uint32_t word = VQrenderState_With(m_state, VQRS_ALPHA_FUNC_SHIFT, VQrenderState_AlphaFunction(function));
  // Turning the test off keeps the cached reference, so the reference alone never counts as a
  // change.
  ApplyRenderState(word, function == VQCMP_OFF ? m_alphaReference : reference);
}

// Ambient and diffuse get 2.0f in their first element, so the next ApplyMaterialColours finds them
// different and sends them again.
void VQOpenGLDisplayDevice::MarkMaterialStale() {
  m_matDiffuse[0] = 2.0f;
  m_matAmbient[0] = 2.0f;
}

// A null matrix is ignored. The second argument is not used.
void VQOpenGLDisplayDevice::SetModelMatrix(const VQMatrix* matrix, uintptr_t) {
  if (!matrix) return;
  float m[16];
  VQopengl_ConvertMatrix(m, *matrix);
  g_VQgl.MatrixMode(VQGL_MODELVIEW);
  g_VQgl.LoadMatrixf(m);
}

void VQOpenGLDisplayDevice::ResetState() {
  // Forces every state bit to be sent, so GL matches the default word whatever it held before.
  ApplyRenderState(VQRS_DEFAULT, m_alphaReference, VQRS_ALL);
  m_boundTexture = 0xFFFFFFFFu;
  g_VQgl.TexEnvi(VQGL_TEXTURE_ENV, VQGL_TEXTURE_ENV_MODE, VQGL_MODULATE);
  m_textureOnly = 0;
  g_VQgl.Color4f(1, 1, 1, 1);
  m_colourChanged = 0;
  m_fogCount = 0;
  g_VQgl.Disable(VQGL_FOG);
  m_lightCount = 0;
  // The material defaults are sent to GL and copied into the caches, so later comparisons are made
  // against what GL actually holds.
  static const float white[4] = {1, 1, 1, 1};
  static const float black[4] = {0, 0, 0, 1};
  g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_AMBIENT, white);
  g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_DIFFUSE, white);
  g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_SPECULAR, black);
  g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_EMISSION, black);
  g_VQgl.Materialf(VQGL_FRONT_AND_BACK, VQGL_SHININESS, 0.0f);
  std::memcpy(m_matAmbient, white, sizeof white);
  std::memcpy(m_matDiffuse, white, sizeof white);
  std::memcpy(m_matSpecular, black, sizeof black);
  std::memcpy(m_matEmission, black, sizeof black);
  m_matOpacity = 1.0f;
  m_matShininess = 0.0f;
}

// ---- Materials -------------------------------------------------------------------------------

void VQOpenGLDisplayDevice::ApplyMaterialColours(const VQMaterial* material, bool* transparent) {
  bool t = false;
  if (material) {
    if (!Same4(m_matAmbient, material->m_ambient)) {
      Store4(m_matAmbient, material->m_ambient);
      g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_AMBIENT, m_matAmbient);
    }
    const float alpha = material->m_diffuse.a * material->m_opacity;
    if (!Same4(m_matDiffuse, material->m_diffuse) || m_matOpacity != material->m_opacity) {
      Store4(m_matDiffuse, material->m_diffuse);
      m_matOpacity = material->m_opacity;
      const float sent[4] = {material->m_diffuse.r, material->m_diffuse.g, material->m_diffuse.b, alpha};
      g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_DIFFUSE, sent);
    }
    t = alpha < 1.0f;
    if (!Same4(m_matSpecular, material->m_specular)) {
      Store4(m_matSpecular, material->m_specular);
      g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_SPECULAR, m_matSpecular);
    }
    static const VQColor kNoEmission(0, 0, 0, 1);
    // While a glowing mesh is drawn (m_coloursAsLight), emission is sent as black, so the
    // material's own emission stays out.
    const VQColor& emission = m_coloursAsLight ? kNoEmission : material->m_emission;
    if (!Same4(m_matEmission, emission)) {
      Store4(m_matEmission, emission);
      g_VQgl.Materialfv(VQGL_FRONT_AND_BACK, VQGL_EMISSION, m_matEmission);
    }
    if (m_matShininess != material->m_shininess) {
      m_matShininess = material->m_shininess;
      // Shininess is scaled by 128 when sent: a material value of 0.5 is sent as 64.
      g_VQgl.Materialf(VQGL_FRONT_AND_BACK, VQGL_SHININESS, material->m_shininess * 128.0f);
    }
  }
  if (transparent) *transparent = t;
}

// Stage 0 sets the material's own blending; a later stage sets the blending of its own pass over
// the one below. A material without stages is drawn with its colours and no texture. A stage index
// past the stage count leaves the texture null, so the stage is drawn untextured.
void VQOpenGLDisplayDevice::ApplyMaterialStage(const VQMaterial* material, uint32_t stage, bool* skip) {
  bool skipped = false;
  bool transparent = false;
  if (skip) *skip = false;
  // A material number outside the table: drawn untextured with the colours in force.
  if (!material) {
    SetTexturing(false);
    return;
  }
  uint32_t word = m_state;
  VQTexture* texture = nullptr;
  bool textured = false;
  bool colour = false;  // a constant colour for the stage, sent after the word
  float alpha = 1.0f;
  if (material->m_stageCount == 0) {
    ApplyMaterialColours(material, &transparent);
  } else if (stage < material->m_stageCount && stage < VQMATERIAL_MAX_STAGES) {
    const VQMaterialStage& s = material->m_stages[stage];
    if (s.m_settings[VQSTAGE_COLOUR_ARG1] == VQSTAGE_ARG_MATERIAL ||
        s.m_settings[VQSTAGE_COLOUR_ARG2] == VQSTAGE_ARG_MATERIAL)
      ApplyMaterialColours(material, &transparent);
    // A later stage is drawn as a pass of its own: its operation becomes the blending of that
    // pass over the one below.
    const bool later = stage > 0;
    switch (s.m_operation) {
      case VQSTAGEOP_DISABLE:
        skipped = true;
        break;
      case VQSTAGEOP_MODULATE:
        // Modulate gives destination x source colour. Add gives destination + source x (texel
        // alpha x 0.5). Factor alpha blends by the material's alpha factor. At stage 0 the
        // constant colour is not sent, so alpha is not used there.
        if (later) word = WithBlendPair(word, VQBLEND_ZERO, VQBLEND_SRC_COLOUR);
        colour = later;
        textured = true;
        break;
      case VQSTAGEOP_ADD:
        if (later) word = WithBlendPair(word, VQBLEND_SRC_ALPHA, VQBLEND_ONE);
        colour = later;
        alpha = 0.5f;
        textured = true;
        break;
      case VQSTAGEOP_BLEND_FACTOR_ALPHA:
        if (later) word = WithBlendPair(word, VQBLEND_SRC_ALPHA, VQBLEND_INV_SRC_ALPHA);
        colour = later;
        alpha = AsFloat(material->m_alphaFactor);
        textured = true;
        break;
      case VQSTAGEOP_BLEND_TEXTURE_ALPHA:
        textured = true;
        break;
      // Any other operation draws the stage untextured.
      default:
        break;
    }
    texture = s.m_texture;
  }
  // The texture is bound only when the stage is textured and the texture belongs to this device;
  // otherwise texturing goes off in the word.
  const bool bind = textured && texture && texture->m_device == this;
  word = VQrenderState_Flag(word, VQRS_TEXTURE, bind);
  if (stage == 0) word = MaterialBlend(word, material, transparent);
  word = VQrenderState_With(word, VQRS_ALPHA_FUNC_SHIFT, VQrenderState_AlphaFunction(material->m_alphaFunc));
  // When the alpha function is off, the cached reference is passed, so it does not count as a
  // change. Otherwise the reference comes from the material's stored bits.
  ApplyRenderState(word, material->m_alphaFunc == VQCMP_OFF ? m_alphaReference : AsFloat(material->m_alphaValue));
  if (colour) {
    g_VQgl.Color4f(1, 1, 1, alpha);
    m_colourChanged = 1;
  }
  if (bind) {
    SetTextureOnly(false);
    const uint32_t name = static_cast<VQOpenGLTexture*>(texture)->Name();
    if (name != m_boundTexture) {
      // Pending GL errors are read and discarded on both sides of the bind. Texturing is already
      // on through the word just applied, so the bind goes straight to GL.
      g_VQgl.GetError();
      g_VQgl.BindTexture(VQGL_TEXTURE_2D, name);
      g_VQgl.GetError();
      m_boundTexture = name;
    }
  }
  // A disabled stage still applies its state; skip only tells the caller not to draw it.
  if (skip) *skip = skipped;
}

void VQOpenGLDisplayDevice::ApplyMaterial(VQMaterial* material) { ApplyMaterialStage(material, 0, nullptr); }

// m_lighting is the lighting the device is asked for, and VQRS_LIGHTING is what GL has. When
// lighting is not asked for, a changed current colour goes back to white, and the light count
// drops to 0 if GL lighting was on, so the next EnableLight turns it on again.
void VQOpenGLDisplayDevice::ApplyState() {
  uint32_t word = m_state;
  if (!m_lighting) {
    if (m_colourChanged) {
      g_VQgl.Color4f(1, 1, 1, 1);
      m_colourChanged = 0;
    }
    if (Has(VQRS_LIGHTING)) m_lightCount = 0;
    word &= ~uint32_t(VQRS_LIGHTING);
  } else {
    // Lighting with no light enabled would draw everything black: it goes on with the first
    // light (EnableLight) and stays as it is until then.
    if (m_lightCount > 0) word |= VQRS_LIGHTING;
  }
  // The current material's colours and blending are applied; its texture stages are not.
  if (m_material) {
    bool transparent = false;
    ApplyMaterialColours(m_material, &transparent);
    word = MaterialBlend(word, m_material, transparent);
  }
  ApplyRenderState(word);
}

// ---- Lights and fog --------------------------------------------------------------------------

bool VQOpenGLDisplayDevice::EnableLight(const VQLightNode* light, uint32_t index) {
  // The index must be below GL's light count, and the first light turns lighting on. Only lights
  // of type 0 get colours and a position. Any other type is just enabled with the parameters GL
  // already holds for that index. Each call adds one to m_lightCount, so DisableLight calls must
  // match.
  if (index >= LightCount()) return VQerror_Fail(VQERR_LIGHT_INDEX);
  if (m_lightCount == 0) SetRenderFlag(VQRENDER_LIGHTING, true);
  const VQGLenum id = VQGL_LIGHT0 + index;
  if (light && light->m_lightType == 0) {
    const float ambient[4] = {light->m_ambient.r, light->m_ambient.g, light->m_ambient.b, light->m_ambient.a};
    const float diffuse[4] = {light->m_diffuse.r, light->m_diffuse.g, light->m_diffuse.b, light->m_diffuse.a};
    const float specular[4] = {light->m_specular.r, light->m_specular.g, light->m_specular.b, light->m_specular.a};
    // A w of 0 makes a directional GL light, whose position points towards the light, so the
    // direction is negated. A light shining along -z gets position (0, 0, 1, 0).
    const float position[4] = {-light->m_direction.x, -light->m_direction.y, -light->m_direction.z, 0.0f};
    g_VQgl.Lightfv(id, VQGL_AMBIENT, ambient);
    g_VQgl.Lightfv(id, VQGL_DIFFUSE, diffuse);
    g_VQgl.Lightfv(id, VQGL_SPECULAR, specular);
    // The direction is given in the light's own frame: OpenGL turns it by the model-view
    // matrix in force, so the light's placement is loaded for this one call.
    float m[16];
    VQopengl_ConvertMatrix(m, light->m_placement);
    g_VQgl.MatrixMode(VQGL_MODELVIEW);
    g_VQgl.PushMatrix();
    g_VQgl.LoadMatrixf(m);
    g_VQgl.Lightfv(id, VQGL_POSITION, position);
    // PopMatrix gives back the model-view matrix that was in force before the light was placed.
    g_VQgl.PopMatrix();
  }
  g_VQgl.Enable(id);
  ++m_lightCount;
  return true;
}

void VQOpenGLDisplayDevice::DisableLight(const VQLightNode*, uint32_t index) {
  g_VQgl.Disable(VQGL_LIGHT0 + index);
  // The count does not go below 0, and the last disable turns lighting off.
  if (m_lightCount > 0) --m_lightCount;
  if (m_lightCount == 0) SetRenderFlag(VQRENDER_LIGHTING, false);
}

// Fog calls nest: the first FogOn enables GL fog and m_fogCount counts the calls. The colour is
// kept in m_fogColour, so DrawSecondPass can restore it. Mode 0 disables GL fog, mode 1 is linear
// with a start and an end, and any other mode sends only the colour.
bool VQOpenGLDisplayDevice::FogOn(const VQFogNode* fog) {
  if (!fog) return false;
  if (m_fogCount == 0) g_VQgl.Enable(VQGL_FOG);
  const float colour[4] = {fog->m_colour.r, fog->m_colour.g, fog->m_colour.b, fog->m_colour.a};
  std::memcpy(m_fogColour, colour, sizeof colour);
  g_VQgl.Fogfv(VQGL_FOG_COLOR, colour);
  if (fog->m_mode == 0) {
    g_VQgl.Disable(VQGL_FOG);
  } else if (fog->m_mode == 1) {
    g_VQgl.Fogi(VQGL_FOG_MODE, VQGL_LINEAR);
    g_VQgl.Fogf(VQGL_FOG_START, fog->m_start);
    g_VQgl.Fogf(VQGL_FOG_END, fog->m_end);
  }
  ++m_fogCount;
  return true;
}

void VQOpenGLDisplayDevice::FogOff(const VQFogNode*) {
  // Extra FogOff calls are ignored, and the last matching one disables fog.
  if (m_fogCount == 0) return;
  if (--m_fogCount == 0) g_VQgl.Disable(VQGL_FOG);
}

// ---- Meshes ----------------------------------------------------------------------------------

void VQOpenGLDisplayDevice::DrawMesh(VQMesh* mesh, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t,
                                     uintptr_t, uintptr_t) {
  // The generic arguments carry the material table, the matrix and the position, in that order;
  // the last three are not used.
  DrawMeshWith(mesh, reinterpret_cast<const VQMattable*>(a), reinterpret_cast<const VQMatrix*>(b),
               reinterpret_cast<const VQVector*>(c));
}

void VQOpenGLDisplayDevice::LoadMeshModelView(const VQMesh* mesh, const VQMatrix* matrix, const VQVector* position) {
  VQRenderContext& rc = g_VQrender;
  VQMatrix mv;
  VQVector camera(0, 0, 0);
  if (rc.m_camera) camera = rc.m_camera->GetPosition();
  // A camera-offset mesh is placed relative to the camera: a position of (10, 0, 5) with the
  // camera at (4, 0, 1) translates by (6, 0, 4). It needs a position; without one, the other cases
  // are tried.
  if ((mesh->m_flags & VQMESH_AT_CAMERA_OFFSET) && position) {
    mv.MakeTranslation(position->x - camera.x, position->y - camera.y, position->z - camera.z);
  } else if ((mesh->m_flags & VQMESH_TURN_ABOUT_CAMERA) && matrix) {
    VQVector angles;
    matrix->GetRotationAngles(angles);
    VQMatrix toCamera, turn;
    toCamera.MakeTranslation(-camera.x, -camera.y, -camera.z);
    turn.MakeRotationZ(-angles.z);
    turn.SetTranslation(camera);
    mv = toCamera * turn * (*matrix);
  } else if (matrix) {
    mv = *matrix;
  }
  // The converted matrix is kept in m_loadedModelView, because SecondStageCoordinates turns
  // normals by it.
  VQopengl_ConvertMatrix(m_loadedModelView, mv);
  g_VQgl.MatrixMode(VQGL_MODELVIEW);
  g_VQgl.LoadMatrixf(m_loadedModelView);
  rc.m_matrixChanged = 0;
}

void VQOpenGLDisplayDevice::SetMeshArrays(const VQMesh* mesh) {
  g_VQgl.EnableClientState(VQGL_VERTEX_ARRAY);
  g_VQgl.VertexPointer(3, VQGL_FLOAT, 0, mesh->m_positions);
  if (mesh->m_normals) {
    g_VQgl.EnableClientState(VQGL_NORMAL_ARRAY);
    g_VQgl.NormalPointer(VQGL_FLOAT, 0, mesh->m_normals);
  } else {
    g_VQgl.DisableClientState(VQGL_NORMAL_ARRAY);
  }
  // The vertex-colour bit follows the mesh, so colour material tracks the array only while there
  // is one; turning it off marks the material colours stale.
  ApplyRenderState(VQrenderState_Flag(m_state, VQRS_VERTEX_COLOUR, mesh->m_colours != nullptr));
  if (mesh->m_colours) {
    g_VQgl.EnableClientState(VQGL_COLOR_ARRAY);
    // Four unsigned bytes per vertex, tightly packed.
    g_VQgl.ColorPointer(4, VQGL_UNSIGNED_BYTE, 0, mesh->m_colours);
    // Drawing from the array leaves its last vertex colour as the current colour: the next
    // mesh sets white again, or an unlit mesh after this one would take that colour.
    m_colourChanged = 1;
  } else {
    g_VQgl.DisableClientState(VQGL_COLOR_ARRAY);
  }
  if (mesh->m_uv0) {
    g_VQgl.EnableClientState(VQGL_TEXTURE_COORD_ARRAY);
    g_VQgl.TexCoordPointer(2, VQGL_FLOAT, 0, mesh->m_uv0);
  } else {
    g_VQgl.DisableClientState(VQGL_TEXTURE_COORD_ARRAY);
  }
}

namespace {
// Index count of one glDrawElements call at most: a run is split long before the count's type
// could overflow.
constexpr uint32_t kRunTriangles = 1u << 20;
}  // namespace

// Indices are 16-bit, three per triangle, so the run starts 3 x first indices into the array. A
// full run of kRunTriangles is 3 x 2^20 = 3145728 indices.
void VQOpenGLDisplayDevice::DrawRun(const VQMesh* mesh, uint32_t first, uint32_t count) {
  g_VQgl.DrawElements(VQGL_TRIANGLES, VQGLsizei(3 * count), VQGL_UNSIGNED_SHORT, mesh->m_indices + 3 * first);
}

// material is in and out: it holds the material last applied and starts as 0xFFFFFFFF, so the
// first valid triangle applies its own. For materials A, A, B, an invalid triangle, then B, three
// runs are drawn: 0-1 with A, 2 with B, and 4 with B. The material is not applied again for
// triangle 4. The return value tells whether any material applied has more than one stage.
bool VQOpenGLDisplayDevice::DrawFirstPass(const VQMesh* mesh, const VQMattable* table, uint32_t* material) {
  // One glDrawElements per run of valid triangles of one material, in the mesh's order; a
  // triangle naming a vertex the mesh does not have is left out and ends the run.
  const uint32_t n = mesh->m_vertexCount;
  bool secondStage = false;
  uint32_t first = 0, count = 0;
  int32_t last = -1;  // the last vertex drawn
  for (uint32_t t = 0; t < mesh->m_triangleCount; ++t) {
    const uint16_t* idx = mesh->m_indices + 3 * t;
    const bool valid = idx[0] < n && idx[1] < n && idx[2] < n;
    const uint32_t m = valid ? mesh->MaterialOf(t) : *material;
    // A run ends on an invalid triangle, on a change of material, or at kRunTriangles.
    if (count > 0 && (!valid || m != *material || count == kRunTriangles)) {
      DrawRun(mesh, first, count);
      count = 0;
    }
    if (!valid) continue;
    if (m != *material) {
      const VQMaterial* mat = MaterialAt(table, m);
      ApplyMaterialStage(mat, 0, nullptr);
      if (mat && mat->m_stageCount > 1) secondStage = true;
      *material = m;
    }
    // The run starts at the first triangle counted after a flush.
    if (count++ == 0) first = t;
    last = idx[2];
  }
  if (count > 0) DrawRun(mesh, first, count);
  // Drawn one vertex at a time, the arrays left the last vertex's normal, colour and texture
  // coordinate as the current ones, and the second pass and the curves are drawn with them:
  // they are left so again.
  if (last >= 0) {
    if (mesh->m_normals) g_VQgl.Normal3fv(&mesh->m_normals[last].x);
    if (mesh->m_colours) g_VQgl.Color4ubv(reinterpret_cast<const VQGLubyte*>(mesh->m_colours + last));
    if (mesh->m_uv0) g_VQgl.TexCoord2fv(mesh->m_uv0 + 2 * last);
  }
  return secondStage;
}

// Uses the mesh's second coordinate set when it has one; otherwise coordinates are made from the
// normals, which the caller makes sure exist in that case. The buffer is reused, so the pointer is
// valid only until the next call.
const float* VQOpenGLDisplayDevice::SecondStageCoordinates(const VQMesh* mesh) {
  if (mesh->m_uv1) return mesh->m_uv1;
  // Sphere-map style: the normal turned by the model-view matrix, from -1..1 to 0..1.
  const uint32_t n = mesh->m_vertexCount;
  m_generatedUV.resize(size_t(n) * 2);
  const float* mm = m_loadedModelView;
  for (uint32_t v = 0; v < n; ++v) {
    const VQVector& nv = mesh->m_normals[v];
    // Elements 0, 4, 8 and 1, 5, 9 of the column-major GL matrix give the turned normal's x and y.
    // An x of 1 gives u = 1, and a y of 0 gives v = 0.5.
    m_generatedUV[2 * v] = (mm[0] * nv.x + mm[4] * nv.y + mm[8] * nv.z + 1.0f) * 0.5f;
    m_generatedUV[2 * v + 1] = (mm[1] * nv.x + mm[5] * nv.y + mm[9] * nv.z + 1.0f) * 0.5f;
  }
  return m_generatedUV.data();
}

void VQOpenGLDisplayDevice::DrawSecondPass(const VQMesh* mesh, const VQMattable* table, bool unlit,
                                           uint32_t* material) {
  // Colour and normal arrays go off, so the constant current values from the first pass apply. The
  // texture coordinate array is turned on when the first pass had none. SetMeshArrays sets them
  // all again for the next mesh.
  const float* coordinates = SecondStageCoordinates(mesh);
  if (mesh->m_colours) g_VQgl.DisableClientState(VQGL_COLOR_ARRAY);
  if (mesh->m_normals) g_VQgl.DisableClientState(VQGL_NORMAL_ARRAY);
  if (!mesh->m_uv0) g_VQgl.EnableClientState(VQGL_TEXTURE_COORD_ARRAY);
  // The pass lays the stage over the first on equal depth, unlit, without writing depth;
  // lighting, depth comparison and writes are given back as they were afterwards.
  constexpr uint32_t kPassFields = VQRS_LIGHTING | VQRS_DEPTH_FUNC | VQRS_DEPTH_WRITE;
  const uint32_t before = m_state;
  // Lighting stays on for the pass only if it is on and the unlit passes were not asked for.
  uint32_t word = VQrenderState_Flag(m_state, VQRS_LIGHTING, (m_state & VQRS_LIGHTING) && !unlit);
  word = VQrenderState_With(word & ~uint32_t(VQRS_DEPTH_WRITE), VQRS_DEPTH_FUNC_SHIFT, VQCMP_EQUAL);
  ApplyRenderState(word);
  g_VQgl.TexCoordPointer(2, VQGL_FLOAT, 0, coordinates);
  const uint32_t n = mesh->m_vertexCount;
  // No material is current at the start, so the first valid triangle applies its own stage 1.
  uint32_t current = 0xFFFFFFFFu;
  bool draw = false;
  const bool fogged = m_fogCount > 0;
  uint32_t first = 0, count = 0;
  int32_t last = -1;
  for (uint32_t t = 0; t < mesh->m_triangleCount; ++t) {
    const uint16_t* idx = mesh->m_indices + 3 * t;
    const bool valid = idx[0] < n && idx[1] < n && idx[2] < n;
    const uint32_t m = valid ? mesh->MaterialOf(t) : current;
    if (count > 0 && (!valid || m != current || count == kRunTriangles)) {
      DrawRun(mesh, first, count);
      count = 0;
    }
    if (!valid) continue;
    if (m != current) {
      current = m;
      const VQMaterial* mat = MaterialAt(table, m);
      draw = false;
      // Only materials with a second stage that has a texture are drawn in this pass; triangles of
      // other materials are passed over.
      if (mat && mat->m_stageCount > 1 && mat->m_stages[1].m_texture) {
        bool skip = false;
        ApplyMaterialStage(mat, 1, &skip);
        draw = !skip;
        // The first pass is fogged already: a pass that multiplies it fogs towards white and
        // one that adds to it towards black, so that the fog is laid on once, as where both
        // stages are combined in one pass.
        if (fogged) {
          const uint32_t op = mat->m_stages[1].m_operation;
          static const float kWhite[4] = {1, 1, 1, 1}, kBlack[4] = {0, 0, 0, 1};
          g_VQgl.Fogfv(VQGL_FOG_COLOR, op == VQSTAGEOP_MODULATE ? kWhite
                                       : op == VQSTAGEOP_ADD    ? kBlack
                                                                : m_fogColour);
        }
      }
    }
    if (!draw) continue;
    if (count++ == 0) first = t;
    last = idx[2];
  }
  if (count > 0) DrawRun(mesh, first, count);
  // The last vertex's coordinate stays the current one, as when drawn one vertex at a time.
  if (last >= 0) g_VQgl.TexCoord2fv(coordinates + 2 * last);
  if (fogged) g_VQgl.Fogfv(VQGL_FOG_COLOR, m_fogColour);
  // Only lighting and the depth fields are given back; the blending and texture left by stage 1
  // stay in force.
  ApplyRenderState((m_state & ~kPassFields) | (before & kPassFields));
  *material = current;
}

// Each 8-byte record holds a material (16 bits, low byte first), a point count (16 bits) and a
// first position (32 bits). Point k uses three positions: 3k is the point itself, and 3k+1 and
// 3k+2 are its control points. Segment k runs from 3k, with controls 3k+2 and 3(k+1)+1, to 3(k+1).
void VQOpenGLDisplayDevice::DrawMeshCurves(const VQMesh* mesh, const VQMattable* table, bool unlit,
                                           uint32_t material) {
  // Cubic Bezier segments in four straight pieces each, unlit. Records are checked against the
  // positions the mesh has.
  const uint32_t before = m_state;
  if (unlit) ApplyRenderState(m_state & ~uint32_t(VQRS_LIGHTING));
  for (uint32_t c = 0; c < mesh->m_extraCount; ++c) {
    const uint8_t* r = mesh->m_extra + 8 * c;
    const uint32_t m = uint32_t(r[0] | r[1] << 8);
    const uint32_t points = uint32_t(r[2] | r[3] << 8);
    const uint32_t first = uint32_t(r[4]) | uint32_t(r[5]) << 8 | uint32_t(r[6]) << 16 | uint32_t(r[7]) << 24;
    // Records with fewer than 2 points, or whose points go past the mesh's positions, are passed
    // over. The sum is taken in 64 bits, so a large first value cannot wrap around. With 3 points
    // from position 10, positions 10 to 18 are needed and 19 must not exceed the vertex count.
    if (points < 2 || uint64_t(first) + 3ull * points > mesh->m_vertexCount) continue;
    if (m != material) {
      ApplyMaterialStage(MaterialAt(table, m), 0, nullptr);
      material = m;
    }
    const VQVector* p = mesh->m_positions + first;
    for (uint32_t k = 0; k + 1 < points; ++k) {
      const VQVector& p0 = p[3 * k];
      const VQVector& p1 = p[3 * k + 2];
      const VQVector& p2 = p[3 * (k + 1) + 1];
      const VQVector& p3 = p[3 * (k + 1)];
      VQVector a = p0;
      // Pieces end at t = 0.25, 0.5, 0.75 and 1.0, so each segment is drawn as four separate line
      // primitives.
      for (int piece = 1; piece <= 4; ++piece) {
        VQVector b;
        VQmath_BezierPoint(b, 0.25f * piece, p0, p1, p2, p3);
        g_VQgl.Begin(VQGL_LINES);
        g_VQgl.Vertex3f(a.x, a.y, a.z);
        g_VQgl.Vertex3f(b.x, b.y, b.z);
        g_VQgl.End();
        a = b;
      }
    }
  }
  // Only the lighting bit is given back as it was before the curves.
  if (unlit) ApplyRenderState(VQrenderState_Flag(m_state, VQRS_LIGHTING, before & VQRS_LIGHTING));
}

// Each mesh sets its depth write and depth test from its flags, so they are not given back
// afterwards. The depth function is given back only for a backdrop.
void VQOpenGLDisplayDevice::DrawMeshWith(VQMesh* mesh, const VQMattable* table, const VQMatrix* matrix,
                                         const VQVector* position) {
  if (!mesh) return;
  VQRenderContext& rc = g_VQrender;
  LoadMeshModelView(mesh, matrix, position);
  // Depth writes follow the mesh's NO_DEPTH_WRITE flag.
  uint32_t word = VQrenderState_Flag(m_state, VQRS_DEPTH_WRITE, !(mesh->m_flags & VQMESH_NO_DEPTH_WRITE));
  // A backdrop comes after the meshes in front of it but keeps the place it would have drawn
  // first: on equal depth it wins, as the later mesh then lost against it.
  const uint32_t depthFunc = VQrenderState_Field(m_state, VQRS_DEPTH_FUNC_SHIFT);
  // Only a backdrop drawn with LESS changes; with LESS it is drawn with LESS_EQUAL, and any other
  // function stays as it is.
  const bool backdrop = (mesh->m_flags & VQMESH_BACKGROUND) && depthFunc == VQCMP_LESS;
  if (backdrop) word = VQrenderState_With(word, VQRS_DEPTH_FUNC_SHIFT, VQCMP_LESS_EQUAL);
  ApplyRenderState(VQrenderState_Flag(word, VQRS_DEPTH_TEST, !(mesh->m_flags & VQMESH_NO_DEPTH_TEST)));
  // A colour left by earlier vertex colours or stage constants goes back to white before the mesh.
  if (m_colourChanged) {
    g_VQgl.Color4f(1, 1, 1, 1);
    m_colourChanged = 0;
  }
  // Lighting is switched off for the unlit passes only when it is on: switching it back on
  // afterwards would otherwise light later meshes with no light enabled.
  const bool unlit = rc.m_viewport && rc.m_viewport->m_lighting && Has(VQRS_LIGHTING);
  // Vertex colours that are emitted light too (the Direct3D device's emissive colour source):
  // lit, a vertex of colour c shows c + c x the lights' ambient and diffuse terms with c's
  // alpha, so glowing lamps and translucent puffs look alike on both devices whatever the sun
  // does. The colour material tracks c as ambient and diffuse; a global ambient of one adds c
  // itself, and the materials' own emission stays out while the mesh is drawn.
  const bool glow =
      mesh->m_colours && (mesh->m_flags & VQMESH_EMISSIVE_COLOURS) && Has(VQRS_LIGHTING);
  if (glow) {
    static const float kOne[4] = {1, 1, 1, 1};
    g_VQgl.LightModelfv(VQGL_LIGHT_MODEL_AMBIENT, kOne);
    m_coloursAsLight = 1;
  }
  // No material is in force at the start, so the first triangle or curve applies its own.
  uint32_t material = 0xFFFFFFFFu;
  // The triangles are drawn only when the mesh has triangles, positions, indices, records and
  // vertices; curves are checked separately.
  if (mesh->m_triangleCount > 0 && mesh->m_positions && mesh->m_indices && mesh->m_records &&
      mesh->m_vertexCount > 0) {
    SetMeshArrays(mesh);
    const bool secondStage = DrawFirstPass(mesh, table, &material);
    // Two statistics counters grow by the triangle count and by three times it.
    rc.m_stats[VQSTAT_DEVICE_A] += mesh->m_triangleCount;
    rc.m_stats[VQSTAT_DEVICE_B] += 3 * mesh->m_triangleCount;
    // A mesh with neither a second coordinate set nor normals has nothing to map the second
    // stage with and gets no second pass.
    if (secondStage && (mesh->m_uv1 || mesh->m_normals)) DrawSecondPass(mesh, table, unlit, &material);
  }
  // Vertex-blend meshes get no curves.
  if (mesh->m_extraCount > 0 && mesh->m_extra && !(mesh->m_flags & VQMESH_VERTEX_BLEND) && mesh->m_positions)
    DrawMeshCurves(mesh, table, unlit, material);
  if (glow) {
    static const float kNone[4] = {0, 0, 0, 1};
    g_VQgl.LightModelfv(VQGL_LIGHT_MODEL_AMBIENT, kNone);
    m_coloursAsLight = 0;
    m_matEmission[0] = 2.0f;  // no real emission: the next material sends its own again
  }
  // Gives back the depth function that was in force before the backdrop.
  if (backdrop) ApplyRenderState(VQrenderState_With(m_state, VQRS_DEPTH_FUNC_SHIFT, depthFunc));
}

// ---- Immediate primitives --------------------------------------------------------------------

namespace {
// Draws one primitive in immediate mode. Vertex colour material follows whether colours are given,
// and given colours mark the current colour as changed. The texture modulates the colour, and one
// normal, when given, serves every vertex. Each vertex takes three position floats and two
// coordinate floats.
void Primitive(VQOpenGLDisplayDevice* d, VQGLenum mode, uint32_t count, const float* positions,
               const uint32_t* colours, const float* uvs, const float* normal) {
  if (!positions) return;
  d->ApplyRenderState(VQrenderState_Flag(d->m_state, VQRS_VERTEX_COLOUR, colours != nullptr));
  if (colours) d->m_colourChanged = 1;
  d->SetTextureOnly(false);
  g_VQgl.Begin(mode);
  if (normal) g_VQgl.Normal3fv(normal);
  for (uint32_t i = 0; i < count; ++i) {
    if (colours) g_VQgl.Color4ubv(reinterpret_cast<const VQGLubyte*>(colours + i));
    if (uvs) g_VQgl.TexCoord2fv(uvs + 2 * i);
    g_VQgl.Vertex3fv(positions + 3 * i);
  }
  g_VQgl.End();
}
}  // namespace

void VQOpenGLDisplayDevice::DrawTriangle(const float* positions, const uint32_t* colours, const float* uvs,
                                         const float* normal) {
  Primitive(this, VQGL_TRIANGLES, 3, positions, colours, uvs, normal);
}

void VQOpenGLDisplayDevice::DrawQuad(const float* positions, const uint32_t* colours, const float* uvs,
                                     const float* normal) {
  Primitive(this, VQGL_QUADS, 4, positions, colours, uvs, normal);
}

// Lines are drawn white with the state in force; closed repeats the first point, so the strip
// returns to it.
void VQOpenGLDisplayDevice::DrawLines(uint32_t count, const float* points, bool closed) {
  if (!points || count == 0) return;
  g_VQgl.Color4f(1, 1, 1, 1);
  m_colourChanged = 0;
  g_VQgl.Begin(VQGL_LINE_STRIP);
  for (uint32_t i = 0; i < count; ++i) g_VQgl.Vertex3fv(points + 3 * i);
  if (closed) g_VQgl.Vertex3fv(points);
  g_VQgl.End();
}

// ---- Textures and pixmaps --------------------------------------------------------------------

uint32_t VQOpenGLDisplayDevice::GetPixmapFormatFor(uint32_t format) {
  switch (format) {
    case VQPF_PAL8: return VQPF_PAL8;
    case VQPF_BGR888: case VQPF_RGB888: case VQPF_XBGR8888: case VQPF_XRGB8888: case VQPF_BGRX8888:
    case VQPF_RGBX8888: return VQPF_RGB888;
    case VQPF_ABGR8888: case VQPF_ARGB8888: case VQPF_BGRA8888: case VQPF_RGBA8888: return VQPF_RGBA8888;
    default: return VQPF_NONE;  // the 16-bit formats
  }
}

// Only the two BGR orders are mapped to RGB ones; every other format is returned as given.
uint32_t VQOpenGLDisplayDevice::GetTextureFormatFor(uint32_t format) {
  if (format == VQPF_BGR888) return VQPF_RGB888;
  if (format == VQPF_BGRA8888) return VQPF_RGBA8888;
  return format;
}

// Fails with VQERR_INVALID_ARGUMENT on missing pixels, a zero side, a format with no bytes per
// pixel, a palette format without a palette, or more than VQIMAGE_MAX_PIXELS pixels. The product
// is taken in 64 bits, so it cannot wrap around.
VQTexture* VQOpenGLDisplayDevice::CreateTexture(const void* pixels, uint32_t width, uint32_t height,
                                                uint32_t format, uint8_t* palette, uint32_t) {
  if (!pixels || width == 0 || height == 0 || VQPixelFormat_BytesPerPixel(format) == 0 ||
      (format == VQPF_PAL8 && !palette)) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  if (uint64_t(width) * height > VQIMAGE_MAX_PIXELS) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  // Formats the driver does not keep (16-bit ones) are stored as RGBA.
  uint32_t stored = GetPixmapFormatFor(format);
  // When no stored format is given, the texture is stored as RGBA.
  if (stored == 0) stored = VQPF_RGBA8888;
  auto* t = new (std::nothrow) VQOpenGLTexture();
  if (!t) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  const size_t count = size_t(width) * height;
  t->m_pixels = static_cast<uint8_t*>(std::malloc(count * VQPixelFormat_BytesPerPixel(stored)));
  if (!t->m_pixels) {
    delete t;
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  // Only a format that is stored as it is gets a byte copy; BGR888, for example, is stored as
  // RGB888 and so is converted.
  if (stored == format) {
    std::memcpy(t->m_pixels, pixels, count * VQPixelFormat_BytesPerPixel(format));
  } else {
    VQpixels_ConvertAsRGBA(t->m_pixels, width, stored, pixels, width, format, width, height,
                           palette);
  }
  t->m_owner = this;
  t->m_device = this;
  t->m_width = t->m_imageWidth = t->m_pixelWidth = width;
  t->m_height = t->m_imageHeight = t->m_pixelHeight = height;
  t->m_format = stored;
  // On success the texture keeps the caller's palette; non-palette textures do not keep it.
  if (stored == VQPF_PAL8) t->m_palette = palette;  // taken over, as the software device does
  if (g_VQgl.GenTextures) g_VQgl.GenTextures(1, &t->m_glName);
  // The sampling starts unknown so that every value is sent once.
  t->m_sampling = 0;
  // The device's current sampling defaults are sent to the new texture.
  t->SetSampling(m_wrapU, m_wrapV, m_magFilter, m_minFilter);
  ++m_liveTextures;
  return t;
}

// Divides both sides by a power-of-two load factor above 1, with no side below 1: 256x100 by 4
// gives 64x25, and 2x2 by 4 gives 1x1. Null is returned both when nothing changes and when
// allocation fails; callers tell the two apart by comparing the new size. The result is freed with
// free.
uint8_t* VQopengl_ShrinkPixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t format,
                               uint32_t loadFactor, uint32_t* newWidth, uint32_t* newHeight) {
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  uint32_t w = width, h = height;
  if (pixels && bpp != 0 && loadFactor > 1 && (loadFactor & (loadFactor - 1)) == 0) {
    w = width / loadFactor > 0 ? width / loadFactor : 1;
    h = height / loadFactor > 0 ? height / loadFactor : 1;
  }
  *newWidth = w;
  *newHeight = h;
  if (w == width && h == height) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(size_t(w) * h * bpp));
  if (!out) return nullptr;
  if (format == VQPF_PAL8) {
    // Palette indices cannot be averaged: every factor-th pixel is kept.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        out[size_t(y) * w + x] = pixels[size_t(y) * (height / h) * width + size_t(x) * (width / w)];
  } else {
    VQpixels_Rescale(out, w, h, w, pixels, width, height, width, format);
  }
  return out;
}

VQTexture* VQOpenGLDisplayDevice::CreateTextureFromFile(const char* path, uint32_t loadFactor, uint32_t) {
  // When there is exactly one canvas, it is made current so that the GL calls made in
  // CreateTexture reach a context.
  if (m_canvasCount == 1 && m_canvases[0]) m_canvases[0]->MakeCurrent();
  uint32_t width = 0, height = 0, format = 0;
  uint8_t* palette = nullptr;
  uint8_t* pixels = VQimage_ReadFile(path, &width, &height, &format, &palette);
  if (!pixels) return nullptr;
  // Textures keep the bottom row first; JPEG delivers the top row first.
  if (VQimage_TypeFromName(path) == VQIMAGE_JPEG) VQpixels_FlipVertical(pixels, width, height, width, format);
  // The load factor divides the picture's sides (lower texture quality loads smaller textures).
  uint32_t w = width, h = height;
  uint8_t* shrunk = VQopengl_ShrinkPixels(pixels, width, height, format, loadFactor, &w, &h);
  // A size change without a result means the allocation failed.
  if (!shrunk && (w != width || h != height)) {
    std::free(pixels);
    std::free(palette);
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  VQTexture* t = CreateTexture(shrunk ? shrunk : pixels, w, h, format, palette, 0);
  // The palette is freed unless a palette texture now owns it.
  if (!t || format != VQPF_PAL8) std::free(palette);
  std::free(shrunk);
  std::free(pixels);
  return t;
}

// A zero side or a zero format is refused; Allocate sets its own error on failure. Only pixmaps
// made successfully are counted.
VQPixmap* VQOpenGLDisplayDevice::CreatePixmap(uint32_t width, uint32_t height, uint32_t format) {
  if (width == 0 || height == 0 || format == 0) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  auto* p = new (std::nothrow) VQOpenGLPixmap();
  if (!p) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  p->m_device = this;
  if (!p->Allocate(width, height, format, nullptr)) {
    delete p;
    return nullptr;
  }
  p->m_valid = 1;
  ++m_livePixmaps;
  return p;
}

VQPixmap* VQOpenGLDisplayDevice::CreatePixmapFromFile(const char* path) {
  auto* p = new (std::nothrow) VQOpenGLPixmap();
  if (!p) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  p->m_device = this;
  if (!p->LoadImage(path)) {
    delete p;
    return nullptr;
  }
  // File pixmaps are flipped into the device's bottom-row-first order.
  if (p->m_bottomUp != m_pixmapRowOrder) {
    p->FlipVertical();
    p->m_bottomUp = m_pixmapRowOrder;
  }
  ++m_livePixmaps;
  return p;
}

VQPixmap* VQOpenGLDisplayDevice::CopyPixmap(const VQPixmap* pixmap) {
  if (!pixmap) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  auto* p = new (std::nothrow) VQOpenGLPixmap();
  if (!p) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  p->m_device = this;
  auto* source = dynamic_cast<const VQOpenGLPixmap*>(pixmap);
  // Only a valid OpenGL pixmap with pixels is copied. Any other source gives an empty pixmap that
  // is not marked valid, which is still counted and returned.
  if (source && source->m_valid && source->m_pixels) {
    if (!p->Allocate(source->m_width, source->m_height, source->m_format, nullptr) || !p->CopyFrom(*source)) {
      delete p;
      return nullptr;
    }
    p->m_bottomUp = source->m_bottomUp;
    p->m_valid = 1;
  }
  ++m_livePixmaps;
  return p;
}

// ---- Meshes held by the device ---------------------------------------------------------------

VQMesh* VQOpenGLDisplayDevice::CreateMeshFromRecord(const void* record, uintptr_t) {
  // The record is read as a mesh and copied; the copy belongs to this device.
  VQMesh* mesh = VQMesh::Copy(static_cast<const VQMesh*>(record));
  if (mesh) mesh->m_device = this;
  return mesh;
}

VQMesh* VQOpenGLDisplayDevice::CreateMesh(uint32_t vertexCount, uint32_t triangleCount, uintptr_t extra,
                                          uintptr_t normals, uintptr_t colours, uintptr_t texCoords) {
  // The attribute arguments count only as nonzero or zero; the extra argument is the extra record
  // count.
  VQMesh* mesh = VQMesh::Create(vertexCount, triangleCount, uint32_t(extra), normals != 0, colours != 0,
                                texCoords != 0);
  if (mesh) mesh->m_device = this;
  return mesh;
}

void VQOpenGLDisplayDevice::DeleteMesh(VQMesh* mesh) {
  if (!mesh) return;
  // m_deviceBuffer is cleared before the memory is freed.
  mesh->m_deviceBuffer = 0;
  VQMesh::FreeMemory(mesh);
}

// ---- Scene files -----------------------------------------------------------------------------

VQNode* VQOpenGLDisplayDevice::ReadSceneFile(const char* path, uintptr_t loadTextures, uintptr_t) {
  // A nonzero loadTextures means textures are loaded together with the scene.
  return VQscene_LoadForDevice(this, path, loadTextures != 0, 2);
}

VQGeoset* VQOpenGLDisplayDevice::LoadGeoset(const char* path, uintptr_t) {
  return VQscene_LoadGeosetForDevice(this, path);
}
