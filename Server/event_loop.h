#pragma once
// What the server core needs of the event loop that runs it: readiness of
// its sockets. Reads are always watched; writes only while output is queued.
namespace dvr::server {

class IEventLoop {
 public:
  virtual ~IEventLoop() = default;
  virtual void Watch(int fd, bool want_write) = 0;
  virtual void Unwatch(int fd) = 0;
};

}  // namespace dvr::server
