/*
 * Turns the chip's stream into an output stream and decoded images, one picture a call. One
 * reader, with pictureA_, finds the headers and indexes fed pictures; the other, with pictureB_
 * and coefficientsB_, parses the picture being transcoded, and the writer works from those same
 * records. The order is synchronise (through StartSequence with input, or through Feed), then
 * StartPictures, then TranscodePicture. A picture comes from the caller's bytes or, when no input
 * is given, from the 64-entry ring index over the internal buffer.
 */
#include "codec/go7007_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/block_copy.h"
#include "codec/raw_reader.h"

namespace dvr::usb {
namespace {

// The part above the limit is exactly one largest feed: 917504 + 131072 = 1048576. A write
// position at or below the limit therefore has room for any accepted feed.
constexpr std::uint32_t kBufferSize = 1048576;
constexpr std::uint32_t kBufferLimit = 917504;  // data past here moves to the start
constexpr std::uint32_t kMaxFeed = 131072;

// Post-filter levels (A, B) by stream mode 0-9.
constexpr int kModeLevels[10][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};

}  // namespace

int BacklogLevel(int level, int last, int queued, const int thresholds[4], int type) {
  int l = level;
  for (int i = 0; i < 4; ++i)
    if (queued > thresholds[i]) --l;
  if (type != kPictureI) l = std::min(l, last);
  return std::max(l, 0);
}

// The return value is 0 even when creation fails; the caller must test *out, which is null when
// allocation fails or the object is not valid. The caller owns the stream.
std::uint32_t CGo7007Stream::CreateStream(CGo7007Stream** out, int readerCode, int writerCode, int mpeg4Flag,
                                          const FormatBlock* format) {
  if (!out) return 0;
  CGo7007Stream* s = new (std::nothrow) CGo7007Stream(readerCode, writerCode, mpeg4Flag, format);
  if (s && !s->Valid()) {
    delete s;
    s = nullptr;
  }
  *out = s;
  return 0;
}

// The readers and the writer are given the addresses of this object's own members, so the object
// has to stay in place while they exist. The second reader and the writer share one set of
// records: what is parsed there is what gets written.
CGo7007Stream::CGo7007Stream(int readerCode, int writerCode, int mpeg4Flag, const FormatBlock* format)
    : format_(format ? *format
                     : UnsetFormatBlock(static_cast<std::uint8_t>(readerCode), static_cast<std::uint8_t>(mpeg4Flag))) {
  CBitstreamReader* a = nullptr;
  CBitstreamReader* b = nullptr;
  CBitstreamWriter* w = nullptr;
  CreateBitstreamReader(&a, &format_, &pictureA_, &coefficientsA_);
  CreateBitstreamReader(&b, &format_, &pictureB_, &coefficientsB_);
  CreateBitstreamWriter(&w, &format_, &pictureB_, &coefficientsB_, static_cast<std::int8_t>(writerCode));
  readerA_.reset(a);
  readerB_.reset(b);
  writer_.reset(w);
  SetStreamMode(255, 255, nullptr);
}

CGo7007Stream::~CGo7007Stream() = default;

// Tries a header at each byte offset until one parses and completes the format. Returns the first
// byte after the headers on success, the start of a header cut off by the end of the data, or p +
// n when nothing matched. Success also empties the picture index and leaves the first picture's
// position in entry 0.
const std::uint8_t* CGo7007Stream::Synchronise(const std::uint8_t* p, std::uint32_t n) {
  for (std::uint32_t o = 0; o < n; ++o) {
    readerA_->SetInput(p + o, n - o);
    std::uint32_t bits = 0;
    const std::uint32_t r1 = readerA_->ParseSequenceHeader(&bits);
    const std::uint32_t r2 = readerA_->ParseSecondHeader(&bits, &text_);
    if ((r1 == kParseDone || r2 == kParseDone) && FormatComplete(format_)) {
      synced_ = true;
      readPos_ = p + o;
      indexHead_ = -1;
      indexTail_ = 0;
      index_[0].position = p + o + readerA_->Consumed() / 8;
      if (processor_ && !SameSequence()) processor_.reset();  // StartPictures must follow
      return index_[0].position;
    }
    // The header may go on in data still to come, so its start is returned for Feed to keep those
    // bytes and try again.
    if (r1 == kParseNeedData || r2 == kParseNeedData) {
      synced_ = false;
      return p + o;
    }
  }
  synced_ = false;
  return p + n;
}

// With null input this relies on the synchronisation Feed has already reached. It also resets the
// picture numbering, so it belongs before the first picture of a sequence.
std::uint32_t CGo7007Stream::StartSequence(FormatBlock* formatOut, std::uint32_t* headerBytes, std::uint8_t* output,
                                           std::uint32_t outputCapacity, std::uint32_t* offset,
                                           const std::uint8_t* input, std::uint32_t inputLength) {
  if (input) {
    readPos_ = input;
    Synchronise(input, inputLength);
  }
  if (headerBytes) *headerBytes = 0;
  if (!synced_) return kStreamNoPicture;
  if (output && !(flags_ & kNoSequenceHeader)) {
    writer_->SetOutput(output, outputCapacity);
    const std::uint32_t bytes = static_cast<std::uint32_t>(writer_->WriteSequenceHeader()) / 8;
    if (headerBytes) *headerBytes = writer_->Overflowed() ? 0 : bytes;
  }
  if (formatOut) *formatOut = format_;
  if (offset) *offset = static_cast<std::uint32_t>(index_[0].position - readPos_);
  lastWrittenNumber_ = anchorNumber_ = 0;
  // With B pictures an anchor is reported under the number of the anchor before it; the first has
  // none and takes 1.
  if (format_.gopStructure == 3) anchorNumber_ = 1.0;
  text_.text[0] = 0;
  return 0;
}

// Builds the macroblock processor for the current format and remembers that format in started_,
// against which later headers are compared. It must run again after Synchronise has dropped the
// processor because the sequence changed.
std::uint32_t CGo7007Stream::StartPictures(int pixelFormat, int decodeLevel, int writeLevel,
                                           const StreamModeRecord* mode, const std::int32_t* queueValues,
                                           std::uint8_t mapValue, const std::uint8_t* map, int mapWidth) {
  if (!synced_) return kStreamNotSynchronised;
  if (format_.widthMb < 1 || format_.widthMb > kMaxSizeMb || format_.heightMb < 1 || format_.heightMb > kMaxSizeMb)
    return kStreamRefused;
  pictureB_ = PictureRecord{};
  coefficientsB_ = CoefficientRecord{};
  if (queueValues) {
    // Entry 0 is the backlog to wait for before the first fed picture, entries 1 to 4 the level
    // thresholds. The added 2 matches the smallest queue TranscodePicture works with.
    minQueued_ = std::max(queueValues[0], 0) + 2;
    for (int i = 0; i < 4; ++i) backlogThresholds_[i] = queueValues[i + 1] + 2;
  }
  outputNumber_ = 0;
  currentImage_ = nullptr;
  pixelFormat_ = pixelFormat;
  const std::size_t macroblocks = static_cast<std::size_t>(format_.widthMb) * format_.heightMb;
  macroblockIndex_.reset(new (std::nothrow) MacroblockIndexEntry[macroblocks]());
  // A map width below the picture's, such as -1, is raised to the picture's width in macroblocks.
  processor_.reset(new (std::nothrow) CMacroblockProcessor(readerB_.get(), writer_.get(), &format_, &pictureB_,
                                                           &coefficientsB_, pixelFormat, mapValue, map,
                                                           std::max(mapWidth, format_.widthMb)));
  if (!macroblockIndex_ || !processor_ || !processor_->Valid()) {
    processor_.reset();
    return kStreamRefused;
  }
  started_ = format_;
  SetStreamMode(decodeLevel, writeLevel, mode);
  indexTail_ = 0;
  readPos_ = index_[0].position;
  return 0;
}

void CGo7007Stream::SetStreamMode(int decodeLevel, int writeLevel, const StreamModeRecord* record) {
  decodeLevel &= 255;
  writeLevel &= 255;
  // 255 keeps the current level and 254 selects 3; other values are stored as a signed byte.
  if (decodeLevel != 255) decodeLevel_ = decodeLevel == 254 ? 3 : static_cast<std::int8_t>(decodeLevel);
  if (writeLevel != 255) writeLevel_ = writeLevel == 254 ? 3 : static_cast<std::int8_t>(writeLevel);
  const StreamModeRecord whole{0, 0, 0, 0, 0};
  const StreamModeRecord& r = record ? *record : whole;
  const int mode = static_cast<int>(r.mode & 255);
  if (mode < 10) {
    postLevelA_ = kModeLevels[mode][0];
    postLevelB_ = kModeLevels[mode][1];
  }
  const std::int64_t w = format_.widthMb, h = format_.heightMb;
  // Converts a pixel range to first and last macroblock, kept inside the picture and at least two
  // long where the picture allows. From 100, length 50, count 22 gives 6 to 9; length 4 would give
  // 6 to 6 and is widened to 6 to 7.
  auto span = [](std::int64_t from, std::int64_t length, std::int64_t count, int* first, int* last) {
    std::int64_t a = std::max<std::int64_t>(std::min(from / 16, count - 2), 0);
    std::int64_t b = std::min(std::max((from + length - 1) / 16, a + 1), count - 1);
    *first = static_cast<int>(a);
    *last = static_cast<int>(std::max<std::int64_t>(b, 0));
  };
  if (record) {
    span(r.x, r.width, w, &region_[0], &region_[1]);
    span(r.y, r.height, h, &region_[2], &region_[3]);
  } else {
    region_[0] = region_[2] = 0;
    region_[1] = static_cast<int>(std::max<std::int64_t>(w - 1, 0));
    region_[3] = static_cast<int>(std::max<std::int64_t>(h - 1, 0));
  }
}

// Counts the ring entries from tail to head, both included: head 2 and tail 62 give -59, plus 64
// is 5. A tail one past the head reads as 64, a full ring, so the tail must not overtake the head;
// the minimum of 2 in TranscodePicture prevents that.
int CGo7007Stream::Queued() const {
  if (indexHead_ < 0) return 0;
  int q = indexHead_ % 64 - indexTail_ % 64 + 1;
  return q < 1 ? q + 64 : q;
}

// Compares only size, code and matrices, so a new frame rate alone does not count as a new
// sequence. The matrices matter only when custom ones are in use.
bool CGo7007Stream::SameSequence() const {
  return format_.widthMb == started_.widthMb && format_.heightMb == started_.heightMb &&
         format_.code == started_.code && format_.customMatrices == started_.customMatrices &&
         (!format_.customMatrices ||
          (std::memcmp(format_.intraMatrix, started_.intraMatrix, 64) == 0 &&
           std::memcmp(format_.nonIntraMatrix, started_.nonIntraMatrix, 64) == 0));
}

bool CGo7007Stream::ProcessMacroblocks(bool fromBuffer) {
  const int total = format_.widthMb * format_.heightMb;
  for (int i = 0; i < total; ++i) {
    // Fed data: a zero word where a macroblock must start (the first byte of
    // every raw macroblock has its top bit set) means the picture was cut.
    if (fromBuffer && readerB_->PeekWord() == 0) return false;
    std::uint32_t result = 0;
    if (!processor_->ProcessMacroblock(&result, &macroblockIndex_[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// Accounts for picture numbers skipped since the last written picture: last 2 and t 5 give two
// entries, for 3 and 4. Below write level 4 the entries are listed with size 0 and nothing is
// written.
std::uint32_t CGo7007Stream::WritePlaceholders(double t, std::uint32_t* sizes, std::uint32_t room) {
  if (!(lastWrittenNumber_ > 0) || !(t > lastWrittenNumber_ + 1)) return 0;
  const double gap = t - lastWrittenNumber_ - 1;
  if (gap > room) return 0;  // a jump larger than the size list holds is a new start, not skipped pictures
  const std::uint32_t count = static_cast<std::uint32_t>(gap);
  // The writer takes its header fields from pictureB_, so the real picture's record is put aside
  // and restored afterwards.
  const PictureRecord saved = pictureB_;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t bytes = 0;
    if (writeLevel_ >= 4) {
      pictureB_.number = lastWrittenNumber_ + 1 + k;
      pictureB_.type = kPictureNotCoded;
      const std::int32_t before = writer_->BitsWritten();
      if (!(flags_ & kNoPictureHeader)) writer_->WritePictureHeader();
      const std::int32_t after = (flags_ & kNoFinishPicture) ? writer_->BitsWritten() : writer_->FinishPicture();
      bytes = writer_->Overflowed() ? 0 : static_cast<std::uint32_t>(after - before) / 8;
    }
    sizes[k] = bytes;
  }
  pictureB_ = saved;
  return count;
}

// Common exit for a damaged picture. A fed one is still taken off the queue, so that the next call
// moves on to the following picture instead of meeting the same damage again.
std::int32_t CGo7007Stream::Reject(const PictureIo& io, bool begun, bool fromBuffer) {
  lastDrop_ = PictureDrop::kDamaged;
  ++damaged_;
  if (begun) processor_->AbandonPicture();
  if (io.sizes && io.sizeEntries) io.sizes[0] = 0;
  // The reader's position is limited to the bytes it was given, so the caller cannot advance
  // beyond its own input.
  if (io.inputBytes) *io.inputBytes = std::min(readerB_->Consumed() / 8, boundLength_);
  if (io.picture) *io.picture = pictureB_;
  if (fromBuffer) {
    indexTail_ = (indexTail_ + 1) % 64;
    readPos_ = index_[indexTail_].position;
  }
  return kStreamDamaged;
}

// Parses one picture and, as levels and flags allow, decodes it into io.image and writes it to
// io.output; the two are decided independently. Null io.input takes the next indexed picture from
// the buffer.
std::int32_t CGo7007Stream::TranscodePicture(const PictureIo& io) {
  if (!synced_ || !processor_) return kStreamNotSynchronised;
  const int queued = Queued();
  const bool fromBuffer = io.input == nullptr;
  const std::uint8_t* input = io.input;
  std::uint32_t length = io.inputLength;
  if (fromBuffer) {
    // The larger starting backlog is waited for once; after that two entries suffice. The newest
    // entry is never taken, because its end is known only when the next picture header has been
    // found.
    if (queued < minQueued_) return kStreamRefused;
    input = index_[indexTail_].position;
    length = static_cast<std::uint32_t>(index_[indexTail_].end - input);
    minQueued_ = 2;
  }
  lastDrop_ = PictureDrop::kNone;

  // The picture is bound to the bytes delivered: a damaged one is never read past them.
  readerB_->SetInput(input, length);
  boundLength_ = length;
  std::uint32_t bits = 0;
  if (readerB_->ParseSecondHeader(&bits, &text_) == kParseDone && !SameSequence()) {
    // Parsing the second header has already overwritten format_, which the processor and the
    // writer also use.
    format_ = started_;  // a picture may not change what the pictures were started with
    return Reject(io, false, fromBuffer);
  }
  if (readerB_->ParsePictureHeader(&bits) != kParseDone) return kStreamNoPicture;
  if (io.output) writer_->SetOutput(io.output, io.outputCapacity);

  const int type = pictureB_.type;
  int level = std::min(decodeLevel_, 3);
  if (fromBuffer) lastLevel_ = level = BacklogLevel(level, lastLevel_, queued, backlogThresholds_, type);
  processor_->SetRegion(postLevelA_, postLevelB_, region_[0], region_[1], region_[2], region_[3]);
  // A type is decoded only while the level is above its value, so falling levels drop the highest
  // type values first. Writing has its own level and one suppressing flag bit per type.
  const bool decode = type != kPictureNotCoded && level > type;
  const bool write = type != kPictureNotCoded && io.output && writeLevel_ > type && !(flags_ & (0x20u << type));
  // Without B pictures an anchor carries its own number. With them, t is the previous anchor's
  // number, as anchorNumber_ is updated only at the end: stream order 1, 4, 2, 3, 7 (2 and 3 being
  // B) yields 1, 1, 2, 3, 4.
  if (type <= kPictureP && format_.gopStructure < 3) anchorNumber_ = pictureB_.number;
  const double t = type <= kPictureP ? anchorNumber_ : pictureB_.number;

  if (decode && io.image) {  // the image RepeatPicture copies
    // Only the pointer is kept, so the caller's image has to remain valid for as long as
    // RepeatPicture may copy from it.
    currentImage_ = io.image;
    currentPitch_ = io.pitch;
  }
  processor_->BeginPicture(decode, write, flags_, decode ? io.image : nullptr, io.pitch);
  if (write && type == kPictureI && !(flags_ & kNoSecondHeader)) writer_->WriteSecondHeader(&text_);
  if (type != kPictureNotCoded) {
    // A caller asking for inputBytes forces the macroblocks to be read even if nothing is decoded
    // or written, since the picture's end is found only by parsing through it. A fed picture can
    // be skipped, as the index holds the next position.
    if ((decode || write || io.inputBytes) && !ProcessMacroblocks(fromBuffer))
      return Reject(io, true, fromBuffer);
    outputNumber_ = t;
    // The divisor is the whole macroblock count: a 4 x 3 picture divides by 12.
    pictureB_.quantiser /= static_cast<double>(format_.widthMb) * format_.heightMb;
  }

  readerB_->AlignAndTell(&bits);
  if (io.inputBytes) *io.inputBytes = std::min(bits / 8, length);
  if (fromBuffer) {
    indexTail_ = (indexTail_ + 1) % 64;
    readPos_ = index_[indexTail_].position;
  }

  // The list holds the number of sizes, then this picture's size, then the placeholders' sizes, so
  // it is filled only when it has at least two entries.
  std::uint32_t* sizes = io.sizes && io.sizeEntries >= 2 ? io.sizes : nullptr;
  if (write) {
    // Without FinishPicture the size is what was written, unpadded.
    const std::int32_t written = (flags_ & kNoFinishPicture) ? writer_->BitsWritten() : writer_->FinishPicture();
    std::uint32_t bytes = static_cast<std::uint32_t>(written) / 8;
    // An output that did not fit is reported as size 0 and counted, but its number still becomes
    // the last written one, so it is not later taken for a gap.
    if (writer_->Overflowed()) {
      bytes = 0;
      ++tooLarge_;
      lastDrop_ = PictureDrop::kTooLarge;
    }
    std::uint32_t placeholders = 0;
    if (sizes) {
      sizes[1] = bytes;
      placeholders = WritePlaceholders(t, sizes + 2, io.sizeEntries - 2);
      sizes[0] = 1 + placeholders;
    }
    lastWrittenNumber_ = t;
  } else if (io.sizes && io.sizeEntries) {
    io.sizes[0] = 0;
  }
  // This has to follow the use of t above, which needed the previous anchor's number.
  if (type <= kPictureP && format_.gopStructure == 3) anchorNumber_ = pictureB_.number;
  const double rate = format_.frameRate > 0 ? format_.frameRate : 1;
  if (io.time) *io.time = outputNumber_ / rate;
  pictureB_.time = pictureB_.number / rate;
  if (io.picture) *io.picture = pictureB_;
  return decode && outputNumber_ > 0 ? kStreamProduced : kStreamNothing;
}

// Copies the last decoded image from the caller's own memory; when both pointers are the same
// there is nothing to copy.
std::int32_t CGo7007Stream::RepeatPicture(std::uint8_t* image, long pitch) {
  if (!synced_) return kStreamNotSynchronised;
  if (!currentImage_ || !image) return kStreamNothing;
  if (image == currentImage_) return 0;
  CopyRect(image, pitch, currentImage_, currentPitch_, static_cast<long>(format_.widthMb) * BytesPer16Pixels(pixelFormat_),
           static_cast<long>(format_.heightMb) * 16);
  return 0;
}

// Scans the fed bytes for picture headers and adds an entry for each until the ring is full or the
// data ends. Scanning resumes at scanPos_ on the next feed.
int CGo7007Stream::IndexPictures() {
  int added = 0;
  while (Queued() < 64 && scanPos_ < writePos_) {
    readerA_->SetInput(scanPos_, static_cast<std::uint32_t>(writePos_ - scanPos_));
    std::uint32_t bits = 0;
    const std::uint32_t r = readerA_->ParsePictureHeader(&bits);
    // A header cut off by the end of the data stays unscanned until more arrives.
    if (r == kParseNeedData) break;
    if (r != kParseDone) {
      ++scanPos_;
      continue;
    }
    // A new header fixes the end of the picture before it; the new entry's own end, writePos_, is
    // provisional until then.
    if (indexHead_ >= 0) index_[indexHead_].end = scanPos_;
    indexHead_ = (indexHead_ + 1) % 64;
    index_[indexHead_] = {scanPos_, writePos_, pictureA_.type};
    scanPos_ += bits / 8;
    ++added;
  }
  return added;
}

// Appends data to the buffer and indexes its pictures. Null data resets position and index but
// keeps the allocation. A refusal for lack of room comes before any copying, so the caller can
// offer the same bytes again once pictures have been transcoded.
std::int32_t CGo7007Stream::Feed(const std::uint8_t* data, std::uint32_t length) {
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize + 32]());
    if (!buffer_) return kStreamRefused;
    limit_ = buffer_.get() + kBufferLimit;
    writePos_ = buffer_.get();
    scanPos_ = readPos_ = buffer_.get();
  }
  std::uint8_t* const begin = buffer_.get();
  if (!data) {
    synced_ = false;
    writePos_ = begin;
    scanPos_ = readPos_ = begin;
    indexHead_ = -1;
    indexTail_ = 0;
    return 0;
  }
  if (length < 1 || length > kMaxFeed) return kStreamRefused;
  // The oldest bytes still needed: the picture to transcode next, or what
  // waits to be indexed.
  const std::uint8_t* keep = indexHead_ >= 0 ? index_[indexHead_].position : scanPos_;
  if (writePos_ + length > begin + kBufferSize) return kStreamRefused;
  if (synced_) {
    const std::uint8_t* end = writePos_ + length;
    // A read position above the write position means the buffer has wrapped: older pictures still
    // lie higher up, and new data must end before them.
    if (readPos_ > writePos_) {
      if (end > limit_ || end > readPos_) return kStreamRefused;
    } else if (end > limit_ && end - keep > readPos_ - begin) {
      return kStreamRefused;
    }
  }
  CopyBytes(writePos_, data, length);
  writePos_ += length;
  if (!synced_) {
    scanPos_ = Synchronise(begin, static_cast<std::uint32_t>(writePos_ - begin));
    if (!synced_) {
      // Without synchronisation only a possibly incomplete header is kept; the bytes before it are
      // dropped.
      const long kept = writePos_ - scanPos_;
      std::memmove(begin, scanPos_, static_cast<std::size_t>(kept));
      writePos_ = begin + kept;
      scanPos_ = readPos_ = begin;
      return 0;
    }
  }
  IndexPictures();
  if (writePos_ > limit_) {
    // Only the newest picture, which may still grow, moves to the start. Older entries keep their
    // addresses, and their bytes stay in place until transcoded.
    const std::uint8_t* from = indexHead_ >= 0 ? index_[indexHead_].position : scanPos_;
    const long shift = from - begin;
    const long kept = writePos_ - from;
    std::memmove(begin, from, static_cast<std::size_t>(kept));
    writePos_ -= shift;
    scanPos_ -= shift;
    if (indexHead_ >= 0) {
      index_[indexHead_].position -= shift;
      index_[indexHead_].end = writePos_;
    }
  }
  return 0;
}

// Returns the used share of the buffer. After a wrap the distance is negative and the buffer size
// is added: read at 600000 and write at 100000 give 548576 bytes, about 0.52.
double CGo7007Stream::GetFillLevel(std::uint32_t* queued) const {
  if (queued) *queued = static_cast<std::uint32_t>(Queued());
  if (!buffer_) return 0;
  long used = writePos_ - readPos_;
  if (readPos_ > writePos_) used = (writePos_ - std::min(readPos_, limit_)) + static_cast<long>(kBufferSize);
  return static_cast<double>(used) / kBufferSize;
}

std::uint32_t CGo7007Stream::ConvertToRgb(std::uint8_t* destination, int selector) const {
  return processor_ ? processor_->ConvertToRgb(destination, selector) : 2;
}

std::uint32_t CGo7007Stream::GetText(char destination[128]) const {
  std::memcpy(destination, text_.text, 127);
  destination[127] = 0;
  return 0;
}

// Keeps at most 127 characters and ends them with a zero; a null pointer counts as length 0 and
// clears the text.
std::uint32_t CGo7007Stream::SetText(const char* text) {
  std::size_t n = 0;
  if (text)
    while (n < 127 && text[n]) ++n;
  std::memcpy(text_.text, text ? text : "", n);
  text_.text[n] = 0;
  return 0;
}

}  // namespace dvr::usb
