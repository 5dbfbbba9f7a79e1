/*
 * Connects overlay elements to click sounds and to draw routines. The sound hooks default to the
 * sound device's cache and voice limiter. The game's three element types draw through a
 * replaceable table that falls back to the overlay's own routines. Each element keeps its
 * window-relative rectangle, flags and identifier, and sends events to the owning window's
 * callback through Report. Draw sends engine types to the virtual DrawType and game types to the
 * table, and draws nothing until the element has an owner.
 */
#include "Zentri/devices/overlay/VQOverlayElement.h"

#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/devices/sound/VQSoundDevice.h"
#include "Zentri/devices/sound/VQSoundManager.h"

namespace {
// Click sounds through the sound device: its cache keeps one buffer per name, its voice
// limiter plays it once at priority 0.5.
constexpr float kClickPriority = 0.5f;
VQSoundBuffer* CacheLoad(VQSoundDevice* device, const char* name) {
  // A device without a cache yields no buffer, so SetSound leaves m_sound null and PlaySound then
  // does nothing.
  return device->m_cache ? device->m_cache->Load(name, true) : nullptr;
}
void CacheRelease(VQSoundDevice* device, VQSoundBuffer* sound) {
  if (device->m_cache) device->m_cache->Release(sound);
}
void PlayClick(VQSoundDevice* device, VQSoundBuffer* sound) {
  device->PlayLimited(sound, 0, kClickPriority);
}
}  // namespace

VQOverlaySoundHooks g_VQoverlaySound = {CacheLoad, CacheRelease, PlayClick};

namespace {
// Draw routines of the game's types 2, 8 and 9, in that order.
// The draw routines of the game's types: the overlay's own unless the game sets another.
const VQElementDrawRoutine kOverlayDraw[3] = {VQoverlay_DrawGauge, VQoverlay_DrawMarkButton,
                                              VQoverlay_DrawFrames};
VQElementDrawRoutine s_gameDraw[3] = {kOverlayDraw[0], kOverlayDraw[1], kOverlayDraw[2]};

// Maps the three game types to table slots 0 to 2, and every other type to -1 so callers can
// reject it.
int GameSlot(uint32_t type) {
  switch (type) {
    case VQELEMENT_GAUGE: return 0;
    case VQELEMENT_MARK_BUTTON: return 1;
    case VQELEMENT_FRAMES: return 2;
    default: return -1;
  }
}
}  // namespace

bool VQoverlay_SetGameDrawRoutine(uint32_t type, VQElementDrawRoutine routine) {
  const int slot = GameSlot(type);
  if (slot < 0) return false;
  // A null routine restores the overlay's own, so this call never leaves a slot empty; e.g.
  // passing VQELEMENT_FRAMES and null puts VQoverlay_DrawFrames back in slot 2.
  s_gameDraw[slot] = routine ? routine : kOverlayDraw[slot];
  return true;
}

VQOverlayElement::VQOverlayElement(uint32_t type, uint32_t identifier, int32_t x, int32_t y,
                                   int32_t width, int32_t height)
    : m_type(type), m_x(x), m_y(y), m_width(width), m_height(height), m_identifier(identifier) {}

VQOverlayElement::~VQOverlayElement() {
  // The element leaves the owning window before its sound buffer goes back to the cache.
  if (m_owner) m_owner->RemoveElement(this);
  if (m_soundDevice && m_sound && g_VQoverlaySound.release)
    g_VQoverlaySound.release(m_soundDevice, m_sound);
}

bool VQOverlayElement::OnLeftDown(int32_t, int32_t) {
  m_pressed = 1;
  return false;
}

bool VQOverlayElement::OnLeftUp(int32_t, int32_t) {
  m_pressed = 0;
  return false;
}

void VQOverlayElement::SetSound(VQSoundDevice* device, const char* name) {
  // The old buffer is released to the old device before the new device is stored, so each load is
  // matched by one release, here or in the destructor.
  if (m_soundDevice && m_sound && g_VQoverlaySound.release)
    g_VQoverlaySound.release(m_soundDevice, m_sound);
  m_sound = nullptr;
  m_soundDevice = device;
  if (device && name && g_VQoverlaySound.load) m_sound = g_VQoverlaySound.load(device, name);
}

void VQOverlayElement::PlaySound() {
  if (m_enabled && m_soundDevice && m_sound && g_VQoverlaySound.play)
    g_VQoverlaySound.play(m_soundDevice, m_sound);
}

uint32_t VQOverlayElement::SetId(uint32_t key) {
  const uint32_t old = m_tooltipKey;
  m_tooltipKey = key;
  return old;
}

uintptr_t VQOverlayElement::GetId() const {
  // With m_idByPointer set, the id is unique to each live element. Otherwise elements with the
  // same key share a tooltip, and the default key is VQELEMENT_NO_TOOLTIP.
  return m_idByPointer ? reinterpret_cast<uintptr_t>(this) : uintptr_t(m_tooltipKey);
}

bool VQOverlayElement::Show() {
  const bool old = m_enabled != 0;
  m_enabled = 1;
  return old;
}

bool VQOverlayElement::Hide() {
  const bool old = m_enabled != 0;
  m_enabled = 0;
  return old;
}

void VQOverlayElement::Draw() {
  switch (m_type) {
    case VQELEMENT_IMAGE:
    case VQELEMENT_SLIDER:
    case VQELEMENT_TOGGLE:
    case VQELEMENT_TEXT:
    case VQELEMENT_IMAGE_LIST:
    case VQELEMENT_CUSTOM:
      if (m_owner) DrawType();
      break;
    case VQELEMENT_GAUGE:
    case VQELEMENT_MARK_BUTTON:
    case VQELEMENT_FRAMES:
      // The case labels are exactly the three types GameSlot maps, so the index is always 0 to 2
      // here.
      if (m_owner && s_gameDraw[GameSlot(m_type)]) s_gameDraw[GameSlot(m_type)](this);
      break;
    default: break;
  }
}

uint32_t VQOverlayElement::PackPoint(int32_t x, int32_t y) const {
  // Both coordinates are made element-relative before packing; e.g. an element at (10, 20) and a
  // point at (15, 23) give (3 << 16) + 5 = 0x30005.
  return (uint32_t(y - m_y) << 16) + uint32_t(x - m_x);
}

bool VQOverlayElement::Report(uint32_t param, uint32_t event) {
  // Every element event reaches the window through here, with m_identifier as the first argument;
  // the result is whatever Notify returns.
  return m_owner ? m_owner->Notify(m_identifier, param, event) : false;
}
