/*
 * Answers the overlay board's device-control codes by updating an in-memory model of the board,
 * which accessor methods then report. A device opened through the driver forwards its calls to the
 * shared board, where the code selects the branch and command blocks are split further by command
 * number. The board state sits behind one mutex, which is not recursive, so code that already
 * holds it must not call a method that takes it. The video-present registers are the exception:
 * they are worked out from the scenario and clock at read time and never stored.
 */
#include "overlay/overlay_board.h"

#include <cstring>

namespace dvr::sim {
namespace {

using namespace zep;

// Copies through memcpy because `b + off` need not be aligned for a 32-bit access; the value is in
// the host's byte order.
uint32_t Get32(const uint8_t* b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}
void Put32(uint8_t* b, size_t off, uint32_t v) { std::memcpy(b + off, &v, 4); }

constexpr uint32_t kRead = 20;
constexpr uint32_t kRegisterCommand = 4;
constexpr uint32_t kModeSelectCommand = 1911;

}  // namespace

OverlayBoard::OverlayBoard(Clock& clock, std::shared_ptr<Scenario> scenario)
    : clock_(clock), scenario_(std::move(scenario)) {}

// Takes mu_ itself for stored registers, so it must be called with mu_ free. A register that was
// never written reads as 0.
uint32_t OverlayBoard::Register(uint32_t reg) {
  if (reg == 250 || reg == 252) {
    // Bit i stands for camera first + i: with only camera 3 present, register 252 reads 1 << 2 = 4
    // and register 250 reads 0. Without a scenario all eight bits are set.
    int first = reg == 252 ? 1 : 9;
    uint32_t bits = 0;
    int64_t t = scenario_ ? scenario_->Elapsed(clock_) : 0;
    for (int i = 0; i < 8; ++i)
      if (!scenario_ || scenario_->SignalPresent(first + i, t)) bits |= 1u << i;
    return bits;
  }
  std::lock_guard<std::mutex> g(mu_);
  auto it = registers_.find(reg);
  return it == registers_.end() ? 0 : it->second;
}

// The caller holds mu_. The command is recorded before it is judged, so a refused one still shows
// up in Commands(). Unknown commands are accepted with 1 and change nothing else.
uint32_t OverlayBoard::GenericLocked(uint32_t op, uint32_t cmd, uint32_t b, uint32_t c, uint32_t d) {
  commands_.push_back({op, cmd, b, c, d});
  switch (cmd) {
    case kRegisterCommand:
      registers_[c] = d;
      return 1;
    case 6:
      initialised_ = true;
      return 1;
    case 7:
      // The overlay starts only after command 6 has been seen; until then the result is 0 and the
      // surface and pitch keep their old values.
      if (!initialised_) return 0;
      overlay_ = true;
      surface_ = c;
      pitch_ = d;
      return 1;
    case 8:
      overlay_ = false;
      return 1;
    case 11: case 12: case 13: case 14: case 15:
      // Keyed by command and second argument together, so the same camera holds a separate value
      // for each of the commands 11 to 15.
      colours_[{cmd, b}] = d;
      return 1;
    case 17:
      tvout_ = d;
      return 1;
    default:
      return 1;
  }
}

uint32_t OverlayBoard::IoControl(uint32_t code, const void* in, uint32_t in_len, void* out,
                                 uint32_t out_len, uint32_t* returned) {
  // Cleared first, so that the error returns below leave a count of 0 without setting it
  // themselves.
  if (returned) *returned = 0;
  switch (code) {
    case kIoctlCommand:
    case kIoctlModeSelect: {
      if (!in || in_len < kBlockSize || !out || out_len < kBlockSize) return kErrorInvalidParameter;
      // The block is worked on in place: the request is read from `out` and the result goes back
      // into it, while `in` is checked for presence and size alone.
      auto* block = static_cast<uint8_t*>(out);
      const uint32_t op = Get32(block, kOffOperation), cmd = Get32(block, kOffCommand);
      const uint32_t b = Get32(block, kOffSecond), c = Get32(block, kOffThird);
      uint32_t result;
      if (code == kIoctlCommand && cmd == kRegisterCommand && op == kRead) {
        // Called before the lock is taken, because Register() locks mu_ itself and would deadlock
        // otherwise. These reads are counted, not added to commands_.
        result = Register(c);
        std::lock_guard<std::mutex> g(mu_);
        ++register_reads_;
      } else if (code == kIoctlModeSelect) {
        std::lock_guard<std::mutex> g(mu_);
        commands_.push_back({op, cmd, b, c, 0});
        result = 0;
        // Other commands sent under this code are recorded but get result 0 and leave the mode and
        // the channel map alone.
        if (cmd == kModeSelectCommand) {
          mode_ = c;
          for (int i = 0; i < 16; ++i) map_[i] = Get32(block, kOffValues + 4 * i);
          result = 1;
        }
      } else {
        std::lock_guard<std::mutex> g(mu_);
        result = GenericLocked(op, cmd, b, c, Get32(block, kOffFourth));
      }
      Put32(block, kOffResult, result);
      // The call succeeds even when the board refused the command; the refusal is visible only in
      // the block's result field.
      if (returned) *returned = kBlockSize;
      return 0;
    }
    case kIoctlSearch: {
      if (!out || out_len < 8) return kErrorInvalidParameter;
      Put32(static_cast<uint8_t*>(out), 0, 1);
      Put32(static_cast<uint8_t*>(out), 4, kBoardKind);
      if (returned) *returned = 8;
      return 0;
    }
    case kIoctlDetailInfo: {
      if (!out || out_len < kDetailSize) return kErrorInvalidParameter;
      auto* rec = static_cast<uint8_t*>(out);
      // Zeroed so that fields not filled in below do not carry over what the caller's buffer held.
      std::memset(rec, 0, kDetailSize);
      Put32(rec, 0, kBoardKind);
      Put32(rec, 4, 0x0100);  // firmware version
      Put32(rec, 8, 16);      // camera inputs
      if (returned) *returned = kDetailSize;
      return 0;
    }
    case kIoctlOsdSet:
    case kIoctlOsdClear: {
      if (!in || in_len < sizeof(ZepOsdRecord)) return kErrorInvalidParameter;
      ZepOsdRecord rec;
      std::memcpy(&rec, in, sizeof rec);
      std::lock_guard<std::mutex> g(mu_);
      // Clearing also needs a full-sized input record, although its contents are not looked at.
      if (code == kIoctlOsdClear) {
        osd_.clear();
        return 0;
      }
      // A null text is accepted when the length is 0 and stores an empty string. Otherwise exactly
      // `length` bytes are copied, so the text needs no terminator.
      if (rec.length > kMaxOsdText || (rec.length && !rec.text)) return kErrorInvalidParameter;
      osd_.assign(rec.text ? rec.text : "", rec.length);
      return 0;
    }
    default:
      return kErrorInvalidParameter;
  }
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on sending
// commands.
std::vector<OverlayBoard::Command> OverlayBoard::Commands() const {
  std::lock_guard<std::mutex> g(mu_);
  return commands_;
}
bool OverlayBoard::Initialised() const {
  std::lock_guard<std::mutex> g(mu_);
  return initialised_;
}
bool OverlayBoard::OverlayRunning() const {
  std::lock_guard<std::mutex> g(mu_);
  return overlay_;
}
uint32_t OverlayBoard::SurfaceAddress() const {
  std::lock_guard<std::mutex> g(mu_);
  return surface_;
}
uint32_t OverlayBoard::SurfacePitch() const {
  std::lock_guard<std::mutex> g(mu_);
  return pitch_;
}
// A colour that was never set reads as 0, the same as one set to 0.
uint32_t OverlayBoard::Colour(uint32_t command, uint32_t camera) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = colours_.find({command, camera});
  return it == colours_.end() ? 0 : it->second;
}
uint32_t OverlayBoard::TvOutCamera() const {
  std::lock_guard<std::mutex> g(mu_);
  return tvout_;
}
uint32_t OverlayBoard::Mode() const {
  std::lock_guard<std::mutex> g(mu_);
  return mode_;
}
std::array<uint32_t, 16> OverlayBoard::ChannelMap() const {
  std::lock_guard<std::mutex> g(mu_);
  return map_;
}
std::string OverlayBoard::OsdText() const {
  std::lock_guard<std::mutex> g(mu_);
  return osd_;
}
int OverlayBoard::RegisterReads() const {
  std::lock_guard<std::mutex> g(mu_);
  return register_reads_;
}

namespace {

// One opened handle. It shares ownership of the board, so the board outlives the driver object for
// as long as a handle exists, and handles opened from one driver see the same state.
class SimZepDevice final : public ZepDevice {
 public:
  explicit SimZepDevice(std::shared_ptr<OverlayBoard> board) : board_(std::move(board)) {}
  uint32_t IoControl(uint32_t code, const void* in, uint32_t in_len, void* out, uint32_t out_len,
                     uint32_t* returned) override {
    if (!board_) {  // driver loaded, no board behind it
      if (returned) *returned = 0;
      return kErrorNotReady;
    }
    return board_->IoControl(code, in, in_len, out, out_len, returned);
  }

 private:
  std::shared_ptr<OverlayBoard> board_;
};

}  // namespace

SimZepDriver::SimZepDriver(std::shared_ptr<OverlayBoard> board, bool installed)
    : board_(std::move(board)), installed_(installed) {}

// Only successful opens are counted, and `*device` is left untouched on failure. A missing board
// does not fail here; it shows up as kErrorNotReady on the handle's first IoControl.
uint32_t SimZepDriver::Open(std::string_view name, std::unique_ptr<ZepDevice>* device) {
  if (!device) return kErrorInvalidParameter;
  if (!installed_ || name != "\\\\.\\ZEP_LITE0") return kErrorFileNotFound;
  ++opens_;
  *device = std::make_unique<SimZepDevice>(board_);
  return 0;
}

int SimZepDriver::Opens() const { return opens_.load(); }

}  // namespace dvr::sim
