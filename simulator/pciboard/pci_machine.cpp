/*
 * Runs simulated capture boards on one pump thread, which takes items from a heap ordered by time
 * and runs each under a recursive guard. Frame clocks, time-outs, scheduled events and the sweep
 * that ends timed-out waits all go through Schedule(), while register, port and interrupt calls
 * take the guard directly. Time on the pump is the running item's own due time; on other threads
 * it is the clock's. Threads in WaitEvent sleep on per-event counters under a separate mutex. The
 * queue lock may be taken while holding the guard but never the other way round, which is why the
 * pump lets go of it before running an item.
 */
#include "pci_machine.h"

#include <pthread.h>

#include <algorithm>
#include <array>

#include "sim_board.h"

namespace dvr::sim {

PciMachine::PciMachine(Clock& clock, std::vector<uint32_t> models, std::shared_ptr<Scenario> scenario,
                       bool ntsc)
    : clock_(clock), scenario_(scenario ? std::move(scenario) : std::make_shared<Scenario>()) {
  // Chosen so that ScenarioMs() starts at the scenario's elapsed time: with the clock at 5000 ms
  // and 1200 ms elapsed the origin is 3800, and at 6000 ms ScenarioMs() gives 2200.
  origin_ms_ = clock_.NowMs() - scenario_->Elapsed(clock_);
  sim_us_ = clock_.NowMs() * 1000;
  for (uint32_t model : models) {
    const velmar2d::ModelInfo* info = velmar2d::FindModel(model);
    // Unknown models and those past the eighth board are skipped, so a board's index is its place
    // among the accepted ones, not in `models`.
    if (info == nullptr || boards_.size() >= 8) continue;
    boards_.push_back(std::make_unique<SimBoard>(*this, *info, static_cast<int>(boards_.size()), ntsc));
  }
  StartFrameClocks();
  // Started last, as the pump uses the boards, the queue and sim_us_ as soon as it runs.
  pump_ = std::thread([this] { Pump(); });
}

PciMachine::~PciMachine() { Stop(); }

void PciMachine::Stop() {
  {
    std::lock_guard<std::mutex> g(q_mu_);
    // Set under q_mu_ so that the pump cannot test it, miss the change and then go to sleep after
    // the notification has passed.
    stop_ = true;
  }
  q_cv_.notify_all();
  {
    std::lock_guard<std::mutex> g(ev_mu_);  // their time-outs will never run
    events_stopped_ = true;
    for (auto& [handle, event] : events_) event->cv.notify_all();
  }
  // An item on the pump may call this; a thread cannot join itself, so there the pump just ends
  // after that item. On a repeated call the thread is no longer joinable.
  if (pump_.joinable() && std::this_thread::get_id() != pump_id_.load()) pump_.join();
}

// Decoder 2 of board 1 first ticks one field period plus 1300 * 2 + 500 * 1 = 3100 us after the
// start. The items hold raw board pointers, which relies on boards_ not changing after
// construction.
void PciMachine::StartFrameClocks() {
  for (auto& board : boards_) {
    SimBoard* b = board.get();
    for (int d = 0; d < b->info.decoders; ++d) {
      // Each decoder's clock runs on its own phase, as free-running cameras do.
      ScheduleField(b, d, sim_us_ + b->FieldPeriodUs() + 1300 * d + 500 * b->index);
    }
    if (b->info.osd) ScheduleOsd(b, sim_us_ + 33000);
  }
}

void PciMachine::ScheduleField(SimBoard* b, int d, int64_t at) {
  b->decoders[d].tick_at_us = at;
  Schedule(at, [b, d] {
    b->FieldTick(d);
    SimDecoder& dec = b->decoders[d];
    // Counted from the tick's due time, not from the time it got to run, so a late pump does not
    // make the field rate drift.
    const int64_t next = dec.tick_at_us + b->FieldPeriodUs();
    if (b->Quiet(d)) {  // until a register write wakes it (SimBoard::WakeDecoders)
      // The time of the tick that is not queued is still stored, so the decoder's phase stays
      // known while it sleeps.
      dec.tick_at_us = next;
      dec.asleep = true;
      return;
    }
    b->m.ScheduleField(b, d, next);
  });
}

void PciMachine::InjectFrameInterrupt(size_t board, int d, int64_t delay_us) {
  if (board >= boards_.size() || d < 0 || d >= boards_[board]->info.decoders) return;
  SimBoard* b = boards_[board].get();
  Schedule(NowUs() + delay_us, [b, d] { b->FrameInterrupt(d); });
}

void PciMachine::ScheduleOsd(SimBoard* b, int64_t at) {
  b->osd_at_us = at;
  Schedule(at, [b] {
    b->OsdTick();
    // Like the field clocks, the period is added to the due time, so delays do not add up.
    b->m.ScheduleOsd(b, b->osd_at_us + 33000);
  });
}

// Queues `run` for the pump and returns a handle for cancelling. Items due at the same time run in
// the order they were queued, because Item compares the sequence number next.
uint32_t PciMachine::Schedule(int64_t at_us, std::function<void()> run) {
  std::lock_guard<std::mutex> g(q_mu_);
  const uint32_t handle = next_handle_++;
  // 0 is kept out of use on wrap-around: it means "no item" in taken_ and is ignored by
  // CancelTimeout.
  if (next_handle_ == 0) next_handle_ = 1;
  queue_.push_back(Item{at_us, next_seq_++, handle, std::move(run)});
  std::push_heap(queue_.begin(), queue_.end(), std::greater<Item>());
  // The pump waits for the earliest item: only a new earliest one concerns it.
  if (queue_.front().handle == handle) q_cv_.notify_all();
  return handle;
}

// Consumes the mark, so one cancellation stops one item. The list's order carries no meaning,
// which lets the last entry fill the gap.
bool PciMachine::Uncancel(uint32_t handle) {
  const auto it = std::find(cancelled_.begin(), cancelled_.end(), handle);
  if (it == cancelled_.end()) return false;
  *it = cancelled_.back();
  cancelled_.pop_back();
  return true;
}

bool PciMachine::Pending(uint32_t handle) const {
  // A taken item has left the queue but may still be waiting for the guard, and can be cancelled
  // until it starts.
  if (handle == taken_) return true;
  return std::any_of(queue_.begin(), queue_.end(), [&](const Item& i) { return i.handle == handle; });
}

// Each round either sleeps until the earliest item is due or runs that one item. q_mu_ is held
// except while sleeping, running an item or asking `may_advance`.
void PciMachine::Pump() {
  pump_id_ = std::this_thread::get_id();
  pthread_setname_np(pthread_self(), "sim pci");  // as tools and the benchmarks see it
  std::unique_lock<std::mutex> lock(q_mu_);
  while (!stop_) {
    if (queue_.empty()) {
      idle_cv_.notify_all();
      q_cv_.wait(lock);
      continue;
    }
    // Rounded up to the clock's milliseconds so that nothing runs early: an item at 33300 us is
    // due at 34 ms, not 33.
    const int64_t due_ms = (queue_.front().at_us + 999) / 1000;
    if (clock_.NowMs() < due_ms) {
      idle_cv_.notify_all();
      if (ahead_) {
        StepAhead(lock, due_ms);
        continue;
      }
      // Re-check on every change of the queue, of stop or of running ahead,
      // and as time passes.
      const uint64_t seq = next_seq_, pokes = pokes_;
      clock_.WaitUntil(lock, q_cv_, due_ms, [&] { return stop_ || next_seq_ != seq || pokes_ != pokes; });
      continue;
    }
    std::pop_heap(queue_.begin(), queue_.end(), std::greater<Item>());
    Item item = std::move(queue_.back());
    queue_.pop_back();
    // Cancelling only marks an item, so it is dropped here when its turn comes, before it can move
    // machine time.
    if (Uncancel(item.handle)) continue;
    // Machine time never goes back: an item due at 5000 us but taken after one at 7000 us runs
    // with the time still at 7000.
    if (item.at_us > sim_us_.load(std::memory_order_relaxed)) sim_us_.store(item.at_us, std::memory_order_relaxed);
    busy_ = true;
    taken_ = item.handle;
    // q_mu_ must be free before waiting for the guard. A thread holding the guard may call
    // Schedule or CancelTimeout, and each would then wait for the other.
    lock.unlock();
    {
      std::lock_guard<std::recursive_mutex> cpu(cpu_);
      // A guard holder may have cancelled the item while we waited for the
      // guard (a driver going away): once it lets go, the item must not run.
      bool cancelled = false;
      {
        std::lock_guard<std::mutex> g(q_mu_);
        taken_ = 0;  // it has not run until now
        cancelled = Uncancel(item.handle);
      }
      if (!cancelled) item.run();
    }
    // No lock is needed: pulsed_ belongs to this thread, and the counts were already raised under
    // ev_mu_, so a waiter that checks late sees the pulse anyway.
    for (auto& event : pulsed_) event->cv.notify_all();
    pulsed_.clear();
    lock.lock();
    // idle_cv_ is not notified here, as the next item may be due already; the loop does so once it
    // finds nothing to run.
    busy_ = false;
  }
  // Lets threads in SyncWithClock or RunAhead see stop_ and return.
  idle_cv_.notify_all();
}

void PciMachine::StepAhead(std::unique_lock<std::mutex>& lock, int64_t due_ms) {
  const std::shared_ptr<const Ahead> ahead = ahead_;
  // Read before the lock is let go, so that a poke or a new item arriving while `may_advance` runs
  // ends the pause below at once instead of being lost.
  const uint64_t pokes = pokes_, seq = next_seq_;
  asking_ = true;
  lock.unlock();
  // `ahead` is this function's own reference, so the callback stays alive even if RunAhead
  // replaces ahead_ meanwhile.
  const bool go = ahead->may_advance();
  if (go) {
    // Never further than the next item: everything due meanwhile runs first.
    const int64_t now = ahead->clock->NowMs();
    // With an item due at 50 ms, the clock at 20 ms and a limit of 10 ms this moves to 30 ms; the
    // pump comes back and asks again for each further step.
    ahead->clock->Advance(std::min(due_ms - now, ahead->max_step_ms));
  }
  lock.lock();
  asking_ = false;
  if (ahead_ != ahead) idle_cv_.notify_all();  // RunAhead may wait for the old one to be done
  if (go) return;
  // Paused until a poke, a new earliest item, a change of mode or stop.
  paused_ = true;
  q_cv_.wait(lock, [&] { return stop_ || pokes_ != pokes || next_seq_ != seq || ahead_ != ahead; });
  paused_ = false;
}

void PciMachine::RunAhead(VirtualClock* clock, int64_t max_step_ms, std::function<bool()> may_advance) {
  std::shared_ptr<const Ahead> ahead;
  if (clock != nullptr && may_advance) {
    if (static_cast<Clock*>(clock) != &clock_) return;  // only the machine's own clock
    // At least 1 ms per step, since a step of 0 would leave the clock standing while the pump
    // loops.
    ahead = std::make_shared<const Ahead>(Ahead{clock, std::max<int64_t>(max_step_ms, 1), std::move(may_advance)});
  }
  std::unique_lock<std::mutex> lock(q_mu_);
  ahead_ = std::move(ahead);
  // Counted as a poke because a pump sleeping on the clock watches pokes_ and not ahead_; without
  // it the new mode would go unnoticed until the next item.
  ++pokes_;
  q_cv_.notify_all();
  // The old `may_advance` is not called any more once this returns.
  if (std::this_thread::get_id() != pump_id_.load()) idle_cv_.wait(lock, [&] { return !asking_ || stop_; });
}

void PciMachine::Poke() {
  {
    std::lock_guard<std::mutex> g(q_mu_);
    // Counted even when the pump is not paused: it may be inside `may_advance` and about to pause
    // on an answer that is now out of date.
    ++pokes_;
    if (!paused_) return;  // a pump that is not paused asks again anyway
  }
  q_cv_.notify_all();
}

bool PciMachine::Paused() {
  std::lock_guard<std::mutex> g(q_mu_);
  return paused_;
}

bool PciMachine::Busy() {
  std::lock_guard<std::mutex> g(q_mu_);
  return busy_;
}

// Must not be called from a pump item, where busy_ stays set until the item returns, nor with the
// guard held while something is due, as the pump needs the guard to finish.
void PciMachine::SyncWithClock() {
  // Read once, so the wait is for what is due at the time of the call, even if the clock moves on
  // meanwhile.
  const int64_t now = clock_.NowMs();
  std::unique_lock<std::mutex> lock(q_mu_);
  const auto idle = [&] {
    return stop_ || (!busy_ && (queue_.empty() || (queue_.front().at_us + 999) / 1000 > now));
  };
  // Nothing due: the pump sleeps on, not woken only to find that out.
  if (idle()) return;
  // The pump may have looked at the time just before it moved: wake it.
  q_cv_.notify_all();
  idle_cv_.wait(lock, idle);
}

// On the pump this is the due time of the running item, to the microsecond, so delays counted from
// it do not include the pump's lateness. Other threads get the clock, in whole milliseconds.
int64_t PciMachine::NowUs() {
  if (std::this_thread::get_id() == pump_id_.load()) return sim_us_.load(std::memory_order_relaxed);
  return clock_.NowMs() * 1000;
}

int64_t PciMachine::NowMs() { return NowUs() / 1000; }
int64_t PciMachine::ScenarioMs() { return NowMs() - origin_ms_; }
void PciMachine::SleepMs(int64_t ms) { clock_.SleepMs(ms); }

// --- registers

SimBoard* PciMachine::BoardAt(uint32_t address, uint32_t* chip, uint32_t* offset) {
  // Each board has a 64 KB window with 4 KB per bridge: 0xE0012104 is board 1, chip 2, offset
  // 0x104.
  if (address < 0xE0000000u) return nullptr;
  const uint32_t b = (address - 0xE0000000u) / 0x10000u;
  const uint32_t rest = (address - 0xE0000000u) % 0x10000u;
  if (b >= boards_.size() || rest / 0x1000u >= boards_[b]->bridges.size()) return nullptr;
  *chip = rest / 0x1000u;
  *offset = rest % 0x1000u;
  // Only the first 0x200 bytes of a bridge's window hold registers, and accesses must be 32-bit
  // aligned.
  if (*offset >= 0x200 || (*offset & 3)) return nullptr;
  return boards_[b].get();
}

uint32_t PciMachine::ReadRegister32(uint32_t address) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  uint32_t chip, offset;
  SimBoard* b = BoardAt(address, &chip, &offset);
  // All ones is what a PCI read returns when no device answers. Writes to such an address are
  // dropped.
  return b ? b->ReadRegister(chip, offset) : 0xFFFFFFFF;
}

void PciMachine::WriteRegister32(uint32_t address, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  uint32_t chip, offset;
  if (SimBoard* b = BoardAt(address, &chip, &offset)) b->WriteRegister(chip, offset, value);
}

// The guard is recursive, so code called from a pump item, which already runs under it, can enter
// again. Each enter needs a leave on the same thread.
void PciMachine::GuardEnter() { cpu_.lock(); }
void PciMachine::GuardLeave() { cpu_.unlock(); }

// --- interrupts

uint32_t PciMachine::ConnectIrq(uint32_t irq, bool sharable, IrqHandler handler) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  // A line is shared only if the newcomer and those already on it all allow it; otherwise the
  // connection is refused with 0.
  for (const auto& [h, i] : irqs_) {
    if (i.irq == irq && (!sharable || !i.sharable)) return 0;
  }
  const uint32_t handle = next_irq_handle_++;
  // Connected masked: RaiseIrq skips the handler until UnmaskIrq is called.
  irqs_[handle] = Irq{irq, sharable, true, std::move(handler)};
  return handle;
}

void PciMachine::UnmaskIrq(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  if (auto it = irqs_.find(handle); it != irqs_.end()) it->second.masked = false;
}

void PciMachine::MaskIrq(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  if (auto it = irqs_.find(handle); it != irqs_.end()) it->second.masked = true;
}

void PciMachine::ReleaseIrq(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  irqs_.erase(handle);
}

// Nothing to acknowledge, since RaiseIrq calls the handlers directly and keeps no in-service
// state.
void PciMachine::EndOfInterrupt(uint32_t) {}

// Calls the unmasked handlers of a line in the order they were connected until one returns true to
// claim the interrupt. It reads irqs_ without locking, so the caller must hold the guard.
void PciMachine::RaiseIrq(uint32_t irq) {
  // The handlers are called from copies (one may release its line), held
  // here without allocating for the few a line has.
  constexpr size_t kHeld = 4;
  std::array<std::pair<uint32_t, IrqHandler>, kHeld> held;
  std::vector<std::pair<uint32_t, IrqHandler>> more;
  size_t count = 0;
  for (const auto& [h, i] : irqs_) {
    if (i.irq != irq || i.masked) continue;
    if (count < kHeld) {
      held[count++] = {h, i.handler};
    } else {
      more.emplace_back(h, i.handler);
    }
  }
  for (size_t k = 0; k < count; ++k) {
    if (held[k].second(held[k].first)) return;
  }
  for (auto& [h, handler] : more) {
    if (handler(h)) return;
  }
}

// --- time-outs and scheduled events

uint32_t PciMachine::SetTimeout(int64_t ms, std::function<void()> callback) {
  return Schedule(NowUs() + ms * 1000, std::move(callback));
}

// Called with the guard held, this makes sure an item that has not started will not run, because
// the pump checks the mark again once it has the guard. Without the guard the item may be starting
// at that moment.
void PciMachine::CancelTimeout(uint32_t handle) {
  std::lock_guard<std::mutex> g(q_mu_);
  // One that has run leaves no mark.
  if (handle != 0 && Pending(handle) && std::find(cancelled_.begin(), cancelled_.end(), handle) == cancelled_.end()) {
    cancelled_.push_back(handle);
  }
}

uint32_t PciMachine::ScheduleEvent(std::function<void()> callback) {
  // Due at once but never run inline: it takes its turn on the pump after items already queued for
  // the same time.
  return Schedule(NowUs(), std::move(callback));
}

// --- events

uint32_t PciMachine::CreateEvent() {
  std::lock_guard<std::mutex> g(ev_mu_);
  const uint32_t h = next_event_++;
  events_[h] = std::make_shared<Event>();
  return h;
}

void PciMachine::CloseEvent(uint32_t handle) {
  std::lock_guard<std::mutex> g(ev_mu_);
  auto it = events_.find(handle);
  if (it == events_.end()) return;
  // Waiters hold their own reference to the event, so it outlives its removal from the map; this
  // flag is what ends their waits.
  it->second->closed = true;
  it->second->cv.notify_all();
  events_.erase(it);
}

void PciMachine::PulseEvent(uint32_t handle) {
  std::lock_guard<std::mutex> g(ev_mu_);
  auto it = events_.find(handle);
  if (it == events_.end()) return;
  // A count rather than a flag, so that a pulse between EventCount and WaitEvent is not lost: a
  // caller that read 4 finds 5 and returns at once.
  ++it->second->count;
  if (std::this_thread::get_id() == pump_id_.load()) {
    pulsed_.push_back(it->second);  // woken when the guard is free
  } else {
    it->second->cv.notify_all();
  }
}

void PciMachine::ResetEvent(uint32_t) {}  // pulses leave nothing set

uint64_t PciMachine::EventCount(uint32_t handle) {
  std::lock_guard<std::mutex> g(ev_mu_);
  auto it = events_.find(handle);
  return it == events_.end() ? 0 : it->second->count;
}

// Returns true only for a pulse beyond `seen` that was not cancelled; a time-out, a closed or
// unknown event and a stopped machine give false. `cancelled` runs with ev_mu_ held, so it must
// not call the event functions.
bool PciMachine::WaitEvent(uint32_t handle, uint64_t seen, int64_t timeout_ms,
                           const std::function<bool()>& cancelled) {
  std::shared_ptr<Event> event;
  {
    std::lock_guard<std::mutex> g(ev_mu_);
    auto it = events_.find(handle);
    if (it == events_.end() || events_stopped_) return false;
    event = it->second;
  }
  // The time-out runs on machine time: the waiter sleeps until its event, a
  // wake or the sweep that finds its time-out passed, one wake-up per pulse
  // and none per tick of the clock.
  Waiter self{NowUs() + timeout_ms * 1000, event.get()};
  bool sweep = false;
  std::unique_lock<std::mutex> lock(ev_mu_);
  // `self` lives on this thread's stack, so it has to be taken off the list before returning,
  // whichever way the wait ends.
  waiters_.push_back(&self);
  // A new sweep is queued only when none is pending or this time-out comes before it; a later
  // deadline is picked up by the sweep already queued.
  if (sweep_at_us_ < 0 || self.deadline_us < sweep_at_us_) {
    sweep_at_us_ = self.deadline_us;
    sweep = true;
  }
  if (sweep) {
    lock.unlock();  // q_mu_ is never taken under ev_mu_
    Schedule(self.deadline_us, [this] { ExpireWaits(); });
    lock.lock();
  }
  event->cv.wait(lock, [&] {
    return event->count > seen || event->closed || self.expired || events_stopped_ || cancelled();
  });
  // A pulse that arrives together with the time-out still counts, while cancellation overrides a
  // pulse.
  const bool pulsed = event->count > seen && !cancelled();
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
  return pulsed;
}

// Ends the waits whose time has passed and queues the next sweep. With deadlines at 30000 and
// 50000 us, the run at 30000 expires the first and sees to it that one follows at 50000.
void PciMachine::ExpireWaits() {
  const int64_t now = NowUs();
  int64_t next = -1;
  {
    std::lock_guard<std::mutex> g(ev_mu_);
    for (Waiter* w : waiters_) {
      // An expired waiter stays listed until its own thread wakes and removes it.
      if (w->expired) continue;
      if (w->deadline_us <= now) {
        w->expired = true;
        w->event->cv.notify_all();
      } else if (next < 0 || w->deadline_us < next) {
        next = w->deadline_us;
      }
    }
    // A sweep queued for later, no later than the next time-out, sees to the rest.
    if (sweep_at_us_ > now && (next < 0 || sweep_at_us_ <= next)) return;
    sweep_at_us_ = next;  // -1: none queued, the next wait queues one
  }
  // Queued after ev_mu_ is let go, because Schedule takes q_mu_.
  if (next >= 0) Schedule(next, [this] { ExpireWaits(); });
}

// Raises no count, so the waiters just look at their conditions again, `cancelled` among them, and
// sleep on if nothing has changed.
void PciMachine::WakeWaiters(uint32_t handle) {
  std::lock_guard<std::mutex> g(ev_mu_);
  if (auto it = events_.find(handle); it != events_.end()) it->second->cv.notify_all();
}

// --- PCI configuration space

void PciMachine::OutPort32(uint16_t port, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  // Port 0xCF8 selects a register and 0xCFC carries its data, with bit 31 as the enable. The
  // address 0x8000F850 selects bus 0, device 31, register 0x50; the function number is not looked
  // at.
  if (port == 0xCF8) {
    config_address_ = value;
    return;
  }
  if (port != 0xCFC || !(config_address_ & 0x80000000u)) return;
  const uint32_t bus = (config_address_ >> 16) & 0xFF, dev = (config_address_ >> 11) & 0x1F;
  const uint32_t reg = config_address_ & 0xFC;
  for (HostBridge& h : host_bridges_) {
    // Register 0x50 of an added host bridge is the only writable configuration register; other
    // writes are dropped.
    if (h.bus == bus && h.device == dev && reg == 0x50) h.reg50 = value;
  }
}

uint32_t PciMachine::InPort32(uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  if (port != 0xCFC || !(config_address_ & 0x80000000u)) return 0xFFFFFFFF;
  return ConfigRead((config_address_ >> 16) & 0xFF, (config_address_ >> 11) & 0x1F, config_address_ & 0xFC);
}

// Absent devices read as all ones, while unmodelled registers of a present device read as 0. The
// guard is taken here too because tests call this directly, not only through InPort32.
uint32_t PciMachine::ConfigRead(uint32_t bus, uint32_t dev, uint32_t reg) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  for (const HostBridge& h : host_bridges_) {
    if (h.bus == bus && h.device == dev) {
      if (reg == 0) return 0x244E8086;
      return reg == 0x50 ? h.reg50 : 0;
    }
  }
  // Capture boards sit on bus 1, four device numbers per board.
  if (bus != 1 || dev / 4 >= boards_.size()) return 0xFFFFFFFF;
  SimBoard& b = *boards_[dev / 4];
  // Device 6 on bus 1 is bridge 2 of board 1.
  const uint32_t bridge = dev % 4;
  if (bridge >= b.bridges.size()) return 0xFFFFFFFF;
  switch (reg) {
    case 0x00: return velmar2d::kBridgeVendor | static_cast<uint32_t>(velmar2d::kBridgeDevice) << 16;
    case 0x10: return b.WindowBase(bridge);
    case 0x2C:
      return velmar2d::kSubsystemVendor | static_cast<uint32_t>(velmar2d::SubsystemId(b.info.model, bridge)) << 16;
    // The low byte is the interrupt line and the next one the pin, where 1 means INTA#.
    case 0x3C: return b.bridges[bridge].irq | 0x0100;
    default: return 0;
  }
}

void PciMachine::AddHostBridge(uint32_t bus, uint32_t device) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  host_bridges_.push_back({bus, device, 0x00000010});
}

// --- DMA memory

uint32_t PciMachine::MapDmaMemory(void* memory, uint32_t bytes) {
  std::lock_guard<std::mutex> g(mem_mu_);
  // 0 reports failure and cannot be a real address, as regions start at 0x10000000.
  if (memory == nullptr || bytes == 0 || next_bus_ > 0xF0000000u - bytes) return 0;
  const uint32_t bus = next_bus_;
  memory_[bus] = Region{static_cast<uint8_t*>(memory), bytes};
  // Rounded up to whole 4 KB pages: 0x1234 bytes take 0x2000, and with the guard page the next
  // region starts 0x3000 further on. Addresses are not reused after unmapping, so a stale one
  // finds no region.
  next_bus_ += (bytes + 0xFFFu) & ~0xFFFu;
  next_bus_ += 0x1000;  // a guard page between regions
  return bus;
}

void PciMachine::UnmapDmaMemory(uint32_t bus_address) {
  std::lock_guard<std::recursive_mutex> cpu(cpu_);  // no DMA runs while a region goes
  // Waits for a write that OutsideGuard is running with the guard let go; the guard alone would
  // not hold the region until it ends.
  std::lock_guard<std::mutex> dma(dma_mu_);
  std::lock_guard<std::mutex> g(mem_mu_);
  memory_.erase(bus_address);
}

void PciMachine::OutsideGuard(const std::function<void()>& write) {
  std::unique_lock<std::mutex> dma(dma_mu_);  // taken under the guard, as the lock order says
  // dma_mu_ is already held here, so there is no gap in which a region could be unmapped before
  // `write` uses its pointer. A single unlock frees the guard only if it was held once.
  cpu_.unlock();
  write();
  dma.unlock();  // before the guard is taken again: never dma_mu_ before cpu_
  cpu_.lock();
}

// Gives the memory behind a bus address, or null unless the range lies within one region. The
// pointer holds only while the region stays mapped, which the guard or dma_mu_ ensures.
uint8_t* PciMachine::DmaTarget(uint32_t bus_address, uint32_t bytes) {
  std::lock_guard<std::mutex> g(mem_mu_);
  // Finds the first region starting past the address; the one before it is the only candidate.
  auto it = memory_.upper_bound(bus_address);
  if (it == memory_.begin()) return nullptr;
  --it;
  const uint64_t offset = static_cast<uint64_t>(bus_address) - it->first;
  // Summed in 64 bits so that a large length cannot wrap. In a region of 0x1000 bytes, offset
  // 0xF00 with 0x200 bytes ends at 0x1100 and is refused.
  if (offset + bytes > it->second.bytes) return nullptr;
  return it->second.memory + offset;
}

bool PciMachine::DmaRangeValid(uint32_t bus_address, uint32_t bytes) {
  return DmaTarget(bus_address, bytes) != nullptr;
}

// --- inspection

void PciMachine::DebugPrint(const std::string& text) {
  std::lock_guard<std::mutex> g(log_mu_);
  // Keeps the first 100000 lines and drops later ones, which bounds the memory of a long run.
  if (log_.size() < 100000) log_.push_back(text);
}

std::vector<std::string> PciMachine::DebugLines() {
  std::lock_guard<std::mutex> g(log_mu_);
  return log_;
}

size_t PciMachine::BoardCount() const { return boards_.size(); }

uint8_t PciMachine::DecoderRegister(size_t board, int decoder, int reg) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  // The at() calls throw std::out_of_range for an index that does not exist; the other inspectors
  // check the board index the same way.
  return boards_.at(board)->decoders.at(decoder).regs.at(reg);
}

uint32_t PciMachine::DecoderWrites(size_t board, int decoder, int reg) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  return boards_.at(board)->decoders.at(decoder).writes.at(reg);
}

std::string PciMachine::OsdLine(size_t board, int chip, int line) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  const auto& text = boards_.at(board)->osd.at(chip).text[line];
  // Returns 25 characters whatever they are, as the stored line is not read as a terminated
  // string.
  return std::string(reinterpret_cast<const char*>(text), 25);
}

uint16_t PciMachine::RelayOutputs(size_t board) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  return boards_.at(board)->relays;
}

uint16_t PciMachine::MuxRegister(size_t board) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  return boards_.at(board)->f0;
}

uint32_t PciMachine::WatchdogValue(size_t board) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  return boards_.at(board)->watchdog;
}

uint32_t PciMachine::TvOutCamera(size_t board) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  return boards_.at(board)->tv_out;
}

bool PciMachine::FpgaConfigured(size_t board) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  return boards_.at(board)->configured;
}

int PciMachine::FieldParity(size_t board, int decoder) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  SimBoard& b = *boards_.at(board);
  // A decoder the board does not have gives 0, whereas an unknown board throws.
  return decoder >= 0 && decoder < b.info.decoders ? b.Parity(decoder) : 0;
}

uint64_t PciMachine::DmaFrames(size_t board, int camera) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  return boards_.at(board)->dma_frames.at(camera);
}

uint64_t PciMachine::DmaFramesOf(size_t board, uint32_t cameras) {
  std::lock_guard<std::recursive_mutex> g(cpu_);
  uint64_t n = 0;
  for (int k = 0; k < 16; ++k) {
    // A mask of 0x5 adds up cameras 0 and 2; bits from 16 up are ignored. The sum is taken under
    // one hold of the guard, so it belongs to a single moment.
    if (cameras >> k & 1) n += boards_.at(board)->dma_frames[k];
  }
  return n;
}

}  // namespace dvr::sim
