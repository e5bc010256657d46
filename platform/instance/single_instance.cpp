#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "drives/drive_map.h"

namespace dvr {
namespace {

// The lock file: "<pid>\n", or "<pid> <window handle> <run-time folder>\n"
// once the window is up.
struct Owner {
  std::optional<pid_t> pid;
  std::optional<bus::Handle> window;
  std::filesystem::path runDir;
};

Owner ReadOwner(int fd) {
  Owner owner;
  char buf[PATH_MAX + 64] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return owner;
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  if (end == buf || pid <= 0) return owner;
  owner.pid = static_cast<pid_t>(pid);
  if (*end != ' ') return owner;
  char* start = end + 1;
  unsigned long window = std::strtoul(start, &end, 10);
  if (end != start && window > 0 && window <= UINT32_MAX) owner.window = static_cast<bus::Handle>(window);
  if (*end != ' ') return owner;
  const std::string_view rest(end + 1);
  owner.runDir = std::string(rest.substr(0, rest.find('\n')));
  return owner;
}

// Where a message to the owner's window goes from: the folder its lock file
// names when that is a private folder of ours, else this login's own.
std::filesystem::path OwnerRunDir(const Owner& owner) {
  if (owner.runDir.is_absolute() && IsPrivateFolder(owner.runDir)) return owner.runDir;
  return RuntimeDir();
}

bool WriteOwner(int fd, const std::string& text) {
  // Written before the cut, so a reader never finds the file empty.
  return ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()) &&
         ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

// Asks the running instance's window to come to the front from a short-lived endpoint.
void PostRaise(const std::filesystem::path& dir, bus::Handle window) {
  Status ignored;
  auto sender = bus::Endpoint::Create(dir, &ignored);
  if (sender) sender->Post(window, kRaiseInstanceMessage, 0, 0);
}

// Whether <proc>/locks lists an flock held by `pid` on the file with inode `ino`.
// Lines read "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF" (waiters carry "->").
bool HoldsFlock(const std::filesystem::path& proc, pid_t pid, ino_t ino) {
  std::ifstream in(proc / "locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, dev_ino;
    long holder = 0;
    if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(fields >> mode >> access >> holder >> dev_ino) || holder != pid) continue;
    const size_t colon = dev_ino.rfind(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    const unsigned long long inode = std::strtoull(dev_ino.c_str() + colon + 1, &end, 10);
    if (end && *end == '\0' && inode == static_cast<unsigned long long>(ino)) return true;
  }
  return false;
}

}  // namespace

std::optional<InstanceOwner> RunningInstance(std::string_view program, const std::filesystem::path& proc) {
  const auto path = RootRunFile(program, ".lock");
  if (path.empty()) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool stat_ok = ::fstat(fd, &st) == 0;
  const Owner owner = ReadOwner(fd);
  ::close(fd);
  if (!stat_ok || !owner.pid || !HoldsFlock(proc, *owner.pid, st.st_ino)) return std::nullopt;
  return InstanceOwner{*owner.pid, owner.window, OwnerRunDir(owner)};
}

SingleInstance SingleInstance::Acquire(std::string_view program, const RaiseRequest& raise) {
  SingleInstance inst;
  const auto path = RootRunFile(program, ".lock");
  if (path.empty()) {
    inst.status_ = Status::Error("No private folder in the machine root for the instance lock of " +
                                 std::string(program));
    return inst;
  }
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
    const Owner owner = ReadOwner(fd);
    inst.running_pid_ = owner.pid;
    inst.running_window_ = owner.window;
    ::close(fd);
    if (err != EWOULDBLOCK) {
      inst.status_ = Status::Error("Cannot lock " + path.string() + ": " + std::strerror(err));
      return inst;
    }
    inst.status_ = Status::Error(std::string(program) + " is already running");
    if (raise) {
      if (inst.running_pid_) raise(*inst.running_pid_);
    } else if (inst.running_window_) {
      PostRaise(OwnerRunDir(owner), *inst.running_window_);
    }
    return inst;
  }
  // Should this fail the lock still holds; only the raise request of a second start is lost.
  WriteOwner(fd, std::to_string(::getpid()) + "\n");
  inst.fd_ = fd;
  // Sockets of our programs killed before they could remove them.
  if (const auto run = RuntimeDir(); !run.empty()) bus::RemoveStaleEndpoints(run);
  return inst;
}

Status SingleInstance::PublishWindow(bus::Handle window) {
  if (fd_ < 0) return Status::Error("The instance lock is not held");
  const auto run = RuntimeDir();
  if (run.empty()) return Status::Error("No run-time folder for the window of a second start");
  if (!WriteOwner(fd_, std::to_string(::getpid()) + " " + std::to_string(window) + " " + run.string() + "\n"))
    return Status::Error(std::string("Cannot record the window for a second start: ") + std::strerror(errno));
  return Status::Ok();
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : fd_(other.fd_),
      running_pid_(other.running_pid_),
      running_window_(other.running_window_),
      status_(std::move(other.status_)) {
  other.fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (fd_ < 0) return;
  // Leave the file (removing it would race a starting instance); closing drops the lock.
  ::ftruncate(fd_, 0);
  ::close(fd_);
}

}  // namespace dvr
