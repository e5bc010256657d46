// Kernel termios2 only: <termios.h> must stay out of this file.
#include "pty_pair.h"

#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "base/clock.h"
#include "profile/profile_file.h"

namespace dvr::testing {
PtyPair::PtyPair() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  // The slave side can be opened only after grantpt and unlockpt, so both come before the open
  // below.
  if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
    throw std::runtime_error("no pseudo-terminal");
  slave_path_ = ::ptsname(master_.get());
  slave_.reset(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave_) throw std::runtime_error("cannot open pty slave");
  ::fcntl(master_.get(), F_SETFL, ::fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
}

void PtyPair::MapAsCom(int number, const std::filesystem::path& root) const {
  ProfileFile map(root / "ports.ini");
  (void)map.WriteString("Ports", "COM" + std::to_string(number), slave_path_);
}

// Two waits share the loop: until `count` bytes are in, each poll gets what is left of the 3 s;
// after that, each new chunk starts another `quiet_ms`. Read(3) therefore also returns a fourth
// byte that follows closely, so a comparison shows the surplus.
std::vector<uint8_t> PtyPair::Read(size_t count, int quiet_ms) {
  std::vector<uint8_t> out;
  const int64_t deadline = RealClock().NowMs() + 3000;
  for (;;) {
    const bool have_all = out.size() >= count;
    const int wait = have_all ? quiet_ms : int(std::max<int64_t>(0, deadline - RealClock().NowMs()));
    pollfd p{master_.get(), POLLIN, 0};
    // A time-out, a poll error or a hang-up without data ends the read; the caller sees it only as
    // a short result.
    if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) break;
    uint8_t buf[4096];
    const ssize_t n = ::read(master_.get(), buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void PtyPair::Feed(const std::vector<uint8_t>& bytes) {
  // The master is non-blocking, so a full queue gives a short count or an error; both throw.
  if (::write(master_.get(), bytes.data(), bytes.size()) != ssize_t(bytes.size()))
    throw std::runtime_error("pty feed failed");
  // The kernel hands bytes from master to slave asynchronously, so a finished write does not mean
  // they can be read yet; the loop below checks the slave's queue.
  const int64_t deadline = RealClock().NowMs() + 3000;
  while (PendingInput() < int(bytes.size()) && RealClock().NowMs() < deadline) ::usleep(1000);
}

int PtyPair::PendingInput() const {
  int n = 0;
  if (::ioctl(slave_.get(), FIONREAD, &n) != 0) return -1;
  return n;
}

PtyLine PtyPair::Line() const {
  termios2 t{};
  if (::ioctl(slave_.get(), TCGETS2, &t) != 0) throw std::runtime_error("TCGETS2 failed");
  PtyLine l;
  l.baud = t.c_ospeed;
  l.other_baud = (t.c_cflag & CBAUD) == BOTHER;
  switch (t.c_cflag & CSIZE) {
    case CS5: l.data_bits = 5; break;
    case CS6: l.data_bits = 6; break;
    case CS7: l.data_bits = 7; break;
    default: l.data_bits = 8; break;
  }
  // CMSPAR changes what PARODD means, so it is tested first: with it, PARODD set is mark and clear
  // is space.
  if (t.c_cflag & CMSPAR) l.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
  else l.parity = (t.c_cflag & PARODD) ? 'O' : 'N';
  l.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  l.raw = !(t.c_oflag & OPOST) && !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) &&
          !(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
  l.xon_xoff = (t.c_iflag & (IXON | IXOFF)) != 0;
  return l;
}

}  // namespace dvr::testing
