#include "QVX/race/RaceDisplay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QVX/race/AIDriver.h"
#include "QVX/race/CarShadow.h"
#include "QVX/race/GhostCar.h"
#include "QVX/race/Player.h"
#include "QVX/race/RaceCamera.h"
#include "QVX/race/RaceSession.h"
#include "QVX/race/RaceSounds.h"
#include "QVX/race/RaceTracker.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/TrackMap.h"
#include "QVX/race/WeatherEffects.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQPixmap.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/vehicle/VQVehicleModel.h"

// The HUD's image pieces and atlas, which the display's Impl holds: in a namespace of their own
// rather than the file's anonymous one, as a member of a class with linkage cannot have a type
// that only this file can name.
namespace racehud {

// A part of a HUD image that shows something (VisiblePieces below).
struct ImagePiece {
  int32_t x, y, w, h;  // in the image's pixels, rows from the bottom as the blits take them
};
struct ImagePieces {
  const VQImageRef* image;
  std::vector<ImagePiece> pieces;
};

// The HUD's images and its fonts' glyphs gathered into one texture when the display is made:
// a HUD frame then draws nearly all its pieces from that one texture instead of changing
// textures a dozen times (each change costs a software driver far more than a piece). An
// image or font that cannot go in keeps drawing from its own texture.
struct HudAtlas {
  struct Place {
    const VQImageRef* image;
    int32_t x, y;  // where the image's lower-left pixel lies in the atlas
  };
  std::unique_ptr<VQImageRef> image;
  std::vector<Place> places;
  // The HUD's fonts as copies that draw their glyphs from the atlas.
  std::vector<std::unique_ptr<VQFont>> fonts;

  const Place* Find(const VQImageRef* i) const {
    for (const Place& p : places)
      if (p.image == i) return &p;
    return nullptr;
  }
  void Clear() {
    fonts.clear();
    places.clear();
    image.reset();
  }
};

}  // namespace racehud

namespace {

using racehud::HudAtlas;
using racehud::ImagePiece;
using racehud::ImagePieces;

constexpr int32_t kMapSize = 96;  // pixels of the map square in the HUD
constexpr int32_t kMapMargin = 8;
// The selection kind of the trackside cameras a race of computer drivers moves on to at the lap
// line.
constexpr int32_t kLapLineCameraKind = 2;

enum HudFontSlot : uint32_t {
  FONT_A = 0,
  FONT_B,
  FONT_GREEN,
  FONT_ORANGE,
  FONT_BLUE,
  FONT_MARKERS,
  FONT_SLOTS
};
const char* const kRaceFontFiles[FONT_SLOTS] = {
    "font_laptimes.tga",         "font_laptimes75white.tga", "font_laptimes75green.tga",
    "font_laptimes75orange.tga", "font_laptimes75blue.tga",  "font_minimap.tga"};
// The map image: 32-bit pixels with alpha in the top byte.
constexpr uint32_t kMapFormat = 11;
constexpr uint32_t kMapClear = 0x60000000u;  // a see-through dark square
constexpr uint32_t kMapEdge = 0xFF202020u;
constexpr uint32_t kMapRoad = 0xFFF0F0F0u;
constexpr uint32_t kMapStart = 0xFFE03020u;
constexpr int32_t kCheckpointSize = 5;  // pixels of a checkpoint's mark on the map
constexpr uint32_t kCheckpointFill = 0xFFF0D020u;

// The parts of a HUD image that show something. Blended whole, a gauge's clear pixels (most
// of a dial is the clear inside of its ring of marks) cost as much to draw as its marks and
// change nothing: the image is cut into squares of kPieceSide pixels, those whose pixels and
// the ring of pixels around them are all fully clear are left out (a filter that reaches a
// neighbouring pixel finds nothing there either), and the kept squares of a row are joined.
constexpr int32_t kPieceSide = 8;

// The pieces of an image drawn from a texture with alpha; none (draw it whole) otherwise.
std::vector<ImagePiece> VisiblePieces(const VQImageRef* image) {
  std::vector<ImagePiece> out;
  VQTexture* t = image ? image->m_texture : nullptr;
  if (!t || image->m_pixmap || !VQPixelFormat_HasAlpha(t->m_format)) return out;
  const int32_t w = int32_t(image->GetWidth()), h = int32_t(image->GetHeight());
  if (w <= 0 || h <= 0) return out;
  std::vector<uint8_t> shows(size_t(w) * size_t(h));
  float rgba[4];
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      shows[size_t(y) * size_t(w) + size_t(x)] =
          t->GetPixel(rgba, uint32_t(x), uint32_t(y))[3] > 0.0f;
  t->Unlock();  // a device that read the pixels back from the driver lets its copy go
  auto tileShows = [&](int32_t x0, int32_t y0) {
    for (int32_t y = std::max(0, y0 - 1); y < std::min(h, y0 + kPieceSide + 1); ++y)
      for (int32_t x = std::max(0, x0 - 1); x < std::min(w, x0 + kPieceSide + 1); ++x)
        if (shows[size_t(y) * size_t(w) + size_t(x)]) return true;
    return false;
  };
  for (int32_t y = 0; y < h; y += kPieceSide) {
    const int32_t ph = std::min(kPieceSide, h - y);
    for (int32_t x = 0; x < w; x += kPieceSide) {
      if (!tileShows(x, y)) continue;
      const int32_t pw = std::min(kPieceSide, w - x);
      if (!out.empty() && out.back().y == y && out.back().x + out.back().w == x)
        out.back().w += pw;
      else
        out.push_back(ImagePiece{x, y, pw, ph});
    }
  }
  // Nothing clear to leave out: the image is drawn whole, as one quad.
  if (out.size() == size_t((h + kPieceSide - 1) / kPieceSide) &&
      std::all_of(out.begin(), out.end(), [&](const ImagePiece& p) { return p.w == w; }))
    out.clear();
  return out;
}

// Draws count rectangles of an image (source rectangles in the image's own pixels), from the
// atlas when the image is in it.
void BlitRects(VQCanvas* canvas, const HudAtlas& atlas, const VQImageRef* image, uint32_t count,
               const int32_t* dx, const int32_t* dy, const int32_t* sx, const int32_t* sy,
               const int32_t* w, const int32_t* h) {
  const HudAtlas::Place* p = atlas.Find(image);
  if (!p) {
    canvas->BlitImageRects(image, count, dx, dy, sx, sy, w, h);
    return;
  }
  std::vector<int32_t> ax(sx, sx + count), ay(sy, sy + count);
  for (uint32_t i = 0; i < count; ++i) ax[i] += p->x, ay[i] += p->y;
  canvas->BlitImageRects(atlas.image.get(), count, dx, dy, ax.data(), ay.data(), w, h);
}

// The whole image at (x, y).
void BlitWhole(VQCanvas* canvas, const HudAtlas& atlas, const VQImageRef* image, int32_t x,
               int32_t y) {
  if (!atlas.Find(image)) {
    canvas->BlitImage(image, x, y, 1, 0);
    return;
  }
  const int32_t zero = 0, w = int32_t(image->GetWidth()), h = int32_t(image->GetHeight());
  BlitRects(canvas, atlas, image, 1, &x, &y, &zero, &zero, &w, &h);
}

// Draws the first `columns` columns of an image's pieces at (x, y) in one batch.
void BlitPieces(VQCanvas* canvas, const HudAtlas& atlas, const VQImageRef* image,
                const std::vector<ImagePiece>& pieces, int32_t x, int32_t y, int32_t columns) {
  std::vector<int32_t> dx, dy, sx, sy, w, h;
  for (const ImagePiece& p : pieces) {
    const int32_t pw = std::min(p.w, columns - p.x);
    if (pw <= 0) continue;
    dx.push_back(x + p.x);
    dy.push_back(y + p.y);
    sx.push_back(p.x);
    sy.push_back(p.y);
    w.push_back(pw);
    h.push_back(p.h);
  }
  if (!dx.empty())
    BlitRects(canvas, atlas, image, uint32_t(dx.size()), dx.data(), dy.data(), sx.data(), sy.data(),
              w.data(), h.data());
}

// The canvas painter that also keeps what it wrote, for the game's look at the HUD (F9's log).
class RecordingHudPainter : public CanvasHudPainter {
 public:
  RecordingHudPainter(VQCanvas* canvas, VQViewport* viewport, const HudFonts& fonts,
                      const RaceDisplayOptions& images, const std::vector<ImagePieces>& pieces,
                      const HudAtlas& atlas, std::vector<RaceDisplayText>* out)
      : CanvasHudPainter(canvas, viewport),
        m_fonts(fonts),
        m_images(images),
        m_pieces(pieces),
        m_atlas(atlas),
        m_out(out) {
    m_out->clear();
  }
  // Images are kept as "N of W columns" of the named image.
  void DrawImage(const VQImageRef* image, int32_t x, int32_t y, int32_t w) override {
    const RaceDisplayOptions& o = m_images;
    const HudGauges& g = o.gauges;
    const char* name = image == o.bar          ? "HUD bar"
                       : image == g.speedGauge ? "speed gauge"
                       : image == g.speedBar   ? "speed bar"
                       : image == g.revGauge   ? "rev gauge"
                       : image == g.revBar     ? "rev bar"
                                               : nullptr;
    if (name && image) {
      char text[64];
      std::snprintf(text, sizeof text, "%d of %u columns", w, image->GetWidth());
      m_out->push_back(RaceDisplayText{text, name, x, y, true});
    }
    for (const ImagePieces& p : m_pieces)
      if (p.image == image && image && m_canvas) {
        BlitPieces(m_canvas, m_atlas, image, p.pieces, x, y,
                   std::min(w, int32_t(image->GetWidth())));
        return;
      }
    if (image && m_canvas && m_atlas.Find(image)) {
      const int32_t full = int32_t(image->GetWidth()), h = int32_t(image->GetHeight()), zero = 0;
      if (w >= full)
        BlitWhole(m_canvas, m_atlas, image, x, y);
      else if (w > 0)
        BlitRects(m_canvas, m_atlas, image, 1, &x, &y, &zero, &zero, &w, &h);
      return;
    }
    CanvasHudPainter::DrawImage(image, x, y, w);
  }
  void DrawText(VQFont* font, int32_t x, int32_t y, const char* text) override {
    Note(font, x, y, text);
    CanvasHudPainter::DrawText(font, x, y, text);
  }
  void DrawTextInRect(VQFont* font, const char* text, int32_t x, int32_t y, int32_t w,
                      int32_t h) override {
    Note(font, x, y, text);
    CanvasHudPainter::DrawTextInRect(font, text, x, y, w, h);
  }

 private:
  void Note(VQFont* font, int32_t x, int32_t y, const char* text) {
    if (!font || !text || !text[0]) return;
    const HudFonts& f = m_fonts;
    const char* name = font == f.countdown ? "countdown"
                       : font == f.a       ? "lap times"
                       : font == f.own     ? "own row"
                       : font == f.ahead   ? "row ahead"
                       : font == f.behind  ? "row behind"
                       : font == f.b       ? "lap list"
                       : font == f.menu    ? "menu"
                                           : "gauge";
    m_out->push_back(RaceDisplayText{text, name, x, y});
  }
  const HudFonts& m_fonts;
  const RaceDisplayOptions& m_images;
  const std::vector<ImagePieces>& m_pieces;
  const HudAtlas& m_atlas;
  std::vector<RaceDisplayText>* m_out;
};

}  // namespace

struct RaceDisplay::Impl {
  RaceSession* race = nullptr;
  VQCanvas* canvas = nullptr;
  RaceDisplayOptions options;
  bool hudsShown = true;
  uint32_t viewCount = 0;
  // The participant each view follows.
  uint32_t follow[RACEDISPLAY_MAX_VIEWS] = {};
  PlayerView* View(uint32_t v) const {
    return race && v < viewCount ? race->GetSimulation().GetView(v) : nullptr;
  }
  VQFontManager fonts;
  HudFonts hudFonts;
  std::unique_ptr<ShadowManager> shadows;
  VQGroupNode* shadowGroup = nullptr;
  struct CarShadowLink {
    CarShadow* shadow;
    VQVehicleModel* model;
    VQNode* wheels[4];
    VQNode* mesh;
    VQNode* home;     // the car's group the shadow mesh came from; it goes back there
    uint8_t enabled;  // the mesh's own enabled byte, given back with it
  };
  std::vector<CarShadowLink> carShadows;
  std::unique_ptr<WeatherEffects> weather;
  RainConfig rain;
  // The track map: an image of the computer line drawn at Init, and the frame that maps the
  // ground plane into it (map pixel = (point - mapLow) x mapScale).
  VQPixmap* mapPixmap = nullptr;
  std::unique_ptr<VQImageRef> mapImage;
  VQVector2 mapLow{0, 0};
  float mapScale = 0.0f;
  VQFont* markerFont = nullptr;
  // The checkpoints' mark and each checkpoint's place on the map image.
  VQPixmap* checkpointPixmap = nullptr;
  std::unique_ptr<VQImageRef> checkpointImage;
  std::vector<VQVector2> checkpointPoints;

  bool MakeMap();
  // The pixmap's picture as a display texture, which every device draws as one sprite (a
  // pixmap is copied through the frame on some); the pixmap itself when no texture is made.
  // The texture's sides are powers of two, the picture in its lower left corner and the rest
  // clear: a device that rescales other sizes to powers of two then draws each texel on one
  // pixel as the others do, and the picture stays where it is drawn.
  std::unique_ptr<VQImageRef> ImageOf(VQPixmap* pixmap);
  void DrawMap(uint32_t v, PlayerView& view, int32_t x, int32_t y);
  // The checkpoints the followed car has still to pass this lap, the next one blinking.
  void DrawCheckpoints(PlayerView& view, const RaceTrackerEntry* entry, int32_t x, int32_t y);
  // Each view's map drawing (the HUD's map element calls it with the place of the map).
  struct MapLink {
    Impl* impl;
    uint32_t view;
  };
  MapLink mapLinks[RACEDISPLAY_MAX_VIEWS] = {};
  std::vector<RaceDisplayText> drawn[RACEDISPLAY_MAX_VIEWS];  // each view's texts, last frame
  // The HUD images (bar and gauges) that have clear parts to leave out, with their pieces.
  std::vector<ImagePieces> pieces;
  HudAtlas atlas;
  // Gathers the HUD's images and fonts into the atlas; the HUD's fonts become the copies.
  void MakeAtlas();
  float step = 0.0f;
  bool callbacksSet = false;
  // The canvas's resize callback before the race's took its place.
  VQCanvasCallback savedResize = nullptr;
  uintptr_t savedResizeWord = 0;

  // Tells the race's sounds which car the view shows (its collision sounds carry the view).
  void TagCar(uint32_t participant, uint32_t view);
  // Before a view's scene renders: the rain scrolls with that view's own state, and on a split
  // screen only the collision sounds of the view's car are heard.
  static void BeforeRender(PlayerView* view, void* user);
  // Race events: in a race of computer drivers only, the first view moves on to its next
  // trackside camera each time the car it follows crosses the lap line.
  static void OnRaceEvent(void* user, int32_t event, TrackRacer* racer, int32_t argument);
};

void RaceDisplay::Impl::TagCar(uint32_t participant, uint32_t view) {
  RaceSounds* sounds = race ? race->GetSounds() : nullptr;
  TrackRacer* racer = race ? race->GetRacer(participant) : nullptr;
  if (sounds && racer && racer->GetVehicle()) sounds->SetCarView(racer->GetVehicle(), view);
}

void RaceDisplay::Impl::BeforeRender(PlayerView* view, void* user) {
  Impl& s = *static_cast<Impl*>(user);
  if (s.weather) s.weather->SetCurrentView(view->m_index);
  if (s.viewCount > 1 && s.race)
    if (RaceSounds* sounds = s.race->GetSounds())
      sounds->Board().EnableCollisionSoundsOf(view->m_index + 1);
}

void RaceDisplay::Impl::OnRaceEvent(void* user, int32_t event, TrackRacer* racer, int32_t) {
  auto& s = *static_cast<Impl*>(user);
  if (event != RACE_EVENT_LAP || !s.race || s.viewCount == 0) return;
  if (s.race->GetTrack().m_services.gameMode != GAME_MODE_COMPUTERS) return;
  PlayerView* view = s.View(0);
  if (!view || !racer || s.race->GetRacer(s.follow[0]) != racer) return;
  view->NextCamera(kLapLineCameraKind);
}

void RaceDisplay::Impl::MakeAtlas() {
  atlas.Clear();
  VQDisplayDevice* device = canvas ? canvas->m_device : nullptr;
  if (!device) return;
  constexpr uint32_t kWidth = 1024, kMaxHeight = 2048;
  // The atlas keeps its device's 32-bit format with alpha, the one the first HUD texture of
  // such a format has; a texture the atlas can copy has that format, belongs to this device
  // and has its picture as large as its surface (a rescaled picture would not draw the same).
  const HudGauges& g = options.gauges;
  const std::initializer_list<const VQImageRef*> imageList{
      options.bar, g.speedGauge,   g.speedBar,           g.revGauge,
      g.revBar,    mapImage.get(), checkpointImage.get()};
  const std::initializer_list<VQFont*> fontList{
      hudFonts.a,         hudFonts.b,    hudFonts.own, hudFonts.ahead,     hudFonts.behind,
      hudFonts.countdown, hudFonts.menu, markerFont,   options.gauges.font};
  uint32_t format = 0;
  auto texture = [&](const VQImageRef* i) -> VQTexture* {
    VQTexture* t = i && !i->m_pixmap ? i->m_texture : nullptr;
    return t && t->m_device == device && !i->m_flipX && !i->m_flipY && i->m_rotation == 0 &&
                   t->m_width == t->m_imageWidth && t->m_height == t->m_imageHeight
               ? t
               : nullptr;
  };
  for (const VQImageRef* i : imageList)
    if (VQTexture* t = texture(i); t && !format) format = t->m_format;
  for (VQFont* f : fontList)
    if (VQTexture* t = f ? texture(f->m_image) : nullptr; t && !format) format = t->m_format;
  if (format != VQPF_BGRA8888 && format != VQPF_RGBA8888 && format != VQPF_ARGB8888 &&
      format != VQPF_ABGR8888)
    return;
  auto usable = [&](const VQImageRef* i) {
    const VQTexture* t = texture(i);
    return t && t->m_format == format;
  };
  // One rectangle to copy: from a texture to (x, y) in the atlas.
  struct Piece {
    VQTexture* source;
    uint32_t sx, sy, w, h, x = 0, y = 0;
  };
  std::vector<Piece> pieces;
  std::vector<const VQImageRef*> images;
  for (const VQImageRef* i : imageList) {
    if (!usable(i) || std::find(images.begin(), images.end(), i) != images.end()) continue;
    images.push_back(i);
    pieces.push_back(Piece{i->m_texture, 0, 0, i->m_texture->m_width, i->m_texture->m_height});
  }
  std::vector<VQFont*> fonts;
  for (VQFont* f : fontList) {
    if (!f || f->m_glyphCount == 0 || !usable(f->m_image) ||
        std::find(fonts.begin(), fonts.end(), f) != fonts.end())
      continue;
    VQTexture* t = f->m_image->m_texture;
    bool inside = true;
    for (uint32_t k = 0; k < f->m_glyphCount; ++k)
      inside = inside && f->m_glyphX[k] + f->m_glyphWidth[k] <= t->m_width &&
               f->m_glyphY[k] + f->m_glyphHeight <= t->m_height;
    if (!inside) continue;
    fonts.push_back(f);
    for (uint32_t k = 0; k < f->m_glyphCount; ++k)
      pieces.push_back(
          Piece{t, f->m_glyphX[k], f->m_glyphY[k], f->m_glyphWidth[k], f->m_glyphHeight});
  }
  if (pieces.empty()) return;
  // Shelves, tallest pieces first, each piece with a clear pixel around it so that filtering
  // at its edges takes nothing from its neighbours.
  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return pieces[a].h > pieces[b].h; });
  uint32_t x = 0, y = 0, shelf = 0;
  for (size_t i : order) {
    Piece& p = pieces[i];
    if (p.w + 2 > kWidth) return;
    if (x + p.w + 2 > kWidth) y += shelf, x = 0, shelf = 0;
    p.x = x + 1, p.y = y + 1;
    x += p.w + 2;
    shelf = std::max(shelf, p.h + 2);
  }
  const uint32_t height = std::bit_ceil(std::max(1u, y + shelf));
  if (height > kMaxHeight) return;
  std::vector<uint32_t> pixels(size_t(kWidth) * height, 0u);
  for (size_t i = 0; i < pieces.size();) {
    // The pieces of one texture follow each other: one lock each.
    VQTexture* t = pieces[i].source;
    uint32_t pitch = 0;
    const auto* px = static_cast<const uint32_t*>(t->Lock(&pitch, 0));
    if (!px) return;
    if (pitch == 0) pitch = t->m_width;
    for (; i < pieces.size() && pieces[i].source == t; ++i) {
      const Piece& p = pieces[i];
      for (uint32_t row = 0; row < p.h; ++row) {
        const uint32_t* from = px + size_t(p.sy + row) * pitch + p.sx;
        std::copy(from, from + p.w, pixels.begin() + size_t(p.y + row) * kWidth + p.x);
      }
    }
    t->Unlock();
  }
  VQTexture* t = device->CreateTexture(pixels.data(), kWidth, height, format, nullptr, 0);
  if (!t) return;
  // Every piece is drawn texel for pixel (the canvas blits do not scale), so each pixel centre
  // falls on a texel centre, where linear filtering gives the texel itself: nearest sampling
  // draws the same pixels, and a software rasteriser shades it for about a third less.
  t->SetSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_NEAREST, VQFILTER_NEAREST);
  atlas.image = std::make_unique<VQImageRef>(t);
  --t->m_refCount;  // the reference owns the new texture
  // A device that rescaled it (to a square, or to its largest texture) would draw the pieces off
  // the pixel grid: the images and fonts keep their own textures then.
  if (t->m_width != t->m_imageWidth || t->m_height != t->m_imageHeight) {
    atlas.image.reset();
    return;
  }
  size_t next = 0;
  for (const VQImageRef* i : images) {
    const Piece& p = pieces[next++];
    atlas.places.push_back(HudAtlas::Place{i, int32_t(p.x), int32_t(p.y)});
  }
  for (VQFont* f : fonts) {
    std::vector<uint32_t> gx(f->m_glyphCount), gy(f->m_glyphCount);
    for (uint32_t k = 0; k < f->m_glyphCount; ++k, ++next)
      gx[k] = pieces[next].x, gy[k] = pieces[next].y;
    std::unique_ptr<VQFont> copy(f->CopyOnto(atlas.image.get(), gx.data(), gy.data()));
    if (!copy) continue;
    for (VQFont** use : {&hudFonts.a, &hudFonts.b, &hudFonts.own, &hudFonts.ahead, &hudFonts.behind,
                         &hudFonts.countdown, &hudFonts.menu, &markerFont, &options.gauges.font})
      if (*use == f) *use = copy.get();
    atlas.fonts.push_back(std::move(copy));
  }
}

std::unique_ptr<VQImageRef> RaceDisplay::Impl::ImageOf(VQPixmap* pixmap) {
  VQDisplayDevice* device = canvas ? canvas->m_device : nullptr;
  uint32_t pitch = 0;
  const auto* px = static_cast<const uint32_t*>(pixmap->Lock(&pitch));
  if (device && px) {
    const uint32_t w = pixmap->m_width, h = pixmap->m_height;
    const uint32_t tw = std::bit_ceil(w), th = std::bit_ceil(h);
    // A texture's rows start at the bottom of the picture; a pixmap's may start at the top.
    std::vector<uint32_t> pixels(size_t(tw) * th, 0u);
    for (uint32_t y = 0; y < h; ++y) {
      const uint32_t* from = px + size_t(pixmap->m_bottomUp ? y : h - 1 - y) * pitch;
      std::copy(from, from + w, pixels.begin() + size_t(y) * tw);
    }
    if (VQTexture* t = device->CreateTexture(pixels.data(), tw, th, kMapFormat, nullptr, 0)) {
      auto image = std::make_unique<VQImageRef>(t);
      --t->m_refCount;  // the reference owns the new texture
      return image;
    }
  }
  return std::make_unique<VQImageRef>(pixmap);
}

bool RaceDisplay::Impl::MakeMap() {
  Track& track = race->GetTrack();
  const TrackAILine* line = track.m_aiLineCount ? track.m_aiLines[0] : nullptr;
  if (!line || line->Count() < 2 || !canvas->m_device) return false;
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (const VQVector2& p : line->points) {
    lo[0] = std::fmin(lo[0], p.x), lo[1] = std::fmin(lo[1], p.y);
    hi[0] = std::fmax(hi[0], p.x), hi[1] = std::fmax(hi[1], p.y);
  }
  const float span = std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
  if (!(span > 0.0f)) return false;
  // A margin of a few pixels keeps the line's rim inside the square.
  const float inner = float(kMapSize - 8);
  mapScale = inner / span;
  mapLow = VQVector2(lo[0] - 4.0f / mapScale - (span - (hi[0] - lo[0])) * 0.5f,
                     lo[1] - 4.0f / mapScale - (span - (hi[1] - lo[1])) * 0.5f);
  mapPixmap = canvas->m_device->CreatePixmap(kMapSize, kMapSize, kMapFormat);
  if (!mapPixmap) return false;
  uint32_t pitch = 0;
  auto* px = static_cast<uint32_t*>(mapPixmap->Lock(&pitch));
  if (!px) return false;
  for (uint32_t y = 0; y < uint32_t(kMapSize); ++y)
    for (uint32_t x = 0; x < uint32_t(kMapSize); ++x) px[y * pitch + x] = kMapClear;
  // Map y grows upwards; the pixmap keeps its rows in its device's order (row 0 at the top
  // or at the bottom of the picture).
  const bool bottomUp = mapPixmap->m_bottomUp != 0;
  auto row = [&](int y) { return uint32_t(bottomUp ? y : kMapSize - 1 - y); };
  auto disc = [&](float cx, float cy, int r, uint32_t colour) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        if (dx * dx + dy * dy > r * r + r) continue;
        const int x = int(cx) + dx, y = int(cy) + dy;
        if (x >= 0 && y >= 0 && x < kMapSize && y < kMapSize)
          px[row(y) * pitch + uint32_t(x)] = colour;
      }
  };
  // The rim first, then the road over it, in half-pixel steps along the closed line.
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t n = line->Count();
    for (uint32_t k = 0; k < n; ++k) {
      const VQVector2 a = line->points[k], b = line->points[(k + 1) % n];
      const float ax = (a.x - mapLow.x) * mapScale, ay = (a.y - mapLow.y) * mapScale;
      const float bx = (b.x - mapLow.x) * mapScale, by = (b.y - mapLow.y) * mapScale;
      const int steps = std::max(1, int(std::hypot(bx - ax, by - ay) * 2.0f));
      for (int i = 0; i < steps; ++i) {
        const float t = float(i) / float(steps);
        disc(ax + (bx - ax) * t, ay + (by - ay) * t, pass ? 1 : 2, pass ? kMapRoad : kMapEdge);
      }
    }
  }
  const VQVector2 s0 = line->points[0];
  disc((s0.x - mapLow.x) * mapScale, (s0.y - mapLow.y) * mapScale, 2, kMapStart);
  mapPixmap->m_valid = 1;
  mapImage = ImageOf(mapPixmap);
  // A checkpoint still to pass: a small yellow square with a dark rim.
  checkpointPixmap = canvas->m_device->CreatePixmap(kCheckpointSize, kCheckpointSize, kMapFormat);
  if (uint32_t* cp =
          checkpointPixmap ? static_cast<uint32_t*>(checkpointPixmap->Lock(&pitch)) : nullptr) {
    for (int32_t y = 0; y < kCheckpointSize; ++y)
      for (int32_t x = 0; x < kCheckpointSize; ++x) {
        const bool rim = x == 0 || y == 0 || x == kCheckpointSize - 1 || y == kCheckpointSize - 1;
        cp[uint32_t(y) * pitch + uint32_t(x)] = rim ? kMapEdge : kCheckpointFill;
      }
    checkpointPixmap->m_valid = 1;
    checkpointImage = ImageOf(checkpointPixmap);
  }
  return true;
}

void RaceDisplay::Impl::DrawCheckpoints(PlayerView& view, const RaceTrackerEntry* entry, int32_t x,
                                        int32_t y) {
  Track& track = race->GetTrack();
  if (!entry || !entry->flags) return;
  if (checkpointPoints.size() != track.m_checkpointCount) {
    // The middle of each checkpoint line on the map image, where the map draws at (0, 0).
    checkpointPoints.clear();
    for (uint32_t i = 0; i < track.m_checkpointCount; ++i) {
      const TrackCheckpoint& c = *track.m_checkpoints[i];
      const VQVector2 middle((c.a[0] + c.b[0]) * 0.5f - mapLow.x,
                             (c.a[1] + c.b[1]) * 0.5f - mapLow.y);
      checkpointPoints.push_back(view.m_map.MapPosition(middle, 0.0f, 0.0f));
    }
  }
  const std::vector<uint8_t> passed(entry->flags, entry->flags + track.m_checkpointCount);
  const uint32_t n =
      view.m_map.BuildCheckpoints(step, float(x), float(y), checkpointPoints, passed);
  if (n == 0 || !checkpointImage) return;
  for (uint32_t i = 0; i < n; ++i)
    BlitWhole(canvas, atlas, checkpointImage.get(),
              view.m_map.m_checkpointX[i] - kCheckpointSize / 2,
              view.m_map.m_checkpointY[i] - kCheckpointSize / 2);
}

void RaceDisplay::Impl::DrawMap(uint32_t v, PlayerView& view, int32_t x, int32_t y) {
  if (!mapImage) return;
  // The map's texture is larger than its picture (sides of powers of two, the rest clear):
  // only the picture is drawn.
  if (mapImage->m_texture && !mapImage->m_pixmap && mapPixmap) {
    const int32_t w = int32_t(mapPixmap->m_width), h = int32_t(mapPixmap->m_height);
    BlitPieces(canvas, atlas, mapImage.get(), {ImagePiece{0, 0, w, h}}, x, y, w);
  } else {
    BlitWhole(canvas, atlas, mapImage.get(), x, y);
  }
  // The cars' marks: the marker font's glyph of each car's standing, seen from the followed car.
  Track& track = race->GetTrack();
  std::vector<TrackMapCar> cars;
  uint32_t reference = 0;
  for (uint32_t i = 0; i < race->ParticipantCount(); ++i) {
    TrackRacer* r = race->GetRacer(i);
    if (!r) continue;
    const RaceTrackerEntry* e = track.m_tracker ? track.m_tracker->FindEntry(r) : nullptr;
    TrackMapCar c;
    const VQVector p = r->GetPosition();
    c.position = VQVector2(p.x - mapLow.x, p.y - mapLow.y);
    c.standing = e ? e->position : 0;
    if (const GhostCar* ghost = race->GhostOf(r); ghost && ghost->IsVisible()) {
      const VQVector g = ghost->GetPosition();
      c.ghostVisible = true;
      c.ghostPosition = VQVector2(g.x - mapLow.x, g.y - mapLow.y);
    }
    if (i == follow[v]) {
      reference = c.standing;
      DrawCheckpoints(view, e, x, y);
    }
    cars.push_back(c);
  }
  const uint32_t n = view.m_map.BuildCars(float(x), float(y), cars, reference, false);
  if (markerFont) {
    char glyphs[TRACKMAP_MAX_MARKERS];
    for (uint32_t i = 0; i < n; ++i) glyphs[i] = char(view.m_map.m_glyphs[i]);
    markerFont->DrawGlyphRun(canvas, glyphs, n, view.m_map.m_markerX, view.m_map.m_markerY);
  } else if (hudFonts.b) {
    // Without the marker font: the first pass of marks as the standing's digit.
    std::string digits;
    const uint32_t half = n / 2;
    for (uint32_t i = 0; i < half; ++i) {
      const uint32_t pos = cars[i].standing;
      digits.push_back(pos >= 1 && pos <= 9 ? char('0' + pos) : '*');
    }
    hudFonts.b->DrawGlyphRun(canvas, digits.data(), uint32_t(digits.size()), view.m_map.m_markerX,
                             view.m_map.m_markerY);
  }
}

RaceDisplay::RaceDisplay() : m_impl(std::make_unique<Impl>()) {}
RaceDisplay::~RaceDisplay() { Release(); }

uint32_t RaceDisplay::ViewCount() const { return m_impl->viewCount; }
PlayerView* RaceDisplay::View(uint32_t v) { return m_impl->View(v); }
const HudFrame* RaceDisplay::Frame(uint32_t v) const {
  const PlayerView* view = m_impl->View(v);
  return view ? &view->m_frame : nullptr;
}
const std::vector<RaceDisplayText>& RaceDisplay::DrawnTexts(uint32_t v) const {
  static const std::vector<RaceDisplayText> none;
  return v < RACEDISPLAY_MAX_VIEWS ? m_impl->drawn[v] : none;
}
uint32_t RaceDisplay::ShadowCount() const { return uint32_t(m_impl->carShadows.size()); }
bool RaceDisplay::HasRain() const { return m_impl->weather && m_impl->weather->m_rain; }
WeatherEffects* RaceDisplay::Weather() const { return m_impl->weather.get(); }

void RaceDisplay::SetHudMode(uint32_t v, uint32_t mode) {
  if (PlayerView* view = m_impl->View(v)) view->SetHudMode(mode);
}

void RaceDisplay::ShowHuds(bool shown) {
  m_impl->hudsShown = shown;
  if (!shown)
    for (auto& drawn : m_impl->drawn) drawn.clear();
}

bool RaceDisplay::HudsShown() const { return m_impl->hudsShown; }

void RaceDisplay::StartRound() {
  for (uint32_t v = 0; v < m_impl->viewCount; ++v)
    if (PlayerView* view = m_impl->View(v)) {
      view->SetHudMode(m_impl->options.hudModes[v]);
      // What the last round said ("Finished!" stays until replaced) is not this round's.
      view->SetMessage("", 0.0f, 0.0f);
    }
}

bool RaceDisplay::SelectCamera(uint32_t v, const char* name) {
  PlayerView* view = m_impl->View(v);
  return view && name && view->SelectCameraByName(name);
}

const char* RaceDisplay::CameraName(uint32_t v) const {
  const PlayerView* view = m_impl->View(v);
  return view && view->m_current ? view->m_current->name : "";
}

void RaceDisplay::Follow(uint32_t view, uint32_t participant) {
  Impl& s = *m_impl;
  if (view >= s.viewCount || !s.race || participant >= s.race->ParticipantCount()) return;
  s.TagCar(s.follow[view], 0);
  s.follow[view] = participant;
  for (uint32_t v = 0; v < s.viewCount; ++v) {
    s.TagCar(s.follow[v], v + 1);
    if (PlayerView* pv = s.View(v)) pv->Follow(s.race->GetRacer(s.follow[v]));
  }
}

bool RaceDisplay::Init(RaceSession* race, VQCanvas* canvas, const RaceDisplayOptions& options) {
  Release();
  m_error.clear();
  Impl& s = *m_impl;
  if (!race || !canvas || !canvas->m_device) return m_error = "no race or no canvas", false;
  if (options.views < 1 || options.views > RACEDISPLAY_MAX_VIEWS)
    return m_error = "one or two views", false;
  Track& track = race->GetTrack();
  if (!track.m_scene) return m_error = "no track is loaded", false;
  s.race = race;
  s.canvas = canvas;
  s.options = options;
  if (options.hud && options.map) s.MakeMap();
  const uint32_t w = canvas->m_width, h = canvas->m_height;
  // The views are the Simulation's: one on the whole canvas, or the split screen's two.
  PlayerView_InstallSimulationOps();
  Simulation& sim = race->GetSimulation();
  sim.DestroyAllViews();
  if (!sim.CreateViews(options.views == 2 ? 1 : 0, canvas, w, h) ||
      sim.m_viewCount != options.views) {
    sim.DestroyAllViews();
    s.race = nullptr;
    return m_error = "the canvas has no room for another viewport", false;
  }
  for (uint32_t v = 0; v < options.views; ++v) {
    PlayerView& view = *sim.GetView(v);
    if (!view.m_viewport) {
      sim.DestroyAllViews();
      s.race = nullptr;
      return m_error = "the canvas has no room for another viewport", false;
    }
    view.m_index = v;
    view.m_ownCamera = options.camera;
    view.m_flyIn = options.flyIn;
    view.m_beforeRender = &Impl::BeforeRender;
    view.m_beforeUser = &s;
    view.Layout(options.views == 2, v, options.map, kMapMargin, kMapMargin);
    view.SetHudMode(options.hudModes[v]);
    for (uint32_t i = 0; i < HUD_LABELS; ++i)
      view.m_labels[i] = options.labels[i] ? options.labels[i] : "";
    if (s.mapImage) {
      const float extent = float(kMapSize) / s.mapScale;
      view.m_map.Init(v, float(kMapSize), float(kMapSize), extent, extent, VQVector2(0, 0), 1.0f,
                      VQVector2(0, 0), true);
    }
    s.follow[v] = v < race->ParticipantCount() ? v : 0;
    view.Follow(race->GetRacer(s.follow[v]));
  }
  s.viewCount = options.views;
  for (uint32_t v = 0; v < s.viewCount; ++v) s.TagCar(s.follow[v], v + 1);
  race->SetViewEventHook(&Impl::OnRaceEvent, &s);

  if (options.hud) {
    VQDisplayDevice* device = canvas->m_device;
    VQTextureManager* textures = device->m_textureManager;
    const std::string folder = options.fontFolder;
    const bool pushed = textures && !folder.empty() && textures->PushFolder(folder.c_str(), false);
    s.fonts.Init(device, true);
    // The game's own fonts when it gives them; the map markers' font is always the display's.
    const bool own = !options.fonts.a;
    VQFont* loaded[FONT_SLOTS] = {};
    for (uint32_t i = 0; i < FONT_SLOTS; ++i)
      if (own || i == FONT_MARKERS) loaded[i] = s.fonts.Load(kRaceFontFiles[i]);
    VQFont* countdown = own ? s.fonts.Load("font_54321.tga") : nullptr;
    if (pushed) textures->PopFolder();
    if (own) {
      s.hudFonts.a = loaded[FONT_A];
      s.hudFonts.b = loaded[FONT_B] ? loaded[FONT_B] : loaded[FONT_A];
      s.hudFonts.own = loaded[FONT_GREEN] ? loaded[FONT_GREEN] : s.hudFonts.b;
      s.hudFonts.ahead = loaded[FONT_ORANGE] ? loaded[FONT_ORANGE] : s.hudFonts.b;
      s.hudFonts.behind = loaded[FONT_BLUE] ? loaded[FONT_BLUE] : s.hudFonts.b;
      s.hudFonts.countdown = countdown;
      s.hudFonts.menu = s.hudFonts.b;
    } else {
      s.hudFonts = options.fonts;
    }
    s.markerFont = loaded[FONT_MARKERS];
    // The HUD's texts are drawn every frame: each glyph as only the part of its cell that shows.
    const HudFonts& f = s.hudFonts;
    for (VQFont* font : {f.a, f.b, f.own, f.ahead, f.behind, f.countdown, f.menu, s.markerFont,
                         options.gauges.font})
      if (font) font->CutToShownParts();
    s.pieces.clear();
    const HudGauges& g = options.gauges;
    for (const VQImageRef* image : {options.bar, g.speedGauge, g.speedBar, g.revGauge, g.revBar}) {
      if (!image) continue;
      std::vector<ImagePiece> pieces = VisiblePieces(image);
      if (!pieces.empty()) s.pieces.push_back(ImagePieces{image, std::move(pieces)});
    }
    s.MakeAtlas();
  }

  if (options.shadows && track.m_main) {
    s.shadows = std::make_unique<ShadowManager>();
    s.shadowGroup = new VQGroupNode(0);
    s.shadowGroup->SetName("g_shadows");
    s.shadowGroup->m_record.m_cull = 0;  // the shadows move with the cars
    track.m_main->AddChild(s.shadowGroup);
    s.shadows->Init(s.shadowGroup);
    // A track without a sun light leaves the shadows off.
    if (s.shadows->SetSun(track.m_sun, track.m_shadowDirection, track.m_shadowValues[0],
                          track.m_shadowValues[1])) {
      for (uint32_t i = 0; i < race->ParticipantCount(); ++i) {
        TrackRacer* racer = race->GetRacer(i);
        VQVehicleModel* model = racer ? racer->GetVehicle() : nullptr;
        VQNode* root = race->GetCarRoot(i);
        VQNode* mesh = root ? root->FindByName("m_shadow") : nullptr;
        if (!model || !mesh) continue;
        Impl::CarShadowLink link{nullptr, model, {}, mesh, mesh->m_parent, mesh->m_enabled};
        static const char* const kWheels[4] = {"x_whl_lf", "x_whl_rf", "x_whl_lr", "x_whl_rr"};
        // The wheel points in the frame of the mesh's parent (the car's body), where the mesh's
        // corners are given.
        const VQMatrix frame = RaceCamera_WorldMatrix(mesh->m_parent);
        VQVector points[4];
        bool wheels = true;
        for (int k = 0; k < 4; ++k) {
          link.wheels[k] = root->FindByName(kWheels[k]);
          wheels = wheels && link.wheels[k];
          if (!link.wheels[k]) continue;
          const VQMatrix w = RaceCamera_WorldMatrix(link.wheels[k]);
          const VQVector d(w.m[12] - frame.m[12], w.m[13] - frame.m[13], w.m[14] - frame.m[14]);
          points[k] = VQVector(d.Dot(VQVector(frame.m[0], frame.m[1], frame.m[2])),
                               d.Dot(VQVector(frame.m[4], frame.m[5], frame.m[6])), 0.0f);
        }
        if (!wheels) continue;
        // The shadow lies on the ground in the shadow group, not in the car's moving body.
        if (link.home) link.home->RemoveChild(mesh);
        Shadow* made = s.shadows->Create(SHADOW_CAR, mesh);
        auto* shadow = static_cast<CarShadow*>(made);
        if (shadow && !shadow->Init(mesh, i, model, points)) {
          s.shadows->Remove(shadow);
          shadow = nullptr;
        }
        if (!shadow) {
          if (link.home) link.home->AddChild(mesh);
          continue;
        }
        link.shadow = shadow;
        mesh->m_enabled = 1;  // a car made without shadows has its mesh switched off
        s.carShadows.push_back(link);
      }
    }
  }

  // Every weather has its effects object: in a dry one it only keeps the sky dome around the
  // camera.
  if (options.weather && track.m_weatherConfig && track.m_main) {
    auto setupPtr = std::make_unique<WeatherSetup>();
    WeatherSetup& setup = *setupPtr;
    if (track.m_rainConfig) {
      RainConfig_Decode(track.m_rainConfig, s.rain);
      setup.rain = &s.rain;
    }
    // Thunderstorms flash the sky dome, the fog and the sun.
    setup.thunderCount = std::min(track.m_thunderCount, WEATHER_MAX_THUNDER);
    for (uint32_t i = 0; i < setup.thunderCount; ++i)
      if (track.m_thunder[i]) ThunderConfig_Decode(track.m_thunder[i], setup.thunder[i]);
    if (track.m_weatherConfig) {
      float weights[WEATHER_MAX_THUNDER] = {};
      const uint32_t n = WeatherConfig_ThunderWeights(track.m_weatherConfig, weights);
      for (uint32_t i = 0; i < n && i < setup.thunderCount; ++i) setup.weights[i] = weights[i];
      setup.domeFollow = WeatherConfig_DomeFollow(track.m_weatherConfig);
    }
    setup.sceneGroup = track.m_main;
    setup.seed = track.NextRandom() | 1u;
    // The rain is heard through the race's sound device, at the ambient volume.
    if (RaceSounds* sounds = race->GetSounds()) {
      setup.sound = sounds->Device();
      setup.soundFolder = sounds->AudioFolder();
      setup.effectsVolume = track.m_services.volumeAmbient;
      setup.masterVolume = track.m_services.volumeMaster;
    }
    VQNode* dome = track.m_scene->FindByName("x_dome");
    VQNode* dome2 = track.m_scene->FindByName("m_dome02");
    s.weather = std::make_unique<WeatherEffects>(dome, dome2, track.m_sun, nullptr,
                                                 track.m_sunDirection, nullptr, track.m_fog, setup);
    s.weather->Realize();
    if (s.weather->m_rain) s.weather->m_rain->SetOpacity(s.rain.opacity);
  }

  // The groups added to the track's scene (shadows, rain, sounds) leave the stored bounding
  // spheres above them stale, and a stale sphere culls the whole track away: every sphere of
  // the scene is computed anew.
  track.m_scene->GetBoundingSphere();
  canvas->SetCallbacks(nullptr, 0, &RaceDisplay::DrawOverlay, reinterpret_cast<uintptr_t>(this),
                       nullptr, 0);
  s.savedResize = canvas->m_resizeCallback;
  s.savedResizeWord = canvas->m_resizeWord;
  canvas->SetResizeCallback(&RaceDisplay::OnResize, reinterpret_cast<uintptr_t>(this));
  s.callbacksSet = true;
  for (uint32_t v = 0; v < s.viewCount; ++v) {
    PlayerView& view = *s.View(v);
    view.m_weather = s.weather.get();
    view.m_rainOpacity = s.rain.opacity;
    view.Update(0.0f);  // the first picture already from the view's camera
  }
  Update(0.0f);
  return true;
}

void RaceDisplay::Release() {
  Impl& s = *m_impl;
  if (s.callbacksSet && s.canvas) {
    s.canvas->SetCallbacks(nullptr, 0, nullptr, 0, nullptr, 0);
    s.canvas->SetResizeCallback(s.savedResize, s.savedResizeWord);
  }
  s.callbacksSet = false;
  s.savedResize = nullptr;
  s.savedResizeWord = 0;
  if (s.race) {
    s.race->SetViewEventHook(nullptr, nullptr);
    if (RaceSounds* sounds = s.race->GetSounds()) sounds->ClearCarViews();
  }
  s.weather.reset();
  for (Impl::CarShadowLink& l : s.carShadows) {
    if (s.shadows) s.shadows->Remove(l.shadow);
    l.mesh->m_enabled = l.enabled;
    if (l.home) l.home->AddChild(l.mesh);
  }
  s.carShadows.clear();
  s.shadows.reset();
  if (s.shadowGroup) {
    if (s.shadowGroup->m_parent) s.shadowGroup->m_parent->RemoveChild(s.shadowGroup);
    VQNode::Destroy(s.shadowGroup);
    s.shadowGroup = nullptr;
  }
  // The views go with the overlay: the Simulation makes them anew for the next display.
  if (s.race) s.race->GetSimulation().DestroyAllViews();
  s.viewCount = 0;
  s.hudFonts = HudFonts();
  s.options.gauges.font = nullptr;
  s.atlas.Clear();
  s.fonts.ReleaseAll();
  s.markerFont = nullptr;
  s.mapImage.reset();
  s.checkpointImage.reset();
  s.pieces.clear();
  s.checkpointPoints.clear();
  if (s.checkpointPixmap && s.canvas && s.canvas->m_device)
    s.canvas->m_device->DeletePixmap(s.checkpointPixmap);
  s.checkpointPixmap = nullptr;
  if (s.mapPixmap && s.canvas && s.canvas->m_device) s.canvas->m_device->DeletePixmap(s.mapPixmap);
  s.mapPixmap = nullptr;
  s.race = nullptr;
  s.canvas = nullptr;
}

void RaceDisplay::Update(float dt) {
  Impl& s = *m_impl;
  if (!s.race) return;
  s.step = dt;
  // The views' cameras moved with the Simulation's frame; their HUDs get this frame's values.
  for (uint32_t v = 0; v < s.viewCount; ++v) FillFrame(v);
  for (Impl::CarShadowLink& l : s.carShadows) {
    VQMatrix wheels[4];
    for (int k = 0; k < 4; ++k) wheels[k] = RaceCamera_WorldMatrix(l.wheels[k]);
    l.shadow->Update(wheels);
  }
  if (s.weather) {
    s.weather->SetFrameStep(dt);
    // The sound page may change the volumes while the race runs: the rain and thunder follow,
    // and give way while the commentator speaks.
    const TrackServices& sv = s.race->GetTrack().m_services;
    if (const RaceSounds* sounds = s.race->GetSounds()) {
      const float volume = sv.volumeAmbient * sv.volumeMaster * sounds->Duck();
      if (volume != s.weather->m_volume) s.weather->SetVolume(volume);
    }
  }
}

void RaceDisplay::SetShowFrameRate(bool on) { m_impl->options.showFrameRate = on; }

// What the game gives view v's HUD beyond the race; the view reads the race itself.
void RaceDisplay::FillFrame(uint32_t v) {
  Impl& s = *m_impl;
  PlayerView* view = s.View(v);
  if (!view) return;
  HudSources& h = view->m_sources;
  const RaceDisplayOptions& o = s.options;
  h.gauges = o.gauges;
  if (!h.gauges.font) h.gauges.font = s.hudFonts.menu;
  h.infoLine = v < RACEDISPLAY_MAX_VIEWS ? o.infoLines[v].c_str() : nullptr;
  h.showFrameRate = o.showFrameRate;
  h.lapRecord = [](void* user, const TrackRacer* racer) {
    return static_cast<RaceSession*>(user)->LapRecord(racer);
  };
  h.recordUser = s.race;
  // The map in the upper left corner (the right side holds the times and the standings).
  h.mapImage = o.map ? s.mapImage.get() : nullptr;
  h.mapWidth = h.mapHeight = kMapSize;
  h.drawMap = [](void* context, float, int32_t x, int32_t y) {
    const auto* link = static_cast<const Impl::MapLink*>(context);
    if (PlayerView* pv = link->impl->View(link->view)) link->impl->DrawMap(link->view, *pv, x, y);
  };
  s.mapLinks[v] = Impl::MapLink{&s, v};
  h.mapContext = &s.mapLinks[v];
  view->ReadRace();
}

void RaceDisplay::OnResize(VQCanvas* canvas, uintptr_t user) {
  Impl& s = *reinterpret_cast<RaceDisplay*>(user)->m_impl;
  if (s.race && canvas) s.race->GetSimulation().RelayoutViews(canvas->m_width, canvas->m_height);
}

void RaceDisplay::DrawOverlay(VQCanvas* canvas, uintptr_t user) {
  auto* self = reinterpret_cast<RaceDisplay*>(user);
  Impl& s = *self->m_impl;
  if (!s.options.hud || !s.race || !s.hudsShown) return;
  for (uint32_t v = 0; v < s.viewCount; ++v) {
    PlayerView* view = s.View(v);
    if (!view) continue;
    RecordingHudPainter painter(canvas, view->m_viewport, s.hudFonts, s.options, s.pieces, s.atlas,
                                &s.drawn[v]);
    view->DrawHud(painter, view->m_frame, s.hudFonts, s.options.bar, s.step);
  }
}
