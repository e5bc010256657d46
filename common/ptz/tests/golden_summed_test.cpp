// Protocols with a start byte and an arithmetic check byte.
#include "golden.h"

namespace dvr::ptz::testing {
namespace {

using enum PtzOp;
using serial::Parity;

// Expected port settings, with mark parity, for protocols 1, 2 and 12; the other tests here pass
// their own to RunGolden.
const PortExpect kMark{Parity::Mark, 1, 4096};

// A row holds the operation, the press flag, the address, the pan and tilt speeds, and the exact
// bytes expected. Pan right and auto pan expect the same frame for release as for press, so this
// protocol has no stop frame of its own.
TEST(GoldenSummed, SungjinCcr20g) {
  // Sum appends the low byte of the total of the bytes before it. In hex, 40 + 43 + 05 + 08 gives
  // 90, while address FF with command 04 totals 186 and leaves 86.
  auto f = [](uint8_t a, uint8_t c) { return Sum(Bytes{0x40, 0x43, a, c}); };
  // A diagonal is two direction bits together: right 08 and up 01 make 09. The light frame has one
  // more byte, 80, than the power frame, and its total for "on", 137, wraps to 37.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("40 43 05 08 90")}, {PanRight, 0, 5, 0, 0, H("40 43 05 08 90")},
      {PanLeft, 1, 255, 0, 0, f(255, 0x04)},       {TiltUp, 0, 0, 0, 0, f(0, 0x01)},
      {TiltDown, 1, 5, 0, 0, f(5, 0x02)},          {RightUp, 1, 5, 0, 0, f(5, 0x09)},
      {LeftUp, 1, 5, 0, 0, f(5, 0x05)},            {RightDown, 1, 5, 0, 0, f(5, 0x0A)},
      {LeftDown, 0, 5, 0, 0, f(5, 0x06)},          {ZoomIn, 1, 5, 0, 0, f(5, 0x10)},
      {ZoomOut, 1, 5, 0, 0, f(5, 0x20)},           {FocusFar, 0, 5, 0, 0, f(5, 0x30)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x40)},
      {Power, 1, 5, 0, 0, Sum(H("40 50 05 21"))},  {Power, 0, 5, 0, 0, Sum(H("40 50 05 11"))},
      {Light, 1, 5, 0, 0, Sum(H("40 50 05 22 80"))}, {Light, 0, 5, 0, 0, Sum(H("40 50 05 12 80"))},
      {AutoPan, 1, 5, 0, 0, H("40 4C 05 50 00 E1")}, {AutoPan, 0, 5, 0, 0, H("40 4C 05 50 00 E1")},
  };
  RunGolden(1, kMark, rows + Silent({RightLimit, LeftLimit}));
}

// Same frame layout as protocol 1, but a release sends a stop, and auto pan, which has a frame
// there, is silent here.
TEST(GoldenSummed, SungjinSj2819) {
  auto f = [](uint8_t a, uint8_t c) { return Sum(Bytes{0x40, 0x43, a, c}); };
  // Command byte 00 names no direction, so pan, zoom and focus releases expect the same ten bytes.
  // Address 5 is built in, so a row that uses this constant must have address 5 too.
  const Bytes stop = H("40 43 05 00 88 40 43 05 00 88");  // written twice
  // Power carries a 00 before its check that protocol 1 does not have. The zero leaves the check
  // at B6 for "on" but makes the frame one byte longer.
  std::vector<Row> rows = {
      {ZoomIn, 1, 5, 0, 0, H("40 43 05 10 98")}, {ZoomIn, 0, 5, 0, 0, stop},
      {PanRight, 1, 5, 0, 0, f(5, 0x08)},        {PanRight, 0, 5, 0, 0, stop},
      {PanLeft, 1, 255, 0, 0, f(255, 0x04)},     {TiltUp, 1, 0, 0, 0, f(0, 0x01)},
      {TiltDown, 1, 5, 0, 0, f(5, 0x02)},        {RightUp, 1, 5, 0, 0, f(5, 0x09)},
      {LeftUp, 1, 5, 0, 0, f(5, 0x05)},          {RightDown, 1, 5, 0, 0, f(5, 0x0A)},
      {LeftDown, 1, 5, 0, 0, f(5, 0x06)},        {LeftDown, 0, 5, 0, 0, stop},
      {ZoomOut, 1, 5, 0, 0, f(5, 0x20)},         {FocusFar, 1, 5, 0, 0, f(5, 0x30)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x40)},       {FocusNear, 0, 5, 0, 0, stop},
      {Power, 1, 5, 0, 0, Sum(H("40 50 05 21 00"))}, {Power, 0, 5, 0, 0, Sum(H("40 50 05 11 00"))},
      {Light, 1, 5, 0, 0, Sum(H("40 50 05 22 80"))}, {Light, 0, 5, 0, 0, Sum(H("40 50 05 12 80"))},
  };
  RunGolden(2, kMark, rows + Silent({AutoPan, RightLimit, LeftLimit}));
}

TEST(GoldenSummed, Saerim) {
  // FC and FD stay out of the check, which adds only command, address and flag: 90 + 05 + 01 is
  // 96, and the mask leaves 16. The mask also keeps the check below 80, so it cannot equal either
  // frame marker.
  auto f = [](uint8_t c, uint8_t a, uint8_t flag) {
    return Bytes{0xFC, c, a, flag, uint8_t((c + a + flag) & 0x7F), 0xFD};
  };
  // For movement the press flag goes into the frame as given, so tilt down with flag 2 sends 02.
  // Power, auto pan and the limits expect 00 there, pressed or not.
  std::vector<Row> rows = {
      {ZoomIn, 1, 5, 0, 0, H("FC 90 05 01 16 FD")},   {ZoomIn, 0, 5, 0, 0, H("FC 90 05 00 15 FD")},
      {LeftLimit, 1, 5, 0, 0, H("FC 88 05 00 0D FD")}, {LeftLimit, 0, 5, 0, 0, H("FC 88 05 00 0D FD")},
      {PanRight, 1, 0x7F, 0, 0, H("FC 86 7F 01 06 FD")},  // the check keeps seven bits
      {PanRight, 0, 5, 0, 0, f(0x86, 5, 0)},          {PanLeft, 1, 255, 0, 0, f(0x84, 255, 1)},
      {TiltUp, 1, 0, 0, 0, f(0x80, 0, 1)},            {TiltDown, 2, 5, 0, 0, f(0x82, 5, 2)},
      {ZoomOut, 1, 5, 0, 0, f(0x92, 5, 1)},           {FocusFar, 1, 5, 0, 0, f(0x96, 5, 1)},
      {FocusNear, 0, 5, 0, 0, f(0x94, 5, 0)},
      {Power, 1, 5, 0, 0, f(0x98, 5, 0)},             {Power, 0, 5, 0, 0, f(0x98, 5, 0)},
      {AutoPan, 1, 5, 0, 0, f(0x8E, 5, 0)},           {AutoPan, 0, 5, 0, 0, f(0x8E, 5, 0)},
      {RightLimit, 1, 5, 0, 0, f(0x8A, 5, 0)},
  };
  RunGolden(5, {Parity::None, 1, 256, true},
            rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Light}));
}

TEST(GoldenSummed, PelcoD) {
  // The second argument of Sum is the index it starts from. The leading FF is left out, so 05 + 02
  // + 20 gives 27, not 26.
  auto f = [](uint8_t a, uint8_t c1, uint8_t c2, uint8_t d1, uint8_t d2) {
    return Sum(Bytes{0xFF, a, c1, c2, d1, d2}, 1);
  };
  // Panning puts a fixed 20 in the first data byte and tilting in the second; a diagonal joins two
  // direction bits (02 and 08 make 0A) and sets both. Focus near has its bit in the first command
  // byte, unlike focus far. A release clears both command bytes, so one frame ends a movement,
  // zoom or focus alike.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 63, 63, H("FF 05 00 02 20 00 27")},  // configured speeds are not used
      {PanRight, 0, 5, 63, 63, H("FF 05 00 00 00 00 05")},
      {PanLeft, 1, 255, 1, 1, f(255, 0, 0x04, 0x20, 0)},    {TiltUp, 1, 0, 0, 0, f(0, 0, 0x08, 0, 0x20)},
      {TiltDown, 1, 5, 0, 0, f(5, 0, 0x10, 0, 0x20)},       {RightUp, 1, 5, 0, 0, f(5, 0, 0x0A, 0x20, 0x20)},
      {LeftUp, 1, 5, 0, 0, f(5, 0, 0x0C, 0x20, 0x20)},      {RightDown, 1, 5, 0, 0, f(5, 0, 0x12, 0x20, 0x20)},
      {LeftDown, 1, 5, 0, 0, f(5, 0, 0x14, 0x20, 0x20)},    {LeftDown, 0, 5, 0, 0, f(5, 0, 0, 0, 0)},
      {ZoomIn, 1, 5, 0, 0, f(5, 0, 0x20, 0, 0)},            {ZoomOut, 1, 5, 0, 0, f(5, 0, 0x40, 0, 0)},
      {FocusFar, 1, 5, 0, 0, f(5, 0, 0x80, 0, 0)},          {FocusNear, 1, 5, 0, 0, f(5, 0x01, 0, 0, 0)},
      {FocusNear, 0, 5, 0, 0, f(5, 0, 0, 0, 0)},
      // Auto pan starts the scan: sense bit with the scan bit. Off is the stop frame.
      {AutoPan, 1, 5, 0, 0, H("FF 05 90 00 00 00 95")},     {AutoPan, 0, 5, 0, 0, H("FF 05 00 00 00 00 05")},
  };
  RunGolden(6, {Parity::None, 1, 4096, true}, rows + Silent({Power, Light, RightLimit, LeftLimit}));
}

TEST(GoldenSummed, Chilsung) {
  // The check is the negated sum of address, mode and both command bytes: 05 + 4F + 00 + 28 is 7C,
  // so the check is 84 and the five add up to 00 in one byte. The leading 2A 05 is not counted.
  auto f = [](uint8_t a, bool on, uint8_t c1, uint8_t c2) {
    const uint8_t m = on ? 0x4F : 0x52;
    return Bytes{0x2A, 0x05, a, m, c1, c2, uint8_t(0 - (a + m + c1 + c2))};
  };
  // A release names what it ends: the mode changes from 4F to 52 and bit 20 is dropped while the
  // direction bits stay, as in 28 and 08 for pan right. Power keeps 20 in both frames, so only the
  // mode byte and the check tell on from off.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("2A 05 05 4F 00 28 84")}, {PanRight, 0, 5, 0, 0, H("2A 05 05 52 00 08 A1")},
      {PanLeft, 1, 255, 0, 0, f(255, true, 0, 0x24)},    {PanLeft, 0, 255, 0, 0, f(255, false, 0, 0x04)},
      {TiltUp, 1, 0, 0, 0, f(0, true, 0, 0x21)},         {TiltUp, 0, 0, 0, 0, f(0, false, 0, 0x01)},
      {TiltDown, 1, 5, 0, 0, f(5, true, 0, 0x22)},       {TiltDown, 0, 5, 0, 0, f(5, false, 0, 0x02)},
      {RightUp, 1, 5, 0, 0, f(5, true, 0, 0x29)},        {RightUp, 0, 5, 0, 0, f(5, false, 0, 0x09)},
      {LeftUp, 1, 5, 0, 0, f(5, true, 0, 0x25)},         {LeftUp, 0, 5, 0, 0, f(5, false, 0, 0x05)},
      {RightDown, 1, 5, 0, 0, f(5, true, 0, 0x2A)},      {RightDown, 0, 5, 0, 0, f(5, false, 0, 0x0A)},
      {LeftDown, 1, 5, 0, 0, f(5, true, 0, 0x26)},       {LeftDown, 0, 5, 0, 0, f(5, false, 0, 0x06)},
      {ZoomIn, 1, 5, 0, 0, f(5, true, 0, 0x60)},         {ZoomIn, 0, 5, 0, 0, f(5, false, 0, 0x40)},
      {ZoomOut, 1, 5, 0, 0, f(5, true, 0, 0xA0)},        {ZoomOut, 0, 5, 0, 0, f(5, false, 0, 0x80)},
      {FocusFar, 1, 5, 0, 0, f(5, true, 1, 0x20)},       {FocusFar, 0, 5, 0, 0, f(5, false, 1, 0x00)},
      {FocusNear, 1, 5, 0, 0, f(5, true, 2, 0x20)},      {FocusNear, 0, 5, 0, 0, f(5, false, 2, 0x00)},
      {Power, 1, 5, 0, 0, f(5, true, 0, 0x20)},          {Power, 0, 5, 0, 0, f(5, false, 0, 0x20)},
      {Light, 1, 5, 0, 0, f(5, true, 0x10, 0x20)},       {Light, 0, 5, 0, 0, f(5, false, 0x10, 0x00)},
      {AutoPan, 1, 5, 0, 0, f(5, true, 0, 0x30)},        {AutoPan, 0, 5, 0, 0, f(5, false, 0, 0x10)},
  };
  RunGolden(12, kMark, rows + Silent({RightLimit, LeftLimit}));
}

TEST(GoldenSummed, LgMultix) {
  auto f = [](uint8_t a, uint8_t c, uint8_t p, uint8_t t) { return Sum(Bytes{0xE5, 0x02, a, 0x00, c, p, t}); };
  // Only the moving axis gets its speed: pan right with speeds 3 and 9 sends 03 00, and zoom sends
  // 00 00 even with both set to 3. A speed of 1FF arrives as FF, as the field is one byte. Flag 2
  // gives the release frame, unlike protocol 5, which passes it on.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 3, 9, H("E5 02 05 00 40 03 00 2F")},
      {PanRight, 0, 5, 3, 9, H("E5 02 05 00 00 03 00 EF")},  // the release keeps the speed
      {PanLeft, 1, 255, 0x1FF, 9, f(255, 0x80, 0xFF, 0)},   {PanLeft, 2, 255, 7, 9, f(255, 0, 7, 0)},
      {TiltUp, 1, 0, 9, 0, f(0, 0x20, 0, 0)},               {TiltDown, 1, 5, 9, 15, f(5, 0x10, 0, 15)},
      {TiltDown, 0, 5, 9, 15, f(5, 0, 0, 15)},
      {ZoomIn, 1, 5, 3, 3, f(5, 0x08, 0, 0)},               {ZoomOut, 1, 5, 0, 0, f(5, 0x04, 0, 0)},
      {FocusFar, 1, 5, 0, 0, f(5, 0x01, 0, 0)},             {FocusNear, 1, 5, 0, 0, f(5, 0x02, 0, 0)},
      {FocusNear, 0, 5, 0, 0, f(5, 0, 0, 0)},
  };
  RunGolden(48, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Power, Light, AutoPan, RightLimit, LeftLimit}));
}

}  // namespace
}  // namespace dvr::ptz::testing
