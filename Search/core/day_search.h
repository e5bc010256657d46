#pragma once
// Finding recordings by calendar day from the box summary alone: the day list
// (boxes whose first record was made on a day), the month marks of the
// calendar, the rows of the result list, and the list of saved boxes that the
// backups choose from.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/systemtime.h"
#include "search_setup.h"

namespace dvr::search {

struct SearchDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const SearchDate&) const = default;
};

// One box listed for the chosen day.
struct DayListEntry {
  uint32_t box = 0;        // position in the box list and the summary
  uint32_t audioMask = 0;  // bit j: camera j + 1 has sound in the box
  uint16_t frames = 0;     // low 16 bits of the record count
  uint8_t startHour = 0, startMinute = 0, startSecond = 0;
  uint16_t startMs = 0;
  uint8_t endHour = 0, endMinute = 0, endSecond = 0;
  uint16_t endMs = 0;
};
static_assert(sizeof(DayListEntry) == 24);

// The day list holds at most as many boxes as a box list names.
inline constexpr uint32_t kDayListCapacity = kBoxListCapacity;

// How a long summary is shared out: from `fromRecords` records on, the day
// list is built and sorted by `threads` threads at once (0: as many as this
// process may run on, at most 4), each over its own part; a shorter one (any
// real day) by the calling thread alone.
struct DayListThreads {
  unsigned threads = 0;
  uint32_t fromRecords = 1u << 17;
};

class CDayList {
 public:
  explicit CDayList(DayListThreads threads = {});
  // Lists every box of the summary whose record count is at least 1, whose
  // magic is "IDXB" and whose first and last record carry real dates, when the
  // first record was made on `date`.
  void Build(const CSearchSetup& setup, const SearchDate& date);
  // By start time; equal start times keep the order of the box list.
  void Sort();
  uint32_t count() const { return static_cast<uint32_t>(entries_.size()); }
  const DayListEntry& operator[](uint32_t k) const { return entries_[k]; }
  const std::vector<DayListEntry>& entries() const { return entries_; }
  void Clear();

 private:
  // The sort's key (the start as milliseconds of the day, below 2^27) splits
  // into its top bits, counted as the list is built, and its low bits.
  static constexpr int kLowBits = 16;
  static constexpr uint32_t kTopBuckets = 1u << (27 - kLowBits);
  using TopCounts = std::array<uint32_t, kTopBuckets>;

  // One thread's part: the entries of its records (a part of its own while
  // they are built), where they begin in the list, and their top bits counted.
  struct Part {
    std::vector<DayListEntry> entries;
    uint32_t first = 0, size = 0;
    TopCounts tops{};
  };
  // One thread's room for sorting runs.
  struct RunRoom {
    std::vector<DayListEntry> run;
    std::vector<uint32_t> keys, runKeys;
  };
  void BuildRange(const CSearchSetup& setup, const SearchDate& date, uint32_t from, uint32_t to,
                  std::vector<DayListEntry>* out, TopCounts* tops) const;
  // Sorts the run [begin, end) of scratch_, all of one top value, in place.
  void SortRun(uint32_t begin, uint32_t end, RunRoom& room);

  unsigned threads_;
  uint32_t parallelFrom_;
  std::vector<DayListEntry> entries_;
  std::vector<Part> parts_;  // parts_[0 .. partsUsed_) made the list
  unsigned partsUsed_ = 1;
  std::vector<DayListEntry> scratch_;  // for the sort
  std::vector<RunRoom> rooms_;
};

// Which days of the shown month the calendar colours: the first and last day
// of every box that begins and ends in that month.
struct MonthMarks {
  uint16_t year = 0;
  uint8_t months[12] = {};  // 1 when marked
  uint8_t days[31] = {};    // 1 when marked
};
MonthMarks BuildMonthMarks(const CSearchSetup& setup, int year, int month);

// What a result-list row shows.
struct ResultRow {
  std::string file;   // "X:\Imagebox\IMG%05d.IDX"
  std::string start;  // "%2d:%2d:%02d"
  std::string end;
  std::string frames;  // "%5d"
  uint32_t audioMask = 0;
};
ResultRow MakeResultRow(const CSearchSetup& setup, const DayListEntry& entry);
// The frame column's text ("%5d").
std::string MakeFramesText(uint16_t frames);
// "O" or "X" for cameras 1-16, separated by commas.
std::string AudioText(uint32_t mask);

// The index file name of a box ("X:\Imagebox\IMG%05d.IDX").
std::string IndexFileName(BoxListEntry entry);

// Whether a box's index file exists. Boxes named on a drive outside C:..Z:
// count as missing.
using IndexExists = std::function<bool(BoxListEntry)>;
IndexExists IndexExistsOn(const StorePathMap& paths);

// The selection table of saved boxes: every box whose index file exists, has
// records in the summary and is not the box being recorded. A box whose index
// file is missing is passed over; the boxes after it still count.
void BuildSavedList(CSearchSetup& setup, const IndexExists& exists);

// The time of the newest earlier backup: the 16 bytes of "C:\OldBackupList.lst";
// zero when the file is missing or short.
SYSTEMTIME ReadOldBackupList(const StorePathMap& paths);
// Selects every row whose box's last record is later than `since` (compared
// from year to milliseconds; the day of the week does not count).
void SelectNewerImageBoxes(CSearchSetup& setup, const SYSTEMTIME& since);

}  // namespace dvr::search
