#pragma once
// One box's index, read whole, and what the search program derives from it:
// the frames of the chosen day counted per camera, hour and minute under the
// record-type filter, and the play list of one hour with its second tables.
//
// The index file is outside input, written by the recorder while we read it:
// a record count that does not fit the buffer or the file fails the read and
// leaves no half-read index; entries whose camera, hour, minute or second are
// out of range are passed over by every count and walk.
#include <array>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "day_search.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::search {

inline constexpr uint32_t kIndexCapacity = 32'764;  // entries an index file holds
inline constexpr int kHours = 24;
inline constexpr int kMinuteSlots = 61;  // minutes 0-59 used
inline constexpr int kSecondSlots = 61;  // seconds 0-59 used

class CBoxIndex {
 public:
  CBoxIndex();
  // Reads the index file of `entry` read-only. Fails (and leaves the index
  // empty) when it cannot be opened, is short, holds more records than an
  // index can, or its magic is not "IDXB"; the message, for a person, names
  // the file and says what is wrong with it.
  Status ReadIndex(const StorePathMap& paths, BoxListEntry entry);
  void Clear();

  const BoxFileHeader& header() const { return header_; }
  uint32_t count() const { return count_; }
  const IdxEntry& entry(uint32_t i) const { return entries_[i]; }
  const IdxEntry* entries() const { return entries_.data(); }
  // Box start and end as YYYYMMDDhhmmssmmm.
  uint64_t boxStart() const { return boxStart_; }
  uint64_t boxEnd() const { return boxEnd_; }

 private:
  void SetBoxTimes();
  BoxFileHeader header_{};
  std::vector<IdxEntry> entries_;  // kIndexCapacity, allocated once
  uint32_t count_ = 0;
  uint64_t boxStart_ = 0, boxEnd_ = 0;
};

// The YYYYMMDDhhmmssmmm number of a time.
uint64_t TimeNumber(const SYSTEMTIME& t);

// The record-type filter: five type buttons and "ALL".
class CRecordTypeFilter {
 public:
  // A frame passes when all its event bits are in the mask (0x20 never does;
  // a frame without event bits always does).
  bool Passes(uint8_t events) const { return (events & mask_) == events; }
  uint8_t mask() const { return mask_; }
  bool pressed(int t) const { return pressed_[static_cast<size_t>(t)] != 0; }
  bool allTypes() const { return allTypes_ != 0; }

  void ToggleRecordType(int t);
  void ToggleAllTypes() { allTypes_ = !allTypes_; }
  // Releases every pressed type and flips each of the five mask bits.
  void ClearRecordTypes();
  // The type button t (0 "Always" .. 4 "Manual").
  void TypeButton(int t);
  // The "ALL" button.
  void AllButton();
  // Mask 0x1F with every type released; the all-types byte stays as it is
  // (the back button's return to the calendar).
  void ResetMask();

 private:
  uint8_t mask_ = 0x1F;
  std::array<uint8_t, 5> pressed_{};
  uint8_t allTypes_ = 0;
};

// Frames of the chosen day per camera, hour and minute that pass the filter,
// with the day flags of the open box.
struct FrameCounts {
  uint32_t count[kStoreCameras][kHours][kMinuteSlots];
  uint32_t hourFlags[kHours];
  uint8_t cameraPresent[kStoreCameras];
  void Clear();
  // Whether one of the 60 minute counts of camera c in hour h is not zero.
  bool HourHasFrames(int camera, int hour) const;
};
void CountDayFrames(const CBoxIndex& index, const SearchDate& date, const CRecordTypeFilter& filter,
                    FrameCounts* counts);

#pragma pack(push, 1)
struct PlayListEntry {
  uint32_t index;  // of the IdxEntry in the index buffer
  uint8_t minute;
  uint8_t camera;
  uint16_t pad;
};
#pragma pack(pop)
static_assert(sizeof(PlayListEntry) == 8);

inline constexpr uint32_t kPlayListCapacity = 1'048'575;

// The play list of one hour. The stored last index is n - 1 for two entries or
// more and n for none or one; every walk here ends before n, so a short list
// never reaches the cleared entry behind it.
class CPlayList {
 public:
  CPlayList();
  void Build(const CBoxIndex& index, const SearchDate& date, int hour, const CRecordTypeFilter& filter);
  uint32_t count() const { return n_; }
  uint32_t lastIndex() const { return n_ >= 2 ? n_ - 1 : n_; }
  const PlayListEntry& operator[](uint32_t k) const { return entries_[k]; }
  const std::vector<PlayListEntry>& entries() const { return entries_; }
  // Second tables, [minute][second].
  bool secondHasFrames(int minute, int second) const { return hasFrames_[size_t(minute)][size_t(second)] != 0; }
  uint32_t secondPosition(int minute, int second) const { return position_[size_t(minute)][size_t(second)]; }

 private:
  std::vector<PlayListEntry> entries_;  // room for a whole index, allocated once
  uint32_t n_ = 0;
  std::array<std::array<uint8_t, kSecondSlots>, 60> hasFrames_{};
  std::array<std::array<uint32_t, kSecondSlots>, 60> position_{};
};

// Play modes that walk the list backward (3 step back, 4 play back) and forward (5 play, 6 step).
inline bool BackwardMode(int mode) { return mode == 3 || mode == 4; }
inline bool ForwardMode(int mode) { return mode == 5 || mode == 6; }

// The next hour with frames after (forward modes) or before (backward modes)
// `*hour`. Without one the hour becomes 0 (forward) or 24 (backward) and the
// result is false; other modes change nothing.
bool StepHour(const FrameCounts& counts, int mode, int* hour);
// The first minute with frames of the first enabled camera (backward modes:
// the last one, scanning from camera 15, hour 23, minute 59). Sets `*hour`
// when found; without one returns 60 (forward) or -1 (backward) and leaves it.
int FindFirstMinute(const FrameCounts& counts, int mode, const uint8_t enabled[kStoreCameras], int* hour);

// Minutes of the play list that hold frames of enabled cameras; `first` gets
// the first one met (60 when none).
std::array<uint8_t, 60> MinuteFlags(const CPlayList& list, const uint8_t enabled[kStoreCameras], int* first);
// The play-list index of the first entry of an enabled camera in minute `m`
// or later (m up to 59): `*minute` and `*position` get it. False when none.
bool SeekMinuteForward(const CPlayList& list, int selected_minute, const uint8_t enabled[kStoreCameras],
                       int* minute, uint32_t* position);

}  // namespace dvr::search
