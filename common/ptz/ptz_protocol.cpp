/*
 * Opens and configures the serial port that a camera protocol writes to, and sends frames under
 * the rule of the port kind fixed at construction. Open has to succeed before frames can go out;
 * it closes any port opened earlier, and a rejected setting closes the new one again. Derived
 * protocols build their bytes in Run and hand them to Send, whose result depends on the kind.
 */
#include "ptz/ptz_protocol.h"

#include "serial/com_ports.h"

namespace dvr::ptz {
namespace {

bool IsSync(PtzPortKind k) { return k == PtzPortKind::Sync || k == PtzPortKind::SyncSmall; }

serial::LineSettings FramingOf(PtzPortKind k, uint32_t baud) {
  serial::LineSettings s{baud, 8, serial::Parity::None, 1};
  switch (k) {
    case PtzPortKind::MarkParity: s.parity = serial::Parity::Mark; break;
    case PtzPortKind::EvenParity: s.parity = serial::Parity::Even; break;
    case PtzPortKind::OddParity: s.parity = serial::Parity::Odd; break;
    case PtzPortKind::TwoStopBits: s.stop_bits = 2; break;
    default: break;
  }
  return s;
}

}  // namespace

CPtzProtocol::CPtzProtocol(PtzPortKind kind, const PtzContext& context)
    : kind_(kind), context_(context) {
  // A context may carry an explicit null clock, and Wait dereferences the pointer unchecked.
  if (!context_.clock) context_.clock = &RealClock();
}

CPtzProtocol::~CPtzProtocol() {
  if (!port_.is_open()) return;
  port_.DropDtr();
  port_.Purge();
  port_.Close();
}

bool CPtzProtocol::Open(int port, int baud) {
  port_.Close();
  if (!serial::OpenComPort(port & 0xFF, port_)) {
    // Synchronous ports fail quietly; the others tell the operator.
    if (!IsSync(kind_) && context_.warn) context_.warn(kPortOpenFail, " ");
    return false;
  }
  const uint32_t queue = kind_ == PtzPortKind::SyncSmall ? 256 : 4096;
  port_.SetBufferSizes(queue, queue);
  port_.Purge();
  port_.SetWriteTimeouts(IsSync(kind_) ? serial::WriteTimeouts{5, 1000}
                                       : serial::WriteTimeouts{1000, 1000});
  // The sign test comes before the cast, which would turn -1 into 4294967295 baud.
  if (baud <= 0 || !port_.Apply(FramingOf(kind_, uint32_t(baud)))) {
    port_.Close();
    return false;
  }
  return true;
}

int CPtzProtocol::Send(std::span<const uint8_t> frame, bool purge) {
  if (IsSync(kind_)) {
    if (!port_.is_open()) return 0;
    if (purge) port_.PurgeReceive();
    // A partial write is a failure here: 5 of 7 bytes gives 0, where other kinds return 5.
    return port_.Write(frame) == frame.size() ? 1 : 0;
  }
  return int(port_.Write(frame));
}

int CPtzProtocol::Send(std::string_view text, bool purge) {
  return Send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), purge);
}

}  // namespace dvr::ptz
