#pragma once
// Tells single from double clicks of the video area. The press that finds no
// pass running opens a 500 ms pass; every press and double click inside it
// is noted, and when it ends the last kind seen wins: a right click inside
// the pass of a left click makes it a right click. Runs on the user-interface
// thread, driven by a timer and the injectable clock's milliseconds.
#include <cstdint>
#include <optional>

namespace dvr::client {

enum class ClickKind { SingleLeft = 1, DoubleLeft = 2, SingleRight = 3, DoubleRight = 4 };

struct ClickResult {
  ClickKind kind;
  int x, y;  // the last left or right button-down
};

class CClickClassifier {
 public:
  static constexpr int64_t kPassMs = 500;

  // A button-down; true when it opened a pass (start the timer then).
  bool LeftDown(int x, int y, int64_t nowMs) { return Down(false, x, y, nowMs); }
  bool RightDown(int x, int y, int64_t nowMs) { return Down(true, x, y, nowMs); }
  void LeftDouble() { leftDouble_ = true; }
  void RightDouble() { rightDouble_ = true; }

  bool running() const { return running_; }
  // Milliseconds until the pass ends (0 when it has or none runs).
  int64_t RemainingMs(int64_t nowMs) const;
  // Ends a pass whose time has come: its kind, or nothing when the pass saw
  // no press (a double click alone counts for nothing). The flags clear.
  std::optional<ClickResult> Poll(int64_t nowMs);

 private:
  bool Down(bool right, int x, int y, int64_t nowMs);

  bool running_ = false;
  int64_t end_ = 0;
  bool leftDown_ = false, leftDouble_ = false, rightDown_ = false, rightDouble_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace dvr::client
