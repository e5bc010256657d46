/*
 * Pins the codec kind table, which is looked up by number, and the mapping from quality to
 * quantiser, including what lies just outside each range.
 */
#include <gtest/gtest.h>

#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"

namespace dvr {
namespace {

TEST(CodecKinds, TableRowsMatchTheirKindAndRowOrder) {
  for (int kind = 0; kind < 4; ++kind) {
    const CodecKindInfo* info = FindCodecKind(kind);
    // Stops the test on a missing row, since the next lines dereference info.
    ASSERT_NE(info, nullptr) << kind;
    EXPECT_EQ(info->kind, kind);
    EXPECT_NE(info->aviFourcc, "C263");  // no kind holds H.263
  }
  EXPECT_EQ(FindCodecKind(-1), nullptr);
  EXPECT_EQ(FindCodecKind(4), nullptr);
  EXPECT_TRUE(FindCodecKind(0)->decodedBgrxBottomUp);
  EXPECT_TRUE(FindCodecKind(1)->decodedBgrxBottomUp);
  EXPECT_FALSE(FindCodecKind(2)->decodedBgrxBottomUp);
  EXPECT_EQ(FindCodecKind(1)->aviFourcc, "CMP4");
  EXPECT_EQ(FindCodecKind(2)->aviFourcc, "MP4S");
  EXPECT_TRUE(FindCodecKind(2)->aviVolFormatBlock);
}

// The quantiser is 31 - quality, so 20 gives 11; 30 would give 1 and is raised to 2, and 99 is
// first clamped to 30.
TEST(CodecKinds, QualityMapsToOneQuantiser) {
  struct Case { int quality, quantiser; } cases[] = {
      {-5, 31}, {0, 31}, {20, 11}, {25, 6}, {29, 2}, {30, 2}, {99, 2}};
  for (const auto& c : cases) EXPECT_EQ(QuantiserForQuality(c.quality), c.quantiser) << c.quality;
}

}  // namespace
}  // namespace dvr
