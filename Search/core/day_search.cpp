#include "day_search.h"

#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/file_io.h"

namespace dvr::search {

namespace {

// Start time as milliseconds of the day. Listed boxes carry real times, so
// this orders as the text "hhmmssmmm" of the start would, and stays below 2^27.
uint32_t StartKey(const DayListEntry& e) {
  return ((uint32_t{e.startHour} * 60 + e.startMinute) * 60 + e.startSecond) * 1000 + e.startMs;
}

// A record of a finished box whose first record carries a real time of day
// (on a date known to be real) and whose last record a real time.
bool ListableRecordOnRealDate(const BoxCatalogRecord& r) {
  const SYSTEMTIME& t = r.firstEntry.time;
  return r.head.recordCount >= 1 && r.head.magic == kIndexMagic && t.wHour < 24 && t.wMinute < 60 &&
         t.wSecond < 60 && t.wMilliseconds < 1000 && IsValidSystemTime(r.head.lastEntry.time);
}

// Bit j set when byte j of `bytes` is not zero, eight bytes at a time.
uint32_t NonZeroBits8(const uint8_t* bytes) {
  uint64_t x;
  std::memcpy(&x, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t high = (((x & kLow7) + kLow7) | x) & ~kLow7;  // the top bit of each non-zero byte
  return uint32_t(((high >> 7) * 0x0102040810204080ull) >> 56);  // gathered into one byte, byte 0 lowest
}

uint32_t AudioMaskOf(const BoxCatalogRecord& r) {
  static_assert(kStoreCameras == 16);
  return NonZeroBits8(r.head.audioFile) | NonZeroBits8(r.head.audioFile + 8) << 8;
}

}  // namespace

namespace {

// The processors this process may run on.
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// work(p) for each p below `parts`: part 0 on the calling thread, the others
// on threads of their own (or on the calling thread, should no thread start).
template <typename Work>
void OnParts(unsigned parts, const Work& work) {
  std::vector<std::thread> threads;
  unsigned p = 1;
  try {
    threads.reserve(parts);
    for (; p < parts; ++p) threads.emplace_back([&work, p] { work(p); });
  } catch (const std::system_error&) {
    for (; p < parts; ++p) work(p);
  }
  work(0);
  for (std::thread& t : threads) t.join();
}

}  // namespace

CDayList::CDayList(DayListThreads threads)
    : threads_(threads.threads ? threads.threads : std::min(4u, UsableProcessors())),
      parallelFrom_(threads.fromRecords), parts_(std::max(1u, threads_)), rooms_(std::max(1u, threads_)) {}

void CDayList::Clear() {
  entries_.clear();
  partsUsed_ = 1;
  parts_[0].first = parts_[0].size = 0;
  parts_[0].tops.fill(0);
}

void CDayList::BuildRange(const CSearchSetup& setup, const SearchDate& date, uint32_t from, uint32_t to,
                          std::vector<DayListEntry>* out, TopCounts* tops) const {
  const BoxCatalogRecord* const records = setup.summary().data();
  for (uint32_t i = from; i < to; ++i) {
    const BoxCatalogRecord& r = records[i];
    // The records are read once, in order: asked for well ahead.
    const char* ahead = reinterpret_cast<const char*>(records + std::min(i + 16, to - 1));
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + 64);
    __builtin_prefetch(ahead + 128);
    const SYSTEMTIME& s = r.firstEntry.time;
    // The day first: over a long summary most boxes are of other days.
    if (s.wDay != date.day || s.wMonth != date.month || s.wYear != date.year || !ListableRecordOnRealDate(r)) continue;
    const SYSTEMTIME& e = r.head.lastEntry.time;
    DayListEntry& d = out->emplace_back();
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
    ++(*tops)[StartKey(d) >> kLowBits];
  }
}

void CDayList::Build(const CSearchSetup& setup, const SearchDate& date) {
  Clear();
  // A listed box's first record was made on `date`: no real date, no box.
  const SYSTEMTIME day{uint16_t(date.year), uint16_t(date.month), 0, uint16_t(date.day), 0, 0, 0, 0};
  if (!IsValidSystemTime(day)) return;
  const uint32_t n = setup.boxCount();
  if (threads_ < 2 || n < parallelFrom_) {
    BuildRange(setup, date, 0, n, &entries_, &parts_[0].tops);
    parts_[0].size = count();
    return;
  }
  // Each thread builds the list of its part of the summary, then copies it to
  // its place in the whole.
  partsUsed_ = threads_;
  OnParts(partsUsed_, [&](unsigned p) {
    Part& part = parts_[p];
    part.entries.clear();
    part.tops.fill(0);
    BuildRange(setup, date, uint32_t(uint64_t(n) * p / partsUsed_), uint32_t(uint64_t(n) * (p + 1) / partsUsed_),
               &part.entries, &part.tops);
    part.size = uint32_t(part.entries.size());
  });
  uint32_t total = 0;
  for (unsigned p = 0; p < partsUsed_; ++p) {
    parts_[p].first = total;
    total += parts_[p].size;
  }
  entries_.resize(total);
  OnParts(partsUsed_, [&](unsigned p) {
    const Part& part = parts_[p];
    std::copy(part.entries.begin(), part.entries.end(), entries_.begin() + part.first);
  });
}

void CDayList::SortRun(uint32_t begin, uint32_t end, RunRoom& room) {
  const uint32_t size = end - begin;
  if (size < 2) return;
  constexpr uint32_t kHalf = kLowBits / 2, kLowMask = (1u << kHalf) - 1, kHighMask = (1u << (kLowBits - kHalf)) - 1;
  uint32_t low[1u << kHalf] = {}, high[1u << (kLowBits - kHalf)] = {};
  if (room.keys.size() < size) {
    room.keys.resize(size);
    room.runKeys.resize(size);
    room.run.resize(size);
  }
  // The keys are worked out once and travel with their entries.
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t key = StartKey(scratch_[begin + i]);
    room.keys[i] = key;
    ++low[key & kLowMask];
    ++high[(key >> kHalf) & kHighMask];
  }
  for (uint32_t c = 0, k = 0; k <= kLowMask; ++k) c += std::exchange(low[k], c);
  for (uint32_t c = begin, k = 0; k <= kHighMask; ++k) c += std::exchange(high[k], c);
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t to = low[room.keys[i] & kLowMask]++;
    room.run[to] = scratch_[begin + i];
    room.runKeys[to] = room.keys[i];
  }
  // Back over the run's own place, still in the caches.
  for (uint32_t i = 0; i < size; ++i) scratch_[high[(room.runKeys[i] >> kHalf) & kHighMask]++] = room.run[i];
}

void CDayList::Sort() {
  const size_t n = entries_.size();
  if (n < 256) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const DayListEntry& a, const DayListEntry& b) { return StartKey(a) < StartKey(b); });
    return;
  }
  // A day list can hold a million boxes: a stable radix sort, linear whatever
  // the times. Each part's entries are placed by the key's top bits (counted
  // as the list was built), after those of the parts before it, in runs of
  // about a thousand over a day; then each run is sorted on the low bits in
  // two passes while it sits in the caches. The parts are placed at once,
  // and the runs sorted at once in as many shares.
  TopCounts starts{};  // where each top value's run begins
  for (uint32_t c = 0, b = 0; b < kTopBuckets; ++b) {
    starts[b] = c;
    for (unsigned p = 0; p < partsUsed_; ++p) c += parts_[p].tops[b];
  }
  std::vector<TopCounts> next(partsUsed_);
  for (uint32_t b = 0; b < kTopBuckets; ++b)
    for (uint32_t c = starts[b], p = 0; p < partsUsed_; c += parts_[p++].tops[b]) next[p][b] = c;
  scratch_.resize(n);
  OnParts(partsUsed_, [&](unsigned p) {
    TopCounts& to = next[p];
    const DayListEntry* from = entries_.data() + parts_[p].first;
    for (uint32_t i = 0; i < parts_[p].size; ++i) scratch_[to[StartKey(from[i]) >> kLowBits]++] = from[i];
  });
  // The runs in shares of about as many entries each.
  const unsigned shares = partsUsed_;
  std::vector<uint32_t> firstRun(shares + 1, kTopBuckets);
  firstRun[0] = 0;
  for (uint32_t b = 0, share = 1; b < kTopBuckets && share < shares; ++b)
    if (uint64_t(starts[b]) * shares >= uint64_t(n) * share) firstRun[share++] = b;
  for (unsigned k = shares - 1; k > 0; --k) firstRun[k] = std::min(firstRun[k], firstRun[k + 1]);
  OnParts(shares, [&](unsigned k) {
    for (uint32_t b = firstRun[k]; b < firstRun[k + 1]; ++b)
      SortRun(starts[b], b + 1 < kTopBuckets ? starts[b + 1] : uint32_t(n), rooms_[k]);
  });
  entries_.swap(scratch_);
  // The list is one part now, its top bits counted, for a sort again.
  TopCounts all{};
  for (unsigned p = 0; p < partsUsed_; ++p)
    for (uint32_t b = 0; b < kTopBuckets; ++b) all[b] += parts_[p].tops[b];
  partsUsed_ = 1;
  parts_[0].tops = all;
  parts_[0].first = 0;
  parts_[0].size = uint32_t(n);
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
  row.frames = MakeFramesText(e.frames);
  row.audioMask = e.audioMask;
  return row;
}

std::string MakeFramesText(uint16_t frames) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%5d", frames);
  return buf;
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
  if (!OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name)) return t;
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
