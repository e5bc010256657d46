/*
 * Shows how far a check has come, in a small window reused from one check to the next. OnProgress
 * turns each notice into a ProgressStep and applies it to the bar.
 */
#include "progress_dlg.h"

#include <QPainter>
#include <QProgressBar>

#include "markscope_layout.h"
#include "markscope_skins.h"
#include "markscope_steps.h"
#include "ui/skin_bitmap.h"

namespace dvr::markscope {

CProgressDlg::CProgressDlg(QWidget* parent, const std::filesystem::path& folder, int languageIndex)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), bar_(new QProgressBar(this)) {
  setModal(false);
  skin_ = ui::LoadBmpImage(ChooseSkin(folder, languageIndex, Skin::Progress));
  // Without a skin the window is 280 wide, and the bar at 11 with width 258 leaves 11 on the
  // right.
  setFixedSize(hasSkin() ? skin_.size() : QSize(kProgressWidth, kProgressHeight));
  bar_->setGeometry(kProgressBar.x, kProgressBar.y, kProgressBar.width, kProgressBar.height);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
}

int CProgressDlg::position() const { return bar_->value(); }

void CProgressDlg::OnProgress(int code, int value) {
  // A plain update() would wait for the event loop, which does not run during the check.
  if (isVisible()) repaint();
  const ProgressStep step = ProgressFor(code, value);
  if (step.setPosition) bar_->setValue(step.position);
  if (step.redrawBar && bar_->isVisible()) bar_->repaint();
  if (step.hide) hide();
}

void CProgressDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (hasSkin()) p.drawImage(0, 0, skin_);
  else p.fillRect(rect(), palette().window());
}

void CProgressDlg::showEvent(QShowEvent* e) {
  // Centred over the main window.
  if (parentWidget()) {
    // Worked out at each show, so the window follows an owner that has moved since.
    const QRect owner = parentWidget()->frameGeometry();
    move(owner.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(e);
}

}  // namespace dvr::markscope
