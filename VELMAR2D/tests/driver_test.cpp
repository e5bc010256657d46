// Control codes, bus primitives, polling and OSD of the driver on a simulated board.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "driver_rig.h"

namespace velmar2d::testing {
namespace {

TEST(ControlCodes, ReturnValuesAndCarry) {
  DriverRig rig(kTorva100);
  const struct {
    uint32_t code;
    uint32_t value;
  } cases[] = {{0, 0}, {2, 1}, {4, 1}, {5, 1}, {0xFFFFFFFF, 1}, {9, 50}, {19, 50}, {28, 50}, {3, 1}, {20, 1}};
  for (const auto& c : cases) {
    const auto a = rig.driver.ControlDispatch(0x23, c.code, nullptr, 0, nullptr, 0);
    EXPECT_EQ(a.value, c.value) << "code " << c.code;
    EXPECT_EQ(a.carry, c.value == 0) << "code " << c.code;
  }
  EXPECT_FALSE(rig.driver.ControlDispatch(0x1B, 0, nullptr, 0, nullptr, 0).carry);
  EXPECT_FALSE(rig.driver.ControlDispatch(0x1C, 0, nullptr, 0, nullptr, 0).carry);
  EXPECT_EQ(rig.b->u32(off::kTag), kBlockTag);
  EXPECT_EQ(rig.b->u32(off::kSize), kBlockSize);
  EXPECT_EQ(rig.b->u32(off::kVersion), kDriverVersion);

  uint32_t a1 = 0, a2 = 0;
  EXPECT_EQ(rig.driver.DeviceIoControl(kMapBlock, nullptr, 0, &a1, 4), 1u);
  EXPECT_EQ(rig.driver.DeviceIoControl(kMapBlock, nullptr, 0, &a2, 4), 1u);
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(rig.driver.DeviceIoControl(kMapBlock, nullptr, 0, &a1, 2), 0u);  // no room for the address

  // A sub-operation the code does not know leaves the result alone.
  rig.b->set_u32(off::kResult, 0x1234);
  rig.Ctl(kRegisterCommand, 3);
  EXPECT_EQ(rig.b->u32(off::kResult), 0x1234u);
  EXPECT_EQ(rig.Ctl(kRegisterCommand, 0, 5, 0x100), 0xFFFFFFFFu);  // window 5 does not exist
}

TEST(ControlCodes, BlockAndWindowsMustExistFirst) {
  DriverRig rig(kTorva100, /*map=*/false);
  for (uint32_t code : {3u, 6u, 7u, 8u, 20u, 21u, 24u, 25u, 27u}) {
    EXPECT_EQ(rig.driver.DeviceIoControl(code, nullptr, 0, nullptr, 0), 0u) << "code " << code;
  }
  EXPECT_EQ(rig.driver.MapBlock(Driver::kBlockLinearAddress), nullptr);
  uint32_t address = 0;
  rig.driver.DeviceIoControl(kMapBlock, nullptr, 0, &address, 4);
  ASSERT_NE(rig.driver.MapBlock(address), nullptr);
  EXPECT_EQ(rig.driver.MapBlock(address + 4), nullptr);
  // Block known, windows not: hardware codes still refuse.
  EXPECT_EQ(rig.driver.DeviceIoControl(kDebiCommand, nullptr, 0, nullptr, 0), 0u);
}

TEST(HostBridgePatch, OnlyTheFirstChipsetBridgeOfTheSimulatedSpace) {
  {
    DriverRig rig(kTorva100);
    rig.Ctl(kWriteVersion);
    EXPECT_TRUE(rig.Logged("INTEL ICH2 or ICH4 NOT FOUND \n"));
  }
  DriverRig rig(kTorva100);
  rig.machine.AddHostBridge(2, 1);
  rig.machine.AddHostBridge(0, 30);
  rig.Ctl(kWriteVersion);
  EXPECT_TRUE(rig.Logged("INTEL ICH2 or ICH4 FOUND ##; \n"));
  EXPECT_EQ(rig.machine.ConfigRead(0, 30, 0x50), 0x14u);
  EXPECT_EQ(rig.machine.ConfigRead(2, 1, 0x50), 0x10u);
}

TEST(Fpga, LoadAcceptsOnlyAWholeSoundImage) {
  const std::vector<uint8_t> good = BuildFpgaImage(kTorva100);
  std::vector<uint8_t> corrupted = good;
  corrupted[200] ^= 0x10;
  std::vector<uint8_t> other = BuildFpgaImage(kTorva50);
  {
    DriverRig rig(kTorva100);
    EXPECT_EQ(rig.LoadFpga(corrupted, static_cast<uint32_t>(corrupted.size())), 0u);
    EXPECT_FALSE(rig.machine.FpgaConfigured(0));
    EXPECT_EQ(rig.LoadFpga(other, static_cast<uint32_t>(other.size())), 0u);
    // A length past the buffer the client sent is refused before any bus traffic.
    EXPECT_EQ(rig.LoadFpga(good, static_cast<uint32_t>(good.size()) + 1), 0u);
    EXPECT_TRUE(rig.Logged("ALTERA STREAM REFUSED"));
    EXPECT_EQ(rig.LoadFpga(good, 0), 0u);
    // Only sub-operation 4 loads.
    rig.b->set_u8(off::kSubOp, 3);
    rig.b->set_u32(off::kResult, 0xEE);
    rig.driver.DeviceIoControl(kFpgaLoad, good.data(), static_cast<uint32_t>(good.size()), nullptr, 0);
    EXPECT_EQ(rig.b->u32(off::kResult), 0xEEu);
    EXPECT_EQ(rig.LoadFpga(good, static_cast<uint32_t>(good.size())), 1u);
    EXPECT_TRUE(rig.machine.FpgaConfigured(0));
  }
  {
    // A stream cut short never brings CONF_DONE: the load gives up after 700 ms.
    DriverRig rig(kTorva100);
    std::atomic<bool> done{false};
    std::thread time([&] {
      while (!done) {
        rig.clock.Advance(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const int64_t start = rig.clock.NowMs();
    EXPECT_EQ(rig.LoadFpga(good, static_cast<uint32_t>(good.size()) - 20), 0u);
    EXPECT_GE(rig.clock.NowMs() - start, 700);
    done = true;
    time.join();
    EXPECT_FALSE(rig.machine.FpgaConfigured(0));
  }
}

TEST(Multiplexer, RegisterValuesFromTheDecodersCameras) {
  const struct {
    uint32_t model;
    std::vector<uint8_t> cameras;
    uint16_t f0;
  } cases[] = {
      {kKev8n16, {0, 5, 10, 15}, 0xE4},
      {kTorva100, {0, 1, 2, 3}, 0x00},
      {kTorva50, {6, 9}, 0x43},
      {kZar8n16, {11}, 0x0B},
  };
  for (const auto& c : cases) {
    DriverRig rig(c.model);
    ASSERT_TRUE(rig.Configure());
    rig.b->set_u8(off::kDecoderCount, static_cast<uint8_t>(c.cameras.size()));
    for (size_t d = 0; d < c.cameras.size(); ++d) {
      rig.b->set_u8(SharedBlock::Decoder(static_cast<int>(d)) + off::dec::kCamera, c.cameras[d]);
    }
    rig.driver.DeviceIoControl(kResetChannelState, nullptr, 0, nullptr, 0);
    EXPECT_EQ(rig.machine.MuxRegister(0), c.f0) << c.model;
    for (size_t d = 0; d < c.cameras.size(); ++d) {
      EXPECT_EQ(rig.b->u8(SharedBlock::Decoder(static_cast<int>(d)) + off::dec::kState), 128);
    }
  }
}

TEST(Interrupts, ChipCountAndRepeatedConnect) {
  DriverRig rig(kTorva100);
  ASSERT_TRUE(rig.Configure());
  const uint32_t irq0 = rig.b->u8(off::kChipEntries + 3);
  // Four chips: the fourth has no handler, so nothing is connected.
  rig.b->set_u8(off::kChipEntries, 4);
  EXPECT_EQ(rig.Ctl(kConnectInterrupt), 0u);
  uint32_t probe = rig.machine.ConnectIrq(irq0, false, [](uint32_t) { return false; });
  EXPECT_NE(probe, 0u);
  rig.machine.ReleaseIrq(probe);
  // Connecting twice releases the first connection before the second.
  rig.b->set_u8(off::kChipEntries, 2);
  EXPECT_EQ(rig.Ctl(kConnectInterrupt), 1u);
  EXPECT_EQ(rig.Ctl(kConnectInterrupt), 1u);
  rig.Ctl(kDisconnectInterrupt);
  probe = rig.machine.ConnectIrq(irq0, false, [](uint32_t) { return false; });
  EXPECT_NE(probe, 0u);
  rig.machine.ReleaseIrq(probe);
}

TEST(DecoderAccess, AddressesSelectsAndFailures) {
  DriverRig rig(kTorva50);  // no decoder select: decoder 0 at 0x88, decoder 1 at 0x8A
  ASSERT_TRUE(rig.Configure());
  EXPECT_EQ(rig.Ctl(kI2cCommand, 1, 0, 0x10, 0x33), 1u);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 1, 1, 0x10, 0x44), 1u);
  EXPECT_EQ(rig.machine.DecoderRegister(0, 0, 0x10), 0x33);
  EXPECT_EQ(rig.machine.DecoderRegister(0, 1, 0x10), 0x44);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 0, 1, 0x10), 0x44u);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 1, 9, 0x10, 1), 0u);  // no decoder 9
  rig.scenario->AddFault("decoder_nak", 0);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 1, 0, 0x10, 0x55), 0u);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 0, 0, 0x10), 0xFFFFFFFFu);
  EXPECT_TRUE(rig.Logged("IIC WRITE ERR  ==>1ST"));
  rig.scenario->ClearFaults();
  rig.scenario->AddFault("i2c_busy", 0);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 1, 0, 0x10, 0x55), 0u);  // bounded by the board's wait counter
  EXPECT_TRUE(rig.Logged("->LAST ERR\n"));
  EXPECT_EQ(rig.machine.DecoderRegister(0, 0, 0x10), 0x33);
}

// Lock and field status are the decoder's: no lock for a while after a
// reset, none at all without a signal, and the field bit turns every field.
TEST(DecoderAccess, LockAndFieldFollowTheDecoder) {
  DriverRig rig(kTorva100);
  ASSERT_TRUE(rig.Configure());
  rig.b->set_u8(off::kDecoderCount, 1);
  rig.b->set_u8(SharedBlock::Decoder(0) + off::dec::kCamera, 0);
  rig.driver.DeviceIoControl(kResetChannelState, nullptr, 0, nullptr, 0);
  rig.Run(40);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 0, 0, 0x01), 0x40u);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 1, 0, 0x06, 0xD3), 1u);  // soft reset
  EXPECT_EQ(rig.Ctl(kI2cCommand, 0, 0, 0x01), 0x00u);
  rig.Run(20);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 0, 0, 0x01), 0x40u);
  rig.scenario->SetSignal(1, rig.machine.ScenarioMs(), false);
  EXPECT_EQ(rig.Ctl(kI2cCommand, 0, 0, 0x01), 0x80u);
  // Field register of this board: bit 0 for decoder 0's camera.
  std::set<uint32_t> fields;
  for (int i = 0; i < 4; ++i) {
    fields.insert(rig.Ctl(kDebiCommand, 0, 0, 0xFE) & 1);
    rig.Run(17, 1);
  }
  EXPECT_EQ(fields.size(), 2u);
}

TEST(DebiAccess, ReadsWritesAndBusFaults) {
  DriverRig rig(kTorva100);
  ASSERT_TRUE(rig.Configure());
  EXPECT_EQ(rig.Ctl(kDebiCommand, 1, 0, kRelayLowRegister, 0x5A), 1u);
  EXPECT_EQ(rig.machine.RelayOutputs(0), 0x5A);
  rig.scenario->SetSensor(3, 0, true);
  EXPECT_EQ(rig.Ctl(kDebiCommand, 0, 0, 0xF0), 0x04u);  // inputs 0-7 on this board
  rig.scenario->AddFault("debi_ffffffff", 0);
  EXPECT_EQ(rig.Ctl(kDebiCommand, 0, 0, 0xF0), 0xFFFFFFFFu);
  EXPECT_TRUE(rig.Logged("DEBI READ ERR ==>LP:  1 dwRv:FFFFFFFF \n"));
  rig.scenario->ClearFaults();
  rig.scenario->AddFault("debi_timeout", 0);
  EXPECT_EQ(rig.Ctl(kDebiCommand, 1, 0, kRelayLowRegister, 0x01), 0u);
  EXPECT_TRUE(rig.Logged("DEBI WRITE ERR  ==>LP:350 \n"));
  EXPECT_EQ(rig.machine.RelayOutputs(0), 0x5A);
  // Indexed and OSD units beyond the ports the board has are refused.
  EXPECT_EQ(rig.Ctl(kDebiGroupCommand, 1, 4, 1, 1), 0u);
  EXPECT_EQ(rig.Ctl(kOsdCommand, 1, 2, 1, 1), 0u);
}

// Loss and input polling: debounce, signal alarm, and a dead bus.
TEST(Polling, DebounceAlarmAndFailedReads) {
  DriverRig rig(kTorva100);
  ASSERT_TRUE(rig.Configure());
  const uint32_t alarm = rig.machine.CreateEvent();
  rig.b->set_u32(off::kAlarmEvent, alarm);
  rig.b->set_u8(off::kDecoderCount, 0);
  rig.driver.DeviceIoControl(kResetChannelState, nullptr, 0, nullptr, 0);
  auto& s = *rig.scenario;
  const int64_t t0 = 1000;
  s.SetSignal(2, t0, false);           // camera 1 lost for good
  s.SetSignal(3, t0, false);           // camera 2 lost for a single poll
  s.SetSignal(3, t0 + 20, true);
  s.SetSensor(5, t0, true);            // input 4 high for good
  s.SetSensor(6, t0, true);            // input 5 high for one poll only
  s.SetSensor(6, t0 + 20, false);
  rig.Ctl(kConnectInterrupt);
  rig.Run(200);
  // Every camera has its signal: the alarm fired for each, on the fourth poll.
  EXPECT_EQ(rig.b->u8(off::kAlarmCode), 10);
  EXPECT_GE(rig.machine.EventCount(alarm), 1u);
  rig.Run(t0 - 200 + 300);
  EXPECT_EQ(rig.b->u8(SharedBlock::Camera(1) + off::cam::kLost), 1);
  EXPECT_EQ(rig.b->u8(SharedBlock::Camera(2) + off::cam::kLost), 0);  // a one-poll blip changes nothing
  EXPECT_EQ(rig.b->u8(off::kInputs + 4), 1);
  EXPECT_EQ(rig.b->u8(off::kInputs + 5), 0);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(rig.b->u32(off::kAlarmFlags + 4 * j), 0u);

  // Camera 1 comes back: its alarm is raised once, on the fourth poll.
  s.SetSignal(2, t0 + 500, true);
  const uint64_t before = rig.machine.EventCount(alarm);
  int raised = 0;
  for (int i = 0; i < 20; ++i) {
    rig.Run(33, 33);
    raised += rig.b->u32(off::kAlarmFlags + 4) == 1;
  }
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(rig.machine.EventCount(alarm), before + 1);

  // A dead bus: loss reads as all lost, the inputs keep what they were, and
  // the failed polls are counted.
  const uint32_t failures = rig.b->u32(off::kDebiFailures);
  s.AddFault("debi_ffffffff", rig.machine.ScenarioMs());
  rig.Run(200);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(rig.b->u8(SharedBlock::Camera(j) + off::cam::kLost), 1) << j;
  for (int j = 0; j < 16; ++j) EXPECT_EQ(rig.b->u8(off::kInputs + j), j == 4 ? 1 : 0) << j;
  EXPECT_GT(rig.b->u32(off::kDebiFailures), failures);
  EXPECT_TRUE(rig.Logged("DIN_CHK(00F0)==> ERROR \r\n"));
  rig.Ctl(kDisconnectInterrupt);
}

TEST(Osd, RefreshWritesMaskedLinesAndClearBlanks) {
  DriverRig rig(kKev8n16);
  ASSERT_TRUE(rig.Configure());
  rig.b->set_u8(off::kDecoderCount, 0);
  rig.driver.DeviceIoControl(kResetChannelState, nullptr, 0, nullptr, 0);
  EXPECT_EQ(rig.Ctl(kOsdCommand, 10), 1u);
  EXPECT_EQ(rig.machine.OsdLine(0, 0, 3), std::string(25, '\xAE'));
  EXPECT_EQ(rig.machine.OsdLine(0, 1, 9), std::string(25, '\xAE'));
  const std::string text = "CAMERA 01 FRONT DOOR     ";
  for (int i = 0; i < 25; ++i) {
    rig.b->set_u8(off::kOsdText + 250 + 25 * 2 + i, static_cast<uint8_t>(text[i]));
    rig.b->set_u8(off::kOsdText + 25 * 4 + i, static_cast<uint8_t>('x'));
  }
  rig.b->set_u16(off::kOsdLineMask + 2, 1u << 2);  // chip 1, line 2
  rig.b->set_u16(off::kOsdLineMask, 1u << 4);      // chip 0, line 4, but chip 0 is not in the mask
  rig.b->set_u8(off::kOsdChipMask, 2);
  rig.b->set_u8(off::kOsdRefresh, 1);
  rig.Ctl(kConnectInterrupt);
  rig.Ctl(kRegisterCommand, 7, 4);  // chip 2 pin 0: the OSD refresh signal
  rig.Run(100);
  EXPECT_EQ(rig.machine.OsdLine(0, 1, 2), text);
  EXPECT_EQ(rig.machine.OsdLine(0, 0, 4), std::string(25, '\xAE'));
  EXPECT_EQ(rig.b->u8(off::kOsdRefresh), 0);
  // Chip mask 0: nothing written, the flag still cleared.
  rig.b->set_u8(off::kOsdChipMask, 0);
  rig.b->set_u8(off::kOsdRefresh, 1);
  rig.b->set_u8(off::kOsdText + 250 + 50, 'Z');
  rig.Run(100);
  EXPECT_EQ(rig.machine.OsdLine(0, 1, 2), text);
  EXPECT_EQ(rig.b->u8(off::kOsdRefresh), 0);
  rig.Ctl(kDisconnectInterrupt);
  // Two chips connected: chip 2's refresh signal is never served.
  rig.b->set_u8(off::kChipEntries, 2);
  rig.b->set_u8(off::kOsdChipMask, 2);
  rig.b->set_u8(off::kOsdRefresh, 1);
  EXPECT_EQ(rig.Ctl(kConnectInterrupt), 1u);
  rig.Ctl(kRegisterCommand, 7, 4);
  rig.Run(100);
  EXPECT_EQ(rig.machine.OsdLine(0, 1, 2), text);
  EXPECT_EQ(rig.b->u8(off::kOsdRefresh), 1);
  rig.Ctl(kDisconnectInterrupt);
}

}  // namespace
}  // namespace velmar2d::testing
