/*
 * Turns Qt socket notifiers into read and write callbacks for each descriptor, with one notifier
 * pair per descriptor kept in notifiers_.
 */
#include "console/socket_loop.h"

namespace dvr::client {

// Can be called again to change wantWrite; the read notifier is created once and kept. The write
// notifier exists only while there is something to send, because a writable socket would otherwise
// keep signalling.
void QtSocketLoop::Watch(int fd, bool wantWrite) {
  Notifiers& n = notifiers_[fd];
  if (!n.read) {
    n.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(n.read.get(), &QSocketNotifier::activated, this, [this, fd] {
      if (onRead_) onRead_(fd);
    });
  }
  if (wantWrite && !n.write) {
    n.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(n.write.get(), &QSocketNotifier::activated, this, [this, fd] {
      if (onWrite_) onWrite_(fd);
    });
  } else if (!wantWrite && n.write) {
    // Deleted later: this may run inside the notifier's own signal.
    n.write->setEnabled(false);
    n.write.release()->deleteLater();
  }
}

void QtSocketLoop::PauseReads(int fd, bool paused) {
  auto it = notifiers_.find(fd);
  if (it != notifiers_.end() && it->second.read) it->second.read->setEnabled(!paused);
}

// Unknown descriptors are ignored. Ownership is released before the map entry is erased, so a
// notifier that is still emitting is not destroyed under its own signal.
void QtSocketLoop::Unwatch(int fd) {
  auto it = notifiers_.find(fd);
  if (it == notifiers_.end()) return;
  for (auto* n : {it->second.read.release(), it->second.write.release()}) {
    if (!n) continue;
    n->setEnabled(false);
    n->deleteLater();
  }
  notifiers_.erase(it);
}

}  // namespace dvr::client
