#pragma once
// What a remote viewer's search reads of the recording store: the box
// summary (total.inx, sent as the index list), the box list, one box's
// index and its frame records. The files are written by the recorder while
// we read them and are outside input: every count, length, offset and
// camera byte is checked before it sizes a buffer or indexes a table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::server {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Entries a box index holds (a 1,048,576-byte index file).
inline constexpr uint32_t kMaxIndexEntries = (kBoxIndexFileSize - kBoxHeaderSize) / kIdxEntrySize;
static_assert(kMaxIndexEntries == 32764);

// The whole box summary; nullptr when it is missing, empty or longer than
// a summary of the largest box list.
SharedBytes LoadTotalIndex(const StorePathMap& paths);
// Records in a summary (whole 160-byte records only).
inline uint32_t SummaryRecords(const std::vector<uint8_t>& summary) {
  return uint32_t(summary.size() / kCatalogRecordSize);
}
// The entry count a summary record gives its box (the u32 at byte 56).
uint32_t SummaryEntryCount(const std::vector<uint8_t>& summary, uint32_t record);

// One box's index as far as it can be trusted.
struct BoxIndexCopy {
  BoxFileHeader head{};
  std::vector<IdxEntry> entries;  // at most kMaxIndexEntries
};
// Reads the index of `box`: the head and `wanted` entries, cut to what the
// file holds, to the entries its head says were written and to
// kMaxIndexEntries. False (and an empty copy) when the
// box names no drive C..Z or its index cannot be opened or holds no head.
bool LoadBoxIndex(const StorePathMap& paths, BoxListEntry box, uint32_t wanted, BoxIndexCopy* out);

// One frame record of a box's data file.
struct RecordedFrame {
  uint32_t codecKind = 0;
  uint32_t keyFrame = 0;
  SharedBytes data;  // the encoded picture, without the frame head
};
// Reads the record `entry` names from a box's data file, open as `fd` and
// `length` bytes long (`name` names it in messages). False when the record
// is 129 bytes or shorter, reaches past the file's end, names a camera above
// 15, or cannot be read whole.
bool ReadBoxFrame(int fd, int64_t length, const std::string& name, const IdxEntry& entry, RecordedFrame* out);

}  // namespace dvr::server
