// Joysticks made in software for scripted runs: each is attached to SDL as one more joystick,
// so the game finds it, opens it and reads it through the same driver as a plugged-in one.
// Axis values are SDL's (-32768 .. 32767, 0 centred); axes and buttons count from 0.
#pragma once

#include <cstdint>

namespace host {

// Attaches a virtual joystick with the given axis and button counts; its handle (0, 1, ... in
// the order attached), or -1 with the reason in *error when SDL cannot make one.
int virtual_joystick_attach(uint32_t axes, uint32_t buttons, const char** error);
// Sets one axis or button; false for an unknown handle or an axis or button past the counts.
bool virtual_joystick_set_axis(int handle, uint32_t axis, int16_t value);
bool virtual_joystick_set_button(int handle, uint32_t button, bool down);

}  // namespace host
