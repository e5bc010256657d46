/*
 * Tests the digital I/O box library against a simulated box. Calls on a DioBox pass through a
 * simulated USB driver into a firmware model, and the tests compare the packets that the model
 * received. Inputs travel the other way: the test sets them in the firmware or the scenario, and a
 * timer tick or a direct read carries them to the getters. The fixture runs on a virtual clock, so
 * timer behaviour shows only when a test moves the time. The export tests at the end use the
 * process-wide box behind the C functions instead.
 */
#include "DioBox/dio_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DioBox/diobox_exports.h"
#include "diobox/diobox_firmware.h"

namespace dvr::dio {
namespace {

using sim::DioPacket;

// The test and the driver share one firmware object, so a test can inspect what the box sent. The
// member order matters: box uses driver and clock, driver uses firmware, and firmware uses clock
// and scenario. Destruction runs in reverse, so box goes while the others still exist.
class DioBoxTest : public ::testing::Test {
 protected:
  DioBoxTest() {
    clock.SetAutoAdvance(true);  // the 50 ms waits before beeper and watchdog pass at once
    scenario->SetOrigin(0);
  }

  // Lets `n` timer periods pass and waits until the timer thread has run them.
  void Ticks(DioBox& b, uint32_t n) {
    // Moves one period at a time and waits for its tick to be counted before the next, so periods
    // can't pile up. The 5 second limit runs on the real clock, so a stuck timer thread ends in a
    // failed assertion and not in a hang.
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t target = b.Ticks() + 1;
      clock.Advance(kTimerPeriodMs);
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (b.Ticks() < target && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      // A fatal failure leaves only this helper; the calling test goes on to its own checks.
      ASSERT_GE(b.Ticks(), target);
    }
  }

  // Valid only after the firmware has received a packet, since back() on an empty list is
  // undefined.
  DioPacket Last() { return firmware->Received().back(); }
  // The start shared by the expected packets, with zeros elsewhere. Comparing a whole packet with
  // it therefore also proves that no other byte was set.
  static DioPacket Header() {
    DioPacket p{};
    p[0] = 0xAA;
    p[1] = 0x55;
    return p;
  }

  VirtualClock clock{1'204'639'509'000};  // 2008-03-04 14:05:09 UTC
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::shared_ptr<sim::DioBoxFirmware> firmware =
      std::make_shared<sim::DioBoxFirmware>(clock, scenario);
  sim::SimEzUsbDriver driver{firmware, 3};
  DioBox box{driver, clock};
};

TEST_F(DioBoxTest, OpenFindsTheBoxAndCloseSendsEnd) {
  EXPECT_EQ(box.Close(), 0u);  // nothing open: no packet
  EXPECT_TRUE(firmware->Received().empty());
  ASSERT_EQ(box.Open(), 0u);
  EXPECT_TRUE(box.IsOpen());
  EXPECT_EQ(driver.Opens(), 2);  // probed, then opened for good
  ASSERT_EQ(box.Close(), 0u);
  EXPECT_FALSE(box.IsOpen());
  DioPacket end = Header();
  end[2] = 'E', end[3] = 'N', end[4] = 'D';
  EXPECT_EQ(Last(), end);
  EXPECT_TRUE(firmware->Closed());
  EXPECT_EQ(box.SetDOStatus(1), kErrorInvalidHandle);
}

TEST_F(DioBoxTest, MissingBoxGives20000) {
  scenario->AddFault("diobox_absent", 0);
  EXPECT_EQ(box.Open(), kNoBox);
  EXPECT_FALSE(box.IsOpen());
  EXPECT_EQ(box.Ticks(), 0u);
}

TEST_F(DioBoxTest, InputsFollowTheScenarioSensors) {
  // Sensor n is input bit n - 1: sensor 1 gives 0x0001 and sensor 16 gives 0x8000. The reads after
  // 1, 21 and 41 ticks fall on either side of the changes at 1000 and 2000.
  scenario->SetSensor(1, 0, true);
  scenario->SetSensor(16, 1000, true);
  scenario->SetSensor(1, 2000, false);
  ASSERT_EQ(box.Open(), 0u);
  Ticks(box, 1);
  EXPECT_EQ(box.GetDIStatus(), 0x0001);
  Ticks(box, 20);
  EXPECT_EQ(box.GetDIStatus(), 0x8001);
  Ticks(box, 20);
  EXPECT_EQ(box.GetDIStatus(), 0x8000);
}

TEST_F(DioBoxTest, BadStatusPacketsKeepTheLastGoodState) {
  firmware->SetInputs(0x00F0);
  ASSERT_EQ(box.Open(), 0u);
  ASSERT_EQ(box.ReadDataFromUSB(0, 64), 0u);
  ASSERT_EQ(box.GetDIStatus(), 0x00F0);
  SYSTEMTIME before{};
  box.GetTimer(&before);

  // Each case damages one byte of an otherwise good status packet. Clock bytes are BCD, so 0x24
  // reads as hour 24 and 0x60 as minute 60, while 0x1A has no valid low digit.
  struct Case {
    const char* what;
    int byte;
    uint8_t value;
    uint32_t result;
  } cases[] = {
      {"header", 1, 0x54, kBadHeader}, {"hour 24", 12, 0x24, kBadClock},
      {"minute 60", 13, 0x60, kBadClock}, {"day of week 0", 9, 0, kBadClock},
      {"month 13", 10, 0x13, kBadClock}, {"not BCD", 14, 0x1A, kBadClock},
  };
  for (const Case& c : cases) {
    DioPacket p = firmware->Status();
    p[15] = 0x0F;  // inputs that must not be taken
    p[c.byte] = c.value;
    firmware->InjectStatus(p);
    EXPECT_EQ(box.ReadDataFromUSB(0, 64), c.result) << c.what;
    EXPECT_EQ(box.GetDIStatus(), 0x00F0) << c.what;
    SYSTEMTIME after{};
    box.GetTimer(&after);
    EXPECT_EQ(CompareSystemTime(before, after), 0) << c.what;
  }
  // Lengths use their low 8 bits and never exceed the 64-byte buffer.
  EXPECT_EQ(box.ReadDataFromUSB(0, 65), kErrorInvalidParameter);
  // 0x140 keeps 0x40, which is 64, and so passes where 65 is refused.
  EXPECT_EQ(box.ReadDataFromUSB(0x100, 0x140), 0u);
  EXPECT_EQ(box.WriteDataToUSB(1, nullptr, 64), kErrorInvalidParameter);
}

TEST_F(DioBoxTest, OutputsPacket) {
  ASSERT_EQ(box.Open(), 0u);
  ASSERT_EQ(box.SetDOStatus(0x1234), 0u);
  // The output word is sent high byte first: 0x1234 puts 0x12 in byte 17 and 0x34 in byte 18.
  DioPacket want = Header();
  want[2] = 'u', want[17] = 0x12, want[18] = 0x34;
  EXPECT_EQ(Last(), want);
  EXPECT_EQ(firmware->Outputs(), 0x1234);
}

TEST_F(DioBoxTest, BeeperWaitsThenSwitchesAndStatusFollows) {
  ASSERT_EQ(box.Open(), 0u);
  // The wait inside SetBeepStatus moves the virtual clock, so the difference shows that it took
  // place.
  int64_t t0 = clock.NowMs();
  // A non-zero value such as 7 means on and sends 0x80 in byte 19; 0 sends 0x08 in the same byte.
  ASSERT_EQ(box.SetBeepStatus(7), 0u);
  EXPECT_GE(clock.NowMs() - t0, kTimerPeriodMs);
  DioPacket want = Header();
  want[19] = 0x80;
  EXPECT_EQ(Last(), want);
  EXPECT_TRUE(firmware->Beeper());
  Ticks(box, 1);
  EXPECT_TRUE(box.GetBeepStatus());
  ASSERT_EQ(box.SetBeepStatus(0), 0u);
  EXPECT_EQ(Last()[19], 0x08);
  Ticks(box, 1);
  EXPECT_FALSE(box.GetBeepStatus());
}

TEST_F(DioBoxTest, WatchdogKicksEveryTenthTickFromLoad) {
  {  // an earlier user left the box's watchdog enabled
    // The scope ends this object before box opens the same simulated device. The assertion after
    // it proves that the enabled state outlasts its user.
    DioBox other(driver, clock);
    ASSERT_EQ(other.Open(), 0u);
    ASSERT_EQ(other.SetWatchDogStatus(1), 0u);
    EXPECT_EQ(Last()[24], 0x80);
  }
  ASSERT_TRUE(firmware->WatchdogEnabled());
  // Taken before Open, so packets and kicks of the earlier user are left out of the counts.
  const size_t before = firmware->Received().size();
  const int kicks_before = firmware->WatchdogKicks();
  ASSERT_EQ(box.Open(), 0u);
  Ticks(box, 25);
  auto received = firmware->Received();
  int seen = 0;
  // A kick is known by 0xAA in byte 21. 25 ticks are numbered 0 to 24, which holds three multiples
  // of ten.
  for (size_t i = before; i < received.size(); ++i)
    if (received[i][21] == 0xAA) ++seen;
  EXPECT_EQ(seen, 3);  // ticks 0, 10 and 20
  EXPECT_EQ(firmware->WatchdogKicks() - kicks_before, 3);
  EXPECT_TRUE(box.GetWatchDogStatus());
  EXPECT_EQ(firmware->WatchdogFired(), 0);

  ASSERT_EQ(box.Close(), 0u);  // no more kicks: the box's watchdog fires
  clock.Advance(sim::DioBoxFirmware::kWatchdogTimeoutMs + 1000);
  // The returned packet is dropped; the call makes the firmware look at the clock after the jump.
  firmware->Status();
  EXPECT_EQ(firmware->WatchdogFired(), 1);
}

TEST_F(DioBoxTest, ClockIsSetInBcdAndReadBack) {
  ASSERT_EQ(box.Open(), 0u);
  SYSTEMTIME t{2008, 3, 2, 4, 14, 5, 9, 0};
  ASSERT_EQ(box.SetTimer(&t), 0u);
  DioPacket p = Last();
  EXPECT_EQ(p[3], 'w');
  // Bytes 8 to 14 are year, day of week, month, day, hour, minute and second. The year keeps two
  // digits, and the day of week is one above SYSTEMTIME's, where Sunday is 0: Tuesday, 2, goes out
  // as 3.
  std::vector<uint8_t> bytes(p.begin() + 8, p.begin() + 15);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x08, 3, 0x03, 0x04, 0x14, 0x05, 0x09}));

  SYSTEMTIME later{2031, 12, 3, 31, 23, 59, 58, 0};
  ASSERT_EQ(box.SetTimer(&later), 0u);
  Ticks(box, 1);
  SYSTEMTIME got{};
  box.GetTimer(&got);
  EXPECT_EQ(got.wYear, 2031);
  EXPECT_EQ(got.wMonth, 12);
  EXPECT_EQ(got.wDay, 31);
  EXPECT_EQ(got.wDayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(got.wHour, 23);
  EXPECT_EQ(got.wMinute, 59);
  EXPECT_EQ(got.wMilliseconds, 0);

  // Each bad time breaks one field: a year before 2000, month 13, day of week 7, hour 24. The
  // unchanged packet count proves that they are refused before anything is sent.
  size_t sent = firmware->Received().size();
  for (SYSTEMTIME bad : {SYSTEMTIME{1999, 1, 5, 1, 0, 0, 0, 0}, SYSTEMTIME{2010, 13, 1, 1, 0, 0, 0, 0},
                         SYSTEMTIME{2010, 1, 7, 1, 0, 0, 0, 0}, SYSTEMTIME{2010, 1, 1, 1, 24, 0, 0, 0}})
    EXPECT_EQ(box.SetTimer(&bad), kErrorInvalidParameter);
  EXPECT_EQ(box.SetTimer(nullptr), kErrorInvalidParameter);
  EXPECT_EQ(firmware->Received().size(), sent);
}

TEST_F(DioBoxTest, SerialPassThrough) {
  ASSERT_EQ(box.Open(), 0u);
  uint8_t data[kMaxSerialLength] = {1, 2, 3, 4, 5};
  // The third argument is the send length and the fourth the receive length. Too long or zero is
  // refused, and a refused setup leaves both directions unusable.
  EXPECT_EQ(box.InitRSSetup(9, 6, 5, 41), kBadSerialSetup);
  EXPECT_EQ(box.InitRSSetup(9, 6, 0, 5), kBadSerialSetup);
  EXPECT_EQ(box.InitRSSetup(9, 6, 40, 5), kBadSerialSetup);  // the data field holds 39 bytes
  EXPECT_TRUE(firmware->Received().empty());
  EXPECT_EQ(box.SendTX(data, 5), kSerialNotSetUp);
  EXPECT_EQ(box.ReceiveRX(data, 5), kSerialNotSetUp);

  // The first argument is cut to its low byte, so 0x109 arrives as 9 in byte 5. The send length 5
  // goes in byte 6, ahead of the second argument in byte 7.
  ASSERT_EQ(box.InitRSSetup(0x109, 6, 5, 3), 0u);
  DioPacket setup = Header();
  setup[4] = 'H', setup[5] = 9, setup[6] = 5, setup[7] = 6, setup[23] = 3;
  EXPECT_EQ(Last(), setup);

  // Transfers must have exactly the length given at setup; shorter ones are refused too.
  EXPECT_EQ(box.SendTX(data, 4), kSerialLengthMismatch);
  ASSERT_EQ(box.SendTX(data, 5), 0u);
  EXPECT_EQ(Last()[20], 'D');
  EXPECT_EQ(firmware->SerialSent(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  uint8_t in[3] = {};
  EXPECT_EQ(box.ReceiveRX(in, 3), kNoSerialData);
  firmware->QueueSerialReceive({7, 8, 9});
  // A refused length does not use up the waiting bytes: the next call still gets them.
  EXPECT_EQ(box.ReceiveRX(in, 4), kSerialLengthMismatch);
  ASSERT_EQ(box.ReceiveRX(in, 3), 0u);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 3), (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(Last()[22], 0x08);
  EXPECT_EQ(box.ReceiveRX(in, 3), kNoSerialData);  // acknowledged: nothing waits any more
}

TEST_F(DioBoxTest, UnpluggedBoxKeepsTheLastInputs) {
  firmware->SetInputs(0x0300);
  ASSERT_EQ(box.Open(), 0u);
  Ticks(box, 1);
  // The box vanishes only after one good tick has loaded 0x0300. The inputs are then cleared, so a
  // read that still got through would show as 0.
  scenario->AddFault("diobox_absent", clock.NowMs());
  firmware->SetInputs(0);
  Ticks(box, 2);
  EXPECT_EQ(box.GetDIStatus(), 0x0300);
  EXPECT_EQ(box.SetDOStatus(1), kErrorDeviceNotConnected);
}

TEST(DioBoxExports, ProcessBoxOnTheSimulatedDriver) {
  auto firmware = std::make_shared<sim::DioBoxFirmware>(RealClock(), std::make_shared<sim::Scenario>());
  sim::SimEzUsbDriver driver(firmware);
  // Withdraws the driver even when an assertion leaves the test early. It is declared after driver
  // and so destroyed first, which keeps the library from holding a pointer to a dead object.
  struct Installed {
    explicit Installed(EzUsbDriver* d) { UseEzUsbDriver(d); }
    ~Installed() { UseEzUsbDriver(nullptr); }
  } installed(&driver);
  EXPECT_EQ(dw_CloseDioBox(), 0u);
  EXPECT_EQ(bl_IsUSBDeviceOpen(), 0);
  ASSERT_EQ(dw_OpenDioBox(), 0u);
  EXPECT_EQ(bl_IsUSBDeviceOpen(), 1);
  EXPECT_EQ(dw_SetUSBDOStatus(0x8001), 0u);
  EXPECT_EQ(firmware->Outputs(), 0x8001);
  EXPECT_EQ(dw_ReadDataFromUSB(0, 64), 0u);
  dvr::SYSTEMTIME t{};
  _GetUSBTimer(&t);
  EXPECT_GE(t.wYear, 2000);
  EXPECT_EQ(dw_CloseDioBox(), 0u);
  EXPECT_EQ(bl_IsUSBDeviceOpen(), 0);
}

// Without a driver the box is not found.
TEST(DioBoxExports, NoDriverNoBox) {
  // Needs no driver to be installed, which the guard in the test above sees to.
  EXPECT_EQ(dw_OpenDioBox(), kNoBox);
  EXPECT_EQ(bl_IsUSBDeviceOpen(), 0);
}

}  // namespace
}  // namespace dvr::dio
