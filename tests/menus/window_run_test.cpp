// The game in a real X window, started as a player starts it: scripts/window-check.sh runs
// Pindrel on a virtual X server, clicks Play! in the launcher and looks at the screen: the
// launcher must leave it and the intro be drawn in the game window. Machines without a virtual
// X server (Xvfb), xdotool or ImageMagick skip the test.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_tool.h"

TEST(WindowRun, TheLauncherLeavesTheScreenAndTheIntroIsDrawnInTheGameWindow) {
  std::string out;
  const int status =
      vqtest::RunCommand("'" + std::string(VQ_SOURCE_DIR) + "/scripts/window-check.sh' '" +
                             vqtest::BinDir() + "' '" + VQ_GAME_DIR + "'",
                         &out);
  if (status == 77) GTEST_SKIP() << out;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("launcher gone"), std::string::npos) << out;
}

// A start-up error shows a message box (a process of its own under X11); killing the game takes
// the box and its process with it.
TEST(WindowRun, AMessageBoxGoesWithTheKilledGame) {
  std::string out;
  const int status =
      vqtest::RunCommand("'" + std::string(VQ_SOURCE_DIR) + "/scripts/message-box-check.sh' '" +
                             vqtest::BinDir() + "' '" + VQ_GAME_DIR + "'",
                         &out);
  if (status == 77) GTEST_SKIP() << out;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("went with the killed game"), std::string::npos) << out;
}
