#include "frame_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/unique_fd.h"

namespace dvr::search {

namespace {

class PosixFrameFile final : public FrameFile {
 public:
  explicit PosixFrameFile(UniqueFd fd) : fd_(std::move(fd)) {}
  bool Read(void* buf, size_t size, uint64_t offset) override {
    auto* p = static_cast<uint8_t*>(buf);
    while (size > 0) {
      const ssize_t n = ::pread(fd_.get(), p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  UniqueFd fd_;
};

}  // namespace

bool FrameEntryValid(const IdxEntry& e) {
  return e.recordLength >= kFrameHeaderSize && e.recordLength - kFrameHeaderSize <= kMaxFrameData &&
         e.width > 0 && e.height > 0 && e.width <= kMaxPictureWidth && e.height <= kMaxPictureHeight;
}

std::unique_ptr<FrameFile> StoreFrameSource::Open(BoxListEntry box) {
  const std::filesystem::path path = paths_.Map(NamesOfBox(box).data);
  if (path.empty()) return nullptr;
  UniqueFd fd;
  if (!OpenRegularFile(path, O_RDONLY, &fd, path.string())) return nullptr;
  return std::make_unique<PosixFrameFile>(std::move(fd));
}

bool ReadFrameHead(FrameFile& file, const IdxEntry& e, FrameHeader* head) {
  return file.Read(head, sizeof *head, e.offset);
}

bool ReadFrameRecord(FrameFile& file, const IdxEntry& e, FrameHeader* head, std::vector<uint8_t>* data) {
  if (!FrameEntryValid(e)) return false;
  if (!ReadFrameHead(file, e, head)) return false;
  data->resize(FrameDataLength(e));
  return data->empty() || file.Read(data->data(), data->size(), uint64_t{e.offset} + kFrameHeaderSize);
}

std::string FrameTitle(const FrameHeader& head) {
  return std::string(head.title, strnlen(head.title, kTitleBytes - 1));
}

}  // namespace dvr::search
