// Camera switching on frame interrupts, end to end on a simulated board.
#include <gtest/gtest.h>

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
  DriverRig rig(kZar8n16);
  ASSERT_TRUE(rig.Configure());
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

}  // namespace
}  // namespace velmar2d::testing
