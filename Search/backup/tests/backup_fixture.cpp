/*
 * Builds the small machine the backup tests run on and the values they compare against. MakeBox
 * fills drives with reproducible random files, and SourceSums lays out the same boxes by hand so
 * that Sums can compare a backup folder with its sources by name and content. WriteRing and
 * ReadInfo put the ring's tables and settings on drive C and read the state back. RecordingStatus
 * keeps the reported texts and positions under one mutex, and its getters return copies, so a test
 * can read while a worker still reports.
 */
#include "backup_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "profile/profile_file.h"
#include "settings/setup_store.h"
#include "testing/tool_output.h"

namespace dvr::backup::testing {

namespace fs = std::filesystem;

void RecordingStatus::SetStatusText(const char* text) {
  std::lock_guard<std::mutex> g(mu_);
  texts_.emplace_back(text);
}
void RecordingStatus::SetStatusPos(int position) {
  std::lock_guard<std::mutex> g(mu_);
  positions_.push_back(position);
}
std::vector<std::string> RecordingStatus::texts() const {
  std::lock_guard<std::mutex> g(mu_);
  return texts_;
}
std::vector<int> RecordingStatus::positions() const {
  std::lock_guard<std::mutex> g(mu_);
  return positions_;
}

// paths_ is built from root_, so root_ must stay declared before it in the class.
BackupTest::BackupTest() : paths_(root_.path()) {}

namespace {

// The same seed gives the same bytes in each run. The temporary stream closes at the end of its
// statement, so the data is in the file on return.
void WriteRandom(const fs::path& p, size_t bytes, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<char> data(bytes);
  for (char& c : data) c = static_cast<char>(gen());
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace

void BackupTest::MakeBox(char drive, uint32_t number, size_t bytes, int audio) {
  fs::path box = Drive(drive) / "Imagebox";
  fs::create_directories(box);
  char name[32];
  // Gives neighbouring boxes of a drive different contents. Box 12 on D starts from 12*7+68=152
  // and, with two audio pairs, uses seeds 153 to 159; box 13 begins at 160. More than two pairs
  // would overlap.
  uint32_t seed = number * 7 + static_cast<uint32_t>(drive);
  for (const char* ext : {"BOX", "IDX", "DIM"}) {
    std::snprintf(name, sizeof name, "IMG%05u.%s", number, ext);
    WriteRandom(box / name, bytes, ++seed);
  }
  if (audio == 0) return;
  std::snprintf(name, sizeof name, "%05u", number);
  fs::path folder = box / name;
  fs::create_directories(folder);
  for (int i = 0; i < audio; ++i) {
    // Each step makes an .INX and .BOX pair; for box 12 and i=1 the name is A0001201000. The .INX
    // sizes differ by one byte so that mixed-up files show.
    std::snprintf(name, sizeof name, "A%05u%02d%03d.INX", number, i, 0);
    WriteRandom(folder / name, 600 + static_cast<size_t>(i), ++seed);
    std::snprintf(name, sizeof name, "A%05u%02d%03d.BOX", number, i, 0);
    WriteRandom(folder / name, 9000, ++seed);
  }
}

// Changing into the folder makes the paths relative, so two folders in different places can give
// equal text. Names are passed NUL-separated and sorted bytewise, and -r keeps an empty folder
// from yielding the sum of empty input. Empty subfolders do not show, and the path must not
// contain a single quote.
std::string BackupTest::Sums(const fs::path& dir) {
  return dvr::testing::ToolOutput("cd '" + dir.string() +
                                  "' && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum");
}

std::string BackupTest::SourceSums(char drive, const std::vector<uint32_t>& boxes) const {
  // The expected folder, laid out from the sources by hand.
  fs::path expect = root_.path() / ("expect_" + std::string(1, drive));
  fs::remove_all(expect);
  fs::create_directories(expect);
  char name[16];
  for (uint32_t n : boxes) {
    fs::path box = Drive(drive) / "Imagebox";
    for (const char* ext : {"BOX", "IDX", "DIM"}) {
      std::snprintf(name, sizeof name, "IMG%05u.%s", n, ext);
      // A source file that is absent is left out here too, so the expected sums describe what
      // exists.
      if (fs::exists(box / name)) fs::copy_file(box / name, expect / name);
    }
    std::snprintf(name, sizeof name, "%05u", n);
    if (fs::exists(box / name)) fs::copy(box / name, expect / name, fs::copy_options::recursive);
  }
  std::string sums = Sums(expect);
  fs::remove_all(expect);
  return sums;
}

void BackupTest::WriteRing(const std::vector<BoxListEntry>& entries, const std::vector<BoxCatalogRecord>& records,
                           uint32_t oldest, uint32_t current, size_t list_bytes) {
  fs::path c = Drive('C');
  // The list can be made longer than its entries; the 0xEE filler lets a test see whether the
  // bytes after the last entry survive. The factor 4 relies on BoxListEntry being four bytes.
  std::vector<uint8_t> list(std::max(list_bytes, entries.size() * 4), 0xEE);
  std::memcpy(list.data(), entries.data(), entries.size() * 4);
  // These names differ in case from the ones MoveImageBoxes asks for, so finding them depends on a
  // path lookup that ignores case.
  std::ofstream(c / "Imagebox.inx", std::ios::binary)
      .write(reinterpret_cast<const char*>(list.data()), static_cast<std::streamsize>(list.size()));
  std::ofstream(c / "total.inx", std::ios::binary)
      .write(reinterpret_cast<const char*>(records.data()),
             static_cast<std::streamsize>(records.size() * sizeof(BoxCatalogRecord)));
  ImageboxInfo info{};
  info.boxCount = static_cast<uint32_t>(entries.size());
  info.oldestBox = oldest;
  info.currentBox = current;
  info.driveBoxes[3] = 77;  // a field MOVE must keep
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(ProfileFile(SettingsFile()).WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info));
}

ImageboxInfo BackupTest::ReadInfo() const {
  ImageboxInfo info{};
  EXPECT_TRUE(ProfileFile(SettingsFile()).GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info));
  return info;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Five records give lastIndex 4, and none gives kNoIndex, which MOVE treats as an empty box.
// Version 2 keeps these records distinguishable from EmptyCatalogRecord, which uses 1.
BoxCatalogRecord RecordOf(uint32_t records, SYSTEMTIME last) {
  BoxCatalogRecord r{};
  r.head.magic = kIndexMagic;
  r.head.version = 2;
  r.head.fileSize = kBoxIndexFileSize;
  r.head.recordCount = records;
  r.head.lastIndex = records ? records - 1 : kNoIndex;
  r.head.lastEntry.time = last;
  return r;
}

// wDayOfWeek stays 0, which the time comparison ignores.
SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s, int ms) {
  SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(mo);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(mi);
  t.wSecond = static_cast<uint16_t>(s);
  t.wMilliseconds = static_cast<uint16_t>(ms);
  return t;
}

}  // namespace dvr::backup::testing

#if defined(__SANITIZE_THREAD__)
// libburn hands its drive state between its own threads in ways the thread
// sanitizer cannot see (the library is not instrumented): its reports about
// libburn's own memory are not ours to judge.
extern "C" const char* __tsan_default_suppressions() { return "race:libburn.so.4\n"; }
#endif
