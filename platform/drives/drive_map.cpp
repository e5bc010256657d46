/*
 * Turns drive letters and Windows paths into folders under one machine root, and reports on those
 * folders: their kind, their space and the private run folder. MachineRoot looks at the
 * environment at each call, so the environment is the state the functions share, and
 * AnchorMachineRoot has to run before the current folder changes. A letter passes through
 * DriveLetter and DrivePath; a path in text passes through MapWindowsPathUnder, which resolves it
 * part by part with FindNoCase. Bad letters and failed lookups of a drive's space give an empty
 * path, nullopt or Missing.
 */
#include "drive_map.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "profile/profile_file.h"

#include "util/text_case.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

std::optional<char> DriveLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') return char(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') return letter;
  return std::nullopt;
}

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

fs::path HomeDir() {
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Creates `dir` if needed and makes sure it is a folder of ours that only we
// can enter. Empty when it is; else why not, naming the folder.
std::string MakePrivateDir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return "Cannot create " + dir.parent_path().string() + ": " + ec.message();
  // mkdir sets 0700 at creation, so a new folder is not open to others for a moment first. EEXIST
  // goes on to the checks below, which decide whether the folder found there will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "Cannot create " + dir.string() + ": " + std::strerror(errno);
  struct stat st {};
  // lstat does not follow a link, so a symlink in the folder's place fails the S_ISDIR test even
  // when it points to a folder.
  if (::lstat(dir.c_str(), &st) != 0) return "Cannot read " + dir.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
  if (st.st_uid != ::geteuid()) return dir.string() + " belongs to another user";
  // 077 covers the group and other bits: 0755 & 077 is 055, so the mode is reset, while 0700 gives
  // 0 and skips chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return "Cannot make " + dir.string() + " private: " + std::strerror(errno);
  return {};
}

bool PlainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

std::optional<struct statvfs> DriveStat(char letter) {
  fs::path p = DrivePath(letter);
  struct statvfs sv {};
  if (p.empty() || ::statvfs(p.c_str(), &sv) != 0) return std::nullopt;
  return sv;
}

}  // namespace

fs::path MachineRoot() {
  std::string root = EnvOrEmpty("DVR_ROOT");
  if (!root.empty()) return root;
  std::string data = EnvOrEmpty("XDG_DATA_HOME");
  if (!data.empty() && data.front() == '/') return fs::path(data) / "velmar-dvr";
  return HomeDir() / ".local" / "share" / "velmar-dvr";
}

void AnchorMachineRoot() {
  const std::string root = EnvOrEmpty("DVR_ROOT");
  if (root.empty() || root.front() == '/') return;
  std::error_code ec;
  const fs::path absolute = fs::absolute(root, ec).lexically_normal();
  if (!ec) ::setenv("DVR_ROOT", absolute.c_str(), 1);
}

fs::path DrivePath(char letter) {
  auto l = DriveLetter(letter);
  if (!l) return {};
  return MachineRoot() / "drives" / std::string(1, *l);
}

fs::path WindowsDriveRoot() { return DrivePath('C'); }

fs::path WindowsFolder() { return FindNoCase(WindowsDriveRoot(), "WINDOWS"); }

fs::path FindNoCase(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::path exact = dir / std::string(name);
  // symlink_status looks at the entry itself, so a dangling link counts as found. An exact
  // spelling wins before the folder is scanned.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found) return exact;
  std::string best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is kept to make the answer repeatable:
    // for data, DATA wins over Data because 'A' sorts before 'a'.
    if (EqualNoCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best.empty() ? exact : dir / best;
}

fs::path MapWindowsPath(std::string_view text) { return MapWindowsPathUnder(MachineRoot(), text); }

fs::path MapWindowsPathUnder(const fs::path& root, std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return {};
  auto letter = DriveLetter(text[0]);
  if (!letter) return {};
  std::string_view rest = text.substr(2);
  if (!rest.empty() && rest.front() != '\\' && rest.front() != '/') return {};  // drive-relative
  // A NUL would end the C string handed to the system, which would then use a shorter path than
  // the one mapped here.
  if (rest.find('\0') != std::string_view::npos) return {};

  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    size_t sep = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Dots are resolved on the text before any folder is looked up. C:\a\..\Data leaves only
      // Data, while C:\..\x finds the list empty and is refused, so no .. reaches the joined path.
      if (parts.empty()) return {};
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  fs::path out = root / "drives" / std::string(1, *letter);
  bool exists = true;
  std::error_code ec;
  for (std::string_view part : parts) {
    // Once a part is missing or is not a folder, nothing below it can be matched, and the
    // remaining parts are appended as spelled.
    if (exists) {
      out = FindNoCase(out, part);
      exists = fs::is_directory(out, ec);
    } else {
      out /= std::string(part);
    }
  }
  return out;
}

fs::path RootRunDir() { return RootRunDir(nullptr); }

fs::path RootRunDir(std::string* why) {
  fs::path dir = MachineRoot() / "run";
  std::string problem = MakePrivateDir(dir);
  if (problem.empty()) return dir;
  if (why) *why = std::move(problem);
  return {};
}

fs::path RootRunFile(std::string_view name, std::string_view suffix) {
  if (!PlainName(name)) return {};
  fs::path dir = RootRunDir();
  if (dir.empty()) return {};
  return dir / (std::string(name) + std::string(suffix));
}

fs::path RuntimeDir() {
  std::string xdg = EnvOrEmpty("XDG_RUNTIME_DIR");
  if (xdg.empty() || xdg.front() != '/') return RootRunDir();
  fs::path dir = fs::path(xdg) / "velmar-dvr";
  // A folder that fails the checks gives an empty path and no second try in the root's folder;
  // that one is used only when XDG_RUNTIME_DIR is unset, empty or relative.
  return MakePrivateDir(dir).empty() ? dir : fs::path{};
}

bool IsPrivateFolder(const fs::path& dir) {
  struct stat st {};
  if (dir.empty() || ::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<DriveSpace> SpaceOfDrive(char letter) {
  auto sv = DriveStat(letter);
  if (!sv) return std::nullopt;
  // Both counts are in units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. Widening before
  // the product keeps it from wrapping where the count type is 32 bits.
  return DriveSpace{uint64_t(sv->f_bavail) * sv->f_frsize, uint64_t(sv->f_blocks) * sv->f_frsize};
}

std::optional<uint64_t> FreeBytes(char letter) {
  auto space = SpaceOfDrive(letter);
  if (!space) return std::nullopt;
  return space->freeBytes;
}

std::optional<uint64_t> AllFreeBytes(char letter) {
  auto sv = DriveStat(letter);
  if (!sv) return std::nullopt;
  return uint64_t(sv->f_bfree) * sv->f_frsize;
}

std::optional<uint64_t> TotalBytes(char letter) {
  auto space = SpaceOfDrive(letter);
  if (!space) return std::nullopt;
  return space->totalBytes;
}

bool IsNetworkFileSystem(const fs::path& path) {
  // Magic numbers of statfs(2) for file systems served over the network.
  constexpr unsigned long kNetworkMagic[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x564C,      // NCP
      0x5346414F,  // AFS
      0x73757245,  // CODA
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x47504653,  // GPFS
      0x0BD00BD0,  // Lustre
  };
  struct statfs sf {};
  if (path.empty() || ::statfs(path.c_str(), &sf) != 0) return false;
  // The cast makes the comparison unsigned: 0xFF534D42 has its top bit set and would be negative
  // in a signed 32-bit f_type.
  for (unsigned long magic : kNetworkMagic)
    if (static_cast<unsigned long>(sf.f_type) == magic) return true;
  return false;
}

DriveKind GetDriveKind(char letter) {
  auto l = DriveLetter(letter);
  if (!l) return DriveKind::Missing;
  std::error_code ec;
  const bool exists = fs::is_directory(DrivePath(*l), ec);
  if (exists && IsNetworkFileSystem(DrivePath(*l))) return DriveKind::Remote;
  auto kind = ProfileFile(MachineRoot() / "drives.ini").GetString(std::string(1, *l), "Kind");
  if (kind) {
    if (EqualNoCase(*kind, "CdWriter")) return DriveKind::CdWriter;
    if (EqualNoCase(*kind, "Removable")) return DriveKind::Removable;
    if (EqualNoCase(*kind, "Fixed")) return DriveKind::Fixed;
    return DriveKind::Missing;
  }
  return exists ? DriveKind::Fixed : DriveKind::Missing;
}

std::optional<std::string> CdWriterTarget(char letter) {
  if (GetDriveKind(letter) != DriveKind::CdWriter) return std::nullopt;
  // DriveLetter has a value here, since a letter it rejects is Missing and has already returned.
  auto target = ProfileFile(MachineRoot() / "drives.ini").GetString(std::string(1, *DriveLetter(letter)), "Target");
  if (!target || target->empty()) return std::nullopt;
  return target;
}

}  // namespace dvr
