#pragma once
// The main window's live sound controls on its skin: the volume slider and
// the "Sound Control" button drive CLiveSoundControls, which reaches the
// engine's audio channels. Runs on the user-interface thread.
#include <array>
#include <filesystem>
#include <memory>

#include "live_sound_controls.h"

namespace dvr::engine {
class CDeviceManager;
}
namespace dvr::console {
class CMainSkinView;
}

namespace dvr::recorder {

class CSoundGlue final : public audio::SoundControlsView, public audio::SoundEngine {
 public:
  // `audio_on`: which cameras have audio enabled in their settings. Every
  // live volume set is also kept in `settings_file` ("LiveVolume").
  CSoundGlue(console::CMainSkinView* skin, int audio_source, bool usb_box, const std::array<bool, 16>& audio_on,
             std::filesystem::path settings_file);
  CSoundGlue(const CSoundGlue&) = delete;
  CSoundGlue& operator=(const CSoundGlue&) = delete;

  // The engine, or null once it is going away.
  void SetEngine(engine::CDeviceManager* engine);
  // After the engine's audio start.
  void OnDevicesStarted();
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

  // SoundControlsView.
  void SetSliderRange(int low, int high) override;
  void SetSliderPosition(int position) override;
  int SliderPosition() override;
  void SetGaugeRange(int, int) override {}
  void ShowSoundMode(int mode) override;
  void SetNoSound(bool on) override { noSound_ = on; }

  // SoundEngine.
  int LiveVolume(int camera) override;
  int CaptureVolume(int camera) override;
  void SetLiveStatus(int camera, int on) override;
  void SetLiveVolume(int camera, int value) override;
  void SetCaptureVolume(int camera, int value) override;

 private:
  console::CMainSkinView* skin_;
  engine::CDeviceManager* engine_ = nullptr;
  std::array<bool, 16> audioOn_;
  std::filesystem::path settingsFile_;
  audio::CLiveSoundControls controls_;
  bool setting_ = false;  // our own slider changes are no user move
  bool noSound_ = false;  // cleared like every state at start; set when no audio camera is shown
  std::array<bool, 16> shown_{};
};

// Whether the search program runs (it plays sound on the audio board).
bool IsSearchRunning();

}  // namespace dvr::recorder
