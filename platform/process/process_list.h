#pragma once
// The running processes with their modules, read from /proc, and the checks
// the suite's programs make on each other.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace dvr {

struct ModuleEntry {
  std::string file_name;  // full path of the mapped file
  uint64_t handle = 0;    // its lowest mapped address
};

struct ProcessEntry {
  std::string file_name;  // full path of the executable
  pid_t pid = 0;
  std::vector<ModuleEntry> modules;  // shared objects, the program itself left out
};

class CProcessList {
 public:
  // `proc` is the proc file system (another folder in tests).
  explicit CProcessList(std::filesystem::path proc = "/proc");

  // Replaces the list with every process whose executable can be read (other
  // users' processes are left out), each with its modules. False when the proc
  // file system cannot be read.
  bool ListAll();
  // Fills the entry's module list; false when its maps cannot be read.
  bool ListModules(ProcessEntry& entry) const;
  const std::vector<ProcessEntry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }

  // The first process whose executable name equals `name`, ignoring case.
  const ProcessEntry* Find(std::string_view name) const;

 private:
  std::filesystem::path proc_;
  std::vector<ProcessEntry> entries_;
};

// The executable a /proc/<pid> entry runs; nullopt when it cannot be read.
std::optional<std::string> ExecutableOf(const std::filesystem::path& proc_entry);

// Walks the processes under `proc` and calls `match` with each one's
// executable (" (deleted)" dropped) until it returns true. 1 when one matched,
// 0 when none did, -1 when `proc` cannot be read. Each executable is read with
// one call and no path built: callers walk every process several times a second.
int FindExecutable(const std::filesystem::path& proc, const std::function<bool(std::string_view)>& match);

// The part of a path behind its last "/" (the whole text when there is none).
std::string_view NameAfterLastSlash(std::string_view path);

// The suite's programs and the names each one looks for before it lets go of
// the machine. Names are compared with the end of each executable's path,
// case-sensitively.
enum class SuiteProgram { Main, Setup, Search, Server, Client };
std::span<const std::string_view> SuiteCheckNames(SuiteProgram program);

// 1 when none of `names` runs, 0 when one does or when the processes cannot be
// listed.
int SuiteRunningCheck(std::span<const std::string_view> names,
                      const std::filesystem::path& proc = "/proc");
inline int SuiteRunningCheck(SuiteProgram program) { return SuiteRunningCheck(SuiteCheckNames(program)); }

// Pid file of a running suite program, <root's private folder>/<name>.pid,
// holding its pid and executable. Removed when the object goes away.
class PidFile {
 public:
  static std::optional<PidFile> Create(std::string_view name, Status* status);
  PidFile(PidFile&& other) noexcept;
  PidFile& operator=(PidFile&&) = delete;
  ~PidFile();

 private:
  explicit PidFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// The pid of the suite program `name`, only when its pid file names a live
// process whose /proc/<pid>/exe is the executable recorded there.
std::optional<pid_t> FindSuiteProcess(std::string_view name);
// Sends `signal` to the suite program `name` after the identity check, through
// a pid file descriptor so a recycled pid is never hit.
Status SignalSuiteProcess(std::string_view name, int signal);

}  // namespace dvr
