// Images of the sample data tree: patterned textures, frames and the small block fonts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "Zentri/resources/VQImageFile.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/util/VQerror.h"
#include "tools/datagen/datagen.h"

namespace datagen {

Image MakeImage(uint32_t w, uint32_t h) {
  Image image;
  image.width = w;
  image.height = h;
  image.bgra.assign(size_t(w) * h * 4, 0);
  return image;
}

void Image::Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return;
  uint8_t* p = &bgra[(size_t(y) * width + uint32_t(x)) * 4];
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = a;
}

void Image::Rect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) Set(i, j, r, g, b, a);
}

void Image::Fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { Rect(0, 0, int(width), int(height), r, g, b, a); }

void WriteTga(const std::string& path, const Image& image, bool alpha) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (alpha) {
    if (!VQimage_WriteTga(path.c_str(), image.bgra.data(), image.width, image.height, image.width, VQPF_BGRA8888,
                          nullptr, false))
      Fail("cannot write " + path + " (" + VQerror_Describe(g_VQerror) + ")");
    return;
  }
  std::vector<uint8_t> bgr(size_t(image.width) * image.height * 3);
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i) std::memcpy(&bgr[i * 3], &image.bgra[i * 4], 3);
  if (!VQimage_WriteTga(path.c_str(), bgr.data(), image.width, image.height, image.width, VQPF_BGR888, nullptr, false))
    Fail("cannot write " + path + " (" + VQerror_Describe(g_VQerror) + ")");
}

Image PatternImage(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint32_t seed) {
  Image image = MakeImage(w, h);
  uint32_t state = seed * 747796405u + 2891336453u;
  const uint32_t cell = 8u << (seed % 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28) - 8;
      const bool check = ((x / cell) + (y / cell)) % 2 == 0;
      const int shade = (check ? 12 : -12) + noise;
      auto ch = [&](uint8_t c) { return uint8_t(std::max(0, std::min(255, int(c) + shade))); };
      image.Set(int(x), int(y), ch(r), ch(g), ch(b));
    }
  }
  return image;
}

namespace {
// 5 x 7 glyphs, rows top first, '#' = ink.
struct Glyph {
  char c;
  const char* rows[7];
};
const Glyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'*', {"     ", "  #  ", "# # #", " ### ", "# # #", "  #  ", "     "}},
    {'o', {"     ", " ### ", "#####", "#####", "#####", " ### ", "     "}},
};
const Glyph* Find(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}
}  // namespace

Image BlockFont(const std::vector<std::string>& glyphs, uint32_t scale, uint8_t r, uint8_t g, uint8_t b) {
  // One band: the marker in column 0 over the glyph height, glyphs separated by one marker
  // column, a marker pixel after the last glyph on the band's top row.
  const uint32_t gh = 7 * scale + 2;
  uint32_t width = 1;
  std::vector<uint32_t> widths;
  for (const std::string& text : glyphs) {
    const uint32_t w = uint32_t(text.size()) * 6 * scale + 2;
    widths.push_back(w);
    width += w + 1;
  }
  // The sheet's sides are powers of two (the band in its top left corner, the rest clear), so
  // that a device which keeps textures in power-of-two sides holds the glyphs unscaled.
  auto power = [](uint32_t v) {
    uint32_t p = 1;
    while (p < v) p *= 2;
    return p;
  };
  Image image = MakeImage(power(width + 1), power(gh + 2));
  const uint8_t mr = 255, mg = 0, mb = 255;
  image.Fill(0, 0, 0, 0);
  for (uint32_t y = 0; y < gh; ++y) image.Set(0, int(y), mr, mg, mb);
  uint32_t x = 1;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const std::string& text = glyphs[i];
    for (size_t k = 0; k < text.size(); ++k) {
      const Glyph* glyph = Find(text[k]);
      if (!glyph) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (glyph->rows[row][col] == '#')
            image.Rect(int(x + 1 + (k * 6 + uint32_t(col)) * scale), int(1 + uint32_t(row) * scale), int(scale),
                       int(scale), r, g, b, 255);
    }
    x += widths[i];
    image.Set(int(x), 0, mr, mg, mb);  // separator and end marker on the band's top row
    ++x;
  }
  return image;
}

Image PlaceImage(char digit, uint8_t r, uint8_t g, uint8_t b) {
  // The place's colour with a dark rim and its digit three times along each of the two long
  // edges, which stay in sight beside the car that stands on the plate.
  constexpr int kSize = 128, kScale = 5;
  Image image = MakeImage(kSize, kSize);
  image.Fill(40, 40, 44);
  image.Rect(4, 4, kSize - 8, kSize - 8, r, g, b);
  const Glyph* glyph = Find(digit);
  for (int band = 0; glyph && band < 2; ++band)
    for (int k = 0; k < 3; ++k) {
      const int x0 = 14 + k * 38, y0 = band ? kSize - 10 - 7 * kScale : 10;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (glyph->rows[row][col] == '#')
            image.Rect(x0 + col * kScale, y0 + row * kScale, kScale, kScale, 30, 30, 34);
    }
  return image;
}

}  // namespace datagen

namespace datagen {

// A painted view down a race track, 640x480: sky, sun or moon, two ranges of hills, the road
// with its kerbs running to the horizon and, for the closing picture, the finish gantry with
// its chequered banner under a night sky. kind 0-2: the three loading pictures (morning,
// noon on sand, dusk); kind 3: the closing picture.
Image TrackViewImage(int kind) {
  const int w = 640, h = 480, horizon = 250;
  Image image = MakeImage(w, h);
  struct Look {
    float skyTop[3], skyLow[3], sun[3], hillFar[3], hillNear[3], ground[3];
    float sunX, sunY, sunR;
  };
  static const Look kLooks[4] = {
      {{70, 120, 200}, {190, 215, 235}, {255, 250, 225}, {120, 140, 165}, {60, 95, 60}, {70, 120, 55},
       470, 120, 26},
      {{60, 130, 215}, {210, 225, 235}, {255, 255, 235}, {190, 150, 110}, {170, 120, 80}, {210, 180, 120},
       180, 70, 22},
      {{40, 35, 95}, {245, 140, 70}, {255, 210, 120}, {110, 60, 90}, {45, 30, 50}, {45, 60, 35},
       320, 235, 40},
      {{5, 8, 30}, {40, 45, 95}, {235, 235, 215}, {30, 30, 60}, {15, 15, 30}, {20, 30, 25},
       520, 80, 18},
  };
  const Look& look = kLooks[std::clamp(kind, 0, 3)];
  uint32_t state = uint32_t(kind) * 2654435761u + 12345u;
  auto noise = [&state]() {
    state = state * 1664525u + 1013904223u;
    return int(state >> 28) - 8;
  };
  auto put = [&](int x, int y, float r, float g, float b, int grain) {
    const int n = grain ? noise() * grain / 8 : 0;
    image.Set(x, y, uint8_t(std::clamp(int(r) + n, 0, 255)), uint8_t(std::clamp(int(g) + n, 0, 255)),
              uint8_t(std::clamp(int(b) + n, 0, 255)));
  };
  auto mix = [](const float* a, const float* b, float t, int c) { return a[c] + (b[c] - a[c]) * t; };
  // The ridges: far and near hills as sums of waves, in pixels above the horizon.
  auto ridge = [kind](int x, float height, float phase) {
    const float fx = float(x) + float(kind) * 97.0f;
    return height * (0.55f + 0.25f * std::sin(fx * 0.011f + phase) + 0.15f * std::sin(fx * 0.031f + 2 * phase) +
                     0.05f * std::sin(fx * 0.093f + 3 * phase));
  };
  for (int y = 0; y < horizon; ++y)
    for (int x = 0; x < w; ++x) {
      const float t = float(y) / float(horizon);
      float c[3];
      for (int k = 0; k < 3; ++k) c[k] = mix(look.skyTop, look.skyLow, t * t, k);
      // The sun (or the moon) with a glow round it.
      const float d = std::hypot(float(x) - look.sunX, float(y) - look.sunY);
      const float glow = d < look.sunR ? 1.0f : std::max(0.0f, 1.0f - (d - look.sunR) / (look.sunR * 4.0f));
      const float body = d < look.sunR ? 1.0f : glow * glow * 0.55f;
      for (int k = 0; k < 3; ++k) c[k] += (look.sun[k] - c[k]) * body;
      // Stars in the night sky.
      if (kind == 3 && noise() == 7 && noise() > 6 && d > look.sunR * 2) c[0] = c[1] = c[2] = 230;
      const float far = float(horizon) - ridge(x, 70.0f, 0.7f);
      const float nearRidge = float(horizon) - ridge(x, 38.0f, 2.9f);
      if (float(y) >= nearRidge) {
        for (int k = 0; k < 3; ++k) c[k] = look.hillNear[k];
      } else if (float(y) >= far) {
        // The far range fades into the sky's colour at the horizon, as haze does.
        for (int k = 0; k < 3; ++k) c[k] = mix(look.hillFar, look.skyLow, 0.35f, k);
      }
      put(x, y, c[0], c[1], c[2], 2);
    }
  // The ground and the road, in perspective: a row y lies at depth kDepth / (y - horizon).
  const float kDepth = 2600.0f, roadHalf = 0.75f, kerb = 0.09f;
  for (int y = horizon; y < h; ++y) {
    const float rows = float(y - horizon) + 0.5f;
    const float z = kDepth / rows;                      // metres-like depth of the row
    const float scale = rows / float(h - horizon);      // 1 at the bottom row
    const float centre = 320.0f + 90.0f * (1.0f - scale) * (1.0f - scale) * (kind == 1 ? -1.0f : 1.0f);
    const float half = roadHalf * float(w) * 0.5f * scale * 1.4f;
    const float shade = std::min(1.0f, 0.55f + 0.6f * scale);
    for (int x = 0; x < w; ++x) {
      const float u = (float(x) - centre) / half;  // -1..1 across the asphalt
      float c[3];
      int grain = 3;
      if (std::fabs(u) <= 1.0f) {
        const float grey = kind == 3 ? 50.0f : 95.0f;
        c[0] = c[1] = c[2] = grey;
        // The centre line, dashed by depth.
        if (std::fabs(u) < 0.025f && std::fmod(z, 8.0f) < 4.0f) c[0] = c[1] = c[2] = 225;
      } else if (std::fabs(u) <= 1.0f + kerb) {
        const bool red = std::fmod(z, 6.0f) < 3.0f;
        c[0] = red ? 200.0f : 235.0f, c[1] = red ? 30.0f : 235.0f, c[2] = red ? 30.0f : 235.0f;
        grain = 1;
      } else {
        for (int k = 0; k < 3; ++k) c[k] = look.ground[k];
        grain = 6;
      }
      for (float& v : c) v *= shade;
      put(x, y, c[0], c[1], c[2], grain);
    }
  }
  if (kind == 3) {
    // The finish gantry some way down the road: two posts and a chequered banner between them.
    // The posts stand beside the kerbs of the row at their foot.
    const int foot = 330;
    const float scale = (float(foot - horizon) + 0.5f) / float(h - horizon);
    const float centre = 320.0f + 90.0f * (1.0f - scale) * (1.0f - scale);
    const float half = roadHalf * float(w) * 0.5f * scale * 1.4f * (1.0f + kerb);
    const int post = 10, left = int(centre - half) - 14, right = int(centre + half) + 14;
    const int bannerTop = 175, bannerBottom = bannerTop + 36;
    image.Rect(left - post, bannerTop, post, foot - bannerTop, 170, 170, 180);
    image.Rect(right, bannerTop, post, foot - bannerTop, 170, 170, 180);
    for (int y = bannerTop; y < bannerBottom; ++y)
      for (int x = left; x < right; ++x) {
        const bool white = ((x - left) / 10 + (y - bannerTop) / 10) % 2 == 0;
        put(x, y, white ? 240.0f : 20.0f, white ? 240.0f : 20.0f, white ? 240.0f : 20.0f, 1);
      }
    // Floodlights on the gantry posts, and their light on the road below.
    for (const int cx : {left - post / 2, right + post / 2})
      for (int y = bannerTop - 12; y < bannerTop + 2; ++y)
        for (int x = cx - 10; x < cx + 10; ++x) put(x, y, 250, 245, 200, 1);
    for (int y = foot - 20; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float d = std::hypot((float(x) - centre) / 2.2f, float(y - foot - 15));
        const float lift = std::max(0.0f, 1.0f - d / 170.0f) * 55.0f;
        if (lift <= 0) continue;
        uint8_t* p = &image.bgra[(size_t(y) * w + uint32_t(x)) * 4];
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::min(255.0f, float(p[k]) + lift));
      }
  }
  return image;
}

}  // namespace datagen
