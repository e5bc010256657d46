/*
 * Shows a frameless notice that counts the seconds of a connection attempt, then either stays up
 * with an error or goes away. ShowNotice starts the count, the one-second timer drives OnSecond,
 * and ShowError and CloseNotice end it. All of them go through SetMode, which shows or hides the
 * window and stops the timer. The seconds passed are kept as a property on the progress bar, not
 * in a member.
 */
#include "console/notice_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstring>

#include "ui/key_filter.h"
#include "viewer/console_texts.h"

namespace dvr::client {

CNoticeDlg::CNoticeDlg(QWidget* owner, int languageIndex, std::function<void()> onClose)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), language_(languageIndex), onClose_(std::move(onClose)) {
  setModal(false);
  setFixedSize(kWidth, kHeight);
  auto* frame = new QGroupBox(this);
  frame->setGeometry(8, 6, kWidth - 16, 150);
  message_ = new QLabel(frame);
  message_->setGeometry(12, 16, kWidth - 40, 60);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  bar_ = new QProgressBar(frame);
  bar_->setGeometry(12, 90, kWidth - 110, 20);
  bar_->setRange(0, kNoticeBarEnd);
  bar_->setTextVisible(false);
  secondsLabel_ = new QLabel(frame);
  secondsLabel_->setGeometry(kWidth - 92, 90, 60, 20);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(8, 160, kWidth - 16, 2);
  close_ = new QPushButton(QString::fromStdString(NoticeCloseCaption(0)), this);
  close_->setGeometry(kWidth / 2 - 40, 168, 80, 26);
  connect(close_, &QPushButton::clicked, this, [this] {
    if (onClose_) onClose_();
    close_->show();
  });
  seconds_.setInterval(1000);
  connect(&seconds_, &QTimer::timeout, this, [this] { OnSecond(); });
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
}

void CNoticeDlg::ShowNotice(const std::string& host) {
  // The constructor gives the button caption 0, and language 6 alone replaces it. This stands
  // ahead of the early return, so it runs on repeated calls too.
  if (language_ == 6) close_->setText(QString::fromStdString(NoticeCloseCaption(language_)));
  if (seconds_.isActive()) return;
  // Mode 0 sets the seconds back to 0 before the timer starts, so the first tick of a new count
  // shows 1 and not a leftover value.
  SetMode(0);
  message_->setText(QString::fromStdString(NoticeMessage(host)));
  secondsLabel_->setText(QString::fromStdString(NoticeSecondsText(language_, 0)));
  bar_->setValue(0);
  seconds_.start();
}

void CNoticeDlg::OnSecond() {
  const int seconds = bar_->property("seconds").toInt() + 1;
  bar_->setProperty("seconds", seconds);
  bar_->setValue(NoticeBarPosition(seconds));
  secondsLabel_->setText(QString::fromStdString(NoticeSecondsText(language_, seconds)));
}

void CNoticeDlg::ShowError(int code) {
  SetMode(1);
  // strerror gives text in the locale's encoding and may reuse its buffer, so it is converted into
  // a QString at once.
  message_->setText(QString::fromLocal8Bit(std::strerror(code)));
}

void CNoticeDlg::CloseNotice() { SetMode(2); }

bool CNoticeDlg::SetMode(int mode) {
  switch (mode) {
    case 0:
      bar_->setProperty("seconds", 0);
      show();
      raise();
      return true;
    case 1:
    case 2:
      seconds_.stop();
      // Failure and closing both leave the bar full, whatever second was reached; the next
      // ShowNotice puts it back to 0.
      bar_->setValue(kNoticeBarEnd);
      close_->show();
      close_->setEnabled(true);
      if (mode == 1) {
        show();
        raise();
      } else {
        hide();
      }
      return true;
    default:
      return false;
  }
}

int CNoticeDlg::position() const { return bar_->value(); }
QString CNoticeDlg::messageText() const { return message_->text(); }
QString CNoticeDlg::secondsText() const { return secondsLabel_->text(); }
QString CNoticeDlg::closeCaption() const { return close_->text(); }

void CNoticeDlg::mousePressEvent(QMouseEvent* e) {
  // A click during the count only beeps; after an error the timer is stopped and clicks are
  // silent.
  if (seconds_.isActive()) QApplication::beep();
  QDialog::mousePressEvent(e);
}

void CNoticeDlg::closeEvent(QCloseEvent* e) {
  // Only the owner hides the notice; the window manager's close does nothing.
  e->ignore();
}

}  // namespace dvr::client
