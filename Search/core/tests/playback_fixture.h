#pragma once
// Recorded boxes for playback tests, a view that records what playback
// draws, a frame source that counts reads, and a driver that moves the
// virtual clock to each pacing deadline.
//
// Frames are the simulated cameras' pictures (camera number and frame
// counter drawn in block digits), encoded by our Encoder and written as the
// recorder writes them, so every shown picture says which frame it is.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "codec/velmar_codec.h"
#include "playback_engine.h"
#include "search_fixture.h"
#include "store/image_box_store.h"

namespace dvr::search::testing {

SYSTEMTIME At(int hour, int minute, int second, int ms = 0, int year = 2024, int month = 5, int day = 14);

// One box's frames, encoded as they are added.
class BoxBuilder {
 public:
  BoxBuilder(char drive, uint32_t number) : drive_(drive), number_(number) {}
  struct Format {
    int kind = 1;
    int width = 352, height = 240;
    int keyInterval = 15;
    int rate = 10;  // the rate byte
  };
  // A frame of `camera` showing frame counter `counter`, recorded at `time`.
  void Add(int camera, const SYSTEMTIME& time, int64_t counter, const Format& format, uint8_t events = 0x01);
  void Add(int camera, const SYSTEMTIME& time, int64_t counter) { Add(camera, time, counter, Format{}); }
  // A record written as given (hostile entries); `data` follows the head.
  void AddRaw(IdxEntry entry, const FrameHeader& head, const std::vector<uint8_t>& data);
  // Cameras (bit n camera n) that recorded one file set of sound in the box:
  // the box's head counts it (WriteCameraSound writes its files).
  void SetSoundCameras(uint32_t mask) { soundCameras_ = mask; }
  StoredBox stored() const;
  // The data file, then the index and the store's lists through `root`.
  void Write(SearchRoot& root) const;
  const std::vector<IdxEntry>& entries() const { return entries_; }
  bool keyFrame(size_t k) const { return keys_[k]; }
  // Cuts the data file so that the last `bytes` of it are missing.
  static void Truncate(SearchRoot& root, char drive, uint32_t number, uint64_t bytes);

 private:
  struct Stream {
    EncoderHandle encoder;
    Format format;
  };
  char drive_;
  uint32_t number_;
  std::vector<uint8_t> data_ = std::vector<uint8_t>(kBoxHeaderSize, 0);
  std::vector<IdxEntry> entries_;
  std::vector<bool> keys_;
  std::map<int, Stream> streams_;
  uint32_t soundCameras_ = 0;
};

// The simulated camera's picture of `camera` showing `counter`, encoded by
// `encoder` (open at width x height): its bytes, and whether it is a key frame.
void EncodeStamped(CVelmarEncoder& encoder, int camera, int64_t counter, int width, int height,
                   std::vector<uint8_t>* data, bool* key);

// The ring's state kept in memory instead of the settings file.
class MemoryRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

// File set 0 of `camera`'s sound in box `number` on `drive`: one-second
// blocks from `first` for `seconds`.
void WriteCameraSound(SearchRoot& root, char drive, uint32_t number, int camera, const SYSTEMTIME& first, int seconds);

// Writes the settings and the boxes.
void WriteBoxes(SearchRoot& root, const std::vector<const BoxBuilder*>& boxes);

// The camera and frame counter drawn in a picture (32-bit, rows top-down).
struct Stamp {
  int camera = 0;
  int64_t frame = -1;
  bool operator==(const Stamp&) const = default;
};
std::optional<Stamp> ReadStamp(const uint8_t* bgrx, int width, int height);
std::optional<Stamp> ReadStamp(const DecodedPicture& picture);

// Records what playback draws.
class RecordingPlaybackView final : public PlaybackView {
 public:
  struct Drawn {
    int camera;
    PixRect source, dest;
    std::optional<Stamp> stamp;
    std::string date, title, number;
    int width, height;
    int64_t at;  // the clock's time when it was drawn
  };
  explicit RecordingPlaybackView(bool read_stamps = true, const Clock* clock = nullptr)
      : readStamps_(read_stamps), clock_(clock) {}
  void ClearDisplay() override;
  void DrawPane(const PaneImage& pane) override;
  void Present() override { ++presents; }
  void PostNotice() override { ++notices; }

  std::vector<Drawn> Take();
  std::vector<Drawn> drawn() const;
  int clears() const;
  std::atomic<int> presents{0};
  std::atomic<int> notices{0};
  // Copies of the last picture drawn per camera (upright).
  std::vector<uint8_t> LastPixels(int camera, int* width, int* height) const;
  // Holds the pictures of the last `n` panes drawn, as a view that draws
  // later does (set before playback starts), and counts held pictures whose
  // pixels changed while held: at every draw, and when the window's side
  // checks them and lets them go.
  void KeepHolds(size_t n) { keepHolds_ = n; }
  // The same, as a view that asks for a held picture's pixels only when it
  // draws it, at the check: there consecutive panes must show consecutive
  // frames, or the first again (one that does not counts as changed).
  void DrawLater(size_t n) {
    keepHolds_ = n;
    drawLater_ = true;
  }
  void CheckAndDropHolds();
  int changedWhileHeld() const;
  int held() const;
  int drawnLate() const;

 private:
  struct Kept {
    PaneImage pane;
    std::vector<uint8_t> pixels;  // as drawn
  };
  void CheckKeptLocked();
  bool readStamps_;
  const Clock* clock_;
  mutable std::mutex mu_;
  std::vector<Drawn> drawn_;
  int clears_ = 0;
  std::map<int, std::vector<uint8_t>> last_;
  std::map<int, std::pair<int, int>> lastSize_;
  size_t keepHolds_ = 0;
  bool drawLater_ = false;
  std::deque<Kept> kept_;
  int changed_ = 0, held_ = 0, drawnLate_ = 0;
};

// A frame source that counts opens and the reads of each record's data.
class CountingSource final : public FrameSource {
 public:
  explicit CountingSource(const StorePathMap& paths) : inner_(paths) {}
  std::unique_ptr<FrameFile> Open(BoxListEntry box) override;
  int opens() const { return opens_; }
  // Data reads at `offset` (reads longer than a frame head).
  int DataReads(uint64_t offset) const;
  // Data reads at any offset.
  int DataReads() const;

 private:
  friend class CountingFile;
  StoreFrameSource inner_;
  std::atomic<int> opens_{0};
  mutable std::mutex mu_;
  std::map<uint64_t, int> dataReads_;
};

// Moves the virtual clock to each pacing deadline of the engine, so that
// waits take virtual time and no real time.
class PacingDriver {
 public:
  PacingDriver(VirtualClock& clock, CPlaybackEngine& engine);
  ~PacingDriver();
  int64_t waited() const { return waited_; }

 private:
  VirtualClock& clock_;
  CPlaybackEngine& engine_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> waited_{0};
  std::thread thread_;
};

// The search model over `setup` at noon of 2024-05-14 with that day chosen,
// playing through `view` with `pool` and `source` (and `audio` when given).
std::unique_ptr<CSearchModel> ModelOnTheDay(CSearchSetup& setup, Clock& clock, SearchView& window, PlaybackView& view,
                                            CCodecPool& pool, FrameSource& source, AudioPlayer* audio = nullptr);
// Dispatcher steps on this thread, each followed by the window's notices,
// until `pred` holds (at most `max_steps`).
bool StepModelUntil(CSearchModel& model, const std::function<bool()>& pred, int max_steps);

// Waits (real time, with a deadline) until `pred` holds.
bool WaitUntil(const std::function<bool()>& pred, int ms = 20000);

}  // namespace dvr::search::testing
