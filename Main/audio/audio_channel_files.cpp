// Audio channel: the file sets of a box (sound file, index and mirror).
#include <fcntl.h>

#include <cstdio>

#include "audio_channel.h"

namespace dvr::audio {
namespace {

constexpr uint32_t kShortSetBytes = 1024;
constexpr uint32_t kShortSetBlocks = 2;

}  // namespace

// No lock: a loud block marks an event from inside the capture thread's own
// call to the host, and the event turns recording on. The block loop reads
// the flag once per block under the lock, so the store is as good as locked.
void CAudioChannel::SetRecording(bool on) { recording_ = on; }

void CAudioChannel::SetBox(uint32_t box, uint32_t file_number) {
  std::lock_guard<std::mutex> g(mu_);
  SetBoxLocked(box, file_number);
}

void CAudioChannel::SetBoxLocked(uint32_t box, uint32_t file_number) {
  CloseIndexFilesLocked();
  box_ = box;
  fileNumber_ = file_number;
}

bool CAudioChannel::OpenFiles(const std::string& box_root) {
  std::lock_guard<std::mutex> g(mu_);
  return OpenFilesLocked(box_root);
}

bool CAudioChannel::SwitchBox(uint32_t box, uint32_t file_number, const std::string& box_root) {
  std::lock_guard<std::mutex> g(mu_);
  recording_ = false;
  CloseWaveLocked();
  SetBoxLocked(box, file_number);
  return OpenFilesLocked(box_root);
}

void CAudioChannel::CloseIndexFiles() {
  std::lock_guard<std::mutex> g(mu_);
  CloseIndexFilesLocked();
}

bool CAudioChannel::OpenFilesLocked(const std::string& box_root) {
  // The set before is finished first, so the short-set rule can only hand
  // back that set's own number.
  CloseWaveLocked();
  CloseIndexFilesLocked();
  driveRoot_ = box_root.substr(0, 3);
  if (fileNumber_ >= kMaxAudioFileNumber) {
    // One more set would give a count the box head cannot hold.
    char line[96];
    std::snprintf(line, sizeof line, "audio channel %d: box %05u has no room for another audio file", channel_, box_);
    s_.host.Trace(line);
    return false;
  }
  char sub[16];
  std::snprintf(sub, sizeof sub, "\\%05u", box_);
  const std::string folder = box_root + sub;
  std::filesystem::path dir = s_.paths.Map(folder);
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  const uint32_t number = fileNumber_++;
  indexPath_ = s_.paths.Map(AudioFileName(folder, box_, channel_, number, "INX"));
  dataPath_ = s_.paths.Map(AudioFileName(folder, box_, channel_, number, "BOX"));
  mirrorPath_ = s_.paths.Map(AudioFileName(folder, box_, channel_, number, "IDM"));
  setOpen_ = true;
  setBox_ = box_;
  setNumber_ = number;
  setBlocks_ = setBytes_ = 0;
  firstSet_ = latestSet_ = false;
  first_ = latest_ = {};

  AudioIdxHeader head{};
  head.magic = kAudioIndexMagic;
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  bool ok = !indexPath_.empty() && !mirrorPath_.empty() && OpenRegularFile(indexPath_, flags, &index_, indexPath_.string()) &&
            OpenRegularFile(mirrorPath_, flags, &mirror_, mirrorPath_.string()) &&
            WriteAt(index_.get(), &head, sizeof head, 0, "index") && WriteAt(mirror_.get(), &head, sizeof head, 0, "mirror");
  if (!ok) {
    index_.reset();
    mirror_.reset();
  }

  if (!EnoughSpace()) {
    s_.host.Log(kLogAudioDiskLow, int(box_));
    return false;
  }
  auto wave = std::make_unique<CRiffWaveFile>();
  if (dataPath_.empty() || wave->Open(dataPath_.c_str(), &format_, CRiffWaveFile::kWrite) != S_OK) {
    s_.host.Trace("audio channel: cannot create " + dataPath_.string());
    return false;
  }
  wave_ = std::move(wave);
  return true;
}

void CAudioChannel::WriteEntryLocked(uint32_t offset, uint32_t length) {
  if (index_.valid() && mirror_.valid()) {
    const uint16_t duration = BlockDurationMs(length, bytesPerSecond_);
    AudioIdxEntry e{offset, length, PackTime(TimeMinusMs(latest_, duration)), PackTime(latest_)};
    const off_t at = off_t(sizeof(AudioIdxHeader) + sizeof(AudioIdxEntry) * uint64_t(entries_));
    if (WriteAt(index_.get(), &e, sizeof e, at, "index") && WriteAt(mirror_.get(), &e, sizeof e, at, "mirror")) {
      ++entries_;
    } else {
      // The head written at open (no blocks) stays: readers see an empty index, not a wrong one.
      s_.host.Trace("audio channel: index write failed, " + indexPath_.string());
      index_.reset();
      mirror_.reset();
    }
  }
}

void CAudioChannel::CloseIndexFilesLocked() {
  if (index_.valid() && mirror_.valid()) {
    AudioIdxHeader head{};
    head.magic = kAudioIndexMagic;
    if (firstSet_ && latestSet_) {
      head.blocks = entries_;
      head.rateIndex = rateIndex_;
      head.channel = uint8_t(channel_);
      head.lastBlock = PackTime(latest_);
      head.firstBlock = PackTime(first_);
    }
    for (UniqueFd* f : {&index_, &mirror_})
      if (!WriteAt(f->get(), &head, sizeof head, 0, "index head")) s_.host.Trace("audio channel: index head not written");
  }
  index_.reset();
  mirror_.reset();
  entries_ = 0;
  latest_ = {};
}

void CAudioChannel::CloseWaveLocked() {
  if (setOpen_) {
    // A set with next to no sound gives its number back, so the next set replaces it;
    // only while that number is still the next one of the same box.
    const bool is_short = setBytes_ <= kShortSetBytes || setBlocks_ <= kShortSetBlocks;
    if (is_short && setBox_ == box_ && fileNumber_ == setNumber_ + 1) fileNumber_ = setNumber_;
    setOpen_ = false;
  }
  if (wave_ && wave_->Close() != S_OK) s_.host.Trace("audio channel: sound file not finished, " + dataPath_.string());
  wave_.reset();
}

}  // namespace dvr::audio
