/*
 * Lists result rows in five columns under headers in the chosen language, and reports selection
 * changes and double-clicks by row index. The constructor sets up the columns before any row is
 * added; SetRows then replaces the whole content. Selections travel in both directions as one byte
 * per row, in list order.
 */
#include "result_list.h"

#include <QHeaderView>

#include "ui/skin_bitmap.h"

namespace dvr::search {

// The order has to match the columns AddRow fills. A language number outside 1 to 6 gets the
// English headers.
std::array<const char*, 5> ResultListHeaders(int language) {
  switch (language) {
    case 1: return {"파일 이름", "시작 시간", "끝 시간", "영상 프레임", "음성"};
    case 2: return {"文件名", "开始时间", "结束时间", "存储帧数", "Audio"};
    case 3: return {"ファイル名", "スタート時間", "終了時間", "イメージフレーム", "Audio"};
    case 4: return {"Nombre del Archivo", "Tiempo de Inicio", "Tiempo de Fin", "Marco de Imagen", "Audio"};
    case 5: return {"Имя файл?", "Время начала ", "Время окончания ", "Кадр изображения ", "Ауди "};
    case 6: return {"Arquivo", "Inicio", "Término", "Quadros", "Audio"};
    default: return {"File Name", "Start Time", "End  Time", "Image Frame", "Audio"};
  }
}

CResultListDlg::CResultListDlg(QWidget* parent, const std::filesystem::path& folder, int language)
    : QTreeWidget(parent) {
  const QImage icon = ui::LoadResourceBitmap(folder, 110);
  if (!icon.isNull()) icon_ = QIcon(ui::KeyedPixmap(icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  InitColumns(language);
  // The clicked item is ignored: if rows 2 and 5 are both selected when the signal comes, 2 is
  // reported. With nothing selected nothing is emitted.
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
    // The first selected row.
    const auto rows = Selection();
    for (size_t k = 0; k < rows.size(); ++k)
      if (rows[k]) {
        emit rowDoubleClicked(int(k));
        return;
      }
  });
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { emit selectionChangedTo(Selection()); });
}

void CResultListDlg::InitColumns(int language) {
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Lets the view measure one row and use its height for the rest, which holds as long as rows
  // keep the same height.
  setUniformRowHeights(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setIconSize(QSize(16, 16));
  // Light grey rows with red text.
  setStyleSheet("QTreeWidget { background: #C6C6C6; color: #FF0000; }");
  setColumnCount(5);
  const auto headers = ResultListHeaders(language);
  QStringList labels;
  for (const char* h : headers) labels << QString::fromUtf8(h);
  setHeaderLabels(labels);
  const int widths[5] = {200, 100, 100, 100, 220};
  for (int c = 0; c < 5; ++c) {
    setColumnWidth(c, widths[c]);
    headerItem()->setTextAlignment(c, Qt::AlignCenter);
  }
  // Keeps the last column at its 220 pixels, so the five stay 720 wide in total whatever the
  // widget's width.
  header()->setStretchLastSection(false);
}

void CResultListDlg::ClearRows() { clear(); }

void CResultListDlg::AddRow(int row, const ResultRow& r) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(r.file));
  item->setText(1, QString::fromStdString(r.start));
  item->setText(2, QString::fromStdString(r.end));
  item->setText(3, QString::fromStdString(r.frames));
  item->setText(4, QString::fromStdString(AudioText(r.audioMask)));
  for (int c = 0; c < 5; ++c) item->setTextAlignment(c, Qt::AlignCenter);
  if (!icon_.isNull()) item->setIcon(0, icon_);
  // The tree takes ownership of the item here. The row must lie between 0 and the current row
  // count, which SetRows ensures by counting up from an empty list.
  insertTopLevelItem(row, item);
}

void CResultListDlg::SetRows(const std::vector<ResultRow>& rows) {
  // Keeps the clearing of selected rows from emitting selectionChangedTo while the list is half
  // built.
  const QSignalBlocker block(this);
  ClearRows();
  for (size_t k = 0; k < rows.size(); ++k) AddRow(int(k), rows[k]);
}

std::vector<uint8_t> CResultListDlg::Selection() const {
  std::vector<uint8_t> out(size_t(topLevelItemCount()), 0);
  for (int k = 0; k < topLevelItemCount(); ++k) out[size_t(k)] = topLevelItem(k)->isSelected() ? 1 : 0;
  return out;
}

// Applies the given flags row by row, clearing as well as setting. Rows past the end of the vector
// keep their state: with 5 rows and 3 flags, rows 3 and 4 are untouched. Signals are blocked, so a
// selection set from code isn't reported back as a user's change.
void CResultListDlg::SelectAll(const std::vector<uint8_t>& selected) {
  const QSignalBlocker block(this);
  for (int k = 0; k < topLevelItemCount() && size_t(k) < selected.size(); ++k)
    topLevelItem(k)->setSelected(selected[size_t(k)] != 0);
}

}  // namespace dvr::search
