// Runs a program of the build (build/bin) as a user would and captures what it prints.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vqtest {

// The whole of a file as bytes; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder of the built programs: VQ_BIN_DIR from the environment, else this test's own folder.
inline std::string BinDir() {
  const char* env = std::getenv("VQ_BIN_DIR");
  return env ? env : std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// A run of the game in a test draws nothing unless the test reads its pictures: `cmd` with
// "--draw none" after the game's program of the build (BinDir()/Pindrel, quoted as the tests
// quote it) when the command names no --draw of its own. The run is the same frame by frame
// (menus, race, HUD, sounds, log, results); only the pixels are not drawn, which is most of a
// headless run's processor time. A test that reads a screenshot or the window's pixels says
// "--draw all" in its command.
inline std::string DrawingAsTheTestNeeds(std::string cmd) {
  if (cmd.find("--draw ") != std::string::npos) return cmd;
  const std::string dir = BinDir();
  for (size_t at = cmd.find(dir); at != std::string::npos; at = cmd.find(dir, at + 1)) {
    size_t end = at + dir.size();
    if (end < cmd.size() && cmd[end] == '\'') ++end;
    if (cmd.compare(end, 8, "/Pindrel") != 0) continue;
    end += 8;
    if (end < cmd.size() && cmd[end] == '\'') ++end;
    if (end < cmd.size() && cmd[end] != ' ') continue;
    return cmd.insert(end, " --draw none");
  }
  return cmd;
}

// Runs `cmd` through the shell (in `cwd` when given) with stdout and stderr captured into *out;
// returns the exit status, or -1 when the program did not exit normally (a crash). In a sanitizer
// build a report of the program (memory error, leak, undefined behaviour) fails the test whatever
// the exit code: a failure expected of the program could otherwise hide it. A run of the game
// draws as DrawingAsTheTestNeeds says.
inline int RunCommand(const std::string& cmd, std::string* out, const std::string& cwd = "") {
  static std::atomic<unsigned> runs{0};  // commands may run side by side on threads
  const std::string file = ::testing::TempDir() + "run_out_" + std::to_string(::getpid()) + "_" +
                           std::to_string(runs++) + "_" + std::to_string(std::rand());
  std::string line = DrawingAsTheTestNeeds(cmd) + " >" + file + " 2>&1";
  if (!cwd.empty()) line = "cd '" + cwd + "' && " + line;
  const int rc = std::system(line.c_str());
  std::ifstream in(file);
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(file.c_str());
  EXPECT_EQ(out->find("Sanitizer"), std::string::npos) << cmd << "\n" << *out;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Runs a program of the build by name with its arguments.
inline int RunTool(const std::string& programAndArgs, std::string* out,
                   const std::string& cwd = "") {
  return RunCommand("'" + BinDir() + "'/" + programAndArgs, out, cwd);
}

}  // namespace vqtest
