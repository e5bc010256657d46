#pragma once
// One of the two TCP connections of the viewer to a server: a non-blocking
// socket whose connect completes later, a message reader that cuts the
// stream into headers and payloads (a split header waits for the rest), and
// an output queue that keeps what the socket would not take at once.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/status.h"
#include "net/net_header.h"
#include "net/net_reader.h"

namespace dvr::client {

// The largest payload a server sends: on the image connection its index list
// (160-byte records of up to 1,048,575 boxes), on the audio connection one
// second of sound at 44,100 samples. Above it the connection is closed.
inline constexpr uint32_t kImagePayloadCap = 160u * 1048575u;
inline constexpr uint32_t kAudioPayloadCap = 44100u;
// What may wait in the output queue before the connection counts as failed.
inline constexpr size_t kOutputQueueCap = 1u << 20;

class ClientSocket {
 public:
  explicit ClientSocket(uint32_t payloadCap);
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // Starts a non-blocking connect to a dotted IPv4 address: 0 when it is
  // under way (or done), else the errno of the failure (EINVAL for a host
  // that is no address).
  int Connect(const std::string& host, uint16_t port);
  // After the socket became writable while connecting: 0 when connected,
  // else the error of the attempt.
  int FinishConnect();
  bool connecting() const { return connecting_; }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Writes are watched while connecting or while output waits.
  bool wantWrite() const { return connecting_ || !out_.empty(); }

  // Sends one message, queueing what the socket does not take. False when
  // the connection failed (the message is not sent).
  bool Send(const net::NetHeader& header, const void* payload = nullptr, uint32_t length = 0);
  // Writes what is queued; false on a write error.
  bool Flush();

  enum class ReadResult { kOk, kClosed, kError, kBroken };
  // Reads what has arrived (bounded per call) and appends the completed
  // messages; `error` gets the errno of a failed read.
  ReadResult Read(std::vector<net::NetReader::Message>* out, int* error);
  // True when the server has closed its side (or the connection broke), even
  // while bytes it sent before are still to be read.
  bool PeerClosed() const;
  // A payload read earlier, done with: the next ones are read into it.
  void GiveBack(std::vector<uint8_t>&& payload) { reader_.GiveBack(std::move(payload)); }

 private:
  int fd_ = -1;
  bool connecting_ = false;
  bool connected_ = false;
  net::NetReader reader_;
  std::deque<std::vector<uint8_t>> out_;
  std::vector<uint8_t> message_;  // the message being sent, kept for its capacity
  size_t outOffset_ = 0;
  size_t outBytes_ = 0;
};

}  // namespace dvr::client
