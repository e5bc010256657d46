// Protocols that send one fixed-length binary frame per operation.
#include "golden.h"

namespace dvr::ptz::testing {
namespace {

using enum PtzOp;

// Builds 55 00, the address, a six-byte body, AA and a check byte chosen so that the whole frame
// adds up to 20 in its low byte.
Bytes Dongyang(uint8_t a, const Bytes& body) {
  Bytes f = Bytes{0x55, 0x00, a} + body + Bytes{0xAA};
  unsigned s = 0;
  for (uint8_t b : f) s += b;
  f.push_back(uint8_t(0x20 - s));
  return f;
}

// The body holds two command bytes, the pan and tilt speeds and two lens speeds. Direction bits
// are 02 right, 04 left, 08 up and 10 down, and a diagonal combines two: right and up is 0A. A
// move on one axis leaves the other speed at 0, and a speed of 1FF goes out as FF. Power, Light
// and AutoPan have release frames of their own.
TEST(GoldenBinary, Dongyang) {
  // The common stop for moves and lens at address 5. 55+05+AA is 104, and 20 minus 04 gives the
  // last byte, 1C.
  const Bytes stop5 = H("55 00 05 00 00 00 00 00 00 AA 1C");
  std::vector<Row> rows = {
      {PanRight, 1, 5, 32, 0, H("55 00 05 00 02 20 00 00 00 AA FA")},
      {PanRight, 0, 5, 32, 0, stop5},
      {PanLeft, 1, 255, 0x1FF, 0, Dongyang(255, H("00 04 FF 00 00 00"))},
      {PanLeft, 0, 255, 0x1FF, 0, Dongyang(255, H("00 00 00 00 00 00"))},
      {TiltUp, 1, 0, 9, 0, Dongyang(0, H("00 08 00 00 00 00"))},
      {TiltDown, 1, 5, 9, 63, Dongyang(5, H("00 10 00 3F 00 00"))},
      {RightUp, 1, 5, 1, 2, Dongyang(5, H("00 0A 01 02 00 00"))},
      {LeftUp, 1, 5, 1, 2, Dongyang(5, H("00 0C 01 02 00 00"))},
      {RightDown, 1, 5, 1, 2, Dongyang(5, H("00 12 01 02 00 00"))},
      {LeftDown, 1, 5, 1, 2, Dongyang(5, H("00 14 01 02 00 00"))},
      {LeftDown, 0, 5, 1, 2, stop5},
      {ZoomIn, 1, 5, 0, 0, Dongyang(5, H("00 20 00 00 0D 00"))},    {ZoomIn, 0, 5, 0, 0, stop5},
      {ZoomOut, 1, 5, 0, 0, Dongyang(5, H("00 40 00 00 0D 00"))},
      {FocusFar, 1, 5, 0, 0, Dongyang(5, H("01 00 00 00 00 0D"))},
      {FocusNear, 1, 5, 0, 0, Dongyang(5, H("02 00 00 00 00 0D"))}, {FocusNear, 0, 5, 0, 0, stop5},
      {Power, 1, 5, 0, 0, Dongyang(5, H("00 4F 00 01 00 00"))},
      {Power, 0, 5, 0, 0, Dongyang(5, H("00 4F 00 00 00 00"))},
      {Light, 1, 5, 0, 0, Dongyang(5, H("00 4F 00 03 00 00"))},
      {Light, 0, 5, 0, 0, Dongyang(5, H("00 4F 00 02 00 00"))},
      {AutoPan, 1, 5, 0, 0, Dongyang(5, H("00 1B 00 80 00 00"))},
      {AutoPan, 0, 5, 0, 0, Dongyang(5, H("00 1F 00 00 00 00"))},
  };
  // The empty braces take the PortExpect defaults: no parity, one stop bit, a 4096-byte queue and
  // a port that is not synchronous.
  RunGolden(14, {}, rows + Silent({RightLimit, LeftLimit}));
  // The other names of the same receiver.
  for (int model : {27, 30})
    RunGolden(model, {}, {{PanRight, 1, 5, 32, 0, H("55 00 05 00 02 20 00 00 00 AA FA")},
                          {PanRight, 0, 5, 32, 0, stop5}});
}

// Builds A0 FE, the address, a five-byte body and the complement of the sum. The sum skips A0, so
// the loop starts at 1.
Bytes Samsung(uint8_t a, const Bytes& body) {
  Bytes f = Bytes{0xA0, 0xFE, a} + body;
  unsigned s = 0;
  for (size_t i = 1; i < f.size(); ++i) s += f[i];
  f.push_back(uint8_t(~s));
  return f;
}

// The AutoPan frames are written out in full because they end in a fixed 00, not in the complement
// the helper would add: E0 for the press. Power and Light share one off frame, 03 00. Moves and
// lens release to one stop with both speeds at 0.
TEST(GoldenBinary, Samsung) {
  const Bytes stop = Samsung(5, H("01 00 00 00 00"));
  std::vector<Row> rows = {
      {RightDown, 1, 5, 32, 48, H("A0 FE 05 01 00 0A 20 30 A1")},
      {RightDown, 0, 5, 32, 48, stop},
      {PanRight, 1, 5, 3, 0, Samsung(5, H("01 00 02 03 00"))},   {PanRight, 0, 5, 3, 0, stop},
      {PanLeft, 1, 0, 0xFF, 0, Samsung(0, H("01 00 01 FF 00"))},
      {TiltUp, 1, 255, 0, 7, Samsung(255, H("01 00 04 00 07"))},
      {TiltDown, 1, 5, 0, 7, Samsung(5, H("01 00 08 00 07"))},
      {RightUp, 1, 5, 1, 2, Samsung(5, H("01 00 06 01 02"))},
      {LeftUp, 1, 5, 1, 2, Samsung(5, H("01 00 05 01 02"))},
      {LeftDown, 1, 5, 1, 2, Samsung(5, H("01 00 09 01 02"))},
      {ZoomIn, 1, 5, 0, 0, Samsung(5, H("01 20 00 00 00"))},     {ZoomIn, 0, 5, 0, 0, stop},
      {ZoomOut, 1, 5, 0, 0, Samsung(5, H("01 40 00 00 00"))},
      {FocusFar, 1, 5, 0, 0, Samsung(5, H("01 01 00 00 00"))},
      {FocusNear, 1, 5, 0, 0, Samsung(5, H("01 02 00 00 00"))},  {FocusNear, 0, 5, 0, 0, stop},
      {Power, 1, 5, 0, 0, Samsung(5, H("03 0D 00 00 00"))},
      {Power, 0, 5, 0, 0, Samsung(5, H("03 00 00 00 00"))},
      {Light, 1, 5, 0, 0, Samsung(5, H("03 0E 00 00 00"))},
      {Light, 0, 5, 0, 0, Samsung(5, H("03 00 00 00 00"))},
      {AutoPan, 1, 5, 0, 0, H("A0 FE 05 03 1A 01 FF FF 00")},
      {AutoPan, 0, 5, 0, 0, H("A0 FE 05 03 1A 01 00 FF 00")},
  };
  RunGolden(19, {}, rows + Silent({RightLimit, LeftLimit}));
}

// The check is the full 16-bit sum, high byte first, unlike the one-byte sums elsewhere in these
// tests. F5+20+05+04+FF is 21D, so a pan right at address 5 ends in 02 1D.
Bytes Hanil(uint8_t a, uint8_t cmd, uint8_t d1, uint8_t d2) {
  Bytes f{0xF5, 0x20, 0x00, a, cmd, d1, d2};
  unsigned s = 0;
  for (uint8_t b : f) s += b;
  return f + Bytes{uint8_t(s >> 8), uint8_t(s)};
}

// There is no common stop: a release repeats the command of its own direction with the first data
// byte at 0 instead of FF. The speeds of 9 passed in appear nowhere in the frame. Power and Light
// share command 09 and differ by the bit in the second data byte, so their off frames are equal.
TEST(GoldenBinary, Hanil) {
  std::vector<Row> rows = {
      {PanRight, 1, 5, 9, 9, H("F5 20 00 05 04 FF 00 02 1D")},
      {PanRight, 0, 5, 9, 9, Hanil(5, 0x04, 0, 0)},
      {PanLeft, 1, 255, 0, 0, Hanil(255, 0x03, 0xFF, 0)},  {TiltUp, 1, 0, 0, 0, Hanil(0, 0x01, 0xFF, 0)},
      {TiltDown, 1, 5, 0, 0, Hanil(5, 0x02, 0xFF, 0)},     {TiltDown, 0, 5, 0, 0, Hanil(5, 0x02, 0, 0)},
      {ZoomIn, 1, 5, 0, 0, Hanil(5, 0x06, 0xFF, 0)},       {ZoomOut, 1, 5, 0, 0, Hanil(5, 0x05, 0xFF, 0)},
      {FocusFar, 1, 5, 0, 0, Hanil(5, 0x08, 0xFF, 0)},     {FocusNear, 1, 5, 0, 0, Hanil(5, 0x07, 0xFF, 0)},
      {FocusNear, 0, 5, 0, 0, Hanil(5, 0x07, 0, 0)},
      {Power, 1, 5, 0, 0, Hanil(5, 0x09, 0, 0x02)},        {Power, 0, 5, 0, 0, Hanil(5, 0x09, 0, 0)},
      {Light, 1, 5, 0, 0, Hanil(5, 0x09, 0, 0x08)},        {Light, 0, 5, 0, 0, Hanil(5, 0x09, 0, 0)},
  };
  RunGolden(25, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, AutoPan, RightLimit, LeftLimit}));
}

// Two stops are in use: E5 with data 0 for pan and tilt, and 5F with data 0C for zoom and focus. A
// flag of 2 on PanLeft gives the stop, so a nonzero flag alone does not start a move. AutoPan has
// separate start and stop commands, B6 and B7.
TEST(GoldenBinary, Niko) {
  // The address comes last, after three zero bytes, and is part of the sum. AA+99+03+05 is 14B, so
  // a pan right at speed 3 to address 5 ends in 4B.
  auto f = [](uint8_t cmd, uint8_t data, uint8_t a) { return Sum(Bytes{0xAA, cmd, data, 0, 0, 0, a}); };
  std::vector<Row> rows = {
      {PanRight, 1, 5, 3, 0, f(0x99, 3, 5)},       {PanRight, 0, 5, 3, 0, f(0xE5, 0, 5)},
      {PanLeft, 1, 255, 0x1FF, 0, f(0x97, 0xFF, 255)}, {PanLeft, 2, 5, 3, 0, f(0xE5, 0, 5)},
      {TiltUp, 1, 0, 0, 7, f(0x9B, 7, 0)},         {TiltDown, 1, 5, 0, 7, f(0x9D, 7, 5)},
      {TiltDown, 0, 5, 0, 7, f(0xE5, 0, 5)},
      {ZoomIn, 1, 5, 0, 0, f(0x5F, 0x01, 5)},      {ZoomIn, 0, 5, 0, 0, f(0x5F, 0x0C, 5)},
      {ZoomOut, 1, 5, 0, 0, f(0x5F, 0x03, 5)},     {FocusFar, 1, 5, 0, 0, f(0x5F, 0x38, 5)},
      {FocusNear, 1, 5, 0, 0, f(0x5F, 0x39, 5)},   {FocusNear, 0, 5, 0, 0, f(0x5F, 0x0C, 5)},
      {AutoPan, 1, 5, 0, 0, f(0xB6, 0x80, 5)},     {AutoPan, 0, 5, 0, 0, f(0xB7, 0x00, 5)},
  };
  RunGolden(35, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Power, Light, RightLimit, LeftLimit}));
}

// These frames carry no computed check: each ends in the fixed FF AF 00, so they are written out
// as they stand. A release clears the command bytes but repeats the speeds, including the fixed 04
// for zoom and 40 for focus, so there is a different stop for each kind of movement. A single-axis
// move sends 0 for the other axis.
TEST(GoldenBinary, Nice) {
  std::vector<Row> rows = {
      {PanRight, 1, 5, 3, 2, H("A0 00 05 00 02 03 00 00 FF AF 00")},
      {PanRight, 0, 5, 3, 2, H("A0 00 05 00 00 03 00 00 FF AF 00")},  // speeds kept
      {PanLeft, 1, 255, 0x1FF, 0, H("A0 00 FF 00 04 FF 00 00 FF AF 00")},
      {PanLeft, 2, 5, 3, 2, H("A0 00 05 00 00 03 00 00 FF AF 00")},  // only 1 presses
      {TiltUp, 1, 0, 3, 2, H("A0 00 00 00 08 00 02 00 FF AF 00")},
      {TiltDown, 1, 5, 3, 2, H("A0 00 05 00 10 00 02 00 FF AF 00")},
      {TiltDown, 0, 5, 3, 2, H("A0 00 05 00 00 00 02 00 FF AF 00")},
      {RightUp, 1, 5, 3, 2, H("A0 00 05 00 0A 03 02 00 FF AF 00")},
      {LeftUp, 1, 5, 3, 2, H("A0 00 05 00 0C 03 02 00 FF AF 00")},
      {RightDown, 1, 5, 3, 2, H("A0 00 05 00 12 03 02 00 FF AF 00")},
      {LeftDown, 1, 5, 3, 2, H("A0 00 05 00 14 03 02 00 FF AF 00")},
      {LeftDown, 0, 5, 3, 2, H("A0 00 05 00 00 03 02 00 FF AF 00")},
      {ZoomIn, 1, 5, 0, 0, H("A0 00 05 00 20 00 00 04 FF AF 00")},
      {ZoomIn, 0, 5, 0, 0, H("A0 00 05 00 00 00 00 04 FF AF 00")},
      {ZoomOut, 1, 5, 0, 0, H("A0 00 05 00 40 00 00 04 FF AF 00")},
      {FocusFar, 1, 5, 0, 0, H("A0 00 05 01 00 00 00 40 FF AF 00")},
      {FocusFar, 0, 5, 0, 0, H("A0 00 05 00 00 00 00 40 FF AF 00")},
      {FocusNear, 1, 5, 0, 0, H("A0 00 05 02 00 00 00 40 FF AF 00")},
  };
  RunGolden(37, {}, rows + Silent({Power, Light, AutoPan, RightLimit, LeftLimit}));
}

// The second command byte rests at 04 and other functions add to it: 01 or 02 for zoom, 08 for
// Light. A stop therefore sends 04, and only the release of Power sends 00. Moves, focus and
// AutoPan use the first command byte instead.
TEST(GoldenBinary, Vrx) {
  // All six bytes are summed. Pan right at address 5 gives 10+02+05+55+04+04, which is 74.
  auto f = [](uint8_t a, uint8_t c1, uint8_t c2) { return Sum(Bytes{0x10, 0x02, a, 0x55, c1, c2}); };
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, f(5, 0x04, 0x04)},  {PanRight, 0, 5, 0, 0, f(5, 0, 0x04)},
      {PanLeft, 1, 0, 0, 0, f(0, 0x08, 0x04)},   {PanLeft, 2, 0, 0, 0, f(0, 0, 0x04)},
      {TiltUp, 1, 255, 0, 0, f(255, 0x01, 0x04)}, {TiltDown, 1, 5, 0, 0, f(5, 0x02, 0x04)},
      {ZoomIn, 1, 5, 0, 0, f(5, 0x00, 0x05)},    {ZoomIn, 0, 5, 0, 0, f(5, 0, 0x04)},
      {ZoomOut, 1, 5, 0, 0, f(5, 0x00, 0x06)},   {FocusFar, 1, 5, 0, 0, f(5, 0x40, 0x04)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x80, 0x04)}, {FocusNear, 0, 5, 0, 0, f(5, 0, 0x04)},
      {Power, 1, 5, 0, 0, f(5, 0, 0x04)},        {Power, 0, 5, 0, 0, f(5, 0, 0x00)},
      {Light, 1, 5, 0, 0, f(5, 0, 0x0C)},        {Light, 0, 5, 0, 0, f(5, 0, 0x04)},
      {AutoPan, 1, 5, 0, 0, f(5, 0x10, 0x04)},   {AutoPan, 0, 5, 0, 0, f(5, 0, 0x04)},
  };
  RunGolden(49, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, RightLimit, LeftLimit}));
}

// The run byte is 8 at press and 0 at release, and the rest of the frame is repeated, so a stop
// still names its direction and speed. Pan speed is multiplied by 8, so 3 goes out as 24, while
// tilt speed is sent as given. The last data byte combines 01 right, 02 left, 04 down and 08 up;
// zoom and focus far or near use other bits and bytes.
TEST(GoldenBinary, Philips) {
  // The address argument is the value as sent, one below the camera's: 5 goes out as 04 and 255 as
  // FE. The sum keeps seven bits: 87+04+08+08+01 is 9C, which becomes 1C.
  auto f = [](uint8_t a1, uint8_t run, uint8_t d4, uint8_t d5, uint8_t d6) {
    return Sum(Bytes{0x87, 0x00, a1, run, d4, d5, d6}, 0, 0x7F);
  };
  std::vector<Row> rows = {
      {PanRight, 1, 5, 1, 0, H("87 00 04 08 00 08 01 1C")},
      {PanRight, 0, 5, 1, 0, f(4, 0, 0, 8, 1)},
      {PanLeft, 1, 0, 32, 0, f(0xFF, 8, 0, 0, 2)},  // address 0 goes out as FF; 32 x 8 wraps to 00
      {TiltUp, 1, 5, 0, 7, f(4, 8, 7, 0, 0x08)},    {TiltDown, 1, 5, 0, 7, f(4, 8, 7, 0, 0x04)},
      {RightUp, 1, 5, 3, 7, f(4, 8, 7, 24, 0x09)},  {LeftUp, 1, 5, 3, 7, f(4, 8, 7, 24, 0x0A)},
      {RightDown, 1, 5, 3, 7, f(4, 8, 7, 24, 0x05)}, {LeftDown, 1, 5, 3, 7, f(4, 8, 7, 24, 0x06)},
      {LeftDown, 0, 5, 3, 7, f(4, 0, 7, 24, 0x06)},
      {ZoomIn, 1, 255, 0, 0, f(0xFE, 8, 0x40, 0, 0x20)}, {ZoomOut, 1, 5, 0, 0, f(4, 8, 0x40, 0, 0x10)},
      {ZoomOut, 0, 5, 0, 0, f(4, 0, 0x40, 0, 0x10)},
      {FocusFar, 1, 5, 0, 0, f(4, 8, 0, 1, 0)},     {FocusNear, 1, 5, 0, 0, f(4, 8, 0, 0, 0x40)},
  };
  RunGolden(31, {}, rows + Silent({Power, Light, AutoPan, RightLimit, LeftLimit}));
}

// Commands are single codes with no speed. Each kind of movement has its own stop: 97 for pan, 93
// for tilt, A8 for diagonals, 8B for zoom and 8F for focus, so a release must know what was
// started. AutoPan sends 9A both ways.
TEST(GoldenBinary, Syyt) {
  auto f = [](uint8_t a, uint8_t cmd) {
    Bytes b{0x00, 0x00, 0x10, 0x00, 0x00, 0x00, a, cmd};
    // Only the eight inner bytes are summed; the leading FF bytes and the trailer stay outside.
    // For pan right at address 5, 10+05+98 gives AD.
    return H("FF FF FF FF") + Sum(b) + H("FE EE EE");
  };
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, f(5, 0x98)},  {PanRight, 0, 5, 0, 0, f(5, 0x97)},
      {PanLeft, 1, 0, 0, 0, f(0, 0x96)},   {TiltUp, 1, 255, 0, 0, f(255, 0x92)},
      {TiltDown, 1, 5, 0, 0, f(5, 0x94)},  {TiltDown, 0, 5, 0, 0, f(5, 0x93)},
      {RightUp, 1, 5, 0, 0, f(5, 0xA6)},   {LeftUp, 1, 5, 0, 0, f(5, 0xA4)},
      {RightDown, 1, 5, 0, 0, f(5, 0xA7)}, {LeftDown, 1, 5, 0, 0, f(5, 0xA5)},
      {LeftDown, 0, 5, 0, 0, f(5, 0xA8)},  {ZoomIn, 1, 5, 0, 0, f(5, 0x8C)},
      {ZoomIn, 0, 5, 0, 0, f(5, 0x8B)},    {ZoomOut, 1, 5, 0, 0, f(5, 0x8A)},
      {FocusFar, 1, 5, 0, 0, f(5, 0x8E)},  {FocusFar, 0, 5, 0, 0, f(5, 0x8F)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x90)}, {Light, 1, 5, 0, 0, f(5, 0xA2)},
      {Light, 0, 5, 0, 0, f(5, 0xA3)},     {AutoPan, 1, 5, 0, 0, f(5, 0x9A)},
      {AutoPan, 0, 5, 0, 0, f(5, 0x9A)},
  };
  // Power belongs with the limits here: pressing or releasing it must write nothing, although
  // Light has frames.
  RunGolden(24, {}, rows + Silent({Power, RightLimit, LeftLimit}));
}

}  // namespace
}  // namespace dvr::ptz::testing
