// Protocols with a set-up frame before the command, and short frames on the
// base port.
#include "golden.h"

namespace dvr::ptz::testing {
namespace {

using enum PtzOp;

TEST(GoldenSetupFrame, Netkorea) {
  // The second argument makes Sum start at index 1 and leave out the leading 01: 8C + 60 + 05 =
  // F1, where counting the 01 would give F2.
  auto f = [](uint8_t cmd, uint8_t d1, uint8_t d2, uint8_t a) { return Sum(Bytes{0x01, cmd, d1, d2, 0, 0, a}, 1); };
  // This frame is fixed to address 5. Rows for other addresses must build their own with f, as the
  // address is part of both frame and checksum.
  const Bytes setup = H("01 8C 60 00 00 00 05 F1");
  const Bytes stop = setup + f(0x80, 0x30, 0, 5);
  // Only moves, their releases and auto pan send the set-up frame first; zoom, focus, power, light
  // and limits go out alone. The direction byte joins a tilt half, 22 up or 20 down, with a pan
  // half, 11 right or 10 left, so right and up give 33. Speeds leave no trace: the row with 9 and
  // 9 still has zeros after 11.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 9, 9, H("01 8C 60 00 00 00 05 F1 01 88 11 00 00 00 05 9E")},
      {PanRight, 0, 5, 9, 9, stop},  // the release sends the set-up frame too
      {PanLeft, 1, 255, 0, 0, f(0x8C, 0x60, 0, 255) + f(0x88, 0x10, 0, 255)},
      {TiltUp, 1, 0, 0, 0, f(0x8C, 0x60, 0, 0) + f(0x88, 0x22, 0, 0)},
      {TiltDown, 1, 5, 0, 0, setup + f(0x88, 0x20, 0, 5)},
      {RightUp, 1, 5, 0, 0, setup + f(0x88, 0x33, 0, 5)},
      {LeftUp, 1, 5, 0, 0, setup + f(0x88, 0x32, 0, 5)},
      {RightDown, 1, 5, 0, 0, setup + f(0x88, 0x31, 0, 5)},
      {LeftDown, 1, 5, 0, 0, setup + f(0x88, 0x30, 0, 5)},   {LeftDown, 0, 5, 0, 0, stop},
      {ZoomIn, 1, 5, 0, 0, f(0x88, 0x44, 0, 5)},             {ZoomIn, 0, 5, 0, 0, f(0x80, 0x40, 0, 5)},
      {ZoomOut, 1, 5, 0, 0, f(0x88, 0x40, 0, 5)},            {FocusFar, 1, 5, 0, 0, f(0x88, 0x88, 0, 5)},
      {FocusNear, 1, 5, 0, 0, f(0x88, 0x80, 0, 5)},          {FocusNear, 0, 5, 0, 0, f(0x80, 0x80, 0, 5)},
      {Power, 1, 5, 0, 0, f(0x82, 0xFF, 0, 5)},              {Power, 0, 5, 0, 0, f(0x82, 0x00, 0, 5)},
      {Light, 1, 5, 0, 0, f(0x83, 0x22, 0, 5)},              {Light, 0, 5, 0, 0, f(0x83, 0x20, 0, 5)},
      {AutoPan, 1, 5, 0, 0, setup + f(0xC0, 0x11, 0, 5)},    {AutoPan, 0, 5, 0, 0, stop},
      {RightLimit, 1, 5, 0, 0, f(0x81, 0x01, 0x40, 5)},      {RightLimit, 0, 5, 0, 0, f(0x81, 0x01, 0x40, 5)},
      {LeftLimit, 1, 5, 0, 0, f(0x81, 0x01, 0x3F, 5)},       {LeftLimit, 0, 5, 0, 0, f(0x81, 0x01, 0x3F, 5)},
  };
  // No Silent list is added because the table has rows for each operation, limits included.
  RunGolden(16, {}, rows);
}

// The first argument is the address the row configures and the second the one expected in the
// frames. Keeping them apart lets one table serve a protocol that sends the configured address and
// one that replaces it.
std::vector<Row> SaeRows(uint8_t given, uint8_t a) {
  auto f = [a](uint8_t c1, uint8_t c2, uint8_t c3) { return Sum(Bytes{0x02, a, c1, c2, c3}); };
  const Bytes stop = f(0x01, 0, 0);
  // A move takes two frames: 01 with the direction bits, then 0E with both speeds, each cut to its
  // low byte (0x1FF becomes FF). The 0E frame is sent even when one speed is 0. Zoom and focus
  // need only the first frame. Auto pan starts with two 0F frames but ends with the common stop,
  // while limits send the same frame on press and release.
  return {
      {PanRight, 1, given, 32, 0, f(0x01, 0x01, 0) + f(0x0E, 32, 0)}, {PanRight, 0, given, 32, 0, stop},
      {PanLeft, 1, given, 0x1FF, 0, f(0x01, 0x02, 0) + f(0x0E, 0xFF, 0)},
      {TiltUp, 1, given, 0, 7, f(0x01, 0x04, 0) + f(0x0E, 0, 7)},
      {TiltDown, 1, given, 0, 7, f(0x01, 0x08, 0) + f(0x0E, 0, 7)},   {TiltDown, 0, given, 0, 7, stop},
      {RightUp, 1, given, 3, 7, f(0x01, 0x05, 0) + f(0x0E, 3, 7)},
      {LeftUp, 1, given, 3, 7, f(0x01, 0x06, 0) + f(0x0E, 3, 7)},
      {RightDown, 1, given, 3, 7, f(0x01, 0x09, 0) + f(0x0E, 3, 7)},
      {LeftDown, 1, given, 3, 7, f(0x01, 0x0A, 0) + f(0x0E, 3, 7)},
      {ZoomIn, 1, given, 0, 0, f(0x01, 0x20, 0)},   {ZoomIn, 0, given, 0, 0, stop},
      {ZoomOut, 1, given, 0, 0, f(0x01, 0x10, 0)},  {FocusFar, 1, given, 0, 0, f(0x01, 0x80, 0)},
      {FocusNear, 1, given, 0, 0, f(0x01, 0x40, 0)}, {FocusNear, 0, given, 0, 0, stop},
      {AutoPan, 1, given, 0, 0, f(0x0F, 0x01, 0x96) + f(0x0F, 0x03, 0x00)},
      {AutoPan, 0, given, 0, 0, stop},
      {RightLimit, 1, given, 0, 0, f(0x0F, 0x02, 0x02)}, {RightLimit, 0, given, 0, 0, f(0x0F, 0x02, 0x02)},
      {LeftLimit, 1, given, 0, 0, f(0x0F, 0x02, 0x01)},  {LeftLimit, 0, given, 0, 0, f(0x0F, 0x02, 0x01)},
  };
}

TEST(GoldenSetupFrame, SaeAndYaan) {
  // These bytes are written out so that the check does not rest on the helper alone: 02 + 05 + 01
  // + 01 = 09, and 02 + 05 + 0E + 20 = 35.
  const std::vector<Row> example = {{PanRight, 1, 5, 32, 0, H("02 05 01 01 00 09 02 05 0E 20 00 35")}};
  RunGolden(18, {}, example + SaeRows(5, 5) + SaeRows(0, 0) + Silent({Power, Light}));
  // YAAN ignores the configured address: every frame carries FF.
  RunGolden(23, {}, SaeRows(5, 0xFF) + SaeRows(0, 0xFF) + Silent({Power, Light}));
}

TEST(GoldenSetupFrame, ViconVps1300) {
  // The frame has two blocks with a check byte each. The first starts from 02 + 05 = 7 and adds h
  // but not l; the second starts from 0E + 06 = 14 and adds b2 but not b4. For address 0x25 that
  // gives 7 + 2 = 9, and auto pan with b4 at 80 still ends in 14.
  auto f = [](uint8_t a, uint8_t b2, uint8_t b4) {
    const uint8_t h = a >> 4, l = a & 0x0F;
    return Bytes{0x02, 0x05, h, l, uint8_t(7 + h), 0x0E, 0x06, b2, 0x00, b4, uint8_t(0x14 + b2)};
  };
  // Moves use the high nibble of b2 and zoom and focus the low one. Diagonals join two bits, left
  // 80 and down 10 making 90. Auto pan is the one operation that sets b4.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("02 05 00 05 07 0E 06 40 00 00 54")},
      {PanRight, 0, 5, 0, 0, f(5, 0, 0)},
      {PanLeft, 1, 0x25, 0, 0, H("02 05 02 05 09") + H("0E 06 80 00 00 94")},
      {TiltUp, 1, 255, 0, 0, f(255, 0x20, 0)},  {TiltDown, 1, 0, 0, 0, f(0, 0x10, 0)},
      {RightUp, 1, 5, 0, 0, f(5, 0x60, 0)},     {LeftUp, 1, 5, 0, 0, f(5, 0xA0, 0)},
      {RightDown, 1, 5, 0, 0, f(5, 0x50, 0)},   {LeftDown, 1, 5, 0, 0, f(5, 0x90, 0)},
      {LeftDown, 0, 5, 0, 0, f(5, 0, 0)},       {ZoomIn, 1, 5, 0, 0, f(5, 0x04, 0)},
      {ZoomOut, 1, 5, 0, 0, f(5, 0x08, 0)},     {FocusFar, 1, 5, 0, 0, f(5, 0x02, 0)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x01, 0)},   {FocusNear, 0, 5, 0, 0, f(5, 0, 0)},
      {AutoPan, 1, 5, 0, 0, H("02 05 00 05 07 0E 06 00 00 80 14")},
      {AutoPan, 0, 5, 0, 0, H("02 05 00 05 07 0E 06 00 00 00 14")},
  };
  RunGolden(21, {}, rows + Silent({Power, Light, RightLimit, LeftLimit}));
}

TEST(GoldenShort, Unimo) {
  // There are two layouts. Moves, zoom and focus put the address last, behind 5A and the motion
  // bits; power, light and auto pan put it third, behind 50. In both it is the address plus 30,
  // wrapped to eight bits, so 255 gives 2F. Releasing power, light or auto pan sends the same 01,
  // which is also set in each of their presses.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("AA 5A 40 35")}, {PanRight, 0, 5, 0, 0, H("AA 5A 00 35")},
      {PanLeft, 1, 255, 0, 0, H("AA 5A 20 2F")}, {TiltUp, 1, 0, 0, 0, H("AA 5A 10 30")},
      {TiltDown, 1, 5, 0, 0, H("AA 5A 80 35")}, {RightUp, 1, 5, 0, 0, H("AA 5A 50 35")},
      {LeftUp, 1, 5, 0, 0, H("AA 5A 30 35")},   {RightDown, 1, 5, 0, 0, H("AA 5A C0 35")},
      {LeftDown, 1, 5, 0, 0, H("AA 5A A0 35")}, {ZoomIn, 1, 5, 0, 0, H("AA 5A 01 35")},
      {ZoomOut, 1, 5, 0, 0, H("AA 5A 08 35")},  {FocusFar, 1, 5, 0, 0, H("AA 5A 02 35")},
      {FocusNear, 1, 5, 0, 0, H("AA 5A 04 35")}, {FocusNear, 0, 5, 0, 0, H("AA 5A 00 35")},
      {Power, 1, 5, 0, 0, H("AA 50 35 11")},    {Power, 0, 5, 0, 0, H("AA 50 35 01")},
      {Light, 1, 5, 0, 0, H("AA 50 35 21")},    {Light, 0, 5, 0, 0, H("AA 50 35 01")},
      {AutoPan, 1, 5, 0, 0, H("AA 50 35 09")},  {AutoPan, 0, 5, 0, 0, H("AA 50 35 01")},
  };
  RunGolden(15, {}, rows + Silent({RightLimit, LeftLimit}));
}

TEST(GoldenShort, Vicon422) {
  // Moves take ten bytes, while zoom, focus and auto pan take six. The whole address is added to
  // the second byte, to 40 in the long form and 10 in the short one, and a carry is dropped: C0
  // gives 00 and D0, with the first byte still 80. In the long form the seventh byte is 08 when
  // panning and the ninth when tilting, so a diagonal sets both.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("80 45 20 00 00 00 08 00 00 00")},
      {PanRight, 0, 5, 0, 0, H("80 45 00 00 00 00 00 00 00 00")},
      {PanLeft, 1, 0xC0, 0, 0, H("80 00 40 00 00 00 08 00 00 00")},
      {TiltUp, 1, 5, 0, 0, H("80 45 10 00 00 00 00 00 08 00")},
      {TiltDown, 1, 5, 0, 0, H("80 45 08 00 00 00 00 00 08 00")},
      {RightUp, 1, 5, 0, 0, H("80 45 30 00 00 00 08 00 08 00")},
      {LeftUp, 1, 5, 0, 0, H("80 45 50 00 00 00 08 00 08 00")},
      {RightDown, 1, 5, 0, 0, H("80 45 28 00 00 00 08 00 08 00")},
      {LeftDown, 1, 5, 0, 0, H("80 45 48 00 00 00 08 00 08 00")},
      {LeftDown, 0, 5, 0, 0, H("80 45 00 00 00 00 00 00 00 00")},
      {ZoomIn, 1, 5, 0, 0, H("80 15 00 20 00 00")},   {ZoomIn, 0, 5, 0, 0, H("80 15 00 00 00 00")},
      {ZoomOut, 1, 0xC0, 0, 0, H("80 D0 00 40 00 00")}, {FocusFar, 1, 5, 0, 0, H("80 15 00 10 00 00")},
      {FocusNear, 1, 5, 0, 0, H("80 15 00 08 00 00")}, {AutoPan, 1, 5, 0, 0, H("80 15 04 00 00 00")},
      {AutoPan, 0, 5, 0, 0, H("80 15 00 00 00 00")},
  };
  RunGolden(22, {}, rows + Silent({Power, Light, RightLimit, LeftLimit}));
}

TEST(GoldenShort, Sensormatic) {
  // The last byte makes the three add up to zero in eight bits: 05 + 82 + 79 = 100. The cast wraps
  // the negative difference.
  auto f = [](uint8_t a, uint8_t c) { return Bytes{a, c, uint8_t(0 - a - c)}; };
  // One stop code, 93, ends pan and focus alike.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("05 82 79")}, {PanRight, 0, 5, 0, 0, H("05 93 68")},
      {PanLeft, 1, 0, 0, 0, f(0, 0x81)},     {TiltUp, 1, 255, 0, 0, f(255, 0x84)},
      {TiltDown, 1, 5, 0, 0, f(5, 0x85)},    {ZoomIn, 1, 5, 0, 0, f(5, 0x8A)},
      {ZoomOut, 1, 5, 0, 0, f(5, 0x8B)},     {FocusFar, 1, 5, 0, 0, f(5, 0x88)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x87)},   {FocusNear, 0, 5, 0, 0, f(5, 0x93)},
  };
  RunGolden(32, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Power, Light, AutoPan, RightLimit, LeftLimit}));
}

TEST(GoldenShort, MicroviewMv9000re) {
  // The address stands unchanged between fixed first and last bytes, and there is no checksum.
  // Releases of pan and focus share code 40, but auto pan is switched off by a code of its own,
  // 48.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("1B 05 4C 1E")},   {PanRight, 0, 5, 0, 0, H("1B 05 40 1E")},
      {PanLeft, 1, 255, 0, 0, H("1B FF 4B 1E")},  {TiltUp, 1, 0, 0, 0, H("1B 00 49 1E")},
      {TiltDown, 1, 5, 0, 0, H("1B 05 4A 1E")},   {ZoomIn, 1, 5, 0, 0, H("1B 05 41 1E")},
      {ZoomOut, 1, 5, 0, 0, H("1B 05 42 1E")},    {FocusFar, 1, 5, 0, 0, H("1B 05 46 1E")},
      {FocusNear, 1, 5, 0, 0, H("1B 05 45 1E")},  {FocusNear, 0, 5, 0, 0, H("1B 05 40 1E")},
      {AutoPan, 1, 5, 0, 0, H("1B 05 47 1E")},    {AutoPan, 0, 5, 0, 0, H("1B 05 48 1E")},
  };
  RunGolden(33, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Power, Light, RightLimit, LeftLimit}));
}

TEST(GoldenShort, Jvc) {
  // The configured address does not appear in the frames: 5 and 200 both give 45. The low digit of
  // the first byte equals the number of bytes after it, three for a press and two for a stop. Pan,
  // tilt, zoom and focus each have their own stop code, so a release depends on its operation, and
  // a value of 2 is treated as a release.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("83 45 00 15")},   {PanRight, 0, 5, 0, 0, H("82 45 02")},
      {PanLeft, 1, 200, 0, 0, H("83 45 01 15")},  {PanLeft, 2, 200, 0, 0, H("82 45 02")},
      {TiltUp, 1, 0, 0, 0, H("83 45 03 15")},     {TiltDown, 1, 5, 0, 0, H("83 45 04 15")},
      {TiltDown, 0, 5, 0, 0, H("82 45 05")},      {ZoomIn, 1, 5, 0, 0, H("83 45 0C 01")},
      {ZoomOut, 1, 5, 0, 0, H("83 45 0D 01")},    {ZoomOut, 0, 5, 0, 0, H("82 45 0E")},
      {FocusFar, 1, 5, 0, 0, H("83 45 09 01")},   {FocusNear, 1, 5, 0, 0, H("83 45 0A 01")},
      {FocusNear, 0, 5, 0, 0, H("82 45 0B")},
      {AutoPan, 1, 5, 0, 0, H("83 42 19 01")},    {AutoPan, 0, 5, 0, 0, H("83 42 19 00")},
  };
  RunGolden(36, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Power, Light, RightLimit, LeftLimit}));
}

TEST(GoldenShort, Semix) {
  // A press sends five bytes and a release just FA and the address, whatever the direction was.
  // Here up is 08 and down 04, so right and up give 01 + 08 = 09. The value 2 releases.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("FE 05 01 FF FF")}, {PanRight, 0, 5, 0, 0, H("FA 05")},
      {PanLeft, 1, 0, 0, 0, H("FE 00 02 FF FF")},  {PanLeft, 2, 0, 0, 0, H("FA 00")},
      {TiltUp, 1, 255, 0, 0, H("FE FF 08 FF FF")}, {TiltDown, 1, 5, 0, 0, H("FE 05 04 FF FF")},
      {RightUp, 1, 5, 0, 0, H("FE 05 09 FF FF")},  {LeftUp, 1, 5, 0, 0, H("FE 05 0A FF FF")},
      {RightDown, 1, 5, 0, 0, H("FE 05 05 FF FF")}, {LeftDown, 1, 5, 0, 0, H("FE 05 06 FF FF")},
      {LeftDown, 0, 5, 0, 0, H("FA 05")},
  };
  RunGolden(38, {}, rows + Silent({ZoomIn, ZoomOut, FocusFar, FocusNear, Power, Light, AutoPan, RightLimit, LeftLimit}));
}

TEST(GoldenShort, Commax) {
  // The frame has no checksum, and PanRight expects the same code for press and release. Power and
  // light do tell them apart, the off code being one above the on code: F2 and F3, F0 and F1.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("00 55 05 90")},  {PanRight, 0, 5, 0, 0, H("00 55 05 90")},
      {PanLeft, 1, 0, 0, 0, H("00 55 00 50")},   {TiltUp, 1, 255, 0, 0, H("00 55 FF 10")},
      {TiltDown, 0, 5, 0, 0, H("00 55 05 30")},  {ZoomIn, 1, 5, 0, 0, H("00 55 05 48")},
      {ZoomOut, 1, 5, 0, 0, H("00 55 05 88")},   {FocusFar, 1, 5, 0, 0, H("00 55 05 20")},
      {FocusNear, 0, 5, 0, 0, H("00 55 05 60")},
      {Power, 1, 5, 0, 0, H("00 55 05 F2")},     {Power, 0, 5, 0, 0, H("00 55 05 F3")},
      {Power, 2, 5, 0, 0, H("00 55 05 F3")},     // only 1 switches on
      {Light, 1, 5, 0, 0, H("00 55 05 F0")},     {Light, 0, 5, 0, 0, H("00 55 05 F1")},
  };
  RunGolden(46, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, AutoPan, RightLimit, LeftLimit}));
}

}  // namespace
}  // namespace dvr::ptz::testing
