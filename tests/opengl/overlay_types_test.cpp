// The overlay's draw routines of the game's element types on a real OpenGL canvas (SDL's
// offscreen driver with Mesa when there is no display): a gauge filled to its level, a
// labelled button showing its mark until the choice is made, and a multi-frame image showing
// its current frame; checked in the pixels read back.
#include <gtest/gtest.h>

#include <vector>

#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/opengl/VQOpenGLDisplayDevice.h"
#include "Zentri/devices/overlay/VQOverlayElements.h"
#include "Zentri/devices/overlay/VQWindowManager.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQImageRef.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/util/VQerror.h"

namespace {

struct Rgb {
  int r, g, b;
};

class OverlayTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_VQcanvasOverlay;
    VQoverlay_InstallCanvasHooks();
    g_VQsystem.Init();
    auto* d = g_VQsystem.GetDevice(VQDEVICE_OPENGL_DISPLAY, 0);
    ASSERT_NE(d, nullptr) << "error " << g_VQerror;
    ASSERT_TRUE(d->Open(0)) << "error " << g_VQerror;
    device_ = static_cast<VQOpenGLDisplayDevice*>(d);
    device_->SetTextureMinFilter(VQFILTER_NEAREST);
    device_->SetTextureMagFilter(VQFILTER_NEAREST);
    canvas_ = device_->CreateCanvas(2, 0, 128, 64, 0, 0);
    ASSERT_NE(canvas_, nullptr);
    manager_ = VQoverlay_Manager(canvas_);
    ASSERT_NE(manager_, nullptr);
    window_ = manager_->CreateWindow(128, 64, nullptr, nullptr, 0, false);
    ASSERT_NE(window_, nullptr);
    window_->Show();
    canvas_->Show(true);
  }
  void TearDown() override {
    if (device_) device_->Close();
    g_VQsystem.Shutdown();
    g_VQcanvasOverlay = saved_;
  }
  // A new handle of a plain texture of one colour.
  VQImageRef* Plain(uint32_t w, uint32_t h, Rgb c) {
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
      px[i] = uint8_t(c.r);
      px[i + 1] = uint8_t(c.g);
      px[i + 2] = uint8_t(c.b);
    }
    VQTexture* t = device_->CreateTexture(px.data(), w, h, VQPF_RGB888, nullptr, 0);
    EXPECT_NE(t, nullptr);
    auto* image = new VQImageRef(t);
    --t->m_refCount;  // the handle holds the texture alone
    return image;
  }
  // Renders a frame and reads the canvas back (bottom row first, blue, green, red).
  std::vector<uint8_t> Frame() {
    device_->RenderAll();
    VQPixmap* grab = canvas_->GrabRect(0, 0, 128, 64);
    EXPECT_NE(grab, nullptr);
    std::vector<uint8_t> out;
    if (!grab) return out;
    const auto* p = static_cast<const uint8_t*>(grab->Lock(nullptr));
    out.assign(p, p + size_t(128) * 64 * 3);
    device_->DeletePixmap(grab);
    return out;
  }
  static Rgb At(const std::vector<uint8_t>& f, int x, int y) {
    const uint8_t* p = &f[(size_t(y) * 128 + size_t(x)) * 3];
    return {p[2], p[1], p[0]};
  }
  static bool Near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8;
  }

  VQCanvasOverlayHooks saved_{};
  VQOpenGLDisplayDevice* device_ = nullptr;
  VQCanvas* canvas_ = nullptr;
  VQWindowManager* manager_ = nullptr;
  VQWindow* window_ = nullptr;
};

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kGrey{128, 128, 128}, kYellow{255, 255, 0};

TEST_F(OverlayTypes, GaugeMarkButtonAndFramesDrawTheirFields) {
  // Gauge at (0, 0): a grey 40 x 10 background, a red fill from (0, 0) to level 25.
  auto* gauge = new VQGaugeElement(1, Plain(40, 10, kRed), Plain(40, 10, kGrey), nullptr, false);
  gauge->m_level = 25;
  // Vertical gauge at (0, 20): blue fill up to level 6 of 10.
  auto* column = new VQGaugeElement(2, Plain(8, 10, kBlue), Plain(8, 10, kGrey), nullptr, true);
  column->m_x = 0;
  column->m_y = 20;
  column->m_level = 6;
  // Button at (50, 0): green 20 x 20, a white 4 x 4 mark at offset (2, 2).
  auto* button =
      new VQMarkButtonElement(3, Plain(20, 20, kGreen), nullptr, nullptr, Plain(4, 4, kWhite));
  button->m_x = 50;
  button->m_markX = button->m_markY = 2;
  // Frames at (80, 0): frame 1 of three (red, yellow, blue) is shown.
  VQImageRef* frames[3] = {Plain(10, 10, kRed), Plain(10, 10, kYellow), Plain(10, 10, kBlue)};
  auto* film = new VQFramesElement(4, frames, 3, Plain(10, 10, kGrey));
  film->m_x = 80;
  film->m_frame = 1;
  EXPECT_EQ(gauge->m_type, VQELEMENT_GAUGE);
  EXPECT_EQ(button->m_type, VQELEMENT_MARK_BUTTON);
  EXPECT_EQ(film->m_type, VQELEMENT_FRAMES);
  EXPECT_EQ(button->m_width, 20);
  EXPECT_EQ(film->m_width, 10);
  for (VQOverlayElement* e : std::vector<VQOverlayElement*>{gauge, column, button, film})
    ASSERT_TRUE(window_->AddElement(e));

  std::vector<uint8_t> f = Frame();
  ASSERT_FALSE(f.empty());
  EXPECT_TRUE(Near(At(f, 5, 5), kRed));
  EXPECT_TRUE(Near(At(f, 24, 5), kRed));
  EXPECT_TRUE(Near(At(f, 26, 5), kGrey));
  EXPECT_TRUE(Near(At(f, 4, 21), kBlue));
  EXPECT_TRUE(Near(At(f, 4, 25), kBlue));
  EXPECT_TRUE(Near(At(f, 4, 27), kGrey));
  EXPECT_TRUE(Near(At(f, 53, 3), kWhite));  // the mark
  EXPECT_TRUE(Near(At(f, 60, 10), kGreen));
  EXPECT_TRUE(Near(At(f, 85, 5), kYellow));

  // The choice made: no mark; the next frame; a disabled gauge shows its background only.
  button->m_markState = 1;
  film->m_frame = 2;
  gauge->Hide();
  film->Hide();
  f = Frame();
  EXPECT_TRUE(Near(At(f, 53, 3), kGreen));
  EXPECT_TRUE(Near(At(f, 5, 5), kGrey));
  EXPECT_TRUE(Near(At(f, 85, 5), kGrey));  // the disabled image
  film->Show();
  f = Frame();
  EXPECT_TRUE(Near(At(f, 85, 5), kBlue));
  window_->RemoveAllElements();
  for (VQOverlayElement* e : std::vector<VQOverlayElement*>{gauge, column, button, film}) delete e;
}

}  // namespace
