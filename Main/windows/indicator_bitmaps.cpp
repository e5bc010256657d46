/*
 * Loads two groups of pictures once, at construction, and draws them at fixed places. For an
 * indicator, the picture comes from Slot and the place from Position, two separate lookups that
 * DrawIndicator joins. A picture that did not load stays null and is not drawn.
 */
#include "indicator_bitmaps.h"

#include "ui/skin_bitmap.h"

namespace dvr::console {

namespace {

// Entries 0-2 are a row at y 184, 3-12 run from right to left at y 130 in steps of 10, and 13-28
// are a row at y 670 with a wider gap after every fourth. kX and kY must stay paired by index.
constexpr int kX[29] = {909, 935, 961, 966, 956, 946, 936, 926, 916, 906, 896, 886, 876, 66, 110,
                        154, 198, 246, 290, 334, 378, 426, 470, 514, 558, 606, 650, 694, 738};
constexpr int kY[29] = {184, 184, 184, 130, 130, 130, 130, 130, 130, 130, 130, 130, 130, 670, 670,
                        670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670, 670};

// Slot of group 1 drawn for an indicator, or -1 past the group.
int Slot(int indicator, bool on) {
  // Indicator 2 gives slot 15 when on, and any indicator gives 16 when off. On, 5 would give 18,
  // past the group, and -1 would give 12, below the indicator slots; both return -1.
  const int slot = on ? 13 + indicator : 16;
  return slot >= 13 && slot < static_cast<int>(CIndicatorBitmaps::kGroup1.size()) ? slot : -1;
}

}  // namespace

CIndicatorBitmaps::CIndicatorBitmaps(const std::filesystem::path& folder) {
  for (size_t i = 0; i < kGroup1.size(); ++i) group1_[i] = QPixmap::fromImage(ui::LoadResourceBitmap(folder, kGroup1[i]));
  // An identifier of 0 marks a slot without a picture, which DrawBitmap then skips.
  for (size_t i = 0; i < kGroup3.size(); ++i)
    if (kGroup3[i]) group3_[i] = QPixmap::fromImage(ui::LoadResourceBitmap(folder, kGroup3[i]));
}

int CIndicatorBitmaps::IndicatorBitmap(int indicator, bool on) {
  const int slot = Slot(indicator, on);
  return slot < 0 ? 0 : kGroup1[slot];
}

QPoint CIndicatorBitmaps::Position(int entry) {
  if (entry < 0 || entry >= 29) return {};
  return {kX[entry], kY[entry]};
}

QRect CIndicatorBitmaps::DrawIndicator(QPainter& painter, int indicator, bool on, int base) const {
  // base shifts only the place, not the picture: indicator 1 with base -13 uses slot 14 when on,
  // at entry 14, which is (110, 670).
  const int entry = indicator - base;
  const int slot = Slot(indicator, on);
  if (entry < 0 || entry >= 29 || slot < 0) return {};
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
