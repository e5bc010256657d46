#pragma once
// The recorder's ring of image boxes: opens the current box, appends frame
// records with their index entries, moves to the next box when the current
// one is full or a new day begins, overwrites the oldest box once the ring is
// full, and keeps the box summary (total.inx) for the readers.
//
// Not thread-safe by itself: the recorder calls StoreFrame / NextBox from its
// capture threads inside its flush lock, and InitStore / StopStore while no
// capture thread runs.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "settings/settings_records.h"
#include "base/file_io.h"
#include "store/box_check.h"
#include "store/index_scan.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr {

// What the store needs of its owner (the device manager).
class StoreHost {
 public:
  virtual ~StoreHost() = default;
  // A box was opened: its number and the 16 audio file numbers of its head.
  // The owner answers per camera with CImageBoxStore::SetAudioFileNumber.
  virtual void OnBoxOpened(uint32_t /*box_number*/, const uint8_t (& /*audio_files*/)[kStoreCameras]) {}
  // A box is being closed: the audio file numbers the audio channels reached.
  virtual void CollectAudioFileNumbers(uint8_t (& /*numbers*/)[kStoreCameras]) {}
  // Free boxes left in the ring, posted when a box opens.
  virtual void OnFreeBoxes(uint32_t /*free_boxes*/) {}
  // An event worth the event log (write failures, skipped boxes, no boxes).
  virtual void LogEvent(std::string_view /*text*/) {}
  // Diagnostic trace line (debugger output).
  virtual void Trace(std::string_view /*text*/) {}
  // No image box could be opened: the store records nothing from now on.
  virtual void OnRecordingStopped() {}
};

// Where the ring state record goes (section SetupInfo, key ImageboxInfo).
class RingStateFile {
 public:
  virtual ~RingStateFile() = default;
  virtual Status Save(const ImageboxInfo& info) = 0;
};

// The ring as the recorder found it at start.
struct StoreSetup {
  ImageboxInfo info{};                // box count, oldest, current, per-drive counts
  std::vector<BoxListEntry> boxList;  // at least info.boxCount entries
  BoxGeometry geometry{};
};

// One encoded frame to append.
struct FrameToStore {
  uint8_t camera = 0;
  uint8_t events = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t codecKind = 0;
  uint8_t frameRate = 0;
  char title[120] = {};
  std::span<const uint8_t> picture;
};

class CImageBoxStore {
 public:
  CImageBoxStore(const StorePathMap& paths, RingStateFile& ring_file, Clock& clock, StoreHost& host);
  ~CImageBoxStore();
  CImageBoxStore(const CImageBoxStore&) = delete;
  CImageBoxStore& operator=(const CImageBoxStore&) = delete;

  // Checks the setup and the boxes, opens the current box (or the next one
  // when the current box holds an earlier day). When boxes after the saved
  // current one hold newer recordings (the ring state could not be saved),
  // recording goes on after the newest of them. With no boxes at all, or
  // when no box can be opened, the store starts but records nothing (see
  // recording()).
  Status InitStore(const StoreSetup& setup);
  void StopStore();

  // Time of the frame about to be stored (local).
  void SetFrameTime(const SYSTEMTIME& t) { frameTime_ = t; }
  // Appends one frame, switching box first when the next-box rule says so.
  // False when the frame could not be stored (it is then lost, not half written).
  bool StoreFrame(const FrameToStore& frame, uint32_t key_frame);
  void SetAudioFileNumber(int camera, uint8_t number, bool present);

  // Box handling, public for the owner and for tests.
  Status OpenBox();
  void CloseBox();
  Status NextBox();
  Status InitBoxFiles();
  void DeleteBoxAudio();
  Status ResetCatalogRecord();
  Status SaveImageboxInfo(uint32_t oldest, uint32_t current);

  bool recording() const { return count_ > 0 && !stopped_; }
  // No box could be opened: recording stopped until the next start.
  bool stopped() const { return stopped_; }
  // A ring state save failed and waits for the next box change or the end.
  bool ringStatePending() const { return ringStatePending_; }
  bool boxOpen() const { return boxOpen_; }
  uint32_t boxCount() const { return count_; }
  uint32_t oldest() const { return oldest_; }
  uint32_t current() const { return current_; }
  uint32_t freeBoxes() const;
  uint32_t nextDataOffset() const { return nextOffset_; }
  uint32_t lastIndex() const { return indexHead_.lastIndex; }
  uint32_t freeEntries() const { return indexHead_.freeSpace; }
  uint32_t freeBytes() const { return dataHead_.freeSpace; }
  const ImageboxInfo& ringInfo() const { return info_; }
  // The box list recorded with (as the start check left it), one entry a
  // ring position; it does not change until the next InitStore.
  const std::vector<BoxListEntry>& boxList() const { return list_; }

 private:
  Status WriteFrame(const FrameToStore& frame, uint32_t key_frame, const SYSTEMTIME& time);
  Status OpenBoxFiles();
  // The box's files as the start check mends them (store/box_check.h):
  // bytes past a format's size cut off, a damaged index or mirror restored
  // from its twin; said in the event log before it is done. An error when
  // the twins cannot be.
  Status MendTwins();
  // The entries the head counts: a break in their chain is said.
  Status CheckEntries();
  void SyncMirrorHead();
  Status RecoverEntries();
  // The index and mirror of the open box with their heads.
  IndexTwinHeads Twins();
  BoxRecordings RecordingsAt(uint32_t position) const;
  void FollowNewestBoxes();
  void SetStartAnchor();
  void StopRecording(const Status& why);
  Status WriteHeads();
  Status FlushMirror();
  void WriteCatalog(uint32_t position);
  bool NeedsNextBox(uint32_t record_length) const;
  bool MoveOnAfterFailure(const Status& why);
  // NextBox; `current_failed`: the current box could not be opened or written.
  Status MoveToNextBox(bool current_failed);

  const StorePathMap& paths_;
  RingStateFile& ringFile_;
  Clock& clock_;
  StoreHost& host_;

  BoxGeometry geometry_{};
  ImageboxInfo info_{};
  std::vector<BoxListEntry> list_;
  uint32_t count_ = 0, oldest_ = 0, current_ = 0;
  bool overwrite_ = false;
  // The box holding the newest recordings (last written, or where recording
  // started) and the oldest position of that moment: a box change never
  // comes round to it again, and goes back to it when every other box fails.
  uint32_t anchor_ = 0, anchorOldest_ = 0;
  bool anchorHolds_ = false;  // the anchor box holds recordings
  bool stopped_ = false;
  bool ringStatePending_ = false;

  bool boxOpen_ = false;
  BoxNames names_;
  uint32_t namesPosition_ = 0;
  UniqueFd data_, index_, mirror_;
  BoxFileHeader dataHead_{}, indexHead_{}, mirrorHead_{};
  uint32_t nextOffset_ = kBoxHeaderSize;
  uint64_t dataHeld_ = 0;  // bytes the data file held when the box was opened
  SYSTEMTIME lastTime_{}, frameTime_{};
  struct AudioPair {
    uint8_t number = 0;
    bool present = false;
  } audio_[kStoreCameras];
  // Mirror entries not yet written: the mirror is only a backup of the index
  // (recovery at open re-copies it from the index), so it is written in runs.
  std::vector<IdxEntry> mirrorPending_;
  uint32_t mirrorPendingFirst_ = 0;
  bool catalogPending_ = false;
  uint32_t catalogPendingPosition_ = 0;
};

}  // namespace dvr
