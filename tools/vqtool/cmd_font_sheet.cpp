// vqtool font-sheet FONT.ttf PIXELS OUT.tga [--colour RRGGBB] [--outline N] [--marker RRGGBB]
//                  [--last CODE] [--caret] [--medals]
// Renders the characters from code 32 up to CODE (default 255) of a TrueType font at PIXELS
// pixels per em into a 32-bit TGA bitmap font sheet, the layout the engine's font reader
// walks:
//   - the marker colour fills the top-left pixel and column 0 of the first glyph-height rows;
//     the row below them is not marker, so the marker run in column 0 gives the glyph height;
//   - glyphs lie in bands one every glyph height + 1 rows from the top, each band starting at
//     x = 1 and every glyph followed by at least one marker pixel, so on a band's top row each
//     run of non-marker pixels is one glyph and its width;
//   - glyph i is character 32 + i, in band order and left to right;
//   - no glyph pixel equals the marker colour (not even after reduction to 4 bits a channel,
//     so the sheet survives 16-bit texture formats), and every glyph is at least 1 pixel wide.
// Glyph pixels carry the text colour (or the black outline, blended) with the ink coverage as
// alpha. Code 32 and up are the characters of the game's one-byte set (Zentri/util/VQCodePage.h):
// ASCII, the Windows Western code page with the Polish letters in its free slots, Latin-1.
// A glyph cell is as tall as the font's line, raised where a mark over a capital reaches higher.
// The sheet is a power of two wide, and rows of marker colour pad it to a power of two high.
// --caret makes codes 127 and 128 the two faces of a text field's blinking cursor instead of
// DEL and the euro sign: a bar from the capital height down to the baseline, and a blank of the
// same width (so the text beside the cursor stays where it is while it blinks).
// --medals makes codes 129-132 the menus' championship marks instead of code-page characters:
// a gold, a silver and a bronze medal (discs in their own colours) for the places 1 to 3 and,
// in the text colour, a ring for a finish off the podium.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/font/font.h"
#include "tools/vqtool/vqtool.h"
#include "Zentri/resources/VQImageFile.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/util/VQCodePage.h"
#include "Zentri/util/VQerror.h"

namespace {

constexpr uint32_t kFirstCode = 32;
constexpr uint32_t kLastCode = 255;
constexpr uint32_t kMaxPixels = 256;
constexpr uint32_t kMaxOutline = 8;
constexpr uint32_t kMinSheetWidth = 64;
constexpr uint32_t kMaxSheetWidth = 4096;
constexpr uint32_t kMaxSheetHeight = 65535;  // the TGA size field
constexpr uint32_t kCaretCode = 127, kCaretOffCode = 128;
constexpr uint32_t kFirstMedalCode = 129, kRingCode = 132;

constexpr const char* kUsage =
    "usage: vqtool font-sheet FONT.ttf PIXELS OUT.tga [--colour RRGGBB] [--outline N] "
    "[--marker RRGGBB] [--last CODE] [--caret] [--medals]\n";

uint32_t CodePoint(uint32_t code) {
  return code < 256 ? VQcodepage_ToUnicode(uint8_t(code)) : code;
}

struct Rgb {
  uint8_t r, g, b;
};

struct Options {
  std::string font, out;
  uint32_t pixels = 0;
  Rgb colour{255, 255, 255};
  Rgb outlineColour{0, 0, 0};
  Rgb marker{255, 0, 255};
  uint32_t outline = 0;
  uint32_t last = kLastCode;
  bool caret = false;
  bool medals = false;
};

bool ParseHex(const std::string& s, Rgb* out) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  const unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
  *out = Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return true;
}

bool ParseUnsigned(const std::string& s, uint32_t lo, uint32_t hi, uint32_t* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  const unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = uint32_t(v);
  return true;
}

// Colours that a 4-bit-a-channel reduction could not tell apart.
bool Near(const Rgb& a, const Rgb& b) {
  return (a.r >> 4) == (b.r >> 4) && (a.g >> 4) == (b.g >> 4) && (a.b >> 4) == (b.b >> 4);
}

// Moves a colour away from the marker by changing green by 16, which changes its top 4 bits.
Rgb AwayFromMarker(Rgb c, const Rgb& marker) {
  if (Near(c, marker)) c.g = uint8_t(c.g >= 128 ? c.g - 16 : c.g + 16);
  return c;
}

// One character's cell: ink coverage (glyph and its outline) over width x height pixels.
struct Cell {
  uint32_t width = 1;
  std::vector<uint8_t> ink, outline;
  bool ownColour = false;  // ink in `colour` rather than the sheet's text colour
  Rgb colour{0, 0, 0};
};

// The outline coverage of a cell: its ink widened by a disc of the outline radius.
void Outline(uint32_t height, uint32_t outline, Cell* cell) {
  cell->outline = cell->ink;
  if (outline > 0) {
    const int r = int(outline);
    for (int y = 0; y < int(height); ++y)
      for (int x = 0; x < int(cell->width); ++x) {
        uint8_t best = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const int sx = x + dx, sy = y + dy;
            if (dx * dx + dy * dy > r * r + r || sx < 0 || sy < 0 || sx >= int(cell->width) ||
                sy >= int(height))
              continue;
            best = std::max(best, cell->ink[size_t(sy) * cell->width + size_t(sx)]);
          }
        cell->outline[size_t(y) * cell->width + size_t(x)] = best;
      }
  }
}

// The cursor's two faces: a bar (on) or nothing (off) in a cell of the same width, the bar
// about a tenth of the em wide with one column of space either side, from about the capital height
// (four fifths of the ascender) to just below the baseline.
void CaretCell(uint32_t pixels, uint32_t height, int baseline, uint32_t outline, bool on,
               Cell* cell) {
  const int pad = int(outline);
  const int bar = std::max(2, int(pixels + 5) / 10);
  cell->width = uint32_t(bar + 2 + 2 * pad);
  cell->ink.assign(size_t(cell->width) * height, 0);
  if (on) {
    const int top = std::max(0, baseline - (baseline - pad) * 4 / 5);
    const int bottom = std::min(int(height), baseline + 1);
    for (int y = top; y < bottom; ++y)
      for (int x = pad + 1; x < pad + 1 + bar; ++x)
        cell->ink[size_t(y) * cell->width + size_t(x)] = 255;
  }
  Outline(height, outline, cell);
}

// A championship mark: a medal disc in its metal's colour (places 1 to 3), or a ring in the text
// colour (a finish off the podium), as tall as a capital letter and standing on the baseline,
// with one column of space either side.
void MedalCell(uint32_t pixels, uint32_t height, int baseline, uint32_t outline, uint32_t code,
               Cell* cell) {
  static const Rgb kMetals[3] = {{232, 184, 40}, {200, 204, 214}, {196, 120, 56}};
  const int pad = int(outline);
  const int top = std::max(0, baseline - (baseline - pad) * 4 / 5);
  const int size = std::max(3, baseline - top);
  cell->width = uint32_t(size + 2 + 2 * pad);
  cell->ink.assign(size_t(cell->width) * height, 0);
  const float r = 0.5f * float(size), cx = float(pad + 1) + r, cy = float(top) + r;
  const float ring = std::max(1.5f, float(pixels) / 10.0f);
  for (int y = top; y < std::min(int(height), top + size); ++y)
    for (int x = pad + 1; x < pad + 1 + size; ++x) {
      // Coverage by 4 x 4 samples, so the edge is smooth.
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const float dx = float(x) + (float(sx) + 0.5f) / 4.0f - cx;
          const float dy = float(y) + (float(sy) + 0.5f) / 4.0f - cy;
          const float d = std::sqrt(dx * dx + dy * dy);
          if (d <= r && (code != kRingCode || d >= r - ring)) ++inside;
        }
      cell->ink[size_t(y) * cell->width + size_t(x)] = uint8_t(inside * 255 / 16);
    }
  if (code < kRingCode) {
    cell->ownColour = true;
    cell->colour = kMetals[code - kFirstMedalCode];
  }
  Outline(height, outline, cell);
}

// Renders one character into a cell of the given height whose baseline lies `baseline` rows
// below the top. The cell spans the pen advance and every inked column, plus the outline on
// both sides; ink above or below the cell is cut.
bool RenderCell(host::font_face* face, uint32_t code, uint32_t height, int baseline,
                uint32_t outline, Cell* cell) {
  host::font_glyph g;
  char message[256] = {};
  const uint32_t cp = CodePoint(code);
  if (cp != 0 && !host::font_render(face, cp, &g, message, sizeof message)) {
    std::fprintf(stderr, "vqtool font-sheet: %s\n", message);
    return false;
  }
  const int pad = int(outline);
  int x0 = 0, x1 = g.advance;
  if (g.width > 0) {
    x0 = std::min(x0, g.left);
    x1 = std::max(x1, g.left + int(g.width));
  }
  const int penX = pad - x0;
  cell->width = uint32_t(std::max(1, x1 - x0 + 2 * pad));
  const size_t size = size_t(cell->width) * height;
  cell->ink.assign(size, 0);
  for (uint32_t y = 0; y < g.rows; ++y) {
    const int cy = baseline - g.top + int(y);
    if (cy < 0 || cy >= int(height)) continue;
    for (uint32_t x = 0; x < g.width; ++x) {
      const int cx = penX + g.left + int(x);
      if (cx < 0 || cx >= int(cell->width)) continue;
      cell->ink[size_t(cy) * cell->width + size_t(cx)] = g.coverage[size_t(y) * g.width + x];
    }
  }
  Outline(height, outline, cell);
  return true;
}

// Places the cells in bands for a sheet of the given width: x positions and band numbers.
// Gives the number of bands, 0 when a cell does not fit the width.
uint32_t Place(const std::vector<Cell>& cells, uint32_t sheetWidth, std::vector<uint32_t>* xs,
               std::vector<uint32_t>* bands) {
  uint32_t x = 1, band = 0;
  xs->clear();
  bands->clear();
  for (const Cell& c : cells) {
    // Column 0 and one marker pixel after the glyph must fit on the row.
    if (c.width + 2 > sheetWidth) return 0;
    if (x + c.width + 1 > sheetWidth) {
      x = 1;
      ++band;
    }
    xs->push_back(x);
    bands->push_back(band);
    x += c.width + 1;
  }
  return band + 1;
}

int Run(const Options& o) {
  std::error_code ec;
  if (std::filesystem::equivalent(o.font, o.out, ec)) {
    std::fprintf(stderr, "vqtool font-sheet: will not overwrite the font file '%s'\n",
                 o.font.c_str());
    return 2;
  }
  char message[512] = {};
  host::font_face* face = host::font_open(o.font.c_str(), o.pixels, message, sizeof message);
  if (!face) {
    std::fprintf(stderr, "vqtool font-sheet: %s\n", message);
    return 1;
  }
  const host::font_line_metrics m = host::font_metrics(face);
  // The cells reach up to the highest ink of any character drawn, where the font's ascender
  // stops short of it (the acute over a capital: "Ś", "Ź"), so no mark is cut off.
  int ascender = m.ascender;
  for (uint32_t code = kFirstCode; code <= o.last; ++code) {
    if ((o.caret && (code == kCaretCode || code == kCaretOffCode)) ||
        (o.medals && code >= kFirstMedalCode && code <= kRingCode))
      continue;
    const uint32_t cp = CodePoint(code);
    host::font_glyph g;
    if (cp != 0 && host::font_render(face, cp, &g, message, sizeof message) && g.rows > 0)
      ascender = std::max(ascender, g.top);
  }
  const uint32_t glyphHeight =
      uint32_t(std::max(1, m.height + (ascender - m.ascender))) + 2 * o.outline;
  const int baseline = ascender + int(o.outline);
  std::vector<Cell> cells(o.last - kFirstCode + 1);
  for (uint32_t code = kFirstCode; code <= o.last; ++code) {
    if (o.caret && (code == kCaretCode || code == kCaretOffCode)) {
      CaretCell(o.pixels, glyphHeight, baseline, o.outline, code == kCaretCode,
                &cells[code - kFirstCode]);
      continue;
    }
    if (o.medals && code >= kFirstMedalCode && code <= kRingCode) {
      MedalCell(o.pixels, glyphHeight, baseline, o.outline, code, &cells[code - kFirstCode]);
      continue;
    }
    if (!RenderCell(face, code, glyphHeight, baseline, o.outline, &cells[code - kFirstCode])) {
      host::font_close(face);
      return 1;
    }
  }
  host::font_close(face);

  // The narrowest power-of-two width whose bands fit in a square; the widest allowed otherwise.
  std::vector<uint32_t> xs, bands;
  uint32_t width = kMinSheetWidth, bandCount = 0;
  for (; width <= kMaxSheetWidth; width *= 2) {
    bandCount = Place(cells, width, &xs, &bands);
    if (bandCount != 0 && bandCount * (glyphHeight + 1) - 1 <= width) break;
  }
  if (width > kMaxSheetWidth) {
    width = kMaxSheetWidth;
    bandCount = Place(cells, width, &xs, &bands);
  }
  const uint64_t usedRows = uint64_t(bandCount) * (glyphHeight + 1) - 1;
  uint64_t height = 1;
  while (height < usedRows) height *= 2;
  if (bandCount == 0 || height > kMaxSheetHeight) {
    std::fprintf(stderr, "vqtool font-sheet: the glyphs do not fit in a sheet; use fewer pixels\n");
    return 2;
  }

  const Rgb colour = AwayFromMarker(o.colour, o.marker);
  std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
  const auto put = [&](uint32_t x, uint32_t y, Rgb c, uint8_t a) {
    uint8_t* p = &px[(size_t(y) * width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = a;
  };
  // Everything starts as marker; the row below each band is cleared to transparent text colour
  // so that column 0 carries the marker for exactly the first band's rows.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) put(x, y, o.marker, 255);
  for (uint32_t b = 0; b + 1 < bandCount; ++b) {
    const uint32_t y = b * (glyphHeight + 1) + glyphHeight;
    for (uint32_t x = 0; x < width; ++x) put(x, y, colour, 0);
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    const uint32_t top = bands[i] * (glyphHeight + 1);
    for (uint32_t y = 0; y < glyphHeight; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint32_t ink = c.ink[size_t(y) * c.width + x];
        const uint32_t alpha = c.outline[size_t(y) * c.width + x];
        const Rgb ownColour = c.ownColour ? AwayFromMarker(c.colour, o.marker) : colour;
        Rgb rgb = ownColour;
        if (alpha > 0 && ink < alpha) {
          // Text colour over the outline colour, by the share of ink in the pixel's coverage.
          const auto mix = [&](uint8_t fg, uint8_t bg) {
            return uint8_t((fg * ink + bg * (alpha - ink)) / alpha);
          };
          rgb = Rgb{mix(ownColour.r, o.outlineColour.r), mix(ownColour.g, o.outlineColour.g),
                    mix(ownColour.b, o.outlineColour.b)};
        }
        put(xs[i] + x, top + y, AwayFromMarker(rgb, o.marker), uint8_t(alpha));
      }
  }
  // The engine's TGA files are stored bottom row first.
  VQpixels_FlipVertical(px.data(), width, uint32_t(height), width, VQPF_RGBA8888);
  if (!VQimage_WriteFile(px.data(), width, uint32_t(height), width, VQPF_RGBA8888, nullptr, true,
                         o.out.c_str(), VQIMAGE_TGA, VQIMAGE_RAW)) {
    std::fprintf(stderr, "vqtool font-sheet: cannot write '%s' (%s)\n", o.out.c_str(),
                 VQerror_Describe(g_VQerror).c_str());
    return 1;
  }
  std::printf("%s: %zu glyphs (codes %u-%u), glyph height %u, sheet %ux%u\n", o.out.c_str(),
              cells.size(), kFirstCode, o.last, glyphHeight, width, uint32_t(height));
  return 0;
}

int FontSheet(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == "--colour")
      ok = hasValue && ParseHex(args[++i], &o.colour);
    else if (a == "--marker")
      ok = hasValue && ParseHex(args[++i], &o.marker);
    else if (a == "--outline")
      ok = hasValue && ParseUnsigned(args[++i], 0, kMaxOutline, &o.outline);
    else if (a == "--last")
      ok = hasValue && ParseUnsigned(args[++i], kFirstCode, kLastCode, &o.last);
    else if (a == "--caret")
      o.caret = true;
    else if (a == "--medals")
      o.medals = true;
    else if (a.size() > 1 && a[0] == '-')
      ok = false;
    else
      positional.push_back(a);
    if (!ok) {
      std::fprintf(
          stderr,
          "vqtool font-sheet: bad option '%s' (colours RRGGBB, outline 0-%u, last %u-%u)\n%s",
          a.c_str(), kMaxOutline, kFirstCode, kLastCode, kUsage);
      return 2;
    }
  }
  if (positional.size() != 3 || !ParseUnsigned(positional[1], 1, kMaxPixels, &o.pixels)) {
    std::fprintf(stderr, "%s(PIXELS: 1-%u pixels per em)\n", kUsage, kMaxPixels);
    return 2;
  }
  o.font = positional[0];
  o.out = positional[2];
  if (Near(o.colour, o.marker) || (o.outline > 0 && Near(o.outlineColour, o.marker))) {
    std::fprintf(stderr,
                 "vqtool font-sheet: the text and outline colours must differ from the marker\n");
    return 2;
  }
  return Run(o);
}

VQToolCommand g_fontSheet(
    "font-sheet",
    "font-sheet FONT.ttf PIXELS OUT.tga [--colour RRGGBB] [--outline N] "
    "[--marker RRGGBB] [--last CODE] [--caret] [--medals]",
    "render a TrueType font into a bitmap font sheet", FontSheet,
    "FONT.ttf: a TrueType font; PIXELS: pixels per em; OUT.tga: 32-bit TGA bitmap font sheet\n"
    "(column 0 marker run = glyph height; glyph i is character 32 + i, in bands)\n"
    "RRGGBB: colours as six hexadecimal digits; CODE: last character (default 255)\n"
    "--caret: codes 127 and 128 are a text cursor's two faces (a bar, a blank)\n"
    "--medals: codes 129-132 are championship marks (gold, silver, bronze medal; a ring)");

}  // namespace
