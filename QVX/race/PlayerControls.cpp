// A player's bindings and controls: the binding slots with their default sets, the level and
// edge tests of one binding, the control polling with its rates, and the human driver's frame.
#include <algorithm>
#include <cmath>

#include "QVX/race/Car.h"
#include "QVX/race/Player.h"
#include "QVX/shell/InputCodes.h"
#include "QVX/shell/Program.h"
#include "Zentri/devices/input/VQJoystickDevice.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"

// Rows are picked by index: row 0 by SetDefaultKeyBindings(1), row 1 by any other keyboard set,
// row 2 by SetDefaultJoystickBindings. Each row's last entry is slot 15, which is only passed to
// SetBinding, so AssignSpareKey decides what that slot finally holds.
const int32_t g_playerDefaultBindings[3][PLAYER_BINDINGS] = {
    {207, 209, 208, 214, 202, 272, 247, 248, 258, 254, 249, 252, 264, 262, 248, 256},
    {256, 258, 255, 257, 202, 272, 247, 248, 258, 286, 271, 261, 267, 266, 295, 2},
    {2, 1, 3, 4, 202, 272, 247, 248, 258, 17, 18, 19, 20, 21, 22, 257},
};

// Worked numbers: at speed 20 the scale is (80 - 20) x 0.0125 = 0.75; at speed 40 the formula
// gives exactly 0.5, so the middle branch meets the halving branch there; just above speed 1 it
// gives 0.9875. PollControls reaches it through m_steeringResponse and applies it to analogue
// steering only.
float Player_SteeringResponse(float value, float speed) {
  if (speed < 1.0f) return value;
  if (speed >= 40.0f) return value * 0.5f;
  return value * (80.0f - speed) * 0.0125f;
}

// Slots below PROFILE_BINDINGS live in the profile and so in its file; the spare brake slot lives
// in m_spareBinding. A slot outside 0..15 reads 0, which IsBound treats as no binding.
int32_t Player::GetBinding(int slot) const {
  if (slot < 0 || slot >= PLAYER_BINDINGS) return 0;
  return slot < PROFILE_BINDINGS ? m_profile.bindings[slot] : m_spareBinding;
}

int Player::GetBindingClass(int slot) const { return InputCodeClass(GetBinding(slot)); }

void Player::SetBinding(int slot, int32_t code) {
  if (slot < 0 || slot >= PLAYER_BINDINGS) return;
  // A code of class INPUTCODE_NONE is stored as 0, the empty binding.
  if (InputCodeClass(code) == INPUTCODE_NONE) code = 0;
  if (slot < PROFILE_BINDINGS)
    m_profile.bindings[slot] = code;
  else
    m_spareBinding = code;
  // Clearing the latch lets the first hold of the new binding count as a press in
  // IsControlPressed.
  m_latches[slot] = 0;
  // AssignSpareKey settles slot 15 anew, so a code written to slot 15 above ends as
  // PLAYER_SPARE_BRAKE_CODE or 0; the other players are then rechecked, since this player may just
  // have taken or freed that code in some slot.
  AssignSpareKey();
  if (Program* program = g_program)
    for (uint32_t i = 0; i < program->m_playerCount && i < PROGRAM_MAX_PLAYERS; ++i)
      if (Player* other = program->m_players[i]; other && other != this) other->AssignSpareKey();
}

// Example with players A and B whose slot 15 is empty: A runs first, finds the code nowhere and
// takes it; B then sees it in A's slot 15 (exceptSlot -1 includes that slot) and gets 0.
void Player::AssignSpareKey() {
  bool taken = IsBound(PLAYER_SPARE_BRAKE_CODE, BIND_SPAREBRAKE);
  if (Program* program = g_program)
    for (uint32_t i = 0; i < program->m_playerCount && i < PROGRAM_MAX_PLAYERS && !taken; ++i) {
      const Player* other = program->m_players[i];
      if (other && other != this) taken = other->IsBound(PLAYER_SPARE_BRAKE_CODE, -1);
    }
  m_spareBinding = taken ? 0 : PLAYER_SPARE_BRAKE_CODE;
}

void Player::SetDefaultKeyBindings(uint32_t set) {
  // Set 1 selects row 0; 0, 2 or any other value selects row 1.
  const int32_t* codes = g_playerDefaultBindings[set == 1 ? 0 : 1];
  for (int slot = 0; slot < PROFILE_BINDINGS; ++slot) m_profile.bindings[slot] = codes[slot];
  m_spareBinding = codes[BIND_SPAREBRAKE];
  // Passing slot 15 through SetBinding clears its latch and runs AssignSpareKey here and for the
  // other players, so the value stored just above is only provisional.
  SetBinding(BIND_SPAREBRAKE, m_spareBinding);
}

void Player::SetDefaultJoystickBindings() {
  const int32_t* codes = g_playerDefaultBindings[2];
  for (int slot = 0; slot < PROFILE_BINDINGS; ++slot) m_profile.bindings[slot] = codes[slot];
  SetBinding(BIND_SPAREBRAKE, codes[BIND_SPAREBRAKE]);
}

bool Player::IsBound(int32_t code, int exceptSlot) const {
  // Code 0 is the empty slot and never counts; exceptSlot -1 makes every slot count.
  if (code == 0) return false;
  for (int slot = 0; slot < PLAYER_BINDINGS; ++slot)
    if (slot != exceptSlot && GetBinding(slot) == code) return true;
  return false;
}

namespace {
// A device set in the player's PlayerInputDevices wins, else the Program's; with no Program the
// result is null, which the callers read as not held.
VQKeyboardDevice* Keyboard(const PlayerInputDevices* input) {
  if (input && input->keyboard) return input->keyboard;
  return g_program ? static_cast<VQKeyboardDevice*>(g_program->m_keyboard) : nullptr;
}
VQJoystickDevice* Joystick(const PlayerInputDevices* input, int index) {
  // Joystick indices outside 0..3 give null, so a code naming another joystick reads as released.
  if (index < 0 || index >= 4) return nullptr;
  if (input && input->joysticks[index]) return input->joysticks[index];
  return g_program ? static_cast<VQJoystickDevice*>(g_program->m_joysticks[index]) : nullptr;
}
// The axis value of an axis code (0 when the joystick or axis is missing).
float AxisValue(const PlayerInputDevices* input, int32_t code) {
  const VQJoystickDevice* j = Joystick(input, InputCodeJoystick(code));
  const int axis = InputCodeAxis(code);
  // An axis index past m_axisCount reads 0, as does a NaN or infinite reading; other readings are
  // clamped to -1..1.
  if (!j || axis < 0 || uint32_t(axis) >= j->m_axisCount) return 0.0f;
  const float v = j->m_axes[axis];
  return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}
// The axis value on the code's side (0 on the other side).
float AxisOnSide(const PlayerInputDevices* input, int32_t code) {
  const float v = AxisValue(input, code);
  // Example: a negative-side code with the axis at -0.7 gives 0.7, and with the axis at +0.3 gives
  // 0.
  return InputCodeIsPositive(code) ? std::max(v, 0.0f) : std::max(-v, 0.0f);
}
}  // namespace

float Player::IsControlHeld(int slot) const {
  const int32_t code = GetBinding(slot);
  switch (InputCodeClass(code)) {
    case INPUTCODE_JOYSTICK_AXIS: {
      const float v = AxisValue(m_input, code);
      // The positive side counts from +0.5 inclusive, the negative side only below -0.5, so a
      // reading of exactly -0.5 is not held.
      return (InputCodeIsPositive(code) ? v >= 0.5f : v < -0.5f) ? 1.0f : 0.0f;
    }
    case INPUTCODE_JOYSTICK_BUTTON: {
      const VQJoystickDevice* j = Joystick(m_input, InputCodeJoystick(code));
      return j && (j->m_buttons & uint32_t(InputCodeButtonMask(code))) ? 1.0f : 0.0f;
    }
    case INPUTCODE_KEY: {
      const VQKeyboardDevice* k = Keyboard(m_input);
      return k && k->IsKeyDown(InputCodeKeyIndex(uint32_t(code))) ? 1.0f : 0.0f;
    }
    default: return 0.0f;
  }
}

float Player::IsControlPressed(int slot) {
  if (slot < 0 || slot >= PLAYER_BINDINGS) return 0.0f;
  const bool held = IsControlHeld(slot) != 0.0f;
  // A key that went down since the last poll counts even when it is up again by now (pressed
  // and let go within one frame), or down again after a release the poll did not see.
  bool pressed = false;
  const int32_t code = GetBinding(slot);
  if (InputCodeClass(code) == INPUTCODE_KEY) {
    if (const VQKeyboardDevice* k = Keyboard(m_input)) {
      // A key bound since the last poll starts counting now.
      const uint32_t count = k->PressCount(InputCodeKeyIndex(uint32_t(code)));
      // The stored code must match: after a rebinding the first poll only records the new key's
      // count, so an older count difference cannot fire.
      pressed = m_keyPressCodes[slot] == code && count != m_keyPresses[slot];
      m_keyPressCodes[slot] = code;
      m_keyPresses[slot] = count;
    }
  }
  if (pressed) {
    // The latch follows the key's present state: a press still held is not reported again at the
    // next poll, while a press already released leaves the latch clear.
    m_latches[slot] = held ? 1 : 0;
    return 1.0f;
  }
  if (!held) {
    m_latches[slot] = 0;
    return 0.0f;
  }
  if (m_latches[slot]) return 0.0f;
  m_latches[slot] = 1;
  return 1.0f;
}

void Player::ClearControls() {
  for (float& c : m_controls) c = 0.0f;
  // Clutch 1 is engaged, so a cleared player starts with the clutch closed.
  m_controls[CONTROL_CLUTCH] = 1.0f;
  for (uint8_t& l : m_latches) l = 0;
  // Presses before this point are not the new round's.
  const VQKeyboardDevice* k = Keyboard(m_input);
  for (int slot = 0; slot < PLAYER_BINDINGS; ++slot) {
    const int32_t code = GetBinding(slot);
    const bool key = k && InputCodeClass(code) == INPUTCODE_KEY;
    // Snapshotting each key slot's press count makes later IsControlPressed calls compare against
    // it, so only presses after this call count; non-key slots store code 0, so if later bound to
    // a key their first poll only records its count.
    m_keyPressCodes[slot] = key ? code : 0;
    m_keyPresses[slot] = key ? k->PressCount(InputCodeKeyIndex(uint32_t(code))) : 0u;
  }
  m_throttlePressed = 0;
  m_steerRaw = 0.0f;
}

void Player::PollControls(float dt, uint32_t mask) {
  // A negative, NaN or infinite dt becomes 0, so the ramps below hold still for this poll.
  if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
  float* c = m_controls;
  const float speed = m_car ? m_car->GetSpeed() : 0.0f;
  auto on = [mask](int bit) { return (mask >> bit) & 1u; };

  // Steering. The raw value is kept apart from the result: the response to speed scales the
  // result of each frame and must not compound, and a centred axis means straight ahead.
  if (on(CONTROL_STEERING)) {
    const int leftClass = GetBindingClass(BIND_LEFT), rightClass = GetBindingClass(BIND_RIGHT);
    const bool analogue =
        leftClass == INPUTCODE_JOYSTICK_AXIS || rightClass == INPUTCODE_JOYSTICK_AXIS;
    // Digital steering slows down with speed unless the steering factor is 1.
    const float slow = std::max(0.05f, speed - speed * m_profile.steerspeed_factor + 1.0f);
    float& raw = m_steerRaw;
    if (analogue) raw = 0.0f;
    bool held = false;
    // Left is handled before right, so when both axes deflect the right slot's value stands, and
    // two held keys add opposite steps.
    for (int slot : {BIND_LEFT, BIND_RIGHT}) {
      const float side = slot == BIND_LEFT ? -1.0f : 1.0f;
      const int32_t code = GetBinding(slot);
      const int cls = InputCodeClass(code);
      if (cls == INPUTCODE_JOYSTICK_AXIS) {
        const float a = AxisValue(m_input, code);
        const bool deflected = InputCodeIsPositive(code) ? a > 0.0f : a < 0.0f;
        // Squaring softens the centre: an axis at 0.5 steers 0.25, and -0.6 on a negative-side
        // left code gives -0.36.
        if (deflected) raw = side * a * a;
      } else if ((cls == INPUTCODE_JOYSTICK_BUTTON || cls == INPUTCODE_KEY) &&
                 IsControlHeld(slot) != 0.0f) {
        // Example: speed_steerin 2, slow 1 and dt 0.02 move raw by 0.04 per poll, reaching full
        // lock after 25 polls.
        raw = std::clamp(raw + side * m_profile.speed_steerin / slow * dt, -1.0f, 1.0f);
        held = true;
      }
    }
    // Return to centre runs only when no digital steering input is held and the left slot is not
    // an axis, and it stops at 0 instead of crossing it.
    if (!held && leftClass != INPUTCODE_JOYSTICK_AXIS) {
      const float back = m_profile.speed_steerback / slow * dt;
      if (raw > 0.0f)
        raw = std::max(0.0f, raw - back);
      else if (raw < 0.0f)
        raw = std::min(0.0f, raw + back);
    }
    c[CONTROL_STEERING] = analogue && m_steeringResponse ? m_steeringResponse(raw, speed) : raw;
  } else {
    c[CONTROL_STEERING] = 0.0f;
    m_steerRaw = 0.0f;
  }

  // Throttle and brake: an axis gives its value, a button or key rises at the in-rate and
  // falls at the back-rate.
  auto pedal = [&](int slot, float in, float back, float* value, bool pressedWord) {
    const int32_t code = GetBinding(slot);
    if (InputCodeClass(code) == INPUTCODE_JOYSTICK_AXIS) {
      *value = AxisOnSide(m_input, code);
      if (pressedWord && *value > 0.2f) m_throttlePressed = 1;
    } else if (IsControlHeld(slot) != 0.0f) {
      *value = std::min(1.0f, *value + in * dt);
      if (pressedWord) m_throttlePressed = 1;
    } else {
      *value = std::max(0.0f, *value - back * dt);
    }
  };
  if (on(CONTROL_THROTTLE))
    pedal(BIND_THROTTLE, m_profile.speed_throttlein, m_profile.speed_throttleback,
          &c[CONTROL_THROTTLE], true);
  else
    c[CONTROL_THROTTLE] = 0.0f;
  if (on(CONTROL_BRAKE))
    pedal(BIND_BRAKE, m_profile.speed_brakein, m_profile.speed_brakeback, &c[CONTROL_BRAKE], false);
  else
    c[CONTROL_BRAKE] = 0.0f;
  // The spare brake ramps only when slot 15 holds a key code, using the brake pedal's rates; any
  // other class reads 0.
  if (on(CONTROL_SPAREBRAKE) && GetBindingClass(BIND_SPAREBRAKE) == INPUTCODE_KEY) {
    if (IsControlHeld(BIND_SPAREBRAKE) != 0.0f)
      c[CONTROL_SPAREBRAKE] = std::min(1.0f, c[CONTROL_SPAREBRAKE] + m_profile.speed_brakein * dt);
    else
      c[CONTROL_SPAREBRAKE] =
          std::max(0.0f, c[CONTROL_SPAREBRAKE] - m_profile.speed_brakeback * dt);
  } else {
    c[CONTROL_SPAREBRAKE] = 0.0f;
  }

  // Clutch: the pedal opens it.
  if (on(CONTROL_CLUTCH)) {
    const int32_t code = GetBinding(BIND_CLUTCH);
    const float pedalValue = InputCodeClass(code) == INPUTCODE_JOYSTICK_AXIS
                                 ? AxisOnSide(m_input, code)
                                 : IsControlHeld(BIND_CLUTCH);
    // Example: a held clutch key gives pedal 1 and clutch 0, open; an axis half pressed gives 0.5.
    c[CONTROL_CLUTCH] = 1.0f - pedalValue;
  } else {
    // A masked clutch reads 0, which is open, unlike the 1 ClearControls sets.
    c[CONTROL_CLUTCH] = 0.0f;
  }

  // Gears: one step per press.
  if (on(CONTROL_GEAR)) {
    // Both presses are polled each time so both latches and press counts stay current; when both
    // fire in one poll, up wins.
    const float up = IsControlPressed(BIND_GEARUP), down = IsControlPressed(BIND_GEARDOWN);
    c[CONTROL_GEAR] = up != 0.0f ? 1.0f : down != 0.0f ? -1.0f : 0.0f;
  } else {
    c[CONTROL_GEAR] = 0.0f;
  }

  // Level and edge controls.
  struct Entry {
    int control, slot;
    bool edge;
  };
  static const Entry kEntries[] = {
      {CONTROL_PARKBRAKE, BIND_PARKBRAKE, false}, {CONTROL_HORN, BIND_HORN, false},
      {CONTROL_FLIP, BIND_FLIP, false},           {CONTROL_REAR, BIND_REAR, false},
      {CONTROL_LIGHTS, BIND_LIGHTS, true},        {CONTROL_CAMERA, BIND_CAMERA, true},
      {CONTROL_RESCUE, BIND_RESCUE, true},        {CONTROL_PAUSE, BIND_PAUSE, true}};
  for (const Entry& e : kEntries) {
    if (!on(e.control)) {
      if (e.control != CONTROL_FLIP) c[e.control] = 0.0f;
      continue;
    }
    // Edge entries give 1 for one poll per press, level entries 1 for as long as held.
    c[e.control] = e.edge ? IsControlPressed(e.slot) : IsControlHeld(e.slot);
  }
}

void Player::UpdateHuman(float dt, bool readBindings) {
  // Without a created car nothing is polled, so latches and press counts stay as they were.
  if (!m_car || !m_car->IsCreated()) return;
  if (dt <= 0.0f) {
    // Paused: only the pause control is read; the car keeps its controls.
    if (readBindings) PollControls(0.0f, PLAYER_MASK_PAUSE);
    return;
  }
  if (readBindings) PollControls(dt, m_controlMask);
  Car& car = *m_car;
  const float* c = m_controls;
  car.SetSteering(std::clamp(c[CONTROL_STEERING], -1.0f, 1.0f));
  car.SetThrottle(std::clamp(c[CONTROL_THROTTLE], 0.0f, 1.0f));
  car.SetBrake(std::clamp(std::max(c[CONTROL_BRAKE], c[CONTROL_SPAREBRAKE]), 0.0f, 1.0f));
  car.SetParkBrake(std::clamp(c[CONTROL_PARKBRAKE], 0.0f, 1.0f));
  // A lights value above 0.5 is one press, so each press toggles the headlights once.
  if (c[CONTROL_LIGHTS] > 0.5f) car.ToggleHeadLights();
  // The horn sounds only while the value is exactly 1, which a held binding gives.
  car.SetHorn(c[CONTROL_HORN] == 1.0f);
  // With an automatic gearbox the gear and clutch values are read but not handed to the car.
  if (car.IsManualGearbox()) {
    if (c[CONTROL_GEAR] != 0.0f) car.ShiftGear(c[CONTROL_GEAR] > 0.0f ? 1 : -1);
    car.SetClutch(std::clamp(c[CONTROL_CLUTCH], 0.0f, 1.0f));
  }
}
