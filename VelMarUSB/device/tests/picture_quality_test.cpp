// What the box's camera shows, as an outside decoder sees it: the device's
// frames of the simulated box at quantiser 2, decoded by ffmpeg, against the
// pictures the box's camera gave its chip, luma sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device_fixture.h"
#include "drives/test_root.h"
#include "testing/tool_output.h"

namespace dvr::usb {
namespace {

using testing::BoxConfig;
using testing::DeviceTest;

namespace fs = std::filesystem;

double LumaPsnr(const std::uint8_t* uyvy, const std::uint8_t* luma, int width, int height) {
  double sum = 0;
  for (int i = 0; i < width * height; ++i) {
    const double d = uyvy[2 * i + 1] - luma[i];
    sum += d * d;
  }
  const double mse = sum / (width * height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class PictureQualityTest : public DeviceTest {};

// A counter that changes every frame and a bar that moves: the pictures
// whose changing blocks the chip once left grey. Format code 4 over the
// recorder's minute; H.263 (code 3, PAL CIF) over ten seconds.
TEST_F(PictureQualityTest, OutsideDecodesMatchTheCamerasPicturesAtQuantiserTwo) {
  ASSERT_TRUE(dvr::testing::HaveTool("ffmpeg"));
  const struct {
    int code, width, height, seconds;
    const char* demuxer;
  } cases[] = {{4, 352, 240, 60, "m4v"}, {3, 352, 288, 10, "h263"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    EncoderConfig c = BoxConfig(15);
    c.SetU8(cfg::kFormatCode, static_cast<std::uint8_t>(k.code));
    c.SetU32(cfg::kWidth, static_cast<std::uint32_t>(k.width));
    c.SetU32(cfg::kHeight, static_cast<std::uint32_t>(k.height));
    c.SetU32(cfg::kSourceHeight, k.height == 288 ? 576 : 480);
    c.SetU32(cfg::kBitRate, 0);
    for (auto f : {cfg::kFixedQI, cfg::kFixedQP, cfg::kFixedQB}) c.SetU8(f, 2);
    auto d = Make();
    Configure(*d, c);
    ProbeOutsideClock(*d);
    ASSERT_EQ(d->StartEncoder(), kGoOk);
    ASSERT_EQ(box_.Encoder().quantiserP, 2);
    clock_.SetAutoAdvance(false);
    const int step = box_.Encoder().structure == 1 ? 2 : 1;
    dvr::testing::ScopedMachineRoot dir;  // a temporary folder, removed afterwards
    const fs::path stream = dir.path() / "box.stream", decoded = dir.path() / "box.yuv";
    std::ofstream out(stream, std::ios::binary);
    std::vector<std::vector<std::uint8_t>> sources;
    for (int ms = 0; ms < k.seconds * 1000; ms += 100) {
      clock_.Advance(100);
      for (;;) {
        FrameRead f = Blank(kNoSecondHeader, k.width * 2);  // the sequence header in front of the first frame
        if (d->ReadFrame(&f) != kGoDelivered) break;
        sources.push_back(box_.SourcePicture(static_cast<std::uint32_t>(f.picture.number) * step));
        ASSERT_EQ(sources.back().size(), static_cast<std::size_t>(k.width * k.height * 2)) << f.picture.number;
        out.write(reinterpret_cast<const char*>(bitstream_.data()), f.length);
      }
    }
    out.close();
    d->StopEncoder();
    clock_.SetAutoAdvance(true);
    ASSERT_GE(sources.size(), static_cast<std::size_t>(k.seconds * 24));
    int status = -1;
    const std::string command = "ffmpeg -v error -y -f " + std::string(k.demuxer) + " -i '" + stream.string() +
                                "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + decoded.string() + "' 2>&1";
    const std::string said = dvr::testing::ToolOutput(command, &status);
    ASSERT_EQ(status, 0) << said;
    std::ifstream in(decoded, std::ios::binary);
    const std::vector<std::uint8_t> yuv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t plane = static_cast<std::size_t>(k.width) * k.height, picture = plane * 3 / 2;
    ASSERT_EQ(yuv.size(), picture * sources.size()) << "one decoded picture for each frame";
    double worst = 99;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const double psnr = LumaPsnr(sources[i].data(), yuv.data() + picture * i, k.width, k.height);
      if (psnr < worst) worst = psnr, worstAt = i;
    }
    EXPECT_GE(worst, 35.0) << "frame " << worstAt << " of " << sources.size();
  }
}

}  // namespace
}  // namespace dvr::usb
