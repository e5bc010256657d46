// Runs one test binary (or the script that wraps it) so that it leaves nothing
// behind: it gets a temporary folder of its own (TMPDIR, and a private
// XDG_RUNTIME_DIR when none is set), and every process it starts, however far
// down and whether or not it was detached, is this process's descendant (a
// child subreaper). When the test has ended, whatever of it is still running
// is named, killed and fails the test, and so does anything left in its
// temporary folder; then the folder is removed.
//
// Usage: dvr_test_run [--deadline <seconds>] <command> [arguments...]
// At the deadline (before CTest's own timeout, which would kill this process
// and leave the test's processes to the system) the test's processes are
// ended and the test fails.
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_stop = 0;
void OnStop(int sig) { g_stop = sig; }

// Parent pid of every process on the machine (of those that have ended but
// are not yet reaped too, when `ended` is set).
std::map<pid_t, pid_t> Parents(bool ended) {
  std::map<pid_t, pid_t> parents;
  DIR* proc = ::opendir("/proc");
  if (!proc) return parents;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(") ");
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) == 2 && (ended || state != 'Z'))
      parents[pid] = parent;
  }
  ::closedir(proc);
  return parents;
}

// The processes below this one.
std::set<pid_t> Descendants(bool ended = false) {
  const auto parents = Parents(ended);
  std::set<pid_t> below{::getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents)
      if (below.count(parent) && below.insert(pid).second) grew = true;
  }
  below.erase(::getpid());
  return below;
}

std::string CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : line)
    if (c == '\0') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Reaps every ended child (orphans come to this process too).
void ReapAll() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Waits up to `ms` for the processes below this one to end by themselves.
std::set<pid_t> LeftAfter(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    ReapAll();
    std::set<pid_t> left = Descendants();
    if (left.empty() || Clock::now() >= until) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void KillAll(const std::set<pid_t>& pids, int sig) {
  for (pid_t p : pids) ::kill(p, sig);
}

// Kills whatever runs below this process and reaps it (up to 5 s).
void EndAll() {
  const auto until = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    ReapAll();
    const std::set<pid_t> left = Descendants(true);
    if (left.empty() || Clock::now() >= until) return;
    KillAll(left, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Usage() {
  std::fprintf(stderr, "usage: dvr_test_run [--deadline <seconds>] <command> [arguments...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  long deadline_s = 0;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--deadline") == 0) {
    deadline_s = std::strtol(argv[arg + 1], nullptr, 10);
    arg += 2;
  }
  if (arg >= argc) return Usage();

  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::perror("test_run: child subreaper");
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = (fs::path(base && *base ? base : "/tmp") / "dvr-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("test_run: temporary folder");
    return 2;
  }
  const fs::path tmp = tmpl;
  // Open to every user as /tmp is: programs the tests start may drop to
  // another user (smbd does) and still reach their folders in it.
  ::chmod(tmp.c_str(), 01777);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // Without a session's run-time folder programs (and Qt) would make one in
  // /tmp. What programs keep there (locks, sockets) is theirs, not the test's.
  const fs::path runtime = tmp / ".runtime";
  const bool own_runtime = !std::getenv("XDG_RUNTIME_DIR");
  if (own_runtime) {
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }

  struct sigaction sa {};
  sa.sa_handler = OnStop;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("test_run: fork");
    return 2;
  }
  if (child == 0) {
    ::setpgid(0, 0);
    // Should this process be killed outright, the test goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execvp(argv[arg], argv + arg);
    std::fprintf(stderr, "test_run: cannot run %s: %s\n", argv[arg], std::strerror(errno));
    std::_Exit(127);
  }
  ::setpgid(child, child);

  const auto until = Clock::now() + std::chrono::seconds(deadline_s);
  int status = 0;
  bool failed = false;
  for (;;) {
    const pid_t r = ::waitpid(child, &status, WNOHANG);
    if (r == child) break;
    if (r < 0 && errno != EINTR) {
      status = 0;
      break;
    }
    const bool late = deadline_s > 0 && Clock::now() >= until;
    if (late || g_stop) {
      if (late) std::fprintf(stderr, "test_run: the test did not end within %ld s; ending it\n", deadline_s);
      failed = true;
      ::kill(-child, SIGTERM);
      KillAll(Descendants(), SIGTERM);
      const auto grace = Clock::now() + std::chrono::seconds(5);
      while (::waitpid(child, &status, WNOHANG) == 0 && Clock::now() < grace)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // A process asked to end may take a moment; one still running after that
  // was left behind by the test.
  const std::set<pid_t> left = LeftAfter(failed ? 0 : 5000);
  if (!left.empty()) {
    if (!failed) {
      for (pid_t p : left) std::fprintf(stderr, "test_run: left running: %d %s\n", p, CommandLine(p).c_str());
    }
    failed = true;
  }
  EndAll();

  std::error_code ec;
  std::vector<std::string> stray;
  // Qt makes "runtime-<user>" in the temporary folder for a program started
  // without a run-time folder (tests that stand in for a machine root unset
  // it); it is Qt's, not the test's.
  const passwd* user = ::getpwuid(::geteuid());
  const std::string qt_runtime = std::string("runtime-") + (user ? user->pw_name : "");
  for (const auto& e : fs::directory_iterator(tmp, ec)) {
    const std::string name = e.path().filename().string();
    if (!(own_runtime && e.path() == runtime) && name != qt_runtime) stray.push_back(name);
  }
  if (!stray.empty()) {
    for (const auto& name : stray) std::fprintf(stderr, "test_run: left in the temporary folder: %s\n", name.c_str());
    failed = true;
  }
  fs::remove_all(tmp, ec);

  int code = 0;
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
  if (code == 0 && failed) code = 1;
  return code;
}
