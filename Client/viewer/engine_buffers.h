#pragma once
// The viewer engine's large buffers, allocated once with the main window: the
// two halves of the audio timeline (15 MB of samples each, locked in memory
// where the system allows it) and the decode buffer. A
// buffer that cannot be had ends the start with a message; a lock that the
// system refuses is not an error.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/status.h"
#include "base/systemtime.h"

namespace dvr::client {

#pragma pack(push, 1)
// One received frame or audio block as the engine queues it.
struct FrameInfo {
  uint8_t kind = 0;
  uint8_t camera = 0;
  uint8_t aux = 0;
  uint8_t key = 0;
  uint8_t codec = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t recordIndex = 0;
  SYSTEMTIME stamp{};
  SYSTEMTIME secondStamp{};
};
#pragma pack(pop)
static_assert(sizeof(FrameInfo) == 53);

// Memory that is mapped whole or not at all, and unmapped with its owner.
class LockedBuffer {
 public:
  LockedBuffer() = default;
  LockedBuffer(LockedBuffer&& o) noexcept { *this = std::move(o); }
  LockedBuffer& operator=(LockedBuffer&& o) noexcept;
  ~LockedBuffer();

  // Maps `size` zeroed bytes and, when `lock`, tries to keep them in memory.
  static Status Map(size_t size, bool lock, LockedBuffer* out);
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool locked() const { return locked_; }

 private:
  void Release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool locked_ = false;
};

struct AudioHalf {
  static constexpr size_t kStoreBytes = 0xF00000;  // 15 MB
  static constexpr size_t kEntries = 4096;
  LockedBuffer samples;
  std::vector<FrameInfo> blocks;
  std::vector<FrameInfo> records;
};

struct EngineBuffers {
  static constexpr size_t kDecodeBytes = 704 * 576 * 4;        // 0x18C000
  static constexpr std::array<size_t, 5> kWorkSizes = {128, 32, 32, 26, 34};

  std::array<AudioHalf, 2> audio;
  std::array<std::vector<uint8_t>, 5> work;
  LockedBuffer decode;  // 704 x 576 x 4
};

// How a buffer is had; tests give one that fails.
using BufferMapper = Status (*)(size_t size, bool lock, LockedBuffer* out);

// Allocates everything; the message names what could not be had.
Status AllocateEngineBuffers(EngineBuffers* buffers, BufferMapper map = &LockedBuffer::Map);

}  // namespace dvr::client
