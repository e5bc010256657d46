/*
 * Builds the audio page's controls and ties them to an AudioPage. Button and check clicks call a
 * page handler, and ShowState then copies the page's state back into the controls with their
 * signals blocked. The page answers through the AudioPageView overrides, which run the timer,
 * redraw the waveform or show a message. Each waveform drawing reports whether the sound went
 * outside the level lines, and that verdict sets the lamp. Init has to follow construction,
 * because the constructor leaves the controls unfilled.
 */
#include "audio_page_widget.h"

#include <QPainter>
#include <QSignalBlocker>

#include "motion_page.h"
#include "ui/message_box.h"

namespace dvr::setup {

namespace {
constexpr int kAllRecord = 140, kAllRecordLanguage6 = 219, kCameraRecord = 141, kOutputRecord = 157;

// The level lamp: painted from the page's stored verdict.
class CAudioLamp : public QWidget {
 public:
  // Both arguments are kept by reference, so the page and the picture array must exist for as long
  // as the lamp can be painted.
  CAudioLamp(QWidget* parent, const AudioPage& page, const std::array<QPixmap, 2>& pictures)
      : QWidget(parent), page_(page), pictures_(pictures) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Picture 1 is the lit lamp and picture 0 the dark one. A picture that failed to load is null
    // and nothing is drawn for it.
    const QPixmap& pic = pictures_[page_.lamp() ? 1 : 0];
    if (!pic.isNull()) p.drawPixmap(0, 0, pic);
  }

 private:
  const AudioPage& page_;
  const std::array<QPixmap, 2>& pictures_;
};
}  // namespace

// paintEvent covers the whole widget with image_, so Qt need not erase the background first, which
// would flicker at 20 redraws a second.
CWaveformView::CWaveformView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CWaveformView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  model_.Resize(width(), height());
  Draw(0, nullptr, 0);  // a flat line between the last level's lines
}

bool CWaveformView::Draw(int level, const int8_t* samples, int count) {
  // The model calls back with its points ready, and the picture goes into image_ rather than onto
  // the screen. paintEvent can then repeat it at any time without the samples.
  const bool drawn = model_.Draw(level, samples, count, [this](const WaveformModel& m) {
    // A QPainter cannot open on a null image, so a view of zero width or height still gets one
    // pixel.
    image_ = QImage(std::max(1, m.width()), std::max(1, m.height()), QImage::Format_RGB32);
    image_.fill(Qt::white);
    QPainter p(&image_);
    p.fillRect(QRect(0, m.upperLineY(), m.width(), 2), QColor(255, 0, 0));
    p.fillRect(QRect(0, m.lowerLineY(), m.width(), 2), QColor(255, 0, 0));
    QPolygon line;
    for (const WavePoint& pt : m.points()) line << QPoint(pt.x, pt.y);
    p.setPen(Qt::black);
    p.drawPolyline(line);
    p.end();
    if (owner_) owner_(m.outside());
  });
  // A drawing made from inside paintEvent is shown by that same paint, and an update() there would
  // only queue another one.
  if (drawn && !painting_) update();
  return drawn;
}

void CWaveformView::paintEvent(QPaintEvent*) {
  painting_ = true;
  // The picture is rebuilt here only when its size is not the view's, for example before anything
  // was drawn. There are no samples at hand, so it holds the flat line.
  if (image_.size() != size()) Draw(0, nullptr, 0);
  painting_ = false;
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

CAudioPageWidget::CAudioPageWidget(QWidget* parent, SetupRecords& records, const Options& o)
    : CSkinnedPage(parent, o.folder), options_(o) {
  setObjectName("AudioPage");
  resize(900, 600);
  LoadSkin(o.language, "AUDIO_WIN.BMP");
  // The page receives this object as its view while timer_ and the controls are still null, so its
  // constructor must not call SetTimer or RedrawWaveform.
  page_ = std::make_unique<AudioPage>(records, o.capture, *this);
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, [this] { page_->OnTimer(); });

  // Cameras 1 to 16 take skin records 141 to 156 and outputs 157 to 172. The page counts cameras
  // from 0 but output buttons from 1, hence n - 1 in one handler and n in the other.
  for (int n = 1; n <= 16; ++n) {
    cameras_[n - 1] = AddButton(kCameraRecord + n - 1, QString("Audio %1").arg(n));
    connect(cameras_[n - 1], &QAbstractButton::clicked, this, [this, n] {
      page_->SelectCamera(n - 1);
      ShowState();
    });
    // The buttons of cameras 5 to 16 are hidden, not left out, because ShowState goes through all
    // 16 entries.
    if (o.fourCameras && n > 4) cameras_[n - 1]->hide();
    outputs_[n - 1] = AddButton(kOutputRecord + n - 1, QString("Do%1").arg(n));
    connect(outputs_[n - 1], &QAbstractButton::clicked, this, [this, n] {
      page_->OnOutputButton(n);
      ShowState();
    });
  }
  all_ = AddButton(o.language == 6 ? kAllRecordLanguage6 : kAllRecord, "All");
  connect(all_, &QAbstractButton::clicked, this, [this] {
    page_->OnAll();
    ShowState();
  });

  check_ = new QCheckBox(this);
  check_->setObjectName("AudioOn");
  check_->setGeometry(8, 186, 13, 13);
  // clicked comes from the user only, while toggled would also fire when ShowState calls
  // setChecked.
  connect(check_, &QCheckBox::clicked, this, [this](bool on) {
    page_->OnAudioCheck(on);
    ShowState();
  });
  for (int r = 0; r < 3; ++r) {
    rates_[r] = new QCheckBox(this);
    rates_[r]->setObjectName(QString("AudioRate%1").arg(r));
    rates_[r]->setGeometry(476 + 100 * r, 186, 13, 13);
    // The click has already toggled this check box by itself. ShowState then checks just the rate
    // the page selected, so the three act like radio buttons.
    connect(rates_[r], &QCheckBox::clicked, this, [this, r] {
      page_->OnRateCheck(r);
      ShowState();
    });
  }
  duration_ = new QLabel(this);
  duration_->setObjectName("AudioDuration");
  duration_->setGeometry(504, 108, 48, 20);
  duration_->setAlignment(Qt::AlignCenter);
  duration_->setStyleSheet("color: #e2e8f2; font-weight: bold;");
  slider_ = new ui::CSkinSlider(this);
  slider_->setObjectName("AudioHold");
  slider_->setOrientation(Qt::Horizontal);
  slider_->setGeometry(624, 108, 256, 20);
  // Raising the minimum to 1 moves the slider off its initial 0 and emits valueChanged. The
  // handler is connected further down, so the page does not take this for a change by the user.
  slider_->setRange(1, 255);
  slider_->setTickInterval(15);
  slider_->setPageStep(5);
  slider_->setSingleStep(10);
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    page_->OnDurationSlider(v);
    duration_->setText(QString::fromStdString(page_->durationText()));
  });
  if (o.usb) {
    duration_->hide();
    slider_->hide();
  }
  // The level spin: one step up or down per click.
  auto arrow = [this](const char* name, Qt::ArrowType type, int y, int delta) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setArrowType(type);
    b->setAutoRepeat(true);
    b->setGeometry(788, y, 34, 128);
    connect(b, &QToolButton::clicked, this, [this, delta] { page_->OnLevelSpin(delta); });
    return b;
  };
  up_ = arrow("LevelUp", Qt::UpArrow, 303, +1);
  down_ = arrow("LevelDown", Qt::DownArrow, 303 + 128, -1);

  wave_ = new CWaveformView(this);
  wave_->setObjectName("Waveform");
  wave_->setGeometry(274, 302, 512, 256);
  // Entries 2 and 3 of kIndicatorBitmaps name the files for the dark and the lit lamp, in the
  // order CAudioLamp indexes them.
  for (int k = 0; k < 2; ++k)
    lampPictures_[k].load(
        QString::fromStdString((o.folder / "res" / (std::to_string(kIndicatorBitmaps[2 + k]) + ".bmp")).string()));
  lamp_ = new CAudioLamp(this, *page_, lampPictures_);
  lamp_->setObjectName("AudioLamp");
  const IndicatorPlace at = AudioIndicatorPlace(o.usb);
  lamp_->setGeometry(at.x, at.y, 72, 72);
  // The callback uses lamp_, so it is set only once the lamp exists. Until then the view finds
  // owner_ empty and skips the report.
  wave_->SetOwner([this](bool outside) {
    page_->SetLamp(outside);
    lamp_->update();
  });
  if (o.usb && o.usbHost) {
    // The schedule page's copies: the same controls, there, under its names;
    // its spin gives the level it shows.
    const struct {
      QWidget* w;
      const char* name;
      QRect place;
    } copies[] = {{check_, "AEn", {20, 236, 13, 13}},
                  {rates_[0], "1270", {150, 236, 13, 13}},
                  {rates_[1], "1271", {230, 236, 13, 13}},
                  {rates_[2], "1272", {310, 236, 13, 13}},
                  {wave_, "UsbWaveform", {150, 262, 256, 128}},
                  {lamp_, "UsbAudioLamp", {at.x, at.y, 72, 72}}};
    wave_->SetHalved(true);
    for (const auto& c : copies) {
      // setParent hands ownership to the schedule page and hides the widget, which is why show()
      // follows. The members here keep pointing at the moved controls.
      c.w->setParent(o.usbHost);
      c.w->setObjectName(c.name);
      c.w->setGeometry(c.place);
      c.w->show();
    }
    up_->hide();
    down_->hide();
    usbSpin_ = new QSpinBox(o.usbHost);
    usbSpin_->setObjectName("1275");
    usbSpin_->setGeometry(412, 262, 44, 24);
    usbSpin_->setRange(0, 126);
    connect(usbSpin_, &QSpinBox::valueChanged, this, [this](int v) { page_->OnUsbLevelSpin(v); });
  }
}

CAudioPageWidget::~CAudioPageWidget() {
  timer_->stop();
  page_.reset();  // the monitor stops before the widgets go
}

void CAudioPageWidget::Init(const std::array<int32_t, 16>& outputFlags) {
  AudioPage::Options o;
  o.language = options_.language;
  o.usb = options_.usb;
  o.fourCameras = options_.fourCameras;
  page_->Init(o, outputFlags);
  ShowState();
}

void CAudioPageWidget::ShowState() {
  for (int n = 0; n < 16; ++n) {
    const bool selected = n == page_->camera();
    // SwapNormalAndPressed is a toggle, so the arrays remember which buttons are swapped now.
    // Going from camera 0 to camera 3 swaps only those two buttons.
    if (cameraSwapped_[n] != selected) {
      cameras_[n]->SwapNormalAndPressed();
      cameraSwapped_[n] = selected;
    }
    const bool on = page_->outputStates()[n] != 0;
    if (outputSwapped_[n] != on) {
      outputs_[n]->SwapNormalAndPressed();
      outputSwapped_[n] = on;
    }
    outputs_[n]->setEnabled(n < page_->enabledOutputs());
    cameras_[n]->update();
    outputs_[n]->update();
  }
  // Without the blockers, setValue would reach OnDurationSlider as if the user had moved the
  // slider. The blocked signal also no longer refreshes the time label, so it is set by hand
  // below.
  const QSignalBlocker a(check_), b(slider_), c(rates_[0]), d(rates_[1]), e(rates_[2]);
  check_->setChecked(page_->check());
  for (int r = 0; r < 3; ++r) {
    rates_[r]->setChecked(r == page_->rateSelection());
    rates_[r]->setEnabled(page_->rateEnabled());
  }
  slider_->setValue(page_->duration());
  if (usbSpin_) {
    const QSignalBlocker quiet(usbSpin_);
    usbSpin_->setValue(page_->level());
  }
  duration_->setText(QString::fromStdString(page_->durationText()));
  lamp_->update();
}

void CAudioPageWidget::SetTimer(bool on) {
  if (on) timer_->start();
  else timer_->stop();
}

void CAudioPageWidget::RedrawWaveform() {
  // Page 5 is the audio page. Without a recordedPage callback RecordedPage gives 0, and nothing is
  // drawn.
  if (RecordedPage() != 5) return;
  // The schedule page's view on the USB capture box draws half a chunk.
  wave_->Draw(page_->level(), page_->display().data(), usbSpin_ ? AudioPage::kChunk / 2 : AudioPage::kChunk);
}

void CAudioPageWidget::ShowMessage(const std::string& text) {
  if (options_.capture.message) options_.capture.message(text);
  else ui::ShowMessageBox(this, "Setup", text, "SETUP");
}

}  // namespace dvr::setup
