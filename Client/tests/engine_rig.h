#pragma once
// The engine on a poll() loop against servers played by the test: listening
// sockets on loopback that send whatever bytes the test wants.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "net/net_reader.h"
#include "recording_view.h"
#include "viewer/viewer_engine.h"

namespace dvr::client::test {

class PollLoop : public IEventLoop {
 public:
  void Watch(int fd, bool wantWrite) override { fds_[fd] = wantWrite; }
  void Unwatch(int fd) override {
    fds_.erase(fd);
    paused_.erase(fd);
  }
  void PauseReads(int fd, bool paused) override {
    if (paused) paused_.insert(fd);
    else paused_.erase(fd);
  }
  void Post(std::function<void()> call) override {
    std::lock_guard<std::mutex> g(postLock_);
    posted_.push_back(std::move(call));
  }
  // Runs what the engine's threads posted, unless held.
  void RunPosted() {
    std::vector<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> g(postLock_);
      if (held_) return;
      calls.swap(posted_);
    }
    for (auto& c : calls) c();
  }
  // While held, what is posted waits, as for a user-interface thread busy
  // elsewhere.
  void Hold(bool on) {
    std::lock_guard<std::mutex> g(postLock_);
    held_ = on;
  }
  size_t pending() {
    std::lock_guard<std::mutex> g(postLock_);
    return posted_.size();
  }
  bool watching(int fd) const { return fds_.count(fd) != 0; }
  // Bytes that arrived on the watched sockets and are not read yet.
  size_t unread() const {
    size_t n = 0;
    for (const auto& [fd, w] : fds_) {
      int waiting = 0;
      if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) n += size_t(waiting);
    }
    return n;
  }
  size_t size() const { return fds_.size(); }

  // One round: readiness of every watched socket handed to the engine.
  void RunOnce(CViewerEngine& engine, int timeoutMs) {
    RunPosted();
    std::vector<pollfd> p;
    for (auto [fd, w] : fds_)
      p.push_back({fd, static_cast<short>((paused_.count(fd) ? 0 : POLLIN) | (w ? POLLOUT : 0)), 0});
    if (p.empty()) {
      ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
      return;
    }
    if (::poll(p.data(), p.size(), timeoutMs) <= 0) return;
    for (const pollfd& q : p) {
      if (!fds_.count(q.fd)) continue;  // closed by an earlier handler
      if (q.revents & (POLLOUT | POLLERR | POLLHUP)) engine.OnWritable(q.fd);
      // A paused socket is not read, whatever befell it (as a disabled
      // read notifier).
      if (fds_.count(q.fd) && !paused_.count(q.fd) && (q.revents & (POLLIN | POLLERR | POLLHUP)))
        engine.OnReadable(q.fd);
    }
  }

 private:
  std::map<int, bool> fds_;
  std::set<int> paused_;
  std::mutex postLock_;
  std::vector<std::function<void()>> posted_;
  bool held_ = false;
};

// A server played by the test: image port P and audio port P + 1.
class FakeServer {
 public:
  FakeServer() {
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
      const int a = Listen(0), p = a >= 0 ? LocalPort(a) : 0;
      const int b = p > 0 && p < 65535 ? Listen(p + 1) : -1;
      if (a >= 0 && b >= 0) {
        imageListen_ = a;
        audioListen_ = b;
        port_ = static_cast<uint16_t>(p);
      } else {
        if (a >= 0) ::close(a);
      }
    }
  }
  ~FakeServer() {
    for (int fd : {imageListen_, audioListen_, image_, audio_})
      if (fd >= 0) ::close(fd);
  }
  uint16_t port() const { return port_; }

  // Accepts what is waiting (non-blocking) and reads what the viewer sent.
  void Poll() {
    if (image_ < 0) image_ = ::accept4(imageListen_, nullptr, nullptr, SOCK_NONBLOCK);
    if (audio_ < 0) audio_ = ::accept4(audioListen_, nullptr, nullptr, SOCK_NONBLOCK);
    ReadAll(image_, &imageReader_, &fromViewer);
    ReadAll(audio_, &audioReader_, &audioFromViewer);
    for (int i : {0, 1}) FlushQueued(i ? audio_ : image_, &queued_[i]);
  }
  // Bytes sent as the viewer takes them: each Poll sends what the socket
  // takes, without waiting (a viewer that stops reading holds them here).
  void QueueImage(const uint8_t* bytes, size_t n) { Append(&queued_[0], bytes, n); }
  void QueueAudio(const uint8_t* bytes, size_t n) { Append(&queued_[1], bytes, n); }
  size_t queuedImage() const { return queued_[0].bytes.size() - queued_[0].sent; }
  size_t queuedAudio() const { return queued_[1].bytes.size() - queued_[1].sent; }
  // Bytes handed to the sockets that the viewer's side has not taken in yet.
  size_t unsent() const {
    size_t n = 0;
    for (int fd : {image_, audio_}) {
      int waiting = 0;
      if (fd >= 0 && ::ioctl(fd, SIOCOUTQ, &waiting) == 0 && waiting > 0) n += size_t(waiting);
    }
    return n;
  }
  bool accepted() const { return image_ >= 0 && audio_ >= 0; }
  void SendImage(const std::vector<uint8_t>& bytes) { SendAll(image_, bytes); }
  void SendAudio(const std::vector<uint8_t>& bytes) { SendAll(audio_, bytes); }
  void SendImage(net::NetHeader h, const void* payload = nullptr, uint32_t n = 0) {
    std::vector<uint8_t> b;
    net::AppendMessage(&b, h, payload, n);
    SendImage(b);
  }
  void SendAudio(net::NetHeader h, const void* payload = nullptr, uint32_t n = 0) {
    std::vector<uint8_t> b;
    net::AppendMessage(&b, h, payload, n);
    SendAudio(b);
  }
  void CloseAudio() {
    if (audio_ >= 0) ::close(audio_);
    audio_ = -1;
  }
  void CloseImage() {
    if (image_ >= 0) ::close(image_);
    image_ = -1;
  }
  // Closes the image connection with a reset, as a peer that leaves input
  // unread does.
  void ResetImage() {
    const linger now{1, 0};
    if (image_ >= 0) ::setsockopt(image_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    CloseImage();
  }
  // True when the viewer closed the image connection.
  bool ImageClosedByViewer() {
    if (image_ < 0) return false;
    uint8_t b;
    return ::recv(image_, &b, 1, MSG_PEEK) == 0;
  }
  int CountFromViewer(uint32_t command) const {
    int n = 0;
    for (const auto& m : fromViewer) n += m.header.command == command;
    return n;
  }

  std::vector<net::NetReader::Message> fromViewer, audioFromViewer;

 private:
  static int Listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }
  static int LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
  static void ReadAll(int fd, net::NetReader* r, std::vector<net::NetReader::Message>* out) {
    if (fd < 0) return;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) r->Feed(buf, static_cast<size_t>(n), out);
  }
  struct Outgoing {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
  };
  static void Append(Outgoing* o, const uint8_t* b, size_t n) {
    if (o->sent == o->bytes.size()) {
      o->bytes.clear();
      o->sent = 0;
    }
    o->bytes.insert(o->bytes.end(), b, b + n);
  }
  static void FlushQueued(int fd, Outgoing* o) {
    while (fd >= 0 && o->sent < o->bytes.size()) {
      const ssize_t n = ::send(fd, o->bytes.data() + o->sent, o->bytes.size() - o->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        o->sent = o->bytes.size();  // the viewer went: the rest is dropped
        return;
      }
      if (n <= 0) return;
      o->sent += static_cast<size_t>(n);
    }
  }
  static void SendAll(int fd, const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (fd >= 0 && at < b.size()) {
      const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
      if (n > 0) at += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN) return;
      else ::usleep(1000);
    }
  }

  int imageListen_ = -1, audioListen_ = -1, image_ = -1, audio_ = -1;
  Outgoing queued_[2];
  uint16_t port_ = 0;
  net::NetReader imageReader_{1u << 20}, audioReader_{1u << 20};
};

// The main window's part of the layout and page changes: the view paused
// and resumed around them and their requests sent, by the engine.
struct WindowView : RecordingView {
  explicit WindowView(CViewerEngine& e) : engine(e) {}
  void PauseView() override { engine.PauseView(); }
  void ResumeView() override { engine.ResumeView(); }
  void SendCommands() override { engine.SendCommands(); }
  CViewerEngine& engine;
};

struct EngineRig {
  RecordingView view;
  CViewerModel model{&view};
  PollLoop loop;
  LogSettings log;
  CViewerEngine engine{model, view, loop, RealClock()};

  EngineRig() {
    engine.SetLogSettings(&log);
    model.ComputePaneRects();
  }
  // Pumps the engine and the servers until `done` holds (real time, bounded).
  bool Until(const std::function<bool()>& done, std::vector<FakeServer*> servers, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      for (FakeServer* s : servers) s->Poll();
      if (done()) return true;
      loop.RunOnce(engine, 5);
    }
    for (FakeServer* s : servers) s->Poll();
    return done();
  }
  // Connects the selected site to `server` and waits for its login request.
  bool Connect(FakeServer& server, const std::string& id = "admin", const std::string& pw = "1234") {
    engine.site().selected = 1;
    engine.site().host = "127.0.0.1";
    engine.site().port = server.port();
    engine.site().userId = id;
    engine.site().password = pw;
    int pending = 0;
    engine.ConnectServer(0, &pending);
    if (!pending) return false;
    return Until([&] { return server.CountFromViewer(net::NETCMD_LOGIN) > 0; }, {&server});
  }
};

}  // namespace dvr::client::test
