#include "store/index_twins.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/file_io.h"

namespace dvr {

namespace {

// One of the two files as found.
struct Twin {
  const std::string* name = nullptr;
  std::filesystem::path path;
  UniqueFd fd;
  bool missing = false;
  int64_t length = 0;
  BoxFileHeader head{};
  bool headWhole = false;  // its 128-byte head is there with the right magic
  bool whole = false;      // and so is the rest, to the index's full size
};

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
    t->headWhole = t->head.magic == kIndexMagic;
  }
  t->whole = t->headWhole && t->length == int64_t{g.indexSize};
  return Status::Ok();
}

std::string Format(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Makes `to` whole from `from`. The index keeps the entries it still holds
// whole (it is written with every frame, the mirror in runs, so its own are
// the newer); the mirror, a copy only, is made whole from the index.
Status Restore(Twin& to, const Twin& from, bool keep_own_entries, const BoxGeometry& g, std::string* said) {
  if (to.missing) {
    if (Status s = OpenFile(to.path, O_RDWR | O_CREAT | O_EXCL, &to.fd, *to.name); !s) return s;
  }
  uint32_t first = 0;  // the first entry taken from the twin
  const bool with_head = !(keep_own_entries && to.headWhole);
  if (!with_head) first = static_cast<uint32_t>((to.length - kBoxHeaderSize) / kIdxEntrySize);
  const off_t at = with_head ? 0 : kBoxHeaderSize + off_t{first} * kIdxEntrySize;
  std::vector<uint8_t> bytes(static_cast<size_t>(g.indexSize - at));
  if (Status s = ReadAt(from.fd.get(), bytes.data(), bytes.size(), at, *from.name); !s) return s;
  if (Status s = WriteAt(to.fd.get(), bytes.data(), bytes.size(), at, *to.name); !s) return s;
  if (to.missing)
    *said = Format("%s was missing: it was restored whole from %s, head included", to.name->c_str(),
                   from.name->c_str());
  else if (with_head)
    *said = Format("%s was cut short at %lld bytes: it was restored whole from %s, head included", to.name->c_str(),
                   static_cast<long long>(to.length), from.name->c_str());
  else
    *said = Format("%s was cut short at %lld bytes: its entries from %u on were restored from %s", to.name->c_str(),
                   static_cast<long long>(to.length), first, from.name->c_str());
  return Status::Ok();
}

}  // namespace

Status MendIndexTwins(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& g, std::string* mended) {
  mended->clear();
  Twin index, mirror;
  if (Status s = Look(paths, names.index, g, &index); !s) return s;
  if (Status s = Look(paths, names.mirror, g, &mirror); !s) return s;
  if (index.whole && mirror.whole) return Status::Ok();
  // Only a file that lost its end (or is gone) is mended: one of the full
  // size with a wrong magic is no cut index, and the box's own checks tell.
  auto cut = [&](const Twin& t) { return t.missing || t.length < int64_t{g.indexSize}; };
  if (index.whole && cut(mirror)) return Restore(mirror, index, false, g, mended);
  if (mirror.whole && cut(index)) return Restore(index, mirror, true, g, mended);
  if (!cut(index) && !cut(mirror)) return Status::Ok();
  const Twin& damaged = cut(index) ? index : mirror;
  const Twin& other = cut(index) ? mirror : index;
  if (damaged.missing)
    return Status::Error(Format("%s is missing, and %s cannot restore it", damaged.name->c_str(), other.name->c_str()));
  return Status::Error(Format("Cannot read %s whole (%lld of %u bytes), nor restore it from %s",
                              damaged.name->c_str(), static_cast<long long>(damaged.length), g.indexSize,
                              other.name->c_str()));
}

}  // namespace dvr
