#pragma once
// Files a program keeps for itself in the machine root's private folder
// (hand-overs, waits): only a regular file of our own user with mode 0600
// exactly is one of ours; anything else at such a name was put there by
// someone else, or by hand.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace dvr {

enum class PrivateFileCheck {
  kOurs,
  kNotRegular,  // a folder, a FIFO, a device (a symlink is refused at its open)
  kWrongOwner,
  kWrongMode,   // anything but 0600
};

// Checks an open file; `st` (when given) gets what fstat said.
PrivateFileCheck CheckPrivateFile(int fd, struct stat* st = nullptr);

// The login name of a user, or its number when it has none.
std::string UserName(uid_t uid);

}  // namespace dvr
