// The real recorder (Main, on a demo machine root with the simulated board)
// and the server it starts: the server never outlives its recorder, a server
// that cannot listen is explained in the recorder's event log, and a viewer
// gets every camera's live frames at the rate they are captured.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core_fixture.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "process/spawn.h"
#include "settings/install_defaults.h"

namespace dvr::server::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path MainProgram() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::absolute(fs::path(b ? b : ".") / "suite" / "Main" / "Main");
}

// Polls `done` every 20 ms until it holds or `ms` pass.
bool Within(int ms, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A listening socket on the port, or -1 when it is taken.
int ListenOn(uint32_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool PortFree(uint32_t port) {
  const int fd = ListenOn(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Gone, or a zombie nobody has reaped yet.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto state = line.rfind(") ");
  return state != std::string::npos && line[state + 2] == 'Z';
}

bool LogHolds(const std::string& text) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(DrivePath('C') / "VelMarDvrLog", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.find(text) != std::string::npos) return true;
  }
  return false;
}

class RecorderAndServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(MainProgram())) << MainProgram();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    port_ = FreePortPair();
    tools::DemoOptions o;
    o.cameras = Cameras();
    o.serverPort = port_;
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  }
  virtual int Cameras() const { return 2; }
  void TearDown() override {
    if (main_ > 0) {
      ::kill(main_, SIGKILL);
      ::waitpid(main_, nullptr, 0);
    }
  }
  void StartMain() {
    pid_t pid = -1;
    const Status s = SpawnProgram(MainProgram(), {}, {}, &pid);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_GT(pid, 0);
    main_ = pid;
  }
  std::optional<int> EndMain(int signal) {
    if (main_ <= 0) return std::nullopt;  // never a process group
    ::kill(main_, signal);
    int status = 0;
    std::optional<int> code;
    if (Within(20000, [&] { return ::waitpid(main_, &status, WNOHANG) == main_; }))
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    main_ = -1;
    return code;
  }

  testing::ScopedMachineRoot root_;
  uint32_t port_ = 0;
  pid_t main_ = -1;
};

TEST_F(RecorderAndServer, KilledRecorderTakesItsServerWithIt) {
  ASSERT_NO_FATAL_FAILURE(StartMain());
  const fs::path pid_file = RootRunDir() / "Server.pid";
  long server = 0;
  ASSERT_TRUE(Within(60000, [&] {
    std::ifstream(pid_file) >> server;
    return server > 1 && !PortFree(port_);
  })) << "the recorder's server did not come to listen";
  ASSERT_EQ(EndMain(SIGKILL), 128 + SIGKILL);
  // The server lets the port go at once and ends. An orphan would keep it
  // for good, so the deadline only bounds a loaded machine; the time it took
  // (well under 2 s on an idle one) is kept with the result.
  const auto killed = Clock::now();
  EXPECT_TRUE(Within(15000, [&] { return PortFree(port_) && PortFree(port_ + 1); }))
      << "the server kept the port of a recorder that is gone";
  RecordProperty("port_free_ms",
                 int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()));
  EXPECT_TRUE(Within(10000, [&] { return ProcessGone(pid_t(server)); })) << "the server outlived its recorder";
}

TEST_F(RecorderAndServer, ServerThatCannotListenIsExplainedInTheEventLog) {
  const int taken = ListenOn(port_);
  ASSERT_GE(taken, 0);
  ASSERT_NO_FATAL_FAILURE(StartMain());
  EXPECT_TRUE(Within(60000, [&] {
    return LogHolds("] The network server could not start: The specified address is already in use.");
  })) << "no event log line says why the server is not there";
  // The recorder itself goes on and ends as asked.
  EXPECT_EQ(EndMain(SIGTERM), 0);
  close(taken);
}

// Sixteen cameras at 5 frames a second each, all shown by one viewer that
// asks again after every frame: the recorder hands over each camera's
// frames as fast as the server takes them, so none waits a second for its
// turn among the others.
class SixteenCameras : public RecorderAndServer {
 protected:
  int Cameras() const override { return 16; }
};

TEST_F(SixteenCameras, AViewerOfAllCamerasGetsEveryCameraAtLeastOnceASecond) {
  ASSERT_NO_FATAL_FAILURE(StartMain());
  ASSERT_TRUE(Within(120000, [&] { return !PortFree(port_); })) << "the recorder's server did not come to listen";
  TestViewer v;
  ASSERT_TRUE(v.ConnectImage(port_));
  const InstallDefaults account = FactoryInstallDefaults();
  v.Login(account.adminId, account.adminPassword);
  std::array<std::vector<Clock::time_point>, 16> arrivals;
  auto pump = [&] {
    pollfd p{v.image_fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    v.Poll();
    for (const auto& m : v.image) {
      if (m.header.command == net::NETCMD_LOGIN) {
        ASSERT_EQ(m.header.sub, net::NET_ACK);
        v.AskLive(0xFFFF);
      }
      if (m.header.command == net::NETCMD_FRAME && m.header.sub == 0 && m.header.mask < 16) {
        arrivals[m.header.mask].push_back(Clock::now());
        v.AskLive(0xFFFF);
      }
    }
    v.image.clear();
  };
  // Start-up on a loaded machine may take long: every camera once first.
  const auto all_came = [&] {
    return std::all_of(arrivals.begin(), arrivals.end(), [](const auto& a) { return !a.empty(); });
  };
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (!all_came() && Clock::now() < end && !v.image_closed) pump();
  ASSERT_TRUE(all_came()) << "not every camera's live frames came";
  // Then ten seconds in which no camera is a second without a frame.
  const auto from = Clock::now();
  const auto to = from + std::chrono::seconds(10);
  while (Clock::now() < to && !v.image_closed) pump();
  ASSERT_FALSE(v.image_closed);
  for (int c = 0; c < 16; ++c) {
    auto last = from;
    std::chrono::milliseconds longest{0};
    for (const auto& t : arrivals[c]) {
      if (t < from) continue;
      longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(t - last));
      last = t;
    }
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(to - last));
    EXPECT_LE(longest.count(), 1000) << "camera " << c + 1 << " waited that long for a frame";
  }
  EXPECT_EQ(EndMain(SIGTERM), 0);
}

}  // namespace
}  // namespace dvr::server::test
