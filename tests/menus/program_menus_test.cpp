// The menu tree, its event handler and the menu cars inside one started Program on a copy of
// the generated data tree (offscreen video, dummy audio).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QVX/menu/Menu.h"
#include "QVX/menu/TextField.h"
#include "QVX/race/Player.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/scene/VQMaterial.h"
#include "Zentri/scene/VQNode.h"
#include "Zentri/scene/VQNodes.h"
#include "tests/support/game_tree.h"

namespace fs = std::filesystem;

namespace {

class ProgramMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    m_dir = fs::temp_directory_path() / ("qvx_program_menus_" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    vqtest::CopyGameTree(VQ_GAME_DIR, m_dir);
    m_old = fs::current_path();
    fs::current_path(m_dir);
    ProgramOptions options;
    options.headless = true;
    m_program = new Program(options);
    m_program->LoadLanguageStrings();
    ASSERT_TRUE(m_program->Initialize(0, nullptr));
    ASSERT_TRUE(m_program->BuildMenus());
    ASSERT_TRUE(m_program->BuildSessionMenus());
    ASSERT_TRUE(m_program->BuildRaceMenus());
    m_menu = m_program->m_menu;
  }
  void TearDown() override {
    if (m_program) {
      m_program->Shutdown();
      delete m_program;
    }
    fs::current_path(m_old);
    fs::remove_all(m_dir);
  }
  MenuItem* Item(int32_t page, int32_t id) {
    MenuPage* p = m_menu->FindPage(page);
    return p ? p->GetItem(id) : nullptr;
  }

  fs::path m_dir, m_old;
  Program* m_program = nullptr;
  Menu* m_menu = nullptr;
};

TEST_F(ProgramMenus, TheTreeHoldsItsPagesOnce) {
  // 50 pages of the menus, the main page and the in-race page; a second build adds nothing.
  EXPECT_EQ(m_menu->m_pageCount, 52u);
  EXPECT_TRUE(m_program->BuildMenus());
  EXPECT_EQ(m_menu->m_pageCount, 52u);
  // Page 4 by id is the options page; the in-race page is kept by pointer.
  EXPECT_NE(m_menu->FindPage(4), m_program->m_ms.racePage);
  EXPECT_EQ(m_program->m_ms.racePage->m_id, 4);
  for (uint32_t i = 0; i < m_menu->m_pageCount; ++i)
    EXPECT_LE(m_menu->m_pages[i]->m_itemCount, MENU_MAX_ITEMS);
  EXPECT_EQ(Item(11, 5)->target, 0x40000);
  EXPECT_EQ(Item(11, 6)->target, 2 | 0x8000);
  EXPECT_EQ(Item(11, 8)->value->maximum, 7);
  EXPECT_EQ(Item(30, 230)->target, 0x10000);
  EXPECT_STREQ(Item(11, 7)->label, "Race type");
}

TEST_F(ProgramMenus, EventsOutsideTheHandlersRangeDoNothing) {
  MenuPage* page = m_menu->FindPage(11);
  MenuItem* start = page->GetItem(5);
  m_program->m_sessionRequest = 7;
  m_program->OnMenuEvent(page, start, 7);
  m_program->OnMenuEvent(page, start, 99);
  m_program->OnMenuEvent(nullptr, start, MENU_ACTIVATE);
  m_program->OnMenuEvent(page, nullptr, MENU_ACTIVATE);
  EXPECT_EQ(m_program->m_sessionRequest, 7);
  // Activating a stay item changes no page and runs no tail.
  m_program->OnMenuEvent(page, page->GetItem(2), MENU_ACTIVATE);
  EXPECT_EQ(m_program->m_sessionRequest, 7);
}

TEST_F(ProgramMenus, StartingARaceWritesTheChoicesAndEndsTheMenuScreen) {
  Player* p1 = m_program->m_players[0];
  p1->m_profile.normal_track = 2;
  p1->m_profile.normal_length = 3;
  m_menu->ShowPage(11);
  MenuPage* page = m_menu->GetCurrentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetValue(4)->choice, 2);
  page->FocusItem(4);
  page->Increase();  // track 3
  page->FocusItem(1);
  page->Decrease();  // 2 laps choice
  page->FocusItem(5);
  g_VQsystem.m_stop = 0;
  page->Activate(page->GetItem(5));
  EXPECT_EQ(m_program->m_sessionRequest, SESSION_RACE);
  EXPECT_EQ(g_VQsystem.m_stop, 1);
  EXPECT_EQ(m_program->m_gameMode, 3);
  EXPECT_EQ(p1->m_profile.normal_track, 3);
  EXPECT_EQ(p1->m_profile.normal_length, 2);
  EXPECT_EQ(m_menu->GetCurrentPage(), nullptr);
}

TEST_F(ProgramMenus, TheWeatherListFollowsTheTrackAndIsClamped) {
  Player* p1 = m_program->m_players[0];
  p1->m_profile.normal_weather = 500;
  m_menu->ShowPage(11);
  MenuValue* weather = m_menu->GetCurrentPage()->GetValue(9);
  ASSERT_GT(weather->choiceCount, 1);
  EXPECT_EQ(weather->choice, weather->choiceCount - 1);
  EXPECT_STREQ(weather->DisplayText(), "Random");
}

TEST_F(ProgramMenus, MenuCarsLoadOnceAndPaintOpaqueOnlyAtOne) {
  EXPECT_EQ(m_program->FindCar("ROOKIE"), m_program->m_classes[1]);
  EXPECT_EQ(m_program->FindCar("no such class"), nullptr);
  VQNode* car = m_program->LoadMenuCar(1);
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(m_program->LoadMenuCar(1), car);
  EXPECT_EQ(m_program->LoadMenuCar(999), nullptr);
  VQMattable* opaque = m_program->SetMenuCarPaint(1, 0, 1.0f, false, 0, true);
  VQMattable* clear = m_program->SetMenuCarPaint(1, 0, 0.999f, false, 0, true);
  ASSERT_NE(opaque, nullptr);
  ASSERT_NE(clear, nullptr);
  ASSERT_GT(opaque->m_count, 0);
  EXPECT_EQ(opaque->m_hasTransparent, 0);
  EXPECT_EQ(opaque->m_slots[0]->m_srcBlend, 1u);
  EXPECT_EQ(opaque->m_slots[0]->m_dstBlend, 0u);
  EXPECT_EQ(clear->m_hasTransparent, 1);
  EXPECT_EQ(clear->m_slots[0]->m_srcBlend, 2u);
  EXPECT_EQ(clear->m_slots[0]->m_dstBlend, 3u);
  VQMattable::Release(opaque);
  VQMattable::Release(clear);
  // A skin whose wheels file is missing wears the texture "wheels".
  m_program->m_classes[1]->m_skins[0]->wheels = "no_such_wheels";
  VQMattable* wheels = m_program->SetMenuCarWheels(1, 0, true);
  ASSERT_NE(wheels, nullptr);
  ASSERT_NE(wheels->m_slots[0]->m_stages[0].m_texture, nullptr);
  EXPECT_STRCASEEQ(wheels->m_slots[0]->m_stages[0].m_texture->GetName(), "wheels");
  VQMattable::Release(wheels);
  EXPECT_EQ(m_program->LoadMenuTrack(0), m_program->LoadMenuTrack(0));
}

// The pixels of a texture, row by row (empty when it cannot be read).
std::vector<uint8_t> Pixels(VQTexture* texture) {
  std::vector<uint8_t> out;
  uint32_t pitch = 0;
  const auto* p = texture ? static_cast<const uint8_t*>(texture->Lock(&pitch, 0)) : nullptr;
  if (!p) return out;
  const size_t row = size_t(texture->m_width) * 4;
  for (uint32_t y = 0; y < texture->m_height; ++y)
    out.insert(out.end(), p + size_t(y) * pitch * 4, p + size_t(y) * pitch * 4 + row);
  return out;
}

VQTexture* BodyPaint(VQNode* car) {
  auto* body = car ? dynamic_cast<VQGeosetNode*>(car->FindByName("m_body")) : nullptr;
  if (!body || !body->m_table || body->m_table->m_count == 0 || !body->m_table->m_slots[0])
    return nullptr;
  return body->m_table->m_slots[0]->m_stages[0].m_texture;
}

TEST_F(ProgramMenus, TheMenuCarWearsTheRaceNumberAsTheRaceCarDoes) {
  Player* p1 = m_program->m_players[0];
  p1->m_profile.number = 42;
  p1->m_profile.normal_frame = 1;
  p1->m_profile.normal_color = 0;
  RacingClass* cls = m_program->m_classes[1];
  ASSERT_GE(cls->m_skins.size(), 2u);
  ASSERT_TRUE(cls->m_skins[0]->numbers);
  ASSERT_TRUE(m_program->CreateMenuPreviews());
  m_menu->ShowPage(11);
  MenuPreview& preview = m_program->m_ms.car1;
  VQTexture* shown = BodyPaint(preview.model);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown, preview.paint);

  // The same paint the race car gets for the skin and the player's number.
  VQTextureManager* textures = m_program->m_textureManager;
  const char* image = cls->m_skins[0]->imagePath.c_str();
  VQTexture* race = m_program->MakeRaceCarPaint(1, 0, 42);
  VQTexture* bare = m_program->MakeCarPaint(image, 42, 1, false);
  VQTexture* other = m_program->MakeCarPaint(image, 7, 1, true);
  ASSERT_NE(race, nullptr);
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(other, nullptr);
  const std::vector<uint8_t> pixels = Pixels(shown);
  ASSERT_FALSE(pixels.empty());
  EXPECT_TRUE(pixels == Pixels(race));
  EXPECT_FALSE(pixels == Pixels(bare));
  EXPECT_FALSE(pixels == Pixels(other));

  // Another colour repaints the car; the paint it wore is released. A skin that asks for no
  // number shows the skin alone.
  cls->m_skins[1]->numbers = false;
  MenuPage* page = m_menu->GetCurrentPage();
  page->FocusItem(3);
  page->Increase();
  EXPECT_EQ(m_program->m_ms.menuColor, 1);
  VQTexture* second = BodyPaint(preview.model);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, preview.paint);
  VQTexture* secondBare = m_program->MakeCarPaint(cls->m_skins[1]->imagePath.c_str(), 42, 1, false);
  EXPECT_TRUE(Pixels(second) == Pixels(secondBare));
  // Stepping the colour back and forth keeps one paint, not one per step (the wheel textures
  // of both skins are loaded by now).
  const uint32_t held = textures->m_count;
  for (int i = 0; i < 10; ++i) i % 2 ? page->Increase() : page->Decrease();
  EXPECT_EQ(textures->m_count, held);
  for (VQTexture* t : {race, bare, other, secondBare}) textures->Release(t);
  m_program->DestroyMenuPreviews();
  EXPECT_EQ(preview.paint, nullptr);
}

TEST_F(ProgramMenus, ANameIsTypedAtTheCursorOfItsField) {
  m_menu->ShowPage(14);
  MenuPage* page = m_menu->GetCurrentPage();
  ASSERT_NE(page, nullptr);
  page->FocusItem(91);
  page->FocusItem(90);  // the field opens with the cursor before the first character
  char* name = m_program->m_ms.newProfileName;
  const std::string before(name);
  EXPECT_EQ(name[0], TEXTFIELD_CURSOR);
  EXPECT_TRUE(m_program->OnMenuKey(VQKEY_A + ('z' - 'a'), true));
  EXPECT_TRUE(m_program->OnMenuKey(VQKEY_0 + 7, true));
  EXPECT_FALSE(m_program->OnMenuKey(VQKEY_A, false));  // releases are not consumed
  page->Increase();                                    // the cursor moves right over the old text
  page->FocusItem(91);
  EXPECT_EQ(std::string(name), "z7" + before.substr(1));
  EXPECT_EQ(std::strchr(name, TEXTFIELD_CURSOR), nullptr);
}

}  // namespace

// The whole menu tree against one table. A page: "id caption|items", the caption a text
// number, "=" and a literal text, or "-" for the literal empty caption. Items, comma-separated:
//   ID:TEXT>TARGET  an item (TARGET a page, "r" after it for a focus reset, or one of
//                   Q quit, B back to the race, G start or leave, R restart on a new grid,
//                   S stay, T text field, K stay on the track item)
//   E               an empty line (also En for n of them)
//   L:TEXT          a text line
//   O:TEXT          an optional text line, there only when the language has the text
//   H:TEXT          help text of the item before
//   ?gamma / ?players   the next item only with gamma control / with a local player
TEST_F(ProgramMenus, EveryPageAndItemIsTheOneOfTheTree) {
  static const char* const kTree[] = {
      "1 1000|70:1001>2,H:1011,71:1002>3,H:1012,72:1006>G,H:1016,76:1007>32,H:1017,"
      "77:1008>33,H:1018,79:1009>51,H:1019,0:1003>4,H:1013,0:1004>30,H:1014",
      "2 1100|0:1103>15,H:1113,0:1102>11,H:1112,0:1101>9,H:1111,E,0:100>1r",
      "15 2500|101:2501>23,H:2511,100:2502>S,H:2512,E,0:100>1r",
      "16 2600|L:2601,O:2602,O:2603,E,110:2604>15,H:2611,111:102>15r,H:2611",
      "47 5500|360:5501>S,361:5502>S,362:5503>S,363:5504>S,364:5505>S,365:5506>S,366:5507>S,"
      "367:5508>S,368:5509>S,369:5510>S,370:5511>S,E,0:100>15r",
      "3 1200|290:1201>34,H:1211,291:1202>39,H:1212,292:1203>35,H:1213,E,293:100>1r",
      "35 1200|57:103>G,H:153,52:180>S,53:182>S,H:157,54:183>S,55:185>S,H:157,56:104>K,H:154,"
      "51:108>S,H:158,59:132>S,H:133,E,58:100>3r",
      "34 4400|274:103>G,H:153,279:4401>S,H:4411,271:105>S,272:107>S,H:157,273:104>K,H:154,"
      "270:108>S,H:158,276:110>S,H:160,278:132>S,H:133,E,275:100>41r",
      "4 1300|0:1309>13,H:1319,0:1301>5,H:1311,0:1302>6,H:1312,0:1303>7,H:1313,E,0:100>1r",
      "13 2300|80:2301>S,H:2311,81:2302>S,H:2312,E,0:2303>14,H:2313,E,0:100>4r",
      "14 2400|90:2401>S,H:2411,91:2402>S,H:2412,E,92:2403>T,?players,0:102>13r",
      "18 2700|L:2701,O:2702,O:2703,E,0:101>14r,H:2711",
      "19 2800|L:2801,O:2802,O:2803,E,0:101>14r,H:2811",
      "26 3500|L:3501,O:3502,O:3503,O:3504,O:3505,E,0:101>1r,H:3511",
      "17 2900|L:2901,O:2902,O:2903,E,0:101>14r",
      "5 3600|40:3601>12,H:3611,41:3602>12,H:3612,E,42:100>4r",
      "12 1400|30:1403>S,31:1404>S,32:1401>S,33:1402>S,39:1410>S,37:1407>S,34:1408>S,"
      "35:1406>S,36:1405>S,38:1409>S,43:1413>S,H:1415,44:1414>S,H:1416,0:100>5r",
      "6 1500|181:1502>S,H:1512,180:1501>S,H:1511,183:1503>S,H:1513,184:1504>S,H:1514,"
      "?gamma,185:1505>S,E,182:100>4r",
      "7 1600|10:1601>S,H:1611,11:1602>S,H:1612,15:1605>S,H:1615,12:1603>S,H:1613,13:1604>S,"
      "H:1614,E,17:1606>S,H:1616,18:1607>S,H:1617,19:1608>S,H:1618,20:1609>S,H:1619,E,"
      "16:129>S,H:1623,14:100>4r",
      "9 2000|24:103>G,H:153,21:105>S,22:107>S,H:157,23:104>K,H:154,26:109>S,H:159,27:132>S,"
      "H:133,E,25:100>2r",
      "11 2200|5:103>G,H:153,2:105>S,3:107>S,H:157,4:104>K,H:154,1:108>S,H:158,7:110>S,H:160,"
      "8:2201>S,H:2211,9:132>S,H:133,E,6:100>2r",
      "21 =blah|140:105>S,141:107>S,H:157,142:104>K,H:3211,143:108>S,H:3212,144:110>S,H:3213,"
      "148:132>S,H:133,E,145:3201>S,H:3214,147:3204>S,H:3217,146:3202>15,H:3215",
      "24 3300|L:3301,O:3302,O:3303,O:3305,E,150:3304>G,H:3311,151:102>21r,H:3311",
      "23 3000|E12,130:161>S,131:162>S,132:101>21",
      "22 3100|E12,122:125>B,120:101>B",
      "25 3400|E12,170:101>B",
      "27 3700|210:101>21r,H:3711",
      "28 -|",
      "29 3900|L:3901,O:3902,O:3903,O:3904,E,220:101>27",
      "30 4000|L:4001,O:4002,O:4003,E,230:131>Q,231:102>1r",
      "31 4100|L:4101,O:4102,O:4103,O:4104,E,240:101>21",
      "32 4200|250:4201>T,251:100>1r",
      "33 4300|E11,260:100>1r",
      "37 4500|L:4501,O:4502,O:4503,E,0:101>3r",
      "46 5400|L:5401,O:5402,O:5403,E,0:101>3r",
      "38 4600|L:4601,O:4602,O:4603,E,300:101>3r",
      "41 4900|L:4901,O:4902,O:4903,E,331:102>34r,330:4904>3r",
      "39 4700|310:4701>3,H:4711,311:4702>40,H:4712,E,293:100>3r",
      "40 4800|320:4801>S,H:4811,E,322:4803>3r,323:100>3r",
      "42 5000|",
      "45 5300|L:5310,E,350:102>39r",
      "44 5200|L:5201,O:5202,O:5203,O:5204,E,340:101>3",
      "36 1500|184:1504>S,H:1514,?gamma,185:1505>S,E,182:100>4r",
      "48 5600|380:101>21r",
      "49 5700|L:5701,O:5702,O:5703,O:5704,E,390:101>1",
      "50 5800|L:5801,O:5802,O:5803,E,400:101>1r,H:5804,401:102>1r,H:5805",
      "51 5900|510:105>S,H:5911,E,511:5902>1r,H:5912,0:100>1r",
      "54 6200|520:6201>S,H:6211,E,521:6202>1r,H:6212,522:6203>1r,H:6213",
      "53 6000|L:6001,O:6002,O:6003,E,0:101>54r,H:6011",
      "52 6100|L:6101,O:6102,O:6103,E,0:101>54r,H:6111",
      "race 1300|0:1301>5,H:1311,?gamma,0:1326>36,0:1303>7,H:1313,164:1324>R,H:1325,"
      "160:1308>R,H:1318,162:1310>B,H:1320,E,163:1306>G,H:1316",
  };
  Program& p = *m_program;
  auto target = [](const std::string& t) -> int32_t {
    if (t == "Q") return 0x10000;
    if (t == "B") return 0x30000;
    if (t == "G") return 0x40000;
    if (t == "R") return 0x60000;
    if (t == "S") return 0x70000;
    if (t == "T") return 0x78000;
    if (t == "K") return 0x80000;
    const bool reset = t.back() == 'r';
    return std::stoi(reset ? t.substr(0, t.size() - 1) : t) | (reset ? 0x8000 : 0);
  };
  // Page 43's one line is a buffer the lobby fills; every other page is in the table.
  std::vector<int32_t> checked = {43};
  for (const char* row : kTree) {
    const std::string text(row);
    const size_t space = text.find(' '), bar = text.find('|');
    const std::string pageId = text.substr(0, space),
                      caption = text.substr(space + 1, bar - space - 1);
    MenuPage* page = pageId == "race" ? p.m_ms.racePage : m_menu->FindPage(std::stoi(pageId));
    if (pageId == "1") page = p.m_ms.sessionPage;
    ASSERT_NE(page, nullptr) << row;
    if (pageId != "race") checked.push_back(page->m_id);
    const char* wantCaption = caption == "-"      ? ""
                              : caption[0] == '=' ? caption.c_str() + 1
                                                  : p.Text(std::stoi(caption));
    EXPECT_STREQ(page->m_caption, wantCaption) << "caption of page " << pageId;
    std::vector<std::string> tokens;
    for (size_t at = bar + 1; at < text.size();) {
      const size_t comma = std::min(text.find(',', at), text.size());
      tokens.push_back(text.substr(at, comma - at));
      at = comma + 1;
    }
    uint32_t index = 0;
    MenuItem* last = nullptr;
    bool skipNext = false;
    for (const std::string& t : tokens) {
      SCOPED_TRACE("page " + pageId + " token " + t);
      if (t == "?gamma" || t == "?players") {
        skipNext = t == "?gamma" ? !p.m_ms.gammaControl : p.m_playerCount == 0;
        continue;
      }
      if (t[0] == 'H') {
        ASSERT_NE(last, nullptr);
        EXPECT_STREQ(last->help ? last->help : "", p.Text(std::stoi(t.substr(2))));
        continue;
      }
      if (t[0] == 'O' && !*p.Text(std::stoi(t.substr(2)))) continue;
      if (skipNext) {
        skipNext = false;
        last = nullptr;
        continue;
      }
      if (t[0] == 'E') {
        const int n = t.size() > 1 ? std::stoi(t.substr(1)) : 1;
        for (int i = 0; i < n; ++i, ++index) {
          ASSERT_LT(index, page->m_itemCount);
          EXPECT_STREQ(page->m_items[index]->label, "");
          EXPECT_EQ(page->m_items[index]->selectable, 0);
        }
        continue;
      }
      ASSERT_LT(index, page->m_itemCount);
      MenuItem* item = page->m_items[index++];
      last = item;
      if (t[0] == 'L' || t[0] == 'O') {
        EXPECT_STREQ(item->label, p.Text(std::stoi(t.substr(2))));
        EXPECT_EQ(item->selectable, 0);
        continue;
      }
      const size_t colon = t.find(':'), arrow = t.find('>');
      EXPECT_EQ(item->id, std::stoi(t.substr(0, colon)));
      EXPECT_STREQ(item->label, p.Text(std::stoi(t.substr(colon + 1, arrow - colon - 1))));
      EXPECT_EQ(item->target, target(t.substr(arrow + 1)));
    }
    EXPECT_EQ(index, page->m_itemCount) << "items of page " << pageId;
  }
  // No page of the tree is left out of the table, and none is there twice.
  std::sort(checked.begin(), checked.end());
  EXPECT_EQ(std::adjacent_find(checked.begin(), checked.end()), checked.end());
  std::vector<int32_t> built;
  for (uint32_t i = 0; i < m_menu->m_pageCount; ++i)
    if (m_menu->m_pages[i] != p.m_ms.racePage && m_menu->m_pages[i] != p.m_ms.sessionPage)
      built.push_back(m_menu->m_pages[i]->m_id);
  built.push_back(1);
  std::sort(built.begin(), built.end());
  EXPECT_EQ(built, checked);
}
