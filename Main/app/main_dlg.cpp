#include "main_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "app/live_view.h"
#include "app/log_list.h"
#include "bus/bus_notifier.h"
#include "drives/drive_map.h"
#include "ptz/ptz_cameras.h"
#include "ptz/ptz_window.h"
#include "settings/channel_value.h"
#include "settings/ptz_info.h"
#include "ui/keyboard_edit.h"
#include "ui/message_box.h"
#include "windows/color_setup_dlg.h"
#include "windows/connect_list.h"
#include "windows/connect_list_window.h"
#include "windows/main_layout.h"
#include "windows/main_skin_view.h"
#include "windows/panel_windows.h"
#include "windows/panel_windows_qt.h"
#include "windows/user_windows.h"

namespace dvr::recorder {
namespace {

// The program's version, shown in the corner of the skin.
constexpr int kVersionMajor = 1, kVersionMinor = 0, kVersionBuild = 0;

// The side panel that the manual record and PTZ windows share, in the main
// window's client area.
const QRect kPanelRect(870, 464, 150, 126);

console::MainControl Control(console::MainControl base, int k) {
  return static_cast<console::MainControl>(static_cast<int>(base) + k);
}

CRecorder::Options RecorderOptions(const CMainDlg::Options& o, QObject* window) {
  CRecorder::Options r;
  r.folder = o.folder;
  r.languageIndex = o.languageIndex;
  r.clock = o.clock;
  // The engine's notices come from its threads: they run on the window's.
  r.post = [window](std::function<void()> call) {
    QMetaObject::invokeMethod(window, std::move(call), Qt::QueuedConnection);
  };
  return r;
}

}  // namespace

CMainDlg::CMainDlg(const Options& options)
    : QWidget(nullptr),
      options_(options),
      clock_(options.clock ? options.clock : &RealClock()),
      recorder_(*this, RecorderOptions(options, this)) {
  setWindowTitle("MAIN");
  setFixedSize(console::kMainWidth, console::kMainHeight);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The registry value "Channel" is kept only when it is 4.
  channelValue_ = ReadChannelValue();
}

CMainDlg::~CMainDlg() { Teardown(); }

void CMainDlg::ShowMessage(const std::string& text) { ui::ShowMessageBox(this, "Main", text, "MAIN"); }

bool CMainDlg::Create() {
  if (!recorder_.Create()) return false;
  division_.SetTvOutBoard(recorder_.tvOutBoardPresent());
  division_.ResetSwitchStart();
  BuildWindows();
  // An endpoint not served on a thread of its own is served by this one.
  if (bus::Endpoint* endpoint = recorder_.endpoint(); endpoint && !endpoint->servingOnOwnThread())
    busNotifier_ = new bus::BusNotifier(endpoint, this);
  // Centred on the first of several side-by-side screens.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    const console::Rect r = console::MainWindowRect(g.width(), g.height());
    move(g.x() + r.x, g.y() + r.y);
  }
  ApplyCommonSettings();
  connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  timer_.start(200);
  qApp->installEventFilter(this);
  return true;
}

void CMainDlg::BuildWindows() {
  const SetupRecords& settings = recorder_.settings();
  const bool usbBox = recorder_.usbBox();
  console::CMainSkinView::Options so;
  so.folder = options_.folder;
  so.languageIndex = options_.languageIndex;
  so.channel = channelValue_;
  so.tvOut = recorder_.tvOutBoardPresent();
  so.usbBox = usbBox;
  skin_ = new console::CMainSkinView(this, so);
  skin_->setGeometry(0, 0, console::kMainWidth, console::kMainHeight);
  skin_->DrawVersion(kVersionMajor, kVersionMinor, kVersionBuild);
  skin_->LoadLogo(FindNoCase(options_.folder, "Logo.bmp"));
  std::array<bool, 16> audioOn{};
  for (int c = 0; c < 16; ++c) audioOn[c] = settings.camera[c].audioOn != 0;
  sound_ = std::make_unique<CSoundGlue>(skin_, settings.common.audioSource, usbBox, audioOn);
  sound_->SetEngine(&recorder_);

  // The live view sits where the skin leaves room for it.
  liveView_ = new CLiveViewDlg(this, recorder_.cameras(), options_.folder);
  liveView_->SetTvOutBoard(recorder_.tvOutBoardPresent());
  liveView_->SetUsbBox(usbBox);
  PlaceLiveView();
  LiveViewStyle style;
  style.titles = settings.common.showTitles;
  style.numbers = settings.common.showCameraNumbers;
  style.eventIcon = settings.common.showEventIcon;
  style.titleColour = settings.backup.titleColour;
  style.numberColour = settings.backup.numberColour;
  for (int c = 0; c < 16; ++c) {
    style.cameraTitles[c] = std::string(settings.camera[c].title, strnlen(settings.camera[c].title, 128));
    style.hideIcon[c] = settings.camera[c].forceNoSignal != 0;
  }
  liveView_->SetStyle(style);
  liveView_->onClick = [this](ClickKind k, int cam) { OnLiveClick(static_cast<int>(k), cam); };
  liveView_->onEmptyClick = [this] { ToggleFullScreen(); };
  liveView_->onRightPress = [this] { ShowColorSetup(); };
  liveView_->onOverlayAreaFail = [this] { OverlayAreaFailed(); };
  liveView_->show();

  logList_ = new CLogListBox(this);
  const QRect lr = skin_->logListRect();
  logList_->setGeometry(lr.isValid() ? lr : QRect(878, 600, 140, 160));

  // Console windows, created hidden.
  shutdownPanel_ = std::make_unique<console::ShutdownPanel>(*this);
  shutdown_ = new console::CShutdownDlg(this, *shutdownPanel_, *this, options_.folder, options_.languageIndex);
  shutdown_->hide();
  const std::filesystem::path ptzFile = ptz::PtzInfoPath();
  if (const std::string why = ptz::PtzInfoProblem(ptzFile); !why.empty()) {
    std::fprintf(stderr, "Main: %s\n", why.c_str());
    recorder_.WriteLogText(why);
  }
  ptzAvailable_ = ptz::PtzAvailable(ptz::LoadPtzCameras(ptzFile));
  if (ptzAvailable_) CreatePtzWindow();
  manualPanel_ = std::make_unique<console::ManualRecordPanel>(*this, ptzAvailable_);
  manualDlg_ = new console::CManualRecordDlg(this, *manualPanel_, options_.folder, false, options_.languageIndex);
  manualDlg_->setWindowFlags(Qt::Widget);
  manualDlg_->setGeometry(kPanelRect);
  manualDlg_->hide();
  ShowPanelWindow(panelChoice_);
  SetupRecords& records = recorder_.settings();
  users_ = std::make_unique<console::UsersConsole>(records.account, records.common, *this, options_.languageIndex);
  keyboard_ = std::make_unique<console::OnScreenKeyboard>();
  userWindows_ = new console::UserWindowSet(this, *users_, *this, options_.folder, options_.languageIndex, keyboard_.get());
  connect(userWindows_, &console::UserWindowSet::shutdownWanted, this, [this] { shutdown_->show(); });
  if (usbBox) CreateColorSetup();
  connectList_ = new console::CConnectListDlg(this, *this, options_.folder, options_.languageIndex);
  connectList_->hide();

  using console::MainControl;
  auto on = [this](MainControl c, auto f) {
    if (auto* b = skin_->button(c)) connect(b, &QAbstractButton::clicked, this, f);
  };
  for (int k = 0; k < 16; ++k)
    on(Control(MainControl::Camera1, k), [this, k] {
      if (recorder_.cameras().usable(k)) division_.SelectCamera(k, Now());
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
    users_->OnExit(recorder_.settings().common.passwordAtExit != 0, &showShutdown);
    userWindows_->Sync();
    if (showShutdown) shutdown_->show();
  });
  on(MainControl::Setup, [this] { userWindows_->OnSetup(); });
  on(MainControl::UserInfo, [this] { userWindows_->OnUserInfo(); });
  on(MainControl::Search, [this] {
    recorder_.StartSearch();
    if (sound_) sound_->controls().SetSearchStarted();
  });
  on(MainControl::BackUp, [this] { recorder_.End(kEndSearch, 1); });
  on(MainControl::BackupViewer, [this] { recorder_.StartBackupViewer(); });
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
  ptzDlg_ = new console::CPtzDlg(this, *this, options_.folder, recorder_.usbBox(), options_.languageIndex,
                                 std::move(context));
  ptzDlg_->setWindowFlags(Qt::Widget);
  ptzDlg_->setGeometry(kPanelRect);
  ptzDlg_->hide();
  ptzDlg_->EnablePanelSwitch(ptzAvailable_ ? 1 : 0);
  ptzDlg_->SetManualRecordState(manual_ ? 1 : 0);
}

// COLOR SETUP, only on the USB capture box: hidden until a right press on a
// shown camera, its values those of camera 1's CameraInfo.
void CMainDlg::CreateColorSetup() {
  board::CDirector* board = recorder_.director();
  board::PortixFunctions* library = recorder_.portix();
  if (!board || !library) return;
  colourSetup_ = std::make_unique<console::ColourSetup>(recorder_.settings().camera[0], *board, *library);
  colorSetup_ = new console::CColorSetupDlg(this, *colourSetup_);
  colorSetup_->onOk = [this] {
    if (liveView_) liveView_->setEnabled(true);
  };
}

void CMainDlg::ShowColorSetup() {
  if (!colorSetup_ || torn_) return;
  colorSetup_->show();
  colorSetup_->setEnabled(true);
  colorSetup_->raise();
  if (liveView_) liveView_->setEnabled(false);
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

void CMainDlg::OnRemotePtz(uint32_t command) {
  if (torn_ || panelChoice_ == 0 || !ptzDlg_) return;
  ptzDlg_->OnRemoteCommand(command);
}

void CMainDlg::ApplyCommonSettings() {
  const CommonInfo& c = recorder_.settings().common;
  division_.Init(c.liveLayout % 10, c.cameraSwitching != 0, c.switchInterval, recorder_.usbBox());
  if (skin_) skin_->SetIndicator(1, c.serverOn);
  idle_.Apply(c.autoLock != 0, c.lockDelay, static_cast<uint64_t>(Now()));
  if (c.liveLayout > 9) ToggleFullScreen();
}

void CMainDlg::OnTimer() {
  if (torn_) return;
  if (skin_) skin_->UpdateClock(clock_->LocalTime());
  if (!firstTickDone_) {
    firstTickDone_ = true;
    StartRecorder();
    if (recorder_.end().ended()) return;
    recorder_.StartTvOutBoard(division_.kind(), division_.current());
  }
  const int64_t ms = Now();
  for (int c = 0; c < 16; ++c)
    if (marks_[c] && ms >= markDue_[c]) {
      marks_[c] = false;
      liveView_->MarkEvent(c, 0);
    }
  recorder_.Tick();  // schedules, video-loss check, watchdog
  if (recorder_.end().ended() || !recorder_.engine() || recorder_.usbBox()) return;
  division_.SetSignalMask(recorder_.signalMask());
  division_.SwitchStep(ms);
  if (sound_) sound_->OnTimer();
}

void CMainDlg::StartRecorder() {
  if (!recorder_.Start()) return;  // ended
  // The box's decoder takes the stored colours once it is open and started
  // (opening resets it and loads its own table).
  if (colourSetup_) {
    colourSetup_->ApplyStored();
    colorSetup_->Refresh();
  }
  if (liveView_) liveView_->SetOverlay(recorder_.overlay());
  division_.SelectDivision(division_.kind(), Now());
  division_.ResetSwitchDeadlines(Now());
}

void CMainDlg::OnAudioStarted(bool channels) {
  if (sound_) sound_->OnDevicesStarted(channels);
}

void CMainDlg::OnSignalsChanged() {
  if (!liveView_) return;
  // The switching starts again from the first usable camera, and the sound
  // camera is chosen again from what is shown.
  division_.ResetSwitchStart();
  if (sound_) sound_->SignalChanged(recorder_.cameras().signal);
  RedrawBorders();
}

void CMainDlg::Beep() { QApplication::beep(); }

void CMainDlg::OnEventMarked(int camera, int mark) {
  if (torn_) return;
  marks_[camera] = true;
  markDue_[camera] = Now() + 600;
  liveView_->MarkEvent(camera, mark);
  if (recorder_.settings().common.alarmPopup && mark >= 2 && mark <= 4 && !division_.switching() &&
      recorder_.cameras().enabled[camera]) {
    division_.SelectSwitchCamera(camera, Now());
    RedrawBorders();
  }
}

void CMainDlg::OnAlarmOutput(bool on) {
  if (skin_) skin_->SetIndicator(0, on);
}

void CMainDlg::OnDiskWriting(bool on) {
  if (skin_) skin_->SetIndicator(2, on);
}

void CMainDlg::OnFreeBoxes(uint32_t free_boxes) {
  if (skin_) skin_->SetBoxes(recorder_.settings().imagebox.boxCount, free_boxes);
}

void CMainDlg::OnLogLine(int colour, const std::string& line) {
  if (logList_) logList_->AddLine(colour, 1, line);
}

void CMainDlg::Raise() {
  showNormal();
  raise();
  activateWindow();
}

void CMainDlg::ShowShutdownChoice(int choice) {
  if (shutdownPanel_) shutdownPanel_->Choose(choice);
}

void CMainDlg::HideWindows() {
  if (shutdown_) shutdown_->hide();
  if (liveView_) liveView_->hide();
  if (colorSetup_) colorSetup_->hide();
  hide();
}

void CMainDlg::CloseWindow() {
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainDlg::SendLayout(int layout, int first, int end, const std::array<bool, 16>& on_page) {
  if (liveView_) liveView_->SetLayout(layout, first, end);
  recorder_.SetOverlayLayout(on_page, layout, first, end);
  if (sound_) sound_->CamerasChanged(on_page, recorder_.cameras().signal);
  RedrawBorders();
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

// Full screen covers the main window; else the live view takes the skin's
// place for it, taller on the USB capture box.
void CMainDlg::PlaceLiveView() {
  const console::Rect main = console::MainWindowRect(console::kMainWidth, console::kMainHeight);
  const console::Rect lv =
      console::LiveViewRect(fullScreen_, recorder_.usbBox(), console::kMainWidth, console::kMainHeight);
  liveView_->setGeometry(lv.x - main.x, lv.y - main.y, lv.width, lv.height);
}

void CMainDlg::ToggleFullScreen() {
  fullScreen_ = !fullScreen_;
  if (!liveView_) return;
  liveView_->SetFullScreen(fullScreen_);
  PlaceLiveView();
  liveView_->raise();
  liveView_->SetLayout(liveView_->layout(), division_.first(), division_.end());
  if (!liveView_->UpdateOverlayArea()) OverlayAreaFailed();
}

void CMainDlg::OverlayAreaFailed() { overlayFail_.Post(); }

void CMainDlg::OnOverlayShow() {
  if (liveView_ && !torn_) liveView_->update();
}

void CMainDlg::OnLiveClick(int kind, int camera) {
  const LiveCameras& cams = recorder_.cameras();
  switch (static_cast<ClickKind>(kind)) {
    case ClickKind::SingleLeft: {
      const int last = liveView_->lastMultiLayout();
      if (last < 2 || last > 9) break;
      if (liveView_->zoomed()) {
        division_.SelectDivisionByLayout(last, Now());
        liveView_->SetZoomed(false);
      } else if (camera >= 0 && cams.signal[camera]) {
        division_.ShowCameraAlone(camera, Now());
        liveView_->SetZoomed(true);
      }
      break;
    }
    case ClickKind::DoubleLeft: ToggleFullScreen(); break;
    case ClickKind::SingleRight:
      // Only an enabled camera with audio on that is not the sound camera yet.
      if (sound_ && camera >= 0 && cams.enabled[camera] && camera != sound_->controls().soundCamera() &&
          recorder_.settings().camera[camera].audioOn)
        sound_->PickCamera(camera);
      break;
    case ClickKind::DoubleRight:
      if (camera >= 0 && cams.enabled[camera]) division_.SelectSwitchCamera(camera, Now());
      break;
  }
  RedrawBorders();
}

void CMainDlg::OnConnectList() {
  if (!recorder_.ServerKnown()) {
    ShowMessage(console::ServerNotRunningText(options_.languageIndex));
    return;
  }
  net::ConnListInfo table[net::kSlotCount]{};
  const Status s = recorder_.RequestConnList(table);
  if (!s.ok()) {
    ShowMessage(s.message());
    return;
  }
  if (colorSetup_) colorSetup_->setEnabled(false);
  connectList_->ShowConnections(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table), sizeof table));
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
  recorder_.End(static_cast<uint8_t>(type), autoExcute);
}

Status CMainDlg::SaveAccounts() { return recorder_.SaveAccounts(); }

void CMainDlg::ResetIdleTimer() { idle_.Reset(static_cast<uint64_t>(Now())); }

void CMainDlg::SetManualRecord(int on) {
  manual_ = on != 0;
  recorder_.SetManualRecord(manual_);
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

void CMainDlg::closeEvent(QCloseEvent* e) {
  // Only the recorder's own end closes the window (Exit button, schedules,
  // session end); the window system's close is ignored.
  if (!recorder_.end().ended()) {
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
  if (liveView_) liveView_->SetOverlay(nullptr);
  if (sound_) sound_->SetEngine(nullptr);
  // The recorder's endpoint goes with it: its notifier first.
  delete busNotifier_;
  busNotifier_ = nullptr;
  recorder_.Teardown();
  // COLOR SETUP goes before its values' board and settings.
  delete colorSetup_;
  colorSetup_ = nullptr;
  colourSetup_.reset();
  // The PTZ window's held buttons stop and its port closes with it.
  delete ptzDlg_;
  ptzDlg_ = nullptr;
}

}  // namespace dvr::recorder
