// The box's path for the standard syntaxes besides MPEG-4: camera pictures
// coded by the simulated chip, shaped for the format code, transcoded and
// decoded as the device does it, then read by ffmpeg strictly (one line per
// picture, no error), probed by ffprobe for codec and picture types, and
// compared with the camera's source and with our own decode. PSNR floors
// (luma, every picture): against the source 45 dB (H.263 36 dB: where the
// camera's content moves fast the simulated chip's P pictures lose up to
// 10 dB within H.263's vector and level limits); our decode against
// ffmpeg's 50 dB. Motion JPEG pictures are also read one by one by
// ImageMagick.
#include <gtest/gtest.h>

#include <sstream>

#include "codec/bitstream_writer.h"
#include "test_streams.h"
#include "testing/tool_output.h"

namespace dvr::usb::test {
namespace {

constexpr int kPictures = 40, kGop = 15;
constexpr double kMatchFloor = 50.0;

struct Syntax {
  int code;
  const char* demuxer;
  const char* decoder;
  const char* codecName;  // as ffprobe names it
  double sourceFloor;
  const char* pixelFormat = "yuv420p";  // ffmpeg's output, without a range conversion
};
constexpr Syntax kMpeg1{kFormatMpeg1, "mpegvideo", "mpeg1video", "mpeg1video", 45.0};
constexpr Syntax kMpeg2{kFormatMpeg2, "mpegvideo", "mpeg2video", "mpeg2video", 45.0};
constexpr Syntax kH263{kFormatH263, "h263", "h263", "h263", 36.0};
constexpr Syntax kJpeg{kFormatJpeg, "mjpeg", "mjpeg", "mjpeg", 45.0, "yuvj420p"};

struct Size {
  int width, height;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ',') line.pop_back();  // some versions end csv lines with a comma
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// The sequence header a player needs in front of the device's bare pictures.
Bytes SequenceHeader(const CGo7007Stream& stream, int code) {
  FormatBlock format = stream.Format();
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamWriter* w = nullptr;
  Bytes header(1024);
  if (CreateBitstreamWriter(&w, &format, &picture, &coefficients, static_cast<std::int8_t>(code)) != 0) return {};
  w->SetOutput(header.data(), static_cast<std::uint32_t>(header.size()));
  header.resize(static_cast<std::size_t>(w->WriteSequenceHeader()) / 8);
  w->Release();
  return header;
}

void CheckThroughFfmpeg(const Syntax& syntax, Size size) {
  SCOPED_TRACE(std::string(syntax.codecName) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
  const bool intraOnly = syntax.code == kFormatJpeg;
  const CodedPictures coded =
      CodeCameraPictures(size.width, size.height, kPictures, syntax.code, intraOnly ? 1 : kGop);
  ASSERT_EQ(coded.pictures.size(), static_cast<std::size_t>(kPictures));
  BoxPath path(coded.descriptor, syntax.code);
  ASSERT_NE(path.stream, nullptr);
  Bytes stream = SequenceHeader(*path.stream, syntax.code);
  std::vector<Bytes> ours, written;
  for (const Bytes& picture : coded.pictures) {
    Bytes out, image(static_cast<std::size_t>(size.width) * size.height * 2);
    ASSERT_EQ(path.Transcode(picture, &out, &image), kStreamProduced);
    ASSERT_GT(out.size(), 0u);
    stream.insert(stream.end(), out.begin(), out.end());
    written.push_back(std::move(out));
    ours.push_back(std::move(image));
  }
  ScratchDir dir;
  const std::string file = dir.File("in.bin");
  WriteFile(file, stream);
  const std::string input = std::string(" -f ") + syntax.demuxer + " -c:v " + syntax.decoder + " -i " + file;

  int status = -1;
  const std::string crc =
      dvr::testing::ToolOutput("ffmpeg -nostdin -v error -err_detect explode" + input + " -f framecrc - 2>&1", &status);
  EXPECT_EQ(status, 0) << crc;
  EXPECT_EQ(crc.find("rror"), std::string::npos) << crc;
  EXPECT_EQ(Lines(crc).size(), static_cast<std::size_t>(kPictures)) << crc;

  const std::string codec = dvr::testing::ToolOutput(std::string("ffprobe -v error -f ") + syntax.demuxer + " -i " +
                                                     file + " -show_entries stream=codec_name -of csv=p=0");
  EXPECT_EQ(Lines(codec), std::vector<std::string>{syntax.codecName});
  const std::vector<std::string> types = Lines(dvr::testing::ToolOutput(
      std::string("ffprobe -v error -f ") + syntax.demuxer + " -i " + file +
      " -show_entries frame=pict_type -of csv=p=0"));
  ASSERT_EQ(types.size(), static_cast<std::size_t>(kPictures));
  for (int t = 0; t < kPictures; ++t)
    EXPECT_EQ(types[t], intraOnly || coded.types[t] == kPictureI ? "I" : "P") << "picture " << t;

  dvr::testing::ToolOutput("ffmpeg -nostdin -v error" + input + " -vsync passthrough -f rawvideo -pix_fmt " +
                           syntax.pixelFormat + " " + dir.File("out.yuv") + " 2>&1");
  const Bytes theirs = ReadFile(dir.File("out.yuv"));
  const std::size_t luma = static_cast<std::size_t>(size.width) * size.height, frame = luma * 3 / 2;
  ASSERT_EQ(theirs.size(), frame * kPictures);
  for (int t = 0; t < kPictures; ++t) {
    const std::uint8_t* ffmpeg = theirs.data() + frame * t;
    EXPECT_GT(Psnr(ffmpeg, UyvyLuma(coded.sources[t]).data(), luma), syntax.sourceFloor) << "picture " << t;
    EXPECT_GT(Psnr(ffmpeg, UyvyLuma(ours[t]).data(), luma), kMatchFloor) << "picture " << t;
  }
  // Motion JPEG pictures are JPEG images of their own (every eighth checked).
  if (intraOnly && dvr::testing::HaveTool("identify") && dvr::testing::HaveTool("convert")) {
    const std::string expected = std::to_string(size.width) + "x" + std::to_string(size.height);
    for (int t = 0; t < kPictures; t += 8) {
      const std::string jpeg = dir.File("p" + std::to_string(t) + ".jpg"), png = dir.File("p.png");
      WriteFile(jpeg, written[t]);
      EXPECT_EQ(dvr::testing::ToolOutput("identify -format '%m %wx%h' " + jpeg), "JPEG " + expected) << t;
      int converted = -1;
      dvr::testing::ToolOutput("convert " + jpeg + " " + png + " 2>&1", &converted);
      EXPECT_EQ(converted, 0) << t;
      EXPECT_EQ(dvr::testing::ToolOutput("identify -format '%m %wx%h' " + png), "PNG " + expected) << t;
    }
  }
}

TEST(PeripheryTranscode, MpegVideoDecodesStrictlyInFfmpegAndMatchesOurs) {
  if (!dvr::testing::HaveTool("ffmpeg") || !dvr::testing::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  for (const Syntax& s : {kMpeg1, kMpeg2})
    for (const Size size : {Size{352, 240}, Size{704, 576}}) CheckThroughFfmpeg(s, size);
}

TEST(PeripheryTranscode, H263DecodesStrictlyInFfmpegAndMatchesOurs) {
  if (!dvr::testing::HaveTool("ffmpeg") || !dvr::testing::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  for (const Size size : {Size{176, 144}, Size{352, 288}, Size{704, 576}}) CheckThroughFfmpeg(kH263, size);
}

TEST(PeripheryTranscode, MotionJpegDecodesStrictlyEverywhereAndMatchesOurs) {
  if (!dvr::testing::HaveTool("ffmpeg") || !dvr::testing::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  for (const Size size : {Size{352, 240}, Size{704, 576}}) CheckThroughFfmpeg(kJpeg, size);
}

}  // namespace
}  // namespace dvr::usb::test
