#pragma once
// Base of every PTZ camera protocol: the serial port with the framing, time-outs
// and write rule of its kind, and the operations with do-nothing defaults. A
// protocol turns one operation into its camera's frames and writes them.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "serial/serial_port.h"

namespace dvr::ptz {

enum class PtzOp : uint8_t {
  PanRight, PanLeft, TiltUp, TiltDown, RightUp, LeftUp, RightDown, LeftDown,
  ZoomIn, ZoomOut, FocusFar, FocusNear, Power, Light, AutoPan, Reserved, RightLimit, LeftLimit,
};

inline bool IsMove(PtzOp op) { return op <= PtzOp::LeftDown; }
inline bool IsDiagonal(PtzOp op) { return op >= PtzOp::RightUp && op <= PtzOp::LeftDown; }
inline bool IsLens(PtzOp op) { return op >= PtzOp::ZoomIn && op <= PtzOp::FocusNear; }

// One operation as a protocol sees it. Of the flag and the address only the low
// byte counts; the speeds are the settings' values, scaled by each protocol.
struct PtzRequest {
  PtzOp op;
  uint8_t flag;
  uint8_t address;
  uint32_t pan = 0;
  uint32_t tilt = 0;
  bool on() const { return flag != 0; }      // protocols taking any non-zero flag
  bool exact() const { return flag == 1; }   // protocols taking only 1 as a press
  uint8_t p() const { return uint8_t(pan); }
  uint8_t t() const { return uint8_t(tilt); }
};

// How a protocol reaches its port (framing, time-outs and write rule).
enum class PtzPortKind : uint8_t {
  Base,          // 8N1, write limit 1000 ms + 1000 ms/byte, bytes written as result
  Sync,          // 8N1, 4096-byte queues, 1000 ms + 5 ms/byte, receive purged before each frame
  SyncSmall,     // as Sync with 256-byte queues
  MarkParity,    // as Base with 8M1
  EvenParity,    // 8E1
  OddParity,     // 8O1
  TwoStopBits,   // 8N2
};

// What a protocol needs of its surroundings.
struct PtzContext {
  Clock* clock = &RealClock();  // waits between frames
  // The warning shown when a port cannot be opened (text, caption).
  std::function<void(const std::string&, const std::string&)> warn;
};

inline constexpr const char* kPortOpenFail = "P/T Port Open Fail!! ";

class CPtzProtocol {
 public:
  CPtzProtocol(PtzPortKind kind, const PtzContext& context);
  virtual ~CPtzProtocol();
  CPtzProtocol(const CPtzProtocol&) = delete;
  CPtzProtocol& operator=(const CPtzProtocol&) = delete;

  // Opens "COM<port & 0xFF>" at `baud` with this protocol's framing.
  bool Open(int port, int baud);

  int PanRight(int flag, int address, int pan) { return Do(PtzOp::PanRight, flag, address, pan, 0); }
  int PanLeft(int flag, int address, int pan) { return Do(PtzOp::PanLeft, flag, address, pan, 0); }
  int TiltUp(int flag, int address, int tilt) { return Do(PtzOp::TiltUp, flag, address, 0, tilt); }
  int TiltDown(int flag, int address, int tilt) { return Do(PtzOp::TiltDown, flag, address, 0, tilt); }
  int RightUp(int flag, int address, int pan, int tilt) { return Do(PtzOp::RightUp, flag, address, pan, tilt); }
  int LeftUp(int flag, int address, int pan, int tilt) { return Do(PtzOp::LeftUp, flag, address, pan, tilt); }
  int RightDown(int flag, int address, int pan, int tilt) { return Do(PtzOp::RightDown, flag, address, pan, tilt); }
  int LeftDown(int flag, int address, int pan, int tilt) { return Do(PtzOp::LeftDown, flag, address, pan, tilt); }
  int ZoomIn(int flag, int address) { return Do(PtzOp::ZoomIn, flag, address, 0, 0); }
  int ZoomOut(int flag, int address) { return Do(PtzOp::ZoomOut, flag, address, 0, 0); }
  int FocusFar(int flag, int address) { return Do(PtzOp::FocusFar, flag, address, 0, 0); }
  int FocusNear(int flag, int address) { return Do(PtzOp::FocusNear, flag, address, 0, 0); }
  int Power(int flag, int address) { return Do(PtzOp::Power, flag, address, 0, 0); }
  int Light(int flag, int address) { return Do(PtzOp::Light, flag, address, 0, 0); }
  int AutoPan(int flag, int address) { return Do(PtzOp::AutoPan, flag, address, 0, 0); }
  int Reserved(int flag, int address) { return Do(PtzOp::Reserved, flag, address, 0, 0); }
  int RightLimit(int flag, int address) { return Do(PtzOp::RightLimit, flag, address, 0, 0); }
  int LeftLimit(int flag, int address) { return Do(PtzOp::LeftLimit, flag, address, 0, 0); }

  // Any operation by its code (the named operations above end here).
  int Do(PtzOp op, int flag, int address, int pan, int tilt) {
    return Run({op, uint8_t(flag), uint8_t(address), uint32_t(pan), uint32_t(tilt)});
  }

  PtzPortKind port_kind() const { return kind_; }
  const serial::SerialPort& port() const { return port_; }

 protected:
  // The protocol's frames for one operation; the default writes nothing.
  virtual int Run(const PtzRequest&) { return 0; }

  // Writes one frame by the port's rule: synchronous ports purge the receive
  // queue first and give 1 on success, 0 on failure; the others give the number
  // of bytes written. `purge` false skips the purge of a synchronous port.
  int Send(std::span<const uint8_t> frame, bool purge = true);
  int Send(std::string_view text, bool purge = true);
  void Wait(int64_t ms) { context_.clock->SleepMs(ms); }

 private:
  PtzPortKind kind_;
  PtzContext context_;
  serial::SerialPort port_;
};

}  // namespace dvr::ptz
