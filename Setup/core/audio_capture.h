#pragma once
// One camera's sound for the configuration program's audio monitor: from the
// audio board (2048-byte blocks of 16-bit samples, as the board completes
// them) or from the PC's sound card (blocks of one second of sound in the
// format of kFormatIndex: 8000 bytes of unsigned 8-bit samples at 8000 Hz,
// through a ring of 16 blocks), handed to a sink on a capture thread.
//
// Threads: the owner (the user-interface thread) opens, starts, stops and
// closes; one capture thread per running capture calls the sink. The flags
// they share are atomics; the start and the stop wait for the thread's
// answer for a bounded time, and the stop cancels a board wait that would
// otherwise never end (a card that stops delivering).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "sound/sound_device.h"
#include "wave/wave_format.h"

namespace dvr::audio {
class AudioBoardPort;
}

namespace dvr::setup {

// Receives the sample blocks, on the capture thread.
class AudioBlockSink {
 public:
  virtual ~AudioBlockSink() = default;
  virtual void OnAudioBlock(const uint8_t* data, size_t length, int channel) = 0;
};

inline constexpr const char* kSoundCardError = "Error initializing DirectSound.  Sample will now exit.";

// Sources of Open.
inline constexpr int kAudioSourceBoard = 0;
inline constexpr int kAudioSourceSoundCard = 1;

// The sound card's capture buffer: `blocks` blocks of `blockBytes`, written
// as the card delivers and read back in whole blocks only; a range that wraps
// the end reaches the reader as two regions, the first then the second.
class SoundCaptureRing {
 public:
  SoundCaptureRing(uint32_t blockBytes, uint32_t blocks);
  // Stores what the card delivered (what does not fit is not taken).
  uint32_t Write(const uint8_t* data, uint32_t size);
  // Room left before unread bytes would be overwritten.
  uint32_t Room() const { return size() - pending_; }
  // Hands on the whole blocks written since the last read; false when there
  // is less than one.
  bool ReadWholeBlocks(const std::function<void(const uint8_t*, uint32_t)>& region);
  void Reset();
  uint32_t size() const { return uint32_t(buffer_.size()); }
  uint32_t readOffset() const { return readOffset_; }
  uint32_t pending() const { return pending_; }

 private:
  const uint32_t blockBytes_;
  std::vector<uint8_t> buffer_;
  uint32_t readOffset_ = 0;
  uint32_t writeOffset_ = 0;
  uint32_t pending_ = 0;
};

class CAudioCapture {
 public:
  struct Services {
    audio::AudioBoardPort* board = nullptr;  // the audio board library
    sound::SoundSystem* sound = nullptr;     // the sound card
    Clock* clock = nullptr;                  // the sound card's poll
    std::function<void(const std::string&)> message;
  };
  static constexpr uint32_t kBoardBlockBytes = 2048;
  static constexpr uint32_t kBoardTrigger = 0x20000000;
  static constexpr uint32_t kBoardBufferBytes = 4096;
  static constexpr int kRate = 8000;
  // The sound card's format index (FillWaveFormat): 8000 Hz, 8-bit, mono,
  // the only kind the card's capture streams give.
  static constexpr unsigned kFormatIndex = 0;
  static constexpr uint32_t kSoundBlocks = 16;

  explicit CAudioCapture(const Services& services);
  // Stops and closes whatever is still running or open.
  virtual ~CAudioCapture();
  CAudioCapture(const CAudioCapture&) = delete;
  CAudioCapture& operator=(const CAudioCapture&) = delete;

  // Source 0: the board's capture buffer of the channel, true. Source 1: the
  // sound card (its message when there is none) and whether it opened. Any
  // other source: that value, nothing done.
  int Open(AudioBlockSink* sink, int channel, int source);
  void SetVolume(int level);
  // The sound card stopped with what it still holds handed on.
  bool Halt();
  void Run(bool on);
  void Close();
  // The run flag cleared ahead of Run (false).
  void ClearRun() { run_ = false; }

  // The sound card's format as filled for kFormatIndex, its bytes per second,
  // the notify block (one second of sound) and the ring of 16 blocks.
  const WAVEFORMATEX& format() const { return format_; }
  uint32_t bytesPerSecond() const { return bytesPerSecond_; }
  uint32_t notifyBytes() const { return notifyBytes_; }
  uint32_t bufferBytes() const { return notifyBytes_ * kSoundBlocks; }

  bool capturing() const { return capturing_; }
  bool threadRunning() const { return thread_.joinable(); }
  int channel() const { return channel_; }

 private:
  bool OpenSoundCard(int channel);
  bool StartStopBuffer(bool start);
  // Takes what the card delivered into the ring and hands on whole blocks.
  bool ReadCaptured();
  void StartThread(void (CAudioCapture::*body)());
  void StopThread();
  void BoardThread();
  void SoundCardThread();
  void SetState(int state);

  Services s_;
  Clock& clock_;
  uint8_t* boardBuffer_ = nullptr;
  int source_ = -1;
  int channel_ = 0;
  AudioBlockSink* sink_ = nullptr;
  WAVEFORMATEX format_{};
  uint32_t bytesPerSecond_ = 0;
  uint32_t notifyBytes_ = 0;
  std::atomic<bool> run_{false};
  std::atomic<bool> capturing_{false};
  std::mutex stateMu_;
  std::condition_variable stateCv_;
  int state_ = 2;  // 0 starting, 1 running, 2 ended
  std::thread thread_;
  std::mutex soundMu_;  // the stream and the ring: capture thread and owner
  std::unique_ptr<sound::CaptureStream> stream_;
  std::unique_ptr<SoundCaptureRing> ring_;
  std::vector<uint8_t> scratch_;
};

}  // namespace dvr::setup
