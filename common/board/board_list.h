#pragma once
// The list of boards found and the board list file that remembers them with
// the index of the board in use ("PCI NUMBER").
//
// The file is kept while it names the same boards in the same order; any
// difference rewrites it with "PCI NUMBER" 0. An index outside the list is
// clamped and written back.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/status.h"
#include "board/director.h"

namespace dvr::board {

inline constexpr const char* kBoardListFileName = "VELMAR_FILE.ini";
inline constexpr const char* kBoardListSection = "VELMAR BOARD LIST";
inline constexpr const char* kSelectSection = "SELECT VELMAR BOARD IN LIST";
inline constexpr const char* kPciNumberKey = "PCI NUMBER";

// <Windows folder>/VELMAR_FILE.ini of the machine root.
std::filesystem::path BoardListFilePath();

class CBoardList {
 public:
  // Compares the boards found with the file, rewrites it when they differ,
  // and reads the selected index. `found.count` above 16 is taken as 16.
  CBoardList(const SearchRecord& found, std::filesystem::path file);

  uint32_t count() const { return found_.count; }
  uint32_t type(uint32_t index) const { return index < count() ? found_.type[index] : 0; }
  const SearchRecord& record() const { return found_; }
  // Index of the board in use; below count() whenever a board was found.
  uint32_t selected() const { return selected_; }
  // Type of the selected board; 0 when no board was found.
  uint32_t selected_type() const { return type(selected_); }
  const std::filesystem::path& file() const { return file_; }
  // Outcome of writing the file (the list itself is usable either way).
  const Status& file_status() const { return file_status_; }

 private:
  bool FileMatches() const;
  void RewriteFile();
  void ReadSelected();

  SearchRecord found_;
  std::filesystem::path file_;
  uint32_t selected_ = 0;
  Status file_status_;
};

}  // namespace dvr::board
