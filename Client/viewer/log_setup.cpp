/*
 * Loads and saves the alarm notification settings through the settings file and filters the sound
 * files offered for them, with loading and saving sharing one section, one set of keys and one
 * path limit.
 */
#include "viewer/log_setup.h"

#include "profile/profile_file.h"

namespace dvr::client {
namespace {
constexpr const char* kSection = "CLIENT_LOGSETUP";
constexpr const char* kSoundKey = "WARNINIG SOUND FILE NAME";  // the key is spelled so
constexpr size_t kPathMax = 259;
}  // namespace

LogSettings LoadLogSettings(const std::filesystem::path& settingsFile, const std::string& defaultSound) {
  ProfileFile f(settingsFile);
  LogSettings s;
  s.oneChannel = f.GetInt(kSection, "ONECHANNEL", 0);
  s.warningSound = f.GetInt(kSection, "WARNINGSOUND", 0);
  s.viewText = f.GetInt(kSection, "VIEWTEXT", 0);
  // The default stands in only when the key is absent, and it is cut to 259 bytes just like a
  // stored path.
  s.soundFile = f.GetString(kSection, kSoundKey).value_or(defaultSound);
  if (s.soundFile.size() > kPathMax) s.soundFile.resize(kPathMax);
  return s;
}

Status SaveLogSettings(const std::filesystem::path& settingsFile, const LogSettings& s) {
  ProfileFile::Batch b;
  b.SetInt(kSection, "ONECHANNEL", s.oneChannel);
  b.SetInt(kSection, "WARNINGSOUND", s.warningSound);
  b.SetInt(kSection, "VIEWTEXT", s.viewText);
  b.SetString(kSection, kSoundKey, s.soundFile.substr(0, kPathMax));
  return ProfileFile(settingsFile).ApplyMakingFolder(b);
}

// The comparison is exact, so "bell.wav" passes while "bell.Wav" does not.
bool AcceptSoundFile(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext == ".WAV" || ext == ".wav";
}

}  // namespace dvr::client
