// The dial-up link's side of the engine: dialling the selected site, the
// login when the carrier comes up, the requests as modem frames, the
// server's replies and transfers acted on, and the hang-up. The dial-up
// server is server index 0, a record without sockets: its frames are queued
// and drawn under 0.
#include <chrono>
#include <cstdio>
#include <thread>

#include "net/modem_words.h"
#include "viewer/dial_site.h"
#include "viewer/modem_commands.h"
#include "viewer/requests.h"
#include "viewer/viewer_engine.h"

namespace dvr::client {

using namespace net;

namespace {
// The modem takes its initialisation before the dial command.
constexpr auto kInitPause = std::chrono::milliseconds(1000);
// What the hang-up leaves the close request to reach the line.
constexpr auto kClosePause = std::chrono::milliseconds(200);
}  // namespace

bool CViewerEngine::DialModem() {
  for (const auto& [text, what] : {std::pair{site_.initCommand, "initialize command"}, {site_.phone, "telephone number"}})
    if (Status s = CheckModemLineText(text, what); !s) {
      view_.ShowMessage(s.message(), kPolyClient);
      return false;
    }
  if (!dial_) {
    CDialupLink::Events e;
    e.post = [this](std::function<void()> call) { loop_.Post(std::move(call)); };
    e.reply = [this](uint64_t call, const ModemReply& r) { OnDialReply(call, r); };
    e.carrier = [this](uint64_t call, bool up) { OnDialCarrier(call, up); };
    e.lamp = [this](bool send, bool on) { view_.DrawActivityLamp(send, on); };
    dial_ = std::make_unique<CDialupLink>(std::move(e));
  }
  modemWords_.clear();
  brokenTransfers_ = 0;
  model_.modemRequest = kModemLogin;
  DialSettings d;
  d.comPort = static_cast<int>(site_.comPort);
  d.baud = static_cast<uint8_t>(site_.baud);
  d.dataBits = static_cast<uint8_t>(site_.dataBits);
  d.parity = static_cast<uint8_t>(site_.parity);
  d.stopBits = static_cast<uint8_t>(site_.stopBits);
  d.init = site_.initCommand;
  d.phone = site_.phone;
  if (Status s = dial_->Open(d); !s) {
    // No message: the connect ends with the buttons redrawn.
    std::fprintf(stderr, "Client: COM%d: %s\n", d.comPort, s.message().c_str());
    return false;
  }
  if (!dial_->WriteLine(site_.initCommand)) return false;
  std::this_thread::sleep_for(kInitPause);
  return dial_->WriteLine("ATDT " + site_.phone);
}

void CViewerEngine::ConnectDialup() {
  // The link is the only server: a dial-up site is not reached beside others.
  if (model_.CountConnections() > 0 || !site_.selected) return;
  ServerRecord* s = AddServerRecord(0);
  s->host = site_.phone;
  s->userId = site_.userId;
  s->password = site_.password;
  s->imageOpen = true;
  // The LAN site dialog has no row for a dial-up server to take thumbnails
  // of its cameras: its frames go straight to their panes (and to local
  // recording, which skips a frame whose picture is still wanted).
  s->pictureWanted.fill(0);
  dialRecord_ = true;
  model_.imageRequest[0] = kImageLogin;
  for (int p = 0; p < kPaneCount; ++p) {
    model_.panes[static_cast<size_t>(p)].Set(0, p);
    s->assignedMask |= 1u << p;
  }
  view_.UpdateModeButtons();
  if (!DialModem()) {
    HangUp(false);
    view_.UpdateModeButtons();
  }
}

void CViewerEngine::SendModemCommand() {
  if (!dial_) return;
  const uint8_t kind = model_.modemRequest;
  const bool endTold = playbackEnded_.exchange(0) == 1;
  if (kind == kModemLogin || kind == kModemIndex || kind == kModemRecord) playbackPending_ = false;
  ModemRequestValues v;
  v.kind = kind;
  v.userId = site_.userId;
  v.password = site_.password;
  v.remoteSearch = model_.remoteSearch != 0;
  v.sliderPosition = position_;
  v.visiblePanes = model_.visiblePanes;
  v.ptzCamera = static_cast<uint8_t>(ptzCamera_);
  v.ptzCode = static_cast<uint8_t>(ptzCode_);
  v.ptzPress = static_cast<uint8_t>(ptzPress_);
  v.recordIndex = recordIndex_;
  v.playCode = playCode_;
  v.seekPosition = seekPosition_;
  if (ModemCommandStopsPlayout(kind, playCode_)) threads_.StopPlayout();
  // A failed write is not retried; the request is simply lost.
  (void)dial_->SendCommand(BuildModemCommand(v));
  // The page's cameras changed while a record plays that the server had
  // ended already: the request only moves the server's position, it sends
  // nothing more of the record, so the end it told of stays the record's
  // end (what was queued went with the change).
  if (endTold && kind == kModemCameraMask && v.remoteSearch && playing_) {
    const uint32_t generation = playGeneration_.load();
    loop_.Post([this, generation] { OnPlayedToEnd(generation); });
  }
}

// --- Events of the link ------------------------------------------------------------------

void CViewerEngine::OnDialCarrier(uint64_t call, bool up) {
  if (!dial_ || call != dial_->call()) return;
  if (up) {
    model_.modemRequest = kModemLogin;
    SendCommands();
    return;
  }
  // The carrier went: the port closes at once and server 0 goes.
  HangUp(false);
  DisconnectServer(-1);
}

void CViewerEngine::OnDialReply(uint64_t call, const ModemReply& r) {
  if (!dial_ || call != dial_->call()) return;
  switch (r.kind) {
    case ModemReply::Kind::kWord: modemWords_.push_back(r.word); break;
    case ModemReply::Kind::kLogin:
      if (r.accepted) {
        dialUp_ = true;
        model_.modemRequest = kModemCameraMask;
        UpdateConnectionStatus(false);
        SendModemCommand();
        view_.StartRefreshTimer();
      } else {
        view_.DrawConnectionIndicator(0);
        HangUp(false);
        DisconnectServer(-1);
        view_.ShowMessage(kWrongLogin, "Client");
      }
      break;
    case ModemReply::Kind::kFrame: OnDialFrame(r); break;
    case ModemReply::Kind::kIndexList: OnDialIndexList(r.data); break;
    case ModemReply::Kind::kPlaybackEnd: {
      NetHeader h;
      h.code = PLAY_END;
      if (r.header.aux == kModemEndRecordedOver) h.modifier = NETSUB_RECORDED_OVER;
      OnPlaybackEnd(h);
      break;
    }
    case ModemReply::Kind::kClose: DisconnectServer(-1); break;
    case ModemReply::Kind::kBroken: ++brokenTransfers_; break;
    case ModemReply::Kind::kAnswer: break;
  }
}

void CViewerEngine::OnDialFrame(const ModemReply& r) {
  if (!dialUp_) return;
  const ModemFrame& h = r.header;
  const bool recorded = model_.allServers == 0;
  // In remote search only a record being played is kept.
  if (recorded && !playing_) return;
  received_.status = static_cast<uint8_t>(FRAME_DATA);
  received_.camera = h.camera;
  received_.aux = h.aux;
  received_.key = h.key;
  received_.codec = h.codec;
  received_.standard = h.standard;
  received_.size = h.size;
  received_.length = h.length;
  received_.recordIndex = h.entry;
  received_.audio = 0;
  received_.recorded = recorded ? 1 : 0;
  const uint16_t weekday = received_.stamp.wDayOfWeek;
  received_.stamp = ModemTime(h);
  received_.stamp.wDayOfWeek = weekday;
  eventKind_ = 0;
  std::vector<uint8_t> data = r.data;
  if (recorded) {
    ++framesOfPlay_;
    QueueFrame(std::move(data), false);
    DecideBuffering();
    return;
  }
  QueueFrame(std::move(data), true);
  std::lock_guard<std::mutex> g(drawLock_);
  DrawNextFrame(0);
}

void CViewerEngine::OnDialIndexList(const std::vector<uint8_t>& data) {
  if (!dialUp_ || model_.allServers != 0) return;
  model_.currentServer = 0;
  recordLists_[0].Store(data);
  if (recordLists_[0].count() > 0) {
    ShowChildPanel(2);
    FillRecordList();
  }
  view_.EnableButton(ctl::kSaveSearch, true);
}

// --- Hanging up ----------------------------------------------------------------------------

void CViewerEngine::HangUp(bool sendClose) {
  if (dial_ && dial_->open()) {
    if (sendClose && dial_->carrier()) {
      model_.imageRequest[0] = 6;
      model_.modemRequest = kModemClose;
      dial_->ClearQueue();
      // Sent at once, even in the middle of a transfer: the call ends here.
      ModemRequestValues v;
      v.kind = kModemClose;
      if (dial_->SendNow(BuildModemCommand(v))) std::this_thread::sleep_for(kClosePause);
    }
    dial_->Close();
  }
  view_.ResetLamps();
  dialUp_ = false;
  if (dialRecord_) {
    dialRecord_ = false;
    // Server 0 has no socket to close: its panes are emptied here, as a
    // closed LAN connection's are.
    ClearServerPanes(0);
    model_.RemoveServer(0);
    RemoveDecoders(0);
    recordLists_.erase(0);
  }
}

}  // namespace dvr::client
