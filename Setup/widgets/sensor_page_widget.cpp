/*
 * Shows a SensorPage as four rows of 16 skinned buttons with the selected sensor's fields, and
 * passes the user's actions back to it. A button click, the use check or a split choice changes
 * the page object and then runs ShowState, which reads everything again, so selecting another
 * sensor replaces the fields. The sliders only refresh their own value labels. ShowState blocks
 * the signals of the check, combos and sliders, but leaves those of the two edits on.
 */
#include "sensor_page_widget.h"
#include "ui/stored_text.h"

#include <QSignalBlocker>

namespace dvr::setup {

namespace {
// Each row takes 16 records in sequence, so the four ranges adjoin: 39 to 54, 55 to 70, 71 to 86
// and 87 to 102.
constexpr int kSensorRecord = 39, kOutputRecord = 55, kCameraRecord = 71, kLossRecord = 87;

ui::CSkinSlider* Slider(QWidget* parent, const char* name, int x, int y) {
  auto* s = new ui::CSkinSlider(parent);
  s->setObjectName(name);
  s->setOrientation(Qt::Horizontal);
  s->setGeometry(x, y, 288, 20);
  // Raising the minimum moves a new slider from 0 to 1. The callers connect valueChanged after
  // this returns, so that move does not reach the page.
  s->setRange(1, 255);
  s->setPageStep(5);
  s->setSingleStep(10);
  return s;
}

QLabel* Text(QWidget* parent, const char* name, int x, int y) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setGeometry(x, y, 64, 20);
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet("color: #e2e8f2; font-weight: bold;");
  return l;
}
}  // namespace

CSensorPageWidget::CSensorPageWidget(QWidget* parent, SensorPage& page, const Options& o)
    : CSkinnedPage(parent, o.folder), page_(page) {
  setObjectName("SensorPage");
  resize(900, 600);
  LoadSkin(o.language, "SENSOR_WIN.BMP");
  // MakeRow counts from 1. The page's sensor selection counts from 0, hence n - 1, while the other
  // three calls take n as it is.
  MakeRow(sensors_, kSensorRecord, "Sen%1", [this](int n) { page_.SelectSensor(n - 1); });
  MakeRow(outputs_, kOutputRecord, "Do%1", [this](int n) { page_.OnOutputButton(n); });
  MakeRow(cameras_, kCameraRecord, "Camera %1", [this](int n) { page_.OnCameraButton(n); });
  MakeRow(losses_, kLossRecord, "LossCam DO%1", [this](int n) { page_.OnLossOutputButton(n); });
  // ShowState never changes visibility, so buttons hidden here stay hidden.
  if (o.fourCameras)
    for (int n = 5; n <= 16; ++n) cameras_[n - 1]->hide();

  use_ = new QCheckBox(this);
  use_->setObjectName("SensorUse");
  use_->setGeometry(194, 292, 13, 13);
  connect(use_, &QCheckBox::clicked, this, [this](bool on) {
    page_.OnUseCheck(on);
    ShowState();
  });
  auto edit = [this](const char* name, int x, int y) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setGeometry(x, y, 224, 20);
    return e;
  };
  name_ = edit("SensorName", 194, 318);
  text2_ = edit("SensorText2", 614, 222);
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { page_.OnNameEdit(ui::StoredBytes(t)); });
  connect(text2_, &QLineEdit::textChanged, this, [this](const QString& t) { page_.OnText2Edit(ui::StoredBytes(t)); });
  auto combo = [this](const char* name, int x, int y, int w) {
    auto* c = new QComboBox(this);
    c->setObjectName(name);
    c->setGeometry(x, y, w, 20);
    return c;
  };
  polarity_ = combo("Polarity", 194, 346, 224);
  for (const std::string& t : page_.polarityTexts()) polarity_->addItem(QString::fromStdString(t));
  connect(polarity_, &QComboBox::activated, this, [this](int i) { page_.OnPolarity(i); });
  split1_ = combo("Split1", 138, 50, 94);
  split2_ = combo("Split2", 308, 50, 94);
  for (QComboBox* c : {split1_, split2_})
    connect(c, &QComboBox::activated, this, [this] {
      // Both selections are passed whichever list was used. They must be read before ShowState,
      // which clears and refills both lists.
      page_.OnSplitChange(split1_->currentIndex(), split2_->currentIndex());
      ShowState();
    });
  holdText_ = Text(this, "HoldValue", 14, 522);
  hold_ = Slider(this, "Hold", 144, 522);
  connect(hold_, &QSlider::valueChanged, this, [this](int v) {
    page_.OnHoldSlider(v);
    holdText_->setText(QString::fromStdString(page_.holdText()));
  });
  lossHoldText_ = Text(this, "LossHoldValue", 464, 562);
  lossHold_ = Slider(this, "LossHold", 590, 560);
  connect(lossHold_, &QSlider::valueChanged, this, [this](int v) {
    page_.OnLossHoldSlider(v);
    lossHoldText_->setText(QString::fromStdString(page_.lossHoldText()));
  });
  ShowState();
}

// Only the loss row pads its numbers to two digits: n = 3 gives "LossCam DO03" there but "Sen3" in
// the sensor row.
void CSensorPageWidget::MakeRow(Buttons& row, int record, const char* name, std::function<void(int)> act) {
  for (int n = 1; n <= 16; ++n) {
    const QString label = record == kLossRecord ? QString(name).arg(n, 2, 10, QChar('0')) : QString(name).arg(n);
    row[n - 1] = AddButton(record + n - 1, label);
    connect(row[n - 1], &QAbstractButton::clicked, this, [this, act, n] {
      act(n);
      ShowState();
    });
  }
}

// The swap is a toggle, so swapped[n] records which look is showing and an unchanged state returns
// early. Here n counts from 0.
void CSensorPageWidget::Show(Buttons& row, std::array<bool, 16>& swapped, int n, bool on) {
  if (swapped[n] == on) return;
  row[n]->SwapNormalAndPressed();
  swapped[n] = on;
}

void CSensorPageWidget::ShowState() {
  for (int n = 0; n < 16; ++n) {
    Show(sensors_, sensorSwapped_, n, n == page_.sensor());
    Show(outputs_, outputSwapped_, n, page_.outputStates()[n] != 0);
    Show(cameras_, cameraSwapped_, n, page_.cameraStates()[n] != 0);
    Show(losses_, lossSwapped_, n, page_.lossOutput(n + 1));
    // The counts enable the first buttons of a row: 4 leaves indices 0 to 3 usable. The loss row
    // follows the output count, as its buttons stand for outputs too.
    sensors_[n]->setEnabled(n < page_.enabledSensors());
    outputs_[n]->setEnabled(n < page_.enabledOutputs());
    losses_[n]->setEnabled(n < page_.enabledOutputs());
  }
  {
    const QSignalBlocker a(use_), b(polarity_), c(split1_), d(split2_), e(hold_), f(lossHold_);
    use_->setChecked(page_.sensorControlsEnabled());
    polarity_->setCurrentIndex(page_.polarity());
    for (int unit = 1; unit <= 2; ++unit) {
      QComboBox* list = splitList(unit);
      // Clearing drops the selection, so it is set again once the items are in.
      list->clear();
      for (const std::string& t : page_.splitList(unit)) list->addItem(QString::fromStdString(t));
      list->setCurrentIndex(page_.splitSelection(unit));
    }
    hold_->setValue(page_.holdPosition());
    lossHold_->setValue(page_.lossHoldPosition());
  }
  split2_->setEnabled(page_.unit2Enabled());
  // The edits' handlers run on these sets too (the texts are stored back).
  if (ui::StoredBytes(name_->text()) != page_.nameText()) name_->setText(ui::StoredText(page_.nameText()));
  if (ui::StoredBytes(text2_->text()) != page_.text2()) text2_->setText(ui::StoredText(page_.text2()));
  const bool on = page_.sensorControlsEnabled();
  // The loss hold slider is left out because it does not belong to the selected sensor.
  for (QWidget* w : std::initializer_list<QWidget*>{name_, text2_, polarity_, hold_, holdText_}) w->setEnabled(on);
  // The sliders were set with their signals blocked, so their handlers did not update these
  // labels.
  holdText_->setText(QString::fromStdString(page_.holdText()));
  lossHoldText_->setText(QString::fromStdString(page_.lossHoldText()));
}

}  // namespace dvr::setup
