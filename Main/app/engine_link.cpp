/*
 * Hands the ring state's bytes to ProfileFile, so ImageboxInfo's layout shapes what is stored.
 */
#include "engine_link.h"

#include "profile/profile_file.h"

namespace dvr::recorder {

Status SettingsRingFile::Save(const ImageboxInfo& info) {
  ProfileFile f(file_);
  return f.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info);
}

}  // namespace dvr::recorder
