/*
 * Tests how 16 cameras split the time of their converters, as percentage shares derived from frame
 * rates. ComputeChannelSlices turns formats and rates into a share table and reports groups whose
 * total rate is too high; BoostShares then favours one camera within its group. ChannelSlices
 * keeps such a table, passes it to a callback group by group, and can return to the saved shares
 * after a boost.
 */
#include "slices.h"

#include <gtest/gtest.h>

#include <numeric>

namespace dvr::engine {
namespace {

std::array<uint8_t, kCameras> All(uint8_t v) {
  std::array<uint8_t, kCameras> a;
  a.fill(v);
  return a;
}

// Groups are interleaved: camera c belongs to group c % groups, so group 1 of 4 holds cameras 1,
// 5, 9 and 13.
int GroupSum(const ShareTable& s, int g, int groups) {
  int sum = 0;
  for (int c = g; c < kCameras; c += groups) sum += s[c];
  return sum;
}

TEST(SlicesTest, ShareOfRate) {
  // The NTSC rows fit rate x 3.3 rounded to nearest with halves going down: 2 gives 6.6 and so 7,
  // 5 gives 16.5 and so 16. PAL is rate x 4.
  struct Case {
    int rate;
    bool ntsc;
    int share;
  } cases[] = {{1, true, 3},  {2, true, 7},   {3, true, 10},  {4, true, 13},  {5, true, 16}, {6, true, 20},
               {15, true, 49}, {25, true, 82}, {30, true, 99}, {0, true, 0},   {5, false, 20}, {25, false, 100}};
  for (const Case& c : cases) EXPECT_EQ(ShareForRate(c.rate, c.ntsc), c.share) << c.rate << (c.ntsc ? " NTSC" : " PAL");
}

TEST(SlicesTest, RecordingIntervalTable) {
  // These fit a truncated division of 998 ms for NTSC and 1000 ms for PAL: 998 / 3 gives 332. Rate
  // 0 must return 0 instead of dividing.
  struct Case {
    int rate;
    bool ntsc;
    uint32_t ms;
  } cases[] = {{1, true, 998}, {2, true, 499}, {3, true, 332},  {5, true, 199},  {10, true, 99},
               {15, true, 66}, {30, true, 33}, {1, false, 1000}, {5, false, 200}, {25, false, 40},
               {0, true, 0},   {0, false, 0}};
  for (const Case& c : cases) EXPECT_EQ(RecordingInterval(c.rate, c.ntsc), c.ms) << c.rate << (c.ntsc ? " NTSC" : " PAL");
}

TEST(SlicesTest, TwoCamerasAtFifteenKeepTheirShares) {
  std::array<uint8_t, kCameras> formats{}, rates{};
  // Cameras 0 and 4 share group 0 of four. Their 98 percent is not stretched to 100.
  formats[0] = formats[4] = 1;
  rates[0] = rates[4] = 15;
  const SliceResult r = ComputeChannelSlices(formats, rates, true, {4, 16, 4});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.shares[0], 49);
  EXPECT_EQ(r.shares[4], 49);
  EXPECT_EQ(r.shares[8], 0);  // no format, no share
}

TEST(SlicesTest, RoundingExcessIsTakenFromTheLargestShares) {
  // One converter for 16 cameras: 14 at 2 fps and 2 at 1 fps sum to 104.
  auto rates = All(2);
  rates[14] = rates[15] = 1;
  const SliceResult r = ComputeChannelSlices(All(1), rates, true, {1, 16, 16});
  ASSERT_TRUE(r.ok);
  int sixes = 0;
  // The shares start as 14 x 7 + 2 x 3 = 104. Taking one from four of the sevens leaves 4 x 6 + 10
  // x 7 + 6 = 100.
  for (int c = 0; c < 14; ++c) sixes += r.shares[c] == 6;
  EXPECT_EQ(sixes, 4);
  EXPECT_EQ(GroupSum(r.shares, 0, 1), 100);
}

TEST(SlicesTest, ReductionRepeatsUntilTheGroupFits) {
  // A single largest share (6 fps) with twelve 2-fps cameras: 20 + 84 = 104.
  std::array<uint8_t, kCameras> formats{}, rates{};
  for (int c = 0; c < 13; ++c) formats[c] = 1, rates[c] = 2;
  // With one largest share, a single pass that lowers the largest by one would leave 103, so the
  // reduction has to loop.
  rates[0] = 6;
  const SliceResult r = ComputeChannelSlices(formats, rates, true, {1, 16, 16});
  ASSERT_TRUE(r.ok);
  EXPECT_LE(GroupSum(r.shares, 0, 1), 100);
}

TEST(SlicesTest, RatesAboveTheLimitFailTheirGroup) {
  std::array<uint8_t, kCameras> formats{}, rates{};
  formats[1] = formats[5] = 1;  // group 1 of four: 16 + 15 = 31 fps
  rates[1] = 16;
  rates[5] = 15;
  formats[0] = 1;
  rates[0] = 30;  // group 0 at the limit is fine
  const SliceResult r = ComputeChannelSlices(formats, rates, true, {4, 16, 4});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failedGroups, std::vector<int>{1});
  formats[5] = 0;  // a camera without a format does not count
  EXPECT_TRUE(ComputeChannelSlices(formats, rates, true, {4, 16, 4}).ok);
  EXPECT_TRUE(ComputeChannelSlices(All(1), All(6), false, {4, 16, 4}).ok);   // PAL: 4 x 6 = 24
  EXPECT_FALSE(ComputeChannelSlices(All(1), All(7), false, {4, 16, 4}).ok);  // PAL: 4 x 7 = 28 > 25
}

TEST(SlicesTest, BoostFillsTheGroupForEveryGroupSize) {
  for (int groups : {1, 2, 4, 8}) {
    const int per_group = 16 / groups;
    // Keeps each group within the NTSC limit of 30 fps: 8 cameras get 3 fps each, 24 in total, and
    // 16 cameras get 1 each.
    const auto rates = All(static_cast<uint8_t>(std::max(1, 25 / per_group)));
    const SliceResult r = ComputeChannelSlices(All(1), rates, true, {groups, 16, per_group});
    ASSERT_TRUE(r.ok) << groups;
    for (uint16_t mode6 : {uint16_t{0xFFFF}, uint16_t{0x00FF}, uint16_t{0x0001}}) {
      // BoostShares edits the table in place, so each mask starts from a new copy.
      ShareTable s = r.shares;
      BoostShares(s, 0, groups, mode6);
      EXPECT_EQ(GroupSum(s, 0, groups), 100) << "groups " << groups << " mask " << mode6;
      if (groups > 1) {
        EXPECT_EQ(GroupSum(s, 1, groups), GroupSum(r.shares, 1, groups));  // other groups untouched
      }
    }
    ShareTable s = r.shares;
    BoostShares(s, 0, groups, 0xFFFF);
    EXPECT_EQ(s[0], BoostValue(groups));
  }
}

TEST(SlicesTest, RestoreBringsBackTheSavedTableAndApplies) {
  ChannelSlices slices;
  ShareTable shares{};
  shares.fill(25);
  slices.Set(shares, All(1), 4);
  std::vector<std::pair<int, std::array<uint32_t, kCameras>>> applied;
  int failures = 0;
  // Captures by reference, so applied and failures must outlive the Boost and Restore calls.
  // Returning false for group 3 simulates a refused update.
  slices.SetApply([&](int g, const std::array<uint32_t, kCameras>& v) {
    applied.push_back({g, v});
    return g != 3;
  }, [&] { ++failures; });
  slices.Boost(2, 0xFFFF);
  EXPECT_EQ(slices.shares()[2], 91);
  EXPECT_EQ(applied.size(), 4u);
  // Values are indexed by position within the group, so camera 2 is entry 0 of group 2. Its 91
  // leaves 9 percent for the other three cameras.
  EXPECT_EQ(applied[2].second[0], 91u);
  EXPECT_EQ(failures, 1);  // group 3 refused: reported, the others still applied
  slices.Restore();
  EXPECT_EQ(slices.shares(), shares);
  EXPECT_EQ(applied.back().second[0], 25u);
}

}  // namespace
}  // namespace dvr::engine
