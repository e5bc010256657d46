/*
 * Turns simulated camera pictures into box files, and turns drawn pixels back into the camera and
 * frame they came from. BoxBuilder gathers entries and record bytes in memory, and WriteBoxes puts
 * them on disk under a SearchRoot. On the playback side the recording view reads the stamp out of
 * each pane and can hold panes to see whether their pixels change later. CountingSource wraps the
 * real source to count reads, while PacingDriver moves the clock from its own thread. View and
 * counter state is shared with playback, so it sits behind a mutex or in atomics.
 */
#include "playback_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "picture.h"
#include "sound_fixture.h"

namespace dvr::search::testing {

namespace fs = std::filesystem;

// The 0 is the day of the week, which SYSTEMTIME keeps between month and day. It is not worked
// out: 2024-05-14, a Tuesday, carries 0 as well.
SYSTEMTIME At(int hour, int minute, int second, int ms, int year, int month, int day) {
  return {uint16_t(year), uint16_t(month), 0, uint16_t(day), uint16_t(hour), uint16_t(minute), uint16_t(second),
          uint16_t(ms)};
}

void BoxBuilder::Add(int camera, const SYSTEMTIME& time, int64_t counter, const Format& f, uint8_t events) {
  Stream& s = streams_[camera];
  // Each camera keeps its own encoder, so its pictures form one stream even when cameras are added
  // in turn. A new kind or size opens a fresh encoder; a new keyInterval or rate alone keeps the
  // open one, with the interval it was opened with.
  if (!s.encoder || s.format.kind != f.kind || s.format.width != f.width || s.format.height != f.height) {
    s.encoder.reset(CreateEncoder(f.kind));
    ASSERT_TRUE(s.encoder);
    s.encoder->SetOption(f.keyInterval);
    ASSERT_TRUE(s.encoder->Open(f.width, f.height, 20, kPictureUyvy, 1));
  }
  s.format = f;
  std::vector<uint8_t> out;
  bool key = false;
  // A failed ASSERT returns only from the function it stands in. The wrapper makes Add return too,
  // before keys_, entries_ or data_ has grown, so the three stay in step.
  ASSERT_NO_FATAL_FAILURE(EncodeStamped(*s.encoder, camera, counter, f.width, f.height, &out, &key));
  const auto size = uint32_t(out.size());
  FrameHeader head{};
  head.codecKind = uint32_t(f.kind);
  head.keyFrame = key;
  head.frameRate = uint8_t(f.rate);
  std::snprintf(head.title, sizeof head.title, "Camera %d", camera + 1);
  IdxEntry e{};
  e.time = time;
  e.camera = uint8_t(camera);
  e.events = events;
  e.width = uint16_t(f.width);
  e.height = uint16_t(f.height);
  // The length covers the head and the picture. The offset is taken before either is appended, and
  // data_ begins with kBoxHeaderSize zero bytes, so the first record's offset is kBoxHeaderSize,
  // counted from the start of the file.
  e.recordLength = kFrameHeaderSize + size;
  e.offset = uint32_t(data_.size());
  keys_.push_back(key);
  entries_.push_back(e);
  const auto* h = reinterpret_cast<const uint8_t*>(&head);
  data_.insert(data_.end(), h, h + sizeof head);
  data_.insert(data_.end(), out.begin(), out.end());
}

void EncodeStamped(CVelmarEncoder& encoder, int camera, int64_t counter, int width, int height,
                   std::vector<uint8_t>* data, bool* key) {
  // UYVY takes two bytes a pixel: 352 x 240 needs 168960.
  std::vector<uint8_t> picture(size_t(width) * size_t(height) * 2);
  sim::PictureRow row;
  row.camera = camera + 1;
  row.frame = counter;
  row.full_height = 480;
  sim::DrawCameraPicture(row, width, height, picture.data());
  data->resize(1 << 20);
  uint32_t size = 0;
  uint8_t key_flag = 0;
  const int token = encoder.Encode(picture.data(), data->data(), data->size(), &size, &key_flag, 0);
  // Ended before the size is checked, so the return on a failed check leaves no encode open.
  encoder.EndEncode(token);
  ASSERT_GT(size, 0u);
  data->resize(size);
  *key = key_flag != 0;
}

// Only the offset is replaced. The other fields, recordLength among them, go in as given and may
// disagree with the data.
void BoxBuilder::AddRaw(IdxEntry e, const FrameHeader& head, const std::vector<uint8_t>& data) {
  e.offset = uint32_t(data_.size());
  keys_.push_back(head.keyFrame != 0);
  entries_.push_back(e);
  const auto* h = reinterpret_cast<const uint8_t*>(&head);
  data_.insert(data_.end(), h, h + sizeof head);
  data_.insert(data_.end(), data.begin(), data.end());
}

StoredBox BoxBuilder::stored() const {
  StoredBox b;
  b.drive = drive_;
  b.number = number_;
  b.entries = entries_;
  b.audioMask = soundCameras_;
  return b;
}

// Writes the data file alone; the entries go out through stored(), which WriteBoxes passes to
// WriteStore.
void BoxBuilder::Write(SearchRoot& root) const {
  const fs::path dir = root.Drive(drive_) / "Imagebox";
  fs::create_directories(dir);
  char name[32];
  std::snprintf(name, sizeof name, "IMG%05u.BOX", number_);
  // The box head goes over the zero bytes at the front of a copy, so the builder stays unchanged
  // and can be written again.
  std::vector<uint8_t> data = data_;
  BoxFileHeader head{};
  head.magic = kBoxMagic;
  head.version = 2;
  head.fileSize = kBoxDataFileSize;
  std::memcpy(data.data(), &head, sizeof head);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The file must exist, and bytes must not exceed its size, since the unsigned subtraction would
// wrap to a huge length.
void BoxBuilder::Truncate(SearchRoot& root, char drive, uint32_t number, uint64_t bytes) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG%05u.BOX", number);
  const fs::path p = root.Drive(drive) / "Imagebox" / name;
  fs::resize_file(p, fs::file_size(p) - bytes);
}

void WriteCameraSound(SearchRoot& root, char drive, uint32_t number, int camera, const SYSTEMTIME& first, int seconds) {
  const std::string folder = NamesOfBox(MakeBoxListEntry(drive, number)).audioFolder;
  auto file = [&](const char* ext) { return root.paths().Map(audio::AudioFileName(folder, number, camera, 0, ext)); };
  WriteSoundSet(file("INX"), file("BOX"), first, seconds, camera);
}

void WriteBoxes(SearchRoot& root, const std::vector<const BoxBuilder*>& boxes) {
  root.WriteSettings(0, uint32_t(boxes.size()));
  std::vector<StoredBox> stored_boxes;
  for (const BoxBuilder* b : boxes) {
    b->Write(root);
    stored_boxes.push_back(b->stored());
  }
  root.WriteStore(stored_boxes);
}

std::optional<Stamp> ReadStamp(const uint8_t* bgrx, int width, int height) {
  if (!bgrx || width <= 0 || height <= 0) return std::nullopt;
  // The stamp is read from brightness alone, so the colour bytes stay at a neutral 128.
  std::vector<uint8_t> uyvy(size_t(width) * size_t(height) * 2, 128);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    const uint8_t* p = bgrx + 4 * i;
    // Integer BT.601 luma from B, G, R order. White gives 56228 / 256 + 16 = 235 and black gives
    // 16.
    uyvy[2 * i + 1] = uint8_t((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256 + 16);
  }
  const auto s = sim::ReadFrameStamp(uyvy.data(), width, height);
  if (!s) return std::nullopt;
  // EncodeStamped draws camera + 1, so camera 0 is in the picture as 1.
  return Stamp{s->camera - 1, s->frame};
}

std::optional<Stamp> ReadStamp(const DecodedPicture& p) {
  std::vector<uint8_t> upright;
  UprightCopy(p, &upright);
  return ReadStamp(upright.data(), p.width, p.height);
}

void RecordingPlaybackView::ClearDisplay() {
  std::lock_guard g(mu_);
  ++clears_;
}

namespace {

std::vector<uint8_t> UprightPixels(const PaneImage& pane, const uint8_t* pixels) {
  const size_t row = size_t(pane.width) * 4;
  std::vector<uint8_t> upright(row * size_t(pane.height));
  // Rows are packed without padding. In a bottom-up pane of height 240, upright row 0 comes from
  // row 239.
  for (int y = 0; y < pane.height; ++y)
    std::memcpy(upright.data() + row * size_t(y), pixels + row * size_t(pane.bottomUp ? pane.height - 1 - y : y), row);
  return upright;
}

}  // namespace

void RecordingPlaybackView::DrawPane(const PaneImage& pane) {
  Drawn d{pane.camera, pane.source, pane.dest, std::nullopt, pane.date, pane.title, pane.number, pane.width,
          pane.height, clock_ ? clock_->NowMs() : 0};
  if (drawLater_ && pane.keep) {  // its pixels are asked for only when the holds are checked
    // A pane held this way gets no stamp in drawn_ and does not reach LastPixels.
    std::lock_guard g(mu_);
    drawn_.push_back(d);
    kept_.push_back({pane, {}});
    ++held_;
    while (kept_.size() > keepHolds_) kept_.pop_front();
    return;
  }
  const uint8_t* pixels = pane.Pixels();
  // Copied as stored, before any turning, because the later check compares these bytes with the
  // pane's own. Copying and stamp reading happen before the lock, which keeps other threads' waits
  // short.
  std::vector<uint8_t> drawn(pixels, pixels + size_t(pane.width) * size_t(pane.height) * 4);
  std::vector<uint8_t> upright = UprightPixels(pane, drawn.data());
  if (readStamps_) d.stamp = ReadStamp(upright.data(), pane.width, pane.height);
  std::lock_guard g(mu_);
  drawn_.push_back(d);
  last_[pane.camera] = std::move(upright);
  lastSize_[pane.camera] = {pane.width, pane.height};
  if (keepHolds_ == 0 || !pane.keep) return;
  // Runs before the new pane is added and the oldest dropped, so a pane about to leave is compared
  // one last time.
  CheckKeptLocked();
  kept_.push_back({pane, std::move(drawn)});
  ++held_;
  while (kept_.size() > keepHolds_) kept_.pop_front();
}

// The caller must hold mu_; the mutex is not recursive.
void RecordingPlaybackView::CheckKeptLocked() {
  if (drawLater_) {
    // Panes drawn one after another show frames one after another (or the
    // first again: the end of the recordings shows the first picture).
    std::optional<Stamp> before;
    for (const Kept& k : kept_) {
      const std::optional<Stamp> s = ReadStamp(UprightPixels(k.pane, k.pane.Pixels()).data(), k.pane.width,
                                               k.pane.height);
      // Frames 7, 8, 0 count nothing; 7, 9 counts one, and so does 7, 7. An unreadable picture
      // counts one and clears before, so the picture after it is not compared with anything.
      changed_ += !s || (before && s->frame != before->frame + 1 && s->frame != 0);
      before = s;
      ++drawnLate_;
    }
    return;
  }
  // A changed pane is dropped once counted, so later draws do not count it again; unchanged ones
  // stay for the next check.
  std::erase_if(kept_, [&](const Kept& k) {
    const bool changed = std::memcmp(k.pane.Pixels(), k.pixels.data(), k.pixels.size()) != 0;
    changed_ += changed;
    return changed;
  });
}

void RecordingPlaybackView::CheckAndDropHolds() {
  std::lock_guard g(mu_);
  CheckKeptLocked();
  kept_.clear();
}

int RecordingPlaybackView::changedWhileHeld() const {
  std::lock_guard g(mu_);
  return changed_;
}

int RecordingPlaybackView::held() const {
  std::lock_guard g(mu_);
  return held_;
}

int RecordingPlaybackView::drawnLate() const {
  std::lock_guard g(mu_);
  return drawnLate_;
}

// Empties the list, so each call returns just the panes drawn since the last one; drawn() copies
// and leaves them.
std::vector<RecordingPlaybackView::Drawn> RecordingPlaybackView::Take() {
  std::lock_guard g(mu_);
  return std::exchange(drawn_, {});
}

std::vector<RecordingPlaybackView::Drawn> RecordingPlaybackView::drawn() const {
  std::lock_guard g(mu_);
  return drawn_;
}

int RecordingPlaybackView::clears() const {
  std::lock_guard g(mu_);
  return clears_;
}

// For a camera with no recorded pixels the result is empty and width and height are left
// untouched.
std::vector<uint8_t> RecordingPlaybackView::LastPixels(int camera, int* width, int* height) const {
  std::lock_guard g(mu_);
  auto it = last_.find(camera);
  if (it == last_.end()) return {};
  *width = lastSize_.at(camera).first;
  *height = lastSize_.at(camera).second;
  return it->second;
}

// Holds a reference to its source, which must outlive every file it opened.
class CountingFile final : public FrameFile {
 public:
  CountingFile(CountingSource& owner, std::unique_ptr<FrameFile> inner) : owner_(owner), inner_(std::move(inner)) {}
  bool Read(void* buf, size_t size, uint64_t offset) override {
    // A read of exactly one head's size is taken as a head read and not counted. Others are
    // counted before the inner read, so failed ones count too.
    if (size != kFrameHeaderSize) {
      std::lock_guard g(owner_.mu_);
      ++owner_.dataReads_[offset];
    }
    return inner_->Read(buf, size, offset);
  }
  bool ReadEntry(uint32_t record, IdxEntry* entry) override { return inner_->ReadEntry(record, entry); }
  int64_t Length() override { return inner_->Length(); }

 private:
  CountingSource& owner_;
  std::unique_ptr<FrameFile> inner_;
};

std::unique_ptr<FrameFile> CountingSource::Open(BoxListEntry box) {
  // Counts attempts, including those that return null.
  ++opens_;
  auto f = inner_.Open(box);
  if (!f) return nullptr;
  return std::make_unique<CountingFile>(*this, std::move(f));
}

int CountingSource::DataReads() const {
  std::lock_guard g(mu_);
  int n = 0;
  for (const auto& [offset, reads] : dataReads_) n += reads;
  return n;
}

int CountingSource::DataReads(uint64_t offset) const {
  std::lock_guard g(mu_);
  auto it = dataReads_.find(offset);
  return it == dataReads_.end() ? 0 : it->second;
}

// The model is given pointers to the view, pool, source and audio, so these must outlive it.
std::unique_ptr<CSearchModel> ModelOnTheDay(CSearchSetup& setup, Clock& clock, SearchView& window, PlaybackView& view,
                                            CCodecPool& pool, FrameSource& source, AudioPlayer* audio) {
  CSearchModel::Services s{setup, clock};
  s.playbackView = &view;
  s.pool = &pool;
  s.frames = &source;
  s.audio = audio;
  auto model = std::make_unique<CSearchModel>(s, window);
  model->Init(At(12, 0, 0));
  model->OnDayChosen(14, 0);
  return model;
}

bool StepModelUntil(CSearchModel& model, const std::function<bool()>& pred, int max_steps) {
  for (int k = 0; k < max_steps; ++k) {
    if (pred()) return true;
    model.engine().PlayStep();
    model.OnPlaybackNotice();
  }
  // Asked once more so that the last step's effect counts. A predicate that is never true makes
  // this run exactly max_steps steps.
  return pred();
}

PacingDriver::PacingDriver(VirtualClock& clock, CPlaybackEngine& engine) : clock_(clock), engine_(engine) {
  thread_ = std::thread([this] {
    while (!stop_) {
      const int64_t deadline = engine_.pacingDeadline();
      const int64_t now = clock_.NowMs();
      // At 1000 with a deadline of 1100 the clock moves 100; a deadline already reached moves
      // nothing. waited_ grows first, so code woken by the advance already sees it included.
      if (deadline > now) {
        waited_ += deadline - now;
        clock_.Advance(deadline - now);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
}

// The thread uses the clock and the engine until the join, so the driver must be destroyed before
// them.
PacingDriver::~PacingDriver() {
  stop_ = true;
  thread_.join();
}

bool WaitUntil(const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The predicate is tested before the deadline, so it runs at least once, even with ms at 0.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dvr::search::testing
