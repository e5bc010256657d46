// The readers of the standard syntaxes: what our writers write reads back
// to the same pictures (our decode of the re-read stream equals our decode
// of the chip's pictures, byte for byte), ffmpeg's own MPEG-1 stream is read
// and rebuilt as ffmpeg decodes it, and hostile streams are refused without
// a read past the input.
#include <gtest/gtest.h>

#include <random>

#include "codec/bitstream_reader.h"
#include "codec/bitstream_writer.h"
#include "codec/mpeg12_reader.h"
#include "test_streams.h"
#include "testing/tool_output.h"

namespace dvr::usb::test {
namespace {

// A stream as a player of the syntax reads it: its own headers, then every
// picture as the device writes it.
struct Written {
  Bytes header;
  std::vector<Bytes> pictures;
  std::vector<Bytes> decoded;  // our decode of the chip's pictures (UYVY)
};

Written WriteThroughBox(const CodedPictures& coded, int code, int width, int height) {
  Written w;
  BoxPath path(coded.descriptor, code);
  EXPECT_NE(path.stream, nullptr);
  if (!path.stream) return w;
  FormatBlock format = path.stream->Format();
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamWriter* writer = nullptr;
  CreateBitstreamWriter(&writer, &format, &picture, &coefficients, static_cast<std::int8_t>(code));
  w.header.resize(1024);
  writer->SetOutput(w.header.data(), 1024);
  w.header.resize(static_cast<std::size_t>(writer->WriteSequenceHeader()) / 8);
  writer->Release();
  for (const Bytes& p : coded.pictures) {
    Bytes out, image(static_cast<std::size_t>(width) * height * 2);
    EXPECT_EQ(path.Transcode(p, &out, &image), kStreamProduced);
    w.pictures.push_back(std::move(out));
    w.decoded.push_back(std::move(image));
  }
  return w;
}

// Our reader of `code` on a stream: synchronised on `start`, then each
// picture decoded to UYVY (empty when refused).
struct ReadBack {
  CGo7007Stream* stream = nullptr;
  ReadBack(int code, const Bytes& start) {
    CGo7007Stream::CreateStream(&stream, code, kFormatRaw, 0, nullptr);
    if (!stream) return;
    if (stream->StartSequence(nullptr, nullptr, nullptr, 0, nullptr, start.data(),
                              static_cast<std::uint32_t>(start.size())) != 0 ||
        stream->StartPictures(kPixelUyvy, 2, 0, nullptr, nullptr, 0, nullptr, -1) != 0) {
      CGo7007Stream::DestroyStream(stream);
      stream = nullptr;
    }
  }
  ~ReadBack() { CGo7007Stream::DestroyStream(stream); }
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;
  Bytes Decode(const Bytes& picture, std::int32_t* result = nullptr) {
    const FormatBlock& f = stream->Format();
    Bytes image(static_cast<std::size_t>(f.widthMb) * f.heightMb * 512);
    PictureIo io;
    io.input = picture.data();
    io.inputLength = static_cast<std::uint32_t>(picture.size());
    io.image = image.data();
    io.pitch = static_cast<long>(f.widthMb) * 32;
    const std::int32_t r = stream->TranscodePicture(io);
    if (result) *result = r;
    return r == kStreamProduced || r == kStreamNothing ? image : Bytes{};
  }
};

Bytes Joined(const Bytes& header, const std::vector<Bytes>& pictures) {
  Bytes all = header;
  for (const Bytes& p : pictures) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PeripheryReaders, WhatOurWritersWriteReadsBackToTheSamePictures) {
  struct Case {
    int code, width, height;
  };
  for (const Case c : {Case{kFormatMpeg1, 352, 240}, Case{kFormatMpeg2, 352, 240}}) {
    SCOPED_TRACE(c.code);
    const CodedPictures coded = CodeCameraPictures(c.width, c.height, 20, c.code, 8);
    const Written w = WriteThroughBox(coded, c.code, c.width, c.height);
    ASSERT_EQ(w.pictures.size(), 20u);
    ReadBack back(c.code, Joined(w.header, w.pictures));
    ASSERT_NE(back.stream, nullptr);
    EXPECT_EQ(back.stream->Format().widthMb, c.width / 16);
    EXPECT_EQ(back.stream->Format().heightMb, c.height / 16);
    for (std::size_t t = 0; t < w.pictures.size(); ++t) {
      const Bytes image = back.Decode(w.pictures[t]);
      ASSERT_FALSE(image.empty()) << t;
      EXPECT_TRUE(image == w.decoded[t]) << "picture " << t << ": " << Psnr(image, w.decoded[t]) << " dB";
    }
  }
}

// Pictures of an MPEG video elementary stream, each from its picture start
// code (a group header in front stays with its picture); the bytes before
// the first are the headers.
std::vector<Bytes> SplitPictures(const Bytes& s, Bytes* headers) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
    if (s[i] || s[i + 1] || s[i + 2] != 1) continue;
    if (s[i + 3] == 0x00) {
      std::size_t at = i;
      // A group header just before goes with the picture.
      for (std::size_t j = i >= 64 ? i - 64 : 0; j + 4 <= i; ++j)
        if (!s[j] && !s[j + 1] && s[j + 2] == 1 && s[j + 3] == 0xB8 && (starts.empty() || j > starts.back())) at = j;
      starts.push_back(at);
    }
  }
  std::vector<Bytes> out;
  if (starts.empty()) return out;
  headers->assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(starts[0]));
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]), s.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

TEST(PeripheryReaders, FfmpegsMpeg1StreamIsRebuiltAsFfmpegDecodesIt) {
  if (!dvr::testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  constexpr int kWidth = 352, kHeight = 240, kCount = 20;
  ScratchDir dir;
  Bytes source;
  for (int t = 0; t < kCount; ++t) {
    const Bytes p = CameraPicture(kWidth, kHeight, t);
    source.insert(source.end(), p.begin(), p.end());
  }
  WriteFile(dir.File("in.uyvy"), source);
  int status = -1;
  dvr::testing::ToolOutput("ffmpeg -nostdin -v error -f rawvideo -pix_fmt uyvy422 -s 352x240 -r 30000/1001 -i " +
                               dir.File("in.uyvy") + " -c:v mpeg1video -bf 0 -g 10 -q:v 3 -f mpeg1video " +
                               dir.File("out.m1v") + " 2>&1",
                           &status);
  ASSERT_EQ(status, 0);
  dvr::testing::ToolOutput("ffmpeg -nostdin -v error -f mpegvideo -i " + dir.File("out.m1v") +
                           " -vsync passthrough -f rawvideo -pix_fmt yuv420p " + dir.File("out.yuv") + " 2>&1");
  const Bytes stream = ReadFile(dir.File("out.m1v")), theirs = ReadFile(dir.File("out.yuv"));
  const std::size_t luma = kWidth * kHeight, frame = luma * 3 / 2;
  ASSERT_EQ(theirs.size(), frame * kCount);
  Bytes headers;
  const std::vector<Bytes> pictures = SplitPictures(stream, &headers);
  ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kCount));
  ReadBack back(kFormatMpeg1, stream);
  ASSERT_NE(back.stream, nullptr);
  EXPECT_NEAR(back.stream->Format().frameRate, 29.97, 1e-9);
  for (int t = 0; t < kCount; ++t) {
    const Bytes image = back.Decode(pictures[t]);
    ASSERT_FALSE(image.empty()) << t;
    const double psnr = Psnr(UyvyLuma(image).data(), theirs.data() + frame * t, luma);
    // I pictures (every tenth) to about 40 dB; predicted ones drift apart
    // only slowly (the two inverse transforms differ).
    EXPECT_GT(psnr, t % 10 == 0 ? 40.0 : 35.0) << "picture " << t;
  }
}

// Hostile input: every read is bounded by the input, a damaged stream is
// refused, and nothing crashes (the sanitizers watch). Each picture is cut
// short and has bytes flipped, many times over.
TEST(PeripheryReaders, DamagedStreamsAreRefusedWithoutReadingPastThem) {
  for (const int code : {kFormatMpeg1, kFormatMpeg2}) {
    SCOPED_TRACE(code);
    const CodedPictures coded = CodeCameraPictures(176, 144, 6, code, 3);
    const Written w = WriteThroughBox(coded, code, 176, 144);
    ReadBack back(code, Joined(w.header, w.pictures));
    ASSERT_NE(back.stream, nullptr);
    std::mt19937 random(7 + static_cast<unsigned>(code));
    int refused = 0;
    for (int round = 0; round < 150; ++round) {
      Bytes p = w.pictures[static_cast<std::size_t>(round) % w.pictures.size()];
      if (round % 3 == 0) p.resize(p.size() * (random() % 100) / 100);
      for (int k = 0; k < 1 + round % 4 && !p.empty(); ++k) p[random() % p.size()] ^= static_cast<std::uint8_t>(random());
      // Exactly the picture's bytes, so that a read past them is caught.
      std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[p.size() + 1]);
      std::copy(p.begin(), p.end(), exact.get());
      Bytes image(176 * 144 * 2);
      PictureIo io;
      io.input = exact.get();
      io.inputLength = static_cast<std::uint32_t>(p.size());
      io.image = image.data();
      io.pitch = 176 * 2;
      const std::int32_t r = back.stream->TranscodePicture(io);
      refused += r == kStreamDamaged || r == kStreamNoPicture;
    }
    EXPECT_GT(refused, 0);
  }
}

// Headers the readers refuse: frame-rate codes that name no rate, and
// pictures of a coding type other than I, P and B.
TEST(PeripheryReaders, HeadersThatNameNoRateOrPictureTypeAreRefused) {
  struct Case {
    int rateCode;
    std::uint32_t expected;
  } cases[] = {{0, kParseNotHere}, {1, kParseDone}, {4, kParseDone}, {8, kParseDone}, {9, kParseNotHere},
               {15, kParseNotHere}};
  for (const Case c : cases) {
    Bytes h = {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, static_cast<std::uint8_t>(0x10 | c.rateCode), 0xFF, 0xFF, 0xE0, 0x18};
    h.resize(160, 0);
    FormatBlock format = UnsetFormatBlock(kFormatMpeg1, 0);
    PictureRecord picture{};
    CoefficientRecord coefficients{};
    CBitstreamReader* reader = nullptr;
    ASSERT_EQ(CreateBitstreamReader(&reader, &format, &picture, &coefficients), kCreateDone);
    reader->SetInput(h.data(), static_cast<std::uint32_t>(h.size()));
    std::uint32_t bits = 99;
    EXPECT_EQ(reader->ParseSequenceHeader(&bits), c.expected) << c.rateCode;
    if (c.expected != kParseDone) EXPECT_EQ(bits, 0u) << "rolled back";
    // Fewer than 1024 bits: need more data, even though the header is shorter.
    reader->SetInput(h.data(), 127);
    EXPECT_EQ(reader->ParseSequenceHeader(&bits), kParseNeedData);
    reader->Release();
  }
  EXPECT_EQ(TimeCodeToNumber(0u << 19 | 0u << 13 | 1u << 12 | 3u << 6 | 4u, 25.0), 79u);
  EXPECT_EQ(TimeCodeToNumber(1u << 19 | 1u << 12, 25.0), 90000u);
}

}  // namespace
}  // namespace dvr::usb::test
