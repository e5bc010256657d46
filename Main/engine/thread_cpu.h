#pragma once
// CPU time of the calling thread, for the engine's own measurements.
#include <time.h>

#include <cstdint>

namespace dvr::engine {

inline uint64_t ThreadCpuNs() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace dvr::engine
