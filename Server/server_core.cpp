#include "server_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "live/live_messages.h"
#include "login_check.h"

namespace dvr::server {

using namespace dvr::net;

namespace {

// The texts the server shows for a listening socket that fails.
std::string SocketErrorText(int err) {
  switch (err) {
    case EFAULT: return "The nSockAddrLen argument is incorrect.";
    case EINVAL: return "The socket is not already bound to an address.";
    case EMFILE:
    case ENFILE: return "No more file descriptors are available.";
    case EAFNOSUPPORT: return "Addresses in the specified family cannot be used with this socket.";
    case EADDRINUSE: return "The specified address is already in use.";
    case EADDRNOTAVAIL: return "The specified address is not available from the local machine.";
    case ENETDOWN: return "The Windows Sockets implementation detected that the network subsystem failed.";
    case ENETUNREACH: return "The network cannot be reached from this host at this time.";
    case ENOBUFS:
    case ENOMEM: return "No buffer space is available. The socket cannot be connected.";
    default: return std::strerror(err);
  }
}

int ListenSocket(const std::string& address, uint32_t port, Status* error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Status::Error(SocketErrorText(errno));
    return -1;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    *error = Status::Error(SocketErrorText(EADDRNOTAVAIL));
    close(fd);
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 64) != 0) {
    *error = Status::Error(SocketErrorText(errno));
    close(fd);
    return -1;
  }
  return fd;
}

int AcceptOne(int listen_fd, std::string* address, uint16_t* port) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  const int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
  *address = text;
  *port = ntohs(a.sin_port);
  return fd;
}

// Delay before a refusal is answered: grows with the peer's recent refusals.
int64_t RefusalDelayMs(int count) { return std::min<int64_t>(4000, int64_t(250) << std::min(count - 1, 5)); }

}  // namespace

CServerCore::CServerCore(const ServerSettings& settings, IEventLoop& loop, Clock& clock, ServerHooks hooks)
    : settings_(settings), loop_(loop), clock_(clock), hooks_(std::move(hooks)),
      encoder_output_(kEncoderOutputBytes) {
  for (int c = 0; c < 16; ++c) {
    const uint32_t rate = AudioRate(settings_.cameras[c].audio_rate);
    audio_fill_[c].reserve(rate);
  }
}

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

Status CServerCore::Listen(uint32_t port, const std::string& address) {
  Status st;
  image_listen_ = ListenSocket(address, port, &st);
  if (image_listen_ < 0) return st;
  audio_listen_ = ListenSocket(address, port + 1, &st);
  if (audio_listen_ < 0) {
    close(image_listen_);
    image_listen_ = -1;
    return st;
  }
  loop_.Watch(image_listen_, false);
  loop_.Watch(audio_listen_, false);
  return Status::Ok();
}

int CServerCore::occupied_slots() const {
  int n = 0;
  for (const auto& s : slots_) n += s.image_fd >= 0;
  return n;
}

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

int CServerCore::SlotOfAudio(int fd) const {
  for (int s = 0; s < kSlotCount; ++s)
    if (slots_[s].audio_fd == fd) return s;
  return -1;
}

void CServerCore::DropConnection(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  loop_.Unwatch(fd);
  conns_.erase(it);
  audio_waiting_.erase(fd);
  std::erase_if(unpaired_, [fd](const Unpaired& u) { return u.fd == fd; });
}

void CServerCore::Flush(Connection* c) {
  if (!c) return;
  const int fd = c->fd();
  if (!c->Flush() || c->queued_bytes() > kMaxQueuedBytes) {
    const int image_slot = SlotOfImage(fd);
    if (image_slot >= 0) return CloseSlot(image_slot);
    const int audio_slot = SlotOfAudio(fd);
    if (audio_slot >= 0) return CloseAudioSide(audio_slot);
    return DropConnection(fd);
  }
  loop_.Watch(fd, c->has_output());
}

// ---- connections and slots -------------------------------------------------

void CServerCore::AcceptImage() {
  std::string address;
  uint16_t port = 0;
  int fd;
  while ((fd = AcceptOne(image_listen_, &address, &port)) >= 0) {
    const int slot = SlotForNewcomer(address);
    if (slot < 0) {
      close(fd);  // every slot holds a viewer: refused at once, later viewers still get in
      Debug("image connection refused: no free slot\n");
      continue;
    }
    conns_[fd] = std::make_unique<Connection>(fd, address, port, kViewerPayloadCap);
    slots_[slot] = ClientSlot{};
    slots_[slot].image_fd = fd;
    slots_[slot].accepted_at = clock_.NowMs();
    loop_.Watch(fd, false);
    Debug("image connection in slot " + std::to_string(slot) + "\n");
    PairAudio(slot);
  }
}

int CServerCore::SlotForNewcomer(const std::string& address) {
  // Sockets that never log in must not shut real viewers out: a peer keeps
  // at most kLoginWaitsPerPeer of them, and when every slot is taken the
  // oldest one still waiting for its login makes room. A logged-in viewer is
  // never put out for a newcomer.
  int oldest_of_peer = -1, oldest = -1, waiting_of_peer = 0, free_slot = -1;
  for (int s = 0; s < kSlotCount; ++s) {
    const ClientSlot& cs = slots_[s];
    if (cs.image_fd < 0) {
      if (free_slot < 0) free_slot = s;
      continue;
    }
    if (cs.logged_in) continue;
    if (oldest < 0 || cs.accepted_at < slots_[oldest].accepted_at) oldest = s;
    if (Conn(cs.image_fd)->address() != address) continue;
    ++waiting_of_peer;
    if (oldest_of_peer < 0 || cs.accepted_at < slots_[oldest_of_peer].accepted_at) oldest_of_peer = s;
  }
  int evict = -1;
  if (waiting_of_peer >= kLoginWaitsPerPeer) evict = oldest_of_peer;
  else if (free_slot < 0) evict = oldest;
  if (evict < 0) return free_slot;
  Debug("slot " + std::to_string(evict) + " waited for its login; closed for a newcomer\n");
  CloseSlot(evict);
  return free_slot >= 0 ? std::min(free_slot, evict) : evict;
}

void CServerCore::AcceptAudio() {
  std::string address;
  uint16_t port = 0;
  int fd;
  while ((fd = AcceptOne(audio_listen_, &address, &port)) >= 0) {
    conns_[fd] = std::make_unique<Connection>(fd, address, port, kViewerPayloadCap);
    loop_.Watch(fd, false);
    // Lowest slot of the same peer address that has no audio connection yet.
    int slot = -1;
    for (int s = 0; s < kSlotCount && slot < 0; ++s) {
      const ClientSlot& cs = slots_[s];
      if (cs.image_fd >= 0 && cs.audio_fd < 0 && !cs.refusing && Conn(cs.image_fd)->address() == address) slot = s;
    }
    if (slot >= 0) {
      slots_[slot].audio_fd = fd;
      continue;
    }
    // Its image connection is not placed yet: it waits, a bounded number.
    unpaired_.push_back({fd, clock_.NowMs()});
    if (unpaired_.size() > size_t(kSlotCount)) DropConnection(unpaired_.front().fd);
  }
}

void CServerCore::PairAudio(int slot) {
  ClientSlot& s = slots_[slot];
  const std::string& address = Conn(s.image_fd)->address();
  for (auto it = unpaired_.begin(); it != unpaired_.end(); ++it) {
    if (Conn(it->fd)->address() == address) {
      s.audio_fd = it->fd;
      unpaired_.erase(it);
      return;
    }
  }
}

void CServerCore::CloseSlot(int slot) {
  ClientSlot& s = slots_[slot];
  if (s.held_ptz != 0 && hooks_.post_to_recorder) {
    // A viewer that goes while holding a PTZ button lets it go.
    hooks_.post_to_recorder(live::WM_REMOTE_PTZ, s.held_ptz & 0xFFFF0000u, 0);
  }
  if (s.image_fd >= 0) DropConnection(s.image_fd);
  CloseAudioSide(slot);
  s = ClientSlot{};
}

void CServerCore::CloseAudioSide(int slot) {
  ClientSlot& s = slots_[slot];
  if (s.audio_fd >= 0) DropConnection(s.audio_fd);
  s.audio_fd = -1;
  s.audio_switch = false;
  std::memset(s.last_audio, 0, sizeof(s.last_audio));
  std::memset(s.key_seen, 0, sizeof(s.key_seen));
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
      if (h.sub == NETSUB_PLAYSTART) {
        // Remote playback: the request is kept as a playback request.
        uint32_t* cmd = s.last_cmd;
        cmd[0] = NETCMD_RECORD;
        cmd[1] = h.mask;
        cmd[2] = NETCMD_FRAME;
        cmd[3] = PLAY_START;
        cmd[4] = 0;
        cmd[5] = h.time;
        break;
      }
      s.last_cmd[1] = h.mask;
      if (h.modifier == NETSUB_MASK)
        for (int c = 0; c < 16; ++c) s.wanted[c] = s.requested[c];
      return;
    default:
      for (int w = 1; w <= 10; ++w) s.last_cmd[w - 1] = h.Word(w);
      break;
  }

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
      s.mode = 1;
      if (s.prev_mode != 1) std::memset(s.key_seen, 0, sizeof(s.key_seen));
      break;
    case NETCMD_RECORD:
      std::memset(s.key_seen, 0, sizeof(s.key_seen));
      if (s.last_cmd[2] == NETSUB_INDEX) {
        for (int c = 0; c < 16; ++c) s.wanted[c] = s.requested[c];
        s.mode = 2;
      } else if (s.last_cmd[2] == NETCMD_FRAME && s.last_cmd[3] == PLAY_START) {
        for (int c = 0; c < 16; ++c) s.wanted[c] = s.requested[c];
        s.mode = 3;
      }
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
  auto penalty = refusals_.find(Conn(slots_[slot].image_fd)->address());
  if (penalty != refusals_.end() && clock_.NowMs() < penalty->second.until_ms) return Refuse(slot, NET_NAK);
  const bool read = hooks_.reload_accounts ? hooks_.reload_accounts(&accounts) : false;
  if (!read) accounts = settings_.accounts;
  // The password first: "already logged in" tells nothing to a wrong password.
  if (!MatchAdminAccount(accounts, id, password)) return Refuse(slot, NET_NAK);
  char text[16] = {};
  std::memcpy(text, id, strnlen(id, 16));
  for (int o = 0; o < kSlotCount; ++o) {
    if (o != slot && slots_[o].logged_in && std::memcmp(slots_[o].login_id, text, 16) == 0)
      return Refuse(slot, NET_ALREADY);
  }
  ClientSlot& s = slots_[slot];
  s.logged_in = true;
  std::memcpy(s.login_id, text, 16);
  refusals_.erase(Conn(s.image_fd)->address());
  SendLoginReply(slot, NET_ACK);
  if (slots_[slot].image_fd < 0) return;
  // The audio side may now speak: answer what it asked meanwhile.
  if (s.audio_fd >= 0) {
    auto it = audio_waiting_.find(s.audio_fd);
    if (it != audio_waiting_.end()) {
      std::deque<NetHeader> q = std::move(it->second);
      audio_waiting_.erase(it);
      for (const auto& h : q) HandleAudio(slot, h);
    }
  }
}

void CServerCore::Refuse(int slot, uint32_t status) {
  ClientSlot& s = slots_[slot];
  const std::string& address = Conn(s.image_fd)->address();
  const int64_t now = clock_.NowMs();
  if (refusals_.size() > 1024) {
    // Many peers: forget those whose refusals are long past.
    std::erase_if(refusals_, [&](const auto& e) { return now - e.second.last_ms > 60000; });
  }
  Refusals& r = refusals_[address];
  if (now - r.last_ms > 60000) r.count = 0;
  ++r.count;
  r.last_ms = now;
  s.refusing = true;
  s.logged_in = false;  // a refused re-login ends what the earlier one allowed
  s.refuse_status = status;
  s.refuse_at = now + RefusalDelayMs(r.count);
  r.until_ms = s.refuse_at;
}

void CServerCore::Tick() {
  const int64_t now = clock_.NowMs();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    ClientSlot& s = slots_[slot];
    if (s.image_fd >= 0 && s.refusing && now >= s.refuse_at) {
      SendLoginReply(slot, s.refuse_status);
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
    for (int c = 0; c < 16; ++c)
      if (settings_.cameras[c].audio_enable) h.audio |= 1u << c;
  }
  SendToImage(slot, h, nullptr, 0);
}

void CServerCore::SendServerNames(int slot) {
  ServerNameInfo info;
  const std::string name = hooks_.server_name ? hooks_.server_name() : std::string();
  std::memcpy(info.server_name, name.data(), std::min<size_t>(name.size(), 63));
  for (int c = 0; c < 16; ++c) std::memcpy(info.camera_name[c], settings_.cameras[c].title, 31);
  SendToImage(slot, NetHeader(NETCMD_NAMES), &info, sizeof(info));
}

void CServerCore::RemotePtz(int slot, uint32_t command, uint32_t code) {
  ClientSlot& s = slots_[slot];
  // Auto pan, light and power toggle on each press: they are never "held", so a
  // viewer that goes away must not have them flipped back by a release.
  const uint32_t ptz_code = (command >> 16) & 0xFFu;
  const bool toggle = ptz_code == 3 || ptz_code == 5 || ptz_code == 13;
  if (toggle) {
    // nothing to release later
  } else if (command & 0xFF00u) {
    s.held_ptz = command;
  } else if ((command & 0xFFFF0000u) == (s.held_ptz & 0xFFFF0000u)) {
    s.held_ptz = 0;
  }
  if (hooks_.post_to_recorder) hooks_.post_to_recorder(live::WM_REMOTE_PTZ, command, code);
}

// ---- audio connection requests ---------------------------------------------

void CServerCore::HandleAudio(int slot, const NetHeader& h) {
  ClientSlot& s = slots_[slot];
  if (s.audio_fd < 0) return;
  if (!s.logged_in) {
    auto& q = audio_waiting_[s.audio_fd];
    if (q.size() < kAudioRequestsBeforeLogin) q.push_back(h);
    return;
  }
  for (int w = 1; w <= 9; ++w) s.last_audio[w - 1] = h.Word(w);
  s.last_audio[9] = h.modifier;
  if (h.command == NETCMD_AUDIO) {
    switch (h.sub) {
      case NETSUB_AUDIO_STOP:
        s.audio_switch = false;
        return SendAudioOff(slot);
      case NETSUB_AUDIO_FORMAT: {
        int camera = -1;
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
  if (h.command == NETCMD_RECAUDIO && !(h.sub == NETSUB_AUDIO_ENABLE && h.code == AUDIO_ON)) {
    s.audio_switch = false;  // recorded sound reset; live sound off
  }
}

void CServerCore::SendAudioOff(int slot) {
  NetHeader r(NETCMD_AUDIO);
  r.sub = NETSUB_AUDIO_ENABLE;
  r.code = NET_ACK;
  SendToAudio(slot, r, nullptr, 0);
}

// ---- live video ------------------------------------------------------------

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

  if (!view_ || settings_.connection_type != 0) return 1;
  bool wanted = false;
  for (const auto& s : slots_) wanted = wanted || WantsCamera(s, camera);
  if (!wanted) return 1;

  const CameraSettings& cs = settings_.cameras[camera];
  int width = 0, height = 0;
  if (!FrameSize(settings_.ntsc, cs.size_index, &width, &height)) return 1;
  if (size_t(width) * height * 2 > std::min(view_size_, live::kHalfSize)) return 1;
  CVelmarEncoder* encoder = EncoderFor(camera, width, height);
  if (!encoder) return 1;

  uint32_t length = 0;
  uint8_t key = 0;
  const int token = encoder->Encode(view_ + live::kVideoOffset, encoder_output_.data(), encoder_output_.size(),
                                    &length, &key, 0);
  ++encode_count_[camera];
  if (token == 0 || length == 0) {
    if (token) encoder->EndEncode(token);
    return 1;
  }
  auto data = std::make_shared<const std::vector<uint8_t>>(encoder_output_.begin(), encoder_output_.begin() + length);
  encoder->EndEncode(token);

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
      if (s.mode != 1 || !s.requested[camera]) continue;
      if (!s.key_seen[camera] && !key) continue;
      Connection* c = Conn(s.image_fd);
      if (!c->QueueShared(h, data, camera, kFramesQueuedPerCamera)) {
        s.key_seen[camera] = false;  // too slow: resumes at the next key frame
        continue;
      }
      s.key_seen[camera] = true;
      Flush(c);
    } else if (s.last_cmd[0] == NETCMD_RECORD && s.last_cmd[2] == NETCMD_FRAME) {
      if (s.mode == 2 || (s.mode == 3 && (s.last_cmd[3] == PLAY_STOP || s.last_cmd[3] == PLAY_SEEK)))
        s.key_seen[camera] = false;
    }
  }
  return 1;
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

// ---- notices and the connection table --------------------------------------

int64_t CServerCore::OnVideoLoss(uint64_t wparam, int64_t lparam) {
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
  if (!view_ || view_size_ < kConnListBytes) return 0;
  ConnListInfo table[kSlotCount];
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ClientSlot& s = slots_[slot];
    if (!s.logged_in || s.audio_fd < 0) continue;
    const Connection* c = Conn(s.image_fd);
    table[slot].in_use = 1;
    std::memcpy(table[slot].address, c->address().data(), std::min<size_t>(c->address().size(), 63));
    std::memcpy(table[slot].login_id, s.login_id, 15);
    table[slot].port = c->port();
  }
  std::memcpy(view_, static_cast<const void*>(table), sizeof(table));
  return 1;
}

}  // namespace dvr::server
