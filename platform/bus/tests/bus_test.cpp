#include "bus/bus.h"
#include "base/file_lock.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dvr::bus {
namespace {

namespace fs = std::filesystem;

enum : uint32_t {
  kOrdered = 100,   // post: wparam = thread << 32 | n
  kCheck = 200,     // send: 1 when every thread's posts came in order
  kCallBack = 500,  // post: child sends kFromChild to the sender
  kFromChild = 600,
  kToChild = 700,
  kChildGot = 800,  // send: the result the child's own send received
  kEcho = 850,      // send: wparam back
  kQuit = 900,
};

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = dvr::testing::NewTempFolder("bus_test");
    fs::permissions(dir_, fs::perms::owner_all);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts a child process that serves an endpoint; returns its handle.
  Handle StartChild() {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    child_ = fork();
    if (child_ == 0) {
      close(p[0]);
      Status st;
      auto e = Endpoint::Create(dir_, &st);
      if (!e) _exit(2);
      std::map<uint64_t, uint64_t> next;  // thread -> next expected n
      bool in_order = true;
      int64_t child_got = -1;
      bool quit = false;
      e->SetHandler([&](const BusMessage& m) -> int64_t {
        switch (m.msg) {
          case kOrdered: {
            uint64_t& want = next[m.wparam >> 32];
            if ((m.wparam & 0xFFFFFFFF) != want) in_order = false;
            want = (m.wparam & 0xFFFFFFFF) + 1;
            return 0;
          }
          case kCheck: return in_order ? int64_t(next.size()) : -1;
          case kCallBack: child_got = e->Send(m.from, kFromChild, 0, 0, 5000).value_or(-2); return 0;
          case kToChild: return 7;
          case kEcho: return int64_t(m.wparam);
          case kChildGot: return child_got;
          case kQuit: quit = true; return 0;
        }
        return 0;
      });
      const Handle h = e->handle();
      if (write(p[1], &h, sizeof(h)) != sizeof(h)) _exit(3);
      while (!quit) e->Dispatch(100);
      _exit(0);
    }
    close(p[1]);
    Handle h = 0;
    EXPECT_EQ(read(p[0], &h, sizeof(h)), ssize_t(sizeof(h)));
    close(p[0]);
    return h;
  }

  fs::path dir_;
  pid_t child_ = -1;
};

TEST_F(BusTest, PostsFromManyThreadsArriveInOrderPerSender) {
  const Handle child = StartChild();
  Status st;
  auto me = Endpoint::Create(dir_, &st);
  ASSERT_TRUE(me) << st.message();
  std::vector<std::thread> threads;
  for (uint64_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (uint64_t n = 0; n < 200; ++n) {
        // A full queue refuses the post; the sender tries again.
        while (!me->Post(child, kOrdered, t << 32 | n, 0)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(me->Send(child, kCheck, 0, 0, 5000), std::optional<int64_t>(4));
  EXPECT_EQ(me->PeerPid(child), child_);
}

TEST_F(BusTest, SendIsAnsweredWhileTheOtherSideIsItselfSending) {
  const Handle child = StartChild();
  Status st;
  auto me = Endpoint::Create(dir_, &st);
  ASSERT_TRUE(me);
  pid_t seen_pid = 0;
  me->SetHandler([&](const BusMessage& m) -> int64_t {
    seen_pid = m.pid;
    return m.msg == kFromChild && m.sent ? 6 : 0;
  });
  // The child starts sending to us; we send to it before serving anything.
  ASSERT_TRUE(me->Post(child, kCallBack, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The child waits in its own send to us and still answers ours.
  EXPECT_EQ(me->Send(child, kToChild, 0, 0, 5000), std::optional<int64_t>(7));
  for (int i = 0; i < 50 && seen_pid == 0; ++i) me->Dispatch(100);
  EXPECT_EQ(seen_pid, child_);  // the kernel's pid of the sender
  // The child's send returns once it reads our answer; a request of ours that
  // came in beside that answer may still be served inside its send, before
  // the answer is read (-1, nothing got yet), and is asked again.
  std::optional<int64_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each ask waits for the child's answer, so the loop yields to it.
  while ((got = me->Send(child, kChildGot, 0, 0, 5000)) == std::optional<int64_t>(-1) &&
         std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(got, std::optional<int64_t>(6));
  EXPECT_TRUE(me->Post(child, kQuit, 0, 0));
}

// Served on its own thread, an endpoint handles what arrives while its owner
// is busy, answers a peer that sends to it while it is itself sending to
// that peer, and lets several threads send at once, each getting its own
// answer.
TEST_F(BusTest, EndpointServedOnItsOwnThreadAnswersWhileItsOwnerIsBusy) {
  const Handle child = StartChild();
  Status st;
  auto me = Endpoint::Create(dir_, &st);
  ASSERT_TRUE(me) << st.message();
  std::atomic<pid_t> seen_pid{0};
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<bool> on_owner{false};
  ASSERT_TRUE(me->ServeOnOwnThread([&](const BusMessage& m) -> int64_t {
    if (std::this_thread::get_id() == owner) on_owner = true;
    seen_pid = m.pid;
    return m.msg == kFromChild && m.sent ? 6 : 0;
  }));
  EXPECT_TRUE(me->servingOnOwnThread());
  EXPECT_FALSE(me->ServeOnOwnThread([](const BusMessage&) -> int64_t { return 0; }));
  // The child sends to us while we send to it; nobody here dispatches.
  ASSERT_TRUE(me->Post(child, kCallBack, 0, 0));
  EXPECT_EQ(me->Send(child, kToChild, 0, 0, 5000), std::optional<int64_t>(7));
  std::vector<std::thread> senders;
  std::atomic<int> right{0};
  for (uint64_t t = 1; t <= 4; ++t) {
    senders.emplace_back([&, t] {
      for (uint64_t n = 0; n < 50; ++n)
        right += me->Send(child, kEcho, t * 1000 + n, 0, 5000) == std::optional<int64_t>(int64_t(t * 1000 + n));
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(right.load(), 200);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen_pid.load() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(seen_pid.load(), child_);
  EXPECT_FALSE(on_owner.load());
  EXPECT_EQ(me->Send(child, kChildGot, 0, 0, 5000), std::optional<int64_t>(6));
  EXPECT_TRUE(me->Post(child, kQuit, 0, 0));
  me.reset();  // its thread ends with it
}

TEST_F(BusTest, UnansweredAndUnreachablePeersFailWithinTheTimeOut) {
  Status st;
  auto me = Endpoint::Create(dir_, &st);
  auto silent = Endpoint::Create(dir_, &st);  // never dispatched
  ASSERT_TRUE(me && silent);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(me->Send(silent->handle(), kToChild, 0, 0, 100).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(me->Post(12345, kToChild, 0, 0));
  EXPECT_FALSE(me->Send(12345, kToChild, 0, 0, 100).has_value());
  EXPECT_EQ(me->PeerPid(12345), 0);
  // Posts to the silent endpoint wait for it and arrive later, in order,
  // after the send that timed out.
  std::vector<uint64_t> got;
  silent->SetHandler([&](const BusMessage& m) -> int64_t {
    got.push_back(m.wparam);
    return 0;
  });
  ASSERT_TRUE(me->Post(silent->handle(), 1, 1, 0));
  ASSERT_TRUE(me->Post(silent->handle(), 1, 2, 0));
  while (silent->Dispatch(100) > 0) {
  }
  EXPECT_EQ(got, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(fs::status(dir_ / std::to_string(me->handle())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

// How many flock requests wait for the lock file `path` (/proc/locks marks them "->").
int LockWaiters(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  const std::string ino = ":" + std::to_string(st.st_ino);
  std::ifstream in("/proc/locks");
  int waiting = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" -> ") == std::string::npos) continue;
    std::istringstream fields(line);
    for (std::string f; fields >> f;)
      if (f.size() > ino.size() && f.compare(f.size() - ino.size(), ino.size(), ino) == 0) ++waiting;
  }
  return waiting;
}

// A socket named like an endpoint, bound but not listening (as an endpoint
// is between its bind and its listen).
int BoundSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  return fd;
}

// A process killed with its endpoint open leaves the endpoint's socket; the
// sweep removes such sockets and nothing else: not a live endpoint, nor a
// file of another kind or name.
TEST_F(BusTest, TheSweepRemovesTheEndpointsOfEndedProcessesOnly) {
  Status st;
  auto live = Endpoint::Create(dir_, &st);
  ASSERT_TRUE(live) << st.message();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  child_ = fork();
  if (child_ == 0) {
    Status s;
    auto e = Endpoint::Create(dir_, &s);
    const Handle h = e ? e->handle() : 0;
    if (write(p[1], &h, sizeof h) != sizeof h) _exit(3);
    pause();
    _exit(0);
  }
  Handle stale = 0;
  ASSERT_EQ(read(p[0], &stale, sizeof stale), ssize_t(sizeof stale));
  ASSERT_NE(stale, 0u);
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
  child_ = 0;
  close(p[0]);
  close(p[1]);
  ASSERT_TRUE(fs::exists(dir_ / std::to_string(stale)));
  std::ofstream(dir_ / "12345") << "not a socket";
  const int other = BoundSocket(dir_ / "other");

  EXPECT_EQ(RemoveStaleEndpoints(dir_), 1);
  EXPECT_FALSE(fs::exists(dir_ / std::to_string(stale)));
  EXPECT_TRUE(fs::exists(dir_ / std::to_string(live->handle())));
  EXPECT_TRUE(fs::exists(dir_ / "12345"));
  EXPECT_TRUE(fs::exists(dir_ / "other"));
  close(other);
  // The live one still answers.
  auto sender = Endpoint::Create(dir_, &st);
  ASSERT_TRUE(sender && sender->Post(live->handle(), kEcho, 7, 0));
  uint64_t got = 0;
  live->SetHandler([&](const BusMessage& m) -> int64_t {
    got = m.wparam;
    return 0;
  });
  EXPECT_TRUE(WaitFor([&] { return live->Dispatch(10) > 0 || got != 0; }));
  EXPECT_EQ(got, 7u);
}

// An endpoint being made (named, not yet listening) is never taken for a
// stale one: the sweep waits while it is made, and no endpoint is made while
// a sweep runs.
TEST_F(BusTest, TheSweepAndTheMakingOfAnEndpointWaitForEachOther) {
  const fs::path lock = dir_ / "bus.lock";
  {
    std::optional<FileLock> making;
    making.emplace(lock, FileLock::Mode::kShared);
    ASSERT_TRUE(making->locked());
    const int fd = BoundSocket(dir_ / "4242");
    std::atomic<int> removed{-1};
    std::thread sweep([&] { removed = RemoveStaleEndpoints(dir_); });
    const bool waited = WaitFor([&] { return LockWaiters(lock) > 0; });
    ASSERT_EQ(listen(fd, 4), 0);
    making.reset();
    sweep.join();
    EXPECT_TRUE(waited) << "the sweep did not wait for the endpoint being made";
    EXPECT_EQ(removed.load(), 0);
    EXPECT_TRUE(fs::exists(dir_ / "4242"));
    close(fd);
  }
  std::optional<FileLock> sweeping;
  sweeping.emplace(lock);
  ASSERT_TRUE(sweeping->locked());
  std::atomic<bool> made{false};
  std::unique_ptr<Endpoint> e;
  std::thread create([&] {
    Status st;
    e = Endpoint::Create(dir_, &st);
    made = true;
  });
  const bool waited = WaitFor([&] { return LockWaiters(lock) > 0; });
  const bool early = made.load();
  sweeping.reset();
  create.join();
  EXPECT_TRUE(waited && !early) << "an endpoint was made while a sweep ran";
  EXPECT_TRUE(e);
}

}  // namespace
}  // namespace dvr::bus
