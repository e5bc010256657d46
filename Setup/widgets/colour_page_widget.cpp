/*
 * Puts six sliders, sixteen camera buttons and a preview placeholder on a ColourPage. A slider
 * move sends all six positions to the page, and the labels then show the values the page holds.
 * Choosing a camera, Default or Cancel goes the other way: the page changes first and ShowValues
 * loads the sliders from it without signals.
 */
#include "colour_page_widget.h"

#include <QPainter>
#include <QSignalBlocker>

namespace dvr::setup {
namespace {

constexpr const char* kSliderNames[kColourKinds] = {"Brightness", "Contrast", "Sharpness", "Hue", "SaturationU",
                                                    "SaturationV"};

}  // namespace

CColourPageWidget::CColourPageWidget(QWidget* parent, ColourPage& page, const Options& o, CPreviewCompositor* preview,
                                     LossPictureSource* loss)
    : CSkinnedPage(parent, o.folder), page_(page), usb_(o.usb) {
  setObjectName("ColourPage");
  resize(900, 600);
  LoadSkin(o.language, "COLOR_WIN.BMP");
  SetDrawsSkin(!o.usb);
  default_ = AddButton(173, "Default");
  cancel_ = AddButton(174, "Cancel");
  colorAll_ = AddButton(175, "COLORALL");
  for (int c = 0; c < 16; ++c) {
    cameras_[c] = AddButton(176 + c, QString("Button%1").arg(c + 1));
    connect(cameras_[c], &QAbstractButton::clicked, this, [this, c] { OnCamera(c); });
    if (o.fourCameras && c >= 4) cameras_[c]->hide();
  }
  for (int k = 1; k <= kColourKinds; ++k) {
    auto* s = new ui::CSkinSlider(this);
    s->setObjectName(kSliderNames[k - 1]);
    s->setOrientation(Qt::Horizontal);
    // The rows are 30 pixels apart, so kind 1 lies at y = 54 and kind 6 at y = 204.
    s->setGeometry(220, 54 + 30 * (k - 1), 600, 20);
    const ColourRange r = ColourRangeOf(k);
    s->setRange(r.min, r.max);
    // No ticks: the slider draws none, and with them the style puts the
    // groove (where a click pages) above the drawn channel.
    s->setPageStep(5);
    s->setSingleStep(1);
    // Connected after setRange, which may move the value and emit. OnSliders reads all six
    // sliders, and the later ones are still null at this point.
    connect(s, &QSlider::valueChanged, this, &CColourPageWidget::OnSliders);
    sliders_[k - 1] = s;
    auto* v = new QLabel(this);
    v->setObjectName(QString(kSliderNames[k - 1]) + "Value");
    v->setGeometry(150, 54 + 30 * (k - 1), 64, 20);
    v->setAlignment(Qt::AlignCenter);
    v->setStyleSheet("color: #e2e8f2; font-weight: bold;");
    values_[k - 1] = v;
  }
  placeholder_ = new CLossPicture(this, preview, loss, o.usb);
  placeholder_->setObjectName("Preview");
  placeholder_->PlaceForStandard(o.ntsc);
  connect(default_, &QAbstractButton::clicked, this, [this] {
    page_.Default();
    ShowValues();
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    page_.Cancel();
    ShowValues();
  });
  connect(colorAll_, &QAbstractButton::clicked, this, [this] { page_.ColorAll(Positions()); });
  DrawCameraButtons();
  ShowValues();
}

std::array<int, kColourKinds> CColourPageWidget::Positions() const {
  std::array<int, kColourKinds> p{};
  for (int k = 0; k < kColourKinds; ++k) p[k] = sliders_[k]->value();
  return p;
}

void CColourPageWidget::ShowValues() {
  for (int k = 1; k <= kColourKinds; ++k) {
    // Unblocked, each setValue would run OnSliders and send the page a mix of the new camera's
    // values and the previous camera's remaining positions.
    const QSignalBlocker quiet(sliders_[k - 1]);
    sliders_[k - 1]->setValue(page_.Value(k));
    values_[k - 1]->setText(QString::asprintf("%d", page_.Value(k)));
  }
}

void CColourPageWidget::OnSliders() {
  page_.OnSliders(Positions());
  for (int k = 1; k <= kColourKinds; ++k) values_[k - 1]->setText(QString::asprintf("%d", page_.Value(k)));
}

void CColourPageWidget::OnCamera(int camera) {
  // A refused selection leaves the buttons, sliders and preview as they are.
  if (!page_.SelectCamera(camera)) return;
  placeholder_->SetSignal(page_.signal());
  DrawCameraButtons();
  ShowValues();
}

void CColourPageWidget::DrawCameraButtons() {
  // The selected camera's button shows its pressed picture.
  for (int c = 0; c < 16; ++c) {
    const bool selected = c == page_.camera();
    // The swap is a toggle, so it is done only where the state differs from the one remembered in
    // swapped_.
    if (selected != swapped_[c]) {
      cameras_[c]->SwapNormalAndPressed();
      swapped_[c] = selected;
    }
  }
}

void CColourPageWidget::paintEvent(QPaintEvent* e) {
  CSkinnedPage::paintEvent(e);
  if (usb_) return;
  // The signal is read afresh at each paint. SetSignal asks for a repaint only when the state
  // changes, so this does not keep itself going. With usb the placeholder ignores the signal,
  // hence the early return.
  page_.RefreshSignal();
  placeholder_->SetSignal(page_.signal());
}

}  // namespace dvr::setup
