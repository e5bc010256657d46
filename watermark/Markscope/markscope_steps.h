#pragma once
// Small decisions of the viewer's controls.
#include "VelMarWaterMark0100/wm_format.h"

namespace dvr::markscope {

// What the progress window does with one notice of the check.
struct ProgressStep {
  bool setPosition = false;
  int position = 0;
  bool redrawBar = false;
  bool hide = false;
  bool operator==(const ProgressStep&) const = default;
};

constexpr ProgressStep ProgressFor(int code, int value) {
  switch (code) {
    case wm::kScanStart:
    case wm::kClusterStart: return {true, 0, false, false};
    case wm::kScanProgress:
    case wm::kClusterProgress: return {true, value, true, false};
    case wm::kClusterEnd: return {true, 0, false, true};
    default: return {};  // kScanEnd and anything else: nothing
  }
}

// The picture of a button strip shown: normal 0, mouse over 1, pressed 2;
// the second set (the flash button while flashing) adds 3.
constexpr int ViewerButtonImage(bool pressed, bool hover, int set) { return (pressed ? 2 : hover ? 1 : 0) + 3 * set; }

}  // namespace dvr::markscope
