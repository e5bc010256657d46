#include "console/client_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "bus/bus.h"
#include "bus/bus_notifier.h"
#include "console/client_dlg.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "lang/language.h"
#include "ui/instance_start.h"
#include "ui/skin_bitmap.h"

namespace dvr::client {

namespace {

int g_snapshotFd = -1;

void OnSnapshotSignal(int) {
  const char c = 1;
  if (g_snapshotFd >= 0) (void)!::write(g_snapshotFd, &c, 1);
}

bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// Said once; without a display nobody could press OK, so it goes to the
// error output as well.
void SayOnce(const std::string& text) {
  std::fprintf(stderr, "Client: %s\n", text.c_str());
  if (!Offscreen()) QMessageBox::critical(nullptr, "Client", QString::fromStdString(text));
}

}  // namespace

Status LoadSkinResource(const std::filesystem::path& folder, int languageIndex, CSkinResource* skin) {
  const std::filesystem::path path = folder / SkinResourceFileName(languageIndex);
  if (Status s = CSkinResource::Open(path, skin); !s)
    return Status::Error("The skin " + path.filename().string() + " cannot be loaded: " + s.message());
  return Status::Ok();
}

int RunClient(int argc, char** argv) {
  // Test setting: set up before anything else, so a request that comes early
  // waits in the pipe instead of ending the process.
  int fds[2] = {-1, -1};
  const char* snapshotPath = std::getenv("DVR_CLIENT_SNAPSHOT");
  if (snapshotPath && *snapshotPath &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) == 0) {
    g_snapshotFd = fds[1];
    struct sigaction sa {};
    sa.sa_handler = OnSnapshotSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &sa, nullptr);
  }
  const int language = lang::GetLanguageIndex();
  QApplication app(argc, argv);
  SingleInstance instance = SingleInstance::Acquire("CLIENT");
  // Another viewer running was asked to come to the front.
  if (!instance.acquired()) return ui::RefusedStartStatus(instance, "Client");
  const std::filesystem::path folder = ui::SkinFolder();
  CSkinResource skin;
  if (Status s = LoadSkinResource(folder, language, &skin); !s) {
    SayOnce(s.message());
    return 1;
  }

  CClientDlg::Options options;
  options.folder = folder;
  options.languageIndex = language;
  CClientDlg dlg(options, skin);
  if (Status s = dlg.Create(); !s) {
    SayOnce(s.message());
    return 1;
  }

  // A second start asks this window to come to the front.
  Status bs;
  std::unique_ptr<bus::Endpoint> endpoint = bus::Endpoint::Create(RuntimeDir(), &bs);
  std::unique_ptr<bus::BusNotifier> busNotifier;
  if (endpoint) {
    endpoint->SetHandler([&dlg](const bus::BusMessage& m) -> int64_t {
      if (m.msg != kRaiseInstanceMessage) return 0;
      dlg.showNormal();
      dlg.raise();
      dlg.activateWindow();
      return 1;
    });
    busNotifier = std::make_unique<bus::BusNotifier>(endpoint.get());
    if (Status s = instance.PublishWindow(endpoint->handle()); !s) std::fprintf(stderr, "Client: %s\n", s.message().c_str());
  } else {
    std::fprintf(stderr, "Client: %s\n", bs.message().c_str());
  }

  // Test setting: the window as a PNG file on SIGUSR1.
  std::unique_ptr<QSocketNotifier> snapshot;
  if (g_snapshotFd >= 0) {
    snapshot = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    const QString target = QString::fromLocal8Bit(snapshotPath);
    QObject::connect(snapshot.get(), &QSocketNotifier::activated, &dlg, [&dlg, fd = fds[0], target] {
      char buf[16];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      // Written beside and renamed, so a reader never sees half a file.
      const QString part = target + ".part";
      if (dlg.Snapshot().save(part, "PNG")) std::rename(part.toLocal8Bit().constData(), target.toLocal8Bit().constData());
    });
  }

  QObject::connect(&dlg, &CClientDlg::ended, &app, &QApplication::quit, Qt::QueuedConnection);
  dlg.show();
  app.exec();
  dlg.Teardown();
  if (g_snapshotFd >= 0) {
    std::signal(SIGUSR1, SIG_IGN);
    g_snapshotFd = -1;
    ::close(fds[0]);
    ::close(fds[1]);
  }
  return 0;
}

}  // namespace dvr::client
