// Surface textures of the sample tracks: asphalt, grass, sand, gravel, rock, snow, water,
// concrete, layered canyon earth, building fronts, bark, leaves, kerbs, barriers, containers
// and the sky's gradient and clouds. Each is drawn from tileable value noise so it repeats
// without seams, and has grain at several scales instead of a pattern of a few colours.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/datagen/datagen.h"

namespace datagen {
namespace {

constexpr float kTwoPi = 6.2831853f;

uint32_t Mix(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}
float Unit(uint32_t h) { return float(h & 0xFFFFFF) / float(0x1000000); }

// Value noise on a lattice of `cells` x `cells` over the unit square, wrapping at its edges.
float Noise(float u, float v, int cells, uint32_t seed) {
  const float x = u * float(cells), y = v * float(cells);
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  auto at = [&](int i, int j) {
    const uint32_t wi = uint32_t(((i % cells) + cells) % cells),
                   wj = uint32_t(((j % cells) + cells) % cells);
    return Unit(Mix(wi, wj, seed));
  };
  const float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Octaves of value noise from `cells` upwards, 0..1.
float Fbm(float u, float v, int cells, int octaves, uint32_t seed) {
  float sum = 0, weight = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * Noise(u, v, cells << o, seed + uint32_t(o) * 101u);
    weight += amplitude;
    amplitude *= 0.5f;
  }
  return sum / weight;
}

uint8_t Clamp(float c) { return uint8_t(std::clamp(c, 0.0f, 255.0f)); }

struct Rgb {
  float r, g, b;
};
Rgb Lerp(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Fills every pixel from a function of its position in the unit square and a per-pixel grain.
template <typename F>
Image Paint(uint32_t w, uint32_t h, uint32_t seed, F colour) {
  Image image = MakeImage(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float grain = Unit(Mix(x, y, seed ^ 0x5bd1e995u)) - 0.5f;
      const Rgb c = colour((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), grain, x, y);
      image.Set(int(x), int(y), Clamp(c.r), Clamp(c.g), Clamp(c.b));
    }
  return image;
}

Rgb Shade(const Rgb& c, float f) { return {c.r * f, c.g * f, c.b * f}; }

// Round stones scattered over an image (wrapping at its edges), lit from the upper left.
void Stones(Image& image, uint32_t count, float rMin, float rMax, const Rgb& base, float spread,
            uint32_t seed) {
  const int w = int(image.width), h = int(image.height);
  for (uint32_t k = 0; k < count; ++k) {
    const float cx = Unit(Mix(k, 1, seed)) * float(w), cy = Unit(Mix(k, 2, seed)) * float(h);
    const float r = rMin + (rMax - rMin) * Unit(Mix(k, 3, seed));
    const float tone = 1.0f + spread * (Unit(Mix(k, 4, seed)) - 0.5f);
    const Rgb c = Shade(base, tone);
    for (int dy = -int(r) - 1; dy <= int(r) + 1; ++dy)
      for (int dx = -int(r) - 1; dx <= int(r) + 1; ++dx) {
        const float d = std::sqrt(float(dx * dx + dy * dy)) / r;
        if (d > 1.0f) continue;
        const float light = 1.0f - 0.35f * (float(dx + dy) / (2.0f * r)) - 0.25f * d * d;
        image.Set(((int(cx) + dx) % w + w) % w, ((int(cy) + dy) % h + h) % h, Clamp(c.r * light),
                  Clamp(c.g * light), Clamp(c.b * light));
      }
  }
}

}  // namespace

Image SurfaceImage(Surface kind, uint32_t size, uint32_t seed) {
  const uint32_t w = size, h = size;
  switch (kind) {
    case Surface::Asphalt:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t x, uint32_t y) {
        const float patch = Fbm(u, v, 4, 4, seed) - 0.5f;
        const float chip = Unit(Mix(x, y, seed + 7)) > 0.96f ? 38.0f : 0.0f;  // light aggregate
        const float base = 74.0f + 26.0f * patch + 30.0f * grain + chip;
        return Rgb{base, base, base + 4.0f};
      });
    case Surface::Grass:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t x, uint32_t) {
        const float patch = Fbm(u, v, 4, 3, seed);
        // Blades: noise stretched along v, so the grain runs one way.
        const float blade = Noise(u, v * 0.25f, int(w) / 2, seed + 3) - 0.5f;
        const Rgb lush{52, 118, 40}, dry{112, 128, 58};
        const Rgb c = Lerp(lush, dry, std::clamp(patch * 1.6f - 0.4f, 0.0f, 1.0f));
        (void)x;
        return Shade(c, 0.85f + 0.5f * blade + 0.35f * grain);
      });
    case Surface::Sand:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float warp = Fbm(u, v, 3, 3, seed);
        const float ripple = std::sin(kTwoPi * (v * 7.0f + warp * 2.5f));
        const Rgb c{218, 188, 132};
        return Shade(c, 0.92f + 0.06f * ripple + 0.12f * (warp - 0.5f) + 0.16f * grain);
      });
    case Surface::Gravel: {
      Image image = Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float f = 88.0f + 30.0f * (Fbm(u, v, 8, 2, seed) - 0.5f) + 24.0f * grain;
        return Rgb{f, f * 0.95f, f * 0.88f};
      });
      Stones(image, w * h / 40, 1.2f, float(w) / 40.0f + 1.5f, {150, 142, 128}, 0.6f, seed);
      return image;
    }
    case Surface::Rock:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float n = Fbm(u, v, 3, 5, seed);
        const float ridge = 1.0f - std::fabs(2.0f * Fbm(u, v, 4, 3, seed + 9) - 1.0f);  // cracks
        const Rgb c{124, 116, 106};
        float f = 0.6f + 0.75f * n - (ridge > 0.93f ? 0.35f : 0.0f) + 0.18f * grain;
        return Shade(c, f);
      });
    case Surface::Snow:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t x, uint32_t y) {
        const float n = Fbm(u, v, 4, 4, seed) - 0.5f;
        const float glint = Unit(Mix(x, y, seed + 11)) > 0.985f ? 12.0f : 0.0f;
        return Rgb{226 + 22 * n + 10 * grain + glint, 232 + 18 * n + 10 * grain + glint,
                   246 + 10 * n + glint};
      });
    case Surface::Water:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float n = Fbm(u, v, 4, 4, seed);
        const float wave = std::sin(kTwoPi * (u * 3.0f + v * 5.0f + n * 2.0f));
        const float crest = wave > 0.9f ? 45.0f * (wave - 0.9f) * 10.0f : 0.0f;
        return Rgb{30 + 16 * n + crest * 0.7f + 6 * grain, 78 + 26 * n + crest * 0.8f + 6 * grain,
                   112 + 34 * n + crest + 6 * grain};
      });
    case Surface::Concrete:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t x, uint32_t y) {
        const float n = Fbm(u, v, 4, 4, seed) - 0.5f;
        const bool joint = x % (w / 2) < 1 || y % (h / 2) < 1;
        const float f = 158.0f + 26.0f * n + 22.0f * grain - (joint ? 50.0f : 0.0f);
        return Rgb{f, f * 0.98f, f * 0.94f};
      });
    case Surface::Earth:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        // Layers of red and ochre rock across v, wavering.
        const float n = Fbm(u, v, 3, 4, seed);
        const float layer = 0.5f + 0.5f * std::sin(kTwoPi * (v * 6.0f + n * 1.5f));
        const Rgb red{168, 88, 56}, ochre{206, 150, 96};
        return Shade(Lerp(red, ochre, layer), 0.8f + 0.4f * n + 0.18f * grain);
      });
    case Surface::Facade: {
      // A wall of windows: the wall's tone varies per seed, the windows reflect the sky.
      const Rgb walls[4] = {{176, 160, 140}, {150, 154, 164}, {196, 176, 150}, {120, 100, 90}};
      const Rgb wall = walls[seed % 4];
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float cu = std::fmod(u * 4.0f, 1.0f), cv = std::fmod(v * 6.0f, 1.0f);
        const bool window = cu > 0.2f && cu < 0.8f && cv > 0.25f && cv < 0.8f;
        const float n = Fbm(u, v, 4, 3, seed);
        if (window) {
          const float lit = Unit(Mix(uint32_t(u * 4), uint32_t(v * 6), seed)) > 0.8f ? 1.0f : 0.0f;
          const float sheen = 0.5f + 0.5f * (1.0f - cv);
          return Lerp(Rgb{50 + 60 * sheen, 70 + 60 * sheen, 95 + 60 * sheen}, Rgb{235, 215, 150},
                      lit * 0.7f);
        }
        return Shade(wall, 0.85f + 0.3f * n + 0.15f * grain);
      });
    }
    case Surface::Bark:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float n = Noise(u, v * 0.2f, int(w) / 2, seed);
        return Shade(Rgb{96, 68, 44}, 0.7f + 0.5f * n + 0.2f * grain);
      });
    case Surface::Leaves:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float n = Fbm(u, v, 6, 3, seed);
        return Shade(Rgb{40, 104, 42}, 0.55f + 0.8f * n + 0.3f * grain);
      });
    case Surface::Kerb:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        // Red and white blocks along the road (v runs along it), worn by noise.
        const Rgb c = std::fmod(v, 1.0f) < 0.5f ? Rgb{206, 40, 36} : Rgb{236, 234, 228};
        (void)u;
        return Shade(c, 0.88f + 0.12f * Fbm(u, v, 4, 3, seed) + 0.14f * grain);
      });
    case Surface::Barrier:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        // A steel rail over a concrete foot.
        const float n = Fbm(u, v, 4, 3, seed);
        if (v < 0.55f) return Shade(Rgb{150, 152, 158}, 0.85f + 0.3f * n + 0.12f * grain);
        const float groove = std::fabs(std::sin(kTwoPi * v * 3.0f));
        return Shade(Rgb{196, 200, 206}, 0.75f + 0.3f * groove + 0.1f * grain);
      });
    case Surface::Metal:
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        // Corrugated panels with rust streaks, light grey; the material's colour tints them.
        const float rib = 0.8f + 0.2f * std::fabs(std::sin(kTwoPi * u * 12.0f));
        const float rust = Fbm(u * 0.3f, v, 4, 3, seed) > 0.68f ? 0.75f : 1.0f;
        return Rgb{230 * rib * (0.95f + 0.1f * grain), 230 * rib * rust * (0.95f + 0.1f * grain),
                   230 * rib * rust * rust * (0.95f + 0.1f * grain)};
      });
    case Surface::Sky:
      // Light at the horizon (top rows: v runs up the dome from the horizon), deeper overhead;
      // the weather's sky colour tints it.
      return Paint(w, h, seed, [&](float, float v, float grain, uint32_t, uint32_t) {
        const float f = 255.0f * (1.0f - 0.35f * std::pow(v, 0.7f)) + 2.0f * grain;
        return Rgb{f, f, f};
      });
    case Surface::Ripples: {
      // Calm water's ripples: light turquoise crests over a blue-green ground, the crests'
      // strength in the alpha channel.
      Image image = MakeImage(w, h);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
          const float n = Fbm(u, v, 4, 4, seed);
          const float crest =
              0.5f + 0.5f * std::sin(kTwoPi * (u * 4.0f + v * 2.0f + n * 1.5f));
          image.Set(int(x), int(y), Clamp(60.0f + 70.0f * crest), Clamp(120.0f + 70.0f * crest),
                    Clamp(135.0f + 70.0f * crest), Clamp(90.0f + 150.0f * crest));
        }
      return image;
    }
    case Surface::StormWater:
      // Water churned by a storm: dark grey-green, streaked with white foam where the wind
      // breaks the waves, no alpha.
      return Paint(w, h, seed, [&](float u, float v, float grain, uint32_t, uint32_t) {
        const float n = Fbm(u, v, 4, 5, seed);
        const float streak = 0.6f * Fbm(u, v, 8, 3, seed + 5) +
                             0.4f * (0.5f + 0.5f * std::sin(kTwoPi * (v * 6.0f + n * 2.0f)));
        const float foam = std::clamp((streak - 0.45f) * 4.0f, 0.0f, 1.0f);
        const Rgb water = Shade(Rgb{84, 100, 94}, 0.8f + 0.45f * n + 0.12f * grain);
        return Lerp(water, Rgb{232, 238, 236}, foam * (0.7f + 0.3f * n));
      });
    case Surface::Clouds: {
      // Soft heaps of white cloud, their cover in the alpha channel, thinning towards the zenith
      // (v runs up from the horizon); the undersides a little grey.
      Image image = MakeImage(w, h);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
          const float n = Fbm(u, v, 4, 5, seed);
          const float cover = std::clamp((n - 0.5f) * 3.5f, 0.0f, 1.0f) * (1.0f - 0.5f * v);
          const uint8_t f = Clamp(200.0f + 55.0f * cover);
          image.Set(int(x), int(y), f, f, Clamp(f + 6.0f), Clamp(255.0f * cover));
        }
      return image;
    }
  }
  return MakeImage(w, h);
}

Image MenuSceneImage(const std::string& name) {
  if (name == "menu_back.tga")
    // The backdrop: deep blue above, a bright band of light at the horizon, dark below.
    return Paint(256, 256, 7, [&](float u, float v, float grain, uint32_t, uint32_t) {
      const float glow = std::exp(-std::pow((v - 0.56f) / 0.07f, 2.0f));
      const float streak = 0.5f + 0.5f * std::sin(kTwoPi * u * 9.0f) * Fbm(u, 0.5f, 4, 2, 7);
      const Rgb top{12, 18, 48}, bottom{26, 26, 40}, band{150, 180, 240};
      const Rgb base = v < 0.56f ? Lerp(top, Rgb{40, 60, 120}, v / 0.56f) : bottom;
      const Rgb c = Lerp(base, band, glow * (0.75f + 0.25f * streak));
      return Rgb{c.r + 3 * grain, c.g + 3 * grain, c.b + 3 * grain};
    });
  if (name == "menu_floor.tga")
    // Dark polished tiles with the lights' sheen.
    return Paint(128, 128, 8, [&](float u, float v, float grain, uint32_t x, uint32_t y) {
      const float n = Fbm(u, v, 4, 3, 8) - 0.5f;
      const bool joint = x % 128 < 1 || y % 128 < 1;
      const float sheen = 0.5f + 0.5f * std::sin(kTwoPi * (u + v));
      const float f = 105.0f + 24.0f * n + 16.0f * sheen + 8.0f * grain - (joint ? 40.0f : 0.0f);
      return Rgb{f, f * 1.02f, f * 1.1f};
    });
  if (name == "menu_stand.tga") return SurfaceImage(Surface::Metal, 64, 9);
  // The haze: soft round spots of light on nothing, the cover in the alpha channel.
  Image image = MakeImage(128, 128);
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x) {
      float a = 0;
      for (uint32_t k = 0; k < 9; ++k) {
        const float cx = Unit(Mix(k, 1, 5)) * 128.0f, cy = Unit(Mix(k, 2, 5)) * 128.0f;
        const float r = 6.0f + 14.0f * Unit(Mix(k, 3, 5));
        float dx = std::fabs(float(x) - cx), dy = std::fabs(float(y) - cy);
        dx = std::min(dx, 128.0f - dx);
        dy = std::min(dy, 128.0f - dy);
        a += 0.35f * std::exp(-(dx * dx + dy * dy) / (r * r));
      }
      image.Set(int(x), int(y), 200, 220, 255, Clamp(255.0f * std::min(a, 0.6f)));
    }
  return image;
}

Image LiveryImage(uint8_t r, uint8_t g, uint8_t b, uint8_t r2, uint8_t g2, uint8_t b2,
                  uint32_t seed) {
  // The paint with a soft sheen down the image (the flanks' top is lighter), two stripes in the
  // second colour along the car (rows 104-152: the middle of flanks and roof), a white number
  // field on each side, and a fine metallic grain.
  const Rgb paint{float(r), float(g), float(b)}, stripe{float(r2), float(g2), float(b2)};
  const uint32_t size = 256;
  return Paint(size, size, seed, [&](float u, float v, float grain, uint32_t x, uint32_t y) {
    (void)u;
    Rgb c = Shade(paint, 1.08f - 0.22f * v);
    if ((y >= 104 && y < 118) || (y >= 138 && y < 152)) c = stripe;
    if (y >= 122 && y < 134) c = Lerp(paint, stripe, 0.5f);
    if (x >= 96 && x < 160 && y >= 40 && y < 88) c = Rgb{250, 250, 250};
    return Rgb{c.r + 8.0f * grain, c.g + 8.0f * grain, c.b + 8.0f * grain};
  });
}

}  // namespace datagen
