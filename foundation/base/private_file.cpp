/*
 * Judges a file by its open descriptor, so renaming its path cannot change the answer, and turns a
 * uid into a name.
 */
#include "base/private_file.h"

#include <pwd.h>
#include <unistd.h>

namespace dvr {

PrivateFileCheck CheckPrivateFile(int fd, struct stat* out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return PrivateFileCheck::kNotRegular;
  // Filled before the owner and mode checks, so those refusals carry it; kNotRegular leaves it
  // untouched.
  if (out) *out = st;
  if (st.st_uid != ::geteuid()) return PrivateFileCheck::kWrongOwner;
  if ((st.st_mode & 07777) != 0600) return PrivateFileCheck::kWrongMode;
  return PrivateFileCheck::kOurs;
}

std::string UserName(uid_t uid) {
  passwd entry{}, *found = nullptr;
  char buf[1024];
  if (::getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return std::to_string(uid);
}

}  // namespace dvr
