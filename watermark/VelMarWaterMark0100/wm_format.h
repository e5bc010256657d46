#pragma once
// The fragile watermark that 24-bit bitmaps carry.
//
// Layout read by the embedder and the checker alike: the pixel data always
// starts at byte 54, and its length L is the info header's image size (bytes
// 34-37), or file size - pixel offset (bytes 2-5 and 10-13) when that is 0.
// The data is read as rows of 3-byte pixels (blue, green, red), each row
// padded to a multiple of 4 bytes as bitmaps store them: the padding bytes
// are no part of the picture, carry no mark and are never checked (a tool
// that saves the picture again may write them otherwise). A pixel whose
// bytes do not all lie within L is not read.
//
// A pixel's phase is (column + memory row) mod 2. The least significant bits
// of a phase-0 pixel's channels (bit 0 blue, bit 1 green, bit 2 red) equal
// kParityPattern; those of a phase-1 pixel equal its complement. Marking
// changes a channel by at most 1: an odd value that must become even goes up
// when it is below kCeiling and down otherwise (so 255 becomes 254); an even
// value that must become odd goes down, except 0, which becomes 1.
//
// The mark shows edits, not forgery: these constants are no secret, so anyone
// can mark an edited picture again.
#include <cstdint>
#include <functional>

namespace dvr::wm {

inline constexpr uint8_t kParityPattern = 0b101;  // blue 1, green 0, red 1
inline constexpr uint8_t kCeiling = 128;
inline constexpr uint32_t kHeadersSize = 54;      // file header + 40-byte info header
inline constexpr int kMaxRegions = 100;

// Progress of a check, as (code, value), in this order: kScanStart 0, then
// kScanProgress with each new percentage, kScanEnd 100; when pixels failed,
// kClusterStart 0, kClusterProgress with each new percentage, kClusterEnd 100.
enum WmNotice : int {
  kScanStart = 1,
  kClusterStart = 2,
  kScanProgress = 3,
  kClusterProgress = 4,
  kScanEnd = 5,
  kClusterEnd = 6,
};
using WmProgress = std::function<void(int code, int value)>;

}  // namespace dvr::wm
