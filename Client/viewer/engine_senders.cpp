// The command senders: one header per addressed server as its request state
// says; PTZ commands; the request resets of a view change.
#include <cerrno>

#include "viewer/requests.h"
#include "viewer/viewer_engine.h"

namespace dvr::client {

using namespace net;

namespace {
// PTZ hold buttons: control identifier to code.
struct PtzButton {
  int id;
  int code;
};
constexpr PtzButton kPtzHold[] = {{1078, 1},  {1080, 2},  {1082, 4},  {1084, 6},  {1085, 7},
                                  {1086, 8},  {1087, 9},  {1088, 10}, {1089, 11}, {1090, 12},
                                  {1092, 14}, {1093, 15}, {1094, 16}, {1095, 17}};
constexpr int kPtzToggleCode[3] = {3, 5, 13};  // auto pan, light, power
}  // namespace

void CViewerEngine::SendImageCommands() {
  // On a dial-up link the requests go out as modem frames.
  if (dialRecord_) {
    SendModemCommand();
    return;
  }
  for (int i = 0; i < kServerCount; ++i) {
    ServerRecord* s = model_.Server(i);
    if (!s || (model_.allServers == 0 && i != model_.currentServer)) continue;
    Conn& c = ConnOf(i, false);
    // A connection still connecting gets its first request when it is made.
    if (!c.socket || !c.socket->connected()) continue;
    ImageRequest r;
    r.state = model_.imageRequest[static_cast<size_t>(i)];
    r.mask = s->requestedMask;
    r.remoteSearch = model_.remoteSearch != 0;
    r.userId = s->userId;
    r.password = s->password;
    r.ptzCamera = static_cast<uint16_t>(ptzCamera_);
    r.ptzCode = ptzCode_;
    r.ptzPress = ptzPress_;
    r.playCode = playCode_;
    r.seekPosition = seekPosition_;
    r.recordIndex = recordIndex_;
    r.sliderPosition = position_;
    // A record chosen and stopped stays where its slider stands, whatever
    // the layout or the page does: Play starts there.
    ImageRequest sent = playing_ ? r : WhileStopped(r);
    // A record played from its position starts on an empty queue.
    if (sent.state == kImagePlayback && sent.playCode == PLAY_START) {
      std::lock_guard<std::mutex> g(drawLock_);
      ClearFrameQueue();
    }
    // The play restarted from the last frame drawn (the page changed while
    // playing): the server sends the rest of the record again and ends it
    // with PLAY_END_POS; an end it told of before no longer holds.
    if (sent.state == kImagePlayMode && sent.remoteSearch) {
      std::lock_guard<std::mutex> g(drawLock_);
      ForgetPlayedEnd();
      awaitedEnd_ = PLAY_END_POS;
    }
    if ((sent.state == 2 || sent.state == kImagePlayback) && !log_->oneChannel) {
      const std::array<uint8_t, kPaneCount> marks = model_.paneRecord.Snapshot();
      sent.mask = PageFilter(sent.mask, i, {&model_.panes, &model_.paneOnPage, &marks, &s->pictureWanted});
    }
    if (!c.socket->Send(BuildImageRequest(sent))) {
      // A server that answers and closes (a refused login) is heard first.
      if (ActOnWhatArrived(i, false)) continue;
      CloseImageConnection(true, EPIPE, i);
      UpdateConnectionStatus(true);
      continue;
    }
    model_.imageRequest[static_cast<size_t>(i)] = StateAfterSend(r.state);
    Watch(c);
  }
}

void CViewerEngine::SendAudioCommands() {
  for (int i = 0; i < kServerCount; ++i) {
    if (!model_.Server(i) || (model_.allServers == 0 && i != model_.currentServer)) continue;
    Conn& c = ConnOf(i, true);
    if (!c.socket || !c.socket->connected()) continue;
    AudioRequest r;
    r.state = model_.audioRequest[static_cast<size_t>(i)];
    r.visiblePanes = model_.visiblePanes;
    r.recordedAudio = model_.recordedAudio != 0;
    r.onePane = model_.splitMode == 0;
    r.firstPaneCamera = model_.panes[model_.firstPane % kPaneCount].camera();
    if (!c.socket->Send(BuildAudioRequest(r))) {
      if (ActOnWhatArrived(i, true)) continue;
      CloseAudioConnection(true, EPIPE, i);
      continue;
    }
    Watch(c);
  }
}

void CViewerEngine::OnAudioCommand(int server, const NetHeader& h) {
  auto& state = model_.audioRequest[static_cast<size_t>(server)];
  if (h.command == NETCMD_RECAUDIO) {
    if (h.sub == NETSUB_AUDIO_FORMAT) {
      {
        std::lock_guard<std::mutex> g(audioLock_);
        if (timeline_) timeline_->Clear();
      }
      model_.recordedAudio = 1;
      state = model_.remoteSearch ? kAudioRecorded : kAudioStop;
      SendAudioCommandsLan();
    } else if (h.sub == NETSUB_AUDIO_END) {
      StoreAudioBlock(NETSUB_AUDIO_END, server, h, {});
    }
    return;
  }
  if (h.command != NETCMD_AUDIO) return;
  if (h.sub == NETSUB_AUDIO_FORMAT && h.code == NET_NAK) {
    CloseAudioConnection(true, 0, server);
  } else if (h.sub == NETSUB_AUDIO_FORMAT && h.code == NET_ACK) {
    model_.recordedAudio = 0;
    state = model_.remoteSearch ? kAudioRecorded : kAudioStop;
    SendAudioCommandsLan();
  } else if (h.sub == NETSUB_AUDIO_ENABLE && h.code == NET_ACK) {
    model_.recordedAudio = 0;
    state = model_.remoteSearch ? kAudioRecorded : kAudioEnable;
    SendAudioCommandsLan();
  }
}

void CViewerEngine::ResetRequestStates(int mode) {
  if (soundActive()) OnStopAudio();
  if (mode == 0) {
    model_.imageRequest.fill(kImageLive);
    model_.audioRequest.fill(kAudioStop);
    model_.modemRequest = 2;
    ShowChildPanel(0);
  } else if (mode == 2) {
    model_.imageRequest.fill(kImageIndex);
    model_.audioRequest.fill(kAudioRecorded);
    model_.modemRequest = 4;
  }
  SendCommands();
  SendAudioCommandsLan();
}

void CViewerEngine::OnMonitoring() { EnterLiveView(); }

void CViewerEngine::EnterLiveView() {
  // The view's threads end before the marks they read are cleared.
  PauseView();
  model_.paneRecord.Clear();
  remoteMode_ = false;
  playing_ = false;
  if (model_.allServers == 0 && model_.recordListLock == 0 && panesForPlayback_)
    model_.RestoreLivePanes(model_.currentServer);
  panesForPlayback_ = false;
  model_.allServers = 1;
  model_.remoteSearch = 0;
  {
    std::lock_guard<std::mutex> g(drawLock_);
    ForgetPlayedEnd();
  }
  view_.EnableViewButton(1);
  view_.EnableViewButton(2);
  ResumeView();
  ResetRequestStates(0);
  view_.EraseVideoArea();
  for (int p = 0; p < kPaneCount; ++p)
    if (model_.videoState[static_cast<size_t>(p)] == kVideoLost) model_.DrawLossImage(model_.GetPaneRect(p), p);
  model_.ComputePaneRects();
}

// --- PTZ ---------------------------------------------------------------------------

void CViewerEngine::OnPtzButton(int controlId, uint32_t lparam) {
  const uint32_t mode = lparam >> 24, pressed = (lparam >> 16) & 0xFF, button = (lparam >> 8) & 0xFF;
  if (mode != 2 || button != 1) return;
  for (const PtzButton& b : kPtzHold)
    if (b.id == controlId) SendPtzCommand(b.code, static_cast<int>(pressed));
}

int CViewerEngine::OnPtzToggle(int index) {
  if (index < 0 || index > 2) return 0;
  uint8_t& state = ptzToggle_[static_cast<size_t>(index)];
  state = !state;
  SendPtzCommand(kPtzToggleCode[index], state);
  return state;
}

void CViewerEngine::SendPtzCommand(int code, int press) {
  if (model_.allServers != 1) return;
  const CPaneSlot& pane = model_.panes[static_cast<size_t>(ptzCamera_ - 1)];
  if (pane.server() == -1 || pane.camera() == -1 || !model_.Server(pane.server())) return;
  ptzCode_ = static_cast<uint16_t>(code & 0xFF);
  ptzPress_ = static_cast<uint16_t>(press & 0xFF);
  model_.imageRequest[static_cast<size_t>(pane.server())] = kImagePtz;
  model_.modemRequest = kImagePtz;
  SendCommands();
}

void CViewerEngine::PtzCameraUp() { ptzCamera_ = ptzCamera_ >= 16 ? 1 : ptzCamera_ + 1; }
void CViewerEngine::PtzCameraDown() { ptzCamera_ = ptzCamera_ <= 1 ? 16 : ptzCamera_ - 1; }

}  // namespace dvr::client
