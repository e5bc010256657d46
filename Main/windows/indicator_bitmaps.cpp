#include "indicator_bitmaps.h"

#include "ui/skin_bitmap.h"

namespace dvr::console {

namespace {

constexpr int kX[29] = {909, 935, 961, 966, 956, 946, 936, 926, 916, 906, 896, 886, 876, 66, 110,
                        154, 198, 246, 290, 334, 378, 426, 470, 514, 558, 606, 650, 694, 738};
constexpr int kY[29] = {184, 184, 184, 130, 130, 130, 130, 130, 130, 130, 130, 130, 130, 670, 670,
                        670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670};

}  // namespace

CIndicatorBitmaps::CIndicatorBitmaps(const std::filesystem::path& folder) {
  for (size_t i = 0; i < kGroup1.size(); ++i) group1_[i] = QPixmap::fromImage(ui::LoadResourceBitmap(folder, kGroup1[i]));
  for (size_t i = 0; i < kGroup3.size(); ++i)
    if (kGroup3[i]) group3_[i] = QPixmap::fromImage(ui::LoadResourceBitmap(folder, kGroup3[i]));
}

int CIndicatorBitmaps::IndicatorBitmap(int indicator, bool on) {
  if (!on) return kGroup1[16];
  int slot = 13 + indicator;
  return slot >= 13 && slot < static_cast<int>(kGroup1.size()) ? kGroup1[slot] : 0;
}

QPoint CIndicatorBitmaps::Position(int entry) {
  if (entry < 0 || entry >= 29) return {};
  return {kX[entry], kY[entry]};
}

QRect CIndicatorBitmaps::DrawIndicator(QPainter& painter, int indicator, bool on, int base) const {
  int entry = indicator - base;
  int slot = on ? 13 + indicator : 16;
  if (entry < 0 || entry >= 29 || slot < 13 || slot >= static_cast<int>(group1_.size())) return {};
  QRect r(Position(entry), QSize(20, 20));
  if (group1_[slot].isNull()) return {};
  painter.drawPixmap(r, group1_[slot], QRect(0, 0, 20, 20));
  return r;
}

void CIndicatorBitmaps::DrawBitmap(QPainter& painter, int slot, int x, int y) const {
  if (slot < 0 || slot >= static_cast<int>(group3_.size()) || group3_[slot].isNull()) return;
  painter.drawPixmap(QRect(x, y, 28, 28), group3_[slot], QRect(0, 0, 28, 28));
}

}  // namespace dvr::console
