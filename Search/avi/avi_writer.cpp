/*
 * Writes an AVI file in one pass: chunks are appended from a fixed offset while their index grows
 * in memory, and whatever depends on totals is written at the end. CreateAviFile sets the first
 * offset, AddAviFrame and AddAviAudio check sizes and go through AppendChunk, and CloseAviFile
 * runs Finish, which puts the index after the chunks and the headers into the room before them.
 * end_ and index_ tie the steps together, as a successful append moves both. A handle destroyed
 * without CloseAviFile leaves a file with neither headers nor index.
 */
#include "avi_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/file_io.h"

namespace dvr::avi {

namespace fs = std::filesystem;

namespace {

#pragma pack(push, 1)
// Copied into the file byte for byte, so field order, widths and packing are the file format
// itself; the asserts below hold the sizes.
struct MainHeader {
  uint32_t microSecPerFrame, maxBytesPerSec, paddingGranularity, flags, totalFrames, initialFrames, streams,
      suggestedBufferSize, width, height, reserved[4];
};
struct StreamHeader {
  uint32_t fccType, fccHandler, flags;
  uint16_t priority, language;
  uint32_t initialFrames, scale, rate, start, length, suggestedBufferSize, quality, sampleSize;
  int16_t frame[4];
};
#pragma pack(pop)
static_assert(sizeof(MainHeader) == 56);
static_assert(sizeof(StreamHeader) == 56);

constexpr uint32_t kHasIndex = 0x10;      // AVIF_HASINDEX
constexpr uint32_t kKeyFrame = 0x10;      // AVIIF_KEYFRAME
constexpr uint64_t kRiffStart = 12;       // "RIFF" size "AVI "
// With 1024 bytes of header room the list starts at 1036, its "movi" tag at 1044 and the first
// chunk at 1048.
constexpr uint64_t kMoviList = kRiffStart + kHeaderRoom;
constexpr uint64_t kMoviFourcc = kMoviList + 8;
constexpr uint64_t kFirstChunk = kMoviList + 12;
constexpr uint64_t kRiffMax = 0xFFFFFFFFull;  // sizes are 32-bit in AVI 1.0

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
  const auto* c = static_cast<const uint8_t*>(p);
  b.insert(b.end(), c, c + n);
}
void PutChunk(std::vector<uint8_t>& b, uint32_t id, const void* p, size_t n) {
  Put32(b, id);
  Put32(b, uint32_t(n));
  PutBytes(b, p, n);
  // RIFF chunks start at even offsets. The pad byte is not counted in the size written above.
  if (n & 1) b.push_back(0);
}
// Starts a LIST; returns where its size goes.
size_t OpenList(std::vector<uint8_t>& b, uint32_t type) {
  Put32(b, FourCC("LIST"));
  const size_t at = b.size();
  Put32(b, 0);
  Put32(b, type);
  return at;
}
void CloseList(std::vector<uint8_t>& b, size_t at) {
  // The size covers everything after the size field, the list type included, so an empty list has
  // 4.
  const uint32_t size = uint32_t(b.size() - at - 4);
  std::memcpy(&b[at], &size, 4);
}

}  // namespace

AviHandle::~AviHandle() = default;

// The idx1 chunk adds an 8-byte head and 16 bytes per entry. A file without chunks comes to 1048 +
// 8 = 1056.
uint64_t AviHandle::FinishedSize() const { return end_ + 8 + 16 * uint64_t(index_.size()); }

bool AviHandle::AppendChunk(uint32_t id, const uint8_t* data, uint32_t size, bool key) {
  const uint32_t head[2] = {id, size};
  const uint8_t pad = 0;
  iovec pieces[3] = {{const_cast<uint32_t*>(head), 8}, {const_cast<uint8_t*>(data), size},
                     {const_cast<uint8_t*>(&pad), size & 1u}};
  // Head, data and pad go out at end_ in one call, and the fields below change only once it has
  // succeeded. A 5-byte chunk takes 8 + 5 + 1 = 14 bytes but is listed as 5. Index offsets count
  // from the "movi" tag, so the first chunk has 4.
  if (!WriteVAt(fd_.get(), pieces, off_t(end_), path_.string())) return false;
  index_.push_back({id, key ? kKeyFrame : 0u, uint32_t(end_ - kMoviFourcc), size});
  end_ += 8 + size + (size & 1u);
  maxChunk_ = std::max(maxChunk_, size);
  return true;
}

std::unique_ptr<AviHandle> CreateAviFile(const fs::path& path, int frame_period, double limit_mb, std::string* why) {
  std::unique_ptr<AviHandle> h(new AviHandle);
  if (Status s = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, &h->fd_, path.string(), 0644); !s) {
    if (why) *why = s.message();
    return nullptr;
  }
  h->path_ = path;
  h->framePeriod_ = frame_period;
  h->limitMB_ = limit_mb;
  h->end_ = kFirstChunk;
  return h;
}

uint32_t AddAviFrame(AviHandle* h, const BitmapInfoHeader& header, const uint8_t* data, double frame_rate,
                     bool key_frame, const uint8_t* format_block) {
  if (!h) return kAviErrBadHandle;
  if (h->failed_) return kAviErrError;
  const uint32_t size = header.biSizeImage;
  if (!h->hasVideo_) {
    h->hasVideo_ = true;
    h->video_ = header;
    h->frameRate_ = frame_rate;
    h->videoBuffer_ = size;
    if (format_block) {
      // The header with biSize set to the block's length, then 18 bytes.
      h->videoFormat_.assign(format_block, format_block + sizeof(BitmapInfoHeader) + 18);
    } else {
      PutBytes(h->videoFormat_, &header, sizeof header);
    }
  }
  // Refused when the finished file would reach the limit.
  const uint64_t projected = h->FinishedSize() + 8 + size + (size & 1u) + 16;
  if (h->limitMB_ > 0 && double(projected) >= h->limitMB_ * 1'000'000.0) return kAviErrSizeLimit;
  if (projected > kRiffMax) return kAviErrSizeLimit;
  if (!h->AppendChunk(FourCC("00dc"), data, size, key_frame)) {
    h->failed_ = true;
    return kAviErrFileWrite;
  }
  ++h->videoCount_;
  return kAviOk;
}

uint32_t AddAviAudio(AviHandle* h, const WaveFormatEx& format, const uint8_t* data, uint32_t count) {
  if (!h) return kAviErrBadHandle;
  if (h->failed_) return kAviErrError;
  if (!h->hasAudio_) {
    h->hasAudio_ = true;
    h->audio_ = format;
    // Finish divides by nBlockAlign, so it must not stay 0.
    if (h->audio_.nBlockAlign == 0) h->audio_.nBlockAlign = 1;
  }
  if (count == 0) return kAviOk;
  // Sound is held to the 32-bit cap only, not to limitMB_, though its bytes count towards the next
  // frame's check. The pad byte is counted whether needed or not.
  if (h->FinishedSize() + 8 + count + 1 + 16 > kRiffMax) return kAviErrSizeLimit;
  // Sound goes in as given; its stream keeps the format of its first data.
  if (!h->AppendChunk(FourCC("01wb"), data, count, true)) {
    h->failed_ = true;
    return kAviErrFileWrite;
  }
  h->audioBytes_ += count;
  return kAviOk;
}

bool AviHandle::Finish() {
  // The index, after the movi list.
  std::vector<uint8_t> idx;
  Put32(idx, FourCC("idx1"));
  Put32(idx, uint32_t(16 * index_.size()));
  for (const IndexEntry& e : index_) {
    Put32(idx, e.id);
    Put32(idx, e.flags);
    Put32(idx, e.offset);
    Put32(idx, e.size);
  }
  // The headers at offset 0 are written last, so a file gets its RIFF signature only after its
  // index is in place.
  if (!WriteAt(fd_.get(), idx.data(), idx.size(), off_t(end_), path_.string())) return false;
  const uint64_t file_size = end_ + idx.size();

  // The header list, then JUNK up to the movi list.
  std::vector<uint8_t> hdr;
  const size_t hdrl = OpenList(hdr, FourCC("hdrl"));
  const int streams = (hasVideo_ ? 1 : 0) + (hasAudio_ ? 1 : 0);
  // A rate of 0 makes a stream no player plays: at least one frame a second.
  const uint32_t rate = uint32_t(std::llround(double(framePeriod_) * std::max(frameRate_, 1.0)));
  MainHeader main{};
  main.microSecPerFrame = rate ? uint32_t(uint64_t(framePeriod_) * 1'000'000 / rate) : 0;
  main.flags = kHasIndex;
  main.totalFrames = uint32_t(videoCount_);
  main.streams = uint32_t(streams);
  main.suggestedBufferSize = maxChunk_;
  main.width = hasVideo_ ? uint32_t(video_.biWidth) : 0;
  // A negative biHeight marks a top-down bitmap; the headers take the plain height.
  main.height = hasVideo_ ? uint32_t(video_.biHeight < 0 ? -video_.biHeight : video_.biHeight) : 0;
  PutChunk(hdr, FourCC("avih"), &main, sizeof main);
  // Video comes before sound because the chunk ids number the streams: 00dc and 01wb.
  if (hasVideo_) {
    const size_t strl = OpenList(hdr, FourCC("strl"));
    StreamHeader sh{};
    sh.fccType = FourCC("vids");
    sh.fccHandler = video_.biCompression;
    sh.scale = uint32_t(framePeriod_);
    sh.rate = rate;
    sh.length = uint32_t(videoCount_);
    sh.suggestedBufferSize = videoBuffer_;
    sh.frame[2] = int16_t(video_.biWidth);
    sh.frame[3] = int16_t(main.height);
    PutChunk(hdr, FourCC("strh"), &sh, sizeof sh);
    PutChunk(hdr, FourCC("strf"), videoFormat_.data(), videoFormat_.size());
    CloseList(hdr, strl);
  }
  if (hasAudio_) {
    const size_t strl = OpenList(hdr, FourCC("strl"));
    StreamHeader sh{};
    sh.fccType = FourCC("auds");
    sh.scale = audio_.nBlockAlign;
    // Rate over scale is samples per second, and the length counts blocks of nBlockAlign bytes,
    // not bytes.
    sh.rate = audio_.nSamplesPerSec * audio_.nBlockAlign;
    sh.length = uint32_t(audioBytes_ / audio_.nBlockAlign);
    sh.sampleSize = audio_.nBlockAlign;
    PutChunk(hdr, FourCC("strh"), &sh, sizeof sh);
    PutChunk(hdr, FourCC("strf"), &audio_, sizeof audio_);
    CloseList(hdr, strl);
  }
  CloseList(hdr, hdrl);
  // The fullest list, with both streams and a 58-byte video format, takes 320 bytes, leaving 1024
  // - 320 - 8 = 696 for JUNK. Anything added to the headers must still fit in kHeaderRoom.
  const uint32_t junk = uint32_t(kHeaderRoom - hdr.size() - 8);
  Put32(hdr, FourCC("JUNK"));
  Put32(hdr, junk);
  hdr.resize(kHeaderRoom, 0);

  std::vector<uint8_t> riff;
  Put32(riff, FourCC("RIFF"));
  Put32(riff, uint32_t(file_size - 8));
  Put32(riff, FourCC("AVI "));
  PutBytes(riff, hdr.data(), hdr.size());
  Put32(riff, FourCC("LIST"));
  Put32(riff, uint32_t(end_ - kMoviList - 8));
  Put32(riff, FourCC("movi"));
  if (!WriteAt(fd_.get(), riff.data(), riff.size(), 0, path_.string())) return false;
  // The descriptor is released so that close runs here and its result counts; a late write error
  // can surface in either call.
  return ::fsync(fd_.get()) == 0 && ::close(fd_.release()) == 0;
}

uint32_t CloseAviFile(std::unique_ptr<AviHandle> h) {
  if (!h) return kAviErrBadHandle;
  if (h->failed_) return kAviErrError;
  return h->Finish() ? kAviOk : kAviErrFileWrite;
}

}  // namespace dvr::avi
