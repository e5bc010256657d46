// The real programs from <build>/suite: the search program refusing each
// start-up failure with its message and no recorder started, a second start
// ending at once, and closing the real recorder (recording offscreen on the
// simulated board) before a backup: closed, its store intact, and started
// again at the search program's end. A stand-in that ignores WM_CLOSE is
// given up after the wait; a process that is not our recorder is never touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "demo_machine.h"
#include "drives/drive_map.h"
#include "instance/single_instance.h"
#include "process/process_list.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "search_app.h"
#include "search_fixture.h"
#include "testing/tool_output.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::RecordingView;
using testing::SearchRoot;

fs::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? fs::path(b) : fs::current_path();
}
fs::path SearchProgram() { return BinaryDir() / "suite" / "Search" / "Search"; }
fs::path MainProgram() { return BinaryDir() / "suite" / "Main" / "Main"; }
fs::path Standin() { return BinaryDir() / "Search" / "app" / "standin" / "Main"; }
fs::path Reader() {
  const char* s = std::getenv("DVR_TEST_SOURCE_DIR");
  return (s ? fs::path(s) : fs::current_path()) / "Search" / "app" / "tests" / "store_reader.py";
}

template <typename Pred>
bool WaitFor(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::optional<int> WaitExit(pid_t pid, int ms) {
  std::optional<int> code;
  WaitFor([&] {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }, ms);
  return code;
}

// Whether a process runs `program` on our machine root (other tests may run
// the same program on theirs at the same time).
bool RunsHere(const fs::path& program) {
  CProcessList list;
  list.ListAll();
  const fs::path want = fs::weakly_canonical(program);
  const std::string root = std::string("DVR_ROOT=") + std::getenv("DVR_ROOT");
  for (const auto& p : list.entries()) {
    if (fs::path(p.file_name) != want) continue;
    std::ifstream in("/proc/" + std::to_string(p.pid) + "/environ", std::ios::binary);
    std::string var;
    while (std::getline(in, var, '\0'))
      if (var == root) return true;
  }
  return false;
}

class SearchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(SearchProgram())) << SearchProgram();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  void ValidSetup(int auto_excute = 0) {
    root.WriteSettings(auto_excute, 1);
    root.WriteStore({{'D', 1, {Entry(2024, 5, 14, 9, 15, 0, 0, 0)}}});
  }
  SearchRoot root;
  VirtualClock clock;
  RecordingView view;
};

TEST_F(SearchProgramTest, EachStartFailureShowsItsMessageAndStartsNoRecorder) {
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* text;
  } cases[] = {
      {"no AutoExcute", [&] { ProfileFile(root.where().SettingsFile()).DeleteKey(kSetupSection, kAutoExcuteKey); },
       "Setup Information Not Found."},
      {"no CommonInfo", [&] { ProfileFile(root.where().SettingsFile()).DeleteKey(kSetupSection, kCommonInfoKey); },
       "Read Apply Registry Error"},
      {"no ImageboxInfo",
       [&] { ProfileFile(root.where().SettingsFile()).DeleteKey(kSetupSection, kImageboxInfoKey); },
       "ImageBox Info Not Found : Create ImageBox and Run Main Program. "},
      {"box list too long", [&] { fs::resize_file(root.Drive('C') / "Imagebox.inx", kBoxListFileSize + 4); },
       "Image Box Error"},
      {"no summary", [&] { fs::remove(root.Drive('C') / "total.inx"); }, "Index File Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ValidSetup(1);  // a hand-over flag that would restart the recorder
    c.change();
    int status = -1;
    const std::string out = dvr::testing::ToolOutput("'" + SearchProgram().string() + "' 2>&1", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(std::string("Search: ") + c.text + "\n"), std::string::npos) << out;
    EXPECT_FALSE(RunsHere(MainProgram()));
    EXPECT_FALSE(RunningInstance("MAIN"));
  }
}

TEST_F(SearchProgramTest, ASecondStartEndsAtOnce) {
  ValidSetup();
  pid_t first = 0;
  ASSERT_TRUE(SpawnProgram(SearchProgram(), {}, {}, &first).ok());
  ASSERT_TRUE(WaitFor([] {
    const auto i = RunningInstance("SEARCH");
    return i && i->window;
  }, 60000));
  // From another login's environment (a run-time folder of its own): the
  // instance is the machine root's all the same.
  const fs::path login = root.root() / "login";
  fs::create_directory(login);
  fs::permissions(login, fs::perms::owner_all);
  int status = -1;
  const std::string out = dvr::testing::ToolOutput(
      "XDG_RUNTIME_DIR='" + login.string() + "' '" + SearchProgram().string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(::kill(first, 0), 0) << "the first one must still run";
  ::kill(first, SIGTERM);
  EXPECT_TRUE(WaitExit(first, 20000));
}

TEST_F(SearchProgramTest, TheRealRecorderIsClosedAndStartedAgain) {
  ASSERT_TRUE(fs::exists(MainProgram()));
  tools::DemoOptions o;
  o.cameras = 4;
  o.server = false;
  o.drives = {'D'};
  o.boxesPerDrive = 2;
  o.audioCameras = {};
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  pid_t main_pid = 0;
  ASSERT_TRUE(SpawnProgram(MainProgram(), {}, {}, &main_pid).ok());
  ASSERT_TRUE(WaitFor([] {
    const auto i = RunningInstance("MAIN");
    return i && i->window;
  }, 60000)) << "the recorder did not start";
  // Recording: the first entry of a box's index has a time.
  ASSERT_TRUE(WaitFor([] {
    for (const auto& e : fs::directory_iterator(DrivePath('D') / "Imagebox")) {
      if (e.path().extension() != ".IDX") continue;
      std::ifstream in(e.path(), std::ios::binary);
      uint16_t year = 0;
      in.seekg(128);
      in.read(reinterpret_cast<char*>(&year), 2);
      if (year != 0) return true;
    }
    return false;
  }, 60000)) << "the recorder recorded nothing";

  CSearchSetup setup(root.where(), root.paths());
  ASSERT_TRUE(setup.LoadSetup(nullptr));
  SiblingRecorder recorder(MainProgram());
  CSearchModel model({setup, RealClock(), &recorder}, view);
  model.Init(RealClock().LocalTime());
  std::optional<bool> gone;
  model.CloseRecorder([&](bool g) { gone = g; });
  EXPECT_TRUE(WaitFor([&] {
    model.Poll();
    return !model.needsPolling();
  }, 90000));
  ASSERT_TRUE(gone.has_value());
  EXPECT_TRUE(*gone);
  EXPECT_EQ(WaitExit(main_pid, 10000), 0);
  EXPECT_TRUE(model.restartRecorder());
  EXPECT_EQ(root.AutoExcute(), "0");  // the recorder ended as at the end of a session
  // Every box closed: its summary record carries the index head again.
  int status = -1;
  const std::string boxes = dvr::testing::ToolOutput("python3 '" + Reader().string() + "' --boxes '" +
                                                     root.root().string() + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(boxes, "box 0 closed\nbox 1 closed\n");

  // The search program's end starts the recorder again.
  ASSERT_TRUE(StartRecorder(MainProgram()).ok());
  std::optional<InstanceOwner> again;
  ASSERT_TRUE(WaitFor([&] {
    again = RunningInstance("MAIN");
    return again && again->window;
  }, 60000));
  RecorderInstance found;
  EXPECT_EQ(SiblingRecorder(MainProgram()).Find(&found), RecorderLookup::kOurs);
  ::kill(again->pid, SIGTERM);
  EXPECT_EQ(WaitExit(again->pid, 30000), 0);
}

TEST_F(SearchProgramTest, AStandInThatStaysIsGivenUpAndAStrangerIsNeverTouched) {
  ASSERT_TRUE(fs::exists(Standin())) << Standin();
  ValidSetup();
  CSearchSetup setup(root.where(), root.paths());
  ASSERT_TRUE(setup.LoadSetup(nullptr));
  pid_t standin = 0;
  ASSERT_TRUE(SpawnProgram(Standin(), {}, {}, &standin).ok());
  ASSERT_TRUE(WaitFor([] {
    const auto i = RunningInstance("MAIN");
    return i && i->window;
  }, 30000));
  const fs::path closes = RuntimeDir() / "standin-close";

  // Taken for our recorder (its program given as ours): asked, not obeyed, given up.
  {
    SiblingRecorder recorder(Standin());
    CSearchModel model({setup, clock, &recorder}, view);
    std::optional<bool> gone;
    model.CloseRecorder([&](bool g) { gone = g; });
    ASSERT_TRUE(WaitFor([&] { return fs::exists(closes); }, 10000)) << "no WM_CLOSE arrived";
    model.Poll();
    EXPECT_FALSE(gone.has_value());
    clock.Advance(CRecorderCloser::kWaitMs);
    model.Poll();
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(*gone);
    EXPECT_FALSE(model.restartRecorder());
    ASSERT_FALSE(view.messages.empty());
    EXPECT_NE(view.messages.back().text.find("did not close"), std::string::npos);
  }
  // Not our recorder's program: nothing is sent, no backup.
  {
    SiblingRecorder recorder(MainProgram());
    CSearchModel model({setup, clock, &recorder}, view);
    std::optional<bool> gone;
    model.CloseRecorder([&](bool g) { gone = g; });
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(*gone);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::ifstream in(closes);
  const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "close\n");
  EXPECT_EQ(::kill(standin, 0), 0);
  ::kill(standin, SIGTERM);
  EXPECT_TRUE(WaitExit(standin, 10000));
}

}  // namespace
}  // namespace dvr::search
