#pragma once
// What the driver needs of the machine it runs on: register and DMA memory
// access, the guard against its own interrupt handlers, interrupt lines,
// time-outs, events, PCI configuration ports and a debug output. The
// simulated capture board implements it; nothing else in the driver touches
// the machine.
#include <cstdint>
#include <functional>
#include <string>

namespace velmar2d {

class DriverPlatform {
 public:
  virtual ~DriverPlatform() = default;

  // 32-bit access to a bridge register at a linear address (window base +
  // offset). An address that maps to no register reads 0xFFFFFFFF.
  virtual uint32_t ReadRegister32(uint32_t linear_address) = 0;
  virtual void WriteRegister32(uint32_t linear_address, uint32_t value) = 0;
  // True when [bus_address, bus_address + bytes) is memory a DMA may write.
  virtual bool DmaRangeValid(uint32_t bus_address, uint32_t bytes) = 0;

  // The guard: while held, no interrupt handler, time-out or scheduled
  // event of this machine runs. Re-entrant.
  virtual void GuardEnter() = 0;
  virtual void GuardLeave() = 0;

  // Interrupt lines. Connect returns a non-zero handle, or 0 when the line
  // cannot be had (exclusively, or at all). The handler gets the handle and
  // answers true when the interrupt was its own.
  using IrqHandler = std::function<bool(uint32_t handle)>;
  virtual uint32_t ConnectIrq(uint32_t irq, bool sharable, IrqHandler handler) = 0;
  virtual void UnmaskIrq(uint32_t handle) = 0;
  virtual void MaskIrq(uint32_t handle) = 0;
  virtual void ReleaseIrq(uint32_t handle) = 0;
  virtual void EndOfInterrupt(uint32_t handle) = 0;

  // One-shot time-out after `ms`; returns a non-zero handle.
  virtual uint32_t SetTimeout(int64_t ms, std::function<void()> callback) = 0;
  // Called under the guard, the callback never runs afterwards, even when
  // it was due and only waited for the guard.
  virtual void CancelTimeout(uint32_t handle) = 0;
  // Runs `callback` soon, outside the interrupt; returns a non-zero handle
  // that CancelTimeout also cancels.
  virtual uint32_t ScheduleEvent(std::function<void()> callback) = 0;

  // Events the client creates and the driver pulses. Unknown handles are
  // ignored.
  virtual uint32_t CreateEvent() = 0;
  virtual void CloseEvent(uint32_t handle) = 0;
  virtual void PulseEvent(uint32_t handle) = 0;
  virtual void ResetEvent(uint32_t handle) = 0;
  // Count of pulses so far (0 for an unknown handle).
  virtual uint64_t EventCount(uint32_t handle) = 0;
  // Waits until the event's count passes `seen`, `cancelled()` holds, or
  // `timeout_ms` of machine time pass. Returns true when pulsed.
  virtual bool WaitEvent(uint32_t handle, uint64_t seen, int64_t timeout_ms,
                         const std::function<bool()>& cancelled) = 0;
  // Wakes every waiter of the event so that it re-checks `cancelled`.
  virtual void WakeWaiters(uint32_t handle) = 0;

  // Milliseconds of machine time (the time of the interrupt being served).
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;

  // PCI configuration mechanism 1 ports (0xCF8 address, 0xCFC data).
  virtual void OutPort32(uint16_t port, uint32_t value) = 0;
  virtual uint32_t InPort32(uint16_t port) = 0;

  virtual void DebugPrint(const std::string& text) = 0;

  // Host side of the client: buffer memory for DMA and the board list.
  // Registers `bytes` of client memory for DMA; returns its bus address (0 on failure).
  virtual uint32_t MapDmaMemory(void* memory, uint32_t bytes) = 0;
  virtual void UnmapDmaMemory(uint32_t bus_address) = 0;
};

// Holds the platform guard for a scope.
class GuardHold {
 public:
  explicit GuardHold(DriverPlatform& p) : p_(p) { p_.GuardEnter(); }
  ~GuardHold() { p_.GuardLeave(); }
  GuardHold(const GuardHold&) = delete;
  GuardHold& operator=(const GuardHold&) = delete;

 private:
  DriverPlatform& p_;
};

}  // namespace velmar2d
