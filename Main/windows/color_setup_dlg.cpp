/*
 * Builds the small modeless window for six colour values and keeps it in step with the ColourSetup
 * it was given. A user's slider move goes through the valueChanged handler to OnSlider, then
 * Refresh copies positions and texts back; DEFAULT takes the same path through OnDefault. The
 * refreshing_ flag separates the sliders' own updates from user input. sliders_ and texts_ keep
 * the row order of kColourSetupSliders, and the two lookups depend on that.
 */
#include "windows/color_setup_dlg.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/key_filter.h"
#include "util/screen_place.h"

namespace dvr::console {
namespace {

// One row per slider: its label, the slider and its value text; the two
// buttons in a column at the right.
constexpr int kRowTop = 6, kRowStep = 21, kRowHeight = 20;
// The columns must not overlap: the value text ends at 232 + 36 = 268, before the buttons at 276,
// which end at 332 of the 340 wide window. The sixth row ends at 6 + 5 * 21 + 20 = 131 of 166.
constexpr int kLabelX = 8, kLabelWidth = 78;
constexpr int kSliderX = 88, kSliderWidth = 142;
constexpr int kTextX = 232, kTextWidth = 36;
constexpr int kButtonX = 276, kButtonWidth = 56, kButtonHeight = 26;

}  // namespace

CColorSetupDlg::CColorSetupDlg(QWidget* parent, ColourSetup& setup)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), setup_(setup) {
  setObjectName("colorSetup");
  setWindowTitle("COLOR SETUP");
  setModal(false);
  setFixedSize(kWidth, kHeight);

  for (size_t i = 0; i < kColourSetupSliders.size(); ++i) {
    const ColourSetupSlider& s = kColourSetupSliders[i];
    const int y = kRowTop + kRowStep * static_cast<int>(i);
    auto* label = new QLabel(s.label, this);
    label->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QString("slider%1").arg(s.control));
    slider->setGeometry(kSliderX, y, kSliderWidth, kRowHeight);
    slider->setRange(s.minimum, s.maximum);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(s.tick);
    slider->setSingleStep(kColourSetupArrowStep);
    slider->setPageStep(kColourSetupPageStep);
    const int control = s.control;
    connect(slider, &QAbstractSlider::valueChanged, this, [this, control](int value) {
      // setValue emits valueChanged before it returns, so without this test a Refresh would send
      // the values it shows back to the box and start another Refresh.
      if (refreshing_) return;
      setup_.OnSlider(control, value);
      Refresh();
    });
    auto* text = new QLabel(this);
    text->setObjectName(QString("text%1").arg(s.text));
    text->setGeometry(kTextX, y, kTextWidth, kRowHeight);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliders_[i] = slider;
    texts_[i] = text;
  }
  default_ = new QPushButton("DEFAULT", this);
  default_->setGeometry(kButtonX, kRowTop, kButtonWidth, kButtonHeight);
  // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
  // it.
  default_->setAutoDefault(false);
  connect(default_, &QPushButton::clicked, this, [this] {
    setup_.OnDefault();
    Refresh();
  });
  ok_ = new QPushButton("OK", this);
  ok_->setGeometry(kButtonX, kRowTop + 4 * kRowStep, kButtonWidth, kButtonHeight);
  ok_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, [this] {
    hide();
    // Calling an empty std::function throws, so OK also works when no handler has been set.
    if (onOk) onOk();
  });
  Refresh();

  // Arrow and page keys move the sliders; Enter, Esc and the window
  // system's close do nothing: only OK puts the window away.
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Qt gives a null primary screen when there is none; a 1024 x 768 screen is assumed then.
  const QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
  const ScreenRect r = CentredRect(size.width(), size.height(), kWidth, kHeight);
  move(r.x, r.y);
  hide();
}

void CColorSetupDlg::Refresh() {
  refreshing_ = true;
  for (size_t i = 0; i < kColourSetupSliders.size(); ++i) {
    const int control = kColourSetupSliders[i].control;
    sliders_[i]->setValue(setup_.position(control));
    texts_[i]->setText(QString::fromStdString(setup_.text(control)));
  }
  refreshing_ = false;
}

QSlider* CColorSetupDlg::slider(int control) const {
  const ColourSetupSlider* s = FindColourSetupSlider(control);
  // The lookup returns a pointer into kColourSetupSliders, so the difference is the row: control
  // 1069 gives index 2.
  return s ? sliders_[static_cast<size_t>(s - kColourSetupSliders.data())] : nullptr;
}

QLabel* CColorSetupDlg::valueText(int control) const {
  // Accepts either identifier of a row: 1069 and 1076 both give the CONTRAST text. The two number
  // ranges do not overlap, so at most one row matches.
  for (size_t i = 0; i < kColourSetupSliders.size(); ++i)
    if (kColourSetupSliders[i].text == control || kColourSetupSliders[i].control == control) return texts_[i];
  return nullptr;
}

}  // namespace dvr::console
