#pragma once
// The TV-out board's colour file "ZEPCOLORINFO.INI" in the root of the
// Windows drive: five values per camera, created with defaults when missing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace dvr::console {

// The profile reader of the colour file.
class CIniFile {
 public:
  static constexpr int kFailure = 0;
  static constexpr int kSuccess = 1;

  static bool FileExists(const std::filesystem::path& path);
  int WriteString(const char* section, const char* key, const char* text, const std::filesystem::path& path) const;
  // Text read into `buffer` (at most size - 1 bytes, the default "ERROR" for a
  // missing key): kFailure when five characters came back, else kSuccess.
  int ReadValue(const char* section, const char* key, const std::filesystem::path& path, char* buffer,
                size_t size) const;
  // Integer read: the number, or kFailure (0) when missing.
  int ReadValue(const char* section, const char* key, const std::filesystem::path& path) const;
};

inline constexpr const char* kColourFileName = "ZEPCOLORINFO.INI";
std::filesystem::path ColourFilePath();

// Value kinds 1-5 (the board wrapper's numbering) and their keys and defaults.
const char* ColourKey(int kind);  // nullptr outside 1-5
int ColourDefault(int kind);
std::string ColourSection(int camera);  // camera 0-15 -> "ZEPCOLORCAM01".."16"

struct TvOutColours {
  uint8_t value[5] = {};  // kinds 1-5
};

// Brightness and hue are read as text (so negative values survive); the
// other three as integers (a missing or negative one gives 0).
TvOutColours ReadTvOutColors(const CIniFile& ini, const std::filesystem::path& path, int camera);
// Kinds outside 1-5 are ignored.
void WriteTvOutColor(const CIniFile& ini, const std::filesystem::path& path, int kind, int value, int camera);

// First-tick set-up: reads the file, or writes the defaults for 16 cameras,
// and hands every value to `apply` (kind, camera, value) in kind order.
using ApplyColour = std::function<void(int kind, int camera, uint8_t value)>;
void LoadOrCreateTvOutColours(const CIniFile& ini, const std::filesystem::path& path, const ApplyColour& apply);

}  // namespace dvr::console
