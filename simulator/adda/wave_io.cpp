/*
 * Reads PCM WAVE files into 16-bit mono clips and writes 16-bit mono WAVE files. The reader loads
 * the whole file, walks its chunks up to the sound data and converts the first channel. The writer
 * puts out a header on opening and rewrites it with the new sizes after each append, so the file
 * can be read while it is still growing.
 */
#include "adda/wave_io.h"

#include <cstring>
#include <limits>

namespace dvr::sim {
namespace {

// The top byte is widened to unsigned first, so that a set high bit is not shifted into an int's
// sign.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

Status ReadWaveClip(const std::string& path, WaveClip* clip) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Status::Error("Cannot open the WAVE file " + path);
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  constexpr size_t kMaxBytes = 256u << 20;  // a sound source, not an archive
  // Stops soon after the limit is passed, so memory stays bounded and the size check below can
  // still tell.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= kMaxBytes)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  auto bad = [&](const char* why) { return Status::Error(path + ": " + why); };
  if (bytes.size() > kMaxBytes) return bad("file too large");
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(&bytes[8], "WAVE", 4))
    return bad("not a WAVE file");
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t data_len = 0;
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    uint32_t len = Le32(&bytes[pos + 4]);
    size_t body = pos + 8;
    size_t avail = bytes.size() - body;
    if (!std::memcmp(&bytes[pos], "fmt ", 4)) {
      if (len < 16 || avail < 16) return bad("short format chunk");
      format = Le16(&bytes[body]);
      channels = Le16(&bytes[body + 2]);
      rate = Le32(&bytes[body + 4]);
      bits = Le16(&bytes[body + 14]);
    } else if (!std::memcmp(&bytes[pos], "data", 4)) {
      // The walk ends at the first data chunk, so a format chunk must come before it; otherwise
      // format is still 0 and the file is refused below.
      data = &bytes[body];
      data_len = len < avail ? len : avail;  // a truncated file gives what it holds
      break;
    }
    if (len > avail) break;
    // Chunks are padded to an even length: a body of 5 bytes takes 6.
    pos = body + len + (len & 1);
  }
  if (format != 1 || (bits != 8 && bits != 16) || channels == 0 || rate == 0 || rate > 192000)
    return bad("only 8- or 16-bit PCM is read");
  if (!data) return bad("no data chunk");
  size_t frame = size_t(channels) * (bits / 8);
  clip->rate = rate;
  clip->samples.clear();
  // Takes the first channel of each frame and drops a partial last frame. Of 8-bit samples, 128
  // becomes 0, 0 becomes -32768 and 255 becomes 32512.
  for (size_t i = 0; i + frame <= data_len; i += frame)
    clip->samples.push_back(bits == 16 ? int16_t(Le16(data + i)) : int16_t((data[i] - 128) * 256));
  if (clip->samples.empty()) return bad("no samples");
  return Status::Ok();
}

WaveSink::~WaveSink() { Close(); }

Status WaveSink::Open(const std::string& path, uint32_t rate) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return Status::Error("Cannot create the WAVE file " + path);
  rate_ = rate;
  data_bytes_ = 0;
  WriteHeader();
  return Status::Ok();
}

void WaveSink::WriteHeader() {
  uint8_t h[44] = {};
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 1000 samples give 2000 data bytes and 2036
  // here.
  Put32(h + 4, 36 + data_bytes_);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 1);
  Put32(h + 24, rate_);
  Put32(h + 28, rate_ * 2);
  Put16(h + 32, 2);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  // Back to the end, or the next samples would overwrite the first ones.
  std::fseek(file_, 0, SEEK_END);
}

void WaveSink::Append(const int16_t* samples, size_t count) {
  if (!file_ || count == 0) return;
  // The RIFF sizes are 32-bit: stop growing before they would wrap.
  size_t room = (std::numeric_limits<uint32_t>::max() - 36 - data_bytes_) / 2;
  if (count > room) count = room;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b[2];
    Put16(b, uint16_t(samples[i]));
    std::fwrite(b, 1, 2, file_);
  }
  data_bytes_ += uint32_t(count * 2);
  WriteHeader();
  std::fflush(file_);
}

// Does nothing when no file is open, so Open and the destructor can call it freely.
void WaveSink::Close() {
  if (!file_) return;
  WriteHeader();
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace dvr::sim
