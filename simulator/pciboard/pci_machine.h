#pragma once
// A machine with simulated PCI capture boards: the PCI configuration space,
// the bridges' register windows (DMA, DEBI, I2C, GPIO, interrupts), the FPGA
// on each board's DEBI bus with its board registers, the video decoders on
// I2C, 16 cameras per board, and one pump thread that runs the frame clocks,
// interrupts, time-outs and scheduled events in time order. It is the
// driver's platform.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "board_ids.h"
#include "driver_platform.h"
#include "scenario/scenario.h"

namespace dvr::sim {

struct SimBoard;

class PciMachine final : public velmar2d::DriverPlatform {
 public:
  // Boards by model (velmar2d::BoardModel), in slot order. Cameras are NTSC
  // (60 fields/s, 480 lines) unless `ntsc` is false (50 fields/s, 576 lines).
  // No scenario: every camera has its signal and nothing moves.
  PciMachine(Clock& clock, std::vector<uint32_t> models, std::shared_ptr<Scenario> scenario = nullptr,
             bool ntsc = true);
  ~PciMachine() override;
  PciMachine(const PciMachine&) = delete;
  PciMachine& operator=(const PciMachine&) = delete;

  // Stops the pump: nothing runs on the machine's time afterwards, and event
  // waits end. The destructor does it too.
  void Stop();

  // --- for tests and tools
  Clock& clock() { return clock_; }
  Scenario& scenario() { return *scenario_; }
  // Waits until everything due by the clock's present time has run.
  void SyncWithClock();
  // Lets the pump move the machine's clock (`clock` is that clock) itself:
  // while `may_advance()` holds, a pump with nothing due advances the clock
  // towards its next item, at most `max_step_ms` at a time, instead of
  // sleeping until another thread moves it; else it pauses until Poke(). For
  // tools that run the machine as fast as its users keep up, with nothing
  // else moving the clock meanwhile. `may_advance` runs on the pump with no
  // lock of the machine held. nullptr turns it off.
  void RunAhead(VirtualClock* clock, int64_t max_step_ms, std::function<bool()> may_advance);
  // Makes a paused pump ask `may_advance` again.
  void Poke();
  // Whether the pump is paused, `may_advance` having said no.
  bool Paused();
  // Whether the pump has taken an item and not finished it (it may be
  // waiting for the guard).
  bool Busy();
  // Adds a chipset bridge (8086:244E) at bus/device, for the host patch.
  void AddHostBridge(uint32_t bus, uint32_t device);
  uint32_t ConfigRead(uint32_t bus, uint32_t device, uint32_t reg);
  size_t BoardCount() const;
  uint8_t DecoderRegister(size_t board, int decoder, int reg);
  uint32_t DecoderWrites(size_t board, int decoder, int reg);
  std::string OsdLine(size_t board, int chip, int line);
  uint16_t RelayOutputs(size_t board);
  uint16_t MuxRegister(size_t board);  // board register 0xF0 as last written
  uint32_t WatchdogValue(size_t board);
  uint32_t TvOutCamera(size_t board);
  bool FpgaConfigured(size_t board);
  // The field a decoder of a board is in: 0 or 1, flipping at each field.
  int FieldParity(size_t board, int decoder);
  // Frames each camera (0-15) of a board has been captured into memory.
  uint64_t DmaFrames(size_t board, int camera);
  // The same for the cameras of `cameras` (bit k: camera k), together.
  uint64_t DmaFramesOf(size_t board, uint32_t cameras);
  std::vector<std::string> DebugLines();  // the driver's debug output so far
  // One extra frame interrupt of a decoder `delay_us` from now, with no
  // field behind it, as a glitching camera clock gives.
  void InjectFrameInterrupt(size_t board, int decoder, int64_t delay_us);

  // --- DriverPlatform
  uint32_t ReadRegister32(uint32_t linear_address) override;
  void WriteRegister32(uint32_t linear_address, uint32_t value) override;
  bool DmaRangeValid(uint32_t bus_address, uint32_t bytes) override;
  void GuardEnter() override;
  void GuardLeave() override;
  uint32_t ConnectIrq(uint32_t irq, bool sharable, IrqHandler handler) override;
  void UnmaskIrq(uint32_t handle) override;
  void MaskIrq(uint32_t handle) override;
  void ReleaseIrq(uint32_t handle) override;
  void EndOfInterrupt(uint32_t handle) override;
  uint32_t SetTimeout(int64_t ms, std::function<void()> callback) override;
  void CancelTimeout(uint32_t handle) override;
  uint32_t ScheduleEvent(std::function<void()> callback) override;
  uint32_t CreateEvent() override;
  void CloseEvent(uint32_t handle) override;
  void PulseEvent(uint32_t handle) override;
  void ResetEvent(uint32_t handle) override;
  uint64_t EventCount(uint32_t handle) override;
  bool WaitEvent(uint32_t handle, uint64_t seen, int64_t timeout_ms,
                 const std::function<bool()>& cancelled) override;
  void WakeWaiters(uint32_t handle) override;
  int64_t NowMs() override;
  void SleepMs(int64_t ms) override;
  void OutPort32(uint16_t port, uint32_t value) override;
  uint32_t InPort32(uint16_t port) override;
  void DebugPrint(const std::string& text) override;
  uint32_t MapDmaMemory(void* memory, uint32_t bytes) override;
  void UnmapDmaMemory(uint32_t bus_address) override;

  // Used by the board model.
  int64_t ScenarioMs();
  int64_t NowUs();
  bool Fault(const char* name) { return scenario_->FaultActive(name, ScenarioMs()); }
  uint8_t* DmaTarget(uint32_t bus_address, uint32_t bytes);
  void RaiseIrq(uint32_t irq);
  // Runs `write` (a bus master's memory writes) with the guard let go and the
  // DMA memory kept mapped. Only from a pump item, which holds the guard once.
  void OutsideGuard(const std::function<void()>& write);
  // Queues the decoder's next field tick at `at_us`; each tick queues the
  // next, unless it leaves the decoder asleep. Under the guard.
  void ScheduleField(SimBoard* b, int decoder, int64_t at_us);

 private:
  struct Item {
    int64_t at_us;
    uint64_t seq;
    uint32_t handle;
    std::function<void()> run;
    bool operator>(const Item& o) const { return at_us != o.at_us ? at_us > o.at_us : seq > o.seq; }
  };
  uint32_t Schedule(int64_t at_us, std::function<void()> run);
  void Pump();
  void StartFrameClocks();
  // The frame clocks' items capture only the board (and decoder): their
  // next time is kept on the board, and they are held without allocating.
  void ScheduleOsd(SimBoard* b, int64_t at_us);
  // Under q_mu_: whether the item `handle` is queued or taken and not yet
  // started; whether it was cancelled (and forgets that).
  bool Pending(uint32_t handle) const;
  bool Uncancel(uint32_t handle);
  SimBoard* BoardAt(uint32_t linear_address, uint32_t* chip, uint32_t* offset);

  Clock& clock_;
  std::shared_ptr<Scenario> scenario_;
  int64_t origin_ms_ = 0;

  // Lock order: cpu_ (the guard) before q_mu_; cpu_ before dma_mu_ before
  // mem_mu_; ev_mu_, mem_mu_, log_mu_ are leaves.
  std::recursive_mutex cpu_;
  std::mutex dma_mu_;  // held while DMA writes memory outside the guard
  std::vector<std::unique_ptr<SimBoard>> boards_;  // fixed after construction; state under cpu_
  uint32_t config_address_ = 0;                    // under cpu_
  struct HostBridge {
    uint32_t bus, device, reg50;
  };
  std::vector<HostBridge> host_bridges_;  // under cpu_
  struct Irq {
    uint32_t irq;
    bool sharable;
    bool masked;
    IrqHandler handler;
  };
  std::map<uint32_t, Irq> irqs_;  // under cpu_
  uint32_t next_irq_handle_ = 1;

  std::mutex q_mu_;
  std::condition_variable q_cv_;
  // The items not taken yet, a heap with the earliest first (std::greater).
  // A few dozen at most: the frame clocks, time-outs and events due.
  std::vector<Item> queue_;
  uint32_t taken_ = 0;                // the item the pump took and has not started, 0 none
  std::vector<uint32_t> cancelled_;   // items queued or taken, cancelled
  uint64_t next_seq_ = 0;
  uint32_t next_handle_ = 1;
  // Time of the item running or last run: written by the pump under q_mu_,
  // read by the pump's own items without it.
  std::atomic<int64_t> sim_us_{0};
  bool busy_ = false;       // an item is running
  bool stop_ = false;
  // Running ahead (RunAhead): the clock the pump moves, and when.
  struct Ahead {
    VirtualClock* clock;
    int64_t max_step_ms;
    std::function<bool()> may_advance;
  };
  std::shared_ptr<const Ahead> ahead_;  // under q_mu_; null: off
  uint64_t pokes_ = 0;                  // under q_mu_
  bool paused_ = false;                 // under q_mu_
  bool asking_ = false;                 // under q_mu_: the pump is in may_advance
  // One step of running ahead, with `lock` (q_mu_) held and let go meanwhile:
  // moves the clock towards `due_ms`, or pauses until a poke.
  void StepAhead(std::unique_lock<std::mutex>& lock, int64_t due_ms);
  std::condition_variable idle_cv_;

  // An event and its own waiters: a pulse wakes only them.
  struct Event {
    uint64_t count = 0;
    bool closed = false;
    std::condition_variable cv;
  };
  // A thread in WaitEvent: its time-out, in machine time. The waits' time-outs
  // are kept here and run by one sweep item on the pump, scheduled for the
  // earliest of them, instead of queueing and cancelling an item per wait.
  struct Waiter {
    int64_t deadline_us;
    Event* event;
    bool expired = false;
  };
  void ExpireWaits();  // the sweep item

  std::mutex ev_mu_;
  std::map<uint32_t, std::shared_ptr<Event>> events_;  // under ev_mu_
  std::vector<Waiter*> waiters_;                       // under ev_mu_
  int64_t sweep_at_us_ = -1;                           // under ev_mu_: the sweep queued, -1 none
  // Events the item running on the pump pulsed: their waiters are woken once
  // it has let go of the guard, so that they do not wake only to wait for it.
  std::vector<std::shared_ptr<Event>> pulsed_;  // pump thread only
  bool events_stopped_ = false;                        // under ev_mu_: no wait waits any more
  uint32_t next_event_ = 0x100;

  std::mutex mem_mu_;
  struct Region {
    uint8_t* memory;
    uint32_t bytes;
  };
  std::map<uint32_t, Region> memory_;
  uint32_t next_bus_ = 0x10000000;

  std::mutex log_mu_;
  std::vector<std::string> log_;

  std::atomic<std::thread::id> pump_id_{};
  std::thread pump_;
};

}  // namespace dvr::sim
