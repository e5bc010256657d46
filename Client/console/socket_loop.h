#pragma once
// The engine's sockets on the user-interface thread: a read notifier per
// socket, and a write notifier while its connect is under way or output
// waits.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>

#include "viewer/event_loop.h"

namespace dvr::client {

class QtSocketLoop : public QObject, public IEventLoop {
  Q_OBJECT
 public:
  using Callback = std::function<void(int fd)>;
  explicit QtSocketLoop(QObject* parent = nullptr) : QObject(parent) {}
  void SetHandlers(Callback onRead, Callback onWrite) {
    onRead_ = std::move(onRead);
    onWrite_ = std::move(onWrite);
  }
  void Watch(int fd, bool wantWrite) override;
  void Unwatch(int fd) override;
  void PauseReads(int fd, bool paused) override;
  // Queued to this object's thread; dropped if the loop goes first.
  void Post(std::function<void()> call) override {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  }

 private:
  struct Notifiers {
    std::unique_ptr<QSocketNotifier> read, write;
  };
  Callback onRead_, onWrite_;
  std::map<int, Notifiers> notifiers_;
};

}  // namespace dvr::client
