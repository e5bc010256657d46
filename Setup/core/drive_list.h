#pragma once
// The local drives that may hold recordings or backups: every drive of the
// machine except CD writers, removable A: and B:, and drives with less than
// 100 MB free, packed in drive-letter order. Built on demand by the system
// page (the shares) and the auto backup page (its drive columns).
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "store/prepare/file_maker.h"

namespace dvr::setup {

struct SetupDriveRow {
  char root[4];       // "X:\" with its NUL, upper case
  int32_t flag;       // 0 for every accepted drive
  uint64_t freeMb;    // free bytes / 1048576, rounded down
  uint64_t totalMb;   // total bytes / 1048576, rounded down
};
static_assert(sizeof(SetupDriveRow) == 24);

inline constexpr int kMaxDriveRows = 26;
inline constexpr uint64_t kMinDriveFreeMb = 100;

// What the machine has: drives A: to Z: with their kinds and sizes (network
// file systems and letters without a folder are already left out).
using DriveProbe = std::function<std::vector<DriveDesc>()>;

class CSetupDriveList {
 public:
  explicit CSetupDriveList(DriveProbe probe) : probe_(std::move(probe)) {}
  virtual ~CSetupDriveList() = default;

  // Fills the rows from the probe.
  void Build();
  // Examines one drive and stores it as row `row` when accepted.
  bool AddDrive(int row, const DriveDesc& drive);

  int count() const { return count_; }
  const std::array<SetupDriveRow, kMaxDriveRows>& rows() const { return rows_; }

 private:
  DriveProbe probe_;
  std::array<SetupDriveRow, kMaxDriveRows> rows_{};
  int count_ = 0;
};

}  // namespace dvr::setup
