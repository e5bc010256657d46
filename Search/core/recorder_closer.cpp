/*
 * Finds the process that holds the recorder's instance lock, asks it to close over the bus and
 * tells when it has ended. Find must run first: it leaves the pid and descriptor that SendClose
 * and Gone match their argument against. CRecorderCloser keeps the found instance, sets a deadline
 * once the request is posted, and checks once per Poll without blocking.
 */
#include "recorder_closer.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>

#include <cerrno>
#include <system_error>

#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "live/live_messages.h"
#include "process/process_list.h"

namespace dvr::search {

namespace {
constexpr const char* kRecorderLock = "MAIN";
}  // namespace

SiblingRecorder::SiblingRecorder(std::filesystem::path program, std::filesystem::path proc)
    : program_(std::move(program)), proc_(std::move(proc)) {
  // RunsProgram compares whole paths, so links and dots are resolved here; on an error the path
  // stays as given.
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(program_, ec);
  if (!ec) program_ = canonical;
}

bool SiblingRecorder::RunsProgram(pid_t pid) const {
  const auto exe = ExecutableOf(proc_ / std::to_string(pid));
  return exe && !program_.empty() && std::filesystem::path(*exe) == program_;
}

RecorderLookup SiblingRecorder::Find(RecorderInstance* out) {
  // The old hold goes first, so after a failed lookup SendClose refuses an instance found earlier.
  pidfd_.reset();
  held_ = 0;
  const auto owner = RunningInstance(kRecorderLock, proc_);
  if (!owner) return RecorderLookup::kNone;
  if (!RunsProgram(owner->pid)) return RecorderLookup::kForeign;
  // Hold the process, then check it is still the one that holds the lock.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, owner->pid, 0));
  if (fd < 0) return RecorderLookup::kNone;  // it has just ended
  pidfd_.reset(fd);
  // The pid could have changed hands before the descriptor was opened; a second match ties the
  // descriptor to the lock's holder.
  const auto again = RunningInstance(kRecorderLock, proc_);
  if (!again || again->pid != owner->pid || !RunsProgram(owner->pid)) {
    pidfd_.reset();
    return again ? RecorderLookup::kForeign : RecorderLookup::kNone;
  }
  held_ = owner->pid;
  out->pid = owner->pid;
  // Without a window this is still kOurs, but SendClose then returns false.
  out->window = again->window.value_or(0);
  out->runDir = again->runDir;
  return RecorderLookup::kOurs;
}

bool SiblingRecorder::SendClose(const RecorderInstance& r) {
  if (r.pid != held_ || r.window == 0) return false;
  // Sent from the folder of the recorder's endpoint: it may run from another login's environment.
  const std::filesystem::path dir = r.runDir.empty() ? RuntimeDir() : r.runDir;
  if (!endpoint_ || endpoint_->dir() != dir) {
    Status s;
    endpoint_ = bus::Endpoint::Create(dir, &s);
    if (!endpoint_) return false;
  }
  // The window must belong to the process we hold.
  if (endpoint_->PeerPid(r.window) != r.pid) return false;
  return endpoint_->Post(r.window, live::WM_CLOSE, 0, 0);
}

bool SiblingRecorder::Gone(const RecorderInstance& r) {
  if (pidfd_ && r.pid == held_) {
    // A pid descriptor turns readable when its process ends; the zero timeout returns at once.
    pollfd p{pidfd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // Signal 0 only probes; EPERM means the process still exists.
  return ::kill(r.pid, 0) != 0 && errno == ESRCH;
}

CRecorderCloser::State CRecorderCloser::SendClose() {
  if (!process_.SendClose(found_)) return state_ = State::kUnreachable;
  deadline_ = clock_.NowMs() + kWaitMs;
  return state_ = State::kWaiting;
}

CRecorderCloser::State CRecorderCloser::Poll() {
  if (state_ != State::kWaiting) return state_;
  // Tested before the deadline, so an end noticed late still counts as kGone. Sent at 5,000 ms,
  // the wait expires at 65,000.
  if (process_.Gone(found_)) return state_ = State::kGone;
  if (clock_.NowMs() >= deadline_) return state_ = State::kTimedOut;
  return state_;
}

}  // namespace dvr::search
