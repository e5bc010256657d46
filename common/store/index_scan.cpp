#include "store/index_scan.h"

namespace dvr {

uint32_t CountRecoverableEntries(const BoxFileHeader& head, std::span<const IdxEntry> following,
                                 const BoxGeometry& g) {
  const bool empty = head.lastIndex == kNoIndex;
  const IdxEntry* prev = empty ? nullptr : &head.lastEntry;
  uint32_t good = 0;
  for (const IdxEntry& e : following) {
    uint64_t expected = prev ? uint64_t{prev->offset} + prev->recordLength : kBoxHeaderSize;
    if (e.offset != expected) break;
    if (e.recordLength < kFrameHeaderSize || uint64_t{e.offset} + e.recordLength > g.dataSize) break;
    if (e.camera >= kStoreCameras || !IsValidSystemTime(e.time)) break;
    if (prev && CompareSystemTime(e.time, prev->time) < 0) break;
    prev = &e;
    ++good;
  }
  return good;
}

}  // namespace dvr
