#pragma once
// The notification settings of the viewer (section "CLIENT_LOGSETUP" of the
// shared settings file): switch the view to an alarm's camera, sound an
// alarm, write event lines, and the alarm's sound file.
#include <filesystem>
#include <string>

#include "base/status.h"

namespace dvr::client {

struct LogSettings {
  int oneChannel = 0;
  int warningSound = 0;
  int viewText = 0;
  std::string soundFile;
};

// Missing keys read as 0, and the sound file as `defaultSound`.
LogSettings LoadLogSettings(const std::filesystem::path& settingsFile, const std::string& defaultSound);
Status SaveLogSettings(const std::filesystem::path& settingsFile, const LogSettings& s);
// The chooser takes a file only when its extension is "WAV" or "wav".
bool AcceptSoundFile(const std::string& path);

}  // namespace dvr::client
