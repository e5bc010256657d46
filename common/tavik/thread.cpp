/*
 * Runs routines on detached threads and makes their end something the wait functions can wait for.
 * Launch creates a ThreadObject shared by the handle and the new thread; Run holds the thread
 * until its suspend count is 0, calls the routine, then stores the exit code and wakes the
 * waiters. The object's fields are guarded by the process-wide wait mutex once the thread exists.
 * ExitThread ends a thread early by throwing an exception that Run catches.
 */
#include "thread.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "exceptions.h"

namespace dvr::tavik {
namespace {

// Does not override Acquired, so a wait takes nothing from it: once finished, a thread satisfies
// every later wait too.
class ThreadObject final : public WaitObject {
 public:
  bool Signaled() const override { return finished; }
  bool finished = false;
  int suspend = 0;
  uint32_t exit_code = STILL_ACTIVE;
};

// Thrown by ExitThread, caught where the thread began.
struct ThreadExit {
  uint32_t code;
};

// Set by Run on its own thread. ExitThread checks it because its exception is caught only there.
thread_local bool t_started_here = false;
std::atomic<uint32_t> g_next_id{1};

ThreadObject* Thread(const HANDLE& h) {
  // An empty handle and one to another kind of object, such as an event, both give null here and
  // so EBADF.
  auto* t = dynamic_cast<ThreadObject*>(h.get());
  if (!t) throw CGettingLastException(EBADF, "");
  return t;
}

// Holds its own reference to the object, so the thread can still record its end after the
// CThreadHandle is gone.
void Run(std::shared_ptr<ThreadObject> self, ThreadRoutine routine, void* param) {
  {
    // The lock is dropped with this block, before the routine runs; the routine may itself wait or
    // signal, which needs the same mutex.
    std::unique_lock<std::mutex> lock(detail::WaitMutex());
    detail::WaitCondition().wait(lock, [&] { return self->suspend == 0; });
  }
  t_started_here = true;
  uint32_t code;
  try {
    code = routine(param);
  } catch (const ThreadExit& e) {
    code = e.code;
  }
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  // Code and finished flag change under one lock, so whoever sees the thread as finished also
  // reads its final exit code.
  self->exit_code = code;
  self->finished = true;
  detail::NotifyWaiters();
}

}  // namespace

void CThreadHandle::Launch(ThreadRoutine routine, void* param, bool suspended) {
  auto obj = std::make_shared<ThreadObject>();
  // Set before the thread exists, so a suspended start cannot slip past the check in Run.
  obj->suspend = suspended ? 1 : 0;
  try {
    std::thread(Run, obj, routine, param).detach();
  } catch (const std::system_error& e) {
    throw CGettingLastException(e.code().value(), "");
  }
  // Assigned only after the thread was created; a failed start leaves the handle and id as they
  // were.
  handle_ = obj;
  id_ = g_next_id++;
}

void CThreadHandle::Start(ThreadRoutine routine, void* param) { Launch(routine, param, false); }
void CThreadHandle::StartSuspended(ThreadRoutine routine, void* param) { Launch(routine, param, true); }

uint32_t CThreadHandle::ExitCode() {
  ThreadObject* t = Thread(handle_);
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  exit_code_ = t->exit_code;
  return exit_code_;
}

void CThreadHandle::Exit() { ExitThread(ExitCode()); }

int SuspendThread(const HANDLE& thread) {
  ThreadObject* t = Thread(thread);
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  // Only a thread still held at its start can be held again.
  if (t->suspend == 0 && !t->finished) throw CGettingLastException(ENOTSUP, "");
  // Returns the count before the increase. After a suspended start this gives 1 and leaves 2, so
  // two Resume calls are needed, returning 2 and 1.
  return t->suspend++;
}

int ResumeThread(const HANDLE& thread) {
  ThreadObject* t = Thread(thread);
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  int previous = t->suspend;
  // The count never drops below 0, and waiters are woken only on the step from 1 to 0, the one
  // that lets Run go on.
  if (t->suspend > 0 && --t->suspend == 0) detail::NotifyWaiters();
  return previous;
}

int CThreadHandle::Suspend() { return suspend_count_ = SuspendThread(handle_); }
int CThreadHandle::Resume() { return suspend_count_ = ResumeThread(handle_); }

void ExitThread(uint32_t code) {
  if (!t_started_here) throw CGettingLastException(ENOTSUP, "");
  throw ThreadExit{code};
}

bool CThreadHandle::Wait(uint32_t ms, Clock& clock) const { return WaitOne(handle_, ms, clock); }

int CThreadHandle::WaitEither(const HANDLE& other, uint32_t ms, Clock& clock) const {
  HANDLE both[2] = {handle_, other};
  return WaitAny(2, both, ms, clock);
}

int CThreadHandle::WaitBoth(const HANDLE& other, uint32_t ms, Clock& clock) const {
  HANDLE both[2] = {handle_, other};
  return WaitAll(2, both, ms, clock);
}

}  // namespace dvr::tavik
