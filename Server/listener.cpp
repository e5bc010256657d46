// The core's listening sockets and the connections they accept: image
// connections take a slot, audio connections pair with their peer's slot.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server_core.h"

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


}  // namespace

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

}  // namespace dvr::server
