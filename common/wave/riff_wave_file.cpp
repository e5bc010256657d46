/*
 * Reads samples from a file, a resource image or a caller's block, and writes files whose header
 * sizes are kept in step with the samples. Open first closes whatever was open, then the mode
 * decides which calls work. Reads go through SourceRead, which hides whether the bytes come from
 * the descriptor or from memory. readPos_ counts within the data chunk and is added to
 * dataOffset_; written_ plays the same part for writing, from writeDataStart_. A written file is
 * finished by Close, which the destructor also calls.
 */
#include "wave/riff_wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/file_io.h"

namespace dvr {
namespace {

constexpr uint64_t kMaxResourceBytes = 64ull << 20;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Callers report E_FAIL, so the shared helpers' messages go unused here.
bool WriteAll(int fd, const void* buf, size_t size, uint64_t offset) {
  return WriteAt(fd, buf, size, off_t(offset), std::string()).ok();
}

std::filesystem::path OwnFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

CRiffWaveFile::CRiffWaveFile() = default;

CRiffWaveFile::~CRiffWaveFile() { Close(); }

// The pointer leads into format_, so the next open can invalidate it; Close alone leaves it valid.
const WAVEFORMATEX* CRiffWaveFile::GetFormat() const {
  return format_.size() >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(format_.data()) : nullptr;
}

HRESULT CRiffWaveFile::Open(const char* name, const WAVEFORMATEX* format, uint32_t mode) {
  Close();
  HRESULT r = E_INVALIDARG;
  if (mode == kRead) r = OpenRead(name);
  else if (mode == kWrite) r = OpenWrite(name, format);
  // A failed read also drops the format, which Close leaves in place, so GetFormat then gives
  // null.
  if (r != S_OK) {
    Close();
    if (mode == kRead) format_.clear();
  }
  return r;
}

HRESULT CRiffWaveFile::OpenRead(const char* name) {
  if (!name) return E_INVALIDARG;
  format_.clear();
  dataOffset_ = 0;
  dataSize_ = 0;
  fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    // Any failure to open the file leads here, not just a missing one. memBase_ then points into
    // resource_, so that vector must keep its size until Close.
    if (!LoadResource(name)) return E_FAIL;
    fromMemory_ = true;
    memBase_ = resource_.data();
    memSize_ = resource_.size();
  }
  mode_ = kRead;
  HRESULT r = ReadFormat();
  if (r != S_OK) return r;
  return SeekToData();
}

bool CRiffWaveFile::LoadResource(const std::string& name) {
  // A resource is a plain name: nothing that could leave the resource folder.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name == "." || name == "..")
    return false;
  std::filesystem::path dir = resourceDir_.empty() ? OwnFolder() : resourceDir_;
  if (dir.empty()) return false;
  // The first folder holding a regular file of this name settles it: if that file is empty, too
  // large or unreadable, the other folder is not tried.
  for (const char* type : {"WAVE", "WAV"}) {
    std::error_code ec;
    auto path = dir / type / name;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxResourceBytes) return false;
    std::ifstream in(path, std::ios::binary);
    resource_.resize(size);
    if (!in.read(reinterpret_cast<char*>(resource_.data()), std::streamsize(size))) {
      resource_.clear();
      return false;
    }
    return true;
  }
  return false;
}

uint64_t CRiffWaveFile::SourceLength() const {
  if (fromMemory_) return memSize_;
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool CRiffWaveFile::SourceRead(uint64_t offset, void* buf, size_t size) const {
  if (fromMemory_) {
    // The second test subtracts, because offset + size could wrap: with 100 bytes, offset 90 and
    // size 20, 20 > 10 is refused.
    if (offset > memSize_ || size > memSize_ - offset) return false;
    std::memcpy(buf, memBase_ + offset, size);
    return true;
  }
  return ReadAt(fd_, buf, size, off_t(offset), std::string()).ok();
}

HRESULT CRiffWaveFile::ReadFormat() {
  const uint64_t length = SourceLength();
  uint8_t head[12];
  if (!SourceRead(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return E_FAIL;
  // A RIFF size that does not fit the file (a writer cut short) gives way to the file length.
  uint64_t end = uint64_t(Le32(head + 4)) + 8;
  // A size field still at 0 gives end 8, less than the 12-byte RIFF header, so it counts as
  // unusable too.
  const bool riff_unusable = end > length || end < 12;
  if (riff_unusable) end = length;
  bool have_fmt = false, have_data = false;
  uint64_t off = 12;
  while (off + 8 <= end && !(have_fmt && have_data)) {
    uint8_t ch[8];
    if (!SourceRead(off, ch, 8)) return E_FAIL;
    const uint32_t size = Le32(ch + 4);
    const uint64_t body = off + 8;
    if (std::memcmp(ch, "fmt ", 4) == 0 && !have_fmt) {
      if (size < 16 || body + size > end) return E_FAIL;
      WAVEFORMATEX f{};
      if (!SourceRead(body, &f, 16)) return E_FAIL;
      f.cbSize = 0;
      if (f.wFormatTag != WAVE_FORMAT_PCM && size >= 18) {
        uint16_t extra = 0;
        // The extra bytes must lie inside the chunk: size 20 leaves room for 2 after the 18 fixed
        // ones.
        if (!SourceRead(body + 16, &extra, 2) || 18u + extra > size) return E_FAIL;
        f.cbSize = extra;
      }
      format_.assign(sizeof f + f.cbSize, 0);
      std::memcpy(format_.data(), &f, sizeof f);
      if (f.cbSize && !SourceRead(body + 18, format_.data() + sizeof f, f.cbSize)) return E_FAIL;
      have_fmt = true;
    } else if (std::memcmp(ch, "data", 4) == 0 && !have_data) {
      dataOffset_ = body;
      uint64_t there = end > body ? end - body : 0;
      uint64_t n = size;
      // Beyond the file, or never patched (0 with samples after it): take what is there.
      if (n > there || (n == 0 && riff_unusable)) n = there;
      dataSize_ = uint32_t(std::min<uint64_t>(n, UINT32_MAX));
      have_data = true;
    }
    off = body + uint64_t(size) + (size & 1);  // chunks are padded to even sizes
  }
  if (!have_fmt) {
    format_.clear();
    return E_FAIL;
  }
  if (!have_data) {  // a file without samples
    dataOffset_ = end;
    dataSize_ = 0;
  }
  return S_OK;
}

HRESULT CRiffWaveFile::OpenWrite(const char* name, const WAVEFORMATEX* format) {
  if (!name || !format) return E_INVALIDARG;
  const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
  const uint32_t fmt_size = pcm ? 16 : 18u + format->cbSize;
  format_.assign(sizeof(WAVEFORMATEX) + (pcm ? 0 : format->cbSize), 0);
  // For PCM only 16 bytes are read, so the caller's cbSize is ignored and stays 0 here.
  std::memcpy(format_.data(), format, pcm ? 16 : format_.size());
  // The arguments are checked before this point because O_TRUNC empties an existing file at once.
  fd_ = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return E_FAIL;
  mode_ = kWrite;
  std::vector<uint8_t> h;
  auto put = [&](const void* p, size_t n) { h.insert(h.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
  auto put32 = [&](uint32_t v) { uint8_t b[4]; Put32(b, v); put(b, 4); };
  put("RIFF", 4);
  put32(0);
  put("WAVE", 4);
  put("fmt ", 4);
  put32(fmt_size);
  put(format_.data(), fmt_size);
  if (fmt_size & 1) h.push_back(0);
  put("fact", 4);
  put32(4);
  // For PCM this is 44: 12 bytes of RIFF header, 24 of fmt chunk and 8 of fact id and size. Close
  // rewrites the value here.
  factOffset_ = h.size();
  put32(0xFFFFFFFF);
  put("data", 4);
  put32(0);
  writeDataStart_ = h.size();
  written_ = 0;
  if (!WriteAll(fd_, h.data(), h.size(), 0) || !PatchSizes(false)) return E_FAIL;
  return S_OK;
}

// The RIFF size counts everything after the file's first 8 bytes. With PCM and 5 bytes written it
// is 56 - 8 + 5 = 53, then 54 at the end, when Close has added the pad byte. The data size stays
// 5, as padding is not counted in it.
bool CRiffWaveFile::PatchSizes(bool final_sizes) {
  const uint32_t pad = final_sizes ? (written_ & 1) : 0;
  uint8_t b[4];
  Put32(b, uint32_t(writeDataStart_ - 8 + written_ + pad));
  if (!WriteAll(fd_, b, 4, 4)) return false;
  Put32(b, written_);
  return WriteAll(fd_, b, 4, writeDataStart_ - 4);
}

HRESULT CRiffWaveFile::OpenMemoryBlock(const uint8_t* data, uint32_t size, const WAVEFORMATEX* format,
                                       uint32_t mode) {
  Close();
  if (mode != kRead) return E_NOTIMPL;
  if (!data || !format) return E_INVALIDARG;
  format_.assign(sizeof(WAVEFORMATEX), 0);
  std::memcpy(format_.data(), format, sizeof(WAVEFORMATEX));
  // The extra format bytes are not copied, so their count is cleared to match.
  reinterpret_cast<WAVEFORMATEX*>(format_.data())->cbSize = 0;
  fromMemory_ = true;
  memBase_ = data;
  memSize_ = size;
  dataOffset_ = 0;
  dataSize_ = size;
  readPos_ = 0;
  mode_ = kRead;
  return S_OK;
}

HRESULT CRiffWaveFile::SeekToData() {
  if (mode_ == kRead) {
    readPos_ = 0;
    return S_OK;
  }
  return mode_ == kWrite ? S_OK : CO_E_NOTINITIALIZED;
}

HRESULT CRiffWaveFile::ReadData(uint8_t* buffer, uint32_t size, uint32_t* read) {
  if (!buffer || !read) return E_INVALIDARG;
  *read = 0;
  if (mode_ != kRead) return CO_E_NOTINITIALIZED;
  // readPos_ never exceeds dataSize_, since SeekData refuses more and this takes the minimum, so
  // the subtraction cannot wrap. At 90 of 100 a request for 20 gets 10; at the end the call
  // succeeds with 0 bytes.
  uint32_t n = std::min(size, dataSize_ - readPos_);
  if (n == 0) return S_OK;
  if (!SourceRead(dataOffset_ + readPos_, buffer, n)) return E_FAIL;
  readPos_ += n;
  *read = n;
  return S_OK;
}

int CRiffWaveFile::IsAtEnd() const { return mode_ == kRead && readPos_ >= dataSize_ ? 1 : 0; }

HRESULT CRiffWaveFile::SeekData(uint32_t offset) {
  if (mode_ != kRead) return S_OK;
  if (offset > dataSize_) return E_FAIL;
  readPos_ = offset;
  return S_OK;
}

HRESULT CRiffWaveFile::WriteData(uint32_t size, const uint8_t* data, uint32_t* written) {
  if (fromMemory_) return E_NOTIMPL;
  if (mode_ != kWrite) return CO_E_NOTINITIALIZED;
  if (!data || !written) return E_INVALIDARG;
  *written = 0;
  if (uint64_t(written_) + size + writeDataStart_ > UINT32_MAX) return E_FAIL;  // RIFF sizes are 32-bit
  if (!WriteAll(fd_, data, size, writeDataStart_ + written_)) {
    // The bytes that did land stay unaccounted: the header still describes whole blocks only.
    return E_FAIL;
  }
  // Moves on only after the whole block has landed, so the block after a failed one is written at
  // the same offset, over its remains.
  written_ += size;
  *written = size;
  return PatchSizes(false) ? S_OK : E_FAIL;
}

HRESULT CRiffWaveFile::Close() {
  HRESULT r = S_OK;
  if (fd_ >= 0 && mode_ == kWrite) {
    const uint64_t end = writeDataStart_ + written_;
    // Each step runs only if those before it worked, and the fact value comes last, so a 0 there
    // means padding, length and sizes all went through. The cleanup below runs in any case.
    bool ok = true;
    if (written_ & 1) {
      uint8_t zero = 0;
      ok = WriteAll(fd_, &zero, 1, end);
    }
    // Drop whatever a failed write may have left past the last whole block.
    ok = ok && ::ftruncate(fd_, off_t(end + (written_ & 1))) == 0;
    ok = ok && PatchSizes(true);
    uint8_t zero4[4] = {};
    ok = ok && WriteAll(fd_, zero4, 4, factOffset_);
    if (!ok) r = E_FAIL;
  }
  if (fd_ >= 0 && ::close(fd_) != 0 && mode_ == kWrite) r = E_FAIL;
  fd_ = -1;
  mode_ = 0;
  fromMemory_ = false;
  memBase_ = nullptr;
  memSize_ = 0;
  resource_.clear();
  resource_.shrink_to_fit();
  dataOffset_ = 0;
  readPos_ = 0;
  written_ = 0;
  return r;
}

}  // namespace dvr
