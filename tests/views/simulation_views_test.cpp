// The Simulation's views made by the views module's operations on a real canvas: one full view
// or the split screen's two (the first above), each with its own viewport; the Simulation's
// messages reach every view's message line on the race clock; the views go again with their
// viewports.
#include <gtest/gtest.h>

#include <cstring>

#include "QVX/race/PlayerView.h"
#include "QVX/race/Simulation.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQDisplayDevice.h"
#include "Zentri/devices/VQDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/scene/VQViewport.h"

namespace {

class SimulationViews : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_VQsystem.Init());
    device_ = static_cast<VQDisplayDevice*>(g_VQsystem.GetDevice(VQDEVICE_OPENGL_DISPLAY, 0));
    ASSERT_NE(device_, nullptr);
    ASSERT_TRUE(device_->Open(0));
    canvas_ = device_->CreateCanvas(2, 0, 640, 481, 0, 0);
    ASSERT_NE(canvas_, nullptr);
    PlayerView_InstallSimulationOps();
  }
  void TearDown() override {
    sim_.DestroyAllViews();
    if (device_) device_->Close();
    g_VQsystem.Shutdown();
  }
  VQDisplayDevice* device_ = nullptr;
  VQCanvas* canvas_ = nullptr;
  Simulation sim_;
};

TEST_F(SimulationViews, OneOrTwoViewsWithTheirOwnViewports) {
  struct Case {
    uint32_t layout, views;
    HudRect rects[2];
    uint32_t sizeClass;
  } cases[] = {
      {0, 1, {{0, 0, 640, 481}, {}}, 0},
      {1, 2, {{0, 241, 640, 240}, {0, 0, 640, 241}}, 0},
  };
  for (const Case& c : cases) {
    sim_.DestroyAllViews();
    ASSERT_TRUE(sim_.CreateViews(c.layout, canvas_, 640, 481));
    ASSERT_EQ(sim_.m_viewCount, c.views);
    for (uint32_t v = 0; v < c.views; ++v) {
      const PlayerView* view = sim_.GetView(v);
      ASSERT_NE(view, nullptr);
      ASSERT_NE(view->m_viewport, nullptr);
      EXPECT_EQ(view->m_sizeClass, c.sizeClass);
      const HudRect& r = c.rects[v];
      EXPECT_EQ(view->m_rect.y, r.y) << c.layout << " view " << v;
      EXPECT_EQ(view->m_rect.height, r.height) << c.layout << " view " << v;
      EXPECT_EQ(view->m_viewport->m_y, r.y);
      EXPECT_EQ(view->m_viewport->m_height, r.height);
    }
    if (c.views == 2) {
      EXPECT_NE(sim_.GetView(0)->m_viewport, sim_.GetView(1)->m_viewport);
    }
  }
}

TEST_F(SimulationViews, MessagesReachEveryViewOnTheRaceClock) {
  ASSERT_TRUE(sim_.CreateViews(1, canvas_, 640, 481));
  sim_.m_raceTime = 10.0f;
  sim_.ShowMessage("New record!", 2.0f);
  for (uint32_t v = 0; v < 2; ++v) {
    const PlayerView& view = *sim_.GetView(v);
    EXPECT_STREQ(view.m_message, "New record!");
    EXPECT_EQ(view.m_messageStart, 10.0f);
    EXPECT_EQ(view.m_messageDuration, 2.0f);
  }
  // A view without a car draws nothing, but its message still runs out.
  sim_.GetView(0)->ExpireMessage(12.5f);
  EXPECT_EQ(sim_.GetView(0)->m_message[0], 0);
  EXPECT_STREQ(sim_.GetView(1)->m_message, "New record!");
  // A racer's own message (a new lap record) reaches its view only.
  sim_.ShowMessage("Lap missed", 2.0f, 0);
  EXPECT_STREQ(sim_.GetView(0)->m_message, "Lap missed");
  EXPECT_STREQ(sim_.GetView(1)->m_message, "New record!");
  sim_.EnableViews(0);
  EXPECT_EQ(sim_.GetView(1)->m_viewport->m_active, 0);
  sim_.DestroyAllViews();
  EXPECT_EQ(sim_.m_viewCount, 0u);
  EXPECT_EQ(sim_.GetView(0), nullptr);
}

}  // namespace
