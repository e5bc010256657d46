// The board object's services: group slice values, the digital I/O box glue
// and a camera's colours in their order.
#include "board/director_services.h"

#include <gtest/gtest.h>

#include "board/director_factory.h"
#include "board/group_slices.h"
#include "drives/test_root.h"
#include "fakes.h"

namespace dvr::board {
namespace {

using testing::CallLog;
using testing::FakeBackend;
using testing::FakeDio;

// Group 1 of 4 walks cameras 1, 5, 9 and 13, whose shares are 2, 6, 10 and 14; camera 9 has no
// format, which turns its 10 into 0.
TEST(GroupSliceValues, WalkTheGroupBelowSixteenOnly) {
  std::array<uint8_t, 16> shares{}, formats{};
  for (int c = 0; c < 16; ++c) shares[c] = static_cast<uint8_t>(c + 1), formats[c] = 1;
  formats[9] = 0;  // a camera without a format sends 0
  EXPECT_EQ(GroupSliceValues(1, shares, formats, 4),
            (std::array<uint32_t, 16>{2, 6, 0, 14}));
  // Channel 5 previewed with four groups: group 1 is (0, 100, 0, 0).
  shares = {};
  // Channel 5 is the second camera of group 1, hence the 100 in the second place.
  shares[5] = 100;
  EXPECT_EQ(GroupSliceValues(1, shares, formats, 4), (std::array<uint32_t, 16>{0, 100, 0, 0}));
  // One group of sixteen: every channel in order.
  const auto all = GroupSliceValues(0, shares, formats, 1);
  // With one group the step is 1, so a channel's place equals its number.
  EXPECT_EQ(all[5], 100u);
  // A start at 16 or below 0 is outside the cameras, and the result stays all zeros.
  EXPECT_EQ(GroupSliceValues(16, shares, formats, 4), (std::array<uint32_t, 16>{}));
  EXPECT_EQ(GroupSliceValues(-1, shares, formats, 4), (std::array<uint32_t, 16>{}));
}

// Runs each test on a board layer with a fake backend. The destructor takes the backend out again
// before the members are destroyed, so nothing is left pointing at the log.
class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() {
    auto backend = std::make_unique<FakeBackend>(log);
    backend->torva50.search_types = {kTypeTorva100};
    // The raw pointer is taken before the backend is moved away; it is good until the layer is
    // reset.
    backend_ = backend.get();
    ResetBoardLayerForTest(std::move(backend));
  }
  ~ServicesTest() override { ResetBoardLayerForTest(nullptr); }
  // The reference is used after the local DirectorRef is gone, so the tests count on the board
  // layer to keep the director until the reset.
  CDirector& Director() {
    DirectorRef d = CreateDirector();
    EXPECT_TRUE(d.ok()) << d.status().message();
    return *d;
  }

  dvr::testing::ScopedMachineRoot root;
  CallLog log;
  FakeBackend* backend_ = nullptr;
};

TEST_F(ServicesTest, DioBoxOpensOnlyWhenUsedAndClosed) {
  CDirector& d = Director();
  // Drops what creating the director has logged, so the comparison at the end sees just the box
  // calls.
  log.clear();
  EXPECT_EQ(OpenDioBox(d, backend_->dio), 0u);  // the flag is 0: nothing
  d.SetUseDioBox(1);
  backend_->dio.present = false;
  EXPECT_EQ(OpenDioBox(d, backend_->dio), 20000u);  // the box's own code
  backend_->dio.present = true;
  EXPECT_EQ(OpenDioBox(d, backend_->dio), 0u);
  EXPECT_EQ(OpenDioBox(d, backend_->dio), 0u);  // already open: not opened again
  // Two entries for four calls: the failed try and the one that worked. The call with the flag at
  // 0 and the call on an open box leave no trace.
  EXPECT_EQ(log, (CallLog{"box_open", "box_open"}));
}

TEST_F(ServicesTest, DioBoxClockOrTheLocalTime) {
  VirtualClock clock;
  FakeDio& dio = backend_->dio;
  // The third number is the day of the week, not the day: this is Tuesday, 17 March 2026,
  // 08:30:15.250.
  SYSTEMTIME t{2026, 3, 2, 17, 8, 30, 15, 250};
  // Setting a closed box's clock reports 1, and reading it falls back to the clock passed in.
  EXPECT_EQ(SetDioBoxClock(dio, t), 1u);  // closed: not sent
  const SYSTEMTIME local = GetDioBoxClock(dio, clock);
  EXPECT_EQ(local.wYear, clock.LocalTime().wYear);
  EXPECT_EQ(local.wHour, clock.LocalTime().wHour);
  dio.open = true;
  EXPECT_EQ(SetDioBoxClock(dio, t), 0u);
  const SYSTEMTIME box = GetDioBoxClock(dio, clock);
  EXPECT_EQ(box.wDay, 17);
  EXPECT_EQ(box.wSecond, 15);
  EXPECT_EQ(box.wMilliseconds, 0);  // the box keeps whole seconds
}

TEST_F(ServicesTest, ColoursGoInTheirOrderWithSignedValues) {
  CDirector& d = Director();
  // Each colour gets a different value, so two swapped controls would show in the log; the
  // negative ones show that the sign is kept.
  CameraInfo cam{};
  cam.brightness = -40;
  cam.contrast = 96;
  cam.sharpness = 3;
  cam.hue = -5;
  cam.saturationU = 127;
  cam.saturationV = 90;
  log.clear();
  EXPECT_EQ(ApplyColors(d, 2, cam), 1);
  EXPECT_EQ(log, (CallLog{"colour 0 2 -40", "colour 1 2 96", "colour 2 2 3", "colour 3 2 -5", "colour 4 2 127",
                          "colour 5 2 90"}));
  log.clear();
  // The selector counts from 1 while the logged kind counts from 0, so selector 4 is hue, kind 3.
  // Selector 7 is past the last colour: it gives 0 and logs nothing.
  EXPECT_EQ(ApplyColor(d, 4, 7, cam), 1);
  EXPECT_EQ(ApplyColor(d, 7, 7, cam), 0);
  EXPECT_EQ(log, (CallLog{"colour 3 7 -5"}));
}

// Codes 1 and 3 share one text, and 99 stands for a code outside the table, which gets the general
// message.
TEST(BoardErrors, MessagesByCode) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "OH MY GOD CODING BUG"},        {3, "OH MY GOD CODING BUG"},       {2, "DLL VERSION INVALID"},
      {10, "MAIN DEVICE ERROR(HW-DEBI)"}, {11, "MAIN DEVICE ERROR(HW-I2C)"}, {12, "MAIN DEVICE ERROR(HW-ADC)"},
      {13, "MAIN DEVICE ERROR(HW-NVC)"},  {14, "MAIN DEVICE ERROR(HW-DAC)"}, {99, "NEW CODE : DLL VERSION CHECK"}};
  for (const auto& [code, text] : cases) {
    std::string shown;
    // The message goes to a callback, so the test can catch the text without a window.
    ShowBoardError(code, [&](const std::string& s) { shown = s; });
    EXPECT_EQ(shown, text) << code;
  }
}

}  // namespace
}  // namespace dvr::board
