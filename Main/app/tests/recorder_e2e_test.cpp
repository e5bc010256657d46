// The real recorder program on an X server (the test runs under scripts/xvfb_run.sh at
// 1024 x 768 x 24), used as a person uses it: xdotool clicks at the places the
// layout tables give and types into the windows, and finds the windows on the
// screen by their titles; screenshots of the whole screen (import -window
// root) go to the build folder and show which pictures the buttons wear. The
// recorder runs on a demo machine root with the simulated board.
#include <gtest/gtest.h>

#include <QImage>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "instance/single_instance.h"
#include "process/process_list.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "program_run.h"
#include "started_setup.h"
#include "settings/setup_store.h"
#include "settings/text_field.h"
#include "started_setup.h"
#include "store/box_list.h"
#include "store/records.h"
#include "store/store_paths.h"
#include "testing/tool_output.h"
#include "windows/button_layout.h"
#include "windows/main_layout.h"

namespace dvr::recorder {
namespace {

using console::CButtonLayout;
using console::Rect;
namespace layout = console::layout;

constexpr int kScreenW = 1024, kScreenH = 768;
constexpr const char* kAdmin = "kwaxo";  // the demo's administrator (factory install defaults)

std::filesystem::path Folder() { return MainProgram().parent_path(); }

QImage Resource(int id) { return QImage(QString::fromStdString((Folder() / "res" / (std::to_string(id) + ".bmp")).string())); }

// A console window's place on the screen: its size about the screen's centre.
Rect Centred(int w, int h) { return console::CentredRect(kScreenW, kScreenH, w, h); }

// A layout record's button inside a window placed at `window`.
QRect ButtonOn(const Rect& window, int record) {
  const auto& r = CButtonLayout::Record(record);
  return QRect(window.x + r.x, window.y + r.y, r.width, r.height);
}
QPoint Centre(const QRect& r) { return r.center(); }

std::string ReadFileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Shell(const std::string& command) {
  int status = 0;
  dvr::testing::ToolOutput(command, &status);
  EXPECT_EQ(status, 0) << command;
}
void ClickAt(QPoint p) {
  Shell("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " sleep 0.2 click 1");
}
// Clicks into an edit, empties it and types `text`.
void TypeInto(QPoint edit, const std::string& text) {
  ClickAt(edit);
  Shell("xdotool key ctrl+a BackSpace");
  if (!text.empty()) Shell("xdotool type --delay 30 '" + text + "'");
}

class Screen {
 public:
  explicit Screen(std::string name) : name_(std::move(name)) {}
  // Takes a screenshot into the build folder (kept for a look) and loads it.
  const QImage& Take(const std::string& step) {
    const auto path = BinaryDir() / ("e2e_" + name_ + "_" + step + ".png");
    Shell("import -window root '" + path.string() + "'");
    shot_ = QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot_.size(), QSize(kScreenW, kScreenH)) << path;
    return shot_;
  }
  const QImage& shot() const { return shot_; }

 private:
  std::string name_;
  QImage shot_;
};

// How many windows with this exact title are on the screen (mapped).
int Shown(const std::string& title) {
  const std::string out =
      dvr::testing::ToolOutput("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | wc -l");
  return std::atoi(out.c_str());
}

// Whether the button shows its picture of `state` (0 normal, 1 mouse over,
// 2 pressed, 3 disabled): every opaque pixel of that picture is on screen.
bool ButtonShows(const QImage& shot, const QRect& place, int record, int state) {
  const QImage strip = Resource(CButtonLayout::Record(record).bitmap).convertToFormat(QImage::Format_RGB32);
  if (strip.isNull()) return false;
  for (int y = 0; y < place.height(); ++y)
    for (int x = 0; x < place.width(); ++x) {
      const QRgb want = strip.pixel(state * place.width() + x, y) & 0xFFFFFF;
      if (want != 0xFF00FF && (shot.pixel(place.x() + x, place.y() + y) & 0xFFFFFF) != want) return false;
    }
  return true;
}

// The state letter and parent of a process (nullopt once it is gone).
struct ProcState {
  char state;
  pid_t parent;
};
std::optional<ProcState> StateOf(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  const auto end = stat.rfind(") ");
  if (end == std::string::npos) return std::nullopt;
  ProcState s{};
  if (std::sscanf(stat.c_str() + end + 2, "%c %d", &s.state, &s.parent) != 2) return std::nullopt;
  return s;
}

// The server the recorder `recorder` started (its child running the suite's
// Server program of this build), or 0.
pid_t ServerOf(pid_t recorder) {
  CProcessList list;
  if (!list.ListAll()) return 0;
  const std::string server = (BinaryDir() / "suite" / "Server" / "Server").string();
  for (const ProcessEntry& e : list.entries()) {
    const auto s = StateOf(e.pid);
    if (e.file_name == server && s && s->parent == recorder && s->state != 'Z') return e.pid;
  }
  return 0;
}
bool Gone(pid_t pid) {
  const auto s = StateOf(pid);
  return !s || s->state == 'Z';
}

class RecorderOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrepareOnScreen());
    demo_.cameras = 4;
    demo_.liveLayout = 1;
    port_ = FreePortPair();
    demo_.serverPort = port_;
    demo_.drives = {'D'};
    ASSERT_TRUE(tools::PrepareDemoMachine(demo_).ok());
    Shell("xdotool mousemove 1000 10");  // the pointer off every control
  }
  void TearDown() override {
    if (Running()) {
      ::kill(pid_, SIGTERM);
      if (!Ended(20000)) {
        ::kill(pid_, SIGKILL);
        Ended(5000);
      }
    }
    // A recorder or Setup that another program of the suite started.
    for (const char* program : {"MAIN", "SETUP"})
      if (const auto other = RunningInstance(program)) {
        ::kill(other->pid, SIGTERM);
        if (!WaitFor([&] { return ProcessGone(other->pid); }, 20000)) ::kill(other->pid, SIGKILL);
      }
    (void)SignalSuiteProcess("Server", SIGKILL);  // one left over, of this machine root only
  }

  // Changes CommonInfo in the settings before the recorder starts.
  template <typename F>
  void ChangeCommon(F change) {
    ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
    CommonInfo c{};
    ASSERT_TRUE(f.GetStruct(kSetupSection, kCommonInfoKey, &c, sizeof c));
    change(c);
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &c, sizeof c).ok());
  }

  // Starts the recorder and waits until its window is on the screen and it
  // records (its server has started).
  void Start() {
    const Status s = SpawnProgram(MainProgram(), {}, {}, &pid_);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_TRUE(WaitFor([&] { return Running() && Shown("MAIN") == 1; }, 60000)) << "the main window did not come up";
    ASSERT_TRUE(WaitFor([&] { return Listening(port_) && (server_ = ServerOf(pid_)) != 0; }, 90000))
        << "the recorder's server does not listen";
  }
  // The recorder's exit code once it has ended within `ms` milliseconds.
  std::optional<int> Ended(int ms) {
    if (!code_ && pid_ > 0) code_ = WaitExit(pid_, ms);
    return code_;
  }
  bool Running() { return pid_ > 0 && !Ended(0); }

  // Ends the recorder with Exit, "Program Exit" and OK, as a person does.
  void ExitThroughTheShutdownWindow(const std::string& step) {
    const Rect shutdown = Centred(300, 112);
    ASSERT_TRUE(WaitFor([&] { return Shown("Shutdown"); }, 10000)) << "no shutdown window";
    screen_.Take(step + "_shutdown");
    ClickAt(Centre(ButtonOn(shutdown, layout::kShutdownChoice1 + 2)));
    ClickAt(Centre(ButtonOn(shutdown, layout::kShutdownOk)));
  }

  QRect MainButton(console::MainControl c) const {
    const auto places = console::PlaceMainControls(false, 16, false);
    const Rect r = places[static_cast<int>(c)].rect;
    return QRect(r.x, r.y, r.width, r.height);
  }

  dvr::testing::ScopedMachineRoot root_;
  tools::DemoOptions demo_;
  uint32_t port_ = 0;
  pid_t pid_ = 0;
  pid_t server_ = 0;  // the recorder's server
  std::optional<int> code_;
  Screen screen_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// Exit, "Program Exit" and OK end the recorder: exit code 0 (end type 3),
// hand-over 0, its server gone, the box it recorded into closed.
TEST_F(RecorderOnScreen, ExitEndsTheRecorderFromTheShutdownWindow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Its first pictures are stored before it is ended (a loaded machine may
  // take a while for them).
  ASSERT_TRUE(WaitFor([] { return WrittenEntries() > 0; }, 60000)) << "the recorder stored no picture";
  ClickAt(Centre(MainButton(console::MainControl::Exit)));
  const Rect shutdown = Centred(300, 112);
  ASSERT_TRUE(WaitFor([&] { return Shown("Shutdown"); }, 10000)) << "no shutdown window";
  // The window is usable: its OK and Cancel show their normal pictures, not
  // the disabled ones (the screen is taken again until it has been drawn).
  auto shows = [&](int record, int state) {
    return ButtonShows(screen_.shot(), ButtonOn(shutdown, record), record, state);
  };
  EXPECT_TRUE(WaitFor(
      [&] {
        screen_.Take("before");
        return shows(layout::kShutdownOk, 0) && shows(layout::kShutdownCancel, 0);
      },
      10000));
  ClickAt(Centre(ButtonOn(shutdown, layout::kShutdownChoice1 + 2)));
  Shell("xdotool mousemove 1000 10");
  // The chosen choice shows itself disabled (selected), the other two do not.
  EXPECT_TRUE(WaitFor(
      [&] {
        screen_.Take("chosen");
        return shows(layout::kShutdownChoice1 + 2, 3) && shows(layout::kShutdownChoice1, 0);
      },
      10000));
  ClickAt(Centre(ButtonOn(shutdown, layout::kShutdownOk)));

  const auto code = Ended(30000);
  ASSERT_TRUE(code) << "the recorder did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(AutoExcuteInFile(), "0");
  EXPECT_TRUE(WaitFor([&] { return Gone(server_); }, 5000)) << "the recorder's server is left running";
  EXPECT_FALSE(std::filesystem::exists(RootRunDir() / "Server.pid"));
  // The current box was closed: its index head holds the record count.
  ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
  ImageboxInfo info{};
  ASSERT_TRUE(f.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info));
  DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> list;
  ASSERT_TRUE(ReadBoxList(paths, &list).ok());
  ASSERT_LT(info.currentBox, list.size());
  BoxFileHeader head{};
  std::ifstream(paths.Map(NamesOfBox(list[info.currentBox]).index), std::ios::binary)
      .read(reinterpret_cast<char*>(&head), sizeof head);
  EXPECT_GT(head.recordCount, 0u);
  EXPECT_EQ(head.recordCount, head.lastIndex + 1);
}

// Settings the recorder cannot start with: why is shown in a box that waits
// for OK; the session's end (SIGTERM) ends the box and the recorder at once,
// as the end of a session, without starting Setup.
TEST_F(RecorderOnScreen, StartMessageEndsWithTheSession) {
  struct Case {
    const char* what;
    std::function<void(ProfileFile&)> spoil;
  };
  const Case cases[] = {
      {"ring counting more boxes than the list", [](ProfileFile& f) {
         ImageboxInfo info{};
         ASSERT_TRUE(f.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info));
         info.boxCount = 0xFFFFFFFF;  // with a valid checksum
         ASSERT_TRUE(f.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info).ok());
       }},
      {"CameraInfo unreadable", [](ProfileFile& f) { f.WriteString(kSetupSection, kCameraInfoKey, "0102"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::DemoOptions o;
    o.cameras = 4;
    o.drives = {'D'};
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
    ProfileFile settings(CurrentSettingsLocation("Main").SettingsFile());
    ASSERT_NO_FATAL_FAILURE(c.spoil(settings));
    pid_t pid = 0;
    const Status s = SpawnProgram(MainProgram(), {}, {}, &pid);
    ASSERT_TRUE(s.ok()) << s.message();
    const bool shown = WaitFor([] { return Shown("MAIN") == 1; }, 60000);
    screen_.Take(std::string("box_") + std::to_string(&c - cases));
    ::kill(pid, SIGTERM);
    const std::optional<int> code = WaitExit(pid, 20000);
    if (!code) ::kill(pid, SIGKILL), WaitExit(pid, 5000);
    ASSERT_TRUE(shown) << "no box says why the recorder cannot start";
    ASSERT_TRUE(code) << "the box held the recorder past SIGTERM";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(AutoExcuteInFile(), "0");
    EXPECT_EQ(StopStartedSetup(RootRunDir(), 2000), 0) << "Setup was started";
  }
}

// With the password asked at exit: Exit opens the security window, a wrong
// password is refused, the right one leads to the shutdown window.
TEST_F(RecorderOnScreen, ExitAsksForThePassword) {
  ChangeCommon([](CommonInfo& c) { c.passwordAtExit = 1; });
  ASSERT_NO_FATAL_FAILURE(Start());
  ClickAt(Centre(MainButton(console::MainControl::Exit)));
  const Rect security = Centred(300, 112);
  ASSERT_TRUE(WaitFor([&] { return Shown("Security"); }, 10000)) << "no security window";
  screen_.Take("security");
  EXPECT_FALSE(Shown("Shutdown"));
  const QPoint id(security.x + 116 + 20, security.y + 30 + 10), password(security.x + 116 + 20, security.y + 62 + 10);
  TypeInto(id, kAdmin);
  TypeInto(password, "wrong");
  ClickAt(Centre(ButtonOn(security, layout::kSecurityOk)));
  screen_.Take("refused");
  EXPECT_TRUE(Shown("Security"));
  EXPECT_FALSE(Shown("Shutdown"));
  EXPECT_TRUE(Running());
  TypeInto(id, kAdmin);
  TypeInto(password, kAdmin);
  ClickAt(Centre(ButtonOn(security, layout::kSecurityOk)));
  ASSERT_NO_FATAL_FAILURE(ExitThroughTheShutdownWindow("accepted"));
  const auto code = Ended(30000);
  ASSERT_TRUE(code) << "the recorder did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(AutoExcuteInFile(), "0");
  EXPECT_TRUE(WaitFor([&] { return Gone(server_); }, 5000)) << "the recorder's server is left running";
}

// Automatic lock with no idle time (CommonInfo byte 22 = 255 gives 0
// minutes): the first mouse movement locks the console behind the security
// window; a wrong login keeps it locked, the right one lifts it.
TEST_F(RecorderOnScreen, IdleLockNeedsTheRightLogin) {
  ChangeCommon([](CommonInfo& c) {
    c.autoLock = 1;
    c.lockDelay = 255;
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  Shell("xdotool mousemove 400 300 sleep 0.3 mousemove 420 320");
  const Rect security = Centred(300, 112);
  ASSERT_TRUE(WaitFor([&] { return Shown("Security"); }, 10000)) << "the console did not lock";
  const QRect exit = MainButton(console::MainControl::Exit);
  EXPECT_TRUE(WaitFor([&] { return ButtonShows(screen_.Take("locked"), exit, 1, 3); }, 10000))
      << "the main window's controls are not disabled";
  const QPoint id(security.x + 116 + 20, security.y + 30 + 10), password(security.x + 116 + 20, security.y + 62 + 10);
  TypeInto(id, kAdmin);
  TypeInto(password, "wrong");
  ClickAt(Centre(ButtonOn(security, layout::kSecurityOk)));
  screen_.Take("refused");
  EXPECT_TRUE(Shown("Security"));
  TypeInto(id, kAdmin);
  TypeInto(password, kAdmin);
  ClickAt(Centre(ButtonOn(security, layout::kSecurityOk)));
  // No further movement: with no idle time the next one locks again.
  ASSERT_TRUE(WaitFor([&] { return !Shown("Security"); }, 10000)) << "the right login did not lift the lock";
  EXPECT_TRUE(WaitFor([&] { return ButtonShows(screen_.Take("unlocked"), exit, 1, 0); }, 10000))
      << "the main window's controls stay disabled";
  EXPECT_TRUE(Running());
}

// The connection list opens from its button and its Exit closes it; the user
// list opens after the administrator's login, a user is added and kept in
// the settings file.
TEST_F(RecorderOnScreen, ConnectionListAndUserList) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Rect list = Centred(280, 280);
  // The server announces itself to the recorder just after it listens; asked
  // before that, the recorder says the server is not running (a message box
  // with its title, closed with Enter), and the button is pressed again.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    ClickAt(Centre(MainButton(console::MainControl::ConnectList)));
    shown = WaitFor([&] { return Shown("Connection List"); }, 5000);
    if (!shown && Shown("MAIN") > 1) Shell("xdotool key Return");
  }
  ASSERT_TRUE(shown) << "no connection list";
  screen_.Take("connections");
  ClickAt(Centre(ButtonOn(list, layout::kConnectListExit)));
  ASSERT_TRUE(WaitFor([&] { return !Shown("Connection List"); }, 10000)) << "its Exit did not close the list";

  // On a loaded machine keys typed just as the login window maps can miss
  // its edits (a refused login then says so in a message box): the login is
  // tried again from the button, up to three times.
  const Rect login = Centred(280, 208);
  bool listed = false;
  for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
    if (!Shown("Login")) ClickAt(Centre(MainButton(console::MainControl::UserInfo)));
    ASSERT_TRUE(WaitFor([&] { return Shown("Login"); }, 10000)) << "no login window";
    TypeInto(QPoint(login.x + 136 + 20, login.y + 78 + 9), kAdmin);
    TypeInto(QPoint(login.x + 136 + 20, login.y + 106 + 9), kAdmin);
    screen_.Take("login");
    ClickAt(Centre(ButtonOn(login, layout::kLoginOk)));
    listed = WaitFor([&] { return Shown("User List"); }, 10000);
    if (!listed && Shown("MAIN") > 1) Shell("xdotool key Return");
  }
  const Rect users = Centred(280, 280);
  ASSERT_TRUE(listed) << "no user list";
  screen_.Take("users");
  ClickAt(Centre(ButtonOn(users, layout::kUserAdd)));
  const Rect edit = Centred(280, 280);
  ASSERT_TRUE(WaitFor([&] { return Shown("User"); }, 10000)) << "no user edit window";
  const char* fields[4] = {"night", "owl2", "owl2", "Night shift"};
  for (int i = 0; i < 4; ++i) TypeInto(QPoint(edit.x + 136 + 20, edit.y + 86 + 28 * i + 9), fields[i]);
  screen_.Take("user_edit");
  ClickAt(Centre(ButtonOn(edit, layout::kUserEditOk)));
  ASSERT_TRUE(WaitFor([&] { return Shown("User List") && !Shown("User"); }, 10000))
      << "the user list did not come back";
  screen_.Take("user_added");
  // Kept in the settings file.
  auto account = std::make_unique<AccountInfo[]>(kAccountRows);
  ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
  ASSERT_TRUE(f.GetStruct(kSetupSection, kAccountInfoKey, account.get(), sizeof(AccountInfo) * kAccountRows));
  int found = -1;
  for (int row = 0; row < kAccountRows; ++row)
    if (ReadText(account[row].adminId) == "night") found = row;
  ASSERT_GE(found, 0) << "the new user is not in the settings file";
  EXPECT_EQ(ReadText(account[found].adminPassword), "owl2");
  EXPECT_EQ(ReadText(account[found].name), "Night shift");
  ClickAt(Centre(ButtonOn(users, layout::kUserExit)));
  ASSERT_TRUE(WaitFor([&] { return !Shown("User List"); }, 10000));
  screen_.Take("users_closed");
  ::kill(pid_, SIGTERM);
  const auto code = Ended(30000);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
}

// Setup's login left open behind the recorder, used as people do: the recorder
// started on a root without settings or store hands over to Setup, whose login
// is left open; the demo is set up and the recorder started by hand records,
// and is ended; then the login is cancelled. Setup writes nothing and starts
// the recorder again, which records on into the ring it had, with every box it
// recorded before still listed and its settings whole.
TEST_F(RecorderOnScreen, SetupLeftOpenAtItsLoginLosesNothingOfTheRecorder) {
  const SettingsLocation where = CurrentSettingsLocation("Main");
  std::filesystem::remove_all(MachineRoot() / "drives");
  ASSERT_TRUE(SpawnProgram(MainProgram(), {}, {}, &pid_).ok());
  // It says why it cannot start, and goes on to Setup once that is read.
  ASSERT_TRUE(WaitFor([] { return Shown("MAIN") == 1; }, 60000)) << "no box says why the recorder cannot start";
  screen_.Take("cannot_start");
  Shell("xdotool key Return");
  const auto handed = Ended(60000);
  ASSERT_TRUE(handed) << "the recorder did not end for Setup";
  EXPECT_EQ(*handed, 1);
  EXPECT_EQ(AutoExcuteInFile(), "1") << "the hand-over flag was not written on the empty root";
  long setup = 0;
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream(RootRunDir() / "SETUP.lock") >> setup;
    return setup > 1 && Shown("SETUP") == 1;
  }, 60000)) << "Setup did not come up";
  screen_.Take("setup_login");

  ASSERT_TRUE(tools::PrepareDemoMachine(demo_).ok());
  code_.reset();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitFor([] { return WrittenEntries() > 0; }, 60000)) << "the recorder stored no picture";
  screen_.Take("recording");
  ClickAt(Centre(MainButton(console::MainControl::Exit)));
  ASSERT_NO_FATAL_FAILURE(ExitThroughTheShutdownWindow("exit"));
  const auto code = Ended(30000);
  ASSERT_TRUE(code) << "the recorder did not end";
  EXPECT_EQ(*code, 0);
  const std::string settingsAtExit = ReadFileText(where.SettingsFile());
  auto atExit = std::make_unique<SetupRecords>();
  ASSERT_TRUE(ReadSetupInfo(*atExit, ProfileFile(where.SettingsFile()), nullptr, RingPositions::kLeaveToStore));
  DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> listAtExit;
  ASSERT_TRUE(ReadBoxList(paths, &listAtExit).ok());
  const size_t entriesAtExit = WrittenEntries();

  // The login (280 x 208 at (372, 280)); its Cancel is layout record 11 at (192, 150).
  screen_.Take("login_again");
  ClickAt(QPoint(372 + 192 + 14, 280 + 150 + 14));
  ASSERT_TRUE(WaitFor([&] { return ProcessGone(static_cast<pid_t>(setup)); }, 30000)) << "Cancel did not end Setup";
  EXPECT_TRUE(ReadFileText(where.SettingsFile()) == settingsAtExit) << "Setup wrote the settings";

  std::optional<InstanceOwner> again;
  ASSERT_TRUE(WaitFor([&] { return (again = RunningInstance("MAIN")).has_value() && Shown("MAIN") == 1; }, 60000))
      << "Setup did not start the recorder again";
  ASSERT_TRUE(WaitFor([&] { return WrittenEntries() > entriesAtExit; }, 90000)) << "the recorder records no more";
  screen_.Take("recording_again");
  std::vector<BoxListEntry> list;
  ASSERT_TRUE(ReadBoxList(paths, &list).ok());
  EXPECT_EQ(list, listAtExit);
  auto now = std::make_unique<SetupRecords>();
  ASSERT_TRUE(ReadSetupInfo(*now, ProfileFile(where.SettingsFile()), nullptr, RingPositions::kLeaveToStore));
  EXPECT_EQ(std::memcmp(&now->common, &atExit->common, sizeof now->common), 0);
  EXPECT_EQ(std::memcmp(now->camera, atExit->camera, sizeof now->camera), 0);
  EXPECT_EQ(now->imagebox.boxCount, atExit->imagebox.boxCount);
  EXPECT_EQ(std::memcmp(now->imagebox.driveBoxes, atExit->imagebox.driveBoxes, sizeof now->imagebox.driveBoxes), 0);
  EXPECT_TRUE(WaitFor([&] { return Listening(port_); }, 60000)) << "the network server is not on";
  ::kill(again->pid, SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(again->pid); }, 30000)) << "the recorder did not end";
}

}  // namespace
}  // namespace dvr::recorder
