// Kernel termios2 only: <termios.h> must stay out of this file.
#include "line_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace dvr::client::test {

LineProbe ProbeLine(int fd) {
  termios2 t{};
  LineProbe p;
  if (::ioctl(fd, TCGETS2, &t) != 0) return p;
  p.ok = true;
  p.baud = t.c_ospeed;
  if (t.c_cflag & CMSPAR) p.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
  else p.parity = (t.c_cflag & PARODD) ? 'O' : 'N';
  return p;
}

}  // namespace dvr::client::test
