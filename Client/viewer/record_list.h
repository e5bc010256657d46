#pragma once
// Remote search's record list: the box summary records a server sent, the
// rows the record list shows for them (oldest first), the record each row
// plays and the row that follows at a record's end; the position slider of
// the playback controls; the list's column headings by language.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records.h"

namespace dvr::client {

struct RecordRow {
  int position = 0;  // the row's place among the sorted records
  std::string server, startDate, endDate, startTime, endTime, frames, cameras;
  int serverIndex = -1;
};

class CRecordList {
 public:
  // Keeps the whole 160-byte records of a payload (a short tail is dropped).
  void Store(const std::vector<uint8_t>& payload);
  void Clear();
  size_t count() const { return records_.size(); }
  const std::vector<BoxCatalogRecord>& records() const { return records_; }

  // The rows of the server's records, oldest first: one per record with a
  // valid start time and at least one frame.
  const std::vector<RecordRow>& Fill(const std::string& host, int serverIndex);
  const std::vector<RecordRow>& rows() const { return rows_; }

  // The record a row plays (the first of records with its start time);
  // nullopt for a row the list does not hold.
  std::optional<uint32_t> RecordOfRow(int row) const;
  std::optional<uint32_t> FrameCountOfRow(int row) const;

 private:
  std::vector<BoxCatalogRecord> records_;
  std::vector<RecordRow> rows_;
  std::vector<uint32_t> recordOfRow_;
};

// "20040305101500" of a record's start time; nullopt for a year of 0 or a
// field out of range.
std::optional<std::string> RecordKey(const SYSTEMTIME& t);

// The row's place among the rows of its own server (a list may hold rows of
// several servers): the rows of that server before it.
int OrdinalInServer(const std::vector<int>& serverOfRow, int row);

// The slider released at `position`: the seek to send and where the slider
// then stands; nothing when it did not move. At the very end of a record of
// more than 30 frames it goes back 30 frames.
struct SliderSeek {
  uint32_t seek = 0;
  uint32_t slider = 0;
};
std::optional<SliderSeek> SliderReleased(uint32_t position, uint32_t stored, uint32_t frameCount);

// The eight column headings of the record list by language index, in the
// language's own code page.
const std::vector<std::string>& RecordListHeadings(int languageIndex);

}  // namespace dvr::client
