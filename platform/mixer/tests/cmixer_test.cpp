/*
 * Runs CMixer against the in-memory FakeMixer, with no sound card involved. The fixture builds one
 * speakers destination with a line and a microphone source, and each test binds a CMixer to one
 * control through OpenFader or OpenSwitch. The tests then change values on either side and check
 * the other: what the fake holds after a set call, and what the mixer reports after SetValues.
 * They also pin down the return codes for controls that cannot be bound or read.
 */
#include "mixer/cmixer.h"

#include <gtest/gtest.h>

#include "mixer/fake_mixer.h"

namespace dvr::mixer {
namespace {

class MixerTest : public ::testing::Test {
 protected:
  // The ids returned here are the handles the tests use to look at the fake directly. The line
  // source gets a mute but no volume control, which the "no such control" case depends on.
  void SetUp() override {
    speakers = fake.AddDestination(kDestSpeakers, 2);
    line = fake.AddSource(speakers, kSrcLine, 2);
    mic = fake.AddSource(speakers, kSrcMicrophone, 1);
    master = fake.AddControl(speakers, kCtlVolume, 0, 65535, 65535, 0, 0);
    // Starts at 1, so the switch test can ask for the state it already has and expect no write.
    lineMute = fake.AddControl(line, kCtlMute, 0, 1, 1, kControlUniform, 1);
    micVolume = fake.AddControl(mic, kCtlVolume, 0, 20, 20, kControlUniform, 10);
    micMute = fake.AddControl(mic, kCtlMute, 0, 1, 1, kControlUniform, 0);
  }
  FakeMixer fake;
  uint32_t speakers, line, mic, master, lineMute, micVolume, micMute;
};

// The louder channel is the volume and the other follows in proportion: 100 and 50 give balance
// (50 - 100) / 100 = -0.5, so volume 80 writes 80 and 40. After 30 and 60 are put in from outside,
// volume 40 must give 20 and 40, the new ratio and not the old one.
TEST_F(MixerTest, StereoFaderKeepsItsBalance) {
  fake.SetValues(master, {100, 50});
  CMixer m(fake);
  EXPECT_EQ(m.OpenFader(kDestSpeakers, kSrcNone, kCtlVolume), 100);
  EXPECT_DOUBLE_EQ(m.balance(), -0.5);
  m.SetVolume(80);
  EXPECT_EQ(fake.Values(master), (std::vector<int32_t>{80, 40}));
  fake.SetValues(master, {30, 60});
  EXPECT_EQ(m.GetVolume(), 60);
  m.SetVolume(40);
  EXPECT_EQ(fake.Values(master), (std::vector<int32_t>{20, 40}));
  fake.SetValues(master, {0, 0});  // silent: balance 0, no division
  EXPECT_EQ(m.GetVolume(), 0);
  EXPECT_EQ(m.SetVolume32(31), 1);
  // 65535 / 32 rounded down is 2047, and 31 x 2047 = 63457, so the top step of the 0-31 scale
  // stays below full scale on this range.
  EXPECT_EQ(fake.Values(master), (std::vector<int32_t>{63457, 63457}));
  fake.SetValues(master, {65535, 65535});
  EXPECT_EQ(m.GetVolume32(), 31);  // full scale stays on the 0-31 scale
  EXPECT_EQ(m.SetVolumeRaw(7), 1);
  EXPECT_EQ(fake.Values(master), (std::vector<int32_t>{7, 7}));
}

TEST_F(MixerTest, SmallRangesScaleWithoutDividingByZero) {
  CMixer m(fake);
  EXPECT_EQ(m.OpenFader(kDestSpeakers, kSrcMicrophone, kCtlVolume), 10);
  EXPECT_EQ(m.GetVolume32(), 15);  // 10 of 20 on 0-31
  EXPECT_EQ(m.SetVolume32(31), 1);
  EXPECT_EQ(fake.Values(micVolume), (std::vector<int32_t>{20}));
  // Minimum equals maximum, so the range is 0 and any scaling that divides by it would fail.
  // Position 20 must still succeed and write 0.
  uint32_t flat = fake.AddControl(line, kCtlVolume, 5, 5, 0, kControlUniform, 5);
  CMixer f(fake);
  EXPECT_EQ(f.OpenFader(kDestSpeakers, kSrcLine, kCtlVolume), 5);
  EXPECT_EQ(f.range(), 0u);
  EXPECT_EQ(f.GetVolume32(), 0);
  EXPECT_EQ(f.SetVolume32(20), 1);
  EXPECT_EQ(fake.Values(flat), (std::vector<int32_t>{0}));
}

TEST_F(MixerTest, SwitchesSetFromTheirArgumentAndNeverRestoreAnUnknownState) {
  CMixer m(fake);
  EXPECT_EQ(m.OpenSwitch(kDestSpeakers, kSrcLine, kCtlMute, 0), 1);
  int before = fake.writes();
  EXPECT_EQ(m.SetMute(1), 1);  // already muted: nothing written
  EXPECT_EQ(fake.writes(), before);
  EXPECT_EQ(m.SetMute(0), 1);
  EXPECT_EQ(fake.Values(lineMute), (std::vector<int32_t>{0}));
  EXPECT_EQ(m.ToggleMute(), 1);
  EXPECT_EQ(fake.Values(lineMute), (std::vector<int32_t>{1}));
  // OpenSwitch returns the control type in place of a state when the value cannot be read, as the
  // second half of this test shows. A caller that saved that result and passes it back must be
  // refused, with the control left as it was.
  EXPECT_EQ(m.SetMute(int64_t(kCtlMute)), -1);  // not a state
  EXPECT_EQ(m.SetMute(-1), -1);
  EXPECT_EQ(fake.Values(lineMute), (std::vector<int32_t>{1}));

  // The control can still be found, only its value is unreadable, so the switch binds but neither
  // setting nor toggling is accepted.
  fake.SetReadable(micMute, false);
  CMixer u(fake);
  EXPECT_EQ(u.OpenSwitch(kDestSpeakers, kSrcMicrophone, kCtlMute, 0), int64_t{kCtlMute});  // bound, state unknown
  EXPECT_TRUE(u.IsOpen());
  EXPECT_EQ(u.SetMute(1), -1);
  EXPECT_EQ(u.ToggleMute(), -1);
}

TEST_F(MixerTest, BindingFailuresLeaveAnUnboundObject) {
  // The unit bits are 0x00F30000, which equal none of the kUnits constants, so the type is refused
  // although the control exists.
  uint32_t bad_units = fake.AddControl(mic, 0x50F30001, 0, 10, 10, kControlUniform, 0);
  (void)bad_units;
  // Three items with boolean units: indexes 0 to 2 are valid. Item 3 fails in the table, and item
  // 2 opens at the end of the test.
  uint32_t list = fake.AddControl(speakers, 0x70010001, 0, 1, 1, kControlMultiple | kControlUniform, 0, 3);
  (void)list;
  struct Case {
    const char* what;
    uint32_t dest, src, control;
    bool fader;
    uint32_t item;
  } cases[] = {
      {"switch type as fader", kDestSpeakers, kSrcLine, kCtlMute, true, 0},
      {"fader type as switch", kDestSpeakers, kSrcNone, kCtlVolume, false, 0},
      {"no such destination", kDestWaveIn, kSrcLine, kCtlVolume, true, 0},
      {"no such source", kDestSpeakers, kSrcWaveOut, kCtlVolume, true, 0},
      {"no such control", kDestSpeakers, kSrcLine, kCtlVolume, true, 0},
      {"units not allowed", kDestSpeakers, kSrcMicrophone, 0x50F30001, true, 0},
      {"item out of range", kDestSpeakers, kSrcNone, 0x70010001, false, 3},
  };
  for (const Case& c : cases) {
    CMixer m(fake);
    int64_t r = c.fader ? m.OpenFader(c.dest, c.src, c.control) : m.OpenSwitch(c.dest, c.src, c.control, c.item);
    EXPECT_EQ(r, -1) << c.what;
    EXPECT_FALSE(m.IsOpen()) << c.what;
    // The failure values differ by call: reads and mute calls give -1, while the volume setters
    // give 0.
    EXPECT_EQ(m.GetVolume(), -1);
    EXPECT_EQ(m.GetVolume32(), -1);
    EXPECT_EQ(m.SetVolume32(3), 0);
    EXPECT_EQ(m.SetVolumeRaw(3), 0);
    EXPECT_EQ(m.ToggleMute(), -1);
    EXPECT_EQ(m.SetMute(1), -1);
  }
  CMixer ok(fake);
  EXPECT_EQ(ok.OpenSwitch(kDestSpeakers, kSrcNone, 0x70010001, 2), 0);
  // The fake still holds its lines and controls, so this failure comes from the device count
  // alone.
  fake.SetDeviceCount(0);
  CMixer none(fake);
  EXPECT_EQ(none.OpenFader(kDestSpeakers, kSrcNone, kCtlVolume), -1);
}

}  // namespace
}  // namespace dvr::mixer
