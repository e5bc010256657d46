// Protocols with coded byte frames, and the short frames on ports of their own.
#include "golden.h"

namespace dvr::ptz::testing {
namespace {

using enum PtzOp;
using serial::Parity;

TEST(GoldenCoded, Dynacolor) {
  // The check byte is the XOR of the other five; the fixed 00 in second place cannot change it, so
  // the expression leaves it out. For 05 18 00 03: 05 ^ 18 = 1D, and 1D ^ 03 = 1E. The cast is
  // needed because ^ promotes to int, which a braced list of bytes does not accept.
  auto f = [](uint8_t a, uint8_t c1, uint8_t c2, uint8_t d) {
    return Bytes{a, 0x00, c1, c2, d, uint8_t(a ^ c1 ^ c2 ^ d)};
  };
  // A row holds the operation, its value (1 pressed, 0 released), the camera address, pan speed,
  // tilt speed and the expected bytes. Only the low byte of a speed is sent, so 0x10F goes out as
  // 0F, and a release sends 0 even when the row gives a speed. Pan and tilt stop with different
  // codes, 13 and 14.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 3, 0, H("05 00 18 00 03 1E")}, {PanRight, 0, 5, 3, 0, H("05 00 13 00 00 16")},
      {PanLeft, 1, 255, 15, 0, f(255, 0x18, 0x01, 15)}, {PanLeft, 0, 255, 15, 0, f(255, 0x13, 0, 0)},
      {TiltUp, 1, 0, 0, 0, f(0, 0x18, 0x02, 0)},       {TiltUp, 0, 0, 0, 0, f(0, 0x14, 0, 0)},
      {TiltDown, 1, 5, 0, 0x10F, f(5, 0x18, 0x03, 0x0F)}, {TiltDown, 0, 5, 0, 7, f(5, 0x14, 0, 0)},
      {ZoomIn, 1, 5, 0, 0, f(5, 0x24, 0x01, 0)},       {ZoomIn, 0, 5, 0, 0, f(5, 0x24, 0x04, 0)},
      {ZoomOut, 1, 5, 0, 0, f(5, 0x24, 0x00, 0)},      {ZoomOut, 0, 5, 0, 0, f(5, 0x24, 0x04, 0)},
      {FocusFar, 1, 5, 0, 0, f(5, 0x25, 0x01, 0)},     {FocusFar, 0, 5, 0, 0, f(5, 0x25, 0x04, 0)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x25, 0x00, 0)},    {FocusNear, 0, 5, 0, 0, f(5, 0x25, 0x04, 0)},
      {AutoPan, 1, 5, 0, 0, f(5, 0x11, 0x02, 0)},      {AutoPan, 0, 5, 0, 0, f(5, 0x12, 0x00, 0)},
      {Power, 1, 5, 0, 0, H("05 00 00 00 00 05")},     {Power, 0, 5, 0, 0, H("05 00 00 00 00 05")},
  };
  const PortExpect sync{Parity::None, 1, 4096, true};
  RunGolden(8, sync, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Light, RightLimit, LeftLimit}));
  // One row is enough to show that model 29 shares the frame layout and port settings of model 8;
  // it does not cover the other operations.
  RunGolden(29, sync, {{PanRight, 1, 5, 3, 0, H("05 00 18 00 03 1E")}});
}

TEST(GoldenCoded, Hitron2404) {
  // Sum appends the low byte of the total: A5 + 05 + 10 + 0D + B8 + 55 = 1D4, so the frame ends in
  // D4.
  auto f = [](uint8_t a, uint8_t c, uint8_t d) { return Sum(Bytes{0xA5, a, 0x10, c, d, 0x55}); };
  // The byte d packs two nibbles around a centre of 8, pan high and tilt low, so 88 means no
  // motion. PanRight at 3 gives 8 + 3 = B, PanLeft at 7 gives 8 - 7 = 1, and tilt at 7 gives F up
  // and 1 down. Releasing zoom or focus returns to 0D 88, the same frame that ends a move.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 3, 0, H("A5 05 10 0D B8 55 D4")}, {PanRight, 0, 5, 3, 0, H("A5 05 10 0D 88 55 A4")},
      {PanRight, 1, 5, 7, 0, f(5, 0x0D, 0xF8)},          {PanLeft, 1, 5, 7, 0, f(5, 0x0D, 0x18)},
      {PanLeft, 2, 5, 7, 0, f(5, 0x0D, 0x88)},           // only 1 presses
      {TiltUp, 1, 0, 0, 7, f(0, 0x0D, 0x8F)},            {TiltDown, 1, 255, 0, 7, f(255, 0x0D, 0x81)},
      {RightUp, 1, 5, 3, 2, f(5, 0x0D, 0x5A)},           {LeftUp, 1, 5, 3, 2, f(5, 0x0D, 0xBA)},
      {RightDown, 1, 5, 3, 2, f(5, 0x0D, 0x56)},         {LeftDown, 1, 5, 3, 2, f(5, 0x0D, 0xB6)},
      {LeftDown, 0, 5, 3, 2, f(5, 0x0D, 0x88)},
      {ZoomIn, 1, 5, 0, 0, f(5, 0x0E, 0x88)},            {ZoomIn, 0, 5, 0, 0, f(5, 0x0D, 0x88)},
      {ZoomOut, 1, 5, 0, 0, f(5, 0x0C, 0x88)},           {FocusFar, 1, 5, 0, 0, f(5, 0x04, 0x88)},
      {FocusNear, 1, 5, 0, 0, f(5, 0x03, 0x88)},         {FocusNear, 0, 5, 0, 0, f(5, 0x0D, 0x88)},
  };
  const auto silent = Silent({Power, Light, AutoPan, RightLimit, LeftLimit});
  // Models 39 and 41 share the table, so a changed row changes what both must send.
  RunGolden(39, {}, rows + silent);
  RunGolden(41, {}, rows + silent);
}

TEST(GoldenCoded, Hitron2406) {
  // After FF and M come 40, the address, a code, D1, D2 and K. D1 holds tilt speed in the high
  // nibble and pan speed in the low one; D2 holds direction bits, 20 for left and 40 for down, so
  // right and up add nothing. TiltDown at 2: 40 + 05 + 02 + 20 + 40 = A7 and 80 - A7 = D9. K keeps
  // seven bits of that, 59, and its bit 7 raises M from 81 to A1.
  std::vector<Row> rows = {
      {TiltDown, 1, 5, 0, 2, H("FF A1 40 05 02 20 40 59")},
      {FocusFar, 1, 5, 0, 0, H("FF 99 40 05 2A 5C 5C 59")}, {FocusFar, 0, 5, 0, 0, H("FF 99 40 05 2A 5C 5C 59")},
      {PanRight, 0, 5, 3, 0, H("FF 81 40 05 02 00 00 39")}, {ZoomIn, 0, 5, 0, 0, H("FF 81 40 05 02 00 00 39")},
      // 40 + 05 + 02 + 03 = 4A; 80 - 4A = 36.
      {PanRight, 1, 5, 3, 0, H("FF 81 40 05 02 03 00 36")},
      // D2 = 20: 80 - (40 + 5 + 2 + 3 + 20) = 16.
      {PanLeft, 1, 5, 3, 0, H("FF 81 40 05 02 03 20 16")},
      // D1 = 30: 80 - 77 = 09.
      {TiltUp, 1, 5, 0, 3, H("FF 81 40 05 02 30 00 09")},
      // D1 = 23, D2 = 00: 80 - 6A = 16.
      {RightUp, 1, 5, 3, 2, H("FF 81 40 05 02 23 00 16")},
      {LeftUp, 1, 5, 3, 2, H("FF A1 40 05 02 23 20 76")},   // K = F6: its bit 7 goes into M
      {RightDown, 1, 5, 3, 2, H("FF A1 40 05 02 23 40 56")},
      {LeftDown, 1, 5, 3, 2, H("FF A1 40 05 02 23 60 36")},
      {ZoomIn, 1, 5, 0, 0, H("FF 81 40 05 02 00 08 31")},
      {ZoomOut, 1, 5, 0, 0, H("FF 81 40 05 02 00 18 21")},
      {FocusNear, 1, 5, 0, 0, H("FF 99 40 05 29 5C 5C 5A")},
      // Address 85: bit 7 moves into M (bit 1), the byte keeps seven bits.
      {ZoomIn, 0, 0x85, 0, 0, H("FF A3 40 05 02 00 00 39")},
      // Pan speed 15, tilt 15: D1 = FF.
      {RightUp, 1, 5, 15, 15, H("FF 89 40 05 02 7F 00 3A")},
  };
  RunGolden(42, {}, rows + Silent({Power, Light, AutoPan, RightLimit, LeftLimit}));
}

// The check bits that give each interleaved group of 16 frame bits even parity.
Bytes Ultrak(Bytes f) {
  // The three check bits sit at positions 45, 46 and 47, which leave remainders 0, 1 and 2 when
  // divided by 3. Each one therefore settles a different group, and for a six-byte frame exactly
  // one of the eight values passes.
  for (int top = 0; top < 8; ++top) {
    Bytes g = f;
    // The mask keeps the low five bits, because the focus rows carry their 08 and 10 there.
    g[5] = uint8_t((g[5] & 0x1F) | (top << 5));
    bool even = true;
    for (int group = 0; group < 3; ++group) {
      int ones = 0;
      // Bits are counted from the lowest bit of byte 0. In 00 04 83 80 80 the set bits are 10, 16,
      // 17, 23, 31 and 39: one in group 0, three in group 1, two in group 2. Groups 0 and 1 need a
      // check bit, which gives 20 + 40 = 60.
      for (int pos = group; pos < 48; pos += 3) ones += (g[pos / 8] >> (pos % 8)) & 1;
      even = even && ones % 2 == 0;
    }
    if (even) return g;
  }
  return {};
}

TEST(GoldenCoded, Ultrak) {
  // Each release row expects this frame, and so does a press value of 2. Its 80 bytes are the idle
  // values of pan, tilt and zoom, and A0 holds only check bits.
  const Bytes rest = H("00 04 80 80 80 A0");
  // The address goes out less one: 5 as 04, 255 as FE. Bit 7 marks right in the pan byte but down
  // in the tilt byte, so right at 3 is 83 and left is 03, while up at 9 is 09 and down is 89.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 3, 0, H("00 04 83 80 80 60")}, {PanRight, 0, 5, 3, 0, rest},
      {PanLeft, 1, 0, 127, 0, Ultrak(H("00 FF 7F 80 80 00"))},  // address 0 goes out as FF
      {PanLeft, 2, 5, 3, 0, rest},
      {TiltUp, 1, 255, 0, 9, Ultrak(H("00 FE 80 09 80 00"))},
      {TiltDown, 1, 5, 0, 9, Ultrak(H("00 04 80 89 80 00"))},
      {RightUp, 1, 5, 3, 9, Ultrak(H("00 04 83 09 80 00"))},
      {LeftUp, 1, 5, 3, 9, Ultrak(H("00 04 03 09 80 00"))},
      {RightDown, 1, 5, 3, 9, Ultrak(H("00 04 83 89 80 00"))},
      {LeftDown, 1, 5, 3, 9, Ultrak(H("00 04 03 89 80 00"))},
      {LeftDown, 0, 5, 3, 9, rest},
      {ZoomIn, 1, 5, 0, 0, Ultrak(H("00 04 80 80 BF 00"))},      {ZoomIn, 0, 5, 0, 0, rest},
      {ZoomOut, 1, 5, 0, 0, Ultrak(H("00 04 80 80 40 00"))},
      {FocusNear, 1, 5, 0, 0, Ultrak(H("00 04 80 80 80 08"))},
      {FocusFar, 1, 5, 0, 0, Ultrak(H("00 04 80 80 80 10"))},    {FocusFar, 0, 5, 0, 0, rest},
  };
  // Power is no command of this camera: nothing is written.
  RunGolden(40, {Parity::Even, 1, 4096}, rows + Silent({Power, Light, AutoPan, RightLimit, LeftLimit}));
}

TEST(GoldenShortOwn, LilinPih820) {
  // The second byte has one bit per motion, and a diagonal joins two: left 02 and down 08 make 0A.
  // The third byte is no checksum. It is 84 for moves, zoom and near focus, while far focus, light
  // and auto pan use their own value and release to 00, so the two focus releases differ.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("05 01 84")},  {PanRight, 0, 5, 0, 0, H("05 00 84")},
      {PanLeft, 1, 255, 0, 0, H("FF 02 84")}, {TiltUp, 1, 0, 0, 0, H("00 04 84")},
      {TiltDown, 1, 5, 0, 0, H("05 08 84")},  {RightUp, 1, 5, 0, 0, H("05 05 84")},
      {LeftUp, 1, 5, 0, 0, H("05 06 84")},    {RightDown, 1, 5, 0, 0, H("05 09 84")},
      {LeftDown, 1, 5, 0, 0, H("05 0A 84")},  {LeftDown, 0, 5, 0, 0, H("05 00 84")},
      {ZoomIn, 1, 5, 0, 0, H("05 10 84")},    {ZoomOut, 1, 5, 0, 0, H("05 20 84")},
      {FocusNear, 1, 5, 0, 0, H("05 40 84")}, {FocusNear, 0, 5, 0, 0, H("05 00 84")},
      {FocusFar, 1, 5, 0, 0, H("05 80 03")},  {FocusFar, 0, 5, 0, 0, H("05 00 00")},
      {Light, 1, 5, 0, 0, H("05 00 03")},     {Light, 0, 5, 0, 0, H("05 00 00")},
      {AutoPan, 1, 5, 0, 0, H("05 00 02")},   {AutoPan, 0, 5, 0, 0, H("05 00 00")},
  };
  RunGolden(4, {Parity::None, 1, 256, true}, rows + Silent({Power, RightLimit, LeftLimit}));
}

TEST(GoldenShortOwn, MeritLilin) {
  // For a move the third byte is 80 + 8 * tilt + pan: pan 3 and tilt 2 give 80 + 10 + 3 = 93, and
  // 7 with 7 gives BF. Zoom, focus and releases carry FF there instead. The focus bits are the
  // reverse of those in LilinPih820: far is 40 and near is 80.
  std::vector<Row> rows = {
      {RightUp, 1, 5, 3, 2, H("05 05 93")},   {RightUp, 0, 5, 3, 2, H("05 00 FF")},
      {LeftDown, 1, 5, 7, 7, H("05 0A BF")},  {LeftDown, 2, 5, 7, 7, H("05 00 FF")},
      {PanRight, 1, 0, 7, 0, H("00 01 87")},  {PanLeft, 1, 255, 0, 0, H("FF 02 80")},
      {TiltUp, 1, 5, 0, 7, H("05 04 B8")},    {TiltDown, 1, 5, 0, 1, H("05 08 88")},
      {LeftUp, 1, 5, 1, 1, H("05 06 89")},    {RightDown, 1, 5, 0, 0, H("05 09 80")},
      {ZoomIn, 1, 5, 0, 0, H("05 10 FF")},    {ZoomOut, 1, 5, 0, 0, H("05 20 FF")},
      {FocusFar, 1, 5, 0, 0, H("05 40 FF")},  {FocusNear, 1, 5, 0, 0, H("05 80 FF")},
      {FocusNear, 0, 5, 0, 0, H("05 00 FF")},
      {Light, 1, 5, 0, 0, H("05 00 03")},     {Light, 0, 5, 0, 0, H("05 00 FF")},
      {AutoPan, 1, 5, 0, 0, H("05 00 A0")},   {AutoPan, 0, 5, 0, 0, H("05 00 A0")},
  };
  RunGolden(45, {}, rows + Silent({Power, RightLimit, LeftLimit}));
}

TEST(GoldenShortOwn, VideoControls) {
  // The first byte is the address plus 7F, wrapped to eight bits: 5 gives 84, 81 gives 00, 0 gives
  // 7F. A pan or tilt press adds the low byte of its speed, so 0x1FF becomes FF; the release drops
  // that byte and raises the code by 20, as 55 to 75. Zoom and focus releases lower it by 10, as
  // 3A to 2A.
  std::vector<Row> rows = {
      {TiltUp, 1, 5, 0, 2, H("84 55 02")},    {TiltUp, 0, 5, 0, 2, H("84 75")},
      {TiltDown, 1, 0x81, 0, 9, H("00 4E 09")}, {TiltDown, 0, 0x81, 0, 9, H("00 6E")},
      {PanLeft, 2, 0, 7, 0, H("7F 4C 07")},   {PanLeft, 0, 0, 7, 0, H("7F 6C")},
      {PanRight, 1, 255, 0x1FF, 0, H("7E 52 FF")}, {PanRight, 0, 255, 0, 0, H("7E 72")},
      {ZoomIn, 1, 5, 0, 0, H("84 3A")},       {ZoomIn, 0, 5, 0, 0, H("84 2A")},
      {ZoomOut, 1, 5, 0, 0, H("84 3B")},      {ZoomOut, 0, 5, 0, 0, H("84 2B")},
      {FocusFar, 1, 5, 0, 0, H("84 3D")},     {FocusFar, 0, 5, 0, 0, H("84 2D")},
      {FocusNear, 1, 5, 0, 0, H("84 3C")},    {FocusNear, 0, 5, 0, 0, H("84 2C")},
      {Light, 1, 5, 0, 0, H("84 5D")},        {Light, 0, 5, 0, 0, H("84 7D")},
  };
  RunGolden(13, {Parity::None, 2, 4096},
            rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Power, AutoPan, RightLimit, LeftLimit}));
}

TEST(GoldenShortOwn, SanyoContinuesARunningCommand) {
  // Row order matters, because the expected bytes depend on whether a command is still running.
  // The first press sends three bytes, a further press only 1F, even for another operation, and a
  // release sends 1E. A value of 2 sends the full command again. Later presses are each followed
  // by a release; without it the next press would yield 1F.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("F5 E0 63")}, {TiltUp, 1, 5, 0, 0, H("1F")},  // another press continues
      {TiltUp, 0, 5, 0, 0, H("1E")},         {PanRight, 1, 9, 0, 0, H("F5 E0 63")},
      {PanRight, 1, 9, 0, 0, H("1F")},       {PanRight, 2, 9, 0, 0, H("F5 E0 63")},
      {PanRight, 0, 9, 0, 0, H("1E")},
      {PanLeft, 1, 0, 0, 0, H("F5 E0 53")},   {PanLeft, 0, 0, 0, 0, H("1E")},
      {TiltUp, 1, 0, 0, 0, H("F5 E0 54")},    {TiltUp, 0, 0, 0, 0, H("1E")},
      {TiltDown, 1, 0, 0, 0, H("F5 E0 64")},  {TiltDown, 0, 0, 0, 0, H("1E")},
      {RightUp, 1, 0, 0, 0, H("F5 E0 58")},   {RightUp, 0, 0, 0, 0, H("1E")},
      {LeftUp, 1, 0, 0, 0, H("F5 E0 59")},    {LeftUp, 0, 0, 0, 0, H("1E")},
      {RightDown, 1, 0, 0, 0, H("F5 E0 5A")}, {RightDown, 0, 0, 0, 0, H("1E")},
      {LeftDown, 1, 0, 0, 0, H("F5 E0 5B")},  {LeftDown, 0, 0, 0, 0, H("1E")},
      {ZoomIn, 1, 0, 0, 0, H("F5 E0 11")},    {ZoomIn, 0, 0, 0, 0, H("1E")},
      {ZoomOut, 1, 0, 0, 0, H("F5 E0 10")},   {ZoomOut, 0, 0, 0, 0, H("1E")},
      {FocusFar, 1, 0, 0, 0, H("F5 E0 24")},  {FocusFar, 0, 0, 0, 0, H("1E")},
      {FocusNear, 1, 0, 0, 0, H("F5 E0 23")}, {FocusNear, 0, 0, 0, 0, H("1E")},
      {AutoPan, 1, 0, 0, 0, H("F5 E0 28")},   {AutoPan, 0, 0, 0, 0, H("1E")},
  };
  RunGolden(44, {}, rows + Silent({Power, Light, RightLimit, LeftLimit}));
}

TEST(GoldenShortOwn, ViconV1311rb) {
  // The first two arguments are the address split into nibbles, the high one added to 80 and the
  // low one to 50: 0x12 gives 81 52, and 255 gives 8F 5F.
  auto f = [](uint8_t h, uint8_t l, uint8_t b2, uint8_t b3) { return Bytes{h, l, b2, b3, 0, 0, 0, 0, 0, 0}; };
  // The third byte carries pan, tilt and auto pan bits, the fourth zoom and focus. Diagonals join
  // two bits, left 40 and down 08 making 48, and a release clears both bytes.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("80 55 20 00 00 00 00 00 00 00")},
      {PanRight, 0, 5, 0, 0, H("80 55 00 00 00 00 00 00 00 00")},
      {PanLeft, 1, 0x12, 0, 0, f(0x81, 0x52, 0x40, 0)}, {TiltUp, 1, 255, 0, 0, f(0x8F, 0x5F, 0x10, 0)},
      {TiltDown, 1, 0, 0, 0, f(0x80, 0x50, 0x08, 0)},   {RightUp, 1, 5, 0, 0, f(0x80, 0x55, 0x30, 0)},
      {LeftUp, 1, 5, 0, 0, f(0x80, 0x55, 0x50, 0)},     {RightDown, 1, 5, 0, 0, f(0x80, 0x55, 0x28, 0)},
      {LeftDown, 1, 5, 0, 0, f(0x80, 0x55, 0x48, 0)},   {LeftDown, 0, 5, 0, 0, f(0x80, 0x55, 0, 0)},
      {ZoomIn, 1, 5, 0, 0, f(0x80, 0x55, 0, 0x20)},     {ZoomOut, 1, 5, 0, 0, f(0x80, 0x55, 0, 0x40)},
      {FocusFar, 1, 5, 0, 0, f(0x80, 0x55, 0, 0x10)},   {FocusNear, 1, 5, 0, 0, f(0x80, 0x55, 0, 0x08)},
      {FocusNear, 0, 5, 0, 0, f(0x80, 0x55, 0, 0)},
      // Auto pan: the same two frames both ways, 100 ms apart.
      {AutoPan, 1, 5, 0, 0, f(0x80, 0x55, 0x04, 0) + f(0x80, 0x55, 0, 0)},
      {AutoPan, 0, 5, 0, 0, f(0x80, 0x55, 0x04, 0) + f(0x80, 0x55, 0, 0)},
  };
  const auto sleeps = RunGolden(7, {Parity::None, 1, 4096, true}, rows + Silent({Power, Light, RightLimit, LeftLimit}));
  // Each of the two AutoPan rows pauses once between its frames. The exact comparison also proves
  // that no other row sleeps.
  EXPECT_EQ(sleeps, (std::vector<int64_t>{100, 100}));
}

}  // namespace
}  // namespace dvr::ptz::testing
