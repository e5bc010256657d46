// The AVI export's sound track: a channel's recorded sound, with silence for
// stretches of video without sound, written into its AVI file when the file
// is closed.
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "audio/audio_records.h"
#include "avi_channel.h"
#include "avi_converter.h"
#include "base/file_io.h"
#include "util/text_case.h"
#include "wave/riff_wave_file.h"

namespace dvr::avi {

namespace fs = std::filesystem;

namespace {

// TimeDiff(a, b) is read here as positive when b is the later time. Less than kNear apart, a
// file's edge counts as lying at the edge of the range; above kGap, the stretch before a file is
// filled with silence.
constexpr int64_t kNear = 2000;  // time-number differences, not durations
constexpr int64_t kGap = 10000;
constexpr uint32_t kSilenceUnit = 1024;

SYSTEMTIME FromAudioTime(const audio::AudioTime& a) {
  SYSTEMTIME t{};
  t.wYear = a.year;
  t.wMonth = a.month;
  t.wDay = a.day;
  t.wHour = a.hour;
  t.wMinute = a.minute;
  t.wSecond = a.second;
  t.wMilliseconds = a.milliseconds;
  return t;
}

// The channel of "A<box><channel:2><number:3>.<ext>", or -1.
int ChannelOfName(const std::string& name, const char* ext) {
  // Eleven is the shortest name that fits: the A, one box character, five digits, a dot and three
  // letters. The substr calls below count back from the end and rely on it.
  if (name.size() < 11 || (name[0] != 'A' && name[0] != 'a')) return -1;
  if (!EqualNoCase(std::string_view(name).substr(name.size() - 4), std::string(".") + ext)) return -1;
  // Counted from the end because the box part varies in length and isn't checked: "A1203007.BOX"
  // gives "03007", so channel 3. Two digits reach 99, so callers must compare the result with
  // kChannels.
  const std::string_view digits = std::string_view(name).substr(name.size() - 9, 5);
  for (char d : digits)
    if (d < '0' || d > '9') return -1;
  return (digits[0] - '0') * 10 + (digits[1] - '0');
}

// The index file's header and its block records, never more than the file holds.
bool ReadAudioIndex(const fs::path& path, audio::AudioIdxHeader* head, std::vector<audio::AudioIdxEntry>* blocks) {
  UniqueFd fd;
  const std::string name = path.string();
  if (!OpenRegularFile(path, O_RDONLY, &fd, name)) return false;
  const int64_t length = FileLength(fd.get());
  if (length < int64_t(sizeof *head) || !ReadAt(fd.get(), head, sizeof *head, 0, name)) return false;
  if (!blocks) return true;
  // The division drops a partial record at the end, and a header count above what the file holds
  // is cut down, so the resize is bounded by the file's real length.
  const uint64_t in_file = uint64_t(length - int64_t(sizeof *head)) / sizeof(audio::AudioIdxEntry);
  blocks->resize(size_t(std::min<uint64_t>(head->blocks, in_file)));
  return blocks->empty() ||
         ReadAt(fd.get(), blocks->data(), blocks->size() * sizeof(audio::AudioIdxEntry), sizeof *head, name);
}

// Samples per second and silence units (k) of a rate code.
bool RateOfCode(uint8_t code, uint32_t* rate, uint32_t* k) {
  switch (code) {
    case 0: *rate = 8000, *k = 8; return true;
    case 1: *rate = 11025, *k = 11; return true;
    case 2: *rate = 22050, *k = 22; return true;
    case 3: *rate = 44100, *k = 44; return true;
    // Both outputs stay untouched for an unknown code, so they mean something only when the result
    // is true.
    default: return false;
  }
}

}  // namespace

void CAviConverter::BuildAudioLists(const std::vector<fs::path>& files) {
  // Sound files by name without extension, so each index finds its own.
  std::map<std::string, fs::path> sounds;
  for (const fs::path& f : files) {
    const std::string n = f.filename().string();
    if (ChannelOfName(n, "BOX") >= 0) {
      std::string stem = n.substr(0, n.size() - 4);
      for (char& c : stem) c = AsciiLower(c);
      sounds[stem] = f;
    }
  }
  std::vector<fs::path> indexes;
  for (const fs::path& f : files)
    if (ChannelOfName(f.filename().string(), "INX") >= 0) indexes.push_back(f);
  // WriteChannelAudio and BuildSplitTimes walk a channel's indexes in this order and relate each
  // one to those before it.
  std::sort(indexes.begin(), indexes.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  for (const fs::path& inx : indexes) {
    const std::string n = inx.filename().string();
    const int ch = ChannelOfName(n, "INX");
    if (ch >= kChannels || (!settings_.allChannels && ch != settings_.channel)) continue;
    std::string stem = n.substr(0, n.size() - 4);
    for (char& c : stem) c = AsciiLower(c);
    auto it = sounds.find(stem);
    Channel& c = channels_[size_t(ch)];
    c.audioIndex.push_back(inx);
    // Both lists grow in the same turn, so audioIndex[j] and soundFiles[j] belong together.
    // Without a match the path beside the index is stored to keep them level; if it can't be
    // opened, WriteChannelAudio copies nothing for it.
    c.soundFiles.push_back(it != sounds.end() ? it->second : inx.parent_path() / (n.substr(0, n.size() - 4) + ".BOX"));
  }
  for (int ch = 0; ch < kChannels; ++ch) BuildSplitTimes(ch);
}

// A sound stream has one format, fixed by its first data, so a change of rate becomes a split
// time: the last block's time of the file before the change. Rate codes 0, 0, 1 give one split, at
// the end of the second file. Unreadable indexes are passed over.
void CAviConverter::BuildSplitTimes(int ch) {
  Channel& c = channels_[size_t(ch)];
  bool have_previous = false;
  audio::AudioIdxHeader previous{};
  for (const fs::path& inx : c.audioIndex) {
    audio::AudioIdxHeader head{};
    if (!ReadAudioIndex(inx, &head, nullptr)) continue;
    if (have_previous && head.rateIndex != previous.rateIndex) c.splitTimes.push_back(FromAudioTime(previous.lastBlock));
    previous = head;
    have_previous = true;
  }
}

// Measures a stretch in whole seconds of recorded video, both ends included, not by the clock: 52
// frames at a rate of 5 give 10.
int CAviConverter::CountFrames(const SYSTEMTIME& from, const SYSTEMTIME& to, int ch) const {
  const uint8_t rate = channels_[size_t(ch)].rate;
  if (rate == 0) return 0;  // no rate: no seconds of video to fill
  int n = 0;
  for (const IdxEntry& e : entries_)
    if (e.camera == ch && TimeDiff(from, e.time) >= 0 && TimeDiff(to, e.time) <= 0) ++n;
  return n / rate;
}

void CAviConverter::WriteChannelAudio(int ch) {
  Channel& c = channels_[size_t(ch)];
  AviHandle* file = c.file.get();
  if (!file) return;
  const SYSTEMTIME S = c.rangeStart, E = c.rangeEnd;
  // T is the point up to which the sound track is laid; the gap before each file is measured from
  // it.
  SYSTEMTIME T = S;
  std::vector<uint8_t> buffer;
  for (size_t j = 0; j < c.audioIndex.size(); ++j) {
    audio::AudioIdxHeader head{};
    std::vector<audio::AudioIdxEntry> blocks;
    if (!ReadAudioIndex(c.audioIndex[j], &head, &blocks)) continue;
    const SYSTEMTIME A = FromAudioTime(head.firstBlock), B = FromAudioTime(head.lastBlock);
    const int64_t d1 = TimeDiff(S, A), d2 = TimeDiff(E, B);
    bool used = false;
    // A file starting just before the range pulls T back to its own start, so the lead below is 0
    // and it is copied from its first block.
    if (-kNear < d1 && d1 < 0) {
      used = true;
      T = A;
    } else if ((d1 >= 0 && d2 < kNear) || (d1 <= -kNear && 0 < d2 && d2 < kNear)) {
      used = true;
    }
    if (!used) continue;
    uint32_t rate = 0, k = 0;
    const bool known = RateOfCode(head.rateIndex, &rate, &k);
    if (TimeDiff(T, A) > kGap) {
      const int n = CountFrames(T, A, ch);
      if (n > 0 && known) {
        // k x n x 1024 bytes of silence, a second's worth at a time.
        const WaveFormatEx pcm{1, 1, rate, rate, 1, 8, 0};
        // 0x80 is the midpoint of unsigned 8-bit sound. At 8000 samples a second this is 8 x 1024
        // = 8192 bytes. A refused write ends only the filling; T still moves on to A.
        const std::vector<uint8_t> second(size_t(k) * kSilenceUnit, 0x80);
        for (int s = 0; s < n; ++s)
          if (AddAviAudio(file, pcm, second.data(), uint32_t(second.size())) != kAviOk) break;
      }
      T = A;
    }
    const int64_t lead = TimeDiff(T, A);
    if (0 <= lead && lead <= kGap && !blocks.empty()) {
      CRiffWaveFile sound;
      const std::string path = c.soundFiles[j].string();
      if (sound.Open(path.c_str(), nullptr, CRiffWaveFile::kRead) == S_OK && sound.GetFormat() &&
          sound.SeekData(blocks.front().offset) == S_OK) {
        const WAVEFORMATEX* f = sound.GetFormat();
        const WaveFormatEx format{f->wFormatTag, f->nChannels, f->nSamplesPerSec, f->nAvgBytesPerSec,
                                  f->nBlockAlign, f->wBitsPerSample, 0};
        // Only the first block's offset is used; the rest follow by length. With 100 bytes left
        // and a block of 160, 100 are read and written and the loop ends.
        uint64_t at = blocks.front().offset;
        const uint64_t size = sound.GetDataSize();
        for (const audio::AudioIdxEntry& block : blocks) {
          // Whole blocks, one after another, never past the data chunk.
          if (block.length == 0) continue;
          if (at >= size) break;
          const uint32_t want = uint32_t(std::min<uint64_t>(block.length, size - at));
          buffer.resize(want);
          uint32_t got = 0;
          if (sound.ReadData(buffer.data(), want, &got) != S_OK || got == 0) break;
          AddAviAudio(file, format, buffer.data(), got);
          at += got;
          if (got < block.length) break;
        }
      }
    }
    if (TimeDiff(E, B) < -kGap) T = B;
  }
}

}  // namespace dvr::avi
