#pragma once
// The transcoding stream: turns the encoder chip's raw pictures into the
// output syntax of the configured format code and, at the same time, decodes
// them into the caller's image. It owns a reader for synchronising and
// indexing (A), a reader for transcoding (B), one writer, the shared records,
// the macroblock processor and a ring index of pictures fed piecewise.
//
// Chip pictures are outside input: every parse is bounded by the bytes the
// caller delivered, every write by the caller's capacity. A damaged picture
// is rejected and counted; a picture that does not fit the output is
// dropped whole (size 0) and counted, so the caller can ask for a key frame.
//
// One thread at a time (the capture thread); SetStreamMode and SetText from
// another thread must be serialised with it by the caller.
#include <cstdint>
#include <memory>

#include "codec/bitstream_reader.h"
#include "codec/bitstream_writer.h"
#include "codec/macroblock_processor.h"

namespace dvr::usb {

// Stream results.
inline constexpr std::int32_t kStreamProduced = 0;
inline constexpr std::int32_t kStreamNothing = -1;
inline constexpr std::int32_t kStreamRefused = 2;        // too few pictures queued, or data refused
inline constexpr std::int32_t kStreamDamaged = 3;        // the picture broke its syntax: rejected
inline constexpr std::int32_t kStreamNotSynchronised = 4;
inline constexpr std::int32_t kStreamNoPicture = 5;      // no sequence or picture header

// Suppression flags (SetFlags).
inline constexpr std::uint32_t kNoSequenceHeader = 1;
inline constexpr std::uint32_t kNoSecondHeader = 2;
inline constexpr std::uint32_t kNoPictureHeader = kFlagNoPictureHeader;  // 4
inline constexpr std::uint32_t kNoFinishPicture = 8;
inline constexpr std::uint32_t kSkipIPictures = 0x20, kSkipPPictures = 0x40, kSkipBPictures = 0x80;

// The 20-byte stream-mode record: post-filter mode and region in pixels.
struct StreamModeRecord {
  std::uint32_t mode;  // mode byte in the low 8 bits
  std::int32_t x, y, width, height;
};
static_assert(sizeof(StreamModeRecord) == 20);

// What TranscodePicture reads and where it puts its results (all optional).
struct PictureIo {
  const std::uint8_t* input = nullptr;  // one chip picture; null takes the next fed picture
  std::uint32_t inputLength = 0;        // bytes delivered at `input`
  std::uint8_t* output = nullptr;       // the picture in the output syntax
  std::uint32_t outputCapacity = 0;
  std::uint8_t* image = nullptr;        // the decoded picture in the pixel format
  long pitch = 0;
  double* time = nullptr;               // display time in seconds
  PictureRecord* picture = nullptr;     // copy of the picture record
  std::uint32_t* sizes = nullptr;       // count, then the byte size of each picture written
  std::uint32_t sizeEntries = 0;        // entries `sizes` holds (count included)
  std::uint32_t* inputBytes = nullptr;  // input bytes the picture took
};

// Post-filter levels and region (in macroblocks) a stream mode selected.
struct PostFilterRegion {
  int levelA, levelB;
  int x0, x1, y0, y1;
};

// Why the last picture given to TranscodePicture produced no output.
enum class PictureDrop : std::uint8_t { kNone, kDamaged, kTooLarge };

class CGo7007Stream {
 public:
  // Creates a stream reading `readerCode` (format code + 64 for chip
  // pictures) and writing `writerCode`. Without a format block the block
  // starts unset and the first sequence header completes it. Always 0; *out
  // is null when the stream could not be made.
  static std::uint32_t CreateStream(CGo7007Stream** out, int readerCode, int writerCode, int mpeg4Flag,
                                    const FormatBlock* format);
  static void DestroyStream(CGo7007Stream* stream) { delete stream; }

  // Synchronises on the sequence or second header at the start of `input`
  // (or, without one, on what was fed), then writes the output's sequence
  // header into `output` unless flag 1 is set. 0, or 5 when no header was
  // found.
  std::uint32_t StartSequence(FormatBlock* formatOut, std::uint32_t* headerBytes, std::uint8_t* output,
                              std::uint32_t outputCapacity, std::uint32_t* offset, const std::uint8_t* input,
                              std::uint32_t inputLength);
  // Prepares the pictures: pixel format of the decoded image, decode and
  // write levels, optional stream-mode record, optional five queue values,
  // optional region map. 0, 4 when not synchronised, 2 when out of memory.
  std::uint32_t StartPictures(int pixelFormat, int decodeLevel, int writeLevel, const StreamModeRecord* mode,
                              const std::int32_t* queueValues, std::uint8_t mapValue, const std::uint8_t* map,
                              int mapWidth);
  std::int32_t TranscodePicture(const PictureIo& io);
  // Copies the last decoded image into `image`: 0, -1 without one, 4 when
  // not synchronised.
  std::int32_t RepeatPicture(std::uint8_t* image, long pitch);
  std::uint32_t SetFlags(std::uint32_t flags) { return flags_ = flags; }
  // Decode and write levels (255 keeps, 254 means 3) and the post-filter
  // mode and region (mode 0 over the whole picture without a record).
  void SetStreamMode(int decodeLevel, int writeLevel, const StreamModeRecord* record);
  // Appends raw chip data: 0, or 2 when refused (too long, or it would
  // overwrite pictures not yet transcoded). Null data starts over.
  std::int32_t Feed(const std::uint8_t* data, std::uint32_t length);
  double GetFillLevel(std::uint32_t* queued) const;
  const MacroblockIndexEntry* GetMacroblockIndex() const { return macroblockIndex_.get(); }
  std::uint32_t ConvertToRgb(std::uint8_t* destination, int selector) const;
  std::uint32_t GetText(char destination[128]) const;
  std::uint32_t SetText(const char* text);

  // Counts of pictures rejected as damaged and dropped for want of room.
  std::uint64_t DamagedPictures() const { return damaged_; }
  std::uint64_t TooLargePictures() const { return tooLarge_; }
  PictureDrop LastDrop() const { return lastDrop_; }
  bool Synchronised() const { return synced_; }
  PostFilterRegion Region() const {
    return {postLevelA_, postLevelB_, region_[0], region_[1], region_[2], region_[3]};
  }
  const FormatBlock& Format() const { return format_; }
  // The last decoded anchor picture (planar 4:2:0), once pictures started.
  const Picture420* NewestAnchor() const { return processor_ ? &processor_->NewestAnchor() : nullptr; }

  CGo7007Stream(const CGo7007Stream&) = delete;
  CGo7007Stream& operator=(const CGo7007Stream&) = delete;

 private:
  CGo7007Stream(int readerCode, int writerCode, int mpeg4Flag, const FormatBlock* format);
  ~CGo7007Stream();
  bool Valid() const { return readerA_ && readerB_ && writer_; }

  struct IndexEntry {
    const std::uint8_t* position;
    const std::uint8_t* end;
    std::uint8_t type;
  };
  struct ReaderRelease {
    void operator()(CBitstreamReader* r) const { if (r) r->Release(); }
  };
  struct WriterRelease {
    void operator()(CBitstreamWriter* w) const { if (w) w->Release(); }
  };

  const std::uint8_t* Synchronise(const std::uint8_t* p, std::uint32_t n);
  int Queued() const;
  int IndexPictures();
  bool SameSequence() const;
  // Processes the picture's macroblocks; false when one proved damaged.
  bool ProcessMacroblocks(bool fromBuffer);
  std::uint32_t WritePlaceholders(double t, std::uint32_t* sizes, std::uint32_t room);
  // Rejects a damaged picture; `begun` when the processor had started it.
  std::int32_t Reject(const PictureIo& io, bool begun, bool fromBuffer);

  int minQueued_ = 2;
  int backlogThresholds_[4] = {10002, 20002, 30002, 40002};
  std::unique_ptr<std::uint8_t[]> buffer_;
  const std::uint8_t* limit_ = nullptr;
  const std::uint8_t* readPos_ = nullptr;
  std::uint8_t* writePos_ = nullptr;
  const std::uint8_t* scanPos_ = nullptr;
  StreamText text_{};
  int indexTail_ = 0, indexHead_ = -1;
  IndexEntry index_[64] = {};
  std::unique_ptr<CBitstreamReader, ReaderRelease> readerA_, readerB_;
  std::unique_ptr<CBitstreamWriter, WriterRelease> writer_;
  int decodeLevel_ = 3;
  int lastLevel_ = 3;
  int writeLevel_ = 0;
  std::uint32_t flags_ = 0;
  FormatBlock format_;
  FormatBlock started_{};  // the format block the pictures were started with
  PictureRecord pictureB_{};
  CoefficientRecord coefficientsB_{};
  PictureRecord pictureA_{};
  CoefficientRecord coefficientsA_{};
  std::unique_ptr<MacroblockIndexEntry[]> macroblockIndex_;
  std::unique_ptr<CMacroblockProcessor> processor_;
  int pixelFormat_ = 0;
  std::uint32_t boundLength_ = 0;  // bytes of the picture being transcoded
  std::uint8_t* currentImage_ = nullptr;  // the output picture's image and pitch
  long currentPitch_ = 0;
  double lastWrittenNumber_ = 0, anchorNumber_ = 0, outputNumber_ = 0;
  int region_[4] = {0, 0, 0, 0};
  int postLevelA_ = 0, postLevelB_ = 0;
  bool synced_ = false;
  std::uint64_t damaged_ = 0, tooLarge_ = 0;
  PictureDrop lastDrop_ = PictureDrop::kNone;
};

// The decode level left for a picture when `queued` pictures wait: one step
// lower per threshold passed; for a non-intra picture no higher than `last`;
// never below 0.
int BacklogLevel(int level, int last, int queued, const int thresholds[4], int type);

}  // namespace dvr::usb
