#include "console/search_dlgs.h"

#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>

#include "console/image_button.h"
#include "console/qt_image.h"
#include "ui/key_filter.h"

namespace dvr::client {

namespace {
constexpr int kChoiceScreen = 5;
constexpr int kClientRow = 60, kServerRow = 59, kCancelRow = 61;
constexpr int kPlayRow = 46, kStopRow = 47, kViewListRow = 49;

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
  if (const bmp::BmpImage* b = skin.DrawBaseScreen(skin.CreateBaseScreen(kChoiceScreen))) background_ = ToQImage(*b);
  client_ = SkinButton(this, kClient, kClientRow, skin);
  server_ = SkinButton(this, kServer, kServerRow, skin);
  cancel_ = SkinButton(this, kCancel, kCancelRow, skin);
  const std::pair<CImageButton*, int> choices[] = {{client_, 0}, {server_, 1}, {cancel_, -1}};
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

CRecordListDlg::CRecordListDlg(QWidget* owner, int languageIndex, std::function<void(int, int)> play)
    : QWidget(owner), list_(new QTreeWidget(this)), play_(std::move(play)) {
  setFixedSize(kWidth, kHeight);
  SetColumns(languageIndex);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnItemDblClk(); });
  // Esc, Enter and Alt keys never close it.
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
}

void CRecordListDlg::SetColumns(int languageIndex) {
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  QPalette pal = list_->palette();
  pal.setColor(QPalette::Base, QColor(0, 0, 255));
  pal.setColor(QPalette::Text, QColor(255, 0, 0));
  list_->setPalette(pal);
  QStringList headings;
  for (const std::string& h : RecordListHeadings(languageIndex)) headings << QString::fromStdString(h);
  list_->setHeaderLabels(headings);
  list_->header()->setDefaultAlignment(Qt::AlignCenter);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(7, QHeaderView::Fixed);
  ResizeList();
}

void CRecordListDlg::ResizeList() {
  // The list fills the dialog; seven columns share its client width, the
  // eighth (the server index) is never shown.
  list_->setGeometry(rect());
  const int w = (list_->width() - 2 * list_->frameWidth()) / 7;
  for (int c = 0; c < 7; ++c) list_->setColumnWidth(c, w);
  list_->setColumnWidth(7, 0);
}

void CRecordListDlg::resizeEvent(QResizeEvent*) { ResizeList(); }

void CRecordListDlg::ClearRows() {
  if (rowsAdded_) list_->clear();
  rowsAdded_ = false;
}

void CRecordListDlg::AddRow(const RecordRow& row) {
  auto* item = new QTreeWidgetItem(list_);
  const std::string texts[8] = {row.server,   row.startDate, row.endDate, row.startTime,
                                row.endTime,  row.frames,    row.cameras, std::to_string(row.serverIndex)};
  for (int c = 0; c < 8; ++c) {
    item->setText(c, QString::fromStdString(texts[c]));
    item->setTextAlignment(c, Qt::AlignCenter);
  }
  rowsAdded_ = true;
}

void CRecordListDlg::OnItemDblClk() {
  const QList<QTreeWidgetItem*> chosen = list_->selectedItems();
  if (chosen.isEmpty()) return;
  const int row = list_->indexOfTopLevelItem(chosen.front());
  std::vector<int> servers;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) servers.push_back(list_->topLevelItem(i)->text(7).toInt());
  play_(OrdinalInServer(servers, row), servers[static_cast<size_t>(row)]);
}

// --- Playback controls ----------------------------------------------------------------------

CPlaybackDlg::CPlaybackDlg(QWidget* owner, const CSkinResource& skin, Handlers handlers)
    : QWidget(owner), skin_(skin), handlers_(std::move(handlers)) {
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
  connect(play_, &QAbstractButton::clicked, this, [this] { handlers_.play(); });
  connect(viewList_, &QAbstractButton::clicked, this, [this] { handlers_.viewList(); });
  // Only the end of a movement counts.
  connect(slider_, &QSlider::sliderReleased, this, [this] { handlers_.released(uint32_t(slider_->value())); });
}

void CPlaybackDlg::SetRange(uint32_t frames) {
  slider_->setRange(0, static_cast<int>(frames));
  slider_->setValue(0);
  update();
}

void CPlaybackDlg::LoadPlayStrip(int row) {
  SkinTableRow r;
  skin_.GetSkinTable(row, &r);
  play_->LoadStateBitmaps(r, skin_.GetResDllInstanceHandle());
  play_->update();
}

void CPlaybackDlg::UpdateButtons(bool playing) {
  play_->setText(playing ? "Play" : "Stop");
  LoadPlayStrip(playing ? kStopRow : kPlayRow);
  if (!playing) slider_->setValue(0);
  slider_->setEnabled(!playing);
  viewList_->update();
}

void CPlaybackDlg::SetSlider(uint32_t position) { slider_->setValue(static_cast<int>(position)); }

}  // namespace dvr::client
