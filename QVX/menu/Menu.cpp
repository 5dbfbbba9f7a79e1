#include "QVX/menu/Menu.h"

#include <strings.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/devices/sound/VQSoundBuffer.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/resources/VQImageRef.h"

namespace {

// Sizes the layout takes for frame images that are missing (a menu without its data files).
const int32_t kFallbackSize[MENU_IMG_COUNT][2] = {{256, 32}, {32, 32}, {32, 32}, {256, 32},
                                                  {32, 32},  {32, 32}, {256, 8}, {32, 8},
                                                  {32, 8},   {16, 16}, {16, 16}};
constexpr int32_t kStripsPerRow = 5;
constexpr int32_t kHelpRows = 3;
constexpr int32_t kLabelX = 12;
constexpr int32_t kValueRight = 28;
constexpr int32_t kValueGap = 12;  // at least between a label and its value
constexpr int32_t kBlockStrips = 9;
constexpr uint32_t kLabelIdBase = 0;
constexpr uint32_t kTextIdBase = 255;
constexpr uint32_t kSliderIdBase = 511;

// The frame's pieces. Pieces that overlap none of the others look the same in any order, so
// each image's pieces go to the canvas together, as one draw: a display driver keeps a copy of
// its state for every texture change until the frame is drawn (the software rasteriser tens
// of kilobytes each), and a page drawn piece by piece changed textures some 150 times a frame.
// Overlapping pieces (a page taller than the screen) are drawn one by one, in their order.
void DrawFramePieces(VQWindow* window, VQImageRef* const* img,
                     const std::vector<MenuPage::FramePiece>& pieces) {
  const size_t n = pieces.size();
  auto size = [&](const MenuPage::FramePiece& p, int32_t* w, int32_t* h) {
    *w = int32_t(img[p.image]->GetWidth());
    *h = int32_t(img[p.image]->GetHeight());
  };
  bool overlap = false;
  for (size_t i = 0; i < n && !overlap; ++i) {
    int32_t wi = 0, hi = 0;
    size(pieces[i], &wi, &hi);
    for (size_t j = i + 1; j < n && !overlap; ++j) {
      int32_t wj = 0, hj = 0;
      size(pieces[j], &wj, &hj);
      overlap = pieces[i].x < pieces[j].x + wj && pieces[j].x < pieces[i].x + wi &&
                pieces[i].y < pieces[j].y + hj && pieces[j].y < pieces[i].y + hi;
    }
  }
  if (overlap) {
    for (const MenuPage::FramePiece& p : pieces) window->DrawImage(img[p.image], p.x, p.y);
    return;
  }
  std::vector<int32_t> dx, dy, sx, sy, w, h;
  for (uint32_t image = 0; image < MENU_IMG_COUNT; ++image) {
    dx.clear();
    dy.clear();
    for (const MenuPage::FramePiece& p : pieces)
      if (p.image == image) {
        dx.push_back(p.x);
        dy.push_back(p.y);
      }
    if (dx.empty()) continue;
    const int32_t iw = int32_t(img[image]->GetWidth()), ih = int32_t(img[image]->GetHeight());
    sx.assign(dx.size(), 0);
    sy.assign(dx.size(), 0);
    w.assign(dx.size(), iw);
    h.assign(dx.size(), ih);
    window->DrawImageRects(img[image], uint32_t(dx.size()), dx.data(), dy.data(), sx.data(),
                           sy.data(), w.data(), h.data());
  }
}

bool WindowEvent(uintptr_t, uint32_t param, uint32_t event, uintptr_t user) {
  auto* menu = reinterpret_cast<Menu*>(user);
  MenuPage* page = menu ? menu->GetCurrentPage() : nullptr;
  return page ? page->OnKey(param, event) : false;
}

bool DrawWindowFrame(VQWindow*, VQCanvas*, uintptr_t context) {
  if (auto* page = reinterpret_cast<MenuPage*>(context)) page->DrawFrame();
  return true;
}

bool DrawLabel(VQWindow* window, VQCustomElement* element, uintptr_t context) {
  auto* item = reinterpret_cast<MenuItem*>(context);
  if (!item || !item->label || !item->label[0] || !item->page) return true;
  const Menu* menu = item->page->m_menu;
  const bool focused = item->page->m_focus >= 0 && item->page->GetFocusedItem() == item;
  VQFont* font = menu->m_res.fonts[item->disabled ? MENU_FONT_DISABLED
                                   : focused      ? MENU_FONT_HILITE
                                                  : MENU_FONT_NORMAL];
  if (!font) return true;
  const int32_t y = element->m_y + (element->m_height - int32_t(font->m_glyphHeight)) / 2;
  // A label without a value stands in the middle of its row in the font it is drawn in (the
  // highlighted and the dimmed fonts are wider than the normal one).
  int32_t x = element->m_x;
  if (!item->value) x += (element->m_width - font->TextWidth(item->label)) / 2;
  font->DrawInWindow(window, x, y, item->label);
  return true;
}

}  // namespace

const char* MenuValue::DisplayText() const {
  switch (kind) {
    case MENU_VALUE_ACTION: return actionText ? actionText : "";
    case MENU_VALUE_INTEGER: return number;
    case MENU_VALUE_CHOICE:
      if (choiceTexts && choice >= 0 && choice < choiceCount && choiceTexts[choice])
        return choiceTexts[choice];
      return "";
    default: return "";
  }
}

std::vector<std::string> MenuValue::ShownTexts() const {
  std::vector<std::string> texts = {DisplayText()};
  if (kind == MENU_VALUE_CHOICE && choiceTexts)
    for (int32_t c = 0; c < choiceCount; ++c)
      if (choiceTexts[c]) texts.emplace_back(choiceTexts[c]);
  // Which number is widest depends on its digits in the font: every one of a spinner's range
  // (a few hundred at most in the menus), else the ends and the widest digits between them.
  if (kind == MENU_VALUE_INTEGER && maximum >= minimum) {
    if (int64_t(maximum) - minimum <= 1000) {
      for (int64_t n = minimum; n <= maximum; ++n) texts.push_back(std::to_string(n));
    } else {
      texts.push_back(std::to_string(minimum));
      texts.push_back(std::to_string(maximum));
      const size_t digits =
          std::max(std::to_string(minimum).size(), std::to_string(maximum).size());
      for (char d = '0'; d <= '9'; ++d) texts.emplace_back(digits, d);
    }
  }
  if (kind == MENU_VALUE_ACTION && otherTexts)
    for (int32_t i = 0; i < otherCount; ++i)
      if (otherTexts[i]) texts.emplace_back(otherTexts[i]);
  return texts;
}

// ---- Menu --------------------------------------------------------------------------------------

Menu::~Menu() {
  if (m_initialised) Release();
}

bool Menu::Init(VQWindowManager* manager, MenuCallback callback, uintptr_t user,
                const MenuResources& resources) {
  if (m_initialised) return true;
  m_keyResult = 0;
  m_keysActive = 1;
  m_currentPage = -1;
  m_pageCount = 0;
  m_manager = manager;
  m_callback = callback;
  m_user = user;
  m_arrowsShown = 0;
  m_res = resources;
  if (manager) {
    m_window = manager->CreateWindow(100, 100, nullptr, WindowEvent,
                                     reinterpret_cast<uintptr_t>(this), false);
    if (m_window) {
      m_window->m_keyNavigation = 0;
      m_window->m_movable = 0;
      m_window->m_drawCallback = DrawWindowFrame;
      m_window->SetPosition(10, 10);
    }
  }
  m_helpElement = new (std::nothrow) VQTextElement(0, nullptr, "", m_res.fonts[MENU_FONT_HELP]);
  if (m_helpElement) m_helpElement->m_alignment = VQTEXT_CENTRE;
  m_initialised = 1;
  return true;
}

MenuPage* Menu::CreatePage(int32_t id, const char* caption) {
  if (m_pageCount >= MENU_MAX_PAGES) return nullptr;
  auto* page = new (std::nothrow) MenuPage(this, id, caption);
  if (!page) return nullptr;
  m_pages[m_pageCount++] = page;
  return page;
}

MenuPage* Menu::FindPage(int32_t id) const {
  for (uint32_t i = 0; i < m_pageCount; ++i)
    if (m_pages[i]->m_id == id) return m_pages[i];
  return nullptr;
}

void Menu::ShowPage(int32_t id) {
  MenuPage* page = FindPage(id);
  if (!page) return;
  if (MenuPage* current = GetCurrentPage()) current->Hide();
  page->Show();
}

void Menu::HideAllPages() {
  for (uint32_t i = 0; i < m_pageCount; ++i) m_pages[i]->Hide();
}

MenuPage* Menu::GetCurrentPage() const {
  if (m_currentPage < 0 || uint32_t(m_currentPage) >= m_pageCount) return nullptr;
  return m_pages[m_currentPage];
}

void Menu::DeletePage(MenuPage* page) {
  for (uint32_t i = 0; i < m_pageCount; ++i) {
    if (m_pages[i] != page) continue;
    const MenuPage* current = GetCurrentPage();
    page->Hide();
    delete page;
    for (uint32_t k = i; k + 1 < m_pageCount; ++k) m_pages[k] = m_pages[k + 1];
    m_pages[--m_pageCount] = nullptr;
    // The shown page keeps its place in the index after the gap closes.
    if (current && current != page) {
      for (uint32_t k = 0; k < m_pageCount; ++k)
        if (m_pages[k] == current) m_currentPage = int32_t(k);
    } else {
      m_currentPage = -1;
    }
    return;
  }
}

void Menu::Release() {
  HideAllPages();
  if (m_window) m_window->RemoveAllElements();
  delete m_helpElement;
  m_helpElement = nullptr;
  while (m_pageCount > 0) DeletePage(m_pages[m_pageCount - 1]);
  for (VQImageRef*& image : m_res.images) {
    delete image;
    image = nullptr;
  }
  delete m_res.sliderKnob;
  delete m_res.sliderTrack;
  m_res.sliderKnob = m_res.sliderTrack = nullptr;
  for (VQSoundBuffer*& sound : m_res.sounds) {
    if (sound && m_res.soundDevice) m_res.soundDevice->DeleteBuffer(sound);
    sound = nullptr;
  }
  if (m_window && m_manager) m_manager->DestroyWindow(m_window);
  m_window = nullptr;
  m_currentPage = -1;
  m_initialised = 0;
}

void Menu::PlaySound(uint32_t which) {
  if (which >= MENU_SOUND_COUNT || !m_res.sounds[which]) return;
  VQSoundBuffer* sound = m_res.sounds[which];
  sound->Stop(true);
  sound->SetVolume((m_res.masterVolume ? *m_res.masterVolume : 1.0f) *
                   (m_res.soundGain ? m_res.soundGain(m_user) : 1.0f));
  sound->Play(0);
  ++m_soundsPlayed;
}

int32_t Menu::FontHeight(uint32_t font) const {
  const VQFont* f = font < MENU_FONT_COUNT ? m_res.fonts[font] : nullptr;
  return f ? int32_t(f->m_glyphHeight) : 20;
}

int32_t Menu::TextWidth(uint32_t font, const char* text) const {
  const VQFont* f = font < MENU_FONT_COUNT ? m_res.fonts[font] : nullptr;
  if (!text) return 0;
  return f ? f->TextWidth(text) : int32_t(std::strlen(text)) * 10;
}

int32_t Menu::ImageWidth(uint32_t image) const {
  const VQImageRef* r = m_res.images[image];
  return r && r->GetWidth() ? int32_t(r->GetWidth()) : kFallbackSize[image][0];
}

int32_t Menu::ImageHeight(uint32_t image) const {
  const VQImageRef* r = m_res.images[image];
  return r && r->GetHeight() ? int32_t(r->GetHeight()) : kFallbackSize[image][1];
}

void Menu::ScreenSize(int32_t* width, int32_t* height) const {
  const VQCanvas* canvas = m_manager ? m_manager->m_canvas : nullptr;
  *width = canvas ? int32_t(canvas->m_width) : 640;
  *height = canvas ? int32_t(canvas->m_height) : 480;
}

// ---- MenuPage ----------------------------------------------------------------------------------

MenuPage::MenuPage(Menu* menu, int32_t id, const char* caption)
    : m_id(id), m_caption(caption ? caption : ""), m_menu(menu) {
  m_captionElement =
      new (std::nothrow) VQTextElement(0, nullptr, m_caption, menu->m_res.fonts[MENU_FONT_NORMAL]);
  if (m_captionElement) m_captionElement->m_alignment = VQTEXT_CENTRE;
  m_subtitleElement =
      new (std::nothrow) VQTextElement(0, nullptr, "", menu->m_res.fonts[MENU_FONT_SUBTITLE]);
  if (m_subtitleElement) {
    m_subtitleElement->m_alignment = VQTEXT_CENTRE;
    m_subtitleElement->SetSize(300, menu->FontHeight(MENU_FONT_NORMAL));
  }
}

MenuPage::~MenuPage() {
  TakeElementsBack();
  delete m_captionElement;
  delete m_subtitleElement;
  while (m_itemCount > 0) RemoveItem(m_itemCount - 1);
  for (uint32_t i = 0; i < m_widgetCount; ++i) delete m_widgets[i];
  m_widgetCount = 0;
}

// The window owns the elements it holds; a page gives its own back before it deletes them.
void MenuPage::TakeElementsBack() {
  VQWindow* window = m_menu->m_window;
  if (!window) return;
  auto take = [window](VQOverlayElement* e) {
    if (e && e->m_owner == window) window->RemoveElement(e);
  };
  take(m_captionElement);
  take(m_subtitleElement);
  for (uint32_t i = 0; i < m_itemCount; ++i) {
    take(m_items[i]->labelElement);
    if (MenuValue* v = m_items[i]->value) {
      take(v->text);
      take(v->slider);
    }
  }
  for (uint32_t i = 0; i < m_widgetCount; ++i) take(m_widgets[i]);
}

bool MenuPage::AddItem(int32_t id, const char* label, int32_t target, int32_t kind,
                       const char* help) {
  if (m_itemCount >= MENU_MAX_ITEMS) return false;
  auto* item = new (std::nothrow) MenuItem();
  if (!item) return false;
  const uint32_t index = m_itemCount;
  item->id = id;
  item->label = label ? label : "";
  item->help = help;
  item->page = this;
  if (!item->label[0]) {
    item->target = MENU_TARGET_EMPTY;
    m_items[m_itemCount++] = item;
    return true;
  }
  item->target = target;
  item->selectable = 1;
  item->labelElement = new (std::nothrow)
      VQCustomElement(kLabelIdBase + index, 100, 32, DrawLabel, reinterpret_cast<uintptr_t>(item));
  if (kind >= MENU_VALUE_ACTION && kind <= MENU_VALUE_SLIDER) {
    auto* value = new (std::nothrow) MenuValue();
    if (value) {
      value->kind = kind;
      if (kind == MENU_VALUE_SLIDER) {
        // Each slider holds its own counted references of the shared knob and track textures.
        const VQImageRef* k = m_menu->m_res.sliderKnob;
        const VQImageRef* t = m_menu->m_res.sliderTrack;
        VQImageRef* knob =
            k && k->m_texture ? new (std::nothrow) VQImageRef(k->m_texture) : nullptr;
        VQImageRef* track =
            t && t->m_texture ? new (std::nothrow) VQImageRef(t->m_texture) : nullptr;
        const int32_t w = track ? int32_t(track->GetWidth()) : 128;
        const int32_t h = track ? int32_t(track->GetHeight()) : 16;
        value->slider =
            new (std::nothrow) VQSliderElement(kSliderIdBase + index, knob ? knob : nullptr,
                                               nullptr, track, nullptr, 8, h / 2, w - 8, h / 2);
        if (value->slider) {
          value->slider->m_width = w;
          value->slider->m_height = h;
        }
      } else {
        value->text = new (std::nothrow)
            VQTextElement(kTextIdBase + index, nullptr, "-", m_menu->m_res.fonts[MENU_FONT_NORMAL]);
        if (value->text) value->text->m_alignment = VQTEXT_RIGHT;
        item->arrows = 1;
      }
    }
    item->value = value;
  }
  m_items[m_itemCount++] = item;
  return true;
}

void MenuPage::RemoveItem(uint32_t index) {
  if (index >= m_itemCount) return;
  MenuItem* item = m_items[index];
  VQWindow* window = m_menu->m_window;
  auto drop = [window](VQOverlayElement* e) {
    if (!e) return;
    if (window && e->m_owner == window) window->RemoveElement(e);
    delete e;
  };
  drop(item->labelElement);
  if (item->value) {
    drop(item->value->text);
    drop(item->value->slider);
    delete item->value;
  }
  delete item;
  for (uint32_t i = index; i + 1 < m_itemCount; ++i) m_items[i] = m_items[i + 1];
  m_items[--m_itemCount] = nullptr;
  if (m_focus == int32_t(index)) {
    m_focus = -1;
  } else if (m_focus > int32_t(index)) {
    --m_focus;
  }
}

MenuItem* MenuPage::GetItem(int32_t key, bool byId) const {
  if (byId) {
    for (uint32_t i = 0; i < m_itemCount; ++i)
      if (m_items[i]->id == key) return m_items[i];
    return nullptr;
  }
  return key >= 0 && uint32_t(key) < m_itemCount ? m_items[key] : nullptr;
}

MenuValue* MenuPage::GetValue(int32_t key, bool byId) const {
  MenuItem* item = GetItem(key, byId);
  return item ? item->value : nullptr;
}

MenuItem* MenuPage::GetFocusedItem() const { return GetItem(m_focus, false); }

int32_t MenuPage::IndexOf(const MenuItem* item) const {
  for (uint32_t i = 0; i < m_itemCount; ++i)
    if (m_items[i] == item) return int32_t(i);
  return -1;
}

void MenuPage::FocusItem(int32_t id) {
  MenuItem* target = GetItem(id, true);
  if (!target) return;
  if (MenuItem* current = GetFocusedItem()) {
    if (m_shown) Notify(current, MENU_FOCUS_LOST);
    SetItemHighlight(false, current);
  }
  m_focus = IndexOf(target);
  if (m_shown) {
    Notify(target, MENU_FOCUS_GAINED);
    SetItemHighlight(true, target);
  }
}

void MenuPage::SetCaption(const char* text) {
  m_caption = text ? text : "";
  if (m_captionElement) m_captionElement->SetText(m_caption);
}

void MenuPage::SetTitle(const char* text) {
  m_subtitle = text;
  if (m_subtitleElement) m_subtitleElement->SetText(text ? text : "");
}

void MenuPage::SetItemHelp(MenuItem* item, const char* text) {
  if (!item) return;
  item->help = text;
  if (m_menu->m_helpElement) m_menu->m_helpElement->SetText(text ? text : "");
}

bool MenuPage::AddWidget(VQOverlayElement* element) {
  if (!element || m_widgetCount >= MENU_MAX_WIDGETS) return false;
  m_widgets[m_widgetCount++] = element;
  return true;
}

VQOverlayElement* MenuPage::GetWidget(uint32_t index) const {
  return index < m_widgetCount ? m_widgets[index] : nullptr;
}

void MenuPage::SetKeysEnabled(bool on) {
  if (m_menu->m_manager) m_menu->m_manager->m_keyboardEnabled = on ? 1 : 0;
  m_keysEnabled = on ? 1 : 0;
}

bool MenuPage::ActivateByLabel(const char* text) {
  if (!text) return false;
  for (uint32_t i = 0; i < m_itemCount; ++i) {
    MenuItem* item = m_items[i];
    if (item->label[0] && strcasecmp(item->label, text) == 0) {
      Activate(item);
      return true;
    }
  }
  return false;
}

void MenuPage::Notify(MenuItem* item, uint32_t event) {
  if (m_menu->m_callback) m_menu->m_callback(this, item, event, m_menu->m_user);
}

// ---- keys, focus, values ------------------------------------------------------------------------

bool MenuPage::OnKey(uint32_t key, uint32_t event) {
  if (event != 7 || !m_menu->m_keysActive) return false;
  switch (key) {
    case MENU_KEY_ACCEPT:
    case MENU_KEY_ACCEPT2: {
      MenuItem* item = GetFocusedItem();
      if (!item) return false;
      Activate(item);
      return m_menu->m_keyResult != 0;
    }
    case MENU_KEY_DECREASE: Decrease(); return m_menu->m_keyResult != 0;
    case MENU_KEY_UP: FocusPrevious(); return m_menu->m_keyResult != 0;
    case MENU_KEY_INCREASE: Increase(); return m_menu->m_keyResult != 0;
    case MENU_KEY_DOWN: FocusNext(); return m_menu->m_keyResult != 0;
    default: return false;
  }
}

void MenuPage::FocusNext() { MoveFocus(1); }
void MenuPage::FocusPrevious() { MoveFocus(-1); }

void MenuPage::MoveFocus(int32_t step) {
  if (m_itemCount == 0) return;
  const int32_t from = m_focus < 0 ? 0 : m_focus;
  const int32_t n = int32_t(m_itemCount);
  int32_t index = from;
  uint32_t steps = 0;
  do {
    index = ((index + step) % n + n) % n;
    if (++steps > MENU_STEP_LIMIT) return;
  } while (!m_items[index]->selectable || m_items[index]->hidden);
  MenuItem* old = m_items[from];
  Notify(old, MENU_FOCUS_LOST);
  SetItemHighlight(false, old);
  MenuItem* next = m_items[index];
  Notify(next, MENU_FOCUS_GAINED);
  SetItemHighlight(true, next);
  m_menu->PlaySound(MENU_SOUND_UPDOWN);
}

void MenuPage::SetItemHighlight(bool on, MenuItem* item) {
  if (!item) return;
  m_menu->m_arrowsShown = 0;
  if (on) {
    if (m_menu->m_helpElement) m_menu->m_helpElement->SetText(item->help ? item->help : "");
    m_focus = IndexOf(item);
  }
  MenuValue* v = item->value;
  if (v && v->text && v->kind >= MENU_VALUE_ACTION && v->kind <= MENU_VALUE_CHOICE)
    v->text->m_font = m_menu->m_res.fonts[item->disabled ? MENU_FONT_DISABLED
                                          : on           ? MENU_FONT_HILITE
                                                         : MENU_FONT_NORMAL];
  if (v && v->text) PlaceValue(item);
  if (on && item->selectable && !item->disabled && item->arrows && v && v->text &&
      v->kind >= MENU_VALUE_ACTION && v->kind <= MENU_VALUE_CHOICE) {
    m_menu->m_arrowX[0] = v->text->m_x - 12;
    m_menu->m_arrowY[0] = v->text->m_y + 3;
    m_menu->m_arrowX[1] = v->text->m_x + v->text->m_width + 4;
    m_menu->m_arrowY[1] = v->text->m_y + 3;
    m_menu->m_arrowsShown = 1;
  }
}

void MenuPage::Decrease() {
  MenuItem* item = GetItem(m_focus < 0 ? 0 : m_focus, false);
  if (!item || !item->value || item->disabled) return;
  MenuValue* v = item->value;
  bool changed = false;
  switch (v->kind) {
    case MENU_VALUE_ACTION: changed = true; break;
    case MENU_VALUE_INTEGER:
      if (v->value > v->minimum) {
        --v->value;
        changed = true;
      } else if (v->wrap) {
        v->value = v->maximum;
        changed = true;
      }
      if (changed) std::snprintf(v->number, sizeof v->number, "%d", v->value);
      break;
    case MENU_VALUE_CHOICE:
      if (v->choice > 0) {
        --v->choice;
        changed = true;
      } else if (v->wrap && v->choiceCount > 0) {
        v->choice = v->choiceCount - 1;
        changed = true;
      }
      break;
    case MENU_VALUE_SLIDER:
      if (v->slider01 > 0.0f) {
        v->slider01 -= v->sliderStep;
        if (v->slider01 < 0.0f) v->slider01 = 0.0f;
        if (v->slider) v->slider->SetValue(v->slider01);
        changed = true;
      }
      break;
    default: break;
  }
  if (changed) {
    if (v->kind != MENU_VALUE_SLIDER) PlaceValue(item);
    Notify(item, MENU_DECREASE);
  }
  RefreshItem(item);
  if (changed) m_menu->PlaySound(MENU_SOUND_LEFTRIGHT);
}

void MenuPage::Increase() {
  MenuItem* item = GetItem(m_focus < 0 ? 0 : m_focus, false);
  if (!item || !item->value || item->disabled) return;
  MenuValue* v = item->value;
  bool changed = false;
  switch (v->kind) {
    case MENU_VALUE_ACTION: changed = true; break;
    case MENU_VALUE_INTEGER:
      if (v->value < v->maximum) {
        ++v->value;
        changed = true;
      } else if (v->wrap) {
        v->value = v->minimum;
        changed = true;
      }
      if (changed) std::snprintf(v->number, sizeof v->number, "%d", v->value);
      break;
    case MENU_VALUE_CHOICE:
      if (v->choice < v->choiceCount - 1) {
        ++v->choice;
        changed = true;
      } else if (v->wrap && v->choiceCount > 0) {
        v->choice = 0;
        changed = true;
      }
      break;
    case MENU_VALUE_SLIDER:
      if (v->slider01 != 1.0f) {
        v->slider01 += v->sliderStep;
        if (v->slider01 > 1.0f) v->slider01 = 1.0f;
        if (v->slider) v->slider->SetValue(v->slider01);
        changed = true;
      }
      break;
    default: break;
  }
  if (changed) {
    if (v->kind != MENU_VALUE_SLIDER) PlaceValue(item);
    Notify(item, MENU_INCREASE);
  }
  RefreshItem(item);
  if (changed) m_menu->PlaySound(MENU_SOUND_LEFTRIGHT);
}

void MenuPage::Activate(MenuItem* item) {
  if (!item || item->target == MENU_TARGET_EMPTY || item->disabled) return;
  const uint32_t played = m_menu->m_soundsPlayed;
  Notify(item, MENU_ACTIVATE);
  // Every item that acts clicks, also one whose action hid its page (the starting grid's
  // "Continue" starts the race), unless the action gave the click itself.
  if (m_menu->m_soundsPlayed == played) m_menu->PlaySound(MENU_SOUND_ACTION);
  if (!m_shown) return;
  const int32_t target = item->target;
  if (target >= MENU_TARGET_STAY || target < 0) return;
  // A target naming no page of the tree does nothing: the page stays shown.
  MenuPage* next = m_menu->FindPage(target & MENU_TARGET_PAGE_MASK);
  if (!next) return;
  Hide();
  if (target & MENU_TARGET_FOCUS_RESET) m_focus = -1;
  next->Show();
}

// ---- layout and drawing -------------------------------------------------------------------------

// The item block is this many strips shorter than its rows; rows of fewer strips take back what
// they give up, so the last row keeps its distance from the block's bottom edge.
int32_t MenuPage::ItemBlockShortfall() const {
  return kBlockStrips - (kStripsPerRow - m_rowStrips);
}

// The item block is this many strips taller than its rows need, so the last row's text stays
// clear of the line below it: the help box's edge, or the page's own bottom edge (two strips,
// that line lies lower in its image). A page tightened to fit the screen may go without it.
int32_t MenuPage::ClearanceStrips() const {
  if (m_itemCount == 0 || !m_clearance) return 0;
  return m_helpBox || m_extraRow ? 1 : 2;
}

int32_t MenuPage::HelpWidth() const {
  const Menu* m = m_menu;
  return m->ImageWidth(MENU_IMG_TOPLEFT) + m->ImageWidth(MENU_IMG_TOPRIGHT) - 30 +
         m->ImageWidth(MENU_IMG_TOP) * (m_widened ? 2 : 1);
}

int32_t MenuPage::HelpHeight() const { return m_helpRows * RowHeight() + 6; }

int32_t MenuPage::RowHeight() const { return m_rowStrips * m_menu->ImageHeight(MENU_IMG_ENTRY); }

void MenuPage::Measure(int32_t* width, int32_t* height) const {
  const Menu* m = m_menu;
  int32_t w = m->ImageWidth(MENU_IMG_TOPLEFT) + m->ImageWidth(MENU_IMG_TOP) +
              m->ImageWidth(MENU_IMG_TOPRIGHT);
  if (m_wide) w += m->ImageWidth(MENU_IMG_TOP);
  const int32_t top = m->ImageHeight(MENU_IMG_TOP), bottom = m->ImageHeight(MENU_IMG_BOTTOM);
  const int32_t strip = m->ImageHeight(MENU_IMG_ENTRY);
  int32_t visible = 0;
  for (uint32_t i = 0; i < m_itemCount; ++i)
    if (!m_items[i]->hidden) ++visible;
  int32_t h;
  if (m_itemCount > 0) {
    h = visible * RowHeight() - ItemBlockShortfall() * strip + 2 * (bottom + top);
  } else {
    h = bottom + top;
  }
  if (m_helpBox) h += m_helpRows * RowHeight() + top + bottom;
  if (m_extraRow) h += RowHeight() + top + bottom;
  h += ClearanceStrips() * strip;
  if (m_fullHeight) {
    int32_t sw, sh;
    m->ScreenSize(&sw, &sh);
    h = sh - m->m_topMargin;
  }
  *width = w;
  *height = h;
}

int32_t MenuPage::RowY(int32_t row, int32_t hiddenBefore) const {
  const Menu* m = m_menu;
  if (m_fullHeight) {
    // The rows stand on the bottom of the item block, which follows the extra row's block and
    // the help box from 5 pixels above the page's foot (as DrawFrame draws them), the first
    // row highest.
    int32_t visible = 0;
    for (uint32_t i = 0; i < m_itemCount; ++i)
      if (!m_items[i]->hidden) ++visible;
    const int32_t edges = m->ImageHeight(MENU_IMG_BOTTOM) + m->ImageHeight(MENU_IMG_TOP);
    int32_t y = 5;
    if (m_extraRow) y += RowHeight() + edges;
    if (m_helpBox) y += m_helpRows * RowHeight() + edges;
    return y + RowHeight() * (visible - 1 - (row - hiddenBefore));
  }
  // The letters of the last item that reach below the line (g, p, y) keep a row free above
  // the block's bottom edge, more so on a page laid out without the gap under its last item.
  int32_t visible = 0;
  for (uint32_t i = 0; i < m_itemCount; ++i)
    if (!m_items[i]->hidden) ++visible;
  const int32_t lift = row - hiddenBefore == visible - 1 ? (m_clearance ? 1 : 3) : 0;
  return m_height - 2 * m->ImageHeight(MENU_IMG_TOP) - m->ImageHeight(MENU_IMG_BOTTOM) -
         m->ImageHeight(MENU_IMG_ENTRY) + 2 + lift - RowHeight() * (row - hiddenBefore);
}

void MenuPage::PlaceValue(MenuItem* item) {
  MenuValue* v = item->value;
  if (!v || !item->labelElement) return;
  const int32_t y = item->labelElement->m_y;
  if (v->text) {
    v->text->SetText(v->DisplayText());
    // Measured in the font it is drawn in: the highlighted font is wider than the normal one,
    // and the value must end where the right arrow begins.
    const int32_t w = v->text->m_font ? v->text->m_font->TextWidth(v->DisplayText())
                                      : m_menu->TextWidth(MENU_FONT_NORMAL, v->DisplayText());
    v->text->SetSize(w + 2, RowHeight());
    v->text->m_layout = 0;
    v->text->m_x = m_width - kValueRight - w;
    v->text->m_y = y + (RowHeight() - m_menu->FontHeight(MENU_FONT_NORMAL)) / 2;
  }
  if (v->slider) {
    v->slider->m_x = m_width - v->slider->m_width - kValueRight;
    v->slider->m_y = y + (RowHeight() - v->slider->m_height) / 2 - 2;
    v->slider->SetValue(v->slider01);
  }
}

// A page that does not fit between the top margin and the foot of the screen is laid out more
// tightly until it does: first a help box of two rows, then rows of four strips, then a help box
// of one row, then rows of three strips (a menu line still fits in three strips of the sample
// frame) with a help box of two rows and then of one; each keeping a gap under the last item,
// and only when none fits so, each without it. Caption, every item and the help box then stay on the screen. A page that keeps room
// below it fits above that room where any layout can.
void MenuPage::FitToScreen() {
  static const int32_t kLayouts[][2] = {
      {kStripsPerRow, kHelpRows}, {kStripsPerRow, 2}, {4, 2}, {4, 1}, {3, 2}, {3, 1}};
  int32_t sw, sh;
  m_menu->ScreenSize(&sw, &sh);
  const int32_t room = sh - m_menu->m_topMargin - m_roomBelow;
  // Every layout with the room below the last item before any without it: the last item's
  // text stays off the line under it (the help box's edge) wherever a tighter layout allows.
  for (uint8_t clearance : {1, 0})
    for (const auto& layout : kLayouts) {
      if (layout[0] < m_minRowStrips) continue;
      m_rowStrips = layout[0];
      m_helpRows = layout[1];
      m_clearance = clearance;
      Measure(&m_width, &m_height);
      if (m_fullHeight || m_height <= room) return;
    }
}

void MenuPage::PlaceWindow() {
  VQWindow* window = m_menu->m_window;
  if (!window) return;
  int32_t sw, sh;
  m_menu->ScreenSize(&sw, &sh);
  int32_t x = window->m_x, y = window->m_y;
  if (m_alignH == 0 || m_alignH == 2) x = m_offsetX;
  if (m_alignH == 1 || m_alignH == 3) x = sw - m_offsetX - m_width;
  if (m_alignH == 4) x = (sw - m_width) / 2 + m_offsetX;
  if (m_alignV == 0 || m_alignV == 2) y = sh - m_offsetY - m_height;
  if (m_alignV == 1 || m_alignV == 3) y = m_offsetY;
  if (m_alignV == 4) y = (sh - m_height) / 2 + m_offsetY;
  // A page keeps its caption below the top margin (a full-height page ends there); a page
  // still taller than the screen keeps its caption and first items in sight.
  if (y + m_height > sh - m_menu->m_topMargin) y = sh - m_menu->m_topMargin - m_height;
  window->SetPosition(x, y);
  window->m_width = m_width;
  window->m_height = m_height;
}

void MenuPage::Show() {
  if (m_shown) return;
  Menu* m = m_menu;
  VQWindow* window = m->m_window;
  m->m_arrowsShown = 0;
  if (window) window->RemoveAllElements();
  // The handler fills values and texts before anything is laid out.
  bool labelled = false;
  for (uint32_t i = 0; i < m_itemCount; ++i) {
    if (!m_items[i]->label[0]) continue;
    labelled = true;
    Notify(m_items[i], MENU_SHOWN);
  }
  if (!labelled && m->m_barePageShown) m->m_barePageShown(this, m->m_user);
  if (m_helpBox && m->m_res.fonts[MENU_FONT_HELP])
    m->m_res.fonts[MENU_FONT_HELP]->SetTabStops(nullptr, 0);
  FitToScreen();
  // A label and its value that do not fit side by side (long words of some languages, the
  // sliders), a line of text or a caption wider than the page make the page wide, once and for
  // good.
  if (!m_wide) {
    const auto tooWide = [&](int32_t need) { return need > m_width; };
    if (tooWide(m->TextWidth(MENU_FONT_NORMAL, m_caption) + 2 * kLabelX) ||
        (m_subtitle && tooWide(m->TextWidth(MENU_FONT_SUBTITLE, m_subtitle) + 2 * kLabelX)))
      m_wide = m_widened = 1;
    for (uint32_t i = 0; i < m_itemCount && !m_wide; ++i) {
      const MenuItem* item = m_items[i];
      if (item->hidden || !item->label[0]) continue;
      // Measured in the widest font the label is drawn in (the highlighted one when it can
      // take the focus; a disabled item's label and value are drawn in the disabled font,
      // whose letters stand further apart).
      const uint32_t font = item->disabled     ? MENU_FONT_DISABLED
                            : item->selectable ? MENU_FONT_HILITE
                                               : MENU_FONT_NORMAL;
      const int32_t label =
          std::max(m->TextWidth(font, item->label), m->TextWidth(MENU_FONT_NORMAL, item->label));
      if (!item->value) {
        if (tooWide(label + 2 * kLabelX)) m_wide = m_widened = 1;
        continue;
      }
      // The value as wide as it can be drawn: in the highlighted font while focused, and a
      // choice as its widest entry, since Left and Right show the others in the same place;
      // the arrows beside a focused value stand between the label and the page's edge.
      // An action value is measured as the widest text it may come to show.
      const MenuValue* v = item->value;
      const auto drawn = [&](const char* text) {
        if (item->disabled) return m->TextWidth(MENU_FONT_DISABLED, text);
        return std::max(m->TextWidth(MENU_FONT_NORMAL, text),
                        item->selectable ? m->TextWidth(MENU_FONT_HILITE, text) : 0);
      };
      int32_t value = v->slider ? v->slider->m_width : 0;
      if (!v->slider)
        for (const std::string& text : v->ShownTexts())
          value = std::max(value, drawn(text.c_str()));
      // The left arrow begins kValueGap left of the value, so the label ends before it.
      if (tooWide(kLabelX + label + kValueGap + value + kValueRight)) {
        m_wide = m_widened = 1;
      }
    }
    // A help line that takes more rows than the help box has: the wide page's help box is
    // twice as wide.
    VQFont* helpFont = m->m_res.fonts[MENU_FONT_HELP];
    for (uint32_t i = 0; i < m_itemCount && !m_wide && m_helpBox && helpFont; ++i) {
      const MenuItem* item = m_items[i];
      if (item->hidden || !item->selectable || !item->help || !item->help[0]) continue;
      const int32_t position[2] = {0, 0}, size[2] = {HelpWidth(), HelpHeight()};
      std::vector<VQInkRect> ink;
      if (!helpFont->InkInRect(item->help, position, size, 0, VQTEXT_CENTRE, &ink))
        m_wide = m_widened = 1;
    }
    if (m_wide) FitToScreen();
  }
  const int32_t top = m->ImageHeight(MENU_IMG_TOP);
  const int32_t normalLine = m->FontHeight(MENU_FONT_NORMAL);
  if (m_captionElement) {
    m_captionElement->m_x = 0;
    m_captionElement->m_y = m_height - normalLine / 2 - top + 4 + (m_fullHeight ? 0 : 4);
    m_captionElement->SetSize(m_width, normalLine);
    m_captionElement->SetText(m_caption);
    if (window) window->AddElement(m_captionElement);
  }
  if (m_subtitle && m_subtitleElement) {
    const int32_t subLine = m->FontHeight(MENU_FONT_SUBTITLE);
    m_subtitleElement->m_x = 0;
    // Clear of the line under the caption's block, also with the letters that reach below.
    m_subtitleElement->m_y =
        m_height - subLine / 2 - normalLine - top + 11 + (m_fullHeight ? 0 : 4);
    m_subtitleElement->SetSize(m_width, subLine);
    m_subtitleElement->SetText(m_subtitle);
    if (window) window->AddElement(m_subtitleElement);
  }
  int32_t row = 0, hiddenBefore = 0;
  for (uint32_t i = 0; i < m_itemCount; ++i) {
    MenuItem* item = m_items[i];
    if (item->hidden) {
      ++hiddenBefore;
      continue;
    }
    if (item->label[0] && item->labelElement) {
      const int32_t y = RowY(row + hiddenBefore, hiddenBefore);
      const int32_t w = m->TextWidth(MENU_FONT_NORMAL, item->label);
      item->labelElement->m_x = item->value ? kLabelX : 0;
      item->labelElement->m_y = y;
      item->labelElement->m_width = item->value ? w : m_width;
      item->labelElement->m_height = RowHeight();
      if (window) window->AddElement(item->labelElement);
      if (item->value) {
        if (item->value->text)
          item->value->text->m_font =
              m->m_res.fonts[item->disabled ? MENU_FONT_DISABLED : MENU_FONT_NORMAL];
        PlaceValue(item);
        if (window) {
          if (item->value->text) window->AddElement(item->value->text);
          if (item->value->slider) window->AddElement(item->value->slider);
        }
      }
    }
    ++row;
  }
  if (window) {
    for (uint32_t i = 0; i < m_widgetCount; ++i) window->AddElement(m_widgets[i]);
    window->m_drawCallback = DrawWindowFrame;
    window->m_drawContext = reinterpret_cast<uintptr_t>(this);
  }
  PlaceWindow();
  if (window) {
    window->Show();
    window->Activate();
    if (m_helpBox && m->m_helpElement) window->AddElement(m->m_helpElement);
  }
  // Focus.
  MenuItem* focused = GetFocusedItem();
  if (focused && (!focused->selectable || focused->hidden)) {
    m_focus = -1;
    focused = nullptr;
  }
  if (!focused) {
    if (m_focusLast) {
      for (int32_t i = int32_t(m_itemCount) - 1; i >= 0 && !focused; --i)
        if (m_items[i]->selectable && !m_items[i]->hidden) focused = m_items[i];
    } else {
      for (uint32_t i = 0; i < m_itemCount && !focused; ++i)
        if (m_items[i]->selectable && !m_items[i]->hidden) focused = m_items[i];
    }
  }
  // The page counts as shown from here: the focus event may already change pages.
  for (uint32_t i = 0; i < m->m_pageCount; ++i)
    if (m->m_pages[i] == this) m->m_currentPage = int32_t(i);
  m_shown = 1;
  if (focused) {
    m_focus = IndexOf(focused);
    Notify(focused, MENU_FOCUS_GAINED);
    if (m_shown) SetItemHighlight(true, focused);
  }
  if (m->m_helpElement) {
    m->m_helpElement->m_x = 15;
    m->m_helpElement->m_y = m_extraRow ? 15 + RowHeight() + 54 : 15;
    m->m_helpElement->SetSize(HelpWidth(), HelpHeight());
  }
  if (m_shown && m->GetCurrentPage() == this && m->m_pageLaidOut) m->m_pageLaidOut(this, m->m_user);
}

void MenuPage::Hide() {
  if (!m_shown) return;
  if (MenuItem* focused = GetFocusedItem()) {
    Notify(focused, MENU_FOCUS_GAINED);
    SetItemHighlight(false, focused);
  }
  for (uint32_t i = 0; i < m_itemCount && m_shown; ++i) {
    MenuItem* item = m_items[i];
    if (item->hidden) continue;
    Notify(item, MENU_FOCUS_LOST);
    Notify(item, MENU_HIDDEN);
  }
  if (VQWindow* window = m_menu->m_window) {
    window->ClearFocus();
    window->Hide();
    window->RemoveAllElements();
  }
  m_menu->m_arrowsShown = 0;
  m_menu->m_currentPage = -1;
  m_shown = 0;
}

void MenuPage::RefreshItem(MenuItem* item) {
  if (!item) return;
  const bool focused = GetFocusedItem() == item;
  MenuValue* v = item->value;
  if (v && v->text) {
    v->text->m_font = m_menu->m_res.fonts[item->disabled ? MENU_FONT_DISABLED
                                          : focused      ? MENU_FONT_HILITE
                                                         : MENU_FONT_NORMAL];
    PlaceValue(item);
  } else if (v && v->slider) {
    v->slider->SetValue(v->slider01);
  } else if (item->labelElement && item->label[0]) {
    const int32_t w = m_menu->TextWidth(MENU_FONT_NORMAL, item->label);
    item->labelElement->m_x = (m_width - w) / 2;
    item->labelElement->m_width = w;
  }
  if (m_menu->m_arrowsShown && focused && v && v->text) SetItemHighlight(true, item);
  if (focused && !item->selectable && m_shown) {
    const int32_t at = IndexOf(item);
    MenuItem* next = nullptr;
    for (uint32_t i = uint32_t(at) + 1; i < m_itemCount && !next; ++i)
      if (m_items[i]->selectable && !m_items[i]->hidden) next = m_items[i];
    for (int32_t i = 0; i < at && !next; ++i)
      if (m_items[i]->selectable) next = m_items[i];
    if (next) {
      Notify(item, MENU_FOCUS_LOST);
      SetItemHighlight(false, item);
      Notify(next, MENU_FOCUS_GAINED);
      SetItemHighlight(true, next);
    }
  }
  if (MenuItem* f = GetFocusedItem(); f && m_menu->m_helpElement)
    m_menu->m_helpElement->SetText(f->help ? f->help : "");
}

std::vector<MenuPage::Block> MenuPage::Blocks() const {
  const Menu* m = m_menu;
  const int32_t strip = m->ImageHeight(MENU_IMG_ENTRY);
  const int32_t top = m->ImageHeight(MENU_IMG_TOP), bottom = m->ImageHeight(MENU_IMG_BOTTOM);
  std::vector<Block> blocks;
  // One block: bottom edge, strips, top edge.
  auto block = [&](int32_t kind, int32_t y, int32_t strips, bool wide) {
    blocks.push_back({kind, y, y + bottom + strips * strip + top, strips, wide});
    return blocks.back().y1;
  };
  int32_t y = m_fullHeight ? 5 : 0;
  // A page made wide for its labels keeps its help box as wide as its items.
  if (m_extraRow) y = block(0, y, m_rowStrips, m_widened != 0);
  if (m_helpBox) y = block(1, y, m_helpRows * m_rowStrips, m_widened != 0);
  int32_t visible = 0;
  for (uint32_t i = 0; i < m_itemCount; ++i)
    if (!m_items[i]->hidden) ++visible;
  if (m_itemCount > 0)
    y = block(2, y, visible * m_rowStrips - ItemBlockShortfall() + ClearanceStrips(), true);
  if (m_fullHeight)
    y = m_height - 5 - m->ImageHeight(MENU_IMG_BOTTOMLEFT) - m->ImageHeight(MENU_IMG_TOPLEFT);
  block(3, y, 0, true);
  return blocks;
}

std::vector<MenuTextInk> MenuPage::TextInk() const {
  std::vector<MenuTextInk> texts;
  const Menu* m = m_menu;
  if (!m_shown) return texts;
  const std::vector<Block> blocks = Blocks();
  // The inside of a block: between the lines of its bottom and top edges (the lowest and the
  // highest two rows of the edge images), across the tiles it is drawn with.
  auto inside = [&](int32_t kind, int32_t* box) {
    for (const Block& b : blocks) {
      if (b.kind != kind) continue;
      box[0] = 0;
      box[1] = b.y0 + 2;
      box[2] = m->ImageWidth(MENU_IMG_BOTTOMLEFT) + m->ImageWidth(MENU_IMG_BOTTOMRIGHT) +
               m->ImageWidth(MENU_IMG_BOTTOM) * (b.wide && m_wide ? 2 : 1);
      box[3] = b.y1 - 2;
      return true;
    }
    return false;
  };
  const auto add = [&](const char* text, int32_t kind) -> MenuTextInk* {
    if (!text || !text[0]) return nullptr;
    MenuTextInk t;
    t.text = text;
    if (!inside(kind, t.box)) return nullptr;
    texts.push_back(std::move(t));
    return &texts.back();
  };
  // A text element laid out in its rectangle.
  const auto laidOut = [&](MenuTextInk* t, VQTextElement* e, const char* text) {
    if (!t || !e || !e->m_font) return;
    const int32_t position[2] = {e->m_x, e->m_y}, size[2] = {e->m_layoutWidth, e->m_layoutHeight};
    if (!e->m_font->InkInRect(text, position, size, e->m_firstLine, e->m_alignment, &t->ink))
      t->cut = true;
  };
  if (m_captionElement) laidOut(add(m_caption, 3), m_captionElement, m_caption);
  if (m_subtitle && m_subtitleElement) laidOut(add(m_subtitle, 3), m_subtitleElement, m_subtitle);
  const int32_t normalLine = m->FontHeight(MENU_FONT_NORMAL);
  for (uint32_t i = 0; i < m_itemCount; ++i) {
    const MenuItem* item = m_items[i];
    if (item->hidden || !item->label[0] || !item->labelElement) continue;
    const VQCustomElement* e = item->labelElement;
    // Every font the item is drawn in: the dimmed one while disabled, else the normal one and,
    // when it can take the focus, the highlighted one.
    std::vector<VQFont*> fonts;
    if (item->disabled) {
      fonts.push_back(m->m_res.fonts[MENU_FONT_DISABLED]);
    } else {
      fonts.push_back(m->m_res.fonts[MENU_FONT_NORMAL]);
      if (item->selectable) fonts.push_back(m->m_res.fonts[MENU_FONT_HILITE]);
    }
    if (MenuTextInk* t = add(item->label, 2)) {
      for (VQFont* font : fonts) {
        if (!font) continue;
        const int32_t y = e->m_y + (e->m_height - int32_t(font->m_glyphHeight)) / 2;
        int32_t x = e->m_x;
        if (!item->value) x += (e->m_width - font->TextWidth(item->label)) / 2;
        font->InkOfLine(x, y, item->label, &t->ink);
      }
    }
    const MenuValue* v = item->value;
    if (!v) continue;
    const std::string name = std::string("value of ") + item->label;
    if (v->slider) {
      if (MenuTextInk* t = add(name.c_str(), 2))
        t->ink.push_back({v->slider->m_x, v->slider->m_y, v->slider->m_x + v->slider->m_width,
                          v->slider->m_y + v->slider->m_height});
      continue;
    }
    if (!v->text) continue;
    // Every text the value can show there, each as PlaceValue puts it, with the arrows beside
    // it while focused: the present one as it is drawn, the others as the one rectangle they
    // cover together (a binding may come to show any of some 230 names).
    const std::vector<std::string> shown = v->ShownTexts();
    MenuTextInk* t = add(name.c_str(), 2);
    if (!t) continue;
    const bool arrows = item->arrows && item->selectable && !item->disabled;
    const int32_t y = e->m_y + (RowHeight() - normalLine) / 2;
    std::vector<VQInkRect> ink;
    for (VQFont* font : fonts) {
      if (!font) continue;
      VQInkRect others{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      int32_t left = INT32_MAX;
      for (size_t i = 0; i < shown.size(); ++i) {
        const std::string& text = shown[i];
        if (text.empty()) continue;
        const int32_t x = m_width - kValueRight - font->TextWidth(text.c_str());
        left = std::min(left, x);
        if (i == 0) {
          font->InkOfLine(x, y, text.c_str(), &t->ink);
          continue;
        }
        ink.clear();
        font->InkOfLine(x, y, text.c_str(), &ink);
        for (const VQInkRect& r : ink) {
          others.x0 = std::min(others.x0, r.x0);
          others.y0 = std::min(others.y0, r.y0);
          others.x1 = std::max(others.x1, r.x1);
          others.y1 = std::max(others.y1, r.y1);
        }
      }
      if (others.x0 < others.x1) t->ink.push_back(others);
      if (!arrows || left == INT32_MAX) continue;
      for (uint32_t a : {MENU_IMG_ARROWLEFT, MENU_IMG_ARROWRIGHT}) {
        const int32_t ax = a == MENU_IMG_ARROWLEFT ? left - 12 : m_width - kValueRight + 2 + 4;
        t->ink.push_back({ax, y + 3, ax + m->ImageWidth(a), y + 3 + m->ImageHeight(a)});
      }
    }
  }
  // The help line of every item that can take the focus, one at a time in the help box.
  if (m_helpBox && m->m_helpElement) {
    for (uint32_t i = 0; i < m_itemCount; ++i) {
      const MenuItem* item = m_items[i];
      if (item->hidden || !item->selectable || !item->help || !item->help[0]) continue;
      MenuTextInk* t = add(item->help, 1);
      if (!t) continue;
      t->group = 1;
      laidOut(t, m->m_helpElement, item->help);
    }
  }
  // Texts the page's handler placed on it.
  for (uint32_t i = 0; i < m_widgetCount; ++i) {
    auto* e = m_widgets[i];
    // A text placed 1 by 1 pixel is not in use.
    if (!e || !e->m_enabled || e->m_type != VQELEMENT_TEXT || (e->m_width <= 1 && e->m_height <= 1))
      continue;
    auto* text = static_cast<VQTextElement*>(e);
    if (!text->m_text || !text->m_text[0] || !text->m_font) continue;
    MenuTextInk t;
    t.text = text->m_text;
    t.margin = 0;
    // Texts laid out in one rectangle are the layers of one table (a row picked out in another
    // colour is drawn again over its place).
    for (uint32_t k = 0; k < i && t.group < 0; ++k) {
      const VQOverlayElement* o = m_widgets[k];
      if (o && o->m_type == VQELEMENT_TEXT && o->m_x == e->m_x && o->m_y == e->m_y &&
          o->m_width == e->m_width && o->m_height == e->m_height)
        t.group = 100 + int32_t(k);
    }
    if (t.group < 0) t.group = 100 + int32_t(i);
    if (text->m_layout) {
      t.box[0] = text->m_x;
      t.box[1] = text->m_y;
      t.box[2] = text->m_x + text->m_layoutWidth;
      t.box[3] = text->m_y + text->m_layoutHeight;
      texts.push_back(std::move(t));
      laidOut(&texts.back(), text, text->m_text);
    } else {
      t.box[0] = 0;
      t.box[1] = 0;
      t.box[2] = m_width;
      t.box[3] = m_height;
      text->m_font->InkOfLine(text->m_x, text->m_y, text->m_text, &t.ink);
      texts.push_back(std::move(t));
    }
  }
  return texts;
}

std::vector<std::string> MenuPage::TextFaults() const {
  std::vector<std::string> faults;
  const std::vector<MenuTextInk> texts = TextInk();
  const VQWindow* window = m_menu->m_window;
  const int32_t wx = window ? window->m_x : 0, wy = window ? window->m_y : 0;
  int32_t sw, sh;
  m_menu->ScreenSize(&sw, &sh);
  auto name = [](const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    for (char& c : line)
      if (uint8_t(c) < 32) c = ' ';
    return line.size() > 40 ? line.substr(0, 40) + "..." : line;
  };
  char line[400];
  for (const MenuTextInk& t : texts) {
    if (t.cut) {
      std::snprintf(line, sizeof line, "\"%s\" is cut off: its box is too small",
                    name(t.text).c_str());
      faults.emplace_back(line);
    }
    bool outOfBox = false, offScreen = false;
    for (const VQInkRect& r : t.ink) {
      // One free row or column between the ink and the box's edge: a letter on the line
      // reads as struck through.
      const int32_t m = t.margin;
      outOfBox = outOfBox || r.x0 < t.box[0] + m || r.x1 > t.box[2] - m || r.y0 < t.box[1] + m ||
                 r.y1 > t.box[3] - m;
      offScreen = offScreen || wx + r.x0 < 0 || wx + r.x1 > sw || wy + r.y0 < 0 ||
                  wy + r.y1 > sh - m_menu->m_topMargin;
    }
    if (outOfBox) {
      int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
      for (const VQInkRect& r : t.ink) {
        x0 = std::min(x0, r.x0);
        y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1);
        y1 = std::max(y1, r.y1);
      }
      std::snprintf(line, sizeof line,
                    "\"%s\" reaches past its box: ink (%d,%d)-(%d,%d), box (%d,%d)-(%d,%d)",
                    name(t.text).c_str(), x0, y0, x1, y1, t.box[0], t.box[1], t.box[2], t.box[3]);
      faults.emplace_back(line);
    }
    if (offScreen) {
      std::snprintf(line, sizeof line, "\"%s\" reaches off the screen", name(t.text).c_str());
      faults.emplace_back(line);
    }
  }
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t k = i + 1; k < texts.size(); ++k) {
      const MenuTextInk &a = texts[i], &b = texts[k];
      if (a.group >= 0 && a.group == b.group) continue;
      bool overlap = false;
      for (const VQInkRect& r : a.ink)
        for (const VQInkRect& q : b.ink)
          // The same word drawn again in the same place (a row of a table picked out in
          // another colour) covers it exactly.
          overlap = overlap || (r.x0 < q.x1 && q.x0 < r.x1 && r.y0 < q.y1 && q.y0 < r.y1 &&
                                (r.x0 != q.x0 || r.x1 != q.x1 || r.y0 != q.y0 || r.y1 != q.y1));
      if (!overlap) continue;
      std::snprintf(line, sizeof line, "\"%s\" overlaps \"%s\"", name(a.text).c_str(),
                    name(b.text).c_str());
      faults.emplace_back(line);
    }
  return faults;
}

void MenuPage::DrawFrame() {
  Menu* m = m_menu;
  VQWindow* window = m->m_window;
  if (!window) return;
  PlaceWindow();
  VQImageRef* const* img = m->m_res.images;
  const int32_t tileW = m->ImageWidth(MENU_IMG_TOP);
  const int32_t strip = m->ImageHeight(MENU_IMG_ENTRY);
  const int32_t bottom = m->ImageHeight(MENU_IMG_BOTTOM);
  std::vector<FramePiece>& pieces = m_framePieces;
  pieces.clear();
  auto put = [&](uint32_t image, int32_t x, int32_t y) {
    if (img[image]) pieces.push_back({image, x, y});
  };
  // One block: bottom edge, strips, top edge; middle tiles repeat on a wide page.
  auto line = [&](uint32_t left, uint32_t mid, uint32_t right, int32_t y, int32_t middles) {
    int32_t x = 0;
    put(left, x, y);
    x += m->ImageWidth(left);
    for (int32_t i = 0; i < middles; ++i) {
      put(mid, x, y);
      x += tileW;
    }
    put(right, x, y);
  };
  for (const Block& b : Blocks()) {
    const int32_t middles = b.wide && m_wide ? 2 : 1;
    int32_t y = b.y0;
    line(MENU_IMG_BOTTOMLEFT, MENU_IMG_BOTTOM, MENU_IMG_BOTTOMRIGHT, y, middles);
    y += bottom;
    for (int32_t s = 0; s < b.strips; ++s) {
      line(MENU_IMG_ENTRYLEFT, MENU_IMG_ENTRY, MENU_IMG_ENTRYRIGHT, y, middles);
      y += strip;
    }
    line(MENU_IMG_TOPLEFT, MENU_IMG_TOP, MENU_IMG_TOPRIGHT, y, middles);
  }
  DrawFramePieces(window, img, pieces);
  if (m->m_arrowsShown) {
    if (img[MENU_IMG_ARROWLEFT])
      window->DrawImage(img[MENU_IMG_ARROWLEFT], m->m_arrowX[0], m->m_arrowY[0]);
    if (img[MENU_IMG_ARROWRIGHT])
      window->DrawImage(img[MENU_IMG_ARROWRIGHT], m->m_arrowX[1], m->m_arrowY[1]);
  }
}
