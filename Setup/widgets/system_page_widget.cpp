/*
 * Builds the system settings page and ties its controls to a SystemPage object, which holds the
 * records and decides what each change means. The constructor creates and connects the controls,
 * then InitDialog picks the skin, arranges the page for the hardware found and fills it from the
 * records. After that user actions go to page_ through the connected handlers, and the Show
 * methods copy its state back into the controls. While the I/O box is open, a one-second timer
 * also keeps the two clock pickers current.
 */
#include "system_page_widget.h"

#include <QSignalBlocker>

#include "board/board_types.h"
#include "drives/drive_map.h"
#include "file_make_dlg.h"
#include "settings/system_sections.h"
#include "ui/stored_text.h"

namespace dvr::setup {

namespace {
// Records of the Setup layout table, handed to AddButton, which takes each button's place and
// pictures from them.
constexpr int kUsbTimeSetRecord = 246;
constexpr int kMakeFileRecord = 229;
// The serial line's group with the I/O box open; without it the group moves.
constexpr int kSerialX = 470, kSerialY = 100, kSerialMoveX = 220, kSerialMoveY = 30;

// Joins a Qt date and time into one SYSTEMTIME. Qt counts Monday as 1 to Sunday as 7, while
// SYSTEMTIME wants Sunday as 0, so the modulo turns 7 into 0 and leaves Monday to Saturday at 1 to
// 6.
SYSTEMTIME ToSystemTime(const QDate& d, const QTime& t) {
  SYSTEMTIME s{};
  s.wYear = uint16_t(d.year());
  s.wMonth = uint16_t(d.month());
  s.wDayOfWeek = uint16_t(d.dayOfWeek() % 7);
  s.wDay = uint16_t(d.day());
  s.wHour = uint16_t(t.hour());
  s.wMinute = uint16_t(t.minute());
  s.wSecond = uint16_t(t.second());
  s.wMilliseconds = uint16_t(t.msec());
  return s;
}
}  // namespace

// The object name is separate from the visible text, so a label can be reworded without breaking
// lookups by name.
QCheckBox* CSystemPageWidget::Check(const char* name, const QString& text, int x, int y) {
  auto* c = new QCheckBox(text, this);
  c->setObjectName(name);
  c->setGeometry(x, y, 190, 20);
  c->setStyleSheet("color: #e2e8f2;");
  return c;
}

QComboBox* CSystemPageWidget::Combo(const char* name, const std::vector<std::string>& items, int x, int y, int w) {
  auto* c = new QComboBox(this);
  c->setObjectName(name);
  c->setGeometry(x, y, w, 22);
  for (const std::string& i : items) c->addItem(QString::fromStdString(i));
  return c;
}

ui::CKeyboardEdit* CSystemPageWidget::Edit(const char* name, int x, int y, int w) {
  auto* e = new ui::CKeyboardEdit(this, options_.folder, options_.keyboard);
  e->setObjectName(name);
  e->setGeometry(x, y, w, 22);
  return e;
}

// Makes every control, whatever the hardware; LayOut later hides, disables or moves those that
// don't fit. No record values are shown yet, so InitDialog has to follow before the page is
// usable.
CSystemPageWidget::CSystemPageWidget(QWidget* parent, SystemPage& page, const Options& o)
    : CSkinnedPage(parent, o.folder), page_(page), options_(o) {
  setObjectName("SystemPage");
  resize(900, 600);

  // Live view.
  division_ = Combo("Division", DivisionItems(o.fourCameras), 30, 60, 70);
  // The lists here use activated, which Qt sends only for a user's choice. ShowState can therefore
  // call setCurrentIndex without the value coming back as a change.
  connect(division_, &QComboBox::activated, this, [this](int i) { page_.OnDivision(i); });
  fullScreen_ = Check("Full Screen", "Full Screen", 110, 60);
  connect(fullScreen_, &QCheckBox::clicked, this, [this](bool on) { page_.OnFullScreen(on); });
  // LayOut looks several of these up in checks_ by key and uses the pointer at once. An entry
  // taken out here must go from LayOut too, as a missing key would give a null pointer.
  const struct {
    SystemCheck check;
    const char* name;
    const char* text;
    int x, y;
  } checks[] = {
      {SystemCheck::ShowTitles, "Titles", "Camera titles", 30, 90},
      {SystemCheck::ShowNumbers, "Numbers", "Camera numbers", 30, 115},
      {SystemCheck::ShowEventIcon, "EventIcon", "Event indicator", 30, 140},
      {SystemCheck::CameraSwitching, "Switching", "Camera switching", 30, 165},
      {SystemCheck::OverlayDouble, "Double", "Double size", 30, 215},
      {SystemCheck::Express, "Express", "Express", 30, 240},
      {SystemCheck::ServerOn, "Server", "Network server", 250, 60},
      {SystemCheck::AutoLock, "AutoLock", "Automatic lock", 250, 85},
      {SystemCheck::PasswordAtExit, "ExitPassword", "Password at exit", 250, 135},
      {SystemCheck::Watchdog, "Watchdog", "Watchdog", 250, 160},
      {SystemCheck::MotionSound, "MotionSound", "Motion beep", 250, 210},
      {SystemCheck::AlarmPopup, "AlarmPopup", "Alarm pop-up", 250, 235},
      {SystemCheck::SystemFlag, "SystemFlag", "System option", 250, 260},
      {SystemCheck::UsbBeep, "UsbBeep", "UsbBeep", 470, 470},
      {SystemCheck::UsbWatchdog, "UsbWatchdog", "UsbWatchdog", 470, 495},
  };
  for (const auto& c : checks) {
    QCheckBox* b = Check(c.name, c.text, c.x, c.y);
    checks_[c.check] = b;
    // The key is copied into the lambda because the table is local to the constructor and gone
    // when a click arrives. As with activated, clicked isn't sent by setChecked, so ShowState
    // doesn't trigger it.
    connect(b, &QCheckBox::clicked, this, [this, check = c.check](bool on) { page_.OnCheck(check, on); });
  }
  // The titles' and the numbers' colours, picked with the colour dialog.
  for (int k = 0; k < 2; ++k) {
    auto* s = new CColorSwatch(this);
    s->setObjectName(k == 0 ? "TitleColour" : "NumberColour");
    s->setGeometry(200, k == 0 ? 92 : 117, 36, 16);
    // The second argument picks the colour within the record: 1 for the titles, 2 for the numbers.
    s->SetTarget(page_.colourRecord(), k + 1);
    if (o.colourChooser) s->SetChooser(o.colourChooser);
    swatches_[size_t(k)] = s;
  }
  // OnCombo receives the list index, not the number shown: choosing the first entry passes 0.
  // ShowState reads the records the same way.
  interval_ = Combo("SwitchInterval", NumberItems(1, 255, "%2d"), 30, 188, 60);
  connect(interval_, &QComboBox::activated, this, [this](int i) { page_.OnCombo(SystemCombo::SwitchInterval, i); });
  lockDelay_ = Combo("LockDelay", NumberItems(1, 60, "%d"), 250, 108, 60);
  connect(lockDelay_, &QComboBox::activated, this, [this](int i) { page_.OnCombo(SystemCombo::LockDelay, i); });
  watchdog_ = Combo("WatchdogValue", NumberItems(1, 255, "%3d"), 250, 183, 70);
  connect(watchdog_, &QComboBox::activated, this, [this](int i) { page_.OnCombo(SystemCombo::WatchdogValue, i); });
  standard_ = Combo("Standard", {"NTSC", "PAL"}, 30, 280, 90);
  connect(standard_, &QComboBox::activated, this, [this](int i) { page_.OnVideoStandard(i); });
  audio_ = Combo("AudioSource", {"Varo Device", "Sound Device"}, 30, 310, 130);
  connect(audio_, &QComboBox::activated, this, [this](int i) { page_.OnAudioSource(i); });

  // Weekly restart.
  const char* days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int d = 0; d < 7; ++d) {
    weekdays_[size_t(d)] = Check(days[d], days[d], 30 + d * 58, 360);
    // Check makes boxes 190 wide, but the days stand only 58 apart, so each is narrowed to 56 to
    // keep it from covering its neighbour.
    weekdays_[size_t(d)]->setFixedWidth(56);
    connect(weekdays_[size_t(d)], &QCheckBox::clicked, this, [this, d](bool on) { page_.OnWeekday(d, on); });
  }
  hour_ = Combo("RestartHour", NumberItems(0, 23, "%2d"), 30, 388, 60);
  minute_ = Combo("RestartMinute", NumberItems(0, 59, "%2d"), 100, 388, 60);
  connect(hour_, &QComboBox::activated, this, [this](int i) { page_.OnCombo(SystemCombo::RestartHour, i); });
  connect(minute_, &QComboBox::activated, this, [this](int i) { page_.OnCombo(SystemCombo::RestartMinute, i); });

  // Logging.
  logging_ = Check("Logging", "Logging", 30, 430);
  logKeep_ = Combo("LogKeep", LogKeepItems(o.language), 130, 430, 100);
  connect(logging_, &QCheckBox::clicked, this, [this](bool on) {
    page_.OnLogging(on);
    // Asked again after OnLogging, since whether the list may be used is the page's decision and
    // can change with this click.
    logKeep_->setEnabled(page_.logKeepEnabled());
  });
  connect(logKeep_, &QComboBox::activated, this, [this](int i) { page_.OnLogKeep(i); });

  // Network: port, line and serial settings, server name, registration, share.
  port_ = Edit("Port", 470, 60, 140);
  // textChanged comes with each keystroke, so a half-typed port is checked too. The mark goes away
  // as soon as OnPortText accepts the text.
  connect(port_, &QLineEdit::textChanged, this, [this](const QString& t) {
    const bool stored = page_.OnPortText(t.toStdString());
    port_->setStyleSheet(stored ? "" : "background: #f3c0c0;");  // kept, marked, no message
  });
  line_ = Combo("Line", {"LAN", "ISDN", "PSTN"}, kSerialX, kSerialY, 90);
  connect(line_, &QComboBox::activated, this, [this](int i) {
    page_.OnLine(i);
    // The line has to be stored first, because ShowSerial reads the selections and the enabled
    // state back from the page.
    ShowSerial();
  });
  const char* serialNames[6] = {"ComPort", "Baud", "DataBits", "StopBits", "Parity", "Flow"};
  for (int f = 0; f < 6; ++f) {
    // The six lists stack below the line list in steps of 28: the first at y 128, the last at 268,
    // and the server name follows at 296. The index f is also the field number given to OnSerial,
    // so the order of the names matters.
    serial_[size_t(f)] = Combo(serialNames[f], SerialItems()[size_t(f)], kSerialX, kSerialY + 28 * (f + 1), 110);
    connect(serial_[size_t(f)], &QComboBox::activated, this, [this, f](int i) { page_.OnSerial(f, i); });
  }
  server_ = Edit("ServerName", kSerialX, kSerialY + 28 * 7, 200);
  server_->setMaxLength(kServerNameMax);
  connect(server_, &QLineEdit::textChanged, this, [this](const QString& t) { page_.OnServerNameEdit(ui::StoredBytes(t)); });
  dns_ = Check("DynDns", "Dynamic DNS", 470, 340);
  // The service's address has no edit of its own: say where it is set.
  dns_->setToolTip(QString("The network server registers with the service whose https address\n"
                           "is %1 in section [%2] of VelmarDvrSet.ini.")
                       .arg(kDynDnsServiceKey, kDynDnsSection));
  connect(dns_, &QCheckBox::clicked, this, [this](bool on) {
    page_.OnDnsCheck(on);
    for (QLineEdit* e : dnsEdits_) e->setEnabled(on);
  });
  const char* dnsNames[3] = {"DnsText", "DnsId", "DnsPassword"};
  for (int f = 0; f < 3; ++f) {
    ui::CKeyboardEdit* e = Edit(dnsNames[f], 470, 366 + f * 28, 230);
    e->setMaxLength(63);
    connect(e, &QLineEdit::textChanged, this, [this, f](const QString& t) { page_.OnDnsTextEdit(f, ui::StoredBytes(t)); });
    dnsEdits_[size_t(f)] = e;
  }
  // The registration password is never shown.
  dnsEdits_[2]->setEchoMode(QLineEdit::Password);
  share_ = Check("Share", "Share", 250, 300);
  connect(share_, &QCheckBox::clicked, this, [this](bool on) { page_.OnShareCheck(on); });

  // The I/O box clock: the date of one picker, the time of the other.
  date_ = new QDateEdit(this);
  date_->setObjectName("DateTimePicker1");
  date_->setDisplayFormat("yyyy-MM-dd");
  date_->setGeometry(690, 470, 110, 22);
  time_ = new QTimeEdit(this);
  time_->setObjectName("DateTimePicker2");
  time_->setDisplayFormat("HH:mm:ss");
  time_->setGeometry(690, 498, 110, 22);
  // Only the user's edits should reach OnPickerChanged; RefreshClock blocks the pickers' signals
  // while it sets them.
  connect(date_, &QDateEdit::dateChanged, this, [this] { if (!date_->signalsBlocked()) page_.OnPickerChanged(); });
  connect(time_, &QTimeEdit::timeChanged, this, [this] { if (!time_->signalsBlocked()) page_.OnPickerChanged(); });
  timeSet_ = AddButton(kUsbTimeSetRecord, "USB Time Set");
  connect(timeSet_, &QAbstractButton::clicked, this, [this] {
    // Each picker supplies just its half. The other half is a filler: midnight for the date, 1
    // January 2000 for the time.
    page_.OnUsbTimeSet(ToSystemTime(date_->date(), QTime(0, 0)), ToSystemTime(QDate(2000, 1, 1), time_->time()));
  });
  connect(&clockTimer_, &QTimer::timeout, this, &CSystemPageWidget::RefreshClock);

  // The USB capture box's store preparation: "Make File" and its progress.
  makeFile_ = AddButton(kMakeFileRecord, "Make File");
  // Starts disabled and hidden; LayOut shows it on the USB capture box only, and InitDialog hands
  // it with the progress bar to the CFileMakeDlg.
  makeFile_->setEnabled(false);
  progress_ = new ui::CSkinProgressCtrl(this);
  progress_->setObjectName("Progress");
  progress_->setGeometry(30, 676, 740, 22);
  makeFile_->hide();
  progress_->hide();
}

// Call it once, after the constructor: LayOut moves controls relative to where they stand. A null
// fileMake is allowed and merely leaves the "Make File" controls unattached.
void CSystemPageWidget::InitDialog(CFileMakeDlg* fileMake) {
  const bool box = page_.boxOpen();
  LoadPageSkin(box);
  LayOut(box);
  if (page_.usbBox() && fileMake) fileMake->UseHostControls(this, QRect(30, 470, 940, 190), makeFile_, progress_);
  // Comes after LayOut so that the values go into controls already arranged for this hardware.
  ShowState();
  if (box) {
    // Fills the pickers at once, as the timer's first tick comes only after a second.
    RefreshClock();
    clockTimer_.start(1000);
  }
}

// Tries the main picture, then the fallback if one is named. skinName_ records which of them
// loaded and is empty when neither did.
void CSystemPageWidget::LoadPageSkin(bool box) {
  const SystemSkinFiles files = SystemSkin(options_.language, page_.usbBox(), box);
  // A failed load leaves the page without a background.
  if (skin_.Load(FindNoCase(folder_, files.name))) skinName_ = files.name;
  else if (!files.fallback.empty() && skin_.Load(FindNoCase(folder_, files.fallback))) skinName_ = files.fallback;
  else skinName_.clear();
  update();
}

void CSystemPageWidget::LayOut(bool box) {
  const uint32_t type = options_.boardType;
  // Together with the SystemFlag line below, type 4 has all three boxes disabled, type 1 or 6
  // keeps only SystemFlag, and another type, such as 2, keeps the other two.
  if (type == 1 || type == 4 || type == 6) {
    checks_[SystemCheck::OverlayDouble]->setEnabled(false);
    checks_[SystemCheck::AlarmPopup]->setEnabled(false);
  }
  checks_[SystemCheck::SystemFlag]->setEnabled(type == 1 || type == 6);

  std::vector<QWidget*> boxOnly = {checks_[SystemCheck::UsbBeep], checks_[SystemCheck::UsbWatchdog], date_, time_,
                                   timeSet_};
  for (QWidget* w : boxOnly) w->setVisible(box);
  if (!box) {
    std::vector<QWidget*> group = {line_, server_};
    group.insert(group.end(), serial_.begin(), serial_.end());
    // The shift is added to the current position, so the line list goes from (470, 100) to (690,
    // 130). A second run would shift the group again.
    for (QWidget* w : group) w->move(w->x() + kSerialMoveX, w->y() + kSerialMoveY);
  }
  // Has to come after the boxOnly step, because it hides some of the same controls even when the
  // I/O box is open and they have just been made visible.
  if (page_.usbBox()) {
    std::vector<QWidget*> hidden = {checks_[SystemCheck::CameraSwitching], checks_[SystemCheck::ShowNumbers],
                                    checks_[SystemCheck::Watchdog],        checks_[SystemCheck::Express],
                                    checks_[SystemCheck::OverlayDouble],   checks_[SystemCheck::AlarmPopup],
                                    checks_[SystemCheck::SystemFlag],      checks_[SystemCheck::UsbBeep],
                                    checks_[SystemCheck::UsbWatchdog],     fullScreen_,
                                    swatches_[0],                          swatches_[1],
                                    date_,                                 time_,
                                    timeSet_,                              division_,
                                    interval_,                             hour_,
                                    minute_,                               watchdog_,
                                    standard_,                             audio_};
    hidden.insert(hidden.end(), weekdays_.begin(), weekdays_.end());
    for (QWidget* w : hidden) w->hide();
    makeFile_->show();
  }
}

// Sets the pickers from the time the page returns; when it returns none, they keep what they show.
void CSystemPageWidget::RefreshClock() {
  if (auto t = page_.OnClockTimer()) {
    // Without the blockers each tick would look like an edit by the user and call OnPickerChanged.
    QSignalBlocker bd(date_), bt(time_);
    date_->setDate(QDate(t->wYear, t->wMonth, t->wDay));
    time_->setTime(QTime(t->wHour, t->wMinute, t->wSecond));
  }
}

// The page hears of it before the base class handles the event, whether the page itself or a
// window above it was hidden.
void CSystemPageWidget::hideEvent(QHideEvent* e) {
  page_.OnHidden();
  CSkinnedPage::hideEvent(e);
}

void CSystemPageWidget::ShowState() {
  const SetupRecords& r = page_.records();
  const bool usb = page_.usbBox();
  for (auto& [check, box] : checks_) {
    // On the USB capture box the schedule page shows +19; +4 stays unshown.
    if (usb && (check == SystemCheck::MotionSound || check == SystemCheck::AlarmPopup)) continue;
    // CheckField takes a non-const record, hence the cast; the field is only read here.
    box->setChecked(CheckField(const_cast<CommonInfo&>(r.common), check) != 0);
  }
  fullScreen_->setChecked(page_.fullScreen());
  division_->setCurrentIndex(page_.divisionSelection());
  // The records hold list indexes. With 255 entries, 0 selects the first and 254 the last, while
  // 255 is out of range and gives -1, which leaves the list without a selection. The checks below
  // do the same with their own list lengths.
  interval_->setCurrentIndex(r.common.switchInterval < 255 ? r.common.switchInterval : -1);
  hour_->setCurrentIndex(r.common.restartHour < 24 ? r.common.restartHour : -1);
  minute_->setCurrentIndex(r.common.restartMinute < 60 ? r.common.restartMinute : -1);
  watchdog_->setCurrentIndex(r.common.watchdogValue < 255 ? r.common.watchdogValue : -1);
  lockDelay_->setCurrentIndex(r.common.lockDelay < 60 ? r.common.lockDelay : -1);
  standard_->setCurrentIndex(r.common.videoStandard < 2 ? r.common.videoStandard : -1);
  audio_->setCurrentIndex(r.common.audioSource < 2 ? r.common.audioSource : -1);
  // One bit per day, with Sunday as bit 0: a value of 0x41 ticks Sun and Sat. The shift binds
  // tighter than the &, so no brackets are needed.
  for (int d = 0; d < 7; ++d) weekdays_[size_t(d)]->setChecked(r.common.restartDays >> d & 1);
  logging_->setChecked(r.common.loggingOn != 0);
  logKeep_->setCurrentIndex(page_.logKeepSelection());
  logKeep_->setEnabled(page_.logKeepEnabled());
  line_->setCurrentIndex(r.common.networkLine < 3 ? r.common.networkLine : -1);
  // Unlike the lists and check boxes, setText does send textChanged when the text differs, so the
  // loaded port runs through OnPortText and can be marked like a typed one. The server name
  // likewise passes through its handler.
  port_->setText(QString::fromStdString(page_.portText()));
  server_->setText(ui::StoredText(page_.serverName()));
  share_->setChecked(page_.shareEnabled());
  for (CColorSwatch* s : swatches_) s->update();
  ShowSerial();
  ShowDns();
}

// Both selection and enabled state come from the page, so this can be called again after any
// change of line.
void CSystemPageWidget::ShowSerial() {
  for (int f = 0; f < 6; ++f) {
    serial_[size_t(f)]->setCurrentIndex(page_.serialSelection(f));
    serial_[size_t(f)]->setEnabled(page_.serialEnabled());
  }
}

void CSystemPageWidget::ShowDns() {
  const DynDnsInfo& d = page_.dynDns();
  dns_->setChecked(page_.dnsEnabled());
  // The texts are filled in only while registration is on; otherwise the edits keep what they hold
  // and are just disabled. Setting them calls OnDnsTextEdit when the text changes.
  if (page_.dnsEnabled()) {
    dnsEdits_[0]->setText(ui::StoredText(d.text));
    dnsEdits_[1]->setText(ui::StoredText(d.id));
    dnsEdits_[2]->setText(ui::StoredText(d.password));
  }
  for (QLineEdit* e : dnsEdits_) e->setEnabled(page_.dnsEnabled());
}

}  // namespace dvr::setup
