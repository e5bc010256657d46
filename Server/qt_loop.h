#pragma once
// The server core's sockets on the Qt event loop: one read notifier on the
// epoll set that holds them all (socket_set.h).
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "socket_set.h"

namespace dvr::server {

class QtEventLoop : public QObject, public IEventLoop {
  Q_OBJECT
 public:
  using Callback = SocketSet::Callback;
  QtEventLoop(Callback on_read, Callback on_write, QObject* parent = nullptr);

  void Watch(int fd, bool want_write) override { set_.Watch(fd, want_write); }
  void Unwatch(int fd) override { set_.Unwatch(fd); }

 private:
  SocketSet set_;
  std::unique_ptr<QSocketNotifier> ready_;
};

}  // namespace dvr::server
