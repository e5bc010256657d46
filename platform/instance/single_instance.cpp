#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "drives/drive_map.h"

namespace dvr {
namespace {

bool PlainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

std::optional<pid_t> ReadPid(int fd) {
  char buf[32] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  if (end == buf || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace

SingleInstance SingleInstance::Acquire(std::string_view program, const RaiseRequest& raise) {
  SingleInstance inst;
  auto dir = RuntimeDir();
  if (dir.empty() || !PlainName(program)) {
    inst.status_ = Status::Error("No run-time folder for the instance lock of " + std::string(program));
    return inst;
  }
  const auto path = dir / (std::string(program) + ".lock");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    inst.status_ = Status::Error("Cannot open " + path.string() + ": " + std::strerror(errno));
    return inst;
  }
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    int err = errno;
    inst.running_pid_ = ReadPid(fd);
    ::close(fd);
    if (err != EWOULDBLOCK) {
      inst.status_ = Status::Error("Cannot lock " + path.string() + ": " + std::strerror(err));
      return inst;
    }
    inst.status_ = Status::Error(std::string(program) + " is already running");
    if (raise && inst.running_pid_) raise(*inst.running_pid_);
    return inst;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
    // The lock still holds; only the raise request of a second start is lost.
  }
  inst.fd_ = fd;
  return inst;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : fd_(other.fd_), running_pid_(other.running_pid_), status_(std::move(other.status_)) {
  other.fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (fd_ < 0) return;
  // Leave the file (removing it would race a starting instance); closing drops the lock.
  ::ftruncate(fd_, 0);
  ::close(fd_);
}

}  // namespace dvr
