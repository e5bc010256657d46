#pragma once
// Reading recorded frames from a box's data file ("X:\Imagebox\IMG%05d.BOX").
// A FrameFile is an open data file; its destructor closes it on every road
// (the player keeps the file of the list it plays open between frames, and
// lets it go with that list). Index entries and frame records are
// outside input, written by the recorder while we read: an entry whose
// record is under 129 bytes, whose data is over 1 MB, or whose picture is
// empty or larger than 704 x 576 is never read; titles are read bounded.
//
// The recorder reuses a box once its ring comes round to it: the entries of
// the index that was read then no longer describe what lies at their
// offsets. Every record read is therefore checked against its entry as the
// index file holds it after the read. A data file cut short (the recorder
// never shortens one) no longer holds the records past its end: their
// pictures are gone, and nothing else is read in their place. The recorder clears a reused box's
// entries before it writes any record into its data file, and writes each
// record before its entry: an entry that still reads as the one loaded,
// after its record was read, proves the record is that entry's.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::search {

inline constexpr uint32_t kMaxFrameData = 1u << 20;  // compressed picture bytes
inline constexpr int kMaxPictureWidth = 704, kMaxPictureHeight = 576;
inline constexpr int kTitleBytes = 120;

// Whether an index entry describes a frame the player takes.
bool FrameEntryValid(const IdxEntry& e);
// Data bytes of a valid entry's record.
inline uint32_t FrameDataLength(const IdxEntry& e) { return e.recordLength - kFrameHeaderSize; }

// One data file opened for reading.
class FrameFile {
 public:
  virtual ~FrameFile() = default;
  // Reads `size` bytes at `offset`; false when fewer came.
  virtual bool Read(void* buf, size_t size, uint64_t offset) = 0;
  // Index entry `record` as the box's index file holds it now; false when
  // it cannot be read.
  virtual bool ReadEntry(uint32_t record, IdxEntry* entry) = 0;
  // The data file's length now; -1 when it is not known.
  virtual int64_t Length() { return -1; }
};

// Where frame records come from.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The data file of `box` with its index file; null when either cannot be opened.
  virtual std::unique_ptr<FrameFile> Open(BoxListEntry box) = 0;
};

// Box data files through the store's path map.
class StoreFrameSource final : public FrameSource {
 public:
  explicit StoreFrameSource(const StorePathMap& paths) : paths_(paths) {}
  std::unique_ptr<FrameFile> Open(BoxListEntry box) override;

 private:
  const StorePathMap& paths_;
};

// What reading the record of index entry `record` found.
enum class RecordRead {
  kRead,          // the record the entry describes
  kShort,         // fewer bytes than the entry says, or an entry never read
  kRecordedOver,  // the index no longer holds the entry: the box was reused
  kGone,          // the data file, cut short, no longer holds the record: its pictures are gone
};
// The 129-byte head of an entry's record.
RecordRead ReadFrameHead(FrameFile& file, uint32_t record, const IdxEntry& e, FrameHeader* head);
// Head and data of a valid entry. `data` is resized to the data length.
RecordRead ReadFrameRecord(FrameFile& file, uint32_t record, const IdxEntry& e, FrameHeader* head,
                           std::vector<uint8_t>* data);
// The title of a head: at most 119 characters, ending at the first zero.
std::string FrameTitle(const FrameHeader& head);

}  // namespace dvr::search
