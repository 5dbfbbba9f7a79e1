// The player view's HUD: element placement in both layouts, HUD modes, the split screen of any
// height, the texts (times, records, positions, gaps, mode text), the message and its expiry,
// name tags and standings for fields of up to 32 cars, all drawn through a recording painter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QVX/race/PlayerView.h"
#include "QVX/shell/Championship.h"

namespace {

// Every text is 10 pixels a character and 12 high; images are 100 x 16.
struct Drawn {
  // what holds the text drawn, or "<image>"; w is the width passed in, and 0 for DrawText and
  // DrawTextAtPoint, which take none.
  std::string what;
  int32_t x, y, w;
};
// Records every draw with fixed metrics, so positions can be worked out by hand: for example,
// "1:01:50" measures 7 × 10 = 70 pixels wide.
class RecordingPainter : public HudPainter {
 public:
  void MeasureText(VQFont*, const char* text, int32_t* w, int32_t* h) override {
    *w = int32_t(std::strlen(text)) * 10;
    *h = 12;
  }
  void DrawText(VQFont*, int32_t x, int32_t y, const char* text) override {
    drawn.push_back({text, x, y, 0});
  }
  void DrawTextInRect(VQFont*, const char* text, int32_t x, int32_t y, int32_t w,
                      int32_t) override {
    drawn.push_back({text, x, y, w});
  }
  void DrawTextAtPoint(VQFont*, const VQVector& p, const char* text) override {
    // The point's float coordinates are truncated to whole pixels.
    drawn.push_back({text, int32_t(p.x), int32_t(p.y), 0});
  }
  // Tab stops are ignored, so rows with tabs are recorded as one whole string.
  void SetTabStops(VQFont*, const uint32_t*, uint32_t) override {}
  void ImageSize(const VQImageRef*, int32_t* w, int32_t* h) override { *w = 100, *h = 16; }
  void DrawImage(const VQImageRef*, int32_t x, int32_t y, int32_t w) override {
    drawn.push_back({"<image>", x, y, w});
  }
  // Returns the first record whose text matches exactly, or null; later draws of the same text are
  // not seen.
  const Drawn* Find(const std::string& text) const {
    for (const auto& d : drawn)
      if (d.what == text) return &d;
    return nullptr;
  }
  std::vector<Drawn> drawn;
};

// Gives distinct, non-null font pointers; the painter ignores fonts and never dereferences them.
VQFont* Fake(int n) { return reinterpret_cast<VQFont*>(uintptr_t(0x1000 * n)); }
HudFonts Fonts() {
  HudFonts f;
  f.a = Fake(1), f.b = Fake(2), f.own = Fake(3), f.ahead = Fake(4), f.behind = Fake(5),
  f.countdown = Fake(6), f.menu = Fake(7);
  return f;
}

// Worked with a 40 × 12 element in a 640 × 480 view at (10, 20). A centred element at offset (0,
// 7) lands at x = 10 + (640 − 40) / 2 = 310 and y = 20 + (480 − 12) / 2 + 7 = 261. A
// right-anchored offset of −50 moves the element 50 pixels further right, not left.
TEST(HudPlacement, AnchorsMeasureFromTheirEdgesInsideTheViewport) {
  const HudRect view{10, 20, 640, 480};
  struct Case {
    HudElement e;
    int32_t x, y;
  } cases[] = {
      {{1, 0, 2, 5, 10}, 10 + 5, 20 + 480 - 10 - 12},
      {{1, 1, 3, 5, 15}, 10 + 640 - 5 - 40, 20 + 15},
      {{1, 4, 4, 0, 7}, 10 + 300, 20 + 234 + 7},
      {{1, 1, 2, -50, 24}, 10 + 640 + 50 - 40, 20 + 480 - 24 - 12},
  };
  for (const Case& c : cases) {
    int32_t x, y;
    Hud_Place(c.e, 40, 12, view, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST(HudLayout, LayoutsAndModesChooseTheElements) {
  PlayerView v;
  v.Layout(false, 0);
  EXPECT_EQ(v.m_elements[HUD_TRACK_MAP].visible, 0);  // no map
  EXPECT_EQ(v.m_elements[HUD_FRAME_RATE].x, 240);
  // With the three extra arguments the map becomes visible at the x given, here 33.
  v.Layout(false, 0, true, 33, 44);
  EXPECT_EQ(v.m_elements[HUD_TRACK_MAP].x, 33);
  EXPECT_EQ(v.m_elements[HUD_TRACK_MAP].visible, 1);
  PlayerView first, second;
  first.Layout(true, 0);
  second.Layout(true, 1);
  EXPECT_EQ(first.m_elements[HUD_RACE_INFO].visible, 0);
  EXPECT_EQ(first.m_elements[HUD_FRAME_RATE].visible, 0);  // not written
  EXPECT_EQ(second.m_elements[HUD_FRAME_RATE].horizontal, HUD_CENTRE);
  EXPECT_EQ(second.m_elements[HUD_FRAME_RATE].y, 80);
  EXPECT_EQ(second.m_elements[HUD_MESSAGE].y, 160);

  // Each string has one character per element in m_elements order, '1' for visible. Mode 0 shows
  // all 19 elements, and mode 5 shows none.
  const std::string expected[] = {"1111111111111111111", "1111111111111001100",
                                  "1111111111111001101", "0011111111001011111",
                                  "0000000000000000001", "0000000000000000000"};
  for (uint32_t mode = 0; mode < 6; ++mode) {
    v.SetHudMode(mode);
    std::string got;
    for (const auto& e : v.m_elements) got += char('0' + e.visible);
    EXPECT_EQ(got, expected[mode]) << mode;
  }
}

TEST(HudTexts, TimesRecordsPositionsAndGaps) {
  char t[32];
  // Times are rounded to hundredths before they are split: 59.996 becomes 60.00 and carries into
  // the minutes, giving "1:00:00", while 83.456 rounds up to 46 hundredths.
  EXPECT_STREQ(Hud_FormatLapTime(59.996f, t, sizeof t), "1:00:00");
  EXPECT_STREQ(Hud_FormatLapTime(600.0f, t, sizeof t), "10:00:00");
  EXPECT_STREQ(Hud_FormatLapTime(83.456f, t, sizeof t), "1:23:46");
  // A negative time is shown as zero.
  EXPECT_STREQ(Hud_FormatLapTime(-3.0f, t, sizeof t), "0:00:00");
  // A record of 100.0 is shown as dashes instead of a time.
  EXPECT_STREQ(Hud_FormatRecord(100.0f, t, sizeof t), "--:--:--");
  EXPECT_STREQ(Hud_FormatRecord(83.459f, t, sizeof t), "1:23:46");
  // A lap of 37.46 s reads the same as the record it became (a float a little under 37.46), as
  // the stored lap of the lap list, as the running lap time and in the results.
  char record[32], stored[32], results[32];
  EXPECT_STREQ(Hud_FormatRecord(37.46f, record, sizeof record), "0:37:46");
  EXPECT_STREQ(Hud_FormatStoredLap(0, 37, 46, stored, sizeof stored), "0:37:46");
  EXPECT_STREQ(Hud_FormatLapTime(37.46f, t, sizeof t), "0:37:46");
  FormatRaceTime(results, sizeof results, 37.46f);
  EXPECT_STREQ(results, "00:37:46");
  EXPECT_STREQ(Hud_FormatStoredLap(12, 5, 7, t, sizeof t), "12:05:07");
  // Time left is the race minutes times 60 minus the elapsed time, shown as mm:ss. 180 − 59.5 =
  // 120.5 reads "02:00", and 180 − 200 stops at "00:00".
  EXPECT_STREQ(Hud_FormatTimeLeft(3, 200.0f, t, sizeof t), "00:00");
  EXPECT_STREQ(Hud_FormatTimeLeft(3, 59.5f, t, sizeof t), "02:00");
  EXPECT_STREQ(Hud_GapText(-12.4f, 1000.0f, t, sizeof t), "\t-11m");
  // At a lap or more, the gap is given in whole laps with "l": 2500 over a 1000 lap reads "+2l".
  // Smaller gaps are given in metres with "m".
  EXPECT_STREQ(Hud_GapText(2500.0f, 1000.0f, t, sizeof t), "\t+2l");
  EXPECT_STREQ(Hud_GapText(0.0f, 0.0f, t, sizeof t), "\t+0m");  // no lap length: no division
  // Positions of a 32-car field all have a text; beyond it nothing is read.
  for (uint32_t p = 1; p <= 32; ++p)
    EXPECT_STREQ(Hud_PositionText(p, t, sizeof t), std::to_string(p).c_str());
  // Position 0 and anything past 32 give an empty text.
  EXPECT_STREQ(Hud_PositionText(0, t, sizeof t), "");
  EXPECT_STREQ(Hud_PositionText(33, t, sizeof t), "");
  EXPECT_STREQ(Hud_PositionText(4000000000u, t, sizeof t), "");
  char mode[] = "Single RACE (\xBF\xBE\xB6)";
  // Works in place, so the mode text must be a writable array.
  Hud_LowerModeText(mode);
  EXPECT_STREQ(mode, "single race (\xBF\xB5\xAD)");
}

TEST(HudTexts, NameTagsOfAFullFieldAreAllOrderedFarthestFirst) {
  float d[40];
  uint32_t order[HUD_MAX_PLAYERS];
  // 7 and 40 share no factor, so (i × 7) % 40 uses each of 0 to 39 once, and the order has no
  // ties.
  for (uint32_t i = 0; i < 40; ++i) d[i] = float((i * 7) % 40);
  const uint32_t n = Hud_OrderNameTags(d, 40, order);
  // Asked for 40 tags, the function returns no more than HUD_MAX_PLAYERS.
  EXPECT_EQ(n, HUD_MAX_PLAYERS);  // cut at the track's players, never past the table
  for (uint32_t i = 1; i < n; ++i) EXPECT_GE(d[order[i - 1]], d[order[i]]);
  // The first bound is inside and the second outside. When the first is larger the interval wraps:
  // 900 to 100 holds 950 and 50 but not 500. Equal bounds hold nothing.
  EXPECT_TRUE(Hud_IntervalHolds(10, 20, 10));
  EXPECT_FALSE(Hud_IntervalHolds(10, 20, 20));
  EXPECT_TRUE(Hud_IntervalHolds(900, 100, 950));
  EXPECT_TRUE(Hud_IntervalHolds(900, 100, 50));
  EXPECT_FALSE(Hud_IntervalHolds(900, 100, 500));
  EXPECT_FALSE(Hud_IntervalHolds(5, 5, 5));
}

// Full layout of a 640 × 480 view in mode 0. The player is second of three on lap 2 at 2500, with
// the car ahead at 2600 and the car behind at 2487.6, so the gap ahead reads +100m.
class Hud : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.SetRect(0, 0, 640, 480);
    view_.Layout(false, 0);
    view_.SetHudMode(0);
    frame_.hasEntry = true;
    frame_.lapTime = 61.5f;
    frame_.lapCounter = 2;
    frame_.position = 2;
    frame_.playerCount = 3;
    frame_.lapLength = 1000.0f;
    frame_.myDistance = 2500.0f;
    frame_.own = {true, 2, 7, "Me", 2, 2500.0f};
    frame_.ahead = {true, 1, 12, "Ann", 2, 2600.0f};
    frame_.behind = {true, 3, 3, "Bo", 2, 2487.6f};
  }
  PlayerView view_;
  HudFrame frame_;
  RecordingPainter painter_;
  int bar_ = 0;
  // A non-null image pointer taken from bar_'s address, valid while the fixture lives; the painter
  // never reads it.
  const VQImageRef* Bar() const { return reinterpret_cast<const VQImageRef*>(&bar_); }
};

TEST_F(Hud, NothingWithoutATrackerEntry) {
  frame_.hasEntry = false;
  view_.DrawHud(painter_, frame_, Fonts(), Bar(), 0.016f);
  // Without a tracker entry not even the labels are drawn.
  EXPECT_TRUE(painter_.drawn.empty());
}

TEST_F(Hud, DrawsValuesBarsAndStandingsRows) {
  view_.m_labels[1] = "LAP TIME";
  frame_.timed = true;
  view_.DrawHud(painter_, frame_, Fonts(), Bar(), 0.016f);
  const Drawn* lap = painter_.Find("1:01:50");
  ASSERT_NE(lap, nullptr);
  // 61.5 s reads "1:01:50", 70 pixels wide, anchored 5 from the right and 50 above the bottom: x =
  // 640 − 5 − 70 = 565, y = 480 − 50 − 12 = 418.
  EXPECT_EQ(lap->x, 640 - 5 - 70);
  EXPECT_EQ(lap->y, 480 - 50 - 12);
  ASSERT_NE(painter_.Find("LAP TIME"), nullptr);
  // Find stops at the first "2", which either the lap counter or the position can supply.
  EXPECT_NE(painter_.Find("2"), nullptr);  // lap counter and position
  EXPECT_NE(painter_.Find("3\t03\tBo\t2\t-11m"), nullptr);
  // The own row ends in a blank gap, while the rows ahead and behind end in signed distances.
  EXPECT_NE(painter_.Find("2\t07\tMe\t2\t "), nullptr);
  EXPECT_NE(painter_.Find("1\t12\tAnn\t2\t+100m"), nullptr);
  int bars = 0;
  for (const auto& d : painter_.drawn) bars += d.what == "<image>";
  // Five bars in a timed race; without timing there are four, as the time-left test shows.
  EXPECT_EQ(bars, 5);
}

TEST_F(Hud, ALabelLongerThanTheRoomBeforeItsValueEndsBeforeIt) {
  // A lap label of six letters before a two-digit lap: drawn at its bar's left end it would
  // run into the value; it ends 10 pixels before the value instead.
  view_.m_labels[3] = "VUELTA";
  frame_.lapCounter = 12;
  view_.DrawHud(painter_, frame_, Fonts(), Bar(), 0.016f);
  const Drawn* label = painter_.Find("VUELTA");
  const Drawn* value = painter_.Find("12");
  ASSERT_NE(label, nullptr);
  ASSERT_NE(value, nullptr);
  // The two-digit value is 20 pixels wide at x = 615. The 60-pixel label then starts at 615 − 10 −
  // 60 = 545.
  EXPECT_EQ(value->x, 640 - 5 - 20);
  EXPECT_EQ(label->x + 60, value->x - 10);
}

// The info line never covers the standings or the gauges: at the bottom where it clears them,
// else above those it would cover, in both layouts at every size the game offers.
TEST_F(Hud, TheInfoLineNeverCoversTheStandingsOrTheGauges) {
  int gauge = 0;
  // Non-null gauge images make the gauges draw, so the info line has them to avoid.
  frame_.gauges.speedGauge = frame_.gauges.revGauge = reinterpret_cast<const VQImageRef*>(&gauge);
  struct Box {
    int32_t x, y, w, h;
  };
  // Rectangles that only touch at an edge do not count as overlapping.
  const auto overlap = [](const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  // The long line is 59 characters, 590 pixels, nearly the full width of the smallest view.
  for (const std::string line : {"Junior  City  quick race (one class)",
                                 "Driver  Formula  Fire  Harbour  single race (mixed classes)"}) {
    frame_.infoLine = line.c_str();
    for (const auto& [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}})
      for (const bool split : {false, true}) {
        // The split view is half the screen height and laid out as the second slot.
        view_.SetRect(0, 0, w, split ? h / 2 : h);
        view_.Layout(split, 1);
        view_.SetHudMode(0);
        painter_.drawn.clear();
        view_.DrawHud(painter_, frame_, Fonts(), Bar(), 0.016f);
        const Drawn* info = painter_.Find(line);
        ASSERT_NE(info, nullptr) << w << "x" << h;
        const Box infoBox{info->x, info->y, int32_t(line.size()) * 10, 12};
        int covered = 0;
        for (const Drawn& d : painter_.drawn) {
          // Standings rows are recognised by the 320-pixel rectangle they are drawn in, and bars
          // or gauges by images on the left half. Rows are taken as 320 × 12 boxes and images as
          // d.w × 16 boxes.
          const bool row = d.w == 320, image = d.what == "<image>" && d.x < w / 2;
          if (!row && !image) continue;
          covered += overlap(infoBox, {d.x, d.y, row ? 320 : d.w, row ? 12 : 16});
        }
        EXPECT_EQ(covered, 0) << line << " at " << w << "x" << h << (split ? " split" : "");
        // Moving the line up must never push it above the view's top.
        EXPECT_GE(info->y, 0);
      }
  }
}

TEST(HudTexts, TheInfoLineLeavesOutEmptyPartsWithTheirSeparators) {
  const char* computers[5] = {"", "Junior", "", "City", "quick race (one class)"};
  // An empty part is dropped together with its separator, so the two empty parts leave three parts
  // joined by two-space separators.
  EXPECT_EQ(Hud_JoinInfoLine("%s  %s  %s  %s  %s", computers, 5),
            "Junior  City  quick race (one class)");
  const char* player[5] = {"Driver", "Junior", "classic", "City", "single race"};
  EXPECT_EQ(Hud_JoinInfoLine("%s  %s  %s  %s  %s", player, 5),
            "Driver  Junior  classic  City  single race");
  const char* last[5] = {"Driver", "Junior", "classic", "City", ""};
  // An empty last part drops the separator before it, but the closing bracket stays.
  EXPECT_EQ(Hud_JoinInfoLine("[%s - %s - %s - %s - %s]", last, 5),
            "[Driver - Junior - classic - City]");
}

TEST_F(Hud, LeaderSeesNoRowAheadAndTheLastNoRowBehind) {
  frame_.position = 1;
  // A null bar image is allowed: the rows are still drawn, just without bars.
  view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
  EXPECT_EQ(painter_.Find("1\t12\tAnn\t2\t+100m"), nullptr);
  const Drawn* own = painter_.Find("2\t07\tMe\t2\t ");
  ASSERT_NE(own, nullptr);
  const int32_t ownY = own->y;
  painter_.drawn.clear();
  frame_.position = 3;
  view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
  EXPECT_EQ(painter_.Find("3\t03\tBo\t2\t-11m"), nullptr);
  const Drawn* own2 = painter_.Find("2\t07\tMe\t2\t ");
  ASSERT_NE(own2, nullptr);
  EXPECT_EQ(own2->y, ownY);  // the own row keeps the middle place
}

TEST_F(Hud, TimeLeftWithItsBarAndLabelOnlyInATimedRace) {
  view_.m_labels[0] = "LEFT";
  // 3 minutes is 180 s; 180 − 65 = 115 s, which reads "01:55".
  frame_.raceMinutes = 3;
  frame_.elapsed = 65.0f;
  struct Case {
    bool timed;
    int bars;
    bool shown;
  } cases[] = {{false, 4, false}, {true, 5, true}};
  for (const Case& c : cases) {
    frame_.timed = c.timed;
    painter_.drawn.clear();
    view_.DrawHud(painter_, frame_, Fonts(), Bar(), 0.016f);
    int bars = 0;
    for (const auto& d : painter_.drawn) bars += d.what == "<image>";
    EXPECT_EQ(bars, c.bars) << c.timed;
    EXPECT_EQ(painter_.Find("01:55") != nullptr, c.shown) << c.timed;
    EXPECT_EQ(painter_.Find("LEFT") != nullptr, c.shown) << c.timed;
  }
}

TEST_F(Hud, AMessageExpiresOnceAlsoWhenItsElementIsHidden) {
  // The podium's HUD mode hides the message line: the message still goes when its time is up,
  // and a later message is kept for its own duration.
  view_.SetHudMode(4);
  // The message lasts 2 s from 10.0, so at race time 12.5 it is cleared in the draw even though
  // mode 4 hides it.
  view_.SetMessage("New record!", 2.0f, 10.0f);
  frame_.raceTime = 12.5f;
  view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
  EXPECT_EQ(view_.m_message[0], 0);
  EXPECT_EQ(painter_.Find("New record!"), nullptr);
  EXPECT_EQ(painter_.Find("2\t07\tMe\t2\t "), nullptr);  // nor the standings on the podium
  // Due to end at 14.5: still kept at 14.0, cleared at 14.6 along with its duration.
  view_.SetMessage("Hurry up!", 2.0f, 12.5f);
  view_.ExpireMessage(14.0f);
  EXPECT_STREQ(view_.m_message, "Hurry up!");
  view_.ExpireMessage(14.6f);
  EXPECT_EQ(view_.m_message[0], 0);
  EXPECT_EQ(view_.m_messageDuration, 0.0f);
}

TEST_F(Hud, MessageIsCutAndExpiresAfterItsDuration) {
  std::string longText(300, 'x');
  view_.SetMessage(longText.c_str(), 2.0f, 10.0f);
  // A 300-character text is kept to its first 255 characters.
  EXPECT_EQ(std::strlen(view_.m_message), 255u);
  view_.SetMessage("GO", 2.0f, 10.0f);
  // At exactly 12.0, the end time, the message is still shown.
  for (float t : {10.5f, 12.0f}) {
    frame_.raceTime = t;
    painter_.drawn.clear();
    view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
    EXPECT_NE(painter_.Find("GO"), nullptr) << t;
  }
  frame_.raceTime = 12.01f;
  painter_.drawn.clear();
  view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
  EXPECT_NE(painter_.Find("GO"), nullptr);  // drawn in the frame that passes the end, then gone
  EXPECT_EQ(view_.m_message[0], 0);
  // A duration of 0 never expires, even at race time 1000.
  view_.SetMessage("STAY", 0.0f, 0.0f);
  frame_.raceTime = 1000.0f;
  view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
  EXPECT_STREQ(view_.m_message, "STAY");
  // A null text clears the message.
  view_.SetMessage(nullptr, 1.0f, 0.0f);
  EXPECT_EQ(view_.m_message[0], 0);
}

TEST_F(Hud, NameTagsOfThirtyOneRivalsAreAllDrawnFarthestFirst) {
  frame_.nameTags = true;
  // 31 rivals plus the player make a full field of 32.
  frame_.tagCount = 31;
  static char names[31][8];
  for (uint32_t i = 0; i < 31; ++i) {
    std::snprintf(names[i], sizeof names[i], "P%u", i);
    frame_.tags[i].name = names[i];
    // 31 is prime, so (i × 11) % 31 gives each of 0 to 30 once.
    frame_.tags[i].distance2 = float((i * 11) % 31);
  }
  view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
  std::vector<float> seen;
  for (const auto& d : painter_.drawn)
    if (d.what[0] == 'P') seen.push_back(frame_.tags[std::stoi(d.what.substr(1))].distance2);
  ASSERT_EQ(seen.size(), 31u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i - 1], seen[i]);
}

TEST_F(Hud, GaugeFillIsClippedToTheBarAndTheCountdownIsCentred) {
  frame_.gauges.speedGauge = Bar();
  frame_.gauges.speedBar = Bar();
  frame_.gauges.font = Fake(9);
  frame_.gauges.speedLabel = "KMH";
  frame_.gauges.fullSpeed = 100.0f;
  // 50 reads 180 km/h (50 × 3.6). Against a full scale of 100 the fill would be wider than the
  // bar, so it is clipped to the image's 100 pixels.
  frame_.speed = 50.0f;  // 180 km/h: beyond full scale
  frame_.countdown = 3;
  view_.DrawHud(painter_, frame_, Fonts(), nullptr, 0.016f);
  int32_t widest = 0;
  for (const auto& d : painter_.drawn)
    if (d.what == "<image>") widest = std::max(widest, d.w);
  EXPECT_EQ(widest, 100);
  EXPECT_NE(painter_.Find("KMH 180"), nullptr);
  const Drawn* c = painter_.Find("#");  // 32 + 3
  ASSERT_NE(c, nullptr);
  // The one-character countdown is centred in the view: x = (640 − 10) / 2 = 315, and y = (480 −
  // 12) / 2 + 48 = 282.
  EXPECT_EQ(c->x, (640 - 10) / 2);
  EXPECT_EQ(c->y, (480 - 12) / 2 + 48);
}

}  // namespace
