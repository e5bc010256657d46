#pragma once
// Reads back what the recorder stored in a ring of boxes: every record of
// every box in ring order, with its index entry and frame header.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "store/box_list.h"
#include "store/image_box_store.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::tools {

// The ring's state kept in memory instead of the settings file (tests).
class MemoryRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

inline std::vector<uint8_t> ReadAt(const std::filesystem::path& p, uint64_t offset, size_t n) {
  std::ifstream in(p, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> b(n);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  b.resize(static_cast<size_t>(in.gcount()));
  return b;
}

struct Record {
  uint32_t box;  // ring position
  IdxEntry entry;
  FrameHeader header;
  std::vector<uint8_t> picture;
};

// Every record of the ring's `box_count` boxes; false when one is cut short.
inline bool ReadStore(const StorePathMap& paths, uint32_t box_count, std::vector<Record>* out) {
  std::vector<BoxListEntry> list;
  if (!ReadBoxList(paths, &list).ok() || list.size() < box_count) return false;
  for (uint32_t p = 0; p < box_count; ++p) {
    const BoxNames names = NamesOfBox(list[p]);
    BoxFileHeader head{};
    const auto h = ReadAt(paths.Map(names.index), 0, sizeof head);
    if (h.size() != sizeof head) return false;
    std::memcpy(&head, h.data(), sizeof head);
    for (uint32_t n = 0; n < head.recordCount; ++n) {
      Record r;
      r.box = p;
      const auto e = ReadAt(paths.Map(names.index), kBoxHeaderSize + 32ull * n, 32);
      if (e.size() != 32) return false;
      std::memcpy(&r.entry, e.data(), 32);
      const auto data = ReadAt(paths.Map(names.data), r.entry.offset, r.entry.recordLength);
      if (data.size() != r.entry.recordLength || data.size() < kFrameHeaderSize) return false;
      std::memcpy(&r.header, data.data(), sizeof r.header);
      r.picture.assign(data.begin() + kFrameHeaderSize, data.end());
      out->push_back(std::move(r));
    }
  }
  return true;
}

}  // namespace dvr::tools
