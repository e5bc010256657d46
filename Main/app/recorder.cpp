#include "recorder.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/next_program.h"
#include "app/schedules.h"
#include "app/usb_box.h"
#include "board/director_factory.h"
#include "drives/drive_map.h"
#include "hardware/machine_hardware.h"
#include "instance/single_instance.h"
#include "live/live_messages.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "settings/system_sections.h"

namespace dvr::recorder {
namespace {

constexpr int kSignalLost = 301, kSignalBack = 302;
constexpr int kConnListTimeoutMs = 3000;
// Lines of settings changes shown at once; the rest are in the event log.
constexpr size_t kShownChanges = 8;

}  // namespace

std::string MissingSettingsText(const std::string& why) {
  return "The recorder cannot start: " + why + ".\nSetup starts now, so that the settings can be made.";
}

std::string SettingsChangedText(const std::vector<std::string>& changes) {
  std::string text = "Settings the recorder cannot use as they are were changed for this start:";
  for (size_t i = 0; i < changes.size() && i < kShownChanges; ++i) text += "\n- " + changes[i];
  if (changes.size() > kShownChanges)
    text += "\n(and " + std::to_string(changes.size() - kShownChanges) + " more, in the event log)";
  text += "\nSetup can set them again.";
  return text;
}

CRecorder::CRecorder(RecorderView& view, Options options)
    : view_(view),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &RealClock()),
      where_(CurrentSettingsLocation(options_.folder.string())),
      end_({[this](int v) { return WriteAutoExecute(v); }, [this](bool on) { view_.EnableWindows(on); },
            [this] { view_.HideWindows(); }, [this] { view_.CloseWindow(); },
            [this](const std::string& why) { HandOverRefused(why); },
            [this](uint8_t end_type) { return ReserveNext(end_type); }, [this] { nextLock_.reset(); }}) {}

CRecorder::~CRecorder() { Teardown(); }

void CRecorder::Message(const std::string& text) { view_.ShowMessage(text); }

Status CRecorder::WriteAutoExecute(int value) {
  ProfileFile f(where_.SettingsFile());
  const Status s = WriteAutoExcute(f, value);
  if (!s.ok()) std::fprintf(stderr, "Main: AutoExcute not written: %s\n", s.message().c_str());
  return s;
}

void CRecorder::HandOverRefused(const std::string& why) {
  WriteLogText(why);
  view_.ShowNotice(why);
}

Status CRecorder::ReserveNext(uint8_t end_type, bool* running) {
  const std::string_view name = InstanceNameOfEnd(end_type);
  if (name.empty() || (nextLock_ && nextName_ == name)) return Status::Ok();
  // Not asked to come to the front: the recorder says why it stays. Nothing
  // is waited for either (the timer's tick asks this): only the recorder
  // hands these locks on, so one held without its byte is no start of ours.
  auto lock = std::make_unique<SingleInstance>(SingleInstance::Acquire(name, [](pid_t) {}, 0));
  if (!lock->acquired()) {
    if (running) *running = lock->another_running();
    if (!lock->another_running()) return lock->status();
    return Status::Error(std::string(end_type == kEndSetup ? "Setup" : "Search") + " is running already");
  }
  nextLock_ = std::move(lock);
  nextName_ = name;
  return Status::Ok();
}

SingleInstance* CRecorder::NextProgramLock() {
  return end_.ended() && nextLock_ && nextName_ == InstanceNameOfEnd(end_.endType()) ? nextLock_.get() : nullptr;
}

void CRecorder::RunBackupSchedule(const SYSTEMTIME& now) {
  bool searchRuns = false;
  ReserveNext(kEndSearch, &searchRuns);
  if (searchRuns) {
    if (!backupWait_) {
      WriteLogText(kBackupWaitsText);
      backupWait_ = now;
      // Kept beside the recorder too, for the recorder that follows a hand-over.
      backupWaitKept_ = WriteBackupWait(RootRunDir(), now);
    }
    return;
  }
  // Gone from the file before the hand-over: the recorder that Search starts
  // after the backup must not find it.
  const std::optional<SYSTEMTIME> waited = backupWait_;
  if (waited) {
    if (const Status s = RemoveBackupWait(RootRunDir()); !s.ok()) WriteLogText(s.message() + ".");
  }
  backupWait_.reset();
  if (end_.End(kEndSearch, 2)) {
    if (waited) WriteLogText(BackupWaitDoneText(*waited, now));
  } else if (!end_.ended()) {
    backupRefused_.Note(now);  // the hour's next tick does not ask again
  }
}

bool CRecorder::Create() {
  if (!LoadSettings(where_, settings_, &loaded_)) {
    // Why the recorder ends is shown and waited for, then Setup starts;
    // unless the session ended meanwhile (SIGTERM closes the box).
    Message(loaded_.imageBoxError ? loaded_.error : MissingSettingsText(loaded_.error));
    if (!end_.ended()) end_.EndForMissingSettings();
    return false;
  }
  if (options_.installDevices) options_.installDevices();
  else hardware::InstallMachineHardware();
  // The window's endpoint comes first: the USB capture library posts its
  // notices to the handle the engine hands it.
  OpenWindowEndpoint();
  if (!CreateEngine()) {  // "Board Not Found" / "Board Detail Error": nothing starts
    end_.MarkStartFailed();
    return false;
  }
  FindTvOutBoard();
  DisableRatelessCameras(settings_, 16);
  // Capture rates the board cannot carry are lowered now that its converter
  // groups are known, and reported with the values the load brought into range.
  for (std::string& line : engine::FitCaptureRatesToBoard(settings_, *director_, usbBox_))
    loaded_.changes.push_back(std::move(line));
  for (const std::string& line : loaded_.changes) std::fprintf(stderr, "Main: settings: %s\n", line.c_str());
  // What the console saves later is told from the records as they are now.
  saved_ = LoadedSetup{std::make_unique<SetupRecords>(settings_), {}};
  for (int c = 0; c < 16; ++c) {
    cams_.enabled[c] = usbBox_ || settings_.camera[c].enabled != 0;
    cams_.signal[c] = true;
  }
  texts_ = LoadLogTexts(options_.folder, options_.languageIndex);
  if (settings_.common.loggingOn) {
    daily_ = std::make_unique<CDailyLog>(DrivePath('C') / "VelMarDvrLog", loaded_.logDays, clock_->LocalTime());
    motion_ = std::make_unique<MotionLogger>([this](int cam) { Later([this, cam] { OnMotionLine(cam); }); });
    motion_->Start();
    WriteLog(201, 0);
    // What the settings load had to bring into range stays on record.
    for (const std::string& line : loaded_.changes) WriteLogText("Settings: " + line);
  }
  TakeUpBackupWait();
  if (!loaded_.changes.empty()) view_.ShowNotice(SettingsChangedText(loaded_.changes));
  return true;
}

void CRecorder::TakeUpBackupWait() {
  const std::filesystem::path run = RootRunDir();
  const SYSTEMTIME now = clock_->LocalTime();
  const KeptBackupWait kept = FindBackupWait(run, now);
  if (!kept.found) return;
  std::string why = kept.voided;
  if (why.empty())
    why = usbBox_ ? "the USB capture box runs no backup schedule" : BackupWaitVoided(settings_.backup, *kept.due);
  if (!why.empty()) {
    WriteLogText(BackupWaitDroppedText(kept.due, now, why));
    if (const Status s = RemoveBackupWait(run); !s.ok()) WriteLogText(s.message() + ".");
    return;
  }
  // Begun by an earlier recorder (said then); it goes on here as if this one
  // had noted it.
  WriteLogText(BackupWaitTakenUpText(*kept.due, now));
  backupWait_ = kept.due;
}

bool CRecorder::CreateEngine() {
  board::DirectorRef director = board::CreateDirector();
  if (!director.ok()) {
    Message("Board Not Found");
    return false;
  }
  director_ = &*director;
  paths_ = std::make_unique<DirectoryStorePaths>(MachineRoot());
  ring_ = std::make_unique<SettingsRingFile>(where_.SettingsFile());
  engine::CDeviceManager::Services services{*clock_,
                                            *this,
                                            settings_,
                                            *director_,
                                            board::GetBoardType(),
                                            board::GetPciNumber(),
                                            *paths_,
                                            *ring_,
                                            endpoint_ ? endpoint_->handle() : 0,
                                            {}};
  usbBox_ = board::GetBoardType() == board::kTypePortix;
  engine_ = std::make_unique<engine::CDeviceManager>(services);
  engine_->UseProcessAudioSources();  // the audio board or sound card the settings name
  if (!engine_->FindBoards()) {
    Message("Board Not Found");
    return false;
  }
  if (!engine_->OpenBoardDriver()) {
    Message("Board Detail Error");
    return false;
  }
  return true;
}

// A TV-out board takes the live picture: the capture threads stop drawing
// into the overlay, and the board gets the division, colours and channel.
void CRecorder::FindTvOutBoard() {
  tvLibrary_ = board::MakeZepTvOutLibrary();
  tvOut_ = std::make_unique<board::CTvOutBoard>(*tvLibrary_, *clock_);
  if (!tvOut_->FindTvOutBoard()) {
    tvOut_.reset();
    tvLibrary_.reset();
    return;
  }
  colourFile_ = console::ColourFilePath();
  engine_->SetTvOutBoardPresent(true);
}

// The window's bus endpoint: the server link and a second start's request to
// come to the front both reach the recorder through it. It is served on a
// thread of its own, so that the server's DONE hands over the next live frame
// however busy the window is; what is for the window goes on to its thread.
void CRecorder::OpenWindowEndpoint() {
  Status s;
  endpoint_ = bus::Endpoint::Create(RuntimeDir(), &s);
  if (!endpoint_) {
    std::fprintf(stderr, "Main: %s\n", s.message().c_str());
    return;
  }
  const bus::Handler handler = [this](const bus::BusMessage& m) { return HandleBusMessage(m); };
  if (!endpoint_->ServeOnOwnThread(handler)) endpoint_->SetHandler(handler);  // then the window serves it
}

int64_t CRecorder::HandleBusMessage(const bus::BusMessage& m) {
  // The USB capture library lives in this process: its notices come from no other.
  if (m.msg == kPortixNotifyMessage) {
    const auto code = static_cast<uint32_t>(m.wparam);
    if (m.pid == ::getpid()) Later([this, code] { OnPortixNotify(code); });
    return 1;
  }
  if (m.msg == kRaiseInstanceMessage) {
    Later([this] { view_.Raise(); });
    return 1;
  }
  // The search program closing us before a backup: the end of the session.
  if (m.msg == live::WM_CLOSE) {
    Later([this] { OnQueryEndSession(); });
    return 0;
  }
  int64_t result = 1;
  live::CLiveLink* link = busLink_.load();
  if (link && link->HandleMessage(m, &result)) return result;
  return 0;
}

board::PortixFunctions* CRecorder::portix() const {
  return usbBox_ && director_ ? board::GetDirectorFactory().Portix() : nullptr;
}

bool CRecorder::Start() {
  // The engine's messages of the start are kept and shown here, each waited
  // for, before the recorder goes on or ends: posted, they would come up
  // after the end had closed the window, and vanish with the program.
  {
    std::lock_guard<std::mutex> g(startMessagesLock_);
    collectStartMessages_ = true;
  }
  starting_ = true;
  const bool started = StartDevices();
  std::vector<std::string> messages;
  {
    std::lock_guard<std::mutex> g(startMessagesLock_);
    collectStartMessages_ = false;
    messages.swap(startMessages_);
  }
  for (const std::string& text : messages) {
    if (end_.ended()) break;  // the session ended while a box was up
    Message(text);
  }
  starting_ = false;
  if (!started) {
    end_.MarkStartFailed();
    if (!end_.ended()) end_.End(kEndRecorder, 0);
    return false;
  }
  if (end_.ended()) return false;
  if (usbBox_ && director_) {
    director_->BoardTableSet(UsbBoxTableFor(settings_));
    director_->BoardStart();
  }
  return true;
}

bool CRecorder::StartDevices() {
  engine::CDeviceManager::StartContext ctx;
  ctx.channelCount = 16;
  ctx.boxes.info = settings_.imagebox;
  ctx.boxes.boxList = loaded_.boxList;
  // The live overlay, drawn by the capture threads (by the TV-out board when
  // there is one, and then never double size).
  const bool doubleSize = !tvOut_ && settings_.common.overlayDouble != 0;
  overlay_ = std::make_unique<COverlayWnd>(settings_.common.videoStandard == 0, doubleSize);
  overlay_->SetShowListener([this] { Later([this] { view_.OnOverlayShow(); }); });
  if (overlay_->Open()) {
    engine_->SetOverlay(overlay_.get());
    if (settings_.common.express) overlay_->StartUpdateThread();
  } else {
    overlay_.reset();
  }
  if (!engine_->StartAudio(std::move(ctx))) return false;
  // Each camera's live volume as it was last set ("LiveVolume", 0 reads as 22).
  if (audio::CAudioChannels* audio = engine_->audio()) {
    const ProfileFile settings(where_.SettingsFile());
    for (int c = 0; c < 16; ++c) audio->SetStoredLiveVolume(c, ReadLiveVolume(settings, c));
  }
  view_.OnAudioStarted(engine_->audioRunning());
  if (!engine_->StartVideo()) return false;
  if (settings_.common.serverOn) StartServerLink();
  return true;
}

void CRecorder::StartServerLink() {
  if (!endpoint_) {
    Message("Server Program isn't running");
    return;
  }
  live::CLiveLink::Options lo;
  lo.server_program = SiblingProgram("Server");
  lo.clock = clock_;
  link_ = std::make_unique<live::CLiveLink>(*endpoint_, lo);
  link_->SetRemotePtzHandler([this](uint32_t command) { Later([this, command] { view_.OnRemotePtz(command); }); });
  busLink_ = link_.get();
  const Status started = link_->StartServerLink();
  if (!started.ok()) Message(started.message());
  liveSink_ = std::make_unique<LiveLinkSink>(*link_);
  engine_->SetLiveSink(liveSink_.get());
  // A dial-up line gives the server a moment to set up before frames come.
  if (settings_.common.networkLine >= 1) clock_->SleepMs(1000);
}

// First tick: open the board, give it the division, its colours (the colour
// file, created with defaults when missing) and the overlay surface.
void CRecorder::StartTvOutBoard(int division_kind, int start_camera) {
  if (!tvOut_) return;
  if (!tvOut_->OpenTvOutBoard(settings_.common.videoStandard))
    std::fprintf(stderr, "Main: the TV-out board could not be opened\n");
  tvOut_->SetTvOutLayout(division_kind, static_cast<uint32_t>(start_camera));
  console::LoadOrCreateTvOutColours(colourIni_, colourFile_, [this](int kind, int camera, uint8_t value) {
    if (tvOut_) tvOut_->SetTvOutColor(kind, static_cast<uint32_t>(camera), value);
  });
  if (overlay_) tvOverlayStarted_ = tvOut_->StartTvOverlay(*overlay_);
  if (!tvOverlayStarted_) std::fprintf(stderr, "Main: the TV-out board's overlay did not start\n");
}

void CRecorder::Tick() {
  started_.ReapEnded();
  // A tick while the start shows its messages waits for the start.
  if (torn_ || end_.ended() || starting_) return;
  const SYSTEMTIME now = clock_->LocalTime();
  if (!usbBox_ && RestartDue(settings_.common, now)) end_.End(kEndRestart, 0);
  if (!usbBox_ && (backupWait_ || (BackupDue(settings_.backup, now) && !backupRefused_.Covers(now))))
    RunBackupSchedule(now);
  if (link_) {
    if (const auto why = link_->TakeServerEnd()) {
      std::fprintf(stderr, "Main: %s\n", why->c_str());
      WriteLogText(*why);
    }
  }
  if (end_.ended() || !engine_ || usbBox_) return;
  lastMask_ = engine_->GetCameraSignalMask();
  CheckVideoLoss(lastMask_);
  engine_->KickWatchdog();
}

void CRecorder::CheckVideoLoss(uint16_t mask) {
  bool anyLost = false, changed = false;
  for (int c = 0; c < 16; ++c) {
    const bool hideIcon = settings_.camera[c].forceNoSignal == 1;
    const bool signal = (mask & (1u << c)) && !hideIcon;
    if (!cams_.enabled[c] || signal == cams_.signal[c]) continue;
    WriteLog(signal ? kSignalBack : kSignalLost, c + 1);
    if (link_) link_->SendServerMessage(signal ? kSignalBack : kSignalLost, c + 1);
    cams_.signal[c] = signal;
    anyLost |= !signal;
    changed = true;
    view_.OnVideoLoss(c, !signal);
  }
  if (anyLost) {
    engine_->SetVideoLossAlarm(true);
    view_.Beep();
  }
  if (changed) view_.OnSignalsChanged();
}

void CRecorder::End(uint8_t end_type, int auto_excute) { end_.End(end_type, auto_excute); }

void CRecorder::OnQueryEndSession() {
  if (end_.ended()) return;
  end_.End(kEndRecorder, 0);
}

void CRecorder::OnPortixNotify(uint32_t code) {
  if (torn_ || end_.ended()) return;
  const PortixNoticeAction a = PortixNotice(code);
  if (a.endRecorder) view_.ShowShutdownChoice(3);  // "Program Exit"
  if (a.message) Message(a.message);
  if (a.stopBoard) {
    std::fprintf(stderr, "==== PORTIX_REMOVED ==== \n");
    if (director_) director_->BoardStop();
  }
  if (a.endRecorder) end_.End(kEndRecorder, 0);  // the shutdown window's OK
}

void CRecorder::SetManualRecord(bool on) {
  if (engine_) engine_->SetManualRecord(on);
}

void CRecorder::ShowOnTvOut(int camera) {
  if (engine_) engine_->SetTvOut(camera);
  if (tvOut_) tvOut_->SelectTvOutChannel(static_cast<uint32_t>(camera));
}

void CRecorder::SetOverlayLayout(const std::array<bool, 16>& on_page, int layout, int first, int end) {
  if (overlay_) overlay_->SetLayout(on_page, layout, first, end);
}

void CRecorder::ShowTvOutLayout(int kind, int start_camera) {
  if (tvOut_) tvOut_->SetTvOutLayout(kind, static_cast<uint32_t>(start_camera));
}

std::filesystem::path CRecorder::TvOutColourFile() const {
  return colourFile_.empty() ? console::ColourFilePath() : colourFile_;
}

console::TvOutColours CRecorder::ReadTvOutColors(int camera) {
  if (camera < 0 || camera > 15) return {};
  return console::ReadTvOutColors(colourIni_, TvOutColourFile(), camera);
}

void CRecorder::ApplyTvOutColor(int kind, int value, int camera) {
  if (tvOut_ && camera >= 0 && camera <= 15)
    tvOut_->SetTvOutColor(kind, static_cast<uint32_t>(camera), static_cast<uint8_t>(value));
}

void CRecorder::WriteTvOutColor(int kind, int value, int camera) {
  if (camera < 0 || camera > 15) return;
  console::WriteTvOutColor(colourIni_, TvOutColourFile(), kind, value, camera);
}

Status CRecorder::RequestConnList(net::ConnListInfo (&table)[net::kSlotCount]) {
  if (!link_) return Status::Error("the network server is not running");
  return link_->RequestConnList(table, kConnListTimeoutMs);  // bounded
}

void CRecorder::StartSearch() {
  WriteAutoExecute(0);
  pid_t pid = 0;
  const std::filesystem::path exe = SiblingProgram("Search");
  const Status s = SpawnProgram(exe, {}, SpawnOptions{exe.parent_path()}, &pid);
  if (!s.ok()) std::fprintf(stderr, "Main: Search not started: %s\n", s.message().c_str());
  else started_.Add(pid);
}

void CRecorder::StartBackupViewer() {
  const std::filesystem::path exe = SiblingProgram("Viewer");
  pid_t pid = 0;
  if (std::filesystem::exists(exe) && SpawnProgram(exe, {}, SpawnOptions{exe.parent_path()}, &pid).ok())
    started_.Add(pid);
}

Status CRecorder::SaveAccounts() { return SaveAccountChanges(settings_, saved_, where_); }

// Without audio channels the engine keeps no volumes: the start value stands.
int CRecorder::LiveVolume(int camera) {
  audio::CAudioChannels* a = engine_ ? engine_->audio() : nullptr;
  return a ? a->LiveVolume(camera) : audio::kStartVolume;
}

int CRecorder::CaptureVolume(int camera) {
  audio::CAudioChannels* a = engine_ ? engine_->audio() : nullptr;
  return a ? a->CaptureVolume(camera) : audio::kStartVolume;
}

void CRecorder::SetLiveStatus(int camera, int on) {
  if (engine_) engine_->SetLiveStatus(camera, on != 0);
}

void CRecorder::SetLiveVolume(int camera, int value) {
  if (!engine_) return;
  engine_->SetLiveVolume(camera, value);
  ProfileFile settings(where_.SettingsFile());
  if (const Status s = WriteLiveVolume(settings, camera, value); !s.ok())
    std::fprintf(stderr, "Main: the live volume was not kept: %s\n", s.message().c_str());
}

void CRecorder::SetCaptureVolume(int camera, int value) {
  if (engine_) engine_->SetCaptureVolume(camera, value);
}

void CRecorder::Later(std::function<void()> call) {
  if (!options_.post) return;
  options_.post([this, call = std::move(call)] {
    if (!torn_) call();
  });
}

void CRecorder::PostRecordEvent(uint32_t wparam, int64_t lparam) {
  // The engine's notice (kind x 256 + camera, value) becomes the view's call.
  const uint32_t kind = wparam & ~0xFFu;
  const int camera = static_cast<int>(wparam & 0xFF) & 15;
  switch (kind) {
    case engine::kNoticeEventMarked:
      Later([this, camera, lparam] { view_.OnEventMarked(camera, static_cast<int>(lparam)); });
      break;
    case engine::kNoticeAlarmFlag: Later([this, lparam] { view_.OnAlarmOutput(lparam != 0); }); break;
    case engine::kNoticeWriting: Later([this, lparam] { view_.OnDiskWriting(lparam != 0); }); break;
    case engine::kNoticeBoxOpened:
      Later([this, lparam] { view_.OnFreeBoxes(static_cast<uint32_t>(lparam)); });
      break;
    default: break;  // the frame notice shows nothing
  }
}

void CRecorder::Log(int code, int camera) {
  Later([this, code, camera] { WriteLog(code, camera); });
}

void CRecorder::ShowMessage(std::string_view text) {
  {
    std::lock_guard<std::mutex> g(startMessagesLock_);
    if (collectStartMessages_) {
      startMessages_.emplace_back(text);
      return;
    }
  }
  Later([this, s = std::string(text)] { Message(s); });
}

void CRecorder::LogText(std::string_view text) {
  // The start's own lines (the store's start check says each mend before it
  // does it) reach the log file before the start goes on: a recorder killed
  // in the middle of the check leaves what it was mending on record.
  if (std::this_thread::get_id() == owner_ && starting_) return WriteLogText(std::string(text));
  Later([this, s = std::string(text)] { WriteLogText(s); });
}

void CRecorder::Trace(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void CRecorder::ShowLine(int colour, const std::string& line) {
  view_.OnLogLine(colour, line);
  if (daily_) daily_->Write(clock_->LocalTime(), line);
}

void CRecorder::WriteLog(int code, int number) {
  if (!settings_.common.loggingOn) return;
  const std::optional<LogCode> c = FindLogCode(code);
  if (!c) return;
  if (code == engine::kLogMotion) {
    if (motion_) motion_->Mark(number);
    return;
  }
  const SYSTEMTIME now = clock_->LocalTime();
  ShowLine(c->colour, ComposeLogLine(now, texts_[c->line], c->hasNumber ? std::optional<int>(number) : std::nullopt));
}

void CRecorder::OnMotionLine(int camera_number) {
  ShowLine(3, ComposeLogLine(clock_->LocalTime(), texts_[1], camera_number));
}

void CRecorder::WriteLogText(const std::string& text) {
  if (!settings_.common.loggingOn) return;
  ShowLine(10, ComposeTextLine(clock_->LocalTime(), text));
}

void CRecorder::DropBackupWaitAtEnd() {
  if (!backupWait_) return;
  const bool handedOver = end_.ended() && (end_.endType() == kEndSetup || end_.endType() == kEndSearch);
  if (handedOver && backupWaitKept_.ok()) return;  // the next recorder takes it up
  WriteLogText(BackupWaitDroppedText(
      backupWait_, clock_->LocalTime(), handedOver ? "it could not be kept for the recorder to come: " + backupWaitKept_.message()
                               : std::string("the recorder ended")));
  if (const Status s = RemoveBackupWait(RootRunDir()); !s.ok()) WriteLogText(s.message() + ".");
  backupWait_.reset();
}

void CRecorder::Teardown() {
  if (torn_) return;
  torn_ = true;  // notices still posted are dropped from here on
  // The board stops reading the overlay surface before the surface and the
  // board's handle go.
  if (tvOut_ && tvOverlayStarted_) tvOut_->StopTvOverlay();
  tvOverlayStarted_ = false;
  if (tvOut_) tvOut_->CloseTvOutBoard();
  if (engine_) {
    engine_->StopCaptureThreads();
    engine_->SetLiveSink(nullptr);
  }
  if (link_) link_->StopServerLink();
  engine_.reset();  // closes the box and keeps the ring state
  endpoint_.reset();  // its thread, which reaches the link, ends first
  busLink_ = nullptr;
  link_.reset();
  liveSink_.reset();
  overlay_.reset();
  DropBackupWaitAtEnd();
  switch (end_.endType()) {
    case kEndRestart: WriteLog(204, 0); break;
    case kEndShutdown: WriteLog(203, 0); break;
    case kEndRecorder: WriteLog(202, 0); break;
    default: break;
  }
  tvOut_.reset();
  tvLibrary_.reset();
  if (motion_) motion_->Stop();
  motion_.reset();
  if (daily_) daily_->Close();
  daily_.reset();
}

}  // namespace dvr::recorder
