#pragma once
// A plain widget for the live sound controls: the volume slider and the
// "Sound Control" button, bound to CLiveSoundControls. The main window may use
// its own skinned controls instead and implement SoundControlsView itself.
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <functional>

#include "live_sound_controls.h"

namespace dvr::audio {

class LiveSoundWidget final : public QWidget, public SoundControlsView {
  Q_OBJECT

 public:
  LiveSoundWidget(int audio_source, bool usb_box, QWidget* parent = nullptr);

  CLiveSoundControls& controls() { return controls_; }
  // Told when the live view should (not) mark the sound camera's pane.
  void SetNoSoundHandler(std::function<void(bool)> h) { noSound_ = std::move(h); }
  QSlider* slider() { return slider_; }
  QPushButton* button() { return button_; }

  // SoundControlsView.
  void SetSliderRange(int low, int high) override;
  void SetSliderPosition(int position) override;
  int SliderPosition() override { return slider_->value(); }
  void SetGaugeRange(int, int) override {}
  void ShowSoundMode(int mode) override;
  void SetNoSound(bool on) override {
    if (noSound_) noSound_(on);
  }

 private:
  QSlider* slider_;
  QPushButton* button_;
  CLiveSoundControls controls_;
  std::function<void(bool)> noSound_;
  bool setting_ = false;  // our own position changes are no user move
};

}  // namespace dvr::audio
