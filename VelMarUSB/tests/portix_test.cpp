// The USB capture library through its operations on the simulated box: the
// capture table, the data files and their faults, the recorder's calling
// order with paced frames, colour and loss, key-frame requests, stop and
// start cycles, a consumer released by stop, and removal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include <stdlib.h>

#include "box_files.h"
#include "device/go7007_status.h"
#include "picture.h"
#include "portix_library.h"
#include "scenario/scenario.h"
#include "tavik/exceptions.h"
#include "ticker.h"
#include "usb_capture_box.h"

namespace dvr::usb {
namespace {

namespace fs = std::filesystem;

// The Windows folder of one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the six X characters in place, so name holds the real folder afterwards. If
    // it fails, path_ stays empty and the destructor skips the removal.
    std::string name = (fs::temp_directory_path() / "portix-XXXXXX").string();
    path_ = mkdtemp(name.data()) ? fs::path(name) : fs::path();
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Moves the virtual clock on, a millisecond at a time, while it lives: no
// faster than real time, and only while the box's reader keeps up, so a
// slow or loaded machine sees the same frames as a fast one.
class BoxTicker : public testing::Ticker {
 public:
  // The predicate runs on the ticker's thread before each step: with three or more waiting in the
  // box the clock stands still until the count is back to two. The box is held by reference and
  // must outlive the ticker.
  BoxTicker(VirtualClock& clock, const sim::UsbCaptureBox& box)
      : Ticker(clock, [&box] { return box.Waiting() <= 2; }) {}
};

// Filled by the host callback, which may run on another thread than the test's. Both lists are
// read and written under mu, and cv is signalled after each entry.
struct Posted {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;      // notices: type, value
  std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;  // device-change wParam, lParam
};

// One frame as Take saw it: atMs is the virtual time of the hand-out, and counter is the frame
// number stamped in the picture, or -1 when no stamp could be read.
struct Handed {
  double time;
  std::uint8_t key;
  std::uint32_t size;
  std::int64_t atMs;
  std::int64_t counter;
};

class PortixTest : public ::testing::Test {
 protected:
  // The simulated driver, the data files and the message box handler are in place before the first
  // Lib() call, so the library never starts without them.
  PortixTest() {
    scenario_->SetOrigin(0);
    UseGo7007Driver(&box_);
    EXPECT_TRUE(sim::WriteUsbBoxFiles(dir_.path()).ok());
    tavik::SetMessageBoxHandler([this](const tavik::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return tavik::MessageResult::Ok;
    });
  }
  // The library goes first, while the driver it may still use is installed. Only then are the
  // driver and the message box handler, which captures this fixture, taken back.
  ~PortixTest() override {
    lib_.reset();
    UseGo7007Driver(nullptr);
    tavik::SetMessageBoxHandler(nullptr);
  }
  // Builds the library on first use. The creation has no lock, so a test that calls Lib() from a
  // second thread must have called it once before, as BringUp does.
  CPortixLibrary& Lib() {
    if (!lib_) {
      lib_ = std::make_unique<CPortixLibrary>(PortixHost{
          &clock_, dir_.path(),
          [this](std::uintptr_t w, std::uint32_t m, std::uint32_t a, std::uint32_t b) {
            // 77 is the window handle that BringUp passes to bl_VeLTBDDetailInfo; notices have to
            // come back with the same one.
            EXPECT_EQ(w, 77u);
            EXPECT_TRUE(m == kPortixNotify || m == kDeviceChange) << m;
            std::lock_guard<std::mutex> g(posted_.mu);
            (m == kPortixNotify ? posted_.got : posted_.changes).emplace_back(a, b);
            posted_.cv.notify_all();
          },
          nullptr});
    }
    return *lib_;
  }
  // The recorder's order up to the start; GOP 6 and 352 x 240 at 30 frames a second.
  void BringUp(std::uint32_t gop = 6) {
    // Auto-advance covers only the bring-up. It is off again before frames are taken, so that from
    // then on time moves only through a ticker, or not at all.
    clock_.SetAutoAdvance(true);
    ASSERT_EQ(Lib().bl_VeLTBDSearch(), 1);
    ASSERT_EQ(Lib().bl_VeLTBDDetailInfo(77), 1);
    ASSERT_EQ(Lib().bl_BoardOpen(), 1);
    ASSERT_EQ(Lib().dw_BoardInit(), 1);
    // By position: width, height, GOP length, frame rate, then at index 5 the decoder input and at
    // index 6 the video standard (0 for 525 lines, 1 for 625).
    const std::uint32_t table[7] = {352, 240, gop, 30, 2, 1, 0};
    Lib().no_BoardTableSet(table);
    ASSERT_EQ(Lib().bl_BoardStart(), 1);
    clock_.SetAutoAdvance(false);
  }
  // Hands out and releases frames until `n` came (bounded in real time).
  std::vector<Handed> Take(int n) {
    std::vector<Handed> out;
    // The limit is real time, since the virtual clock may stand still. On expiry the list is
    // simply shorter than n, so callers check its size.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (static_cast<int>(out.size()) < n && std::chrono::steady_clock::now() < until) {
      std::uint8_t *stream, *image;
      std::uint32_t size;
      std::uint8_t key;
      double time;
      if (Lib().bl_LockWait4GetImageAddr(&stream, &size, &image, &key, &time) != 1) continue;
      // The stamp is read while the frame is still locked; after the unlock the image pointer must
      // not be used.
      const auto stamp = sim::ReadFrameStamp(image, 352, 240);
      out.push_back({time, key, size, clock_.NowMs(), stamp ? stamp->frame : -1});
      Lib().no_UnLockWait4GetImageAddr();
    }
    return out;
  }
  // Looks through all notices since the test began, so one that arrived before the call counts
  // too. False after 30 real seconds without it.
  bool WaitPosted(std::uint32_t type) {
    std::unique_lock<std::mutex> g(posted_.mu);
    return posted_.cv.wait_for(g, std::chrono::seconds(30), [&] {
      for (auto& p : posted_.got)
        if (p.first == type) return true;
      return false;
    });
  }

  // Declaration order matters: box_ is built from clock_ and scenario_, so both must precede it,
  // and lib_ comes last so that it is destroyed before whatever it refers to.
  VirtualClock clock_;
  std::shared_ptr<sim::Scenario> scenario_ = std::make_shared<sim::Scenario>();
  sim::UsbCaptureBox box_{clock_, scenario_};
  TempDir dir_;
  std::vector<tavik::MessageBoxRequest> boxes_;
  Posted posted_;
  std::unique_ptr<CPortixLibrary> lib_;
};

TEST_F(PortixTest, CaptureTableSetsRateSizeAndStandard) {
  // The widths sit on both sides of the steps: 319 gives 384000, 320 and 639 give 1200000, 640
  // gives 3000000 and no decimation. A rate of 15 is kept, while 30 becomes 29.97 or 25.0 by
  // standard, and 60 is held to 29.97.
  struct Case {
    std::uint32_t width, fps, standard;
    std::uint32_t bitRate;
    std::uint8_t decimation;
    double frameRate;
  } cases[] = {{319, 15, 0, 384000, 3, 15.0},   {320, 30, 0, 1200000, 3, 29.97},
               {639, 30, 1, 1200000, 3, 25.0},  {640, 25, 1, 3000000, 0, 25.0},
               {704, 60, 0, 3000000, 0, 29.97}};
  for (const Case& c : cases) {
    const std::uint32_t table[7] = {c.width, 240, 6, c.fps, 2, 1, c.standard};
    Lib().no_BoardTableSet(table);
    const EncoderConfig& e = Lib().config();
    EXPECT_EQ(e.U32(cfg::kBitRate), c.bitRate) << c.width;
    EXPECT_EQ(e.U8(cfg::kDecimation), c.decimation) << c.width;
    EXPECT_EQ(e.F64(cfg::kTargetRate), c.frameRate) << c.width;
    EXPECT_EQ(e.U32(cfg::kGopLength), 6u);
    EXPECT_EQ(e.U32(cfg::kWidth), c.width);
    EXPECT_EQ(e.U32(cfg::kLineCount), c.standard ? 625u : 525u);
    EXPECT_EQ(e.U32(cfg::kSourceHeight), c.standard ? 576u : 480u);
  }
}

TEST_F(PortixTest, WithoutABoxColoursAndSignalSayYesAndKeyFramesNo) {
  EXPECT_EQ(Lib().bl_Colour(ColourControl::kBrightness, 5), 1);
  EXPECT_EQ(Lib().bl_CAMERA_SIGNAL(), 1);
  EXPECT_EQ(Lib().bl_ForceKeyFrame(), 0);
  EXPECT_EQ(box_.Packets(11), 0) << "nothing touched";
  Lib().no_BoardClose();
}

TEST_F(PortixTest, DataFilesThatCannotBeUsedAreRefused) {
  fs::remove(dir_.path() / "PortixIn.bin");
  EXPECT_EQ(Lib().bl_VeLTBDSearch(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, std::optional<std::string>("Error"));
  EXPECT_NE(boxes_[0].text.find("PortixIn.bin"), std::string::npos) << boxes_[0].text;

  ASSERT_TRUE(sim::WriteUsbBoxFiles(dir_.path()).ok());
  clock_.SetAutoAdvance(true);
  ASSERT_EQ(Lib().bl_VeLTBDSearch(), 1);
  ASSERT_EQ(Lib().bl_BoardOpen(), 1);
  // Removed only after search and open have succeeded: the table has to be read by dw_BoardInit
  // itself, so each rewrite below takes effect at the next call.
  fs::remove(dir_.path() / "tw9903.snr");
  EXPECT_EQ(Lib().dw_BoardInit(), 0);
  auto table = sim::SyntheticDecoderTable();
  // Each case overwrites a single byte, at offset at, in a fresh copy of a good table, so a
  // refusal can only come from that byte.
  struct Bad {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } bad[] = {{"register length 5", 6 + 4, 5}, {"value length 0", 6 + 12, 0}, {"count past the entries", 2, 200}};
  for (const Bad& b : bad) {
    auto t = table;
    t[b.at] = b.value;
    std::ofstream(dir_.path() / "tw9903.snr", std::ios::binary).write(reinterpret_cast<const char*>(t.data()),
                                                                       static_cast<std::streamsize>(t.size()));
    EXPECT_EQ(Lib().dw_BoardInit(), 0) << b.what;
  }
  EXPECT_EQ(box_.Packets(12), 0) << "no table sent";
  // Three bytes off the end leave the last entry incomplete while the count still includes it.
  table.resize(table.size() - 3);
  std::ofstream(dir_.path() / "tw9903.snr", std::ios::binary).write(reinterpret_cast<const char*>(table.data()),
                                                                     static_cast<std::streamsize>(table.size()));
  EXPECT_EQ(Lib().dw_BoardInit(), 0) << "a cut entry";
  EXPECT_TRUE(boxes_.size() == 1u) << "only the init file is reported in a box";

  // A malformed init file: the start is refused.
  auto init = sim::SyntheticInitFile();
  // The search below still succeeds with the shortened file; its content is refused only when the
  // board starts.
  init.resize(init.size() - 20);
  std::ofstream(dir_.path() / "PortixIn.bin", std::ios::binary).write(reinterpret_cast<const char*>(init.data()),
                                                                       static_cast<std::streamsize>(init.size()));
  // The good files go to a subfolder because writing them into dir_ would replace the shortened
  // PortixIn.bin. Only the decoder table is copied back, over the cut one.
  ASSERT_TRUE(sim::WriteUsbBoxFiles(dir_.path() / "ok").ok());
  fs::copy_file(dir_.path() / "ok" / "tw9903.snr", dir_.path() / "tw9903.snr", fs::copy_options::overwrite_existing);
  EXPECT_EQ(Lib().bl_VeLTBDSearch(), 1);
  EXPECT_EQ(Lib().bl_BoardOpen(), 1);
  EXPECT_EQ(Lib().dw_BoardInit(), 1);
  const std::uint32_t t7[7] = {352, 240, 6, 30, 2, 1, 0};
  Lib().no_BoardTableSet(t7);
  EXPECT_EQ(Lib().bl_BoardStart(), 0);
  EXPECT_EQ(box_.Packets(1), 0);
  Lib().no_BoardStop();
}

// The decoder table goes out again whenever the capture table's input
// differs from the one the decoder was last given, also after a second
// init (a second start in one process), which gives it the file's input.
TEST_F(PortixTest, TheDecoderFollowsTheCaptureTablesInputAcrossInits) {
  clock_.SetAutoAdvance(true);
  ASSERT_EQ(Lib().bl_VeLTBDSearch(), 1);
  ASSERT_EQ(Lib().bl_BoardOpen(), 1);
  const std::uint32_t input0[7] = {352, 240, 6, 30, 2, 0, 0}, input1[7] = {352, 240, 6, 30, 2, 1, 0};
  // The second pass is the one that matters: the last table set was input0, yet the init has put
  // the decoder back to the file's input. Comparing with the previous capture table alone would
  // send nothing and leave 0x44 instead of 0x50.
  for (int init = 0; init < 2; ++init) {
    SCOPED_TRACE(init);
    ASSERT_EQ(Lib().dw_BoardInit(), 1);
    EXPECT_EQ(box_.DecoderRegister(0x02), 0x44) << "the file's input";
    // Packet counts run on over the whole test and the init sends a table too, so the checks
    // compare with the count taken here.
    const int sent = box_.Packets(12);
    Lib().no_BoardTableSet(input0);
    EXPECT_EQ(box_.Packets(12), sent + 1);
    EXPECT_EQ(box_.DecoderRegister(0x02), 0x50);
    Lib().no_BoardTableSet(input0);
    EXPECT_EQ(box_.Packets(12), sent + 1) << "unchanged: nothing sent";
  }
  Lib().no_BoardTableSet(input1);
  EXPECT_EQ(box_.DecoderRegister(0x02), 0x44);
}

TEST_F(PortixTest, RecorderOrderGivesPacedFramesWithKeysEverySixth) {
  BringUp();
  EXPECT_EQ(Lib().device()->decoderType(), 3);
  EXPECT_EQ(box_.DecoderResets(), 1) << "the probe's reset pulse";
  EXPECT_EQ(box_.Packets(12), 1) << "one decoder table packet";
  EXPECT_EQ(box_.DecoderRegister(0x11), 0x64);
  EXPECT_EQ(box_.DecoderRegister(0x02), 0x44);
  EXPECT_EQ(box_.Encoder().gopLength, 6);
  BoxTicker ticker(clock_, box_);
  const auto frames = Take(40);
  ASSERT_EQ(frames.size(), 40u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].key, i % 6 == 0 ? 1 : 0) << i;
    // Stamps count from one frame interval, not zero: frame 0 is at 1001/30000 = 0.033367 s and
    // frame 5 at 6006/30000 = 0.2002 s.
    EXPECT_NEAR(frames[i].time, (i + 1) * 1001 / 30000.0, 1e-6) << i;
    EXPECT_GT(frames[i].size, 0u);
    if (i > 0) {
      // Strictly greater, not one more: pictures may be skipped but must not be repeated or
      // reordered.
      EXPECT_GT(frames[i].counter, frames[i - 1].counter) << i;
      EXPECT_GE(frames[i].atMs, frames[i - 1].atMs);
    }
  }
  // Released at the pace of their time stamps: 39 intervals of 33.4 ms.
  const double mean = static_cast<double>(frames.back().atMs - frames.front().atMs) / 39;
  EXPECT_NEAR(mean, 1001 / 30.0, 5.0);
  Lib().no_BoardStop();
  Lib().no_BoardClose();
}

TEST_F(PortixTest, ColourLossAndKeyFrameRequests) {
  // With a GOP of 100 the 33 frames taken below contain no periodic key frame besides the first.
  BringUp(100);
  const std::pair<ColourControl, std::int8_t> colours[] = {
      {ColourControl::kBrightness, -20}, {ColourControl::kContrast, 90}, {ColourControl::kSharpness, 3},
      {ColourControl::kSaturationU, 100}, {ColourControl::kSaturationV, 110}, {ColourControl::kHue, -5}};
  for (auto [c, v] : colours) {
    // Colour values are signed but travel as a byte: -20 is passed as 236 and read back as -20.
    // The enum value is also the decoder's register number.
    EXPECT_EQ(Lib().bl_Colour(c, static_cast<std::uint8_t>(v)), 1);
    EXPECT_EQ(static_cast<std::int8_t>(box_.DecoderRegister(static_cast<std::uint8_t>(c))), v);
  }
  scenario_->AddFault("usb_nak", 0);
  EXPECT_EQ(Lib().bl_Colour(ColourControl::kBrightness, 1), 0);
  scenario_->ClearFaults();
  EXPECT_EQ(Lib().bl_CAMERA_SIGNAL(), 1);
  scenario_->SetSignal(1, 0, false);
  EXPECT_EQ(Lib().bl_CAMERA_SIGNAL(), 0);
  scenario_->SetSignal(1, 0, true);
  EXPECT_EQ(Lib().bl_CAMERA_SIGNAL(), 1);
  scenario_->AddFault("usb_nak", 0);
  EXPECT_EQ(Lib().bl_CAMERA_SIGNAL(), 0) << "a decoder that stops answering shows as lost";
  scenario_->ClearFaults();
  EXPECT_EQ(Lib().bl_CAMERA_SIGNAL(), 1);

  BoxTicker ticker(clock_, box_);
  // Takes the stream's opening key frame out of the way, so that the count after the request sees
  // only the requested one.
  ASSERT_EQ(Take(3).size(), 3u);
  EXPECT_EQ(Lib().bl_ForceKeyFrame(), 1);
  const auto frames = Take(30);
  int keys = 0;
  for (const Handed& f : frames) keys += f.key;
  EXPECT_EQ(keys, 1) << "the requested key frame, GOP 100";
  EXPECT_EQ(box_.Encoder().keyRequests, 1);
  Lib().no_BoardStop();
}

TEST_F(PortixTest, StopStartCyclesEachDeliverAndStopReleasesAWaitingConsumer) {
  BringUp();
  {
    // The inner block ends the ticker, whose destructor joins its thread; the silent-box part
    // below depends on time standing still.
    BoxTicker ticker(clock_, box_);
    for (int cycle = 0; cycle < 20; ++cycle) {
      ASSERT_EQ(Take(2).size(), 2u) << cycle;
      Lib().no_BoardStop();
      clock_.SetAutoAdvance(true);
      ASSERT_EQ(Lib().bl_BoardStart(), 1) << cycle;
      clock_.SetAutoAdvance(false);
    }
  }
  // A silent box (no time passes, no frame comes): the consumer waits until
  // stop releases it.
  Lib().no_BoardStop();
  clock_.SetAutoAdvance(true);
  ASSERT_EQ(Lib().bl_BoardStart(), 1);
  clock_.SetAutoAdvance(false);
  // -1 is a value the expected result cannot be confused with: 0 shows that the call really
  // returned and handed out no frame.
  std::atomic<int> result{-1};
  std::thread consumer([&] {
    std::uint8_t *s, *i;
    std::uint32_t n;
    std::uint8_t k;
    double t;
    result = Lib().bl_LockWait4GetImageAddr(&s, &n, &i, &k, &t);
  });
  // Nothing makes sure that the consumer is already waiting, so stop may also come first. Either
  // order must give 0, and a consumer that is not released would hang the join.
  Lib().no_BoardStop();
  consumer.join();
  EXPECT_EQ(result, 0);
}

TEST_F(PortixTest, RemovalIsPostedOnceAndStopAndCloseFromTheHandlerReturn) {
  BringUp();
  box_.Unplug();
  // The device change is checked right after this notice is seen, so the library has to post it
  // before the notice, not after.
  ASSERT_TRUE(WaitPosted(256));
  {
    std::lock_guard<std::mutex> g(posted_.mu);
    EXPECT_EQ(posted_.changes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kDeviceRemoveComplete, 0}}))
        << "the window also hears of the removal as a device change";
  }
  // Runs with posted_.mu free, as the block above has ended: a notice posted during stop or close
  // takes that mutex in the callback and would otherwise block.
  std::thread handler([this] {
    Lib().no_BoardStop();
    Lib().no_BoardClose();
  });
  handler.join();
  std::lock_guard<std::mutex> g(posted_.mu);
  int removals = 0;
  // Counted after stop and close, so a second removal notice posted by either of them would show
  // as well.
  for (auto& p : posted_.got) removals += p.first == 256;
  EXPECT_EQ(removals, 1);
}

}  // namespace
}  // namespace dvr::usb
