/*
 * Ties the skin's volume slider and sound button to the live sound controls, in both directions.
 * User moves and clicks go into controls_, which answers through the slider and button methods
 * here. setting_ is raised while the code itself moves the slider, so that such a change isn't
 * taken for the user's. Without a skin or a slider, the slider calls do nothing and the position
 * reads 0.
 */
#include "sound_glue.h"

#include "process/process_list.h"
#include "process/spawn.h"
#include "windows/main_skin_view.h"

namespace dvr::recorder {

CSoundGlue::CSoundGlue(console::CMainSkinView* skin, int audio_source, bool usb_box,
                       const std::array<bool, 16>& audio_on)
    : skin_(skin), audioOn_(audio_on), controls_(*this, audio_source, usb_box) {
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
  // Runs after the signals are connected, so setting_ alone keeps a slider change made from here
  // from coming back as a user move.
  controls_.InitSoundControls();
}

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

bool IsSearchRunning() {
  // names holds only a view of this string, so exe must stay alive through the check.
  const std::string exe = SiblingProgram("Search").string();
  const std::string_view names[] = {exe};
  return SuiteRunningCheck(names) == 0;
}

}  // namespace dvr::recorder
