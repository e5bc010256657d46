// The schedule page: the week grid, the converters' frame budget, "All", the
// change of standard, quality, title and codec rules, and the USB capture box.
#include "schedule_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace dvr::setup {
namespace {

// Drives a schedule page without a window and checks both sides of it: what it writes into the
// setup records and what its getters say is shown. The fixture owns the records and the page; a
// test normally fills the records with On(), builds the page with Page(), calls Init() and then
// plays the user's clicks. Page() leaves Init() to the test, because the records must be ready
// first: Init() already corrects stored values. Message boxes end up in `messages`, so a refusal
// is checked by its text and by how many there were.
class SchedulePageTest : public ::testing::Test {
 protected:
  // A board of `converters` converter groups and 16 cameras, NTSC.
  SchedulePage& Page(uint32_t converters = 2, bool usb = false, uint32_t registry = 16, int language = 0) {
    SchedulePage::Services s;
    s.language = language;
    s.usb = usb;
    s.converters = converters;
    s.channels = usb ? 1 : 16;
    s.registryChannel = registry;
    s.fourCameras = registry == 4;
    s.message = [this](const std::string& m) { messages.push_back(m); };
    // Destroys the page of an earlier call, so a reference returned before is dead from here on.
    page = std::make_unique<SchedulePage>(*records, s);
    return *page;
  }
  void On(int k, int rate) {
    records->camera[k].enabled = 1;
    records->camera[k].captureRate = records->camera[k].recordRate = uint8_t(rate);
  }
  int Rate(int k) const { return records->camera[k].captureRate; }
  // Camera k belongs to converter k % converters, so stepping by `converters` from g visits one
  // group: with two converters, g = 1 adds up cameras 1, 3, ... 15. Cameras switched off are left
  // out, as they use none of the budget.
  int GroupSum(int g, int converters) const {
    int sum = 0;
    for (int k = g; k < 16; k += converters)
      if (records->camera[k].enabled) sum += Rate(k);
    return sum;
  }

  // Declared before the page, so that the page is destroyed before the records it works on.
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  std::unique_ptr<SchedulePage> page;
  std::vector<std::string> messages;
};

TEST_F(SchedulePageTest, ADragPaintsItsRectangleAndARightReleaseOnlyStores) {
  On(1, 10);
  SchedulePage& p = Page();
  p.Init();
  p.SelectCamera(1);
  p.OnModeButton(1);
  // Wednesday 20:00 up to Monday 08:00.
  p.OnGridMouseDown(4, 21);
  // Grid positions count from 1 and the stored week from 0: (4, 21) is day 3, hour 20 and (2, 9)
  // is day 1, hour 8. The corners may come in either order and both are included, which gives 3
  // days by 13 hours.
  const auto changed = p.OnGridMouseUp(GridButton::Left, 2, 9);
  EXPECT_EQ(changed.size(), 3u * 13u);
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h)
      EXPECT_EQ(records->camera[1].schedule[d * 24 + h], (d >= 1 && d <= 3 && h >= 8 && h <= 20) ? 1 : 0) << d << " " << h;
  // The right button paints nothing but stores the grid as it stands.
  std::memset(records->camera[1].schedule, 0, 168);
  p.OnModeButton(3);
  p.OnGridMouseDown(1, 1);
  // The records were zeroed behind the page's back, so the 1 found at day 1, hour 8 can only come
  // from the page's own copy of the week. Cell 0 stays 0 although the drag passed over it with pen
  // 3.
  EXPECT_TRUE(p.OnGridMouseUp(GridButton::Right, 7, 24).empty());
  EXPECT_EQ(records->camera[1].schedule[1 * 24 + 8], 1);
  EXPECT_EQ(records->camera[1].schedule[0], 0);
  // Another camera: its week shown, the pen back to Stop.
  p.SelectCamera(0);
  EXPECT_EQ(p.paintMode(), 0);
  // Only cells that differ between the two weeks are reported: camera 0's week is empty, so these
  // are the 39 cells painted for camera 1.
  EXPECT_EQ(p.TakeGridChanges().size(), 3u * 13u);
}

TEST_F(SchedulePageTest, TheConverterBudgetLimitsRatesAndAFullGroupBlocksEnabling) {
  // Two converters: cameras 0, 2, 4 use group 0's 30 frames.
  for (int k : {0, 2, 4}) On(k, 10);
  SchedulePage& p = Page(2);
  p.Init();
  EXPECT_TRUE(p.enableCheckEnabled());
  // The selected camera's own rate does not count against it: 30 less the 10 each of cameras 2 and
  // 4 leaves 10 for camera 0.
  EXPECT_EQ(p.rateRoom(), 10);
  p.OnCaptureRate(25);  // more than the group leaves
  EXPECT_EQ(Rate(0), 10);
  EXPECT_EQ(p.captureSelection(), 10);
  // The record rate cannot exceed the capture rate, so 12 is cut to the 10 being captured.
  p.OnRecordRate(12);
  EXPECT_EQ(records->camera[0].recordRate, 10);
  p.OnCaptureRate(6);
  EXPECT_EQ(records->camera[0].recordRate, 6);  // the record rate follows down
  p.OnCaptureRate(10);
  // Camera 6 is on converter 0 as well, where 10 + 10 + 10 has used up the 30 frames. With no room
  // left it cannot even be enabled.
  p.SelectCamera(6);
  EXPECT_FALSE(p.enableCheckEnabled());
  EXPECT_FALSE(p.controlsEnabled());
  EXPECT_EQ(p.rateRoom(), 0);
  p.SelectCamera(1);  // the other converter is free
  EXPECT_TRUE(p.enableCheckEnabled());
  EXPECT_EQ(p.rateRoom(), 30);
  // Enabling a camera with no rate gives it one frame and records it.
  p.OnEnableCheck(true);
  EXPECT_EQ(Rate(1), 1);
  EXPECT_EQ(records->camera[1].recordRate, 1);
  EXPECT_TRUE(p.controlsEnabled());
  // Switching an enabled camera off stores no rate.
  p.OnCaptureRate(7);
  p.OnEnableCheck(false);
  EXPECT_EQ(Rate(1), 0);
  EXPECT_EQ(records->camera[1].recordRate, 0);
}

TEST_F(SchedulePageTest, AStaleRateOfADisabledCameraNeitherCountsNorOverfillsItsGroup) {
  On(0, 15);
  On(2, 10);
  records->camera[4].captureRate = records->camera[4].recordRate = 20;  // switched off, rate left behind
  SchedulePage& p = Page(2);
  p.Init();
  EXPECT_EQ(p.rateRoom(), 20);  // 30 less camera 2's 10; camera 4's 20 is not counted
  p.SelectCamera(4);
  EXPECT_TRUE(p.enableCheckEnabled());
  // 30 less 15 and 10. The old 20 would have taken the group to 45, so it is already 0 in the
  // records once the camera is shown.
  EXPECT_EQ(p.rateRoom(), 5);
  EXPECT_EQ(Rate(4), 0);
  p.OnEnableCheck(true);
  // Enabling stores the 5 frames that are left and not the old 20, which fills the group exactly:
  // 15 + 10 + 5 = 30.
  EXPECT_EQ(Rate(4), 5);
  EXPECT_EQ(GroupSum(0, 2), 30);
}

TEST_F(SchedulePageTest, AllSharesTheBudgetAndCopiesTheSelectedCamera) {
  On(0, 10);
  CameraInfo& c0 = records->camera[0];
  c0.pictureSize = 1;
  c0.quality = 22;
  c0.codec = 1;
  c0.preEventFrames = 3;
  c0.eventHold = 9;
  std::strcpy(c0.title, "Gate");
  c0.noLiveHandOver = 1;
  std::memset(c0.schedule, 1, 168);
  SchedulePage& p = Page(2);
  p.Init();
  p.SetChannelLimit(16);
  p.OnAll();
  // Eight cameras per converter: 3 each and the first six one more.
  for (int k = 0; k < 16; ++k) {
    const CameraInfo& c = records->camera[k];
    EXPECT_EQ(c.enabled, 1) << k;
    // k / 2 is the camera's place within its converter. 30 frames over eight cameras are 3 each
    // with 6 over, so places 0 to 5 get 4 and the last two 3: 24 + 6 = 30.
    EXPECT_EQ(c.captureRate, k / 2 < 6 ? 4 : 3) << k;
    EXPECT_EQ(c.recordRate, c.captureRate) << k;
    EXPECT_EQ(c.pictureSize, 1) << k;
    EXPECT_EQ(c.quality, 22) << k;
    EXPECT_EQ(c.codec, 1) << k;
    EXPECT_EQ(c.eventHold, 9) << k;
    EXPECT_STREQ(c.title, "Gate") << k;
    EXPECT_EQ(c.noLiveHandOver, 1) << k;
    EXPECT_EQ(c.schedule[100], 1) << k;
  }
  EXPECT_EQ(GroupSum(0, 2), 30);
  EXPECT_EQ(GroupSum(1, 2), 30);
}

TEST_F(SchedulePageTest, AllWithTheCheckClearResetsTheCamerasThatRecordOrSwitchesAllOn) {
  On(3, 12);
  std::strcpy(records->camera[3].title, "Yard");
  std::memset(records->camera[3].schedule, 1, 168);
  records->camera[5].quality = 7;  // off: left as it is
  SchedulePage& p = Page(2);
  p.Init();  // camera 0 is off
  p.SetChannelLimit(16);
  // The selected camera 0 is off, so "All" works as a reset here. Camera 3, which records, is
  // switched off and put back to default settings, while camera 5, already off, keeps its quality
  // of 7.
  p.OnAll();
  const CameraInfo& c3 = records->camera[3];
  EXPECT_EQ(c3.enabled, 0);
  EXPECT_EQ(c3.captureRate, 0);
  EXPECT_EQ(c3.quality, 20);
  EXPECT_EQ(c3.pictureSize, 2);
  EXPECT_EQ(c3.preEventFrames, 1);
  EXPECT_STREQ(c3.title, "");
  EXPECT_EQ(c3.schedule[50], 0);
  EXPECT_EQ(records->camera[5].quality, 7);
  EXPECT_FALSE(p.controlsEnabled());
  // Now every camera is off: "All" shares the budget and switches them on.
  p.OnAll();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(records->camera[k].enabled, 1) << k;
  EXPECT_EQ(GroupSum(0, 2), 30);
  EXPECT_EQ(GroupSum(1, 2), 30);
}

TEST_F(SchedulePageTest, AllWithFourChannelsOnEightConvertersGivesTheFourCamerasTheirWholeConverter) {
  On(0, 5);
  SchedulePage& p = Page(8, false, 4);
  p.Init();
  p.SetChannelLimit(16);
  p.OnAll();
  // The four-camera registry value wins over the limit of 16 set just before.
  EXPECT_EQ(p.channelLimit(), 4);
  for (int k = 0; k < 16; ++k) {
    // With eight converters, cameras 0 to 3 each sit alone on one, so none has to share its 30
    // frames.
    EXPECT_EQ(Rate(k), k < 4 ? 30 : 0) << k;
    EXPECT_EQ(records->camera[k].enabled, k < 4 ? 1 : 0) << k;
  }
  EXPECT_FALSE(p.cameraButtonShown(4));
  EXPECT_TRUE(p.cameraButtonShown(3));
}

struct PalCase {
  const char* name;
  uint32_t converters;
  std::vector<std::pair<int, int>> before;  // camera, rate
  // May name only some of the cameras; the others are covered by the group sums alone.
  std::vector<std::pair<int, int>> after;
};

TEST_F(SchedulePageTest, PalConvertsTheRatesAndNtscRestoresThem) {
  // Rates drop to five sixths, rounded down but not below 1: 10 gives 8, 15 gives 12, 9 gives 7. A
  // group that fits into 25 already is left alone, as 12 + 12 is. In the fourth case 23 gives 19,
  // and with seven cameras at 1 that is 26, so the 19 becomes 18. In the last case 30 only has to
  // lose 5, so cameras 0 to 4 go down to 1 and camera 5 keeps its 2.
  const PalCase cases[] = {
      {"even half of 30", 2, {{0, 10}, {2, 10}, {4, 10}}, {{0, 8}, {2, 8}, {4, 8}}},
      {"a camera at 1 stays 1", 2, {{0, 10}, {2, 10}, {4, 9}, {6, 1}}, {{0, 8}, {2, 8}, {4, 7}, {6, 1}}},
      {"odd half of 30, even of 24", 2, {{1, 15}, {3, 15}, {0, 12}, {2, 12}}, {{1, 12}, {3, 12}, {0, 12}, {2, 12}}},
      // Five sixths of 23 and seven cameras at 1 leave 26: the fastest loses one more.
      {"26 after five sixths", 2,
       {{0, 23}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}, {12, 1}, {14, 1}},
       {{0, 18}, {2, 1}, {14, 1}}},
      // One converter for all 16: the halves stay below 25, the group is lowered.
      {"one converter", 1,
       {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}, {11, 2}, {12, 2},
        {13, 2}, {14, 1}, {15, 1}},
       {{0, 1}, {4, 1}, {5, 2}, {14, 1}}},
  };
  for (const PalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The page of the previous case still refers to the records freed here, so nothing may use it
    // before Page() builds a new one.
    records = std::make_unique<SetupRecords>();
    for (auto [k, r] : c.before) On(k, r);
    SchedulePage& p = Page(c.converters);
    p.Init();
    // The order matters: the new standard is stored first, then the rates are converted, and last
    // the page refreshes its limit and lists.
    records->common.videoStandard = 1;
    p.SwapStandardRates();
    p.OnVideoStandardChanged();
    EXPECT_EQ(p.rateLimit(), 25);
    for (auto [k, r] : c.after) {
      EXPECT_EQ(Rate(k), r) << "camera " << k;
      EXPECT_LE(records->camera[k].recordRate, Rate(k));
    }
    for (uint32_t g = 0; g < c.converters; ++g) EXPECT_LE(GroupSum(int(g), int(c.converters)), 25);
    EXPECT_EQ(p.rateTexts().back(), "25");
    EXPECT_EQ(p.sizeTexts()[0], "Progessive(704 * 576)");
    records->common.videoStandard = 0;
    p.SwapStandardRates();
    p.OnVideoStandardChanged();
    EXPECT_EQ(p.rateLimit(), 30);
    // The old rates must have been kept, since they cannot be worked out backwards: in the third
    // case a converted 12 has to return to 15 on camera 1 and to 12 on camera 0.
    for (auto [k, r] : c.before) EXPECT_EQ(Rate(k), r) << "restored camera " << k;
  }
}

TEST_F(SchedulePageTest, QualityOutsideItsRangeIsRefusedAndTheCodecSetsIt) {
  On(0, 10);
  records->camera[0].quality = 0;  // shown as 1
  SchedulePage& p = Page();
  p.Init();
  EXPECT_EQ(p.qualityText(), "1");
  EXPECT_EQ(records->camera[0].quality, 1);
  // Reading stops at the first character that is no digit, so "30x" is 30, and "abc" counts as 0,
  // which is within the range. A refused text does not keep the previous value; it stores 20, the
  // default of codec 0. The rows run in order on one record.
  const struct {
    const char* text;
    int stored;
    bool refused;
  } cases[] = {{"31", 20, true}, {"256", 20, true}, {"-1", 20, true}, {"99999999999999", 20, true},
               {"12", 12, false}, {" 7", 7, false}, {"abc", 0, false}, {"30x", 30, false}};
  for (const auto& c : cases) {
    messages.clear();
    p.OnQualityText(c.text);
    EXPECT_EQ(records->camera[0].quality, c.stored) << c.text;
    EXPECT_EQ(messages.size(), c.refused ? 1u : 0u) << c.text;
    if (c.refused) {
      EXPECT_EQ(messages[0], "Input range: (0 ~ 30)");
      EXPECT_EQ(p.qualityText(), "20");
    }
  }
  p.OnCodec(1);
  EXPECT_EQ(records->camera[0].codec, 1);
  EXPECT_EQ(records->camera[0].quality, 25);
  EXPECT_EQ(p.qualityText(), "25");
  messages.clear();
  p.OnQualityText("40");
  EXPECT_EQ(records->camera[0].quality, 25);  // the MPEG-4 default
  p.OnCodec(0);
  EXPECT_EQ(records->camera[0].codec, 0);
  EXPECT_EQ(records->camera[0].quality, 20);
  // This replaces the page behind `p`, so the lines below go through `page`.
  Page(2, false, 16, 3).Init();
  messages.clear();
  page->OnQualityText("31");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "０から３０までの値を入力してください。");
}

TEST_F(SchedulePageTest, TitlesAreCutAt127BytesAndALeadingBlankClearsThem) {
  On(0, 10);
  SchedulePage& p = Page();
  p.Init();
  p.OnTitleText("Front door");
  EXPECT_STREQ(records->camera[0].title, "Front door");
  p.OnTitleText(" Front door");
  EXPECT_STREQ(records->camera[0].title, "");
  // The field has 128 bytes and the last is kept for the terminator.
  p.OnTitleText(std::string(200, 'x'));
  EXPECT_EQ(std::strlen(records->camera[0].title), 127u);
  // A two-byte character across the limit is left out whole.
  p.OnTitleText(std::string(126, 'x') + "\xC3\xA9");
  // 126 + 2 bytes would need 128, one more than fits, and storing only the first byte would leave
  // half a character.
  EXPECT_EQ(std::strlen(records->camera[0].title), 126u);
  // A stored title without its terminator is shown cut.
  std::memset(records->camera[0].title, 'y', 128);
  // Selecting the same camera again loads its fields anew, and also puts the missing terminator
  // into the record.
  p.SelectCamera(0);
  EXPECT_EQ(p.titleText(), std::string(127, 'y'));
  EXPECT_EQ(records->camera[0].title[127], '\0');
}

TEST_F(SchedulePageTest, TheUsbBoxHasOneCameraAlwaysOnWithItsOwnListsAndFields) {
  records->camera[0].pictureSize = 1;
  records->camera[0].codec = 0;
  records->common.videoStandard = 0;
  SchedulePage& p = Page(1, true);
  p.Init();
  EXPECT_EQ(records->camera[0].enabled, 1);
  EXPECT_EQ(Rate(0), 1);  // a stored 0 becomes 1
  // The box's rate list starts at 1, so position n means n + 1 frames: position 0 is rate 1,
  // position 14 is rate 15.
  EXPECT_EQ(p.captureSelection(), 0);
  EXPECT_EQ(p.rateTexts().front(), "1");
  EXPECT_EQ(p.rateTexts().size(), 30u);
  // The box offers two sizes only, stored as 0 and 2. A stored 1 is not among them and becomes 2,
  // which is position 1 of the list.
  EXPECT_EQ(records->camera[0].pictureSize, 2);
  EXPECT_EQ(p.sizeSelection(), 1);
  EXPECT_EQ(p.sizeTexts(), (std::vector<std::string>{"Progessive(704 * 480)", "Low(352 * 240)"}));
  EXPECT_TRUE(p.controlsEnabled());
  p.OnCaptureRate(14);
  EXPECT_EQ(Rate(0), 15);
  p.OnRecordRate(3);  // shows the capture rate, stores nothing new
  EXPECT_EQ(p.recordSelection(), 14);
  p.OnCodec(1);
  // List position and stored value differ here too: position 1 is stored as codec 2.
  EXPECT_EQ(records->camera[0].codec, 2);
  p.OnSize(1);
  EXPECT_EQ(records->camera[0].pictureSize, 2);
  for (int m = 0; m < kModeCount; ++m) EXPECT_EQ(p.modeButtonShown(m), m == 0 || m == 1 || m == 3 || m == 4) << m;
  for (int c = 0; c < 16; ++c) EXPECT_FALSE(p.cameraButtonShown(c));
  p.OnMdBeep(true);
  EXPECT_EQ(records->common.motionSound, 1);
  p.OnUsbInput(1);
  EXPECT_EQ(records->common.usbInput, 1);
  EXPECT_TRUE(p.OnUsbDaySlider(12));
  // The result tells whether the slider moved, so the same position again gives false.
  EXPECT_FALSE(p.OnUsbDaySlider(12));
  EXPECT_EQ(records->camera[0].daySensitivity, 12);
  // The standard's combo: PAL converts and limits the lists.
  p.OnCaptureRate(29);
  // Position 29 stored 30 frames; five sixths of that are 25, just the PAL limit. Going back to
  // NTSC brings the 30 back.
  p.OnUsbStandard(1);
  EXPECT_EQ(records->common.videoStandard, 1);
  EXPECT_EQ(Rate(0), 25);
  EXPECT_EQ(p.rateTexts().size(), 25u);
  p.OnUsbStandard(0);
  EXPECT_EQ(Rate(0), 30);
}

TEST_F(SchedulePageTest, HeadersColoursAndVariants) {
  EXPECT_EQ(ModeColour(0), 0xFAFAFAu);
  EXPECT_EQ(ModeColour(6), 0xFFA4C8u);
  EXPECT_STREQ(ModeCaption(6), "Alway && Mon");
  // The second argument chooses the picture heights: false gives 288 lines, true 240.
  EXPECT_EQ(SizeTexts(6, false, false)[2], "Baixa(352 * 288)");
  EXPECT_EQ(SizeTexts(0, true, false)[1], "High(704 * 240)");
  SchedulePage& p = Page();
  p.SetChannelLimit(8);
  EXPECT_TRUE(p.cameraButtonShown(7));
  EXPECT_FALSE(p.cameraButtonShown(8));
  // Language 1 has Latin day letters on the USB box but Korean ones on the other boards. Init() is
  // not needed for the headers, and index 1 is Monday, as in the stored week.
  EXPECT_EQ(Page(1, true, 16, 1).dayHeaders()[1], "M");
  EXPECT_EQ(Page(1, true, 16, 5).dayHeaders()[1], "Пн");
  EXPECT_EQ(Page(1, false, 16, 1).dayHeaders()[1], "월");
}

}  // namespace
}  // namespace dvr::setup
