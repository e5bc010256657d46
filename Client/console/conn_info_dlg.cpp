/*
 * Lists the stored sites of one kind in a table and turns double clicks on its rows into calls on
 * the owner. Fill builds the table and rows_ from the same data in the same order, so a table row
 * number is also the index of its record in rows_. The event filter catches double clicks, and the
 * handlers look up the current row's record and pass it to select_ or remove_.
 */
#include "console/conn_info_dlg.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/key_filter.h"
#include "ui/stored_text.h"

namespace dvr::client {

CConnInfoDlg::CConnInfoDlg(QWidget* owner, RecordFn select, RecordFn remove)
    : QDialog(owner), select_(std::move(select)), remove_(std::move(remove)) {
  setWindowTitle("Connection information");
  resize(kWidth, kHeight);
  list_ = new QTableWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  QPalette pal = list_->palette();
  pal.setColor(QPalette::Base, QColor(0, 0, 255));
  pal.setColor(QPalette::Text, QColor(255, 0, 0));
  list_->setPalette(pal);
  // Item views receive their mouse events on the viewport, so a filter on the list itself would
  // miss the double clicks.
  list_->viewport()->installEventFilter(this);
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
}

void CConnInfoDlg::ClearList() {
  // clear() drops the cells and headers but keeps the table's dimensions, hence the two explicit
  // counts.
  list_->clear();
  list_->setRowCount(0);
  list_->setColumnCount(0);
  rows_.clear();
}

void CConnInfoDlg::Fill(const SiteLists& sites, int kind) {
  ClearList();
  const auto columns = ConnInfoColumns(kind);
  const auto widths = ConnInfoWidths(kind);
  list_->setColumnCount(static_cast<int>(columns.size()));
  for (size_t c = 0; c < columns.size(); ++c) {
    list_->setHorizontalHeaderItem(int(c), new QTableWidgetItem(QString::fromStdString(columns[c])));
    list_->setColumnWidth(int(c), widths[c]);
  }
  rows_ = ConnInfoRows(sites, kind);
  list_->setRowCount(static_cast<int>(rows_.size()));
  for (size_t r = 0; r < rows_.size(); ++r) {
    for (size_t c = 0; c < rows_[r].texts.size(); ++c) {
      auto* item = new QTableWidgetItem(ui::StoredText(rows_[r].texts[c]));
      item->setTextAlignment(Qt::AlignCenter);
      list_->setItem(int(r), int(c), item);
    }
  }
}

// Gives -1 for a row outside rows_, which includes the -1 that currentRow() returns when no cell
// is current.
int CConnInfoDlg::RecordOfRow(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[size_t(row)].record : -1;
}

void CConnInfoDlg::OnListDblClk() {
  const int record = RecordOfRow(list_->currentRow());
  // Qt keeps the current cell apart from the selection, so a row can be current with nothing
  // selected; such a click is dropped.
  if (record < 0 || list_->selectedItems().isEmpty()) return;
  if (select_) select_(record);
}

void CConnInfoDlg::OnListRDblClk() {
  const int record = RecordOfRow(list_->currentRow());
  if (record < 0 || list_->selectedItems().isEmpty()) return;
  if (remove_) remove_(record);
}

bool CConnInfoDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::LeftButton) OnListDblClk();
    else if (m->button() == Qt::RightButton) OnListRDblClk();
    // Consumes the double click whatever its button, so the table's own handling never sees it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace dvr::client
