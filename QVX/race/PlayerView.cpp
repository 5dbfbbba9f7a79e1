#include "QVX/race/PlayerView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "QVX/race/AIDriver.h"
#include "QVX/race/Car.h"
#include "QVX/race/Player.h"
#include "QVX/race/RaceTracker.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "QVX/race/TrackRacer.h"
#include "QVX/race/WeatherEffects.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/scene/VQCamera.h"
#include "Zentri/scene/VQNodes.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/vehicle/VQVehicleModel.h"

namespace {

// The podium's name tags: one over each of the first three cars, this far above its centre.
constexpr uint32_t kPodiumPlaces = 3;
constexpr float kPodiumTagHeight = 1.2f;

struct Placement {
  int32_t h, v, x, y;
};

// Full-screen and split-screen placement of elements 0..13 and 15..17 (14 is the map's, 18
// the frame rate's own).
constexpr Placement kFull[HUD_ELEMENTS] = {
    {1, 2, 5, 10},    {1, 2, -50, 24},   {1, 2, 5, 50},  {1, 2, -50, 64}, {1, 2, 5, 90},
    {1, 2, -50, 104}, {1, 2, 5, 250},    {1, 2, 5, 250}, {1, 2, 5, 130},  {1, 2, -180, 144},
    {1, 2, 5, 170},   {1, 2, -180, 184}, {4, 2, 0, 120}, {1, 3, 5, 15},   {0, 2, 0, 0},
    {0, 3, 5, 52},    {0, 3, 5, 15},     {4, 3, 0, 1},   {0, 3, 240, 40}};
constexpr Placement kSplit[HUD_ELEMENTS] = {
    {1, 2, 2, 0},    {1, 2, -50, 12},   {1, 2, 2, 30},  {1, 2, -50, 42}, {1, 2, 2, 60},
    {1, 2, -50, 72}, {1, 2, 2, 150},    {1, 2, 2, 150}, {1, 2, 2, 90},   {1, 2, -180, 102},
    {1, 2, 2, 120},  {1, 2, -180, 132}, {4, 2, 0, 160}, {1, 3, 5, 15},   {0, 2, 0, 0},
    {0, 3, 5, 52},   {0, 3, 5, 15},     {4, 3, 0, 1},   {4, 3, 0, 80}};

// Value elements with their bars and label indices, in drawing order.
constexpr uint32_t kValues[5] = {HUD_LAP_TIME, HUD_TIME_LEFT, HUD_RECORD, HUD_LAP, HUD_POSITION};
constexpr uint32_t kLabelOf[5] = {1, 0, 2, 3, 4};  // labels 8025, 8024, 8026, 8027, 8028

constexpr uint32_t kTabStops[5] = {30, 70, 210, 240, 280};
constexpr int32_t kStandingsWidth = 320;

uint32_t NonNegativeInt(double v) {
  if (!(v > 0.0)) return 0;
  if (v > 4.0e9) return 4000000000u;
  return uint32_t(v);
}

}  // namespace

void Hud_Place(const HudElement& e, int32_t w, int32_t h, const HudRect& view, int32_t* x,
               int32_t* y) {
  int32_t px, py;
  switch (e.horizontal) {
    case HUD_FAR:
    case HUD_FAR2: px = view.width - e.x - w; break;
    case HUD_CENTRE: px = (view.width - w) / 2 + e.x; break;
    default: px = e.x; break;
  }
  switch (e.vertical) {
    case HUD_FAR:
    case HUD_FAR2: py = e.y; break;
    case HUD_CENTRE: py = (view.height - h) / 2 + e.y; break;
    default: py = view.height - e.y - h; break;
  }
  *x = px + view.x;
  *y = py + view.y;
}

const char* Hud_FormatLapTime(float t, char* out, size_t size) {
  return RaceTime_Text(RaceTime_Hundredths(t), 1, out, size);
}

const char* Hud_FormatTimeLeft(uint32_t raceMinutes, float elapsed, char* out, size_t size) {
  const double left = double(raceMinutes) * 60.0 - double(elapsed);
  const uint32_t s = NonNegativeInt(left);
  const uint32_t m = s / 60, r = s % 60;
  std::snprintf(out, size, "%1u%1u:%1u%1u", (m / 10) % 10, m % 10, r / 10, r % 10);
  return out;
}

const char* Hud_FormatRecord(float v, char* out, size_t size) {
  if (v == HUD_NO_RECORD || !std::isfinite(v)) {
    std::snprintf(out, size, "--:--:--");
    return out;
  }
  return RaceTime_Text(RaceTime_Hundredths(v), 1, out, size);
}

const char* Hud_FormatStoredLap(uint32_t minutes, uint32_t seconds, uint32_t hundredths, char* out,
                                size_t size) {
  return RaceTime_Text((minutes * 60u + seconds % 60u) * 100u + hundredths % 100u, 1, out, size);
}

const char* Hud_PositionText(uint32_t position, char* out, size_t size) {
  if (position == 0 || position > HUD_MAX_PLAYERS)
    out[0] = 0;
  else
    std::snprintf(out, size, "%u", position);
  return out;
}

const char* Hud_GapText(float g, float lapLength, char* out, size_t size) {
  const char sign = g < 0 ? '-' : '+';
  if (std::fabs(g) <= lapLength || lapLength < 1.0f) {
    std::snprintf(out, size, "\t%c%um", sign, NonNegativeInt(std::fabs(double(g) + 0.5)));
  } else {
    const uint32_t laps =
        NonNegativeInt(std::fabs(double(g))) / std::max(1u, NonNegativeInt(lapLength));
    std::snprintf(out, size, "\t%c%ul", sign, laps);
  }
  return out;
}

std::string Hud_JoinInfoLine(const char* format, const char* const* parts, size_t count) {
  std::string out;
  const std::string f = format ? format : "";
  size_t slot = f.find("%s");
  out = f.substr(0, slot);
  bool any = false;
  std::string pending;  // the text after the last part written, put down before the next one
  for (size_t i = 0; slot != std::string::npos; ++i) {
    const size_t next = f.find("%s", slot + 2);
    const std::string after =
        f.substr(slot + 2, next == std::string::npos ? std::string::npos : next - slot - 2);
    const char* part = i < count && parts[i] ? parts[i] : "";
    if (*part) {
      if (any) out += pending;
      out += part;
      pending = after;
      any = true;
    }
    if (next == std::string::npos && any) {
      // The format's own end (after its last slot) stays.
      out += after.find_first_not_of(' ') == std::string::npos ? "" : after;
    }
    slot = next;
  }
  return out;
}

void Hud_LowerModeText(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    if (*p < 0x80) *p = uint8_t(std::tolower(*p));
    if (*p >= 0xB6 && *p <= 0xBE) *p = uint8_t(*p - 9);
  }
}

uint32_t Hud_OrderNameTags(const float* distances, uint32_t count, uint32_t* order) {
  if (count > HUD_MAX_PLAYERS) count = HUD_MAX_PLAYERS;
  float kept[HUD_MAX_PLAYERS];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    while (at < n && !(distances[i] > kept[at])) ++at;
    for (uint32_t k = n; k > at; --k) {
      kept[k] = kept[k - 1];
      order[k] = order[k - 1];
    }
    kept[at] = distances[i];
    order[at] = i;
    ++n;
  }
  return n;
}

bool Hud_IntervalHolds(float from, float to, float d) {
  if (from < to) return from <= d && d < to;
  if (from > to) return d < to || d >= from;
  return false;
}

// ---- Canvas painter ------------------------------------------------------------------------

void CanvasHudPainter::MeasureText(VQFont* font, const char* text, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (font) font->MeasureText(text, w, h);
}

void CanvasHudPainter::DrawText(VQFont* font, int32_t x, int32_t y, const char* text) {
  if (font) font->DrawToCanvas(m_canvas, x, y, text);
}

void CanvasHudPainter::DrawTextInRect(VQFont* font, const char* text, int32_t x, int32_t y,
                                      int32_t w, int32_t h) {
  if (!font) return;
  const int32_t position[2] = {x, y}, size[2] = {w, h};
  font->DrawInRect(m_canvas, text, position, size, 0, 0);
}

void CanvasHudPainter::DrawTextAtPoint(VQFont* font, const VQVector& point, const char* text) {
  if (font) font->DrawAtPoint(m_canvas, m_viewport, point, text, true);
}

void CanvasHudPainter::SetTabStops(VQFont* font, const uint32_t* stops, uint32_t count) {
  if (font) font->SetTabStops(stops, count);
}

void CanvasHudPainter::ImageSize(const VQImageRef* image, int32_t* w, int32_t* h) {
  *w = image ? int32_t(image->GetWidth()) : 0;
  *h = image ? int32_t(image->GetHeight()) : 0;
}

void CanvasHudPainter::DrawImage(const VQImageRef* image, int32_t x, int32_t y, int32_t w) {
  if (!image || !m_canvas) return;
  const int32_t full = int32_t(image->GetWidth()), h = int32_t(image->GetHeight());
  if (w >= full) {
    m_canvas->BlitImage(image, x, y, 1, 0);
    return;
  }
  if (w <= 0) return;
  const int32_t sx = 0, sy = 0;
  m_canvas->BlitImageRects(image, 1, &x, &y, &sx, &sy, &w, &h);
}

// ---- The view ------------------------------------------------------------------------------

void PlayerView::Layout(bool split, uint32_t which, bool hasMap, int32_t mapX, int32_t mapY) {
  const Placement* table = split ? kSplit : kFull;
  for (uint32_t i = 0; i < HUD_ELEMENTS; ++i) {
    if (i == HUD_TRACK_MAP) {
      if (hasMap) m_elements[i] = HudElement{1, HUD_NEAR, HUD_NEAR2, mapX, mapY};
      continue;
    }
    if (i == HUD_FRAME_RATE && split && which == 0) continue;
    m_elements[i] = HudElement{1, table[i].h, table[i].v, table[i].x, table[i].y};
  }
  if (split && which == 0) m_elements[HUD_RACE_INFO].visible = 0;
}

void PlayerView::SetHudMode(uint32_t mode) {
  for (auto& e : m_elements) e.visible = 0;
  auto show = [&](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i <= to; ++i) m_elements[i].visible = 1;
  };
  switch (mode) {
    case 0: show(0, HUD_ELEMENTS - 1); break;
    case 1: show(0, 12), show(15, 16); break;
    case 2: show(0, 12), show(15, 16), show(18, 18); break;
    case 3: show(2, 9), show(12, 12), show(14, 18); break;
    case 4: show(18, 18); break;
    default: break;
  }
}

void PlayerView::SetMessage(const char* text, float seconds, float now) {
  if (!text) {
    m_message[0] = 0;
  } else {
    std::strncpy(m_message, text, HUD_MESSAGE_SIZE - 1);
    m_message[HUD_MESSAGE_SIZE - 1] = 0;
  }
  m_messageDuration = seconds;
  m_messageStart = now;
}

void PlayerView::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_rect = HudRect{x, y, width, height};
}

void PlayerView::Place(uint32_t element, int32_t w, int32_t h, int32_t* x, int32_t* y) const {
  Hud_Place(m_elements[element], w, h, m_rect, x, y);
}

void PlayerView::DrawValue(HudPainter& p, VQFont* font, uint32_t element, const char* text) {
  if (!m_elements[element].visible || !font || !text[0]) return;
  int32_t w, h, x, y;
  p.MeasureText(font, text, &w, &h);
  Place(element, w, h, &x, &y);
  p.DrawText(font, x, y, text);
}

void PlayerView::DrawStandings(HudPainter& p, const HudFrame& f, const HudFonts& fonts) {
  for (VQFont* font : {fonts.behind, fonts.own, fonts.ahead}) p.SetTabStops(font, kTabStops, 5);
  if (!m_elements[HUD_STANDINGS].visible || f.lapCounter == 0 || !fonts.own) return;
  int32_t tw, rowHeight;
  p.MeasureText(fonts.own, "0", &tw, &rowHeight);
  int32_t x, y;
  Place(HUD_STANDINGS, kStandingsWidth, rowHeight, &x, &y);
  char line[160], gap[32];
  auto row = [&](const HudStandingsRow& r, bool own) {
    if (own) {
      std::snprintf(line, sizeof line, "%u\t%s%u\t%s\t%u\t ", r.position,
                    r.raceNumber < 10 ? "0" : "", r.raceNumber, r.name ? r.name : "", r.laps);
    } else {
      Hud_GapText(r.distance - f.myDistance, f.lapLength, gap, sizeof gap);
      std::snprintf(line, sizeof line, "%u\t%s%u\t%s\t%u%s", r.position,
                    r.raceNumber < 10 ? "0" : "", r.raceNumber, r.name ? r.name : "", r.laps, gap);
    }
  };
  if (f.behind.present && f.position < f.playerCount) {
    row(f.behind, false);
    p.DrawTextInRect(fonts.behind, line, x, y, kStandingsWidth, rowHeight);
  }
  y += rowHeight + 4;
  row(f.own, true);
  p.DrawTextInRect(fonts.own, line, x, y, kStandingsWidth, rowHeight);
  y += rowHeight + 4;
  if (f.ahead.present && f.position > 1) {
    row(f.ahead, false);
    p.DrawTextInRect(fonts.ahead, line, x, y, kStandingsWidth, rowHeight);
  }
}

void PlayerView::DrawInfoLine(HudPainter& p, const HudFrame& f, const HudFonts& fonts) {
  if (!f.infoLine || !f.infoLine[0] || !fonts.menu || !m_elements[HUD_RACE_INFO].visible) return;
  int32_t w, h, x, y;
  p.MeasureText(fonts.menu, f.infoLine, &w, &h);
  Place(HUD_RACE_INFO, w, h, &x, &y);
  // What else stands at the bottom of the view: the standings' three rows and the gauges.
  struct Box {
    int32_t x, y, w, h;
  };
  Box boxes[3];
  uint32_t n = 0;
  if (m_elements[HUD_STANDINGS].visible && f.lapCounter != 0 && fonts.own) {
    int32_t tw, rowHeight, sx, sy;
    p.MeasureText(fonts.own, "0", &tw, &rowHeight);
    Place(HUD_STANDINGS, kStandingsWidth, rowHeight, &sx, &sy);
    boxes[n++] = {sx, sy, kStandingsWidth, 3 * rowHeight + 8};
  }
  const struct {
    uint32_t element;
    const VQImageRef* image;
  } gauges[2] = {{HUD_SPEEDOMETER, f.gauges.speedGauge}, {HUD_REV_COUNTER, f.gauges.revGauge}};
  for (const auto& g : gauges) {
    if (!m_elements[g.element].visible || !g.image) continue;
    int32_t gw, gh, gx, gy;
    p.ImageSize(g.image, &gw, &gh);
    Place(g.element, gw, gh, &gx, &gy);
    boxes[n++] = {gx, gy, gw, gh};
  }
  // Lifted above each box it would cover (a box beside it stays where it is), until clear.
  for (uint32_t round = 0; round <= n; ++round) {
    bool moved = false;
    for (uint32_t i = 0; i < n; ++i) {
      const Box& b = boxes[i];
      if (x < b.x + b.w && b.x < x + w && y < b.y + b.h && b.y < y + h) {
        y = b.y + b.h + 4;
        moved = true;
      }
    }
    if (!moved) break;
  }
  p.DrawText(fonts.menu, x, y, f.infoLine);
}

void PlayerView::DrawHud(HudPainter& p, const HudFrame& f, const HudFonts& fonts,
                         const VQImageRef* bar, float step) {
  if (!f.hasEntry) return;
  char text[300];
  // Name tags, farthest first, so nearer names are drawn over farther ones.
  if (f.nameTags && fonts.menu) {
    float d[HUD_MAX_PLAYERS];
    uint32_t order[HUD_MAX_PLAYERS];
    const uint32_t n = std::min(f.tagCount, HUD_MAX_PLAYERS);
    for (uint32_t i = 0; i < n; ++i) d[i] = f.tags[i].distance2;
    const uint32_t k = Hud_OrderNameTags(d, n, order);
    for (uint32_t i = 0; i < k; ++i) {
      const HudNameTag& t = f.tags[order[i]];
      p.DrawTextAtPoint(fonts.menu, t.position + VQVector(0, 0.3f, 0), t.name ? t.name : "");
    }
  }
  if (m_elements[HUD_TRACK_MAP].visible && f.mapImage) {
    int32_t w = f.mapWidth, h = f.mapHeight, x, y;
    if (w <= 0 || h <= 0) p.ImageSize(f.mapImage, &w, &h);
    Place(HUD_TRACK_MAP, w, h, &x, &y);
    if (f.drawMap) f.drawMap(f.mapContext, step, x, y);
  }
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t e = kValues[i];
    if (!m_elements[e].visible || !bar || (e == HUD_TIME_LEFT && !f.timed)) continue;
    int32_t w, h, x, y;
    p.ImageSize(bar, &w, &h);
    Place(e + 1, w, h, &x, &y);
    p.DrawImage(bar, x, y, w);
  }
  // The values' texts in the order of kValues (empty: not drawn).
  char values[5][32] = {};
  Hud_FormatLapTime(f.lapTime, values[0], sizeof values[0]);
  if (f.timed) Hud_FormatTimeLeft(f.raceMinutes, f.elapsed, values[1], sizeof values[1]);
  Hud_FormatRecord(f.record, values[2], sizeof values[2]);
  if (f.lapCounter > 0) std::snprintf(values[3], sizeof values[3], "%u", f.lapCounter);
  Hud_PositionText(f.position, values[4], sizeof values[4]);
  if (fonts.menu) {
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t e = kValues[i];
      if (!m_elements[e].visible || (e == HUD_TIME_LEFT && !f.timed)) continue;
      int32_t w = 0, h = 0, x, y;
      if (bar) p.ImageSize(bar, &w, &h);
      Place(e + 1, w, h, &x, &y);
      const char* label = m_labels[kLabelOf[i]] ? m_labels[kLabelOf[i]] : "";
      // The label stands at the bar's left end; a label too long for the room before its
      // value (a long word of some languages, a value of more digits) moves left until it
      // ends a few pixels before the value.
      int32_t labelX = x + 10;
      if (values[i][0] && fonts.a && label[0]) {
        int32_t lw, lh, vw, vh, vx, vy;
        p.MeasureText(fonts.menu, label, &lw, &lh);
        p.MeasureText(fonts.a, values[i], &vw, &vh);
        Place(e, vw, vh, &vx, &vy);
        labelX = std::min(labelX, vx - 10 - lw);
      }
      p.DrawText(fonts.menu, labelX, y + 2, label);
    }
  }
  for (uint32_t i = 0; i < 5; ++i)
    if (values[i][0]) DrawValue(p, fonts.a, kValues[i], values[i]);
  // The message, placed with x kept on the canvas; it disappears once its time has passed
  // (also while it cannot be drawn).
  if (m_message[0] && fonts.a && m_elements[HUD_MESSAGE].visible) {
    int32_t w, h, x, y;
    p.MeasureText(fonts.a, m_message, &w, &h);
    Place(HUD_MESSAGE, w, h, &x, &y);
    if (x < 0) x = 0;
    p.DrawText(fonts.a, x, y, m_message);
  }
  ExpireMessage(f.raceTime);
  if (m_elements[HUD_LAP_LIST_ELEMENT].visible && fonts.b) {
    const uint32_t k = std::min(f.lapCount, HUD_LAP_LIST);
    for (uint32_t i = 0; i < k; ++i) {
      const HudLap& l = f.laps[i];
      Hud_FormatStoredLap(l.minutes, l.seconds, l.hundredths, text, sizeof text);
      int32_t w, h, x, y;
      p.MeasureText(fonts.b, text, &w, &h);
      Place(HUD_LAP_LIST_ELEMENT, w, h, &x, &y);
      p.DrawText(fonts.b, x, y - 20 * int32_t(i), text);
    }
  }
  struct Gauge {
    uint32_t element;
    const VQImageRef* gauge;
    const VQImageRef* bar;
    float value, full;
    const char* label;
    int32_t textY;
  };
  const Gauge gauges[2] = {
      {HUD_SPEEDOMETER, f.gauges.speedGauge, f.gauges.speedBar, f.speed * 3.6f, f.gauges.fullSpeed,
       f.gauges.speedLabel, 19},
      {HUD_REV_COUNTER, f.gauges.revGauge, f.gauges.revBar, std::fabs(f.engineSpeed + 500.0f),
       f.gauges.fullEngine, f.gauges.engineLabel, 3}};
  for (const Gauge& g : gauges) {
    if (!m_elements[g.element].visible || !g.gauge) continue;
    int32_t w, h, x, y;
    p.ImageSize(g.gauge, &w, &h);
    Place(g.element, w, h, &x, &y);
    p.DrawImage(g.gauge, x, y, w);
    if (g.bar && g.full > 0.0f && g.value / g.full > 0.0f) {
      int32_t bw, bh;
      p.ImageSize(g.bar, &bw, &bh);
      const int32_t fill = int32_t(std::min(double(bw), std::floor(double(bw) * g.value / g.full)));
      if (fill > 0) p.DrawImage(g.bar, x, y, fill);
    }
    std::snprintf(text, sizeof text, "%s %u", g.label ? g.label : "", NonNegativeInt(g.value));
    if (f.gauges.font) p.DrawText(f.gauges.font, x + 3, y + g.textY, text);
  }
  DrawInfoLine(p, f, fonts);
  DrawStandings(p, f, fonts);
  if (f.countdown >= 0 && fonts.countdown) {
    const char c[2] = {char(32 + std::min(f.countdown, 223)), 0};
    int32_t w, h;
    p.MeasureText(fonts.countdown, c, &w, &h);
    const int32_t x = m_rect.x + (m_rect.width - w) / 2;
    const int32_t y = m_rect.y + (m_rect.height - h) / 2 + int32_t(0.1f * float(m_rect.height));
    p.DrawText(fonts.countdown, x, y, c);
  }
  if (m_elements[HUD_FRAME_RATE].visible && f.showFrameRate && fonts.a) {
    std::snprintf(text, sizeof text, "CUR %.0f", f.frameTime > 0 ? 1.0 / f.frameTime : 0.0);
    DrawValue(p, fonts.a, HUD_FRAME_RATE, text);
    std::snprintf(text, sizeof text, "AVG %.0f", f.averageStep > 0 ? 1.0 / f.averageStep : 0.0);
    int32_t w, h, x, y;
    p.MeasureText(fonts.a, text, &w, &h);
    HudElement e = m_elements[HUD_FRAME_RATE];
    e.x += 150;
    Hud_Place(e, w, h, m_rect, &x, &y);
    p.DrawText(fonts.a, x, y, text);
  }
}

// ---- What the HUD reads of the race ----------------------------------------------------------

void PlayerView::ReadRace() {
  HudFrame& f = m_frame;
  f = HudFrame();
  const HudSources& o = m_sources;
  const Simulation* sim =
      m_track && m_track->m_simulation ? m_track->m_simulation : g_the_simulation;
  if (sim) {
    f.raceTime = sim->m_raceTime;  // the messages run on the race clock
    f.frameTime = sim->m_frameTime;
    f.averageStep = sim->m_averageStep;
  }
  f.showFrameRate = o.showFrameRate;
  if (!m_track) return;
  const Track& track = *m_track;
  f.countdown = track.m_countdownImage;
  const RaceTracker* t = track.m_tracker;
  TrackRacer* racer = m_racer;
  const RaceTrackerEntry* e = t && racer ? t->FindEntry(racer) : nullptr;
  if (!e || !racer->GetVehicle()) return;
  f.hasEntry = true;
  f.lapTime = e->lapStarted ? e->lapTime : 0.0f;
  // A race of laps has no time limit; a race without laps runs for its length in minutes.
  f.timed = track.m_raceLaps == 0;
  f.raceMinutes = track.m_raceLength;
  f.elapsed = t->m_raceTime;
  // The record: a human's lap record of this class and track; a computer driver's best lap of
  // this race, blank until it has driven one (its parameters' reference time for the track is
  // no lap any car drove: it only ranks the drivers when a field is drawn).
  f.record = o.lapRecord ? o.lapRecord(o.recordUser, racer) : HUD_NO_RECORD;
  const Player* owner = racer->GetOwner();
  if (owner && owner->m_ai && owner->m_type != PLAYER_HUMAN)
    f.record = !e->bestLap.IsZero() ? float(e->bestLap.Seconds()) : HUD_NO_RECORD;
  // The lap being driven; a car that has finished shows the race's last lap, not the one its
  // crossing of the line would begin. Practice has no finish: its laps count on.
  const bool finishes = track.m_services.gameMode != GAME_MODE_PRACTICE && track.m_raceLaps > 0;
  f.lapCounter = finishes ? std::min(e->laps, track.m_raceLaps) : e->laps;
  f.position = e->position;
  f.playerCount = t->m_count;
  const uint32_t first = e->lapCount > HUD_LAP_LIST ? e->lapCount - HUD_LAP_LIST : 0;
  for (uint32_t k = first; k < e->lapCount; ++k) {
    HudLap& lap = f.laps[f.lapCount++];
    lap.minutes = e->lastLaps[k].minutes;
    lap.seconds = e->lastLaps[k].seconds;
    lap.hundredths = e->lastLaps[k].hundredths;
  }
  if (VQVehicleModel* model = racer->GetVehicle()) {
    f.speed = float(model->GetSpeed());
    f.engineSpeed = float(model->GetEngineRpm());
  }
  f.gauges = o.gauges;
  if (!f.gauges.speedLabel) f.gauges.speedLabel = "";
  if (!f.gauges.engineLabel) f.gauges.engineLabel = "";
  f.infoLine = o.infoLine && o.infoLine[0] ? o.infoLine : nullptr;
  f.mapImage = o.mapImage;
  f.mapWidth = o.mapWidth;
  f.mapHeight = o.mapHeight;
  f.drawMap = o.drawMap;
  f.mapContext = o.mapContext;
  // Network play: the names of the other cars over them, every car of the track (the list has
  // room for all of them), with its squared distance from the view's camera.
  if (track.m_services.gameMode == GAME_MODE_NETWORK) {
    f.nameTags = true;
    const VQVector eye = m_camera ? m_camera->GetPosition() : VQVector(0, 0, 0);
    for (uint32_t i = 0; i < track.m_playerCount && f.tagCount < HUD_MAX_PLAYERS; ++i) {
      TrackRacer* other = track.m_players[i];
      if (!other || other == racer || !other->GetVehicle()) continue;
      HudNameTag& tag = f.tags[f.tagCount++];
      tag.position = other->GetPosition();
      tag.distance2 = (tag.position - eye).LengthSquared();
      tag.name = other->GetName();
    }
  }
  // On the podium: the place and name of each of the first three over its car.
  if (track.m_state == RACE_STATE_PODIUM && track.m_tracker) {
    f.nameTags = true;
    const VQVector eye = m_camera ? m_camera->GetPosition() : VQVector(0, 0, 0);
    for (uint32_t place = 1; place <= kPodiumPlaces && f.tagCount < HUD_MAX_PLAYERS; ++place) {
      const RaceTrackerEntry* e = track.m_tracker->FindEntryByPosition(place);
      if (!e || !e->car || !e->car->GetVehicle()) continue;
      char* text = m_podiumTags[place - 1];
      std::snprintf(text, sizeof m_podiumTags[0], "%u %s", place, e->car->GetName());
      HudNameTag& tag = f.tags[f.tagCount++];
      tag.position = e->car->GetPosition() + VQVector(0, 0, kPodiumTagHeight);
      tag.distance2 = (tag.position - eye).LengthSquared();
      tag.name = text;
    }
  }
  // Standings: the cars just ahead of and behind this one, by distance along the race.
  const TrackAILine* line = track.m_aiLineCount ? track.m_aiLines[0] : nullptr;
  f.lapLength = line ? line->length : 0.0f;
  auto distance = [&](TrackRacer* r, const RaceTrackerEntry* re) {
    uint32_t lap = 0, segment = 0;
    float fraction = 0.0f;
    r->GetProgress(&lap, &segment, &fraction);
    float d = 0.0f;
    if (line)
      for (uint32_t k = 0; k < segment && k < line->Count(); ++k) d += line->lengths[k];
    if (line && segment < line->Count()) d += line->lengths[segment] * fraction;
    return float(re->laps) * f.lapLength + d;
  };
  auto row = [&](const RaceTrackerEntry* re, HudStandingsRow* out) {
    if (!re || !re->car) return;
    out->present = true;
    out->position = re->position;
    out->name = re->car->GetName();
    out->laps = re->laps;
    out->distance = distance(re->car, re);
    // The race number: a computer driver's from its parameters, a human's from the profile.
    if (const Player* p = re->car->GetOwner())
      out->raceNumber = p->m_ai && p->m_type != PLAYER_HUMAN
                            ? p->m_ai->m_params.number
                            : uint32_t(p->m_profile.number > 0 ? p->m_profile.number : 1);
  };
  row(e, &f.own);
  f.myDistance = f.own.distance;
  if (e->position > 1) row(t->FindEntryByPosition(e->position - 1), &f.ahead);
  row(t->FindEntryByPosition(e->position + 1), &f.behind);
}

// ---- The view on the race ------------------------------------------------------------------

namespace {
constexpr float kCameraFov = 1.2f;  // radians, horizontal, until a track camera is chosen
// Where a fixed camera looks at the followed car: this far above its origin on the ground.
constexpr float kTargetHeight = 0.8f;
// The podium camera: its distance in front of the middle of the three cars (metres, plus so
// much per metre that the three stand apart across), its height over the ground and how far it
// swings to either side (radians) and up and down (metres).
constexpr float kPodiumDistance = 3.0f;
constexpr float kPodiumDistancePerSpan = 0.6f;
constexpr float kPodiumHeight = 3.2f;
constexpr float kPodiumSwing = 0.15f;
constexpr float kPodiumBob = 0.3f;
// The camera stands this far (radians) to the side of straight ahead of the three: the three
// show their fronts, turned a little, and the name tags over them stand apart.
constexpr float kPodiumAside = -0.4f;
// How far above the followed car the ground under the podium camera is looked for (metres).
constexpr float kPodiumGroundSearch = 10.0f;
// The rear view's eye over the followed car (metres above and ahead of its origin) and how far
// its line of sight dips (per metre looked back).
constexpr float kRearViewHeight = 1.4f;
constexpr float kRearViewAhead = 0.3f;
constexpr float kRearViewDip = 0.08f;
// A followed car that moves farther than this between two camera updates was put elsewhere
// (metres; a car at 100 m/s covers 5 m in the longest frame step).
constexpr float kCameraJumpDistance = 12.0f;
// A camera moving through the scenery keeps the points this far below and beside it out of the
// drawn solids (metres: a camera's near plane reaches a metre out), and rises and falls over
// them by at most this much per metre along its way.
constexpr float kSceneryMargin = 3.0f;
constexpr float kSceneryRisePerMetre = 0.3f;
// The points along the camera move's line at which its lift is worked out.
constexpr uint32_t kPathSamples = 64;
// The ends of a camera move that come within this of the ones its lifts were worked out for keep
// them (metres: a car settling on its springs moves them by millimetres every frame).
constexpr float kPathKept = 0.25f;
// A camera move that would look at the car through a slope or a building rises until it sees the
// car, found to within a step (metres), up to the highest lift; it also sees the road this far to
// each side of the car.
constexpr float kSightStep = 2.0f;
// A camera that rises to see past something rises this much further (metres), so that the crest
// it looks over does not stand right beside the car in the picture.
constexpr float kSightMargin = 4.0f;
constexpr float kSightHighest = 80.0f;
constexpr float kSightAsides[] = {-4.0f, 4.0f, -8.0f, 8.0f};
constexpr float kSightAsideFrom = 20.0f;  // metres from the car
constexpr int kSightBetween = 2;  // points each side of a sample, a fifth of the spacing apart
constexpr int kSightPasses = 16;
// The share of a camera move's way over which a lift comes down to the end's own height.
constexpr float kLandingShare = 0.25f;  // a rise may bring something else into the line of sight

// True when the node's name begins with one of the prefixes.
bool NamedAmong(const VQNode* node, std::initializer_list<const char*> prefixes) {
  const char* name = node ? node->m_name : nullptr;
  if (!name) return false;
  for (const char* prefix : prefixes)
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

// Surfaces a camera looks down onto: they lie under the car, never in front of it.
bool GroundLike(const VQNode* node) {
  return NamedAmong(node, {"m_ground", "m_road", "m_kerbs", "m_verges", "m_markings", "m_seabed",
                           "m_dome", "m_clouds", "m_land"});
}

// What the car stands on and the sky round everything: the line of sight to a car ends on these
// or passes them, but the land's slopes, the trees and the buildings hide the car.
bool UnderfootOrSky(const VQNode* node) {
  return NamedAmong(node, {"m_road", "m_kerbs", "m_verges", "m_markings", "m_dome", "m_clouds"});
}

// The object that hides `target` from `eye` (the line's last metre, where the car stands on the
// road, does not count), or null when the car is in sight.
const VQNode* SightBlocker(VQNode* scenery, const VQVector& eye, const VQVector& target) {
  VQVector toward = target - eye;
  const float distance = float(toward.Length());
  if (!scenery || distance <= 1.0f) return nullptr;
  toward = toward * (1.0f / distance);
  VQRayHit hit;
  if (!scenery->IntersectRay(eye, toward * (distance - 1.0f), &hit) || !hit.m_node) return nullptr;
  return UnderfootOrSky(hit.m_node) ? nullptr : hit.m_node;
}

// How far `eye` must rise to see `target` over what hides it, to within a step (0 when it sees
// it already, and when no rise up to the highest helps: the camera keeps its way). Halving
// finds the lowest clear height of the usual single ridge or beam in a few rays.
float SightLift(VQNode* scenery, const VQVector& eye, const VQVector& target) {
  auto clear = [&](float lift) {
    return !SightBlocker(scenery, eye + VQVector(0, 0, lift), target);
  };
  if (clear(0.0f) || !clear(kSightHighest)) return 0.0f;
  float low = 0.0f, high = kSightHighest;  // blocked at low, clear at high
  while (high - low > kSightStep) {
    const float mid = 0.5f * (low + high);
    (clear(mid) ? high : low) = mid;
  }
  return high + kSightMargin;
}
}  // namespace

PlayerView::PlayerView() = default;
PlayerView::~PlayerView() { Release(); }

void PlayerView::Follow(TrackRacer* racer) {
  m_racer = racer;
  // Only the rescues of the car followed from now on move the camera.
  m_lastRescueMoves = racer ? racer->GetRescueMoves() : 0u;
}

bool PlayerView::Init(VQCanvas* canvas) {
  Release();
  if (!canvas) return false;
  m_canvas = canvas;
  m_viewport = canvas->CreateViewport(0, 0, int32_t(canvas->m_width), int32_t(canvas->m_height));
  if (!m_viewport) return false;
  SetRect(0, 0, int32_t(canvas->m_width), int32_t(canvas->m_height));
  m_camera = std::make_unique<VQCamera>(kCameraFov, 0.0f);
  m_camera->m_near = 0.5f;
  m_camera->m_far = 3000.0f;
  m_target = std::make_unique<VQTransformNode>(0);
  m_controller = RaceCamera();
  m_controller.BindCamera(m_camera.get());
  m_current = nullptr;
  m_flyInDone = 0;
  m_cameraTimer = 100.0f;
  m_viewport->m_clearColour = VQColor(0.45f, 0.6f, 0.85f, 1.0f);
  m_viewport->m_active = 1;
  m_viewport->SetCamera(m_camera.get());
  m_viewport->m_beforeScene = &PlayerView::BeforeScene;
  m_viewport->m_beforeWord = reinterpret_cast<uintptr_t>(this);
  m_viewport->m_afterScene = &PlayerView::AfterScene;
  m_viewport->m_afterWord = reinterpret_cast<uintptr_t>(this);
  return true;
}

void PlayerView::Release() {
  if (m_viewport) {
    m_viewport->m_beforeScene = nullptr;
    m_viewport->m_beforeWord = 0;
    m_viewport->m_afterScene = nullptr;
    m_viewport->m_afterWord = 0;
    m_viewport->m_root = nullptr;
    m_viewport->m_active = 0;
    m_viewport->SetCamera(nullptr);
    if (m_canvas) m_canvas->DeleteViewport(m_viewport);
    m_viewport = nullptr;
  }
  m_controller.BindCamera(nullptr);
  m_controller.SetTarget(nullptr);
  m_current = nullptr;
  m_target.reset();
  m_camera.reset();
  m_canvas = nullptr;
  m_racer = nullptr;
  m_weather = nullptr;
}

void PlayerView::SetTrack(Track* track) {
  m_track = track;
  if (m_viewport) m_viewport->m_root = track ? track->m_scene : nullptr;
}

void PlayerView::BeforeScene(VQViewport*, uintptr_t word) {
  auto* view = reinterpret_cast<PlayerView*>(word);
  if (g_the_simulation) g_the_simulation->SetCurrentView(view);
  if (view->m_beforeRender) view->m_beforeRender(view, view->m_beforeUser);
  view->HideOwnCar();
}

void PlayerView::AfterScene(VQViewport*, uintptr_t word) {
  auto* view = reinterpret_cast<PlayerView*>(word);
  if (view->m_hidden) view->m_hidden->m_enabled = 1;
  view->m_hidden = nullptr;
}

void PlayerView::HideOwnCar() {
  m_hidden = nullptr;
  const TrackCameraRecord* r = m_current;
  if (!r || r->flag != 0 || !m_racer || std::strcmp(r->target, "<none>") == 0) return;
  Car* car = m_racer->GetGameCar();
  VQNode* node = car ? car->FindNode(r->target) : nullptr;
  if (!node || !node->m_enabled) return;
  node->m_enabled = 0;
  m_hidden = node;
}

void PlayerView::SelectCamera(const TrackCameraRecord* r) {
  m_current = r;
  if (!r) return;
  RaceCamera& c = m_controller;
  c.SetMode(r->type);
  c.SetClipRange(r->Float1(0), r->Float1(1));
  if (r->Float1(2) > 0.0f && r->Float1(2) < 180.0f) c.SetFieldOfView(r->Float1(2));
  c.SetTarget(std::strcmp(r->target, "<none>") == 0 ? nullptr : m_target.get());
  switch (r->type) {
    case TRACK_CAMERA_FIXED:
      c.SetZoom(r->Float2(0), r->Float2(1), r->Float2(2));
      c.SetPosition(r->vector1);
      c.SetCameraVector(r->vector2);
      c.SetTargetPoint(VQVector(0, 0, kTargetHeight));
      break;
    case TRACK_CAMERA_ATTACHED: {
      VQMatrix m;
      std::memcpy(m.m, r->matrix, sizeof m.m);
      c.SetRelativeMatrix(m);
      break;
    }
    case TRACK_CAMERA_CHASE: {
      c.SetChaseOffset(r->vector1);
      c.SetTargetPoint(r->vector2);
      // The record's first chase value is the share of the offset the leash keeps; a record
      // without one keeps the whole offset behind the car.
      float factor = 0.0f;
      std::memcpy(&factor, &r->values3[0], 4);
      c.SetChaseFactor(factor > 0.0f && factor <= 1.0f ? factor : 1.0f);
      break;
    }
    default: break;
  }
  c.Apply();
  m_cameraTimer = r->intervalFrom == r->intervalTo ? 0.0f : 100.0f;
}

bool PlayerView::SelectCameraByName(const char* name) {
  const TrackCameraRecord* r =
      g_the_simulation && name ? g_the_simulation->FindCamera(name) : nullptr;
  m_flyInDone = 1;
  SelectCamera(r);
  return r != nullptr;
}

void PlayerView::EndFlyIn() {
  m_flyInDone = 1;
  const TrackCameraRecord* own =
      g_the_simulation ? g_the_simulation->FindCamera(m_ownCamera.c_str()) : nullptr;
  SelectCamera(own ? own : (m_track ? m_track->m_startCameras[1] : nullptr));
  if (m_weather && m_weather->m_rain) {
    m_weather->m_rain->SetOpacity(m_rainOpacity);
    m_weather->SetRainVolume(1.0f);
  }
}

void PlayerView::NextCamera(int32_t kind) {
  if (!m_flyInDone) {
    EndFlyIn();
    return;
  }
  if (!g_the_simulation) return;
  if (const TrackCameraRecord* r = g_the_simulation->NextCamera(m_current, kind)) SelectCamera(r);
}

float PlayerView::LapDistance() const {
  const TrackAILine* line = m_track && m_track->m_aiLineCount ? m_track->m_aiLines[0] : nullptr;
  if (!m_racer || !line) return 0.0f;
  uint32_t lap = 0, segment = 0;
  float fraction = 0.0f;
  m_racer->GetProgress(&lap, &segment, &fraction);
  float d = 0.0f;
  for (uint32_t k = 0; k < segment && k < line->Count(); ++k) d += line->lengths[k];
  if (segment < line->Count()) d += line->lengths[segment] * fraction;
  return d;
}

void PlayerView::NoteRaceState() {
  // Every race start (the track waiting or starting its sequence, coming from another state)
  // begins with the fly-in again.
  const uint32_t state = m_track->m_state;
  const bool startState = state == RACE_STATE_WAITING || state == RACE_STATE_START;
  if (startState && state != m_raceState && m_raceState != RACE_STATE_WAITING) m_flyInDone = 0;
  m_raceState = state;
}

VQVector PlayerView::PathOverScenery(const VQVector& from, const VQVector& to, float f,
                                     bool carAtEnd, bool sight) {
  const VQVector straight = from * (1.0f - f) + to * f;
  if (!m_track) return straight;
  const bool same =
      (from - m_pathFrom).Length() < kPathKept && (to - m_pathTo).Length() < kPathKept;
  if (!same || m_pathLift.size() != kPathSamples + 1) {
    m_pathFrom = from, m_pathTo = to;
    std::vector<float> lift(kPathSamples + 1);
    for (uint32_t i = 0; i <= kPathSamples; ++i) {
      const float g = float(i) / float(kPathSamples);
      lift[i] = m_track->SceneryLift(from * (1.0f - g) + to * g, kSceneryMargin);
    }
    // Each lift reaches out along the line at the slope the camera may climb: the camera is up
    // before it meets the face and comes down gently behind the top.
    const float step = float((to - from).Length()) / float(kPathSamples);
    auto reach = [&] {
      m_pathLift.assign(kPathSamples + 1, 0.0f);
      for (uint32_t i = 0; i <= kPathSamples; ++i)
        for (uint32_t k = 0; k <= kPathSamples; ++k) {
          const float apart = std::fabs(float(i) - float(k)) * step;
          m_pathLift[i] = std::max(m_pathLift[i], lift[k] - kSceneryRisePerMetre * apart);
        }
    };
    reach();
    // With `sight`: the car the camera looks at, and the road a few metres to each side of it, are seen
    // over the slopes, trees and buildings in between from every point of the way as it was
    // lifted: where they are not, the way rises further (a slope that left the car in sight
    // but filled the frame beside it hid the place the camera flies to). A thin beam (a
    // crane's, a gantry's) hides the car over less than the samples' spacing, so the sight is
    // taken at points between them too.
    if (sight && m_target) {
      const VQVector target(m_target->m_matrix.m[12], m_target->m_matrix.m[13],
                            m_target->m_matrix.m[14] + kTargetHeight);
      for (int pass = 0; pass < kSightPasses; ++pass) {
        bool rose = false;
        for (uint32_t i = 0; i <= kPathSamples; ++i) {
          float more = 0.0f;
          for (int sub = -kSightBetween; sub <= kSightBetween; ++sub) {
            const float h = std::clamp(
                (float(i) + float(sub) / float(2 * kSightBetween + 1)) / float(kPathSamples), 0.0f,
                1.0f);
            const VQVector eye = from * (1.0f - h) + to * h + VQVector(0, 0, m_pathLift[i]);
            VQVector across(target.y - eye.y, eye.x - target.x, 0.0f);
            if (across.Length() > 0.0f) across.Normalize();
            // Near the car the road beside it is in the frame anyway (and a canyon wall beside
            // a chase camera would take it up the wall).
            const bool far = float((target - eye).Length()) > kSightAsideFrom;
            more = std::max(more, SightLift(m_track->m_database, eye, target));
            for (const float side : kSightAsides)
              if (sub == 0 && far)
                more = std::max(more, SightLift(m_track->m_database, eye, target + across * side));
          }
          lift[i] = m_pathLift[i] + more;
          rose |= more > 0.0f;
        }
        if (!rose) break;
        reach();
      }
    }
    // At the car's end the view's own camera takes over (or hands over): over the stretch next
    // to it the lift comes down to none, so that the camera does not drop onto the car from
    // above the scenery at the hand-over (a chase camera between a canyon's walls stands in the
    // open).
    for (uint32_t i = 0; i <= kPathSamples; ++i) {
      const uint32_t fromCar = carAtEnd ? kPathSamples - i : i;
      const float keep = std::min(1.0f, float(fromCar) / float(kPathSamples) / kLandingShare);
      m_pathLift[i] *= keep * keep * (3.0f - 2.0f * keep);
    }
  }
  const float at = std::clamp(f, 0.0f, 1.0f) * float(kPathSamples);
  const uint32_t i = std::min(uint32_t(at), kPathSamples - 1);
  const float w = at - float(i);
  return straight + VQVector(0, 0, m_pathLift[i] * (1.0f - w) + m_pathLift[i + 1] * w);
}

void PlayerView::CameraMove(uint32_t state, float f, float dt) {
  if (!m_camera || !m_track) return;
  NoteRaceState();
  Track& track = *m_track;
  const TrackCameraRecord* first = track.m_startCameras[0];
  const TrackCameraRecord* final = track.m_startCameras[1];
  auto zoom = [](const TrackCameraRecord* r) {
    return r->type == TRACK_CAMERA_FIXED ? r->Float2(2) : 1.0f;
  };
  // The engine camera's place when the race camera shows a record (before any motion).
  auto placeOf = [this](const TrackCameraRecord* r) {
    SelectCamera(r);
    m_controller.Update(0.0f, false);
    return m_camera->GetPosition();
  };
  RaceCamera& c = m_controller;
  switch (state) {
    case RACE_STATE_START: {
      // The start fly-in from the first start camera to the final one; at its end the view's
      // own camera.
      if (m_flyInDone || !m_flyIn || !first || !final) return;
      if (f >= 1.0f) {
        EndFlyIn();
        return;
      }
      const VQVector p1 = placeOf(first), p2 = placeOf(final);
      c.SetMode(RACECAMERA_FIXED);
      c.SetPosition(PathOverScenery(p1, p2, f, true, true));
      c.SetFieldOfView(first->Float1(2) * (1.0f - f) + final->Float1(2) * f);
      const float z = zoom(first) * (1.0f - f) + zoom(final) * f;
      c.SetZoom(z, z, 0.0f);
      c.SetTargetPoint(VQVector(0, 0, kTargetHeight));
      c.Apply();
      c.Update(dt, false);
      m_moved = true;
      if (m_weather && m_weather->m_rain) {
        m_weather->m_rain->SetOpacity(m_rainOpacity * f);
        m_weather->SetRainVolume(f);
      }
      return;
    }
    case RACE_STATE_FINISH_CAMERA: {
      // The finish camera: from the final start camera back out to the first one.
      if (!first || !final) return;
      const VQVector p2 = placeOf(final), p1 = placeOf(first);
      c.SetMode(RACECAMERA_FIXED);
      c.SetPosition(PathOverScenery(p2, p1, f, false, false));
      c.SetFieldOfView(first->Float1(2) * f + final->Float1(2) * (1.0f - f));
      const float z = zoom(first) * f + (1.0f - f);
      c.SetZoom(z, z, 0.0f);
      c.SetTargetPoint(VQVector(0, 0, kTargetHeight));
      c.Apply();
      m_moved = true;
      return;
    }
    case RACE_STATE_PODIUM: {
      // The podium camera stands in front of the cars on the podium (on the side they face),
      // far enough off for the three and their name tags, some 3 m over the ground, looking at
      // the middle of the three, a little to one side; it swings slowly from side to side (orbit
      // angle a) and up and down (b). Circling the winner at 1.5 m over the ground it showed the cars mostly from
      // behind and from below their roofs, with the tags of the others over one another.
      const RaceTracker* tracker = track.m_tracker;
      VQVector centre(0, 0, 0), ahead(0, 0, 0);
      float low = 1e30f, high = -1e30f;
      uint32_t n = 0;
      for (uint32_t place = 1; place <= kPodiumPlaces && tracker; ++place) {
        const RaceTrackerEntry* e = tracker->FindEntryByPosition(place);
        if (!e || !e->car || place > track.m_podiumCount) continue;
        centre += e->car->GetPosition();
        ahead += track.m_podium[place - 1].direction;
        ++n;
      }
      if (n == 0 || !(ahead.Length() > 0.0f)) return;
      centre = centre * (1.0f / float(n));
      ahead.z = 0.0f;
      ahead.Normalize();
      const VQVector side(-ahead.y, ahead.x, 0.0f);
      for (uint32_t place = 1; place <= n; ++place)
        if (const RaceTrackerEntry* e = tracker->FindEntryByPosition(place)) {
          const float across = (e->car->GetPosition() - centre).Dot(side);
          low = std::min(low, across), high = std::max(high, across);
        }
      const float span = high > low ? high - low : 0.0f;
      const float distance = kPodiumDistance + kPodiumDistancePerSpan * span;
      auto eyeAt = [&](float swing, float bob) {
        const VQVector toward = ahead * std::cos(swing) + side * std::sin(swing);
        VQVector eye = centre + toward * distance;
        const float ground = std::max(
            track.GroundHeightAt(VQVector(centre.x, centre.y, centre.z + kPodiumGroundSearch)),
            track.GroundHeightAt(VQVector(eye.x, eye.y, centre.z + kPodiumGroundSearch)));
        eye.z = ground + kPodiumHeight + bob;
        return eye;
      };
      // The side the camera stands on: the first from which nothing of the track (a gantry's
      // pole, a stand, a wall) stands between it and any of the three, at either end of its
      // swing; chosen once for the cars on the podium.
      if ((centre - m_podiumCentre).Length() > kPathKept || !m_podiumSideKnown) {
        m_podiumCentre = centre;
        m_podiumSideKnown = true;
        m_podiumAside = kPodiumAside;
        for (const float aside : {kPodiumAside, -kPodiumAside, 0.0f}) {
          bool seen = true;
          for (uint32_t place = 1; place <= n && seen; ++place)
            if (const RaceTrackerEntry* e = tracker->FindEntryByPosition(place))
              for (const float end : {-kPodiumSwing, kPodiumSwing})
                seen = seen && !SightBlocker(track.m_database, eyeAt(aside + end, kPodiumBob),
                                             e->car->GetPosition() + VQVector(0, 0, kTargetHeight));
          if (seen) {
            m_podiumAside = aside;
            break;
          }
        }
      }
      const VQVector eye = eyeAt(m_podiumAside + kPodiumSwing * std::sin(track.m_podiumAngles[0]),
                                 kPodiumBob * std::cos(track.m_podiumAngles[1]));
      c.SetPosition(eye);
      // The aim: the middle of the three, a little over their roofs, in the target's own axes
      // (the camera's target is the winner's body).
      const VQMatrix& m = m_target->m_matrix;
      const VQVector look =
          centre + VQVector(0, 0, kTargetHeight) - VQVector(m.m[12], m.m[13], m.m[14]);
      c.SetTargetPoint(VQVector(look.x * m.m[0] + look.y * m.m[1] + look.z * m.m[2],
                                look.x * m.m[4] + look.y * m.m[5] + look.z * m.m[6],
                                look.x * m.m[8] + look.y * m.m[9] + look.z * m.m[10]));
      return;
    }
    default: return;
  }
}

void PlayerView_MoveCameras(uint32_t state, float blend) {
  if (!g_the_simulation) return;
  for (uint32_t i = 0; i < g_the_simulation->m_viewCount; ++i)
    if (PlayerView* view = g_the_simulation->GetView(i))
      view->CameraMove(state, blend, g_the_simulation->m_frameStep);
}

void PlayerView::Update(float dt) {
  if (!m_camera || !m_track) return;
  if (VQVehicleModel* model = m_racer ? m_racer->GetVehicle() : nullptr) {
    if (const VQMatrix* m = model->GetWorldMatrix()) m_target->m_matrix = *m;
    m_camera->m_velocity = model->GetVelocity();
  }
  NoteRaceState();
  // The track's camera moves (the start fly-in, the finish camera) placed the camera this frame.
  if (m_moved) {
    m_moved = false;
    m_cameraTimer += dt;
    return;
  }
  if (!m_flyInDone) {
    // An update outside the race frame (a view made while the race waits for its start) holds
    // the fly-in where the track's clock has it; a view without one shows its own camera.
    const Track& t = *m_track;
    const bool practice = t.m_services.gameMode == GAME_MODE_PRACTICE && !t.m_services.startAtOnce;
    const bool starting = t.m_state == RACE_STATE_WAITING || t.m_state == RACE_STATE_START ||
                          (practice && t.m_stateTime < 4.0f);
    if (m_flyIn && starting && t.m_stateTime < 4.0f) {
      const float f = t.m_state == RACE_STATE_WAITING ? 0.0f : Track::FlyInBlend(t.m_stateTime);
      CameraMove(RACE_STATE_START, f, dt);
      m_moved = false;
      m_cameraTimer += dt;
      return;
    }
    EndFlyIn();
  }
  if (!m_current) {
    m_cameraTimer += dt;
    return;
  }
  // A camera watching a stretch of the lap hands over to the next one of its group when the
  // car leaves its stretch.
  const TrackCameraRecord* cur = m_current;
  if (cur->intervalFrom != cur->intervalTo && m_cameraTimer > 1.0f && g_the_simulation) {
    const float d = LapDistance();
    const Simulation& sim = *g_the_simulation;
    if (!Hud_IntervalHolds(cur->intervalFrom, cur->intervalTo, d))
      for (uint32_t i = 0; i < sim.m_cameraCount; ++i) {
        const TrackCameraRecord* r = sim.m_cameras[i];
        if (r && r->intervalFrom != r->intervalTo && r->group == cur->group &&
            Hud_IntervalHolds(r->intervalFrom, r->intervalTo, d)) {
          SelectCamera(r);
          break;
        }
      }
  }
  // A car put elsewhere at once (a rescue, a restart) would leave the chase camera's leash
  // pointing at the old place, side-on or ahead of the car until it has driven far: the camera
  // starts again behind it.
  // A rescue may put the car down only a few metres off, but turned onto the line: the leash
  // would keep the camera side-on for as long as the car stands, so each rescue placement also
  // starts it again.
  const VQVector at(m_target->m_matrix.m[12], m_target->m_matrix.m[13], m_target->m_matrix.m[14]);
  const uint32_t rescueMoves = m_racer ? m_racer->GetRescueMoves() : 0u;
  if (m_lastTargetKnown && m_racer && m_current->type == TRACK_CAMERA_CHASE &&
      ((at - m_lastTargetAt).Length() > kCameraJumpDistance || rescueMoves != m_lastRescueMoves))
    m_controller.Apply();
  m_lastTargetAt = at;
  m_lastTargetKnown = m_racer != nullptr;
  m_lastRescueMoves = rescueMoves;
  m_controller.Update(dt, false);
  m_cameraTimer += dt;
  if (m_rearView && m_racer) {
    // Over the roof, a little forward of the car's centre, looking back along the car and
    // slightly down onto the road behind it.
    const float* m = m_target->m_matrix.m;
    const VQVector forward(m[4], m[5], m[6]), up(m[8], m[9], m[10]), at(m[12], m[13], m[14]);
    m_camera->SetPosition(at + up * kRearViewHeight + forward * kRearViewAhead);
    VQVector back = forward * -1.0f - up * kRearViewDip;
    back.Normalize();
    m_camera->SetViewDirection(back);
  }
}

void PlayerView::ExpireMessage(float now) {
  if (m_message[0] && m_messageDuration > 0.0f && now > m_messageStart + m_messageDuration) {
    m_message[0] = 0;
    m_messageDuration = 0.0f;
  }
}

// ---- The Simulation's operations -----------------------------------------------------------

void PlayerView_InstallSimulationOps() {
  SimulationViewOps& o = g_simulationViewOps;
  o.create = [](uint32_t sizeClass, VQCanvas* canvas) -> PlayerView* {
    auto* view = new PlayerView;
    view->m_sizeClass = sizeClass;
    // A view whose viewport cannot be made is still the Simulation's; it shows nothing.
    view->Init(canvas);
    return view;
  };
  o.release = [](PlayerView* view) {
    if (view) view->Release();
    delete view;
  };
  o.setRect = [](PlayerView* view, int32_t x, int32_t y, int32_t w, int32_t h) {
    view->SetRect(x, y, w, h);
    if (view->m_viewport) view->m_viewport->SetRect(x, y, w, h);
    // The engine camera keeps its view width; its height follows the new rectangle's aspect.
    if (view->m_camera) view->m_camera->SetViewSize(view->m_camera->m_viewWidth, 0.0f);
  };
  o.setTrack = [](PlayerView* view, Track* track) { view->SetTrack(track); };
  o.layout = [](PlayerView* view, bool split, bool second, const char* name) {
    view->Layout(split, second ? 1 : 0);
    if (view->m_viewport && name) view->m_viewport->SetName(name);
  };
  o.update = [](PlayerView* view, float dt) { view->Update(dt); };
  o.setMessage = [](PlayerView* view, const char* text, float seconds) {
    view->SetMessage(text, seconds, g_the_simulation ? g_the_simulation->m_raceTime : 0.0f);
  };
  o.enable = [](PlayerView* view, uint8_t flag) {
    if (view->m_viewport) view->m_viewport->m_active = flag;
  };
  o.loadDivider = nullptr;
}

// ---- What hides the followed car -------------------------------------------------------------

namespace {

// The first object a ray from `eye` meets within `length` along `dir` (unit), or null.
const VQNode* FirstObject(VQNode* scenery, const VQVector& eye, const VQVector& dir, float length) {
  VQRayHit hit;
  if (!scenery->IntersectRay(eye, dir * length, &hit) || !hit.m_node) return nullptr;
  return GroundLike(hit.m_node) ? nullptr : hit.m_node;
}

}  // namespace

bool PlayerView_CoverInFront(const PlayerView& view, VQNode* scenery, ViewCover* out) {
  if (!out || !scenery || !view.m_camera || !view.m_racer) return false;
  *out = ViewCover();
  const VQCamera& cam = *view.m_camera;
  const float* m = cam.m_matrix.m;
  const VQVector eye = cam.GetPosition();
  const VQVector right(m[0], m[1], m[2]), forward(m[4], m[5], m[6]), up(m[8], m[9], m[10]);
  const VQVector car = view.m_racer->GetPosition() + VQVector(0.0f, 0.0f, kTargetHeight);
  VQVector toCar = car - eye;
  const float carDistance = float(toCar.Length());
  if (carDistance <= 0.0f) return false;
  // The car itself: the land, trees and buildings between hide it.
  toCar = toCar * (1.0f / carDistance);
  if (const VQNode* hiding = SightBlocker(scenery, eye, car)) {
    out->carHidden = true;
    std::snprintf(out->hiding, sizeof out->hiding, "%s", hiding->m_name ? hiding->m_name : "");
  }
  // The road beside it, as the camera moves see it (the car clear in its picture, not only in
  // sight past the edge of a slope).
  if (carDistance > kSightAsideFrom) {
    VQVector across(car.y - eye.y, eye.x - car.x, 0.0f);
    if (across.Length() > 0.0f) across.Normalize();
    for (const float side : kSightAsides)
      if (const VQNode* hiding = SightBlocker(scenery, eye, car + across * side);
          hiding && !out->besideHidden) {
        out->besideHidden = true;
        std::snprintf(out->besideHiding, sizeof out->besideHiding, "%s",
                      hiding->m_name ? hiding->m_name : "");
      }
  }
  // The frame: 24 x 18 points, each ray as far as the car's depth.
  const float depth = std::max(1.0f, float(toCar.Dot(forward)) * carDistance - 1.0f);
  const float w = cam.m_viewWidth, h = cam.m_viewHeight > 0.0f ? cam.m_viewHeight : w * 0.75f;
  constexpr int kCols = 24, kRows = 18;
  std::vector<std::pair<const VQNode*, int>> counts;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const float x = ((float(c) + 0.5f) / kCols - 0.5f) * w;
      const float y = ((float(r) + 0.5f) / kRows - 0.5f) * h;
      VQVector dir = forward + right * x + up * y;
      const float stretch = float(dir.Length());
      dir = dir * (1.0f / stretch);
      const VQNode* object = FirstObject(scenery, eye, dir, depth * stretch);
      if (!object) continue;
      auto it = std::find_if(counts.begin(), counts.end(),
                             [&](const auto& e) { return e.first == object; });
      if (it == counts.end())
        counts.emplace_back(object, 1);
      else
        ++it->second;
    }
  for (const auto& [object, n] : counts) {
    const float share = float(n) / float(kCols * kRows);
    if (share > out->share) {
      out->share = share;
      std::snprintf(out->object, sizeof out->object, "%s", object->m_name ? object->m_name : "");
    }
  }
  return true;
}
