/*
 * Reconciles the boards a search has just found with the names kept in an ini file, then settles
 * which index is in use. The constructor runs its steps in a fixed order: cap the count, compare,
 * rewrite on a difference, read the index. Reading comes last so that it sees the 0 a rewrite
 * stores.
 */
#include "board/board_list.h"

#include <string>
#include <system_error>

#include "board/board_types.h"
#include "drives/drive_map.h"
#include "profile/profile_file.h"

namespace dvr::board {
namespace {

constexpr const char* kNoBoard = "NO_BOARD";
// The names are read back through a 10-character buffer.
constexpr size_t kNameReadLimit = 9;

}  // namespace

std::filesystem::path BoardListFilePath() { return FindNoCase(WindowsFolder(), kBoardListFileName); }

CBoardList::CBoardList(const SearchRecord& found, std::filesystem::path file)
    : found_(found), file_(std::move(file)) {
  if (found_.count > kMaxBoards) found_.count = kMaxBoards;
  if (!FileMatches()) RewriteFile();
  ReadSelected();
}

bool CBoardList::FileMatches() const {
  if (count() == 0) return false;
  const ProfileFile profile(file_);
  for (uint32_t i = 0; i < count(); ++i) {
    std::string name =
        profile.GetString(kBoardListSection, std::to_string(i)).value_or(kNoBoard);
    if (name.size() > kNameReadLimit) name.resize(kNameReadLimit);
    // A missing entry reads as NO_BOARD, which no type name equals, so it forces a rewrite.
    if (name != BoardTypeName(found_.type[i])) return false;
  }
  return true;
}

void CBoardList::RewriteFile() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // Deleting first drops names left over from a longer list.
  std::filesystem::remove(file_, ec);
  ProfileFile::Batch batch;
  batch.SetString(kSelectSection, kPciNumberKey, "0");
  for (uint32_t i = 0; i < count(); ++i) {
    batch.SetString(kBoardListSection, std::to_string(i), BoardTypeName(found_.type[i]));
  }
  file_status_ = ProfileFile(file_).Apply(batch);
}

void CBoardList::ReadSelected() {
  ProfileFile profile(file_);
  const int stored = profile.GetInt(kSelectSection, kPciNumberKey, 0);
  // Without this return last would be -1, and a stored 0 would wrap selected_ to 4294967295.
  if (count() == 0) {
    selected_ = 0;
    return;
  }
  // An index from the file never reaches past the boards found.
  const int last = static_cast<int>(count()) - 1;
  // With 3 boards last is 2, so a stored 5 becomes 2 and a stored -1 becomes 0.
  const int clamped = stored < 0 ? 0 : (stored > last ? last : stored);
  selected_ = static_cast<uint32_t>(clamped);
  if (clamped != stored) {
    Status written = profile.WriteInt(kSelectSection, kPciNumberKey, clamped);
    if (!written) file_status_ = written;
  }
}

}  // namespace dvr::board
