#pragma once
// What an audio channel needs outside itself: the audio board library, and
// its owner (the recording engine) for the live hand-over, the loudness of
// each block and the event log.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dvr::varo {
class CAudioBoard;
}

namespace dvr::audio {

// Event log entry of a box whose audio could not be written for lack of disk
// space (argument: the box number).
inline constexpr int kLogAudioDiskLow = 401;

class AudioBoardPort {
 public:
  virtual ~AudioBoardPort() = default;
  virtual int OpenBoard() = 0;
  virtual int CloseBoard() = 0;
  virtual void SetBoard(uint32_t card, const int32_t* thresholds) = 0;
  virtual int SetCaptureBuffer(uint32_t channel, uint8_t** address) = 0;
  virtual int SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate) = 0;
  // Blocks until the next half of the double buffer is complete.
  virtual int GetCapturePosition(uint32_t channel, int32_t* position) = 0;
  virtual int SetCaptureStop(uint32_t channel) = 0;
  virtual int SetCaptureVolume(uint32_t channel, uint32_t level) = 0;
  virtual int SetLiveVolume(uint32_t channel, uint32_t level) = 0;
  virtual int SetLiveStatus(uint32_t mode) = 0;
};

// The audio board library's board object (the process's, or a test's).
class VaroBoardPort final : public AudioBoardPort {
 public:
  explicit VaroBoardPort(varo::CAudioBoard& board) : b_(board) {}
  int OpenBoard() override;
  int CloseBoard() override;
  void SetBoard(uint32_t card, const int32_t* thresholds) override;
  int SetCaptureBuffer(uint32_t channel, uint8_t** address) override;
  int SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate) override;
  int GetCapturePosition(uint32_t channel, int32_t* position) override;
  int SetCaptureStop(uint32_t channel) override;
  int SetCaptureVolume(uint32_t channel, uint32_t level) override;
  int SetLiveVolume(uint32_t channel, uint32_t level) override;
  int SetLiveStatus(uint32_t mode) override;

 private:
  varo::CAudioBoard& b_;
};

// The owner of the channels. Called from the channels' capture threads (and,
// for ShowMessage, from the thread that sets a channel up); must not block on
// the user-interface thread.
class AudioChannelHost {
 public:
  virtual ~AudioChannelHost() = default;
  // One block of 8-bit samples for live listening.
  virtual void SendLiveAudio(size_t length, const uint8_t* data, int channel) = 0;
  // Loudness of a block, for the audio-level recording event.
  virtual void OnAudioLevel(int channel, bool loud) = 0;
  // Event log entry (code, argument).
  virtual void Log(int code, int argument) = 0;
  // A failure the user must see.
  virtual void ShowMessage(std::string_view text) = 0;
  // Diagnostic line.
  virtual void Trace(std::string_view /*text*/) {}
};

}  // namespace dvr::audio
