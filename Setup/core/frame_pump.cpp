#include "frame_pump.h"

#include <chrono>
#include <cstdio>

namespace dvr::setup {

void RunEvent::Set() {
  {
    std::lock_guard g(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

void RunEvent::Reset() {
  std::lock_guard g(mu_);
  set_ = false;
}

bool RunEvent::IsSet() const {
  std::lock_guard g(mu_);
  return set_;
}

bool RunEvent::WaitSet(const std::function<bool()>& stop) {
  std::unique_lock g(mu_);
  cv_.wait(g, [&] { return set_ || stop(); });
  return !stop();
}

void RunEvent::Wake() {
  { std::lock_guard g(mu_); }
  cv_.notify_all();
}

// What the thread shares with its owner; kept alive by both, so a thread left
// behind by a stop that timed out never touches freed memory.
struct CFramePump::Shared {
  Shared(board::CDirector& b, int ch, std::shared_ptr<RunEvent> r) : board(b), channel(ch), run(std::move(r)) {}
  board::CDirector& board;
  const int channel;
  const std::shared_ptr<RunEvent> run;
  std::atomic<bool> stop{false};
  // Lock order: deliver_mu before the callback's own locks; state_mu is a leaf.
  std::mutex deliver_mu;  // the callback, and each call of it
  Callback callback;
  std::atomic<uint64_t> delivered{0};
  std::mutex state_mu;
  std::condition_variable state_cv;
  int state = 0;  // 0 created, 1 running, 99 ended
};

CFramePump::CFramePump(board::CDirector& board, int channel, int width, int height, std::shared_ptr<RunEvent> run)
    : board_(board), channel_(channel), width_(width), height_(height), run_(std::move(run)),
      shared_(std::make_shared<Shared>(board_, channel_, run_)) {}

CFramePump::~CFramePump() { Stop(); }

void CFramePump::Start(Callback callback) {
  if (thread_.joinable()) return;
  {
    std::lock_guard g(shared_->deliver_mu);
    shared_->callback = std::move(callback);
  }
  thread_ = std::thread(&CFramePump::Run, shared_);
  std::unique_lock g(shared_->state_mu);
  shared_->state_cv.wait_for(g, std::chrono::seconds(5), [&] { return shared_->state != 0; });
}

void CFramePump::Run(std::shared_ptr<Shared> s) {
  {
    std::lock_guard g(s->state_mu);
    s->state = 1;
  }
  s->state_cv.notify_all();
  const auto stopped = [&] { return s->stop.load(); };
  while (s->run->WaitSet(stopped)) {
    uint8_t* picture = nullptr;
    uint8_t* stream = nullptr;
    uint32_t length = 0;
    uint8_t key = 0;
    const uint32_t r = s->board.LockWait4GetImageAddr(static_cast<uint32_t>(s->channel), &picture, &stream, &length, &key);
    if (r != 0 || picture == nullptr) {
      // No frame (not capturing, cancelled, timed out): a short pause, so a
      // board that refuses at once is not asked in a tight loop.
      std::unique_lock g(s->state_mu);
      s->state_cv.wait_for(g, std::chrono::milliseconds(5), stopped);
      continue;
    }
    {
      std::lock_guard g(s->deliver_mu);
      if (!s->stop && s->callback) {
        s->callback(picture, s->channel);
        s->delivered.fetch_add(1, std::memory_order_relaxed);
      }
    }
    s->board.UnLockWait4GetImageAddr(static_cast<uint32_t>(s->channel));
  }
  {
    std::lock_guard g(s->state_mu);
    s->state = 99;
  }
  s->state_cv.notify_all();
}

bool CFramePump::Stop() {
  if (!thread_.joinable()) return true;
  shared_->stop = true;
  shared_->run->Wake();
  { std::lock_guard g(shared_->state_mu); }
  shared_->state_cv.notify_all();
  board_.CancelLockWait4GetImageAddr(static_cast<uint32_t>(channel_));
  {
    // Waits for a frame in hand; afterwards the callback is gone for good.
    std::lock_guard g(shared_->deliver_mu);
    shared_->callback = nullptr;
  }
  std::unique_lock g(shared_->state_mu);
  const bool ended = shared_->state_cv.wait_for(g, std::chrono::milliseconds(kStopTimeoutMs),
                                                [&] { return shared_->state == 99; });
  g.unlock();
  if (ended) {
    thread_.join();
  } else {
    std::fprintf(stderr, "Setup: the frame pump of channel %d did not stop in %lld ms; it is left to end\n",
                 channel_ + 1, static_cast<long long>(kStopTimeoutMs));
    thread_.detach();
  }
  return ended;
}

uint64_t CFramePump::delivered() const { return shared_->delivered.load(std::memory_order_relaxed); }

}  // namespace dvr::setup
