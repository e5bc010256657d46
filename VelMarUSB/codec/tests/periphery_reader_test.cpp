// The readers of the standard syntaxes: what our writers write reads back
// to the same pictures (our decode of the re-read stream equals our decode
// of the chip's pictures, byte for byte), ffmpeg's own MPEG-1 and MPEG-4
// pictures are read and rebuilt as ffmpeg decodes them, and hostile streams
// are refused without a read past the input.
#include <gtest/gtest.h>

#include <random>

#include "codec/bitstream_reader.h"
#include "codec/box_vol.h"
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

// H.261 is checked with 40 pictures at both its sizes: only our reader
// reads it, so its decode is also held against the camera's source (luma
// floor 36 dB).
TEST(PeripheryReaders, WhatOurWritersWriteReadsBackToTheSamePictures) {
  struct Case {
    int code, width, height, count;
  };
  for (const Case c : {Case{kFormatMpeg1, 352, 240, 20}, Case{kFormatMpeg2, 352, 240, 20},
                       Case{kFormatH261, 176, 144, 40}, Case{kFormatH261, 352, 288, 40},
                       Case{kFormatH263, 176, 144, 20}, Case{kFormatH263, 704, 576, 10},
                       Case{kFormatMpeg4, 352, 240, 20}}) {
    SCOPED_TRACE(c.code * 10000 + c.width);
    const CodedPictures coded = CodeCameraPictures(c.width, c.height, c.count, c.code, 8);
    const Written w = WriteThroughBox(coded, c.code, c.width, c.height);
    ASSERT_EQ(w.pictures.size(), static_cast<std::size_t>(c.count));
    ReadBack back(c.code, Joined(w.header, w.pictures));
    ASSERT_NE(back.stream, nullptr);
    EXPECT_EQ(back.stream->Format().widthMb, c.width / 16);
    EXPECT_EQ(back.stream->Format().heightMb, c.height / 16);
    for (std::size_t t = 0; t < w.pictures.size(); ++t) {
      const Bytes image = back.Decode(w.pictures[t]);
      ASSERT_FALSE(image.empty()) << t;
      EXPECT_TRUE(image == w.decoded[t]) << "picture " << t << ": " << Psnr(image, w.decoded[t]) << " dB";
      if (c.code == kFormatH261) {
        EXPECT_GT(Psnr(UyvyLuma(image), UyvyLuma(coded.sources[t])), 36.0) << "picture " << t;
      }
    }
  }
}

// The pictures of an elementary stream, each from its picture start code
// with the group header just in front of it, up to the next start code that
// `ends` a picture.
template <typename Ends>
std::vector<Bytes> SplitPictures(const Bytes& s, std::uint8_t pictureCode, std::uint8_t groupCode, Ends ends) {
  std::vector<std::pair<std::size_t, std::uint8_t>> codes;
  for (std::size_t i = 0; i + 4 <= s.size(); ++i)
    if (!s[i] && !s[i + 1] && s[i + 2] == 1) codes.emplace_back(i, s[i + 3]);
  std::vector<Bytes> out;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    if (codes[k].second != pictureCode) continue;
    const std::size_t begin = k > 0 && codes[k - 1].second == groupCode ? codes[k - 1].first : codes[k].first;
    std::size_t end = s.size();
    for (std::size_t j = k + 1; j < codes.size(); ++j)
      if (ends(codes[j].second)) {
        end = codes[j].first;
        break;
      }
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(begin), s.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// `count` camera pictures coded by ffmpeg with `options`, and ffmpeg's own
// decode of them (yuv420p).
struct FfmpegStream {
  Bytes stream, decoded;
};
FfmpegStream FfmpegEncode(const ScratchDir& dir, int count, const std::string& options, const char* demuxer) {
  FfmpegStream f;
  Bytes source;
  for (int t = 0; t < count; ++t) {
    const Bytes p = CameraPicture(352, 240, t);
    source.insert(source.end(), p.begin(), p.end());
  }
  WriteFile(dir.File("in.uyvy"), source);
  int status = -1;
  dvr::testing::ToolOutput("ffmpeg -nostdin -v error -f rawvideo -pix_fmt uyvy422 -s 352x240 -r 30000/1001 -i " +
                               dir.File("in.uyvy") + " " + options + " " + dir.File("out.es") + " 2>&1",
                           &status);
  EXPECT_EQ(status, 0);
  dvr::testing::ToolOutput("ffmpeg -nostdin -v error -f " + std::string(demuxer) + " -i " + dir.File("out.es") +
                           " -vsync passthrough -f rawvideo -pix_fmt yuv420p " + dir.File("out.yuv") + " 2>&1");
  f.stream = ReadFile(dir.File("out.es"));
  f.decoded = ReadFile(dir.File("out.yuv"));
  return f;
}

// Our decode of each picture against ffmpeg's: I pictures (every tenth) to
// about 40 dB; predicted ones drift apart slowly (the two inverse
// transforms differ), down to `predictedFloor`.
void MatchFfmpeg(ReadBack& back, const std::vector<Bytes>& pictures, const Bytes& theirs, double predictedFloor) {
  const std::size_t luma = 352 * 240, frame = luma * 3 / 2;
  ASSERT_EQ(theirs.size(), frame * pictures.size());
  for (std::size_t t = 0; t < pictures.size(); ++t) {
    std::int32_t result = 0;
    const Bytes image = back.Decode(pictures[t], &result);
    ASSERT_FALSE(image.empty()) << "picture " << t << " refused: " << result;
    const double psnr = Psnr(UyvyLuma(image).data(), theirs.data() + frame * t, luma);
    EXPECT_GT(psnr, t % 10 == 0 ? 40.0 : predictedFloor) << "picture " << t;
  }
}

TEST(PeripheryReaders, FfmpegsMpeg1StreamIsRebuiltAsFfmpegDecodesIt) {
  if (!dvr::testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  ScratchDir dir;
  const FfmpegStream f = FfmpegEncode(dir, 20, "-c:v mpeg1video -bf 0 -g 10 -q:v 3 -threads 1 -f mpeg1video", "mpegvideo");
  const std::vector<Bytes> pictures = SplitPictures(f.stream, 0x00, 0xB8, [](std::uint8_t c) {
    return c == 0x00 || c == 0xB3 || c == 0xB7 || c == 0xB8;
  });
  ASSERT_EQ(pictures.size(), 20u);
  ReadBack back(kFormatMpeg1, f.stream);
  ASSERT_NE(back.stream, nullptr);
  EXPECT_NEAR(back.stream->Format().frameRate, 29.97, 1e-9);
  MatchFfmpeg(back, pictures, f.decoded, 35.0);
}

// ffmpeg's MPEG-4 pictures behind our writer's layer header (ffmpeg's own
// layer header, and the headers it repeats before I pictures, left out).
// One thread: with more, ffmpeg cuts its pictures into video packets, which
// our layer header (and our reader) leave out.
TEST(PeripheryReaders, FfmpegsMpeg4PicturesAreRebuiltAsFfmpegDecodesThem) {
  if (!dvr::testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  ScratchDir dir;
  const FfmpegStream f = FfmpegEncode(dir, 20, "-c:v mpeg4 -bf 0 -g 10 -q:v 3 -threads 1 -f m4v", "m4v");
  const std::vector<Bytes> pictures = SplitPictures(f.stream, 0xB6, 0xB3, [](std::uint8_t c) {
    return c <= 0x2F || c == 0xB0 || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB6;
  });
  ASSERT_EQ(pictures.size(), 20u);
  const Bytes vol = BuildBoxVolHeader(352, 240, 30000.0 / 1001);
  ReadBack back(kFormatMpeg4, Joined(vol, pictures));
  ASSERT_NE(back.stream, nullptr);
  EXPECT_EQ(back.stream->Format().widthMb, 22);
  // ffmpeg alternates the rounding of half-sample averages from one P
  // picture to the next, which our reconstruction does not follow: its P
  // pictures drift further.
  MatchFfmpeg(back, pictures, f.decoded, 24.0);
}

// Hostile input: every read is bounded by the input, a damaged stream is
// refused, and nothing crashes (the sanitizers watch). Each picture is cut
// short and has bytes flipped, many times over.
TEST(PeripheryReaders, DamagedStreamsAreRefusedWithoutReadingPastThem) {
  for (const int code : {kFormatMpeg1, kFormatMpeg2, kFormatH261, kFormatH263, kFormatMpeg4}) {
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

// Headers the readers refuse: MPEG frame-rate codes that name no rate, and
// H.263 source formats that name no picture size.
TEST(PeripheryReaders, HeadersThatNameNoRateOrSizeAreRefused) {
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
    if (c.expected != kParseDone) {
      EXPECT_EQ(bits, 0u) << "rolled back";
    }
    // Fewer than 1024 bits: need more data, even though the header is shorter.
    reader->SetInput(h.data(), 127);
    EXPECT_EQ(reader->ParseSequenceHeader(&bits), kParseNeedData);
    reader->Release();
  }
  // H.263 source formats 0 and 5-7 name no baseline size: refused, not read as 16CIF.
  for (int sourceFormat = 0; sourceFormat < 8; ++sourceFormat) {
    Bytes h = {0, 0, 0x80, 0x02, static_cast<std::uint8_t>(0x00 | sourceFormat << 2), 0x02, 0x00, 0x00};
    h.resize(64, 0);
    FormatBlock format = UnsetFormatBlock(kFormatH263, 0);
    PictureRecord picture{};
    CoefficientRecord coefficients{};
    CBitstreamReader* reader = nullptr;
    ASSERT_EQ(CreateBitstreamReader(&reader, &format, &picture, &coefficients), kCreateDone);
    reader->SetInput(h.data(), static_cast<std::uint32_t>(h.size()));
    std::uint32_t bits = 0;
    const bool named = sourceFormat >= 1 && sourceFormat <= 4;
    EXPECT_EQ(reader->ParseSequenceHeader(&bits), named ? kParseDone : kParseNotHere) << sourceFormat;
    static constexpr int kWidths[5] = {0, 8, 11, 22, 44};
    if (named) {
      EXPECT_EQ(format.widthMb, kWidths[sourceFormat]);
    }
    reader->Release();
  }
  EXPECT_EQ(TimeCodeToNumber(0u << 19 | 0u << 13 | 1u << 12 | 3u << 6 | 4u, 25.0), 79u);
  EXPECT_EQ(TimeCodeToNumber(1u << 19 | 1u << 12, 25.0), 90000u);
}

}  // namespace
}  // namespace dvr::usb::test
