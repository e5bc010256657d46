#include "search_app.h"

#include <QApplication>
#include <cstdio>
#include <memory>

#include "dialog/avi_backup_dlg.h"
#include "dialog/img_backup_dlg.h"
#include "drives/drive_map.h"
#include "hardware/machine_hardware.h"
#include "instance/single_instance.h"
#include "lang/language.h"
#include "profile/profile_file.h"
#include "process/spawn.h"
#include "search_dlg.h"
#include "ui/instance_start.h"
#include "ui/message_box.h"

namespace dvr::search {

Status StartRecorder(const std::filesystem::path& program) {
  pid_t pid = 0;
  const Status s = program.empty() ? Status::Error("no recorder program")
                                   : SpawnProgram(program, {}, SpawnOptions{program.parent_path()}, &pid);
  if (!s.ok()) ui::ShowMessageBox(nullptr, "Search", "The recorder could not be started: " + s.message(), "SEARCH",
                                  ui::MessageIcon::Error);
  return s;
}

int RunSearch(int argc, char** argv) {
  const int language = lang::GetLanguageIndex();
  QApplication app(argc, argv);
  // A second start brings the running window to the front and ends. The
  // recorder hands over the lock it took for us before its end; any other
  // start takes its own.
  SingleInstance instance = SingleInstance::AcquireOrAdopt("SEARCH", argc, argv);
  if (!instance.acquired()) return ui::RefusedStartStatus(instance, "Search");
  const std::filesystem::path folder = OwnExecutableDir();
  DirectoryStorePaths paths(MachineRoot());
  CSearchSetup setup(CurrentSettingsLocation(folder.string()), paths);
  std::vector<SetupMessage> messages;
  if (!setup.LoadSetup(&messages)) {
    // The boxes' texts are fixed; what kept the settings file from being read is named here.
    const std::filesystem::path settings = setup.where().SettingsFile();
    if (const std::string why = ProfileFile(settings).ReadProblem(); !why.empty())
      std::fprintf(stderr, "Search: %s cannot be read: %s\n", settings.filename().c_str(), why.c_str());
    for (const SetupMessage& m : messages) ui::ShowMessageBox(nullptr, "Search", m.text, m.caption, ui::MessageIcon::Error);
    return 1;
  }
  // The sound plays on the system's audio source.
  hardware::InstallMachineHardware();
  hardware::AudioSources sound = hardware::OpenAudioSources(RealClock(), setup.common.audioSource);
  const std::filesystem::path recorder = SiblingProgram("Main");
  SiblingRecorder sibling(recorder);
  CSearchDlg::Options options;
  options.folder = folder;
  options.languageIndex = CheckLanguage(folder, language);
  options.recorder = &sibling;
  options.audio = {sound.board, sound.sound.get(), sound.mixer};
  bool restart = false;
  backup::MachineDrivePlatform drives;
  backup::BackupContext backupContext(paths, setup.where().SettingsFile(), RealClock(), drives);
  {
    CSearchDlg dlg(setup, options);
    // The backup dialogs are made once, hidden, owned by the search window.
    backup::CImgBackupDlg imageBackup(&dlg, dlg.model(), backupContext, folder, options.languageIndex);
    backup::CAviBackupDlg aviBackup(&dlg, dlg.model(), backupContext, folder, options.languageIndex);
    dlg.model().AttachBackupDialogs(&imageBackup, &aviBackup);
    if (const bus::Handle h = dlg.WindowHandle()) {
      if (const Status s = instance.PublishWindow(h); !s.ok()) std::fprintf(stderr, "Search: %s\n", s.message().c_str());
    }
    QObject::connect(&dlg, &CSearchDlg::ended, &app, &QApplication::quit, Qt::QueuedConnection);
    dlg.show();
    app.exec();
    restart = dlg.model().restartRecorder();
  }
  if (restart) StartRecorder(recorder);
  return 0;
}

}  // namespace dvr::search
