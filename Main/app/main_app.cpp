#include "main_app.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "app/end_rules.h"
#include "app/main_dlg.h"
#include "app/next_program.h"
#include "base/clock.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "lang/language.h"
#include "live/live_link.h"
#include "process/session_end.h"
#include "process/spawn.h"
#include "ui/instance_start.h"

namespace dvr::recorder {
namespace {

// What runs once the main window has closed. Children get their own working
// directory at spawn; ours never changes.
// `next_lock`: the instance lock taken for the program started next, handed to it.
void AfterTheWindow(uint8_t exit_code, bool setup_hand_over, SingleInstance* next_lock) {
  const AfterExit after = AfterExitFor(exit_code);
  pid_t pid = 0;
  if (!after.program.empty()) {
    const std::filesystem::path exe = SiblingProgram(after.program);
    const Status s = StartNextProgram(
        after, exe, setup_hand_over, RootRunDir(), RealClock().NowMs(), next_lock ? next_lock->handed_fd() : -1,
        [&](const std::filesystem::path& p, const std::vector<std::string>& args, int lock_fd) {
          return SpawnProgram(p, args, SpawnOptions{p.parent_path(), lock_fd, kHandedInstanceFd}, &pid);
        });
    if (!s.ok()) std::fprintf(stderr, "Main: %s not started: %s\n", after.program.c_str(), s.message().c_str());
    // Started, the program holds the lock and has written itself into it.
    else if (next_lock) next_lock->LeaveToChild();
  } else if (after.powerOff || after.reboot) {
    const Status s = SpawnProgram("/usr/bin/systemctl", {after.reboot ? "reboot" : "poweroff"}, {}, &pid);
    if (!s.ok()) std::fprintf(stderr, "Main: the system could not be asked to %s: %s\n",
                              after.reboot ? "restart" : "shut down", s.message().c_str());
  }
}

}  // namespace

int RunRecorder(int argc, char** argv) {
  const int language = lang::GetLanguageIndex();
  QApplication app(argc, argv);
  SingleInstance instance = SingleInstance::Acquire("MAIN");
  if (!instance.acquired()) {
    if (instance.running_pid()) std::fprintf(stderr, "Main: a recorder is running already (pid %d)\n", *instance.running_pid());
    else if (instance.another_running()) std::fprintf(stderr, "Main: a recorder is running already\n");
    return ui::RefusedStartStatus(instance, "Main");
  }
  // Only now is a server of ours a stray one: the running recorder's server
  // is never touched by a second start (pid file and executable checked).
  live::CLiveLink::TerminateStrayServer(SiblingProgram("Server"));

  // The session ending (SIGTERM, SIGHUP, SIGINT) takes the end-of-session
  // path; while the recorder starts, it ends the recorder should the start
  // be held where no window takes it.
  auto session = std::make_unique<SessionEnd>();

  CMainDlg::Options options;
  options.folder = OwnExecutableDir();
  options.languageIndex = language;
  CMainDlg dlg(options);
  std::unique_ptr<QSocketNotifier> notifier;
  if (session->ok()) {
    notifier = std::make_unique<QSocketNotifier>(session->fd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &dlg, [&] {
      session->Take();
      dlg.OnQueryEndSession();
    });
  }
  if (dlg.Create()) {
    // A second start asks this window to come to the front.
    if (const bus::Handle h = dlg.WindowHandle()) {
      if (const Status s = instance.PublishWindow(h); !s.ok())
        std::fprintf(stderr, "Main: %s\n", s.message().c_str());
    }
    QObject::connect(&dlg, &CMainDlg::ended, &app, &QApplication::quit, Qt::QueuedConnection);
    dlg.show();
    session->Running();
    app.exec();
  }
  dlg.Teardown();
  const uint8_t exit_code = dlg.exitCode();
  const bool setup_hand_over = dlg.end().handsOverToSetup();
  notifier.reset();
  session.reset();
  AfterTheWindow(exit_code, setup_hand_over, dlg.recorder().NextProgramLock());
  return dlg.end().processStatus();
}

}  // namespace dvr::recorder
