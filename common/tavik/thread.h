#pragma once
// Threads started with a routine and a parameter, waitable like events, with
// the exit code the routine returns (259 while running).
#include <cstdint>

#include "wait.h"

namespace dvr::tavik {

using ThreadRoutine = uint32_t (*)(void* param);
constexpr uint32_t STILL_ACTIVE = 259;

class CThreadHandle {
 public:
  // Start the routine on a new thread (throws CGettingLastException when the
  // thread cannot be created). StartSuspended waits for Resume.
  void Start(ThreadRoutine routine, void* param);
  void StartSuspended(ThreadRoutine routine, void* param);

  uint32_t ExitCode();  // STILL_ACTIVE while running; kept as the last exit code
  bool IsRunning() { return ExitCode() == STILL_ACTIVE; }
  // Ends the calling thread, which must be one started here, with this
  // thread's exit code.
  [[noreturn]] void Exit();

  // Suspend counts; a thread can only be held before it begins to run, so
  // suspending a running one fails (throws). Both return the previous count.
  int Suspend();
  int Resume();

  bool Wait(uint32_t ms, Clock& clock = RealClock()) const;
  int WaitEither(const HANDLE& other, uint32_t ms, Clock& clock = RealClock()) const;
  int WaitBoth(const HANDLE& other, uint32_t ms, Clock& clock = RealClock()) const;

  const HANDLE& handle() const { return handle_; }
  uint32_t id() const { return id_; }
  uint32_t last_exit_code() const { return exit_code_; }
  int previous_suspend_count() const { return suspend_count_; }

 private:
  void Launch(ThreadRoutine routine, void* param, bool suspended);
  uint32_t id_ = 0;
  uint32_t exit_code_ = 0;
  int suspend_count_ = 0;
  HANDLE handle_;
};

// The same for any thread handle; -1 results throw CGettingLastException.
int SuspendThread(const HANDLE& thread);
int ResumeThread(const HANDLE& thread);
// Ends the calling thread (one started by CThreadHandle) with `code`.
[[noreturn]] void ExitThread(uint32_t code);

}  // namespace dvr::tavik
