// The box's path end to end: camera pictures coded by the simulated chip,
// transcoded to bare MPEG-4 pictures and decoded to UYVY as the device does
// it, then checked with ffmpeg (strictly, every picture), against the
// camera's source, against our own decode, and through the box kind's
// decoder. PSNR floors (luma): ffmpeg's decode against the source 45 dB; our
// decode against ffmpeg's 40 dB on I pictures and 35 dB at the end of each
// group of pictures.
#include <gtest/gtest.h>

#include <sstream>

#include "codec/box_vol.h"
#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "picture.h"
#include "test_streams.h"
#include "testing/tool_output.h"

namespace dvr::usb::test {
namespace {

constexpr int kPictures = 60, kTranscodeGop = 15;
constexpr double kSourceFloor = 45.0, kIntraMatchFloor = 40.0, kGopEndMatchFloor = 35.0;

struct Transcoded {
  std::vector<Bytes> ours;  // our UYVY decode
  std::vector<Bytes> bare;  // the bare MPEG-4 pictures
  Bytes stream;             // shared layer header + pictures
};

Transcoded TranscodeAll(const CodedPictures& coded, int width, int height, std::uint32_t flags = 3) {
  Transcoded d;
  BoxPath path(coded.descriptor, kFormatMpeg4, flags);
  EXPECT_NE(path.stream, nullptr);
  if (!path.stream) return d;
  if (flags & 1) d.stream = BuildBoxVolHeader(width, height, path.stream->Format().frameRate);
  path.stream->SetText("camera 3");
  for (const Bytes& picture : coded.pictures) {
    Bytes out, image(static_cast<std::size_t>(width) * height * 2);
    EXPECT_EQ(path.Transcode(picture, &out, &image), kStreamProduced);
    EXPECT_GT(out.size(), 0u);
    d.stream.insert(d.stream.end(), out.begin(), out.end());
    d.bare.push_back(std::move(out));
    d.ours.push_back(std::move(image));
  }
  return d;
}

// ffmpeg's strict decode of `file`: the frame lines, or the failure.
std::vector<std::string> StrictFrames(const std::string& file) {
  int status = -1;
  const std::string crc = dvr::testing::ToolOutput(
      "ffmpeg -nostdin -v error -err_detect explode -f m4v -c:v mpeg4 -i " + file + " -f framecrc - 2>&1", &status);
  EXPECT_EQ(status, 0) << crc;
  std::vector<std::string> frames;
  std::istringstream in(crc);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    frames.push_back(line);
  }
  return frames;
}

// UYVY picture with `luma` and neutral chroma (enough for the stamp reader).
Bytes LumaAsUyvy(const std::uint8_t* luma, std::size_t pixels) {
  Bytes out(pixels * 2, 128);
  for (std::size_t i = 0; i < pixels; ++i) out[2 * i + 1] = luma[i];
  return out;
}

TEST(BoxTranscode, FfmpegDecodesEveryPictureStrictlyAndMatchesOurs) {
  if (!dvr::testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{352, 240}, Case{704, 576}}) {
    const CodedPictures coded = CodeCameraPictures(c.width, c.height, kPictures, kFormatMpeg4, kTranscodeGop);
    ASSERT_EQ(coded.pictures.size(), static_cast<std::size_t>(kPictures));
    const Transcoded d = TranscodeAll(coded, c.width, c.height);
    ScratchDir dir;
    WriteFile(dir.File("in.m4v"), d.stream);
    EXPECT_EQ(StrictFrames(dir.File("in.m4v")).size(), static_cast<std::size_t>(kPictures)) << c.width;

    dvr::testing::ToolOutput("ffmpeg -nostdin -v error -f m4v -c:v mpeg4 -i " + dir.File("in.m4v") +
                             " -f rawvideo -pix_fmt yuv420p " + dir.File("out.yuv") + " 2>&1");
    const Bytes theirs = ReadFile(dir.File("out.yuv"));
    const std::size_t luma = static_cast<std::size_t>(c.width) * c.height, frame = luma * 3 / 2;
    ASSERT_EQ(theirs.size(), frame * kPictures);

    DecoderHandle box(CreateDecoder(2));
    ASSERT_TRUE(box && box->Open(c.width, c.height, kPictureYuy2, 1));
    Bytes yuy2(luma * 2);
    for (int t = 0; t < kPictures; ++t) {
      const std::uint8_t* ffmpeg = theirs.data() + frame * t;
      const Bytes ours = UyvyLuma(d.ours[t]);
      const Bytes source = UyvyLuma(coded.sources[t]);
      EXPECT_GT(Psnr(ffmpeg, source.data(), luma), kSourceFloor) << c.width << " picture " << t;
      const bool intra = t % kTranscodeGop == 0, gopEnd = t % kTranscodeGop == kTranscodeGop - 1;
      if (intra || gopEnd) {
        EXPECT_GT(Psnr(ffmpeg, ours.data(), luma), intra ? kIntraMatchFloor : kGopEndMatchFloor)
            << c.width << " picture " << t;
      }
      // The drawn frame counter reads back, in order.
      const auto stamp = sim::ReadFrameStamp(LumaAsUyvy(ffmpeg, luma).data(), c.width, c.height);
      ASSERT_TRUE(stamp.has_value()) << t;
      EXPECT_EQ(stamp->camera, 3);
      EXPECT_EQ(stamp->frame, t);
      // The same bare pictures through the box kind's decoder.
      ASSERT_TRUE(box->Decode(d.bare[t].data(), yuy2.data(), static_cast<std::uint32_t>(d.bare[t].size()))) << t;
      Bytes boxLuma(luma);
      for (std::size_t i = 0; i < luma; ++i) boxLuma[i] = yuy2[2 * i];
      EXPECT_GT(Psnr(boxLuma.data(), ffmpeg, luma), 50.0) << t;
    }
  }
}

TEST(BoxTranscode, StreamWithItsOwnHeadersDecodesStrictly) {
  if (!dvr::testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  // Flags 0: layer header at the start, group header and user data (text
  // and parameter block) before every I picture.
  const CodedPictures coded = CodeCameraPictures(176, 144, 40, kFormatMpeg4, 10);
  CGo7007Stream* s = nullptr;
  CGo7007Stream::CreateStream(&s, 68, 4, 0, nullptr);
  ASSERT_NE(s, nullptr);
  Bytes stream(256);
  std::uint32_t header = 0;
  ASSERT_EQ(s->StartSequence(nullptr, &header, stream.data(), 256, nullptr, coded.descriptor.data(),
                             static_cast<std::uint32_t>(coded.descriptor.size())),
            0u);
  stream.resize(header);
  ASSERT_EQ(s->StartPictures(kPixelUyvy, 2, 3, nullptr, nullptr, 0, nullptr, -1), 0u);
  s->SetText("Front door");
  Bytes out(65536);
  for (const Bytes& p : coded.pictures) {
    PictureIo io;
    std::uint32_t sizes[4];
    io.input = p.data();
    io.inputLength = static_cast<std::uint32_t>(p.size());
    io.output = out.data();
    io.outputCapacity = 65536;
    io.sizes = sizes;
    io.sizeEntries = 4;
    s->TranscodePicture(io);
    ASSERT_EQ(sizes[0], 1u);
    stream.insert(stream.end(), out.begin(), out.begin() + sizes[1]);
  }
  CGo7007Stream::DestroyStream(s);
  ScratchDir dir;
  WriteFile(dir.File("headers.m4v"), stream);
  EXPECT_EQ(StrictFrames(dir.File("headers.m4v")).size(), 40u);
}

TEST(BoxTranscode, RawFormatReproducesTheChipsPictures) {
  const CodedPictures coded = CodeCameraPictures(352, 240, 20, kFormatRaw, 10);
  ASSERT_EQ(coded.pictures.size(), 20u);
  BoxPath path(coded.descriptor, kFormatRaw);
  ASSERT_NE(path.stream, nullptr);
  for (std::size_t t = 0; t < coded.pictures.size(); ++t) {
    Bytes out, image(352 * 240 * 2);
    path.Transcode(coded.pictures[t], &out, &image);
    EXPECT_EQ(out, coded.pictures[t]) << t;
    const auto stamp = sim::ReadFrameStamp(image.data(), 352, 240);
    ASSERT_TRUE(stamp.has_value()) << t;
    EXPECT_EQ(stamp->frame, static_cast<std::int64_t>(t));
  }
}

}  // namespace
}  // namespace dvr::usb::test
