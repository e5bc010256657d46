#pragma once
// Who holds a lock, as the kernel's lock table (<proc>/locks) tells anyone:
// the kind of each lock, its range and, for classic record locks and flocks,
// the pid of the process that took it (an open-file-description lock names
// nobody). With the holder's credentials (<proc>/<pid>/status, readable for
// every process) a start tells whether the holder could write the folder it
// locked.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dvr {

// A classic (process-associated) record lock on a file that covers one byte.
struct RecordLockHolder {
  pid_t pid = 0;
  // A shared lock of exactly that byte, as a single instance takes it.
  bool exactShared = false;
};

// The classic record locks on the file with inode `ino` that cover byte `at`.
// Open-file-description locks (pid -1) and flocks are left out: the first
// name nobody, the second do not meet record locks.
std::vector<RecordLockHolder> RecordLocksOn(const std::filesystem::path& proc, ino_t ino, off_t at);

// The pids the kernel lists for the flocks on the file with inode `ino` (each
// the process that took it: a descriptor handed on keeps that pid).
std::vector<pid_t> FlockHoldersOf(const std::filesystem::path& proc, ino_t ino);

// The file-system credentials of a process, from <proc>/<pid>/status.
struct ProcessCredentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};
std::optional<ProcessCredentials> CredentialsOf(const std::filesystem::path& proc, pid_t pid);

// Whether those credentials may make and remove entries in a folder of
// `folder` (write and search permission by its mode bits; uid 0 may always).
bool CanWriteFolder(const ProcessCredentials& who, const struct stat& folder);

// "process 1234 (python3) of user bob", as far as <proc> tells.
std::string DescribeProcess(const std::filesystem::path& proc, pid_t pid);

}  // namespace dvr
