// Protocols whose frames spell the camera address in digits.
#include "golden.h"

namespace dvr::ptz::testing {
namespace {

using enum PtzOp;
using serial::Parity;

// Sum adds the check byte over digits and command together, keeping eight bits: 10 + 25 + 30 + 63
// + 40 = 108, sent as 08.
Bytes Oriental(Bytes digits, uint8_t c1, uint8_t c2) { return Sum(digits + Bytes{c1, c2}); }

TEST(GoldenDigits, OrientalOrx1000) {
  const Bytes a5 = H("10 25 30");
  // Each digit is marked by its high nibble: 1 for hundreds, 2 for units, 3 for tens, so 249
  // becomes 12 29 34. Addresses 250 and 255 do not go out as digits but as 1B 2E 3E, and zoom out
  // to 255 uses 1F 2F 3F. A released move repeats the frame of its press.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("10 25 30 00 48 AD")}, {PanRight, 0, 5, 0, 0, H("10 25 30 00 48 AD")},
      {PanLeft, 1, 123, 0, 0, Oriental(H("11 23 32"), 0, 'D')},   // hundreds, units, tens
      {TiltUp, 1, 249, 0, 0, Oriental(H("12 29 34"), 0, 'A')},
      {TiltDown, 0, 250, 0, 0, Oriental(H("1B 2E 3E"), 0, 'B')},
      {RightUp, 1, 0, 0, 0, Oriental(H("10 20 30"), 0, 'I')},
      {LeftUp, 1, 5, 0, 0, Oriental(a5, 0, 'E')},     {RightDown, 1, 5, 0, 0, Oriental(a5, 0, 'J')},
      {LeftDown, 1, 5, 0, 0, Oriental(a5, 0, 'F')},
      {ZoomIn, 1, 255, 0, 0, Oriental(H("1B 2E 3E"), 0xA3, 0x40)},
      {ZoomOut, 1, 255, 0, 0, Oriental(H("1F 2F 3F"), 0xA0, 0x40)},
      {ZoomOut, 0, 5, 0, 0, Oriental(a5, 0xA0, 0x40)},
      {FocusFar, 1, 5, 0, 0, Oriental(a5, 0xAF, 0x40)}, {FocusNear, 0, 5, 0, 0, Oriental(a5, 0xAC, 0x40)},
      {AutoPan, 1, 5, 0, 0, Oriental(a5, 0x5F, 0x40)},  {AutoPan, 0, 5, 0, 0, Oriental(a5, 0x5F, 0x40)},
      // Power and light: twice, 200 ms apart.
      {Power, 1, 5, 0, 0, H("10 25 30 63 40 08 10 25 30 63 40 08")},
      {Power, 0, 5, 0, 0, Oriental(a5, 0x60, 0x40) + Oriental(a5, 0x60, 0x40)},
      {Light, 1, 5, 0, 0, Oriental(a5, 0x67, 0x40) + Oriental(a5, 0x67, 0x40)},
      {Light, 0, 5, 0, 0, Oriental(a5, 0x64, 0x40) + Oriental(a5, 0x64, 0x40)},
  };
  const auto sleeps = RunGolden(0, {Parity::None, 1, 256, true}, rows + Silent({RightLimit, LeftLimit}));
  // Two Power rows and two Light rows each pause once between their frames, which makes four
  // entries.
  EXPECT_EQ(sleeps, (std::vector<int64_t>{200, 200, 200, 200}));
}

TEST(GoldenDigits, OrientalDvrx1000) {
  const Bytes a5 = H("10 25 30");
  auto twice = [](const Bytes& f) { return f + f; };
  // The commands match the OrientalOrx1000 ones, but releasing a move, zoom or focus sends 00 40
  // instead of repeating the press. Auto pan has its own off code, 44. A zoom out release to 255
  // keeps the special 1F 2F 3F address of its press.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, twice(H("10 25 30 00 48 AD"))}, {PanRight, 0, 5, 0, 0, twice(H("10 25 30 00 40 A5"))},
      {PanLeft, 2, 123, 0, 0, twice(Oriental(H("11 23 32"), 0, 'D'))},
      {TiltUp, 1, 5, 0, 0, twice(Oriental(a5, 0, 'A'))},    {TiltDown, 1, 5, 0, 0, twice(Oriental(a5, 0, 'B'))},
      {RightUp, 1, 5, 0, 0, twice(Oriental(a5, 0, 'I'))},   {LeftUp, 1, 5, 0, 0, twice(Oriental(a5, 0, 'E'))},
      {RightDown, 1, 5, 0, 0, twice(Oriental(a5, 0, 'J'))}, {LeftDown, 1, 5, 0, 0, twice(Oriental(a5, 0, 'F'))},
      {LeftDown, 0, 5, 0, 0, twice(Oriental(a5, 0, 0x40))},
      {ZoomIn, 1, 5, 0, 0, twice(Oriental(a5, 0xA3, 0x40))},
      {ZoomOut, 1, 255, 0, 0, twice(Oriental(H("1F 2F 3F"), 0xA0, 0x40))},
      {ZoomOut, 0, 255, 0, 0, twice(Oriental(H("1F 2F 3F"), 0x00, 0x40))},
      {FocusFar, 1, 255, 0, 0, twice(Oriental(H("1B 2E 3E"), 0xAF, 0x40))},
      {FocusNear, 1, 5, 0, 0, twice(Oriental(a5, 0xAC, 0x40))}, {FocusNear, 0, 5, 0, 0, twice(Oriental(a5, 0, 0x40))},
      {AutoPan, 1, 5, 0, 0, twice(Oriental(a5, 0x5F, 0x40))},   {AutoPan, 0, 5, 0, 0, twice(Oriental(a5, 0x44, 0x40))},
      {Power, 1, 5, 0, 0, twice(Oriental(a5, 0x63, 0x40))},     {Power, 0, 5, 0, 0, twice(Oriental(a5, 0x60, 0x40))},
      {Light, 1, 5, 0, 0, twice(Oriental(a5, 0x67, 0x40))},     {Light, 0, 5, 0, 0, twice(Oriental(a5, 0x64, 0x40))},
  };
  const auto sleeps = RunGolden(26, {Parity::None, 1, 256, true}, rows + Silent({RightLimit, LeftLimit}));
  // The two copies follow each other without a pause, unlike the repeated frames of
  // OrientalOrx1000.
  EXPECT_TRUE(sleeps.empty());
}

// The checksum covers the leading star as well as the body, and its low byte is appended as two
// upper-case hex digits. The characters of *05E70R00 add up to 1ED, so the text ends in ED.
Bytes Cnb(const std::string& body) {
  std::string t = "*" + body;
  unsigned s = 0;
  // The cast keeps a character above 7F from being added as a negative number where char is
  // signed.
  for (char c : t) s += uint8_t(c);
  const char* hex = "0123456789ABCDEF";
  t += hex[(s >> 4) & 0xF];
  t += hex[s & 0xF];
  return T(t);
}

TEST(GoldenDigits, Cnb) {
  // Only zoom frames are sent three times. The table has three zoom rows, so the run must report 3
  // * 3 = 9 pauses; adding a zoom row changes that count.
  auto thrice = [](const Bytes& f) { return f + f + f; };
  // The address is two hex digits, so 0xAB reads AB. The last four places of a move stand for
  // left, right, up and down in that order, with 0 where there is no motion: right and up give
  // 0RU0. The limit and Power rows expect the same text for press and release.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, T("*05E70R00ED")},  {PanRight, 0, 5, 0, 0, T("*05E70000CB")},
      {PanLeft, 1, 0xAB, 0, 0, Cnb("ABE7L000")}, {PanLeft, 0, 0xAB, 0, 0, Cnb("ABE70000")},
      {TiltUp, 1, 0, 0, 0, Cnb("00E700U0")},     {TiltDown, 1, 255, 0, 0, Cnb("FFE7000D")},
      {RightUp, 1, 5, 0, 0, Cnb("05E70RU0")},    {LeftUp, 1, 5, 0, 0, Cnb("05E7L0U0")},
      {RightDown, 1, 5, 0, 0, Cnb("05E70R0D")},  {LeftDown, 1, 5, 0, 0, Cnb("05E7L00D")},
      {AutoPan, 1, 5, 0, 0, Cnb("05E1LR00")},    {AutoPan, 0, 5, 0, 0, Cnb("05E10000")},
      {LeftLimit, 1, 5, 0, 0, Cnb("05E0L000")},  {LeftLimit, 0, 5, 0, 0, Cnb("05E0L000")},
      {RightLimit, 1, 5, 0, 0, Cnb("05E00R00")}, {RightLimit, 0, 5, 0, 0, Cnb("05E00R00")},
      {ZoomIn, 1, 5, 0, 0, thrice(T("*05750100BC"))}, {ZoomIn, 0, 5, 0, 0, thrice(Cnb("05750900"))},
      {ZoomOut, 1, 5, 0, 0, thrice(Cnb("05750300"))},
      {FocusFar, 1, 5, 0, 0, Cnb("05750500")},   {FocusNear, 1, 5, 0, 0, Cnb("05750600")},
      {FocusNear, 0, 5, 0, 0, Cnb("05750900")},
      {Power, 1, 5, 0, 0, Cnb("05750A00")},      {Power, 0, 5, 0, 0, Cnb("05750A00")},
  };
  const PortExpect sync{Parity::None, 1, 4096, true};
  // Each zoom frame is followed by 130 ms.
  EXPECT_EQ(RunGolden(9, sync, rows + Silent({Light})), std::vector<int64_t>(9, 130));
  // The empty byte list in the Light row means that nothing may be written, as Silent({Light})
  // demands for model 9.
  for (int model : {10, 11})
    RunGolden(model, sync, {{PanRight, 1, 5, 0, 0, T("*05E70R00ED")}, {Light, 1, 5, 0, 0, {}}});
}

TEST(GoldenDigits, PelcoCm6700) {
  // Each text begins with the address and Ma. A pressed move then gives its speed as two decimal
  // digits and a direction letter, and a release puts ~ in place of the speed. Diagonals send pan
  // before tilt: 03Ra02Ua. Zoom and focus have no speed, so only the ~ tells their release from a
  // press.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 3, 2, T("5Ma03Ra")},      {PanRight, 0, 5, 3, 2, T("5Ma~Ra")},
      {RightUp, 1, 5, 3, 2, T("5Ma03Ra02Ua")},   {RightUp, 0, 5, 3, 2, T("5Ma~Ra~Ua")},
      {ZoomIn, 1, 5, 0, 0, T("5MaTa")},          {ZoomIn, 0, 5, 0, 0, T("5Ma~Ta")},
      {PanRight, 1, 5, 40, 0, T("5Ma40Ra")},     {PanLeft, 1, 12, 63, 0, T("12Ma63La")},
      // The address is plain decimal for every address.
      {TiltUp, 1, 20, 0, 1, T("20Ma01Ua")},      {TiltDown, 2, 255, 0, 9, T("255Ma09Da")},
      {TiltDown, 0, 0, 0, 9, T("0Ma~Da")},
      {LeftUp, 1, 5, 3, 2, T("5Ma03La02Ua")},    {RightDown, 1, 5, 3, 2, T("5Ma03Ra02Da")},
      {LeftDown, 1, 5, 3, 2, T("5Ma03La02Da")},  {LeftDown, 0, 5, 3, 2, T("5Ma~La~Da")},
      {ZoomOut, 1, 5, 0, 0, T("5MaWa")},         {FocusFar, 1, 5, 0, 0, T("5MaFa")},
      {FocusNear, 1, 5, 0, 0, T("5MaNa")},       {FocusNear, 0, 5, 0, 0, T("5Ma~Na")},
  };
  RunGolden(20, {Parity::Odd, 1, 4096}, rows + Silent({Power, Light, AutoPan, RightLimit, LeftLimit}));
}

}  // namespace
}  // namespace dvr::ptz::testing
