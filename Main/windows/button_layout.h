#pragma once
// The recorder's button layout table: 75 records of {bitmap, x, y, width,
// height}; records 0-34 are the main window's, 35-54 the PTZ window's, 55-74
// the small console windows'.
#include <cstdint>

namespace dvr::console {

struct ButtonLayoutRecord {
  int32_t bitmap;
  int32_t x, y;
  int32_t width, height;  // of one of the four state pictures
};
static_assert(sizeof(ButtonLayoutRecord) == 20);

class CButtonLayout {
 public:
  static constexpr int kCount = 75;
  // Copies record n; false (and `out` untouched) outside 0-74.
  static bool GetRecord(int n, ButtonLayoutRecord* out);
  static const ButtonLayoutRecord& Record(int n);  // n must be 0-74
};

// Record numbers the console windows use.
namespace layout {
inline constexpr int kSecurityOk = 55, kSecurityCancel = 56;
inline constexpr int kShutdownOk = 57, kShutdownCancel = 58;
inline constexpr int kShutdownChoice1 = 59;  // 59-61
inline constexpr int kManualRecord = 37;
inline constexpr int kLoginOk = 63, kLoginCancel = 64;
inline constexpr int kUserAdd = 68, kUserDelete = 69, kUserModify = 70, kUserExit = 71;
inline constexpr int kUserEditOk = 72, kUserEditCancel = 73;
inline constexpr int kConnectListExit = 74;
}  // namespace layout

}  // namespace dvr::console
