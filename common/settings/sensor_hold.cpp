/*
 * Converts the sensor hold time between a number and its four-character field.
 */
#include "settings/sensor_hold.h"

#include <cstdio>
#include <cstring>

#include "settings/text_field.h"

namespace dvr {

void SetSensorHoldTime(CameraInfo& camera, uint8_t tens_of_seconds) {
  char text[8];
  std::snprintf(text, sizeof text, "%4d", static_cast<int>(tens_of_seconds));
  // The value 30 is stored as two blanks and "30"; the zero that snprintf adds is left out.
  std::memcpy(camera.sensorHoldText, text, sizeof camera.sensorHoldText);
}

std::string SensorHoldText(const CameraInfo& camera) { return ReadText(camera.sensorHoldText); }

int SensorHoldTime(const CameraInfo& camera) {
  const char* p = camera.sensorHoldText;
  size_t i = 0;
  const size_t n = sizeof camera.sensorHoldText;
  while (i < n && p[i] == ' ') ++i;
  int value = 0;
  // The bound on i ends the scan when all four characters are digits.
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
  return value;
}

}  // namespace dvr
