#include "viewer/record_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

std::optional<std::string> RecordKey(const SYSTEMTIME& t) {
  if (!TimeInRange(t)) return std::nullopt;
  char key[32];
  std::snprintf(key, sizeof key, "%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return std::string(key);
}

void CRecordList::Store(const std::vector<uint8_t>& payload) {
  Clear();
  const size_t n = payload.size() / sizeof(BoxCatalogRecord);
  records_.resize(n);
  if (n) std::memcpy(records_.data(), payload.data(), n * sizeof(BoxCatalogRecord));
}

void CRecordList::Clear() {
  records_.clear();
  rows_.clear();
  recordOfRow_.clear();
}

const std::vector<RecordRow>& CRecordList::Fill(const std::string& host, int serverIndex) {
  rows_.clear();
  recordOfRow_.clear();
  // Keys of the records with a start time, sorted oldest first; each sorted
  // key plays the first record that has it.
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (uint32_t i = 0; i < records_.size(); ++i)
    if (auto k = RecordKey(records_[i].firstEntry.time)) keys.emplace_back(*k, i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t p = 0; p < keys.size(); ++p) {
    uint32_t first = keys[p].second;
    for (size_t q = 0; q < p; ++q)
      if (keys[q].first == keys[p].first) first = std::min(first, keys[q].second);
    for (size_t q = p + 1; q < keys.size() && keys[q].first == keys[p].first; ++q) first = std::min(first, keys[q].second);
    const BoxCatalogRecord& r = records_[first];
    const SYSTEMTIME& s = r.firstEntry.time;
    const SYSTEMTIME& e = r.head.lastEntry.time;
    if (r.head.recordCount == 0 || !TimeInRange(e)) continue;
    RecordRow row;
    row.position = static_cast<int>(p);
    row.server = host;
    row.startDate = Format("%4d.%2d.%2d", s.wYear, s.wMonth, s.wDay);
    row.endDate = Format("%4d.%2d.%2d", e.wYear, e.wMonth, e.wDay);
    row.startTime = Format("%2d:%2d:%02d", s.wHour, s.wMinute, s.wSecond);
    row.endTime = Format("%2d:%2d:%02d", e.wHour, e.wMinute, e.wSecond);
    char count[16];
    std::snprintf(count, sizeof count, "%5u", r.head.recordCount);
    row.frames = count;
    for (int c = 0; c < 16; ++c) row.cameras += std::string(c ? "," : "") + (r.head.audioFile[c] ? "O" : "X");
    row.serverIndex = serverIndex;
    rows_.push_back(std::move(row));
    recordOfRow_.push_back(first);
  }
  return rows_;
}

std::optional<uint32_t> CRecordList::RecordOfRow(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= recordOfRow_.size()) return std::nullopt;
  return recordOfRow_[static_cast<size_t>(row)];
}

std::optional<uint32_t> CRecordList::FrameCountOfRow(int row) const {
  const auto r = RecordOfRow(row);
  if (!r) return std::nullopt;
  return records_[*r].head.recordCount;
}

int OrdinalInServer(const std::vector<int>& serverOfRow, int row) {
  if (row < 0 || static_cast<size_t>(row) >= serverOfRow.size()) return -1;
  int n = 0;
  for (int i = 0; i < row; ++i) n += serverOfRow[static_cast<size_t>(i)] == serverOfRow[static_cast<size_t>(row)];
  return n;
}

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
  switch (languageIndex) {
    case 1: return kKorean;
    case 2: return kChinese;
    case 3: return kJapanese;
    case 5: return kRussian;
    default: return kEnglish;
  }
}

}  // namespace dvr::client
