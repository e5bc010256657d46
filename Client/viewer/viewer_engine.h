#pragma once
// The viewer's engine: its connections to up to 64 servers (an image and an
// audio connection each), the login, the command senders driven by each
// server's request states, the replies and data messages, the live frames
// decoded and drawn into the panes with their captions and marks, PTZ
// commands, video loss and alarm notices into the event log and the alarm
// sound. It keeps no window: it draws and asks through the model's
// ViewerView and runs on one event loop.
//
// Threads: everything runs on the user-interface thread but remote search's
// frame wait and playout threads (remote_playout.h), the one-second audio
// timer thread and the dial-up link's reader (dialup_link.h), which only
// post to it.
// Locks, in this order: drawLock_ (decoding and drawing, the panes the
// playout reads), audioLock_ (the audio timeline and the sound device),
// the local recorder's own lock (the recording files), then the frame
// queue's own lock and the video area's buffer lock. No
// thread is stopped by one that holds a lock the stopped thread takes: the
// user-interface thread stops the playout holding none, and the audio timer
// is stopped holding no audioLock_. The sound device is deleted only after
// its timer has stopped. The alarm sound thread only plays. The senders and
// the message handlers are never called under drawLock_: the senders take
// it (a playback request empties the queue), and so does the drawing of a
// live frame.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "net/net_reader.h"
#include "viewer/alarm_sound.h"
#include "viewer/audio_timeline.h"
#include "viewer/sound_output.h"
#include "viewer/client_event_log.h"
#include "viewer/client_socket.h"
#include "viewer/decoder_pool.h"
#include "viewer/dialup_link.h"
#include "viewer/event_loop.h"
#include "viewer/frame_queue.h"
#include "viewer/local_recorder.h"
#include "viewer/log_setup.h"
#include "viewer/playout_pacing.h"
#include "viewer/record_list.h"
#include "viewer/remote_playout.h"
#include "viewer/site_lists.h"
#include "viewer/viewer_model.h"

namespace dvr::client {

// Texts of the login refusals and the LAN site dialog's checks.
inline constexpr const char* kPolyClient = "PolyClient";
inline constexpr const char* kWrongLogin = "Incorrect ID or Password";
inline constexpr const char* kHostNotFound = "The host name cannot be found";
// A record played that no longer holds anything to show: its box was
// recorded over since the list was sent (Search says the same).
inline constexpr const char* kImageNotFound = "Image Not Found.";
// String 8 of the program's string table, by language index.
std::string AlreadyConnectedText(int languageIndex);
// The date caption of a pane by language index.
std::string PaneStampText(int languageIndex, const SYSTEMTIME& t);

class CViewerEngine {
 public:
  CViewerEngine(CViewerModel& model, ViewerView& view, IEventLoop& loop, Clock& clock);
  ~CViewerEngine();
  CViewerEngine(const CViewerEngine&) = delete;
  CViewerEngine& operator=(const CViewerEngine&) = delete;

  void SetLanguage(int index) { language_ = index; }
  void SetLogSettings(const LogSettings* s) { log_ = s ? s : &noLog_; }
  const LogSettings& logSettings() const { return *log_; }
  void SetLogTexts(std::vector<std::string> texts) { eventLog_.SetTexts(std::move(texts)); }
  void SetAlarmSound(CAlarmSound* sound) { alarm_ = sound; }
  void SetResolver(HostResolver r) { resolve_ = std::move(r); }
  // The sound card of network sound (made when sound first plays), and the
  // two 15 MB stores of the audio timeline (kept by the caller).
  using MakeSoundSystem = std::function<std::unique_ptr<sound::SoundSystem>()>;
  void SetSoundSystem(MakeSoundSystem make) { makeSound_ = std::move(make); }
  void SetAudioStores(uint8_t* store0, uint8_t* store1);
  // The backup viewer runs: the sound played is silence.
  void SetViewerRunning(bool on) { viewerRunning_ = on; }

  // --- The selected site --------------------------------------------------------
  SelectedSite& site() { return site_; }
  // Loads a stored site of the kind into the selected site (its host looked
  // up) and hides the connection information. A LAN host name that no
  // lookup finds is said.
  bool ApplySiteSelection(const SiteLists& sites, int kind, int index);

  // --- Connections ----------------------------------------------------------------
  // Connects the selected site; `pending` is 1 once both connects are under
  // way. A table of 64 servers in use refuses with a message.
  void ConnectServer(int siteRow, int* pending);
  // Gives up the connects under way (the connection notice's Close): their
  // servers are let go and their sites shown as not connected.
  void CancelConnect();
  // Every index outside 0-63 means every server.
  void DisconnectServer(int index);
  void CloseImageConnection(bool report, int error, int index);
  void CloseAudioConnection(bool report, int error, int index);
  void UpdateConnectionStatus(bool closed);
  // The loop's readiness of a socket.
  void OnReadable(int fd);
  void OnWritable(int fd);
  // EXIT: a logout header on every image connection, then every server is
  // disconnected.
  void OnExit();
  bool connected(int index, bool audio) const;

  // --- The dial-up link (server index 0, a record without sockets) ----------------
  // Opens the port of the selected site, sends the initialisation command
  // and dials; false when the port could not be opened or a write failed.
  bool DialModem();
  // The request of `m_modemRequest` queued and sent.
  void SendModemCommand();
  bool dialupActive() const { return dial_ && dial_->open(); }
  bool dialupLoggedIn() const { return dialUp_.load(); }
  const CDialupLink* dialLink() const { return dial_.get(); }
  // Modem words seen and transfers dropped on the current call (tests).
  const std::vector<int>& modemWords() const { return modemWords_; }
  int brokenTransfers() const { return brokenTransfers_; }

  // --- Command senders --------------------------------------------------------------
  void SendCommands() { SendImageCommands(); }
  void SendAudioCommandsLan() {
    if (model_.connKind == kConnLan) SendAudioCommands();
  }
  void SendImageCommands();
  void SendAudioCommands();
  // Live view (0) or remote search (2): every server's request states, sent.
  void ResetRequestStates(int mode);
  void OnMonitoring();
  // Live view of every server again: the search's threads end, the live
  // panes come back and live requests go out.
  void EnterLiveView();
  // The view mode (live view or remote search) stopped, its threads ended
  // and its queue emptied, and started again around changes.
  void PauseView();
  void ResumeView();
  // The view restarted (the playout's end of a record).
  void OnRestartView();

  // --- Local recording -----------------------------------------------------------------
  CLocalRecorder& recorder() { return recorder_; }
  // The timer's rotation: an ended recording closed at a new minute of the
  // played frames.
  void RotateRecordFiles();

  // --- Network sound -------------------------------------------------------------------
  void StopAudioTimer();
  void StopAudioPlayback();
  // WM_AUDIO_STOP: the timer, then the device.
  void OnStopAudio();
  bool soundActive() const;
  bool audioTimerRunning() const;
  // Blocks (and end marks) the timeline holds.
  uint32_t audioBlocksStored() const;

  // --- Remote search ------------------------------------------------------------------
  // "Server" of the search choice: the record lists asked for (only with a
  // server connected); then only the current server is addressed.
  void EnterRemoteSearch();
  void FillRecordList();
  // A row of the current server's list played from its start (paused at
  // frame 0 until Play).
  void StartRemotePlayback(int row, bool fromPlaybackDialog, int server);
  void SendPlaybackControl(uint8_t code, uint32_t position, int server);
  // The end of a record (flag 0: the next row follows) or VIEW LIST (1).
  void OnPlaybackNotice(int flag, int server);
  // The playback controls: Play/Stop, the slider let go, VIEW LIST.
  void OnPlay();
  void OnSliderReleased(uint32_t position);
  void OnViewList();
  bool playing() const { return playing_; }
  // The server told of the record's end; the playout moves on once the queue is empty.
  bool playbackEnded() const { return playbackEnded_.load() != 0; }
  uint32_t playbackPosition() const { return position_; }
  uint32_t frameCount() const { return frameCount_; }
  int currentRow() const { return currentRow_; }
  uint32_t recordIndex() const { return recordIndex_; }
  const CRecordList* recordList(int server) const;
  bool playoutRunning() const { return threads_.playoutExists(); }
  // What an image connection reads waits aside: the queue is full.
  bool readsHeld() const { return held_.load(); }
  // What waits aside reached its bound: the image connection is not read.
  bool readsPaused(int server) const { return image_[size_t(server)].readsPaused; }
  // Times that began, however briefly (tests).
  size_t holds() const { return holds_; }
  bool frameWaitRunning() const { return threads_.frameWaitRunning(); }
  // Frames the playout took from the queue, and their cameras and index
  // entries in order (tests).
  int recordedFramesPlayed() const { return recordedDrawn_.load(); }
  std::vector<std::pair<int, uint32_t>> DrawnRecords() const;

  // --- PTZ ----------------------------------------------------------------------------
  // The hold buttons' press and release (WM_USER+110 of a notify button).
  void OnPtzButton(int controlId, uint32_t lparam);
  // The on/off buttons (0 auto pan, 1 light, 2 power): the new state.
  int OnPtzToggle(int index);
  void SendPtzCommand(int code, int press);
  void PtzCameraUp();
  void PtzCameraDown();
  int ptzCamera() const { return ptzCamera_; }
  uint16_t ptzCode() const { return ptzCode_; }
  uint16_t ptzPress() const { return ptzPress_; }

  // --- Frames ---------------------------------------------------------------------------
  // Takes the head of the queue and shows it (under the drawing lock).
  void DrawNextFrame(int server);
  // The same, handing back the frame drawn (or dropped); null when none was taken.
  std::unique_ptr<FrameItem> DrawFront(int server);
  CFrameQueue& queue() { return queue_; }
  std::mutex& drawLock() { return drawLock_; }
  bool frameDrawn() const { return frameDrawn_; }
  int lastDrawnServer() const { return lastDrawnServer_; }
  bool IsLiveServer(int server) const;
  uint8_t audioCamera(int server, int camera) const { return audioCameras_[static_cast<size_t>(server * 16 + camera)]; }
  const CDecoderPool& decoders() const { return decoders_; }
  // One decoded picture of every stream is at most 720 x 576 x 4 bytes.
  static constexpr size_t kDecodeBytes = 720 * 576 * 4;
  int framesDrawn() const { return framesDrawn_; }
  // Pictures drawn into one pane since the start.
  int paneFramesDrawn(int pane) const { return pane >= 0 && pane < kPaneCount ? paneFramesDrawn_[size_t(pane)] : 0; }

 private:
  struct Conn {
    std::unique_ptr<ClientSocket> socket;
    bool watchedWrite = false;
    // The queue of recorded frames is full: what the image connection reads
    // waits here, in order, and is acted on once the queue has room.
    bool held = false;
    std::deque<net::NetReader::Message> waiting;
    size_t waitingBytes = 0;
    // What waits reached its bound: the connection is not read (the server
    // waits) until half of it has been acted on.
    bool readsPaused = false;
    // The server seems to have gone (its audio connection closed): read on
    // past the bound, to hear whether it closed this one too (its close
    // comes behind what it sent before).
    bool lookingForClose = false;
  };
  Conn* Find(int fd, int* server, bool* audio);
  Conn& ConnOf(int server, bool audio) { return (audio ? audio_ : image_)[static_cast<size_t>(server)]; }
  void Watch(Conn& c);
  void DropSocket(Conn& c);
  // What a connection read: acted on, or kept aside behind what waits.
  void TakeMessages(int server, bool audio, std::vector<net::NetReader::Message>& msgs, ClientSocket* socket);
  // Back-pressure on a server's recorded frames: while the queue is full,
  // what its image connection reads waits aside (the connection is read on,
  // so a close is heard at once); once the playout has taken half the
  // queue, what waits is acted on. Past the bound of what waits, the
  // connection is not read until half of that was acted on; a close is then
  // looked for as the playout takes frames. Nothing received is dropped.
  void HoldWhenFull(int server);
  // The hold ends; what waits is acted on later, holding no lock.
  void ReleaseHeld();
  void ActOnWaiting();
  void PauseReads(Conn& c, bool paused);
  void OnPlayoutTook();
  // A server went, as far as can be told: its audio connection closed or
  // broke. While its image connection is not read, the server is let go at
  // once or that connection is read on to hear its close; while it is read,
  // that is remembered for when it would stop being read.
  void LookForClose(int server);
  void ClearServerPanes(int index);
  // A server record made for a new connection: nothing is known of its
  // recordings yet.
  ServerRecord* AddServerRecord(int index);
  // A connect that failed or was given up: nothing of the server is left.
  void AbandonConnect(int server, int error);
  void DeleteRecordWhenClosed(int index);
  // Acts on the messages in order; on the image connection it stops where
  // the queue of recorded frames became full. How many were acted on.
  size_t HandleMessages(int server, bool audio, std::vector<net::NetReader::Message>& msgs, ClientSocket* socket);
  // After a failed send: what the server sent before it closed (a login
  // refusal, say) is read and acted on; true when that closed the connection.
  bool ActOnWhatArrived(int server, bool audio);

  // Image connection messages.
  void OnImageCommand(int server, const net::NetHeader& h);
  void OnImageData(int server, net::NetReader::Message& m);
  void OnLoginReply(int server, const net::NetHeader& h);
  void OnNames(int server, const std::vector<uint8_t>& payload);
  void OnVideoLoss(int server, const std::vector<uint8_t>& payload);
  // Takes the frame's bytes out of `m`.
  void OnLiveFrame(int server, net::NetReader::Message& m);
  // Audio connection messages.
  void OnAudioCommand(int server, const net::NetHeader& h);
  void OnAudioData(int server, const net::NetReader::Message& m);
  void OnAlarmNotice(int server, const std::vector<uint8_t>& payload);

  // `live`: a live frame, whose event kind tells what the recorder does now.
  void QueueFrame(std::vector<uint8_t>&& data, bool live);
  // The dial-up link's events, on the user-interface thread.
  void ConnectDialup();
  void OnDialReply(uint64_t call, const ModemReply& r);
  void OnDialCarrier(uint64_t call, bool up);
  void OnDialFrame(const ModemReply& r);
  void OnDialIndexList(const std::vector<uint8_t>& data);
  // Sends the close request (when asked) and hangs up; server 0 goes.
  void HangUp(bool sendClose);
  // Remote search.
  void OnRecordData(int server, net::NetReader::Message& m);
  void OnPlaybackEnd(const net::NetHeader& h);
  void DecideBuffering();
  bool HeadIsKeyFrame();
  int32_t PlayoutStep();
  int32_t ComputePlayoutDelay();
  bool NoAudioSync() const;
  // Posted by the playout when a record ran out, with the playback
  // generation it ran out in.
  void OnPlayedToEnd(uint32_t generation);
  // Posted when the server ends a record as recorded over, or a record
  // played from its start ended before any frame of it came: it is said and
  // the list shows again, what is queued of it unplayed.
  void OnRecordGone(uint32_t generation);
  // The panes (0), the playback controls (1) or the record list (2); the
  // progress box goes with the playback controls.
  void ShowChildPanel(int kind);
  // The progress box, shown while a record plays.
  void DrawProgress(uint64_t value, int mode, uint64_t total);
  void HideProgress();
  // Under drawLock_: an end told of before, whether still unplayed or its
  // notice on the way to the user-interface thread, no longer holds.
  void ForgetPlayedEnd();
  void ClearFrameQueue();
  // Network sound.
  void StoreAudioBlock(uint32_t sub, int server, const net::NetHeader& h, const std::vector<uint8_t>& payload);
  bool CheckAudioStart(int server);
  void StartAudioIfReady(int server);
  void StartSinglePaneAudio();
  int SinglePaneAudioRate() const;  // under audioLock_
  bool StartAudioPlayback(int rateIndex);
  void StartAudioTimer();
  void AudioTimerTick();
  void SendAudioStart(int server);
  // Under audioLock_.
  bool TakeAudioBlockLocked();
  void FeedSoundBlockLocked();
  void PostSoundError(int code);
  void RecordFrame(int pane, int server, const FrameItem& item);
  void RecordAudioBlockLocked();
  void DecodeAndShow(const FrameItem& item, int server);
  // Whether the picture goes into its pane alone, drawn there from the
  // decoder's planes.
  bool DrawsStraightFromPlanes(const FrameInfo& f, int pane, int server, bool shown);
  // `drawn`: the picture is in its pane already.
  void ShowDecodedFrame(int width, int height, bool bottomUp, int camera, int pane, int server, bool shown,
                        bool drawn);
  void LogEvent(int server, int camera, int code, const SYSTEMTIME& t);
  void SoundAlarm();
  void DrawEventMark(int pane, int mark);
  void DrawRecordMark(int pane);
  int FirstPaneShowing(int server, int camera) const;
  void RemoveDecoders(int server);

  CViewerModel& model_;
  ViewerView& view_;
  IEventLoop& loop_;
  Clock& clock_;
  int language_ = 0;
  const LogSettings* log_ = nullptr;
  LogSettings noLog_;
  CAlarmSound* alarm_ = nullptr;
  HostResolver resolve_ = &ResolveIpv4;
  SelectedSite site_;

  std::array<Conn, kServerCount> image_, audio_;
  ClientSocket* handling_ = nullptr;  // whose messages HandleMessages acts on
  bool disconnecting_ = false;        // DisconnectServer closes its connections
  std::array<uint8_t, kServerCount * kCameraCount> audioCameras_{};

  // Frames.
  std::mutex drawLock_;  // decoding and drawing; taken before the queue's lock
  CFrameQueue queue_;
  ReceivedHeader received_;
  uint8_t eventKind_ = 0;  // of the last frame parsed, given to the frame queued
  // The last queued frame, to tell a repeat of it.
  int64_t lastQueuedStamp_ = 0;
  int lastQueuedCamera_ = -1;
  std::vector<uint8_t> lastQueuedBytes_;
  int lastBroughtForward_ = -1;
  SYSTEMTIME currentStamp_{};
  // The date caption last written, and the second and language it is of
  // (under drawLock_).
  std::string stampText_;
  SYSTEMTIME stampTextOf_{};
  int stampTextLanguage_ = -1;
  CDecoderPool decoders_;
  std::vector<uint8_t> decodeBuffer_;
  bool frameDrawn_ = false;
  int framesDrawn_ = 0;
  std::array<int, kPaneCount> paneFramesDrawn_{};
  int lastDrawnServer_ = -1;
  int recordingImage_ = -1;
  // The recording indicator image asked for last, by any thread: the
  // local recorder asks for one with every frame, and a post to the
  // user-interface thread goes out only when that changes it.
  std::atomic<int> indicatorAsked_{-1};
  // Per server and per camera: a manual or schedule recording was logged as
  // started (under drawLock_).
  std::array<uint8_t, kServerCount> manualFlag_{};
  std::array<uint8_t, kServerCount * kCameraCount> scheduleFlag_{};
  ClientEventLog eventLog_;

  // PTZ.
  int ptzCamera_ = 1;
  uint16_t ptzCode_ = 0, ptzPress_ = 0;
  std::array<uint8_t, 3> ptzToggle_{};

  // Remote search: the view mode, the record lists by server, the playback
  // request and the playback controls' state, the two threads.
  bool remoteMode_ = false;
  std::map<int, CRecordList> recordLists_;
  uint8_t playCode_ = 0;
  uint32_t seekPosition_ = 0, recordIndex_ = 0, frameCount_ = 0;
  int currentRow_ = -1;
  bool playbackPending_ = false;
  bool playing_ = false;
  uint32_t position_ = 0;
  bool panesForPlayback_ = false;  // the live panes are saved
  // The position the last PLAY_START asked for, and the recorded frames
  // that came since.
  uint32_t playFrom_ = 0;
  uint32_t framesOfPlay_ = 0;
  // The end the server answers the play asked for last with: PLAY_END, or
  // PLAY_END_POS for a play restarted from the last frame drawn. Each is
  // acted on as the record's end.
  uint32_t awaitedEnd_ = net::PLAY_END;
  bool progressShown_ = false;
  std::atomic<uint8_t> playbackEnded_{0};
  // Bumped under drawLock_ by every Play, Stop, new row and change of view
  // mode: an end notice posted under an older value is stale.
  std::atomic<uint32_t> playGeneration_{0};
  std::atomic<bool> viewStopped_{false};
  std::atomic<uint8_t> receivedAudio_{0};
  std::atomic<int> recordedDrawn_{0};
  // Some connection's messages are held (the playout reads it), and the
  // playout's word of its progress is on its way to the user-interface thread.
  std::atomic<bool> held_{false};
  size_t holds_ = 0;
  std::atomic<bool> tookPosted_{false};
  mutable std::mutex drawnLock_;
  std::vector<std::pair<int, uint32_t>> drawnRecords_;
  CBuffering buffering_;
  CPlayoutPacing pacing_;  // under drawLock_
  // Network sound.
  mutable std::mutex audioLock_;
  std::unique_ptr<CAudioTimeline> timeline_;  // under audioLock_
  std::unique_ptr<CSoundDevice> device_;      // under audioLock_
  bool soundActive_ = false;                  // under audioLock_
  int deviceUsable_ = 1;                      // under audioLock_
  int underruns_ = 0;                         // under audioLock_
  std::unique_ptr<sound::SoundSystem> soundSystem_;
  MakeSoundSystem makeSound_;
  std::atomic<bool> viewerRunning_{false};
  uint8_t liveBlockCounter_ = 0;
  std::array<uint8_t, kPaneCount> paneAudio_{}, paneRate_{};  // under audioLock_
  // The one-second timer.
  mutable std::mutex timerMu_;
  std::mutex timerJoin_;
  std::condition_variable timerWake_;
  std::thread timer_;
  bool timerStop_ = false;
  std::atomic<bool> soundPlaying_{false};

  // Local recording (its own lock, taken after drawLock_ and audioLock_).
  CLocalRecorder recorder_;

  CPlayoutThreads threads_;

  // The dial-up link; made at the first dial. dialUp_: logged in, server 0
  // is live (the playout reads it).
  std::unique_ptr<CDialupLink> dial_;
  std::atomic<bool> dialRecord_{false};  // server 0 is the dial-up record (the playout reads it)
  std::atomic<bool> dialUp_{false};
  std::vector<int> modemWords_;
  int brokenTransfers_ = 0;
};

}  // namespace dvr::client
