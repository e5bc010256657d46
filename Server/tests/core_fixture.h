#pragma once
// A server core on a poll loop in the test's own thread, with a counting
// encoder and a shared block in ordinary memory.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "live/live_messages.h"
#include "server_core.h"
#include "socket_set.h"
#include "testing/free_port.h"
#include "viewer_client.h"

namespace dvr::server::test {

// The server's own socket set, waited on as the program's loop waits on it.
class PollLoop : public IEventLoop {
 public:
  PollLoop() : set_([this](int fd) { core_->OnReadable(fd); }, [this](int fd) { core_->OnWritable(fd); }) {}
  void Watch(int fd, bool want_write) override { set_.Watch(fd, want_write); }
  void Unwatch(int fd) override { set_.Unwatch(fd); }
  void Pump(CServerCore& core, int timeout_ms) {
    core_ = &core;
    pollfd p{set_.fd(), POLLIN, 0};
    poll(&p, 1, timeout_ms);
    set_.Dispatch();
    core.Tick();
  }

 private:
  CServerCore* core_ = nullptr;
  SocketSet set_;
};

// Output: u32 frame number, u32 camera, then filler; every `interval`-th is a key frame.
class CountingEncoder final : public CVelmarEncoder {
 public:
  CountingEncoder(int camera, size_t size, int interval) : camera_(camera), size_(size), interval_(interval) {}
  bool Open(int, int, int, int, int) override { return true; }
  int Encode(const std::uint8_t*, std::uint8_t* out, std::size_t cap, std::uint32_t* size, std::uint8_t* key,
             int) override {
    if (cap < size_) return *size = 0, *key = 0, 0;
    std::memset(out, 0xAB, size_);
    std::memcpy(out, &n_, 4);
    std::memcpy(out + 4, &camera_, 4);
    *size = uint32_t(size_);
    *key = n_ % interval_ == 0;
    ++n_;
    return 1;
  }
  bool EndEncode(int) override { return true; }
  void Release() override { delete this; }
  bool SetOption(int) override { return true; }

 private:
  uint32_t n_ = 0;
  int camera_;
  size_t size_;
  int interval_;
};

using ::dvr::testing::FreePortPair;
using ::dvr::testing::PortStart;
using ::dvr::testing::PortTaken;
using ::dvr::testing::StartOnFreePortPair;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(settings_.accounts.id[3], "admin");
    std::strcpy(settings_.accounts.password[3], "1234");
    std::strcpy(settings_.accounts.id[4], "oper");
    std::strcpy(settings_.accounts.password[4], "pw");
    std::strcpy(settings_.accounts.id[5], "nopass");  // a row without a password
    for (int c = 0; c < 16; ++c) {
      settings_.cameras[c].size_index = 2;
      settings_.cameras[c].codec = 1;
      std::snprintf(settings_.cameras[c].title, 32, "Cam %d", c + 1);
    }
    settings_.cameras[1].audio_enable = 1;
    settings_.cameras[1].audio_rate = 0;  // 8000 bytes a second
  }
  void TearDown() override { core_.reset(); }

  void StartCore() {
    ServerHooks hooks;
    hooks.post_to_recorder = [this](uint32_t m, uint64_t w, int64_t l) { posted_.push_back({m, w, l}); };
    hooks.create_encoder = [this](int) -> CVelmarEncoder* {
      if (no_encoders_) return nullptr;
      const int camera = encoders_made_++;
      return new CountingEncoder(camera, frame_bytes_, key_interval_);
    };
    hooks.reload_accounts = [this](AccountTable* t) {
      *t = settings_.accounts;
      return true;
    };
    hooks.server_name = [] { return std::string("Front office"); };
    core_ = std::make_unique<CServerCore>(settings_, loop_, clock_, hooks);
    port_ = StartOnFreePortPair([this](uint32_t port) {
      const Status s = core_->Listen(port, "127.0.0.1");
      if (s.ok()) return PortStart::kStarted;
      EXPECT_TRUE(PortTaken(s.message())) << s.message();
      return PortTaken(s.message()) ? PortStart::kTaken : PortStart::kFailed;
    });
    ASSERT_NE(port_, 0u) << "the core found no port pair to listen on";
    view_.assign(live::kMapFileSize, 0);
    if (mapped_) core_->SetSharedMemory(view_.data(), view_.size());
  }

  void Pump() { loop_.Pump(*core_, 2); }
  // Pumps the core and polls the viewers until done() or five seconds pass.
  bool Until(const std::function<bool()>& done, std::vector<TestViewer*> viewers = {}) {
    return WaitFor(done, [&] {
      Pump();
      for (auto* v : viewers) v->Poll();
    }, 5000);
  }
  // Connects, logs in and waits for the reply; returns its status word.
  uint32_t LogIn(TestViewer& v, const std::string& id, const std::string& pw, bool audio = true) {
    EXPECT_TRUE(v.ConnectImage(port_));
    if (audio) {
      EXPECT_TRUE(v.ConnectAudio(port_ + 1));
    }
    v.Login(id, pw);
    uint32_t status = 0;
    Until([&] {
      for (auto& m : v.image)
        if (m.header.command == net::NETCMD_LOGIN) status = m.header.sub;
      if (status) return true;
      // Refusals are delayed; time moves on the virtual clock.
      clock_.Advance(100);
      return false;
    }, {&v});
    v.image.clear();
    return status;
  }
  void Frame(int camera, int state = 0) { core_->OnLiveVideo(352 * 240 * 2, camera + 16 * state); }
  int DoneCount(uint32_t msg) const {
    int n = 0;
    for (auto& p : posted_) n += p.msg == msg;
    return n;
  }

  struct Posted {
    uint32_t msg;
    uint64_t w;
    int64_t l;
  };
  ServerSettings settings_;
  PollLoop loop_;
  VirtualClock clock_;
  std::unique_ptr<CServerCore> core_;
  std::vector<uint8_t> view_;
  bool mapped_ = true;
  uint32_t port_ = 0;
  std::vector<Posted> posted_;
  int encoders_made_ = 0;
  bool no_encoders_ = false;  // the encoder library gives none
  size_t frame_bytes_ = 1000;
  int key_interval_ = 5;
};

}  // namespace dvr::server::test
