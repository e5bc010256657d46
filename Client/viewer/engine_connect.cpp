// The engine's connections: connect and login, reading and dispatching
// messages, closing one connection, one server or all of them, and the
// logout at EXIT.
#include <algorithm>
#include <cerrno>

#include "viewer/requests.h"
#include "viewer/viewer_engine.h"

namespace dvr::client {

using namespace net;

std::string AlreadyConnectedText(int languageIndex) {
  switch (languageIndex) {
    case 1: return "\xEC\x9D\xB4\xEB\xAF\xB8 \xEC\xA0\x91\xEC\x86\x8D \xEB\x90\x98\xEC\x96\xB4 \xEC\x9E\x88\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.";
    case 5: return "\xD0\x92\xD1\x8B \xD1\x83\xD0\xB6\xD0\xB5 \xD0\xBF\xD0\xBE\xD0\xB4\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB5\xD0\xBD\xD1\x8B";
    case 6: return "Voc\xC3\xAA j\xC3\xA1 est\xC3\xA1 conectado";
    case 12: return "M\xC3\xA1r kapcsolatban van";
    default: return "You are aleady connected";
  }
}

CViewerEngine::CViewerEngine(CViewerModel& model, ViewerView& view, IEventLoop& loop, Clock& clock)
    : model_(model),
      view_(view),
      loop_(loop),
      clock_(clock),
      log_(&noLog_),
      decodeBuffer_(kDecodeBytes),
      recorder_(clock, {[this](const std::string& text) { loop_.Post([this, text] { view_.ShowMessage(text, "Client"); }); },
                        [this](int image) {
                          // The post draws whatever was asked for last, so posts that
                          // overtake a direct draw still end on the latest image.
                          if (indicatorAsked_.exchange(image) != image)
                            loop_.Post([this] { view_.DrawRecordingIndicator(indicatorAsked_.load()); });
                        },
                        nullptr, nullptr}),
      threads_({[this] { return HeadIsKeyFrame(); }, [this] { return PlayoutStep(); }}) {}

CViewerEngine::~CViewerEngine() {
  // The threads draw with the engine's state: they end first, then the
  // sound's timer and its device.
  dial_.reset();
  threads_.StopFrameWait();
  OnStopAudio();
  for (int i = 0; i < kServerCount; ++i) {
    DropSocket(ConnOf(i, false));
    DropSocket(ConnOf(i, true));
  }
}

bool CViewerEngine::connected(int index, bool audio) const {
  if (index < 0 || index >= kServerCount) return false;
  if (index == 0 && !audio && dialUp_) return true;
  const auto& c = (audio ? audio_ : image_)[static_cast<size_t>(index)];
  return c.socket && c.socket->connected();
}

CViewerEngine::Conn* CViewerEngine::Find(int fd, int* server, bool* audio) {
  for (int i = 0; i < kServerCount; ++i) {
    for (bool a : {false, true}) {
      Conn& c = ConnOf(i, a);
      if (c.socket && c.socket->fd() == fd) {
        *server = i;
        *audio = a;
        return &c;
      }
    }
  }
  return nullptr;
}

void CViewerEngine::Watch(Conn& c) {
  if (!c.socket || c.socket->fd() < 0) return;
  const bool want = c.socket->wantWrite();
  if (want == c.watchedWrite) return;
  c.watchedWrite = want;
  loop_.Watch(c.socket->fd(), want);
}

void CViewerEngine::DropSocket(Conn& c) {
  if (!c.socket) return;
  if (c.socket->fd() >= 0) loop_.Unwatch(c.socket->fd());
  const bool held = c.held;
  // Everything of the connection goes with it, what waited for the queue
  // too: the next connection of the index starts afresh.
  c = Conn{};
  if (held) {
    bool any = false;
    for (const Conn& other : image_) any = any || other.held;
    held_ = any;
  }
}

void CViewerEngine::DeleteRecordWhenClosed(int index) {
  if (ConnOf(index, false).socket || ConnOf(index, true).socket) return;
  model_.RemoveServer(index);
  for (int c = 0; c < kCameraCount; ++c) audioCameras_[static_cast<size_t>(index * 16 + c)] = 0;
}

bool CViewerEngine::ApplySiteSelection(const SiteLists& sites, int kind, int index) {
  const bool ok = sites.Resolve(kind, index, resolve_, &site_, &model_.connKind);
  if (kind == kSiteLan && ok) model_.siteHost = site_.host;
  view_.HideConnInfo();
  // A stored LAN site fails only when its host name is not found: the host
  // is left empty and nothing connects, so the user is told why.
  if (kind == kSiteLan && !ok && index >= 0 && index < sites.count(kind) && sites.lan(index).host[0] != 0)
    view_.ShowMessage(kHostNotFound, kPolyClient);
  return ok;
}

// --- Connect ----------------------------------------------------------------------

void CViewerEngine::ConnectServer(int siteRow, int* pending) {
  model_.remoteSearch = 0;
  playbackEnded_ = 0;
  if (model_.connKind != kConnLan) {
    ConnectDialup();
    return;
  }
  if (!site_.selected || site_.host.empty() || site_.port == 0 || siteRow == -1) return;
  int index = -1;
  for (int i = 0; i < kServerCount && index < 0; ++i)
    if (!model_.Server(i)) index = i;
  if (index < 0) {
    view_.ShowMessage("The viewer holds 64 servers at most: disconnect one first", "Client");
    return;
  }
  const int rows = view_.LanSiteRows();
  if (rows >= 0 && (rows == 0 || siteRow > rows)) return;
  view_.ShowConnectProgress();

  ServerRecord* s = AddServerRecord(index);
  s->host = site_.host;
  s->port = site_.port;
  s->userId = site_.userId;
  s->password = site_.password;
  model_.imageRequest[static_cast<size_t>(index)] = kImageLogin;
  model_.audioRequest[static_cast<size_t>(index)] = kAudioFormat;
  view_.OnServerAssigned(siteRow, index);

  bool anyPane = false;
  for (const CPaneSlot& p : model_.panes) anyPane = anyPane || p.Shows();
  if (!frameDrawn_ || model_.CountConnections() == 1 || !anyPane) {
    for (int p = 0; p < kPaneCount; ++p) {
      model_.panes[static_cast<size_t>(p)].Set(index, p);
      s->assignedMask |= 1u << p;
    }
  }

  Conn& image = ConnOf(index, false);
  Conn& audio = ConnOf(index, true);
  image.socket = std::make_unique<ClientSocket>(kImagePayloadCap);
  audio.socket = std::make_unique<ClientSocket>(kAudioPayloadCap);
  s->imageOpen = s->audioOpen = true;
  int err = image.socket->Connect(site_.host, site_.port);
  // The audio connection uses the next port, which must exist.
  if (!err) err = site_.port < 65535 ? audio.socket->Connect(site_.host, static_cast<uint16_t>(site_.port + 1)) : EINVAL;
  if (err) {
    *pending = 0;
    CloseImageConnection(true, err, index);
    CloseAudioConnection(true, err, index);
    UpdateConnectionStatus(true);
    // The notice would count on forever: it shows why instead.
    view_.EndConnectProgress(true, err);
    view_.ResetSite(index);
    view_.UpdateModeButtons();
    return;
  }
  *pending = 1;
  Watch(image);
  Watch(audio);
  view_.UpdateModeButtons();
}

ServerRecord* CViewerEngine::AddServerRecord(int index) {
  {
    std::lock_guard<std::mutex> g(drawLock_);
    manualFlag_[static_cast<size_t>(index)] = 0;
    std::fill_n(scheduleFlag_.begin() + index * kCameraCount, kCameraCount, uint8_t{0});
  }
  return model_.AddServer(index);
}

void CViewerEngine::AbandonConnect(int server, int error) {
  view_.ResetSite(server);
  // A failed attempt leaves nothing behind, so the site can be tried again.
  CloseImageConnection(false, error, server);
  CloseAudioConnection(false, error, server);
  UpdateConnectionStatus(true);
}

void CViewerEngine::CancelConnect() {
  for (int i = 0; i < kServerCount; ++i) {
    const Conn& c = ConnOf(i, false);
    if (c.socket && c.socket->connecting()) AbandonConnect(i, ECANCELED);
  }
}

void CViewerEngine::OnWritable(int fd) {
  int server = -1;
  bool audio = false;
  Conn* c = Find(fd, &server, &audio);
  if (!c) return;
  ClientSocket* socket = c->socket.get();
  if (socket->connecting()) {
    const int err = socket->FinishConnect();
    if (err) {
      if (audio) {
        // Video goes on without sound.
        CloseAudioConnection(false, err, server);
      } else {
        view_.EndConnectProgress(true, err);
        AbandonConnect(server, err);
      }
      return;
    }
    if (audio) SendAudioCommandsLan();
    else SendCommands();
    if (ConnOf(server, audio).socket.get() != socket) return;
    if (!audio) {
      view_.EndConnectProgress(false, 0);
      view_.OnServerConnected(server);
    }
  }
  if (ConnOf(server, audio).socket.get() != socket) return;
  if (!socket->Flush()) {
    if (audio) {
      CloseAudioConnection(true, EPIPE, server);
    } else {
      CloseImageConnection(true, EPIPE, server);
      UpdateConnectionStatus(true);
    }
    return;
  }
  Watch(*c);
}

void CViewerEngine::OnReadable(int fd) {
  int server = -1;
  bool audio = false;
  Conn* c = Find(fd, &server, &audio);
  if (!c) return;
  ClientSocket* socket = c->socket.get();
  if (socket->connecting()) {
    OnWritable(fd);
    return;
  }
  std::vector<NetReader::Message> msgs;
  int err = 0;
  const ClientSocket::ReadResult r = socket->Read(&msgs, &err);
  TakeMessages(server, audio, msgs, socket);
  if (ConnOf(server, audio).socket.get() != socket) return;
  switch (r) {
    case ClientSocket::ReadResult::kOk: break;
    case ClientSocket::ReadResult::kClosed:
      // The server closed: the image connection's close disconnects that
      // server, whatever waits for the queue; a closed audio connection is
      // let go, and the image connection's close looked for.
      if (audio) {
        CloseAudioConnection(false, 0, server);
        LookForClose(server);
      } else {
        DisconnectServer(server);
      }
      return;
    case ClientSocket::ReadResult::kError:
    case ClientSocket::ReadResult::kBroken:
      if (!err) err = EPROTO;
      if (audio) {
        CloseAudioConnection(true, err, server);
        LookForClose(server);
      } else {
        CloseImageConnection(true, err, server);
        UpdateConnectionStatus(true);
      }
      return;
  }
  if (!audio) HoldWhenFull(server);
  Watch(*c);
}

size_t CViewerEngine::HandleMessages(int server, bool audio, std::vector<NetReader::Message>& msgs,
                                     ClientSocket* socket) {
  ClientSocket* const outer = handling_;
  handling_ = socket;
  size_t n = 0;
  for (; n < msgs.size(); ++n) {
    NetReader::Message& m = msgs[n];
    // A handler may have closed this connection: what is left is dropped.
    if (ConnOf(server, audio).socket.get() != socket) break;
    // Recorded frames stop at the queue's bound, however many one read
    // brought: the rest waits aside.
    if (!audio && n > 0) {
      HoldWhenFull(server);
      if (ConnOf(server, audio).held) break;
    }
    if (audio) {
      if (m.payload.empty()) OnAudioCommand(server, m.header);
      else OnAudioData(server, m);
    } else {
      if (m.payload.empty()) OnImageCommand(server, m.header);
      else OnImageData(server, m);
    }
  }
  handling_ = outer;
  return n;
}

bool CViewerEngine::ActOnWhatArrived(int server, bool audio) {
  ClientSocket* socket = ConnOf(server, audio).socket.get();
  // Messages of this connection being acted on already: the rest is not read
  // in between, so they keep their order.
  if (!socket || socket == handling_) return !socket;
  std::vector<NetReader::Message> msgs;
  (void)socket->Read(&msgs, nullptr);
  TakeMessages(server, audio, msgs, socket);
  return ConnOf(server, audio).socket.get() != socket;
}

// --- Login and header-only replies --------------------------------------------------

void CViewerEngine::OnImageCommand(int server, const NetHeader& h) {
  if (h.command == NETCMD_LOGIN) OnLoginReply(server, h);
  else if (h.command == NETCMD_RECORD && h.sub == NETCMD_FRAME && (h.code == PLAY_END || h.code == PLAY_END_POS))
    OnPlaybackEnd(h);
}

void CViewerEngine::OnLoginReply(int server, const NetHeader& h) {
  ServerRecord* s = model_.Server(server);
  if (!s) return;
  if (h.sub == NET_ACK) {
    for (int c = 0; c < kCameraCount; ++c)
      if (h.audio & (1u << c)) audioCameras_[static_cast<size_t>(server * 16 + c)] = 1;
    UpdateConnectionStatus(false);
    NetHeader names(NETCMD_NAMES);
    names.mask = s->requestedMask;
    Conn& c = ConnOf(server, false);
    if (!c.socket->Send(names)) {
      CloseImageConnection(true, EPIPE, server);
      UpdateConnectionStatus(true);
      return;
    }
    Watch(c);
    return;
  }
  CloseImageConnection(true, 0, server);
  UpdateConnectionStatus(true);
  view_.ShowMessage(h.sub == NET_ALREADY ? AlreadyConnectedText(language_) : kWrongLogin, kPolyClient);
}

// --- Closing ------------------------------------------------------------------------

void CViewerEngine::CloseImageConnection(bool report, int /*error*/, int index) {
  ServerRecord* s = model_.Server(index);
  Conn& c = ConnOf(index, false);
  if (!s || !c.socket) return;
  if (report) view_.DrawConnectionIndicator(0);
  // The search of a server ends with its pictures: its threads stop first.
  // So does a record played from live view (Play pressed there).
  const bool searched =
      !disconnecting_ && (remoteMode_ || model_.allServers == 0 || playing_) && index == model_.currentServer;
  if (searched) threads_.StopFrameWait();
  DropSocket(c);
  s->imageOpen = false;
  ClearServerPanes(index);
  view_.OnServerClosed(index);
  DeleteRecordWhenClosed(index);
  if (searched) EnterLiveView();
}

void CViewerEngine::ClearServerPanes(int index) {
  // The server's panes become empty; the other servers' panes go on.
  for (int p = 0; p < kPaneCount; ++p) {
    CPaneSlot& pane = model_.panes[static_cast<size_t>(p)];
    if (pane.server() != index) continue;
    if (!pane.rect().Empty()) view_.DrawEmptyPane(pane.rect());
    pane.Set(-1, -1);
    model_.paneRecord.Set(static_cast<size_t>(p), 0);
    model_.videoState[static_cast<size_t>(p)] = kVideoNone;
  }
  if (lastDrawnServer_ == index) lastDrawnServer_ = -1;
}

void CViewerEngine::CloseAudioConnection(bool /*report*/, int /*error*/, int index) {
  ServerRecord* s = model_.Server(index);
  Conn& c = ConnOf(index, true);
  if (!s || !c.socket) return;
  DropSocket(c);
  s->audioOpen = false;
  DeleteRecordWhenClosed(index);
}

void CViewerEngine::UpdateConnectionStatus(bool /*closed*/) {
  const int n = model_.CountConnections();
  view_.DrawConnectionIndicator(n > 3 ? 3 : n);
  if (n == 0) view_.EnableConnectButtons();
  view_.EnableViewButton(-1);
}

void CViewerEngine::RemoveDecoders(int server) {
  std::lock_guard<std::mutex> g(drawLock_);
  for (int c = 0; c < kCameraCount; ++c) decoders_.Remove(static_cast<uint32_t>(server * 16 + c));
}

void CViewerEngine::DisconnectServer(int index) {
  // Remote search's threads end first, at once: they draw with the panes and
  // decoders of the servers that go. The sound stops with them.
  const bool searching = remoteMode_ || model_.allServers == 0;
  threads_.StopFrameWait();
  OnStopAudio();
  disconnecting_ = true;
  model_.remoteSearch = 0;
  playbackEnded_ = 0;
  model_.paneRecord.Clear();
  indicatorAsked_ = 0;
  view_.DrawRecordingIndicator(0);
  recordingImage_ = 0;
  std::vector<int> gone;
  if (dialRecord_) {
    HangUp(true);
    gone.push_back(0);
  } else if (model_.connKind == kConnLan) {
    const bool all = index < 0 || index >= kServerCount || model_.CountConnections() <= 1;
    for (int i = 0; i < kServerCount; ++i) {
      if (!model_.Server(i) || (!all && i != index)) continue;
      gone.push_back(i);
      CloseImageConnection(false, 0, i);
      CloseAudioConnection(false, 0, i);
    }
  }
  disconnecting_ = false;
  {
    std::lock_guard<std::mutex> g(drawLock_);
    ClearFrameQueue();
  }
  UpdateConnectionStatus(true);
  ShowChildPanel(0);
  view_.StopRefreshTimer();
  view_.HideConnInfo();
  view_.EnableConnectButtons();
  for (int i : gone) {
    RemoveDecoders(i);
    if (model_.currentServer == i) model_.currentServer = -1;
  }
  // The search's panels are gone: the viewer is in live view again, where
  // LAN shows its site dialog and the servers left stream live.
  if (searching) EnterLiveView();
}

void CViewerEngine::OnExit() {
  for (int i = 0; i < kServerCount; ++i) {
    Conn& c = ConnOf(i, false);
    if (c.socket && c.socket->connected()) (void)c.socket->Send(NetHeader(NETCMD_LOGOUT));
  }
  PauseView();
  DisconnectServer(-1);
}

}  // namespace dvr::client
