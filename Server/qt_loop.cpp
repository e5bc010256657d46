/*
 * Lets Qt's event loop wait on the epoll descriptor and call Dispatch when it is readable; without
 * a descriptor nothing is watched.
 */
#include "qt_loop.h"

namespace dvr::server {

QtEventLoop::QtEventLoop(Callback on_read, Callback on_write, QObject* parent)
    : QObject(parent), set_(std::move(on_read), std::move(on_write)) {
  if (set_.fd() < 0) return;
  ready_ = std::make_unique<QSocketNotifier>(set_.fd(), QSocketNotifier::Read);
  connect(ready_.get(), &QSocketNotifier::activated, this, [this] { set_.Dispatch(); });
}

}  // namespace dvr::server
