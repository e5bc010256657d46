#pragma once
// A shared record lock on one byte of a folder, taken the classic way
// (process-associated) so that the kernel's lock table names our pid: a
// second start learns from it who holds the byte, and a lock of anyone who
// cannot write the folder is then nothing to it.
//
// A classic record lock goes as soon as its process closes any descriptor of
// the same file, wherever in the program that happens (a listing of the
// folder would do). So the lock is taken and kept by a thread of its own
// whose file table is its own (unshared, emptied but for the folder's
// descriptor): nothing else in the process reaches that descriptor or owns
// that lock. The thread does nothing but wait to be told to let go.
//
// The thread blocks every signal from its start: one given to it could not
// reach the rest of the process through its own descriptors.
//
// Threads: the constructor waits (unbounded, the thread only makes a few
// system calls) until the thread has taken the lock or failed; the
// destructor tells it and joins it. mu_ is a leaf lock. A child forked while
// the lock is held has neither lock nor thread: its copy lets go of nothing.
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/status.h"

namespace dvr {

// The holding thread's name, as the process's task list shows it.
inline constexpr const char* kRootByteThreadName = "root-byte-lock";

class RootByteLock {
 public:
  RootByteLock(const std::filesystem::path& folder, off_t at);
  ~RootByteLock();
  RootByteLock(const RootByteLock&) = delete;
  RootByteLock& operator=(const RootByteLock&) = delete;

  bool held() const { return status_.ok(); }
  // Why the lock could not be taken.
  const Status& status() const { return status_; }

 private:
  void Hold(std::filesystem::path folder, off_t at);

  std::mutex mu_;
  std::condition_variable cv_;
  bool taken_ = false;    // the thread has tried (status_ says how it went)
  bool letGo_ = false;    // the thread is to let go and end
  Status status_;         // written by the thread before taken_, read after
  pid_t process_ = 0;     // the process whose thread holds it
  std::thread thread_;
};

}  // namespace dvr
