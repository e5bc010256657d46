#pragma once
// The auto backup page's logic: the drives the automatic backup copies to
// (one column per drive of this run's drive list, fixed at start) and the
// hours of the week it runs at, both painted with a two-valued pen
// ("Set" marks, "Cancel" unmarks). Every release stores into BackupInfo.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive_list.h"
#include "mode_grid.h"
#include "settings/setup_records.h"

namespace dvr::setup {

inline constexpr uint32_t kBackupUnmarkedColour = 0xFAFAFA;
inline constexpr uint32_t kBackupMarkedColour = 0xD2EEAA;
// The grid colour of a value; other values keep the grid's own colour (nullopt).
std::optional<uint32_t> BackupCellColour(uint8_t value);

enum class MouseButton { Left, Right, Middle };

class AutoBackupPage {
 public:
  AutoBackupPage(SetupRecords& records, DriveProbe probe);

  // The drive columns from the drive list, their marks and the hours from
  // the record.
  void Init();

  // The pens.
  void OnDrivePen(bool set) { driveMode_ = set ? 1 : 0; }
  void OnHourPen(bool set) { hourMode_ = set ? 1 : 0; }
  uint8_t driveMode() const { return driveMode_; }
  uint8_t hourMode() const { return hourMode_; }

  // Drive grid (one row of columns): press at the current cell, release with
  // the selection's end column.
  void OnDriveMouseDown(int row, int col);
  void OnDriveMouseUp(MouseButton button, int col_sel);
  // Hour grid: as the schedule page's grid; the changed cells to recolour.
  void OnHourMouseDown(int row, int col);
  std::vector<GridCell> OnHourMouseUp(MouseButton button, int row_sel, int col_sel);
  // The cells to colour after Init.
  std::vector<GridCell> TakeHourChanges() { return hours_.TakeChanged(); }

  int columnCount() const { return columnCount_; }
  std::string columnRoot(int i) const { return columnRoot_[size_t(i)].data(); }
  bool columnMarked(int i) const { return columnMark_[size_t(i)] != 0; }
  const ModeGrid& hours() const { return hours_; }

 private:
  void StoreDrives();

  SetupRecords& records_;
  DriveProbe probe_;
  int columnCount_ = 0;
  std::array<std::array<char, 4>, kMaxDriveRows> columnRoot_{};
  std::array<uint8_t, kMaxDriveRows> columnMark_{};
  ModeGrid hours_;
  uint8_t driveMode_ = 0, hourMode_ = 0;
  int driveAnchorCol_ = 0;
};

}  // namespace dvr::setup
