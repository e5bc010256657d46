#pragma once
// For tests of who may keep a program from starting: a process of its own,
// named "rootlocker", that holds shared locks on the machine root folder
// (opened before it drops to the user nobody, if asked) until it is ended.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

#include "drives/drive_map.h"
#include "instance/single_instance.h"

namespace dvr::testing {

inline constexpr uid_t kNobody = 65534;

enum class RootLockKind {
  kRecordWholeFolder,  // a classic record lock from byte 0 to the end
  kRecordEachByte,     // a classic record lock of exactly each program's byte
  kOfdWholeFolder,     // an open-file-description lock (names no process)
};

class RootLocker {
 public:
  static constexpr const char* kPrograms[] = {"MAIN", "SETUP", "SEARCH", "CLIENT"};

  RootLocker(bool as_nobody, std::initializer_list<RootLockKind> kinds) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_NAME, "rootlocker");
      const int dir = ::open(MachineRoot().c_str(), O_RDONLY | O_DIRECTORY);
      bool ok = dir >= 0;
      if (ok && as_nobody)
        ok = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
             ::setresuid(kNobody, kNobody, kNobody) == 0;
      auto lock = [&](int cmd, off_t start, off_t len) {
        struct flock l {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        l.l_start = start;
        l.l_len = len;
        return ::fcntl(dir, cmd, &l) == 0;
      };
      for (RootLockKind kind : kinds) {
        if (kind == RootLockKind::kRecordWholeFolder) ok = ok && lock(F_SETLK, 0, 0);
        if (kind == RootLockKind::kOfdWholeFolder) ok = ok && lock(F_OFD_SETLK, 0, 0);
        if (kind == RootLockKind::kRecordEachByte)
          for (const char* p : kPrograms) ok = ok && lock(F_SETLK, InstanceRootByte(p), 1);
      }
      const char c = ok ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ok_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~RootLocker() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  RootLocker(const RootLocker&) = delete;
  RootLocker& operator=(const RootLocker&) = delete;

  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace dvr::testing
