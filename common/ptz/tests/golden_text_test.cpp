// Protocols whose commands are characters.
#include "golden.h"

namespace dvr::ptz::testing {
namespace {

using enum PtzOp;

TEST(GoldenText, Panasonic) {
  // The literal is split after the first escape because a hex escape takes in every hex digit that
  // follows it, and the A and D would become part of the number.
  auto f = [](std::string dd, std::string cmd) {
    return T("\x02" "AD" + dd + ";GC7:2021" + cmd + "\x03");
  };
  // Pressed movement codes run clockwise from left: 328 left, 329 left up, 32A up, and so on to
  // 32F left down. Releasing a movement gives 324, releasing zoom or focus 224. Addresses above 99
  // still take two characters: 255 has 25 tens, and '0' + 25 is 'I', hence I5. Auto pan expects 01
  // although the row's address is 37.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 9, 9, T("\x02" "AD05;GC7:202132C" "\x03")},
      {PanRight, 0, 5, 9, 9, T("\x02" "AD05;GC7:2021324" "\x03")},
      {PanLeft, 1, 5, 0, 0, f("05", "328")},   {PanLeft, 0, 5, 0, 0, f("05", "324")},
      {TiltUp, 1, 0, 0, 0, f("00", "32A")},    {TiltUp, 0, 0, 0, 0, f("00", "324")},
      {TiltDown, 1, 99, 0, 0, f("99", "32E")}, {TiltDown, 0, 99, 0, 0, f("99", "324")},
      {RightUp, 1, 255, 0, 0, f("I5", "32B")}, {RightUp, 0, 255, 0, 0, f("I5", "324")},
      {LeftUp, 1, 5, 0, 0, f("05", "329")},    {RightDown, 1, 5, 0, 0, f("05", "32D")},
      {LeftDown, 1, 5, 0, 0, f("05", "32F")},  {LeftDown, 0, 5, 0, 0, f("05", "324")},
      {ZoomIn, 1, 5, 0, 0, f("05", "228")},    {ZoomIn, 0, 5, 0, 0, f("05", "224")},
      {ZoomOut, 1, 12, 0, 0, f("12", "22C")},  {ZoomOut, 0, 12, 0, 0, f("12", "224")},
      {FocusFar, 1, 5, 0, 0, f("05", "22A")},  {FocusNear, 1, 5, 0, 0, f("05", "22E")},
      {FocusNear, 0, 5, 0, 0, f("05", "224")},
      {AutoPan, 1, 37, 0, 0, f("01", "300")},  {AutoPan, 0, 37, 0, 0, f("01", "301")},
      {RightLimit, 1, 5, 0, 0, f("05", "307")}, {RightLimit, 0, 5, 0, 0, f("05", "307")},
      {LeftLimit, 1, 5, 0, 0, f("05", "306")},  {LeftLimit, 0, 5, 0, 0, f("05", "306")},
  };
  RunGolden(3, {}, rows + Silent({Power, Light, Reserved}));
}

TEST(GoldenText, Kalatel) {
  // A command is two characters of speed, a letter in upper case for press and lower case for
  // release, a 0, two characters of address and a tilde. Tilt takes the second speed, so 63 and 99
  // give 99U. Speed 100 has ten tens, and '0' + 10 is ':', hence :0. Auto pan off is two commands,
  // a left press at 27 and its release. The limits send the same text for either flag.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 32, 0, T("32R005~")},  {PanRight, 0, 5, 32, 0, T("32r005~")},
      {PanLeft, 1, 5, 0, 0, T("00L005~")},    {PanLeft, 0, 5, 0, 0, T("00l005~")},
      {TiltUp, 1, 5, 63, 99, T("99U005~")},   {TiltUp, 0, 5, 63, 99, T("99u005~")},
      {TiltDown, 1, 255, 0, 100, T(":0D0I5~")}, {TiltDown, 0, 0, 0, 7, T("07d000~")},
      {ZoomIn, 1, 5, 0, 0, T("00I005~")},     {ZoomIn, 0, 5, 0, 0, T("00i005~")},
      {ZoomOut, 1, 5, 0, 0, T("00O005~")},    {ZoomOut, 0, 5, 0, 0, T("00o005~")},
      {FocusFar, 1, 5, 0, 0, T("00F005~")},   {FocusFar, 0, 5, 0, 0, T("00f005~")},
      {FocusNear, 1, 5, 0, 0, T("00N005~")},  {FocusNear, 0, 5, 0, 0, T("00n005~")},
      {AutoPan, 1, 5, 0, 0, T("00A005~")},    {AutoPan, 0, 5, 0, 0, T("27L005~27l005~")},
      {RightLimit, 1, 5, 0, 0, T("63Q005~")}, {RightLimit, 0, 5, 0, 0, T("63Q005~")},
      {LeftLimit, 1, 5, 0, 0, T("62Q005~")},  {LeftLimit, 0, 5, 0, 0, T("62Q005~")},
  };
  RunGolden(17, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Power, Light}));
}

TEST(GoldenText, LgLpta100) {
  // Sum starts at index 0 here, so the 02 and 03 around the text count too, and 7F is the mask: 02
  // + FF + 38 + 30 + 03 is 16C, which leaves 6C. The address is one raw byte, not digits.
  auto f = [](uint8_t a, char c, char p) { return Sum(Bytes{0x02, a, uint8_t(c), uint8_t(p), 0x03}, 0, 0x7F); };
  // Command characters continue past '9' in ASCII order, from ':' to '?', then '@' and 'A'. The
  // parameter is '1' only for power off and auto pan off; pan right sends the same frame for press
  // and release.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, H("02 05 39 30 03 73")}, {PanRight, 0, 5, 0, 0, H("02 05 39 30 03 73")},
      {PanLeft, 1, 255, 0, 0, f(255, '8', '0')},      {TiltUp, 1, 0, 0, 0, f(0, '6', '0')},
      {TiltDown, 0, 5, 0, 0, f(5, '7', '0')},         {RightUp, 1, 5, 0, 0, f(5, '=', '0')},
      {LeftUp, 1, 5, 0, 0, f(5, ':', '0')},           {RightDown, 1, 5, 0, 0, f(5, '<', '0')},
      {LeftDown, 0, 5, 0, 0, f(5, ';', '0')},         {ZoomIn, 1, 5, 0, 0, f(5, '>', '0')},
      {ZoomOut, 0, 5, 0, 0, f(5, '?', '0')},          {FocusFar, 1, 5, 0, 0, f(5, 'A', '0')},
      {FocusNear, 1, 5, 0, 0, f(5, '@', '0')},        {Power, 1, 5, 0, 0, f(5, '0', '0')},
      {Power, 0, 5, 0, 0, H("02 05 30 31 03 6B")},    {AutoPan, 1, 5, 0, 0, f(5, '3', '0')},
      {AutoPan, 0, 5, 0, 0, f(5, '3', '1')},          {RightLimit, 1, 5, 0, 0, f(5, '5', '0')},
      {LeftLimit, 0, 5, 0, 0, f(5, '4', '0')},
  };
  RunGolden(28, {}, rows + Silent({Light}));
}

TEST(GoldenText, DongyangDy255rxb) {
  // Pan and focus releases expect both lines, j before k, whichever was held. Each line ends in
  // line feed and then carriage return, in that order. Address 5 is built in, so rows using this
  // need it as well.
  const Bytes stop = T("at005j\n\r") + T("at005k\n\r");
  // Pan and tilt use the letter m, zoom and focus the letter r, and the values 10, 20, 40 and 80
  // pick the direction. For power and light the letter switches, n on and f off, and the digit
  // picks which of the two.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, T("at005m80\n\r")}, {PanRight, 0, 5, 0, 0, stop},
      {PanLeft, 1, 5, 0, 0, T("at005m40\n\r")},  {PanLeft, 2, 5, 0, 0, stop},  // only 1 presses
      {TiltUp, 1, 99, 0, 0, T("at099m10\n\r")},  {TiltDown, 1, 0, 0, 0, T("at000m20\n\r")},
      {ZoomIn, 1, 5, 0, 0, T("at005r10\n\r")},   {ZoomOut, 1, 5, 0, 0, T("at005r20\n\r")},
      {FocusFar, 1, 5, 0, 0, T("at005r40\n\r")}, {FocusNear, 1, 5, 0, 0, T("at005r80\n\r")},
      {FocusNear, 0, 5, 0, 0, stop},
      {Power, 1, 5, 0, 0, T("at005n1\n\r")},     {Power, 0, 5, 0, 0, T("at005f1\n\r")},
      {Light, 1, 5, 0, 0, T("at005n2\n\r")},     {Light, 0, 5, 0, 0, T("at005f2\n\r")},
  };
  RunGolden(34, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, AutoPan, RightLimit, LeftLimit}));
}

TEST(GoldenText, Acs) {
  auto f = [](std::string dd, char c) { return T("\x02" + dd + c + "\x03"); };
  // One letter, S, ends everything: light off and auto pan off expect the same frame as a pan or
  // focus release. Address 255 becomes I5, as in the Panasonic rows.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 0, 0, f("05", 'R')}, {PanRight, 0, 5, 0, 0, f("05", 'S')},
      {PanLeft, 1, 5, 0, 0, f("05", 'L')},  {TiltUp, 1, 5, 0, 0, f("05", 'U')},
      {TiltDown, 1, 5, 0, 0, f("05", 'D')}, {RightUp, 1, 5, 0, 0, f("05", 'I')},
      {LeftUp, 1, 5, 0, 0, f("05", 'H')},   {RightDown, 1, 5, 0, 0, f("05", 'K')},
      {LeftDown, 1, 0, 0, 0, f("00", 'J')}, {ZoomIn, 1, 255, 0, 0, f("I5", 'X')},
      {ZoomOut, 1, 5, 0, 0, f("05", 'Y')},  {FocusFar, 1, 5, 0, 0, f("05", 'F')},
      {FocusNear, 1, 5, 0, 0, f("05", 'N')}, {FocusNear, 0, 5, 0, 0, f("05", 'S')},
      {Light, 1, 5, 0, 0, f("05", 'E')},    {Light, 0, 5, 0, 0, f("05", 'S')},
      {AutoPan, 1, 5, 0, 0, f("05", 'A')},  {AutoPan, 0, 5, 0, 0, f("05", 'S')},
  };
  RunGolden(43, {}, rows + Silent({Power, RightLimit, LeftLimit}));
}

TEST(GoldenText, Canon) {
  // The address is a single character, '0' plus the address cut to one byte: 5 gives 35, and 255
  // gives 12F, which leaves 2F.
  auto f = [](uint8_t a, Bytes cmd) { return Bytes{0xFF, 0x30, uint8_t('0' + a), 0x00} + cmd + Bytes{0xEF}; };
  // A pan or tilt press is two messages, the speed (P for pan, Q for tilt) and then the start, S1
  // to S4; the release is S0 alone. The speed is three hex digits, each sent as '0' plus its
  // value: 32 is 020, ABC becomes 3A 3B 3C instead of letters, and FFFF ends as three question
  // marks. Zoom stops with 30, but focus with 31, as 30 is not its stop value.
  std::vector<Row> rows = {
      {PanRight, 1, 5, 32, 0, H("FF 30 35 00 50 30 32 30 EF FF 30 35 00 53 31 EF")},
      {PanRight, 0, 5, 32, 0, H("FF 30 35 00 53 30 EF")},
      {PanLeft, 1, 5, 0xFFFF, 0, f(5, T("P???")) + f(5, T("S2"))},
      {TiltUp, 1, 255, 0, 0xABC, H("FF 30 2F 00 51 3A 3B 3C EF FF 30 2F 00 53 33 EF")},
      {TiltDown, 1, 0, 0, 1, f(0, T("Q001")) + f(0, T("S4"))},
      {TiltDown, 2, 0, 0, 1, f(0, T("S0"))},  // only 1 presses
      {ZoomIn, 1, 5, 0, 0, f(5, H("A2 32"))},    {ZoomIn, 0, 5, 0, 0, f(5, H("A2 30"))},
      {ZoomOut, 1, 5, 0, 0, f(5, H("A2 31"))},   {ZoomOut, 0, 5, 0, 0, f(5, H("A2 30"))},
      {FocusFar, 1, 5, 0, 0, f(5, H("A1 33"))},  {FocusFar, 0, 5, 0, 0, f(5, H("A1 31"))},
      {FocusNear, 1, 5, 0, 0, f(5, H("A1 32"))}, {FocusNear, 0, 5, 0, 0, f(5, H("A1 31"))},
      {Power, 1, 5, 0, 0, f(5, H("A0 31"))},     {Power, 0, 5, 0, 0, f(5, H("A0 30"))},
  };
  RunGolden(47, {}, rows + Silent({RightUp, LeftUp, RightDown, LeftDown, Light, AutoPan, RightLimit, LeftLimit}));
}

}  // namespace
}  // namespace dvr::ptz::testing
