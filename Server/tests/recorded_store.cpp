/*
 * Builds a small recording on disk and keeps in memory what went into it, so that readers can be
 * checked against it. Write makes two boxes with CFileMaker, feeds encoded pictures to a
 * CImageBoxStore on a virtual clock and, once the store has stopped, reads the index entries back
 * and adds the sound files. IndexFile, DataFile, Expected and ReuseOldestBox work from the records
 * Write leaves, so Write has to run first. ReuseOldestBox starts a second store from the saved
 * ring state and records over the first box.
 */
#include "recorded_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "base/clock.h"
#include "base/file_io.h"
#include "codec/velmar_codec.h"
#include "picture.h"
#include "store/box_list.h"
#include "store/image_box_store.h"
#include "store/prepare/file_maker.h"
#include "wave/riff_wave_file.h"

namespace dvr::server::test {

namespace fs = std::filesystem;

namespace {

// Shared by Write and ReuseOldestBox, because the second opens boxes that the first made with this
// geometry.
constexpr BoxGeometry kGeometry{4u << 20, kBoxIndexFileSize};
constexpr int kCameras = 4;
constexpr int kFrameMs = 250;
constexpr int kAudioLeadMs = 200;   // sound starts before the first frame
constexpr int kAudioEntryMs = 500;  // each audio index entry holds half a second
// 11 entries of 500 ms, begun 200 ms early, end 5,300 ms after the record's start, past the last
// frame at 15 * 250 + 30 = 3,780 ms.
constexpr int kAudioEntries = 11;

// Keeps the last saved ring state in memory, where Write picks it up after MakeBoxes and again
// after StopStore.
class MemoryRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& info) override {
    info_ = info;
    return Status::Ok();
  }
  ImageboxInfo info_{};
};

// Cameras 1 and 2 record sound: one audio file each per box.
class SoundHost final : public StoreHost {
 public:
  void OnBoxOpened(uint32_t, const uint8_t (&)[kStoreCameras]) override {
    for (int c : {1, 2}) store->SetAudioFileNumber(c, 0, true);
  }
  void CollectAudioFileNumbers(uint8_t (&numbers)[kStoreCameras]) override {
    numbers[1] = numbers[2] = 1;
  }
  void LogEvent(std::string_view text) override { events.emplace_back(text); }
  // Must be set before the store is used, since OnBoxOpened calls through it; the host does not
  // own the store.
  CImageBoxStore* store = nullptr;
  std::vector<std::string> events;
};

// Record 0 starts at 10:00 and record 1 at 11:00 on the same day, so their times never overlap.
SYSTEMTIME RecordStart(int record) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 5;
  t.wDay = 14;
  t.wHour = uint16_t(10 + record);
  return t;
}

// Goes through Unix milliseconds so that carries and negative steps work: 10:00:00.000 plus -200
// gives 09:59:59.800.
SYSTEMTIME Plus(const SYSTEMTIME& t, int ms) { return SystemTimeFromUnixMs(UnixMsFromSystemTime(t) + ms); }

uint32_t KindOf(int camera) { return camera == 2 ? 0u : 1u; }

// A camera's encoder and the frames it has made.
struct CameraStream {
  EncoderHandle encoder;
  std::vector<uint8_t> picture = std::vector<uint8_t>(size_t(kStoreWidth) * kStoreHeight * 2);
  std::vector<uint8_t> out = std::vector<uint8_t>(1 << 20);

  // Draws the picture for `counter` and encodes it. The bytes are copied to `data` before
  // EndEncode gives the token back. False means the encoder returned no token or no bytes, and
  // `data` and `key` are then left as they were.
  bool Encode(int camera, int64_t counter, std::vector<uint8_t>* data, bool* key) {
    sim::PictureRow row;
    row.camera = camera + 1;
    row.frame = counter;
    row.ms = counter * kFrameMs;
    sim::DrawCameraPicture(row, kStoreWidth, kStoreHeight, picture.data());
    uint32_t size = 0;
    uint8_t k = 0;
    const int token = encoder->Encode(picture.data(), out.data(), out.size(), &size, &k, 0);
    if (!token || size == 0) return false;
    data->assign(out.begin(), out.begin() + size);
    encoder->EndEncode(token);
    *key = k != 0;
    return true;
  }
};

Status WriteSound(const StorePathMap& paths, BoxListEntry box, const SYSTEMTIME& start, StoredSound* s) {
  const std::string folder = NamesOfBox(box).audioFolder;
  s->index_file = paths.Map(audio::AudioFileName(folder, BoxNumber(box), s->camera, 0, "INX"));
  s->sound_file = paths.Map(audio::AudioFileName(folder, BoxNumber(box), s->camera, 0, "BOX"));
  fs::create_directories(s->index_file.parent_path());
  // 8,000 samples a second give 4,000 per entry and 44,100 give 22,050; with one byte per sample
  // these are byte counts too.
  const uint32_t per_entry = s->rate * kAudioEntryMs / 1000;
  s->samples.resize(size_t(per_entry) * kAudioEntries);
  // The seed depends on box and camera, so each sound file has its own bytes, and every run
  // produces the same ones.
  uint32_t seed = BoxNumber(box) * 77 + uint32_t(s->camera) * 13 + 1;
  for (auto& b : s->samples) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of this kind of generator repeat after a short
    // cycle.
    b = uint8_t(seed >> 16);
  }
  const WAVEFORMATEX format = PcmFormat8Mono(s->rate);
  CRiffWaveFile wave;
  uint32_t written = 0;
  if (wave.Open(s->sound_file.c_str(), &format, CRiffWaveFile::kWrite) != S_OK ||
      wave.WriteData(uint32_t(s->samples.size()), s->samples.data(), &written) != S_OK || wave.Close() != S_OK)
    return Status::Error("cannot write " + s->sound_file.string());
  audio::AudioIdxHeader head{};
  head.magic = audio::kAudioIndexMagic;
  head.blocks = kAudioEntries;
  head.rateIndex = *audio::RateIndexOf(s->rate);
  head.channel = uint8_t(s->camera);
  for (uint32_t k = 0; k < kAudioEntries; ++k) {
    const SYSTEMTIME from = Plus(start, -kAudioLeadMs + int(k) * kAudioEntryMs);
    // Entries follow each other without gaps in both bytes and time. At 8,000, entry 1 starts at
    // byte 4,000 and runs from 300 ms to 800 ms after the record's start.
    s->entries.push_back({k * per_entry, per_entry, audio::PackTime(from), audio::PackTime(Plus(from, kAudioEntryMs))});
  }
  // The header spans the whole sound: for record 0 from 09:59:59.800 to 10:00:05.300.
  head.firstBlock = s->entries.front().start;
  head.lastBlock = s->entries.back().end;
  std::vector<uint8_t> bytes(sizeof head + s->entries.size() * sizeof(audio::AudioIdxEntry));
  std::memcpy(bytes.data(), &head, sizeof head);
  std::memcpy(bytes.data() + sizeof head, s->entries.data(), s->entries.size() * sizeof(audio::AudioIdxEntry));
  // The temporary stream closes at the end of this statement, so the index is written out before
  // the function returns.
  std::ofstream(s->index_file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return Status::Ok();
}

}  // namespace

RecordedStore::RecordedStore(fs::path root) : root_(std::move(root)), paths_(root_) {}

fs::path RecordedStore::IndexFile(int record) const { return paths_.Map(NamesOfBox(records_[record].box).index); }
fs::path RecordedStore::DataFile(int record) const { return paths_.Map(NamesOfBox(records_[record].box).data); }

Status RecordedStore::Write() {
  for (char d : {'C', 'D'}) fs::create_directories(root_ / "drives" / std::string(1, d));
  MemoryRing ring;
  CFileMaker maker(paths_, ring, kGeometry);
  const std::vector<DriveDesc> drives = {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30},
                                         {'D', DriveType::Fixed, 100ull << 30, 50ull << 30}};
  if (Status s = maker.Load(ring.info_, drives); !s) return s;
  // One count per drive in the order of `drives`: none on C:, two on D:.
  if (Status s = maker.MakeBoxes({0, 2}); !s) return s;

  StoreSetup setup;
  // Taken only now, because making the boxes changes the ring state that the store has to start
  // from.
  setup.info = ring.info_;
  setup.geometry = kGeometry;
  if (Status s = ReadBoxList(paths_, &setup.boxList); !s) return s;
  VirtualClock clock(UnixMsFromSystemTime(RecordStart(0)));
  SoundHost host;
  CImageBoxStore store(paths_, ring, clock, host);
  host.store = &store;
  if (Status s = store.InitStore(setup); !s) return s;

  // Sized once for both records, so the `rec` references below stay valid; a repeated Write starts
  // from empty records.
  records_.assign(2, {});
  for (int r = 0; r < 2; ++r) {
    if (r > 0 && !store.NextBox()) return Status::Error("no second box");
    StoredRecord& rec = records_[size_t(r)];
    rec.box = setup.boxList[store.current()];
    // New encoders for each box, so no frame in the second box depends on a picture stored in the
    // first.
    CameraStream streams[kCameras];
    for (int c = 0; c < kCameras; ++c) {
      streams[c].encoder.reset(CreateEncoder(int(KindOf(c))));
      if (!streams[c].encoder) return Status::Error("no encoder");
      if (KindOf(c) == 1) streams[c].encoder->SetOption(5);
      if (!streams[c].encoder->Open(kStoreWidth, kStoreHeight, 20, kPictureUyvy, 1))
        return Status::Error("encoder does not open");
    }
    // Camera 0's first picture (a key frame) is not stored: its record
    // starts with a frame that needs it.
    std::vector<uint8_t> dropped;
    bool dropped_key = false;
    streams[0].Encode(0, 1000 * r, &dropped, &dropped_key);
    for (int k = 0; k < kFramesPerCamera; ++k) {
      // Cameras take turns within each step, so camera c's frame k becomes entry 4 * k + c: camera
      // 2's frame 3 is entry 14.
      for (int c = 0; c < kCameras; ++c) {
        StoredFrame f;
        f.kind = KindOf(c);
        const SYSTEMTIME at = Plus(RecordStart(r), k * kFrameMs + c * 10);
        // Entry 25 of each record. The frame keeps counter -1, no data and no key flag, and camera
        // 1's encoder never sees this step.
        const bool empty = c == 1 && k == 6;
        if (!empty) {
          // Camera 0 is one ahead because the dropped picture used the first number: in record 1
          // it stores 1,001 to 1,016, while camera 3 stores 1,000 to 1,015.
          f.counter = 1000 * r + k + (c == 0 ? 1 : 0);
          if (!streams[c].Encode(c, f.counter, &f.data, &f.key)) return Status::Error("encode failed");
        }
        FrameToStore in;
        in.camera = uint8_t(c);
        in.events = uint8_t(1u << (k % 5));
        in.width = kStoreWidth;
        in.height = kStoreHeight;
        in.codecKind = f.kind;
        in.frameRate = 4;
        std::snprintf(in.title, sizeof in.title, "Camera %02d", c + 1);
        in.picture = f.data;
        // The clock and the frame time are moved together, so the store sees each frame arrive at
        // the moment it was taken.
        clock.SetWallUnixMs(UnixMsFromSystemTime(at));
        store.SetFrameTime(at);
        if (!store.StoreFrame(in, f.key ? 1 : 0)) return Status::Error("frame not stored");
        // The position in `frames` doubles as the index entry number, which holds only while every
        // frame, the empty one included, is stored and appended in the same order.
        f.index = uint32_t(rec.frames.size());
        rec.frames.push_back(std::move(f));
      }
    }
  }
  store.StopStore();
  ring_ = ring.info_;
  // Any logged event counts as a failure. The check follows StopStore so that events from stopping
  // count as well.
  if (!host.events.empty()) return Status::Error("store: " + host.events.front());

  for (int r = 0; r < 2; ++r) {
    StoredRecord& rec = records_[size_t(r)];
    // The entries as the store wrote them.
    const std::vector<uint8_t> index = ReadAll(IndexFile(r));
    for (StoredFrame& f : rec.frames)
      std::memcpy(&f.entry, index.data() + kBoxHeaderSize + f.index * kIdxEntrySize, sizeof f.entry);
    for (auto [camera, rate] : {std::pair{1, 8000u}, std::pair{2, 44100u}}) {
      StoredSound& s = rec.sounds[camera];
      s.camera = camera;
      s.rate = rate;
      if (Status st = WriteSound(paths_, rec.box, RecordStart(r), &s); !st) return st;
    }
  }
  return Status::Ok();
}

Status RecordedStore::ReuseOldestBox(const fs::path& root, const SYSTEMTIME& start, int frames) const {
  const DirectoryStorePaths paths(root);
  MemoryRing ring;
  StoreSetup setup;
  // Starts from the ring as Write left it, while the box list comes from `root`. The new state
  // goes to the local ring, so this object stays unchanged and the call can be repeated on another
  // copy.
  setup.info = ring_;
  setup.geometry = kGeometry;
  if (Status s = ReadBoxList(paths, &setup.boxList); !s) return s;
  VirtualClock clock(UnixMsFromSystemTime(start));
  SoundHost host;
  CImageBoxStore store(paths, ring, clock, host);
  host.store = &store;
  if (Status s = store.InitStore(setup); !s) return s;
  // A start on a later day moves on to the next box by itself.
  if (setup.boxList[store.current()] != records_[0].box) {
    // The ring has two boxes, so one step from the other box reaches record 0's.
    if (Status s = store.NextBox(); !s) return s;
  }
  if (setup.boxList[store.current()] != records_[0].box) return Status::Error("the ring did not come round to box 0");
  CameraStream stream;
  stream.encoder.reset(CreateEncoder(1));
  if (!stream.encoder || !stream.encoder->Open(kStoreWidth, kStoreHeight, 20, kPictureUyvy, 1))
    return Status::Error("encoder does not open");
  for (int k = 0; k < frames; ++k) {
    FrameToStore in;
    in.camera = 0;
    in.width = kStoreWidth;
    in.height = kStoreHeight;
    in.codecKind = 1;
    in.frameRate = 4;
    std::snprintf(in.title, sizeof in.title, "Camera 01");
    std::vector<uint8_t> data;
    bool key = false;
    // Counters from 5,000 on cannot be mistaken for Write's, which end at 1,016.
    if (!stream.Encode(0, 5000 + k, &data, &key)) return Status::Error("encode failed");
    in.picture = data;
    const SYSTEMTIME at = Plus(start, k * kFrameMs);
    clock.SetWallUnixMs(UnixMsFromSystemTime(at));
    store.SetFrameTime(at);
    if (!store.StoreFrame(in, key ? 1 : 0)) return Status::Error("frame not stored");
  }
  store.StopStore();
  if (!host.events.empty()) return Status::Error("store: " + host.events.front());
  return Status::Ok();
}

// Works on the entries Write read back. The pointers lead into `records_` and hold until Write
// runs again.
std::vector<const StoredFrame*> RecordedStore::Expected(int record, uint32_t mask, uint32_t from) const {
  std::vector<const StoredFrame*> out;
  bool key_seen[16] = {};
  for (const StoredFrame& f : records_[size_t(record)].frames) {
    const int c = f.entry.camera;
    // Frames before `from` are skipped before the key check, so a key frame there does not count
    // and each camera waits for one at or after `from`. Mask 5 selects cameras 0 and 2.
    if (f.index < from || !((mask >> c) & 1) || f.data.empty()) continue;
    if (f.key) key_seen[c] = true;
    if (key_seen[c]) out.push_back(&f);
  }
  return out;
}

// A failed open or write is not reported to the caller.
void Patch(const fs::path& file, uint64_t offset, const void* bytes, size_t n) {
  UniqueFd fd;
  if (OpenFile(file, O_WRONLY, &fd, file.string())) (void)WriteAt(fd.get(), bytes, n, off_t(offset), file.string());
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace dvr::server::test
