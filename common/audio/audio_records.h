#pragma once
// The audio files of a box: an index ("A<box><channel><number>.INX") and its
// mirror (".IDM"), each an AudioIdxHeader and one AudioIdxEntry per block, and
// the sound itself, a WAVE file (".BOX") of 8-bit mono samples. The search
// program and the network server read these byte for byte.
#include <cstdint>
#include <optional>
#include <string>

#include "base/systemtime.h"

namespace dvr::audio {

inline constexpr uint32_t kAudioIndexMagic = 0x42584449;  // "IDXB"
inline constexpr uint32_t kRates[4] = {8000, 11025, 22050, 44100};
// The box head keeps the number of a camera's audio file sets in a byte.
inline constexpr uint32_t kMaxAudioFileNumber = 255;

#pragma pack(push, 1)
// u16 year, then month, day, hour, minute, second bytes, then u16 milliseconds.
struct AudioTime {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint16_t milliseconds;
};
struct AudioIdxHeader {
  uint32_t magic;       // 0: "IDXB"
  uint32_t blocks;      // 4: number of entries
  uint32_t zero;        // 8
  uint8_t rateIndex;    // 12: 0 8000, 1 11025, 2 22050, 3 44100
  uint8_t channel;      // 13: 0-15
  AudioTime lastBlock;  // 14: time of the last block
  AudioTime firstBlock; // 23: time of the first block
};
struct AudioIdxEntry {
  uint32_t offset;  // 0: bytes of the set's data chunk before this block
  uint32_t length;  // 4
  AudioTime start;  // 8
  AudioTime end;    // 17: when the block was taken
};
#pragma pack(pop)
static_assert(sizeof(AudioTime) == 9);
static_assert(sizeof(AudioIdxHeader) == 32);
static_assert(offsetof(AudioIdxHeader, lastBlock) == 14);
static_assert(offsetof(AudioIdxHeader, firstBlock) == 23);
static_assert(sizeof(AudioIdxEntry) == 26);
static_assert(offsetof(AudioIdxEntry, end) == 17);

AudioTime PackTime(const SYSTEMTIME& t);
// `t` moved back by `ms` milliseconds on the calendar (second, minute, hour
// and date roll back as needed; no time-zone shift).
SYSTEMTIME TimeMinusMs(const SYSTEMTIME& t, uint32_t ms);
// 0-3 for the four rates; nullopt for any other rate.
std::optional<uint8_t> RateIndexOf(uint32_t rate);
// Bytes of 16-bit samples in the audio board's capture double buffer.
uint32_t BoardCaptureBufferSize(uint32_t rate);
// Milliseconds of `bytes` of stored sound at `bytes_per_second`.
uint16_t BlockDurationMs(uint32_t bytes, uint32_t bytes_per_second);

// "<folder>\A%05d%02d%03d.<ext>" of box, channel, file number.
std::string AudioFileName(const std::string& folder, uint32_t box, int channel, uint32_t number, const char* ext);

// Audio board samples (16-bit little-endian) to unsigned 8-bit: the high
// byte with its top bit inverted. `out` holds bytes / 2.
void Convert16To8(const uint8_t* in, uint32_t bytes, uint8_t* out);
// Some examined sample (every `stride`-th byte) lies outside [128 - L, 128 + L].
bool IsLoud(const uint8_t* samples, uint32_t size, int level, uint32_t stride);

}  // namespace dvr::audio
