#pragma once
// Where a camera's recorded sound stands against the pictures: its index
// file read with every count checked, the index against the box, a block
// against the frame shown, and the block that covers a frame. Times are
// ordered as YYYYMMDDhhmmssmmm numbers (their order is the time order);
// every difference is taken in milliseconds from the fields.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio/audio_records.h"
#include "base/systemtime.h"
#include "box_index.h"

namespace dvr::search {

// TimeNumber of a SYSTEMTIME is the box index's.
uint64_t TimeNumber(const audio::AudioTime& t);
SYSTEMTIME FromAudioTime(const audio::AudioTime& t);
// Milliseconds from `from` to `to` on the calendar (negative when `to` is earlier).
int64_t MsBetween(const SYSTEMTIME& from, const SYSTEMTIME& to);

struct AudioIndex {
  audio::AudioIdxHeader head{};
  std::vector<audio::AudioIdxEntry> entries;
};
// Reads an index file. False, with `out` untouched, when it is missing,
// shorter than its head, or its block count does not fit
// the file (32 + count x 26 bytes). A count of 0 reads as an index without blocks.
bool ReadAudioIndex(const std::filesystem::path& path, AudioIndex* out);

// The index against the box (start `box_start`, end `box_end`):
// 1 the sound starts before the box and ends after it, 2 starts before and
// ends within, 3 starts within and ends within, 4 starts within and ends
// after; 0 when none holds or the frame time lies outside the sound's span.
// `lead` / `delay`: how long the sound starts before / after the box.
struct BoxRelation {
  int relation = 0;
  bool frameOutside = false;  // the frame lies outside the sound's span
  int64_t leadMs = 0, delayMs = 0;
};
BoxRelation AlignAudioToBox(const audio::AudioIdxHeader& head, const SYSTEMTIME& box_start,
                            const SYSTEMTIME& box_end, const SYSTEMTIME& frame);

// A block against the frame time: 1 the frame lies strictly inside it, 2 the
// block lies wholly before the frame (offset: frame - block start), 3 wholly
// after it (offset: block start - frame), 0 otherwise (a block starting
// exactly at the frame time among them).
struct BlockRelation {
  int relation = 0;
  uint32_t offsetMs = 0;
};
BlockRelation CompareAudioBlock(const audio::AudioIdxEntry& block, const SYSTEMTIME& frame);
// The first block whose data holds data offset `position`, compared with the frame.
BlockRelation FindAudioBlock(const std::vector<audio::AudioIdxEntry>& blocks, uint32_t position,
                             const SYSTEMTIME& frame);
// The first block with start <= frame <= end, or -1.
int SeekAudioBlock(const std::vector<audio::AudioIdxEntry>& blocks, const SYSTEMTIME& frame);

}  // namespace dvr::search
