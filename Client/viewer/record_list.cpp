/*
 * Turns a server's downloaded catalog into sorted, selectable rows and maps a chosen row back to
 * its record. CRecordList keeps the raw bytes, and Fill sorts small keys and hands out a
 * CRecordRows that shares those bytes, so its texts are made only when a row is asked for.
 * CListedRows strings several such lists together under one running row number. Store must come
 * before Fill, since Storing anew empties the current rows.
 */
#include "viewer/record_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "viewer/frame_queue.h"

namespace dvr::client {

namespace {

bool TimeInRange(const SYSTEMTIME& t) {
  return t.wYear >= 1 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 &&
         t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

std::string Format(const char* format, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

// The fields are zero-padded to fixed widths, so 5 March 2024, 07:08:09 gives "20240305070809" and
// keys compare as text in time order. An out-of-range field gives no key.
std::optional<std::string> RecordKey(const SYSTEMTIME& t) {
  if (!TimeInRange(t)) return std::nullopt;
  char key[32];
  std::snprintf(key, sizeof key, "%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return std::string(key);
}

void CRecordList::Store(std::vector<uint8_t> payload) {
  Clear();
  // Integer division drops a trailing partial record, so later copies read whole records only.
  payload.resize(payload.size() / sizeof(BoxCatalogRecord) * sizeof(BoxCatalogRecord));
  // The bytes are shared and constant: row lists handed out earlier keep their own payload alive
  // after a new Store or Clear.
  bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(payload));
}

void CRecordList::Clear() {
  bytes_.reset();
  // An empty list rather than a null pointer, because RecordOfRow dereferences it without a check.
  rows_ = std::make_shared<CRecordRows>();
}

// An index past the end gives an all-zero record, whose frame count is 0 and whose times are out
// of range.
BoxCatalogRecord CRecordList::Record(size_t i) const {
  BoxCatalogRecord r{};
  if (i < count()) std::memcpy(&r, bytes_->data() + i * sizeof r, sizeof r);
  return r;
}

const std::vector<uint8_t>& CRecordList::bytes() const {
  static const std::vector<uint8_t> kNone;
  return bytes_ ? *bytes_ : kNone;
}

std::shared_ptr<const CRecordRows> CRecordList::Fill(const std::string& host, int serverIndex) {
  auto rows = std::make_shared<CRecordRows>();
  rows->bytes_ = bytes_;
  rows->host_ = host;
  rows->serverIndex_ = serverIndex;
  // The start times as numbers (their printed digits, so ordered as the
  // texts are), sorted oldest first; among records of one start time the
  // first record comes first, and it is the one every row of that time
  // plays. Whether a record makes a row is noted in the one pass over the
  // records, so the rows are made from the keys alone.
  struct Key {
    uint64_t time;
    uint32_t record;
    uint32_t playable;  // frames and a valid end
  };
  std::vector<Key> keys;
  const size_t n = count();
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const BoxCatalogRecord r = Record(i);
    // A record without a valid start gets no key and so takes up no position either.
    if (!TimeInRange(r.firstEntry.time)) continue;
    const bool playable = r.head.recordCount != 0 && TimeInRange(r.head.lastEntry.time);
    keys.push_back({static_cast<uint64_t>(StampSecondsNumber(r.firstEntry.time)), static_cast<uint32_t>(i), playable});
  }
  std::sort(keys.begin(), keys.end(),
            [](const Key& a, const Key& b) { return a.time != b.time ? a.time < b.time : a.record < b.record; });
  rows->rows_.reserve(keys.size());
  size_t first = 0;
  for (size_t p = 0; p < keys.size(); ++p) {
    // If records 4 and 7 start at the same second and 4 is playable, both positions become rows
    // that play record 4. If 4 is not playable, neither becomes a row. Skipped keys still use up
    // their position, so positions can have gaps.
    if (p == 0 || keys[p].time != keys[p - 1].time) first = p;
    if (keys[first].playable) rows->rows_.push_back({static_cast<uint32_t>(p), keys[first].record});
  }
  rows_ = rows;
  return rows;
}

// The index is not checked here; callers must keep it below the list's size.
RecordRow CRecordRows::Row(size_t i) const {
  RecordRow row;
  BoxCatalogRecord r{};
  std::memcpy(&r, bytes_->data() + size_t(rows_[i].record) * sizeof r, sizeof r);
  const SYSTEMTIME& s = r.firstEntry.time;
  const SYSTEMTIME& e = r.head.lastEntry.time;
  row.position = static_cast<int>(rows_[i].position);
  row.server = host_;
  // Month and day are padded with blanks, not zeros, as in "2024. 3. 5".
  row.startDate = Format("%4d.%2d.%2d", s.wYear, s.wMonth, s.wDay);
  row.endDate = Format("%4d.%2d.%2d", e.wYear, e.wMonth, e.wDay);
  row.startTime = Format("%2d:%2d:%02d", s.wHour, s.wMinute, s.wSecond);
  row.endTime = Format("%2d:%2d:%02d", e.wHour, e.wMinute, e.wSecond);
  char count[16];
  std::snprintf(count, sizeof count, "%5u", r.head.recordCount);
  row.frames = count;
  // One mark per camera, comma separated: O where the record names an audio file, X where it does
  // not.
  for (int c = 0; c < 16; ++c) row.cameras += std::string(c ? "," : "") + (r.head.audioFile[c] ? "O" : "X");
  row.serverIndex = serverIndex_;
  return row;
}

std::optional<uint32_t> CRecordList::RecordOfRow(int row) const {
  // The sign is tested first, since a negative row cast to size_t would become a huge index.
  if (row < 0 || static_cast<size_t>(row) >= rows_->size()) return std::nullopt;
  return rows_->RecordOf(static_cast<size_t>(row));
}

std::optional<uint32_t> CRecordList::FrameCountOfRow(int row) const {
  const auto r = RecordOfRow(row);
  if (!r) return std::nullopt;
  return Record(*r).head.recordCount;
}

void CListedRows::Add(std::shared_ptr<const CRecordRows> rows) {
  // Leaving out empty lists keeps the start numbers strictly increasing, so each row belongs to
  // exactly one list.
  if (!rows || rows->empty()) return;
  starts_.push_back(total_);
  total_ += rows->size();
  lists_.push_back(std::move(rows));
}

void CListedRows::Clear() {
  lists_.clear();
  starts_.clear();
  total_ = 0;
}

// Finds the last list starting at or before the row. With starts 0, 5 and 8, row 5 gives list 1
// with offset 0. The row must be below the total; the first start is 0, so the subtraction cannot
// underflow.
size_t CListedRows::ListOf(size_t row, size_t* offset) const {
  const size_t list = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), row) - starts_.begin()) - 1;
  *offset = row - starts_[list];
  return list;
}

RecordRow CListedRows::Row(size_t row) const {
  if (row >= total_) return {};
  size_t offset = 0;
  const size_t list = ListOf(row, &offset);
  return lists_[list]->Row(offset);
}

// The ordinal counts only rows of the same server. With lists of 5 rows for server 2, 3 for server
// 4 and more for server 2, row 9 has offset 1 in the third list and ordinal 1 + 5 = 6.
std::optional<CListedRows::Pick> CListedRows::Locate(size_t row) const {
  if (row >= total_) return std::nullopt;
  size_t offset = 0;
  const size_t list = ListOf(row, &offset);
  Pick p;
  p.server = lists_[list]->serverIndex();
  size_t ordinal = offset;
  for (size_t l = 0; l < list; ++l)
    if (lists_[l]->serverIndex() == p.server) ordinal += lists_[l]->size();
  p.ordinal = static_cast<int>(ordinal);
  return p;
}

// An unmoved slider asks for no seek. Released at the very end of a 500-frame record it goes to
// 470, leaving frames to play; with 30 frames or fewer the position is used unchanged.
std::optional<SliderSeek> SliderReleased(uint32_t position, uint32_t stored, uint32_t frameCount) {
  if (position == stored) return std::nullopt;
  if (frameCount > 30 && position == frameCount) return SliderSeek{frameCount - 30, frameCount - 30};
  return SliderSeek{position, position};
}

const std::vector<std::string>& RecordListHeadings(int languageIndex) {
  static const std::vector<std::string> kKorean = {"ServerName", "시작 날짜", "끝 날짜", "시작 시간",
                                                   "끝 시간", "영상 프레임", "음성", "iArray"};
  static const std::vector<std::string> kChinese = {"ServerName", "开始日期", "结束日期", "开始时间",
                                                    "结束时间", "存储帧数", "Audio", "iArray"};
  static const std::vector<std::string> kJapanese = {"ServerName", "スタートデータ", "終了データ", "スタート時間",
                                                     "終了時間", "イメージフレーム", "Audio", "iArray"};
  static const std::vector<std::string> kRussian = {"ServerName", "Дата начала ", "Дата окончания ", "Время начала ",
                                                    "Время окончания ", "Кадр изображения ", "Ауди ", "iArray"};
  static const std::vector<std::string> kEnglish = {"ServerName", "Start Date", "End Date", "Start Time",
                                                    "End  Time", "Image Frame", "Audio", "iArray"};
  // Any index without a case of its own, 4 included, gets the English headings.
  switch (languageIndex) {
    case 1: return kKorean;
    case 2: return kChinese;
    case 3: return kJapanese;
    case 5: return kRussian;
    default: return kEnglish;
  }
}

}  // namespace dvr::client
