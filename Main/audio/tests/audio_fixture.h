#pragma once
// Shared helpers of the audio tests: a temporary store folder, a clock that
// keeps moving, a recording host, a scripted audio board and file readers.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_channel.h"
#include "audio/audio_records.h"
#include "wave/wave_sound.h"
#include "testing/tool_output.h"

namespace dvr::audio::testing {

std::vector<uint8_t> ReadFile(const std::filesystem::path& p);
using ::dvr::testing::HaveTool;
using ::dvr::testing::ToolOutput;
AudioIdxHeader HeaderOf(const std::vector<uint8_t>& index);
AudioIdxEntry EntryOf(const std::vector<uint8_t>& index, size_t k);
// Milliseconds between two packed times of the same day.
int64_t MsBetween(const AudioTime& a, const AudioTime& b);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Moves a virtual clock `step_ms` every `real_us` microseconds until destroyed.
class Advancer {
 public:
  Advancer(VirtualClock& clock, int64_t step_ms = 1, int real_us = 100);
  ~Advancer();

 private:
  VirtualClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RecordingHost final : public AudioChannelHost {
 public:
  void SendLiveAudio(size_t length, const uint8_t* data, int channel) override;
  void OnAudioLevel(int channel, bool loud) override;
  void Log(int code, int argument) override;
  void ShowMessage(std::string_view text) override;
  // Waits (real time, bounded) until `n` blocks have been handed over.
  bool WaitLive(size_t n);
  // The level test follows the live hand-over, so it can land after WaitLive.
  bool WaitLevels(size_t n);

  mutable std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> live;
  std::vector<int> liveChannels;
  std::vector<bool> levels;
  std::vector<std::pair<int, int>> logs;
  std::vector<std::string> messages;
};

// An audio board whose capture halves a test hands out one at a time.
class ScriptedBoard final : public AudioBoardPort {
 public:
  int OpenBoard() override { return openResult; }
  int CloseBoard() override;
  void SetBoard(uint32_t card, const int32_t* thresholds) override;
  int SetCaptureBuffer(uint32_t channel, uint8_t** address) override;
  int SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate) override;
  int GetCapturePosition(uint32_t channel, int32_t* position) override;
  int SetCaptureStop(uint32_t channel) override;
  int SetCaptureVolume(uint32_t channel, uint32_t level) override;
  int SetLiveVolume(uint32_t channel, uint32_t level) override;
  int SetLiveStatus(uint32_t mode) override;

  // Fills half `position` (1 or 2) of a channel's buffer with 16-bit samples
  // whose high bytes are `high` (unless `fill` is false) and makes it the next
  // position reported.
  void Deliver(uint32_t channel, int position, uint8_t high, bool fill = true);
  std::vector<std::string> Calls();

  int openResult = 1;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint8_t> buffers[16];
  uint32_t size[16] = {};
  std::deque<int> pending[16];
  bool running[16] = {};
  int32_t thresholds[16] = {};
  std::vector<std::string> calls;
};

}  // namespace dvr::audio::testing
