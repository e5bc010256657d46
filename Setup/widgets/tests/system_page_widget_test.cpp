// The system page as the user works it: its controls write the records at
// once (and only on the user's actions), the edits are keyboard edits, the
// swatches pick the live view's colours, the layout follows the board and the
// I/O box, the box's clock shows and is set from the two pickers, and on the
// USB capture box the store preparation's table and "Make File" live here.
#include <QKeyEvent>
#include <QTableWidget>

#include "drives/test_root.h"
#include "file_make_dlg.h"
#include "profile/profile_file.h"
#include "qt_test_app.h"
#include "settings/system_sections.h"
#include "store/store_paths.h"
#include "system_page_widget.h"
#include "util/colorref.h"

namespace dvr::setup {
namespace {

using testing::Click;
using testing::PumpUntil;
namespace fs = std::filesystem;

fs::path SystemPageSetupFolder() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(b ? b : ".") / "suite" / "Setup";
}

struct SystemHost final : SystemPageHost {
  std::vector<std::string> messages;
  int refreshes = 0, audio = 0;
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void RefreshScheduleFrames() override { ++refreshes; }
  void ApplyAudioSource() override { ++audio; }
};

struct Box final : board::DioPort {
  bool open = true;
  SYSTEMTIME clock{2026, 3, 2, 10, 11, 12, 13, 0};
  std::vector<SYSTEMTIME> sets;
  bool IsOpen() override { return open; }
  uint32_t Open() override { return 0; }
  uint32_t Close() override { return 0; }
  uint32_t SetBeep(uint32_t) override { return 0; }
  uint32_t SetWatchDog(uint32_t) override { return 0; }
  uint16_t Inputs() override { return 0; }
  uint32_t SetOutputs(uint16_t) override { return 0; }
  uint32_t SetClock(const SYSTEMTIME& t) override {
    sets.push_back(t);
    clock = t;
    return 0;
  }
  SYSTEMTIME GetClock() override { return clock; }
};

class MemoryRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

// A choice in a combo as the user makes it.
void Choose(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// A click on a check's box.
void Tick(QCheckBox* check) { Click(check, QPoint(6, check->height() / 2)); }

// Text typed into an edit, key by key.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

class SystemPageWidgetTest : public testing::QtTest {
 protected:
  std::unique_ptr<CSystemPageWidget> Make(uint32_t type = 2, bool usb = false, int language = 0) {
    SystemPage::Services s;
    s.settingsFile = file;
    s.drives = [] { return std::vector<DriveDesc>{}; };
    s.net = root.path() / "no-net";
    s.dio = &box;
    s.clock = &clock;
    s.language = language;
    s.usbBox = usb;
    page = std::make_unique<SystemPage>(*records, host, s);
    page->Init();
    CSystemPageWidget::Options o;
    o.folder = SystemPageSetupFolder();
    o.language = language;
    o.boardType = type;
    o.colourChooser = [this](QWidget*) { return colourAnswer; };
    auto w = std::make_unique<CSystemPageWidget>(nullptr, *page, o);
    w->resize(usb ? QSize(1000, 722) : QSize(900, 600));
    return w;
  }

  dvr::testing::ScopedMachineRoot root;
  fs::path file = root.path() / "VelmarDvrSet.ini";
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  SystemHost host;
  Box box;
  VirtualClock clock;
  std::unique_ptr<SystemPage> page;
  std::optional<COLORREF> colourAnswer;
};

TEST_F(SystemPageWidgetTest, ControlsWriteTheRecordsOnTheUsersActionsOnly) {
  records->common.liveLayout = 2;
  records->common.networkLine = 0;
  records->communication[0].port = 1;
  records->communication[1].port = 4;
  records->backup.serverPort = 5002;
  auto w = Make();
  w->InitDialog();
  w->show();
  // Showing the records changed none of them.
  EXPECT_EQ(records->common.liveLayout, 2);
  EXPECT_EQ(records->backup.serverPort, 5002u);
  EXPECT_EQ(w->edit("Port")->text(), " 5002");

  QCheckBox* full = w->check("Full Screen");
  Tick(full);
  EXPECT_EQ(records->common.liveLayout, 12);
  Tick(full);
  EXPECT_EQ(records->common.liveLayout, 2);
  Tick(full);
  Choose(w->combo("Division"), 3);
  EXPECT_EQ(records->common.liveLayout, 13);

  // LAN: entry 0 shown, disabled; PSTN shows and edits entry 1.
  EXPECT_EQ(w->combo("ComPort")->currentIndex(), 1);
  EXPECT_FALSE(w->combo("ComPort")->isEnabled());
  Choose(w->combo("Line"), 2);
  EXPECT_TRUE(w->combo("ComPort")->isEnabled());
  EXPECT_EQ(w->combo("ComPort")->currentIndex(), 4);
  Choose(w->combo("Parity"), 3);
  EXPECT_EQ(records->communication[1].parity, 3);
  EXPECT_EQ(records->communication[0].parity, 0);

  // The port as typed: above 65534 kept in the field but not stored.
  ui::CKeyboardEdit* port = w->edit("Port");
  port->clear();
  Type(port, "70000");
  EXPECT_EQ(port->text(), "70000");
  EXPECT_EQ(records->backup.serverPort, 7000u);
  EXPECT_FALSE(port->styleSheet().isEmpty());
  port->clear();
  Type(port, "50021");
  EXPECT_EQ(records->backup.serverPort, 50021u);
  EXPECT_TRUE(port->styleSheet().isEmpty());
  port->setText("abc");
  EXPECT_EQ(records->backup.serverPort, 0u);
  EXPECT_TRUE(host.messages.empty());

  // The colours: a cancelled dialog keeps the colour, a chosen one is stored.
  records->backup.titleColour = MakeColorref(1, 2, 3);
  Click(w->swatch(1));
  EXPECT_EQ(records->backup.titleColour, MakeColorref(1, 2, 3));
  colourAnswer = MakeColorref(250, 200, 0);
  Click(w->swatch(1));
  EXPECT_EQ(records->backup.titleColour, MakeColorref(250, 200, 0));
  colourAnswer = MakeColorref(0, 0, 255);
  Click(w->swatch(2));
  EXPECT_EQ(records->backup.numberColour, MakeColorref(0, 0, 255));
  EXPECT_EQ(w->swatch(2)->grab().toImage().pixel(4, 4) & 0xFFFFFF, 0x0000FFu);

  // Server name, registration and share through keyboard edits; the save
  // writes what the page shows, the password masked on screen.
  for (const char* name : {"Port", "ServerName", "DnsText", "DnsId", "DnsPassword"}) EXPECT_TRUE(w->edit(name)) << name;
  EXPECT_EQ(w->edit("DnsPassword")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(w->edit("DnsId")->isEnabled());
  Tick(w->check("DynDns"));
  EXPECT_TRUE(w->edit("DnsId")->isEnabled());
  Type(w->edit("DnsId"), "gate-7");
  Type(w->edit("DnsPassword"), "s3cret");
  w->edit("ServerName")->clear();
  Type(w->edit("ServerName"), "Gate7");
  Tick(w->check("Share"));
  ASSERT_TRUE(ProfileFile(file).Apply(page->SectionChanges()).ok());
  page->SectionsSaved();
  ProfileFile f(file);
  EXPECT_EQ(ReadServerName(f), "Gate7");
  EXPECT_EQ(ReadShareEnabled(f), 1);
  DynDnsInfo dns{};
  ReadDynDnsInfo(f, dns);
  EXPECT_EQ(dns.DnsEnable, 1);
  EXPECT_STREQ(dns.id, "gate-7");
  EXPECT_STREQ(dns.password, "s3cret");
  // Clearing the check empties the texts the save writes, whatever the edits show.
  Tick(w->check("DynDns"));
  EXPECT_FALSE(w->edit("DnsId")->isEnabled());
  ASSERT_TRUE(ProfileFile(file).Apply(page->SectionChanges()).ok());
  page->SectionsSaved();
  ReadDynDnsInfo(ProfileFile(file), dns);
  EXPECT_EQ(dns.DnsEnable, 0);
  EXPECT_STREQ(dns.id, "");
  EXPECT_STREQ(dns.password, "");

  // Standard and audio source go to the host only when they change.
  Choose(w->combo("Standard"), records->common.videoStandard);
  Choose(w->combo("AudioSource"), 1);
  Choose(w->combo("AudioSource"), 1);
  EXPECT_EQ(host.refreshes, 0);
  EXPECT_EQ(host.audio, 1);
}

TEST_F(SystemPageWidgetTest, TheClockShowsTheBoxUntilEditedAndTimeSetSendsOnePickersDateAndTheOthersTime) {
  auto w = Make();
  w->InitDialog();
  w->show();
  EXPECT_TRUE(w->clockRunning());
  EXPECT_TRUE(w->timeSetButton()->isVisibleTo(w.get()));
  EXPECT_EQ(w->datePicker()->date(), QDate(2026, 3, 10));
  EXPECT_EQ(w->timePicker()->time(), QTime(11, 12, 13));
  // The one-second refresh follows the box.
  box.clock.wMinute = 40;
  ASSERT_TRUE(PumpUntil([&] { return w->timePicker()->time() == QTime(11, 40, 13); }));
  EXPECT_TRUE(box.sets.empty());

  // The user's edit stops the refresh; hiding the page resumes it.
  w->timePicker()->setTime(QTime(22, 33, 44));
  w->datePicker()->setDate(QDate(2027, 5, 19));
  box.clock.wMinute = 41;
  w->RefreshClock();
  EXPECT_EQ(w->timePicker()->time(), QTime(22, 33, 44));
  Click(w->timeSetButton());
  ASSERT_EQ(box.sets.size(), 1u);
  const SYSTEMTIME& set = box.sets[0];
  EXPECT_EQ(std::tuple(set.wYear, set.wMonth, set.wDay, set.wDayOfWeek), std::tuple(2027, 5, 19, 3));
  EXPECT_EQ(std::tuple(set.wHour, set.wMinute, set.wSecond), std::tuple(22, 33, 44));
  // The set time read back from the box.
  box.clock.wSecond = 45;
  w->RefreshClock();
  EXPECT_EQ(w->timePicker()->time(), QTime(22, 33, 45));
  EXPECT_EQ(w->datePicker()->date(), QDate(2027, 5, 19));
  w->timePicker()->setTime(QTime(1, 2, 3));
  EXPECT_TRUE(page->clockEdited());
  w->hide();
  EXPECT_FALSE(page->clockEdited());
}

TEST_F(SystemPageWidgetTest, LayoutFollowsTheBoardAndTheBox) {
  struct Case {
    uint32_t type;
    bool box;
    int language;
    const char* skin;  // empty: none loads
    QPoint line;
    bool doubleOn, systemFlagOn;
  } cases[] = {
      {2, false, 0, "ENG_APPLY_WIN.BMP", {690, 130}, true, false},
      {1, true, 0, "ENG_APPLY_WIN_usb.bmp", {470, 100}, false, true},
      {6, false, 3, "ENG_APPLY_WIN.BMP", {690, 130}, false, true},  // the English fallback
      {4, true, 3, "", {470, 100}, false, false},                    // no fallback with the box open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " box " << c.box << " language " << c.language);
    box.open = c.box;
    auto w = Make(c.type, false, c.language);
    w->InitDialog();
    EXPECT_EQ(w->skinName(), c.skin);
    EXPECT_EQ(w->skinLoaded(), *c.skin != '\0');
    EXPECT_EQ(w->combo("Line")->pos(), c.line);
    EXPECT_EQ(w->edit("ServerName")->pos(), c.line + QPoint(0, 196));
    for (QWidget* clock : {static_cast<QWidget*>(w->datePicker()), static_cast<QWidget*>(w->timePicker()),
                           static_cast<QWidget*>(w->timeSetButton()), static_cast<QWidget*>(w->check("UsbBeep"))})
      EXPECT_EQ(clock->isVisibleTo(w.get()), c.box);
    EXPECT_EQ(w->clockRunning(), c.box);
    EXPECT_EQ(w->check("Double")->isEnabled(), c.doubleOn);
    EXPECT_EQ(w->check("AlarmPopup")->isEnabled(), c.doubleOn);
    EXPECT_EQ(w->check("SystemFlag")->isEnabled(), c.systemFlagOn);
    EXPECT_FALSE(w->makeFileButton()->isVisibleTo(w.get()));
  }
}

TEST_F(SystemPageWidgetTest, UsbBoxCarriesTheStoreTableAndMakeFile) {
  for (char d : {'C', 'E'}) fs::create_directories(root.path() / "drives" / std::string(1, d));
  records->common.motionSound = 1;
  records->common.alarmPopup = 1;
  DirectoryStorePaths paths(root.path());
  MemoryRing ring;
  CFileMakeDlg::Services sv;
  sv.paths = &paths;
  sv.ringFile = &ring;
  sv.loadInfo = [&] { return ring.info; };
  const uint64_t mb = 1'048'576;
  sv.drives = [mb] { return std::vector<DriveDesc>{{'C', DriveType::Fixed, 40000 * mb, 25000 * mb}}; };
  sv.geometry = BoxGeometry{16 * 1024, 128 + 32 * 16};
  std::vector<std::string> messages;
  sv.message = [&](const QString& m) { messages.push_back(m.toStdString()); };
  CFileMakeDlg fileMake(sv);
  auto w = Make(13, true);
  w->InitDialog(&fileMake);
  w->show();
  EXPECT_EQ(w->skinName(), "usb_file_win.BMP");
  QTableWidget* table = fileMake.table();
  EXPECT_EQ(table->parentWidget(), w.get());
  EXPECT_EQ(table->geometry(), QRect(30, 470, 940, 190));
  EXPECT_TRUE(table->isVisible());
  ASSERT_EQ(table->rowCount(), 1);
  for (const char* hidden : {"Full Screen", "Switching", "Numbers", "Watchdog", "Express", "Double", "AlarmPopup",
                             "SystemFlag", "UsbBeep", "UsbWatchdog", "Sun", "Sat"})
    EXPECT_FALSE(w->check(hidden)->isVisibleTo(w.get())) << hidden;
  for (const char* hidden : {"Division", "SwitchInterval", "RestartHour", "RestartMinute", "WatchdogValue", "Standard",
                             "AudioSource"})
    EXPECT_FALSE(w->combo(hidden)->isVisibleTo(w.get())) << hidden;
  for (QWidget* hidden : {static_cast<QWidget*>(w->swatch(1)), static_cast<QWidget*>(w->swatch(2)),
                          static_cast<QWidget*>(w->datePicker()), static_cast<QWidget*>(w->timeSetButton())})
    EXPECT_FALSE(hidden->isVisibleTo(w.get()));
  for (const char* shown : {"Titles", "EventIcon", "Server", "AutoLock", "MotionSound", "Logging", "Share", "DynDns"})
    EXPECT_TRUE(w->check(shown)->isVisibleTo(w.get())) << shown;
  // +19 belongs to the schedule page's check here; +4 is not shown.
  EXPECT_FALSE(w->check("MotionSound")->isChecked());
  EXPECT_FALSE(w->check("AlarmPopup")->isChecked());

  // "Make File" waits for a count, then makes the boxes with this page's progress bar.
  ASSERT_TRUE(w->makeFileButton()->isVisible());
  EXPECT_FALSE(w->makeFileButton()->isEnabled());
  auto* count = qobject_cast<QComboBox*>(table->cellWidget(0, 5));
  ASSERT_TRUE(count);
  count->setCurrentIndex(2);
  EXPECT_TRUE(w->makeFileButton()->isEnabled());
  Click(w->makeFileButton());
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(ring.info.boxCount, 2u);
  EXPECT_TRUE(fs::exists(root.path() / "drives" / "C" / "Imagebox" / "IMG00001.DIM"));
  EXPECT_FALSE(w->progressBar()->isVisible());
  EXPECT_EQ(table->item(0, 3)->text(), "     2");
  EXPECT_FALSE(w->makeFileButton()->isEnabled());
}

}  // namespace
}  // namespace dvr::setup
