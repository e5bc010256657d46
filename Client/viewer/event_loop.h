#pragma once
// What the viewer's engine needs of the loop that runs it: readiness of its
// sockets. Reads are watched unless paused (what an image connection read
// already waits aside up to its bound); writes while a connect is under way
// or output is queued. The main window runs it with socket notifiers, the
// tests with poll(). Worker threads hand work to that thread with Post.
#include <functional>

namespace dvr::client {

class IEventLoop {
 public:
  virtual ~IEventLoop() = default;
  virtual void Watch(int fd, bool wantWrite) = 0;
  virtual void Unwatch(int fd) = 0;
  // Stops or starts again the watching of a watched socket's reads.
  virtual void PauseReads(int fd, bool paused) = 0;
  // Runs `call` on the loop's thread later. Any thread.
  virtual void Post(std::function<void()> call) = 0;
};

}  // namespace dvr::client
