#pragma once
// What the overlay board library needs of the board's driver: open
// "\\.\ZEP_LITE0" and issue its six device control calls. The simulated
// overlay and TV-out board implements it.
#include <cstdint>
#include <memory>
#include <string_view>

namespace dvr::zep {

inline constexpr uint32_t kIoctlCommand = 0xA00A2404;  // generic five-word command block
inline constexpr uint32_t kIoctlModeSelect = 0xA00A2408;
inline constexpr uint32_t kIoctlDetailInfo = 0xA00A240C;
inline constexpr uint32_t kIoctlSearch = 0xA00A2410;
inline constexpr uint32_t kIoctlOsdSet = 0xA00A2414;
inline constexpr uint32_t kIoctlOsdClear = 0xA00A2418;

// The command block, sent and received in place; offsets in bytes.
inline constexpr size_t kBlockSize = 1160;
inline constexpr size_t kOffOperation = 24;  // 20 read, 21 write
inline constexpr size_t kOffCommand = 28;
inline constexpr size_t kOffSecond = 32;
inline constexpr size_t kOffThird = 36;
inline constexpr size_t kOffFourth = 40;
inline constexpr size_t kOffValues = 48;  // sixteen 32-bit values (mode select)
inline constexpr size_t kOffResult = 568;

// On-screen text: 16 zero bytes, column, row, text length and the text.
struct ZepOsdRecord {
  uint8_t reserved[16];
  uint32_t x;
  uint32_t y;
  uint32_t length;
  uint32_t pad;  // keeps the text pointer on its natural boundary
  const char* text;
};
static_assert(sizeof(ZepOsdRecord) == 40);
inline constexpr uint32_t kMaxOsdText = 64;

inline constexpr size_t kDetailSize = 40;

inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorInvalidParameter = 87;

class ZepDevice {
 public:
  virtual ~ZepDevice() = default;
  // 0 or a Windows error code. Safe to call from several threads.
  virtual uint32_t IoControl(uint32_t code, const void* in, uint32_t in_len, void* out,
                             uint32_t out_len, uint32_t* returned) = 0;
};

class ZepDriver {
 public:
  virtual ~ZepDriver() = default;
  virtual uint32_t Open(std::string_view name, std::unique_ptr<ZepDevice>* device) = 0;
};

}  // namespace dvr::zep
