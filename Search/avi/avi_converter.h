#pragma once
// The AVI export of one image box: per camera channel one file, or a
// numbered series, of the channel's frames, copied as recorded or decoded,
// stamped with their date and time and encoded again; with the channel's
// recorded sound when the output is not split. A CD export converts into a
// staging folder, burns it through the CD writer and removes the folder.
//
// The box's index, data file and audio files are outside input: an entry
// that cannot be used (a record past the data file, an unknown codec kind, a
// picture larger than 720 x 576, a frame no file can take) is skipped and
// counted; a file that cannot be read or written fails the run.
//
// Threads: the owner (the dialog's thread) constructs, starts, stops, waits
// for and deletes the converter; the conversion runs on a worker of its own
// and reports through IBackupProgress from there. The running flag is the
// only state both touch while it runs; the results are read once the worker
// has ended.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avi_codecs.h"
#include "avi_writer.h"
#include "backup_progress.h"
#include "base/clock.h"
#include "base/status.h"
#include "base/unique_fd.h"
#include "cd_writer.h"
#include "copy_job.h"
#include "store/records.h"
#include "tavik/thread.h"

namespace dvr::avi {

inline constexpr uint32_t kMaxPictureWidth = 720, kMaxPictureHeight = 576;
inline constexpr int kFramePeriod = 100100;

// The 17-digit number of a time ("%04d%02d%02d%02d%02d%02d%03d").
int64_t TimeNumber(const SYSTEMTIME& t);
// Number of `b` minus number of `a`.
inline int64_t TimeDiff(const SYSTEMTIME& a, const SYSTEMTIME& b) { return TimeNumber(b) - TimeNumber(a); }

// The 58-byte format block of copied bare-picture streams: the header with
// biSize 58, then the VO and VOL start codes and the layer header of the box
// stream with the real picture size.
std::vector<uint8_t> VolFormatBlock(const BitmapInfoHeader& header);

struct ConvertSettings {
  int channel = 0;        // 0-15, when not all channels
  double limitMB = 0;     // 0: one file
  bool allChannels = false;
  std::string stem;       // local path of the output files' stem ("<folder>/IMG00012")
  bool timeStamp = false;
  // CD: the folder is the staging folder, burnt and removed at the end.
  bool cd = false;
  std::filesystem::path folder;
  std::vector<std::filesystem::path> audio;  // the box's audio files, for sound (only without a limit)
};

// Why entries were left out of a run.
struct SkipCounts {
  uint32_t missing = 0;      // counted by the index head but not in the file
  uint32_t badRecord = 0;    // reaches past the data file, or no picture size
  uint32_t tooLarge = 0;     // picture above 720 x 576
  uint32_t unknownKind = 0;  // a codec kind the suite does not know
  uint32_t notEncoded = 0;   // the picture could not be decoded or encoded again
  uint32_t overLimit = 0;    // a frame that alone passes the size limit
  uint32_t total() const { return missing + badRecord + tooLarge + unknownKind + notEncoded + overLimit; }
};

class CAviConverter {
 public:
  // `box` and `index` are the box's data file and index (local paths).
  // `writer` burns CD exports (may be null: a CD export then fails).
  CAviConverter(std::filesystem::path box, std::filesystem::path index, AviCodecSlots& codecs,
                backup::CCDWriter* writer = nullptr, Clock& clock = RealClock());
  ~CAviConverter();
  CAviConverter(const CAviConverter&) = delete;
  CAviConverter& operator=(const CAviConverter&) = delete;

  // Ok, or "IDX FILE INTIALIZE FAIL!" when the index could not be read.
  const Status& indexStatus() const { return indexStatus_; }
  uint32_t entryCount() const { return static_cast<uint32_t>(entries_.size()); }

  // Bytes the frames of `channel` and the listed sound files (".BOX") make.
  uint64_t EstimateSize(int channel, const std::vector<std::filesystem::path>& files) const;

  // Starts the conversion on a worker; false (nothing started) while one runs.
  // `enable_controls` is told false while a CD burns, then true (worker thread).
  bool Start(ConvertSettings settings, backup::IBackupProgress* sink,
             std::function<void(bool)> enable_controls = {});
  // Asks a running conversion to stop before its next entry.
  void Stop() { running_ = false; }
  bool running() const { return running_.load(); }
  // True once the worker has ended (at once when none was started).
  bool WaitForThread(uint32_t ms);

  // What the last run did (read after the worker has ended).
  const backup::RunResult& result() const { return result_; }
  const SkipCounts& skips() const { return skips_; }
  uint32_t skipped() const { return skips_.total(); }
  const std::vector<std::filesystem::path>& written() const { return written_; }

  // Runs the conversion on the calling thread (the worker's body, without
  // the CD step and the report; tests). Needs the running flag set.
  backup::RunResult Convert();

 private:
  struct Channel;
  enum class Step { kNext, kAgain, kFail };
  static uint32_t ConvertThread(void* self);
  bool ReadIndex();
  void CountRates();
  Step ConvertEntry(const IdxEntry& e);
  Status OpenChannelFile(int ch);
  Status CloseChannelFile(int ch, bool reset_numbering);
  void OpenCodecs(int ch);
  BitmapInfoHeader VideoFormat(int ch) const;
  bool StampAndEncode(int ch, const IdxEntry& e, bool encode, bool force_key, uint32_t* size, int* pending,
                      uint8_t* key);
  backup::RunResult FinishOnCD();
  // Sound track.
  void BuildAudioLists(const std::vector<std::filesystem::path>& files);
  void BuildSplitTimes(int ch);
  int CountFrames(const SYSTEMTIME& from, const SYSTEMTIME& to, int ch) const;
  void WriteChannelAudio(int ch);

  std::filesystem::path box_, index_;
  AviCodecSlots& codecs_;
  backup::CCDWriter* writer_;
  Clock& clock_;
  Status indexStatus_;
  BoxFileHeader head_{};
  std::vector<IdxEntry> entries_;
  uint32_t missingEntries_ = 0;

  ConvertSettings settings_;
  backup::IBackupProgress* sink_ = nullptr;
  std::function<void(bool)> enableControls_;
  std::atomic<bool> running_{false};
  tavik::CThreadHandle worker_;
  bool started_ = false;

  // Worker state.
  std::vector<Channel> channels_;
  UniqueFd boxFd_;
  uint64_t boxLength_ = 0;
  std::vector<uint8_t> frame_;  // the record's frame data
  // 720 x 576 x 4 bytes each, once needed; picture_ holds the decoded
  // picture, 32-bit or planar 4:2:0.
  std::unique_ptr<uint8_t[]> picture_, flipped_, encoded_;
  Status failure_;
  backup::RunResult result_;
  SkipCounts skips_;
  std::vector<std::filesystem::path> written_;
};

}  // namespace dvr::avi
