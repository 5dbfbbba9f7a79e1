/*
 * Reads and writes image files in memory or on disk: TGA, BMP and JPEG, plus the engine's own .vqp
 * layout, with PCX and PNG recognised by name only to fail. Reading loads the whole file, then
 * VQimage_ReadMemory picks one decoder, which parses through a bounded Reader, checks the image
 * size with ImageBytes before allocating, and hands back a pixel block and an optional 256-entry
 * palette. Writing checks its arguments once in Encode, builds the whole file in an ImageWriter,
 * then copies it to a malloc'd block or writes it to disk in one call. Every failure sets
 * g_VQerror and returns null or false; the run-length packer and unpacker serve the .vqp format.
 */
#include "Zentri/resources/VQImageFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Zentri/resources/VQBlit.h"
#include "Zentri/resources/VQImageIO.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/util/VQbytes.h"
#include "Zentri/util/VQerror.h"
#include "Zentri/util/VQfileio.h"
#include "Zentri/util/VQfile.h"
#include "Zentri/util/VQscramble.h"
#include "host/image/jpeg_codec.h"

// JPEG quality that EncodeJpeg passes to the host encoder; VQimage_WriteJpeg sets it for one call
// and then puts the old value back.
int g_VQjpegQuality = 100;

namespace {

// Bounded little-endian reader over a byte range.
struct Reader {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  // Bytes and Skip never move pos past size, so this cannot wrap; DecodeBmp sets pos directly, but
  // only after checking it against size.
  size_t Left() const { return size - pos; }
  // All or nothing: a short read copies nothing and leaves pos alone, so every caller can bail out
  // on false. A count of 0 succeeds without touching out.
  bool Bytes(void* out, size_t n) {
    if (n > Left()) return false;
    if (n) std::memcpy(out, p + pos, n);
    pos += n;
    return true;
  }
  bool Skip(size_t n) {
    if (n > Left()) return false;
    pos += n;
    return true;
  }
  bool U8(uint8_t& v) { return Bytes(&v, 1); }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    v = uint16_t(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  // Points at the unread bytes; callers must check Left() themselves before reading through it.
  const uint8_t* Here() const { return p + pos; }
};

// The engine's little-endian writer over its own buffer.
struct ImageWriter : VQByteWriter {
  std::vector<uint8_t> bytes;
  // Everything the VQByteWriter methods emit lands in `bytes`, which Encode's callers then copy
  // out or write to disk.
  ImageWriter() : VQByteWriter(bytes) {}
  void Raw(const void* data, size_t n) { Bytes(data, n); }
};

// Owns a std::malloc'd block until released.
struct Block {
  uint8_t* p = nullptr;
  Block() = default;
  explicit Block(size_t n) { Allocate(n); }
  ~Block() { std::free(p); }
  uint8_t* Allocate(size_t n) {
    std::free(p);
    // calloc, so a block of size 0 still gives a non-null pointer, and unset bytes read as 0 (TGA
    // palette entries the map never fills stay 0).
    p = static_cast<uint8_t*>(std::calloc(n ? n : 1, 1));
    return p;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // Hands ownership to the caller, who frees with std::free; until then every early return in a
  // decoder frees the block through the destructor.
  uint8_t* Release() {
    uint8_t* r = p;
    p = nullptr;
    return r;
  }
};

// Lets a decoder set the engine error and give null in one `return Fail(...)`.
uint8_t* Fail(int32_t code) {
  g_VQerror = code;
  return nullptr;
}

// Checked size of a width x height image of bpp bytes a pixel; 0 when out of range.
uint64_t ImageBytes(uint32_t width, uint32_t height, uint32_t bpp) {
  // Widened to 64 bits before multiplying, so 65535 x 65535 cannot wrap; for example 640 x 480 at
  // 3 bytes gives 921600 when inside both limits.
  const uint64_t pixels = uint64_t(width) * height;
  if (pixels == 0 || pixels > VQIMAGE_MAX_PIXELS) return 0;
  const uint64_t bytes = pixels * bpp;
  return bytes <= VQIMAGE_MAX_BYTES ? bytes : 0;
}

// ---------------------------------------------------------------------------------------------
// ".vqp"

uint8_t* DecodeVqp(Reader& r, uint32_t* w, uint32_t* h, uint32_t* f, uint8_t** pal,
                   VQImageInfo* info) {
  // Header: five little-endian u32s (width, height, format, packing, data size), then a palette
  // for format VQPF_PAL8, then the data.
  uint32_t width, height, format, packing, dataSize;
  if (!r.U32(width) || !r.U32(height) || !r.U32(format) || !r.U32(packing) || !r.U32(dataSize))
    return Fail(VQERR_FILE_TYPE);
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  // A format with no known pixel size or an unknown packing is refused before any allocation.
  if (bpp == 0 || packing > VQIMAGE_RUNLENGTH) return Fail(VQERR_FILE_TYPE);
  const uint64_t bytes = ImageBytes(width, height, bpp);
  if (bytes == 0) return Fail(VQERR_FILE_TYPE);
  // Header facts are reported even when the body below turns out to be bad.
  if (info) {
    info->width = width;
    info->height = height;
    info->format = format;
    info->packing = packing;
    info->dataSize = dataSize;
  }
  Block palette;
  if (format == VQPF_PAL8) {
    palette.Allocate(VQPALETTE_BYTES);
    if (!palette.p) return Fail(VQERR_OUT_OF_MEMORY);
    if (!r.Bytes(palette.p, VQPALETTE_BYTES)) return Fail(VQERR_FILE_TYPE);
  }
  if (dataSize > r.Left()) return Fail(VQERR_FILE_TYPE);
  // Raw data must be exactly the image, no more and no less.
  if (packing == VQIMAGE_RAW && dataSize != bytes) return Fail(VQERR_FILE_TYPE);
  // A packet of 1 + bpp bytes yields at most 128 pixels: a larger image cannot be in the data.
  if (packing == VQIMAGE_RUNLENGTH && bytes / bpp > uint64_t(dataSize) / (1 + bpp) * 128 + 128)
    return Fail(VQERR_FILE_TYPE);
  Block pixels{size_t(bytes)};
  if (!pixels.p) return Fail(VQERR_OUT_OF_MEMORY);
  if (packing == VQIMAGE_RAW) {
    // The read cannot fail: dataSize was checked against Left() above.
    r.Bytes(pixels.p, dataSize);
    // EncodeVqp applies VQscramble_Builtin to the data after packing; reading applies it to the
    // same bytes before unpacking.
    VQscramble_Builtin(pixels.p, dataSize);
  } else {
    Block packed{dataSize};
    if (!packed.p) return Fail(VQERR_OUT_OF_MEMORY);
    r.Bytes(packed.p, dataSize);
    VQscramble_Builtin(packed.p, dataSize);
    size_t outSize = size_t(bytes);
    // The unpacker's buffer-too-small and truncation errors are all turned into a file-type error
    // here.
    if (!VQpixels_UnpackRuns(pixels.p, &outSize, packed.p, dataSize, bpp)) {
      return Fail(VQERR_FILE_TYPE);
    }
    // Data that fills fewer pixels than the header promises is refused too.
    if (outSize != bytes) return Fail(VQERR_FILE_TYPE);
  }
  *w = width;
  *h = height;
  *f = format;
  *pal = palette.Release();
  return pixels.Release();
}

// Copies a buffer's rows into one tightly packed block (the row length applied).
std::vector<uint8_t> TightRows(const void* pixels, uint32_t width, uint32_t height,
                               uint32_t rowLength, uint32_t bpp) {
  // rowLength is in pixels: width 3, rowLength 4, bpp 2 copies 6 bytes per row from byte offsets
  // 0, 8, 16 and so on.
  std::vector<uint8_t> out(size_t(width) * height * bpp);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + size_t(y) * width * bpp,
                static_cast<const uint8_t*>(pixels) + size_t(y) * rowLength * bpp,
                size_t(width) * bpp);
  return out;
}

bool EncodeVqp(ImageWriter& w, const void* pixels, uint32_t width, uint32_t height,
               uint32_t rowLength, uint32_t format, const uint8_t* palette, uint32_t packing) {
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  if (packing > VQIMAGE_RUNLENGTH) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  std::vector<uint8_t> data = TightRows(pixels, width, height, rowLength, bpp);
  if (packing == VQIMAGE_RUNLENGTH) {
    // Each packet adds one header byte to at least one pixel of data, so the output is at most
    // twice the input; the extra 2 bytes cover an empty input.
    std::vector<uint8_t> packed(data.size() * 2 + 2);
    size_t size = packed.size();
    if (!VQpixels_PackRuns(packed.data(), &size, data.data(), data.size(), bpp)) return false;
    packed.resize(size);
    data.swap(packed);
  }
  // The header's size field is a u32, so larger data cannot be described.
  if (data.size() > 0xFFFFFFFFu) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  w.U32(width);
  w.U32(height);
  w.U32(format);
  w.U32(packing);
  w.U32(uint32_t(data.size()));
  // The palette is written as given, VQPALETTE_BYTES bytes, not scrambled.
  if (format == VQPF_PAL8) w.Raw(palette, VQPALETTE_BYTES);
  VQscramble_Builtin(data.data(), data.size());
  w.Raw(data.data(), data.size());
  return true;
}

// ---------------------------------------------------------------------------------------------
// TGA

uint8_t* DecodeTga(Reader& r, uint32_t* w, uint32_t* h, uint32_t* f, uint8_t** pal,
                   VQImageInfo* info) {
  // The 18-byte TGA header, read in file order.
  uint8_t idLength, cmapType, imageType, cmapBits, bits, descriptor;
  uint16_t cmapFirst, cmapLength, xOrigin, yOrigin, width, height;
  if (!r.U8(idLength) || !r.U8(cmapType) || !r.U8(imageType) || !r.U16(cmapFirst) ||
      !r.U16(cmapLength) || !r.U8(cmapBits) || !r.U16(xOrigin) || !r.U16(yOrigin) ||
      !r.U16(width) || !r.U16(height) || !r.U8(bits) || !r.U8(descriptor))
    return Fail(VQERR_FILE_TYPE);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Fail(VQERR_NOT_SUPPORTED);
  // Types 9 to 11 are the run-length forms of types 1 to 3 (colour-mapped, true-colour,
  // greyscale); anything else fails the range check below.
  const bool rle = imageType >= 9;
  const uint32_t kind = rle ? imageType - 8u : imageType;
  if (kind < 1 || kind > 3) return Fail(VQERR_FILE_TYPE);
  const uint32_t bpp = bits / 8u;
  // Indexed by bytes a pixel, 1 to 4, which the bit-count check above guarantees.
  static constexpr uint32_t kFormats[5] = {0, VQPF_PAL8, VQPF_XRGB1555, VQPF_BGR888, VQPF_BGRA8888};
  const uint32_t format = kFormats[bpp];
  const uint64_t bytes = ImageBytes(width, height, bpp);
  if (bytes == 0) return Fail(VQERR_FILE_TYPE);
  if (info) {
    info->width = width;
    info->height = height;
    info->format = format;
    info->tgaImageType = imageType;
    info->tgaDescriptor = descriptor;
    // The ID text is copied only when info is wanted; the skip below covers both paths.
    if (idLength > r.Left()) return Fail(VQERR_FILE_TYPE);
    std::memcpy(info->tgaId, r.Here(), idLength);
    info->tgaId[idLength] = 0;
  }
  if (!r.Skip(idLength)) return Fail(VQERR_FILE_TYPE);

  Block palette;
  if (format == VQPF_PAL8) {
    palette.Allocate(VQPALETTE_BYTES);
    if (!palette.p) return Fail(VQERR_OUT_OF_MEMORY);
  }
  if (cmapType != 0) {
    if (cmapBits != 15 && cmapBits != 16 && cmapBits != 24 && cmapBits != 32)
      return Fail(VQERR_NOT_SUPPORTED);
    // 15- and 16-bit entries both take 2 bytes.
    const uint32_t entryBytes = (cmapBits + 7u) / 8u;
    // Entries land at their own index (first index + i); those at 256 and beyond are read
    // past and dropped, so a long map cannot overrun the 256-entry palette.
    for (uint32_t i = 0; i < cmapLength; ++i) {
      uint8_t e[4] = {0, 0, 0, 255};
      if (!r.Bytes(e, entryBytes)) return Fail(VQERR_FILE_TYPE);
      const uint32_t index = uint32_t(cmapFirst) + i;
      // Without a palette (a true-colour image that carries a map) the entries are still read so
      // the pixel data starts at the right place.
      if (!palette.p || index >= VQPALETTE_ENTRIES) continue;
      uint8_t* out = palette.p + index * 4;
      if (entryBytes == 2) {
        const uint32_t v = uint32_t(e[0] | (e[1] << 8));
        // The three 5-bit fields, top field first, go to bytes 0, 1, 2, each scaled by 8: 31
        // becomes 248.
        out[0] = uint8_t(((v >> 10) & 31) << 3);
        out[1] = uint8_t(((v >> 5) & 31) << 3);
        out[2] = uint8_t((v & 31) << 3);
        out[3] = 255;
      } else {
        // File entries hold blue, green, red (and alpha) order; the palette keeps them reversed
        // into bytes 0 to 2, and EncodeTga reverses them back.
        out[0] = e[2];
        out[1] = e[1];
        out[2] = e[0];
        out[3] = entryBytes == 4 ? e[3] : 255;
      }
    }
  }
  // An 8-bit greyscale image gets an identity ramp, entry i = (i, i, i, 255), replacing any map it
  // carried.
  if (kind == 3 && palette.p) {
    for (uint32_t i = 0; i < VQPALETTE_ENTRIES; ++i) {
      palette.p[i * 4] = palette.p[i * 4 + 1] = palette.p[i * 4 + 2] = uint8_t(i);
      palette.p[i * 4 + 3] = 255;
    }
  }
  if (!rle && bytes > r.Left()) return Fail(VQERR_FILE_TYPE);
  // Same bound as for .vqp, but against all the bytes left in the file.
  if (rle && bytes / bpp > uint64_t(r.Left()) / (1 + bpp) * 128 + 128) return Fail(VQERR_FILE_TYPE);
  Block pixels{size_t(bytes)};
  if (!pixels.p) return Fail(VQERR_OUT_OF_MEMORY);
  if (!rle) {
    r.Bytes(pixels.p, size_t(bytes));
  } else {
    // Packets may run across rows but never past the last pixel.
    const uint64_t total = uint64_t(width) * height;
    uint64_t done = 0;
    while (done < total) {
      uint8_t c;
      if (!r.U8(c)) return Fail(VQERR_FILE_TYPE);
      const uint32_t count = (c & 0x7Fu) + 1u;
      // A packet may cross rows but must not run past the last pixel.
      if (count > total - done) return Fail(VQERR_FILE_TYPE);
      uint8_t* out = pixels.p + done * bpp;
      if (c & 0x80) {
        uint8_t px[4];
        if (!r.Bytes(px, bpp)) return Fail(VQERR_FILE_TYPE);
        for (uint32_t i = 0; i < count; ++i) std::memcpy(out + size_t(i) * bpp, px, bpp);
      } else if (!r.Bytes(out, size_t(count) * bpp)) {
        return Fail(VQERR_FILE_TYPE);
      }
      done += count;
    }
  }
  // With bit 0x20 set the file holds the top row first; flipping makes the result bottom row first
  // like a file without it.
  if (descriptor & 0x20) VQpixels_FlipVertical(pixels.p, width, height, width, format);
  *w = width;
  *h = height;
  *f = format;
  *pal = palette.Release();
  return pixels.Release();
}

bool EncodeTga(ImageWriter& w, const void* pixels, uint32_t width, uint32_t height,
               uint32_t rowLength, uint32_t format, const uint8_t* palette, bool bottomUp) {
  // Width and height are 16-bit header fields.
  if (width > 0xFFFF || height > 0xFFFF) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  const bool mapped = format == VQPF_PAL8;
  w.U8(0);                // ID length
  w.U8(mapped ? 1 : 0);   // colour-map type
  w.U8(mapped ? 1 : 2);   // image type: colour-mapped or true-colour, uncompressed
  w.U16(0);               // first colour-map index
  w.U16(mapped ? 256 : 0);
  w.U8(mapped ? 24 : 0);  // colour-map entry size
  w.U16(0);
  w.U16(0);
  w.U16(width);
  w.U16(height);
  w.U8(bpp * 8);
  // Bit 0x20 tells readers the rows are stored top row first; DecodeTga flips such files back.
  w.U8(bottomUp ? 0x00 : 0x20);
  if (mapped) {
    for (uint32_t i = 0; i < VQPALETTE_ENTRIES; ++i) {
      // 24-bit map entries, bytes 2, 1, 0 of each 4-byte palette entry, the reverse of DecodeTga's
      // order.
      w.U8(palette[i * 4 + 2]);
      w.U8(palette[i * 4 + 1]);
      w.U8(palette[i * 4]);
    }
  }
  // TGA stores 16-bit pixels as 1-5-5-5, 24-bit as b, g, r and 32-bit as b, g, r, a. Formats
  // already in that layout go out as stored; the others through the blitter.
  uint32_t fileFormat = format;
  // The row buffer and the header's bit count are both sized from the source format, so each
  // target here must keep the source's bytes a pixel.
  switch (format) {
    case VQPF_RGB565: case VQPF_XRGB4444: fileFormat = VQPF_XRGB1555; break;
    case VQPF_ARGB4444: fileFormat = VQPF_ARGB1555; break;
    case VQPF_RGB888: fileFormat = VQPF_BGR888; break;
    case VQPF_ABGR8888: case VQPF_ARGB8888: case VQPF_RGBA8888: fileFormat = VQPF_BGRA8888; break;
    case VQPF_XBGR8888: case VQPF_XRGB8888: case VQPF_RGBX8888: fileFormat = VQPF_BGRX8888; break;
    default: break;
  }
  std::vector<uint8_t> row(size_t(width) * bpp);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = static_cast<const uint8_t*>(pixels) + size_t(y) * rowLength * bpp;
    if (fileFormat == format) {
      w.Raw(src, row.size());
    } else {
      // Conversion goes one row at a time through `row`, so no full converted copy is ever held.
      VQpixels_Blit(row.data(), width, fileFormat, nullptr, 0, src, width, 1, width, format,
                    VQBlitOptions{});
      w.Raw(row.data(), row.size());
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// BMP

uint8_t* DecodeBmp(Reader& r, uint32_t* w, uint32_t* h, uint32_t* f, uint8_t** pal,
                   VQImageInfo* info) {
  uint16_t magic, planes, bitCount;
  uint32_t fileSize, reserved, offBits, infoSize, compression;
  uint32_t widthRaw, heightRaw;
  if (!r.U16(magic) || !r.U32(fileSize) || !r.U32(reserved) || !r.U32(offBits) || magic != 0x4D42)
    return Fail(VQERR_BAD_HEADER);
  // An info header shorter than 40 bytes is refused; the 20 skipped bytes finish those 40 (the
  // fields read here take 20).
  if (!r.U32(infoSize) || infoSize < 40 || !r.U32(widthRaw) || !r.U32(heightRaw) ||
      !r.U16(planes) || !r.U16(bitCount) || !r.U32(compression) || !r.Skip(20))
    return Fail(VQERR_BAD_HEADER);
  // Only uncompressed 24-bit files are read.
  if (bitCount != 24 || compression != 0) return Fail(VQERR_NOT_SUPPORTED);
  const int32_t width = int32_t(widthRaw), heightSigned = int32_t(heightRaw);
  // A negative height marks rows stored top row first.
  const bool topDown = heightSigned < 0;
  // INT32_MIN is excluded because negating it would overflow.
  if (width <= 0 || heightSigned == 0 || heightSigned == INT32_MIN) return Fail(VQERR_BAD_HEADER);
  const uint32_t height = uint32_t(topDown ? -heightSigned : heightSigned);
  const uint64_t bytes = ImageBytes(uint32_t(width), height, 3);
  if (bytes == 0) return Fail(VQERR_FILE_TYPE);
  // Pixel data starts at the header's offset when that lies past the headers, else right
  // after them.
  const size_t headers = 14 + size_t(infoSize);
  // For example offBits 0 with a 40-byte info header starts the pixels at byte 54.
  size_t start = offBits >= headers ? offBits : headers;
  if (start > r.size) return Fail(VQERR_FILE_TYPE);
  r.pos = start;
  const size_t rowBytes = size_t(width) * 3;
  // Rows are padded to 4 bytes: width 5 gives 15-byte rows in 16-byte strides.
  const size_t stride = (rowBytes + 3) & ~size_t(3);
  // The last row needs no padding, hence stride x (height - 1) + rowBytes; height is at least 1
  // here.
  if (uint64_t(stride) * (height - 1) + rowBytes > r.Left()) return Fail(VQERR_FILE_TYPE);
  Block pixels{size_t(bytes)};
  if (!pixels.p) return Fail(VQERR_OUT_OF_MEMORY);
  for (uint32_t y = 0; y < height; ++y) {
    // Rows keep the file's bottom-up order; a top-down file (negative height) is reversed so the
    // result is bottom row first either way.
    const uint32_t dy = topDown ? height - 1 - y : y;
    std::memcpy(pixels.p + size_t(dy) * rowBytes, r.Here() + size_t(y) * stride, rowBytes);
  }
  if (info) {
    info->width = uint32_t(width);
    info->height = height;
    info->format = VQPF_BGR888;
  }
  *w = uint32_t(width);
  *h = height;
  *f = VQPF_BGR888;
  *pal = nullptr;
  return pixels.Release();
}

// ---------------------------------------------------------------------------------------------
// JPEG

uint8_t* DecodeJpeg(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h, uint32_t* f,
                    uint8_t** pal, VQImageInfo* info) {
  char message[256] = {};
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  // The host codec enforces the pixel limit itself and writes its error text into message for the
  // log.
  if (!host::jpeg_decode(data, size, VQIMAGE_MAX_PIXELS, &pixels, &width, &height, message,
                         sizeof message)) {
    VQimage_Log("JPEG Fatal Error: %s\n", message);
    return Fail(VQERR_FILE_TYPE);
  }
  if (info) {
    info->width = width;
    info->height = height;
    info->format = VQPF_RGB888;
    uint32_t pw, ph, comps = 0;
    // A second pass only for the component count; if it fails, jpegComponents keeps its reset
    // value.
    if (host::jpeg_probe(data, size, &pw, &ph, &comps, nullptr, 0)) info->jpegComponents = comps;
  }
  *w = width;
  *h = height;
  *f = VQPF_RGB888;
  *pal = nullptr;
  return pixels;
}

// JPEG takes red, green, blue rows, top row first: any source format is brought into that
// shape first (format 1 through its palette, the others through the blitter).
bool EncodeJpeg(ImageWriter& w, const void* pixels, uint32_t width, uint32_t height,
                uint32_t rowLength, uint32_t format, const uint8_t* palette, bool bottomUp) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  const uint32_t bpp = VQPixelFormat_BytesPerPixel(format);
  for (uint32_t y = 0; y < height; ++y) {
    // Output rows are top row first: a bottom-up source is read from its last row.
    const uint32_t sy = bottomUp ? height - 1 - y : y;
    const uint8_t* src = static_cast<const uint8_t*>(pixels) + size_t(sy) * rowLength * bpp;
    uint8_t* out = rgb.data() + size_t(y) * width * 3;
    if (format == VQPF_PAL8) {
      // Each index picks a 4-byte palette entry, of which the first 3 bytes are copied.
      for (uint32_t x = 0; x < width; ++x) std::memcpy(out + x * 3, palette + src[x] * 4, 3);
    } else if (format == VQPF_RGB888) {
      std::memcpy(out, src, size_t(width) * 3);
    } else {
      VQpixels_Blit(out, width, VQPF_RGB888, nullptr, 0, src, width, 1, width, format,
                    VQBlitOptions{});
    }
  }
  char message[256] = {};
  uint8_t* jpeg = nullptr;
  size_t jpegSize = 0;
  if (!host::jpeg_encode(rgb.data(), width, height, g_VQjpegQuality, &jpeg, &jpegSize, message,
                         sizeof message)) {
    VQimage_Log("JPEG Fatal Error: %s\n", message);
    return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  }
  w.Raw(jpeg, jpegSize);
  // The host encoder's block is freed once its bytes are in the writer.
  std::free(jpeg);
  return true;
}

}  // namespace

uint32_t VQimage_TypeFromName(const char* name) {
  // A null name gives VQIMAGE_UNKNOWN; otherwise the extension decides.
  return name ? uint32_t(VQfile_TypeFromExtension(name)) : VQIMAGE_UNKNOWN;
}

uint8_t* VQimage_ReadMemory(const uint8_t* data, size_t size, uint32_t fileType, uint32_t* width,
                            uint32_t* height, uint32_t* format, uint8_t** palette,
                            VQImageInfo* info) {
  uint32_t w = 0, h = 0, f = 0;
  uint8_t* pal = nullptr;
  uint8_t* pixels = nullptr;
  if (info) {
    *info = VQImageInfo{};
    info->fileType = fileType;
  }
  // Null data reads as empty, so the header reads fail with a file-type error rather than touching
  // memory; JPEG takes data and size as given.
  Reader r{data, data ? size : 0};
  switch (fileType) {
    case VQIMAGE_TGA: pixels = DecodeTga(r, &w, &h, &f, &pal, info); break;
    case VQIMAGE_JPEG: pixels = DecodeJpeg(data, size, &w, &h, &f, &pal, info); break;
    case VQIMAGE_VQP: pixels = DecodeVqp(r, &w, &h, &f, &pal, info); break;
    case VQIMAGE_BMP: pixels = DecodeBmp(r, &w, &h, &f, &pal, info); break;
    // PCX and PNG are recognised by name but not decoded.
    case VQIMAGE_PCX:
    case VQIMAGE_PNG: return Fail(VQERR_UNSUPPORTED_OPERATION);
    default: return Fail(VQERR_FILE_TYPE);
  }
  // On failure the decoder has set g_VQerror and no output is written.
  if (!pixels) return nullptr;
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = f;
  if (palette) *palette = pal;
  else std::free(pal);
  return pixels;
}

uint8_t* VQimage_ReadFile(const char* path, uint32_t* width, uint32_t* height, uint32_t* format,
                          uint8_t** palette, VQImageInfo* info) {
  if (palette) *palette = nullptr;
  if (!path) return Fail(VQERR_INVALID_ARGUMENT);
  const uint32_t type = VQimage_TypeFromName(path);
  if (type == VQIMAGE_UNKNOWN) return Fail(VQERR_FILE_TYPE);
  // PCX and PNG fail without opening the file.
  if (type == VQIMAGE_PCX || type == VQIMAGE_PNG) return VQimage_ReadUnsupported(path, width, height);
  std::vector<uint8_t> bytes;
  if (!vqfileio::ReadWholeFile(path, bytes, VQERR_OPEN_INPUT)) {
    if (type == VQIMAGE_JPEG) VQimage_Log("Jpeg cannot open '%s'\n", path);
    // The error code depends on the type: BMP gives VQERR_OPEN_INPUT, the others
    // VQERR_FILE_ACCESS; JPEG also logs the path.
    return Fail(type == VQIMAGE_BMP ? VQERR_OPEN_INPUT : VQERR_FILE_ACCESS);
  }
  return VQimage_ReadMemory(bytes.data(), bytes.size(), type, width, height, format, palette, info);
}

namespace {
bool Encode(ImageWriter& out, const void* pixels, uint32_t width, uint32_t height,
            uint32_t rowLength, uint32_t format, const uint8_t* palette, bool bottomUp,
            uint32_t fileType, uint32_t packing) {
  // The size is checked at 4 bytes a pixel whatever the format, and rowLength (in pixels) must
  // cover the width; a palette is required only for VQPF_PAL8.
  if (!pixels || width == 0 || height == 0 || VQPixelFormat_BytesPerPixel(format) == 0 ||
      rowLength < width || (format == VQPF_PAL8 && !palette) ||
      ImageBytes(width, height, 4) == 0)
    return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  switch (fileType) {
    case VQIMAGE_TGA: return EncodeTga(out, pixels, width, height, rowLength, format, palette, bottomUp);
    case VQIMAGE_JPEG: return EncodeJpeg(out, pixels, width, height, rowLength, format, palette, bottomUp);
    case VQIMAGE_VQP: return EncodeVqp(out, pixels, width, height, rowLength, format, palette, packing);
    // BMP, PCX and PNG can be read but not written.
    default: return VQerror_Fail(VQERR_FILE_TYPE);
  }
}
}  // namespace

bool VQimage_WriteMemory(const void* pixels, uint32_t width, uint32_t height, uint32_t rowLength,
                         uint32_t format, const uint8_t* palette, bool bottomUp,
                         uint32_t fileType, uint32_t packing, uint8_t** out, size_t* outSize) {
  *out = nullptr;
  *outSize = 0;
  ImageWriter w;
  if (!Encode(w, pixels, width, height, rowLength, format, palette, bottomUp, fileType, packing))
    return false;
  *out = static_cast<uint8_t*>(std::malloc(w.bytes.size()));
  if (!*out) return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  std::memcpy(*out, w.bytes.data(), w.bytes.size());
  *outSize = w.bytes.size();
  return true;
}

bool VQimage_WriteFile(const void* pixels, uint32_t width, uint32_t height, uint32_t rowLength,
                       uint32_t format, const uint8_t* palette, bool bottomUp, const char* path,
                       uint32_t fileType, uint32_t packing) {
  if (!path) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  ImageWriter w;
  if (!Encode(w, pixels, width, height, rowLength, format, palette, bottomUp, fileType, packing))
    return false;
  if (!vqfileio::WriteWholeFile(path, w.bytes.data(), w.bytes.size())) {
    if (fileType == VQIMAGE_JPEG) VQimage_Log("Jpeg : Can't open %s\n", path);
    // VQP gives VQERR_CREATE_OUTPUT, the other types VQERR_FILE_ACCESS.
    return VQerror_Fail(fileType == VQIMAGE_VQP ? VQERR_CREATE_OUTPUT : VQERR_FILE_ACCESS);
  }
  return true;
}

// Packets: a header byte, high bit set for a run of (low 7 bits + 1) copies of one pixel, clear
// for that many literal pixels. A B C C (1-byte pixels) packs to 01 A B 81 C.
bool VQpixels_PackRuns(uint8_t* dst, size_t* dstSize, const uint8_t* src, size_t srcSize,
                       uint32_t pixelSize) {
  if (pixelSize < 1 || pixelSize > 4 || srcSize % pixelSize != 0 || !dstSize)
    return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  const size_t n = srcSize / pixelSize;
  const size_t cap = *dstSize;
  size_t out = 0;
  auto same = [&](size_t a, size_t b) {
    return std::memcmp(src + a * pixelSize, src + b * pixelSize, pixelSize) == 0;
  };
  size_t i = 0;
  while (i < n) {
    // Two equal neighbours always start a run, up to 128 pixels.
    if (i + 1 < n && same(i, i + 1)) {
      size_t run = 2;
      while (run < 128 && i + run < n && same(i, i + run)) ++run;
      if (out + 1 + pixelSize > cap) return VQerror_Fail(VQERR_BUFFER_TOO_SMALL);
      dst[out++] = uint8_t(0x80 | (run - 1));
      std::memcpy(dst + out, src + i * pixelSize, pixelSize);
      out += pixelSize;
      i += run;
    } else {
      size_t count = 1;
      // A literal stops before any pair that could start a run, and at 128 pixels.
      while (count < 128 && i + count < n && !(i + count + 1 < n && same(i + count, i + count + 1)))
        ++count;
      // *dstSize gives the capacity on entry and the bytes written on success; on overflow it is
      // left unchanged.
      if (out + 1 + count * pixelSize > cap) return VQerror_Fail(VQERR_BUFFER_TOO_SMALL);
      dst[out++] = uint8_t(count - 1);
      std::memcpy(dst + out, src + i * pixelSize, count * pixelSize);
      out += count * pixelSize;
      i += count;
    }
  }
  *dstSize = out;
  return true;
}

bool VQpixels_UnpackRuns(uint8_t* dst, size_t* dstSize, const uint8_t* src, size_t srcSize,
                         uint32_t pixelSize) {
  if (pixelSize < 1 || pixelSize > 4 || !dstSize) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  const size_t cap = *dstSize;
  size_t in = 0, out = 0;
  while (in < srcSize) {
    const uint8_t c = src[in++];
    const size_t count = (c & 0x7Fu) + 1u;
    // cap - out cannot wrap: out never exceeds cap. A packet that would overflow the output fails
    // before writing.
    if (count * pixelSize > cap - out) return VQerror_Fail(VQERR_BUFFER_TOO_SMALL);
    if (c & 0x80) {
      // A run packet needs its one pixel; a literal packet needs all its pixels in the input.
      if (pixelSize > srcSize - in) return VQerror_Fail(VQERR_FILE_TYPE);
      for (size_t k = 0; k < count; ++k) std::memcpy(dst + out + k * pixelSize, src + in, pixelSize);
      in += pixelSize;
    } else {
      if (count * pixelSize > srcSize - in) return VQerror_Fail(VQERR_FILE_TYPE);
      std::memcpy(dst + out, src + in, count * pixelSize);
      in += count * pixelSize;
    }
    out += count * pixelSize;
  }
  *dstSize = out;
  return true;
}

namespace {
uint8_t* ReadTyped(const char* path, uint32_t type, uint32_t* width, uint32_t* height, uint32_t* format,
                   uint8_t** palette) {
  // Like VQimage_ReadFile but with the type fixed by the caller rather than the file name, and
  // without info.
  if (palette) *palette = nullptr;
  if (!path) return Fail(VQERR_INVALID_ARGUMENT);
  std::vector<uint8_t> bytes;
  if (!vqfileio::ReadWholeFile(path, bytes, VQERR_OPEN_INPUT)) {
    if (type == VQIMAGE_JPEG) VQimage_Log("Jpeg cannot open '%s'\n", path);
    return Fail(type == VQIMAGE_BMP ? VQERR_OPEN_INPUT : VQERR_FILE_ACCESS);
  }
  return VQimage_ReadMemory(bytes.data(), bytes.size(), type, width, height, format, palette);
}
}  // namespace

uint8_t* VQimage_ReadTga(const char* path, uint32_t* width, uint32_t* height, uint32_t* format,
                         uint8_t** palette) {
  return ReadTyped(path, VQIMAGE_TGA, width, height, format, palette);
}

bool VQimage_WriteTga(const char* path, const void* pixels, uint32_t width, uint32_t height,
                      uint32_t rowLength, uint32_t format, const uint8_t* palette, bool bottomUp) {
  return VQimage_WriteFile(pixels, width, height, rowLength, format, palette, bottomUp, path, VQIMAGE_TGA, 0);
}

uint8_t* VQimage_ReadBmp(const char* path, uint32_t* width, uint32_t* height) {
  // No format output: BMP always decodes to VQPF_BGR888.
  return ReadTyped(path, VQIMAGE_BMP, width, height, nullptr, nullptr);
}

// Always fails with VQERR_UNSUPPORTED_OPERATION; the arguments are not read.
uint8_t* VQimage_ReadUnsupported(const char*, uint32_t*, uint32_t*) {
  return Fail(VQERR_UNSUPPORTED_OPERATION);
}

uint8_t* VQimage_ReadJpeg(const char* path, uint32_t* width, uint32_t* height) {
  // No format output: JPEG always decodes to VQPF_RGB888.
  return ReadTyped(path, VQIMAGE_JPEG, width, height, nullptr, nullptr);
}

bool VQimage_WriteJpeg(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height, int quality) {
  const int saved = g_VQjpegQuality;
  // Quality is clamped to 1..100 and the previous global is restored whether or not the write
  // succeeds.
  g_VQjpegQuality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  // rgb is tightly packed (row length = width), top row first.
  const bool ok = VQimage_WriteFile(rgb, width, height, width, VQPF_RGB888, nullptr, false, path, VQIMAGE_JPEG, 0);
  g_VQjpegQuality = saved;
  return ok;
}
