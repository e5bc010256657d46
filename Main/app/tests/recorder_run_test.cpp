// The recorder as a program on the simulated board: it records, shows the
// cameras live, writes its log and ends as the session end asks; and a look
// at the main window with live video in four and sixteen panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "app/live_view.h"
#include "app/main_dlg.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"

namespace dvr::recorder {
namespace {

std::filesystem::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? std::filesystem::path(b) : std::filesystem::current_path();
}
std::filesystem::path MainProgram() { return BinaryDir() / "suite" / "Main" / "Main"; }

std::optional<int> WaitExit(pid_t pid, int ms) {
  for (int t = 0; t < ms; t += 50) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// A port P with P and P + 1 free, so the run's server never meets another one.
uint32_t FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int a = ::socket(AF_INET, SOCK_STREAM, 0), b = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint32_t port = 0;
    if (::bind(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(a, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
      addr.sin_port = htons(static_cast<uint16_t>(port + 1));
      if (port >= 65535 || ::bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) port = 0;
    }
    ::close(a);
    ::close(b);
    if (port) return port;
  }
  return 0;
}

std::string AutoExcuteInFile() {
  ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
  return f.GetString(kSetupSection, kAutoExcuteKey).value_or("");
}

class RecorderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(MainProgram())) << MainProgram();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  pid_t Start() {
    pid_t pid = 0;
    const Status s = SpawnProgram(MainProgram(), {}, {}, &pid);
    EXPECT_TRUE(s.ok()) << s.message();
    return pid;
  }
  testing::ScopedMachineRoot root;
};

TEST_F(RecorderProgram, RecordsFeedsTheServerAndEndsOnSigterm) {
  tools::DemoOptions o;
  o.serverPort = FreePortPair();
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  // Camera 3 loses its signal for a while.
  const auto scenario = root.path() / "scenario.txt";
  std::ofstream(scenario) << "at 3s camera 3 signal lost\nat 6s camera 3 signal present\n";
  ::setenv("DVR_SCENARIO", scenario.c_str(), 1);
  const pid_t pid = Start();
  ::unsetenv("DVR_SCENARIO");
  // The server of the run is started by the recorder (its pid file appears).
  bool server = false;
  for (int t = 0; t < 15000 && !server; t += 100) {
    server = std::filesystem::exists(RuntimeDir() / "Server.pid");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(server);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  ::kill(pid, SIGTERM);
  const auto code = WaitExit(pid, 20000);
  ASSERT_TRUE(code) << "the recorder did not end after SIGTERM";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(std::filesystem::exists(RuntimeDir() / "Server.pid")) << "the server was not closed";
  EXPECT_EQ(AutoExcuteInFile(), "0");

  tools::StoreSummary s;
  ASSERT_TRUE(tools::SummariseStore(&s).ok());
  EXPECT_EQ(s.boxes, 2u);
  for (int k = 0; k < 16; ++k) {
    EXPECT_GT(s.frames[k], 0u) << "camera " << k + 1;
    EXPECT_EQ(s.events[k] & 0x01, 0x01) << "camera " << k + 1;
  }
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
  int lost = 0, back = 0;
  for (const auto& l : s.logLines) {
    lost += l.find("Video loss - camera 3") != std::string::npos;
    back += l.find("Video back - camera 3") != std::string::npos;
    EXPECT_EQ(l.find("Video loss - camera 1"), std::string::npos) << l;
  }
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(back, 1);
}

TEST_F(RecorderProgram, MissingSettingsEndTowardsSetup) {
  const pid_t pid = Start();
  const auto code = WaitExit(pid, 20000);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(AutoExcuteInFile(), "1");
}

TEST_F(RecorderProgram, OneRecorderAtATimeAndItsServerIsLeftAlone) {
  tools::DemoOptions o;
  o.serverPort = FreePortPair();
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  const pid_t first = Start();
  const auto pid_file = RuntimeDir() / "Server.pid";
  for (int t = 0; t < 15000 && !std::filesystem::exists(pid_file); t += 100)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  long server = 0;
  std::ifstream(pid_file) >> server;
  ASSERT_GT(server, 1);
  const pid_t second = Start();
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
    auto pump = [&](int ms) {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < ms) {
        app.processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    pump(3000);
    ASSERT_TRUE(dlg.running());
    EXPECT_EQ(dlg.liveView()->layout(), 2);
    QImage four = dlg.Screenshot();
    const QRect live = dlg.liveView()->geometry();
    EXPECT_GT(VideoPixels(four, live), live.width() * live.height() / 16 / 2) << "no live video in four panes";
    EXPECT_TRUE(four.save(QString::fromStdString((BinaryDir() / "recorder_main_4.png").string())));

    dlg.division().SelectDivision(3, 0);
    pump(2500);
    EXPECT_EQ(dlg.liveView()->layout(), 4);
    QImage sixteen = dlg.Screenshot();
    EXPECT_GT(VideoPixels(sixteen, live), live.width() * live.height() / 16 / 2) << "no live video in 16 panes";
    EXPECT_TRUE(sixteen.save(QString::fromStdString((BinaryDir() / "recorder_main_16.png").string())));
    dlg.OnQueryEndSession();
    dlg.Teardown();
    EXPECT_EQ(dlg.exitCode(), 0);
  }
  EXPECT_EQ(AutoExcuteInFile(), "0");
}

}  // namespace
}  // namespace dvr::recorder
