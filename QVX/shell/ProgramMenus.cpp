// The menu tree of the game and its event handler: the pages and item ids, the race set-up
// pages, the in-race pause page, the quit confirmation and the paint-shop entry. The other
// families of pages (options, championship, network lobby) are served by the areas registered
// through QVX/menu/MenuAreas.h.
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <new>

#include "QVX/menu/Menu.h"
#include "QVX/menu/MenuAreas.h"
#include "QVX/menu/MusicTrack.h"
#include "QVX/race/Player.h"
#include "QVX/race/RaceSession.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/DataPaths.h"
#include "QVX/shell/InputCodes.h"
#include "QVX/shell/NetSession.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQTexture.h"
#include "Zentri/util/VQStrings.h"

namespace {

// kQuit, kBackToRace, kStartOrLeave and kRestart are matched exactly by RunTargetTail against an
// activated item's target. The race-page check near the end of OnMenuEvent treats a target as a
// page only when it is below MENU_TARGET_STAY, and then reads its page number through
// MENU_TARGET_PAGE_MASK.
constexpr int32_t kQuit = 0x10000;
constexpr int32_t kBackToRace = 0x30000;
constexpr int32_t kStartOrLeave = 0x40000;
constexpr int32_t kRestart = 0x50000;
constexpr int32_t kTextField = 0x78000;
constexpr int32_t kTrackStay = 0x80000;

// Menu data files: frame images 8 to 18, fonts 20 to 24, sounds 27 to 29.
constexpr uint32_t kFrameFiles = 8;
// The data-file number of a menu resource is its base plus its index. For example, font index 2 is
// loaded from DataFile(kFontFiles + 2), that is DataFile(22).
constexpr uint32_t kFontFiles = 20;
constexpr uint32_t kSoundFiles = 27;

}  // namespace

// This is the body of the m_pageLaidOut hook set in InitMenu. It writes one log line for each
// string the page reports from TextFaults, tagged with the page id. A null page logs nothing.
void Program::LogTextFaults(MenuPage* page) {
  if (!page) return;
  for (const std::string& fault : page->TextFaults())
    Log("Text fault on menu page %d: %s", page->m_id, fault.c_str());
}

// With no text table loaded, every id reads as an empty string. TreeBuilder::Item and Lines take
// an empty text to mean the language lacks it.
const char* Program::Text(int32_t id) const { return m_texts ? m_texts->GetById(id) : ""; }

// Menu keeps only a plain function pointer and an integer user value. InitMenu passes `this` as
// that integer, and it is cast back here. A zero user value drops the event.
void Program::OnMenuEventThunk(MenuPage* page, MenuItem* item, uint32_t event, uintptr_t user) {
  if (auto* program = reinterpret_cast<Program*>(user)) program->OnMenuEvent(page, item, event);
}

// Fills the two subtitle buffers that the tree's pages are created with. With no players the name
// is empty. snprintf cuts either line to the size of its buffer rather than overrunning it.
void Program::FillPlayerLine() {
  // Only the first player's name is shown, even when a second player exists.
  const char* name = m_playerCount > 0 ? m_players[0]->m_name : "";
  std::snprintf(m_ms.playerLine, sizeof m_ms.playerLine, "%s : %s", Text(163), name);
  std::snprintf(m_ms.networkLine, sizeof m_ms.networkLine, "%s : %s, %s : -.-.-.-", Text(163), name,
                Text(165));
}

// ---- the Menu and its resources ----------------------------------------------------------------

bool Program::InitMenu() {
  // Every Build* method calls this first, so they all share the one Menu. A second call changes
  // nothing.
  if (m_menu) return true;
  // With nothrow, an allocation failure gives null and a false result instead of an exception.
  m_menu = new (std::nothrow) Menu();
  if (!m_menu) return false;
  MenuResources res;
  // Without a canvas there is no window manager, and Menu::Init is given null.
  VQWindowManager* manager = m_canvas ? VQoverlay_Manager(m_canvas) : nullptr;
  if (m_textureManager) {
    m_textureManager->SetFolder(DataFolder(m_textureFolder).c_str(), false);
    // The sampling pushed here is popped on each exit below that follows it: the font failure, the
    // image failure, and the normal end after the slider images. This keeps the texture manager's
    // stack balanced.
    m_textureManager->PushSampling(VQWRAP_CLAMP, VQWRAP_CLAMP, VQFILTER_LINEAR, VQFILTER_LINEAR);
  }
  if (m_fontManager) {
    // Fonts load before images, so a missing font stops initialisation before any menu texture is
    // loaded.
    for (uint32_t i = 0; i < MENU_FONT_COUNT; ++i) {
      const std::string path = DataFile(kFontFiles + i);
      res.fonts[i] = m_fontManager->Load(path.c_str());
      if (!res.fonts[i]) {
        // The game shows its menus in these fonts: without one it cannot go on.
        Error("Cannot load '%s'", path.c_str());
        // The sampling is popped only when a texture manager exists, because only then was it
        // pushed.
        if (m_textureManager) m_textureManager->PopSampling();
        return false;
      }
    }
  }
  if (m_textureManager) {
    // Every frame image is required. The first one that fails ends InitMenu with false.
    for (uint32_t i = 0; i < MENU_IMG_COUNT; ++i) {
      const std::string path = DataFile(kFrameFiles + i);
      VQTexture* texture = m_textureManager->Load(path.c_str(), 0, true, true, 4096, 4096);
      if (!texture) {
        // The image is looked for by its name in the texture folder, not where the data file
        // table puts it: the message names the files that were looked for. One that is there
        // but damaged has been named by the texture manager.
        std::string searched;
        // DescribeMissing fills `searched` when it can name the files it looked for. Otherwise the
        // message falls back to the data file's own name.
        if (m_textureManager->DescribeMissing(path.c_str(), &searched))
          Error("Cannot load menu image: no file %s", searched.c_str());
        else
          Error("Cannot load menu image '%s'",
                path.c_str() + (path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1));
        m_textureManager->PopSampling();
        return false;
      }
      // A failed allocation leaves a null image reference in res.images.
      res.images[i] = new (std::nothrow) VQImageRef(texture);
    }
    // The two slider images are optional. When either texture does not load, its MenuResources
    // field is not assigned here and initialisation goes on.
    if (VQTexture* knob = LoadTextureOrSay(m_textureManager, "Menu_slider1button_n", 0, 4096,
                                           "the menus' sliders have no knob")) {
      res.sliderKnob = new (std::nothrow) VQImageRef(knob);
    }
    if (VQTexture* track = LoadTextureOrSay(m_textureManager, "Menu_slider1back_n", 0, 4096,
                                            "the menus' sliders have no bar")) {
      res.sliderTrack = new (std::nothrow) VQImageRef(track);
    }
    m_textureManager->PopSampling();
  }
  // Sounds are optional as well. Whatever CreateBufferFromFile returns is stored, and a failed
  // sound does not stop the menu.
  if (auto* sound = static_cast<VQSoundDevice*>(m_soundDevice)) {
    res.soundDevice = sound;
    for (uint32_t i = 0; i < MENU_SOUND_COUNT; ++i) {
      std::string path = DataFile(kSoundFiles + i);
      // The last four characters are replaced by ".vqw": "click.wav" becomes "click.vqw". A path
      // of four characters or fewer keeps its name.
      if (path.size() > 4) path.replace(path.size() - 4, 4, ".vqw");
      res.sounds[i] = sound->CreateBufferFromFile(path.c_str());
    }
  }
  // The menu gets a pointer rather than a copy of the number, so later changes to m_volumeMaster
  // reach its sounds.
  res.masterVolume = &m_volumeMaster;
  // A lambda without captures converts to a plain function pointer. The Program arrives through
  // the user value. With no program the gain is 1.0, so the log line below is reached only with a
  // non-null program.
  res.soundGain = [](uintptr_t user) {
    auto* program = reinterpret_cast<Program*>(user);
    const float duck = program ? program->RaceSoundDuck() : 1.0f;
    if (duck < 1.0f)
      program->Log("Menu click under a commentary line, at %.2f of its volume", double(duck));
    return duck;
  };
  // `this` becomes the user value that Menu hands back to OnMenuEventThunk and to the two hooks
  // set below.
  m_menu->Init(manager, OnMenuEventThunk, reinterpret_cast<uintptr_t>(this), res);
  // Pages without items (loading, joining) are logged as they are shown, like the others.
  m_menu->m_barePageShown = [](MenuPage* page, uintptr_t user) {
    auto* program = reinterpret_cast<Program*>(user);
    if (!program) return;
    // The joining page names the host being connected to.
    if (page->m_id == 42) {
      std::snprintf(program->m_ms.page42Subtitle, sizeof program->m_ms.page42Subtitle, "%s",
                    program->m_connectionText);
      program->Log("Menu page %d '%s' (%s)", page->m_id, page->m_caption,
                   program->m_ms.page42Subtitle);
      return;
    }
    program->Log("Menu page %d '%s'", page->m_id, page->m_caption);
  };
  // A text that a page shows cut off or on top of another is a fault of the page's layout or
  // of a translation: the log names it. The lobby places its columns in its own frames, and
  // checks its texts once they stand.
  m_menu->m_pageLaidOut = [](MenuPage* page, uintptr_t user) {
    auto* program = reinterpret_cast<Program*>(user);
    if (program && page->m_id != 34) program->LogTextFaults(page);
  };
  return true;
}

// ---- the tree ----------------------------------------------------------------------------------

namespace {

// TreeBuilder adds items to whichever page the last Page call made. When that call fails, `page`
// is null and every later Item, Empty or Block is skipped until the next Page call.
struct TreeBuilder {
  Program* p;
  MenuPage* page = nullptr;

  MenuPage* Page(int32_t id, const char* caption, const char* subtitle) {
    // The subtitle is optional: a null one leaves the page without a title line.
    page = p->m_menu->CreatePage(id, caption);
    if (page && subtitle) page->SetTitle(subtitle);
    return page;
  }
  // A kind of 0 makes a plain item. Its target is either a page number, possibly with flags, or
  // one of the special targets. The help text is looked up only for a non-zero help id.
  MenuItem* Item(int32_t id, int32_t text, int32_t target, int32_t kind = 0, int32_t help = 0) {
    if (!page) return nullptr;
    const char* label = p->Text(text);
    // An item whose text the language lacks keeps its row as an empty line that the focus
    // passes over: a blank row that does something would be a trap. An item with a value
    // keeps its value record (the handler fills it) under a blank, disabled label.
    const bool missing = !*label;
    if (missing && kind != 0) label = " ";
    if (!page->AddItem(id, label, target, kind, help ? p->Text(help) : nullptr)) return nullptr;
    // AddItem appends, so after a successful call the new item is the last entry of m_items.
    MenuItem* item = page->m_items[page->m_itemCount - 1];
    if (missing) {
      item->selectable = 0;
      if (kind != 0) item->disabled = 1;
    }
    return item;
  }
  void Back(int32_t text, int32_t target, int32_t id = 0, int32_t help = 0) {
    Item(id, text, target, 0, help);
  }
  // Adds a spacer row with an empty label, a target of 0 and no help. It bypasses Item, so none of
  // the missing-text handling applies.
  void Empty() {
    if (page) page->AddItem(0, "", 0, 0, nullptr);
  }
  // Item already makes a row unselectable when its text is missing. Line makes a row unselectable
  // even when the text is present, so it is read but never focused.
  void Line(int32_t text) {
    MenuItem* item = Item(0, text, MENU_TARGET_STAY);
    if (item) item->selectable = 0;
  }
  // Optional text lines: only those whose text the language holds.
  void Lines(int32_t first, int32_t last) {
    for (int32_t t = first; t <= last; ++t)
      if (*p->Text(t)) Line(t);
  }
  // A choice starts at index 0 and wraps at both ends. A count of 0 is allowed: the skin and
  // weather choices are created empty and filled by OnMenuEvent through SetChoice when they are
  // shown. The `texts` array belongs to MenuState or Program, not to the item.
  MenuItem* Choice(int32_t id, int32_t text, const char* const* texts, uint32_t count,
                   int32_t target, int32_t help = 0) {
    MenuItem* item = Item(id, text, target, MENU_VALUE_CHOICE, help);
    if (item && item->value) {
      item->value->choiceTexts = texts;
      item->value->choiceCount = int32_t(count);
      item->value->choice = 0;
      item->value->wrap = 1;
    }
    return item;
  }
  // actionText points at a buffer of the caller. The typed-text handler edits that buffer and then
  // calls RefreshItem.
  MenuItem* Action(int32_t id, int32_t text, const char* actionText, bool arrows, int32_t target,
                   int32_t help = 0) {
    MenuItem* item = Item(id, text, target, MENU_VALUE_ACTION, help);
    if (item && item->value) {
      item->value->actionText = actionText;
      item->arrows = arrows ? 1 : 0;
    }
    return item;
  }
  // A slider stays on its page when activated. `value` is its starting position, and `step` is how
  // far one decrease or increase moves it: 0.1 from 1.0 for the volume sliders, 0.05 from 0.5 for
  // gamma.
  MenuItem* Slider(int32_t id, int32_t text, float value, float step, int32_t help) {
    MenuItem* item = Item(id, text, MENU_TARGET_STAY_ON_PAGE, MENU_VALUE_SLIDER, help);
    if (item && item->value) {
      item->value->slider01 = value;
      item->value->sliderStep = step;
    }
    return item;
  }
  // The integer starts at `lo`, and its `number` text is set to match. For example, item 8 shows
  // "1" until OnMenuEvent writes the profile's opponent count into it on MENU_SHOWN.
  MenuItem* Integer(int32_t id, int32_t text, int32_t lo, int32_t hi, int32_t help) {
    MenuItem* item = Item(id, text, MENU_TARGET_STAY_ON_PAGE, MENU_VALUE_INTEGER, help);
    if (item && item->value) {
      item->value->minimum = lo;
      item->value->maximum = hi;
      item->value->value = lo;
      item->value->wrap = 1;
      std::snprintf(item->value->number, sizeof item->value->number, "%d", lo);
    }
    return item;
  }
  // Places a free text element at pixel position x, y with size w by h on the current page. When
  // no page exists or AddWidget refuses it, the element is deleted and null is returned, so a
  // failed block leaves nothing behind.
  VQTextElement* Block(const char* text, int32_t x, int32_t y, int32_t w, int32_t h, VQFont* font) {
    auto* e = new (std::nothrow) VQTextElement(0, nullptr, text, font);
    if (!e) return nullptr;
    e->m_x = x;
    e->m_y = y;
    e->SetSize(w, h);
    if (!page || !page->AddWidget(e)) {
      delete e;
      return nullptr;
    }
    return e;
  }
};

}  // namespace

// Builds the single session page, id 1, once. It keeps that page's pointer in sessionPage, and
// OnMenuEvent recognises the page by that pointer rather than by its id.
bool Program::BuildSessionMenus() {
  if (m_ms.sessionBuilt) return true;
  if (!InitMenu()) return false;
  FillPlayerLine();
  TreeBuilder b{this};
  // The subtitle is the playerLine buffer that FillPlayerLine has just filled.
  MenuPage* page = b.Page(1, Text(1000), m_ms.playerLine);
  if (!page) return false;
  b.Item(70, 1001, 2, 0, 1011);
  b.Item(71, 1002, 3, 0, 1012);
  b.Item(72, 1006, kStartOrLeave, 0, 1016);
  b.Item(76, 1007, 32, 0, 1017);
  b.Item(77, 1008, 33, 0, 1018);
  b.Item(79, 1009, 51, 0, 1019);
  // Items with id 0 have no case in OnMenuEvent. They only lead to their target page.
  b.Item(0, 1003, 4, 0, 1013);
  b.Item(0, 1004, 30, 0, 1014);
  m_ms.sessionPage = page;
  m_ms.sessionBuilt = 1;
  return true;
}

// Builds the in-race pause page. It uses page id 4, the same id as a page in BuildMenus, so
// OnMenuEvent tells it apart through the racePage pointer.
bool Program::BuildRaceMenus() {
  if (m_ms.raceMenusBuilt) return true;
  if (!InitMenu()) return false;
  FillPlayerLine();
  TreeBuilder b{this};
  MenuPage* page = b.Page(4, Text(1300), m_ms.playerLine);
  if (!page) return false;
  b.Item(0, 1301, 5, 0, 1311);
  // The item leading to page 36 exists only when gammaControl is set, mirroring the gamma slider
  // that page 36 carries under the same condition.
  if (m_ms.gammaControl) b.Item(0, 1326, 36, 0, 1327);
  b.Item(0, 1303, 7, 0, 1313);
  // Items 164 and 160 share the MENU_TARGET_RESTART_GRID target. OnMenuEvent tells them apart on
  // activation, where only item 164 in game mode 3 sets restartRebuildsGrid.
  b.Item(164, 1324, MENU_TARGET_RESTART_GRID, 0, 1325);
  b.Item(160, 1308, MENU_TARGET_RESTART_GRID, 0, 1318);
  b.Item(162, 1310, kBackToRace, 0, 1320);
  b.Empty();
  b.Item(163, 1306, kStartOrLeave, 0, 1316);
  m_ms.racePage = page;
  m_ms.raceMenusBuilt = 1;
  return true;
}

// Builds the main tree once, after InitMenu. Page pointers, choice lists and text buffers all come
// from m_ms, so the pages read MenuState directly. Registered menu areas then build their own
// pages into the same Menu.
bool Program::BuildMenus() {
  if (m_ms.menusBuilt) return true;
  if (!InitMenu()) return false;
  FillPlayerLine();
  MenuState& s = m_ms;
  // The number of classes offered is capped at MENUSTATE_MAX_CHOICES, the size of classNames. If
  // that cap were 32 and 40 classes were loaded, only the first 32 would be listed. The same cap
  // applies to tracks and profiles below.
  const uint32_t classCount =
      m_classCount < MENUSTATE_MAX_CHOICES ? m_classCount : MENUSTATE_MAX_CHOICES;
  // The choice lists hold c_str pointers into the classes' titles and the tracks' titles. They
  // stay usable only while those strings are not changed or freed.
  for (uint32_t i = 0; i < classCount; ++i) s.classNames[i] = m_classes[i]->m_title.c_str();
  const uint32_t trackCount =
      m_trackCount < MENUSTATE_MAX_CHOICES ? m_trackCount : MENUSTATE_MAX_CHOICES;
  for (uint32_t i = 0; i < trackCount; ++i) s.trackNames[i] = m_tracks[i].title.c_str();
  uint32_t profileCount = uint32_t(m_profileNames.size());
  if (profileCount > MENUSTATE_MAX_CHOICES) profileCount = MENUSTATE_MAX_CHOICES;
  for (uint32_t i = 0; i < profileCount; ++i) s.profileNames[i] = m_profileNames[i].c_str();
  const char* const* six = m_lengthChoices.texts;
  const char* const* two = m_choices2.texts;
  const char* const* three = m_choices3.texts;
  const char* pl = s.playerLine;
  const char* nl = s.networkLine;
  TreeBuilder b{this};
  // Sets the current page's four layout flags in one call. It does nothing when the last Page call
  // failed.
  auto flags = [&](bool extraRow, bool wide, bool helpBox, bool fullHeight) {
    if (!b.page) return;
    b.page->m_extraRow = extraRow;
    b.page->m_wide = wide;
    b.page->m_helpBox = helpBox;
    b.page->m_fullHeight = fullHeight;
  };
  // The font is read from the resources that InitMenu handed to the Menu, so it must be fetched
  // after InitMenu.
  VQFont* resultFont = m_menu->m_res.fonts[MENU_FONT_HELP];

  b.Page(2, Text(1100), pl);
  b.Item(0, 1103, 15, 0, 1113);
  b.Item(0, 1102, 11, 0, 1112);
  b.Item(0, 1101, 9, 0, 1111);
  b.Empty();
  // A target is a page number combined with MENU_TARGET_FOCUS_RESET. The page part is read back
  // through MENU_TARGET_PAGE_MASK in the race-page check of OnMenuEvent.
  b.Back(100, 1 | MENU_TARGET_FOCUS_RESET);

  b.Page(15, Text(2500), pl);
  b.Item(101, 2501, 23, 0, 2511);
  b.Item(100, 2502, MENU_TARGET_STAY_ON_PAGE, 0, 2512);
  b.Empty();
  b.Back(100, 1 | MENU_TARGET_FOCUS_RESET);

  b.Page(16, Text(2600), pl);
  b.Line(2601);
  b.Lines(2602, 2603);
  b.Empty();
  b.Item(110, 2604, 15, 0, 2611);
  b.Item(111, 102, 15 | MENU_TARGET_FOCUS_RESET, 0, 2611);

  b.Page(47, Text(5500), pl);
  b.Empty();
  b.Back(100, 15 | MENU_TARGET_FOCUS_RESET);

  b.Page(3, Text(1200), pl);
  b.Item(290, 1201, 34, 0, 1211);
  b.Item(291, 1202, 39, 0, 1212);
  b.Item(292, 1203, 35, 0, 1213);
  b.Empty();
  b.Back(100, 1 | MENU_TARGET_FOCUS_RESET, 293);

  b.Page(35, Text(1200), pl);
  b.Item(57, 103, kStartOrLeave, 0, 153);
  // The two class and colour pairs are items 52/53 for the first player and 54/55 for the second.
  // The colour choices start with a count of 0 and get their skins when the class and colour items
  // are shown.
  b.Choice(52, 180, s.classNames, classCount, MENU_TARGET_STAY_ON_PAGE);
  b.Choice(53, 182, s.skins1, 0, MENU_TARGET_STAY_ON_PAGE, 157);
  b.Choice(54, 183, s.classNames, classCount, MENU_TARGET_STAY_ON_PAGE);
  b.Choice(55, 185, s.skins2, 0, MENU_TARGET_STAY_ON_PAGE, 157);
  // The track choice uses kTrackStay as its target, while the other choices use
  // MENU_TARGET_STAY_ON_PAGE.
  b.Choice(56, 104, s.trackNames, trackCount, kTrackStay, 154);
  b.Choice(51, 108, six, m_lengthChoices.count, MENU_TARGET_STAY_ON_PAGE, 158);
  // The weather choice has no texts until MENU_SHOWN, when OnMenuEvent points it at s.weathers for
  // the profile's track.
  b.Choice(59, 132, nullptr, 0, MENU_TARGET_STAY_ON_PAGE, 133);
  b.Empty();
  b.Back(100, 3 | MENU_TARGET_FOCUS_RESET, 58);

  b.Page(34, Text(4400), nl);
  // Page 34's layout flags: the extra row and the help box are on, wide and full height are off.
  flags(true, false, true, false);
  b.Item(274, 103, kStartOrLeave, 0, 153);
  b.Item(279, 4401, MENU_TARGET_STAY_ON_PAGE, 0, 4411);
  b.Choice(271, 105, s.classNames, classCount, MENU_TARGET_STAY_ON_PAGE);
  b.Choice(272, 107, s.skins1, 0, MENU_TARGET_STAY_ON_PAGE, 157);
  b.Choice(273, 104, s.trackNames, trackCount, kTrackStay, 154);
  b.Choice(270, 108, six, m_lengthChoices.count, MENU_TARGET_STAY_ON_PAGE, 158);
  b.Choice(276, 110, two, m_choices2.count, MENU_TARGET_STAY_ON_PAGE, 160);
  b.Choice(278, 132, nullptr, 0, MENU_TARGET_STAY_ON_PAGE, 133);
  b.Empty();
  b.Back(100, 41 | MENU_TARGET_FOCUS_RESET, 275);

  b.Page(4, Text(1300), pl);
  b.Item(0, 1309, 13, 0, 1319);
  b.Item(0, 1301, 5, 0, 1311);
  b.Item(0, 1302, 6, 0, 1312);
  b.Item(0, 1303, 7, 0, 1313);
  b.Empty();
  b.Back(100, 1 | MENU_TARGET_FOCUS_RESET);

  b.Page(13, Text(2300), pl);
  b.Choice(80, 2301, s.profileNames, profileCount, MENU_TARGET_STAY_ON_PAGE, 2311);
  b.Choice(81, 2302, s.profileNames, profileCount, MENU_TARGET_STAY_ON_PAGE, 2312);
  b.Empty();
  b.Item(0, 2303, 14, 0, 2313);
  b.Empty();
  b.Back(100, 4 | MENU_TARGET_FOCUS_RESET);

  // The placeholder is written into newProfileName before item 90 shows it. OnMenuEvent writes it
  // again each time the item is shown.
  std::snprintf(s.newProfileName, sizeof s.newProfileName, "%s", Text(2409));
  b.Page(14, Text(2400), pl);
  b.Action(90, 2401, s.newProfileName, false, MENU_TARGET_STAY_ON_PAGE, 2411);
  b.Integer(91, 2402, PLAYER_NUMBER_MIN, PLAYER_NUMBER_MAX, 2412);
  b.Empty();
  b.Item(92, 2403, kTextField);
  // The back item is added only when at least one player exists.
  if (m_playerCount > 0) b.Back(102, 13 | MENU_TARGET_FOCUS_RESET);

  b.Page(18, Text(2700), nullptr);
  b.Line(2701);
  b.Lines(2702, 2703);
  b.Empty();
  b.Back(101, 14 | MENU_TARGET_FOCUS_RESET, 0, 2711);

  b.Page(19, Text(2800), nullptr);
  b.Line(2801);
  b.Lines(2802, 2803);
  b.Empty();
  b.Back(101, 14 | MENU_TARGET_FOCUS_RESET, 0, 2811);

  b.Page(26, Text(3500), nullptr);
  b.Line(3501);
  b.Lines(3502, 3505);
  b.Empty();
  b.Back(101, 1 | MENU_TARGET_FOCUS_RESET, 0, 3511);

  b.Page(17, Text(2900), nullptr);
  b.Line(2901);
  b.Lines(2902, 2903);
  b.Empty();
  b.Back(101, 14 | MENU_TARGET_FOCUS_RESET);

  b.Page(5, Text(3600), pl);
  b.Item(40, 3601, 12, 0, 3611);
  b.Item(41, 3602, 12, 0, 3612);
  b.Empty();
  b.Back(100, 4 | MENU_TARGET_FOCUS_RESET, 42);

  b.Page(12, Text(1400), pl);
  // Each row holds an item id and a text id. The item id minus 30 picks the item's buffer in
  // actionBuffers, so these ids must stay within 30 to 39.
  static const int32_t kControlItems[10][2] = {{30, 1403}, {31, 1404}, {32, 1401}, {33, 1402},
                                               {39, 1410}, {37, 1407}, {34, 1408}, {35, 1406},
                                               {36, 1405}, {38, 1409}};
  s.bindingNames.clear();
  // Every name is pushed before data() is taken below. Any later push could move the vector's
  // storage and leave the items' otherTexts pointing at freed memory.
  for (uint32_t code = 1; code <= uint32_t(INPUTCODE_KEY_LAST); ++code)
    if (*InputCodeName(code)) s.bindingNames.push_back(InputCodeName(code));
  // Each control item shows its own action buffer, and all of them share the one list of input
  // names.
  for (const auto& c : kControlItems)
    if (MenuItem* item =
            b.Action(c[0], c[1], s.actionBuffers[c[0] - 30], false, MENU_TARGET_STAY_ON_PAGE);
        item && item->value) {
      item->value->otherTexts = s.bindingNames.data();
      item->value->otherCount = int32_t(s.bindingNames.size());
    }
  b.Item(43, 1413, MENU_TARGET_STAY_ON_PAGE, 0, 1415);
  b.Item(44, 1414, MENU_TARGET_STAY_ON_PAGE, 0, 1416);
  b.Back(100, 5 | MENU_TARGET_FOCUS_RESET);

  b.Page(6, Text(1500), pl);
  b.Action(181, 1502, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1512);
  b.Action(180, 1501, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1511);
  b.Action(183, 1503, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1513);
  b.Action(184, 1504, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1514);
  // The gamma slider is added only when gammaControl is set.
  if (s.gammaControl) b.Slider(185, 1505, 0.5f, 0.05f, 1515);
  b.Empty();
  b.Back(100, 4 | MENU_TARGET_FOCUS_RESET, 182);

  b.Page(7, Text(1600), pl);
  b.Slider(10, 1601, 1.0f, 0.1f, 1611);
  b.Slider(11, 1602, 1.0f, 0.1f, 1612);
  b.Slider(15, 1605, 1.0f, 0.1f, 1615);
  b.Slider(12, 1603, 1.0f, 0.1f, 1613);
  b.Slider(13, 1604, 1.0f, 0.1f, 1614);
  b.Empty();
  b.Action(17, 1606, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1616);
  b.Action(18, 1607, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1617);
  b.Action(19, 1608, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1618);
  b.Action(20, 1609, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1619);
  b.Empty();
  b.Item(16, 129, MENU_TARGET_STAY_ON_PAGE, 0, 1623);
  b.Back(100, 4 | MENU_TARGET_FOCUS_RESET, 14);

  b.Page(9, Text(2000), pl);
  b.Item(24, 103, kStartOrLeave, 0, 153);
  b.Choice(21, 105, s.classNames, classCount, MENU_TARGET_STAY_ON_PAGE);
  b.Choice(22, 107, s.skins1, 0, MENU_TARGET_STAY_ON_PAGE, 157);
  b.Choice(23, 104, s.trackNames, trackCount, kTrackStay, 154);
  b.Choice(26, 109, three, m_choices3.count, MENU_TARGET_STAY_ON_PAGE, 159);
  b.Choice(27, 132, nullptr, 0, MENU_TARGET_STAY_ON_PAGE, 133);
  b.Empty();
  b.Back(100, 2 | MENU_TARGET_FOCUS_RESET, 25);

  b.Page(11, Text(2200), pl);
  b.Item(5, 103, kStartOrLeave, 0, 153);
  b.Choice(2, 105, s.classNames, classCount, MENU_TARGET_STAY_ON_PAGE);
  b.Choice(3, 107, s.skins1, 0, MENU_TARGET_STAY_ON_PAGE, 157);
  b.Choice(4, 104, s.trackNames, trackCount, kTrackStay, 154);
  b.Choice(1, 108, six, m_lengthChoices.count, MENU_TARGET_STAY_ON_PAGE, 158);
  b.Choice(7, 110, two, m_choices2.count, MENU_TARGET_STAY_ON_PAGE, 160);
  b.Integer(8, 2201, 1, int32_t(PROGRAM_MAX_OPPONENTS), 2211);
  b.Choice(9, 132, nullptr, 0, MENU_TARGET_STAY_ON_PAGE, 133);
  b.Empty();
  b.Back(100, 2 | MENU_TARGET_FOCUS_RESET, 6);

  b.Page(21, "blah", pl);
  b.Choice(140, 105, s.classNames, classCount, MENU_TARGET_STAY_ON_PAGE);
  b.Choice(141, 107, s.skins1, 0, MENU_TARGET_STAY_ON_PAGE, 157);
  // The columns are item id, text id, target and help id. These three items are built as Action
  // items and then disabled and made unselectable, so they only show their values.
  static const int32_t kLocked[3][4] = {{142, 104, kTrackStay, 3211},
                                        {143, 108, MENU_TARGET_STAY_ON_PAGE, 3212},
                                        {144, 110, MENU_TARGET_STAY_ON_PAGE, 3213}};
  for (const auto& c : kLocked) {
    if (MenuItem* item = b.Action(c[0], c[1], nullptr, true, c[2], c[3])) {
      item->disabled = 1;
      item->selectable = 0;
    }
  }
  if (MenuItem* item = b.Choice(148, 132, nullptr, 0, MENU_TARGET_STAY_ON_PAGE, 133)) {
    item->disabled = 1;
    item->selectable = 0;
  }
  b.Empty();
  b.Item(145, 3201, MENU_TARGET_STAY_ON_PAGE, 0, 3214);
  b.Item(147, 3204, MENU_TARGET_STAY_ON_PAGE, 0, 3217);
  b.Item(146, 3202, 15, 0, 3215);

  b.Page(24, Text(3300), nullptr);
  b.Line(3301);
  b.Lines(3302, 3303);
  b.Lines(3305, 3305);
  b.Empty();
  b.Item(150, 3304, kStartOrLeave, 0, 3311);
  b.Item(151, 102, 21 | MENU_TARGET_FOCUS_RESET, 0, 3311);

  b.Page(23, Text(3000), pl);
  flags(false, true, false, false);
  // `b.page` is used directly here, unlike in the flags lambda.
  b.page->m_focusLast = 1;
  for (int i = 0; i < 12; ++i) b.Empty();
  b.Item(130, 161, MENU_TARGET_STAY_ON_PAGE);
  b.Item(131, 162, MENU_TARGET_STAY_ON_PAGE);
  b.Item(132, 101, 21);
  // Result pages place text blocks at fixed pixel positions in the help font. The twelve blank
  // rows above put the buttons below the blocks.
  b.Block(Text(8003), 50, 295, 600, 22, resultFont);
  b.Block(s.resultsText[0], 50, 50, 600, 240, resultFont);
  b.Block(s.resultsText[1], 50, 50, 600, 240, resultFont);

  b.Page(22, Text(3100), pl);
  flags(false, true, false, false);
  b.page->m_focusLast = 1;
  for (int i = 0; i < 12; ++i) b.Empty();
  b.Item(122, 125, kBackToRace);
  b.Item(120, 101, kBackToRace);
  b.Block(Text(8002), 30, 275, 700, 22, resultFont);
  b.Block(s.resultsText[0], 30, 30, 700, 240, resultFont);
  b.Block(s.resultsText[1], 30, 30, 700, 240, resultFont);

  b.Page(25, Text(3400), pl);
  flags(false, true, false, false);
  for (int i = 0; i < 12; ++i) b.Empty();
  b.Item(170, 101, kBackToRace);
  b.Block("", 40, 255, 600, 22, resultFont);
  for (int i = 0; i < 3; ++i) b.Block(s.resultsText[i], 40, 10, 600, 240, resultFont);

  b.Page(27, Text(3700), pl);
  flags(false, false, true, true);
  b.Item(210, 101, 21 | MENU_TARGET_FOCUS_RESET, 0, 3711);

  std::snprintf(s.loadingTitle, sizeof s.loadingTitle, "%s", Text(3800));
  // Page 28 has an empty caption and no items. Its loading title is its subtitle, and it is logged
  // through m_barePageShown rather than through a MENU_SHOWN item event.
  b.Page(28, "", s.loadingTitle);
  flags(false, false, false, false);

  b.Page(29, Text(3900), nullptr);
  flags(false, false, false, false);
  b.Line(3901);
  b.Lines(3902, 3904);
  b.Empty();
  b.Item(220, 101, 27);

  b.Page(30, Text(4000), nullptr);
  flags(false, false, false, false);
  b.Line(4001);
  b.Lines(4002, 4003);
  b.Empty();
  b.Item(230, 131, kQuit);
  b.Item(231, 102, 1 | MENU_TARGET_FOCUS_RESET);

  b.Page(31, Text(4100), nullptr);
  flags(false, false, false, false);
  b.Line(4101);
  b.Lines(4102, 4104);
  b.Empty();
  b.Item(240, 101, 21);

  b.Page(32, Text(4200), nullptr);
  flags(false, false, false, true);
  b.Item(250, 4201, kTextField);
  b.Item(251, 100, 1 | MENU_TARGET_FOCUS_RESET);

  b.Page(33, Text(4300), pl);
  flags(false, true, false, false);
  for (int i = 0; i < 11; ++i) b.Empty();
  b.Item(260, 100, 1 | MENU_TARGET_FOCUS_RESET);
  // MenuState keeps the records page's heading and table blocks. DestroyMenus clears both pointers
  // along with the pages.
  s.recordsHeading = b.Block(s.page33Heading, 30, 218, 600, 22, resultFont);
  s.recordsTable = b.Block(s.resultsText[0], 30, 30, 600, 168, resultFont);
  b.Block(s.resultsText[1], 30, 30, 600, 168, resultFont);

  static const int32_t kNotices[3][3] = {{37, 4500, 0}, {46, 5400, 0}, {38, 4600, 300}};
  for (const auto& c : kNotices) {
    b.Page(c[0], Text(c[1]), nullptr);
    flags(false, false, false, false);
    b.Line(c[1] + 1);
    b.Lines(c[1] + 2, c[1] + 3);
    b.Empty();
    b.Item(c[2], 101, 3 | MENU_TARGET_FOCUS_RESET);
  }

  b.Page(41, Text(4900), nullptr);
  flags(false, false, false, false);
  b.Line(4901);
  b.Lines(4902, 4903);
  b.Empty();
  b.Item(331, 102, 34 | MENU_TARGET_FOCUS_RESET);
  b.Item(330, 4904, 3 | MENU_TARGET_FOCUS_RESET);

  b.Page(39, Text(4700), nl);
  b.Item(310, 4701, 3, 0, 4711);
  b.Item(311, 4702, 40, 0, 4712);
  b.Empty();
  b.Back(100, 3 | MENU_TARGET_FOCUS_RESET, 293);

  b.Page(40, Text(4800), nl);
  b.Action(320, 4801, s.addressText, false, MENU_TARGET_STAY_ON_PAGE, 4811);
  b.Empty();
  b.Item(322, 4803, 3 | MENU_TARGET_FOCUS_RESET);
  b.Item(323, 100, 3 | MENU_TARGET_FOCUS_RESET);

  s.page42Subtitle[0] = 0;
  b.Page(42, Text(5000), s.page42Subtitle);
  flags(false, false, false, false);

  b.Page(45, Text(5300), nl);
  flags(false, false, false, false);
  b.Line(5310);
  b.Empty();
  b.Item(350, 102, 39 | MENU_TARGET_FOCUS_RESET);

  b.Page(43, Text(5100), nl);
  flags(false, false, false, false);
  // When page43Line is empty, a single space is used as the label, so the row is added with a
  // non-empty label. That row is then made unselectable.
  if (b.page &&
      b.page->AddItem(0, s.page43Line[0] ? s.page43Line : " ", MENU_TARGET_STAY, 0, nullptr))
    b.page->m_items[b.page->m_itemCount - 1]->selectable = 0;
  b.Empty();
  b.Back(101, 3 | MENU_TARGET_FOCUS_RESET);

  b.Page(44, Text(5200), nullptr);
  flags(false, false, false, false);
  b.Line(5201);
  b.Lines(5202, 5204);
  b.Empty();
  b.Item(340, 101, 3);

  b.Page(36, Text(1500), pl);
  b.Action(184, 1504, nullptr, true, MENU_TARGET_STAY_ON_PAGE, 1514);
  if (s.gammaControl) b.Slider(185, 1505, 0.5f, 0.05f, 1515);
  b.Empty();
  b.Back(100, 4 | MENU_TARGET_FOCUS_RESET, 182);

  b.Page(48, Text(5600), pl);
  flags(false, false, true, true);
  b.Item(380, 101, 21 | MENU_TARGET_FOCUS_RESET);

  b.Page(49, Text(5700), nullptr);
  flags(false, false, false, false);
  b.Line(5701);
  b.Lines(5702, 5704);
  b.Empty();
  b.Item(390, 101, 1);

  b.Page(50, Text(5800), nullptr);
  b.Line(5801);
  b.Lines(5802, 5803);
  b.Empty();
  b.Item(400, 101, 1 | MENU_TARGET_FOCUS_RESET, 0, 5804);
  b.Item(401, 102, 1 | MENU_TARGET_FOCUS_RESET, 0, 5805);

  b.Page(51, Text(5900), pl);
  b.Choice(510, 105, s.classNames, classCount, MENU_TARGET_STAY_ON_PAGE, 5911);
  b.Empty();
  b.Item(511, 5902, 1 | MENU_TARGET_FOCUS_RESET, 0, 5912);
  b.Back(100, 1 | MENU_TARGET_FOCUS_RESET);

  std::snprintf(s.skinNameText, sizeof s.skinNameText, "%s", Text(6204));
  b.Page(54, Text(6200), pl);
  b.Action(520, 6201, s.skinNameText, false, MENU_TARGET_STAY_ON_PAGE, 6211);
  b.Empty();
  b.Item(521, 6202, 1 | MENU_TARGET_FOCUS_RESET, 0, 6212);
  b.Item(522, 6203, 1 | MENU_TARGET_FOCUS_RESET, 0, 6213);

  b.Page(53, Text(6000), nullptr);
  b.Line(6001);
  b.Lines(6002, 6003);
  b.Empty();
  b.Back(101, 54 | MENU_TARGET_FOCUS_RESET, 0, 6011);

  b.Page(52, Text(6100), nullptr);
  b.Line(6101);
  b.Lines(6102, 6103);
  b.Empty();
  b.Back(101, 54 | MENU_TARGET_FOCUS_RESET, 0, 6111);

  // menusBuilt is set before the areas build, so a later call returns at once even if an area's
  // build adds more pages.
  s.menusBuilt = 1;
  MenuAreas_RegisterGameAreas();
  // Areas are visited in registration order. An area without a build function is skipped.
  for (size_t i = 0; i < MenuAreas_Count(); ++i)
    if (const MenuArea* area = MenuAreas_Get(i); area->build) area->build(*this, *m_menu);
  return true;
}

// Release comes before delete. Every built flag and every page or block pointer into the freed
// Menu is then cleared, so the Build* methods start from scratch and OnMenuEvent never compares
// against freed pages.
void Program::DestroyMenus() {
  if (m_menu) {
    m_menu->Release();
    delete m_menu;
  }
  m_menu = nullptr;
  m_ms.menusBuilt = m_ms.sessionBuilt = m_ms.raceMenusBuilt = 0;
  m_ms.sessionPage = m_ms.racePage = nullptr;
  m_ms.recordsHeading = m_ms.recordsTable = nullptr;
}

// ---- set-up values -------------------------------------------------------------------------------

namespace {

}  // namespace

void Program::ClampSetup() {
  // Only the first two players' set-up values are checked.
  for (uint32_t i = 0; i < 2 && i < m_playerCount; ++i) {
    Player& player = *m_players[i];
    PlayerProfile& p = player.m_profile;
    // A value the menus have no entry for goes to the nearest one, and the log says so: the
    // profile saved later holds the new value.
    const auto clamp = [&](const char* field, int32_t& value, int32_t count) {
      const int32_t was = value;
      value = Menu_ClampIndex(value, count);
      if (value != was)
        Log("Profile '%s': %s %d out of range, set to %d", player.m_name, field, int(was),
            int(value));
    };
    // The order matters. normal_frame is clamped before it indexes m_classes for the skin count.
    // normal_track is clamped before FillWeatherChoices uses it to count the weathers.
    clamp("normal_frame", p.normal_frame, int32_t(m_classCount));
    // With no classes, the skin count is 0 and no class is indexed.
    const int32_t skins = m_classCount ? int32_t(m_classes[p.normal_frame]->m_skins.size()) : 0;
    clamp("normal_color", p.normal_color, skins);
    clamp("normal_track", p.normal_track, int32_t(m_trackCount));
    clamp("normal_length", p.normal_length, int32_t(PROGRAM_RACE_LENGTHS));
    const int32_t opponents = p.normal_opponents;
    // Opponents are clamped by hand to the range 1 to PROGRAM_MAX_OPPONENTS. For example, 0
    // becomes 1 and is logged.
    if (p.normal_opponents < 1) p.normal_opponents = 1;
    if (p.normal_opponents > int32_t(PROGRAM_MAX_OPPONENTS))
      p.normal_opponents = int32_t(PROGRAM_MAX_OPPONENTS);
    if (p.normal_opponents != opponents)
      Log("Profile '%s': normal_opponents %d out of range, set to %d", player.m_name,
          int(opponents), int(p.normal_opponents));
    clamp("normal_racetype", p.normal_racetype, int32_t(m_choices2.count));
    clamp("ghost_mode", p.ghost_mode, int32_t(m_choices3.count));
    // FillWeatherChoices also rebuilds MenuState's weather list. After this loop, that list
    // belongs to the last checked player's track.
    const int32_t weathers = int32_t(FillWeatherChoices(p.normal_track));
    clamp("normal_weather", p.normal_weather, weathers);
  }
}

// Rebuilds MenuState's weather list for one track and returns its length, which is always at least
// 1. Named variants come first, each shown by its display name when it has one, and an entry for a
// random weather comes last. For example, three named variants give four entries, with the random
// one at index 3. A track outside the database, or no database at all, gives only the random
// entry.
uint32_t Program::FillWeatherChoices(int32_t track) {
  MenuState& s = m_ms;
  s.weatherTexts.clear();
  if (m_weather && track >= 0 && size_t(track) < m_weather->m_trackVariants.size()) {
    for (const TrackWeatherVariant& v : m_weather->m_trackVariants[size_t(track)]) {
      if (v.name.empty()) continue;
      // The named variants stop one short of MENUSTATE_MAX_WEATHERS, so the random entry always
      // fits.
      if (s.weatherTexts.size() >= MENUSTATE_MAX_WEATHERS - 1) break;
      s.weatherTexts.push_back(v.display.empty() ? v.name : v.display);
    }
  }
  // The last entry stands for a weather drawn at random.
  const char* random = m_texts ? m_texts->GetByKey("random") : "";
  // A "random" text from the key table is preferred. When it is empty, text 133 is used instead.
  s.weatherTexts.emplace_back(*random ? random : Text(133));
  // The c_str pointers are taken only after the last push, because each push may move the strings
  // that earlier pointers would refer to.
  for (size_t i = 0; i < s.weatherTexts.size(); ++i) s.weathers[i] = s.weatherTexts[i].c_str();
  return uint32_t(s.weatherTexts.size());
}

// ---- the handler ---------------------------------------------------------------------------------

namespace {

// These sets match the item ids given to the class, colour, track and weather choices in the
// trees. Items 54 and 55 of the second player are tested separately in OnMenuEvent.
bool IsClassItem(int32_t id) {
  return id == 2 || id == 21 || id == 52 || id == 140 || id == 271 || id == 510;
}
bool IsColourItem(int32_t id) { return id == 3 || id == 22 || id == 53 || id == 141 || id == 272; }
bool IsTrackItem(int32_t id) { return id == 4 || id == 23 || id == 56 || id == 142 || id == 273; }
bool IsWeatherItem(int32_t id) { return id == 9 || id == 27 || id == 59; }

// The class that championships open last: choosing it needs the first player to have it.
constexpr int32_t kLockedStepClass = 10;

// A class counts as open only for a real player, an index from 0 to below PROFILE_MAX_CLASSES, and
// a set entry in the first profile's unlocked_cars.
bool ClassOpen(const Player* player, int32_t cls) {
  return player && cls >= 0 && cls < PROFILE_MAX_CLASSES && player->m_profile.unlocked_cars[cls];
}

// The start item below a set-up page's class item.
int32_t StartItemOf(int32_t classItem) {
  // For example, class item 21 gives start item 24. Class items of pages without a start item give
  // 0, and ApplyClassLock then leaves starts alone.
  return classItem == 2 ? 5 : classItem == 21 ? 24 : classItem == 52 ? 57 : 0;
}

// The count is stored first, and then the index is clamped to it. A null value record does
// nothing.
void SetChoice(MenuValue* v, int32_t index, int32_t count) {
  if (!v) return;
  v->choiceCount = count;
  v->choice = Menu_ClampIndex(index, count);
}

}  // namespace

// Handlers are tried in a chain: set-up pages, session page, typed texts, pause page, then
// single-page cases. The first one that claims the event sets `served` and the rest are skipped.
// Unclaimed events go to the registered areas. Every activation then passes the race-page redirect
// and RunTargetTail, whoever handled it.
void Program::OnMenuEvent(MenuPage* page, MenuItem* item, uint32_t event) {
  // Event codes above MENU_FOCUS_LOST are ignored, as are events without a page, an item or a
  // menu.
  if (!page || !item || event > MENU_FOCUS_LOST || !m_menu) return;
  MenuState& s = m_ms;
  Player* p1 = m_playerCount > 0 ? m_players[0] : nullptr;
  Player* p2 = m_playerCount > 1 ? m_players[1] : nullptr;
  const int32_t id = item->id;
  MenuValue* v = item->value;
  bool served = false;
  // Pages 9, 11, 35 and 51 hold the race set-up choices.
  const bool setupPage =
      page->m_id == 9 || page->m_id == 11 || page->m_id == 35 || page->m_id == 51;
  if (event == MENU_SHOWN) {
    // The game log follows the pages in the order they are shown.
    uint32_t first = 0;
    while (first < page->m_itemCount && !page->m_items[first]->label[0]) ++first;
    // A page's line under its title (the player's name on most pages) is logged with it.
    if (first < page->m_itemCount && page->m_items[first] == item) {
      if (page->m_subtitle && page->m_subtitle[0])
        Log("Menu page %d '%s' (%s)", page->m_id, page->m_caption, page->m_subtitle);
      else
        Log("Menu page %d '%s'", page->m_id, page->m_caption);
    }
  }

  // Race set-up pages.
  if (setupPage && p1) {
    PlayerProfile& prof = p1->m_profile;
    served = true;
    // Item 54 is the second player's class. Its colour item is 55, while the others use id + 1: 2
    // gives 3, 21 gives 22, 52 gives 53. Item 510 has no colour item.
    if (IsClassItem(id) || id == 54) {
      const bool second = id == 54;
      int32_t& menuClass = second ? s.menuClass2 : s.menuClass;
      // Without a second player, item 54 reads and writes the first player's profile.
      PlayerProfile& owner = second && p2 ? p2->m_profile : prof;
      MenuItem* colour = page->GetItem(second ? 55 : id + 1);
      if (id == 510) colour = nullptr;
      const char** skins = second ? s.skins2 : s.skins1;
      // Refills the skin names for a newly chosen class and clamps the colour index to its count.
      // For example, colour 5 moving to a class with 3 skins is clamped by Menu_ClampIndex to that
      // count.
      auto fillSkins = [&](int32_t cls) {
        if (!colour || !colour->value || m_classCount == 0) return;
        const RacingClass* c = m_classes[cls];
        const uint32_t n = uint32_t(c->m_skins.size()) < MENUSTATE_MAX_CHOICES
                               ? uint32_t(c->m_skins.size())
                               : MENUSTATE_MAX_CHOICES;
        for (uint32_t i = 0; i < n; ++i) skins[i] = c->m_skins[i]->name;
        int32_t& menuColor = second ? s.menuColor2 : s.menuColor;
        menuColor = Menu_ClampIndex(menuColor, int32_t(n));
        SetChoice(colour->value, menuColor, int32_t(n));
        page->RefreshItem(colour);
      };
      switch (event) {
        case MENU_SHOWN: {
          // On showing, the class comes from the profile and the colour index is set before the
          // car is drawn, so the first car shown wears the profile's skin.
          menuClass = Menu_ClampIndex(owner.normal_frame, int32_t(m_classCount));
          if (v) SetChoice(v, menuClass, int32_t(m_classCount));
          // The car wears the profile's skin from the start (the colour item below is shown
          // after this one).
          int32_t& menuColor = second ? s.menuColor2 : s.menuColor;
          if (m_classCount > 0)
            menuColor =
                Menu_ClampIndex(owner.normal_color, int32_t(m_classes[menuClass]->m_skins.size()));
          (second ? s.car2 : s.car1).shown = 1;
          ShowMenuCar(uint32_t(menuClass), second ? 1 : 0,
                      uint32_t(second ? s.menuColor2 : s.menuColor), 1.0f);
          ApplyClassLock(page, item, menuClass);
          break;
        }
        case MENU_HIDDEN:
          // Hiding writes the menu's class back into the profile. ClampSetup later keeps it within
          // the range of loaded classes.
          owner.normal_frame = menuClass;
          (second ? s.car2 : s.car1).shown = 0;
          break;
        case MENU_DECREASE:
        case MENU_INCREASE:
          if (m_classCount <= 1 || !v) break;
          // The class that only the grand championship opens is stepped over until then.
          if (v->choice == kLockedStepClass && !ClassOpen(p1, kLockedStepClass)) {
            if (event == MENU_INCREASE)
              v->choice = v->choiceCount > kLockedStepClass + 1 ? kLockedStepClass + 1 : 0;
            else
              v->choice = kLockedStepClass - 1;
            page->RefreshItem(item);
          }
          menuClass = Menu_ClampIndex(v->choice, int32_t(m_classCount));
          fillSkins(menuClass);
          // Item 510 never changes the start item or the class help, because it belongs to page
          // 51.
          if (id != 510) ApplyClassLock(page, item, menuClass);
          ShowMenuCar(uint32_t(menuClass), second ? 1 : 0,
                      uint32_t(second ? s.menuColor2 : s.menuColor), id == 510 ? 1.0f : 0.45f);
          break;
        case MENU_FOCUS_GAINED:
          (second ? s.car2 : s.car1)
              .Fade(id == 510 ? (second ? s.car2 : s.car1).fadeDirection : -1.0f);
          (second ? s.car2 : s.car1).Slide(1.0f);
          if (id != 510 && m_classCount > 0)
            ApplyClassLock(page, item, Menu_ClampIndex(menuClass, int32_t(m_classCount)));
          break;
        case MENU_FOCUS_LOST:
          if (id != 510) (second ? s.car2 : s.car1).Fade(1.0f);
          (second ? s.car2 : s.car1).Slide(-1.0f);
          break;
        default: break;
      }
    } else if (IsColourItem(id) || id == 55) {
      const bool second = id == 55;
      PlayerProfile& owner = second && p2 ? p2->m_profile : prof;
      int32_t& menuColor = second ? s.menuColor2 : s.menuColor;
      // The colour follows the class held in MenuState, clamped again in case the class count
      // changed.
      const int32_t cls =
          Menu_ClampIndex(second ? s.menuClass2 : s.menuClass, int32_t(m_classCount));
      const int32_t skins = m_classCount ? int32_t(m_classes[cls]->m_skins.size()) : 0;
      switch (event) {
        case MENU_SHOWN: {
          const char** list = second ? s.skins2 : s.skins1;
          // At most MENUSTATE_MAX_CHOICES skin names are copied, which is the size of the skins
          // arrays.
          for (int32_t i = 0; i < skins && i < int32_t(MENUSTATE_MAX_CHOICES); ++i)
            list[i] = m_classes[cls]->m_skins[size_t(i)]->name;
          menuColor = Menu_ClampIndex(owner.normal_color, skins);
          SetChoice(v, menuColor, skins);
          break;
        }
        case MENU_HIDDEN: owner.normal_color = menuColor; break;
        case MENU_DECREASE:
        case MENU_INCREASE:
          if (v) menuColor = Menu_ClampIndex(v->choice, skins);
          ShowMenuCar(uint32_t(cls), second ? 1 : 0, uint32_t(menuColor), 1.0f);
          break;
        case MENU_FOCUS_GAINED:
          (second ? s.car2 : s.car1).Fade(1.0f);
          (second ? s.car2 : s.car1).Slide(1.0f);
          break;
        case MENU_FOCUS_LOST:
          (second ? s.car2 : s.car1).Fade(1.0f);
          (second ? s.car2 : s.car1).Slide(-1.0f);
          break;
        default: break;
      }
    } else if (IsTrackItem(id)) {
      switch (event) {
        case MENU_SHOWN:
          s.menuTrack = Menu_ClampIndex(prof.normal_track, int32_t(m_trackCount));
          SetChoice(v, s.menuTrack, int32_t(m_trackCount));
          s.track.shown = 1;
          ShowMenuTrack(uint32_t(s.menuTrack));
          break;
        case MENU_HIDDEN:
          s.track.shown = 0;
          prof.normal_track = s.menuTrack;
          break;
        case MENU_DECREASE:
        case MENU_INCREASE: {
          if (!v) break;
          // A track change also rebuilds the weathers for the new track. Whichever of the weather
          // items 9, 27 and 59 is on this page keeps its previous index, clamped to the new count.
          s.menuTrack = Menu_ClampIndex(v->choice, int32_t(m_trackCount));
          ShowMenuTrack(uint32_t(s.menuTrack));
          // The weather list follows the track.
          const int32_t count = int32_t(FillWeatherChoices(s.menuTrack));
          s.menuWeather = Menu_ClampIndex(s.menuWeather, count);
          for (int32_t w : {9, 27, 59}) {
            if (MenuItem* weather = page->GetItem(w)) {
              weather->value->choiceTexts = s.weathers;
              SetChoice(weather->value, s.menuWeather, count);
              page->RefreshItem(weather);
            }
          }
          break;
        }
        case MENU_FOCUS_GAINED: s.track.Slide(1.0f); break;
        case MENU_FOCUS_LOST: s.track.Slide(-1.0f); break;
        default: break;
      }
    } else if (IsWeatherItem(id)) {
      if (event == MENU_SHOWN) {
        // The weather list is built from the profile's track, the same one the track item reads
        // when it is shown.
        const int32_t count =
            int32_t(FillWeatherChoices(Menu_ClampIndex(prof.normal_track, int32_t(m_trackCount))));
        v->choiceTexts = s.weathers;
        s.menuWeather = Menu_ClampIndex(prof.normal_weather, count);
        SetChoice(v, s.menuWeather, count);
      } else if (event == MENU_HIDDEN) {
        prof.normal_weather = s.menuWeather;
      } else if ((event == MENU_DECREASE || event == MENU_INCREASE) && v) {
        // The weather index is clamped to the item's own choice count, which SetChoice set from
        // the current list.
        s.menuWeather = Menu_ClampIndex(v->choice, v->choiceCount);
      }
    } else if (id == 1 || id == 51) {
      if (event == MENU_SHOWN) {
        s.menuLength = Menu_ClampIndex(prof.normal_length, int32_t(m_lengthChoices.count));
        SetChoice(v, s.menuLength, int32_t(m_lengthChoices.count));
      } else if (event == MENU_HIDDEN) {
        prof.normal_length = s.menuLength;
      } else if ((event == MENU_DECREASE || event == MENU_INCREASE) && v) {
        s.menuLength = Menu_ClampIndex(v->choice, int32_t(m_lengthChoices.count));
      }
    } else if (id == 7) {
      if (event == MENU_SHOWN) {
        s.menuRaceType = Menu_ClampIndex(prof.normal_racetype, int32_t(m_choices2.count));
        SetChoice(v, s.menuRaceType, int32_t(m_choices2.count));
      } else if (event == MENU_HIDDEN) {
        prof.normal_racetype = s.menuRaceType;
      } else if ((event == MENU_DECREASE || event == MENU_INCREASE) && v) {
        s.menuRaceType = Menu_ClampIndex(v->choice, int32_t(m_choices2.count));
      }
    } else if (id == 8) {
      // The opponent count shown is the profile's, clamped to the item's minimum and maximum. On
      // hiding, the item's value is written back.
      if (event == MENU_SHOWN && v) {
        int32_t n = prof.normal_opponents;
        if (n < v->minimum) n = v->minimum;
        if (n > v->maximum) n = v->maximum;
        v->value = n;
        std::snprintf(v->number, sizeof v->number, "%d", n);
      } else if (event == MENU_HIDDEN && v) {
        prof.normal_opponents = v->value;
      }
    } else if (id == 26) {
      if (event == MENU_SHOWN) {
        s.menuGhostMode = Menu_ClampIndex(prof.ghost_mode, int32_t(m_choices3.count));
        SetChoice(v, s.menuGhostMode, int32_t(m_choices3.count));
      } else if (event == MENU_HIDDEN) {
        prof.ghost_mode = s.menuGhostMode;
      } else if ((event == MENU_DECREASE || event == MENU_INCREASE) && v) {
        s.menuGhostMode = Menu_ClampIndex(v->choice, int32_t(m_choices3.count));
      }
    } else if (id == 24 || id == 5 || id == 57) {
      // The start items set the game mode on both showing and hiding: item 24 gives 1, item 5
      // gives 3, item 57 gives 2.
      if (event == MENU_SHOWN || event == MENU_HIDDEN) m_gameMode = id == 24 ? 1 : id == 5 ? 3 : 2;
    } else if (id == 511 && event == MENU_ACTIVATE) {
      // The editor runs once this frame pump has ended (RunMenus); the page stays until then.
      item->target = MENU_TARGET_STAY_ON_PAGE;
      m_skinClass = Menu_ClampIndex(s.menuClass, int32_t(m_classCount));
      m_skinEditorPending = 1;
      g_VQsystem.m_stop = 1;
    } else {
      // None of the ids above matched, so the event passes on to the following handlers.
      served = false;
    }
  }
  if (!served && page == s.sessionPage) {
    served = true;
    if (id == 72 && event == MENU_ACTIVATE) {
      m_gameMode = 5;
    } else if (id == 70 && event == MENU_SHOWN) {
      // Showing item 70 restarts the idle countdown at MENU_IDLE_SECONDS.
      s.idleCountdown = MENU_IDLE_SECONDS;
    } else if ((id == 70 || id == 79) && event == MENU_FOCUS_GAINED) {
      s.car1.shown = 1;
      s.car2.shown = 0;
    } else {
      served = false;
    }
  }
  // Page 3 only sets which menu cars are shown and leaves `served` false, so the event still
  // reaches the later handlers and the areas.
  if (!served && page->m_id == 3 && event == MENU_FOCUS_GAINED) {
    if (id == 290 || id == 291) {
      s.car1.shown = 1;
      s.car2.shown = 0;
    } else if (id == 292) {
      s.car1.shown = s.car2.shown = 1;
    }
  }
  // Typed texts: a new profile's name, an address, a painted skin's name.
  if (!served && (id == 90 || id == 320 || id == 520)) {
    // Item 90 edits newProfileName, 320 edits addressText, 520 edits skinNameText. Profile names
    // are limited to 15 characters and the others to their buffer size minus 2. For example, a
    // 32-byte address buffer allows 30.
    char* buffer = id == 90 ? s.newProfileName : id == 320 ? s.addressText : s.skinNameText;
    const size_t size = id == 90    ? sizeof s.newProfileName
                        : id == 320 ? sizeof s.addressText
                                    : sizeof s.skinNameText;
    const size_t limit = id == 90 ? 15 : size - 2;
    switch (event) {
      case MENU_SHOWN:
        // A field left without losing the focus still holds its glyph: it starts anew.
        if (s.field.text == buffer) s.field.End();
        if (id == 520) {
          std::snprintf(s.skinNameText, sizeof s.skinNameText, "%s", Text(6204));
          s.skinNameUntyped = true;
        }
        if (id == 90) std::snprintf(s.newProfileName, sizeof s.newProfileName, "%s", Text(2409));
        break;
      case MENU_FOCUS_GAINED:
        s.field.Begin(buffer, size, limit);
        page->RefreshItem(item);
        break;
      case MENU_DECREASE:
      case MENU_INCREASE:
        // Only the field that is currently being typed in moves its cursor. The item is refreshed
        // either way.
        if (s.field.text == buffer) s.field.Move(event == MENU_DECREASE ? -1 : 1);
        page->RefreshItem(item);
        break;
      case MENU_FOCUS_LOST:
        if (s.field.text == buffer) s.field.End();
        page->RefreshItem(item);
        break;
      case MENU_ACTIVATE:
        // Return ends the typing and goes on to the next item.
        if (id == 520) page->FocusItem(521);
        if (id == 90) page->FocusItem(91);
        break;
      default: break;
    }
    // An activation counts as served only for items 90 and 520. Activating item 320 goes on to the
    // later handlers and the areas.
    served = event != MENU_ACTIVATE || id == 520 || id == 90;
  }
  // The in-race pause page.
  if (!served && page == s.racePage) {
    served = true;
    switch (id) {
      case 160:
      case 164:
        if (event == MENU_SHOWN) {
          // In a network game only the host restarts the race (for everybody).
          const bool client = m_gameMode == 6 && !m_isHost;
          item->disabled = client ? 1 : 0;
          item->selectable = client ? 0 : 1;
          page->RefreshItem(item);
        } else if (event == MENU_ACTIVATE) {
          // The flag is set on activation, before RunTargetTail reaches MENU_TARGET_RESTART_GRID
          // and RestartRace.
          s.restartRebuildsGrid = id == 164 && m_gameMode == 3 ? 1 : 0;
        }
        break;
      case 162:
        if (event == MENU_ACTIVATE) ResumeRace();
        break;
      case 163:
        if (event == MENU_SHOWN) {
          // The help line says what leaving costs: in the two-race weekends of the grand
          // championship the race of the weekend, in the others the race itself.
          int32_t help = 1316;
          if (m_gameMode == 4 && p1) {
            const PlayerProfile& prof = p1->m_profile;
            // In game mode 4, a profile with champ_idx 10 gets help 1321 in race 0 and 1322
            // otherwise. Other championship indexes get 1323. Outside mode 4 the help stays 1316.
            help = prof.champ_idx == 10 ? (prof.champ_race == 0 ? 1321 : 1322) : 1323;
          }
          page->SetItemHelp(item, Text(help));
          // While the pause page is up, item 151 of page 24 leads to page 1.
          if (MenuPage* p24 = m_menu->FindPage(24))
            if (MenuItem* i151 = p24->GetItem(151)) i151->target = 1;
        } else if (event == MENU_ACTIVATE) {
          if (m_gameMode == 4) {
            // The target is chosen at activation, so RunTargetTail and the menu follow it. Mode 4
            // goes to page 24, a client goes to page 41, and everything else starts or leaves with
            // 1 as the page to return to.
            item->target = 24;
          } else if (m_gameMode == 6 && !m_isHost) {
            item->target = 41;  // a client asks before it leaves the game
          } else {
            item->target = kStartOrLeave;
            m_menuReturnPage = 1;
          }
        }
        break;
      default: served = false; break;
    }
  }
  if (!served && page->m_id == 22) {
    if (id == 122 && event == MENU_ACTIVATE) ResumeRace();
  }
  if (!served && page->m_id == 33 && id == 260 && event == MENU_SHOWN) FillTimeTable();
  if (!served && page->m_id == 32 && id == 250) {
    // The small game's page: the menu scene's controller gives way to it while it is shown.
    if (event == MENU_SHOWN) {
      s.ShowController(false);
      // smallGame[0] starts at 999. Each activation sets smallGame[1] to one more than
      // smallGame[0].
      s.smallGame[0] = 999;
      s.smallGame[1] = 0;
    } else if (event == MENU_ACTIVATE) {
      s.smallGame[1] = s.smallGame[0] + 1;
      Log("Small game: play (no game is installed)");
      // The item's target is overwritten, so activating it never leaves the page.
      item->target = MENU_TARGET_STAY_ON_PAGE;
    } else if (event == MENU_HIDDEN) {
      s.ShowController(true);
    }
  }
  if (!served && page->m_id == 54 && p1) {
    served = true;
    if (id == 521 && event == MENU_ACTIVATE) {
      // The typed name must be usable in a file name and new within the painted class
      // (letters in any case).
      std::string clean, reason;
      // skinNameUntyped is set when item 520 is shown and cleared here. A name obtained from
      // SkinFiles_OwnName then goes through the same checks as a typed one.
      if (s.skinNameUntyped) {
        // No name typed: the placeholder is no name. The skin gets one of the game's own,
        // whole and new within the class.
        const int32_t cls = Menu_ClampIndex(m_skinClass, int32_t(m_classCount));
        const std::string own =
            m_classCount > 0 ? SkinFiles_OwnName(m_classes[cls], p1->m_name) : std::string();
        std::snprintf(s.skinNameText, sizeof s.skinNameText, "%s", own.c_str());
        s.skinNameUntyped = false;
        Log("Skin saved without a typed name: named '%s'", s.skinNameText);
      }
      // An empty name leads to page 0x35, that is page 53. A name refused by SkinFiles_CheckName
      // shows its reason and keeps the page.
      if (!s.skinNameText[0]) {
        item->target = 0x35 | MENU_TARGET_FOCUS_RESET;
      } else if (!SkinFiles_CheckName(s.skinNameText, &clean, &reason)) {
        ShowMessage(reason.c_str(), Text(6200));
        item->target = MENU_TARGET_STAY_ON_PAGE;
      } else {
        const int32_t cls = Menu_ClampIndex(m_skinClass, int32_t(m_classCount));
        item->target = 1 | MENU_TARGET_FOCUS_RESET;
        // A clean name equal to an existing skin of the class, ignoring case, leads to page 0x34,
        // that is page 52. SaveSkin runs only when no such skin exists.
        if (m_classCount > 0)
          for (const Skin* skin : m_classes[cls]->m_skins)
            if (strcasecmp(skin->name, clean.c_str()) == 0)
              item->target = 0x34 | MENU_TARGET_FOCUS_RESET;
        if (item->target == (1 | MENU_TARGET_FOCUS_RESET) && !SaveSkin(clean.c_str(), &reason)) {
          ShowMessage(reason.c_str(), Text(6200));
          item->target = MENU_TARGET_STAY_ON_PAGE;
        }
      }
    } else if (id == 522 && event == MENU_ACTIVATE) {
      // Item 522 releases m_skinResult and then follows its target to page 1.
      m_skinResult.Release();
    } else {
      served = false;
    }
  }
  if (!served) {
    // Areas are asked in registration order. The first one that returns true ends the search.
    for (size_t i = 0; i < MenuAreas_Count(); ++i) {
      const MenuArea* area = MenuAreas_Get(i);
      if (area->onEvent && area->onEvent(*this, page, item, event)) break;
    }
  }
  // The check needs an activation during a race, a built pause page, a different current page, and
  // a target whose page part equals the pause page's id. For example, page 36's back item targets
  // 4 with a focus reset, which during a race shows the pause page rather than the options page 4.
  if (event == MENU_ACTIVATE && m_raceRunning && s.racePage && page != s.racePage &&
      item->target >= 0 && item->target < MENU_TARGET_STAY &&
      (item->target & MENU_TARGET_PAGE_MASK) == s.racePage->m_id) {
    // During a race the pages reached from the pause menu lead back to it, not to the main
    // menus' options page of the same number.
    page->Hide();
    s.racePage->Show();
    return;
  }
  // This runs after every handler above, so a target rewritten during this event is the one acted
  // on.
  if (event == MENU_ACTIVATE) RunTargetTail(item);
}

// Greys out the set-up page's start item when the chosen class is closed in the current game mode.
// It also sets the class item's help: text 130 for a closed class on item 2, and otherwise the
// text under the key "class_<name>_help".
void Program::ApplyClassLock(MenuPage* page, MenuItem* item, int32_t cls) {
  if (!page || !item || item->id == 510 || m_classCount == 0) return;
  // Menu_ClampIndex keeps the index within the loaded classes before m_classes is indexed below.
  cls = Menu_ClampIndex(cls, int32_t(m_classCount));
  Player* p1 = m_playerCount > 0 ? m_players[0] : nullptr;
  // Practice, two players and network play race every class; a single race and the other
  // modes only the classes the first player has opened.
  const bool lockable = m_gameMode != 1 && m_gameMode != 2 && m_gameMode != 6;
  const bool locked = lockable && !ClassOpen(p1, cls);
  const int32_t startId = StartItemOf(item->id);
  if (MenuItem* start = startId ? page->GetItem(startId) : nullptr) {
    start->disabled = locked ? 1 : 0;
    start->selectable = locked ? 0 : 1;
    page->RefreshItem(start);
  }
  if (locked && item->id == 2) {
    page->SetItemHelp(item, Text(130));
  } else {
    char key[CLASS_HELP_KEY_SIZE];
    // The key is cut to CLASS_HELP_KEY_SIZE characters by snprintf when a class name is long.
    std::snprintf(key, sizeof key, "class_%s_help", m_classes[cls]->m_name);
    page->SetItemHelp(item, m_texts->GetByKey(key));
  }
}

void Program::ResumeRace() {
  // Calls Pause(true) only when a session exists and its simulation reports that it is paused.
  if (m_raceSession && m_raceSession->GetSimulation().m_paused) Pause(true);
}

// Hides every page, records a championship restart request, and sets m_stop, so the request is
// acted on once the frame pump ends.
void Program::RestartRace() {
  if (m_menu) m_menu->HideAllPages();
  m_sessionRequest = SESSION_RESTART_CHAMP;
  g_VQsystem.m_stop = 1;
}

// Only the special targets are acted on here, matched by their exact value. Page-number targets
// fall to the default case and do nothing here.
void Program::RunTargetTail(MenuItem* item) {
  switch (item->target) {
    case kQuit:
      // Quitting also clears menuRunning before the quit request and the stop are set.
      m_ms.menuRunning = 0;
      m_sessionRequest = SESSION_QUIT;
      g_VQsystem.m_stop = 1;
      break;
    // Going back to the race only hides the pages. It makes no session request and does not stop
    // the frame pump.
    case kBackToRace: m_menu->HideAllPages(); break;
    case kStartOrLeave:
      m_menu->HideAllPages();
      // The pages are gone before the accept would sound: the start gives it itself.
      m_menu->PlaySound(MENU_SOUND_ACTION);
      m_sessionRequest = SESSION_RACE;
      g_VQsystem.m_stop = 1;
      break;
    case kRestart:
      m_menu->HideAllPages();
      m_sessionRequest = SESSION_RESTART;
      g_VQsystem.m_stop = 1;
      break;
    case MENU_TARGET_RESTART_GRID:
      // In a network game the host's restart restarts every machine's race.
      if (m_gameMode == 6 && m_net && m_net->IsHost()) m_net->RestartRace();
      RestartRace();
      break;
    default: break;
  }
}
