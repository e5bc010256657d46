#pragma once
// The server's sockets in one epoll set: the event loop waits on the set's
// single descriptor and, when it is readable, Dispatch() hands every ready
// socket to its callback. One wake-up serves all the viewers whose requests
// arrived together, and no wait walks every socket.
//
// Level-triggered: a socket stays ready until it is read or written. Each
// registration carries a generation, so an event taken in the same batch as
// an Unwatch (or a new socket on the same number) is never handed to the
// wrong connection.
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "event_loop.h"

namespace dvr::server {

class SocketSet : public IEventLoop {
 public:
  using Callback = std::function<void(int fd)>;
  SocketSet(Callback on_read, Callback on_write);
  ~SocketSet() override;
  SocketSet(const SocketSet&) = delete;
  SocketSet& operator=(const SocketSet&) = delete;

  // The descriptor to wait on (readable while a socket is ready); -1 when
  // the set could not be made.
  int fd() const { return epoll_fd_; }

  void Watch(int fd, bool want_write) override;
  void Unwatch(int fd) override;
  // Hands the sockets that are ready now to the callbacks; the number of
  // events taken.
  int Dispatch();

 private:
  struct Entry {
    uint32_t generation = 0;
    bool write = false;
  };
  Callback on_read_;
  Callback on_write_;
  int epoll_fd_ = -1;
  uint32_t next_generation_ = 0;
  std::unordered_map<int, Entry> watched_;
};

}  // namespace dvr::server
