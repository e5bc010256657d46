/*
 * Supplies the first account texts from a profile file, or from built-in values when that file
 * does not exist, in which case it is also created from them. Writing and reading loop over one
 * table of key names and members, so both handle the same keys.
 */
#include "settings/install_defaults.h"

#include <string>
#include <system_error>

#include "profile/profile_file.h"

namespace dvr {

namespace {
constexpr const char* kSection = "Accounts";

struct Key {
  const char* name;
  std::string InstallDefaults::*field;
};
// A new text needs a row here, or it is neither written nor read.
constexpr Key kKeys[] = {
    {"AdminId", &InstallDefaults::adminId},
    {"AdminPassword", &InstallDefaults::adminPassword},
    {"AdminName", &InstallDefaults::adminName},
    {"UserId", &InstallDefaults::userId},
    {"UserPassword", &InstallDefaults::userPassword},
};
}  // namespace

InstallDefaults FactoryInstallDefaults() {
  return InstallDefaults{"kwaxo", "kwaxo", "Administrator", "pemb", "pemb"};
}

InstallDefaults LoadInstallDefaults(const std::filesystem::path& root, Status* status) {
  const InstallDefaults factory = FactoryInstallDefaults();
  ProfileFile file(root / kInstallDefaultsFile);
  std::error_code ec;
  if (!std::filesystem::exists(file.path(), ec)) {
    std::filesystem::create_directories(root, ec);
    ProfileFile::Batch batch;
    for (const Key& k : kKeys) batch.SetString(kSection, k.name, factory.*k.field);
    Status s = file.Apply(batch);
    if (status) *status = s;
    return factory;
  }
  // Starting from the built-in values lets a key absent from the file keep its default.
  InstallDefaults out = factory;
  for (const Key& k : kKeys) {
    if (auto v = file.GetString(kSection, k.name)) out.*k.field = *v;
  }
  if (status) *status = Status::Ok();
  return out;
}

}  // namespace dvr
