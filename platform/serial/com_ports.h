#pragma once
// Windows-style port numbers ("COM1", "COM2", ...) mapped to device paths by
// ports.ini in the machine root:
//   [Ports]
//   COM1=/dev/ttyUSB0
// A number not named there is /dev/ttyS{n-1}.
#include <filesystem>

#include "base/status.h"
#include "serial/serial_port.h"

namespace dvr::serial {

std::filesystem::path ComPortDevice(int number);

// Opens "COM<number>" through the map above.
Status OpenComPort(int number, SerialPort& port);

}  // namespace dvr::serial
