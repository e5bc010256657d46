#include "tray_icon.h"

#include <QApplication>
#include <QCursor>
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

ServerTrayIcon::ServerTrayIcon(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
  menu_->addAction("(&A)bout  Server ", this, [this] { ShowAbout(); });
  // Queued, as a posted close: the server shuts down from its own loop.
  menu_->addAction("(&E)xit     Server", qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  icon_ = std::make_unique<QSystemTrayIcon>(ServerIcon());
  icon_->setToolTip("SERVER");
  // No context menu of the icon's own: both buttons go through OnActivated,
  // which keeps the menu shut while the About box is open.
  connect(icon_.get(), &QSystemTrayIcon::activated, this, &ServerTrayIcon::OnActivated);
  icon_->show();
}

ServerTrayIcon::~ServerTrayIcon() {
  if (icon_) icon_->hide();
}

void ServerTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  if (!menu_enabled_ || menu_->isVisible()) return;
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
  menu_->popup(QCursor::pos() - QPoint(menu_->sizeHint().width() / 2, 0));
}

void ServerTrayIcon::ShowAbout() {
  menu_enabled_ = false;
  QMessageBox box(QMessageBox::NoIcon, kAboutTitle, kAboutText, QMessageBox::Ok);
  box.setIconPixmap(ServerIcon().pixmap(32, 32));
  box.exec();
  menu_enabled_ = true;
}

}  // namespace dvr::server
