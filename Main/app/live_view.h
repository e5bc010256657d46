#pragma once
// The live view: paints every pane in the colour key where live video shows,
// draws borders, titles, labels, event icons and the pictures of cameras
// without signal or not enabled, and composites the software overlay surface
// under the key, placed where the overlay's positioning put it. It is also
// the overlay's window: its size and move place the surface again. Single and
// double clicks are told apart by a UI-thread timer.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/division.h"
#include "app/live_panes.h"
#include "app/overlay.h"

namespace dvr::recorder {

struct LiveViewStyle {
  bool titles = false, numbers = false, eventIcon = false;
  uint32_t titleColour = 0xFFFFFF, numberColour = 0xFFFFFF;  // 0x00BBGGRR
  std::array<std::string, 16> cameraTitles;
  std::array<bool, 16> hideIcon{};  // CameraInfo byte 659
};

// What a click asks of the main window once it is decided.
enum class ClickKind { SingleLeft = 1, DoubleLeft = 2, SingleRight = 3, DoubleRight = 4 };

class CLiveViewDlg : public QWidget {
  Q_OBJECT
 public:
  CLiveViewDlg(QWidget* parent, const LiveCameras& cameras, const std::filesystem::path& folder);

  void SetStyle(const LiveViewStyle& style) { style_ = style; }
  // The overlay to show (null for none); it is placed where the view lies.
  void SetOverlay(COverlayWnd* overlay);
  // Places the overlay again for where the view now lies; false when it
  // cannot be placed (also true without an overlay).
  bool UpdateOverlayArea();
  void SetLayout(int layout, int first, int end);
  void MarkEvent(int camera, int value);
  // The cameras whose panes get the switching (red) and sound (green) borders
  // (blue for both); -1 for none.
  void SetSwitchCamera(int camera, int sound_camera) {
    switchCamera_ = camera;
    soundCamera_ = sound_camera;
  }
  int switchCamera() const { return switchCamera_; }
  int soundCamera() const { return soundCamera_; }
  void SetFullScreen(bool on) { fullScreen_ = on; }
  // A TV-out board is present: corrected pane places, no white border.
  void SetTvOutBoard(bool present) { tvOutBoard_ = present; }
  // The board is the USB capture box: no switching or sound border.
  void SetUsbBox(bool present) { usbBox_ = present; }
  int layout() const { return layout_; }
  int lastMultiLayout() const { return lastMulti_; }
  void SetLastMultiLayout(int layout) { lastMulti_ = layout; }
  bool zoomed() const { return zoomed_; }
  void SetZoomed(bool on) { zoomed_ = on; }
  int CameraAt(QPoint p) const;  // camera of the pane under p, or -1
  const std::vector<PaneRect>& panes() const { return panes_; }
  // Everything drawn, overlay included (what the screen shows).
  QImage Compose();

  std::function<void(ClickKind, int camera)> onClick;
  std::function<void()> onEmptyClick;  // no usable camera under the pointer
  // A right press on a shown camera, at once (the click itself is decided later).
  std::function<void()> onRightPress;
  // The overlay could not be placed after the view's size or place changed.
  std::function<void()> onOverlayAreaFail;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void DrawPanes(QImage& image);
  void Composite(QImage& image);
  void DecideClick();
  void PlaceOverlay();

  const LiveCameras& cams_;
  LiveViewStyle style_;
  COverlayWnd* overlay_ = nullptr;
  QImage loss_, nonSelect_;
  std::vector<QImage> icons_;
  int layout_ = 0, first_ = 0, end_ = 0;
  int lastMulti_ = 0;
  bool zoomed_ = false, fullScreen_ = false, tvOutBoard_ = false, usbBox_ = false;
  std::vector<PaneRect> panes_;
  int markCamera_ = -1, markValue_ = 0;
  int switchCamera_ = -1, soundCamera_ = -1;
  // Click discrimination: the first click waits 500 ms for its double.
  QTimer clickTimer_;
  bool pendingRight_ = false, pendingDouble_ = false;
  int pendingCamera_ = -1;
  // The overlay's surface as last taken, and the pixels of one of its rows.
  std::vector<uint8_t> surface_;
  uint64_t surfaceGeneration_ = 0;
  std::vector<int> columns_;
  std::vector<uint32_t> row_;
};

}  // namespace dvr::recorder
