// The USB capture box's pictures carry no layer header. A standard MPEG-4
// stream at the box's time resolution, stripped of everything before each
// picture start code, stands in for the box and must decode through kind 2.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "bare_pictures.h"
#include "test_pictures.h"

namespace dvr {
namespace {

using test::Bytes;

using test::BarePictures;

TEST(BoxStream, BarePicturesDecodeThroughTheBoxKind) {
  for (bool boxFill : {false, true}) {
    const int w = 352, h = 240;
    const auto pictures = BarePictures(w, h, 14, boxFill);
    DecoderHandle dec(CreateDecoder(2));
    ASSERT_TRUE(dec->Open(w, h, kPictureBgrx, 1));
    Bytes out(w * h * 4);
    // A damaged picture that looks like it brings its own layer header must
    // not stop the decoder from supplying the box's.
    const Bytes fakeVol = {0, 0, 1, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0xB6, 0xFF};
    EXPECT_FALSE(dec->Decode(fakeVol.data(), out.data(), fakeVol.size()));
    for (int t = 0; t < 14; ++t) {
      ASSERT_GE(pictures[t].size(), 4u);
      ASSERT_EQ(pictures[t][3], 0xB6);  // really bare
      ASSERT_TRUE(dec->Decode(pictures[t].data(), out.data(), pictures[t].size())) << t << " fill " << boxFill;
      // Kind 2 rows come top-down.
      EXPECT_GT(test::PsnrBgrx(out, test::UyvyToBgrx(test::MakeUyvy(w, h, t), w, h)), 30.0) << t;
    }
  }
}

TEST(BoxStream, BarePicturesNeedTheSuppliedHeader) {
  // The same pictures through the plain MPEG-4 kind have no layer to decode with.
  const auto pictures = BarePictures(176, 144, 1, false);
  DecoderHandle dec(CreateDecoder(1));
  ASSERT_TRUE(dec->Open(176, 144, kPictureBgrx, 1));
  Bytes out(176 * 144 * 4, 0x11);
  EXPECT_FALSE(dec->Decode(pictures[0].data(), out.data(), pictures[0].size()));
}

}  // namespace
}  // namespace dvr
