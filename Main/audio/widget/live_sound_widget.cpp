/*
 * Binds a Qt slider and button to the sound controls. User actions go to controls_, which answers
 * through the view methods here. The setting_ flag keeps those answers from being taken for new
 * user moves.
 */
#include "live_sound_widget.h"

#include <QHBoxLayout>

namespace dvr::audio {

LiveSoundWidget::LiveSoundWidget(int audio_source, bool usb_box, QWidget* parent)
    : QWidget(parent),
      slider_(new QSlider(Qt::Horizontal, this)),
      button_(new QPushButton(QStringLiteral("Sound Control"), this)),
      controls_(*this, audio_source, usb_box) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(slider_, 1);
  row->addWidget(button_);
  slider_->setTickInterval(1);
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  button_->setCheckable(true);
  connect(slider_, &QSlider::valueChanged, this, [this] {
    if (!setting_) controls_.OnHScroll();
  });
  // clicked is not emitted by setChecked, so ShowSoundMode cannot set off another toggle.
  connect(button_, &QPushButton::clicked, this, [this] { controls_.ToggleSoundMode(); });
  // Runs last because it calls back into the slider set up above.
  controls_.InitSoundControls();
}

void LiveSoundWidget::SetSliderRange(int low, int high) {
  setting_ = true;
  // A new range can move the value, as 18-28 lifts a fresh slider from 0 to 18, and that emits
  // valueChanged.
  slider_->setRange(low, high);
  setting_ = false;
}

void LiveSoundWidget::SetSliderPosition(int position) {
  setting_ = true;
  slider_->setValue(position);
  setting_ = false;
}

void LiveSoundWidget::ShowSoundMode(int mode) {
  button_->setChecked(mode == 1);
  button_->setToolTip(mode == 1 ? QStringLiteral("Live listening: the slider sets the live volume")
                                : QStringLiteral("The slider sets the recording volume"));
}

}  // namespace dvr::audio
