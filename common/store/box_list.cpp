#include "store/box_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "store/store_text.h"

namespace dvr {

namespace fs = std::filesystem;

Status ReadBoxList(const StorePathMap& paths, std::vector<BoxListEntry>* out) {
  std::string name = BoxListName(paths.WindowsDrive());
  UniqueFd fd;
  if (Status s = OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name); !s) return s;
  int64_t len = FileLength(fd.get());
  if (len < 0 || len % 4 != 0 || len > kBoxListFileSize)
    return Status::Error("Image Box Error: " + name + " has a bad length");
  std::vector<BoxListEntry> list(static_cast<size_t>(len / 4));
  if (Status s = ReadAt(fd.get(), list.data(), static_cast<size_t>(len), 0, name); !s) return s;
  *out = std::move(list);
  return Status::Ok();
}

Status WriteBoxList(const StorePathMap& paths, std::span<const BoxListEntry> entries) {
  std::string name = BoxListName(paths.WindowsDrive());
  if (entries.size() > kBoxListCapacity) return Status::Error("Too many image boxes for " + name);
  fs::path target = paths.Map(name);
  if (target.empty()) return Status::Error("Cannot map " + name);
  // The list file keeps its full fixed size: entries, then zeros.
  std::vector<uint8_t> bytes(kBoxListFileSize, 0);
  std::memcpy(bytes.data(), entries.data(), entries.size() * sizeof(BoxListEntry));
  Status s = WriteFileAtomic(target, bytes.data(), bytes.size(), AtomicMode::kReplace, 0644);
  return s ? s : Status::Error("Cannot write " + name + ": " + s.message());
}

Status WriteCatalogRecord(const StorePathMap& paths, uint32_t position, const BoxCatalogRecord& record) {
  std::string name = CatalogName(paths.WindowsDrive());
  UniqueFd fd;
  if (Status s = OpenRegularFile(paths.Map(name), O_WRONLY, &fd, name); !s) return s;
  return WriteAt(fd.get(), &record, sizeof record, static_cast<off_t>(position) * kCatalogRecordSize, name);
}

namespace {

// "File Open Error" with the cause the system gave ("No space left on
// device", "Permission denied", ...), so the user knows what to mend.
Status OpenError(const std::string& name, const Status& cause) {
  const std::string& m = cause.message();
  const size_t colon = m.rfind(": ");
  const std::string why = colon == std::string::npos ? m : m.substr(colon + 2);
  return Status::Error("Error=>" + name + "    File Open Error (" + why + ")");
}

}  // namespace

Status CheckBoxes(const StorePathMap& paths, std::span<const BoxListEntry> boxes, const BoxGeometry& g,
                  const BoxCheckLog& log) {
  if (boxes.empty()) return Status::Ok();
  std::string name = CatalogName(paths.WindowsDrive());
  fs::path catalog = paths.Map(name);
  UniqueFd fd;
  if (Status s = OpenRegularFile(catalog, O_RDWR | O_CREAT, &fd, name); !s) return OpenError(name, s);
  const int64_t had = FileLength(fd.get());
  const int64_t length = static_cast<int64_t>(boxes.size()) * kCatalogRecordSize;
  // A summary not made yet (the first start after the boxes were prepared) is
  // made without a word.
  if (had > 0 && had != length && log)
    log(Format("%s held %lld bytes, not the %lld of one record for each of the %zu boxes: it is made again from "
               "their index files",
               name.c_str(), static_cast<long long>(had), static_cast<long long>(length), boxes.size()));
  // Every box is checked; a record that does not match what its box holds
  // now (mended, cut down, or no longer readable) is written again.
  for (uint32_t pos = 0; pos < boxes.size(); ++pos) {
    BoxCatalogRecord rec;
    CheckBox(paths, NamesOfBox(boxes[pos]), g, log, &rec);
    const off_t at = static_cast<off_t>(pos) * kCatalogRecordSize;
    BoxCatalogRecord old{};
    const bool held = at + int64_t{kCatalogRecordSize} <= had && ReadAt(fd.get(), &old, sizeof old, at, name);
    if (held && std::memcmp(&old, &rec, sizeof rec) == 0) continue;
    if (Status s = WriteAt(fd.get(), &rec, sizeof rec, at, name); !s) return OpenError(name, s);
  }
  if (had != length && ::ftruncate(fd.get(), length) != 0)
    return OpenError(name, Status::Error(std::string("truncate: ") + std::strerror(errno)));
  return Status::Ok();
}

}  // namespace dvr
