// Network sound: live and recorded seconds into the audio timeline, the
// start of the sound when the picture reaches a block, the one-second timer
// that feeds the sound card, and the audio clock the playout's pacing reads.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "viewer/requests.h"
#include "viewer/viewer_engine.h"

namespace dvr::client {

using namespace net;

void CViewerEngine::SetAudioStores(uint8_t* store0, uint8_t* store1) {
  std::lock_guard<std::mutex> g(audioLock_);
  timeline_ = std::make_unique<CAudioTimeline>(store0, store1);
}

bool CViewerEngine::soundActive() const {
  std::lock_guard<std::mutex> g(audioLock_);
  // Takes audioLock_, which is not recursive, so code already holding it must test the members
  // directly.
  return device_ && soundActive_;
}

uint32_t CViewerEngine::audioBlocksStored() const {
  std::lock_guard<std::mutex> g(audioLock_);
  return timeline_ ? timeline_->count(0) + timeline_->count(1) : 0;
}

bool CViewerEngine::audioTimerRunning() const {
  std::lock_guard<std::mutex> g(timerMu_);
  return timer_.joinable();
}

void CViewerEngine::PostSoundError(int code) {
  // Posted because the timer thread reports errors too, and the message has to appear from the
  // loop.
  loop_.Post([this, code] { view_.ShowMessage(SoundErrorText(code), ""); });
}

// --- Received sound ---------------------------------------------------------------------

void CViewerEngine::OnAudioData(int server, const NetReader::Message& m) {
  const NetHeader& h = m.header;
  if (h.command == NETCMD_ALARM) {
    OnAlarmNotice(server, m.payload);
    return;
  }
  if ((h.command != NETCMD_AUDIO && h.command != NETCMD_RECAUDIO) || h.sub != NETSUB_AUDIO_DATA || h.code != NET_ACK)
    return;
  buffering_.ResetThreshold();
  StoreAudioBlock(NETSUB_AUDIO_DATA, server, h, m.payload);
  if (IsLiveServer(0) && model_.splitMode == 0) {
    SendAudioStart(server);
    // Every second block tries to start the sound, matching the two blocks StartAudioIfReady
    // needs. The count returns to 0 whether or not the start succeeds.
    if (++liveBlockCounter_ >= 2) {
      StartAudioIfReady(server);
      liveBlockCounter_ = 0;
    }
  }
}

void CViewerEngine::StoreAudioBlock(uint32_t sub, int server, const NetHeader& h, const std::vector<uint8_t>& payload) {
  if (!model_.Server(server) || !connected(server, true)) return;
  CAudioTimeline::Stored r;
  {
    std::lock_guard<std::mutex> g(audioLock_);
    // Without an earlier SetAudioStores, the first block makes a timeline with no stores passed
    // in.
    if (!timeline_) timeline_ = std::make_unique<CAudioTimeline>(nullptr, nullptr);
    r = timeline_->Store(sub, h, payload.data(), payload.size());
  }
  if (r != CAudioTimeline::Stored::kRestart) return;
  // The writer came round behind the reader: the view starts over.
  PauseView();
  model_.ResetChannelRequests();
  ResumeView();
  SendCommands();
  SendAudioCommandsLan();
}

void CViewerEngine::SendAudioStart(int server) {
  Conn& c = ConnOf(server, true);
  if (!c.socket || !c.socket->connected()) return;
  NetHeader h(NETCMD_AUDIO);
  h.mask = model_.visiblePanes;
  h.sub = NETSUB_AUDIO_ON;
  h.code = AUDIO_ON;
  h.modifier = NETSUB_AUDIO_ON;
  if (!c.socket->Send(h)) {
    CloseAudioConnection(true, EPIPE, server);
    return;
  }
  Watch(c);
}

// --- Starting the sound ---------------------------------------------------------------------

bool CViewerEngine::CheckAudioStart(int server) {
  CAudioTimeline::Check c;
  {
    std::lock_guard<std::mutex> g(audioLock_);
    if (!timeline_) return false;
    // Recorded sound is matched to the picture at the head of the queue by its stamp number. Live
    // sound, or an empty queue, passes 0.
    FrameInfo head;
    const bool any = queue_.Front(&head);
    const bool live = IsLiveServer(0);
    c = timeline_->CheckStart(live, !any, model_.connKind == kConnLan, any && !live ? StampNumber(head.stamp) : 0,
                              !device_ && !soundActive_, deviceUsable_ == 1);
  }
  // Handled after audioLock_ is released: StopAudioTimer joins a tick that may be waiting for that
  // lock, and StopAudioPlayback takes it itself.
  if (c.stopSound) {
    StopAudioTimer();
    StopAudioPlayback();
    return false;
  }
  if (c.result != 1) return false;
  // The camera number serves as the pane unless a server is given and a pane shows that camera.
  // The remainder below keeps the index within the arrays.
  int p = c.camera;
  if (server != -1) {
    const int shown = FirstPaneShowing(server, c.camera);
    if (shown >= 0) p = shown;
  }
  {
    // The timer thread reads them for local recording.
    std::lock_guard<std::mutex> g(audioLock_);
    paneAudio_[size_t(p % kPaneCount)] = 1;
    paneRate_[size_t(p % kPaneCount)] = static_cast<uint8_t>(c.rateIndex);
  }
  StartSinglePaneAudio();
  return true;
}

int CViewerEngine::SinglePaneAudioRate() const {
  // Needs audioLock_ held. Clearing the lowest set bit leaves 0 when one pane is shown: 0x0004 &
  // 0x0003 is 0, while 0x0006 & 0x0005 is 0x0004, so two panes give -1. Zero is tested apart
  // because it has no bit to clear.
  const uint32_t v = model_.visiblePanes & 0xFFFF;
  // Exactly one pane on the page.
  if (v == 0 || (v & (v - 1)) != 0) return -1;
  const int p = FirstBitNumber(v) - 1;
  return paneAudio_[size_t(p)] ? paneRate_[size_t(p)] : -1;
}

void CViewerEngine::StartSinglePaneAudio() {
  int rate = -1;
  {
    std::lock_guard<std::mutex> g(audioLock_);
    // The lock covers just this read, since StartAudioPlayback locks audioLock_ again.
    rate = SinglePaneAudioRate();
  }
  if (rate >= 0) {
    (void)StartAudioPlayback(rate);
    return;
  }
  StopAudioTimer();
  StopAudioPlayback();
}

bool CViewerEngine::StartAudioPlayback(int rateIndex) {
  if (rateIndex < 0 || rateIndex > 3) return false;
  // A running sound is stopped first, timer before device, so that no tick is left when the new
  // device is made.
  if (soundActive()) {
    StopAudioTimer();
    StopAudioPlayback();
  }
  int error = 0;
  {
    std::lock_guard<std::mutex> g(audioLock_);
    if (!soundSystem_ && makeSound_) soundSystem_ = makeSound_();
    device_ = std::make_unique<CSoundDevice>(soundSystem_.get());
    // Only a failure here marks the device unusable. If the play buffer fails instead,
    // deviceUsable_ is left alone and a later check may try again.
    error = device_->CreatePlayback();
    if (error) {
      deviceUsable_ = 0;  // no more tries until the viewer starts again
    } else {
      error = device_->CreatePlayBuffer(kAudioRates[rateIndex]);
    }
    if (error) {
      device_.reset();
      soundActive_ = false;
    } else {
      soundActive_ = true;
    }
  }
  // Outside audioLock_, because stopping the timer waits for a tick that may need it.
  if (error) {
    StopAudioTimer();
    PostSoundError(error);
    return false;
  }
  return true;
}

void CViewerEngine::StartAudioIfReady(int server) {
  // True means the check passed, not that a device plays: StartSinglePaneAudio may have stopped
  // the sound or failed, so device_ is tested again below.
  if (!CheckAudioStart(server)) return;
  bool stop = false;
  {
    std::lock_guard<std::mutex> g(audioLock_);
    if (device_ && soundActive_) {
      // Both blocks must be filled before the device is primed. With just one available, taken
      // ends at 1 and the sound is stopped.
      int taken = 0;
      while (taken < 2 && TakeAudioBlockLocked()) ++taken;
      stop = taken < 2;
    }
    if (!stop && (!device_ || !device_->PrimeTwoBlocks())) return;
  }
  if (stop) {
    // Too little sound yet: stopped, the next check may start it again.
    loop_.Post([this] { OnStopAudio(); });
    return;
  }
  StartAudioTimer();
}

bool CViewerEngine::TakeAudioBlockLocked() {
  if (!timeline_ || !timeline_->TakeBlock()) return false;
  // Recorded before it is fed, so the recording gets the block even when the device has no room
  // for it.
  RecordAudioBlockLocked();
  FeedSoundBlockLocked();
  return true;
}

void CViewerEngine::FeedSoundBlockLocked() {
  if (!device_ || !timeline_) return;
  uint8_t* block = device_->FillBlock();
  if (!block) return;
  // The shorter length bounds the copy: 6000 stored bytes for an 8000-byte block copy 6000, and
  // 9000 are cut to 8000.
  const uint32_t n = std::min(timeline_->currentLength(), device_->blockSize());
  // While the backup viewer runs the sound is silence (still recorded).
  if (viewerRunning_) std::memset(block, 0x80, n);
  else std::memcpy(block, timeline_->current(), n);
  device_->NextFill();
}

// --- The one-second timer ---------------------------------------------------------------------

void CViewerEngine::StartAudioTimer() {
  std::lock_guard<std::mutex> g(timerMu_);
  // A timer already running is kept, so repeated starts do not add threads.
  if (timer_.joinable()) return;
  timerStop_ = false;
  soundPlaying_ = true;
  timer_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(timerMu_);
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!timerWake_.wait_until(lock, next, [this] { return timerStop_; })) {
      // Counted from the previous deadline, not from now, so the time a tick takes does not add
      // up: ticks fall due at 1, 2 and 3 seconds after the start.
      next += std::chrono::seconds(1);
      // The tick runs unlocked so that StopAudioTimer can set the stop flag meanwhile.
      lock.unlock();
      AudioTimerTick();
      lock.lock();
    }
  });
}

void CViewerEngine::StopAudioTimer() {
  // A second caller waits here until the first has finished joining, so it too returns with the
  // old thread ended.
  std::lock_guard<std::mutex> joiner(timerJoin_);
  std::thread t;
  {
    std::lock_guard<std::mutex> g(timerMu_);
    timerStop_ = true;
    soundPlaying_ = false;
    // Moving the thread out leaves timer_ not joinable, so it is joined once and audioTimerRunning
    // turns false at once.
    t = std::move(timer_);
  }
  timerWake_.notify_all();
  // A tick waits for nothing but audioLock_, which no caller of this holds.
  if (t.joinable()) t.join();
}

void CViewerEngine::AudioTimerTick() {
  bool stop = false;
  {
    std::lock_guard<std::mutex> g(audioLock_);
    if (!device_ || !soundPlaying_ || !timeline_) return;
    if (timeline_->NextBlock() != 1) return;  // the card plays on what it holds
    RecordAudioBlockLocked();
    if (timeline_->clockStart() == 0 || timeline_->clockEnd() == 0) {
      // A block lacking a clock start or end is tolerated twice: underruns_ goes to 1, then 2, and
      // both blocks still play. The third stops the sound and sets the count back to 0.
      if (underruns_ >= 2) {
        underruns_ = 0;
        stop = true;
      } else {
        ++underruns_;
      }
    }
    if (!stop) {
      FeedSoundBlockLocked();
      if (!device_->WriteNextBlock()) PostSoundError(9);
    }
  }
  // Posted, not called, because OnStopAudio joins the timer thread and a thread cannot join
  // itself.
  if (stop) loop_.Post([this] { OnStopAudio(); });
}

void CViewerEngine::StopAudioPlayback() {
  std::lock_guard<std::mutex> g(audioLock_);
  soundActive_ = false;
  if (!device_) return;
  device_->StopPlayback();
  device_.reset();
}

void CViewerEngine::OnStopAudio() {
  // The timer goes first, so no tick is under way when the device is destroyed.
  StopAudioTimer();
  StopAudioPlayback();
}

// --- Local recording -----------------------------------------------------------------------

void CViewerEngine::RecordFrame(int pane, int server, const FrameItem& item) {
  // The frame borrows the item's bytes, so the item must outlive the RecordFrame call below. Names
  // are read with a length bound, as a full field may have no terminator; "Shop" and "Door" give
  // "Shop : Door".
  CLocalRecorder::Frame f;
  f.pane = pane;
  f.server = server;
  f.camera = item.info.camera;
  f.key = item.info.key;
  f.codec = item.info.codec;
  f.aux = item.info.aux;
  f.width = item.info.width;
  f.height = item.info.height;
  f.data = item.data.data();
  f.length = static_cast<uint32_t>(item.data.size());
  f.stamp = currentStamp_;
  // A dial-up server sends no names: its frames are titled "Ch : %d".
  if (const ServerRecord* s = model_.Server(server); s && f.camera < kCameraCount && !(server == 0 && dialRecord_))
    f.names = std::string(s->names.server_name, strnlen(s->names.server_name, sizeof s->names.server_name)) + " : " +
              std::string(s->names.camera_name[f.camera], strnlen(s->names.camera_name[f.camera], 32));
  recorder_.RecordFrame(model_.paneRecord.Snapshot(), f);
}

void CViewerEngine::RecordAudioBlockLocked() {
  const FrameInfo& e = timeline_->currentEntry();
  CLocalRecorder::Block b;
  b.camera = e.camera;
  b.data = timeline_->current();
  b.length = timeline_->currentLength();
  b.first = e.stamp;
  b.second = e.secondStamp;
  // Follows the panes shown now and is -1 unless exactly one with sound is visible; blockRate
  // comes from the block itself.
  b.rateCode = SinglePaneAudioRate();
  b.blockRate = timeline_->currentRate();
  b.site = model_.connKind == kConnLan ? site_.host : std::string();
  recorder_.RecordAudioBlock(model_.paneRecord.Snapshot(), b);
}

void CViewerEngine::RotateRecordFiles() {
  int minute = 0;
  {
    // The lock is held just to copy the minute, so file work does not hold up drawing.
    std::lock_guard<std::mutex> g(drawLock_);
    minute = currentStamp_.wMinute;
  }
  const bool any = model_.paneRecord.Any();
  recorder_.RotateRecordFiles(minute, any);
}

}  // namespace dvr::client
