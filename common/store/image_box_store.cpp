#include "store/image_box_store.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "store/box_check.h"
#include "store/box_list.h"
#include "store/box_list_mend.h"
#include "store/index_twins.h"
#include "store/store_text.h"

namespace dvr {

namespace fs = std::filesystem;

namespace {

// A frame whose write fails is tried in at most this many boxes.
constexpr uint32_t kMaxBoxTries = 3;
// Mirror entries are written in runs of this many.
constexpr size_t kMirrorRun = 64;

// "A" + 5-digit box number + 2-digit camera 00-15 + 3 or more digits + ".BOX"/".IDM"/".INX".
bool IsAudioFileOfBox(const std::string& name, uint32_t box) {
  std::string prefix = Format("A%05u", box);
  if (name.size() < prefix.size() + 2 + 3 + 4) return false;
  if (::strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) return false;
  size_t dot = name.size() - 4;
  const char* ext = name.c_str() + dot;
  if (::strcasecmp(ext, ".BOX") != 0 && ::strcasecmp(ext, ".IDM") != 0 && ::strcasecmp(ext, ".INX") != 0)
    return false;
  std::string digits = name.substr(prefix.size(), dot - prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  int camera = (digits[0] - '0') * 10 + (digits[1] - '0');
  return camera < kStoreCameras;
}

// Opens a box's data, index and mirror files for reading and writing: only
// regular files no longer than a box's files are.
Status OpenBoxFilesOf(const StorePathMap& paths, const BoxNames& names, const BoxGeometry& g, UniqueFd* data,
                      UniqueFd* index, UniqueFd* mirror) {
  if (Status s = OpenRegularFile(paths.Map(names.data), O_RDWR, data, names.data, g.dataSize); !s) return s;
  if (Status s = OpenRegularFile(paths.Map(names.index), O_RDWR, index, names.index, g.indexSize); !s) return s;
  if (Status s = OpenRegularFile(paths.Map(names.mirror), O_RDWR, mirror, names.mirror, g.indexSize); !s) return s;
  // Index and mirror are read only in small pieces, to find their last
  // entry. Read-ahead would fill the cache past each piece with the zeros of
  // unwritten blocks, which the search for data then finds and reads as well
  // (the whole index, piece by growing piece).
  ::posix_fadvise(index->get(), 0, 0, POSIX_FADV_RANDOM);
  ::posix_fadvise(mirror->get(), 0, 0, POSIX_FADV_RANDOM);
  return Status::Ok();
}

// Clears `size` bytes from `offset` unless the file system holds no data
// there: the index of a box never written since it was made ready reads as
// zeros already, and clearing it again costs a journalled change per file
// each time the ring moves on. A file system that cannot tell says data.
Status ClearWrittenRange(int fd, uint64_t size, off_t offset, const std::string& name) {
  const off_t data = ::lseek(fd, offset, SEEK_DATA);
  if ((data < 0 && errno == ENXIO) || data >= offset + static_cast<off_t>(size)) return Status::Ok();
  return ClearRange(fd, size, offset, name);
}

}  // namespace

CImageBoxStore::CImageBoxStore(const StorePathMap& paths, RingStateFile& ring_file, Clock& clock, StoreHost& host)
    : paths_(paths), ringFile_(ring_file), clock_(clock), host_(host) {}

CImageBoxStore::~CImageBoxStore() { StopStore(); }

Status CImageBoxStore::InitStore(const StoreSetup& setup) {
  StopStore();
  if (!setup.geometry.valid()) return Status::Error("Image box sizes are not usable");
  const ImageboxInfo& info = setup.info;
  if (info.boxCount > kBoxListCapacity || info.boxCount > setup.boxList.size())
    return Status::Error(Format("Image Box Error: %u boxes counted but the box list holds %zu", info.boxCount,
                                setup.boxList.size()));
  if (info.boxCount > 0 && (info.oldestBox >= info.boxCount || info.currentBox >= info.boxCount))
    return Status::Error(Format("Image Box Error: ring positions %u and %u must lie below the %u boxes",
                                info.oldestBox, info.currentBox, info.boxCount));
  std::vector<BoxListEntry> list(setup.boxList.begin(), setup.boxList.begin() + info.boxCount);
  // A box named at two positions, or left unnamed, is put right first: the
  // ring must never make ready a box another position holds.
  if (Status s = MendBoxList(paths_, info, &list, [this](std::string_view text) { host_.LogEvent(text); }); !s) {
    count_ = 0;
    return s;
  }
  for (uint32_t i = 0; i < info.boxCount; ++i) {
    if (!BoxDriveValid(list[i]))
      return Status::Error(Format("Image Box Error: box list entry %u (0x%08X) names no drive C: to Z:", i, list[i]));
  }
  geometry_ = setup.geometry;
  info_ = info;
  list_ = std::move(list);
  count_ = info.boxCount;
  oldest_ = info.oldestBox;
  current_ = info.currentBox;
  overwrite_ = false;
  stopped_ = false;
  lastTime_ = frameTime_ = clock_.LocalTime();
  if (count_ == 0) {
    host_.LogEvent("No image box is prepared: nothing will be recorded");
    return Status::Ok();
  }
  if (Status s = CheckBoxes(paths_, list_, geometry_, [this](std::string_view text) { host_.LogEvent(text); }); !s) {
    count_ = 0;
    return s;
  }
  FollowNewestBoxes();
  SetStartAnchor();
  if (Status s = OpenBox(); !s) {
    if (!MoveOnAfterFailure(s)) return Status::Ok();  // recording resumes when a box opens
  }
  SYSTEMTIME today = clock_.LocalTime();
  if (boxOpen_ && indexHead_.lastIndex != kNoIndex &&
      DateNumber(indexHead_.lastEntry.time) != DateNumber(today)) {
    NextBox();
  }
  return Status::Ok();
}

void CImageBoxStore::StopStore() {
  CloseBox();
  // A ring state that could not be saved gets its last chance.
  if (ringStatePending_) SaveImageboxInfo(oldest_, current_);
}

BoxRecordings CImageBoxStore::RecordingsAt(uint32_t position) const {
  const BoxNames names = NamesOfBox(list_[position]);
  UniqueFd fd;
  BoxCatalogRecord start{};
  if (!OpenRegularFile(paths_.Map(names.index), O_RDONLY, &fd, names.index) ||
      !ReadAt(fd.get(), &start, sizeof start, 0, names.index))
    return {};
  return RecordingsOf(start, geometry_);
}

void CImageBoxStore::SetStartAnchor() {
  // The newest recordings are in the start box, or, when it is empty (made
  // ready for recording just before the last end), in the box before it.
  anchor_ = current_;
  anchorOldest_ = oldest_;
  anchorHolds_ = static_cast<bool>(RecordingsAt(current_).newest());
  if (!anchorHolds_ && count_ > 1) {
    const uint32_t before = (current_ + count_ - 1) % count_;
    if (RecordingsAt(before).newest()) {
      anchor_ = before;
      anchorHolds_ = true;
    }
  }
}

void CImageBoxStore::FollowNewestBoxes() {
  // The saved ring state can lag the boxes when it could not be saved at a
  // box change: the recorder then went on in the boxes after the saved
  // current one. A box after it whose first frame is not older than the
  // current box's newest frame (less the margin the capture threads' order
  // allows) holds later recordings, and the ring moves on to it as NextBox
  // did; an empty box, or one holding older recordings (the ring's oldest
  // part), ends the walk. So does a box whose first frame lies ahead of the
  // clock: after the clock was set back, older recordings can carry later
  // times.
  const uint32_t saved = current_;
  const int64_t now = LocalTimeMs(clock_.LocalTime());
  std::optional<SYSTEMTIME> newest = RecordingsAt(current_).newest();
  for (uint32_t steps = 0; steps + 1 < count_ && newest; ++steps) {
    const uint32_t next = (current_ + 1) % count_;
    const BoxRecordings r = RecordingsAt(next);
    if (!r.first || LocalTimeMs(*r.first) < LocalTimeMs(*newest) - kRecoveryTimeMarginMs ||
        LocalTimeMs(*r.first) > now + kRecoveryTimeMarginMs)
      break;
    current_ = next;
    if (current_ == oldest_) oldest_ = (oldest_ + 1) % count_;
    newest = r.newest();
  }
  if (current_ == saved) return;
  host_.LogEvent(Format("The saved ring state names box position %u, but newer recordings follow in position %u: "
                        "recording goes on after them",
                        saved, current_));
  SaveImageboxInfo(oldest_, current_);
}

uint32_t CImageBoxStore::freeBoxes() const {
  if (count_ == 0) return 0;
  return current_ < oldest_ ? oldest_ - current_ - 1 : oldest_ + count_ - current_ - 1;
}

void CImageBoxStore::SetAudioFileNumber(int camera, uint8_t number, bool present) {
  if (camera < 0 || camera >= kStoreCameras) return;
  audio_[camera].number = number;
  audio_[camera].present = present;
}

Status CImageBoxStore::ResetCatalogRecord() {
  return WriteCatalogRecord(paths_, current_, BoxCatalogRecord{});
}

Status CImageBoxStore::SaveImageboxInfo(uint32_t oldest, uint32_t current) {
  info_.oldestBox = oldest;
  info_.currentBox = current;
  Status s = ringFile_.Save(info_);
  if (!s) {
    host_.LogEvent("Ring state not saved (tried again at the next box change and at the end): " + s.message());
  } else if (ringStatePending_) {
    host_.LogEvent("Ring state saved again after earlier failures");
  }
  ringStatePending_ = !s;
  return s;
}

Status CImageBoxStore::InitBoxFiles() {
  if (count_ == 0) return Status::Error("No image box");
  names_ = NamesOfBox(list_[current_]);
  namesPosition_ = current_;
  if (Status s = MendTwins(); !s) return s;
  UniqueFd data, index, mirror;
  if (Status s = OpenBoxFilesOf(paths_, names_, geometry_, &data, &index, &mirror); !s) return s;
  if (Status s = RestoreDataSize(data.get(), geometry_.dataSize, names_.data); !s) host_.LogEvent(s.message());
  // From here on the box's old recordings go: its summary record must no
  // longer describe them, even when the box then fails to open.
  if (Status s = ResetCatalogRecord(); !s) host_.LogEvent("Box summary not cleared: " + s.message());
  // The old entries are cleared before any head says "empty", so a box
  // whose re-initialisation stops half way never shows an empty head in
  // front of old entries (which a recovery scan would take for new frames).
  // The mirror goes first: should it fail, the index still holds the box's
  // old recordings whole, as its head says.
  const uint64_t entries = uint64_t{geometry_.indexSize} - kBoxHeaderSize;
  if (Status s = ClearWrittenRange(mirror.get(), entries, kBoxHeaderSize, names_.mirror); !s) return s;
  if (Status s = ClearWrittenRange(index.get(), entries, kBoxHeaderSize, names_.index); !s) return s;
  const BoxFileHeader index_head = MakeIndexHeader(geometry_, kBoxVersionReused);
  const BoxFileHeader data_head = MakeDataHeader(geometry_, kBoxVersionReused);
  if (Status s = WriteAt(index.get(), &index_head, sizeof index_head, 0, names_.index); !s) return s;
  if (Status s = WriteAt(mirror.get(), &index_head, sizeof index_head, 0, names_.mirror); !s) return s;
  return WriteAt(data.get(), &data_head, kBoxHeadWriteSize, 0, names_.data);
}

Status CImageBoxStore::MendTwins() {
  return MendBoxFiles(paths_, names_, geometry_, [this](std::string_view text) { host_.LogEvent(text); });
}

IndexTwinHeads CImageBoxStore::Twins() {
  return IndexTwinHeads{&names_, index_.get(), mirror_.get(), &indexHead_, &mirrorHead_};
}

Status CImageBoxStore::OpenBoxFiles() {
  if (Status s = MendTwins(); !s) return s;
  UniqueFd data, index, mirror;
  if (Status s = OpenBoxFilesOf(paths_, names_, geometry_, &data, &index, &mirror); !s) return s;
  if (Status s = ReadAt(data.get(), &dataHead_, sizeof dataHead_, 0, names_.data); !s) return s;
  if (Status s = ReadAt(index.get(), &indexHead_, sizeof indexHead_, 0, names_.index); !s) return s;
  if (Status s = ReadAt(mirror.get(), &mirrorHead_, sizeof mirrorHead_, 0, names_.mirror); !s) return s;
  if (dataHead_.magic != kBoxMagic) return Status::Error("TAG Not Found in " + names_.data);
  // The mirror is judged as the index is: a damaged head of either is never
  // written back over its file at close.
  for (auto [head, name] : {std::pair{&indexHead_, &names_.index}, std::pair{&mirrorHead_, &names_.mirror}}) {
    if (head->magic != kIndexMagic) return Status::Error("TAG Not Found in " + *name);
    if (const std::string fault = IndexHeadFault(*head, geometry_); !fault.empty())
      return Status::Error("Damaged head in " + *name + ": " + fault);
  }
  std::memset(indexHead_.reserved64, 0, sizeof indexHead_.reserved64);
  dataHeld_ = static_cast<uint64_t>(std::max<int64_t>(FileLength(data.get()), 0));
  data_ = std::move(data);
  index_ = std::move(index);
  mirror_ = std::move(mirror);
  return Status::Ok();
}

Status CImageBoxStore::CheckEntries() {
  const uint32_t count = indexHead_.lastIndex == kNoIndex ? 0 : indexHead_.lastIndex + 1;
  if (count == 0) return Status::Ok();
  std::vector<IdxEntry> entries(count);
  if (Status s = ReadAt(index_.get(), entries.data(), count * sizeof(IdxEntry), kBoxHeaderSize, names_.index); !s)
    return s;
  // Entries the head counts that do not continue the chain of records are
  // kept (a reader may still find their frames) but said.
  for (uint32_t n = 0; n < count; ++n) {
    if (EntryFollows(n > 0 ? &entries[n - 1] : nullptr, entries[n], geometry_)) continue;
    host_.LogEvent(Format("%s: the chain of frame records breaks at entry %u of the %u its head counts",
                          names_.index.c_str(), n, count));
    break;
  }
  // (The entries whose records a data file cut short lost were dropped by
  // the start check, which every box of the ring goes through.)
  return Status::Ok();
}

void CImageBoxStore::SyncMirrorHead() { dvr::SyncMirrorHead(indexHead_, &mirrorHead_); }

Status CImageBoxStore::RecoverEntries() {
  // Read in pieces: the scan usually stops at the first entry after the head's.
  constexpr uint32_t kPiece = 128;
  const uint32_t first = indexHead_.lastIndex + 1;  // 0 for an empty box
  std::vector<IdxEntry> found;
  RecoveryScan scan(indexHead_, geometry_);
  const FrameHeadReader read_head = [this](const IdxEntry& e, FrameHeader* head) {
    // A record the data file no longer holds whole is no frame.
    return uint64_t{e.offset} + e.recordLength <= dataHeld_ &&
           static_cast<bool>(ReadAt(data_.get(), head, sizeof *head, e.offset, names_.data));
  };
  uint32_t at = first;
  while (at < geometry_.maxEntries() && !scan.stopped()) {
    const uint32_t n = std::min(kPiece, geometry_.maxEntries() - at);
    std::vector<IdxEntry> piece(n);
    const off_t pos = kBoxHeaderSize + off_t{at} * kIdxEntrySize;
    if (Status s = ReadAt(index_.get(), piece.data(), n * sizeof(IdxEntry), pos, names_.index); !s) {
      // Keep what the pieces before this one proved; the rest stays unknown.
      host_.LogEvent(s.message());
      break;
    }
    const uint32_t good = scan.Continue(piece, read_head);
    found.insert(found.end(), piece.begin(), piece.begin() + good);
    at += good;
    if (good < n) break;
  }
  const auto good = static_cast<uint32_t>(found.size());
  if (good > 0) {
    host_.LogEvent(Format("%u frames recorded after the last close of %s were kept", good, names_.data.c_str()));
    indexHead_.lastIndex = first + good - 1;
    indexHead_.lastEntry = found.back();
    // The mirror may lag the index by the entries not yet copied at the crash.
    const off_t pos = kBoxHeaderSize + off_t{first} * kIdxEntrySize;
    if (Status s = WriteAt(mirror_.get(), found.data(), good * sizeof(IdxEntry), pos, names_.mirror); !s)
      host_.LogEvent(s.message());
  }
  return ClearEntriesFrom(Twins(), first + good, geometry_);
}

Status CImageBoxStore::OpenBox() {
  if (boxOpen_) return Status::Ok();
  if (count_ == 0) return Status::Error("No image box");
  names_ = NamesOfBox(list_[current_]);
  namesPosition_ = current_;
  // The files open first: a box that cannot be opened keeps its summary
  // record, so its recordings stay visible to the readers.
  if (Status s = OpenBoxFiles(); !s) {
    data_.reset();
    index_.reset();
    mirror_.reset();
    return s;
  }
  if (Status s = ResetCatalogRecord(); !s) host_.LogEvent("Box summary not cleared: " + s.message());
  SYSTEMTIME now = clock_.LocalTime();
  host_.Trace(Format("============[Video] Open_%s %d:%d:%d:%d", names_.data.c_str(), now.wHour, now.wMinute,
                     now.wSecond, now.wMilliseconds));
  if (Status s = CheckEntries(); !s) host_.LogEvent(s.message());
  if (Status s = RecoverEntries(); !s) host_.LogEvent(s.message());
  if (Status s = RestoreDataSize(data_.get(), geometry_.dataSize, names_.data); !s) host_.LogEvent(s.message());
  const IdxEntry& last = indexHead_.lastEntry;
  nextOffset_ = indexHead_.lastIndex == kNoIndex ? kBoxHeaderSize : last.offset + last.recordLength;
  dataHead_.freeSpace = geometry_.dataSize - nextOffset_;
  indexHead_.freeSpace = geometry_.maxEntries() - (indexHead_.lastIndex + 1);
  mirrorPending_.clear();
  for (int k = 0; k < kStoreCameras; ++k) audio_[k] = {dataHead_.audioFile[k], false};
  host_.OnBoxOpened(BoxNumber(list_[current_]), dataHead_.audioFile);
  boxOpen_ = true;
  host_.OnFreeBoxes(freeBoxes());
  return Status::Ok();
}

Status CImageBoxStore::FlushMirror() {
  if (mirrorPending_.empty()) return Status::Ok();
  const off_t at = kBoxHeaderSize + off_t{mirrorPendingFirst_} * kIdxEntrySize;
  Status s = WriteAt(mirror_.get(), mirrorPending_.data(), mirrorPending_.size() * sizeof(IdxEntry), at,
                     names_.mirror);
  // On failure the run is kept for the retry at close.
  if (s) mirrorPending_.clear();
  return s;
}

Status CImageBoxStore::WriteHeads() {
  Status result;
  auto keep = [&](Status s) {
    if (!s && result) result = s;
  };
  keep(WriteAt(data_.get(), &dataHead_, kBoxHeadWriteSize, 0, names_.data));
  keep(WriteAt(index_.get(), &indexHead_, sizeof indexHead_, 0, names_.index));
  keep(WriteAt(mirror_.get(), &mirrorHead_, sizeof mirrorHead_, 0, names_.mirror));
  return result;
}

void CImageBoxStore::CloseBox() {
  if (!boxOpen_) return;
  indexHead_.recordCount = indexHead_.lastIndex + 1;
  uint8_t reported[kStoreCameras] = {};
  host_.CollectAudioFileNumbers(reported);
  for (int k = 0; k < kStoreCameras; ++k) {
    uint8_t v = audio_[k].present ? reported[k] : audio_[k].number;
    dataHead_.audioFile[k] = indexHead_.audioFile[k] = mirrorHead_.audioFile[k] = v;
    audio_[k] = {};
  }
  for (BoxFileHeader* h : {&dataHead_, &indexHead_, &mirrorHead_}) std::memset(h->reserved32, 0, 8);
  SyncMirrorHead();
  if (Status s = FlushMirror(); !s) host_.LogEvent("Index mirror not saved: " + s.message());
  if (Status s = WriteHeads(); !s) host_.LogEvent("Box head not saved: " + s.message());
  data_.reset();
  index_.reset();
  mirror_.reset();
  boxOpen_ = false;
  WriteCatalog(namesPosition_);
}

void CImageBoxStore::WriteCatalog(uint32_t position) {
  auto write = [&](uint32_t pos) -> Status {
    BoxNames names = NamesOfBox(list_[pos]);
    UniqueFd fd;
    if (Status s = OpenRegularFile(paths_.Map(names.index), O_RDONLY, &fd, names.index); !s) return s;
    BoxCatalogRecord rec;
    if (Status s = ReadAt(fd.get(), &rec, sizeof rec, 0, names.index); !s) return s;
    return WriteCatalogRecord(paths_, pos, rec);
  };
  if (catalogPending_ && catalogPendingPosition_ != position && catalogPendingPosition_ < count_) {
    if (Status s = write(catalogPendingPosition_); !s) host_.LogEvent("Box summary not written: " + s.message());
  }
  catalogPending_ = false;
  if (Status s = write(position); !s) {
    host_.LogEvent("Box summary not written: " + s.message());
    catalogPending_ = true;
    catalogPendingPosition_ = position;
  }
}

void CImageBoxStore::DeleteBoxAudio() {
  if (count_ == 0) return;
  BoxNames names = NamesOfBox(list_[current_]);
  fs::path folder = paths_.Map(names.audioFolder);
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  const uint32_t number = BoxNumber(list_[current_]);
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && IsAudioFileOfBox(it->path().filename().string(), number))
      doomed.push_back(it->path());
  }
  for (const fs::path& p : doomed) {
    if (!fs::remove(p, ec) && ec) host_.LogEvent("Cannot delete " + p.string() + ": " + ec.message());
  }
}

Status CImageBoxStore::NextBox() { return MoveToNextBox(false); }

Status CImageBoxStore::MoveToNextBox(bool current_failed) {
  if (count_ == 0) return Status::Error("No image box");
  if (stopped_) return Status::Error("Recording has stopped: no image box could be opened");
  CloseBox();
  // Boxes are tried in ring order; a box that cannot be opened (missing,
  // damaged) is passed over. The box that holds the newest recordings (the
  // last one written, or the one recording started in) comes last: when no
  // other box opens, recording goes on over it, as in a ring of one box.
  // Not when it is the box that has just failed: recording then stops and
  // keeps what it holds.
  const bool anchor_last = !(current_failed && current_ == anchor_);
  Status s = Status::Error("No image box");
  for (uint32_t tried = 0; tried < count_; ++tried) {
    const uint32_t next = (current_ + 1) % count_;
    const bool anchor = next == anchor_ && anchorHolds_ && count_ > 1;
    if (anchor && !anchor_last) break;
    if (anchor) host_.LogEvent("No other image box opens: recording goes on over the newest recordings");
    current_ = next;
    if (current_ == oldest_) {
      overwrite_ = true;
      oldest_ = (oldest_ + 1) % count_;
    }
    SaveImageboxInfo(oldest_, current_);
    s = InitBoxFiles();
    if (s) {
      if (overwrite_) DeleteBoxAudio();
      s = OpenBox();
    }
    overwrite_ = false;
    if (s) return s;
    host_.LogEvent("Image box skipped: " + s.message());
    if (anchor) break;
  }
  // No box opens: recording stops, and the ring names the box of the newest
  // recordings again.
  current_ = anchor_;
  oldest_ = anchorOldest_;
  SaveImageboxInfo(oldest_, current_);
  StopRecording(s);
  return s;
}

void CImageBoxStore::StopRecording(const Status& why) {
  stopped_ = true;
  host_.LogEvent("Recording stopped: no image box can be opened (" + why.message() +
                 "); everything recorded so far is kept");
  host_.OnRecordingStopped();
}

bool CImageBoxStore::MoveOnAfterFailure(const Status& why) {
  host_.LogEvent("Recording error, moving to the next image box: " + why.message());
  return static_cast<bool>(MoveToNextBox(true));
}

bool CImageBoxStore::NeedsNextBox(uint32_t record_length) const {
  uint32_t t = DateNumber(frameTime_), l = DateNumber(lastTime_);
  return dataHead_.freeSpace < record_length || indexHead_.freeSpace < 2 || (t != l && t != 0 && l != 0);
}

bool CImageBoxStore::StoreFrame(const FrameToStore& frame, uint32_t key_frame) {
  if (count_ == 0 || stopped_) return false;
  if (frame.camera >= kStoreCameras) {
    host_.LogEvent(Format("A frame of camera %u cannot be recorded (cameras 0-15)", frame.camera));
    return false;
  }
  if (frame.picture.size() > uint64_t{geometry_.dataSize} - kBoxHeaderSize - kFrameHeaderSize) {
    host_.LogEvent(Format("A frame of %zu bytes cannot fit any image box; not recorded", frame.picture.size()));
    return false;
  }
  const auto length = static_cast<uint32_t>(kFrameHeaderSize + frame.picture.size());
  if (!boxOpen_ && !NextBox()) return false;
  if (NeedsNextBox(length) && !NextBox()) return false;
  uint32_t t = DateNumber(frameTime_), l = DateNumber(lastTime_);
  const SYSTEMTIME time = (t != l && (t == 0 || l == 0)) ? clock_.LocalTime() : frameTime_;
  for (uint32_t tries = 0; tries < kMaxBoxTries; ++tries) {
    Status s = WriteFrame(frame, key_frame, time);
    if (s) return true;
    if (!MoveOnAfterFailure(s)) return false;
  }
  return false;
}

Status CImageBoxStore::WriteFrame(const FrameToStore& frame, uint32_t key_frame, const SYSTEMTIME& time) {
  const auto length = static_cast<uint32_t>(kFrameHeaderSize + frame.picture.size());
  if (!boxOpen_) return Status::Error("No image box is open");
  if (dataHead_.freeSpace < length || indexHead_.freeSpace < 1)
    return Status::Error("Image box full: " + names_.data);
  IdxEntry entry{};
  entry.time = time;
  entry.camera = frame.camera;
  entry.events = frame.events;
  entry.width = frame.width;
  entry.height = frame.height;
  entry.recordLength = length;
  entry.offset = nextOffset_;
  FrameHeader head{};
  head.codecKind = frame.codecKind;
  head.keyFrame = key_frame;
  head.frameRate = frame.frameRate;
  std::memcpy(head.title, frame.title, sizeof head.title - 1);
  const iovec pieces[] = {{&head, sizeof head},
                          {const_cast<uint8_t*>(frame.picture.data()), frame.picture.size()}};
  if (Status s = WriteVAt(data_.get(), pieces, nextOffset_, names_.data); !s) return s;
  const uint32_t n = indexHead_.lastIndex + 1;
  const off_t at = kBoxHeaderSize + off_t{n} * kIdxEntrySize;
  if (Status s = WriteAt(index_.get(), &entry, sizeof entry, at, names_.index); !s) return s;
  if (mirrorPending_.empty()) mirrorPendingFirst_ = n;
  mirrorPending_.push_back(entry);
  if (mirrorPending_.size() >= kMirrorRun) {
    if (Status s = FlushMirror(); !s) return s;
  }
  anchor_ = current_;
  anchorOldest_ = oldest_;
  anchorHolds_ = true;
  lastTime_ = time;
  indexHead_.lastIndex = n;
  indexHead_.lastEntry = entry;
  nextOffset_ += length;
  dataHead_.freeSpace -= length;
  indexHead_.freeSpace -= 1;
  return Status::Ok();
}

}  // namespace dvr
