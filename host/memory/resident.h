// Host memory layer: the process's resident size as the system counts it (the stand-in for the
// process memory counters of the Windows API), for the game log's account of each race.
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

}  // namespace host
