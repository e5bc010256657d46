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
#include "store/index_twins.h"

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

Status BoxError(const std::string& name, const char* what) {
  return Status::Error("Error=>" + name + "    " + what);
}

// "File Open Error" with the cause the system gave ("No space left on
// device", "Permission denied", ...), so the user knows what to mend.
Status OpenError(const std::string& name, const Status& cause) {
  const std::string& m = cause.message();
  const size_t colon = m.rfind(": ");
  const std::string why = colon == std::string::npos ? m : m.substr(colon + 2);
  return Status::Error("Error=>" + name + "    File Open Error (" + why + ")");
}

// Opens one box file and checks its magic and length; `head` receives its
// first 160 bytes (or as many as the file has).
Status CheckBoxFile(const StorePathMap& paths, const std::string& name, uint32_t magic, int64_t length,
                    BoxCatalogRecord* head) {
  UniqueFd fd;
  if (Status s = OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name); !s) return OpenError(name, s);
  *head = {};
  int64_t have = FileLength(fd.get());
  size_t want = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(have, 0), sizeof *head));
  if (want > 0) {
    if (Status s = ReadAt(fd.get(), head, want, 0, name); !s) return OpenError(name, s);
  }
  if (head->head.magic != magic) return BoxError(name, "TAG Not Found");
  if (have != length) return BoxError(name, "File Size Error");
  return Status::Ok();
}

Status RebuildCatalog(const StorePathMap& paths, int fd, const std::string& name,
                      std::span<const BoxListEntry> boxes, const BoxGeometry& g, const BoxCheckLog& log);

}  // namespace

Status CheckBoxes(const StorePathMap& paths, std::span<const BoxListEntry> boxes, const BoxGeometry& g,
                  const BoxCheckLog& log) {
  if (boxes.empty()) return Status::Ok();
  std::string name = CatalogName(paths.WindowsDrive());
  fs::path catalog = paths.Map(name);
  UniqueFd fd;
  if (Status s = OpenRegularFile(catalog, O_RDWR | O_CREAT, &fd, name); !s) return OpenError(name, s);
  if (FileLength(fd.get()) / kCatalogRecordSize == static_cast<int64_t>(boxes.size())) return Status::Ok();
  Status s = RebuildCatalog(paths, fd.get(), name, boxes, g, log);
  // A summary left half rebuilt must not pass for a whole one at the next start.
  const off_t length = s ? static_cast<off_t>(boxes.size()) * kCatalogRecordSize : 0;
  if (::ftruncate(fd.get(), length) != 0 && s)
    return OpenError(name, Status::Error(std::string("truncate: ") + std::strerror(errno)));
  return s;
}

namespace {

Status RebuildCatalog(const StorePathMap& paths, int fd, const std::string& name,
                      std::span<const BoxListEntry> boxes, const BoxGeometry& g, const BoxCheckLog& log) {
  for (uint32_t pos = 0; pos < boxes.size(); ++pos) {
    BoxNames box = NamesOfBox(boxes[pos]);
    BoxCatalogRecord rec;
    if (Status s = CheckBoxFile(paths, box.data, kBoxMagic, g.dataSize, &rec); !s) return s;
    // An index or mirror that lost its end is made whole from its twin
    // first; when it cannot be, the checks below say what is wrong.
    std::string mended;
    (void)MendIndexTwins(paths, box, g, &mended);
    if (!mended.empty() && log) log(mended);
    BoxCatalogRecord index;
    Status index_status = CheckBoxFile(paths, box.index, kIndexMagic, g.indexSize, &index);
    if (!index_status && index_status.message().find("File Open Error") != std::string::npos) return index_status;
    // The index head goes into the summary even before its magic and length are judged.
    if (Status s = WriteAt(fd, &index, sizeof index, static_cast<off_t>(pos) * kCatalogRecordSize, name); !s)
      return OpenError(name, s);
    if (!index_status) return index_status;
    if (Status s = CheckBoxFile(paths, box.mirror, kIndexMagic, g.indexSize, &rec); !s) {
      // A mirror of another length than its index counts as not opening.
      if (s.message().ends_with("File Size Error")) return BoxError(box.mirror, "File Open Error");
      return s;
    }
  }
  return Status::Ok();
}

}  // namespace

}  // namespace dvr
