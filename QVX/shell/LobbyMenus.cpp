// The network play pages (game mode 6): page 3 hosts or joins, page 39 searches by the beacon
// or goes to page 40 for a typed address, page 34 is the lobby, page 41 asks before leaving,
// pages 38, 43, 45 and 46 end a game or an attempt. The lobby page carries text lines of its
// own: one per player of the game (name, class, ready) and the five chat lines with the entry.
#include "QVX/shell/LobbyMenus.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QVX/menu/Menu.h"
#include "QVX/menu/MenuAreas.h"
#include "QVX/race/Player.h"
#include "QVX/race/WeatherDatabase.h"
#include "QVX/shell/NetSession.h"
#include "QVX/shell/Program.h"
#include "QVX/shell/ProgramNetwork.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/devices/sound/VQDSoundDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/scene/VQViewport.h"
#include "Zentri/util/VQStrings.h"

namespace {

constexpr int32_t kLeaveRace = 0x40000;  // the menus' target that ends the running race
constexpr int32_t kLobbyPage = 34;
constexpr int32_t kSkippedClass = int32_t(NET_LOBBY_SKIPPED_CLASS);
constexpr int32_t kHostSettingItems[] = {270, 271, 273, 276, 278};
// Message strings of the lobby: the ready item's labels and help lines, a player's state.
constexpr int32_t kTextGetReady = 4401, kTextIsReady = 4402;
constexpr int32_t kTextGetReadyHelp = 4411, kTextIsReadyHelp = 4412;
constexpr int32_t kTextReady = 8013, kTextNotReady = 8014, kTextChatHint = 8015;

struct LobbyState {
  const Program* owner = nullptr;
  char players[LOBBY_PLAYER_LINES][96] = {};
  // Beside the lobby's window: the players to its left, the chat (and the line being typed)
  // to its right, each one text laid out (and wrapped) in its column.
  char playerPanel[LOBBY_PLAYER_LINES * 100] = {};
  char chatPanel[LOBBY_CHAT_LINES * 80 + LOBBY_CHAT_MAX + 8] = {};
  VQTextElement* playerText = nullptr;
  VQTextElement* chatText = nullptr;
  // Each other player's name, class and state beside its car, in its display slot.
  char slotPanel[MENUSTATE_LOBBY_SLOTS][100] = {};
  VQTextElement* slotText[MENUSTATE_LOBBY_SLOTS] = {};
  char entry[LOBBY_CHAT_MAX + 4] = {};  // "> " and the typed text while open
  bool entryOpen = false;
  bool startingRace = false;
  // Where the sides of the window leave too little room for a column (a wide page on a small
  // screen, or a name too long for the side), the lobby stands at the top of the screen, laid
  // out tightly enough to leave a band below it, and the players, the own car and the chat go
  // side by side in that band.
  bool below = false;
  int32_t alignV = 4, offsetY = 0;  // the page's own placement, for the columns beside it
  char laidOut[320] = {};           // the last layout logged
  std::string checkedTexts;         // the texts as they were last checked
};
LobbyState g_lobby;

Player* First(Program& p) { return p.m_playerCount > 0 ? p.m_players[0] : nullptr; }

void SetItemState(MenuPage* page, int32_t id, bool enabled) {
  MenuItem* item = page ? page->GetItem(id) : nullptr;
  if (!item) return;
  item->selectable = enabled ? 1 : 0;
  item->disabled = enabled ? 0 : 1;
  page->RefreshItem(item);
}

NetCarChoice OwnChoice(Program& p, bool ready) {
  NetCarChoice c = p.m_net ? p.m_net->GetOwnChoice() : NetCarChoice{};
  if (Player* p1 = First(p)) {
    Net_CopyText(c.name, sizeof c.name, p1->m_name);
    c.classIndex = uint8_t(Menu_ClampIndex(p1->m_profile.normal_frame, int32_t(p.m_classCount)));
    c.skinIndex = uint8_t(p1->m_profile.normal_color);
    c.carNumber = uint8_t(p1->m_profile.number);
  }
  c.ready = ready;
  return c;
}

void SendCarChoice(Program& p) {
  if (p.m_net) p.m_net->SetOwnCarChoice(OwnChoice(p, p.m_net->GetOwnChoice().ready));
}

void SendLobbySettings(Program& p) {
  Player* p1 = First(p);
  if (!p.m_net || !p.m_net->IsHost() || !p1) return;
  NetLobbySettings s;
  s.classIndex = uint8_t(Menu_ClampIndex(p1->m_profile.normal_frame, int32_t(p.m_classCount)));
  s.track = uint8_t(Menu_ClampIndex(p1->m_profile.normal_track, int32_t(p.m_trackCount)));
  s.length = uint8_t(p1->m_profile.normal_length);
  s.raceType = uint8_t(p1->m_profile.normal_racetype);
  s.weather = uint8_t(p1->m_profile.normal_weather);
  p.m_net->SetLobbySettings(s);
}

const char* ClassName(const Program& p, uint32_t index) {
  return index < p.m_classCount ? p.m_classes[index]->m_title.c_str() : "?";
}

const char* SkinName(const Program& p, uint32_t cls, uint32_t skin) {
  if (cls >= p.m_classCount || skin >= p.m_classes[cls]->m_skins.size()) return "-";
  return p.m_classes[cls]->m_skins[skin]->name;
}

// One line per member of the game: the own player first, then the others in id order, each
// with the car's class and colour and whether the player is ready.
void FillPlayerLines(Program& p) {
  for (auto& line : g_lobby.players) line[0] = 0;
  if (!p.m_net || !p.m_net->IsConnected()) return;
  const char* ready = p.Text(kTextReady);
  const char* waiting = p.Text(kTextNotReady);
  auto write = [&](char* line, const NetCarChoice& c, bool isReady) {
    std::snprintf(line, sizeof g_lobby.players[0], "%s (%s, %s)  %s", c.name,
                  ClassName(p, c.classIndex), SkinName(p, c.classIndex, c.skinIndex),
                  isReady ? ready : waiting);
  };
  const NetCarChoice& own = p.m_net->GetOwnChoice();
  write(g_lobby.players[0], own, p.m_net->IsHost() || own.ready);
  uint32_t line = 1;
  for (uint32_t i = 0; i < p.m_net->GetPeerCount() && line < LOBBY_PLAYER_LINES; ++i) {
    const NetPeer& peer = p.m_net->GetPeer(i);
    const bool isHost = p.m_net->IsHost() ? false : peer.id == 0;
    if (!peer.carChosen) {
      std::snprintf(g_lobby.players[line++], sizeof g_lobby.players[0], "%s", peer.choice.name);
      continue;
    }
    write(g_lobby.players[line++], peer.choice, isHost || peer.choice.ready);
  }
}

// Puts a column beside the lobby's window: left (or right) of it on the screen, from a little
// below the top of the screen (and `below` pixels further down); coordinates are the window's
// (y grows upward from its bottom).
void PlaceColumn(Program& p, VQTextElement* e, bool left, int32_t below = 0) {
  Menu* menu = p.m_menu;
  VQWindow* window = menu ? menu->m_window : nullptr;
  if (!e || !window || !e->m_font) return;
  int32_t sw = 0, sh = 0;
  menu->ScreenSize(&sw, &sh);
  const int32_t margin = 6;
  const int32_t room = left ? window->m_x : sw - window->m_x - window->m_width;
  const int32_t width = room - 2 * margin;
  const int32_t top = sh - window->m_y - 2 * int32_t(e->m_font->m_glyphHeight) - below;
  const int32_t height = top - (-window->m_y) - margin;  // down to the screen's bottom
  e->m_x = left ? -room + margin : window->m_width + margin;
  e->SetSize(width > 0 ? width : 1, height > 0 ? height : 1);
  e->m_y = top - (height > 0 ? height : 1);
}

// The peer shown in a display slot: the one the session gave that slot once its car was chosen.
const NetPeer* PeerInSlot(const Program& p, uint32_t slot) {
  if (!p.m_net || !p.m_net->IsConnected()) return nullptr;
  for (uint32_t i = 0; i < p.m_net->GetPeerCount(); ++i) {
    const NetPeer& peer = p.m_net->GetPeer(i);
    if (peer.carChosen && peer.lobbySlot == int32_t(slot)) return &peer;
  }
  return nullptr;
}

// Narrower than this, a column beside the window could not hold a player's lines.
constexpr int32_t kMinColumn = 120;

// Whether a text laid out in a rectangle of width x height from its line `first` on shows
// whole and inside it, as the element draws it.
bool Fits(VQTextElement* e, const char* text, int32_t width, int32_t height, uint32_t first = 0) {
  const int32_t position[2] = {0, 0}, size[2] = {width, height};
  std::vector<VQInkRect> ink;
  if (!e->m_font->InkInRect(text, position, size, first, e->m_alignment, &ink)) return false;
  for (const VQInkRect& r : ink)
    if (r.x0 < 0 || r.x1 > width || r.y0 < 0 || r.y1 > height) return false;
  return true;
}

// The height of whole lines a text takes laid out in a column of `width` (wrapped at its
// blanks); at most `limit`.
int32_t HeightFor(VQTextElement* e, const char* text, int32_t width, int32_t limit) {
  const int32_t line = std::max(1, int32_t(e->m_font->m_glyphHeight));
  for (int32_t h = line; h < limit; h += line)
    if (Fits(e, text, width, h)) return h;
  return limit;
}

// The chat shows its newest lines: it starts at the first line from which the rest fits its
// rectangle.
void ShowLastLines(VQTextElement* e) {
  if (!e || !e->m_font || !e->m_text) return;
  uint32_t first = 0;
  while (first < 64 && !Fits(e, e->m_text, e->m_width, e->m_height, first)) ++first;
  e->SetScrollLine(first);
}

// The width of a text's widest line.
int32_t WidestLine(const VQFont* font, const std::string& text) {
  int32_t widest = 0;
  for (size_t from = 0; from < text.size();) {
    const size_t end = std::min(text.find('\n', from), text.size());
    widest = std::max(widest, font->TextWidth(text.substr(from, end - from).c_str()));
    from = end + 1;
  }
  return widest;
}

// The width a column beside the window needs: each name, class and state of the players' lines
// there whole on a line of its own (the own car's class and colour may wrap at their blank),
// with room for a car at its side.
int32_t BesideColumn(Program& p, const VQFont* font, int32_t glyph) {
  int32_t widest =
      std::max(font->TextWidth(p.Text(kTextReady)), font->TextWidth(p.Text(kTextNotReady)));
  auto take = [&](const std::string& text) {
    widest = std::max(widest, font->TextWidth(text.c_str()));
  };
  if (Player* p1 = First(p)) {
    take(p1->m_name);
    const uint32_t cls =
        uint32_t(Menu_ClampIndex(p1->m_profile.normal_frame, int32_t(p.m_classCount)));
    take(std::string("(") + ClassName(p, cls) + ",");
    take(std::string(SkinName(p, cls, uint32_t(p1->m_profile.normal_color))) + ")");
  }
  for (uint32_t i = 0; p.m_net && i < p.m_net->GetPeerCount(); ++i) {
    const NetPeer& peer = p.m_net->GetPeer(i);
    take(peer.choice.name);
    if (peer.carChosen) take(std::string("(") + ClassName(p, peer.choice.classIndex) + ")");
  }
  return std::max(kMinColumn, widest + 6 + 2 * glyph);
}

// The lobby page placed for the columns: beside the window (its own placement) or, where a
// side is too narrow, at the top of the screen with `band` pixels left free below it (its rows
// and help box tightened as far as that needs, without its empty row, but never to rows lower
// than its values' letters). Where even the tightest such layout would reach into the band the
// page goes without its help box. The page is laid out again when that changes (on the frame
// it is first shown on that screen, or when a player with a long name comes or goes).
void PlaceLobbyPage(Menu* menu, MenuPage* page, bool below, int32_t band) {
  if (!page || !page->m_shown) return;
  const int32_t roomBelow = below ? band : 0;
  if (g_lobby.below == below && page->m_roomBelow == roomBelow) return;
  g_lobby.below = below;
  page->m_roomBelow = roomBelow;
  page->m_helpBox = 1;
  // Its values are drawn in the highlighted and the dimmed font: rows of three strips would
  // put their letters on each other.
  page->m_minRowStrips = 4;
  // Above the band the empty row before the last item gives its height to the help box.
  for (uint32_t i = 0; i < page->m_itemCount; ++i)
    if (page->m_items[i]->id == 0 && !page->m_items[i]->label[0]) page->m_items[i]->hidden = below;
  page->m_alignV = below ? 2 : g_lobby.alignV;
  page->m_offsetY = below ? menu->m_topMargin : g_lobby.offsetY;
  page->Hide();
  menu->ShowPage(page->m_id);
  int32_t sw = 0, sh = 0;
  menu->ScreenSize(&sw, &sh);
  if (below && page->m_height > sh - menu->m_topMargin - band) {
    page->m_helpBox = 0;
    page->Hide();
    menu->ShowPage(page->m_id);
  }
}

// The own car's place in a rectangle (canvas pixels from the bottom left): as large as the
// rectangle allows in the shape of the menus' car display, at most that display's size, centred.
void PlaceOwnCar(Program& p, int32_t x, int32_t y, int32_t width, int32_t height) {
  MenuPreview& car = p.m_ms.car1;
  if (car.fullWidth <= 0 || car.fullHeight <= 0 || width <= 0 || height <= 0) {
    car.placeWidth = car.placeHeight = 0;
    return;
  }
  int32_t w = std::min(width, car.fullWidth);
  int32_t h = int32_t(int64_t(car.fullHeight) * w / car.fullWidth);
  if (h > height) {
    h = height;
    w = int32_t(int64_t(car.fullWidth) * h / car.fullHeight);
  }
  car.placeX = x + (width - w) / 2;
  car.placeY = y + (height - h) / 2;
  car.placeWidth = std::max(w, 1);
  car.placeHeight = std::max(h, 1);
}

// Logs where the columns went when that changed: each column's rectangle on the screen
// (x from the left, y from the top) and the window's. The players are the own player's text
// (below the window: the whole list), the slots the other players' texts and cars.
void LogLayout(Program& p, int32_t sw, int32_t sh, const VQWindow* window) {
  struct Box {
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    // x, y from the bottom, width, height on the screen.
    void Add(int32_t x, int32_t y, int32_t w, int32_t h) {
      if (w <= 1 && h <= 1) return;  // not in use
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + w);
      y0 = std::min(y0, sh - y - h);
      y1 = std::max(y1, sh - y);
    }
    int32_t sh = 0;
    std::string Text() const {
      if (x0 > x1) return "none";
      return "(" + std::to_string(x0) + ", " + std::to_string(y0) + ")-(" + std::to_string(x1) +
             ", " + std::to_string(y1) + ")";
    }
  };
  Box players, slots, chat, car, page;
  for (Box* b : {&players, &slots, &chat, &car, &page}) b->sh = sh;
  auto add = [&](Box& b, const VQTextElement* e) {
    if (e) b.Add(window->m_x + e->m_x, window->m_y + e->m_y, e->m_width, e->m_height);
  };
  add(players, g_lobby.playerText);
  add(chat, g_lobby.chatText);
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k) {
    if (g_lobby.slotPanel[k][0]) add(slots, g_lobby.slotText[k]);
    const VQViewport* v = p.m_ms.lobbySlots[k].view.viewport;
    if (v && v->m_active) slots.Add(v->m_x, v->m_y, v->m_width, v->m_height);
  }
  const MenuPreview& own = p.m_ms.car1;
  car.Add(own.placeX, own.placeY, own.placeWidth, own.placeHeight);
  page.Add(window->m_x, window->m_y, window->m_width, window->m_height);
  // Every member of the game whose line has a place on the screen is listed: the own player
  // and each other player whose car was chosen (a player still choosing has no line yet).
  uint32_t members = 1, listed = g_lobby.playerText && g_lobby.playerText->m_height > 1 ? 1 : 0;
  for (uint32_t i = 0; p.m_net && i < p.m_net->GetPeerCount(); ++i) ++members;
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k)
    if (PeerInSlot(p, k) && g_lobby.slotText[k] && g_lobby.slotText[k]->m_height > 1) ++listed;
  const MenuPage* shown = p.m_menu ? p.m_menu->GetCurrentPage() : nullptr;
  const bool help = shown && shown->m_helpBox;
  char line[sizeof g_lobby.laidOut];
  std::snprintf(line, sizeof line,
                "%dx%d %s, %s: %u of %u players listed; players %s, slots %s, own car %s, chat "
                "%s, window %s",
                sw, sh, g_lobby.below ? "below the window" : "beside the window",
                help ? "with its help box" : "without its help box", listed, members,
                players.Text().c_str(), slots.Text().c_str(), car.Text().c_str(),
                chat.Text().c_str(), page.Text().c_str());
  // The texts are checked again whenever the layout or a text changed (a player's state, a
  // chat line).
  std::string texts = std::string(g_lobby.playerPanel) + '\n' + g_lobby.chatPanel;
  for (const auto& panel : g_lobby.slotPanel) texts += std::string("\n") + panel;
  const bool moved = std::strcmp(line, g_lobby.laidOut) != 0;
  if (!moved && texts == g_lobby.checkedTexts) return;
  g_lobby.checkedTexts = texts;
  if (moved) {
    std::snprintf(g_lobby.laidOut, sizeof g_lobby.laidOut, "%s", line);
    p.Log("Lobby columns at %s", line);
  }
  if (p.m_menu) p.LogTextFaults(p.m_menu->GetCurrentPage());
}

// Beside the lobby's window: at the right the own player at the top, the own car below it and
// the chat below the car; at the left a row for each display slot with the player's name,
// class and state and, right of them, its car. Below the window (see PlaceLobbyPage), in a band
// as high as the lines of a full game: every player a line at the left, each other player's
// car at the end of its line, the own car in the middle, the chat at the right. The elements'
// coordinates are the window's (y up from its bottom), the viewports' the canvas's (from its
// bottom left). Called every frame of the network menus; it also turns the cars (shown only
// while the lobby is the page).
void LayoutPlayers(Program& p, bool shown, float dt) {
  Menu* menu = p.m_menu;
  VQWindow* window = menu ? menu->m_window : nullptr;
  VQTextElement* own = g_lobby.playerText;
  int32_t sw = 0, sh = 0;
  if (menu) menu->ScreenSize(&sw, &sh);
  if (!window || !own || !own->m_font || sw <= 0 || sh <= 0) {
    for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k)
      p.PlaceRemoteViewport(k, 0, 0, 0, 0, false, dt);
    return;
  }
  const int32_t margin = 6, glyph = int32_t(own->m_font->m_glyphHeight);
  MenuPreview& ownCar = p.m_ms.car1;
  if (shown) {
    const int32_t side = std::min(window->m_x, sw - window->m_x - window->m_width);
    const int32_t band = int32_t(1 + MENUSTATE_LOBBY_SLOTS) * glyph + 2 * margin;
    PlaceLobbyPage(menu, menu->GetCurrentPage(),
                   side - 2 * margin < BesideColumn(p, own->m_font, glyph), band);
  }
  if (g_lobby.below) {
    // A line each, as wide as the widest line of the game (a long name or a language's long
    // words push the others' columns to the right, never over the end of a line); each other
    // player's car at the end of its line. Right of the list the own car, as high as the band
    // in the shape of the menus' car display, and right of it the chat.
    const int32_t top = window->m_y - margin;  // screen coordinates
    const VQFont* font = own->m_font;
    int32_t widest = WidestLine(font, g_lobby.playerPanel);
    for (const auto& panel : g_lobby.slotPanel) widest = std::max(widest, WidestLine(font, panel));
    const int32_t textWidth = widest + margin;
    const int32_t carWidth = 2 * glyph;
    auto place = [&](VQTextElement* e, int32_t x, int32_t lineTop, int32_t w, int32_t h) {
      if (!e) return;
      const bool fits = lineTop - h >= margin;
      e->m_x = x - window->m_x;
      e->SetSize(fits ? w : 1, fits ? h : 1);
      e->m_y = lineTop - h - window->m_y;
    };
    place(own, margin, top, textWidth, glyph);
    for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k) {
      const int32_t lineTop = top - int32_t(k + 1) * glyph;  // the own player's line first
      place(g_lobby.slotText[k], margin, lineTop, textWidth, glyph);
      p.PlaceRemoteViewport(k, 2 * margin + textWidth, lineTop - glyph, carWidth, glyph - 2,
                            shown && lineTop - glyph >= margin && PeerInSlot(p, k) != nullptr, dt);
    }
    const int32_t carLeft = 3 * margin + textWidth + carWidth;
    const int32_t rest = std::max(1, sw - carLeft - margin);
    int32_t chatLeft = carLeft, chatTop = top;
    if (shown && rest >= kMinColumn * 5 / 2) {
      PlaceOwnCar(p, carLeft, margin, rest * 2 / 5, top - margin);
      ownCar.placeX = carLeft;
      chatLeft = carLeft + ownCar.placeWidth + margin;
    } else if (shown) {
      // Too narrow for both side by side: the car in the top third, the chat below it.
      const int32_t third = (top - margin) / 3;
      PlaceOwnCar(p, carLeft, top - third, rest, third);
      if (ownCar.placeHeight > 0) chatTop = ownCar.placeY - margin;
    }
    place(g_lobby.chatText, chatLeft, chatTop, std::max(1, sw - chatLeft - margin),
          std::max(1, chatTop - margin));
    ShowLastLines(g_lobby.chatText);
    if (shown) LogLayout(p, sw, sh, window);
    return;
  }
  // The own player's lines as high as they come out in the column (a long name or class
  // wraps onto a line of its own).
  PlaceColumn(p, own, false);
  const int32_t ownHeight = HeightFor(own, g_lobby.playerPanel, own->m_width, sh / 3);
  own->SetSize(own->m_width, ownHeight);
  own->m_y = sh - window->m_y - 2 * glyph - ownHeight;
  // The own car as wide as the column (in the car display's shape), the chat below it.
  int32_t carHeight = 0;
  if (shown) {
    const int32_t left = window->m_x + window->m_width + margin;
    const int32_t carTop = sh - 2 * glyph - ownHeight - margin;  // screen coordinates
    const int32_t carWidth = std::max(1, sw - left - margin);
    const int32_t room = carTop / 2;  // the chat keeps at least the other half
    PlaceOwnCar(p, left, carTop - room, carWidth, room);
    ownCar.placeY = carTop - ownCar.placeHeight;  // right below the own player
    carHeight = ownCar.placeHeight;
  }
  if (g_lobby.chatText) PlaceColumn(p, g_lobby.chatText, false, ownHeight + carHeight + 2 * margin);
  ShowLastLines(g_lobby.chatText);
  const int32_t width = std::max(1, window->m_x - 2 * margin);
  const int32_t top = sh - menu->m_topMargin;  // screen coordinates, below the top line
  const int32_t row =
      std::min(int32_t(0.142f * float(sh)), (top - margin) / int32_t(MENUSTATE_LOBBY_SLOTS));
  // The texts take what their widest line needs (both ready states counted, so that the row
  // does not change when a player gets ready), the car the right of the row beside them. Where
  // the column is too narrow for both (a small screen, a long class name or language), the
  // texts keep their whole lines and the car turns behind their ends.
  const VQFont* font = own->m_font;
  int32_t widest =
      std::max(font->TextWidth(p.Text(kTextReady)), font->TextWidth(p.Text(kTextNotReady)));
  for (const auto& panel : g_lobby.slotPanel) widest = std::max(widest, WidestLine(font, panel));
  const int32_t textWidth = std::min(width, widest + margin);
  const int32_t carMax = std::min(width / 2, row * 3 / 2);
  const int32_t carWidth = std::min(carMax, std::max(width - textWidth, row / 2));
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k) {
    const int32_t rowTop = top - int32_t(k) * row;
    if (VQTextElement* e = g_lobby.slotText[k]) {
      e->m_x = -window->m_x + margin;
      e->SetSize(std::max(1, textWidth), std::max(1, row));
      e->m_y = rowTop - row - window->m_y;
    }
    p.PlaceRemoteViewport(k, margin + width - carWidth, rowTop - row, carWidth, row - 2,
                          shown && PeerInSlot(p, k) != nullptr, dt);
  }
  if (shown) LogLayout(p, sw, sh, window);
}

// Every display slot shows the car of its player (made again only when it changed) or none.
// At most one car is made a frame, so that the lobby's frames (and the keys they read) keep
// their pace while several players arrive.
void ShowSlotCars(Program& p) {
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k) {
    const NetPeer* peer = PeerInSlot(p, k);
    const LobbyCarSlot& shown = p.m_ms.lobbySlots[k];
    if (peer && peer->choice.classIndex < p.m_classCount) {
      const int32_t number = peer->choice.carNumber > 0 ? peer->choice.carNumber : 1;
      const bool same = shown.view.model && shown.classIndex == int32_t(peer->choice.classIndex) &&
                        shown.skinIndex == int32_t(peer->choice.skinIndex) &&
                        shown.number == number;
      p.LoadRemoteCar(k, peer->id, peer->choice.classIndex, peer->choice.skinIndex, number);
      if (!same) return;
    } else if (shown.view.model) {
      p.FreeRemoteCar(k);
    }
  }
}

void FreeSlotCars(Program& p) {
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k) p.FreeRemoteCar(k);
}

void RefreshLobbyTexts(Program& p) {
  FillPlayerLines(p);
  if (g_lobby.owner != &p) return;  // the texts belong to another Program's menus
  // The own player: name, then the car, then the state, each on a line of its own; the
  // others' name, class and state in their slots. Below the window each is one line.
  std::string own = g_lobby.players[0];
  const size_t car = own.find(" (");
  const size_t state = own.find(")  ");
  if (car != std::string::npos && state != std::string::npos) {
    const size_t colour = own.find(", ", car);
    own = g_lobby.below ? own.substr(0, std::min(colour, state)) + ")  " + own.substr(state + 3)
                        : own.substr(0, car) + "\n" + own.substr(car + 1, state - car) + "\n" +
                              own.substr(state + 3);
  }
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k) {
    const NetPeer* peer = PeerInSlot(p, k);
    const bool hostPeer = p.m_net && !p.m_net->IsHost() && peer && peer->id == 0;
    if (peer)
      std::snprintf(g_lobby.slotPanel[k], sizeof g_lobby.slotPanel[k],
                    g_lobby.below ? "%s (%s)  %s" : "%s\n(%s)\n%s", peer->choice.name,
                    ClassName(p, peer->choice.classIndex),
                    p.Text(hostPeer || peer->choice.ready ? kTextReady : kTextNotReady));
    else
      g_lobby.slotPanel[k][0] = 0;
    if (g_lobby.slotText[k]) g_lobby.slotText[k]->SetText(g_lobby.slotPanel[k]);
  }
  std::snprintf(g_lobby.playerPanel, sizeof g_lobby.playerPanel, "%s", own.c_str());
  std::string chat;
  for (const auto& line : p.m_chatLines)
    if (line[0]) chat += std::string(line) + "\n";
  if (g_lobby.entryOpen) chat += g_lobby.entry;
  std::snprintf(g_lobby.chatPanel, sizeof g_lobby.chatPanel, "%s", chat.c_str());
  if (g_lobby.playerText) g_lobby.playerText->SetText(g_lobby.playerPanel);
  if (g_lobby.chatText) g_lobby.chatText->SetText(g_lobby.chatPanel);
}

VQTextElement* AddText(Program& p, MenuPage* page, const char* text) {
  VQFont* font = p.m_menu->m_res.fonts[MENU_FONT_HELP];
  auto* e = new (std::nothrow) VQTextElement(0, nullptr, text, font);
  if (!e) return nullptr;
  e->SetSize(1, 1);
  if (!page->AddWidget(e)) {
    delete e;
    return nullptr;
  }
  return e;
}

bool Build(Program& p, Menu& menu) {
  g_lobby = LobbyState{};
  g_lobby.owner = &p;
  MenuPage* lobby = menu.FindPage(kLobbyPage);
  if (!lobby) return true;
  // The chat stands beside the window, so the page needs no row of its own for it and keeps
  // within the smallest screen.
  lobby->m_extraRow = 0;
  g_lobby.alignV = lobby->m_alignV;
  g_lobby.offsetY = lobby->m_offsetY;
  g_lobby.playerText = AddText(p, lobby, g_lobby.playerPanel);
  g_lobby.chatText = AddText(p, lobby, g_lobby.chatPanel);
  for (uint32_t k = 0; k < MENUSTATE_LOBBY_SLOTS; ++k)
    g_lobby.slotText[k] = AddText(p, lobby, g_lobby.slotPanel[k]);
  return true;
}

// The network pages' address line: this machine's address ("-.-.-.-" without a network). The
// player's name is on the pages before them and in the lobby's list: with it the line would
// not fit the window's width.
void FillAddressLine(Program& p, bool network) {
  const uint8_t* a = p.m_localAddress;
  if (network)
    std::snprintf(p.m_ms.networkLine, sizeof p.m_ms.networkLine, "%s : %d.%d.%d.%d",
                  p.Text(NETTEXT_ADDRESS), a[0], a[1], a[2], a[3]);
  else
    std::snprintf(p.m_ms.networkLine, sizeof p.m_ms.networkLine, "%s : -.-.-.-",
                  p.Text(NETTEXT_ADDRESS));
}

void CloseEntry() {
  g_lobby.entryOpen = false;
  g_lobby.entry[0] = 0;
}

// The end of the network game on this machine: everything closed, back to no game mode.
void EndGame(Program& p) {
  if (p.m_net && p.m_net->GetPhase() != NET_PHASE_CLOSED) p.m_net->Leave();
  p.CloseNetwork();
  p.m_gameMode = 0;
  p.m_isHost = 0;
  CloseEntry();
  g_lobby.startingRace = false;
  for (auto& line : p.m_chatLines) line[0] = 0;
  FreeSlotCars(p);
  p.m_ms.car1.placeWidth = p.m_ms.car1.placeHeight = 0;
}

// The own car on the lobby's car display: the chosen class in the chosen colour, and the
// class's help line on the class item. A focused class item shows it see-through.
void ShowOwnCar(Program& p, MenuPage* page, float alpha) {
  Player* p1 = First(p);
  if (!p1 || p.m_classCount == 0) return;
  const PlayerProfile& prof = p1->m_profile;
  const int32_t cls = Menu_ClampIndex(prof.normal_frame, int32_t(p.m_classCount));
  const int32_t skins = int32_t(p.m_classes[cls]->m_skins.size());
  p.m_ms.menuClass = cls;
  p.m_ms.menuColor = skins > 0 ? Menu_ClampIndex(prof.normal_color, skins) : 0;
  p.m_ms.car1.shown = 1;
  p.ShowMenuCar(uint32_t(cls), 0, uint32_t(p.m_ms.menuColor), alpha);
  if (MenuItem* classItem = page->GetItem(271)) {
    char key[CLASS_HELP_KEY_SIZE];
    std::snprintf(key, sizeof key, "class_%s_help", p.m_classes[cls]->m_name);
    page->SetItemHelp(classItem, p.m_texts->GetByKey(key));
  }
}

void LobbyItemEvent(Program& p, MenuPage* page, MenuItem* item, uint32_t event) {
  Player* p1 = First(p);
  MenuValue* v = item->value;
  const int32_t id = item->id;
  const bool host = p.m_isHost != 0;
  const bool change = event == MENU_DECREASE || event == MENU_INCREASE;
  if (id == 271 || id == 272) {
    // The own car stays in view in the lobby (a client whose class is the host's never
    // focuses the class item); a focused class item shows it see-through.
    MenuPreview& car = p.m_ms.car1;
    if (event == MENU_FOCUS_GAINED) {
      car.Fade(id == 271 ? -1.0f : 1.0f);
    } else if (event == MENU_FOCUS_LOST) {
      car.Fade(1.0f);
    } else if (event == MENU_SHOWN && id == 271) {
      car.Slide(1.0f);
    } else if (event == MENU_HIDDEN && id == 271) {
      car.Slide(-1.0f);
      car.shown = 0;
    }
  }
  switch (id) {
    case 274:
      if (event == MENU_SHOWN) {
        item->hidden = host ? 0 : 1;
        const bool allowed =
            host && p.m_net && p.m_net->GetPeerCount() > 0 && p.m_net->AllClientsReady();
        SetItemState(page, 274, allowed);
        if (p.m_net && p.m_net->GetRaceState() == NET_RACE_LOBBY) SendCarChoice(p);
        FillAddressLine(p, true);
        page->SetTitle(p.m_ms.networkLine);
        // Until somebody chats, the middle chat line tells how.
        bool silent = true;
        for (const auto& chat : p.m_chatLines) silent = silent && chat[0] == 0;
        if (silent)
          std::snprintf(p.m_chatLines[2], sizeof p.m_chatLines[2], "%s", p.Text(kTextChatHint));
        RefreshLobbyTexts(p);
      } else if (event == MENU_HIDDEN) {
        CloseEntry();
      } else if (event == MENU_ACTIVATE) {
        item->target = MENU_TARGET_STAY_ON_PAGE;
        if (!host || !p.m_net || !p1 || !p.m_net->AllClientsReady()) break;
        // A random weather is drawn here, once, so that every machine races in the same.
        std::vector<std::string> names;
        const int32_t track = p1->m_profile.normal_track;
        if (p.m_weather && track >= 0 && size_t(track) < p.m_weather->m_trackVariants.size())
          for (const TrackWeatherVariant& v : p.m_weather->m_trackVariants[size_t(track)])
            names.push_back(v.name);
        const int32_t weather =
            Net_RaceWeather(names, p1->m_profile.normal_weather, p.m_gameRandom.Next());
        if (p.m_net->StartRace(uint8_t(weather)))
          p.Log("Network : race started by the host, weather '%s'",
                size_t(weather) < names.size() ? names[size_t(weather)].c_str() : "");
      }
      break;
    case 279:
      if (event == MENU_SHOWN) {
        item->hidden = host ? 1 : 0;
        if (!host && p.m_net) p.m_net->SetOwnCarChoice(OwnChoice(p, false));
        item->label = p.Text(kTextGetReady);
        page->SetItemHelp(item, p.Text(kTextGetReadyHelp));
        page->RefreshItem(item);
      } else if (event == MENU_ACTIVATE && !host && p.m_net) {
        item->target = MENU_TARGET_STAY_ON_PAGE;
        const bool ready = !p.m_net->GetOwnChoice().ready;
        item->label = p.Text(ready ? kTextIsReady : kTextGetReady);
        page->SetItemHelp(item, p.Text(ready ? kTextIsReadyHelp : kTextGetReadyHelp));
        SetItemState(page, 271, !ready && !host && p1 && p1->m_profile.normal_racetype == 1);
        SetItemState(page, 272, !ready);
        page->RefreshItem(item);
        p.m_net->SetOwnCarChoice(OwnChoice(p, ready));
        RefreshLobbyTexts(p);
      }
      break;
    case 271:
    case 272:
    case 270:
    case 273:
    case 276:
    case 278: {
      if (!p1 || !v) break;
      PlayerProfile& prof = p1->m_profile;
      int32_t* field = id == 271   ? &prof.normal_frame
                       : id == 272 ? &prof.normal_color
                       : id == 270 ? &prof.normal_length
                       : id == 273 ? &prof.normal_track
                       : id == 276 ? &prof.normal_racetype
                                   : &prof.normal_weather;
      if (id == 278 && event == MENU_SHOWN) {
        v->choiceTexts = p.m_ms.weathers;
        v->choiceCount = int32_t(
            p.FillWeatherChoices(Menu_ClampIndex(prof.normal_track, int32_t(p.m_trackCount))));
      }
      if (id == 272) {
        const int32_t cls = Menu_ClampIndex(prof.normal_frame, int32_t(p.m_classCount));
        const int32_t skins = p.m_classCount ? int32_t(p.m_classes[cls]->m_skins.size()) : 0;
        for (int32_t i = 0; i < skins && i < int32_t(MENUSTATE_MAX_CHOICES); ++i)
          p.m_ms.skins1[i] = p.m_classes[cls]->m_skins[size_t(i)]->name;
        v->choiceCount =
            skins < int32_t(MENUSTATE_MAX_CHOICES) ? skins : int32_t(MENUSTATE_MAX_CHOICES);
      }
      if (event == MENU_SHOWN) {
        v->choice = Menu_ClampIndex(*field, v->choiceCount);
        page->RefreshItem(item);
        if (id == 272) ShowOwnCar(p, page, 1.0f);  // the colour item comes after the class
      } else if (change) {
        if (id == 271 && v->choice == kSkippedClass) {
          // Going up past the last ordinary class wraps to the first when nothing follows.
          if (event == MENU_INCREASE)
            v->choice = v->choiceCount > kSkippedClass + 1 ? kSkippedClass + 1 : 0;
          else
            v->choice = kSkippedClass - 1;
          page->RefreshItem(item);
        }
        *field = Menu_ClampIndex(v->choice, v->choiceCount);
        if (id == 271) {
          // A new class starts at its first colour.
          prof.normal_color = 0;
          if (MenuItem* colour = page->GetItem(272)) LobbyItemEvent(p, page, colour, MENU_SHOWN);
        }
        if (id == 273)
          if (MenuItem* weather = page->GetItem(278)) LobbyItemEvent(p, page, weather, MENU_SHOWN);
        if (id == 272) ShowOwnCar(p, page, 1.0f);
        if (id == 271) p.m_ms.car1.alpha = 0.45f;  // shown anew with the colour item above
        if (id == 271 || id == 272) SendCarChoice(p);
        if (host && (id != 271 && id != 272 ? true : prof.normal_racetype == 0))
          SendLobbySettings(p);
        RefreshLobbyTexts(p);
      }
      break;
    }
    default: break;
  }
}

bool LobbyEvent(Program& p, MenuPage* page, MenuItem* item, uint32_t event) {
  const int32_t id = item->id;
  Player* p1 = First(p);
  switch (page->m_id) {
    case 3:
      if (event != MENU_ACTIVATE || (id != 290 && id != 291)) return false;
      p.m_gameMode = 6;
      p.m_isHost = id == 290 ? 1 : 0;
      for (auto& line : p.m_chatLines) line[0] = 0;
      if (MenuPage* lobby = p.m_menu->FindPage(kLobbyPage))
        for (int32_t setting : kHostSettingItems) SetItemState(lobby, setting, id == 290);
      if (id == 290) {
        int32_t next = NETPAGE_NETWORK_FAILED;
        if (p.OpenDatagramLayers(&next)) p.OpenGameConnection(&next);
        item->target = next | MENU_TARGET_FOCUS_RESET;
        if (next != NETPAGE_LOBBY)
          EndGame(p);
        else
          SendLobbySettings(p);  // every joining client gets them with its welcome
      }
      return true;
    case 39:
      if (id == 310 && event == MENU_SHOWN) {
        // This machine's address goes into the subtitle of the network pages.
        FillAddressLine(p, p.OpenNetwork());
        page->SetTitle(p.m_ms.networkLine);
        return true;
      }
      if (id == 310 && event == MENU_ACTIVATE) {
        p.m_netSearch = 1;
        int32_t next = NETPAGE_NETWORK_FAILED;
        p.OpenDatagramLayers(&next);
        item->target = next | MENU_TARGET_FOCUS_RESET;
        return true;
      }
      if (id == 311 && event == MENU_ACTIVATE && p1) {
        const int32_t* a = p1->m_profile.server_address;
        std::snprintf(p.m_ms.addressText, sizeof p.m_ms.addressText, "%d.%d.%d.%d", a[0], a[1],
                      a[2], a[3]);
        return true;
      }
      if (id == 100 && event == MENU_ACTIVATE) {
        EndGame(p);
        return true;
      }
      return false;
    case 40:
      if (id == 322 && event == MENU_ACTIVATE) {
        int32_t address[4] = {1, 0, 0, 0};
        if (!Net_ParseTypedAddress(p.m_ms.addressText, address) || !p1) {
          item->target = NETPAGE_CONNECT_FAILED | MENU_TARGET_FOCUS_RESET;
          return true;
        }
        std::memcpy(p1->m_profile.server_address, address, sizeof address);
        p.m_netSearch = 0;
        int32_t next = NETPAGE_NETWORK_FAILED;
        if (p.OpenDatagramLayers(&next)) p.OpenGameConnection(&next);
        item->target = next | MENU_TARGET_FOCUS_RESET;
        return true;
      }
      if (id == 323 && event == MENU_ACTIVATE) {
        EndGame(p);
        return true;
      }
      return false;
    case kLobbyPage: LobbyItemEvent(p, page, item, event); return true;
    case NETPAGE_START_LIST: {
      // The start list before every race: in network play it also lists the players whose race
      // has not come up yet, and it is what tells the host that this machine's race is there
      // (its clock is synchronised while the list is shown) and that its player is ready.
      if (id != 170) return false;
      const bool network = p.m_gameMode == 6;
      if (event == MENU_SHOWN) {
        if (VQOverlayElement* notArrived = page->GetWidget(3))
          network ? notArrived->Show() : notArrived->Hide();
        if (network && p.m_net) p.m_net->RequestClockSync();
      } else if (event == MENU_ACTIVATE) {
        // Its click is heard from the sound output frame named here on.
        auto* sound = static_cast<VQDSoundDevice*>(p.m_soundDevice);
        p.Log("Starting grid: Continue (sound output at frame %llu)",
              sound ? static_cast<unsigned long long>(sound->OutputFrames()) : 0ull);
        if (network && p.m_net) {
          p.m_net->RaceLoaded();
          p.Log("Network : race loaded, waiting for the start");
        }
      }
      return false;
    }
    case 41:
      // Asked in the lobby, or from the race menu during a race: staying goes back there,
      // leaving ends the game (and the race, without results).
      if (id == 331 && event == MENU_SHOWN)
        item->target = (p.m_raceRunning && p.m_ms.racePage ? p.m_ms.racePage->m_id : kLobbyPage) |
                       MENU_TARGET_FOCUS_RESET;
      if (id == 330 && event == MENU_ACTIVATE) {
        const bool racing = p.m_raceRunning != 0;
        EndGame(p);
        item->target = racing ? kLeaveRace : 3 | MENU_TARGET_FOCUS_RESET;
        if (racing) p.m_menuReturnPage = 1;
        return true;
      }
      return id == 330 || id == 331;
    case 37:
    case 38:
    case 43:
    case 44:
    case 46:
      if (event == MENU_ACTIVATE) EndGame(p);
      return false;
    case 45:
      if (id == 350 && event == MENU_ACTIVATE) {
        EndGame(p);
        p.m_gameMode = 6;  // back on the join page
        return true;
      }
      return false;
    default: return false;
  }
}

// Sends the typed line and shows it here too under the first player's name (the host puts the
// sender's name before it for the others, and never sends it back to its sender).
void SendEntry(Program& p) {
  const char* typed = g_lobby.entry + 2;
  if (*typed && p.m_net && p.m_net->IsConnected()) {
    char text[NET_CHAT_SIZE], line[NET_CHAT_SIZE];
    std::snprintf(text, sizeof text, "%.*s", int(LOBBY_CHAT_MAX), typed);
    // Shown here as the others see it: no player's name with a ':' behind it in the text.
    p.m_net->UnmarkNames(text);
    Net_FormatChat(line, sizeof line, p.m_net->GetOwnChoice().name, text);
    p.m_net->SendChat(text);
    p.AddChatLine(line);
  }
  CloseEntry();
}

}  // namespace

const NetNameLook* Program::NameLook() {
  if (!m_nameLook) m_nameLook = new (std::nothrow) NetNameLook;
  if (!m_nameLook) return nullptr;
  *m_nameLook = NetNameLook();
  std::vector<const VQFont*> fonts(std::begin(m_menuFonts), std::end(m_menuFonts));
  fonts.insert(fonts.end(), std::begin(m_lapTimeFonts), std::end(m_lapTimeFonts));
  fonts.push_back(m_helpFont);
  for (const VQFont* font : fonts) {
    if (!font || font->m_glyphCount == 0) continue;
    for (uint32_t a = VQFONT_FIRST_CODE; a < 256; ++a) {
      if (font->DrawsBlank(uint8_t(a))) m_nameLook->blank.set(a);
      for (uint32_t b = a + 1; b < 256; ++b)
        if (font->DrawsSame(uint8_t(a), uint8_t(b)))
          m_nameLook->same[a].set(b), m_nameLook->same[b].set(a);
    }
  }
  return m_nameLook;
}

void LobbyMenus_ApplySettings(Program& p, const NetLobbySettings& settings) {
  Player* p1 = First(p);
  if (!p1 || !p.m_net || p.m_net->IsHost()) return;
  PlayerProfile& prof = p1->m_profile;
  prof.normal_track = Menu_ClampIndex(settings.track, int32_t(p.m_trackCount));
  prof.normal_length = Menu_ClampIndex(settings.length, int32_t(p.m_lengthChoices.count));
  prof.normal_racetype = Menu_ClampIndex(settings.raceType, int32_t(p.m_choices2.count));
  prof.normal_weather =
      Menu_ClampIndex(settings.weather, int32_t(p.FillWeatherChoices(prof.normal_track)));
  // Outside the free choice of classes every car is of the host's class.
  const bool freeClass = prof.normal_racetype == 1;
  const int32_t hostClass = Menu_ClampIndex(settings.classIndex, int32_t(p.m_classCount));
  const bool classChanged = !freeClass && prof.normal_frame != hostClass;
  if (classChanged) {
    prof.normal_frame = hostClass;
    prof.normal_color = 0;
  }
  MenuPage* lobby = p.m_menu ? p.m_menu->FindPage(kLobbyPage) : nullptr;
  if (lobby && lobby->m_shown) {
    for (int32_t id : {270, 271, 272, 273, 276, 278})
      if (MenuItem* item = lobby->GetItem(id)) LobbyItemEvent(p, lobby, item, MENU_SHOWN);
    SetItemState(lobby, 271, freeClass && !p.m_net->GetOwnChoice().ready);
  }
  if (classChanged) SendCarChoice(p);
}

MenuArea LobbyMenus_Area() {
  MenuArea area;
  area.name = "lobby";
  area.build = Build;
  area.onEvent = LobbyEvent;
  return area;
}

const char* LobbyMenus_PlayerLine(uint32_t index) {
  return index < LOBBY_PLAYER_LINES ? g_lobby.players[index] : "";
}
const char* LobbyMenus_ChatEntry() { return g_lobby.entryOpen ? g_lobby.entry : ""; }

bool LobbyMenus_OnKey(Program& p, uint32_t key, bool shift) {
  MenuPage* page = p.m_menu ? p.m_menu->GetCurrentPage() : nullptr;
  if (!page || page->m_id != kLobbyPage || !p.m_net) {
    CloseEntry();
    return false;
  }
  const bool character = VQkey_IsLetterOrDigit(key) || key == VQKEY_SPACE;
  if (!g_lobby.entryOpen) {
    if (!character) return false;
    g_lobby.entryOpen = true;
    std::snprintf(g_lobby.entry, sizeof g_lobby.entry, "> %c",
                  key == VQKEY_SPACE ? ' ' : VQkey_ToChar(key, shift));
    RefreshLobbyTexts(p);
    return true;
  }
  // The arrows still move through the page while typing.
  if (key == VQKEY_LEFT || key == VQKEY_RIGHT || key == VQKEY_UP || key == VQKEY_DOWN) return false;
  const size_t length = std::strlen(g_lobby.entry);
  if (key == VQKEY_RETURN || key == VQKEY_KP_ENTER) {
    SendEntry(p);
  } else if (key == VQKEY_ESCAPE) {
    CloseEntry();
  } else if (key == VQKEY_BACKSPACE || key == VQKEY_DELETE) {
    if (length > 2) g_lobby.entry[length - 1] = 0;
  } else if (character && length < LOBBY_CHAT_MAX + 2) {
    g_lobby.entry[length] = key == VQKEY_SPACE ? ' ' : VQkey_ToChar(key, shift);
    g_lobby.entry[length + 1] = 0;
  }
  RefreshLobbyTexts(p);
  return true;
}

void LobbyMenus_Frame(Program& p, float dt) {
  // The own car has the place the lobby gives it only while the lobby is shown (set anew below
  // every frame, and given up when the game ends); every other page leaves it where the menus
  // put it.
  p.m_ms.car1.placeWidth = p.m_ms.car1.placeHeight = 0;
  if (p.m_gameMode != 6) return;
  p.UpdateNetwork(dt);
  Menu* menu = p.m_menu;
  if (!menu) return;
  // A page the network asks for (joined, refused, lost, nothing found).
  if (p.m_netPage != NETPAGE_NONE) {
    const int32_t page = p.m_netPage;
    p.m_netPage = NETPAGE_NONE;
    if (page == NETPAGE_REFUSED) {
      if (MenuPage* refused = menu->FindPage(NETPAGE_REFUSED))
        if (MenuItem* line = refused->GetItem(0, false)) line->label = p.m_netPageText;
    }
    p.Log("Network : menu page %d", page);
    menu->ShowPage(page);
    // The game is over: the other players' cars leave the screen with it.
    if (page != NETPAGE_LOBBY && page != NETPAGE_JOINING && page != NETPAGE_SEARCHING) {
      p.CloseNetwork();
      FreeSlotCars(p);
    }
  }
  if (!p.m_net) return;
  MenuPage* current = menu->GetCurrentPage();
  const bool inLobby = current && current->m_id == kLobbyPage;
  if (inLobby) ShowSlotCars(p);
  LayoutPlayers(p, inLobby, dt);
  if (inLobby) {
    RefreshLobbyTexts(p);
    if (p.m_net->IsHost()) {
      const bool allowed = p.m_net->GetPeerCount() > 0 && p.m_net->AllClientsReady();
      MenuItem* start = current->GetItem(274);
      if (start && start->selectable != (allowed ? 1 : 0)) {
        SetItemState(current, 274, allowed);
        // Everybody is ready: the start is what the host wants next.
        if (allowed && !g_lobby.entryOpen) current->FocusItem(274);
      }
    }
  }
  // The host's start reached this machine: the menu screen ends and the race is loaded.
  if (p.m_net->IsRaceRunning() && p.m_net->GetRaceState() == NET_RACE_SETUP &&
      !g_lobby.startingRace && p.m_ms.menuRunning) {
    g_lobby.startingRace = true;
    CloseEntry();
    p.Log("Network : the race starts");
    FreeSlotCars(p);
    menu->HideAllPages();
    p.m_sessionRequest = SESSION_RACE;
    g_VQsystem.m_stop = 1;
  }
  if (!p.m_net->IsRaceRunning()) g_lobby.startingRace = false;
}
