/*
 * Hosts the server core in a Qt process and ties its life to the recorder that started it. Start
 * builds the parts in order of dependence: settings, message endpoint, event loop, core, then the
 * network or dial-up side, the shared memory and the recorder watch. From then on socket
 * readiness, the timer, bus messages and queued modem events all reach the core on the window's
 * thread. Teardown runs roughly the other way, because the core keeps plain pointers or references
 * to the loop, the store and the modem link.
 */
#include "server_window.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "drives/drive_map.h"
#include "dyndns.h"
#include "live/live_messages.h"

namespace dvr::server {

namespace {
void DebugPrint(const std::string& text) {
  if (std::getenv("DVR_SERVER_DEBUG")) std::fputs(text.c_str(), stderr);
}
}  // namespace

// The recorder's handle counts only as the first argument, while the map descriptor may stand
// anywhere. A number with trailing characters, such as 12x, is ignored and the field keeps its
// default.
ServerArgs ParseServerArgs(int argc, char** argv) {
  ServerArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(live::kMapFdArg, 0) == 0) {
      char* end = nullptr;
      const long fd = std::strtol(arg.c_str() + std::strlen(live::kMapFdArg), &end, 10);
      if (end && *end == 0 && fd >= 0 && fd < 65536) a.map_fd = int(fd);
    } else if (i == 1) {
      char* end = nullptr;
      const unsigned long h = std::strtoul(arg.c_str(), &end, 10);
      if (end && *end == 0 && h <= UINT32_MAX) a.recorder = bus::Handle(h);
    }
  }
  return a;
}

ServerWindow::ServerWindow(const ServerArgs& args) : args_(args) {}

ServerWindow::~ServerWindow() {
  tick_.stop();
  // The notifier goes before its descriptor is closed, so it never watches a closed or reused
  // number.
  recorder_watch_.reset();
  if (recorder_pidfd_ >= 0) ::close(recorder_pidfd_);
  // Test runs ask for the encodes of each camera, to check one per frame.
  const char* stats = std::getenv("DVR_SERVER_STATS");
  if (stats && core_) {
    std::ofstream out(stats, std::ios::trunc);
    out << "encodes";
    for (int c = 0; c < 16; ++c) out << ' ' << core_->encode_count(c);
    out << '\n';
  }
  modem_.reset();  // its port thread ends before the core it posts to
  // The core holds a reference to the loop, so it must be destroyed first; likewise the notifier
  // before the endpoint it was built on.
  core_.reset();
  loop_.reset();
  bus_notifier_.reset();
  endpoint_.reset();
  memory_.reset();
  if (dyndns_.joinable()) dyndns_.join();  // bounded by the request's time-out
}

// Without a recorder or an endpoint the message is dropped silently.
void ServerWindow::Post(uint32_t msg, uint64_t w, int64_t l) {
  if (args_.recorder != 0 && endpoint_) endpoint_->Post(args_.recorder, msg, w, l);
}

// On false, message holds the reason and the parts already built stay in place for the destructor
// to release.
bool ServerWindow::Start(std::string* message) {
  settings_file_ = SettingsFilePath();
  const Status loaded = LoadServerSettings(settings_file_, &settings_);
  if (!loaded.ok()) {
    *message = loaded.message();
    return false;
  }
  // Registration that is on but cannot be made is said where the server's
  // other start-up troubles are; the steps themselves are debug output only.
  const std::string dns_notice = DynDnsNotice(settings_.dyndns);
  if (!dns_notice.empty()) std::fprintf(stderr, "%s\n", dns_notice.c_str());
  // The thread works on its own copy of the settings and touches no member, so a slow registration
  // does not hold up the start.
  dyndns_ = std::thread([dns = settings_.dyndns] { RegisterDynDns(dns, DebugPrint); });

  const auto run_dir = RuntimeDir();
  Status st;
  endpoint_ = run_dir.empty() ? nullptr : bus::Endpoint::Create(run_dir, &st);
  if (!endpoint_) {
    *message = "Server cannot open its message endpoint: " + st.message();
    return false;
  }
  endpoint_->SetHandler([this](const bus::BusMessage& m) { return OnBusMessage(m); });
  bus_notifier_ = std::make_unique<bus::BusNotifier>(endpoint_.get());

  // These callbacks use core_ untested; it is created below, before Listen opens the first socket.
  loop_ = std::make_unique<QtEventLoop>([this](int fd) { core_->OnReadable(fd); },
                                        [this](int fd) { core_->OnWritable(fd); });
  ServerHooks hooks;
  hooks.post_to_recorder = [this](uint32_t m, uint64_t w, int64_t l) { Post(m, w, l); };
  hooks.create_encoder = [](int kind) { return CreateEncoder(kind); };
  hooks.reload_accounts = [this](AccountTable* t) { return ReloadAccounts(settings_file_, t); };
  hooks.server_name = [this] { return ReadServerName(settings_file_); };
  hooks.debug = DebugPrint;
  core_ = std::make_unique<CServerCore>(settings_, *loop_, RealClock(), hooks);
  store_ = std::make_unique<DirectoryStorePaths>(MachineRoot());
  core_->SetStore(store_.get());

  if (settings_.connection_type == 0) {
    const char* bind_address = std::getenv("DVR_SERVER_ADDRESS");
    const Status listening = core_->Listen(settings_.port, bind_address ? bind_address : "0.0.0.0");
    if (!listening.ok()) {
      *message = listening.message();
      return false;
    }
  }
  if (settings_.connection_type == 1 || settings_.connection_type == 2) {
    // The link calls this on its port thread. The event is copied and queued to the window's
    // thread, where core_ is tested because it may be gone by the time the event is delivered.
    modem_ = std::make_unique<CModemLink>([this](const ModemEvent& e) {
      QMetaObject::invokeMethod(this, [this, e] {
        if (core_) core_->OnModemEvent(e);
      }, Qt::QueuedConnection);
    });
    const Status opened = modem_->Open(settings_.modem);
    if (!opened.ok()) {
      std::fprintf(stderr, "Server: COM%d: %s\n", settings_.modem.port + 1, opened.message().c_str());
      modem_.reset();
      *message = "The comprt open error";
      return false;
    }
    core_->SetModemLink(modem_.get());
  }
  connect(&tick_, &QTimer::timeout, this, [this] {
    if (core_) core_->Tick();
  });
  // Deadlines are met to within about one period: a refusal due at 1010 ms, with ticks at 1000 and
  // 1050, leaves at 1050.
  tick_.start(50);

  if (args_.map_fd >= 0) {
    memory_ = SharedMemory::FromFd(args_.map_fd, live::kMapFileSize, &st);
    if (!memory_) std::fputs("Server File Mapping Error\n", stderr);
  } else {
    std::fputs("Server Memory Allocate Access Error\n", stderr);
  }
  // Missing memory does not stop the start; the core then runs without a view.
  if (memory_) core_->SetSharedMemory(memory_->data(), memory_->size());

  // Announce ourselves only to the recorder that started us.
  if (args_.recorder != 0) {
    recorder_pid_ = endpoint_->PeerPid(args_.recorder);
    if (recorder_pid_ == 0) {
      *message = "Server: the recorder that started the server has ended";
      return false;
    }
    // With a foreign window the server keeps running, but alone: the zeroed handle silences Post
    // and the zeroed pid makes OnBusMessage turn every message away.
    if (recorder_pid_ != getppid()) {
      std::fputs("Server: the window on the command line is not our recorder's\n", stderr);
      recorder_pid_ = 0;
      args_.recorder = 0;
    } else {
      // The watch is set before the handle is announced, so the recorder is not told of a server
      // that could outlive it.
      if (!WatchRecorder(message)) return false;
      Post(live::WM_SERVER_HWND, endpoint_->handle(), 0);
    }
  }
  return true;
}

bool ServerWindow::WatchRecorder(std::string* message) {
  // A descriptor of the recorder process that becomes readable when it ends,
  // however it ends (SIGKILL included). Taken while it is still our parent,
  // so it names that very process.
  recorder_pidfd_ = int(::syscall(SYS_pidfd_open, recorder_pid_, 0));
  if (recorder_pidfd_ < 0) {
    // Without pidfds: a signal when the parent goes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  } else {
    recorder_watch_ = std::make_unique<QSocketNotifier>(recorder_pidfd_, QSocketNotifier::Read);
    connect(recorder_watch_.get(), &QSocketNotifier::activated, this, [this] { OnRecorderGone(); });
  }
  // The recorder may have ended before the watch was in place. The death signal covers only later
  // exits, and a pidfd opened too late could name another process with the same pid; a changed
  // parent reveals both cases.
  if (getppid() != recorder_pid_) {
    *message = "Server: the recorder that started the server has ended";
    return false;
  }
  return true;
}

// An ended process leaves its pidfd readable, so the notifier is switched off first or it would
// keep firing until the event loop ends. The modem link goes before the core, as in the
// destructor.
void ServerWindow::OnRecorderGone() {
  // The port is given up at once; nothing is left for a recorder to come.
  recorder_watch_->setEnabled(false);
  tick_.stop();
  modem_.reset();
  core_.reset();
  std::fputs("Server: the recorder has ended; the server ends with it\n", stderr);
  QCoreApplication::quit();
}

int64_t ServerWindow::OnBusMessage(const bus::BusMessage& m) {
  // The sender's pid is compared, not its handle; until Start has accepted the recorder the stored
  // pid is 0 and nothing passes.
  if (recorder_pid_ == 0 || m.pid != recorder_pid_ || !core_) return 0;  // not our recorder
  switch (m.msg) {
    case live::WM_LIVE_VIDEO: return core_->OnLiveVideo(m.wparam, m.lparam);
    case live::WM_LIVE_AUDIO: return core_->OnLiveAudio(m.wparam, m.lparam);
    case live::WM_VIDEO_LOSS: return core_->OnVideoLoss(m.wparam, m.lparam);
    case live::WM_SERVER_ALARM: return core_->OnAlarm(m.wparam);
    case live::WM_SERVER_CONNLIST: return core_->OnConnList();
    case live::WM_CLOSE: QCoreApplication::quit(); return 0;
  }
  return 0;
}

}  // namespace dvr::server
