/*
 * Makes recordings for the AVI tests and reads the exported files back with outside tools.
 * EncodeFrames turns pictures into codec frames, BoxWriter gathers them in memory with Add, and
 * Write then puts the data file and its index on disk, so the files are complete only after Write.
 * On the reading side ProbeAvis first runs ffprobe on the files, because Decode needs the codec
 * tag found there to choose ffmpeg's decoder. KeyFlagMismatch parses the AVI bytes itself, and the
 * picture and sound helpers pass ffmpeg's output through temporary files. AviTest gives each test
 * a folder that is deleted afterwards.
 */
#include "avi_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>

#include "codec/picture_type.h"
#include "codec/velmar_codec.h"
#include "testing/tool_output.h"
#include "wave/riff_wave_file.h"

namespace dvr::avi::testing {

namespace fs = std::filesystem;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;

// The date is fixed at 15 March 2024, and wDayOfWeek stays 0, so a test that compares whole
// structures must expect 0 there.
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

// UYVY stores a chroma byte before each luma byte, two bytes a pixel: 352 x 240 gives 168960
// bytes. Chroma 0x80 is neutral, so only the brightness varies with the argument.
Bytes GreyUyvy(int w, int h, uint8_t luma) {
  Bytes b(size_t(w) * size_t(h) * 2);
  for (size_t i = 0; i < b.size(); i += 2) {
    b[i] = 0x80;
    b[i + 1] = luma;
  }
  return b;
}

// Kinds 2 and 3 come from BarePictures, the others from an encoder opened here. Failure shows as
// an empty list, not as an error, so callers compare the number of frames with what they asked
// for.
std::vector<StreamFrame> EncodeFrames(int kind, int w, int h, int count, int gop, test::UyvySource source) {
  if (!source) source = [w, h](int t) { return test::MakeUyvy(w, h, t); };
  std::vector<StreamFrame> out;
  if (kind == 2 || kind == 3) {
    for (Bytes& p : test::BarePictures(w, h, count, true, gop, source)) {
      // The picture type must be read before the bytes are moved into the result on the next line.
      const bool key = test::IsIntraPicture(p);
      out.push_back({std::move(p), key});
    }
    return out;
  }
  EncoderHandle e(CreateEncoder(kind));
  if (!e) return out;
  e->SetOption(gop);
  if (!e->Open(w, h, 20, kPictureUyvy, 1)) return out;
  // Four bytes a pixel is twice the size of the UYVY source, which leaves room for pictures that
  // hardly compress, such as noise.
  Bytes buffer(size_t(w) * size_t(h) * 4);
  for (int t = 0; t < count; ++t) {
    const Bytes src = source(t);
    uint32_t size = 0;
    uint8_t key = 0;
    const int v = e->Encode(src.data(), buffer.data(), buffer.size(), &size, &key, 0);
    // One failed picture discards all earlier ones: later pictures may be predicted from it, and a
    // list with a gap would not decode properly. On success the bytes are copied out before
    // EndEncode gets the returned value back.
    if (!v) return {};
    out.push_back({Bytes(buffer.begin(), buffer.begin() + size), key != 0});
    e->EndEncode(v);
  }
  return out;
}

BoxWriter::BoxWriter(fs::path folder, uint32_t box) : folder_(std::move(folder)), box_(box) {
  fs::create_directories(folder_);
}

// The number is padded to five digits, so box 12 becomes IMG00012.BOX. The index differs in its
// extension alone.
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

// Appends a frame header and the frame to the data in memory, plus an index entry pointing at
// them. Nothing checks width, height or kind against the frame, so a test can store records that
// contradict their contents.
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
  // The length covers the frame header too, so sizeof fh must equal kFrameHeaderSize or the
  // offsets of later records drift.
  e.recordLength = uint32_t(kFrameHeaderSize + f.data.size());
  // Taken before the insertions below, while data_ still ends where this record begins. The first
  // record lies at kBoxHeaderSize; after a 1000-byte frame the next lies at kBoxHeaderSize +
  // kFrameHeaderSize + 1000.
  e.offset = uint32_t(kBoxHeaderSize + data_.size());
  const auto* p = reinterpret_cast<const uint8_t*>(&fh);
  data_.insert(data_.end(), p, p + sizeof fh);
  data_.insert(data_.end(), f.data.begin(), f.data.end());
  entries_.push_back(e);
}

// A negative count writes the true number of entries; any other value goes into the index head as
// given, which lets a test claim entries that are not there. lastIndex follows the real entries
// either way: with 3 entries and a count of 8 it is 2.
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

// Writes a wave file with one block for each second, then the index describing those blocks, and
// returns the index path first. The samples are appended to what the caller's buffer already
// holds, so several recordings can be gathered in one buffer.
std::vector<fs::path> BoxWriter::WriteAudio(int camera, int number, uint8_t rate_code, const SYSTEMTIME& start,
                                            int seconds, uint32_t block_bytes, Bytes* samples) {
  fs::create_directories(audioFolder());
  const std::string base =
      audio::AudioFileName(audioFolder().string(), box_, camera, uint32_t(number), "INX");
  // AudioFileName joins with a backslash, as the store names them.
  std::string name = base.substr(base.find_last_of('\\') + 1);
  const fs::path inx = audioFolder() / name;
  const fs::path box = audioFolder() / (name.substr(0, name.size() - 3) + "BOX");
  // The mask keeps the table lookup within 0 to 3, while the index head below stores the code
  // unmasked: code 5 would pick kRates[1] and be stored as 5.
  const uint32_t rate = audio::kRates[rate_code & 3];
  CRiffWaveFile wave;
  const WAVEFORMATEX format = PcmFormat8Mono(rate);
  EXPECT_EQ(wave.Open(box.string().c_str(), &format, CRiffWaveFile::kWrite), S_OK);
  std::vector<audio::AudioIdxEntry> blocks;
  const int64_t start_ms = UnixMsFromSystemTime(start);
  uint32_t offset = 0;
  for (int s = 0; s < seconds; ++s) {
    Bytes block(block_bytes);
    // Values run from 0x10 to 0xEF and shift with second, position and camera, so that a block
    // taken from the wrong place shows up in a comparison. Second 1, byte 2 of camera 1 gives 0x10
    // + (37 + 6 + 11) = 70.
    for (uint32_t i = 0; i < block_bytes; ++i) block[i] = uint8_t(0x10 + (s * 37 + i * 3 + camera * 11) % 0xE0);
    uint32_t written = 0;
    EXPECT_EQ(wave.WriteData(block_bytes, block.data(), &written), S_OK);
    samples->insert(samples->end(), block.begin(), block.end());
    audio::AudioIdxEntry e{};
    e.offset = offset;
    e.length = block_bytes;
    e.start = audio::PackTime(SystemTimeFromUnixMs(start_ms + s * 1000));
    // The end is inclusive: second 0 covers milliseconds 0 to 999 before packing and second 1
    // starts at 1000, so blocks neither overlap nor leave a gap.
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
  // front and back need at least one block, so seconds must be 1 or more.
  head.firstBlock = blocks.front().start;
  head.lastBlock = blocks.back().end;
  std::ofstream out(inx, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size() * sizeof blocks[0]));
  return {inx, box};
}

void AviTest::SetUp() {
  // A skip leaves dir_ empty. TearDown still runs then, which is why it checks for an empty path
  // before removing anything.
  if (!HaveTools()) GTEST_SKIP() << "ffprobe, ffmpeg, soxi and compare are needed";
  std::string tmpl = (fs::temp_directory_path() / "dvr-avi-XXXXXX").string();
  // mkdtemp replaces the X characters inside tmpl itself, so dir_ is assigned after the call and
  // only when it succeeded.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
}

void AviTest::TearDown() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool HaveTools() {
  // The static keeps the answer for the whole process, so the search for the tools runs once and
  // not before each test.
  static const bool have = HaveTool("ffprobe") && HaveTool("ffmpeg") && HaveTool("soxi") && HaveTool("compare");
  return have;
}

namespace {

// For use in shell commands; the path itself must not contain a single quote. ExtractSounds also
// relies on this exact form to match soxi's output.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A file that cannot be opened reads as empty text, so in Decode a missing .crc file counts as 0
// decoded frames.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ffmpeg reads "CMP4" and "MP4S" as MPEG-4 only when told.
std::string DecoderOption(const std::string& tag) { return tag == "MJPG" ? "" : "-c:v mpeg4 "; }

}  // namespace

namespace {

// "key=value" fields of one line of ffprobe's compact output.
std::map<std::string, std::string> Fields(const std::string& line) {
  // Parts without "=" are dropped: "stream|index=0|width=352" yields index and width. The leading
  // section name is lost this way, so ReadStreams tests it on the line itself.
  std::map<std::string, std::string> f;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '|');)
    if (size_t eq = field.find('='); eq != std::string::npos) f[field.substr(0, eq)] = field.substr(eq + 1);
  return f;
}

// The container as ffprobe reads it: the video stream, its packets' flags, any sound.
void ReadStreams(const fs::path& file, Probed* p) {
  std::istringstream out(ToolOutput(
      "ffprobe -v error -count_packets -show_entries "
      "stream=index,codec_type,codec_tag_string,width,height,r_frame_rate,nb_read_packets:"
      "packet=stream_index,flags -of compact=p=1 " +
      Quote(file)));
  // Packets are kept with their stream index and filtered at the end, because the number of the
  // video stream is known only once its own line has been read.
  std::vector<std::pair<std::string, std::string>> packets;  // stream index, flags
  std::string video = "none";
  for (std::string line; std::getline(out, line);) {
    auto f = Fields(line);
    if (line.rfind("packet|", 0) == 0) packets.emplace_back(f["stream_index"], f["flags"]);
    if (line.rfind("stream|", 0) != 0) continue;
    if (f["codec_type"] == "audio") p->hasAudio = true;
    // The first video stream wins. Without one, video stays "none", which matches no packet, and
    // the empty codecTag tells ProbeAvis to report the file.
    if (f["codec_type"] != "video" || video != "none") continue;
    video = f["index"];
    p->codecTag = f["codec_tag_string"];
    p->width = std::atoi(f["width"].c_str());
    p->height = std::atoi(f["height"].c_str());
    p->frameRate = f["r_frame_rate"];
    p->packets = std::atoi(f["nb_read_packets"].c_str());
  }
  for (const auto& [stream, flags] : packets)
    if (stream == video) p->flags += flags + "\n";
}

// Decodes the video of every file in one ffmpeg, each through a named
// showinfo (for its first picture's type) into a framecrc of its own.
// Decoder errors cannot be told apart by file: when there are any, each
// file is decoded again alone.
void Decode(const std::vector<fs::path>& files, std::vector<Probed*> probed) {
  if (files.empty()) return;
  // The two lists run in parallel, and all files share this one log. The empty check above also
  // protects front() here and pop_back() below.
  const fs::path first = files.front().string() + ".log";
  std::string inputs, graph, outputs;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i);
    // ffmpeg applies options to the input that follows them, so the decoder must be named before
    // its own -i. Two files give the graph "[0:v]showinfo@f0[o0];[1:v]showinfo@f1[o1]" once the
    // last semicolon is removed.
    inputs += DecoderOption(probed[i]->codecTag) + "-threads 1 -i " + Quote(files[i]) + " ";
    graph += "[" + n + ":v]showinfo@f" + n + "[o" + n + "];";
    outputs += " -map '[o" + n + "]' -f framecrc " + Quote(files[i].string() + ".crc");
  }
  graph.pop_back();
  // "level" puts a mark such as [error] on each message, which the loop below searches for, and
  // "info" is needed because showinfo writes at that level.
  ToolOutput("ffmpeg -nostdin -nostats -y -v level+info " + inputs + "-filter_complex '" + graph + "'" + outputs +
             " 2>" + Quote(first));
  std::istringstream log(ReadText(first));
  std::string errors;
  std::vector<bool> typed(files.size());
  for (std::string line; std::getline(log, line);) {
    if (line.find("[error]") != std::string::npos || line.find("[fatal]") != std::string::npos ||
        line.find("[panic]") != std::string::npos)
      errors += line + "\n";
    if (line.rfind("[showinfo@f", 0) != 0 || line.find(" n:") == std::string::npos) continue;
    // The prefix "[showinfo@f" is 11 characters long, so "[showinfo@f3 @ ..." gives file 3. typed
    // keeps the first picture's letter from being overwritten by later ones.
    const size_t i = std::stoul(line.substr(11));
    const size_t at = line.find(" type:");
    if (i < files.size() && !typed[i] && at != std::string::npos) {
      probed[i]->firstType = line.substr(at + 6, 1);
      typed[i] = true;
    }
  }
  // The single-file calls cannot come back into this branch, so the recursion is one level deep.
  // They set the results anew, hence the return before the counting below.
  if (!errors.empty() && files.size() > 1) {
    for (size_t i = 0; i < files.size(); ++i) Decode({files[i]}, {probed[i]});
    return;
  }
  if (!errors.empty()) probed[0]->decodeErrors = errors;
  for (size_t i = 0; i < files.size(); ++i) {
    std::istringstream crc(ReadText(files[i].string() + ".crc"));
    probed[i]->decodedFrames = 0;
    for (std::string line; std::getline(crc, line);) {
      // framecrc heads its output with lines starting with "#". "#dimensions 0: 352x240" holds the
      // size from character 15 on; each line without "#" stands for one decoded frame.
      if (line.rfind("#dimensions 0:", 0) == 0) probed[i]->decodedSize = line.substr(15);
      if (!line.empty() && line[0] != '#') ++probed[i]->decodedFrames;
    }
  }
}

}  // namespace

std::vector<Probed> ProbeAvis(const std::vector<fs::path>& files) {
  std::vector<Probed> out(files.size());
  std::vector<fs::path> video;
  std::vector<Probed*> probed;
  {
    // ffprobe spends most of its time starting up: run them side by side.
    std::vector<std::future<void>> reads;
    // Each task writes to its own element of out, which is not resized while they run. The futures
    // of std::async wait in their destructors, so at the closing brace of this block all tags are
    // ready for the loop below.
    for (size_t i = 0; i < files.size(); ++i)
      reads.push_back(std::async(std::launch::async, ReadStreams, files[i], &out[i]));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // Such a file stays out of the joint decode, where its missing "[n:v]" input would make the
    // command fail for the others too.
    if (out[i].codecTag.empty()) {
      out[i].decodeErrors = "no video stream";
      continue;
    }
    video.push_back(files[i]);
    probed.push_back(&out[i]);
  }
  Decode(video, probed);
  return out;
}

Probed ProbeAvi(const fs::path& file) { return ProbeAvis({file}).front(); }

namespace {

// memcpy because the offset may be unaligned. The four bytes are taken in the machine's own order,
// which matches AVI's on a little-endian machine; at + 4 must not exceed the size.
uint32_t U32At(const Bytes& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}

Bytes ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Compares the key flag of each video entry in the index with the picture it points to. An empty
// result means they agree; a file without frames returns a text, so it cannot pass as agreement.
std::string KeyFlagMismatch(const fs::path& file) {
  const Bytes b = ReadBytes(file);
  const auto find = [&](const char* tag) {
    return size_t(std::search(b.begin(), b.end(), tag, tag + 4) - b.begin());
  };
  // Index offsets count from the "movi" list's type.
  const size_t movi = find("movi"), idx1 = find("idx1");
  if (movi >= b.size() || idx1 + 8 > b.size()) return "no movi list or no index";
  // The index is a tag and a length of 4 bytes each, then entries of 16 bytes: chunk name, flags,
  // offset, size. The end is clipped to the file in case the length claims more.
  const size_t from = idx1 + 8, to = std::min(b.size(), from + U32At(b, idx1 + 4));
  std::string out;
  int frames = 0;
  for (size_t e = from; e + 16 <= to; e += 16) {
    if (std::memcmp(&b[e], "00dc", 4) != 0) continue;
    const bool flagged = (U32At(b, e + 4) & 0x10) != 0;  // AVIIF_KEYFRAME
    // The offset leads to the chunk's own 8-byte head, which is skipped. A first frame with offset
    // 4 has its head at movi + 4 and its data at movi + 12.
    const size_t at = movi + U32At(b, e + 8) + 8, size = U32At(b, e + 12);
    if (at + size > b.size()) return "frame " + std::to_string(frames) + " lies past the end";
    // A JPEG picture depends on no other, so it must be flagged. For other data an unreadable
    // picture type counts as not intra.
    const bool jpeg = size >= 2 && b[at] == 0xFF && b[at + 1] == 0xD8;
    const bool intra = jpeg || Mpeg4PictureIsIntra(&b[at], size).value_or(false);
    if (flagged != intra)
      out += "frame " + std::to_string(frames) + (flagged ? " flagged, not intra\n" : " intra, not flagged\n");
    ++frames;
  }
  return frames == 0 ? "no frames" : out;
}

std::vector<Bytes> FfmpegPictures(const fs::path& file, int w, int h) {
  const fs::path raw = file.string() + ".yuv";
  ToolOutput("ffmpeg -nostdin -v error -y -c:v mpeg4 -threads 1 -i " + Quote(file) +
             " -f rawvideo -pix_fmt yuv420p " + Quote(raw));
  const Bytes all = ReadBytes(raw);
  std::error_code ec;
  // Removed so that a later call whose ffmpeg writes nothing cannot read these pictures again.
  fs::remove(raw, ec);
  // A yuv420p picture with even sides takes one and a half bytes a pixel, 126720 for 352 x 240. An
  // incomplete picture at the end is dropped.
  const size_t one = size_t(w) * size_t(h) * 3 / 2;
  std::vector<Bytes> out;
  for (size_t at = 0; at + one <= all.size(); at += one) out.emplace_back(all.begin() + long(at), all.begin() + long(at + one));
  return out;
}

Bytes FfmpegPictureAt(const fs::path& file, double seconds, int w, int h) {
  const fs::path raw = file.string() + ".at.yuv";
  char at[32];
  std::snprintf(at, sizeof at, "%.6f", seconds);
  ToolOutput("ffmpeg -nostdin -v error -y -ss " + std::string(at) + " -c:v mpeg4 -threads 1 -i " + Quote(file) +
             " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + Quote(raw));
  Bytes b = ReadBytes(raw);
  std::error_code ec;
  fs::remove(raw, ec);
  // An incomplete or absent picture, such as for a time past the end, is returned as empty.
  if (b.size() != size_t(w) * size_t(h) * 3 / 2) b.clear();
  return b;
}

double FrameRateOf(const fs::path& file) {
  const std::string r = ToolOutput("ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -of csv=p=0 " +
                                   Quote(file));
  const size_t slash = r.find('/');
  // atof stops at the slash, so "14/3" is read as 14 and then 3, giving about 4.67; "0/0" gives 0
  // and avoids the division.
  if (slash == std::string::npos) return std::atof(r.c_str());
  const double den = std::atof(r.c_str() + slash + 1);
  return den > 0 ? std::atof(r.c_str()) / den : 0;
}

// Frames go through one decoder in the given order, since predicted pictures need the ones before
// them. A frame that fails leaves an empty entry, which keeps result and input indices aligned.
std::vector<Bytes> OwnPictures(int kind, const std::vector<Bytes>& frames, int w, int h) {
  DecoderHandle d(CreateDecoder(kind));
  std::vector<Bytes> out;
  if (!d || !d->Open(w, h, kPictureBgrx, 1)) return out;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (const Bytes& f : frames) {
    Bytes p(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
    // The planes lie back to back as in ffmpeg's yuv420p, so results can be compared byte for byte
    // with FfmpegPictures. At 352 x 240 the chroma planes start at 84480 and 105600.
    const Yuv420Picture yuv{p.data(), p.data() + size_t(w) * size_t(h), p.data() + size_t(w) * size_t(h) + size_t(cw) * size_t(ch), w, cw, cw};
    if (!d->DecodeYuv420(f.data(), uint32_t(f.size()), yuv)) p.clear();
    out.push_back(std::move(p));
  }
  return out;
}

// The luma plane comes first, so the leading w * rows bytes are the top rows; callers pass fewer
// rows to leave out the stamp. A picture that is too short scores 0 and so fails a minimum.
double LumaPsnr(const Bytes& a, const Bytes& b, int w, int rows) {
  const size_t n = size_t(w) * size_t(rows);
  if (a.size() < n || b.size() < n) return 0;
  return test::PsnrBytes(Bytes(a.begin(), a.begin() + long(n)), Bytes(b.begin(), b.begin() + long(n)));
}

std::vector<Sound> ExtractSounds(const std::vector<fs::path>& files, const fs::path& scratch) {
  std::vector<Sound> out(files.size());
  if (files.empty()) return out;
  std::string inputs, outputs, wavs;
  for (size_t i = 0; i < files.size(); ++i) {
    // The scratch files are named after the stem alone, so files in one call need different stems.
    const fs::path stem = scratch / files[i].stem();
    const std::string n = std::to_string(i);
    std::error_code ec;  // nothing of an earlier run may stand in
    fs::remove(stem.string() + ".wav", ec);
    fs::remove(stem.string() + ".u8", ec);
    inputs += " -i " + Quote(files[i]);
    outputs += " -map " + n + ":a -c:a copy " + Quote(stem.string() + ".wav") + " -map " + n +
               ":a -f u8 -c:a pcm_u8 " + Quote(stem.string() + ".u8");
    wavs += " " + Quote(stem.string() + ".wav");
  }
  ToolOutput("ffmpeg -nostdin -v error -y" + inputs + outputs);
  // soxi gives a block of "Key : value" lines for each file it could open.
  std::istringstream info(ToolOutput("soxi" + wavs + " 2>/dev/null"));
  std::map<std::string, std::map<std::string, std::string>> blocks;  // by "Input File"
  std::map<std::string, std::string>* block = nullptr;
  for (std::string line; std::getline(info, line);) {
    // Only the first colon separates, so values containing colons, such as durations, stay whole.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon), value = line.substr(colon + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Input File") block = &blocks[value];
    if (block) (*block)[key] = value;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path stem = scratch / files[i].stem();
    // soxi prints the path in single quotes, the form Quote produces. A file it could not open has
    // no block and keeps an empty format.
    if (auto it = blocks.find(Quote(stem.string() + ".wav")); it != blocks.end()) {
      auto& b = it->second;
      // The precision is cut at the hyphen: 8000 Hz mono with "8-bit" becomes "8000 1 8".
      out[i].format = b["Sample Rate"] + " " + b["Channels"] + " " + b["Precision"].substr(0, b["Precision"].find('-'));
    }
    std::ifstream in(stem.string() + ".u8", std::ios::binary);
    out[i].samples.assign(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

Bytes ExtractSound(const fs::path& file, const fs::path& scratch, std::string* format) {
  Sound s = ExtractSounds({file}, scratch).front();
  *format = s.format;
  return std::move(s.samples);
}

bool ExtractFirstFrames(const std::vector<FrameCut>& cuts) {
  std::string inputs, outputs;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const FrameCut& c = cuts[i];
    inputs += DecoderOption(c.codecTag) + "-i " + Quote(c.file) + " ";
    // RGB before the crop: a crop of 4:2:0 snaps to even rows.
    outputs += " -map " + std::to_string(i) + ":v -vf format=rgb24,crop=" + std::to_string(c.w) + ":" +
               std::to_string(c.h) + ":" + std::to_string(c.x) + ":" + std::to_string(c.y) + " -frames:v 1 " +
               Quote(c.png);
  }
  int status = -1;
  // substr(1) drops the leading space of outputs and throws on an empty string, so cuts must hold
  // at least one entry.
  ToolOutput("ffmpeg -nostdin -v error -y " + inputs + outputs.substr(1), &status);
  if (status != 0) return false;
  for (const FrameCut& c : cuts)
    if (!fs::exists(c.png)) return false;
  return true;
}

}  // namespace dvr::avi::testing
