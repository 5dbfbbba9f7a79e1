// The processors the program may run on.
#pragma once

#include <cstdint>

namespace host {

// How many processors the calling thread may be scheduled on (its affinity mask; a program
// started with its processors restricted counts only those); at least 1.
uint32_t usable_processors();

}  // namespace host
