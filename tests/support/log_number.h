// Numbers the game writes into its log, read back by the tests that check them.
#pragma once

#include <cstdlib>
#include <string>

namespace vqtest {

// The number written right after `what` in a log (or one line of it): after the first
// occurrence of `what` at or after offset `from`; -1 when `what` is not there.
inline double NumberAfter(const std::string& log, const std::string& what, size_t from = 0) {
  const size_t at = log.find(what, from);
  return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + what.size());
}

// The number written right after the last occurrence of `what` in a log; -1 when it is not there.
inline double NumberAfterLast(const std::string& log, const std::string& what) {
  const size_t at = log.rfind(what);
  return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + what.size());
}

}  // namespace vqtest
