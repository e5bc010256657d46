/*
 * Turns motion, sensor, audio-level and video-loss signals into event marks and into one 16-bit
 * word of alarm outputs. The monitor's thread runs a cycle that reads the sensors, counts the
 * outputs down, writes the word and re-arms the watchdog. CheckMotion, CheckSensorEvents and
 * OnAudioLevel are entered from outside and share the hold and output tables with that cycle under
 * mu_. Event marks are passed on after mu_ is released. Configure comes before the Reset methods,
 * which read the stored configuration.
 */
#include "alarm_monitor.h"

#include <algorithm>
#include <cstring>

namespace dvr::engine {

namespace {
constexpr int64_t kCycleMs = 100;
// Shortest time between two pictures that are compared for motion in one camera.
constexpr int64_t kMotionGateMs = 200;

// Input count, output count of one split setting; other values give zeros.
void SplitPair(uint8_t v, uint8_t* in, uint8_t* out) {
  // Setting 3 means 8 inputs and 4 outputs. Values above 4 leave the targets as they were, so the
  // zeros come from the fresh DioConfig.
  static constexpr uint8_t kIn[] = {0, 4, 4, 8, 16}, kOut[] = {0, 2, 4, 4, 16};
  if (v <= 4) {
    *in = kIn[v];
    *out = kOut[v];
  }
}
}  // namespace

DioConfig DioConfigOf(uint8_t split1, uint8_t split2) {
  DioConfig d;
  SplitPair(split1, &d.inputs[0], &d.outputs[0]);
  // The second board takes settings up to 3; 4 is ignored here. Splits 3 and 1 give inputs 8 and
  // 4, outputs 4 and 2.
  if (split2 <= 3) SplitPair(split2, &d.inputs[1], &d.outputs[1]);
  return d;
}

CAlarmMonitor::CAlarmMonitor(Clock& clock, AlarmBoard& board, EventMarker& marker, EngineOwner& owner)
    : clock_(clock), board_(board), marker_(marker), owner_(owner) {}

// Destroying a std::thread that is still joinable would end the program.
CAlarmMonitor::~CAlarmMonitor() { StopThread(); }

void CAlarmMonitor::Configure(const StoreConfig& config, const SetupRecords& s) {
  config_ = config;
  for (int c = 0; c < kCameras; ++c) {
    const CameraInfo& cam = s.camera[c];
    MotionZones& z = zones_[c];
    const MotionCameraConfig& m = config.motion[c];
    z.rectCount = std::min<int>(m.rectCount, 16);
    for (int r = 0; r < 16; ++r) {
      z.rects[r] = {m.rects[r][0], m.rects[r][1], m.rects[r][2], m.rects[r][3]};
      z.rectClass[r] = cam.rectClass[r];
    }
    // Configure can run again, and without this the old polygons would stay beside the new ones.
    z.polygons.clear();
    const MotionZoneBlock& block = s.mdset.zones[c];
    // The counts come from a stored record, so they are limited to the array sizes before they
    // drive a loop.
    const int polygons = std::clamp<int32_t>(block.polygonCount, 0, kMotionPolygons);
    for (int p = 0; p < polygons; ++p) {
      const MotionPolygon& src = block.polygons[p];
      MotionZones::Polygon poly;
      poly.cls = src.cls;
      const int points = std::clamp<int32_t>(src.pointCount, 0, kPolygonPoints);
      // Zones are stored at four times the scale used here: point (100, 64) becomes (25, 16).
      for (int i = 0; i < points; ++i) poly.points.push_back({src.points[i].x / 4, src.points[i].y / 4});
      z.polygons.push_back(std::move(poly));
    }
    nightOn_[c] = cam.nightOn;
    nightStart_[c] = cam.nightStartHour;
    nightEnd_[c] = cam.nightEndHour;
    nightSens_[c] = cam.nightSensitivity;
    daySens_[c] = cam.daySensitivity;
  }
  // A name may fill its array without a terminating zero, so the length is bounded by the array.
  sound_[0].assign(s.mdset.soundFile1, strnlen(s.mdset.soundFile1, sizeof s.mdset.soundFile1));
  sound_[1].assign(s.mdset.soundFile2, strnlen(s.mdset.soundFile2, sizeof s.mdset.soundFile2));
  playKind_[0] = s.mdset.playKind1;
  playKind_[1] = s.mdset.playKind2;
  dio_ = DioConfigOf(s.common.dioSplit1, s.common.dioSplit2);
  // The first byte holds outputs 0 to 7, the second 8 to 15: 0x01 and 0x80 give 0x8001.
  lossOutputs_ = static_cast<uint16_t>(s.common.lossOutputs[0] | (s.common.lossOutputs[1] << 8));
  lossHold_ = s.common.lossOutputHold;
}

void CAlarmMonitor::Reset() {
  rows_ = GridRows(config_.ntsc);
  for (int c = 0; c < kCameras; ++c) {
    // Clearing the grids also clears started, so the next CheckMotion takes a new first picture
    // instead of comparing with an old one.
    grids_[c] = Grids{};
    level_[c] = config_.motion[c].level;
  }
  ResetHolds();
}

void CAlarmMonitor::ResetSensors() {
  std::lock_guard g(mu_);
  for (int i = 0; i < kCameras; ++i) {
    const uint32_t p = config_.sensor[i].polarity ? 1 : 0;
    // Each sensor starts as settled at its rest level. An input at rest therefore stays quiet,
    // while one already active differs from last and fires after two readings.
    sensors_[i] = Sensor{10, p, p, false};
  }
}

void CAlarmMonitor::ResetHolds() {
  std::lock_guard g(mu_);
  motionHold_ = {};
  audioHold_ = {};
  pairHold_ = {};
}

bool CAlarmMonitor::StartThread() {
  if (thread_.joinable()) return true;
  {
    std::lock_guard g(thread_mu_);
    // StopThread leaves the flag set, so it must be cleared before a new thread looks at it.
    stop_ = false;
  }
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    return false;
  }
  running_ = true;
  return true;
}

void CAlarmMonitor::StopThread() {
  {
    std::lock_guard g(thread_mu_);
    // Set under the mutex the thread waits with, so the notify cannot fall between its check and
    // its sleep.
    stop_ = true;
  }
  thread_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

void CAlarmMonitor::ThreadMain() {
  std::unique_lock l(thread_mu_);
  int64_t next = clock_.NowMs() + kCycleMs;
  while (!stop_) {
    if (clock_.WaitUntil(l, thread_cv_, next, [this] { return stop_; })) break;
    // The cycle runs without thread_mu_, so StopThread can set its flag while board calls are in
    // progress.
    l.unlock();
    RunCycle();
    l.lock();
    // Counting from the last due time avoids drift. Due at 1000 and done at 1030, the next is
    // 1100; done at 1250, it is 1350.
    next += kCycleMs;
    const int64_t now = clock_.NowMs();
    if (next <= now) next = now + kCycleMs;  // fell behind: no burst of cycles
  }
}

void CAlarmMonitor::SetWatchdog(bool on, uint8_t value) {
  std::lock_guard g(mu_);
  watchdogOn_ = on;
  watchdogArm_ = uint32_t{value} + 1;
  if (on) board_.WDOGEnable(watchdogArm_);
}

void CAlarmMonitor::ControlWatchdog(int op, uint8_t value) {
  std::lock_guard g(mu_);
  // Once op 0 has switched the watchdog off, further ops do nothing until SetWatchdog turns it on
  // again. Ops 1 and 2 act alike.
  if (!watchdogOn_) return;
  switch (op) {
    case 0:
      board_.WDOGDisable();
      watchdogOn_ = false;
      break;
    case 1:
    case 2:
      watchdogArm_ = uint32_t{value} + 1;
      board_.WDOGEnable(watchdogArm_);
      break;
    default: break;
  }
}

void CAlarmMonitor::KickWatchdog() {
  uint8_t kept;
  {
    std::lock_guard g(mu_);
    // Undoes the + 1 that ControlWatchdog adds again: value 5 is armed as 6, kept as 5 and
    // re-armed as 6. The lock ends first because ControlWatchdog takes mu_ itself.
    kept = static_cast<uint8_t>(watchdogArm_ - 1);
  }
  ControlWatchdog(2, kept);
}

void CAlarmMonitor::StopOutputs() {
  // Read before StopThread clears it. The thread must be gone before the outputs are zeroed, or a
  // last cycle could switch them on again.
  const bool was_running = running_;
  StopThread();
  std::lock_guard g(mu_);
  if (watchdogOn_) board_.WDOGDisable();
  watchdogOn_ = false;
  if (was_running) {
    board_.DIGITALOUT_SIGNAL(0, dio_.outputs);
    lastWord_ = 0;
    outputFlag_ = false;
  }
}

void CAlarmMonitor::SampleLuma(const uint8_t* picture, int format, int width, int height, int camera) {
  if (camera < 0 || camera >= kCameras) return;
  // The qualifier picks the free function, which the member of the same name hides. CheckMotion
  // later copies the samples when its time gate opens.
  engine::SampleLuma(picture, format, width, height, samples_[camera].data());
}

void CAlarmMonitor::SetMotionLevel(int camera, int hour) {
  if (camera < 0 || camera >= kCameras) return;
  const int s = nightStart_[camera], e = nightEnd_[camera];
  // A window whose end is below its start passes midnight: 22 to 6 covers hours 23 and 5 but not
  // 6. Equal hours give no night at all.
  const bool night = nightOn_[camera] && (e < s ? (hour >= s || hour < e) : (hour >= s && hour < e));
  level_[camera] = (night ? nightSens_[camera] : daySens_[camera]) * 5;
}

// The caller holds mu_. Bit i stands for output i, and a new trigger replaces the remaining count
// of an output that is already on.
void CAlarmMonitor::SwitchOn(OutputTable& table, uint16_t mask, int32_t hold) {
  for (int i = 0; i < 16; ++i)
    if (mask & (1u << i)) table[i] = {true, hold};
}

bool CAlarmMonitor::CheckMotion(int camera) {
  if (camera < 0 || camera >= kCameras) return false;
  const MotionZones& zones = zones_[camera];
  const MotionCameraConfig& m = config_.motion[camera];
  // Polygon zones keep detection going even when the camera's motion switch is off.
  if (!m.on && zones.polygons.empty()) return false;

  Grids& g = grids_[camera];
  const int64_t now = clock_.NowMs();
  const size_t bytes = static_cast<size_t>(rows_) * kGridColumns;
  // The first picture has nothing to be compared with, so it is just stored. Taken at 1000, it
  // lets the next comparison happen from 1200 on.
  if (!g.started) {
    std::memcpy(g.sample[g.toggle].data(), samples_[camera].data(), bytes);
    g.started = true;
    g.next = now + kMotionGateMs;
    return false;
  }
  // Calls before the gate opens return false and set no mark, even while a hold is running.
  if (now < g.next) return false;
  // The two buffers swap roles: the older picture is overwritten and the other becomes the one to
  // compare with.
  g.toggle = !g.toggle;
  std::memcpy(g.sample[g.toggle].data(), samples_[camera].data(), bytes);
  g.next = now + kMotionGateMs;

  const int result = DetectMotion(g.sample[g.toggle].data(), g.sample[!g.toggle].data(), rows_, zones,
                                  level_[camera], g.change.data(), g.previous.data());
  bool mark = false;
  if (result) {
    if (config_.alarmSound) {
      for (int k = 0; k < 2; ++k) {
        // Bit k of the result stands for alarm k + 1, which has its own sound or beep.
        if (!(result & (1 << k))) continue;
        if (playKind_[k]) owner_.PlaySoundFile(sound_[k]);
        else owner_.Beep(3200, 50);
      }
    }
    mark = true;
  }
  {
    // Taken after detection and sound, so neither delays the monitor's cycle.
    std::lock_guard l(mu_);
    Hold& h = motionHold_[camera];
    if (result) {
      h.Arm(now, m.hold);
      if (result & kAlarm1) SwitchOn(motionOut_, m.outputs1, int32_t{m.outputHold} * 100);
      if (result & kAlarm2) SwitchOn(motionOut_, m.outputs2, int32_t{m.outputHold} * 100);
    }
    // A running hold keeps marking the recording after motion has ended, while the return value
    // reports just the motion found now.
    if (h.Runs(now)) mark = true;
  }
  if (mark) marker_.MarkEvent(camera, kEventMotion);
  return result != 0;
}

bool CAlarmMonitor::MotionHoldOn(int camera) {
  std::lock_guard l(mu_);
  // Gives the flag as last left by the hold's other users; the clock is not consulted here.
  return motionHold_[camera].on;
}

void CAlarmMonitor::CheckSensorEvents() {
  std::vector<int> marks;
  {
    std::lock_guard l(mu_);
    const int64_t now = clock_.NowMs();
    for (int s = 0; s < kCameras; ++s) {
      if (!sensors_[s].fired) continue;
      for (int c = 0; c < kCameras; ++c) {
        if (!(config_.sensor[s].cameras & (1u << c))) continue;
        const int h = config_.motion[c].hold;
        // Without a hold the camera is marked once, right away. Otherwise the pair's hold is
        // armed, and ReadSensors produces the marks for as long as it runs.
        if (h == 0) marks.push_back(c);
        else pairHold_[s][c].Arm(now, h);
      }
      // Cleared after all cameras were served, so one trigger is handled once.
      sensors_[s].fired = false;
    }
  }
  for (int c : marks) marker_.MarkEvent(c, kEventSensor);
}

void CAlarmMonitor::OnAudioLevel(int camera, bool over) {
  if (camera < 0 || camera >= kCameras) return;
  const AudioAlarmConfig& a = config_.audio[camera];
  if (!a.on) return;
  bool mark = false;
  {
    std::lock_guard l(mu_);
    const int64_t now = clock_.NowMs();
    Hold& h = audioHold_[camera];
    if (over) {
      h.Arm(now, a.hold);
      mark = true;
    }
    // Quiet reports matter too: they keep the event marked until the hold runs out.
    if (h.Runs(now)) mark = true;
    if (over) SwitchOn(audioOut_, a.outputs, int32_t{a.outputHold} * 100);
  }
  if (mark) marker_.MarkEvent(camera, kEventAudio);
}

void CAlarmMonitor::ReadSensors(std::vector<int>& marks) {
  uint32_t values[16] = {};  // cleared before every read: the board sets only what is on
  // A failed read skips the whole pass, so sensor states stay as they are and running holds give
  // no marks this time.
  if (!board_.DIGITALIN_SIGNAL(values, dio_.inputs)) return;
  std::lock_guard l(mu_);
  const int64_t now = clock_.NowMs();
  for (int s = 0; s < kCameras; ++s) {
    const SensorConfig& cfg = config_.sensor[s];
    if (!cfg.on) continue;
    Sensor& sn = sensors_[s];
    // Any non-zero value becomes 1, so it can be compared with the stored level and the polarity.
    const uint32_t reading = values[s] ? 1 : 0;
    if (reading == sn.last) {
      if (sn.count < 10) ++sn.count;
      // A change counts after two equal readings in a row. With polarity 0, readings 0, 1, 1, 1
      // fire at the second 1; the third raises count to 2 and does nothing. A return to the rest
      // level settles without firing.
      if (sn.count == 1) {
        sn.settled = reading;
        if (reading != (cfg.polarity ? 1u : 0u)) {
          sn.fired = true;
          SwitchOn(sensorOut_, cfg.outputs, int32_t{cfg.outputHold} * 100);
        }
      }
    } else {
      sn.count = 0;
      sn.last = reading;
    }
    for (int c = 0; c < kCameras; ++c)
      if (pairHold_[s][c].Runs(now)) marks.push_back(c);
  }
}

// Call with mu_ held and once per cycle, since each call uses up one tick of the running outputs.
uint16_t CAlarmMonitor::SetAlarmOutputs() {
  uint16_t word = 0;
  for (int i = 0; i < 16; ++i) {
    // The tables count separately and are joined by OR, so an output stays on until its last cause
    // has run out. A count of 2 keeps it on for two calls.
    for (OutputTable* t : {&sensorOut_, &motionOut_, &audioOut_}) {
      Output& o = (*t)[i];
      if (!o.on) continue;
      word |= static_cast<uint16_t>(1u << i);
      // One tick at least, even with hold 0.
      if (o.count > 0) --o.count;
      if (o.count <= 0) o.on = false;
    }
  }
  if (videoLoss_) {
    // The latch loads the count once per loss; reloading it in each cycle would keep the outputs
    // on for good.
    if (!lossLatch_) {
      lossLatch_ = true;
      lossCount_ = int32_t{lossHold_} * 100;
    }
    if (lossCount_ > 0) {
      --lossCount_;
      word |= lossOutputs_;
    }
    if (lossCount_ <= 0) {
      // The end of the count clears the loss itself, so it must be reported again to start another
      // run. A hold of 0 switches no output on.
      lossLatch_ = false;
      videoLoss_ = false;
    }
  } else {
    lossLatch_ = false;
  }
  return word;
}

void CAlarmMonitor::RunCycle() {
  std::vector<int> marks;
  // Sensors come first so that one firing now drives its outputs in this same cycle. ReadSensors
  // locks mu_ itself, so it is called outside the block below.
  ReadSensors(marks);
  {
    std::lock_guard l(mu_);
    const uint16_t word = SetAlarmOutputs();
    board_.DIGITALOUT_SIGNAL(word, dio_.outputs);
    lastWord_ = word;
    outputFlag_ = word != 0;
    // Re-armed by each cycle, so the re-arming from here ends when the cycles do.
    if (watchdogOn_) board_.WDOGEnable(watchdogArm_);
  }
  // Several sensors can hold the same camera, and unique removes just neighbouring duplicates: 5,
  // 2, 5 is sorted and becomes 2, 5.
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  for (int c : marks) marker_.MarkEvent(c, kEventSensor);
}

}  // namespace dvr::engine
