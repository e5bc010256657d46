// Chip pictures are outside input. A bounded run of randomly damaged
// pictures, each in a buffer of exactly its size and written into outputs of
// exactly their capacity (so the sanitizers see any read or write past
// them): no crash, no result outside the stream's codes, and good pictures
// after bad ones transcode and decode as they would have.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "test_streams.h"

namespace dvr::usb::test {
namespace {

constexpr int kWidth = 176, kHeight = 144, kGop = 8;

// A copy of `bytes` in a heap block of exactly its size.
std::unique_ptr<std::uint8_t[]> Exact(const Bytes& bytes) {
  std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), p.get());
  return p;
}

Bytes Damage(const Bytes& clean, std::mt19937& rng) {
  Bytes b = clean;
  switch (rng() % 6) {
    case 0:  // flipped bits
      for (int i = 1 + static_cast<int>(rng() % 8); i > 0; --i) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1 << rng() % 8);
      break;
    case 1:  // overwritten bytes
      for (int i = 1 + static_cast<int>(rng() % 16); i > 0; --i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      break;
    case 2:  // cut short
      b.resize(rng() % b.size());
      break;
    case 3:  // junk behind
      for (int i = static_cast<int>(rng() % 64); i > 0; --i) b.push_back(static_cast<std::uint8_t>(rng()));
      b.resize(12 + rng() % (b.size() - 12));
      break;
    case 4:  // a valid header on random macroblocks
      for (std::size_t i = 12; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(rng());
      break;
    default:  // zeros from somewhere on
      std::fill(b.begin() + static_cast<long>(12 + rng() % (b.size() - 12)), b.end(), 0);
      break;
  }
  return b;
}

TEST(Hostile, DamagedPicturesStayInsideTheirBuffers) {
  const CodedPictures coded = CodeCameraPictures(kWidth, kHeight, 2 * kGop, kFormatMpeg4, kGop);
  ASSERT_EQ(coded.pictures.size(), static_cast<std::size_t>(2 * kGop));
  // The clean decode of the second group, for comparison.
  std::vector<Bytes> cleanImages;
  {
    BoxPath clean(coded.descriptor, kFormatMpeg4);
    for (const Bytes& p : coded.pictures) {
      Bytes out, image(kWidth * kHeight * 2);
      clean.Transcode(p, &out, &image);
      cleanImages.push_back(image);
    }
  }
  std::mt19937 rng(2024);
  for (const int writerCode : {kFormatMpeg4, kFormatMpeg4PassThrough, kFormatRaw}) {
    BoxPath path(coded.descriptor, writerCode, 3, kPixelBgr0BottomUp);
    ASSERT_NE(path.stream, nullptr);
    path.stream->SetStreamMode(3, 4, nullptr);  // decode everything, write placeholders
    const StreamModeRecord filter{9, 0, 0, kWidth, kHeight};
    for (int round = 0; round < 150; ++round) {
      if (round % 50 == 25) path.stream->SetStreamMode(255, 255, &filter);
      const Bytes& clean = coded.pictures[rng() % coded.pictures.size()];
      const Bytes damaged = Damage(clean, rng);
      auto input = Exact(damaged);
      const std::uint32_t capacity = static_cast<std::uint32_t>(rng() % (2 * clean.size() + 64));
      // Exactly the capacity, so that a byte written past it is caught.
      std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[capacity]);
      std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[kWidth * kHeight * 4]);
      std::unique_ptr<std::uint32_t[]> sizes(new std::uint32_t[3]);
      PictureIo io;
      io.input = input.get();
      io.inputLength = static_cast<std::uint32_t>(damaged.size());
      io.output = output.get();
      io.outputCapacity = capacity;
      io.image = image.get();
      io.pitch = kWidth * 4;
      io.sizes = sizes.get();
      io.sizeEntries = 3;
      std::uint32_t inputBytes = 0;
      io.inputBytes = &inputBytes;
      const std::int32_t r = path.stream->TranscodePicture(io);
      EXPECT_TRUE(r == kStreamProduced || r == kStreamNothing || r == kStreamDamaged || r == kStreamNoPicture) << r;
      EXPECT_LE(inputBytes, damaged.size());
      if (r != kStreamNoPicture && sizes[0] >= 1) {
        EXPECT_LE(sizes[1], capacity);
      }
    }
    // A good group after the bad pictures: transcoded, and decoded as the
    // clean stream decodes it.
    path.stream->SetStreamMode(2, 3, nullptr);
    BoxPath uyvy(coded.descriptor, writerCode);
    for (int t = kGop; t < 2 * kGop; ++t) {
      Bytes out, image(kWidth * kHeight * 2);
      EXPECT_EQ(uyvy.Transcode(coded.pictures[t], &out, &image), kStreamProduced);
      Bytes again;
      EXPECT_EQ(path.Transcode(coded.pictures[t], &again, nullptr), kStreamProduced) << writerCode << " " << t;
      EXPECT_GT(again.size(), 0u);
      EXPECT_EQ(image, cleanImages[t]) << t;
      // The damaged stream's reference pictures are the clean ones again.
      Bytes mine(kWidth * kHeight * 3), theirs(kWidth * kHeight * 3);
      path.stream->ConvertToRgb(mine.data(), 3);
      uyvy.stream->ConvertToRgb(theirs.data(), 3);
      EXPECT_EQ(mine, theirs) << writerCode << " " << t;
    }
    EXPECT_GT(path.stream->DamagedPictures(), 0u);
  }
}

TEST(Hostile, DamagedDataFedPiecewiseAndDamagedDescriptors) {
  const CodedPictures coded = CodeCameraPictures(kWidth, kHeight, kGop, kFormatMpeg4, kGop);
  std::mt19937 rng(77);
  CGo7007Stream* s = nullptr;
  CGo7007Stream::CreateStream(&s, 68, 4, 0, nullptr);
  ASSERT_NE(s, nullptr);
  std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[4096]);
  for (int round = 0; round < 40; ++round) {
    Bytes all = round % 4 ? coded.descriptor : Damage(coded.descriptor, rng);
    for (const Bytes& p : coded.pictures) {
      const Bytes d = rng() % 3 ? p : Damage(p, rng);
      all.insert(all.end(), d.begin(), d.end());
    }
    std::size_t fed = 0;
    bool started = false;
    while (fed < all.size()) {
      const std::size_t n = std::min<std::size_t>(all.size() - fed, 1 + rng() % 5000);
      const Bytes chunk(all.begin() + static_cast<long>(fed), all.begin() + static_cast<long>(fed + n));
      auto exact = Exact(chunk);
      s->Feed(exact.get(), static_cast<std::uint32_t>(n));
      fed += n;
      if (!started && s->Synchronised()) {
        s->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0);
        started = s->StartPictures(kPixelUyvy, 2, 3, nullptr, nullptr, 0, nullptr, -1) == 0;
      }
      if (!started) continue;
      PictureIo io;
      std::uint32_t sizes[2];
      io.output = output.get();
      io.outputCapacity = 4096;
      io.sizes = sizes;
      io.sizeEntries = 2;
      for (int guard = 0; guard < 100 && s->TranscodePicture(io) != kStreamRefused; ++guard) {
        if (sizes[0]) {
          EXPECT_LE(sizes[1], 4096u);
        }
      }
    }
    s->Feed(nullptr, 0);
  }
  CGo7007Stream::DestroyStream(s);
}

}  // namespace
}  // namespace dvr::usb::test
