#include "qt_loop.h"

namespace dvr::server {

void QtEventLoop::Watch(int fd, bool want_write) {
  Notifiers& n = notifiers_[fd];
  if (!n.read) {
    n.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(n.read.get(), &QSocketNotifier::activated, this, [this, fd] { on_read_(fd); });
  }
  if (want_write && !n.write) {
    n.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(n.write.get(), &QSocketNotifier::activated, this, [this, fd] { on_write_(fd); });
  }
  if (n.write) n.write->setEnabled(want_write);
}

void QtEventLoop::Unwatch(int fd) {
  auto it = notifiers_.find(fd);
  if (it == notifiers_.end()) return;
  // Deleted later: the notifier may be the one whose signal is running.
  if (it->second.read) {
    it->second.read->setEnabled(false);
    it->second.read.release()->deleteLater();
  }
  if (it->second.write) {
    it->second.write->setEnabled(false);
    it->second.write.release()->deleteLater();
  }
  notifiers_.erase(it);
}

}  // namespace dvr::server
