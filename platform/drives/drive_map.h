#pragma once
// The machine root and the drive letters mapped onto it.
//
// All programs share one machine root: $DVR_ROOT, else $XDG_DATA_HOME/velmar-dvr,
// else ~/.local/share/velmar-dvr. Drive X: is the folder <root>/drives/X (it may
// be a symlink to a mount point); the Windows drive is C:.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

std::filesystem::path MachineRoot();
// The root is one folder for the whole suite: a relative $DVR_ROOT is made
// absolute (against the current folder) in our environment, so that every
// program we start finds the same folder whatever its own working folder.
// Called first thing in main, before any thread runs.
void AnchorMachineRoot();
// <root>/drives/<upper-case letter>; empty for anything but A-Z / a-z.
std::filesystem::path DrivePath(char letter);
std::filesystem::path WindowsDriveRoot();  // drives/C
std::filesystem::path WindowsFolder();     // drives/C/WINDOWS

// "X:\a\b" (either slash) -> <root>/drives/X/a/b. Components that exist are
// matched case-insensitively, so a file spelled two ways is found either way.
// Returns an empty path for text that is not an absolute drive path or that
// climbs out of its drive with "..".
std::filesystem::path MapWindowsPath(std::string_view windows_path);
// The same under another machine root (a store kept outside DVR_ROOT, tests).
std::filesystem::path MapWindowsPathUnder(const std::filesystem::path& root,
                                          std::string_view windows_path);

// Case-insensitive lookup of `name` inside `dir`: the existing entry's path, or
// dir/name when nothing matches.
std::filesystem::path FindNoCase(const std::filesystem::path& dir, std::string_view name);

// The machine root's own private folder, <root>/run, mode 0700, created on
// demand. What belongs to the root whatever environment a program was started
// from lives here: the programs' instance locks, their pid files and the
// recorder's hand-over to Setup. Empty path when it cannot be created or is
// not a private folder of ours.
std::filesystem::path RootRunDir();
// The same; when there is none, `why` says why, naming the folder and the
// system's reason ("Read-only file system", "Permission denied").
std::filesystem::path RootRunDir(std::string* why);
// <root's private folder>/<name><suffix> for a plain program name (letters,
// digits, '_', '-' and '.', not starting with '.'). Empty for any other name
// or when there is no such folder.
std::filesystem::path RootRunFile(std::string_view name, std::string_view suffix);

// The run-time folder of this login, mode 0700, created on demand: the bus
// endpoints (sockets, whose paths must be short and on a local file system).
// $XDG_RUNTIME_DIR/velmar-dvr, else the root's own folder. Empty path when it
// cannot be created or is not a private folder of ours.
std::filesystem::path RuntimeDir();
// Whether `dir` is an existing folder (not a link) of ours that only we can enter.
bool IsPrivateFolder(const std::filesystem::path& dir);

// A drive's space as `df` gives it for the drive's folder: the bytes available
// to us (not those the file system keeps for root) and the file system's size.
// Every figure of a drive's free space shown to a person comes from here.
struct DriveSpace {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};
std::optional<DriveSpace> SpaceOfDrive(char letter);  // nullopt when the drive is missing

// Bytes available to us on the drive's file system; nullopt when it is missing.
std::optional<uint64_t> FreeBytes(char letter);
// All free bytes of the drive's file system, those kept for root included.
std::optional<uint64_t> AllFreeBytes(char letter);
std::optional<uint64_t> TotalBytes(char letter);

// Drive kinds come from <root>/drives.ini, one section per letter:
//   [D]
//   Kind=CdWriter        ; Fixed, Removable or CdWriter
//   Target=/dev/sr0      ; the burner a CD writer stands for
// A letter not named there is Fixed when its folder exists, else Missing; a
// section with any other Kind is a bad entry and lists no drive (Missing). A
// letter whose folder lies on a network file system (NFS, SMB/CIFS, ...) is
// Remote, whatever drives.ini says of it.
enum class DriveKind { Missing, Fixed, Removable, CdWriter, Remote };
DriveKind GetDriveKind(char letter);
// True when `path` lies on a network file system (statfs).
bool IsNetworkFileSystem(const std::filesystem::path& path);
// The burner target of a CD-writer letter, if drives.ini gives one.
std::optional<std::string> CdWriterTarget(char letter);

}  // namespace dvr
