#pragma once
// The server's side of the dial-up link: one viewer on a modem that answers
// calls by itself. The port thread reads, cuts frames, answers block
// acknowledgements with the next block and posts what the server must act on
// (ModemEvent) to the UI thread, which answers with header frames.
//
// Nothing but a login is acted on until the server accepted a login on this
// call; every carrier change ends the call's state, login included; a refused
// login is answered and then the line is hung up.
//
// Lock order: mutex_ is the only lock; the port's writes happen under it, the
// posting hook is called without it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "base/unique_fd.h"
#include "net/modem_frame.h"
#include "net/modem_splitter.h"
#include "remote_store.h"
#include "serial/carrier.h"
#include "serial/serial_port.h"
#include "server_settings.h"

namespace dvr::server {

// What the port thread hands the UI thread (wParam of WM_MODEM_EVENT).
enum class ModemEventKind : uint8_t {
  kLogin = 0,
  kCameraMask = 1,
  kPtz = 2,
  kIndexList = 3,
  kRecordSelect = 4,
  kPlayControl = 5,
  kStop = 6,
  kCarrier = 7,  // the carrier came or went: the call's state is gone
};

struct ModemEvent {
  ModemEventKind kind = ModemEventKind::kCarrier;
  uint64_t call = 0;      // the call it belongs to
  uint64_t seq = 0;       // events are numbered as they are posted
  uint32_t value = 0;     // mask, PTZ word, record number, playback code
  uint32_t position = 0;  // camera mask or playback control: the position carried
  bool carrier = false;
  char id[16] = {};       // login: ID and password, text up to the first zero
  char password[16] = {};
};

enum class ModemCommand : uint8_t { kNone, kLive, kRecord };  // "1000", "4000"
enum class ModemSub : uint8_t { kNone, kIndex, kPlay };       // "5000", "2000"

// The link's state as the UI thread reads it.
struct ModemLinkState {
  uint64_t call = 0;
  uint64_t posted = 0;  // number of the last event posted
  bool carrier = false;
  bool logged_in = false;
  bool frame_ready = false;
  ModemCommand command = ModemCommand::kNone;
  ModemSub sub = ModemSub::kNone;
  uint8_t play_code = 0;  // 140 stop, 142 start, 143 seek
  uint32_t play_position = 0;
};

// Which transfer a header frame may start.
enum class ModemRequire : uint8_t {
  kNothing,   // login reply, index list, end of playback
  kLive,      // live command and ready
  kPlayback,  // playback command and ready
};

class CModemLink {
 public:
  using Post = std::function<void(const ModemEvent&)>;
  static constexpr uint32_t kWritePerByteMs = 5;
  static constexpr uint32_t kWriteConstantMs = 1000;
  static constexpr int kInitPauseMs = 500;     // between the init text and ATS0=1
  static constexpr int kHangUpMs = 500;        // port closed (DTR low) this long
  static constexpr int kAfterReadMs = 170;     // pause after each read
  static constexpr size_t kReceiveBuffer = 1024;

  explicit CModemLink(Post post);
  ~CModemLink();
  CModemLink(const CModemLink&) = delete;
  CModemLink& operator=(const CModemLink&) = delete;

  // Opens "COM<port + 1>", programs it, starts the port thread and sets up
  // the modem (init text, then auto-answer). Fails when any of it fails.
  Status Open(const ModemSettings& settings);
  // Hangs up and stops the thread.
  void Close();

  // Writes a header frame and takes its payload for the blocks that follow,
  // when the link is in a call (and, for `require`, ready for that transfer).
  bool SendFrame(const net::ModemFrame& header, SharedBytes payload, ModemRequire require);
  // The answer to the login of call `call`: the reply, and after a refusal
  // the hang-up.
  void AnswerLogin(uint64_t call, bool accepted);
  // The viewer's stop: playback code 140.
  void StopPlayback();

  ModemLinkState State() const;
  // The current call's number, without waiting for a block being written.
  uint64_t current_call() const { return call_.load(); }
  // The state when the lock is free now (a block is not being written).
  std::optional<ModemLinkState> TryState() const;
  // The line settings the port took.
  serial::LineSettings line() const {
    std::lock_guard lock(mutex_);
    return port_.applied();
  }

 private:
  ModemLinkState StateLocked() const;
  Status OpenPort();
  bool InitModem();
  void Run();
  // Waits on the wake-up only; true when woken (the flags say what was asked).
  bool Pause(int ms);
  void HangUpNow();
  void OnCarrier(bool up, std::vector<ModemEvent>* posts);
  void OnFrame(const net::ModemItem& item, std::vector<ModemEvent>* posts);
  void ResetCallLocked();
  void SendBlockLocked();
  bool WriteLocked(std::span<const uint8_t> bytes);
  bool WriteText(const std::string& text);
  void Wake();

  Post post_;
  ModemSettings settings_;
  serial::LineSettings line_;
  UniqueFd wake_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> hangup_asked_{false};

  mutable std::mutex mutex_;  // everything below, and the port's writes
  serial::SerialPort port_;
  serial::CarrierWatch carrier_;
  net::ModemSplitter splitter_{net::kFromViewer, kReceiveBuffer};
  std::atomic<uint64_t> call_{0};  // written under mutex_
  uint64_t seq_ = 0;
  bool logged_in_ = false;
  bool frame_ready_ = false;
  ModemCommand command_ = ModemCommand::kNone;
  ModemSub sub_ = ModemSub::kNone;
  uint8_t play_code_ = 0;
  uint32_t play_position_ = 0;
  uint8_t mode_ = 0;  // 0 live, 1 index list, 2 playback
  uint8_t stop_ = 0;  // 0x8D after the viewer's stop
  // The transfer in progress.
  SharedBytes payload_;
  net::ModemKind block_kind_ = net::ModemKind::kLiveBlock;
  uint32_t block_count_ = 0;
  uint32_t blocks_sent_ = 0;
};

}  // namespace dvr::server
