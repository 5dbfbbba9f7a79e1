#include "host/memory/resident.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace host {

bool read_resident_size(resident_size* out) {
  if (!out) return false;
  *out = resident_size{};
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool peak = false, now = false;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) {
      out->peak_bytes = kb * 1024u;
      peak = true;
    } else if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1) {
      out->now_bytes = kb * 1024u;
      now = true;
    }
  }
  std::fclose(f);
  return peak && now;
}

bool reset_peak_resident_size() {
  // Writing 5 to clear_refs sets the peak to the present resident size.
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool written = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && written;
}

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void keep_freed_heap_for_reuse() {
#if defined(__GLIBC__)
  constexpr int kOwnPagesFrom = 2 << 20;  // bytes: larger blocks are mapped on their own
  constexpr int kKeptTop = 8 << 20;       // bytes of free heap top kept before it is handed back
  mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
  mallopt(M_TRIM_THRESHOLD, kKeptTop);
#endif
}

}  // namespace host
