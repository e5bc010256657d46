/*
 * Flattens the settings records into one StoreConfig, camera by camera, so that its users need not
 * read the raw records. Counts and holds are limited on the way, output masks become 16-bit words,
 * and picture sizes are derived from the capture formats passed in. A USB box is treated as a
 * recorder with camera 0 only.
 */
#include "store_config.h"

#include <algorithm>
#include <cstring>

#include "settings/sensor_hold.h"
#include "settings/text_field.h"

namespace dvr::engine {

FrameGeometry GeometryOf(uint8_t format, bool ntsc) {
  FrameGeometry g;
  g.format = format;
  const uint16_t full = ntsc ? 480 : 576, half = ntsc ? 240 : 288;
  switch (format) {
    case 1: g.width = 704; g.height = full; break;
    case 2: g.width = 704; g.height = half; break;
    case 3: g.width = 352; g.height = half; break;
    // An unknown format becomes 0 with zero width and height, so its frame size is 0 too. Format 1
    // NTSC gives 704 x 480 x 2 = 675840 bytes.
    default: g.format = 0; break;
  }
  g.frameBytes = uint32_t{g.width} * g.height * 2;
  return g;
}

StoreConfig BuildStoreConfig(const SetupRecords& s, const std::array<uint8_t, kCameras>& formats, bool ntsc,
                             bool usb_box) {
  StoreConfig c;
  c.ntsc = ntsc;
  c.usbBox = usb_box;
  c.watchdogOn = s.common.watchdogOn;
  c.watchdogValue = s.common.watchdogValue;
  c.alarmSound = s.common.motionSound;
  for (int k = 0; k < kCameras; ++k) {
    const CameraInfo& cam = s.camera[k];
    ChannelConfig& ch = c.channel[k];
    // The USB box has one camera, recorded whatever its enable byte says.
    ch.enabled = usb_box ? (k == 0) : cam.enabled;
    ch.recordRate = usb_box ? s.camera[0].captureRate : cam.recordRate;
    // The pipeline keeps raw pictures of the current frame and the three before it, so a larger
    // pre-event count would reach past them.
    ch.preEvent = std::min<uint8_t>(cam.preEventFrames, 3);
    ch.postEvent = std::min<uint8_t>(cam.postEventFrames, 3);
    std::memcpy(ch.schedule, cam.schedule, sizeof ch.schedule);

    const FrameGeometry geo = GeometryOf(formats[k], ntsc);
    MotionCameraConfig& m = c.motion[k];
    m.rectCount = std::min<uint8_t>(cam.rectCount, 16);
    // Follows the enable flag worked out above, so on a USB box the cameras after the first stay
    // off here.
    m.on = ch.enabled && m.rectCount > 0;
    // The same eventHold also feeds the audio and sensor entries below, so changing it moves all
    // three holds.
    m.hold = cam.eventHold;
    m.level = static_cast<uint16_t>(cam.daySensitivity * 5);
    m.width = geo.width;
    m.height = geo.height;
    m.format = geo.format;
    m.outputs1 = GetMask16(cam.motionOutputs1);
    m.outputs2 = GetMask16(cam.motionOutputs2);
    m.outputHold = cam.motionOutputHold;
    for (int r = 0; r < 16; ++r)
      m.rects[r] = {cam.rectLeft[r], cam.rectTop[r], cam.rectRight[r], cam.rectBottom[r]};

    c.audio[k] = {cam.audioOn, cam.eventHold, GetMask16(cam.audioOutputs), cam.audioOutputHold};

    SensorConfig& sn = c.sensor[k];
    sn.on = cam.sensorOn;
    sn.polarity = cam.sensorPolarity;
    sn.hold = cam.eventHold;
    sn.outputs = GetMask16(cam.sensorOutputs);
    // Limited before the cast, as a larger value would wrap around to a short hold.
    sn.outputHold = static_cast<uint16_t>(std::clamp(SensorHoldTime(cam), 0, 0xFFFF));
    sn.cameras = GetMask16(cam.sensorCameras);

    // A PCI board has no encoder of the USB box's kind: its frames are kind 1.
    c.codecKind[k] = usb_box ? 2 : (cam.codec == 0 ? 0 : 1);
    c.captureRate[k] = cam.captureRate;
    c.format[k] = geo.format;
    c.noLiveHandOver[k] = cam.noLiveHandOver;
    // Whole characters only: the recording's title is shown as it is stored.
    const std::string_view title = WholeUtf8(std::string_view(cam.title, strnlen(cam.title, 119)));
    // At most 119 bytes are read from the record and the target array starts zeroed, so its last
    // byte stays as the terminator.
    std::memcpy(c.title[k].data(), title.data(), title.size());
  }
  return c;
}

}  // namespace dvr::engine
