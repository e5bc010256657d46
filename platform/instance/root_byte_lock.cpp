#include "instance/root_byte_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dvr {
namespace {

// The holding thread speaks to the kernel directly: its descriptors live in a
// table of their own, apart from the numbers the rest of the process (and any
// tool watching its calls) knows.
long Sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long rc;
  while ((rc = ::syscall(number, a, b, c, d)) < 0 && errno == EINTR) {
  }
  return rc;
}

// Closes every descriptor from 3 on in the calling thread's (unshared) table,
// the copies of the process's own: they would keep its files, pipes and
// sockets open after the process closed them.
void CloseCopies() {
  if (Sys(SYS_close_range, 3, ~0L, 0) == 0) return;
  rlimit limit{};
  long top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? long(limit.rlim_cur) : 65536;
  if (top > 65536) top = 65536;
  for (long fd = 3; fd < top; ++fd) ::syscall(SYS_close, fd);
}

// Every signal blocked in the calling thread while it lives: a thread started
// meanwhile begins with that mask.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

RootByteLock::RootByteLock(const std::filesystem::path& folder, off_t at) : process_(::getpid()) {
  {
    // The thread takes no signal, from its first instruction on: a handler
    // run on it would find the process's descriptors missing from its own
    // table (a session end's wake-up byte would be lost). The kernel gives a
    // signal sent to the process, or to this thread's id, to another thread.
    AllSignalsBlocked blocked;
    thread_ = std::thread([this, folder, at] { Hold(folder, at); });
  }
  std::unique_lock<std::mutex> g(mu_);
  cv_.wait(g, [this] { return taken_; });
  if (!status_.ok()) {
    g.unlock();
    thread_.join();
  }
}

RootByteLock::~RootByteLock() {
  if (!thread_.joinable()) return;
  if (::getpid() != process_) {  // a forked copy: the thread is not here
    thread_.detach();
    return;
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    letGo_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void RootByteLock::Hold(std::filesystem::path folder, off_t at) {
  ::pthread_setname_np(::pthread_self(), kRootByteThreadName);
  Status result;
  long fd = -1;
  if (Sys(SYS_unshare, CLONE_FILES) != 0) {
    result = Status::Error("Cannot lock the machine root " + folder.string() + ": " + std::strerror(errno));
  } else {
    CloseCopies();
    fd = Sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>(folder.c_str()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    if (fd < 0)
      result = Status::Error("Cannot open the machine root " + folder.string() + ": " + std::strerror(errno));
    else if (Sys(SYS_fcntl, fd, F_SETLK, reinterpret_cast<long>(&lock)) != 0)
      result = Status::Error("Cannot lock the machine root " + folder.string() + ": " + std::strerror(errno));
  }
  std::unique_lock<std::mutex> g(mu_);
  status_ = std::move(result);
  taken_ = true;
  cv_.notify_all();
  if (status_.ok()) cv_.wait(g, [this] { return letGo_; });
  g.unlock();
  if (fd >= 0) ::syscall(SYS_close, fd);
}

}  // namespace dvr
