/*
 * Shows the log model as coloured rows: each added line goes into the model, which limits the
 * count, and the whole widget is then rebuilt from it.
 */
#include "log_list.h"

#include "util/colorref.h"
#include "ui/stored_text.h"

namespace dvr::recorder {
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
  // Clearing deletes the old items, and addItem hands each new one to the list, so nothing is
  // freed here.
  clear();
  for (const LogListItem& it : model.items()) {
    auto* item = new QListWidgetItem(ui::StoredText(it.text));
    item->setForeground(QColor::fromRgb(ColorrefToArgb(LogPaletteColour(it.colour))));
    item->setBackground(QColor::fromRgb(ColorrefToArgb(LogPaletteColour(it.background))));
    addItem(item);
  }
  scrollToBottom();
}

}  // namespace dvr::recorder
