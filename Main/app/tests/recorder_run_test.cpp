// The recorder as a program on the simulated board: it records, shows the
// cameras live, writes its log and ends as the session end asks; and a look
// at the main window with live video in four and sixteen panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <tuple>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "app/live_view.h"
#include "box_files.h"
#include "codec/box_vol.h"
#include "codec/codec_kinds.h"
#include "app/main_dlg.h"
#include "windows/color_setup_dlg.h"
#include "windows/main_skin_view.h"
#include "windows/panel_windows_qt.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "instance/root_byte_lock.h"
#include "hardware/machine_hardware.h"
#include "process/process_list.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "program_run.h"
#include "started_setup.h"
#include "qt_app_test.h"
#include "settings/setup_store.h"
#include "store/store_paths.h"
#include "store_records.h"
#include "testing/process_threads.h"
#include "testing/tool_output.h"

namespace dvr::recorder {
namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cameras 1 and 2 have their sound in the boxes: plain WAVE files (8-bit mono
// 8000 Hz) that sox reads, each with two equal index files of one entry per
// block; no other camera has sound.
void ExpectSoundRecorded(const tools::StoreSummary& s) {
  for (int k = 0; k < 16; ++k) {
    if (k < 2) EXPECT_GT(s.soundSeconds[k], 2.0) << "camera " << k + 1;
    else EXPECT_EQ(s.soundFiles[k], 0u) << "camera " << k + 1;
  }
  int checked = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(DrivePath('D').parent_path())) {
    const std::string name = f.path().filename().string();
    if (name.size() != 15 || name[0] != 'A' || f.path().extension() != ".BOX") continue;
    const auto base = f.path().parent_path() / name.substr(0, 11);
    const auto inx = ReadAll(base.string() + ".INX");
    ASSERT_GE(inx.size(), 32u) << base;
    EXPECT_EQ(inx, ReadAll(base.string() + ".IDM")) << base;
    const uint32_t blocks = inx[4] | inx[5] << 8 | inx[6] << 16 | uint32_t{inx[7]} << 24;
    EXPECT_EQ(inx.size(), 32u + 26u * blocks) << base;
    if (blocks == 0) continue;
    // A set of more than a few blocks is counted in its box's head (the
    // camera's byte at 16), which the search program reads for its sound.
    if (blocks > 2) {
      const std::string box = f.path().parent_path().filename().string();
      const auto head = ReadAll(f.path().parent_path().parent_path() / ("IMG" + box + ".IDX"));
      const int camera = std::stoi(name.substr(6, 2)), set = std::stoi(name.substr(8, 3));
      ASSERT_GE(head.size(), 32u) << box;
      EXPECT_GT(int(head[16 + camera]), set) << base;
    }
    const std::string wav = f.path().string();
    EXPECT_EQ(dvr::testing::ToolOutput("soxi -r '" + wav + "'"), "8000\n") << wav;
    EXPECT_EQ(dvr::testing::ToolOutput("soxi -b '" + wav + "'"), "8\n") << wav;
    EXPECT_EQ(dvr::testing::ToolOutput("soxi -c '" + wav + "'"), "1\n") << wav;
    ++checked;
  }
  EXPECT_GE(checked, 2) << "no sound files with blocks in the boxes";
}

// Whether any daily log file of the machine holds `text` yet.
bool LogHolds(const std::string& text) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(DrivePath('C') / "VelMarDvrLog", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.find(text) != std::string::npos) return true;
  }
  return false;
}

class RecorderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(MainProgram())) << MainProgram();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  // A test that fails half-way leaves nothing running: a recorder or server
  // left over would outlive the test binary and hold up the test run.
  void TearDown() override {
    for (const pid_t pid : started_) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;  // ended and reaped
      ::kill(pid, SIGTERM);
      if (WaitExit(pid, 20000)) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    (void)SignalSuiteProcess("Server", SIGKILL);  // this machine root's only
  }
  pid_t Start() {
    pid_t pid = 0;
    const Status s = SpawnProgram(MainProgram(), {}, {}, &pid);
    EXPECT_TRUE(s.ok()) << s.message();
    if (s.ok()) started_.push_back(pid);
    return pid;
  }
  std::vector<pid_t> started_;
  testing::ScopedMachineRoot root;
};

TEST_F(RecorderProgram, RecordsFeedsTheServerAndEndsOnSigterm) {
  tools::DemoOptions o;
  o.serverPort = FreePortPair();
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  // The demo's sound (a tone on camera 1, noise on camera 2), and camera 3
  // loses its signal for a while, late enough that even a slow start under a
  // loaded machine (the scenario's clock starts at the board search) has
  // recorded it for some seconds by then.
  const auto scenario = root.path() / "scenario.txt";
  std::ofstream(scenario) << tools::DemoScenario(o)
                          << "at 20s camera 3 signal lost\nat 23s camera 3 signal present\n";
  ::setenv("DVR_SCENARIO", scenario.c_str(), 1);
  const pid_t pid = Start();
  ::unsetenv("DVR_SCENARIO");
  // The server of the run is started by the recorder (its pid file appears).
  // The server writes it once it runs: bounded, and generously so, since a
  // loaded machine starts both programs slowly.
  const bool server = WaitFor([] { return std::filesystem::exists(RootRunDir() / "Server.pid"); }, 90000);
  EXPECT_TRUE(server);
  // Run until camera 3 is back (bounded: a loaded machine starts slowly),
  // and a little longer so that every camera has recorded a while.
  WaitFor([] { return LogHolds("Video back - camera 3"); }, 90000);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::kill(pid, SIGTERM);
  const auto code = WaitExit(pid, 20000);
  ASSERT_TRUE(code) << "the recorder did not end after SIGTERM";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(std::filesystem::exists(RootRunDir() / "Server.pid")) << "the server was not closed";
  EXPECT_EQ(AutoExcuteInFile(), "0");

  tools::StoreSummary s;
  ASSERT_TRUE(tools::SummariseStore(&s).ok());
  EXPECT_EQ(s.boxes, 2u);
  for (int k = 0; k < 16; ++k) {
    EXPECT_GT(s.frames[k], 0u) << "camera " << k + 1;
    // Camera 1 records on loud sound only (audio event bit), the others around the clock.
    const uint8_t bit = k == 0 ? 0x08 : 0x01;
    EXPECT_EQ(s.events[k] & bit, bit) << "camera " << k + 1;
  }
  ExpectSoundRecorded(s);
  ASSERT_GE(s.logLines.size(), 2u);
  EXPECT_NE(s.logLines.front().find("]"), std::string::npos);
  const std::string& last = s.logLines.back();
  EXPECT_EQ(last.rfind("[", 0), 0u);
  // The end of the recorder is the last line (code 202).
  std::ifstream texts(MainProgram().parent_path() / "ENG_LOG_MAIN.TXT");
  std::string line;
  for (int k = 0; k <= 9 && std::getline(texts, line); ++k) {
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  EXPECT_EQ(last.substr(10), line);
  // One loss line and one back line for camera 3, nothing for the others.
  int lost = 0, back = 0, audio = 0;
  for (const auto& l : s.logLines) {
    audio += l.find("Audio event - camera 1") != std::string::npos;
    EXPECT_EQ(l.find("Audio event - camera 2"), std::string::npos) << l;
    lost += l.find("Video loss - camera 3") != std::string::npos;
    back += l.find("Video back - camera 3") != std::string::npos;
    EXPECT_EQ(l.find("Video loss - camera 1"), std::string::npos) << l;
  }
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(back, 1);
  EXPECT_GT(audio, 0) << "the tone above camera 1's threshold raised no audio event";
}

TEST_F(RecorderProgram, MissingSettingsEndTowardsSetup) {
  const pid_t pid = Start();
  const auto code = WaitExit(pid, 20000);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(AutoExcuteInFile(), "1");
  // The configuration program it started (when built) is closed again by the
  // session's end.
  if (!std::filesystem::exists(BinaryDir() / "suite" / "Setup" / "Setup")) return;
  bool ended = false;
  ASSERT_GT(StopStartedSetup(RootRunDir(), 30000, &ended), 1) << "Setup was not started";
  EXPECT_TRUE(ended) << "Setup did not end at the session's end";
}

// PTZINFO.INI and the current box's index FIFOs: the recorder waits on
// neither, says so in its event log, records into the next box, and ends on
// the session's end.
TEST_F(RecorderProgram, FilesThatAreNoRegularFilesHoldNothingUp) {
  tools::DemoOptions o;
  o.server = false;
  o.cameras = 4;
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  const DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> list;
  ASSERT_TRUE(ReadBoxList(paths, &list).ok());
  ASSERT_GE(list.size(), 2u);
  // A summary of the right length: the start check trusts it and opens no box
  // (it would refuse the start for an index that cannot be opened).
  const std::filesystem::path summary = DrivePath('C') / "total.inx";
  std::ofstream(summary, std::ios::binary | std::ios::app).flush();
  std::filesystem::resize_file(summary, 2 * kCatalogRecordSize);
  for (const std::filesystem::path& p : {DrivePath('C') / "PTZINFO.INI", paths.Map(NamesOfBox(list[0]).index)}) {
    std::filesystem::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  }
  const pid_t pid = Start();
  EXPECT_TRUE(WaitFor([] { return LogHolds("PTZINFO.INI cannot be read: not a regular file"); }, 90000));
  const std::string index = NamesOfBox(list[0]).index;
  EXPECT_TRUE(WaitFor([&] { return LogHolds("Cannot open " + index + ": not a regular file"); }, 90000));
  // The eleventh entry of the next box's index (the FIFO is never read here either).
  const std::filesystem::path next = paths.Map(NamesOfBox(list[1]).index);
  const auto recorded = [&] {
    IdxEntry e{};
    const std::vector<uint8_t> b = tools::ReadAt(next, kBoxHeaderSize + 10 * sizeof e, sizeof e);
    if (b.size() != sizeof e) return false;
    std::memcpy(&e, b.data(), sizeof e);
    return e.recordLength != 0;
  };
  EXPECT_TRUE(WaitFor(recorded, 90000)) << "nothing recorded in the next box";
  ::kill(pid, SIGTERM);
  const auto code = WaitExit(pid, 20000);
  ASSERT_TRUE(code) << "the recorder did not end after SIGTERM";
  EXPECT_EQ(*code, 0);
}

TEST_F(RecorderProgram, OneRecorderAtATimeAndItsServerIsLeftAlone) {
  tools::DemoOptions o;
  o.serverPort = FreePortPair();
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  const pid_t first = Start();
  const auto pid_file = RootRunDir() / "Server.pid";
  WaitFor([&] { return std::filesystem::exists(pid_file); }, 90000);
  long server = 0;
  std::ifstream(pid_file) >> server;
  ASSERT_GT(server, 1);
  // The second from another environment (a login's run-time folder, where
  // the first runs as a service without one): one recorder per machine root.
  const std::filesystem::path login = root.path() / "login";
  std::filesystem::create_directory(login);
  std::filesystem::permissions(login, std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", login.c_str(), 1);
  const pid_t second = Start();
  ::unsetenv("XDG_RUNTIME_DIR");
  const auto code = WaitExit(second, 15000);
  ASSERT_TRUE(code) << "the second recorder did not end at once";
  EXPECT_EQ(*code, 0);
  // Alive, not a zombie waiting for its parent.
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(server) + "/stat"), stat);
  const auto state = stat.find(") ");
  ASSERT_NE(state, std::string::npos) << "the running recorder's server was ended";
  EXPECT_NE(stat[state + 2], 'Z') << "the running recorder's server was ended";
  ::kill(first, SIGTERM);
  EXPECT_TRUE(WaitExit(first, 20000));
}

// The end of the login reaches the recorder whichever of its threads the
// kernel hands the signal to: no thread that takes it is cut off from the
// process's descriptors, and one sent to the id of the thread that holds the
// root's byte (which keeps a table of its own) ends the recorder as the
// main thread's would.
TEST_F(RecorderProgram, TheSessionsEndReachesTheRecorderWhicheverThreadTakesIt) {
  tools::DemoOptions o;
  o.server = false;
  o.cameras = 4;
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  const pid_t pid = Start();
  ASSERT_TRUE(WaitFor([] { return WrittenEntries() > 0; }, 90000)) << "nothing recorded";
  const auto cut = ::dvr::testing::ThreadsCutOffFromDescriptors(pid, SIGTERM);
  ASSERT_TRUE(cut) << "the kernel cannot compare descriptor tables";
  for (const auto& t : *cut) ADD_FAILURE() << "thread " << t.tid << " (" << t.name << ") would lose the signal";
  pid_t byteThread = 0;
  for (const auto& t : ::dvr::testing::ThreadsOf(pid))
    if (t.name == kRootByteThreadName) byteThread = t.tid;
  ASSERT_NE(byteThread, 0) << "no thread holds the root's byte";
  ::kill(byteThread, SIGTERM);
  const auto code = WaitExit(pid, 30000);
  ASSERT_TRUE(code) << "the recorder did not end after SIGTERM to its byte's thread";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(AutoExcuteInFile(), "0");
  tools::StoreSummary s;
  ASSERT_TRUE(tools::SummariseStore(&s).ok());
  ASSERT_FALSE(s.logLines.empty());
  EXPECT_NE(s.logLines.back().find("] Recorder stopped"), std::string::npos) << s.logLines.back();
}

// Pixels of the live view that show video (neither key colour nor black nor white).
int VideoPixels(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); y += 4)
    for (int x = area.left(); x <= area.right(); x += 4) {
      const QRgb p = image.pixel(x, y) & 0xFFFFFF;
      if (p != 0xFF00FF && p != 0 && p != 0xFFFFFF) ++n;
    }
  return n;
}

TEST(RecorderWindow, ScreenshotsWithLiveVideoInFourAndSixteenPanes) {
  hardware::InstallMachineHardware();
  testing::ScopedMachineRoot root;
  tools::DemoOptions o;
  o.server = false;
  o.liveLayout = 1;  // four panes
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  int argc = 1;
  char name[] = "recorder_app_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  CMainDlg::Options options;
  options.folder = MainProgram().parent_path();
  {
    CMainDlg dlg(options);
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    PumpEvents(3000);
    ASSERT_TRUE(dlg.running());
    // The live sound controls reach camera 1's audio channel: in live mode the
    // slider sets its live volume, in recording mode its capture volume.
    ASSERT_TRUE(dlg.sound());
    audio::CLiveSoundControls& sound = dlg.sound()->controls();
    EXPECT_EQ(sound.soundMode(), 0);
    sound.ToggleSoundMode();
    EXPECT_EQ(sound.soundMode(), 1);
    dlg.sound()->SetSliderPosition(25);
    sound.OnHScroll();
    EXPECT_EQ(dlg.sound()->LiveVolume(0), 25);
    EXPECT_EQ(dlg.sound()->CaptureVolume(0), 22);
    sound.ToggleSoundMode();
    dlg.sound()->SetSliderPosition(19);
    sound.OnHScroll();
    EXPECT_EQ(dlg.sound()->CaptureVolume(0), 19);
    EXPECT_EQ(dlg.sound()->LiveVolume(0), 25);
    // The live volume is kept for the next start.
    EXPECT_EQ(ProfileFile(CurrentSettingsLocation("Main").SettingsFile()).GetString("MAIN_AUDIOCH00", "LiveVolume"),
              "25");

    // Sound camera: camera 1 (the first with audio) at start; a right click
    // on camera 3 (no audio) changes nothing, on camera 2 makes it the sound
    // camera. The switching camera (red border) is the first usable camera
    // and follows a double right click although switching is off.
    EXPECT_EQ(sound.soundCamera(), 0);
    EXPECT_EQ(dlg.liveView()->soundCamera(), 0);
    EXPECT_EQ(dlg.liveView()->switchCamera(), 0);
    dlg.liveView()->onClick(ClickKind::SingleRight, 2);
    EXPECT_EQ(sound.soundCamera(), 0);
    // A real right press on camera 2's pane: without the USB capture box
    // there is no COLOR SETUP window, and the press only picks the camera.
    EXPECT_EQ(dlg.colorSetupWindow(), nullptr);
    {
      CLiveViewDlg* live = dlg.liveView();
      ASSERT_GE(live->panes().size(), 2u);
      const QPoint at(live->panes()[1].left + 20, live->panes()[1].top + 20);
      QMouseEvent press(QEvent::MouseButtonPress, at, live->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                        Qt::NoModifier);
      QApplication::sendEvent(live, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, live->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(live, &release);
      EXPECT_TRUE(live->isEnabled());
      for (int waited = 0; sound.soundCamera() != 1 && waited < 5000; waited += 100) PumpEvents(100);
    }
    EXPECT_EQ(sound.soundCamera(), 1);
    EXPECT_EQ(dlg.liveView()->soundCamera(), 1);
    EXPECT_TRUE(dlg.liveView()->isEnabled());
    dlg.liveView()->onClick(ClickKind::DoubleRight, 3);
    EXPECT_FALSE(dlg.division().switching());
    EXPECT_EQ(dlg.liveView()->switchCamera(), 3);

    // Exit: the shutdown window works in front of the waiting main window;
    // Cancel gives the main window back.
    dlg.skin()->button(console::MainControl::Exit)->click();
    ASSERT_TRUE(dlg.shutdownWindow()->isVisible());
    EXPECT_TRUE(dlg.shutdownWindow()->isEnabled());
    EXPECT_TRUE(dlg.shutdownWindow()->okButton()->isEnabled());
    EXPECT_FALSE(dlg.skin()->isEnabled());
    EXPECT_FALSE(dlg.liveView()->isEnabled());
    dlg.shutdownWindow()->cancelButton()->click();
    EXPECT_FALSE(dlg.shutdownWindow()->isVisible());
    EXPECT_TRUE(dlg.skin()->isEnabled());
    EXPECT_TRUE(dlg.liveView()->isEnabled());
    EXPECT_EQ(dlg.liveView()->layout(), 2);
    QImage four = dlg.Screenshot();
    const QRect live = dlg.liveView()->geometry();
    EXPECT_GT(VideoPixels(four, live), live.width() * live.height() / 16 / 2) << "no live video in four panes";
    EXPECT_TRUE(four.save(QString::fromStdString((BinaryDir() / "recorder_main_4.png").string())));

    dlg.division().SelectDivision(3, 0);
    PumpEvents(2500);
    EXPECT_EQ(dlg.liveView()->layout(), 4);
    QImage sixteen = dlg.Screenshot();
    EXPECT_GT(VideoPixels(sixteen, live), live.width() * live.height() / 16 / 2) << "no live video in 16 panes";
    EXPECT_TRUE(sixteen.save(QString::fromStdString((BinaryDir() / "recorder_main_16.png").string())));

    // The live view moved where the overlay cannot be placed: one message
    // box (here only its line on the error output), after the move.
    ::testing::internal::CaptureStderr();
    dlg.liveView()->move(2000, 20);
    dlg.liveView()->move(2100, 20);
    PumpEvents(300);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("Overlay Area Update Fail"), said.rfind("Overlay Area Update Fail")) << said;
    EXPECT_NE(said.find("Main: Overlay Area Update Fail\n"), std::string::npos) << said;
    dlg.liveView()->move(live.topLeft());
    dlg.OnQueryEndSession();
    dlg.Teardown();
    EXPECT_EQ(dlg.exitCode(), 0);
  }
  EXPECT_EQ(AutoExcuteInFile(), "0");
  // The next start listens at the kept volume.
  {
    CMainDlg dlg(options);
    ASSERT_TRUE(dlg.Create());
    PumpEvents(1500);
    ASSERT_TRUE(dlg.running());
    EXPECT_EQ(dlg.sound()->LiveVolume(0), 25);
    dlg.OnQueryEndSession();
  }
}

// A ring position at or past the box count is refused by the store when the
// devices start: the recorder ends (hand-over 0, exit status 2) and neither
// the ring state nor what box 0 holds is touched.
TEST_F(RecorderProgram, RingPositionPastTheBoxCountIsRefused) {
  tools::DemoOptions o;
  o.server = false;
  o.cameras = 4;
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  ProfileFile settings(CurrentSettingsLocation("Main").SettingsFile());
  ImageboxInfo info{};
  ASSERT_TRUE(settings.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info));
  ASSERT_EQ(info.boxCount, 2u);
  info.currentBox = 5;
  ASSERT_TRUE(settings.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info).ok());
  // Each store file's time, size and head (the box files are large).
  auto look = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string head(65536, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return std::make_tuple(std::filesystem::last_write_time(p), std::filesystem::file_size(p), head);
  };
  std::vector<std::filesystem::path> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(root.path() / "drives"))
    if (f.is_regular_file() && f.path().string().find("Imagebox") != std::string::npos) files.push_back(f.path());
  ASSERT_FALSE(files.empty());
  std::vector<decltype(look(files[0]))> before;
  for (const auto& f : files) before.push_back(look(f));

  const pid_t pid = Start();
  const auto code = WaitExit(pid, 30000);
  ASSERT_TRUE(code) << "the recorder did not end";
  EXPECT_EQ(*code, kStartFailedStatus);  // a start that fails for good
  EXPECT_EQ(AutoExcuteInFile(), "0");
  ImageboxInfo after{};
  ASSERT_TRUE(settings.GetStruct(kSetupSection, kImageboxInfoKey, &after, sizeof after));
  EXPECT_EQ(after.currentBox, 5u);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(look(files[i]) == before[i]) << files[i];
}

// An environment variable set for the programs a test starts, and unset
// again however the test ends.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// The USB capture box's camera as the demo prepares it (what dvr_demo_setup
// --usb-box writes), in the current machine root.
void PrepareUsbBoxMachine() {
  tools::DemoOptions o;
  o.server = false;
  o.cameras = 1;
  o.captureRate = 30;
  o.liveLayout = 0;
  o.audioCameras = {};
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  ASSERT_TRUE(sim::WriteUsbBoxFiles(WindowsFolder()).ok());
}

// Every record of the current machine root's store (none while it cannot be read).
std::vector<tools::Record> StoredRecords() {
  ProfileFile settings(CurrentSettingsLocation("Main").SettingsFile());
  ImageboxInfo info{};
  std::vector<tools::Record> records;
  if (!settings.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info) ||
      !tools::ReadStore(DirectoryStorePaths(MachineRoot()), info.boxCount, &records))
    records.clear();
  return records;
}

// The box's stored pictures as one MPEG-4 stream with the box's VOL in front.
void WriteBoxStream(const std::vector<tools::Record>& records, const std::filesystem::path& m4v) {
  std::ofstream stream(m4v, std::ios::binary);
  const std::vector<uint8_t> vol = BuildBoxVolHeader(352, 240, kUsbBoxFrameRate);
  stream.write(reinterpret_cast<const char*>(vol.data()), static_cast<std::streamsize>(vol.size()));
  for (const tools::Record& r : records)
    stream.write(reinterpret_cast<const char*>(r.picture.data()), static_cast<std::streamsize>(r.picture.size()));
}

// With DVR_SIM_USB_BOX=1 the recorder records the USB capture box's camera:
// its stored pictures, behind the layer header the box leaves out, are one
// stream a strict outside decoder reads whole, one frame per record. Pulling
// the box out ends the recorder as "Program Exit" does (end type 3, hand-over 0).
TEST_F(RecorderProgram, RecordsTheUsbBoxAndEndsWhenItIsPulledOut) {
  ASSERT_NO_FATAL_FAILURE(PrepareUsbBoxMachine());
  const ScopedVariable box("DVR_SIM_USB_BOX", "1");
  // A run that records some dozens of pictures and is ended as a session end would.
  pid_t pid = Start();
  EXPECT_TRUE(WaitFor([] { return LogHolds("Scheduled recording on - camera 1"); }, 90000));
  EXPECT_TRUE(WaitFor([] { return WrittenEntries() > 40; }, 90000));
  ::kill(pid, SIGTERM);
  auto code = WaitExit(pid, 20000);
  ASSERT_TRUE(code) << "the recorder did not end after SIGTERM";
  EXPECT_EQ(*code, 0);

  const std::vector<tools::Record> records = StoredRecords();
  ASSERT_GT(records.size(), 30u);
  for (const tools::Record& r : records) {
    EXPECT_EQ(r.entry.camera, 0);
    EXPECT_EQ(r.header.codecKind, 2u);
  }
  const auto m4v = root.path() / "box.m4v";
  WriteBoxStream(records, m4v);
  int status = -1;
  const std::string out = dvr::testing::ToolOutput(
      "ffmpeg -v error -err_detect explode -f m4v -c:v mpeg4 -i '" + m4v.string() + "' -f framecrc - 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  size_t frames = 0, from = 0;
  for (size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = out.substr(from, end - from);
    if (line.empty() || line[0] == '#') continue;
    EXPECT_EQ(line.rfind("0,", 0), 0u) << "not a frame line: " << line;
    ++frames;
  }
  EXPECT_EQ(frames, records.size());

  // A run whose box is pulled out (the scenario's time starts at the box's
  // search, so the box is running by then).
  const auto scenario = root.path() / "scenario.txt";
  std::ofstream(scenario) << "fault usb_removed 12s\n";
  {
    const ScopedVariable removal("DVR_SCENARIO", scenario.c_str());
    pid = Start();
  }
  code = WaitExit(pid, 90000);
  ASSERT_TRUE(code) << "the recorder did not end when the box was pulled out";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(AutoExcuteInFile(), "0");
}

// Camera 1's stored brightness reaches the box when the recorder starts: a
// run at +100 records a clearly brighter picture than one at the default
// (-40), as an outside decoder sees it; neither run touches CameraInfo in the
// settings file.
TEST_F(RecorderProgram, StoredBrightnessReachesTheUsbBoxAtStart) {
  const ScopedVariable box("DVR_SIM_USB_BOX", "1");
  double luma[2] = {};
  const int8_t brightness[2] = {-40, 100};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(brightness[run]);
    testing::ScopedMachineRoot machine;
    ASSERT_NO_FATAL_FAILURE(PrepareUsbBoxMachine());
    const std::filesystem::path file = CurrentSettingsLocation("Main").SettingsFile();
    CameraInfo cameras[16]{};
    {
      ProfileFile settings(file);
      ASSERT_TRUE(settings.GetStruct(kSetupSection, kCameraInfoKey, cameras, sizeof cameras));
      cameras[0].brightness = brightness[run];
      ASSERT_TRUE(settings.WriteStruct(kSetupSection, kCameraInfoKey, cameras, sizeof cameras).ok());
    }
    const std::string written = ProfileFile(file).GetString(kSetupSection, kCameraInfoKey).value_or("");
    ASSERT_FALSE(written.empty());

    const pid_t pid = Start();
    EXPECT_TRUE(WaitFor([] { return WrittenEntries() > 20; }, 90000));
    ::kill(pid, SIGTERM);
    const auto code = WaitExit(pid, 20000);
    ASSERT_TRUE(code) << "the recorder did not end after SIGTERM";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(ProfileFile(file).GetString(kSetupSection, kCameraInfoKey).value_or(""), written);

    const std::vector<tools::Record> records = StoredRecords();
    ASSERT_GT(records.size(), 20u);
    const auto m4v = machine.path() / "box.m4v", gray = machine.path() / "box.gray";
    WriteBoxStream(records, m4v);
    int status = -1;
    const std::string out = dvr::testing::ToolOutput("ffmpeg -v error -f m4v -c:v mpeg4 -i '" + m4v.string() +
                                                         "' -f rawvideo -pix_fmt gray -y '" + gray.string() + "' 2>&1",
                                                     &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> pixels = ReadAll(gray);
    ASSERT_GE(pixels.size(), 352u * 240u);
    uint64_t sum = 0;
    for (uint8_t p : pixels) sum += p;
    luma[run] = static_cast<double>(sum) / static_cast<double>(pixels.size());
  }
  EXPECT_GT(luma[1], luma[0] + 40) << "default " << luma[0] << ", +100 " << luma[1];
}

}  // namespace
}  // namespace dvr::recorder
