/*
 * Implements the concrete overlay elements: an image button, slider, two-image element, text,
 * image list, custom-drawn element, and the game's gauge, marked button and multi-frame image.
 * Constructors size each element from its main image. Every destructor first unlinks from the
 * owning window, and those holding images delete them when m_ownsImages is set, each shared
 * pointer only once. Input handlers update pressed or selection state and report to the window
 * through Report. DrawType and the three game routines choose an image from the enabled,
 * highlighted and pressed state and draw it through the owner.
 */
#include "Zentri/devices/overlay/VQOverlayElements.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Zentri/devices/overlay/VQFont.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/resources/VQImageRef.h"

namespace {

// A null image measures 0 by 0, so an element built with a missing image starts with an empty
// size.
int32_t Width(const VQImageRef* image) { return image ? int32_t(image->GetWidth()) : 0; }
int32_t Height(const VQImageRef* image) { return image ? int32_t(image->GetHeight()) : 0; }

// Deletes each distinct image of the list once.
void DeleteDistinct(VQImageRef* const* images, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    bool seen = false;
    // Each entry is checked against all earlier ones; e.g. {a, b, a} deletes a and b once each,
    // and a null entry is deleted harmlessly.
    for (uint32_t j = 0; j < i; ++j) seen = seen || images[j] == images[i];
    if (!seen) delete images[i];
  }
}

// Expects lo <= hi; the slider ranges passed in are used as given.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Image button

VQImageElement::VQImageElement(uint32_t identifier, VQImageRef* normal, VQImageRef* pressed,
                               VQImageRef* highlighted, VQImageRef* disabled, VQImageRef* fifth)
    : VQOverlayElement(VQELEMENT_IMAGE, identifier, 0, 0, Width(normal), Height(normal)),
      m_normal(normal),
      m_pressedImage(pressed),
      m_highlightedImage(highlighted),
      m_disabledImage(disabled),
      m_fifth(fifth) {
  // Image buttons may take the focus and the highlight by default.
  m_input = 1;
}

VQImageElement::~VQImageElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (m_ownsImages) {
    // The five slots may share pointers, e.g. one image for both normal and disabled, so
    // duplicates are filtered before deletion.
    VQImageRef* images[5] = {m_normal, m_pressedImage, m_highlightedImage, m_disabledImage,
                             m_fifth};
    DeleteDistinct(images, 5);
  }
}

void VQImageElement::DrawType() {
  // With m_draw clear, neither the image nor the label is drawn, though the input handlers still
  // run.
  if (!m_draw) return;
  VQImageRef* image;
  if (!m_enabled) {
    image = m_disabledImage ? m_disabledImage : m_normal;
  } else if (!m_latched && m_state == 0 && m_countdown == 0) {
    // Highlighting falls back to the normal image when no highlighted image is set.
    image = m_highlighted && m_highlightedImage ? m_highlightedImage : m_normal;
  } else {
    image = m_pressedImage;
    if (m_countdown > 0) --m_countdown;
  }
  // With no pressed image, that frame draws no image, but the label is still drawn.
  if (image) m_owner->DrawImage(image, m_x, m_y);
  if (m_label[0] && m_labelFont)
    m_labelFont->DrawInWindow(m_owner, m_x + m_labelX, m_y + m_labelY, m_label);
}

bool VQImageElement::OnLeftDown(int32_t, int32_t) {
  if (!m_enabled) return false;
  m_state = 1;
  // Every press restarts the pressed-look countdown from m_pressedFrames.
  m_countdown = m_pressedFrames;
  m_pressed = 1;
  PlaySound();
  return true;
}

bool VQImageElement::OnLeftUp(int32_t, int32_t) {
  if (!m_enabled) return false;
  m_pressed = 0;
  m_state = 0;
  // The click is reported on release with param 0, and both halves of the click are consumed.
  Report(0, VQELEMENT_EVENT_CLICK);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Slider

VQSliderElement::VQSliderElement(uint32_t identifier, VQImageRef* knob, VQImageRef* disabledKnob,
                                 VQImageRef* track, VQImageRef* disabledTrack, int32_t xMin,
                                 int32_t yMin, int32_t xMax, int32_t yMax)
    : VQOverlayElement(VQELEMENT_SLIDER, identifier, 0, 0, Width(track), Height(track)),
      m_vertical(yMin != yMax ? 1 : 0),
      m_track(track),
      m_disabledTrack(disabledTrack),
      m_knob(knob),
      m_disabledKnob(disabledKnob),
      m_knobWidth(Width(knob)),
      m_knobHeight(Height(knob)),
      m_xMin(xMin),
      m_xMax(yMin != yMax ? xMin : xMax),
      m_yMin(yMin),
      m_yMax(yMax),
      m_knobX(xMin),
      m_knobY(yMin) {
  // The slider is vertical whenever yMin and yMax differ, and then m_xMax is pinned to xMin. E.g.
  // xMin 5, yMin 0, xMax 90, yMax 40 fixes x at 5 and moves y from 0 to 40.
  m_input = 1;
}

VQSliderElement::~VQSliderElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (m_ownsImages) {
    VQImageRef* images[4] = {m_track, m_disabledTrack, m_knob, m_disabledKnob};
    DeleteDistinct(images, 4);
  }
}

void VQSliderElement::DrawType() {
  // Disabled images replace the normal ones only when they are given.
  VQImageRef* track = m_enabled || !m_disabledTrack ? m_track : m_disabledTrack;
  VQImageRef* knob = m_enabled || !m_disabledKnob ? m_knob : m_disabledKnob;
  if (track) m_owner->DrawImage(track, m_x, m_y);
  // Halves rounded down, also for odd negative sizes.
  if (knob)
    m_owner->DrawImage(knob, m_x + m_knobX - int32_t(std::floor(m_knobWidth / 2.0)),
                       m_y + m_knobY - int32_t(std::floor(m_knobHeight / 2.0)));
}

void VQSliderElement::SetFromPoint(int32_t x, int32_t y) {
  double value;
  // A slider whose range is empty cannot move: it reports the value of its only position
  // (0 horizontal, 1 vertical) rather than dividing by zero.
  if (m_vertical) {
    // The knob is stored element-relative and clamped to the range. The value is inverted so yMin
    // reports the top value; e.g. yMin 0, yMax 40 and a point 30 above the element's y give 1 -
    // 30/40 = 0.25.
    m_knobY = Clamp(y - m_y, m_yMin, m_yMax);
    const int32_t range = m_yMax - m_yMin;
    value = range ? 1.0 - double(m_knobY - m_yMin) / range : 1.0;
  } else {
    m_knobX = Clamp(x - m_x, m_xMin, m_xMax);
    const int32_t range = m_xMax - m_xMin;
    // E.g. xMin 10, xMax 110 and a point 60 right of the element's x give (60 - 10) / 100 = 0.5.
    value = range ? double(m_knobX - m_xMin) / range : 0.0;
  }
  double fixed = value * VQSLIDER_ONE;
  // Keeps the fixed-point value within 0 to VQSLIDER_ONE before the conversion to uint32_t
  // truncates it.
  if (fixed < 0) fixed = 0;
  if (fixed > VQSLIDER_ONE) fixed = VQSLIDER_ONE;
  Report(uint32_t(fixed), VQELEMENT_EVENT_SLIDER);
}

bool VQSliderElement::OnLeftDown(int32_t x, int32_t y) {
  if (!m_enabled) return false;
  // A press anywhere on the element jumps the knob there and reports at once.
  SetFromPoint(x, y);
  return true;
}

// Only the current point is used; the first two coordinates are ignored.
bool VQSliderElement::OnDrag(int32_t, int32_t, int32_t x, int32_t y) {
  if (!m_enabled) return false;
  SetFromPoint(x, y);
  return true;
}

void VQSliderElement::SetValue(float value) {
  bool moved;
  if (m_vertical) {
    // The reverse of SetFromPoint's mapping: value 1 puts the knob at yMin and 0 at yMax; e.g.
    // yMin 0, yMax 40 and value 0.25 give y = 40 * 0.75 = 30.
    const int32_t y =
        Clamp(int32_t(double(m_yMax - m_yMin) * (1.0 - value) + m_yMin), m_yMin, m_yMax);
    moved = y != m_knobY;
    m_knobY = y;
  } else {
    const int32_t x = Clamp(int32_t(double(m_xMax - m_xMin) * value + m_xMin), m_xMin, m_xMax);
    moved = x != m_knobX;
    m_knobX = x;
  }
  // A report is made only when the knob lands on a different pixel. The param is the requested
  // value scaled by 65536, e.g. 0.5 reports 32768.
  if (moved) Report(uint32_t(int32_t(value * 65536.0f)), VQELEMENT_EVENT_SLIDER);
}

// ---------------------------------------------------------------------------------------------
// Two-image element

VQToggleElement::VQToggleElement(uint32_t identifier, VQImageRef* image, VQImageRef* disabledImage,
                                 bool input)
    : VQOverlayElement(VQELEMENT_TOGGLE, identifier, 0, 0, Width(image), Height(image)),
      m_image(image),
      m_disabledImage(disabledImage) {
  // The input flag decides whether clicks are reported; the pressed flag is set either way.
  m_input = input ? 1 : 0;
  // m_enabled still holds its default 1 here, so the part values come from the enabled image.
  const VQImageRef* look = m_enabled ? image : disabledImage;
  const int32_t w = Width(look), h = Height(look);
  const int32_t part[6] = {w, h, 0, 0, w, h};
  std::memcpy(m_part, part, sizeof m_part);
}

VQToggleElement::~VQToggleElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (m_ownsImages) DeleteImages();
}

void VQToggleElement::DeleteImages() {
  // A shared image is deleted once, and both pointers are cleared so no deleted image stays
  // referenced.
  if (m_disabledImage != m_image) delete m_disabledImage;
  delete m_image;
  m_image = m_disabledImage = nullptr;
}

bool VQToggleElement::SetImages(VQImageRef* image, VQImageRef* disabledImage, bool deleteOld) {
  if (deleteOld) DeleteImages();
  m_image = image;
  m_disabledImage = disabledImage;
  // The size follows the new enabled image, while m_part keeps its constructor values.
  m_width = Width(image);
  m_height = Height(image);
  return true;
}

void VQToggleElement::DrawType() {
  VQImageRef* image = m_enabled ? m_image : m_disabledImage;
  if (!image) return;
  if (m_partFlag) {
    // The words are rotated so that m_part[2] to m_part[5] come first and m_part[0] and m_part[1]
    // last.
    const int32_t words[6] = {m_part[2], m_part[3], m_part[4], m_part[5], m_part[0], m_part[1]};
    m_owner->DrawImageTen(image, m_x, m_y, words);
  } else {
    m_owner->DrawImage(image, m_x, m_y);
  }
}

bool VQToggleElement::OnLeftDown(int32_t x, int32_t y) {
  if (!m_enabled) return false;
  m_pressed = 1;
  if (m_input && m_owner) {
    // A left press reports a click and then a left-down, both with the packed element-relative
    // point, and returns false so the press is not consumed.
    Report(PackPoint(x, y), VQELEMENT_EVENT_CLICK);
    Report(PackPoint(x, y), VQELEMENT_EVENT_LEFT_DOWN);
  }
  return false;
}

bool VQToggleElement::OnLeftUp(int32_t x, int32_t y) {
  if (!m_enabled) return false;
  m_pressed = 0;
  if (m_input && m_owner) Report(PackPoint(x, y), VQELEMENT_EVENT_LEFT_UP);
  return false;
}

bool VQToggleElement::OnRightDown(int32_t x, int32_t y) {
  if (m_enabled && m_input && m_owner) Report(PackPoint(x, y), VQELEMENT_EVENT_RIGHT_DOWN);
  return false;
}

bool VQToggleElement::OnRightUp(int32_t x, int32_t y) {
  if (m_enabled && m_input && m_owner) Report(PackPoint(x, y), VQELEMENT_EVENT_RIGHT_UP);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Text

VQTextElement::VQTextElement(uint32_t identifier, VQImageRef* background, const char* text,
                             VQFont* font)
    : VQOverlayElement(VQELEMENT_TEXT, identifier, 0, 0, 1, 1),
      m_background(background),
      m_font(font) {
  m_text = text;
  // Without a background, the measured text size becomes the layout size; with no text or no font,
  // the size stays 1 by 1.
  m_length = text ? uint32_t(std::strlen(text)) : 0;
  if (background) {
    m_width = Width(background);
    m_height = Height(background);
  } else {
    if (text && font) font->MeasureText(text, &m_width, &m_height);
    m_layoutWidth = m_width;
    m_layoutHeight = m_height;
  }
}

VQTextElement::~VQTextElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (m_ownsImages) delete m_background;
}

void VQTextElement::SetText(const char* text) {
  m_text = text;
  m_length = text ? uint32_t(std::strlen(text)) : 0;
  // A background, or a nonzero layout width from the constructor or SetSize, fixes the size.
  // Otherwise the new text is measured, or the size drops to 1 by 1.
  if (m_background || m_layoutWidth != 0) return;
  if (text && m_font) {
    m_font->MeasureText(text, &m_width, &m_height);
  } else {
    m_width = m_height = 1;
  }
}

void VQTextElement::SetSize(int32_t width, int32_t height) {
  // Sets both the element size and the rectangle used for laid-out drawing.
  m_layoutWidth = m_width = width;
  m_layoutHeight = m_height = height;
}

void VQTextElement::DrawType() {
  if (!m_enabled) return;
  if (m_background) m_owner->DrawImage(m_background, m_x, m_y);
  if (!m_text || !m_text[0] || !m_font) return;
  // Laid-out text goes through the rectangle drawer with the first line and the alignment;
  // otherwise it is drawn once at the element's origin.
  if (m_layout) {
    const int32_t position[2] = {m_x, m_y}, size[2] = {m_layoutWidth, m_layoutHeight};
    m_font->DrawInWindowRect(m_owner, m_text, position, size, m_firstLine, m_alignment);
  } else {
    m_font->DrawInWindow(m_owner, m_x, m_y, m_text);
  }
}

bool VQTextElement::OnLeftUp(int32_t x, int32_t y) {
  // Text reports a click on release only with m_input set, which its constructor leaves at 0.
  if (m_enabled && m_input && m_owner) Report(PackPoint(x, y), VQELEMENT_EVENT_CLICK);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Image list

VQImageListElement::VQImageListElement(uint32_t identifier)
    : VQOverlayElement(VQELEMENT_IMAGE_LIST, identifier, 0, 0, 0, 0) {
  m_input = 1;
}

VQImageListElement::~VQImageListElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (!m_ownsImages) return;
  // Holds three images per entry, sized for the largest count AddImage allows.
  VQImageRef* images[3 * VQIMAGE_LIST_MAX];
  uint32_t n = 0;
  for (int32_t i = 0; i < m_entryCount; ++i) {
    images[n++] = m_images[i];
    images[n++] = m_selectedImages[i];
    images[n++] = m_disabledImages[i];
  }
  DeleteDistinct(images, n);
}

bool VQImageListElement::AddImage(int32_t x, int32_t y, VQImageRef* image, VQImageRef* selected,
                                  VQImageRef* disabled) {
  // Rejects a null image or a full list, so m_entryCount never exceeds VQIMAGE_LIST_MAX.
  if (!image || m_entryCount < 0 || m_entryCount >= int32_t(VQIMAGE_LIST_MAX)) return false;
  const int32_t i = m_entryCount++;
  m_images[i] = image;
  m_selectedImages[i] = selected;
  m_disabledImages[i] = disabled;
  m_entryX[i] = x;
  m_entryY[i] = y;
  m_entryEnabled[i] = 1;
  // Grows the bounding box to include the new entry. E.g. an empty list at (0, 0) given a 20 by 10
  // image at (5, 5) gets width 25 and height 15.
  const int32_t right = std::max(m_x + m_width, m_x + x + Width(image));
  const int32_t top = std::max(m_y + m_height, m_y + y + Height(image));
  const int32_t left = std::min(m_x + x, m_x), bottom = std::min(m_y + y, m_y);
  m_width = right - left;
  m_height = top - bottom;
  return true;
}

void VQImageListElement::DrawType() {
  for (int32_t i = 0; i < m_entryCount; ++i) {
    VQImageRef* image;
    if (m_enabled && m_entryEnabled[i]) {
      // The selected entry uses its selected image when it has one. A disabled list or entry uses
      // its disabled image, or else the normal one.
      image = uint32_t(i) == m_selected && m_selectedImages[i] ? m_selectedImages[i] : m_images[i];
    } else {
      image = m_disabledImages[i] ? m_disabledImages[i] : m_images[i];
    }
    if (image) m_owner->DrawImage(image, m_x + m_entryX[i], m_y + m_entryY[i]);
  }
}

bool VQImageListElement::OnLeftDown(int32_t x, int32_t y) {
  if (!m_enabled || m_entryCount <= 0) return false;
  for (int32_t i = 0; i < m_entryCount; ++i) {
    if (!m_entryEnabled[i]) continue;
    const int32_t left = m_x + m_entryX[i], bottom = m_y + m_entryY[i];
    // Hits are tested against the entry's normal image, with the right and top edges excluded. The
    // first enabled entry hit wins, so earlier entries take overlapping areas.
    if (x < left || x >= left + Width(m_images[i]) || y < bottom ||
        y >= bottom + Height(m_images[i]))
      continue;
    // The selection changes only on a hit on an enabled entry, and the click is reported with the
    // entry index.
    m_selected = uint32_t(i);
    Report(uint32_t(i), VQELEMENT_EVENT_CLICK);
    PlaySound();
    return true;
  }
  return false;
}

uintptr_t VQImageListElement::TooltipIdAt(int32_t x, int32_t y) const {
  // Per-entry tooltips apply only when not identifying by pointer, and an entry tooltip of 0 falls
  // through to the element's own id.
  if (!m_idByPointer)
    for (int32_t i = 0; i < m_entryCount; ++i) {
      const int32_t left = m_x + m_entryX[i], bottom = m_y + m_entryY[i];
      if (m_entryTooltips[i] && x >= left && x < left + Width(m_images[i]) && y >= bottom &&
          y < bottom + Height(m_images[i]))
        return m_entryTooltips[i];
    }
  return GetId();
}

// ---------------------------------------------------------------------------------------------
// Custom element

VQCustomElement::VQCustomElement(uint32_t identifier, int32_t width, int32_t height,
                                 VQCustomDraw draw, uintptr_t context)
    : VQOverlayElement(VQELEMENT_CUSTOM, identifier, 0, 0, width, height),
      m_drawCallback(draw),
      m_context(context) {
  m_input = 1;
}

VQCustomElement::~VQCustomElement() {
  if (m_owner) m_owner->RemoveElement(this);
}

void VQCustomElement::DrawType() {
  // The callback receives the window, the element and the context given at construction.
  if (m_drawCallback) m_drawCallback(m_owner, this, m_context);
}

bool VQCustomElement::OnLeftDown(int32_t x, int32_t y) {
  // Presses and releases are reported with the packed point but never consumed.
  if (m_enabled && m_owner) Report(PackPoint(x, y), VQELEMENT_EVENT_LEFT_DOWN);
  return false;
}

bool VQCustomElement::OnLeftUp(int32_t x, int32_t y) {
  if (m_enabled && m_owner) Report(PackPoint(x, y), VQELEMENT_EVENT_LEFT_UP);
  return false;
}

bool VQCustomElement::OnKey(uint32_t key, bool pressed) {
  // The key code is passed on unchanged as the param.
  if (m_enabled && m_owner)
    Report(key, pressed ? VQELEMENT_EVENT_KEY_DOWN : VQELEMENT_EVENT_KEY_UP);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The game's gauge, labelled button with mark and multi-frame image

VQGaugeElement::VQGaugeElement(uint32_t identifier, VQImageRef* fill, VQImageRef* background,
                               VQImageRef* disabled, bool vertical)
    : VQOverlayElement(VQELEMENT_GAUGE, identifier, 0, 0, Width(background), Height(background)),
      m_orientation(vertical ? 1 : 0),
      m_fill(fill),
      m_background(background),
      m_disabledImage(disabled) {}

VQGaugeElement::~VQGaugeElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (m_ownsImages) {
    VQImageRef* images[3] = {m_fill, m_background, m_disabledImage};
    DeleteDistinct(images, 3);
  }
}

VQMarkButtonElement::VQMarkButtonElement(uint32_t identifier, VQImageRef* normal,
                                         VQImageRef* highlighted, VQImageRef* disabled,
                                         VQImageRef* mark)
    : VQOverlayElement(VQELEMENT_MARK_BUTTON, identifier, 0, 0, Width(normal), Height(normal)),
      m_mark(mark),
      m_normal(normal),
      m_highlightedImage(highlighted),
      m_disabledImage(disabled) {
  m_input = 1;
}

VQMarkButtonElement::~VQMarkButtonElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (m_ownsImages) {
    VQImageRef* images[4] = {m_mark, m_normal, m_highlightedImage, m_disabledImage};
    DeleteDistinct(images, 4);
  }
}

bool VQMarkButtonElement::OnLeftDown(int32_t, int32_t) {
  if (!m_enabled) return false;
  m_pressed = 1;
  PlaySound();
  return true;
}

bool VQMarkButtonElement::OnLeftUp(int32_t, int32_t) {
  if (!m_enabled) return false;
  m_pressed = 0;
  Report(0, VQELEMENT_EVENT_CLICK);
  return true;
}

VQFramesElement::VQFramesElement(uint32_t identifier, VQImageRef* const* frames, uint32_t count,
                                 VQImageRef* disabled)
    : VQOverlayElement(VQELEMENT_FRAMES, identifier, 0, 0, 0, 0), m_disabledImage(disabled) {
  // Copies at most VQFRAMES_MAX frames; with a null list or a short count, the remaining slots are
  // left untouched.
  for (uint32_t i = 0; frames && i < count && i < VQFRAMES_MAX; ++i) m_frames[i] = frames[i];
  // The size follows the first frame, and is 0 by 0 when that frame is null.
  m_width = Width(m_frames[0]);
  m_height = Height(m_frames[0]);
}

VQFramesElement::~VQFramesElement() {
  if (m_owner) m_owner->RemoveElement(this);
  if (m_ownsImages) {
    VQImageRef* images[VQFRAMES_MAX + 1];
    for (uint32_t i = 0; i < VQFRAMES_MAX; ++i) images[i] = m_frames[i];
    images[VQFRAMES_MAX] = m_disabledImage;
    // Frames and the disabled image may repeat, so duplicates are filtered before deletion.
    DeleteDistinct(images, VQFRAMES_MAX + 1);
  }
}

// The overlay's draw routines of the three types (the element has an owner).
void VQoverlay_DrawGauge(VQOverlayElement* element) {
  // The cast expects a VQGaugeElement, which Draw sends here by default only for type 2.
  auto* e = static_cast<VQGaugeElement*>(element);
  VQWindow* w = e->m_owner;
  if (!e->m_enabled) {
    if (VQImageRef* image = e->m_disabledImage ? e->m_disabledImage : e->m_background)
      w->DrawImage(image, e->m_x, e->m_y);
    return;
  }
  if (e->m_background) w->DrawImage(e->m_background, e->m_x, e->m_y);
  // At level 0, or with no fill, only the background is drawn.
  if (e->m_level == 0 || !e->m_fill) return;
  const int32_t dx = e->m_x + e->m_fillX, dy = e->m_y + e->m_fillY, zero = 0;
  // m_level limits the fill along the orientation; e.g. a horizontal gauge at level 30 with a 100
  // by 8 fill passes width 30 and height 8.
  const int32_t width = e->m_orientation == 0 ? e->m_level : Width(e->m_fill);
  const int32_t height = e->m_orientation == 0 ? Height(e->m_fill) : e->m_level;
  w->DrawImageRects(e->m_fill, 1, &dx, &dy, &zero, &zero, &width, &height);
}

void VQoverlay_DrawMarkButton(VQOverlayElement* element) {
  auto* e = static_cast<VQMarkButtonElement*>(element);
  VQWindow* w = e->m_owner;
  VQImageRef* image;
  if (!e->m_enabled) {
    image = e->m_disabledImage ? e->m_disabledImage : e->m_normal;
  } else {
    // This type has no pressed image; it shows only the normal, highlighted or disabled look.
    image = e->m_highlighted && e->m_highlightedImage ? e->m_highlightedImage : e->m_normal;
  }
  if (image) w->DrawImage(image, e->m_x, e->m_y);
  if (e->m_label[0] && e->m_labelFont)
    e->m_labelFont->DrawInWindow(w, e->m_x + e->m_labelX, e->m_y + e->m_labelY, e->m_label);
  // The mark is drawn over the button and label only while the button is enabled and m_markState
  // is 0.
  if (e->m_enabled && e->m_markState == 0 && e->m_mark)
    w->DrawImage(e->m_mark, e->m_x + e->m_markX, e->m_y + e->m_markY);
}

void VQoverlay_DrawFrames(VQOverlayElement* element) {
  auto* e = static_cast<VQFramesElement*>(element);
  VQImageRef* image;
  if (e->m_enabled) {
    // A frame index at or past VQFRAMES_MAX draws nothing instead of reading past the array.
    image = e->m_frame < VQFRAMES_MAX ? e->m_frames[e->m_frame] : nullptr;
  } else {
    // A disabled element falls back to the first frame when it has no disabled image.
    image = e->m_disabledImage ? e->m_disabledImage : e->m_frames[0];
  }
  if (image) e->m_owner->DrawImage(image, e->m_x, e->m_y);
}
