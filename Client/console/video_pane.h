#pragma once
// The video area of the main window: one widget holding the 1, 4, 9 or 16
// panes of the current layout. Every drawing into panes goes to its back
// buffer under one lock (the playout thread of remote search draws too), and
// the widget paints only by copying from it; repaints are always requested
// on the user-interface thread. Clicks are told apart by a 500 ms timer on
// that thread, and a pane's camera is dragged onto another pane with a
// numbered drag picture.
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>

#include "base/clock.h"
#include "codec/velmar_codec.h"
#include "codec/yuv420_row_stretch.h"
#include "console/row_stretch.h"
#include "viewer/click_classifier.h"
#include "viewer/pane_drag.h"
#include "viewer/pane_slot.h"

namespace dvr::client {

// What the video area asks of the main window (client points of the area).
class VideoAreaOwner {
 public:
  virtual ~VideoAreaOwner() = default;
  virtual int CountConnections() const = 0;
  virtual int PaneAtPoint(int x, int y) const = 0;
  virtual void OnPaneDragOver(int x, int y) = 0;
  virtual void OnPaneDrop(int x, int y, int sourcePane) = 0;
  virtual void ToggleFullVideo(bool full) = 0;
  virtual void HitTestPane(int x, int y) = 0;
};

class CVideoPaneDlg : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb kGrey = 0xFFC0C0C0;

  CVideoPaneDlg(VideoAreaOwner* owner, QWidget* parent, const std::filesystem::path& folder, Clock& clock);
  ~CVideoPaneDlg() override;

  // Runs `draw` with a painter on the back buffer, under the buffer's lock.
  // Any thread; nothing runs while there is no buffer.
  template <typename F>
  void Draw(F&& draw) {
    std::lock_guard<std::mutex> lock(bufferLock_);
    if (buffer_.isNull()) return;
    QPainter p(&buffer_);
    draw(p);
  }
  // A picture (32-bit pixels, rows top-down or bottom-up) stretched into
  // `target`, each pixel the nearest one of the picture, and one
  // (premultiplied) laid over the buffer at `at`; what falls outside the
  // buffer is left out. Any thread.
  void StretchPicture(const QRect& target, const uint8_t* bgrx, int width, int height, bool bottomUp);
  // The same from a decoded picture's 4:2:0 planes (rows top-down), where
  // CanStretchYuvPicture says this machine and stretch allow it; false when
  // nothing was drawn.
  bool CanStretchYuvPicture(const QRect& target, int width, int height);
  bool StretchYuvPicture(const QRect& target, const Yuv420View& picture);
  void LayPicture(const QPoint& at, const QImage& picture);
  // Repaints a rectangle at once on the user-interface thread, or asks that
  // thread to when called from another one.
  void ShowBuffer(const QRect& rect);
  // The same at the next paint: repaints of many pictures are merged, and
  // the area is painted at most once a display refresh (pictures that come
  // faster wait for the next one, never longer).
  void ShowBufferLater(const QRect& rect);

  // Moves and sizes the area; its buffer takes the new size at once.
  void Place(const QRect& geometry);
  void EraseVideoArea();
  void FillGrey(const PaneRect& rect);
  // The loss picture stretched into the rectangle shrunk by one pixel.
  void DrawLossPicture(const PaneRect& rect);
  bool hasLossPicture() const { return !loss_.isNull(); }

  void SetSplit(int perSide, int first);
  int CellAt(int x, int y) const;
  const QRect& Cell(int i) const { return cells_[static_cast<size_t>(i)]; }
  bool fullSize() const { return fullSize_; }
  bool dragging() const { return drag_.dragging(); }
  QImage BufferCopy();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void ResizeBuffer();
  void ComputeCells();
  void ClassifyClicks();
  void ArmClickTimer(bool opened);
  void MoveDragPicture(QPoint local);
  void AskPaint();  // hands what waits to the next paint
  // Plans yuvStretch_ for a picture `width` wide into `area` of `target`;
  // under bufferLock_.
  bool PlanYuvStretch(const QRect& target, const QRect& area, int width);

  VideoAreaOwner* owner_;
  Clock& clock_;
  std::mutex bufferLock_;  // guards buffer_
  QImage buffer_;
  QImage loss_;
  bool fullSize_ = false;
  int perSide_ = 1, first_ = 0;
  std::array<QRect, 16> cells_{};
  CClickClassifier clicks_;
  QTimer clickTimer_;
  CPaneDrag drag_;
  std::vector<QPixmap> tiles_;
  QLabel* dragPicture_ = nullptr;
  QRect later_;  // what ShowBufferLater asked for and no paint was asked for yet
  QTimer paintTimer_;      // runs while pictures wait for the next refresh
  QElapsedTimer asked_;    // since the last paint was asked for
  CRowStretch stretch_;  // under bufferLock_
  Yuv420RowStretch yuvStretch_;  // under bufferLock_
};

}  // namespace dvr::client
