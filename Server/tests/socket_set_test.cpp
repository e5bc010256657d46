#include "socket_set.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace dvr::server {
namespace {

struct Pair {
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

bool Ready(const SocketSet& set) {
  pollfd p{set.fd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(SocketSet, HandsOutReadyReadsAndWritesOnlyWhileWanted) {
  std::vector<int> reads, writes;
  SocketSet set([&](int fd) { reads.push_back(fd); }, [&](int fd) { writes.push_back(fd); });
  ASSERT_GE(set.fd(), 0);
  Pair a, b;
  set.Watch(a.fd[0], false);
  set.Watch(b.fd[0], false);
  EXPECT_FALSE(Ready(set));  // nothing arrived, no write wanted
  ASSERT_EQ(write(b.fd[1], "x", 1), 1);
  ASSERT_TRUE(Ready(set));
  EXPECT_EQ(set.Dispatch(), 1);
  EXPECT_EQ(reads, std::vector<int>{b.fd[0]});
  EXPECT_TRUE(writes.empty());
  // Level-triggered: unread data is handed out again.
  reads.clear();
  set.Dispatch();
  EXPECT_EQ(reads, std::vector<int>{b.fd[0]});
  // Write readiness only while output is queued.
  set.Watch(a.fd[0], true);
  reads.clear();
  set.Dispatch();
  EXPECT_EQ(writes, std::vector<int>{a.fd[0]});
  set.Watch(a.fd[0], false);
  writes.clear();
  set.Dispatch();
  EXPECT_TRUE(writes.empty());
}

// A callback that drops other sockets of the same batch, one of whose numbers
// is taken again at once by a new socket: the dropped ones' events are not
// handed to anybody.
TEST(SocketSet, EventsOfSocketsDroppedInTheSameBatchAreNotHandedOut) {
  Pair a, b, c;
  std::vector<int> reads;
  int reused = -1;
  SocketSet* self = nullptr;
  SocketSet set(
      [&](int fd) {
        reads.push_back(fd);
        if (reads.size() > 1) return;
        for (int other : {a.fd[0], b.fd[0], c.fd[0]}) {
          if (other == fd) continue;
          self->Unwatch(other);
          if (reused < 0) {
            // The number is free for the next socket: a new one gets it.
            reused = other;
            const int fresh = dup(fd);
            ASSERT_GE(fresh, 0);
            ASSERT_EQ(dup2(fresh, other), other);
            close(fresh);
            self->Watch(other, false);
          }
        }
      },
      [](int) {});
  self = &set;
  for (Pair* p : {&a, &b, &c}) {
    set.Watch(p->fd[0], false);
    ASSERT_EQ(write(p->fd[1], "x", 1), 1);
  }
  EXPECT_EQ(set.Dispatch(), 3);
  ASSERT_EQ(reads.size(), 1u);
}

}  // namespace
}  // namespace dvr::server
