/*
 * Loads the search program's start state from the settings file and from two store files whose
 * names depend on the Windows drive. LoadSetup runs its readers in order and turns the first
 * failure into messages. ReadTotalInx leans on an earlier step: it takes the box count that
 * ReadImageboxInfo put in imagebox and holds the catalog file to it. A good catalog read also
 * sizes and clears the selection table.
 */
#include "search_setup.h"

#include <fcntl.h>

#include <cstring>

#include "base/file_io.h"
#include "profile/profile_file.h"

namespace dvr::search {

namespace {

constexpr const char* kSetupError = "Setup Error";

// Where the settings file keeps the records: one ProfileFile per read, so a
// reload sees the file as it is now.
ProfileFile Settings(const SettingsLocation& where) { return ProfileFile(where.SettingsFile()); }

}  // namespace

// The path map is kept by reference, so the caller's map must outlive this object.
CSearchSetup::CSearchSetup(SettingsLocation where, const StorePathMap& paths)
    : where_(std::move(where)), paths_(paths) {}

bool CSearchSetup::LoadSetup(std::vector<SetupMessage>* messages) {
  auto say = [&](const char* text, const char* caption) {
    if (messages) messages->push_back({text, caption});
    return false;
  };
  if (!ReadAutoExcute()) return say("Setup Information Not Found.", kSetupError);
  if (!ReadCommonInfo()) return say("Read Apply Registry Error", kSetupError);
  const char* no_boxes = "ImageBox Info Not Found : Create ImageBox and Run Main Program. ";
  if (!ReadImageboxInfo()) return say(no_boxes, kSetupError);
  bool box_list_error = false;
  if (!ReadImageBoxInx(&box_list_error)) {
    // A list that opens but fails gives two messages; one that cannot be opened gives just the
    // general one.
    if (box_list_error) say(kImageBoxError, kImageBoxError);
    return say(no_boxes, kSetupError);
  }
  if (!ReadTotalInx()) return say("Index File Error", "Error");
  return true;
}

bool CSearchSetup::ReadAutoExcute() {
  // The full qualification is needed: the plain name would find this member, not the free
  // function.
  autoExcute = ::dvr::ReadAutoExcute(Settings(where_), -1);
  return autoExcute != -1;
}

bool CSearchSetup::ReadCommonInfo() {
  const ProfileFile file = Settings(where_);
  const bool ok = file.GetStruct(kSetupSection, kCommonInfoKey, &common, sizeof common);
  // Zeroed first because the read's result is ignored: EtcInfo may be missing without failing the
  // load.
  etc = {};
  file.GetStruct(kSetupSection, kEtcInfoKey, &etc, sizeof etc);
  // These audio modes play through the sound card.
  if (etc.audioMode == 3 || etc.audioMode == 4 || etc.audioMode == 5) common.audioSource = 1;
  return ok;
}

bool CSearchSetup::ReadImageboxInfo() {
  return Settings(where_).GetStruct(kSetupSection, kImageboxInfoKey, &imagebox, sizeof imagebox);
}

bool CSearchSetup::ReadImageBoxInx(bool* box_list_error) {
  *box_list_error = false;
  boxList_.assign(kBoxListCapacity, 0);
  const std::string name = BoxListName(paths_.WindowsDrive());
  UniqueFd fd;
  if (!OpenRegularFile(paths_.Map(name), O_RDONLY, &fd, name)) return false;
  const int64_t length = FileLength(fd.get());
  if (length == 0) return true;  // no boxes yet
  if (length < 0 || length > int64_t{kBoxListFileSize} || !ReadAt(fd.get(), boxList_.data(), size_t(length), 0, name)) {
    // A failed read may already have filled part of the table, so it goes back to zeros.
    boxList_.assign(kBoxListCapacity, 0);
    *box_list_error = true;
    return false;
  }
  return true;
}

bool CSearchSetup::ReadTotalInx() {
  const uint32_t n = imagebox.boxCount;
  if (n > kBoxListCapacity) return false;  // more boxes than a box list can name
  const std::string name = CatalogName(paths_.WindowsDrive());
  UniqueFd fd;
  if (!OpenRegularFile(paths_.Map(name), O_RDONLY, &fd, name)) return false;
  const int64_t length = FileLength(fd.get());
  // The division drops a remainder: with n = 3, three records plus part of a fourth still pass,
  // while two or four whole records fail.
  if (length < 0 || length / kCatalogRecordSize != int64_t{n}) return false;
  // Read into a local table first, so a failed read leaves the old summary and selection as they
  // were.
  std::vector<BoxCatalogRecord> summary(n);
  if (n > 0 && !ReadAt(fd.get(), summary.data(), size_t{n} * kCatalogRecordSize, 0, name)) return false;
  summary_ = std::move(summary);
  selection_.assign(n, BoxSelectionEntry{0, 0});
  selectionCount_ = 0;
  return true;
}

void CSearchSetup::ReadBackupInfo() {
  backup = {};
  Settings(where_).GetStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup);
}

Status CSearchSetup::WriteAutoExcuteZero() {
  ProfileFile file = Settings(where_);
  return file.WriteString(kSetupSection, kAutoExcuteKey, "0");
}

}  // namespace dvr::search
