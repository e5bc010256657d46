// The encoders' quality setting as the one fixed quantiser it selects.
#include <gtest/gtest.h>

#include "codec/velmar_codec.h"

namespace dvr {
namespace {

TEST(Quality, MapsToOneQuantiser) {
  struct Case { int quality, quantiser; } cases[] = {
      {-5, 31}, {0, 31}, {20, 11}, {25, 6}, {29, 2}, {30, 2}, {99, 2}};
  for (const auto& c : cases) EXPECT_EQ(QuantiserForQuality(c.quality), c.quantiser) << c.quality;
}

}  // namespace
}  // namespace dvr
