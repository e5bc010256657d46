#include "store/box_list_mend.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "base/file_io.h"
#include "store/box_list.h"
#include "store/store_text.h"

namespace dvr {

namespace fs = std::filesystem;

namespace {

// Names shown in the event log: at most this many of one kind.
constexpr size_t kNamesShown = 3;

// The numbers of the boxes whose data files ("IMG%05u.BOX") a drive's box
// folder holds, ascending.
std::vector<uint32_t> BoxesOnDrive(const StorePathMap& paths, char letter) {
  std::vector<uint32_t> out;
  const fs::path folder = paths.Map(std::string(1, letter) + ":\\Imagebox");
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return out;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 12 || name.size() > 14 || ::strncasecmp(name.c_str(), "IMG", 3) != 0 ||
        ::strcasecmp(name.c_str() + name.size() - 4, ".BOX") != 0)
      continue;
    const std::string digits = name.substr(3, name.size() - 7);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    const auto number = static_cast<uint32_t>(std::stoul(digits));
    std::error_code file_ec;
    if (number > kBoxNumberMask || ::strcasecmp(name.c_str(), Format("IMG%05u.BOX", number).c_str()) != 0 ||
        !it->is_regular_file(file_ec))
      continue;
    out.push_back(number);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The ring's boxes in the order the preparation lays them out (drive by
// drive in letter order, each drive's boxes by number), when the drives tell
// them: the drives holding box files are those the ring state counts boxes
// on, in order, each with exactly its count.
std::optional<std::vector<BoxListEntry>> RingBoxes(const StorePathMap& paths, const ImageboxInfo& info) {
  std::vector<uint32_t> counts;
  for (uint32_t c : info.driveBoxes)
    if (c != 0) counts.push_back(c);
  std::vector<BoxListEntry> ring;
  size_t drive = 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::vector<uint32_t> numbers = BoxesOnDrive(paths, letter);
    if (numbers.empty()) continue;
    if (drive >= counts.size() || numbers.size() != counts[drive]) return std::nullopt;
    ++drive;
    for (uint32_t n : numbers) ring.push_back(MakeBoxListEntry(letter, n));
  }
  if (drive != counts.size() || ring.size() != info.boxCount) return std::nullopt;
  return ring;
}

std::string BoxText(BoxListEntry e) { return BoxDriveValid(e) ? NamesOfBox(e).data : Format("0x%08X", e); }

// "a, b and c" (or "a, b, c"), at most kNamesShown of them and how many more.
std::string Listed(const std::vector<std::string>& items, bool last_with_and = true) {
  std::string out;
  const size_t shown = std::min(items.size(), kNamesShown);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += last_with_and && i + 1 == shown && items.size() == shown ? " and " : ", ";
    out += items[i];
  }
  if (items.size() > shown) out += Format(" and %zu more", items.size() - shown);
  return out;
}

// What the summary and the boxes' index files say of which box stood at a
// ring position: the summary keeps the first 160 bytes of each closed box's
// index at its position (the box being recorded has an empty record there).
class SummaryMarks {
 public:
  SummaryMarks(const StorePathMap& paths, size_t positions) : paths_(paths) {
    const std::string name = CatalogName(paths.WindowsDrive());
    UniqueFd fd;
    if (!OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name)) return;
    const int64_t length = FileLength(fd.get());
    const size_t records = std::min<size_t>(positions, length < 0 ? 0 : size_t(length) / kCatalogRecordSize);
    records_.resize(records);
    if (records > 0 && !ReadAt(fd.get(), records_.data(), records * kCatalogRecordSize, 0, name)) records_.clear();
  }
  // Whether position `pos` holds `box`'s own record.
  bool Own(uint32_t pos, BoxListEntry box) { return Compare(pos, box) == kOwn; }
  // Whether position `pos` holds the record of a box other than `box`.
  bool Other(uint32_t pos, BoxListEntry box) { return Compare(pos, box) == kOther; }

 private:
  enum Mark { kUnknown, kOwn, kOther };
  Mark Compare(uint32_t pos, BoxListEntry box) {
    static const BoxCatalogRecord kNone{};
    if (pos >= records_.size() || std::memcmp(&records_[pos], &kNone, sizeof kNone) == 0) return kUnknown;
    const std::optional<BoxCatalogRecord>& start = IndexStart(box);
    if (!start) return kUnknown;
    return std::memcmp(&*start, &records_[pos], sizeof kNone) == 0 ? kOwn : kOther;
  }
  const std::optional<BoxCatalogRecord>& IndexStart(BoxListEntry box) {
    auto [it, added] = starts_.try_emplace(box);
    if (!added) return it->second;
    const std::string name = NamesOfBox(box).index;
    UniqueFd fd;
    BoxCatalogRecord r;
    if (OpenRegularFile(paths_.Map(name), O_RDONLY, &fd, name) && ReadAt(fd.get(), &r, sizeof r, 0, name))
      it->second = r;
    return it->second;
  }

  const StorePathMap& paths_;
  std::vector<BoxCatalogRecord> records_;
  std::map<BoxListEntry, std::optional<BoxCatalogRecord>> starts_;
};

}  // namespace

Status MendBoxList(const StorePathMap& paths, const ImageboxInfo& info, std::vector<BoxListEntry>* list,
                   const BoxCheckLog& log) {
  std::vector<BoxListEntry>& named = *list;
  const std::string list_name = BoxListName(paths.WindowsDrive());
  std::map<BoxListEntry, std::vector<uint32_t>> positions;
  for (uint32_t i = 0; i < named.size(); ++i) positions[named[i]].push_back(i);
  std::vector<std::string> twice;
  for (uint32_t i = 0; i < named.size(); ++i) {
    const std::vector<uint32_t>& at = positions[named[i]];
    if (at.size() < 2 || at[0] != i) continue;
    std::vector<std::string> numbers;
    for (uint32_t p : at) numbers.push_back(std::to_string(p));
    twice.push_back(BoxText(named[i]) + " at positions " + Listed(numbers));
  }
  const std::optional<std::vector<BoxListEntry>> ring = RingBoxes(paths, info);
  if (!ring) {
    if (twice.empty()) return Status::Ok();
    return Status::Error("Image Box Error: the box list " + list_name + " names " + Listed(twice, false) +
                         ", and the box files on the drives are not the boxes per drive the settings count: the list "
                         "cannot be made again, and no image box is recorded. Setup can prepare the store again.");
  }
  std::vector<std::string> unnamed;
  for (BoxListEntry box : *ring)
    if (!positions.count(box)) unnamed.push_back(BoxText(box));
  if (twice.empty() && unnamed.empty()) return Status::Ok();

  std::map<BoxListEntry, uint32_t> prepared;
  for (uint32_t i = 0; i < ring->size(); ++i) prepared[(*ring)[i]] = i;
  SummaryMarks marks(paths, named.size());
  std::vector<BoxListEntry> made(named.size(), 0);
  std::vector<bool> filled(named.size(), false);
  std::set<BoxListEntry> placed;
  // A box of the ring keeps one of the positions that name it.
  for (const auto& [box, at] : positions) {
    if (!prepared.count(box)) continue;  // no box of the ring: its positions are left over
    uint32_t keep = at[0];
    if (at.size() > 1) {
      // The position whose summary record is the box's own; else the one
      // whose record is not another box's (the box being recorded has an
      // empty one); else its prepared position; else the first.
      std::vector<uint32_t> own, open;
      for (uint32_t p : at) {
        if (marks.Own(p, box)) own.push_back(p);
        if (!marks.Other(p, box)) open.push_back(p);
      }
      if (own.size() == 1) keep = own[0];
      else if (open.size() == 1) keep = open[0];
      else if (std::count(at.begin(), at.end(), prepared[box])) keep = prepared[box];
    }
    made[keep] = box;
    filled[keep] = true;
    placed.insert(box);
  }
  // The positions left over take the boxes no position keeps.
  std::vector<BoxListEntry> left;
  for (BoxListEntry box : *ring)
    if (!placed.count(box)) left.push_back(box);
  for (uint32_t p = 0; p < made.size(); ++p) {
    if (filled[p]) continue;
    const auto own = std::count_if(left.begin(), left.end(), [&](BoxListEntry b) { return marks.Own(p, b); });
    if (own != 1) continue;
    const auto it = std::find_if(left.begin(), left.end(), [&](BoxListEntry b) { return marks.Own(p, b); });
    made[p] = *it;
    filled[p] = true;
    left.erase(it);
  }
  auto next = left.begin();
  for (uint32_t p = 0; p < made.size() && next != left.end(); ++p) {
    if (filled[p]) continue;
    made[p] = *next++;
    filled[p] = true;
  }

  std::vector<std::string> moved;
  for (uint32_t p = 0; p < made.size(); ++p)
    if (made[p] != named[p]) moved.push_back(Format("position %u: %s", p, BoxText(made[p]).c_str()));
  std::string found;
  if (!twice.empty()) found = "names " + Listed(twice, false);
  if (!unnamed.empty()) found += (found.empty() ? "leaves " : " and leaves ") + Listed(unnamed) + " unnamed";
  if (log) {
    log(list_name + " " + found + ": the list is made again from the boxes on the drives (" + Listed(moved) + ")");
    if (info.currentBox < made.size())
      log(Format("Recording goes on in %s, the box of ring position %u", BoxText(made[info.currentBox]).c_str(),
                 info.currentBox));
  }
  named = std::move(made);
  if (Status s = WriteBoxList(paths, named); !s && log)
    log("The box list made again was not saved (" + s.message() +
        "): recording goes on with it, and the next start makes it again");
  return Status::Ok();
}

}  // namespace dvr
