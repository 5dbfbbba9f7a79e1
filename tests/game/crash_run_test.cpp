// The crash report of Pindrel itself: a run on a copy of the data tree is sent SIGSEGV from the
// test (another process); the report in the data folder tells the sent signal from a fault,
// names the sender, and lists the call stack and the program among the loaded modules.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/game_tree.h"
#include "tests/support/process_wait.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

TEST(CrashRun, ASegmentationFaultSignalFromAnotherProcessIsReportedAsSent) {
  const fs::path dir = fs::temp_directory_path() / ("qvx_crash_run_" + std::to_string(::getpid()));
  vqtest::CopyGameTree(VQ_GAME_DIR, dir);
  fs::remove(dir / "qvxlog.txt");
  fs::remove(dir / "Crashlog.txt");
  const std::string pindrel = vqtest::BinDir() + "/Pindrel";
  const std::string output = (dir / "output.txt").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(output.c_str(), "w", stdout) || !std::freopen(output.c_str(), "a", stderr))
      ::_exit(126);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::execl(pindrel.c_str(), pindrel.c_str(), "--headless", "--fixed-step", "0.02", "--frames",
            "100000", "--data", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // Once the intro runs, the handler is in place.
  bool up = false, ended = false;
  int status = 0;
  // Within a minute of the game's own processor time, however slowly a busy machine hands it out.
  vqtest::WaitWhileItWorks(
      pid,
      [&] {
        up = vqtest::ReadText(dir / "qvxlog.txt").find("Intro start") != std::string::npos;
        ended = ended || (!up && ::waitpid(pid, &status, WNOHANG) == pid);
        return up || ended;
      },
      60.0, std::chrono::seconds(600), std::chrono::milliseconds(50));
  if (!up && !ended) ended = ::waitpid(pid, &status, WNOHANG) == pid;
  if (!ended) {
    ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(up) << vqtest::ReadText(output);
  ASSERT_TRUE(WIFSIGNALED(status)) << vqtest::ReadText(output);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string report = vqtest::ReadText(dir / "Crashlog.txt");
  EXPECT_EQ(report.rfind("Pindrel received a Segmentation Fault signal (signal 11, SIGSEGV, sent by "
                         "process " + std::to_string(::getpid()) + " of user " +
                             std::to_string(::getuid()) + ") in module ",
                         0),
            0u)
      << report;
  EXPECT_NE(report.find("Exception handler called in Quorvex.\r\n"), std::string::npos);
  EXPECT_NE(report.find("The signal came from another process: no fault of this program's code."),
            std::string::npos);
  EXPECT_EQ(report.find("access violation"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nProgram Stack:\r\n0x"), std::string::npos) << report;
  EXPECT_NE(report.find("/Pindrel, loaded at 0x"), std::string::npos) << report;
  vqtest::EndCopy(dir, HasFailure(), VQ_GAME_DIR);
}
