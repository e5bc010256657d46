#pragma once
// The search program's playback: the opened box and its play list, the
// grids that follow it, the playback thread that walks the list (play,
// play backward, steps, to the first and the last pictures, pause), the
// pacing of frames by their recorded times on the injectable clock, the
// road to the next hour or box at the end of a list, frame reading and
// decoding, and the panes the frames are drawn into. No Qt: the window
// reaches it through its public calls and sees it through PlaybackView.
//
// Threads and locks:
//   mu_ (the playback lock) guards everything below that is not an atomic:
//       the box, index, counts, play list and grids, the player's decoding
//       state, the panes and the filters. The playback thread holds it for
//       one play-list entry at a time (read, decode, draw) and never across
//       a pacing wait, a Present or a PostNotice, so a long pass lets the
//       window's handlers in between entries. Every public call of the
//       window takes it for the length of the call.
//   wait_mu_ guards the pacing event and the wake flag.
//   Lock order: mu_, then a codec pool slot's lock, then the view's own
//       picture lock; wait_mu_ may be taken while mu_ is held (to wake the
//       thread), never the other way round: the pacing wait holds wait_mu_
//       alone.
// A pane's picture handed to the view with a hold (PaneImage::keep) may be
// read by the window's thread until the view lets it go; meanwhile the
// engine writes that camera's new pictures into a spare (the holds are an
// atomic count, let go with release and checked with acquire).
// Modes, flags, the speed and the camera selection are atomics the window
// writes and the thread reads between entries. The thread never waits for
// the window's thread; Stop() is bounded by the current entry.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_road.h"
#include "base/clock.h"
#include "box_index.h"
#include "button_states.h"
#include "codec_pool.h"
#include "day_search.h"
#include "dib_image.h"
#include "frame_source.h"
#include "pacing.h"
#include "pane_layout.h"
#include "playback_codec.h"
#include "playback_view.h"
#include "search_setup.h"

namespace dvr::search {

// Play modes.
enum PlayMode : int {
  kModeStopped = 0,
  kModePaused = 1,
  kModeFirst = 2,
  kModeStepBack = 3,
  kModeBackward = 4,
  kModePlay = 5,
  kModeStep = 6,
  kModeLast = 7,
};

// Views of the three view buttons.
enum PlayView : int { kViewAll = 0, kViewPictures = 1, kViewSound = 2 };

// The current frame's fields.
struct CurrentFrame {
  uint32_t record = 0;  // IdxEntry index
  int width = 0, height = 0;
  uint32_t dataLength = 0;
  int camera = 0;
  uint8_t events = 0;
  SYSTEMTIME time{};
  std::string title;
  int rate = 0;
};

class CPlaybackEngine {
 public:
  struct Services {
    CSearchSetup& setup;
    Clock& clock;
    CCodecPool& pool;
    FrameSource& source;
    PlaybackView& view;
    LogSink log;
    int language = 0;
    AudioPlayer* audio = nullptr;  // none: playback is silent
  };
  explicit CPlaybackEngine(Services services);
  ~CPlaybackEngine();
  CPlaybackEngine(const CPlaybackEngine&) = delete;
  CPlaybackEngine& operator=(const CPlaybackEngine&) = delete;

  // ---- The thread --------------------------------------------------------
  void Start();
  // Clears the run flag, wakes any wait and joins. True when the thread
  // ended within `timeout_ms`; otherwise says so in the log and waits for
  // the entry it is reading to end.
  bool Stop(int64_t timeout_ms = 10'000);
  bool running() const { return state_ == 1; }
  // One dispatcher step of the current mode; false when there was nothing to do.
  // Only the thread steps while it runs: pacingDeadline() is its one wait's.
  bool PlayStep();
  // Wakes the idle thread (after the window changed the playback state).
  void Wake();
  // The virtual-time deadline of the thread's pacing wait, or -1 while it
  // does not wait (tests drive a virtual clock by it).
  int64_t pacingDeadline() const { return pacingDeadline_; }
  uint64_t shownFrames() const { return shownFrames_; }

  // ---- Shared state (atomics) ---------------------------------------------
  PlaybackState& state() { return state_fields_; }
  const PlaybackState& state() const { return state_fields_; }

  // ---- The window's calls (UI thread; each takes the playback lock) -------
  void SetDay(const SearchDate& date, const CDayList& day_list);
  // Opens the box of a day-list row (the row double-click).
  int OpenRow(int row);
  struct CameraHourResult {
    bool cell = false;           // a light green cell
    bool changed = false;        // camera or hour changed
    bool imageNotFound = false;  // the hour gives no minute
    bool showPlayback = false;   // switch to the playback view
    bool disableTypes = false;
  };
  CameraHourResult CameraHour(int row, int column, int panel);
  // Minute and second grid clicks (only while paused).
  void MinuteClick(int column);
  void SecondClick(int column);
  // Record-type buttons: the box of the row being played is opened again.
  void TypeButton(int type);
  void AllTypesButton();
  const CRecordTypeFilter& filter() const { return filter_; }
  // The all-types state the program starts in.
  void ToggleAllTypes();
  // Runs `f` under the playback lock (the settings and store files read again).
  void RunLocked(const std::function<void()>& f);
  // The back button; `panel` is the panel it returns to.
  void Back(int panel);
  // Button 1000-1007 after the button routine allowed it.
  void PlayButton(int id);
  // Layout buttons: display mode 0-3. True when it changed.
  bool SetLayout(int display_mode);
  void ZoomIn();
  void ZoomOut();
  void DefaultSize();
  // Filter buttons 1018-1021 and undo 1017.
  void Filter(int id);
  void UndoFilter();
  void DropFilters();
  void SetView(int view);
  void SetSlider(int position);  // the speed slider moved (read at the moments playback reads it)
  void ReadSpeedSlider();        // a horizontal scroll message: the speed follows the slider
  void SetMouse(const MouseState& mouse);
  // Draws the current pictures again (the picture area was erased).
  void Redraw();
  // Hands what the window's calls drew to the view.
  void Present();
  void SetCameraEnabled(int camera, bool on);
  bool cameraEnabled(int camera) const { return enabled_[size_t(camera & 15)] != 0; }

  // The sound: a tick of timer 1 or timer 2 (the sound output's service
  // tick), and the end notice of clip `id` (WM_SOUND_DONE).
  void AudioTick(bool timer2);
  void SoundDone(int id);
  // The volume slider moved.
  void VolumeChanged();

  // Takes what changed since the last notice and the state to draw.
  unsigned TakeNotice(PlaybackSnapshot* out);
  void Snapshot(PlaybackSnapshot* out);

  // ---- For tests (read while the thread is idle or stopped) -------------
  const CBoxIndex& index() const { return index_; }
  const FrameCounts& counts() const { return *counts_; }
  const CPlayList& playList() const { return playList_; }
  uint32_t position() const { return position_; }
  int currentMinute() const { return currentMinute_; }
  int chosenHour() const { return chosenHour_; }
  int chosenRow() const { return chosenRow_; }
  int selectedCamera() const { return selectedCamera_; }
  bool boxOpened() const { return boxOpened_; }
  const CurrentFrame& frame() const { return frame_; }
  CPlaybackCodec& codec() { return codec_; }
  Speed speed() const { return {speedSetting_, speedDirection_, speedShift_}; }
  SkipPair skipPair() const { return skip_; }
  int zoom(int camera) const { return zoom_[size_t(camera & 15)]; }
  int firstCamera() const { return firstCamera_; }
  int view() const { return playView_; }
  // The picture last decoded for a camera (rows as its kind gives them), empty when none.
  const DecodedPicture& panePicture(int camera) const { return pictures_[size_t(camera & 15)].picture(); }
  uint32_t paneEntry(int camera) const { return pictures_[size_t(camera & 15)].entry; }
  // A copy of the picture the single pane shows (filtered when filters are
  // in use; rows top-down whatever the decoder gave) with its frame's time,
  // camera and title. False when the selected camera shows none.
  struct ShownPicture {
    std::vector<uint8_t> bgrx;
    int width = 0, height = 0;
    SYSTEMTIME time{};
    int camera = 0;
    std::string title;
  };
  bool CurrentPicture(ShownPicture* out);
  std::mutex& mutex() { return mu_; }
  const CAudioRoad& audio() const { return audio_; }

 private:
  struct PaceOrder {
    bool setClock = false;
    int wait = 0;
    uint64_t epoch = 0;
  };
  // A pane's picture. The view may hold it past DrawPane (PaneImage::keep);
  // while held it is only read, and new pictures go into another buffer.
  struct PaneBuffer {
    DecodedPicture picture;
    std::atomic<int> holds{0};
    bool free() const { return holds.load(std::memory_order_acquire) == 0; }
  };
  struct PanePicture {
    std::shared_ptr<PaneBuffer> buffer = std::make_shared<PaneBuffer>();
    const DecodedPicture& picture() const { return buffer->picture; }  // rows as the decoder gave them
    uint64_t generation = 0;  // list it came from
    uint32_t entry = 0;       // play-list index
    SYSTEMTIME time{};
    std::string title;
    bool valid = false;
  };
  using Lock = std::unique_lock<std::mutex>;

  // Thread.
  void Run();
  void IdleWait();
  // Hands what was drawn to the window, paces, sets the pacing clock.
  void Finish(Lock& lk, const PaceOrder& order);
  bool PacingWait(int ms);
  void Notice(unsigned parts);
  // Asks the window for the notices pending (without the playback lock).
  void PostNotices();
  // The window's calls take the lock through WindowLock; the walks step
  // aside between entries while a window call waits for it.
  Lock WindowLock();
  void YieldToWindow(Lock& lk);
  void SnapshotLocked(PlaybackSnapshot* out) const;

  // Walks (playback_walks.cpp).
  void PlayForward();
  void PlayBackward();
  void ShowFirstPictures();
  void ShowLastPictures();
  bool ServeRefresh();
  void RefreshPanes(Lock& lk);
  // The end of the list: true when the walk starts again on a new list.
  bool EndOfList();
  void FollowEntryMinute(uint32_t at);
  void AfterPass();
  void ChooseSkipPair();
  // Whether entry `at` is a frame the player takes (outside input is passed over).
  bool EntryValid(uint32_t at) const;
  // Whether a pane of the current layout shows `camera`.
  bool Visible(int camera) const;
  void ReadSlider();
  std::array<uint8_t, kStoreCameras> DoneFromStart() const;
  bool GroupDone(const std::array<uint8_t, kStoreCameras>& done, bool enabled_only) const;

  // The opened box (playback_session.cpp).
  int OpenImageBox(int row);
  void BuildPlayList();
  void SetStartPosition(int mode);
  bool ShowMinutes(bool select);
  void ShowSeconds(int minute, bool select_last);
  void SelectMinute(int minute, bool clear_old);
  void SelectSecond(int second);
  void ClearMinuteGrids();
  void RefreshHourGrid();
  void ResetPacing();
  // Whether the index read for `row` begins with the frame the day list
  // shows as the row's start: the box still holds that row's recording.
  bool HoldsRowRecording(int row) const;
  // A read found the box being played recorded over (CPlaybackCodec::
  // recordedOver): its index, counts and list go, the panes let its
  // pictures go, and the window is told. True when there was one. Called
  // where no walk holds an entry of the list.
  bool TakeRecordedOver();
  void ForgetRecording(int row);
  // The window says once per row that its recording is gone, or that its
  // box cannot be read and why.
  void TellRecordedOver(int row);
  void TellUnreadable(int row, const std::string& why);
  BoxListEntry RowBox(int row) const;
  PlayContext Context() const;
  std::array<uint8_t, kStoreCameras> Enabled() const;

  // Frames (playback_frames.cpp).
  int LoadFrame(uint32_t at, PaceOrder* pace);
  void TakeEntry(uint32_t at);
  void ShowCurrentFrame(uint32_t at);
  // The frame labels follow the frame just shown; the lamps only when it is the selected pane's.
  void FollowFrameLabels();
  bool DecodeFrame(uint32_t at);
  void SeekNextKeyFrame(PaceOrder* pace);
  int ShowBackward(uint32_t at, int camera, PaceOrder* pace);
  void ShowGroupPicture(uint32_t at, int camera, const DecodedPicture& picture, PaceOrder* pace);
  PaceOrder WaitFrameTime(uint32_t at, bool forward);

  // Display (playback_display.cpp).
  // Where the next picture of `camera` may be written: its pane's buffer when
  // the view holds none of it, else a spare; UsePaneBuffer makes a written
  // spare the pane's.
  PaneBuffer& FreePaneBuffer(int camera);
  void UsePaneBuffer(int camera, PaneBuffer& written);
  // The pane picture of `camera` becomes a copy of `picture` (KeepPicture),
  // or the one just decoded for it (KeptPicture).
  void KeepPicture(int camera, uint32_t at, const DecodedPicture& picture);
  void KeptPicture(int camera, uint32_t at);
  void DrawPane(int camera);
  void RedrawPanes();
  void MoveGroupTo(int camera);
  void UpdateZoomButtons();

  CSearchSetup& setup_;
  Clock& clock_;
  CCodecPool& pool_;
  PlaybackView& view_;
  LogSink log_;
  const int language_;

  // Atomics the window writes and the thread reads.
  PlaybackState state_fields_;
  std::atomic<int> resume_{0};
  std::atomic<int> stepRequest_{0};
  std::atomic<int> refreshRequest_{0};
  std::atomic<int> gridRefresh_{0};
  std::atomic<int> slider_{2};
  std::atomic<int> speedSetting_{0}, speedDirection_{0}, speedShift_{0};
  std::atomic<int> selectedCamera_{0};
  std::atomic<int> playView_{kViewAll};
  std::atomic<bool> stopRequested_{false};
  std::atomic<int> windowWaiting_{0};
  std::atomic<bool> posted_{false};
  std::array<std::atomic<uint8_t>, kStoreCameras> enabled_;
  std::array<std::atomic<uint8_t>, kStoreCameras> paneRestart_;
  std::atomic<uint64_t> sceneVersion_{1};
  std::atomic<unsigned> pending_{0};
  std::atomic<int64_t> pacingDeadline_{-1};
  std::atomic<uint64_t> shownFrames_{0};

  // Thread.
  std::thread thread_;
  std::atomic<bool> run_{false};
  std::atomic<int> state_{0};  // 0 new, 1 running, 2 ended
  std::mutex wait_mu_;
  std::condition_variable wait_cv_;
  bool paceSignal_ = false;  // the pacing event (auto-reset)
  bool wake_ = false;
  uint64_t served_ = 0;      // scene version modes 2 and 7 last showed

  // ---- Guarded by mu_ ----
  mutable std::mutex mu_;
  SearchDate date_;
  std::vector<DayListEntry> rows_;
  std::vector<uint8_t> rowTold_;  // per row: the window was told its recording is gone or unreadable
  int unreadableRow_ = -1;        // the row last found unreadable, and why
  std::string unreadable_;
  CBoxIndex index_;
  std::unique_ptr<FrameCounts> counts_;
  CPlayList playList_;
  CRecordTypeFilter filter_;
  uint64_t generation_ = 1;  // of the list and box
  std::array<std::array<uint8_t, kHours>, kStoreCameras> hourShown_{};
  std::array<uint8_t, 60> minuteFlags_{}, secondFlags_{};
  std::array<uint32_t, 60> minuteColor_{}, secondColor_{};
  int selectedMinute_ = 60, selectedSecond_ = 60;
  int currentMinute_ = 0;
  int chosenHour_ = 0;
  int chosenRow_ = 0;
  uint32_t position_ = 0;
  bool boxOpened_ = false;
  bool lastOpenRead_ = false;
  // The row being played was found recorded over, or its box lost the
  // pictures it listed: the road at the end of its list stops at it, so no
  // other box's pictures follow under it. Cleared when a row is opened.
  bool playedRowGone_ = false;
  bool startPositionRequest_ = false;

  // Player.
  CPlaybackCodec codec_;
  CurrentFrame frame_;
  bool haveFrame_ = false;
  int64_t lastRecord_ = -1;
  BoxListEntry lastBox_ = 0;
  BoxListEntry shownBox_ = 0;
  std::vector<uint8_t> compressed_;
  DecodedPicture decoded_;  // a picture decoded and not shown (backward play keeps the panes)
  uint32_t returnPosition_ = 0;
  SkipPair skip_;
  std::array<std::array<int, kStoreCameras>, 2> skipCounter_{};
  int rate_ = 0;
  // Pacing.
  int64_t pacingClock_ = 0;
  bool pacingReset_ = true;
  uint64_t pacingEpoch_ = 0;
  int framesInSecond_ = 0;
  int frameWait_ = 0;
  uint64_t secondKey_ = 0, cameraKey_ = 0;
  // Sound.
  CAudioRoad audio_;
  AudioFrame AudioFrameOf() const;

  // Display.
  std::array<PanePicture, kStoreCameras> pictures_;
  std::array<std::shared_ptr<PaneBuffer>, kStoreCameras> spares_;
  std::array<CDisplayPane, kStoreCameras> panes_;
  std::array<int, kStoreCameras> zoom_{};
  std::array<int, 4> groupShown_{};
  int firstCamera_ = 0;
  MouseState mouse_;
  FirstCut firstCut_;
  PixSize lastDisplaySize_;
  bool layoutRefresh_ = false;
  CFilterSteps filters_;
  std::vector<uint8_t> filtered_;
  bool drew_ = false;  // something was drawn since the last Present
  bool haveLabel_ = false;
  SYSTEMTIME labelTime_{};
  uint8_t labelEvents_ = 0;
  bool zoomIn_ = false, zoomOut_ = false, defaultSize_ = false;
};

}  // namespace dvr::search
