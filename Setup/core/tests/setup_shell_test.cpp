// The shell apart from its window: how it starts (login or the recorder's
// hand-over), the login's rows, the ends and what each saves and starts, the
// previewed camera's capture events, and the USB capture box's paths.
#include "setup_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "drives/test_root.h"
#include "fake_director.h"
#include "profile/profile_file.h"
#include "settings/install_defaults.h"
#include "settings/setup_defaults.h"
#include "settings/system_sections.h"
#include "settings/text_field.h"
#include "testing/small_fs.h"

namespace dvr::setup {
namespace {

using testing::FakeDirector;

struct View final : ShellView {
  int page = -1;
  bool boardView = false, mainEnabled = true, login = false, ended = false, handOver = false;
  std::array<bool, kPageCount> buttons{}, windows{};
  std::vector<std::string> messages, order;
  void ShowPageWindow(int p) override {
    page = p;
    order.push_back("page " + std::to_string(p));
  }
  void ShowBoardView(bool on) override { boardView = on; }
  void EnablePageWindow(int p, bool on) override { windows[p - 1] = on; }
  void EnablePageButton(int p, bool on) override { buttons[p - 1] = on; }
  void EnableMainWindow(bool on) override { mainEnabled = on; }
  void ShowLogin(bool on) override {
    login = on;
    order.push_back(on ? "login" : "login hidden");
  }
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void EndDialog() override { ended = true; }
  void OpenedByHandOver() override { handOver = true; }
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { clock.SetAutoAdvance(true); }
  SettingsLocation Where() const { return {root.path() / "drives" / "C", root.path(), "/suite/Setup"}; }
  // Complete settings in the file with the given hand-over value.
  void WriteSettings(int auto_excute) {
    auto r = std::make_unique<SetupRecords>();
    SetDefaultSetupInfo(*r, FactoryInstallDefaults());
    r->autoExcute = auto_excute;
    r->mdsetLoaded = true;
    ASSERT_TRUE(SaveSetupInfo(*r, Where()).ok());
  }
  std::unique_ptr<SetupShell> Make(FakeDirector* board, uint32_t type, HandOverCheck hand_over = HandOverCheck::Missing) {
    SetupShell::Services s;
    s.where = Where();
    s.board = board;
    s.boardType = type;
    s.clock = &clock;
    s.handOver = hand_over;
    s.window = 5;
    s.drives = drives;
    if (!net.empty()) s.net = net;
    auto shell = std::make_unique<SetupShell>(s, view);
    shell->LoadSettings();
    shell->colourPage().Init();
    shell->StartBoard();
    shell->Start();
    return shell;
  }
  int AutoExcuteInFile() const { return ProfileFile(Where().SettingsFile()).GetInt("SetupInfo", "AutoExcute", -9); }
  std::string FileText() const {
    std::ifstream in(Where().SettingsFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool FileSaved() const { return std::filesystem::exists(Where().SettingsFile()); }
  // Complete settings with the hand-over value 1, and the shell past its login.
  std::unique_ptr<SetupShell> LoggedIn() {
    WriteSettings(1);
    auto shell = Make(&board, 3);
    shell->login().SetId("kwaxo");
    shell->login().SetPassword("kwaxo");
    EXPECT_TRUE(shell->DoLogin(1));
    return shell;
  }

  // A `net` that appends its arguments, one call a line, to net.log beside it.
  void UseLoggingNet() {
    net = root.path() / "net";
    std::ofstream(net) << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.log\"; echo >> \"$0.log\"\n";
    ::chmod(net.c_str(), 0755);
    drives = [] {
      DriveDesc c;
      c.letter = 'C';
      c.type = DriveType::Fixed;
      c.freeBytes = c.totalBytes = uint64_t(1) << 33;
      return std::vector<DriveDesc>{c};
    };
  }
  std::string NetLog() const {
    std::ifstream in(net.string() + ".log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;
  View view;
  FakeDirector board{3};
  DriveProbe drives;
  std::filesystem::path net;
};

TEST_F(ShellTest, StartTakesTheLoginUnlessTheRecorderHandedOver) {
  struct Case {
    const char* what;
    bool complete;
    int autoExcute;
    std::function<void(const std::filesystem::path&)> file;
    bool login;
  };
  const auto valid = [this](const std::filesystem::path& d) { ASSERT_TRUE(WriteSetupHandOver(d, clock.NowMs()).ok()); };
  const auto aged = [this](const std::filesystem::path& d) {
    ASSERT_TRUE(WriteSetupHandOver(d, clock.NowMs() - 31'000).ok());
  };
  const auto loose = [this, valid](const std::filesystem::path& d) {
    valid(d);
    ::chmod((d / kSetupHandOverFile).c_str(), 0644);
  };
  const auto link = [valid](const std::filesystem::path& d) {
    valid(d);
    std::filesystem::rename(d / kSetupHandOverFile, d / "elsewhere");
    std::filesystem::create_symlink(d / "elsewhere", d / kSetupHandOverFile);
  };
  const auto twice = [this, valid](const std::filesystem::path& d) {
    valid(d);
    TakeSetupHandOver(d, clock.NowMs());  // an earlier start took it
  };
  const auto none = [](const std::filesystem::path&) {};
  const Case cases[] = {
      {"valid", true, 1, valid, false},          {"absent", true, 1, none, true},
      {"31 s old", true, 1, aged, true},         {"mode 0644", true, 1, loose, true},
      {"a symlink", true, 1, link, true},        {"read twice", true, 1, twice, true},
      {"AutoExcute 0", true, 0, valid, true},    {"AutoExcute 2", true, 2, valid, false},
      {"records missing", false, 1, valid, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Where().SettingsFile());
    if (c.complete) WriteSettings(c.autoExcute);
    else ProfileFile(Where().SettingsFile()).WriteInt("SetupInfo", "AutoExcute", c.autoExcute);
    const std::filesystem::path dir = root.path() / "run";
    std::filesystem::create_directories(dir);
    clock.Advance(40'000);
    c.file(dir);
    const HandOverCheck check = TakeSetupHandOver(dir, clock.NowMs());
    view = View{};
    FakeDirector b(3);
    auto shell = Make(&b, 3, check);
    EXPECT_EQ(view.login, c.login) << c.what;
    EXPECT_EQ(view.mainEnabled, !c.login) << c.what;
    EXPECT_EQ(view.page, 1) << c.what;  // page 0 shows the system page
    EXPECT_EQ(shell->currentPage(), c.login ? 0 : 1) << c.what;
    EXPECT_EQ(b.Logged("transfer_on"), !c.login) << c.what;  // the preview starts with the page
    EXPECT_EQ(view.handOver, !c.login) << c.what;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / kSetupHandOverFile))) << c.what;
  }
}

TEST_F(ShellTest, BadSettingsShowTheLoginAndLoseNothingElse) {
  WriteSettings(1);
  std::string text;
  {
    std::ifstream in(Where().SettingsFile(), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = text.find("CameraInfo=");
  ASSERT_NE(at, std::string::npos);
  text[at + 20] = text[at + 20] == '0' ? '1' : '0';  // the checksum no longer holds
  text += "[ViewerSites]\r\nSite1=10.0.0.9\r\n";
  std::ofstream(Where().SettingsFile(), std::ios::binary | std::ios::trunc) << text;
  const HandOverCheck valid = HandOverCheck::Valid;
  auto shell = Make(&board, 3, valid);
  EXPECT_TRUE(view.login);  // records incomplete: the hand-over does not count
  EXPECT_FALSE(shell->recordsPresent());
  EXPECT_TRUE(shell->OnOK());
  SetupRecords check;
  EXPECT_TRUE(ReadSetupInfo(check, ProfileFile(Where().SettingsFile())));
  EXPECT_EQ(ProfileFile(Where().SettingsFile()).GetString("ViewerSites", "Site1").value_or(""), "10.0.0.9");
}

TEST_F(ShellTest, LoginRows) {
  WriteSettings(0);
  auto shell = Make(&board, 3);
  SetupRecords& r = shell->records();
  auto Row = [&](int i, const char* aid, const char* apw, const char* uid, const char* upw) {
    WriteText(r.account[i].adminId, aid);
    WriteText(r.account[i].adminPassword, apw);
    WriteText(r.account[i].userId, uid);
    WriteText(r.account[i].userPassword, upw);
  };
  Row(0, "kwaxo", "kwaxo", "pemb", "pemb");
  Row(1, "boss", "secret", "same", "same");
  Row(2, "", "", "", "");
  Row(3, "same", "same", "late", "late");
  r.common.lastAdminRow = 1;
  r.common.lastUserRow = 3;
  struct Case {
    const char* id;
    const char* password;
    int level, row;
  } cases[] = {
      {"kwaxo", "kwaxo", 1, 0}, {"pemb", "pemb", 2, 0},  {"KWAXO", "kwaxo", 0, -1}, {"boss", "secret", 1, 1},
      {"boss", "Secret", 0, -1}, {"same", "same", 2, 1},  // row 3's administrator lies beyond byte 6
      {"late", "late", 2, 3},   {"", "", 0, -1},         // an empty row never lets an empty login in
      {"kwaxo", "", 0, -1},     {"kwaxoxxxxxxxxxxxxx", "kwaxo", 0, -1},
  };
  for (const Case& c : cases) {
    shell->login().SetId(c.id);
    shell->login().SetPassword(c.password);
    const LoginResult res = shell->login().Check(r);
    EXPECT_EQ(res.level, c.level) << c.id;
    EXPECT_EQ(res.row, c.row) << c.id;
  }
  // Typed text longer than 15 characters is cut: the first 15 count.
  Row(4, "abcdefghijklmno", "p", "", "");
  r.common.lastAdminRow = 4;
  shell->login().SetId("abcdefghijklmnoXYZ");
  shell->login().SetPassword("p");
  EXPECT_EQ(shell->login().Check(r).row, 4);
}

TEST_F(ShellTest, WrongLoginIsRefusedEvenWithTheHandOverValue) {
  WriteSettings(1);
  auto shell = Make(&board, 3);  // no hand-over file: the login shows
  ASSERT_TRUE(view.login);
  shell->login().SetId("anything");
  shell->login().SetPassword("at all");
  EXPECT_FALSE(shell->DoLogin(1));
  EXPECT_EQ(view.messages, std::vector<std::string>{"Incorrect ID or Password"});
  EXPECT_TRUE(view.login);
  EXPECT_FALSE(view.mainEnabled);
  shell->login().SetId("kwaxo");
  shell->login().SetPassword("kwaxo");
  EXPECT_TRUE(shell->DoLogin(1));
  EXPECT_FALSE(view.login);
  EXPECT_TRUE(view.mainEnabled);
  EXPECT_EQ(shell->loginLevel(), 1);
  EXPECT_EQ(shell->currentPage(), 1);
  EXPECT_TRUE(board.Logged("transfer_on"));
}

// Every end writes only what was changed after a login, over the file as it
// is now; the login's Cancel writes nothing and hands back to the recorder
// only when the recorder can start with the file as it is.
TEST_F(ShellTest, EndsSaveOnlyChangesAndStartTheRecorderAsTheyShould) {
  struct Case {
    const char* end;
    int autoExcute;
    bool complete;  // the file holds every record, the motion file and a box list
    bool login;     // an administrator logged in and changed a camera first
    bool ended, saved, starts;
    const char* said = "";  // what the session's end says it did
  } cases[] = {
      {"OK", 1, true, true, true, true, true},
      {"OK", 0, true, true, true, true, false},
      {"OK", 2, true, true, true, true, true},
      {"Cancel", 1, true, false, true, false, true},
      {"Cancel", 0, true, false, true, false, false},
      {"Cancel", 0, false, false, true, false, false},
      // The recorder would stop at the same settings again: the login stays.
      {"Cancel", 1, false, false, false, false, false},
      {"session end", 1, true, false, true, false, false, "the session ends at the login; nothing was saved"},
      {"session end", 1, false, false, true, false, false, "the session ends at the login; nothing was saved"},
      {"session end", 1, true, true, true, true, false, "the session ends; what was changed is saved"},
      {"Close", 1, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.end) + " " + std::to_string(c.autoExcute) +
                             (c.complete ? " complete" : " incomplete") + (c.login ? " after a login" : "");
    std::filesystem::remove(Where().SettingsFile());
    std::filesystem::remove(Where().driveRoot / "Imagebox.inx");
    if (c.complete) {
      WriteSettings(c.autoExcute);
      std::ofstream(Where().driveRoot / "Imagebox.inx", std::ios::binary);
    } else {
      ProfileFile(Where().SettingsFile()).WriteInt("SetupInfo", "AutoExcute", c.autoExcute);
    }
    view = View{};
    FakeDirector b(3);
    auto shell = Make(&b, 3);
    if (c.login) {
      shell->login().SetId("kwaxo");
      shell->login().SetPassword("kwaxo");
      ASSERT_TRUE(shell->DoLogin(1)) << what;
      shell->records().camera[5].quality = 3;
    }
    // The recorder writes the hand-over flag while Setup is open.
    ProfileFile(Where().SettingsFile()).WriteInt("SetupInfo", "AutoExcute", 7);
    const std::string behind = FileText();
    const std::string end = c.end;
    if (end == "OK") shell->OnOK();
    else if (end == "Cancel") shell->OnLoginCancel();
    else if (end == "session end") EXPECT_EQ(shell->OnQueryEndSession(), c.said) << what;
    else shell->OnWindowClose();
    EXPECT_EQ(view.ended, c.ended) << what;
    EXPECT_EQ(shell->startRecorder(), c.starts) << what;
    EXPECT_EQ(AutoExcuteInFile(), 7) << what;  // never written back
    if (c.saved) {
      SetupRecords check;
      ReadSetupInfo(check, ProfileFile(Where().SettingsFile()));
      EXPECT_EQ(check.camera[5].quality, 3) << what;
    } else {
      EXPECT_EQ(FileText(), behind) << what;
    }
    if (!c.ended) {
      ASSERT_EQ(view.messages.size(), 1u) << what;
      EXPECT_NE(view.messages[0].find("Log in"), std::string::npos) << what;
      EXPECT_TRUE(view.login) << what;
    }
    if (end == "Cancel" && c.ended) {
      EXPECT_TRUE(b.Logged("close")) << what;
    }
  }
}

TEST_F(ShellTest, OkWritesTheSystemPageSectionsOnlyWhereChanged) {
  WriteSettings(1);
  {
    ProfileFile f(Where().SettingsFile());
    ASSERT_TRUE(f.WriteString("SETUP_DYNDNSINFO", "SERVERNAME", "Gate").ok());
    ASSERT_TRUE(f.WriteString("SETUP_SHARE", "Enable", "1").ok());
  }
  auto shell = Make(&board, 3);
  shell->systemPage().OnShareCheck(false);
  // Another program renames the server meanwhile: Setup did not, so it stays.
  ASSERT_TRUE(ProfileFile(Where().SettingsFile()).WriteString("SETUP_DYNDNSINFO", "SERVERNAME", "Yard").ok());
  ASSERT_TRUE(shell->OnOK());
  ProfileFile f(Where().SettingsFile());
  EXPECT_EQ(f.GetString("SETUP_SHARE", "Enable").value_or("?"), "0");
  EXPECT_EQ(f.GetString("SETUP_DYNDNSINFO", "SERVERNAME").value_or("?"), "Yard");
  EXPECT_FALSE(f.GetString("SETUP_DYNDNSINFO", "INFO").has_value());
  EXPECT_TRUE(view.messages.empty());
  // A name typed here is written with its record.
  view = View{};
  auto again = Make(&board, 3);
  again->systemPage().OnServerNameEdit("Gate");
  ASSERT_TRUE(ProfileFile(Where().SettingsFile()).WriteString("SETUP_SHARE", "Enable", "1").ok());
  ASSERT_TRUE(again->OnOK());
  EXPECT_EQ(f.GetString("SETUP_SHARE", "Enable").value_or("?"), "1");  // not Setup's change this time
  EXPECT_EQ(f.GetString("SETUP_DYNDNSINFO", "SERVERNAME").value_or("?"), "Gate");
  EXPECT_EQ(f.GetString("SETUP_DYNDNSINFO", "INFO").value_or("").size(), 388u);
}

TEST_F(ShellTest, AFailedSaveIsShownAndNothingEnds) {
  WriteSettings(1);
  auto shell = Make(&board, 3);
  shell->login().SetId("kwaxo");
  shell->login().SetPassword("kwaxo");
  ASSERT_TRUE(shell->DoLogin(1));
  shell->records().camera[0].quality = 9;
  std::filesystem::remove(Where().SettingsFile());
  std::filesystem::create_directory(Where().SettingsFile());  // nothing can replace it
  EXPECT_FALSE(shell->OnOK());
  EXPECT_FALSE(view.ended);
  EXPECT_FALSE(shell->startRecorder());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_FALSE(board.Logged("close"));  // the board stays up with the dialog
  // The session's end is not refused, and says that nothing was saved.
  const std::string said = shell->OnQueryEndSession();
  EXPECT_EQ(said.rfind("the session ends; the settings were not saved: ", 0), 0u) << said;
  EXPECT_TRUE(view.ended);
  EXPECT_FALSE(shell->startRecorder());

  // After a login with nothing changed, the session's end says so.
  std::filesystem::remove(Where().SettingsFile());
  WriteSettings(0);
  view = View{};
  FakeDirector other(3);
  auto unchanged = Make(&other, 3);
  unchanged->login().SetId("kwaxo");
  unchanged->login().SetPassword("kwaxo");
  ASSERT_TRUE(unchanged->DoLogin(1));
  const std::string before = FileText();
  EXPECT_EQ(unchanged->OnQueryEndSession(), "the session ends; nothing was changed, nothing was saved");
  EXPECT_EQ(FileText(), before);
}

// Whatever Setup writes at OK lands whole, or the OK fails with the reason.
// On a full drive C a change of the share flag alone, of the dynamic-DNS
// fields alone, of the server name alone or of a record alone is refused
// with the writer's message: the file stays as it was byte for byte, no
// temporary file is left, nothing is shared, nothing ends and the recorder is
// not started. With room again the same OK saves it and acts on it.
TEST_F(ShellTest, AChangeThatCannotBeWrittenFailsTheOkWithItsReason) {
  dvr::testing::SmallFileSystem driveC(Where().driveRoot, 1u << 20);
  if (!driveC.ok()) GTEST_SKIP() << driveC.why();
  UseLoggingNet();
  struct Case {
    const char* what;
    std::function<void(SetupShell&)> change;
    std::function<void(const ProfileFile&)> saved;
    const char* shared;  // the net calls of the OK that lands
  } cases[] = {
      {"share flag", [](SetupShell& s) { s.systemPage().OnShareCheck(true); },
       [](const ProfileFile& f) { EXPECT_EQ(f.GetString("SETUP_SHARE", "Enable").value_or(""), "1"); }, "add"},
      {"dynamic DNS",
       [](SetupShell& s) {
         s.systemPage().OnDnsCheck(true);
         s.systemPage().OnDnsTextEdit(1, "gate-7");
       },
       [](const ProfileFile& f) {
         DynDnsInfo dns{};
         ASSERT_TRUE(ReadDynDnsInfo(f, dns));
         EXPECT_STREQ(dns.id, "gate-7");
       },
       "info"},
      {"server name", [](SetupShell& s) { s.systemPage().OnServerNameEdit("Yard"); },
       [](const ProfileFile& f) { EXPECT_EQ(ReadServerName(f), "Yard"); }, "info"},
      {"camera numbers", [](SetupShell& s) { s.records().common.showCameraNumbers = 1; },
       [](const ProfileFile& f) {
         CommonInfo c{};
         ASSERT_TRUE(f.GetStruct("SetupInfo", "CommonInfo", &c, sizeof c));
         EXPECT_EQ(c.showCameraNumbers, 1);
       },
       "info"},
  };
  for (const Case& c : cases) {
    driveC.Free();
    std::filesystem::remove(Where().SettingsFile());
    std::filesystem::remove(net.string() + ".log");
    WriteSettings(1);
    view = View{};
    FakeDirector b(3);
    auto shell = Make(&b, 3);
    shell->login().SetId("kwaxo");
    shell->login().SetPassword("kwaxo");
    ASSERT_TRUE(shell->DoLogin(1)) << c.what;
    c.change(*shell);
    driveC.Fill();
    const std::string before = FileText();
    EXPECT_FALSE(shell->OnOK()) << c.what;
    ASSERT_EQ(view.messages.size(), 1u) << c.what;
    EXPECT_EQ(view.messages[0].rfind("Cannot write " + Where().SettingsFile().string() + ": ", 0), 0u)
        << view.messages[0];
    EXPECT_NE(view.messages[0].find("No space left on device"), std::string::npos) << view.messages[0];
    EXPECT_FALSE(view.ended) << c.what;
    EXPECT_FALSE(shell->startRecorder()) << c.what;
    EXPECT_EQ(FileText(), before) << c.what;
    EXPECT_EQ(NetLog(), "") << c.what;
    for (const auto& e : std::filesystem::directory_iterator(Where().driveRoot))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    driveC.Free();
    EXPECT_TRUE(shell->OnOK()) << c.what;
    EXPECT_TRUE(view.ended) << c.what;
    EXPECT_TRUE(shell->startRecorder()) << c.what;
    c.saved(ProfileFile(Where().SettingsFile()));
    EXPECT_EQ(NetLog().rfind(std::string("usershare|") + c.shared + "|C Drive Imagebox Folder|", 0), 0u)
        << c.what << ": " << NetLog();
  }
}

// OK with a camera setting and a motion setting changed, on a drive C with
// room for the motion settings file but not for the settings file: neither
// file changes (the motion file is put in place only once the settings have
// landed), the message names both, nothing ends and no temporary file is
// left. With room again the same OK saves both.
TEST_F(ShellTest, OkPutsTheMotionFileInPlaceOnlyWithTheSettings) {
  dvr::testing::SmallFileSystem driveC(Where().driveRoot, 1u << 20);
  if (!driveC.ok()) GTEST_SKIP() << driveC.why();
  auto shell = LoggedIn();
  shell->records().camera[0].quality = 9;
  shell->records().mdset.playKind1 = 1;
  const auto motionText = [&] {
    std::ifstream in(Where().MDSetFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string settings = FileText(), motion = motionText();
  ASSERT_EQ(motion.size(), sizeof(MDSetInfo));
  ASSERT_GT(settings.size(), sizeof(MDSetInfo) + 4096);  // the settings need more than the motion file
  driveC.FillLeaving(sizeof(MDSetInfo));

  EXPECT_FALSE(shell->OnOK());
  ASSERT_EQ(view.messages.size(), 1u);
  const std::string& said = view.messages[0];
  EXPECT_EQ(said.rfind("Cannot write " + Where().SettingsFile().string() + ": ", 0), 0u) << said;
  EXPECT_NE(said.find("No space left on device; " + Where().MDSetFile().string() + " was not saved either"),
            std::string::npos)
      << said;
  EXPECT_FALSE(view.ended);
  EXPECT_EQ(FileText(), settings);
  EXPECT_EQ(motionText(), motion);
  for (const auto& e : std::filesystem::directory_iterator(Where().driveRoot))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  driveC.Free();
  EXPECT_TRUE(shell->OnOK());
  EXPECT_TRUE(view.ended);
  MDSetInfo saved{};
  std::ifstream(Where().MDSetFile(), std::ios::binary).read(reinterpret_cast<char*>(&saved), sizeof saved);
  EXPECT_EQ(saved.playKind1, 1);
  CameraInfo cameras[kCameraCount]{};
  ASSERT_TRUE(ProfileFile(Where().SettingsFile()).GetStruct("SetupInfo", "CameraInfo", cameras, sizeof cameras));
  EXPECT_EQ(cameras[0].quality, 9);
}

// A share that could not be made (`net usershare add` failing) is said in a
// message box after the save, with what `net` said; the settings are saved
// and OK ends as it would.
TEST_F(ShellTest, AShareThatCannotBeMadeIsSaidAfterTheSave) {
  UseLoggingNet();
  std::ofstream(net) << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.log\"; echo >> \"$0.log\"\n"
                        "[ \"$2\" = add ] && { echo 'net usershare add: cannot convert name \"Everyone\" to a SID.' >&2; "
                        "exit 255; }\nexit 0\n";
  auto shell = LoggedIn();
  shell->systemPage().OnShareCheck(true);
  EXPECT_TRUE(shell->OnOK());
  EXPECT_TRUE(view.ended);
  EXPECT_TRUE(shell->startRecorder());
  EXPECT_EQ(ProfileFile(Where().SettingsFile()).GetString("SETUP_SHARE", "Enable").value_or(""), "1");
  EXPECT_EQ(view.messages, std::vector<std::string>{
                               "The settings are saved.\nThe network share \"C Drive Imagebox Folder\" could not be "
                               "made: net usershare add: cannot convert name \"Everyone\" to a SID.\n"});
  EXPECT_EQ(NetLog().find("usershare|add|C Drive Imagebox Folder|"), 0u) << NetLog();
}

TEST_F(ShellTest, PageButtonsAndThePreviewedCamerasCaptureEvents) {
  WriteSettings(0);
  auto shell = Make(&board, 3);
  shell->login().SetId("kwaxo");
  shell->login().SetPassword("kwaxo");
  ASSERT_TRUE(shell->DoLogin(1));
  CBoardView& bv = shell->boardView();
  EXPECT_TRUE(bv.CaptureEvent(0).IsSet());  // camera 1 selected at the start
  ASSERT_TRUE(shell->colourPage().SelectCamera(2));  // the colour page picks camera 3
  shell->OnPageButton(6);
  EXPECT_EQ(view.page, 6);
  EXPECT_TRUE(view.boardView);
  EXPECT_EQ(shell->selectedCamera(), 2);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(bv.CaptureEvent(c).IsSet(), c == 2) << c;
  EXPECT_EQ(bv.previewedChannel(), 2);
  EXPECT_FALSE(view.buttons[5]);
  EXPECT_TRUE(view.windows[5]);
  EXPECT_FALSE(view.windows[0]);
  shell->OnPageButton(1);
  EXPECT_FALSE(view.boardView);
  for (int c = 0; c < 16; ++c) EXPECT_FALSE(bv.CaptureEvent(c).IsSet()) << c;
  // A colour edit reaches the board for the camera.
  board.ClearLog();
  shell->records().camera[2].contrast = 150;
  shell->ApplyCameraColor(2, 2);
  shell->ApplyCameraColor(7, 2);  // no such kind: nothing
  EXPECT_EQ(board.Log(), std::vector<std::string>{"contrast 2 150"});
}

TEST_F(ShellTest, TheSchedulePageFollowsTheBoardAndTheSystemPagesStandard) {
  WriteSettings(0);
  // Type 3: four converters. Cameras 0, 4 and 8 share converter 0.
  auto shell = Make(&board, 3, HandOverCheck::Valid);
  SetupRecords& r = shell->records();
  for (int k = 0; k < 16; ++k) r.camera[k].enabled = r.camera[k].captureRate = r.camera[k].recordRate = 0;
  for (int k : {0, 4, 8}) r.camera[k].enabled = 1, r.camera[k].captureRate = r.camera[k].recordRate = 10;
  shell->InitPages(false);
  SchedulePage& page = shell->schedulePage();
  EXPECT_EQ(page.converters(), 4);
  EXPECT_EQ(page.rateRoom(), 10);
  shell->SetScheduleChannelLimit(8);
  EXPECT_EQ(page.channelLimit(), 8);
  EXPECT_FALSE(page.cameraButtonShown(8));
  shell->systemPage().OnVideoStandard(1);
  EXPECT_EQ(page.rateLimit(), 25);
  for (int k : {0, 4, 8}) EXPECT_EQ(r.camera[k].captureRate, 8) << k;
  shell->systemPage().OnVideoStandard(0);
  for (int k : {0, 4, 8}) EXPECT_EQ(r.camera[k].captureRate, 10) << k;
  // Without a board object: one converter for 16 cameras.
  SetupShell::Services none;
  none.where = Where();
  none.boardType = 4;
  none.clock = &clock;
  SetupShell bare(none, view);
  EXPECT_EQ(bare.schedulePage().converters(), 1);
}

TEST_F(ShellTest, UsbBoxPaths) {
  WriteSettings(0);
  FakeDirector box(13);
  auto r = std::make_unique<SetupRecords>();
  LoadSetupInfo(*r, Where());
  r->common.videoStandard = 1;
  r->common.usbInput = 1;
  r->mdsetLoaded = true;
  ASSERT_TRUE(SaveSetupInfo(*r, Where()).ok());
  auto shell = Make(&box, 13);
  EXPECT_TRUE(shell->usbBox());
  EXPECT_EQ(box.Log().front(), "table 352 288 15 8 2 1 1");
  EXPECT_EQ(shell->records().camera[0].codec, 2);
  EXPECT_EQ(view.page, 2);  // page 0 is the schedule page with the board view
  EXPECT_TRUE(view.boardView);
  EXPECT_FALSE(view.buttons[1]);  // "Camera Value" counts as shown
  shell->login().SetId("kwaxo");
  shell->login().SetPassword("kwaxo");
  view.order.clear();
  box.ClearLog();
  const int64_t t0 = clock.NowMs();
  ASSERT_TRUE(shell->DoLogin(1));
  EXPECT_EQ(view.order, (std::vector<std::string>{"page 2", "login hidden"}));  // page 2 first
  const auto log = box.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "start");
  EXPECT_EQ(log[1], "transfer_on");
  EXPECT_GE(clock.NowMs() - t0, 200);  // between the box's start and the preview
  EXPECT_EQ(shell->selectedCamera(), 0);
  EXPECT_TRUE(shell->boardView().CaptureEvent(0).IsSet());
  EXPECT_EQ(shell->recordedPage(), 5);

  // Notices: a fatal one saves before its message; a time-out only tells.
  view.messages.clear();
  shell->OnPortixNotify(1);
  shell->OnPortixNotify(257);
  shell->OnPortixNotify(9);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"Time Out", "Too much delay"}));
  EXPECT_FALSE(view.ended);
  std::filesystem::remove(Where().SettingsFile());
  shell->OnPortixNotify(0);
  EXPECT_TRUE(view.ended);
  EXPECT_TRUE(FileSaved());
  EXPECT_EQ(view.messages.back(), "Portix device faced a Fatal error, This Applicaion will close!, Please try again");
}

}  // namespace
}  // namespace dvr::setup
