#include "yuv/yuv_scaler.h"

#include <cstring>

namespace dvr {
namespace {

enum class Src : std::uint8_t { F, H, S };

// A periodic index rule: output index i comes from source index
// (i / n) * step + offsets[i % n]. `dropEvery` instead keeps index 0 and
// then drops every dropEvery-th source index (3 -> keeps 0, 1, 2, 4, 5, 7, ...).
struct IndexRule {
  int step;
  std::array<std::uint8_t, 4> offsets;
  int n;
  int dropEvery = 0;

  int Source(int i) const {
    if (dropEvery) {
      if (i == 0) return 0;
      const int k = i - 1, kept = dropEvery - 1;
      return 1 + (k / kept) * dropEvery + k % kept;
    }
    return (i / n) * step + offsets[i % n];
  }
};

constexpr IndexRule kAsIs{1, {0}, 1};
constexpr IndexRule kTwice{1, {0, 0}, 2};
constexpr IndexRule kThrice{1, {0, 0, 0}, 3};
constexpr IndexRule kKeep1of2{2, {0}, 1};
constexpr IndexRule kKeep1of3{3, {0}, 1};
constexpr IndexRule kKeep1of4{4, {0}, 1};
constexpr IndexRule kKeep2of3{3, {0, 1}, 2};
constexpr IndexRule kKeep3of4{4, {0, 1, 2}, 3};
constexpr IndexRule kFourFor3{3, {0, 1, 2, 2}, 4};  // also "every third line twice"
constexpr IndexRule kThreeFor2{2, {0, 1, 1}, 3};    // also "odd lines twice"
constexpr IndexRule kDrop3rd{0, {0}, 1, 3};
constexpr IndexRule kDrop4th{0, {0}, 1, 4};

// Output size in units: width in pixels, height as a fraction of the small
// height (num / den).
struct RoutineRule {
  Src src;
  int outWidth;
  int heightNum, heightDen;
  IndexRule pixels;
  IndexRule lines;
  bool lastPairFromLineEnd;  // the final output pair is the line's last source pair
};

constexpr std::array<RoutineRule, kYuvRoutineCount> kRules{{
    {Src::H, 704, 2, 1, kAsIs, kTwice, false},          // DoubleLines
    {Src::S, 704, 2, 1, kTwice, kTwice, false},         // ScaleSmallToFull
    {Src::F, 352, 1, 1, kKeep1of2, kKeep1of2, false},   // HalveFull
    {Src::H, 352, 1, 1, kKeep1of2, kAsIs, false},       // HalveHalfHeight
    {Src::F, 468, 4, 3, kKeep2of3, kDrop3rd, false},    // TwoThirdsFull
    {Src::H, 468, 4, 3, kKeep2of3, kFourFor3, false},   // TwoThirdsHalfHeight
    {Src::S, 468, 4, 3, kFourFor3, kFourFor3, false},   // TwoThirdsSmall
    {Src::F, 234, 2, 3, kKeep1of3, kKeep1of3, false},   // ThirdFull
    {Src::H, 234, 2, 3, kKeep1of3, kDrop3rd, false},    // ThirdHalfHeight
    {Src::S, 234, 2, 3, kKeep2of3, kDrop3rd, true},     // ThirdSmall
    {Src::F, 176, 1, 2, kKeep1of4, kKeep1of4, false},   // QuarterFull
    {Src::H, 176, 1, 2, kKeep1of4, kKeep1of2, false},   // QuarterHalfHeight
    {Src::S, 176, 1, 2, kKeep1of2, kKeep1of2, false},   // QuarterSmall
    {Src::S, 528, 3, 2, kThreeFor2, kThreeFor2, false}, // ThreeQuartersSmall
    {Src::H, 528, 3, 2, kKeep3of4, kThreeFor2, false},  // ThreeQuartersHalfHeight
    {Src::F, 528, 3, 2, kKeep3of4, kDrop4th, false},    // ThreeQuartersFull
    {Src::S, 1056, 3, 1, kThrice, kThrice, false},      // OneAndHalfSmall
    {Src::H, 1056, 3, 1, kThreeFor2, kThrice, false},   // OneAndHalfHalfHeight
    {Src::F, 1056, 3, 1, kThreeFor2, kThreeFor2, false} // OneAndHalfFull
}};

const RoutineRule& Rule(YuvRoutine r) { return kRules[static_cast<int>(r)]; }

}  // namespace

CYuvScaler::CYuvScaler(bool ntsc)
    : smallWidth_(352), smallHeight_(ntsc ? 240 : 288), fullWidth_(704), fullHeight_(ntsc ? 480 : 576) {
  for (int i = 0; i < kYuvRoutineCount; ++i) {
    const auto r = static_cast<YuvRoutine>(i);
    const YuvSize out = OutputSize(r);
    auto& offsets = pairOffsets_[i];
    offsets.reserve(out.width * 2);
    for (int x = 0; x < out.width; x += 2) {
      const std::uint32_t a = SourcePixel(r, x), b = SourcePixel(r, x + 1);
      offsets.insert(offsets.end(), {(a / 2) * 4, a * 2 + 1, (b / 2) * 4 + 2, b * 2 + 1});
    }
    auto& lines = lines_[i];
    for (int y = 0; y < out.height; ++y) lines.push_back(static_cast<std::uint16_t>(SourceLine(r, y)));
  }
}

YuvSize CYuvScaler::SourceSize(YuvRoutine r) const {
  switch (Rule(r).src) {
    case Src::F: return {fullWidth_, fullHeight_};
    case Src::H: return {fullWidth_, smallHeight_};
    case Src::S: break;
  }
  return {smallWidth_, smallHeight_};
}

YuvSize CYuvScaler::OutputSize(YuvRoutine r) const {
  const RoutineRule& s = Rule(r);
  return {s.outWidth, smallHeight_ * s.heightNum / s.heightDen};
}

int CYuvScaler::SourcePixel(YuvRoutine r, int x) const {
  const RoutineRule& s = Rule(r);
  const int width = SourceSize(r).width;
  if (s.lastPairFromLineEnd && x >= s.outWidth - 2) return width - 2 + (x - (s.outWidth - 2));
  return s.pixels.Source(x);
}

int CYuvScaler::SourceLine(YuvRoutine r, int y) const { return Rule(r).lines.Source(y); }

void CYuvScaler::Run(YuvRoutine r, const std::uint8_t* src, std::uint8_t* dst) const {
  const int i = static_cast<int>(r);
  const std::size_t srcStride = static_cast<std::size_t>(SourceSize(r).width) * 2;
  const std::vector<std::uint32_t>& offsets = pairOffsets_[i];
  const std::size_t rowBytes = offsets.size();  // 4 offsets per pair = 2 bytes per pixel
  for (const std::uint16_t line : lines_[i]) {  // stops at the output height
    const std::uint8_t* s = src + line * srcStride;
    for (std::size_t k = 0; k < rowBytes; ++k) dst[k] = s[offsets[k]];
    dst += rowBytes;
  }
}

}  // namespace dvr
