#include "tray_icon.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>

namespace dvr::server {

namespace {
QIcon ServerIcon() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(22, 0, 87));
  g.setPen(Qt::NoPen);
  g.drawRoundedRect(2, 6, 28, 20, 4, 4);
  g.setBrush(Qt::white);
  g.drawEllipse(QPoint(16, 16), 6, 6);
  return QIcon(p);
}
}  // namespace

ServerTrayIcon::ServerTrayIcon(QObject* parent) : QObject(parent) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  menu_ = std::make_unique<QMenu>();
  menu_->addAction("(&A)bout  Server ", this, [this] { ShowAbout(); });
  menu_->addAction("(&E)xit     Server", qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  icon_ = std::make_unique<QSystemTrayIcon>(ServerIcon());
  icon_->setToolTip("SERVER");
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (menu_enabled_ && r == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
  icon_->show();
}

void ServerTrayIcon::ShowAbout() {
  menu_enabled_ = false;
  menu_->setEnabled(false);
  QMessageBox::about(nullptr, "About Server", "Server\nLive video and audio for remote viewers.");
  menu_->setEnabled(true);
  menu_enabled_ = true;
}

}  // namespace dvr::server
