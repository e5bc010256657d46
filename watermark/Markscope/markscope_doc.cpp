/*
 * Loads a bitmap file, has the watermark library check it and keeps the flash state. Open empties
 * the document first and sets imageLoaded_ last, so a refused file leaves nothing loaded. Check
 * needs that flag and sets regionsFound_, which in turn lets ToggleFlash work.
 */
#include "markscope_doc.h"

#include <fcntl.h>

#include <cstring>

#include "base/file_io.h"

namespace dvr::markscope {

void CMarkscopeDoc::Unload() {
  file_.clear();
  layout_ = {};
  stored_.BufferFree();
  marked_.BufferFree();
  region_.Clear();
  imageLoaded_ = regionsFound_ = false;
  StopFlashing();
}

bool CMarkscopeDoc::Open(const std::filesystem::path& path, std::vector<Message>* messages) {
  Unload();
  path_ = path;
  const std::string name = path.filename().string();
  UniqueFd fd;
  if (Status s = OpenRegularFile(path, O_RDONLY, &fd, name); !s) {
    messages->push_back({kFileOpenErrors, s.message()});
    return false;
  }
  const int64_t length = FileLength(fd.get());
  // Tested before the allocation, so an oversized file costs no memory. A file of exactly 64 << 20
  // = 67108864 bytes still passes.
  if (length < 0 || static_cast<uint64_t>(length) > kMaxFileSize) {
    messages->push_back({kFileOpenErrors, length < 0 ? name + ": cannot tell its length" : name + ": file too large"});
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // A failed read gives two messages, shown one after the other, unlike the other refusals.
  if (Status s = ReadAt(fd.get(), bytes.data(), bytes.size(), 0, name); !s) {
    messages->push_back({kCantOpen, ""});
    messages->push_back({kFileOpenErrors, s.message()});
    return false;
  }
  // Only a picture the mark fits is taken: anything else could never show
  // a change, and would wrongly pass as unchanged.
  wm::WmLayout layout;
  if (Status s = wm::CheckBitmapImage(bytes, &layout); !s) {
    messages->push_back({kFileOpenErrors, name + ": " + s.message()});
    return false;
  }
  // One buffer may have been allocated when the other fails, hence the Unload. marked_ gets its
  // contents only in Check.
  if (!stored_.SetBuffer(layout.pixelSize) || !marked_.SetBuffer(layout.pixelSize)) {
    Unload();
    messages->push_back({kFileOpenErrors, name + ": not enough memory"});
    return false;
  }
  std::memcpy(stored_.GetBuffer(), bytes.data() + wm::kHeadersSize, layout.pixelSize);
  // The whole file is kept because Check hands it to the library, headers included.
  file_ = std::move(bytes);
  layout_ = layout;
  imageLoaded_ = true;
  return true;
}

CMarkscopeDoc::CheckOutcome CMarkscopeDoc::Check(const wm::WmProgress& progress) {
  if (!imageLoaded_) return CheckOutcome::NotLoaded;
  const int found = WM_CheckingWaterMark(marked_.GetBuffer(), marked_.GetSize(), file_.data(), file_.size(),
                                         &region_, progress);
  if (found) {
    regionsFound_ = true;
    return CheckOutcome::Regions;
  }
  region_.Clear();
  regionsFound_ = false;
  return CheckOutcome::NoArea;
}

bool CMarkscopeDoc::ToggleFlash() {
  if (!regionsFound_) return false;
  if (flashing_) {
    StopFlashing();
  } else {
    flashing_ = true;
  }
  return true;
}

}  // namespace dvr::markscope
