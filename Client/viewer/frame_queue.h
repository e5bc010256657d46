#pragma once
// Received frames on their way to the panes: the fields of a frame header
// as the engine reads them, the description of a queued frame, and the one
// locked queue between the sockets and the drawing (the remote search's
// playout thread takes from it too).
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/systemtime.h"
#include "net/net_header.h"
#include "viewer/engine_buffers.h"

namespace dvr::client {

// The fields of the last frame header parsed.
struct ReceivedHeader {
  uint8_t status = 0;  // word 4: FRAME_DATA, PLAY_END, PLAY_END_POS
  uint8_t camera = 0;
  uint8_t aux = 0;  // event bits of a recorded frame
  uint8_t key = 0;
  uint8_t codec = 0;
  uint8_t standard = 0;  // 0 = 576 lines, 1 = 480 lines
  uint8_t size = 0;      // 0 full, 1 half height, 2 quarter
  uint32_t length = 0;
  uint32_t recordIndex = 0;
  uint8_t audio = 0;
  uint8_t recorded = 0;
  SYSTEMTIME stamp{};
};

// Fills `h` from a frame header (the day of the week is left as it was) and
// gives the frame's event kind (word 13's low byte).
uint8_t ParseFrameHeader(const net::NetHeader& header, ReceivedHeader* h);

// Width and height of a frame by standard and size (table index standard x 3
// + size); 0 x 0 past the table.
struct FrameSize {
  uint16_t width = 0, height = 0;
};
FrameSize FrameSizeOf(uint8_t standard, uint8_t size);
FrameInfo MakeFrameInfo(const ReceivedHeader& h);

// Stamps compared as numbers: "%04d%02d%02d%02d%02d%02d%03d" read as an
// integer, and the same without the milliseconds.
int64_t StampNumber(const SYSTEMTIME& t);
int64_t StampSecondsNumber(const SYSTEMTIME& t);

struct FrameItem {
  FrameInfo info;
  std::vector<uint8_t> data;  // the frame's own copy of its bytes
  // A live frame (not a recorded one), and the event kind its header gave
  // (word 13's low byte): what the recorder is doing now, for the event
  // log's recording lines and the panes' marks.
  bool live = false;
  uint8_t eventKind = 0;
};

// Bounds of the queue, by frames and by the bytes their copies hold. At
// the bounds the queue is full: what the image connection reads then waits
// aside, in order, from the frame that filled it on, until the playout has
// taken half of the queue; and the playout starts whatever the frames' times
// say. So recorded frames never pass the bounds, and none of them is ever
// dropped here: each one a record plays is drawn. Live frames, which nothing
// holds back, never pass twice the bounds: the oldest go.
inline constexpr size_t kQueueFrameBound = 1024;
inline constexpr size_t kQueueByteBound = size_t(48) << 20;
// What waits aside. Below it the connection is read on, so a server that
// closes is heard at once; at it the connection is not read until half of
// what waits has been acted on (the server waits, as for a slow network), so
// nothing received is lost however large the record.
inline constexpr size_t kHeldByteBound = size_t(100) << 20;
// How far past that bound a connection is read when its server seems to
// have gone, to hear its close: more than a server's close can have in front
// of it (what its socket and the viewer's hold, a few MiB each).
inline constexpr size_t kCloseLookBytes = size_t(32) << 20;

// Every operation takes the queue's lock for its own duration only.
class CFrameQueue {
 public:
  // Queues the item; the oldest live frames go while the queue holds more
  // than twice its bounds (never the item queued). The number that went.
  size_t Push(std::unique_ptr<FrameItem> item);
  // Moves the head out (null when empty).
  std::unique_ptr<FrameItem> TakeFront();
  void PopFront();
  // Copies of the head's and the tail's description.
  bool Front(FrameInfo* info) const;
  bool Back(FrameInfo* info) const;
  bool At(size_t n, FrameInfo* info) const;
  size_t Size() const;
  // The bytes the queued copies hold.
  size_t Bytes() const;
  bool IsEmpty() const { return Size() == 0; }
  // At a bound.
  bool Full() const;
  // At half the bounds or below: reading may go on.
  bool HasRoom() const;
  void RemoveAll();
  // Everything but the item queued last.
  void RemoveAllButBack();

 private:
  static size_t BytesOf(const FrameItem& item) { return item.data.capacity(); }
  mutable std::mutex mu_;
  std::deque<std::unique_ptr<FrameItem>> items_;
  size_t bytes_ = 0;
};

}  // namespace dvr::client
