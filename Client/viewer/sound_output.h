#pragma once
// The viewer's sound card for network sound: eight playback blocks of one
// second each (8-bit mono at the stream's rate) taken in turn, the first two
// written when playing starts and one more at every tick of the one-second
// timer, so the card holds one to two seconds ahead of what it plays.
//
// Used under the engine's audio lock only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/status.h"
#include "sound/sound_device.h"

namespace dvr::client {

class CSoundDevice {
 public:
  static constexpr int kBlocks = 8;
  explicit CSoundDevice(sound::SoundSystem* system) : system_(system) {}

  // Error codes of the messages: 6 no sound system or no card that plays
  // (the caller then stops trying), 8 the stream refused.
  int CreatePlayback() const { return system_ && !system_->PlaybackDevices(1).empty() ? 0 : 6; }
  int CreatePlayBuffer(uint32_t rate);
  // Writes blocks 0 and 1 (false when the card refused them).
  bool PrimeTwoBlocks();
  bool WriteNextBlock();
  void StopPlayback();
  uint32_t blockSize() const { return blockSize_; }
  // The block the next sound goes into (fill index), and on to the next one.
  uint8_t* FillBlock() { return blocks_[size_t(fill_)].empty() ? nullptr : blocks_[size_t(fill_)].data(); }
  void NextFill() { fill_ = (fill_ + 1) % kBlocks; }

 private:
  sound::SoundSystem* system_;
  std::unique_ptr<sound::PlaybackStream> stream_;
  std::array<std::vector<uint8_t>, kBlocks> blocks_;
  uint32_t blockSize_ = 0;
  int write_ = 0, read_ = 0, fill_ = 0;
};

// Texts of the sound errors by code.
const char* SoundErrorText(int code);

}  // namespace dvr::client
