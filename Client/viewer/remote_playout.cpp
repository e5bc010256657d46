/*
 * Hands control from a frame event to a playing thread. The frame wait thread checks the queue on
 * an event and starts a playout thread if there is none; that one repeats the step hook until told
 * to stop. Both sleep on one condition variable, so wakers use notify_all and each waiter tests
 * its own flag.
 */
#include "viewer/remote_playout.h"

#include <chrono>

namespace dvr::client {

void CPlayoutThreads::StartFrameWait() {
  StopFrameWait();
  std::unique_lock<std::mutex> g(mu_);
  stopWait_ = false;
  startBlocked_ = false;
  frameEvent_ = true;
  firstLook_ = false;
  frameWait_ = std::thread([this] { FrameWaitThread(); });
  wake_.wait(g, [this] { return firstLook_; });
}

void CPlayoutThreads::StopFrameWait() {
  std::thread wait;
  {
    std::lock_guard<std::mutex> g(mu_);
    stopWait_ = true;
    startBlocked_ = true;
    frameEvent_ = false;
    // Moved out so that the join runs without mu_, which the ending thread still has to take.
    wait = std::move(frameWait_);
  }
  wake_.notify_all();
  // The frame wait thread waits for nothing but its events and the trim of
  // the queue: it ends at once.
  if (wait.joinable()) wait.join();
  // Comes last, because a frame wait thread still running could start a new playout after this
  // stop.
  StopPlayout();
}

void CPlayoutThreads::SignalFrame() {
  {
    std::lock_guard<std::mutex> g(mu_);
    startBlocked_ = false;
    frameEvent_ = true;
  }
  wake_.notify_all();
}

bool CPlayoutThreads::playoutExists() const {
  std::lock_guard<std::mutex> g(mu_);
  return playout_.joinable();
}

bool CPlayoutThreads::frameWaitRunning() const {
  std::lock_guard<std::mutex> g(mu_);
  return frameWait_.joinable();
}

void CPlayoutThreads::FrameWaitThread() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopWait_ || frameEvent_; });
    if (stopWait_) break;
    frameEvent_ = false;
    lock.unlock();
    const bool head = hooks_.headIsKeyFrame();
    lock.lock();
    if (!firstLook_) {
      firstLook_ = true;
      wake_.notify_all();
    }
    if (stopWait_) break;
    // A playout that ended by itself stays joinable, so no new one starts until StopPlayout has
    // joined it.
    if (head && !playout_.joinable() && !startBlocked_) StartPlayoutLocked();
  }
  // Set here too for a stop that came before the first look, or StartFrameWait would go on
  // waiting.
  firstLook_ = true;
  wake_.notify_all();
}

void CPlayoutThreads::StartPlayoutLocked() {
  stopPlayout_ = false;
  running_ = true;
  playout_ = std::thread([this] { PlayoutThread(); });
}

void CPlayoutThreads::PlayoutThread() {
  for (;;) {
    const int32_t delay = hooks_.step();
    std::unique_lock<std::mutex> lock(mu_);
    if (stopPlayout_ || delay == kStopped) return;
    if (delay > 0)
      wake_.wait_for(lock, std::chrono::milliseconds(delay), [this] { return stopPlayout_; });
    if (stopPlayout_) return;
  }
}

void CPlayoutThreads::StopPlayout() {
  // A second caller waits here until the first has joined, so the thread is over when either
  // returns.
  std::lock_guard<std::mutex> joiner(playoutJoin_);
  std::thread t;
  {
    std::lock_guard<std::mutex> g(mu_);
    stopPlayout_ = true;
    running_ = false;
    t = std::move(playout_);
  }
  wake_.notify_all();
  if (t.joinable()) t.join();
}

}  // namespace dvr::client
