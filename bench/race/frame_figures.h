// What a rendered frame asks of the rasteriser, counted exactly for a few frames after a
// benchmark's timed ones: the draw calls and triangles the display devices hand to OpenGL (the
// OpenGL device's entry-point table and the Direct3D-shaped layer's, each wrapped with counting
// entries while the frames are drawn), and how often each pixel of the window was shaded,
// counted in the stencil buffer: every fragment that passes the depth test adds one, and a
// second count adds the fragments the depth test threw away as well.
//
// The timed frames go through the plain tables: nothing is counted in them.
#pragma once

#include <cstdint>
#include <functional>

class VQCanvas;

// Asks for stencil bits in every window made from now on (before the display device opens).
void FrameFigures_AskForStencil();

struct FrameFigures {
  double draws = 0;           // per frame: glBegin/glEnd pairs, glDrawArrays/Elements, glDrawPixels
  double triangles = 0;       // per frame (quads count two)
  double overdrawn = 0;       // share of the window's pixels shaded more than twice
  double shadedPerPixel = 0;  // fragments that passed the depth test, per window pixel
  double rasterisedPerPixel = 0;  // every fragment, per window pixel
  bool stencil = false;           // the window had a stencil buffer: the pixel figures are valid
};

// Counts `frames` frames: `render` draws one frame into the canvas's back buffer (the
// race step, the views' update and the displays' rendering) and `present` shows it. `kind` is
// the display device's kind (the OpenGL or the Direct3D device).
FrameFigures FrameFigures_Measure(uint32_t kind, VQCanvas* canvas, int frames,
                                  const std::function<void()>& render,
                                  const std::function<void()>& present);
