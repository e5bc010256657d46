#pragma once
// The overlay board library's log: every line goes to the debug output; with
// the registry key "Software\VelMaRSystem\ZEPLT" switched on it is also
// appended to the log file with a UTC time prefix.
#include <functional>
#include <mutex>
#include <string>

namespace dvr::zep {

class CErrorLog {
 public:
  using DebugOutput = std::function<void(const std::string&)>;
  // Reads the registry switches; `debug` receives the debug output (none: dropped).
  explicit CErrorLog(DebugOutput debug = {});
  // A log writing to `path` (empty: file logging off).
  CErrorLog(std::string path, DebugOutput debug) : path_(std::move(path)), debug_(std::move(debug)) {}

  bool Enabled() const { return !path_.empty(); }
  // printf-style message of up to 1024 characters.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void Debug(const std::string& text);
  std::string path_;
  DebugOutput debug_;
  std::mutex mu_;  // the caller's thread and the loss poller may both write
};

}  // namespace dvr::zep
