#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/unique_fd.h"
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

// The program's byte among the root folder's record locks, from its name as
// its lock file is named (never 0, below 2^30).
off_t RootByte(std::string_view program) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : program) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return static_cast<off_t>(h & 0x3fffffff) + 1;
}

struct flock ByteLock(short type, off_t at) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return lock;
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
  std::string why;
  const auto run = RootRunDir(&why);
  const auto path = run.empty() ? run : RootRunFile(program, ".lock");
  if (path.empty()) {
    inst.status_ = Status::Error("No private folder in the machine root for the instance lock of " +
                                 std::string(program) + (why.empty() ? "" : ": " + why));
    return inst;
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    inst.status_ = Status::Error("Cannot open " + path.string() + ": " + std::strerror(errno));
    return inst;
  }
  int rc;
  while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    int err = errno;
    const Owner owner = ReadOwner(fd.get());
    inst.running_pid_ = owner.pid;
    inst.running_window_ = owner.window;
    if (err != EWOULDBLOCK) {
      inst.status_ = Status::Error("Cannot lock " + path.string() + ": " + std::strerror(err));
      return inst;
    }
    inst.another_running_ = true;
    inst.status_ = Status::Error(std::string(program) + " is already running");
    if (raise) {
      if (inst.running_pid_) raise(*inst.running_pid_);
    } else if (inst.running_window_) {
      PostRaise(OwnerRunDir(owner), *inst.running_window_);
    }
    return inst;
  }
  // The lock file may be a new one beside a running instance whose own was
  // removed: the root folder's byte tells.
  if (Status s = inst.LockRootByte(program, true); !s.ok()) {
    inst.status_ = std::move(s);
    return inst;
  }
  // Should this fail the lock still holds; only the raise request of a second start is lost.
  WriteOwner(fd.get(), std::to_string(::getpid()) + "\n");
  inst.fd_ = fd.release();
  // Sockets of our programs killed before they could remove them.
  if (const auto rt = RuntimeDir(); !rt.empty()) bus::RemoveStaleEndpoints(rt);
  return inst;
}

SingleInstance SingleInstance::Adopt(std::string_view program, int fd) {
  SingleInstance inst;
  const auto path = RootRunFile(program, ".lock");
  struct stat held {}, named {};
  if (fd < 0 || path.empty() || ::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    inst.status_ = Status::Error("No instance lock of " + std::string(program) + " was handed over");
    return inst;
  }
  // Our own open lock (the one handed over) is taken again at once; any
  // other holder makes this fail.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    inst.status_ = Status::Error("The instance lock of " + std::string(program) + " handed over is not held");
    return inst;
  }
  // The program that took it for us holds the root folder's byte until it
  // ends: ours is taken beside it, unchecked.
  if (Status s = inst.LockRootByte(program, false); !s.ok()) {
    inst.status_ = std::move(s);
    return inst;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  WriteOwner(fd, std::to_string(::getpid()) + "\n");
  inst.fd_ = fd;
  inst.adopted_ = true;
  if (const auto rt = RuntimeDir(); !rt.empty()) bus::RemoveStaleEndpoints(rt);
  return inst;
}

SingleInstance SingleInstance::AcquireOrAdopt(std::string_view program, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg.substr(0, kInstanceFdArgument.size()) != kInstanceFdArgument) continue;
    const std::string_view number = arg.substr(kInstanceFdArgument.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (ec != std::errc() || end != number.data() + number.size()) break;
    if (SingleInstance handed = Adopt(program, fd); handed.acquired()) return handed;
    break;
  }
  return Acquire(program);
}

Status SingleInstance::LockRootByte(std::string_view program, bool check_first) {
  const std::filesystem::path root = MachineRoot();
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Status::Error("Cannot open the machine root " + root.string() + ": " + std::strerror(errno));
  const off_t at = RootByte(program);
  if (check_first) {
    struct flock probe = ByteLock(F_WRLCK, at);
    if (::fcntl(fd.get(), F_OFD_GETLK, &probe) != 0)
      return Status::Error("Cannot lock the machine root " + root.string() + ": " + std::strerror(errno));
    if (probe.l_type != F_UNLCK) {
      another_running_ = true;
      return Status::Error(std::string(program) + " is already running");
    }
  }
  struct flock lock = ByteLock(F_RDLCK, at);
  while (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR)
      return Status::Error("Cannot lock the machine root " + root.string() + ": " + std::strerror(errno));
  }
  rootFd_ = fd.release();
  return Status::Ok();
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
      rootFd_(other.rootFd_),
      adopted_(other.adopted_),
      another_running_(other.another_running_),
      running_pid_(other.running_pid_),
      running_window_(other.running_window_),
      status_(std::move(other.status_)) {
  other.fd_ = -1;
  other.rootFd_ = -1;
}

void SingleInstance::LeaveToChild() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (rootFd_ >= 0) ::close(rootFd_);
  if (fd_ < 0) return;
  // Leave the file (removing it would race a starting instance); closing drops the lock.
  ::ftruncate(fd_, 0);
  ::close(fd_);
}

}  // namespace dvr
