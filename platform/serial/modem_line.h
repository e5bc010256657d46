#pragma once
// Line settings of a dial-up link from the list indexes that site records
// and CommunicationInfo hold:
//   speed      110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
//              56000, 57600, 115200, 128000, 256000
//   data bits  4, 5, 6, 7, 8
//   stop bits  1, 1.5, 2
//   parity     even, mark, none, odd, space
// Output flow control by CTS is on. What Linux cannot give: 4 data bits
// fail (a configure failure); 1.5 stop bits become 2 (a UART sends 1.5 for
// 5-bit words with the two-stop-bit setting); output flow by DSR is left out.
#include <cstdint>

#include "base/status.h"
#include "serial/serial_port.h"

namespace dvr::serial {

Status ModemLineSettings(uint8_t speed, uint8_t data_bits, uint8_t stop_bits, uint8_t parity, LineSettings* out);

}  // namespace dvr::serial
