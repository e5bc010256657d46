#pragma once
// The server's hidden window: the settings, the recorder's messages on the
// bus, the shared block, the registration and the core, on the Qt loop.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <thread>

#include "bus/bus.h"
#include "bus/bus_notifier.h"
#include "qt_loop.h"
#include "server_core.h"
#include "shm/shared_memory.h"

namespace dvr::server {

struct ServerArgs {
  bus::Handle recorder = 0;  // the recorder's window from the command line, 0 if none
  int map_fd = -1;           // the inherited shared block, -1 if none
};
ServerArgs ParseServerArgs(int argc, char** argv);

class ServerWindow : public QObject {
  Q_OBJECT
 public:
  explicit ServerWindow(const ServerArgs& args);
  ~ServerWindow() override;
  // False when the server cannot run (the message says why); it then ends.
  bool Start(std::string* message);

 private:
  int64_t OnBusMessage(const bus::BusMessage& m);
  void Post(uint32_t msg, uint64_t w, int64_t l);
  // The server lives only as long as the recorder that started it: false
  // when that recorder has gone already.
  bool WatchRecorder(std::string* message);
  void OnRecorderGone();

  ServerArgs args_;
  std::filesystem::path settings_file_;
  ServerSettings settings_;
  pid_t recorder_pid_ = 0;  // the only process whose messages we act on
  std::unique_ptr<bus::Endpoint> endpoint_;
  std::unique_ptr<bus::BusNotifier> bus_notifier_;
  std::unique_ptr<SharedMemory> memory_;
  std::unique_ptr<QtEventLoop> loop_;
  std::unique_ptr<DirectoryStorePaths> store_;  // the recording store, for remote search
  std::unique_ptr<CServerCore> core_;
  std::unique_ptr<CModemLink> modem_;  // the dial-up link, when the server is on one
  int recorder_pidfd_ = -1;
  std::unique_ptr<QSocketNotifier> recorder_watch_;
  QTimer tick_;
  std::thread dyndns_;
};

}  // namespace dvr::server
