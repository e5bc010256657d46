#include "avi_converter.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "avi_channel.h"
#include "backup_folder.h"
#include "base/file_io.h"
#include "codec/codec_kinds.h"
#include "time_stamp.h"

namespace dvr::avi {

namespace fs = std::filesystem;
using backup::RunResult;

namespace {
constexpr size_t kPictureBytes = size_t(kMaxPictureWidth) * kMaxPictureHeight * 4;  // 1,658,880
constexpr size_t kFrameBufferStart = size_t(kMaxPictureWidth) * kMaxPictureHeight;  // 414,720

uint32_t FourccOf(std::string_view s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
}  // namespace

int64_t TimeNumber(const SYSTEMTIME& t) {
  return ((((int64_t(t.wYear) * 100 + t.wMonth) * 100 + t.wDay) * 100 + t.wHour) * 100 + t.wMinute) * 100000 +
         int64_t(t.wSecond) * 1000 + t.wMilliseconds;
}

std::vector<uint8_t> VolFormatBlock(const BitmapInfoHeader& header) {
  BitmapInfoHeader h = header;
  h.biSize = 58;
  // VO and VOL start codes, then the box's layer header; bytes 12-15 carry
  // the picture's 13-bit width and height between their marker bits.
  const uint32_t w = uint32_t(header.biWidth), ht = uint32_t(header.biHeight);
  const uint8_t tail[18] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x5D, 0x4C,
                            uint8_t(0x28 | ((w >> 10) & 7)), uint8_t((w >> 2) & 0xFF),
                            uint8_t(((w & 3) << 6) | 0x20 | ((ht >> 8) & 0x1F)), uint8_t(ht & 0xFF), 0xA3, 0x1F};
  std::vector<uint8_t> block(sizeof h + sizeof tail);
  std::memcpy(block.data(), &h, sizeof h);
  std::memcpy(block.data() + sizeof h, tail, sizeof tail);
  return block;
}

CAviConverter::CAviConverter(fs::path box, fs::path index, AviCodecSlots& codecs, backup::CCDWriter* writer,
                             Clock& clock)
    : box_(std::move(box)), index_(std::move(index)), codecs_(codecs), writer_(writer), clock_(clock),
      channels_(kChannels) {
  if (!ReadIndex()) {
    entries_.clear();
    indexStatus_ = Status::Error("IDX FILE INTIALIZE FAIL!");
  }
  frame_.reserve(kFrameBufferStart);
}

CAviConverter::~CAviConverter() {
  running_ = false;
  if (started_) worker_.Wait(tavik::INFINITE);  // it stops before its next entry
}

bool CAviConverter::ReadIndex() {
  UniqueFd fd;
  const std::string name = index_.string();
  if (!OpenRegularFile(index_, O_RDONLY, &fd, name)) return false;
  const int64_t length = FileLength(fd.get());
  if (length < int64_t(sizeof head_) || !ReadAt(fd.get(), &head_, sizeof head_, 0, name)) return false;
  if (head_.magic != kIndexMagic) return false;
  // Never more entries than the file holds.
  const uint64_t in_file = uint64_t(length - int64_t(sizeof head_)) / sizeof(IdxEntry);
  const uint32_t count = uint32_t(std::min<uint64_t>(head_.recordCount, in_file));
  missingEntries_ = head_.recordCount - count;
  entries_.resize(count);
  return count == 0 || ReadAt(fd.get(), entries_.data(), count * sizeof(IdxEntry), sizeof head_, name);
}

uint64_t CAviConverter::EstimateSize(int channel, const std::vector<fs::path>& files) const {
  // A record reaching past the data file is skipped by the export: it counts nothing.
  std::error_code box_error;
  const uint64_t box_length = fs::file_size(box_, box_error);
  uint64_t total = 0;
  for (const IdxEntry& e : entries_)
    if (e.camera == channel && e.recordLength > kFrameHeaderSize &&
        (box_error || uint64_t(e.offset) + e.recordLength <= box_length))
      total += e.recordLength - kFrameHeaderSize;
  for (const fs::path& f : files) {
    const std::string n = f.filename().string();
    std::error_code ec;
    if (n.size() >= 3 && n.compare(n.size() - 3, 3, "BOX") == 0) {
      const uint64_t size = fs::file_size(f, ec);
      if (!ec) total += size;
    }
  }
  return total;
}

bool CAviConverter::Start(ConvertSettings settings, backup::IBackupProgress* sink,
                          std::function<void(bool)> enable_controls) {
  if (running_) return false;  // a start while one runs is refused
  if (started_) worker_.Wait(tavik::INFINITE);  // the last run has ended; its thread object goes
  started_ = false;
  settings_ = std::move(settings);
  sink_ = sink;
  enableControls_ = std::move(enable_controls);
  // The sound lists are made afresh for each run.
  for (Channel& c : channels_) {
    c.audioIndex.clear();
    c.soundFiles.clear();
    c.splitTimes.clear();
  }
  if (settings_.limitMB == 0 && !settings_.audio.empty()) BuildAudioLists(settings_.audio);
  running_ = true;
  try {
    worker_.Start(&CAviConverter::ConvertThread, this);
    started_ = true;
  } catch (...) {
    running_ = false;
    return false;
  }
  return true;
}

bool CAviConverter::WaitForThread(uint32_t ms) { return !started_ || worker_.Wait(ms); }

uint32_t CAviConverter::ConvertThread(void* self) {
  auto* me = static_cast<CAviConverter*>(self);
  RunResult r = me->Convert();
  const bool stopped = !me->running_;
  me->running_ = false;
  if (r.kind == RunResult::kDone && stopped) r = RunResult::Cancelled();
  // A stopped or failed conversion burns nothing.
  if (r.kind == RunResult::kDone && me->settings_.cd) r = me->FinishOnCD();
  me->result_ = r;
  if (me->sink_) {
    if (r.kind == RunResult::kCancelled) me->sink_->OnComplete(Status::Error("Stopped", StatusKind::kNotFound));
    else me->sink_->OnComplete(r.kind == RunResult::kDone ? Status::Ok() : Status::Error(r.failure));
  }
  return 0;
}

void CAviConverter::CountRates() {
  std::array<int, kChannels> frames{}, seconds{}, last{};
  if (entries_.size() >= 3) {
    for (size_t i = 1; i + 1 < entries_.size(); ++i) {
      const IdxEntry& e = entries_[i];
      if (e.camera >= kChannels) continue;
      if (e.time.wSecond != last[e.camera]) ++seconds[e.camera];
      ++frames[e.camera];
      last[e.camera] = e.time.wSecond;
    }
  }
  // Frames that all fall on second 0 count one second, not none.
  for (int ch = 0; ch < kChannels; ++ch)
    channels_[size_t(ch)].averageRate = frames[ch] ? float(frames[ch]) / float(std::max(seconds[ch], 1)) : 0.0f;
}

BitmapInfoHeader CAviConverter::VideoFormat(int ch) const {
  const Channel& c = channels_[size_t(ch)];
  const CodecKindInfo* info = FindCodecKind(int(c.kind));
  BitmapInfoHeader h{};
  h.biSize = sizeof h;
  h.biWidth = c.width;
  h.biHeight = c.height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = FourccOf(settings_.timeStamp ? info->aviFourccStamped : info->aviFourcc);
  h.biSizeImage = c.dataLength;
  return h;
}

Status CAviConverter::OpenChannelFile(int ch) {
  Channel& c = channels_[size_t(ch)];
  if (c.file) return Status::Ok();
  const CodecKindInfo* info = FindCodecKind(int(c.kind));
  const std::string format(settings_.timeStamp ? info->aviNameFormatStamped : info->aviNameFormat);
  std::vector<char> name(settings_.stem.size() + 64);
  std::snprintf(name.data(), name.size(), format.c_str(), settings_.stem.c_str(), ch + 1, c.fileNumber);
  std::string why;
  c.file = CreateAviFile(name.data(), kFramePeriod, settings_.limitMB, &why);
  if (!c.file) return Status::Error("Cannot make " + fs::path(name.data()).filename().string() + ": " + why);
  written_.emplace_back(name.data());
  return Status::Ok();
}

Status CAviConverter::CloseChannelFile(int ch, bool reset_numbering) {
  Channel& c = channels_[size_t(ch)];
  Status result;
  bool kept = false;
  if (c.file) {
    const fs::path path = c.file->path();
    if (c.file->videoFrames() == 0) {
      // No frame reached it (say, no key frame came after a split): a file
      // without pictures is not left behind, and its number is used again.
      c.file.reset();
      std::error_code ec;
      fs::remove(path, ec);
      written_.erase(std::remove(written_.begin(), written_.end(), path), written_.end());
    } else {
      if (running_ && !c.audioIndex.empty()) WriteChannelAudio(ch);
      if (CloseAviFile(std::move(c.file)) != kAviOk) result = Status::Error("Cannot write " + path.filename().string());
      kept = true;
    }
  }
  c.gateOpen = false;
  c.fileNumber = reset_numbering ? 0 : c.fileNumber + (kept ? 1 : 0);
  return result;
}

void CAviConverter::OpenCodecs(int ch) {
  Channel& c = channels_[size_t(ch)];
  DecoderHandle d(CreateDecoder(int(c.kind)));
  const bool opened = d && d->Open(c.width, c.height, kPictureBgrx, 1);
  EncoderHandle e(CreateEncoder(int(c.kind)));
  if (e) {
    e->SetOption(15);
    e->Open(c.width, c.height, c.kind == 1 ? 25 : 20, 1, 1);
    e->SetOption(15);
    e->Open(c.width, c.height, 20, kPictureBgrx, 1);
  }
  codecs_.Replace(ch, std::move(d), std::move(e), c.kind, c.width, c.height, opened);
  c.codecOpen = true;
}

// Decodes the frame data, stamps the entry's time and encodes the picture
// again; false when nothing came out (the entry is then skipped). Without
// `encode` (a picture paced out) an MPEG-4 picture is only decoded, since
// the next one predicts from it, and nothing reaches the encoder, whose
// pictures must all be written. MPEG-4 kinds keep the decoder's planar 4:2:0
// picture, which their encoder takes as it is: only the stamp's pixels
// change. Motion JPEG goes through 32-bit pixels, its encoder's input.
bool CAviConverter::StampAndEncode(int ch, const IdxEntry& e, bool encode, bool force_key, uint32_t* size,
                                   int* pending, uint8_t* key) {
  Channel& c = channels_[size_t(ch)];
  const CodecKindInfo* info = FindCodecKind(int(c.kind));
  *pending = 0;
  *size = 0;
  *key = 0;
  if (info->family == CodecFamily::kMpeg4) {
    const int cw = (c.width + 1) / 2, chroma_h = (c.height + 1) / 2;
    uint8_t* u = picture_.get() + size_t(c.width) * size_t(c.height);
    uint8_t* v = u + size_t(cw) * size_t(chroma_h);
    const Yuv420Picture yuv{picture_.get(), u, v, c.width, cw, cw};
    if (!codecs_.DecodeYuv420(ch, FrameData(), c.dataLength, yuv)) return false;
    if (!encode) return true;
    DrawTimeStamp(yuv, c.width, c.height, e.time);
    *pending = codecs_.EncodeYuv420(ch, yuv, encoded_.get(), kPictureBytes, size, key, force_key ? 1 : 0);
    return *pending != 0 && *size > 0;
  }
  if (!encode) return true;  // every picture decodes by itself
  if (!codecs_.Decode(ch, FrameData(), c.dataLength, picture_.get())) return false;
  DrawTimeStamp({picture_.get(), c.width, c.height, info->decodedBgrxBottomUp}, e.time);
  const uint8_t* input = picture_.get();
  if (info->decodedBgrxBottomUp != info->encoderBgrxBottomUp) {
    // The encoder takes the other row order: turn the picture over.
    if (!flipped_) flipped_ = std::make_unique_for_overwrite<uint8_t[]>(kPictureBytes);
    const size_t row = size_t(c.width) * 4;
    for (int y = 0; y < c.height; ++y)
      std::memcpy(flipped_.get() + row * size_t(y), picture_.get() + row * size_t(c.height - 1 - y), row);
    input = flipped_.get();
  }
  *pending = codecs_.Encode(ch, input, encoded_.get(), kPictureBytes, size, key, force_key ? 1 : 0);
  return *pending != 0 && *size > 0;
}

// One index entry: kNext when it is done with (written, dropped or
// skipped), kAgain when a file was closed for it and it starts the next,
// kFail when the run cannot go on.
CAviConverter::Step CAviConverter::ConvertEntry(const IdxEntry& e) {
  const int ch = e.camera;
  if ((!settings_.allChannels && ch != settings_.channel) || e.recordLength <= kFrameHeaderSize) return Step::kNext;
  // Entries that cannot be used are skipped and counted.
  const uint32_t data_length = e.recordLength - kFrameHeaderSize;
  if (ch >= kChannels || uint64_t(e.offset) + e.recordLength > boxLength_ || e.width == 0 || e.height == 0) {
    ++skips_.badRecord;
    return Step::kNext;
  }
  if (e.width > kMaxPictureWidth || e.height > kMaxPictureHeight) {
    ++skips_.tooLarge;
    return Step::kNext;
  }
  // The record, head and frame data, in one read.
  frame_.resize(e.recordLength);  // a longer record gets a buffer sized for it
  if (Status s = ReadAt(boxFd_.get(), frame_.data(), e.recordLength, off_t(e.offset), box_.string()); !s) {
    failure_ = s;
    return Step::kFail;
  }
  FrameHeader fh{};
  static_assert(sizeof fh == kFrameHeaderSize);
  std::memcpy(&fh, frame_.data(), sizeof fh);
  const uint32_t kind = fh.codecKind & 0xFF;
  codecs_.SetFrameKind(ch, kind);
  const CodecKindInfo* info = FindCodecKind(int(kind));
  if (!info) {
    ++skips_.unknownKind;
    return Step::kNext;
  }
  Channel& c = channels_[size_t(ch)];
  if (c.hasFormat && (c.height != e.height || c.width != e.width || c.kind != kind || c.rate != fh.frameRate)) {
    // A new format starts the channel's next file, with codecs opened anew.
    failure_ = CloseChannelFile(ch, false);
    c.newRange = true;
    c.codecOpen = false;
    if (!failure_) return Step::kFail;
  }
  c.hasFormat = true;
  c.height = e.height;
  c.width = e.width;
  c.kind = kind;
  c.dataLength = data_length;
  c.rate = fh.frameRate;
  if (Status s = OpenChannelFile(ch); !s) {
    failure_ = s;
    return Step::kFail;
  }
  // A file of an MPEG-4 kind starts at a key frame of its own channel.
  if (info->family == CodecFamily::kMpeg4) {
    if (fh.keyFrame) c.gateOpen = true;
    if (!c.gateOpen) return Step::kNext;
  }
  if (!c.audioIndex.empty()) {
    if (c.newRange) {
      c.rangeStart = c.rangeEnd = e.time;
      c.newRange = false;
    } else if (!c.splitTimes.empty() && TimeDiff(c.splitTimes.back(), e.time) >= 0) {
      // The sound's rate changes here: the file ends and the entry starts the next.
      failure_ = CloseChannelFile(ch, false);
      c.splitTimes.pop_back();
      c.newRange = true;
      return failure_ ? Step::kAgain : Step::kFail;
    } else {
      c.rangeEnd = e.time;
    }
  }
  // Pacing: at most the channel's average rate of frames in a second, decided
  // before anything is encoded. Each channel keeps its own last second, so
  // channels never drop each other's. Copied MPEG-4 pictures predict from the
  // one before: dropping one would spoil every picture up to the next key
  // frame, so they are all kept and the stream runs at the channel's average
  // rate instead of the cap.
  const int cap = int(c.averageRate);
  const bool keep_all = !settings_.timeStamp && info->family == CodecFamily::kMpeg4;
  bool drop = false;
  if (!keep_all) {
    if (c.writtenThisSecond >= cap) {
      c.writtenThisSecond = 0;
      drop = e.time.wSecond == c.lastSecond;
    }
    if (e.time.wSecond != c.lastSecond) c.writtenThisSecond = 0;
  }
  BitmapInfoHeader bih = VideoFormat(ch);
  const uint8_t* data = FrameData();
  bool key = info->family == CodecFamily::kMjpeg || fh.keyFrame != 0;
  int pending = 0;
  if (settings_.timeStamp) {
    if (!c.codecOpen) OpenCodecs(ch);
    uint32_t size = 0;
    uint8_t encoded_key = 0;
    if (!StampAndEncode(ch, e, !drop, c.file->videoFrames() == 0, &size, &pending, &encoded_key)) {
      codecs_.EndEncode(ch, pending);
      if (!drop) ++skips_.notEncoded;
      return Step::kNext;
    }
    bih.biSizeImage = size;
    data = encoded_.get();
    key = encoded_key != 0;
  }
  uint32_t r = kAviOk;
  if (!drop) {
    const std::vector<uint8_t> block =
        info->aviVolFormatBlock && !settings_.timeStamp ? VolFormatBlock(bih) : std::vector<uint8_t>{};
    // A stream of rate 0 plays nowhere: the header says at least 1.
    const double rate = keep_all ? std::max(double(c.averageRate), 1.0) : double(std::max(cap, 1));
    r = AddAviFrame(c.file.get(), bih, data, rate, key, block.empty() ? nullptr : block.data());
    if (r == kAviOk) {
      ++c.writtenThisSecond;
      c.lastSecond = e.time.wSecond;
    }
  }
  if (settings_.timeStamp) codecs_.EndEncode(ch, pending);
  if (r == kAviErrSizeLimit) {
    if (c.file->videoFrames() == 0) {
      // Not even an empty file takes it: skipped, once.
      ++skips_.overLimit;
      return Step::kNext;
    }
    failure_ = CloseChannelFile(ch, false);
    return failure_ ? Step::kAgain : Step::kFail;
  }
  if (r != kAviOk) {
    failure_ = Status::Error("Cannot write " + c.file->path().filename().string());
    return Step::kFail;
  }
  return Step::kNext;
}

RunResult CAviConverter::Convert() {
  skips_ = SkipCounts{};
  skips_.missing = missingEntries_;
  written_.clear();
  failure_ = Status::Ok();
  if (!indexStatus_) return RunResult::Failed(indexStatus_.message());
  if (!OpenRegularFile(box_, O_RDONLY, &boxFd_, box_.string())) return RunResult::Failed("BOX File load Error");
  boxLength_ = uint64_t(std::max<int64_t>(FileLength(boxFd_.get()), 0));
  if (settings_.timeStamp && !picture_) {
    // Made once, and not cleared: each picture is written whole before it
    // is read, and a frame uses only the start of the encoder's buffer.
    picture_ = std::make_unique_for_overwrite<uint8_t[]>(kPictureBytes);
    encoded_ = std::make_unique_for_overwrite<uint8_t[]>(kPictureBytes);
  }
  CountRates();
  for (Channel& c : channels_) {
    c.hasFormat = false;
    c.newRange = true;
    c.codecOpen = false;
    c.gateOpen = false;
    c.writtenThisSecond = 0;
    c.lastSecond = 0;
    c.fileNumber = 0;
  }
  const uint32_t count = entryCount();
  uint32_t i = 0;
  bool again = false;
  while (i < count && running_) {
    if (!again && sink_) sink_->OnProgress(int(uint64_t(i) * 101 / count));
    const Step step = ConvertEntry(entries_[i]);
    if (step == Step::kFail) break;
    again = step == Step::kAgain;
    if (!again) ++i;
  }
  const bool walked = i == count;
  boxFd_.reset();
  // Every file still open is closed (without sound when stopped) and the numbering starts again.
  for (int ch = 0; ch < kChannels; ++ch) {
    Channel& c = channels_[size_t(ch)];
    if (!c.file) continue;
    Status s = CloseChannelFile(ch, true);
    if (failure_ && !s) failure_ = s;
    c.newRange = true;
  }
  if (!failure_) return RunResult::Failed(failure_.message());
  if (!running_) return RunResult::Cancelled();
  if (walked && settings_.allChannels && sink_) sink_->OnAfterBackup();
  return RunResult::Done();
}

RunResult CAviConverter::FinishOnCD() {
  if (enableControls_) enableControls_(false);
  // Back / <the folder's last 15 characters> / every file of the staging folder.
  const std::string folder_name = settings_.folder.filename().string();
  IsoItem folder =
      IsoItem::Folder(folder_name.size() > 15 ? folder_name.substr(folder_name.size() - 15) : folder_name);
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(settings_.folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) folder.children.push_back(IsoItem::File(f.filename().string(), f.string()));
  IsoItem root = IsoItem::Folder("Back");
  root.children.push_back(std::move(folder));
  Status burnt = writer_ ? writer_->BurnFiles(root, backup::VolumeName(clock_.LocalTime()), nullptr)
                         : Status::Error("No CD writer");
  backup::DeleteFolderTree(settings_.folder);
  if (enableControls_) enableControls_(true);
  return burnt ? RunResult::Done() : RunResult::Failed(burnt.message());
}

}  // namespace dvr::avi
