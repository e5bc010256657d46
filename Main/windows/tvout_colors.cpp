/*
 * Keeps the TV-out colour values in an INI file and passes them on to a callback. CIniFile does
 * single reads and writes through ProfileFile, and the free functions turn a camera and a value
 * kind into its section and key. Loading either reads an existing file or writes a full set of
 * defaults, and in both cases the callback gets five values for each of 16 cameras.
 */
#include "tvout_colors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "drives/drive_map.h"
#include "profile/profile_file.h"

namespace dvr::console {

namespace {

// Indexed by kind - 1, in step with kDefaults; a change of order in one needs the same in the
// other.
constexpr const char* kKeys[5] = {"BRIGHTNESS", "CONTRAST", "HUE", "SATURATIONV", "SATURATIONU"};
constexpr int kDefaults[5] = {0, 42, 0, 88, 88};
// GetInt returns this number for a missing key. It lies outside 0-255, so no value that fits a
// colour byte can be mistaken for it.
constexpr int kMissingInt = 1004;

}  // namespace

// The error_code form does not throw; a path that cannot be examined counts as not existing.
bool CIniFile::FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

int CIniFile::WriteString(const char* section, const char* key, const char* text,
                          const std::filesystem::path& path) const {
  if (!section || !key || !text || path.empty()) return kFailure;
  ProfileFile file(path);
  return file.WriteString(section, key, text) ? kSuccess : kFailure;
}

int CIniFile::ReadValue(const char* section, const char* key, const std::filesystem::path& path, char* buffer,
                        size_t size) const {
  // A size of 0 must be refused here, since size - 1 below would wrap round to a huge count.
  if (!section || !key || path.empty() || !buffer || size == 0) return kFailure;
  std::optional<std::string> found = ProfileFile(path).GetString(section, key);
  // A missing key reads the default text "ERROR" (cut to the buffer).
  std::string value = found.value_or("ERROR");
  // Leaves room for the closing zero: a buffer of 9 takes at most 8 characters. The buffer is
  // filled even when kFailure is returned.
  size_t n = std::min(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  // As the profile read is judged: five characters back means the default
  // came back (a stored five-character text reads the same way).
  return n == 5 ? kFailure : kSuccess;
}

// A stored 0 and a missing key both come back as 0.
int CIniFile::ReadValue(const char* section, const char* key, const std::filesystem::path& path) const {
  if (!section || !key || path.empty()) return kFailure;
  int v = ProfileFile(path).GetInt(section, key, kMissingInt);
  return v == kMissingInt ? kFailure : v;
}

std::filesystem::path ColourFilePath() { return FindNoCase(WindowsDriveRoot(), kColourFileName); }

const char* ColourKey(int kind) { return kind >= 1 && kind <= 5 ? kKeys[kind - 1] : nullptr; }
int ColourDefault(int kind) { return kind >= 1 && kind <= 5 ? kDefaults[kind - 1] : 0; }

std::string ColourSection(int camera) {
  // Camera numbers start at 0 and section numbers at 1; the name takes 13 characters for cameras
  // 0-15.
  char buf[24];
  std::snprintf(buf, sizeof buf, "ZEPCOLORCAM%02d", camera + 1);
  return buf;
}

TvOutColours ReadTvOutColors(const CIniFile& ini, const std::filesystem::path& path, int camera) {
  const std::string section = ColourSection(camera);
  TvOutColours c;
  for (int kind = 1; kind <= 5; ++kind) {
    int v = 0;
    if (kind == 1 || kind == 3) {
      char text[9] = {};
      // Zeroed first, so atoi has a terminated string even if the read returns early. The result
      // code can be ignored because the text alone decides the value.
      ini.ReadValue(section.c_str(), ColourKey(kind), path, text, sizeof text);
      v = std::atoi(text);  // "ERROR" reads 0
    } else {
      v = ini.ReadValue(section.c_str(), ColourKey(kind), path);
      if (v < 0) v = 0;
    }
    // The cast keeps the low eight bits: a brightness of -5 is passed on as 251, which is -5 again
    // when taken as a signed byte.
    c.value[kind - 1] = static_cast<uint8_t>(v);
  }
  return c;
}

void WriteTvOutColor(const CIniFile& ini, const std::filesystem::path& path, int kind, int value, int camera) {
  const char* key = ColourKey(kind);
  if (!key) return;
  ini.WriteString(ColourSection(camera).c_str(), key, std::to_string(value).c_str(), path);
}

void LoadOrCreateTvOutColours(const CIniFile& ini, const std::filesystem::path& path, const ApplyColour& apply) {
  // Defaults are used when the file as a whole is absent. In an existing file a missing key is
  // applied as 0, so a missing CONTRAST gives 0 and not 42.
  if (CIniFile::FileExists(path)) {
    for (int camera = 0; camera < 16; ++camera) {
      TvOutColours c = ReadTvOutColors(ini, path, camera);
      for (int kind = 1; kind <= 5; ++kind) apply(kind, camera, c.value[kind - 1]);
    }
    return;
  }
  // One update for the whole default file.
  ProfileFile file(path);
  ProfileFile::Batch batch;
  for (int camera = 0; camera < 16; ++camera)
    for (int kind = 1; kind <= 5; ++kind)
      batch.SetString(ColourSection(camera), ColourKey(kind), std::to_string(ColourDefault(kind)));
  file.Apply(batch);
  // The values come from the table and not from the new file, so they are applied whatever became
  // of the write.
  for (int camera = 0; camera < 16; ++camera)
    for (int kind = 1; kind <= 5; ++kind) apply(kind, camera, static_cast<uint8_t>(ColourDefault(kind)));
}

}  // namespace dvr::console
