#pragma once
// Finding the frames written after a box's head was last saved, and the
// newest box of the ring when the saved ring state lags behind the boxes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "store/records.h"

namespace dvr {

// How far a frame's time may lie before the time of the frame written before
// it. The capture threads take a frame's time before they wait for the
// store, so frames of different cameras reach the index a little out of time
// order.
inline constexpr int64_t kRecoveryTimeMarginMs = 5000;

// Milliseconds of a local time on one continuous scale (no time zone).
int64_t LocalTimeMs(const SYSTEMTIME& t);

// Whether `e` continues the chain of records after `prev` (null: `e` is the
// box's first entry): it starts where the previous record ended (at 128 for
// the first), is at least a frame header long, fits the data file, names a
// camera 0-15 and carries a valid date.
bool EntryFollows(const IdxEntry* prev, const IdxEntry& e, const BoxGeometry& geometry);

// Whether a frame record's head reads as one the recorder writes: a codec
// kind the suite knows, a key flag and frame rate of a byte, a rate above 0,
// a title ending inside its field.
bool FrameHeadPlausible(const FrameHeader& head);

// Reads the frame record head at an entry's offset in the box's data file;
// false when it cannot be read.
using FrameHeadReader = std::function<bool(const IdxEntry& entry, FrameHeader* head)>;

// The head records the entries up to the last close. Entries written after
// that (before a crash or power cut) follow in the index file. An entry
// continues the box when:
//  - it starts where the previous record ended (the offset chain), is at least
//    a frame header long and fits the data file;
//  - it names a camera 0-15 and carries a valid date;
//  - its time lies no more than kRecoveryTimeMarginMs before the previous
//    entry's, and never before the head's last entry less that margin;
//  - the frame record at its offset reads back as one the recorder writes: a
//    codec kind the suite knows, a key flag and frame rate of a byte, a rate
//    above 0, a title ending inside its field, and the same title as the
//    camera's other frames found by the scan.
// Feed the entries in order, in pieces; each call answers how many of the
// piece continue the chain (the scan stops at the first that does not).
class RecoveryScan {
 public:
  RecoveryScan(const BoxFileHeader& index_head, const BoxGeometry& geometry);
  uint32_t Continue(std::span<const IdxEntry> following, const FrameHeadReader& read_head);
  bool stopped() const { return stopped_; }

 private:
  bool Plausible(const IdxEntry& e, const FrameHeadReader& read_head);

  BoxGeometry geometry_;
  std::optional<IdxEntry> prev_;
  std::optional<int64_t> floorMs_;  // the head's last entry less the margin
  std::array<std::optional<std::string>, kStoreCameras> titles_;
  bool stopped_ = false;
};

// The same check over one piece only (frame heads are not read).
uint32_t CountRecoverableEntries(const BoxFileHeader& index_head, std::span<const IdxEntry> following,
                                 const BoxGeometry& geometry);

// What a box holds as its index file says: the time of its first entry (the
// first frame recorded since the box was last made empty) and of the last
// entry its head records. Both empty for an empty box.
struct BoxRecordings {
  std::optional<SYSTEMTIME> first;
  std::optional<SYSTEMTIME> last;
  // The newest time known: the head's last entry, else the first entry.
  std::optional<SYSTEMTIME> newest() const { return last ? last : first; }
};
// From the index file's head and its entry 0 (the first 160 bytes).
BoxRecordings RecordingsOf(const BoxCatalogRecord& index_start, const BoxGeometry& geometry);

}  // namespace dvr
