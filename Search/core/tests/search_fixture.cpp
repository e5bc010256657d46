/*
 * Builds on disk the settings and store files that tests then load, by writing whole structs as
 * raw bytes. WriteSettings fills one section of the settings file, while WriteStore writes the box
 * list and the summary to drive C and calls WriteIndex for the boxes that want an index file, each
 * on its own drive. The list and the summary are rewritten whole on each call, so a test that
 * changes one box passes all the boxes again.
 */
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "profile/profile_file.h"
#include "settings/setup_store.h"

namespace dvr::search::testing {

namespace fs = std::filesystem;

IdxEntry Entry(int year, int month, int day, int hour, int minute, int second, int ms, int camera, uint8_t events) {
  IdxEntry e{};
  // The zero is the day of the week, which SYSTEMTIME keeps between month and day; it is not
  // worked out here.
  e.time = {uint16_t(year), uint16_t(month), 0, uint16_t(day), uint16_t(hour), uint16_t(minute), uint16_t(second),
            uint16_t(ms)};
  e.camera = uint8_t(camera);
  e.events = events;
  e.width = 352;
  e.height = 240;
  e.recordLength = 200;
  return e;
}

// paths_ is built from root_, so root_ must stay declared first in the class.
SearchRoot::SearchRoot() : paths_(root_.path()) {}

SettingsLocation SearchRoot::where() const {
  return SettingsLocation{root_.path() / "drives" / "C", root_.path(), "Search"};
}

// A failed ASSERT leaves this function only; the calling test is marked failed but runs on.
void SearchRoot::WriteSettings(int auto_excute, uint32_t boxes, uint32_t current_box) {
  ProfileFile f(where().SettingsFile());
  if (auto_excute != -1) {
    ASSERT_TRUE(f.WriteInt(kSetupSection, kAutoExcuteKey, auto_excute).ok());
  }
  CommonInfo common{};
  ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &common, sizeof common).ok());
  EtcInfo etc{};
  etc.logDays = 30;
  ASSERT_TRUE(f.WriteStruct(kSetupSection, kEtcInfoKey, &etc, sizeof etc).ok());
  ImageboxInfo info{};
  info.boxCount = boxes;
  info.currentBox = current_box;
  ASSERT_TRUE(f.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info).ok());
  BackupInfo backup{};
  backup.serverPort = 50021;
  ASSERT_TRUE(f.WriteStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup).ok());
}

void SearchRoot::WriteIndex(const StoredBox& box) {
  const fs::path dir = Drive(box.drive) / "Imagebox";
  fs::create_directories(dir);
  BoxFileHeader head{};
  head.magic = kIndexMagic;
  head.version = 2;
  head.fileSize = kBoxIndexFileSize;
  head.recordCount = uint32_t(box.entries.size());
  // The index is zero-based, so four entries give 3; an empty box needs kNoIndex because size - 1
  // would wrap.
  head.lastIndex = box.entries.empty() ? kNoIndex : uint32_t(box.entries.size() - 1);
  if (!box.entries.empty()) head.lastEntry = box.entries.back();
  for (int j = 0; j < 16; ++j)
    if ((box.audioMask >> j) & 1) head.audioFile[j] = 1;
  char name[32];
  std::snprintf(name, sizeof name, "IMG%05u.IDX", box.number);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(box.entries.data()), std::streamsize(box.entries.size() * sizeof(IdxEntry)));
}

void SearchRoot::WriteStore(const std::vector<StoredBox>& boxes) {
  std::vector<BoxListEntry> list;
  std::vector<BoxCatalogRecord> summary;
  for (const StoredBox& b : boxes) {
    list.push_back(MakeBoxListEntry(b.drive, b.number));
    if (b.writeIndex) WriteIndex(b);
    BoxCatalogRecord r{};
    // A box being recorded still takes up a zero record, which keeps the summary in step with the
    // box list by position.
    if (!b.recording) {
      r.head.magic = kIndexMagic;
      r.head.version = 2;
      r.head.recordCount = uint32_t(b.entries.size());
      r.head.lastIndex = b.entries.empty() ? kNoIndex : uint32_t(b.entries.size() - 1);
      if (!b.entries.empty()) {
        r.head.lastEntry = b.entries.back();
        r.firstEntry = b.entries.front();
      }
      for (int j = 0; j < 16; ++j)
        if ((b.audioMask >> j) & 1) r.head.audioFile[j] = 1;
    }
    summary.push_back(r);
  }
  const fs::path c = Drive('C');
  fs::create_directories(c);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next one is written.
  std::ofstream(c / "Imagebox.inx", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(list.data()), std::streamsize(list.size() * 4));
  std::ofstream(c / "total.inx", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(summary.data()), std::streamsize(summary.size() * sizeof(BoxCatalogRecord)));
}

std::string SearchRoot::AutoExcute() const {
  ProfileFile f(where().SettingsFile());
  return f.GetString(kSetupSection, kAutoExcuteKey).value_or("<missing>");
}

}  // namespace dvr::search::testing
