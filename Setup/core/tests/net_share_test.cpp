// Shares through Samba's `net`: the exact argv, exit status as the result,
// and one "DLL OPEN FAIL" when `net` cannot be run.
#include "net_share.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "drives/test_root.h"
#include "process/spawn.h"

namespace dvr::setup {
namespace {

namespace fs = std::filesystem;

// A stand-in `net` that appends its arguments (one a line, then "--") to
// argv.txt beside it and exits with the number in status (0 when none).
fs::path WriteFakeNet(const fs::path& dir) {
  fs::path exe = dir / "net";
  // The script finds its folder from $0, so each test gets its own log and status file. One
  // argument a line keeps spaces inside an argument visible. Without a status file the fallback is
  // 0.
  std::ofstream(exe) << "#!/bin/sh\n"
                        "d=$(dirname \"$0\")\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$d/argv.txt\"\n"
                        "echo -- >> \"$d/argv.txt\"\n"
                        "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n";
  ::chmod(exe.c_str(), 0755);
  return exe;
}

std::vector<std::vector<std::string>> Calls(const fs::path& dir) {
  // Each "--" closes a call and opens an empty list, so one list too many is left at the end and
  // dropped: two calls make three lists, then two. A missing file gives no calls. No argument may
  // itself be "--", as it would split its call.
  std::vector<std::vector<std::string>> calls(1);
  std::ifstream in(dir / "argv.txt");
  for (std::string line; std::getline(in, line);) {
    if (line == "--") calls.emplace_back();
    else calls.back().push_back(line);
  }
  calls.pop_back();
  return calls;
}

class NetShareTest : public ::testing::Test {
 protected:
  NetShareTest() {
    fs::create_directories(bin);
    net = WriteFakeNet(bin);
  }
  // The order of these members matters: bin is built from root, and the constructor then writes
  // the fake into bin.
  dvr::testing::ScopedMachineRoot root;
  fs::path bin = root.path() / "bin";
  fs::path net;
  std::vector<std::string> messages;
  // Captures the fixture, so a share using this sink must not outlive the test; here they are all
  // locals.
  CNetShare::MessageSink sink = [this](const std::string& m) { messages.push_back(m); };
};

TEST_F(NetShareTest, AddAndDeleteRunNetWithTheExactArgv) {
  // The drive folder is a link to the real disk: the share names the real path.
  fs::path disk = root.path() / "disk-d";
  fs::create_directories(disk / "Imagebox");
  // Makes D: a link to disk-d, so a share that kept the link's path would differ from the expected
  // argv.
  fs::create_directory_symlink(disk, root.path() / "drives" / "D");
  // Resolved in full because the temporary root may itself lie behind a link.
  fs::path real = fs::canonical(disk / "Imagebox");

  CNetShare share(sink, net);
  // The last argument selects read only: true gives Everyone:R and false, in the next call,
  // Everyone:F. Guests are refused in both.
  EXPECT_TRUE(share.Add("D:\\Imagebox", ImageboxShareName('D'), "Imagebox Folder", true));
  EXPECT_TRUE(share.Add("D:\\Imagebox", "Full", "Imagebox Folder", false));
  EXPECT_TRUE(share.Delete(ImageboxShareName('D')));
  EXPECT_TRUE(messages.empty());
  using Argv = std::vector<std::string>;
  // The share name is one argument although it has spaces, so it must be passed on without being
  // split.
  EXPECT_EQ(Calls(bin), (std::vector<Argv>{
                            {"usershare", "add", "D Drive Imagebox Folder", real.string(), "Imagebox Folder",
                             "Everyone:R", "guest_ok=n"},
                            {"usershare", "add", "Full", real.string(), "Imagebox Folder", "Everyone:F", "guest_ok=n"},
                            {"usershare", "delete", "D Drive Imagebox Folder"},
                        }));
}

TEST_F(NetShareTest, NonZeroExitIsAFailureAndBadPathsRunNothing) {
  // From here the fake ends with status 255, so both calls below run `net` and still return false.
  std::ofstream(bin / "status") << "255\n";
  CNetShare share(sink, net);
  EXPECT_FALSE(share.Delete("C Drive Imagebox Folder"));
  EXPECT_FALSE(share.Add("C:\\Imagebox", "C Drive Imagebox Folder", "Imagebox Folder", true));
  EXPECT_EQ(Calls(bin).size(), 2u);
  // Paths that are no drive path, or climb out of it, never reach `net`.
  EXPECT_FALSE(share.Add("C:\\..\\..\\etc", "x", "r", true));
  EXPECT_FALSE(share.Add("relative", "x", "r", true));
  EXPECT_FALSE(share.Delete(""));
  // The count is still two, so the bad paths and the empty name were refused before a program was
  // started.
  EXPECT_EQ(Calls(bin).size(), 2u);
  // A program that ran and failed gives no message; that is kept for one that could not be run.
  EXPECT_TRUE(messages.empty());
}

TEST_F(NetShareTest, NetThatCannotRunGivesOneMessagePerObject) {
  fs::path plain = bin / "not-executable";
  std::ofstream(plain) << "text\n";
  // Three ways to fail: no such file, a file without execute permission, and a bare name, which
  // must fail even where `net` is installed.
  for (const fs::path& p : {bin / "missing", plain, fs::path("net")}) {
    messages.clear();
    CNetShare share(sink, p);
    EXPECT_FALSE(share.Add("C:\\Imagebox", "C Drive Imagebox Folder", "Imagebox Folder", true)) << p;
    EXPECT_FALSE(share.Delete("C Drive Imagebox Folder")) << p;
    // Two calls failed but one message came, so each object reports this once. The list is cleared
    // and a new object made for every path.
    EXPECT_EQ(messages, std::vector<std::string>{kNetOpenFail}) << p;
  }
}


// Samba itself: smbd on a private configuration (net resolves "Everyone"
// through it), the share made and removed through the real `net`.
bool LocalSmbPortAnswers() {
  // Asks by connecting to port 445 on the loopback address. The test below uses it twice: to skip
  // when a server is already there, and to learn when its own has started.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(445);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Whether process `pid` is gone (or only a zombie left for its parent).
bool Gone(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  // The state letter follows the program name in brackets, as in "12 (smbd) S". No line at all
  // means the process has gone. A zombie stays listed until its parent collects it, so waiting for
  // it to vanish could take the whole deadline.
  const auto state = stat.find(") ");
  return state == std::string::npos || stat[state + 2] == 'Z';
}

// Ends (SIGTERM, SIGKILL after 10 s) every process whose command line names `text`.
void EndProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    // Entries that are not numbers, such as "self", turn into 0 and are skipped. This process is
    // skipped so that it can't end itself.
    const pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0 || pid == ::getpid()) continue;
    std::ifstream in(e.path() / "cmdline");
    // Arguments in cmdline are separated by zero bytes, so the file is read raw and the text must
    // lie within one argument. A process that ended meanwhile reads as empty and doesn't match.
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos) found.push_back(pid);
  }
  // All are signalled before any is waited for, so they shut down side by side and share the one
  // deadline.
  for (pid_t pid : found) ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t pid : found) {
    while (!Gone(pid) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Gone(pid)) ::kill(pid, SIGKILL);
  }
}

// The command goes through the shell, so callers must quote it. Only standard output is caught and
// the exit status is dropped.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

TEST_F(NetShareTest, RealUsershareShowsThePathReadOnlyWithoutGuests) {
  if (!fs::exists("/usr/bin/net") || !fs::exists("/usr/sbin/smbd"))
    GTEST_SKIP() << "Samba (net, smbd) is not installed: scripts/deps.sh installs it";
  if (::geteuid() != 0) GTEST_SKIP() << "usershares with a private smbd need root here";
  if (LocalSmbPortAnswers()) GTEST_SKIP() << "another smbd holds port 445; its configuration is not ours to change";

  fs::path samba = root.path() / "samba";
  fs::create_directories(samba / "state");
  // Samba accepts this folder only when root owns it, the sticky bit is set and others can't write
  // to it, hence the mode 01770 below.
  fs::create_directories(samba / "usershares");
  ::chmod((samba / "usershares").c_str(), 01770);
  fs::path conf = samba / "smb.conf";
  // Keeps the server's files inside the test's folder and its sockets on the loopback interface.
  // The share limit has to be given because Samba's default of 0 switches usershares off.
  std::ofstream(conf) << "[global]\n"
                      << "usershare path = " << (samba / "usershares").string() << "\n"
                      << "usershare max shares = 10\nusershare allow guests = no\n"
                      << "interfaces = lo\nbind interfaces only = yes\nsmb ports = 445\n"
                      << "load printers = no\ndisable spoolss = yes\n"
                      << "state directory = " << (samba / "state").string() << "\n"
                      << "cache directory = " << (samba / "state").string() << "\n"
                      << "lock directory = " << (samba / "state").string() << "\n"
                      << "private dir = " << (samba / "state").string() << "\n"
                      << "pid directory = " << (samba / "state").string() << "\n"
                      << "ncalrpc dir = " << (samba / "state" / "ncalrpc").string() << "\n"
                      << "log file = " << (samba / "log").string() << "\n";
  fs::path wrapper = samba / "net";
  // Puts the private configuration ahead of the arguments, so CNetShare needs no special case.
  // With exec the shell is replaced, and the exit status is that of `net`.
  std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/net -s '" << conf.string() << "' \"$@\"\n";
  ::chmod(wrapper.c_str(), 0755);

  pid_t smbd = 0;
  // -F keeps smbd in the foreground, so this pid remains the server and can be watched and ended.
  ASSERT_TRUE(SpawnProgram("/usr/sbin/smbd", {"-F", "-s", conf.string()}, SpawnOptions{}, &smbd).ok());
  // A destructor does the clean-up so that it also runs when an ASSERT leaves the test early. As a
  // local it ends before the fixture, while the folder smbd uses still exists.
  struct Stop {
    pid_t pid;
    std::string conf;
    ~Stop() {
      ::kill(-pid, SIGTERM);  // smbd leads its own process group
      ::kill(pid, SIGTERM);
      ReapChild(pid, true);
      // The RPC helpers smbd had started run in groups of their own.
      EndProcessesNaming(conf);
    }
  } stop{smbd, conf.string()};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!LocalSmbPortAnswers()) {
    // Stops at once if smbd has already ended, instead of waiting out the 60 seconds.
    ASSERT_FALSE(ReapChild(smbd, false).has_value()) << "smbd ended; see " << (samba / "log").string();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "smbd did not listen";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  fs::create_directories(root.path() / "drives" / "D" / "Imagebox");
  // The share name has spaces and needs its own quotes in the shell. Error output is merged in so
  // that a failure can be printed.
  const std::string info = "'" + wrapper.string() + "' usershare info 'D Drive Imagebox Folder' 2>&1";
  CNetShare share(sink, wrapper);
  EXPECT_FALSE(share.Exists(ImageboxShareName('D')));
  ASSERT_TRUE(share.Add("D:\\Imagebox", ImageboxShareName('D'), "Imagebox Folder", true)) << Output(info);
  EXPECT_TRUE(share.Exists(ImageboxShareName('D')));
  const std::string shown = Output(info);
  // The newline after the path makes this a match on the whole path, not just its beginning.
  EXPECT_NE(shown.find("path=" + fs::canonical(root.path() / "drives" / "D" / "Imagebox").string() + "\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("usershare_acl=Everyone:R,"), std::string::npos) << shown;
  EXPECT_NE(shown.find("guest_ok=n"), std::string::npos) << shown;
  EXPECT_TRUE(share.Delete(ImageboxShareName('D')));
  // After the delete `net` has no path left to show for this name.
  EXPECT_EQ(Output(info).find("path="), std::string::npos);
  EXPECT_FALSE(share.Exists(ImageboxShareName('D')));
  // With the share gone the real `net` fails. It did run, though, so no message is expected below.
  EXPECT_FALSE(share.Delete(ImageboxShareName('D')));  // already gone
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace dvr::setup
