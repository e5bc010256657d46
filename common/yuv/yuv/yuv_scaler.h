#pragma once
// Picks, repeats or drops whole pixels and lines of packed 4:2:2 pictures
// (U Y0 V Y1 per pixel pair) to fit the live panes. No filtering. One routine
// per (source format, pane size); each writes rows of the output width one
// after another (stride = output width x 2).
//
// Source formats: full F = 704 x full height, half-height H = 704 x small
// height, small S = 352 x small height (heights 480/240 NTSC, 576/288 PAL).
// Within a line an output pixel pair made of source pixels a and b takes
// U from a's pair and V from b's pair.
#include <array>
#include <cstdint>
#include <vector>

namespace dvr {

enum class YuvRoutine : std::uint8_t {
  DoubleLines, ScaleSmallToFull, HalveFull, HalveHalfHeight,
  TwoThirdsFull, TwoThirdsHalfHeight, TwoThirdsSmall,
  ThirdFull, ThirdHalfHeight, ThirdSmall,
  QuarterFull, QuarterHalfHeight, QuarterSmall,
  ThreeQuartersSmall, ThreeQuartersHalfHeight, ThreeQuartersFull,
  OneAndHalfSmall, OneAndHalfHalfHeight, OneAndHalfFull,
};
inline constexpr int kYuvRoutineCount = 19;

struct YuvSize {
  int width, height;
};

class CYuvScaler {
 public:
  explicit CYuvScaler(bool ntsc);

  YuvSize SourceSize(YuvRoutine r) const;
  YuvSize OutputSize(YuvRoutine r) const;
  // Source pixel and line that output pixel x of output line y comes from.
  int SourcePixel(YuvRoutine r, int x) const;
  int SourceLine(YuvRoutine r, int y) const;

  // src holds SourceSize, dst receives exactly OutputSize (x 2 bytes).
  void Run(YuvRoutine r, const std::uint8_t* src, std::uint8_t* dst) const;

  void DoubleLines(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::DoubleLines, s, d); }
  void ScaleSmallToFull(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::ScaleSmallToFull, s, d); }
  void HalveFull(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::HalveFull, s, d); }
  void HalveHalfHeight(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::HalveHalfHeight, s, d); }
  void TwoThirdsFull(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::TwoThirdsFull, s, d); }
  void TwoThirdsHalfHeight(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::TwoThirdsHalfHeight, s, d); }
  void TwoThirdsSmall(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::TwoThirdsSmall, s, d); }
  void ThirdFull(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::ThirdFull, s, d); }
  void ThirdHalfHeight(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::ThirdHalfHeight, s, d); }
  void ThirdSmall(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::ThirdSmall, s, d); }
  void QuarterFull(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::QuarterFull, s, d); }
  void QuarterHalfHeight(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::QuarterHalfHeight, s, d); }
  void QuarterSmall(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::QuarterSmall, s, d); }
  void ThreeQuartersSmall(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::ThreeQuartersSmall, s, d); }
  void ThreeQuartersHalfHeight(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::ThreeQuartersHalfHeight, s, d); }
  void ThreeQuartersFull(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::ThreeQuartersFull, s, d); }
  void OneAndHalfSmall(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::OneAndHalfSmall, s, d); }
  void OneAndHalfHalfHeight(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::OneAndHalfHalfHeight, s, d); }
  void OneAndHalfFull(const std::uint8_t* s, std::uint8_t* d) const { Run(YuvRoutine::OneAndHalfFull, s, d); }

 private:
  std::uint16_t smallWidth_, smallHeight_, fullWidth_, fullHeight_;
  // Per routine: the four source byte offsets (U, Y0, V, Y1) of every output
  // pixel pair within a line, and the source line of every output line.
  std::array<std::vector<std::uint32_t>, kYuvRoutineCount> pairOffsets_;
  std::array<std::vector<std::uint16_t>, kYuvRoutineCount> lines_;
};

}  // namespace dvr
