#pragma once
// The server's notification-area icon and its menu: About, which shows the
// About box, and Exit, which ends the server as the recorder's close does.
// The menu exists on any desktop; the icon only where the desktop has a
// notification area.
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

namespace dvr::server {

inline constexpr const char* kAboutTitle = "About Server";
inline constexpr const char* kAboutText = "Server Version 1.0";

class ServerTrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit ServerTrayIcon(QObject* parent = nullptr);
  ~ServerTrayIcon() override;

  QMenu* menu() const { return menu_.get(); }
  // A left or right press on the icon opens the menu, centred at the cursor,
  // unless the About box is open; other clicks do nothing.
  void OnActivated(QSystemTrayIcon::ActivationReason reason);
  // The About box, modal; the menu stays shut while it is open.
  void ShowAbout();

 private:
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool menu_enabled_ = true;
};

}  // namespace dvr::server
