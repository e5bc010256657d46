/*
 * Shows the connection rows and the host address line on a skinned window. ShowConnections
 * disables the other console windows, refills the list, looks the address up again and then shows
 * the window; the exit button enables them again and hides it. The address is not a widget:
 * DrawHostAddress stores the text and requests a repaint, and paintEvent draws it.
 */
#include "connect_list_window.h"

#include <QHeaderView>
#include <QPainter>

#include "connect_list.h"
#include "lang/language.h"
#include "ui/stored_text.h"

namespace dvr::console {

CConnectListDlg::CConnectListDlg(QWidget* parent, ConsoleHost& host, const std::filesystem::path& folder,
                                 int lang)
    : CSkinnedWindow(parent, folder, 280, 280), host_(host) {
  setObjectName("connectList");
  setWindowTitle(QString::fromStdString(ConnectListTitle(lang)));
  LoadBackground(lang::ThreeVersionFileName(lang, "connect_list_dialog_win.bmp"), "eng_connect_list_dialog_win.bmp");
  auto* exit = AddButton(layout::kConnectListExit);
  list_ = new QTreeWidget(this);
  list_->setGeometry(26, 70, 228, 157);
  list_->setRootIsDecorated(false);
  QStringList titles;
  auto columns = ConnectListColumns(lang);
  for (const auto& c : columns) titles << QString::fromUtf8(c.title);
  list_->setHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    list_->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    // A width of -1 is skipped here and left to the stretched last section: 228 - 40 - 90 leaves
    // about 98 for the address in English.
    if (columns[i].width > 0) list_->header()->resizeSection(i, columns[i].width);
  }
  list_->header()->setStretchLastSection(true);
  connect(exit, &QAbstractButton::clicked, this, [this] {
    // Undoes the EnableWindows(false) of ShowConnections. Other code that hides the window after
    // that call must do the same, or those windows stay disabled.
    host_.EnableWindows(true);
    hide();
  });
  FillList({});
  // This can already call host_.ShowMessage when the host name cannot be read, so the host must be
  // able to show a message while this window is being constructed.
  DrawHostAddress();
  CentreOnScreen();
  hide();
}

void CConnectListDlg::FillList(std::span<const uint8_t> table) {
  list_->clear();
  for (const ConnectionRow& row : ConnectionRows(table)) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(row.number),
                                                 ui::StoredText(row.loginId),
                                                 QString::fromStdString(row.address)});
    for (int i = 0; i < 3; ++i) item->setTextAlignment(i, Qt::AlignCenter);
    list_->addTopLevelItem(item);
  }
}

void CConnectListDlg::DrawHostAddress() {
  std::string line;
  Status s = HostAddressLine(&line);
  if (!s) {
    host_.ShowMessage(s.message());
    // Cleared so that an address from an earlier call is not left on show after a failure.
    address_.clear();
  } else {
    address_ = QString::fromStdString(line);
  }
  // The same rectangle as in paintEvent; if the text moves, both must change, or the old text may
  // stay on screen.
  update(QRect(26, 50, 228, 13));
}

void CConnectListDlg::ShowConnections(std::span<const uint8_t> table) {
  host_.EnableWindows(false);
  FillList(table);
  DrawHostAddress();
  show();
  raise();
}

void CConnectListDlg::paintEvent(QPaintEvent* e) {
  // The base class paints first, so that its drawing does not cover the address.
  CSkinnedWindow::paintEvent(e);
  if (address_.isEmpty()) return;
  QPainter p(this);
  p.setPen(QColor(235, 240, 250));
  QFont f = font();
  f.setPixelSize(11);
  p.setFont(f);
  p.drawText(QRect(26, 50, 228, 13), Qt::AlignLeft | Qt::AlignVCenter, address_);
}

}  // namespace dvr::console
