// Camera switching on frame interrupts, end to end on a simulated board.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture_setup.h"

namespace velmar2d::testing {
namespace {

std::vector<uint8_t> Repeat(std::vector<uint8_t> cams, size_t n) {
  std::vector<uint8_t> s;
  while (s.size() < n) s.push_back(cams[s.size() % cams.size()]);
  return s;
}

TEST(Switching, EveryFrameUnderTheCameraShownAndLostCamerasSkipped) {
  DriverRig rig(kTorva100);
  ASSERT_TRUE(rig.Configure());
  CaptureSetup cap(rig, {Repeat({0, 4, 8, 12}, 100), Repeat({1}, 100), Repeat({2, 6}, 100), Repeat({3, 7, 11, 15}, 100)});
  rig.scenario->SetSignal(9, 0, false);  // camera 8
  cap.Start();
  cap.Run(2000);
  for (int j : {0, 4, 12, 1, 2, 6, 3, 7, 11, 15}) EXPECT_GT(cap.frames[j], 5) << j;
  EXPECT_EQ(cap.frames[8], 0);
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(cap.misfiled[j], 0) << j;
    EXPECT_EQ(cap.unreadable[j], 0) << j;
  }
  // One camera alone on its decoder runs at the decoder's pace; four share it.
  EXPECT_NEAR(cap.frames[0] * 4.0 / cap.frames[1], 1.0, 0.3);
  EXPECT_GT(rig.b->u16(SharedBlock::Camera(1) + off::cam::kFrameRate), 100);
  EXPECT_EQ(rig.b->u32(off::kDebiFailures), 0u);
  EXPECT_EQ(rig.b->u32(off::kI2cFailures), 0u);
}

TEST(Switching, EmptyEntriesAndStrayCameraNumbersCostOneInterruptEach) {
  std::vector<uint8_t> sparse = {0, 1, 2, 3};
  sparse.resize(100, kEmptyEntry);
  std::vector<uint8_t> stray = {0, 1, 2, 3};
  stray.resize(100, 0x40);  // not a camera: read as empty
  for (const auto& seq : {sparse, stray}) {
    DriverRig r(kZar8n16);
    ASSERT_TRUE(r.Configure());
    CaptureSetup cap(r, {seq});
    cap.Start();
    cap.Run(2000);
    // 100 searches at 60 interrupts a second: each camera about once a 1.7 s lap.
    for (int j = 0; j < 4; ++j) {
      EXPECT_GE(cap.frames[j], 1) << j;
      EXPECT_LE(cap.frames[j], 2) << j;
      EXPECT_EQ(cap.misfiled[j], 0);
    }
  }
}

TEST(Switching, ReaderHeldSetIsNeverFilled) {
  DriverRig rig(kZar8n16);
  ASSERT_TRUE(rig.Configure());
  CaptureSetup cap(rig, {Repeat({5}, 100)});
  const uint32_t rec = SharedBlock::Camera(5);
  rig.b->set_u8(rec + off::cam::kReaderHolds, 1);
  rig.b->set_u8(rec + off::cam::kReaderSet, 1);
  cap.Start();
  cap.Run(1000);
  EXPECT_GT(cap.frames[5], 10);
  for (int s = 0; s < 3; ++s) {
    const uint32_t stamp = rig.b->u32(SharedBlock::DmaSet(5, s) + off::dma::kStamp);
    if (s == 1) {
      EXPECT_EQ(stamp, 0u);
    } else {
      EXPECT_GT(stamp, 0u);
    }
  }
}

// An interrupt 4 ms after an accepted one is ignored; the count it took makes
// the next one a missed interrupt, so the capture under way is dropped
// (8 -> 32, DMA off) instead of completed (8 -> 64 -> 32).
TEST(Switching, InterruptTooSoonIsIgnoredAndTheNextCountsAsMissed) {
  for (bool glitch : {false, true}) {
    SCOPED_TRACE(glitch);
    DriverRig rig(kZar8n16);
    ASSERT_TRUE(rig.Configure());
    CaptureSetup cap(rig, {Repeat({5}, 100)});
    cap.Start();
    const uint32_t dec = SharedBlock::Decoder(0), cam = SharedBlock::Camera(5);
    auto state = [&] { return rig.b->u8(dec + off::dec::kState); };
    for (int i = 0; i < 500 && state() != 8; ++i) rig.Run(1, 1);  // a capture has just begun
    ASSERT_EQ(state(), 8);
    const uint32_t last_set = rig.b->u8(cam + off::cam::kLastSet);
    const uint32_t stamp = rig.b->u32(SharedBlock::DmaSet(5, last_set) + off::dma::kStamp);
    if (glitch) rig.machine.InjectFrameInterrupt(0, 0, 4000);
    rig.Run(6, 1);
    EXPECT_EQ(state(), 8);  // the early one changed nothing
    for (int i = 0; i < 30 && state() == 8; ++i) rig.Run(1, 1);
    EXPECT_EQ(state(), 32);
    EXPECT_EQ(rig.b->u8(dec + off::dec::kPrevState), glitch ? 8 : 64);
    const bool completed = rig.b->u8(cam + off::cam::kLastSet) != last_set ||
                           rig.b->u32(SharedBlock::DmaSet(5, last_set) + off::dma::kStamp) != stamp;
    EXPECT_EQ(completed, !glitch);
  }
}

TEST(Switching, TwoPassCameraFillsBothFields) {
  DriverRig rig(kTorva50);
  ASSERT_TRUE(rig.Configure());
  CaptureSetup cap(rig, {Repeat({0, 2}, 100), Repeat({1}, 100)}, /*two_pass=*/true);
  cap.Start();
  cap.Run(1500);
  for (int j : {0, 1, 2}) {
    EXPECT_GT(cap.frames[j], 3) << j;
    EXPECT_EQ(cap.misfiled[j], 0) << j;
    EXPECT_EQ(cap.unreadable[j], 0) << j;
  }
  // 32 -> 16 -> 8: the state left before capturing is the first pass.
  bool saw_first_pass = false;
  for (int i = 0; i < 50 && !saw_first_pass; ++i) {
    rig.Run(4);
    saw_first_pass = rig.b->u8(SharedBlock::Decoder(1) + off::dec::kState) == 8 &&
                     rig.b->u8(SharedBlock::Decoder(1) + off::dec::kPrevState) == 16;
  }
  EXPECT_TRUE(saw_first_pass);
}

// A multiplexer write that fails must not leave the driver believing the
// decoder sees the new camera: no frame is filed under the wrong number.
TEST(Switching, FailedMultiplexerWriteNeverMisfilesAFrame) {
  for (uint32_t model : {kTorva100, kZar8n16, kTorva200}) {
    SCOPED_TRACE(model);
    DriverRig rig(model);
    ASSERT_TRUE(rig.Configure());
    std::vector<std::vector<uint8_t>> seqs;
    const ModelInfo& m = rig.info;
    for (int d = 0; d < m.decoders; ++d) {
      std::vector<uint8_t> cams;
      // Each camera twice in a row, as unequal shares give: a switch that
      // failed is retried to the same camera.
      for (int j = d; j < 16; j += m.camera_step) cams.insert(cams.end(), 2, static_cast<uint8_t>(j));
      seqs.push_back(Repeat(cams, 100));
    }
    CaptureSetup cap(rig, seqs);
    // Failing now and then, for a few fields at a time.
    for (int64_t t = 300; t < 3000; t += 250) rig.scenario->AddFault("mux_write_fail", t, t + 60);
    cap.Start();
    cap.Run(3000);
    int total = 0;
    for (int j = 0; j < 16; ++j) {
      EXPECT_EQ(cap.misfiled[j], 0) << j;
      total += cap.frames[j];
    }
    EXPECT_GT(total, 50);
    EXPECT_GT(rig.b->u32(off::kDebiFailures) + rig.b->u32(off::kI2cFailures), 0u);
  }
}

// Every bus fault the board can show, now and then: capture goes on and no
// frame is ever filed under the wrong camera.
TEST(Switching, BusFaultsNeverMisfileAFrame) {
  for (const char* fault : {"debi_timeout", "debi_ffffffff", "i2c_error", "i2c_busy", "decoder_nak",
                            "lost_irq", "mux_write_fail"}) {
    SCOPED_TRACE(fault);
    DriverRig rig(kTorva100);
    ASSERT_TRUE(rig.Configure());
    CaptureSetup cap(rig, {Repeat({0, 0, 4, 8, 8, 12}, 100), Repeat({1, 5}, 100), Repeat({2}, 100),
                           Repeat({3, 7, 11, 15}, 100)});
    for (int64_t t = 200; t < 1500; t += 300) rig.scenario->AddFault(fault, t, t + 50);
    cap.Start();
    cap.Run(1500);
    int total = 0;
    for (int j = 0; j < 16; ++j) {
      EXPECT_EQ(cap.misfiled[j], 0) << j;
      total += cap.frames[j];
    }
    EXPECT_GT(total, 30);
  }
}

TEST(Debounce, SixteenBitsTable) {
  uint8_t history[16], counts[16] = {}, out[16] = {};
  std::fill(std::begin(history), std::end(history), 255);
  // mask per poll -> output of bit 0 and bit 1, count of bit 0.
  const struct {
    uint32_t mask;
    uint8_t out0, out1, count0;
  } polls[] = {
      {0x1, 0, 0, 0},  // first poll only records
      {0x1, 1, 0, 1},  // second reaches the output
      {0x3, 1, 0, 2},  // bit 1 changes: output kept
      {0x1, 1, 0, 3},  // bit 1 back: never showed
      {0x0, 1, 0, 0},  // bit 0 drops: output kept one poll
      {0x0, 0, 0, 1},
  };
  for (const auto& p : polls) {
    Driver::Debounce16(history, counts, p.mask, out);
    EXPECT_EQ(out[0], p.out0);
    EXPECT_EQ(out[1], p.out1);
    EXPECT_EQ(counts[0], p.count0);
  }
  for (int i = 0; i < 100; ++i) Driver::Debounce16(history, counts, 0, out);
  EXPECT_EQ(counts[0], 50);  // stays at 50
}

// Which decoder registers a switch writes: only what differs or was changed.
TEST(DecoderWrites, OnlyWhatDiffersOrChanged) {
  const struct {
    const char* name;
    uint16_t width_a;      // camera 0's width
    uint16_t width_b;      // camera 4's width
    uint8_t brightness_b;  // camera 4's brightness (camera 0 has 0)
    bool width_written, brightness_written;
  } cases[] = {
      {"equal", 352, 352, 0, false, false},
      {"other width", 352, 704, 0, true, false},
      {"unlisted widths", 400, 410, 0, false, false},
      {"other brightness", 352, 352, 0x20, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig(kTorva100);
    ASSERT_TRUE(rig.Configure());
    CaptureSetup cap(rig, {std::vector<uint8_t>(100, 0), {}, {}, {}});
    // Decoder 0 alternates cameras 0 and 4.
    for (int i = 0; i < 100; ++i) rig.b->set_u8(SharedBlock::Decoder(0) + off::dec::kSequence + i, i % 2 ? 4 : 0);
    rig.b->set_u8(off::kDecoderCount, 1);
    rig.b->set_u16(SharedBlock::Camera(0) + off::cam::kWidth, c.width_a);
    rig.b->set_u16(SharedBlock::Camera(4) + off::cam::kWidth, c.width_b);
    rig.b->set_u8(SharedBlock::Camera(4) + off::cam::kDecoderValues, c.brightness_b);
    cap.Start();
    rig.Run(300);  // first switches write everything flagged
    const uint32_t resets = rig.machine.DecoderWrites(0, 0, 0x06);
    const uint32_t widths = rig.machine.DecoderWrites(0, 0, 0x0E);
    const uint32_t brightness = rig.machine.DecoderWrites(0, 0, 0x10);
    const uint32_t contrast = rig.machine.DecoderWrites(0, 0, 0x11);
    rig.Run(1000);
    EXPECT_GT(rig.machine.DecoderWrites(0, 0, 0x06), resets + 10);
    EXPECT_EQ(rig.machine.DecoderWrites(0, 0, 0x0E) > widths, c.width_written);
    EXPECT_EQ(rig.machine.DecoderWrites(0, 0, 0x10) > brightness, c.brightness_written);
    EXPECT_EQ(rig.machine.DecoderWrites(0, 0, 0x11), contrast);
  }
}

}  // namespace
}  // namespace velmar2d::testing
