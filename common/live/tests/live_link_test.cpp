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
    // The run-time folder of the pid files, the fake servers' included.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    unsetenv("FAKE_SERVER_MODE");
    Status st;
    window_ = bus::Endpoint::Create(dir_, &st);
    ASSERT_TRUE(window_) << st.message();
  }
  void TearDown() override {
    link_.reset();
    window_.reset();
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }

  static fs::path FakeServer() { return fs::path(DVR_FAKE_SERVER); }

  static fs::path Record() { return RuntimeFile("Server", ".pid"); }

  void Start(Clock* clock = nullptr) {
    CLiveLink::Options o;
    o.server_program = FakeServer();
    o.close_timeout_ms = 500;
    o.clock = clock;
    link_ = std::make_unique<CLiveLink>(*window_, o);
    window_->SetHandler([this](const bus::BusMessage& m) -> int64_t {
      int64_t r = 0;
      if (!link_->HandleMessage(m, &r)) r = -1;
      return r;
    });
    ASSERT_TRUE(link_->StartServerLink().ok());
    ASSERT_TRUE(PumpUntil([&] { return link_->server_window() != 0; }));
  }

  template <class F>
  bool PumpUntil(F done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      window_->Dispatch(20);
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
  EXPECT_FALSE(link_->SendLiveFrame(4, 0, frame.data(), frame.size()));  // skipped while pending
  EXPECT_TRUE(link_->SendLiveAudio(8000, frame.data(), 1));
  EXPECT_FALSE(link_->SendLiveAudio(8000, frame.data(), 1));
  ASSERT_TRUE(PumpUntil([&] { return !link_->video_pending() && !link_->audio_pending(); }));
  EXPECT_TRUE(link_->SendLiveFrame(4, 0, frame.data(), frame.size()));
  ASSERT_TRUE(PumpUntil([&] { return !link_->video_pending(); }));
  // Lengths beyond a half of the block, and bad cameras, are refused.
  std::vector<uint8_t> big(kHalfSize + 1);
  EXPECT_FALSE(link_->SendLiveFrame(0, 0, big.data(), big.size()));
  EXPECT_FALSE(link_->SendLiveAudio(big.size(), big.data(), 0));
  EXPECT_FALSE(link_->SendLiveFrame(16, 0, frame.data(), frame.size()));

  net::ConnListInfo table[net::kSlotCount];
  ASSERT_TRUE(link_->RequestConnList(table, 2000).ok());
  EXPECT_EQ(table[2].in_use, 1u);
  EXPECT_STREQ(table[2].login_id, "admin");
  EXPECT_EQ(table[2].port, 2u);  // the fake reports the frames it took
  EXPECT_EQ(table[3].port, 3u + 16 * 2);  // camera 3 in a motion range
  EXPECT_EQ(table[0].in_use, 0u);

  const pid_t pid = link_->server_pid();
  link_->StopServerLink();
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(LiveLinkTest, CaptureThreadsHandOverWhileTheWindowDispatches) {
  Start();
  std::atomic<bool> stop{false};
  std::atomic<int> handed{0};
  std::vector<std::thread> capture;
  for (int c = 0; c < 4; ++c) {
    capture.emplace_back([&, c] {
      std::vector<uint8_t> frame(352 * 240 * 2, uint8_t(c));
      std::vector<uint8_t> audio(8000, uint8_t(c));
      while (!stop) {
        handed += link_->SendLiveFrame(c, 1, frame.data(), frame.size());
        link_->SendLiveAudio(audio.size(), audio.data(), c);
        std::this_thread::yield();
      }
    });
  }
  PumpUntil([&] { return handed >= 50; }, 10000);
  stop = true;
  for (auto& t : capture) t.join();
  EXPECT_GE(handed.load(), 50);
  net::ConnListInfo table[net::kSlotCount];
  EXPECT_TRUE(link_->RequestConnList(table, 5000).ok());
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
  net::ConnListInfo table[net::kSlotCount];
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(link_->RequestConnList(table, 200).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

// Cameras offered in a fixed order with the server's DONE after every round
// would hand over the same camera each time; waiting cameras take turns, and
// one that falls silent while waiting holds the others up only briefly.
TEST_F(LiveLinkTest, CamerasInAFixedOrderTakeTurns) {
  setenv("FAKE_SERVER_MODE", "noack", 1);  // DONE comes from the test alone
  Start();
  bus::BusMessage done;
  done.msg = WM_LIVE_VIDEO_DONE;
  done.pid = link_->server_pid();
  int64_t result = 0;
  std::vector<uint8_t> frame(1000, 1);
  std::vector<int> handed(16);
  for (int round = 0; round < 48; ++round) {
    for (int c = 0; c < 16; ++c) handed[size_t(c)] += link_->SendLiveFrame(c, 0, frame.data(), frame.size());
    ASSERT_TRUE(link_->HandleMessage(done, &result));
  }
  for (int c = 0; c < 16; ++c) EXPECT_GE(handed[size_t(c)], 2) << "camera " << c;

  // Camera 9 waits once, then sends nothing more: camera 3 alone still gets
  // through within a round of offers.
  ASSERT_TRUE(link_->SendLiveFrame(3, 0, frame.data(), frame.size()));
  EXPECT_FALSE(link_->SendLiveFrame(9, 0, frame.data(), frame.size()));
  ASSERT_TRUE(link_->HandleMessage(done, &result));
  int offers = 0;
  while (!link_->SendLiveFrame(3, 0, frame.data(), frame.size()) && offers < 100) ++offers;
  EXPECT_LE(offers, 16);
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
  std::ofstream(RuntimeFile("Server", ".pid")) << pid << "\n" << *exe << "\n";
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
