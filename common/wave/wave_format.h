#pragma once
// The format record of a WAVE file and the result codes of the wave classes.
#include <cstdint>

namespace dvr {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = int32_t(0x800401F0u);

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;  // extra bytes after the record (not for PCM)
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// 8-bit mono PCM at `rate`: block alignment 1, bytes per second = rate.
inline WAVEFORMATEX PcmFormat8Mono(uint32_t rate) {
  return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, rate, rate, 1, 8, 0};
}

// The sixteen capture formats by index: the rate by index / 4 (8000, 11025,
// 22050, 44100 Hz), the sample kind by index % 4 (8-bit mono, 16-bit mono,
// 8-bit stereo, 16-bit stereo). Fills `*format` as PCM (block alignment
// bits / 8 x channels, average bytes per second block alignment x rate) and
// `*bytesPerSecond` with bits x channels x rate / 8. Indices past 15 wrap.
void FillWaveFormat(unsigned index, WAVEFORMATEX* format, uint32_t* bytesPerSecond);

}  // namespace dvr
