#include "remote_playback.h"

#include <cstring>

#include "base/file_io.h"
#include "store/box_list.h"

namespace dvr::server {

using namespace dvr::net;

SizeIndex GetSizeIndex(int width, int height) {
  const bool ntsc = height == 480 || height == 240 || (height != 576 && height != 288 && height % 240 == 0);
  if (width >= 704) return {height > 288 ? 0u : 1u, ntsc};
  return {2u, ntsc};
}

uint64_t TimeKey(const SYSTEMTIME& t) {
  uint64_t k = t.wYear;
  k = k * 100 + t.wMonth;
  k = k * 100 + t.wDay;
  k = k * 100 + t.wHour;
  k = k * 100 + t.wMinute;
  k = k * 100 + t.wSecond;
  return k * 1000 + t.wMilliseconds;
}

SharedBytes CRemotePlayback::LoadIndex(const StorePathMap& paths) {
  SharedBytes summary = LoadTotalIndex(paths);
  if (!summary) return nullptr;
  position_ = 0;
  from_playstart_ = false;
  std::vector<BoxListEntry> boxes;
  // A list the store refuses (missing, cut, too long) gets no answer.
  if (!ReadBoxList(paths, &boxes)) return nullptr;
  summary_ = summary;
  boxes_ = std::move(boxes);
  return summary;
}

bool CRemotePlayback::Open(const StorePathMap& paths, uint32_t record) {
  open_ = false;
  recordedOver_ = false;
  index_ = BoxIndexCopy{};
  if (!summary_ || record >= SummaryRecords(*summary_) || record >= boxes_.size()) return false;
  box_ = boxes_[record];
  // An index that cannot be read leaves no entries: the playback ends at once.
  const uint32_t listed = SummaryEntryCount(*summary_, record);
  LoadBoxIndex(paths, box_, listed, &index_);
  // The box must still begin with the entry the list gave the record.
  BoxCatalogRecord row;
  std::memcpy(&row, summary_->data() + size_t(record) * kCatalogRecordSize, sizeof row);
  recordedOver_ = listed > 0 && (index_.entries.empty() ||
                                 std::memcmp(&index_.entries.front(), &row.firstEntry, sizeof row.firstEntry) != 0);
  open_ = true;
  return true;
}

bool CRemotePlayback::EntryStands(const StorePathMap& paths, int32_t p, const IdxEntry& entry) {
  const std::string name = NamesOfBox(box_).index;
  const int fd = indexFile_.Open(paths, name);
  IdxEntry now;
  const off_t at = off_t{kBoxHeaderSize} + off_t{p} * off_t{kIdxEntrySize};
  return fd >= 0 && ReadAt(fd, &now, sizeof now, at, name) && std::memcmp(&now, &entry, sizeof now) == 0;
}

bool CRemotePlayback::ReadFrame(const StorePathMap& paths, const IdxEntry& entry, RecordedFrame* out) {
  if (!BoxDriveValid(box_)) return false;
  const std::string name = NamesOfBox(box_).data;
  const int fd = dataFile_.Open(paths, name);
  return fd >= 0 && ReadBoxFrame(fd, dataFile_.size(), name, entry, out);
}

int32_t CRemotePlayback::Search(const bool (&requested)[16]) {
  const int32_t count = int32_t(index_.entries.size());
  if (position_ >= count) {
    position_ = count - 1;
    return -1;
  }
  while (position_ < count) {
    const int32_t p = position_;
    if (p < 0) {
      position_ = 0;
      return -1;
    }
    ++position_;
    const uint8_t camera = index_.entries[size_t(p)].camera;
    if (camera < kStoreCameras && requested[camera]) return p;
  }
  position_ = count - 1;
  return -1;
}

CRemotePlayback::Step CRemotePlayback::Next(const StorePathMap& paths, const bool (&requested)[16],
                                            bool (&key_seen)[16], NetHeader* out, SharedBytes* payload) {
  if (!open_ || ended_) return Step::kNothing;
  // Nothing of a record recorded over is looked at again.
  const int32_t p = recordedOver_ ? -1 : Search(requested);
  if (p < 0) return End(out, payload);
  const IdxEntry& e = index_.entries[size_t(p)];
  RecordedFrame frame;
  const bool read = ReadFrame(paths, e, &frame);
  if (!EntryStands(paths, p, e)) {
    // What was read may be another recording's, and a record that cannot be
    // read may be of a box whose files went: the record ends here.
    recordedOver_ = true;
    return End(out, payload);
  }
  if (!read) return Step::kNothing;  // short, cut or unreadable: passed over
  const bool key = frame.keyFrame == 1;
  if (key) key_seen[e.camera] = true;
  if (!key_seen[e.camera]) return Step::kNothing;

  const SizeIndex size = GetSizeIndex(e.width, e.height);
  *out = NetHeader(NETCMD_RECORD);
  out->mask = e.camera;
  out->sub = NETCMD_FRAME;
  out->code = FRAME_DATA;
  out->SetTime(e.time, true);
  out->msec |= uint32_t(e.events) << 8;
  out->format = FormatWord(size.size, size.ntsc, frame.codecKind, key);
  out->entry = uint32_t(p);
  out->recorded = 1;
  out->length = uint32_t(frame.data->size());
  last_time_ = e.time;
  time_key_ = TimeKey(e.time);
  *payload = std::move(frame.data);
  return Step::kFrame;
}

CRemotePlayback::Step CRemotePlayback::End(NetHeader* out, SharedBytes* payload) {
  ended_ = true;
  *out = NetHeader(NETCMD_RECORD);
  out->sub = NETCMD_FRAME;
  out->code = from_playstart_ ? PLAY_END_POS : PLAY_END;
  // Said beside the end, which a viewer that does not know it takes as any.
  if (recordedOver_) out->modifier = NETSUB_RECORDED_OVER;
  from_playstart_ = false;
  payload->reset();
  return Step::kEnded;
}

}  // namespace dvr::server
