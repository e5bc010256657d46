// The USB capture box's set-up table and the recorder's answer to its notices.
#include <gtest/gtest.h>

#include <string>

#include "app/usb_box.h"

namespace dvr::recorder {
namespace {

// The cases vary the standard and camera 1's picture size only. Size 2 stands beside size 1 to
// show that a nonzero size other than 1 also gives the small picture: PAL with size 2 must give
// 352 x 288.
TEST(UsbBox, TableFollowsStandardPictureSizeRateAndInput) {
  struct Case {
    uint8_t standard, size;
    uint32_t width, height;
  };
  const Case cases[] = {{0, 0, 704, 480}, {1, 0, 704, 576}, {0, 1, 352, 240}, {1, 2, 352, 288}};
  for (const Case& c : cases) {
    SetupRecords s{};
    s.common.videoStandard = c.standard;
    s.common.usbInput = 1;
    s.camera[0].pictureSize = c.size;
    s.camera[0].captureRate = 15;
    s.camera[1].captureRate = 3;  // only camera 1 counts
    const board::UsbBoxTable t = UsbBoxTableFor(s);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
    EXPECT_EQ(t.fixed6, 6u);
    EXPECT_EQ(t.frame_rate, 15u);
    EXPECT_EQ(t.fixed2, 2u);
    EXPECT_EQ(t.video_input, 1u);
    EXPECT_EQ(t.video_standard, c.standard);
  }
}

// Codes 2 and 255 lie between the known ones and must fall through to the empty action, so a range
// test in place of exact codes would fail here.
TEST(UsbBox, NoticesAndWhatTheyDo) {
  struct Case {
    uint32_t code;
    std::string message;
    bool stop, end;
  };
  const Case cases[] = {
      {0, "Portix device faced a Fatal error, This Applicaion will close!, Please try again", false, true},
      {1, "Time Out", false, false},
      {256, "", true, true},  // removed: no message
      {257, "Too much delay", false, false},
      {2, "", false, false},
      {255, "", false, false},
  };
  for (const Case& c : cases) {
    const PortixNoticeAction a = PortixNotice(c.code);
    // A null message is compared as an empty text, because building a std::string from a null
    // pointer is undefined.
    EXPECT_EQ(a.message ? std::string(a.message) : std::string(), c.message) << c.code;
    EXPECT_EQ(a.stopBoard, c.stop) << c.code;
    EXPECT_EQ(a.endRecorder, c.end) << c.code;
  }
}

}  // namespace
}  // namespace dvr::recorder
