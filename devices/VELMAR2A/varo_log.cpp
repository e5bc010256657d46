/*
 * Appends time-stamped lines to a log file chosen by registry settings. An empty path means
 * logging is off, and a file that can't be opened drops the message silently.
 */
#include "VELMAR2A/varo_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "drives/drive_map.h"
#include "registry/registry.h"

namespace dvr::varo {

namespace {
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\VELMARSYSTEM\\VARO";
constexpr size_t kMaxPath = 260;
}  // namespace

// Accepts a drive path or one starting with '/'. Anything else, such as a bare "varo.log", gives
// an empty path and so no log.
std::string LogPathFromSetting(const std::string& value) {
  if (value.empty() || value.size() > kMaxPath) return {};
  if (value.size() >= 2 && value[1] == ':') return MapWindowsPath(value).string();
  return value[0] == '/' ? value : std::string();
}

CVaroLog::CVaroLog() {
  auto enable = RegistryGetDword(kKey, "LOG_FILE_ENABLE");
  if (!enable || *enable == 0) return;
  auto name = RegistryGetString(kKey, "LOG_FILE_NAME");
  if (name) path_ = LogPathFromSetting(*name);
}

void CVaroLog::Write(const std::string& message) {
  if (path_.empty()) return;
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm t{};
  gmtime_r(&secs, &t);
  std::lock_guard<std::mutex> g(mu_);
  // Tried first because "wb" would empty an existing file; the seek below then makes the write an
  // append.
  std::FILE* f = std::fopen(path_.c_str(), "r+b");
  if (!f) f = std::fopen(path_.c_str(), "wb");
  if (!f) return;
  std::fseek(f, 0, SEEK_END);
  // The stamp is UTC, and tm_mon counts from 0, hence the + 1: 4 March gives "03-04:".
  std::fprintf(f, "%02d-%02d:%02d:%02d:%02d:%03d:%s\r\n", t.tm_mon + 1, t.tm_mday, t.tm_hour,
               t.tm_min, t.tm_sec, ms, message.c_str());
  std::fclose(f);
}

}  // namespace dvr::varo
