/*
 * Records received video and sound into files on the client's fixed drives, one set per minute.
 * Each frame or block picks a drive, then its folders, and a change of folder or minute closes the
 * open files and opens the next. Video goes to a BOX file of frame records with an IDX file of
 * entries pointing into it; sound goes to a wave file with an INX index. One mutex guards it all,
 * and the hooks are called with it held, so a hook must not call back into a method that locks.
 * Index headers are completed at closing, so recording has to end with CloseAll or a rotation.
 */
#include "viewer/local_recorder.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "drives/drive_map.h"

namespace dvr::client {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMinFree = 1024 * 1024;             // a drive with less is full
constexpr uint64_t kMinSoundFree = 300ull * 1024 * 1024;  // below it no sound data is written
constexpr uint32_t kTrailer = 128;                      // the block after each frame record

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past 511 characters is cut.
std::string Printf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A Windows path on the drive map; the folders are made when missing.
fs::path Ensure(const std::string& windowsPath) {
  // A failure to make the folders is not reported here; it shows when a file in them fails to
  // open.
  const fs::path p = MapWindowsPath(windowsPath);
  std::error_code ec;
  if (!p.empty()) fs::create_directories(p, ec);
  return p;
}

}  // namespace

// Makes the site text a single folder name: "a/b" becomes "a_b", while an empty text, "." and ".."
// give none, since they would name the parent folder or one above it.
std::optional<std::string> SiteFolderName(const std::string& site) {
  if (site.empty() || site == "." || site == "..") return std::nullopt;
  std::string out = site;
  for (char& c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

CLocalRecorder::CLocalRecorder(Clock& clock, Hooks hooks) : clock_(clock), hooks_(std::move(hooks)) {
  // The free-space hooks get defaults and are called unchecked; the message and indicator hooks
  // may stay empty and are tested before each call.
  if (!hooks_.allFree) hooks_.allFree = [](char d) { return AllFreeBytes(d); };
  if (!hooks_.free) hooks_.free = [](char d) { return FreeBytes(d); };
}

void CLocalRecorder::FindFixedDrives() {
  std::lock_guard<std::mutex> g(mu_);
  for (int d = 0; d < 26; ++d) fixed_[size_t(d)] = GetDriveKind(static_cast<char>('A' + d)) == DriveKind::Fixed;
}

bool CLocalRecorder::recordingActive() const {
  std::lock_guard<std::mutex> g(mu_);
  return active_;
}

// Gives the first fixed drive with room as an index from A, so D is 3; callers take 0 as no drive.
// The caller holds the lock. It runs for each frame and block, so when a drive fills up the next
// letter takes over, and as the letter is part of the folder path, new files are opened there.
int CLocalRecorder::PickRecordDrive() {
  for (int d = 0; d < 26; ++d) {
    if (!fixed_[size_t(d)]) continue;
    const std::optional<uint64_t> free = hooks_.allFree(static_cast<char>('A' + d));
    if (!free || *free < kMinFree) continue;
    warned_ = false;
    return d;
  }
  // Once per shortage: again only after a drive had room in between.
  if (!warned_) {
    warned_ = true;
    if (hooks_.message) hooks_.message(kNoSpaceText);
  }
  return 0;
}

// --- Video ---------------------------------------------------------------------------------

bool CLocalRecorder::OpenIndex(const fs::path& p) {
  // The old state goes first, so a failed opening leaves no index open and no entries counted.
  idx_.reset();
  head_ = BoxFileHeader{};
  entries_ = 0;
  std::error_code ec;
  if (fs::exists(p, ec)) {
    if (!OpenRegularFile(p, O_RDWR, &idx_, p.string()).ok()) return false;
    // What the file holds counts, not the header, which is written at close
    // and so is behind after a crash.
    const int64_t length = FileLength(idx_.get());
    if (length >= kBoxHeaderSize) {
      (void)ReadAt(idx_.get(), &head_, sizeof head_, 0, p.string());
      // The division drops a piece of an entry at the end: two whole entries and 5 bytes count as
      // 2, and the next entry is written over the piece.
      entries_ = static_cast<uint32_t>((length - kBoxHeaderSize) / kIdxEntrySize);
      if (entries_ > 0)
        (void)ReadAt(idx_.get(), &head_.lastEntry, kIdxEntrySize, off_t(kBoxHeaderSize + (entries_ - 1) * kIdxEntrySize),
                     p.string());
      return true;
    }
    idx_.reset();
  }
  if (!OpenRegularFile(p, O_RDWR | O_CREAT | O_TRUNC, &idx_, p.string()).ok()) return false;
  // Zeros hold the header's place; CloseVideoLocked writes the real one.
  if (!WriteZeros(idx_.get(), kBoxHeaderSize, 0, p.string()).ok()) {
    idx_.reset();
    return false;
  }
  return true;
}

bool CLocalRecorder::OpenBox(const fs::path& p) {
  box_.reset();
  std::error_code ec;
  if (fs::exists(p, ec)) {
    if (!OpenRegularFile(p, O_RDWR, &box_, p.string()).ok()) return false;
    const int64_t length = FileLength(box_.get());
    if (length >= kBoxHeaderSize) {
      // New records go after whatever the file holds, so the offsets already in the index stay
      // right.
      boxEnd_ = uint64_t(length);
      return true;
    }
    box_.reset();
  }
  if (!OpenRegularFile(p, O_RDWR | O_CREAT | O_TRUNC, &box_, p.string()).ok()) return false;
  BoxFileHeader h{};
  // Unlike the index's, this header is complete from the start and is not written again at
  // closing.
  h.magic = kBoxMagic;
  h.version = 1;
  if (!WriteAt(box_.get(), &h, sizeof h, 0, p.string()).ok()) {
    box_.reset();
    return false;
  }
  boxEnd_ = kBoxHeaderSize;
  return true;
}

// The caller holds the lock. It must run before the paths change, because it writes to and removes
// the files they name.
void CLocalRecorder::CloseVideoLocked() {
  if (!idx_ && !box_) return;
  // Entries found when the file was reopened count too: a minute with five from before is kept
  // even if none was added.
  const bool keep = entries_ >= 2;
  box_.reset();
  if (idx_) {
    head_.magic = kIndexMagic;
    head_.version = 1;
    head_.recordCount = entries_;
    // Without the test an empty index would wrap round to the largest 32-bit number.
    head_.lastIndex = entries_ ? entries_ - 1 : 0;
    (void)WriteAt(idx_.get(), &head_, sizeof head_, 0, idxPath_.string());
    idx_.reset();
  }
  // A minute of fewer than two frames leaves nothing behind.
  if (!keep) {
    std::error_code ec;
    fs::remove(idxPath_, ec);
    fs::remove(boxPath_, ec);
  }
}

// `marks` says by pane which ones are being recorded. The frame's record is added to the BOX file
// and its entry to the IDX file, after any change of drive, folder or minute has been dealt with.
void CLocalRecorder::RecordFrame(const std::array<uint8_t, 16>& marks, const Frame& f) {
  std::lock_guard<std::mutex> g(mu_);
  if (f.pane < 0 || f.pane >= 16) return;
  if (!marks[size_t(f.pane)]) {
    if (hooks_.indicator) hooks_.indicator(0);
    // One pane stopping does not end the recording; it ends when no pane is marked, and the next
    // one must start with a key frame again. The files stay open here.
    if (std::none_of(marks.begin(), marks.end(), [](uint8_t m) { return m != 0; })) active_ = false;
    return;
  }
  // A recording starts with a key frame.
  if (!f.key && !active_) return;
  active_ = true;
  const int drive = PickRecordDrive();
  if (drive == 0) return;
  const char letter = static_cast<char>('A' + drive);
  // Video and sound share one folder, spelt as the sound spells it.
  (void)Ensure(Printf("%c:\\Client\\SaveFile", letter));
  // The date folder and the minute follow this machine's clock, the hour folder the frame's own
  // stamp.
  const SYSTEMTIME now = clock_.LocalTime();
  const std::string date =
      Upper(Printf("%c:\\Client\\SaveFile\\%04d%02d%02d", letter, now.wYear, now.wMonth, now.wDay));
  if (date != dateFolder_) {
    dateFolder_ = date;
    (void)Ensure(date);
    // 255 is no minute, so the test below is sure to open new files.
    minute_ = 255;
  }
  const std::string hour = Upper(Printf("%s\\%02d", dateFolder_.c_str(), f.stamp.wHour));
  if (hour != hourFolder_) {
    hourFolder_ = hour;
    (void)Ensure(hour);
    minute_ = 255;
  }
  if (now.wMinute != minute_) {
    // Set before the opening, so files that fail to open are not tried again for every frame, only
    // when the minute or folder changes.
    minute_ = now.wMinute;
    CloseVideoLocked();
    idxPath_ = MapWindowsPath(Printf("%s\\V%02d.IDX", hourFolder_.c_str(), now.wMinute));
    boxPath_ = MapWindowsPath(Printf("%s\\V%02d.BOX", hourFolder_.c_str(), now.wMinute));
    if (!OpenIndex(idxPath_) || !OpenBox(boxPath_)) {
      // If one of the two fails the other is closed as well, as an index without its records, or
      // the reverse, is of no use.
      idx_.reset();
      box_.reset();
    }
  }
  // Both files open, or nothing is written.
  if (!idx_ || !box_) {
    if (hooks_.indicator) hooks_.indicator(0);
    return;
  }
  head_.magic = kIndexMagic;
  head_.version = 1;
  head_.fileSize = head_.freeSpace = 0;

  FrameHeader fh{};
  fh.codecKind = f.codec;
  fh.keyFrame = f.key;
  // With names the title holds a 4-byte marker, the 16-byte stamp and, from byte 20, the names,
  // cut to fit with their ending zero. Otherwise it is plain text such as "Ch : 3".
  if (!f.names.empty()) {
    uint8_t* t = reinterpret_cast<uint8_t*>(fh.title);
    const uint32_t marker = kTitleMarker;
    std::memcpy(t, &marker, 4);
    std::memcpy(t + 4, &f.stamp, sizeof f.stamp);
    std::snprintf(fh.title + 20, sizeof fh.title - 20, "%s", f.names.c_str());
  } else {
    std::snprintf(fh.title, sizeof fh.title, "Ch : %d", f.camera);
  }
  static const uint8_t kBlock[kTrailer] = {};
  const iovec pieces[] = {{&fh, sizeof fh}, {const_cast<uint8_t*>(f.data), f.length}, {const_cast<uint8_t*>(kBlock), kTrailer}};
  // The record first; its entry only once the record is whole.
  if (!WriteVAt(box_.get(), pieces, off_t(boxEnd_), boxPath_.string()).ok()) return;
  IdxEntry e{};
  e.time = now;
  e.time.wDayOfWeek = 0;
  // This is the pane, not the camera number, which is used in the title only.
  e.camera = static_cast<uint8_t>(f.pane);
  e.events = f.aux;
  e.width = f.width;
  e.height = f.height;
  // The trailing block is left out of the length but counted in the next offset: a frame of 1000
  // bytes moves the end on by 1128 plus the header.
  e.recordLength = f.length + kFrameHeaderSize;
  e.offset = static_cast<uint32_t>(boxEnd_);
  // Moved only after the record was written, so a failed write is overwritten by the next frame.
  // If the entry below fails instead, the record stays without one and the next frame's entry
  // takes the slot.
  boxEnd_ += uint64_t{kFrameHeaderSize} + f.length + kTrailer;
  if (!WriteAt(idx_.get(), &e, sizeof e, off_t(kBoxHeaderSize + uint64_t{entries_} * kIdxEntrySize), idxPath_.string())
           .ok())
    return;
  head_.lastEntry = e;
  ++entries_;
  head_.recordCount = entries_;
  head_.lastIndex = entries_ - 1;
  if (hooks_.indicator) hooks_.indicator(1);
}

// --- Sound -------------------------------------------------------------------------------------

void CLocalRecorder::CloseAudioLocked() {
  if (wave_) {
    (void)wave_->Close();
    wave_.reset();
  }
  if (inx_) {
    (void)WriteAt(inx_.get(), &audioHead_, sizeof audioHead_, 0, inxPath_.string());
    inx_.reset();
  }
}

// Files a block by site, date, hour and minute, with its own start time deciding them and not the
// clock.
void CLocalRecorder::RecordAudioBlock(const std::array<uint8_t, 16>& marks, const Block& b) {
  std::lock_guard<std::mutex> g(mu_);
  if (b.camera < 0 || b.camera >= 16 || !marks[size_t(b.camera)]) return;
  const int drive = PickRecordDrive();
  if (drive == 0) return;
  // The site text names a folder: one that cannot be one records nothing.
  const std::optional<std::string> site = SiteFolderName(b.site);
  if (!site) return;
  const char letter = static_cast<char>('A' + drive);
  const SYSTEMTIME& t = b.first;
  const std::string date =
      Printf("%c:\\Client\\SaveFile\\%s\\%04d%02d%02d", letter, site->c_str(), t.wYear, t.wMonth, t.wDay);
  if (date != audioDate_) {
    audioDate_ = date;
    (void)Ensure(date);
    audioMinute_ = 255;
  }
  const std::string minute = Printf("%s\\%02d\\%05d", audioDate_.c_str(), t.wHour, t.wMinute);
  if (minute != audioMinuteFolder_) {
    audioMinuteFolder_ = minute;
    (void)Ensure(minute);
    audioMinute_ = 255;
  }
  if (t.wMinute != audioMinute_) {
    CloseAudioLocked();
    int seq = 0;
    std::error_code ec;
    // Takes the first unused number, so earlier sound of the same minute is kept. Camera 3 at
    // minute 30 gets A0003003000.INX, then A0003003001.INX.
    for (; seq < 255; ++seq)
      if (!fs::exists(MapWindowsPath(Printf("%s\\A%05d%02d%03d.INX", audioMinuteFolder_.c_str(), t.wMinute, b.camera, seq)),
                      ec))
        break;
    if (seq == 255) return;  // every sequence of the minute in use
    audioMinute_ = t.wMinute;
    nextAudioOffset_ = 0;
    audioHead_ = audio::AudioIdxHeader{};
    inxPath_ = MapWindowsPath(Printf("%s\\A%05d%02d%03d.INX", audioMinuteFolder_.c_str(), t.wMinute, b.camera, seq));
    wavePath_ = MapWindowsPath(Printf("%s\\A%05d%02d%03d.BOX", audioMinuteFolder_.c_str(), t.wMinute, b.camera, seq));
    if (OpenRegularFile(inxPath_, O_RDWR | O_CREAT | O_TRUNC, &inx_, inxPath_.string()).ok())
      (void)WriteZeros(inx_.get(), sizeof audioHead_, 0, inxPath_.string());
    // The sound data only where there is room for it; its index regardless.
    const std::optional<uint64_t> free = hooks_.free(letter);
    if (free && *free >= kMinSoundFree) {
      wave_ = std::make_unique<CRiffWaveFile>();
      // The header takes the block's own rate (8-bit mono).
      const WAVEFORMATEX format = PcmFormat8Mono(audio::kRates[std::clamp(b.blockRate, 0, 3)]);
      if (wave_->Open(wavePath_.c_str(), &format, CRiffWaveFile::kWrite) != S_OK) wave_.reset();
    }
  }
  // Without an index no sound is written either, until the next change of minute or folder.
  if (!inx_) return;
  // Noted in the video index's header, which reaches the disk when that index is closed.
  head_.audioFile[b.camera] = 1;
  audioHead_.magic = audio::kAudioIndexMagic;
  // Raised before the entry is written, hence the minus 1 below: the third block lands after two
  // entries.
  ++audioHead_.blocks;
  audioHead_.rateIndex = b.rateCode < 0 ? 0xFF : static_cast<uint8_t>(b.rateCode);
  if (audioHead_.blocks == 1) audioHead_.firstBlock = audio::PackTime(b.first);
  audioHead_.lastBlock = audio::PackTime(b.second);
  audio::AudioIdxEntry e{};
  e.offset = nextAudioOffset_;
  e.length = b.length;
  e.start = audio::PackTime(b.first);
  e.end = audio::PackTime(b.second);
  (void)WriteAt(inx_.get(), &e, sizeof e, off_t(sizeof audioHead_ + uint64_t{audioHead_.blocks - 1} * sizeof e),
                inxPath_.string());
  // Moves on even when no sound data is written, so the offsets count the sound received.
  nextAudioOffset_ += b.length;
  uint32_t written = 0;
  if (wave_ && b.length) (void)wave_->WriteData(b.length, b.data, &written);
}

// --- Closing -------------------------------------------------------------------------------------

void CLocalRecorder::RotateRecordFiles(int playedMinute, bool anyMarked) {
  std::lock_guard<std::mutex> g(mu_);
  if (playedMinute == rotateMinute_) return;
  if (idx_ && !anyMarked) {
    CloseVideoLocked();
    CloseAudioLocked();
    // Recording resumed within the same minute then opens files again: the video goes on in its
    // old ones if they were kept, the sound takes the next number.
    minute_ = audioMinute_ = 255;
  }
  rotateMinute_ = playedMinute;
}

void CLocalRecorder::CloseAll() {
  std::lock_guard<std::mutex> g(mu_);
  CloseVideoLocked();
  CloseAudioLocked();
  minute_ = audioMinute_ = 255;
}

}  // namespace dvr::client
