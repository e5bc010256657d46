/*
 * Keeps the epoll set and a map of descriptors in step. Watch() adds or changes an entry,
 * Unwatch() drops it, and Dispatch() looks an event's descriptor up in the map again just before
 * each callback.
 */
#include "socket_set.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace dvr::server {
namespace {

// Generation in the high half, descriptor in the low: fd 7 of generation 3 gives 0x300000007.
uint64_t Key(int fd, uint32_t generation) { return uint64_t(generation) << 32 | uint32_t(fd); }

}  // namespace

SocketSet::SocketSet(Callback on_read, Callback on_write)
    : on_read_(std::move(on_read)), on_write_(std::move(on_write)), epoll_fd_(epoll_create1(EPOLL_CLOEXEC)) {}

SocketSet::~SocketSet() {
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

void SocketSet::Watch(int fd, bool want_write) {
  if (epoll_fd_ < 0 || fd < 0) return;
  auto it = watched_.find(fd);
  if (it != watched_.end() && it->second.write == want_write) return;  // nothing changes
  epoll_event ev{};
  ev.events = EPOLLIN | (want_write ? EPOLLOUT : 0u);
  if (it == watched_.end()) {
    const Entry e{++next_generation_, want_write};
    ev.data.u64 = Key(fd, e.generation);
    // Recorded only once epoll accepts it, so after a failure the next Watch() tries the add
    // again.
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) == 0) watched_.emplace(fd, e);
    return;
  }
  ev.data.u64 = Key(fd, it->second.generation);
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) == 0) it->second.write = want_write;
}

// Call before closing fd: a leftover entry would make Watch() on a reused number skip the add.
void SocketSet::Unwatch(int fd) {
  auto it = watched_.find(fd);
  if (it == watched_.end()) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  watched_.erase(it);
}

int SocketSet::Dispatch() {
  if (epoll_fd_ < 0) return 0;
  epoll_event events[64];
  const int n = epoll_wait(epoll_fd_, events, 64, 0);
  for (int i = 0; i < n; ++i) {
    const int fd = int(uint32_t(events[i].data.u64));
    const uint32_t generation = uint32_t(events[i].data.u64 >> 32);
    const uint32_t what = events[i].events;
    // Each callback may drop sockets (this one or others of the batch).
    auto live = [&] {
      const auto it = watched_.find(fd);
      return it != watched_.end() && it->second.generation == generation;
    };
    if ((what & (EPOLLIN | EPOLLHUP | EPOLLERR)) && live()) on_read_(fd);
    // Looked up afresh because on_read_ may have unwatched fd or turned its write interest off.
    if ((what & (EPOLLOUT | EPOLLERR)) && live() && watched_.at(fd).write) on_write_(fd);
  }
  return n > 0 ? n : 0;
}

}  // namespace dvr::server
