#pragma once
// The per-frame recording decision: each camera keeps its last 24 frames in a
// pre-record ring; its weekly schedule chooses, hour by hour, which triggers
// apply; a trigger marks a range of frame numbers a few frames back and a
// few ahead; the frames of a marked range are encoded and stored as soon as
// they exist.
//
// Threads: ProcessFrame runs on every camera's capture thread at once;
// MarkEvent also on the alarm thread and the audio threads.
// Locks, in the order they may be taken:
//   flush_mu_   (the flush lock) serialises the writes to the store;
//   Camera::mu  (one per camera) guards counter, ring readiness, range, event
//               map and flushed-up-to.
// No code holds both at once today; should it ever, the order above holds.
// No lock is held while the owner, the live sink or the store host is called
// from MarkEvent.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "alarm_monitor.h"
#include "base/clock.h"
#include "codec/velmar_codec.h"
#include "engine_owner.h"
#include "settings/setup_records.h"
#include "slices.h"
#include "store/image_box_store.h"
#include "store_config.h"

namespace dvr::engine {

inline constexpr int kRingSlots = 24;
inline constexpr int kRingReadyAt = 12;
inline constexpr int kRawBuffers = 4;  // current frame and the three before it (largest pre-event count)
inline constexpr uint32_t kEventMapSize = 32768;
inline constexpr size_t kStreamEntryBytes = 512 * 1024;

// Event bit of each event kind.
inline constexpr uint8_t EventBit(int kind) { return static_cast<uint8_t>(1u << kind); }

// One captured frame as the capture thread hands it over.
struct FrameRef {
  uint8_t camera = 0;
  uint32_t width = 0, height = 0;
  const uint8_t* picture = nullptr;  // raw UYVY picture, width x height x 2 bytes
  uint8_t keyFrame = 0;              // USB box only
  const uint8_t* stream = nullptr;   // USB box only: the compressed picture
  uint32_t streamLength = 0;
  uint8_t liveState = 0;  // filled by the pipeline
  uint8_t format = 0;     // the camera's capture format
  double stamp = -1;      // the board's capture time in seconds (USB box); negative: none
};

// Where encoded frames go (the image box store, under the flush lock).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool StoreFrame(const FrameToStore& frame, uint32_t key_frame, const SYSTEMTIME& time) = 0;
};

// The store as a frame sink.
class BoxStoreSink final : public FrameSink {
 public:
  explicit BoxStoreSink(CImageBoxStore& store) : store_(store) {}
  bool StoreFrame(const FrameToStore& frame, uint32_t key_frame, const SYSTEMTIME& time) override {
    store_.SetFrameTime(time);
    return store_.StoreFrame(frame, key_frame);
  }

 private:
  CImageBoxStore& store_;
};

// The live hand-over to the network server.
class LiveSink {
 public:
  virtual ~LiveSink() = default;
  virtual bool SendLiveFrame(int camera, int live_state, const uint8_t* frame, size_t length) = 0;
  virtual void PostServerAlarm(int camera) = 0;
  // One block of an audio channel for live listening.
  virtual bool SendLiveAudio(size_t /*length*/, const uint8_t* /*data*/, int /*channel*/) { return false; }
};

// What the pipeline asks of the device manager's audio side.
class AudioControl {
 public:
  virtual ~AudioControl() = default;
  virtual void SetLevelDetection(int camera) = 0;
  virtual void SetRecording(int camera) = 0;
};

class CFramePipeline final : public EventMarker {
 public:
  CFramePipeline(Clock& clock, EngineOwner& owner, FrameSink& sink, ChannelSlices& slices, AlarmBoard& board);
  ~CFramePipeline() override;
  CFramePipeline(const CFramePipeline&) = delete;
  CFramePipeline& operator=(const CFramePipeline&) = delete;

  // Takes the set-up, configures and starts the alarm monitor, computes the
  // recording intervals and saves the shares for restoring. False when the
  // alarm thread cannot start.
  bool Start(const StoreConfig& config, const SetupRecords& settings);
  void Stop();  // stops the alarm monitor's thread

  // Encode and raw buffers of the cameras with a format. False when an
  // allocation fails (memory locking failing is only traced).
  bool AllocFrameBuffers(const std::array<uint8_t, kCameras>& formats);
  void FreeFrameBuffers();
  // The camera's encoder (not owned); a camera without one is not recorded.
  void SetEncoder(int camera, CVelmarEncoder* encoder);
  void SetLive(LiveSink* live) { live_ = live; }
  LiveSink* live() const { return live_; }
  void SetAudio(AudioControl* audio) { audio_ = audio; }

  int ProcessFrame(FrameRef& frame, const SYSTEMTIME& time);
  void MarkEvent(int camera, int kind) override;
  void SetManualRecord(bool on) { manual_ = on; }
  void RestoreSlices(int camera);

  CAlarmMonitor& monitor() { return monitor_; }
  const CAlarmMonitor& monitor() const { return monitor_; }
  uint32_t FrameCounter(int camera);
  uint32_t RecordingIntervalMs(int camera) const { return cams_[camera].interval; }
  bool Boosted(int camera) const { return cams_[camera].boosted; }
  // CPU time spent inside the encoders so far (for measurements).
  uint64_t EncodeCpuNs() const;

 private:
  struct Slot {
    SYSTEMTIME time{};
    uint16_t width = 0, height = 0;
    const uint8_t* picture = nullptr;  // board memory while locked, then the frame's own copy
    bool hasPicture = false;
  };
  struct StreamEntry {
    std::vector<uint8_t> data;
    uint8_t key = 0;
    uint32_t length = 0;
    uint32_t sequence = 0;
  };
  struct Camera {
    std::mutex mu;  // the camera lock
    uint32_t counter = 0;
    bool ready = false;
    bool active = false;
    int64_t first = 0, last = 0, flushed = 0;
    std::array<uint8_t, kEventMapSize> events{};
    // Capture thread only.
    std::array<Slot, kRingSlots> ring{};
    std::array<std::vector<uint8_t>, kRawBuffers> raw;
    std::vector<uint8_t> encoded;
    bool locked = false;  // encode buffer locked in memory
    CVelmarEncoder* encoder = nullptr;
    bool forceKey = false;
    // The last frame whose box stream was stored: a frame predicted from the
    // one before it is stored only after that one.
    int64_t streamStored = 0;
    bool intervalLogged = false;
    uint32_t interval = 0;
    int64_t nextDue = 0;
    // Interval spacing of stamped frames, on their own time line (ms).
    double lastStampMs = -1, takenStampMs = -1;
    bool boosted = false;
    std::atomic<uint8_t> liveState{0};
    std::atomic<uint64_t> encodeNs{0};
  };

  void PutIntoRing(Camera& c, const FrameRef& frame, const SYSTEMTIME& time);
  void KeepPicture(Camera& c);
  void Decide(int camera, FrameRef& frame, const SYSTEMTIME& time);
  bool IntervalDue(Camera& c, const FrameRef& frame, int64_t now);
  static void ScheduleLiveState(Camera& c);
  void FlushChannel(int camera, const SYSTEMTIME& time);
  void FlushEventFrames(int camera, int64_t from, int64_t to, const uint8_t* events, const SYSTEMTIME& time);
  bool EncodeFrame(int camera, int64_t n, std::span<const uint8_t>* picture, uint32_t* key, int* end_value);
  void PostAlarmFlag();
  uint16_t Mode6Mask(const SYSTEMTIME& time) const;

  Clock& clock_;
  EngineOwner& owner_;
  FrameSink& sink_;
  ChannelSlices& slices_;
  CAlarmMonitor monitor_;
  LiveSink* live_ = nullptr;
  AudioControl* audio_ = nullptr;

  StoreConfig config_{};
  std::unique_ptr<Camera[]> cams_;
  std::vector<StreamEntry> streams_;  // USB box (one camera): the stream of each ring slot
  uint32_t streamSequence_ = 0;                  // capture thread of the USB camera only
  std::atomic<bool> manual_{false};
  std::atomic<int> postedFlag_{-1};
  std::mutex flush_mu_;  // the flush lock
};

}  // namespace dvr::engine
