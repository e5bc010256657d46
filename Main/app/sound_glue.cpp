#include "sound_glue.h"

#include <cstdio>

#include "audio_channels.h"
#include "engine/device_manager.h"
#include "process/process_list.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "settings/system_sections.h"
#include "windows/main_skin_view.h"

namespace dvr::recorder {

CSoundGlue::CSoundGlue(console::CMainSkinView* skin, int audio_source, bool usb_box,
                       const std::array<bool, 16>& audio_on, std::filesystem::path settings_file)
    : skin_(skin), audioOn_(audio_on), settingsFile_(std::move(settings_file)), controls_(*this, audio_source, usb_box) {
  if (skin_ && skin_->volume()) {
    QSlider* s = skin_->volume();
    s->setTickInterval(1);
    s->setSingleStep(1);
    s->setPageStep(1);
    QObject::connect(s, &QSlider::valueChanged, s, [this] {
      if (!setting_) controls_.OnHScroll();
    });
  }
  if (skin_)
    if (auto* b = skin_->button(console::MainControl::SoundControl))
      QObject::connect(b, &QAbstractButton::clicked, b, [this] { controls_.ToggleSoundMode(); });
  controls_.InitSoundControls();
}

void CSoundGlue::SetEngine(engine::CDeviceManager* engine) {
  engine_ = engine;
  controls_.SetEngine(engine ? this : nullptr);
}

void CSoundGlue::OnDevicesStarted() { controls_.OnDevicesStarted(engine_ && engine_->audioRunning()); }

void CSoundGlue::OnTimer() { controls_.RestoreSoundAfterSearch(IsSearchRunning()); }

void CSoundGlue::CamerasChanged(const std::array<bool, 16>& shown, const std::array<bool, 16>& signal) {
  shown_ = shown;
  std::array<audio::SoundCameraState, 16> cams{};
  for (int k = 0; k < 16; ++k) cams[k] = {audioOn_[k], shown[k], signal[k]};
  controls_.SelectAudioCamera(cams);
}

void CSoundGlue::SetSliderRange(int low, int high) {
  if (!skin_ || !skin_->volume()) return;
  setting_ = true;
  skin_->volume()->setRange(low, high);
  setting_ = false;
}

void CSoundGlue::SetSliderPosition(int position) {
  if (!skin_ || !skin_->volume()) return;
  setting_ = true;
  skin_->volume()->setValue(position);
  setting_ = false;
}

int CSoundGlue::SliderPosition() { return skin_ && skin_->volume() ? skin_->volume()->value() : 0; }

void CSoundGlue::ShowSoundMode(int mode) {
  if (skin_)
    if (auto* b = skin_->button(console::MainControl::SoundControl)) b->SetLatched(mode == 1, 1);
}

// Without audio channels the engine keeps no volumes: the start value stands.
int CSoundGlue::LiveVolume(int camera) {
  audio::CAudioChannels* a = engine_ ? engine_->audio() : nullptr;
  return a ? a->LiveVolume(camera) : audio::kStartVolume;
}

int CSoundGlue::CaptureVolume(int camera) {
  audio::CAudioChannels* a = engine_ ? engine_->audio() : nullptr;
  return a ? a->CaptureVolume(camera) : audio::kStartVolume;
}

void CSoundGlue::SetLiveStatus(int camera, int on) {
  if (engine_) engine_->SetLiveStatus(camera, on != 0);
}
void CSoundGlue::SetLiveVolume(int camera, int value) {
  if (!engine_) return;
  engine_->SetLiveVolume(camera, value);
  ProfileFile settings(settingsFile_);
  if (const Status s = WriteLiveVolume(settings, camera, value); !s.ok())
    std::fprintf(stderr, "Main: the live volume was not kept: %s\n", s.message().c_str());
}
void CSoundGlue::SetCaptureVolume(int camera, int value) {
  if (engine_) engine_->SetCaptureVolume(camera, value);
}

bool IsSearchRunning() {
  const std::string exe = SiblingProgram("Search").string();
  const std::string_view names[] = {exe};
  return SuiteRunningCheck(names) == 0;
}

}  // namespace dvr::recorder
