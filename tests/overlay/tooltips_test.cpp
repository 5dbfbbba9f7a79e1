// Tooltip files (text and binary), the table limits, and the bar: the wait, its place beside
// the pointer and what it skips.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/overlay/overlay_support.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQTooltips.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/util/VQlog.h"

namespace overlay_test {
namespace {

// The log lives in a function-local static so the handler installed in SetUp, a lambda that
// captures nothing, can still append each message to it.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// Each test starts with an empty log and a recording log handler. TearDown puts the saved handler
// back and empties the tooltip table, which the free VQtooltips_ functions keep from one test to
// the next.
class Tooltips : public OverlayFixture {
 protected:
  void SetUp() override {
    OverlayFixture::SetUp();
    Log().clear();
    m_savedLog = VQlog_GetHandler();
    VQlog_SetHandler([](int, const char* text) { Log().push_back(text); });
  }
  void TearDown() override {
    VQlog_SetHandler(m_savedLog);
    VQtooltips_Clear();
    OverlayFixture::TearDown();
  }
  // Every line gets two leading spaces and its index, so WriteText(name, 3) writes "  tip0", "
  // tip1" and "  tip2". The loader drops the spaces, and the first line is looked up as tooltip 1.
  void WriteText(const std::string& name, int lines, const std::string& line = "tip") {
    std::ofstream out(Path(name));
    for (int i = 0; i < lines; ++i) out << "  " << line << i << "\n";
  }
  // A binary tooltip file: count, then identifier and scrambled text per entry.
  void WriteBinary(const std::string& name, uint32_t count,
                   const std::vector<std::pair<uint32_t, std::string>>& entries, bool cut = false) {
    std::string data;
    // Numbers are written low byte first, so a count of 2 becomes the bytes 2, 0, 0, 0.
    const auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) data.push_back(char(v >> (8 * i)));
    };
    // The count is written as given, not taken from the entries, so a header can promise entries
    // that never follow.
    u32(count);
    for (const auto& [id, text] : entries) {
      u32(id);
      // Each text byte is stored plus 127, wrapping past 255. The byte 127 after it ends the
      // entry; it is what a zero byte turns into.
      for (char c : text) data.push_back(char(uint8_t(c) + 127));
      data.push_back(char(127));
    }
    // For {2, "two"}, dropping three bytes leaves its identifier and the stored 't' with no end
    // byte, while the header still says 2.
    if (cut) data.resize(data.size() - 3);
    // The temporary stream is opened in binary mode so no stored byte is translated, and it closes
    // at the end of the statement, before any load.
    std::ofstream(Path(name), std::ios::binary) << data;
  }
  VQlogHandler m_savedLog = nullptr;
};

TEST_F(Tooltips, TextFileNumbersItsLinesUpTo256) {
  WriteText("t.txt", 256);
  EXPECT_TRUE(VQtooltips_LoadFile(Path("t.txt").c_str(), false));
  EXPECT_EQ(VQtooltips_Count(), 256u);
  // Lines are numbered from 1, so 256 lines fill keys 1 to 256 and key 257 has none.
  EXPECT_STREQ(VQtooltips_Lookup(1), "tip0");
  EXPECT_STREQ(VQtooltips_Lookup(256), "tip255");
  EXPECT_EQ(VQtooltips_Lookup(257), nullptr);
  VQtooltips_Clear();
  WriteText("u.txt", 257);
  EXPECT_FALSE(VQtooltips_LoadFile(Path("u.txt").c_str(), false));
  // The 257-line file fails, yet the count is 256: the text loader keeps the lines that fit and
  // refuses only the rest.
  EXPECT_EQ(VQtooltips_Count(), 256u);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().back(), "Too many tooltips");
  EXPECT_FALSE(VQtooltips_LoadFile(Path("missing.txt").c_str(), false));
  EXPECT_EQ(Log().back(), "Cannot load tooltip file '" + Path("missing.txt") + "'");
}

TEST_F(Tooltips, LongTextsAreCut) {
  // A 600-character line is cut to 255 characters. The count stays 2, so the part that was cut off
  // is dropped rather than read as the next line.
  WriteText("long.txt", 2, std::string(600, 'x'));
  EXPECT_TRUE(VQtooltips_LoadFile(Path("long.txt").c_str(), false));
  ASSERT_EQ(VQtooltips_Count(), 2u) << "the rest of a long line is no tooltip of its own";
  EXPECT_EQ(std::string(VQtooltips_Lookup(1)), std::string(255, 'x'));
  VQtooltips_Clear();
  // In a binary file the text also stops at 255 characters, and the entry after the long one is
  // still read in full, so reading goes on after the cut entry's end byte.
  WriteBinary("long.bin", 2, {{7, std::string(400, 'y')}, {8, "short"}});
  EXPECT_TRUE(VQtooltips_LoadFile(Path("long.bin").c_str(), true));
  EXPECT_EQ(std::string(VQtooltips_Lookup(7)), std::string(255, 'y'));
  EXPECT_STREQ(VQtooltips_Lookup(8), "short");
}

TEST_F(Tooltips, BinaryCountsAreChecked) {
  WriteBinary("b.bin", 2, {{40, "forty"}, {41, "forty-one"}});
  EXPECT_TRUE(VQtooltips_LoadFile(Path("b.bin").c_str(), true));
  EXPECT_STREQ(VQtooltips_Lookup(41), "forty-one");
  VQtooltips_Clear();
  // A header count of 256 is refused before any entry is read and leaves the table empty, although
  // a 256-line text file is accepted.
  WriteBinary("big.bin", 256, {});
  EXPECT_FALSE(VQtooltips_LoadFile(Path("big.bin").c_str(), true));
  EXPECT_EQ(Log().back(), "Too many tooltips");
  EXPECT_EQ(VQtooltips_Count(), 0u);
  // Appending past the table is refused as a whole.
  WriteText("t.txt", 200);
  ASSERT_TRUE(VQtooltips_LoadFile(Path("t.txt").c_str(), false));
  // With 200 entries loaded, a header of 100 needs more than the 256 slots, so the count stays
  // 200.
  WriteBinary("more.bin", 100, {});
  EXPECT_FALSE(VQtooltips_LoadFile(Path("more.bin").c_str(), true));
  EXPECT_EQ(VQtooltips_Count(), 200u);
  VQtooltips_Clear();
  // A file cut short keeps what was read and fails.
  WriteBinary("cut.bin", 2, {{1, "one"}, {2, "two"}}, true);
  EXPECT_FALSE(VQtooltips_LoadFile(Path("cut.bin").c_str(), true));
  // The first entry stays in the table although the load failed on the cut second one.
  EXPECT_STREQ(VQtooltips_Lookup(1), "one");
  // An empty file has not even the four bytes of a count, and its load fails.
  std::ofstream(Path("empty.bin"), std::ios::binary) << "";
  EXPECT_FALSE(VQtooltips_LoadFile(Path("empty.bin").c_str(), true));
}

// The bar reads time through m_clock, which SetUp points at Now, so each Frame call sets the time
// the bar sees.
uint32_t g_now = 0;
uint32_t Now() { return g_now; }

// Each Bar test has a 200 by 100 window at (100, 100) holding a toggle button with id 50, whose
// tooltip in tips.bin is "Fifty", and a bar created in the same manager.
class Bar : public Tooltips {
 protected:
  void SetUp() override {
    Tooltips::SetUp();
    font = Font("", 12, true, "tip.tga");
    ASSERT_NE(font, nullptr);
    // The constructor empties the table: load after it.
    bar.m_clock = Now;
    WriteBinary("tips.bin", 2, {{50, "Fifty"}, {60, "Sixty"}});
    ASSERT_TRUE(VQtooltips_LoadFile(Path("tips.bin").c_str(), true));
    // With the window at (100, 100), the pointer position (110, 105) that most tests use is window
    // point (10, 5), on the button.
    window = manager.CreateWindow(200, 100, nullptr, nullptr, 0, false);
    window->SetPosition(100, 100);
    window->Show();
    button = new VQToggleElement(1, Image(50, 20), nullptr, true);
    button->SetId(50);
    window->AddElement(button);
    const uint32_t colour = 0xC0203040;
    ASSERT_TRUE(bar.Create(m_device.m_textureManager, nullptr, &manager, font, &colour, nullptr));
  }
  void TearDown() override {
    // The bar is destroyed before the base TearDown empties the table and restores the log
    // handler.
    bar.Destroy();
    Tooltips::TearDown();
  }
  // Moves the pointer (a move event through the manager).
  void Move(int32_t x, int32_t y) {
    // The record holds the previous pointer position, taken from the manager so the move is
    // measured from where the pointer last was, then the new position; the third and sixth values
    // stay 0.
    const int32_t rec[6] = {manager.m_pointerX, manager.m_pointerY, 0, x, y, 0};
    manager.HandleEvent(6, rec);
  }
  // One overlay frame at the given time; gives the tooltip blits of that frame.
  std::vector<Blit> Frame(uint32_t ms) {
    // The clock is set before Draw because the bar checks its wait while the frame is drawn. Only
    // blits of the bar's own image are returned, which leaves out the window and button blits.
    g_now = ms;
    canvas.blits.clear();
    manager.Draw();
    std::vector<Blit> out;
    for (const Blit& b : canvas.blits)
      if (b.image == bar.m_image) out.push_back(b);
    return out;
  }
  VQTooltips bar;
  VQFont* font = nullptr;
  RecordingCanvas canvas{640, 480};
  VQWindowManager manager{&canvas};
  VQWindow* window = nullptr;
  VQToggleElement* button = nullptr;
};

TEST_F(Bar, ShowsAfterFourStillFramesAndTheDelay) {
  Move(110, 105);
  EXPECT_TRUE(Frame(0).empty());    // moved
  EXPECT_TRUE(Frame(100).empty());  // still 1
  EXPECT_TRUE(Frame(200).empty());
  EXPECT_TRUE(Frame(300).empty());  // still 3: the wait starts here
  EXPECT_TRUE(Frame(700).empty());  // 0.4 s
  EXPECT_TRUE(Frame(800).empty());  // exactly the delay: not above it
  // At 801 ms the wait that began at 300 ms has lasted 501 ms, one more than at 800 ms, and the
  // bar is drawn.
  const auto shown = Frame(801);
  ASSERT_EQ(shown.size(), 1u);
  // The bar is the text width plus 6 wide and the glyph height plus 4 tall, and it starts at the
  // pointer's x. Its top is the pointer's y minus its height minus 1, which puts it above the
  // pointer.
  EXPECT_EQ(shown[0].w[0], font->TextWidth("Fifty") + 6);
  EXPECT_EQ(shown[0].h[0], int32_t(font->m_glyphHeight) + 4);
  EXPECT_EQ(shown[0].dx[0], 110);
  EXPECT_EQ(bar.m_window->m_x, 110);
  EXPECT_EQ(bar.m_window->m_y, 105 - bar.m_height - 1);
  EXPECT_EQ(manager.m_top[1], bar.m_window);
  // The text is drawn into the bar's image.
  float rgba[4];
  int lit = 0;
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 60; ++x) lit += bar.m_image->GetPixel(rgba, x, y)[0] > 0.6f;
  EXPECT_GT(lit, 5);
  // One pixel of movement restarts the wait.
  Move(111, 105);
  // After the move at 900 ms only two still frames follow, at 1000 and 5000. The wait needs three
  // before it even starts, so nothing is shown four seconds later.
  EXPECT_TRUE(Frame(900).empty());
  EXPECT_TRUE(Frame(1000).empty());
  EXPECT_TRUE(Frame(5000).empty());
}

// The bar is a window of its own, but it shows text only: where it lies (also once its text
// is gone) the pointer still finds the window and element below it.
TEST_F(Bar, TheBarNeverTakesThePointerFromTheWindowsBelow) {
  EXPECT_EQ(manager.WindowAt(10, 5), nullptr) << "the new bar along the canvas foot";
  Move(110, 105);
  // The frames at 0 to 4 ms give the still frames, so by 2000 ms the delay is long past.
  for (uint32_t t = 0; t < 5; ++t) Frame(t);
  ASSERT_EQ(Frame(2000).size(), 1u);
  // The bar lies just below the pointer, over the window and its button.
  const int32_t x = bar.m_window->m_x + 2, y = bar.m_window->m_y + bar.m_height - 2;
  ASSERT_GE(y, 100);
  EXPECT_EQ(manager.WindowAt(x, y), window);
  EXPECT_EQ(manager.ElementAt(x, y), button);
  Move(x, y);
  // Moving onto the bar restarts the wait, yet the button under it still gets the pointer.
  EXPECT_TRUE(Frame(2100).empty());
  EXPECT_EQ(manager.ElementAt(x, y), button);
}

TEST_F(Bar, StaysInsideTheCanvasAtTheTopRightCorner) {
  // The window now spans 440 to 640 across and 380 to 480 down. With the button moved to (150,
  // 80), the pointer at (639, 479), window point (199, 99), is still over it.
  window->SetPosition(440, 380);
  button->m_x = 150;
  button->m_y = 80;
  Move(639, 479);
  for (uint32_t t = 0; t < 5; ++t) Frame(t);
  const auto shown = Frame(2000);
  ASSERT_EQ(shown.size(), 1u);
  // At the canvas corner the bar is placed so that its blit and its window end exactly at the
  // right edge, 640, and the blit's bottom edge at 480.
  EXPECT_EQ(shown[0].dx[0] + shown[0].w[0], 640);
  EXPECT_EQ(shown[0].dy[0] + shown[0].h[0], 480);
  EXPECT_EQ(bar.m_window->m_x + bar.m_window->m_width, 640);
}

TEST_F(Bar, ALongTextStaysInsideTheBarImage) {
  // The table is cleared and refilled from text, where the only line has key 1, so the button is
  // given that id.
  VQtooltips_Clear();
  WriteText("long.txt", 1, std::string(120, 'W'));
  ASSERT_TRUE(VQtooltips_LoadFile(Path("long.txt").c_str(), false));
  button->SetId(1);
  Move(110, 105);
  for (uint32_t t = 0; t < 5; ++t) Frame(t);
  const auto shown = Frame(2000);
  ASSERT_EQ(shown.size(), 1u);
  // 120 'W' characters need more than the image's width, so the blit is as wide as the image
  // rather than the text width plus 6.
  EXPECT_EQ(shown[0].w[0], int32_t(VQTOOLTIP_IMAGE_WIDTH));
}

TEST_F(Bar, NoTooltipForKey257OrDisabledElements) {
  button->SetId(VQELEMENT_NO_TOOLTIP);
  Move(110, 105);
  for (uint32_t t = 0; t < 5; ++t) Frame(t);
  EXPECT_TRUE(Frame(2000).empty());
  // The pointer has not moved since 0 ms, so the wait is long over and only the element's own
  // state decides whether the bar shows.
  button->SetId(60);
  button->Hide();
  EXPECT_TRUE(Frame(3000).empty());
  // With this flag set, the hidden element gets its tooltip again.
  bar.m_showForDisabled = 1;
  EXPECT_EQ(Frame(4000).size(), 1u);
}

TEST_F(Bar, OnlyOneBarAtATime) {
  const uint32_t colour = 0xFF000000;
  EXPECT_FALSE(bar.Create(m_device.m_textureManager, nullptr, &manager, font, &colour, nullptr))
      << "not even again on the current bar";
  // A second object is refused too while the first bar exists, and OnDraw called with null
  // arguments returns false.
  VQTooltips other;
  EXPECT_FALSE(other.Create(m_device.m_textureManager, nullptr, &manager, font, &colour, nullptr));
  EXPECT_FALSE(VQTooltips::OnDraw(nullptr, nullptr, 0));
}

}  // namespace
}  // namespace overlay_test
