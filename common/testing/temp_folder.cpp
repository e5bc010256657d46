/*
 * Makes a uniquely named folder through mkdtemp, which overwrites the six X's of tmpl in place;
 * either failure gives an empty path.
 */
#include "testing/temp_folder.h"

#include <stdlib.h>

#include <string>

namespace dvr::testing {

std::filesystem::path NewTempFolder(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::string tmpl = (base / (std::string(prefix) + "_XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

}  // namespace dvr::testing
