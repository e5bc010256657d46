#include "avi_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "codec/velmar_codec.h"
#include "testing/tool_output.h"
#include "wave/riff_wave_file.h"

namespace dvr::avi::testing {

namespace fs = std::filesystem;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;

SYSTEMTIME Time(int h, int mi, int s, int ms) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 15;
  t.wHour = uint16_t(h);
  t.wMinute = uint16_t(mi);
  t.wSecond = uint16_t(s);
  t.wMilliseconds = uint16_t(ms);
  return t;
}

Bytes GreyUyvy(int w, int h, uint8_t luma) {
  Bytes b(size_t(w) * size_t(h) * 2);
  for (size_t i = 0; i < b.size(); i += 2) {
    b[i] = 0x80;
    b[i + 1] = luma;
  }
  return b;
}

std::vector<StreamFrame> EncodeFrames(int kind, int w, int h, int count, int gop, test::UyvySource source) {
  if (!source) source = [w, h](int t) { return test::MakeUyvy(w, h, t); };
  std::vector<StreamFrame> out;
  if (kind == 2 || kind == 3) {
    for (Bytes& p : test::BarePictures(w, h, count, true, gop, source)) {
      const bool key = test::IsIntraPicture(p);
      out.push_back({std::move(p), key});
    }
    return out;
  }
  EncoderHandle e(CreateEncoder(kind));
  if (!e) return out;
  e->SetOption(gop);
  if (!e->Open(w, h, 20, kPictureUyvy, 1)) return out;
  Bytes buffer(size_t(w) * size_t(h) * 4);
  for (int t = 0; t < count; ++t) {
    const Bytes src = source(t);
    uint32_t size = 0;
    uint8_t key = 0;
    const int v = e->Encode(src.data(), buffer.data(), buffer.size(), &size, &key, 0);
    if (!v) return {};
    out.push_back({Bytes(buffer.begin(), buffer.begin() + size), key != 0});
    e->EndEncode(v);
  }
  return out;
}

BoxWriter::BoxWriter(fs::path folder, uint32_t box) : folder_(std::move(folder)), box_(box) {
  fs::create_directories(folder_);
}

fs::path BoxWriter::boxPath() const {
  char name[32];
  std::snprintf(name, sizeof name, "IMG%05u.BOX", box_);
  return folder_ / name;
}
fs::path BoxWriter::indexPath() const {
  char name[32];
  std::snprintf(name, sizeof name, "IMG%05u.IDX", box_);
  return folder_ / name;
}
fs::path BoxWriter::audioFolder() const {
  char name[16];
  std::snprintf(name, sizeof name, "%05u", box_);
  return folder_ / name;
}

void BoxWriter::Add(const SYSTEMTIME& t, int camera, uint32_t kind, int w, int h, uint8_t rate,
                    const StreamFrame& f) {
  FrameHeader fh{};
  fh.codecKind = kind;
  fh.keyFrame = f.key ? 1 : 0;
  fh.frameRate = rate;
  std::snprintf(fh.title, sizeof fh.title, "CAM%d", camera + 1);
  IdxEntry e{};
  e.time = t;
  e.camera = uint8_t(camera);
  e.width = uint16_t(w);
  e.height = uint16_t(h);
  e.recordLength = uint32_t(kFrameHeaderSize + f.data.size());
  e.offset = uint32_t(kBoxHeaderSize + data_.size());
  const auto* p = reinterpret_cast<const uint8_t*>(&fh);
  data_.insert(data_.end(), p, p + sizeof fh);
  data_.insert(data_.end(), f.data.begin(), f.data.end());
  entries_.push_back(e);
}

void BoxWriter::Write(int64_t count) {
  BoxFileHeader head{};
  head.magic = kBoxMagic;
  head.version = 2;
  head.fileSize = uint32_t(kBoxHeaderSize + data_.size());
  {
    std::ofstream out(boxPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(data_.data()), std::streamsize(data_.size()));
  }
  BoxFileHeader index{};
  index.magic = kIndexMagic;
  index.version = 2;
  index.recordCount = count < 0 ? uint32_t(entries_.size()) : uint32_t(count);
  index.lastIndex = entries_.empty() ? 0xFFFFFFFF : uint32_t(entries_.size() - 1);
  std::ofstream out(indexPath(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&index), sizeof index);
  out.write(reinterpret_cast<const char*>(entries_.data()), std::streamsize(entries_.size() * sizeof(IdxEntry)));
}

std::vector<fs::path> BoxWriter::WriteAudio(int camera, int number, uint8_t rate_code, const SYSTEMTIME& start,
                                            int seconds, uint32_t block_bytes, Bytes* samples) {
  fs::create_directories(audioFolder());
  const std::string base =
      audio::AudioFileName(audioFolder().string(), box_, camera, uint32_t(number), "INX");
  // AudioFileName joins with a backslash, as the store names them.
  std::string name = base.substr(base.find_last_of('\\') + 1);
  const fs::path inx = audioFolder() / name;
  const fs::path box = audioFolder() / (name.substr(0, name.size() - 3) + "BOX");
  const uint32_t rate = audio::kRates[rate_code & 3];
  CRiffWaveFile wave;
  const WAVEFORMATEX format = PcmFormat8Mono(rate);
  EXPECT_EQ(wave.Open(box.string().c_str(), &format, CRiffWaveFile::kWrite), S_OK);
  std::vector<audio::AudioIdxEntry> blocks;
  const int64_t start_ms = UnixMsFromSystemTime(start);
  uint32_t offset = 0;
  for (int s = 0; s < seconds; ++s) {
    Bytes block(block_bytes);
    for (uint32_t i = 0; i < block_bytes; ++i) block[i] = uint8_t(0x10 + (s * 37 + i * 3 + camera * 11) % 0xE0);
    uint32_t written = 0;
    EXPECT_EQ(wave.WriteData(block_bytes, block.data(), &written), S_OK);
    samples->insert(samples->end(), block.begin(), block.end());
    audio::AudioIdxEntry e{};
    e.offset = offset;
    e.length = block_bytes;
    e.start = audio::PackTime(SystemTimeFromUnixMs(start_ms + s * 1000));
    e.end = audio::PackTime(SystemTimeFromUnixMs(start_ms + s * 1000 + 999));
    blocks.push_back(e);
    offset += block_bytes;
  }
  EXPECT_EQ(wave.Close(), S_OK);
  audio::AudioIdxHeader head{};
  head.magic = audio::kAudioIndexMagic;
  head.blocks = uint32_t(blocks.size());
  head.rateIndex = rate_code;
  head.channel = uint8_t(camera);
  head.firstBlock = blocks.front().start;
  head.lastBlock = blocks.back().end;
  std::ofstream out(inx, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size() * sizeof blocks[0]));
  return {inx, box};
}

void AviTest::SetUp() {
  if (!HaveTools()) GTEST_SKIP() << "ffprobe, ffmpeg, soxi and compare are needed";
  std::string tmpl = (fs::temp_directory_path() / "dvr-avi-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
}

void AviTest::TearDown() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool HaveTools() { return HaveTool("ffprobe") && HaveTool("ffmpeg") && HaveTool("soxi") && HaveTool("compare"); }

namespace {

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ffmpeg reads "CMP4" and "MP4S" as MPEG-4 only when told.
std::string DecoderOption(const std::string& tag) { return tag == "MJPG" ? "" : "-c:v mpeg4 "; }

}  // namespace

Probed ProbeAvi(const fs::path& file) {
  Probed p;
  std::istringstream streams(ToolOutput(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
      "stream=codec_tag_string,width,height,r_frame_rate,nb_read_packets -of default=nw=1 " +
      Quote(file)));
  for (std::string line; std::getline(streams, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_tag_string") p.codecTag = value;
    if (key == "width") p.width = std::stoi(value);
    if (key == "height") p.height = std::stoi(value);
    if (key == "r_frame_rate") p.frameRate = value;
    if (key == "nb_read_packets") p.packets = std::stoi(value);
  }
  p.flags = ToolOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                                      Quote(file));
  std::istringstream flags(p.flags);
  int lines = 0, keys = 0;
  for (std::string line; std::getline(flags, line);) {
    if (line.empty()) continue;
    ++lines;
    if (line[0] == 'K') ++keys;
  }
  p.allKey = lines > 0 && keys == lines;
  p.hasAudio = !ToolOutput("ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 " +
                           Quote(file))
                    .empty();
  const fs::path errors = file.string() + ".err";
  std::istringstream crc(ToolOutput("ffmpeg -nostdin -v error " + DecoderOption(p.codecTag) + "-i " + Quote(file) +
                                    " -map 0:v -f framecrc - 2>" + Quote(errors)));
  for (std::string line; std::getline(crc, line);) {
    if (line.rfind("#dimensions 0:", 0) == 0) p.decodedSize = line.substr(15);
    if (!line.empty() && line[0] != '#') ++p.decodedFrames;
  }
  p.decodeErrors = ReadText(errors);
  const std::string info = ToolOutput("ffmpeg -nostdin -v info " + DecoderOption(p.codecTag) + "-i " + Quote(file) +
                                      " -map 0:v -vf showinfo -frames:v 1 -f null - 2>&1");
  if (size_t at = info.find(" type:"); at != std::string::npos) p.firstType = info.substr(at + 6, 1);
  return p;
}

bool IndexFlagsAllKey(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const Bytes b{std::istreambuf_iterator<char>(in), {}};
  const char* tag = "idx1";
  auto it = std::search(b.begin(), b.end(), tag, tag + 4);
  if (it == b.end() || b.end() - it < 8) return false;
  uint32_t size = 0;
  std::memcpy(&size, &*(it + 4), 4);
  const size_t at = size_t(it - b.begin()) + 8;
  if (at + size > b.size()) return false;
  int video = 0;
  for (size_t e = at; e + 16 <= at + size; e += 16) {
    if (std::memcmp(&b[e], "00dc", 4) != 0) continue;
    uint32_t flags = 0;
    std::memcpy(&flags, &b[e + 4], 4);
    if (!(flags & 0x10)) return false;  // AVIIF_KEYFRAME
    ++video;
  }
  return video > 0;
}

Bytes ExtractSound(const fs::path& file, const fs::path& scratch, std::string* format) {
  const fs::path wav = scratch / (file.stem().string() + ".wav");
  ToolOutput("ffmpeg -nostdin -v error -y -i " + Quote(file) + " -map 0:a -c:a copy " + Quote(wav));
  std::string f = ToolOutput("soxi -r " + Quote(wav)) + " " + ToolOutput("soxi -c " + Quote(wav)) + " " +
                  ToolOutput("soxi -b " + Quote(wav));
  for (char& c : f)
    if (c == '\n') c = ' ';
  while (f.find("  ") != std::string::npos) f.erase(f.find("  "), 1);
  while (!f.empty() && f.back() == ' ') f.pop_back();
  *format = f;
  const fs::path raw = scratch / (file.stem().string() + ".u8");
  ToolOutput("ffmpeg -nostdin -v error -y -i " + Quote(file) + " -map 0:a -f u8 -c:a pcm_u8 " + Quote(raw));
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool ExtractFrame(const fs::path& file, int n, const fs::path& png) {
  const std::string tag =
      ToolOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " +
                 Quote(file));
  int status = -1;
  ToolOutput("ffmpeg -nostdin -v error -y " + DecoderOption(tag.substr(0, 4)) + "-i " + Quote(file) +
                 " -map 0:v -vf 'select=eq(n\\," + std::to_string(n) + ")' -frames:v 1 " + Quote(png),
             &status);
  return status == 0 && fs::exists(png);
}

}  // namespace dvr::avi::testing
