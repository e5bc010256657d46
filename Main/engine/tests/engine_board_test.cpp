// The engine recording the simulated board through the real board layer,
// capture library and driver, on the virtual clock; the store is read back
// and every frame decoded and checked against the picture that was captured.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "board/director_factory.h"
#include "codec/velmar_codec.h"
#include "device_manager.h"
#include "drives/test_root.h"
#include "engine_fakes.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "picture.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"
#include "store_records.h"
#include "testing/tool_output.h"

namespace dvr::engine {
namespace {

using testing::TestOwner;

using tools::MemoryRing;
using tools::Record;

class EngineOnBoard : public ::testing::Test {
 protected:
  EngineOnBoard() : paths(root.path()) {
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva100};
    devices = std::make_unique<hardware::SimulatedMachine>(clock, fitted, scenario);
    machine = devices->pci();
    devices->Install();
    board::ResetBoardLayerForTest(nullptr);
    settings = std::make_unique<SetupRecords>();
    settings->common.videoStandard = 0;  // NTSC
  }
  ~EngineOnBoard() override {
    engine.reset();
    devices->Uninstall();
    board::ResetBoardLayerForTest(nullptr);
  }

  void Camera(int k, uint8_t rate, uint8_t mode) {
    CameraInfo& c = settings->camera[k];
    c.enabled = 1;
    c.captureRate = rate;
    c.recordRate = rate;
    c.preEventFrames = 1;
    c.postEventFrames = 1;
    c.pictureSize = 2;  // 352 x 240
    c.quality = 25;
    c.codec = 1;
    c.daySensitivity = 2;
    std::memset(c.schedule, mode, sizeof c.schedule);
    std::snprintf(c.title, sizeof c.title, "Camera %d", k + 1);
  }

  void MakeBoxes() {
    CFileMaker maker(paths, ring, geometry);
    ASSERT_TRUE(maker.Load(ring.info, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok());
    const Status s = maker.MakeBoxes({3});
    ASSERT_TRUE(s.ok()) << s.message();
  }

  void StartEngine() {
    MakeBoxes();
    board::DirectorRef d = board::CreateDirector();
    ASSERT_TRUE(d.ok()) << d.status().message();
    CDeviceManager::Services services{clock, owner, *settings, *d, board::GetBoardType(), board::GetPciNumber(),
                                      paths, ring, 0, {}};
    engine = std::make_unique<CDeviceManager>(services);
    CDeviceManager::StartContext ctx;
    ctx.boxes.info = ring.info;
    ctx.boxes.geometry = geometry;
    ASSERT_TRUE(ReadBoxList(paths, &ctx.boxes.boxList).ok());
    ASSERT_TRUE(engine->FindBoards());
    ASSERT_TRUE(engine->OpenBoardDriver());
    ASSERT_TRUE(engine->StartAudio(std::move(ctx)));
    ASSERT_TRUE(engine->StartVideo());
    ASSERT_TRUE(engine->captureRunning());
    EXPECT_TRUE(owner.messages.empty()) << owner.messages.front();
  }

  // Virtual time in 4 ms steps, with a little real time for the capture threads.
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 4) {
      clock.Advance(4);
      machine->SyncWithClock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::vector<Record> ReadStore() {
    std::vector<Record> out;
    EXPECT_TRUE(tools::ReadStore(paths, ring.info.boxCount, &out));
    return out;
  }

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::unique_ptr<hardware::SimulatedMachine> devices;
  std::shared_ptr<sim::PciMachine> machine;
  DirectoryStorePaths paths;
  MemoryRing ring;
  BoxGeometry geometry{16u << 20, kBoxHeaderSize + 32u * 4096};
  TestOwner owner;
  std::unique_ptr<SetupRecords> settings;
  std::unique_ptr<CDeviceManager> engine;
};

TEST_F(EngineOnBoard, FourCamerasAreRecordedAndReadBackAsCaptured) {
  Camera(0, 30, 1);
  Camera(1, 30, 1);
  for (int k : {2, 3}) {
    // Motion: one class-1 zone between the counter band at the top and the
    // moving bar at the bottom of the simulated picture.
    Camera(k, 30, 3);
    settings->camera[k].rectCount = 1;
    settings->camera[k].rectTop[0] = 15;
    settings->camera[k].rectRight[0] = 88;
    settings->camera[k].rectBottom[0] = 40;
    settings->camera[k].rectClass[0] = 1;
    settings->camera[k].daySensitivity = 10;
    settings->camera[k].eventHold = 1;
    settings->camera[k].postEventFrames = 3;  // each mark (one per 200 ms check) covers four frames
  }
  scenario->SetOrigin(clock.NowMs());
  const int64_t start_ms = UnixMsFromSystemTime(clock.LocalTime());
  scenario->SetMotion(3, 1500, sim::Rect{100, 100, 300, 200});  // camera index 2 only
  StartEngine();
  EXPECT_EQ(engine->formats()[0], 3);
  EXPECT_EQ(engine->shares()[0], 99);
  Run(4000);
  engine->StopCaptureThreads();
  engine.reset();  // closes the box

  const auto records = ReadStore();
  ASSERT_FALSE(records.empty());
  std::map<int, DecoderHandle> decoders;
  std::map<int, int64_t> last_frame, decoded, events, late;
  std::vector<uint8_t> yuy2(352 * 240 * 2), uyvy(352 * 240 * 2);
  std::ofstream stream0(root.path() / "camera1.m4v", std::ios::binary);
  int64_t records0 = 0;
  for (const Record& r : records) {
    if (r.entry.camera == 0) {
      stream0.write(reinterpret_cast<const char*>(r.picture.data()), static_cast<std::streamsize>(r.picture.size()));
      ++records0;
    }
    const int cam = r.entry.camera;
    ASSERT_LT(cam, 4);
    EXPECT_EQ(r.entry.width, 352);
    EXPECT_EQ(r.entry.height, 240);
    EXPECT_EQ(r.header.codecKind, 1u);
    EXPECT_EQ(r.header.frameRate, 30);
    EXPECT_STREQ(r.header.title, ("Camera " + std::to_string(cam + 1)).c_str());
    events[cam] |= r.entry.events;
    if (UnixMsFromSystemTime(r.entry.time) - start_ms >= 1000) ++late[cam];
    auto& dec = decoders[cam];
    if (!dec) {
      EXPECT_NE(r.header.keyFrame, 0u) << "first record of camera " << cam;
      dec.reset(CreateDecoder(1));
      ASSERT_TRUE(dec->Open(352, 240, kPictureYuy2, 0));
    }
    if (!dec->Decode(r.picture.data(), yuy2.data(), static_cast<uint32_t>(r.picture.size()))) continue;
    for (size_t i = 0; i < yuy2.size(); i += 2) uyvy[i] = yuy2[i + 1], uyvy[i + 1] = yuy2[i];
    const auto stamp = sim::ReadFrameStamp(uyvy.data(), 352, 240);
    ASSERT_TRUE(stamp.has_value()) << "camera " << cam;
    EXPECT_EQ(stamp->camera, cam + 1);  // the picture captured for that camera
    EXPECT_GT(stamp->frame, last_frame[cam]) << "camera " << cam;  // each frame once, in order
    last_frame[cam] = stamp->frame;
    ++decoded[cam];
  }
  // An outside decoder reads camera 1's pictures as one MPEG-4 stream.
  stream0.close();
  const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=width,height,nb_read_frames -of csv=p=0 '" +
                            (root.path() / "camera1.m4v").string() + "'";
  EXPECT_EQ(dvr::testing::ToolOutput(probe), "352,240," + std::to_string(records0) + "\n");
  for (int cam : {0, 1}) {
    EXPECT_GT(decoded[cam], 20) << cam;
    EXPECT_EQ(events[cam], 0x01) << cam;
  }
  // Motion: the camera the scenario draws on is recorded from then on; the
  // other only while its picture first appears (before 1 s).
  EXPECT_EQ(events[2], 0x04);
  EXPECT_GT(late[2], 8);  // several detections after the motion began
  EXPECT_EQ(late[3], 0);
  EXPECT_GT(owner.CountLogs(kLogMotion), 0);
}

TEST_F(EngineOnBoard, TheFirstFrameAfterMidnightStartsTheNextBox) {
  SYSTEMTIME late = clock.LocalTime();
  late.wHour = 23;
  late.wMinute = 59;
  late.wSecond = 58;
  late.wMilliseconds = 0;
  clock.SetWallUnixMs(UnixMsFromSystemTime(late));
  Camera(0, 30, 1);
  StartEngine();
  Run(4000);
  engine->StopCaptureThreads();
  engine.reset();
  const auto records = ReadStore();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(ring.info.currentBox, 1u);
  int before = 0, after = 0;
  for (const Record& r : records) {
    const bool next_day = r.entry.time.wHour == 0;
    EXPECT_EQ(r.box, next_day ? 1u : 0u);
    (next_day ? after : before) += 1;
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
}

TEST_F(EngineOnBoard, StopWithSixteenCapturingCamerasReturns) {
  for (int k = 0; k < 16; ++k) Camera(k, 7, 1);
  scenario->SetOrigin(clock.NowMs());
  scenario->SetSignal(5, 0, false);  // camera 5 has no signal
  StartEngine();
  Run(1500);
  const uint16_t mask = engine->GetCameraSignalMask();
  EXPECT_EQ(mask, 0xFFFF & ~(1u << 4));
  engine->StopCaptureThreads();  // the check is that it returns at all; speed is not asserted
  engine.reset();
  EXPECT_EQ(board::CreateDirector()->i_GetMAX_CHANNEL(), 16u);
}

}  // namespace
}  // namespace dvr::engine
