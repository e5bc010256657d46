/*
 * Tracks one drag from press through move to release; the dragged pane is the one under the move
 * that passes the threshold.
 */
#include "viewer/pane_drag.h"

namespace dvr::client {

CPaneDrag::Step CPaneDrag::Move(PanePoint at, const std::function<int(PanePoint)>& paneAt) {
  if (!held_) return Step::None;
  if (dragging_) return Step::Over;
  if (DragDistance(start_, at) <= kStartDistance) return Step::None;
  const int pane = paneAt(at);
  // Still armed, so a later move can begin it.
  if (pane < 0) return Step::None;
  pane_ = pane;
  dragging_ = true;
  return Step::Begin;
}

int CPaneDrag::Release() {
  held_ = false;
  if (!dragging_) return -1;
  dragging_ = false;
  return pane_;
}

}  // namespace dvr::client
