/*
 * Loads one box's index into a buffer allocated once, then reduces it to frame counts per camera,
 * hour and minute of a day and to a play list for one hour. ReadIndex has to succeed before the
 * count and list builders find anything to walk; both apply the same date test and type filter.
 * The play list stores places in the index buffer, not the entries themselves, so it must be built
 * again after another index is read. The hour and minute searches work on those derived tables
 * alone.
 */
#include "box_index.h"

#include <fcntl.h>

#include <cstring>

#include "base/file_io.h"
#include "store/index_twins.h"

namespace dvr::search {

namespace {

bool OnDate(const IdxEntry& e, const SearchDate& d) {
  return e.time.wYear == d.year && e.time.wMonth == d.month && e.time.wDay == d.day;
}

}  // namespace

// Each field enters with its full decimal width, so comparing numbers compares times: 2024-03-05
// 14:07:09.250 becomes 20240305140709250.
uint64_t TimeNumber(const SYSTEMTIME& t) {
  uint64_t v = t.wYear;
  v = v * 100 + t.wMonth;
  v = v * 100 + t.wDay;
  v = v * 100 + t.wHour;
  v = v * 100 + t.wMinute;
  v = v * 100 + t.wSecond;
  return v * 1000 + t.wMilliseconds;
}

CBoxIndex::CBoxIndex() : entries_(kIndexCapacity) {}

void CBoxIndex::Clear() {
  header_ = {};
  count_ = 0;
  boxStart_ = boxEnd_ = 0;
}

Status CBoxIndex::ReadIndex(const StorePathMap& paths, BoxListEntry entry) {
  Clear();
  const std::string name = NamesOfBox(entry).index;
  // What a person is shown: the file, and what is wrong with it.
  auto unreadable = [&](const std::string& what) {
    return Status::Error("Cannot read the image box index " + name + ":\n" + what + ".");
  };
  if (!BoxDriveValid(entry)) return unreadable("its drive is none of C: to Z:");
  UniqueFd fd;
  if (Status s = OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name); !s)
    return unreadable(s.kind() == StatusKind::kNotFound ? "the file is missing" : FailureCause(s, name));
  const int64_t length = FileLength(fd.get());
  if (length < int64_t{kBoxHeaderSize})
    return unreadable("it is cut short at " + std::to_string(length) + " bytes, inside its head");
  BoxFileHeader head;
  if (Status s = ReadAt(fd.get(), &head, sizeof head, 0, name); !s) return unreadable(FailureCause(s, name));
  if (const std::string fault = IndexMagicFault(head); !fault.empty()) return unreadable(fault);
  // Checked before the read below, which writes straight into entries_ and its kIndexCapacity
  // places.
  if (head.recordCount > kIndexCapacity)
    return unreadable("its head counts " + std::to_string(head.recordCount) + " entries, more than the " +
                      std::to_string(kIndexCapacity) + " an index holds");
  const size_t bytes = size_t{head.recordCount} * kIdxEntrySize;
  if (uint64_t(length) < kBoxHeaderSize + bytes)
    return unreadable("it is cut short at " + std::to_string(length) + " bytes, where its head and the " +
                      std::to_string(head.recordCount) + " entries it counts take " +
                      std::to_string(kBoxHeaderSize + bytes));
  if (bytes > 0) {
    if (Status s = ReadAt(fd.get(), entries_.data(), bytes, kBoxHeaderSize, name); !s)
      return unreadable(FailureCause(s, name));
  }
  // Head and count are taken over only after every read succeeded; a failed entry read may leave
  // data in entries_, but count_ is still 0 from Clear.
  header_ = head;
  count_ = head.recordCount;
  SetBoxTimes();
  return Status::Ok();
}

// An empty index gets start 0, yet its end still comes from the head.
void CBoxIndex::SetBoxTimes() {
  boxStart_ = count_ > 0 ? TimeNumber(entries_[0].time) : 0;
  boxEnd_ = TimeNumber(header_.lastEntry.time);
}

void CRecordTypeFilter::ToggleRecordType(int t) {
  if (t < 0 || t > 4) return;
  auto& p = pressed_[static_cast<size_t>(t)];
  p = !p;
  if (p) mask_ |= uint8_t(1u << t);
  else mask_ &= uint8_t(~(1u << t));
}

// The flip empties only a full mask: 0x1F becomes 0, but 0x04 becomes 0x1B.
void CRecordTypeFilter::ClearRecordTypes() {
  for (int t = 0; t < 5; ++t) {
    pressed_[static_cast<size_t>(t)] = 0;
    mask_ ^= uint8_t(1u << t);
  }
}

void CRecordTypeFilter::TypeButton(int t) {
  if (t < 0 || t > 4) return;
  // With the mask full at 0x1F, this flips it to 0, so pressing type 2 leaves just 0x04.
  if (allTypes_) {
    ToggleAllTypes();
    ClearRecordTypes();
  }
  ToggleRecordType(t);
}

void CRecordTypeFilter::AllButton() {
  const bool was_all = allTypes_ != 0;
  ClearRecordTypes();
  // The flip may have left a partial mask such as 0x1B, so switching on sets all five bits.
  if (!was_all) mask_ |= 0x1F;
  ToggleAllTypes();
}

void CRecordTypeFilter::ResetMask() {
  mask_ = 0x1F;
  pressed_ = {};
}

void FrameCounts::Clear() { std::memset(this, 0, sizeof *this); }

bool FrameCounts::HourHasFrames(int camera, int hour) const {
  if (camera < 0 || camera >= kStoreCameras || hour < 0 || hour >= kHours) return false;
  for (int m = 0; m < 60; ++m)
    if (count[camera][hour][m] != 0) return true;
  return false;
}

// Adds to what the counts already hold, so the caller clears them between runs.
void CountDayFrames(const CBoxIndex& index, const SearchDate& date, const CRecordTypeFilter& filter,
                    FrameCounts* counts) {
  for (uint32_t i = 0; i < index.count(); ++i) {
    const IdxEntry& e = index.entry(i);
    if (!OnDate(e, date)) continue;
    if (e.camera >= kStoreCameras || e.time.wHour >= kHours || e.time.wMinute >= 60) continue;
    if (filter.Passes(e.events)) {
      ++counts->count[e.camera][e.time.wHour][e.time.wMinute];
      counts->hourFlags[e.time.wHour] = 1;
    }
    // Set outside the filter test: a camera is present even when the filter hides its frames.
    counts->cameraPresent[e.camera] = 1;
  }
}

CPlayList::CPlayList() { entries_.reserve(kIndexCapacity); }

void CPlayList::Build(const CBoxIndex& index, const SearchDate& date, int hour, const CRecordTypeFilter& filter) {
  entries_.clear();
  n_ = 0;
  for (auto& row : hasFrames_) row.fill(0);
  for (auto& row : position_) row.fill(0);
  for (uint32_t i = 0; i < index.count(); ++i) {
    const IdxEntry& e = index.entry(i);
    if (!OnDate(e, date) || e.time.wHour != hour || !filter.Passes(e.events)) continue;
    if (e.camera >= kStoreCameras || e.time.wMinute >= 60 || e.time.wSecond >= 60) continue;
    const int m = e.time.wMinute, s = e.time.wSecond;
    entries_.push_back({i, uint8_t(m), e.camera, 0});
    // The first entry of a second fixes its position and later ones leave it. As 0 is a valid
    // position, hasFrames_ tells whether the value means anything.
    if (!hasFrames_[size_t(m)][size_t(s)]) {
      hasFrames_[size_t(m)][size_t(s)] = 1;
      position_[size_t(m)][size_t(s)] = n_;
    }
    ++n_;
  }
}

// The search starts beside the current hour, not at it: with frames in hours 8 and 14, playing
// forward from 8 gives 14.
bool StepHour(const FrameCounts& counts, int mode, int* hour) {
  if (ForwardMode(mode)) {
    for (int h = *hour + 1; h < kHours; ++h)
      if (h >= 0 && counts.hourFlags[h]) return *hour = h, true;
    *hour = 0;
    return false;
  }
  if (BackwardMode(mode)) {
    for (int h = *hour - 1; h >= 0; --h)
      if (h < kHours && counts.hourFlags[h]) return *hour = h, true;
    *hour = 24;
    return false;
  }
  return false;
}

// Camera order outranks time: with cameras 0 and 1 enabled, a frame of camera 0 at 20:00 wins over
// one of camera 1 at 03:00. Modes that are not backward scan forward.
int FindFirstMinute(const FrameCounts& counts, int mode, const uint8_t enabled[kStoreCameras], int* hour) {
  if (BackwardMode(mode)) {
    for (int c = kStoreCameras - 1; c >= 0; --c) {
      if (!enabled[c]) continue;
      for (int h = kHours - 1; h >= 0; --h)
        for (int m = 59; m >= 0; --m)
          if (counts.count[c][h][m]) return *hour = h, m;
    }
    return -1;
  }
  for (int c = 0; c < kStoreCameras; ++c) {
    if (!enabled[c]) continue;
    for (int h = 0; h < kHours; ++h)
      for (int m = 0; m < 60; ++m)
        if (counts.count[c][h][m]) return *hour = h, m;
  }
  return 60;
}

std::array<uint8_t, 60> MinuteFlags(const CPlayList& list, const uint8_t enabled[kStoreCameras], int* first) {
  std::array<uint8_t, 60> flags{};
  *first = 60;
  for (uint32_t k = 0; k < list.count(); ++k) {
    const PlayListEntry& e = list[k];
    if (!enabled[e.camera]) continue;
    flags[e.minute] = 1;
    // First in list order, which is the lowest minute only if the index runs in time order.
    if (*first == 60) *first = e.minute;
  }
  return flags;
}

bool SeekMinuteForward(const CPlayList& list, int selected_minute, const uint8_t enabled[kStoreCameras],
                       int* minute, uint32_t* position) {
  constexpr uint32_t kNone = UINT32_MAX;
  // Notes the first list place of each minute in one pass, so the list need not be in minute
  // order. With entries in minutes 5 and 9, selecting 6 yields 9.
  std::array<uint32_t, 60> first;
  first.fill(kNone);
  for (uint32_t k = 0; k < list.count(); ++k) {
    const PlayListEntry& e = list[k];
    if (enabled[e.camera] && first[e.minute] == kNone) first[e.minute] = k;
  }
  for (int m = selected_minute < 0 ? 0 : selected_minute; m < 60; ++m) {
    if (first[size_t(m)] == kNone) continue;
    *minute = m;
    *position = first[size_t(m)];
    return true;
  }
  return false;
}

}  // namespace dvr::search
