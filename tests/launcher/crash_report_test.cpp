// The crash report: child processes fault on purpose and the parent reads their reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/crash/crash_report.h"
#include "tests/support/process_wait.h"

namespace fs = std::filesystem;

// Kept out of line and exported so that the report's call stack can name them; the
// undefined-behaviour checker is kept out of them so that the fault itself happens.
#define QUORVEX_FAULT extern "C" __attribute__((noinline, no_sanitize("undefined")))
QUORVEX_FAULT void QuorvexTestReadNull(volatile int* p) { std::exit(*p); }
QUORVEX_FAULT void QuorvexTestWriteNull(volatile int* p) { *p = 7; }
QUORVEX_FAULT int QuorvexTestDivide(int d) {
  volatile int divisor = d;
  return 100 / divisor;
}
QUORVEX_FAULT void QuorvexTestTrap() { __builtin_trap(); }
// Reads a page of a mapped file that was cut short after mapping: no memory behind it.
QUORVEX_FAULT void QuorvexTestPastMappedFile(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, 8192) != 0) _exit(92);
  auto* bytes = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
  if (bytes == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(93);
  std::exit(bytes[4096]);
}

namespace {

class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("quorvex_crash_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs fault in a child that installed the handler; returns the signal that ended it (0 for
  // a normal exit) and the report's text.
  template <typename Fault>
  int Crash(Fault fault, std::string* report) {
    const pid_t child = fork();
    if (child == 0) {
      if (!host::crash_install(m_dir.c_str(), "Quorvex")) _exit(90);
      fault();
      _exit(91);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(m_dir / host::CRASH_REPORT_NAME, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    *report = text.str();
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
  }
  fs::path m_dir;
};

}  // namespace

TEST_F(CrashReport, ReadingAddressZeroIsReportedWithEverySection) {
  std::string report;
  ASSERT_EQ(Crash([] { QuorvexTestReadNull(nullptr); }, &report), SIGSEGV);
  EXPECT_NE(report.find("caused an Access Violation (signal 11, SIGSEGV: address not mapped) in "
                        "module "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Exception handler called in Quorvex.\r\n"), std::string::npos);
  EXPECT_NE(report.find("Error occurred at "), std::string::npos);
  EXPECT_NE(report.find(" processor(s), type "), std::string::npos);
  EXPECT_NE(report.find(" MBytes physical memory.\r\n"), std::string::npos);
  EXPECT_NE(report.find("Read from location 0000000000000000 caused an access violation.\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("\r\nRegisters:\r\n"), std::string::npos);
  EXPECT_NE(report.find("Bytes at CS:EIP:\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nStack dump:\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nProgram Stack:\r\n"), std::string::npos);
  EXPECT_NE(report.find("test_launcher: QuorvexTestReadNull"), std::string::npos)
      << "the faulting function is named from the program's symbol table";
  EXPECT_NE(report.find(" [test_launcher+0x"), std::string::npos)
      << "each frame gives its place in its module's file";
  EXPECT_NE(report.find("Module list"), std::string::npos);
  EXPECT_NE(report.find("libc"), std::string::npos) << "loaded modules are listed";
  EXPECT_NE(report.find("test_launcher"), std::string::npos);
}

TEST_F(CrashReport, WritesAreToldFromReads) {
  std::string report;
  ASSERT_EQ(Crash([] { QuorvexTestWriteNull(reinterpret_cast<volatile int*>(16)); }, &report),
            SIGSEGV);
#if defined(__x86_64__)
  EXPECT_NE(report.find("Write to location 0000000000000010 caused an access violation."),
            std::string::npos)
      << report;
#endif
}

// Each signal is named by what it is on Linux: the faults by the kernel's codes, a signal the
// program raised itself as such (SIGBUS is a bus error, not a paging error).
TEST_F(CrashReport, EachSignalIsNamedAndEndsTheProcess) {
  const std::string mapped = (m_dir / "mapped.bin").string();
  static const char* s_mapped = nullptr;
  s_mapped = mapped.c_str();
  struct Case {
    const char* text;
    int signal;
    void (*fault)();
  };
  const Case cases[] = {
      {"caused an Integer Divide by Zero (signal 8, SIGFPE)", SIGFPE, [] { QuorvexTestDivide(0); }},
      {"caused an Abort (signal 6, SIGABRT, raised by the program itself)", SIGABRT,
       [] { std::abort(); }},
      {"caused an Illegal Instruction (signal 4, SIGILL: illegal ", SIGILL, [] { QuorvexTestTrap(); }},
      {"caused an Illegal Instruction signal (signal 4, SIGILL, raised by the program itself)",
       SIGILL, [] { raise(SIGILL); }},
      {"caused a Bus Error (signal 7, SIGBUS: no memory behind the address", SIGBUS,
       [] { QuorvexTestPastMappedFile(s_mapped); }},
      {"caused a Bus Error signal (signal 7, SIGBUS, raised by the program itself)", SIGBUS,
       [] { raise(SIGBUS); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove(m_dir / host::CRASH_REPORT_NAME);
    std::string report;
    EXPECT_EQ(Crash(c.fault, &report), c.signal);
    EXPECT_NE(report.find(c.text), std::string::npos) << report;
    EXPECT_EQ(report.find("In Page Error"), std::string::npos);
    EXPECT_NE(report.find("Program Stack:\r\n0x"), std::string::npos) << report;
  }
}

// A signal another process sent is not taken for a fault: the report names the sender and
// no faulting address.
TEST_F(CrashReport, ASignalSentByAnotherProcessIsToldFromAFault) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    if (!host::crash_install(m_dir.c_str(), "Quorvex")) _exit(90);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(child, SIGSEGV), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::ifstream in(m_dir / host::CRASH_REPORT_NAME, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string report = text.str();
  EXPECT_NE(report.find("received a Segmentation Fault signal (signal 11, SIGSEGV, sent by "
                        "process " +
                        std::to_string(getpid()) + " of user " + std::to_string(getuid()) + ")"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("no fault of this program's code"), std::string::npos);
  EXPECT_EQ(report.find("access violation"), std::string::npos) << report;
  EXPECT_EQ(report.find("location"), std::string::npos) << report;
  EXPECT_NE(report.find("Program Stack:\r\n0x"), std::string::npos);
}

// A second fault signal while the report is being written ends the process there: the report
// goes into a pipe that the test reads a little of, then the test sends SIGBUS.
TEST_F(CrashReport, ASecondFaultWhileTheReportIsWrittenEndsTheProcess) {
  const fs::path report = m_dir / host::CRASH_REPORT_NAME;
  ASSERT_EQ(mkfifo(report.c_str(), 0600), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (!host::crash_install(m_dir.c_str(), "Quorvex")) _exit(90);
    std::abort();
  }
  // A pipe of one page: the writer waits once it is full (the report is far longer).
  const int fd = open(report.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
  char first[64];
  ssize_t got = 0;
  // Nothing yet while the writer has not opened it: it has ten seconds of its own processor
  // time to begin.
  vqtest::WaitWhileItWorks(
      child, [&] { return (got = got > 0 ? got : read(fd, first, sizeof first)) > 0; }, 10.0,
      std::chrono::seconds(600), std::chrono::milliseconds(10));
  ASSERT_GT(got, 0) << "the report has begun";
  ASSERT_EQ(kill(child, SIGBUS), 0);
  int status = 0;
  waitpid(child, &status, 0);
  close(fd);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
}

TEST_F(CrashReport, AnOldReportIsReplaced) {
  std::ofstream(m_dir / host::CRASH_REPORT_NAME) << std::string(100000, 'x');
  std::string report;
  ASSERT_EQ(Crash([] { std::abort(); }, &report), SIGABRT);
  EXPECT_EQ(report.find('x' + std::string(50, 'x')), std::string::npos);
  EXPECT_NE(report.find("caused an Abort"), std::string::npos);
}

TEST_F(CrashReport, UnwritableFolderIsRefusedAtInstall) {
  EXPECT_FALSE(host::crash_install((m_dir / "missing" / "deeper").c_str(), "Quorvex"));
  std::string report;
  EXPECT_EQ(Crash([] { std::exit(3); }, &report), -3);
  EXPECT_TRUE(report.empty());
}
