// Protocols with short frames of two to ten bytes on the base port. None of
// them uses the speeds.
#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {

// AA 5A CMD (30 + A) for moves and lens (CMD 00 stops); AA 50 (30 + A) VALUE for switches.
int CPtzUnimoKrx2201::Run(const PtzRequest& r) {
  // A diagonal is the OR of its two axis codes: right 40 with up 10 gives 50, left 20 with down 80
  // gives A0.
  static constexpr CodeRow kMoves[] = {
      {PtzOp::PanRight, 0x40}, {PtzOp::PanLeft, 0x20},  {PtzOp::TiltUp, 0x10},
      {PtzOp::TiltDown, 0x80}, {PtzOp::RightUp, 0x50},  {PtzOp::LeftUp, 0x30},
      {PtzOp::RightDown, 0xC0}, {PtzOp::LeftDown, 0xA0}, {PtzOp::ZoomIn, 0x01},
      {PtzOp::ZoomOut, 0x08},  {PtzOp::FocusFar, 0x02}, {PtzOp::FocusNear, 0x04},
  };
  static constexpr CodeRow kSwitches[] = {
      {PtzOp::Power, 0x11}, {PtzOp::Light, 0x21}, {PtzOp::AutoPan, 0x09}};
  // The sum is kept to one byte, so address 3 gives 33 and address D0 wraps to 00.
  const uint8_t unit = uint8_t(0x30 + r.address);
  if (const CodeRow* m = FindRow(kMoves, r.op))
    return Send(Bytes{0xAA, 0x5A, uint8_t(r.on() ? m->code : 0), unit});
  // Here the unit byte comes before the value, the reverse of the move frame. Off is 01, not the
  // 00 that stops a move.
  if (const CodeRow* s = FindRow(kSwitches, r.op))
    return Send(Bytes{0xAA, 0x50, unit, uint8_t(r.on() ? s->code : 0x01)});
  return 0;
}

// Moves: 80 (40 + A) DIR 00 00 00 PAN 00 TILT 00; lens: 80 (10 + A) B2 B3 00 00.
int CPtzVicon422::Run(const PtzRequest& r) {
  static constexpr CodeRow kMoves[] = {
      {PtzOp::PanRight, 0x20}, {PtzOp::PanLeft, 0x40},  {PtzOp::TiltUp, 0x10},
      {PtzOp::TiltDown, 0x08}, {PtzOp::RightUp, 0x30},  {PtzOp::LeftUp, 0x50},
      {PtzOp::RightDown, 0x28}, {PtzOp::LeftDown, 0x48},
  };
  if (const CodeRow* m = FindRow(kMoves, r.op)) {
    // All ten bytes start at zero, so a release needs no branch of its own: it goes out with just
    // the header and unit bytes set.
    Bytes f(10, 0);
    f[0] = 0x80;
    f[1] = uint8_t(0x40 + r.address);
    if (r.on()) {
      // An axis gets its fixed speed byte only if the operation moves it. Right-up at address 1
      // becomes 80 41 30 00 00 00 08 00 08 00, while a plain pan leaves byte 8 at zero.
      const bool pans = r.op != PtzOp::TiltUp && r.op != PtzOp::TiltDown;
      const bool tilts = r.op != PtzOp::PanRight && r.op != PtzOp::PanLeft;
      f[2] = m->code;
      f[6] = pans ? 0x08 : 0;
      f[8] = tilts ? 0x08 : 0;
    }
    return Send(f);
  }
  uint8_t b2 = 0, b3 = 0;
  switch (r.op) {
    case PtzOp::ZoomIn: b3 = 0x20; break;
    case PtzOp::ZoomOut: b3 = 0x40; break;
    case PtzOp::FocusFar: b3 = 0x10; break;
    case PtzOp::FocusNear: b3 = 0x08; break;
    case PtzOp::AutoPan: b2 = 0x04; break;
    default: return 0;
  }
  // Auto pan sets b2 and the lens operations set b3, so a release clears both. Unlisted operations
  // have already returned, so they write nothing even on release.
  if (!r.on()) b2 = b3 = 0;
  return Send(Bytes{0x80, uint8_t(0x10 + r.address), b2, b3, 0, 0});
}

// A CMD CS, the three bytes summing to 0; CMD 93 stops.
int CPtzSensormatic::Run(const PtzRequest& r) {
  // Diagonals have no row, so they return 0 without writing, and a release of one does not send
  // the stop command either.
  static constexpr CodeRow kRows[] = {
      {PtzOp::PanRight, 0x82}, {PtzOp::PanLeft, 0x81}, {PtzOp::TiltUp, 0x84},
      {PtzOp::TiltDown, 0x85}, {PtzOp::ZoomIn, 0x8A},  {PtzOp::ZoomOut, 0x8B},
      {PtzOp::FocusFar, 0x88}, {PtzOp::FocusNear, 0x87},
  };
  const CodeRow* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const uint8_t cmd = r.on() ? row->code : 0x93;
  // The cast keeps the low byte of the negative result. Address 01 with command 82 gives 7D, and
  // 01 + 82 + 7D = 100, whose low byte is 0.
  return Send(Bytes{r.address, cmd, uint8_t(0 - r.address - cmd)});
}

// 1B A CMD 1E; "@" stops.
int CPtzMicroviewMv9000re::Run(const PtzRequest& r) {
  static constexpr CodeRow kRows[] = {
      {PtzOp::PanRight, 'L'}, {PtzOp::PanLeft, 'K'},  {PtzOp::TiltUp, 'I'},
      {PtzOp::TiltDown, 'J'}, {PtzOp::ZoomIn, 'A'},   {PtzOp::ZoomOut, 'B'},
      {PtzOp::FocusFar, 'F'}, {PtzOp::FocusNear, 'E'},
  };
  uint8_t cmd;
  // Auto pan stays out of the table because it has a stop letter of its own, while the table's
  // rows share one.
  if (r.op == PtzOp::AutoPan) {
    cmd = r.on() ? 'G' : 'H';
  } else if (const CodeRow* row = FindRow(kRows, r.op)) {
    cmd = r.on() ? row->code : '@';
  } else {
    return 0;
  }
  return Send(Bytes{0x1B, r.address, cmd, 0x1E});
}

// Press 83 45 CMD DATA, stop 82 45 STOP; the same for every address.
int CPtzJvcTkc676::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t cmd, data, stop;
  };
  // Opposite operations share a stop code: both pans end with 02, both tilts with 05, both zooms
  // with 0E and both focus directions with 0B.
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x00, 0x15, 0x02}, {PtzOp::PanLeft, 0x01, 0x15, 0x02},
      {PtzOp::TiltUp, 0x03, 0x15, 0x05},   {PtzOp::TiltDown, 0x04, 0x15, 0x05},
      {PtzOp::ZoomIn, 0x0C, 0x01, 0x0E},   {PtzOp::ZoomOut, 0x0D, 0x01, 0x0E},
      {PtzOp::FocusFar, 0x09, 0x01, 0x0B}, {PtzOp::FocusNear, 0x0A, 0x01, 0x0B},
  };
  // Auto pan keeps its header and four-byte length both ways and changes only the last byte,
  // unlike the rows below, whose stop is a byte shorter.
  if (r.op == PtzOp::AutoPan) return Send(Bytes{0x83, 0x42, 0x19, uint8_t(r.exact() ? 1 : 0)});
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // Only flag 1 is a press in this protocol; a flag of 2 takes the stop path.
  if (r.exact()) return Send(Bytes{0x83, 0x45, row->cmd, row->data});
  return Send(Bytes{0x82, 0x45, row->stop});
}

// Press FE A DIR FF FF, stop FA A.
int CPtzSemixSe290ad::Run(const PtzRequest& r) {
  // The codes are one bit per direction, so right 01 with up 08 gives 09. Lens operations have no
  // row and write nothing.
  static constexpr CodeRow kRows[] = {
      {PtzOp::PanRight, 0x01}, {PtzOp::PanLeft, 0x02}, {PtzOp::TiltUp, 0x08},
      {PtzOp::TiltDown, 0x04}, {PtzOp::RightUp, 0x09}, {PtzOp::LeftUp, 0x0A},
      {PtzOp::RightDown, 0x05}, {PtzOp::LeftDown, 0x06},
  };
  const CodeRow* row = FindRow(kRows, r.op);
  if (!row) return 0;
  if (r.exact()) return Send(Bytes{0xFE, r.address, row->code, 0xFF, 0xFF});
  // The stop frame carries no direction, so releasing one move sends the same two bytes as
  // releasing another.
  return Send(Bytes{0xFA, r.address});
}

// 00 55 A CMD; moves and lens send the same frame both ways.
int CPtzCommaxCcs256r::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t on, off;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x90, 0x90}, {PtzOp::PanLeft, 0x50, 0x50},  {PtzOp::TiltUp, 0x10, 0x10},
      {PtzOp::TiltDown, 0x30, 0x30}, {PtzOp::ZoomIn, 0x48, 0x48},   {PtzOp::ZoomOut, 0x88, 0x88},
      {PtzOp::FocusFar, 0x20, 0x20}, {PtzOp::FocusNear, 0x60, 0x60}, {PtzOp::Power, 0xF2, 0xF3},
      {PtzOp::Light, 0xF0, 0xF1},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // The flag matters only where a row's two codes differ, as for power: address 5 sends 00 55 05
  // F2 for flag 1 and 00 55 05 F3 for other values.
  return Send(Bytes{0x00, 0x55, r.address, r.exact() ? row->on : row->off});
}

}  // namespace dvr::ptz
