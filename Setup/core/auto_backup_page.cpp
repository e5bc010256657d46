#include "auto_backup_page.h"

#include <algorithm>
#include <cstring>

namespace dvr::setup {

std::optional<uint32_t> BackupCellColour(uint8_t value) {
  if (value == 0) return kBackupUnmarkedColour;
  if (value == 1) return kBackupMarkedColour;
  return std::nullopt;
}

AutoBackupPage::AutoBackupPage(SetupRecords& records, DriveProbe probe)
    : records_(records), probe_(std::move(probe)) {}

void AutoBackupPage::Init() {
  CSetupDriveList list(probe_);
  list.Build();
  columnCount_ = 0;
  columnRoot_ = {};
  columnMark_ = {};
  for (int i = 0; i < list.count(); ++i) {
    const SetupDriveRow& row = list.rows()[size_t(i)];
    if (row.flag != 0) continue;
    std::memcpy(columnRoot_[size_t(columnCount_)].data(), row.root, 4);
    ++columnCount_;
  }
  // A stored entry marks its column only when it names the same root (a
  // damaged entry without its NUL is compared over its four bytes).
  const BackupInfo& b = records_.backup;
  for (int i = 0; i < columnCount_; ++i)
    columnMark_[size_t(i)] = std::memcmp(b.drives[i], columnRoot_[size_t(i)].data(), 4) == 0 ? 1 : 0;
  hours_.Clear();
  hours_.Load(b.schedule);
}

void AutoBackupPage::OnDriveMouseDown(int /*row*/, int col) { driveAnchorCol_ = col; }

void AutoBackupPage::OnDriveMouseUp(MouseButton button, int col_sel) {
  if (button == MouseButton::Left && columnCount_ > 0) {
    const int c0 = std::clamp(driveAnchorCol_, 0, columnCount_ - 1), c1 = std::clamp(col_sel, 0, columnCount_ - 1);
    for (int c = std::min(c0, c1); c <= std::max(c0, c1); ++c) columnMark_[size_t(c)] = driveMode_;
  }
  StoreDrives();
}

void AutoBackupPage::StoreDrives() {
  // Entries past the columns belong to drives this run does not list: kept.
  for (int i = 0; i < columnCount_; ++i) {
    if (columnMark_[size_t(i)])
      std::memcpy(records_.backup.drives[i], columnRoot_[size_t(i)].data(), 4);
    else
      records_.backup.drives[i][0] = '\0';
  }
}

void AutoBackupPage::OnHourMouseDown(int row, int col) { hours_.Press(row, col); }

std::vector<GridCell> AutoBackupPage::OnHourMouseUp(MouseButton button, int row_sel, int col_sel) {
  if (button == MouseButton::Left) hours_.Paint(row_sel, col_sel, hourMode_);
  std::vector<GridCell> changed = hours_.TakeChanged();
  hours_.Store(records_.backup.schedule);
  return changed;
}

}  // namespace dvr::setup
