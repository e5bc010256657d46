#pragma once
// The recorder's audio side as the engine drives it: opens the audio source,
// makes one channel per camera with audio, switches their boxes when the
// store opens a box, collects their file numbers when it closes one, and
// passes volumes and live listening on to the channels.
//
// Threads: Start and Stop run on the engine's owner thread while no capture
// thread runs; the other calls may come from any thread (the store calls
// from the capture threads) and only reach channels that lock for themselves.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio_channel.h"

namespace dvr::audio {

inline constexpr int kAudioCameras = 16;

struct CameraAudio {
  bool on = false;        // audio recorded for this camera
  uint8_t rateIndex = 0;  // 0-3: 8000, 11025, 22050, 44100 Hz
  int threshold = 0;      // audio level threshold 0-255
};

struct AudioStart {
  int source = kSourceBoard;
  std::array<CameraAudio, kAudioCameras> cameras{};
  bool singleChannel = false;  // the USB capture box: camera 0 only
};

class CAudioChannels {
 public:
  explicit CAudioChannels(CAudioChannel::Services services);
  ~CAudioChannels();
  CAudioChannels(const CAudioChannels&) = delete;
  CAudioChannels& operator=(const CAudioChannels&) = delete;

  // Opens the source (the audio board: when it does not open, audio stays
  // off and Start still succeeds) and starts a capturing channel per camera
  // with audio. Returns whether audio runs.
  bool Start(const AudioStart& setup, mixer::MixerNotify notify = {});
  // Stops and deletes every channel (the sound card first waits 1000 ms),
  // reporting each camera's file number; then the audio board's live
  // listening off and the board closed.
  void Stop(const std::function<void(int camera, uint8_t number)>& report = {});
  bool running() const { return running_; }
  bool HasChannel(int camera) const;
  CAudioChannel* channel(int camera) const;

  // The store's box opened: each channel switches to it under its own lock
  // (files in "<drive>:\Imagebox\<box>"). `present` tells which cameras have a channel.
  void OnBoxOpened(char drive, uint32_t box, const uint8_t (&numbers)[kAudioCameras], bool (&present)[kAudioCameras]);
  // File numbers of the cameras with a channel (others left as they are).
  void CollectAudioFileNumbers(uint8_t (&numbers)[kAudioCameras]) const;
  void CloseIndexFiles();
  void SetRecording(int camera);
  void SetLevelDetection(int camera);

  // Console side; each reaches the channel only when the value changed.
  void SetCaptureVolume(int camera, int value);
  void SetLiveVolume(int camera, int value);
  void SetLiveStatus(int camera, bool on);
  int CaptureVolume(int camera) const;
  int LiveVolume(int camera) const;
  // The stored live volume of a camera at start (0 counts as 22), also given
  // to its channel.
  void SetStoredLiveVolume(int camera, int value);

 private:
  static bool Valid(int camera) { return camera >= 0 && camera < kAudioCameras; }

  CAudioChannel::Services s_;
  int source_ = kSourceBoard;
  bool boardOpen_ = false;
  bool running_ = false;
  std::array<std::unique_ptr<CAudioChannel>, kAudioCameras> channels_;
  std::array<std::atomic<int>, kAudioCameras> capture_{}, live_{};
  std::array<std::atomic<int>, kAudioCameras> liveOn_{};  // -1 never set
};

}  // namespace dvr::audio
