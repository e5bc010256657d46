#pragma once
// What the recording engine tells its owner (the recorder's console). Every
// call is a queued notice: it may come from any engine thread and must return
// at once; the owner handles it later on its own thread. A test owner simply
// collects them.
#include <cstdint>
#include <string>
#include <string_view>

namespace dvr::engine {

// Window message that carries the engine's notices to the main window.
inline constexpr uint32_t WM_RECORD_EVENT = 1184;

// wParam values of WM_RECORD_EVENT (kind x 256 + camera).
inline constexpr uint32_t kNoticeEventMarked = 256;   // + camera; lParam event kind + 1
inline constexpr uint32_t kNoticeAlarmFlag = 512;     // lParam: an alarm output is on
inline constexpr uint32_t kNoticeWriting = 1024;      // + camera; lParam 1 start, 0 done
inline constexpr uint32_t kNoticeBoxOpened = 1280;    // lParam: free boxes
inline constexpr uint32_t kNoticeFrame = 1536;        // + camera (not posted: the console shows nothing)

// Event log codes the engine issues (with camera + 1).
inline constexpr int kLogSensor = 101;
inline constexpr int kLogMotion = 102;
inline constexpr int kLogAudio = 103;
inline constexpr int kLogIntervalOn = 107;
inline constexpr int kLogIntervalOff = 108;

class EngineOwner {
 public:
  virtual ~EngineOwner() = default;
  // WM_RECORD_EVENT (posted).
  virtual void PostRecordEvent(uint32_t wparam, int64_t lparam) = 0;
  // An event-log entry: code and camera number 1-16 (0 when none).
  virtual void Log(int code, int camera) = 0;
  // A failure the user must see (the console shows it in a message box and
  // writes it to the event log).
  virtual void ShowMessage(std::string_view text) = 0;
  // A failure written to the event log as text.
  virtual void LogText(std::string_view /*text*/) {}
  // Alarm sounds: a sound file played asynchronously, or a short beep.
  virtual void PlaySoundFile(const std::string& /*path*/) {}
  virtual void Beep(int /*hz*/, int /*ms*/) {}
  // Diagnostic line (debugger output).
  virtual void Trace(std::string_view /*text*/) {}
};

}  // namespace dvr::engine
