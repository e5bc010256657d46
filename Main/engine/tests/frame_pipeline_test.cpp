#include "frame_pipeline.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <chrono>
#include <thread>

#include "engine_fakes.h"

namespace dvr::engine {
namespace {

using testing::FakeAlarmBoard;
using testing::TestOwner;

// Encodes a picture into its first four bytes (the frame number the test
// wrote there), so every stored record tells which picture it was made from.
class StampEncoder final : public CVelmarEncoder {
 public:
  ~StampEncoder() override = default;
  bool Open(int, int, int, int, int) override { return true; }
  int Encode(const uint8_t* in, uint8_t* out, size_t capacity, uint32_t* size, uint8_t* key, int force) override {
    forced.push_back(force != 0);
    if (tooBig > 0) {
      --tooBig;
      *size = 0;
      *key = 0;
      return 0;
    }
    if (capacity < 4) return 0;
    std::memcpy(out, in, 4);
    *size = 4;
    *key = (force || first) ? 1 : 0;
    first = false;
    pending = ++token;
    return pending;
  }
  bool EndEncode(int v) override {
    ends += v == pending;
    return v == pending;
  }
  void Release() override {}
  bool SetOption(int) override { return true; }
  int tooBig = 0;
  bool first = true;
  int token = 0, pending = 0, ends = 0;
  std::vector<bool> forced;
};

struct Stored {
  uint8_t camera, events;
  uint32_t stamp, key;
  SYSTEMTIME time;
  uint32_t codec;
};

class CollectingSink final : public FrameSink {
 public:
  bool StoreFrame(const FrameToStore& f, uint32_t key, const SYSTEMTIME& time) override {
    std::lock_guard g(mu);
    Stored s{f.camera, f.events, 0, key, time, f.codecKind};
    if (f.picture.size() >= 4) std::memcpy(&s.stamp, f.picture.data(), 4);
    if (s.stamp == failing) return false;  // as a write that failed
    frames.push_back(s);
    return true;
  }
  std::vector<uint32_t> Stamps(int camera = 0) {
    std::lock_guard g(mu);
    std::vector<uint32_t> v;
    for (auto& f : frames)
      if (f.camera == camera) v.push_back(f.stamp);
    return v;
  }
  std::mutex mu;
  std::vector<Stored> frames;
  uint32_t failing = 0;  // the picture whose write fails
};

std::vector<uint32_t> Range(uint32_t a, uint32_t b) {
  std::vector<uint32_t> v;
  for (uint32_t i = a; i <= b; ++i) v.push_back(i);
  return v;
}

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() : pipeline(clock, owner, sink, slices, board) {
    settings = std::make_unique<SetupRecords>();
    for (int k = 0; k < 2; ++k) {
      CameraInfo& c = settings->camera[k];
      c.enabled = 1;
      c.captureRate = 30;
      c.recordRate = 10;
      c.codec = 1;
      std::snprintf(c.title, sizeof c.title, "CAM%d", k + 1);
      formats[k] = 3;
    }
    // The board's one picture buffer, rewritten for every frame as a board does.
    boardBuffer.assign(352 * 240 * 2, 0x80);
  }
  ~PipelineTest() override { pipeline.Stop(); }

  void Schedule(int camera, uint8_t mode) { std::memset(settings->camera[camera].schedule, mode, 168); }
  void Start() {
    config = BuildStoreConfig(*settings, formats, ntsc, usb);
    slices.Set(ComputeChannelSlices(formats, config.captureRate, ntsc, {4, 16, 4}).shares, formats, 4);
    slices.SetApply([this](int g, const std::array<uint32_t, kCameras>& v) {
      applied.push_back({g, v});
      return true;
    }, {});
    ASSERT_TRUE(pipeline.AllocFrameBuffers(formats));
    ASSERT_TRUE(pipeline.Start(config, *settings));
    pipeline.monitor().StopThread();  // tests run the alarm cycle themselves
    pipeline.SetEncoder(0, &enc0);
    pipeline.SetEncoder(1, &enc1);
  }
  // One frame of `camera` 33 ms after the last.
  void Frame(int camera = 0, bool moved = false) {
    clock.Advance(33);
    const uint32_t n = ++numbers[camera];
    std::memcpy(boardBuffer.data(), &n, 4);
    // A moving camera shows fresh noise in its top-left corner in every frame.
    uint32_t seed = n * 2654435761u;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 64; ++x) {
        seed = seed * 1664525u + 1013904223u;
        boardBuffer[(size_t(y + 8) * 352 + x) * 2 + 1] = moved ? static_cast<uint8_t>(seed >> 24) : 0x20;
      }
    FrameRef f;
    f.camera = static_cast<uint8_t>(camera);
    f.width = 352;
    f.height = 240;
    f.picture = boardBuffer.data();
    f.format = 3;
    pipeline.ProcessFrame(f, clock.LocalTime());
  }
  void Frames(int n, int camera = 0, bool moved = false) {
    for (int i = 0; i < n; ++i) Frame(camera, moved);
  }
  // Frames 1..count of camera 0 on a pipeline of their own (its counters
  // from zero) with the given pre- and post-event counts; `before` and
  // `after` run around each frame. The stamps stored.
  using AroundFrame = std::function<void(CFramePipeline&, uint32_t)>;
  std::vector<uint32_t> RecordFresh(uint8_t pre, uint8_t post, uint32_t count, const AroundFrame& before,
                                    const AroundFrame& after) {
    settings->camera[0].preEventFrames = pre;
    settings->camera[0].postEventFrames = post;
    sink.frames.clear();
    CFramePipeline p(clock, owner, sink, slices, board);
    config = BuildStoreConfig(*settings, formats, true, false);
    if (!p.AllocFrameBuffers(formats) || !p.Start(config, *settings)) {
      ADD_FAILURE() << "the pipeline did not start";
      return {};
    }
    StampEncoder enc;
    p.SetEncoder(0, &enc);
    for (uint32_t n = 1; n <= count; ++n) {
      if (before) before(p, n);
      clock.Advance(33);
      std::memcpy(boardBuffer.data(), &n, 4);
      FrameRef f{0, 352, 240, boardBuffer.data(), 0, nullptr, 0, 0, 3};
      p.ProcessFrame(f, clock.LocalTime());
      if (after) after(p, n);
    }
    p.Stop();
    return sink.Stamps();
  }

  VirtualClock clock;
  TestOwner owner;
  CollectingSink sink;
  ChannelSlices slices;
  FakeAlarmBoard board;
  std::unique_ptr<SetupRecords> settings;
  std::array<uint8_t, kCameras> formats{};
  StoreConfig config;
  bool usb = false;
  bool ntsc = true;
  StampEncoder enc0, enc1;
  std::vector<uint8_t> boardBuffer;
  uint32_t numbers[kCameras] = {};
  std::vector<std::pair<int, std::array<uint32_t, kCameras>>> applied;
  CFramePipeline pipeline;
};

TEST_F(PipelineTest, PrePostEventTable) {
  struct Case {
    uint8_t pre, post;
    std::vector<uint32_t> second;  // further marks after these frames
    std::vector<uint32_t> expect;
  } cases[] = {
      {1, 2, {}, Range(100, 102)},
      {1, 2, {101}, Range(100, 103)},  // extended; frame 100 written once
      {0, 2, {}, Range(101, 102)},     // the frame that raised it is not recorded
      {3, 0, {}, Range(98, 100)},
      {3, 3, {}, Range(98, 103)},
      {2, 1, {104}, {99, 100, 101, 103, 104, 105}},  // a new range after the first ended
  };
  Schedule(0, 0);
  for (const Case& c : cases) {
    const auto stamps = RecordFresh(c.pre, c.post, 110, nullptr, [&](CFramePipeline& p, uint32_t n) {
      if (n == 100) p.MarkEvent(0, kEventMotion);
      for (uint32_t s : c.second)
        if (n == s) p.MarkEvent(0, kEventMotion);
    });
    EXPECT_EQ(stamps, c.expect) << "pre " << int{c.pre} << " post " << int{c.post};
    for (const Stored& s : sink.frames) EXPECT_EQ(s.events, EventBit(kEventMotion));
  }
}

TEST_F(PipelineTest, PreEventFramesCarryTheirOwnPictures) {
  settings->camera[0].preEventFrames = 3;
  settings->camera[0].postEventFrames = 0;
  Start();
  Frames(50);
  pipeline.MarkEvent(0, kEventSensor);  // between frames 50 and 51, from another thread in life
  Frames(1);
  // 48-50 are pre-event frames, written when frame 51 (already in the
  // board's buffer) flushes them; each shows its own picture.
  EXPECT_EQ(sink.Stamps(), Range(48, 50));
  // Flushed frames take the time of the frame that flushed them.
  for (const Stored& s : sink.frames) EXPECT_EQ(CompareSystemTime(s.time, sink.frames.back().time), 0);
  EXPECT_EQ(sink.frames.front().key, 1u);
  EXPECT_EQ(sink.frames.front().codec, 1u);
  EXPECT_EQ(enc0.ends, 3);
}

TEST_F(PipelineTest, MarksBeforeTheRingIsReadyAreIgnored) {
  settings->camera[0].preEventFrames = 3;
  settings->camera[0].postEventFrames = 3;
  Start();
  Frames(1);
  pipeline.MarkEvent(0, kEventMotion);  // frame 1: pre 3 would reach frame -1
  Frames(10);
  EXPECT_TRUE(sink.frames.empty());
}

TEST_F(PipelineTest, ManualRecordTakesEveryFrameOnceTheRingIsReady) {
  settings->camera[0].preEventFrames = 1;
  Start();
  pipeline.SetManualRecord(true);
  Frames(20);
  EXPECT_EQ(sink.Stamps(), Range(12, 20));  // the first 11 frames are never recorded
  for (const Stored& s : sink.frames) EXPECT_EQ(s.events, 0x10);
  pipeline.SetManualRecord(false);
  Frames(5);
  EXPECT_EQ(sink.Stamps().back(), 20u);
}

// Marks on every frame (manual record; interval recording at the capture
// rate does the same): each frame a range covers is recorded, whatever the
// counts; with no pre-event frame the mark's own frame is left to the range
// before it.
TEST_F(PipelineTest, MarksOnEveryFrameRecordWhatTheirRangesCover) {
  struct Case {
    uint8_t pre, post;
    std::vector<uint32_t> expect;
  } cases[] = {
      {0, 0, {}},  // every range empty
      {0, 1, Range(13, 21)},
      {0, 2, Range(13, 22)},
      {1, 0, Range(12, 20)},
      {1, 1, Range(12, 21)},
  };
  for (const Case& c : cases) {
    const auto stamps =
        RecordFresh(c.pre, c.post, 25, [](CFramePipeline& p, uint32_t n) { p.SetManualRecord(n <= 20); }, nullptr);
    EXPECT_EQ(stamps, c.expect) << "pre " << int{c.pre} << " post " << int{c.post};
  }
}

TEST_F(PipelineTest, ScheduleStopRecordsNothing) {
  settings->camera[0].preEventFrames = 1;
  settings->camera[0].postEventFrames = 3;
  Schedule(0, 0);
  Start();
  Frames(100);
  EXPECT_TRUE(sink.frames.empty());
  EXPECT_EQ(owner.CountLogs(kLogIntervalOn), 0);
}

class RecordingLive final : public LiveSink {
 public:
  bool SendLiveFrame(int camera, int state, const uint8_t* frame, size_t length) override {
    uint32_t n = 0;
    std::memcpy(&n, frame, 4);
    frames.push_back({camera, state, n, length});
    return true;
  }
  void PostServerAlarm(int camera) override { alarms.push_back(camera); }
  struct Handed {
    int camera, state;
    uint32_t frame;
    size_t length;
  };
  std::vector<Handed> frames;
  std::vector<int> alarms;
};

TEST_F(PipelineTest, IntervalRecordingFollowsTheClockNotTheFrames) {
  settings->camera[0].preEventFrames = 1;
  Schedule(0, 1);
  Start();
  RecordingLive live;
  pipeline.SetLive(&live);
  ASSERT_EQ(pipeline.RecordingIntervalMs(0), 99u);  // 10 fps NTSC
  Frames(120);
  const auto stamps = sink.Stamps();
  ASSERT_GT(stamps.size(), 30u);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 3u);  // 99 ms = 3 frames of 33 ms
  for (const Stored& s : sink.frames) EXPECT_EQ(s.events, 0x01);
  EXPECT_EQ(owner.CountLogs(kLogIntervalOn), 1);
  // Every live frame from the ring's start says schedule recording, those
  // between the recorded ones too.
  ASSERT_EQ(live.frames.size(), 120u);
  for (const auto& h : live.frames) EXPECT_EQ(h.state, h.frame >= kRingReadyAt ? 1 : 0) << "frame " << h.frame;
  live.frames.clear();

  // The next hour stops recording: logged once.
  const SYSTEMTIME now = clock.LocalTime();
  settings->camera[0].schedule[(now.wDayOfWeek * 24 + now.wHour + 1) % 168] = 0;
  PipelineTest::Start();
  SYSTEMTIME next = now;
  next.wMinute = 0;
  next.wSecond = 0;
  next.wMilliseconds = 0;
  clock.SetWallUnixMs(UnixMsFromSystemTime(next) + 3'600'000);
  ASSERT_EQ(clock.LocalTime().wHour, (now.wHour + 1) % 24);
  const size_t before = sink.frames.size();
  Frames(30);
  EXPECT_EQ(sink.frames.size(), before);
  EXPECT_EQ(owner.CountLogs(kLogIntervalOff), 1);
  ASSERT_EQ(live.frames.size(), 30u);
  for (const auto& h : live.frames) EXPECT_EQ(h.state, 0) << "frame " << h.frame;
}

TEST_F(PipelineTest, MotionModeMarksMovingCameraOnly) {
  settings->camera[0].preEventFrames = 1;
  settings->camera[1].preEventFrames = 1;
  for (int k = 0; k < 2; ++k) {
    CameraInfo& c = settings->camera[k];
    c.rectCount = 1;
    c.rectRight[0] = 88;
    c.rectBottom[0] = 60;
    c.rectClass[0] = 1;
    c.daySensitivity = 2;
  }
  Schedule(0, 3);
  Schedule(1, 3);
  Start();
  for (int i = 0; i < 60; ++i) {
    Frame(0, true);
    Frame(1, false);
  }
  EXPECT_FALSE(sink.Stamps(0).empty());
  EXPECT_TRUE(sink.Stamps(1).empty());
  for (const Stored& s : sink.frames) EXPECT_EQ(s.events, 0x04);
  EXPECT_GT(owner.CountLogs(kLogMotion), 0);
}

TEST_F(PipelineTest, BoostWhileMotionLastsStopsIntervalMarks) {
  settings->camera[0].preEventFrames = 1;
  CameraInfo& c = settings->camera[0];
  c.rectCount = 1;
  c.rectRight[0] = 88;
  c.rectBottom[0] = 60;
  c.rectClass[0] = 1;
  c.daySensitivity = 2;
  c.eventHold = 2;  // the boost lasts while the motion hold runs
  Schedule(0, 6);
  Start();
  RecordingLive live;
  pipeline.SetLive(&live);
  Frames(30);  // still: interval marks
  const size_t interval_frames = sink.frames.size();
  EXPECT_GT(interval_frames, 0u);
  // Every live frame from the ring's start says schedule recording.
  for (const auto& h : live.frames) EXPECT_EQ(h.state, h.frame >= kRingReadyAt ? 1 : 0) << "frame " << h.frame;
  EXPECT_FALSE(pipeline.Boosted(0));
  Frames(40, 0, true);  // moving: boosted, marks are motion marks only
  EXPECT_TRUE(pipeline.Boosted(0));
  EXPECT_EQ(slices.shares()[0], BoostValue(4) + 3 * 3 - slices.saved()[4]);
  ASSERT_FALSE(applied.empty());
  for (size_t i = interval_frames; i < sink.frames.size(); ++i) EXPECT_EQ(sink.frames[i].events & 0x01, 0) << i;
  Frames(90);  // still again for 3 s: the hold has ended, restored, interval marks again
  EXPECT_FALSE(pipeline.Boosted(0));
  EXPECT_EQ(slices.shares(), slices.saved());
  EXPECT_EQ(sink.frames.back().events, 0x01);
  EXPECT_EQ(live.frames.back().state, 1);
}

TEST_F(PipelineTest, SensorModeRecordsTheCamerasTheSensorNames) {
  settings->camera[0].preEventFrames = 1;
  settings->camera[0].postEventFrames = 2;
  settings->camera[5].sensorOn = 1;
  SetMask16(settings->camera[5].sensorCameras, 0x0001);
  Schedule(0, 2);
  Start();
  Frames(20);
  board.inputs = 1u << 5;
  pipeline.monitor().RunCycle();
  pipeline.monitor().RunCycle();  // settled high: fired
  Frames(5);
  EXPECT_EQ(sink.Stamps(), Range(21, 23));
  EXPECT_EQ(sink.frames.front().events, 0x02);
  EXPECT_GE(owner.CountLogs(kLogSensor), 3);
}

TEST_F(PipelineTest, OversizePictureIsDroppedAndTheNextIsAKeyFrame) {
  settings->camera[0].preEventFrames = 1;
  Start();
  pipeline.SetManualRecord(true);
  Frames(15);
  enc0.tooBig = 1;
  Frames(3);
  EXPECT_EQ(sink.Stamps(), (std::vector<uint32_t>{12, 13, 14, 15, 17, 18}));
  ASSERT_GE(enc0.forced.size(), 2u);
  EXPECT_TRUE(enc0.forced[enc0.forced.size() - 2]);  // frame 17
  EXPECT_EQ(sink.frames[4].key, 1u);
}

TEST_F(PipelineTest, CameraWithoutEncoderIsNotRecorded) {
  settings->camera[0].preEventFrames = 1;
  Start();
  pipeline.SetEncoder(0, nullptr);
  pipeline.SetManualRecord(true);
  Frames(20);
  EXPECT_TRUE(sink.frames.empty());
}

TEST_F(PipelineTest, NoticesOfMarksAndWrites) {
  settings->camera[0].preEventFrames = 1;
  Start();
  Frames(12);
  owner.notices.clear();
  pipeline.MarkEvent(0, kEventAudio);
  Frames(1);
  const std::vector<std::pair<uint32_t, int64_t>> want{
      {kNoticeEventMarked + 0, 4}, {kNoticeWriting + 0, 1}, {kNoticeWriting + 0, 0}};
  EXPECT_EQ(owner.notices, want);  // the unchanged alarm flag is not posted again
}

TEST_F(PipelineTest, MarksFromOtherThreadsWhileFramesRun) {
  settings->camera[0].preEventFrames = 3;
  settings->camera[0].postEventFrames = 1;
  Start();
  std::atomic<bool> done{false};
  std::atomic<int> marks{0};
  std::thread marker([&] {
    while (!done) {
      pipeline.MarkEvent(0, kEventAudio);
      pipeline.MarkEvent(0, kEventSensor);
      ++marks;
      std::this_thread::yield();
    }
  });
  // On a loaded machine the marker may start late: the frames run once it marks.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (marks == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  const bool marking = marks > 0;
  // A mark taken before the pre-event ring is full records nothing, and a
  // loaded machine may hold the marker back for a while: the frames go on
  // until the marks have brought some to the store.
  if (marking) {
    Frames(300);
    for (int more = 0; more < 300 && sink.Stamps().empty(); ++more) Frames(10);
  }
  done = true;
  marker.join();
  ASSERT_TRUE(marking) << "the marking thread never ran";
  const auto stamps = sink.Stamps();
  ASSERT_FALSE(stamps.empty());
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_LT(stamps[i - 1], stamps[i]);  // each frame once, in order
}

class RecordingAudio final : public AudioControl {
 public:
  void SetLevelDetection(int camera) override { ++detection[camera]; }
  void SetRecording(int camera) override { ++recording[camera]; }
  int detection[kCameras] = {};
  int recording[kCameras] = {};
};

TEST_F(PipelineTest, AudioModesSwitchLevelDetectionAndMarksSwitchRecording) {
  settings->camera[0].preEventFrames = 1;
  settings->camera[0].audioOn = 1;
  Schedule(0, 4);
  Schedule(1, 5);
  Start();
  RecordingAudio audio;
  pipeline.SetAudio(&audio);
  Frames(15, 0);
  Frames(15, 1);
  EXPECT_EQ(audio.detection[0], 4);  // from the first decided frame (12) on
  EXPECT_EQ(audio.detection[1], 4);
  EXPECT_EQ(audio.recording[0], 0);
  pipeline.monitor().OnAudioLevel(0, true);  // the channel reports a loud block
  EXPECT_EQ(audio.recording[0], 1);
  Frames(1, 0);
  EXPECT_EQ(sink.Stamps(0), (std::vector<uint32_t>{15}));
  EXPECT_EQ(sink.frames[0].events, 0x08);
  EXPECT_EQ(owner.CountLogs(kLogAudio), 1);
}

TEST_F(PipelineTest, MemoryThatCannotBeLockedIsNoFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "the memory lock limit does not bind root";
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &old), 0);
  rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &none), 0);
  const bool ok = pipeline.AllocFrameBuffers(formats);
  setrlimit(RLIMIT_MEMLOCK, &old);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(owner.traces.empty());
  EXPECT_TRUE(owner.messages.empty());
}

TEST_F(PipelineTest, LiveFramesCarryTheirRecordingState) {
  settings->camera[0].preEventFrames = 1;
  settings->camera[0].postEventFrames = 2;
  settings->camera[1].noLiveHandOver = 1;
  Start();
  RecordingLive live;
  pipeline.SetLive(&live);
  Frames(20);
  Frames(5, 1);  // never handed over
  pipeline.SetManualRecord(true);  // marked while the frame is processed
  Frames(2);
  pipeline.SetManualRecord(false);
  Frames(2);
  std::vector<int> states;
  for (const auto& h : live.frames) {
    EXPECT_EQ(h.camera, 0);
    EXPECT_EQ(h.length, 352u * 240 * 2);
    EXPECT_EQ(h.frame, states.size() + 1);  // each frame handed with its own picture
    states.push_back(h.state);
  }
  EXPECT_EQ(std::vector<int>(states.begin() + 20, states.end()), (std::vector<int>{5, 5, 0, 0}));
  // One server alarm per newly marked frame of an audio event: 25-26 (24 is
  // written already).
  pipeline.MarkEvent(0, kEventAudio);
  EXPECT_EQ(live.alarms, (std::vector<int>{0, 0}));
}

class UsbPipelineTest : public PipelineTest {};

TEST_F(UsbPipelineTest, WalkBackFindsAKeyFrameWithinTheRing) {
  usb = true;
  settings->camera[0].preEventFrames = 1;
  settings->camera[0].postEventFrames = 0;
  Start();
  std::vector<uint8_t> stream(64);
  auto usb_frame = [&](uint32_t n, bool key) {
    clock.Advance(33);
    std::memcpy(stream.data(), &n, 4);
    FrameRef f{0, 352, 240, boardBuffer.data(), static_cast<uint8_t>(key), stream.data(),
               static_cast<uint32_t>(stream.size()), 0, 3};
    pipeline.ProcessFrame(f, clock.LocalTime());
  };
  uint32_t n = 0;
  while (n < 40) {
    ++n;
    usb_frame(n, n % 10 == 1);  // key frames 1, 11, 21, 31
  }
  pipeline.MarkEvent(0, kEventManual);         // at 40: back to key frame 31 (9 non-key frames)
  usb_frame(++n, false);
  EXPECT_EQ(sink.Stamps(), Range(31, 40));
  EXPECT_EQ(sink.frames.front().codec, 2u);
  EXPECT_EQ(sink.frames.front().key, 1u);

  sink.frames.clear();
  while (n < 100) usb_frame(++n, false);  // no key frame in the whole ring
  pipeline.MarkEvent(0, kEventManual);
  usb_frame(++n, false);
  // Nothing within the ring to start from: frames predicted from pictures
  // never stored are not stored either.
  EXPECT_TRUE(sink.Stamps().empty());
  usb_frame(++n, true);  // 102
  while (n < 106) usb_frame(++n, false);
  pipeline.MarkEvent(0, kEventManual);  // at 106: back to key frame 102 (4 non-key frames)
  usb_frame(++n, false);
  EXPECT_EQ(sink.Stamps(), Range(102, 106));
}

// Interval recording of a camera whose board stamps its frames (the USB
// box): the spacing follows the stamps, not the moment a frame arrives.
class StampedPipelineTest : public PipelineTest {
 protected:
  void Start(int recordRate, bool ntscStandard, uint8_t preEvent = 1) {
    usb = true;
    ntsc = ntscStandard;
    // The box's camera records at its capture rate.
    settings->camera[0].captureRate = settings->camera[0].recordRate = static_cast<uint8_t>(recordRate);
    settings->camera[0].preEventFrames = preEvent;
    settings->camera[0].postEventFrames = 0;
    Schedule(0, 1);
    PipelineTest::Start();
    stream.assign(64, 0);
    taken.clear();
  }
  // Frame n, stamped `stamp` seconds, arriving `arrivalMs` after the last;
  // noted in `taken` when the interval marked it. A key frame every 15th
  // unless `key` says.
  void Stamped(uint32_t n, double stamp, int64_t arrivalMs, int key = -1) {
    clock.Advance(arrivalMs);
    std::memcpy(stream.data(), &n, 4);
    if (key < 0) key = n % 15 == 1;
    FrameRef f{0, 352, 240, boardBuffer.data(), static_cast<uint8_t>(key), stream.data(),
               static_cast<uint32_t>(stream.size()), 0, 3, stamp};
    const size_t before = IntervalMarks();
    pipeline.ProcessFrame(f, clock.LocalTime());
    if (IntervalMarks() > before) taken.push_back(n);
  }
  size_t IntervalMarks() {
    std::lock_guard g(owner.mu);
    return static_cast<size_t>(std::count(owner.notices.begin(), owner.notices.end(),
                                          std::pair<uint32_t, int64_t>{kNoticeEventMarked, kEventSchedule + 1}));
  }
  std::vector<uint8_t> stream;
  std::vector<uint32_t> taken;
};

// PAL with the box's line length: stamps 39.7 ms apart (25.17 a second), a
// picture left out now and then by the chip's frame step, the frames
// arriving in bursts; recorded at 25 a second (40 ms), every one is taken.
TEST_F(StampedPipelineTest, StampsALittleCloserThanTheIntervalLoseNothing) {
  Start(25, false);
  ASSERT_EQ(pipeline.RecordingIntervalMs(0), 40u);
  std::vector<uint32_t> sent;
  uint32_t picture = 0;
  for (uint32_t n = 1; n <= 750; ++n) {
    picture += n % 140 == 0 ? 2 : 1;  // the frame step skips one input frame
    Stamped(n, picture * 1716.0 * 625 / 27000000, n % 10 == 0 ? 400 : 0);
    sent.push_back(n);
  }
  EXPECT_EQ(sink.Stamps(), sent);
  EXPECT_EQ(taken, std::vector<uint32_t>(sent.begin() + kRingReadyAt - 1, sent.end()));
}

// A burst: after twenty paced frames the box holds its pictures back for two
// seconds and then hands them over at once. Every held frame is recorded.
TEST_F(StampedPipelineTest, FramesHeldBackAndHandedOverAtOnceAreAllRecorded) {
  Start(30, true);
  ASSERT_EQ(pipeline.RecordingIntervalMs(0), 33u);
  std::vector<uint32_t> sent;
  uint32_t n = 0;
  auto frame = [&](int64_t arrivalMs) {
    ++n;
    Stamped(n, n * 1001 / 30000.0, arrivalMs);
    sent.push_back(n);
  };
  for (int i = 0; i < 20; ++i) frame(33);
  frame(2000);
  for (int i = 0; i < 60; ++i) frame(1);
  for (int i = 0; i < 20; ++i) frame(33);
  EXPECT_EQ(sink.Stamps(), sent);
}

// Below the capture rate the stamps decide which frames the interval takes,
// the same however the frames arrive; a board that starts again (its stamps
// begin anew) is taken at once.
TEST_F(StampedPipelineTest, LowerRatesTakeFramesByTheirStamps) {
  struct Case {
    int rate;
    bool ntsc;
    double step;     // seconds between stamps
    uint32_t every;  // frames from one taken to the next
  } cases[] = {{10, true, 1001 / 30000.0, 3}, {5, false, 0.04, 5}, {2, true, 1001 / 30000.0, 15}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    Start(k.rate, k.ntsc);
    for (uint32_t n = 1; n <= 120; ++n) Stamped(n, n * k.step, n % 7 == 0 ? 300 : 0);
    ASSERT_GT(taken.size(), 4u);
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(taken[i] - taken[i - 1], k.every) << taken[i];
    const uint32_t last = taken.back();
    Stamped(121, k.step, 0);  // started again
    EXPECT_EQ(taken.back(), 121u) << "after " << last;
    pipeline.Stop();
  }
}

// The box's frames are each predicted from the one before, key frames aside.
// Where the recording passed one over, what follows waits for the next key
// frame: stored after a gap, it would show its changes on another picture.
// Here the library dropped frames up to key frames while the engine was
// behind, so the ring holds runs of key frames and the walk back finds no
// start; with no pre-event frame a range starts after the frame that marked
// it, and that key frame is passed over.
TEST_F(StampedPipelineTest, AFrameIsStoredOnlyAfterTheOneItIsPredictedFrom) {
  Start(30, true, 0);
  for (uint32_t n = 1; n <= 150; ++n) Stamped(n, n * 1001 / 30000.0, 33, n < 40 ? n % 6 == 1 : n % 30 != 0);
  pipeline.Stop();
  std::lock_guard g(sink.mu);
  ASSERT_FALSE(sink.frames.empty());
  EXPECT_EQ(sink.frames.front().key, 1u);
  EXPECT_EQ(sink.frames.back().stamp, 150u);  // the recording goes on
  for (size_t i = 1; i < sink.frames.size(); ++i) {
    const Stored& f = sink.frames[i];
    if (!f.key) {
      EXPECT_EQ(f.stamp, sink.frames[i - 1].stamp + 1) << "frame " << f.stamp << " stored after a gap";
    }
  }
}

// A frame whose write failed is a gap as well: the frames predicted from it
// wait for the next key frame.
TEST_F(StampedPipelineTest, AFrameNotWrittenHoldsBackThoseAfterItUntilAKeyFrame) {
  Start(30, true);
  sink.failing = 20;
  for (uint32_t n = 1; n <= 40; ++n) Stamped(n, n * 1001 / 30000.0, 33, n % 6 == 1);
  pipeline.Stop();
  std::vector<uint32_t> expect = Range(7, 19);  // from the key frame before the ring was ready
  for (uint32_t n = 25; n <= 40; ++n) expect.push_back(n);
  EXPECT_EQ(sink.Stamps(), expect);
}

}  // namespace
}  // namespace dvr::engine
