#include "main_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/live_view.h"
#include "app/log_list.h"
#include "app/schedules.h"
#include "app/usb_box.h"
#include "board/director_factory.h"
#include "bus/bus_notifier.h"
#include "instance/single_instance.h"
#include "drives/drive_map.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "ptz/ptz_cameras.h"
#include "ptz/ptz_window.h"
#include "settings/channel_value.h"
#include "settings/ptz_info.h"
#include "settings/system_sections.h"
#include "store/image_box_store.h"
#include "windows/connect_list.h"
#include "windows/connect_list_window.h"
#include "ui/keyboard_edit.h"
#include "live/live_messages.h"
#include "ui/message_box.h"
#include "windows/main_layout.h"
#include "windows/main_skin_view.h"
#include "windows/panel_windows.h"
#include "windows/panel_windows_qt.h"
#include "windows/user_windows.h"

namespace dvr::recorder {
namespace {

constexpr int kSignalLost = 301, kSignalBack = 302;
constexpr int kConnListTimeoutMs = 3000;
// The program's version, shown in the corner of the skin.
constexpr int kVersionMajor = 1, kVersionMinor = 0, kVersionBuild = 0;

// The side panel that the manual record and PTZ windows share, in the main
// window's client area.
const QRect kPanelRect(870, 464, 150, 126);

console::MainControl Control(console::MainControl base, int k) {
  return static_cast<console::MainControl>(static_cast<int>(base) + k);
}

}  // namespace

CMainDlg::CMainDlg(const Options& options)
    : QWidget(nullptr),
      options_(options),
      clock_(options.clock ? options.clock : &RealClock()),
      where_(CurrentSettingsLocation(options.folder.string())),
      end_({[this](int v) { WriteAutoExecute(v); }, [this](bool on) { EnableWindows(on); },
            [this] {
              if (liveView_) liveView_->hide();
              hide();
            },
            [this] { QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection); }}),
      owner_(this, this) {
  setWindowTitle("MAIN");
  setFixedSize(console::kMainWidth, console::kMainHeight);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The registry value "Channel" is kept only when it is 4.
  channelValue_ = ReadChannelValue();
}

CMainDlg::~CMainDlg() { Teardown(); }

void CMainDlg::ShowMessage(const std::string& text) { ui::ShowMessageBox(this, "Main", text, "MAIN"); }

void CMainDlg::WriteAutoExecute(int value) {
  ProfileFile f(where_.SettingsFile());
  const Status s = WriteAutoExcute(f, value);
  if (!s.ok()) std::fprintf(stderr, "Main: AutoExcute not written: %s\n", s.message().c_str());
}

bool CMainDlg::Create() {
  if (!LoadSettings(where_, settings_, &loaded_)) {
    if (loaded_.imageBoxError) ShowMessage("Image Box Error");
    std::fprintf(stderr, "Main: %s; the settings must be made first\n", loaded_.error.c_str());
    end_.EndForMissingSettings();
    return false;
  }
  for (const std::string& line : loaded_.changes) std::fprintf(stderr, "Main: settings: %s\n", line.c_str());
  if (!CreateEngine()) {  // "Board Not Found" / "Board Detail Error": nothing starts
    end_.MarkStartFailed();
    return false;
  }
  FindTvOutBoard();
  DisableRatelessCameras(settings_, 16);
  for (int c = 0; c < 16; ++c) {
    cams_.enabled[c] = usbBox_ || settings_.camera[c].enabled != 0;
    cams_.signal[c] = true;
  }
  division_.ResetSwitchStart();
  BuildWindows();
  OpenWindowEndpoint();
  // Centred on the first of several side-by-side screens.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    const console::Rect r = console::MainWindowRect(g.width(), g.height());
    move(g.x() + r.x, g.y() + r.y);
  }
  ApplyCommonSettings();
  texts_ = LoadLogTexts(options_.folder, options_.languageIndex);
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  timer_.start(200);
  connect(&repaint_, &QTimer::timeout, this, [this] {
    if (liveView_) liveView_->update();
  });
  repaint_.start(100);
  if (settings_.common.loggingOn) {
    daily_ = std::make_unique<CDailyLog>(DrivePath('C') / "VelMarDvrLog", loaded_.logDays, clock_->LocalTime());
    motion_ = std::make_unique<MotionLogger>([this](int cam) {
      QMetaObject::invokeMethod(this, [this, cam] { OnMotionLine(cam); }, Qt::QueuedConnection);
    });
    motion_->Start();
    WriteLog(201, 0);
    // What the settings load had to bring into range stays on record.
    for (const std::string& line : loaded_.changes) LogText("Settings: " + line);
  }
  qApp->installEventFilter(this);
  return true;
}

// The window's bus endpoint: the server link and a second start's request to
// come to the front both reach the recorder through it.
void CMainDlg::OpenWindowEndpoint() {
  Status s;
  endpoint_ = bus::Endpoint::Create(RuntimeDir(), &s);
  if (!endpoint_) {
    std::fprintf(stderr, "Main: %s\n", s.message().c_str());
    return;
  }
  busNotifier_ = new bus::BusNotifier(endpoint_.get(), this);
  endpoint_->SetHandler([this](const bus::BusMessage& m) -> int64_t {
    // The USB capture library lives in this process: its notices come from no other.
    if (m.msg == kPortixNotifyMessage) {
      if (m.pid == ::getpid()) OnPortixNotify(static_cast<uint32_t>(m.wparam));
      return 1;
    }
    if (m.msg == kRaiseInstanceMessage) {
      showNormal();
      raise();
      activateWindow();
      return 1;
    }
    // The search program closing us before a backup: the end of the session.
    if (m.msg == live::WM_CLOSE) {
      OnQueryEndSession();
      return 0;
    }
    int64_t result = 1;
    if (link_ && link_->HandleMessage(m, &result)) return result;
    return 0;
  });
}

bus::Handle CMainDlg::WindowHandle() const { return endpoint_ ? endpoint_->handle() : 0; }

bool CMainDlg::CreateEngine() {
  board::DirectorRef director = board::CreateDirector();
  if (!director.ok()) {
    ShowMessage("Board Not Found");
    return false;
  }
  director_ = &*director;
  paths_ = std::make_unique<DirectoryStorePaths>(MachineRoot());
  ring_ = std::make_unique<SettingsRingFile>(where_.SettingsFile());
  engine::CDeviceManager::Services services{*clock_,
                                            owner_,
                                            settings_,
                                            *director_,
                                            board::GetBoardType(),
                                            board::GetPciNumber(),
                                            *paths_,
                                            *ring_,
                                            0,
                                            {}};
  usbBox_ = board::GetBoardType() == board::kTypePortix;
  engine_ = std::make_unique<engine::CDeviceManager>(services);
  engine_->UseProcessAudioSources();  // the audio board or sound card the settings name
  if (!engine_->FindBoards()) {
    ShowMessage("Board Not Found");
    return false;
  }
  if (!engine_->OpenBoardDriver()) {
    ShowMessage("Board Detail Error");
    return false;
  }
  return true;
}

// A TV-out board takes the live picture: the capture threads stop drawing
// into the overlay, and the board gets the division, colours and channel.
void CMainDlg::FindTvOutBoard() {
  tvLibrary_ = board::MakeZepTvOutLibrary();
  tvOut_ = std::make_unique<board::CTvOutBoard>(*tvLibrary_, *clock_);
  if (!tvOut_->FindTvOutBoard()) {
    tvOut_.reset();
    tvLibrary_.reset();
    return;
  }
  colourFile_ = console::ColourFilePath();
  engine_->SetTvOutBoardPresent(true);
  division_.SetTvOutBoard(true);
}

// First tick, after the devices started: open the board, give it the
// division, its colours (the colour file, created with defaults when missing)
// and the overlay surface.
void CMainDlg::StartTvOutBoard() {
  if (!tvOut_) return;
  if (!tvOut_->OpenTvOutBoard(settings_.common.videoStandard))
    std::fprintf(stderr, "Main: the TV-out board could not be opened\n");
  tvOut_->SetTvOutLayout(division_.kind(), static_cast<uint32_t>(division_.current()));
  console::LoadOrCreateTvOutColours(colourIni_, colourFile_, [this](int kind, int camera, uint8_t value) {
    if (tvOut_) tvOut_->SetTvOutColor(kind, static_cast<uint32_t>(camera), value);
  });
  if (overlay_) tvOverlayStarted_ = tvOut_->StartTvOverlay(*overlay_);
  if (!tvOverlayStarted_) std::fprintf(stderr, "Main: the TV-out board's overlay did not start\n");
}

std::filesystem::path CMainDlg::TvOutColourFile() const {
  return colourFile_.empty() ? console::ColourFilePath() : colourFile_;
}

console::TvOutColours CMainDlg::ReadTvOutColors(int camera) {
  if (camera < 0 || camera > 15) return {};
  return console::ReadTvOutColors(colourIni_, TvOutColourFile(), camera);
}

void CMainDlg::ApplyTvOutColor(int kind, int value, int camera) {
  if (tvOut_ && camera >= 0 && camera <= 15)
    tvOut_->SetTvOutColor(kind, static_cast<uint32_t>(camera), static_cast<uint8_t>(value));
}

void CMainDlg::WriteTvOutColor(int kind, int value, int camera) {
  if (camera < 0 || camera > 15) return;
  console::WriteTvOutColor(colourIni_, TvOutColourFile(), kind, value, camera);
}

void CMainDlg::BuildWindows() {
  console::CMainSkinView::Options so;
  so.folder = options_.folder;
  so.languageIndex = options_.languageIndex;
  so.channel = channelValue_;
  so.tvOut = tvOut_ != nullptr;
  so.usbBox = usbBox_;
  skin_ = new console::CMainSkinView(this, so);
  skin_->setGeometry(0, 0, console::kMainWidth, console::kMainHeight);
  skin_->DrawVersion(kVersionMajor, kVersionMinor, kVersionBuild);
  skin_->LoadLogo(FindNoCase(options_.folder, "Logo.bmp"));
  std::array<bool, 16> audioOn{};
  for (int c = 0; c < 16; ++c) audioOn[c] = settings_.camera[c].audioOn != 0;
  sound_ = std::make_unique<CSoundGlue>(skin_, settings_.common.audioSource, usbBox_, audioOn, where_.SettingsFile());
  sound_->SetEngine(engine_.get());

  // The live view sits where the skin leaves room for it.
  const console::Rect main = console::MainWindowRect(console::kMainWidth, console::kMainHeight);
  const console::Rect lv = console::LiveViewRect(false, false, console::kMainWidth, console::kMainHeight);
  liveView_ = new CLiveViewDlg(this, cams_, options_.folder);
  liveView_->SetTvOutBoard(tvOut_ != nullptr);
  liveView_->setGeometry(lv.x - main.x, lv.y - main.y, lv.width, lv.height);
  LiveViewStyle style;
  style.titles = settings_.common.showTitles;
  style.numbers = settings_.common.showCameraNumbers;
  style.eventIcon = settings_.common.showEventIcon;
  style.titleColour = settings_.backup.titleColour;
  style.numberColour = settings_.backup.numberColour;
  for (int c = 0; c < 16; ++c) {
    style.cameraTitles[c] = std::string(settings_.camera[c].title, strnlen(settings_.camera[c].title, 128));
    style.hideIcon[c] = settings_.camera[c].forceNoSignal != 0;
  }
  liveView_->SetStyle(style);
  liveView_->onClick = [this](ClickKind k, int cam) { OnLiveClick(static_cast<int>(k), cam); };
  liveView_->onEmptyClick = [this] { ToggleFullScreen(); };
  liveView_->show();

  logList_ = new CLogListBox(this);
  const QRect lr = skin_->logListRect();
  logList_->setGeometry(lr.isValid() ? lr : QRect(878, 600, 140, 160));

  // Console windows, created hidden.
  shutdownPanel_ = std::make_unique<console::ShutdownPanel>(*this);
  shutdown_ = new console::CShutdownDlg(this, *shutdownPanel_, *this, options_.folder, options_.languageIndex);
  shutdown_->hide();
  ptzAvailable_ = ptz::PtzAvailable(ptz::LoadPtzCameras(ptz::PtzInfoPath()));
  if (ptzAvailable_) CreatePtzWindow();
  manualPanel_ = std::make_unique<console::ManualRecordPanel>(*this, ptzAvailable_);
  manualDlg_ = new console::CManualRecordDlg(this, *manualPanel_, options_.folder, false, options_.languageIndex);
  manualDlg_->setWindowFlags(Qt::Widget);
  manualDlg_->setGeometry(kPanelRect);
  manualDlg_->hide();
  ShowPanelWindow(panelChoice_);
  users_ = std::make_unique<console::UsersConsole>(settings_.account, settings_.common, *this, options_.languageIndex);
  keyboard_ = std::make_unique<console::OnScreenKeyboard>();
  userWindows_ = new console::UserWindowSet(this, *users_, *this, options_.folder, options_.languageIndex, keyboard_.get());
  connect(userWindows_, &console::UserWindowSet::shutdownWanted, this, [this] { shutdown_->show(); });
  connectList_ = new console::CConnectListDlg(this, *this, options_.folder, options_.languageIndex);
  connectList_->hide();

  using console::MainControl;
  auto on = [this](MainControl c, auto f) {
    if (auto* b = skin_->button(c)) connect(b, &QAbstractButton::clicked, this, f);
  };
  for (int k = 0; k < 16; ++k)
    on(Control(MainControl::Camera1, k), [this, k] {
      if (cams_.usable(k)) division_.SelectCamera(k, Now());
    });
  for (int k = 0; k < 9; ++k)
    on(Control(MainControl::Division0, k), [this, k] {
      // "Division 1" also ends clicking back to a multi-pane layout.
      if (console::kDivisionKindOfButton[k] == 0 && liveView_) liveView_->SetLastMultiLayout(1);
      division_.SelectDivision(console::kDivisionKindOfButton[k], Now());
    });
  on(MainControl::Switching, [this] { division_.ToggleSwitching(Now()); });
  on(MainControl::Exit, [this] {
    bool showShutdown = false;
    users_->OnExit(settings_.common.passwordAtExit != 0, &showShutdown);
    userWindows_->Sync();
    if (showShutdown) shutdown_->show();
  });
  on(MainControl::Setup, [this] { userWindows_->OnSetup(); });
  on(MainControl::UserInfo, [this] { userWindows_->OnUserInfo(); });
  on(MainControl::Search, [this] { OnSearch(); });
  on(MainControl::BackUp, [this] { end_.End(kEndSearch, 1); });
  on(MainControl::BackupViewer, [this] { OnBackupViewer(); });
  on(MainControl::ConnectList, [this] { OnConnectList(); });
  on(MainControl::UsbConnectList, [this] { OnConnectList(); });
  on(MainControl::Min, [this] { showMinimized(); });
  // Shown only with a TV-out board; the window lives while it runs.
  on(MainControl::ColorSet, [this] {
    console::CColorAdjustDlg adjust(this, *this, options_.folder, options_.languageIndex);
    adjust.exec();
  });
}

void CMainDlg::CreatePtzWindow() {
  ptz::PtzContext context;
  context.clock = clock_;
  // A port that cannot be opened is told; the window goes on without it.
  context.warn = [this](const std::string& text, const std::string& caption) {
    ui::ShowMessageBox(this, "Main", text, caption, ui::MessageIcon::Warning);
  };
  ptzDlg_ = new console::CPtzDlg(this, *this, options_.folder, usbBox_, options_.languageIndex, std::move(context));
  ptzDlg_->setWindowFlags(Qt::Widget);
  ptzDlg_->setGeometry(kPanelRect);
  ptzDlg_->hide();
  ptzDlg_->EnablePanelSwitch(ptzAvailable_ ? 1 : 0);
  ptzDlg_->SetManualRecordState(manual_ ? 1 : 0);
}

void CMainDlg::ShowPanelWindow(int choice) {
  panelChoice_ = choice;
  // Hide first: a PTZ window going away lets its held buttons go.
  if (ptzDlg_ && choice != 1) ptzDlg_->hide();
  if (manualDlg_ && choice != 0) manualDlg_->hide();
  if (manualDlg_) {
    manualDlg_->SetState(manual_ ? 1 : 0);
    if (choice == 0) manualDlg_->show();
  }
  if (ptzDlg_) {
    ptzDlg_->SetManualRecordState(manual_ ? 1 : 0);
    if (choice == 1) ptzDlg_->show();
  }
}

void CMainDlg::OnRemotePtz(uint32_t wparam) {
  if (torn_ || panelChoice_ == 0 || !ptzDlg_) return;
  ptzDlg_->OnRemoteCommand(wparam);
}

void CMainDlg::ApplyCommonSettings() {
  const CommonInfo& c = settings_.common;
  division_.Init(c.liveLayout % 10, c.cameraSwitching != 0, c.switchInterval, usbBox_);
  if (skin_) skin_->SetIndicator(1, c.serverOn);
  idle_.Apply(c.autoLock != 0, c.lockDelay, static_cast<uint64_t>(Now()));
  if (c.liveLayout > 9) ToggleFullScreen();
}

void CMainDlg::OnTimer() {
  if (torn_) return;
  const SYSTEMTIME now = clock_->LocalTime();
  if (skin_) skin_->UpdateClock(now);
  if (!firstTickDone_) {
    firstTickDone_ = true;
    StartRecorder();
    if (end_.ended()) return;
    StartTvOutBoard();
  }
  const int64_t ms = Now();
  for (int c = 0; c < 16; ++c)
    if (marks_[c] && ms >= markDue_[c]) {
      marks_[c] = false;
      liveView_->MarkEvent(c, 0);
    }
  if (!usbBox_ && RestartDue(settings_.common, now)) end_.End(kEndRestart, 0);
  if (!usbBox_ && BackupDue(settings_.backup, now)) end_.End(kEndSearch, 2);
  if (link_) {
    if (const auto why = link_->TakeServerEnd()) {
      std::fprintf(stderr, "Main: %s\n", why->c_str());
      LogText(*why);
    }
  }
  if (end_.ended() || !engine_ || usbBox_) return;
  const uint16_t mask = engine_->GetCameraSignalMask();
  division_.SetSignalMask(mask);
  CheckVideoLoss(mask);
  division_.SwitchStep(ms);
  engine_->KickWatchdog();
  if (sound_) sound_->OnTimer();
}

void CMainDlg::StartRecorder() {
  if (!StartDevices()) {
    end_.MarkStartFailed();
    end_.End(kEndRecorder, 0);
    return;
  }
  if (usbBox_ && director_) {
    director_->BoardTableSet(UsbBoxTableFor(settings_));
    director_->BoardStart();
  }
  division_.SelectDivision(division_.kind(), Now());
  division_.ResetSwitchDeadlines(Now());
}

bool CMainDlg::StartDevices() {
  engine::CDeviceManager::StartContext ctx;
  ctx.channelCount = 16;
  ctx.boxes.info = settings_.imagebox;
  ctx.boxes.boxList = loaded_.boxList;
  // The live overlay, drawn by the capture threads (by the TV-out board when
  // there is one, and then never double size).
  const bool doubleSize = !tvOut_ && settings_.common.overlayDouble != 0;
  overlay_ = std::make_unique<COverlayWnd>(settings_.common.videoStandard == 0, doubleSize);
  if (overlay_->Open()) {
    engine_->SetOverlay(overlay_.get());
    liveView_->SetOverlay(overlay_.get());
  } else {
    overlay_.reset();
  }
  if (!engine_->StartAudio(std::move(ctx))) return false;
  // Each camera's live volume as it was last set ("LiveVolume", 0 reads as 22).
  if (audio::CAudioChannels* audio = engine_->audio()) {
    const ProfileFile settings(where_.SettingsFile());
    for (int c = 0; c < 16; ++c) audio->SetStoredLiveVolume(c, ReadLiveVolume(settings, c));
  }
  if (sound_) sound_->OnDevicesStarted();
  if (!engine_->StartVideo()) return false;
  if (settings_.common.serverOn) {
    if (endpoint_) {
      live::CLiveLink::Options lo;
      lo.server_program = SiblingProgram("Server");
      lo.run_dir = RuntimeDir();
      link_ = std::make_unique<live::CLiveLink>(*endpoint_, lo);
      link_->SetRemotePtzHandler([this](uint32_t wparam) { OnRemotePtz(wparam); });
      const Status started = link_->StartServerLink();
      if (!started.ok()) ShowMessage(started.message());
      liveSink_ = std::make_unique<LiveLinkSink>(*link_);
      engine_->SetLiveSink(liveSink_.get());
      // A dial-up line gives the server a moment to set up before frames come.
      if (settings_.common.networkLine >= 1) clock_->SleepMs(1000);
    } else {
      ShowMessage("Server Program isn't running");
    }
  }
  return true;
}

void CMainDlg::OnPortixNotify(uint32_t code) {
  if (torn_ || end_.ended()) return;
  const PortixNoticeAction a = PortixNotice(code);
  if (a.endRecorder) shutdownPanel_->Choose(3);  // "Program Exit"
  if (a.message) ShowMessage(a.message);
  if (a.stopBoard) {
    std::fprintf(stderr, "==== PORTIX_REMOVED ==== \n");
    if (director_) director_->BoardStop();
  }
  if (a.endRecorder) shutdownPanel_->Ok();
}

void CMainDlg::CheckVideoLoss(uint16_t mask) {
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
  }
  if (anyLost) {
    engine_->SetVideoLossAlarm(true);
    QApplication::beep();
  }
  if (!changed) return;
  // The switching starts again from the first usable camera, and the sound
  // camera is chosen again from what is shown.
  division_.ResetSwitchStart();
  if (sound_) sound_->SignalChanged(cams_.signal);
  RedrawBorders();
}

void CMainDlg::OnRecorderEvent(uint32_t wparam, int64_t lparam) {
  if (torn_) return;
  const int kind = static_cast<int>(wparam >> 8), ch = static_cast<int>(wparam & 0xFF) & 15;
  switch (kind) {
    case 1:
      marks_[ch] = true;
      markDue_[ch] = Now() + 600;
      liveView_->MarkEvent(ch, static_cast<int>(lparam));
      if (settings_.common.alarmPopup && lparam >= 2 && lparam <= 4 && !division_.switching() && cams_.enabled[ch]) {
        division_.SelectSwitchCamera(ch, Now());
        RedrawBorders();
      }
      break;
    case 2: if (skin_) skin_->SetIndicator(0, lparam != 0); break;
    case 3: if (skin_) skin_->SetIndicator(1, lparam != 0); break;
    case 4: if (skin_) skin_->SetIndicator(2, lparam != 0); break;
    case 5: if (skin_) skin_->SetBoxes(settings_.imagebox.boxCount, static_cast<uint32_t>(lparam)); break;
    default: break;
  }
}

void CMainDlg::WriteLog(int code, int number) {
  if (!settings_.common.loggingOn) return;
  const std::optional<LogCode> c = FindLogCode(code);
  if (!c) return;
  if (code == 102) {
    if (motion_) motion_->Mark(number);
    return;
  }
  const SYSTEMTIME now = clock_->LocalTime();
  const std::string line =
      ComposeLogLine(now, texts_[c->line], c->hasNumber ? std::optional<int>(number) : std::nullopt);
  if (logList_) logList_->AddLine(c->colour, 1, line);
  if (daily_) daily_->Write(now, line);
}

void CMainDlg::OnMotionLine(int camera_number) {
  if (torn_) return;
  const SYSTEMTIME now = clock_->LocalTime();
  const std::string line = ComposeLogLine(now, texts_[1], camera_number);
  if (logList_) logList_->AddLine(3, 1, line);
  if (daily_) daily_->Write(now, line);
}

void CMainDlg::LogText(const std::string& text) {
  if (!settings_.common.loggingOn) return;
  const SYSTEMTIME now = clock_->LocalTime();
  const std::string line = ComposeTextLine(now, text);
  if (logList_) logList_->AddLine(10, 1, line);
  if (daily_) daily_->Write(now, line);
}

void CMainDlg::SendLayout(int layout, int first, int end, const std::array<bool, 16>& on_page) {
  if (liveView_) liveView_->SetLayout(layout, first, end);
  if (overlay_) overlay_->SetLayout(on_page, layout, first, end);
  if (sound_) sound_->CamerasChanged(on_page, cams_.signal);
  RedrawBorders();
}

void CMainDlg::ShowOnTvOut(int camera) {
  if (engine_) engine_->SetTvOut(camera);
  if (tvOut_) tvOut_->SelectTvOutChannel(static_cast<uint32_t>(camera));
}

void CMainDlg::ShowTvOutLayout(int kind, int start_camera) {
  if (tvOut_) tvOut_->SetTvOutLayout(kind, static_cast<uint32_t>(start_camera));
}

void CMainDlg::RefreshCameraButtons(const std::array<bool, 16>& on_page) {
  if (!skin_) return;
  for (int k = 0; k < 16; ++k)
    if (auto* b = skin_->button(Control(console::MainControl::Camera1, k))) b->SetLatched(on_page[k], 1);
}

// The switching camera's red border and the sound camera's green one (blue
// where they meet), as the division and the sound controls hold them.
void CMainDlg::RedrawBorders() {
  if (!liveView_) return;
  const bool sound = sound_ && !sound_->noSound();
  liveView_->SetSwitchCamera(division_.shownSwitchCamera(), sound ? sound_->controls().soundCamera() : -1);
  liveView_->update();
}

void CMainDlg::ToggleFullScreen() {
  fullScreen_ = !fullScreen_;
  if (!liveView_) return;
  const console::Rect main = console::MainWindowRect(console::kMainWidth, console::kMainHeight);
  const console::Rect lv = console::LiveViewRect(fullScreen_, false, console::kMainWidth, console::kMainHeight);
  liveView_->SetFullScreen(fullScreen_);
  liveView_->setGeometry(lv.x - main.x, lv.y - main.y, lv.width, lv.height);
  liveView_->raise();
  liveView_->SetLayout(liveView_->layout(), division_.first(), division_.end());
}

void CMainDlg::OnLiveClick(int kind, int camera) {
  switch (static_cast<ClickKind>(kind)) {
    case ClickKind::SingleLeft: {
      const int last = liveView_->lastMultiLayout();
      if (last < 2 || last > 9) break;
      if (liveView_->zoomed()) {
        division_.SelectDivisionByLayout(last, Now());
        liveView_->SetZoomed(false);
      } else if (camera >= 0 && cams_.signal[camera]) {
        division_.ShowCameraAlone(camera, Now());
        liveView_->SetZoomed(true);
      }
      break;
    }
    case ClickKind::DoubleLeft: ToggleFullScreen(); break;
    case ClickKind::SingleRight:
      // Only an enabled camera with audio on that is not the sound camera yet.
      if (sound_ && camera >= 0 && cams_.enabled[camera] && camera != sound_->controls().soundCamera() &&
          settings_.camera[camera].audioOn)
        sound_->PickCamera(camera);
      break;
    case ClickKind::DoubleRight:
      if (camera >= 0 && cams_.enabled[camera]) division_.SelectSwitchCamera(camera, Now());
      break;
  }
  RedrawBorders();
}

void CMainDlg::OnConnectList() {
  if (!link_ || link_->server_window() == 0) {
    ShowMessage(console::ServerNotRunningText(options_.languageIndex));
    return;
  }
  net::ConnListInfo table[net::kSlotCount]{};
  const Status s = link_->RequestConnList(table, kConnListTimeoutMs);  // bounded
  if (!s.ok()) {
    ShowMessage(s.message());
    return;
  }
  connectList_->ShowConnections(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table), sizeof table));
}

void CMainDlg::OnSearch() {
  WriteAutoExecute(0);
  if (sound_) sound_->controls().SetSearchStarted();
  pid_t pid = 0;
  const std::filesystem::path exe = SiblingProgram("Search");
  const Status s = SpawnProgram(exe, {}, SpawnOptions{exe.parent_path()}, &pid);
  if (!s.ok()) std::fprintf(stderr, "Main: Search not started: %s\n", s.message().c_str());
}

void CMainDlg::OnBackupViewer() {
  const std::filesystem::path exe = SiblingProgram("Viewer");
  pid_t pid = 0;
  if (std::filesystem::exists(exe)) (void)SpawnProgram(exe, {}, SpawnOptions{exe.parent_path()}, &pid);
}

// The main window's own parts (skin and its controls, live view, log list,
// the side panel's manual record and PTZ windows). The console windows are
// windows of their own in front of it and stay usable: disabling the main
// window itself would disable them with it.
void CMainDlg::EnableWindows(bool on) {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->isWindow()) w->setEnabled(on);
}

void CMainDlg::EndRecorder(console::EndType type, int autoExcute) {
  if (shutdown_) shutdown_->hide();
  end_.End(static_cast<uint8_t>(type), autoExcute);
}

void CMainDlg::SaveAccounts() {
  ProfileFile f(where_.SettingsFile());
  Status s = f.WriteStruct(kSetupSection, kAccountInfoKey, settings_.account, sizeof settings_.account);
  if (s.ok()) s = f.WriteStruct(kSetupSection, kCommonInfoKey, &settings_.common, sizeof settings_.common);
  if (!s.ok()) ShowMessage(s.message());
}

void CMainDlg::ResetIdleTimer() { idle_.Reset(static_cast<uint64_t>(Now())); }

void CMainDlg::SetManualRecord(int on) {
  manual_ = on != 0;
  if (engine_) engine_->SetManualRecord(manual_);
  if (manualDlg_) manualDlg_->SetState(on);
  if (ptzDlg_) ptzDlg_->SetManualRecordState(manual_ ? 1 : 0);
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  const bool key = t == QEvent::KeyPress || t == QEvent::KeyRelease;
  auto* w = qobject_cast<QWidget*>(watched);
  const bool ours = w && (w == this || isAncestorOf(w)) && w->window() == this;
  // Only the user's own keys and movements count as activity, not the moves
  // the toolkit makes up when a window under the pointer comes or goes.
  if ((key || t == QEvent::MouseMove) && event->spontaneous()) {
    if (idle_.CheckIdle(static_cast<uint64_t>(Now()), false, users_ && users_->locked()) && users_ && userWindows_) {
      users_->SetLocked(true);
      userWindows_->ShowSecurity(console::SecurityMode::IdleLock);
    }
  } else {
    idle_.Note(static_cast<uint64_t>(Now()));
  }
  // Keys never reach the main window, the live view or the side panel.
  if (key && ours) return true;
  return QWidget::eventFilter(watched, event);
}

void CMainDlg::OnQueryEndSession() {
  if (end_.ended()) return;
  end_.End(kEndRecorder, 0);
}

void CMainDlg::closeEvent(QCloseEvent* e) {
  // Only the recorder's own end closes the window (Exit button, schedules,
  // session end); the window system's close is ignored.
  if (!end_.ended()) {
    e->ignore();
    return;
  }
  Teardown();
  e->accept();
  emit ended();
}

QImage CMainDlg::Screenshot() {
  QImage image = grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (liveView_ && liveView_->isVisible()) {
    QPainter p(&image);
    p.drawImage(liveView_->geometry().topLeft(), liveView_->Compose());
  }
  return image;
}

void CMainDlg::Teardown() {
  if (torn_) return;
  torn_ = true;
  qApp->removeEventFilter(this);
  timer_.stop();
  repaint_.stop();
  if (liveView_) liveView_->SetOverlay(nullptr);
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
  if (sound_) sound_->SetEngine(nullptr);
  engine_.reset();  // closes the box and keeps the ring state
  link_.reset();
  // The window's endpoint goes before the window: its notifier first.
  delete busNotifier_;
  busNotifier_ = nullptr;
  endpoint_.reset();
  // The PTZ window's held buttons stop and its port closes with it.
  delete ptzDlg_;
  ptzDlg_ = nullptr;
  liveSink_.reset();
  overlay_.reset();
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
