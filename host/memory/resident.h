// Host memory layer: the process's resident size as the system counts it (the stand-in for the
// process memory counters of the Windows API), for the game log's account of each race, and the
// heap's policy for freed memory.
#pragma once

#include <cstdint>

namespace host {

struct resident_size {
  uint64_t peak_bytes = 0;  // the most resident at once since the start or the last reset
  uint64_t now_bytes = 0;
};

// False when the system does not tell (the sizes stay 0).
bool read_resident_size(resident_size* out);
// Starts the peak again from the present size; false when the system does not allow it (the
// peak then counts from the start of the process).
bool reset_peak_resident_size();
// Gives the heap's free pages back to the system (after a large release, such as the end of a
// race), so that what one race freed is not counted in the next one's resident size.
void release_free_memory();
// Lets the heap keep a few megabytes of freed memory at its top for the next allocations instead
// of handing it back at once. The display driver takes and frees blocks of a few hundred
// kilobytes on every draw; each block handed back and taken again cost the system's page faults
// (hundreds per frame). Blocks of 2 MB or more still get pages of their own, given back when
// freed, and release_free_memory still gives back everything free.
void keep_freed_heap_for_reuse();

}  // namespace host
