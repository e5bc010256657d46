/*
 * Runs the viewer's main window: it owns the engine, the model, the site store and the child
 * dialogs, and passes button clicks and timer ticks to them. The engine and the model call back
 * into the same class to show pictures, lamps, texts and button states. The window's own drawing
 * goes into the image memory_ and is then repainted from it, while camera pictures go through the
 * video area's own buffer. Create() must succeed before the window is shown. Teardown() ends
 * connections before their windows go, and the child pointers are null from then on, so callbacks
 * test them first.
 */
#include "console/client_dlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "console/conn_info_dlg.h"
#include "console/event_log_list.h"
#include "console/image_button.h"
#include "console/log_setup_dlg.h"
#include "console/notice_dlg.h"
#include "console/search_dlgs.h"
#include "console/qt_image.h"
#include "console/status_icons.h"
#include "drives/drive_map.h"
#include "hardware/machine_hardware.h"
#include "settings/setup_store.h"
#include "ui/key_filter.h"
#include "ui/message_box.h"
#include "util/screen_place.h"
#include "viewer/client_event_log.h"
#include "viewer/console_texts.h"
#include "viewer/main_rows.h"
#include "viewer/resource_ids.h"
#include "ui/stored_text.h"

namespace dvr::client {

namespace {

// Positions are x, y, width, height in window pixels. The same rectangle is used to draw into
// memory_ and to repaint, so a text must fit inside its field.
constexpr QRect kDateField(905, 143, 80, 13);
constexpr QRect kTimeField(909, 163, 72, 13);
constexpr QRect kPercentField(916, 656, 80, 24);
constexpr QRect kVersionField(910, 6, 72, 22);
constexpr QRect kPtzNumberField(934, 479, 23, 17);
constexpr QRect kEventLogRect(874, 218, 142, 150);
// A COLORREF keeps its bytes as 0x00BBGGRR, so 0xC15F37 is red 0x37, green 0x5F, blue 0xC1, and
// 0x0080FF is red 0xFF, green 0x80, blue 0. The QRgb values below have the opposite order,
// 0xAARRGGBB.
constexpr COLORREF kPtzWipe = 0xC15F37;
constexpr COLORREF kOrange = 0x0080FF;
constexpr QRgb kEdgeLight = 0xFFFFFFFF, kEdgeShadow = 0xFF808080, kEdgeDark = 0xFF404040;

// Texts are wiped by drawing them again in the background colour, so they are
// drawn without soft edges, which would pile up.
QFont BoldFont() {
  QFont f("DejaVu Sans");
  // A size in pixels, not points, keeps the text in step with the fixed pixel fields whatever the
  // screen's resolution.
  f.setPixelSize(10);
  f.setBold(true);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// A one-pixel edge: sunken (dark above and left) or raised (light above and left).
void DrawEdge(QPainter& p, const QRect& r, bool sunken) {
  if (r.width() < 2 || r.height() < 2) return;
  const QColor upper = QColor::fromRgb(sunken ? kEdgeDark : kEdgeLight);
  const QColor lower = QColor::fromRgb(sunken ? kEdgeLight : kEdgeShadow);
  // QRect's right() is left + width - 1 and bottom() is top + height - 1, so all four lines stay
  // inside the rectangle. The lower and right lines are drawn last and so own the corners they
  // share with the others.
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  p.setPen(upper);
  p.drawLine(l, t, rt, t);
  p.drawLine(l, t, l, b);
  p.setPen(lower);
  p.drawLine(l, b, rt, b);
  p.drawLine(rt, t, rt, b);
}

}  // namespace

ProgramVersion OwnVersion() {
  return {DVR_CLIENT_VERSION_MAJOR, DVR_CLIENT_VERSION_MINOR, DVR_CLIENT_VERSION_BUILD, 0};
}

// The model, loop and engine are wired to each other here, but nothing is loaded or connected
// until Create(). Options left empty get defaults: the real clock, the settings file under the
// drive root, and a sound system on the machine's sound card.
CClientDlg::CClientDlg(const Options& options, const CSkinResource& skin)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      options_(options),
      clock_(options.clock ? *options.clock : RealClock()),
      skin_(skin),
      settingsFile_(options.settingsFile.empty() ? WindowsDriveRoot() / kSettingsFileName : options.settingsFile),
      model_(this),
      loop_(this),
      engine_(model_, *this, loop_, clock_),
      sites_(settingsFile_),
      alarm_(options.sound ? options.sound : CAlarmSound::MakeSound([this] { return hardware::MakeSoundCard(clock_); })),
      memory_(kWidth, kHeight, QImage::Format_RGB32) {
  // The loop reports a ready descriptor and the engine does the reading or writing, so network
  // work runs on the window's own thread.
  loop_.SetHandlers([this](int fd) { engine_.OnReadable(fd); }, [this](int fd) { engine_.OnWritable(fd); });
  engine_.SetLanguage(options_.languageIndex);
  engine_.SetAlarmSound(&alarm_);
  setFixedSize(kWidth, kHeight);
  // paintEvent() covers every exposed pixel from memory_, so Qt need not clear the background
  // first, which would flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A new QImage has undefined contents. Black is also the colour DrawFieldText() wipes with.
  memory_.fill(Qt::black);
  statusIcons_ = std::make_unique<CStatusIcons>(options_.folder);
  // The buttons are children of this window, so Qt deletes them with it; the map only finds them
  // by control id.
  for (const MainRowControl& c : kMainRowControls) buttons_[c.id] = new CImageButton(c.id, this);
  buttons_[ctl::kReport] = new CImageButton(ctl::kReport, this);
  eventLog_ = new CEventLogList(this);
  // Timer 113 runs from Create() to Teardown(), and 114 only during a connect attempt. Timer 103
  // has no interval here because StartRefreshTimer() sets one that depends on the connection kind.
  timer113_.setInterval(250);
  timer114_.setInterval(100);
  connect(&timer113_, &QTimer::timeout, this, [this] { OnTimer(113); });
  connect(&timer114_, &QTimer::timeout, this, [this] { OnTimer(114); });
  connect(&timer103_, &QTimer::timeout, this, [this] { OnTimer(103); });
}

// Teardown() does nothing the second time, so a caller may run it earlier. Here it still finds the
// engine and the other members alive.
CClientDlg::~CClientDlg() { Teardown(); }

CImageButton* CClientDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// The order matters: buffers before the engine gets pointers into them, the background before any
// text on it, and the dialogs before they are filled. Only a failed buffer allocation is returned
// as an error.
Status CClientDlg::Create() {
  if (Status s = AllocateEngineBuffers(&buffers_); !s) return s;
  // The engine gets bare pointers into buffers_, so buffers_ must not be replaced until Teardown()
  // has taken them back.
  engine_.SetAudioStores(buffers_.audio[0].samples.data(), buffers_.audio[1].samples.data());
  engine_.recorder().FindFixedDrives();
  // With options_.sound set, the engine and the alarm share that sound system; otherwise each has
  // its own, made over the sound card.
  engine_.SetSoundSystem(options_.sound ? options_.sound : CAlarmSound::MakeSound([this] { return hardware::MakeSoundCard(clock_); }));
  sites_.Load();
  CenterMainWindow();
  version_ = OwnVersion();
  engine_.SetLogTexts(LoadClientLogTexts(options_.folder, options_.languageIndex));
  // This paints the whole background into memory_, so it has to come before the version text and
  // the camera number, which it would cover.
  InitBaseScreen();
  LayoutSkinControls();
  PlaceListControls();
  ConnectButtons();
  model_.ApplySplitMode();
  model_.ResetChannelRequests();
  CreateChildDialogs();
  FillDialupDialogs();
  model_.ComputePaneRects();
  DrawVersionText();
  DrawPtzCameraNumber(kOrange);
  if (options_.languageIndex == 0 || options_.languageIndex == 1 || options_.languageIndex == 3) CreateToolTips();
  CBmpImage logo;
  // A missing logo is only reported; the viewer starts all the same, since paintEvent() leaves out
  // a null logo_.
  if (Status s = logo.Load(options_.folder / res::kLogo); !s)
    std::fprintf(stderr, "Client: no logo: %s\n", s.message().c_str());
  logo_ = ToQImage(logo.image());
  // Keys and the window manager's close never end the viewer.
  ui::InstallKeyFilter(this, ui::KeyFilterKind::Dialog);
  // Started last, because each tick uses the engine, the clock fields and the dialogs made above.
  timer113_.start();
  return Status::Ok();
}

void CClientDlg::Teardown() {
  // Both the owner and the destructor call this, so the flag makes every later call do nothing.
  if (tornDown_) return;
  tornDown_ = true;
  timer113_.stop();
  StopRefreshTimer();
  timer114_.stop();
  // The connections go before the windows they draw into.
  engine_.PauseView();
  // The index -1 stands for all servers, as in DisconnectAll().
  engine_.DisconnectServer(-1);
  engine_.recorder().CloseAll();
  DestroyChildDialogs();
  statusIcons_.reset();
  alarm_.Stop();
  // The engine must let go of the sample memory before the next line replaces buffers_ and frees
  // it.
  engine_.SetAudioStores(nullptr, nullptr);
  buffers_ = EngineBuffers();
}

// --- Layout --------------------------------------------------------------------------

void CClientDlg::CenterMainWindow() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the window's own size stands in for it, which puts the window at 0, 0.
  const QRect g = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
  const ScreenRect r = CentredRect(g.width(), g.height(), kWidth, kHeight);
  // CentredRect() is given sizes only, so the screen's origin is added; it is not 0, 0 on every
  // desktop with several monitors.
  move(g.x() + r.x, g.y() + r.y);
}

void CClientDlg::InitBaseScreen() {
  // The handle is kept because HideProgressPercent() needs the same background again to cover the
  // percent box.
  baseScreen_ = skin_.CreateBaseScreen(0);
  const bmp::BmpImage* background = skin_.DrawBaseScreen(baseScreen_);
  if (!background) return;  // no title and no background; layout goes on
  QPainter p(&memory_);
  p.drawImage(0, 0, ToQImage(*background));
  setWindowTitle("CLIENT");
}

// The index of a control in kMainRowControls is also its row in the skin table, so the two must
// keep the same order. A row without pictures is only reported, and its button still gets its
// place.
void CClientDlg::LayoutSkinControls() {
  const CSkinResource* module = skin_.GetResDllInstanceHandle();
  for (int row = 0; row < kMainSkinRows; ++row) {
    const MainRowControl& c = kMainRowControls[static_cast<size_t>(row)];
    SkinTableRow r;
    skin_.GetSkinTable(row, &r);
    CImageButton* b = buttons_.at(c.id);
    // The PTZ hold buttons report their presses and releases.
    if (c.notify) b->SetNotify([this](int id, uint32_t lparam) { engine_.OnPtzButton(id, lparam); }, 2);
    if (!b->LoadStateBitmaps(r, module))
      std::fprintf(stderr, "Client: skin row %d has no pictures\n", row);
    b->setGeometry(r.x, r.y, r.width, r.height);
  }
  buttons_.at(ctl::kReport)->hide();
}

void CClientDlg::PlaceListControls() {
  eventLog_->setGeometry(kEventLogRect);
  QPalette pal = eventLog_->palette();
  pal.setColor(QPalette::Base, Qt::black);
  pal.setColor(QPalette::Text, QColor(226, 232, 242));
  eventLog_->setPalette(pal);
  // The list never takes the keyboard focus, so a click on it does not move the focus away from
  // another control.
  eventLog_->setFocusPolicy(Qt::NoFocus);
}

void CClientDlg::CreateToolTips() {
  const std::pair<int, const char*> tips[] = {{ctl::kMonitoring, "Monitoring"},
                                              {ctl::kSaveSearch, "Search"},
                                              {ctl::kLogSetup, "Setup Notification Events"},
                                              {ctl::kExit, "Exit"}};
  for (const auto& [id, text] : tips) buttons_.at(id)->setToolTip(text);
}

// Runs once, since a second run would connect each click twice. at() throws for an id without a
// button, so every id used here must have been given one in the constructor.
void CClientDlg::ConnectButtons() {
  connect(buttons_.at(ctl::kExit), &QAbstractButton::clicked, this, [this] { OnExit(); });
  connect(buttons_.at(ctl::kMonitoring), &QAbstractButton::clicked, this, [this] { engine_.OnMonitoring(); });
  connect(buttons_.at(ctl::kLogSetup), &QAbstractButton::clicked, this, [this] {
    // A hidden dialog is opened through ShowSettings(); one already open only comes to the front,
    // so what is being edited in it is not reset.
    if (logSetup_ && !logSetup_->isVisible()) logSetup_->ShowSettings();
    else if (logSetup_) logSetup_->activateWindow();
  });
  connect(buttons_.at(ctl::kReport), &QAbstractButton::clicked, this, [this] { OnReport(); });
  connect(buttons_.at(ctl::kSaveSearch), &QAbstractButton::clicked, this, [this] { OnSaveSearch(); });
  // The three kind buttons must have consecutive ids, in the order LAN, ISDN, PSTN: k = 1 is the
  // button kLan + 1 and is passed on as kind 1.
  for (int k = 0; k < 3; ++k)
    connect(buttons_.at(ctl::kLan + k), &QAbstractButton::clicked, this, [this, k] { OnKindButton(k); });
  // Each pair is a control id and its toggle index. OnPtzToggle() holds the same ids in the same
  // order, so a change here needs one there.
  const std::pair<int, int> toggles[] = {{1081, 0}, {1083, 1}, {1091, 2}};
  for (auto [id, index] : toggles)
    connect(buttons_.at(id), &QAbstractButton::clicked, this, [this, index = index] { OnPtzToggle(index); });
  connect(buttons_.at(ctl::kPtzCamUp), &QAbstractButton::clicked, this, [this] { OnPtzCamera(true); });
  connect(buttons_.at(ctl::kPtzCamDown), &QAbstractButton::clicked, this, [this] { OnPtzCamera(false); });
  for (int m = 0; m < 4; ++m)
    connect(buttons_.at(ctl::kSplitFirst + m), &QAbstractButton::clicked, this, [this, m] { model_.OnSplitButton(m); });
  // Channels count from 1 but ids from kChannelFirst, so channel 1 is kChannelFirst itself and
  // channel 2 the id after it.
  for (int n = 1; n <= kPaneCount; ++n)
    connect(buttons_.at(ctl::kChannelFirst + n - 1), &QAbstractButton::clicked, this,
            [this, n] { model_.OnChannelButton(n); });
}

// --- Child windows -----------------------------------------------------------------

void CClientDlg::CreateChildDialogs() {
  // The order is fixed: playback dialog, record list, LAN site dialog,
  // notice, ISDN, PSTN, connection information, search source, video area,
  // notification settings.
  CreateSearchDialogs();
  CreateLanDialog();
  CreateNotice();
  CreateDialDialogs();
  CreateConnInfo();
  CreateVideoArea();
  CreateLogSetup();
}

void CClientDlg::CreateSearchDialogs() {
  // Deleting first lets the method run again without leaving the old dialog behind as a child;
  // deleting null does nothing.
  delete playback_;
  playback_ = new CPlaybackDlg(this, skin_,
                               {[this] { engine_.OnPlay(); }, [this] { engine_.OnViewList(); },
                                [this](uint32_t position) { engine_.OnSliderReleased(position); }});
  playback_->move(19, 663);
  playback_->hide();
  delete recordList_;
  recordList_ = new CRecordListDlg(this, options_.languageIndex,
                                   [this](int row, int server) { engine_.StartRemotePlayback(row, false, server); });
  recordList_->move(20, 20);
  recordList_->hide();
  delete searchChoice_;
  searchChoice_ = new CSearchChoiceDlg(this, skin_, [this](int choice) { OnSearchChoice(choice); });
  searchChoice_->move((kWidth - CSearchChoiceDlg::kWidth) / 2, (kHeight - CSearchChoiceDlg::kHeight) / 2);
  searchChoice_->hide();
}

void CClientDlg::CreateLanDialog() {
  delete lanDlg_;
  // This window is passed twice: as the parent, and as the host that the dialog sends its requests
  // to.
  lanDlg_ = new CSiteLanDlg(this, *this, skin_, options_.folder, options_.languageIndex);
  lanDlg_->move(19, 652);
  lanDlg_->hide();
}

void CClientDlg::CreateDialDialogs() {
  delete isdnDlg_;
  isdnDlg_ = new CIsdnDlg(this, *this, skin_, options_.folder, options_.languageIndex);
  isdnDlg_->move(19, 652);
  isdnDlg_->hide();
  delete pstnDlg_;
  pstnDlg_ = new CPstnDlg(this, *this, skin_, options_.folder, options_.languageIndex);
  pstnDlg_->move(19, 652);
  pstnDlg_->hide();
}

// Shows the last stored record of each dial-up kind: with 3 records that is index 2. With none,
// the dialog keeps its own fields. The sites must have been loaded and the dialogs created before.
void CClientDlg::FillDialupDialogs() {
  const std::pair<int, CDialSiteDlg*> dialogs[] = {{kSiteIsdn, isdnDlg_}, {kSitePstn, pstnDlg_}};
  for (auto [kind, dlg] : dialogs) {
    const int n = sites_.count(kind);
    if (dlg && n > 0) dlg->SetSiteFields(FieldsOfRecord(sites_.dial(kind, n - 1)));
  }
}

void CClientDlg::CreateConnInfo() {
  delete connInfo_;
  // Both callbacks read dialogKind when they run, not now, so they follow the kind chosen last.
  // Site kinds count from 1 and dialogKind from 0, hence the + 1.
  connInfo_ = new CConnInfoDlg(
      this, [this](int record) { engine_.ApplySiteSelection(sites_, static_cast<int>(model_.dialogKind) + 1, record); },
      [this](int record) { DeleteSite(record); });
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect g = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
  const ScreenRect r = CentredRect(g.width(), g.height(), CConnInfoDlg::kWidth, CConnInfoDlg::kHeight);
  connInfo_->move(g.x() + r.x, g.y() + r.y);
  connInfo_->hide();
}

void CClientDlg::CreateLogSetup() {
  delete logSetup_;
  logSetup_ = new CLogSetupDlg(this, skin_, settingsFile_, (options_.folder / res::kDefaultWarning).string());
  // The engine is given a pointer to settings inside the dialog, so it has to be set again after
  // each rebuild and cleared before the dialog is deleted.
  engine_.SetLogSettings(&logSetup_->settings());
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect g = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
  const ScreenRect r = CentredRect(g.width(), g.height(), CLogSetupDlg::kWidth, CLogSetupDlg::kHeight);
  logSetup_->move(g.x() + r.x, g.y() + r.y);
  logSetup_->hide();
}

void CClientDlg::CreateNotice() {
  if (notice_) {
    delete notice_;
    notice_ = nullptr;
  }
  // Close ends the attempt itself, not only the notice: a connect left
  // running would come back with its time-out minutes later.
  notice_ = new CNoticeDlg(this, options_.languageIndex, [this] {
    engine_.CancelConnect();
    // False means no error to show, so this stops timer 114 and closes the notice.
    EndConnectProgress(false, 0);
  });
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect g = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
  const ScreenRect r = CentredRect(g.width(), g.height(), CNoticeDlg::kWidth, CNoticeDlg::kHeight);
  notice_->move(g.x() + r.x, g.y() + r.y);
  notice_->hide();
}

void CClientDlg::CreateVideoArea() {
  if (video_) {
    delete video_;
    video_ = nullptr;
  }
  video_ = new CVideoPaneDlg(this, this, options_.folder, clock_);
  // Gives the new pane its normal place and tells the model its size, from which the pane
  // rectangles are computed.
  ToggleFullVideo(false);
  video_->show();
}

// Every pointer is set to null after its delete, because engine callbacks that still arrive test
// the pointer and then do nothing.
void CClientDlg::DestroyChildDialogs() {
  delete recordList_;
  recordList_ = nullptr;
  delete searchChoice_;
  searchChoice_ = nullptr;
  delete playback_;
  playback_ = nullptr;
  delete connInfo_;
  connInfo_ = nullptr;
  delete isdnDlg_;
  isdnDlg_ = nullptr;
  delete pstnDlg_;
  pstnDlg_ = nullptr;
  delete lanDlg_;
  lanDlg_ = nullptr;
  delete notice_;
  notice_ = nullptr;
  delete video_;
  video_ = nullptr;
  // Must come before the delete, as the engine's pointer leads into the dialog.
  engine_.SetLogSettings(nullptr);
  delete logSetup_;  // saves the notification settings
  logSetup_ = nullptr;
}

// --- Painting ----------------------------------------------------------------------

void CClientDlg::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.drawImage(e->rect(), memory_, e->rect());
  if (!logo_.isNull() && e->rect().intersects(kLogoRect)) p.drawImage(kLogoRect, logo_);
}

// repaint() paints at once, without waiting for the event loop, so a change shows even during long
// work. While the window is hidden it does nothing, and the first paintEvent() then shows what
// memory_ has gathered. It must not be called from paintEvent(), which would recurse.
void CClientDlg::PaintFromMemory(const QRect& rect) { repaint(rect); }

void CClientDlg::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The screen's size is read again at each show, so a change since Create() is taken into
  // account.
  CenterMainWindow();
}

void CClientDlg::closeEvent(QCloseEvent* e) {
  // Only OnExit() sets exiting_, so a close request from the window manager is refused.
  if (!exiting_) {
    e->ignore();
    return;
  }
  e->accept();
}

QImage CClientDlg::Snapshot() {
  // grab() renders this window and its child widgets, but not separate windows. The notice is
  // placed in screen coordinates, so it is added by hand: with this window at 100, 50 and the
  // notice at 400, 300 it lands at 300, 250.
  QImage shot = grab().toImage();
  if (notice_ && notice_->isVisible()) {
    QPainter p(&shot);
    p.drawImage(mapFromGlobal(notice_->pos()), notice_->grab().toImage());
  }
  return shot;
}

// Wipes by drawing the old text in black and then writes the new one in white. `old` must be
// exactly what was drawn last, with the same flags, or parts of it stay visible. The field's
// background must be black.
void CClientDlg::DrawFieldText(const QRect& field, const std::string& old, const std::string& now, int flags) {
  {
    // The painter lives in its own block so that it has finished with memory_ before paintEvent()
    // reads the image.
    QPainter p(&memory_);
    p.setFont(BoldFont());
    p.setPen(Qt::black);
    p.drawText(field, flags, QString::fromStdString(old));
    p.setPen(Qt::white);
    p.drawText(field, flags, QString::fromStdString(now));
  }
  PaintFromMemory(field);
}

void CClientDlg::UpdateClock() {
  clockRead_ = clock_.LocalTime();
  const int lang = options_.languageIndex;
  DrawFieldText(kDateField, DateText(lang, clockDrawn_), DateText(lang, clockRead_), Qt::AlignLeft | Qt::AlignVCenter);
  DrawFieldText(kTimeField, TimeText(clockDrawn_), TimeText(clockRead_), Qt::AlignCenter);
  // Remembers what is now on the screen for the next wipe: with 12:00:01 drawn and 12:00:02 read,
  // the first is redrawn in black and the second in white.
  clockDrawn_ = clockRead_;
}

void CClientDlg::DrawProgressPercent(uint64_t value, int mode) {
  {
    QPainter p(&memory_);
    // The whole box is filled each time, so the old number needs no wiping. The percentage is
    // worked out against progressTotal, which the overload with three arguments sets first.
    p.fillRect(kPercentField, QColor(255, 144, 100));
    p.setFont(BoldFont());
    p.setPen(Qt::black);
    p.drawText(kPercentField, Qt::AlignCenter,
               QString::fromStdString(PercentText(ProgressPercent(value, mode, progressTotal))));
  }
  PaintFromMemory(kPercentField);
}

// On ISDN both lamps sit at y = 620, otherwise at 656. The receive lamp starts at 892 = 878 + 14,
// directly to the right of this one.
QRect CClientDlg::TxLampRect() const {
  return model_.connKind == kConnIsdn ? QRect(878, 620, 14, 14) : QRect(878, 656, 14, 14);
}
QRect CClientDlg::RxLampRect() const {
  return model_.connKind == kConnIsdn ? QRect(892, 620, 14, 14) : QRect(892, 656, 14, 14);
}

void CClientDlg::DrawLamp(const QRect& rect, QRgb colour) {
  {
    QPainter p(&memory_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(QColor::fromRgb(colour));
    // The outline is one pixel wide and centred on the path, so the path moves in by half a pixel.
    // A 14-pixel lamp at x = 878 has its path from 878.5 to 891.5, and the outline fills 878 to
    // 892 without spilling over the repainted area.
    p.drawEllipse(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  PaintFromMemory(rect);
}

void CClientDlg::DrawTxLamp(bool on, bool reset) {
  // A reset wins over `on` and paints the lamp black; otherwise it is green when on and grey when
  // off.
  DrawLamp(TxLampRect(), reset ? 0xFF000000 : on ? 0xFF00FF00 : 0xFF7F7F7F);
}

void CClientDlg::DrawRxLamp(bool on, bool reset) {
  // The model keeps the state as well; a reset through ResetLamps() stores it as off.
  model_.rxLampState = on;
  DrawLamp(RxLampRect(), reset ? 0xFF000000 : on ? 0xFFFF0000 : 0xFF7F7F7F);
}

void CClientDlg::ResetLamps() {
  DrawTxLamp(false, true);
  DrawRxLamp(false, true);
}

void CClientDlg::DrawVersionText() {
  {
    QPainter p(&memory_);
    p.setFont(BoldFont());
    p.setPen(Qt::white);
    p.drawText(kVersionField, Qt::AlignCenter, QString::fromStdString(VersionText(version_.major, version_.minor, version_.build)));
  }
  PaintFromMemory(kVersionField);
}

// Wipes the engine's current camera number and draws it again in the given colour; kPtzWipe as the
// colour only erases it. The old number is not remembered, so a caller must erase before the
// number changes.
void CClientDlg::DrawPtzCameraNumber(COLORREF colour) {
  {
    QPainter p(&memory_);
    p.setFont(BoldFont());
    p.setPen(FromColorref(kPtzWipe));
    p.drawText(kPtzNumberField, Qt::AlignCenter, QString::number(engine_.ptzCamera()));
    p.setPen(FromColorref(colour));
    p.drawText(kPtzNumberField, Qt::AlignCenter, QString::number(engine_.ptzCamera()));
  }
  PaintFromMemory(kPtzNumberField);
}

// --- Timers ---------------------------------------------------------------------------

void CClientDlg::OnTimer(int id) {
  // All three timers share the work below, so the clock and the viewer check go on whichever one
  // fires. Only the notice belongs to 114 and only the refresh to 103.
  if (id == 114 && notice_) notice_->ShowNotice(model_.siteHost);
  CheckViewerRunning();
  UpdateClock();
  if (model_.dialogKind != 0) model_.RunBusyLock(clock_.NowMs());
  // Because && stops early, Tick() is called for timer 103 alone, and the ticks of the other two
  // do not count towards a refresh.
  if (id == 103 && refresh_.Tick()) ClickViewButton();
  engine_.RotateRecordFiles();
}

void CClientDlg::ShowConnectProgress() {
  if (!notice_) CreateNotice();
  // The count starts with the attempt, so one that fails at once shows its
  // own seconds, not the last attempt's.
  notice_->ShowNotice(model_.siteHost);
  timer114_.start();
}

void CClientDlg::EndConnectProgress(bool error, int code) {
  // Stopped before the error is shown, since the next tick would call ShowNotice() over it.
  timer114_.stop();
  if (!notice_) return;
  if (error) notice_->ShowError(code);
  else notice_->CloseNotice();
}

void CClientDlg::StartRefreshTimer() {
  // A period of 0 means that this connection kind has no refresh, and the timer is not started.
  if (const int period = refresh_.Start(model_.connKind)) timer103_.start(period);
}

void CClientDlg::StopRefreshTimer() {
  timer103_.stop();
  refresh_.Stop();
}

void CClientDlg::ClickViewButton() {
  CImageButton* b = Button(ctl::kMonitoring);
  if (!b) return;
  // The press is the button's message, which a disabled button handles too:
  // after a reconnect Monitoring is still disabled from the last call, and
  // on a dial-up link this press is what asks for live pictures.
  if (!b->isEnabled()) {
    engine_.OnMonitoring();
    return;
  }
  const QPointF at(b->width() / 2.0, b->height() / 2.0);
  // An enabled button gets a real press and release at its centre, so it goes through the same
  // steps as a user's click, its clicked signal included.
  QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(b, &press);
  // The release follows 10 ms later, which leaves time for the pressed look. With b as the
  // context, it is dropped if the button is deleted in between.
  QTimer::singleShot(10, b, [b, at] {
    QMouseEvent release(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(b, &release);
  });
}

void CClientDlg::OnExit() {
  engine_.OnExit();
  // Set before close(), which closeEvent() would otherwise refuse. The close is queued so that the
  // button's click handler has returned before the window closes and ended() is sent.
  exiting_ = true;
  QMetaObject::invokeMethod(this, [this] {
    close();
    emit ended();
  }, Qt::QueuedConnection);
}

// --- Video area ------------------------------------------------------------------------

void CClientDlg::ToggleFullVideo(bool full) {
  if (!video_) return;
  video_->Place(full ? QRect(0, 0, kWidth, kHeight) : kVideoRect);
  // In full size the area covers every other child; in normal size it goes below them, so panels
  // such as playback can lie over it.
  if (full) video_->raise();
  else video_->lower();
  // The rectangle starts at 0, 0 because panes are counted in the video area's own coordinates,
  // not the window's. It must be set before ComputePaneRects() divides it.
  model_.SetVideoRect({0, 0, video_->width(), video_->height()});
  video_->SetSplit(model_.perSide, model_.firstPane);
  EraseVideoArea();
  model_.ComputePaneRects();
}

// Called again and again during a drag, so only the border strips are shown, not whole panes.
void CClientDlg::OnPaneDragOver(int x, int y) { DrawPaneFrames(PanePoint{x, y}, false); }

void CClientDlg::EraseVideoArea() {
  if (video_) video_->EraseVideoArea();
}

void CClientDlg::FillPaneGrey(const PaneRect& rect) {
  if (video_) video_->FillGrey(rect);
}

void CClientDlg::DrawLossPicture(const PaneRect& rect) {
  if (video_) video_->DrawLossPicture(rect);
}

void CClientDlg::SetSplit(int perSide, int first) {
  if (video_) video_->SetSplit(perSide, first);
}

void CClientDlg::DrawPaneEdges(OptionalPoint point) { DrawPaneFrames(point, true); }

// Draws the edge of each non-empty pane into the video buffer: sunken where the point lies, raised
// elsewhere. Without a point all are raised. `whole` then shows complete panes; otherwise only
// their borders reach the screen.
void CClientDlg::DrawPaneFrames(OptionalPoint point, bool whole) {
  if (!video_) return;
  video_->Draw([&](QPainter& p) {
    for (const CPaneSlot& pane : model_.panes) {
      if (pane.rect().Empty()) continue;
      const PaneRect inner = pane.rect().Shrunk(1);
      const bool sunken = point && inner.Contains(point->x, point->y);
      DrawEdge(p, ToQRect(inner), sunken);
    }
  });
  for (const CPaneSlot& pane : model_.panes) {
    if (pane.rect().Empty()) continue;
    const QRect r = ToQRect(pane.rect());
    if (whole) {
      video_->ShowBuffer(r);
    } else {
      // Four strips, each 4 pixels thick, are enough to cover the edge. For a pane from x = 0 with
      // width 100, right() is 99 and the right strip covers 96 to 99.
      video_->ShowBuffer(QRect(r.left(), r.top(), r.width(), 4));
      video_->ShowBuffer(QRect(r.right() - 3, r.top(), 4, r.height()));
      video_->ShowBuffer(QRect(r.left(), r.bottom() - 3, r.width(), 4));
      video_->ShowBuffer(QRect(r.left(), r.top(), 4, r.height()));
    }
  }
}

void CClientDlg::DrawMarkDot(int, const PaneRect& rect, bool marked) {
  if (!video_) return;
  // A 12-pixel square near the top right corner: with right = 320 and top = 0 it covers x 306 to
  // 317 and y 2 to 13. An unmarked pane gets grey there, which removes an earlier dot.
  const QRect square(rect.right - 14, rect.top + 2, 12, 12);
  video_->Draw([&](QPainter& p) {
    if (marked) {
      p.setPen(Qt::black);
      p.setBrush(QColor(255, 0, 0));
      p.drawEllipse(square);
    } else {
      p.fillRect(square, QColor::fromRgb(CVideoPaneDlg::kGrey));
    }
  });
  video_->ShowBufferLater(square);
}

void CClientDlg::DrawPaneCaption(int pane, int server, int camera) {
  const ServerRecord* s = model_.Server(server);
  // All indexes are checked before use, as they select entries in fixed arrays; a caption for an
  // unknown server or an empty pane is left out.
  if (!video_ || !s || pane < 0 || pane >= kPaneCount || camera < 0 || camera >= kCameraCount) return;
  const PaneRect r = model_.panes[static_cast<size_t>(pane)].rect();
  if (r.Empty()) return;
  // The caption takes the lowest 20 pixels, with a small margin. A pane at 0, 0 of 320 by 240
  // gives 4, 220, 316 by 20, and after the inset 6, 222, 312 by 16. A pane too small for that is
  // left by the next line.
  const QRect text = QRect(r.left + 4, r.top + r.Height() - 20, r.Width() - 4, 20).adjusted(2, 2, -2, -2);
  if (text.isEmpty()) return;
  const char* site = s->names.server_name;
  const char* name = s->names.camera_name[camera];
  // The names are fixed-size fields that may be full to the last byte with no ending zero, so the
  // length is bounded by 64 and 32.
  const auto siteLength = static_cast<int>(strnlen(site, 64)), nameLength = static_cast<int>(strnlen(name, 32));
  std::string caption(site, static_cast<size_t>(siteLength));
  caption.append(" : ").append(name, static_cast<size_t>(nameLength));
  const PaneTextPicture& kept =
      placedCaptions_.At(text, caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, paneTexts_, [&] {
        return ui::StoredText(s->names.server_name) + " : " + ui::StoredText(s->names.camera_name[camera]);
      });
  video_->LayPicture(text.topLeft() + kept.offset, kept.picture);
  video_->ShowBufferLater(text.adjusted(0, 0, 1, 1));
}

// --- Buttons ------------------------------------------------------------------------------

void CClientDlg::SetButtonLook(int id, bool enabled, bool latched) {
  CImageButton* b = Button(id);
  if (!b) return;
  b->setEnabled(enabled);
  // The first value makes the button checkable and the second latches it, so an unlatched button
  // here cannot be toggled by a click either.
  b->SetState(latched, latched);
}

void CClientDlg::EnableButton(int id, bool enabled) {
  if (CImageButton* b = Button(id)) b->setEnabled(enabled);
}

}  // namespace dvr::client

namespace dvr::client {

// --- What the engine shows ----------------------------------------------------------------

void CClientDlg::PauseView() { engine_.PauseView(); }
void CClientDlg::ResumeView() { engine_.ResumeView(); }

void CClientDlg::ShowMessage(const std::string& text, const std::string& caption) {
  // Noted before the box is opened, so the text is already in the list while the box is on the
  // screen.
  messages_.push_back(text);
  ui::ShowMessageBox(this, "Client", text, caption);
}

void CClientDlg::DrawConnectionIndicator(int image) {
  // The same image is not drawn twice. After Teardown() the icons are gone, and a late call ends
  // here.
  if (image == connectionImage_ || !statusIcons_) return;
  connectionImage_ = image;
  const QRect r = statusIcons_->DrawConnection(&memory_, image);
  if (!r.isEmpty()) PaintFromMemory(r);
}

void CClientDlg::DrawRecordingIndicator(int image) {
  if (image == recordingImage_ || !statusIcons_) return;
  recordingImage_ = image;
  const QRect r = statusIcons_->DrawRecording(&memory_, image);
  if (!r.isEmpty()) PaintFromMemory(r);
}

void CClientDlg::UpdateModeButtons() {
  const int kind = model_.dialogKind;
  // With dialogKind 0 only the LAN button stays enabled, and it is latched; with 1 the same holds
  // for ISDN. EnableConnectButtons() lifts the lock again.
  SetButtonLook(ctl::kLan, kind == 0, kind == 0);
  SetButtonLook(ctl::kIsdn, kind != 0, kind == 1);
  SetButtonLook(ctl::kPstn, false, kind == 2);
}

void CClientDlg::EnableConnectButtons() {
  if (model_.dialogKind == 0) {
    // On LAN the buttons stay locked while a connection is open. With none left, all three are
    // enabled and LAN is latched. For the dial-up kinds the buttons are enabled at once and their
    // latches stay as they are.
    if (model_.CountConnections() > 0) return;
    SetButtonLook(ctl::kLan, true, true);
    SetButtonLook(ctl::kIsdn, true, false);
    SetButtonLook(ctl::kPstn, true, false);
    return;
  }
  for (int id : {ctl::kLan, ctl::kIsdn, ctl::kPstn}) EnableButton(id, true);
}

void CClientDlg::EnableViewButton(int state) {
  CImageButton* b = Button(ctl::kMonitoring);
  if (!b) return;
  // State 1 enables, 0 and 2 disable, and any other value leaves the button as it is apart from a
  // repaint.
  if (state == 1) b->setEnabled(true);
  else if (state == 0 || state == 2) b->setEnabled(false);
  b->update();
}

// Kind 1 puts the playback dialog over the video, kind 2 shows the record list in place of the
// video, and any other kind leaves the video alone.
void CClientDlg::ShowChildPanel(int kind) {
  if (video_) video_->setVisible(kind != 2);
  if (playback_) {
    playback_->setVisible(kind == 1);
    if (kind == 1) playback_->raise();
  }
  if (recordList_) {
    recordList_->setVisible(kind == 2);
    if (kind == 2) recordList_->raise();
  }
}

void CClientDlg::ClearRecordRows() {
  if (recordList_) recordList_->ClearRows();
}

void CClientDlg::AddRecordRows(std::shared_ptr<const CRecordRows> rows) {
  if (recordList_) recordList_->AddRows(std::move(rows));
}

void CClientDlg::HideLanDialog() {
  if (lanDlg_) lanDlg_->hide();
}

void CClientDlg::SetPlaybackRange(uint32_t frames) {
  if (playback_) playback_->SetRange(frames);
}

void CClientDlg::ShowPlayState(bool playing) {
  if (playback_) playback_->UpdateButtons(playing);
}

void CClientDlg::SetPlaybackSlider(uint32_t position) {
  if (playback_) playback_->SetSlider(position);
}

void CClientDlg::DrawProgressPercent(uint64_t value, int mode, uint64_t total) {
  // Must be stored first, since the version with two arguments reads it.
  progressTotal = total;
  DrawProgressPercent(value, mode);
}

void CClientDlg::HideProgressPercent() {
  // The skin's own background where the box was.
  const bmp::BmpImage* background = skin_.DrawBaseScreen(baseScreen_);
  {
    QPainter p(&memory_);
    // Source and target are the same rectangle because the background was painted at 0, 0. Without
    // a background the box turns black.
    if (background) p.drawImage(kPercentField, ToQImage(*background), kPercentField);
    else p.fillRect(kPercentField, Qt::black);
  }
  PaintFromMemory(kPercentField);
}

void CClientDlg::EnablePlaybackDialog(bool enabled) {
  if (playback_) playback_->setEnabled(enabled);
}

void CClientDlg::EnableRecordList(bool enabled) {
  if (recordList_) recordList_->setEnabled(enabled);
}

// --- Search -----------------------------------------------------------------------------------

void CClientDlg::OnSaveSearch() {
  if (!searchChoice_) return;
  if (!searchChoice_->isVisible()) {
    // The video area takes no input while the choice is open; OnSearchChoice() enables it again
    // whatever was chosen.
    if (video_) video_->setEnabled(false);
    searchChoice_->show();
  }
  searchChoice_->raise();
  searchChoice_->activateWindow();
}

void CClientDlg::OnSearchChoice(int choice) {
  if (choice == 0) {
    StartViewer();
  } else if (choice == 1 && model_.CountConnections() > 0) {
    engine_.EnterRemoteSearch();
    // With allServers no longer 1, OnKindButton() changes the kind without opening a site dialog.
    model_.allServers = 0;
  }
  if (video_) video_->setEnabled(true);
}

void CClientDlg::StartViewer() {
  // Only a first assumption: the next timer tick, at most about 250 ms later, replaces it with
  // what CheckRunning() finds.
  viewerRunning_ = true;
  // Nothing is reported when it cannot start.
  if (Status s = backupViewer_.Start(); !s) std::fprintf(stderr, "Client: backup viewer: %s\n", s.message().c_str());
}

void CClientDlg::CheckViewerRunning() {
  viewerRunning_ = backupViewer_.CheckRunning();
  engine_.SetViewerRunning(viewerRunning_);
}

void CClientDlg::HideConnInfo() {
  if (!connInfo_) return;
  connInfo_->ClearList();
  connInfo_->hide();
}

// The value -1 means there is no dialog, which a caller can tell from a dialog with 0 rows.
int CClientDlg::LanSiteRows() { return lanDlg_ ? lanDlg_->Rows() : -1; }

void CClientDlg::OnServerAssigned(int row, int server) {
  if (lanDlg_) lanDlg_->OnServerAssigned(row, server);
}
void CClientDlg::OnServerClosed(int server) {
  if (lanDlg_) lanDlg_->OnServerClosed(server);
}
void CClientDlg::ResetSite(int server) {
  if (lanDlg_) lanDlg_->ResetSite(server);
}
void CClientDlg::OnServerConnected(int server) {
  if (lanDlg_) lanDlg_->OnServerConnected(server);
}

bool CClientDlg::SetChannelThumbnail(const uint8_t* bgrx, int width, int height, bool bottomUp, int camera,
                                     int server) {
  if (!lanDlg_) return false;
  // QImage wraps the caller's pixels, 4 bytes each and rows without padding, so bgrx must stay
  // valid during the call. The picture is shrunk first, so that a flip has only 64 by 50 pixels to
  // move.
  QImage pic = QImage(bgrx, width, height, width * 4, QImage::Format_RGB32)
                   .scaled(64, 50, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (bottomUp) pic = pic.mirrored();
  return lanDlg_->SetChannelThumbnail(pic, camera, server);
}

void CClientDlg::DrawPicture(const PaneRect& rect, const uint8_t* bgrx, int width, int height, bool bottomUp) {
  if (!video_ || rect.Empty()) return;
  const QRect target = ToQRect(rect);
  video_->StretchPicture(target, bgrx, width, height, bottomUp);
  video_->ShowBufferLater(target);
}

bool CClientDlg::CanDrawYuvPicture(const PaneRect& rect, int width, int height) {
  return video_ && !rect.Empty() && video_->CanStretchYuvPicture(ToQRect(rect), width, height);
}

bool CClientDlg::DrawYuvPicture(const PaneRect& rect, const Yuv420View& picture) {
  if (!video_ || rect.Empty()) return false;
  const QRect target = ToQRect(rect);
  // False tells the caller that nothing was drawn, so it can convert the picture and use
  // DrawPicture() instead.
  if (!video_->StretchYuvPicture(target, picture)) return false;
  video_->ShowBufferLater(target);
  return true;
}

void CClientDlg::DrawPaneStamp(const PaneRect& cell, const std::string& text) {
  if (!video_ || cell.Empty()) return;
  const QRect r = ToQRect(cell);
  // Stamps and captions have separate stores for their places but share paneTexts_.
  const PaneTextPicture& kept = placedStamps_.At(r, text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                                                 paneTexts_, [&] { return QString::fromStdString(text); });
  video_->LayPicture(r.topLeft() + kept.offset, kept.picture);
  video_->ShowBufferLater(r.adjusted(0, 0, 1, 1));
}

void CClientDlg::DrawEventMark(const PaneRect& square, int mark) {
  if (!video_ || !statusIcons_) return;
  const QRect r = ToQRect(square);
  bool drawn = false;
  // DrawMark() says whether it painted anything; if not, the buffer has not changed and is not
  // shown again.
  video_->Draw([&](QPainter& p) { drawn = statusIcons_->DrawMark(p, r, mark); });
  if (drawn) video_->ShowBufferLater(r);
}

void CClientDlg::DrawEmptyPane(const PaneRect& rect) {
  if (!video_) return;
  const QRect r = ToQRect(rect);
  video_->Draw([&](QPainter& p) {
    // The grey covers the last picture, and dark lines above and left with white ones below and
    // right make the pane look sunken.
    p.fillRect(r, QColor::fromRgb(CVideoPaneDlg::kGrey));
    p.setPen(QColor::fromRgb(0xFF404040));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(Qt::white);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  });
  video_->ShowBuffer(r);
}

void CClientDlg::AddEventLogLine(int colour, int background, const std::string& text) {
  if (eventLog_) eventLog_->AddLine(colour, background, text);
}

void CClientDlg::ResetEventLog() {
  if (eventLog_) eventLog_->ResetContent();
}

// --- The LAN site dialog's requests -------------------------------------------------------------

void CClientDlg::DeleteSite(int record) {
  if (!sites_.Delete(static_cast<int>(model_.dialogKind) + 1, record)) return;
  // The deleted record may have been the selected one, so the selection is dropped before the list
  // is filled again. If the delete fails, selection and list stay as they were.
  engine_.site().selected = 0;
  OnReport();
}

void CClientDlg::DragOverVideo(QPoint global) {
  if (!video_) return;
  const QPoint at = video_->mapFromGlobal(global);
  DrawPaneFrames(PanePoint{at.x(), at.y()}, false);
}

void CClientDlg::DropOnVideo(QPoint global, int server, int camera) {
  if (!video_) return;
  const QPoint at = video_->mapFromGlobal(global);
  // The drop point is in the video area's coordinates, and the model finds the pane under it.
  model_.AssignCameraToPane(server, camera, at.x(), at.y());
}

// --- Commands -----------------------------------------------------------------------------------

void CClientDlg::OnKindButton(int kind) {
  // dialogKind counts from 0 and connKind from 1, so the ISDN button, kind 1, gives dialogKind 1
  // and connKind 2.
  model_.dialogKind = static_cast<uint8_t>(kind);
  model_.connKind = static_cast<uint32_t>(kind + 1);
  // Every enabled kind button becomes checkable and unlatched; the clicked
  // one latches itself when its click is done.
  for (int id : {ctl::kLan, ctl::kIsdn, ctl::kPstn}) {
    CImageButton* b = Button(id);
    if (b && b->isEnabled()) b->SetState(true, false);
  }
  if (model_.allServers == 1) ShowConnectDialog(kind);
}

void CClientDlg::ShowConnectDialog(int kind) {
  if (lanDlg_) lanDlg_->setVisible(kind == 0);
  if (isdnDlg_) isdnDlg_->setVisible(kind == 1);
  if (pstnDlg_) pstnDlg_->setVisible(kind == 2);
}

// --- The dial-up site dialogs' requests ----------------------------------------------------------

void CClientDlg::ConnectDialup(int kind, const DialFields& fields) {
  SelectedSite& site = engine_.site();
  // The fields go into the engine's own selected site, which is then both stored and used to
  // connect, so this comes first.
  ApplyDialFields(fields, &site);
  // A site that cannot be stored is reported, but the call still goes ahead.
  if (Status s = sites_.Remember(kind, site); !s) ShowMessage(s.message(), "PolyClient");
  site.selected = 1;
  // Here `kind` already counts from 1, so it is used without the + 1 of OnKindButton().
  model_.connKind = static_cast<uint32_t>(kind);
  HideConnInfo();
  EnableVideoArea();
  int pending = 0;
  engine_.ConnectServer(0, &pending);
}

void CClientDlg::DisconnectAll() { engine_.DisconnectServer(-1); }

void CClientDlg::EnableVideoArea() {
  if (video_) video_->setEnabled(true);
}

void CClientDlg::OnReport() {
  if (!connInfo_) return;
  const int kind = static_cast<int>(model_.dialogKind) + 1;
  connInfo_->ClearList();
  connInfo_->Fill(sites_, kind);
  // LAN sites are not shown in this list: their own dialog opens instead, and only while
  // allServers is 1 or nothing is connected. For the dial-up kinds the list is shown and the LAN
  // dialog is hidden.
  if (model_.connKind == kConnLan) {
    connInfo_->hide();
    if (lanDlg_ && (model_.allServers == 1 || model_.CountConnections() == 0)) lanDlg_->show();
  } else {
    connInfo_->show();
    if (lanDlg_) lanDlg_->hide();
  }
}

void CClientDlg::OnPtzToggle(int index) {
  // The engine's answer is the new state, but the button is set to its opposite because the click
  // still flips it. State 1 sets it unlatched now and the flip latches it; state 0 sets it latched
  // and the flip releases it.
  const int state = engine_.OnPtzToggle(index);
  static constexpr int kIds[3] = {1081, 1083, 1091};
  // The button toggles itself after this click: shown latched while on.
  if (CImageButton* b = Button(kIds[index])) b->SetState(true, state == 0);
}

void CClientDlg::OnPtzCamera(bool up) {
  // Erased while the engine still has the old number: going from 3 to 4, the 3 is painted over
  // first, and then the 4 is drawn in orange.
  DrawPtzCameraNumber(kPtzWipe);
  if (up) engine_.PtzCameraUp();
  else engine_.PtzCameraDown();
  DrawPtzCameraNumber(kOrange);
}

}  // namespace dvr::client
