// Every routine against index lists built by enumerating the rules (keep,
// drop, repeat), for NTSC and PAL, with guard bytes after the output.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "yuv/yuv_scaler.h"

namespace dvr {
namespace {

using Indexes = std::vector<int>;

// Source indexes 0..n-1 that `keep` accepts, each written `times(i)` times.
Indexes Enumerate(int n, const std::function<bool(int)>& keep, const std::function<int(int)>& times = nullptr) {
  // The result is the expected mapping itself: entry j names the source pixel or line that output
  // j must copy.
  Indexes out;
  for (int i = 0; i < n; ++i)
    if (keep(i))
      for (int k = times ? times(i) : 1; k > 0; --k) out.push_back(i);
  return out;
}
Indexes All(int n, int times = 1) { return Enumerate(n, [](int) { return true; }, [=](int) { return times; }); }
Indexes EveryNth(int n, int step) { return Enumerate(n, [=](int i) { return i % step == 0; }); }
// Index 0 is kept although it is a multiple of step: step 3 gives 0 1 2 4 5 7 8. Of 480 lines this
// drops 159 and leaves 321, one more than the 320 needed.
Indexes DropEveryNth(int n, int step) { return Enumerate(n, [=](int i) { return i == 0 || i % step != 0; }); }
// With 2 kept of 3 the list runs 0 1 3 4 6 7.
Indexes KeepFirstOf(int n, int kept, int group) { return Enumerate(n, [=](int i) { return i % group < kept; }); }
// Index i of each group of `group` is written twice.
Indexes Repeat(int n, int group, int which) {
  return Enumerate(n, [](int) { return true; }, [=](int i) { return i % group == which ? 2 : 1; });
}

// One row of the expected behaviour: the sizes a routine must report, and the rules that map its
// output pixels and lines to source ones.
struct Expected {
  YuvRoutine routine;
  const char* name;
  int srcW;
  char srcH;  // 'F' full height, 'S' small height
  int outW;
  // For example, 3 means one and a half times the small height, 360 lines for NTSC. The rows with
  // thirds hold 0 here, as OutHeight finds them by their width.
  int outH2;  // output height in half-units of the small height
  std::function<Indexes(int)> pixels;  // from source width
  std::function<Indexes(int)> lines;   // from source height
};

std::vector<Expected> Table() {
  using R = YuvRoutine;
  auto asIs = [](int n) { return All(n); };
  auto twice = [](int n) { return All(n, 2); };
  auto thrice = [](int n) { return All(n, 3); };
  auto half = [](int n) { return EveryNth(n, 2); };
  auto third = [](int n) { return EveryNth(n, 3); };
  auto quarter = [](int n) { return EveryNth(n, 4); };
  auto twoOf3 = [](int n) { return KeepFirstOf(n, 2, 3); };
  auto threeOf4 = [](int n) { return KeepFirstOf(n, 3, 4); };
  auto fourFor3 = [](int n) { return Repeat(n, 3, 2); };  // 0 1 2 2, every third line twice
  auto threeFor2 = [](int n) { return Repeat(n, 2, 1); }; // 0 1 1, odd lines twice
  auto drop3 = [](int n) { return DropEveryNth(n, 3); };
  auto drop4 = [](int n) { return DropEveryNth(n, 4); };
  // For 352 pixels the rule gives 235 entries. Cutting them to 232 ends the list at 345 346, and
  // the pair 350 351 follows, so the last output pixels come from the line's edge instead of 348
  // 349.
  auto thirdSmallPixels = [](int n) {  // keep 2 of 3, then the line's last pair
    Indexes p = KeepFirstOf(n, 2, 3);
    p.resize(232);
    p.push_back(n - 2);
    p.push_back(n - 1);
    return p;
  };
  return {
      {R::DoubleLines, "DoubleLines", 704, 'S', 704, 4, asIs, twice},
      {R::ScaleSmallToFull, "ScaleSmallToFull", 352, 'S', 704, 4, twice, twice},
      {R::HalveFull, "HalveFull", 704, 'F', 352, 2, half, half},
      {R::HalveHalfHeight, "HalveHalfHeight", 704, 'S', 352, 2, half, asIs},
      {R::TwoThirdsFull, "TwoThirdsFull", 704, 'F', 468, 0, twoOf3, drop3},
      {R::TwoThirdsHalfHeight, "TwoThirdsHalfHeight", 704, 'S', 468, 0, twoOf3, fourFor3},
      {R::TwoThirdsSmall, "TwoThirdsSmall", 352, 'S', 468, 0, fourFor3, fourFor3},
      {R::ThirdFull, "ThirdFull", 704, 'F', 234, 0, third, third},
      {R::ThirdHalfHeight, "ThirdHalfHeight", 704, 'S', 234, 0, third, drop3},
      {R::ThirdSmall, "ThirdSmall", 352, 'S', 234, 0, thirdSmallPixels, drop3},
      {R::QuarterFull, "QuarterFull", 704, 'F', 176, 1, quarter, quarter},
      {R::QuarterHalfHeight, "QuarterHalfHeight", 704, 'S', 176, 1, quarter, half},
      {R::QuarterSmall, "QuarterSmall", 352, 'S', 176, 1, half, half},
      {R::ThreeQuartersSmall, "ThreeQuartersSmall", 352, 'S', 528, 3, threeFor2, threeFor2},
      {R::ThreeQuartersHalfHeight, "ThreeQuartersHalfHeight", 704, 'S', 528, 3, threeOf4, threeFor2},
      {R::ThreeQuartersFull, "ThreeQuartersFull", 704, 'F', 528, 3, threeOf4, drop4},
      {R::OneAndHalfSmall, "OneAndHalfSmall", 352, 'S', 1056, 6, thrice, thrice},
      {R::OneAndHalfHalfHeight, "OneAndHalfHalfHeight", 704, 'S', 1056, 6, threeFor2, thrice},
      {R::OneAndHalfFull, "OneAndHalfFull", 704, 'F', 1056, 6, threeFor2, threeFor2},
  };
}

// Output heights: the table's sizes (thirds need their own column).
int OutHeight(const Expected& e, int small) {
  // Widths 468 and 234 occur in the rows with thirds and nowhere else, so they can select the
  // formula: 240 small lines give 320 or 160, and 288 give 384 or 192.
  if (e.outW == 468) return small * 4 / 3;
  if (e.outW == 234) return small * 2 / 3;
  return small * e.outH2 / 2;
}

// The parameter is true for NTSC and false for PAL.
class Standard : public ::testing::TestWithParam<bool> {};

TEST_P(Standard, EveryRoutineMatchesItsIndexMapping) {
  const bool ntsc = GetParam();
  const int small = ntsc ? 240 : 288, full = ntsc ? 480 : 576;
  CYuvScaler scaler(ntsc);
  // Fixed seeds give the same source picture on each run, so a failure can be repeated.
  std::mt19937 rng(ntsc ? 1 : 2);
  for (const Expected& e : Table()) {
    SCOPED_TRACE(std::string(e.name) + (ntsc ? " NTSC" : " PAL"));
    const int srcH = e.srcH == 'F' ? full : small;
    const int outH = OutHeight(e, small);
    ASSERT_EQ(scaler.SourceSize(e.routine).width, e.srcW);
    ASSERT_EQ(scaler.SourceSize(e.routine).height, srcH);
    ASSERT_EQ(scaler.OutputSize(e.routine).width, e.outW);
    ASSERT_EQ(scaler.OutputSize(e.routine).height, outH);

    // A pixel takes two bytes on average, as two neighbours share four.
    std::vector<std::uint8_t> src(static_cast<std::size_t>(e.srcW) * srcH * 2);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    const std::size_t outBytes = static_cast<std::size_t>(e.outW) * outH * 2, guard = 4096;
    std::vector<std::uint8_t> dst(outBytes + guard, 0xEE);
    scaler.Run(e.routine, src.data(), dst.data());

    // The pixel and line rules are independent, so two short lists describe the whole output
    // picture.
    const Indexes px = e.pixels(e.srcW), ln = e.lines(srcH);
    // A list may be longer than the output, since some rules do not divide evenly: every third of
    // 704 pixels gives 235 entries for 234 outputs. The surplus is ignored.
    ASSERT_GE(static_cast<int>(px.size()), e.outW);
    ASSERT_GE(static_cast<int>(ln.size()), outH);
    for (int y = 0; y < outH; ++y) {
      const std::uint8_t* s = &src[static_cast<std::size_t>(ln[y]) * e.srcW * 2];
      const std::uint8_t* d = &dst[static_cast<std::size_t>(y) * e.outW * 2];
      for (int x = 0; x < e.outW; x += 2) {
        const int a = px[x], b = px[x + 1];
        // Each pixel has its own odd byte, while the even bytes belong to the pair. The first
        // shared byte comes from the pair of a and the second from the pair of b. For a = 6 and b
        // = 9 the output is source bytes 12, 13, 18 and 19.
        const std::uint8_t want[4] = {s[(a / 2) * 4], s[a * 2 + 1], s[(b / 2) * 4 + 2], s[b * 2 + 1]};
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(d[x * 2 + k], want[k]) << "line " << y << " pixel " << x << " byte " << k;
      }
    }
    // The guard bytes must keep their fill value, which shows that the routine stopped at the end
    // of its output.
    for (std::size_t g = outBytes; g < dst.size(); ++g) ASSERT_EQ(dst[g], 0xEE) << "wrote past the output";
  }
}

INSTANTIATE_TEST_SUITE_P(NtscAndPal, Standard, ::testing::Bool());

// Asks the scaler for its line mapping directly, without running a picture through it.
TEST(YuvScaler, LineRepetitionOfTheDoublingRoutines) {
  CYuvScaler scaler(true);
  EXPECT_EQ(scaler.OutputSize(YuvRoutine::OneAndHalfSmall).height, 720);
  for (int k = 0; k < 240; ++k) {
    EXPECT_EQ(scaler.SourceLine(YuvRoutine::DoubleLines, 2 * k), k);
    EXPECT_EQ(scaler.SourceLine(YuvRoutine::DoubleLines, 2 * k + 1), k);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(scaler.SourceLine(YuvRoutine::OneAndHalfSmall, 3 * k + j), k);
  }
}

}  // namespace
}  // namespace dvr
