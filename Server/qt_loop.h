#pragma once
// The server core's sockets on the Qt event loop: one read notifier per
// socket, and a write notifier while its output queue is not empty.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>

#include "event_loop.h"

namespace dvr::server {

class QtEventLoop : public QObject, public IEventLoop {
  Q_OBJECT
 public:
  using Callback = std::function<void(int fd)>;
  QtEventLoop(Callback on_read, Callback on_write, QObject* parent = nullptr)
      : QObject(parent), on_read_(std::move(on_read)), on_write_(std::move(on_write)) {}

  void Watch(int fd, bool want_write) override;
  void Unwatch(int fd) override;

 private:
  struct Notifiers {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
  };
  Callback on_read_;
  Callback on_write_;
  std::map<int, Notifiers> notifiers_;
};

}  // namespace dvr::server
