// vqview's screenshot of the demo scene through the Direct3D device agrees with the OpenGL
// device's in every region: the sky around the ground and the ground's tiles, their vertex
// colours, textures, detail textures and fog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Zentri/resources/VQImageFile.h"

namespace {

struct Shot {
  uint32_t width = 0, height = 0;
  uint8_t* pixels = nullptr;  // RGB, top row first
  ~Shot() { std::free(pixels); }
  bool Read(const std::string& path) {
    uint32_t format = 0;
    uint8_t* palette = nullptr;
    pixels = VQimage_ReadFile(path.c_str(), &width, &height, &format, &palette);
    std::free(palette);
    return pixels != nullptr;
  }
  // Mean colour of the 7 x 7 box around (x, y), y counted from the top.
  void Mean(uint32_t x, uint32_t y, double* rgb) const {
    rgb[0] = rgb[1] = rgb[2] = 0;
    for (uint32_t yy = y - 3; yy <= y + 3; ++yy)
      for (uint32_t xx = x - 3; xx <= x + 3; ++xx)
        for (int c = 0; c < 3; ++c) rgb[c] += pixels[3 * (size_t(yy) * width + xx) + c];
    for (int c = 0; c < 3; ++c) rgb[c] /= 49.0;
  }
};

}  // namespace

TEST(D3DScreenshot, DemoSceneAgreesWithOpenGLInEveryRegion) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("d3d_screenshot_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string bin = VQ_BIN_DIR;
  const std::string scene = (dir / "demo.vqo").string();
  ASSERT_EQ(std::system((bin + "/vqtool scene-demo " + scene + " > /dev/null").c_str()), 0);
  Shot shots[2];
  const char* devices[2] = {"opengl", "direct3d"};
  for (int i = 0; i < 2; ++i) {
    const std::string shot = (dir / (std::string(devices[i]) + ".jpg")).string();
    const std::string command = bin + "/vqview " + scene + " --device " + devices[i] +
                                " --orbit 0 --frames 3 --size 640x480 --shot " + shot + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << devices[i];
    ASSERT_TRUE(shots[i].Read(shot)) << devices[i];
    ASSERT_EQ(shots[i].width, 640u);
    ASSERT_EQ(shots[i].height, 480u);
  }
  // The sky is the clear colour in both.
  double sky[3];
  shots[1].Mean(320, 30, sky);
  EXPECT_NEAR(sky[2], 77, 8);
  // The ground (vertex-coloured tiles, two of three materials with a texture and a detail
  // texture, under fog) and the sky agree in every one of 8 x 8 regions: the mean difference
  // per channel stays within 3.
  constexpr uint32_t kGrid = 8;
  double worst = 0.0, ground = 0.0;
  for (uint32_t gy = 0; gy < kGrid; ++gy)
    for (uint32_t gx = 0; gx < kGrid; ++gx) {
      double sum = 0.0, fromSky = 0.0;
      size_t count = 0;
      for (uint32_t y = gy * 480 / kGrid; y < (gy + 1) * 480 / kGrid; ++y)
        for (uint32_t x = gx * 640 / kGrid; x < (gx + 1) * 640 / kGrid; ++x)
          for (int c = 0; c < 3; ++c, ++count) {
            const size_t at = 3 * (size_t(y) * 640 + x) + size_t(c);
            sum += std::fabs(double(shots[1].pixels[at]) - double(shots[0].pixels[at]));
            fromSky += std::fabs(double(shots[0].pixels[at]) - sky[c]);
          }
      const double mean = sum / double(count);
      worst = std::max(worst, mean);
      ground = std::max(ground, fromSky / double(count));
      EXPECT_LE(mean, 3.0) << "region " << gx << "," << gy;
    }
  EXPECT_GT(ground, 40.0);  // the ground is in the picture
  RecordProperty("worst_region_difference", std::to_string(worst));
  fs::remove_all(dir);
}
