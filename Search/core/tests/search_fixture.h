#pragma once
// A machine root with the settings and store files the search program reads,
// written directly in their stored layouts.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "drives/test_root.h"
#include "search_model.h"
#include "search_setup.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::search::testing {

IdxEntry Entry(int year, int month, int day, int hour, int minute, int second, int ms, int camera,
               uint8_t events = 0x01);

// One box of the store.
struct StoredBox {
  char drive = 'D';
  uint32_t number = 0;
  std::vector<IdxEntry> entries;
  uint32_t audioMask = 0;  // cameras with sound
  bool recording = false;  // its summary record is zero (the box being recorded)
  bool writeIndex = true;  // false: no .IDX on disk
};

class SearchRoot {
 public:
  SearchRoot();
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path Drive(char letter) const { return root_.path() / "drives" / std::string(1, letter); }
  const StorePathMap& paths() const { return paths_; }
  SettingsLocation where() const;

  // Settings: AutoExcute (unless -1: the key is left out), CommonInfo,
  // ImageboxInfo with `boxes`, EtcInfo and BackupInfo.
  void WriteSettings(int auto_excute, uint32_t boxes, uint32_t current_box = 0);
  // Writes the boxes' index files, Imagebox.inx and total.inx.
  void WriteStore(const std::vector<StoredBox>& boxes);
  // The index file of a box as the recorder leaves it.
  void WriteIndex(const StoredBox& box);
  std::string AutoExcute() const;

 private:
  dvr::testing::ScopedMachineRoot root_;
  DirectoryStorePaths paths_;
};

// A view that records what the model asks of it.
class RecordingView final : public SearchView {
 public:
  struct Shown {
    std::string text, caption;
    MessageIcon icon;
  };
  void Message(const std::string& text, const std::string& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  void Changed(unsigned parts) override { changed |= parts; }
  void SetWaitCursor(bool) override {}
  void EndDialog(int result) override { ended = result; }
  void Log(const std::string& text) override { logs.push_back(text); }

  std::vector<Shown> messages;
  std::vector<std::string> logs;
  unsigned changed = 0;
  int ended = 0;
};

}  // namespace dvr::search::testing
