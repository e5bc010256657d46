// libFuzzer target over the readers of the standard syntaxes (MPEG-1,
// MPEG-2, H.261, H.263, MPEG-4): any bytes as a stream of the syntax. The
// first byte picks the reader; the rest is synchronised on as the stream's
// start and then transcoded picture by picture, each time bound to
// libFuzzer's own buffer of exactly its size.
//
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//     -DDVR_SANITIZE=ON -DDVR_FUZZ=ON -DDVR_QT=OFF
//   cmake --build build/fuzz --target usb_reader_fuzz
//   build/fuzz/VelMarUSB/codec/usb_reader_fuzz -max_total_time=300 corpus/
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/go7007_stream.h"

using namespace dvr::usb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int code = data[0] % 5;  // 0 MPEG-1, 1 MPEG-2, 2 H.261, 3 H.263, 4 MPEG-4
  const std::uint8_t* input = data + 1;
  const std::uint32_t length = static_cast<std::uint32_t>(size - 1);
  CGo7007Stream* s = nullptr;
  CGo7007Stream::CreateStream(&s, code, kFormatRaw, 0, nullptr);
  if (!s) return 0;
  if (s->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, input, length) == 0 &&
      s->StartPictures(kPixelUyvy, 2, 3, nullptr, nullptr, 0, nullptr, -1) == 0) {
    const FormatBlock& f = s->Format();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(f.widthMb) * f.heightMb * 512);
    std::vector<std::uint8_t> out(65536);
    for (int picture = 0; picture < 3; ++picture) {
      PictureIo io;
      io.input = input;
      io.inputLength = length;
      io.image = image.data();
      io.pitch = static_cast<long>(f.widthMb) * 32;
      io.output = out.data();
      io.outputCapacity = static_cast<std::uint32_t>(out.size());
      s->TranscodePicture(io);
    }
  }
  CGo7007Stream::DestroyStream(s);
  return 0;
}
