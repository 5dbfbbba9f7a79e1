// Waiting for a program a test started (a game in the background) to show what the test needs: a
// line in its log, a file. The deadline is the program's own processor time, which a loaded
// machine hands out more slowly but not in smaller amounts per step of the program's work, with
// a long guard on the wall clock for a program that sleeps for ever; a program that ended is
// not waited for at all.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace vqtest {

// The processor time (user and system, seconds) a process has used; -1 when it has ended (no
// longer listed, or a zombie waiting to be reaped).
inline double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') return -1.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The processor time (user and system, seconds) the calling process has used.
inline double OwnProcessorSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A wait's end for work the calling process does itself (sockets it pumps, sessions it updates):
// `budget` seconds of its own processor time, or `guard` on the wall clock for work that never
// comes.
class OwnWorkDeadline {
 public:
  OwnWorkDeadline(double budget, std::chrono::seconds guard)
      : m_end(OwnProcessorSeconds() + budget), m_guard(std::chrono::steady_clock::now() + guard) {}
  bool Passed() const {
    return OwnProcessorSeconds() > m_end || std::chrono::steady_clock::now() > m_guard;
  }

 private:
  double m_end;
  std::chrono::steady_clock::time_point m_guard;
};

// Waits until done() holds, looking every `poll`. False when the process `pid` ended first, when
// it used `budget` seconds of processor time since the wait began without done() coming true, or
// after `guard` on the wall clock.
inline bool WaitWhileItWorks(pid_t pid, const std::function<bool()>& done, double budget,
                             std::chrono::seconds guard = std::chrono::seconds(600),
                             std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
  const double start = ProcessorSeconds(pid);
  const auto until = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    const double used = ProcessorSeconds(pid);
    if (used < 0.0 || used - start > budget || std::chrono::steady_clock::now() > until)
      return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace vqtest
