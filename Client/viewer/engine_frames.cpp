// The image and audio connections' data: live frames queued, decoded and
// drawn with their captions and marks; names; video loss and alarm notices
// into the panes, the event log and the alarm sound.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codec/codec_kinds.h"
#include "viewer/viewer_engine.h"

namespace dvr::client {

using namespace net;

namespace {

// Hands a decoder's planes to the view, into one pane.
class PaneSink final : public Yuv420Sink {
 public:
  PaneSink(ViewerView& view, const PaneRect& rect) : view_(view), rect_(rect) {}
  bool Take(const Yuv420View& picture) override { return view_.DrawYuvPicture(rect_, picture); }

 private:
  ViewerView& view_;
  PaneRect rect_;
};

}  // namespace

std::string PaneStampText(int languageIndex, const SYSTEMTIME& t) {
  char text[64];
  const int y = t.wYear, mo = t.wMonth, d = t.wDay, h = t.wHour, mi = t.wMinute, s = t.wSecond;
  switch (languageIndex) {
    case 1: case 2: case 10:
      std::snprintf(text, sizeof text, "%04d-%2d-%2d   %02d:%02d:%02d", y, mo, d, h, mi, s);
      break;
    case 5: case 8:
      std::snprintf(text, sizeof text, "%02d.%02d.%04d   %02d:%02d:%02d", d, mo, y, h, mi, s);
      break;
    case 12:
      std::snprintf(text, sizeof text, "%04d.%2d.%2d   %02d:%02d:%02d", y, mo, d, h, mi, s);
      break;
    default:
      std::snprintf(text, sizeof text, "%02d/%02d/%04d   %02d:%02d:%02d", d, mo, y, h, mi, s);
      break;
  }
  return text;
}

bool CViewerEngine::IsLiveServer(int server) const {
  return model_.allServers == 1 && model_.Server(server) && connected(server, false);
}

int CViewerEngine::FirstPaneShowing(int server, int camera) const {
  for (int p = 0; p < kPaneCount; ++p)
    if (model_.panes[static_cast<size_t>(p)].Matches(server, camera)) return p;
  return -1;
}

// --- Image connection data -------------------------------------------------------------

void CViewerEngine::OnImageData(int server, NetReader::Message& m) {
  if (recordingImage_ != 0) {
    indicatorAsked_ = 0;
    view_.DrawRecordingIndicator(0);
    recordingImage_ = 0;
  }
  switch (m.header.command) {
    case NETCMD_FRAME:
      if (m.header.sub == 0) OnLiveFrame(server, m);
      break;
    case NETCMD_RECORD: OnRecordData(server, m); break;
    case NETCMD_NAMES: OnNames(server, m.payload); break;
    case NETCMD_VIDEOLOSS: OnVideoLoss(server, m.payload); break;
    default: break;
  }
}

void CViewerEngine::OnLiveFrame(int server, NetReader::Message& m) {
  eventKind_ = ParseFrameHeader(m.header, &received_);
  const uint8_t k = eventKind_;
  if (log_->oneChannel && k != 0 && k != 1 && k != 5 && received_.camera < kPaneCount) {
    if (model_.splitMode != 0) model_.OnSplitButton(0);
    if (received_.camera != lastBroughtForward_) {
      model_.SelectPane(received_.camera);
      lastBroughtForward_ = received_.camera;
    }
  }
  // In remote search nothing would take a live frame off the queue: it is
  // not kept (the queue would grow for as long as the record list shows).
  if (!IsLiveServer(server) && model_.allServers == 0) return;
  QueueFrame(std::move(m.payload), true);
  if (IsLiveServer(server)) {
    std::unique_ptr<FrameItem> drawn;
    {
      std::lock_guard<std::mutex> g(drawLock_);
      drawn = DrawFront(server);
    }
    // Its bytes' buffer takes the next frame this connection reads.
    if (drawn && handling_) handling_->GiveBack(std::move(drawn->data));
    // The live request goes out after the drawing, not under its lock: the
    // senders take it themselves (a playback request empties the queue).
    SendCommands();
  }
}

void CViewerEngine::QueueFrame(std::vector<uint8_t>&& data, bool live) {
  const auto length = static_cast<uint32_t>(data.size());
  FrameInfo info = MakeFrameInfo(received_);
  info.length = length;
  const int64_t stamp = StampNumber(info.stamp);
  if (length == 0) return;
  // Only the same frame again is a repeat. Live stamps carry whole seconds and
  // frames of like pictures share their length: dropping another camera's
  // frame, or a different one of the same camera, would break that stream's
  // pictures until its next key frame.
  if (stamp == lastQueuedStamp_ && info.camera == lastQueuedCamera_ && length == lastQueuedBytes_.size() &&
      std::equal(data.begin(), data.end(), lastQueuedBytes_.begin()))
    return;
  lastQueuedStamp_ = stamp;
  lastQueuedCamera_ = info.camera;
  lastQueuedBytes_.assign(data.begin(), data.end());
  auto item = std::make_unique<FrameItem>();
  item->info = info;
  item->data = std::move(data);
  item->live = live;
  item->eventKind = eventKind_;
  queue_.Push(std::move(item));
}

void CViewerEngine::OnNames(int server, const std::vector<uint8_t>& payload) {
  ServerRecord* s = model_.Server(server);
  if (!s) return;
  // A short reply leaves zeros; every name ends inside its own field.
  ServerNameInfo n{};
  std::memcpy(&n, payload.data(), std::min(payload.size(), sizeof n));
  n.size = sizeof n;
  n.server_name[sizeof n.server_name - 1] = 0;
  if (!n.server_name[0]) SetField(n.server_name, s->host);
  for (int c = 0; c < kCameraCount; ++c) {
    n.camera_name[c][sizeof n.camera_name[c] - 1] = 0;
    if (!n.camera_name[c][0]) std::snprintf(n.camera_name[c], sizeof n.camera_name[c], "Camera %d", c + 1);
  }
  s->names = n;
  model_.imageRequest[static_cast<size_t>(server)] = kImageLive;
  SendCommands();
  view_.StartRefreshTimer();
}

void CViewerEngine::OnVideoLoss(int server, const std::vector<uint8_t>& payload) {
  VideoLossNotice v;
  if (payload.size() < sizeof v) return;
  std::memcpy(&v, payload.data(), sizeof v);
  if (v.camera < 1 || v.camera > 16 || (v.code != 301 && v.code != 302)) return;
  const int camera = static_cast<int>(v.camera) - 1;
  if (log_->viewText) LogEvent(server, camera, static_cast<int>(v.code), v.time);
  SoundAlarm();
  const int p = FirstPaneShowing(server, camera);
  if (p < 0) return;
  if (v.code == 301) {
    model_.videoState[static_cast<size_t>(p)] = kVideoLost;
    model_.DrawLossImage(model_.GetPaneRect(p), p);
  } else {
    model_.videoState[static_cast<size_t>(p)] = kVideoShown;
  }
}

// --- Drawing ------------------------------------------------------------------------------

void CViewerEngine::DrawNextFrame(int server) { (void)DrawFront(server); }

std::unique_ptr<FrameItem> CViewerEngine::DrawFront(int server) {
  // The end is looked at before the queue: the user-interface thread queues
  // a record's last frames and then marks its end, so an end seen here with
  // an empty queue after it has no frame of its record still to come.
  const bool ended = playbackEnded_.load() == 1;
  if (!(IsLiveServer(0) && NoAudioSync()) && queue_.IsEmpty()) {
    // A record played to its end: the user-interface thread moves on, unless
    // the user stopped or played anew before the notice got there.
    if (ended && playbackEnded_.exchange(0) == 1) {
      const uint32_t generation = playGeneration_.load();
      loop_.Post([this, generation] { OnPlayedToEnd(generation); });
    }
    return nullptr;
  }
  std::unique_ptr<FrameItem> item = queue_.TakeFront();
  if (!item) return nullptr;
  currentStamp_ = item->info.stamp;
  const int camera = item->info.camera;
  ServerRecord* s = model_.Server(server);
  // A frame of a server that has gone, or of no camera, is dropped.
  if (!s || camera >= kCameraCount) return item;
  const int pane = s->pictureWanted[static_cast<size_t>(camera)] ? -1 : FirstPaneShowing(server, camera);
  if (!s->pictureWanted[static_cast<size_t>(camera)] && pane < 0) return item;
  const auto key = static_cast<uint32_t>(server * 16 + camera);
  if (!decoders_.Has(key)) decoders_.Add(key);
  decoders_.SetSize(key, item->info.width, item->info.height);
  DecodeAndShow(*item, server);
  RecordFrame(pane, server, *item);
  return item;
}

void CViewerEngine::DecodeAndShow(const FrameItem& item, int server) {
  const FrameInfo& f = item.info;
  const int camera = f.camera;
  const auto key = static_cast<uint32_t>(server * 16 + camera);
  decoders_.SetCodec(key, f.codec);
  int pane = FirstPaneShowing(server, camera);
  const bool shown = pane >= 0;
  bool located = false;
  if (shown) {
    located = model_.LocatePane(pane, true);
    model_.videoState[static_cast<size_t>(pane)] = kVideoShown;
  } else {
    pane = kPaneCount;
  }
  if (f.width == 0 || f.width > 704 || f.height == 0 || f.height > 576) return;
  const CodecKindInfo* kind = FindCodecKind(f.codec);
  // A picture wanted in its pane alone goes there from the decoder's planes.
  // Only a picture that came out is drawn: the buffer may hold another
  // stream's last picture.
  const bool straight = kind && kind->family == CodecFamily::kMpeg4 && DrawsStraightFromPlanes(f, pane, server, shown);
  if (straight) {
    PaneSink sink(view_, model_.panes[static_cast<size_t>(pane)].rect().Shrunk(2));
    if (!decoders_.DecodeView(key, item.data.data(), f.length, sink)) return;
  } else if (!decoders_.Decode(key, item.data.data(), decodeBuffer_.data(), f.length)) {
    return;
  }
  ShowDecodedFrame(f.width, f.height, kind ? kind->decodedBgrxBottomUp : true, camera, pane, server, shown, straight);
  const ServerRecord* s = model_.Server(server);
  const uint32_t bit = 1u << camera;
  if (!shown || !s || !(s->assignedMask & bit) || !(s->requestedMask & bit)) return;

  if (located) {
    const PaneCell& cell = model_.currentCell();
    // The pictures of one second share their caption: it is written once.
    const SYSTEMTIME& t = currentStamp_;
    const SYSTEMTIME& was = stampTextOf_;
    if (language_ != stampTextLanguage_ || t.wSecond != was.wSecond || t.wMinute != was.wMinute ||
        t.wHour != was.wHour || t.wDay != was.wDay || t.wMonth != was.wMonth || t.wYear != was.wYear) {
      stampText_ = PaneStampText(language_, t);
      stampTextOf_ = t;
      stampTextLanguage_ = language_;
    }
    view_.DrawPaneStamp({cell.x, cell.y + 3, cell.x + cell.width, cell.y + 31}, stampText_);
  }
  view_.DrawPaneCaption(pane, server, camera);
  const uint8_t k = item.eventKind;
  if (k != 0 && !(log_->oneChannel && model_.splitMode == 0 && (k == 1 || k == 5))) DrawEventMark(pane, k);
  if (k != 0 && k != 1 && k != 5) {
    if (log_->viewText) LogEvent(server, camera, k, currentStamp_);
    SoundAlarm();
  }
  // Whether the recorder records now is told by live frames only (a
  // recorded frame is of another time): a recording is logged at its first
  // frame and again at the first frame without it.
  if (item.live && log_->viewText) {
    const auto follow = [&](uint8_t& on, uint8_t kind, int startCode) {
      if ((k != kind && k != 0) || (k == kind) == (on != 0)) return;
      on = k == kind;
      LogEvent(server, camera, on ? startCode : startCode + 1, currentStamp_);
    };
    follow(manualFlag_[static_cast<size_t>(server)], 5, 100);
    follow(scheduleFlag_[key], 1, 102);
  }
  DrawRecordMark(pane);
}

bool CViewerEngine::DrawsStraightFromPlanes(const FrameInfo& f, int pane, int server, bool shown) {
  const ServerRecord* s = model_.Server(server);
  const uint32_t bit = 1u << f.camera;
  if (!shown || !s || !(s->assignedMask & bit) || !(s->requestedMask & bit)) return false;
  // The LAN site dialog's thumbnail is made from the 32-bit picture.
  if (s->pictureWanted[static_cast<size_t>(f.camera)] && view_.LanSiteRows() >= 0) return false;
  const PaneRect r = model_.panes[static_cast<size_t>(pane)].rect();
  return !r.Empty() && view_.CanDrawYuvPicture(r.Shrunk(2), f.width, f.height);
}

void CViewerEngine::ShowDecodedFrame(int width, int height, bool bottomUp, int camera, int pane, int server,
                                     bool shown, bool drawn) {
  ServerRecord* s = model_.Server(server);
  if (server < 0 || !s) return;
  const uint32_t bit = 1u << camera;
  if ((s->assignedMask & bit) && (s->requestedMask & bit) && shown) {
    const PaneRect r = model_.panes[static_cast<size_t>(pane)].rect();
    if (!r.Empty()) {
      if (!drawn) view_.DrawPicture(r.Shrunk(2), decodeBuffer_.data(), width, height, bottomUp);
      frameDrawn_ = true;
      lastDrawnServer_ = server;
      ++framesDrawn_;
      ++paneFramesDrawn_[static_cast<size_t>(pane)];
    }
  }
  // A camera that no connect put into a pane is asked for once more, or
  // left out of the next request.
  if (!(s->assignedMask & bit)) s->requestedMask ^= bit;
  if (s->pictureWanted[static_cast<size_t>(camera)] && view_.LanSiteRows() >= 0 &&
      view_.SetChannelThumbnail(decodeBuffer_.data(), width, height, bottomUp, camera, server))
    s->pictureWanted[static_cast<size_t>(camera)] = 0;
}

void CViewerEngine::DrawEventMark(int pane, int mark) {
  const PaneRect r = model_.panes[static_cast<size_t>(pane)].rect();
  if (r.Empty()) return;
  view_.DrawEventMark({r.left + 5, r.top + 5, r.left + 29, r.top + 29}, mark);
}

void CViewerEngine::DrawRecordMark(int pane) {
  const PaneRect r = model_.panes[static_cast<size_t>(pane)].rect();
  if (model_.perSide == 0 || !model_.paneRecord[static_cast<size_t>(pane)] || r.Empty()) return;
  view_.DrawMarkDot(pane, r.Shrunk(2), true);
}

// --- Event log and alarm sound -------------------------------------------------------------

void CViewerEngine::LogEvent(int server, int camera, int code, const SYSTEMTIME& t) {
  const std::optional<ClientLogLine> line = eventLog_.Compose(server, camera, code, t);
  if (!line) return;
  if (line->emptyListFirst) view_.ResetEventLog();
  view_.AddEventLogLine(line->colour, line->background, line->text);
}

void CViewerEngine::SoundAlarm() {
  if (log_->warningSound && alarm_ && alarm_->idle()) alarm_->Start(log_->soundFile);
}

// --- Audio connection data -------------------------------------------------------------------

void CViewerEngine::OnAlarmNotice(int server, const std::vector<uint8_t>& payload) {
  AlarmNotice a;
  if (payload.size() < sizeof a) return;
  std::memcpy(&a, payload.data(), sizeof a);
  if (a.camera >= static_cast<uint32_t>(kCameraCount)) return;
  const int camera = static_cast<int>(a.camera);
  const int p = FirstPaneShowing(server, camera);
  if (p >= 0) DrawEventMark(p, 4);
  if (log_->viewText) LogEvent(server, camera, 4, a.time);
  SoundAlarm();
}

}  // namespace dvr::client
