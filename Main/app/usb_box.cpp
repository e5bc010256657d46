/*
 * Turns the settings into the box's set-up table and a notice code into the steps to take; both
 * functions depend on their argument alone and keep no state.
 */
#include "app/usb_box.h"

namespace dvr::recorder {

board::UsbBoxTable UsbBoxTableFor(const SetupRecords& settings) {
  const CommonInfo& c = settings.common;
  const CameraInfo& first = settings.camera[0];
  // Any nonzero standard picks the PAL heights, while the table still receives the stored value
  // unchanged.
  const bool pal = c.videoStandard != 0;
  const bool full = first.pictureSize == 0;
  board::UsbBoxTable t;
  t.width = full ? 704 : 352;
  t.height = full ? (pal ? 576 : 480) : (pal ? 288 : 240);
  t.fixed6 = 6;
  t.frame_rate = first.captureRate;
  t.fixed2 = 2;
  t.video_input = c.usbInput;
  t.video_standard = c.videoStandard;
  return t;
}

PortixNoticeAction PortixNotice(uint32_t code) {
  switch (code) {
    case 0:
      return {"Portix device faced a Fatal error, This Applicaion will close!, Please try again", false, true};
    case 1: return {"Time Out", false, false};
    case 256: return {nullptr, true, true};
    case 257: return {"Too much delay", false, false};
    default: return {};
  }
}

}  // namespace dvr::recorder
