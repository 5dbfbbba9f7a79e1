// Whole runs of Pindrel into the paint shop on copies of the generated data tree: the editor is
// opened from the menus by scripted keys, painted on with the scripted mouse, left, and its
// skin saved under a typed name; the next start finds the skin in the class's list, and the
// next race shows the player's car in the painted colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QVX/race/PlayerProfile.h"
#include "QVX/shell/Content.h"
#include "tests/support/game_tree.h"
#include "tests/support/picture.h"
#include "tests/support/run_tool.h"
#include "tests/support/start_list.h"

namespace fs = std::filesystem;

namespace {

using vqtest::ReadText;

// The windows' places on the 640 x 480 canvas, apart from each other: tool dialog (330 x 91)
// top left, icon dialog (292 x 366) below it, render dialog (270 x 152) top right, texture edit
// dialog (308 x 308) bottom right.
constexpr int kToolX = 0, kToolY = 0, kIconX = 0, kIconY = 100, kEditX = 332, kEditY = 160;
constexpr int kCanvasHeight = 480;  // the sample tree's resolution is 640 x 480
const char* const kLayout =
    "@\nRenderRCol = 40\nRenderGCol = 40\nRenderBCol = 60\n"
    "@640\nEditX = 332\nEditY = 160\nRenderX = 370\nRenderY = 0\nIconX = 0\nIconY = 100\n"
    "ToolX = 0\nToolY = 0\n";

// One uncompressed 24- or 32-bit TGA read back: size and the pixel at (x, y) from the top.
struct Tga {
  int width = 0, height = 0, bytes = 0;
  bool topDown = false;
  std::string data;
  bool Read(const fs::path& path) {
    data = ReadText(path);
    if (data.size() < 18 || data[2] != 2) return false;
    width = uint8_t(data[12]) | uint8_t(data[13]) << 8;
    height = uint8_t(data[14]) | uint8_t(data[15]) << 8;
    bytes = uint8_t(data[16]) / 8;
    topDown = (uint8_t(data[17]) & 0x20) != 0;
    return (bytes == 3 || bytes == 4) &&
           data.size() >= 18 + size_t(uint8_t(data[0])) + size_t(width) * height * bytes;
  }
  // Red, green, blue.
  std::vector<int> At(int x, int y) const {
    const int row = topDown ? y : height - 1 - y;
    const size_t at = 18 + uint8_t(data[0]) + (size_t(row) * width + x) * bytes;
    return {uint8_t(data[at + 2]), uint8_t(data[at + 1]), uint8_t(data[at])};
  }
};

class PaintShopRun : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("qvx_paint_runs_" + std::to_string(::getpid())) / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    std::ofstream(m_dir / "SkinEditor.ini", std::ios::trunc) << kLayout;
  }
  void TearDown() override {
    // A failed run's own files stay for a look.
    vqtest::EndCopy(m_dir, HasFailure(), VQ_GAME_DIR);
    std::error_code ec;
    fs::remove(m_dir.parent_path(), ec);  // once empty
  }
  void Key(int frame, const std::string& key) {
    m_script += std::to_string(frame) + " key " + key + " down\n" + std::to_string(frame + 1) +
                " key " + key + " up\n";
  }
  // (x, y) on the canvas, y upwards; the script takes window client places, y downwards.
  void Mouse(int frame, int x, int y, int buttons) {
    m_script += std::to_string(frame) + " mouse " + std::to_string(x) + " " +
                std::to_string(kCanvasHeight - 1 - y) + " " + std::to_string(buttons) + "\n";
  }
  // A left click: down on the frame, up two frames later.
  void Click(int frame, int x, int y) {
    Mouse(frame, x, y, 1);
    Mouse(frame + 2, x, y, 0);
  }
  // The test layout in the copy's SkinEditor.ini, with a tooltip colour and font of its own.
  void WriteLayoutWithTooltips() {
  fs::remove(m_dir / "SkinEditor.ini");
  std::string layout = kLayout;
  layout.insert(2, "TooltipR = 10\nTooltipG = 200\nTooltipB = 220\nTooltipA = 255\n");
  layout += "TooltipFont = \"Font_stats.tga\"\n";
  std::ofstream(m_dir / "SkinEditor.ini") << layout;
  }
  // The intro's three pictures skipped, then from the main page down to the paint shop and in;
  // `right` presses of Right choose the class; the editor opens at frame 300.
  void IntoTheEditor(int right) {
    for (int frame : {3, 20, 60}) Key(frame, "space");
    for (int i = 0; i < 5; ++i) Key(150 + 10 * i, "down");
    Key(210, "enter");
    for (int i = 0; i < right; ++i) Key(240 + 10 * i, "right");
    Key(280, "down");
    Key(290, "enter");
  }
  // On page 54 the name field has the focus with its cursor at the start: to its end, the
  // default text removed, the name typed, Return to the save item and Return to save.
  int TypeNameAndSave(int frame, const std::string& name) {
    for (int i = 0; i < 9; ++i, frame += 4) Key(frame, "right");
    for (int i = 0; i < 9; ++i, frame += 4) Key(frame, "back");
    for (char c : name) {
      const bool upper = c >= 'A' && c <= 'Z';
      if (upper) m_script += std::to_string(frame) + " key left_shift down\n";
      Key(frame + 1, std::string(1, char(upper ? c - 'A' + 'a' : c)));
      if (upper) m_script += std::to_string(frame + 3) + " key left_shift up\n";
      frame += 5;
    }
    Key(frame + 10, "enter");
    Key(frame + 30, "enter");
    return frame + 60;
  }
  int Run(int frames) {
    fs::remove(m_dir / "input.txt");
    std::ofstream(m_dir / "input.txt") << m_script;
    vqtest::ContinueEveryStartList(m_dir / "input.txt");
    fs::remove(m_dir / "qvxlog.txt");
    m_shotsBefore = vqtest::Screenshots(m_dir);
    // The tests read the F9 pictures and the saved skins: only the frames around an F9 are drawn
    // (the pictures and the skins are the same, byte for byte, as with every frame drawn).
    const std::string command =
        "'" + vqtest::BinDir() +
        "'/Pindrel --draw shots --headless --fixed-step 0.01 --seed 5 --frames " +
        std::to_string(frames) + " --input input.txt --data '" + m_dir.string() + "'";
    const int status = vqtest::RunCommand(command, &m_out, m_dir.string());
    m_log = ReadText(m_dir / "qvxlog.txt");
    m_script.clear();
    return status;
  }
  void ExpectInOrder(const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = m_log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n"
                                          << m_log << "\n"
                                          << m_out;
      at = found + line.size();
    }
  }

  // The n-th (from 1) screenshot the last run wrote.
  fs::path Shot(int n) const { return vqtest::NewScreenshot(m_dir, m_shotsBefore, size_t(n)); }

  fs::path m_dir;
  std::string m_script, m_out, m_log;
  std::set<std::string> m_shotsBefore;
};

TEST_F(PaintShopRun, PaintedSkinIsSavedAndListedAtTheNextStart) {
  IntoTheEditor(0);  // junior_std, the first class, has a template
  // A dark red from the palette's left edge (half way up), the edit layer, the first brush,
  // then a stroke along the view's row 100 from x 60 to x 160.
  Click(320, kToolX + 5 + 1, kToolY + 6 + 40);
  Click(330, kEditX + 268 + 17, kEditY + 85 + 3 * 37 + 17);
  Click(340, kIconX + 10 + 32, kIconY + 255 + 32);
  const int viewX = kEditX + 5, viewY = kEditY + 46;
  Mouse(358, viewX + 60, viewY + 100, 0);
  Mouse(360, viewX + 60, viewY + 100, 1);
  for (int i = 1; i <= 10; ++i) Mouse(360 + 8 * i, viewX + 60 + 10 * i, viewY + 100, 1);
  Mouse(450, viewX + 160, viewY + 100, 0);
  Click(455, kEditX + 62 + 5, kEditY + 7 + 5);  // the race-number switch: off
  Key(470, "esc");                              // leaves the editor
  const int end = TypeNameAndSave(500, "Fire");
  ASSERT_EQ(Run(end + 20), 0) << m_out;
  ExpectInOrder({"Menu page 51 'Paint shop'", "Skin editor for class 'junior_std'",
                 "Skin editor left", "Menu page 54 'Save skin'", "Skin '",
                 "MS junior_std Fire' saved", "Menu page 1 "});

  // The pair of files in the player skins folder.
  const fs::path skins = m_dir / "Data" / "Maps_cars" / "Myskins";
  ASSERT_TRUE(fs::exists(skins / "MS junior_std Fire.txt")) << m_log;
  const std::string text = ReadText(skins / "MS junior_std Fire.txt");
  EXPECT_NE(text.find("Version = 1.0"), std::string::npos) << text;
  EXPECT_NE(text.find("Wheels = "), std::string::npos) << text;
  EXPECT_NE(text.find("Numbers = off"), std::string::npos) << text;
  Tga image;
  ASSERT_TRUE(image.Read(skins / "MS junior_std Fire.tga"));
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 256);
  // The stroke is in the skin where it was painted (texture rows count from the bottom, the
  // way the view shows them), and nowhere off its row.
  auto reddish = [](const std::vector<int>& c) { return c[0] > 90 && c[1] < 40 && c[2] < 40; };
  for (int x = 60; x <= 160; x += 10)
    EXPECT_TRUE(reddish(image.At(x, 255 - 100)))
        << "x " << x << ": " << image.At(x, 155)[0] << " " << image.At(x, 155)[1] << " "
        << image.At(x, 155)[2];
  for (int x : {30, 100, 200}) EXPECT_FALSE(reddish(image.At(x, 255 - 140))) << x;
  EXPECT_FALSE(fs::exists(m_dir / "Crashlog.txt"));
  // The new skin is the first player's choice of the class, kept in the profile.
  const std::string listed = "Skin 'Fire' is skin ";
  const size_t at = m_log.find(listed);
  ASSERT_NE(at, std::string::npos) << m_log;
  const int index = std::atoi(m_log.c_str() + at + listed.size());
  const std::string stored = ReadText(m_dir / "Data" / "Players" / "Driver.bin");
  PlayerProfile profile;
  ASSERT_EQ(PlayerProfile_Read(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(),
                               CLASS_MAX, &profile),
            PROFILE_OK);
  EXPECT_EQ(profile.normal_frame, 0);  // junior_std
  EXPECT_EQ(profile.normal_color, index);

  // The next start lists Fire for the class: saving the same name (any case) is refused.
  IntoTheEditor(0);
  Key(470, "esc");
  const int again = TypeNameAndSave(500, "FIRE");
  ASSERT_EQ(Run(again + 20), 0) << m_out;
  ExpectInOrder({"Skin editor left", "Menu page 54 'Save skin'", "Menu page 52 "});
  EXPECT_FALSE(fs::exists(skins / "MS junior_std FIRE.txt"));
}

TEST_F(PaintShopRun, ClassWithoutTemplateIsRefusedAndThePaintShopComesBack) {
  IntoTheEditor(1);  // the second class has no skin template
  Key(330, "esc");
  ASSERT_EQ(Run(400), 0) << m_out;
  ExpectInOrder({"Menu page 51 'Paint shop'", "Skin editor for class", "Skin editor refused: ",
                 "has no skin template", "Menu page 51 'Paint shop'", "Menu page 1 "});
  EXPECT_NE(m_out.find("has no skin template"), std::string::npos) << m_out;
  EXPECT_EQ(m_log.find("Skin editor left"), std::string::npos);
}

// The pointer rests on the colour chart: after the wait the tooltip bar shows the chart's
// help text next to the pointer, in the layout's tooltip colour; once the pointer moves on,
// the bar's text is gone, and a click where it lay reaches the chart below it.
TEST_F(PaintShopRun, ARestingPointerShowsItsTooltipAndTheBarTakesNoClicks) {
  WriteLayoutWithTooltips();
  IntoTheEditor(0);
  const int x = kToolX + 5 + 60, y = kToolY + 6 + 60;  // on the colour chart
  Mouse(320, x, y, 0);
  Key(700, "F9");                   // the pointer has rested for 380 frames
  Mouse(710, x + 150, y + 150, 0);  // away, over no element
  Key(740, "F9");
  // The bar's window lies just below where the pointer rested, over the chart.
  Click(750, x + 85, y - 10);
  Key(770, "F9");
  Key(790, "esc");
  ASSERT_EQ(Run(830), 0) << m_out;
  ExpectInOrder({"Skin editor for class 'junior_std'", "Screenshot", "Screenshot", "Screenshot",
                 "Skin editor left"});
  // Pixels of a box (x0, y0 from the top of the picture) near a colour.
  auto count = [&](int shot, int x0, int y0, int x1, int y1, int r, int g, int b) {
    const vqtest::Picture picture = vqtest::ReadPicture(Shot(shot));
    int n = 0;
    for (int py = y0; py < std::min(y1, int(picture.height)); ++py)
      for (int px = x0; px < std::min(x1, int(picture.width)); ++px) {
        const uint8_t* p = picture.At(uint32_t(px), uint32_t(py));
        n += std::abs(p[0] - r) < 30 && std::abs(p[1] - g) < 30 && std::abs(p[2] - b) < 30;
      }
    return n;
  };
  // The bar beside the pointer's rest (80 rows around it, right of it).
  const int top = kCanvasHeight - 1 - y - 40;
  EXPECT_GT(count(1, x, top, x + 300, top + 80, 10, 200, 220), 300) << "the bar";
  EXPECT_LT(count(2, x, top, x + 300, top + 80, 10, 200, 220), 20) << "gone once the pointer moved";
  // The click picked a colour of the chart: the swatch (216, 17 in the tool window, 32 pixels)
  // is no longer white.
  const int swatchTop = kCanvasHeight - 1 - (kToolY + 17 + 31);
  const int sx = kToolX + 216;
  EXPECT_GT(count(2, sx + 4, swatchTop + 4, sx + 28, swatchTop + 28, 255, 255, 255), 400);
  EXPECT_LT(count(3, sx + 4, swatchTop + 4, sx + 28, swatchTop + 28, 255, 255, 255), 20);
}

// In a German game the paint shop's tooltips are German: resting on the colour chart shows
// its text from the German table (the log names what the bar shows), and so does resting on the
// car's view at the screen's right edge, whose text is the longest; neither is cut.
TEST_F(PaintShopRun, TheTooltipsSpeakTheGamesLanguage) {
  WriteLayoutWithTooltips();
  {
    std::ofstream config(m_dir / "Config.ini", std::ios::app);
    config << "\nlanguage = deutsch\n";
  }
  IntoTheEditor(0);
  const int x = kToolX + 5 + 60, y = kToolY + 6 + 60;  // on the colour chart
  // The editor's clock runs with the frames: the half second's wait is 50 of them. The bar
  // shows only where the overlay is drawn.
  Mouse(320, x, y, 0);
  Key(420, "F9");
  Mouse(430, 370 + 240, 0 + 60, 0);  // on the car's view (RenderX, RenderY), near its right
  Key(530, "F9");
  Key(550, "esc");
  ASSERT_EQ(Run(590), 0) << m_out;
  ExpectInOrder({"setting language to German", "Skin editor for class 'junior_std'",
                 "Tooltip 1: Lackfarbe w", "Screenshot", "Tooltip 12: Drehen und zoomen",
                 "Screenshot", "Skin editor left"});
  EXPECT_EQ(m_log.find("(cut: "), std::string::npos) << m_log;
}

// Each of the five layer buttons names its layer in its tooltip: resting on the paint layer's
// button shows a longer text ("Layer 4: paint, icons") than resting on the wheels' button
// ("Wheels"), so its bar is wider; one text for all would give bars of one width.
TEST_F(PaintShopRun, EachLayerButtonsTooltipNamesItsLayer) {
  WriteLayoutWithTooltips();
  IntoTheEditor(0);
  const int x = kEditX + 268 + 17;
  const int paint = kEditY + 85 + 3 * 37 + 17, wheels = kEditY + 85 + 4 * 37 + 17;
  Mouse(320, x, paint, 0);
  Key(700, "F9");
  Mouse(710, x, wheels, 0);
  Key(1090, "F9");
  Key(1110, "esc");
  ASSERT_EQ(Run(1150), 0) << m_out;
  ExpectInOrder(
      {"Skin editor for class 'junior_std'", "Screenshot", "Screenshot", "Skin editor left"});
  // The bar's pixels in the band just above where the pointer rested.
  auto bar = [&](int shot, int restY) {
    const vqtest::Picture picture = vqtest::ReadPicture(Shot(shot));
    const int top = kCanvasHeight - 1 - restY;
    int n = 0;
    for (int py = std::max(0, top - 40); py < std::min(top + 4, int(picture.height)); ++py)
      for (int px = 0; px < int(picture.width); ++px) {
        const uint8_t* p = picture.At(uint32_t(px), uint32_t(py));
        n += std::abs(p[0] - 10) < 30 && std::abs(p[1] - 200) < 30 && std::abs(p[2] - 220) < 30;
      }
    return n;
  };
  const int paintBar = bar(1, paint), wheelsBar = bar(2, wheels);
  EXPECT_GT(wheelsBar, 100) << "the bar over the wheels' button";
  EXPECT_GT(paintBar, wheelsBar * 2) << "a longer text over the paint layer's button";
}

// Pixels of a JPEG screenshot inside a box (top row 0) that are clearly green or clearly red.
struct BoxColours {
  bool read = false;
  int green = 0, red = 0;
};
BoxColours CountColours(const fs::path& shot, int x0, int y0, int x1, int y1) {
  BoxColours c;
  const vqtest::Picture picture = vqtest::ReadPicture(shot);
  c.read = !picture.Empty() && picture.width >= uint32_t(x1) && picture.height >= uint32_t(y1);
  for (int y = y0; c.read && y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = picture.At(uint32_t(x), uint32_t(y));
      if (p[1] > p[0] + 80 && p[1] > p[2] + 80) ++c.green;
      if (p[0] > p[1] + 80 && p[0] > p[2] + 40) ++c.red;
    }
  return c;
}

// A skin painted and saved in the paint shop is the first player's choice of the class: the
// single race's set-up page shows the menu car wearing it (the stock skin is red, the painted
// one green).
TEST_F(PaintShopRun, TheSavedSkinIsOnTheMenuCar) {
  IntoTheEditor(0);
  Click(320, kEditX + 268 + 17, kEditY + 85 + 17);  // the bottom layer
  Click(330, kToolX + 5 + 67, kToolY + 6 + 8);      // a bright green from the chart
  Click(340, kToolX + 254 + 16, kToolY + 17 + 16);  // the bucket
  Key(370, "esc");
  int frame = TypeNameAndSave(400, "Glow");
  for (int i = 0; i < 5; ++i) Key(frame + 10 * i, "up");  // the main page's first item
  frame += 60;
  // Single player, Single race, down to the colour item; the car slides in beside the page.
  for (const char* key : {"enter", "down", "enter", "down", "down"}) {
    Key(frame, key);
    frame += 20;
  }
  Key(frame + 100, "F9");
  ASSERT_EQ(Run(frame + 120), 0) << m_out;
  ExpectInOrder({"Skin editor left", "MS junior_std Glow' saved", "Skin 'Glow' is skin ",
                 "Menu page 11 'Single race'", "Menu car 1: class 'junior_std', skin ",
                 "Screenshot"});
  const std::string listed = "Skin 'Glow' is skin ";
  const int index = std::atoi(m_log.c_str() + m_log.find(listed) + listed.size());
  EXPECT_NE(m_log.find("Menu car 1: class 'junior_std', skin " + std::to_string(index) + ","),
            std::string::npos)
      << m_log;
  // The menu car's place: right of the page, in the lower middle of the window.
  const BoxColours car = CountColours(Shot(1), 480, 192, 640, 346);
  ASSERT_TRUE(car.read);
  EXPECT_GE(car.green, 120) << "the painted green";  // a small car: it fits its viewport whole
  EXPECT_LT(car.red, car.green / 4) << "not the stock red (its lamps stay red)";
}

// Whole races after the paint shop (the name keeps them out of the sanitizer stage).
class RaceRun : public PaintShopRun {
 public:
  // From the main page with the focus on its first item: Single player, Single race, Start;
  // 7.5 seconds later F9. The first player's car then stands on its grid place in the middle
  // of the start camera's picture (it is given no throttle). The frame after the shot.
  int StartRaceAndShoot(int frame) {
    Key(frame, "enter");
    Key(frame + 20, "down");
    Key(frame + 40, "enter");
    Key(frame + 60, "enter");
    Key(frame + 810, "F9");
    return frame + 830;
  }
  // Where the player's car is in that picture (640 x 480, top row 0): its roof and tail under
  // the chase camera, down to just above its lamps (which stay red whatever the skin).
  static BoxColours CarColours(const fs::path& shot) {
    return CountColours(shot, 240, 215, 400, 335);
  }
};

TEST_F(RaceRun, PaintedSkinIsOnThePlayersCarInTheNextRace) {
  // The race with the class's first stock skin ("classic", the first by name: white with
  // stripes in the class's red): the car shows red and no green.
  for (int frame : {3, 20, 60}) Key(frame, "space");
  const int baseEnd = StartRaceAndShoot(220);
  ASSERT_EQ(Run(baseEnd + 10), 0) << m_out;
  ExpectInOrder({"Race in game mode 3", "Car paint: class 'junior_std', skin 0 '"});
  ASSERT_TRUE(fs::exists(Shot(1))) << m_log;
  fs::rename(Shot(1), m_dir / "stock.jpg");
  const BoxColours stock = CarColours(m_dir / "stock.jpg");
  ASSERT_TRUE(stock.read);
  // The stripes over the roof, the rear window and the boot fill some 800 pixels of the box (811
  // seen; 546 to 1160 with the box moved 15 pixels up or down, as the standing car's place under
  // the chase camera may move). A box of the rear window alone (80 x 60 pixels) held 147 to 338
  // of them as that place moved a few pixels, which had lowered its bound to 120. The painted car
  // below shows none.
  EXPECT_GE(stock.red, 400);
  EXPECT_LE(stock.green, 10);

  // The paint shop: the bottom layer, a bright green from the top of the palette, the bucket;
  // saved as Glow (which becomes the player's skin of the class); then the same race.
  IntoTheEditor(0);
  Click(320, kEditX + 268 + 17, kEditY + 85 + 17);
  Click(330, kToolX + 5 + 67, kToolY + 6 + 8);
  Click(340, kToolX + 254 + 16, kToolY + 17 + 16);
  Key(370, "esc");
  int frame = TypeNameAndSave(400, "Glow");
  for (int i = 0; i < 5; ++i) Key(frame + 10 * i, "up");  // the main page's first item
  const int end = StartRaceAndShoot(frame + 60);
  ASSERT_EQ(Run(end + 10), 0) << m_out;
  ExpectInOrder({"Skin editor for class 'junior_std'", "Skin editor left",
                 "MS junior_std Glow' saved", "Skin 'Glow' is skin ", "Race in game mode 3",
                 "Car paint: class 'junior_std', skin "});
  const std::string listed = "Skin 'Glow' is skin ";
  const int index = std::atoi(m_log.c_str() + m_log.find(listed) + listed.size());
  EXPECT_NE(m_log.find("Car paint: class 'junior_std', skin " + std::to_string(index) + " 'Glow'"),
            std::string::npos)
      << m_log;
  ASSERT_TRUE(fs::exists(Shot(1))) << m_log;
  const BoxColours painted = CarColours(Shot(1));
  ASSERT_TRUE(painted.read);
  // The green skin fills some 6800 pixels of the box (6818 seen; 4967 to 7361 moved as above).
  EXPECT_GE(painted.green, 3500);
  EXPECT_LE(painted.red, painted.green / 10);
  EXPECT_FALSE(fs::exists(m_dir / "Crashlog.txt"));
}

}  // namespace

namespace {

// Pixels of a JPEG screenshot inside a box (top row 0) that pass a test of red, green, blue.
template <typename Test>
int CountPixels(const fs::path& shot, int x0, int y0, int x1, int y1, Test test) {
  const vqtest::Picture picture = vqtest::ReadPicture(shot);
  if (picture.Empty()) return -1;
  int n = 0;
  for (int y = y0; y < y1 && y < int(picture.height); ++y)
    for (int x = x0; x < x1 && x < int(picture.width); ++x) {
      const uint8_t* p = picture.At(uint32_t(x), uint32_t(y));
      if (test(p[0], p[1], p[2])) ++n;
    }
  return n;
}

bool Yellow(int r, int g, int b) { return r > 200 && g > 150 && b < 80; }
bool Blue(int r, int g, int b) { return b > 120 && b > r + 60 && b > g + 60; }

// Canvas (y up) to screenshot rows (top row 0) of the 640 x 480 screen.
int Row(int canvasY) { return kCanvasHeight - 1 - canvasY; }

// A 64 x 64 TGA whose top left quarter is red and the rest green (rows stored bottom first).
void WriteQuarterRedTga(const fs::path& path) {
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = tga[14] = 64;
  tga[16] = 32;
  tga[17] = 8;
  for (int row = 0; row < 64; ++row)
    for (int x = 0; x < 64; ++x) {
      const bool red = row >= 32 && x < 32;  // the top rows come last
      tga += {char(0), char(red ? 0 : 220), char(red ? 220 : 0), char(255)};
    }
  std::ofstream(path, std::ios::binary) << tga;
}

}  // namespace

// The brush as the player paints with it: its preview follows the pointer over the paint area
// only, at the area's zoom; the eraser chosen after the brush takes the brush's shape and
// clears the stroke where it is pressed; seventeen brushes take two pages; the wheel list's
// cells show the top left corner of each wheel texture enlarged.
TEST_F(PaintShopRun, TheBrushPreviewFollowsTheZoomAndTheEraserTakesTheBrushShape) {
  WriteQuarterRedTga(m_dir / "Data" / "Maps_wheels" / "Red.tga");
  // Seventeen brushes: the new ones sort after the tree's three.
  const fs::path brushes = m_dir / "Data" / "Maps_skineditor" / "Brushes";
  for (int i = 40; i < 54; ++i)
    fs::copy_file(brushes / "brush16.tga", brushes / ("brush" + std::to_string(i) + ".tga"));
  IntoTheEditor(0);
  const int viewX = kEditX + 5, viewY = kEditY + 46;
  Click(330, kEditX + 268 + 17, kEditY + 85 + 3 * 37 + 17);  // the edit layer
  Click(340, kToolX + 216 + 17, kToolY + 54 + 17);           // the brush tool
  Click(350, kToolX + 5 + 134, kToolY + 6 + 5);              // a bright blue
  Click(360, kIconX + 10 + 2 * 69 + 32, kIconY + 255 + 32);  // the 32-pixel brush
  // A stroke from left to right across the middle of the area.
  Mouse(370, viewX + 40, viewY + 128, 0);
  for (int i = 0; i <= 30; ++i) Mouse(372 + 2 * i, viewX + 40 + 6 * i, viewY + 128, 1);
  Mouse(434, viewX + 220, viewY + 128, 0);
  Mouse(438, viewX + 60, viewY + 60, 0);
  Key(442, "F9");                                  // shot 1: the preview under the pointer
  Mouse(448, kIconX + 150, kIconY + 100, 0);       // over the icon window
  Key(452, "F9");                                  // shot 2: no preview there
  Click(458, kEditX + 102 + 16, kEditY + 8 + 16);  // zoom in (twice the size)
  Mouse(464, viewX + 60, viewY + 60, 0);
  Key(468, "F9");                                   // shot 3: the preview twice as large
  Click(474, kEditX + 142 + 16, kEditY + 8 + 16);   // zoom out
  Click(480, kToolX + 254 + 17, kToolY + 54 + 17);  // the eraser, no eraser shape chosen
  Mouse(486, viewX + 128, viewY + 128, 0);
  Mouse(488, viewX + 128, viewY + 128, 1);
  Mouse(500, viewX + 128, viewY + 128, 0);
  Mouse(504, kIconX + 150, kIconY + 100, 0);
  Key(508, "F9");                                            // shot 4: a gap in the stroke
  Click(514, kIconX + 254 + 16, kIconY + 6 + 16);            // the next page of brushes
  Key(520, "F9");                                            // shot 5: the 17th brush alone
  Click(526, kEditX + 268 + 17, kEditY + 85 + 4 * 37 + 17);  // the wheels
  Key(536, "F9");                                            // shot 6: the wheel cells
  Key(550, "esc");
  ASSERT_EQ(Run(590), 0) << m_out;
  ExpectInOrder({"Skin editor for class 'junior_std'", "Screenshot", "Screenshot", "Screenshot",
                 "Screenshot", "Screenshot", "Screenshot", "Skin editor left"});
  auto blueAround = [&](int shot, int x, int y, int half) {
    return CountPixels(Shot(shot), x - half, Row(y + half), x + half, Row(y - half) + 1, Blue);
  };
  auto whiteAround = [&](int shot, int x, int y, int half) {
    return CountPixels(Shot(shot), x - half, Row(y + half), x + half, Row(y - half) + 1,
                       [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; });
  };
  // The 32-pixel disc under the pointer, and nothing of it over the icon window.
  const int disc = blueAround(1, viewX + 60, viewY + 60, 20);
  EXPECT_GE(disc, 400);
  EXPECT_LE(blueAround(1, viewX + 60, viewY + 60, 40) - disc, 40) << "32 pixels wide";
  EXPECT_EQ(blueAround(2, kIconX + 150, kIconY + 100, 40), 0);
  // Zoomed in, the disc covers a box twice as wide.
  const int zoomed = blueAround(3, viewX + 60, viewY + 60, 40);
  EXPECT_GE(zoomed, 3 * disc);
  EXPECT_GE(zoomed - blueAround(3, viewX + 60, viewY + 60, 20), 300)
      << "beyond 20 pixels of the pointer";
  // The eraser cleared the middle of the stroke back to the white layer below; the stroke is
  // still blue to both sides.
  EXPECT_GE(blueAround(1, viewX + 128, viewY + 128, 6), 100);
  EXPECT_EQ(blueAround(4, viewX + 128, viewY + 128, 6), 0);
  EXPECT_GE(whiteAround(4, viewX + 128, viewY + 128, 6), 120);
  EXPECT_GE(blueAround(4, viewX + 60, viewY + 128, 6), 100);
  EXPECT_GE(blueAround(4, viewX + 196, viewY + 128, 6), 100);
  // Pages of sixteen: the next-page button on the first page only, the previous-page button on
  // the second, which shows the seventeenth brush in its first cell and nothing after it.
  auto button = [&](int shot, int x, int y) {
    return CountPixels(Shot(shot), kIconX + x + 4, Row(kIconY + y + 28), kIconX + x + 28,
                       Row(kIconY + y + 4) + 1, [](int r, int g, int b) {
                         return std::abs(r - 70) < 25 && std::abs(g - 90) < 25 &&
                                std::abs(b - 140) < 25;
                       });
  };
  EXPECT_GE(button(4, 254, 6), 400);
  EXPECT_EQ(button(4, 254, 329), 0);
  EXPECT_EQ(button(5, 254, 6), 0);
  EXPECT_GE(button(5, 254, 329), 400);
  auto cellWhite = [&](int shot, int column) {
    return whiteAround(shot, kIconX + 10 + 69 * column + 32, kIconY + 255 + 32, 30);
  };
  EXPECT_GE(cellWhite(4, 1), 60);
  EXPECT_GE(cellWhite(5, 0), 60);
  EXPECT_EQ(cellWhite(5, 1), 0);
  // The first wheel cell: the red corner fills it, none of the green of the rest shows.
  const fs::path wheels = Shot(6);
  const int cellX = kIconX + 10, cellTop = Row(kIconY + 255 + 63);
  auto red = [](int r, int g, int b) { return r > 180 && g < 80 && b < 80; };
  auto green = [](int r, int g, int b) { return g > 180 && r < 80 && b < 80; };
  EXPECT_GE(CountPixels(wheels, cellX + 2, cellTop + 2, cellX + 62, cellTop + 62, red), 3400);
  EXPECT_EQ(CountPixels(wheels, cellX, cellTop, cellX + 64, cellTop + 64, green), 0);
}

// The paint shop as a player meets it: the layer and the turning car are on screen; an icon of
// the third category is stamped, undone and stamped elsewhere; the stripe layer gets the first
// stripe mask in blue, which the turning car shows at once; the skin is saved as Star and worn
// by the menu car and by the player's car in the next race.
TEST_F(RaceRun, IconsStripesAndUndoReachTheSavedSkinAndTheRaceCar) {
  IntoTheEditor(0);
  const int viewX = kEditX + 5, viewY = kEditY + 46;
  Key(320, "F9");                                            // shot 1: the editor opened
  Click(330, kEditX + 268 + 17, kEditY + 85 + 3 * 37 + 17);  // the edit layer
  Click(340, kToolX + 292 + 17, kToolY + 54 + 17);           // the icon tool
  Click(350, kIconX + 5 + 2 * 36 + 17, kIconY + 6 + 17);     // the third icon category
  Click(360, kIconX + 10 + 32, kIconY + 255 + 32);           // its first icon (a yellow cross)
  auto stamp = [&](int frame, int x, int y) {
    Mouse(frame, x, y, 0);
    Mouse(frame + 2, x, y, 1);
    Mouse(frame + 15, x, y, 0);
  };
  stamp(370, viewX + 60, viewY + 180);
  Click(395, kToolX + 254 + 16, kToolY + 17 + 16);  // undo
  stamp(403, viewX + 180, viewY + 80);
  Mouse(422, viewX + 100, viewY + 120, 0);
  Key(425, "F9");                                        // shot 2: one cross
  Click(430, kEditX + 268 + 17, kEditY + 85 + 37 + 17);  // the stripe layer
  Click(440, kIconX + 10 + 32, kIconY + 255 + 32);       // the first stripe mask
  Click(450, kToolX + 5 + 134, kToolY + 6 + 5);          // a bright blue from the palette
  Click(460, kToolX + 254 + 16, kToolY + 17 + 16);       // the bucket
  Key(470, "F9");                                        // shot 3: blue stripes
  Key(480, "esc");
  // The typed name replaces the placeholder.
  m_script += "510 key left_shift down\n";
  Key(511, "s");
  m_script += "513 key left_shift up\n";
  int frame = 515;
  for (const char* c : {"t", "a", "r"}) {
    Key(frame + 1, c);
    frame += 5;
  }
  Key(frame + 10, "enter");
  Key(frame + 30, "enter");
  frame += 60;
  for (int i = 0; i < 5; ++i) Key(frame + 10 * i, "up");
  // Single player, Single race, down to the colour item: the menu car slides in wearing the
  // skin (shot 4); back up to the start item and into the race (shot 5).
  frame += 60;
  for (const char* key : {"enter", "down", "enter", "down", "down"}) {
    Key(frame, key);
    frame += 20;
  }
  Key(frame + 80, "F9");
  Key(frame + 100, "up");
  Key(frame + 120, "up");
  Key(frame + 140, "enter");
  Key(frame + 890, "F9");
  ASSERT_EQ(Run(frame + 920), 0) << m_out;
  ExpectInOrder({"Skin editor for class 'junior_std'", "Screenshot", "Screenshot", "Screenshot",
                 "Skin editor left", "MS junior_std Star' saved", "Skin 'Star' is skin ",
                 "Menu page 11 'Single race'", "Menu car 1: class 'junior_std', skin ",
                 "Screenshot", "Race in game mode 3", "Car paint: class 'junior_std', skin "});
  const std::string listed = "Skin 'Star' is skin ";
  const int index = std::atoi(m_log.c_str() + m_log.find(listed) + listed.size());
  EXPECT_NE(m_log.find("Car paint: class 'junior_std', skin " + std::to_string(index) + " 'Star'"),
            std::string::npos)
      << m_log;

  // The editor: the bottom layer in the paint area, the car in the render window (anything
  // brighter than its dark background).
  EXPECT_NE(m_log.find("Menu car 1: class 'junior_std', skin " + std::to_string(index) + ","),
            std::string::npos)
      << m_log;
  const fs::path opened = Shot(1), stamped = Shot(2), striped = Shot(3), menu = Shot(4),
                 race = Shot(5);
  auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
  auto lit = [](int r, int g, int b) { return std::max({r, g, b}) > 120; };
  const int viewTop = Row(viewY + 255), viewBottom = Row(viewY) + 1;
  EXPECT_GE(CountPixels(opened, viewX, viewTop, viewX + 256, viewBottom, white), 30000);
  EXPECT_GE(CountPixels(opened, 375, Row(147), 635, Row(5) + 1, lit), 500);
  // The cross where it was stamped the second time, none where the undone stamp was.
  EXPECT_GE(
      CountPixels(stamped, viewX + 156, Row(viewY + 104), viewX + 204, Row(viewY + 56), Yellow),
      150);
  EXPECT_EQ(
      CountPixels(stamped, viewX + 36, Row(viewY + 204), viewX + 84, Row(viewY + 156), Yellow), 0);
  // The swatch shows the picked blue; the stripe layer's bands are blue.
  EXPECT_GE(CountPixels(striped, kToolX + 216, Row(kToolY + 17 + 31), kToolX + 248,
                        Row(kToolY + 17) + 1, Blue),
            800);
  EXPECT_GE(CountPixels(striped, viewX, viewTop, viewX + 256, viewBottom, Blue), 5000);
  // The turning car in the render window wears them at once (darker there, in its dim light).
  auto navy = [](int r, int g, int b) { return b > 80 && b > r + 50 && b > g + 50; };
  EXPECT_EQ(CountPixels(stamped, 375, Row(147), 635, Row(5) + 1, navy), 0);
  EXPECT_GE(CountPixels(striped, 375, Row(147), 635, Row(5) + 1, navy), 35);
  // The menu car beside the single race page and the player's car on the grid wear them (the
  // light blue ring the menu car stands on is not counted; the whole turning car fits its small
  // viewport at 640x480, so its stripes cover few pixels there).
  EXPECT_GE(CountPixels(menu, 480, 192, 640, 346, Blue), 12);
  EXPECT_GE(CountPixels(race, 290, 280, 370, 340, Blue), 60);

  // The saved pair reads back: the cross at texel (180, 80) only, the blue bands, numbers on.
  const fs::path skins = m_dir / "Data" / "Maps_cars" / "Myskins";
  const std::string text = ReadText(skins / "MS junior_std Star.txt");
  EXPECT_NE(text.find("Author = Driver"), std::string::npos) << text;
  EXPECT_NE(text.find("Numbers = on"), std::string::npos) << text;
  Tga image;
  ASSERT_TRUE(image.Read(skins / "MS junior_std Star.tga"));
  auto yellowAt = [&](int x, int y) {
    const std::vector<int> c = image.At(x, 255 - y);  // texel rows count from the bottom
    return Yellow(c[0], c[1], c[2]);
  };
  EXPECT_TRUE(yellowAt(180, 80));
  EXPECT_FALSE(yellowAt(60, 180));
  int blue = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const std::vector<int> c = image.At(x, y);
      if (Blue(c[0], c[1], c[2])) ++blue;
    }
  EXPECT_GE(blue, 5000);
  EXPECT_FALSE(fs::exists(m_dir / "Crashlog.txt"));
}

namespace {

// Pixels of the render window's 3D view that differ clearly between two screenshots.
int ChangedInRenderView(const fs::path& a, const fs::path& b) {
  const vqtest::Picture pa = vqtest::ReadPicture(a), pb = vqtest::ReadPicture(b);
  const uint8_t* p = pa.rgb.data();
  const uint8_t* q = pb.rgb.data();
  const uint32_t w = pa.width;
  int n = -1;
  if (!pa.Empty() && !pb.Empty() && pa.width == pb.width && pa.height == pb.height) {
    n = 0;
    for (int y = Row(147); y <= Row(5); ++y)
      for (int x = 375; x < 635; ++x) {
        const size_t at = (size_t(y) * w + size_t(x)) * 3;
        int most = 0;
        for (int c = 0; c < 3; ++c)
          most = std::max(most, std::abs(int(p[at + c]) - int(q[at + c])));
        if (most > 60) ++n;
      }
  }
  return n;
}

}  // namespace

// The wire layer, which the editor opens on, shows the car's layout: white, cut by the dark
// lines of the body's edges. Icons stamped with clicks as short as a player's quickest: each
// leaves its cross on the edit layer, although the button is let go before the stamping
// interval has passed.
TEST_F(PaintShopRun, TheWireLayerShowsTheLayoutAndAQuickClickStampsTheChosenIcon) {
  IntoTheEditor(0);
  const int viewX = kEditX + 5, viewY = kEditY + 46;
  Key(320, "F9");
  Click(330, kEditX + 268 + 17, kEditY + 85 + 3 * 37 + 17);  // the edit layer
  Click(340, kToolX + 292 + 17, kToolY + 54 + 17);           // the icon tool
  Click(350, kIconX + 5 + 2 * 36 + 17, kIconY + 6 + 17);     // the third icon category
  Click(360, kIconX + 10 + 32, kIconY + 255 + 32);           // its first icon (a yellow cross)
  const int places[3][2] = {{60, 180}, {180, 80}, {180, 190}};
  int frame = 370;
  for (const auto& at : places) {
    Mouse(frame, viewX + at[0], viewY + at[1], 0);
    Mouse(frame + 8, viewX + at[0], viewY + at[1], 1);
    Mouse(frame + 9, viewX + at[0], viewY + at[1], 0);  // held for one frame (10 ms)
    frame += 15;
  }
  Mouse(frame, viewX + 120, viewY + 20, 0);
  Key(frame + 5, "F9");
  ASSERT_EQ(Run(frame + 20), 0) << m_out;
  ExpectInOrder({"Skin editor for class 'junior_std'", "Screenshot", "Screenshot"});
  auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
  auto dark = [](int r, int g, int b) { return std::max({r, g, b}) < 110; };
  const int top = Row(viewY + 236), bottom = Row(viewY + 20);
  EXPECT_GE(CountPixels(Shot(1), viewX + 12, top, viewX + 244, bottom, white), 30000);
  EXPECT_GE(CountPixels(Shot(1), viewX + 12, top, viewX + 244, bottom, dark), 800) << "the wire";
  for (const auto& at : places)
    EXPECT_GE(CountPixels(Shot(2), viewX + at[0] - 24, Row(viewY + at[1] + 24), viewX + at[0] + 24,
                          Row(viewY + at[1] - 24), Yellow),
              150)
        << "a cross at " << at[0] << ", " << at[1];
}

// The car on the render window's turntable: it spins by itself; a right click without movement
// stops it; a left drag moves the camera, which stops at its nearest and farthest places however
// far the drag goes on; a right-button flick leaves it spinning again.
TEST_F(PaintShopRun, TheTurntableSpinsStopsAndFlicksAndItsCameraStopsAtItsLimits) {
  IntoTheEditor(0);
  const int cx = 505, cy = 76;       // the middle of the 3D view (canvas places)
  const int kAside[2] = {312, 420};  // the showroom between the windows
  Key(320, "F9");                    // 1, 2: spinning
  Key(340, "F9");
  Mouse(342, cx, cy, 0);
  Mouse(352, cx, cy, 2);
  Mouse(356, cx, cy, 0);
  Mouse(358, kAside[0], kAside[1], 0);  // no tooltip and no pointer over the view
  Key(360, "F9");                       // 3, 4: standing
  Key(380, "F9");
  // Left drags from the view's edge across the screen, each 140 pixels or more, in one
  // direction and then the other; a picture after enough of them and one after two more.
  int frame = 390;
  auto drags = [&](int count, int fromY, int toY) {
    for (int i = 0; i < count; ++i, frame += 20) {
      Mouse(frame, cx, fromY, 0);
      Mouse(frame + 8, cx, fromY, 1);
      Mouse(frame + 11, cx, (fromY + toY) / 2, 1);
      Mouse(frame + 14, cx, toY, 1);
      Mouse(frame + 18, cx, toY, 0);
    }
    Mouse(frame - 1, kAside[0], kAside[1], 0);
  };
  drags(8, 145, 0);
  Key(frame, "F9");  // 5
  frame += 10;
  drags(2, 145, 0);
  Key(frame, "F9");  // 6
  frame += 10;
  drags(8, 8, 470);
  Key(frame, "F9");  // 7
  frame += 10;
  drags(2, 8, 470);
  Key(frame, "F9");  // 8
  frame += 10;
  // A flick: 30 pixels to the right within the last 80 ms before the release.
  Mouse(frame, cx - 15, cy, 0);
  Mouse(frame + 8, cx - 15, cy, 2);
  Mouse(frame + 10, cx + 15, cy, 2);
  Mouse(frame + 13, cx + 15, cy, 0);
  Mouse(frame + 16, kAside[0], kAside[1], 0);
  Key(frame + 20, "F9");  // 9, 10: spinning again
  Key(frame + 40, "F9");
  ASSERT_EQ(Run(frame + 60), 0) << m_out;
  ExpectInOrder({"Skin editor for class 'junior_std'", "Screenshot", "Screenshot", "Screenshot",
                 "Screenshot", "Screenshot", "Screenshot", "Screenshot", "Screenshot", "Screenshot",
                 "Screenshot"});
  auto lit = [](int r, int g, int b) { return std::max({r, g, b}) > 120; };
  auto carPixels = [&](int shot) {
    return CountPixels(Shot(shot), 375, Row(147), 635, Row(5) + 1, lit);
  };
  EXPECT_GT(ChangedInRenderView(Shot(1), Shot(2)), 150) << "the car spins by itself";
  EXPECT_LT(ChangedInRenderView(Shot(3), Shot(4)), 20) << "a right click stops it";
  EXPECT_LT(ChangedInRenderView(Shot(5), Shot(6)), 20) << "the camera stays at its first limit";
  EXPECT_LT(ChangedInRenderView(Shot(7), Shot(8)), 20) << "the camera stays at its second limit";
  const int first = carPixels(5), second = carPixels(7), standing = carPixels(4);
  std::cout << "car pixels: standing " << standing << ", after the first drags " << first
            << ", after the second " << second << "\n";
  // The nearest camera (0.6) shows the car far larger than the farthest (2.0), the start (0.95)
  // in between.
  EXPECT_GT(std::max(first, second), 3 * std::min(first, second));
  EXPECT_GT(standing, std::min(first, second));
  EXPECT_LT(standing, std::max(first, second));
  EXPECT_GT(ChangedInRenderView(Shot(9), Shot(10)), 150) << "a flick spins it again";
}

// A skin saved without a typed name is named by the game, never by the name field's placeholder
// ("Skin name", cut to the class's room): the first player's name and a number that is new in
// the class, whole; a second such skin takes the next number.
TEST_F(PaintShopRun, ASkinSavedWithoutATypedNameGetsAWholeNewNameOfItsOwn) {
  const fs::path skins = m_dir / "Data" / "Maps_cars" / "Myskins";
  for (const char* expected : {"Driver 1", "Driver 2"}) {
    IntoTheEditor(0);
    Key(470, "esc");
    Key(510, "enter");  // from the untouched name field to the save item
    Key(530, "enter");  // save
    ASSERT_EQ(Run(580), 0) << m_out;
    ExpectInOrder({"Skin editor left", "Menu page 54 'Save skin'",
                   std::string("Skin saved without a typed name: named '") + expected + "'",
                   std::string("MS junior_std ") + expected + "' saved", "Menu page 1 "});
    EXPECT_TRUE(fs::exists(skins / (std::string("MS junior_std ") + expected + ".txt"))) << m_log;
    EXPECT_EQ(m_log.find("Skin name"), std::string::npos) << m_log;
  }
}

// Letters typed while the save item has the focus are not lost: the focus goes back to the name
// field, which takes them, and the skin is saved under them.
TEST_F(PaintShopRun, LettersTypedOnTheSaveItemNameTheSkin) {
  IntoTheEditor(0);
  Key(470, "esc");
  Key(510, "enter");  // from the name field to the save item
  Key(530, "z");
  Key(540, "q");
  Key(560, "enter");  // back to the save item
  Key(580, "enter");  // save
  ASSERT_EQ(Run(640), 0) << m_out;
  ExpectInOrder(
      {"Skin editor left", "Menu page 54 'Save skin'", "MS junior_std zq' saved", "Menu page 1 "});
}
