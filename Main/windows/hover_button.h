#pragma once
// The recorder's picture buttons: four state pictures cut from one strip
// (magenta transparent), a hover state and a latched state.
#include <QAbstractButton>
#include <QPixmap>
#include <array>
#include <filesystem>

#include "button_layout.h"
#include "ui/hover_strip.h"

namespace dvr::console {

using ui::CHoverTracker;
using ui::HoverImageIndex;

class CHoverButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CHoverButton(QWidget* parent = nullptr);

  // Cuts the record's bitmap (resource of `folder`) into four pictures of
  // the record's size. False, and nothing drawn, when it cannot.
  bool BuildImages(const std::filesystem::path& folder, const ButtonLayoutRecord& record);
  // Builds the images and moves the button onto the record's place.
  bool Place(const std::filesystem::path& folder, int record);
  void SetLatched(bool latched, int value);
  bool imagesReady() const { return ready_; }
  bool hovering() const { return tracker_.IsHovering(); }
  int ShownImage() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  std::array<QPixmap, 4> images_;
  bool latched_ = false;
  int latchedValue_ = 0;
  CHoverTracker tracker_;
  bool ready_ = false;
};

}  // namespace dvr::console
