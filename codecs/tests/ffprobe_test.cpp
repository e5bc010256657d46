// Streams written by our encoders are read by an outside tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/velmar_codec.h"
#include "test_pictures.h"
#include "testing/tool_output.h"

namespace dvr {
namespace {

// Writes 20 pictures of each kind as a bare stream and checks what ffprobe reports about the file.
// A machine without ffprobe skips the test instead of failing it.
TEST(Ffprobe, ReadsTheElementaryStreamOfEveryKind) {
  if (!dvr::testing::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("codecs-probe-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A bare stream has no container around it, so ffprobe is told which demuxer to use; codec is
  // the name it must then report.
  struct Case { int kind; const char* demuxer; const char* codec; } cases[] = {
      {0, "mjpeg", "mjpeg"}, {1, "m4v", "mpeg4"}, {2, "m4v", "mpeg4"}, {3, "m4v", "mpeg4"}};
  for (const auto& c : cases) {
    const int w = 352, h = 240, frames = 20;
    EncoderHandle enc(CreateEncoder(c.kind));
    ASSERT_TRUE(enc->SetOption(15));
    ASSERT_TRUE(enc->Open(w, h, 20, kPictureUyvy, 1));
    const auto file = dir / ("kind" + std::to_string(c.kind) + ".bin");
    std::ofstream os(file, std::ios::binary);
    std::vector<std::uint8_t> out(1 << 20);
    for (int t = 0; t < frames; ++t) {
      const auto src = test::MakeUyvy(w, h, t);
      std::uint32_t size = 0;
      std::uint8_t key = 0;
      const int token = enc->Encode(src.data(), out.data(), out.size(), &size, &key, 0);
      ASSERT_NE(token, 0);
      os.write(reinterpret_cast<const char*>(out.data()), size);
      enc->EndEncode(token);
    }
    // Closing flushes the last bytes to the file; without it ffprobe could find too few pictures.
    os.close();
    // ffprobe fills in nb_read_frames only with -count_frames, and 2>&1 puts its error messages
    // into the report that a failed check prints.
    const std::string report = dvr::testing::ToolOutput("ffprobe -v error -f " + std::string(c.demuxer) +
                                   " -count_frames -show_streams '" + file.string() + "' 2>&1");
    EXPECT_NE(report.find(std::string("codec_name=") + c.codec), std::string::npos) << report;
    EXPECT_NE(report.find("width=352"), std::string::npos) << report;
    EXPECT_NE(report.find("height=240"), std::string::npos) << report;
    EXPECT_NE(report.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << report;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dvr
