/*
 * Unpacks the words of a received frame header into plain fields, turns those into the description
 * a queued frame carries, and keeps the frames in order in one deque. Frames enter at the back
 * through Push, which may shed old live ones, and leave at the front with their ownership. The
 * byte count is changed under the same lock as the deque, so the two agree whenever the lock is
 * free.
 */
#include "viewer/frame_queue.h"

#include <algorithm>

namespace dvr::client {

// Each word packs several fields. A format of 0x2101 gives key 1, codec 0, standard 1 and size 2;
// a date of 0x07E8050C gives 2024, 5, 12. Nothing is range-checked here, so the functions below
// cope with odd values.
uint8_t ParseFrameHeader(const net::NetHeader& w, ReceivedHeader* h) {
  h->status = static_cast<uint8_t>(w.code);
  h->camera = static_cast<uint8_t>(w.mask);
  h->aux = static_cast<uint8_t>(w.msec >> 8);
  h->key = static_cast<uint8_t>(w.format & 0xF);
  h->codec = static_cast<uint8_t>((w.format >> 4) & 0xF);
  h->standard = static_cast<uint8_t>((w.format >> 8) & 0xF);
  h->size = static_cast<uint8_t>((w.format >> 12) & 0xF);
  h->length = w.length;
  h->recordIndex = w.entry;
  h->audio = static_cast<uint8_t>(w.audio);
  h->recorded = static_cast<uint8_t>(w.recorded);
  h->stamp.wYear = static_cast<uint16_t>(w.date >> 16);
  h->stamp.wMonth = static_cast<uint16_t>((w.date >> 8) & 0xFF);
  h->stamp.wDay = static_cast<uint16_t>(w.date & 0xFF);
  h->stamp.wHour = static_cast<uint16_t>(w.time >> 24);
  h->stamp.wMinute = static_cast<uint16_t>((w.time >> 16) & 0xFF);
  h->stamp.wSecond = static_cast<uint16_t>((w.time >> 8) & 0xFF);
  h->stamp.wMilliseconds = static_cast<uint16_t>(w.msec >> 16);
  return static_cast<uint8_t>(w.state);
}

FrameSize FrameSizeOf(uint8_t standard, uint8_t size) {
  static constexpr FrameSize kSizes[6] = {{704, 576}, {704, 288}, {352, 288}, {704, 480}, {704, 240}, {352, 240}};
  // Standard 1 with size 2 gives index 5, 352 x 240.
  const unsigned i = standard * 3u + size;
  return i < 6 ? kSizes[i] : FrameSize{};
}

FrameInfo MakeFrameInfo(const ReceivedHeader& h) {
  FrameInfo f;
  f.kind = h.status;
  f.camera = h.camera;
  f.aux = h.aux;
  f.key = h.key;
  f.codec = h.codec;
  const FrameSize size = FrameSizeOf(h.standard, h.size);
  f.width = size.width;
  f.height = size.height;
  f.length = h.length;
  f.recordIndex = h.recordIndex;
  f.stamp = h.stamp;
  f.secondStamp = h.stamp;
  return f;
}

// 2024-05-12 14:30:15 becomes 20240512143015, so a later stamp is a larger number.
int64_t StampSecondsNumber(const SYSTEMTIME& t) {
  // The printed digits as a number. Stamps come from the wire: a field past
  // its two digits is cut to them, so no value can overflow.
  int64_t n = t.wYear;
  for (int v : {t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}) n = n * 100 + (v > 99 ? v % 100 : v);
  return n;
}

int64_t StampNumber(const SYSTEMTIME& t) { return StampSecondsNumber(t) * 1000 + t.wMilliseconds % 1000; }

size_t CFrameQueue::Push(std::unique_ptr<FrameItem> item) {
  // Declared outside the locked block, so the dropped frames are freed after the lock is released.
  std::deque<std::unique_ptr<FrameItem>> gone;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Counted before the move, which leaves `item` null.
    bytes_ += BytesOf(*item);
    items_.push_back(std::move(item));
    // A recorded frame is never dropped: the reading holds at the bounds.
    auto oldestLive = items_.begin();
    // The search goes on from where the last one stopped, since what lies before is recorded. With
    // only recorded frames ahead of the new one it ends there, and the queue stays over the bound.
    while (items_.size() > 2 * kQueueFrameBound || bytes_ > 2 * kQueueByteBound) {
      oldestLive = std::find_if(oldestLive, items_.end() - 1, [](const auto& i) { return i->live; });
      if (oldestLive == items_.end() - 1) break;
      bytes_ -= BytesOf(**oldestLive);
      gone.push_back(std::move(*oldestLive));
      oldestLive = items_.erase(oldestLive);
    }
  }
  return gone.size();
}

std::unique_ptr<FrameItem> CFrameQueue::TakeFront() {
  std::lock_guard<std::mutex> g(mu_);
  if (items_.empty()) return nullptr;
  std::unique_ptr<FrameItem> head = std::move(items_.front());
  items_.pop_front();
  bytes_ -= BytesOf(*head);
  return head;
}

// The frame is freed once TakeFront has let go of the lock; an empty queue is left as it is.
void CFrameQueue::PopFront() { (void)TakeFront(); }

bool CFrameQueue::Front(FrameInfo* info) const { return At(0, info); }

bool CFrameQueue::Back(FrameInfo* info) const {
  std::lock_guard<std::mutex> g(mu_);
  if (items_.empty()) return false;
  *info = items_.back()->info;
  return true;
}

bool CFrameQueue::At(size_t n, FrameInfo* info) const {
  std::lock_guard<std::mutex> g(mu_);
  if (n >= items_.size()) return false;
  *info = items_[n]->info;
  return true;
}

size_t CFrameQueue::Size() const {
  std::lock_guard<std::mutex> g(mu_);
  return items_.size();
}

size_t CFrameQueue::Bytes() const {
  std::lock_guard<std::mutex> g(mu_);
  return bytes_;
}

bool CFrameQueue::Full() const {
  std::lock_guard<std::mutex> g(mu_);
  return items_.size() >= kQueueFrameBound || bytes_ >= kQueueByteBound;
}

// Between half and full, say at 700 frames, neither this nor Full holds, which keeps reading from
// switching on and off with each frame.
bool CFrameQueue::HasRoom() const {
  std::lock_guard<std::mutex> g(mu_);
  return items_.size() <= kQueueFrameBound / 2 && bytes_ <= kQueueByteBound / 2;
}

void CFrameQueue::RemoveAll() {
  std::deque<std::unique_ptr<FrameItem>> gone;
  {
    std::lock_guard<std::mutex> g(mu_);
    gone.swap(items_);
    bytes_ = 0;
  }
}

void CFrameQueue::RemoveAllButBack() {
  std::deque<std::unique_ptr<FrameItem>> gone;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (items_.size() < 2) return;
    std::unique_ptr<FrameItem> back = std::move(items_.back());
    items_.pop_back();
    gone.swap(items_);
    bytes_ = BytesOf(*back);
    items_.push_back(std::move(back));
  }
}

}  // namespace dvr::client
