// VQFont on sheets written by vqtool font-sheet: glyph tables, measurements, batches and the
// laid-out text of the edge cases the overlay relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/math/VQVector.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQerror.h"
#include "tests/overlay/overlay_support.h"

namespace overlay_test {
namespace {

class FontTest : public OverlayFixture {};

int32_t W(const VQFont* f, char c) { return f->GlyphWidth(uint8_t(c)); }

TEST_F(FontTest, GlyphTablesMatchTheSheetLayout) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  Sheet s;
  ASSERT_TRUE(ReadSheet(Path("font.tga"), &s));
  const Layout l = Walk(s);
  ASSERT_EQ(f->m_glyphCount, l.boxes.size());
  EXPECT_EQ(f->m_glyphHeight, l.glyphHeight);
  for (uint32_t i = 0; i < f->m_glyphCount; ++i) {
    EXPECT_EQ(f->m_glyphX[i], l.boxes[i].x);
    EXPECT_EQ(f->m_glyphWidth[i], l.boxes[i].width);
    EXPECT_EQ(f->m_glyphY[i], s.height - l.glyphHeight - l.boxes[i].top);  // bottom row, counted up
  }
  for (uint32_t i = 0; i < VQFONT_TAB_STOPS; ++i) EXPECT_EQ(f->m_tabStops[i], i * 4 * f->m_glyphWidth[0]);
}

TEST_F(FontTest, NullImageFailsAndAllMarkerTopRowGivesNoGlyphs) {
  VQFont f;
  g_VQerror = 0;
  EXPECT_FALSE(f.BuildGlyphs(nullptr));
  EXPECT_EQ(g_VQerror, VQERR_INVALID_ARGUMENT);
  VQImageRef* img = Image(8, 8);  // all one colour: all marker
  EXPECT_TRUE(f.BuildGlyphs(img));
  EXPECT_EQ(f.m_glyphCount, 0u);
  EXPECT_EQ(f.TextWidth("abc"), 0);
  delete img;
}

// A sheet with more glyph runs than a byte can name, and a run that reaches the row's end: the
// tables hold what a byte can name, and the unterminated run is no glyph.
TEST_F(FontTest, OverfullSheetStaysInsideTheTables) {
  const uint32_t width = 1000, height = 3;
  VQImageRef* img = Image(width, height);
  auto* px = static_cast<uint8_t*>(img->m_pixmap->Lock(nullptr));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = px + (size_t(y) * width + x) * 4;
      // Top row (stored last): marker at even x, glyph pixels at odd x, and the last pixel a
      // glyph pixel (width is even, so x = 999 is odd and runs to the edge).
      const bool marker = y != height - 1 || x % 2 == 0 || x == 0;
      p[0] = marker ? 255 : 10;
      p[1] = 0;
      p[2] = marker ? 255 : 10;
      p[3] = 255;
    }
  VQFont f;
  ASSERT_TRUE(f.BuildGlyphs(img));
  EXPECT_EQ(f.m_glyphCount, VQFONT_MAX_GLYPHS);
  EXPECT_EQ(f.m_glyphHeight, height);  // column 0 is marker on every row
  EXPECT_EQ(f.m_glyphX[0], 1u);
  EXPECT_EQ(f.m_glyphWidth[0], 1u);
  delete img;
  // Marker, glyph, marker, glyph to the edge: one glyph.
  VQImageRef* small = Image(4, 1);
  auto* q = static_cast<uint8_t*>(small->m_pixmap->Lock(nullptr));
  for (uint32_t x = 0; x < 4; ++x) q[x * 4] = x % 2 ? 10 : 255;
  VQFont g;
  ASSERT_TRUE(g.BuildGlyphs(small));
  EXPECT_EQ(g.m_glyphCount, 1u);
  EXPECT_EQ(g.TextWidth("!"), 0) << "the second run has no end and is no glyph";
  delete small;
}

TEST_F(FontTest, CharactersPastTheGlyphCountAddNothing) {
  VQFont* f = Font("--last 90");  // space to 'Z'
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->m_glyphCount, 59u);
  EXPECT_EQ(f->TextWidth("az\xE9~"), 0);
  EXPECT_EQ(f->TextWidth("AZ"), W(f, 'A') + W(f, 'Z') + 2);
  RecordingCanvas canvas;
  const int32_t xs[3] = {0, 10, 20}, ys[3] = {0, 0, 0};
  f->DrawGlyphRun(&canvas, "a\xFFZ", 3, xs, ys);
  ASSERT_EQ(canvas.blits.size(), 1u);
  EXPECT_EQ(canvas.blits[0].dx, std::vector<int32_t>{20});
}

TEST_F(FontTest, HighBytesAreCharactersNotNegativeIndices) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  EXPECT_GT(f->TextWidth("\xE9"), 0);
  EXPECT_EQ(f->TextWidth("\xE9"), W(f, '\xE9') + 1);
}

TEST_F(FontTest, MeasureEdgeCases) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  const int32_t gh = int32_t(f->m_glyphHeight);
  // A tab after one character moves to the first stop not below its end.
  const int32_t end = W(f, 'A') + 1, stop = int32_t(f->m_tabStops[1]);
  ASSERT_LE(end, stop);
  EXPECT_EQ(f->TextWidth("A\t"), stop);
  // Two lines of two characters: the first without its last spacing, the second in full.
  int32_t w, h;
  f->MeasureText("AB\nCD", &w, &h);
  const int32_t first = W(f, 'A') + W(f, 'B') + 1, second = W(f, 'C') + W(f, 'D') + 2;
  EXPECT_EQ(w, std::max(first, second));
  EXPECT_EQ(h, 2 * gh + 2);
  f->MeasureText("WW\ni", &w, &h);
  EXPECT_EQ(w, 2 * W(f, 'W') + 1);
  // Control bytes add nothing; a hidden span is not measured.
  EXPECT_EQ(f->TextWidth("A\x01\x03\x7f" "B"), f->TextWidth("AB") + W(f, '\x7f') + 1);
  EXPECT_EQ(f->TextWidth("A\x02XYZ\x02" "B"), f->TextWidth("AB"));
  f->MeasureText(nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // Tab stops set by the caller; a tab beyond the last stop leaves x.
  const uint32_t stops[2] = {5, 100};
  f->SetTabStops(stops, 2);
  EXPECT_EQ(f->TextWidth("\t"), 5);
}

TEST_F(FontTest, GlyphsCutToTheirShownPartsDrawEveryVisiblePixelAndNoClearPiece) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  const char* text = "gA ,|";
  RecordingCanvas whole, cut;
  f->DrawToCanvas(&whole, 3, 7, text);
  f->CutToShownParts();
  ASSERT_NE(f->m_glyphShown, nullptr);  // the sheet is 32-bit with alpha
  f->DrawToCanvas(&cut, 3, 7, text);
  ASSERT_EQ(whole.blits.size(), 1u);
  ASSERT_EQ(cut.blits.size(), 1u);
  const Blit &a = whole.blits[0], &b = cut.blits[0];
  // The space shows nothing and is left out; every other glyph is one piece inside its cell.
  ASSERT_EQ(a.dx.size(), 5u);
  ASSERT_EQ(b.dx.size(), 4u);
  // Fewer pixels than the whole cells.
  int64_t wholeArea = 0, cutArea = 0;
  for (size_t i = 0; i < a.dx.size(); ++i) wholeArea += int64_t(a.w[i]) * a.h[i];
  for (size_t j = 0; j < b.dx.size(); ++j) cutArea += int64_t(b.w[j]) * b.h[j];
  EXPECT_LT(cutArea, wholeArea);
  float px[4];
  for (size_t i = 0, j = 0; i < a.dx.size(); ++i) {
    // Where the piece of cell i lies within it (none: an empty box).
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (j < b.dx.size() && b.sx[j] >= a.sx[i] && b.sx[j] < a.sx[i] + a.w[i] && b.sy[j] >= a.sy[i] &&
        b.sy[j] < a.sy[i] + a.h[i]) {
      x0 = b.sx[j] - a.sx[i], y0 = b.sy[j] - a.sy[i], x1 = x0 + b.w[j], y1 = y0 + b.h[j];
      EXPECT_LE(x1, a.w[i]);
      EXPECT_LE(y1, a.h[i]);
      // Drawn where the whole cell put that part.
      EXPECT_EQ(b.dx[j], a.dx[i] + x0);
      EXPECT_EQ(b.dy[j], a.dy[i] + y0);
      ++j;
    }
    bool left = false, right = false, bottom = false, top = false;
    for (int32_t y = 0; y < a.h[i]; ++y)
      for (int32_t x = 0; x < a.w[i]; ++x) {
        const bool shows =
            f->m_image->GetPixel(px, uint32_t(a.sx[i] + x), uint32_t(a.sy[i] + y))[3] > 0.0f;
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        EXPECT_FALSE(shows && !inside) << "glyph " << i << " pixel " << x << "," << y;
        left |= shows && x == x0, right |= shows && x == x1 - 1;
        bottom |= shows && y == y0, top |= shows && y == y1 - 1;
      }
    // The piece is the tightest box: each of its edges has a pixel that shows.
    if (x1 > x0) {
      EXPECT_TRUE(left && right && bottom && top) << "glyph " << i;
    }
  }
}

TEST_F(FontTest, LongRunsAreDrawnInBatchesOfFifty) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  const std::string text(120, 'x');
  RecordingCanvas canvas;
  f->DrawToCanvas(&canvas, 0, 0, text.c_str());
  ASSERT_EQ(canvas.blits.size(), 3u);
  EXPECT_EQ(canvas.blits[0].dx.size(), 50u);
  EXPECT_EQ(canvas.blits[1].dx.size(), 50u);
  EXPECT_EQ(canvas.blits[2].dx.size(), 20u);
  EXPECT_EQ(canvas.blits[2].dx.back(), 119 * (W(f, 'x') + 1));
  canvas.blits.clear();
  std::vector<int32_t> xs(120), ys(120, 0);
  for (int i = 0; i < 120; ++i) xs[i] = i;
  f->DrawGlyphRun(&canvas, text.c_str(), 120, xs.data(), ys.data());
  ASSERT_EQ(canvas.blits.size(), 3u);
  EXPECT_EQ(canvas.blits[2].dx.size(), 20u);
  // An empty text still draws its (empty) first batch.
  canvas.blits.clear();
  f->DrawToCanvas(&canvas, 0, 0, "");
  ASSERT_EQ(canvas.blits.size(), 1u);
  EXPECT_TRUE(canvas.blits[0].dx.empty());
  // One-line drawing passes over byte 2 and draws what lies between.
  canvas.blits.clear();
  f->DrawToCanvas(&canvas, 0, 0, "a\x02" "b\x02" "c");
  EXPECT_EQ(canvas.AllParts(&Blit::dx).size(), 3u);
}

class LayoutTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    f = Font();
    ASSERT_NE(f, nullptr);
    gh = int32_t(f->m_glyphHeight);
  }
  // Lays the text out in the rectangle and gives the glyph destinations.
  void Lay(const char* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t first = 0, uint32_t align = 0) {
    canvas.blits.clear();
    const int32_t pos[2] = {x, y}, size[2] = {w, h};
    f->DrawInRect(&canvas, text, pos, size, first, align);
    dx = canvas.AllParts(&Blit::dx);
    dy = canvas.AllParts(&Blit::dy);
    sx = canvas.AllParts(&Blit::sx);
  }
  int32_t Word(const char* w) const {
    int32_t width, height;
    f->WordWidth(w, &width, &height);
    return width;
  }
  VQFont* f = nullptr;
  int32_t gh = 0;
  RecordingCanvas canvas;
  std::vector<int32_t> dx, dy, sx;
};

TEST_F(LayoutTest, WordsWrapToTheNextLineLowerByGlyphHeightPlusTwo) {
  const int32_t width = Word("ab") + W(f, ' ') + 1 + Word("cd") + 2;
  Lay("ab cd ef", 10, 100, width, 200);
  ASSERT_EQ(dx.size(), 7u);  // a, b, space, c, d, e, f
  const int32_t top = 100 + 200 - gh;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dy[i], top) << i;
  EXPECT_EQ(dx[0], 10);
  EXPECT_EQ(dx[5], 10);
  EXPECT_EQ(dy[5], top - gh - 2);
  EXPECT_EQ(dy[6], top - gh - 2);
}

TEST_F(LayoutTest, RightAlignmentEndsOnePixelAndOneSpacingLeftOfTheEdge) {
  Lay("abc", 0, 0, 200, 100, 0, VQTEXT_RIGHT);
  ASSERT_EQ(dx.size(), 3u);
  EXPECT_EQ(dx[2] + W(f, 'c'), 200 - 1 - 1);
  Lay("abc", 0, 0, 200, 100, 0, VQTEXT_CENTRE);
  EXPECT_EQ(dx[0], (200 - (Word("abc") + 1)) / 2);
}

TEST_F(LayoutTest, AWordWiderThanTheRectangleIsCutAndContinues) {
  const int32_t width = 3 * (W(f, 'm') + 1);
  Lay("mmmmmmmm", 0, 0, width, 300);
  ASSERT_EQ(dx.size(), 8u);
  // Cut where the pen reaches the right edge: three glyphs, the rest on the next lines.
  EXPECT_EQ(dy[2], 300 - gh);
  EXPECT_EQ(dy[3], 300 - 2 * gh - 2);
  EXPECT_EQ(dx[3], 0);
  EXPECT_EQ(dy[6], 300 - 3 * gh - 4);
}

TEST_F(LayoutTest, FirstLineScrollsAndTheBottomStopsDrawing) {
  Lay("a\nb\nc\nd", 0, 0, 200, 300, 2);
  ASSERT_EQ(dx.size(), 2u);  // c and d
  EXPECT_EQ(dy[0], 300 - gh);
  EXPECT_EQ(sx[0], int32_t(f->m_glyphX['c' - 32]));
  // Room for two lines only: the rest is not drawn.
  Lay("a\nb\nc\nd", 0, 0, 200, 2 * gh + 2);
  EXPECT_EQ(dx.size(), 2u);
}

TEST_F(LayoutTest, HiddenSpansAreNeitherMeasuredNorDrawn) {
  Lay("a\x02zzz\x02" "b", 0, 0, 200, 100);
  ASSERT_EQ(dx.size(), 2u);
  EXPECT_EQ(dx[1], W(f, 'a') + 1);
  EXPECT_EQ(f->LineWidth("a\x02zzz\x02" "b", 200), W(f, 'a') + W(f, 'b') + 2);
  // Tabs move to the stops measured from the rectangle's left.
  Lay("a\tb", 50, 0, 200, 100);
  ASSERT_EQ(dx.size(), 2u);
  EXPECT_EQ(dx[1], 50 + int32_t(f->m_tabStops[1]));
}

TEST_F(LayoutTest, ANarrowRectangleEnds) {
  Lay("some words that never fit", 0, 0, 0, 100);
  Lay("some words", 0, 0, -5, 100);
  SUCCEED();
}

// A copy onto another image (where the glyphs were gathered elsewhere) lays out and draws the
// same pieces at the same places, each taken from its glyph's new place in that image.
TEST_F(FontTest, CopyOntoAnotherImageDrawsTheSamePiecesFromTheGlyphsNewPlaces) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  for (const bool cut : {false, true}) {
    if (cut) f->CutToShownParts();
    std::vector<uint32_t> x(f->m_glyphCount), y(f->m_glyphCount);
    for (uint32_t g = 0; g < f->m_glyphCount; ++g) x[g] = 1000 + 40 * g, y[g] = 7 + g % 3;
    VQImageRef other;
    std::unique_ptr<VQFont> copy(f->CopyOnto(&other, x.data(), y.data()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_image, &other);
    const char* text = "gA ,|\tW";
    EXPECT_EQ(copy->TextWidth(text), f->TextWidth(text));
    RecordingCanvas mine, copied;
    f->DrawToCanvas(&mine, 3, 7, text);
    copy->DrawToCanvas(&copied, 3, 7, text);
    ASSERT_EQ(mine.blits.size(), 1u);
    ASSERT_EQ(copied.blits.size(), 1u);
    const Blit &a = mine.blits[0], &b = copied.blits[0];
    EXPECT_EQ(b.image, &other);
    ASSERT_EQ(a.dx.size(), b.dx.size());
    for (size_t i = 0; i < a.dx.size(); ++i) {
      EXPECT_EQ(b.dx[i], a.dx[i]);
      EXPECT_EQ(b.dy[i], a.dy[i]);
      EXPECT_EQ(b.w[i], a.w[i]);
      EXPECT_EQ(b.h[i], a.h[i]);
      // The piece's place within its glyph's cell is kept.
      uint32_t g = 0;
      while (g < f->m_glyphCount && !(a.sx[i] >= int32_t(f->m_glyphX[g]) &&
                                      a.sx[i] < int32_t(f->m_glyphX[g] + f->m_glyphWidth[g]) &&
                                      a.sy[i] >= int32_t(f->m_glyphY[g]) &&
                                      a.sy[i] < int32_t(f->m_glyphY[g] + f->m_glyphHeight)))
        ++g;
      ASSERT_LT(g, f->m_glyphCount);
      EXPECT_EQ(b.sx[i], int32_t(x[g]) + a.sx[i] - int32_t(f->m_glyphX[g])) << cut << " " << i;
      EXPECT_EQ(b.sy[i], int32_t(y[g]) + a.sy[i] - int32_t(f->m_glyphY[g])) << cut << " " << i;
    }
  }
  EXPECT_EQ(f->CopyOnto(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(FontTest, DrawAtPointCentresTheTextOnTheProjectedPoint) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  VQCamera camera;
  camera.m_projection = 0;  // orthographic: the point's x and z map straight to the view
  camera.SetViewSize(1.5f, 1.0f);
  VQViewport viewport;
  viewport.m_x = 0;
  viewport.m_y = 0;
  viewport.m_width = 400;
  viewport.m_height = 300;
  viewport.m_camera = &camera;
  RecordingCanvas canvas;
  f->DrawAtPoint(&canvas, &viewport, VQVector(0, 5, 0), "WW", true);
  ASSERT_EQ(canvas.blits.size(), 1u);
  const std::vector<int32_t> dx = canvas.AllParts(&Blit::dx);
  ASSERT_EQ(dx.size(), 2u);
  const int32_t width = f->TextWidth("WW");
  EXPECT_NEAR(dx[0] + width / 2.0, 200.0, 1.0);
  EXPECT_EQ(canvas.AllParts(&Blit::dy)[0], 150);
  canvas.blits.clear();
  f->DrawAtPoint(&canvas, &viewport, VQVector(0, -5, 0), "WW", true);  // behind the camera
  EXPECT_TRUE(canvas.blits.empty());
  camera.SetViewSize(1.5f, 0.0f);  // a degenerate view projects nowhere: nothing is drawn
  f->DrawAtPoint(&canvas, &viewport, VQVector(0, 5, 1), "WW", true);
  EXPECT_TRUE(canvas.blits.empty());
  viewport.m_camera = nullptr;
}

TEST_F(FontTest, ManagerCachesByNameAndHoldsThirtyTwo) {
  VQFont* f = Font();
  ASSERT_NE(f, nullptr);
  std::string upper = Path("FONT.TGA");
  // The same file under another spelling of its name is not the same cache key unless the
  // lower-cased names match: the folder part is lower-cased too.
  EXPECT_EQ(m_fonts.Load(Path("font.tga").c_str()), f);
  for (int i = 1; i < 32; ++i) {
    const std::string name = "f" + std::to_string(i) + ".tga";
    fs::copy_file(Path("font.tga"), Path(name));
    ASSERT_NE(m_fonts.Load(Path(name).c_str()), nullptr) << i;
  }
  fs::copy_file(Path("font.tga"), Path("f32.tga"));
  EXPECT_EQ(m_fonts.Load(Path("f32.tga").c_str()), nullptr);
  EXPECT_EQ(m_fonts.m_count, 32u);
  EXPECT_EQ(m_fonts.Load(Path("missing.tga").c_str()), nullptr);
  m_fonts.ReleaseAll();
  EXPECT_EQ(m_fonts.m_count, 0u);
}

// A font reads its picture once when it is built (and again when its glyphs are cut to their
// shown parts): from a texture's own pixels through tables of the channel values, from a pixmap
// through GetPixel. Both find the same glyphs in the same picture, in every format of channel
// fields: 8 bits a channel with and without alpha, 4 and 5 bits, 1-bit alpha.
TEST_F(FontTest, GlyphsFoundInATexturesPixelsAreThoseGetPixelFindsInEveryFormat) {
  VQFont* sheet = Font();
  ASSERT_NE(sheet, nullptr);
  VQPixmap* picture = sheet->m_image->m_pixmap;
  ASSERT_NE(picture, nullptr);
  const uint32_t w = picture->m_width, h = picture->m_height;
  for (const uint32_t format : {uint32_t(VQPF_BGRA8888), uint32_t(VQPF_BGR888),
                                uint32_t(VQPF_ARGB4444), uint32_t(VQPF_ARGB1555)}) {
    SCOPED_TRACE(format);
    VQPixmap* pixmap = m_device.CreatePixmap(w, h, format);
    ASSERT_NE(pixmap, nullptr);
    m_pixmaps.emplace_back(pixmap);
    VQpixels_Convert(pixmap->Lock(nullptr), w, format, picture->Lock(nullptr), w, picture->m_format,
                     w, h, 0);
    VQTexture* texture =
        m_device.m_textureManager->CreateEmpty(pixmap->Lock(nullptr), w, h, format, nullptr, 0);
    ASSERT_NE(texture, nullptr);
    auto* read = new VQImageRef(pixmap);
    auto* held = new VQImageRef(texture);
    --texture->m_refCount;
    VQFont fromPixmap, fromTexture;
    ASSERT_TRUE(fromPixmap.BuildGlyphs(read));
    ASSERT_TRUE(fromTexture.BuildGlyphs(held));
    ASSERT_EQ(fromTexture.m_glyphCount, fromPixmap.m_glyphCount);
    ASSERT_GT(fromTexture.m_glyphCount, 200u);
    EXPECT_EQ(fromTexture.m_glyphHeight, fromPixmap.m_glyphHeight);
    const uint32_t n = fromPixmap.m_glyphCount;
    const auto same = [n](const auto* a, const auto* b) { return std::equal(a, a + n, b); };
    EXPECT_TRUE(same(fromTexture.m_glyphX, fromPixmap.m_glyphX));
    EXPECT_TRUE(same(fromTexture.m_glyphWidth, fromPixmap.m_glyphWidth));
    EXPECT_TRUE(same(fromTexture.m_glyphY, fromPixmap.m_glyphY));
    EXPECT_TRUE(same(fromTexture.m_glyphInkLow, fromPixmap.m_glyphInkLow));
    EXPECT_TRUE(same(fromTexture.m_glyphInkHigh, fromPixmap.m_glyphInkHigh));
    EXPECT_TRUE(same(fromTexture.m_glyphPicture, fromPixmap.m_glyphPicture));
    fromPixmap.CutToShownParts();
    fromTexture.CutToShownParts();
    ASSERT_EQ(fromTexture.m_glyphShown == nullptr, fromPixmap.m_glyphShown == nullptr);
    if (fromPixmap.m_glyphShown) {
      EXPECT_TRUE(std::equal(fromPixmap.m_glyphShown, fromPixmap.m_glyphShown + 4 * n,
                             fromTexture.m_glyphShown));
    }
    fromPixmap.m_image = fromTexture.m_image = nullptr;
    delete read;
    delete held;
  }
}

TEST_F(FontTest, TextureFontsDrawIntoImages) {
  VQFont* f = Font("", 16, true, "tex.tga");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->m_image->m_texture, nullptr);
  EXPECT_EQ(f->m_glyphCount, 224u);
  std::vector<uint8_t> px(64 * 32 * 4, 0);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  VQTexture* t = m_device.m_textureManager->CreateEmpty(px.data(), 64, 32, VQPF_BGRA8888, nullptr, 0);
  ASSERT_NE(t, nullptr);
  VQImageRef target(t);
  --t->m_refCount;
  f->DrawToImage(&target, 2, 2, "I");
  float rgba[4];
  int lit = 0;
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) lit += target.GetPixel(rgba, x, y)[0] > 0.5f;
  EXPECT_GT(lit, 5);
}

}  // namespace
}  // namespace overlay_test
