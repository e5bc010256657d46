/*
 * Gives the small console windows their common frame: a fixed size without a caption, a background
 * picture and buttons taken from layout records. A derived window loads its picture and adds its
 * buttons in its own constructor; until a picture loads, paintEvent fills a plain colour.
 */
#include "skinned_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "drives/drive_map.h"
#include "main_layout.h"
#include "ui/key_filter.h"
#include "ui/skin_bitmap.h"

namespace dvr::console {

CSkinnedWindow::CSkinnedWindow(QWidget* parent, const std::filesystem::path& folder, int width, int height)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), folder_(folder) {
  setFixedSize(width, height);
  setModal(false);
  ui::InstallKeyFilter(this, ui::KeyFilterKind::ConsoleWindow);
}

bool CSkinnedWindow::LoadBackground(const std::string& name, const std::string& fallback) {
  QImage image = ui::LoadBmpImage(FindNoCase(folder_, name));
  if (image.isNull()) image = ui::LoadBmpImage(FindNoCase(folder_, fallback));
  // background_ is assigned only after a successful load, so a failure also keeps a picture loaded
  // earlier.
  if (image.isNull()) return false;
  background_ = image;
  update();
  return true;
}

CHoverButton* CSkinnedWindow::AddButton(int record) {
  auto* b = new CHoverButton(this);
  b->Place(folder_, record);
  // Qt does not show a child added to a window that is already visible, so it is shown here.
  b->show();
  return b;
}

void CSkinnedWindow::CentreOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the size falls back to 1024 x 768, so the placing still has numbers to work
  // with.
  QSize s = screen ? screen->geometry().size() : QSize(1024, 768);
  Rect r = CentredRect(s.width(), s.height(), width(), height());
  move(r.x, r.y);
}

void CSkinnedWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (background_.isNull()) {
    p.fillRect(rect(), QColor(40, 44, 52));  // plain drawing without a picture
    return;
  }
  p.drawImage(0, 0, background_);
}

}  // namespace dvr::console
