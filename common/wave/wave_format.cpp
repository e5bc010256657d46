/*
 * Derives a PCM format record and its byte rate from one index.
 */
#include "wave/wave_format.h"

namespace dvr {

void FillWaveFormat(unsigned index, WAVEFORMATEX* format, uint32_t* bytesPerSecond) {
  static constexpr uint32_t kRates[4] = {8000, 11025, 22050, 44100};
  // Index 17 gives 17 / 4 = 4, wrapped to rate 0, and kind 1: the same format as index 1.
  const uint32_t rate = kRates[(index / 4) % 4];
  const unsigned kind = index % 4;
  const uint16_t channels = kind >= 2 ? 2 : 1;
  const uint16_t bits = kind % 2 == 1 ? 16 : 8;
  const uint16_t blockAlign = uint16_t(bits / 8 * channels);
  *format = WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, blockAlign * rate, blockAlign, bits, 0};
  *bytesPerSecond = uint32_t(bits) * channels * rate / 8;
}

}  // namespace dvr
