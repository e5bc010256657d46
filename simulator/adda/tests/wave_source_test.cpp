#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "adda/adda_card.h"
#include "adda/wave_io.h"

namespace dvr::sim {
namespace {

namespace fs = std::filesystem;

class WaveSourceTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("wave_src_" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const char* name, const std::string& bytes) {
    std::string p = (dir / name).string();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }
};

TEST_F(WaveSourceTest, DamagedFilesAreRefused) {
  std::string header("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 36);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.wav", ""},
      {"text.wav", "hello, not a wave file at all"},
      {"nodata.wav", header},
      {"huge_chunk.wav", header + std::string("data\xff\xff\xff\x7f", 8) + "\x01"},  // one byte only
      {"float.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x40\x1f\0\0\0\0\0\0\x04\0\x20\0", 36) +
                        std::string("data\x04\0\0\0\0\0\0\0", 12)},
  };
  for (const Case& c : cases) {
    WaveClip clip;
    EXPECT_FALSE(ReadWaveClip(Write(c.name, c.bytes), &clip)) << c.name;
  }
  // A data chunk that claims more than the file holds gives what is there.
  WaveClip clip;
  ASSERT_TRUE(ReadWaveClip(Write("short.wav", header + std::string("data\xff\xff\0\0\x10\x00\x20\x00", 12)), &clip));
  EXPECT_EQ(clip.samples, (std::vector<int16_t>{0x10, 0x20}));
  EXPECT_EQ(clip.rate, 8000u);
}

TEST_F(WaveSourceTest, ChannelSamplesAWaveFileFromTheScenario) {
  std::string path = (dir / "src.wav").string();
  {
    WaveSink sink;
    ASSERT_TRUE(sink.Open(path, 8000));
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = int16_t(i * 30 - 15000);
    sink.Append(ramp.data(), ramp.size());
  }
  VirtualClock clock;
  auto scenario = std::make_shared<Scenario>();
  ASSERT_TRUE(scenario->Parse("audio 4 wave " + path + "\n"));
  AddaCard card(clock, scenario);
  uint32_t w[3] = {16 + 3, 0, ((0x800 / 4 - 1) << 16)};  // A/D channel 3, 2 KB ring
  card.IoControl(adda::kIoctlDmaStart, w);
  ASSERT_EQ(card.RingBytes(19), 0x800u);
  card.WriteRegister(0x804, (3u << 16) | 1041 | 0xA0008000u | 0x200000u);  // about 8000 Hz
  clock.Advance(100);
  card.ReadRegister(0x88C);  // any access brings the card up to the present
  const uint8_t* ring = card.DmaMemory() + adda::kAdcBufferOffset + 3 * adda::kDmaBufferSize;
  // 100 ms is about 800 samples: the ring's first 2 KB hold the start of the ramp.
  for (int i : {0, 1, 500, 799})
    EXPECT_NEAR(int16_t(ring[2 * i] | ring[2 * i + 1] << 8), i * 30 - 15000, 30) << i;
  EXPECT_GT(card.Register(0x88C), 100u);  // peak of the completed half
}

}  // namespace
}  // namespace dvr::sim
