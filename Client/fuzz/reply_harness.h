#pragma once
// The viewer's handling of what a server sends, fed any bytes: a viewer
// engine logged in to a server played here, whose two connections then
// carry the input; then the server goes. The fuzz target and the test that
// replays its seed corpus share it.
//
// Input: byte 0 the scenario: bit 0 remote search, a one-record list being
// played (recorded frames are queued), bits 1-2 the split mode (1, 4, 9 or
// 16 panes), bit 3 the server resets its image connection at the end rather
// than closing it, bit 4 the record list shown and left for live view again
// (Monitoring), the first pane selected and Play pressed there (instead of
// bit 0's playing). Then pieces to the end of the input, each: one byte (bit
// 0: for the audio connection, else the image one; bit 1: repeated), the
// piece's length (3 bytes, little-endian) and its bytes, and for a repeated
// piece its count (3 bytes, little-endian). At most kMaxSent bytes are
// sent, and for at most the send time: a viewer that reads slowly gets less,
// and one that stops reading (what it read waits aside up to its bound) gets
// nothing more.
//
// Besides what the sanitizers catch, the outcome says when the frame queue
// passed its bounds, or when the viewer did not let the server go, or left
// a thread of remote search running or remote search itself, once the
// server went. A viewer thread that hangs (kHangTime without a step) ends
// the process with a message: nothing else could end the run.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace dvr::client::fuzz {

inline constexpr size_t kMaxSent = size_t(256) << 20;
inline constexpr std::chrono::seconds kSendTime{5};
inline constexpr std::chrono::seconds kHangTime{120};

struct ReplyOutcome {
  bool ok = true;
  std::string fault;       // what went wrong when not ok
  size_t sent = 0;         // bytes the viewer took
  bool readsHeld = false;  // what the viewer read waited aside while its queue was full
  bool readsPaused = false;  // the viewer had stopped reading the image connection when the server went
};

// When the server goes: once the viewer has taken `taken` bytes, or has
// stopped reading the image connection, or the send time is up, whichever
// comes first; with `playedAfterPause`, only once the viewer has played that
// many more frames after it stopped reading.
struct ServerGoes {
  size_t taken = SIZE_MAX;
  int playedAfterPause = 0;
};

ReplyOutcome FeedViewerReplies(const uint8_t* data, size_t size,
                               std::chrono::milliseconds sendTime = kSendTime, ServerGoes goes = {});

}  // namespace dvr::client::fuzz
