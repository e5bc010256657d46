#pragma once
// The recording set-up the device manager builds from the settings records
// for the store, the recording pipeline and the alarm monitor.
#include <array>
#include <cstdint>

#include "settings/setup_records.h"
#include "slices.h"

namespace dvr::engine {

// What an hour of a camera's weekly schedule records on.
enum class ScheduleMode : uint8_t {
  kStop = 0,
  kAlways = 1,  // at the recording interval
  kSensor = 2,
  kMotion = 3,
  kAudio = 4,
  kAnyEvent = 5,  // sensor, motion or audio
  kMotionBoost = 6,  // always, with the camera's share raised while motion lasts
};

struct ChannelConfig {
  uint8_t enabled = 0;
  uint8_t recordRate = 0;  // USB box: camera 0's capture rate
  uint8_t preEvent = 0;    // 0-3
  uint8_t postEvent = 0;   // 0-3
  uint8_t schedule[168] = {};  // day of week x 24 + hour, Sunday 0; a ScheduleMode each
};

struct MotionCameraConfig {
  uint8_t on = 0;    // enabled and at least one rectangle
  uint8_t hold = 0;  // seconds
  uint16_t level = 0;  // day sensitivity x 5
  uint16_t width = 0, height = 0;
  uint8_t format = 0;
  uint8_t rectCount = 0;  // 0-16
  uint16_t outputs1 = 0, outputs2 = 0;  // output masks of alarm class 1 and 2
  uint8_t outputHold = 0;               // tens of seconds
  std::array<std::array<int32_t, 4>, 16> rects{};  // left, top, right, bottom (grid cells)
};

struct AudioAlarmConfig {
  uint8_t on = 0, hold = 0;
  uint16_t outputs = 0, outputHold = 0;
};

struct SensorConfig {
  uint8_t on = 0, polarity = 0, hold = 0;
  uint16_t outputs = 0, outputHold = 0, cameras = 0;
};

struct StoreConfig {
  bool ntsc = true;
  bool usbBox = false;
  uint8_t watchdogOn = 0, watchdogValue = 0;
  uint8_t alarmSound = 0;
  std::array<ChannelConfig, kCameras> channel{};
  std::array<MotionCameraConfig, kCameras> motion{};
  std::array<AudioAlarmConfig, kCameras> audio{};
  std::array<SensorConfig, kCameras> sensor{};
  // Per camera, for the frame records and the live hand-over.
  std::array<uint8_t, kCameras> codecKind{};    // as stored: kind 2 on a PCI board is kind 1
  std::array<uint8_t, kCameras> captureRate{};
  std::array<uint8_t, kCameras> format{};
  std::array<uint8_t, kCameras> noLiveHandOver{};
  std::array<std::array<char, 120>, kCameras> title{};
};

// Picture size of a capture format: 1 704 x 480/576, 2 704 x 240/288,
// 3 352 x 240/288, 0 none.
struct FrameGeometry {
  uint8_t format = 0;
  uint16_t width = 0, height = 0;
  uint32_t frameBytes = 0;
};
FrameGeometry GeometryOf(uint8_t format, bool ntsc);

StoreConfig BuildStoreConfig(const SetupRecords& settings, const std::array<uint8_t, kCameras>& formats,
                             bool ntsc, bool usb_box);

}  // namespace dvr::engine
