#pragma once
// One running instance per program and machine root: an flock on
// <root's private folder>/<name>.lock, held for the life of the object (the
// descriptor is close-on-exec, so the programs we start never inherit it).
// The lock belongs to the root, not to the login's run-time folder, so two
// starts on one root are one instance whatever environment started them.
// The instance also holds a shared record lock on one byte of the root folder
// itself, the program's own (RootByteLock): a lock file removed with the
// private folder can be made anew, the root folder cannot, so a start that
// finds that byte held by a running instance is refused all the same.
//
// Anyone who may read the root folder may lock its bytes, so the byte counts
// only by who holds it. A running instance of the suite holds exactly its
// byte, shared, as a classic record lock (the kernel names its pid), and may
// write the root. A lock that names nobody, or a process that cannot write
// the root, never stops a start; a record lock over the byte of a process
// that can write the root but that is not held as an instance holds it
// refuses the start as an error, naming that process.
//
// A start takes its byte before the lock file, so that the holder of a lock
// file is found at its byte. A lock file held while no instance holds the
// byte belongs to a program started with the lock handed to it that has not
// taken its byte yet: the start waits for it a while (bounded), and then
// says who holds the file.
//
// The lock file holds the owner's pid and, once its window is up, the
// window's bus handle and the run-time folder its endpoint lives in, so that a
// second start from another environment can still ask it to come to the front.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/status.h"
#include "bus/bus.h"

namespace dvr {

// Posted (wparam 0, lparam 0) to the running instance's published window when a
// second start is refused; the window comes to the front.
inline constexpr uint32_t kRaiseInstanceMessage = 0x8001;

// The argument by which a program we start is handed an instance lock we
// took for it ("--instance-fd=3"): the lock file's descriptor, inherited.
inline constexpr std::string_view kInstanceFdArgument = "--instance-fd=";
inline constexpr int kHandedInstanceFd = 3;

// How long a start waits for a program that holds the lock file handed to
// it to take its byte of the root.
inline constexpr int kInstanceSettleMs = 5000;

class RootByteLock;

// The program's byte among the root folder's record locks, from its name as
// its lock file is named (never 0, below 2^30).
off_t InstanceRootByte(std::string_view program);

class SingleInstance {
 public:
  // How a second start asks the running instance (by pid) to raise its window;
  // the message bus provides it.
  using RaiseRequest = std::function<void(pid_t running_pid)>;

  // Tries to become the only instance of `program` on the machine root. When
  // another one holds the lock, acquired() is false and the running one is
  // asked to come to the front: through `raise` (with its pid) when given,
  // else by posting kRaiseInstanceMessage to the window it published. The
  // start that gets the lock first removes the bus endpoints that programs
  // which are gone left in this login's run-time folder. `settle_ms`: how
  // long a lock file held without its byte is waited for.
  static SingleInstance Acquire(std::string_view program, const RaiseRequest& raise = {},
                                int settle_ms = kInstanceSettleMs);
  // Takes over the lock of `program` that the process which started us took
  // for us and handed on as descriptor `fd` (kInstanceFdArgument). Not
  // acquired when `fd` is not that lock file's, locked; `fd` is then left as
  // it was.
  static SingleInstance Adopt(std::string_view program, int fd);
  // Acquire, or Adopt when the command line hands us the lock.
  static SingleInstance AcquireOrAdopt(std::string_view program, int argc, char** argv);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  bool acquired() const { return fd_ >= 0; }
  // The lock was handed to us by the program that started us (Adopt).
  bool adopted() const { return adopted_; }
  // Not acquired because another instance runs (not for an error).
  bool another_running() const { return another_running_; }
  // The lock file's descriptor, to be handed to a program we start for whom
  // we took the lock; -1 when not held. The lock stays ours as well until
  // this object goes.
  int handed_fd() const { return fd_; }
  // Lets the lock go without emptying its file: a program we handed it to
  // holds it now and has written itself there.
  void LeaveToChild();
  // Records our main window's bus handle (its endpoint in RuntimeDir()) for
  // later starts (instance held only).
  Status PublishWindow(bus::Handle window);
  // The window the running instance published when we did not get the lock.
  std::optional<bus::Handle> running_window() const { return running_window_; }
  // The pid of the instance that holds the lock when we did not get it.
  std::optional<pid_t> running_pid() const { return running_pid_; }
  // Why the lock could not be taken when no other instance holds it.
  const Status& status() const { return status_; }

 private:
  SingleInstance() = default;
  // Refused: another instance runs; it is asked to come to the front.
  void MarkAnotherRunning(std::string_view program, int lock_fd, pid_t holder, const RaiseRequest& raise);
  int fd_ = -1;
  std::unique_ptr<RootByteLock> rootLock_;
  bool adopted_ = false;
  bool another_running_ = false;
  std::optional<pid_t> running_pid_;
  std::optional<bus::Handle> running_window_;
  Status status_;
};

// The running instance of `program` as another process sees it, without
// touching its lock: the pid and window its lock file records, given only
// while that pid holds the lock (an flock on the lock file listed in
// <proc>/locks). nullopt when no instance runs or the owner is unclear.
struct InstanceOwner {
  pid_t pid = 0;
  std::optional<bus::Handle> window;
  // The run-time folder of the window's endpoint: where a message to it is
  // sent from (a private folder of ours; this login's own when the lock file
  // names none or one that is not).
  std::filesystem::path runDir;
};
std::optional<InstanceOwner> RunningInstance(std::string_view program,
                                             const std::filesystem::path& proc = "/proc");

}  // namespace dvr
