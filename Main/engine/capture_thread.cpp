/*
 * Runs one worker thread that takes frames from the board to the recording pipeline until it is
 * told to stop. SetConfig and Init come before Start, because the worker uses the store pointer,
 * format and camera number without checking them. The worker changes its running state under mu_
 * and announces it through cv_, which is how Start learns that it runs and Stop that it has left.
 */
#include "capture_thread.h"

#include <pthread.h>

#include <chrono>
#include <string>
#include <system_error>

namespace dvr::engine {

namespace {
// Real-time steps of the stop handshake (not recording timing).
constexpr auto kStopStep = std::chrono::milliseconds(5);
constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(1);
}  // namespace

CCaptureThread::CCaptureThread(Clock& clock, FrameSource& source, bool tv_out_board_present)
    : clock_(clock), source_(source), tvOutBoard_(tv_out_board_present) {}

CCaptureThread::~CCaptureThread() { Stop(); }

bool CCaptureThread::SetConfig(const CaptureConfig& config, CFramePipeline* store) {
  // Formats 1 to 3 are accepted; 0 means the camera has no capture.
  if (!store || config.format == 0 || config.format > 3) return false;
  config_ = config;
  store_ = store;
  return true;
}

bool CCaptureThread::Init(int camera) {
  camera_ = camera;
  // Clears what an earlier Stop left behind; otherwise a new Start would create a worker that sees
  // stop_ and leaves at once.
  stop_ = false;
  running_ = kStateNotRunning;
  return true;
}

bool CCaptureThread::Start() {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock l(mu_);
  cv_.wait_for(l, kStartWait, [this] { return running_ != kStateNotRunning; });
  return true;
}

void CCaptureThread::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  std::unique_lock l(mu_);
  while (running_ != kStateLeft && running_ != kStateNotRunning) {
    source_.CancelLockWait4GetImageAddr(static_cast<uint32_t>(camera_));
    cv_.wait_for(l, kStopStep, [this] { return running_ == kStateLeft; });
  }
  // The worker needs mu_ to publish its state, so holding it across join would deadlock if the
  // worker has not got that far yet.
  l.unlock();
  thread_.join();
}

void CCaptureThread::Run() {
  const std::string name = "capture " + std::to_string(camera_ + 1);
  pthread_setname_np(pthread_self(), name.c_str());
  {
    std::lock_guard l(mu_);
    running_ = stop_ ? kStateLeft : kStateRunning;
  }
  cv_.notify_all();
  const uint32_t camera = static_cast<uint32_t>(camera_);
  while (!stop_) {
    uint8_t* picture = nullptr;
    uint8_t* stream = nullptr;
    uint32_t stream_length = 0;
    uint8_t key = 0;
    if (source_.LockWait4GetImageAddr(camera, &picture, &stream, &stream_length, &key) != 0) {
      // No frame (cancelled, not capturing or timed out): do not spin.
      if (!stop_) std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    if (config_.overlay && !tvOutBoard_ && picture)
      config_.overlay->DrawFrame(camera_, picture, static_cast<int>(config_.width), static_cast<int>(config_.height));
    FrameRef frame;
    frame.camera = static_cast<uint8_t>(camera_);
    frame.width = config_.width;
    frame.height = config_.height;
    frame.picture = picture;
    frame.keyFrame = key;
    frame.stream = stream;
    frame.streamLength = stream_length;
    frame.format = config_.format;
    frame.stamp = source_.FrameStamp(camera);
    if (picture || stream) store_->ProcessFrame(frame, clock_.LocalTime());
    // ProcessFrame gets pointers into the locked frame, so the unlock has to follow it.
    source_.UnLockWait4GetImageAddr(camera);
    ++frames_;
  }
  {
    std::lock_guard l(mu_);
    running_ = kStateLeft;
  }
  cv_.notify_all();
}

}  // namespace dvr::engine
