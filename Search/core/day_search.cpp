#include "day_search.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <filesystem>

#include "base/file_io.h"

namespace dvr::search {

namespace {

uint64_t DateOf(const SYSTEMTIME& t) { return uint64_t{t.wYear} * 10000 + t.wMonth * 100u + t.wDay; }

// Start time as milliseconds of the day. Listed boxes carry real times, so
// this orders as the text "hhmmssmmm" of the start would, and stays below 2^27.
uint32_t StartKey(const DayListEntry& e) {
  return ((uint32_t{e.startHour} * 60 + e.startMinute) * 60 + e.startSecond) * 1000 + e.startMs;
}

// A record of a finished box whose first and last record carry real times.
bool ListableRecord(const BoxCatalogRecord& r) {
  return r.head.recordCount >= 1 && r.head.magic == kIndexMagic && IsValidSystemTime(r.firstEntry.time) &&
         IsValidSystemTime(r.head.lastEntry.time);
}

uint32_t AudioMaskOf(const BoxCatalogRecord& r) {
  uint32_t mask = 0;
  for (int j = 0; j < kStoreCameras; ++j)
    if (r.head.audioFile[j] != 0) mask |= 1u << j;
  return mask;
}

}  // namespace

void CDayList::Build(const CSearchSetup& setup, const SearchDate& date) {
  entries_.clear();
  const uint64_t wanted = uint64_t(date.year) * 10000 + uint64_t(date.month) * 100 + uint64_t(date.day);
  const uint32_t n = setup.boxCount();
  for (uint32_t i = 0; i < n; ++i) {
    const BoxCatalogRecord& r = setup.record(i);
    if (!ListableRecord(r) || DateOf(r.firstEntry.time) != wanted) continue;
    const SYSTEMTIME& s = r.firstEntry.time;
    const SYSTEMTIME& e = r.head.lastEntry.time;
    DayListEntry d;
    d.box = i;
    d.audioMask = AudioMaskOf(r);
    d.frames = static_cast<uint16_t>(r.head.recordCount & 0xFFFF);
    d.startHour = uint8_t(s.wHour);
    d.startMinute = uint8_t(s.wMinute);
    d.startSecond = uint8_t(s.wSecond);
    d.startMs = s.wMilliseconds;
    d.endHour = uint8_t(e.wHour);
    d.endMinute = uint8_t(e.wMinute);
    d.endSecond = uint8_t(e.wSecond);
    d.endMs = e.wMilliseconds;
    entries_.push_back(d);
  }
}

void CDayList::Sort() {
  const size_t n = entries_.size();
  if (n < 256) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const DayListEntry& a, const DayListEntry& b) { return StartKey(a) < StartKey(b); });
    return;
  }
  // A day list can hold a million boxes: a stable radix sort on the 27-bit
  // key, two passes of 14 bits, linear whatever the times.
  constexpr int kBits = 14;
  constexpr uint32_t kBuckets = 1u << kBits;
  scratch_.resize(n);
  std::vector<uint32_t> starts(kBuckets);
  for (int pass = 0; pass < 2; ++pass) {
    const int shift = pass * kBits;
    std::fill(starts.begin(), starts.end(), 0u);
    for (const DayListEntry& e : entries_) ++starts[(StartKey(e) >> shift) & (kBuckets - 1)];
    uint32_t at = 0;
    for (uint32_t& c : starts) at += std::exchange(c, at);
    for (const DayListEntry& e : entries_) scratch_[starts[(StartKey(e) >> shift) & (kBuckets - 1)]++] = e;
    entries_.swap(scratch_);
  }
}

MonthMarks BuildMonthMarks(const CSearchSetup& setup, int year, int month) {
  MonthMarks marks;
  if (month < 1 || month > 12) return marks;
  const uint64_t shown = uint64_t(year) * 100 + uint64_t(month);
  const uint32_t n = setup.boxCount();
  for (uint32_t i = 0; i < n; ++i) {
    const BoxCatalogRecord& r = setup.record(i);
    const SYSTEMTIME& first = r.firstEntry.time;
    const SYSTEMTIME& last = r.head.lastEntry.time;
    if (!IsValidSystemTime(first) || !IsValidSystemTime(last)) continue;
    // Only boxes that begin and end in the shown month are marked.
    if (uint64_t{first.wYear} * 100 + first.wMonth != shown || uint64_t{last.wYear} * 100 + last.wMonth != shown)
      continue;
    marks.year = static_cast<uint16_t>(year);
    marks.months[month - 1] = 1;
    marks.days[first.wDay - 1] = 1;
    marks.days[last.wDay - 1] = 1;
  }
  return marks;
}

std::string IndexFileName(BoxListEntry entry) { return NamesOfBox(entry).index; }

std::string AudioText(uint32_t mask) {
  std::string text;
  for (int j = 0; j < kStoreCameras; ++j) {
    if (j) text += ',';
    text += (mask >> j) & 1 ? 'O' : 'X';
  }
  return text;
}

ResultRow MakeResultRow(const CSearchSetup& setup, const DayListEntry& e) {
  ResultRow row;
  row.file = IndexFileName(setup.boxEntry(e.box));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d:%2d:%02d", e.startHour, e.startMinute, e.startSecond);
  row.start = buf;
  std::snprintf(buf, sizeof buf, "%2d:%2d:%02d", e.endHour, e.endMinute, e.endSecond);
  row.end = buf;
  std::snprintf(buf, sizeof buf, "%5d", e.frames);
  row.frames = buf;
  row.audioMask = e.audioMask;
  return row;
}

IndexExists IndexExistsOn(const StorePathMap& paths) {
  return [&paths](BoxListEntry e) {
    if (!BoxDriveValid(e)) return false;
    const std::filesystem::path p = paths.Map(IndexFileName(e));
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
  };
}

void BuildSavedList(CSearchSetup& setup, const IndexExists& exists) {
  auto& rows = setup.selection();
  uint32_t count = 0;
  const uint32_t n = setup.boxCount();
  for (uint32_t i = 0; i < n && i < rows.size(); ++i) {
    const BoxListEntry e = setup.boxEntry(i);
    if (!exists(e)) continue;  // a missing box does not hide the boxes after it
    if (i == setup.imagebox.currentBox || setup.record(i).head.recordCount == 0) continue;
    rows[count++] = {i, 0};
  }
  setup.setSelectionCount(count);
}

SYSTEMTIME ReadOldBackupList(const StorePathMap& paths) {
  SYSTEMTIME t{};
  const std::string name = std::string(1, paths.WindowsDrive()) + ":\\OldBackupList.lst";
  UniqueFd fd;
  if (!OpenFile(paths.Map(name), O_RDONLY, &fd, name)) return t;
  SYSTEMTIME read{};
  if (ReadAt(fd.get(), &read, sizeof read, 0, name)) t = read;
  return t;
}

void SelectNewerImageBoxes(CSearchSetup& setup, const SYSTEMTIME& since) {
  auto& rows = setup.selection();
  for (uint32_t k = 0; k < setup.selectionCount(); ++k) {
    const uint32_t box = rows[k].box;
    if (box >= setup.boxCount()) continue;
    if (CompareSystemTime(setup.record(box).head.lastEntry.time, since) > 0) rows[k].selected = 1;
  }
}

}  // namespace dvr::search
