// Protocols that send one fixed-length binary frame per operation.
#include <array>

#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {
namespace {

// A press row of up to six command and data bytes; speeds are filled in by
// the marker values below.
constexpr uint8_t kP = 0xF1;  // pan speed byte
// Both markers are values that no table row uses as real data, because Fill would replace such a
// byte with a speed. A new row must keep to this.
constexpr uint8_t kT = 0xF2;  // tilt speed byte

// Bytes left out of an initializer are zero, so an empty off list means a release with an all-zero
// body.
struct Row6 {
  PtzOp op;
  std::array<uint8_t, 6> on;
  std::array<uint8_t, 6> off;
};

// Only table bytes go through here. The address is put into the frame directly, so an address
// equal to a marker value is not changed.
uint8_t Fill(uint8_t v, const PtzRequest& r) {
  if (v == kP) return r.p();
  if (v == kT) return r.t();
  return v;
}

}  // namespace

// 55 00 A C1 C2 D1-D4 AA CS, CS = 20 - sum of bytes 0-9.
int CPtzDongyang::Run(const PtzRequest& r) {
  // A diagonal's second byte is the OR of its two moves: right 02 and up 08 give 0A. Power and
  // Light share command 4F and differ in the fourth byte, where the lower value of each pair is
  // the off state. These two and AutoPan need a release body of their own.
  static constexpr Row6 kRows[] = {
      {PtzOp::PanRight, {0, 0x02, kP, 0, 0, 0}, {}},
      {PtzOp::PanLeft, {0, 0x04, kP, 0, 0, 0}, {}},
      {PtzOp::TiltUp, {0, 0x08, 0, kT, 0, 0}, {}},
      {PtzOp::TiltDown, {0, 0x10, 0, kT, 0, 0}, {}},
      {PtzOp::RightUp, {0, 0x0A, kP, kT, 0, 0}, {}},
      {PtzOp::LeftUp, {0, 0x0C, kP, kT, 0, 0}, {}},
      {PtzOp::RightDown, {0, 0x12, kP, kT, 0, 0}, {}},
      {PtzOp::LeftDown, {0, 0x14, kP, kT, 0, 0}, {}},
      {PtzOp::ZoomIn, {0, 0x20, 0, 0, 0x0D, 0}, {}},
      {PtzOp::ZoomOut, {0, 0x40, 0, 0, 0x0D, 0}, {}},
      {PtzOp::FocusFar, {0x01, 0, 0, 0, 0, 0x0D}, {}},
      {PtzOp::FocusNear, {0x02, 0, 0, 0, 0, 0x0D}, {}},
      {PtzOp::Power, {0, 0x4F, 0, 0x01, 0, 0}, {0, 0x4F, 0, 0x00, 0, 0}},
      {PtzOp::Light, {0, 0x4F, 0, 0x03, 0, 0}, {0, 0x4F, 0, 0x02, 0, 0}},
      {PtzOp::AutoPan, {0, 0x1B, 0, 0x80, 0, 0}, {0, 0x1F, 0, 0, 0, 0}},
  };
  const Row6* row = FindRow(kRows, r.op);
  // An operation that the table lacks sends nothing and returns 0; the other protocols below do
  // the same.
  if (!row) return 0;
  const auto& body = r.on() ? row->on : row->off;  // moves and lens stop with all zero
  Bytes f{0x55, 0x00, r.address};
  for (uint8_t b : body) f.push_back(Fill(b, r));
  f.push_back(0xAA);
  // The cast keeps the result modulo 256. ZoomIn pressed at address 1 sums to 12D, and 20 - 12D
  // leaves F3. The AA must already be in the frame, as it is byte 9 of the sum.
  f.push_back(uint8_t(0x20 - SumOf(f, 0, 9)));
  return Send(f);
}

// A0 FE A C1 C2 C3 D1 D2 CS, CS = NOT sum of bytes 1-7.
int CPtzSamsung::Run(const PtzRequest& r) {
  // This is handled before the table because the common path below would append a computed check
  // byte.
  if (r.op == PtzOp::AutoPan)  // its last byte is 00, not a check byte
    return Send(Bytes{0xA0, 0xFE, r.address, 0x03, 0x1A, 0x01, uint8_t(r.on() ? 0xFF : 0x00), 0xFF, 0x00});
  // The release rows keep the first command byte, 01 for moves and lens and 03 for Power and
  // Light, and clear the rest.
  static constexpr Row6 kRows[] = {
      {PtzOp::PanRight, {0x01, 0, 0x02, kP, 0}, {0x01}},
      {PtzOp::PanLeft, {0x01, 0, 0x01, kP, 0}, {0x01}},
      {PtzOp::TiltUp, {0x01, 0, 0x04, 0, kT}, {0x01}},
      {PtzOp::TiltDown, {0x01, 0, 0x08, 0, kT}, {0x01}},
      {PtzOp::RightUp, {0x01, 0, 0x06, kP, kT}, {0x01}},
      {PtzOp::LeftUp, {0x01, 0, 0x05, kP, kT}, {0x01}},
      {PtzOp::RightDown, {0x01, 0, 0x0A, kP, kT}, {0x01}},
      {PtzOp::LeftDown, {0x01, 0, 0x09, kP, kT}, {0x01}},
      {PtzOp::ZoomIn, {0x01, 0x20}, {0x01}},
      {PtzOp::ZoomOut, {0x01, 0x40}, {0x01}},
      {PtzOp::FocusFar, {0x01, 0x01}, {0x01}},
      {PtzOp::FocusNear, {0x01, 0x02}, {0x01}},
      {PtzOp::Power, {0x03, 0x0D}, {0x03}},
      {PtzOp::Light, {0x03, 0x0E}, {0x03}},
  };
  const Row6* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const auto& body = r.on() ? row->on : row->off;
  Bytes f{0xA0, 0xFE, r.address};
  // This frame has five body bytes, so the sixth slot of the row is not sent.
  for (int i = 0; i < 5; ++i) f.push_back(Fill(body[i], r));
  // The sum leaves out the leading A0. ZoomIn pressed at address 1 sums to 120, whose low byte 20
  // inverts to DF.
  f.push_back(uint8_t(~SumOf(f, 1, 7)));
  return Send(f);
}

// F5 20 00 A CMD D1 D2, then the 16-bit sum of bytes 0-6, high byte first.
int CPtzHanilKre301::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t cmd, on1, on2;
  };
  // Moves send a fixed FF and ignore the requested speeds. There are no diagonal rows, so those
  // requests return 0.
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x04, 0xFF, 0}, {PtzOp::PanLeft, 0x03, 0xFF, 0},
      {PtzOp::TiltUp, 0x01, 0xFF, 0},   {PtzOp::TiltDown, 0x02, 0xFF, 0},
      {PtzOp::ZoomIn, 0x06, 0xFF, 0},   {PtzOp::ZoomOut, 0x05, 0xFF, 0},
      {PtzOp::FocusFar, 0x08, 0xFF, 0}, {PtzOp::FocusNear, 0x07, 0xFF, 0},
      {PtzOp::Power, 0x09, 0, 0x02},    {PtzOp::Light, 0x09, 0, 0x08},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  Bytes f{0xF5, 0x20, 0x00, r.address, row->cmd, 0, 0};
  // A release keeps the command byte and leaves both data bytes at zero.
  if (r.on()) {
    f[5] = row->on1;
    f[6] = row->on2;
  }
  // The sum needs more than 8 bits and is finished before the check bytes are appended. PanRight
  // pressed at address 1 gives 219, sent as 02 19.
  unsigned sum = 0;
  for (uint8_t b : f) sum += b;
  f.push_back(uint8_t(sum >> 8));
  f.push_back(uint8_t(sum));
  return Send(f);
}

// AA CMD DATA 00 00 00 A CS.
int CPtzNikoNk97::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t on_cmd, on_data, off_cmd, off_data;
  };
  // Moves share the stop command E5. Zoom and focus use 5F for press and release alike, with data
  // 0C as their stop.
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x99, kP, 0xE5, 0},     {PtzOp::PanLeft, 0x97, kP, 0xE5, 0},
      {PtzOp::TiltUp, 0x9B, kT, 0xE5, 0},       {PtzOp::TiltDown, 0x9D, kT, 0xE5, 0},
      {PtzOp::ZoomIn, 0x5F, 0x01, 0x5F, 0x0C},  {PtzOp::ZoomOut, 0x5F, 0x03, 0x5F, 0x0C},
      {PtzOp::FocusFar, 0x5F, 0x38, 0x5F, 0x0C}, {PtzOp::FocusNear, 0x5F, 0x39, 0x5F, 0x0C},
      {PtzOp::AutoPan, 0xB6, 0x80, 0xB7, 0x00},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const bool on = r.exact();
  Bytes f{0xAA, on ? row->on_cmd : row->off_cmd, Fill(on ? row->on_data : row->off_data, r),
          0, 0, 0, r.address, 0};
  // The last byte was only a placeholder until now. ZoomIn pressed at address 1 sums to 10B, so 0B
  // is stored.
  f[7] = SumOf(f, 0, 6);
  return Send(f);
}

// A0 00 A C1 C2 D1 D2 D3 FF AF 00; the stop clears C1 and C2 only.
int CPtzNiceMd1000::Run(const PtzRequest& r) {
  // The off lists stay empty because the stop frame is built from the press row.
  static constexpr Row6 kRows[] = {
      {PtzOp::PanRight, {0, 0x02, kP, 0, 0}, {}},   {PtzOp::PanLeft, {0, 0x04, kP, 0, 0}, {}},
      {PtzOp::TiltUp, {0, 0x08, 0, kT, 0}, {}},     {PtzOp::TiltDown, {0, 0x10, 0, kT, 0}, {}},
      {PtzOp::RightUp, {0, 0x0A, kP, kT, 0}, {}},   {PtzOp::LeftUp, {0, 0x0C, kP, kT, 0}, {}},
      {PtzOp::RightDown, {0, 0x12, kP, kT, 0}, {}}, {PtzOp::LeftDown, {0, 0x14, kP, kT, 0}, {}},
      {PtzOp::ZoomIn, {0, 0x20, 0, 0, 0x04}, {}},   {PtzOp::ZoomOut, {0, 0x40, 0, 0, 0x04}, {}},
      {PtzOp::FocusFar, {0x01, 0, 0, 0, 0x40}, {}}, {PtzOp::FocusNear, {0x02, 0, 0, 0, 0x40}, {}},
  };
  const Row6* row = FindRow(kRows, r.op);
  if (!row) return 0;
  Bytes f{0xA0, 0x00, r.address};
  for (int i = 0; i < 5; ++i) f.push_back(Fill(row->on[i], r));
  // Bytes 3 and 4 are C1 and C2. A PanRight stop therefore still carries the pan speed in byte 5.
  if (!r.exact()) f[3] = f[4] = 0;
  f.insert(f.end(), {0xFF, 0xAF, 0x00});
  return Send(f);
}

// 10 02 A 55 C1 C2 CS.
int CPtzVrx2101::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t on1, on2, off1, off2;
  };
  // The second command byte rests at 04: zoom changes it to 05 or 06 and Light to 0C. Power is the
  // exception, with 04 as its press and 00 as its release.
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x04, 0x04, 0, 0x04}, {PtzOp::PanLeft, 0x08, 0x04, 0, 0x04},
      {PtzOp::TiltUp, 0x01, 0x04, 0, 0x04},   {PtzOp::TiltDown, 0x02, 0x04, 0, 0x04},
      {PtzOp::ZoomIn, 0x00, 0x05, 0, 0x04},   {PtzOp::ZoomOut, 0x00, 0x06, 0, 0x04},
      {PtzOp::FocusFar, 0x40, 0x04, 0, 0x04}, {PtzOp::FocusNear, 0x80, 0x04, 0, 0x04},
      {PtzOp::Power, 0x00, 0x04, 0, 0x00},    {PtzOp::Light, 0x00, 0x0C, 0, 0x04},
      {PtzOp::AutoPan, 0x10, 0x04, 0, 0x04},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  const bool on = r.exact();
  Bytes f{0x10, 0x02, r.address, 0x55, on ? row->on1 : row->off1, on ? row->on2 : row->off2, 0};
  // PanRight pressed at address 1 gives 10 + 02 + 01 + 55 + 04 + 04 = 70.
  f[6] = SumOf(f, 0, 5);
  return Send(f);
}

// 87 00 (A - 1) RUN D4 D5 D6 CS, CS = sum AND 7F; the pan speed goes in as P x 8.
int CPtzPhilipsTc8560::Run(const PtzRequest& r) {
  // A third marker, needed because this protocol scales the pan speed. Fill doesn't know it and
  // would send F3 as it stands, so the loop below tests for it first.
  constexpr uint8_t kP8 = 0xF3;
  static constexpr Row6 kRows[] = {
      {PtzOp::PanRight, {0, kP8, 0x01}, {}}, {PtzOp::PanLeft, {0, kP8, 0x02}, {}},
      {PtzOp::TiltUp, {kT, 0, 0x08}, {}},    {PtzOp::TiltDown, {kT, 0, 0x04}, {}},
      {PtzOp::RightUp, {kT, kP8, 0x09}, {}}, {PtzOp::LeftUp, {kT, kP8, 0x0A}, {}},
      {PtzOp::RightDown, {kT, kP8, 0x05}, {}}, {PtzOp::LeftDown, {kT, kP8, 0x06}, {}},
      {PtzOp::ZoomIn, {0x40, 0, 0x20}, {}},  {PtzOp::ZoomOut, {0x40, 0, 0x10}, {}},
      {PtzOp::FocusFar, {0, 0x01, 0}, {}},   {PtzOp::FocusNear, {0, 0, 0x40}, {}},
  };
  const Row6* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // Addresses count from 0 on the wire, so camera address 1 is sent as 00. The run byte alone
  // tells press from release; the data bytes are the same in both.
  Bytes f{0x87, 0x00, uint8_t(r.address - 1), uint8_t(r.on() ? 0x08 : 0x00)};
  for (int i = 0; i < 3; ++i) {
    const uint8_t v = row->on[i];
    // The product must fit one byte: pan 31 gives F8, while 32 would wrap to 0.
    f.push_back(v == kP8 ? uint8_t(r.pan * 8) : Fill(v, r));
  }
  // ZoomIn pressed at address 1 sums to EF, and the mask leaves 6F.
  f.push_back(SumOf(f, 0, 6) & 0x7F);
  return Send(f);
}

// FF FF FF FF 00 00 10 00 00 00 A CMD CS FE EE EE, CS = sum of bytes 4-11.
int CPtzSyyt::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    uint8_t on, off;
  };
  // Opposite directions share one stop code, such as 97 for both pans, and all diagonals share A8.
  // AutoPan sends 9A for on and off alike. No speed is sent.
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 0x98, 0x97}, {PtzOp::PanLeft, 0x96, 0x97},  {PtzOp::TiltUp, 0x92, 0x93},
      {PtzOp::TiltDown, 0x94, 0x93}, {PtzOp::RightUp, 0xA6, 0xA8},  {PtzOp::LeftUp, 0xA4, 0xA8},
      {PtzOp::RightDown, 0xA7, 0xA8}, {PtzOp::LeftDown, 0xA5, 0xA8}, {PtzOp::ZoomIn, 0x8C, 0x8B},
      {PtzOp::ZoomOut, 0x8A, 0x8B},  {PtzOp::FocusFar, 0x8E, 0x8F}, {PtzOp::FocusNear, 0x90, 0x8F},
      {PtzOp::Light, 0xA2, 0xA3},    {PtzOp::AutoPan, 0x9A, 0x9A},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  Bytes f{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
          r.address, r.on() ? row->on : row->off};
  // The four leading FF bytes and the trailer stay out of the sum, so this comes before the
  // trailer is added. PanRight pressed at address 1 gives 10 + 01 + 98 = A9.
  f.push_back(SumOf(f, 4, 11));
  f.insert(f.end(), {0xFE, 0xEE, 0xEE});
  return Send(f);
}

}  // namespace dvr::ptz
