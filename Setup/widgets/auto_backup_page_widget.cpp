/*
 * Shows an AutoBackupPage as two grids, one of drives and one of the week's hours, and passes
 * mouse drags on to it. The press gives the page the cell where a drag starts, the release gives
 * the far end, and the marks that result are painted as cell colours. The page is initialised
 * before its column count is read, since the drive grid is built once for that count.
 */
#include "auto_backup_page_widget.h"

namespace dvr::setup {

namespace {
// Grid sizes in twips, shown at 15 twips a pixel.
constexpr int Px(int twips) { return (twips + 7) / 15; }
constexpr int kDriveSet = 192, kDriveCancel = 193, kHourSet = 194, kHourCancel = 195;

// Buttons other than left and right, such as the side buttons, count as the middle one.
MouseButton Button(Qt::MouseButton b) {
  return b == Qt::LeftButton ? MouseButton::Left : b == Qt::RightButton ? MouseButton::Right : MouseButton::Middle;
}
}  // namespace

CAutoBackupPageWidget::CAutoBackupPageWidget(QWidget* parent, AutoBackupPage& page, const Options& o)
    : CSkinnedPage(parent, o.folder), page_(page) {
  setObjectName("AutoBackupPage");
  resize(900, 600);
  LoadSkin(o.language, "BACKUP_WIN.BMP");
  page_.Init();

  const int n = page_.columnCount();
  // The grid is created with at least one column even when there are no drives, and is then
  // hidden.
  drives_ = new CModeGridView(this, 2, std::max(n, 1), 1, 0);
  drives_->setObjectName("DriveGrid");
  // Px(430) is (430 + 7) / 15 = 29, the column width this total is based on, so three drives give
  // 94 pixels.
  drives_->setGeometry(76, 55, n * 29 + 7, 60);
  drives_->setVisible(n > 0);
  for (int i = 0; i < n; ++i) {
    drives_->SetColumnWidth(i, Px(430));
    drives_->SetText(0, i, QString::fromStdString(page_.columnRoot(i)));
    drives_->SetCellColourRef(1, i, page_.columnMarked(i) ? kBackupMarkedColour : kBackupUnmarkedColour);
  }
  drives_->SetRowHeight(0, Px(410));
  drives_->SetRowHeight(1, Px(410));
  connect(drives_, &CModeGridView::MouseDown, this,
          [this](Qt::MouseButton) { page_.OnDriveMouseDown(drives_->Row(), drives_->Col()); });
  connect(drives_, &CModeGridView::MouseUp, this, [this](Qt::MouseButton b) {
    page_.OnDriveMouseUp(Button(b), drives_->ColSel());
    // The whole mark row is repainted from the page here, while the hour grid repaints only the
    // cells its handler returns.
    for (int i = 0; i < page_.columnCount(); ++i)
      drives_->SetCellColourRef(1, i, page_.columnMarked(i) ? kBackupMarkedColour : kBackupUnmarkedColour);
  });

  hours_ = new CModeGridView(this, kGridRows, kGridCols, 1, 1);
  hours_->setObjectName("HourGrid");
  // The header column of Px(410) = 27 and 24 hour columns of Px(450) = 30 take 747 of the 754
  // pixels.
  hours_->setGeometry(76, 270, 754, 245);
  hours_->SetColumnWidth(0, Px(410));
  hours_->SetRowHeight(0, Px(410));
  for (int c = 1; c < kGridCols; ++c) hours_->SetColumnWidth(c, Px(450));
  for (int r = 1; r < kGridRows; ++r) hours_->SetRowHeight(r, Px(450));
  const auto hourText = HourHeaders();
  for (int h = 0; h < 24; ++h) hours_->SetText(0, h + 1, QString::fromStdString(hourText[size_t(h)]));
  const auto days = DayHeaders(o.language, false);
  for (int d = 0; d < 7; ++d) hours_->SetText(d + 1, 0, QString::fromStdString(days[size_t(d)]));
  Recolour(page_.TakeHourChanges());
  connect(hours_, &CModeGridView::MouseDown, this,
          [this](Qt::MouseButton) { page_.OnHourMouseDown(hours_->Row(), hours_->Col()); });
  connect(hours_, &CModeGridView::MouseUp, this, [this](Qt::MouseButton b) {
    Recolour(page_.OnHourMouseUp(Button(b), hours_->RowSel(), hours_->ColSel()));
  });

  const struct {
    int record;
    const char* name;
    bool hours, set;
  } pens[] = {{kDriveSet, "DriveSet", false, true},
              {kDriveCancel, "DriveCancel", false, false},
              {kHourSet, "HourSet", true, true},
              {kHourCancel, "HourCancel", true, false}};
  for (const auto& p : pens) {
    ui::CSkinButton* b = AddButton(p.record, p.set ? "Set" : "Cancel");
    b->setObjectName(p.name);
    // The bools serve as indices: first drive (0) or hour (1), then Cancel (0) or Set (1).
    pens_[p.hours][p.set] = b;
    connect(b, &QAbstractButton::clicked, this, [this, hours = p.hours, set = p.set] {
      if (hours) page_.OnHourPen(set);
      else page_.OnDrivePen(set);
      ShowPen(hours);
    });
  }
  ShowPen(false);
  ShowPen(true);
}

// The pen in force is the disabled button of its pair, so only a change to the other pen can be
// clicked.
void CAutoBackupPageWidget::ShowPen(bool hours) {
  const bool set = (hours ? page_.hourMode() : page_.driveMode()) != 0;
  pens_[hours][1]->setEnabled(!set);
  pens_[hours][0]->setEnabled(set);
  pens_[hours][0]->update();
  pens_[hours][1]->update();
}

void CAutoBackupPageWidget::Recolour(const std::vector<GridCell>& cells) {
  // A value for which BackupCellColour gives no colour leaves the cell as it was painted before.
  for (const GridCell& c : cells)
    if (auto colour = BackupCellColour(c.value)) hours_->SetCellColourRef(c.row, c.col, *colour);
}

}  // namespace dvr::setup
