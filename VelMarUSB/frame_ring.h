#pragma once
// The ring of 100 captured frames between the encoder chip and the
// consumer. A capture thread reads frames as fast as the box delivers them;
// once a short pre-buffer has filled, a pacer thread releases them at the
// moments their time stamps give, counted from then, so the consumer gets
// evenly spaced frames even though USB delivers them in bursts.
//
// Threads: capture (writer), pacer and the consumer's (hand-out and
// release); Start and Stop from the control thread. One lock, `mu_`, keeps
// the indices, the fill count and the held slot; a slot is filled only
// while it is neither unread nor held, and published by the count. When
// the consumer falls 100 frames behind, new frames are dropped (counted)
// until a key frame arrives with room for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"

namespace dvr::usb {

inline constexpr int kRingSlots = 100;
inline constexpr std::uint32_t kSlotBitstreamBytes = 307200;
inline constexpr std::uint32_t kSlotImageBytes = 720 * 576 * 2;
// A consumer waits at most this long for the pre-buffer and for a due frame,
// then gets 0 and asks again. The bound stays: the box's hand-out cannot be
// cancelled by its caller, so a box pulled out or a capture that delivers
// nothing would otherwise hold the caller's thread until someone stops the
// board, and a caller that stops its own thread before the board never
// would.
inline constexpr std::int64_t kHandOutWaitMs = 500;

struct FrameSlot {
  std::uint8_t* bitstream = nullptr;  // kSlotBitstreamBytes
  std::uint32_t size = 0;
  std::uint8_t* image = nullptr;      // kSlotImageBytes
  std::uint8_t key = 0;
  double time = 0;                    // presentation time in seconds
};

class CFrameRing {
 public:
  // One device read into a slot: true when a frame arrived (slot filled).
  using Reader = std::function<bool(FrameSlot& slot)>;

  explicit CFrameRing(Clock& clock);
  ~CFrameRing();  // stops
  CFrameRing(const CFrameRing&) = delete;
  CFrameRing& operator=(const CFrameRing&) = delete;

  // Empties the ring and starts capturing with `read`; the pre-buffer is
  // full after 10 frames at 20-30 frames a second, 4 at 10-19, else 1.
  void Start(Reader read, double frameRate);
  // Stops pacing and capture (both threads joined) and releases a waiting
  // consumer with 0.
  void Stop();

  // Hand-out: 1 with the next due frame, marked held; 0 when stopped, when
  // nothing is due within the wait, when the ring is empty or a frame is
  // still held.
  int Lock(std::uint8_t** bitstream, std::uint32_t* size, std::uint8_t** image, std::uint8_t* key, double* time);
  // Releases the held frame (nothing when none is held).
  void Unlock();

  std::uint64_t framesRead() const;
  std::uint64_t framesDropped() const;
  int queued() const;
  // Whether the pre-buffer has filled since the start (the pacer runs).
  bool prebuffered() const;

 private:
  void CaptureLoop(Reader read);
  void PacerLoop();
  bool Due(std::int64_t nowMs) const;  // with mu_ held

  Clock& clock_;
  std::vector<std::uint8_t> memory_;  // the slots' data, allocated at the first start
  FrameSlot slots_[kRingSlots];
  FrameSlot staging_;                 // takes a read the ring has no room for
  mutable std::mutex mu_;             // everything below
  std::condition_variable cv_;
  bool stopped_ = true;               // the library's stop: consumers return
  bool captureStop_ = true, pacerStop_ = true;
  bool prebuffered_ = false, due_ = false, held_ = false, dropToKey_ = false;
  int write_ = 0, read_ = 0, count_ = 0;
  int prebuffer_ = 10;
  std::uint64_t frames_ = 0, dropped_ = 0;
  std::int64_t pacerStartMs_ = 0;
  std::thread capture_, pacer_;
};

}  // namespace dvr::usb
