// The Windows multimedia joystick driver: joysticks 1 and 2 of the system.
#include "Zentri/devices/input/VQJoystickDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/util/VQerror.h"
#include "host/input/joystick.h"

namespace {

// One static device for each system joystick id, 0 and 1, handed out by
// VQwindows_GetJoystickDevice.
VQWindowsJoystickDevice s_windowsJoysticks[VQWINDOWS_JOYSTICKS] = {VQWindowsJoystickDevice(0),
                                                                   VQWindowsJoystickDevice(1)};

// joyGetPosEx needs dwSize set. JOY_RETURNALL asks for every axis and the buttons, and only
// JOYERR_NOERROR counts as success.
bool ReadPosition(uint32_t id, host::JOYINFOEX* info) {
  *info = host::JOYINFOEX{};
  info->dwSize = sizeof *info;
  info->dwFlags = host::JOY_RETURNALL;
  return host::joyGetPosEx(id, info) == host::JOYERR_NOERROR;
}

}  // namespace

VQWindowsJoystickDevice::VQWindowsJoystickDevice(uint32_t index) : VQJoystickDevice(index, VQDEVICE_WINDOWS_JOYSTICK) {}

VQWindowsJoystickDevice::~VQWindowsJoystickDevice() {
  if (m_initialised) Close();
}

// Succeeds only if joystick m_index answers a position read right now, so Open fails for a stick
// that is not connected.
bool VQWindowsJoystickDevice::Init() {
  host::JOYINFOEX info;
  return ReadPosition(m_index, &info);
}

bool VQWindowsJoystickDevice::Open(uint32_t parameter) {
  if (m_initialised) return true;
  if (!Init()) return false;
  host::JOYCAPSA caps{};
  if (host::joyGetDevCapsA(m_index, &caps, sizeof caps) != host::JOYERR_NOERROR) return false;
  // The count is clamped to JOY_MAXAXES so that the per-axis loops stay within the range and axis
  // arrays.
  m_axisCount = caps.wNumAxes < host::JOY_MAXAXES ? caps.wNumAxes : host::JOY_MAXAXES;
  m_buttonCount = caps.wNumButtons;
  m_forceFeedback = 0;
  // The ranges are stored in X, Y, Z, R, U, V order, the same order in which Poll builds its raw
  // values.
  const uint32_t mins[host::JOY_MAXAXES] = {caps.wXmin, caps.wYmin, caps.wZmin, caps.wRmin, caps.wUmin, caps.wVmin};
  const uint32_t maxs[host::JOY_MAXAXES] = {caps.wXmax, caps.wYmax, caps.wZmax, caps.wRmax, caps.wUmax, caps.wVmax};
  for (uint32_t i = 0; i < host::JOY_MAXAXES; ++i) {
    m_rawMin[i] = mins[i];
    m_rawMax[i] = maxs[i];
  }
  for (uint32_t i = 0; i < m_axisCount; ++i) {
    m_deadZones[i] = 0.0f;
    m_axes[i] = 0.0f;
  }
  m_buttons = 0;
  // If registration fails, the device stays unopened and m_initialised stays 0.
  if (!g_VQsystem.AddDevice(this)) return false;
  m_openParameter = parameter;
  m_initialised = 1;
  return true;
}

void VQWindowsJoystickDevice::Close() {
  if (!m_initialised) return;
  g_VQsystem.RemoveDevice(this);
  m_initialised = 0;
}

bool VQWindowsJoystickDevice::Poll() {
  if (!m_initialised) return VQerror_Fail(VQERR_NOT_OPEN);
  host::JOYINFOEX info;
  if (!ReadPosition(m_index, &info)) return false;
  m_buttons = info.dwButtons;
  const uint32_t raw[host::JOY_MAXAXES] = {info.dwXpos, info.dwYpos, info.dwZpos,
                                           info.dwRpos, info.dwUpos, info.dwVpos};
  for (uint32_t i = 0; i < m_axisCount; ++i) {
    // Each raw value is normalised against that axis's range from Open. The last argument is true
    // only for the Y axis.
    float v = VQjoystick_Normalize(raw[i], m_rawMin[i], m_rawMax[i], i == VQJOYSTICK_AXIS_Y);
    // Values strictly inside (-d, d) become 0. For example, with d = 0.1, 0.05 becomes 0 and 0.1
    // stays. Open sets d to 0, which zeroes nothing.
    if (v > -m_deadZones[i] && v < m_deadZones[i]) v = 0.0f;
    m_axes[i] = Scaled(i, v);
  }
  return true;
}

VQDevice* VQwindows_GetJoystickDevice(int kind, int index) {
  // The index must point into s_windowsJoysticks. A wrong kind or index sets
  // VQERR_DEVICE_UNAVAILABLE.
  if (kind != VQDEVICE_WINDOWS_JOYSTICK || index < 0 || index >= static_cast<int>(VQWINDOWS_JOYSTICKS)) {
    g_VQerror = VQERR_DEVICE_UNAVAILABLE;
    return nullptr;
  }
  return VQdevice_HandOut(&s_windowsJoysticks[index]);
}
