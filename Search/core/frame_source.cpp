/*
 * Opens a box's data and index files together and reads single frame records from them. An index
 * entry supplied by the caller says where a record lies; after the read, the same entry is fetched
 * again from the index file and compared. The result tells apart a good read, a record past the
 * end of the data, a failed read and an entry that has changed meanwhile.
 */
#include "frame_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/unique_fd.h"

namespace dvr::search {

namespace {

bool ReadWhole(int fd, void* buf, size_t size, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(buf);
  // pread may return fewer bytes than asked, so the loop goes on from where it stopped. End of
  // file before `size` bytes is a failure, and the buffer may then be partly filled.
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

class PosixFrameFile final : public FrameFile {
 public:
  PosixFrameFile(UniqueFd data, UniqueFd index) : data_(std::move(data)), index_(std::move(index)) {}
  bool Read(void* buf, size_t size, uint64_t offset) override { return ReadWhole(data_.get(), buf, size, offset); }
  bool ReadEntry(uint32_t record, IdxEntry* entry) override {
    // Entries are counted from 0 after the box header, and the product is taken in 64 bits.
    return ReadWhole(index_.get(), entry, sizeof *entry, kBoxHeaderSize + uint64_t{record} * kIdxEntrySize);
  }
  int64_t Length() override { return FileLength(data_.get()); }

 private:
  UniqueFd data_, index_;
};

// A record that could not be read whole: gone when the data file ends
// before the record does, else short (a read error).
RecordRead Unread(FrameFile& file, const IdxEntry& e) {
  // With offset 1000 and length 500, a file of 1200 bytes gives kGone and one of 1500 kShort. A
  // length that can't be had (negative) also gives kShort.
  const int64_t length = file.Length();
  return length >= 0 && uint64_t(length) < uint64_t{e.offset} + e.recordLength ? RecordRead::kGone
                                                                                 : RecordRead::kShort;
}

// Whether entry `record` still reads as `e`, asked after its record was read.
RecordRead Checked(FrameFile& file, uint32_t record, const IdxEntry& e) {
  IdxEntry now;
  // The order matters: a comparison made before the data was read would miss a change during the
  // read. An entry that can no longer be read counts as changed.
  if (!file.ReadEntry(record, &now) || std::memcmp(&now, &e, sizeof e) != 0) return RecordRead::kRecordedOver;
  return RecordRead::kRead;
}

}  // namespace

bool FrameEntryValid(const IdxEntry& e) {
  // The lower bound is tested first, so the subtraction can't wrap round for a record shorter than
  // its header.
  return e.recordLength >= kFrameHeaderSize && e.recordLength - kFrameHeaderSize <= kMaxFrameData &&
         e.width > 0 && e.height > 0 && e.width <= kMaxPictureWidth && e.height <= kMaxPictureHeight;
}

std::unique_ptr<FrameFile> StoreFrameSource::Open(BoxListEntry box) {
  const std::filesystem::path path = paths_.Map(NamesOfBox(box).data);
  if (path.empty()) return nullptr;
  UniqueFd fd;
  if (!OpenRegularFile(path, O_RDONLY, &fd, path.string())) return nullptr;
  const std::filesystem::path index_path = paths_.Map(NamesOfBox(box).index);
  if (index_path.empty()) return nullptr;
  UniqueFd index;
  // If the index can't be opened, returning here closes the data file through its UniqueFd.
  if (!OpenRegularFile(index_path, O_RDONLY, &index, index_path.string())) return nullptr;
  return std::make_unique<PosixFrameFile>(std::move(fd), std::move(index));
}

RecordRead ReadFrameHead(FrameFile& file, uint32_t record, const IdxEntry& e, FrameHeader* head) {
  if (!file.Read(head, sizeof *head, e.offset)) return Unread(file, e);
  return Checked(file, record, e);
}

// The entry is checked before its length sizes the buffer. On any result but kRead, `head` and
// `data` may hold partial or outdated bytes and must not be used.
RecordRead ReadFrameRecord(FrameFile& file, uint32_t record, const IdxEntry& e, FrameHeader* head,
                           std::vector<uint8_t>* data) {
  if (!FrameEntryValid(e)) return RecordRead::kShort;
  if (!file.Read(head, sizeof *head, e.offset)) return Unread(file, e);
  data->resize(FrameDataLength(e));
  if (!data->empty() && !file.Read(data->data(), data->size(), uint64_t{e.offset} + kFrameHeaderSize))
    return Unread(file, e);
  return Checked(file, record, e);
}

std::string FrameTitle(const FrameHeader& head) {
  // The title ends at its first zero byte, or after kTitleBytes - 1 characters if there is none.
  return std::string(head.title, strnlen(head.title, kTitleBytes - 1));
}

}  // namespace dvr::search
