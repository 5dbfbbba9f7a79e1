// Virtual joysticks over SDL's virtual joystick driver (see virtual_joystick.h).
#include "host/input/virtual_joystick.h"

#include <SDL.h>

#include <vector>

namespace host {
namespace {

// The opened virtual joysticks; they stay attached (and the joystick subsystem initialised)
// for the whole run.
std::vector<SDL_Joystick*>& Attached() {
  static std::vector<SDL_Joystick*> attached;
  return attached;
}

SDL_Joystick* At(int handle) {
  const std::vector<SDL_Joystick*>& a = Attached();
  return handle >= 0 && size_t(handle) < a.size() ? a[size_t(handle)] : nullptr;
}

}  // namespace

int virtual_joystick_attach(uint32_t axes, uint32_t buttons, const char** error) {
  const char* unused = nullptr;
  if (!error) error = &unused;
  // Joystick positions are read whatever window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    *error = SDL_GetError();
    return -1;
  }
  const int index =
      SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, int(axes), int(buttons), 0);
  SDL_Joystick* js = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!js) {
    *error = SDL_GetError();
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return -1;
  }
  Attached().push_back(js);
  return int(Attached().size()) - 1;
}

bool virtual_joystick_set_axis(int handle, uint32_t axis, int16_t value) {
  SDL_Joystick* js = At(handle);
  return js && int(axis) < SDL_JoystickNumAxes(js) &&
         SDL_JoystickSetVirtualAxis(js, int(axis), value) == 0;
}

bool virtual_joystick_set_button(int handle, uint32_t button, bool down) {
  SDL_Joystick* js = At(handle);
  return js && int(button) < SDL_JoystickNumButtons(js) &&
         SDL_JoystickSetVirtualButton(js, int(button), down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

}  // namespace host
