#pragma once
// The network sound between the sockets and the sound card: received
// one-second blocks kept in two halves of a timeline (15 MB of samples and
// 4096 entries each), read back one block a second into the current block,
// with the audio clock (the stamps of the block being played) that recorded
// pictures follow.
//
// Not locked itself: the engine keeps it under its audio lock.
#include <array>
#include <cstdint>
#include <vector>

#include "base/systemtime.h"
#include "net/net_header.h"
#include "viewer/engine_buffers.h"

namespace dvr::client {

#pragma pack(push, 1)
struct AudioBlockRecord {
  uint8_t camera = 0;
  uint8_t aux = 0;
  uint8_t format = 0;
  uint8_t rateIndex = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t sub = 0;  // NETSUB_AUDIO_DATA or NETSUB_AUDIO_END
  SYSTEMTIME stamp{};
  SYSTEMTIME secondStamp{};
};
#pragma pack(pop)
static_assert(sizeof(AudioBlockRecord) == 48);

inline constexpr uint32_t kAudioRates[4] = {8000, 11025, 22050, 44100};
inline constexpr uint32_t kCurrentBlockBytes = 49152;

// 3 when the block has no stamps, 4 when the picture has none, 1 when the
// picture is before the block, 2 when at or past its end, 0 inside.
int CompareStampToBlock(int64_t start, int64_t end, int64_t picture);

class CAudioTimeline {
 public:
  static constexpr uint32_t kStoreBytes = 0xF00000;
  static constexpr uint32_t kEntries = 4096;

  // The halves' sample stores (kStoreBytes each), owned by the caller.
  CAudioTimeline(uint8_t* store0, uint8_t* store1);

  enum class Stored { kDropped, kStored, kEndMark, kRestart };
  // A received block (or end mark, `payload` empty) as its header gives it.
  Stored Store(uint32_t sub, const net::NetHeader& h, const uint8_t* payload, size_t size);
  void Clear();

  struct Check {
    int result = 0;       // 1: start the sound for (camera, rateIndex)
    bool stopSound = false;  // the recorded sound ended
    int camera = 0;
    int rateIndex = 0;
  };
  // Whether the sound may start with the block due (CheckAudioStart).
  // `picture`: the stamp number of the queue's head (0 in live view).
  Check CheckStart(bool live, bool queueEmpty, bool lan, int64_t picture, bool deviceIdle, bool usable);
  // Takes the block due into the current block; false when it has no stamps.
  bool TakeBlock();
  // The once-a-second read: 1 a block was taken, 2 none.
  int NextBlock();

  const uint8_t* current() const { return current_.data(); }
  uint32_t currentLength() const { return currentLength_; }
  const FrameInfo& currentEntry() const { return currentEntry_; }
  int currentRate() const { return currentRate_; }
  int64_t clockStart() const { return clockStart_; }
  int64_t clockEnd() const { return clockEnd_; }
  // 0 no clock, 1 the picture is before the block being played, 2 inside, 3 after.
  int CompareVideo(int64_t picture) const;
  uint32_t count(int half) const { return halves_[size_t(half)].count; }
  uint32_t readIndex(int half) const { return halves_[size_t(half)].readIndex; }
  bool full(int half) const { return halves_[size_t(half)].full != 0; }
  int writeHalf() const { return write_; }
  int readHalf() const { return read_; }
  const AudioBlockRecord& record(int half, uint32_t n) const { return halves_[size_t(half)].records[n]; }
  const FrameInfo& block(int half, uint32_t n) const { return halves_[size_t(half)].blocks[n]; }

 private:
  struct Half {
    uint8_t* store = nullptr;
    std::vector<FrameInfo> blocks = std::vector<FrameInfo>(kEntries);
    std::vector<AudioBlockRecord> records = std::vector<AudioBlockRecord>(kEntries);
    uint32_t writeOffset = 0, count = 0, secondCount = 0, readIndex = 0, secondReadIndex = 0, full = 0;
  };
  Half& ReadHalf();
  void TakeCurrent(const Half& h, uint32_t n);

  std::array<Half, 2> halves_;
  int write_ = 0, read_ = 0, secondRead_ = 0;
  std::vector<uint8_t> current_ = std::vector<uint8_t>(kCurrentBlockBytes);
  uint32_t currentLength_ = 0;
  FrameInfo currentEntry_{};
  int currentRate_ = 0;
  int64_t clockStart_ = 0, clockEnd_ = 0;
};

}  // namespace dvr::client
