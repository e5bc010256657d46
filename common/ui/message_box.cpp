#include "ui/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

namespace dvr::ui {

bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void ShowMessageBox(QWidget* owner, std::string_view program, const std::string& text, const std::string& caption,
                    MessageIcon icon) {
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

}  // namespace dvr::ui
