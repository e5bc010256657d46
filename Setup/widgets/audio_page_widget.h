#pragma once
// The audio page (page 5): the camera buttons, "All", the alarm output
// buttons, the selected camera's audio check, rate checks, alarm time, the
// level spin, the waveform view of the live sound with the trigger level's
// lines, and the level lamp. The page's logic (and the monitor) is
// AudioPage's; this window shows it and runs its 50 ms timer. Check, slider
// and spin handlers run on the user's actions only.
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <functional>
#include <memory>

#include "audio_page.h"
#include "skinned_page.h"
#include "ui/skin_slider.h"
#include "waveform.h"

namespace dvr::setup {

// The waveform: white, two red level lines, the samples as a polyline. The
// owner's lamp follows each drawing.
class CWaveformView : public QWidget {
  Q_OBJECT
 public:
  explicit CWaveformView(QWidget* parent);
  // Draws (level, samples, count) now; false while a drawing runs.
  bool Draw(int level, const int8_t* samples, int count);
  void SetOwner(std::function<void(bool outside)> lamp) { owner_ = std::move(lamp); }
  // The USB capture box's view draws the samples at half height.
  void SetHalved(bool on) { model_.SetHalved(on); }
  const WaveformModel& model() const { return model_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  WaveformModel model_;
  QImage image_;
  std::function<void(bool)> owner_;
  bool painting_ = false;
};

class CAudioPageWidget : public CSkinnedPage, public AudioPageView {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    bool usb = false;
    bool fourCameras = false;
    CAudioCapture::Services capture;
    std::function<int()> recordedPage;  // the host's page number the audio page goes by
    // With the USB capture box: the schedule page, which carries the audio
    // check, the rate checks, the level spin, a waveform view and the lamp.
    QWidget* usbHost = nullptr;
  };
  CAudioPageWidget(QWidget* parent, SetupRecords& records, const Options& options);
  ~CAudioPageWidget() override;

  AudioPage& page() { return *page_; }
  void Init(const std::array<int32_t, 16>& outputFlags);
  void ShowState();

  ui::CSkinButton* cameraButton(int n) const { return cameras_[n - 1]; }
  ui::CSkinButton* outputButton(int n) const { return outputs_[n - 1]; }
  ui::CSkinButton* allButton() const { return all_; }
  QCheckBox* audioCheck() const { return check_; }
  QCheckBox* rateCheck(int rate) const { return rates_[rate]; }
  ui::CSkinSlider* durationSlider() const { return slider_; }
  QLabel* durationText() const { return duration_; }
  CWaveformView* waveform() const { return wave_; }
  QWidget* lamp() const { return lamp_; }
  QSpinBox* usbLevelSpin() const { return usbSpin_; }
  bool timerActive() const { return timer_->isActive(); }

  // AudioPageView.
  void SetTimer(bool on) override;
  void RedrawWaveform() override;
  void ShowMessage(const std::string& text) override;
  int RecordedPage() const override { return options_.recordedPage ? options_.recordedPage() : 0; }

 private:
  using Buttons = std::array<ui::CSkinButton*, 16>;
  Options options_;
  std::unique_ptr<AudioPage> page_;
  QTimer* timer_ = nullptr;
  Buttons cameras_{}, outputs_{};
  std::array<bool, 16> cameraSwapped_{}, outputSwapped_{};
  ui::CSkinButton* all_ = nullptr;
  QCheckBox* check_ = nullptr;
  std::array<QCheckBox*, 3> rates_{};
  ui::CSkinSlider* slider_ = nullptr;
  QLabel* duration_ = nullptr;
  QToolButton *up_ = nullptr, *down_ = nullptr;
  QSpinBox* usbSpin_ = nullptr;
  CWaveformView* wave_ = nullptr;
  QWidget* lamp_ = nullptr;
  std::array<QPixmap, 2> lampPictures_;
};

}  // namespace dvr::setup
