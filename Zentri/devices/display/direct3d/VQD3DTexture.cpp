// Textures and pixmaps of the Direct3D display device.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Zentri/devices/display/direct3d/VQD3DCanvas.h"
#include "Zentri/devices/display/direct3d/VQD3DDisplayDevice.h"
#include "Zentri/resources/VQImageFile.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/util/VQerror.h"

// Each counter goes up in its class's constructor and down in its destructor, so it holds the
// number of textures or pixmaps alive at the moment.
uint32_t VQD3DTexture::s_live = 0;
uint32_t VQD3DPixmap::s_live = 0;

namespace {

// Returns the smallest power of two not below v, but never more than 1 << 30. For example, 300
// gives 512, and both 0 and 1 give 1.
uint32_t NextPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < (1u << 30)) p <<= 1;
  return p;
}

// A mipmapped minification's chain ends at the level whose shorter side is 1.
uint32_t MipLevelsFor(uint32_t minFilter, uint32_t width, uint32_t height) {
  // Any filter outside the mipmapped range gets a single level, so the surface is built without
  // DDSCAPS_MIPMAP.
  if (minFilter < VQFILTER_NEAREST_MIP_NEAREST || minFilter > VQFILTER_LINEAR_MIP_LINEAR) return 1;
  return VQpixels_MipLevelCount(width, height);
}

}  // namespace

// Pitches are counted in pixels, not bytes. With blend set, the source is laid over what dst
// already holds, and the destination's alpha is kept. Four paths are tried in turn: a plain row
// copy, the RGBA conversion, an inline path for packed layouts, and the generic per-pixel path.
void VQd3d_ConvertPixels(uint8_t* dst, uint32_t dstPitch, uint32_t dstFormat, const uint8_t* src, uint32_t srcPitch,
                         uint32_t srcFormat, uint32_t width, uint32_t height, const uint8_t* palette, bool blend) {
  // Rows start at y * pitch * bytes per pixel, because the pitches are in pixels.
  const uint32_t dbpp = VQPixelFormat_BytesPerPixel(dstFormat), sbpp = VQPixelFormat_BytesPerPixel(srcFormat);
  // The same format and no blending means the bytes can be copied row by row, each row width *
  // dbpp bytes long.
  if (dstFormat == srcFormat && !blend) {
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(dst + size_t(y) * dstPitch * dbpp, src + size_t(y) * srcPitch * sbpp, size_t(width) * dbpp);
    return;
  }
  // Without blending (or with a source that is opaque throughout) each pixel is read and
  // written as VQpixels_GetRGBA and VQpixels_SetRGBA do: the integer conversion gives the same
  // bytes.
  if (!blend || !VQPixelFormat_HasAlpha(srcFormat)) {
    VQpixels_ConvertAsRGBA(dst, dstPitch, dstFormat, src, srcPitch, srcFormat, width, height,
                           palette);
    return;
  }
  // PAL8 has no channel layout. A null layout, or one with zero bytes, sends the conversion to the
  // generic per-pixel path at the end.
  const VQChannelLayout* sl = srcFormat == VQPF_PAL8 ? nullptr : VQPixelFormat_Layout(srcFormat);
  const VQChannelLayout* dl = dstFormat == VQPF_PAL8 ? nullptr : VQPixelFormat_Layout(dstFormat);
  if (sl && dl && sl->bytes && dl->bytes) {
    // Packed formats on both sides: the arithmetic of VQpixels_GetRGBA and VQpixels_SetRGBA
    // (the same results to the bit), the layouts looked up once instead of per pixel.
    // Each 8-bit value's quotient by 255, as the division gives it.
    static const auto kUnit8 = [] {
      // The table is built once on first use and holds i / 255 for every 8-bit value.
      std::array<float, 256> t{};
      for (uint32_t i = 0; i < 256; ++i) t[i] = float(i) / 255.0f;
      return t;
    }();
    // Reads a channel of bits width at shift and scales it to 0..1. For example, a 5-bit value of
    // 31 gives 1.0, and a channel with no bits gives 0.
    const auto unit = [](uint32_t v, uint32_t shift, uint32_t bits) {
      if (bits == 8) return kUnit8[(v >> shift) & 0xFFu];
      return bits ? float((v >> shift) & ((1u << bits) - 1u)) / float((1u << bits) - 1u) : 0.0f;
    };
    const auto get = [&unit](const VQChannelLayout& l, uint32_t v, float* c) {
      c[0] = unit(v, l.rShift, l.rBits);
      c[1] = unit(v, l.gShift, l.gBits);
      c[2] = unit(v, l.bShift, l.bBits);
      // A format with no alpha bits reads as fully opaque.
      c[3] = l.aBits ? unit(v, l.aShift, l.aBits) : 1.0f;
    };
    // Clamps to 0..255 and truncates, so 0.5 gives 127. A NaN fails f > 0 and gives 0.
    const auto byte = [](float f) -> uint32_t {
      if (!(f > 0.0f)) return 0;
      if (f >= 1.0f) return 255;
      return uint32_t(f * 255.0f);
    };
    // Keeps the top bits of the 8-bit value; for example, 200 stored in 5 bits becomes 200 >> 3 =
    // 25. Bits outside the mask are kept, and a channel with zero bits leaves v unchanged.
    const auto put = [](uint32_t v, uint32_t c8, uint32_t shift, uint32_t bits) {
      if (!bits) return v;
      const uint32_t mask = ((1u << bits) - 1u) << shift;
      return (v & ~mask) | (((c8 >> (8 - bits)) << shift) & mask);
    };
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* in = src + size_t(y) * srcPitch * sl->bytes;
      uint8_t* out = dst + size_t(y) * dstPitch * dl->bytes;
      for (uint32_t x = 0; x < width; ++x, in += sl->bytes, out += dl->bytes) {
        float c[4], under[4];
        get(*sl, VQpixels_Load(in, sl->bytes), c);
        // The destination is read first, both for blending and so that bits that belong to no
        // channel survive the stores below.
        uint32_t v = VQpixels_Load(out, dl->bytes);
        // Opaque source pixels (alpha 1) overwrite the destination without blending.
        if (blend && c[3] < 1.0f) {
          get(*dl, v, under);
          // For example, a source value of 1.0 at alpha 0.25 over a destination of 0 gives 0.25.
          for (int k = 0; k < 3; ++k) c[k] = c[k] * c[3] + under[k] * (1.0f - c[3]);
          c[3] = under[3];
        }
        v = put(v, byte(c[0]), dl->rShift, dl->rBits);
        v = put(v, byte(c[1]), dl->gShift, dl->gBits);
        v = put(v, byte(c[2]), dl->bShift, dl->bBits);
        v = put(v, byte(c[3]), dl->aShift, dl->aBits);
        VQpixels_Store(out, dl->bytes, v);
      }
    }
    return;
  }
  // The generic path reads and writes through VQpixels_GetRGBA and VQpixels_SetRGBA for each
  // pixel, with the same source-over rule as the packed path.
  float rgba[4], under[4];
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      VQpixels_GetRGBA(rgba, src, srcFormat, x, y, srcPitch, palette);
      if (blend && rgba[3] < 1.0f) {
        VQpixels_GetRGBA(under, dst, dstFormat, x, y, dstPitch, nullptr);
        for (int c = 0; c < 3; ++c) rgba[c] = rgba[c] * rgba[3] + under[c] * (1.0f - rgba[3]);
        rgba[3] = under[3];
      }
      VQpixels_SetRGBA(dst, dstFormat, x, y, dstPitch, rgba);
    }
}

// ---- Textures ------------------------------------------------------------------------------------

VQD3DTexture::VQD3DTexture() { ++s_live; }

// Releases the DirectDraw surface and palette and frees the CPU copy of the pixels and the
// picture.
VQD3DTexture::~VQD3DTexture() {
  if (m_surface) m_surface->Release();
  if (m_ddPalette) m_ddPalette->Release();
  std::free(m_pixels);
  std::free(m_picture);
  --s_live;
}

// Only level 0 can be locked. The memory handed out is the CPU copy, with a pitch of m_width
// pixels. After a lock, GetPixel and SetPixel work in surface coordinates, because the picture is
// gone.
void* VQD3DTexture::Lock(uint32_t* pitch, uint32_t level) {
  if (level != 0 || !m_pixels) return nullptr;
  // The caller writes the surface's pixels: the picture's own copy no longer shows them.
  std::free(m_picture);
  m_picture = nullptr;
  if (pitch) *pitch = m_width;
  m_changed = true;  // the caller may write: sent again before the next use
  return m_pixels;
}

float* VQD3DTexture::GetPixel(float* rgba, uint32_t x, uint32_t y) {
  // While a picture is kept, coordinates are in image size. Otherwise they are in surface size.
  // Out-of-range reads give zeros.
  if (m_picture) {
    if (x < m_imageWidth && y < m_imageHeight)
      return VQpixels_GetRGBA(rgba, m_picture, m_format, x, y, m_imageWidth, m_palette);
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return rgba;
  }
  if (!m_pixels || x >= m_width || y >= m_height) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return rgba;
  }
  return VQpixels_GetRGBA(rgba, m_pixels, m_format, x, y, m_width, m_palette);
}

void VQD3DTexture::SetPixel(uint32_t x, uint32_t y, const float* rgba) {
  if (m_picture) {
    // The picture's pixel, and the surface's pixel at the same place of the rescaled picture.
    if (x >= m_imageWidth || y >= m_imageHeight) return;
    VQpixels_SetRGBA(m_picture, m_format, x, y, m_imageWidth, rgba);
    // The 64-bit product cannot overflow. For example, with an image 300 wide and a surface 512
    // wide, x = 150 maps to 256.
    x = uint32_t(uint64_t(x) * m_width / m_imageWidth);
    y = uint32_t(uint64_t(y) * m_height / m_imageHeight);
  }
  if (!m_pixels || x >= m_width || y >= m_height) return;
  VQpixels_SetRGBA(m_pixels, m_format, x, y, m_width, rgba);
  m_changed = true;
}

// Builds a new texture surface with the given number of levels and, for PAL8, a palette. It swaps
// them in only on success and then uploads the pixels. On failure the previous surface and palette
// stay in place.
bool VQD3DTexture::BuildSurface(uint32_t levels) {
  VQD3DDisplayDevice* d = m_owner;
  if (!d || !d->m_ddraw) return VQerror_Fail(VQERR_NOT_OPEN);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  if (levels > 1) {
    desc.dwFlags |= DDSD_MIPMAPCOUNT;
    desc.dwMipMapCount = levels;
    desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  }
  // Surfaces get DDSCAPS2_TEXTUREMANAGE only when the device has m_managedTextures set.
  if (d->m_managedTextures) desc.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  desc.dwWidth = m_width;
  desc.dwHeight = m_height;
  desc.ddpfPixelFormat = VQdirectx_DDPixelFormat(m_format);
  IDirectDrawSurface7* surface = d->NewSurface(desc);
  if (!surface) return false;
  if (m_format == VQPF_PAL8) {
    // The palette is 256 entries of 4 bytes each. The fourth byte is dropped and the flags are set
    // to 0. Without a palette, every entry stays black.
    PALETTEENTRY entries[256] = {};
    for (int i = 0; i < 256 && m_palette; ++i)
      entries[i] = {m_palette[4 * i], m_palette[4 * i + 1], m_palette[4 * i + 2], 0};
    IDirectDrawPalette* palette = nullptr;
    if (!VQdirectx_Check(d->m_ddraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries,
                                                   &palette, nullptr)) ||
        !VQdirectx_Check(surface->SetPalette(palette))) {
      if (palette) palette->Release();
      surface->Release();
      return false;
    }
    if (m_ddPalette) m_ddPalette->Release();
    m_ddPalette = palette;
  }
  // The old surface is released only after the new one and its palette exist.
  if (m_surface) m_surface->Release();
  m_surface = surface;
  m_mipLevels = levels;
  m_changed = true;
  return Upload();
}

bool VQD3DTexture::Upload() {
  if (!m_surface || !m_pixels) return false;
  // Sprites held back may show this texture's present pixels. On another thread (the race
  // loader's) the held sprites are the drawing thread's, which cannot be showing a texture that
  // is still being loaded, and the device's context is not this thread's to draw with.
  auto* owner = static_cast<VQD3DDisplayDevice*>(m_device);
  // Held sprites are flushed before the pixels change, but only on the drawing thread.
  if (owner && owner->OnDrawingThread() && owner->m_pendingQuads) owner->FlushSprites();
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(m_format);
  // Level 0 from the copy; each lower level made from the one above (held as 8-bit RGBA) with
  // VQpixels_NextMipLevel, as the OpenGL device makes its levels, and converted into the surface.
  IDirectDrawSurface7* level = m_surface;
  // The extra reference lets the loop release every level the same way. GetAttachedSurface hands
  // back each lower level with its own reference.
  level->AddRef();
  // The two buffers alternate. Level i is made into chain[i & 1] from chain[(i + 1) & 1], which
  // holds level i - 1, so level 1 reads the RGBA copy of level 0 in chain[0].
  std::vector<uint8_t> chain[2];
  uint32_t aboveWidth = m_width, aboveHeight = m_height;
  // For PAL8, this is the level above this one, starting with the CPU copy at a pitch of m_width.
  const uint8_t* abovePal = m_pixels;
  uint32_t abovePalPitch = m_width;
  for (uint32_t i = 0; level; ++i) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (!VQdirectx_Check(level->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, 0))) {
      level->Release();
      return false;
    }
    // lPitch is in bytes and is turned into pixels here.
    const uint32_t pitch = uint32_t(desc.lPitch) / bpp;
    auto* out = static_cast<uint8_t*>(desc.lpSurface);
    if (i == 0) {
      VQd3d_ConvertPixels(out, pitch, m_format, m_pixels, m_width, m_format, m_width, m_height, nullptr, false);
      // The RGBA copy of level 0 is made only when lower levels exist to be averaged from it.
      if (m_format != VQPF_PAL8 && m_mipLevels > 1) {
        chain[0].resize(size_t(m_width) * m_height * 4);
        VQpixels_ConvertAsRGBA(chain[0].data(), m_width, VQPF_RGBA8888, m_pixels, m_width, m_format,
                               m_width, m_height, nullptr);
      }
    } else if (m_format == VQPF_PAL8) {
      // Palette indices cannot be averaged: every second pixel is kept.
      for (uint32_t y = 0; y < desc.dwHeight; ++y)
        for (uint32_t x = 0; x < desc.dwWidth; ++x)
          out[size_t(y) * pitch + x] =
              abovePal[size_t(std::min(2 * y, aboveHeight - 1)) * abovePalPitch + std::min(2 * x, aboveWidth - 1)];
      // The copy includes the pitch padding, which is why the next level reads with the surface
      // pitch. The min() calls clamp reads once the level above is 1 pixel thin; for example, row
      // 2y = 2 of a 1-row level reads row 0.
      chain[i & 1].assign(out, out + size_t(pitch) * desc.dwHeight);
      abovePal = chain[i & 1].data();
      abovePalPitch = pitch;
    } else {
      std::vector<uint8_t>& made = chain[i & 1];
      made.resize(size_t(desc.dwWidth) * desc.dwHeight * 4);
      // The next level is made from the previous level's size held in aboveWidth and aboveHeight.
      VQpixels_NextMipLevel(made.data(), chain[(i + 1) & 1].data(), aboveWidth, aboveHeight, 4);
      VQpixels_ConvertAsRGBA(out, pitch, m_format, made.data(), desc.dwWidth, VQPF_RGBA8888,
                             desc.dwWidth, desc.dwHeight, nullptr);
    }
    aboveWidth = desc.dwWidth;
    aboveHeight = desc.dwHeight;
    VQdirectx_Check(level->Unlock(nullptr));
    DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
    IDirectDrawSurface7* next = nullptr;
    // The walk stops after m_mipLevels levels or when no lower level is attached, so a one-level
    // surface stops after level 0.
    if (i + 1 >= m_mipLevels || level->GetAttachedSurface(&caps, &next) != DD_OK) next = nullptr;
    level->Release();
    level = next;
  }
  // m_changed is cleared only when every level was written. A failed lock returns with it still
  // set.
  m_changed = false;
  return true;
}

// m_sampling packs four 4-bit fields: min at bits 0-3, mag at 4-7, wrapV at 8-11 and wrapU at
// 12-15. A zero argument keeps the current field. For example, min 3, mag 2, wrapV 1 and wrapU 1
// give 0x1123.
void VQD3DTexture::SetSampling(uint32_t wrapU, uint32_t wrapV, uint32_t magFilter, uint32_t minFilter) {
  const uint32_t oldMin = m_sampling & 0xF;
  auto field = [this](uint32_t value, uint32_t shift) {
    if (value) m_sampling = (m_sampling & ~(0xFu << shift)) | ((value & 0xF) << shift);
  };
  field(minFilter, 0);
  field(magFilter, 4);
  field(wrapV, 8);
  field(wrapU, 12);
  // A change between mip-mapped and plain minification rebuilds the surface.
  const uint32_t newMin = m_sampling & 0xF;
  if (newMin != oldMin && m_surface) {
    const uint32_t levels = MipLevelsFor(newMin, m_width, m_height);
    // The surface is rebuilt only when the texture crosses between one level and a mipmap chain. A
    // change between two mipmapped filters keeps the surface.
    if ((levels > 1) != (m_mipLevels > 1)) BuildSurface(levels);
  }
}

uint32_t VQD3DDisplayDevice::GetTextureFormatFor(uint32_t format) {
  // A result of 0 means the device offers no format for this one, and CreateTexture treats it that
  // way.
  return VQd3d_TextureFormatFor(format, m_textureFormats, m_textureFormatCount);
}

VQTexture* VQD3DDisplayDevice::CreateTexture(const void* pixels, uint32_t width, uint32_t height, uint32_t format,
                                             uint8_t* palette, uint32_t divisor) {
  if (!pixels || width == 0 || height == 0 || VQPixelFormat_BytesPerPixel(format) == 0 ||
      (format == VQPF_PAL8 && !palette) || uint64_t(width) * height > VQIMAGE_MAX_PIXELS) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  // A maximum size of zero means no canvas has set the device's limits yet.
  if (m_maxTextureWidth == 0 || m_maxTextureHeight == 0) {
    g_VQerror = VQERR_NO_CANVAS;
    return nullptr;
  }
  if (divisor == 0) divisor = 1;
  const uint32_t textureFormat = GetTextureFormatFor(format);
  if (textureFormat == 0) {
    g_VQerror = VQERR_TEXTURE_FORMAT;
    return nullptr;
  }
  // The size is worked out like this: 300x200 with divisor 2 gives 512/2 by 256/2, that is
  // 256x128. A square-only device makes it 256x256. The sides are then halved down to the maximum
  // and doubled up to the minimum.
  uint32_t w = std::max(1u, NextPowerOfTwo(width) / divisor), h = std::max(1u, NextPowerOfTwo(height) / divisor);
  if (m_squareOnly) w = h = std::max(w, h);
  while (w > m_maxTextureWidth && w > 1) w /= 2;
  while (h > m_maxTextureHeight && h > 1) h /= 2;
  while (w < m_minTextureWidth) w *= 2;
  while (h < m_minTextureHeight) h *= 2;
  auto* t = new (std::nothrow) VQD3DTexture();
  if (!t) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  t->m_owner = this;
  t->m_device = this;
  t->m_width = w;
  t->m_height = h;
  // The image size is the picture divided, for example 300/2 = 150. It differs from the
  // power-of-two surface size in most cases.
  t->m_imageWidth = std::max(1u, width / divisor);
  t->m_imageHeight = std::max(1u, height / divisor);
  t->m_format = textureFormat;
  t->m_sourceFormat = format;
  if (format == VQPF_PAL8) {
    // The palette is copied as 256 entries of 4 bytes.
    t->m_palette = static_cast<uint8_t*>(std::malloc(1024));
    if (t->m_palette) std::memcpy(t->m_palette, palette, 1024);
  }
  // calloc zero-fills the pixels, so any part left unwritten stays zero.
  t->m_pixels = static_cast<uint8_t*>(std::calloc(size_t(w) * h, VQPixelFormat_BytesPerPixel(textureFormat)));
  if (!t->m_pixels || (format == VQPF_PAL8 && !t->m_palette)) {
    delete t;
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  // The source rescaled to the surface size (palette pictures by nearest pixel), then
  // converted into the texture format.
  const uint8_t* source = static_cast<const uint8_t*>(pixels);
  std::vector<uint8_t> rescaled;
  // The source is rescaled from its full size to the surface size. For palette pictures, the
  // nearest pixel is taken: width 300 into w 256 maps x = 128 to 128 * 300 / 256 = 150.
  if (w != width || h != height) {
    rescaled.resize(size_t(w) * h * VQPixelFormat_BytesPerPixel(format));
    if (format == VQPF_PAL8) {
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          rescaled[size_t(y) * w + x] = source[size_t(uint64_t(y) * height / h) * width + uint64_t(x) * width / w];
    } else {
      VQpixels_Rescale(rescaled.data(), w, h, w, source, width, height, width, format);
    }
    source = rescaled.data();
  }
  // The source is converted into the texture format, with both pitches equal to w after the
  // rescale.
  VQd3d_ConvertPixels(t->m_pixels, w, textureFormat, source, w, format, w, h, palette, false);
  // The picture is kept only when the image size differs from the surface size. A 300x200 picture
  // with divisor 1 is kept as it is. If calloc fails, no picture is kept, and pixel access falls
  // back to the surface.
  if (w != t->m_imageWidth || h != t->m_imageHeight) {
    // The picture kept at its own size as well (a divided picture rescaled to it; a divided
    // palette picture is read from the surface).
    const uint32_t iw = t->m_imageWidth, ih = t->m_imageHeight;
    const bool divided = iw != width || ih != height;
    const uint8_t* own = static_cast<const uint8_t*>(pixels);
    std::vector<uint8_t> smaller;
    if (divided && format != VQPF_PAL8) {
      smaller.resize(size_t(iw) * ih * VQPixelFormat_BytesPerPixel(format));
      VQpixels_Rescale(smaller.data(), iw, ih, iw, own, width, height, width, format);
      own = smaller.data();
    }
    if (!divided || format != VQPF_PAL8) {
      t->m_picture = static_cast<uint8_t*>(
          std::calloc(size_t(iw) * ih, VQPixelFormat_BytesPerPixel(textureFormat)));
      if (t->m_picture)
        VQd3d_ConvertPixels(t->m_picture, iw, textureFormat, own, iw, format, iw, ih, palette,
                            false);
    }
  }
  // The device's current filters and wraps are packed in the same layout that SetSampling uses.
  t->m_sampling = (m_minFilter & 0xF) | (m_magFilter & 0xF) << 4 | (m_wrapV & 0xF) << 8 | (m_wrapU & 0xF) << 12;
  if (!t->BuildSurface(MipLevelsFor(m_minFilter, w, h))) {
    delete t;
    return nullptr;
  }
  // The device counts a texture only once the surface was built.
  ++m_liveTextures;
  return t;
}

VQTexture* VQD3DDisplayDevice::CreateTextureFromFile(const char* path, uint32_t loadFactor, uint32_t) {
  uint32_t width = 0, height = 0, format = 0;
  uint8_t* palette = nullptr;
  // The reader hands back the pixels and palette as buffers that are freed below.
  uint8_t* pixels = VQimage_ReadFile(path, &width, &height, &format, &palette);
  if (!pixels) return nullptr;
  // Textures keep the bottom row first; JPEG delivers the top row first.
  if (VQimage_TypeFromName(path) == VQIMAGE_JPEG) VQpixels_FlipVertical(pixels, width, height, width, format);
  // A power-of-two load factor divides the picture's sides.
  const uint32_t divisor = loadFactor > 1 && (loadFactor & (loadFactor - 1)) == 0 ? loadFactor : 1;
  VQTexture* t = CreateTexture(pixels, width, height, format, palette, divisor);
  // CreateTexture keeps its own copy of the palette and its own converted pixels, so both buffers
  // can be freed, whether it succeeded or not.
  std::free(palette);
  std::free(pixels);
  return t;
}

// ---- Pixmaps -------------------------------------------------------------------------------------

VQD3DPixmap::VQD3DPixmap() { ++s_live; }

// FreePixels unlocks before releasing the surface.
VQD3DPixmap::~VQD3DPixmap() {
  FreePixels();
  --s_live;
}

void VQD3DPixmap::Unlock() {
  // This can be called when the pixmap is not locked, and it then only clears the state.
  if (m_locked && m_surface) VQdirectx_Check(m_surface->Unlock(nullptr));
  m_locked = false;
  m_address = nullptr;
}

void VQD3DPixmap::FreePixels() {
  Unlock();
  if (m_surface) m_surface->Release();
  m_surface = nullptr;
}

// The surface is locked once and stays locked until Unlock or FreePixels, so later calls return
// the same address and pitch in pixels.
void* VQD3DPixmap::Lock(uint32_t* pitch) {
  if (!m_surface) return nullptr;
  if (!m_locked) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (!VQdirectx_Check(m_surface->Lock(nullptr, &desc, 0, 0))) return nullptr;
    // The max with 1 keeps the pitch division from dividing by zero.
    const uint32_t bpp = std::max<uint32_t>(1, VQPixelFormat_BytesPerPixel(m_format));
    m_pitch = uint32_t(desc.lPitch) / bpp;
    m_address = static_cast<uint8_t*>(desc.lpSurface);
    m_locked = true;
  }
  if (pitch) *pitch = m_pitch;
  return m_address;
}

// The previous surface is released first, so a failure leaves the pixmap without one. On success
// it returns the new surface already locked.
void* VQD3DPixmap::Allocate(uint32_t width, uint32_t height, uint32_t format, uint32_t* pitch) {
  FreePixels();
  // m_valid stays 0 here; CreatePixmap sets it to 1 after a successful Allocate.
  m_valid = 0;
  VQD3DDisplayDevice* d = m_owner;
  if (!d || width == 0 || height == 0 || VQPixelFormat_BytesPerPixel(format) == 0) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  // The pixmap is an offscreen plain surface in system memory, not a texture.
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddpfPixelFormat = VQdirectx_DDPixelFormat(format);
  m_surface = d->NewSurface(desc);
  if (!m_surface) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  m_width = width;
  m_height = height;
  m_format = format;
  return Lock(pitch);
}

bool VQD3DPixmap::CopyFrom(const VQPixmap& other) {
  const auto* o = dynamic_cast<const VQD3DPixmap*>(&other);
  // A copy needs another Direct3D pixmap of the same size and format. Otherwise the call returns
  // false and nothing is changed.
  if (!o || o->m_width != m_width || o->m_height != m_height || o->m_format != m_format) return false;
  uint32_t pitch = 0;
  auto* dst = static_cast<uint8_t*>(Lock(&pitch));
  uint32_t sourcePitch = 0;
  // Lock is not const, because it changes the lock state, and it leaves the source locked as well.
  auto* src = static_cast<const uint8_t*>(const_cast<VQD3DPixmap*>(o)->Lock(&sourcePitch));
  if (!dst || !src) return false;
  // The same format and no blending make this a row copy that uses each side's own pitch.
  VQd3d_ConvertPixels(dst, pitch, m_format, src, sourcePitch, m_format, m_width, m_height, nullptr, false);
  return true;
}

VQPixmap* VQD3DPixmap::CloneEmpty() {
  // The clone shares the device and owner but has no surface until Allocate is called. It is null
  // if the allocation fails.
  auto* p = new (std::nothrow) VQD3DPixmap();
  if (p) {
    p->m_device = m_device;
    p->m_owner = m_owner;
  }
  return p;
}

float* VQD3DPixmap::GetPixel(float* rgba, uint32_t x, uint32_t y) {
  uint32_t pitch = 0;
  // Reading a pixel locks the pixmap and leaves it locked.
  const void* pixels = Lock(&pitch);
  if (!pixels || x >= m_width || y >= m_height) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return rgba;
  }
  return VQpixels_GetRGBA(rgba, pixels, m_format, x, y, pitch, m_palette);
}

VQPixmap* VQD3DDisplayDevice::CreatePixmap(uint32_t width, uint32_t height, uint32_t format) {
  // Format 0 is rejected here. Allocate also rejects formats with zero bytes per pixel.
  if (width == 0 || height == 0 || format == 0) {
    g_VQerror = VQERR_INVALID_ARGUMENT;
    return nullptr;
  }
  auto* p = new (std::nothrow) VQD3DPixmap();
  if (!p) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  p->m_owner = this;
  p->m_device = this;
  if (!p->Allocate(width, height, format, nullptr)) {
    delete p;
    return nullptr;
  }
  // The pixmap is returned still locked from Allocate. It is marked valid and counted only after
  // its surface exists.
  p->m_valid = 1;
  ++m_livePixmaps;
  return p;
}

VQPixmap* VQD3DDisplayDevice::CreatePixmapFromFile(const char* path) {
  auto* p = new (std::nothrow) VQD3DPixmap();
  if (!p) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  p->m_owner = this;
  p->m_device = this;
  // The device counts the pixmap only if LoadImage succeeds; otherwise it is deleted.
  if (!p->LoadImage(path)) {
    delete p;
    return nullptr;
  }
  ++m_livePixmaps;
  return p;
}
