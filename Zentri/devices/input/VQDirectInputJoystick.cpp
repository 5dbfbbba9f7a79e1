// The DirectInput joystick driver: up to 8 joysticks.
#include <cmath>
#include <cstring>

#include "Zentri/devices/VQdirectx.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/input/VQJoystickDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/util/VQerror.h"

namespace {

// Each instance is built with its own index, so s_directInputJoysticks[i] is device i; Init looks
// for the instance with that index.
VQDirectInputJoystickDevice s_directInputJoysticks[VQDINPUT_JOYSTICKS] = {
    VQDirectInputJoystickDevice(0), VQDirectInputJoystickDevice(1), VQDirectInputJoystickDevice(2),
    VQDirectInputJoystickDevice(3), VQDirectInputJoystickDevice(4), VQDirectInputJoystickDevice(5),
    VQDirectInputJoystickDevice(6), VQDirectInputJoystickDevice(7)};

// SetDeadZone multiplies by this, so a dead zone of 0.25 is sent as 2500.
constexpr float kDeadZoneUnits =
    10000.0f;  // the device's dead zones are in 1/10000 of the half range

// The size is that of the whole property struct embedding this header, so GetProperty and
// SetProperty know how much to read or write; DIPH_BYOFFSET selects the object by its data-format
// offset.
DIPROPHEADER AxisHeader(uint32_t size, uint32_t offset) {
  return DIPROPHEADER{size, sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET};
}

// Enumeration of the axis objects: keeps range and offset of the first 8 axes; a device
// reporting more has no room for the rest in the per-axis tables.
int TakeAxis(const DIDEVICEOBJECTINSTANCEA* object, void* ref) {
  auto* joystick = static_cast<VQDirectInputJoystickDevice*>(ref);
  // Stopping at the table size keeps every slot written below under VQJOYSTICK_MAX_AXES.
  if (joystick->m_axisCount >= VQJOYSTICK_MAX_AXES) return DIENUM_STOP;
  DIPROPRANGE range{AxisHeader(sizeof(DIPROPRANGE), object->dwOfs), 0, 0};
  g_VQdxResult = joystick->m_device->GetProperty(DIPROP_RANGE, &range.diph);
  // An axis whose range cannot be read takes no slot, so the slots stay packed and m_axisCount
  // counts only axes with a known range.
  if (dx_failed(g_VQdxResult)) return DIENUM_CONTINUE;
  // The post-increment yields the slot for this axis: with two axes taken, this one goes to slot 2
  // and the count becomes 3.
  const uint32_t axis = joystick->m_axisCount++;
  joystick->m_rawMin[axis] = range.lMin;
  joystick->m_rawMax[axis] = range.lMax;
  joystick->m_offsets[axis] = object->dwOfs;
  return DIENUM_CONTINUE;
}

// The DIJOYSTATE axis field at a data offset; false for an offset that is none of them.
bool AxisField(const DIJOYSTATE& s, uint32_t offset, int32_t* value) {
  // The fields follow their DIJOYSTATE layout, four bytes each: offset 0 is lX, offset 8 is lZ
  // (index 2), offsets 24 and 28 are the two sliders.
  const int32_t fields[DIJOYSTATE_AXES] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz, s.rglSlider[0], s.rglSlider[1]};
  // An offset of 10 fails the first test; with eight fields, an offset of 32 fails the second.
  if (offset % 4 != 0 || offset / 4 >= DIJOYSTATE_AXES) return false;
  *value = fields[offset / 4];
  return true;
}

}  // namespace

VQDirectInputJoystickDevice::VQDirectInputJoystickDevice(uint32_t index)
    : VQJoystickDevice(index, VQDEVICE_DINPUT_JOYSTICK) {}

VQDirectInputJoystickDevice::~VQDirectInputJoystickDevice() {
  // Closing only an open device lets the static instances be destroyed at exit whether or not they
  // were ever opened.
  if (m_initialised) Close();
}

bool VQDirectInputJoystickDevice::Init() {
  if (m_initialised) return true;
  // The search result lands in m_probe, whose guid Open uses to create the device, so Init has to
  // succeed before Open.
  m_probe.wanted = m_index;
  return VQdinput_FindInstance(DIDEVTYPE_JOYSTICK, &m_probe);
}

bool VQDirectInputJoystickDevice::Open(uint32_t parameter) {
  if (m_initialised) return true;
  auto* input = static_cast<IDirectInput7A*>(VQdirectx_CreateDirectInput());
  if (input == nullptr) return false;
  // Every failure from here on goes through fail, which releases the device and the DirectInput
  // reference taken above and leaves m_initialised at 0.
  auto fail = [this] {
    VQdinput_ReleaseDevice(&m_device);
    VQdirectx_ReleaseDirectInput();
    return false;
  };
  m_device = VQdinput_CreateDevice(input, m_probe.guid, &c_dfDIJoystick, 0);
  if (m_device == nullptr) return fail();
  DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  g_VQdxResult = m_device->GetCapabilities(&caps);
  if (dx_failed(g_VQdxResult)) return fail();
  m_buttonCount = caps.dwButtons;
  m_forceFeedback = (caps.dwFlags & DIDC_FORCEFEEDBACK) != 0 ? 1 : 0;
  // When set, Poll asks the device to refresh its state before reading it.
  m_needsPoll = (caps.dwFlags & DIDC_POLLEDDATAFORMAT) != 0 ? 1 : 0;
  // TakeAxis counts up from the current value, so without this reset a reopened device would
  // append its axes after the old ones.
  m_axisCount = 0;
  g_VQdxResult = m_device->EnumObjects(TakeAxis, this, DIDFT_AXIS);
  if (dx_failed(g_VQdxResult)) return fail();
  // Each found axis starts with no dead zone on the device and a centred value.
  for (uint32_t i = 0; i < m_axisCount; ++i) {
    SetDeadZone(i, 0.0f);
    m_axes[i] = 0.0f;
  }
  m_buttons = 0;
  if (!g_VQsystem.AddDevice(this)) return fail();
  m_openParameter = parameter;
  // Set only after every step has succeeded; Close and Poll both test it.
  m_initialised = 1;
  return true;
}

void VQDirectInputJoystickDevice::Close() {
  if (!m_initialised) return;
  if (m_device != nullptr) m_device->Unacquire();
  VQdinput_ReleaseDevice(&m_device);
  VQdirectx_ReleaseDirectInput();
  g_VQsystem.RemoveDevice(this);
  // A reopened device needs a new AttachToCanvas before it is bound to a window again.
  m_canvas = nullptr;
  m_initialised = 0;
}

bool VQDirectInputJoystickDevice::SetDeadZone(uint32_t axis, float value) {
  if (axis >= m_axisCount || m_device == nullptr) return VQerror_Fail(VQERR_INVALID_ARGUMENT);
  // Values outside 0..1 are the device's to refuse. NaN and values too large for the
  // property are refused here, as they have no property value.
  const float units = value * kDeadZoneUnits;
  // The test is written negated so that NaN, for which both comparisons are false, is refused;
  // 4294967296 is 2^32, the first value a uint32_t cannot hold.
  if (!(units >= 0.0f && units < 4294967296.0f)) {
    g_VQdxResult = DIERR_INVALIDPARAM;
    return false;
  }
  // The conversion truncates: 0.12345 gives 1234.5 units and sends 1234.
  DIPROPDWORD zone{AxisHeader(sizeof(DIPROPDWORD), m_offsets[axis]), static_cast<uint32_t>(units)};
  g_VQdxResult = m_device->SetProperty(DIPROP_DEADZONE, &zone.diph);
  if (dx_failed(g_VQdxResult)) return false;
  // Stored only after the device accepts it, so m_deadZones follows what the device holds.
  m_deadZones[axis] = value;
  return true;
}

bool VQDirectInputJoystickDevice::AttachToCanvas(VQCanvas* canvas) {
  if (m_device == nullptr) return false;
  // A null canvas passes window 0; background non-exclusive access lets reads go on while the
  // window is not active.
  g_VQdxResult = m_device->SetCooperativeLevel(canvas != nullptr ? canvas->m_window : 0,
                                               DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  if (dx_failed(g_VQdxResult)) return false;
  // The result of Acquire is not tested here; Poll acquires again whenever a read fails.
  g_VQdxResult = m_device->Acquire();
  m_canvas = canvas;
  return true;
}

bool VQDirectInputJoystickDevice::Poll() {
  if (!m_initialised || m_device == nullptr) return VQerror_Fail(VQERR_NOT_OPEN);
  if (m_needsPoll) g_VQdxResult = m_device->Poll();
  DIJOYSTATE state{};
  g_VQdxResult = m_device->GetDeviceState(sizeof state, &state);
  // A failed read is retried after re-acquiring; the loop repeats only while the input stays lost,
  // for at most VQDINPUT_READ_TRIES reads, and a failed Acquire ends the poll.
  if (dx_failed(g_VQdxResult)) {
    uint32_t tries = 0;
    do {
      g_VQdxResult = m_device->Acquire();
      if (dx_failed(g_VQdxResult)) return false;
      g_VQdxResult = m_device->GetDeviceState(sizeof state, &state);
    } while (g_VQdxResult == DIERR_INPUTLOST && ++tries < VQDINPUT_READ_TRIES);
    if (dx_failed(g_VQdxResult)) return false;
  }
  for (uint32_t i = 0; i < m_axisCount; ++i) {
    int32_t raw = 0;
    // Such an axis keeps the value from its last poll.
    if (!AxisField(state, m_offsets[i], &raw)) continue;  // an axis without a field
    const float v = VQjoystick_Normalize(raw, m_rawMin[i], m_rawMax[i], i == VQJOYSTICK_AXIS_Y);
    m_axes[i] = Scaled(i, v);
  }
  // The mask is rebuilt on each poll, bit i for button i, and capped at both the device's count
  // and DIJOYSTATE's button array.
  m_buttons = 0;
  for (uint32_t i = 0; i < m_buttonCount && i < DIJOYSTATE_BUTTONS; ++i)
    if (state.rgbButtons[i] & VQDINPUT_BUTTON_DOWN) m_buttons |= 1u << i;
  return true;
}

VQDevice* VQdirectinput_GetJoystickDevice(int kind, int index) {
  // The index is checked against the array bounds before the array is indexed.
  if (kind != VQDEVICE_DINPUT_JOYSTICK || index < 0 || index >= static_cast<int>(VQDINPUT_JOYSTICKS)) {
    g_VQerror = VQERR_DEVICE_UNAVAILABLE;
    return nullptr;
  }
  return VQdevice_HandOut(&s_directInputJoysticks[index]);
}
