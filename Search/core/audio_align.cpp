/*
 * Places a camera's recorded sound against the pictures by time. ReadAudioIndex supplies the head,
 * which is aligned with a whole box, and the blocks, which are searched by data offset or by frame
 * time. Audio times become SYSTEMTIME first; ordering then uses time numbers, while distances go
 * through MsOfTime, because digits of a date cannot be subtracted to give milliseconds.
 */
#include "audio_align.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/file_io.h"

namespace dvr::search {

namespace {

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

int64_t MsOfTime(const SYSTEMTIME& t) {
  const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  return ((days * 24 + t.wHour) * 60 + t.wMinute) * 60000 + int64_t(t.wSecond) * 1000 + t.wMilliseconds;
}

bool ReadAll(int fd, void* buf, size_t size) {
  auto* p = static_cast<uint8_t*>(buf);
  while (size > 0) {
    // A read may return less than asked, so the loop goes on; end of file before `size` bytes
    // counts as failure.
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

SYSTEMTIME FromAudioTime(const audio::AudioTime& a) {
  return SYSTEMTIME{a.year, a.month, 0, a.day, a.hour, a.minute, a.second, a.milliseconds};
}

uint64_t TimeNumber(const audio::AudioTime& t) { return TimeNumber(FromAudioTime(t)); }

int64_t MsBetween(const SYSTEMTIME& from, const SYSTEMTIME& to) { return MsOfTime(to) - MsOfTime(from); }

bool ReadAudioIndex(const std::filesystem::path& path, AudioIndex* out) {
  UniqueFd file;
  if (!OpenRegularFile(path, O_RDONLY, &file, path.string())) return false;
  const int fd = file.get();
  AudioIndex index;
  struct stat st {};
  // The count is checked against the file size before the resize, so a wrong count cannot cause a
  // huge allocation. The product is taken in 64 bits to keep it from wrapping.
  bool ok = ::fstat(fd, &st) == 0 && uint64_t(st.st_size) >= sizeof index.head &&
            ReadAll(fd, &index.head, sizeof index.head) &&
            sizeof index.head + uint64_t(index.head.blocks) * sizeof(audio::AudioIdxEntry) <= uint64_t(st.st_size);
  if (ok) {
    index.entries.resize(index.head.blocks);
    ok = index.entries.empty() || ReadAll(fd, index.entries.data(), index.entries.size() * sizeof(audio::AudioIdxEntry));
  }
  if (ok) *out = std::move(index);
  return ok;
}

BoxRelation AlignAudioToBox(const audio::AudioIdxHeader& head, const SYSTEMTIME& box_start,
                            const SYSTEMTIME& box_end, const SYSTEMTIME& frame) {
  const SYSTEMTIME first = FromAudioTime(head.firstBlock), last = FromAudioTime(head.lastBlock);
  const uint64_t s = TimeNumber(first), e = TimeNumber(last);
  const uint64_t vs = TimeNumber(box_start), ve = TimeNumber(box_end), t = TimeNumber(frame);
  BoxRelation r;
  // The tests overlap at equal bounds and the last match wins: sound that spans exactly the box
  // passes all four and ends as 4.
  if (vs >= s && e >= ve) r.relation = 1, r.leadMs = MsBetween(first, box_start);
  if (vs >= s && e <= ve) r.relation = 2, r.leadMs = MsBetween(first, box_start);
  if (vs <= s && e <= ve) r.relation = 3, r.delayMs = MsBetween(box_start, first);
  if (vs <= s && e >= ve) r.relation = 4, r.delayMs = MsBetween(box_start, first);
  if (r.relation != 0 && !(s <= t && t <= e)) {
    r.relation = 0;
    r.frameOutside = true;
  }
  return r;
}

BlockRelation CompareAudioBlock(const audio::AudioIdxEntry& block, const SYSTEMTIME& frame) {
  const SYSTEMTIME start = FromAudioTime(block.start);
  const uint64_t s = TimeNumber(block.start), e = TimeNumber(block.end), t = TimeNumber(frame);
  if (s < t && t < e) return {1, 0};
  // A frame exactly at the block's end passes none of the three tests and gives 0, like one at its
  // start.
  if (t > s && t > e) return {2, uint32_t(MsBetween(start, frame))};
  if (t < s && t < e) return {3, uint32_t(MsBetween(frame, start))};
  return {0, 0};
}

BlockRelation FindAudioBlock(const std::vector<audio::AudioIdxEntry>& blocks, uint32_t position,
                             const SYSTEMTIME& frame) {
  // The end is inclusive, so a position on the border of two blocks belongs to the earlier one.
  for (const auto& b : blocks)
    if (b.offset <= position && uint64_t(position) <= uint64_t(b.offset) + b.length) return CompareAudioBlock(b, frame);
  return {};
}

int SeekAudioBlock(const std::vector<audio::AudioIdxEntry>& blocks, const SYSTEMTIME& frame) {
  const uint64_t t = TimeNumber(frame);
  for (size_t k = 0; k < blocks.size(); ++k)
    if (TimeNumber(blocks[k].start) <= t && t <= TimeNumber(blocks[k].end)) return int(k);
  return -1;
}

}  // namespace dvr::search
