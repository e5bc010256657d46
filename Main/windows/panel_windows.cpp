/*
 * Holds the state behind two small panels, with no drawing: a manual record flag that flips
 * between 0 and 1, and a shutdown choice from 0 (none yet) to 3. Results leave through the host,
 * the flag after its log entry and the choice as an end type.
 */
#include "panel_windows.h"

#include "button_layout.h"

namespace dvr::console {

void ManualRecordPanel::OnToggle() {
  if (state_ == 1) {
    state_ = 0;
    host_.WriteLog(106, 0);
  } else {
    state_ = 1;
    host_.WriteLog(105, 0);
  }
  host_.SetManualRecord(state_);
}

void ManualRecordPanel::OnDoubleClick() {
  if (ptzAvailable_) host_.ShowPtzPanel();
}

std::string ManualRecordPanel::BackgroundFile(bool usbBox) {
  return usbBox ? "usb_mrecord_win.bmp" : "QUENT_WINDOW_MREC.BMP";
}

void ShutdownPanel::Choose(int n) {
  // A number outside 1-3 leaves the earlier choice standing.
  if (n < 1 || n > 3) return;
  choice_ = n;
}

std::array<bool, 3> ShutdownPanel::ChoiceEnabled() const {
  // Choice 2 gives {true, false, true}; with no choice yet all three are enabled.
  return {choice_ != 1, choice_ != 2, choice_ != 3};
}

int ShutdownPanel::HitTest(Point p) {
  struct Box {
    int left, top, right, bottom;
  };
  // The texts of the background picture, then the three buttons.
  static constexpr Box kTexts[3] = {{48, 20, 136, 36}, {48, 48, 150, 64}, {48, 75, 126, 92}};
  // Right and bottom edges lie outside: x = 135 hits the first text, x = 136 does not.
  for (int i = 0; i < 3; ++i)
    if (p.x >= kTexts[i].left && p.x < kTexts[i].right && p.y >= kTexts[i].top && p.y < kTexts[i].bottom)
      return i + 1;
  for (int i = 0; i < 3; ++i) {
    const ButtonLayoutRecord& r = CButtonLayout::Record(layout::kShutdownChoice1 + i);
    if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) return i + 1;
  }
  return 0;
}

void ShutdownPanel::Ok() {
  // The number is cast as it is, so the values of EndType must follow the numbering of the
  // choices.
  host_.EndRecorder(static_cast<EndType>(choice_), 0);
}

void ShutdownPanel::Cancel() { host_.EndRecorder(EndType::Cancel, 0); }

}  // namespace dvr::console
