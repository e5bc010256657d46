// Protocols that pack direction and speed into shared bytes, checked by
// exclusive-or, nibble sums, collected eighth bits or interleaved parity.
#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {

// A 00 C1 C2 D X, X = exclusive-or of the five bytes before it.
int CPtzDynacolor::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t on1, on2, off1, off2;
    char speed;  // 'P', 'T' or 0
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x18, 0x00, 0x13, 0x00, 'P'}, {PtzOp::PanLeft, 0x18, 0x01, 0x13, 0x00, 'P'},
      {PtzOp::TiltUp, 0x18, 0x02, 0x14, 0x00, 'T'},   {PtzOp::TiltDown, 0x18, 0x03, 0x14, 0x00, 'T'},
      {PtzOp::ZoomIn, 0x24, 0x01, 0x24, 0x04, 0},     {PtzOp::ZoomOut, 0x24, 0x00, 0x24, 0x04, 0},
      {PtzOp::FocusFar, 0x25, 0x01, 0x25, 0x04, 0},   {PtzOp::FocusNear, 0x25, 0x00, 0x25, 0x04, 0},
      {PtzOp::AutoPan, 0x11, 0x02, 0x12, 0x00, 0},    {PtzOp::Power, 0x00, 0x00, 0x00, 0x00, 0},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const bool on = r.on();
  uint8_t d = 0;
  if (on && row->speed) d = row->speed == 'P' ? r.p() : r.t();
  Bytes f{r.address, 0x00, on ? row->on1 : row->off1, on ? row->on2 : row->off2, d};
  f.push_back(uint8_t(f[0] ^ f[1] ^ f[2] ^ f[3] ^ f[4]));
  return Send(f);
}

// A5 A 10 C D 55 CS; moves put the pan in D's high nibble and the tilt in its
// low nibble around 88.
int CPtzHitronHid2404::Run(const PtzRequest& r) {
  const int p = r.p(), t = r.t();
  uint8_t c = 0x0D, d = 0x88;
  switch (r.op) {
    // The diagonals pan with the opposite sign of the straight pans.
    case PtzOp::PanRight: d = uint8_t(0x88 + 16 * p); break;
    case PtzOp::PanLeft: d = uint8_t(0x88 - 16 * p); break;
    case PtzOp::TiltUp: d = uint8_t(0x88 + t); break;
    case PtzOp::TiltDown: d = uint8_t(0x88 - t); break;
    case PtzOp::RightUp: d = uint8_t(0x88 - 16 * p + t); break;
    case PtzOp::LeftUp: d = uint8_t(0x88 + 16 * p + t); break;
    case PtzOp::RightDown: d = uint8_t(0x88 - 16 * p - t); break;
    case PtzOp::LeftDown: d = uint8_t(0x88 + 16 * p - t); break;
    case PtzOp::ZoomIn: c = 0x0E; break;
    case PtzOp::ZoomOut: c = 0x0C; break;
    case PtzOp::FocusFar: c = 0x04; break;
    case PtzOp::FocusNear: c = 0x03; break;
    default: return 0;
  }
  if (!r.exact()) {
    c = 0x0D;
    d = 0x88;
  }
  Bytes f{0xA5, r.address, 0x10, c, d, 0x55, 0};
  f[6] = SumOf(f, 0, 5);
  return Send(f);
}

// FF M 40 A C D1 D2 K with seven bits per byte after the first two; M collects
// the eighth bits of A, D1, D2 and K.
int CPtzHitronHid2406::Run(const PtzRequest& r) {
  const uint8_t p = r.p(), t16 = uint8_t(16 * r.t());
  uint8_t c = 0x02, d1 = 0, d2 = 0;
  switch (r.op) {
    case PtzOp::PanRight: d1 = p; break;
    case PtzOp::PanLeft: d1 = p, d2 = 0x20; break;
    case PtzOp::TiltUp: d1 = t16; break;
    case PtzOp::TiltDown: d1 = t16, d2 = 0x40; break;
    case PtzOp::RightUp: d1 = uint8_t(p + t16); break;
    case PtzOp::LeftUp: d1 = uint8_t(p + t16), d2 = 0x20; break;
    case PtzOp::RightDown: d1 = uint8_t(p + t16), d2 = 0x40; break;
    case PtzOp::LeftDown: d1 = uint8_t(p + t16), d2 = 0x60; break;
    case PtzOp::ZoomIn: d2 = 0x08; break;
    case PtzOp::ZoomOut: d2 = 0x18; break;
    case PtzOp::FocusFar: c = 0x2A, d1 = d2 = 0xDC; break;
    case PtzOp::FocusNear: c = 0x29, d1 = d2 = 0xDC; break;
    default: return 0;
  }
  const bool focus = r.op == PtzOp::FocusFar || r.op == PtzOp::FocusNear;
  if (!r.exact() && !focus) d1 = d2 = 0;
  const uint8_t a = r.address;
  const uint8_t k = uint8_t(0x80 - (0x40 + a + c + d1 + d2));
  auto bit7 = [](uint8_t v) { return v >> 7; };
  const uint8_t m = uint8_t(0x81 + 2 * bit7(a) + 8 * bit7(d1) + 16 * bit7(d2) + 32 * bit7(k));
  return Send(Bytes{0xFF, m, 0x40, uint8_t(a & 0x7F), c, uint8_t(d1 & 0x7F), uint8_t(d2 & 0x7F),
                    uint8_t(k & 0x7F)});
}

namespace {

// Bits 5-7 of byte 5 complete the three interleaved groups of frame bits
// (positions 0, 3, ... / 1, 4, ... / 2, 5, ...) to even parity: the check bit
// of each group is the group's own next position (45, 46, 47).
void SetUltrakCheckBits(Bytes& f) {
  f[5] &= 0x1F;
  for (int g = 0; g < 3; ++g) {
    int ones = 0;
    for (int pos = g; pos < 45; pos += 3) ones += (f[pos / 8] >> (pos % 8)) & 1;
    if (ones & 1) f[5] |= uint8_t(1 << (5 + g));
  }
}

}  // namespace

// 00 (A - 1) H V Z F; at rest H, V and Z are 80 and the focus bits 0.
// Power is not a command of this camera: it writes nothing.
int CPtzUltrakKd6::Run(const PtzRequest& r) {
  const uint8_t p = r.p() & 0x7F, t = r.t() & 0x7F;
  uint8_t h = 0x80, v = 0x80, z = 0x80, focus = 0;
  switch (r.op) {
    case PtzOp::PanRight: h = 0x80 + p; break;
    case PtzOp::PanLeft: h = p; break;
    case PtzOp::TiltUp: v = t; break;
    case PtzOp::TiltDown: v = 0x80 + t; break;
    case PtzOp::RightUp: h = 0x80 + p, v = t; break;
    case PtzOp::LeftUp: h = p, v = t; break;
    case PtzOp::RightDown: h = 0x80 + p, v = 0x80 + t; break;
    case PtzOp::LeftDown: h = p, v = 0x80 + t; break;
    case PtzOp::ZoomIn: z = 0xBF; break;
    case PtzOp::ZoomOut: z = 0x40; break;
    case PtzOp::FocusNear: focus = 0x08; break;
    case PtzOp::FocusFar: focus = 0x10; break;
    default: return 0;
  }
  if (!r.exact()) h = v = z = 0x80, focus = 0;
  Bytes f{0x00, uint8_t(r.address - 1), h, v, z, focus};
  SetUltrakCheckBits(f);
  return Send(f);
}

}  // namespace dvr::ptz
