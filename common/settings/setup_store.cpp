#include "settings/setup_store.h"

#include "profile/profile_file.h"
#include "settings/install_defaults.h"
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
  return file.WriteInt(kSetupSection, kAutoExcuteKey, value);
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
  Get(file, kEtcInfoKey, &r.etc, sizeof r.etc);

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

Status SaveSetupInfo(const SetupRecords& r, const SettingsLocation& where) {
  ProfileFile file(where.SettingsFile());
  ProfileFile::Batch batch;
  batch.SetInt(kSetupSection, kAutoExcuteKey, r.autoExcute);
  batch.SetStruct(kSetupSection, kCommonInfoKey, &r.common, sizeof r.common);
  batch.SetStruct(kSetupSection, kCameraInfoKey, r.camera, sizeof r.camera);
  batch.SetStruct(kSetupSection, kAccountInfoKey, r.account, sizeof r.account);
  batch.SetStruct(kSetupSection, kImageboxInfoKey, &r.imagebox, sizeof r.imagebox);
  batch.SetStruct(kSetupSection, kCommunicationInfoKey, r.communication, sizeof r.communication);
  batch.SetStruct(kSetupSection, kBackupInfoKey, &r.backup, sizeof r.backup);
  batch.SetStruct(kSetupSection, kEtcInfoKey, &r.etc, sizeof r.etc);
  Status settings = file.Apply(batch);

  Status motion = r.mdsetLoaded
                      ? SaveMDSetFile(where.MDSetFile(), r.mdset)
                      : Status::Error(where.MDSetFile().string() +
                                      " was not saved: it could not be read when the settings were loaded");
  if (settings.ok()) return motion;
  if (motion.ok()) return settings;
  return Status::Error(settings.message() + "; " + motion.message());
}

}  // namespace dvr
