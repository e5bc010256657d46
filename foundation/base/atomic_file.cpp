#include "base/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace dvr {

namespace {

Status Fail(const std::filesystem::path& path, const char* what, int err) {
  return Status::Error("Cannot write " + path.string() + ": " + what + ": " + std::strerror(err));
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

constexpr std::string_view kTempMark = ".tmp";
constexpr size_t kTempLetters = 6;  // mkostemp's XXXXXX

bool Alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "<digits>" as a number; nullopt for anything else.
std::optional<uint64_t> Number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The start time of process `pid` in clock ticks after boot (field 22 of
// /proc/<pid>/stat, the name in field 2 may hold anything); nullopt when
// there is no such process or /proc does not say.
std::optional<uint64_t> StartTime(pid_t pid) {
  UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buf, static_cast<size_t>(n));
  const size_t close = stat.rfind(") ");
  if (close == std::string_view::npos) return std::nullopt;
  size_t at = close + 2;
  for (int field = 3; field < 22; ++field) {  // fields 3-21 go before it
    at = stat.find(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  return Number(stat.substr(at, stat.find(' ', at) - at));
}

// Who writes a temporary file: its writer's pid and start time (0 when it
// could not be read); `known` is false for the older naming.
struct Writer {
  bool known = false;
  pid_t pid = 0;
  uint64_t start = 0;
};

// The writer a temporary's name gives, or nullopt when `name` is no
// temporary of `target_name`.
std::optional<Writer> TemporaryWriter(std::string_view target_name, std::string_view name) {
  if (target_name.empty() || !name.starts_with(target_name)) return std::nullopt;
  std::string_view rest = name.substr(target_name.size());
  if (!rest.starts_with(kTempMark)) return std::nullopt;
  rest.remove_prefix(kTempMark.size());
  if (rest.size() < kTempLetters) return std::nullopt;
  for (char c : rest.substr(rest.size() - kTempLetters))
    if (!Alnum(c)) return std::nullopt;
  if (rest.size() == kTempLetters) return Writer{};
  // "<pid>-<start>-" before the letters.
  const std::string_view tag = rest.substr(0, rest.size() - kTempLetters);
  const size_t dash = tag.find('-');
  if (!tag.ends_with('-') || dash == std::string_view::npos || dash + 1 >= tag.size()) return std::nullopt;
  const auto pid = Number(tag.substr(0, dash));
  const auto start = Number(tag.substr(dash + 1, tag.size() - dash - 2));
  if (!pid || !start || *pid == 0 || *pid > INT32_MAX) return std::nullopt;
  return Writer{true, static_cast<pid_t>(*pid), *start};
}

// Whether the writer has ended: no process has its pid, or the one that has
// it started at another time (the pid was given again).
bool WriterGone(const Writer& w) {
  if (!w.known) return false;  // an older write: who wrote it cannot be told
  if (const auto now = StartTime(w.pid)) return w.start != 0 && *now != w.start;
  return ::kill(w.pid, 0) != 0 && errno == ESRCH;
}

// Removes the regular files among the temporaries of `path` that `remove` picks.
template <typename Pick>
int RemoveTemporaries(const std::filesystem::path& path, Pick remove) {
  namespace fs = std::filesystem;
  const std::string name = path.filename().string();
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  int removed = 0;
  for (; !ec && it != end; it.increment(ec)) {
    const auto writer = TemporaryWriter(name, it->path().filename().string());
    if (!writer || !remove(*writer)) continue;
    std::error_code kind;
    if (it->symlink_status(kind).type() != fs::file_type::regular) continue;  // only what a write of ours made
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

bool IsAtomicTemporaryName(std::string_view target_name, std::string_view name) {
  return TemporaryWriter(target_name, name).has_value();
}

int RemoveStaleTemporaries(const std::filesystem::path& path) { return RemoveTemporaries(path, WriterGone); }

int RemoveLeftTemporaries(const std::filesystem::path& path) {
  return RemoveTemporaries(path, [](const Writer&) { return true; });
}

StagedFile::~StagedFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status StagedFile::Write(const void* data, size_t size, mode_t perms) {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  RemoveStaleTemporaries(target_);
  const pid_t self = ::getpid();
  std::string tmpl = target_.string() + std::string(kTempMark) + std::to_string(self) + "-" +
                     std::to_string(StartTime(self).value_or(0)) + "-" + std::string(kTempLetters, 'X');
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));  // mode 0600
  if (!fd) return Fail(target_, "temporary file", errno);
  temp_ = tmpl;
  auto abandon = [&](const char* what, int err) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return Fail(target_, what, err);
  };
  if (perms != 0600 && ::fchmod(fd.get(), perms) != 0) return abandon("mode", errno);
  if (!WriteAll(fd.get(), data, size)) return abandon("write", errno);
  if (::fsync(fd.get()) != 0) return abandon("fsync", errno);
  if (::close(fd.release()) != 0) return abandon("close", errno);
  return Status::Ok();
}

Status StagedFile::Commit(AtomicMode mode) {
  if (temp_.empty()) return Status::Error("Cannot write " + target_.string() + ": nothing was written");
  const bool create = mode == AtomicMode::kCreateOnly;
  const int rc = create ? ::link(temp_.c_str(), target_.c_str()) : ::rename(temp_.c_str(), target_.c_str());
  const int err = errno;
  if (rc != 0 || create) ::unlink(temp_.c_str());
  temp_.clear();
  if (rc != 0) return Fail(target_, create ? "create" : "rename", err);
  SyncFolder(target_.parent_path());
  return Status::Ok();
}

Status WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size,
                       AtomicMode mode, mode_t perms) {
  StagedFile staged(path);
  if (Status s = staged.Write(data, size, perms); !s) return s;
  return staged.Commit(mode);
}

}  // namespace dvr
