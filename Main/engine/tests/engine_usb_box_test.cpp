// The engine recording the simulated USB capture box through the real board
// layer and USB capture library: its one camera is stored as kind 2, every
// stored frame decodes upright through the box's decoder kind, and the
// frames with the box's layer header in front are one stream a strict
// outside decoder reads whole. A stop with the box silent returns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "board/director_factory.h"
#include "box_files.h"
#include "codec/box_vol.h"
#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "device_manager.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "engine_fakes.h"
#include "hardware/simulated_machine.h"
#include "picture.h"
#include "portix_library.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"
#include "store_records.h"
#include "testing/tool_output.h"
#include "usb_capture_box.h"

namespace dvr::engine {
namespace {

using tools::MemoryRing;
using tools::Record;
using testing::TestOwner;

constexpr int kWidth = 352, kHeight = 240;

class EngineOnUsbBox : public ::testing::Test {
 protected:
  EngineOnUsbBox() : paths(root.path()) {
    EXPECT_TRUE(sim::WriteUsbBoxFiles(WindowsFolder()).ok());
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {};
    fitted.usbBox = true;
    scenario->SetOrigin(RealClock().NowMs());
    devices = std::make_unique<hardware::SimulatedMachine>(RealClock(), fitted, scenario);
    devices->Install();
    board::ResetBoardLayerForTest(nullptr);
    settings = std::make_unique<SetupRecords>();
    settings->common.videoStandard = 0;  // NTSC
    CameraInfo& c = settings->camera[0];
    c.enabled = 1;
    c.captureRate = 30;
    c.recordRate = 30;
    c.pictureSize = 2;  // 352 x 240
    c.quality = 25;
    c.codec = 1;
    c.preEventFrames = 1;  // as set up: each frame the schedule takes is recorded itself
    std::memset(c.schedule, 1, sizeof c.schedule);  // continuous
    std::snprintf(c.title, sizeof c.title, "Box camera");
  }
  ~EngineOnUsbBox() override {
    engine.reset();
    devices->Uninstall();
    board::ResetBoardLayerForTest(nullptr);
  }

  // PAL: 25 pictures a second of 352 x 288.
  void UsePal() {
    pal = true;
    settings->common.videoStandard = 1;
    settings->camera[0].captureRate = settings->camera[0].recordRate = 25;
  }
  int Height() const { return pal ? 288 : kHeight; }

  // The recorder's order: the engine's start, then the box's capture table
  // (GOP length 6 as value 2, 30 pictures a second, NTSC, or 25 in PAL) and
  // its start.
  void StartEngine() {
    CFileMaker maker(paths, ring, geometry);
    ASSERT_TRUE(maker.Load(ring.info, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok());
    ASSERT_TRUE(maker.MakeBoxes({2}).ok());
    ASSERT_EQ(board::GetBoardType(), board::kTypePortix);
    director = board::CreateDirector();
    ASSERT_TRUE(director.ok()) << director.status().message();
    CDeviceManager::Services services{RealClock(), owner, *settings, *director, board::GetBoardType(),
                                      board::GetPciNumber(), paths, ring, 0, {}};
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
    director->BoardTableSet(board::UsbBoxTable{kWidth, static_cast<uint32_t>(Height()), 6, pal ? 25u : 30u, 2, 0,
                                               pal ? 1u : 0u});
    ASSERT_EQ(director->BoardStart(), 1);
    EXPECT_TRUE(owner.messages.empty()) << owner.messages.front();
  }

  // Decodes every stored picture through the box's decoder kind and reads
  // the box camera's counter from it (only an upright picture gives one).
  static std::vector<int64_t> Counters(const std::vector<Record>& records, int height = kHeight) {
    DecoderHandle dec(CreateDecoder(2));
    EXPECT_TRUE(dec->Open(kWidth, height, kPictureYuy2, 0));
    std::vector<uint8_t> yuy2(kWidth * height * 2), uyvy(yuy2.size());
    std::vector<int64_t> counters;
    for (size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      EXPECT_TRUE(dec->Decode(r.picture.data(), yuy2.data(), static_cast<uint32_t>(r.picture.size()))) << i;
      for (size_t b = 0; b < yuy2.size(); b += 2) uyvy[b] = yuy2[b + 1], uyvy[b + 1] = yuy2[b];
      const auto stamp = sim::ReadFrameStamp(uyvy.data(), kWidth, height);
      EXPECT_TRUE(stamp.has_value()) << "record " << i;
      counters.push_back(stamp ? stamp->frame : -1);
    }
    return counters;
  }

  // Stops the engine (and so the box) and reads back what it stored.
  std::vector<Record> StopAndReadStore() {
    engine->StopCaptureThreads();
    engine.reset();
    std::vector<Record> records;
    EXPECT_TRUE(tools::ReadStore(paths, ring.info.boxCount, &records));
    return records;
  }

  // Pictures that never reached the engine: left out by the box or dropped
  // by the library's ring (which counts since the process began).
  uint64_t LostOnTheWay() {
    return devices->usbBox()->Encoder().overflows + usb::ProcessPortixLibrary().ring().framesDropped();
  }

  // Waits (bounded in real time) until the capture thread took `n` frames.
  bool WaitForFrames(uint64_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine->FramesCaptured() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  dvr::testing::ScopedMachineRoot root;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::unique_ptr<hardware::SimulatedMachine> devices;
  DirectoryStorePaths paths;
  MemoryRing ring;
  BoxGeometry geometry{16u << 20, kBoxHeaderSize + 32u * 4096};
  TestOwner owner;
  std::unique_ptr<SetupRecords> settings;
  board::DirectorRef director{nullptr, Status::Ok()};
  std::unique_ptr<CDeviceManager> engine;
  bool pal = false;
};

TEST_F(EngineOnUsbBox, ItsCameraIsStoredAsKindTwoAndDecodesUprightInOrder) {
  StartEngine();
  ASSERT_TRUE(WaitForFrames(80));  // recording starts once the ring holds its first frames
  const std::vector<Record> records = StopAndReadStore();
  ASSERT_GE(records.size(), 60u);
  const std::vector<int64_t> counters = Counters(records);
  // The stored pictures as one stream, behind the layer header the box leaves out.
  const std::filesystem::path m4v = root.path() / "box.m4v";
  std::ofstream stream(m4v, std::ios::binary);
  const std::vector<uint8_t> vol = BuildBoxVolHeader(kWidth, kHeight, kUsbBoxFrameRate);
  stream.write(reinterpret_cast<const char*>(vol.data()), static_cast<std::streamsize>(vol.size()));
  int64_t last = 0;
  int keys = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    EXPECT_EQ(r.entry.camera, 0);
    EXPECT_EQ(r.entry.width, kWidth);
    EXPECT_EQ(r.entry.height, kHeight);
    EXPECT_EQ(r.header.codecKind, 2u);
    EXPECT_STREQ(r.header.title, "Box camera");
    if (i == 0) {
      EXPECT_NE(r.header.keyFrame, 0u) << "the stored run starts with a key frame";
    }
    keys += r.header.keyFrame != 0;
    stream.write(reinterpret_cast<const char*>(r.picture.data()), static_cast<std::streamsize>(r.picture.size()));
    EXPECT_GT(counters[i], last) << "record " << i;  // the box's counters, each once, in order
    last = counters[i];
  }
  stream.close();
  EXPECT_GE(keys, 2) << "key frames every 6th picture";

  int status = -1;
  const std::string strict = "ffmpeg -v error -err_detect explode -f m4v -c:v mpeg4 -i '" + m4v.string() +
                             "' -f framecrc - 2>&1";
  const std::string out = dvr::testing::ToolOutput(strict, &status);
  EXPECT_EQ(status, 0) << out;
  std::istringstream lines(out);
  size_t frames = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_EQ(line.rfind("0,", 0), 0u) << "not a frame line: " << line;
    ++frames;
  }
  EXPECT_EQ(frames, records.size());
}

// Every picture from the first recorded one on is recorded, each once and in
// the box's order (its counter goes up by 2 a picture: the box numbers by
// field), but for those that never reached the engine: `lost` pictures the
// box left out or the library's ring dropped because nobody read them in
// time (under a heavy load), and `skips` input frames the chip's frame step
// may leave out.
void ExpectEveryPictureRecorded(const std::vector<int64_t>& counters, uint64_t lost, uint64_t skips) {
  int64_t missing = 0;
  for (size_t i = 1; i < counters.size(); ++i) {
    EXPECT_GT(counters[i], counters[i - 1]) << "record " << i;
    missing += std::max<int64_t>(0, (counters[i] - counters[i - 1]) / 2 - 1);
  }
  EXPECT_LE(static_cast<uint64_t>(missing), lost + skips)
      << "pictures missing from the recording; " << lost << " never reached the engine";
}

// The box holds its pictures back for a second and a half, far longer than
// the library's pre-buffer, and then hands them over at once: every picture
// is recorded, the held ones too, and the recording has no hole much longer
// than the burst. A record's time is when the engine took it, so the hole is
// the box's hold, less the library's pre-buffer, plus how late the machine
// let the engine take the first held picture: 0.4-0.8 s on a loaded machine.
// Three bursts long, something stalled. Under the thread checker, which runs
// the engine many times slower, a hole says nothing of the engine: 2.2 s on
// two busy cores, over 4 s with more runs sharing them.
TEST_F(EngineOnUsbBox, ABurstIsRecordedWholeWithNoHoleFarLongerThanItself) {
  const uint64_t droppedBefore = usb::ProcessPortixLibrary().ring().framesDropped();
  StartEngine();
  constexpr int64_t kBurstMs = 1500;
  const int64_t from = scenario->Elapsed(RealClock()) + 1000;
  scenario->AddFault("usb_burst", from, from + kBurstMs);
  // Frames on until a while after the burst (the box codes in real time).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (scenario->Elapsed(RealClock()) < from + kBurstMs + 1500 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(WaitForFrames(120));
  const std::vector<Record> records = StopAndReadStore();
  const uint64_t lost = LostOnTheWay() - droppedBefore;
  ASSERT_GE(records.size(), 60u);
  ExpectEveryPictureRecorded(Counters(records), lost, 0);
  // Some 45 pictures (30 a second) waited in the box at once: it did hold them.
  EXPECT_GE(devices->usbBox()->MostWaiting(), 30) << "the box did not hold its pictures back";
  int64_t longest = 0;
  for (size_t i = 1; i < records.size(); ++i) {
    const int64_t gap =
        UnixMsFromSystemTime(records[i].entry.time) - UnixMsFromSystemTime(records[i - 1].entry.time);
    longest = std::max(longest, gap);
  }
#if !defined(__SANITIZE_THREAD__)
  EXPECT_LT(longest, 3 * kBurstMs) << "a hole far longer than the burst";
#endif
}

// PAL: the chip's input rate with its line length of 1716 is 25.17 a
// second, so the library stamps pictures 39.7 ms apart and its rate control
// leaves out an input frame now and then, while the box delivers 25 a
// second. Recorded at 25 a second, every picture the box delivered is
// recorded.
TEST_F(EngineOnUsbBox, PalPicturesStampedCloserThanTheIntervalAreAllRecorded) {
  UsePal();
  const uint64_t droppedBefore = usb::ProcessPortixLibrary().ring().framesDropped();
  StartEngine();
  ASSERT_TRUE(WaitForFrames(150));
  const std::vector<Record> records = StopAndReadStore();
  const uint64_t lost = LostOnTheWay() - droppedBefore;
  ASSERT_GE(records.size(), 60u);
  EXPECT_EQ(records[0].entry.height, 288);
  ExpectEveryPictureRecorded(Counters(records, 288), lost, records.size() / 100 + 2);
}

TEST_F(EngineOnUsbBox, StopWithTheBoxSilentReturns) {
  scenario->AddFault("usb_burst", 0);  // the box holds every picture back
  StartEngine();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the capture thread waits in the library
  EXPECT_EQ(engine->FramesCaptured(), 0u);
  engine->StopCaptureThreads();  // the check is that it returns at all; speed is not asserted
  engine.reset();
}

}  // namespace
}  // namespace dvr::engine
