#pragma once
// The server's notification-area icon with its About and Exit menu, where the
// desktop has a notification area.
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

namespace dvr::server {

class ServerTrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit ServerTrayIcon(QObject* parent = nullptr);

 private:
  void ShowAbout();

  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool menu_enabled_ = true;
};

}  // namespace dvr::server
