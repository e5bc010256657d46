#include "setup_app.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "VELMAR2A/audio_board.h"
#include "audio_ports.h"
#include "board/dio_port.h"
#include "board/director.h"
#include "drives/drive_map.h"
#include "hardware/machine_hardware.h"
#include "instance/single_instance.h"
#include "lang/language.h"
#include "process/spawn.h"
#include "settings/channel_value.h"
#include "settings/setup_handover.h"
#include "setup_dlg.h"
#include "ui/message_box.h"
#include "wave_motion_sound.h"

namespace dvr::setup {
namespace {

int g_signalFd = -1;

void OnEndSignal(int) {
  const char c = 1;
  if (g_signalFd >= 0) (void)!::write(g_signalFd, &c, 1);
}

}  // namespace

Status StartRecorder(const std::filesystem::path& exe) {
  if (exe.empty()) return Status::Error("No recorder program beside Setup");
  pid_t pid = 0;
  return SpawnProgram(exe, {}, SpawnOptions{exe.parent_path()}, &pid);
}

bool CloseForRecorder(std::unique_ptr<CSetupDlg> window, board::DioPort* dio) {
  const bool asked = window && window->shell().startRecorder();
  window.reset();
  if (dio && dio->IsOpen()) dio->Close();
  return asked;
}

namespace {

// The window from its start to its end, with the devices it holds (the
// board, the I/O box, the audio board, the sound cards), all let go on
// return. `end_fd`: where the session's end is announced (-1 none). Returns
// whether the window asked for the recorder.
bool RunWindow(QApplication& app, SingleInstance& instance, int language, HandOverCheck hand_over, int end_fd) {
  board::DirectorRef director = board::CreateDirector();
  if (!director.ok()) std::fprintf(stderr, "Setup: %s\n", director.status().message().c_str());

  CSetupDlg::Options options;
  options.folder = OwnExecutableDir();
  options.language = language;
  options.where = CurrentSettingsLocation(OwnExecutableDir().string());
  options.board = director.ok() ? &*director : nullptr;
  options.boardType = board::GetBoardType();
  options.pciNumber = board::GetPciNumber();
  options.dio = &board::ProcessDioPort();
  options.handOver = hand_over;
  options.channelValue = ReadChannelValue();
  // The preview detector's alarm sounds on the programs' sound card ($DVR_SOUND).
  WaveMotionSound sound(hardware::MakeSoundCard(RealClock()));
  options.sound = &sound;
  // The audio page's monitor: the audio board library and the sound card.
  audio::VaroBoardPort audioBoard(varo::ProcessAudioBoard());
  const std::unique_ptr<sound::SoundSystem> captureSound = hardware::MakeSoundCard(RealClock());
  options.audioBoard = &audioBoard;
  options.captureSound = captureSound.get();
  auto dlg = std::make_unique<CSetupDlg>(options);
  std::unique_ptr<QSocketNotifier> notifier;
  if (end_fd >= 0) {
    notifier = std::make_unique<QSocketNotifier>(end_fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, dlg.get(), [&dlg, end_fd] {
      char buf[16];
      while (::read(end_fd, buf, sizeof buf) > 0) {
      }
      dlg->OnQueryEndSession();  // says what it saved
    });
  }
  QObject::connect(dlg.get(), &CSetupDlg::ended, &app, &QApplication::quit, Qt::QueuedConnection);
  dlg->Create();
  // A second start asks this window to come to the front.
  if (const bus::Handle h = dlg->WindowHandle()) {
    if (const Status s = instance.PublishWindow(h); !s.ok()) std::fprintf(stderr, "Setup: %s\n", s.message().c_str());
  }
  if (!dlg->shell().ended()) {
    dlg->show();
    app.exec();
  }
  notifier.reset();
  return CloseForRecorder(std::move(dlg), options.dio);
}

}  // namespace

int RunSetup(int argc, char** argv) {
  const int language = lang::GetLanguageIndex();
  QApplication app(argc, argv);
  SingleInstance instance = SingleInstance::Acquire("SETUP");
  if (!instance.acquired()) {
    if (!instance.running_pid()) std::fprintf(stderr, "Setup: %s\n", instance.status().message().c_str());
    return 0;
  }
  hardware::InstallMachineHardware();
  // The recorder's hand-over counts for this start only.
  const HandOverCheck handOver = TakeSetupHandOver(RuntimeDir(), RealClock().NowMs());

  // The session ending (SIGTERM, SIGHUP, SIGINT) saves and ends.
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) == 0) g_signalFd = fds[1];
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);

  const bool startRecorder = RunWindow(app, instance, language, handOver, fds[0]);
  std::signal(SIGTERM, SIG_DFL);
  g_signalFd = -1;
  // The window and its devices are gone: the recorder finds them free.
  if (startRecorder) {
    const std::filesystem::path exe = SiblingProgram("Main");
    if (const Status s = StartRecorder(exe); !s.ok()) {
      std::fprintf(stderr, "Setup: the recorder could not be started: %s\n", s.message().c_str());
      ui::ShowMessageBox(nullptr, "Setup", "The recorder could not be started: " + s.message(), "SETUP",
                         ui::MessageIcon::Warning);
    }
  }
  if (fds[0] >= 0) ::close(fds[0]);
  if (fds[1] >= 0) ::close(fds[1]);
  return 0;
}

}  // namespace dvr::setup
