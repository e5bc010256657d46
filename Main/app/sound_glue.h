#pragma once
// The main window's live sound controls on its skin: the volume slider and
// the "Sound Control" button drive CLiveSoundControls, which reaches the
// engine's audio channels through the recorder. Runs on the user-interface
// thread.
#include <array>

#include "live_sound_controls.h"

namespace dvr::console {
class CMainSkinView;
}

namespace dvr::recorder {

class CSoundGlue final : public audio::SoundControlsView {
 public:
  // `audio_on`: which cameras have audio enabled in their settings.
  CSoundGlue(console::CMainSkinView* skin, int audio_source, bool usb_box, const std::array<bool, 16>& audio_on);
  CSoundGlue(const CSoundGlue&) = delete;
  CSoundGlue& operator=(const CSoundGlue&) = delete;

  // The engine's volumes and listening, or null once it is going away.
  void SetEngine(audio::SoundEngine* engine) { controls_.SetEngine(engine); }
  // After the engine's audio start: whether it made audio channels.
  void OnDevicesStarted(bool audio_channels) { controls_.OnDevicesStarted(audio_channels); }
  // Every timer tick.
  void OnTimer();
  // The user picked a camera's sound in the live view.
  void PickCamera(int camera) { controls_.SelectSoundChannel(true, false, camera); }
  // The live view's page or the cameras' signal changed.
  void CamerasChanged(const std::array<bool, 16>& shown, const std::array<bool, 16>& signal);
  // The cameras' signal changed (the page as last shown).
  void SignalChanged(const std::array<bool, 16>& signal) { CamerasChanged(shown_, signal); }
  // Whether the live view leaves the sound camera's pane unmarked.
  bool noSound() const { return noSound_; }
  audio::CLiveSoundControls& controls() { return controls_; }
  // A camera's volumes as the controls reach them (0 without an engine).
  int LiveVolume(int camera) const { return controls_.engine() ? controls_.engine()->LiveVolume(camera) : 0; }
  int CaptureVolume(int camera) const { return controls_.engine() ? controls_.engine()->CaptureVolume(camera) : 0; }

  // SoundControlsView.
  void SetSliderRange(int low, int high) override;
  void SetSliderPosition(int position) override;
  int SliderPosition() override;
  void SetGaugeRange(int, int) override {}
  void ShowSoundMode(int mode) override;
  void SetNoSound(bool on) override { noSound_ = on; }

 private:
  console::CMainSkinView* skin_;
  std::array<bool, 16> audioOn_;
  audio::CLiveSoundControls controls_;
  bool setting_ = false;  // our own slider changes are no user move
  bool noSound_ = false;  // cleared like every state at start; set when no audio camera is shown
  std::array<bool, 16> shown_{};
};

// Whether the search program runs (it plays sound on the audio board).
bool IsSearchRunning();

}  // namespace dvr::recorder
