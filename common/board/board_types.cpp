/*
 * Maps a board type number to its name, class and capture geometry through a constant table. Both
 * lookups go through one range check, so a number past the table gives a null entry or UNKNOWN
 * instead of a read beyond its end.
 */
#include "board/board_types.h"

#include "board/director.h"

namespace dvr::board {
namespace {

// The row position is the type number, so the EMPTY rows must stay: they keep TORVA25 at 12 and
// PORTIX at 13.
constexpr BoardTypeInfo kTypes[kBoardTypeCount] = {
    {"KEV4", BoardClass::kKev8n16, 4, 16, 4, 4, 4, 0},
    {"KEV8n16", BoardClass::kKev8n16, 4, 16, 4, 4, 4, 0},
    {"TORVA50", BoardClass::kTorva50, 2, 16, 8, 2, 8, 16},
    {"TORVA100", BoardClass::kTorva100, 4, 16, 4, 4, 4, 16},
    {"LOX", BoardClass::kNone, 0, 0, 0, 0, 0, 0},
    {"KEV4A", BoardClass::kKev8n16, 4, 16, 4, 4, 4, 0},
    {"ZAR8n16", BoardClass::kZar8n16, 1, 16, 16, 1, 16, 0},
    {"TORVA200", BoardClass::kTorva200, 8, 16, 2, 8, 2, 16},
    {"EMPTY", BoardClass::kNone, 0, 0, 0, 0, 0, 0},
    {"EMPTY", BoardClass::kNone, 0, 0, 0, 0, 0, 0},
    {"EMPTY", BoardClass::kNone, 0, 0, 0, 0, 0, 0},
    {"EMPTY", BoardClass::kNone, 0, 0, 0, 0, 0, 0},
    {"TORVA25", BoardClass::kNone, 0, 0, 0, 0, 0, 0},
    {"PORTIX", BoardClass::kPortix, 1, 1, 8, 2, 8, 1},
};

}  // namespace

bool IsKnownBoardType(uint32_t type) { return type < kBoardTypeCount; }

const BoardTypeInfo* FindBoardType(uint32_t type) {
  return IsKnownBoardType(type) ? &kTypes[type] : nullptr;
}

std::string_view BoardTypeName(uint32_t type) {
  const BoardTypeInfo* info = FindBoardType(type);
  return info ? info->name : "UNKNOWN";
}

}  // namespace dvr::board
