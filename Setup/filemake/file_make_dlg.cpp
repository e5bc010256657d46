/*
 * Shows the recording drives in a table with a combo box per row, and makes the chosen boxes
 * through the maker. Each scan loads the maker and refills the table, which sets the choices back
 * to 0 and so disables Start until a new choice. OnMakeFile first refuses when the recorder runs
 * or the stored ring state differs from the maker's, then makes the boxes, reports progress and
 * scans again. The table, button and progress bar may also be served by controls of a host page.
 */
#include "file_make_dlg.h"

#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <cstring>

#include "lang/language.h"

namespace dvr {

namespace {

QString Num(const char* fmt, long long v) { return QString::asprintf(fmt, v); }

QStringList Headers(int language) {
  if (language == 6)
    return {"Unidade", "Espaço total", "Espaço livre", "Imagebox presente", "Máx. Imagebox", "Ad. Imagebox"};
  return {"Drive", "Total Size", "Free Size", "Present Imagebox", "Max Imagebox", "Add Imagebox"};
}

}  // namespace

CFileMakeDlg::CFileMakeDlg(Services services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      maker_(*services_.paths, *services_.ringFile, services_.geometry),
      table_(new QTableWidget(this)),
      start_(new ui::CSkinButton(this)),
      progress_(new QProgressBar(this)) {
  resize(900, 600);
  // Start: skin layout record 196.
  start_->setObjectName("Start");
  start_->setAccessibleName(services_.language == 6 ? "Iniciar" : "Start");
  start_->setGeometry(842, 550, 28, 28);
  ui::SkinLayoutRecord record{};
  if (!services_.skinFolder.empty() && ui::CSkinLayout::GetButtonLayout(ui::SkinTable::Setup, 196, &record))
    start_->Place(services_.skinFolder, record);
  start_->setEnabled(false);
  progress_->setGeometry(50, 555, 730, 20);
  progress_->setTextVisible(true);
  progress_->hide();
  if (services_.language == 3) table_->setFont(QFont("MS UI Gothic", 9, 600));
  // Must be set before the ScanDrives at the end, which calls message_ when the load fails.
  message_ = services_.message;
  if (!message_) message_ = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
  connect(start_, &QAbstractButton::clicked, this, &CFileMakeDlg::OnMakeFile);
  if (!services_.skinFolder.empty())
    skin_.Load(lang::ChooseLanguageFile(services_.skinFolder, services_.language, "MFILE_WIN.BMP"));
  ScanDrives();
}

void CFileMakeDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  skin_.Draw(painter);
}

void CFileMakeDlg::ScanDrives() { ScanDrives(services_.loadInfo ? services_.loadInfo() : ImageboxInfo{}); }

// The table is filled before a failed load is reported, so the rows the maker holds are already in
// place behind the message.
void CFileMakeDlg::ScanDrives(ImageboxInfo info) {
  std::vector<DriveDesc> drives = services_.drives ? services_.drives() : std::vector<DriveDesc>{};
  Status s = maker_.Load(info, drives);
  FillDriveTable();
  if (!s) message_(QString::fromStdString(s.message()));
}

void CFileMakeDlg::FillDriveTable() {
  const auto& rows = maker_.rows();
  table_->clear();
  table_->setRowCount(static_cast<int>(rows.size()));
  table_->setColumnCount(6);
  table_->setHorizontalHeaderLabels(Headers(services_.language));
  table_->verticalHeader()->hide();
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->horizontalHeader()->setFixedHeight(27);
  table_->setStyleSheet("QTableWidget { background-color: #FFFFE0; }");  // 0xE0FFFF as BGR
  const int widths[] = {85, 130, 130, 160, 140, 155};
  for (int c = 0; c < 6; ++c) table_->setColumnWidth(c, widths[c]);
  // The six columns add up to 800 pixels; ten or more rows get 17 more. A rectangle given by
  // UseHostControls wins, so a later refill does not move the table back to this page's place.
  table_->setGeometry(tableRect_.isValid() ? tableRect_ : QRect(50, 60, rows.size() >= 10 ? 817 : 800, 320));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const DriveRow& row = rows[r];
    const QString texts[] = {QString::asprintf("%c:\\", row.letter), Num("%6lld M", row.totalMb),
                             Num("%6lld M", row.freeMb), Num("%6lld", row.present), Num("%6lld", row.maxBoxes)};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      item->setFlags(Qt::ItemIsEnabled);
      table_->setItem(r, c, item);
    }
    auto* choice = new QComboBox(table_);
    QStringList counts;
    // The entries run from 0 without gaps, so an entry's index is its number of boxes.
    // ChosenCounts depends on that and never reads the text.
    for (uint32_t n = 0; n <= row.maxBoxes; ++n) counts << Num("%6lld", n);
    choice->addItems(counts);
    // Connected only after the entries are in, so filling a row does not call UpdateMakeButton;
    // the one call at the end covers the whole table.
    connect(choice, &QComboBox::currentIndexChanged, this, &CFileMakeDlg::UpdateMakeButton);
    table_->setCellWidget(r, 5, choice);
  }
  UpdateMakeButton();
}

// Gives one count per table row, in row order, as MakeBoxes takes them. A row without a combo box,
// or with nothing selected (index -1), counts as 0 and still keeps its place.
std::vector<uint32_t> CFileMakeDlg::ChosenCounts() const {
  std::vector<uint32_t> add;
  for (int r = 0; r < table_->rowCount(); ++r) {
    auto* choice = qobject_cast<QComboBox*>(table_->cellWidget(r, 5));
    add.push_back(choice ? static_cast<uint32_t>(std::max(choice->currentIndex(), 0)) : 0);
  }
  return add;
}

void CFileMakeDlg::UpdateMakeButton() {
  // Summed in 64 bits so that large choices on several rows cannot wrap round to 0.
  uint64_t sum = 0;
  for (uint32_t a : ChosenCounts()) sum += a;
  start_->setEnabled(sum > 0);
  if (hostMake_) hostMake_->setEnabled(sum > 0);
}

void CFileMakeDlg::UseHostControls(QWidget* host, const QRect& rect, QAbstractButton* make,
                                   ui::CSkinProgressCtrl* progress) {
  // Remembered as well as applied, because FillDriveTable sets the geometry again on each scan.
  tableRect_ = rect;
  table_->setParent(host);
  table_->setGeometry(rect);
  // Qt hides a widget when its parent changes, so it has to be shown again.
  table_->show();
  hostMake_ = make;
  hostProgress_ = progress;
  if (hostProgress_) hostProgress_->hide();
  if (hostMake_) connect(hostMake_, &QAbstractButton::clicked, this, &CFileMakeDlg::OnMakeFile);
  UpdateMakeButton();
}

// The position is capped at INT32_MAX just as OnMakeFile caps the range. The bars use repaint,
// which draws at once, because the click handler keeps the event loop waiting while boxes are
// made.
void CFileMakeDlg::ShowProgress(uint32_t made, uint32_t all) {
  const QString text = QString::fromStdString(ProgressText(made, all, services_.language));
  progress_->setValue(static_cast<int>(std::min<uint64_t>(made, INT32_MAX)));
  progress_->setFormat(text);
  progress_->repaint();
  if (hostProgress_) {
    hostProgress_->SetPos(static_cast<int>(std::min<uint64_t>(made, INT32_MAX)));
    hostProgress_->SetWindowText(text);
    hostProgress_->repaint();
  }
}

void CFileMakeDlg::OnMakeFile() {
  std::vector<uint32_t> add = ChosenCounts();
  uint64_t total = 0;
  for (uint32_t a : add) total += a;
  if (total == 0) return;
  // The recorder writes the ring state as it records: boxes made beside it
  // would be lost from the ring, or the ring written over.
  if (services_.recorderRunning && services_.recorderRunning()) {
    message_(kRecorderRunningText);
    return;
  }
  // The table must show the ring as it is now: the list is rebuilt from it.
  if (services_.loadInfo) {
    const ImageboxInfo now = services_.loadInfo();
    // Compares the whole record byte by byte with the state the table was built from. On a
    // difference the refill clears the choices, since they were made against old figures.
    if (std::memcmp(&now, &maker_.info(), sizeof now) != 0) {
      ScanDrives(now);
      message_(kStoreChangedText);
      return;
    }
  }
  // Disabled only after the refusals above, so a refused Start can be pressed again. The
  // ScanDrives at the end decides the state anew.
  start_->setEnabled(false);
  if (hostMake_) hostMake_->setEnabled(false);
  const int range = static_cast<int>(std::min<uint64_t>(total, INT32_MAX));
  progress_->setRange(0, range);
  progress_->show();
  if (hostProgress_) {
    hostProgress_->SetRange(0, range);
    hostProgress_->show();
  }
  ShowProgress(0, static_cast<uint32_t>(total));
  // For three boxes the reports 1, 2 and 3 show as 1, 2 and 2 of 3; the line after the call shows
  // 3 of 3 if the status is good.
  Status s = maker_.MakeBoxes(add, [&](uint32_t made, uint32_t all) {
    // The last step's 100% is shown only once everything is written.
    ShowProgress(made < all ? made : all - 1, all);
  });
  if (s) ShowProgress(static_cast<uint32_t>(total), static_cast<uint32_t>(total));
  progress_->setValue(0);
  progress_->hide();
  if (hostProgress_) {
    hostProgress_->SetPos(0);
    hostProgress_->hide();
  }
  // Called after a failure too, with whatever state the maker then holds.
  if (infoChanged_) infoChanged_(maker_.info());
  // Show the drives as they are now, with the store as written.
  ScanDrives(maker_.info());
  // Reported last, when the bars are hidden and the table is up to date.
  if (!s) message_(QString::fromStdString(s.message()));
}

}  // namespace dvr
