/*
 * Forms the Windows-style names of the store's files from drive letters and box list entries, and
 * maps such names to local paths under a root folder.
 */
#include "store/store_paths.h"

#include <cstdio>

#include "drives/drive_map.h"

namespace dvr {

namespace fs = std::filesystem;

fs::path DirectoryStorePaths::Map(std::string_view text) const {
  return MapWindowsPathUnder(root_, text);
}

BoxNames NamesOfBox(BoxListEntry entry) {
  char letter = BoxDriveLetter(entry);
  unsigned n = BoxNumber(entry);
  // Entry 0x01000003 is drive C, box 3, so its data file is IMG00003.BOX. Five digits are a
  // minimum: the largest 20-bit number, 1048575, takes seven and still fits.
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
