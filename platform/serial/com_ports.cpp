/*
 * Finds the device for a COM number, with ports.ini taking precedence over the built-in ttyS
 * numbering, and opens it.
 */
#include "serial/com_ports.h"

#include <string>

#include "drives/drive_map.h"
#include "profile/profile_file.h"

namespace dvr::serial {

std::filesystem::path ComPortDevice(int number) {
  const std::string key = "COM" + std::to_string(number);
  ProfileFile map(MachineRoot() / "ports.ini");
  if (auto path = map.GetString("Ports", key); path && !path->empty()) return *path;
  // Below 1 there is no ttyS number, so the path stays empty and OpenComPort reports an error.
  if (number < 1) return {};
  return "/dev/ttyS" + std::to_string(number - 1);
}

Status OpenComPort(int number, SerialPort& port) {
  const std::filesystem::path device = ComPortDevice(number);
  if (device.empty()) return Status::Error("No device for COM" + std::to_string(number));
  return port.Open(device);
}

}  // namespace dvr::serial
