/*
 * Counts the processors the calling thread's affinity mask allows, falling back to the hardware
 * thread count, and never returns less than 1.
 */
#include "host/cpu/processors.h"

#include <sched.h>

#include <thread>

namespace host {

uint32_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return uint32_t(n);
  }
  // Reached when the affinity query fails or counts none; hardware_concurrency returns 0 when it
  // cannot tell.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace host
