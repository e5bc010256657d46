/*
 * Builds the three windows of remote search and passes the user's clicks to callbacks given by the
 * owner. The choice window hides itself and reports which button was pressed. The record list puts
 * a table model over the servers' shared rows, makes texts only when the view asks for them, and
 * turns a double-clicked row back into a server and a place in its list. The playback bar reports
 * play, list and slider releases, while its owner sets the range, position and playing state.
 */
#include "console/search_dlgs.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

#include "console/image_button.h"
#include "console/qt_image.h"
#include "ui/key_filter.h"
#include "ui/stored_text.h"

namespace dvr::client {

namespace {
constexpr int kChoiceScreen = 5;
constexpr int kClientRow = 60, kServerRow = 59, kCancelRow = 61;
constexpr int kPlayRow = 46, kStopRow = 47, kViewListRow = 49;

// One row of the skin table supplies both the button's pictures and its place. The parent owns the
// button, so callers keep a plain pointer.
CImageButton* SkinButton(QWidget* parent, int id, int row, const CSkinResource& skin) {
  auto* b = new CImageButton(id, parent);
  SkinTableRow r;
  skin.GetSkinTable(row, &r);
  b->LoadStateBitmaps(r, skin.GetResDllInstanceHandle());
  b->setGeometry(r.x, r.y, r.width, r.height);
  return b;
}
}  // namespace

// --- Search choice ------------------------------------------------------------------------

CSearchChoiceDlg::CSearchChoiceDlg(QWidget* owner, const CSkinResource& skin, std::function<void(int)> choose)
    : QWidget(owner), choose_(std::move(choose)) {
  setFixedSize(kWidth, kHeight);
  // Without a base screen the background stays null, and paintEvent fills the window with dark
  // gray.
  if (const bmp::BmpImage* b = skin.DrawBaseScreen(skin.CreateBaseScreen(kChoiceScreen))) background_ = ToQImage(*b);
  client_ = SkinButton(this, kClient, kClientRow, skin);
  server_ = SkinButton(this, kServer, kServerRow, skin);
  cancel_ = SkinButton(this, kCancel, kCancelRow, skin);
  const std::pair<CImageButton*, int> choices[] = {{client_, 0}, {server_, 1}, {cancel_, -1}};
  // The init capture gives each lambda its own copy of the choice; a structured binding cannot be
  // captured by name in C++17.
  for (auto [b, choice] : choices)
    connect(b, &QAbstractButton::clicked, this, [this, choice = choice] {
      hide();
      choose_(choice);
    });
}

CImageButton* CSearchChoiceDlg::Button(int id) const {
  return id == kClient ? client_ : id == kServer ? server_ : id == kCancel ? cancel_ : nullptr;
}

void CSearchChoiceDlg::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (background_.isNull()) p.fillRect(e->rect(), Qt::darkGray);
  else p.drawImage(e->rect(), background_, e->rect());
}

// --- Record list --------------------------------------------------------------------------

// The rows of the servers' lists, their texts made as the list asks for them.
class RecordRowsModel final : public QAbstractTableModel {
 public:
  RecordRowsModel(QObject* parent, int languageIndex)
      : QAbstractTableModel(parent), headings_(RecordListHeadings(languageIndex)) {}
  void Add(std::shared_ptr<const CRecordRows> rows) {
    if (!rows || rows->empty()) return;
    // Qt wants the first and last new row, both included: five rows after ten are 10 to 14. An
    // empty list would put last before first, hence the return above. The size is also read before
    // the pointer is moved away.
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows->size()) - 1);
    rows_.Add(std::move(rows));
    endInsertRows();
  }
  void Clear() {
    beginResetModel();
    rows_.Clear();
    // Without this, a new list's row could show the texts cached for the old row of the same
    // number. Add needs no such step, since rows are only appended and those shown keep their
    // numbers.
    cachedRow_ = -1;
    endResetModel();
  }
  const CListedRows& rows() const { return rows_; }
  QString Text(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return {};
    if (row != cachedRow_) {
      const RecordRow r = rows_.Row(static_cast<size_t>(row));
      // The order here is the column order and must match the headings. The server index comes
      // last, in the column the list gives no width.
      const std::string texts[kColumns] = {r.server,  r.startDate, r.endDate, r.startTime,
                                           r.endTime, r.frames,    r.cameras, std::to_string(r.serverIndex)};
      for (int i = 0; i < kColumns; ++i) cached_[i] = ui::StoredText(texts[i]);
      cachedRow_ = row;
    }
    return cached_[column];
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : kColumns; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    // The section is checked against kColumns, not against the headings, so the language's list
    // must hold at least eight.
    if (role == Qt::DisplayRole) return QString::fromStdString(headings_[static_cast<size_t>(section)]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
  }

 private:
  static constexpr int kColumns = 8;
  std::vector<std::string> headings_;
  CListedRows rows_;
  // The texts of the row asked for last: a row's cells are asked for one
  // after another.
  mutable int cachedRow_ = -1;
  mutable QString cached_[kColumns];
};

CRecordListDlg::CRecordListDlg(QWidget* owner, int languageIndex, std::function<void(int, int)> play)
    : QWidget(owner), list_(new QTreeView(this)), model_(new RecordRowsModel(this, languageIndex)), play_(std::move(play)) {
  setFixedSize(kWidth, kHeight);
  // The model must be set before SetColumns, which sets the mode of column 7: the header has no
  // such section until a model supplies it.
  list_->setModel(model_);
  SetColumns();
  connect(list_, &QTreeView::doubleClicked, this, [this] { OnItemDblClk(); });
  // Esc, Enter and Alt keys never close it.
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
}

void CRecordListDlg::SetColumns() {
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  // Every row is one line high: the view never measures the rows it does not show.
  list_->setUniformRowHeights(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setAllColumnsShowFocus(true);
  QPalette pal = list_->palette();
  pal.setColor(QPalette::Base, QColor(0, 0, 255));
  pal.setColor(QPalette::Text, QColor(255, 0, 0));
  list_->setPalette(pal);
  list_->header()->setDefaultAlignment(Qt::AlignCenter);
  // Otherwise the header would widen the last column, the hidden one, to fill the space left over.
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(7, QHeaderView::Fixed);
  ResizeList();
}

void CRecordListDlg::ResizeList() {
  // The list fills the dialog; seven columns share its client width, the
  // eighth (the server index) is never shown.
  list_->setGeometry(rect());
  // The frame takes its width on both sides. With a one-pixel frame, 838 / 7 gives 119 for each
  // column, and the 5 pixels left over stay empty at the right.
  const int w = (list_->width() - 2 * list_->frameWidth()) / 7;
  for (int c = 0; c < 7; ++c) list_->setColumnWidth(c, w);
  list_->setColumnWidth(7, 0);
}

void CRecordListDlg::resizeEvent(QResizeEvent*) { ResizeList(); }

void CRecordListDlg::ClearRows() {
  // The flag spares the view a reset when nothing was added since the last clearing.
  if (rowsAdded_) model_->Clear();
  rowsAdded_ = false;
}

void CRecordListDlg::AddRows(std::shared_ptr<const CRecordRows> rows) {
  if (!rows || rows->empty()) return;
  model_->Add(std::move(rows));
  rowsAdded_ = true;
}

int CRecordListDlg::RowCount() const { return model_->rowCount(); }

QString CRecordListDlg::Text(int row, int column) const { return model_->Text(row, column); }

void CRecordListDlg::SelectRow(int row) {
  list_->setCurrentIndex(model_->index(row, 0));
}

void CRecordListDlg::OnItemDblClk() {
  const QModelIndexList chosen = list_->selectionModel()->selectedRows();
  if (chosen.isEmpty()) return;
  int row = chosen.front().row();
  // selectedRows promises no order, so the topmost row is looked for.
  for (const QModelIndex& i : chosen) row = std::min(row, i.row());
  // The list runs through several servers' rows, while the callback wants a server and a place
  // within it. A row that cannot be located starts nothing.
  const std::optional<CListedRows::Pick> pick = model_->rows().Locate(static_cast<size_t>(row));
  if (pick) play_(pick->ordinal, pick->server);
}

// --- Playback controls ----------------------------------------------------------------------

CPlaybackDlg::CPlaybackDlg(QWidget* owner, const CSkinResource& skin, Handlers handlers)
    : QWidget(owner), skin_(skin), handlers_(std::move(handlers)) {
  // The skin is kept by reference, because LoadPlayStrip reads it again at each change of state;
  // it must outlive this window.
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  play_ = SkinButton(this, kPlay, kPlayRow, skin);
  viewList_ = SkinButton(this, kViewList, kViewListRow, skin);
  play_->setText("Play");
  slider_ = new ui::CSkinSlider(this);
  slider_->setOrientation(Qt::Horizontal);
  // From x 35, up to the VIEW LIST button.
  const int right = viewList_->geometry().left() > 35 ? viewList_->geometry().left() - 2 : kWidth;
  slider_->setGeometry(35, 1, right - 35, 16);
  slider_->setTickInterval(100);
  slider_->setPageStep(100);
  slider_->setSingleStep(15);
  // The handlers are called unchecked, so all three must be set: calling an empty std::function
  // throws.
  connect(play_, &QAbstractButton::clicked, this, [this] { handlers_.play(); });
  connect(viewList_, &QAbstractButton::clicked, this, [this] { handlers_.viewList(); });
  // Only the end of a movement counts.
  connect(slider_, &QSlider::sliderReleased, this, [this] { handlers_.released(uint32_t(slider_->value())); });
}

void CPlaybackDlg::SetRange(uint32_t frames) {
  slider_->setRange(0, static_cast<int>(frames));
  // A new recording starts at frame 0. Setting the value in code does not emit sliderReleased, so
  // the owner is not told of a move it did not ask for.
  slider_->setValue(0);
  update();
}

void CPlaybackDlg::LoadPlayStrip(int row) {
  SkinTableRow r;
  skin_.GetSkinTable(row, &r);
  // Only the pictures change; the button keeps the place and size it got from the play row.
  play_->LoadStateBitmaps(r, skin_.GetResDllInstanceHandle());
  play_->update();
}

void CPlaybackDlg::UpdateButtons(bool playing) {
  play_->setText(playing ? "Play" : "Stop");
  // The strip shows what a click would do next: stop while playing, play while stopped.
  LoadPlayStrip(playing ? kStopRow : kPlayRow);
  if (!playing) slider_->setValue(0);
  // Locking the slider during playback leaves its position to SetSlider alone, so the user's drag
  // and the running position cannot pull against each other.
  slider_->setEnabled(!playing);
  viewList_->update();
}

void CPlaybackDlg::SetSlider(uint32_t position) { slider_->setValue(static_cast<int>(position)); }

}  // namespace dvr::client
