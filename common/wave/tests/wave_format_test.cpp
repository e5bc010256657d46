// The capture formats by index: rate, channels, bits, block alignment and
// both byte rates, for every index.
#include <gtest/gtest.h>

#include <cstring>

#include "wave/wave_format.h"

namespace dvr {
namespace {

// The expected values are written out as literals, so an error in the formulas cannot hide in the
// test as well. Index 7, for example, has 7 / 4 = 1 for 11025 Hz and 7 % 4 = 3 for 16-bit stereo,
// hence 4 bytes a frame and 44100 bytes a second.
TEST(FillWaveFormat, EveryIndexGivesItsRateAndKind) {
  struct Row {
    unsigned index;
    uint32_t rate;
    uint16_t channels, bits, blockAlign;
    uint32_t avgBytes;
  };
  const Row rows[] = {
      {0, 8000, 1, 8, 1, 8000},      {1, 8000, 1, 16, 2, 16000},    {2, 8000, 2, 8, 2, 16000},
      {3, 8000, 2, 16, 4, 32000},    {4, 11025, 1, 8, 1, 11025},    {5, 11025, 1, 16, 2, 22050},
      {6, 11025, 2, 8, 2, 22050},    {7, 11025, 2, 16, 4, 44100},   {8, 22050, 1, 8, 1, 22050},
      {9, 22050, 1, 16, 2, 44100},   {10, 22050, 2, 8, 2, 44100},   {11, 22050, 2, 16, 4, 88200},
      {12, 44100, 1, 8, 1, 44100},   {13, 44100, 1, 16, 2, 88200},  {14, 44100, 2, 8, 2, 88200},
      {15, 44100, 2, 16, 4, 176400},
  };
  for (const Row& r : rows) {
    // Adds the index to a failure message, since the checks below are the same for each row.
    SCOPED_TRACE(r.index);
    WAVEFORMATEX f{};
    uint32_t bytesPerSecond = 0;
    FillWaveFormat(r.index, &f, &bytesPerSecond);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nSamplesPerSec, r.rate);
    EXPECT_EQ(f.nChannels, r.channels);
    EXPECT_EQ(f.wBitsPerSample, r.bits);
    EXPECT_EQ(f.nBlockAlign, r.blockAlign);
    EXPECT_EQ(f.nAvgBytesPerSec, r.avgBytes);
    EXPECT_EQ(f.cbSize, 0);
    // bits x channels x rate / 8: the same number for whole-byte samples.
    EXPECT_EQ(bytesPerSecond, r.avgBytes);
  }
}

TEST(FillWaveFormat, IndexZeroIsTheRecordersFormat) {
  WAVEFORMATEX f{};
  uint32_t bytesPerSecond = 0;
  FillWaveFormat(0, &f, &bytesPerSecond);
  const WAVEFORMATEX r = PcmFormat8Mono(8000);
  // Comparing raw bytes is sound because WAVEFORMATEX is packed to 18 bytes and has no padding
  // with undefined content.
  EXPECT_EQ(0, std::memcmp(&f, &r, sizeof f));
}

}  // namespace
}  // namespace dvr
