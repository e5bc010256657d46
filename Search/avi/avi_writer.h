#pragma once
// Our own RIFF AVI 1.0 writer: one video stream, made with the first frame,
// and at most one audio stream, made with the first sound data. The index
// flags the frames the caller calls key frames, and every sound chunk;
// players seek to flagged frames only. The file is written as it goes: the header
// list has its room kept at the start (filled in, with a JUNK chunk after
// it, when the file is closed), then the "movi" list, then "idx1".
//
// A size limit in megabytes (10^6 bytes) refuses a frame that would bring
// the finished file to the limit, so the caller can go on in a new file.
// Once a write fails the handle refuses everything until it is closed.
// One thread at a time uses a handle.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace dvr::avi {

#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // FOURCC, first character in the low byte
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct WaveFormatEx {
  uint16_t wFormatTag;  // 1 PCM
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(sizeof(WaveFormatEx) == 18);

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Result codes.
inline constexpr uint32_t kAviOk = 0;
inline constexpr uint32_t kAviErrBadHandle = 0x8004406C;  // no handle
inline constexpr uint32_t kAviErrFileWrite = 0x8004406E;  // a write to the file failed
inline constexpr uint32_t kAviErrError = 0x800440C7;      // the handle refuses after a failure
inline constexpr uint32_t kAviErrSizeLimit = 0x80044078;  // the frame would pass the size limit

// The room kept at the start of a file for its header list.
inline constexpr uint32_t kHeaderRoom = 1024;

class AviHandle {
 public:
  ~AviHandle();
  AviHandle(const AviHandle&) = delete;
  AviHandle& operator=(const AviHandle&) = delete;

  uint32_t videoFrames() const { return static_cast<uint32_t>(videoCount_); }
  uint64_t audioBytes() const { return audioBytes_; }
  // The size the file has once it is closed, as it stands now.
  uint64_t FinishedSize() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  friend std::unique_ptr<AviHandle> CreateAviFile(const std::filesystem::path&, int, double, std::string*);
  friend uint32_t AddAviFrame(AviHandle*, const BitmapInfoHeader&, const uint8_t*, double, bool, const uint8_t*);
  friend uint32_t AddAviAudio(AviHandle*, const WaveFormatEx&, const uint8_t*, uint32_t);
  friend uint32_t CloseAviFile(std::unique_ptr<AviHandle>);
  AviHandle() = default;
  bool AppendChunk(uint32_t id, const uint8_t* data, uint32_t size, bool key);
  bool Finish();

  struct IndexEntry {
    uint32_t id, flags, offset, size;
  };
  UniqueFd fd_;
  std::filesystem::path path_;
  int framePeriod_ = 0;
  double limitMB_ = 0;
  bool failed_ = false;
  uint64_t end_ = 0;  // where the next chunk goes
  std::vector<IndexEntry> index_;
  // Video stream, made by the first frame.
  bool hasVideo_ = false;
  std::vector<uint8_t> videoFormat_;
  BitmapInfoHeader video_{};
  double frameRate_ = 0;
  uint32_t videoBuffer_ = 0, maxChunk_ = 0;
  int64_t videoCount_ = 0;
  // Audio stream, made by the first sound data.
  bool hasAudio_ = false;
  WaveFormatEx audio_{};
  uint64_t audioBytes_ = 0;
};

// Makes the file (replacing one of that name). `frame_period` is the video
// stream's scale; `limit_mb` 0 means no limit. Null when it cannot be made
// (`why` says why).
std::unique_ptr<AviHandle> CreateAviFile(const std::filesystem::path& path, int frame_period, double limit_mb,
                                         std::string* why = nullptr);
// Writes one video frame of `header.biSizeImage` bytes, flagged in the index
// when `key_frame` (a picture that decodes by itself). The first frame makes
// the stream: handler = biCompression, rate = period x `frame_rate` (rounded;
// at least one frame a second), format = `format_block` (its biSize + 18
// bytes) or the header.
uint32_t AddAviFrame(AviHandle* h, const BitmapInfoHeader& header, const uint8_t* data, double frame_rate,
                     bool key_frame, const uint8_t* format_block = nullptr);
// Writes `count` bytes of sound; the first call makes the stream in `format`.
uint32_t AddAviAudio(AviHandle* h, const WaveFormatEx& format, const uint8_t* data, uint32_t count);
// Writes the index and the headers and closes the file: 0, or why not.
uint32_t CloseAviFile(std::unique_ptr<AviHandle> h);

}  // namespace dvr::avi
