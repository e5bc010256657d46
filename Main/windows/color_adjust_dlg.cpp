/*
 * Shows one camera's five TV-out colours on sliders and hands each change to the host at once.
 * Choosing a camera loads its values from the host, and a flag keeps that loading from being taken
 * for user input. A slider moved by the user goes the other way, first to the board and then to
 * the colour file. Having no caption, the window also handles its own dragging and draws its own
 * border.
 */
#include "color_adjust_dlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ui/key_filter.h"

namespace dvr::console {

// The byte 0xF6 becomes -10 for kinds 1 and 3, but 246 for the others, matching the slider ranges
// in the table.
int ColourSliderValue(int kind, uint8_t stored) {
  if (kind == 1 || kind == 3) return static_cast<int8_t>(stored);
  return stored;
}

std::string ColourAdjustBackground(int languageIndex) {
  const char* prefix = "eng";
  switch (languageIndex) {
    case 3: prefix = "jpn"; break;
    case 5: prefix = "rus"; break;
    case 6: prefix = "por"; break;
    case 12: prefix = "hun"; break;
    case 13: prefix = "Cze"; break;
    default: break;
  }
  return std::string(prefix) + "_window_coloradjust.bmp";
}

int ColourAdjustCameraCount(int channelCount) { return channelCount == 4 ? 4 : 16; }

CColorAdjustDlg::CColorAdjustDlg(QWidget* parent, ColourAdjustHost& host, const std::filesystem::path& folder,
                                 int languageIndex)
    : CSkinnedWindow(parent, folder, kWidth, kHeight), host_(host) {
  setObjectName("colorAdjust");
  LoadBackground(ColourAdjustBackground(languageIndex), ColourAdjustBackground(0));

  for (size_t i = 0; i < kColourSliders.size(); ++i) {
    const ColourSlider& s = kColourSliders[i];
    auto* slider = new ui::CSkinSlider(this);
    slider->setObjectName(QString("slider%1").arg(s.control));
    slider->setGeometry(s.x, s.y, kColourSliderWidth, kColourSliderHeight);
    slider->setRange(s.minimum, s.maximum);
    slider->setSingleStep(1);
    // Capturing the table entry by reference is sound because the table has static storage and
    // outlives the window.
    connect(slider, &QAbstractSlider::valueChanged, this, [this, &s](int value) {
      if (!showing_) OnSlider(s, value);
    });
    sliders_[i] = slider;
  }

  cameras_ = new QComboBox(this);
  cameras_->setGeometry(227, 23, 40, 20);
  for (int n = 1, count = ColourAdjustCameraCount(host_.ReadChannelCount()); n <= count; ++n)
    cameras_->addItem(QString::asprintf("%02d", n));
  cameras_->setCurrentIndex(0);
  // Connected only after the list is filled, so filling it triggers no loading; the call below
  // shows the first camera.
  connect(cameras_, &QComboBox::currentIndexChanged, this, [this] { ShowCamera(); });

  close_ = AddButton(kCloseRecord);
  connect(close_, &QAbstractButton::clicked, this, &QDialog::accept);

  ShowCamera();
  // Enter and Esc do nothing here: only the close button ends the window.
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
  CentreOnScreen();
}

ui::CSkinSlider* CColorAdjustDlg::slider(int control) const {
  for (size_t i = 0; i < kColourSliders.size(); ++i)
    if (kColourSliders[i].control == control) return sliders_[i];
  return nullptr;
}

void CColorAdjustDlg::ShowCamera() {
  const int camera = cameras_->currentIndex();
  if (camera < 0) return;
  const TvOutColours colours = host_.ReadTvOutColors(camera);
  // setValue emits valueChanged during the call. Without the flag, each loaded value would be
  // applied and written back to the file.
  showing_ = true;
  for (size_t i = 0; i < kColourSliders.size(); ++i) {
    const int kind = kColourSliders[i].kind;
    sliders_[i]->setValue(ColourSliderValue(kind, colours.value[kind - 1]));
  }
  showing_ = false;
}

void CColorAdjustDlg::OnSlider(const ColourSlider& s, int value) {
  const int camera = cameras_->currentIndex();
  if (camera < 0) return;
  host_.ApplyTvOutColor(s.kind, value, camera);
  host_.WriteTvOutColor(s.kind, value, camera);
}

// The whole client area moves the window, as a caption would.
void CColorAdjustDlg::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return CSkinnedWindow::mousePressEvent(e);
  e->accept();
  // When the window system takes over the move, dragging_ stays false and the handlers below leave
  // the position alone. Otherwise the window follows the pointer itself: pressed at (130, 110)
  // with its corner at (100, 100), it keeps the offset (30, 10).
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = e->globalPosition().toPoint() - pos();
}

void CColorAdjustDlg::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return CSkinnedWindow::mouseMoveEvent(e);
  move(e->globalPosition().toPoint() - dragOffset_);
  e->accept();
}

void CColorAdjustDlg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) dragging_ = false;
  CSkinnedWindow::mouseReleaseEvent(e);
}

void CColorAdjustDlg::paintEvent(QPaintEvent* e) {
  CSkinnedWindow::paintEvent(e);
  QPainter p(this);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel beyond the given size, so the full width and height
  // would put the right and bottom edges outside the window.
  p.drawRect(0, 0, width() - 1, height() - 1);
}

}  // namespace dvr::console
