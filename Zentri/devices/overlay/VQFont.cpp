/*
 * Finds glyph cells in a font picture whose bands are separated by a marker colour, and keeps
 * per-glyph tables of position, width, ink rows and a coverage digest. Text becomes glyph
 * rectangles in the one shared batch through Gather, either along a single line (GatherRun,
 * DrawGlyphRun) or wrapped inside a rectangle (LayoutLine driven by LayOutInRect). Each batch is
 * then handed to a window, a canvas, an image copy or the ink-rectangle builder. LineWidth follows
 * LayoutLine's rules for one line, so AlignX can place that line. BuildGlyphs must run before any
 * table is read, and CutToShownParts may trim canvas draws afterwards. VQFontManager loads font
 * pictures through a display device and caches the fonts by lower-cased file name.
 */
#include "Zentri/devices/overlay/VQFont.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQPixmap.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQerror.h"

namespace {

// Control bytes of text: kSkipToggle opens and closes a hidden span in measuring and layout, and
// kTab, kNewline and kSpace steer the pen; none of them lies in the glyph range except kSpace.
constexpr uint8_t kSkipToggle = 2;
constexpr uint8_t kWordBreak = 1;  // ends a word without width of its own
constexpr uint8_t kTab = 9;
constexpr uint8_t kNewline = 10;
constexpr uint8_t kSpace = 32;

// Arguments of the texture-cache load of a font image: load parameter, create, not quiet,
// and the largest size the cache may keep.
constexpr uint32_t kFontLoadParameter = 0;
constexpr uint32_t kFontMaxSize = 32768;

// Stops a word in layout; unlike WordWidth's stop set it includes kSkipToggle, so a drawn word
// ends where a hidden span begins.
bool EndsWord(uint8_t c) {
  return c == 0 || c == kNewline || c == kTab || c == kWordBreak || c == kSkipToggle || c == kSpace;
}

// Exact float comparison works here because both pixels come from the same reader, which maps
// equal stored bits to equal floats.
bool SamePixel(const float* a, const float* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Reads a picture pixel by pixel with the values its GetPixel gives. Where the texture holds the
// pixels GetPixel reads in an array of a format of channel fields, each field's value is looked
// up in a table made by VQpixels_GetRGBA's own formula, without a call per pixel; anything else
// (pixmaps, palette pictures, a place outside the array) is read through GetPixel.
class PictureReader {
 public:
  // The fast path is taken only for a texture without a pixmap, in a non-palette format with a
  // layout of 1 to 4 bytes and R, G and B fields of 1 to 8 bits. Any other case returns with
  // m_pixels null, so every Get falls back to GetPixel.
  explicit PictureReader(const VQImageRef& image) : m_image(image) {
    VQTexture* t = image.m_pixmap ? nullptr : image.m_texture;
    const VQChannelLayout* l =
        t && t->m_format != VQPF_PAL8 ? VQPixelFormat_Layout(t->m_format) : nullptr;
    if (!l || l->bytes == 0 || l->bytes > 4) return;
    const uint8_t shifts[4] = {l->rShift, l->gShift, l->bShift, l->aShift};
    const uint8_t bits[4] = {l->rBits, l->gBits, l->bBits, l->aBits};
    for (int c = 0; c < 4; ++c) {
      if (bits[c] == 0 || bits[c] > 8) {
        if (c < 3 || bits[c] > 8) return;
        m_unit[3][0] = 1.0f;  // no alpha field: opaque
        continue;
      }
      m_shift[c] = shifts[c];
      // The table maps each field value to f / mask; for a 5-bit field the mask is 31, so 31 gives
      // 1.0 and 16 gives about 0.516.
      m_mask[c] = (1u << bits[c]) - 1u;
      for (uint32_t f = 0; f <= m_mask[c]; ++f) m_unit[c][f] = float(f) / float(m_mask[c]);
    }
    m_bytes = l->bytes;
    // The row length is in pixels, since Get multiplies the whole pixel index by m_bytes. The
    // callers unlock a texture once reading is over.
    m_pixels = t->PixelsRead(&m_width, &m_height, &m_rowLength);
  }
  float* Get(float* px, uint32_t x, uint32_t y) const {
    if (!m_pixels || x >= m_width || y >= m_height) return m_image.GetPixel(px, x, y);
    // Byte offset of the pixel: for 4-byte pixels, a row length of 64 and (x, y) = (3, 2), this is
    // (128 + 3) * 4 = 524.
    const uint32_t v = VQpixels_Load(m_pixels + (size_t(y) * m_rowLength + x) * m_bytes, m_bytes);
    for (int c = 0; c < 4; ++c) px[c] = m_unit[c][(v >> m_shift[c]) & m_mask[c]];
    return px;
  }

 private:
  // Held by reference, so the reader must not outlive the image it was made from.
  const VQImageRef& m_image;
  const uint8_t* m_pixels = nullptr;
  uint32_t m_width = 0, m_height = 0, m_rowLength = 0, m_bytes = 0;
  uint32_t m_shift[4] = {}, m_mask[4] = {};
  // A missing alpha field keeps mask 0, so every pixel reads m_unit[3][0], which the constructor
  // sets to 1.
  float m_unit[4][256] = {};
};

}  // namespace

// One batch for all fonts. The gather functions reset count, while BlitBatch and AddBatchInk read
// whatever the last gather left in it.
VQGlyphBatch& VQfont_Batch() {
  static VQGlyphBatch batch;
  return batch;
}

VQFont::~VQFont() { FreeTables(); }

// Nulls every table and zeroes the count, so HasGlyph is false for every byte afterwards. Dropping
// m_glyphShown lets CutToShownParts cut a rebuilt font again.
void VQFont::FreeTables() {
  delete[] m_glyphX;
  delete[] m_glyphWidth;
  delete[] m_glyphY;
  delete[] m_glyphInkLow;
  delete[] m_glyphInkHigh;
  delete[] m_glyphPicture;
  delete[] m_glyphShown;
  m_glyphX = m_glyphWidth = m_glyphY = nullptr;
  m_glyphInkLow = m_glyphInkHigh = nullptr;
  m_glyphPicture = nullptr;
  m_glyphShown = nullptr;
  m_glyphCount = 0;
}

bool VQFont::BuildGlyphs(VQImageRef* image) {
  if (!image) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // Freed before anything is read, so every failing return below leaves the font without glyphs.
  FreeTables();
  m_image = image;
  // The glyphs are found by reading the picture once; a texture then lets its copy go.
  struct Unlock {
    VQImageRef* image;
    ~Unlock() {
      if (image->m_texture && !image->m_pixmap) image->m_texture->Unlock();
    }
  } unlock{image};
  const uint32_t width = image->GetWidth(), height = image->GetHeight();
  m_glyphHeight = 0;
  if (width == 0 || height == 0) return true;
  // Rows are stored bottom first: the top row of the picture is row height - 1.
  float marker[4], px[4];
  const PictureReader reader(*image);
  // The marker colour is the top-left pixel of the picture.
  reader.Get(marker, 0, height - 1);
  const auto isMarker = [&](uint32_t x, uint32_t topRow) {
    return SamePixel(reader.Get(px, x, height - 1 - topRow), marker);
  };
  while (m_glyphHeight < height && isMarker(0, m_glyphHeight)) ++m_glyphHeight;
  const uint32_t step = m_glyphHeight + 1;

  // A glyph counts where its run ends in a marker pixel; a run reaching the row's end has no
  // end and is not a glyph in either pass, so both passes agree on the count.
  uint32_t count = 0;
  // First pass: counts runs of non-marker pixels along each band's top row that a marker pixel
  // closes. previousMarker starts true, so a run that begins at x = 0 counts; the row M a a M b M
  // c c yields 2.
  for (uint32_t top = 0; top < height; top += step) {
    bool previousMarker = true;
    for (uint32_t x = 0; x < width; ++x) {
      const bool m = isMarker(x, top);
      if (!previousMarker && m) ++count;
      previousMarker = m;
    }
  }
  // A byte cannot name more than VQFONT_MAX_GLYPHS glyphs, and the second pass keeps the first
  // ones in reading order, left to right and band by band from the top.
  if (count > VQFONT_MAX_GLYPHS) count = VQFONT_MAX_GLYPHS;
  if (count == 0) return true;
  // Each table gets count + 1 zero-filled entries; the last entry is never written.
  m_glyphX = new (std::nothrow) uint32_t[count + 1]();
  m_glyphWidth = new (std::nothrow) uint32_t[count + 1]();
  m_glyphY = new (std::nothrow) uint32_t[count + 1]();
  m_glyphInkLow = new (std::nothrow) uint8_t[count + 1]();
  m_glyphInkHigh = new (std::nothrow) uint8_t[count + 1]();
  m_glyphPicture = new (std::nothrow) uint64_t[count + 1]();
  if (!m_glyphX || !m_glyphWidth || !m_glyphY || !m_glyphInkLow || !m_glyphInkHigh ||
      !m_glyphPicture) {
    FreeTables();
    return VQerror_Fail(VQERR_OUT_OF_MEMORY);
  }
  uint32_t n = 0;
  for (uint32_t top = 0; top < height && n < count; top += step) {
    bool previousMarker = true;
    uint32_t start = 0;
    for (uint32_t x = 0; x < width && n < count; ++x) {
      const bool m = isMarker(x, top);
      // A glyph's run starts at the first non-marker pixel after a marker pixel.
      if (previousMarker && !m) start = x;
      if (!previousMarker && m) {
        m_glyphX[n] = start;
        m_glyphWidth[n] = x - start;
        // The bottom row of the band, counted from the image's bottom (0 when the band is cut
        // off by the image's bottom edge).
        m_glyphY[n] = height >= m_glyphHeight + top ? height - m_glyphHeight - top : 0;
        // The rows of the cell with visible pixels (a faint shadow edge does not count).
        // The picture's digest: which pixels are at least half covered, row by row (FNV-1a);
        // the soft edges of a stroke vary with where it fell between pixels, not with shape.
        uint32_t low = m_glyphHeight, high = 0;
        uint64_t picture = 0xcbf29ce484222325ull;
        // The row loop stops at the image's bottom edge, so a band that is cut short is read only
        // as far as it exists.
        for (uint32_t row = 0; row < m_glyphHeight && top + row < height; ++row)
          for (uint32_t gx = start; gx < x; ++gx) {
            reader.Get(px, gx, height - 1 - top - row);
            const bool clear = SamePixel(px, marker);
            // Each pixel of the cell adds one bit in row-major order. DrawsSame also compares
            // widths, because one bit sequence can come from cells of different widths.
            picture = (picture ^ (!clear && px[3] >= 0.5f ? 1u : 0u)) * 0x100000001b3ull;
            // The ink threshold (alpha 0.1) is lower than the digest's (0.5), so faint pixels
            // count as ink without changing the digest.
            if (px[3] < 0.1f || clear) continue;
            const uint32_t up = m_glyphHeight - 1 - row;  // from the cell's bottom
            low = std::min(low, up);
            high = std::max(high, up + 1);
          }
        m_glyphPicture[n] = picture;
        // A cell without ink ends with low = height and high = 0, and a cell whose rows reach past
        // 255 cannot fit in a byte. In both cases the zero-filled 0/0 entries stay, and the glyph
        // counts as blank.
        if (high > low && high <= 255) {
          m_glyphInkLow[n] = uint8_t(low);
          m_glyphInkHigh[n] = uint8_t(high);
        }
        ++n;
      }
      previousMarker = m;
    }
  }
  m_glyphCount = n;
  // Glyph 0 is the space, and count > 0 here. The default stops lie every four space widths; a
  // space 5 pixels wide gives 0, 20, 40 and on up to 380, with character spacing left out.
  const uint32_t space = m_glyphWidth[0];
  for (uint32_t i = 0; i < VQFONT_TAB_STOPS; ++i) m_tabStops[i] = i * 4 * space;
  return true;
}

// A byte without a glyph, or a glyph whose ink range [low, high) is empty, draws nothing.
bool VQFont::DrawsBlank(uint8_t c) const {
  if (!HasGlyph(c)) return true;
  const uint32_t g = c - VQFONT_FIRST_CODE;
  return m_glyphInkHigh[g] <= m_glyphInkLow[g];
}

bool VQFont::DrawsSame(uint8_t a, uint8_t b) const {
  if (a == b) return true;
  // A byte outside the glyph range matches only a blank byte; newline and space, for instance,
  // count as the same.
  if (!HasGlyph(a) || !HasGlyph(b)) return DrawsBlank(a) && DrawsBlank(b);
  const uint32_t ga = a - VQFONT_FIRST_CODE, gb = b - VQFONT_FIRST_CODE;
  // A null digest table, in a copy whose digest allocation failed, makes any two different bytes
  // compare unequal.
  return m_glyphWidth[ga] == m_glyphWidth[gb] && m_glyphPicture &&
         m_glyphPicture[ga] == m_glyphPicture[gb];
}

void VQFont::CutToShownParts() {
  // Runs at most once per build: a table already present, a font without an image or a font
  // without glyphs returns at once.
  if (m_glyphShown || !m_image || m_glyphCount == 0) return;
  const VQImageRef& image = *m_image;
  const uint32_t format = image.m_pixmap    ? image.m_pixmap->m_format
                          : image.m_texture ? image.m_texture->m_format
                                            : 0;
  if (!VQPixelFormat_HasAlpha(format) || VQPixelFormat_BitsPerPixel(format) != 32) return;
  // Zero-filled, so a glyph without any pixel of alpha above 0 keeps the empty box (0, 0, 0, 0),
  // and BlitBatch draws nothing for it.
  m_glyphShown = new (std::nothrow) uint16_t[4 * size_t(m_glyphCount)]();
  if (!m_glyphShown) return;
  const uint32_t width = image.GetWidth(), height = image.GetHeight();
  float px[4];
  const PictureReader reader(image);
  for (uint32_t g = 0; g < m_glyphCount; ++g) {
    uint16_t* box = m_glyphShown + 4 * size_t(g);
    const uint32_t x0 = m_glyphX[g], w = m_glyphWidth[g], y0 = m_glyphY[g], h = m_glyphHeight;
    // A cell reaching past the image, or too large for 16-bit fields, gets the box (0, 0, w, h),
    // that is, the whole cell.
    if (x0 + w > width || y0 + h > height || w > 0xFFFF || h > 0xFFFF) {
      // A cell cut off by the image's edge is drawn as it is.
      box[2] = uint16_t(w), box[3] = uint16_t(h);
      continue;
    }
    uint32_t left = w, bottom = h, right = 0, top = 0;
    // y counts up from the cell's bottom row (m_glyphY is counted from the image's bottom),
    // matching Gather's y-up destinations.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (reader.Get(px, x0 + x, y0 + y)[3] > 0.0f) {
          left = std::min(left, x), right = std::max(right, x + 1);
          bottom = std::min(bottom, y), top = std::max(top, y + 1);
        }
    // For example, pixels with alpha above 0 at x 1 to 3 and y 0 to 6 give the box (1, 0, 4, 7).
    if (right > left)
      box[0] = uint16_t(left), box[1] = uint16_t(bottom), box[2] = uint16_t(right),
      box[3] = uint16_t(top);
  }
  // A texture that read its pixels back from the driver lets its copy go again.
  if (image.m_texture && !image.m_pixmap) image.m_texture->Unlock();
}

VQFont* VQFont::CopyOnto(VQImageRef* image, const uint32_t* x, const uint32_t* y) const {
  // x and y must each hold m_glyphCount entries, one cell corner per glyph in the new image.
  if (!image || !x || !y || m_glyphCount == 0 || !m_glyphX) return nullptr;
  auto* copy = new (std::nothrow) VQFont;
  if (!copy) return nullptr;
  const size_t n = size_t(m_glyphCount) + 1;
  copy->m_glyphX = new (std::nothrow) uint32_t[n]();
  copy->m_glyphWidth = new (std::nothrow) uint32_t[n]();
  copy->m_glyphY = new (std::nothrow) uint32_t[n]();
  copy->m_glyphInkLow = new (std::nothrow) uint8_t[n]();
  copy->m_glyphInkHigh = new (std::nothrow) uint8_t[n]();
  // This table is copied in full below, so it is not zero-filled.
  if (m_glyphShown) copy->m_glyphShown = new (std::nothrow) uint16_t[4 * size_t(m_glyphCount)];
  if (!copy->m_glyphX || !copy->m_glyphWidth || !copy->m_glyphY || !copy->m_glyphInkLow ||
      !copy->m_glyphInkHigh || (m_glyphShown && !copy->m_glyphShown)) {
    delete copy;
    return nullptr;
  }
  for (uint32_t g = 0; g < m_glyphCount; ++g) copy->m_glyphX[g] = x[g], copy->m_glyphY[g] = y[g];
  std::copy(m_glyphWidth, m_glyphWidth + n, copy->m_glyphWidth);
  std::copy(m_glyphInkLow, m_glyphInkLow + n, copy->m_glyphInkLow);
  std::copy(m_glyphInkHigh, m_glyphInkHigh + n, copy->m_glyphInkHigh);
  // The digest is optional; if its allocation fails the copy still works, and DrawsSame then
  // reports different bytes as unequal.
  if (m_glyphPicture && (copy->m_glyphPicture = new (std::nothrow) uint64_t[n]()))
    std::copy(m_glyphPicture, m_glyphPicture + n, copy->m_glyphPicture);
  if (m_glyphShown)
    std::copy(m_glyphShown, m_glyphShown + 4 * size_t(m_glyphCount), copy->m_glyphShown);
  copy->m_glyphHeight = m_glyphHeight;
  copy->m_glyphCount = m_glyphCount;
  copy->m_charSpacing = m_charSpacing;
  copy->m_lineSpacing = m_lineSpacing;
  std::copy(m_tabStops, m_tabStops + VQFONT_TAB_STOPS, copy->m_tabStops);
  // The copy draws from image without owning it; its destructor frees only the tables.
  copy->m_image = image;
  return copy;
}

void VQFont::BlitBatch(VQCanvas* canvas) const {
  const VQGlyphBatch& b = VQfont_Batch();
  // Without a cut table, the whole batch goes out as it is in one call.
  if (!m_glyphShown) {
    canvas->BlitImageRects(m_image, b.count, b.dx, b.dy, b.sx, b.sy, b.w, b.h);
    return;
  }
  int32_t dx[VQFONT_BATCH], dy[VQFONT_BATCH], sx[VQFONT_BATCH], sy[VQFONT_BATCH], w[VQFONT_BATCH],
      h[VQFONT_BATCH];
  uint32_t n = 0;
  for (uint32_t i = 0; i < b.count; ++i) {
    // b.glyph, recorded by Gather, selects the glyph's box.
    const uint16_t* box = m_glyphShown + 4 * size_t(b.glyph[i]);
    // The box within the cell the batch asks for (a cell is always the whole glyph's).
    const int32_t left = std::min<int32_t>(box[0], b.w[i]),
                  right = std::min<int32_t>(box[2], b.w[i]);
    const int32_t bottom = std::min<int32_t>(box[1], b.h[i]),
                  top = std::min<int32_t>(box[3], b.h[i]);
    // An empty box, such as the space's, sends no rectangle at all.
    if (right <= left || top <= bottom) continue;
    // Destination and source move by the same offset. A glyph at (100, 50) with the box (1, 0, 4,
    // 7) is drawn as 3 x 7 pixels at (101, 50), from its cell's source corner plus (1, 0).
    dx[n] = b.dx[i] + left, dy[n] = b.dy[i] + bottom;
    sx[n] = b.sx[i] + left, sy[n] = b.sy[i] + bottom;
    w[n] = right - left, h[n] = top - bottom;
    ++n;
  }
  // When every glyph in the batch shows nothing, the canvas gets no call.
  if (n > 0) canvas->BlitImageRects(m_image, n, dx, dy, sx, sy, w, h);
}

int32_t VQFont::GlyphWidth(uint8_t c) const {
  return HasGlyph(c) ? int32_t(m_glyphWidth[c - VQFONT_FIRST_CODE]) : 0;
}

// Returns the first entry in table order that is not left of x, so a pen exactly on a stop stays
// where it is: with stops 0, 20, 40, an x of 20 gives 20. With no such entry, x is returned
// unchanged and *found is false.
int32_t VQFont::FirstTabStop(int32_t x, bool* found) const {
  for (uint32_t i = 0; i < VQFONT_TAB_STOPS; ++i) {
    if (int32_t(m_tabStops[i]) >= x) {
      *found = true;
      return int32_t(m_tabStops[i]);
    }
  }
  *found = false;
  return x;
}

void VQFont::MeasureText(const char* text, int32_t* width, int32_t* height) const {
  int32_t w = 0, h = 0;
  if (text) {
    int32_t x = 0, widest = 0;
    bool skip = false;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
      const uint8_t c = *p;
      if (c == kSkipToggle) {
        skip = !skip;
        continue;
      }
      // Inside a hidden span, bytes add neither width nor lines.
      if (skip) continue;
      if (c == kTab) {
        bool found;
        x = FirstTabStop(x, &found);
      } else if (c == kNewline) {
        // Each finished line drops the spacing after its last glyph: two glyphs 5 pixels wide with
        // spacing 1 give x = 12 and a line of 11.
        const int32_t line = x > 0 ? x - int32_t(m_charSpacing) : 0;
        if (line > widest) widest = line;
        h += int32_t(m_lineSpacing + m_glyphHeight);
        x = 0;
      } else if (HasGlyph(c)) {
        x += GlyphWidth(c) + int32_t(m_charSpacing);
      }
    }
    if (x > widest) widest = x;
    w = widest;
    h += int32_t(m_glyphHeight);
  }
  if (width) *width = w;
  if (height) *height = h;
}

// Each call measures the whole text again; the height is computed and discarded.
int32_t VQFont::TextWidth(const char* text) const {
  int32_t w, h;
  MeasureText(text, &w, &h);
  return w;
}

int32_t VQFont::TextHeight(const char* text) const {
  int32_t w, h;
  MeasureText(text, &w, &h);
  return h;
}

void VQFont::SetTabStops(const uint32_t* stops, uint32_t n) {
  if (!stops) return;
  // Only the first n entries are replaced; later stops keep their earlier values.
  if (n > VQFONT_TAB_STOPS) n = VQFONT_TAB_STOPS;
  for (uint32_t i = 0; i < n; ++i) m_tabStops[i] = stops[i];
}

void VQFont::Gather(uint8_t c, int32_t x, int32_t y) {
  VQGlyphBatch& b = VQfont_Batch();
  // A byte without a glyph, or a full batch, is dropped silently; callers flush at 50 entries.
  if (!HasGlyph(c) || b.count >= VQFONT_BATCH) return;
  const uint32_t g = c - VQFONT_FIRST_CODE;
  // The destination is the pen as the lower-left corner, and the source is the glyph's cell, one
  // full glyph height tall.
  b.dx[b.count] = x;
  b.dy[b.count] = y;
  b.sx[b.count] = int32_t(m_glyphX[g]);
  b.sy[b.count] = int32_t(m_glyphY[g]);
  b.w[b.count] = int32_t(m_glyphWidth[g]);
  b.h[b.count] = int32_t(m_glyphHeight);
  b.glyph[b.count] = g;
  ++b.count;
}

void VQFont::DrawGlyphRun(VQCanvas* canvas, const char* text, uint32_t n, const int32_t* xs,
                          const int32_t* ys) {
  if (!canvas || !text || !xs || !ys) return;
  VQGlyphBatch& b = VQfont_Batch();
  b.count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Exactly n bytes are read; a 0 byte among them simply has no glyph.
    Gather(uint8_t(text[i]), xs[i], ys[i]);
    // Each full batch is drawn and emptied, so runs longer than VQFONT_BATCH still draw every
    // glyph.
    if (b.count == VQFONT_BATCH) {
      BlitBatch(canvas);
      b.count = 0;
    }
  }
  if (b.count > 0) BlitBatch(canvas);
}

uint32_t VQFont::GatherRun(const char** text, int32_t* x, int32_t* y) {
  VQGlyphBatch& b = VQfont_Batch();
  b.count = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*text);
  // Newline, tab and the skip byte lie outside the glyph range, so here they are just passed over.
  // The loop leaves p on the first byte not yet handled when the batch fills, and the caller
  // resumes there.
  while (*p && b.count < VQFONT_BATCH) {
    if (HasGlyph(*p)) {
      Gather(*p, *x, *y);
      *x += GlyphWidth(*p) + int32_t(m_charSpacing);
    }
    ++p;
  }
  *text = reinterpret_cast<const char*>(p);
  return b.count;
}

void VQFont::DrawInWindow(VQWindow* window, int32_t x, int32_t y, const char* text) {
  if (!window || !text) return;
  VQGlyphBatch& b = VQfont_Batch();
  // do/while, so an empty text still makes one call with a count of 0.
  do {
    GatherRun(&text, &x, &y);
    window->DrawImageRects(m_image, b.count, b.dx, b.dy, b.sx, b.sy, b.w, b.h);
  } while (*text);
}

void VQFont::DrawToCanvas(VQCanvas* canvas, int32_t x, int32_t y, const char* text) {
  if (!canvas || !text) return;
  do {
    GatherRun(&text, &x, &y);
    BlitBatch(canvas);
  } while (*text);
}

void VQFont::DrawAtPoint(VQCanvas* canvas, const VQViewport* viewport, const VQVector& point,
                         const char* text, bool centre) {
  if (!canvas || !viewport || !text) return;
  float x = 0, y = 0;
  bool behind = false;
  viewport->ProjectPoint(point, x, y, behind);
  // A point behind the camera is not drawn.
  if (behind) return;
  // Centring uses the whole text's width, the widest line when there are several.
  if (centre) x -= float(TextWidth(text)) * 0.5f;
  // A degenerate camera projects to no pixel; such a point is not drawn.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f) return;
  // Rounds half up: 10.5 gives 11 and -2.5 gives -2.
  DrawToCanvas(canvas, int32_t(std::floor(x + 0.5f)), int32_t(std::floor(y + 0.5f)), text);
}

void VQFont::DrawToImage(VQImageRef* image, int32_t x, int32_t y, const char* text) {
  if (!image || !m_image || !text) return;
  VQGlyphBatch& b = VQfont_Batch();
  uint32_t dx[VQFONT_BATCH], dy[VQFONT_BATCH], sx[VQFONT_BATCH], sy[VQFONT_BATCH], w[VQFONT_BATCH],
      h[VQFONT_BATCH];
  do {
    GatherRun(&text, &x, &y);
    // Rectangles left of or below the image are dropped; CopyRects skips the others that do
    // not fit.
    uint32_t n = 0;
    for (uint32_t i = 0; i < b.count; ++i) {
      // A glyph whose destination corner is left of or below the image is dropped whole, not
      // clipped.
      if (b.dx[i] < 0 || b.dy[i] < 0) continue;
      dx[n] = uint32_t(b.dx[i]);
      dy[n] = uint32_t(b.dy[i]);
      sx[n] = uint32_t(b.sx[i]);
      sy[n] = uint32_t(b.sy[i]);
      w[n] = uint32_t(b.w[i]);
      h[n] = uint32_t(b.h[i]);
      ++n;
    }
    if (n) image->CopyRects(*m_image, n, dx, dy, sx, sy, w, h);
  } while (*text);
}

void VQFont::WordWidth(const char* text, int32_t* width, int32_t* height) const {
  int32_t w = 0;
  // A null text measures 0. The skip byte does not end a word here, but it adds no width.
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); p && *p; ++p) {
    const uint8_t c = *p;
    if (c == kTab || c == kNewline || c == kSpace || c == kWordBreak) break;
    if (HasGlyph(c)) w += GlyphWidth(c) + int32_t(m_charSpacing);
  }
  int32_t h = 0;
  // Removes the spacing after the last glyph: "cat" with widths 5, 5 and 4 and spacing 1 sums to
  // 17 and ends at 16.
  if (w > 0 && m_charSpacing > 0) {
    w -= int32_t(m_charSpacing);
    h = int32_t(m_glyphHeight);
  }
  if (width) *width = w;
  if (height) *height = h;
}

int32_t VQFont::LineWidth(const char* text, int32_t limit) const {
  int32_t x = 0;
  bool skip = false;
  const int32_t space = GlyphWidth(kSpace), spacing = int32_t(m_charSpacing);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  // Follows LayoutLine's pen rules for one line and returns where the pen stands when that line
  // breaks, so AlignX can place the line.
  while (p && *p) {
    const uint8_t c = *p;
    if (c == kSkipToggle) {
      skip = !skip;
      ++p;
      continue;
    }
    if (skip) {
      ++p;
      continue;
    }
    if (c == kNewline) break;
    if (c == kTab) {
      bool found;
      const int32_t stop = FirstTabStop(x, &found);
      if (found) {
        // A tab whose stop lies at or beyond the limit ends the line.
        if (stop >= limit) break;
        x = stop;
      }
      ++p;
      continue;
    }
    if (c == kSpace) {
      // A space that would cross the limit ends the line.
      if (x + space > limit) break;
      x += space + spacing;
      ++p;
      continue;
    }
    int32_t ww, wh;
    WordWidth(reinterpret_cast<const char*>(p), &ww, &wh);
    // Here a word that does not fit ends the line; this function never splits a word.
    if (x + ww > limit) break;
    // A byte 1 ends the word and is passed over.
    if (c == kWordBreak) {
      ++p;
      continue;
    }
    while (*p && !EndsWord(*p)) {
      if (HasGlyph(*p)) x += GlyphWidth(*p) + spacing;
      ++p;
    }
    // Drops the trailing spacing only when it pushed the pen over the limit: with a limit of 20, x
    // = 21 becomes 20.
    if (x > limit) x -= spacing;
  }
  return x;
}

int32_t VQFont::AlignX(int32_t left, int32_t width, const char* text, uint32_t alignment) const {
  switch (alignment) {
    case VQTEXT_RIGHT: return left + width - LineWidth(text, width) - 1;
    case VQTEXT_CENTRE: {
      const int32_t spare = width - LineWidth(text, width);
      // Rounds half the spare room toward negative infinity: a spare of 5 gives 2, and a spare of
      // -5 gives -3.
      return left + (spare < 0 ? (spare - 1) / 2 : spare / 2);
    }
    default: return left;
  }
}

// The pen, the skip mode and the line counter live in the caller, so a layout that stops at a full
// batch resumes exactly where it stopped.
uint32_t VQFont::LayoutLine(const char** text, int32_t* penX, int32_t* penY,
                            const int32_t* position, const int32_t* size, uint32_t firstLine,
                            bool* skipMode, uint32_t* lineCounter, uint32_t alignment) {
  VQGlyphBatch& b = VQfont_Batch();
  b.count = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*text);
  // right is exclusive: a glyph may end exactly on it.
  const int32_t left = position[0], bottom = position[1], right = position[0] + size[0];
  const int32_t space = GlyphWidth(kSpace), spacing = int32_t(m_charSpacing);
  // A line step of at least one pixel, so that a rectangle too narrow for any glyph still
  // runs out of lines.
  int32_t lineStep = int32_t(m_glyphHeight + m_lineSpacing);
  if (lineStep < 1) lineStep = 1;
  const auto newLine = [&](const uint8_t* after) {
    *penX = AlignX(left, size[0], reinterpret_cast<const char*>(after), alignment);
    if (*lineCounter >= firstLine) *penY -= lineStep;
    ++*lineCounter;
  };
  const auto drawing = [&] { return *lineCounter >= firstLine; };
  const auto put = [&](uint8_t c) {
    if (!HasGlyph(c)) return;
    if (drawing()) Gather(c, *penX, *penY);
    *penX += GlyphWidth(c) + spacing;
  };
  // Also stops once the pen has dropped below the rectangle's bottom edge.
  while (*p && b.count < VQFONT_BATCH && *penY >= bottom) {
    const uint8_t c = *p;
    // Skip mode survives across calls through *skipMode, so a hidden span may cross batch
    // boundaries.
    if (*skipMode) {
      if (c == kSkipToggle) *skipMode = false;
      ++p;
      continue;
    }
    if (c == kSkipToggle) {
      *skipMode = true;
      ++p;
      continue;
    }
    if (c == kTab) {
      ++p;
      bool found;
      const int32_t stop = FirstTabStop(*penX - left, &found);
      if (found) *penX = left + stop;
      // A tab that carries the pen to or past the right edge starts a new line.
      if (*penX >= right) newLine(p);
      continue;
    }
    if (c == kNewline) {
      ++p;
      newLine(p);
      continue;
    }
    if (c == kSpace) {
      ++p;
      // A space that would not fit is consumed and starts a new line, so no space is drawn at that
      // line's start.
      if (*penX + space > right) {
        newLine(p);
      } else {
        // The space is gathered like a glyph and takes a batch entry; canvas draws cut it to
        // nothing once CutToShownParts has run.
        if (drawing()) Gather(kSpace, *penX, *penY);
        *penX += space + spacing;
      }
      continue;
    }
    // Byte 1 and any other byte without a glyph are consumed without effect.
    if (c == kWordBreak || !HasGlyph(c)) {
      ++p;
      continue;
    }
    int32_t ww, wh;
    WordWidth(reinterpret_cast<const char*>(p), &ww, &wh);
    if (*penX + ww > right) {
      // A word wider than the whole rectangle is broken: glyphs are placed until the pen reaches
      // the right edge, and the rest continues on the next line.
      if (ww > size[0] && *penX < right) {
        while (*p && !EndsWord(*p) && *penX < right && b.count < VQFONT_BATCH) put(*p++);
        // With room left on the line, no new line starts, so the next call continues the word on
        // the same row.
        if (b.count >= VQFONT_BATCH && *penX < right) continue;  // the batch is full mid-word
      }
      newLine(p);
      continue;
    }
    while (*p && !EndsWord(*p) && b.count < VQFONT_BATCH) put(*p++);
  }
  *text = reinterpret_cast<const char*>(p);
  return b.count;
}

namespace {

// Lays the text out in the rectangle batch by batch, as the font draws it there, handing each
// batch to `each`; gives where the layout stopped (the text's end, or the first byte below the
// rectangle) and, in *skipMode, the skip mode there.
template <class Each>
const char* LayOutInRect(VQFont& font, const char* text, const int32_t* position,
                         const int32_t* size, uint32_t firstLine, uint32_t alignment, Each each,
                         bool* skipMode = nullptr) {
  // The first line is aligned like every later one, and the pen starts one glyph height below the
  // top: position y 0 with height 100 and glyph height 12 puts it at 88.
  int32_t penX = font.AlignX(position[0], size[0], text, alignment);
  int32_t penY = position[1] + size[1] - int32_t(font.m_glyphHeight);
  bool skip = false;
  uint32_t line = 0;
  do {
    font.LayoutLine(&text, &penX, &penY, position, size, firstLine, &skip, &line, alignment);
    each(static_cast<const VQGlyphBatch&>(VQfont_Batch()));
  } while (*text && penY >= position[1]);
  if (skipMode) *skipMode = skip;
  return text;
}

}  // namespace

void VQFont::DrawInWindowRect(VQWindow* window, const char* text, const int32_t* position,
                              const int32_t* size, uint32_t firstLine, uint32_t alignment) {
  if (!window || !text || !position || !size) return;
  LayOutInRect(*this, text, position, size, firstLine, alignment, [&](const VQGlyphBatch& b) {
    // Empty batches make no window call.
    if (b.count > 0) window->DrawImageRects(m_image, b.count, b.dx, b.dy, b.sx, b.sy, b.w, b.h);
  });
}

void VQFont::DrawInRect(VQCanvas* canvas, const char* text, const int32_t* position,
                        const int32_t* size, uint32_t firstLine, uint32_t alignment) {
  if (!canvas || !text || !position || !size) return;
  LayOutInRect(*this, text, position, size, firstLine, alignment,
               [&](const VQGlyphBatch&) { BlitBatch(canvas); });
}

void VQFont::AddBatchInk(std::vector<VQInkRect>* out) const {
  const VQGlyphBatch& b = VQfont_Batch();
  bool open = false;  // the last rectangle of out may take the next glyph
  for (uint32_t i = 0; i < b.count; ++i) {
    const uint32_t g = b.glyph[i];
    // A blank glyph such as the space closes the current rectangle, so words separated by spaces
    // get separate rectangles.
    if (!m_glyphInkLow || m_glyphInkHigh[g] <= m_glyphInkLow[g]) {
      open = false;
      continue;
    }
    const VQInkRect r = {b.dx[i], b.dy[i] + m_glyphInkLow[g], b.dx[i] + b.w[i],
                         b.dy[i] + m_glyphInkHigh[g]};
    // open is set only after a glyph of this call, so i - 1 below always indexes the same batch.
    VQInkRect* last = open && !out->empty() ? &out->back() : nullptr;
    // Merges into the last rectangle when the glyph is on the same line and starts no further
    // right than that rectangle's end plus the spacing: with x1 = 30 and spacing 1, a glyph at 31
    // merges.
    if (last && b.dy[i] == b.dy[i - 1] && r.x0 >= last->x0 &&
        r.x0 <= last->x1 + int32_t(m_charSpacing)) {
      last->x1 = std::max(last->x1, r.x1);
      last->y0 = std::min(last->y0, r.y0);
      last->y1 = std::max(last->y1, r.y1);
    } else {
      out->push_back(r);
    }
    open = true;
  }
}

void VQFont::InkOfLine(int32_t x, int32_t y, const char* text, std::vector<VQInkRect>* out) const {
  if (!text || !out) return;
  // GatherRun fills the shared batch and moves the pen; neither changes the font.
  auto* self = const_cast<VQFont*>(this);
  // Lays the line out exactly as DrawInWindow does, batch by batch.
  do {
    self->GatherRun(&text, &x, &y);
    AddBatchInk(out);
  } while (*text);
}

bool VQFont::InkInRect(const char* text, const int32_t* position, const int32_t* size,
                       uint32_t firstLine, uint32_t alignment, std::vector<VQInkRect>* out) {
  // Missing arguments add nothing and count as fitting.
  if (!text || !position || !size || !out) return true;
  bool skip = false;
  text = LayOutInRect(
      *this, text, position, size, firstLine, alignment,
      [&](const VQGlyphBatch&) { AddBatchInk(out); }, &skip);
  // What is left undrawn is lost unless it shows nothing.
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    // Skip mode continues from where the layout stopped. Spaces, hidden bytes and bytes without a
    // glyph may remain without making the result false.
    if (*p == kSkipToggle) skip = !skip;
    if (!skip && *p != kSkipToggle && *p != kSpace && HasGlyph(*p)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Font manager

void VQFontManager::Init(VQDisplayDevice* device, bool asTextures) {
  // Fonts held for the old device are released through that device before the new one is bound.
  ReleaseAll();
  m_device = device;
  m_asTextures = asTextures ? 1 : 0;
}

VQFont* VQFontManager::Load(const char* file) {
  if (!file || !m_device) return nullptr;
  const size_t length = std::strlen(file);
  char* name = new (std::nothrow) char[length + 1];
  if (!name) {
    g_VQerror = VQERR_OUT_OF_MEMORY;
    return nullptr;
  }
  // Copies the terminator too (i <= length), so name is a complete lower-cased string.
  for (size_t i = 0; i <= length; ++i)
    name[i] = char(std::tolower(static_cast<unsigned char>(file[i])));
  for (uint32_t i = 0; i < m_count; ++i) {
    // The search is linear and ignores case, so "Font.PNG" and "font.png" share one font.
    if (std::strcmp(m_names[i], name) == 0) {
      delete[] name;
      return m_fonts[i];
    }
  }
  // All slots are taken: null, with no error code set.
  if (m_count >= VQFONT_MANAGER_SLOTS) {
    delete[] name;
    return nullptr;
  }
  VQImageRef* image = nullptr;
  if (m_asTextures) {
    VQTextureManager* textures = m_device->m_textureManager;
    VQTexture* texture =
        textures ? textures->Load(file, kFontLoadParameter, true, false, kFontMaxSize, kFontMaxSize)
                 : nullptr;
    if (texture) {
      image = new (std::nothrow) VQImageRef(texture);
      textures->Release(texture);  // the handle holds the font's reference
    }
  } else {
    VQPixmap* pixmap = m_device->CreatePixmapFromFile(file);
    if (pixmap) {
      image = new (std::nothrow) VQImageRef(pixmap);
      // If the handle cannot be allocated, the pixmap is deleted at once so it is not left behind.
      if (!image) m_device->DeletePixmap(pixmap);
    }
  }
  VQFont* font = image ? new (std::nothrow) VQFont() : nullptr;
  // A BuildGlyphs failure frees everything made here; a successful build with zero glyphs is still
  // cached.
  if (!font || !font->BuildGlyphs(image)) {
    // Pixmaps go back through the device, while a texture handle is only deleted.
    if (image && image->m_pixmap) m_device->DeletePixmap(image->m_pixmap);
    delete image;
    delete font;
    delete[] name;
    return nullptr;
  }
  // The manager now owns the font and the lower-cased name, and ReleaseAll frees both.
  m_fonts[m_count] = font;
  m_names[m_count] = name;
  ++m_count;
  return font;
}

void VQFontManager::ReleaseAll() {
  for (uint32_t i = 0; i < m_count; ++i) {
    VQImageRef* image = m_fonts[i]->m_image;
    // Without a device, a pixmap is not deleted through it; the handle and the font are deleted
    // either way.
    if (image && image->m_pixmap && m_device) m_device->DeletePixmap(image->m_pixmap);
    delete image;
    delete m_fonts[i];
    delete[] m_names[i];
    m_fonts[i] = nullptr;
    m_names[i] = nullptr;
  }
  m_count = 0;
}
