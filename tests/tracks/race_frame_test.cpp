// The race frame and its keys: frame steps, pause, the in-race menu keys and F9 screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QVX/race/RaceFrame.h"
#include "QVX/race/Simulation.h"
#include "QVX/race/Track.h"
#include "Zentri/devices/display/VQCanvas.h"
#include "Zentri/devices/display/VQSoftwareDisplayDevice.h"
#include "Zentri/devices/input/VQKeyboardDevice.h"
#include "Zentri/platform/VQSystem.h"
#include "Zentri/resources/VQPixels.h"
#include "Zentri/resources/VQPixmap.h"

namespace fs = std::filesystem;

namespace {

// A canvas whose grabbed image is a grey software pixmap.
class GreyCanvas : public VQCanvas {
 public:
  // A fixed 64 x 48 size and a RecreateSurfaces that only reports success let RaceFrame use this
  // canvas without any real display surfaces.
  explicit GreyCanvas(VQDisplayDevice* device) {
    m_device = device;
    m_width = 64;
    m_height = 48;
  }
  bool RecreateSurfaces() override { return true; }
  // The x and y arguments are ignored. Every one of the w*h*3 bytes is set to 128, a mid grey in
  // BGR888, which gives the F9 screenshot an image to encode.
  VQPixmap* GrabRect(int32_t, int32_t, int32_t w, int32_t h) override {
    // The pixmap is made by the device, so it counts in device_.m_livePixmaps, which the F9 test
    // expects to be back at 0 after the screenshot.
    VQPixmap* p = m_device->CreatePixmap(uint32_t(w), uint32_t(h), VQPF_BGR888);
    if (!p) return nullptr;
    uint32_t pitch = 0;
    auto* bytes = static_cast<uint8_t*>(p->Lock(&pitch));
    for (uint32_t i = 0; i < uint32_t(w * h) * 3; ++i) bytes[i] = 128;
    return p;
  }
};

struct Calls {
  // Each counter records how many times its hook was called. menuState starts at 99 so that the 0
  // the Escape test sees can only have come from openRaceMenu.
  int menuBack = 0, openMenu = 0, follow = 0, soundPaused = 0, soundResumed = 0;
  uint32_t menuState = 99;
  // This is the value the menuShown hook returns: true makes RaceFrame behave as if a menu page is
  // open.
  bool menu = false;
};

class RaceKeys : public ::testing::Test {
 protected:
  // The system is set up before the device opens. The simulation gets its camera before Start,
  // because Start refuses a simulation that has no camera.
  void SetUp() override {
    g_VQsystem.Init();
    ASSERT_TRUE(device_.Open(0));
    // The folder is named after both the process and the test, and is emptied first, so screenshot
    // numbering always begins in an empty folder.
    dir_ = fs::temp_directory_path() /
           ("vq_racekeys_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    canvas_ = std::make_unique<GreyCanvas>(&device_);
    sim_.AddCamera(&camera_);
    ASSERT_TRUE(sim_.Start(false));
    frame_.m_simulation = &sim_;
    frame_.m_canvas = canvas_.get();
    frame_.m_display = &device_;
    // Screenshots are written under m_dataRoot, which is why the tests look for the snap files in
    // dir_.
    frame_.m_dataRoot = dir_.string();
    frame_.m_hooks.user = &calls_;
    // The hooks are plain function pointers: the lambdas capture nothing and reach calls_ through
    // the user pointer that RaceFrame passes back.
    frame_.m_hooks.menuShown = [](void* u) { return static_cast<Calls*>(u)->menu; };
    // Each call counts once and returns true, since the count is always positive after the
    // increment.
    frame_.m_hooks.menuBack = [](void* u) { return ++static_cast<Calls*>(u)->menuBack > 0; };
    frame_.m_hooks.openRaceMenu = [](void* u, uint32_t state) {
      ++static_cast<Calls*>(u)->openMenu;
      static_cast<Calls*>(u)->menuState = state;
    };
    frame_.m_hooks.followNext = [](void* u) { ++static_cast<Calls*>(u)->follow; };
    frame_.m_hooks.pauseSound = [](void* u, bool paused) {
      ++(paused ? static_cast<Calls*>(u)->soundPaused : static_cast<Calls*>(u)->soundResumed);
    };
  }
  // Teardown runs in the reverse order of SetUp: the canvas holds a pointer to the device, so it
  // goes first, then the device, then the system.
  void TearDown() override {
    canvas_.reset();
    device_.Close();
    g_VQsystem.Shutdown();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  VQSoftwareDisplayDevice device_{30};
  std::unique_ptr<GreyCanvas> canvas_;
  TrackCameraRecord camera_;
  Simulation sim_;
  RaceFrame frame_;
  Calls calls_;
};

bool IsJpeg(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[3] = {};
  in.read(reinterpret_cast<char*>(magic), 3);
  // A JPEG starts with FF D8 followed by the FF of its next marker. Checking in also rejects a
  // file shorter than three bytes.
  return in && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}

}  // namespace

// snap001 is written first. After placeholders take 002 to 004, the next F9 writes 005, so
// existing files are skipped rather than overwritten.
TEST_F(RaceKeys, F9WritesTheNextFreeScreenshotAsJpeg) {
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_F9, true));
  EXPECT_TRUE(IsJpeg(dir_ / "snap001.jpg"));
  for (int n = 2; n <= 4; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "snap%03d.jpg", n);
    std::ofstream(dir_ / name) << "x";
  }
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_F9, true));
  EXPECT_TRUE(IsJpeg(dir_ / "snap005.jpg"));
  EXPECT_EQ(device_.m_livePixmaps, 0u);  // the grabbed image is deleted
}

TEST_F(RaceKeys, F9WritesNothingWhenAllNamesAreTaken) {
  // Names 001 to 998 are all taken, so NextScreenshotPath offers nothing. F9 is still consumed,
  // snap999 is never used, and the 1-byte placeholder in 998 stays as it was.
  for (int n = 1; n <= 998; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "snap%03d.jpg", n);
    std::ofstream(dir_ / name) << "x";
  }
  EXPECT_EQ(RaceFrame::NextScreenshotPath(dir_.string()), "");
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_F9, true));
  EXPECT_FALSE(fs::exists(dir_ / "snap999.jpg"));
  EXPECT_EQ(fs::file_size(dir_ / "snap998.jpg"), 1u);
}

TEST_F(RaceKeys, EscapeOpensTheRaceMenuAndPauses) {
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_ESCAPE, true));
  EXPECT_EQ(calls_.openMenu, 1);
  // Escape pauses both the simulation and the sound through its hook. Pause(true) below undoes
  // both.
  EXPECT_EQ(calls_.menuState, 0u);  // no track: state 0
  EXPECT_TRUE(sim_.m_paused);
  EXPECT_EQ(calls_.soundPaused, 1);
  frame_.Pause(true);  // the menu's resume
  EXPECT_FALSE(sim_.m_paused);
  EXPECT_EQ(calls_.soundResumed, 1);
}

TEST_F(RaceKeys, EscapeInNetworkPlayKeepsTheRaceGoing) {
  // In game mode 6, Escape still opens the race menu, but the simulation keeps running.
  frame_.m_gameMode = 6;
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_ESCAPE, true));
  EXPECT_EQ(calls_.openMenu, 1);
  EXPECT_FALSE(sim_.m_paused);
}

TEST_F(RaceKeys, EscapeWithAMenuPageGoesBackInstead) {
  // While a page is shown, Escape and F1 each go to menuBack, so the count reaches 2 and the race
  // menu never opens.
  calls_.menu = true;
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_ESCAPE, true));
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_F1, true));
  EXPECT_EQ(calls_.menuBack, 2);
  EXPECT_EQ(calls_.openMenu, 0);
  EXPECT_FALSE(sim_.m_paused);
}

TEST_F(RaceKeys, KeysThatAreNotTheRaceKeys) {
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_F1, true));  // no page: consumed, nothing else
  EXPECT_EQ(calls_.openMenu, 0);
  EXPECT_FALSE(frame_.OnKey(RACE_KEY_ESCAPE, false));  // releases are not consumed
  EXPECT_FALSE(frame_.OnKey(82, true));                // above F9
  EXPECT_FALSE(frame_.OnKey(RACE_KEY_RETURN, true));   // not on the podium
  EXPECT_FALSE(frame_.OnKey(RACE_KEY_DIGIT2, true));   // only in a computer-only race
  // Game mode 5 is the mode in which DIGIT2 calls followNext.
  frame_.m_gameMode = 5;
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_DIGIT2, true));
  EXPECT_EQ(calls_.follow, 1);
  frame_.m_repeatRace = true;  // a repeated race ignores Escape
  EXPECT_TRUE(frame_.OnKey(RACE_KEY_ESCAPE, true));
  EXPECT_EQ(calls_.openMenu, 0);
  EXPECT_FALSE(sim_.m_paused);
}

TEST_F(RaceKeys, KeyHandlerTakesKeyEventsOnly) {
  VQKeyEvent key{RACE_KEY_F9, 1};
  // The frame travels as the handler's uintptr_t user value. Only event type 7 is handled; type 8
  // returns false. The snapshot on disk comes from the type-7 call.
  EXPECT_TRUE(RaceFrame::KeyHandler(7, &key, reinterpret_cast<uintptr_t>(&frame_)));
  EXPECT_FALSE(RaceFrame::KeyHandler(8, &key, reinterpret_cast<uintptr_t>(&frame_)));
  EXPECT_TRUE(fs::exists(dir_ / "snap001.jpg"));
}

TEST_F(RaceKeys, LongFrameStepsCountAsOneSixtieth) {
  // A step of 1.5 is replaced by SIMULATION_DEFAULT_STEP while 1.0 is kept, so the limit lies
  // between the two.
  sim_.m_frameStep = 1.5f;
  sim_.m_running = 0;  // no tick changes the step
  frame_.OnFrame();
  EXPECT_EQ(frame_.m_lastStep, SIMULATION_DEFAULT_STEP);
  sim_.m_frameStep = 1.0f;
  frame_.OnFrame();
  EXPECT_EQ(frame_.m_lastStep, 1.0f);
}
