// The motion page's logic over the settings records, its host recorded.
#include "motion_page.h"

#include <gtest/gtest.h>

#include <memory>

namespace dvr::setup {
namespace {

// Reloads and camera changes share one list so that tests can check their order; messages are kept
// apart.
struct MotionPageTestHost final : MotionPageHost {
  std::vector<std::string> messages, calls;
  bool mainEnabled = true;
  // No value stands for a file dialog that was cancelled.
  std::optional<std::string> chosen;
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void EnableMainWindow(bool on) override { mainEnabled = on; }
  void ReloadMotionZones(int camera, bool on) override {
    calls.push_back("reload " + std::to_string(camera) + (on ? " on" : " off"));
  }
  void SelectPreviewCamera(int camera) override { calls.push_back("camera " + std::to_string(camera)); }
  bool RefreshCameraSignal(int) override { return true; }
  std::optional<std::string> ChooseSoundFile() override { return chosen; }
};

class MotionPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A valid start value, so that showing a camera raises no range message of its own.
    for (CameraInfo& c : records->camera) c.nightSensitivity = 5;
    std::array<int32_t, 16> flags{};
    // Every output is marked as present, which leaves all output buttons usable.
    flags.fill(1);
    page.Init({}, flags);
  }
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  MotionPageTestHost host;
  // Declared after records and host, which it is given on construction and which must outlive it.
  MotionPage page{*records, host};
};

TEST_F(MotionPageTest, NightSensitivityEdit) {
  // The cases run in order on one camera, so each starts from the value before it. "-1" follows a
  // stored 0 and still gives 6, so a bad number is replaced, not undone. "abc" follows 6 and
  // stores 0 while the text stays as typed. A typed 0 is accepted without a message.
  struct Case {
    const char* text;
    int stored;
    bool message;
    const char* shown;
  } cases[] = {{"21", 6, true, "6"}, {"0", 0, false, "0"}, {"-1", 6, true, "6"},
               {"abc", 0, false, "abc"}, {"20", 20, false, "20"}};
  for (const Case& c : cases) {
    host.messages.clear();
    page.OnNightEdit(c.text);
    EXPECT_EQ(records->camera[0].nightSensitivity, c.stored) << c.text;
    EXPECT_EQ(host.messages, c.message ? std::vector<std::string>{"Input range: (1 ~ 20)"}
                                       : std::vector<std::string>{})
        << c.text;
    EXPECT_EQ(page.nightEditText(), c.shown) << c.text;
  }
  // A stored value out of range is caught when the page shows it.
  records->camera[4].nightSensitivity = 30;
  host.messages.clear();
  page.SelectCamera(4);
  // 30 is replaced by 6, as a typed number out of range is.
  EXPECT_EQ(records->camera[4].nightSensitivity, 6);
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(NightRangeMessage(3), "０から２０までの値を入力してください。");
  // The USB capture box's spin stores its position, kept to its range.
  host.messages.clear();
  // Unlike typed text, the spin is clamped to 1 to 20 and shows no message: 0 becomes 1 and 25
  // becomes 20.
  for (const auto& [position, stored] : std::vector<std::pair<int, int>>{{12, 12}, {0, 1}, {25, 20}}) {
    page.OnNightSpin(position);
    EXPECT_EQ(records->camera[4].nightSensitivity, stored) << position;
    EXPECT_EQ(page.nightEditText(), std::to_string(stored)) << position;
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MotionPageTest, OutputMasksAndDuration) {
  // Button n sets bit (n - 1) % 8 of byte (n - 1) / 8: button 2 is bit 1 of byte 0, button 10 is
  // bit 1 of byte 1. Both bytes therefore read 0x02.
  page.OnOutputButton(2);
  page.OnOutputButton(10);
  EXPECT_EQ(records->camera[0].motionOutputs1[0], 0x02);
  EXPECT_EQ(records->camera[0].motionOutputs1[1], 0x02);
  // From here the buttons edit the second mask; the first must keep its 0x02.
  page.OnDo(2);
  EXPECT_EQ(page.outputStates()[1], 0);  // the buttons show mask 2
  page.OnOutputButton(2);
  EXPECT_EQ(records->camera[0].motionOutputs2[0], 0x02);
  EXPECT_EQ(records->camera[0].motionOutputs1[0], 0x02);
  EXPECT_EQ(records->mdset.zones[0].editRects, 0);
  EXPECT_EQ(records->mdset.zones[0].editPolygons, 1);

  std::array<int32_t, 16> flags{};
  flags[3] = flags[9] = flags[15] = 1;
  page.EnableOutputButtons(flags);
  // The result is how many flags are set, not where: inputs 3, 9 and 15 enable the first three
  // buttons.
  EXPECT_EQ(page.enabledOutputs(), 3);  // "Do 1" .. "Do 3"

  // One slider step is ten seconds: 18 gives 180 s, or 3 minutes, and 255 gives 2550 s, or 42
  // minutes 30.
  EXPECT_EQ(DurationText(18), "03 : 00");
  EXPECT_EQ(DurationText(255), "42 : 30");
  page.OnDurationSlider(18);
  EXPECT_EQ(page.durationText(), "03 : 00");
  EXPECT_EQ(ShapeTexts(1)[0], "직사각형");
  EXPECT_EQ(ShapeTexts(3)[1], "多角形");
}

TEST_F(MotionPageTest, PreviewDisablesItsControlsAndAlwaysSwitchesOffAtTheEnd) {
  page.OnPreview();  // no zones: disabled, but the detector stays off
  EXPECT_TRUE(page.previewRunning());
  EXPECT_FALSE(page.enabled().zoneButtons);
  EXPECT_FALSE(page.enabled().outputs);
  EXPECT_FALSE(page.enabled().duration);
  EXPECT_FALSE(page.enabled().daySensitivity);
  EXPECT_FALSE(host.mainEnabled);
  EXPECT_TRUE(host.calls.empty());
  page.OnPreview();
  EXPECT_TRUE(host.mainEnabled);
  EXPECT_TRUE(page.enabled().zoneButtons);
  // The stop sends "off" even though "on" was never sent, so the detector can't be left running.
  EXPECT_EQ(host.calls, std::vector<std::string>{"reload 0 off"});

  // With a zone: on; the zone deleted while previewing, stopping still switches off.
  host.calls.clear();
  // Creates the zone that makes the next preview really switch the detector on.
  page.OnAllArea();
  page.OnPreview();
  // Pretends motion is being reported, so that the check below can show the stop resetting it to
  // 0.
  page.SetMotionState(1);
  page.OnAllClear();
  page.OnPreview();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"reload 0 on", "reload 0 off"}));
  EXPECT_EQ(page.motionState(), 0);

  // A camera change stops a running preview first.
  host.calls.clear();
  page.OnAllArea();
  page.OnPreview();
  // The "off" has to name camera 0, so the preview must end before the selection moves to 5.
  page.SelectCamera(5);
  EXPECT_FALSE(page.previewRunning());
  EXPECT_TRUE(host.mainEnabled);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"reload 0 on", "reload 0 off", "camera 5"}));
}

TEST_F(MotionPageTest, AllAreaGivesAClassThatFires) {
  // Camera 7 never put in an insert mode: its zone record's class is 0.
  page.SelectCamera(7);
  page.OnType(2);
  // Forces the class to 0, so the 2 found below can only come from the checked type.
  records->mdset.zones[7].nextClass = 0;
  page.OnAllArea();
  EXPECT_EQ(records->camera[7].rectCount, 1);
  EXPECT_EQ(records->camera[7].rectClass[0], 2);
  EXPECT_EQ(records->mdset.zones[7].nextClass, 2);
  // The rectangle reaches 88 across and 60 down, the whole area in zone units.
  EXPECT_EQ(records->camera[7].rectRight[0], 88);
  EXPECT_EQ(records->camera[7].rectBottom[0], 60);
  // Marking the whole area stores the zone directly and doesn't start an insert.
  EXPECT_FALSE(page.editor().editing());
}

TEST_F(MotionPageTest, InsertModesAndClasses) {
  page.OnShape(1);
  // Choosing a shape sets the polygon insert mode.
  EXPECT_EQ(page.editor().mode(), kAreaInsertPolygon);
  EXPECT_EQ(page.typeChecked(), 1);
  page.OnType(2);
  page.OnInsertArea();
  EXPECT_TRUE(page.editor().editing());
  EXPECT_TRUE(page.enabled().shapeList);
  // Starting the insert copies the checked type into the zone record.
  EXPECT_EQ(records->mdset.zones[0].nextClass, 2);
  // A camera change while inserting gives a class-0 camera the checked class.
  records->mdset.zones[3].nextClass = 0;
  page.SelectCamera(3);
  EXPECT_EQ(records->mdset.zones[3].nextClass, 2);
  page.OnClearArea();
  // Clearing leaves the insert mode for the delete mode, where no shape can be chosen.
  EXPECT_EQ(page.editor().mode(), kAreaDelete);
  EXPECT_FALSE(page.enabled().shapeList);
}

TEST_F(MotionPageTest, SoundChoices) {
  page.OnWav(1);
  EXPECT_EQ(records->mdset.playKind1, 1);
  // Sound 1 is index 0. Its file choice is usable only while a sound file is selected, and
  // OnBeep(1) below locks it again.
  EXPECT_TRUE(page.enabled().soundChoice[0]);
  host.chosen = "/sounds/alarm one.wav";
  page.OnBrowse(1);
  EXPECT_EQ(page.soundPath(1), "/sounds/alarm one.wav");
  host.chosen = std::nullopt;  // cancelled
  page.OnBrowse(1);
  // An empty name is treated like a cancel: the old path stays and no message appears.
  host.chosen = "";
  page.OnBrowse(1);
  EXPECT_EQ(page.soundPath(1), "/sounds/alarm one.wav");
  // The slash plus 259 letters makes 260 characters. The path of exactly 259 further down is the
  // longest these tests accept.
  host.chosen = "/" + std::string(259, 'a');  // 260 characters do not fit
  page.OnBrowse(1);
  EXPECT_EQ(page.soundPath(1), "/sounds/alarm one.wav");
  // Just one message: the cancelled and the empty choice were silent.
  EXPECT_EQ(host.messages, std::vector<std::string>{kSoundPathTooLong});
  host.chosen = std::string(259, 'b');
  page.OnBrowse(2);
  EXPECT_EQ(page.soundPath(2), std::string(259, 'b'));
  page.OnBeep(1);
  EXPECT_EQ(records->mdset.playKind1, 0);
  EXPECT_FALSE(page.enabled().soundChoice[0]);
}

TEST(MotionIndicatorTest, PlacesWithAndWithoutTheUsbBox) {
  EXPECT_EQ(MotionIndicatorPlace(false).x, 64);
  EXPECT_EQ(MotionIndicatorPlace(false).y, 394);
  EXPECT_EQ(MotionIndicatorPlace(true).x, 644);
  EXPECT_EQ(MotionIndicatorPlace(true).y, 328);
}

}  // namespace
}  // namespace dvr::setup
