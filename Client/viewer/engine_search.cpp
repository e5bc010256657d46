// Remote search: the record lists of the servers, the playback of a record
// under the playback controls, the chain to the next row, and the frame wait
// and playout threads with their buffering and pacing.
#include "viewer/requests.h"
#include "viewer/viewer_engine.h"

namespace dvr::client {

using namespace net;

const CRecordList* CViewerEngine::recordList(int server) const {
  auto it = recordLists_.find(server);
  return it == recordLists_.end() ? nullptr : &it->second;
}

std::vector<std::pair<int, uint32_t>> CViewerEngine::DrawnRecords() const {
  std::lock_guard<std::mutex> g(drawnLock_);
  return drawnRecords_;
}

void CViewerEngine::ClearFrameQueue() {
  queue_.RemoveAll();
  ReleaseHeld();
  std::lock_guard<std::mutex> g(audioLock_);
  if (timeline_) timeline_->Clear();
}

// --- Back-pressure on recorded frames --------------------------------------------------

namespace {
size_t MessageBytes(const NetReader::Message& m) { return sizeof m.header + m.payload.size(); }
}  // namespace

void CViewerEngine::TakeMessages(int server, bool audio, std::vector<NetReader::Message>& msgs,
                                 ClientSocket* socket) {
  Conn& c = ConnOf(server, audio);
  size_t taken = 0;
  if (audio || (!c.held && c.waiting.empty())) {
    taken = HandleMessages(server, audio, msgs, socket);
    // All acted on, or the connection closed meanwhile (the rest is dropped).
    if (taken == msgs.size() || ConnOf(server, audio).socket.get() != socket) return;
  }
  for (size_t n = taken; n < msgs.size(); ++n) {
    c.waitingBytes += MessageBytes(msgs[n]);
    c.waiting.push_back(std::move(msgs[n]));
  }
  // At its bound the rest stays with the server, which waits for the
  // connection to be read again: every frame is kept, in order.
  if (c.waitingBytes >= kHeldByteBound + (c.lookingForClose ? kCloseLookBytes : 0)) PauseReads(c, true);
}

void CViewerEngine::PauseReads(Conn& c, bool paused) {
  if (c.readsPaused == paused || !c.socket || c.socket->fd() < 0) return;
  c.readsPaused = paused;
  loop_.PauseReads(c.socket->fd(), paused);
}

void CViewerEngine::LookForClose(int server) {
  Conn& c = ConnOf(server, false);
  if (!c.socket) return;
  // Remembered while the connection lives: reads that run now, or keep what
  // they read aside for a full queue, read on past the bound of what waits
  // once they come to it.
  c.lookingForClose = true;
  if (!c.readsPaused) return;
  if (c.socket->PeerClosed()) {
    DisconnectServer(server);
    return;
  }
  // A server that closed left at most what the two sockets' buffers hold
  // in front of its close: read that far, it is heard.
  PauseReads(c, false);
}

void CViewerEngine::HoldWhenFull(int server) {
  Conn& c = ConnOf(server, false);
  if (!remoteMode_ || !c.socket || c.held || !queue_.Full()) return;
  c.held = true;
  held_ = true;
  ++holds_;
}

void CViewerEngine::ReleaseHeld() {
  if (!held_.exchange(false)) return;
  bool waiting = false;
  for (Conn& c : image_) {
    c.held = false;
    waiting = waiting || !c.waiting.empty();
  }
  // Acted on later: this may run under drawLock_, which the handlers take.
  if (waiting) loop_.Post([this] { ActOnWaiting(); });
}

void CViewerEngine::ActOnWaiting() {
  for (int i = 0; i < kServerCount; ++i) {
    // One message at a time, so the queue's bounds hold: the rest waits on
    // once the queue is full again.
    while (!ConnOf(i, false).held && !ConnOf(i, false).waiting.empty()) {
      Conn& c = ConnOf(i, false);
      std::vector<NetReader::Message> one(1);
      one[0] = std::move(c.waiting.front());
      c.waiting.pop_front();
      c.waitingBytes -= MessageBytes(one[0]);
      if (c.waitingBytes <= kHeldByteBound / 2) PauseReads(c, false);
      ClientSocket* socket = c.socket.get();
      HandleMessages(i, false, one, socket);
      if (ConnOf(i, false).socket.get() != socket) break;  // closed meanwhile
      HoldWhenFull(i);
    }
  }
}

void CViewerEngine::OnPlayoutTook() {
  tookPosted_ = false;
  // A server that went while its connection was not read is let go now, not
  // once the queue has played down to it.
  for (int i = 0; i < kServerCount; ++i) {
    const Conn& c = ConnOf(i, false);
    if (c.readsPaused && c.socket && c.socket->PeerClosed()) {
      DisconnectServer(i);
      return;
    }
  }
  if (held_ && queue_.HasRoom()) ReleaseHeld();
}

// --- View modes ----------------------------------------------------------------------

void CViewerEngine::PauseView() {
  viewStopped_ = true;
  liveBlockCounter_ = 0;
  // The threads first: they take drawLock_ for their steps.
  if (remoteMode_) {
    threads_.StopFrameWait();
    OnStopAudio();
  } else {
    const CPaneSlot& p = model_.panes[size_t(model_.currentPane % kPaneCount)];
    receivedAudio_ = p.server() >= 0 && p.camera() >= 0 ? audioCameras_[size_t(p.server() * 16 + p.camera())] : 0;
    if (!NoAudioSync()) OnStopAudio();
  }
  std::lock_guard<std::mutex> g(drawLock_);
  ClearFrameQueue();
  pacing_.ResetClock();
}

void CViewerEngine::ResumeView() {
  viewStopped_ = false;
  if (remoteMode_) threads_.StartFrameWait();
}

void CViewerEngine::OnRestartView() {
  PauseView();
  ResumeView();
}

// --- Entering remote search and the record list ---------------------------------------

void CViewerEngine::EnterRemoteSearch() {
  if (model_.CountConnections() == 0) return;
  PauseView();
  remoteMode_ = true;
  model_.remoteSearch = 1;
  {
    std::lock_guard<std::mutex> g(drawLock_);
    ForgetPlayedEnd();
  }
  view_.EnableViewButton(1);
  view_.ClearRecordRows();
  ResetRequestStates(2);
  ResumeView();
  if (model_.dialogKind != 0) view_.EnableButton(ctl::kSaveSearch, false);
}

void CViewerEngine::OnRecordData(int server, NetReader::Message& m) {
  if (model_.allServers != 0) return;
  if (m.header.sub == NETSUB_INDEX) {
    model_.currentServer = server;
    const bool any = !m.payload.empty();
    recordLists_[server].Store(std::move(m.payload));
    if (any) {
      ShowChildPanel(2);
      FillRecordList();
      view_.HideLanDialog();
    }
    return;
  }
  if (m.header.sub != NETCMD_FRAME || !playing_) return;
  ++framesOfPlay_;
  eventKind_ = ParseFrameHeader(m.header, &received_);
  receivedAudio_ = received_.audio;
  QueueFrame(std::move(m.payload), false);
  DecideBuffering();
}

void CViewerEngine::FillRecordList() {
  const int server = model_.currentServer;
  const ServerRecord* s = model_.Server(server);
  view_.AddRecordRows(recordLists_[server].Fill(s ? s->host : std::string(), server));
}

// --- Playback requests --------------------------------------------------------------------

void CViewerEngine::StartRemotePlayback(int row, bool fromPlaybackDialog, int server) {
  if (row < 0) return;
  auto it = recordLists_.find(server);
  if (it == recordLists_.end() || !it->second.RecordOfRow(row)) return;
  {
    // The playout reads the panes and the current server.
    std::lock_guard<std::mutex> g(drawLock_);
    model_.currentServer = server;
    for (int i = 0; i < kServerCount; ++i) {
      if (!model_.Server(i)) continue;
      const uint8_t state = i == server ? kImagePlayback : kImageLive;
      model_.imageRequest[static_cast<size_t>(i)] = state;
      model_.audioRequest[static_cast<size_t>(i)] = i == server ? kAudioRecorded : kAudioEnable;
    }
    model_.modemRequest = kImagePlayback;
    model_.recordedAudio = 0;
    playbackPending_ = true;
    // An end the server told of belongs to the record played before.
    ForgetPlayedEnd();
    playCode_ = static_cast<uint8_t>(PLAY_SEEK);
    seekPosition_ = 0;
    currentRow_ = row;
    recordIndex_ = *it->second.RecordOfRow(row);
    frameCount_ = *it->second.FrameCountOfRow(row);
    // The live panes are kept once, however many records follow each other,
    // so that Monitoring brings back the panes as they were.
    model_.AssignServerToPanes(server, !panesForPlayback_);
    panesForPlayback_ = true;
  }
  view_.EraseVideoArea();
  if (fromPlaybackDialog) {
    view_.SetPlaybackRange(frameCount_);
    position_ = 0;
  } else {
    playing_ = false;
    position_ = 0;
    ShowChildPanel(1);
    HideProgress();
    view_.ShowPlayState(false);
    view_.SetPlaybackRange(frameCount_);
  }
  SendImageCommands();
  SendAudioCommandsLan();
  view_.EnablePlaybackDialog(true);
  view_.DrawPaneEdges(std::nullopt);
}

void CViewerEngine::SendPlaybackControl(uint8_t code, uint32_t position, int server) {
  if (code == PLAY_START) {
    playFrom_ = position;
    framesOfPlay_ = 0;
    awaitedEnd_ = PLAY_END;
  }
  playbackPending_ = true;
  playCode_ = code;
  seekPosition_ = position;
  model_.recordedAudio = 0;
  model_.modemRequest = 6;
  if (model_.Server(server)) {
    model_.imageRequest[static_cast<size_t>(server)] = kImagePlayback;
    model_.audioRequest[static_cast<size_t>(server)] = kAudioRecorded;
  }
  SendImageCommands();
  SendAudioCommandsLan();
}

void CViewerEngine::OnPlaybackNotice(int flag, int server) {
  if (model_.remoteSearch) {
    if (flag == 0) ++currentRow_;
    const CRecordList* list = recordList(server);
    const size_t rows = list ? list->rows().size() : 0;
    if (flag != 0 || currentRow_ < 0 || static_cast<size_t>(currentRow_) >= rows) {
      SendPlaybackControl(static_cast<uint8_t>(PLAY_STOP), 0, server);
      if (model_.remoteSearch) ShowChildPanel(2);
    } else {
      StartRemotePlayback(currentRow_, true, server);
      SendPlaybackControl(static_cast<uint8_t>(PLAY_START), 0, server);
    }
    return;
  }
  model_.ResetChannelRequests();
  SendCommands();
  SendAudioCommandsLan();
}

// --- The playback controls ------------------------------------------------------------------

void CViewerEngine::OnPlay() {
  // Stopped or started again, the record plays anew: an end the server told
  // of before no longer holds (it cut the next playing short at its first
  // empty queue).
  playbackEnded_ = 0;
  if (playing_) {
    threads_.StopFrameWait();
    OnStopAudio();
    {
      std::lock_guard<std::mutex> g(drawLock_);
      ClearFrameQueue();
      ForgetPlayedEnd();
    }
    playing_ = false;
    HideProgress();
  } else {
    {
      std::lock_guard<std::mutex> g(drawLock_);
      ClearFrameQueue();
      ForgetPlayedEnd();
    }
    threads_.StartFrameWait();
    playing_ = true;
  }
  view_.ShowPlayState(playing_);
  if (!playing_) position_ = 0;
  SendPlaybackControl(static_cast<uint8_t>(playing_ ? PLAY_START : PLAY_STOP), playing_ ? position_ : 0,
                      model_.currentServer);
}

void CViewerEngine::OnSliderReleased(uint32_t position) {
  const std::optional<SliderSeek> s = SliderReleased(position, position_, frameCount_);
  if (!s) return;
  position_ = position;
  if (s->slider != position) view_.SetPlaybackSlider(s->slider);
  SendPlaybackControl(static_cast<uint8_t>(PLAY_SEEK), s->seek, model_.currentServer);
}

void CViewerEngine::OnViewList() {
  // The record no longer plays: frames still on their way are not kept.
  playing_ = false;
  HideProgress();
  OnPlaybackNotice(1, model_.currentServer);
  threads_.StopFrameWait();
  OnStopAudio();
  {
    std::lock_guard<std::mutex> g(drawLock_);
    ClearFrameQueue();
    ForgetPlayedEnd();
  }
  if (panesForPlayback_) {
    model_.RestoreLivePanes(model_.currentServer);
    panesForPlayback_ = false;
  }
}

// --- Received recorded frames and the end of a record ------------------------------------------

void CViewerEngine::OnPlaybackEnd(const NetHeader& h) {
  // The header only: its status and camera, nothing else.
  const uint8_t audio = received_.audio, recorded = received_.recorded;
  received_ = ReceivedHeader{};
  received_.status = static_cast<uint8_t>(h.code);
  received_.camera = static_cast<uint8_t>(h.mask);
  received_.audio = audio;
  received_.recorded = recorded;
  // Frames left and nobody playing them (a short record): play what is there.
  const bool queued = !queue_.IsEmpty();
  if (!threads_.running() && queued) threads_.SignalFrame();
  const uint32_t generation = playGeneration_.load();
  // The server says the record's box holds another recording now, wherever
  // the play began: nothing more of it plays, and no next row follows as
  // after an end.
  if (h.modifier == NETSUB_RECORDED_OVER) {
    if (playing_) loop_.Post([this, generation] { OnRecordGone(generation); });
    return;
  }
  // An end of the other kind answers a play asked for before the last one.
  if (h.code != awaitedEnd_) return;
  // Nothing came of a record played from its start: nothing of the cameras
  // shown is there (or a server that does not say so found it recorded over).
  if (playing_ && framesOfPlay_ == 0 && playFrom_ == 0) {
    loop_.Post([this, generation] { OnRecordGone(generation); });
    return;
  }
  // The playout acts on the end once it has played what is queued; with
  // nothing queued and no playout, nothing would: it is acted on now.
  if (!playing_ || queued || threads_.playoutExists()) {
    playbackEnded_ = 1;
    return;
  }
  loop_.Post([this, generation] { OnPlayedToEnd(generation); });
}

void CViewerEngine::DecideBuffering() {
  BufferingInput in;
  in.recorded = received_.recorded;
  FrameInfo front, back;
  in.queueEmpty = !queue_.Front(&front) || !queue_.Back(&back);
  in.front = front.stamp;
  in.back = back.stamp;
  in.queueSize = queue_.Size();
  in.liveNoSync = IsLiveServer(0) && NoAudioSync();
  in.onePane = model_.splitMode == 0;
  in.connKind = model_.connKind;
  in.playoutRunning = threads_.playoutExists();
  in.queueFull = queue_.Full();
  const BufferingResult r = buffering_.Decide(in);
  // What came before the frame just queued goes; that frame stays, it is
  // the first of what follows.
  if (r.clearQueue) queue_.RemoveAllButBack();
  if (r.showProgress) DrawProgress(r.progress, r.mode, r.total);
  if (r.start) threads_.SignalFrame();
}

bool CViewerEngine::HeadIsKeyFrame() {
  FrameInfo head;
  if (!queue_.Front(&head)) return false;
  while (queue_.Front(&head) && head.key != 1) queue_.PopFront();
  return true;
}

int32_t CViewerEngine::PlayoutStep() {
  std::lock_guard<std::mutex> g(drawLock_);
  if (!threads_.running()) return CPlayoutThreads::kStopped;
  // What was drawn is what DrawFront took: the reading thread queues without
  // this lock, so a look at the head beforehand may find it empty and miss a
  // frame pushed in between.
  FrameInfo head;
  bool had = false;
  if (!viewStopped_) {
    StartAudioIfReady(model_.currentServer);
    const std::unique_ptr<FrameItem> drawn = DrawFront(model_.currentServer);
    had = drawn != nullptr;
    if (had) {
      head = drawn->info;
      ++recordedDrawn_;
      std::lock_guard<std::mutex> d(drawnLock_);
      const int camera = head.camera;
      const uint32_t entry = head.recordIndex;
      drawnRecords_.emplace_back(camera, entry);
    }
    if (had && head.kind == FRAME_DATA) {
      const uint32_t entry = head.recordIndex;
      const uint32_t generation = playGeneration_.load();
      loop_.Post([this, entry, generation] {
        // The slider follows the frames while playing; stopped it stays at 0.
        if (!playbackPending_) return;
        position_ = playing_ ? entry : 0;
        // Nothing of a play stopped or left since.
        if (!playing_ || generation != playGeneration_.load()) return;
        view_.SetPlaybackSlider(entry);
        // So does the progress box: the share of the record's entries played.
        DrawProgress(std::min<uint64_t>(uint64_t(entry) + 1, frameCount_), kBufferLan, frameCount_);
      });
    }
  }
  // What waits for a full queue is acted on as the queue empties.
  if (held_.load() && !tookPosted_.exchange(true)) loop_.Post([this] { OnPlayoutTook(); });
  const int32_t delay = ComputePlayoutDelay();
  // Nothing to play and no sleep due: a short one, so an empty queue is not
  // polled without pause.
  if (!had && delay < 1) return 1;
  return delay;
}

bool CViewerEngine::NoAudioSync() const {
  if (IsLiveServer(0)) {
    const int pane = model_.currentPane;
    const CPaneSlot& p = model_.panes[static_cast<size_t>(pane % kPaneCount)];
    const int key = p.server() >= 0 && p.camera() >= 0 ? p.server() * 16 + p.camera() : -1;
    const bool audio = key >= 0 && audioCameras_[static_cast<size_t>(key)] != 0;
    return !audio || model_.splitMode != 0;
  }
  return receivedAudio_ == 0 || model_.splitMode != 0;
}

int32_t CViewerEngine::ComputePlayoutDelay() {
  DelayInput in;
  in.liveNoSync = IsLiveServer(0) && NoAudioSync();
  in.current = currentStamp_;
  if (!in.liveNoSync && pacing_.NeedsQueue(currentStamp_)) {
    FrameInfo f;
    const int64_t now = StampSecondsNumber(currentStamp_);
    for (size_t n = 0; queue_.At(n, &f); ++n) {
      in.queued.push_back(f.stamp);
      if (StampSecondsNumber(f.stamp) != now) break;
    }
  }
  in.audioTimerRunning = audioTimerRunning();
  {
    std::lock_guard<std::mutex> g(audioLock_);
    in.soundPlaying = device_ && soundActive_;
    in.clock = timeline_ ? timeline_->CompareVideo(StampNumber(currentStamp_)) : 0;
  }
  in.nowMs = clock_.NowMs();
  return pacing_.Compute(in);
}

void CViewerEngine::ForgetPlayedEnd() {
  playbackEnded_ = 0;
  ++playGeneration_;
}

void CViewerEngine::OnRecordGone(uint32_t generation) {
  if (generation != playGeneration_.load()) return;
  // Back to the list, as VIEW LIST, and the user is told why.
  OnViewList();
  view_.ShowMessage(kImageNotFound, kPolyClient);
}

void CViewerEngine::ShowChildPanel(int kind) {
  view_.ShowChildPanel(kind);
  if (kind != 1) HideProgress();
}

void CViewerEngine::DrawProgress(uint64_t value, int mode, uint64_t total) {
  progressShown_ = true;
  view_.DrawProgressPercent(value, mode, total);
}

void CViewerEngine::HideProgress() {
  if (!progressShown_) return;
  progressShown_ = false;
  view_.HideProgressPercent();
}

void CViewerEngine::OnPlayedToEnd(uint32_t generation) {
  // Stopped, played anew or left since the record ran out: the end is stale
  // and must not start the next row.
  if (generation != playGeneration_.load()) return;
  // The view restarts first, so nothing of the next record that arrives in
  // between is thrown away by the restart.
  OnRestartView();
  OnPlaybackNotice(0, model_.currentServer);
}

}  // namespace dvr::client
