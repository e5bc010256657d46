#pragma once
// Messages between the suite's processes, in place of window messages.
//
// Every addressable window owns one Endpoint: a SOCK_SEQPACKET socket bound in
// the private run-time directory under its handle number. Post() queues a
// message at another endpoint without waiting; Send() waits (bounded) for the
// handler's result and serves incoming sends while it waits, so two endpoints
// that send to each other at once do not lock up. Messages from one sender
// arrive in the order they were posted. Only peers of our own uid are
// accepted; every message carries the sender's pid as the kernel reports it,
// so a handler can tell which process spoke.
//
// Threads: Post() and PeerPid() may be called from any thread. Dispatch(),
// Send() and the handler run on the owner's thread only, unless the endpoint
// serves on a thread of its own (ServeOnOwnThread): then the handler runs on
// that thread, which alone reads and answers what arrives, and Send() may be
// called from any thread.
// Locks: send_mu_ (held by a Send for its whole wait, own-thread serving
// only), then out_mu_ (the outgoing connections); neither is held while the
// handler runs.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/status.h"

namespace dvr::bus {

using Handle = uint32_t;

struct BusMessage {
  uint32_t msg = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  Handle from = 0;  // the handle the sender says it has
  pid_t pid = 0;    // the sender's process, from the kernel
  bool sent = false;  // true when the sender waits for the result
};

using Handler = std::function<int64_t(const BusMessage&)>;

// Removes the endpoints in `dir` that nobody serves any more (their process
// ended without removing its socket, as after kill -9); returns how many
// went. A live endpoint is never taken for one: the sweep holds the folder's
// bus lock ("bus.lock") exclusively, and every Create holds it shared from
// before its socket has a name until the socket listens, so under the sweep
// a socket that refuses a connection has no process behind it.
int RemoveStaleEndpoints(const std::filesystem::path& dir);

class Endpoint {
 public:
  // Creates an endpoint in `dir` (which must exist and be private to us).
  static std::unique_ptr<Endpoint> Create(const std::filesystem::path& dir, Status* error);
  // The folder the endpoint lives in: the handles it reaches are there.
  std::filesystem::path dir() const { return path_.parent_path(); }
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  Handle handle() const { return handle_; }
  // Readable whenever Dispatch() has something to do (for an event loop).
  int fd() const { return epoll_fd_; }
  void SetHandler(Handler h) { handler_ = std::move(h); }

  // Delivers what has arrived, waiting up to `timeout_ms` for the first
  // message (0: do not wait). Returns the number of messages handled.
  int Dispatch(int timeout_ms);

  // From now on the endpoint is served by a thread of its own, which hands
  // every message to `handler` as soon as it arrives, however busy the
  // owner's thread is; Dispatch() is no longer called. The handler must not
  // Send (nothing would answer a send to us meanwhile): what needs more goes
  // on to another thread. The thread ends with the endpoint, before anything
  // the handler uses may go. False when it cannot start.
  bool ServeOnOwnThread(Handler handler);
  bool servingOnOwnThread() const { return serving_.load(); }

  // Queues a message at `to`. False when `to` cannot be reached or its queue is full.
  bool Post(Handle to, uint32_t msg, uint64_t wparam, int64_t lparam);
  // Delivers a message and returns the handler's result; nullopt when `to`
  // cannot be reached or does not answer within `timeout_ms`.
  std::optional<int64_t> Send(Handle to, uint32_t msg, uint64_t wparam, int64_t lparam, int timeout_ms);
  // The pid of the process that owns `to`; 0 when it cannot be reached.
  pid_t PeerPid(Handle to);

 private:
  struct Packet;
  struct Incoming {
    uint64_t conn;
    BusMessage message;
    uint64_t seq;
  };
  struct OutConn {
    int fd = -1;
    pid_t pid = 0;
    ~OutConn();
  };
  struct InConn {
    int fd = -1;
    pid_t pid = 0;
  };

  Endpoint() = default;
  std::shared_ptr<OutConn> Connect(Handle to);  // with out_mu_ held
  void DropOut(Handle to);               // with out_mu_ held
  // Accepts every waiting peer; returns the new connections' ids.
  std::vector<uint64_t> AcceptAll();
  // Reads every waiting packet of one connection; sends are served at once
  // when `serve_sends`, else queued like posts.
  void ReadConn(uint64_t id, bool serve_sends);
  void CloseIn(uint64_t id);
  void Reply(uint64_t conn, uint64_t seq, int64_t result);
  int64_t Handle_(const BusMessage& m);
  void WakeIfPending();

  std::filesystem::path path_;
  Handle handle_ = 0;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int event_fd_ = -1;
  Handler handler_;
  uint64_t next_conn_ = 1;
  uint64_t next_seq_ = 1;
  std::map<uint64_t, InConn> in_;
  std::deque<Incoming> pending_;
  std::mutex out_mu_;  // guards out_
  std::map<Handle, std::shared_ptr<OutConn>> out_;
  // Own-thread serving: the thread, its stop flag (it is woken through
  // event_fd_), and the lock that lets one Send at a time wait for its reply
  // (and numbers the sends).
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopping_{false};
  std::thread server_;
  std::mutex send_mu_;
};

}  // namespace dvr::bus
