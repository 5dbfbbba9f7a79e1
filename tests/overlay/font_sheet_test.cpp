// vqtool font-sheet: the sheets it writes walk into one glyph box per character, with the
// options applied, and bad requests fail without writing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/overlay/font_sheet_support.h"

namespace overlay_test {
namespace {

constexpr uint32_t kMarker = 0xFFFF00FFu;  // default marker: magenta, opaque

bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// Colours that a reduction to 4 bits a channel would merge.
bool NearRgb(const uint8_t* p, uint32_t marker) {
  return (p[0] >> 4) == ((marker & 0xFF) >> 4) && (p[1] >> 4) == (((marker >> 8) & 0xFF) >> 4) &&
         (p[2] >> 4) == (((marker >> 16) & 0xFF) >> 4);
}

class FontSheet : public SheetDir {
 protected:
  // Makes a sheet with the given extra options and walks it.
  void Make(const std::string& options, Sheet* sheet, Layout* layout, std::string* out = nullptr,
            const char* font = kDejaVuSans, uint32_t pixels = 16) {
    ASSERT_TRUE(fs::exists(font)) << font << " (fonts-dejavu-core)";
    std::string text;
    ASSERT_EQ(RunVqtool(std::string("font-sheet ") + font + " " + std::to_string(pixels) + " " +
                            Path("s.tga") + " " + options,
                        &text),
              0)
        << options;
    if (out) *out = text;
    ASSERT_TRUE(ReadSheet(Path("s.tga"), sheet));
    *layout = Walk(*sheet);
  }
};

TEST_F(FontSheet, EveryCharacterFromSpaceTo255IsOneGlyphBox) {
  Sheet s;
  Layout l;
  std::string out;
  Make("", &s, &l, &out);
  EXPECT_TRUE(IsPowerOfTwo(s.width) && IsPowerOfTwo(s.height)) << s.width << "x" << s.height;
  EXPECT_EQ(l.marker, kMarker);
  ASSERT_EQ(l.boxes.size(), 224u);
  EXPECT_NE(out.find("224 glyphs"), std::string::npos) << out;
  EXPECT_NE(out.find("glyph height " + std::to_string(l.glyphHeight) + ","), std::string::npos)
      << out;
  EXPECT_GE(l.glyphHeight, 16u);
  for (const Box& b : l.boxes) {
    EXPECT_GE(b.width, 1u);
    EXPECT_GE(b.x, 1u) << "column 0 belongs to the marker";
    for (uint32_t y = b.top; y < b.top + l.glyphHeight; ++y)
      for (uint32_t x = b.x; x < b.x + b.width; ++x)
        ASSERT_FALSE(NearRgb(s.At(x, y), l.marker)) << "glyph pixel at " << x << "," << y;
  }
  // The space is a clear box; letters have opaque ink; a W is wider than an i.
  const auto inked = [&](char c) {
    const Box& b = l.boxes[uint8_t(c) - 32];
    uint32_t n = 0;
    for (uint32_t y = b.top; y < b.top + l.glyphHeight; ++y)
      for (uint32_t x = b.x; x < b.x + b.width; ++x) n += s.At(x, y)[3] > 200;
    return n;
  };
  EXPECT_EQ(inked(' '), 0u);
  EXPECT_GT(inked('A'), 10u);
  EXPECT_GT(l.boxes['W' - 32].width, l.boxes['i' - 32].width);
  // Glyphs 32 + i run in band order, left to right.
  for (size_t i = 1; i < l.boxes.size(); ++i)
    EXPECT_TRUE(l.boxes[i].top > l.boxes[i - 1].top ||
                (l.boxes[i].top == l.boxes[i - 1].top && l.boxes[i].x > l.boxes[i - 1].x));
}

// The seven languages' letters: Latin-1's accented letters and, in the code page's free slots,
// the Polish ones, each drawn with the base letter's ink and its own mark (not an empty box).
TEST_F(FontSheet, EveryLetterOfTheSevenLanguagesHasItsGlyph) {
  Sheet s;
  Layout l;
  Make("", &s, &l);
  ASSERT_EQ(l.boxes.size(), 224u);
  // Pixels with some ink: a mark over a letter is thin at this size.
  const auto inked = [&](uint32_t code) {
    const Box& b = l.boxes[code - 32];
    uint32_t n = 0;
    for (uint32_t y = b.top; y < b.top + l.glyphHeight; ++y)
      for (uint32_t x = b.x; x < b.x + b.width; ++x) n += s.At(x, y)[3] > 60;
    return n;
  };
  // Polish letter (byte), its base letter: the mark adds ink.
  const struct {
    uint32_t code;
    char base;
  } kLetters[] = {{134, 'A'},  {135, 'a'},  {136, 'C'}, {137, 'c'}, {138, 'E'},  {139, 'e'},
                  {141, 'L'},  {142, 'l'},  {143, 'N'}, {144, 'n'}, {149, 'S'},  {152, 's'},
                  {154, 'Z'},  {155, 'z'},  {157, 'Z'}, {158, 'z'}, {0xF3, 'o'}, {0xFC, 'u'},
                  {0xE9, 'e'}, {0xF1, 'n'}, {0xDF, 's'}};
  for (const auto& c : kLetters)
    EXPECT_GT(inked(c.code), inked(uint8_t(c.base))) << "code " << c.code;
}

TEST_F(FontSheet, LastCodeLimitsTheGlyphCount) {
  Sheet s;
  Layout l;
  Make("--last 132", &s, &l);
  EXPECT_EQ(l.boxes.size(), 101u);
  Make("--last 32", &s, &l);
  ASSERT_EQ(l.boxes.size(), 1u);
  EXPECT_GE(l.boxes[0].width, 1u);
}

// A text field's cursor blinks between codes 127 and 128: with --caret they are a bar and a
// blank of the same width, not DEL and the euro sign.
TEST_F(FontSheet, CaretMakesCodes127And128ABarAndABlankOfOneWidth) {
  Sheet s;
  Layout l;
  Make("--caret", &s, &l);
  ASSERT_EQ(l.boxes.size(), 224u);
  const auto opaque = [&](uint32_t code, uint32_t* columns) {
    const Box& b = l.boxes[code - 32];
    uint32_t n = 0;
    *columns = 0;
    for (uint32_t x = b.x; x < b.x + b.width; ++x) {
      uint32_t inColumn = 0;
      for (uint32_t y = b.top; y < b.top + l.glyphHeight; ++y) inColumn += s.At(x, y)[3] == 255;
      n += inColumn;
      *columns += inColumn > 0;
    }
    return n;
  };
  uint32_t barColumns = 0, blankColumns = 0, capColumns = 0;
  const uint32_t bar = opaque(127, &barColumns);
  EXPECT_EQ(opaque(128, &blankColumns), 0u);
  EXPECT_EQ(l.boxes[127 - 32].width, l.boxes[128 - 32].width);
  EXPECT_GE(barColumns, 2u);
  EXPECT_LE(barColumns, 3u) << "a thin bar";
  EXPECT_GE(bar / barColumns, l.glyphHeight / 2) << "about a capital high";
  // Without the option code 128 is the euro sign again.
  Make("", &s, &l);
  EXPECT_GT(opaque(128, &capColumns), 10u);
}

// The championship choice marks its finished championships with codes 129-132: with --medals
// they are a gold, a silver and a bronze disc in their own colours and a ring in the text colour.
TEST_F(FontSheet, MedalsMakeCodes129To132DiscsInTheirMetalsAndARing) {
  Sheet s;
  Layout l;
  Make("--medals --colour 4080FF", &s, &l);
  ASSERT_EQ(l.boxes.size(), 224u);
  // The opaque pixels' mean colour and count, and whether the box's middle is inked.
  struct Ink {
    uint32_t count = 0, r = 0, g = 0, b = 0;
    bool middle = false;
  };
  const auto ink = [&](uint32_t code) {
    const Box& box = l.boxes[code - 32];
    Ink i;
    uint32_t top = box.top + l.glyphHeight, bottom = box.top;
    for (uint32_t y = box.top; y < box.top + l.glyphHeight; ++y)
      for (uint32_t x = box.x; x < box.x + box.width; ++x)
        if (s.At(x, y)[3] == 255) {
          ++i.count;
          i.r += s.At(x, y)[0];
          i.g += s.At(x, y)[1];
          i.b += s.At(x, y)[2];
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    if (i.count) {
      i.r /= i.count;
      i.g /= i.count;
      i.b /= i.count;
      i.middle = s.At(box.x + box.width / 2, (top + bottom) / 2)[3] == 255;
    }
    return i;
  };
  const Ink gold = ink(129), silver = ink(130), bronze = ink(131), ring = ink(132);
  for (const Ink& medal : {gold, silver, bronze}) {
    EXPECT_GT(medal.count, 40u);
    EXPECT_TRUE(medal.middle);
  }
  EXPECT_GT(gold.r, gold.b + 100) << "gold";
  EXPECT_GT(gold.g, gold.b + 60);
  EXPECT_LT(std::max({silver.r, silver.g, silver.b}) - std::min({silver.r, silver.g, silver.b}),
            30u)
      << "silver is grey";
  EXPECT_GT(bronze.r, bronze.g + 40) << "bronze";
  EXPECT_GT(bronze.g, bronze.b + 30);
  EXPECT_GT(ring.count, 12u);
  EXPECT_FALSE(ring.middle) << "a ring, open in the middle";
  EXPECT_GT(ring.b, ring.r + 100) << "the ring is in the text colour";
  // Without the option the codes are the code page's again (131 is the florin sign).
  Make("--colour 4080FF", &s, &l);
  EXPECT_GT(ink(131).b, ink(131).r + 100);
}

TEST_F(FontSheet, MarkerAndColourOptions) {
  Sheet s;
  Layout l;
  Make("--marker 00FF00 --colour FF0000", &s, &l);
  EXPECT_EQ(l.marker, 0xFF00FF00u);
  ASSERT_EQ(l.boxes.size(), 224u);
  const Box& a = l.boxes['A' - 32];
  uint32_t opaque = 0;
  for (uint32_t y = a.top; y < a.top + l.glyphHeight; ++y)
    for (uint32_t x = a.x; x < a.x + a.width; ++x) {
      const uint8_t* p = s.At(x, y);
      if (p[3] == 255) {
        ++opaque;
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
      }
    }
  EXPECT_GT(opaque, 0u);
}

TEST_F(FontSheet, OutlineWidensTheGlyphsAndKeepsClearOfAGreyMarker) {
  Sheet s;
  Layout plain, outlined;
  Make("", &s, &plain);
  // Text white over a black outline blends through grey: pixels as grey as the marker move away.
  Make("--outline 2 --marker 808080", &s, &outlined);
  ASSERT_EQ(outlined.boxes.size(), 224u);
  EXPECT_EQ(outlined.glyphHeight, plain.glyphHeight + 4);
  EXPECT_EQ(outlined.boxes['A' - 32].width, plain.boxes['A' - 32].width + 4);
  uint32_t dark = 0;
  for (const Box& b : outlined.boxes)
    for (uint32_t y = b.top; y < b.top + outlined.glyphHeight; ++y)
      for (uint32_t x = b.x; x < b.x + b.width; ++x) {
        const uint8_t* p = s.At(x, y);
        ASSERT_FALSE(NearRgb(p, outlined.marker)) << x << "," << y;
        dark += p[3] == 255 && p[0] < 16 && p[1] < 16 && p[2] < 16;
      }
  EXPECT_GT(dark, 100u);
}

TEST_F(FontSheet, BadRequestsFailWithoutWritingTheSheet) {
  ASSERT_TRUE(fs::exists(kDejaVuSans));
  const std::string font = kDejaVuSans, out = Path("bad.tga");
  struct Case {
    std::string args;
    int code;
  };
  const Case cases[] = {
      {font + " 0 " + out, 2},
      {font + " 257 " + out, 2},
      {font + " 12x " + out, 2},
      {font + " 16", 2},
      {font + " 16 " + out + " extra", 2},
      {font + " 16 " + out + " --last 31", 2},
      {font + " 16 " + out + " --last 256", 2},
      {font + " 16 " + out + " --last", 2},
      {font + " 16 " + out + " --colour 12345", 2},
      {font + " 16 " + out + " --colour GG0000", 2},
      {font + " 16 " + out + " --outline 9", 2},
      {font + " 16 " + out + " --size 3", 2},
      {font + " 16 " + out + " --colour FF00FF", 2},  // the text in the marker colour
      {font + " 16 " + out + " --outline 1 --marker 000000",
       2},  // the outline in the marker colour
      {Path("missing.ttf") + " 16 " + out, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunVqtool("font-sheet " + c.args), c.code) << c.args;
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
  // A file that is no font.
  std::ofstream(Path("text.ttf")) << "not a font";
  EXPECT_EQ(RunVqtool("font-sheet " + Path("text.ttf") + " 16 " + out), 1);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(FontSheet, NeverOverwritesTheFontItReads) {
  ASSERT_TRUE(fs::exists(kDejaVuSans));
  fs::copy_file(kDejaVuSans, Path("f.ttf"));
  const auto size = fs::file_size(Path("f.ttf"));
  fs::create_directories(Path("sub"));
  EXPECT_EQ(RunVqtool("font-sheet " + Path("f.ttf") + " 16 " + Path("f.ttf")), 2);
  EXPECT_EQ(RunVqtool("font-sheet " + Path("f.ttf") + " 16 " + Path("sub/../f.ttf")), 2);
  EXPECT_EQ(fs::file_size(Path("f.ttf")), size);
  std::ifstream a(Path("f.ttf"), std::ios::binary), b(kDejaVuSans, std::ios::binary);
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
}

}  // namespace
}  // namespace overlay_test
