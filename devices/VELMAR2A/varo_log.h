#pragma once
// The audio board library's error log: off unless the registry key
// "Software\VELMARSYSTEM\VARO" has a non-zero LOG_FILE_ENABLE and a LOG_FILE_NAME.
#include <mutex>
#include <string>

namespace dvr::varo {

class CVaroLog {
 public:
  // Reads the registry switches.
  CVaroLog();
  // A log writing to `path` (empty: off).
  explicit CVaroLog(std::string path) : path_(std::move(path)) {}

  bool Enabled() const { return !path_.empty(); }
  // Appends "MM-DD:hh:mm:ss:mmm:<message>\r\n" (UTC) when enabled.
  void Write(const std::string& message);

 private:
  std::string path_;
  std::mutex mu_;  // one line at a time from several audio threads
};

// Where a LOG_FILE_NAME value points: a drive path through the drive map, an
// absolute path as it stands; empty for anything else.
std::string LogPathFromSetting(const std::string& value);

}  // namespace dvr::varo
