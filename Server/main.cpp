// The network server: started by the recorder with its window's handle.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "drives/drive_map.h"
#include "live/live_messages.h"
#include "process/process_list.h"
#include "server_window.h"
#include "tray_icon.h"

int main(int argc, char** argv) {
  dvr::AnchorMachineRoot();
  // Without a desktop the server still runs (it shows nothing of its own).
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The recorder finds (and, left behind, ends) its server by this record.
  dvr::Status recorded;
  const std::optional<dvr::PidFile> record = dvr::PidFile::Create("Server", &recorded);
  if (!record) std::fprintf(stderr, "Server: %s\n", recorded.message().c_str());
  dvr::server::ServerWindow window(dvr::server::ParseServerArgs(argc, argv));
  std::string message;
  if (!window.Start(&message)) {
    std::fprintf(stderr, "INFO: %s\n", message.c_str());
    // The recorder reads why when it sees the server gone.
    const std::filesystem::path run = dvr::RootRunDir();
    if (!run.empty())
      (void)dvr::WriteFileAtomic(run / dvr::live::kServerFailureFile, message.data(), message.size());
    return 1;
  }
  dvr::server::ServerTrayIcon tray;
  return app.exec();
}
