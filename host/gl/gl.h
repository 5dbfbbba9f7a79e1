// Host OpenGL layer: the stand-in for the system OpenGL and GLU libraries and for the
// context, pixel-format, buffer-swap and display-mode services of the windowing system, over
// SDL2 (OpenGL through SDL's loader, GLU through dlopen of libGLU).
//
// Contexts use the compatibility profile, so the fixed-function calls of OpenGL 1.1 work.
// Without a display SDL's offscreen driver gives windows with OpenGL through EGL (Mesa).
// Everything here runs on the thread that made the windows.
#pragma once

#include <cstdint>

#include "host/window/window.h"

namespace host::gl {

// Loads the OpenGL library (false when it cannot be loaded) and, separately, GLU.
bool load_library();
bool load_glu();
// Forgets GLU; the OpenGL library itself stays loaded by the window layer for the run.
void unload_library();
// Address of an OpenGL function (SDL's loader) or of a GLU function (names "glu..."); null
// when unknown or not loaded.
void* proc_address(const char* name);
// Drawing off (before the first proc_address): the functions that draw (clearing, primitives,
// pixel rectangles, display lists) are handed out as functions that do nothing, while every
// other call (state, matrices, textures, reads, buffer swaps) goes to the library as before. A
// run that reads no picture then pays nothing for the rasteriser's pixels; what it reads back
// from the frame buffer is whatever the buffer held.
void set_drawing(bool on);
bool drawing();
// Drawing in chosen frames only (before the first proc_address): the drawing functions are
// handed out as gates that draw while set_frame_drawn(true) holds and do nothing otherwise;
// every other call goes to the library in every frame. A run that reads a few pictures of a
// long run draws only the frames those pictures show.
void set_drawing_by_frame();
// Whether the frame about to be made is drawn (every frame is, unless drawing by frame).
void set_frame_drawn(bool on);

// The pixel format asked for by windows created from now on: colour bits (0 keeps the
// default), depth bits, double buffering. The window layer's windows take it at creation.
void request_pixel_format(int colour_bits, int depth_bits, bool double_buffer);
// Depth bits currently asked for.
int requested_depth_bits();
// Stencil bits every pixel format asked for from now on carries (0, the default: none). The
// game draws without a stencil buffer; a measuring tool that counts fragments in one asks for
// it before its windows are made.
void request_stencil_bits(int bits);
// True when the window can carry an OpenGL context (it was created with an OpenGL surface).
bool window_has_gl(window_handle w);

using context = uintptr_t;  // 0 = none

// A context for the window, made current on success; with share set it shares textures with
// the context current at the call. 0 on failure.
context create_context(window_handle w, bool share_with_current);
// Makes the context current on the window; c = 0 releases the current context.
bool make_current(window_handle w, context c);
context current_context();
void delete_context(context c);
bool swap_buffers(window_handle w);

// Display modes of the first display.
struct display_mode {
  int width = 0, height = 0, bits = 0, refresh = 0;
};
bool desktop_mode(display_mode* out);
int mode_count();
bool mode_at(int index, display_mode* out);
// Full-screen mode change for a window; false when refused.
bool set_fullscreen_mode(window_handle w, const display_mode& mode);
// Back to the desktop mode (the window leaves full screen).
bool restore_desktop_mode(window_handle w);

}  // namespace host::gl
