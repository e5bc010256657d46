/*
 * Formats log messages, hands them to the debug callback and, if the registry allows it, appends
 * them to a file. The constructor settles the path once, and an empty path then means that no file
 * is written.
 */
#include "VelMaRDLL/zep_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "drives/drive_map.h"
#include "registry/registry.h"

namespace dvr::zep {
namespace {
constexpr const char* kSubkey = "Software\\VelMaRSystem\\ZEPLT";
constexpr size_t kMaxPath = 260;
constexpr size_t kMaxMessage = 1024;
}  // namespace

CErrorLog::CErrorLog(DebugOutput debug) : debug_(std::move(debug)) {
  const std::string key = std::string("HKEY_LOCAL_MACHINE\\") + kSubkey;
  auto enable = RegistryGetDword(key, "LOG_FILE_ENABLE");
  if (!enable) {
    Debug(std::string("CErrorLog::CErrorLog()=>VELMAR_SUBKEY : ") + kSubkey +
          " : NOT FOUND => BUT , NOT FAIL(NO ERROR) - LOG FILE SAVE SKIP ^^;\n");
    return;
  }
  auto name = RegistryGetString(key, "LOG_FILE_NAME");
  // A path of exactly 260 characters is still accepted.
  if (*enable == 0 || !name || name->empty() || name->size() > kMaxPath) {
    Debug(std::string("CErrorLog::CErrorLog()=> : ") + kSubkey +
          " : LOG_FILE_ENABLE IS 0=>SUCCESS ^^; \n");
    return;
  }
  // A drive path goes through the drive map; an absolute path stands as it is.
  if (name->size() >= 2 && (*name)[1] == ':') path_ = MapWindowsPath(*name).string();
  else if ((*name)[0] == '/') path_ = *name;
}

void CErrorLog::Debug(const std::string& text) {
  if (debug_) debug_(text);
}

void CErrorLog::Write(const char* format, ...) {
  char message[kMaxMessage + 1];
  va_list args;
  va_start(args, format);
  // A longer message is cut to 1024 characters and stays terminated.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::string line = std::string(message) + " \r\n";
  // Keeps lines from different threads whole. The debug callback runs under this lock, so it must
  // not call Write.
  std::lock_guard<std::mutex> g(mu_);
  Debug(line);
  if (path_.empty()) return;
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm t{};
  gmtime_r(&secs, &t);
  // Reopened per line, so the file is not held between messages. A prefix looks like
  // "03-05:07:08:09:012: ", month first.
  std::FILE* f = std::fopen(path_.c_str(), "ab");
  if (!f) return;
  std::fprintf(f, "%02d-%02d:%02d:%02d:%02d:%03d: %s", t.tm_mon + 1, t.tm_mday, t.tm_hour,
               t.tm_min, t.tm_sec, ms, line.c_str());
  std::fclose(f);
}

}  // namespace dvr::zep
