#pragma once
// The connection list window: viewers logged in to the network server and
// this PC's address.
#include <QTreeWidget>
#include <cstdint>
#include <span>

#include "console_host.h"
#include "skinned_window.h"

namespace dvr::console {

class CConnectListDlg : public CSkinnedWindow {
  Q_OBJECT
 public:
  CConnectListDlg(QWidget* parent, ConsoleHost& host, const std::filesystem::path& folder, int languageIndex);

  // Rebuilds the list from the server's table and shows the window. Also
  // disables the other console windows while it is up.
  void ShowConnections(std::span<const uint8_t> table);
  void FillList(std::span<const uint8_t> table);
  void DrawHostAddress();
  QTreeWidget* list() const { return list_; }
  const QString& addressLine() const { return address_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ConsoleHost& host_;
  QTreeWidget* list_;
  QString address_;
};

}  // namespace dvr::console
