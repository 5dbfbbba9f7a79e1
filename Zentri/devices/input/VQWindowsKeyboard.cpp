// The Windows keyboard driver, fed by the window procedure.
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/platform/VQwin32.h"
#include "Zentri/util/VQerror.h"

namespace {
// The only Windows keyboard, handed out for index 0.
VQWindowsKeyboardDevice s_windowsKeyboard;

constexpr uint32_t kShiftKey = 16;       // the virtual key of both Shift keys
constexpr uint32_t kLeftShiftScan = 42;  // their scan codes in lparam bits 16-23
constexpr uint32_t kRightShiftScan = 54;
// Indices 510 and 511 lie above every other index used here (the table's highest is 270, and the
// extended Num Lock is 144 + 224 = 368), so the Shift entries never collide with another key.
constexpr uint32_t kLeftShiftIndex = 510;
constexpr uint32_t kRightShiftIndex = 511;
constexpr uint32_t kExtended = 224;  // added to the virtual key of an extended key
// Num Lock and keypad "/" arrive as extended keys from the host keyboard; their extended
// indices lead to the same codes as the plain ones.
constexpr uint32_t kNumLockKey = 144;
constexpr uint32_t kDivideKey = 111;

// user is the device pointer that Open stored in keyUser.
void KeyHook(uintptr_t user, uint32_t key, intptr_t lParam, int pressed, VQCanvas*) {
  reinterpret_cast<VQWindowsKeyboardDevice*>(user)->OnKeyMessage(key, lParam, pressed ? 1 : 0);
}
// Releasing every held key on focus loss keeps handlers from seeing keys stuck down when no
// release message can arrive.
void FocusLostHook(uintptr_t user) { reinterpret_cast<VQWindowsKeyboardDevice*>(user)->ReleaseHeldKeys(); }
}  // namespace

VQWindowsKeyboardDevice::VQWindowsKeyboardDevice() : VQKeyboardDevice(0, VQDEVICE_WINDOWS_KEYBOARD) {
  // Every index starts as VQKEY_NONE, so a virtual key missing from the table posts VQKEY_NONE.
  for (uint32_t& code : m_vkTable) code = VQKEY_NONE;
}

VQWindowsKeyboardDevice::~VQWindowsKeyboardDevice() {
  if (m_initialised) Close();
}

bool VQWindowsKeyboardDevice::Open(uint32_t parameter) {
  if (m_initialised) return true;
  if (!Init()) return false;
  m_heldCount = 0;
  // If registration fails, Open returns before any hook is installed.
  if (!g_VQsystem.AddDevice(this)) return false;
  for (uint32_t& code : m_vkTable) code = VQKEY_NONE;
  uint32_t rows = 0;
  const VQKeyRow* table = VQkey_Table(&rows);
  for (uint32_t i = 0; i < rows; ++i)
    if (table[i].windowsIndex != 0) m_vkTable[table[i].windowsIndex] = table[i].code;
  m_vkTable[kLeftShiftIndex] = VQKEY_LSHIFT;
  m_vkTable[kRightShiftIndex] = VQKEY_RSHIFT;
  // The extended indices 368 (144 + 224) and 335 (111 + 224) lead to the same codes as 144 and
  // 111.
  m_vkTable[kNumLockKey + kExtended] = VQKEY_NUMLOCK;
  m_vkTable[kDivideKey + kExtended] = VQKEY_KP_DIVIDE;
  // The hooks are installed only after the table is complete, so the first message the window
  // procedure forwards already finds a full table.
  g_VQwin32Devices.keyMessage = KeyHook;
  g_VQwin32Devices.keyFocusLost = FocusLostHook;
  g_VQwin32Devices.keyUser = reinterpret_cast<uintptr_t>(this);
  m_openParameter = parameter;
  m_initialised = 1;
  return true;
}

void VQWindowsKeyboardDevice::Close() {
  if (!m_initialised) return;
  // Handlers are reset and the held list is emptied without posting any releases.
  InitHandlers();
  m_heldCount = 0;
  // The hooks are cleared only if they still point to this device, so hooks installed by another
  // owner stay in place.
  if (g_VQwin32Devices.keyUser == reinterpret_cast<uintptr_t>(this)) {
    g_VQwin32Devices.keyMessage = nullptr;
    g_VQwin32Devices.keyFocusLost = nullptr;
    g_VQwin32Devices.keyUser = 0;
  }
  g_VQsystem.RemoveDevice(this);
  m_canvas = nullptr;
  m_initialised = 0;
}

void VQWindowsKeyboardDevice::OnKeyMessage(uint32_t index, intptr_t lparam, uint32_t pressed) {
  if (index == kShiftKey) {
    // Example: scan 42 posts only left Shift, scan 54 posts only right Shift, and any other scan
    // posts both.
    const uint32_t scan = (static_cast<uint32_t>(lparam) >> 16) & 0xFFu;
    if (scan != kRightShiftScan) PostKey(m_vkTable[kLeftShiftIndex], pressed);
    if (scan != kLeftShiftScan) PostKey(m_vkTable[kRightShiftIndex], pressed);
    return;
  }
  // Shift (16) never reaches this point. Any index of 512 or more is dropped.
  if (index >= VQWINDOWS_KEY_INDICES) return;
  PostKey(m_vkTable[index], pressed);
}

VQDevice* VQwindows_GetKeyboardDevice(int kind, int index) {
  if (kind != VQDEVICE_WINDOWS_KEYBOARD) {
    g_VQerror = VQERR_DEVICE_UNAVAILABLE;
    return nullptr;
  }
  // A nonzero index returns null without setting g_VQerror.
  if (index != 0) return nullptr;
  return VQdevice_HandOut(&s_windowsKeyboard);
}
