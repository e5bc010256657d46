// termios2 is used throughout (it carries any baud rate), so this file must not
// include <termios.h>, whose struct termios clashes with the kernel's.
#include "serial/serial_port.h"

#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "base/clock.h"

namespace dvr::serial {
namespace {

// The classic speed code for a rate, or BOTHER when there is none.
tcflag_t SpeedCode(uint32_t baud) {
  struct Entry {
    uint32_t rate;
    tcflag_t code;
  };
  static constexpr Entry kRates[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},
      {150, B150},       {200, B200},       {300, B300},       {600, B600},
      {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
  for (const Entry& e : kRates)
    if (e.rate == baud) return e.code;
  return BOTHER;
}

std::string Errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

}  // namespace

Status SerialPort::Open(const std::filesystem::path& device) {
  Close();
  UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Status::Error(Errno(device.c_str()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode))
    return Status::Error(device.string() + ": not a serial device");
  // Not shared: the lock stands for the exclusive open of the port.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return Status::Error(device.string() + ": port is in use");
  fd_ = std::move(fd);
  return Status::Ok();
}

Status SerialPort::Apply(const LineSettings& s) {
  if (!fd_) return Status::Error("port not open");
  if (s.baud == 0) return Status::Error("baud rate 0");
  if (s.data_bits < 5 || s.data_bits > 8) return Status::Error("bad data bits");
  if (s.stop_bits != 1 && s.stop_bits != 2) return Status::Error("bad stop bits");
  termios2 t{};
  if (::ioctl(fd_.get(), TCGETS2, &t) != 0) return Status::Error(Errno("TCGETS2"));

  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                 IXANY | INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD | CIBAUD);
  static constexpr tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSize[s.data_bits - 5] | CREAD | CLOCAL;
  switch (s.parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  if (s.cts_flow) t.c_cflag |= CRTSCTS;
  const tcflag_t code = SpeedCode(s.baud);
  t.c_cflag |= code;
  t.c_ispeed = t.c_ospeed = s.baud;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::ioctl(fd_.get(), TCSETS2, &t) != 0) return Status::Error(Errno("TCSETS2"));
  applied_ = s;
  return Status::Ok();
}

size_t SerialPort::Write(std::span<const uint8_t> data) {
  if (!fd_) return 0;
  const bool limited = timeouts_.per_byte_ms != 0 || timeouts_.constant_ms != 0;
  const int64_t deadline = RealClock().NowMs() + timeouts_.constant_ms +
                           int64_t{timeouts_.per_byte_ms} * int64_t(data.size());
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    int wait = -1;
    if (limited) {
      const int64_t left = deadline - RealClock().NowMs();
      if (left <= 0) break;
      wait = int(std::min<int64_t>(left, INT_MAX));  // poll takes an int
    }
    pollfd p{fd_.get(), POLLOUT, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
  }
  // A write is done when the bytes have left the driver: a purge or close right
  // after it (camera change, window close) must not drop the frame.
  // Bounded by the write time-out, or by a second when there is none.
  const int64_t drain_deadline = limited ? deadline : RealClock().NowMs() + 1000;
  while (done > 0) {
    int queued = 0;
    if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (drain_deadline - RealClock().NowMs() <= 0) break;
    ::usleep(1000);
  }
  return done;
}

void SerialPort::PurgeReceive() {
  if (fd_) ::ioctl(fd_.get(), TCFLSH, TCIFLUSH);
}

void SerialPort::Purge() {
  if (!fd_) return;
  // Output still queued in the driver is dropped; an empty queue is left
  // alone, since on a pseudo-terminal an output flush also throws away bytes
  // already handed to the other end (a frame written just before a close).
  int queued = 0;
  const bool pending = ::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued > 0;
  ::ioctl(fd_.get(), TCFLSH, pending ? TCIOFLUSH : TCIFLUSH);
}

ssize_t SerialPort::Read(std::span<uint8_t> out) {
  if (!fd_) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), out.data(), out.size());
    if (n > 0) return n;
    if (n == 0) return out.empty() ? 0 : -1;  // end of file: the other side has gone
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;  // EIO: a pseudo-terminal whose other side is closed, or a failed device
  }
}

PortWait SerialPort::Wait(int wake_fd, int timeout_ms) const {
  PortWait w;
  pollfd p[2] = {{fd_.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const int count = wake_fd >= 0 ? 2 : 1;
  int r;
  do {
    r = ::poll(p, nfds_t(count), timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return w;
  w.readable = (p[0].revents & POLLIN) != 0;
  w.hangup = (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  w.woken = count == 2 && (p[1].revents & POLLIN) != 0;
  return w;
}

bool SerialPort::HasModemLines() const {
  int bits = 0;
  return fd_ && ::ioctl(fd_.get(), TIOCMGET, &bits) == 0;
}

std::optional<bool> SerialPort::CarrierDetect() const {
  int bits = 0;
  if (!fd_ || ::ioctl(fd_.get(), TIOCMGET, &bits) != 0) return std::nullopt;
  return (bits & TIOCM_CD) != 0;
}

bool SerialPort::SetDtr(bool on) {
  if (!fd_) return false;
  int bits = TIOCM_DTR;
  return ::ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialPort::SetRts(bool on) {
  if (!fd_) return false;
  int bits = TIOCM_RTS;
  return ::ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

void SerialPort::Close() { fd_.reset(); }

}  // namespace dvr::serial
