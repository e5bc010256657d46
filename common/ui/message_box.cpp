/*
 * Writes each message to stderr, then shows it in a box that either blocks the caller or does not.
 * ShowMessageBox returns once its box is answered or CloseModalBoxes dismisses it, while
 * ShowNoticeBox returns at once. On the offscreen platform both end after the stderr line.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QList>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

namespace dvr::ui {

bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void ShowMessageBox(QWidget* owner, std::string_view program, const std::string& text, const std::string& caption,
                    MessageIcon icon) {
  // A string_view need not end in a zero byte, so its length goes along as the precision.
  std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), text.c_str());
  if (Offscreen()) return;
  QWidget* parent = owner && owner->isVisible() ? owner : nullptr;
  const QString title = QString::fromStdString(caption.empty() ? std::string(program) : caption);
  const QString body = QString::fromStdString(text);
  switch (icon) {
    case MessageIcon::Information: QMessageBox::information(parent, title, body); break;
    case MessageIcon::Warning: QMessageBox::warning(parent, title, body); break;
    case MessageIcon::Error: QMessageBox::critical(parent, title, body); break;
  }
}

void ShowNoticeBox(QWidget* owner, std::string_view program, const std::string& text, const std::string& caption,
                   MessageIcon icon) {
  std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), text.c_str());
  if (Offscreen()) return;
  const QMessageBox::Icon shown = icon == MessageIcon::Error     ? QMessageBox::Critical
                                  : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                 : QMessageBox::Information;
  auto* box = new QMessageBox(shown, QString::fromStdString(caption.empty() ? std::string(program) : caption),
                              QString::fromStdString(text), QMessageBox::Ok, owner);
  // No pointer to the box is kept: it deletes itself when closed, or goes with its owner if that
  // is deleted first.
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Being non-modal also keeps the box out of CloseModalBoxes, which asks for modal widgets only.
  box->setWindowModality(Qt::NonModal);
  box->show();
}

void CloseModalBoxes() {
  // Bounded: a box that refuses to close is not asked again.
  QList<QWidget*> asked;
  // With B opened over A, B is rejected first and A then becomes the active one. The code waiting
  // on each box resumes only after this function has returned to the event loop.
  while (QWidget* w = QApplication::activeModalWidget()) {
    if (asked.contains(w)) break;
    asked.push_back(w);
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    else w->close();
  }
}

}  // namespace dvr::ui
