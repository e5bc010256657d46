#include "frame_pipeline.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "thread_cpu.h"

namespace dvr::engine {

namespace {

size_t EncodeBufferBytes(uint8_t format) {
  switch (format) {
    case 1: return 500'000;
    case 2: return 300'000;
    case 3: return 100'000;
    default: return 0;
  }
}

// A raw copy holds the format's largest picture (PAL).
size_t RawBufferBytes(uint8_t format) { return GeometryOf(format, /*ntsc=*/false).frameBytes; }

// Live state a mark sets (kind 3 leaves it).
int LiveStateOf(int kind) {
  switch (kind) {
    case kEventSchedule: return 1;
    case kEventSensor: return 3;
    case kEventMotion: return 2;
    case kEventManual: return 5;
    default: return -1;
  }
}

int ScheduleIndex(const SYSTEMTIME& t) {
  if (t.wDayOfWeek > 6 || t.wHour > 23) return -1;
  return t.wDayOfWeek * 24 + t.wHour;
}

}  // namespace

CFramePipeline::CFramePipeline(Clock& clock, EngineOwner& owner, FrameSink& sink, ChannelSlices& slices,
                               AlarmBoard& board)
    : clock_(clock),
      owner_(owner),
      sink_(sink),
      slices_(slices),
      monitor_(clock, board, *this, owner),
      cams_(new Camera[kCameras]) {}

CFramePipeline::~CFramePipeline() {
  Stop();
  FreeFrameBuffers();
}

bool CFramePipeline::Start(const StoreConfig& config, const SetupRecords& settings) {
  monitor_.StopThread();  // a new start: the monitor is configured while it does not run
  config_ = config;
  monitor_.Configure(config, settings);
  monitor_.Reset();
  monitor_.ResetSensors();
  monitor_.ResetHolds();
  if (!monitor_.StartThread()) return false;
  const int64_t now = clock_.NowMs();
  for (int k = 0; k < kCameras; ++k) {
    Camera& c = cams_[k];
    c.interval = config.channel[k].enabled ? RecordingInterval(config.channel[k].recordRate, config.ntsc) : 0;
    c.nextDue = c.interval ? now + c.interval : 0;
    c.lastStampMs = c.takenStampMs = -1;
  }
  if (config.usbBox && streams_.empty()) {
    streams_.resize(kRingSlots);
    for (auto& e : streams_) e.data.resize(kStreamEntryBytes);
  }
  slices_.Save();
  return true;
}

void CFramePipeline::Stop() { monitor_.StopThread(); }

bool CFramePipeline::AllocFrameBuffers(const std::array<uint8_t, kCameras>& formats) {
  FreeFrameBuffers();
  for (int k = 0; k < kCameras; ++k) {
    const size_t enc = EncodeBufferBytes(formats[k]);
    if (!enc) continue;
    Camera& c = cams_[k];
    try {
      c.encoded.assign(enc, 0);
      for (auto& r : c.raw) r.assign(RawBufferBytes(formats[k]), 0);
    } catch (const std::bad_alloc&) {
      FreeFrameBuffers();
      return false;
    }
    // Locking keeps the per-frame path from paging; without it recording still works.
    c.locked = ::mlock(c.encoded.data(), c.encoded.size()) == 0;
    if (!c.locked) owner_.Trace("encode buffer could not be locked in memory; recording goes on");
  }
  return true;
}

void CFramePipeline::FreeFrameBuffers() {
  for (int k = 0; k < kCameras; ++k) {
    Camera& c = cams_[k];
    if (c.locked) ::munlock(c.encoded.data(), c.encoded.size());
    c.locked = false;
    std::vector<uint8_t>().swap(c.encoded);
    for (auto& r : c.raw) std::vector<uint8_t>().swap(r);
  }
}

void CFramePipeline::SetEncoder(int camera, CVelmarEncoder* encoder) {
  if (camera >= 0 && camera < kCameras) cams_[camera].encoder = encoder;
}

uint64_t CFramePipeline::EncodeCpuNs() const {
  uint64_t n = 0;
  for (int k = 0; k < kCameras; ++k) n += cams_[k].encodeNs;
  return n;
}

uint32_t CFramePipeline::FrameCounter(int camera) {
  std::lock_guard l(cams_[camera].mu);
  return cams_[camera].counter;
}

void CFramePipeline::KeepPicture(Camera& c) {
  // The board reuses its buffer as soon as the frame is unlocked. A frame
  // that is not written yet may still be reached by a later pre-event mark:
  // keep a copy of it. A written frame is never written again.
  const uint32_t n = c.counter;  // only this thread moves the counter
  Slot& s = c.ring[n % kRingSlots];
  if (!s.hasPicture) return;
  bool pending;
  {
    std::lock_guard l(c.mu);
    pending = int64_t{n} > c.flushed;
  }
  if (!pending) {
    s.picture = nullptr;
    s.hasPicture = false;
    return;
  }
  std::vector<uint8_t>& raw = c.raw[n % kRawBuffers];
  std::memcpy(raw.data(), s.picture, size_t{s.width} * s.height * 2);
  s.picture = raw.data();
}

void CFramePipeline::PutIntoRing(Camera& c, const FrameRef& frame, const SYSTEMTIME& time) {
  const uint32_t n = c.counter + 1;  // only this thread moves the counter
  const int slot = static_cast<int>(n % kRingSlots);
  Slot& s = c.ring[slot];
  s.time = time;
  s.width = static_cast<uint16_t>(frame.width);
  s.height = static_cast<uint16_t>(frame.height);
  s.picture = nullptr;
  s.hasPicture = false;
  if (config_.usbBox) {
    StreamEntry& e = streams_[slot];
    const bool fits = frame.stream && frame.streamLength <= e.data.size();
    if (fits && frame.streamLength) std::memcpy(e.data.data(), frame.stream, frame.streamLength);
    std::lock_guard l(c.mu);
    e.key = fits ? frame.keyFrame : 0;
    e.length = fits ? frame.streamLength : 0;
    e.sequence = ++streamSequence_;
    s.hasPicture = e.length > 0;
  } else {
    // The board's own memory, while the frame is locked; see KeepPicture.
    if (frame.picture && size_t{frame.width} * frame.height * 2 <= c.raw[0].size()) {
      s.picture = frame.picture;
      s.hasPicture = true;
    }
  }
  std::lock_guard l(c.mu);
  c.counter = n;
  if (!c.ready && n >= kRingReadyAt) c.ready = true;
}

int CFramePipeline::ProcessFrame(FrameRef& frame, const SYSTEMTIME& time) {
  const int k = frame.camera;
  if (k >= kCameras || !config_.channel[k].enabled) return 1;
  Camera& c = cams_[k];
  c.liveState = 0;
  PutIntoRing(c, frame, time);
  bool ready;
  {
    std::lock_guard l(c.mu);
    ready = c.ready;
  }
  if (ready) {
    Decide(k, frame, time);
    FlushChannel(k, time);
  }
  if (!config_.usbBox) KeepPicture(c);
  if (!config_.noLiveHandOver[k] && live_) {
    frame.liveState = c.liveState;
    live_->SendLiveFrame(k, frame.liveState, frame.picture, size_t{frame.width} * frame.height * 2);
  }
  return 1;
}

uint16_t CFramePipeline::Mode6Mask(const SYSTEMTIME& time) const {
  const int i = ScheduleIndex(time);
  uint16_t mask = 0;
  if (i < 0) return 0;
  for (int k = 0; k < kCameras; ++k)
    if (ScheduleMode(config_.channel[k].schedule[i]) == ScheduleMode::kMotionBoost)
      mask |= static_cast<uint16_t>(1u << k);
  return mask;
}

void CFramePipeline::RestoreSlices(int camera) {
  Camera& c = cams_[camera];
  if (!c.boosted) return;
  slices_.Restore();
  c.boosted = false;
}

void CFramePipeline::Decide(int k, FrameRef& frame, const SYSTEMTIME& time) {
  Camera& c = cams_[k];
  const int i = ScheduleIndex(time);
  const ScheduleMode mode = i < 0 ? ScheduleMode::kStop : ScheduleMode(config_.channel[k].schedule[i]);
  using enum ScheduleMode;
  const bool pci = !config_.usbBox;
  const int64_t now = clock_.NowMs();
  auto sample = [&] {
    monitor_.SampleLuma(frame.picture, frame.format, static_cast<int>(frame.width), static_cast<int>(frame.height),
                        k);
  };

  if (mode == kMotion || mode == kAnyEvent) {
    sample();
    if (pci) RestoreSlices(k);
    monitor_.SetMotionLevel(k, time.wHour);
    monitor_.CheckMotion(k);
  }
  if (pci && mode == kMotionBoost) {
    sample();
    if (monitor_.CheckMotion(k)) {
      monitor_.SetMotionLevel(k, time.wHour);
      slices_.Boost(k, Mode6Mask(time));
      c.boosted = true;
    } else if (c.interval || c.nextDue) {
      if (!monitor_.MotionHoldOn(k)) RestoreSlices(k);
      if (now >= c.nextDue) {
        c.nextDue = now + c.interval;
        if (!c.boosted) MarkEvent(k, kEventSchedule);
      }
      if (!c.boosted) ScheduleLiveState(c);
    }
  }
  if (pci && (mode == kSensor || mode == kAnyEvent)) {
    RestoreSlices(k);
    monitor_.CheckSensorEvents();
  }
  if ((mode == kAudio || mode == kAnyEvent) && audio_) {
    if (pci) RestoreSlices(k);
    audio_->SetLevelDetection(k);
  }
  if (mode == kAlways) {
    if (!c.intervalLogged) {
      owner_.Log(kLogIntervalOn, k + 1);
      c.intervalLogged = true;
    }
    RestoreSlices(k);
    if (c.interval || c.nextDue) {
      if (IntervalDue(c, frame, now)) MarkEvent(k, kEventSchedule);
      ScheduleLiveState(c);
    }
  }
  if (mode != kAlways && c.intervalLogged) {
    c.intervalLogged = false;
    owner_.Log(kLogIntervalOff, k + 1);
  }
  if (manual_) {
    RestoreSlices(k);
    MarkEvent(k, kEventManual);
  }
}

// Whether the interval takes this frame. Frames without a stamp are spaced
// by the clock (next due := now + interval). Frames the board stamped are
// spaced by their stamps, as they were captured, however they arrive: a
// box that held pictures back hands them over back to back, and they are
// all recorded. One is taken once the interval, less half a frame step, has
// passed since the last one taken, so the spacing is the interval rounded
// to whole frames, and a capture rate a little above the recording rate
// (stamps 39.7 ms apart, recorded every 40 ms) loses nothing.
bool CFramePipeline::IntervalDue(Camera& c, const FrameRef& frame, int64_t now) {
  if (frame.stamp < 0) {
    if (now < c.nextDue) return false;
    c.nextDue = now + c.interval;
    return true;
  }
  const double t = frame.stamp * 1000;
  const double step = c.lastStampMs < 0 ? 0 : t - c.lastStampMs;
  c.lastStampMs = t;
  // The first stamped frame, and stamps that went back (the board started
  // again), start the spacing over.
  if (c.takenStampMs < 0 || step < 0 || t < c.takenStampMs) {
    c.takenStampMs = t;
    return true;
  }
  if (t - c.takenStampMs < c.interval - std::min<double>(step, c.interval) / 2) return false;
  c.takenStampMs = t;
  return true;
}

// Every live frame of a camera that the interval records says so, the
// frames between those it takes too: a viewer logs one start and one end
// of schedule recording, not one of each per recorded frame. A mark of this
// frame (an event of its own) keeps its state.
void CFramePipeline::ScheduleLiveState(Camera& c) {
  uint8_t none = 0;
  c.liveState.compare_exchange_strong(none, static_cast<uint8_t>(LiveStateOf(kEventSchedule)));
}

void CFramePipeline::PostAlarmFlag() {
  // The console only shows the value: post it when it changes.
  const int flag = monitor_.OutputFlag() ? 1 : 0;
  if (postedFlag_.exchange(flag) != flag) owner_.PostRecordEvent(kNoticeAlarmFlag, flag);
}

void CFramePipeline::MarkEvent(int k, int kind) {
  PostAlarmFlag();
  if (k < 0 || k >= kCameras || kind < 0 || kind > kEventManual) return;
  if (!config_.channel[k].enabled) return;
  Camera& c = cams_[k];
  const uint8_t bit = EventBit(kind);
  int newly = 0;
  {
    std::lock_guard l(c.mu);
    if (!c.ready) return;  // nothing to reach back to yet
    const int64_t counter = c.counter;
    int64_t first = std::max<int64_t>(1, counter - config_.channel[k].preEvent + 1);
    const int64_t last = counter + config_.channel[k].postEvent;
    // A mark inside the active range, or starting right after it, extends it:
    // with no pre-event frame the new range begins after the current frame,
    // which the active range holds and which is not written yet.
    if (c.active && first >= c.first && first <= c.last + 1) first = c.first;
    c.first = first;
    if (config_.usbBox) {
      // Start at a key frame, going back no further than the ring holds.
      const int64_t lowest = std::max<int64_t>(1, counter - kRingSlots + 1);
      int non_key = 0;
      for (int64_t n = std::min(first, counter); n >= lowest; --n) {
        const StreamEntry& e = streams_[n % kRingSlots];
        if (!e.key) {
          ++non_key;
          continue;
        }
        const bool before_empty = n - 1 < lowest || streams_[(n - 1) % kRingSlots].length == 0;
        if (non_key >= 3 || before_empty) {
          c.first = n;
          break;
        }
      }
    }
    c.last = last;
    c.active = true;
    for (int64_t n = std::max(c.first, c.flushed + 1); n <= last; ++n) {
      uint8_t& e = c.events[n % kEventMapSize];
      if (!(e & bit)) ++newly;
      e |= bit;
    }
    const int state = LiveStateOf(kind);
    if (state >= 0 && std::max(c.first, c.flushed + 1) <= last) c.liveState = static_cast<uint8_t>(state);
  }
  owner_.PostRecordEvent(kNoticeEventMarked + k, kind + 1);
  for (int i = 0; i < newly; ++i) {
    if (kind == kEventSensor) owner_.Log(kLogSensor, k + 1);
    if (kind == kEventMotion) owner_.Log(kLogMotion, k + 1);
    if (kind == kEventAudio) {
      owner_.Log(kLogAudio, k + 1);
      if (live_) live_->PostServerAlarm(k);
    }
  }
  if (audio_) audio_->SetRecording(k);
}

void CFramePipeline::FlushChannel(int k, const SYSTEMTIME& time) {
  PostAlarmFlag();
  Camera& c = cams_[k];
  int64_t from, to;
  uint8_t events[kRingSlots] = {};
  {
    std::lock_guard l(c.mu);
    if (!c.active) return;
    from = std::max(c.first, c.flushed + 1);
    const int64_t counter = c.counter;
    if (counter > c.last) {
      to = c.last;
      c.active = false;
      c.forceKey = true;
    } else {
      to = counter;
    }
    c.flushed = std::max(c.flushed, to);
    // Frames older than the ring (or, on PCI boards, than the raw copies)
    // have no picture any more.
    const int64_t oldest = counter - (config_.usbBox ? kRingSlots : kRawBuffers) + 1;
    for (int64_t n = from; n <= to; ++n) {
      uint8_t& e = c.events[n % kEventMapSize];
      if (n >= oldest) events[n % kRingSlots] = e;
      e = 0;
    }
    from = std::max(from, oldest);
  }
  if (from <= to) FlushEventFrames(k, from, to, events, time);
}

bool CFramePipeline::EncodeFrame(int k, int64_t n, std::span<const uint8_t>* picture, uint32_t* key,
                                 int* end_value) {
  Camera& c = cams_[k];
  const bool force = c.forceKey;
  c.forceKey = false;
  *end_value = 0;
  const Slot& s = c.ring[n % kRingSlots];
  if (!s.hasPicture) return false;
  if (config_.usbBox) {
    const StreamEntry& e = streams_[n % kRingSlots];
    *picture = std::span<const uint8_t>(e.data.data(), e.length);
    *key = e.key;
    return true;
  }
  if (!c.encoder || c.encoded.empty()) return false;
  uint32_t size = 0;
  uint8_t key_flag = 0;
  const uint64_t from = ThreadCpuNs();
  const int r = c.encoder->Encode(s.picture, c.encoded.data(), c.encoded.size(), &size, &key_flag, force ? 1 : 0);
  c.encodeNs += ThreadCpuNs() - from;
  if (r == 0 || size == 0) {
    // Too big for the encode buffer (or failed): dropped; the next picture
    // must decode by itself.
    owner_.Trace("camera " + std::to_string(k + 1) + ": picture dropped, larger than the encode buffer");
    c.forceKey = true;
    return false;
  }
  *picture = std::span<const uint8_t>(c.encoded.data(), size);
  *key = key_flag;
  *end_value = r;
  return true;
}

void CFramePipeline::FlushEventFrames(int k, int64_t from, int64_t to, const uint8_t* events,
                                      const SYSTEMTIME& time) {
  Camera& c = cams_[k];
  owner_.PostRecordEvent(kNoticeWriting + k, 1);
  for (int64_t n = from; n <= to; ++n) {
    std::span<const uint8_t> picture;
    uint32_t key = 0;
    int end_value = 0;
    if (!EncodeFrame(k, n, &picture, &key, &end_value)) continue;
    // The box's pictures are stored as they came, each predicted from the
    // one before unless a key frame: after one that was passed over (not
    // marked, or not written) they would show another picture's changes, so
    // the stream resumes at the next key frame, as the box's library does
    // after a drop.
    if (config_.usbBox && !key && c.streamStored != n - 1) continue;
    const Slot& s = c.ring[n % kRingSlots];
    FrameToStore f;
    f.camera = static_cast<uint8_t>(k);
    f.events = events[n % kRingSlots];
    f.width = s.width;
    f.height = s.height;
    f.codecKind = config_.codecKind[k];
    f.frameRate = config_.captureRate[k];
    std::memcpy(f.title, config_.title[k].data(), sizeof f.title);
    f.picture = picture;
    bool stored;
    {
      std::lock_guard l(flush_mu_);
      stored = sink_.StoreFrame(f, key, time);
    }
    if (stored) c.streamStored = n;
    if (end_value) c.encoder->EndEncode(end_value);
  }
  owner_.PostRecordEvent(kNoticeWriting + k, 0);
}

}  // namespace dvr::engine
