#pragma once
// The recorder's duties towards the USB capture box: its capture set-up from
// the settings at the first tick, and what each notice of its library does.
#include <cstdint>

#include "board/director.h"
#include "settings/setup_records.h"

namespace dvr::recorder {

// Window message of the USB capture library's notices (wParam the code).
inline constexpr uint32_t kPortixNotifyMessage = 2024;

// Width x height 704 x 480 (NTSC) or 704 x 576 (PAL) for camera 1's full
// picture size, else 352 x 240 or 352 x 288; camera 1's capture rate; the
// box's video input; the video standard.
board::UsbBoxTable UsbBoxTableFor(const SetupRecords& settings);

struct PortixNoticeAction {
  const char* message = nullptr;  // message box text, or none
  bool stopBoard = false;         // stop capture first (the box is gone)
  bool endRecorder = false;       // "Program Exit" through the shutdown window
};
// 0 fatal error, 1 time-out, 256 box removed, 257 too much delay; other
// codes do nothing.
PortixNoticeAction PortixNotice(uint32_t code);

}  // namespace dvr::recorder
