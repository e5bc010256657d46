#pragma once
// One viewer's remote search: the index list it was sent, the record it
// plays and where in that record's index it stands. Playback has no clock of
// its own: the server takes one step per live frame it encodes, and each
// step sends at most one recorded frame of the viewer's requested cameras,
// every camera starting at a key frame, or the end of the record once.
//
// Each viewer has its own copy of everything here, so many viewers play
// different records at once.
//
// The recorder reuses a box once its ring comes round to it. A record whose
// box no longer begins with the first entry the index list gave it is taken
// as recorded over when it is opened; and each frame record read is checked
// against its entry as the index file holds it after the read (the recorder
// clears a reused box's entries before it writes a record, and writes each
// record before its entry; a record read or not, its entry is looked at).
// A record recorded over sends nothing more of itself: the next step ends
// it, and its end says it was recorded over (NETSUB_RECORDED_OVER).
#include <cstdint>
#include <vector>

#include "base/systemtime.h"
#include "base/unique_fd.h"
#include "net/net_header.h"
#include "remote_store.h"
#include "store_file_watch.h"

namespace dvr::server {

// Size index and standard of a recorded frame's size, as the format word
// carries them. Sizes other than the six capture sizes get the nearest.
struct SizeIndex {
  unsigned size = 0;
  bool ntsc = false;
};
SizeIndex GetSizeIndex(int width, int height);

// The time as the decimal digits yyyymmddhhmmssmmm read as a number.
uint64_t TimeKey(const SYSTEMTIME& t);

class CRemotePlayback {
 public:
  enum class Step {
    kNothing,  // no playback, or the entry looked at was passed over
    kFrame,    // `out` holds a recorded frame
    kEnded,    // `out` holds the end of the record
  };

  // An index request: loads the summary and this viewer's box list. The
  // summary to send, or nullptr when either cannot be read (no answer).
  SharedBytes LoadIndex(const StorePathMap& paths);
  bool has_index() const { return summary_ != nullptr; }

  // Playback of record `record` of the index list sent: loads its index.
  // False, and no playback, when no list was sent or the record is not in
  // it. A record whose index cannot be read, or whose box holds another
  // recording now, ends at the first step.
  bool Open(const StorePathMap& paths, uint32_t record);
  // The position a step looks at next; `from_playstart` marks a playback
  // that ends with PLAY_END_POS.
  void SetPosition(uint32_t position) { position_ = int32_t(position); }
  void StartAt(uint32_t position) {
    position_ = int32_t(position);
    from_playstart_ = true;
  }
  void ResetPosition() {
    position_ = 0;
    from_playstart_ = false;
  }
  void ClearEnded() { ended_ = false; }
  void ClearTime() { time_key_ = 0; }

  // One step. `requested` and `key_seen` are the viewer's flags per camera.
  Step Next(const StorePathMap& paths, const bool (&requested)[16], bool (&key_seen)[16], net::NetHeader* out,
            SharedBytes* payload);

  bool playing() const { return open_; }
  bool ended() const { return ended_; }
  int32_t position() const { return position_; }
  uint32_t entry_count() const { return uint32_t(index_.entries.size()); }
  // The box was found holding another recording than the record played.
  bool recorded_over() const { return recordedOver_; }
  BoxListEntry box() const { return box_; }
  const BoxFileHeader& box_head() const { return index_.head; }
  // The time of the last frame sent and its key (0 when none or cleared).
  const SYSTEMTIME& last_frame_time() const { return last_time_; }
  uint64_t time_key() const { return time_key_; }

 private:
  // The next entry of a requested camera, or -1.
  int32_t Search(const bool (&requested)[16]);
  // The record `entry` names, from the played box's data file.
  bool ReadFrame(const StorePathMap& paths, const IdxEntry& entry, RecordedFrame* out);
  // Whether entry `p` of the played box's index file still reads as the
  // entry loaded; false when it cannot be read.
  bool EntryStands(const StorePathMap& paths, int32_t p, const IdxEntry& entry);
  Step End(net::NetHeader* out, SharedBytes* payload);

  SharedBytes summary_;              // the index list this viewer was sent
  std::vector<BoxListEntry> boxes_;  // its box list, entry k for record k
  bool open_ = false;
  BoxListEntry box_ = 0;
  BoxIndexCopy index_;
  // The played box's data file, and its index file to check each record
  // read against, each kept open from step to step while it is the same file.
  CWatchedFile dataFile_, indexFile_;
  bool recordedOver_ = false;
  int32_t position_ = 0;  // negative after a seek to 2^31 or more
  bool ended_ = false;
  bool from_playstart_ = false;
  SYSTEMTIME last_time_{};
  uint64_t time_key_ = 0;
};

}  // namespace dvr::server
