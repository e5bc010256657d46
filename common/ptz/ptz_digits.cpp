// Protocols whose frames spell the camera address in digits.
#include <cstdio>

#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {
namespace {

// N1 N2 N3 C1 C2 CS: hundreds, units and tens of the address tagged 1x, 2x, 3x;
// addresses 250-255 are 1B 2E 3E (1F 2F 3F in the zoom-out frame).
Bytes OrientalFrame(uint8_t a, bool zoom_out, uint8_t c1, uint8_t c2) {
  Bytes f;
  if (a >= 250) {
    f = zoom_out ? Bytes{0x1F, 0x2F, 0x3F} : Bytes{0x1B, 0x2E, 0x3E};
  } else {
    f = {uint8_t(0x10 + a / 100), uint8_t(0x20 + a % 10), uint8_t(0x30 + a / 10 % 10)};
  }
  f.push_back(c1);
  f.push_back(c2);
  f.push_back(SumOf(f, 0, 4));
  return f;
}

struct OrientalRow {
  PtzOp op;
  uint8_t on1, on2, off1, off2;
};

constexpr OrientalRow kOrientalRows[] = {
    {PtzOp::PanRight, 0x00, 'H', 0x00, 0x40}, {PtzOp::PanLeft, 0x00, 'D', 0x00, 0x40},
    {PtzOp::TiltUp, 0x00, 'A', 0x00, 0x40},   {PtzOp::TiltDown, 0x00, 'B', 0x00, 0x40},
    {PtzOp::RightUp, 0x00, 'I', 0x00, 0x40},  {PtzOp::LeftUp, 0x00, 'E', 0x00, 0x40},
    {PtzOp::RightDown, 0x00, 'J', 0x00, 0x40}, {PtzOp::LeftDown, 0x00, 'F', 0x00, 0x40},
    {PtzOp::ZoomIn, 0xA3, 0x40, 0x00, 0x40},  {PtzOp::ZoomOut, 0xA0, 0x40, 0x00, 0x40},
    {PtzOp::FocusFar, 0xAF, 0x40, 0x00, 0x40}, {PtzOp::FocusNear, 0xAC, 0x40, 0x00, 0x40},
    {PtzOp::AutoPan, 0x5F, 0x40, 0x44, 0x40}, {PtzOp::Power, 0x63, 0x40, 0x60, 0x40},
    {PtzOp::Light, 0x67, 0x40, 0x64, 0x40},
};

}  // namespace

// Moves, lens and auto pan write their start frame both ways; power and light
// write their frame twice, 200 ms apart.
int CPtzOrientalOrx1000::Run(const PtzRequest& r) {
  const OrientalRow* row = FindRow(kOrientalRows, r.op);
  if (!row) return 0;
  const bool zoom_out = r.op == PtzOp::ZoomOut;
  if (r.op == PtzOp::Power || r.op == PtzOp::Light) {
    const Bytes f = OrientalFrame(r.address, zoom_out, r.on() ? row->on1 : row->off1, row->on2);
    Send(f);
    Wait(200);
    return Send(f);
  }
  return Send(OrientalFrame(r.address, zoom_out, row->on1, row->on2));
}

// Every frame twice in a row; a release writes the rest frame.
int CPtzOrientalDvrx1000::Run(const PtzRequest& r) {
  const OrientalRow* row = FindRow(kOrientalRows, r.op);
  if (!row) return 0;
  const Bytes f = OrientalFrame(r.address, r.op == PtzOp::ZoomOut, r.on() ? row->on1 : row->off1,
                                r.on() ? row->on2 : row->off2);
  Send(f);
  return Send(f);
}

// '*', an 8-character body starting with the address in hex, and the sum of the
// first nine characters as two hex digits.
int CPtzCnb::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    const char* on;
    const char* off;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, "E70R00", "E70000"},  {PtzOp::PanLeft, "E7L000", "E70000"},
      {PtzOp::TiltUp, "E700U0", "E70000"},    {PtzOp::TiltDown, "E7000D", "E70000"},
      {PtzOp::RightUp, "E70RU0", "E70000"},   {PtzOp::LeftUp, "E7L0U0", "E70000"},
      {PtzOp::RightDown, "E70R0D", "E70000"}, {PtzOp::LeftDown, "E7L00D", "E70000"},
      {PtzOp::AutoPan, "E1LR00", "E10000"},   {PtzOp::LeftLimit, "E0L000", "E0L000"},
      {PtzOp::RightLimit, "E00R00", "E00R00"}, {PtzOp::ZoomIn, "750100", "750900"},
      {PtzOp::ZoomOut, "750300", "750900"},   {PtzOp::FocusFar, "750500", "750900"},
      {PtzOp::FocusNear, "750600", "750900"}, {PtzOp::Power, "750A00", "750A00"},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  char head[4];
  std::snprintf(head, sizeof head, "%02X", unsigned(r.address));
  std::string text = std::string("*") + head + (r.on() ? row->on : row->off);
  unsigned sum = 0;
  for (char ch : text) sum += uint8_t(ch);
  char check[4];
  std::snprintf(check, sizeof check, "%02X", sum & 0xFF);
  text += check;
  if (r.op != PtzOp::ZoomIn && r.op != PtzOp::ZoomOut) return Send(text);
  // Zoom: one purge, then the frame three times, 130 ms after each.
  int result = 0;
  for (int i = 0; i < 3; ++i) {
    result = Send(text, i == 0);
    Wait(130);
  }
  return result;
}

// Address in decimal, "Ma", then per axis either two speed digits, the
// function letter and "a", or "~", the letter and "a" to stop.
int CPtzPelcoCm6700::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    char first;
    char second;  // 0 when the operation has one group
    bool speeds;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 'R', 0, true},    {PtzOp::PanLeft, 'L', 0, true},
      {PtzOp::TiltUp, 'U', 0, true},      {PtzOp::TiltDown, 'D', 0, true},
      {PtzOp::RightUp, 'R', 'U', true},   {PtzOp::LeftUp, 'L', 'U', true},
      {PtzOp::RightDown, 'R', 'D', true}, {PtzOp::LeftDown, 'L', 'D', true},
      {PtzOp::ZoomIn, 'T', 0, false},     {PtzOp::ZoomOut, 'W', 0, false},
      {PtzOp::FocusFar, 'F', 0, false},   {PtzOp::FocusNear, 'N', 0, false},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  auto group = [&](char letter, uint32_t s) {
    if (!r.on()) return std::string{'~', letter, 'a'};
    std::string g;
    if (row->speeds) {
      const uint16_t speed = uint16_t(s);
      g += char('0' + speed / 10);
      g += char('0' + speed % 10);
    }
    return g + letter + 'a';
  };
  const bool first_tilts = row->first == 'U' || row->first == 'D';
  std::string text = std::to_string(unsigned(r.address)) + "Ma" +
                     group(row->first, first_tilts ? r.tilt : r.pan);
  if (row->second) text += group(row->second, r.tilt);
  return Send(text);
}

}  // namespace dvr::ptz
