// Protocols whose commands are characters: address digits, command letters and
// fixed text between control bytes or before a terminator.
#include "ptz/ptz_frames.h"
#include "ptz/ptz_protocols.h"

namespace dvr::ptz {
namespace {

// One operation and the text it sends at press and at release. An operation with no row makes Run
// return 0 with nothing written. A null release is allowed only where the caller tests for it, as
// the "at0" protocol below does; the STX "AD" one appends the text unchecked, so its rows need
// both strings.
struct TextRow {
  PtzOp op;
  const char* press;
  const char* release;
};

}  // namespace

// STX "AD" dd ";GC7:2021" ccc ETX.
int CPtzPanasonicWvcs850::Run(const PtzRequest& r) {
  // Pan, tilt and diagonal moves share the stop 324, and zoom and focus share 224, so a release
  // does not tell which direction ends. The limits send the same code both ways.
  static constexpr TextRow kRows[] = {
      {PtzOp::PanRight, "32C", "324"},  {PtzOp::PanLeft, "328", "324"},
      {PtzOp::TiltUp, "32A", "324"},    {PtzOp::TiltDown, "32E", "324"},
      {PtzOp::RightUp, "32B", "324"},   {PtzOp::LeftUp, "329", "324"},
      {PtzOp::RightDown, "32D", "324"}, {PtzOp::LeftDown, "32F", "324"},
      {PtzOp::ZoomIn, "228", "224"},    {PtzOp::ZoomOut, "22C", "224"},
      {PtzOp::FocusFar, "22A", "224"},  {PtzOp::FocusNear, "22E", "224"},
      {PtzOp::AutoPan, "300", "301"},   {PtzOp::RightLimit, "307", "307"},
      {PtzOp::LeftLimit, "306", "306"},
  };
  const TextRow* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // Auto pan always goes to address 01.
  const std::string dd = r.op == PtzOp::AutoPan ? "01" : TwoDigits(r.address);
  // The literal after \x02 is split because A and D are hex digits: written together they would be
  // read as part of the escape. With dd = 05, a pan right press is STX, AD05;GC7:202132C, ETX.
  return Send("\x02" "AD" + dd + ";GC7:2021" + (r.on() ? row->press : row->release) + "\x03");
}

// Two speed characters, a letter (upper case to start, lower to stop), "0", dd, "~".
int CPtzKalatelKtd312::Run(const PtzRequest& r) {
  const std::string dd = TwoDigits(r.address);
  // The speed is written as two decimal characters, which holds for 0 to 99. Speed 27, letter L
  // and dd = 05 give 27L005~.
  auto frame = [&](unsigned speed, char letter) {
    return std::string{char('0' + speed / 10), char('0' + speed % 10), letter, '0'} + dd + "~";
  };
  // A stop repeats the speed of its start and differs only in the case of the letter, for example
  // R (0x52) against r (0x72).
  auto move = [&](unsigned speed, char upper) {
    return Send(frame(speed, r.on() ? upper : char(upper + ('a' - 'A'))));
  };
  switch (r.op) {
    case PtzOp::PanRight: return move(r.pan, 'R');
    case PtzOp::PanLeft: return move(r.pan, 'L');
    case PtzOp::TiltUp: return move(r.tilt, 'U');
    case PtzOp::TiltDown: return move(r.tilt, 'D');
    case PtzOp::ZoomIn: return move(0, 'I');
    case PtzOp::ZoomOut: return move(0, 'O');
    case PtzOp::FocusFar: return move(0, 'F');
    case PtzOp::FocusNear: return move(0, 'N');
    case PtzOp::AutoPan:
      if (r.on()) return Send(frame(0, 'A'));
      // Off: a left pan at speed 27, then its stop.
      Send(frame(27, 'L'));
      return Send(frame(27, 'l'));
    // The limits put 63 or 62 where the speed goes, with the letter Q, and ignore the flag, so
    // press and release send the same frame.
    case PtzOp::RightLimit: return Send(frame(63, 'Q'));
    case PtzOp::LeftLimit: return Send(frame(62, 'Q'));
    default: return 0;
  }
}

// STX, A, command, parameter, ETX, sum AND 7F. Step commands: same frame both ways.
int CPtzLgLpta100::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    // The command character, then the parameter for press and for release. Only Power and AutoPan
    // have parameters that differ.
    char cmd, on, off;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, '9', '0', '0'},  {PtzOp::PanLeft, '8', '0', '0'},
      {PtzOp::TiltUp, '6', '0', '0'},    {PtzOp::TiltDown, '7', '0', '0'},
      {PtzOp::RightUp, '=', '0', '0'},   {PtzOp::LeftUp, ':', '0', '0'},
      {PtzOp::RightDown, '<', '0', '0'}, {PtzOp::LeftDown, ';', '0', '0'},
      {PtzOp::ZoomIn, '>', '0', '0'},    {PtzOp::ZoomOut, '?', '0', '0'},
      {PtzOp::FocusFar, 'A', '0', '0'},  {PtzOp::FocusNear, '@', '0', '0'},
      {PtzOp::Power, '0', '0', '1'},     {PtzOp::AutoPan, '3', '0', '1'},
      {PtzOp::RightLimit, '5', '0', '0'}, {PtzOp::LeftLimit, '4', '0', '0'},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // The address goes out as a raw byte here, not as two digits. The last 0 holds the place of the
  // sum, which is stored by index on the next line.
  Bytes f{0x02, r.address, uint8_t(row->cmd), uint8_t(r.on() ? row->on : row->off), 0x03, 0};
  f[5] = SumOf(f, 0, 4) & 0x7F;
  return Send(f);
}

// "at0" dd command LF CR; a stop is "j" then "k".
int CPtzDongyangDy255rxb::Run(const PtzRequest& r) {
  // A null release selects the common two-frame stop. Power and Light have their own off command
  // and must not fall through to it.
  static constexpr TextRow kRows[] = {
      {PtzOp::PanRight, "m80", nullptr}, {PtzOp::PanLeft, "m40", nullptr},
      {PtzOp::TiltUp, "m10", nullptr},   {PtzOp::TiltDown, "m20", nullptr},
      {PtzOp::ZoomIn, "r10", nullptr},   {PtzOp::ZoomOut, "r20", nullptr},
      {PtzOp::FocusFar, "r40", nullptr}, {PtzOp::FocusNear, "r80", nullptr},
      {PtzOp::Power, "n1", "f1"},        {PtzOp::Light, "n2", "f2"},
  };
  const TextRow* row = FindRow(kRows, r.op);
  if (!row) return 0;
  auto frame = [&](const char* cmd) { return "at0" + TwoDigits(r.address) + cmd + "\n\r"; };
  if (r.exact()) return Send(frame(row->press));
  if (row->release) return Send(frame(row->release));
  // The stop takes two complete frames, each with address and terminator, in this order; the
  // result returned is that of the second.
  Send(frame("j"));
  return Send(frame("k"));
}

// STX dd letter ETX; "S" stops.
int CPtzAcs::Run(const PtzRequest& r) {
  struct Row {
    PtzOp op;
    char letter;
  };
  static constexpr Row kRows[] = {
      {PtzOp::PanRight, 'R'}, {PtzOp::PanLeft, 'L'},  {PtzOp::TiltUp, 'U'},
      {PtzOp::TiltDown, 'D'}, {PtzOp::RightUp, 'I'},  {PtzOp::LeftUp, 'H'},
      {PtzOp::RightDown, 'K'}, {PtzOp::LeftDown, 'J'}, {PtzOp::ZoomIn, 'X'},
      {PtzOp::ZoomOut, 'Y'},  {PtzOp::FocusFar, 'F'}, {PtzOp::FocusNear, 'N'},
      {PtzOp::Light, 'E'},    {PtzOp::AutoPan, 'A'},
  };
  const Row* row = FindRow(kRows, r.op);
  if (!row) return 0;
  // The letter is swapped for S on every release, Light and AutoPan included, so the table needs
  // no release column.
  return Send("\x02" + TwoDigits(r.address) + (r.on() ? row->letter : 'S') + "\x03");
}

// FF "0" ('0' + A) 00 command EF; moves send a speed frame before the start.
int CPtzCanonVcc4::Run(const PtzRequest& r) {
  // Builds the common envelope around a command of any length. Address 5 becomes 0x35.
  auto frame = [&](std::initializer_list<uint8_t> cmd) {
    Bytes f{0xFF, 0x30, uint8_t('0' + r.address), 0x00};
    f.insert(f.end(), cmd);
    f.push_back(0xEF);
    return f;
  };
  // Splits the low 12 bits of the speed into three nibbles, highest first, each with 0x30 added.
  // 800 is 0x320 and goes out as 33 32 30; a nibble above 9 becomes 3A to 3F, not a hex letter.
  auto speed = [&](uint8_t axis, uint32_t s) {
    return frame({axis, uint8_t(0x30 | ((s >> 8) & 0x0F)), uint8_t(0x30 | ((s >> 4) & 0x0F)),
                  uint8_t(0x30 | (s & 0x0F))});
  };
  // A stop is S 0 for either axis and carries no speed. A start must send the speed of its axis
  // first, and returns the result of the second frame.
  auto move = [&](uint8_t axis, uint32_t s, char dir) {
    if (!r.exact()) return Send(frame({'S', '0'}));
    Send(speed(axis, s));
    return Send(frame({'S', uint8_t(dir)}));
  };
  // The release value belongs to the group: focus stops with 1, while zoom and power use 0.
  auto lens = [&](uint8_t group, char on, char off) {
    return Send(frame({group, uint8_t(r.exact() ? on : off)}));
  };
  switch (r.op) {
    case PtzOp::PanRight: return move('P', r.pan, '1');
    case PtzOp::PanLeft: return move('P', r.pan, '2');
    case PtzOp::TiltUp: return move('Q', r.tilt, '3');
    case PtzOp::TiltDown: return move('Q', r.tilt, '4');
    case PtzOp::ZoomIn: return lens(0xA2, '2', '0');
    case PtzOp::ZoomOut: return lens(0xA2, '1', '0');
    case PtzOp::FocusFar: return lens(0xA1, '3', '1');
    case PtzOp::FocusNear: return lens(0xA1, '2', '1');
    case PtzOp::Power: return lens(0xA0, '1', '0');
    default: return 0;
  }
}

}  // namespace dvr::ptz
