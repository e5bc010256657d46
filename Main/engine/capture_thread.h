#pragma once
// One worker per camera with a capture format: waits in the board until the
// camera's next frame is locked, draws it into the live overlay, hands it with
// its capture time to the recording pipeline, and gives it back to the board.
//
// Threads: Start and Stop run on the owner's thread; the worker only reads
// the command and writes the running state (both atomic).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "frame_pipeline.h"

namespace dvr::engine {

// The board's frame locking operations.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // 0 when a frame is locked.
  virtual uint32_t LockWait4GetImageAddr(uint32_t camera, uint8_t** picture, uint8_t** stream,
                                         uint32_t* stream_length, uint8_t* key_frame) = 0;
  virtual void UnLockWait4GetImageAddr(uint32_t camera) = 0;
  virtual void CancelLockWait4GetImageAddr(uint32_t camera) = 0;
  // The board's own capture stamp (seconds) of the frame locked last;
  // negative when it has none.
  virtual double FrameStamp(uint32_t /*camera*/) { return -1; }
};

// The live-video overlay (drawn from the capture threads).
class OverlaySink {
 public:
  virtual ~OverlaySink() = default;
  virtual void DrawFrame(int camera, const uint8_t* picture, int width, int height) = 0;
};

struct CaptureConfig {
  uint8_t format = 0;
  uint32_t width = 0, height = 0;
  OverlaySink* overlay = nullptr;
};

class CCaptureThread {
 public:
  static constexpr uint8_t kStateNotRunning = 0, kStateRunning = 1, kStateLeft = 99;

  CCaptureThread(Clock& clock, FrameSource& source, bool tv_out_board_present);
  ~CCaptureThread();
  CCaptureThread(const CCaptureThread&) = delete;
  CCaptureThread& operator=(const CCaptureThread&) = delete;

  bool SetConfig(const CaptureConfig& config, CFramePipeline* store);
  bool Init(int camera);
  // Creates the worker and waits until it runs. False when it cannot be created.
  bool Start();
  // Stops the worker: the board wait is cancelled again and again until the
  // worker has left, so a cancel that lands just before it starts waiting
  // cannot leave it blocked.
  void Stop();
  void StopAndRelease() { Stop(); }

  uint8_t runningState() const { return running_; }
  uint64_t frames() const { return frames_; }

 private:
  void Run();

  Clock& clock_;
  FrameSource& source_;
  const bool tvOutBoard_;
  CaptureConfig config_{};
  CFramePipeline* store_ = nullptr;
  int camera_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint8_t> running_{kStateNotRunning};
  std::atomic<uint64_t> frames_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
};

}  // namespace dvr::engine
