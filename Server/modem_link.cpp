/*
 * Runs a dial-up call over a serial port. A port thread reads bytes, cuts them into modem result
 * words and frames, and turns those into numbered events for the posting hook. The call's state,
 * the port and the transfer in progress are shared under mutex_; events are gathered under that
 * lock but posted after it is released, so the hook can call back into State or SendFrame.
 * SendFrame writes a header frame, and the payload follows from the port thread, one block per
 * acknowledgement. A login must come first: AnswerLogin then either admits other frames or has the
 * port thread hang up and reopen the port.
 */
#include "modem_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "net/modem_words.h"
#include "serial/com_ports.h"
#include "serial/modem_line.h"

namespace dvr::server {

using namespace dvr::net;

namespace {

// Copied rather than cast, since the fields sit at unaligned offsets such as 5 and 6. The bytes
// are taken in the machine's own order, and the caller must know that four of them follow `at`.
uint32_t U32At(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v;
  std::memcpy(&v, &f[at], 4);
  return v;
}

// A 10-byte field as text up to its first zero.
void TakeText(const uint8_t* field, char (&out)[16]) {
  // At most ten characters go into the 16 bytes, so the cleared rest always ends the text.
  std::memset(out, 0, sizeof out);
  for (int i = 0; i < 10 && field[i] != 0; ++i) out[i] = char(field[i]);
}

}  // namespace

CModemLink::CModemLink(Post post) : post_(std::move(post)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CModemLink::~CModemLink() { Close(); }

// Needs mutex_ held and line_ filled in by Open. HangUpNow comes through here too, so a reopened
// port gets the same settings. A port that refuses them is closed again, so a failure leaves
// nothing open.
Status CModemLink::OpenPort() {
  const Status opened = serial::OpenComPort(settings_.port + 1, port_);
  if (!opened) return opened;
  const Status applied = port_.Apply(line_);
  if (!applied) {
    port_.Close();
    return applied;
  }
  port_.SetWriteTimeouts({kWritePerByteMs, kWriteConstantMs});
  port_.SetBufferSizes(8096, 8096);
  port_.SetDtr(true);
  port_.SetRts(true);
  port_.Purge();
  carrier_.Attach(port_);
  return Status::Ok();
}

Status CModemLink::Open(const ModemSettings& settings) {
  if (running_) return Status::Error("The modem link runs already");
  settings_ = settings;
  // The init text goes into a command line: nothing that ends or adds a command.
  if (!ModemCommandTextValid(settings_.init))
    return Status::Error("The modem initialisation text holds a character a command line cannot carry");
  const Status line = serial::ModemLineSettings(settings_.speed, settings_.data_bits, settings_.stop_bits,
                                                settings_.parity, &line_);
  if (!line) return line;
  if (!wake_) return Status::Error("no wake-up descriptor");
  {
    std::lock_guard lock(mutex_);
    const Status st = OpenPort();
    if (!st) return st;
  }
  // Set before the thread starts, since Run leaves its loop as soon as it reads false.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  // The port thread already runs, so it reads whatever the modem answers meanwhile. On failure
  // Close must clear running_ and join the thread, or the link would go on refusing another Open.
  if (!InitModem()) {
    Close();
    return Status::Error("The modem could not be set up");
  }
  return Status::Ok();
}

bool CModemLink::WriteText(const std::string& text) {
  std::lock_guard lock(mutex_);
  return WriteLocked({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Call it without mutex_: each write takes the lock for itself, and during the pause between them
// it is free for the port thread.
bool CModemLink::InitModem() {
  if (!WriteText(settings_.init + "\r\n")) return false;
  Pause(kInitPauseMs);
  return WriteText("ATS0=1\r\n");  // answer at the first ring
}

// May be called again, or on a link that was never opened: a missing thread and a closed port are
// passed over. The thread is joined before mutex_ is taken, because Run needs that lock to finish
// its round. The posting hook must not call this from the port thread, which cannot join itself.
void CModemLink::Close() {
  if (thread_.joinable()) {
    running_ = false;
    Wake();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  if (port_.is_open()) {
    port_.SetDtr(false);
    port_.SetRts(false);
    port_.Purge();
    port_.Close();
  }
  ResetCallLocked();
}

// Wake-ups add up in the eventfd's counter and one read clears them all, so two requests may
// arrive as one. The flag that says what is wanted must therefore be set before this call.
void CModemLink::Wake() {
  const uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
}

bool CModemLink::Pause(int ms) {
  pollfd p{wake_.get(), POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  uint64_t n;
  (void)::read(wake_.get(), &n, sizeof n);
  return true;  // the callers look at what was asked
}

// The caller holds mutex_, which keeps frames written by two threads from mixing on the line. A
// short write counts as a failure.
bool CModemLink::WriteLocked(std::span<const uint8_t> bytes) {
  if (!port_.is_open()) return false;
  return port_.Write(bytes) == bytes.size();
}

// Leaves call_ and seq_ alone: they only grow, so that late answers can be told from current ones.
void CModemLink::ResetCallLocked() {
  logged_in_ = false;
  frame_ready_ = false;
  command_ = ModemCommand::kNone;
  sub_ = ModemSub::kNone;
  play_code_ = 0;
  play_position_ = 0;
  mode_ = 0;
  stop_ = 0;
  payload_.reset();
  block_count_ = 0;
  blocks_sent_ = 0;
}

void CModemLink::OnCarrier(bool up, std::vector<ModemEvent>* posts) {
  if (!up) {
    // What the call left unread is not the next call's. (When the carrier
    // comes, the caller's login may follow at once: that is kept.)
    port_.PurgeReceive();
    splitter_.Reset();
  }
  ResetCallLocked();
  // Counted on loss as well as on arrival: the first call comes up as 1 and its end makes 2, so an
  // AnswerLogin still holding 1 is dropped.
  ++call_;
  ModemEvent e;
  e.kind = ModemEventKind::kCarrier;
  e.call = call_;
  e.seq = ++seq_;
  e.carrier = up;
  posts->push_back(e);
}

void CModemLink::Run() {
  std::vector<ModemItem> items;
  std::vector<ModemEvent> posts;
  uint8_t buf[4096];
  while (running_) {
    // Asked for while we paused (the pause takes the wake-up): before waiting.
    if (hangup_asked_.exchange(false)) {
      // The request was cleared before it is served, so one made during the hang-up is kept for
      // the next round.
      HangUpNow();
      continue;
    }
    // No time limit unless something has to be polled: the thread sleeps until the port or a
    // wake-up stirs it.
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (carrier_.by_lines()) timeout = 100;  // the carrier line is looked at this often
      if (!port_.is_open()) timeout = 100;
    }
    const serial::PortWait w = port_.Wait(wake_.get(), timeout);
    if (w.woken) {
      uint64_t n;
      (void)::read(wake_.get(), &n, sizeof n);
    }
    if (!running_) break;
    if (hangup_asked_) continue;
    items.clear();
    posts.clear();
    bool read_some = false;
    bool gone = false;
    {
      std::lock_guard lock(mutex_);
      if (w.readable || w.hangup) {
        const ssize_t n = port_.Read(buf);
        if (n > 0) {
          read_some = true;
          splitter_.Feed({buf, size_t(n)}, &items);
        }
        gone = n < 0;
      }
      for (const ModemItem& item : items) {
        if (item.type == ModemItem::Type::kWord) {
          // Without modem lines the results are the carrier.
          if (item.word == kWordConnect || item.word == kWordNoCarrier)
            if (auto change = carrier_.ReportResult(item.word == kWordConnect)) OnCarrier(*change, &posts);
          continue;
        }
        // Items are handled in the order read, so a login right behind the connect result in the
        // same read already belongs to the new call.
        if (carrier_.up()) OnFrame(item, &posts);
      }
      // Polled after the frames, so what was read just before a loss still counts for the call
      // that ends here.
      if (auto change = carrier_.Poll(port_)) OnCarrier(*change, &posts);
    }
    for (const ModemEvent& e : posts) post_(e);
    if (read_some) {
      Pause(kAfterReadMs);
    } else if (gone || !port_.is_open()) {
      Pause(100);  // the device has gone: no busy loop until it is back or we stop
    }
  }
}

// Needs mutex_ held. Live requests and block acknowledgements only change state and return; the
// cases that break are numbered and posted at the end. The fixed offsets rely on the splitter
// handing over whole frames.
void CModemLink::OnFrame(const ModemItem& item, std::vector<ModemEvent>* posts) {
  const std::vector<uint8_t>& f = item.bytes;
  ModemEvent e;
  e.call = call_;
  if (item.kind == ModemKind::kLogin) {
    logged_in_ = false;  // a new login must pass again
    frame_ready_ = false;
    e.kind = ModemEventKind::kLogin;
    // The ID takes bytes 5 to 14, the password bytes 15 to 24.
    TakeText(&f[5], e.id);
    TakeText(&f[15], e.password);
    e.seq = ++seq_;
    posts->push_back(e);
    return;
  }
  if (!logged_in_) return;  // nothing else before an accepted login
  switch (item.kind) {
    case ModemKind::kCameraMask:
      e.kind = ModemEventKind::kCameraMask;
      // Without 0x8A in byte 5 the position is posted as 0. The mask comes low byte first: 0x05
      // then 0x01 gives 0x0105, bits 0, 2 and 8.
      e.position = f[5] == 0x8A ? U32At(f, 6) : 0;
      e.value = uint32_t(f[10]) | uint32_t(f[11]) << 8;
      frame_ready_ = true;
      break;
    case ModemKind::kLive:
      command_ = ModemCommand::kLive;
      mode_ = 0;
      frame_ready_ = true;
      return;
    case ModemKind::kPtz:
      e.kind = ModemEventKind::kPtz;
      // The first byte goes highest and the lowest byte stays zero: 0x01, 0x02, 0x03 become
      // 0x01020300.
      e.value = uint32_t(f[5]) << 24 | uint32_t(f[6]) << 16 | uint32_t(f[7]) << 8;
      frame_ready_ = true;
      break;
    case ModemKind::kIndexRequest:
      command_ = ModemCommand::kRecord;
      sub_ = ModemSub::kIndex;
      mode_ = 1;
      frame_ready_ = false;
      e.kind = ModemEventKind::kIndexList;
      break;
    case ModemKind::kRecordSelect:
      frame_ready_ = false;
      e.kind = ModemEventKind::kRecordSelect;
      e.value = U32At(f, 5);
      break;
    case ModemKind::kPlayControl:
      command_ = ModemCommand::kRecord;
      sub_ = ModemSub::kPlay;
      play_code_ = f[5];
      play_position_ = U32At(f, 6);
      mode_ = 2;
      frame_ready_ = true;
      e.kind = ModemEventKind::kPlayControl;
      e.value = play_code_;
      e.position = play_position_;
      break;
    case ModemKind::kStop:
      stop_ = 0x8D;
      frame_ready_ = false;
      e.kind = ModemEventKind::kStop;
      break;
    case ModemKind::kBlockAck:
      // With three blocks, the first acknowledgement answers the header and sends block 0, the
      // next two send blocks 1 and 2, and the fourth finds blocks_sent_ at 3 and ends the
      // transfer.
      if (block_count_ == 0) {
        frame_ready_ = false;  // nothing to carry (a header without payload)
      } else if (blocks_sent_ < block_count_) {
        frame_ready_ = false;
        SendBlockLocked();
      } else {
        // The last block arrived: the next frame may go, but an index list
        // waits for the viewer's next request.
        frame_ready_ = block_kind_ != ModemKind::kIndexBlock;
        block_count_ = 0;
        blocks_sent_ = 0;
        payload_.reset();
      }
      return;
    default:
      return;
  }
  e.seq = ++seq_;
  posts->push_back(e);
}

void CModemLink::SendBlockLocked() {
  // blocks_sent_ is both the next block's number and, times kModemBlockBytes, its offset, so this
  // check keeps the span below inside the payload.
  if (!payload_ || blocks_sent_ >= block_count_) return;
  const uint32_t length = uint32_t(payload_->size());
  const uint32_t n = ModemBlockLength(length, blocks_sent_);
  const std::span<const uint8_t> data(payload_->data() + size_t(blocks_sent_) * kModemBlockBytes, n);
  const std::vector<uint8_t> frame = DataBlockFrame(block_kind_, blocks_sent_, data);
  WriteLocked(frame);
  ++blocks_sent_;
}

// `require` is checked under the same lock that starts the transfer, so the viewer's command
// cannot change in between. A frame that passes replaces any transfer still in progress.
bool CModemLink::SendFrame(const ModemFrame& header, SharedBytes payload, ModemRequire require) {
  std::lock_guard lock(mutex_);
  if (!carrier_.up() || !port_.is_open()) return false;
  const bool login_reply = std::memcmp(header.type, InfoOf(ModemKind::kLoginReply).type, 3) == 0;
  if (!login_reply && !logged_in_) return false;
  if (require == ModemRequire::kLive && !(frame_ready_ && command_ == ModemCommand::kLive)) return false;
  if (require == ModemRequire::kPlayback &&
      !(frame_ready_ && command_ == ModemCommand::kRecord && sub_ == ModemSub::kPlay))
    return false;
  const uint32_t length = payload ? uint32_t(std::min<size_t>(payload->size(), kModemMaxPayload)) : 0;
  ModemFrame h = header;
  h.length = length;
  h.blocks = ModemBlockCount(length);
  // An index header decides its own kind of block; any other header takes it from the last
  // command, playback after a play control and live otherwise.
  if (std::memcmp(h.type, InfoOf(ModemKind::kIndexHeader).type, 3) == 0)
    block_kind_ = ModemKind::kIndexBlock;
  else
    block_kind_ = mode_ == 2 ? ModemKind::kPlaybackBlock : ModemKind::kLiveBlock;
  payload_ = length ? std::move(payload) : nullptr;
  block_count_ = h.blocks;
  blocks_sent_ = 0;
  // Taken back until the viewer has acknowledged the blocks, which keeps the next live or playback
  // frame from starting early.
  frame_ready_ = false;
  return WriteLocked({reinterpret_cast<const uint8_t*>(&h), sizeof h});
}

void CModemLink::AnswerLogin(uint64_t call, bool accepted) {
  {
    std::lock_guard lock(mutex_);
    if (call != call_ || !carrier_.up()) return;  // that call has ended
    logged_in_ = accepted;
  }
  SendFrame(MakeModemFrame(ModemKind::kLoginReply, 0, accepted ? kModemAck : kModemNak), nullptr,
            ModemRequire::kNothing);
  if (!accepted) {
    // The flag goes first, then the wake-up. The port thread does the hanging up itself, as it is
    // the one waiting on the port that gets closed.
    hangup_asked_ = true;
    Wake();
  }
}

void CModemLink::HangUpNow() {
  std::vector<ModemEvent> posts;
  {
    std::lock_guard lock(mutex_);
    // Closing the port drops DTR: the modem ends the call.
    port_.SetDtr(false);
    port_.Close();
    // Asked before Reset clears the watch: the loss is posted only when the call had not already
    // ended by itself.
    const bool was_up = carrier_.up();
    carrier_.Reset();
    if (was_up) OnCarrier(false, &posts);
  }
  for (const ModemEvent& e : posts) post_(e);
  Pause(kHangUpMs);
  // Tries until the port opens or Close clears running_. The lock is free between tries, so other
  // threads can still read the state.
  while (running_) {
    Status st;
    {
      std::lock_guard lock(mutex_);
      st = OpenPort();
    }
    if (st) {
      InitModem();
      return;
    }
    std::fprintf(stderr, "Server: the modem port cannot be opened again: %s\n", st.message().c_str());
    Pause(1000);
  }
}

// Changes only the code that State reports; a transfer in progress and frame_ready_ stay as they
// are.
void CModemLink::StopPlayback() {
  std::lock_guard lock(mutex_);
  play_code_ = 140;
}

ModemLinkState CModemLink::State() const {
  std::lock_guard lock(mutex_);
  return StateLocked();
}

ModemLinkState CModemLink::StateLocked() const {
  ModemLinkState s;
  s.call = call_;
  // Events are numbered under the lock but posted after it, so this may name an event the hook has
  // not been given yet.
  s.posted = seq_;
  s.carrier = carrier_.up();
  s.logged_in = logged_in_;
  s.frame_ready = frame_ready_;
  s.command = command_;
  s.sub = sub_;
  s.play_code = play_code_;
  s.play_position = play_position_;
  return s;
}

// An empty result means only that the lock was taken at that moment; it says nothing about the
// call.
std::optional<ModemLinkState> CModemLink::TryState() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return StateLocked();
}

}  // namespace dvr::server
