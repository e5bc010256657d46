#include "setup_app.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "VELMAR2A/audio_board.h"
#include "audio_ports.h"
#include "board/dio_port.h"
#include "board/director.h"
#include "drives/drive_map.h"
#include "hardware/machine_hardware.h"
#include "instance/single_instance.h"
#include "lang/language.h"
#include "process/session_end.h"
#include "process/spawn.h"
#include "settings/channel_value.h"
#include "settings/setup_handover.h"
#include "setup_dlg.h"
#include "ui/instance_start.h"
#include "ui/message_box.h"
#include "wave_motion_sound.h"

namespace dvr::setup {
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
// return. `session`: where the session's end is announced. Returns whether
// the window asked for the recorder.
bool RunWindow(QApplication& app, SingleInstance& instance, int language, HandOverCheck hand_over,
               SessionEnd& session) {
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
  if (session.ok()) {
    notifier = std::make_unique<QSocketNotifier>(session.fd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, dlg.get(), [&dlg, &session] {
      session.Take();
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
    session.Running();
    app.exec();
  }
  notifier.reset();
  return CloseForRecorder(std::move(dlg), options.dio);
}

}  // namespace

int RunSetup(int argc, char** argv) {
  const int language = lang::GetLanguageIndex();
  QApplication app(argc, argv);
  // The recorder hands over the lock it took for us; any other start takes its own.
  SingleInstance instance = SingleInstance::AcquireOrAdopt("SETUP", argc, argv);
  if (!instance.acquired()) return ui::RefusedStartStatus(instance, "Setup");
  hardware::InstallMachineHardware();
  // The recorder's hand-over counts for this start only, and only for the
  // Setup it started: one started otherwise removes a file left behind
  // unused, so that no later start opens without a login.
  HandOverCheck handOver = HandOverCheck::Missing;
  if (instance.adopted()) handOver = TakeSetupHandOver(RootRunDir(), RealClock().NowMs());
  else RemoveSetupHandOver(RootRunDir());

  // The session ending (SIGTERM, SIGHUP, SIGINT) saves and ends; while Setup
  // starts, it ends Setup should the start be held where no window takes it.
  auto session = std::make_unique<SessionEnd>();
  const bool startRecorder = RunWindow(app, instance, language, handOver, *session);
  session.reset();
  // The window and its devices are gone: the recorder finds them free.
  if (startRecorder) {
    const std::filesystem::path exe = SiblingProgram("Main");
    if (const Status s = StartRecorder(exe); !s.ok()) {
      std::fprintf(stderr, "Setup: the recorder could not be started: %s\n", s.message().c_str());
      ui::ShowMessageBox(nullptr, "Setup", "The recorder could not be started: " + s.message(), "SETUP",
                         ui::MessageIcon::Warning);
    }
  }
  return 0;
}

}  // namespace dvr::setup
