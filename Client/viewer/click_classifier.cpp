/*
 * Collects button presses during a timed pass and names one click when it ends; Down opens the
 * pass, Poll closes it and resets the flags.
 */
#include "viewer/click_classifier.h"

namespace dvr::client {

bool CClickClassifier::Down(bool right, int x, int y, int64_t nowMs) {
  (right ? rightDown_ : leftDown_) = true;
  x_ = x;
  y_ = y;
  // A later press updates the position but does not extend the pass: opened at 1000, it ends at
  // 1500 even with a press at 1400.
  if (running_) return false;
  running_ = true;
  end_ = nowMs + kPassMs;
  return true;
}

int64_t CClickClassifier::RemainingMs(int64_t nowMs) const {
  return running_ && end_ > nowMs ? end_ - nowMs : 0;
}

std::optional<ClickResult> CClickClassifier::Poll(int64_t nowMs) {
  if (!running_ || nowMs < end_) return std::nullopt;
  // The tests run in this order, so a later true test overrides an earlier one.
  std::optional<ClickKind> kind;
  if (leftDown_ && !leftDouble_) kind = ClickKind::SingleLeft;
  if (leftDown_ && leftDouble_) kind = ClickKind::DoubleLeft;
  if (rightDown_ && !rightDouble_) kind = ClickKind::SingleRight;
  if (rightDown_ && rightDouble_) kind = ClickKind::DoubleRight;
  running_ = false;
  leftDown_ = leftDouble_ = rightDown_ = rightDouble_ = false;
  if (!kind) return std::nullopt;
  return ClickResult{*kind, x_, y_};
}

}  // namespace dvr::client
