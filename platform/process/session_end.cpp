/*
 * Turns the end signals into bytes on a socket pair, with an alarm as the fallback during
 * start-up. The constructor fills the globals and then installs the handlers. OnEndSignal writes a
 * byte and arms the alarm, Take drains the bytes and cancels it, and OnStartHeld ends the process
 * if it fires first.
 */
#include "process/session_end.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace dvr {

namespace {

// What the handlers share with the object: set before they are installed.
int g_writeFd = -1;
unsigned g_deadline = kStartStopSeconds;
volatile sig_atomic_t g_starting = 0;
volatile sig_atomic_t g_signal = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnEndSignal(int sig) {
  // The handler may interrupt code that is about to read errno, which write can change.
  const int saved = errno;
  g_signal = sig;
  const char c = 1;
  if (g_writeFd >= 0) (void)!::write(g_writeFd, &c, 1);
  if (g_starting) ::alarm(g_deadline);
  errno = saved;
}

// No loop took the request in time: the program is held where it starts.
void OnStartHeld(int) {
  const int sig = g_signal != 0 ? g_signal : SIGTERM;
  ::signal(sig, SIG_DFL);
  ::kill(::getpid(), sig);
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

SessionEnd::SessionEnd(unsigned start_deadline_seconds) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
  g_writeFd = write_;
  // alarm(0) cancels instead of arming, so a deadline of 0 is raised to 1.
  g_deadline = start_deadline_seconds > 0 ? start_deadline_seconds : 1;
  g_starting = 1;
  g_signal = 0;
  Install(SIGALRM, OnStartHeld);
  for (int sig : kEndSignals) Install(sig, OnEndSignal);
}

SessionEnd::~SessionEnd() {
  if (read_ < 0) return;
  for (int sig : kEndSignals) ::signal(sig, SIG_DFL);
  ::alarm(0);
  ::signal(SIGALRM, SIG_DFL);
  g_writeFd = -1;
  g_starting = 0;
  ::close(read_);
  ::close(write_);
}

void SessionEnd::Take() {
  char buf[16];
  // The socket is non-blocking, so the loop ends once it is empty. Several signals may have left
  // several bytes.
  while (::read(read_, buf, sizeof buf) > 0) {
  }
  ::alarm(0);
}

void SessionEnd::Running() {
  g_starting = 0;
  ::alarm(0);
}

}  // namespace dvr
