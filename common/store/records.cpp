/*
 * Makes the heads of empty box data and index files, and turns dates into numbers.
 */
#include "store/records.h"

namespace dvr {

namespace {
BoxFileHeader MakeHeader(uint32_t magic, uint32_t version, uint32_t size, uint32_t free) {
  BoxFileHeader h{};
  h.magic = magic;
  h.version = version;
  h.fileSize = size;
  h.freeSpace = free;
  // Index 0 is a real entry, so an empty box needs a mark of its own.
  h.lastIndex = kNoIndex;
  return h;
}
}  // namespace

BoxFileHeader MakeDataHeader(const BoxGeometry& g, uint32_t version) {
  return MakeHeader(kBoxMagic, version, g.dataSize, g.dataSize - kBoxHeaderSize);
}

BoxFileHeader MakeIndexHeader(const BoxGeometry& g, uint32_t version) {
  return MakeHeader(kIndexMagic, version, g.indexSize, g.maxEntries());
}

// 9 March 2024 gives 20240309, so the numbers sort as the dates do.
uint32_t DateNumber(const SYSTEMTIME& t) {
  return static_cast<uint32_t>(t.wYear) * 10000u + t.wMonth * 100u + t.wDay;
}

}  // namespace dvr
