#include "log_list.h"

namespace dvr::recorder {
namespace {
QColor FromBgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

CLogListBox::CLogListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
}

void CLogListBox::AddLine(int colour, int background, const std::string& text) {
  model.AddLine(colour, background, text);
  Refill();
}

void CLogListBox::Refill() {
  clear();
  for (const LogListItem& it : model.items()) {
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(it.text.data(), static_cast<qsizetype>(it.text.size())));
    item->setForeground(FromBgr(LogPaletteColour(it.colour)));
    item->setBackground(FromBgr(LogPaletteColour(it.background)));
    addItem(item);
  }
  scrollToBottom();
}

}  // namespace dvr::recorder
