/*
 * Follows the chain of index entries on from a saved head and counts how many still belong to the
 * box, each accepted entry becoming the previous one for the next test. Offsets, camera and date
 * are tested before times, and the frame's own head is read last, so the read and the title lookup
 * see only entries already in range. A scan keeps its state between calls.
 */
#include "store/index_scan.h"

#include <cstring>

#include "codec/codec_kinds.h"

namespace dvr {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls last. 1970-01-01 is thus year 1969, day
  // 306: 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool EntryFollows(const IdxEntry* prev, const IdxEntry& e, const BoxGeometry& g) {
  // Summed in 64 bits so that a corrupt offset and length cannot wrap round to a matching value.
  const uint64_t expected = prev ? uint64_t{prev->offset} + prev->recordLength : kBoxHeaderSize;
  if (e.offset != expected) return false;
  if (e.recordLength < kFrameHeaderSize || uint64_t{e.offset} + e.recordLength > g.dataSize) return false;
  return e.camera < kStoreCameras && IsValidSystemTime(e.time);
}

bool FrameHeadPlausible(const FrameHeader& head) {
  return FindCodecKind(static_cast<int>(head.codecKind)) && head.keyFrame <= 0xFF && head.frameRate != 0 &&
         strnlen(head.title, sizeof head.title) < sizeof head.title;
}

int64_t LocalTimeMs(const SYSTEMTIME& t) {
  const int64_t day = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  return ((day * 24 + t.wHour) * 60 + t.wMinute) * 60'000 + int64_t{t.wSecond} * 1000 + t.wMilliseconds;
}

RecoveryScan::RecoveryScan(const BoxFileHeader& head, const BoxGeometry& geometry) : geometry_(geometry) {
  // With no last entry, prev_ stays empty: the first entry must then start right behind the box
  // header, and no time floor applies.
  if (head.lastIndex != kNoIndex) {
    prev_ = head.lastEntry;
    if (IsValidSystemTime(head.lastEntry.time))
      floorMs_ = LocalTimeMs(head.lastEntry.time) - kRecoveryTimeMarginMs;
  }
}

bool RecoveryScan::Plausible(const IdxEntry& e, const FrameHeadReader& read_head) {
  if (!EntryFollows(prev_ ? &*prev_ : nullptr, e, geometry_)) return false;
  const int64_t t = LocalTimeMs(e.time);
  // The floor stays put while prev_ moves on. Without it, times could slip back by up to 5 seconds
  // at every entry without limit.
  if (floorMs_ && t < *floorMs_) return false;
  if (prev_ && IsValidSystemTime(prev_->time) && t < LocalTimeMs(prev_->time) - kRecoveryTimeMarginMs)
    return false;
  if (!read_head) return true;
  FrameHeader head{};
  if (!read_head(e, &head) || !FrameHeadPlausible(head)) return false;
  const size_t title_length = strnlen(head.title, sizeof head.title);
  std::optional<std::string>& known = titles_[e.camera];
  const std::string title(head.title, title_length);
  // The first accepted frame of a camera sets the title its later frames must match.
  if (known && *known != title) return false;
  known = title;
  return true;
}

uint32_t RecoveryScan::Continue(std::span<const IdxEntry> following, const FrameHeadReader& read_head) {
  uint32_t good = 0;
  for (const IdxEntry& e : following) {
    if (stopped_ || !Plausible(e, read_head)) {
      // Latched, so a later piece cannot resume the chain behind a gap.
      stopped_ = true;
      break;
    }
    prev_ = e;
    ++good;
  }
  return good;
}

uint32_t CountRecoverableEntries(const BoxFileHeader& index_head, std::span<const IdxEntry> following,
                                 const BoxGeometry& geometry) {
  RecoveryScan scan(index_head, geometry);
  return scan.Continue(following, {});
}

BoxRecordings RecordingsOf(const BoxCatalogRecord& start, const BoxGeometry& g) {
  BoxRecordings r;
  const BoxFileHeader& h = start.head;
  if (h.magic != kIndexMagic) return r;
  if (h.lastIndex != kNoIndex && h.lastIndex < g.maxEntries() && IsValidSystemTime(h.lastEntry.time))
    r.last = h.lastEntry.time;
  if (EntryFollows(nullptr, start.firstEntry, g)) r.first = start.firstEntry.time;
  return r;
}

}  // namespace dvr
