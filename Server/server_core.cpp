/*
 * Turns socket, modem and recorder events into actions on viewer slots. A slot pairs an image
 * connection with an audio one by descriptor, while conns_ owns the connections themselves.
 * OnReadable hands each message to HandleImage or HandleAudio, replies are queued on a Connection,
 * and Flush pushes them out. Flush may close the connection and reset its slot, so code that goes
 * on after a send must look at the slot's descriptor again. Requests count only after a login, and
 * Tick delivers the delayed refusals and enforces the login deadline.
 */
#include "server_core.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "live/live_messages.h"
#include "login_check.h"
#include "settings/text_field.h"

namespace dvr::server {

using namespace dvr::net;

CServerCore::CServerCore(const ServerSettings& settings, IEventLoop& loop, Clock& clock, ServerHooks hooks)
    : settings_(settings), loop_(loop), clock_(clock), hooks_(std::move(hooks)),
      encoder_output_(kEncoderOutputBytes) {
  for (int c = 0; c < 16; ++c) {
    const uint32_t rate = AudioRate(settings_.cameras[c].audio_rate);
    audio_fill_[c].reserve(rate);
  }
}

// Slots go first, while conns_ and the recorder hook can still be used: CloseSlot posts the
// release of a held PTZ button. What is left in conns_ then belongs to no slot, and each is
// unwatched before its Connection is destroyed.
CServerCore::~CServerCore() {
  for (int s = 0; s < kSlotCount; ++s) CloseSlot(s);
  for (auto& [fd, c] : conns_) loop_.Unwatch(fd);
  conns_.clear();
  for (int fd : {image_listen_, audio_listen_}) {
    if (fd >= 0) {
      loop_.Unwatch(fd);
      close(fd);
    }
  }
}

void CServerCore::Debug(const std::string& text) const {
  if (hooks_.debug) hooks_.debug(text);
}

int CServerCore::occupied_slots() const {
  int n = 0;
  for (const auto& s : slots_) n += s.image_fd >= 0;
  return n;
}

// Gives nullptr for -1 and for a descriptor already dropped, so senders may pass a slot's
// descriptor without testing it first.
Connection* CServerCore::Conn(int fd) const {
  if (fd < 0) return nullptr;
  auto it = conns_.find(fd);
  return it == conns_.end() ? nullptr : it->second.get();
}

int CServerCore::SlotOfImage(int fd) const {
  for (int s = 0; s < kSlotCount; ++s)
    if (slots_[s].image_fd == fd) return s;
  return -1;
}

// `fd` must be a real descriptor: -1 would match the first slot that has no audio connection.
int CServerCore::SlotOfAudio(int fd) const {
  for (int s = 0; s < kSlotCount; ++s)
    if (slots_[s].audio_fd == fd) return s;
  return -1;
}

// Leaves the slots alone: the caller clears the descriptor there. The waiting requests and the
// unpaired entry go with the connection because the system reuses descriptor numbers, and a later
// socket with the same number would inherit them. A second call for the same descriptor does
// nothing.
void CServerCore::DropConnection(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  loop_.Unwatch(fd);
  conns_.erase(it);
  audio_waiting_.erase(fd);
  std::erase_if(unpaired_, [fd](const Unpaired& u) { return u.fd == fd; });
}

// A failed write or too much bounded output ends the connection: an image connection takes its
// whole slot with it, an audio connection only the audio side. `c` may therefore be destroyed when
// this returns.
void CServerCore::Flush(Connection* c) {
  if (!c) return;
  const int fd = c->fd();
  if (!c->Flush() || c->bounded_bytes() > kMaxQueuedBytes) {
    const int image_slot = SlotOfImage(fd);
    if (image_slot >= 0) return CloseSlot(image_slot);
    const int audio_slot = SlotOfAudio(fd);
    if (audio_slot >= 0) return CloseAudioSide(audio_slot);
    return DropConnection(fd);
  }
  // Asks for writable events only while output is left; OnWritable then comes back here to send
  // the rest.
  loop_.Watch(fd, c->has_output());
}

// ---- connections and slots -------------------------------------------------

void CServerCore::CloseSlot(int slot) {
  ClientSlot& s = slots_[slot];
  // Must come before the slot is reset, which forgets held_ptz. The mask keeps the upper half of
  // the word: a held 0x00020100 is posted as 0x00020000, the form TrackHeldPtz reads as a release.
  if (s.held_ptz != 0 && hooks_.post_to_recorder) {
    // A viewer that goes while holding a PTZ button lets it go.
    hooks_.post_to_recorder(live::WM_REMOTE_PTZ, s.held_ptz & 0xFFFF0000u, 0);
  }
  if (s.image_fd >= 0) DropConnection(s.image_fd);
  CloseAudioSide(slot);
  s = ClientSlot{};
}

// The login, the image connection and the playback position stay, so a viewer can lose its sound
// and go on watching.
void CServerCore::CloseAudioSide(int slot) {
  ClientSlot& s = slots_[slot];
  if (s.audio_fd >= 0) DropConnection(s.audio_fd);
  s.audio_fd = -1;
  s.audio_switch = false;
  std::memset(s.last_audio, 0, sizeof(s.last_audio));
  std::memset(s.key_seen, 0, sizeof(s.key_seen));
  // A new object also has format_sent() false. With last_audio cleared, PlaybackStep sees sound as
  // off, and a format still marked as sent would hold the playback where it is.
  s.sound = CRecordedSound{};
}

void CServerCore::OnReadable(int fd) {
  if (fd == image_listen_) return AcceptImage();
  if (fd == audio_listen_) return AcceptAudio();
  Connection* c = Conn(fd);
  if (!c) return;
  std::vector<NetReader::Message> messages;
  const bool open = c->Read(&messages);
  // Messages read before a close or a broken stream are still acted on.
  for (const auto& m : messages) {
    // Looked up anew for each message, since the handler of the one before may have closed the
    // slot.
    const int image_slot = SlotOfImage(fd);
    if (image_slot >= 0) {
      HandleImage(image_slot, m.header);
      continue;
    }
    const int audio_slot = SlotOfAudio(fd);
    if (audio_slot >= 0) {
      HandleAudio(audio_slot, m.header);
      continue;
    }
    // Without this test, the line below would create a waiting queue for a descriptor that is
    // already gone.
    if (!Conn(fd)) break;  // closed by a handler
    auto& q = audio_waiting_[fd];  // unpaired audio socket
    if (q.size() < kAudioRequestsBeforeLogin) q.push_back(m.header);
  }
  if (open) return;
  const int image_slot = SlotOfImage(fd);
  if (image_slot >= 0) {
    Debug("_MsgTcpIpImageClose --> lParam = " + std::to_string(image_slot) + "\n");
    return CloseSlot(image_slot);
  }
  const int audio_slot = SlotOfAudio(fd);
  if (audio_slot >= 0) return CloseAudioSide(audio_slot);
  DropConnection(fd);
}

void CServerCore::OnWritable(int fd) { Flush(Conn(fd)); }

void CServerCore::SendToImage(int slot, const NetHeader& h, const void* payload, uint32_t length) {
  Connection* c = Conn(slots_[slot].image_fd);
  if (!c) return;
  c->Queue(h, payload, length);
  Flush(c);
}

void CServerCore::SendToAudio(int slot, const NetHeader& h, const void* payload, uint32_t length) {
  Connection* c = Conn(slots_[slot].audio_fd);
  if (!c) return;
  c->Queue(h, payload, length);
  Flush(c);
}

// ---- image connection requests ---------------------------------------------

void CServerCore::HandleImage(int slot, const NetHeader& h) {
  ClientSlot& s = slots_[slot];
  if (s.image_fd < 0) return;
  if (h.command == NETCMD_LOGOUT) {
    Debug("_MsgTcpIpImageGETCMD --> logout, lParam = " + std::to_string(slot) + "\n");
    return CloseSlot(slot);
  }
  if (s.refusing) return;
  // Before an acknowledged login only the login itself is acted on.
  if (!s.logged_in && h.command != NETCMD_LOGIN) return;

  // Rewritten by each request that gets this far, PTZ and names included. A mask of 0x0005
  // requests cameras 0 and 2 and gives mask_count 2; `wanted` starts as all cameras and is
  // narrowed by the commands that need it.
  s.mask_count = 0;
  for (int c = 0; c < 16; ++c) {
    s.wanted[c] = true;
    s.requested[c] = (h.mask >> c) & 1;
    s.mask_count += s.requested[c];
  }
  switch (h.command) {
    case NETCMD_PTZ:
      return RemotePtz(slot, h.sub, h.code);
    case NETCMD_NAMES:
      return SendServerNames(slot);
    case NETCMD_PLAYMODE:
      std::memset(s.key_seen, 0, sizeof(s.key_seen));
      s.playback.ClearTime();
      if (h.sub == NETSUB_PLAYSTART) {
        s.sound.ClearFormatSent();
        s.playback.StartAt(h.date);
        // Remote playback: the request is kept as a playback request.
        uint32_t* cmd = s.last_cmd;
        // Laid out as HandleRecord reads it: cmd[3] is the action and cmd[5] the record number.
        // The start position went in through StartAt above, and Open leaves it as it is.
        cmd[0] = NETCMD_RECORD;
        cmd[1] = h.mask;
        cmd[2] = NETCMD_FRAME;
        cmd[3] = PLAY_START;
        cmd[4] = 0;
        cmd[5] = h.time;
        break;
      }
      // A new mask leaves the stored command and the mode as they are, and returns before
      // ClearEnded, so a playback that has ended stays ended.
      s.last_cmd[1] = h.mask;
      if (h.modifier == NETSUB_MASK)
        for (int c = 0; c < 16; ++c) s.wanted[c] = s.requested[c];
      return;
    default:
      // Words count from 1 and the array from 0: word 3 lands in last_cmd[2].
      for (int w = 1; w <= 10; ++w) s.last_cmd[w - 1] = h.Word(w);
      break;
  }

  // A playback that sent its end takes no more steps until this flag is cleared, so a seek after
  // the end works because it passes here.
  s.playback.ClearEnded();
  // Switches on the stored command, not on h.command: a play start arrives as NETCMD_PLAYMODE but
  // must run as NETCMD_RECORD.
  switch (s.last_cmd[0]) {
    case NETCMD_LOGIN: {
      char id[16], password[16];
      h.LoginId(id);
      h.LoginPassword(password);
      AnswerLogin(slot, id, password);
      std::memset(password, 0, sizeof(password));
      // The stored command holds the password words: not kept.
      std::memset(&s.last_cmd[6], 0, 4 * sizeof(uint32_t));
      if (slots_[slot].image_fd < 0) return;  // refused and closed
      break;
    }
    case NETCMD_LIVE:
      for (int c = 0; c < 16; ++c) s.wanted[c] = s.requested[c];
      s.mode = SlotMode::kLive;
      // Coming from another mode, each camera waits for a key frame again; a repeated live request
      // keeps the pictures flowing.
      if (s.prev_mode != SlotMode::kLive) std::memset(s.key_seen, 0, sizeof(s.key_seen));
      break;
    case NETCMD_RECORD:
      if (!HandleRecord(slot)) return;
      break;
    default:
      break;
  }
  s.prev_mode = s.mode;
}

void CServerCore::AnswerLogin(int slot, const char (&id)[16], const char (&password)[16]) {
  AccountTable accounts;
  // A peer still waiting out a refusal gets no check at all: otherwise it could
  // try passwords on parallel connections and never wait for the answers.
  if (throttle_.Blocked(Conn(slots_[slot].image_fd)->address(), clock_.NowMs())) return Refuse(slot, NET_NAK);
  const bool read = hooks_.reload_accounts ? hooks_.reload_accounts(&accounts) : false;
  if (!read) accounts = settings_.accounts;
  // The password first: "already logged in" tells nothing to a wrong password.
  if (!MatchAdminAccount(accounts, id, password)) return Refuse(slot, NET_NAK);
  // An id may fill all 16 bytes with no terminator, so its length is bounded. The zero padding
  // lets the comparison below cover the whole array.
  char text[16] = {};
  std::memcpy(text, id, strnlen(id, 16));
  // The slot itself is left out, so a viewer may log in again on its own connection under the same
  // id.
  for (int o = 0; o < kSlotCount; ++o) {
    if (o != slot && slots_[o].logged_in && std::memcmp(slots_[o].login_id, text, 16) == 0)
      return Refuse(slot, NET_ALREADY);
  }
  ClientSlot& s = slots_[slot];
  s.logged_in = true;
  std::memcpy(s.login_id, text, 16);
  throttle_.Forget(Conn(s.image_fd)->address());
  SendLoginReply(slot, NET_ACK);
  if (slots_[slot].image_fd < 0) return;
  // The audio side may now speak: answer what it asked meanwhile.
  if (s.audio_fd >= 0) {
    auto it = audio_waiting_.find(s.audio_fd);
    if (it != audio_waiting_.end()) {
      // Moved out and erased before any request is handled: HandleAudio may drop the connection,
      // and DropConnection erases from this same map. Requests left after such a drop return at
      // once, as audio_fd is then negative.
      std::deque<NetHeader> q = std::move(it->second);
      audio_waiting_.erase(it);
      for (const auto& h : q) HandleAudio(slot, h);
    }
  }
}

// Sends nothing yet: Tick sends the status once refuse_at is reached and then closes the slot.
// Until then HandleImage acts on nothing but a logout.
void CServerCore::Refuse(int slot, uint32_t status) {
  ClientSlot& s = slots_[slot];
  s.refusing = true;
  s.logged_in = false;  // a refused re-login ends what the earlier one allowed
  s.refuse_status = status;
  s.refuse_at = throttle_.Refuse(Conn(s.image_fd)->address(), clock_.NowMs());
}

void CServerCore::Tick() {
  const int64_t now = clock_.NowMs();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    ClientSlot& s = slots_[slot];
    if (s.image_fd >= 0 && s.refusing && now >= s.refuse_at) {
      SendLoginReply(slot, s.refuse_status);
      // If sending the reply already closed the slot, this finds it reset, with no descriptors to
      // drop.
      CloseSlot(slot);  // both connections
    } else if (s.image_fd >= 0 && !s.logged_in && !s.refusing && now - s.accepted_at >= kLoginDeadlineMs) {
      CloseSlot(slot);
    }
  }
  // Audio sockets whose image connection never came.
  while (!unpaired_.empty() && now - unpaired_.front().accepted_at >= kLoginDeadlineMs)
    DropConnection(unpaired_.front().fd);
}

void CServerCore::SendLoginReply(int slot, uint32_t status) {
  NetHeader h(NETCMD_LOGIN);
  h.sub = status;
  if (status == NET_ACK) {
    // One bit per camera with sound: cameras 0 and 3 give 0x9.
    for (int c = 0; c < 16; ++c)
      if (settings_.cameras[c].audio_enable) h.audio |= 1u << c;
  }
  SendToImage(slot, h, nullptr, 0);
}

void CServerCore::SendServerNames(int slot) {
  ServerNameInfo info;
  const std::string name = hooks_.server_name ? hooks_.server_name() : std::string();
  WriteTextWhole(info.server_name, name);
  for (int c = 0; c < 16; ++c) std::memcpy(info.camera_name[c], settings_.cameras[c].title, 31);
  SendToImage(slot, NetHeader(NETCMD_NAMES), &info, sizeof(info));
}

namespace {

// The press a viewer holds, to let go of when it goes. Auto pan, light and
// power toggle on each press: they are never "held", so a viewer that goes
// away must not have them flipped back by a release.
void TrackHeldPtz(uint32_t* held, uint32_t command) {
  // Bits 16 to 23 hold the code, and a nonzero value in bits 8 to 15 marks a press. After
  // 0x00020100 the button is held; 0x00020000 has the same upper half and clears it, while a
  // release with another upper half leaves it held.
  const uint32_t ptz_code = (command >> 16) & 0xFFu;
  const bool toggle = ptz_code == 3 || ptz_code == 5 || ptz_code == 13;
  if (toggle) {
    // nothing to release later
  } else if (command & 0xFF00u) {
    *held = command;
  } else if ((command & 0xFFFF0000u) == (*held & 0xFFFF0000u)) {
    *held = 0;
  }
}

}  // namespace

void CServerCore::RemotePtz(int slot, uint32_t command, uint32_t code) {
  TrackHeldPtz(&slots_[slot].held_ptz, command);
  if (hooks_.post_to_recorder) hooks_.post_to_recorder(live::WM_REMOTE_PTZ, command, code);
}

// ---- the dial-up viewer ------------------------------------------------------

void CServerCore::OnModemEvent(const ModemEvent& e) {
  if (!modem_) return;
  // Takes the larger number, so an event with a lower one cannot move the mark back.
  modem_handled_ = std::max(modem_handled_, e.seq);
  DialUp& d = dialup_;
  // Handled before the call check below, so the dial-up viewer's state is cleared whichever call
  // the event names.
  if (e.kind == ModemEventKind::kCarrier) {
    if (d.held_ptz != 0 && hooks_.post_to_recorder)
      hooks_.post_to_recorder(live::WM_REMOTE_PTZ, d.held_ptz & 0xFFFF0000u, 0);
    d = DialUp{};
    return;
  }
  if (e.call != modem_->current_call()) return;  // posted by a call that has ended
  switch (e.kind) {
    case ModemEventKind::kLogin: {
      std::memset(d.key_seen, 0, sizeof d.key_seen);
      AccountTable accounts;
      if (!hooks_.reload_accounts || !hooks_.reload_accounts(&accounts)) accounts = settings_.accounts;
      modem_->AnswerLogin(e.call, MatchAdminAccount(accounts, e.id, e.password));
      return;
    }
    case ModemEventKind::kCameraMask:
      std::memset(d.key_seen, 0, sizeof d.key_seen);
      for (int c = 0; c < 16; ++c) d.requested[c] = (e.value >> c) & 1;
      d.playback.SetPosition(e.position);
      return;
    case ModemEventKind::kPtz:
      TrackHeldPtz(&d.held_ptz, e.value);
      if (hooks_.post_to_recorder) hooks_.post_to_recorder(live::WM_REMOTE_PTZ, e.value, 0);
      return;
    case ModemEventKind::kIndexList: {
      std::memset(d.key_seen, 0, sizeof d.key_seen);
      if (!store_) return;
      SharedBytes list = d.playback.LoadIndex(*store_);
      // A summary or box list that cannot be read gets no answer.
      if (list) modem_->SendFrame(net::MakeModemFrame(net::ModemKind::kIndexHeader), list, ModemRequire::kNothing);
      return;
    }
    case ModemEventKind::kRecordSelect:
      // Each camera of the new record starts at its own first key frame.
      std::memset(d.key_seen, 0, sizeof d.key_seen);
      // A record that is not in the list sent plays nothing.
      if (store_) d.playback.Open(*store_, e.value);
      // Open keeps the old position, so without this the new record would begin wherever the last
      // one stood.
      d.playback.ResetPosition();
      return;
    case ModemEventKind::kPlayControl:
      // Open does not clear the ended flag: a record chosen after another has ended sends nothing
      // until this event comes.
      d.playback.ClearEnded();
      return;
    case ModemEventKind::kStop:
      std::memset(d.key_seen, 0, sizeof d.key_seen);
      std::memset(d.requested, 0, sizeof d.requested);
      d.playback.ResetPosition();
      modem_->StopPlayback();
      return;
    // Already handled above; listed so that the switch names this kind too.
    case ModemEventKind::kCarrier:
      return;
  }
}

// ---- audio connection requests ---------------------------------------------

void CServerCore::HandleAudio(int slot, const NetHeader& h) {
  ClientSlot& s = slots_[slot];
  if (s.audio_fd < 0) return;
  if (!s.logged_in) {
    // Kept until AnswerLogin accepts the viewer and plays them back through this method; requests
    // beyond the limit are dropped.
    auto& q = audio_waiting_[s.audio_fd];
    if (q.size() < kAudioRequestsBeforeLogin) q.push_back(h);
    return;
  }
  // Stored for every command, because PlaybackStep reads the sub-command and code from [2] and [3]
  // to decide whether recorded sound may flow. The modifier goes in [9], right after the nine
  // words.
  for (int w = 1; w <= 9; ++w) s.last_audio[w - 1] = h.Word(w);
  s.last_audio[9] = h.modifier;
  if (h.command == NETCMD_AUDIO) {
    switch (h.sub) {
      case NETSUB_AUDIO_STOP:
        s.audio_switch = false;
        return SendAudioOff(slot);
      case NETSUB_AUDIO_FORMAT: {
        int camera = -1;
        // With several cameras requested, counting down leaves the lowest, so 3 and 7 give 3,
        // whether or not it has sound enabled. A single camera is taken only if its sound is
        // enabled; otherwise the answer is sound off.
        if (s.mask_count > 1) {
          for (int c = 15; c >= 0; --c)
            if (s.requested[c]) camera = c;
        } else if (s.mask_count == 1) {
          for (int c = 0; c < 16; ++c)
            if (s.requested[c] && settings_.cameras[c].audio_enable) camera = c;
        }
        if (camera < 0) return SendAudioOff(slot);
        NetHeader r(NETCMD_AUDIO);
        r.mask = uint32_t(camera);
        r.sub = NETSUB_AUDIO_FORMAT;
        r.code = NET_ACK;
        r.format = RateWord(settings_.cameras[camera].audio_rate & 3, false);
        return SendToAudio(slot, r, nullptr, 0);
      }
      case NETSUB_AUDIO_ENABLE:
      case NETSUB_AUDIO_ON:
        s.audio_switch = h.code == AUDIO_ON;
        return;
      default:
        return;
    }
  }
  // Enable with AUDIO_ON is the request that lets recorded sound flow. It needs no action here,
  // since PlaybackStep finds it in last_audio.
  if (h.command == NETCMD_RECAUDIO && !(h.sub == NETSUB_AUDIO_ENABLE && h.code == AUDIO_ON)) {
    s.audio_switch = false;  // recorded sound reset; live sound off
    s.sound.Reset();
  }
}

void CServerCore::SendAudioOff(int slot) {
  NetHeader r(NETCMD_AUDIO);
  r.sub = NETSUB_AUDIO_ENABLE;
  r.code = NET_ACK;
  SendToAudio(slot, r, nullptr, 0);
}

// ---- notices and the connection table --------------------------------------

int64_t CServerCore::OnVideoLoss(uint64_t wparam, int64_t lparam) {
  // Goes out on the image connection, while OnAlarm uses the audio one, so a viewer without audio
  // gets no alarm notice.
  VideoLossNotice n;
  n.code = uint32_t(wparam);
  n.camera = uint32_t(lparam);
  n.time = clock_.LocalTime();
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (slots_[slot].logged_in) SendToImage(slot, NetHeader(NETCMD_VIDEOLOSS), &n, sizeof(n));
  return 1;
}

int64_t CServerCore::OnAlarm(uint64_t wparam) {
  AlarmNotice n;
  n.camera = uint32_t(wparam & 0xFF);
  n.time = clock_.LocalTime();
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (slots_[slot].logged_in) SendToAudio(slot, NetHeader(NETCMD_ALARM), &n, sizeof(n));
  return 1;
}

int64_t CServerCore::OnConnList() {
  // Zero tells the caller that no table was written, because there is no view or it is too small.
  if (!view_ || view_size_ < kConnListBytes) return 0;
  ConnListInfo table[kSlotCount];
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ClientSlot& s = slots_[slot];
    if (!s.logged_in || s.audio_fd < 0) continue;
    // Not null for a logged-in slot: its image connection is dropped only through CloseSlot, which
    // also resets logged_in.
    const Connection* c = Conn(s.image_fd);
    table[slot].in_use = 1;
    std::memcpy(table[slot].address, c->address().data(), std::min<size_t>(c->address().size(), 63));
    std::memcpy(table[slot].login_id, s.login_id, 15);
    table[slot].port = c->port();
  }
  // Copies every row, in use or not, so the row of a viewer that has gone is overwritten too.
  std::memcpy(view_, static_cast<const void*>(table), sizeof(table));
  return 1;
}

}  // namespace dvr::server
