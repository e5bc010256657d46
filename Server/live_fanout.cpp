// Live video and sound to the viewers: each camera's picture is encoded once
// and its bytes shared by every viewer's queue; each second of sound likewise.
#include <algorithm>
#include <cstring>
#include <memory>

#include "live/live_messages.h"
#include "server_core.h"

namespace dvr::server {

using namespace dvr::net;

bool CServerCore::WantsCamera(const ClientSlot& s, int camera) const {
  if (s.image_fd < 0 || !s.logged_in) return false;
  return (settings_.cameras[camera].audio_enable && s.mask_count < 2) || s.wanted[camera];
}

CVelmarEncoder* CServerCore::EncoderFor(int camera, int width, int height) {
  if (encoder_tried_[camera]) return encoders_[camera].get();
  encoder_tried_[camera] = true;  // a camera keeps its first encoder for the server's life
  const CameraSettings& cs = settings_.cameras[camera];
  if (cs.codec > 1 || !hooks_.create_encoder) return nullptr;  // no encoder for other kinds
  EncoderHandle e(hooks_.create_encoder(cs.codec));
  if (!e) return nullptr;
  if (cs.codec == 1) e->SetOption(15);
  if (!e->Open(width, height, cs.quality, EncoderMode(settings_.encoder_mode_byte), 1)) return nullptr;
  encoders_[camera] = std::move(e);
  return encoders_[camera].get();
}

SharedBytes CServerCore::EncodeCamera(int camera, bool* key) {
  const CameraSettings& cs = settings_.cameras[camera];
  int width = 0, height = 0;
  if (!FrameSize(settings_.ntsc, cs.size_index, &width, &height)) return nullptr;
  if (size_t(width) * height * 2 > std::min(view_size_, live::kHalfSize)) return nullptr;
  CVelmarEncoder* encoder = EncoderFor(camera, width, height);
  if (!encoder) return nullptr;
  uint32_t length = 0;
  uint8_t key_flag = 0;
  const int token = encoder->Encode(view_ + live::kVideoOffset, encoder_output_.data(), encoder_output_.size(),
                                    &length, &key_flag, 0);
  ++encode_count_[camera];
  if (token == 0 || length == 0) {
    if (token) encoder->EndEncode(token);
    return nullptr;
  }
  auto data = std::make_shared<const std::vector<uint8_t>>(encoder_output_.begin(), encoder_output_.begin() + length);
  encoder->EndEncode(token);
  *key = key_flag != 0;
  return data;
}

int64_t CServerCore::OnLiveVideo(uint64_t wparam, int64_t lparam) {
  (void)wparam;
  const int camera = int(lparam & 15);
  const uint8_t state = uint8_t(lparam >> 4);
  struct Done {
    CServerCore* self;
    int camera;
    ~Done() {
      if (self->hooks_.post_to_recorder) self->hooks_.post_to_recorder(live::WM_LIVE_VIDEO_DONE, 0, camera);
    }
  } done{this, camera};

  if (!view_) return 1;
  if (settings_.connection_type == 1 || settings_.connection_type == 2) {
    ModemLiveVideo(camera);
    return 1;
  }
  if (settings_.connection_type != 0) return 1;
  bool wanted = false;
  for (const auto& s : slots_) wanted = wanted || WantsCamera(s, camera);
  if (!wanted) return 1;

  const CameraSettings& cs = settings_.cameras[camera];
  bool key = false;
  SharedBytes data = EncodeCamera(camera, &key);
  if (!data) return 1;

  NetHeader h(NETCMD_FRAME);
  h.mask = uint32_t(camera);
  h.code = FRAME_DATA;
  h.SetTime(clock_.LocalTime(), false);
  h.format = FormatWord(cs.size_index, settings_.ntsc, cs.codec, key != 0);
  h.audio = cs.audio_enable;
  h.state = state;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    ClientSlot& s = slots_[slot];
    if (s.image_fd < 0 || !s.logged_in) continue;
    if (s.last_cmd[0] == NETCMD_LIVE) {
      if (s.mode != SlotMode::kLive || !s.requested[camera]) continue;
      if (!s.key_seen[camera] && !key) continue;
      Connection* c = Conn(s.image_fd);
      if (!c->QueueShared(h, data, camera, kFramesQueuedPerCamera)) {
        s.key_seen[camera] = false;  // too slow: resumes at the next key frame
        continue;
      }
      s.key_seen[camera] = true;
      Flush(c);
    } else if (s.last_cmd[0] == NETCMD_RECORD && s.last_cmd[2] == NETCMD_FRAME) {
      const bool halted = s.last_cmd[3] == PLAY_STOP || s.last_cmd[3] == PLAY_SEEK;
      if (s.mode == SlotMode::kIndexSent || (s.mode == SlotMode::kPlayback && halted))
        s.key_seen[camera] = false;
      else if (s.mode == SlotMode::kPlayback && s.last_cmd[3] == PLAY_START)
        PlaybackStep(slot);  // playback has no clock of its own: a step per live frame
    }
  }
  return 1;
}

// ---- the dial-up viewer ------------------------------------------------------

void CServerCore::ModemLiveVideo(int camera) {
  if (!modem_) return;
  // While a block is being written the lock is taken, and a transfer runs:
  // this frame is not for the link.
  const std::optional<ModemLinkState> st = modem_->TryState();
  if (!st || !st->carrier || !st->logged_in || !st->frame_ready) return;
  // The viewer's requests are acted on in order: a frame waits until the
  // events posted before it (a record choice, a camera mask) were handled.
  if (st->posted != modem_handled_) return;
  DialUp& d = dialup_;
  if (st->command == ModemCommand::kLive) {
    if (!d.requested[camera]) return;
    bool key = false;
    SharedBytes data = EncodeCamera(camera, &key);
    if (!data) return;
    if (key) d.key_seen[camera] = true;
    if (!d.key_seen[camera]) return;
    const CameraSettings& cs = settings_.cameras[camera];
    ModemFrame h = MakeModemFrame(ModemKind::kVideoHeader);
    h.camera = uint8_t(camera);
    SetModemTime(&h, clock_.LocalTime());
    h.key = key;
    h.codec = cs.codec;
    h.standard = settings_.ntsc;
    h.size = cs.size_index;
    // Not sent (the viewer asked for something else meanwhile): its stream
    // starts again at a key frame.
    if (!modem_->SendFrame(h, data, ModemRequire::kLive)) d.key_seen[camera] = false;
  } else if (st->command == ModemCommand::kRecord && st->sub == ModemSub::kPlay) {
    switch (st->play_code) {
      case PLAY_STOP:
        std::memset(d.key_seen, 0, sizeof d.key_seen);
        break;
      case PLAY_START:
        ModemPlaybackStep();
        break;
      case PLAY_SEEK:
        std::memset(d.key_seen, 0, sizeof d.key_seen);
        d.playback.SetPosition(st->play_position);
        break;
      default:
        break;
    }
  }
}

void CServerCore::ModemPlaybackStep() {
  if (!store_) return;
  CRemotePlayback& pb = dialup_.playback;
  // Entries passed over (other cameras, before a key frame, unreadable) do
  // not end the step: it goes on to the first frame it can send.
  for (uint32_t guard = 0; guard <= pb.entry_count() + 1; ++guard) {
    NetHeader h;
    SharedBytes payload;
    switch (pb.Next(*store_, dialup_.requested, dialup_.key_seen, &h, &payload)) {
      case CRemotePlayback::Step::kFrame: {
        ModemFrame f = MakeModemFrame(ModemKind::kVideoHeader);
        f.camera = uint8_t(h.mask);
        SetModemTime(&f, pb.last_frame_time());
        f.key = FormatKey(h.format);
        f.codec = uint8_t((h.format >> 4) & 0xF);
        f.standard = uint8_t((h.format >> 8) & 0xF);
        f.size = uint8_t((h.format >> 12) & 0xF);
        f.entry = h.entry;
        modem_->SendFrame(f, payload, ModemRequire::kPlayback);
        return;
      }
      case CRemotePlayback::Step::kEnded: {
        // A record recorded over since the list ends too, and says so.
        if (pb.entry_count() == 0 && !pb.recorded_over()) return;
        ModemFrame end = MakeModemFrame(ModemKind::kPlaybackEnd);
        if (pb.recorded_over()) end.aux = kModemEndRecordedOver;
        modem_->SendFrame(end, nullptr, ModemRequire::kPlayback);
        return;
      }
      case CRemotePlayback::Step::kNothing:
        if (!pb.playing() || pb.ended()) return;
        break;
    }
  }
}

// ---- live audio ------------------------------------------------------------

int64_t CServerCore::OnLiveAudio(uint64_t wparam, int64_t lparam) {
  const int camera = int(lparam & 15);
  struct Done {
    CServerCore* self;
    int camera;
    ~Done() {
      if (self->hooks_.post_to_recorder) self->hooks_.post_to_recorder(live::WM_LIVE_AUDIO_DONE, 0, camera);
    }
  } done{this, camera};
  if (!view_ || view_size_ <= live::kAudioOffset || settings_.connection_type != 0 || lparam < 0 || lparam > 15)
    return 1;
  const uint32_t rate = AudioRate(settings_.cameras[camera].audio_rate);
  if (rate == 0 || wparam == 0 || wparam > std::min(view_size_ - live::kAudioOffset, live::kHalfSize)) return 1;
  const uint8_t* p = view_ + live::kAudioOffset;
  size_t left = size_t(wparam);
  std::vector<uint8_t>& fill = audio_fill_[camera];
  // Every second the block completes goes out; the rest starts the next one.
  while (left > 0) {
    const size_t take = std::min(left, rate - fill.size());
    fill.insert(fill.end(), p, p + take);
    p += take;
    left -= take;
    if (fill.size() == rate) {
      auto second = std::make_shared<const std::vector<uint8_t>>(std::move(fill));
      fill = std::vector<uint8_t>();
      fill.reserve(rate);
      SendAudioSecond(camera, second);
    }
  }
  return 1;
}

void CServerCore::SendAudioSecond(int camera, const SharedBytes& second) {
  SYSTEMTIME stamp = clock_.LocalTime();
  const int64_t ms = UnixMsFromSystemTime(stamp);
  if (ms > 0) {
    const uint16_t millis = stamp.wMilliseconds;
    stamp = SystemTimeFromUnixMs(ms - 1000);
    stamp.wMilliseconds = millis;
  }
  NetHeader h(NETCMD_AUDIO);
  h.mask = uint32_t(camera);
  h.sub = NETSUB_AUDIO_DATA;
  h.code = NET_ACK;
  h.SetTime(stamp, true);
  h.format = RateWord(settings_.cameras[camera].audio_rate & 3, true);
  for (auto& s : slots_) {
    if (s.audio_fd < 0 || !s.logged_in || !s.audio_switch || !s.requested[camera]) continue;
    const uint32_t* a = s.last_audio;  // words 1-9 and 12 of the last audio request
    if (a[0] != NETCMD_AUDIO || (a[2] != NETSUB_AUDIO_ENABLE && a[2] != NETSUB_AUDIO_ON) || a[3] != AUDIO_ON ||
        a[1] == 0)
      continue;
    Connection* c = Conn(s.audio_fd);
    if (c->QueueShared(h, second, 16 + camera, kAudioSecondsQueued)) Flush(c);
  }
}

}  // namespace dvr::server
