#pragma once
// Pictures as the USB capture box stores them: a standard MPEG-4 stream at
// the box's time resolution, stripped of everything before each picture
// start code (no VOS, VO, VOL or GOV headers). Shared by the codec tests and
// the tests of the programs that read stored box pictures.
#include <functional>

#include "test_pictures.h"

namespace dvr::test {

// The UYVY picture (top-down) of picture number t.
using UyvySource = std::function<Bytes(int t)>;

// `count` bare pictures of w x h, one key picture every `gop` (the first is
// one). `boxFill` ends each picture as the box does (zero bits and a single
// one bit). `source` gives the pictures (MakeUyvy by default). Empty when
// the encoder could not be made.
std::vector<Bytes> BarePictures(int w, int h, int count, bool boxFill, int gop = 10, UyvySource source = {});

// True when a bare picture is a key (intra) picture.
bool IsIntraPicture(const Bytes& picture);

}  // namespace dvr::test
