// A decoded screenshot as the tests read it: red, green, blue bytes per pixel, top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vqtest {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Empty() const { return rgb.empty(); }
  // The pixel at (x, y) from the top-left corner (inside the picture).
  const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

}  // namespace vqtest
