#pragma once
// Events with automatic or manual reset, optionally named within the process.
#include <string>

#include "wait.h"

namespace dvr::tavik {

// Holds one handle: get it, compare with one, set it when it differs.
class CHandleHolder {
 public:
  const HANDLE& Get() const { return handle_; }
  bool Is(const HANDLE& other) const { return handle_ == other; }
  void Set(const HANDLE& h) {
    if (h != handle_) handle_ = h;
  }

 private:
  HANDLE handle_;
};

class CEventHandle {
 public:
  CEventHandle() = default;
  explicit CEventHandle(std::string name) : name_(std::move(name)) {}

  // Creates the event, not signalled, under the held name (empty: unnamed). A
  // name already in use gives that event.
  void Create();        // automatic reset
  void CreateManual();  // manual reset
  // The existing event of that name; throws CGettingLastException when none.
  static HANDLE Open(const std::string& name);

  void Set();
  void Reset();
  // Releases the waiters present now (one for an automatic-reset event) and
  // leaves the event not signalled.
  void Pulse();

  bool Wait(uint32_t ms, Clock& clock = RealClock()) const;
  // 0: this event, 1: the other handle, -1: time-out.
  int WaitEither(const HANDLE& other, uint32_t ms, Clock& clock = RealClock()) const;
  int WaitBoth(const HANDLE& other, uint32_t ms, Clock& clock = RealClock()) const;

  const HANDLE& handle() const { return holder_.Get(); }
  const std::string& name() const { return name_; }

 private:
  void CreateEvent(bool manual);
  std::string name_;
  CHandleHolder holder_;
};

}  // namespace dvr::tavik
