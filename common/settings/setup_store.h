#pragma once
// Load, save and completeness check of the settings records in section
// SetupInfo of VelmarDvrSet.ini, with the motion settings file beside it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "profile/profile_file.h"
#include "settings/mdset_file.h"
#include "settings/ptz_info.h"
#include "settings/setup_records.h"

namespace dvr {

inline constexpr const char* kSettingsFileName = "VelmarDvrSet.ini";
inline constexpr const char* kSetupSection = "SetupInfo";
// Keys of section SetupInfo; each record is read with exactly its own size.
inline constexpr const char* kAutoExcuteKey = "AutoExcute";
inline constexpr const char* kCommonInfoKey = "CommonInfo";
inline constexpr const char* kCameraInfoKey = "CameraInfo";
inline constexpr const char* kAccountInfoKey = "AccountInfo";
inline constexpr const char* kImageboxInfoKey = "ImageboxInfo";
inline constexpr const char* kCommunicationInfoKey = "CommunicationInfo";
inline constexpr const char* kBackupInfoKey = "BackupInfo";
inline constexpr const char* kEtcInfoKey = "EtcInfo";

// Where the settings live. All files lie in the root of the Windows drive; the
// installation defaults lie in the machine root; the default alarm sounds are
// named after the program's own folder.
struct SettingsLocation {
  std::filesystem::path driveRoot;
  std::filesystem::path machineRoot;
  std::string workingFolder;

  std::filesystem::path SettingsFile() const { return driveRoot / kSettingsFileName; }
  std::filesystem::path MDSetFile() const { return driveRoot / kMDSetFileName; }
  std::filesystem::path PtzInfoFile() const { return driveRoot / kPtzInfoFileName; }
};

// The location on this machine (drive map), built afresh at every call.
SettingsLocation CurrentSettingsLocation(std::string working_folder);

struct LoadReport {
  // CommonInfo, CameraInfo, AccountInfo, CommunicationInfo and BackupInfo all read.
  bool complete = false;
  // Records that could not be read and got their default fields.
  std::vector<std::string> defaulted;
  MDSetLoadResult mdset;
  // Out-of-range values that were brought into range.
  std::vector<std::string> sanitized;
  // Result of reading (or creating) the installation defaults, when needed.
  Status installDefaults;
  // EtcInfo was read (it gets no defaults but its retention fix).
  bool etcRead = false;
};

// What ReadSetupInfo does with ring positions at or past the box count.
enum class RingPositions {
  kReset,        // start the ring over at box 0 (one of the changes)
  kLeaveToStore  // kept as read: the recording store refuses them with its own message
};

// Reads CommonInfo, CameraInfo, AccountInfo, ImageboxInfo, CommunicationInfo and
// BackupInfo in this order, stopping at the first that fails; true when all six
// were read. What was read is brought into range (see sanitize.h), ring
// positions as `ring` says; each change made goes to `changes` when given.
bool ReadSetupInfo(SetupRecords& records, const ProfileFile& file, std::vector<std::string>* changes = nullptr,
                   RingPositions ring = RingPositions::kReset);

// The hand-over flag alone, as the programs that do not own the settings keep it.
int ReadAutoExcute(const ProfileFile& file, int default_value);
// Written even on a machine root where nothing is yet (the file's folder is
// made): the program started next reads why it was started.
Status WriteAutoExcute(ProfileFile& file, int value);

// Loads AutoExcute, every record and VelmarDvrMDSet.dat. A record that cannot be
// read gets its own default fields; records that were read keep their values.
// Afterwards every count and index is brought into range (LoadReport::sanitized).
LoadReport LoadSetupInfo(SetupRecords& records, const SettingsLocation& where);

// Writes AutoExcute and every record in one locked update, and
// VelmarDvrMDSet.dat with it: the motion file's new version is written beside
// it first and put in place only once the update has landed, so that a drive
// without room for either changes neither. Any failure is returned; a motion
// settings file that could not be read at load is left alone and reported.
Status SaveSetupInfo(const SetupRecords& records, const SettingsLocation& where);

// The records as a program loaded them, to tell later what it changed.
struct LoadedSetup {
  std::unique_ptr<SetupRecords> records;  // as loaded: defaults and range fixes made
  std::vector<std::string> notInFile;     // keys the file did not hold whole at load
};
LoadedSetup RememberLoaded(const SetupRecords& records, const LoadReport& report);

// What a program's save did.
struct SaveOutcome {
  Status settings;       // the settings file: every key of the save landed, or none did
  Status motion;         // VelmarDvrMDSet.dat, written only when its record changed and the settings landed
  bool written = false;  // something was written (nothing is when nothing changed)
  bool ok() const { return settings.ok() && motion.ok(); }
  Status status() const;  // both in one message
};

// Several programs share the settings file, so a program writes back only what
// it changed: in one locked update over the file as it is now, the bytes of
// each record of `now` that differ from `loaded` (over the record as the file
// holds it then; the account table account by account, see account_merge.h,
// and then the last administrator row covers every row in use of the table
// as merged), the records the file did not hold at load whole, `sections`
// (the program's own sections) in the same update, and VelmarDvrMDSet.dat
// only when its record changed, put in place only once the update has landed
// (as in SaveSetupInfo). An account added whose ID the file holds already
// (another program added it meanwhile) refuses the whole save: nothing is
// written, and the settings' status has StatusKind::kExists.
// AutoExcute and ImageboxInfo are never written here: the hand-over flag is
// the recorder's and Search's, and the ring state the recorder's and the store
// preparation's, which writes it itself. Nothing changed, nothing written. On
// success `loaded` becomes `now`, so that a later save writes only later
// changes; what failed stays to be written.
SaveOutcome SaveSetupChanges(const SetupRecords& now, LoadedSetup& loaded, const SettingsLocation& where,
                             const ProfileFile::Batch& sections = {});

// The recorder's user console: the same save for AccountInfo and CommonInfo
// alone (not the records whole: Setup may have saved meanwhile). Afterwards
// `now` and `loaded` hold the account table and its last administrator row
// as the file does, another program's accounts included.
Status SaveAccountChanges(SetupRecords& now, LoadedSetup& loaded, const SettingsLocation& where);

}  // namespace dvr
