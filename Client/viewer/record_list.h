#pragma once
// Remote search's record list: the box summary records a server sent, the
// rows the record list shows for them (oldest first), the record each row
// plays and the row that follows at a record's end; the position slider of
// the playback controls; the list's column headings by language.
#include <cstdint>
#include <memory>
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

// The rows of one server's list as the list dialog shows them. Their texts
// are made when a row is asked for, so a list of a million records costs
// its records and 8 bytes a row. Shared with the window; never changed once
// made (a new list makes new rows).
class CRecordRows {
 public:
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // The texts of row i (i < size()).
  RecordRow Row(size_t i) const;
  // The record row i plays.
  uint32_t RecordOf(size_t i) const { return rows_[i].record; }
  int serverIndex() const { return serverIndex_; }

 private:
  friend class CRecordList;
  struct Ref {
    uint32_t position;  // among the sorted keys
    uint32_t record;
  };
  std::shared_ptr<const std::vector<uint8_t>> bytes_;  // whole 160-byte records
  std::vector<Ref> rows_;
  std::string host_;
  int serverIndex_ = -1;
};

class CRecordList {
 public:
  // Keeps the whole 160-byte records of a payload (a short tail is dropped).
  void Store(std::vector<uint8_t> payload);
  void Clear();
  size_t count() const { return bytes_ ? bytes_->size() / sizeof(BoxCatalogRecord) : 0; }
  BoxCatalogRecord Record(size_t i) const;
  // The records as they came, whole records only.
  const std::vector<uint8_t>& bytes() const;

  // The rows of the server's records, oldest first: one per record with a
  // valid start time and at least one frame. Sorted in n log n.
  std::shared_ptr<const CRecordRows> Fill(const std::string& host, int serverIndex);
  // The rows of the last Fill (none before it).
  const CRecordRows& rows() const { return *rows_; }

  // The record a row plays (the first of records with its start time);
  // nullopt for a row the list does not hold.
  std::optional<uint32_t> RecordOfRow(int row) const;
  std::optional<uint32_t> FrameCountOfRow(int row) const;

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  std::shared_ptr<const CRecordRows> rows_ = std::make_shared<CRecordRows>();
};

// "20040305101500" of a record's start time; nullopt for a year of 0 or a
// field out of range.
std::optional<std::string> RecordKey(const SYSTEMTIME& t);

// The rows the record list dialog shows: the lists of the servers that
// answered, one after another.
class CListedRows {
 public:
  void Add(std::shared_ptr<const CRecordRows> rows);
  void Clear();
  size_t size() const { return total_; }
  RecordRow Row(size_t row) const;
  // A row's server and its place among the rows of that server before it;
  // nullopt past the end.
  struct Pick {
    int server = -1;
    int ordinal = -1;
  };
  std::optional<Pick> Locate(size_t row) const;

 private:
  // The list holding the row, and the row's place in it.
  size_t ListOf(size_t row, size_t* offset) const;
  std::vector<std::shared_ptr<const CRecordRows>> lists_;
  std::vector<size_t> starts_;  // the first row of each list
  size_t total_ = 0;
};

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
