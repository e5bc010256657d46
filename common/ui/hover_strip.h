#pragma once
// Picture buttons cut from one strip of state pictures (magenta transparent),
// and the hover tracking that picks the shown state.
#include <QImage>
#include <QPixmap>
#include <vector>

namespace dvr::ui {

// Tracks which window the mouse is over so enter and leave pair up.
class CHoverTracker {
 public:
  // True only when hovering started; moving straight onto another window
  // ends the first hover and tracks the new one.
  bool OnMouseMove(const void* window);
  void OnMouseLeave(const void* window);
  bool IsHovering() const { return hovering_; }
  const void* tracked() const { return tracked_; }

 private:
  const void* tracked_ = nullptr;
  bool hovering_ = false;
};

// Picture of a four-state strip a button shows: 0 normal, 1 hover, 2 pressed
// or latched, 3 disabled.
int HoverImageIndex(bool enabled, bool latched, int latchedValue, bool hover, bool pressed);

// `count` pictures of width x height side by side from the strip's left,
// magenta keyed out. Empty when the strip is too small for them.
std::vector<QPixmap> CutStrip(const QImage& strip, int width, int height, int count);

}  // namespace dvr::ui
