#include "frame_ring.h"

namespace dvr::usb {

CFrameRing::CFrameRing(Clock& clock) : clock_(clock) {}

CFrameRing::~CFrameRing() { Stop(); }

void CFrameRing::Start(Reader read, double frameRate) {
  Stop();
  if (memory_.empty()) {
    // One block for every slot (and the staging slot), so capture never allocates.
    const std::size_t each = kSlotBitstreamBytes + kSlotImageBytes;
    memory_.assign(each * (kRingSlots + 1), 0);
    for (int i = 0; i <= kRingSlots; ++i) {
      FrameSlot& s = i < kRingSlots ? slots_[i] : staging_;
      s.bitstream = memory_.data() + each * i;
      s.image = s.bitstream + kSlotBitstreamBytes;
    }
  }
  std::lock_guard<std::mutex> g(mu_);
  // Stop and run are set before the thread starts, so it never sees the
  // last stop and ends at once.
  stopped_ = captureStop_ = pacerStop_ = false;
  prebuffered_ = due_ = held_ = dropToKey_ = false;
  write_ = read_ = count_ = 0;
  frames_ = 0;
  prebuffer_ = frameRate >= 20 && frameRate <= 30 ? 10 : frameRate >= 10 && frameRate <= 19 ? 4 : 1;
  capture_ = std::thread([this, read = std::move(read)] { CaptureLoop(read); });
}

void CFrameRing::Stop() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stopped_ = captureStop_ = pacerStop_ = true;
    prebuffered_ = false;
    cv_.notify_all();
  }
  // The capture thread starts the pacer only while not stopped, so once it
  // is joined no pacer can start any more.
  if (capture_.joinable()) capture_.join();
  if (pacer_.joinable()) pacer_.join();
  std::lock_guard<std::mutex> g(mu_);
  count_ = 0;
  held_ = false;
  frames_ = 0;
}

void CFrameRing::CaptureLoop(Reader read) {
  for (;;) {
    FrameSlot* target;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (captureStop_) return;
      target = count_ < kRingSlots ? &slots_[write_] : &staging_;
    }
    // The target is neither unread nor held: nobody else touches it now.
    const bool got = read(*target);
    std::unique_lock<std::mutex> g(mu_);
    if (!got) {
      clock_.WaitFor(g, cv_, 5, [this] { return captureStop_; });
      continue;
    }
    if (++frames_ == static_cast<std::uint64_t>(prebuffer_) && !pacerStop_) {
      prebuffered_ = true;
      pacerStartMs_ = clock_.NowMs();
      if (pacer_.joinable()) {  // an earlier run's pacer has ended by now
        g.unlock();
        pacer_.join();
        g.lock();
      }
      pacer_ = std::thread([this] { PacerLoop(); });
      cv_.notify_all();
    }
    if (target == &staging_ || (dropToKey_ && !target->key)) {
      ++dropped_;
      dropToKey_ = true;
      continue;
    }
    dropToKey_ = false;
    write_ = (write_ + 1) % kRingSlots;
    ++count_;
  }
}

bool CFrameRing::Due(std::int64_t nowMs) const {
  if (count_ == 0 || held_) return false;
  const std::int64_t dueMs = static_cast<std::int64_t>(slots_[read_].time * 1000);
  return nowMs - pacerStartMs_ >= dueMs;
}

void CFrameRing::PacerLoop() {
  std::unique_lock<std::mutex> g(mu_);
  while (!pacerStop_) {
    // The next look is one millisecond after the time looked at, not after
    // whenever the wait begins: a millisecond that passes between the two
    // is looked at too.
    const std::int64_t now = clock_.NowMs();
    if (Due(now)) {
      due_ = true;
      cv_.notify_all();
    }
    clock_.WaitUntil(g, cv_, now + 1, [this] { return pacerStop_; });
  }
}

int CFrameRing::Lock(std::uint8_t** bitstream, std::uint32_t* size, std::uint8_t** image, std::uint8_t* key,
                     double* time) {
  std::unique_lock<std::mutex> g(mu_);
  if (!clock_.WaitFor(g, cv_, kHandOutWaitMs, [this] { return stopped_ || prebuffered_; }) || stopped_) return 0;
  if (!clock_.WaitFor(g, cv_, kHandOutWaitMs, [this] { return stopped_ || due_; }) || stopped_) return 0;
  due_ = false;
  // Emptiness and the held slot come from the indices, under the lock.
  if (count_ == 0 || held_) return 0;
  const FrameSlot& s = slots_[read_];
  *bitstream = s.bitstream;
  *size = s.size;
  *image = s.image;
  *key = s.key;
  *time = s.time;
  held_ = true;
  return 1;
}

void CFrameRing::Unlock() {
  std::lock_guard<std::mutex> g(mu_);
  if (!held_) return;
  held_ = false;
  read_ = (read_ + 1) % kRingSlots;
  --count_;
}

std::uint64_t CFrameRing::framesRead() const {
  std::lock_guard<std::mutex> g(mu_);
  return frames_;
}

std::uint64_t CFrameRing::framesDropped() const {
  std::lock_guard<std::mutex> g(mu_);
  return dropped_;
}

bool CFrameRing::prebuffered() const {
  std::lock_guard<std::mutex> g(mu_);
  return prebuffered_;
}

int CFrameRing::queued() const {
  std::lock_guard<std::mutex> g(mu_);
  return count_;
}

}  // namespace dvr::usb
