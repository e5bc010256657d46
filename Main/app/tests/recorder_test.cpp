// The recorder's work without a window: on a demo machine root and the
// simulated board it records four cameras for a few virtual seconds, reports
// the scenario's video loss through its view, ends, tears down in order, and
// the store reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/recorder.h"
#include "base/atomic_file.h"
#include "base/systemtime.h"
#include "board/director_factory.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "profile/profile_file.h"
#include "settings/setup_handover.h"
#include "settings/setup_store.h"
#include "settings/text_field.h"
#include "store/box_list.h"
#include "store/store_paths.h"
#include "windows/users.h"

namespace dvr::recorder {
namespace {

// The owner's queue: the engine's threads post, the test's thread runs.
class PostedCalls {
 public:
  CRecorder::Post Poster() {
    return [this](std::function<void()> call) {
      std::lock_guard<std::mutex> g(mu_);
      calls_.push_back(std::move(call));
    };
  }
  void Run() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> g(mu_);
      calls.swap(calls_);
    }
    for (auto& c : calls) c();
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> calls_;
};

struct Loss {
  int camera;
  bool lost;
  bool operator==(const Loss&) const = default;
};

struct FakeView final : RecorderView {
  void OnEventMarked(int, int) override { ++marks; }
  void OnAlarmOutput(bool) override {}
  void OnDiskWriting(bool on) override { writing += on; }
  void OnFreeBoxes(uint32_t free_boxes) override { freeBoxes.push_back(free_boxes); }
  void OnVideoLoss(int camera, bool lost) override { losses.push_back({camera, lost}); }
  void OnSignalsChanged() override { ++signalChanges; }
  void OnAudioStarted(bool channels) override { audio.push_back(channels); }
  void OnLogLine(int, const std::string& line) override { lines.push_back(line); }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    order.push_back("message");
  }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  void Beep() override { ++beeps; }
  void OnRemotePtz(uint32_t) override {}
  void Raise() override {}
  void ShowShutdownChoice(int) override {}
  void EnableWindows(bool) override {}
  void HideWindows() override {
    ++hidden;
    order.push_back("hide");
  }
  void CloseWindow() override {
    ++closed;
    order.push_back("close");
  }
  // The live view's part: each show asked for is taken, so the next frame
  // asks again.
  void OnOverlayShow() override {
    ++shows;
    std::vector<uint8_t> surface;
    uint64_t generation = 0;
    OverlayPosition where;
    if (overlay) overlay->TakeShow(&surface, &generation, &where);
  }

  COverlayWnd* overlay = nullptr;
  int shows = 0;
  int marks = 0, writing = 0, signalChanges = 0, beeps = 0, hidden = 0, closed = 0;
  std::vector<uint32_t> freeBoxes;
  std::vector<Loss> losses;
  std::vector<bool> audio;
  std::vector<std::string> lines, messages, notices;
  std::vector<std::string> order;  // messages and the end's steps, as they came
};

// The simulated PCI board on a virtual clock of today's date (where the store
// summary looks for the log), installed for one recorder.
class SimulatedBoard {
 public:
  explicit SimulatedBoard(std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>(),
                          SYSTEMTIME start = RealClock().LocalTime())
      : clock_(UnixMsFromSystemTime(start)), scenario_(std::move(scenario)) {
    scenario_->SetOrigin(clock_.NowMs());
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva100};
    devices_ = std::make_unique<hardware::SimulatedMachine>(clock_, fitted, scenario_);
    machine_ = devices_->pci();
    devices_->Install();
    board::ResetBoardLayerForTest(nullptr);
  }
  ~SimulatedBoard() {
    devices_->Uninstall();
    devices_->StopBoards();
    board::ResetBoardLayerForTest(nullptr);
  }
  VirtualClock& clock() { return clock_; }
  sim::PciMachine& machine() { return *machine_; }
  // `ms` virtual milliseconds in 4 ms steps, the 200 ms tick among them;
  // then, bounded in real time, more while `more` holds (a loaded machine
  // may not have let the capture threads write yet).
  void Run(CRecorder& recorder, int64_t ms, const std::function<bool()>& more = [] { return false; }) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int64_t t = 4; t <= ms || (more() && std::chrono::steady_clock::now() < deadline); t += 4) {
      clock_.Advance(4);
      machine_->SyncWithClock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (t % 200 == 0) recorder.Tick();
      posted.Run();
    }
  }
  CRecorder::Options Options(const std::filesystem::path& folder) {
    CRecorder::Options options;
    options.folder = folder;
    options.clock = &clock_;
    options.post = posted.Poster();
    options.installDevices = [] {};  // fitted here
    return options;
  }
  PostedCalls posted;

 private:
  VirtualClock clock_;
  std::shared_ptr<sim::Scenario> scenario_;
  std::unique_ptr<hardware::SimulatedMachine> devices_;
  std::shared_ptr<sim::PciMachine> machine_;
};

// The day of `day` (today when not given) at the time given.
SYSTEMTIME TodayAt(int hour, int minute, int second, SYSTEMTIME day = RealClock().LocalTime()) {
  SYSTEMTIME t = day;
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  t.wMilliseconds = 0;
  return t;
}

// A demo machine without the network server and sound.
void PrepareQuietDemo(int cameras, int capture_rate = 5) {
  tools::DemoOptions o;
  o.cameras = cameras;
  o.captureRate = capture_rate;
  o.server = false;
  o.audioCameras = {};
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
}

TEST(Recorder, RecordsReportsAVideoLossAndTearsDownWithoutAWindow) {
  testing::ScopedMachineRoot root;
  ASSERT_NO_FATAL_FAILURE(PrepareQuietDemo(4));

  // Camera 3 loses its signal at 4 s, when every camera has filled its
  // pre-record ring and records.
  auto scenario = std::make_shared<sim::Scenario>();
  scenario->SetSignal(3, 4000, false);
  FakeView view;
  {
    SimulatedBoard board(scenario);
    CRecorder recorder(view, board.Options(root.path()));
    ASSERT_TRUE(recorder.Create());
    EXPECT_FALSE(recorder.usbBox());
    EXPECT_FALSE(recorder.tvOutBoardPresent());
    ASSERT_TRUE(recorder.Start());
    EXPECT_TRUE(recorder.running());
    EXPECT_EQ(view.audio, std::vector<bool>{false});
    // Four panes, shown as frames come.
    std::array<bool, 16> onPage{};
    for (int c = 0; c < 4; ++c) onPage[c] = true;
    recorder.SetOverlayLayout(onPage, 2, 0, 4);
    view.overlay = recorder.overlay();
    ASSERT_TRUE(view.overlay);
    // Five virtual seconds, and more while nothing was written yet.
    board.Run(recorder, 5000, [&] { return view.writing == 0 || view.freeBoxes.empty(); });
    EXPECT_EQ(view.losses, (std::vector<Loss>{{2, true}}));
    EXPECT_EQ(view.signalChanges, 1);
    EXPECT_EQ(view.beeps, 1);
    EXPECT_FALSE(recorder.cameras().signal[2]);
    EXPECT_TRUE(recorder.cameras().signal[0]);
    ASSERT_FALSE(view.freeBoxes.empty());
    EXPECT_GT(view.writing, 0);
    EXPECT_TRUE(view.messages.empty()) << view.messages.front();
    EXPECT_GT(view.shows, 4) << "frames written to the overlay did not ask for shows";

    recorder.OnQueryEndSession();
    EXPECT_EQ(view.hidden, 1);
    EXPECT_EQ(view.closed, 1);
    EXPECT_EQ(recorder.end().exitCode(), 0);
    recorder.Teardown();
    EXPECT_FALSE(recorder.running());
  }

  // What it stored reads back: frames of the four cameras, the hand-over 0,
  // the log with the start, the loss and the end.
  tools::StoreSummary s;
  ASSERT_TRUE(tools::SummariseStore(&s).ok());
  EXPECT_EQ(s.autoExcute, "0");
  for (int k = 0; k < 4; ++k) EXPECT_GT(s.frames[k], 0u) << "camera " << k + 1;
  for (int k = 4; k < 16; ++k) EXPECT_EQ(s.frames[k], 0u) << "camera " << k + 1;
  EXPECT_EQ(s.logLines.size(), view.lines.size());
  EXPECT_GE(s.logLines.size(), 3u);  // start, loss of camera 3, end
}

// Capture rates of an edited settings file that the board's converter
// groups cannot carry (10 frames per second on all 16 cameras, 40 for each
// group of four) are lowered at start, and said: in the event log, on
// standard error and in a notice a person sees. The recorder then records.
TEST(Recorder, CaptureRatesTheBoardCannotCarryAreLoweredAndSaid) {
  testing::ScopedMachineRoot root;
  ASSERT_NO_FATAL_FAILURE(PrepareQuietDemo(16, 10));
  FakeView view;
  SimulatedBoard board;
  CRecorder recorder(view, board.Options(root.path()));
  ASSERT_TRUE(recorder.Create());
  ASSERT_EQ(view.notices.size(), 1u);
  EXPECT_NE(view.notices[0].find("CameraInfo capture rate of entry 1: 10 changed to 7"), std::string::npos)
      << view.notices[0];
  EXPECT_TRUE(std::any_of(view.lines.begin(), view.lines.end(), [](const std::string& l) {
    return l.find("Settings: CameraInfo capture rate of entry 16: 10 changed to 8") != std::string::npos;
  }));
  // Every group's rates now fit: the slices compute, and the start goes on.
  const engine::GroupLayout layout = engine::BoardGroupLayout(*recorder.director());
  std::array<uint8_t, 16> rates{};
  for (int c = 0; c < 16; ++c) rates[c] = recorder.settings().camera[c].captureRate;
  EXPECT_TRUE(engine::ComputeChannelSlices(engine::CameraFormats(recorder.settings(), false), rates, true, layout).ok);
  ASSERT_TRUE(recorder.Start());
  EXPECT_TRUE(recorder.running());
  EXPECT_TRUE(view.messages.empty()) << view.messages.front();
  recorder.OnQueryEndSession();
  recorder.Teardown();
}

// A quiet demo of four cameras and its ring as the box list names it: a box
// on D:, then one on E:.
void PrepareDemoRing(std::vector<BoxListEntry>* ring) {
  ASSERT_NO_FATAL_FAILURE(PrepareQuietDemo(4));
  ASSERT_TRUE(ReadBoxList(DirectoryStorePaths(MachineRoot()), ring).ok());
  ASSERT_GE(ring->size(), 2u);
  ring->resize(2);
}

// A box of the ring that no longer exists (the demo's second box, on E:) is
// passed over when the ring reaches it at midnight, and recording goes on in
// the next box that opens: here the only other one, as in a ring of one box.
TEST(Recorder, MissingBoxIsPassedOverAndRecordingGoesOn) {
  testing::ScopedMachineRoot root;
  std::vector<BoxListEntry> list;
  ASSERT_NO_FATAL_FAILURE(PrepareDemoRing(&list));
  const DirectoryStorePaths paths(MachineRoot());
  const BoxNames gone = NamesOfBox(list[1]);
  for (const std::string& f : {gone.data, gone.index, gone.mirror}) ASSERT_TRUE(std::filesystem::remove(paths.Map(f)));
  // The recorder has run before: its box summary is there, one record a box,
  // so the start checks no box (a missing one would stop the start).
  std::ofstream(paths.Map("C:\\total.inx"), std::ios::binary) << std::string(2 * sizeof(BoxCatalogRecord), '\0');

  const SYSTEMTIME evening = TodayAt(23, 59, 55);
  FakeView view;
  {
    SimulatedBoard board(std::make_shared<sim::Scenario>(), evening);
    CRecorder recorder(view, board.Options(root.path()));
    ASSERT_TRUE(recorder.Create());
    ASSERT_TRUE(recorder.Start()) << ::testing::PrintToString(view.messages);
    board.Run(recorder, 10000);  // midnight after five seconds
    recorder.OnQueryEndSession();
    recorder.Teardown();
  }
  const auto logged = [&](const char* part) {
    return std::any_of(view.lines.begin(), view.lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(logged("Image box skipped"));
  EXPECT_FALSE(logged("Recording stopped"));
  // The first box holds the new day's frames.
  BoxFileHeader head{};
  std::ifstream(paths.Map(NamesOfBox(list[0]).index), std::ios::binary).read(reinterpret_cast<char*>(&head), sizeof head);
  ASSERT_NE(head.lastIndex, kNoIndex);
  EXPECT_NE(head.lastEntry.time.wDay, evening.wDay);
  EXPECT_EQ(head.lastEntry.time.wHour, 0);
}

// A box list that names one box at two positions (the demo's ring: a box on
// D:, then one on E:; the first entry copied over by the second): the start
// makes it again from the boxes on the drives and says so, in the log file
// before the start goes on (nothing posted has run yet), and recording goes
// on in the box of the current position, never in the other box twice.
TEST(Recorder, ABoxListNamingABoxTwiceIsMadeAgainAndSaidInTheLogFileFirst) {
  testing::ScopedMachineRoot root;
  std::vector<BoxListEntry> ring;
  ASSERT_NO_FATAL_FAILURE(PrepareDemoRing(&ring));
  const DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> list;
  std::vector<BoxListEntry> damaged = ring;
  damaged[0] = damaged[1];
  ASSERT_TRUE(WriteBoxList(paths, damaged).ok());
  const std::string said = "C:\\Imagebox.inx names E:\\Imagebox\\IMG00000.BOX at positions 0 and 1 and leaves "
                           "D:\\Imagebox\\IMG00000.BOX unnamed: the list is made again from the boxes on the drives "
                           "(position 0: D:\\Imagebox\\IMG00000.BOX)";
  FakeView view;
  {
    SimulatedBoard board;
    CRecorder recorder(view, board.Options(root.path()));
    ASSERT_TRUE(recorder.Create());
    ASSERT_TRUE(recorder.Start()) << ::testing::PrintToString(view.messages);
    std::ifstream log(DrivePath('C') / "VelMarDvrLog" / CDailyLog::FileName(board.clock().LocalTime()));
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_NE(text.find("Recording goes on in D:\\Imagebox\\IMG00000.BOX, the box of ring position 0"),
              std::string::npos)
        << text;
    board.Run(recorder, 3000, [&] {  // until a frame is in the box
      IdxEntry first{};
      std::ifstream(paths.Map(NamesOfBox(ring[0]).index), std::ios::binary)
          .seekg(kBoxHeaderSize)
          .read(reinterpret_cast<char*>(&first), sizeof first);
      return first.recordLength == 0;
    });
    recorder.OnQueryEndSession();
    recorder.Teardown();
  }
  ASSERT_TRUE(ReadBoxList(paths, &list).ok());
  list.resize(2);
  EXPECT_EQ(list, ring);
  BoxFileHeader head{};
  std::ifstream(paths.Map(NamesOfBox(ring[0]).index), std::ios::binary).read(reinterpret_cast<char*>(&head), sizeof head);
  EXPECT_NE(head.lastIndex, kNoIndex) << "nothing recorded in the box of the current position";
  std::ifstream(paths.Map(NamesOfBox(ring[1]).index), std::ios::binary).read(reinterpret_cast<char*>(&head), sizeof head);
  EXPECT_EQ(head.lastIndex, kNoIndex) << "the other box was recorded in";
}

// A start that cannot go on says why, and the message is up before the
// recorder hides and closes its window: posted, it came after the end and
// went with the program. Settings that cannot be read are named too, before
// Setup is started.
TEST(Recorder, WhyTheStartEndsIsShownBeforeTheEnd) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    bool created;  // the settings load; then the start fails
    const char* message;
    std::vector<std::string> order;
    uint8_t exitCode;
  };
  const Case cases[] = {
      {"CameraInfo unreadable",
       [] {
         ProfileFile(CurrentSettingsLocation("Main").SettingsFile()).WriteString(kSetupSection, kCameraInfoKey, "0102");
       },
       false, "settings record CameraInfo cannot be read", {"message", "hide"}, 1},
      {"total.inx a folder",
       [] {
         std::filesystem::remove(DrivePath('C') / "total.inx");
         std::filesystem::create_directory(DrivePath('C') / "total.inx");
       },
       true, "total.inx    File Open Error", {"message", "hide", "close"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedMachineRoot root;
    ASSERT_NO_FATAL_FAILURE(PrepareQuietDemo(4));
    c.spoil();
    FakeView view;
    SimulatedBoard board;
    CRecorder recorder(view, board.Options(root.path()));
    ASSERT_EQ(recorder.Create(), c.created);
    if (c.created) EXPECT_FALSE(recorder.Start());
    EXPECT_EQ(view.order, c.order);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_NE(view.messages[0].find(c.message), std::string::npos) << view.messages[0];
    EXPECT_TRUE(recorder.end().ended());
    EXPECT_EQ(recorder.end().exitCode(), c.exitCode);
    recorder.Teardown();
  }
}

// The console's part of the recorder's window: its saves go to the recorder.
struct SavingConsoleHost final : console::ConsoleHost {
  CRecorder* recorder = nullptr;
  std::vector<Status> saves;
  std::vector<std::string> messages;
  void EnableWindows(bool) override {}
  void EndRecorder(console::EndType, int) override {}
  Status SaveAccounts() override {
    saves.push_back(recorder->SaveAccounts());
    return saves.back();
  }
  void ResetIdleTimer() override {}
  void SetManualRecord(int) override {}
  void WriteLog(int, int) override {}
  void ShowPtzPanel() override {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// A recorder made on the machine root, its user console logged in to the
// user list, its saves going to the recorder.
struct RecorderConsole {
  explicit RecorderConsole(const std::filesystem::path& root)
      : recorder(view, board.Options(root)), users(recorder.settings().account, recorder.settings().common, host, 0) {
    host.recorder = &recorder;
    created = recorder.Create();
    users.OnUserInfo();
    users.LoginOk("kwaxo", "kwaxo");
  }
  ~RecorderConsole() { recorder.Teardown(); }
  FakeView view;
  SimulatedBoard board;
  CRecorder recorder;
  SavingConsoleHost host;
  console::UsersConsole users;
  bool created = false;
};

// The accounts as a file holds them: rows 0-126, then the last administrator row.
struct AccountTable {
  AccountInfo rows[kAccountRows]{};
  CommonInfo common{};
  bool Read(const ProfileFile& f) {
    return f.GetStruct(kSetupSection, kAccountInfoKey, rows, sizeof rows) &&
           f.GetStruct(kSetupSection, kCommonInfoKey, &common, sizeof common);
  }
  void Write(ProfileFile& f) const {
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kAccountInfoKey, rows, sizeof rows).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &common, sizeof common).ok());
  }
  void Set(int row, const char* id, const char* password, const char* name) {
    WriteText(rows[row].adminId, id);
    WriteText(rows[row].adminPassword, password);
    WriteText(rows[row].name, name);
  }
  std::string Id(int row) const { return ReadText(rows[row].adminId); }
};

// The user console's Add, Modify and Delete while the recorder runs, after
// another program changed the file (Setup ticked "Camera numbers", and the
// accounts changed): the console writes only the rows it changed, merged
// over the file as it is then, so both changes are kept; the last
// administrator row covers the rows in use of the table as merged, and the
// console then shows the accounts as the file holds them.
TEST(Recorder, TheUserConsoleKeepsWhatAnotherProgramSavedMeanwhile) {
  testing::ScopedMachineRoot root;
  ASSERT_NO_FATAL_FAILURE(PrepareQuietDemo(4));
  ProfileFile file(CurrentSettingsLocation("Main").SettingsFile());
  AccountTable start;
  ASSERT_TRUE(start.Read(file));
  ASSERT_EQ(start.Id(0), "kwaxo");
  start.Set(1, "night", "owl2", "Night shift");
  start.Set(2, "day", "sun1", "Day shift");
  start.common.lastAdminRow = 2;
  start.common.showCameraNumbers = 0;

  const auto item = [](const console::UsersConsole& users, const std::string& id) {
    for (size_t i = 0; i < users.items().size(); ++i)
      if (users.items()[i].id == id) return static_cast<int>(i);
    return -1;
  };
  struct Case {
    const char* what;
    std::function<void(AccountTable&)> other;  // another program's save, while the recorder runs
    std::function<void(console::UsersConsole&)> console;
    std::function<void(const AccountTable&)> check;
  } cases[] = {
      {"Add where another program added one",
       [](AccountTable& t) { t.Set(3, "yard", "gate5", "Yard"); t.common.lastAdminRow = 3; },
       [&](console::UsersConsole& u) {
         u.Add();
         u.EditOk("eve", "pw7", "pw7", "Evening");
       },
       [](const AccountTable& t) {
         // Row 3 was the first free one in the recorder's copy: the account
         // goes to the row free in the file.
         EXPECT_EQ(t.Id(3), "yard");
         EXPECT_EQ(ReadText(t.rows[3].adminPassword), "gate5");
         EXPECT_EQ(t.Id(4), "eve");
         EXPECT_EQ(ReadText(t.rows[4].adminPassword), "pw7");
         EXPECT_EQ(ReadText(t.rows[4].name), "Evening");
         EXPECT_EQ(t.common.lastAdminRow, 4);
       }},
      {"Add below a row added meanwhile",
       [](AccountTable& t) { t.Set(5, "gate", "bar9", "Gate"); t.common.lastAdminRow = 5; },
       [&](console::UsersConsole& u) {
         u.Add();
         u.EditOk("eve", "pw7", "pw7", "Evening");
       },
       [](const AccountTable& t) {
         EXPECT_EQ(t.Id(3), "eve");
         EXPECT_EQ(t.Id(5), "gate");
         EXPECT_EQ(t.common.lastAdminRow, 5);  // not the console's 3: row 5 stays reachable
       }},
      {"Modify",
       [](AccountTable& t) {
         WriteText(t.rows[0].name, "Chief");              // another field of the row the console changes
         WriteText(t.rows[0].adminPassword, "kwaxo-99");  // the field the console changes too
         WriteText(t.rows[2].adminPassword, "moon");
       },
       [&](console::UsersConsole& u) {
         u.Select(item(u, "kwaxo"));
         u.Modify();
         u.EditOk("kwaxo", "kwaxz", "kwaxz", ReadText(start.rows[0].name));
       },
       [](const AccountTable& t) {
         EXPECT_EQ(ReadText(t.rows[0].adminPassword), "kwaxz");  // whole: never "kwaxz-99"
         EXPECT_EQ(ReadText(t.rows[0].name), "Chief");
         EXPECT_EQ(ReadText(t.rows[2].adminPassword), "moon");
         EXPECT_EQ(t.common.lastAdminRow, 2);
       }},
      {"Modify an account removed meanwhile",
       [](AccountTable& t) {
         t.Set(2, "", "", "");
         t.common.lastAdminRow = 1;
       },
       [&](console::UsersConsole& u) {
         u.Select(item(u, "day"));
         u.Modify();
         u.EditOk("day", "sun2", "sun2", "Days");
       },
       [](const AccountTable& t) {
         EXPECT_EQ(t.Id(2), "");  // does not come back, not even in part
         EXPECT_EQ(ReadText(t.rows[2].adminPassword), "");
         EXPECT_EQ(ReadText(t.rows[2].name), "");
         EXPECT_EQ(t.common.lastAdminRow, 1);
       }},
      {"Delete",
       [](AccountTable& t) {
         t.Set(2, "", "", "");  // removed meanwhile
         t.common.lastAdminRow = 1;
       },
       [&](console::UsersConsole& u) {
         u.Select(item(u, "night"));
         u.Delete();
       },
       [](const AccountTable& t) {
         EXPECT_EQ(t.Id(0), "kwaxo");
         EXPECT_EQ(t.Id(1), "");
         EXPECT_EQ(t.Id(2), "");  // does not come back
         EXPECT_EQ(t.common.lastAdminRow, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start.Write(file);
    RecorderConsole at(root.path());
    ASSERT_TRUE(at.created);
    SavingConsoleHost& host = at.host;
    SetupRecords& records = at.recorder.settings();
    console::UsersConsole& users = at.users;
    ASSERT_TRUE(users.windows().userList);

    // Setup saves "Camera numbers", another program the accounts.
    AccountTable other;
    ASSERT_TRUE(other.Read(file));
    other.common.showCameraNumbers = 1;
    c.other(other);
    other.Write(file);
    std::vector<uint8_t> cameras(sizeof records.camera);
    ASSERT_TRUE(file.GetStruct(kSetupSection, kCameraInfoKey, cameras.data(), cameras.size()));

    c.console(users);
    ASSERT_EQ(host.saves.size(), 1u);
    EXPECT_TRUE(host.saves[0].ok()) << host.saves[0].message();
    EXPECT_TRUE(host.messages.empty());
    AccountTable now;
    ASSERT_TRUE(now.Read(file));
    EXPECT_EQ(now.common.showCameraNumbers, 1);
    c.check(now);
    // The rest of CommonInfo and the other records are the file's.
    CommonInfo expected = other.common;
    expected.lastAdminRow = now.common.lastAdminRow;
    EXPECT_EQ(std::memcmp(&now.common, &expected, sizeof expected), 0);
    std::vector<uint8_t> camerasNow(cameras.size());
    ASSERT_TRUE(file.GetStruct(kSetupSection, kCameraInfoKey, camerasNow.data(), camerasNow.size()));
    EXPECT_EQ(camerasNow, cameras);
    // The console goes on with the table as the file holds it.
    EXPECT_EQ(std::memcmp(records.account, now.rows, sizeof now.rows), 0);
    EXPECT_EQ(records.common.lastAdminRow, now.common.lastAdminRow);
  }
}

// Another program added an account under the ID the console adds now (two
// consoles on one root): the console's Add is refused with its message for
// an ID in use; the file keeps the other one's account once, byte for byte
// as it was, and the console's table stays as it was.
TEST(Recorder, TheConsoleRefusesAnIdTheFileHoldsAlready) {
  testing::ScopedMachineRoot root;
  ASSERT_NO_FATAL_FAILURE(PrepareQuietDemo(4));
  ProfileFile file(CurrentSettingsLocation("Main").SettingsFile());
  RecorderConsole at(root.path());
  ASSERT_TRUE(at.created);
  SetupRecords& records = at.recorder.settings();
  AccountTable other;
  ASSERT_TRUE(other.Read(file));
  other.Set(1, "fay", "theirs", "Fay A");
  other.common.lastAdminRow = 1;
  other.Write(file);
  std::vector<AccountInfo> table(records.account, records.account + kAccountRows);
  const auto text = [&] {
    std::ifstream in(file.path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = text();

  at.users.Add();
  at.users.EditOk("fay", "ours", "ours", "Fay B");
  ASSERT_EQ(at.host.saves.size(), 1u);
  EXPECT_EQ(at.host.saves[0].kind(), StatusKind::kExists) << at.host.saves[0].message();
  EXPECT_EQ(at.host.messages, std::vector<std::string>{"This ID already exists"});
  EXPECT_EQ(text(), before);
  EXPECT_EQ(std::memcmp(records.account, table.data(), sizeof records.account), 0);
  EXPECT_TRUE(at.users.windows().userEdit);
}

// Every one of the first `cameras` cameras has frames in the store.
void ExpectEachCameraRecorded(int cameras) {
  tools::StoreSummary s;
  ASSERT_TRUE(tools::SummariseStore(&s).ok());
  for (int k = 0; k < cameras; ++k) EXPECT_GT(s.frames[k], 0u) << "camera " << k + 1;
}

// The lines of the day's event log file.
std::vector<std::string> DayLogLines(const SYSTEMTIME& day) {
  std::ifstream log(DrivePath('C') / "VelMarDvrLog" / CDailyLog::FileName(day));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// A quiet demo of four cameras with a scheduled backup at 11:00 today onto
// D:, and a start two seconds before it.
void PrepareDemoWithBackupAtEleven(SYSTEMTIME* start) {
  ASSERT_NO_FATAL_FAILURE(PrepareQuietDemo(4));
  *start = TodayAt(10, 59, 58);
  ProfileFile file(CurrentSettingsLocation("Main").SettingsFile());
  BackupInfo backup{};
  ASSERT_TRUE(file.GetStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup));
  backup.schedule[start->wDayOfWeek * 24 + 11] = 1;
  std::memcpy(backup.drives[3], "D:\\", 4);
  ASSERT_TRUE(file.WriteStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup).ok());
}

// The Setup login, Back Up and the scheduled backup hand over only through
// AutoExcute: when it cannot be written (here the settings file's lock cannot
// be taken) the recorder does not end. It says why (a notice and the event
// log), once for the backup hour, and records on; with the file writable
// again the Setup login ends it towards Setup.
TEST(Recorder, AHandOverThatCannotBeWrittenLeavesTheRecorderRecording) {
  testing::ScopedMachineRoot root;
  SYSTEMTIME start{};
  ASSERT_NO_FATAL_FAILURE(PrepareDemoWithBackupAtEleven(&start));
  ProfileFile file(CurrentSettingsLocation("Main").SettingsFile());
  ASSERT_EQ(file.GetInt(kSetupSection, kAutoExcuteKey, -1), 0);

  FakeView view;
  SimulatedBoard board(std::make_shared<sim::Scenario>(), start);
  CRecorder recorder(view, board.Options(root.path()));
  ASSERT_TRUE(recorder.Create());
  ASSERT_TRUE(recorder.Start());
  board.Run(recorder, 600);
  const std::filesystem::path lock = file.path().string() + ".lock";
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);

  recorder.End(kEndSetup, 1);   // the Setup login
  recorder.End(kEndSearch, 1);  // Back Up
  board.Run(recorder, 2400);    // 11:00:00, the backup hour
  EXPECT_FALSE(recorder.end().ended());
  EXPECT_TRUE(recorder.running());
  EXPECT_EQ(view.hidden, 0);
  EXPECT_EQ(view.closed, 0);
  ASSERT_EQ(view.notices.size(), 3u);
  EXPECT_EQ(view.notices[0].rfind("The recorder cannot hand over to Setup: Cannot lock ", 0), 0u) << view.notices[0];
  EXPECT_EQ(view.notices[1].rfind("The recorder cannot hand over to Search for the backup: ", 0), 0u);
  EXPECT_EQ(view.notices[2], view.notices[1]);
  EXPECT_NE(view.notices[0].find("The recorder goes on recording."), std::string::npos);
  EXPECT_TRUE(std::any_of(view.lines.begin(), view.lines.end(), [&](const std::string& l) {
    return l.find("The recorder cannot hand over to Setup") != std::string::npos;
  }));
  EXPECT_EQ(file.GetInt(kSetupSection, kAutoExcuteKey, -1), 0);

  std::filesystem::remove(lock);
  recorder.End(kEndSetup, 1);
  EXPECT_TRUE(recorder.end().ended());
  EXPECT_TRUE(recorder.end().handsOverToSetup());
  EXPECT_EQ(view.closed, 1);
  EXPECT_EQ(file.GetInt(kSetupSection, kAutoExcuteKey, -1), 1);
  recorder.Teardown();
  ExpectEachCameraRecorded(4);
}

// While Setup or Search runs on the root, the Setup login and Back Up are
// refused with a notice that names it: AutoExcute stays 0 and no hand-over
// file is left. A scheduled backup due meanwhile is said in the event log
// once and done when Search has closed; the recorder records throughout, and
// the lock it takes for Search is held for it until Search starts.
TEST(Recorder, AHandOverToAProgramThatRunsLeavesTheRecorderRecording) {
  testing::ScopedMachineRoot root;
  SYSTEMTIME start{};
  ASSERT_NO_FATAL_FAILURE(PrepareDemoWithBackupAtEleven(&start));
  ProfileFile file(CurrentSettingsLocation("Main").SettingsFile());

  auto setup = std::make_unique<SingleInstance>(SingleInstance::Acquire("SETUP"));
  auto search = std::make_unique<SingleInstance>(SingleInstance::Acquire("SEARCH"));
  ASSERT_TRUE(setup->acquired() && search->acquired());
  FakeView view;
  SimulatedBoard board(std::make_shared<sim::Scenario>(), start);
  CRecorder recorder(view, board.Options(root.path()));
  ASSERT_TRUE(recorder.Create());
  ASSERT_TRUE(recorder.Start());
  board.Run(recorder, 600);

  recorder.End(kEndSetup, 1);   // the Setup login
  recorder.End(kEndSearch, 1);  // Back Up
  EXPECT_EQ(view.notices, (std::vector<std::string>{
                              "The recorder cannot hand over to Setup: Setup is running already.\n"
                              "The recorder goes on recording.",
                              "The recorder cannot hand over to Search for the backup: Search is running already.\n"
                              "The recorder goes on recording."}));
  setup.reset();  // Setup closed: the login hands over now
  board.Run(recorder, 3000);  // past 11:00:00, the backup hour
  EXPECT_FALSE(recorder.end().ended());
  EXPECT_TRUE(recorder.running());
  EXPECT_EQ(view.hidden + view.closed, 0);
  EXPECT_EQ(view.notices.size(), 2u);
  EXPECT_EQ(std::count_if(view.lines.begin(), view.lines.end(),
                          [](const std::string& l) { return l.find(kBackupWaitsText) != std::string::npos; }),
            1);
  EXPECT_EQ(file.GetInt(kSetupSection, kAutoExcuteKey, -1), 0);
  EXPECT_FALSE(std::filesystem::exists(RootRunDir() / kSetupHandOverFile));
  EXPECT_EQ(recorder.NextProgramLock(), nullptr);

  search.reset();  // Search closed: the backup waiting for it goes now
  board.Run(recorder, 400);
  ASSERT_TRUE(recorder.end().ended());
  EXPECT_EQ(recorder.end().endType(), kEndSearch);
  EXPECT_EQ(file.GetInt(kSetupSection, kAutoExcuteKey, -1), 2);
  ASSERT_NE(recorder.NextProgramLock(), nullptr);
  EXPECT_TRUE(SingleInstance::Acquire("SEARCH").another_running()) << "the lock is kept for the Search to come";
  recorder.Teardown();
  ExpectEachCameraRecorded(4);
  // Each refusal is one line of the log file, with its time.
  const std::vector<std::string> lines = DayLogLines(start);
  for (const std::string& line : lines) EXPECT_TRUE(line.size() > 10 && line[0] == '[' && line[9] == ']') << line;
  for (const char* to : {"Setup: Setup", "Search for the backup: Search"})
    EXPECT_EQ(CountContaining(lines, std::string("] The recorder cannot hand over to ") + to +
                                         " is running already. The recorder goes on recording.\r"),
              1u)
        << to;
}

// A scheduled backup waiting for Search outlives the recorder's hand-over to
// Setup: the recorder that comes back goes on waiting (said once, by the
// first) and hands over to Search once it has closed. Any other end drops
// the wait, and so does a start whose settings no longer ask for that
// backup; a drop is said in the event log, and nothing is backed up then.
TEST(Recorder, AScheduledBackupWaitingForSearchOutlivesAHandOverToSetup) {
  struct Case {
    const char* what;
    uint8_t endType;  // the first recorder's end while the backup waits
    std::function<void(BackupInfo&)> setupChanges;
    const char* dropped;  // why the wait is said dropped; null: the backup is done
  } cases[] = {
      {"Setup's OK, nothing changed", kEndSetup, nullptr, nullptr},
      {"the hour taken out of the schedule", kEndSetup, [](BackupInfo& b) { std::memset(b.schedule, 0, sizeof b.schedule); },
       "its hour is no longer in the backup schedule"},
      {"no backup drive left", kEndSetup, [](BackupInfo& b) { std::memset(b.drives, 0, sizeof b.drives); },
       "no backup drive is chosen"},
      {"Program Exit", kEndRecorder, nullptr, "the recorder ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedMachineRoot root;
    SYSTEMTIME start{};
    ASSERT_NO_FATAL_FAILURE(PrepareDemoWithBackupAtEleven(&start));
    ProfileFile file(CurrentSettingsLocation("Main").SettingsFile());
    auto search = std::make_unique<SingleInstance>(SingleInstance::Acquire("SEARCH"));
    ASSERT_TRUE(search->acquired());
    {
      FakeView view;
      SimulatedBoard board(std::make_shared<sim::Scenario>(), start);
      CRecorder recorder(view, board.Options(root.path()));
      ASSERT_TRUE(recorder.Create());
      ASSERT_TRUE(recorder.Start());
      board.Run(recorder, 2600);  // past 11:00:00
      ASSERT_FALSE(recorder.end().ended());
      recorder.End(c.endType, c.endType == kEndSetup ? 1 : 0);
      ASSERT_TRUE(recorder.end().ended());
      recorder.Teardown();
    }
    EXPECT_EQ(std::filesystem::exists(RootRunDir() / kBackupWaitFile), c.endType == kEndSetup);
    if (c.setupChanges) {
      BackupInfo backup{};
      ASSERT_TRUE(file.GetStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup));
      c.setupChanges(backup);
      ASSERT_TRUE(file.WriteStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup).ok());
    }

    // The recorder again, Search still open; then Search closes.
    FakeView view;
    SimulatedBoard board(std::make_shared<sim::Scenario>(), TodayAt(11, 3, 0, start));
    CRecorder recorder(view, board.Options(root.path()));
    ASSERT_TRUE(recorder.Create());
    ASSERT_TRUE(recorder.Start());
    board.Run(recorder, 1000);
    EXPECT_FALSE(recorder.end().ended());
    EXPECT_FALSE(std::filesystem::exists(RootRunDir() / kBackupWaitFile) && c.dropped);
    search.reset();
    board.Run(recorder, 600);
    EXPECT_EQ(recorder.end().ended(), c.dropped == nullptr);
    if (!c.dropped) {
      EXPECT_EQ(recorder.end().endType(), kEndSearch);
      EXPECT_EQ(file.GetInt(kSetupSection, kAutoExcuteKey, -1), 2);
    }
    EXPECT_FALSE(std::filesystem::exists(RootRunDir() / kBackupWaitFile));
    recorder.Teardown();

    const std::vector<std::string> lines = DayLogLines(start);
    EXPECT_EQ(CountContaining(lines, std::string("] ") + kBackupWaitsText), 1u);
    const std::string droppedLine =
        "] The scheduled backup of 11:00 that waited until Search had closed is dropped: ";
    EXPECT_EQ(CountContaining(lines, droppedLine), c.dropped ? 1u : 0u);
    if (c.dropped) {
      EXPECT_EQ(CountContaining(lines, droppedLine + c.dropped + "."), 1u);
    }
  }
}


// A wait found at a start is taken up only when it may still be the one an
// earlier recorder left (a hand-over, a kill, a power cut): a file of the
// recorder's own, naming an hour of the last day whose day of the week is
// its date's. Taken up, it is said and done (Search is not open here), and
// said done; anything else is said dropped with its why, and is gone.
TEST(Recorder, AKeptBackupWaitIsTakenUpOnlyWhenARecorderCanHaveLeftIt) {
  const SYSTEMTIME today = TodayAt(11, 3, 0);
  const auto dayOff = [&](int days, int hour) {
    SYSTEMTIME t = SystemTimeFromUnixMs(UnixMsFromSystemTime(TodayAt(12, 0, 0, today)) + days * 86'400'000LL);
    t.wHour = static_cast<uint16_t>(hour);
    return t;
  };
  const auto write = [](const std::string& text) {
    ASSERT_TRUE(WriteFileAtomic(RootRunDir() / kBackupWaitFile, text.data(), text.size()).ok());
  };
  const auto wait = [&](const SYSTEMTIME& due) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u %u\n", due.wYear, due.wMonth, due.wDay, due.wHour,
                  due.wDayOfWeek);
    write(text);
  };
  // Yesterday's hours an hour or more inside and outside the day, whatever a
  // change of summer time did in between.
  char yesterday13[24];
  std::snprintf(yesterday13, sizeof yesterday13, "%04u-%02u-%02u 13:00", dayOff(-1, 13).wYear,
                dayOff(-1, 13).wMonth, dayOff(-1, 13).wDay);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* dropped;  // the why said; null: taken up and done
    bool needsRoot = false;
    std::string when = "11:00";  // the hour said taken up and done
  } cases[] = {
      {"today's hour", [&] { ASSERT_TRUE(WriteBackupWait(RootRunDir(), TodayAt(11, 0, 0, today)).ok()); }, nullptr},
      {"yesterday, 22 hours ago", [&] { wait(dayOff(-1, 13)); }, nullptr, false, yesterday13},
      {"yesterday, 25 hours ago", [&] { wait(dayOff(-1, 10)); }, "it came due more than a day ago"},
      {"last week's", [&] { wait(dayOff(-7, 11)); }, "it came due more than a day ago"},
      {"years back", [&] { write("2019-12-19 11 4\n"); }, "it came due more than a day ago"},
      {"tomorrow's", [&] { wait(dayOff(1, 11)); }, "its hour is still to come"},
      {"a weekday that is not its date's",
       [&] {
         SYSTEMTIME due = TodayAt(11, 0, 0, today);
         due.wDayOfWeek = static_cast<uint16_t>((due.wDayOfWeek + 1) % 7);
         wait(due);
       },
       "its day of the week is not its date's"},
      {"mode 0644",
       [&] {
         wait(TodayAt(11, 0, 0, today));
         ::chmod((RootRunDir() / kBackupWaitFile).c_str(), 0644);
       },
       "is not the recorder's own: its mode is 0644, not 0600"},
      {"another user's",
       [&] {
         wait(TodayAt(11, 0, 0, today));
         ASSERT_EQ(::chown((RootRunDir() / kBackupWaitFile).c_str(), 65534, 65534), 0);
       },
       "is not the recorder's own: it belongs to user ", true},
      {"a folder",
       [&] {
         std::filesystem::create_directories(RootRunDir() / kBackupWaitFile / "inside");
       },
       "backup.wait is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root hands a file to another user
    testing::ScopedMachineRoot root;
    SYSTEMTIME start{};
    ASSERT_NO_FATAL_FAILURE(PrepareDemoWithBackupAtEleven(&start));
    ProfileFile file(CurrentSettingsLocation("Main").SettingsFile());
    BackupInfo backup{};
    ASSERT_TRUE(file.GetStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup));
    backup.schedule[dayOff(-1, 13).wDayOfWeek * 24 + 13] = 1;  // yesterday's 13:00 too
    backup.schedule[dayOff(-1, 10).wDayOfWeek * 24 + 10] = 1;
    ASSERT_TRUE(file.WriteStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup).ok());
    c.make();

    FakeView view;
    SimulatedBoard board(std::make_shared<sim::Scenario>(), today);
    CRecorder recorder(view, board.Options(root.path()));
    ASSERT_TRUE(recorder.Create());
    ASSERT_TRUE(recorder.Start());
    board.Run(recorder, 600);
    EXPECT_EQ(recorder.end().ended(), c.dropped == nullptr);
    if (!c.dropped) {
      EXPECT_EQ(recorder.end().endType(), kEndSearch);
      EXPECT_EQ(file.GetInt(kSetupSection, kAutoExcuteKey, -1), 2);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(RootRunDir() / kBackupWaitFile)));
    recorder.Teardown();

    const std::vector<std::string> lines = DayLogLines(today);
    const std::string of = "] The scheduled backup of " + c.when + " that ";
    EXPECT_EQ(CountContaining(lines, of + "an earlier recorder left waiting is taken up"), c.dropped ? 0u : 1u);
    EXPECT_EQ(CountContaining(lines, of + "waited until Search had closed is done now."), c.dropped ? 0u : 1u);
    EXPECT_EQ(CountContaining(lines, "that waited until Search had closed is dropped: "), c.dropped ? 1u : 0u);
    if (c.dropped) {
      EXPECT_EQ(CountContaining(lines, c.dropped), 1u);
    }
    EXPECT_EQ(CountContaining(lines, "Cannot remove"), 0u);
  }
}

}  // namespace
}  // namespace dvr::recorder
