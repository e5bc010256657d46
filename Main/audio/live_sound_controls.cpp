/*
 * Keeps the slider, the sound mode and the chosen camera in step with the engine. User actions and
 * camera choices mostly meet in SelectSoundChannel, which sets live listening and then lets Apply
 * write the volume that the mode selects. Without an engine, no volume or live status is sent.
 */
#include "live_sound_controls.h"

namespace dvr::audio {

void CLiveSoundControls::InitSoundControls() {
  if (source_ == kSourceBoard) view_.SetSliderRange(18, 28);
  else view_.SetSliderRange(0, 31);
  view_.SetGaugeRange(0, 100);
  view_.SetSliderPosition(value_);
}

int CLiveSoundControls::EngineValue() const {
  return mode_ == 1 ? engine_->LiveVolume(camera_) : engine_->CaptureVolume(camera_);
}

void CLiveSoundControls::Apply() {
  if (mode_ == 1) engine_->SetLiveVolume(camera_, value_);
  else engine_->SetCaptureVolume(camera_, value_);
  // Read back, so the slider shows the value the engine holds.
  view_.SetSliderPosition(EngineValue());
}

void CLiveSoundControls::SelectSoundChannel(bool keep, bool force, int camera) {
  if (!engine_ || camera < 0 || camera > 15) return;
  bool changed = false;
  if (camera != camera_) {
    camera_ = uint8_t(camera);
    // The mode doubles as the live flag: 1 listens, 0 does not.
    engine_->SetLiveStatus(camera_, mode_);
    changed = true;
  } else if (!keep) {
    engine_->SetLiveStatus(camera_, mode_);
  }
  const int v = EngineValue();
  if (v == value_ && !changed && !force) return;
  // With keep on the same camera, the slider's value goes to the engine; otherwise the engine's
  // value is taken over.
  if (!(keep && !changed)) value_ = uint8_t(v);
  Apply();
}

void CLiveSoundControls::ToggleSoundMode() {
  mode_ = 1 - mode_;
  view_.ShowSoundMode(mode_);
  // Runs after the mode flips, because both the live flag and the volume read depend on it; force
  // moves the slider even if the two volumes are equal.
  SelectSoundChannel(false, true, camera_);
}

void CLiveSoundControls::OnHScroll() {
  const int position = view_.SliderPosition();
  if (position == value_) return;
  value_ = uint8_t(position);
  if (engine_ && EngineValue() != value_) Apply();
}

void CLiveSoundControls::SelectAudioCamera(const std::array<SoundCameraState, 16>& cameras) {
  int count = 0, first_shown = -1;
  for (int k = 0; k < 16; ++k) {
    if (!cameras[k].audioOn) continue;
    // Counts cameras with audio whether shown or not: with 2 and 5 on and only 5 shown with
    // signal, count is 2 and 5 is picked.
    ++count;
    if (first_shown < 0 && cameras[k].shown && cameras[k].signal) first_shown = k;
  }
  if (count >= 2 && first_shown >= 0) {
    if (source_ == kSourceSoundCard) {
      SelectSoundChannel(false, true, first_shown);
      view_.SetNoSound(false);
    }
    return;
  }
  if (count == 1 && first_shown >= 0) {
    camera_ = uint8_t(first_shown);
    view_.SetNoSound(false);
    return;
  }
  camera_ = 0;
  view_.SetNoSound(true);
}

void CLiveSoundControls::OnDevicesStarted(bool audio_channels) {
  // The mode starts at 0, so one toggle gives 1; a second call would return it to 0.
  if (source_ == kSourceSoundCard && audio_channels) ToggleSoundMode();
}

void CLiveSoundControls::RestoreSoundAfterSearch(bool search_running) {
  if (usbBox_) return;
  if (search_running) {
    searchMark_ = true;
    return;
  }
  // Without an engine the mark stays set, so the restore waits for a later tick.
  if (!engine_ || !searchMark_) return;
  searchMark_ = false;
  if (source_ == kSourceBoard) {
    if (mode_ == 1) {
      // Off comes first because a repeated 1 may be dropped as unchanged, as
      // CAudioChannels::SetLiveStatus does.
      engine_->SetLiveStatus(camera_, 0);
      engine_->SetLiveStatus(camera_, 1);
    } else {
      engine_->SetLiveStatus(camera_, 0);
    }
  } else if (source_ == kSourceSoundCard && mode_ == 1) {
    engine_->SetLiveStatus(camera_, 1);
  }
}

}  // namespace dvr::audio
