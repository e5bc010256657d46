/*
 * Packs a skin's rows, base screens and bitmaps into one byte block and reads such a block back.
 * Parsing fills a local object and hands it over at the end, so a failed parse leaves the caller's
 * object untouched. Base screens are decoded during the parse, while control bitmaps stay as
 * offset and length into the kept file bytes and are decoded anew at each LoadBitmap call.
 */
#include "viewer/skin_resource.h"

#include <cstring>

namespace dvr::client {

namespace {

constexpr char kMagic[4] = {'P', 'C', 'R', 'S'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kMaxBitmaps = 4096;

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Does no bounds check: the caller must have made sure that at + 3 lies inside the buffer.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

std::vector<uint8_t> BuildSkinResource(const SkinResourceContent& content) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  Put32(out, kVersion);
  Put32(out, kSkinRowCount);
  Put32(out, kBaseScreenCount);
  Put32(out, static_cast<uint32_t>(content.bitmaps.size()));
  for (const SkinTableRow& r : content.rows) {
    for (int32_t f : {r.bitmapId, r.x, r.y, r.width, r.height}) Put32(out, static_cast<uint32_t>(f));
  }
  // Blobs start right behind the three tables. With two bitmaps, header and rows take 20 + 64 * 20
  // = 1300 bytes, the screen entries 48 and the bitmap entries 24, so the first blob is at 1372.
  size_t data = out.size() + kBaseScreenCount * 8 + content.bitmaps.size() * 12;
  for (const auto& s : content.screens) {
    Put32(out, s.empty() ? 0 : static_cast<uint32_t>(data));
    Put32(out, static_cast<uint32_t>(s.size()));
    data += s.size();
  }
  for (const auto& [id, b] : content.bitmaps) {
    Put32(out, static_cast<uint32_t>(id));
    Put32(out, static_cast<uint32_t>(data));
    Put32(out, static_cast<uint32_t>(b.size()));
    data += b.size();
  }
  // Blobs must follow in the order their offsets were handed out above: screens first, then
  // bitmaps by ascending id, as the map iterates.
  for (const auto& s : content.screens) out.insert(out.end(), s.begin(), s.end());
  for (const auto& [id, b] : content.bitmaps) out.insert(out.end(), b.begin(), b.end());
  return out;
}

Status CSkinResource::Open(const std::filesystem::path& path, CSkinResource* out) {
  std::vector<uint8_t> bytes;
  if (Status s = bmp::ReadWholeFile(path, &bytes); !s) return s;
  return Parse(std::move(bytes), out);
}

Status CSkinResource::Parse(std::vector<uint8_t> bytes, CSkinResource* out) {
  CSkinResource r;
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0)
    return Status::Error("Not a skin resource");
  if (Get32(bytes, 4) != kVersion) return Status::Error("Skin resource of an unknown version");
  const uint32_t rows = Get32(bytes, 8), screens = Get32(bytes, 12), bitmaps = Get32(bytes, 16);
  // Rows and screens index fixed arrays below, so larger counts must stop here. Smaller ones are
  // accepted, and the entries left over keep their defaults.
  if (rows > kSkinRowCount || screens > kBaseScreenCount || bitmaps > kMaxBitmaps)
    return Status::Error("Skin resource tables too large");
  const uint64_t tables = uint64_t{kHeaderSize} + rows * 20ull + screens * 8ull + bitmaps * 12ull;
  if (tables > bytes.size()) return Status::Error("Skin resource tables run past the end of the file");
  auto blobInFile = [&](uint32_t offset, uint32_t length) {
    // The sum is widened to 64 bits because offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10
    // in 32 bits and pass. A blob may not overlap the tables either.
    return offset >= tables && uint64_t{offset} + length <= bytes.size();
  };
  size_t at = kHeaderSize;
  for (uint32_t i = 0; i < rows; ++i, at += 20) {
    SkinTableRow& row = r.rows_[i];
    row.bitmapId = static_cast<int32_t>(Get32(bytes, at));
    row.x = static_cast<int32_t>(Get32(bytes, at + 4));
    row.y = static_cast<int32_t>(Get32(bytes, at + 8));
    row.width = static_cast<int32_t>(Get32(bytes, at + 12));
    row.height = static_cast<int32_t>(Get32(bytes, at + 16));
  }
  r.rowCount_ = static_cast<int>(rows);
  for (uint32_t i = 0; i < screens; ++i, at += 8) {
    const uint32_t offset = Get32(bytes, at), length = Get32(bytes, at + 4);
    // Skipped before the range check, since an absent screen is written with offset 0, which
    // blobInFile would reject.
    if (length == 0) continue;
    if (!blobInFile(offset, length)) return Status::Error("Skin resource base screen outside the file");
    // A bad background leaves that screen without one, as a missing one does.
    (void)bmp::DecodeBmp(std::span<const uint8_t>(bytes.data() + offset, length), &r.screens_[i]);
  }
  for (uint32_t i = 0; i < bitmaps; ++i, at += 12) {
    const int32_t id = static_cast<int32_t>(Get32(bytes, at));
    const uint32_t offset = Get32(bytes, at + 4), length = Get32(bytes, at + 8);
    if (!blobInFile(offset, length)) return Status::Error("Skin resource bitmap outside the file");
    // When an id occurs twice, the later entry replaces the earlier one.
    r.bitmaps_[id] = Blob{offset, length};
  }
  // Moved last, because the loops and blobInFile read from it until here. Blobs hold offsets
  // rather than pointers, so they stay right wherever the bytes end up.
  r.bytes_ = std::move(bytes);
  *out = std::move(r);
  return Status::Ok();
}

bool CSkinResource::GetSkinTable(int row, SkinTableRow* out) const {
  if (row < 0 || row >= rowCount_) {
    *out = {};
    return false;
  }
  *out = rows_[static_cast<size_t>(row)];
  return true;
}

int CSkinResource::CreateBaseScreen(int screen) const {
  if (screen < 0 || screen >= kBaseScreenCount || screens_[static_cast<size_t>(screen)].empty()) return kNoBaseScreen;
  return screen;
}

// The pointer leads into this object, so it must not be used after the resource is destroyed.
const bmp::BmpImage* CSkinResource::DrawBaseScreen(int handle) const {
  if (handle < 0 || handle >= kBaseScreenCount || screens_[static_cast<size_t>(handle)].empty()) return nullptr;
  return &screens_[static_cast<size_t>(handle)];
}

bmp::BmpImage CSkinResource::LoadBitmap(int32_t id, Status* why) const {
  bmp::BmpImage image;
  auto it = bitmaps_.find(id);
  Status s = it == bitmaps_.end()
                 ? Status::Error("Skin resource has no bitmap " + std::to_string(id))
                 : bmp::DecodeBmp(std::span<const uint8_t>(bytes_.data() + it->second.offset, it->second.length), &image);
  // Drops whatever a failed decode may have left, so an error comes with an empty image.
  if (!s) image = {};
  if (why) *why = s;
  return image;
}

}  // namespace dvr::client
