/*
 * Turns a selection of backed-up boxes into a new order of the ring. The ring state T, C and O
 * comes from the settings file, and the first T records of the box summary and the box list are
 * loaded into two parallel vectors, where slot i of one describes slot i of the other. The whole
 * selection is checked, the vectors are reordered in memory, and the result goes back to the two
 * tables and the settings. A failure on the way returns result 0 with one message.
 */
#include "move_boxes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"

namespace dvr::backup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTotalOpenError = "Total File Open Error";
constexpr const char* kIndexOpenError = "Image Index File Open Error";
constexpr const char* kWriteError = "Total File Open Error(Total Image Box Number Check)";
constexpr const char* kCurrentBox = "Current SaveImage Do Not Move!!!";
constexpr const char* kEmptyBox = "Empty Image box Not Deleted";

// The whole file, or false.
bool ReadWhole(const fs::path& path, std::vector<uint8_t>* out) {
  UniqueFd fd;
  if (!OpenRegularFile(path, O_RDONLY, &fd, path.string())) return false;
  int64_t len = FileLength(fd.get());
  // The length is bounded before the buffer is allocated. An empty file is read successfully as an
  // empty vector, so callers must check the size themselves.
  if (len < 0 || len > (int64_t{1} << 31)) return false;
  out->assign(static_cast<size_t>(len), 0);
  return len == 0 || ReadAt(fd.get(), out->data(), out->size(), 0, path.string());
}

// The mode a file keeps when it is written again.
mode_t ModeOf(const fs::path& path) {
  // The mask drops the file-type bits from st_mode and keeps the permission bits with setuid,
  // setgid and sticky.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
}

// A record with a foreign magic counts as empty too. A box that was moved has recordCount 0, so a
// later MOVE of it is refused.
bool IsEmptyRecord(const BoxCatalogRecord& r) { return r.head.magic != kIndexMagic || r.head.recordCount == 0; }

// Returns entries.size() when the box is absent, which callers detect by comparing with T.
size_t Find(const std::vector<BoxListEntry>& entries, BoxListEntry box) {
  return static_cast<size_t>(std::find(entries.begin(), entries.end(), box) - entries.begin());
}

// The number is padded to five digits, so box 12 on D reads D:00012.
std::string NotListed(BoxListEntry box) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Image box %c:%05u is no longer in the box list: it was not moved.",
                BoxDriveLetter(box), BoxNumber(box));
  return buf;
}

}  // namespace

// Starts from a value-initialised record because the whole struct is later copied to disk byte for
// byte. lastIndex is kNoIndex because a box with no records has no last one.
BoxCatalogRecord EmptyCatalogRecord() {
  BoxCatalogRecord r{};
  r.head.magic = kIndexMagic;
  r.head.version = 1;
  r.head.fileSize = kBoxIndexFileSize;
  r.head.freeSpace = 32764;
  r.head.recordCount = 0;
  r.head.lastIndex = kNoIndex;
  return r;
}

// Both vectors must hold T elements, and C and O must be below T. Each box is looked up again
// because earlier moves shift the slots.
void MoveInRing(std::vector<BoxCatalogRecord>& records, std::vector<BoxListEntry>& entries, ImageboxInfo& info,
                std::span<const BoxListEntry> selected, uint32_t* moved) {
  const uint32_t T = info.boxCount, C = info.currentBox;
  uint32_t& O = info.oldestBox;
  *moved = 0;
  for (BoxListEntry box : selected) {
    size_t j = Find(entries, box);
    if (j >= T) continue;
    if (C == O) continue;
    // Putting the box behind C pushes the slots up to j one further, so O follows its box. With
    // T=5, C=1, O=2, j=3 the order 0,1,2,3,4 becomes 0,1,3,2,4 and O becomes 3; from O=4 it wraps
    // to 0.
    if (C < O && j > C) O = O + 1 > T - 1 ? 0 : O + 1;
    records.erase(records.begin() + static_cast<ptrdiff_t>(j));
    entries.erase(entries.begin() + static_cast<ptrdiff_t>(j));
    // The slot after the last one is slot 0: with T=5, C=4 gives 0 and C=1 gives 2. After the
    // erase the vectors hold T-1 elements, so this position is valid for insert.
    const ptrdiff_t at = C == T - 1 ? 0 : static_cast<ptrdiff_t>(C) + 1;
    records.insert(records.begin() + at, EmptyCatalogRecord());
    entries.insert(entries.begin() + at, box);
    ++*moved;
  }
}

MoveReport MoveImageBoxes(const StorePathMap& paths, const fs::path& settings_file,
                          std::span<const BoxListEntry> selected) {
  MoveReport report;
  auto refuse = [&](const char* text) {
    report.messages.push_back(text);
    return report;
  };
  ImageboxInfo info{};
  ProfileFile settings(settings_file);
  // The whole struct is read and later written back whole, so fields other than oldestBox pass
  // through unchanged.
  if (!settings.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info)) return refuse(kWriteError);
  const uint32_t T = info.boxCount;
  if (T == 0 || info.currentBox >= T || info.oldestBox >= T) return refuse(kWriteError);

  const char win = paths.WindowsDrive();
  const fs::path totalPath = paths.Map(std::string(1, win) + ":\\Total.Inx");
  const fs::path listPath = paths.Map(std::string(1, win) + ":\\ImageBox.Inx");
  std::vector<uint8_t> totalBytes, listBytes;
  if (!ReadWhole(totalPath, &totalBytes) || totalBytes.size() < size_t{T} * kCatalogRecordSize)
    return refuse(kTotalOpenError);
  if (!ReadWhole(listPath, &listBytes) || listBytes.size() < size_t{T} * sizeof(BoxListEntry))
    return refuse(kIndexOpenError);
  std::vector<BoxCatalogRecord> records(T);
  std::vector<BoxListEntry> entries(T);
  std::memcpy(records.data(), totalBytes.data(), size_t{T} * kCatalogRecordSize);
  std::memcpy(entries.data(), listBytes.data(), size_t{T} * sizeof(BoxListEntry));

  // Every box is checked before anything changes.
  std::vector<BoxListEntry> listed;
  // Kept out of the report until the end, so a refusal carries only its own message.
  std::vector<std::string> skipped;
  for (BoxListEntry box : selected) {
    size_t j = Find(entries, box);
    if (j >= T) {
      skipped.push_back(NotListed(box));
      continue;
    }
    if (j == info.currentBox) return refuse(kCurrentBox);
    if (IsEmptyRecord(records[j])) return refuse(kEmptyBox);
    listed.push_back(box);
  }

  MoveInRing(records, entries, info, listed, &report.moved);

  // Only the first T records are overwritten in the buffers, so bytes beyond them in either file
  // are written back as they were read.
  std::memcpy(totalBytes.data(), records.data(), size_t{T} * kCatalogRecordSize);
  std::memcpy(listBytes.data(), entries.data(), size_t{T} * sizeof(BoxListEntry));
  // Both tables are staged before the settings are touched; if either cannot be written, the old
  // ring state still stands.
  StagedFile total(totalPath), list(listPath);
  if (!total.Write(totalBytes.data(), totalBytes.size(), ModeOf(totalPath)) ||
      !list.Write(listBytes.data(), listBytes.size(), ModeOf(listPath)))
    return refuse(kWriteError);
  if (!settings.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info)) return refuse(kWriteError);
  if (!total.Commit() || !list.Commit()) return refuse(kWriteError);
  report.messages = std::move(skipped);
  // Result 1 also covers a selection whose boxes were all skipped; moved is then 0.
  report.result = 1;
  return report;
}

}  // namespace dvr::backup
