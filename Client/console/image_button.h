#pragma once
// The viewer's four-state picture button: normal, mouse over, pressed or on,
// disabled, cut from one strip of the skin. A checkable button toggles after
// its click has been handled, so a click handler still sees the old state.
// Presses and releases can be reported to a notify target.
#include <QAbstractButton>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <functional>

#include "ui/hover_strip.h"
#include "viewer/skin_resource.h"

namespace dvr::client {

inline constexpr uint32_t kImageButtonNotify = 1134;  // WM_USER + 110

class CImageButton : public QAbstractButton {
  Q_OBJECT
 public:
  CImageButton(int controlId, QWidget* parent);

  int controlId() const { return id_; }
  // Loads the row's strip from the skin resource; 1 on success. The caller
  // moves the button onto the row's rectangle.
  bool LoadStateBitmaps(const SkinTableRow& row, const CSkinResource* module);
  bool CreateImageList(int count, int cx, int cy);
  // Four pictures from the strip (magenta transparent): 4, or -1 without a
  // list or a strip.
  int AddStrip(const QImage& strip);
  void SetState(bool checkable, bool checked);
  bool checkableState() const { return checkable_; }
  bool checkedState() const { return checked_; }

  // Sent synchronously: (control id, mode << 24 | pressed << 16 | button << 8).
  using NotifyFn = std::function<void(int id, uint32_t lparam)>;
  void SetNotify(NotifyFn notify, uint8_t mode);

  bool ready() const { return ready_; }
  int ShownImage() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void ToggleCheck();
  void Notify(uint8_t button, uint8_t pressed);

  int id_;
  std::array<QPixmap, 4> images_;
  int imageCount_ = 0;
  QSize imageSize_;
  bool checkable_ = false;
  bool checked_ = false;
  ui::CHoverTracker tracker_;
  NotifyFn notify_;
  uint8_t mode_ = 0;
  bool ready_ = false;
  bool buttonDown_ = false;
};

}  // namespace dvr::client
