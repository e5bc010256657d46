#include "live/live_link.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/clock.h"
#include "live/live_messages.h"
#include "process/process_list.h"
#include "process/spawn.h"

namespace dvr::live {

namespace {

// Waits for our child to end; true when it has (and was reaped).
bool WaitChild(pid_t pid, int timeout_ms) {
  const int64_t end = RealClock().NowMs() + timeout_ms;
  for (;;) {
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (RealClock().NowMs() >= end) return false;
    RealClock().SleepMs(10);
  }
}

// Waits for a process that is not our child to disappear.
bool WaitGone(pid_t pid, int timeout_ms) {
  const int64_t end = RealClock().NowMs() + timeout_ms;
  while (kill(pid, 0) == 0) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    if (RealClock().NowMs() >= end) return false;
    RealClock().SleepMs(10);
  }
  return true;
}

}  // namespace

CLiveLink::CLiveLink(bus::Endpoint& window, Options options) : window_(window), options_(std::move(options)) {}

CLiveLink::~CLiveLink() { StopServerLink(); }

Status CLiveLink::StartServerLink() {
  TerminateStrayServer(options_.run_dir, options_.server_program);
  std::error_code ec;
  std::filesystem::remove(options_.run_dir / kServerFailureFile, ec);
  Status result;
  auto memory = SharedMemory::Create(kMapFileSize, &result);
  if (!memory) {
    const bool mapping = result.message().rfind("map ", 0) == 0;
    result = Status::Error(mapping ? "Main File Mapping Error" : "Main\tMemory Allocate Access Error");
  }
  const int fd = memory ? memory->fd() : -1;
  std::vector<std::string> args{std::to_string(window_.handle())};
  if (fd >= 0) args.push_back(kMapFdArg + std::to_string(kMapFdNumber));
  SpawnOptions spawn;
  spawn.pass_fd = fd;
  spawn.child_fd = fd >= 0 ? kMapFdNumber : -1;
  pid_t pid = -1;
  const Status started = SpawnProgram(options_.server_program, args, spawn, &pid);
  {
    std::lock_guard<std::mutex> g(live_mu_);
    memory_ = std::move(memory);
  }
  if (!started.ok()) return result.ok() ? started : result;
  server_pid_ = pid;
  std::ofstream(PidFile(), std::ios::trunc) << pid << "\n";
  return result;
}

void CLiveLink::StopServerLink() {
  const bus::Handle server = server_window_.exchange(0);
  {
    std::lock_guard<std::mutex> g(live_mu_);
    memory_.reset();
  }
  video_pending_ = false;
  audio_pending_ = false;
  if (server_pid_ <= 0) return;
  if (server != 0) window_.Send(server, WM_CLOSE, 0, 0, options_.send_timeout_ms);
  if (!WaitChild(server_pid_, options_.close_timeout_ms)) {
    kill(server_pid_, SIGKILL);  // our own child, known by pid
    WaitChild(server_pid_, options_.close_timeout_ms);
  }
  std::error_code ec;
  std::filesystem::remove(PidFile(), ec);
  server_pid_ = 0;
}

std::optional<std::string> CLiveLink::TakeServerEnd() {
  if (server_pid_ <= 0) return std::nullopt;
  const std::optional<int> code = ReapChild(server_pid_, false);
  if (!code) return std::nullopt;
  server_pid_ = 0;
  server_window_ = 0;
  const auto failure = options_.run_dir / kServerFailureFile;
  std::ifstream in(failure);
  std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::filesystem::remove(failure, ec);
  std::filesystem::remove(PidFile(), ec);
  if (!why.empty()) return "The network server could not start: " + why;
  return "The network server has ended (exit status " + std::to_string(*code) + ")";
}

bool CLiveLink::HandleMessage(const bus::BusMessage& m, int64_t* result) {
  *result = 0;
  switch (m.msg) {
    case WM_SERVER_HWND:
      if (!FromOurServer(m) || m.wparam == 0 || m.wparam > UINT32_MAX) return true;
      ++hwnd_count_;
      server_window_ = bus::Handle(m.wparam);
      video_pending_ = false;
      audio_pending_ = false;
      return true;
    case WM_LIVE_VIDEO_DONE:
      if (FromOurServer(m)) video_pending_ = false;
      return true;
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
  std::lock_guard<std::mutex> g(live_mu_);
  const bus::Handle server = server_window_.load();
  if (server == 0 || !memory_ || connlist_busy_ || video_pending_.load()) return false;
  if (camera < 0 || camera > 15 || length == 0 || length > kHalfSize) return false;
  std::memcpy(memory_->data() + kVideoOffset, frame, length);
  video_pending_ = true;
  const int64_t l = (camera + 16 * live_state) & 0xFF;
  if (!window_.Post(server, WM_LIVE_VIDEO, length, l)) {
    video_pending_ = false;  // not delivered: no DONE will come
    return false;
  }
  return true;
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
  if (server == 0) return Status::Error("the network server is not running");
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
    }
  } clear{this};
  // The DONE of a frame in flight arrives as a message to this very thread.
  const int64_t end = RealClock().NowMs() + timeout_ms;
  while (video_pending_.load()) {
    const int64_t left = end - RealClock().NowMs();
    if (left <= 0) return Status::Error("the network server did not release the live frame");
    window_.Dispatch(int(std::min<int64_t>(left, 50)));
  }
  const int64_t left = std::max<int64_t>(1, end - RealClock().NowMs());
  const auto r = window_.Send(server, WM_SERVER_CONNLIST, 0, 0, int(left));
  if (!r || *r != 1) return Status::Error("the network server did not answer");
  std::lock_guard<std::mutex> g(live_mu_);
  if (!memory_) return Status::Error("Main File Mapping Error");
  std::memcpy(static_cast<void*>(table), memory_->data(), sizeof(table));
  return Status::Ok();
}

bool CLiveLink::TerminateStrayServer(const std::filesystem::path& run_dir,
                                     const std::filesystem::path& server_program) {
  const auto pid_file = run_dir / "Server.pid";
  std::ifstream in(pid_file);
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return false;
  in.close();
  std::error_code ec;
  const auto want = std::filesystem::weakly_canonical(server_program, ec);
  const std::string exe =
      ExecutableOf(std::filesystem::path("/proc") / std::to_string(pid)).value_or(std::string());
  bool ended = false;
  if (!exe.empty() && !want.empty() && exe == want.string()) {
    kill(pid_t(pid), SIGTERM);
    if (!WaitGone(pid_t(pid), 2000)) kill(pid_t(pid), SIGKILL);
    ended = WaitGone(pid_t(pid), 2000);
  }
  std::filesystem::remove(pid_file, ec);
  return ended;
}

}  // namespace dvr::live
