#pragma once
// What the programs do with the board object beyond its operations: the board
// error messages, the digital I/O box's opening and clock, and a camera's
// colours sent to the board in one go.
#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/systemtime.h"
#include "board/dio_port.h"
#include "board/director.h"
#include "settings/settings_records.h"

namespace dvr::board {

// The message for a code of the board library that no caller's table names.
std::string BoardErrorMessage(uint32_t code);

using MessageSink = std::function<void(const std::string&)>;
// Shows BoardErrorMessage(code).
void ShowBoardError(uint32_t code, const MessageSink& show);

// Opens the box when the board object sends its I/O there and the box is
// closed: the box's result (0 success); 0 when nothing was to be done.
uint32_t OpenDioBox(const CDirector& director, DioPort& dio);
// Sets the box's clock when it is open: 0 on success, 1 when it is closed,
// else the box's code.
uint32_t SetDioBoxClock(DioPort& dio, const SYSTEMTIME& time);
// The box's clock when it is open, else the local time.
SYSTEMTIME GetDioBoxClock(DioPort& dio, const Clock& clock);

// Sends a camera's brightness, contrast, sharpness, hue and saturation U and V
// (CameraInfo 571-574, 656, 657; brightness and hue signed) in this order;
// the last operation's result.
int ApplyColors(CDirector& director, uint32_t camera, const CameraInfo& info);
// One of them: kind 1 brightness ... 6 saturation V; 0 for another kind.
int ApplyColor(CDirector& director, int kind, uint32_t camera, const CameraInfo& info);

}  // namespace dvr::board
