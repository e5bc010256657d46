#include "live/live_link.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

#include "drives/drive_map.h"
#include "live/live_messages.h"
#include "process/process_list.h"
#include "process/spawn.h"

namespace dvr::live {

namespace {

constexpr const char* kServerName = "Server";
constexpr int kPollMs = 10;

// Waits for our child to end; true when it has (and was reaped).
bool WaitChild(Clock& clock, pid_t pid, int timeout_ms) {
  const int64_t end = clock.NowMs() + timeout_ms;
  for (;;) {
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (clock.NowMs() >= end) return false;
    clock.SleepMs(kPollMs);
  }
}

// Waits until the server's record no longer names a running `pid`: gone, or
// ended and not yet reaped by its parent (a zombie runs nothing).
bool WaitGone(Clock& clock, pid_t pid, int timeout_ms) {
  const int64_t end = clock.NowMs() + timeout_ms;
  while (FindSuiteProcess(kServerName) == pid) {
    if (clock.NowMs() >= end) return false;
    clock.SleepMs(kPollMs);
  }
  return true;
}

// The server's record, once the process it named is gone (a server that
// was killed leaves it behind).
void RemoveStaleRecord() {
  if (FindSuiteProcess(kServerName)) return;
  std::error_code ec;
  std::filesystem::remove(RootRunFile(kServerName, ".pid"), ec);
}

}  // namespace

CLiveLink::CLiveLink(bus::Endpoint& window, Options options) : window_(window), options_(std::move(options)) {}

CLiveLink::~CLiveLink() { StopServerLink(); }

Status CLiveLink::StartServerLink() {
  TerminateStrayServer(options_.server_program, clock());
  std::error_code ec;
  std::filesystem::remove(RootRunDir() / kServerFailureFile, ec);
  Status result;
  auto memory = SharedMemory::Create(kMapFileSize, &result);
  if (!memory) {
    result = result.kind() == StatusKind::kMapping
                 ? Status::Error("Main File Mapping Error", StatusKind::kMapping)
                 : Status::Error("Main\tMemory Allocate Access Error", StatusKind::kNoMemory);
  }
  const int fd = memory ? memory->fd() : -1;
  std::vector<std::string> args{std::to_string(window_.handle())};
  if (fd >= 0) args.push_back(kMapFdArg + std::to_string(kMapFdNumber));
  SpawnOptions spawn;
  spawn.pass_fd = fd;
  spawn.child_fd = fd >= 0 ? kMapFdNumber : -1;
  pid_t pid = -1;
  std::lock_guard<std::mutex> g(live_mu_);
  const Status started = SpawnProgram(options_.server_program, args, spawn, &pid);
  memory_ = std::move(memory);
  if (!started.ok()) return result.ok() ? started : result;
  server_pid_ = pid;  // the server writes its own pid file
  return result;
}

void CLiveLink::StopServerLink() {
  const bus::Handle server = server_window_.exchange(0);
  {
    std::lock_guard<std::mutex> g(live_mu_);
    memory_.reset();
    DropKept();
  }
  video_pending_ = false;
  audio_pending_ = false;
  if (server_pid_ <= 0) return;
  if (server != 0) window_.Send(server, WM_CLOSE, 0, 0, options_.send_timeout_ms);
  if (!WaitChild(clock(), server_pid_, options_.close_timeout_ms)) {
    // Our own child, not yet reaped: its pid is still its own. A killed
    // process cannot refuse to end, so it is reaped without a deadline (the
    // clock may be one that does not follow real time).
    kill(server_pid_, SIGKILL);
    while (waitpid(server_pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  RemoveStaleRecord();
  server_pid_ = 0;
}

std::optional<std::string> CLiveLink::TakeServerEnd() {
  if (server_pid_ <= 0) return std::nullopt;
  const std::optional<int> code = ReapChild(server_pid_, false);
  if (!code) return std::nullopt;
  server_pid_ = 0;
  server_window_ = 0;
  const auto failure = RootRunDir() / kServerFailureFile;
  std::ifstream in(failure);
  std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::filesystem::remove(failure, ec);
  RemoveStaleRecord();
  if (!why.empty()) return "The network server could not start: " + why;
  return "The network server has ended (exit status " + std::to_string(*code) + ")";
}

bool CLiveLink::HandleMessage(const bus::BusMessage& m, int64_t* result) {
  *result = 0;
  switch (m.msg) {
    case WM_SERVER_HWND: {
      std::lock_guard<std::mutex> g(live_mu_);
      if (!FromOurServer(m) || m.wparam == 0 || m.wparam > UINT32_MAX) return true;
      ++hwnd_count_;
      server_window_ = bus::Handle(m.wparam);
      video_pending_ = false;
      audio_pending_ = false;
      DropKept();  // kept for a server that has gone
      released_.notify_all();
      return true;
    }
    case WM_LIVE_VIDEO_DONE: {
      if (!FromOurServer(m)) return true;
      std::lock_guard<std::mutex> g(live_mu_);
      video_pending_ = false;
      released_.notify_all();
      HandOverKept();  // the next frame goes at once, not at the next capture
      return true;
    }
    case WM_LIVE_AUDIO_DONE:
      if (FromOurServer(m)) audio_pending_ = false;
      return true;
    case WM_REMOTE_PTZ:
      if (FromOurServer(m) && on_ptz_) on_ptz_(uint32_t(m.wparam));
      return true;
  }
  return false;
}

bool CLiveLink::SendLiveFrame(int camera, int live_state, const uint8_t* frame, size_t length) {
  if (camera < 0 || camera > 15 || length == 0 || length > kHalfSize || !frame) return false;
  const int64_t lparam = (camera + 16 * live_state) & 0xFF;
  {
    std::lock_guard<std::mutex> g(live_mu_);
    if (server_window_.load() == 0 || !memory_) return false;
    if (!video_pending_.load() && !connlist_busy_) {
      // What this camera kept is older than the frame in hand.
      std::lock_guard<std::mutex> k(kept_[size_t(camera)].mu);
      kept_[size_t(camera)].ready = false;
      return HandOver(camera, frame, length, lparam);
    }
  }
  Keep(camera, frame, length, lparam);
  // The DONE may have come while the frame was copied: nobody would hand it
  // over then until the next capture.
  std::lock_guard<std::mutex> g(live_mu_);
  return HandOverKept() == camera;
}

int CLiveLink::NextKeptCamera() const {
  int next = -1;
  for (int d = 0; d < 16; ++d) {
    if (!kept_[size_t(d)].ready.load()) continue;
    if (next < 0 || last_handed_[size_t(d)] < last_handed_[size_t(next)]) next = d;
  }
  return next;
}

bool CLiveLink::HandOver(int camera, const uint8_t* frame, size_t length, int64_t lparam) {
  const bus::Handle server = server_window_.load();
  std::memcpy(memory_->data() + kVideoOffset, frame, length);
  video_pending_ = true;
  last_handed_[size_t(camera)] = ++handed_;
  if (!window_.Post(server, WM_LIVE_VIDEO, length, lparam)) {
    video_pending_ = false;  // not delivered: no DONE will come
    return false;
  }
  return true;
}

int CLiveLink::HandOverKept() {
  if (server_window_.load() == 0 || !memory_ || video_pending_.load() || connlist_busy_) return -1;
  const int camera = NextKeptCamera();
  if (camera < 0) return -1;
  Kept& k = kept_[size_t(camera)];
  std::lock_guard<std::mutex> g(k.mu);
  k.ready = false;
  return HandOver(camera, k.frame.data(), k.length, k.lparam) ? camera : -1;
}

void CLiveLink::Keep(int camera, const uint8_t* frame, size_t length, int64_t lparam) {
  Kept& k = kept_[size_t(camera)];
  std::lock_guard<std::mutex> g(k.mu);
  if (k.frame.size() < length) k.frame.resize(length);
  std::memcpy(k.frame.data(), frame, length);
  k.length = length;
  k.lparam = lparam;
  k.ready = true;
}

void CLiveLink::DropKept() {
  for (Kept& k : kept_) {
    std::lock_guard<std::mutex> g(k.mu);
    k.ready = false;
  }
}

bool CLiveLink::SendLiveAudio(size_t length, const uint8_t* data, int channel) {
  std::lock_guard<std::mutex> g(live_mu_);
  const bus::Handle server = server_window_.load();
  if (server == 0 || !memory_ || audio_pending_.load()) return false;
  if (channel < 0 || channel > 15 || length == 0 || length > kHalfSize) return false;
  std::memcpy(memory_->data() + kAudioOffset, data, length);
  audio_pending_ = true;
  if (!window_.Post(server, WM_LIVE_AUDIO, length, channel)) {
    audio_pending_ = false;
    return false;
  }
  return true;
}

void CLiveLink::SendServerMessage(uint32_t code, int camera) {
  const bus::Handle server = server_window_.load();
  if (server != 0) window_.Send(server, WM_VIDEO_LOSS, code, camera, options_.send_timeout_ms);
}

void CLiveLink::PostServerAlarm(int camera) {
  const bus::Handle server = server_window_.load();
  if (server != 0) window_.Post(server, WM_SERVER_ALARM, uint64_t(camera), 0);
}

Status CLiveLink::RequestConnList(net::ConnListInfo (&table)[net::kSlotCount], int timeout_ms) {
  std::memset(static_cast<void*>(table), 0, sizeof(table));
  const bus::Handle server = server_window_.load();
  if (server == 0) return Status::Error("the network server is not running", StatusKind::kNotFound);
  {
    std::lock_guard<std::mutex> g(live_mu_);
    if (!memory_) return Status::Error("Main File Mapping Error");
    connlist_busy_ = true;  // no new frame from here on
  }
  struct Clear {
    CLiveLink* self;
    ~Clear() {
      std::lock_guard<std::mutex> g(self->live_mu_);
      self->connlist_busy_ = false;
      self->HandOverKept();  // what waited meanwhile
    }
  } clear{this};
  Clock& c = clock();
  const int64_t end = c.NowMs() + timeout_ms;
  while (video_pending_.load()) {
    const int64_t left = end - c.NowMs();
    if (left <= 0) return Status::Error("the network server did not release the live frame", StatusKind::kTimedOut);
    if (window_.servingOnOwnThread()) {
      // The DONE of the frame in flight arrives on the endpoint's own thread.
      std::unique_lock<std::mutex> g(live_mu_);
      released_.wait_for(g, std::chrono::milliseconds(left), [this] { return !video_pending_.load(); });
    } else {
      // ... or as a message to this very thread.
      window_.Dispatch(int(std::min<int64_t>(left, 50)));
    }
  }
  const int64_t left = std::max<int64_t>(1, end - c.NowMs());
  const auto r = window_.Send(server, WM_SERVER_CONNLIST, 0, 0, int(left));
  if (!r || *r != 1) return Status::Error("the network server did not answer", StatusKind::kTimedOut);
  std::lock_guard<std::mutex> g(live_mu_);
  if (!memory_) return Status::Error("Main File Mapping Error");
  std::memcpy(static_cast<void*>(table), memory_->data(), sizeof(table));
  return Status::Ok();
}

bool CLiveLink::TerminateStrayServer(const std::filesystem::path& server_program, Clock& clock) {
  const std::filesystem::path record = RootRunFile(kServerName, ".pid");
  std::error_code ec;
  if (record.empty() || !std::filesystem::exists(record, ec)) return false;
  const std::optional<pid_t> pid = FindSuiteProcess(kServerName);
  if (!pid) {
    // The process it named is gone (or ended and not yet reaped): ended.
    RemoveStaleRecord();
    return true;
  }
  const auto want = std::filesystem::weakly_canonical(server_program, ec);
  const auto exe = ExecutableOf(std::filesystem::path("/proc") / std::to_string(*pid));
  if (!exe || want.empty() || *exe != want.string()) {
    std::filesystem::remove(record, ec);  // another program: left alone, the record is not ours
    return false;
  }
  // A process gone between the look and the signal counts as ended.
  if (SignalSuiteProcess(kServerName, SIGTERM).ok() && !WaitGone(clock, *pid, 2000))
    (void)SignalSuiteProcess(kServerName, SIGKILL);
  const bool ended = WaitGone(clock, *pid, 2000);
  if (ended) RemoveStaleRecord();
  return ended;
}

}  // namespace dvr::live
