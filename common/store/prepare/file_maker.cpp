/*
 * Turns a request for new boxes per drive into files on disk, a longer box list and a matching
 * ring state. Load comes first: it fills list_ from the saved list and then builds the rows from
 * which MakeBoxes takes its letters and limits. MakeBoxes checks the whole request before it
 * touches the disk, makes the boxes one by one, places them in a working copy of the list, and
 * saves the list and then the ring state at the end. A failure part way through still saves the
 * boxes finished by then, and the error is returned.
 */
#include "store/prepare/file_maker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "store/box_list.h"
#include "base/file_io.h"

namespace dvr {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMb = 1'048'576;
constexpr int64_t kFirstRowReserveMb = 10;
constexpr int64_t kMbPerBox = 100;

// Creates a new file (never an existing one), writes its head and allocates
// its whole length on disk.
Status CreateBoxFile(const fs::path& path, const std::string& name, const BoxFileHeader& head, uint32_t size) {
  UniqueFd fd;
  // O_EXCL turns a file that already exists into an error, so existing recordings are not
  // overwritten.
  if (Status s = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, &fd, name); !s) return s;
  if (Status s = WriteAt(fd.get(), &head, sizeof head, 0, name); !s) return s;
  // posix_fallocate returns its error number and does not set errno, unlike fsync below. Reserving
  // the blocks here makes a full disk show up now and not during recording.
  if (int err = ::posix_fallocate(fd.get(), 0, size); err != 0)
    return Status::Error("Cannot allocate " + name + ": " + std::strerror(err));
  if (::fsync(fd.get()) != 0) return Status::Error("Cannot write " + name + ": " + std::strerror(errno));
  return Status::Ok();
}

}  // namespace

std::vector<DriveDesc> ListedDrives(const std::vector<DriveDesc>& all) {
  std::vector<DriveDesc> out;
  for (const DriveDesc& d : all) {
    if (d.letter < 'A' || d.letter > 'Z') continue;
    if (d.type == DriveType::Fixed || (d.type == DriveType::Removable && d.letter > 'B')) out.push_back(d);
  }
  // The order matters beyond display: the lowest letter becomes row 0, which carries the reserve,
  // and MakeBoxes matches add[r] to rows by position.
  std::sort(out.begin(), out.end(), [](const DriveDesc& a, const DriveDesc& b) { return a.letter < b.letter; });
  return out;
}

std::string ProgressText(uint64_t done, uint64_t total, int language) {
  // A total of zero counts as finished. The division rounds down, so 1 of 3 shows 33.
  uint64_t pct = total == 0 ? 100 : std::min<uint64_t>(100, done * 100 / total);
  char buf[48];
  std::snprintf(buf, sizeof buf, language == 6 ? "Completo %d%%" : "Processing Completed %d%%",
                static_cast<int>(pct));
  return buf;
}

CFileMaker::CFileMaker(const StorePathMap& paths, RingStateFile& ring_file, BoxGeometry geometry)
    : paths_(paths), ringFile_(ring_file), geometry_(geometry) {}

Status CFileMaker::Load(const ImageboxInfo& info, const std::vector<DriveDesc>& drives) {
  info_ = info;
  list_.clear();
  listOk_ = true;
  listError_.clear();
  bool quiet = false;
  if (info_.boxCount > 0) {
    const std::string name = BoxListName(paths_.WindowsDrive());
    std::error_code ec;
    std::vector<BoxListEntry> all;
    Status s;
    if (!fs::exists(paths_.Map(name), ec)) {
      // A missing list is told nothing here, but no box is made without it.
      s = Status::Error(name + " is missing: no boxes can be added to the ones it listed");
      // Load then reports success, but listOk_ still goes false below, and MakeBoxes answers with
      // the message kept in listError_.
      quiet = true;
    } else {
      s = ReadBoxList(paths_, &all);
      // A list shorter than the ring's count cannot name every box, so it is refused. A longer one
      // is accepted and cut to its first boxCount entries.
      if (s && all.size() < info_.boxCount) s = Status::Error("Image Box Error");
      if (!s && !s.message().starts_with("Image Box Error")) s = Status::Error("Image Box Error: " + s.message());
    }
    if (!s) {
      listOk_ = false;
      listError_ = s.message();
    } else {
      list_.assign(all.begin(), all.begin() + info_.boxCount);
    }
  }
  // Runs after a list error too, so the drives can still be shown. list_ is empty then, and each
  // row counts 0 boxes present.
  BuildRows(drives);
  return listOk_ || quiet ? Status::Ok() : Status::Error(listError_);
}

void CFileMaker::BuildRows(const std::vector<DriveDesc>& drives) {
  drives_ = ListedDrives(drives);
  rows_.clear();
  for (size_t r = 0; r < drives_.size(); ++r) {
    const DriveDesc& d = drives_[r];
    DriveRow row;
    row.letter = d.letter;
    bool known = d.totalBytes && d.freeBytes;
    row.totalMb = known ? static_cast<int64_t>(*d.totalBytes / kMb) : 0;
    row.freeMb = known ? static_cast<int64_t>(*d.freeBytes / kMb) : 0;
    // With 5000 MB free, a drive fits 50 boxes, or 40 on the first row, where 10 comes off the
    // count as well as off the sizes. Below 1000 MB the first row's count would be negative, hence
    // the clamp to 0.
    int64_t max = row.freeMb / kMbPerBox;
    if (r == 0 && known) {
      row.totalMb -= kFirstRowReserveMb;
      row.freeMb -= kFirstRowReserveMb;
      max -= kFirstRowReserveMb;
    }
    row.maxBoxes = static_cast<uint32_t>(std::clamp<int64_t>(max, 0, kBoxListCapacity));
    row.present = static_cast<uint32_t>(
        std::count_if(list_.begin(), list_.end(), [&](BoxListEntry e) { return BoxDriveLetter(e) == d.letter; }));
    rows_.push_back(row);
  }
}

uint32_t CFileMaker::FirstFreeNumber(char letter, uint32_t from) const {
  for (uint32_t n = from; n <= kBoxNumberMask; ++n) {
    bool taken = std::any_of(list_.begin(), list_.end(), [&](BoxListEntry e) {
      return BoxDriveLetter(e) == letter && BoxNumber(e) == n;
    });
    const BoxNames names = NamesOfBox(MakeBoxListEntry(letter, n));
    std::error_code ec;
    for (const std::string* name : {&names.data, &names.index, &names.mirror}) {
      fs::path p = paths_.Map(*name);
      // symlink_status does not follow links, so a dangling link also marks the number as taken;
      // an exclusive create would fail on it. Files on disk count even when the list does not name
      // them.
      if (!p.empty() && fs::exists(fs::symlink_status(p, ec))) taken = true;
    }
    if (!taken) return n;
  }
  // One past the highest number means none is left; the caller tests for it.
  return kBoxNumberMask + 1;
}

Status CFileMaker::MakeOneBox(char letter, uint32_t number) {
  struct Made {
    fs::path path;
    std::string name;
  };
  std::vector<Made> made;
  Status s;
  const BoxFileHeader data_head = MakeDataHeader(geometry_, kBoxVersionPrepared);
  const BoxFileHeader index_head = MakeIndexHeader(geometry_, kBoxVersionPrepared);
  const BoxNames names = NamesOfBox(MakeBoxListEntry(letter, number));
  const struct {
    const std::string* name;
    const BoxFileHeader* head;
    uint32_t size;
  } files[] = {{&names.data, &data_head, geometry_.dataSize},
               {&names.index, &index_head, geometry_.indexSize},
               {&names.mirror, &index_head, geometry_.indexSize}};
  for (const auto& f : files) {
    const std::string& name = *f.name;
    fs::path path = paths_.Map(name);
    s = CreateBoxFile(path, name, *f.head, f.size);
    if (!s) {
      // A message starting with "Cannot open" is taken to mean the file was not created here, so
      // it must not be unlinked. After any other failure the file exists half made and is removed
      // with the rest. Rewording that message would change what gets deleted.
      if (s.message().rfind("Cannot open", 0) != 0) made.push_back({path, name});
      break;
    }
    made.push_back({path, name});
  }
  if (!s) {
    for (const Made& m : made) ::unlink(m.path.c_str());  // only what this call created
  }
  return s;
}

Status CFileMaker::MakeBoxes(const std::vector<uint32_t>& add, const Progress& progress) {
  if (!listOk_) return Status::Error(listError_);
  if (add.size() > rows_.size()) return Status::Error("More rows asked for than drives listed");
  uint64_t total = 0;
  for (size_t r = 0; r < add.size(); ++r) {
    if (add[r] > rows_[r].maxBoxes)
      return Status::Error(std::string("Not enough free space on ") + rows_[r].letter + ":");
    // The box list names drives C: to Z: only; the recorder refuses any other.
    if (add[r] > 0 && !BoxDriveValid(MakeBoxListEntry(rows_[r].letter, 0)))
      return Status::Error(std::string("Image boxes cannot be kept on ") + rows_[r].letter + ":");
    total += add[r];
  }
  if (total == 0) return Status::Ok();
  if (info_.boxCount + total > kBoxListCapacity)
    return Status::Error("At most 1048575 image boxes can be kept");

  std::vector<BoxListEntry> new_list;
  try {
    // Reserving the full capacity first makes a memory shortage show before any file is made.
    new_list.reserve(kBoxListCapacity);
  } catch (const std::bad_alloc&) {
    return Status::Error("Memory Allocate Error");
  }
  new_list = list_;
  uint32_t oldest = info_.oldestBox, current = info_.currentBox;
  const bool ring_in_use = info_.boxCount > 0;

  Status result;
  uint32_t made_total = 0;
  for (size_t r = 0; r < add.size() && result; ++r) {
    if (add[r] == 0) continue;
    const char letter = rows_[r].letter;
    std::string folder_name = std::string(1, letter) + ":\\Imagebox";
    fs::path folder = paths_.Map(folder_name);
    std::error_code ec;
    // create_directory returns false without an error when the folder already exists, so
    // is_directory decides.
    if (folder.empty() || (!fs::create_directory(folder, ec) && !fs::is_directory(folder))) {
      result = Status::Error("Cannot create " + folder_name + (ec ? ": " + ec.message() : ""));
      break;
    }
    // New boxes go behind the drive's last box in the ring (or at the end).
    size_t insert_at = new_list.size();
    uint32_t next = 0;
    // For a ring C0, C1, D0 and two new boxes on C:, insert_at ends at 2 and next at 2, giving C0,
    // C1, C2, C3, D0. Numbering goes on from the highest listed number, so gaps below it are not
    // filled.
    for (size_t i = 0; i < new_list.size(); ++i) {
      if (BoxDriveLetter(new_list[i]) != letter) continue;
      insert_at = i + 1;
      next = std::max(next, BoxNumber(new_list[i]) + 1);
    }
    std::vector<BoxListEntry> made;
    for (uint32_t k = 0; k < add[r]; ++k) {
      next = FirstFreeNumber(letter, next);
      if (next > kBoxNumberMask) {
        result = Status::Error(std::string("No box number left on ") + letter + ":");
        break;
      }
      if (Status s = MakeOneBox(letter, next); !s) {
        result = s;
        break;
      }
      made.push_back(MakeBoxListEntry(letter, next));
      ++next;
      ++made_total;
      if (progress) progress(made_total, static_cast<uint32_t>(total));
    }
    // When a box fails after others on this drive succeeded, those others still go into the list.
    if (made.empty()) continue;
    new_list.insert(new_list.begin() + static_cast<ptrdiff_t>(insert_at), made.begin(), made.end());
    if (ring_in_use) {
      const auto a = static_cast<uint32_t>(made.size());
      // Positions at or behind the insertion point move by the number of boxes added. In the
      // example above, a current position of 2 (D0) becomes 4, still D0, while 1 (C1) stays.
      if (oldest >= insert_at) oldest += a;
      if (current >= insert_at) current += a;
    }
    list_.assign(new_list.begin(), new_list.end());  // numbering of later rows sees these boxes
  }

  // Reached after a failure as well, since finished boxes must be listed to be used. With no box
  // made, nothing is written.
  if (made_total > 0) {
    if (Status s = WriteBoxList(paths_, new_list); !s) return s;
    ImageboxInfo info = info_;
    info.boxCount = static_cast<uint32_t>(new_list.size());
    info.oldestBox = ring_in_use ? oldest : 0;
    info.currentBox = ring_in_use ? current : 0;
    for (size_t r = 0; r < rows_.size() && r < 26; ++r) {
      // driveBoxes is indexed by row position, not by drive letter.
      info.driveBoxes[r] = static_cast<uint32_t>(std::count_if(
          new_list.begin(), new_list.end(), [&](BoxListEntry e) { return BoxDriveLetter(e) == rows_[r].letter; }));
      rows_[r].present = info.driveBoxes[r];
    }
    if (Status s = ringFile_.Save(info); !s) return s;
    // info_ takes the new counts only after both the list and the ring state were saved.
    info_ = info;
    list_ = new_list;
  }
  // May hold an error although some boxes were made and saved.
  return result;
}

}  // namespace dvr
