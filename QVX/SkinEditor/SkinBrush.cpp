/*
 * Builds, flips, turns and resamples brush textures, and turns paint-area points into texels to
 * stamp at. Each texture function reads its source through ReadBgra into a vector of BGRA bytes,
 * rewrites the bytes and makes a new BGRA8888 texture through MakeTexture, returning null when the
 * read or the creation fails. SkinBrushState holds the single brush texture that SkinBrush_Stamp
 * paints with, and Stamp refuses until Set has cleared notReady. SkinBrush_Texel gives the texel
 * that Stamp then centres the brush on.
 */
#include "QVX/SkinEditor/SkinBrush.h"

#include <algorithm>
#include <new>
#include <vector>

#include "QVX/SkinEditor/VQTextureLayer.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQTexture.h"

void SkinBrushState::Set(VQTexture* texture, bool eraser) {
  // A null texture leaves the old brush, its size and notReady as they were.
  if (!texture) return;
  // The old brush is released before the new one is stored, so this state releases the new texture
  // on the next Set or Release.
  Release();
  brush = texture;
  width = texture->m_width;
  height = texture->m_height;
  sourceAlpha = eraser;
  notReady = 0;
}

void SkinBrushState::Release() {
  SkinTexture_Release(brush);
  brush = nullptr;
  width = height = 0;
}

namespace {

// The image as width x height pixels of blue, green, red, alpha (row 0 = stored row 0).
bool ReadBgra(VQTexture* image, std::vector<uint8_t>& out) {
  // An image with no pixels, a failed lock, or a format outside the range RGB565 to RGBX8888 gives
  // false.
  if (!image || image->m_width == 0 || image->m_height == 0) return false;
  uint32_t pitch = 0;
  const void* p = image->Lock(&pitch, 0);
  if (!p || image->m_format < VQPF_RGB565 || image->m_format > VQPF_RGBX8888) return false;
  // The vector is sized to width times height times 4 bytes and zeroed before the blit converts
  // the locked pixels into it.
  out.assign(size_t(image->m_width) * image->m_height * 4, 0);
  VQBlitOptions plain;
  VQpixels_Blit(out.data(), image->m_width, VQPF_BGRA8888, out.data(), image->m_width, p,
                image->m_width, image->m_height, pitch, image->m_format, plain);
  return true;
}

VQTexture* MakeTexture(VQTextureManager* textures, const std::vector<uint8_t>& pixels, uint32_t w,
                       uint32_t h) {
  // Without a texture manager or its device no texture can be made, so every builder below returns
  // null then.
  if (!textures || !textures->m_device) return nullptr;
  return textures->CreateEmpty(pixels.data(), w, h, VQPF_BGRA8888, nullptr, 0);
}

}  // namespace

VQTexture* SkinBrush_Build(VQTextureManager* textures, VQTexture* image, uint8_t red, uint8_t green,
                           uint8_t blue, bool eraser) {
  std::vector<uint8_t> px;
  if (!ReadBgra(image, px)) return nullptr;
  // Every pixel takes the given colour and keeps only its alpha. For the eraser, alpha 0 becomes
  // 255 and stays, while alpha 10 becomes 245 and then 0.
  for (size_t i = 0; i < px.size(); i += 4) {
    uint8_t a = px[i + 3];
    if (eraser) {
      a = uint8_t(255 - a);
      if (a != 255) a = 0;
    }
    px[i + 0] = blue;
    px[i + 1] = green;
    px[i + 2] = red;
    px[i + 3] = a;
  }
  return MakeTexture(textures, px, image->m_width, image->m_height);
}

VQTexture* SkinBrush_Transform(VQTextureManager* textures, VQTexture* image, bool flipX, bool flipY,
                               uint32_t quarterTurns) {
  std::vector<uint8_t> px;
  if (!ReadBgra(image, px)) return nullptr;
  uint32_t w = image->m_width, h = image->m_height;
  if (flipX) VQpixels_FlipHorizontal(px.data(), w, h, w, VQPF_BGRA8888);
  if (flipY) VQpixels_FlipVertical(px.data(), w, h, w, VQPF_BGRA8888);
  // Flips run before turns, and only the turn count modulo 4 is used: 5 turns act as 1. A 16 by 8
  // image comes out 8 by 16 after one turn.
  for (uint32_t t = 0; t < quarterTurns % 4; ++t) {
    VQpixels_Rotate90(px.data(), w, h, w, VQPF_BGRA8888);
    std::swap(w, h);
  }
  return MakeTexture(textures, px, w, h);
}

VQTexture* SkinBrush_Resample(VQTextureManager* textures, VQTexture* image, uint32_t left,
                              uint32_t bottom, uint32_t width, uint32_t height, uint32_t outWidth,
                              uint32_t outHeight) {
  std::vector<uint8_t> px;
  // The 64-bit sums keep a left plus width past 2^32 from wrapping back inside the image.
  if (width == 0 || height == 0 || outWidth == 0 || outHeight == 0 || !ReadBgra(image, px) ||
      uint64_t(left) + width > image->m_width || uint64_t(bottom) + height > image->m_height)
    return nullptr;
  std::vector<uint8_t> out(size_t(outWidth) * outHeight * 4);
  for (uint32_t y = 0; y < outHeight; ++y) {
    // Each output row maps to the source row at or below its proportional place. With height 32
    // and outHeight 64, output row 5 reads row bottom + 5*32/64 = bottom + 2.
    const size_t row = bottom + uint64_t(y) * height / outHeight;
    for (uint32_t x = 0; x < outWidth; ++x) {
      const size_t column = left + uint64_t(x) * width / outWidth;
      std::copy_n(&px[(row * image->m_width + column) * 4], 4,
                  &out[(size_t(y) * outWidth + x) * 4]);
    }
  }
  return MakeTexture(textures, out, outWidth, outHeight);
}

bool SkinBrush_Texel(int32_t x, int32_t y, uint32_t zoom, int32_t left, int32_t bottom,
                     uint32_t imageWidth, uint32_t imageHeight, uint32_t* texelX,
                     uint32_t* texelY) {
  if (zoom == 0) return false;
  const uint32_t tx = uint32_t(x) / zoom + uint32_t(left);
  const uint32_t ty = uint32_t(y) / zoom + uint32_t(bottom);
  if (tx >= imageWidth || ty >= imageHeight) return false;
  *texelX = tx;
  *texelY = ty;
  return true;
}

bool SkinBrush_Stamp(const SkinBrushState& state, VQTextureLayer* layer, uint32_t texelX,
                     uint32_t texelY) {
  if (state.notReady != 0 || !state.brush || !layer || !layer->m_paint) return false;
  // The stamp's corner is half the brush size below and to the left of the texel. A 16-wide brush
  // at texel 100 starts at x = 92.
  const int32_t x = int32_t(texelX) - int32_t(state.width / 2);
  const int32_t y = int32_t(texelY) - int32_t(state.height / 2);
  VQTextureLayer::PaintImage(layer->m_paint, x, y, state.brush, SKIN_EMPTY_GREY, SKIN_EMPTY_GREY,
                             SKIN_EMPTY_GREY, state.sourceAlpha);
  // The layer is marked out of date both before and after compositing, so whatever reads it next
  // composites it again.
  layer->Invalidate();
  layer->Composite(true);
  layer->Invalidate();
  return true;
}
