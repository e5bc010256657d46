// On-screen text of the boards that have it: clearing, lines and chip
// registers.
#include "capture_board.h"

#include <cstring>

namespace velmar2d_userlib {

using velmar2d::SharedBlock;
namespace off = velmar2d::off;
using Guard = velmar2d::GuardHold;

// The checks run left to right, so without an opened session on a board with on-screen text no
// command is sent.
bool CaptureBoard::OsdClear() {
  auto s = Current();
  return s && s->opened && s->info->osd &&
         s->Command(velmar2d::kOsdCommand, velmar2d::kOsdClearAll, 0, 0, 0) == 1;
}

bool CaptureBoard::OsdWriteLine(uint32_t chip, uint32_t line, const char* text) {
  auto s = Current();
  if (!s || !s->opened || !s->info->osd || chip > 1 || line > 9 || text == nullptr) return false;
  Guard g(*s->platform);
  SharedBlock& b = *s->block;
  const size_t n = strnlen(text, 25);
  for (size_t i = 0; i < 25; ++i) {
    b.set_u8(off::kOsdText + 250 * chip + 25 * line + static_cast<uint32_t>(i),
             i < n ? static_cast<uint8_t>(text[i]) : 0xAE);
  }
  // The line's bit joins those already set. This reads and then writes the mask, so it has to stay
  // under the guard.
  b.set_u16(off::kOsdLineMask + 2 * chip, static_cast<uint16_t>(b.u16(off::kOsdLineMask + 2 * chip) | 1u << line));
  b.set_u8(off::kOsdChipMask, static_cast<uint8_t>(b.u8(off::kOsdChipMask) | 1u << chip));
  b.set_u8(off::kOsdRefresh, 1);
  return true;
}

bool CaptureBoard::OsdRegister(uint32_t chip, uint32_t reg, uint32_t value) {
  auto s = Current();
  if (!s || !s->opened || !s->info->osd || chip > 1) return false;
  return s->Command(velmar2d::kOsdCommand, velmar2d::kOsdWrite, static_cast<uint8_t>(chip),
                    static_cast<uint16_t>(reg & 0xFF), value & 0xFF) == 1;
}

// The mask replaces the chip's line bits instead of adding to them, and the text bytes are not
// touched. With chip 1 and mask 0, chip bits 3 become 1.
bool CaptureBoard::OsdUpdate(uint32_t chip, uint32_t line_mask) {
  auto s = Current();
  if (!s || !s->opened || !s->info->osd || chip > 1) return false;
  Guard g(*s->platform);
  SharedBlock& b = *s->block;
  b.set_u16(off::kOsdLineMask + 2 * chip, static_cast<uint16_t>(line_mask & 0x3FF));
  uint8_t chips = b.u8(off::kOsdChipMask);
  chips = (line_mask & 0x3FF) ? (chips | 1u << chip) : (chips & ~(1u << chip));
  b.set_u8(off::kOsdChipMask, chips);
  b.set_u8(off::kOsdRefresh, 1);
  return true;
}

}  // namespace velmar2d_userlib
