/*
 * Filters the probed drives into a fixed table. Build empties the table and offers each drive the
 * next free row; the count moves on only when AddDrive accepts, so a rejected drive leaves no gap.
 */
#include "drive_list.h"

#include <cctype>

namespace dvr::setup {

void CSetupDriveList::Build() {
  rows_ = {};
  count_ = 0;
  if (!probe_) return;
  for (const DriveDesc& d : probe_()) {
    if (count_ == kMaxDriveRows) break;
    if (AddDrive(count_, d)) ++count_;
  }
}

bool CSetupDriveList::AddDrive(int row, const DriveDesc& drive) {
  if (row < 0 || row >= kMaxDriveRows) return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
  if (letter < 'A' || letter > 'Z') return false;
  switch (drive.type) {
    case DriveType::Missing:
    case DriveType::CdRom: return false;
    case DriveType::Removable:
      if (letter == 'A' || letter == 'B') return false;
      break;
    case DriveType::Fixed: break;
  }
  SetupDriveRow r{};
  // An unknown size counts as 0 MB, so a drive without a free-space figure fails the minimum
  // below.
  r.freeMb = drive.freeBytes.value_or(0) / 1048576;
  r.totalMb = drive.totalBytes.value_or(0) / 1048576;
  if (r.freeMb < kMinDriveFreeMb) return false;
  r.root[0] = letter;
  r.root[1] = ':';
  r.root[2] = '\\';
  r.root[3] = '\0';
  rows_[static_cast<size_t>(row)] = r;
  return true;
}

}  // namespace dvr::setup
