#pragma once
// Dragging a pane's camera onto another pane: the press arms the drag, a move
// of more than 3 pixels (straight-line length, truncated) over a pane starts
// it, and the release drops it.
#include <cmath>
#include <functional>

#include "viewer/pane_slot.h"

namespace dvr::client {

inline int DragDistance(PanePoint a, PanePoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

class CPaneDrag {
 public:
  enum class Step { None, Begin, Over };
  static constexpr int kStartDistance = 3;

  void Press(PanePoint at) {
    held_ = true;
    start_ = at;
  }
  // What a mouse move does. Begin: the drag of pane() started here; Over: a
  // drag is under way. `paneAt` finds the pane under a point (-1: none).
  Step Move(PanePoint at, const std::function<int(PanePoint)>& paneAt);
  // The pane that was dropped (-1 when no drag was under way).
  int Release();

  bool held() const { return held_; }
  bool dragging() const { return dragging_; }
  int pane() const { return pane_; }

 private:
  bool held_ = false;
  bool dragging_ = false;
  PanePoint start_;
  int pane_ = -1;
};

}  // namespace dvr::client
