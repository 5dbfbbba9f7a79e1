// The Direct3D-shaped objects over OpenGL: the Direct3D object (device and z-buffer
// enumeration, devices, vertex buffers), the device and its vertex buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "host/d3d/d3d_device.h"
#include "host/d3d/d3d_local.h"
#include "host/d3d/gl_table.h"

// Device GUIDs that kKinds pairs with descriptions and option switches; KindOf and EnumDevices
// compare them whole.
const GUID IID_IDirect3DRGBDevice = {0xa4665c60, 0x2673, 0x11cf, {0xa3, 0x1a, 0x00, 0xaa, 0x00, 0xb9, 0x33, 0x56}};
const GUID IID_IDirect3DHALDevice = {0x84e63de0, 0x46aa, 0x11cf, {0x81, 0x6f, 0x00, 0x00, 0xc0, 0x20, 0x15, 0x6e}};
const GUID IID_IDirect3DTnLHalDevice = {0xf5049e78, 0x4861, 0x11d2, {0xa4, 0x07, 0x00, 0xa0, 0xc9, 0x06, 0x29, 0xa8}};
const GUID IID_IDirect3DRefDevice = {0x50936643, 0x13e9, 0x11d1, {0x89, 0xaa, 0x00, 0xa0, 0xc9, 0x05, 0x41, 0x29}};

// Bytes per vertex for a flexible vertex format: position, then an optional normal, diffuse and
// specular colour, then 8 bytes for each two-float texture coordinate set. For example, D3DFVF_XYZ
// | D3DFVF_NORMAL | D3DFVF_DIFFUSE with one set gives 12 + 12 + 4 + 8 = 36. A position type
// outside XYZ and XYZB1..B3 returns 0, which callers take as an invalid format.
uint32_t d3d_fvf_size(uint32_t fvf) {
  uint32_t size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    default: return 0;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  size += 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  return size;
}

namespace host::d3d {

// Function pointers that every OpenGL call in this file goes through; load_gl fills them once for
// the whole process.
gl_table gl;

// Loads the OpenGL library and resolves each function named in D3DGL_FUNCTIONS, under a mutex so
// concurrent device creation resolves them once. The pointers go into a local table and are copied
// into gl only when every one resolved, so a failed attempt leaves gl as it was and a later call
// tries again.
bool load_gl() {
  static std::mutex mutex;
  static bool loaded = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (loaded) return true;
  if (!host::gl::load_library()) return false;
  gl_table t;
  bool ok = true;
// Expands once per listed function: looks its symbol name up and clears ok if the lookup gave
// nothing.
#define D3DGL_LOAD(member, symbol)                                                  \
  t.member = reinterpret_cast<decltype(t.member)>(host::gl::proc_address(#symbol)); \
  ok = ok && t.member != nullptr;
  D3DGL_FUNCTIONS(D3DGL_LOAD)
#undef D3DGL_LOAD
  if (!ok) return false;
  gl = t;
  loaded = true;
  return true;
}

namespace {

// Every live device (made and released on one thread). Never destroyed: a device may be
// released by an engine object with static lifetime at exit.
std::vector<device_impl*>& Devices() {
  static auto* devices = new std::vector<device_impl*>();
  return *devices;
}
// Group number for the next device created while no other device is live; devices created
// alongside a live one join that one's group.
uint32_t s_nextGroup = 1;

// One kind of device offered for enumeration and creation: its GUID, the two strings handed to the
// enumeration callback, the layer option that switches it on, and whether it counts as hardware.
struct device_kind {
  const GUID* guid;
  const char* description;
  const char* name;
  // Pointer to the bool member of layer_options that decides whether this kind is offered; read as
  // options().*offered.
  bool layer_options::*offered;
  bool hardware;
};

// Enumeration order of EnumDevices; KindOf searches the same list.
const device_kind kKinds[] = {
    {&IID_IDirect3DRGBDevice, "Software rasteriser", "RGB Emulation", &layer_options::rgb_device, false},
    {&IID_IDirect3DHALDevice, "Hardware rasteriser", "Direct3D HAL", &layer_options::hal_device, true},
    {&IID_IDirect3DTnLHalDevice, "Hardware transform and lighting", "Direct3D T&L HAL", &layer_options::tnl_device,
     true},
    {&IID_IDirect3DRefDevice, "Reference rasteriser", "Reference Rasterizer", &layer_options::ref_device, false},
};

// Returns the kind with this GUID only when its option offers it, so an unknown GUID and a
// switched-off kind both give null and are refused alike.
const device_kind* KindOf(const GUID& g) {
  for (const device_kind& k : kKinds)
    if (*k.guid == g) return options().*k.offered ? &k : nullptr;
  return nullptr;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Row-major 4x4 product a x b; with Direct3D's row vectors a point goes through a first, then b
// (Multiply(world, view) is world then view).
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// Render states that hold floats store their bit pattern in the uint32_t; this reads it back
// without changing any bits.
float AsFloat(uint32_t v) {
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

// Splits a Direct3D ARGB word into red, green, blue, alpha floats in 0..1, the order OpenGL takes.
// For example 0x80FF0000 gives 1, 0, 0, 128/255 (about 0.502).
void ArgbToFloats(uint32_t c, float* out) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// Blend values with no OpenGL counterpart here fall to GL_ONE.
GLenum BlendFactor(uint32_t b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

// D3DCMP_ALWAYS and any unknown value map to GL_ALWAYS.
GLenum CompareFunction(uint32_t f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// GL_INVALID_ENUM marks a primitive type with no mapping; draw refuses the call on it.
GLenum PrimitiveMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_INVALID_ENUM;
  }
}

// Texture formats a device offers, in enumeration order.
DDPIXELFORMAT TextureFormat(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  DDPIXELFORMAT pf{};
  pf.dwSize = sizeof pf;
  pf.dwFlags = flags;
  pf.dwRGBBitCount = bits;
  pf.dwRBitMask = r;
  pf.dwGBitMask = g;
  pf.dwBBitMask = b;
  pf.dwRGBAlphaBitMask = a;
  return pf;
}

// Handed out in this order by EnumTextureFormats, each as a fresh copy so a callback cannot change
// the table.
const DDPIXELFORMAT kTextureFormats[] = {
    TextureFormat(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0),
    TextureFormat(DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0),
    TextureFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000),
    TextureFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000),
    TextureFormat(DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0),
    TextureFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
    TextureFormat(DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0),
};

// Depth widths offered by EnumZBufferFormats, smallest first.
const uint32_t kZBits[] = {16, 24, 32};

}  // namespace

// ---- Direct3D object -------------------------------------------------------------------------

HRESULT d3d_impl::EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) {
  // Reports each kind whose option is on, with the same texture limits every time; a callback
  // answering D3DENUMRET_CANCEL stops the walk and the call still succeeds.
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const device_kind& k : kKinds) {
    if (!(options().*k.offered)) continue;
    D3DDEVICEDESC7 d{};
    d.deviceGUID = *k.guid;
    d.dpcTriCaps.dwSize = sizeof d.dpcTriCaps;
    // Textures must have power-of-two sides; the square-only cap is added when the layer options
    // ask for it.
    d.dpcTriCaps.dwTextureCaps = D3DPTEXTURECAPS_POW2 | (options().square_textures ? D3DPTEXTURECAPS_SQUAREONLY : 0);
    d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
    // A zero max_texture_size option means no override, and the limit reported is 2048.
    d.dwMaxTextureWidth = d.dwMaxTextureHeight = options().max_texture_size ? options().max_texture_size : 2048;
    d.dwMaxActiveLights = D3D_MAX_LIGHTS;
    d.wMaxTextureBlendStages = D3D_MAX_STAGES;
    d.wMaxSimultaneousTextures = 2;
    if (callback(k.description, k.name, &d, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

// A GUID that KindOf refuses (unknown or switched off) is an invalid parameter, not an empty list.
HRESULT d3d_impl::EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  if (!KindOf(device)) return DDERR_INVALIDPARAMS;
  for (uint32_t bits : kZBits) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_ZBUFFER;
    pf.dwRGBBitCount = bits;
    // 16-bit formats get a 16-bit depth mask; 24 and 32 both get a 24-bit one.
    pf.dwRBitMask = bits == 16 ? 0xFFFF : 0xFFFFFF;  // the depth mask
    if (callback(&pf, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

// Checks run cheapest first: arguments, device kind and surface caps, the creation option, whether
// the surface already has a device, then loading OpenGL. Only after all of these is the device
// built and its context made.
HRESULT d3d_impl::CreateDevice(const GUID& device, IDirectDrawSurface7* target, IDirect3DDevice7** out) {
  if (!out || !target) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  auto* t = static_cast<surface_impl*>(target);
  if (!KindOf(device) || !(t->m_caps.dwCaps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
  if (!options().device_creation) return DDERR_GENERIC;
  // A surface serves at most one device; SetRenderTarget keeps the same rule.
  if (t->m_device) return DDERR_SURFACEBUSY;
  if (!load_gl()) return DDERR_NODIRECTDRAWHW;
  auto* d = new (std::nothrow) device_impl(m_owner, t, device);
  if (!d) return DDERR_OUTOFMEMORY;
  // On a context failure Release drops the only reference and the destructor runs; it undoes the
  // owner AddRef, and its list removals find nothing since create_context registers the device
  // only on success.
  if (!d->create_context()) {
    d->Release();
    return DDERR_GENERIC;
  }
  *out = d;
  return D3D_OK;
}

// The flags argument is unused. The descriptor's dwSize must match exactly.
HRESULT d3d_impl::CreateVertexBuffer(const D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out, uint32_t) {
  if (!desc || !out || desc->dwSize != sizeof(D3DVERTEXBUFFERDESC)) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (d3d_fvf_size(desc->dwFVF) == 0) return D3DERR_INVALIDVERTEXFORMAT;
  // Vertex counts run from 1 to 65536, the number of vertices 16-bit indices can name.
  if (desc->dwNumVertices == 0 || desc->dwNumVertices > 0xFFFF + 1) return D3DERR_VBUF_CREATE_FAILED;
  auto* vb = new (std::nothrow) vertex_buffer_impl(*desc);
  if (!vb) return DDERR_OUTOFMEMORY;
  *out = vb;
  return D3D_OK;
}

// ---- Vertex buffers --------------------------------------------------------------------------

vertex_buffer_impl::vertex_buffer_impl(const D3DVERTEXBUFFERDESC& desc) : m_desc(desc) {
  // The stride comes from the format checked in CreateVertexBuffer, so it is never 0 here; the
  // data starts zeroed.
  m_stride = d3d_fvf_size(desc.dwFVF);
  m_data.assign(size_t(m_stride) * desc.dwNumVertices, 0);
  count_object(1);
}

HRESULT vertex_buffer_impl::QueryInterface(const GUID&, void** out) {
  if (out) *out = nullptr;
  return DXERR_NOINTERFACE;
}

// Deletes on the last reference; the count is returned after the decrement, so 0 means the object
// is gone.
uint32_t vertex_buffer_impl::Release() {
  const uint32_t n = --m_refs;
  if (n == 0) {
    count_object(-1);
    delete this;
  }
  return n;
}

// The flags are unused. The buffer's own memory is handed out directly, so writes land in place.
HRESULT vertex_buffer_impl::Lock(uint32_t, void** data, uint32_t* size) {
  if (!data) return DDERR_INVALIDPARAMS;
  bool expected = false;
  // Atomic false-to-true swap: a second Lock before Unlock fails instead of handing out the memory
  // twice. Draw*VB refuse a buffer while this flag is set.
  if (!m_locked.compare_exchange_strong(expected, true)) return D3DERR_VERTEXBUFFERLOCKED;
  *data = m_data.data();
  if (size) *size = uint32_t(m_data.size());
  return D3D_OK;
}

HRESULT vertex_buffer_impl::Unlock() {
  bool expected = true;
  if (!m_locked.compare_exchange_strong(expected, false)) return DDERR_NOTLOCKED;
  return D3D_OK;
}

HRESULT vertex_buffer_impl::GetVertexBufferDesc(D3DVERTEXBUFFERDESC* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = m_desc;
  return D3D_OK;
}

// ---- Device ----------------------------------------------------------------------------------

device_impl::device_impl(ddraw_impl* owner, surface_impl* target, const GUID& type)
    : m_owner(owner), m_target(target), m_type(type) {
  // Keeps the DirectDraw object alive as long as the device; the destructor releases it.
  owner->AddRef();
  count_object(1);
  for (D3DMATRIX& m : m_world) m = Identity();
  m_view = m_projection = Identity();
  for (D3DMATRIX& m : m_texture) m = Identity();
  // Direct3D's defaults.
  m_rs[D3DRENDERSTATE_ZENABLE] = target->m_zbuffer ? 1 : 0;
  m_rs[D3DRENDERSTATE_ZWRITEENABLE] = 1;
  m_rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  m_rs[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  m_rs[D3DRENDERSTATE_SHADEMODE] = 2;  // Gouraud
  m_rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  m_rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  m_rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  m_rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
  m_rs[D3DRENDERSTATE_LIGHTING] = 1;
  m_rs[D3DRENDERSTATE_CLIPPING] = 1;
  m_rs[D3DRENDERSTATE_COLORVERTEX] = 1;
  m_rs[D3DRENDERSTATE_LOCALVIEWER] = 1;
  m_rs[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  m_rs[D3DRENDERSTATE_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  m_rs[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFFu;
  m_rs[D3DRENDERSTATE_FOGEND] = 0x3F800000u;  // 1.0
  // Stage 0 starts as texture modulated by diffuse colour with texture alpha, every later stage
  // disabled; stage s reads coordinate set s, with wrap addressing and point filtering.
  for (uint32_t s = 0; s < D3D_MAX_STAGES; ++s) {
    uint32_t* v = m_stages[s].values;
    v[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    v[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    v[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    v[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    v[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    v[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    v[D3DTSS_TEXCOORDINDEX] = s;
    v[D3DTSS_ADDRESSU] = v[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    v[D3DTSS_MAGFILTER] = D3DTFG_POINT;
    v[D3DTSS_MINFILTER] = D3DTFN_POINT;
    v[D3DTSS_MIPFILTER] = D3DTFP_NONE;
  }
  // The default viewport covers the whole target with depth 0..1.
  m_viewport = {0, 0, target->m_width, target->m_height, 0.0f, 1.0f};
}

bool device_impl::create_context() {
  // A target with a chain owner draws into its own window; otherwise the DirectDraw object's
  // window is used, and the target's when that is unset. The window must already be able to take
  // an OpenGL context.
  m_window = m_target->m_chainOwner ? m_target->window() : (m_owner->m_window ? m_owner->m_window : m_target->window());
  if (!m_window || !host::gl::window_has_gl(m_window)) return false;
  // Contexts share their textures with the first live device's.
  device_impl* first = Devices().empty() ? nullptr : Devices().front();
  // The first live device's context is made current before the new one is created with sharing
  // requested.
  if (first) first->make_current();
  m_context = host::gl::create_context(m_window, first != nullptr);
  if (!m_context) return false;
  // The group follows the context: a shared context joins the first device's group, a lone one
  // takes a fresh number. gl_texture and flush_deletes key texture names by it.
  m_group = first ? first->m_group : s_nextGroup++;
  if (!host::gl::make_current(m_window, m_context)) return false;
  GLint units = 1;
  gl.GetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  // Unit count as the driver reports it, clamped to 1..D3D_MAX_STAGES; apply_state and draw walk
  // exactly this many units.
  m_maxUnits = std::clamp<uint32_t>(uint32_t(units), 1, D3D_MAX_STAGES);
  // Rows are tightly packed on read and upload, so widths not a multiple of four need no padding.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  // Scissoring stays on for the context's life: Clear and fill_target limit it to a rectangle and
  // then set it back to the whole target.
  gl.Enable(GL_SCISSOR_TEST);
  // The device is registered in the global and owner lists only after every step has succeeded.
  Devices().push_back(this);
  m_owner->m_devices.push_back(this);
  m_target->m_device = this;
  return true;
}

device_impl::~device_impl() {
  // Detaches from the target only while the target still points here, so a surface taken over by
  // another device is left alone.
  if (m_target && m_target->m_device == this) m_target->m_device = nullptr;
  if (m_context) {
    // The context is made not current before deletion when this thread has it current.
    if (host::gl::current_context() == m_context) host::gl::make_current(0, 0);
    host::gl::delete_context(m_context);
  }
  Devices().erase(std::remove(Devices().begin(), Devices().end(), this), Devices().end());
  auto& list = m_owner->m_devices;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  m_owner->Release();
  count_object(-1);
}

HRESULT device_impl::QueryInterface(const GUID&, void** out) {
  if (out) *out = nullptr;
  return DXERR_NOINTERFACE;
}

// Deletes on the last reference; the destructor is private, so this is the only way to destroy a
// device.
uint32_t device_impl::Release() {
  const uint32_t n = --m_refs;
  if (n == 0) delete this;
  return n;
}

// Skips the switch when the context is already current on this thread.
bool device_impl::make_current() {
  if (!m_context) return false;
  if (host::gl::current_context() == m_context) return true;
  return host::gl::make_current(m_window, m_context);
}

// Called by the target surface as it goes away; later calls that need a target then fail with
// DDERR_INVALIDOBJECT or DDERR_INVALIDPARAMS.
void device_impl::target_released(surface_impl* s) {
  if (m_target == s) m_target = nullptr;
}

HRESULT device_impl::GetCaps(D3DDEVICEDESC7* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  std::memset(out, 0, sizeof *out);
  out->deviceGUID = m_type;
  out->dpcTriCaps.dwSize = sizeof out->dpcTriCaps;
  out->dpcTriCaps.dwTextureCaps = D3DPTEXTURECAPS_POW2 | (options().square_textures ? D3DPTEXTURECAPS_SQUAREONLY : 0);
  // The driver's texture size is read only when the context can be made current, and is capped at
  // 2048. A nonzero max_texture_size option overrides both.
  GLint size = 2048;
  if (make_current()) gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  uint32_t max = std::min<uint32_t>(uint32_t(size), 2048);
  if (options().max_texture_size) max = options().max_texture_size;
  out->dwMinTextureWidth = out->dwMinTextureHeight = 1;
  out->dwMaxTextureWidth = out->dwMaxTextureHeight = max;
  out->dwMaxActiveLights = D3D_MAX_LIGHTS;
  out->wMaxTextureBlendStages = D3D_MAX_STAGES;
  // Simultaneous textures reports the unit count found when the context was created.
  out->wMaxSimultaneousTextures = uint16_t(std::min<uint32_t>(m_maxUnits, D3D_MAX_STAGES));
  return D3D_OK;
}

HRESULT device_impl::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const DDPIXELFORMAT& f : kTextureFormats) {
    DDPIXELFORMAT copy = f;
    if (callback(&copy, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

// Fails without a target, on a lost target or when the context cannot be made current. Texture
// deletions queued for this group are carried out here, while this context is current.
HRESULT device_impl::BeginScene() {
  if (m_inScene) return D3DERR_SCENE_IN_SCENE;
  if (!m_target) return DDERR_INVALIDOBJECT;
  if (m_target->m_lost) return DDERR_SURFACELOST;
  if (!make_current()) return DDERR_GENERIC;
  m_owner->flush_deletes(m_group);
  m_inScene = true;
  return D3D_OK;
}

HRESULT device_impl::EndScene() {
  if (!m_inScene) return D3DERR_SCENE_NOT_IN_SCENE;
  m_inScene = false;
  return D3D_OK;
}

// The flags are unused. Another device's surface is refused. The old target is detached, and the
// new one's viewport is reloaded on the next draw; m_viewport keeps its old rectangle.
HRESULT device_impl::SetRenderTarget(IDirectDrawSurface7* surface, uint32_t) {
  auto* s = static_cast<surface_impl*>(surface);
  if (!s || !(s->m_caps.dwCaps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDPARAMS;
  if (s->m_device && s->m_device != this) return DDERR_SURFACEBUSY;
  if (m_target && m_target != s) m_target->m_device = nullptr;
  m_target = s;
  s->m_device = this;
  m_viewportDirty = true;
  return D3D_OK;
}

// The stencil value is unused. With count 0 the current viewport is cleared; otherwise each
// rectangle is cleared, clipped to the target. Colour and depth clear together when both flags are
// given.
HRESULT device_impl::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR colour, float z,
                           uint32_t) {
  if (!m_target) return DDERR_INVALIDOBJECT;
  if (m_target->m_lost) return DDERR_SURFACELOST;
  // Asking for a depth clear on a target without a z-buffer is an error rather than a colour-only
  // clear.
  if ((flags & D3DCLEAR_ZBUFFER) && !m_target->m_zbuffer) return D3DERR_ZBUFFER_NOTPRESENT;
  if (count > 0 && !rects) return DDERR_INVALIDPARAMS;
  if (!make_current()) return DDERR_GENERIC;
  const int32_t h = int32_t(m_target->m_height);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ArgbToFloats(colour, c);
    gl.ClearColor(c[0], c[1], c[2], c[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    gl.ClearDepth(std::clamp(z, 0.0f, 1.0f));
    // Depth clears obey the depth write mask, so writing is switched on for the clear; it is set
    // back below.
    gl.DepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  // Flags naming neither colour nor depth clear nothing and succeed.
  if (!mask) return D3D_OK;
  auto clearRect = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, int32_t(m_target->m_width));
    y2 = std::min(y2, h);
    if (x1 >= x2 || y1 >= y2) return;
    // Rectangles are in Direct3D's top-down coordinates, OpenGL's scissor is bottom-up. For
    // example, on a 480-line target, y1 = 10 and y2 = 50 becomes a scissor at y = 430 with height
    // 40.
    gl.Scissor(x1, h - y2, x2 - x1, y2 - y1);
    gl.Clear(mask);
  };
  if (count == 0) {
    clearRect(int32_t(m_viewport.dwX), int32_t(m_viewport.dwY), int32_t(m_viewport.dwX + m_viewport.dwWidth),
              int32_t(m_viewport.dwY + m_viewport.dwHeight));
  } else {
    for (uint32_t i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  // The scissor goes back to the full target, as apply_state and the raw drawing expect.
  gl.Scissor(0, 0, GLsizei(m_target->m_width), GLsizei(h));
  // Returns the depth mask to what apply_switches last set from the state word.
  if (flags & D3DCLEAR_ZBUFFER) gl.DepthMask((m_glWord & GLS_DEPTH_WRITE) ? GL_TRUE : GL_FALSE);
  return D3D_OK;
}

// Each transform only marks matrices dirty, and apply_state loads them at the next draw. A view
// change also marks lights dirty, because light positions are given through the view matrix.
HRESULT device_impl::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return DDERR_INVALIDPARAMS;
  switch (state) {
    case D3DTRANSFORMSTATE_WORLD: m_world[0] = *matrix; break;
    case D3DTRANSFORMSTATE_WORLD1: m_world[1] = *matrix; break;
    case D3DTRANSFORMSTATE_WORLD2: m_world[2] = *matrix; break;
    case D3DTRANSFORMSTATE_WORLD3: m_world[3] = *matrix; break;
    case D3DTRANSFORMSTATE_VIEW:
      m_view = *matrix;
      m_lightsDirty = true;
      break;
    case D3DTRANSFORMSTATE_PROJECTION: m_projection = *matrix; break;
    default:
      // Only TEXTURE0..TEXTURE7 are accepted among the remaining states; anything else is refused
      // before any matrix is touched.
      if (state < D3DTRANSFORMSTATE_TEXTURE0 || state > D3DTRANSFORMSTATE_TEXTURE7) return DDERR_INVALIDPARAMS;
      m_texture[state - D3DTRANSFORMSTATE_TEXTURE0] = *matrix;
      // Marks the whole context state unknown, so apply_state sends every switch and every unit's
      // environment again.
      m_stateKnown = false;
      break;
  }
  m_matricesDirty = true;
  return D3D_OK;
}

HRESULT device_impl::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return DDERR_INVALIDPARAMS;
  switch (state) {
    case D3DTRANSFORMSTATE_WORLD: *matrix = m_world[0]; return D3D_OK;
    case D3DTRANSFORMSTATE_WORLD1: *matrix = m_world[1]; return D3D_OK;
    case D3DTRANSFORMSTATE_WORLD2: *matrix = m_world[2]; return D3D_OK;
    case D3DTRANSFORMSTATE_WORLD3: *matrix = m_world[3]; return D3D_OK;
    case D3DTRANSFORMSTATE_VIEW: *matrix = m_view; return D3D_OK;
    case D3DTRANSFORMSTATE_PROJECTION: *matrix = m_projection; return D3D_OK;
    default:
      if (state < D3DTRANSFORMSTATE_TEXTURE0 || state > D3DTRANSFORMSTATE_TEXTURE7) return DDERR_INVALIDPARAMS;
      *matrix = m_texture[state - D3DTRANSFORMSTATE_TEXTURE0];
      return D3D_OK;
  }
}

// The rectangle must be non-empty and lie inside the current target; sums are taken in 64 bits so
// a huge dwX plus dwWidth cannot wrap past the check.
HRESULT device_impl::SetViewport(const D3DVIEWPORT7* viewport) {
  if (!viewport || !m_target) return DDERR_INVALIDPARAMS;
  if (viewport->dwWidth == 0 || viewport->dwHeight == 0 ||
      uint64_t(viewport->dwX) + viewport->dwWidth > m_target->m_width ||
      uint64_t(viewport->dwY) + viewport->dwHeight > m_target->m_height)
    return DDERR_INVALIDPARAMS;
  m_viewport = *viewport;
  m_viewportDirty = true;
  // The viewport size feeds the projection's pixel-centre shift, so the matrices are reloaded too.
  m_matricesDirty = true;
  return D3D_OK;
}

HRESULT device_impl::GetViewport(D3DVIEWPORT7* viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  *viewport = m_viewport;
  return D3D_OK;
}

HRESULT device_impl::SetMaterial(const D3DMATERIAL7* material) {
  if (!material) return DDERR_INVALIDPARAMS;
  m_material = *material;
  m_materialDirty = true;
  return D3D_OK;
}

HRESULT device_impl::GetMaterial(D3DMATERIAL7* material) {
  if (!material) return DDERR_INVALIDPARAMS;
  *material = m_material;
  return D3D_OK;
}

HRESULT device_impl::SetLight(uint32_t index, const D3DLIGHT7* light) {
  if (!light || index >= D3D_MAX_LIGHTS) return DDERR_INVALIDPARAMS;
  // Only point, spot and directional types (the range D3DLIGHT_POINT..D3DLIGHT_DIRECTIONAL) are
  // accepted.
  if (light->dltType < D3DLIGHT_POINT || light->dltType > D3DLIGHT_DIRECTIONAL) return DDERR_INVALIDPARAMS;
  m_lights[index] = *light;
  m_lightsDirty = true;
  return D3D_OK;
}

HRESULT device_impl::LightEnable(uint32_t index, bool enable) {
  if (index >= D3D_MAX_LIGHTS) return DDERR_INVALIDPARAMS;
  // A light never set is a white directional light along +z, as in Direct3D.
  if (enable && m_lights[index].dltType == 0) {
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_DIRECTIONAL;
    l.dcvDiffuse = {1, 1, 1, 0};
    l.dvDirection = {0, 0, 1};
    m_lights[index] = l;
  }
  // Enabling a slot marks lights dirty even when it was already on, so apply_state resends all
  // lights.
  m_lightOn[index] = enable;
  m_lightsDirty = true;
  return D3D_OK;
}

// Values are stored unchecked and read by apply_state at the next draw; only the index is
// bounds-checked.
HRESULT device_impl::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  if (state >= D3D_RENDERSTATE_LIMIT) return DDERR_INVALIDPARAMS;
  m_rs[state] = value;
  // Specular enable decides which specular colour the material gets, so the material is sent
  // again.
  if (state == D3DRENDERSTATE_SPECULARENABLE) m_materialDirty = true;
  return D3D_OK;
}

HRESULT device_impl::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) {
  if (state >= D3D_RENDERSTATE_LIMIT || !value) return DDERR_INVALIDPARAMS;
  *value = m_rs[state];
  return D3D_OK;
}

// A null texture unbinds the stage. The surface is not referenced, and apply_stage reads it at
// every draw while it stays set.
HRESULT device_impl::SetTexture(uint32_t stage, IDirectDrawSurface7* texture) {
  if (stage >= D3D_MAX_STAGES) return DDERR_INVALIDPARAMS;
  auto* t = static_cast<surface_impl*>(texture);
  if (t && !(t->m_caps.dwCaps & DDSCAPS_TEXTURE)) return DDERR_INVALIDPARAMS;
  m_stages[stage].texture = t;
  return D3D_OK;
}

HRESULT device_impl::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
  if (stage >= D3D_MAX_STAGES || state >= D3D_STAGE_STATE_LIMIT) return DDERR_INVALIDPARAMS;
  m_stages[stage].values[state] = value;
  return D3D_OK;
}

HRESULT device_impl::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t* value) {
  if (stage >= D3D_MAX_STAGES || state >= D3D_STAGE_STATE_LIMIT || !value) return DDERR_INVALIDPARAMS;
  *value = m_stages[stage].values[state];
  return D3D_OK;
}

// ---- State -----------------------------------------------------------------------------------

void device_impl::apply_switches(uint32_t word) {
  // With the context's state unknown every bit counts as changed, so each switch is sent once;
  // afterwards only bits that differ from m_glWord cause calls.
  const uint32_t changed = m_stateKnown ? (word ^ m_glWord) : 0xFFFFFFFFu;
  auto toggle = [&](uint32_t bit, GLenum cap) {
    if (changed & bit) (word & bit) ? gl.Enable(cap) : gl.Disable(cap);
  };
  toggle(GLS_BLEND, GL_BLEND);
  toggle(GLS_DEPTH_TEST, GL_DEPTH_TEST);
  if (changed & GLS_DEPTH_WRITE) gl.DepthMask((word & GLS_DEPTH_WRITE) ? GL_TRUE : GL_FALSE);
  toggle(GLS_LIGHTING, GL_LIGHTING);
  toggle(GLS_FOG, GL_FOG);
  toggle(GLS_ALPHA_TEST, GL_ALPHA_TEST);
  toggle(GLS_CULL, GL_CULL_FACE);
  // Direct3D names the winding it culls as the triangle appears on the screen; so does
  // OpenGL's front face (window y up shows the same picture as Direct3D's y down).
  if (changed & GLS_CULL_CCW) gl.FrontFace((word & GLS_CULL_CCW) ? GL_CW : GL_CCW);
  toggle(GLS_NORMALIZE, GL_NORMALIZE);
  if (changed & GLS_LOCAL_VIEWER) gl.LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, (word & GLS_LOCAL_VIEWER) ? 1 : 0);
  // Becomes the reference for the next comparison and for Clear's depth mask restore.
  m_glWord = word;
}

// Skips ActiveTexture when the unit is already active; ~0u in m_activeUnit never matches, forcing
// the call.
void device_impl::select_unit(uint32_t unit) {
  if (m_activeUnit == unit) return;
  gl.ActiveTexture(GL_TEXTURE0 + unit);
  m_activeUnit = unit;
}

// Brings one texture unit in line with its stage: whether it is on, its binding, filters and wrap,
// then its combiners, coordinate generation and texture matrix. Must run for units in ascending
// order within one draw, since a unit above 0 stays off unless the unit below it was left enabled.
void device_impl::apply_stage(uint32_t unit, uint32_t fvf) {
  const stage_state& st = m_stages[unit];
  const uint32_t* v = st.values;
  const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // A stage is on only with a colour op other than disable, a bound texture, and the unit below it
  // enabled, so the first disabled stage turns off every stage after it.
  bool on = v[D3DTSS_COLOROP] != D3DTOP_DISABLE && st.texture && (unit == 0 || (m_unitsEnabled & (1u << (unit - 1))));
  // The low 16 bits pick a coordinate set; the high 16 bits select coordinate generation.
  const uint32_t index = v[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
  const uint32_t generate = v[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
  if (on && generate == D3DTSS_TCI_PASSTHRU && index >= sets) on = false;  // no coordinates to map with
  if (!on && !(m_unitsEnabled & (1u << unit))) return;  // off, and off in the context
  select_unit(unit);
  // gl_texture may return 0 (no pixels, or no device), and the unit is then turned off as if the
  // stage were off.
  const uint32_t name = on ? st.texture->gl_texture(this) : 0;
  if (!name) {
    if (m_unitsEnabled & (1u << unit)) gl.Disable(GL_TEXTURE_2D);
    m_unitsEnabled &= ~(1u << unit);
    return;
  }
  // GL_TEXTURE_2D is enabled only on the off-to-on transition; m_unitsEnabled mirrors the context.
  if (!(m_unitsEnabled & (1u << unit))) gl.Enable(GL_TEXTURE_2D);
  m_unitsEnabled |= 1u << unit;
  gl.BindTexture(GL_TEXTURE_2D, name);
  // Sampling belongs to the stage in Direct3D, to the texture in OpenGL: the texture gets the
  // stage's values when they differ from what it has.
  surface_impl* t = st.texture;
  // Mipmapped minification needs more than one level and a mip filter other than none or 0.
  const bool mip = t->m_mipLevels > 1 && v[D3DTSS_MIPFILTER] != D3DTFP_NONE && v[D3DTSS_MIPFILTER] != 0;
  const bool linear = v[D3DTSS_MINFILTER] == D3DTFN_LINEAR;
  int minFilter = linear ? GL_LINEAR : GL_NEAREST;
  if (mip) {
    const bool linearMip = v[D3DTSS_MIPFILTER] == D3DTFP_LINEAR;
    minFilter = linear ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                       : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  }
  const int magFilter = v[D3DTSS_MAGFILTER] == D3DTFG_LINEAR ? GL_LINEAR : GL_NEAREST;
  auto wrap = [](uint32_t a) {
    return a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : (a == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT : GL_REPEAT);
  };
  const int wrapS = wrap(v[D3DTSS_ADDRESSU]), wrapT = wrap(v[D3DTSS_ADDRESSV]);
  // Each texture remembers the sampler values it was last given; gl_texture resets them to -1 for
  // a new name, so the first binding sends all four.
  if (t->m_glMin != minFilter) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t->m_glMin = minFilter);
  if (t->m_glMag != magFilter) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->m_glMag = magFilter);
  if (t->m_glWrapS != wrapS) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t->m_glWrapS = wrapS);
  if (t->m_glWrapT != wrapT) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t->m_glWrapT = wrapT);
  // The unit's combiners, generated coordinates and texture matrix, when they differ from what
  // the context has: the same values sent again would still cost the driver a state check
  // per draw (a texture matrix loaded again counts as changed).
  unit_env env;
  env.valid = 1;
  // The snapshot covers the combiner ops and args, the coordinate index and transform flags, and
  // the texture factor; comparing it with the last one decides whether anything below is sent.
  for (const D3DTEXTURESTAGESTATETYPE k : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                                          D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX,
                                          D3DTSS_TEXTURETRANSFORMFLAGS})
    env.values[env.count++] = v[k];
  env.values[env.count++] = m_rs[D3DRENDERSTATE_TEXTUREFACTOR];
  // The matrix enters the snapshot only when the transform is on, so changing an unused texture
  // matrix does not resend the unit.
  if (v[D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE) env.matrix = m_texture[unit];
  unit_env& kept = m_unitEnv[unit];
  // Invalid entries never match; apply_state clears validity whenever the context state is
  // unknown.
  if (kept.valid && std::memcmp(&kept, &env, sizeof env) == 0) return;
  kept = env;
  // Combiners.
  auto source = [unit](uint32_t arg) -> GLint {
    switch (arg & 0xF) {
      case D3DTA_DIFFUSE: return GL_PRIMARY_COLOR;
      case D3DTA_TEXTURE: return GL_TEXTURE;
      case D3DTA_TFACTOR: return GL_CONSTANT;
      default: return unit == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
    }
  };
  // Bit 0x10 gives the one-minus operand. In an alpha pass, or with bit 0x20 set, the operand
  // reads the source's alpha instead of its colour.
  auto operand = [](uint32_t arg, bool alpha) -> GLint {
    const bool complement = (arg & 0x10) != 0;
    if (alpha || (arg & 0x20)) return complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    return complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
  };
  // Combine mode is set every time the unit changes, so the per-channel settings below take
  // effect.
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  for (int pass = 0; pass < 2; ++pass) {
    const bool alpha = pass == 1;
    uint32_t op = v[alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP];
    uint32_t a1 = v[alpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1];
    uint32_t a2 = v[alpha ? D3DTSS_ALPHAARG2 : D3DTSS_COLORARG2];
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum src[3] = {GLenum(alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB), GLenum(alpha ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB),
                           GLenum(alpha ? GL_SOURCE2_ALPHA : GL_SOURCE2_RGB)};
    const GLenum opd[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB), GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                           GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
    GLint mode = GL_MODULATE;
    float scale = 1.0f;
    GLint third = -1;
    // A disabled op still has to pass something on, so it becomes select-arg-1 of the current
    // value: unit 0 passes the vertex colour, later units the previous result.
    if (op == D3DTOP_DISABLE) {
      // Alpha passes on from the stage before.
      op = D3DTOP_SELECTARG1;
      a1 = D3DTA_CURRENT;
    }
    switch (op) {
      case D3DTOP_SELECTARG1: mode = GL_REPLACE; break;
      case D3DTOP_SELECTARG2:
        mode = GL_REPLACE;
        a1 = a2;
        break;
      case D3DTOP_MODULATE2X: scale = 2.0f; break;
      case D3DTOP_MODULATE4X: scale = 4.0f; break;
      case D3DTOP_ADD: mode = GL_ADD; break;
      case D3DTOP_ADDSIGNED: mode = GL_ADD_SIGNED; break;
      case D3DTOP_ADDSIGNED2X:
        mode = GL_ADD_SIGNED;
        scale = 2.0f;
        break;
      case D3DTOP_SUBTRACT: mode = GL_SUBTRACT; break;
      // Interpolation by an alpha: the third source's alpha weighs argument 1 against argument 2.
      case D3DTOP_BLENDDIFFUSEALPHA: mode = GL_INTERPOLATE, third = GL_PRIMARY_COLOR; break;
      case D3DTOP_BLENDTEXTUREALPHA: mode = GL_INTERPOLATE, third = GL_TEXTURE; break;
      case D3DTOP_BLENDFACTORALPHA: mode = GL_INTERPOLATE, third = GL_CONSTANT; break;
      case D3DTOP_BLENDCURRENTALPHA: mode = GL_INTERPOLATE, third = unit == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS; break;
      default: break;  // modulate
    }
    gl.TexEnvi(GL_TEXTURE_ENV, combine, mode);
    gl.TexEnvi(GL_TEXTURE_ENV, src[0], source(a1));
    gl.TexEnvi(GL_TEXTURE_ENV, opd[0], operand(a1, alpha));
    gl.TexEnvi(GL_TEXTURE_ENV, src[1], source(a2));
    gl.TexEnvi(GL_TEXTURE_ENV, opd[1], operand(a2, alpha));
    if (third >= 0) {
      gl.TexEnvi(GL_TEXTURE_ENV, src[2], third);
      gl.TexEnvi(GL_TEXTURE_ENV, opd[2], GL_SRC_ALPHA);
    }
    // Modulate2X, Modulate4X and AddSigned2X get their factor through OpenGL's scale, which
    // accepts 1, 2 or 4.
    gl.TexEnvi(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, GLint(scale));
  }
  float factor[4];
  ArgbToFloats(m_rs[D3DRENDERSTATE_TEXTUREFACTOR], factor);
  // Sent on every environment change, so a changed texture factor (part of the snapshot) reaches
  // units that use the constant colour.
  gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
  // Generated coordinates: camera-space normals or reflection vectors (the view space of the
  // model-view matrix is Direct3D's camera space).
  if (generate == D3DTSS_TCI_CAMERASPACENORMAL || generate == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
    const GLint mode = generate == D3DTSS_TCI_CAMERASPACENORMAL ? GL_NORMAL_MAP : GL_REFLECTION_MAP;
    for (GLenum c : {GL_S, GL_T, GL_R}) gl.TexGeni(c, GL_TEXTURE_GEN_MODE, mode);
    gl.Enable(GL_TEXTURE_GEN_S);
    gl.Enable(GL_TEXTURE_GEN_T);
    gl.Enable(GL_TEXTURE_GEN_R);
  } else {
    gl.Disable(GL_TEXTURE_GEN_S);
    gl.Disable(GL_TEXTURE_GEN_T);
    gl.Disable(GL_TEXTURE_GEN_R);
  }
  // Texture matrices load only when transform flags are on; otherwise identity, so a stale matrix
  // never applies. The mode is then put back to model-view, which the rest of apply_state assumes.
  gl.MatrixMode(GL_TEXTURE);
  if (v[D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE)
    gl.LoadMatrixf(&m_texture[unit].m[0][0]);
  else
    gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
}

// Runs before every draw with the context current. It builds the switch word from the render
// states, sends only values that differ from those last sent (everything when the state is
// unknown), then matrices and each texture unit, and finally marks the state known.
void device_impl::apply_state(uint32_t fvf) {
  const uint32_t* rs = m_rs;
  uint32_t word = 0;
  if (rs[D3DRENDERSTATE_ALPHABLENDENABLE]) word |= GLS_BLEND;
  // Depth testing also needs a z-buffer on the current target, so enabling ZENABLE without one
  // leaves the test off.
  if (rs[D3DRENDERSTATE_ZENABLE] && m_target && m_target->m_zbuffer) word |= GLS_DEPTH_TEST;
  if (rs[D3DRENDERSTATE_ZWRITEENABLE]) word |= GLS_DEPTH_WRITE;
  const bool lit = rs[D3DRENDERSTATE_LIGHTING] != 0;
  if (lit) word |= GLS_LIGHTING;
  // Fog needs the enable state and a vertex or table fog mode other than none.
  if (rs[D3DRENDERSTATE_FOGENABLE] &&
      (rs[D3DRENDERSTATE_FOGVERTEXMODE] != D3DFOG_NONE || rs[D3DRENDERSTATE_FOGTABLEMODE] != D3DFOG_NONE))
    word |= GLS_FOG;
  if (rs[D3DRENDERSTATE_ALPHATESTENABLE]) word |= GLS_ALPHA_TEST;
  if (rs[D3DRENDERSTATE_CULLMODE] != D3DCULL_NONE) word |= GLS_CULL;
  // Only D3DCULL_CCW sets this bit; D3DCULL_CW leaves it clear with culling on.
  if (rs[D3DRENDERSTATE_CULLMODE] == D3DCULL_CCW) word |= GLS_CULL_CCW;
  if (rs[D3DRENDERSTATE_NORMALIZENORMALS]) word |= GLS_NORMALIZE;
  if (rs[D3DRENDERSTATE_LOCALVIEWER]) word |= GLS_LOCAL_VIEWER;
  // Taken before apply_switches and the changed lambda use it, so each value is sent when the
  // state was unknown even if its kept word happens to match.
  const bool known = m_stateKnown;
  if (!known) {
    // Texture units as the context may have them after raw drawing: everything sent again.
    m_activeUnit = ~0u;
    for (unit_env& e : m_unitEnv) e.valid = 0;
  }
  apply_switches(word);
  // Returns true when a value must be sent and updates the kept word either way. With the state
  // unknown it always sends.
  auto changed = [known](uint32_t& kept, uint32_t value) {
    if (known && kept == value) return false;
    kept = value;
    return true;
  };
  // Source and destination factor packed into one word (destination in the upper half) so one
  // comparison covers both.
  const uint32_t blendPair = rs[D3DRENDERSTATE_SRCBLEND] | rs[D3DRENDERSTATE_DESTBLEND] << 16;
  if (changed(m_glSrc, blendPair)) gl.BlendFunc(BlendFactor(rs[D3DRENDERSTATE_SRCBLEND]), BlendFactor(rs[D3DRENDERSTATE_DESTBLEND]));
  if (changed(m_glZFunc, rs[D3DRENDERSTATE_ZFUNC])) gl.DepthFunc(CompareFunction(rs[D3DRENDERSTATE_ZFUNC]));
  // Compare function with the reference's low byte packed above it. The reference is sent as a
  // fraction: 128 gives 128/255.
  const uint32_t alphaTest = rs[D3DRENDERSTATE_ALPHAFUNC] | (rs[D3DRENDERSTATE_ALPHAREF] & 0xFF) << 8;
  if (changed(m_glAlphaFunc, alphaTest))
    gl.AlphaFunc(CompareFunction(rs[D3DRENDERSTATE_ALPHAFUNC]), float(rs[D3DRENDERSTATE_ALPHAREF] & 0xFF) / 255.0f);
  // Fill and shade modes in one word. Shade mode 1 selects flat shading; every other value is
  // smooth.
  const uint32_t fill = rs[D3DRENDERSTATE_FILLMODE] | rs[D3DRENDERSTATE_SHADEMODE] << 8;
  if (changed(m_glFill, fill)) {
    const uint32_t f = rs[D3DRENDERSTATE_FILLMODE];
    gl.PolygonMode(GL_FRONT_AND_BACK, f == D3DFILL_POINT ? GL_POINT : (f == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL));
    gl.ShadeModel(rs[D3DRENDERSTATE_SHADEMODE] == 1 ? GL_FLAT : GL_SMOOTH);
  }
  // Vertex colours as material colours. Direct3D takes the emissive, ambient and diffuse
  // colours each from the material or from the vertex colour c; OpenGL's colour material tracks
  // one of them. With emissive and ambient both from c, Direct3D lights the vertex as
  // c + c x global ambient + the lights' terms: OpenGL tracks the ambient (with the diffuse when
  // that comes from c too) under a global ambient raised by one, and the material's own emission
  // stays out. The alpha is the diffuse colour's on both (c's alpha when the diffuse is c's), so
  // vertex colours that glow keep their translucency. Emissive from c alone: OpenGL's emission.
  uint32_t colourMaterial = 0;
  bool emissionAsAmbient = false;
  // Colour material applies only to lit draws with vertex colours enabled and a diffuse colour in
  // the vertex; otherwise the material colours stand alone.
  if (lit && rs[D3DRENDERSTATE_COLORVERTEX] && (fvf & D3DFVF_DIFFUSE)) {
    const bool e = rs[D3DRENDERSTATE_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1;
    const bool a = rs[D3DRENDERSTATE_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
    const bool d = rs[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
    emissionAsAmbient = e && a;
    // Priority when several sources come from the vertex: ambient with diffuse, then ambient, then
    // emissive, then diffuse. For example, diffuse alone from COLOR1 tracks GL_DIFFUSE.
    colourMaterial = a && d ? GL_AMBIENT_AND_DIFFUSE
                            : (a ? GL_AMBIENT : (e ? GL_EMISSION : (d ? GL_DIFFUSE : 0)));
  }
  // Bit 32 records whether the ambient was raised, so toggling emission-as-ambient with an
  // unchanged ambient colour still resends it.
  const uint64_t ambient = uint64_t(rs[D3DRENDERSTATE_AMBIENT]) | uint64_t(emissionAsAmbient) << 32;
  if (!known || m_glAmbient != ambient) {
    m_glAmbient = ambient;
    float a[4];
    ArgbToFloats(rs[D3DRENDERSTATE_AMBIENT], a);
    // OpenGL does not clamp the light model's ambient: a raised one adds the whole colour.
    for (int c = 0; c < 3 && emissionAsAmbient; ++c) a[c] += 1.0f;
    // The light model's ambient alpha is always 1; only its colour comes from the render state.
    a[3] = 1.0f;
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, a);
  }
  // Fog values are compared and sent only while fog is on; while it is off the kept words hold
  // their last values.
  if (word & GLS_FOG) {
    if (changed(m_glFogColour, rs[D3DRENDERSTATE_FOGCOLOR])) {
      float c[4];
      ArgbToFloats(rs[D3DRENDERSTATE_FOGCOLOR], c);
      c[3] = 1.0f;
      gl.Fogfv(GL_FOG_COLOR, c);
    }
    const uint32_t mode = rs[D3DRENDERSTATE_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRENDERSTATE_FOGTABLEMODE]
                                                                         : rs[D3DRENDERSTATE_FOGVERTEXMODE];
    // Both kept words are brought up to date, whichever changed.
    const bool startChanged = changed(m_glFogStart, rs[D3DRENDERSTATE_FOGSTART]);
    const bool endChanged = changed(m_glFogEnd, rs[D3DRENDERSTATE_FOGEND]);
    if (startChanged || endChanged) {
      gl.Fogf(GL_FOG_START, AsFloat(rs[D3DRENDERSTATE_FOGSTART]));
      gl.Fogf(GL_FOG_END, AsFloat(rs[D3DRENDERSTATE_FOGEND]));
    }
    // The table mode wins over the vertex mode when both are set. Mode and density are sent on
    // every fogged draw, not compared.
    gl.Fogi(GL_FOG_MODE, mode == D3DFOG_EXP ? GL_EXP : (mode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR));
    gl.Fogf(GL_FOG_DENSITY, AsFloat(rs[D3DRENDERSTATE_FOGDENSITY]));
  }
  // Bit 31 carries emission-as-ambient so switching it resends colour material and the material,
  // which must then drop or restore its own emission.
  if (changed(m_glColorMaterial, colourMaterial | uint32_t(emissionAsAmbient) << 31)) {
    if (colourMaterial) {
      gl.ColorMaterial(GL_FRONT_AND_BACK, colourMaterial);
      gl.Enable(GL_COLOR_MATERIAL);
    } else {
      gl.Disable(GL_COLOR_MATERIAL);
    }
    // Tracking left the last vertex colour in the material.
    m_materialDirty = true;
  }
  if (m_materialDirty || !known) {
    const D3DMATERIAL7& m = m_material;
    const float black[4] = {0, 0, 0, 1};
    gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.ambient.r);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.diffuse.r);
    // With specular off the material's specular is black, so lights add no highlight.
    gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, rs[D3DRENDERSTATE_SPECULARENABLE] ? &m.specular.r : black);
    // When emission is folded into the raised ambient, the material's own emission is black so it
    // is not counted twice.
    gl.Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissionAsAmbient ? black : &m.emissive.r);
    // OpenGL accepts a shininess of 0..128 only, so Direct3D's power is clamped into that range.
    gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
    m_materialDirty = false;
  }
  if (m_viewportDirty || !known) {
    const int32_t h = m_target ? int32_t(m_target->m_height) : 0;
    // The viewport's bottom in OpenGL comes from the Direct3D top and height. For example, dwY = 0
    // and a height of 480 on a 480-line target gives y = 0.
    gl.Viewport(GLint(m_viewport.dwX), GLint(h - int32_t(m_viewport.dwY + m_viewport.dwHeight)),
                GLsizei(m_viewport.dwWidth), GLsizei(m_viewport.dwHeight));
    gl.DepthRange(m_viewport.dvMinZ, m_viewport.dvMaxZ);
    if (m_target) gl.Scissor(0, 0, GLsizei(m_target->m_width), GLsizei(h));
    m_viewportDirty = false;
  }
  // Lights are given under the view matrix alone, so OpenGL transforms their positions from world
  // space by the view, as Direct3D lights are specified.
  if (m_lightsDirty || !known) {
    gl.MatrixMode(GL_MODELVIEW);
    // Lights are placed by whatever model-view is loaded when they are set, so the view alone is
    // loaded first.
    gl.LoadMatrixf(&m_view.m[0][0]);
    for (uint32_t i = 0; i < D3D_MAX_LIGHTS; ++i) {
      const GLenum id = GL_LIGHT0 + i;
      if (!m_lightOn[i]) {
        gl.Disable(id);
        continue;
      }
      const D3DLIGHT7& l = m_lights[i];
      gl.Lightfv(id, GL_DIFFUSE, &l.dcvDiffuse.r);
      gl.Lightfv(id, GL_SPECULAR, &l.dcvSpecular.r);
      gl.Lightfv(id, GL_AMBIENT, &l.dcvAmbient.r);
      if (l.dltType == D3DLIGHT_DIRECTIONAL) {
        // OpenGL's directional position points towards the light, Direct3D's direction away from
        // it, hence the sign flip and w = 0; attenuation is reset so a light that was once a point
        // light is not dimmed.
        const float p[4] = {-l.dvDirection.x, -l.dvDirection.y, -l.dvDirection.z, 0.0f};
        gl.Lightfv(id, GL_POSITION, p);
        gl.Lightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
        gl.Lightf(id, GL_LINEAR_ATTENUATION, 0.0f);
        gl.Lightf(id, GL_QUADRATIC_ATTENUATION, 0.0f);
      } else {
        const float p[4] = {l.dvPosition.x, l.dvPosition.y, l.dvPosition.z, 1.0f};
        gl.Lightfv(id, GL_POSITION, p);
        gl.Lightf(id, GL_CONSTANT_ATTENUATION, l.dvAttenuation0);
        gl.Lightf(id, GL_LINEAR_ATTENUATION, l.dvAttenuation1);
        gl.Lightf(id, GL_QUADRATIC_ATTENUATION, l.dvAttenuation2);
      }
      gl.Enable(id);
    }
    m_lightsDirty = false;
    // The model-view now holds only the view, so world x view must be loaded again below.
    m_matricesDirty = true;
  }
  // Any position type with blend weights counts as blended, and draw then transforms positions on
  // the processor.
  const bool blended = (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ;
  if (m_matricesDirty || !known || blended) {
    // Direct3D's row-vector matrices are OpenGL's column-vector ones read in the same memory
    // order. The projection gets Direct3D's depth range 0..1 turned into -1..1 and pixel
    // centres moved from integer to half-integer window coordinates.
    D3DMATRIX fix = Identity();
    // Row-vector z' = 2z - w maps Direct3D's clip z from 0..w to OpenGL's -w..w.
    fix.m[2][2] = 2.0f;
    fix.m[3][2] = -1.0f;
    // Shifts clip x by +1/width and y by -1/height, half a pixel each (NDC spans 2 over the
    // viewport). For example, a 640-wide viewport moves x by 1/640. A zero-sized viewport skips
    // the shift.
    if (m_viewport.dwWidth && m_viewport.dwHeight) {
      fix.m[3][0] = 1.0f / float(m_viewport.dwWidth);
      fix.m[3][1] = -1.0f / float(m_viewport.dwHeight);
    }
    // The depth fix is applied after the application's projection, on the clip coordinates it
    // produces.
    const D3DMATRIX projection = Multiply(m_projection, fix);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadMatrixf(&projection.m[0][0]);
    gl.MatrixMode(GL_MODELVIEW);
    // Blended draws already carry world space in their positions, so the model-view holds the view
    // alone.
    const D3DMATRIX modelView = blended ? m_view : Multiply(m_world[0], m_view);
    gl.LoadMatrixf(&modelView.m[0][0]);
    m_matricesDirty = blended;  // a blended draw leaves the view alone in the model-view
  }
  // Every unit the context has is visited in order, including units above the stages in use, so
  // ones left on from an earlier draw are turned off.
  for (uint32_t u = 0; u < m_maxUnits; ++u) apply_stage(u, fvf);
  m_stateKnown = true;
}

// ---- Drawing ---------------------------------------------------------------------------------

void device_impl::strided_from(uint32_t fvf, const uint8_t* base, D3DDRAWPRIMITIVESTRIDEDDATA* out) {
  // Fills one stream per element of an interleaved buffer; each starts at its offset from base and
  // all share the full vertex size as stride. Elements the format lacks stay null.
  std::memset(out, 0, sizeof *out);
  const uint32_t stride = d3d_fvf_size(fvf);
  uint32_t offset = 0;
  out->position = {base, stride};
  // The normal follows the position, whose size includes any blend weights. For example,
  // D3DFVF_XYZB2 puts it 20 bytes in.
  offset = d3d_fvf_size((fvf & D3DFVF_POSITION_MASK));
  if (fvf & D3DFVF_NORMAL) {
    out->normal = {base + offset, stride};
    offset += 12;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    out->diffuse = {base + offset, stride};
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    out->specular = {base + offset, stride};
    offset += 4;
  }
  const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // Coordinate sets beyond D3DDP_MAXTEXCOORD are skipped, though the offsets of earlier sets are
  // still counted from the format.
  for (uint32_t i = 0; i < sets && i < D3DDP_MAXTEXCOORD; ++i) {
    out->textureCoords[i] = {base + offset, stride};
    offset += 8;
  }
}

// Common path of every Draw* entry. It validates, brings the state up to date, blends positions
// when the format has weights, points OpenGL at the arrays, switches only the client arrays that
// changed, and issues one draw call.
HRESULT device_impl::draw(D3DPRIMITIVETYPE type, uint32_t fvf, const D3DDRAWPRIMITIVESTRIDEDDATA& data,
                          uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) {
  const GLenum mode = PrimitiveMode(type);
  // Argument errors are reported before scene errors: a bad primitive type, a bad format or a
  // missing position stream fails even outside a scene.
  if (mode == GL_INVALID_ENUM || d3d_fvf_size(fvf) == 0 || !data.position.lpvData) return DDERR_INVALIDPARAMS;
  if (!m_inScene) return D3DERR_SCENE_NOT_IN_SCENE;
  if (!m_target) return DDERR_INVALIDOBJECT;
  if (m_target->m_lost) return DDERR_SURFACELOST;
  // An empty draw succeeds without touching the context.
  if (vertexCount == 0 || (indices && indexCount == 0)) return D3D_OK;
  // An index naming a vertex the call does not have would read past the arrays.
  if (indices)
    for (uint32_t i = 0; i < indexCount; ++i)
      if (indices[i] >= vertexCount) return DDERR_INVALIDPARAMS;
  // Made current after the index check, so a refused call never changes the current context.
  if (!make_current()) return DDERR_GENERIC;
  apply_state(fvf);
  const uint8_t* positions = static_cast<const uint8_t*>(data.position.lpvData);
  GLsizei positionStride = GLsizei(data.position.dwStride);
  const uint8_t* normals = static_cast<const uint8_t*>(data.normal.lpvData);
  GLsizei normalStride = GLsizei(data.normal.dwStride);
  // Vertex blending: positions and normals are blended on the processor into view-free world
  // space; the model-view then holds the view alone.
  const uint32_t positionType = fvf & D3DFVF_POSITION_MASK;
  // Each vertex's position and normal are mixed from up to four world matrices into m_blended, six
  // floats per vertex, which then replaces the position and normal streams.
  if (positionType != D3DFVF_XYZ) {
    const uint32_t weights = d3d_fvf_weights(fvf);
    // One matrix more than the weight count d3d_fvf_weights reports, capped at the four world
    // matrices kept.
    const uint32_t matrices = std::min<uint32_t>(weights + 1, 4);
    m_blended.resize(size_t(vertexCount) * 6);
    for (uint32_t i = 0; i < vertexCount; ++i) {
      const float* p = reinterpret_cast<const float*>(positions + size_t(i) * data.position.dwStride);
      const float* n = normals ? reinterpret_cast<const float*>(normals + size_t(i) * data.normal.dwStride) : nullptr;
      float out[6] = {0, 0, 0, 0, 0, 0};
      // The last matrix takes whatever weight the stored ones leave. For example, with three
      // matrices and weights 0.5 and 0.3 it gets 0.2.
      float rest = 1.0f;
      for (uint32_t k = 0; k < matrices; ++k) {
        // Stored weights follow the three position floats in the vertex.
        const float w = k + 1 < matrices ? p[3 + k] : rest;
        rest -= k + 1 < matrices ? w : 0.0f;
        const D3DMATRIX& m = m_world[k];
        for (int c = 0; c < 3; ++c) {
          out[c] += w * (p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c]);
          if (n) out[3 + c] += w * (n[0] * m.m[0][c] + n[1] * m.m[1][c] + n[2] * m.m[2][c]);
        }
      }
      // Rows hold position then normal; the normal slots stay zero when the draw has no normals.
      std::memcpy(&m_blended[size_t(i) * 6], out, sizeof out);
    }
    positions = reinterpret_cast<const uint8_t*>(m_blended.data());
    // Twenty-four bytes is one row of six floats; the normal stream starts 12 bytes into the same
    // rows.
    positionStride = 24;
    if (normals) {
      normals = positions + 12;
      normalStride = 24;
    }
  }
  gl.VertexPointer(3, GL_FLOAT, positionStride, positions);
  uint32_t arrays = 0;
  if ((fvf & D3DFVF_NORMAL) && normals) {
    // A zero stride means one normal for all vertices, sent as the current normal instead of an
    // array.
    if (normalStride == 0) {
      gl.Normal3fv(reinterpret_cast<const float*>(normals));
    } else {
      arrays |= 1;
      gl.NormalPointer(GL_FLOAT, normalStride, normals);
    }
  } else {
    // Without normals every vertex gets the current normal (0, 0, -1).
    gl.Normal3f(0, 0, -1);
  }
  if ((fvf & D3DFVF_DIFFUSE) && data.diffuse.lpvData) {
    if (data.diffuse.dwStride == 0) {
      const uint8_t* c = static_cast<const uint8_t*>(data.diffuse.lpvData);
      // A single colour in ARGB byte order, blue first in memory, set as the current colour.
      gl.Color4f(c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f, c[3] / 255.0f);
    } else {
      arrays |= 2;
      // Direct3D colours are ARGB words: in memory blue, green, red, alpha.
      gl.ColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(data.diffuse.dwStride), data.diffuse.lpvData);
    }
  } else {
    // Without a diffuse colour vertices are opaque white, so modulation by the vertex colour
    // changes nothing.
    gl.Color4f(1, 1, 1, 1);
  }
  for (uint32_t u = 0; u < m_maxUnits; ++u) {
    if (!(m_unitsEnabled & (1u << u))) continue;
    const uint32_t tci = m_stages[u].values[D3DTSS_TEXCOORDINDEX];
    // Units that generate their coordinates take no array.
    if (tci & 0xFFFF0000u) continue;
    const uint32_t set = tci & 0xFFFF;
    // A coordinate set that is out of range or not supplied leaves that unit without an array.
    if (set >= D3DDP_MAXTEXCOORD || !data.textureCoords[set].lpvData) continue;
    gl.ClientActiveTexture(GL_TEXTURE0 + u);
    gl.TexCoordPointer(2, GL_FLOAT, GLsizei(data.textureCoords[set].dwStride), data.textureCoords[set].lpvData);
    arrays |= 4u << u;
  }
  // Bits that differ from the arrays switched on in the previous draw are the only ones toggled;
  // the vertex array was enabled once in create_context.
  const uint32_t changed = arrays ^ m_clientArrays;
  if (changed & 1) (arrays & 1) ? gl.EnableClientState(GL_NORMAL_ARRAY) : gl.DisableClientState(GL_NORMAL_ARRAY);
  if (changed & 2) (arrays & 2) ? gl.EnableClientState(GL_COLOR_ARRAY) : gl.DisableClientState(GL_COLOR_ARRAY);
  for (uint32_t u = 0; u < m_maxUnits; ++u) {
    if (!(changed & (4u << u))) continue;
    gl.ClientActiveTexture(GL_TEXTURE0 + u);
    (arrays & (4u << u)) ? gl.EnableClientState(GL_TEXTURE_COORD_ARRAY) : gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  m_clientArrays = arrays;
  // Indices are 16-bit and were checked against vertexCount above.
  if (indices)
    gl.DrawElements(mode, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices);
  else
    gl.DrawArrays(mode, 0, GLsizei(vertexCount));
  return D3D_OK;
}

// The flags are unused here and in the other Draw* entries. The vertices are one interleaved
// buffer laid out as fvf describes.
HRESULT device_impl::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count,
                                   uint32_t) {
  if (!vertices) return DDERR_INVALIDPARAMS;
  D3DDRAWPRIMITIVESTRIDEDDATA data;
  strided_from(fvf, static_cast<const uint8_t*>(vertices), &data);
  return draw(type, fvf, data, count, nullptr, 0);
}

HRESULT device_impl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices,
                                          uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                          uint32_t) {
  // Both pointers are required; the index range is checked in draw.
  if (!vertices || !indices) return DDERR_INVALIDPARAMS;
  D3DDRAWPRIMITIVESTRIDEDDATA data;
  strided_from(fvf, static_cast<const uint8_t*>(vertices), &data);
  return draw(type, fvf, data, vertexCount, indices, indexCount);
}

HRESULT device_impl::DrawPrimitiveStrided(D3DPRIMITIVETYPE type, uint32_t fvf, const D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                          uint32_t count, uint32_t) {
  if (!data) return DDERR_INVALIDPARAMS;
  return draw(type, fvf, *data, count, nullptr, 0);
}

HRESULT device_impl::DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE type, uint32_t fvf,
                                                 const D3DDRAWPRIMITIVESTRIDEDDATA* data, uint32_t vertexCount,
                                                 const uint16_t* indices, uint32_t indexCount, uint32_t) {
  if (!data || !indices) return DDERR_INVALIDPARAMS;
  return draw(type, fvf, *data, vertexCount, indices, indexCount);
}

HRESULT device_impl::DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, uint32_t start,
                                     uint32_t count, uint32_t) {
  auto* vb = static_cast<vertex_buffer_impl*>(buffer);
  // The range is summed in 64 bits so start + count cannot wrap past the buffer's vertex count.
  if (!vb || uint64_t(start) + count > vb->m_desc.dwNumVertices) return DDERR_INVALIDPARAMS;
  if (vb->m_locked) return D3DERR_VERTEXBUFFERLOCKED;
  D3DDRAWPRIMITIVESTRIDEDDATA data;
  // The streams start at the first vertex drawn, so indices given to DrawIndexedPrimitiveVB count
  // from startVertex.
  strided_from(vb->m_desc.dwFVF, vb->m_data.data() + size_t(start) * vb->m_stride, &data);
  return draw(type, vb->m_desc.dwFVF, data, count, nullptr, 0);
}

HRESULT device_impl::DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer,
                                            uint32_t startVertex, uint32_t vertexCount, const uint16_t* indices,
                                            uint32_t indexCount, uint32_t) {
  auto* vb = static_cast<vertex_buffer_impl*>(buffer);
  if (!vb || !indices || uint64_t(startVertex) + vertexCount > vb->m_desc.dwNumVertices) return DDERR_INVALIDPARAMS;
  if (vb->m_locked) return D3DERR_VERTEXBUFFERLOCKED;
  D3DDRAWPRIMITIVESTRIDEDDATA data;
  strided_from(vb->m_desc.dwFVF, vb->m_data.data() + size_t(startVertex) * vb->m_stride, &data);
  return draw(type, vb->m_desc.dwFVF, data, vertexCount, indices, indexCount);
}

// ---- The render target -----------------------------------------------------------------------

void device_impl::restore_after_raw() {
  // Marks everything unknown after raw drawing, so the next apply_state resends every value and
  // re-enables what each draw needs.
  m_stateKnown = false;
  m_clientArrays = 0;
  m_unitsEnabled = 0;
  // Every unit's texturing and coordinate array is turned off to match the zeroed bookkeeping; the
  // active units are left on the last one, which apply_state handles by forgetting m_activeUnit.
  for (uint32_t u = 0; u < m_maxUnits; ++u) {
    gl.ActiveTexture(GL_TEXTURE0 + u);
    gl.Disable(GL_TEXTURE_2D);
    gl.ClientActiveTexture(GL_TEXTURE0 + u);
    gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  gl.DisableClientState(GL_NORMAL_ARRAY);
  gl.DisableClientState(GL_COLOR_ARRAY);
}

// Fills a rectangle of the render target with one surface pixel value, converted through the
// surface's format; the colour is always opaque. Returns DDERR_GENERIC without a target or a
// current context.
HRESULT device_impl::fill_target(const RECT& r, uint32_t pixel, const DDPIXELFORMAT& pf) {
  if (!make_current() || !m_target) return DDERR_GENERIC;
  uint8_t rgba[4];
  pixel_to_rgba(pf, pixel, nullptr, rgba);
  const int32_t h = int32_t(m_target->m_height);
  gl.ClearColor(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 1.0f);
  // RECT uses top-down rows; OpenGL's scissor counts from the bottom, so the bottom edge is
  // subtracted from the height.
  gl.Scissor(r.left, h - r.bottom, r.right - r.left, r.bottom - r.top);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Scissor(0, 0, GLsizei(m_target->m_width), GLsizei(h));
  return DD_OK;
}

namespace {

// A 32-bit format whose red, green and blue are the bytes of OpenGL's BGRA order (the display
// formats of 32 bits, with or without alpha); its alpha, when it has one, the top byte.
bool is_bgra_order(const DDPIXELFORMAT& pf, uint32_t bpp) {
  // Only a 4-byte, non-palettised format with red, green and blue masks in the three low bytes
  // qualifies, and with an alpha channel only when that takes the top byte.
  return bpp == 4 && !(pf.dwFlags & DDPF_PALETTEINDEXED8) && pf.dwRBitMask == 0xFF0000u &&
         pf.dwGBitMask == 0xFF00u && pf.dwBBitMask == 0xFFu &&
         (!(pf.dwFlags & DDPF_ALPHAPIXELS) || pf.dwRGBAlphaBitMask == 0xFF000000u);
}

}  // namespace

// Copies the context's back buffer into the surface's pixels, flipping rows. Surfaces with a zero
// bytes-per-pixel, or no current context, are left untouched.
void device_impl::read_target(surface_impl* s) {
  if (!make_current() || s->m_bpp == 0) return;
  const uint32_t w = s->m_width, h = s->m_height;
  // The read covers the surface's width and height, starting at the back buffer's bottom-left
  // corner.
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  gl.ReadBuffer(GL_BACK);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
  // OpenGL gives the bottom row first; surfaces keep the top row first.
  if (is_bgra_order(s->m_format, s->m_bpp)) {
    // The pixels as read, the alpha opaque (or the unused byte clear).
    const uint32_t alpha = (s->m_format.dwFlags & DDPF_ALPHAPIXELS) ? 0xFF000000u : 0u;
    for (uint32_t y = 0; y < h; ++y) {
      // Source row h - 1 - y lands in surface row y, turning bottom-up into top-down.
      const uint8_t* in = &bgra[size_t(h - 1 - y) * w * 4];
      uint8_t* out = &s->m_pixels[size_t(y) * s->m_pitch];
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, in + 4 * size_t(x), 4);
        // Colour bytes are copied as read; the top byte becomes 0xFF for formats with alpha and 0
        // otherwise.
        v = (v & 0xFFFFFFu) | alpha;
        std::memcpy(out + 4 * size_t(x), &v, 4);
      }
    }
    return;
  }
  // Any other format goes through rgba_to_pixel per pixel, with alpha always 255.
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = &bgra[size_t(h - 1 - y) * w * 4];
    uint8_t* out = &s->m_pixels[size_t(y) * s->m_pitch];
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t rgba[4] = {in[4 * x + 2], in[4 * x + 1], in[4 * x], 255};
      write_pixel(out + size_t(x) * s->m_bpp, s->m_bpp, rgba_to_pixel(s->m_format, rgba));
    }
  }
}

// Draws the surface's pixels over the back buffer at full size: rows flipped to bottom-up,
// converted to RGBA unless the format already has OpenGL's BGRA order.
void device_impl::write_target(surface_impl* s) {
  if (!make_current() || s->m_bpp == 0) return;
  const uint32_t w = s->m_width, h = s->m_height;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  if (is_bgra_order(s->m_format, s->m_bpp)) {
    // Drawn in BGRA order as they are; without an alpha byte, opaque.
    const uint32_t opaque = (s->m_format.dwFlags & DDPF_ALPHAPIXELS) ? 0u : 0xFF000000u;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* in = &s->m_pixels[size_t(y) * s->m_pitch];
      uint8_t* out = &rgba[size_t(h - 1 - y) * w * 4];
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, in + 4 * size_t(x), 4);
        v |= opaque;
        std::memcpy(out + 4 * size_t(x), &v, 4);
      }
    }
    draw_rgba(w, h, rgba, true);
    return;
  }
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = &s->m_pixels[size_t(y) * s->m_pitch];
    uint8_t* out = &rgba[size_t(h - 1 - y) * w * 4];
    // Palettised pixels convert with no palette here.
    for (uint32_t x = 0; x < w; ++x) pixel_to_rgba(s->m_format, read_pixel(in + size_t(x) * s->m_bpp, s->m_bpp), nullptr, out + 4 * x);
  }
  draw_rgba(w, h, rgba, false);
}

void device_impl::draw_rgba(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba, bool bgra) {
  // Raw drawing needs most fixed-function state off; pushing every attribute group puts the
  // context back afterwards, apart from what restore_after_raw resets and marks unknown.
  gl.PushAttrib(GL_ALL_ATTRIB_BITS);
  for (uint32_t u = 0; u < m_maxUnits; ++u) {
    gl.ActiveTexture(GL_TEXTURE0 + u);
    gl.Disable(GL_TEXTURE_2D);
  }
  gl.ActiveTexture(GL_TEXTURE0);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_LIGHTING);
  gl.Disable(GL_FOG);
  gl.Disable(GL_ALPHA_TEST);
  gl.Disable(GL_SCISSOR_TEST);
  // The image is placed at the window's bottom-left with no matrix applied, so the bottom-up rows
  // cover the target exactly.
  gl.WindowPos2i(0, 0);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.DrawPixels(GLsizei(w), GLsizei(h), bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gl.PopAttrib();
  // Marks the tracked state unknown after the raw draw.
  restore_after_raw();
}

// The window argument is unused. Refused inside a scene. A non-identity gamma ramp is applied by
// reading the back buffer, mapping each pixel and drawing it back before the swap.
HRESULT device_impl::present(HWND, const DDGAMMARAMP* ramp) {
  if (!make_current()) return DDERR_GENERIC;
  if (m_inScene) return D3DERR_SCENE_IN_SCENE;
  bool identity = true;
  // A ramp counts as identity when each entry's high byte equals its index (for example red[128] =
  // 0x80xx); a null ramp keeps identity true and nothing is remapped.
  for (int i = 0; ramp && identity && i < 256; ++i)
    identity = ramp->red[i] >> 8 == i && ramp->green[i] >> 8 == i && ramp->blue[i] >> 8 == i;
  if (!identity && m_target) {
    // The ramp maps each 8-bit channel through its 16-bit entry (high byte used).
    const uint32_t w = m_target->m_width, h = m_target->m_height;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    gl.ReadBuffer(GL_BACK);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read as RGBA, bottom row first, matching the order draw_rgba expects.
    gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (size_t p = 0; p < rgba.size(); p += 4) {
      rgba[p] = uint8_t(ramp->red[rgba[p]] >> 8);
      rgba[p + 1] = uint8_t(ramp->green[rgba[p + 1]] >> 8);
      rgba[p + 2] = uint8_t(ramp->blue[rgba[p + 2]] >> 8);
      // Alpha is made opaque for the redraw.
      rgba[p + 3] = 255;
    }
    draw_rgba(w, h, rgba, false);
  }
  host::gl::swap_buffers(m_window);
  return DD_OK;
}

// ---- Texture upload --------------------------------------------------------------------------

uint32_t surface_impl::gl_texture(device_impl* device) {
  // Returns the OpenGL name of this surface's texture in the device's group, creating it or
  // uploading again as needed; 0 when the surface has no pixels or there is no device.
  if (m_bpp == 0 || !device) return 0;
  // Names belong to a group of sharing contexts; a name from another group is queued for deletion
  // in its own group, and flush_deletes carries that out at that group's next BeginScene.
  if (m_glName && m_glGroup != device->m_group) {
    // Made in a context that shares nothing with this one: the texture is made again here.
    if (m_owner) m_owner->queue_delete(m_glGroup, m_glName);
    m_glName = 0;
  }
  if (!m_glName) {
    gl.GenTextures(1, &m_glName);
    m_glGroup = device->m_group;
    m_uploaded = 0;
    // Filters and wrap are unknown for a new name, so apply_stage sends all four on its first
    // binding.
    m_glMin = m_glMag = m_glWrapS = m_glWrapT = -1;
    gl.BindTexture(GL_TEXTURE_2D, m_glName);
    // The top level is capped at the number of levels actually uploaded, so a short mip chain can
    // still be complete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(m_mipLevels - 1));
  }
  // Any level or the palette changing asks for a new upload.
  uint32_t version = m_palette ? m_palette->m_version.load() : 0;
  for (surface_impl* s = this; s; s = s->m_mip) version += s->m_version.load();
  if (m_uploaded == version) return m_glName;
  gl.BindTexture(GL_TEXTURE_2D, m_glName);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> rgba;
  int level = 0;
  for (surface_impl* s = this; s; s = s->m_mip, ++level) {
    rgba.resize(size_t(s->m_width) * s->m_height * 4);
    // The top-level surface's palette is used for every level in the chain.
    const PALETTEENTRY* palette = m_palette ? m_palette->m_entries : nullptr;
    for (uint32_t y = 0; y < s->m_height; ++y) {
      const uint8_t* in = &s->m_pixels[size_t(y) * s->m_pitch];
      uint8_t* out = &rgba[size_t(y) * s->m_width * 4];
      for (uint32_t x = 0; x < s->m_width; ++x)
        pixel_to_rgba(s->m_format, read_pixel(in + size_t(x) * s->m_bpp, s->m_bpp), palette, out + 4 * x);
    }
    // Rows go up in memory order: Direct3D's v = 0 (the first row) is OpenGL's t = 0.
    gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, GLsizei(s->m_width), GLsizei(s->m_height), 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.data());
  }
  m_uploaded = version;
  return m_glName;
}

}  // namespace host::d3d
