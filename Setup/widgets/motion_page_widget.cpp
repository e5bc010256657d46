/*
 * Builds the motion page's controls, hands the user's actions to MotionPage and shows the outcome
 * by reading it back. Most handlers call the page and then ShowState, which rewrites the controls
 * from the page's state, largely with signals blocked so that showing a value is not mistaken for
 * a user's change. With a USB host widget, a group of controls is created on that host under other
 * object names, while their handlers stay in this widget. ShowState relies on the controls
 * existing, so the constructor calls it last.
 */
#include "motion_page_widget.h"
#include "ui/stored_text.h"

#include <QPainter>
#include <QSignalBlocker>

namespace dvr::setup {

namespace {
// The record ranges follow one another: outputs take 103 to 118, Preview and the zone buttons 119
// to 123, and the cameras 124 to 139. The host's copies of the five Preview and zone buttons take
// 230 to 234.
constexpr int kOutputRecord = 103, kPreviewRecord = 119, kCameraRecord = 124, kUsbZoneRecord = 230;

// The running figure, drawn from the page's stored verdict.
class CMotionFigure final : public QWidget {
 public:
  // Keeps references, not copies, so the page and the bitmap array must outlive every paint of
  // this figure.
  CMotionFigure(QWidget* parent, const MotionPage& page, const std::array<QPixmap, 4>& bitmaps)
      : QWidget(parent), page_(page), bitmaps_(bitmaps) {
    setObjectName("MotionFigure");
    resize(72, 72);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The verdict is read at paint time, so an update() is enough to show a new one. A bitmap that
    // failed to load is null and leaves the figure blank.
    const QPixmap& figure = bitmaps_[page_.motionState() ? 1 : 0];
    if (!figure.isNull()) QPainter(this).drawPixmap(0, 0, figure);
  }

 private:
  const MotionPage& page_;
  const std::array<QPixmap, 4>& bitmaps_;
};

// Where the USB capture box's copies lie on the schedule page (the zone
// editor is placed over the live picture by the window).
constexpr QRect kUsbNightBox(740, 384, 13, 13), kUsbNightStart(760, 380, 60, 20), kUsbNightEnd(826, 380, 60, 20),
    kUsbNightSpin(892, 380, 40, 20), kUsbDayText(790, 428, 50, 20);
}  // namespace

CMotionPageWidget::CMotionPageWidget(QWidget* parent, MotionPage& page, const Options& o,
                                     CPreviewCompositor* preview, LossPictureSource* loss)
    : CSkinnedPage(parent, o.folder), page_(page), usb_(o.usb), carrier_(o.usb && o.usbHost ? o.usbHost : this) {
  // The USB option alone does not move anything: without a host the carrier is this widget, and
  // the controls keep their usual places and names.
  const bool onHost = carrier_ != this;
  setObjectName("MotionPage");
  resize(900, 600);
  LoadSkin(o.language, "MOTION_WIN.BMP");
  SetDrawsSkin(!o.usb);
  for (int k = 0; k < 4; ++k)
    indicator_[k].load(QString::fromStdString((o.folder / "res" / (std::to_string(kIndicatorBitmaps[k]) + ".bmp")).string()));

  for (int n = 1; n <= 16; ++n) {
    outputs_[n - 1] = AddButton(kOutputRecord + n - 1, QString("Do %1").arg(n));
    // The page numbers outputs from 1 here, while SelectCamera and the arrays count from 0.
    connect(outputs_[n - 1], &QAbstractButton::clicked, this, [this, n] {
      page_.OnOutputButton(n);
      ShowState();
    });
  }
  // Preview and the zone buttons, here or as the schedule page's copies.
  auto zoneButton = [&](int k, const char* name, const char* usb_name) {
    // Both branches add the same offset k to their own base record, so All Clear (k = 4) is record
    // 123 here and 234 on the host.
    if (!onHost) return AddButton(kPreviewRecord + k, name);
    auto* b = new ui::CSkinButton(carrier_);
    b->setObjectName(usb_name);
    b->setAccessibleName(usb_name);
    PlaceSkinButton(b, folder_, kUsbZoneRecord + k);
    return b;
  };
  preview_ = zoneButton(0, "Preview", "TEST");
  insert_ = zoneButton(1, "Insert  Area", "insert");
  allArea_ = zoneButton(2, "All Area", "InsertAll");
  clear_ = zoneButton(3, "Clear Area", "Clear");
  allClear_ = zoneButton(4, "All Clear", "ALLCLEAR");
  Wire(preview_, [this] { page_.OnPreview(); });
  Wire(insert_, [this] { page_.OnInsertArea(); });
  Wire(allArea_, [this] { page_.OnAllArea(); });
  Wire(clear_, [this] { page_.OnClearArea(); });
  Wire(allClear_, [this] { page_.OnAllClear(); });
  for (int c = 0; c < 16; ++c) {
    cameras_[c] = AddButton(kCameraRecord + c, QString("Button%1").arg(c + 1));
    // The area is repainted separately because ShowState does not touch it.
    connect(cameras_[c], &QAbstractButton::clicked, this, [this, c] {
      page_.SelectCamera(c);
      ShowState();
      area_->update();
    });
  }

  auto label = [this](int x, int y, int w, const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 20);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet("color: #e2e8f2; font-weight: bold;");
    return l;
  };
  auto slider = [this](int x, int y, int w, const char* name) {
    auto* s = new ui::CSkinSlider(this);
    s->setObjectName(name);
    s->setOrientation(Qt::Horizontal);
    s->setGeometry(x, y, w, 20);
    return s;
  };
  dayText_ = onHost ? label(kUsbDayText.x(), kUsbDayText.y(), kUsbDayText.width(), "Sen", carrier_)
                    : label(478, 34, 64, "DaySensitivityValue", this);
  day_ = slider(552, 34, 320, "DaySensitivity");
  // Set before the handler is connected: raising the minimum to 1 moves the slider off its initial
  // 0, and that change would otherwise reach the page as if the user had made it.
  day_->setRange(1, 20);
  day_->setSingleStep(5);
  day_->setPageStep(1);
  durationText_ = label(28, 112, 64, "DurationValue", this);
  duration_ = slider(102, 112, 320, "Duration");
  duration_->setRange(0, 255);
  duration_->setSingleStep(10);
  duration_->setPageStep(5);
  // Sliders: the user's moves only (the page sets them with signals blocked).
  connect(day_, &QSlider::valueChanged, this, [this](int v) {
    page_.OnDaySlider(v);
    dayText_->setText(QString::fromStdString(page_.daySensitivityText()));
  });
  connect(duration_, &QSlider::valueChanged, this, [this](int v) {
    page_.OnDurationSlider(v);
    durationText_->setText(QString::fromStdString(page_.durationText()));
  });
  // With the USB capture box this page's slider is hidden; the schedule
  // page's own moves it and this shows its value there.
  if (o.usb) {
    day_->hide();
    if (!onHost) dayText_->hide();
  }

  night_ = Box(8, 256, "Night Motion");
  if (onHost) {
    night_->setParent(carrier_);
    night_->setObjectName("NMotion");
    night_->setGeometry(kUsbNightBox);
  }
  // clicked comes from the user and not from setChecked, so the ShowState call cannot start this
  // handler again.
  connect(night_, &QCheckBox::clicked, this, [this](bool on) {
    page_.OnNightCheck(on);
    ShowState();
  });
  // The 24 items run from 0 to 23, so an item's index is its hour and can be passed to the page
  // unchanged.
  auto hours = [this](QRect place, const char* name) {
    auto* c = new QComboBox(carrier_);
    c->setObjectName(name);
    c->setGeometry(place);
    for (int h = 0; h < 24; ++h) c->addItem(QString::number(h));
    return c;
  };
  nightStart_ = hours(onHost ? kUsbNightStart : QRect(346, 252, 96, 20), "NightStart");
  nightEnd_ = hours(onHost ? kUsbNightEnd : QRect(516, 252, 96, 20), "NightEnd");
  connect(nightStart_, &QComboBox::activated, this, [this](int i) { page_.OnNightStart(i); });
  connect(nightEnd_, &QComboBox::activated, this, [this](int i) { page_.OnNightEnd(i); });
  nightEdit_ = new QLineEdit(this);
  nightEdit_->setObjectName("NightSensitivity");
  nightEdit_->setGeometry(756, 252, 96, 20);
  // Runs for typing, for the spin box's values and for ShowState's own setText. The page may store
  // something other than what was entered; its text is then written back with signals blocked,
  // which keeps this handler from calling itself.
  connect(nightEdit_, &QLineEdit::textChanged, this, [this](const QString& t) {
    page_.OnNightEdit(t.toStdString());
    if (nightEdit_->text().toStdString() != page_.nightEditText()) {
      const QSignalBlocker quiet(nightEdit_);
      nightEdit_->setText(QString::fromStdString(page_.nightEditText()));
    }
  });
  nightSpin_ = new QSpinBox(carrier_);
  nightSpin_->setObjectName("NightSpin");
  nightSpin_->setGeometry(onHost ? kUsbNightSpin : QRect(852, 252, 13, 20));
  // As with the day slider, the range goes in before the connection, since it moves the initial 0
  // to 1 and emits valueChanged.
  nightSpin_->setRange(1, 20);
  nightSpin_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // The user's moves only (the page sets it with signals blocked): the edit
  // takes the value, or with the USB capture box, which has no edit, the
  // position is stored.
  connect(nightSpin_, &QSpinBox::valueChanged, this, [this, onHost](int v) {
    if (onHost) page_.OnNightSpin(v);
    else nightEdit_->setText(QString::number(v));
  });
  if (onHost) nightEdit_->hide();

  shape_ = new QComboBox(this);
  shape_->setObjectName("Shape");
  shape_->setGeometry(630, 435, 90, 20);
  for (const std::string& t : ShapeTexts(o.language)) shape_->addItem(QString::fromStdString(t));
  connect(shape_, &QComboBox::activated, this, [this](int i) {
    page_.OnShape(i);
    ShowState();
  });
  type_ = {Box(738, 421, "Type1"), Box(738, 451, "Type2")};
  do_ = {Box(530, 100, "DO1"), Box(530, 130, "DO2")};
  beep_ = {Box(84, 175, "Type1 Beep"), Box(534, 175, "Type2 Beep")};
  wav_ = {Box(84, 204, "Type1 Wav"), Box(534, 204, "Type2 Wav")};
  // The handlers pass the class, 1 or 2, and ignore the box's new check mark. Qt has already
  // toggled the box by then, so the ShowState that follows is what makes it agree with the page's
  // choice.
  for (int k = 0; k < 2; ++k) {
    const int cls = k + 1;
    connect(type_[k], &QCheckBox::clicked, this, [this, cls] {
      page_.OnType(cls);
      ShowState();
    });
    connect(do_[k], &QCheckBox::clicked, this, [this, cls] {
      page_.OnDo(cls);
      ShowState();
    });
    connect(beep_[k], &QCheckBox::clicked, this, [this, cls] {
      page_.OnBeep(cls);
      ShowState();
    });
    connect(wav_[k], &QCheckBox::clicked, this, [this, cls] {
      page_.OnWav(cls);
      ShowState();
    });
    browse_[k] = new QPushButton("...", this);
    browse_[k]->setObjectName(QString("Browse%1").arg(cls));
    browse_[k]->setGeometry(k == 0 ? 422 : 872, 202, 15, 20);
    connect(browse_[k], &QPushButton::clicked, this, [this, cls] {
      page_.OnBrowse(cls);
      ShowState();
    });
    path_[k] = new QLineEdit(this);
    path_[k]->setObjectName(QString("SoundPath%1").arg(cls));
    path_[k]->setReadOnly(true);
    path_[k]->setGeometry(k == 0 ? 102 : 552, 202, 320, 20);
  }

  area_ = new CAreaViewWidget(carrier_, page_.editor(), preview, loss);
  area_->setObjectName("AreaView");
  area_->PlaceForStandard(o.pal);
  // Created after the area view, so Qt stacks it above that sibling where the two overlap. It must
  // exist before ShowState, which moves it.
  figure_ = new CMotionFigure(carrier_, page_, indicator_);
  ShowState();
}

void CMotionPageWidget::ShowMotionState() { figure_->update(); }

// The action runs first so that ShowState reads its result, and the area is repainted last with
// the editor's new state.
void CMotionPageWidget::Wire(ui::CSkinButton* button, std::function<void()> act) {
  connect(button, &QAbstractButton::clicked, this, [this, act = std::move(act)] {
    act();
    ShowState();
    area_->update();
  });
}

QCheckBox* CMotionPageWidget::Box(int x, int y, const char* name) {
  auto* b = new QCheckBox(this);
  b->setObjectName(name);
  b->setGeometry(x, y, 13, 13);
  return b;
}

// The swap is relative to the current look, so shown remembers which look the button has now and a
// swap happens only on a change. Each button needs its own flag, starting at false. When the
// camera goes from 0 to 3, just buttons 0 and 3 are swapped.
void CMotionPageWidget::Toggle(ui::CSkinButton* b, bool pressed, bool& shown) {
  if (pressed == shown) return;
  b->SwapNormalAndPressed();
  shown = pressed;
}

void CMotionPageWidget::ShowState() {
  const MotionPage::Enabled& e = page_.enabled();
  // The page's variant (four cameras, the USB capture box) is known once the
  // shell has initialised it, after this widget was made.
  for (int c = 0; c < 16; ++c) {
    Toggle(cameras_[c], c == page_.camera(), cameraShown_[c]);
    cameras_[c]->setVisible(page_.cameraButtonShown(c));
  }
  figure_->move(page_.indicatorPlace().x, page_.indicatorPlace().y);
  for (int n = 0; n < 16; ++n) {
    Toggle(outputs_[n], page_.outputStates()[n] != 0, outputShown_[n]);
    // Outputs past the page's count are disabled but still show their state: with a count of 4,
    // indexes 0 to 3 can be clicked.
    outputs_[n]->setEnabled(e.outputs && n < page_.enabledOutputs());
  }
  Toggle(preview_, page_.previewRunning(), previewShown_);
  const bool editing = page_.editor().editing();
  // Insert and Clear cannot both look pressed: Clear needs the delete mode, Insert needs a mode
  // that is neither delete nor off, and both need editing to be under way.
  Toggle(insert_, editing && page_.editor().mode() != kAreaDelete && page_.editor().mode() != kAreaOff, insertShown_);
  Toggle(clear_, editing && page_.editor().mode() == kAreaDelete, clearShown_);
  for (ui::CSkinButton* b : {insert_, allArea_, clear_, allClear_}) b->setEnabled(e.zoneButtons);
  {
    // Without these blockers the sliders and the spin box would report the values set here back to
    // the page. A value outside a control's range is then clamped in the display only. The label
    // handlers are silent too, which is why both texts are set explicitly below.
    const QSignalBlocker a(day_), b(duration_), c(night_), d(nightStart_), f(nightEnd_), g(shape_), h(nightSpin_);
    nightSpin_->setValue(page_.nightSensitivity());
    day_->setValue(page_.daySensitivity());
    duration_->setValue(page_.durationPosition());
    night_->setChecked(page_.nightChecked());
    nightStart_->setCurrentIndex(page_.nightStart());
    nightEnd_->setCurrentIndex(page_.nightEnd());
    shape_->setCurrentIndex(page_.shape());
  }
  day_->setEnabled(e.daySensitivity);
  dayText_->setEnabled(e.daySensitivity);
  dayText_->setText(QString::fromStdString(page_.daySensitivityText()));
  duration_->setEnabled(e.duration);
  durationText_->setEnabled(e.duration);
  durationText_->setText(QString::fromStdString(page_.durationText()));
  for (QWidget* w : {static_cast<QWidget*>(nightStart_), static_cast<QWidget*>(nightEnd_),
                     static_cast<QWidget*>(nightEdit_), static_cast<QWidget*>(nightSpin_)})
    w->setEnabled(e.nightControls);
  // The edit's handler runs on this set too (it checks the range).
  if (nightEdit_->text().toStdString() != page_.nightEditText())
    nightEdit_->setText(QString::fromStdString(page_.nightEditText()));
  shape_->setEnabled(e.shapeList);
  for (int k = 0; k < 2; ++k) {
    const int cls = k + 1;
    const QSignalBlocker a(type_[k]), b(do_[k]), c(beep_[k]), d(wav_[k]);
    // Comparing with one stored class leaves at most one box of the pair checked, so two check
    // boxes act as a single choice. Beep and Wav are opposites of one flag, so exactly one of them
    // is checked per class.
    type_[k]->setChecked(page_.typeChecked() == cls);
    do_[k]->setChecked(page_.doChecked() == cls);
    beep_[k]->setChecked(!page_.playFile(cls));
    wav_[k]->setChecked(page_.playFile(cls));
    browse_[k]->setEnabled(e.soundChoice[k]);
    path_[k]->setEnabled(e.soundChoice[k]);
    path_[k]->setText(ui::StoredText(page_.soundPath(cls)));
  }
  update();
  figure_->update();
}

void CMotionPageWidget::paintEvent(QPaintEvent* e) {
  CSkinnedPage::paintEvent(e);
  // Polls the editor's signal on each paint and compares it with the value last stored on the area
  // view; a property not yet set reads as false. Asking for a repaint only on a difference keeps
  // one paint from leading to another without end. With the USB box the editor is not polled here.
  if (!usb_ && page_.editor().RefreshSignal() != area_->property("signal").toBool()) {
    area_->setProperty("signal", page_.editor().signal());
    area_->update();
  }
}

}  // namespace dvr::setup
