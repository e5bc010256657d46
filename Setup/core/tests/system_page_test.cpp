// The system page's logic: live-view layout, serial line entries, the port
// text, the two sections it owns (read back as others read them), the shares
// and the I/O box clock.
#include "system_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "drives/test_root.h"
#include "profile/profile_file.h"

namespace dvr::setup {
namespace {

namespace fs = std::filesystem;

// Records what the page asks of its host instead of acting on it, so a test can check both that a
// call came and that none came.
struct SystemPageTestHost final : SystemPageHost {
  std::vector<std::string> messages;
  int refreshes = 0, audio = 0;
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void RefreshScheduleFrames() override { ++refreshes; }
  void ApplyAudioSource() override { ++audio; }
};

// Stands in for the I/O box. A clock that is set is kept in the list and also becomes the current
// one, so the next GetClock returns it.
struct Box final : board::DioPort {
  bool open = true;
  // SYSTEMTIME puts the day of the week before the day: this is Tuesday 10 March 2026, 11:12:13.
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

// Runs the command through the shell and gathers its standard output until the pipe ends. If the
// pipe can't be opened the result is empty, which then fails the caller's comparison.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

class SystemPageTest : public ::testing::Test {
 protected:
  // The host's save of the page's sections alone.
  Status Save(SystemPage& page) {
    // The page is told its sections are saved only after the write succeeded. After a failed write
    // it gets no such word, and the caller sees the status.
    const Status s = ProfileFile(file).Apply(page.SectionChanges());
    if (s.ok()) page.SectionsSaved();
    return s;
  }
  SystemPage Make(bool four = false) {
    SystemPage::Services s;
    s.settingsFile = file;
    // The lambda reads the fixture's list when it is called, so a test can fill the drives before
    // or after making the page.
    s.drives = [this] { return drives; };
    // Nothing exists at this path, so a page from Make meets a missing net program.
    s.net = root.path() / "no-net";
    s.dio = &box;
    s.clock = &clock;
    s.fourCameras = four;
    return SystemPage(*records, host, s);
  }
  dvr::testing::ScopedMachineRoot root;
  // Must stay below root, since members are initialised in declaration order and this one uses
  // root's path.
  fs::path file = root.path() / "VelmarDvrSet.ini";
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  SystemPageTestHost host;
  Box box;
  VirtualClock clock;
  std::vector<DriveDesc> drives;
};

TEST_F(SystemPageTest, FullScreenAndDivisionShareTheLayoutByte) {
  SystemPage page = Make();
  // The layout byte holds the division in its units and adds 10 for full screen: 2 becomes 12 and
  // goes back to 2, and choosing division 3 while full screen is on gives 13.
  records->common.liveLayout = 2;
  page.OnFullScreen(true);
  EXPECT_EQ(records->common.liveLayout, 12);
  EXPECT_TRUE(page.fullScreen());
  page.OnFullScreen(false);
  EXPECT_EQ(records->common.liveLayout, 2);
  page.OnFullScreen(true);
  page.OnDivision(3);
  EXPECT_EQ(records->common.liveLayout, 13);
  EXPECT_EQ(page.divisionSelection(), 3);
  // Four cameras offer "1" and "4" only: a stored "16" selects nothing.
  SystemPage four = Make(true);
  EXPECT_EQ(DivisionItems(true).size(), 2u);
  // Both pages work on the same records, so the byte is still 13 here. Its division 3 lies past
  // the two items, and -1 means no selection.
  EXPECT_EQ(four.divisionSelection(), -1);
}

TEST_F(SystemPageTest, SerialCombosFollowTheLineAndNeverPassTheTable) {
  SystemPage page = Make();
  // Different speeds in the two entries show which one the combos are reading.
  records->communication[0].speed = 6;
  records->communication[1].speed = 12;
  records->common.networkLine = 0;  // LAN: entry 0 shown, disabled
  EXPECT_EQ(page.serialEntry(), 0);
  EXPECT_FALSE(page.serialEnabled());
  EXPECT_EQ(page.serialSelection(1), 6);
  page.OnLine(2);  // PSTN edits entry 1
  EXPECT_TRUE(page.serialEnabled());
  EXPECT_EQ(page.serialSelection(1), 12);
  // Combo 4 is the parity. The write must land in the entry the line selects, 1, and leave entry 0
  // as it was.
  page.OnSerial(4, 2);
  EXPECT_EQ(records->communication[1].parity, 2);
  EXPECT_EQ(records->communication[0].parity, 0);
  // Line 3 from the file (the server reads it as no network): nothing shown or written.
  records->common.networkLine = 3;
  // Copies the whole entry so that the comparison below catches a write to any of its fields, not
  // just the one behind combo 0.
  const auto before = records->communication[1];
  EXPECT_FALSE(page.serialEntry().has_value());
  EXPECT_FALSE(page.serialEnabled());
  EXPECT_EQ(page.serialSelection(0), -1);
  page.OnSerial(0, 5);
  EXPECT_EQ(std::memcmp(&before, &records->communication[1], sizeof before), 0);
  EXPECT_EQ(records->common.networkLine, 3);
}

// Leading blanks are skipped and reading stops at the first non-digit, so "80x" stores 80, while
// text with no number stores 0. Above 65534 or below zero the text is refused and the old port
// stays.
TEST_F(SystemPageTest, PortTextStoresItsLeadingNumberUpTo65534) {
  SystemPage page = Make();
  struct Case {
    const char* text;
    bool stored;
    uint32_t port;
  } cases[] = {{"50021", true, 50021}, {" 5002", true, 5002},    {"abc", true, 0},       {"80x", true, 80},
               {"65534", true, 65534}, {"65535", false, 65534}, {"70000", false, 65534},
               {"99999999999999999999", false, 65534},           {"-5", false, 65534},  {"", true, 0}};
  // No row expects 1, so the first row can't pass by leaving the record alone.
  records->backup.serverPort = 1;
  for (const Case& c : cases) {
    // Gives each refused row a known old value, which the record must still hold afterwards,
    // whatever the row before it stored.
    if (c.port == 65534 && !c.stored) records->backup.serverPort = 65534;
    EXPECT_EQ(page.OnPortText(c.text), c.stored) << c.text;
    EXPECT_EQ(records->backup.serverPort, c.port) << c.text;
  }
  records->backup.serverPort = 5002;
  // The port is padded to five characters, a form the second row above shows OnPortText reads back
  // as 5002.
  EXPECT_EQ(page.portText(), " 5002");
}

TEST_F(SystemPageTest, SectionsWrittenAtSaveAndReadAsTheServerReadsThem) {
  {
    ProfileFile f(file);
    // Creates the file beforehand, so that its mode can be narrowed to 0600 and the save must keep
    // that mode.
    ASSERT_TRUE(f.WriteString("SetupInfo", "Keep", "1").ok());
  }
  ::chmod(file.c_str(), 0600);
  SystemPage page = Make();
  page.Init();
  EXPECT_EQ(page.serverName(), "");
  EXPECT_FALSE(page.shareEnabled());
  // Registration off: the texts still in the edits are not written.
  page.OnServerNameEdit("Front gate");
  page.OnDnsTextEdit(0, "text");
  page.OnDnsTextEdit(1, "id-1");
  page.OnDnsTextEdit(2, "secret");
  page.OnShareCheck(true);
  ASSERT_TRUE(Save(page).ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Reads the file with a separate parser, so an error shared by the page's own reader and writer
  // can't hide. INFO is 388 hex digits: 386 for 193 bytes, then two for the sum of those bytes
  // modulo 256. Setting optionxform keeps the case of the keys, and turning interpolation off
  // leaves percent signs alone.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None); c.optionxform=str; c.read(sys.argv[1])\n"
      "v=c['SETUP_DYNDNSINFO']['INFO']; b=bytes.fromhex(v[:386])\n"
      "ok=len(v)==388 and sum(b)%256==int(v[386:],16)\n"
      "print(c['SETUP_SHARE']['Enable'], c['SETUP_DYNDNSINFO']['SERVERNAME'], ok, b[0], b[1:].count(0))\n";
  const fs::path py = root.path() / "read.py";
  std::ofstream(py) << script;
  // The server name is stored even with registration off. The last two numbers say that the first
  // byte is 0 and so are the other 192, so none of the three typed texts reached the file.
  EXPECT_EQ(CommandOutput("python3 '" + py.string() + "' '" + file.string() + "'"), "1 Front gate True 0 192\n");

  page.OnServerNameEdit(std::string(80, 'n'));
  page.OnDnsCheck(true);
  page.OnDnsTextEdit(0, "t");
  page.OnDnsTextEdit(1, "id-1");
  page.OnDnsTextEdit(2, "secret");
  ASSERT_TRUE(Save(page).ok());
  // A second page on the same file: Init must bring back what the first one saved, with the 80
  // letters cut to 63.
  SystemPage again = Make();
  again.Init();
  EXPECT_EQ(again.serverName(), std::string(63, 'n'));
  EXPECT_TRUE(again.dnsEnabled());
  EXPECT_STREQ(again.dynDns().id, "id-1");
  EXPECT_STREQ(again.dynDns().password, "secret");
  // Switching registration off clears the password in memory at once, without waiting for a save.
  again.OnDnsCheck(false);
  EXPECT_EQ(again.dynDns().password[0], '\0');
}

TEST_F(SystemPageTest, DamagedDynDnsValueReadsAsZero) {
  {
    ProfileFile f(file);
    // Far shorter than 388 digits and not hex at its end. The readable 01 at the front must not be
    // kept either: the value is dropped as a whole.
    ASSERT_TRUE(f.WriteString("SETUP_DYNDNSINFO", "INFO", "01ZZ").ok());
    ASSERT_TRUE(f.WriteString("SETUP_SHARE", "Enable", "junk").ok());
  }
  SystemPage page = Make();
  page.Init();
  EXPECT_FALSE(page.dnsEnabled());
  EXPECT_EQ(page.dynDns().id[0], '\0');
  EXPECT_FALSE(page.shareEnabled());
}

TEST_F(SystemPageTest, SharesOfEveryAcceptedDriveWithOneMessageWhenNetIsMissing) {
  DriveDesc c;
  c.letter = 'C';
  c.type = DriveType::Fixed;
  // The cast comes before the shift because a 32-bit int can't hold 1 << 33, which is 8 GiB.
  c.freeBytes = c.totalBytes = uint64_t(1) << 33;
  DriveDesc d = c;
  d.letter = 'D';
  d.type = DriveType::CdRom;
  // The CD drive is there to be passed over: the calls logged further down name drive C alone.
  drives = {c, d};
  SystemPage page = Make();
  page.Init();
  page.ApplyNetworkShares();
  EXPECT_EQ(host.messages, std::vector<std::string>{"DLL OPEN FAIL"});
  page.ApplyNetworkShares();
  EXPECT_EQ(host.messages.size(), 2u);  // once per save

  // With a `net` that keeps its shares as files and records its argv:
  // sharing off removes a drive's share only where one is there.
  const fs::path net = root.path() / "net";
  // In the script $2 is the verb, $3 the share name and $4 the folder. Arguments are logged with a
  // bar after each, one line per call. For an unknown share, info prints nothing and still exits
  // 0, while delete exits 255, so the page has to go by the output of info.
  std::ofstream(net) << "#!/bin/sh\n"
                        "printf '%s|' \"$@\" >> \"$0.log\"; echo >> \"$0.log\"\n"
                        "d=\"$0.shares\"; mkdir -p \"$d\"\n"
                        "case \"$2\" in\n"
                        "add) printf 'path=%s\\n' \"$4\" > \"$d/$3\" ;;\n"
                        "info) [ -f \"$d/$3\" ] && { printf '[%s]\\n' \"$3\"; cat \"$d/$3\"; } ;;\n"
                        "delete) rm \"$d/$3\" 2>/dev/null || { echo \"net usershare delete: unable to remove $3\" >&2; "
                        "exit 255; } ;;\n"
                        "esac\n"
                        "exit 0\n";
  ::chmod(net.c_str(), 0755);
  // Filled in by hand because Make would point net at the missing path again.
  SystemPage::Services s;
  s.settingsFile = file;
  s.drives = [this] { return drives; };
  s.net = net;
  SystemPage real(*records, host, s);
  real.Init();
  real.ApplyNetworkShares();  // never made: asked after, not removed
  real.OnShareCheck(true);
  ASSERT_TRUE(Save(real).ok());
  // The folder must exist before fs::canonical is called on it below, as that throws for a missing
  // path.
  fs::create_directories(root.path() / "drives" / "C" / "Imagebox");
  real.ApplyNetworkShares();
  real.OnShareCheck(false);
  ASSERT_TRUE(Save(real).ok());
  real.ApplyNetworkShares();  // made above: removed
  real.ApplyNetworkShares();  // gone: not removed twice
  std::ifstream log(net.string() + ".log");
  std::vector<std::string> calls;
  for (std::string line; std::getline(log, line);) calls.push_back(line);
  const std::string info = "usershare|info|C Drive Imagebox Folder|";
  // Sharing off asks with info first and deletes only if the share is there; sharing on goes
  // straight to add. The five lines are thus one for the first call, one for the add, two for the
  // removal and one for the last call.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       info,
                       "usershare|add|C Drive Imagebox Folder|" +
                           fs::canonical(root.path() / "drives" / "C" / "Imagebox").string() +
                           "|Imagebox Folder|Everyone:R|guest_ok=n|",
                       info,
                       "usershare|delete|C Drive Imagebox Folder|",
                       info,
                   }));
  // Still the two messages from the missing program: the working one added none.
  EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(SystemPageTest, ClockRefreshStopsWhileEditedAndSetsTheBox) {
  SystemPage page = Make();
  page.Init();
  ASSERT_TRUE(page.OnClockTimer().has_value());
  EXPECT_EQ(page.OnClockTimer()->wMinute, 12);
  // A touched picker makes the timer return nothing, so a refresh can't overwrite what the user is
  // entering. Hiding the page ends that state.
  page.OnPickerChanged();
  EXPECT_FALSE(page.OnClockTimer().has_value());
  page.OnHidden();
  EXPECT_TRUE(page.OnClockTimer().has_value());
  page.OnPickerChanged();
  // The two values disagree in most fields, which shows where each part of the result comes from:
  // year, day and weekday from the date, hour and second from the time.
  const SYSTEMTIME date{2027, 5, 3, 19, 1, 2, 3, 4};
  const SYSTEMTIME time{1999, 1, 0, 1, 22, 33, 44, 0};
  EXPECT_EQ(page.OnUsbTimeSet(date, time), 0u);
  ASSERT_EQ(box.sets.size(), 1u);
  // The picker was touched just before the set, so a value here also proves that setting the time
  // lets the refresh run again.
  const SYSTEMTIME back = *page.OnClockTimer();
  EXPECT_EQ(back.wYear, 2027);
  EXPECT_EQ(back.wDay, 19);
  EXPECT_EQ(back.wDayOfWeek, 3);
  EXPECT_EQ(back.wHour, 22);
  EXPECT_EQ(back.wSecond, 44);
}

TEST_F(SystemPageTest, HandlersWriteTheirFieldsAndRelayChanges) {
  SystemPage page = Make();
  page.OnCheck(SystemCheck::UsbWatchdog, true);
  EXPECT_EQ(records->common.usbWatchdog, 1);
  // Day n is bit n: days 0 and 6 give 0x41, and clearing day 0 leaves 0x40.
  page.OnWeekday(0, true);
  page.OnWeekday(6, true);
  page.OnWeekday(0, false);
  EXPECT_EQ(records->common.restartDays, 0x40);
  // Picking the standard already in force must not refresh the schedule frames; the change to 1
  // must, once. The audio source follows the same rule, so choosing 1 twice applies it once.
  page.OnVideoStandard(0);
  EXPECT_EQ(host.refreshes, 0);
  page.OnVideoStandard(1);
  EXPECT_EQ(host.refreshes, 1);
  page.OnAudioSource(1);
  page.OnAudioSource(1);
  EXPECT_EQ(host.audio, 1);
  records->etc.logDays = 10;  // no such item
  EXPECT_EQ(page.logKeepSelection(), -1);
  // The argument is an item index, not a number of days: item 6 is one week, as its Korean text
  // below says, and item 7 stores 14.
  page.OnLogKeep(7);
  EXPECT_EQ(records->etc.logDays, 14);
  EXPECT_EQ(LogKeepItems(1)[6], "1주");
}

// The USB board decides first, so the box makes no difference to the name in the first row. On
// other boards a connected box selects the _usb picture, which has no fallback, while without it
// the English picture stands in for a missing language.
TEST(SystemPageSkin, NamesFollowTheBoardTheBoxAndTheLanguage) {
  struct Case {
    int language;
    bool usb, box;
    const char *name, *fallback;
  } cases[] = {
      {0, true, true, "usb_file_win.BMP", "usb_file_win.BMP"},
      {1, true, false, "usb_kor_file_win.BMP", "usb_file_win.BMP"},
      {5, true, false, "usb_rus_file_win.BMP", "usb_file_win.BMP"},
      {13, false, true, "Cze_APPLY_WIN_usb.bmp", ""},
      {0, false, true, "ENG_APPLY_WIN_usb.bmp", ""},
      {2, false, false, "CHN_APPLY_WIN.BMP", "ENG_APPLY_WIN.BMP"},
  };
  for (const Case& c : cases) {
    const SystemSkinFiles f = SystemSkin(c.language, c.usb, c.box);
    EXPECT_EQ(f.name, c.name) << c.language;
    EXPECT_EQ(f.fallback, c.fallback) << c.language;
  }
}

}  // namespace
}  // namespace dvr::setup
