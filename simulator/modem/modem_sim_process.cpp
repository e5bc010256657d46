/*
 * Runs the modem simulator as a child process and talks to it over two pipes. Start spawns it and
 * reads the two device paths up to "ready"; after that, commands go out through Send and
 * WaitReport reads events through ReadLine. The destructor ends the child and reaps it.
 */
#include "modem_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"

// POSIX leaves this declaration to the program; Start passes it on so the child gets the same
// environment.
extern char** environ;

namespace dvr::sim {

ModemSimProcess::~ModemSimProcess() {
  if (pid_ <= 0) return;
  Send("quit\n");
  // End of input also stops the program, should the "quit" not have gone through.
  to_.reset();
  const int64_t deadline = RealClock().NowMs() + 3000;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    // After 3 s the child is killed, and the blocking wait that follows reaps it.
    if (RealClock().NowMs() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::usleep(2000);
  }
}

bool ModemSimProcess::Start(std::string* error) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the copies made by dup2 on 0 and
  // 1 survive the exec. A child holding in[1] would never see its input end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    *error = "no pipes";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string rate = std::to_string(rate_);
  std::vector<char*> argv{const_cast<char*>(DVR_MODEM_SIM_PROGRAM), const_cast<char*>("--rate"),
                          const_cast<char*>(rate.c_str()), nullptr};
  const int r = ::posix_spawn(&pid_, DVR_MODEM_SIM_PROGRAM, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends were closed above; keeping out[1] open would stop ReadLine from ever seeing
  // the end of output.
  to_.reset(in[1]);
  from_.reset(out[0]);
  if (r != 0) {
    // A failed spawn leaves the pid unspecified, and the destructor acts on any positive value.
    pid_ = -1;
    *error = "cannot start " DVR_MODEM_SIM_PROGRAM;
    return false;
  }
  ::fcntl(from_.get(), F_SETFL, ::fcntl(from_.get(), F_GETFL) | O_NONBLOCK);
  const int64_t deadline = RealClock().NowMs() + 10000;
  std::string line;
  while (ReadLine(&line, deadline)) {
    if (line.rfind("A ", 0) == 0) end_[0] = line.substr(2);
    if (line.rfind("B ", 0) == 0) end_[1] = line.substr(2);
    if (line == "ready") return !end_[0].empty() && !end_[1].empty();
  }
  *error = "the modem simulator did not get ready";
  return false;
}

bool ModemSimProcess::Send(const std::string& text) {
  return to_ && ::write(to_.get(), text.data(), text.size()) == ssize_t(text.size());
}

bool ModemSimProcess::ReadLine(std::string* line, int64_t deadline_ms) {
  for (;;) {
    // Checked before the deadline, so a line already buffered is returned even when time is up.
    // One read may bring several lines; the rest stay in partial_.
    const size_t nl = partial_.find('\n');
    if (nl != std::string::npos) {
      *line = partial_.substr(0, nl);
      partial_.erase(0, nl + 1);
      return true;
    }
    const int64_t left = deadline_ms - RealClock().NowMs();
    if (left <= 0) return false;
    pollfd p{from_.get(), POLLIN, 0};
    // Time-outs and interruptions go round again, and the deadline check above ends the loop.
    if (::poll(&p, 1, int(std::min<int64_t>(left, 1000))) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(from_.get(), buf, sizeof buf);
    if (n == 0) return false;  // the program ended
    if (n > 0) partial_.append(buf, size_t(n));
  }
}

bool ModemSimProcess::WaitReport(const std::string& want, int timeout_ms) {
  const int64_t deadline = RealClock().NowMs() + timeout_ms;
  while (!lines_.empty()) {
    const std::string l = lines_.front();
    lines_.pop_front();
    if (l == want) return true;
  }
  std::string line;
  // One deadline covers all lines read. Waiting for "connect" uses up an earlier "ring B", so a
  // later wait for that needs a new ring.
  while (ReadLine(&line, deadline))
    if (line == want) return true;
  return false;
}

}  // namespace dvr::sim
