// Protocols with a start byte and an arithmetic check byte.
#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {
namespace {

// Command codes of both receivers of this maker.
constexpr CodeRow kSungjinCodes[] = {
    {PtzOp::PanRight, 0x08}, {PtzOp::PanLeft, 0x04},   {PtzOp::TiltUp, 0x01},
    {PtzOp::TiltDown, 0x02}, {PtzOp::RightUp, 0x09},   {PtzOp::LeftUp, 0x05},
    {PtzOp::RightDown, 0x0A}, {PtzOp::LeftDown, 0x06}, {PtzOp::ZoomIn, 0x10},
    {PtzOp::ZoomOut, 0x20},  {PtzOp::FocusFar, 0x30},  {PtzOp::FocusNear, 0x40},
};

// Frame bytes followed by their sum.
Bytes Summed(Bytes f) {
  f.push_back(SumOf(f, 0, f.size() - 1));
  return f;
}

Bytes SungjinLight(const PtzRequest& r) {
  return Summed({0x40, 0x50, r.address, uint8_t(r.on() ? 0x22 : 0x12), 0x80});
}

}  // namespace

// 40 43 A C CS; press and release write the same frame.
int CPtzSungjinCcr20g::Run(const PtzRequest& r) {
  if (const CodeRow* row = FindRow(kSungjinCodes, r.op))
    return Send(Summed({0x40, 0x43, r.address, row->code}));
  switch (r.op) {
    case PtzOp::Power: return Send(Summed({0x40, 0x50, r.address, uint8_t(r.on() ? 0x21 : 0x11)}));
    case PtzOp::Light: return Send(SungjinLight(r));
    case PtzOp::AutoPan: return Send(Summed({0x40, 0x4C, r.address, 0x50, 0x00}));
    default: return 0;
  }
}

// As above on press; a release writes the stop frame 40 43 A 00 twice.
int CPtzSungjinSj2819::Run(const PtzRequest& r) {
  if (const CodeRow* row = FindRow(kSungjinCodes, r.op)) {
    if (r.on()) return Send(Summed({0x40, 0x43, r.address, row->code}));
    const Bytes stop = Summed({0x40, 0x43, r.address, 0x00});
    Send(stop);
    return Send(stop);
  }
  switch (r.op) {
    case PtzOp::Power:
      return Send(Summed({0x40, 0x50, r.address, uint8_t(r.on() ? 0x21 : 0x11), 0x00}));
    case PtzOp::Light: return Send(SungjinLight(r));
    default: return 0;
  }
}

// FC C A F CS FD, CS = (C + A + F) AND 7F; F is the flag for moves and lens.
int CPtzSaerimSsr110::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t code;
    bool one_shot;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x86, false}, {PtzOp::PanLeft, 0x84, false},
      {PtzOp::TiltUp, 0x80, false},   {PtzOp::TiltDown, 0x82, false},
      {PtzOp::ZoomIn, 0x90, false},   {PtzOp::ZoomOut, 0x92, false},
      {PtzOp::FocusFar, 0x96, false}, {PtzOp::FocusNear, 0x94, false},
      {PtzOp::Power, 0x98, true},     {PtzOp::AutoPan, 0x8E, true},
      {PtzOp::RightLimit, 0x8A, true}, {PtzOp::LeftLimit, 0x88, true},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const uint8_t f = row->one_shot ? 0 : r.flag;
  return Send(Bytes{0xFC, row->code, r.address, f, uint8_t((row->code + r.address + f) & 0x7F), 0xFD});
}

// FF A C1 C2 D1 D2 CS; speeds fixed at 20; any release is the stop frame.
// Auto pan carries the sense bit with the scan bit (90): the scan bit alone
// would mean "manual scan", which stops a scan instead of starting one.
int CPtzPelcoD::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t c1, c2, d1, d2;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0, 0x02, 0x20, 0},     {PtzOp::PanLeft, 0, 0x04, 0x20, 0},
      {PtzOp::TiltUp, 0, 0x08, 0, 0x20},       {PtzOp::TiltDown, 0, 0x10, 0, 0x20},
      {PtzOp::RightUp, 0, 0x0A, 0x20, 0x20},   {PtzOp::LeftUp, 0, 0x0C, 0x20, 0x20},
      {PtzOp::RightDown, 0, 0x12, 0x20, 0x20}, {PtzOp::LeftDown, 0, 0x14, 0x20, 0x20},
      {PtzOp::ZoomIn, 0, 0x20, 0, 0},          {PtzOp::ZoomOut, 0, 0x40, 0, 0},
      {PtzOp::FocusFar, 0, 0x80, 0, 0},        {PtzOp::FocusNear, 0x01, 0, 0, 0},
      {PtzOp::AutoPan, 0x90, 0, 0, 0},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  Bytes f{0xFF, r.address, 0, 0, 0, 0, 0};
  if (r.on()) {
    f[2] = row->c1;
    f[3] = row->c2;
    f[4] = row->d1;
    f[5] = row->d2;
  }
  f[6] = SumOf(f, 1, 5);
  return Send(f);
}

// 2A 05 A M C1 C2 CS; M is "O" to start and "R" to stop; bytes 2-6 sum to 0.
int CPtzChilsungCrdj6416::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t on1, on2, off1, off2;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0, 0x28, 0, 0x08},  {PtzOp::PanLeft, 0, 0x24, 0, 0x04},
      {PtzOp::TiltUp, 0, 0x21, 0, 0x01},    {PtzOp::TiltDown, 0, 0x22, 0, 0x02},
      {PtzOp::RightUp, 0, 0x29, 0, 0x09},   {PtzOp::LeftUp, 0, 0x25, 0, 0x05},
      {PtzOp::RightDown, 0, 0x2A, 0, 0x0A}, {PtzOp::LeftDown, 0, 0x26, 0, 0x06},
      {PtzOp::ZoomIn, 0, 0x60, 0, 0x40},    {PtzOp::ZoomOut, 0, 0xA0, 0, 0x80},
      {PtzOp::FocusFar, 1, 0x20, 1, 0x00},  {PtzOp::FocusNear, 2, 0x20, 2, 0x00},
      {PtzOp::Power, 0, 0x20, 0, 0x20},     {PtzOp::Light, 0x10, 0x20, 0x10, 0x00},
      {PtzOp::AutoPan, 0, 0x30, 0, 0x10},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const bool on = r.on();
  Bytes f{0x2A, 0x05, r.address, uint8_t(on ? 0x4F : 0x52), on ? row->on1 : row->off1,
          on ? row->on2 : row->off2, 0};
  f[6] = uint8_t(0 - SumOf(f, 2, 5));
  return Send(f);
}

// E5 02 A 00 C P' T' CS; a release keeps the speed bytes with C 00.
int CPtzLgMultix::Run(const PtzRequest& r) {
  static constexpr CodeRow kRows[] = {
      {PtzOp::PanRight, 0x40}, {PtzOp::PanLeft, 0x80}, {PtzOp::TiltUp, 0x20},
      {PtzOp::TiltDown, 0x10}, {PtzOp::ZoomIn, 0x08},  {PtzOp::ZoomOut, 0x04},
      {PtzOp::FocusFar, 0x01}, {PtzOp::FocusNear, 0x02},
  };
  const CodeRow* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const bool pans = r.op == PtzOp::PanRight || r.op == PtzOp::PanLeft;
  const bool tilts = r.op == PtzOp::TiltUp || r.op == PtzOp::TiltDown;
  return Send(Summed({0xE5, 0x02, r.address, 0x00, uint8_t(r.exact() ? row->code : 0),
                      uint8_t(pans ? r.p() : 0), uint8_t(tilts ? r.t() : 0)}));
}

}  // namespace dvr::ptz
