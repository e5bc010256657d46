#include "store/index_twins.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "store/store_text.h"

namespace dvr {

namespace {

bool AllZero(const void* bytes, size_t size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  return std::all_of(b, b + size, [](uint8_t x) { return x == 0; });
}

// Entries a head counts.
uint32_t Counted(const BoxFileHeader& h) { return h.lastIndex == kNoIndex ? 0 : h.lastIndex + 1; }

// One of the two files as found.
struct Twin {
  const std::string* name = nullptr;
  std::filesystem::path path;
  UniqueFd fd;
  bool missing = false;
  int64_t length = 0;
  BoxFileHeader head{};
  std::string fault;       // what is wrong with its head
  bool headWhole = false;  // its 128-byte head is there and sound
  bool whole = false;      // and so is the rest, to the index's full size
};

// The head against the entries it counts; the entry its head copies is read
// when the file still holds it.
Status Contradiction(const Twin& t, std::string* fault) {
  const BoxFileHeader& h = t.head;
  if (h.recordCount != Counted(h)) {
    *fault = h.lastIndex == kNoIndex
                 ? Format("it counts %u records but no last entry", h.recordCount)
                 : Format("its record count %u is not its last-entry number %u plus one", h.recordCount, h.lastIndex);
    return Status::Ok();
  }
  if (h.lastIndex == kNoIndex) return Status::Ok();
  const off_t at = kBoxHeaderSize + off_t{h.lastIndex} * kIdxEntrySize;
  if (at + off_t{kIdxEntrySize} > t.length) return Status::Ok();  // cut before it: the cut is what is wrong
  IdxEntry e{};
  if (Status s = ReadAt(t.fd.get(), &e, sizeof e, at, *t.name); !s) return s;
  if (std::memcmp(&e, &h.lastEntry, sizeof e) != 0)
    *fault = Format("its copy of the last entry differs from entry %u", h.lastIndex);
  return Status::Ok();
}

Status Look(const StorePathMap& paths, const std::string& name, const BoxGeometry& g, Twin* t) {
  t->name = &name;
  t->path = paths.Map(name);
  Status s = OpenRegularFile(t->path, O_RDWR, &t->fd, name, g.indexSize);
  if (s.kind() == StatusKind::kNotFound && !t->path.empty()) {
    t->missing = true;
    return Status::Ok();
  }
  if (!s) return s;
  t->length = FileLength(t->fd.get());
  if (t->length < 0) return Status::Error("Cannot read " + name + ": its length is unknown");
  if (t->length >= int64_t{kBoxHeaderSize}) {
    if (Status r = ReadAt(t->fd.get(), &t->head, sizeof t->head, 0, name); !r) return r;
    t->fault = IndexHeadFault(t->head, g);
    if (t->fault.empty()) {
      if (Status r = Contradiction(*t, &t->fault); !r) return r;
    }
    t->headWhole = t->fault.empty();
  }
  t->whole = t->headWhole && t->length == int64_t{g.indexSize};
  return Status::Ok();
}

// What restoring `to` from `from` does, for the event log.
std::string RestoreText(const Twin& to, const Twin& from, bool keep_own, uint32_t own_entries,
                        const BoxGeometry& g) {
  const char* to_name = to.name->c_str();
  const char* from_name = from.name->c_str();
  const auto length = static_cast<long long>(to.length);
  if (to.missing) return Format("%s was missing: it was restored whole from %s, head included", to_name, from_name);
  if (to.length < int64_t{g.indexSize} && keep_own && to.headWhole)
    return Format("%s was cut short at %lld bytes: its entries from %u on were restored from %s", to_name, length,
                  own_entries, from_name);
  if (to.length < int64_t{g.indexSize} && to.fault.empty())
    return Format("%s was cut short at %lld bytes: it was restored whole from %s, head included", to_name, length,
                  from_name);
  if (to.length < int64_t{g.indexSize})
    return Format("%s was cut short at %lld bytes and its head is damaged (%s): it was restored whole from %s, "
                  "head included",
                  to_name, length, to.fault.c_str(), from_name);
  if (keep_own)
    return Format("%s has a damaged head (%s): its head and the %u entries it counts were restored from %s", to_name,
                  to.fault.c_str(), Counted(from.head), from_name);
  return Format("%s has a damaged head (%s): it was restored whole from %s, head included", to_name, to.fault.c_str(),
                from_name);
}

// Makes `to` whole from `from`. The mirror, a copy only, is made whole from
// the index. The index keeps what it still holds of its own (it is written
// with every frame, the mirror in runs, so its own are the newer): its head
// when sound with the entries that head counts, and past those every entry of
// its own that is not zero. Said before anything is written.
Status Restore(Twin& to, const Twin& from, bool keep_own, const BoxGeometry& g, const BoxCheckLog& log) {
  std::vector<uint8_t> bytes(g.indexSize);
  if (Status s = ReadAt(from.fd.get(), bytes.data(), bytes.size(), 0, *from.name); !s) return s;
  const uint32_t own_entries =
      to.length < int64_t{kBoxHeaderSize} ? 0 : static_cast<uint32_t>((to.length - kBoxHeaderSize) / kIdxEntrySize);
  if (keep_own && to.length > 0) {
    std::vector<uint8_t> own(static_cast<size_t>(to.length));
    if (Status s = ReadAt(to.fd.get(), own.data(), own.size(), 0, *to.name); !s) return s;
    if (to.headWhole) std::copy_n(own.begin(), kBoxHeaderSize, bytes.begin());
    const uint32_t counted = Counted(to.headWhole ? to.head : from.head);
    for (uint32_t k = 0; k < own_entries; ++k) {
      const size_t at = kBoxHeaderSize + size_t{k} * kIdxEntrySize;
      if (k < counted ? to.headWhole : !AllZero(own.data() + at, kIdxEntrySize))
        std::copy_n(own.data() + at, kIdxEntrySize, bytes.data() + at);
    }
  }
  if (keep_own && !to.headWhole) {
    // The index's free-entries field counts what its head records; the
    // mirror's keeps the value of the box's last opening.
    BoxFileHeader head;
    std::memcpy(&head, bytes.data(), sizeof head);
    head.freeSpace = g.maxEntries() - std::min(Counted(head), g.maxEntries());
    std::memcpy(bytes.data(), &head, sizeof head);
  }
  if (log) log(RestoreText(to, from, keep_own, own_entries, g));
  if (to.missing) {
    if (Status s = OpenFile(to.path, O_RDWR | O_CREAT | O_EXCL, &to.fd, *to.name); !s) return s;
  }
  return WriteAt(to.fd.get(), bytes.data(), bytes.size(), 0, *to.name);
}

}  // namespace

std::string IndexMagicFault(const BoxFileHeader& h) {
  if (h.magic == kIndexMagic) return {};
  if (AllZero(&h, sizeof h)) return "its head is all zeros";
  return Format("its magic is 0x%08X, not IDXB", h.magic);
}

std::string IndexHeadFault(const BoxFileHeader& h, const BoxGeometry& g) {
  if (std::string fault = IndexMagicFault(h); !fault.empty()) return fault;
  if (h.lastIndex == kNoIndex) return {};
  if (h.lastIndex >= g.maxEntries())
    return Format("its last-entry number %u lies past the %u entries an index holds", h.lastIndex, g.maxEntries());
  const IdxEntry& e = h.lastEntry;
  if (e.offset < kBoxHeaderSize || e.recordLength < kFrameHeaderSize ||
      uint64_t{e.offset} + e.recordLength > g.dataSize)
    return Format("its last entry's record of %u bytes at %u lies outside the data file", e.recordLength, e.offset);
  return {};
}

Status MendIndexTwins(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& g, const BoxCheckLog& log,
                      std::string* both_damaged) {
  if (both_damaged) both_damaged->clear();
  Twin index, mirror;
  if (Status s = Look(paths, names.index, g, &index); !s) return s;
  if (Status s = Look(paths, names.mirror, g, &mirror); !s) return s;
  if (index.whole && mirror.whole) return Status::Ok();
  if (index.whole) return Restore(mirror, index, false, g, log);
  if (mirror.whole) return Restore(index, mirror, true, g, log);
  // Neither is whole. Two of full length whose heads are damaged are left to
  // the box's own checks; one missing or cut short cannot be restored.
  auto cut = [&](const Twin& t) { return t.missing || t.length < int64_t{g.indexSize}; };
  if (!cut(index) && !cut(mirror)) {
    const std::string both = Format("%s (%s) and %s (%s) are both damaged: neither can restore the other",
                                    index.name->c_str(), index.fault.c_str(), mirror.name->c_str(),
                                    mirror.fault.c_str());
    if (both_damaged) *both_damaged = both;
    else if (log) log(both);
    return Status::Ok();
  }
  const Twin& damaged = cut(index) ? index : mirror;
  const Twin& other = cut(index) ? mirror : index;
  if (damaged.missing)
    return Status::Error(Format("%s is missing, and %s cannot restore it", damaged.name->c_str(), other.name->c_str()));
  return Status::Error(Format("Cannot read %s whole (%lld of %u bytes), nor restore it from %s",
                              damaged.name->c_str(), static_cast<long long>(damaged.length), g.indexSize,
                              other.name->c_str()));
}

}  // namespace dvr
