/*
 * Appends coloured lines to a list that takes no keyboard focus, and scrolls each new line to the
 * top of the view as far as the scroll range allows.
 */
#include "console/event_log_list.h"

#include "console/qt_image.h"
#include "logtext/log_text.h"
#include "ui/stored_text.h"

namespace dvr::client {

CEventLogList::CEventLogList(QWidget* parent) : QListWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont f("DejaVu Sans");
  f.setPixelSize(10);
  setFont(f);
}

void CEventLogList::AddLine(int colour, int background, const std::string& text) {
  if (colour < 0 || colour > 15) colour = 0;
  std::string line = text;
  // Each character is replaced singly, so a CR LF pair becomes two blanks and the length stays the
  // same.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  auto* item = new QListWidgetItem(ui::StoredText(line));
  item->setForeground(FromColorref(logtext::LogPaletteColour(colour)));
  item->setBackground(FromColorref(logtext::LogPaletteColour(background)));
  addItem(item);
  scrollToItem(item, QAbstractItemView::PositionAtTop);
  clearSelection();
}

}  // namespace dvr::client
