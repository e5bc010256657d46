#include "settings/setup_store.h"

#include <algorithm>
#include <cstring>

#include "base/atomic_file.h"
#include "profile/profile_file.h"
#include "settings/account_merge.h"
#include "settings/install_defaults.h"
#include "settings/login_match.h"
#include "settings/sanitize.h"
#include "settings/setup_defaults.h"

namespace dvr {

namespace {

bool Get(const ProfileFile& file, const char* key, void* data, size_t size) {
  return file.GetStruct(kSetupSection, key, data, size);
}

}  // namespace

bool ReadSetupInfo(SetupRecords& r, const ProfileFile& file, std::vector<std::string>* changes,
                   RingPositions ring) {
  const bool all = Get(file, kCommonInfoKey, &r.common, sizeof r.common) &&
                   Get(file, kCameraInfoKey, r.camera, sizeof r.camera) &&
                   Get(file, kAccountInfoKey, r.account, sizeof r.account) &&
                   Get(file, kImageboxInfoKey, &r.imagebox, sizeof r.imagebox) &&
                   Get(file, kCommunicationInfoKey, r.communication, sizeof r.communication) &&
                   Get(file, kBackupInfoKey, &r.backup, sizeof r.backup);
  // Sanitize's records, the ring positions only when asked.
  std::vector<std::string> made = SanitizeCommonInfo(r.common);
  auto append = [&made](std::vector<std::string> more) { made.insert(made.end(), more.begin(), more.end()); };
  append(SanitizeCameraInfo(r.camera));
  if (ring == RingPositions::kReset) append(SanitizeImageboxInfo(r.imagebox));
  append(SanitizeCommunicationInfo(r.communication));
  append(SanitizeMDSetInfo(r.mdset));
  if (changes) *changes = std::move(made);
  return all;
}

int ReadAutoExcute(const ProfileFile& file, int default_value) {
  return file.GetInt(kSetupSection, kAutoExcuteKey, default_value);
}

Status WriteAutoExcute(ProfileFile& file, int value) {
  ProfileFile::Batch batch;
  batch.SetInt(kSetupSection, kAutoExcuteKey, value);
  return file.ApplyMakingFolder(batch);
}

LoadReport LoadSetupInfo(SetupRecords& r, const SettingsLocation& where) {
  LoadReport report;
  ProfileFile file(where.SettingsFile());
  r.autoExcute = ReadAutoExcute(file, 0);

  const bool common = Get(file, kCommonInfoKey, &r.common, sizeof r.common);
  const bool camera = Get(file, kCameraInfoKey, r.camera, sizeof r.camera);
  const bool account = Get(file, kAccountInfoKey, r.account, sizeof r.account);
  Get(file, kImageboxInfoKey, &r.imagebox, sizeof r.imagebox);  // stays zero until prepared
  const bool communication = Get(file, kCommunicationInfoKey, r.communication, sizeof r.communication);
  const bool backup = Get(file, kBackupInfoKey, &r.backup, sizeof r.backup);
  report.etcRead = Get(file, kEtcInfoKey, &r.etc, sizeof r.etc);

  if (r.etc.logDays == 0) {
    r.etc.logDays = 30;
    r.etc.audioMode = 1;
  }

  report.mdset = LoadMDSetFile(where.MDSetFile(), r.mdset, where.workingFolder);
  r.mdsetLoaded = report.mdset.kind != MDSetLoadKind::kFailed;

  if (!common) {
    ApplyCommonDefaults(r.common);
    report.defaulted.emplace_back(kCommonInfoKey);
  }
  if (!camera) {
    ApplyCameraDefaults(r.camera);
    report.defaulted.emplace_back(kCameraInfoKey);
  }
  if (!account) {
    InstallDefaults install = LoadInstallDefaults(where.machineRoot, &report.installDefaults);
    ApplyAccountDefaults(r.account, install);
    report.defaulted.emplace_back(kAccountInfoKey);
  }
  if (!communication) {
    ApplyCommunicationDefaults(r.communication);
    report.defaulted.emplace_back(kCommunicationInfoKey);
  }
  if (!backup) {
    ApplyBackupDefaults(r.backup);
    report.defaulted.emplace_back(kBackupInfoKey);
  }
  report.complete = common && camera && account && communication && backup;
  report.sanitized = Sanitize(r);
  return report;
}

namespace {

// Joins two results of one save into one.
Status Both(const Status& settings, const Status& motion) {
  if (settings.ok()) return motion;
  if (motion.ok()) return settings;
  return Status::Error(settings.message() + "; " + motion.message());
}

Status MotionNotRead(const SettingsLocation& where) {
  return Status::Error(where.MDSetFile().string() + " was not saved: it could not be read when the settings were loaded");
}

// One save of the settings update and, when `mdset` is given, the motion
// settings file: the file's new version is written beside it first, then the
// update is applied, and the new version is put in place only once the update
// has landed. A drive without room for either thus changes neither.
SaveOutcome SaveWithMotion(const ProfileFile::Batch& batch, const SettingsLocation& where, const MDSetInfo* mdset) {
  SaveOutcome out;
  StagedFile motion(where.MDSetFile());
  if (mdset) {
    if (Status s = motion.Write(mdset, sizeof *mdset); !s) {
      out.motion = s;
      out.settings = Status::Error("The settings were not saved");
      return out;
    }
  }
  out.settings = ProfileFile(where.SettingsFile()).Apply(batch);
  if (!mdset) return out;
  if (!out.settings.ok())
    out.motion = Status::Error(where.MDSetFile().string() + " was not saved either");
  else
    out.motion = motion.Commit();
  return out;
}

}  // namespace

Status SaveSetupInfo(const SetupRecords& r, const SettingsLocation& where) {
  ProfileFile::Batch batch;
  batch.SetInt(kSetupSection, kAutoExcuteKey, r.autoExcute);
  batch.SetStruct(kSetupSection, kCommonInfoKey, &r.common, sizeof r.common);
  batch.SetStruct(kSetupSection, kCameraInfoKey, r.camera, sizeof r.camera);
  batch.SetStruct(kSetupSection, kAccountInfoKey, r.account, sizeof r.account);
  batch.SetStruct(kSetupSection, kImageboxInfoKey, &r.imagebox, sizeof r.imagebox);
  batch.SetStruct(kSetupSection, kCommunicationInfoKey, r.communication, sizeof r.communication);
  batch.SetStruct(kSetupSection, kBackupInfoKey, &r.backup, sizeof r.backup);
  batch.SetStruct(kSetupSection, kEtcInfoKey, &r.etc, sizeof r.etc);
  SaveOutcome saved = SaveWithMotion(batch, where, r.mdsetLoaded ? &r.mdset : nullptr);
  if (!r.mdsetLoaded) saved.motion = MotionNotRead(where);
  return saved.status();
}

LoadedSetup RememberLoaded(const SetupRecords& records, const LoadReport& report) {
  LoadedSetup loaded{std::make_unique<SetupRecords>(records), report.defaulted};
  if (!report.etcRead) loaded.notInFile.emplace_back(kEtcInfoKey);
  return loaded;
}

Status SaveOutcome::status() const { return Both(settings, motion); }

namespace {

// The records each kind of save writes back.
enum class SavedRecords {
  kSetup,     // every record Setup edits, and the motion settings file
  kAccounts,  // the user console's AccountInfo and CommonInfo
};

// The one save of what a program changed (see SaveSetupChanges). With
// `adopt`, the account table and its last row as written go there.
SaveOutcome SaveChanges(const SetupRecords& now, LoadedSetup& loaded, const SettingsLocation& where,
                        SavedRecords which, const ProfileFile::Batch& sections, SetupRecords* adopt) {
  if (!loaded.records) return SaveOutcome{.settings = Status::Error("The settings were not loaded: nothing is saved")};
  const SetupRecords& was = *loaded.records;
  const bool setup = which == SavedRecords::kSetup;
  const auto unread = [&](const char* key) {
    return std::find(loaded.notInFile.begin(), loaded.notInFile.end(), key) != loaded.notInFile.end();
  };
  ProfileFile::Batch batch;
  const auto put = [&](const char* key, const void* data, const void* before, size_t size) {
    if (unread(key)) batch.SetStruct(kSetupSection, key, data, size);
    else if (std::memcmp(data, before, size) != 0) batch.MergeStruct(kSetupSection, key, data, before, size);
  };
  put(kCommonInfoKey, &now.common, &was.common, sizeof now.common);
  if (setup) {
    put(kCameraInfoKey, now.camera, was.camera, sizeof now.camera);
    put(kCommunicationInfoKey, now.communication, was.communication, sizeof now.communication);
    put(kBackupInfoKey, &now.backup, &was.backup, sizeof now.backup);
    put(kEtcInfoKey, &now.etc, &was.etc, sizeof now.etc);
  }
  // The account table is merged account by account, over the table as the
  // file holds it under the lock; the last administrator row then covers
  // every row in use of the table as merged.
  auto held = std::make_unique<SetupRecords>();
  bool accountsWritten = false;
  if (unread(kAccountInfoKey) || std::memcmp(now.account, was.account, sizeof now.account) != 0) {
    const bool whole = unread(kAccountInfoKey);
    batch.Then([&, whole](ProfileFile::Pending& file) {
      SetupRecords& r = *held;
      if (whole || !file.GetStruct(kSetupSection, kAccountInfoKey, r.account, sizeof r.account)) {
        std::memcpy(r.account, now.account, sizeof r.account);
      } else if (!MergeAccountChanges(r.account, now.account, was.account)) {
        file.Refuse(Status::Error("An account added here has an ID the settings file holds already: nothing was saved",
                                  StatusKind::kExists));
        return;
      }
      file.SetStruct(kSetupSection, kAccountInfoKey, r.account, sizeof r.account);
      if (!file.GetStruct(kSetupSection, kCommonInfoKey, &r.common, sizeof r.common)) r.common = now.common;
      r.common.lastAdminRow = LastAdministratorRow(r.account);
      file.SetStruct(kSetupSection, kCommonInfoKey, &r.common, sizeof r.common);
      accountsWritten = true;
    });
  }
  batch.Append(sections);
  // The motion settings file goes with the update: written only when it landed.
  const bool motionChanged = setup && std::memcmp(&now.mdset, &was.mdset, sizeof now.mdset) != 0;
  SaveOutcome out = SaveWithMotion(batch, where, motionChanged && now.mdsetLoaded ? &now.mdset : nullptr);
  out.written = !batch.empty() || motionChanged;
  if (motionChanged && !now.mdsetLoaded) out.motion = MotionNotRead(where);
  // What was written is the new starting point; what failed stays to be written.
  if (out.settings.ok()) {
    SetupRecords& base = *loaded.records;
    base.common = now.common;
    std::memcpy(base.account, now.account, sizeof base.account);
    if (setup) {
      std::memcpy(base.camera, now.camera, sizeof base.camera);
      std::memcpy(base.communication, now.communication, sizeof base.communication);
      base.backup = now.backup;
      base.etc = now.etc;
      loaded.notInFile.clear();
    } else {
      std::erase(loaded.notInFile, std::string(kAccountInfoKey));
      std::erase(loaded.notInFile, std::string(kCommonInfoKey));
    }
    if (adopt && accountsWritten) {
      // The table and its last row as the file holds them now, in memory and
      // as the starting point alike.
      std::memcpy(adopt->account, held->account, sizeof adopt->account);
      adopt->common.lastAdminRow = held->common.lastAdminRow;
      std::memcpy(base.account, held->account, sizeof base.account);
      base.common.lastAdminRow = held->common.lastAdminRow;
    }
  }
  if (setup && out.motion.ok()) loaded.records->mdset = now.mdset;
  return out;
}

}  // namespace

SaveOutcome SaveSetupChanges(const SetupRecords& now, LoadedSetup& loaded, const SettingsLocation& where,
                             const ProfileFile::Batch& sections) {
  return SaveChanges(now, loaded, where, SavedRecords::kSetup, sections, nullptr);
}

Status SaveAccountChanges(SetupRecords& now, LoadedSetup& loaded, const SettingsLocation& where) {
  return SaveChanges(now, loaded, where, SavedRecords::kAccounts, {}, &now).status();
}

}  // namespace dvr
