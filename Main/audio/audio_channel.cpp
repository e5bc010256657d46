// Audio channel: set-up, capture threads, volumes and live monitoring.
#include "audio_channel.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>

namespace dvr::audio {
namespace {

constexpr uint32_t kBoardTrigger = 0x20000000;
constexpr int kSoundCardBlocks = 16;
constexpr size_t kMaxCaptureDevices = 20;
constexpr int64_t kThreadHandshakeMs = 3000;  // start or stop of a capture thread

// Counts the blocks open to unprivileged users, in fragment units; widening first keeps the
// product in 64 bits. A failed call gives nullopt, which EnoughSpace takes as enough.
std::optional<uint64_t> StatvfsFree(const std::filesystem::path& p) {
  struct statvfs st {};
  if (::statvfs(p.c_str(), &st) != 0) return std::nullopt;
  return uint64_t(st.f_bavail) * st.f_frsize;
}

// The mixer controls of the sound card: destination, source, control.
struct MixerSlot {
  uint32_t dest, src, control;
};
// The row number is also the index into mixers_, so the order is fixed: 0 and 1 are the mutes of
// SetLiveStatus, 2 to 5 the faders of SetLiveVolume, 6 and 7 those of SetCaptureVolume.
constexpr MixerSlot kMixerSlots[8] = {
    {mixer::kDestSpeakers, mixer::kSrcLine, mixer::kCtlMute},
    {mixer::kDestSpeakers, mixer::kSrcMicrophone, mixer::kCtlMute},
    {mixer::kDestSpeakers, mixer::kSrcNone, mixer::kCtlVolume},
    {mixer::kDestSpeakers, mixer::kSrcWaveOut, mixer::kCtlVolume},
    {mixer::kDestSpeakers, mixer::kSrcLine, mixer::kCtlVolume},
    {mixer::kDestSpeakers, mixer::kSrcMicrophone, mixer::kCtlVolume},
    {mixer::kDestWaveIn, mixer::kSrcLine, mixer::kCtlVolume},
    {mixer::kDestWaveIn, mixer::kSrcMicrophone, mixer::kCtlVolume},
};

}  // namespace

CAudioChannel::CAudioChannel(Services services) : s_(std::move(services)) {
  if (!s_.freeBytes) s_.freeBytes = StatvfsFree;
}

CAudioChannel::~CAudioChannel() { Close(); }

// All arguments are checked before the first field is stored, so a refused call leaves the channel
// as it was. The level threshold is clamped instead of refused.
bool CAudioChannel::Init(int channel, uint32_t rate, int source, int level_threshold) {
  auto index = RateIndexOf(rate);
  if (channel < 0 || channel > 15 || !index || (source != kSourceBoard && source != kSourceSoundCard)) return false;
  channel_ = channel;
  rate_ = rate;
  rateIndex_ = *index;
  source_ = source;
  level_ = std::clamp(level_threshold, 0, 255);
  format_ = PcmFormat8Mono(rate);
  bytesPerSecond_ = format_.nAvgBytesPerSec;
  return source == kSourceBoard ? SetUpBoard() : SetUpSoundCard();
}

bool CAudioChannel::SetUpBoard() {
  if (!s_.board) return false;
  boardBuffer_ = nullptr;
  s_.board->SetCaptureBuffer(uint32_t(channel_), &boardBuffer_);
  // Half the board's buffer is c / 2 bytes of 16-bit samples, which become c / 4 bytes at 8 bits;
  // block_ holds just that one converted half.
  block_.resize(BoardCaptureBufferSize(rate_) / 4);
  return true;
}

bool CAudioChannel::SetUpSoundCard() {
  if (!s_.sound) return false;
  auto devices = s_.sound->CaptureDevices(kMaxCaptureDevices);
  if (devices.empty()) return false;
  device_ = devices.back();
  // One second per block, whole sample frames; sixteen blocks in the ring.
  blockSize_ = bytesPerSecond_ - bytesPerSecond_ % std::max<uint16_t>(format_.nBlockAlign, 1);
  if (!OpenSoundStream()) {
    s_.host.ShowMessage("Error initializing DirectSound.  Sample will now exit.");
    return false;
  }
  return true;
}

// Runs at set-up and again at each sound card start, so capture begins with an empty ring. The old
// stream is released before the new one is opened, and a failure leaves stream_ null. The fill
// value 128 is silence in unsigned 8-bit samples.
bool CAudioChannel::OpenSoundStream() {
  std::lock_guard<std::mutex> g(mu_);
  stream_.reset();
  std::unique_ptr<sound::CaptureStream> stream;
  Status st = s_.sound->OpenCapture(device_, rate_, &stream);
  if (!st) {
    s_.host.Trace(st.message());
    return false;
  }
  stream_ = std::move(stream);
  ring_.assign(size_t(blockSize_) * kSoundCardBlocks, 128);
  readOffset_ = filled_ = writePos_ = 0;
  return true;
}

// Controls that don't open are not stored, and the setters skip empty slots. The mutes start
// switched on, so the inputs stay silent until SetLiveStatus(true). A missing mixer system still
// returns 1.
int CAudioChannel::InitMixers(mixer::MixerNotify notify) {
  if (source_ != kSourceSoundCard) return 0;
  if (!s_.mixer) return 1;
  std::lock_guard<std::mutex> g(mu_);
  for (int n = 0; n < 8; ++n) {
    auto m = std::make_unique<mixer::CMixer>(*s_.mixer);
    m->SetNotifyWindow(notify);
    const MixerSlot& k = kMixerSlots[n];
    if (k.control == mixer::kCtlMute) {
      m->OpenSwitch(k.dest, k.src, k.control, 0);
      if (m->IsOpen()) m->SetMute(1);
    } else if (m->OpenFader(k.dest, k.src, k.control) >= 0) {
      m->SetVolume32(uint32_t(n < 6 ? liveVolume_.load() : captureVolume_.load()));
    }
    if (m->IsOpen()) mixers_[n] = std::move(m);
  }
  return 1;
}

// The level is stored as given and limited only on its way out: 30 reaches the board as 23, yet
// captureVolume() still returns 30.
void CAudioChannel::SetCaptureVolume(int level) {
  captureVolume_ = level;
  if (source_ == kSourceBoard) {
    if (s_.board) s_.board->SetCaptureVolume(uint32_t(channel_), uint32_t(std::clamp(level, 0, 23)));
    return;
  }
  std::lock_guard<std::mutex> g(mu_);
  for (int n : {6, 7})
    if (mixers_[n]) mixers_[n]->SetVolume32(uint32_t(std::max(level, 0)));
}

void CAudioChannel::SetLiveVolume(int level) {
  liveVolume_ = level;
  if (source_ == kSourceBoard) {
    if (s_.board) s_.board->SetLiveVolume(uint32_t(channel_), uint32_t(std::clamp(level, 0, 31)));
    return;
  }
  std::lock_guard<std::mutex> g(mu_);
  for (int n : {2, 3, 4, 5})
    if (mixers_[n]) mixers_[n]->SetVolume32(uint32_t(std::max(level, 0)));
}

void CAudioChannel::SetLiveStatus(bool on) {
  if (source_ == kSourceBoard) {
    if (s_.board) s_.board->SetLiveStatus(on ? 1 : 0);
    return;
  }
  // Listening on: the monitored inputs unmuted; off: muted. Set, never toggled.
  std::lock_guard<std::mutex> g(mu_);
  for (int n : {0, 1})
    if (mixers_[n]) mixers_[n]->SetMute(on ? 0 : 1);
}

bool CAudioChannel::SwitchCapture(bool start) {
  if (running_) {
    StopCapture();
    return true;
  }
  return start ? StartCapture() : true;
}

void CAudioChannel::SetState(int state) {
  {
    // Changing the state under the lock keeps a waiter from missing the notice between testing its
    // condition and going to sleep.
    std::lock_guard<std::mutex> g(stateMu_);
    state_ = state;
  }
  stateCv_.notify_all();
}

bool CAudioChannel::StartCapture() {
  recording_ = false;
  if (source_ == kSourceSoundCard) {
    if (!s_.sound || !OpenSoundStream()) return false;
    std::lock_guard<std::mutex> g(mu_);
    if (Status st = stream_->Start(); !st) {
      s_.host.Trace(st.message());
      return false;
    }
  } else if (!s_.board || !boardBuffer_) {
    return false;
  }
  // Assigning to a std::thread that is still joinable ends the process, so a leftover thread is
  // joined first.
  if (thread_.joinable()) thread_.join();
  // Both are set before the thread exists. Otherwise the new thread could see run_ false and leave
  // at once, or its state 1 could be overwritten by 0.
  run_ = true;
  SetState(0);
  try {
    thread_ = std::thread([this] { source_ == kSourceBoard ? BoardThread() : SoundCardThread(); });
  } catch (const std::system_error&) {
    run_ = false;
    SetState(2);
    return false;
  }
  std::unique_lock<std::mutex> lk(stateMu_);
  // Any state but 0 will do, since a quick thread may already have ended. The result is not used:
  // after 3000 ms without an answer the channel still counts as running.
  s_.clock.WaitFor(lk, stateCv_, kThreadHandshakeMs, [&] { return state_ != 0; });
  running_ = true;
  return true;
}

// Recording goes off and the sound file is closed before run_ is cleared, so blocks that arrive in
// between are dropped. The channel lock is given up before the wait and the join, because the
// capture thread takes it for each block and could otherwise never finish.
void CAudioChannel::StopCapture() {
  recording_ = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (source_ == kSourceSoundCard && stream_) {
      ReadSoundCardLocked(s_.clock.LocalTime());  // what is left, then stop
      stream_->Stop();
    }
    CloseWaveLocked();
  }
  run_ = false;
  bool ended;
  {
    std::unique_lock<std::mutex> lk(stateMu_);
    ended = s_.clock.WaitFor(lk, stateCv_, kThreadHandshakeMs, [&] { return state_ == 2; });
  }
  // A board thread still waiting for its next half is released by stopping the capture.
  if (!ended && source_ == kSourceBoard && s_.board) s_.board->SetCaptureStop(uint32_t(channel_));
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

// The board fills its buffer in two halves, and the position names the one to take. With c =
// 16000, position 2 starts at byte 8000 and its 8000 bytes become 4000 samples.
void CAudioChannel::BoardThread() {
  SetState(1);
  const uint32_t c = BoardCaptureBufferSize(rate_);
  const uint32_t ch = uint32_t(channel_);
  s_.board->SetCaptureInit(ch, kBoardTrigger, c, rate_);
  while (run_) {
    s_.clock.SleepMs(1);
    if (!run_) break;
    const SYSTEMTIME taken = s_.clock.LocalTime();
    int32_t position = 0;
    const int got = s_.board->GetCapturePosition(ch, &position);
    // Tested again because the call may have been released by StopCapture, and its answer then is
    // not to be processed.
    if (!run_) break;
    // A half below the board threshold is skipped; a position other than 1 or 2 names no half.
    if (!got || (position != 1 && position != 2)) continue;
    const uint8_t* half = boardBuffer_ + size_t(c) * size_t(position - 1) / 2;
    std::lock_guard<std::mutex> g(mu_);
    Convert16To8(half, c / 2, block_.data());
    ProcessBlockLocked(block_.data(), c / 4, 8, taken);
  }
  s_.board->SetCaptureStop(ch);
  SetState(2);
}

void CAudioChannel::SoundCardThread() {
  SetState(1);
  while (run_) {
    s_.clock.SleepMs(1);
    if (!run_) break;
    s_.clock.SleepMs(3);
    const SYSTEMTIME taken = s_.clock.LocalTime();
    std::lock_guard<std::mutex> g(mu_);
    // The stop may have come while this thread waited for the lock, so run_ is tested once more.
    if (run_) ReadSoundCardLocked(taken);
  }
  SetState(2);
}

// Moves device data through the ring in two steps: fill, then hand over whole blocks. A remainder
// shorter than a block stays for the next poll. The channel lock guards the offsets.
void CAudioChannel::ReadSoundCardLocked(const SYSTEMTIME& taken) {
  if (!stream_ || ring_.empty() || blockSize_ == 0) return;
  const uint32_t size = uint32_t(ring_.size());
  // Drain the device into the ring, at most one ring's worth per poll; a ring
  // that overflows loses its oldest block.
  for (uint32_t taken_now = 0; taken_now < size;) {
    // One read must not run past the ring's end. With 8000-byte blocks the ring has 128000 bytes;
    // at writePos_ 120000 at most 8000 are read, then writing goes on at 0.
    const uint32_t room = std::min(size - writePos_, size - taken_now);
    const int64_t n = stream_->Read(ring_.data() + writePos_, room);
    if (n <= 0) break;
    taken_now += uint32_t(n);
    writePos_ = (writePos_ + uint32_t(n)) % size;
    filled_ += uint32_t(n);
    // Example with 8000-byte blocks: 5000 bytes left over plus 128000 new make 133000, so one
    // block is dropped and 125000 remain, of which 15 blocks are handed over and 5000 kept.
    while (filled_ > size) {
      readOffset_ = (readOffset_ + blockSize_) % size;
      filled_ -= blockSize_;
    }
    // A short read means the device has no more for now.
    if (uint32_t(n) < room) break;
  }
  // Whole blocks only, one index entry each; a block never wraps (the ring holds whole blocks).
  while (filled_ >= blockSize_) {
    ProcessBlockLocked(ring_.data() + readOffset_, blockSize_, 4, taken);
    readOffset_ = (readOffset_ + blockSize_) % size;
    filled_ -= blockSize_;
  }
}

// Without an open sound file the block is dropped altogether, so live listeners and the loudness
// test get nothing either.
bool CAudioChannel::ProcessBlockLocked(const uint8_t* samples, uint32_t size, uint32_t stride,
                                       const SYSTEMTIME& taken) {
  if (!wave_) return false;
  // Read before the loudness call, from which the host may turn recording on: the loud block
  // itself is then not appended, the next one is.
  const bool record = recording_;  // one decision per block
  s_.host.SendLiveAudio(size, samples, channel_);
  if (levelDetection_) s_.host.OnAudioLevel(channel_, IsLoud(samples, size, level_, stride));
  if (!record) return true;
  if (!firstSet_) {
    first_ = taken;
    firstSet_ = true;
  }
  uint32_t written = 0;
  // The entry needs the position before the write: two blocks of 8000 bytes get offsets 0 and
  // 8000. A failed write moves no counter and adds no entry.
  const uint32_t offset = setBytes_;
  if (wave_->WriteData(size, samples, &written) != S_OK) return false;
  setBytes_ += written;
  ++setBlocks_;
  // Taken after the write as the block's end time; WriteEntryLocked works back from it by the
  // block's duration, so it must be set first.
  latest_ = s_.clock.LocalTime();
  latestSet_ = true;
  WriteEntryLocked(offset, written);
  return true;
}

uint32_t CAudioChannel::fileNumber() const {
  std::lock_guard<std::mutex> g(mu_);
  return fileNumber_;
}

// Needs driveRoot_, which OpenFilesLocked sets beforehand. An unmapped root or an unknown free
// size counts as enough, so only a known shortage refuses the set.
bool CAudioChannel::EnoughSpace() {
  constexpr uint64_t kNeeded = 0x12C00000;  // 300 MiB
  std::filesystem::path root = s_.paths.Map(driveRoot_);
  std::optional<uint64_t> free = root.empty() ? std::nullopt : s_.freeBytes(root);
  return !free || *free >= kNeeded;
}

// Capture is stopped before the channel lock is taken, since joining the thread with the lock held
// could hang. A repeated call finds nothing left to close, so the destructor may follow an
// explicit Close.
void CAudioChannel::Close() {
  if (running_) StopCapture();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> g(mu_);
  CloseIndexFilesLocked();
  CloseWaveLocked();
  stream_.reset();
  for (auto& m : mixers_) m.reset();
}

}  // namespace dvr::audio
