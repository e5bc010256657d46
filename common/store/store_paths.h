#pragma once
// Where the store's files live. The store forms the Windows-style names the
// other programs use ("D:\Imagebox\IMG00003.BOX", "C:\total.inx") and maps
// them through this interface, so tests can point it anywhere.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/records.h"

namespace dvr {

class StorePathMap {
 public:
  virtual ~StorePathMap() = default;
  // "X:\a\b" -> a local path; existing components match case-insensitively.
  // Empty for a path that cannot be mapped.
  virtual std::filesystem::path Map(std::string_view windows_path) const = 0;
  // Letter of the Windows drive, which holds total.inx and Imagebox.inx.
  virtual char WindowsDrive() const { return 'C'; }
};

// Drive X: is the folder <root>/drives/X of a machine root (the programs pass
// the machine root of the drive map; tests pass a temporary folder). Existing
// components are matched case-insensitively, so "Total.Inx" finds total.inx.
class DirectoryStorePaths final : public StorePathMap {
 public:
  explicit DirectoryStorePaths(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path Map(std::string_view windows_path) const override;

 private:
  std::filesystem::path root_;
};

// The Windows-style names of one box.
struct BoxNames {
  std::string data;   // "X:\Imagebox\IMG%05d.BOX"
  std::string index;  // ".IDX"
  std::string mirror; // ".DIM"
  std::string audioFolder;  // "X:\Imagebox\%05d"
};
BoxNames NamesOfBox(BoxListEntry entry);
std::string CatalogName(char windows_drive);  // "C:\total.inx"
std::string BoxListName(char windows_drive);  // "C:\Imagebox.inx"
std::string SettingsName(char windows_drive); // "C:\VelmarDvrSet.ini"

}  // namespace dvr
