#pragma once
// Sides of a figure measured in short turns, next to each other in time, so
// that what the host does meanwhile (its neighbours, the frequency its cores
// run at, the disk's other writers) falls on every side alike; and the whole
// benchmark kept on one core, so that no side gets a faster or quieter one.
#include <sched.h>

#include <functional>
#include <vector>

namespace dvr::bench {

// Runs every side once per turn, `turns` times, each given the turn's number;
// turn k begins with side k mod n and goes round from there, so each side
// goes first as often.
inline void TakeTurns(int turns, const std::vector<std::function<void(int turn)>>& sides) {
  for (int k = 0; k < turns; ++k)
    for (size_t i = 0; i < sides.size(); ++i) sides[(size_t(k) + i) % sides.size()](k);
}

// Keeps the calling thread, and every thread and process it starts from now
// on, on the core it runs on now; that core's number, -1 when it stays free.
inline int StayOnThisCore() {
  const int core = ::sched_getcpu();
  if (core < 0) return -1;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  return ::sched_setaffinity(0, sizeof one, &one) == 0 ? core : -1;
}

}  // namespace dvr::bench
