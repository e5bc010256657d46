/*
 * Translates list indexes into line settings, checking each one before it is used to index a
 * table; the caller's output is written only once all have passed.
 */
#include "serial/modem_line.h"

#include <iterator>
#include <string>

namespace dvr::serial {

Status ModemLineSettings(uint8_t speed, uint8_t data_bits, uint8_t stop_bits, uint8_t parity, LineSettings* out) {
  static constexpr uint32_t kSpeeds[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                         19200, 38400, 56000, 57600, 115200, 128000, 256000};
  static constexpr Parity kParities[] = {Parity::Even, Parity::Mark, Parity::None, Parity::Odd, Parity::Space};
  if (speed >= std::size(kSpeeds)) return Status::Error("Unknown line speed " + std::to_string(speed));
  if (data_bits > 4) return Status::Error("Unknown data bits " + std::to_string(data_bits));
  // Index 0 is a known choice, so it gets its own message.
  if (data_bits == 0) return Status::Error("4 data bits cannot be set on this system");
  if (stop_bits > 2) return Status::Error("Unknown stop bits " + std::to_string(stop_bits));
  if (parity >= std::size(kParities)) return Status::Error("Unknown parity " + std::to_string(parity));
  LineSettings s;
  s.baud = kSpeeds[speed];
  // Indexes 1 to 4 become 5 to 8 bits.
  s.data_bits = uint8_t(4 + data_bits);
  // Index 1, meaning 1.5 stop bits, shares the result 2 with index 2.
  s.stop_bits = stop_bits == 0 ? 1 : 2;
  s.parity = kParities[parity];
  s.cts_flow = true;
  *out = s;
  return Status::Ok();
}

}  // namespace dvr::serial
