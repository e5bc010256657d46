#pragma once
// One running instance per program and machine root: an flock on
// <root's private folder>/<name>.lock, held for the life of the object (the
// descriptor is close-on-exec, so the programs we start never inherit it).
// The lock belongs to the root, not to the login's run-time folder, so two
// starts on one root are one instance whatever environment started them.
// The lock file holds the owner's pid and, once its window is up, the
// window's bus handle and the run-time folder its endpoint lives in, so that a
// second start from another environment can still ask it to come to the front.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/status.h"
#include "bus/bus.h"

namespace dvr {

// Posted (wparam 0, lparam 0) to the running instance's published window when a
// second start is refused; the window comes to the front.
inline constexpr uint32_t kRaiseInstanceMessage = 0x8001;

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
  // which are gone left in this login's run-time folder.
  static SingleInstance Acquire(std::string_view program, const RaiseRequest& raise = {});

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  bool acquired() const { return fd_ >= 0; }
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
  int fd_ = -1;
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
