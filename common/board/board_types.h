#pragma once
// The board types of the board list: their names and capture geometry, and
// which board class serves them.
#include <cstdint>
#include <string_view>

namespace dvr::board {

enum class BoardClass { kNone, kKev8n16, kTorva50, kTorva100, kZar8n16, kTorva200, kPortix };

struct BoardTypeInfo {
  const char* name;  // as written to the board list file, at most 9 characters
  BoardClass board_class;
  uint32_t max_input_adc, max_channel, channel_per_adc, adc_count, channel_per_group,
      schedule_channel;
};

// True for the types 0-13 of the table.
bool IsKnownBoardType(uint32_t type);
// The table entry of a type; nullptr outside 0-13.
const BoardTypeInfo* FindBoardType(uint32_t type);
// Name written to the board list file; "UNKNOWN" for a type outside the table.
std::string_view BoardTypeName(uint32_t type);

}  // namespace dvr::board
