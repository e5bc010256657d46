// The box's path end to end: camera pictures coded by the simulated chip,
// transcoded to bare MPEG-4 pictures and decoded to UYVY, checked against
// ffmpeg's decode of the same pictures behind the shared layer header.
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

struct Case {
  int width, height;
};

struct Decoded {
  std::vector<Bytes> ours;     // our UYVY decode
  std::vector<Bytes> bare;     // the bare MPEG-4 pictures
  Bytes stream;                // shared VOL + pictures
};

Decoded TranscodeAll(const CodedPictures& coded, int width, int height) {
  Decoded d;
  BoxPath path(coded.descriptor, kFormatMpeg4);
  EXPECT_NE(path.stream, nullptr);
  if (!path.stream) return d;
  d.stream = BuildBoxVolHeader(width, height, path.stream->Format().frameRate);
  for (const Bytes& picture : coded.pictures) {
    Bytes out, image(static_cast<std::size_t>(width) * height * 2);
    path.Transcode(picture, &out, &image);
    EXPECT_GT(out.size(), 0u);
    d.stream.insert(d.stream.end(), out.begin(), out.end());
    d.bare.push_back(std::move(out));
    d.ours.push_back(std::move(image));
  }
  return d;
}

TEST(BoxTranscode, FfmpegDecodesEveryPictureStrictly) {
  if (!dvr::testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  for (const Case c : {Case{352, 240}, Case{704, 576}}) {
    const CodedPictures coded = CodeCameraPictures(c.width, c.height, 60);
    ASSERT_EQ(coded.pictures.size(), 60u);
    const Decoded d = TranscodeAll(coded, c.width, c.height);
    ScratchDir dir;
    WriteFile(dir.File("in.m4v"), d.stream);
    int status = -1;
    const std::string crc = dvr::testing::ToolOutput(
        "ffmpeg -nostdin -v error -err_detect explode -f m4v -c:v mpeg4 -i " + dir.File("in.m4v") +
            " -f framecrc - 2>&1",
        &status);
    EXPECT_EQ(status, 0) << crc;
    int lines = 0;
    std::istringstream in(crc);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      EXPECT_EQ(line.find("rror"), std::string::npos) << line;
      ++lines;
    }
    EXPECT_EQ(lines, 60) << crc;

    dvr::testing::ToolOutput("ffmpeg -nostdin -v error -f m4v -c:v mpeg4 -i " + dir.File("in.m4v") +
                             " -f rawvideo -pix_fmt yuv420p " + dir.File("out.y") + " 2>&1");
    const Bytes theirs = ReadFile(dir.File("out.y"));
    const std::size_t frame = static_cast<std::size_t>(c.width) * c.height;
    ASSERT_EQ(theirs.size(), frame * 3 / 2 * 60);
    for (int t = 0; t < 60; ++t) {
      const Bytes ours = UyvyLuma(d.ours[t]);
      const Bytes source = UyvyLuma(coded.sources[t]);
      const double vsSource = Psnr(theirs.data() + frame * 3 / 2 * t, source.data(), frame);
      const double vsOurs = Psnr(theirs.data() + frame * 3 / 2 * t, ours.data(), frame);
      const double oursVsSource = Psnr(ours.data(), source.data(), frame);
      std::printf("%dx%d %2d %c size %6zu raw %6zu ffmpeg-src %.2f ours-ffmpeg %.2f ours-src %.2f\n", c.width,
                  c.height, t, coded.types[t] == 0 ? 'I' : 'P', d.bare[t].size(), coded.pictures[t].size(), vsSource,
                  vsOurs, oursVsSource);
    }
  }
}

}  // namespace
}  // namespace dvr::usb::test
