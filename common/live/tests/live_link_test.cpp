#include "live/live_link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "live/live_messages.h"
#include "drives/drive_map.h"
#include "process/process_list.h"
#include "process/spawn.h"
#include "testing/temp_folder.h"

namespace dvr::live {
namespace {

namespace fs = std::filesystem;

class LiveLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = dvr::testing::NewTempFolder("live_link");
    fs::permissions(dir_, fs::perms::owner_all);
    setenv("FAKE_SERVER_DIR", dir_.c_str(), 1);
    // The machine root of the pid files, the fake servers' included.
    setenv("DVR_ROOT", dir_.c_str(), 1);
    unsetenv("FAKE_SERVER_MODE");
    Status st;
    window_ = bus::Endpoint::Create(dir_, &st);
    ASSERT_TRUE(window_) << st.message();
  }
  void TearDown() override {
    // The endpoint's own thread reaches the link: it ends before the link goes.
    if (link_) link_->StopServerLink();
    window_.reset();
    link_.reset();
    unsetenv("DVR_ROOT");
    fs::remove_all(dir_);
  }

  static fs::path FakeServer() { return fs::path(DVR_FAKE_SERVER); }

  static fs::path Record() { return RootRunFile("Server", ".pid"); }

  // With `own_thread` the window's endpoint serves itself, as the
  // recorder's does; the test's thread then never dispatches.
  void Start(Clock* clock = nullptr, bool own_thread = false) {
    CLiveLink::Options o;
    o.server_program = FakeServer();
    o.close_timeout_ms = 500;
    o.clock = clock;
    link_ = std::make_unique<CLiveLink>(*window_, o);
    const bus::Handler handler = [this](const bus::BusMessage& m) -> int64_t {
      int64_t r = 0;
      if (!link_->HandleMessage(m, &r)) r = -1;
      return r;
    };
    if (own_thread) {
      ASSERT_TRUE(window_->ServeOnOwnThread(handler));
    } else {
      window_->SetHandler(handler);
    }
    ASSERT_TRUE(link_->StartServerLink().ok());
    ASSERT_TRUE(PumpUntil([&] { return link_->server_window() != 0; }));
  }

  // The fake server's table: what it took.
  void Took(net::ConnListInfo (&table)[net::kSlotCount]) {
    ASSERT_TRUE(PumpUntil([&] { return !link_->video_pending(); }));
    ASSERT_TRUE(link_->RequestConnList(table, 5000).ok());
  }

  template <class F>
  bool PumpUntil(F done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (window_->servingOnOwnThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        window_->Dispatch(20);
      }
    }
    return true;
  }

  fs::path dir_;
  std::unique_ptr<bus::Endpoint> window_;
  std::unique_ptr<CLiveLink> link_;
};

TEST_F(LiveLinkTest, OneFrameAndOneAudioBlockInFlight) {
  Start();
  EXPECT_EQ(link_->hwnd_count(), 1);
  std::vector<uint8_t> frame(352 * 240 * 2, 0x80);
  EXPECT_TRUE(link_->SendLiveFrame(3, 2, frame.data(), frame.size()));
  // Kept while one is in flight (not handed over now), and handed over at the DONE.
  EXPECT_FALSE(link_->SendLiveFrame(4, 0, frame.data(), frame.size()));
  EXPECT_EQ(link_->frames_handed(), 1u);
  EXPECT_TRUE(link_->SendLiveAudio(8000, frame.data(), 1));
  EXPECT_FALSE(link_->SendLiveAudio(8000, frame.data(), 1));
  ASSERT_TRUE(PumpUntil([&] { return !link_->video_pending() && !link_->audio_pending(); }));
  EXPECT_EQ(link_->frames_handed(), 2u);
  EXPECT_TRUE(link_->SendLiveFrame(4, 0, frame.data(), frame.size()));
  ASSERT_TRUE(PumpUntil([&] { return !link_->video_pending(); }));
  // Lengths beyond a half of the block, and bad cameras, are refused.
  std::vector<uint8_t> big(kHalfSize + 1);
  EXPECT_FALSE(link_->SendLiveFrame(0, 0, big.data(), big.size()));
  EXPECT_FALSE(link_->SendLiveAudio(big.size(), big.data(), 0));
  EXPECT_FALSE(link_->SendLiveFrame(16, 0, frame.data(), frame.size()));
  EXPECT_EQ(link_->frames_handed(), 3u);

  net::ConnListInfo table[net::kSlotCount];
  ASSERT_TRUE(link_->RequestConnList(table, 2000).ok());
  EXPECT_EQ(table[2].in_use, 1u);
  EXPECT_STREQ(table[2].login_id, "admin");
  EXPECT_EQ(table[2].port, 3u);  // the fake reports the frames it took
  EXPECT_EQ(table[3].port, 3u + 16 * 2);  // camera 3 in a motion range
  EXPECT_EQ(table[16 + 4].port, 2u);
  EXPECT_EQ(table[0].in_use, 0u);

  const pid_t pid = link_->server_pid();
  link_->StopServerLink();
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_FALSE(fs::exists(Record()));
}

// The recorder's endpoint serves itself: the DONE hands over the next kept
// frame while nobody dispatches, capture threads offer at will, and the
// table request waits for the frame in flight.
TEST_F(LiveLinkTest, CaptureThreadsHandOverWhileTheEndpointServesItself) {
  Start(nullptr, /*own_thread=*/true);
  std::atomic<bool> stop{false};
  std::atomic<int> offering{0};
  std::vector<std::thread> capture;
  for (int c = 0; c < 4; ++c) {
    capture.emplace_back([&, c] {
      std::vector<uint8_t> frame(352 * 240 * 2, uint8_t(c));
      std::vector<uint8_t> audio(8000, uint8_t(c));
      bool counted = false;
      while (!stop) {
        link_->SendLiveFrame(c, 1, frame.data(), frame.size());
        if (!counted) counted = (++offering, true);
        link_->SendLiveAudio(audio.size(), audio.data(), c);
        std::this_thread::yield();
      }
    });
  }
  // On a loaded machine a capture thread may first run after many hand-overs:
  // the cameras take turns from the moment each has offered a frame.
  EXPECT_TRUE(PumpUntil([&] { return offering == 4; }, 20000));
  const uint64_t all_offering = link_->frames_handed();
  EXPECT_TRUE(PumpUntil([&] { return link_->frames_handed() >= std::max<uint64_t>(200, all_offering + 8); }, 20000));
  net::ConnListInfo table[net::kSlotCount];
  EXPECT_TRUE(link_->RequestConnList(table, 5000).ok());
  stop = true;
  for (auto& t : capture) t.join();
  for (int c = 0; c < 4; ++c) EXPECT_GT(table[16 + c].port, 0u) << "camera " << c;
  // The frames each carry their camera's bytes.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(table[32 + c].port, 0x01010101u * uint32_t(c)) << "camera " << c;
}

TEST_F(LiveLinkTest, ServerThatNeverReleasesGetsOneFrameAndTheTableRequestTimesOut) {
  setenv("FAKE_SERVER_MODE", "noack", 1);
  Start();
  std::vector<uint8_t> frame(1000, 1);
  EXPECT_TRUE(link_->SendLiveFrame(0, 0, frame.data(), frame.size()));
  for (int i = 0; i < 5; ++i) {
    window_->Dispatch(20);
    EXPECT_FALSE(link_->SendLiveFrame(0, 0, frame.data(), frame.size()));
  }
  EXPECT_EQ(link_->frames_handed(), 1u);
  net::ConnListInfo table[net::kSlotCount];
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(link_->RequestConnList(table, 200).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

// Cameras offered in a fixed order, one DONE per round of offers: each DONE
// hands over the newest frame of the camera whose last hand-over lies
// furthest back, so the cameras take strict turns and nothing goes stale.
TEST_F(LiveLinkTest, CamerasInAFixedOrderTakeTurnsWithTheirNewestFrames) {
  Start();
  std::vector<uint8_t> frame(1000, 0);
  constexpr int kRounds = 48;
  for (int round = 0; round < kRounds; ++round) {
    for (int c = 0; c < 16; ++c) {
      frame[0] = uint8_t(round);
      frame[1] = uint8_t(c);
      link_->SendLiveFrame(c, 0, frame.data(), frame.size());
    }
    const uint64_t before = link_->frames_handed();
    ASSERT_TRUE(PumpUntil([&] { return link_->frames_handed() > before; }));  // one DONE
  }
  // What is still kept goes out, one camera after the other.
  net::ConnListInfo table[net::kSlotCount];
  ASSERT_NO_FATAL_FAILURE(Took(table));
  EXPECT_EQ(link_->frames_handed(), 64u);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(table[16 + c].port, 4u) << "camera " << c;
    // The last frame each camera had offered, never an older one.
    EXPECT_EQ(table[32 + c].port & 0xFFFF, uint32_t(kRounds - 1) | uint32_t(c) << 8) << "camera " << c;
  }
}

// The DONE hands over at once what waits, the camera never handed over or
// handed over longest ago first; a camera alone on a free link goes at once.
TEST_F(LiveLinkTest, TheDoneHandsOverWhatWaitsAtOnce) {
  setenv("FAKE_SERVER_MODE", "noack", 1);  // DONE comes from the test alone
  Start();
  bus::BusMessage done;
  done.msg = WM_LIVE_VIDEO_DONE;
  done.pid = link_->server_pid();
  int64_t result = 0;
  std::vector<uint8_t> frame(1000, 1);
  ASSERT_TRUE(link_->SendLiveFrame(3, 0, frame.data(), frame.size()));
  EXPECT_FALSE(link_->SendLiveFrame(9, 0, frame.data(), frame.size()));  // kept
  ASSERT_TRUE(link_->HandleMessage(done, &result));                      // 9 goes
  EXPECT_EQ(link_->frames_handed(), 2u);
  EXPECT_FALSE(link_->SendLiveFrame(3, 0, frame.data(), frame.size()));  // kept
  EXPECT_FALSE(link_->SendLiveFrame(5, 0, frame.data(), frame.size()));  // kept, never handed over yet
  ASSERT_TRUE(link_->HandleMessage(done, &result));                      // 5 waited longest
  ASSERT_TRUE(link_->HandleMessage(done, &result));                      // then 3
  ASSERT_TRUE(link_->HandleMessage(done, &result));                      // nothing left
  EXPECT_EQ(link_->frames_handed(), 4u);
  EXPECT_FALSE(link_->video_pending());
  // Camera 3 offered alone on a free link goes at once, every time.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(link_->SendLiveFrame(3, 0, frame.data(), frame.size()));
    ASSERT_TRUE(link_->HandleMessage(done, &result));
  }
  EXPECT_EQ(link_->frames_handed(), 7u);
  net::ConnListInfo table[net::kSlotCount];
  ASSERT_TRUE(link_->RequestConnList(table, 5000).ok());
  EXPECT_EQ(table[16 + 3].port, 5u);
  EXPECT_EQ(table[16 + 9].port, 1u);
  EXPECT_EQ(table[16 + 5].port, 1u);
}

TEST_F(LiveLinkTest, OnlyTheServerWeStartedMayAnnounceItselfOrMoveCameras) {
  Start();
  int ptz_calls = 0;
  link_->SetRemotePtzHandler([&](uint32_t) { ++ptz_calls; });
  const bus::Handle real = link_->server_window();
  const bus::Handle recorder = window_->handle();
  const fs::path dir = dir_;
  const pid_t intruder = fork();
  if (intruder == 0) {
    Status st;
    auto e = bus::Endpoint::Create(dir, &st);
    if (!e) _exit(2);
    e->Post(recorder, WM_SERVER_HWND, e->handle(), 0);
    e->Post(recorder, WM_REMOTE_PTZ, 0x03080100, 0);
    e->Post(recorder, WM_LIVE_VIDEO_DONE, 0, 0);
    _exit(0);
  }
  waitpid(intruder, nullptr, 0);
  for (int i = 0; i < 10; ++i) window_->Dispatch(20);
  EXPECT_EQ(link_->server_window(), real);
  EXPECT_EQ(link_->hwnd_count(), 1);
  EXPECT_EQ(ptz_calls, 0);
}

TEST_F(LiveLinkTest, StubbornServerIsEndedAndAlarmsArePostedFromWorkers) {
  setenv("FAKE_SERVER_MODE", "stubborn", 1);
  // The wait for the server's own exit runs on the link's clock.
  VirtualClock clock;
  clock.SetAutoAdvance(true);
  Start(&clock);
  std::thread worker([&] {
    for (int c = 0; c < 16; ++c) link_->PostServerAlarm(c);  // never waits
  });
  worker.join();
  const pid_t pid = link_->server_pid();
  link_->StopServerLink();
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_GE(clock.NowMs(), 500);
  EXPECT_FALSE(fs::exists(Record()));  // the killed server's record does not stay
}

pid_t StartProgram(const fs::path& exe, const std::vector<std::string>& args) {
  pid_t pid = -1;
  return SpawnProgram(exe, args, {}, &pid).ok() ? pid : -1;
}

// The record a suite program keeps of itself (pid, then executable).
void WriteRecord(pid_t pid) {
  const auto exe = ExecutableOf(fs::path("/proc") / std::to_string(pid));
  ASSERT_TRUE(exe);
  std::ofstream(RootRunFile("Server", ".pid")) << pid << "\n" << *exe << "\n";
}

TEST_F(LiveLinkTest, StrayServerIsEndedOnlyWhenItIsOurs) {
  // A pid file that names some other program: left alone.
  const pid_t other = StartProgram("/bin/sleep", {"30"});
  ASSERT_GT(other, 0);
  ASSERT_TRUE(PumpUntil([&] {
    return NameAfterLastSlash(ExecutableOf(fs::path("/proc") / std::to_string(other)).value_or("")) == "sleep";
  }));
  WriteRecord(other);
  EXPECT_FALSE(CLiveLink::TerminateStrayServer(FakeServer()));
  EXPECT_EQ(kill(other, 0), 0);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);

  // Our server program left behind by an earlier recorder: ended. It stays
  // up, recorded in its pid file, until the check.
  setenv("FAKE_SERVER_MODE", "stray", 1);
  const pid_t stray = StartProgram(FakeServer(), {"0", "--map-fd=99"});
  ASSERT_GT(stray, 0);
  ASSERT_TRUE(PumpUntil([&] { return FindSuiteProcess("Server") == stray; }));
  EXPECT_TRUE(CLiveLink::TerminateStrayServer(FakeServer()));
  EXPECT_FALSE(fs::exists(Record()));
  waitpid(stray, nullptr, 0);

  // A record whose process is gone: nothing is left running, so it counts as
  // ended, and the record goes.
  const pid_t gone = StartProgram("/bin/true", {});
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  std::ofstream(Record()) << gone << "\n" << fs::weakly_canonical(FakeServer()).string() << "\n";
  EXPECT_TRUE(CLiveLink::TerminateStrayServer(FakeServer()));
  EXPECT_FALSE(fs::exists(Record()));
}

}  // namespace
}  // namespace dvr::live
