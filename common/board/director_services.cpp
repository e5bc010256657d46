/*
 * Stateless helpers over a board object and the digital I/O box: error texts, opening the box, its
 * clock, and camera colours. The box helpers check IsOpen first, so the clock calls go only to an
 * open box. ApplyColors loops over ApplyColor, which picks one control and one CameraInfo field
 * per kind.
 */
#include "board/director_services.h"

namespace dvr::board {

std::string BoardErrorMessage(uint32_t code) {
  switch (code) {
    case 1:
    case 3: return "OH MY GOD CODING BUG";
    case 2: return "DLL VERSION INVALID";
    case 10: return "MAIN DEVICE ERROR(HW-DEBI)";
    case 11: return "MAIN DEVICE ERROR(HW-I2C)";
    case 12: return "MAIN DEVICE ERROR(HW-ADC)";
    case 13: return "MAIN DEVICE ERROR(HW-NVC)";
    case 14: return "MAIN DEVICE ERROR(HW-DAC)";
    default: return "NEW CODE : DLL VERSION CHECK";
  }
}

void ShowBoardError(uint32_t code, const MessageSink& show) {
  // An empty sink is allowed and shows nothing; calling it would throw.
  if (show) show(BoardErrorMessage(code));
}

uint32_t OpenDioBox(const CDirector& director, DioPort& dio) {
  if (director.UseDioBox() != 1 || dio.IsOpen()) return 0;
  return dio.Open();
}

uint32_t SetDioBoxClock(DioPort& dio, const SYSTEMTIME& time) {
  if (!dio.IsOpen()) return 1;
  return dio.SetClock(time);
}

SYSTEMTIME GetDioBoxClock(DioPort& dio, const Clock& clock) {
  if (!dio.IsOpen()) return clock.LocalTime();
  SYSTEMTIME t = dio.GetClock();
  // A time from the box is cut to whole seconds.
  t.wMilliseconds = 0;
  return t;
}

// Kinds start at 1 here, one above the numbers bl_Colour takes: sharpness is 3 here and 2 there.
int ApplyColor(CDirector& director, int kind, uint32_t camera, const CameraInfo& info) {
  switch (kind) {
    case 1: return director.BRIGHTNESSControl(camera, info.brightness);
    case 2: return director.CONTRASTControl(camera, info.contrast);
    case 3: return director.SHARPNESSControl(camera, info.sharpness);
    case 4: return director.HUEControl(camera, info.hue);
    case 5: return director.SATURATIONUControl(camera, info.saturationU);
    case 6: return director.SATURATIONVControl(camera, info.saturationV);
    default: return 0;
  }
}

int ApplyColors(CDirector& director, uint32_t camera, const CameraInfo& info) {
  int result = 0;
  // All six kinds are sent even when an earlier one reports failure.
  for (int kind = 1; kind <= 6; ++kind) result = ApplyColor(director, kind, camera, info);
  return result;
}

}  // namespace dvr::board
