#pragma once
// The recorder's work apart from its window: the settings, the engine and the
// boards, starting and stopping the devices, the video-loss check, the USB
// capture box's notices, the live link and the network server, the TV-out
// board and its colour file, the event log, the schedules, the end and the
// teardown in order. No Qt: what is to be shown goes to a RecorderView.
//
// Threads: every public call runs on the owner's thread (the window's, or a
// test's). The engine's threads reach the recorder only as its EngineOwner,
// whose calls hand their notice to Options::post and return at once; the
// notice then runs on the owner's thread. The window's bus endpoint is served
// on a thread of its own: the live link handles the server's messages there,
// and everything else is posted on to the owner's thread the same way.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/backup_wait.h"
#include "app/division.h"
#include "app/end_rules.h"
#include "app/engine_link.h"
#include "app/event_log.h"
#include "app/schedules.h"
#include "app/overlay.h"
#include "instance/single_instance.h"
#include "settings/recorder_settings.h"
#include "audio/live_sound_controls.h"
#include "base/clock.h"
#include "board/director.h"
#include "board/portix_functions.h"
#include "board/tvout_board.h"
#include "bus/bus.h"
#include "engine/device_manager.h"
#include "live/live_link.h"
#include "net/records.h"
#include "process/spawn.h"
#include "settings/setup_store.h"
#include "windows/tvout_colors.h"

namespace dvr::recorder {

// What the recorder shows or asks of its window. Every call comes on the
// owner's thread.
class RecorderView {
 public:
  virtual ~RecorderView() = default;
  // The engine marked an event on a camera 0-15; `mark` is the event kind + 1
  // (2 sensor, 3 motion, 4 audio).
  virtual void OnEventMarked(int camera, int mark) = 0;
  virtual void OnAlarmOutput(bool on) = 0;
  virtual void OnDiskWriting(bool on) = 0;
  // A box was opened; this many boxes of the ring are free.
  virtual void OnFreeBoxes(uint32_t free_boxes) = 0;
  // A camera 0-15 lost its signal or got it back (already logged and told to
  // the server); after the last change of one check, OnSignalsChanged.
  virtual void OnVideoLoss(int camera, bool lost) = 0;
  virtual void OnSignalsChanged() = 0;
  // Audio has started (before video): whether the engine made audio channels.
  virtual void OnAudioStarted(bool channels) = 0;
  // A line of the event log for the list, with its palette colour.
  virtual void OnLogLine(int colour, const std::string& line) = 0;
  // A message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A notice that lets the recorder go on while it shows (the settings
  // brought into range at start).
  virtual void ShowNotice(const std::string& text) { ShowMessage(text); }
  virtual void Beep() = 0;
  // A viewer's PTZ command that the server passed on (WM_REMOTE_PTZ's word).
  virtual void OnRemotePtz(uint32_t command) = 0;
  // A second start asks for the recorder's window.
  virtual void Raise() = 0;
  // The live overlay holds something new to show (a frame was written, or
  // the update thread's step came); one at a time until the view takes it.
  virtual void OnOverlayShow() {}
  // The shutdown window's choice shown (the USB capture box ends the
  // recorder through "Program Exit", 3).
  virtual void ShowShutdownChoice(int choice) = 0;
  // The end: a cancel gives the windows back; an end hides them, then the
  // window is closed (later, never from inside this call's caller).
  virtual void EnableWindows(bool on) = 0;
  virtual void HideWindows() = 0;
  virtual void CloseWindow() = 0;
};

// The message shown when the settings the recorder needs cannot be read.
std::string MissingSettingsText(const std::string& why);
// The notice of the settings brought into range at start.
std::string SettingsChangedText(const std::vector<std::string>& changes);

class CRecorder final : public engine::EngineOwner, public audio::SoundEngine {
 public:
  // Runs `call` later on the owner's thread; safe from any thread.
  using Post = std::function<void(std::function<void()> call)>;
  struct Options {
    std::filesystem::path folder;  // the program's own folder (log texts)
    int languageIndex = 0;
    Clock* clock = nullptr;  // RealClock() when null
    Post post;
    // Installs the machine's devices before the board is searched; the
    // hardware unit's InstallMachineHardware when empty (a test that fits
    // its own simulated devices gives one that does nothing).
    std::function<void()> installDevices;
  };

  CRecorder(RecorderView& view, Options options);
  ~CRecorder() override;
  CRecorder(const CRecorder&) = delete;
  CRecorder& operator=(const CRecorder&) = delete;

  // Loads the settings (a missing one ends towards Setup), creates the engine
  // and finds the board ("Board Not Found", "Board Detail Error"), the TV-out
  // board, opens the window's bus endpoint and starts the event log. False
  // when the recorder cannot run; the end is settled then.
  bool Create();
  // The first tick: audio, video and the server link, then the USB capture
  // box's start. False when the devices did not start (the recorder has ended).
  bool Start();
  // The first tick, after Start: the TV-out board opened, given the division
  // (kind and its start camera), its colours and the overlay.
  void StartTvOutBoard(int division_kind, int start_camera);
  // Every later 200 ms tick: the restart and backup schedules, the video-loss
  // check, the watchdog.
  void Tick();
  // Ends the recorder as the end type says (Part of the end rules: 0 only
  // gives the windows back).
  void End(uint8_t end_type, int auto_excute);
  // The session ends (SIGTERM): end type 3, hand-over 0.
  void OnQueryEndSession();
  // Stops everything in order, once (also run by the destructor).
  void Teardown();

  // What the window shows and acts on.
  SetupRecords& settings() { return settings_; }
  const LiveCameras& cameras() const { return cams_; }
  const RecorderEnd& end() const { return end_; }
  bool usbBox() const { return usbBox_; }
  bool tvOutBoardPresent() const { return tvOut_ != nullptr; }
  board::CTvOutBoard* tvOutBoard() const { return tvOut_.get(); }
  COverlayWnd* overlay() const { return overlay_.get(); }
  engine::CDeviceManager* engine() const { return engine_.get(); }
  // The process's board object (null before Create) and, with the USB capture
  // box, the box library it works over (null otherwise).
  board::CDirector* director() const { return director_; }
  board::PortixFunctions* portix() const;
  bool running() const { return engine_ && engine_->captureRunning(); }
  // The cameras' signal as the last check read it from the engine.
  uint16_t signalMask() const { return lastMask_; }
  bool torn() const { return torn_; }
  // The window's bus endpoint (null without one): its handle is published
  // for a second start; it serves itself on a thread of its own, or, when
  // that thread could not start, its descriptor is watched by the window.
  bus::Endpoint* endpoint() const { return endpoint_.get(); }
  bus::Handle WindowHandle() const { return endpoint_ ? endpoint_->handle() : 0; }

  // Event log: a coded entry (code, number) or a text, on the owner's thread.
  void WriteLog(int code, int number);
  void WriteLogText(const std::string& text);
  // What the user console changed of AccountInfo and CommonInfo, merged over
  // the file as it is now (not the records whole: Setup may have saved
  // meanwhile); the accounts then as the file holds them.
  Status SaveAccounts();
  Status WriteAutoExecute(int value);
  void SetManualRecord(bool on);
  // The division's outputs: the TV output's camera, the overlay's panes, the
  // TV-out board's layout.
  void ShowOnTvOut(int camera);
  void SetOverlayLayout(const std::array<bool, 16>& on_page, int layout, int first, int end);
  void ShowTvOutLayout(int kind, int start_camera);
  // The TV-out board's colour values of a camera 0-15, from the colour file;
  // a value goes to the board (when present) and into the file.
  console::TvOutColours ReadTvOutColors(int camera);
  void ApplyTvOutColor(int kind, int value, int camera);
  void WriteTvOutColor(int kind, int value, int camera);
  // The server's table of connected viewers (bounded wait).
  bool ServerKnown() const { return link_ && link_->server_window() != 0; }
  Status RequestConnList(net::ConnListInfo (&table)[net::kSlotCount]);
  // The instance lock taken for the program that the recorder's end starts
  // (Setup or Search), to be handed to it at its start; null when the end
  // starts none.
  SingleInstance* NextProgramLock();
  // The Search button (hand-over 0, the recorder goes on) and the backup viewer.
  void StartSearch();
  void StartBackupViewer();
  // A notice of the USB capture library (fatal error, time-out, removed, delay).
  void OnPortixNotify(uint32_t code);

  // audio::SoundEngine: the live sound controls' volumes and listening. A
  // live volume set is also kept in the settings file ("LiveVolume").
  int LiveVolume(int camera) override;
  int CaptureVolume(int camera) override;
  void SetLiveStatus(int camera, int on) override;
  void SetLiveVolume(int camera, int value) override;
  void SetCaptureVolume(int camera, int value) override;
  bool audioChannels() const { return engine_ && engine_->audioRunning(); }

  // engine::EngineOwner (any thread: each notice is posted).
  void PostRecordEvent(uint32_t wparam, int64_t lparam) override;
  void Log(int code, int camera) override;
  void ShowMessage(std::string_view text) override;
  void LogText(std::string_view text) override;
  void Trace(std::string_view text) override;

 private:
  void Message(const std::string& text);
  // A hand-over that could not be made: said on screen and in the event log.
  void HandOverRefused(const std::string& why);
  // Takes the instance lock of the program end type 4 or 5 starts, for it.
  // `running`: refused because that program runs already.
  Status ReserveNext(uint8_t end_type, bool* running = nullptr);
  // The scheduled backup, due now or waiting for Search to close.
  void RunBackupSchedule(const SYSTEMTIME& now);
  // A backup wait kept by an earlier recorder goes on here, unless the
  // settings no longer ask for it (then it is said dropped).
  void TakeUpBackupWait();
  // At the end: a wait goes on only past a hand-over that kept it; any other
  // end drops it, said in the event log.
  void DropBackupWaitAtEnd();
  bool CreateEngine();
  void FindTvOutBoard();
  void OpenWindowEndpoint();
  int64_t HandleBusMessage(const bus::BusMessage& m);
  bool StartDevices();
  void StartServerLink();
  void CheckVideoLoss(uint16_t mask);
  void OnMotionLine(int camera_number);
  void ShowLine(int colour, const std::string& line);
  // Runs `call` on the owner's thread unless the recorder is torn down by then.
  void Later(std::function<void()> call);
  std::filesystem::path TvOutColourFile() const;

  RecorderView& view_;
  Options options_;
  Clock* clock_;
  SettingsLocation where_;
  SetupRecords settings_;
  LoadedSettings loaded_;
  LoadedSetup saved_;  // the records as the console last saw them in the file
  RecorderEnd end_;
  LiveCameras cams_;
  bool usbBox_ = false;  // the USB capture box: no schedules, loss check, switching or watchdog
  bool torn_ = false;
  uint16_t lastMask_ = 0;
  RefusedHour backupRefused_;
  // A scheduled backup that came due while Search ran (the hour it came
  // due): done once Search has closed. Whether it was kept in the root for
  // the recorder after a hand-over.
  std::optional<SYSTEMTIME> backupWait_;
  Status backupWaitKept_;
  // The lock taken for the program the end starts, and that program's instance name.
  std::unique_ptr<SingleInstance> nextLock_;
  std::string_view nextName_;

  board::CDirector* director_ = nullptr;  // the process's board object
  std::unique_ptr<DirectoryStorePaths> paths_;
  std::unique_ptr<SettingsRingFile> ring_;
  std::unique_ptr<engine::CDeviceManager> engine_;
  std::unique_ptr<COverlayWnd> overlay_;
  std::unique_ptr<bus::Endpoint> endpoint_;
  std::unique_ptr<live::CLiveLink> link_;
  StartedPrograms started_;  // Search and the backup viewer, reaped once ended
  // The link as the endpoint's thread reaches it: set once the link exists,
  // and the link outlives the endpoint.
  std::atomic<live::CLiveLink*> busLink_{nullptr};
  std::unique_ptr<LiveLinkSink> liveSink_;
  // The TV-out board (null when none was found) and its colour file.
  std::unique_ptr<board::TvOutLibrary> tvLibrary_;
  std::unique_ptr<board::CTvOutBoard> tvOut_;
  console::CIniFile colourIni_;
  std::filesystem::path colourFile_;
  bool tvOverlayStarted_ = false;

  LogTexts texts_;
  std::unique_ptr<CDailyLog> daily_;
  std::unique_ptr<MotionLogger> motion_;

  // The engine's messages during Start, kept to be shown before the start
  // ends (startMessagesLock_ is a leaf: nothing is called while it is held).
  std::mutex startMessagesLock_;
  bool collectStartMessages_ = false;
  std::vector<std::string> startMessages_;
  bool starting_ = false;  // owner's thread only
  std::thread::id owner_ = std::this_thread::get_id();  // the thread that made the recorder
};

}  // namespace dvr::recorder
