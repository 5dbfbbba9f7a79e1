// The machine a benchmark ran on, for its summary lines: the processor's model name, the
// processors this process may use and the load average. Timings from different machines, or
// from one machine under different loads, are not comparable; the summary says which.
#pragma once

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace bench {

// "AMD EPYC, 8 processors (6 usable), load average 12.3"
inline std::string MachineLine() {
  std::string model = "unknown processor";
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) model = line.substr(line.find_first_not_of(" \t", colon + 1));
      break;
    }
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  char text[256];
  std::snprintf(text, sizeof text, "%s, %u processors (%d usable), load average %.1f",
                model.c_str(), std::thread::hardware_concurrency(), usable, load[0]);
  return text;
}

}  // namespace bench
