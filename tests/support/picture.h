// A decoded screenshot as the tests read it: red, green, blue bytes per pixel, top row first,
// and the one reader of the JPEG pictures the game writes (F9, the lobby's and the race's shots).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/image/jpeg_codec.h"

namespace vqtest {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Empty() const { return rgb.empty(); }
  // The pixel at (x, y) from the top-left corner (inside the picture).
  const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The JPEG picture at `path`; an empty picture, with a test failure that names the file and the
// reason, when it cannot be read or decoded.
inline Picture ReadPicture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << path << ": cannot be opened";
    return Picture{};
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Picture p;
  uint8_t* pixels = nullptr;
  char message[200] = "";
  if (!host::jpeg_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                         uint64_t(1) << 26, &pixels, &p.width, &p.height, message,
                         sizeof message)) {
    ADD_FAILURE() << path << ": " << message;
    return Picture{};
  }
  p.rgb.assign(pixels, pixels + size_t(p.width) * p.height * 3);
  std::free(pixels);
  return p;
}

}  // namespace vqtest
