/*
 * Sends a viewer the recorded sound that belongs to the pictures being played. Each Step takes a
 * frame's time, finds the sound index that spans it, opens the wave file of the same number, sends
 * the format once and then the entries due, cut into whole seconds. The position, the unfinished
 * second and the waiting flag carry over between steps, so one object must serve a playback from
 * step to step, and Reset starts it afresh. Index and wave files may grow while they are played,
 * so both are watched and read again after a change.
 */
#include "recorded_sound.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>

#include "base/file_io.h"
#include "remote_playback.h"
#include "store/index_scan.h"
#include "wave/riff_wave_file.h"

namespace dvr::server {

using namespace dvr::net;
using audio::AudioIdxEntry;
using audio::AudioIdxHeader;

namespace {

std::string AudioName(BoxListEntry box, int camera, uint32_t seq, const char* ext) {
  return audio::AudioFileName(NamesOfBox(box).audioFolder, BoxNumber(box), camera, seq, ext);
}

// `t` moved by `ms` on the calendar (no time zone).
SYSTEMTIME Shifted(const SYSTEMTIME& t, int64_t ms) {
  using namespace std::chrono;
  const sys_days date = year{t.wYear} / month{t.wMonth} / day{t.wDay};
  const sys_time<milliseconds> at = date + hours{t.wHour} + minutes{t.wMinute} + seconds{t.wSecond} +
                                    milliseconds{t.wMilliseconds + ms};
  // Splitting into day and time of day carries across midnight and month ends: 31 January
  // 23:59:59.500 moved by 1000 ms becomes 1 February 00:00:00.500.
  const sys_days then = floor<days>(at);
  const year_month_day ymd{then};
  const hh_mm_ss<milliseconds> tod{at - then};
  SYSTEMTIME r{};
  r.wYear = uint16_t(int(ymd.year()));
  r.wMonth = uint16_t(unsigned(ymd.month()));
  r.wDay = uint16_t(unsigned(ymd.day()));
  r.wDayOfWeek = uint16_t(weekday{then}.c_encoding());
  r.wHour = uint16_t(tod.hours().count());
  r.wMinute = uint16_t(tod.minutes().count());
  r.wSecond = uint16_t(tod.seconds().count());
  r.wMilliseconds = uint16_t(tod.subseconds().count());
  return r;
}

NetHeader SoundHeader(uint32_t sub, int camera) {
  NetHeader h(NETCMD_RECAUDIO);
  // The mask field carries the camera's number here, not its bit: camera 3 goes out as 3, not 8.
  h.mask = uint32_t(camera);
  h.sub = sub;
  h.code = NET_ACK;
  return h;
}

}  // namespace

SYSTEMTIME ToSystemTime(const audio::AudioTime& t) {
  SYSTEMTIME s{};
  s.wYear = t.year;
  s.wMonth = t.month;
  s.wDay = t.day;
  s.wHour = t.hour;
  s.wMinute = t.minute;
  s.wSecond = t.second;
  s.wMilliseconds = t.milliseconds;
  return s;
}

uint64_t AudioTimeKey(const audio::AudioTime& t) { return TimeKey(ToSystemTime(t)); }

// After a false return `out` may be half filled and must not be used; FindIndex records that in
// the slot's ok flag.
bool LoadAudioIndex(const std::filesystem::path& path, const std::string& name, AudioIndex* out) {
  *out = AudioIndex{};
  UniqueFd fd;
  if (!OpenRegularFile(path, O_RDONLY, &fd, name)) return false;
  const int64_t length = FileLength(fd.get());
  if (length < int64_t{sizeof(AudioIdxHeader)} || !ReadAt(fd.get(), &out->head, sizeof out->head, 0, name))
    return false;
  // The count is outside input: no more entries than the file holds.
  const uint64_t held = (uint64_t(length) - sizeof(AudioIdxHeader)) / sizeof(AudioIdxEntry);
  // A header that claims 500 blocks in a file holding 200 whole entries gives 200; the division
  // also drops an entry that is only partly written.
  out->entries.resize(size_t(std::min<uint64_t>(out->head.blocks, held)));
  return out->entries.empty() || ReadAt(fd.get(), out->entries.data(), out->entries.size() * sizeof(AudioIdxEntry),
                                        sizeof(AudioIdxHeader), name);
}

const AudioIndex* CRecordedSound::FindIndex(const StorePathMap& paths, BoxListEntry box, int camera, uint32_t files,
                                            uint64_t time_key, uint32_t* seq) {
  // Slots are kept by sequence number alone, so one slot serves whichever box and camera is asked
  // for, and its watch is given the full name each time.
  if (indexes_.size() < files) indexes_.resize(files);
  for (uint32_t k = 0; k < files; ++k) {
    KeptIndex& kept = indexes_[k];
    const std::string name = AudioName(box, camera, k, "INX");
    const CStoreFileWatch::Seen seen = kept.watch.Look(paths, name);
    // Read again whenever the recorder wrote to it since.
    if (seen == CStoreFileWatch::Seen::kMissing) kept.ok = false;
    else if (seen != CStoreFileWatch::Seen::kSame) kept.ok = LoadAudioIndex(kept.watch.path(), name, &kept.index);
    // Missing or short: an index being written reads back later.
    if (!kept.ok) continue;
    const AudioIndex& index = kept.index;
    if (AudioTimeKey(index.head.firstBlock) < time_key && time_key < AudioTimeKey(index.head.lastBlock)) {
      *seq = k;
      // Points into indexes_, so it holds only until the next call, which may grow the slots or
      // reload this one.
      return &index;
    }
  }
  return nullptr;
}

// Gives null when the file is missing, cannot be opened, holds no data or has a sample rate
// without an index. The pointer belongs to wave_ and ends when the file is opened again.
CRiffWaveFile* CRecordedSound::OpenWave(const StorePathMap& paths, const std::string& name,
                                         std::optional<uint8_t>* rate_index) {
  switch (waveWatch_.Look(paths, name)) {
    case CStoreFileWatch::Seen::kMissing:
      wave_.reset();
      break;
    case CStoreFileWatch::Seen::kSame:
      // An unchanged file is opened again only if the last attempt left nothing open.
      if (wave_) break;
      [[fallthrough]];
    case CStoreFileWatch::Seen::kNew:
    case CStoreFileWatch::Seen::kWritten:
      // Opened again: its data size is read when it opens.
      wave_ = std::make_unique<CRiffWaveFile>();
      if (wave_->Open(waveWatch_.path().c_str(), nullptr, CRiffWaveFile::kRead) != S_OK || wave_->GetDataSize() == 0 ||
          !wave_->GetFormat())
        wave_.reset();
      break;
  }
  *rate_index = wave_ ? audio::RateIndexOf(wave_->GetFormat()->nSamplesPerSec) : std::nullopt;
  return *rate_index ? wave_.get() : nullptr;
}

CRecordedSound::CRecordedSound() = default;
CRecordedSound::~CRecordedSound() = default;
CRecordedSound::CRecordedSound(CRecordedSound&&) noexcept = default;
CRecordedSound& CRecordedSound::operator=(CRecordedSound&&) noexcept = default;

void CRecordedSound::Reset() {
  // This flag makes the next Step send the format again and take the camera and rate anew.
  format_sent_ = false;
  position_ = 0;
  waiting_ = false;
  fill_.clear();
}

void CRecordedSound::SendEnd(const Send& send) { send(SoundHeader(NETSUB_AUDIO_END, 0), nullptr); }

CRecordedSound::Sent CRecordedSound::SendEntry(CRiffWaveFile& wave, const AudioIdxEntry& e, const Send& send) {
  // Added in 64 bits, so a large offset plus the length cannot wrap round and pass. An entry
  // refused here is skipped by Step, whereas a failed read makes Step stay at the entry.
  if (e.length > kRecordedReadBytes || uint64_t{e.offset} + e.length > wave.GetDataSize()) return Sent::kPassedOver;
  uint8_t bytes[kRecordedReadBytes];
  uint32_t read = 0;
  if (wave.SeekData(e.offset) != S_OK || wave.ReadData(bytes, e.length, &read) != S_OK || read != e.length)
    return Sent::kReadFailed;
  const uint32_t rate = audio::kRates[rate_index_];
  const SYSTEMTIME start = ToSystemTime(e.start);
  // Every second the entry completes goes out, stamped with the recorded
  // time it began; the rest starts the next second.
  uint32_t used = 0;
  while (used < e.length) {
    // A second is `rate` bytes long. At 8000, with 3000 bytes kept from before, an entry of 10000
    // bytes gives 5000 to complete the second and leaves 5000 for the next.
    const uint32_t take = std::min<uint32_t>(e.length - used, rate - uint32_t(fill_.size()));
    fill_.insert(fill_.end(), bytes + used, bytes + used + take);
    used += take;
    if (fill_.size() < rate) break;
    NetHeader h = SoundHeader(NETSUB_AUDIO_DATA, camera_);
    // `used` marks the end of the second within this entry, so its beginning lies 1000 ms earlier.
    // In the case of 5000 bytes used at 8000, that is 625 - 1000 = -375 ms, before the entry's own
    // start.
    h.SetTime(Shifted(start, int64_t(used) * 1000 / rate - 1000), true);
    h.format = RateWord(rate_index_, true);
    h.length = rate;
    auto second = std::make_shared<const std::vector<uint8_t>>(std::move(fill_));
    // The old vector was moved into the shared second, so filling goes on in a fresh one.
    fill_ = std::vector<uint8_t>();
    fill_.reserve(rate);
    send(h, std::move(second));
  }
  return Sent::kOk;
}

void CRecordedSound::Step(const StorePathMap& paths, const Input& in, const Send& send) {
  const uint32_t* a = in.request;
  const uint32_t cameras = a[1] & 0xFFFF;
  if (cameras == 0) return SendEnd(send);
  // Only the lowest camera asked for is played: 0x000C gives camera 2. Zero had to be turned away
  // first, as __builtin_ctz is undefined for it.
  const int j = __builtin_ctz(cameras);
  const uint32_t files = in.audio_files[j];
  if (files == 0) return SendEnd(send);

  uint32_t seq = 0;
  const AudioIndex* found = FindIndex(paths, in.box, j, files, in.time_key, &seq);
  if (!found) return SendEnd(send);
  const AudioIndex& index = *found;

  const std::string name = AudioName(in.box, j, seq, "BOX");
  std::optional<uint8_t> rate_index;
  CRiffWaveFile* wave = OpenWave(paths, name, &rate_index);
  if (!wave) return SendEnd(send);
  // Another file means another index, and position_ counts the entries of one index only; clearing
  // the flag makes the block below start from entry 0.
  if (name != file_) {
    format_sent_ = false;
    file_ = name;
  }
  if (!format_sent_) {
    camera_ = j;
    rate_index_ = *rate_index;
    position_ = 0;
    fill_.clear();
    fill_.reserve(audio::kRates[rate_index_]);
    waiting_ = false;
    NetHeader f = SoundHeader(NETSUB_AUDIO_FORMAT, j);
    f.format = RateWord(rate_index_, false);
    // If the send is refused the flag stays false, and the next step repeats this whole setup.
    format_sent_ = send(f, nullptr);
  }
  if (a[2] != NETSUB_AUDIO_ENABLE || a[3] != AUDIO_ON) return;

  const uint64_t t = in.time_key;
  const uint32_t count = uint32_t(index.entries.size());
  const int64_t frame_ms = LocalTimeMs(in.frame_time);
  // An entry that is neither ahead nor behind holds the frame's time and is sent. One ahead is
  // sent only while waiting_ is false, as at the start; after that the flag holds sound back until
  // the pictures reach it or the gap is 3 seconds or more, such as an entry at 10 s against a
  // frame at 7 s.
  auto ahead = [&](const AudioIdxEntry& e) { return t < AudioTimeKey(e.start) || t == AudioTimeKey(e.end); };
  auto behind = [&](const AudioIdxEntry& e) { return t > AudioTimeKey(e.end); };
  uint32_t i = position_;
  while (i < count) {
    const AudioIdxEntry& e = index.entries[i];
    if (ahead(e)) {
      // Sound far ahead of the pictures (a gap in the recording) goes on.
      if (waiting_ && LocalTimeMs(ToSystemTime(e.start)) - frame_ms >= 3000) waiting_ = false;
      if (waiting_) {
        position_ = i;
        return;
      }
    } else if (behind(e)) {
      waiting_ = true;
      // Passed over up to the first entry that holds the frame's time.
      uint32_t k = i + 1;
      while (k < count && behind(index.entries[k])) ++k;
      if (k == count || ahead(index.entries[k])) {
        // No entry holds the frame's time, so nothing is sent; the next step begins at the first
        // entry not yet passed, or at the end of the list.
        position_ = k;
        return;
      }
      i = k;
    }
    waiting_ = true;
    if (SendEntry(*wave, index.entries[i], send) == Sent::kReadFailed) {
      position_ = i;
      return;
    }
    ++i;
  }
  // All entries are used up. position_ stays at the count, so a later step goes on from there once
  // the index has grown.
  position_ = i;
  waiting_ = true;
}

}  // namespace dvr::server
