/*
 * Runs one dial-up call at a time over a serial port. Open configures the port and starts the
 * reader thread, which feeds received bytes to the parser, answers the server's transfers itself
 * and posts the other replies to the user interface. Commands wait in a queue that both sides
 * drain: SendCommand when no transfer runs, the reader when an answer or index list arrives.
 * Methods ending in Locked expect mu_ to be held. Close stops and joins the reader before it
 * touches the port, and Open begins with Close.
 */
#include "viewer/dialup_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

#include "net/modem_words.h"
#include "serial/com_ports.h"
#include "serial/modem_line.h"
#include "viewer/modem_commands.h"

namespace dvr::client {

namespace {
constexpr size_t kReadChunk = 128 * 1024;
// The receive lamp goes off once the line has been quiet this long.
constexpr int kQuietMs = 170;
// How often DCD is looked at on a port with modem lines.
constexpr int kLinePollMs = 100;
}  // namespace

CDialupLink::CDialupLink(Events events) : events_(std::move(events)) {}

CDialupLink::~CDialupLink() { Close(); }

bool CDialupLink::open() const {
  std::lock_guard<std::mutex> g(mu_);
  return port_.is_open();
}

bool CDialupLink::carrier() const {
  std::lock_guard<std::mutex> g(mu_);
  return carrierWatch_.up();
}

serial::LineSettings CDialupLink::applied() const {
  std::lock_guard<std::mutex> g(mu_);
  return port_.applied();
}

size_t CDialupLink::queued() const {
  std::lock_guard<std::mutex> g(mu_);
  return queue_.size();
}

void CDialupLink::Post(std::function<void()> call) {
  if (events_.post) events_.post(std::move(call));
}

void CDialupLink::Lamp(bool send, bool on) {
  // The callback is copied into the posted call, so running it later does not touch this object.
  if (events_.lamp) Post([lamp = events_.lamp, send, on] { lamp(send, on); });
}

Status CDialupLink::Open(const DialSettings& s) {
  Close();
  serial::LineSettings line;
  if (Status st = serial::ModemLineSettings(s.baud, s.dataBits, s.stopBits, s.parity, &line); !st) return st;
  // The port is set up in a local variable, so a failure on the way returns with the link still
  // closed and the local port discarded.
  serial::SerialPort port;
  if (Status st = serial::OpenComPort(s.comPort, port); !st) return st;
  if (Status st = port.Apply(line); !st) return st;
  port.SetBufferSizes(8096, 8096);
  // A write may take 5 ms a byte plus a second.
  port.SetWriteTimeouts({5, 1000});
  port.Purge();
  port.SetDtr(true);
  port.SetRts(true);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return Status::Error("Cannot make the port reader's wake-up");
  uint64_t call = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    port_ = std::move(port);
    carrierWatch_ = serial::CarrierWatch();
    carrierWatch_.Attach(port_);
    receiver_.Reset();
    receiver_.SetEchoWords(s.init, s.phone);
    queue_.clear();
    wake_ = std::move(wake);
    stop_ = false;
    // The reader gets its number as an argument and stamps its events with it, whatever call_
    // holds by the time they run.
    call = ++call_;
  }
  reader_ = std::thread([this, call] { ReaderThread(call); });
  return Status::Ok();
}

void CDialupLink::Close() {
  // The flag is set before the wake-up is written, so a reader woken from its wait finds it set
  // and leaves.
  stop_ = true;
  if (wake_) {
    const uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
  // Joined before mu_ is taken: the reader locks mu_ to handle data, and holding it here could
  // leave both waiting for each other.
  if (reader_.joinable()) reader_.join();
  std::lock_guard<std::mutex> g(mu_);
  if (port_.is_open()) {
    // Dropping DTR hangs a real modem up; closing the port does it for one
    // without lines.
    port_.SetDtr(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port_.Purge();
    port_.Close();
  }
  carrierWatch_.Reset();
  receiver_.Reset();
  queue_.clear();
  // Released only now because the reader waits on this descriptor until it is joined.
  wake_ = UniqueFd();
}

bool CDialupLink::WriteLine(const std::string& text) {
  const std::string line = text + "\r\n";
  std::lock_guard<std::mutex> g(mu_);
  return WriteLocked(std::vector<uint8_t>(line.begin(), line.end()));
}

bool CDialupLink::SendCommand(std::vector<uint8_t> frame) {
  std::lock_guard<std::mutex> g(mu_);
  if (!port_.is_open() || !carrierWatch_.up() || frame.empty()) return false;
  queue_.push_back(std::move(frame));
  // While a transfer runs the frame waits for the answer that ends it.
  if (receiver_.transferInProgress()) return true;
  // The queue's head goes, not necessarily the new frame: with A waiting and B just added, A is
  // sent and B stays for a later flush.
  return FlushLocked();
}

bool CDialupLink::SendNow(const std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> g(mu_);
  if (!carrierWatch_.up()) return false;
  return WriteLocked(frame);
}

void CDialupLink::ClearQueue() {
  std::lock_guard<std::mutex> g(mu_);
  queue_.clear();
}

// Sends exactly one frame: the oldest command if one may go, otherwise an acknowledgement. The
// reader calls this for each answer, so a waiting command takes the place of the acknowledgement.
// The command leaves the queue whether or not its write succeeds.
bool CDialupLink::FlushLocked() {
  if (!queue_.empty() && !receiver_.transferInProgress()) {
    std::vector<uint8_t> head = std::move(queue_.front());
    queue_.pop_front();
    return WriteLocked(head);
  }
  return WriteLocked(ModemAckFrame());
}

bool CDialupLink::WriteLocked(const std::vector<uint8_t>& bytes) {
  if (!port_.is_open()) return false;
  Lamp(true, true);
  const bool all = port_.Write(bytes) == bytes.size();
  Lamp(true, false);
  return all;
}

void CDialupLink::CarrierChangedLocked(uint64_t call, bool up) {
  // Whatever was under way belongs to the call that ended (or to none).
  receiver_.Reset();
  queue_.clear();
  if (events_.carrier) Post([f = events_.carrier, call, up] { f(call, up); });
}

void CDialupLink::HandleLocked(uint64_t call, const uint8_t* data, size_t n) {
  // One read may complete several replies. They are collected in a local list, so a carrier change
  // that resets the receiver midway does not disturb the loop.
  std::vector<ModemReply> replies;
  receiver_.Feed({data, n}, carrierWatch_.up(), &replies);
  for (ModemReply& r : replies) {
    switch (r.kind) {
      // Answered here on the reader thread and not posted to the user interface.
      case ModemReply::Kind::kAnswer: (void)FlushLocked(); continue;
      case ModemReply::Kind::kWord:
        // Without modem lines the modem's results are the carrier.
        if (r.word == net::kWordConnect || r.word == net::kWordNoCarrier)
          if (std::optional<bool> c = carrierWatch_.ReportResult(r.word == net::kWordConnect))
            CarrierChangedLocked(call, *c);
        break;
      case ModemReply::Kind::kIndexList:
        // A request made during the list's transfer goes now.
        if (!queue_.empty()) (void)FlushLocked();
        break;
      default: break;
    }
    // The reply is moved away, so this has to stay the last use of it.
    if (events_.reply) Post([f = events_.reply, call, reply = std::move(r)] { f(call, reply); });
  }
}

void CDialupLink::ReaderThread(uint64_t call) {
  std::vector<uint8_t> buf(kReadChunk);
  bool receiving = false, gone = false;
  const bool lines = carrierWatch_.by_lines();
  while (!stop_) {
    if (gone) {
      // The device has gone: only the stop is waited for.
      pollfd p{wake_.get(), POLLIN, 0};
      (void)::poll(&p, 1, -1);
      continue;
    }
    // During reception the wait is 170 ms, so a timeout means the line went quiet. When idle it is
    // 100 ms with modem lines, to look at DCD, and endless without them, since then only data or
    // the wake-up matters.
    const int timeout = receiving ? kQuietMs : lines ? kLinePollMs : -1;
    const serial::PortWait w = port_.Wait(wake_.get(), timeout);
    if (stop_) break;
    if (w.readable || w.hangup) {
      const ssize_t n = port_.Read(buf);
      // Bytes are taken even when a hang-up is reported with them; the port counts as gone once a
      // read brings nothing more.
      if (n > 0) {
        if (!receiving) Lamp(false, true);
        receiving = true;
        std::lock_guard<std::mutex> g(mu_);
        HandleLocked(call, buf.data(), static_cast<size_t>(n));
      } else if (n < 0 || w.hangup) {
        gone = true;
        std::lock_guard<std::mutex> g(mu_);
        // A port lost before any carrier was up posts no carrier change.
        if (carrierWatch_.up()) {
          carrierWatch_.Reset();
          CarrierChangedLocked(call, false);
        }
      }
    } else if (receiving && !w.woken) {
      Lamp(false, false);
      receiving = false;
    }
    if (lines) {
      std::lock_guard<std::mutex> g(mu_);
      if (std::optional<bool> c = carrierWatch_.Poll(port_)) CarrierChangedLocked(call, *c);
    }
  }
  // A stop in the middle of reception would otherwise leave the receive lamp on.
  if (receiving) Lamp(false, false);
}

}  // namespace dvr::client
