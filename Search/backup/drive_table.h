#pragma once
// The drives a backup may go to: local drives other than CD drives (never A:
// or B:, never a network drive) with at least 100 MB free, and the CD
// drives whose burner the CD writer's engine lists as able to write. A CD
// drive is paired with the engine's drive by its drives.ini target. Built
// once per run of the search program; both backup dialogs copy it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cd_writer.h"
#include "drives/drive_map.h"

namespace dvr::backup {

struct DriveRow {
  char name[4];         // "X:\" with its NUL
  int32_t cdWriter;     // 1 for a writable CD drive
  uint64_t freeMB;      // bytes available to us / 1,048,576, as df shows them
  uint64_t totalMB;     // total bytes / 1,048,576
};
static_assert(sizeof(DriveRow) == 24);

// The one table of a run, kept by whoever owns both backup dialogs.
struct DriveTable {
  std::array<DriveRow, 26> rows{};
  int count = 0;
  std::array<int, 26> cdIndex;  // engine drive of each CD row, else -1
  bool built = false;
  DriveTable() { cdIndex.fill(-1); }
};

// What the table asks of the machine.
class DrivePlatform {
 public:
  enum class Type { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };
  using Space = DriveSpace;
  virtual ~DrivePlatform() = default;
  virtual std::vector<char> Letters() const = 0;  // the drives present, in order
  virtual Type TypeOf(char letter) const = 0;
  virtual std::optional<Space> SpaceOf(char letter) const = 0;
  virtual std::optional<std::string> CdTarget(char letter) const = 0;
};

// The drive map of the machine root (drives.ini and the drive folders).
class MachineDrivePlatform final : public DrivePlatform {
 public:
  std::vector<char> Letters() const override;
  Type TypeOf(char letter) const override;
  std::optional<Space> SpaceOf(char letter) const override;
  std::optional<std::string> CdTarget(char letter) const override;
};

class CDriveList {
 public:
  CDriveList(DriveTable& table, const DrivePlatform& platform, CdEngineFactory engine = MachineCdEngine);
  virtual ~CDriveList() = default;

  // Builds the table unless it is built already.
  void Build();
  int GetCount() const { return table_.count; }
  bool GetRow(int index, DriveRow* out) const;
  const int* GetCDIndexTable() const { return table_.cdIndex.data(); }

 private:
  bool AddDrive(int row, char letter, const CCDWriter& writer);

  DriveTable& table_;
  const DrivePlatform& platform_;
  CdEngineFactory engine_;
};

}  // namespace dvr::backup
