#pragma once
// The audio page's logic: the selected camera's audio settings (on, rate,
// trigger level, alarm outputs and their time), "All", the rule that the
// sound card records the lowest-numbered camera with audio only, and the live
// monitor of the selected camera while the page is shown: its blocks come
// from a capture thread and are shown 512 samples at a time on a 50 ms timer,
// with the trigger level's lines and the level lamp.
//
// Threads: everything runs on the user-interface thread except OnAudioBlock,
// which runs on the capture thread. It converts the block into the page's
// sample buffer under mu_ and marks it ready; the timer takes the samples
// under the same lock and draws on the user-interface thread. Lock order: the
// capture's own locks, then mu_; nothing is called with mu_ held.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio_capture.h"
#include "settings/setup_records.h"

namespace dvr::setup {

// What the page needs of its window and the host.
class AudioPageView {
 public:
  virtual ~AudioPageView() = default;
  // Starts (again) or kills the 50 ms timer that calls OnTimer.
  virtual void SetTimer(bool on) = 0;
  // Draws display() with level() in the waveform view (the page's own, or
  // the schedule page's on the USB capture box) when the page is shown.
  virtual void RedrawWaveform() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The page number the audio page goes by (5 while it is shown).
  virtual int RecordedPage() const = 0;
};

// "%02d : %02d" of a duration in tens of seconds.
std::string AudioDurationText(int tens);

class AudioPage final : public AudioBlockSink {
 public:
  static constexpr int kChunk = 512;
  static constexpr size_t kMaxBlock = 102400;
  static constexpr uint8_t kCaptureVolume = 22;

  struct Options {
    int language = 0;
    bool usb = false;
    bool fourCameras = false;
  };
  AudioPage(SetupRecords& records, const CAudioCapture::Services& capture, AudioPageView& view);
  ~AudioPage() override;  // the monitor stops
  AudioPage(const AudioPage&) = delete;
  AudioPage& operator=(const AudioPage&) = delete;

  void Init(const Options& options, const std::array<int32_t, 16>& outputFlags);

  // Called by the host.
  void SetMonitor(bool on);
  void ApplyAudioSource();
  void EnableOutputButtons(const std::array<int32_t, 16>& flags);

  // Handlers.
  void SelectCamera(int camera);  // 0-15
  void OnAll();
  void OnOutputButton(int n);  // 1-16
  void OnAudioCheck(bool state);
  void OnRateCheck(int rate);  // 0-2
  void OnDurationSlider(int position);
  void OnLevelSpin(int delta);  // one step up (+1) or down (-1)
  // The USB capture box's spin: its position before the step.
  void OnUsbLevelSpin(int position);
  void OnTimer();
  // The waveform view's verdict after a drawing.
  void SetLamp(bool outside) { lamp_ = outside; }

  // The capture thread's sink.
  void OnAudioBlock(const uint8_t* data, size_t length, int channel) override;

  // What the window shows.
  int camera() const { return camera_; }
  bool check() const { return check_; }
  bool rateEnabled() const { return rateEnabled_; }
  int rateSelection() const;  // -1 none
  int duration() const;
  std::string durationText() const { return AudioDurationText(duration()); }
  int level() const { return level_; }
  const std::array<uint8_t, 16>& outputStates() const { return outputState_; }
  int enabledOutputs() const { return enabledOutputs_; }
  const std::array<int8_t, 1024>& display() const { return display_; }
  bool lamp() const { return lamp_; }
  bool monitorOpen() const { return monitorOpen_; }
  bool timerOn() const { return timerOn_; }
  const CAudioCapture* capture() const { return capture_.get(); }
  bool usb() const { return usb_; }

 private:
  CameraInfo& Cam(int c) { return records_.camera[c]; }
  int Source() const { return usb_ ? kAudioSourceSoundCard : records_.common.audioSource; }
  void UpdateAudioCheck(bool state);
  void RestartTimer();
  void KillTimer();
  void OpenMonitor();
  bool OpenSource();
  bool StartCapture();
  void StopCapture();
  void CloseBoard();
  void ClearDisplay();

  SetupRecords& records_;
  const CAudioCapture::Services services_;
  AudioPageView& view_;
  bool usb_ = false;
  int language_ = 0;
  bool started_ = false;
  bool monitorOpen_ = false;
  bool timerOn_ = false;
  bool check_ = false;
  bool rateEnabled_ = false;
  bool lamp_ = false;
  int level_ = 0;
  int enabledOutputs_ = 0;
  std::array<uint8_t, 16> outputState_{};
  std::array<uint8_t, 16> savedAudioOn_{};
  std::array<int32_t, 16> thresholds_{};
  std::array<int8_t, 1024> display_{};
  std::unique_ptr<CAudioCapture> capture_;

  // Shared with the capture thread.
  mutable std::mutex mu_;
  int camera_ = 0;            // written under mu_ on the user-interface thread
  int blockSource_ = 0;       // conversion of the running capture's blocks
  std::vector<int8_t> samples_ = std::vector<int8_t>(kMaxBlock);
  int shownChunk_ = 0, chunks_ = 0, remainder_ = 0;
  bool dataReady_ = false;
  bool clearPending_ = false;  // a block of another camera arrived
};

}  // namespace dvr::setup
