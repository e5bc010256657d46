#include "store/box_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <vector>

#include "base/file_io.h"
#include "store/index_scan.h"
#include "store/index_twins.h"
#include "store/store_text.h"

namespace dvr {

namespace {

void Say(const BoxCheckLog& log, const std::string& text) {
  if (log && !text.empty()) log(text);
}

std::string BoxError(const std::string& name, const std::string& what) { return "Error=>" + name + "    " + what; }

// A file longer than its format whose first bytes are its format's magic
// loses the bytes past the format's size: the format has nothing there. A
// file of another magic is not ours to cut; the checks say what it is.
Status CutExtraBytes(const StorePathMap& paths, const std::string& name, uint32_t magic, uint32_t size,
                     const BoxCheckLog& log) {
  UniqueFd fd;
  // A file that does not open is left to the checks that follow.
  if (!OpenRegularFile(paths.Map(name), O_RDWR, &fd, name)) return Status::Ok();
  const int64_t length = FileLength(fd.get());
  if (length <= int64_t{size}) return Status::Ok();
  uint32_t found = 0;
  if (!ReadAt(fd.get(), &found, sizeof found, 0, name) || found != magic) return Status::Ok();
  Say(log, Format("%s was %lld bytes long, %lld more than the %u of its format: it was cut to %u bytes", name.c_str(),
                  static_cast<long long>(length), static_cast<long long>(length - size), size, size));
  if (::ftruncate(fd.get(), size) != 0)
    return Status::Error("Cannot cut " + name + " to " + std::to_string(size) + " bytes: " + std::strerror(errno));
  return Status::Ok();
}

// Whether the data file still holds the whole record of an entry.
bool RecordHeld(const IdxEntry& e, uint64_t held) {
  return e.offset >= kBoxHeaderSize && e.recordLength >= kFrameHeaderSize &&
         uint64_t{e.offset} + e.recordLength <= held;
}

uint32_t Counted(const BoxFileHeader& h) { return h.lastIndex == kNoIndex ? 0 : h.lastIndex + 1; }

// The offset of the last byte in [start, end) that is not zero, -1 when all
// are. Only what the file system holds as data is read: ranges it knows to
// be zeros (never written, or cleared when the box was made ready) are
// passed over, so a box opened for new recordings reads next to nothing.
Status LastNonZero(int fd, off_t start, off_t end, const std::string& name, off_t* last) {
  *last = -1;
  std::vector<uint8_t> piece;
  for (off_t at = start; at < end;) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;
    if (data < at) data = at;  // no answer: read on from here
    if (data >= end) break;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole <= data || hole > end) hole = end;
    piece.resize(static_cast<size_t>(hole - data));
    if (Status s = ReadAt(fd, piece.data(), piece.size(), data, name); !s) return s;
    const auto found = std::find_if(piece.rbegin(), piece.rend(), [](uint8_t b) { return b != 0; });
    if (found != piece.rend()) *last = data + static_cast<off_t>(piece.rend() - found) - 1;
    at = hole;
  }
  return Status::Ok();
}

}  // namespace

Status MendBoxFiles(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& g, const BoxCheckLog& log,
                    std::string* both_damaged) {
  for (auto [name, magic, size] : {std::tuple{&names.data, kBoxMagic, g.dataSize},
                                   std::tuple{&names.index, kIndexMagic, g.indexSize},
                                   std::tuple{&names.mirror, kIndexMagic, g.indexSize}}) {
    if (Status s = CutExtraBytes(paths, *name, magic, size, log); !s) return s;
  }
  return MendIndexTwins(paths, names, g, log, both_damaged);
}

void SyncMirrorHead(const BoxFileHeader& index, BoxFileHeader* mirror) {
  mirror->recordCount = index.recordCount;
  mirror->lastIndex = index.lastIndex;
  std::memset(mirror->reserved64, 0, sizeof mirror->reserved64);
  mirror->lastEntry = index.lastEntry;
}

Status ClearEntriesFrom(const IndexTwinHeads& twins, uint32_t from, const BoxGeometry& g) {
  // Whatever lies past the last good entry (a half-written run, a broken
  // chain, entries whose records are lost) must never be taken for frames by
  // a reader or a later scan. Only the range that holds anything is written.
  if (from >= g.maxEntries()) return Status::Ok();
  const off_t start = kBoxHeaderSize + off_t{from} * kIdxEntrySize;
  Status result;
  for (auto [fd, name] : {std::pair{twins.index, &twins.names->index}, std::pair{twins.mirror, &twins.names->mirror}}) {
    const int64_t end = std::min<int64_t>(FileLength(fd), g.indexSize);
    if (end <= start) continue;
    off_t last = -1;
    if (Status s = LastNonZero(fd, start, end, *name, &last); !s) {
      if (result) result = s;
      continue;
    }
    if (last < 0) continue;
    const uint64_t used = static_cast<uint64_t>(last + 1 - start);
    if (Status s = ClearRange(fd, used, start, *name); !s && result) result = s;
  }
  return result;
}

Status DropLostEntries(const IndexTwinHeads& twins, uint64_t held, const BoxGeometry& g, const BoxCheckLog& log) {
  if (held >= g.dataSize) return Status::Ok();
  const BoxNames& names = *twins.names;
  BoxFileHeader& index_head = *twins.indexHead;
  // The entries the head counts, and those written after it (before a crash):
  // up to the first that is empty or whose record is gone.
  std::vector<IdxEntry> entries(g.maxEntries());
  if (Status s = ReadAt(twins.index, entries.data(), entries.size() * sizeof(IdxEntry), kBoxHeaderSize, names.index);
      !s)
    return s;
  const uint32_t count = std::min(Counted(index_head), g.maxEntries());
  uint32_t keep = 0;
  for (uint32_t n = 0; n < count; ++n) {
    if (RecordHeld(entries[n], held)) keep = n + 1;
  }
  uint32_t lost_from = keep;
  if (keep == count) {
    const IdxEntry none{};
    while (lost_from < g.maxEntries() && std::memcmp(&entries[lost_from], &none, sizeof none) != 0 &&
           RecordHeld(entries[lost_from], held))
      ++lost_from;
  }
  const auto bytes = static_cast<unsigned long long>(held);
  if (keep == count)
    Say(log, count == 0 ? Format("%s holds %llu of its %u bytes: its index counts no frame", names.data.c_str(), bytes,
                                 g.dataSize)
                        : Format("%s holds %llu of its %u bytes: none of the %u frames its index counts is lost",
                                 names.data.c_str(), bytes, g.dataSize, count));
  else
    Say(log, Format("%s holds %llu of its %u bytes: the %u frames whose records it lost were dropped from %s and %s",
                    names.data.c_str(), bytes, g.dataSize, count - keep, names.index.c_str(),
                    names.mirror.c_str()));
  // The heads first: once they count only what is kept, a later start never
  // counts the entries, whether or not they were cleared. Entries are cleared
  // only under heads that no longer count them.
  const BoxFileHeader mirror_before = *twins.mirrorHead;
  if (keep < count) {
    index_head.lastIndex = keep == 0 ? kNoIndex : keep - 1;
    index_head.lastEntry = keep == 0 ? IdxEntry{} : entries[keep - 1];
    index_head.recordCount = keep;
    index_head.freeSpace = g.maxEntries() - keep;
  }
  SyncMirrorHead(index_head, twins.mirrorHead);
  for (auto [fd, head, name, changed] :
       {std::tuple{twins.index, twins.indexHead, &names.index, keep < count},
        std::tuple{twins.mirror, twins.mirrorHead, &names.mirror,
                   std::memcmp(&mirror_before, twins.mirrorHead, sizeof mirror_before) != 0}}) {
    if (!changed) continue;
    if (Status s = WriteAt(fd, head, sizeof *head, 0, *name); !s) return s;
  }
  return ClearEntriesFrom(twins, lost_from, g);
}

Status RestoreDataSize(int fd, uint32_t size, const std::string& name) {
  if (FileLength(fd) >= int64_t{size}) return Status::Ok();
  const int err = ::posix_fallocate(fd, 0, size);
  if (err == 0) return Status::Ok();
  if (err == EOPNOTSUPP && ::ftruncate(fd, size) == 0) return Status::Ok();
  return Status::Error("Cannot allocate " + name + ": " + std::strerror(err == EOPNOTSUPP ? errno : err));
}

namespace {

// What is wrong with a data file's head, as found before anything was done to
// the file (`length`: its length then); empty when nothing is.
std::string DataHeadFault(int fd, int64_t length, const std::string& name) {
  if (length < int64_t{kBoxHeaderSize})
    return Format("it was cut to %lld bytes, inside its head", static_cast<long long>(length));
  BoxFileHeader head{};
  if (!ReadAt(fd, &head, sizeof head, 0, name)) return "its head cannot be read";
  if (head.magic == kBoxMagic) return {};
  const auto* b = reinterpret_cast<const uint8_t*>(&head);
  if (std::all_of(b, b + sizeof head, [](uint8_t x) { return x == 0; })) return "its head is all zeros";
  return Format("its magic is 0x%08X, not IMGB", head.magic);
}

// Whether the records of the box's first and last entries read back as
// records the recorder writes: then the data file still holds what its index
// counts, and only its head is lost.
bool RecordsStand(int fd, const BoxCatalogRecord& start, const BoxGeometry& g, const std::string& name) {
  if (start.head.lastIndex == kNoIndex) return true;
  for (const IdxEntry* e : {&start.firstEntry, &start.head.lastEntry}) {
    FrameHeader head{};
    if (!RecordHeld(*e, g.dataSize) || !ReadAt(fd, &head, sizeof head, e->offset, name) || !FrameHeadPlausible(head))
      return false;
  }
  return true;
}

// A data file whose head is gone or damaged gets it back from its index's
// head, when its records stand; else the box's head stays as it is, said.
void RestoreDataHead(int fd, const std::string& fault, const BoxNames& names, const BoxCatalogRecord& start,
                     const BoxGeometry& g, const BoxCheckLog& log) {
  if (!RecordsStand(fd, start, g, names.data)) return Say(log, BoxError(names.data, "TAG Not Found"));
  const BoxFileHeader& index = start.head;
  BoxFileHeader head = MakeDataHeader(g, index.version == kBoxVersionPrepared ? kBoxVersionPrepared
                                                                               : kBoxVersionReused);
  const IdxEntry& last = index.lastEntry;
  head.freeSpace = g.dataSize - (index.lastIndex == kNoIndex ? kBoxHeaderSize : last.offset + last.recordLength);
  std::memcpy(head.audioFile, index.audioFile, sizeof head.audioFile);
  const uint32_t frames = Counted(index);
  Say(log, Format("%s has a damaged head (%s): its head was made again from %s", names.data.c_str(), fault.c_str(),
                  names.index.c_str()) +
               (frames > 0 ? Format(", whose %u frames it still holds", frames) : std::string()));
  if (Status s = WriteAt(fd, &head, sizeof head, 0, names.data); !s) Say(log, s.message());
}

}  // namespace

void CheckBox(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& g, const BoxCheckLog& log,
              BoxCatalogRecord* record) {
  *record = {};
  // Two twins both damaged may still be mended below (a data file cut short
  // drops what they count past its end): that is said only if they cannot.
  std::string both;
  if (Status s = MendBoxFiles(paths, names, g, log, &both); !s) return Say(log, s.message());
  UniqueFd data, index, mirror;
  for (auto [name, fd, size] : {std::tuple{&names.data, &data, g.dataSize},
                                std::tuple{&names.index, &index, g.indexSize},
                                std::tuple{&names.mirror, &mirror, g.indexSize}}) {
    if (Status s = OpenRegularFile(paths.Map(*name), O_RDWR, fd, *name, size); !s) {
      Say(log, both);
      return Say(log, BoxError(*name, "File Open Error (" + FailureCause(s, *name) + ")"));
    }
  }
  const int64_t data_length = FileLength(data.get());
  const std::string data_fault = DataHeadFault(data.get(), data_length, names.data);
  BoxCatalogRecord start{};
  if (Status s = ReadAt(index.get(), &start, sizeof start, 0, names.index); !s) return Say(log, s.message());
  // Index and mirror were judged and mended together; what is still wrong
  // with the index head keeps the box out of the summary.
  if (const std::string fault = IndexHeadFault(start.head, g); !fault.empty()) {
    Say(log, both);
    if (!data_fault.empty()) Say(log, BoxError(names.data, "TAG Not Found"));
    const bool tag = start.head.magic == kIndexMagic;
    return Say(log, BoxError(names.index, tag ? "Damaged head: " + fault : "TAG Not Found"));
  }
  if (data_length < int64_t{g.dataSize}) {
    // A data file cut short, whatever its head says, keeps only the entries
    // whose records it still holds whole.
    BoxFileHeader mirror_head{};
    if (Status s = ReadAt(mirror.get(), &mirror_head, sizeof mirror_head, 0, names.mirror); !s)
      return Say(log, s.message());
    const IndexTwinHeads twins{&names, index.get(), mirror.get(), &start.head, &mirror_head};
    if (Status s = DropLostEntries(twins, static_cast<uint64_t>(std::max<int64_t>(data_length, 0)), g, log); !s) {
      // Tried again at the next start: the data file keeps its length.
      Say(log, both);
      Say(log, s.message());
      if (ReadAt(index.get(), &start, sizeof start, 0, names.index)) *record = start;
      return;
    }
    if (Status s = RestoreDataSize(data.get(), g.dataSize, names.data); !s) Say(log, s.message());
    if (!both.empty()) {
      if (Status s = MendIndexTwins(paths, names, g, log, &both); !s) {
        both.clear();
        Say(log, s.message());
      }
    }
    if (Status s = ReadAt(index.get(), &start, sizeof start, 0, names.index); !s) return Say(log, s.message());
  }
  Say(log, both);
  if (!data_fault.empty()) RestoreDataHead(data.get(), data_fault, names, start, g, log);
  *record = start;
}

}  // namespace dvr
