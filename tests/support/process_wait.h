// Waiting for another process of a test (a game run in the background) to do something: log a
// line, write a file. On a busy machine such a process gets a small share of the processors and
// takes many times as long on the wall clock as it does alone, so a wait that gives up at a fixed
// moment fails there although nothing is wrong. The waits here are measured in the processor time
// the watched processes have used since the wait began; a long limit on the wall clock only ends
// a wait for something that never comes while the processes sleep.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_tool.h"

namespace vqtest {

// Seconds of processor time (user and system) the process has used so far; -1 when it cannot be
// read (the process is gone).
inline double ProcessorSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the program's name (which may hold blanks and parentheses): state, then
  // eleven more, then utime and stime in clock ticks.
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) return -1.0;
  const char* p = stat.c_str() + name + 1;
  char* end = nullptr;
  unsigned long long ticks[2] = {};
  for (int field = 3; field <= 15; ++field) {
    while (*p == ' ') ++p;
    if (field < 14) {
      while (*p && *p != ' ') ++p;
      continue;
    }
    ticks[field - 14] = std::strtoull(p, &end, 10);
    p = end;
  }
  return double(ticks[0] + ticks[1]) / double(::sysconf(_SC_CLK_TCK));
}

// Whether the process has ended; it is left for its parent to reap.
inline bool ProcessEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

// How long a wait may last: the processor time the watched processes may use together, and a
// limit on the wall clock for processes that sleep.
struct WaitLimit {
  double processorSeconds;
  std::chrono::seconds wall = std::chrono::seconds(600);
};

// Waits until done() holds, looking every tenth of a second. It gives up when one of the
// processes `pids` has ended (done() is asked once more: what it waited for may be the last
// thing the process did), or at the limit. Whether done() holds at the end.
inline bool WaitWhileRunning(const std::function<bool()>& done, const std::vector<pid_t>& pids,
                             const WaitLimit& limit) {
  const auto used = [&pids] {
    double sum = 0.0;
    for (pid_t pid : pids) sum += std::max(0.0, ProcessorSeconds(pid));
    return sum;
  };
  const double start = used();
  const auto until = std::chrono::steady_clock::now() + limit.wall;
  while (!done()) {
    for (pid_t pid : pids)
      if (ProcessEnded(pid)) return done();
    if (used() - start > limit.processorSeconds || std::chrono::steady_clock::now() > until) {
      std::printf("gave up after %.1f s of processor time\n", used() - start);
      return done();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace vqtest
