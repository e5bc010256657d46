#pragma once
// One file or folder of a disc to burn. Folders hold their children in the
// order they are to appear; files name the local file whose bytes they take.
#include <string>
#include <vector>

namespace dvr {

struct IsoItem {
  std::string name;
  bool directory = false;
  std::string sourcePath;  // files only: a local path
  std::vector<IsoItem> children;

  static IsoItem Folder(std::string name) { return {std::move(name), true, {}, {}}; }
  static IsoItem File(std::string name, std::string source) { return {std::move(name), false, std::move(source), {}}; }
};

}  // namespace dvr
