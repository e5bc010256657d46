#pragma once
// The recorder's alarm logic: motion detection per camera (on the capture
// threads), sensor inputs read every 100 ms with debounce, alarm outputs with
// hold times, video-loss outputs, the watchdog, and the holds that keep an
// event marked while they run.
//
// Threads: CheckMotion / SampleLuma / SetMotionLevel run on the camera's own
// capture thread (the grids are that camera's alone); CheckSensorEvents on
// capture threads; OnAudioLevel on audio threads; RunCycle on the alarm
// thread. Holds, sensor, output and watchdog state are under mu_. No lock is
// held while an event is marked. Lock order: mu_ is taken last; the board's
// output and watchdog operations run under it and take none of ours.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "engine_owner.h"
#include "motion.h"
#include "settings/setup_records.h"
#include "store_config.h"

namespace dvr::engine {

// The board operations the alarm monitor uses.
class AlarmBoard {
 public:
  virtual ~AlarmBoard() = default;
  // values[i] = 1 when input i is set; non-zero result when read.
  virtual bool DIGITALIN_SIGNAL(uint32_t (&values)[16], const uint8_t (&pair)[2]) = 0;
  virtual bool DIGITALOUT_SIGNAL(uint16_t word, const uint8_t (&pair)[2]) = 0;
  virtual bool WDOGEnable(uint32_t value) = 0;
  virtual bool WDOGDisable() = 0;
};

// Where marks go (the recording pipeline).
class EventMarker {
 public:
  virtual ~EventMarker() = default;
  virtual void MarkEvent(int camera, int kind) = 0;
};

inline constexpr int kEventSchedule = 0, kEventSensor = 1, kEventMotion = 2, kEventAudio = 3, kEventManual = 4;

// Input and output counts the board's digital operations receive.
struct DioConfig {
  uint8_t inputs[2] = {};
  uint8_t outputs[2] = {};
};
DioConfig DioConfigOf(uint8_t split1, uint8_t split2);

class CAlarmMonitor {
 public:
  CAlarmMonitor(Clock& clock, AlarmBoard& board, EventMarker& marker, EngineOwner& owner);
  ~CAlarmMonitor();
  CAlarmMonitor(const CAlarmMonitor&) = delete;
  CAlarmMonitor& operator=(const CAlarmMonitor&) = delete;

  // Copies the blocks and the zone settings (counts clamped to 16).
  void Configure(const StoreConfig& config, const SetupRecords& settings);
  void Reset();
  void ResetSensors();
  void ResetHolds();
  bool StartThread();
  void StopThread();  // bounded: the cycle never waits on anything but the board

  void SetWatchdog(bool on, uint8_t value);
  void ControlWatchdog(int op, uint8_t value);
  void KickWatchdog();
  void StopOutputs();

  // Capture-thread side.
  void SampleLuma(const uint8_t* picture, int format, int width, int height, int camera);
  const uint8_t* Samples(int camera) const { return samples_[camera].data(); }
  bool CheckMotion(int camera);
  void SetMotionLevel(int camera, int hour);
  int MotionLevel(int camera) const { return level_[camera].load(); }
  bool MotionHoldOn(int camera);
  void CheckSensorEvents();
  void OnAudioLevel(int camera, bool over);

  // One 100 ms cycle of the alarm thread (public for tests).
  void RunCycle();

  // The console's video-loss alarm: set by the console, cleared here when the
  // video-loss outputs have run their time.
  void SetVideoLossAlarm(bool on) { videoLoss_ = on; }
  bool GetVideoLossAlarm() const { return videoLoss_; }
  // True while any alarm output is on.
  bool OutputFlag() const { return outputFlag_; }
  uint16_t LastOutputWord() const { return lastWord_; }
  bool threadRunning() const { return running_; }

 private:
  struct Output {
    bool on = false;
    int32_t count = 0;  // 100 ms ticks
  };
  using OutputTable = std::array<Output, 16>;
  struct Hold {
    bool on = false;
    int64_t end = 0;
    // (Re)starts the hold for `seconds` from now; a hold of 0 seconds ends it.
    void Arm(int64_t now, int seconds) {
      on = seconds != 0;
      if (on) end = now + int64_t{seconds} * 1000;
    }
    // True while the hold runs; ends it once its time is past.
    bool Runs(int64_t now) {
      if (on && now > end) on = false;
      return on;
    }
  };
  struct Sensor {
    int count = 10;
    uint32_t last = 0;
    uint32_t settled = 0;
    bool fired = false;
  };

  void SwitchOn(OutputTable& table, uint16_t mask, int32_t hold);
  void ReadSensors(std::vector<int>& marks);
  uint16_t SetAlarmOutputs();
  void ThreadMain();

  Clock& clock_;
  AlarmBoard& board_;
  EventMarker& marker_;
  EngineOwner& owner_;

  StoreConfig config_{};
  std::array<MotionZones, kCameras> zones_{};
  std::array<uint8_t, kCameras> nightOn_{}, nightStart_{}, nightEnd_{}, nightSens_{}, daySens_{};
  std::string sound_[2];
  int32_t playKind_[2] = {};
  DioConfig dio_{};
  uint16_t lossOutputs_ = 0;
  uint8_t lossHold_ = 0;
  int rows_ = 60;

  // Per camera, capture thread only.
  struct Grids {
    bool started = false;
    bool toggle = false;
    int64_t next = 0;
    std::array<uint8_t, kSampleBytes> sample[2]{};
    std::array<uint8_t, kSampleBytes> change{}, previous{};
  };
  std::array<Grids, kCameras> grids_{};
  std::array<std::array<uint8_t, kSampleBytes>, kCameras> samples_{};
  std::array<std::atomic<int>, kCameras> level_{};

  std::mutex mu_;  // holds, sensors, outputs, watchdog
  std::array<Hold, kCameras> motionHold_{}, audioHold_{};
  std::array<Sensor, kCameras> sensors_{};
  std::array<std::array<Hold, kCameras>, kCameras> pairHold_{};  // [sensor][camera]
  OutputTable sensorOut_{}, motionOut_{}, audioOut_{};
  int32_t lossCount_ = 0;
  bool lossLatch_ = false;
  bool watchdogOn_ = false;
  uint32_t watchdogArm_ = 0;  // the value the watchdog was enabled with

  std::atomic<bool> videoLoss_{false};
  std::atomic<bool> outputFlag_{false};
  std::atomic<uint16_t> lastWord_{0};

  std::mutex thread_mu_;
  std::condition_variable thread_cv_;
  std::atomic<bool> running_{false};
  bool stop_ = false;  // under thread_mu_
  std::thread thread_;
};

}  // namespace dvr::engine
