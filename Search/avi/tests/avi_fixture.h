#pragma once
// Test set-up for the AVI export: a box written in the store's layouts
// (data file, index, audio index and sound files) from frames of our own
// encoders and of the capture box's stream, and the outside tools that read
// the exported files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_records.h"
#include "bare_pictures.h"
#include "base/systemtime.h"
#include "store/records.h"

namespace dvr::avi::testing {

using test::Bytes;

SYSTEMTIME Time(int h, int mi, int s, int ms = 0);

struct StreamFrame {
  Bytes data;
  bool key = false;
};
// `count` frames of w x h of a codec kind: kinds 0 and 1 from our encoders
// (a key frame every `gop`), kinds 2 and 3 bare pictures as the box stores them.
std::vector<StreamFrame> EncodeFrames(int kind, int w, int h, int count, int gop = 10,
                                      test::UyvySource source = {});
// Pictures for a picture size.
using UyvySourceMaker = std::function<test::UyvySource(int w, int h)>;
// A plain grey UYVY picture.
Bytes GreyUyvy(int w, int h, uint8_t luma = 0x50);

// One box of the store: frames appended in index order, then written.
class BoxWriter {
 public:
  BoxWriter(std::filesystem::path folder, uint32_t box);
  // Appends a record and its index entry.
  void Add(const SYSTEMTIME& t, int camera, uint32_t kind, int w, int h, uint8_t rate, const StreamFrame& f);
  // An index entry as given (its record is whatever lies at its offset).
  void AddRaw(const IdxEntry& e) { entries_.push_back(e); }
  // Writes "IMG%05d.BOX" and ".IDX"; the head counts `count` entries (all when negative).
  void Write(int64_t count = -1);
  // Writes "A%05d%02d%03d.INX" and ".BOX" into "<folder>/%05d": 8-bit mono
  // sound of `rate_code`, one block a second from `start`, each `block_bytes`
  // long; its samples are appended to `samples`. Returns the two paths.
  std::vector<std::filesystem::path> WriteAudio(int camera, int number, uint8_t rate_code, const SYSTEMTIME& start,
                                                int seconds, uint32_t block_bytes, Bytes* samples);

  std::filesystem::path boxPath() const;
  std::filesystem::path indexPath() const;
  std::filesystem::path audioFolder() const;
  uint32_t dataLength() const { return uint32_t(data_.size()); }
  const std::vector<IdxEntry>& entries() const { return entries_; }

 private:
  std::filesystem::path folder_;
  uint32_t box_;
  Bytes data_;
  std::vector<IdxEntry> entries_;
};

// A fresh folder, removed at the end.
class AviTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
};

// What the outside tools read of one exported file.
struct Probed {
  std::string codecTag;      // "MJPG", "CMP4", "MP4S"
  int width = 0, height = 0;
  std::string frameRate;     // r_frame_rate
  int packets = 0;
  std::string flags;         // the packets' flags, one line each
  std::string firstType;     // picture type of the first decoded frame ("I")
  int decodedFrames = 0;     // frames ffmpeg decoded
  std::string decodeErrors;  // what ffmpeg said while decoding (empty: none)
  std::string decodedSize;   // "WxH" of the decoded frames
  bool hasAudio = false;
};
Probed ProbeAvi(const std::filesystem::path& file);
// The same for several files: ffprobe reads each, one ffmpeg decodes them all
// (the tools take most of a test's time in starting up).
std::vector<Probed> ProbeAvis(const std::vector<std::filesystem::path>& files);
// What differs between the key flags of a file's "idx1" and its video
// chunks' pictures: each picture that decodes by itself (any JPEG picture, an
// MPEG-4 intra picture) must be flagged, and no other. Empty when they agree
// and there is at least one frame.
std::string KeyFlagMismatch(const std::filesystem::path& file);
// Every picture of an exported MPEG-4 file as ffmpeg decodes it, planar 4:2:0 of
// w x h (w x h x 3 / 2 bytes each).
std::vector<Bytes> FfmpegPictures(const std::filesystem::path& file, int w, int h);
// The first picture ffmpeg gives after seeking an exported MPEG-4 file to
// `seconds` ("-ss" before the input), planar 4:2:0; empty when none.
Bytes FfmpegPictureAt(const std::filesystem::path& file, double seconds, int w, int h);
// The video stream's frames per second as ffprobe reads them (avg_frame_rate).
double FrameRateOf(const std::filesystem::path& file);
// Recorded frames of a codec kind, decoded in order by the suite's own
// decoder as the player does.
std::vector<Bytes> OwnPictures(int kind, const std::vector<Bytes>& frames, int w, int h);
// PSNR of the luma of two 4:2:0 pictures of width w over rows [0, rows).
double LumaPsnr(const Bytes& a, const Bytes& b, int w, int rows);
// The sound track as unsigned 8-bit samples, and soxi's view of it ("<rate>
// <channels> <bits>"). Its WAV copy stays in the scratch folder as "<file's stem>.wav".
struct Sound {
  Bytes samples;
  std::string format;
};
// One ffmpeg and one soxi for all files.
std::vector<Sound> ExtractSounds(const std::vector<std::filesystem::path>& files,
                                 const std::filesystem::path& scratch);
Bytes ExtractSound(const std::filesystem::path& file, const std::filesystem::path& scratch, std::string* format);
// The first frame of `file` cropped to w x h at (x, y), as an RGB PNG.
struct FrameCut {
  std::filesystem::path file;
  std::string codecTag;  // as probed
  int x = 0, y = 0, w = 0, h = 0;
  std::filesystem::path png;
};
// One ffmpeg for all; false when a file gave none.
bool ExtractFirstFrames(const std::vector<FrameCut>& cuts);
bool HaveTools();

}  // namespace dvr::avi::testing
