#pragma once
// The main window's division state: nine division kinds, their pages, the
// current camera and the sequential switching that walks the TV output (and,
// where one page cannot show every camera, the pages) through the cameras.
// Pure logic; the window acts through DivisionHost.
#include <array>
#include <cstdint>

namespace dvr::recorder {

inline constexpr int kDivisionKinds = 9;

// What the live view knows of each camera.
struct LiveCameras {
  std::array<bool, 16> enabled{};
  std::array<bool, 16> signal{};
  bool usable(int c) const { return c >= 0 && c < 16 && enabled[c] && signal[c]; }
};

class DivisionHost {
 public:
  virtual ~DivisionHost() = default;
  // The live view's and the overlay's layout (layout number, first, end).
  virtual void SendLayout(int layout, int first, int end, const std::array<bool, 16>& on_page) = 0;
  // The capture board's TV output (and a TV-out board) shows the camera.
  virtual void ShowOnTvOut(int camera) = 0;
  // Only with a TV-out board: its multi-pane picture follows the division.
  virtual void ShowTvOutLayout(int /*kind*/, int /*start_camera*/) {}
  virtual void RefreshCameraButtons(const std::array<bool, 16>& /*on_page*/) {}
  virtual void RedrawBorders() {}
};

class CDivision {
 public:
  CDivision(DivisionHost& host, const LiveCameras& cameras) : host_(host), cams_(cameras) {}

  void Init(int kind, bool switching, int interval_minus_1, bool usb_box = false);
  void SetTvOutBoard(bool present) { tvOutBoard_ = present; }
  void SelectDivision(int kind, int64_t now);
  void SelectCamera(int camera, int64_t now);
  void ShowCameraAlone(int camera, int64_t now);
  void SelectDivisionByLayout(int layout, int64_t now);
  void ToggleSwitching(int64_t now);
  void SwitchStep(int64_t now);
  void SelectSwitchCamera(int camera, int64_t now);
  int PageStart(int kind);
  void ComputePage(bool use_remembered, int64_t now);
  bool NeedPageChange();
  void AdvancePage(int64_t now);
  bool PageHasCamera(int kind, int start) const;
  void SetSignalMask(uint16_t mask) { lastMask_ = mask; }
  // The switching start: the first camera enabled and with signal, or 0
  // (at start and after a signal change).
  void ResetSwitchStart();
  void ResetSwitchDeadlines(int64_t now);

  int kind() const { return kind_; }
  int layout() const { return layout_; }
  int current() const { return current_; }
  int first() const { return first_; }
  int end() const { return end_; }
  bool switching() const { return switching_; }
  // Where sequential switching goes on from (one past the camera it last showed).
  int switchCamera() const { return switchCamera_; }
  // The camera the switching shows (the live view's red border): the one
  // last chosen on the TV output, or the switching start.
  int shownSwitchCamera() const { return shown_; }
  const std::array<bool, 16>& onPage() const { return onPage_; }
  bool laterShown(int kind) const { return later_[kind]; }

 private:
  int64_t IntervalMs() const { return (interval_ + 1) * 1000LL; }
  int LastUsableCamera() const;

  DivisionHost& host_;
  const LiveCameras& cams_;
  bool usbBox_ = false;
  bool tvOutBoard_ = false;
  int kind_ = 3;
  int layout_ = 0;
  int current_ = 0;
  int first_ = 0, end_ = 0;
  int lastLayout_ = 255, lastFirst_ = 255;
  std::array<int, kDivisionKinds> remembered_{};
  int override_ = 0;
  std::array<bool, kDivisionKinds> later_{};
  std::array<bool, 16> onPage_{};
  bool switching_ = false;
  int interval_ = 0;
  int switchCamera_ = 0;
  int shown_ = 0;
  bool latch_ = false;
  uint16_t lastMask_ = 0;
  int64_t pageDue_ = 0, switchDue_ = 0;
};

}  // namespace dvr::recorder
