// The frame pump: message draining, one frame's order, the stop byte, WM_QUIT, frame clock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Zentri/platform/VQSystem.h"
#include "Zentri/platform/VQwin32.h"
#include "host/window/window.h"
#include "test_doubles.h"

namespace {

using namespace host;

// Stamps are handed out in order. Once the list runs out the last stamp repeats, and an empty list
// gives 1.
std::vector<uint64_t> g_stamps;
size_t g_stampIndex = 0;
uint64_t FakeStamp() {
  const uint64_t v = g_stamps.empty() ? 1 : g_stamps[std::min(g_stampIndex, g_stamps.size() - 1)];
  ++g_stampIndex;
  return v;
}

// Stamps 5 ms apart on every read.
uint64_t SteppingStamp() {
  // The pump turns each step of 5,000,000 into a frame time of 0.005 s. The static keeps rising
  // across tests, and only differences between reads count.
  static uint64_t t = 1000;
  t += 5000000;
  return t;
}

// updates is atomic because threads in two tests read it while Run increments it on the main
// thread.
struct Counters {
  std::atomic<int> updates{0};
  int renders = 0;
  int stopAfter = 0;  // 0: never
};

// The count is raised before the comparison, so a stopAfter of 0 never matches and never stops the
// pump.
void CountAndMaybeStop(uintptr_t user) {
  auto* c = reinterpret_cast<Counters*>(user);
  Journal().push_back("update");
  if (++c->updates == c->stopAfter) g_VQsystem.m_stop = 1;
}

void RenderCallback(uintptr_t user) {
  ++reinterpret_cast<Counters*>(user)->renders;
  Journal().push_back("render callback");
}

// The user value points at the step's name, which goes into the journal as it is.
void Hook(uintptr_t user) { Journal().push_back(reinterpret_cast<const char*>(user)); }

class FramePump : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_VQsystem is global, so each test shuts it down and starts from a fresh Init.
    g_VQsystem.Shutdown();
    ASSERT_TRUE(g_VQsystem.Init());
    // Empty device hooks mean a frame calls no sound or poll step unless the test sets one.
    g_VQwin32Devices = VQwin32DeviceHooks{};
    VQwin32_SetTimeStampSource(SteppingStamp);
    // The frame clock is reset so that the first frame's stamp difference does not come from an
    // earlier test.
    VQwin32_ResetFrameClock();
    clear_messages();
    Journal().clear();
    g_VQsystem.m_updateCallback = CountAndMaybeStop;
    g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(&m_counters);
  }
  void TearDown() override {
    // Rest pacing and frame sleep are set back because two tests change them.
    VQwin32_SetRestPacing(0, 0);
    VQwin32_SetFrameSleep(10);
    g_VQsystem.Shutdown();
    g_VQwin32Devices = VQwin32DeviceHooks{};
    VQwin32_SetTimeStampSource(nullptr);
    clear_messages();
  }
  Counters m_counters;
};

TEST_F(FramePump, OneFrameRunsItsStepsInOrder) {
  static const char kSound[] = "sound", kKeys[] = "poll keyboard", kMouse[] = "poll mouse";
  g_VQwin32Devices.updateSound = Hook;
  g_VQwin32Devices.soundUser = reinterpret_cast<uintptr_t>(kSound);
  g_VQwin32Devices.pollKeyboard = Hook;
  g_VQwin32Devices.pollKeyboardUser = reinterpret_cast<uintptr_t>(kKeys);
  g_VQwin32Devices.pollMouse = Hook;
  g_VQwin32Devices.pollMouseUser = reinterpret_cast<uintptr_t>(kMouse);
  g_VQsystem.m_renderCallback = RenderCallback;
  g_VQsystem.m_renderUserData = reinterpret_cast<uintptr_t>(&m_counters);
  // The display double writes its own "render gl" and "present gl" into the journal, and the
  // render callback runs between them.
  FakeDisplay display(3, "gl");
  ASSERT_TRUE(display.Open(0));
  m_counters.stopAfter = 1;

  g_VQsystem.Run();

  EXPECT_EQ(Journal(), (std::vector<std::string>{"sound", "poll keyboard", "poll mouse", "update", "render gl",
                                                 "render callback", "present gl"}));
  // One SteppingStamp step per frame gives 0.005 s.
  EXPECT_FLOAT_EQ(g_VQsystem.m_frameTime, 0.005f);
}

TEST_F(FramePump, StopInTheCallbackEndsRunAfterThatFrame) {
  FakeDisplay display(4, "soft");
  ASSERT_TRUE(display.Open(0));
  // The third update sets the stop byte, and Run ends after that frame.
  m_counters.stopAfter = 3;
  g_VQsystem.Run();
  EXPECT_EQ(m_counters.updates, 3);
  EXPECT_EQ(display.m_presents, 3) << "the stopping frame still presents";
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(g_VQsystem.m_frameTimes[i], 0.005f) << "clock advanced, frame " << i;
  // Only the three frames that ran wrote 0.005 s; slot 3 still holds 1/30 s.
  EXPECT_FLOAT_EQ(g_VQsystem.m_frameTimes[3], 1.0f / 30.0f);
}

TEST_F(FramePump, RunClearsAStopByteLeftSet) {
  // Run clears the byte left set when it starts; otherwise it would return before any update.
  g_VQsystem.m_stop = 1;
  m_counters.stopAfter = 2;
  g_VQsystem.Run();
  EXPECT_EQ(m_counters.updates, 2);
}

TEST_F(FramePump, QuitEndsRunAtTheNextDrainAndTheNextRunStartsNormally) {
  m_counters.stopAfter = 1;
  // The quit is posted before Run, so the first message drain ends Run before any update.
  post_quit_message(0);
  g_VQsystem.Run();
  EXPECT_EQ(m_counters.updates, 0);
  EXPECT_EQ(g_VQsystem.m_stop, 0) << "a quit message does not touch the stop byte";
  message m;
  EXPECT_FALSE(peek_message(&m)) << "the quit message is consumed";

  // The quit message was consumed, so this Run goes on until the callback stops it after one
  // update.
  g_VQsystem.Run();
  EXPECT_EQ(m_counters.updates, 1);
}

TEST_F(FramePump, RunBeforeInitReturnsAtOnce) {
  // The callbacks are set again after Shutdown, so only the missing Init keeps Run from doing a
  // frame.
  g_VQsystem.Shutdown();
  g_VQsystem.m_updateCallback = CountAndMaybeStop;
  g_VQsystem.m_updateUserData = reinterpret_cast<uintptr_t>(&m_counters);
  m_counters.stopAfter = 1;
  g_VQsystem.Run();
  EXPECT_EQ(m_counters.updates, 0);
}

TEST_F(FramePump, StopSetByAnotherThreadEndsRun) {
  std::thread loader([this] {
    while (m_counters.updates < 3) std::this_thread::yield();
    g_VQsystem.m_stop = 1;
  });
  g_VQsystem.Run();
  loader.join();
  EXPECT_GE(m_counters.updates, 3);
}

// A window with a canvas whose key messages land in the journal; the key hook can set the
// stop byte.
bool g_stopOnKey = false;
// Logs the key of every key message, press or release alike. With g_stopOnKey set, the first
// message also sets the stop byte.
void KeyToJournal(uintptr_t, uint32_t key, intptr_t, int, VQCanvas*) {
  Journal().push_back("key " + std::to_string(key));
  if (g_stopOnKey) g_VQsystem.m_stop = 1;
}

class FramePumpWithWindow : public FramePump {
 protected:
  void SetUp() override {
    FramePump::SetUp();
    m_window = VQwin32_CreateWindow(320, 240);
    ASSERT_NE(m_window, 0u);
    // The window's user data points at the canvas that the key path hands to the hook.
    set_user_data(m_window, reinterpret_cast<uintptr_t>(&m_canvas));
    // Messages queued while the window was made are dropped, so the journal holds only the test's
    // own.
    clear_messages();
    g_VQwin32Devices.keyMessage = KeyToJournal;
    g_stopOnKey = false;
  }
  void TearDown() override {
    // The link to the canvas is removed before the window is destroyed.
    set_user_data(m_window, 0);
    VQwin32_DestroyWindow(m_window);
    FramePump::TearDown();
  }
  FakeDisplay m_display{3};
  FakeCanvas m_canvas{&m_display, 320, 240};
  VQSystemWindow m_window = 0;
};

TEST_F(FramePumpWithWindow, MessagesAreDispatchedBeforeTheFrame) {
  post_message(m_window, WM_KEYDOWN, 65, 0);
  post_message(m_window, WM_KEYDOWN, 66, 0);
  m_counters.stopAfter = 1;
  g_VQsystem.Run();
  // Both keys are dispatched before the frame's update.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"key 65", "key 66", "update"}));
}

TEST_F(FramePumpWithWindow, MessagesAfterTheStopWaitForTheNextRun) {
  g_stopOnKey = true;
  // The press sets the stop byte, so Run stops before the release is dispatched, and the release
  // stays queued.
  post_message(m_window, WM_KEYDOWN, 65, 0);
  post_message(m_window, WM_KEYUP, 65, 0);
  g_VQsystem.Run();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"key 65"}));

  g_stopOnKey = false;
  m_counters.stopAfter = 1;
  g_VQsystem.Run();
  // The next Run dispatches the kept release, logged as key 65 like the press, before its one
  // update.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"key 65", "key 65", "update"})) << "the key release is not lost";
}

// System events reach the window procedure through the pump: a right-Ctrl press arrives as
// key 241, and closing the window destroys its canvas.
TEST_F(FramePumpWithWindow, SystemEventsReachTheCanvasThroughThePump) {
  // The SDL window ID lets each pushed event name this window.
  const uint32_t id = SDL_GetWindowID(static_cast<SDL_Window*>(native_window(m_window)));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = id;
  key.key.keysym.scancode = SDL_SCANCODE_RCTRL;
  ASSERT_EQ(SDL_PushEvent(&key), 1);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = id;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  m_counters.stopAfter = 1;
  g_VQsystem.Run();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"key 241", "update"}));
  // The close event destroys the canvas once, through the display, and the window is gone.
  EXPECT_EQ(m_display.m_destroyCalls, 1);
  EXPECT_EQ(m_display.m_lastDestroyed, &m_canvas);
  EXPECT_FALSE(is_window(m_window));
}

uint64_t g_clockBase = 1000;

TEST(FrameClock, NonPositiveStampDifferencesCountAsAMillisecond) {
  g_VQsystem.Shutdown();
  ASSERT_TRUE(g_VQsystem.Init());
  struct Case {
    const char* what;
    std::vector<uint64_t> stamps;  // reads of the frame: the first frame reads twice
    float timeScale;
    float expected;
  };
  const uint64_t t = g_clockBase;
  // The clock runs on across the cases because it is reset only once. The first frame reads t
  // twice, a difference of 0, counted as 1 ms. Then t + 20 ms gives 0.02 s, and going back to t
  // counts as 1 ms. t again at half speed gives 0.001 × 0.5 = 0.0005 s, so the floor comes before
  // the scale. Last, 100 ms × 2 = 0.2 s.
  const Case cases[] = {
      {"first frame, stamp unchanged", {t, t}, 1.0f, 0.001f},
      {"20 ms later", {t + 20000000}, 1.0f, 0.02f},
      {"stamp went back", {t}, 1.0f, 0.001f},
      {"unchanged again, half speed", {t}, 0.5f, 0.0005f},
      {"100 ms later, double speed", {t + 100000000}, 2.0f, 0.2f},
  };
  VQwin32_ResetFrameClock();
  VQwin32_SetTimeStampSource(FakeStamp);
  for (const Case& c : cases) {
    g_stamps = c.stamps;
    g_stampIndex = 0;
    g_VQsystem.m_timeScale = c.timeScale;
    VQwin32_RunFrame();
    EXPECT_FLOAT_EQ(g_VQsystem.m_frameTime, c.expected) << c.what;
  }
  VQwin32_SetTimeStampSource(nullptr);
  g_VQsystem.Shutdown();
}

TEST(HighResolutionTimer, CountsForwardAtItsFrequency) {
  ASSERT_TRUE(VQwin32_InitHighResolutionTimer());
  EXPECT_GT(VQwin32_GetTimerFrequency(), 0);
  const int64_t a = VQwin32_ReadTimer();
  const int64_t b = VQwin32_ReadTimer();
  // Two reads in a row never go backward.
  EXPECT_GE(b, a);
}

}  // namespace

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A screen at rest: once the quiet time has passed, a frame starts at most once per interval
// (the pump waits between them, so four frames take at least three intervals).
TEST_F(FramePump, AScreenAtRestStartsAFrameAtMostOncePerInterval) {
  // With no frame sleep the only pause is the rest pacing. Four frames need three intervals of 60,
  // which is 3 × 0.06 s = 0.18 s.
  VQwin32_SetFrameSleep(0);
  VQwin32_SetRestPacing(0, 60);
  m_counters.stopAfter = 4;
  const auto start = std::chrono::steady_clock::now();
  g_VQsystem.Run();
  const double seconds = SecondsSince(start);
  EXPECT_EQ(m_counters.updates, 4);
  EXPECT_GE(seconds, 0.18);
}

// A key pressed during the rest wakes the pump at once: with a rest of two minutes between
// frames, two keys bring two more frames long before one interval has passed.
TEST_F(FramePump, InputWakesAScreenAtRest) {
  ASSERT_TRUE(video_start());
  VQwin32_SetFrameSleep(0);
  VQwin32_SetRestPacing(0, 120000);
  m_counters.stopAfter = 3;
  // For frames 1 and 2 the thread waits until that many updates are done, lets 20 ms pass so the
  // pump is at rest, then pushes a space key to wake it.
  std::thread keys([this] {
    for (int frame = 1; frame < 3; ++frame) {
      while (m_counters.updates < frame) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.keysym.scancode = SDL_SCANCODE_SPACE;
      SDL_PushEvent(&e);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  g_VQsystem.Run();
  const double seconds = SecondsSince(start);
  keys.join();
  EXPECT_EQ(m_counters.updates, 3);
  // Two rests of 120000 would take minutes, so finishing in under 60 s shows that each key ended
  // its rest early.
  EXPECT_LT(seconds, 60.0);
  // The pushed keys are recorded as input.
  EXPECT_GT(last_input_time(), 0u);
}

}  // namespace
