#pragma once
// Runs an Endpoint on the Qt event loop of the thread that owns it.
#include <QObject>
#include <QSocketNotifier>

#include "bus/bus.h"

namespace dvr::bus {

class BusNotifier : public QObject {
  Q_OBJECT
 public:
  explicit BusNotifier(Endpoint* endpoint, QObject* parent = nullptr)
      : QObject(parent), endpoint_(endpoint), notifier_(endpoint->fd(), QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { endpoint_->Dispatch(0); });
  }

 private:
  Endpoint* endpoint_;
  QSocketNotifier notifier_;
};

}  // namespace dvr::bus
