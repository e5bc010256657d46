/*
 * Works out which run of cameras the window shows and moves it along on a timer. A selection sets
 * the kind or the current camera, PageStart finds the page that holds it, and ComputePage turns
 * that into first_ and end_ and tells the host. SwitchStep drives the walk: it picks the next
 * usable camera, asks NeedPageChange, and lets AdvancePage turn the page. PageStart leaves its
 * choice in override_ for ComputePage, so the order of these calls matters. Time comes in from the
 * caller, and no lock is taken.
 */
#include "division.h"

#include <algorithm>

namespace dvr::recorder {
namespace {
// Cameras per page of each kind: AdvancePage's step and the divisor of a
// camera's page index.
constexpr std::array<int, kDivisionKinds> kPerPage = {1, 4, 9, 16, 6, 7, 8, 10, 13};
constexpr std::array<int, kDivisionKinds> kMaxPage = {15, 3, 1, 0, 2, 2, 1, 1, 1};
// Kinds 2, 4-8 page only when the last usable camera lies above this.
int PagingThreshold(int kind) {
  switch (kind) {
    case 2: return 9;
    case 4: return 6;
    case 5: return 7;
    case 6: return 8;
    case 7: return 10;
    case 8: return 13;
    default: return -1;
  }
}
}  // namespace

// Sends no layout and sets no deadline: SwitchStep does nothing until ResetSwitchDeadlines has
// run. The interval is kept in seconds less one, so 4 means 5000 ms.
void CDivision::Init(int kind, bool switching, int interval_minus_1, bool usb_box) {
  kind_ = std::clamp(kind, 0, kDivisionKinds - 1);
  switching_ = switching;
  interval_ = interval_minus_1;
  usbBox_ = usb_box;
}

// 0 means either that camera 0 is the last usable one or that none is.
int CDivision::LastUsableCamera() const {
  for (int c = 15; c >= 0; --c)
    if (cams_.usable(c)) return c;
  return 0;
}

// Not a plain query: every call rewrites override_. Pages of some kinds overlap, and there later_
// keeps the page last shown. In kind 4, camera 10 lies on 6-11 and on 10-15: with later_[4] set it
// gives start 10 and page 2, otherwise start 6 and page 1.
int CDivision::PageStart(int kind) {
  const int c = current_;
  override_ = 0;
  switch (kind) {
    case 1: return c < 4 ? 0 : c < 8 ? 4 : c < 12 ? 8 : 12;
    case 2: return c < 9 ? 0 : 7;
    case 4:
      if (c < 6) return 0;
      if (c < 10) return 6;
      if (c < 12) {
        override_ = later_[4] ? 2 : 1;
        return later_[4] ? 10 : 6;
      }
      return 10;
    case 5:
      if (c < 7) return 0;
      if (c < 9) return 7;
      if (c < 14) {
        override_ = later_[5] ? 2 : 1;
        return later_[5] ? 9 : 7;
      }
      return 9;
    case 6: return c < 8 ? 0 : 8;
    case 7:
      if (c < 6) return 0;
      if (c < 10) {
        override_ = later_[7] ? 1 : 0;
        return later_[7] ? 6 : 0;
      }
      return 6;
    case 8:
      if (c < 3) return 0;
      if (c < 13) {
        override_ = later_[8] ? 1 : 0;
        return later_[8] ? 3 : 0;
      }
      return 3;
    default: return c;  // kinds 0 and 3
  }
}

void CDivision::ComputePage(bool use_remembered, int64_t now) {
  onPage_ = {};
  const int c = current_;
  int p = use_remembered ? remembered_[kind_] : (kind_ == 0 ? c : c / kPerPage[kind_]);
  // The plain division misses overlapping pages: camera 10 in kind 4 gives 10 / 6 = 1 even while
  // page 2 is shown. An override of 0 leaves p alone.
  if ((kind_ == 4 || kind_ == 5 || kind_ == 7 || kind_ == 8) && override_ != 0) p = override_;
  p = std::clamp(p, 0, kMaxPage[kind_]);
  switch (kind_) {
    case 0: first_ = c; end_ = c + 1; break;
    case 1: first_ = 4 * p; end_ = first_ + 4; break;
    case 2: first_ = 7 * p; end_ = first_ + 9; break;
    case 3: first_ = 0; end_ = 16; break;
    case 4:
      later_[4] = p == 2;
      // The last page starts at 10, not 12, so that its six panes end at camera 15.
      first_ = p == 2 ? 10 : 6 * p;
      end_ = first_ + 6;
      break;
    case 5:
      later_[5] = p == 2;
      first_ = p == 2 ? 9 : 7 * p;
      end_ = first_ + 7;
      break;
    case 6:
      first_ = 8 * p;
      end_ = first_ + 8;
      later_[6] = p != 0;
      break;
    case 7: first_ = 6 * p; end_ = first_ + 10; later_[7] = p != 0; break;
    case 8: first_ = 3 * p; end_ = first_ + 13; later_[8] = p != 0; break;
  }
  // Being enabled is enough here; a camera without signal still counts as on the page.
  for (int k = first_; k < end_ && k < 16; ++k) onPage_[k] = cams_.enabled[k];
  // lastLayout_ and lastFirst_ start at 255, which no layout or page has, so the first call sends.
  if (layout_ != lastLayout_ || first_ != lastFirst_) {
    lastLayout_ = layout_;
    lastFirst_ = first_;
    host_.SendLayout(layout_, first_, end_, onPage_);
  }
  if (switching_) pageDue_ = now + IntervalMs();
}

void CDivision::SelectDivision(int kind, int64_t now) {
  if (kind < 0 || kind >= kDivisionKinds) return;
  latch_ = false;
  kind_ = kind;
  const int c = current_;
  switch (kind) {
    case 0: remembered_[0] = c; break;
    case 3: remembered_[3] = 0; break;
    // If the last page was the one this kind showed last, it opens there again; otherwise the
    // current camera decides, camera 7 giving 7 / 6 = page 1.
    case 4: remembered_[4] = later_[4] ? 2 : c / 6; break;
    case 5: remembered_[5] = later_[5] ? 2 : c / 7; break;
    case 6: remembered_[6] = later_[6] ? 1 : c / 8; break;
    case 7: remembered_[7] = later_[7] ? 1 : c / 10; break;
    case 8: remembered_[8] = later_[8] ? 1 : c / 13; break;
    default: remembered_[kind] = c / kPerPage[kind]; break;
  }
  if (tvOutBoard_) host_.ShowTvOutLayout(kind_, PageStart(kind_));
  // PageStart may have left an override, which would win over the remembered page in ComputePage.
  override_ = 0;
  layout_ = usbBox_ ? 1 : kind + 1;
  ComputePage(true, now);
  host_.RefreshCameraButtons(onPage_);
}

void CDivision::SelectCamera(int camera, int64_t now) {
  if (camera < 0 || camera > 15) return;
  current_ = camera;
  // Needed without a TV-out board too, since it sets override_ for ComputePage below.
  const int start = PageStart(kind_);
  if (tvOutBoard_) host_.ShowTvOutLayout(kind_, start);
  if (camera < first_ || camera >= end_) ComputePage(false, now);
  host_.RefreshCameraButtons(onPage_);
}

// The division changes first, so that SelectCamera pages by kind 0. With an unusable camera the
// current one is shown alone instead.
void CDivision::ShowCameraAlone(int camera, int64_t now) {
  SelectDivision(0, now);
  if (cams_.usable(camera)) SelectCamera(camera, now);
}

void CDivision::SelectDivisionByLayout(int layout, int64_t now) {
  if (layout >= 2 && layout <= 9) SelectDivision(layout - 1, now);
}

void CDivision::ResetSwitchStart() {
  int start = 0;
  while (start < 16 && !cams_.usable(start)) ++start;
  switchCamera_ = shown_ = start < 16 ? start : 0;
}

void CDivision::ResetSwitchDeadlines(int64_t now) { pageDue_ = switchDue_ = now + IntervalMs(); }

void CDivision::ToggleSwitching(int64_t now) {
  if (switching_) {
    // A latch left set would ask for a page change early in the next walk.
    latch_ = false;
    switching_ = false;
  } else {
    switching_ = true;
  }
  ResetSwitchDeadlines(now);
}

void CDivision::SwitchStep(int64_t now) {
  if (!switching_ || switchDue_ == 0 || now < switchDue_) return;
  SelectSwitchCamera(switchCamera_, now);
  host_.RedrawBorders();
  // SelectSwitchCamera has moved switchCamera_ to the camera it found, so unusable ones are passed
  // over: from 3 with 5 the next usable, 5 is shown and the walk goes on at 6.
  switchCamera_ = (switchCamera_ + 1) % 16;
}

void CDivision::SelectSwitchCamera(int camera, int64_t now) {
  int j = -1;
  for (int k = std::clamp(camera, 0, 15); k < 16 && j < 0; ++k)
    if (cams_.usable(k)) j = k;
  for (int k = 0; k < 16 && j < 0; ++k)
    if (cams_.usable(k)) j = k;
  if (j < 0) return;
  if (switching_) switchDue_ = now + IntervalMs();
  shown_ = j;
  host_.ShowOnTvOut(j);
  // Must be set before NeedPageChange, which compares it with the page.
  switchCamera_ = j;
  if (NeedPageChange()) AdvancePage(now);
}

bool CDivision::NeedPageChange() {
  const int a = LastUsableCamera();
  const int d = switchCamera_;
  const int s = PageStart(kind_);
  if (kind_ == 0) return true;
  if (kind_ == 3) return false;
  if (kind_ != 1 && a <= PagingThreshold(kind_)) return false;
  if (d == a) {
    // The last usable camera keeps its page for its full turn; the latch makes the next step,
    // which wraps to the first usable camera, turn the page.
    latch_ = true;
    return false;
  }
  if (latch_) {
    latch_ = false;
    return true;
  }
  switch (kind_) {
    case 1: return (s == 0 && d > 3) || (s == 4 && d > 7) || (s == 8 && d > 11) || (s == 12 && d < 12);
    case 2: return s == 0 && d > 8;
    case 4: return (s == 0 && d > 5) || (s == 6 && d > 11) || (s == 10 && d < 10);
    case 5: return (s == 0 && d > 6) || (s == 7 && d > 13) || (s == 9 && d < 9);
    case 6: return s == 0 && d > 7;
    case 7: return s == 0 && d > 9;
    case 8: return s == 0 && d > 12;
    default: return false;
  }
}

// `start` must be a value PageStart gives for this kind; the range is rebuilt from it.
bool CDivision::PageHasCamera(int kind, int start) const {
  int lo = start, hi = start + 1;
  switch (kind) {
    case 0: break;
    case 1: lo = start; hi = (start / 4 + 1) * 4; break;
    case 2: lo = start == 0 ? 0 : 7; hi = start == 0 ? 9 : 16; break;
    case 3: lo = 0; hi = 16; break;
    case 4: lo = start == 0 ? 0 : start == 6 ? 6 : 10; hi = lo + 6; break;
    case 5: lo = start == 0 ? 0 : start == 7 ? 7 : 9; hi = lo + 7; break;
    case 6: lo = start == 0 ? 0 : 8; hi = lo + 8; break;
    case 7: lo = start == 0 ? 0 : 6; hi = lo + 10; break;
    case 8: lo = start == 0 ? 0 : 3; hi = lo + 13; break;
  }
  for (int c = std::max(lo, 0); c < std::min(hi, 16); ++c)
    if (cams_.usable(c)) return true;
  return false;
}

void CDivision::AdvancePage(int64_t now) {
  if (!switching_ || pageDue_ == 0 || lastMask_ == 0 || kind_ == 3 || now < pageDue_) return;
  // Every kind's pages together hold all 16 cameras, so 16 steps always
  // suffice; the bound also ends the walk when no camera is usable.
  for (int n = 0; n < 16; ++n) {
    // One page's worth past the start lands on the next page, and past the last page on 0. In kind
    // 4 the starts run 0, 6, then 12, which PageStart brings back to 10, then 16 % 16 = 0.
    current_ = (PageStart(kind_) + kPerPage[kind_]) % 16;
    const int start = PageStart(kind_);
    if (tvOutBoard_) host_.ShowTvOutLayout(kind_, start);
    if (PageHasCamera(kind_, start)) break;
  }
  // The last PageStart call in the loop has set override_ for the page it stopped on.
  if (current_ < first_ || current_ >= end_) ComputePage(false, now);
  host_.RefreshCameraButtons(onPage_);
}

}  // namespace dvr::recorder
