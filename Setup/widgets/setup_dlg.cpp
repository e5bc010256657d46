#include "setup_dlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <unistd.h>

#include <cstdio>

#include "about_dlg.h"
#include "board/board_types.h"
#include "bus/bus_notifier.h"
#include "auto_backup_page_widget.h"
#include "system_page_widget.h"
#include "schedule_page_widget.h"
#include "colour_page_widget.h"
#include "motion_page_widget.h"
#include "sensor_page_widget.h"
#include "ptz_page_widget.h"
#include "audio_page_widget.h"
#include "drives/drive_map.h"
#include "file_make_dlg.h"
#include "instance/single_instance.h"
#include "login_dlg.h"
#include "loss_picture.h"
#include "machine_store.h"
#include "store/store_paths.h"
#include "ui/key_filter.h"
#include "ui/keyboard_edit.h"
#include "ui/message_box.h"

namespace dvr::setup {
namespace {

QRect ScreenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The background skins of the pages that come with later work.
constexpr const char* kPageSkins[kPageCount] = {"APPLY_WIN.BMP",  "SCHEDULE_WIN.BMP", "SENSOR_WIN.BMP",
                                                "MOTION_WIN.BMP", "AUDIO_WIN.BMP",    "COLOR_WIN.BMP",
                                                "BACKUP_WIN.BMP", "MFILE_WIN.BMP",    "PTZCONTROL_WIN.BMP"};

}  // namespace

CSetupDlg::CSetupDlg(const Options& options) : QWidget(nullptr), options_(options) {
  // A window with a title, the window menu and a minimise box; no caption text of its own.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle("SETUP");
  setObjectName("SETUP");
  setFixedSize(1024, 768);
  if (!options_.message) {
    options_.message = [this](const std::string& text) { ui::ShowMessageBox(this, "Setup", text, "SETUP"); };
  }
}

CSetupDlg::~CSetupDlg() {
  // The audio monitor stops (and the audio board closes) while the settings are there.
  if (audio_ && shell_) audio_->page().SetMonitor(false);
  // The pumps stop before the preview and its widgets go.
  if (shell_) shell_->boardView().CloseBoard();
  // The pages hide (and act on it) while the shell's models they show are there.
  for (QWidget* page : pages_)
    if (page) page->hide();
}

QRect CSetupDlg::Relative(const ScreenRect& r) const { return QRect(r.x - place_.x, r.y - place_.y, r.width, r.height); }

void CSetupDlg::OpenWindowEndpoint() {
  Status s;
  endpoint_ = bus::Endpoint::Create(RuntimeDir(), &s);
  if (!endpoint_) {
    std::fprintf(stderr, "Setup: %s\n", s.message().c_str());
    return;
  }
  busNotifier_ = new bus::BusNotifier(endpoint_.get(), this);
  endpoint_->SetHandler([this](const bus::BusMessage& m) -> int64_t {
    // The USB capture library lives in this process: its notices come from no other.
    if (m.msg == kPortixNotifyMessage) {
      if (m.pid == ::getpid() && shell_) shell_->OnPortixNotify(static_cast<uint32_t>(m.wparam));
      return 1;
    }
    if (m.msg == kRaiseInstanceMessage) {
      showNormal();
      raise();
      activateWindow();
      return 1;
    }
    return 0;
  });
}

bus::Handle CSetupDlg::WindowHandle() const { return endpoint_ ? endpoint_->handle() : 0; }

void CSetupDlg::Create() {
  OpenWindowEndpoint();
  SetupShell::Services s;
  s.where = options_.where;
  s.board = options_.board;
  s.boardType = options_.boardType;
  s.pciNumber = options_.pciNumber;
  s.dio = options_.dio;
  s.clock = options_.clock;
  s.handOver = options_.handOver;
  s.language = options_.language;
  s.channelValue = options_.channelValue;
  s.window = WindowHandle();
  s.sound = options_.sound;
  s.drives = [] { return MachineDrives(); };
  shell_ = std::make_unique<SetupShell>(s, *this);
  shell_->LoadSettings();

  const QRect sg = ScreenGeometry();
  place_ = MainDialogRect(sg.width(), sg.height());
  move(sg.x() + place_.x, sg.y() + place_.y);

  keyboard_ = std::make_unique<ui::OnScreenKeyboard>();
  loss_ = std::make_unique<LossPictureSource>(options_.folder);
  preview_ = new CPreviewCompositor(shell_->boardView().surface(), this);
  LayOutButtons();
  MakePages();
  // Keys that would close a dialog do nothing on the pages and buttons; the
  // window itself still takes the window menu's Close.
  auto* keys = new ui::KeyFilter(ui::KeyFilterKind::Dialog, this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(keys);
  login_ = new CSetupLoginDlg(this, *shell_, options_.folder, options_.language, keyboard_.get());
  login_->setGeometry(Relative(LoginRect(sg.width(), sg.height())));
  login_->hide();

  shell_->StartBoard();
  shell_->InitPages(options_.dio != nullptr && options_.dio->IsOpen());
  sensor_->ShowState();
  motion_->ShowState();
  ptz_->ShowState();
  audio_->Init(shell_->outputFlags());
  // The system page's layout follows the board and the I/O box, now up.
  system_->InitDialog(fileMake_);
  schedule_->ShowState();
  preview_->SetExpress(shell_->records().common.express != 0);

  const bool usb = shell_->usbBox();
  if (!background_.Load(FindNoCase(options_.folder, BackgroundSkin(options_.language, usb))))
    background_.Load(FindNoCase(options_.folder, FallbackBackgroundSkin(usb)));

  shell_->Start();
}

void CSetupDlg::LayOutButtons() {
  const bool usb = options_.board != nullptr && options_.boardType == board::kTypePortix;
  ok_ = new ui::CSkinButton(this);
  ok_->setObjectName("OK");
  ok_->setAccessibleName("OK");
  PlaceSkinButton(ok_, options_.folder, ButtonLayoutRecord(kOkButton, usb, options_.language));
  connect(ok_, &QAbstractButton::clicked, this, [this] {
    if (mainEnabled_) shell_->OnOK();
  });
  min_ = new ui::CSkinButton(this);
  min_->setObjectName("MIN");
  PlaceSkinButton(min_, options_.folder, ButtonLayoutRecord(kMinButton, usb, options_.language));
  min_->setVisible(usb);
  connect(min_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
  for (int p = 1; p <= kPageCount; ++p) {
    auto* b = new ui::CSkinButton(this);
    b->setObjectName(Page(p).caption);
    b->setAccessibleName(Page(p).caption);
    PlaceSkinButton(b, options_.folder, ButtonLayoutRecord(p, usb, options_.language));
    connect(b, &QAbstractButton::clicked, this, [this, p] {
      if (mainEnabled_) shell_->OnPageButton(p);
    });
    buttons_[p - 1] = b;
  }
}

void CSetupDlg::MakePages() {
  const QRect sg = ScreenGeometry();
  const bool usb = shell_->usbBox();
  const bool ntsc = shell_->records().common.videoStandard == 0;
  const QRect pageRect = Relative(PageRect(sg.width(), sg.height(), false));
  const QRect largeRect = Relative(PageRect(sg.width(), sg.height(), true));
  const int language = options_.language;

  shell_->colourPage().Init();
  CColourPageWidget::Options co{options_.folder, language, ntsc, usb, shell_->fourCameras()};
  colour_ = new CColourPageWidget(this, shell_->colourPage(), co, preview_, loss_.get());

  CSensorPageWidget::Options so{options_.folder, language, shell_->fourCameras()};
  sensor_ = new CSensorPageWidget(this, shell_->sensorPage(), so);
  // With the USB capture box the schedule page carries the motion, audio
  // and PTZ pages' controls, which those pages place and drive.
  CSchedulePageWidget::Options sco{options_.folder, language, usb, keyboard_.get(), [this] {
                                     if (motion_) motion_->ShowState();
                                   }};
  schedule_ = new CSchedulePageWidget(this, shell_->schedulePage(), sco);
  QWidget* schedule = schedule_;
  CMotionPageWidget::Options mo{options_.folder, language, !ntsc, usb, shell_->fourCameras(), usb ? schedule : nullptr};
  motion_ = new CMotionPageWidget(this, shell_->motionPage(), mo, preview_, loss_.get());

  CPtzPageWidget::Options po{options_.folder, language, shell_->fourCameras(), [this] {
                               ptzPlaceholder_->SetSignal(shell_->RefreshCameraSignal(shell_->ptzPage().camera()));
                               ptzPlaceholder_->update();
                             },
                             usb ? schedule : nullptr};
  ptz_ = new CPtzPageWidget(this, shell_->ptzPage(), po);
  CAudioPageWidget::Options ao;
  ao.folder = options_.folder;
  ao.language = language;
  ao.usb = usb;
  ao.fourCameras = shell_->fourCameras();
  ao.capture = {options_.audioBoard, options_.captureSound, options_.clock,
                [this](const std::string& text) { ShowMessage(text); }};
  ao.recordedPage = [this] { return shell_->recordedPage(); };
  ao.usbHost = usb ? schedule : nullptr;
  audio_ = new CAudioPageWidget(this, shell_->records(), ao);
  autoBackup_ = new CAutoBackupPageWidget(this, shell_->autoBackupPage(), {options_.folder, language});
  CSystemPageWidget::Options sy;
  sy.folder = options_.folder;
  sy.language = language;
  sy.boardType = options_.boardType;
  sy.fourCameras = shell_->fourCameras();
  sy.keyboard = keyboard_.get();
  system_ = new CSystemPageWidget(this, shell_->systemPage(), sy);

  storePaths_ = std::make_unique<DirectoryStorePaths>(MachineRoot());
  ringState_ = std::make_unique<ProfileRingState>();
  CFileMakeDlg::Services fm;
  fm.paths = storePaths_.get();
  fm.ringFile = ringState_.get();
  fm.loadInfo = [this] { return ringState_->Load(); };
  fm.recorderRunning = [] { return RunningInstance("MAIN").has_value(); };
  fm.drives = [] { return MachineDrives(); };
  fm.language = language;
  fm.message = [this](const QString& m) { ShowMessage(m.toStdString()); };
  fm.skinFolder = options_.folder;
  fileMake_ = new CFileMakeDlg(fm, this);
  fileMake_->setObjectName("FileMake");
  // What the maker wrote is what the program saves at the end.
  fileMake_->SetInfoChanged([this](const ImageboxInfo& info) { shell_->records().imagebox = info; });

  for (int p = 1; p <= kPageCount; ++p) {
    QWidget* w = nullptr;
    if (p == 3) {
      w = sensor_;
    } else if (p == 2) {
      w = schedule;
    } else if (p == 4) {
      w = motion_;
    } else if (p == 6) {
      w = colour_;
    } else if (p == 8) {
      w = fileMake_;
    } else if (p == 9) {
      w = ptz_;
    } else if (p == 5) {
      w = audio_;
    } else if (p == 7) {
      w = autoBackup_;
    } else if (p == 1) {
      w = system_;
    } else {
      auto* page = new CSkinnedPage(this, options_.folder);
      page->LoadSkin(language, kPageSkins[p - 1]);
      w = page;
    }
    w->setObjectName(w->objectName().isEmpty() ? QString("Page%1").arg(p) : w->objectName());
    w->setGeometry(usb && (p == 1 || p == 2) ? largeRect : pageRect);
    w->hide();
    pages_[p - 1] = w;
  }
  ptzPlaceholder_ = new CLossPicture(pages_[8], preview_, loss_.get(), usb);
  ptzPlaceholder_->setObjectName("PtzPreview");
  ptzPlaceholder_->PlaceForStandard(ntsc);

  boardView_ = new CBoardViewWidget(this, preview_, [this] {
    return shell_->usbBox() || shell_->cameraSignals().flag(shell_->selectedCamera());
  });
  boardView_->setObjectName("BoardView");
  boardView_->setGeometry(Relative(BoardViewRect(sg.width(), sg.height(), ntsc, usb)));
  boardView_->hide();
  // The preview shows where the PTZ page's placeholder lies, as the colour
  // page's and the zone editor do; the USB capture box's page has it at the
  // board view's own place, right of the page's fields.
  preview_->SetDestination(usb ? static_cast<QWidget*>(boardView_) : ptzPlaceholder_);
  // With the USB capture box the zone editor lies over the live picture.
  if (usb) motion_->areaView()->setGeometry(QRect(schedule->mapFrom(this, boardView_->pos()), boardView_->size()));
}

void CSetupDlg::ShowPageWindow(int page) {
  for (int p = 1; p <= kPageCount; ++p)
    if (p != page) pages_[p - 1]->hide();
  if (page >= 1 && page <= kPageCount) {
    pages_[page - 1]->show();
    pages_[page - 1]->raise();
  }
  if (boardView_ && boardView_->isVisible()) boardView_->raise();
  if (login_ && login_->isVisible()) login_->raise();
  // The store table shows the drives and the ring as they are now.
  if (page == 8 || (page == 1 && shell_->usbBox())) fileMake_->ScanDrives();
  if (page == 9) {
    // The PTZ page refreshes every camera's signal and its placeholder's.
    ptzPlaceholder_->SetSignal(shell_->RefreshCameraSignal(shell_->PageCamera(9)));
  }
}

void CSetupDlg::ShowBoardView(bool on) {
  if (!boardView_) return;
  boardView_->setVisible(on);
  if (on) {
    // It shows the previewed camera while that camera has a signal: ask the
    // board now, not only when a page's camera changes, so that a page shows
    // the picture from the first time (the flags cover every camera).
    shell_->RefreshCameraSignal(shell_->selectedCamera());
    boardView_->raise();
    if (login_ && login_->isVisible()) login_->raise();
    preview_->Place();
  }
}

void CSetupDlg::EnablePageWindow(int page, bool on) {
  if (page >= 1 && page <= kPageCount) pages_[page - 1]->setEnabled(on);
}

void CSetupDlg::EnablePageButton(int page, bool on) {
  if (page < 1 || page > kPageCount) return;
  buttons_[page - 1]->setEnabled(on);
  buttons_[page - 1]->update();
}

void CSetupDlg::EnableMainWindow(bool on) {
  // Like a disabled window: its buttons and pages keep their look but take
  // no clicks; the login over it stays usable, and so does the motion page,
  // whose Preview disables the rest and ends it again.
  mainEnabled_ = on;
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w != login_ && w != boardView_ && w != motion_) w->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

void CSetupDlg::ShowLogin(bool on) {
  if (!login_) return;
  login_->Clear();
  login_->setVisible(on);
  if (on) {
    login_->raise();
    login_->idEdit()->setFocus();
  }
}

void CSetupDlg::ShowMessage(const std::string& text) { options_.message(text); }

void CSetupDlg::ApplyAudioSource() {
  if (!audio_) return;
  audio_->page().ApplyAudioSource();
  audio_->ShowState();
}

void CSetupDlg::PostMotionState(int state) {
  // From a frame pump: queued to this window's thread, never waited for; a
  // verdict still queued when the window goes is dropped.
  QMetaObject::invokeMethod(
      this, [this, state] { shell_->ShowMotionState(state); }, Qt::QueuedConnection);
}

void CSetupDlg::ShowMotionState(int state) {
  motionState_ = state;
  if (motion_) motion_->ShowMotionState();
}

std::optional<std::string> CSetupDlg::ChooseSoundFile() {
  QFileDialog dialog(this, QString(), QString(), "Audio Files(*.wav)");
  dialog.setDefaultSuffix("wav");
  dialog.selectFile("*.wav");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void CSetupDlg::SetAudioPageShown(bool shown) {
  // The monitor runs only while the audio page is shown.
  if (audio_) audio_->page().SetMonitor(shown);
}

void CSetupDlg::OutputFlagsChanged(const std::array<int32_t, 16>& flags) {
  if (!audio_) return;
  audio_->page().EnableOutputButtons(flags);
  audio_->ShowState();
}

void CSetupDlg::EndDialog() {
  closing_ = true;
  hide();
  emit ended();
}

void CSetupDlg::OnQueryEndSession() {
  // A box waiting for OK does not hold the session's end.
  ui::CloseModalBoxes();
  shell_->OnQueryEndSession();
}

QMenu* CSetupDlg::MakeWindowMenu() {
  if (!mainEnabled_) return nullptr;
  auto* menu = new QMenu(this);
  menu->setObjectName("WindowMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(kAboutMenuItem), &QAction::triggered, this, [this] { OnSysCommand(kAboutCommand); });
  return menu;
}

void CSetupDlg::OnSysCommand(uint32_t command) {
  if (!IsAboutCommand(command)) return;  // the window manager's own commands never come here
  CAboutDlg about(this);
  about.exec();
}

void CSetupDlg::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = MakeWindowMenu();
  if (!menu) return;
  menu->popup(e->globalPos());
  e->accept();
}

void CSetupDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (background_.loaded()) background_.Draw(p);
  else p.fillRect(rect(), QColor(28, 32, 40));
}

void CSetupDlg::closeEvent(QCloseEvent* e) {
  // The window menu's Close: the program ends without saving and without
  // starting the recorder.
  if (!closing_ && shell_) shell_->OnWindowClose();
  e->accept();
}

void CSetupDlg::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  PlacePreviewAfterMove();
}

void CSetupDlg::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  PlacePreviewAfterMove();
}

void CSetupDlg::PlacePreviewAfterMove() {
  // A preview that cannot be placed shows black, and says so.
  if (preview_ && !preview_->Place()) overlayFail_.Post();
}

void CSetupDlg::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (preview_) preview_->Place();
}

}  // namespace dvr::setup
