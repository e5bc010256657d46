#pragma once
// What both backup dialogs of the search program share: the store's paths,
// the settings file, the clock, the drive table built once per run and the
// program's one CD writer.
#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "cd_writer.h"
#include "drive_table.h"
#include "store/store_paths.h"

namespace dvr::backup {

struct BackupContext {
  const StorePathMap& paths;
  std::filesystem::path settingsFile;
  Clock& clock;
  const DrivePlatform& drives;
  CdEngineFactory engine = MachineCdEngine;
  DriveTable driveTable{};
  CCDWriter writer{engine};

  BackupContext(const StorePathMap& p, std::filesystem::path settings, Clock& c, const DrivePlatform& d,
                CdEngineFactory e = MachineCdEngine)
      : paths(p), settingsFile(std::move(settings)), clock(c), drives(d), engine(std::move(e)), writer(engine) {}
};

}  // namespace dvr::backup
