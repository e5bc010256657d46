/*
 * Works out which of the machine's drives a backup may go to and records them in a table that
 * outlives the builder. Build asks the platform for its letters and offers each to AddDrive, which
 * either fills the next free row or refuses the letter, so the rows stay dense and in letter
 * order. CD drives are also looked up in a CD writer opened just for the build, and the engine's
 * index is kept beside the row.
 */
#include "drive_table.h"

#include <cstring>

#include "drives/drive_map.h"

namespace dvr::backup {

namespace {
constexpr uint64_t kMB = 1'048'576;
// Compared with whole megabytes, rounded down: 104,857,600 bytes count as 100 and pass, one byte
// less counts as 99 and does not.
constexpr uint64_t kLeastFreeMB = 100;
}  // namespace

std::vector<char> MachineDrivePlatform::Letters() const {
  std::vector<char> out;
  for (char l = 'A'; l <= 'Z'; ++l)
    if (GetDriveKind(l) != DriveKind::Missing) out.push_back(l);
  return out;
}

DrivePlatform::Type MachineDrivePlatform::TypeOf(char letter) const {
  switch (GetDriveKind(letter)) {
    case DriveKind::Missing: return Type::NoRootDir;
    case DriveKind::Fixed: return Type::Fixed;
    case DriveKind::Removable: return Type::Removable;
    case DriveKind::CdWriter: return Type::CdRom;
    case DriveKind::Remote: return Type::Remote;
  }
  return Type::Unknown;
}

std::optional<DrivePlatform::Space> MachineDrivePlatform::SpaceOf(char letter) const {
  // A CD writer's letter has no file system of its own: no space to read.
  if (GetDriveKind(letter) == DriveKind::CdWriter) return std::nullopt;
  const auto space = SpaceOfDrive(letter);
  if (!space) return std::nullopt;
  return Space{space->freeBytes, space->totalBytes};
}

std::optional<std::string> MachineDrivePlatform::CdTarget(char letter) const { return CdWriterTarget(letter); }

CDriveList::CDriveList(DriveTable& table, const DrivePlatform& platform, CdEngineFactory engine)
    : table_(table), platform_(platform), engine_(std::move(engine)) {}

void CDriveList::Build() {
  // A built table is left alone, so the free sizes stay those of the first build.
  if (table_.built) return;
  CCDWriter writer(engine_);
  writer.Init(nullptr);
  int row = 0;
  for (char letter : platform_.Letters()) {
    if (row >= static_cast<int>(table_.rows.size())) break;
    // A refused letter leaves the row number unchanged, and the next letter takes that row.
    if (AddDrive(row, letter, writer)) ++row;
  }
  table_.count = row;
  table_.built = true;
}

// On false, `out` is left untouched.
bool CDriveList::GetRow(int index, DriveRow* out) const {
  if (index < 0 || index >= table_.count) return false;
  *out = table_.rows[static_cast<size_t>(index)];
  return true;
}

bool CDriveList::AddDrive(int row, char letter, const CCDWriter& writer) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  using Type = DrivePlatform::Type;
  const Type type = platform_.TypeOf(letter);
  if (type == Type::Unknown || type == Type::NoRootDir || type == Type::Remote) return false;
  if (type == Type::Removable && (letter == 'A' || letter == 'B')) return false;

  DriveRow r{};
  if (type == Type::CdRom) {
    // Paired with the engine's drive of the same target, not by position.
    auto target = platform_.CdTarget(letter);
    // Without a target the loop does not run and `found` stays -1, which refuses the drive.
    int found = -1;
    for (int i = 0; target && i < writer.driveCount(); ++i)
      if (writer.driveName(i) == *target) found = i;
    if (found < 0 || !writer.writerFlag(found)) return false;
    table_.cdIndex[static_cast<size_t>(row)] = found;
    r.cdWriter = 1;
  }
  // When no space can be read both sizes stay 0. That refuses a hard disk at the check below, but
  // a CD drive keeps its row.
  if (auto space = platform_.SpaceOf(letter)) {
    r.freeMB = space->freeBytes / kMB;
    r.totalMB = space->totalBytes / kMB;
  }
  if (type != Type::CdRom && r.freeMB < kLeastFreeMB) return false;
  r.name[0] = letter;
  r.name[1] = ':';
  r.name[2] = '\\';
  r.name[3] = '\0';
  table_.rows[static_cast<size_t>(row)] = r;
  return true;
}

}  // namespace dvr::backup
