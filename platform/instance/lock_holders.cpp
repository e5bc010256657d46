/*
 * Finds which processes hold locks on a file by reading the kernel's lock table under proc, and
 * describes those processes from their own proc folders. ForEachLock parses the table line by line
 * and hands on the entries with the wanted inode; RecordLocksOn and FlockHoldersOf then choose by
 * lock kind. The pids they return can be given to CredentialsOf and DescribeProcess, which read at
 * a later moment, when the process may be gone.
 */
#include "instance/lock_holders.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/private_file.h"

namespace dvr {
namespace {

// One line of the lock table: "1: POSIX  ADVISORY  READ 1234 fe:00:5678 5 5",
// "2: OFDLCK ADVISORY  READ -1 fe:00:5678 0 EOF", "3: FLOCK  ADVISORY  WRITE
// 99 fe:00:42 0 EOF"; a waiter's line carries "->" after the number.
struct LockLine {
  std::string kind, access;
  long pid = 0;
  unsigned long long ino = 0;
  long long start = 0;
  std::optional<long long> end;  // nullopt: to the end of the file
};

std::optional<LockLine> ParseLockLine(const std::string& line) {
  std::istringstream fields(line);
  std::string number, mode, dev_ino, start, end;
  LockLine l;
  // A waiter has the arrow where the kind would be, and holds nothing yet.
  if (!(fields >> number >> l.kind) || l.kind == "->") return std::nullopt;
  if (!(fields >> mode >> l.access >> l.pid >> dev_ino >> start >> end)) return std::nullopt;
  const size_t colon = dev_ino.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  char* stop = nullptr;
  l.ino = std::strtoull(dev_ino.c_str() + colon + 1, &stop, 10);
  if (!stop || *stop != '\0') return std::nullopt;
  l.start = std::strtoll(start.c_str(), &stop, 10);
  if (!stop || *stop != '\0') return std::nullopt;
  if (end != "EOF") {
    l.end = std::strtoll(end.c_str(), &stop, 10);
    if (!stop || *stop != '\0') return std::nullopt;
  }
  return l;
}

template <typename Each>
void ForEachLock(const std::filesystem::path& proc, ino_t ino, Each each) {
  std::ifstream in(proc / "locks");
  std::string line;
  while (std::getline(in, line)) {
    const auto l = ParseLockLine(line);
    if (l && l->ino == static_cast<unsigned long long>(ino)) each(*l);
  }
}

// The fourth field (the file-system id) of a "Uid:" or "Gid:" line.
std::optional<unsigned long> FileSystemId(const std::string& rest) {
  std::istringstream ids(rest);
  unsigned long real = 0, effective = 0, saved = 0, fs = 0;
  if (!(ids >> real >> effective >> saved >> fs)) return std::nullopt;
  return fs;
}

}  // namespace

std::vector<RecordLockHolder> RecordLocksOn(const std::filesystem::path& proc, ino_t ino, off_t at) {
  std::vector<RecordLockHolder> holders;
  ForEachLock(proc, ino, [&](const LockLine& l) {
    // Both ends of a range are inclusive, so 5 5 covers the single byte 5; a lock to EOF has no
    // end and covers everything from its start. For at = 5, the ranges 0 4 and 6 9 are dropped.
    if (l.kind != "POSIX" || l.pid <= 0 || l.start > at || (l.end && *l.end < at)) return;
    // The flag is true only for a read lock on exactly that byte; an empty end compares unequal,
    // so a lock to EOF gives false.
    holders.push_back({static_cast<pid_t>(l.pid), l.access == "READ" && l.start == at && l.end == at});
  });
  return holders;
}

std::vector<pid_t> FlockHoldersOf(const std::filesystem::path& proc, ino_t ino) {
  std::vector<pid_t> holders;
  ForEachLock(proc, ino, [&](const LockLine& l) {
    if (l.kind == "FLOCK" && l.pid > 0) holders.push_back(static_cast<pid_t>(l.pid));
  });
  return holders;
}

std::optional<ProcessCredentials> CredentialsOf(const std::filesystem::path& proc, pid_t pid) {
  std::ifstream in(proc / std::to_string(pid) / "status");
  std::string line;
  std::optional<unsigned long> uid, gid;
  ProcessCredentials who;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), rest = line.substr(colon + 1);
    if (key == "Uid") uid = FileSystemId(rest);
    else if (key == "Gid") gid = FileSystemId(rest);
    else if (key == "Groups") {
      std::istringstream ids(rest);
      unsigned long g = 0;
      while (ids >> g) who.groups.push_back(static_cast<gid_t>(g));
    }
  }
  // A process that has ended has no status file, so neither id is set. The group list may be empty
  // without failing the call.
  if (!uid || !gid) return std::nullopt;
  who.uid = static_cast<uid_t>(*uid);
  who.gid = static_cast<gid_t>(*gid);
  return who;
}

bool CanWriteFolder(const ProcessCredentials& who, const struct stat& folder) {
  if (who.uid == 0) return true;
  const mode_t m = folder.st_mode;
  // The first class that matches decides alone, as in the kernel's mode check: an owner facing
  // mode 0077 is refused though group and others have all bits. Adding an entry to a folder takes
  // both write and search permission.
  if (who.uid == folder.st_uid) return (m & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
  if (who.gid == folder.st_gid || std::find(who.groups.begin(), who.groups.end(), folder.st_gid) != who.groups.end())
    return (m & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
  return (m & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
}

std::string DescribeProcess(const std::filesystem::path& proc, pid_t pid) {
  std::string text = "process " + std::to_string(pid);
  std::ifstream comm(proc / std::to_string(pid) / "comm");
  std::string name;
  // Name and user are each left out when they cannot be read, so the least this gives is the pid.
  if (std::getline(comm, name) && !name.empty()) text += " (" + name + ")";
  if (const auto who = CredentialsOf(proc, pid)) text += " of user " + UserName(who->uid);
  return text;
}

}  // namespace dvr
