#include "store/store_paths.h"

#include <strings.h>

#include <cstdio>
#include <vector>

namespace dvr {

namespace fs = std::filesystem;

namespace {

fs::path FindNoCaseIn(const fs::path& dir, std::string_view name) {
  fs::path exact = dir / std::string(name);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string found = it->path().filename().string();
    if (found.size() == name.size() && ::strncasecmp(found.c_str(), name.data(), name.size()) == 0)
      return it->path();
  }
  return exact;
}

}  // namespace

fs::path DirectoryStorePaths::DriveDir(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return {};
  return root_ / "drives" / std::string(1, letter);
}

fs::path DirectoryStorePaths::Map(std::string_view text) const {
  if (text.size() < 3 || text[1] != ':' || (text[2] != '\\' && text[2] != '/')) return {};
  fs::path out = DriveDir(text[0]);
  if (out.empty() || text.find('\0') != std::string_view::npos) return {};
  std::string_view rest = text.substr(3);
  bool exists = true;
  std::error_code ec;
  while (!rest.empty()) {
    size_t sep = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};  // never leave the drive
    if (exists) {
      out = FindNoCaseIn(out, part);
      exists = fs::is_directory(out, ec);
    } else {
      out /= std::string(part);
    }
  }
  return out;
}

BoxNames NamesOfBox(BoxListEntry entry) {
  char letter = BoxDriveLetter(entry);
  unsigned n = BoxNumber(entry);
  char buf[64];
  BoxNames names;
  std::snprintf(buf, sizeof buf, "%c:\\Imagebox\\IMG%05u.BOX", letter, n);
  names.data = buf;
  std::snprintf(buf, sizeof buf, "%c:\\Imagebox\\IMG%05u.IDX", letter, n);
  names.index = buf;
  std::snprintf(buf, sizeof buf, "%c:\\Imagebox\\IMG%05u.DIM", letter, n);
  names.mirror = buf;
  std::snprintf(buf, sizeof buf, "%c:\\Imagebox\\%05u", letter, n);
  names.audioFolder = buf;
  return names;
}

std::string CatalogName(char d) { return std::string(1, d) + ":\\total.inx"; }
std::string BoxListName(char d) { return std::string(1, d) + ":\\Imagebox.inx"; }
std::string SettingsName(char d) { return std::string(1, d) + ":\\VelmarDvrSet.ini"; }

}  // namespace dvr
