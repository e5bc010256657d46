#include "system_page_widget.h"

#include <QSignalBlocker>

#include "board/board_types.h"
#include "settings/system_sections.h"

namespace dvr::setup {

namespace {
constexpr int kUsbTimeSetRecord = 246;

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

CSystemPageWidget::CSystemPageWidget(QWidget* parent, SystemPage& page, const Options& o)
    : CSkinnedPage(parent, o.folder), page_(page) {
  setObjectName("SystemPage");
  resize(900, 600);
  LoadSkin(o.language, "APPLY_WIN.BMP");
  const bool box = page_.boxOpen();

  // Live view.
  division_ = Combo("Division", DivisionItems(o.fourCameras), 30, 60, 70);
  connect(division_, &QComboBox::activated, this, [this](int i) { page_.OnDivision(i); });
  fullScreen_ = Check("Full Screen", "Full Screen", 110, 60);
  connect(fullScreen_, &QCheckBox::clicked, this, [this](bool on) { page_.OnFullScreen(on); });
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
    connect(b, &QCheckBox::clicked, this, [this, check = c.check](bool on) { page_.OnCheck(check, on); });
  }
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
    logKeep_->setEnabled(page_.logKeepEnabled());
  });
  connect(logKeep_, &QComboBox::activated, this, [this](int i) { page_.OnLogKeep(i); });

  // Network: port, line and serial settings, server name, registration, share.
  port_ = new QLineEdit(this);
  port_->setObjectName("Port");
  port_->setGeometry(470, 60, 90, 22);
  connect(port_, &QLineEdit::textChanged, this, [this](const QString& t) {
    const bool stored = page_.OnPortText(t.toStdString());
    port_->setStyleSheet(stored ? "" : "background: #f3c0c0;");  // kept, marked, no message
  });
  const int sx = box ? 470 : 690, sy = box ? 100 : 130;  // the group moves without the box
  line_ = Combo("Line", {"LAN", "ISDN", "PSTN"}, sx, sy, 90);
  connect(line_, &QComboBox::activated, this, [this](int i) {
    page_.OnLine(i);
    ShowSerial();
  });
  const char* serialNames[6] = {"ComPort", "Baud", "DataBits", "StopBits", "Parity", "Flow"};
  for (int f = 0; f < 6; ++f) {
    serial_[size_t(f)] = Combo(serialNames[f], SerialItems()[size_t(f)], sx, sy + 28 * (f + 1), 110);
    connect(serial_[size_t(f)], &QComboBox::activated, this, [this, f](int i) { page_.OnSerial(f, i); });
  }
  server_ = new QLineEdit(this);
  server_->setObjectName("ServerName");
  server_->setMaxLength(kServerNameMax);
  server_->setGeometry(sx, sy + 28 * 7, 180, 22);
  connect(server_, &QLineEdit::textChanged, this, [this](const QString& t) { page_.OnServerNameEdit(t.toStdString()); });
  dns_ = Check("DynDns", "Dynamic DNS", 470, 340);
  connect(dns_, &QCheckBox::clicked, this, [this](bool on) {
    page_.OnDnsCheck(on);
    for (QLineEdit* e : dnsEdits_) e->setEnabled(on);
  });
  const char* dnsNames[3] = {"DnsText", "DnsId", "DnsPassword"};
  for (int f = 0; f < 3; ++f) {
    auto* e = new QLineEdit(this);
    e->setObjectName(dnsNames[f]);
    e->setMaxLength(63);
    e->setGeometry(470, 366 + f * 28, 180, 22);
    connect(e, &QLineEdit::textChanged, this, [this, f](const QString& t) { page_.OnDnsTextEdit(f, t.toStdString()); });
    dnsEdits_[size_t(f)] = e;
  }
  // The registration password is never shown.
  dnsEdits_[2]->setEchoMode(QLineEdit::Password);
  share_ = Check("Share", "Share", 250, 300);
  connect(share_, &QCheckBox::clicked, this, [this](bool on) { page_.OnShareCheck(on); });

  // The I/O box clock.
  date_ = new QDateEdit(this);
  date_->setObjectName("DateTimePicker1");
  date_->setGeometry(690, 470, 110, 22);
  time_ = new QTimeEdit(this);
  time_->setObjectName("DateTimePicker2");
  time_->setDisplayFormat("HH:mm:ss");
  time_->setGeometry(690, 498, 110, 22);
  connect(date_, &QDateEdit::dateChanged, this, [this] { if (!date_->signalsBlocked()) page_.OnPickerChanged(); });
  connect(time_, &QTimeEdit::timeChanged, this, [this] { if (!time_->signalsBlocked()) page_.OnPickerChanged(); });
  timeSet_ = AddButton(kUsbTimeSetRecord, "USB Time Set");
  connect(timeSet_, &QAbstractButton::clicked, this, [this] {
    page_.OnUsbTimeSet(ToSystemTime(date_->date(), QTime()), ToSystemTime(QDate(2000, 1, 1), time_->time()));
  });
  for (QWidget* w : {static_cast<QWidget*>(checks_[SystemCheck::UsbBeep]),
                     static_cast<QWidget*>(checks_[SystemCheck::UsbWatchdog]), static_cast<QWidget*>(date_),
                     static_cast<QWidget*>(time_), static_cast<QWidget*>(timeSet_)})
    w->setVisible(box);
  auto tick = [this] {
    if (auto t = page_.OnClockTimer()) {
      QSignalBlocker bd(date_), bt(time_);
      date_->setDate(QDate(t->wYear, t->wMonth, t->wDay));
      time_->setTime(QTime(t->wHour, t->wMinute, t->wSecond));
    }
  };
  connect(&clockTimer_, &QTimer::timeout, this, tick);
  if (box) {
    clockTimer_.start(1000);
    tick();
  }

  // What the board has.
  const uint32_t type = o.boardType;
  if (type == 1 || type == 4 || type == 6) {
    checks_[SystemCheck::OverlayDouble]->setEnabled(false);
    checks_[SystemCheck::AlarmPopup]->setEnabled(false);
  }
  checks_[SystemCheck::SystemFlag]->setEnabled(type == 1 || type == 6);
  ShowState();
}

void CSystemPageWidget::hideEvent(QHideEvent* e) {
  page_.OnHidden();
  CSkinnedPage::hideEvent(e);
}

void CSystemPageWidget::ShowState() {
  const SetupRecords& r = page_.records();
  for (auto& [check, box] : checks_) box->setChecked(CheckField(const_cast<CommonInfo&>(r.common), check) != 0);
  fullScreen_->setChecked(page_.fullScreen());
  division_->setCurrentIndex(page_.divisionSelection());
  interval_->setCurrentIndex(r.common.switchInterval < 255 ? r.common.switchInterval : -1);
  hour_->setCurrentIndex(r.common.restartHour < 24 ? r.common.restartHour : -1);
  minute_->setCurrentIndex(r.common.restartMinute < 60 ? r.common.restartMinute : -1);
  watchdog_->setCurrentIndex(r.common.watchdogValue < 255 ? r.common.watchdogValue : -1);
  lockDelay_->setCurrentIndex(r.common.lockDelay < 60 ? r.common.lockDelay : -1);
  standard_->setCurrentIndex(r.common.videoStandard < 2 ? r.common.videoStandard : -1);
  audio_->setCurrentIndex(r.common.audioSource < 2 ? r.common.audioSource : -1);
  for (int d = 0; d < 7; ++d) weekdays_[size_t(d)]->setChecked(r.common.restartDays >> d & 1);
  logging_->setChecked(r.common.loggingOn != 0);
  logKeep_->setCurrentIndex(page_.logKeepSelection());
  logKeep_->setEnabled(page_.logKeepEnabled());
  line_->setCurrentIndex(r.common.networkLine < 3 ? r.common.networkLine : -1);
  port_->setText(QString::fromStdString(page_.portText()));
  server_->setText(QString::fromStdString(page_.serverName()));
  share_->setChecked(page_.shareEnabled());
  ShowSerial();
  ShowDns();
}

void CSystemPageWidget::ShowSerial() {
  for (int f = 0; f < 6; ++f) {
    serial_[size_t(f)]->setCurrentIndex(page_.serialSelection(f));
    serial_[size_t(f)]->setEnabled(page_.serialEnabled());
  }
}

void CSystemPageWidget::ShowDns() {
  const DynDnsInfo& d = page_.dynDns();
  dns_->setChecked(page_.dnsEnabled());
  if (page_.dnsEnabled()) {
    dnsEdits_[0]->setText(QString::fromUtf8(d.text));
    dnsEdits_[1]->setText(QString::fromUtf8(d.id));
    dnsEdits_[2]->setText(QString::fromUtf8(d.password));
  }
  for (QLineEdit* e : dnsEdits_) e->setEnabled(page_.dnsEnabled());
}

}  // namespace dvr::setup
