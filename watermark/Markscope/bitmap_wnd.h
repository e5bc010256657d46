#pragma once
// The picture window: the picture as stored or as the check painted it,
// with the changed region framed in green.
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

#include "VelMarWaterMark0100/wm_region.h"

namespace dvr::markscope {

inline constexpr QRgb kFrameColour = 0xFF00FF00;  // green
inline constexpr int kFrameWidth = 2;

class CBitmapWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CBitmapWnd(QWidget* parent = nullptr);

  void SetImage(int width, int height, std::span<const uint8_t> stored, std::span<const uint8_t> marked,
                const CWaterMarkRegion& region);
  void ClearImage();
  void ClearRegion();
  void SetShowMarked(bool on);
  bool hasImage() const { return hasImage_; }
  const QRegion& region() const { return region_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> stored_, marked_;
  QRegion region_;
  bool hasImage_ = false;
  bool showMarked_ = false;
};

}  // namespace dvr::markscope
