/*
 * Turns the flat backup list into the folder tree to burn. Files are gathered per drive folder
 * into two lists, audio folders and box files, and close_folder moves both into the tree when the
 * drive changes and once more at the end. The running flag is read before each file and after the
 * last.
 */
#include "cd_listing.h"

#include <cstdio>
#include <set>

#include "backup_folder.h"

namespace dvr::backup {

namespace {

std::string FreshFolderName(char drive, Clock& clock, const std::set<std::string>& taken) {
  std::string name = BackupFolderName(drive, clock.LocalTime());
  const int64_t started = clock.NowMs();
  // The wait is limited to 5000 ms, so a clock that stands still cannot hold up the listing for
  // good.
  while (taken.count(name) && clock.NowMs() - started < 5000) {
    clock.SleepMs(20);
    name = BackupFolderName(drive, clock.LocalTime());
  }
  return name;
}

}  // namespace

std::optional<IsoItem> ListCdTree(const StorePathMap& paths, const std::vector<BackupFile>& files, Clock& clock,
                                  const std::atomic<bool>& running) {
  IsoItem root = IsoItem::Folder("back");
  std::set<std::string> taken;
  // Per folder: its audio folders first, then its box files.
  std::vector<IsoItem> audio, boxFiles;
  auto close_folder = [&] {
    // The first drive calls this before any folder exists.
    if (root.children.empty()) return;
    IsoItem& folder = root.children.back();
    for (auto* part : {&audio, &boxFiles})
      for (IsoItem& item : *part) folder.children.push_back(std::move(item));
    audio.clear();
    boxFiles.clear();
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (!running.load()) return std::nullopt;
    const BackupFile& f = files[i];
    // Drives are compared with the previous file's alone, so the order D, E, D makes three
    // folders.
    if (i == 0 || f.drive != files[i - 1].drive) {
      close_folder();
      std::string name = FreshFolderName(f.drive, clock, taken);
      taken.insert(name);
      root.children.push_back(IsoItem::Folder(name));
    }
    std::string source = paths.Map(f.path).string();
    if (f.audio) {
      char box[16];
      std::snprintf(box, sizeof box, "%05u", f.box);
      // A box's audio files share a folder as long as they follow each other in the list: box 12
      // opens "00012" and its next file finds that name at the back.
      if (audio.empty() || audio.back().name != box) audio.push_back(IsoItem::Folder(box));
      audio.back().children.push_back(IsoItem::File(f.name, source));
    } else {
      boxFiles.push_back(IsoItem::File(f.name, source));
    }
  }
  close_folder();
  if (!running.load()) return std::nullopt;
  return root;
}

}  // namespace dvr::backup
