/*
 * Reduces DCD readings or modem results to one up or down state, and returns a value only on a
 * change; Attach picks which source counts.
 */
#include "serial/carrier.h"

namespace dvr::serial {

void CarrierWatch::Attach(const SerialPort& port) {
  const std::optional<bool> dcd = port.CarrierDetect();
  by_lines_ = dcd.has_value();
  up_ = dcd.value_or(false);
}

std::optional<bool> CarrierWatch::Poll(const SerialPort& port) {
  if (!by_lines_) return std::nullopt;
  const std::optional<bool> dcd = port.CarrierDetect();
  // A failed reading keeps the last state.
  if (!dcd || *dcd == up_) return std::nullopt;
  up_ = *dcd;
  return up_;
}

std::optional<bool> CarrierWatch::ReportResult(bool connect) {
  if (by_lines_ || connect == up_) return std::nullopt;
  up_ = connect;
  return up_;
}

}  // namespace dvr::serial
