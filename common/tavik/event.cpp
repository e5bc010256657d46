/*
 * Implements events that live inside the process, their state guarded by the shared wait mutex. A
 * CEventHandle creates an event object, or finds the one already registered under its name, and
 * keeps it in its holder. Setting and pulsing change that object and then notify the waiters,
 * while the waits go to WaitOne, WaitAny and WaitAll. Create must come first, because Set, Reset
 * and Pulse throw on an empty handle.
 */
#include "event.h"

#include <cerrno>
#include <map>

#include "exceptions.h"

namespace dvr::tavik {
namespace {

class EventObject final : public WaitObject {
 public:
  explicit EventObject(bool manual) : manual_(manual) {}
  bool Signaled() const override { return signaled_; }
  // Uses up the signal of an automatic-reset event; a manual one stays signalled until Reset or
  // Pulse.
  void Acquired() override {
    if (!manual_) signaled_ = false;
  }
  void Set() { signaled_ = true; }
  void Reset() { signaled_ = false; }
  void Pulse() {
    signaled_ = false;
    ++pulses_;
    pulse_releases_one_ = !manual_;
    pulse_taken_ = false;
  }

 private:
  bool manual_;
  bool signaled_ = false;
};

// Named events of this process (under the wait lock).
std::map<std::string, std::weak_ptr<EventObject>>& Names() {
  // Weak references, so a name does not keep its event alive; an expired entry stays until a
  // create under that name replaces it.
  static std::map<std::string, std::weak_ptr<EventObject>> names;
  return names;
}

EventObject* Event(const HANDLE& h) {
  // The cast gives null both for an empty handle and for a wait object of another kind, so either
  // throws EBADF.
  auto* e = dynamic_cast<EventObject*>(h.get());
  if (!e) throw CGettingLastException(EBADF, "");
  return e;
}

}  // namespace

void CEventHandle::CreateEvent(bool manual) {
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  if (!name_.empty()) {
    // A new name gets an empty entry here, whose lock() is null, and creation goes on below. An
    // event that is found keeps its own reset mode, whatever manual says.
    if (auto existing = Names()[name_].lock()) {
      holder_.Set(existing);
      return;
    }
  }
  auto e = std::make_shared<EventObject>(manual);
  if (!name_.empty()) Names()[name_] = e;
  holder_.Set(e);
}

void CEventHandle::Create() { CreateEvent(false); }
void CEventHandle::CreateManual() { CreateEvent(true); }

HANDLE CEventHandle::Open(const std::string& name) {
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  auto it = Names().find(name);
  if (name.empty() || it == Names().end() || it->second.expired()) throw CGettingLastException(ENOENT, "");
  return it->second.lock();
}

void CEventHandle::Set() {
  EventObject* e = Event(handle());
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  e->Set();
  detail::NotifyWaiters();
}

void CEventHandle::Reset() {
  EventObject* e = Event(handle());
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  e->Reset();
}

void CEventHandle::Pulse() {
  EventObject* e = Event(handle());
  std::lock_guard<std::mutex> g(detail::WaitMutex());
  e->Pulse();
  detail::NotifyWaiters();
}

bool CEventHandle::Wait(uint32_t ms, Clock& clock) const { return WaitOne(handle(), ms, clock); }

int CEventHandle::WaitEither(const HANDLE& other, uint32_t ms, Clock& clock) const {
  HANDLE both[2] = {handle(), other};
  return WaitAny(2, both, ms, clock);
}

int CEventHandle::WaitBoth(const HANDLE& other, uint32_t ms, Clock& clock) const {
  HANDLE both[2] = {handle(), other};
  return WaitAll(2, both, ms, clock);
}

}  // namespace dvr::tavik
