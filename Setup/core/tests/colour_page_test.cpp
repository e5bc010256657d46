// The colour page: live edits stored and sent, "Default", "Cancel" for the
// selected camera only, "COLORALL" into the records only, camera changes.
#include "colour_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dvr::setup {
namespace {

struct ColourHost final : ColourPageHost {
  std::vector<std::string> calls;
  // Bit n answers for camera n, so all ones gives every camera a signal until a test narrows it.
  uint16_t signal = 0xFFFF;
  void ApplyCameraColor(int kind, int camera) override {
    calls.push_back("apply " + std::to_string(kind) + " " + std::to_string(camera));
  }
  void CameraChanged(int camera) override { calls.push_back("camera " + std::to_string(camera)); }
  // With signal 0b1000, camera 3 shifts down to 1 and camera 4 to 0.
  bool RefreshCameraSignal(int camera) override { return (signal >> camera) & 1; }
};

class ColourPageTest : public ::testing::Test {
 protected:
  ColourPageTest() {
    // This body runs after the members are built, and Init() follows the loop, so the page starts
    // from filled records. The hue is negative to keep signed values in play.
    for (auto& c : cams) {
      c.brightness = 10;
      c.contrast = 20;
      c.sharpness = 30;
      c.hue = -5;
      c.saturationU = 50;
      c.saturationV = 60;
    }
    page.Init();
  }
  std::array<int, 6> Shown() const {
    std::array<int, 6> v;
    // Kinds count from 1 and the array from 0, so kind 4, the hue, lands at index 3.
    for (int k = 1; k <= 6; ++k) v[k - 1] = page.Value(k);
    return v;
  }
  CameraInfo cams[kCameraCount]{};
  ColourHost host;
  // Declared last because members are built in declaration order: cams and host must exist before
  // the page is given them.
  ColourPage page{cams, host};
};

TEST_F(ColourPageTest, SliderMovesAreStoredAndSentOnlyWhenTheyChange) {
  std::array<int, 6> pos = Shown();
  EXPECT_EQ(page.OnSliders(pos), 0u);
  EXPECT_TRUE(host.calls.empty());
  pos[0] = -100;  // brightness, signed
  pos[3] = 127;   // hue
  // Bit k - 1 reports kind k: brightness is kind 1 and hue kind 4, hence bits 0 and 3. The four
  // untouched sliders are neither reported nor sent.
  EXPECT_EQ(page.OnSliders(pos), 0b1001u);
  EXPECT_EQ(cams[0].brightness, -100);
  EXPECT_EQ(cams[0].hue, 127);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"apply 1 0", "apply 4 0"}));
  pos[1] = 999;  // out of range: kept in range
  page.OnSliders(pos);
  EXPECT_EQ(cams[0].contrast, 255);
}

TEST_F(ColourPageTest, DefaultStoresSignedBrightness) {
  page.Default();
  EXPECT_EQ(page.Value(kBrightness), -40);
  // The same byte read without a sign: 256 - 40 = 216.
  EXPECT_EQ(static_cast<uint8_t>(cams[0].brightness), 216);
  EXPECT_EQ(Shown(), (std::array<int, 6>{-40, 96, 0, 0, 127, 90}));
  EXPECT_EQ(host.calls.size(), 6u);  // all six shown and sent
}

TEST_F(ColourPageTest, CancelRestoresOnlyTheSelectedCamera) {
  page.OnSliders({1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(page.SelectCamera(2));
  page.OnSliders({7, 8, 9, 10, 11, 12});
  // Drops the calls from the edits and the camera change, so the first one left is Cancel's own.
  host.calls.clear();
  page.Cancel();
  EXPECT_EQ(Shown(), (std::array<int, 6>{10, 20, 30, -5, 50, 60}));
  EXPECT_EQ(cams[0].brightness, 1);  // camera 1 keeps its edit
  EXPECT_EQ(host.calls.front(), "apply 1 2");
}

TEST_F(ColourPageTest, ColorAllWritesRecordsOnly) {
  page.ColorAll({-1, 2, 3, -4, 5, 6});
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(cams[15].brightness, -1);
  EXPECT_EQ(cams[15].hue, -4);
  EXPECT_EQ(cams[9].saturationV, 6);
  // Selecting such a camera later sends the copied values.
  ASSERT_TRUE(page.SelectCamera(9));
  EXPECT_EQ(Shown(), (std::array<int, 6>{-1, 2, 3, -4, 5, 6}));
}

TEST_F(ColourPageTest, SelectingACameraSendsItsValuesThenTellsTheHost) {
  host.signal = 0b1000;
  EXPECT_FALSE(page.SelectCamera(0));  // already selected: nothing
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(page.SelectCamera(3));
  EXPECT_TRUE(page.signal());
  // Order matters here: the six values go out in kind order, and only then is the host told of the
  // new camera.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"apply 1 3", "apply 2 3", "apply 3 3", "apply 4 3", "apply 5 3",
                                                  "apply 6 3", "camera 3"}));
  EXPECT_TRUE(page.SelectCamera(4));
  EXPECT_FALSE(page.signal());
  // Indexes run from 0 to 15, so 16 is refused like the camera already selected.
  EXPECT_FALSE(page.SelectCamera(16));
}

}  // namespace
}  // namespace dvr::setup
