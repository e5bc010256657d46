/*
 * Reads recording store files for one viewer's search and playback: the whole summary, one box's
 * index, and single frame records. The first two map a store name to a path, open the file
 * themselves and size their reads by its length at that moment. A frame record is found through an
 * index entry, so ReadBoxFrame works on what LoadBoxIndex gave and on a data file the caller keeps
 * open.
 */
#include "remote_store.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "base/file_io.h"

namespace dvr::server {

namespace {

constexpr uint64_t kMaxSummaryBytes = uint64_t{kBoxListCapacity} * kCatalogRecordSize;

}  // namespace

SharedBytes LoadTotalIndex(const StorePathMap& paths) {
  const std::string name = CatalogName(paths.WindowsDrive());
  UniqueFd fd;
  if (!OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name)) return nullptr;
  const int64_t length = FileLength(fd.get());
  if (length <= 0 || uint64_t(length) > kMaxSummaryBytes) return nullptr;
  auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(length));
  if (!ReadAt(fd.get(), bytes->data(), bytes->size(), 0, name)) return nullptr;
  return bytes;
}

uint32_t SummaryEntryCount(const std::vector<uint8_t>& summary, uint32_t record) {
  if (record >= SummaryRecords(summary)) return 0;
  uint32_t count = 0;
  std::memcpy(&count, summary.data() + size_t(record) * kCatalogRecordSize + offsetof(BoxFileHeader, recordCount),
              sizeof count);
  return count;
}

bool LoadBoxIndex(const StorePathMap& paths, BoxListEntry box, uint32_t wanted, BoxIndexCopy* out) {
  *out = BoxIndexCopy{};
  if (!BoxDriveValid(box)) return false;
  const std::string name = NamesOfBox(box).index;
  UniqueFd fd;
  if (!OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name)) return false;
  const int64_t length = FileLength(fd.get());
  if (length < int64_t{kBoxHeaderSize} || !ReadAt(fd.get(), &out->head, sizeof out->head, 0, name)) return false;
  // No more entries than the file holds and its head says were written.
  const uint64_t held = std::min<uint64_t>(uint64_t(length), kBoxIndexFileSize) - kBoxHeaderSize;
  // lastIndex counts from zero, so 7 gives eight entries; kNoIndex means none and must not go
  // through the + 1.
  const uint32_t written = out->head.lastIndex == kNoIndex ? 0 : out->head.lastIndex + 1;
  const uint32_t count = std::min({wanted, written, kMaxIndexEntries, uint32_t(held / kIdxEntrySize)});
  out->entries.resize(count);
  if (count > 0 && !ReadAt(fd.get(), out->entries.data(), size_t(count) * kIdxEntrySize, kBoxHeaderSize, name)) {
    // Cut while we read: keep nothing rather than a half-read copy.
    out->entries.clear();
  }
  // Still true without entries: the head was read, and CRemotePlayback::Open takes an empty list
  // as recorded over when the summary listed some.
  return true;
}

bool ReadBoxFrame(int fd, int64_t length, const std::string& name, const IdxEntry& entry, RecordedFrame* out) {
  if (entry.recordLength <= kFrameHeaderSize || entry.camera >= kStoreCameras) return false;
  // Added in 64 bits, so an offset near the top of its range plus the length cannot wrap round to
  // a small sum and pass.
  if (length < 0 || uint64_t{entry.offset} + entry.recordLength > uint64_t(length)) return false;
  FrameHeader head{};
  if (!ReadAt(fd, &head, sizeof head, off_t(entry.offset), name)) return false;
  // The first test left recordLength above the head size, so this cannot wrap and the buffer holds
  // at least one byte.
  auto data = std::make_shared<std::vector<uint8_t>>(entry.recordLength - kFrameHeaderSize);
  if (!ReadAt(fd, data->data(), data->size(), off_t(entry.offset) + kFrameHeaderSize, name)) return false;
  out->codecKind = head.codecKind;
  out->keyFrame = head.keyFrame;
  out->data = std::move(data);
  return true;
}

}  // namespace dvr::server
