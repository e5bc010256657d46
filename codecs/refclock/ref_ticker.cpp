/*
 * Runs a callback on its own thread after each completed clock wait, until Stop clears the shared
 * run flag and joins.
 */
#include "refclock/ref_ticker.h"

#include <optional>
#include <system_error>

#include "refclock/refclock.h"

namespace dvr {

bool CRefTicker::Start(std::int64_t step, std::function<void()> tick, Clock* clock) {
  if (thread_.joinable()) return true;
  tick_ = std::move(tick);
  // Set before the thread exists, or Loop could read false and end at once.
  run_ = true;
  try {
    thread_ = std::thread([this, step, clock] { Loop(step, clock); });
  } catch (const std::system_error&) {
    run_ = false;
    return false;
  }
  return true;
}

void CRefTicker::Stop() {
  run_ = false;
  if (thread_.joinable()) thread_.join();
}

void CRefTicker::Loop(std::int64_t step, Clock* clock) {
  std::optional<CRefClock> ref;
  if (clock) ref.emplace(*clock);
  else ref.emplace();
  while (run_) {
    if (!ref->Wait(step)) break;
    // Checked again because Stop may have come during the wait.
    if (run_ && tick_) tick_();
  }
}

}  // namespace dvr
