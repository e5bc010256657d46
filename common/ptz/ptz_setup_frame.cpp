// Protocols whose commands go out with a set-up frame (speed or address) first.
#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {
namespace {

// 02 A C1 C2 C3 CS, shared by the SAE dome and YAAN (which always sends FF):
// what one operation writes in one go, empty when it writes nothing.
Bytes SaeFrames(const PtzRequest& r, uint8_t a) {
  auto frame = [&](uint8_t c1, uint8_t c2, uint8_t c3) {
    Bytes f{0x02, a, c1, c2, c3, 0};
    f[5] = SumOf(f, 0, 4);
    return f;
  };
  const Bytes stop = frame(0x01, 0x00, 0x00);
  auto both = [](Bytes first, const Bytes& second) {  // two frames in one write
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  auto move = [&](uint8_t dir, uint8_t p, uint8_t t) {
    return r.on() ? both(frame(0x01, dir, 0x00), frame(0x0E, p, t)) : stop;
  };
  switch (r.op) {
    case PtzOp::PanRight: return move(0x01, r.p(), 0);
    case PtzOp::PanLeft: return move(0x02, r.p(), 0);
    case PtzOp::TiltUp: return move(0x04, 0, r.t());
    case PtzOp::TiltDown: return move(0x08, 0, r.t());
    case PtzOp::RightUp: return move(0x05, r.p(), r.t());
    case PtzOp::LeftUp: return move(0x06, r.p(), r.t());
    case PtzOp::RightDown: return move(0x09, r.p(), r.t());
    case PtzOp::LeftDown: return move(0x0A, r.p(), r.t());
    case PtzOp::ZoomIn: return r.on() ? frame(0x01, 0x20, 0) : stop;
    case PtzOp::ZoomOut: return r.on() ? frame(0x01, 0x10, 0) : stop;
    case PtzOp::FocusFar: return r.on() ? frame(0x01, 0x80, 0) : stop;
    case PtzOp::FocusNear: return r.on() ? frame(0x01, 0x40, 0) : stop;
    case PtzOp::AutoPan:
      return r.on() ? both(frame(0x0F, 0x01, 0x96), frame(0x0F, 0x03, 0x00)) : stop;
    case PtzOp::RightLimit: return frame(0x0F, 0x02, 0x02);
    case PtzOp::LeftLimit: return frame(0x0F, 0x02, 0x01);
    default: return {};
  }
}

}  // namespace

// 01 CMD D1 D2 00 00 A CS, CS = sum of bytes 1-6; moves and auto pan send the
// set-up frame 01 8C 60 first, both ways.
int CPtzNetkoreaAecd2000::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t on_cmd, on_d1, off_cmd, off_d1;
    bool setup;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x88, 0x11, 0x80, 0x30, true},
      {PtzOp::PanLeft, 0x88, 0x10, 0x80, 0x30, true},
      {PtzOp::TiltUp, 0x88, 0x22, 0x80, 0x30, true},
      {PtzOp::TiltDown, 0x88, 0x20, 0x80, 0x30, true},
      {PtzOp::RightUp, 0x88, 0x33, 0x80, 0x30, true},
      {PtzOp::LeftUp, 0x88, 0x32, 0x80, 0x30, true},
      {PtzOp::RightDown, 0x88, 0x31, 0x80, 0x30, true},
      {PtzOp::LeftDown, 0x88, 0x30, 0x80, 0x30, true},
      {PtzOp::ZoomIn, 0x88, 0x44, 0x80, 0x40, false},
      {PtzOp::ZoomOut, 0x88, 0x40, 0x80, 0x40, false},
      {PtzOp::FocusFar, 0x88, 0x88, 0x80, 0x80, false},
      {PtzOp::FocusNear, 0x88, 0x80, 0x80, 0x80, false},
      {PtzOp::Power, 0x82, 0xFF, 0x82, 0x00, false},
      {PtzOp::Light, 0x83, 0x22, 0x83, 0x20, false},
      {PtzOp::AutoPan, 0xC0, 0x11, 0x80, 0x30, true},
  };
  auto frame = [&](uint8_t cmd, uint8_t d1, uint8_t d2) {
    Bytes f{0x01, cmd, d1, d2, 0, 0, r.address, 0};
    f[7] = SumOf(f, 1, 6);
    return f;
  };
  if (r.op == PtzOp::RightLimit) return Send(frame(0x81, 0x01, 0x40));
  if (r.op == PtzOp::LeftLimit) return Send(frame(0x81, 0x01, 0x3F));
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  if (row->setup) Send(frame(0x8C, 0x60, 0x00));
  return r.on() ? Send(frame(row->on_cmd, row->on_d1, 0)) : Send(frame(row->off_cmd, row->off_d1, 0));
}

int CPtzSaeSpeedDome::Run(const PtzRequest& r) {
  const Bytes f = SaeFrames(r, r.address);
  return f.empty() ? 0 : Send(f);
}

int CPtzYaan::Run(const PtzRequest& r) {
  const Bytes f = SaeFrames(r, 0xFF);
  return f.empty() ? 0 : Send(f);
}

// Address frame 02 05 H L (07 + H), then 0E 06 B2 B3 B4 CS with CS = 14 + B2 + B3.
int CPtzViconVps1300::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t b2, b4;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x40, 0}, {PtzOp::PanLeft, 0x80, 0},   {PtzOp::TiltUp, 0x20, 0},
      {PtzOp::TiltDown, 0x10, 0}, {PtzOp::RightUp, 0x60, 0},   {PtzOp::LeftUp, 0xA0, 0},
      {PtzOp::RightDown, 0x50, 0}, {PtzOp::LeftDown, 0x90, 0}, {PtzOp::ZoomIn, 0x04, 0},
      {PtzOp::ZoomOut, 0x08, 0},  {PtzOp::FocusFar, 0x02, 0},  {PtzOp::FocusNear, 0x01, 0},
      {PtzOp::AutoPan, 0x00, 0x80},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const uint8_t h = (r.address >> 4) & 0x0F, l = r.address & 0x0F;
  Send(Bytes{0x02, 0x05, h, l, uint8_t(0x07 + h)});
  const uint8_t b2 = r.on() ? row->b2 : 0, b3 = 0, b4 = r.on() ? row->b4 : 0;
  return Send(Bytes{0x0E, 0x06, b2, b3, b4, uint8_t(0x14 + b2 + b3)});
}

}  // namespace dvr::ptz
