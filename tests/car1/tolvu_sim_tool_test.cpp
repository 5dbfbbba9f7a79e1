// tolvu-sim as a user runs it: inputs are checked before they reach the library, and the
// README's examples run as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

// Appending the process id keeps test processes running at once from sharing files;
// create_directories succeeds whether or not the folder already exists, so repeated calls return
// the same path.
std::string Dir() {
  const std::string d = ::testing::TempDir() + "tolvu_sim_tool_" + std::to_string(::getpid());
  std::filesystem::create_directories(d);
  return d;
}

struct BadCase {
  std::string args;
  std::string says;  // part of the message
};

TEST(TolvuSimTool, RefusesBadInputsWithANonZeroExitAndAReason) {
  const std::string d = Dir();
  std::filesystem::create_directories(d + "/folder");
  // The explicit length of 8 writes the whole literal, embedded zero bytes included, which a
  // stream insertion would stop at.
  std::ofstream(d + "/binary.bin", std::ios::binary)
      .write(
          "\x7f"
          "ELF\0\0\1\2",
          8);
  std::ofstream(d + "/words.txt") << "a misspelt name\nM_CAR 1200\nM_KAR 1500\n";
  // No trailing newline: the file ends inside a name with no value after it.
  std::ofstream(d + "/cut.txt") << "a file cut short\nM_CA";
  // Each case pairs extra arguments with a fragment that must appear in the combined output; a
  // fragment such as "cannot read the store image" matches several fuller messages.
  const std::vector<BadCase> cases = {
      {"--data " + d + "/missing.txt", "cannot read the data file: Error in data file: " + d +
                                           "/missing.txt on line 0: No such file or directory"},
      {"--data " + d + "/folder",
       "cannot read the data file: Error in data file: " + d + "/folder on line 0: it is a folder"},
      {"--data " + d + "/binary.bin", "cannot read the data file: Error in data file: " + d +
                                          "/binary.bin on line 1: holds bytes that are not text"},
      {"--store " + d + "/folder", "cannot read the store image " + d + "/folder (it is a folder)"},
      {"--store " + d + "/missing.bin", "cannot read the store image"},
      {"--schedule " + d + "/folder", "cannot read the schedule"},
      {"--schedule " + d + "/missing.txt", "cannot read the schedule"},
      {"--at '0 gear=99999999999'", "gear=1e+11 is out of range"},
      {"--at '0 gear=1.5'", "gear takes a whole number from -1 to 6"},
      {"--at '0 throttle=5'", "throttle=5 is out of range"},
      {"--at '0 throttle=1e308'", "throttle takes a value from 0 to 1"},
      {"--at '0 brake=-0.5'", "brake=-0.5 is out of range"},
      {"--at '0 steer=100'", "steer=100 is out of range"},
  };
  // A data file with a line the library cannot carry out (a misspelt name, a file cut inside a
  // name) is read all the same: the line is said and the run goes on.
  for (const auto& [args, says] : std::vector<std::pair<std::string, std::string>>{
           {"--data " + d + "/words.txt", "Line skipped in data file: " + d +
                                              "/words.txt on line 3: no variable named \"M_KAR\""},
           {"--type 2 --data " + d + "/cut.txt",
            "Line skipped in data file: " + d +
                "/cut.txt on line 2: \"M_CA\" has no value, the rest of the file is not read"}}) {
    SCOPED_TRACE(args);
    std::string out;
    // These files are not refused: the run must exit with 0 and still print its trace header
    // "t,x,y,z".
    EXPECT_EQ(vqtest::RunTool("tolvu-sim --time 0.1 " + args, &out), 0) << out;
    EXPECT_NE(out.find(says), std::string::npos) << out;
    EXPECT_NE(out.find("t,x,y,z"), std::string::npos) << out;
  }
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // A refused input needs both a nonzero exit and its reason, and no trace header may follow, so
    // the run ends before any step is printed.
    EXPECT_NE(vqtest::RunTool("tolvu-sim --time 0.1 " + c.args, &out), 0);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("t,x,y,z"), std::string::npos) << "no trace may be printed";
  }
}

TEST(TolvuSimTool, ReadmeExamplesRunAsWritten) {
  std::ifstream readme(std::string(VQ_SOURCE_DIR) + "/tools/tolvu-sim/README.md");
  ASSERT_TRUE(readme);
  std::string line;
  int examples = 0;
  while (std::getline(readme, line)) {
    const std::string prefix = "build/bin/tolvu-sim ";
    // rfind with position 0 is a starts-with test, so only lines beginning with the prefix count
    // as examples.
    if (line.rfind(prefix, 0) != 0) continue;
    SCOPED_TRACE(line);
    std::string out;
    EXPECT_EQ(vqtest::RunTool("tolvu-sim " + line.substr(prefix.size()), &out, VQ_SOURCE_DIR), 0) << out;
    EXPECT_NE(out.find("t,x,y,z"), std::string::npos) << out;
    ++examples;
  }
  // Requiring at least four examples keeps the test from passing when no README line matches the
  // prefix.
  EXPECT_GE(examples, 4);
}

}  // namespace
