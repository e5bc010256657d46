// The server's dial-up link in one process: the core and its link on one
// end of the simulated modem line, a test caller on the other. Threads: the
// link's port thread posts, this thread acts (as the server's UI thread).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <asm/termbits.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "core_fixture.h"
#include "drives/test_root.h"
#include "live/live_messages.h"
#include "modem/modem_sim_process.h"
#include "modem_caller.h"
#include "modem_link.h"
#include "net/modem_words.h"
#include "profile/profile_file.h"

namespace dvr::server::test {
namespace {

using namespace dvr::net;

class ModemLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    ASSERT_TRUE(ProfileFile(root_.path() / "ports.ini").WriteString("Ports", "COM5", sim_.end_b()).ok());
    settings_.connection_type = 2;
    settings_.modem = {4, 10, 4, 0, 1, 0, "ATZ"};  // COM5, 56000, 8 data bits, 1 stop bit, mark parity
    std::strcpy(settings_.accounts.id[3], "admin");
    std::strcpy(settings_.accounts.password[3], "1234");
    for (auto& c : settings_.cameras) {
      c.size_index = 2;
      c.codec = 1;
    }
  }
  void TearDown() override {
    link_.reset();
    core_.reset();
  }

  void StartServer() {
    ServerHooks hooks;
    hooks.post_to_recorder = [this](uint32_t m, uint64_t w, int64_t l) {
      if (m == live::WM_REMOTE_PTZ) ptz_.push_back({w, l});
    };
    hooks.create_encoder = [this](int) -> CVelmarEncoder* { return new CountingEncoder(0, frame_bytes_, 3); };
    hooks.reload_accounts = [this](AccountTable* t) {
      *t = settings_.accounts;
      return true;
    };
    core_ = std::make_unique<CServerCore>(settings_, loop_, clock_, hooks);
    view_.assign(live::kMapFileSize, 0);
    core_->SetSharedMemory(view_.data(), view_.size());
    link_ = std::make_unique<CModemLink>([this](const ModemEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    });
    core_->SetModemLink(link_.get());
    const Status st = link_->Open(settings_.modem);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_TRUE(caller_.Open(sim_.end_a()));
  }

  // The UI thread's turn: posted events, a live frame of camera 0 when
  // `frames`, and the caller's side.
  void Pump(bool frames) {
    std::deque<ModemEvent> events;
    {
      std::lock_guard lock(mutex_);
      events.swap(events_);
    }
    for (const auto& e : events) core_->OnModemEvent(e);
    if (frames) core_->OnLiveVideo(0, 0);
    caller_.Poll(2);
  }
  bool Until(const std::function<bool()>& done, bool frames = false, int timeout_ms = 20000) {
    return WaitFor(done, [&] { Pump(frames); }, timeout_ms);
  }
  // Dials until the server's modem answers (after a hang-up it is set up
  // again first, and its port is closed for a moment: busy).
  void Dial() {
    const int64_t deadline = RealClock().NowMs() + 30000;
    while (RealClock().NowMs() < deadline) {
      caller_.Clear();
      caller_.Say("ATDT 5\r\n");
      ASSERT_TRUE(Until([&] {
        return (caller_.Heard(kWordConnect) && link_->State().carrier) || caller_.Heard(kWordBusy) ||
               caller_.Heard(kWordNoCarrier);
      }));
      if (caller_.Heard(kWordConnect)) {
        caller_.Clear();
        return;
      }
    }
    FAIL() << "the server's modem never answered";
  }
  // The status of the login reply; 0 when none came.
  int LogIn(const std::string& id, const std::string& pw) {
    caller_.Send(LoginFrame(id, pw));
    int status = 0;
    Until([&] {
      for (const auto& t : caller_.done)
        if (std::memcmp(t.header.type, "\x87\x82\x81", 3) == 0) status = t.header.status;
      return status != 0;
    });
    return status;
  }
  // Live frames of camera 0 until `n` whole ones arrived.
  bool LiveFrames(size_t n) {
    return Until([&] { return caller_.done.size() >= n; }, true);
  }

  dvr::testing::ScopedMachineRoot root_;
  sim::ModemSimProcess sim_{1000000};  // a fast line: the frames are large
  ServerSettings settings_;
  PollLoop loop_;
  VirtualClock clock_;
  std::vector<uint8_t> view_;
  std::unique_ptr<CServerCore> core_;
  std::unique_ptr<CModemLink> link_;
  std::mutex mutex_;
  std::deque<ModemEvent> events_;
  ModemCaller caller_;
  size_t frame_bytes_ = 9000;  // three blocks
  std::vector<std::pair<uint64_t, int64_t>> ptz_;
};

// The encoder's output: frame number, camera, then 0xAB.
void ExpectCountingFrame(const ModemTransfer& t, size_t bytes) {
  ASSERT_EQ(t.payload.size(), bytes);
  EXPECT_EQ(uint32_t(t.header.blocks), ModemBlockCount(uint32_t(bytes)));
  EXPECT_EQ(t.payload[bytes - 1], 0xAB);
  uint32_t number;
  std::memcpy(&number, t.payload.data(), 4);
  EXPECT_EQ(t.header.key, number % 3 == 0 ? 1 : 0);
}

TEST_F(ModemLinkTest, NothingBeforeALoginThenLiveFrames) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Dial());
  // Straight into the line without a login: no reply, no PTZ, no frames.
  caller_.Send(CameraMaskFrame(false, 0, 0x0001));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  caller_.Send(PtzFrame(0, 7, 1));
  caller_.Send(ViewerFrame(ModemKind::kIndexRequest));
  for (int i = 0; i < 20; ++i) Pump(true);
  // The reply to a login is the first thing the caller gets.
  ASSERT_EQ(LogIn("admin", "1234"), kModemAck);
  ASSERT_EQ(caller_.frames.size(), 1u);
  EXPECT_TRUE(ptz_.empty());

  caller_.Clear();
  caller_.Send(CameraMaskFrame(false, 0, 0x0001));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  ASSERT_TRUE(LiveFrames(3));
  for (const auto& t : caller_.done) {
    EXPECT_EQ(t.header.camera, 0);
    EXPECT_EQ(t.header.codec, 1);
    EXPECT_EQ(t.header.size, 2);
    ExpectCountingFrame(t, frame_bytes_);
  }
  EXPECT_EQ(caller_.done[0].header.key, 1);  // the stream starts at a key frame
  EXPECT_EQ(caller_.broken, 0u);
  // PTZ reaches the recorder with lParam 0.
  caller_.Send(PtzFrame(2, 7, 1));
  ASSERT_TRUE(Until([&] { return !ptz_.empty(); }));
  EXPECT_EQ(ptz_[0].first, 0x02070100u);
  EXPECT_EQ(ptz_[0].second, 0);
}

TEST_F(ModemLinkTest, AWrongPasswordIsAnsweredAndHungUp) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Dial());
  ASSERT_EQ(LogIn("admin", "4321"), kModemNak);
  ASSERT_TRUE(Until([&] { return caller_.Heard(kWordNoCarrier); }));
  // The server sets its modem up again and takes the next call.
  ASSERT_NO_FATAL_FAILURE(Dial());
  ASSERT_EQ(LogIn("admin", "1234"), kModemAck);
}

TEST_F(ModemLinkTest, ACarrierDropMidTransferResetsTheCall) {
  frame_bytes_ = 20000;  // five blocks
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Dial());
  ASSERT_EQ(LogIn("admin", "1234"), kModemAck);
  caller_.Clear();
  caller_.answer_blocks = false;  // the transfer stops after its first block
  caller_.Send(CameraMaskFrame(false, 0, 0x0001));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  ASSERT_TRUE(Until([&] { return caller_.blocks >= 1; }, true));
  ASSERT_TRUE(sim_.DropCarrier());
  ASSERT_TRUE(Until([&] { return caller_.Heard(kWordNoCarrier) && !link_->State().carrier; }));

  // The next call starts from nothing: no login, no frames.
  caller_.answer_blocks = true;
  ASSERT_NO_FATAL_FAILURE(Dial());
  caller_.Send(CameraMaskFrame(false, 0, 0x0001));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  caller_.Send(ViewerFrame(ModemKind::kBlockAck));
  for (int i = 0; i < 20; ++i) Pump(true);
  ASSERT_EQ(LogIn("admin", "1234"), kModemAck);
  ASSERT_EQ(caller_.frames.size(), 1u);
  caller_.Clear();
  caller_.Send(CameraMaskFrame(false, 0, 0x0001));
  caller_.Send(ViewerFrame(ModemKind::kLive));
  ASSERT_TRUE(LiveFrames(2));
  ExpectCountingFrame(caller_.done[0], frame_bytes_);
  EXPECT_EQ(caller_.done[0].header.key, 1);
}

TEST_F(ModemLinkTest, PortSettingsFromCommunicationInfo) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The speed as the device keeps it (termios2); data bits and mark parity as
  // the serial layer applied them (a pseudo-terminal keeps neither).
  const int fd = ::open(sim_.end_b().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios2 t{};
  ASSERT_EQ(::ioctl(fd, TCGETS2, &t), 0);
  ::close(fd);
  EXPECT_EQ(t.c_ospeed, 56000u);
  EXPECT_EQ(link_->line().baud, 56000u);
  EXPECT_EQ(link_->line().data_bits, 8);
  EXPECT_EQ(link_->line().parity, serial::Parity::Mark);
  EXPECT_EQ(link_->line().stop_bits, 1);
}

TEST_F(ModemLinkTest, InitTextsThatEndACommandAreRefused) {
  for (const char* init : {"ATZ;ATH", "ATZ\r\nATH", "AT\x01"}) {
    CModemLink link([](const ModemEvent&) {});
    ModemSettings s = settings_.modem;
    s.init = init;
    EXPECT_FALSE(link.Open(s).ok()) << init;
  }
  // Nothing reached the modem: it still answers as it started.
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Dial());
}

}  // namespace
}  // namespace dvr::server::test
