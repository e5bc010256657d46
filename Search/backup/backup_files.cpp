/*
 * Builds the list of files a backup copies and keeps a byte estimate beside it. Collect and Remove
 * both ask the disk, through FilesOfBox, what a box holds at that moment, then add or take away
 * those entries and their share of the total. RemoveFromList works from folder names instead: it
 * parses them into a drive and box number and matches the stored entries without reading the disk.
 */
#include "backup_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "util/text_case.h"

namespace dvr::backup {

namespace fs = std::filesystem;

namespace {

bool IsFile(const fs::path& p) {
  std::error_code ec;
  // The error code overload keeps a failed lookup from throwing; it counts as no file.
  return !p.empty() && fs::is_regular_file(p, ec);
}

bool SameBox(const BackupFile& f, char drive, uint32_t box) {
  return AsciiLower(f.drive) == AsciiLower(drive) && f.box == box;
}

}  // namespace

std::vector<BackupFile> FilesOfBox(const StorePathMap& paths, BoxListEntry entry, uint64_t* audio_bytes) {
  *audio_bytes = 0;
  std::vector<BackupFile> out;
  // An entry without a valid drive yields an empty list and zero audio bytes.
  if (!BoxDriveValid(entry)) return out;
  const char drive = BoxDriveLetter(entry);
  const uint32_t box = BoxNumber(entry);
  const BoxNames names = NamesOfBox(entry);
  const std::string folder = std::string(1, drive) + ":\\Imagebox\\";

  std::vector<BackupFile> boxFiles;
  for (const std::string* name : {&names.data, &names.index, &names.mirror}) {
    fs::path local = paths.Map(*name);
    // A box may lack some of its three files; those present are still listed.
    if (!IsFile(local)) continue;
    std::string own = local.filename().string();
    boxFiles.push_back({folder + own, drive, box, false, own});
  }
  std::sort(boxFiles.begin(), boxFiles.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

  std::vector<BackupFile> audio;
  std::error_code ec;
  fs::path audioDir = paths.Map(names.audioFolder);
  // A missing or unreadable audio folder ends the loop at once, and an error midway keeps the
  // files met so far. Both leave the box files in the result.
  for (fs::directory_iterator it(audioDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    uint64_t size = it->file_size(ec2);
    // A file whose size cannot be read is left out of the list as well as the sum, so the two
    // agree.
    if (ec2) continue;
    std::string own = it->path().filename().string();
    audio.push_back({names.audioFolder + "\\" + own, drive, box, true, own});
    *audio_bytes += size;
  }
  std::sort(audio.begin(), audio.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

  out = std::move(boxFiles);
  out.insert(out.end(), audio.begin(), audio.end());
  return out;
}

void BackupList::Collect(const StorePathMap& paths, std::span<const BoxListEntry> boxes) {
  // The audio sum starts afresh in each call while the total keeps growing. Two boxes with files
  // and 3000 audio bytes between them add 2 x 102760448 + 3000 = 205523896.
  audio_ = 0;
  for (BoxListEntry entry : boxes) {
    uint64_t audio = 0;
    std::vector<BackupFile> files = FilesOfBox(paths, entry, &audio);
    if (std::any_of(files.begin(), files.end(), [](const auto& f) { return !f.audio; }))
      total_ += kBoxEstimateBytes;
    audio_ += audio;
    files_.insert(files_.end(), files.begin(), files.end());
  }
  total_ += audio_;
}

void BackupList::Remove(const StorePathMap& paths, std::span<const BoxListEntry> boxes) {
  audio_ = 0;
  uint64_t less = 0;
  for (BoxListEntry entry : boxes) {
    uint64_t audio = 0;
    std::vector<BackupFile> files = FilesOfBox(paths, entry, &audio);
    if (std::any_of(files.begin(), files.end(), [](const auto& f) { return !f.audio; })) less += kBoxEstimateBytes;
    audio_ += audio;
    // Entries leave the list when they equal a file found now in all their fields.
    std::erase_if(files_, [&](const BackupFile& f) { return std::find(files.begin(), files.end(), f) != files.end(); });
  }
  less += audio_;
  // Audio sizes on disk may have changed since Collect, so the unsigned total stops at zero rather
  // than wrapping.
  total_ = less > total_ ? 0 : total_ - less;
}

void BackupList::RemoveFromList(const std::string& box_files, const std::string& audio_folder) {
  char drive = 0;
  uint32_t box = 0;
  // The two names are handled apart: one that does not parse removes nothing and does not hold
  // back the other.
  if (ParseBoxPrefix(box_files, true, &drive, &box))
    std::erase_if(files_, [&](const BackupFile& f) { return !f.audio && SameBox(f, drive, box); });
  if (ParseBoxPrefix(audio_folder, false, &drive, &box))
    std::erase_if(files_, [&](const BackupFile& f) { return f.audio && SameBox(f, drive, box); });
}

void BackupList::Clear() {
  files_.clear();
  total_ = 0;
  audio_ = 0;
}

// Accepts five to seven digits after the prefix and nothing else: "d:\Imagebox\IMG00012" gives
// drive D and box 12. The outputs are written on success alone.
bool ParseBoxPrefix(const std::string& text, bool box_files, char* drive, uint32_t* box) {
  const std::string_view head = box_files ? ":\\Imagebox\\IMG" : ":\\Imagebox\\";
  if (text.size() < 1 + head.size() + 5) return false;
  const char d = text[0];
  if (!((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return false;
  if (!EqualNoCase(std::string_view(text).substr(1, head.size()), head)) return false;
  std::string_view digits = std::string_view(text).substr(1 + head.size());
  // Seven digits reach at most 9999999, so the sum below cannot overflow 32 bits.
  if (digits.size() > 7) return false;
  uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n > kBoxNumberMask) return false;
  *drive = static_cast<char>(d >= 'a' ? d - 'a' + 'A' : d);
  *box = n;
  return true;
}

}  // namespace dvr::backup
