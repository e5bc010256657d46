// The sensor page's logic: the splits offered by board type and box, the
// flags and buttons they give, and the sensor fields with their odd widths.
#include "sensor_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "settings/sensor_hold.h"

namespace dvr::setup {
namespace {

// Runs the sensor page against a host that only writes down what the page asks of it: the messages
// to show and the output flags to apply. A test puts values into the records, calls Init() with
// the language, the board type and whether the box is present, then presses buttons and compares
// the records, the page's getters and the host's lists. The splits of units 1 and 2 decide how
// many sensors and outputs are enabled, and the flags sent to the host must agree with that. The
// page, its records and its host are shared within a test, so entries in the host's lists add up.
struct SensorPageTestHost final : SensorPageHost {
  std::vector<std::string> messages;
  std::vector<std::array<int32_t, 16>> applied;
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void ApplyDioSettings(const std::array<int32_t, 16>& flags) override { applied.push_back(flags); }
};

int Count(const std::array<int32_t, 16>& flags) { return int(std::count(flags.begin(), flags.end(), 1)); }

class SensorPageTest : public ::testing::Test {
 protected:
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  SensorPageTestHost host;
  // Must stay below the records and the host, which it is built from: members are constructed in
  // the order they are declared.
  SensorPage page{*records, host};
};

TEST_F(SensorPageTest, SplitsOfferedByBoxAndBoardType) {
  // A split number is a position in the full list, so 1 is "4 : 2", 3 is "8 : 4" and 4 is "16 :
  // 16". The two units add up: 3 with 1 gives 8 + 4 sensors and 4 + 2 outputs. "16 : 16" takes
  // everything, so unit 2 adds nothing. An open box or board type 5 has fixed lists, and Init()
  // overwrites the stored splits to match.
  struct Case {
    const char* what;
    uint32_t type;
    bool box;
    uint8_t split1, split2;
    std::vector<std::string> list1, list2;
    uint8_t stored1, stored2;
    int sensors, outputs;
    bool unit2;
    int messages;
  } cases[] = {
      {"box open", 12, true, 3, 1, {"16 : 16"}, {"NOT USING"}, 4, 0, 16, 16, false, 0},
      {"board type 5", 5, false, 3, 1, {"16 : 4"}, {"NOT USING"}, 5, 0, 16, 4, true, 0},
      {"8 : 4 with 4 : 2", 12, false, 3, 1,
       {"NOT USING", "4 : 2", "4 : 4", "8 : 4", "16 : 16"}, {"NOT USING", "4 : 2", "4 : 4", "8 : 4"}, 3, 1, 12, 6,
       true, 0},
      {"16 : 16 disables unit 2", 12, false, 4, 2, {"NOT USING", "4 : 2", "4 : 4", "8 : 4", "16 : 16"},
       {"NOT USING", "4 : 2", "4 : 4", "8 : 4"}, 4, 2, 16, 16, false, 0},
      {"invalid modes: one message each, counts by the number", 12, false, 9, 6,
       {"NOT USING", "4 : 2", "4 : 4", "8 : 4", "16 : 16"}, {"NOT USING", "4 : 2", "4 : 4", "8 : 4"}, 9, 6, 14, 14,
       true, 2},
      {"a huge mode sets no flag past 16", 12, false, 200, 0, {"NOT USING", "4 : 2", "4 : 4", "8 : 4", "16 : 16"},
       {"NOT USING", "4 : 2", "4 : 4", "8 : 4"}, 200, 0, 16, 16, true, 1},
  };
  for (const Case& c : cases) {
    records = std::make_unique<SetupRecords>();
    host = SensorPageTestHost{};
    // A page of its own for each case: the fixture's page still refers to the records replaced
    // above.
    SensorPage p{*records, host};
    records->common.dioSplit1 = c.split1;
    records->common.dioSplit2 = c.split2;
    p.Init(0, c.type, c.box);
    EXPECT_EQ(p.splitList(1), c.list1) << c.what;
    EXPECT_EQ(p.splitList(2), c.list2) << c.what;
    EXPECT_EQ(records->common.dioSplit1, c.stored1) << c.what;
    EXPECT_EQ(records->common.dioSplit2, c.stored2) << c.what;
    EXPECT_EQ(p.enabledSensors(), c.sensors) << c.what;
    EXPECT_EQ(p.enabledOutputs(), c.outputs) << c.what;
    EXPECT_EQ(p.unit2Enabled(), c.unit2) << c.what;
    EXPECT_EQ(int(host.messages.size()), c.messages) << c.what;
    ASSERT_EQ(host.applied.size(), 1u) << c.what;
    // The flags stand for outputs, not sensors: board type 5 has 16 sensors but sets 4 flags.
    EXPECT_EQ(Count(host.applied[0]), c.outputs) << c.what;
  }
  EXPECT_EQ(SplitModeText(0, 6), "N? utilizado");
}

TEST_F(SensorPageTest, SplitChangesAreStoredOnBoardType12Only) {
  records->common.dioSplit1 = 3;
  records->common.dioSplit2 = 1;
  page.Init(0, 13, false);  // the USB capture box: lists fixed
  // Taken after Init(), which may itself rewrite the splits; only the later change must leave no
  // trace. The single entry in `applied` is the one from Init().
  const CommonInfo before = records->common;
  page.OnSplitChange(1, 2);
  EXPECT_EQ(std::memcmp(&before, &records->common, sizeof before), 0);
  EXPECT_EQ(host.applied.size(), 1u);

  SensorPage editable{*records, host};
  records->common.dioSplit1 = 3;
  records->common.dioSplit2 = 1;
  editable.Init(0, 12, false);
  editable.OnSplitChange(4, 3);  // unit 1 "16 : 16": unit 2 stored as 0
  EXPECT_EQ(records->common.dioSplit1, 4);
  EXPECT_EQ(records->common.dioSplit2, 0);
  EXPECT_FALSE(editable.unit2Enabled());
  EXPECT_EQ(Count(host.applied.back()), 16);
  editable.OnSplitChange(1, 1);
  EXPECT_EQ(records->common.dioSplit2, 1);
  // "4 : 2" on both units: 2 + 2 outputs.
  EXPECT_EQ(editable.enabledOutputs(), 4);
}

TEST_F(SensorPageTest, HoldTimesAndTheFieldAfterThem) {
  CameraInfo& s0 = records->camera[0];
  // The field is four characters, right-aligned, with no terminator. memcpy keeps to them, where
  // strcpy would write a fifth byte into the text that follows.
  std::memcpy(s0.sensorHoldText, "  20", 4);
  std::strcpy(s0.sensorText2, "door");
  CameraInfo& s1 = records->camera[1];
  std::memset(s1.sensorHoldText, 0, 4);
  records->common.lossOutputHold = 0;
  page.Init(0, 12, false);
  EXPECT_EQ(page.holdPosition(), 20);
  EXPECT_EQ(std::string(s0.sensorHoldText, 4), "  20");
  EXPECT_EQ(s0.sensorText2[0], 'd');  // byte 443 kept
  EXPECT_EQ(records->common.lossOutputHold, 1);
  page.SelectSensor(1);
  // Four zero bytes hold no number, so the lowest position, 1, is stored in their place.
  EXPECT_EQ(std::string(s1.sensorHoldText, 4), "   1");
  page.OnHoldSlider(255);
  EXPECT_EQ(std::string(s1.sensorHoldText, 4), " 255");
  // One slider step is ten seconds: 255 steps are 2550 s, or 42 min 30 s, and the 18 steps below
  // are 180 s.
  EXPECT_EQ(page.holdText(), "42 : 30");
  page.OnLossHoldSlider(18);
  EXPECT_EQ(page.lossHoldText(), "03 : 00");
}

TEST_F(SensorPageTest, ButtonsAndTextsOfASensor) {
  page.Init(0, 12, false);
  page.SelectSensor(3);
  page.OnCameraButton(1);
  page.OnCameraButton(10);
  page.OnOutputButton(16);
  page.OnLossOutputButton(9);
  page.OnPolarity(1);
  page.OnUseCheck(true);
  const CameraInfo& s = records->camera[3];
  // Buttons count from 1 and fill the bits from the lowest up, eight to a byte: camera 1 is bit 0
  // of byte 0, camera 10 bit 1 of byte 1, output 16 bit 7 of byte 1.
  EXPECT_EQ(s.sensorCameras[0], 0x01);
  EXPECT_EQ(s.sensorCameras[1], 0x02);
  EXPECT_EQ(s.sensorOutputs[1], 0x80);
  // The loss outputs belong to the common settings, not to the selected sensor.
  EXPECT_EQ(records->common.lossOutputs[1], 0x01);
  EXPECT_EQ(s.sensorPolarity, 1);
  EXPECT_TRUE(page.sensorControlsEnabled());
  page.OnCameraButton(17);  // outside: nothing
  // A text past 127 bytes is cut before the character that does not fit.
  std::string korean;
  for (int i = 0; i < 60; ++i) korean += "센";  // 3 bytes each
  page.OnNameEdit(korean);
  // 127 bytes hold 42 whole characters of 3 bytes, which is 126.
  EXPECT_EQ(page.nameText(), korean.substr(0, 126));
  page.OnText2Edit(std::string(300, 'x'));
  EXPECT_EQ(page.text2(), std::string(127, 'x'));
  EXPECT_EQ(s.sensorText2[127], 0);
  // Shown again from the records when the sensor is selected again.
  page.SelectSensor(0);
  page.SelectSensor(3);
  // The state arrays count from 0, so index 9 is camera 10, while lossOutput() takes the button's
  // number.
  EXPECT_EQ(page.cameraStates()[9], 1);
  EXPECT_EQ(page.outputStates()[15], 1);
  EXPECT_TRUE(page.lossOutput(9));
}

}  // namespace
}  // namespace dvr::setup
