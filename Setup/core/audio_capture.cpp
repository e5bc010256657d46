/*
 * Carries sound from the audio board or the sound card to a sink. Open selects the source, and
 * Run(true) starts a thread that loops until run_ is cleared. Sound card bytes pass through a ring
 * that releases whole blocks only, while board blocks are handed on straight from the board's
 * buffer. state_, under stateMu_, tells the owner how far the thread has come; soundMu_ guards the
 * stream and the ring. Open comes before Run, and the thread is stopped before Close.
 */
#include "audio_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "audio_ports.h"

namespace dvr::setup {
namespace {

using namespace std::chrono_literals;
// How long the owner waits for the capture thread's answer at a start and,
// in steps that each cancel the board's wait again, at a stop.
constexpr auto kHandshake = 2000ms;
constexpr auto kStopStep = 50ms;
// The first step does not wait, so the 100 steps take about five seconds at most, besides the
// board calls.
constexpr int kStopSteps = 100;

}  // namespace

SoundCaptureRing::SoundCaptureRing(uint32_t blockBytes, uint32_t blocks)
    : blockBytes_(blockBytes), buffer_(size_t(blockBytes) * blocks) {}

// At most two passes: in a ring of 128000 bytes with the write offset at 126000, 8000 bytes go in
// as 2000 at the end and 6000 at the start.
uint32_t SoundCaptureRing::Write(const uint8_t* data, uint32_t size) {
  const uint32_t take = std::min(size, Room());
  for (uint32_t done = 0; done < take;) {
    const uint32_t n = std::min(take - done, this->size() - writeOffset_);
    std::memcpy(buffer_.data() + writeOffset_, data + done, n);
    writeOffset_ = (writeOffset_ + n) % this->size();
    done += n;
  }
  pending_ += take;
  return take;
}

bool SoundCaptureRing::ReadWholeBlocks(const std::function<void(const uint8_t*, uint32_t)>& region) {
  // Rounds down to whole blocks: 20000 pending bytes with blocks of 8000 give 16000 and leave 4000
  // for later.
  const uint32_t n = pending_ / blockBytes_ * blockBytes_;
  if (n == 0) return false;
  // The ring's size and every read are whole blocks, so the wrap falls between blocks and never
  // inside one.
  const uint32_t first = std::min(n, size() - readOffset_);
  region(buffer_.data() + readOffset_, first);
  readOffset_ = (readOffset_ + first) % size();
  if (n > first) {
    region(buffer_.data(), n - first);
    readOffset_ = (readOffset_ + (n - first)) % size();
  }
  pending_ -= n;
  return true;
}

void SoundCaptureRing::Reset() {
  readOffset_ = writeOffset_ = pending_ = 0;
}

CAudioCapture::CAudioCapture(const Services& services)
    : s_(services), clock_(services.clock ? *services.clock : RealClock()) {}

CAudioCapture::~CAudioCapture() {
  run_ = false;
  // Ends the thread whether or not a capture is running, before Close frees the stream it reads.
  Run(false);
  Close();
}

int CAudioCapture::Open(AudioBlockSink* sink, int channel, int source) {
  // An unknown source returns before any member changes, so an earlier Open stays in force.
  if (source != kAudioSourceBoard && source != kAudioSourceSoundCard) return source;
  source_ = source;
  sink_ = sink;
  if (source == kAudioSourceSoundCard) return OpenSoundCard(channel) ? 1 : 0;
  channel_ = channel;
  // The board gets the address of boardBuffer_; while that pointer is null, Run starts no board
  // thread.
  if (s_.board) s_.board->SetCaptureBuffer(uint32_t(channel), &boardBuffer_);
  return 1;
}

void CAudioCapture::SetVolume(int level) {
  if (source_ == kAudioSourceBoard && s_.board) s_.board->SetCaptureVolume(uint32_t(channel_), uint32_t(level) & 0xFF);
}

bool CAudioCapture::Halt() {
  if (source_ == kAudioSourceSoundCard && capturing_) {
    std::lock_guard l(soundMu_);
    if (stream_) stream_->Stop();
  }
  // The lock is released first because ReadCaptured takes soundMu_ itself and a std::mutex cannot
  // be locked twice by one thread.
  if (source_ == kAudioSourceSoundCard && capturing_) ReadCaptured();
  // The thread is not ended here; a later Run or the destructor does that.
  capturing_ = false;
  return source_ == kAudioSourceBoard || source_ == kAudioSourceSoundCard;
}

// While capturing, a call with either value stops the capture. For the sound card the remaining
// whole blocks are then handed to the sink on the caller's thread.
void CAudioCapture::Run(bool on) {
  if (capturing_) {
    capturing_ = false;
    if (source_ == kAudioSourceSoundCard) StartStopBuffer(false);
    StopThread();
    return;
  }
  if (!on) {
    StopThread();  // a thread left from a failed start
    return;
  }
  capturing_ = true;
  if (source_ == kAudioSourceSoundCard) {
    if (StartStopBuffer(true)) StartThread(&CAudioCapture::SoundCardThread);
  } else if (source_ == kAudioSourceBoard && s_.board && boardBuffer_) {
    StartThread(&CAudioCapture::BoardThread);
  }
}

void CAudioCapture::Close() {
  std::lock_guard l(soundMu_);
  stream_.reset();
  ring_.reset();
}

bool CAudioCapture::OpenSoundCard(int channel) {
  channel_ = channel;
  FillWaveFormat(kFormatIndex, &format_, &bytesPerSecond_);
  // One second of sound per block, in whole sample frames.
  const uint32_t align = std::max<uint32_t>(format_.nBlockAlign, 1);
  // For 8000 bytes per second this is max(8000, 1000) = 8000, and an align of 1 takes nothing off.
  notifyBytes_ = std::max(bytesPerSecond_, format_.nAvgBytesPerSec / 8);
  notifyBytes_ -= notifyBytes_ % align;
  std::unique_ptr<sound::CaptureStream> stream;
  bool ok = s_.sound != nullptr && notifyBytes_ > 0;
  if (ok) {
    const std::vector<std::string> devices = s_.sound->CaptureDevices(1);
    ok = !devices.empty() && s_.sound->OpenCapture(devices.front(), format_.nSamplesPerSec, &stream).ok() && stream;
  }
  if (!ok) {
    if (s_.message) s_.message(kSoundCardError);
    return false;
  }
  // The device is opened into a local stream without the lock, so a failed open leaves the earlier
  // stream and ring in place.
  std::lock_guard l(soundMu_);
  stream_ = std::move(stream);
  ring_ = std::make_unique<SoundCaptureRing>(notifyBytes_, kSoundBlocks);
  // As large as the whole ring, so a read of Room() bytes fits whatever is pending.
  scratch_.resize(ring_->size());
  return true;
}

bool CAudioCapture::StartStopBuffer(bool start) {
  if (start) {
    std::lock_guard l(soundMu_);
    if (!stream_ || !ring_) return false;
    ring_->Reset();  // a fresh buffer for every start
    if (Status st = stream_->Start(); !st.ok()) {
      std::fprintf(stderr, "Setup: the sound card's capture did not start: %s\n", st.message().c_str());
      return false;
    }
    return true;
  }
  {
    std::lock_guard l(soundMu_);
    if (!stream_) return false;
    stream_->Stop();
  }
  ReadCaptured();
  return true;
}

// The sink is called with soundMu_ held, so it must not call Halt or Close on this object: that
// would deadlock.
bool CAudioCapture::ReadCaptured() {
  std::lock_guard l(soundMu_);
  if (!stream_ || !ring_) return false;
  // Asking for no more than Room() means that Write takes everything read.
  const int64_t got = stream_->Read(scratch_.data(), ring_->Room());
  if (got > 0) ring_->Write(scratch_.data(), uint32_t(got));
  return ring_->ReadWholeBlocks([this](const uint8_t* data, uint32_t length) {
    if (sink_) sink_->OnAudioBlock(data, length, channel_);
  });
}

void CAudioCapture::SetState(int state) {
  {
    std::lock_guard l(stateMu_);
    state_ = state;
  }
  stateCv_.notify_all();
}

void CAudioCapture::StartThread(void (CAudioCapture::*body)()) {
  // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
  // first.
  StopThread();
  run_ = true;
  // Set before the thread exists; set later, it could overwrite the thread's own answer and make
  // the wait below time out.
  SetState(0);
  try {
    thread_ = std::thread(body, this);
  } catch (const std::system_error&) {
    run_ = false;
    SetState(2);
    return;
  }
  std::unique_lock l(stateMu_);
  // A timeout is only reported; the thread goes on running.
  if (!stateCv_.wait_for(l, kHandshake, [this] { return state_ != 0; }))
    std::fprintf(stderr, "Setup: the audio capture thread did not answer its start\n");
}

void CAudioCapture::StopThread() {
  run_ = false;
  if (!thread_.joinable()) return;
  // A board thread waiting for a block that never comes is released by
  // cancelling the wait; the cancel is repeated in case it fell just before
  // the thread's next wait.
  for (int step = 0; step < kStopSteps; ++step) {
    std::unique_lock l(stateMu_);
    if (stateCv_.wait_for(l, step == 0 ? 0ms : kStopStep, [this] { return state_ == 2; })) break;
    // Unlocked before the board call so that the thread can take stateMu_ to report its end.
    l.unlock();
    if (source_ == kAudioSourceBoard && s_.board) s_.board->SetCaptureStop(uint32_t(channel_));
  }
  thread_.join();
}

void CAudioCapture::BoardThread() {
  SetState(1);
  const uint32_t ch = uint32_t(channel_);
  s_.board->SetCaptureInit(ch, kBoardTrigger, kBoardBufferBytes, kRate);
  while (run_) {
    int32_t position = 0;
    const int got = s_.board->GetCapturePosition(ch, &position);
    // A wait released by the stop is dropped here, so its result does not reach the sink.
    if (!run_) break;
    // Positions count from 1; anything else names no block.
    if (!got || position < 1 || position > int32_t(kBoardBufferBytes / kBoardBlockBytes)) {
      clock_.SleepMs(1);  // a board that answers at once without a block is not spun on
      continue;
    }
    // The buffer holds 4096 / 2048 = 2 blocks: position 1 is at offset 0, position 2 at 2048.
    if (sink_) sink_->OnAudioBlock(boardBuffer_ + size_t(position - 1) * kBoardBlockBytes, kBoardBlockBytes, channel_);
  }
  s_.board->SetCaptureStop(ch);
  // Comes last, as it ends the cancelling in StopThread.
  SetState(2);
}

void CAudioCapture::SoundCardThread() {
  SetState(1);
  while (run_) {
    clock_.SleepMs(1);
    // Checked again after the sleep, so a stop made meanwhile skips one more read.
    if (!run_) break;
    ReadCaptured();
  }
  SetState(2);
}

}  // namespace dvr::setup
