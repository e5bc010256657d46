#pragma once
// The main window's live sound controls: one volume slider, the "Sound
// Control" button and the choice of the camera whose sound is heard. They
// decide which channel is listened to live and set either its live volume
// (sound mode 1) or its capture volume (sound mode 0) through the engine.
// Runs on the user-interface thread; the widgets are reached through a view.
#include <array>
#include <cstdint>

namespace dvr::audio {

// What the controls use of the recording engine.
class SoundEngine {
 public:
  virtual ~SoundEngine() = default;
  virtual int LiveVolume(int camera) = 0;
  virtual int CaptureVolume(int camera) = 0;
  virtual void SetLiveStatus(int camera, int on) = 0;
  virtual void SetLiveVolume(int camera, int value) = 0;
  virtual void SetCaptureVolume(int camera, int value) = 0;
};

// The widgets the controls drive.
class SoundControlsView {
 public:
  virtual ~SoundControlsView() = default;
  virtual void SetSliderRange(int low, int high) = 0;
  virtual void SetSliderPosition(int position) = 0;
  virtual int SliderPosition() = 0;
  virtual void SetGaugeRange(int low, int high) = 0;
  // The "Sound Control" button drawn for the sound mode.
  virtual void ShowSoundMode(int mode) = 0;
  // The live view's no-sound flag (no pane marked with the sound colour).
  virtual void SetNoSound(bool on) = 0;
};

// A camera as the live view shows it.
struct SoundCameraState {
  bool audioOn = false;  // audio enabled in its settings
  bool shown = false;    // shown in the live view
  bool signal = false;   // with signal
};

class CLiveSoundControls {
 public:
  static constexpr int kSourceBoard = 0;
  static constexpr int kSourceSoundCard = 1;
  static constexpr int kSliderStart = 22;

  // `audio_source`: 0 audio board, 1 sound card. `usb_box`: the recorder
  // runs on the USB capture box (no restore after the search program).
  CLiveSoundControls(SoundControlsView& view, int audio_source, bool usb_box = false)
      : view_(view), source_(audio_source), usbBox_(usb_box) {}

  // The engine, or null while there is none.
  void SetEngine(SoundEngine* engine) { engine_ = engine; }
  SoundEngine* engine() const { return engine_; }

  void InitSoundControls();
  void SelectSoundChannel(bool keep, bool force, int camera);
  void SelectAudioCamera(const std::array<SoundCameraState, 16>& cameras);
  void ToggleSoundMode();
  void OnHScroll();
  // Once the engine has started: with the sound card and audio channels,
  // live listening starts in mode 1.
  void OnDevicesStarted(bool audio_channels);
  // Every timer tick: `search_running` tells whether the search program runs.
  void RestoreSoundAfterSearch(bool search_running);

  int soundMode() const { return mode_; }
  int soundCamera() const { return camera_; }
  int sliderValue() const { return value_; }
  bool searchStarted() const { return searchMark_; }
  void SetSearchStarted() { searchMark_ = true; }

 private:
  int EngineValue() const;
  void Apply();

  SoundControlsView& view_;
  SoundEngine* engine_ = nullptr;
  const int source_;
  const bool usbBox_;
  int mode_ = 0;
  uint8_t camera_ = 0;
  uint8_t value_ = kSliderStart;
  bool searchMark_ = false;
};

}  // namespace dvr::audio
