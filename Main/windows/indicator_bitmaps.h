#pragma once
// The main window's indicator pictures, loaded from the resources by
// identifier in four groups, and their places.
#include <QPainter>
#include <QPixmap>
#include <array>
#include <filesystem>

namespace dvr::console {

class CIndicatorBitmaps {
 public:
  static constexpr std::array<int, 18> kGroup1 = {200, 201, 202, 203, 204, 205, 206, 207, 208,
                                                  209, 210, 211, 212, 736, 759, 750, 749, 573};
  static constexpr std::array<int, 20> kGroup2 = {227, 228, 229, 230, 231, 232, 233, 234, 235, 236,
                                                  217, 218, 219, 220, 221, 222, 223, 224, 225, 226};
  static constexpr std::array<int, 7> kGroup3 = {745, 741, 746, 744, 742, 743, 0};
  static constexpr std::array<int, 3> kGroup4 = {308, 309, 0};
  static constexpr int kPositions = 44;

  explicit CIndicatorBitmaps(const std::filesystem::path& folder);

  // Resource of group 1 drawn for an indicator: slot 13 + n when on, slot 16
  // when off (so indicator 3 looks the same either way); 0 when out of range.
  static int IndicatorBitmap(int indicator, bool on);
  static QPoint Position(int entry);  // (0, 0) past the given entries
  // Draws indicator n at position n - base; returns the rectangle drawn (empty when none).
  QRect DrawIndicator(QPainter& painter, int indicator, bool on, int base) const;
  // Draws a 28 x 28 picture of group 3.
  void DrawBitmap(QPainter& painter, int slot, int x, int y) const;

 private:
  std::array<QPixmap, 18> group1_;
  std::array<QPixmap, 7> group3_;
};

}  // namespace dvr::console
