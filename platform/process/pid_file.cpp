// Pid files and identity-checked lookups of the suite's running programs.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "drives/drive_map.h"
#include "process_list.h"
#include "spawn.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

// Both callers treat an empty path as having no private folder and stop there.
fs::path PidPath(std::string_view name) { return RootRunFile(name, ".pid"); }

struct PidRecord {
  pid_t pid = 0;
  std::string exe;
};

// Expects the layout Create writes, the pid on the first line and the executable on the second. A
// missing file, a pid of 0 or below, or an empty second line all count as no record.
std::optional<PidRecord> ReadPidFile(const fs::path& path) {
  std::ifstream in(path);
  PidRecord r;
  if (!(in >> r.pid) || r.pid <= 0) return std::nullopt;
  // Reading the number leaves its newline in the stream. Without this skip, getline would return
  // an empty line and every record would be rejected.
  in.ignore(1);
  if (!std::getline(in, r.exe) || r.exe.empty()) return std::nullopt;
  return r;
}

}  // namespace

std::optional<PidFile> PidFile::Create(std::string_view name, Status* status) {
  fs::path path = PidPath(name);
  if (path.empty()) {
    if (status) *status = Status::Error("No private folder in the machine root for the pid file of " + std::string(name));
    return std::nullopt;
  }
  const std::string record = std::to_string(::getpid()) + '\n' + OwnExecutable().string() + '\n';
  Status written = WriteFileAtomic(path, record.data(), record.size());
  if (!written) {
    if (status) *status = written;
    return std::nullopt;
  }
  if (status) *status = Status::Ok();
  return PidFile(path);
}

// A moved-from path may keep its text, so it is cleared by hand. Otherwise the temporary in Create
// would delete the new file when it is destroyed.
PidFile::PidFile(PidFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

PidFile::~PidFile() {
  if (path_.empty()) return;
  // Only our own record is removed; a newer instance may have replaced it.
  auto r = ReadPidFile(path_);
  if (r && r->pid == ::getpid()) ::unlink(path_.c_str());
}

std::optional<pid_t> FindSuiteProcess(std::string_view name) {
  fs::path path = PidPath(name);
  if (path.empty()) return std::nullopt;
  auto r = ReadPidFile(path);
  if (!r) return std::nullopt;
  auto exe = ExecutableOf(fs::path("/proc") / std::to_string(r->pid));
  // A pid alone proves nothing, as the number may have been reused after a crash. ExecutableOf
  // drops " (deleted)", so a program whose file was replaced while it runs still matches.
  if (!exe || *exe != r->exe) return std::nullopt;
  return r->pid;
}

Status SignalSuiteProcess(std::string_view name, int signal) {
  auto pid = FindSuiteProcess(name);
  if (!pid) return Status::Error(std::string(name) + " is not running");
  // Hold the process by a descriptor first, then check it is still the one we found.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  if (fd < 0) return Status::Error(std::string(name) + " is not running");
  Status result = Status::Ok();
  // The pid may have passed to another process between the first lookup and the opening of the
  // descriptor. The second lookup then finds another executable or none, and nothing is sent.
  if (FindSuiteProcess(name) != pid) {
    result = Status::Error(std::string(name) + " is not running");
  } else if (::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) != 0) {
    // The message is built before the descriptor is closed, since close may change errno.
    result = Status::Error("Cannot signal " + std::string(name) + ": " + std::strerror(errno));
  }
  ::close(fd);
  return result;
}

}  // namespace dvr
