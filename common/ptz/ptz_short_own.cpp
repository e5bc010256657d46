// Protocols with short frames without a check byte, some on ports of their own.
#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {

// A C D.
int CPtzLilinPih820::Run(const PtzRequest& r) {
  // There is no off_c because a release sends 00 as its second byte whatever the operation. The
  // third byte does vary: most rows keep 84 on release, while those with 03 or 02 on press fall
  // back to 00.
  struct Row {
    PtzOp op;
    uint8_t on_c, on_d, off_d;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x01, 0x84, 0x84},  {PtzOp::PanLeft, 0x02, 0x84, 0x84},
      {PtzOp::TiltUp, 0x04, 0x84, 0x84},    {PtzOp::TiltDown, 0x08, 0x84, 0x84},
      {PtzOp::RightUp, 0x05, 0x84, 0x84},   {PtzOp::LeftUp, 0x06, 0x84, 0x84},
      {PtzOp::RightDown, 0x09, 0x84, 0x84}, {PtzOp::LeftDown, 0x0A, 0x84, 0x84},
      {PtzOp::ZoomIn, 0x10, 0x84, 0x84},    {PtzOp::ZoomOut, 0x20, 0x84, 0x84},
      {PtzOp::FocusNear, 0x40, 0x84, 0x84}, {PtzOp::FocusFar, 0x80, 0x03, 0x00},
      {PtzOp::Light, 0x00, 0x03, 0x00},     {PtzOp::AutoPan, 0x00, 0x02, 0x00},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // Pan right at address 1 sends 01 01 84 on press and 01 00 84 on release.
  if (r.on()) return Send(Bytes{r.address, row->on_c, row->on_d});
  return Send(Bytes{r.address, 0x00, row->off_d});
}

// A C D with D = 80 + P + 8 x T for moves; every stop is A 00 FF.
int CPtzMeritLilinPih7000::Run(const PtzRequest& r) {
  // Pan and tilt speeds share one byte, with tilt moved up three bits: pan 3 and tilt 2 give 80 +
  // 10 + 3 = 93. They stay apart only while both are within 0-7, since a pan of 8 adds the same
  // amount as a tilt of 1.
  const uint8_t a = r.address, p = r.p(), t8 = uint8_t(8 * r.t());
  // These two are settled before the shared release step at the end, which would turn auto pan's
  // A0 into FF. The auto pan frame does not depend on the flag.
  switch (r.op) {
    case PtzOp::Light: return Send(Bytes{a, 0x00, uint8_t(r.exact() ? 0x03 : 0xFF)});
    case PtzOp::AutoPan: return Send(Bytes{a, 0x00, 0xA0});
    default: break;
  }
  uint8_t c, d;
  switch (r.op) {
    case PtzOp::PanRight: c = 0x01, d = uint8_t(0x80 + p); break;
    case PtzOp::PanLeft: c = 0x02, d = uint8_t(0x80 + p); break;
    case PtzOp::TiltUp: c = 0x04, d = uint8_t(0x80 + t8); break;
    case PtzOp::TiltDown: c = 0x08, d = uint8_t(0x80 + t8); break;
    case PtzOp::RightUp: c = 0x05, d = uint8_t(0x80 + t8 + p); break;
    case PtzOp::LeftUp: c = 0x06, d = uint8_t(0x80 + t8 + p); break;
    case PtzOp::RightDown: c = 0x09, d = uint8_t(0x80 + t8 + p); break;
    case PtzOp::LeftDown: c = 0x0A, d = uint8_t(0x80 + t8 + p); break;
    case PtzOp::ZoomIn: c = 0x10, d = 0xFF; break;
    case PtzOp::ZoomOut: c = 0x20, d = 0xFF; break;
    case PtzOp::FocusFar: c = 0x40, d = 0xFF; break;
    case PtzOp::FocusNear: c = 0x80, d = 0xFF; break;
    default: return 0;
  }
  // This follows the switch so that an unlisted operation has already returned and cannot send a
  // stop. For the rest it replaces both bytes, speed included.
  if (!r.exact()) c = 0x00, d = 0xFF;
  return Send(Bytes{a, c, d});
}

// Unit byte (A + 7F), then a letter (and the axis speed for a start).
int CPtzVideoControlsVcltp::Run(const PtzRequest& r) {
  // The sum wraps at one byte: address 1 gives 80, and address 81 gives 00.
  const uint8_t u = uint8_t(r.address + 0x7F);
  auto move = [&](char letter, uint8_t speed) {
    if (r.on()) return Send(Bytes{u, uint8_t(letter), speed});
    // Stopping uses the lower-case form of the start letter, 'U' (55) becoming 'u' (75), and drops
    // the speed byte, so the frame is two bytes instead of three.
    return Send(Bytes{u, uint8_t(letter + ('a' - 'A'))});
  };
  auto key = [&](uint8_t on, uint8_t off) { return Send(Bytes{u, r.on() ? on : off}); };
  switch (r.op) {
    case PtzOp::TiltUp: return move('U', r.t());
    case PtzOp::TiltDown: return move('N', r.t());
    case PtzOp::PanLeft: return move('L', r.p());
    case PtzOp::PanRight: return move('R', r.p());
    case PtzOp::ZoomIn: return key(0x3A, 0x2A);
    case PtzOp::ZoomOut: return key(0x3B, 0x2B);
    case PtzOp::FocusFar: return key(0x3D, 0x2D);
    case PtzOp::FocusNear: return key(0x3C, 0x2C);
    case PtzOp::Light: return key(0x5D, 0x7D);
    default: return 0;
  }
}

// F5 E0 C starts a command, 1F continues the running one, 1E stops it.
int CPtzSanyoVm300::Run(const PtzRequest& r) {
  static constexpr CodeRow kRows[] = {
      {PtzOp::PanRight, 0x63}, {PtzOp::PanLeft, 0x53},  {PtzOp::TiltUp, 0x54},
      {PtzOp::TiltDown, 0x64}, {PtzOp::RightUp, 0x58},  {PtzOp::LeftUp, 0x59},
      {PtzOp::RightDown, 0x5A}, {PtzOp::LeftDown, 0x5B}, {PtzOp::ZoomIn, 0x11},
      {PtzOp::ZoomOut, 0x10},  {PtzOp::FocusFar, 0x24},  {PtzOp::FocusNear, 0x23},
      {PtzOp::AutoPan, 0x28},
  };
  // The lookup comes before any use of the flag, so an unlisted operation such as power neither
  // writes nor changes the running state.
  const CodeRow* row = FindRow(kRows, r.op);
  if (!row) return 0;
  if (r.flag == 0) {
    command_active_ = false;
    return Send(Bytes{0x1E});
  }
  // The state does not record which operation is running: with pan right active, a pan left with
  // flag 1 also sends 1F. A flag above 1 skips this test and sends a full start frame.
  if (r.flag == 1 && command_active_) return Send(Bytes{0x1F});
  command_active_ = true;
  return Send(Bytes{0xF5, 0xE0, row->code});
}

// (80 + A / 16) (50 + A % 16) B2 B3 and six 00 bytes.
int CPtzViconV1311rb::Run(const PtzRequest& r) {
  auto frame = [&](uint8_t b2, uint8_t b3) {
    Bytes f(10, 0);
    // The address is split into nibbles over two bytes, so address 23 gives 82 53.
    f[0] = uint8_t(0x80 + (r.address >> 4));
    f[1] = uint8_t(0x50 + (r.address & 0x0F));
    f[2] = b2;
    f[3] = b3;
    return f;
  };
  if (r.op == PtzOp::AutoPan) {  // both ways: the auto pan frame, then the rest frame
    Send(frame(0x04, 0x00));
    Wait(100);
    // The returned result is that of this second frame alone.
    return Send(frame(0x00, 0x00));
  }
  struct Row {
    PtzOp op;
    uint8_t b2, b3;
  };
  // Moves use B2 and lens operations use B3. Diagonals combine the axis bits: right 20 with up 10
  // gives 30.
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x20, 0}, {PtzOp::PanLeft, 0x40, 0},   {PtzOp::TiltUp, 0x10, 0},
      {PtzOp::TiltDown, 0x08, 0}, {PtzOp::RightUp, 0x30, 0},   {PtzOp::LeftUp, 0x50, 0},
      {PtzOp::RightDown, 0x28, 0}, {PtzOp::LeftDown, 0x48, 0}, {PtzOp::ZoomIn, 0, 0x20},
      {PtzOp::ZoomOut, 0, 0x40},  {PtzOp::FocusFar, 0, 0x10},  {PtzOp::FocusNear, 0, 0x08},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // A release sends both command bytes as zero whatever was pressed, the same frame that ends the
  // auto pan sequence.
  return r.on() ? Send(frame(row->b2, row->b3)) : Send(frame(0, 0));
}

}  // namespace dvr::ptz
