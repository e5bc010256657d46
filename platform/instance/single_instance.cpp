#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "drives/drive_map.h"
#include "instance/lock_holders.h"
#include "instance/root_byte_lock.h"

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

}  // namespace

off_t InstanceRootByte(std::string_view program) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : program) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return static_cast<off_t>(h & 0x3fffffff) + 1;
}

namespace {

// Asks the running instance's window to come to the front from a short-lived endpoint.
void PostRaise(const std::filesystem::path& dir, bus::Handle window) {
  Status ignored;
  auto sender = bus::Endpoint::Create(dir, &ignored);
  if (sender) sender->Post(window, kRaiseInstanceMessage, 0, 0);
}

bool HoldsFlock(const std::filesystem::path& proc, pid_t pid, ino_t ino) {
  const std::vector<pid_t> holders = FlockHoldersOf(proc, ino);
  return std::find(holders.begin(), holders.end(), pid) != holders.end();
}

// What holds the program's byte of the root folder, as far as it counts: a
// running instance of the suite (a process that may write the root, holding
// exactly that byte shared) or a record lock over it of another process that
// may write the root. Locks of processes that cannot write it count for
// nothing, and so do locks that name no process.
struct RootByteScan {
  std::optional<pid_t> instance;
  std::optional<pid_t> other;
};

RootByteScan ScanRootByte(const struct stat& root, off_t at) {
  RootByteScan scan;
  for (const RecordLockHolder& h : RecordLocksOn("/proc", root.st_ino, at)) {
    const auto who = CredentialsOf("/proc", h.pid);
    if (!who || !CanWriteFolder(*who, root)) continue;
    if (h.exactShared) {
      scan.instance = h.pid;
      return scan;
    }
    if (!scan.other) scan.other = h.pid;
  }
  return scan;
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

SingleInstance SingleInstance::Acquire(std::string_view program, const RaiseRequest& raise, int settle_ms) {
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
  const std::filesystem::path root = MachineRoot();
  struct stat rootStat {};
  if (::stat(root.c_str(), &rootStat) != 0) {
    inst.status_ = Status::Error("Cannot open the machine root " + root.string() + ": " + std::strerror(errno));
    return inst;
  }
  const off_t at = InstanceRootByte(program);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
  for (bool again = false;; again = true) {
    // The byte tells of a running instance even when its lock file was
    // removed and this one is new.
    const RootByteScan scan = ScanRootByte(rootStat, at);
    if (scan.instance) {
      inst.MarkAnotherRunning(program, fd.get(), *scan.instance, raise);
      return inst;
    }
    if (scan.other) {
      inst.status_ = Status::Error("The machine root " + root.string() + " is locked by " +
                                   DescribeProcess("/proc", *scan.other));
      return inst;
    }
    if (again) {
      if (std::chrono::steady_clock::now() >= deadline) {
        struct stat st {};
        const auto holders = ::fstat(fd.get(), &st) == 0 ? FlockHoldersOf("/proc", st.st_ino) : std::vector<pid_t>{};
        const bool named = !holders.empty() && std::filesystem::exists("/proc/" + std::to_string(holders.front()));
        inst.status_ = Status::Error(path.string() + " is locked by " +
                                     (named ? DescribeProcess("/proc", holders.front()) : "another process"));
        return inst;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The byte first: whoever holds the lock file is then found at its byte.
    auto byte = std::make_unique<RootByteLock>(root, at);
    if (!byte->held()) {
      inst.status_ = byte->status();
      return inst;
    }
    int rc;
    while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
      inst.rootLock_ = std::move(byte);
      break;
    }
    if (errno != EWOULDBLOCK) {
      inst.status_ = Status::Error("Cannot lock " + path.string() + ": " + std::strerror(errno));
      return inst;
    }
  }
  // Should this fail the lock still holds; only the raise request of a second start is lost.
  WriteOwner(fd.get(), std::to_string(::getpid()) + "\n");
  inst.fd_ = fd.release();
  // Sockets of our programs killed before they could remove them.
  if (const auto rt = RuntimeDir(); !rt.empty()) bus::RemoveStaleEndpoints(rt);
  return inst;
}

void SingleInstance::MarkAnotherRunning(std::string_view program, int lock_fd, pid_t holder,
                                        const RaiseRequest& raise) {
  another_running_ = true;
  status_ = Status::Error(std::string(program) + " is already running");
  // The lock file names the instance and its window unless it is a new one.
  const Owner owner = ReadOwner(lock_fd);
  const bool named = owner.pid == holder;
  running_pid_ = holder;
  if (named) running_window_ = owner.window;
  if (raise) raise(holder);
  else if (running_window_) PostRaise(OwnerRunDir(owner), *running_window_);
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
  auto byte = std::make_unique<RootByteLock>(MachineRoot(), InstanceRootByte(program));
  if (!byte->held()) {
    inst.status_ = byte->status();
    return inst;
  }
  inst.rootLock_ = std::move(byte);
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
      rootLock_(std::move(other.rootLock_)),
      adopted_(other.adopted_),
      another_running_(other.another_running_),
      running_pid_(other.running_pid_),
      running_window_(other.running_window_),
      status_(std::move(other.status_)) {
  other.fd_ = -1;
}

void SingleInstance::LeaveToChild() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SingleInstance::~SingleInstance() {
  // The byte goes first: a start meanwhile waits for the lock file, then takes both.
  rootLock_.reset();
  if (fd_ < 0) return;
  // Leave the file (removing it would race a starting instance); closing drops the lock.
  ::ftruncate(fd_, 0);
  ::close(fd_);
}

}  // namespace dvr
