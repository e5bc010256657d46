// libFuzzer target over the raw reader and the transcoding stream: any bytes
// as the chip's data. The first byte picks the path and its settings; the
// rest is the data, in libFuzzer's own buffer of exactly its size.
//
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//     -DDVR_SANITIZE=ON -DDVR_FUZZ=ON -DDVR_QT=OFF
//   cmake --build build/fuzz --target usb_codec_fuzz
//   build/fuzz/VelMarUSB/codec/usb_codec_fuzz -max_total_time=300 corpus/
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/bitstream_reader.h"
#include "codec/bitstream_writer.h"
#include "codec/go7007_stream.h"

namespace {

using namespace dvr::usb;

constexpr int kWidthMb = 4, kHeightMb = 3;
constexpr int kWriters[4] = {kFormatMpeg4, kFormatMpeg4PassThrough, kFormatRaw, kFormatMpeg4};

// The raw second header of a small stream shaped for `code`.
std::vector<std::uint8_t> Descriptor(int code) {
  FormatBlock f = UnsetFormatBlock(static_cast<std::uint8_t>(code | kRawInputFlag), 0);
  f.gopStructure = 2;
  f.widthMb = kWidthMb;
  f.heightMb = kHeightMb;
  f.frameRate = 25;
  f.codeA = static_cast<std::uint8_t>(code), f.codeB = 64, f.codeC = 1, f.codeD = 0;
  PictureRecord p{};
  CoefficientRecord c{};
  CBitstreamWriter* w = nullptr;
  CreateBitstreamWriter(&w, &f, &p, &c, kFormatRaw);
  std::vector<std::uint8_t> d(256);
  w->SetOutput(d.data(), 256);
  d.resize(static_cast<std::size_t>(w->WriteSecondHeader(nullptr)) / 8);
  w->Release();
  return d;
}

void Transcode(CGo7007Stream* s, const std::uint8_t* data, std::size_t size, std::uint32_t capacity) {
  // The caller's image is as large as the stream's pictures (4 bytes a pixel at most).
  const std::size_t pixels = static_cast<std::size_t>(s->Format().widthMb) * 16 * s->Format().heightMb * 16;
  const long pitch = s->Format().widthMb * 16 * 4;
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);  // exactly: a byte past it is caught
  std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[pixels * 4]);
  std::uint32_t sizes[3], inputBytes = 0;
  double time = 0;
  PictureRecord picture{};
  PictureIo io;
  io.input = data;
  io.inputLength = static_cast<std::uint32_t>(size);
  io.output = out.get();
  io.outputCapacity = capacity;
  io.image = image.get();
  io.pitch = pitch;
  io.sizes = sizes;
  io.sizeEntries = 3;
  io.inputBytes = &inputBytes;
  io.time = &time;
  io.picture = &picture;
  s->TranscodePicture(io);
  if (!data) return;
  s->RepeatPicture(image.get(), io.pitch);
  std::unique_ptr<std::uint8_t[]> rgb(new std::uint8_t[pixels * 3]);
  s->ConvertToRgb(rgb.get(), 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t setting = data[0];
  ++data;
  --size;
  const int code = (setting >> 2) & 7;  // the output code the data pretends to be shaped for
  const int writer = kWriters[(setting >> 5) & 3];
  const std::uint32_t capacity = (setting & 0x80) ? 64 : 65536;
  CGo7007Stream* s = nullptr;
  CGo7007Stream::CreateStream(&s, code | kRawInputFlag, writer, 0, nullptr);
  if (!s) return 0;
  switch (setting & 3) {
    case 0:
    case 1: {  // one chip picture on a synchronised stream, as the device gives them
      const std::vector<std::uint8_t> d = Descriptor(code);
      s->SetFlags(setting & 1 ? 3 : 0);
      std::vector<std::uint8_t> header(256);
      s->StartSequence(nullptr, nullptr, header.data(), 256, nullptr, d.data(), static_cast<std::uint32_t>(d.size()));
      const StreamModeRecord filter{9, 0, 0, 64, 48};
      s->StartPictures(kPixelBgr0BottomUp, 3, 4, setting & 1 ? &filter : nullptr, nullptr, 0, nullptr, -1);
      Transcode(s, data, size, capacity);
      Transcode(s, data, size, capacity);  // again, on the references the first left
      break;
    }
    case 2: {  // the headers come from the data too
      std::vector<std::uint8_t> header(256);
      std::uint32_t offset = 0;
      // Huge pictures only cost time here; their bounds are the raw reader's.
      if (s->StartSequence(nullptr, nullptr, header.data(), 256, &offset, data, static_cast<std::uint32_t>(size)) == 0 &&
          s->Format().widthMb * s->Format().heightMb <= 64 &&
          s->StartPictures(kPixelUyvy, 2, 3, nullptr, nullptr, 0, nullptr, -1) == 0 && offset <= size)
        Transcode(s, data + offset, size - offset, capacity);
      break;
    }
    default: {  // fed piecewise
      std::size_t at = 0;
      bool started = false;
      while (at < size) {
        const std::size_t n = std::min<std::size_t>(size - at, 1 + data[at] * 16);
        s->Feed(data + at, static_cast<std::uint32_t>(n));
        at += n;
        if (!started && s->Synchronised() && s->Format().widthMb * s->Format().heightMb <= 64) {
          s->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0);
          started = s->StartPictures(kPixelUyvy, 3, 3, nullptr, nullptr, 0, nullptr, -1) == 0;
        }
        for (int i = 0; started && i < 8; ++i) Transcode(s, nullptr, 0, capacity);
      }
      break;
    }
  }
  CGo7007Stream::DestroyStream(s);
  return 0;
}
