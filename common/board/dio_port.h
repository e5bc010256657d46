#pragma once
// The USB digital I/O box as the board classes use it: open and close, beeper
// and watchdog use, 16 inputs and 16 outputs, and its clock.
#include <cstdint>

#include "base/systemtime.h"

namespace dvr::board {

class DioPort {
 public:
  virtual ~DioPort() = default;
  virtual bool IsOpen() = 0;
  virtual uint32_t Open() = 0;   // 0 on success
  virtual uint32_t Close() = 0;  // 0 on success
  virtual uint32_t SetBeep(uint32_t on) = 0;
  virtual uint32_t SetWatchDog(uint32_t on) = 0;
  virtual uint16_t Inputs() = 0;  // bit n = input n set
  virtual uint32_t SetOutputs(uint16_t word) = 0;  // 0 on success
  virtual uint32_t SetClock(const SYSTEMTIME& time) = 0;  // 0 on success
  virtual SYSTEMTIME GetClock() = 0;  // the time of the box's last status
};

// The process's box through the digital I/O box library.
DioPort& ProcessDioPort();

}  // namespace dvr::board
