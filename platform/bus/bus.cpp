/*
 * Passes fixed-size messages between processes of one user over Unix sequenced-packet sockets,
 * each endpoint being a socket file named by its number. Post and Send connect out and write one
 * packet; at the receiver ReadConn queues it, and Dispatch runs the handler and answers a send on
 * the same connection. Send waits for the reply with its seq, serving incoming sends meanwhile
 * unless the endpoint has its own thread. Outgoing connections are shared under out_mu_; incoming
 * ones and the pending queue have no lock and belong to the thread that reads.
 */
#include "bus/bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/file_lock.h"

namespace dvr::bus {

namespace {

enum : uint32_t { kPost = 1, kSend = 2, kReply = 3 };

bool PeerCred(int fd, ucred* cred) {
  socklen_t len = sizeof(*cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0;
}

bool FillAddr(const std::filesystem::path& p, sockaddr_un* a) {
  std::memset(a, 0, sizeof(*a));
  a->sun_family = AF_UNIX;
  const std::string s = p.string();
  if (s.size() >= sizeof(a->sun_path)) return false;
  std::memcpy(a->sun_path, s.c_str(), s.size());
  return true;
}

std::atomic<uint32_t> g_next_index{0};

// Held shared by every Create from before its bind until it listens, and
// exclusively by the sweep of stale endpoints.
std::filesystem::path BusLockPath(const std::filesystem::path& dir) { return dir / "bus.lock"; }

// A handle's name: decimal digits only.
bool HandleName(const std::string& name) {
  // Ten digits hold any 32-bit handle, the largest being 4294967295; bus.lock fails the digit
  // check and so survives the sweep.
  if (name.empty() || name.size() > 10) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether nothing listens on the socket at `a` (the connection is refused).
bool NobodyListens(const sockaddr_un& a) {
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  // Any other failure, such as a full backlog or a missing file, proves nothing, so the endpoint
  // then counts as in use.
  const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 && errno == ECONNREFUSED;
  close(probe);
  return refused;
}

}  // namespace

// Removes socket files whose endpoints ended without their destructor, and returns how many. A
// socket bound but not yet listening refuses connections just as a dead one does, hence the
// exclusive lock; without it nothing is removed.
int RemoveStaleEndpoints(const std::filesystem::path& dir) {
  FileLock lock(BusLockPath(dir));
  if (!lock.locked()) return 0;
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!HandleName(it->path().filename().string())) continue;
    std::error_code kind;
    if (it->symlink_status(kind).type() != std::filesystem::file_type::socket) continue;
    sockaddr_un a;
    if (!FillAddr(it->path(), &a) || !NobodyListens(a)) continue;
    if (unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// One message as sent, in raw memory: both ends must share this layout, and reserved keeps seq on
// an 8-byte boundary without hidden padding.
struct Endpoint::Packet {
  uint32_t kind;
  uint32_t msg;
  uint64_t wparam;
  int64_t lparam;
  uint32_t from;
  uint32_t reserved;
  uint64_t seq;
};


// Runs when the last shared_ptr goes, so DropOut does not close the descriptor under a Send still
// waiting on it.
Endpoint::OutConn::~OutConn() {
  static_assert(sizeof(Packet) == 40);
  if (fd >= 0) close(fd);
}

std::unique_ptr<Endpoint> Endpoint::Create(const std::filesystem::path& dir, Status* error) {
  std::unique_ptr<Endpoint> e(new Endpoint());
  auto fail = [&](const std::string& what) {
    if (error) *error = Status::Error(what + ": " + std::strerror(errno));
    return nullptr;
  };
  e->listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (e->listen_fd_ < 0) return fail("bus socket");
  // A sweep of stale endpoints must not find this one named but not yet listening.
  const FileLock creating(BusLockPath(dir), FileLock::Mode::kShared);
  // Handles are numbered from the pid so that processes never collide.
  for (int attempt = 0; attempt < 64 && e->handle_ == 0; ++attempt) {
    // Pid 1000 has the handles 64000 to 64063. The counter is shared by the whole process, so
    // successive attempts move on to the next slot and wrap after 64.
    const Handle h = Handle(getpid()) * 64 + (g_next_index++ % 64);
    sockaddr_un a;
    const auto path = dir / std::to_string(h);
    if (!FillAddr(path, &a)) return fail("bus path too long");
    for (int tries = 0; tries < 2 && e->handle_ == 0; ++tries) {
      if (bind(e->listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        e->handle_ = h;
        e->path_ = path;
      } else if (errno != EADDRINUSE) {
        return fail("bus bind");
      } else {
        // Left by an ended process that had our pid: remove it; one in use is kept.
        if (!NobodyListens(a)) break;
        unlink(path.c_str());
      }
    }
  }
  if (e->handle_ == 0) return fail("bus handle");
  // Done before listen, as connections are refused until then and the file has the umask's mode up
  // to here.
  chmod(e->path_.c_str(), 0600);
  if (listen(e->listen_fd_, 64) != 0) return fail("bus listen");
  e->epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  e->event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (e->epoll_fd_ < 0 || e->event_fd_ < 0) return fail("bus epoll");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // 0: listening socket
  epoll_ctl(e->epoll_fd_, EPOLL_CTL_ADD, e->listen_fd_, &ev);
  ev.data.u64 = UINT64_MAX;  // the pending-queue wake-up
  epoll_ctl(e->epoll_fd_, EPOLL_CTL_ADD, e->event_fd_, &ev);
  return e;
}

// The thread goes first, as it uses the descriptors and maps released below. The flag is set
// before the wake-up is written, so a Dispatch that drains the wake-up is followed by a check that
// sees the flag.
Endpoint::~Endpoint() {
  if (server_.joinable()) {
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof(one));
    server_.join();
  }
  for (auto& [id, c] : in_) close(c.fd);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (event_fd_ >= 0) close(event_fd_);
  if (!path_.empty()) unlink(path_.c_str());
}

std::vector<uint64_t> Endpoint::AcceptAll() {
  std::vector<uint64_t> accepted;
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return accepted;
    ucred cred{};
    if (!PeerCred(fd, &cred) || cred.uid != getuid()) {
      close(fd);  // another user may not talk to our windows
      continue;
    }
    const uint64_t id = next_conn_++;
    in_[id] = InConn{fd, cred.pid};
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    accepted.push_back(id);
  }
}

void Endpoint::CloseIn(uint64_t id) {
  auto it = in_.find(id);
  if (it == in_.end()) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  close(it->second.fd);
  in_.erase(it);
}

// The connection may have closed while the handler ran, and the answer is then dropped; so is one
// that finds the queue full, since this send does not wait.
void Endpoint::Reply(uint64_t conn, uint64_t seq, int64_t result) {
  auto it = in_.find(conn);
  if (it == in_.end()) return;
  Packet p{kReply, 0, 0, result, handle_, 0, seq};
  send(it->second.fd, &p, sizeof(p), MSG_NOSIGNAL | MSG_DONTWAIT);
}

int64_t Endpoint::Handle_(const BusMessage& m) { return handler_ ? handler_(m) : 0; }

// ReadConn has taken these messages off their sockets, so they no longer make the epoll set
// readable; the eventfd does so instead until Dispatch drains it.
void Endpoint::WakeIfPending() {
  if (!pending_.empty()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(event_fd_, &one, sizeof(one));
  }
}

void Endpoint::ReadConn(uint64_t id, bool serve_sends) {
  for (;;) {
    // Looked up afresh on each round: a handler run below may itself call Send, which can close
    // this connection or accept others.
    auto it = in_.find(id);
    if (it == in_.end()) return;
    Packet p;
    const ssize_t n = recv(it->second.fd, &p, sizeof(p), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      CloseIn(id);
      return;
    }
    if (n < 0) return;
    if (n != sizeof(p) || (p.kind != kPost && p.kind != kSend)) continue;  // not ours: ignored
    BusMessage m{p.msg, p.wparam, p.lparam, p.from, it->second.pid, p.kind == kSend};
    // Answered at once within a Send, so that two endpoints sending to each other do not both wait
    // until they time out; posts are left for Dispatch.
    if (m.sent && serve_sends) {
      Reply(id, p.seq, Handle_(m));
    } else {
      pending_.push_back(Incoming{id, m, p.seq});
    }
  }
}

int Endpoint::Dispatch(int timeout_ms) {
  if (pending_.empty()) {
    epoll_event evs[32];
    const int n = epoll_wait(epoll_fd_, evs, 32, timeout_ms);
    std::vector<uint64_t> accepted;
    for (int i = 0; i < n; ++i) {
      const uint64_t id = evs[i].data.u64;
      if (id == 0) {
        accepted = AcceptAll();
      } else if (id != UINT64_MAX) {
        ReadConn(id, false);
      }
    }
    // Connections accepted just now may already hold messages.
    for (uint64_t id : accepted) ReadConn(id, false);
  }
  uint64_t drained;
  [[maybe_unused]] ssize_t r = read(event_fd_, &drained, sizeof(drained));
  int handled = 0;
  while (!pending_.empty()) {
    // Taken off the queue before the handler runs, as a Send inside the handler may add to the
    // queue.
    Incoming in = pending_.front();
    pending_.pop_front();
    const int64_t result = Handle_(in.message);
    if (in.message.sent) Reply(in.conn, in.seq, result);
    ++handled;
  }
  return handled;
}

// Returns false when already serving. The handler is stored before the thread starts, because the
// thread reads it without a lock.
bool Endpoint::ServeOnOwnThread(Handler handler) {
  if (serving_.load()) return false;
  handler_ = std::move(handler);
  serving_ = true;  // before the thread: a Send from now on leaves the reading to it
  try {
    server_ = std::thread([this] {
      while (!stopping_.load()) Dispatch(-1);
    });
  } catch (const std::system_error&) {
    serving_ = false;
    return false;
  }
  return true;
}

// The caller holds out_mu_. The handle is looked up beside our own socket file, so both endpoints
// must live in one folder; null means unreachable or another user's.
std::shared_ptr<Endpoint::OutConn> Endpoint::Connect(Handle to) {
  auto it = out_.find(to);
  if (it != out_.end()) return it->second;
  sockaddr_un a;
  if (path_.empty() || !FillAddr(path_.parent_path() / std::to_string(to), &a)) return nullptr;
  auto c = std::make_shared<OutConn>();
  // Left blocking, since Send relies on SO_SNDTIMEO, which does nothing on a non-blocking socket;
  // Post asks for MSG_DONTWAIT itself.
  c->fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (c->fd < 0 || connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return nullptr;
  ucred cred{};
  if (!PeerCred(c->fd, &cred) || cred.uid != getuid()) return nullptr;
  c->pid = cred.pid;
  out_[to] = c;
  return c;
}

void Endpoint::DropOut(Handle to) { out_.erase(to); }

bool Endpoint::Post(Handle to, uint32_t msg, uint64_t wparam, int64_t lparam) {
  std::lock_guard<std::mutex> g(out_mu_);
  auto c = Connect(to);
  if (!c) return false;
  Packet p{kPost, msg, wparam, lparam, handle_, 0, 0};
  const ssize_t n = send(c->fd, &p, sizeof(p), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n == sizeof(p)) return true;
  if (n < 0 && errno != EAGAIN) DropOut(to);  // gone; a full queue keeps the connection
  return false;
}

pid_t Endpoint::PeerPid(Handle to) {
  std::lock_guard<std::mutex> g(out_mu_);
  auto c = Connect(to);
  return c ? c->pid : 0;
}

// Gives the handler's result, or nullopt when the receiver is unreachable, goes away or is late. A
// wait that runs out keeps the connection, so its reply may still turn up in a later Send.
std::optional<int64_t> Endpoint::Send(Handle to, uint32_t msg, uint64_t wparam, int64_t lparam,
                                      int timeout_ms) {
  const int64_t deadline = RealClock().NowMs() + timeout_ms;
  // Served on its own thread, the endpoint answers incoming sends there:
  // this wait only reads its reply, one send at a time.
  const bool own_thread = serving_.load();
  std::unique_lock<std::mutex> one_send(send_mu_, std::defer_lock);
  if (own_thread) one_send.lock();
  std::shared_ptr<OutConn> c;
  const uint64_t seq = next_seq_++;
  {
    std::lock_guard<std::mutex> g(out_mu_);
    c = Connect(to);
    if (!c) return std::nullopt;
    Packet p{kSend, msg, wparam, lparam, handle_, 0, seq};
    // A blocking write is bounded by the receiver's queue; time it out like the wait.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (send(c->fd, &p, sizeof(p), MSG_NOSIGNAL) != sizeof(p)) {
      DropOut(to);
      return std::nullopt;
    }
  }
  for (;;) {
    // Worked out again on each round, so late replies and served sends do not extend the wait.
    const int64_t left = deadline - RealClock().NowMs();
    if (left <= 0) return std::nullopt;
    std::vector<pollfd> fds{{c->fd, POLLIN, 0}};
    // Entry 0 of fds is the reply connection, 1 the listening socket and i + 2 the connection
    // ids[i]. Both lists are rebuilt each round, since serving can add or close connections.
    std::vector<uint64_t> ids;
    if (!own_thread) {
      fds.push_back({listen_fd_, POLLIN, 0});
      for (auto& [id, ic] : in_) {
        fds.push_back({ic.fd, POLLIN, 0});
        ids.push_back(id);
      }
    }
    if (poll(fds.data(), fds.size(), int(left)) < 0 && errno != EINTR) return std::nullopt;
    if (fds[0].revents & POLLIN) {
      Packet p;
      const ssize_t n = recv(c->fd, &p, sizeof(p), MSG_DONTWAIT);
      if (n == sizeof(p) && p.kind == kReply && p.seq == seq) return p.lparam;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        std::lock_guard<std::mutex> g(out_mu_);
        DropOut(to);
        return std::nullopt;
      }
      continue;  // a late reply to an earlier send: dropped
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) {
      std::lock_guard<std::mutex> g(out_mu_);
      DropOut(to);
      return std::nullopt;
    }
    if (own_thread) continue;
    if (fds[1].revents & POLLIN) AcceptAll();
    // Goes by id rather than descriptor: a connection closed earlier in this round is no longer in
    // in_, and ReadConn returns at once.
    for (size_t i = 0; i < ids.size(); ++i)
      if (fds[i + 2].revents) ReadConn(ids[i], true);
    WakeIfPending();
  }
}

}  // namespace dvr::bus
