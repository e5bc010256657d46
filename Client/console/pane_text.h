#pragma once
// The texts drawn over the pictures (a pane's date and its names): each is
// drawn once, with its shadow, into a transparent picture that is then only
// laid onto the panes. A new picture comes every frame, the texts seldom
// change: laying a kept picture costs far less than drawing text again.
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

namespace dvr::client {

// A text's picture, premultiplied, cut to its drawn pixels, and where it
// lies from the top-left of the text's box.
struct PaneTextPicture {
  QImage picture;
  QPoint offset;
};

class CPaneTexts {
 public:
  // The text's picture for a box of `box`'s size, placed by `flags` (Qt
  // alignment), in the pane texts' font and colours, shadow included (one
  // pixel right and down, so it may reach one pixel past the box).
  const PaneTextPicture& Picture(const QString& text, const QSize& box, int flags);
  size_t kept() const { return static_cast<size_t>(kept_.size()); }

 private:
  // Texts change once a second; a short list of them is enough.
  static constexpr int kKeep = 64;
  QHash<QString, PaneTextPicture> kept_;
};

// The text picture last laid at each place (a rectangle): while the text at a
// place stays the same, its picture is found again without a key being built
// and looked up.
class CPlacedTexts {
 public:
  // `toQString` makes the text shown from `text` when the picture is made.
  template <typename ToQString>
  const PaneTextPicture& At(const QRect& box, const std::string& text, int flags, CPaneTexts& texts,
                            ToQString toQString) {
    for (Placed& p : placed_) {
      if (p.box != box || p.flags != flags) continue;
      if (p.text != text) {
        p.picture = texts.Picture(toQString(), box.size(), flags);
        p.text = text;
      }
      return p.picture;
    }
    if (placed_.size() >= kPlaces) placed_.erase(placed_.begin());
    placed_.push_back({box, flags, text, texts.Picture(toQString(), box.size(), flags)});
    return placed_.back().picture;
  }

 private:
  // Sixteen panes and their cells; a new layout pushes the oldest places out.
  static constexpr size_t kPlaces = 32;
  struct Placed {
    QRect box;
    int flags;
    std::string text;
    PaneTextPicture picture;
  };
  std::vector<Placed> placed_;
};

// `picture` (premultiplied) laid over `target` (opaque, 32 bits a pixel) with its
// top-left at `at`; whatever falls outside `target` is left out.
void LayOver(QImage* target, const QPoint& at, const QImage& picture);

}  // namespace dvr::client
