/*
 * Converts, copies, rescales, mip-maps, flips and rotates raw pixel buffers whose formats are
 * indexed into the kVQChannelLayouts table of per-channel shifts and widths. The format queries
 * read that table and a name table. GetRGBA and SetRGBA move one pixel through normalized floats,
 * and ConvertAsRGBA applies the same round trip to a rectangle, using lookup tables or a byte
 * shuffle. Convert dispatches on bits per pixel to a fixed set of format pairs, with optional
 * alpha blending, and CopyRect bounds-checks a sub-rectangle before handing it to Convert. Row
 * lengths are counted in pixels, except in NextMipLevel and Rotate90, which take tightly packed
 * rows.
 */
#include "Zentri/resources/VQPixels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Short alias for the shared layout table; every lookup below indexes it directly by format
// number.
constexpr const VQChannelLayout* kLayouts = kVQChannelLayouts;

// Indexed by format number, so it holds VQPIXELFORMAT_COUNT + 1 entries; VQPixelFormat_Name falls
// back to entry 0 for anything larger.
const char* const kNames[VQPIXELFORMAT_COUNT + 1] = {
    "unknown",  "PAL8",     "RGB565",   "ARGB1555", "XRGB1555", "ARGB4444",
    "XRGB4444", "BGR888",   "RGB888",   "ABGR8888", "ARGB8888", "BGRA8888",
    "RGBA8888", "XBGR8888", "XRGB8888", "BGRX8888", "RGBX8888"};

// Extracts a field bits wide at shift. A zero-width field reads as 0, so absent channels need no
// special case.
inline uint32_t Field(uint32_t v, uint32_t shift, uint32_t bits) {
  return bits ? (v >> shift) & ((1u << bits) - 1u) : 0u;
}

// Byte stride of one row; rowLength is measured in pixels, so it may exceed the visible width.
inline size_t RowBytes(uint32_t rowLength, uint32_t bpp) { return size_t(rowLength) * bpp; }

// Runs f(dstPixel, srcPixel) over a width x height rectangle, stepping each buffer by its own
// row length.
template <uint32_t SB, uint32_t DB, class F>
void EachPixel(void* dst, uint32_t dstRow, const void* src, uint32_t srcRow, uint32_t w,
               uint32_t h, F f) {
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + size_t(y) * RowBytes(srcRow, SB);
    uint8_t* d = static_cast<uint8_t*>(dst) + size_t(y) * RowBytes(dstRow, DB);
    for (uint32_t x = 0; x < w; ++x, s += SB, d += DB) f(d, s);
  }
}

// d over-blended by s with coverage a (0..1): trunc(d (1 - a) + s a).
inline uint32_t Mix(uint32_t d, uint32_t s, float a) {
  // Example: d = 200, s = 100, a = 128 * kInv255 ≈ 0.502 gives 99.61 + 50.20 = 149.8, truncated to
  // 149.
  float v = float(d) * (1.0f - a) + float(s) * a;
  if (v >= 255.0f) return 255;
  if (v <= 0.0f) return 0;
  return uint32_t(v);
}
// Approximately 1/255, turning a byte 0..255 into a coverage or unit value 0..1.
constexpr float kInv255 = 0.003921569f;

void CopyRows(void* dst, uint32_t dstRow, const void* src, uint32_t srcRow, uint32_t w,
              uint32_t h, uint32_t bpp) {
  // When both strides equal the width, the rows are contiguous and one move covers the whole
  // rectangle. memmove also tolerates overlapping source and destination.
  if (dstRow == w && srcRow == w) {
    std::memmove(dst, src, size_t(w) * h * bpp);
    return;
  }
  for (uint32_t y = 0; y < h; ++y) {
    std::memmove(static_cast<uint8_t*>(dst) + size_t(y) * RowBytes(dstRow, bpp),
                 static_cast<const uint8_t*>(src) + size_t(y) * RowBytes(srcRow, bpp),
                 size_t(w) * bpp);
  }
}

// Packs 8-bit r, g, b into the 16-bit formats used by the conversions.
inline uint16_t Pack565(uint32_t r, uint32_t g, uint32_t b) {
  // Keeps the top 5, 6 and 5 bits. Example: r = 255, g = 128, b = 64 gives 0xF800 | 0x0400 |
  // 0x0008 = 0xFC08.
  return uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}
inline uint16_t Pack555(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3));
}
inline uint16_t Pack444(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
}
// Reads and writes 16-bit pixels low byte first, independent of host byte order.
inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Converts from a 24- or 32-bit source (red, green, blue at byte offsets R, G, B; alpha at
// byte A when blending) into a 16-bit destination whose layout is `dl`, packed by `pack`.
template <uint32_t SB, uint32_t R, uint32_t G, uint32_t B, uint32_t A, class Pack>
void To16(void* dst, uint32_t dstRow, const VQChannelLayout& dl, const void* src, uint32_t srcRow,
          uint32_t w, uint32_t h, bool blend, Pack pack) {
  if (!blend) {
    EachPixel<SB, 2>(dst, dstRow, src, srcRow, w, h,
                     [&](uint8_t* d, const uint8_t* s) { Store16(d, pack(s[R], s[G], s[B])); });
    return;
  }
  EachPixel<SB, 2>(dst, dstRow, src, srcRow, w, h, [&](uint8_t* d, const uint8_t* s) {
    // Blending needs the destination's current colour. Each field is widened to 8 bits by shifting
    // left, so a full 5-bit red of 31 becomes 248, not 255.
    const uint32_t v = Load16(d);
    const float a = float(s[A]) * kInv255;
    const uint32_t dr = Field(v, dl.rShift, dl.rBits) << (8 - dl.rBits);
    const uint32_t dg = Field(v, dl.gShift, dl.gBits) << (8 - dl.gBits);
    const uint32_t db = Field(v, dl.bShift, dl.bBits) << (8 - dl.bBits);
    Store16(d, pack(Mix(dr, s[R], a), Mix(dg, s[G], a), Mix(db, s[B], a)));
  });
}

// Byte permutation from a 3- or 4-byte source into a 3- or 4-byte destination: destination
// byte i takes source byte P[i], or 0 where P[i] is 9.
template <uint32_t SB, uint32_t DB, uint32_t P0, uint32_t P1, uint32_t P2, uint32_t P3>
void Permute(void* dst, uint32_t dstRow, const void* src, uint32_t srcRow, uint32_t w,
             uint32_t h) {
  EachPixel<SB, DB>(dst, dstRow, src, srcRow, w, h, [](uint8_t* d, const uint8_t* s) {
    d[0] = P0 == 9 ? 0 : s[P0];
    d[1] = P1 == 9 ? 0 : s[P1];
    d[2] = P2 == 9 ? 0 : s[P2];
    if constexpr (DB == 4) d[3] = P3 == 9 ? 0 : s[P3];
  });
}

// Only identical 8-bit formats are handled, as a plain row copy. Any other 8-bit pair leaves dst
// untouched.
void Convert8(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr, uint32_t sf,
              uint32_t w, uint32_t h) {
  if (df == sf) CopyRows(d, dr, s, sr, w, h, 1);
}

void Convert16(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr, uint32_t sf,
               uint32_t w, uint32_t h) {
  if (df == sf) {
    CopyRows(d, dr, s, sr, w, h, 2);
  } else if (sf == VQPF_XRGB1555 && df == VQPF_RGB565) {
    EachPixel<2, 2>(d, dr, s, sr, w, h, [](uint8_t* dp, const uint8_t* sp) {
      const uint32_t v = Load16(sp);
      Store16(dp, uint16_t(((v & 0x7C00) << 1) | ((v & 0x03E0) << 1) | (v & 0x001F)));
    });
  }
}

void Convert16To24(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr,
                   uint32_t sf, uint32_t w, uint32_t h) {
  if (sf == VQPF_RGB565 && df == VQPF_BGR888) {
    EachPixel<2, 3>(d, dr, s, sr, w, h, [](uint8_t* dp, const uint8_t* sp) {
      const uint32_t v = Load16(sp);
      // Each 8-bit channel takes the field's bits at its top, so the low bits are 0. Blue is 5
      // bits shifted up by 3, green 6 bits up by 2, and red the top 5 bits as they stand.
      dp[0] = uint8_t((v << 3) & 0xFF);
      dp[1] = uint8_t(((v >> 5) << 2) & 0xFF);
      dp[2] = uint8_t((v >> 8) & 0xF8);
    });
  }
}

void Convert24To16(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr,
                   uint32_t sf, uint32_t w, uint32_t h) {
  // Only RGB565 destinations are served. Blending is off, so the alpha offset argument 0 is never
  // read.
  if (df != VQPF_RGB565) return;
  const VQChannelLayout& dl = kLayouts[df];
  if (sf == VQPF_BGR888) To16<3, 2, 1, 0, 0>(d, dr, dl, s, sr, w, h, false, Pack565);
  if (sf == VQPF_RGB888) To16<3, 0, 1, 2, 0>(d, dr, dl, s, sr, w, h, false, Pack565);
}

void Convert24(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr, uint32_t sf,
               uint32_t w, uint32_t h) {
  if (df == sf) {
    CopyRows(d, dr, s, sr, w, h, 3);
  } else if (sf == VQPF_BGR888 && df == VQPF_RGB888) {
    // Reverses the three bytes, swapping red and blue. Other differing 24-bit pairs are left
    // untouched.
    Permute<3, 3, 2, 1, 0, 9>(d, dr, s, sr, w, h);
  }
}

void Convert24To32(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr,
                   uint32_t sf, uint32_t w, uint32_t h) {
  // The added alpha (or unused) byte is 0.
  if (sf == VQPF_BGR888) {  // source bytes b, g, r
    // Destinations not listed, including RGBA and RGBX, leave dst untouched.
    switch (df) {
      case VQPF_BGRA8888:
      case VQPF_BGRX8888: Permute<3, 4, 0, 1, 2, 9>(d, dr, s, sr, w, h); break;
      case VQPF_ABGR8888:
      case VQPF_XBGR8888: Permute<3, 4, 9, 0, 1, 2>(d, dr, s, sr, w, h); break;
      case VQPF_ARGB8888:
      case VQPF_XRGB8888: Permute<3, 4, 9, 2, 1, 0>(d, dr, s, sr, w, h); break;
      default: break;
    }
  } else if (sf == VQPF_RGB888) {  // source bytes r, g, b
    // Destinations not listed, including BGRA and BGRX, leave dst untouched.
    switch (df) {
      case VQPF_RGBA8888:
      case VQPF_RGBX8888: Permute<3, 4, 0, 1, 2, 9>(d, dr, s, sr, w, h); break;
      case VQPF_ABGR8888:
      case VQPF_XBGR8888: Permute<3, 4, 9, 2, 1, 0>(d, dr, s, sr, w, h); break;
      case VQPF_ARGB8888:
      case VQPF_XRGB8888: Permute<3, 4, 9, 0, 1, 2>(d, dr, s, sr, w, h); break;
      default: break;
    }
  }
}

// Byte index of the alpha byte of a 32-bit format: the first byte for 9, 10, 13, 14, the
// fourth for the others.
inline uint32_t AlphaByte32(uint32_t f) {
  return (f == VQPF_ABGR8888 || f == VQPF_ARGB8888 || f == VQPF_XBGR8888 ||
          f == VQPF_XRGB8888) ? 0u : 3u;
}

void Convert32(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr, uint32_t sf,
               uint32_t w, uint32_t h, bool blend) {
  if (df == sf) {
    if (!blend) {
      CopyRows(d, dr, s, sr, w, h, 4);
      return;
    }
    // Same-format blend uses the source's alpha (or padding) byte as coverage, mixes the three
    // colour bytes, and leaves the destination's alpha byte as it was.
    const uint32_t ai = AlphaByte32(sf);
    EachPixel<4, 4>(d, dr, s, sr, w, h, [ai](uint8_t* dp, const uint8_t* sp) {
      const float a = float(sp[ai]) * kInv255;
      for (uint32_t i = 0; i < 4; ++i) {
        if (i != ai) dp[i] = uint8_t(Mix(dp[i], sp[i], a));
      }
    });
    return;
  }
  // Format numbers in the pairs below match kNames: 9 ABGR8888, 10 ARGB8888, 11 BGRA8888, 12
  // RGBA8888, 13 XBGR8888, 14 XRGB8888, 15 BGRX8888, 16 RGBX8888.
  auto is = [&](uint32_t a, uint32_t b) { return sf == a && df == b; };
  // BGRA and RGBA (or their X forms) differ only in red and blue order. Bytes 0 and 2 swap and
  // byte 3 stays.
  if (is(11, 12) || is(12, 11) || is(15, 16) || is(16, 15)) {
    Permute<4, 4, 2, 1, 0, 3>(d, dr, s, sr, w, h);
  } else if (is(9, 10) || is(10, 9) || is(13, 14) || is(14, 13)) {
    Permute<4, 4, 0, 3, 2, 1>(d, dr, s, sr, w, h);
  } else if (is(9, 12) || is(13, 16) || is(10, 11) || is(14, 15)) {
    Permute<4, 4, 3, 2, 1, 0>(d, dr, s, sr, w, h);
  }
}

void Convert32To24(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr,
                   uint32_t sf, uint32_t w, uint32_t h, bool blend) {
  // Only BGR888 destinations are served, from BGRX8888 or BGRA8888, where the first three bytes
  // already line up.
  if (df != VQPF_BGR888) return;
  if (sf == VQPF_BGRX8888) {
    Permute<4, 3, 0, 1, 2, 9>(d, dr, s, sr, w, h);
  } else if (sf == VQPF_BGRA8888) {
    if (!blend) {
      Permute<4, 3, 0, 1, 2, 9>(d, dr, s, sr, w, h);
      return;
    }
    EachPixel<4, 3>(d, dr, s, sr, w, h, [](uint8_t* dp, const uint8_t* sp) {
      const float a = float(sp[3]) * kInv255;
      // Each of b, g, r is mixed by the source alpha in byte 3, and that byte itself is discarded.
      for (uint32_t i = 0; i < 3; ++i) dp[i] = uint8_t(Mix(dp[i], sp[i], a));
    });
  }
}

void Convert32To16(uint8_t* d, uint32_t dr, uint32_t df, const uint8_t* s, uint32_t sr,
                   uint32_t sf, uint32_t w, uint32_t h, bool blend) {
  // The layout is read only in the To16 cases, which unpack the destination when blending.
  const VQChannelLayout& dl = kLayouts[df];
  if (sf == VQPF_BGRA8888) {  // bytes b, g, r, a
    switch (df) {
      case VQPF_RGB565: To16<4, 2, 1, 0, 3>(d, dr, dl, s, sr, w, h, blend, Pack565); break;
      case VQPF_ARGB1555:
      case VQPF_XRGB1555: To16<4, 2, 1, 0, 3>(d, dr, dl, s, sr, w, h, blend, Pack555); break;
      case VQPF_XRGB4444: To16<4, 2, 1, 0, 3>(d, dr, dl, s, sr, w, h, blend, Pack444); break;
      case VQPF_ARGB4444:
        // Builds alpha from the top nibble of the source alpha byte and never blends, even when
        // blend is set.
        EachPixel<4, 2>(d, dr, s, sr, w, h, [](uint8_t* dp, const uint8_t* sp) {
          Store16(dp, uint16_t(((sp[3] >> 4) << 12) | Pack444(sp[2], sp[1], sp[0])));
        });
        break;
      default: break;
    }
  } else if (sf == VQPF_BGRX8888 && df == VQPF_XRGB4444) {
    // Same packing as the ARGB4444 case: the fourth source byte fills the top nibble.
    EachPixel<4, 2>(d, dr, s, sr, w, h, [](uint8_t* dp, const uint8_t* sp) {
      Store16(dp, uint16_t(((sp[3] >> 4) << 12) | Pack444(sp[2], sp[1], sp[0])));
    });
  } else if (sf == VQPF_ABGR8888) {  // bytes a, b, g, r
    switch (df) {
      case VQPF_RGB565: To16<4, 3, 2, 1, 0>(d, dr, dl, s, sr, w, h, blend, Pack565); break;
      case VQPF_ARGB1555:
      case VQPF_XRGB1555: To16<4, 3, 2, 1, 0>(d, dr, dl, s, sr, w, h, blend, Pack555); break;
      default: break;
    }
  }
}

}  // namespace

const VQChannelLayout* VQPixelFormat_Layout(uint32_t format) {
  // Indices 0 and 1, named unknown and PAL8 in kNames, have no channel layout, so callers get null
  // and treat the format as unsupported.
  if (format < 2 || format > VQPIXELFORMAT_COUNT) return nullptr;
  return &kLayouts[format];
}

// Derived from the byte count, so it is 0 for unknown formats and 8 for PAL8.
uint32_t VQPixelFormat_BitsPerPixel(uint32_t format) { return VQPixelFormat_BytesPerPixel(format) * 8; }

uint32_t VQPixelFormat_BytesPerPixel(uint32_t format) {
  // PAL8 is checked first because it lies below the layout range yet still occupies one byte per
  // pixel.
  if (format == VQPF_PAL8) return 1;
  if (format < 2 || format > VQPIXELFORMAT_COUNT) return 0;
  return kLayouts[format].bytes;
}

bool VQPixelFormat_HasAlpha(uint32_t format) { return VQPixelFormat_AlphaBits(format) != 0; }

uint32_t VQPixelFormat_AlphaBits(uint32_t format) {
  if (format < 2 || format > VQPIXELFORMAT_COUNT) return 0;
  return kLayouts[format].aBits;
}

const char* VQPixelFormat_Name(uint32_t format) {
  // Out-of-range numbers map to "unknown" rather than reading past the table.
  return format <= VQPIXELFORMAT_COUNT ? kNames[format] : kNames[0];
}

float* VQpixels_GetRGBA(float* rgba, const void* pixels, uint32_t format, uint32_t x, uint32_t y,
                        uint32_t rowLength, const uint8_t* palette) {
  // The defaults, opaque black, are what comes back for a null buffer, an unknown format or a
  // palette pixel without a palette.
  rgba[0] = rgba[1] = rgba[2] = 0.0f;
  rgba[3] = 1.0f;
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  if (!pixels || bpp == 0) return rgba;
  // x and y are taken to lie inside the buffer; nothing here checks them against a width or
  // height.
  const uint8_t* p = static_cast<const uint8_t*>(pixels) + (size_t(y) * rowLength + x) * bpp;
  if (format == VQPF_PAL8) {
    if (palette) {
      // Palette entries are 4 bytes each, and only the first three are read as r, g, b, so palette
      // pixels always report alpha 1.
      const uint8_t* e = palette + size_t(*p) * 4;
      rgba[0] = float(e[0]) * kInv255;
      rgba[1] = float(e[1]) * kInv255;
      rgba[2] = float(e[2]) * kInv255;
    }
    return rgba;
  }
  const VQChannelLayout& l = kLayouts[format];
  const uint32_t v = VQpixels_Load(p, bpp);
  auto unit = [v](uint32_t shift, uint32_t bits) {
    // Scales a field to 0..1 by its maximum. Example: 16 in a 5-bit field gives 16 / 31 ≈ 0.516.
    return float(Field(v, shift, bits)) / float((1u << bits) - 1u);
  };
  rgba[0] = unit(l.rShift, l.rBits);
  rgba[1] = unit(l.gShift, l.gBits);
  rgba[2] = unit(l.bShift, l.bBits);
  if (l.aBits) rgba[3] = unit(l.aShift, l.aBits);
  return rgba;
}

void VQpixels_SetRGBA(void* pixels, uint32_t format, uint32_t x, uint32_t y, uint32_t rowLength,
                      const float* rgba) {
  const VQChannelLayout* l = VQPixelFormat_Layout(format);
  if (!pixels || !l) return;
  // Same addressing as VQpixels_GetRGBA. PAL8 has no layout, so it returns early above.
  uint8_t* p = static_cast<uint8_t*>(pixels) + (size_t(y) * rowLength + x) * l->bytes;
  auto byte = [](float f) -> uint32_t {
    // Written as !(f > 0) so that NaN and negatives both become 0.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return uint32_t(f * 255.0f);
  };
  // Read-modify-write: bits outside the four channel fields, such as an X padding byte, keep their
  // old value.
  uint32_t v = VQpixels_Load(p, l->bytes);
  auto put = [&v](uint32_t c8, uint32_t shift, uint32_t bits) {
    if (!bits) return;
    const uint32_t mask = ((1u << bits) - 1u) << shift;
    // Keeps the top bits of the byte. Example: 0.5 becomes 127, and a 5-bit field stores 127 >> 3
    // = 15.
    v = (v & ~mask) | (((c8 >> (8 - bits)) << shift) & mask);
  };
  put(byte(rgba[0]), l->rShift, l->rBits);
  put(byte(rgba[1]), l->gShift, l->gBits);
  put(byte(rgba[2]), l->bShift, l->bBits);
  put(byte(rgba[3]), l->aShift, l->aBits);
  VQpixels_Store(p, l->bytes, v);
}

namespace {

// The byte VQpixels_SetRGBA makes of a channel value.
inline uint32_t UnitByte(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  return uint32_t(f * 255.0f);
}

// For each field width 1..8 (index 0 unused), the byte VQpixels_SetRGBA makes of the value
// VQpixels_GetRGBA reads from each field value; index 9 the same for a palette entry's byte.
struct WidenTables {
  uint8_t t[10][256];
  bool identity8;  // 8-bit fields come out unchanged
};

const WidenTables& Widen() {
  // Built once on first use; C++ guarantees the static local is initialized exactly once even with
  // concurrent callers.
  static const WidenTables tables = [] {
    WidenTables w{};
    for (uint32_t bits = 1; bits <= 8; ++bits) {
      const uint32_t top = (1u << bits) - 1u;
      // Example for 5 bits: f = 16 gives 16 / 31 ≈ 0.516, times 255 is 131.6, truncated to 131; f
      // = 31 gives 255.
      for (uint32_t f = 0; f <= top; ++f) w.t[bits][f] = uint8_t(UnitByte(float(f) / float(top)));
    }
    for (uint32_t e = 0; e < 256; ++e) w.t[9][e] = uint8_t(UnitByte(float(e) * kInv255));
    w.identity8 = true;
    // If float rounding altered any 8-bit value, the byte-shuffle fast path is disabled, since it
    // would no longer match the table path.
    for (uint32_t f = 0; f < 256; ++f) w.identity8 = w.identity8 && w.t[8][f] == f;
    return w;
  }();
  return tables;
}

// Where each byte of a destination pixel comes from when both formats have whole-byte 8-bit
// channels and 8-bit values pass unchanged: a source byte (0..3), the constant 255 (4), or the
// destination's own byte (5).
constexpr uint8_t kFromOpaque = 4, kFromKept = 5;

// Succeeds only when every channel of both layouts is absent or exactly one whole byte and each
// pixel is 3 or 4 bytes. It then fills map so that each destination byte names its source.
bool ByteMap(const VQChannelLayout& sl, const VQChannelLayout& dl, uint8_t map[4]) {
  const auto whole = [](const VQChannelLayout& l) {
    const uint8_t bits[4] = {l.rBits, l.gBits, l.bBits, l.aBits};
    const uint8_t shifts[4] = {l.rShift, l.gShift, l.bShift, l.aShift};
    for (int c = 0; c < 4; ++c)
      if ((bits[c] != 0 && bits[c] != 8) || shifts[c] % 8 != 0) return false;
    return l.bytes >= 3;
  };
  if (!whole(sl) || !whole(dl)) return false;
  // Destination bytes no channel claims, such as padding, keep their old contents, just as the
  // read-modify-write path would leave them.
  for (int k = 0; k < 4; ++k) map[k] = kFromKept;
  const uint8_t ss[4] = {sl.rShift, sl.gShift, sl.bShift, sl.aShift};
  const uint8_t sb[4] = {sl.rBits, sl.gBits, sl.bBits, sl.aBits};
  const uint8_t ds[4] = {dl.rShift, dl.gShift, dl.bShift, dl.aShift};
  const uint8_t db[4] = {dl.rBits, dl.gBits, dl.bBits, dl.aBits};
  for (int c = 0; c < 4; ++c) {
    if (!db[c]) continue;
    map[ds[c] / 8] = sb[c] ? uint8_t(ss[c] / 8) : kFromOpaque;  // only alpha can be missing
  }
  return true;
}

// Applies a ByteMap map per pixel. Bytes marked kFromKept are skipped and not written.
template <uint32_t SB, uint32_t DB>
void ShuffleBytes(uint8_t* d, uint32_t dstRow, const uint8_t* s, uint32_t srcRow, uint32_t w,
                  uint32_t h, const uint8_t map[4]) {
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = s + size_t(y) * RowBytes(srcRow, SB);
    uint8_t* out = d + size_t(y) * RowBytes(dstRow, DB);
    for (uint32_t x = 0; x < w; ++x, in += SB, out += DB)
      for (uint32_t k = 0; k < DB; ++k)
        if (map[k] < SB)
          out[k] = in[map[k]];
        else if (map[k] == kFromOpaque)
          out[k] = 255;
  }
}

}  // namespace

// Converts any supported source to any layout-bearing destination channel by channel, with the
// same rounding as GetRGBA followed by SetRGBA. It never blends.
void VQpixels_ConvertAsRGBA(void* dst, uint32_t dstRowLength, uint32_t dstFormat, const void* src,
                            uint32_t srcRowLength, uint32_t srcFormat, uint32_t width,
                            uint32_t height, const uint8_t* palette) {
  const VQChannelLayout* dl = VQPixelFormat_Layout(dstFormat);
  if (!dst || !dl || !src) return;
  const WidenTables& w = Widen();
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const VQChannelLayout* sl = VQPixelFormat_Layout(srcFormat);
  uint8_t map[4];
  // The fast path needs a layout-bearing source, lossless 8-bit tables and a whole-byte mapping.
  if (sl && w.identity8 && ByteMap(*sl, *dl, map)) {
    // Encodes the byte-size pair as one number. Only 3 and 4 can occur here, so default is the
    // 4-to-4 case.
    const uint32_t key = sl->bytes * 8 + dl->bytes;
    switch (key) {
      case 3 * 8 + 3:
        return ShuffleBytes<3, 3>(d, dstRowLength, s, srcRowLength, width, height, map);
      case 3 * 8 + 4:
        return ShuffleBytes<3, 4>(d, dstRowLength, s, srcRowLength, width, height, map);
      case 4 * 8 + 3:
        return ShuffleBytes<4, 3>(d, dstRowLength, s, srcRowLength, width, height, map);
      default: return ShuffleBytes<4, 4>(d, dstRowLength, s, srcRowLength, width, height, map);
    }
  }
  // An unknown source format gets a step of 0, so every pixel reads nothing and is written as
  // opaque black.
  const uint32_t sbpp = sl ? sl->bytes : (srcFormat == VQPF_PAL8 ? 1u : 0u);
  const auto put = [](uint32_t v, uint32_t c8, uint32_t shift, uint32_t bits) {
    if (!bits) return v;
    const uint32_t mask = ((1u << bits) - 1u) << shift;
    return (v & ~mask) | (((c8 >> (8 - bits)) << shift) & mask);
  };
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = s + size_t(y) * RowBytes(srcRowLength, sbpp);
    uint8_t* out = d + size_t(y) * RowBytes(dstRowLength, dl->bytes);
    for (uint32_t x = 0; x < width; ++x, in += sbpp, out += dl->bytes) {
      // Defaults match VQpixels_GetRGBA: opaque black, and alpha 255 when the source has no alpha
      // field.
      uint32_t r = 0, g = 0, b = 0, a = 255;
      if (sl) {
        const uint32_t v = VQpixels_Load(in, sl->bytes);
        // A zero-width channel reads t[0][0], which the value-initialization of the tables leaves
        // 0.
        r = w.t[sl->rBits][Field(v, sl->rShift, sl->rBits)];
        g = w.t[sl->gBits][Field(v, sl->gShift, sl->gBits)];
        b = w.t[sl->bBits][Field(v, sl->bShift, sl->bBits)];
        if (sl->aBits) a = w.t[sl->aBits][Field(v, sl->aShift, sl->aBits)];
      } else if (sbpp == 1 && palette) {
        const uint8_t* e = palette + size_t(*in) * 4;
        r = w.t[9][e[0]];
        g = w.t[9][e[1]];
        b = w.t[9][e[2]];
      }
      // The destination is loaded first so that bits outside its channel fields survive, as in
      // VQpixels_SetRGBA.
      uint32_t v = VQpixels_Load(out, dl->bytes);
      v = put(v, r, dl->rShift, dl->rBits);
      v = put(v, g, dl->gShift, dl->gBits);
      v = put(v, b, dl->bShift, dl->bBits);
      v = put(v, a, dl->aShift, dl->aBits);
      VQpixels_Store(out, dl->bytes, v);
    }
  }
}

// Chooses a converter from the bits per pixel of both formats. Pairs within a size class that the
// converter does not list return with dst untouched, and only size pairs with no converter print
// the two format numbers.
void VQpixels_Convert(void* dst, uint32_t dstRowLength, uint32_t dstFormat, const void* src,
                      uint32_t srcRowLength, uint32_t srcFormat, uint32_t width, uint32_t height,
                      uint8_t blend) {
  const uint32_t sb = VQPixelFormat_BitsPerPixel(srcFormat);
  const uint32_t db = VQPixelFormat_BitsPerPixel(dstFormat);
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  if (!d || !s || width == 0 || height == 0) return;
  // blend only has an effect in the 32-bit-source paths that test it.
  const bool b = blend != 0;
  if (sb == 8 && db == 8) return Convert8(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height);
  if (sb == 16 && db == 16) return Convert16(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height);
  if (sb == 16 && db == 24) return Convert16To24(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height);
  if (sb == 24 && db == 16) return Convert24To16(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height);
  if (sb == 24 && db == 24) return Convert24(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height);
  if (sb == 24 && db == 32) return Convert24To32(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height);
  if (sb == 32 && db == 32) return Convert32(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height, b);
  if (sb == 32 && db == 24) return Convert32To24(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height, b);
  if (sb == 32 && db == 16) return Convert32To16(d, dstRowLength, dstFormat, s, srcRowLength, srcFormat, width, height, b);
  std::printf("src_pixelformat = %d, dst_pixelformat = %d\n", int(srcFormat), int(dstFormat));
}

void VQpixels_CopyRect(void* dst, uint32_t dstWidth, uint32_t dstHeight, uint32_t dstRowLength,
                       uint32_t dstX, uint32_t dstY, uint32_t dstFormat, const void* src,
                       uint32_t srcWidth, uint32_t srcHeight, uint32_t srcRowLength, uint32_t srcX,
                       uint32_t srcY, uint32_t width, uint32_t height, uint32_t srcFormat) {
  // 64-bit sums: a huge x plus a width must not wrap round into range.
  if (uint64_t(dstX) + width > dstWidth || uint64_t(dstY) + height > dstHeight) return;
  // Rejects the whole rectangle when it does not fit either image; nothing is clipped.
  if (uint64_t(srcX) + width > srcWidth || uint64_t(srcY) + height > srcHeight) return;
  const uint32_t dbpp = VQPixelFormat_BytesPerPixel(dstFormat);
  const uint32_t sbpp = VQPixelFormat_BytesPerPixel(srcFormat);
  if (!dst || !src || dbpp == 0 || sbpp == 0) return;
  // Both pointers are moved to the rectangle's corner, and blend is always 1, so copying between
  // identical 32-bit formats mixes by source alpha instead of copying.
  VQpixels_Convert(static_cast<uint8_t*>(dst) + (size_t(dstY) * dstRowLength + dstX) * dbpp,
                   dstRowLength, dstFormat,
                   static_cast<const uint8_t*>(src) + (size_t(srcY) * srcRowLength + srcX) * sbpp,
                   srcRowLength, srcFormat, width, height, 1);
}

namespace {

// Masks of the fields that rescaling averages separately, per 16-bit format.
struct Fields16 {
  uint32_t count;
  uint16_t mask[4];
};
Fields16 FieldsOf16(uint32_t format) {
  switch (format) {
    case VQPF_RGB565: return {3, {0xF800, 0x07E0, 0x001F, 0}};
    case VQPF_ARGB1555: return {4, {0x8000, 0x7C00, 0x03E0, 0x001F}};
    case VQPF_XRGB1555: return {3, {0x7C00, 0x03E0, 0x001F, 0}};
    case VQPF_ARGB4444: return {4, {0xF000, 0x0F00, 0x00F0, 0x000F}};
    // Any other format, including XRGB4444, averages the three 4-bit colour nibbles and skips the
    // top nibble.
    default: return {3, {0x0F00, 0x00F0, 0x000F, 0}};
  }
}

// Bit index of a mask's lowest set bit. Masks passed in are nonzero, which __builtin_ctz requires.
inline uint32_t LowBit(uint32_t mask) { return uint32_t(__builtin_ctz(mask)); }

// Box sampler: sums the box of source pixels [x0, x1) x [y0, y1) per byte or per field and
// writes the truncated mean; the two halving paths are boxes of 2 with their own rounding.
void Average(uint8_t* d, const uint8_t* src, uint32_t srcRow, uint32_t bpp, const Fields16& f16,
             uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint32_t bias) {
  // Callers always pass nonempty ranges, so n is at least 1.
  const uint32_t n = (x1 - x0) * (y1 - y0);
  if (bpp == 2) {
    uint32_t sum[4] = {0, 0, 0, 0};
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const uint32_t v = Load16(src + (size_t(y) * srcRow + x) * 2);
        // Each field is shifted down so that sums of different fields never carry into each other.
        for (uint32_t i = 0; i < f16.count; ++i) sum[i] += (v & f16.mask[i]) >> LowBit(f16.mask[i]);
      }
    uint32_t out = 0;
    for (uint32_t i = 0; i < f16.count; ++i)
      out |= (((sum[i] + bias) / n) << LowBit(f16.mask[i])) & f16.mask[i];
    Store16(d, uint16_t(out));
    return;
  }
  uint32_t sum[4] = {0, 0, 0, 0};
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t* p = src + (size_t(y) * srcRow + x) * bpp;
      for (uint32_t i = 0; i < bpp; ++i) sum[i] += p[i];
    }
  // One sum per byte of the pixel, at most 4 since the 16-bit case returned above; the mean is
  // truncated.
  for (uint32_t i = 0; i < bpp; ++i) d[i] = uint8_t(sum[i] / n);
}

}  // namespace

// Resamples a same-format image to a new size by box averaging. PAL8 is refused because averaging
// indices means nothing.
void VQpixels_Rescale(void* dst, uint32_t dstWidth, uint32_t dstHeight, uint32_t dstRowLength,
                      const void* src, uint32_t srcWidth, uint32_t srcHeight,
                      uint32_t srcRowLength, uint32_t format) {
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  if (!dst || !src || format == VQPF_PAL8 || bpp == 0) return;
  if (dstWidth == 0 || dstHeight == 0 || srcWidth == 0 || srcHeight == 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // Output pixels per source pixel in each direction, so 0.5 means halving and 2 means doubling.
  const float sx = float(dstWidth) / float(srcWidth);
  const float sy = float(dstHeight) / float(srcHeight);
  const Fields16 f16 = FieldsOf16(format);
  // Exact comparison, so only a destination exactly half the source, such as 64 to 32, takes the
  // halving path.
  const bool halfX = sx == 0.5f, halfY = sy == 0.5f;
  if ((halfX && halfY) || (halfX && sy == 1.0f) || (sx == 1.0f && halfY)) {
    // Halving paths: the 16-bit fields round ((sum + n/2) / n); bytes truncate.
    const uint32_t kx = halfX ? 2 : 1, ky = halfY ? 2 : 1;
    // Only the 16-bit field averages round (bias n / 2); byte averages truncate.
    const uint32_t bias = bpp == 2 ? (kx * ky) / 2 : 0;
    for (uint32_t y = 0; y < dstHeight; ++y)
      for (uint32_t x = 0; x < dstWidth; ++x)
        Average(d + (size_t(y) * dstRowLength + x) * bpp, s, srcRowLength, bpp, f16, x * kx,
                x * kx + kx, y * ky, y * ky + ky, bias);
    return;
  }
  // Maps output index i to the source range [a, b), forced nonempty and clamped inside the image.
  // Example: 3 to 2 pixels (scale 0.667) gives [0, 1) then [1, 3); 2 to 4 pixels (scale 2) gives
  // [0, 1), [0, 1), [1, 2), [1, 2).
  auto range = [](uint32_t i, float scale, uint32_t size, uint32_t& a, uint32_t& b) {
    a = uint32_t(float(i) / scale);
    b = uint32_t(float(i + 1) / scale);
    if (b <= a) b = a + 1;
    if (a > size - 1) a = size - 1;
    if (b > size) b = size;
    if (b <= a) b = a + 1;
  };
  for (uint32_t y = 0; y < dstHeight; ++y) {
    uint32_t y0, y1;
    range(y, sy, srcHeight, y0, y1);
    for (uint32_t x = 0; x < dstWidth; ++x) {
      uint32_t x0, x1;
      range(x, sx, srcWidth, x0, x1);
      // Bias 0, so here 16-bit fields also truncate.
      Average(d + (size_t(y) * dstRowLength + x) * bpp, s, srcRowLength, bpp, f16, x0, x1, y0, y1, 0);
    }
  }
}

namespace {
// Where a pixel of a side `to` long samples a side `from` long: the two pixels it lies between
// and the second's weight in 256ths (the centre of pixel d maps to (d + 0.5) * from / to - 0.5,
// the weight rounded to the nearest 256th).
struct MipTap {
  uint32_t first, second, weight;
};
// Works in integers scaled by 2 * to. Example: from = 5, to = 2, d = 0 gives at = 3, first 0,
// second 1 and weight (768 + 2) / 4 = 192, which is 0.75; for from = 4, to = 2 the weight is 128,
// an even average.
MipTap TapOf(uint32_t d, uint32_t from, uint32_t to) {
  const uint64_t twice = 2ull * to;
  // to never exceeds from in NextMipLevel, so at cannot go negative.
  const uint64_t at = (2ull * d + 1) * from - to;  // the place times 2 * to
  MipTap t;
  t.first = uint32_t(at / twice);
  // Clamped at the last pixel, so a one-pixel side samples pixel 0 twice.
  t.second = std::min(from - 1, t.first + 1);
  t.weight = uint32_t((256 * (at % twice) + to) / twice);
  return t;
}
inline uint32_t Lerp256(uint32_t a, uint32_t b, uint32_t weight) {
  // Weighted mix with rounding. Example: a = 10, b = 20, weight 128 gives (1280 + 2560 + 128) >> 8
  // = 15.
  return (a * (256 - weight) + b * weight + 128) >> 8;
}
}  // namespace

// Builds the next, half-sized mip level by bilinear sampling per byte. Both src and dst rows are
// tightly packed, and dst must hold max(1, width / 2) × max(1, height / 2) pixels.
void VQpixels_NextMipLevel(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                           uint32_t bytesPerPixel) {
  if (!dst || !src || width == 0 || height == 0 || bytesPerPixel == 0) return;
  // A side of 1 stays 1, so a 1 × 8 image becomes 1 × 4.
  const uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
  std::vector<MipTap> across(w);
  // Horizontal taps are the same for every row, so they are computed once; the vertical tap
  // changes per row.
  for (uint32_t x = 0; x < w; ++x) across[x] = TapOf(x, width, w);
  const size_t rowBytes = size_t(width) * bytesPerPixel;
  for (uint32_t y = 0; y < h; ++y) {
    const MipTap down = TapOf(y, height, h);
    const uint8_t* upper = src + size_t(down.first) * rowBytes;
    const uint8_t* lower = src + size_t(down.second) * rowBytes;
    uint8_t* out = dst + size_t(y) * w * bytesPerPixel;
    for (uint32_t x = 0; x < w; ++x) {
      const MipTap& t = across[x];
      const size_t a = size_t(t.first) * bytesPerPixel, b = size_t(t.second) * bytesPerPixel;
      for (uint32_t c = 0; c < bytesPerPixel; ++c)
        *out++ = uint8_t(Lerp256(Lerp256(upper[a + c], upper[b + c], t.weight),
                                 Lerp256(lower[a + c], lower[b + c], t.weight), down.weight));
    }
  }
}

uint32_t VQpixels_MipLevelCount(uint32_t width, uint32_t height) {
  // Counts halvings of the shorter side down to 1. Example: 256 × 64 gives 64, 32, 16, 8, 4, 2, 1,
  // so 7 levels; a zero or one-pixel side gives 1.
  uint32_t shorter = std::min(width, height), levels = 1;
  while (shorter > 1) shorter /= 2, ++levels;
  return levels;
}

// Returns false only when the row buffer cannot be allocated, and true when there is nothing to
// flip.
bool VQpixels_FlipVertical(void* pixels, uint32_t /*width*/, uint32_t height, uint32_t rowLength,
                           uint32_t format) {
  // Swaps whole strides, padding included, so width is not needed.
  const size_t rowBytes = RowBytes(rowLength, VQPixelFormat_BytesPerPixel(format));
  if (!pixels || height < 2 || rowBytes == 0) return true;
  auto* tmp = static_cast<uint8_t*>(std::malloc(rowBytes));
  if (!tmp) return false;
  auto* p = static_cast<uint8_t*>(pixels);
  // Row i trades places with row height - 1 - i; with an odd height the middle row stays put.
  for (uint32_t i = 0; i < height / 2; ++i) {
    uint8_t* a = p + size_t(i) * rowBytes;
    uint8_t* b = p + size_t(height - 1 - i) * rowBytes;
    std::memcpy(tmp, a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, tmp, rowBytes);
  }
  std::free(tmp);
  return true;
}

// Mirrors each row's first width pixels within its stride. Returns false only when the scratch row
// cannot be allocated.
bool VQpixels_FlipHorizontal(void* pixels, uint32_t width, uint32_t height, uint32_t rowLength,
                             uint32_t format) {
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  if (!pixels || bpp == 0 || width < 2) return true;
  auto* tmp = static_cast<uint8_t*>(std::malloc(size_t(width) * bpp));
  if (!tmp) return false;
  for (uint32_t y = height; y-- > 0;) {
    uint8_t* row = static_cast<uint8_t*>(pixels) + size_t(y) * RowBytes(rowLength, bpp);
    // The row is copied out first because reversing in place would overwrite pixels not yet moved.
    std::memcpy(tmp, row, size_t(width) * bpp);
    for (uint32_t x = 0; x < width; ++x)
      std::memcpy(row + size_t(x) * bpp, tmp + size_t(width - 1 - x) * bpp, bpp);
  }
  std::free(tmp);
  return true;
}

// Rotates a tightly packed width × height image a quarter turn clockwise, in place. The result is
// height pixels wide and width tall.
bool VQpixels_Rotate90(void* pixels, uint32_t width, uint32_t height, uint32_t /*rowLength*/,
                       uint32_t format) {
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  const size_t bytes = size_t(width) * height * bpp;
  if (!pixels || bytes == 0) return true;
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
  if (!copy) return false;
  // Every output position can overlap a source pixel still needed, so the whole image is read from
  // a copy.
  std::memcpy(copy, pixels, bytes);
  auto* out = static_cast<uint8_t*>(pixels);
  // Source (x, y) goes to row x, column height - 1 - y. Example in a 3 × 2 image: the top-left
  // pixel lands at the top-right of the new 2 × 3 image.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      std::memcpy(out + (size_t(x) * height + (height - 1 - y)) * bpp,
                  copy + (size_t(y) * width + x) * bpp, bpp);
  std::free(copy);
  return true;
}
