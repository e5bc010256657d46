#pragma once
// The 5164-byte block the driver and its client share: layout and access.
// Both sides and the interrupt path touch it at once, so every byte is read
// and written atomically; wider fields are little-endian byte sequences.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmar2d {

inline constexpr uint32_t kBlockSize = 5164;
inline constexpr uint32_t kBlockTag = 0x52462054;
inline constexpr uint32_t kDriverVersion = 0x04030196;
inline constexpr int kCameras = 16;
inline constexpr int kDecoders = 8;
inline constexpr int kSequenceLength = 100;
inline constexpr uint8_t kEmptyEntry = 0x88;

// A decoder's switching state, as its record holds it.
enum DecoderState : uint8_t {
  kStateStart = 128,     // not switched yet
  kStateSwitch = 64,     // the next camera is being switched in
  kStateWait = 32,       // waiting for the new camera's picture to settle
  kStateFirstPass = 16,  // the first field of a two-pass frame is being captured
  kStateCapturing = 8,   // a frame is being captured
};

namespace off {
inline constexpr uint32_t kTag = 12, kSize = 16, kVersion = 20;
inline constexpr uint32_t kBoardType = 25, kAlarmCode = 26, kAlarmFlags = 39;
inline constexpr uint32_t kAlarmEvent = 295;
inline constexpr uint32_t kSubOp = 307, kUnit = 308, kRegister = 309, kValue = 311, kResult = 315;
inline constexpr uint32_t kFpgaLength = 319, kDmaValues = 327, kFifthByte = 351;
inline constexpr uint32_t kCameraBase = 839, kCameraSize = 169;
inline constexpr uint32_t kDecoderCount = 3543, kDecoderBase = 3544, kDecoderSize = 114;
inline constexpr uint32_t kChipEntries = 4456;  // chip i at +8i; byte 0 of entry 0 is the count
inline constexpr uint32_t kOsdRefresh = 4634, kOsdChipMask = 4635, kOsdLineMask = 4636;
inline constexpr uint32_t kOsdText = 4640;
inline constexpr uint32_t kInputs = 5140, kDebiFailures = 5156, kI2cFailures = 5160;

// Camera record fields.
namespace cam {
inline constexpr uint32_t kEnabled = 0, kLost = 1, kWidth = 2, kTwoPass = 6;
inline constexpr uint32_t kDmaSets = 24, kDmaSetStride = 40;  // 7 words per set
inline constexpr uint32_t kDecoderValues = 132, kChangeFlags = 138;
inline constexpr uint32_t kDmaRunning = 144, kCurrentSet = 145, kReaderHolds = 146;
inline constexpr uint32_t kReaderSet = 147, kLastSet = 148, kFrameRate = 149;
inline constexpr uint32_t kFrameCount = 151, kWindowStart = 152, kSignalFlag = 156;
inline constexpr uint32_t kEventPresent = 157, kEventHandle = 161;
}  // namespace cam
// DMA set words.
namespace dma {
inline constexpr uint32_t kFirstBase = 0, kSecondBase = 4, kProtection = 8, kPitch = 12;
inline constexpr uint32_t kBasePage = 16, kLinesBytes = 20, kStamp = 24;
}  // namespace dma
// Decoder record fields.
namespace dec {
inline constexpr uint32_t kKind = 1, kCamera = 2, kFixed = 3, kPosition = 4, kSequence = 5;
inline constexpr uint32_t kSwitchTime = 106, kState = 110, kPrevState = 111, kDwell = 112;
}  // namespace dec
}  // namespace off

class SharedBlock {
 public:
  uint8_t u8(uint32_t o) const { return Ref(o).load(std::memory_order_seq_cst); }
  void set_u8(uint32_t o, uint8_t v) { Ref(o).store(v, std::memory_order_seq_cst); }
  uint16_t u16(uint32_t o) const { return static_cast<uint16_t>(u8(o) | u8(o + 1) << 8); }
  void set_u16(uint32_t o, uint16_t v) {
    set_u8(o, static_cast<uint8_t>(v));
    set_u8(o + 1, static_cast<uint8_t>(v >> 8));
  }
  uint32_t u32(uint32_t o) const {
    return static_cast<uint32_t>(u8(o)) | static_cast<uint32_t>(u8(o + 1)) << 8 |
           static_cast<uint32_t>(u8(o + 2)) << 16 | static_cast<uint32_t>(u8(o + 3)) << 24;
  }
  void set_u32(uint32_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) set_u8(o + i, static_cast<uint8_t>(v >> (8 * i)));
  }
  void add_u32(uint32_t o, uint32_t n) { set_u32(o, u32(o) + n); }

  static constexpr uint32_t Camera(int j) { return off::kCameraBase + off::kCameraSize * j; }
  static constexpr uint32_t Decoder(int d) { return off::kDecoderBase + off::kDecoderSize * d; }
  static constexpr uint32_t DmaSet(int j, int s) {
    return Camera(j) + off::cam::kDmaSets + off::cam::kDmaSetStride * s;
  }

 private:
  std::atomic_ref<uint8_t> Ref(uint32_t o) const {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(bytes_[o < kBlockSize ? o : 0]));
  }
  alignas(8) uint8_t bytes_[kBlockSize] = {};
};
static_assert(sizeof(SharedBlock) == 5168);  // 5164 bytes of layout, padded to alignment

static_assert(off::kCameraBase + 16 * off::kCameraSize == off::kDecoderCount);
static_assert(off::kDecoderBase + 8 * off::kDecoderSize == off::kChipEntries);
static_assert(off::kOsdText + 500 == off::kInputs);
static_assert(off::kI2cFailures + 4 == kBlockSize);

}  // namespace velmar2d
