#pragma once
// The sensor hold time of CameraInfo: tens of seconds as decimal text,
// right-aligned in four characters with no terminator. The byte after the
// field is the first character of the second sensor text and is never touched.
#include <cstdint>
#include <string>

#include "settings/settings_records.h"

namespace dvr {

// Writes "%4d" of the value (1-255 in use) into the four characters.
void SetSensorHoldTime(CameraInfo& camera, uint8_t tens_of_seconds);
// The field as text: at most four characters, ending early at a zero byte.
std::string SensorHoldText(const CameraInfo& camera);
// The value of the field: leading blanks, then digits, within the four
// characters; 0 when it holds no digits.
int SensorHoldTime(const CameraInfo& camera);

}  // namespace dvr
