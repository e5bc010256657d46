#pragma once
// A message shown after the event that found its cause, once however often
// the cause is found before it shows or while it shows: one box at a time.
// Owned by `context` (or by something it owns), whose thread shows it; a
// showing still queued when `context` goes is dropped.
#include <QObject>
#include <functional>
#include <utility>

namespace dvr::ui {

class QueuedOnce {
 public:
  QueuedOnce(QObject* context, std::function<void()> show) : context_(context), show_(std::move(show)) {}
  QueuedOnce(const QueuedOnce&) = delete;
  QueuedOnce& operator=(const QueuedOnce&) = delete;

  void Post() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        context_,
        [this] {
          show_();
          pending_ = false;
        },
        Qt::QueuedConnection);
  }

 private:
  QObject* context_;
  std::function<void()> show_;
  bool pending_ = false;
};

}  // namespace dvr::ui
