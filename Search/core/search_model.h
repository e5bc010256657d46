#pragma once
// The search window's logic, apart from its widgets: the start-up data, the
// panels (calendar, result list, picture area), the calendar and day search,
// the opened box with its counts, grids and play list, the record-type
// filter, the button states, the backup hand-off, closing the recorder, the
// automatic backup and the end of the program.
//
// Everything here runs on the user-interface thread. The widgets call the
// handlers and redraw from the state; the model tells them what changed and
// asks for message boxes through SearchView. Waits (the recorder closing, the
// end of an automatic backup) are polled from the window's timer: Poll().
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_handoff.h"
#include "base/clock.h"
#include "box_index.h"
#include "button_states.h"
#include "day_search.h"
#include "month_calendar.h"
#include "playback_engine.h"
#include "recorder_closer.h"
#include "search_ids.h"
#include "search_setup.h"

namespace dvr::search {

enum class MessageIcon { kError, kExclamation, kInformation };

// What the model needs of its window.
class SearchView {
 public:
  // Parts of the window to draw again.
  enum Part : unsigned {
    kControls = 1u << 0,     // enabled and shown states, button looks
    kCalendar = 1u << 1,     // day cells, month label
    kResultList = 1u << 2,   // rows and their selection
    kHourGrid = 1u << 3,
    kMinuteGrids = 1u << 4,  // minute and second grids
    kPopup = 1u << 5,        // the waiting text
    kPicture = 1u << 6,
    kLabels = 1u << 7,       // the frame's date and time, the event pictures
    kAll = 0xFFFFFFFFu,
  };
  virtual ~SearchView() = default;
  virtual void Message(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
  virtual void Changed(unsigned parts) = 0;
  virtual void SetWaitCursor(bool on) = 0;
  // Ends the window's run: 1 OK, 2 Cancel.
  virtual void EndDialog(int result) = 0;
  // A line for the program's error output.
  virtual void Log(const std::string& text) = 0;
};

// The day cells' client size.
inline constexpr int kDayCellsWidth = 714, kDayCellsHeight = 520;

class CSearchModel final : public IBackupHost {
 public:
  struct Services {
    CSearchSetup& setup;
    Clock& clock;
    RecorderProcess* recorder = nullptr;  // none: there is never a recorder to close
    IImageBackupDialog* imageBackup = nullptr;
    IAviBackupDialog* aviBackup = nullptr;
    // Playback: the window's view of the panes (none: nothing is drawn),
    // the codec pool and the frame source (the model's own when none).
    PlaybackView* playbackView = nullptr;
    CCodecPool* pool = nullptr;
    FrameSource* frames = nullptr;
    int language = 0;
    AudioPlayer* audio = nullptr;  // the window's audio output; none: silent
  };
  CSearchModel(Services services, SearchView& view);
  ~CSearchModel() override;

  // The window's initialisation, after LoadSetup succeeded: BackupInfo, the
  // saved list, the calendar on `today`'s month, the all-types state, the
  // controls of the calendar panel.
  void Init(const SYSTEMTIME& today);
  // The playback thread: started once the window is built, stopped (bounded)
  // when it is destroyed.
  void StartPlayback();
  bool StopPlayback();

  // Timer 1 (200 ms). The first tick starts the automatic backup when the
  // hand-over flag is 2 (and stops timer 1); returns true on the first tick,
  // when the window places itself.
  bool OnTimer1();
  bool timer1Running() const { return timer1Running_; }
  // Serves the waits; the window calls it from a short timer while needsPolling().
  void Poll();
  bool needsPolling() const { return closer_ != nullptr || waitingBackupEnd_; }

  // Calendar.
  void OnDayChosen(int day, int64_t flag);  // double-click (WM_USER+150)
  int OnDayPicked(int day);                 // Ctrl+click probe (WM_USER+140): 1 when the day has boxes
  // A Ctrl+click on a day cell; true when the collection changed.
  bool OnDayCtrlClick(int cell);
  void OnPrevMonth();
  void OnNextMonth();

  // Result list.
  void SetResultSelection(std::vector<uint8_t> selected);
  void OnRowDblClk(int row);

  // Grids.
  void OnCameraHourDblClk(int row, int column);
  void OnMinuteClick(int column);
  void OnSecondClick(int column);

  // Buttons.
  void OnPlayButton(int id);
  void OnLayoutButton(int id);   // 1008-1011
  void OnZoomButton(int id);     // 1051, 1052, 1012
  void OnFilterButton(int id);   // 1018-1021, undo 1017
  void OnTypeButton(int type);
  void OnAllTypesButton();
  void OnView(int view);
  void OnBack();
  void OnImgBackup(bool all);
  void OnAviBackup();
  void OnOk();
  void OnCancel();
  // The speed slider's position (a horizontal scroll message).
  void OnSpeedSlider(int position);
  // The picture area: the mouse over it, and its background erased (WM_USER+160).
  void OnPictureMouse(const MouseState& mouse);
  void OnPictureErased();
  // On the window's thread, after the playback view's PostNotice.
  void OnPlaybackNotice();

  // IBackupHost.
  CSearchSetup& Setup() override { return setup_; }
  int ViewState() const override { return panel_; }
  int ActiveBackupDialog() const override { return activeBackup_; }
  int BackUpAll() const override { return backUpAll_; }
  void CloseRecorder(std::function<void(bool gone)> done) override;
  void DropRecordingImageBox() override;
  void EnableMainWindows(bool on) override;
  void OnPlayPause() override { OnPlayButton(kIdPause); }
  void ReloadImageBoxes() override;
  void ResetBackupDialogs() override;
  void RefreshAfterBackup() override;
  bool LoadSetup() override;
  void OnBackupDone() override;
  CCodecPool* Codecs() override { return pool_; }

  // Selection check of the backup buttons.
  bool CheckSelection(bool several_allowed, bool all_rows);
  void ShowPanel(int panel, bool enable_types);

  // State the widgets draw.
  const ControlStates& controls() const { return controls_; }
  const PlaybackState& playback() const { return engine_->state(); }
  const CCellGridModel& calendar() const { return calendar_; }
  CCellGridModel& calendar() { return calendar_; }
  int shownYear() const { return shownYear_; }
  int shownMonth() const { return shownMonth_; }
  const SearchDate& chosenDate() const { return date_; }
  const std::vector<ResultRow>& resultRows() const { return rows_; }
  const std::vector<uint8_t>& resultSelection() const { return rowSelected_; }
  const CDayList& dayList() const { return dayList_; }
  // Hour grid cells: 1 when the camera has frames in the hour.
  uint8_t hourFlag(int camera, int hour) const { return shown_.hourShown[size_t(camera)][size_t(hour)]; }
  ColorRef minuteColor(int m) const { return shown_.minuteColor[size_t(m)]; }
  ColorRef secondColor(int s) const { return shown_.secondColor[size_t(s)]; }
  int selectedMinute() const { return shown_.selectedMinute; }
  int selectedSecond() const { return shown_.selectedSecond; }
  int currentMinute() const { return shown_.currentMinute; }
  int chosenHour() const { return shown_.chosenHour; }
  // The frame labels and the five event pictures.
  const PlaybackSnapshot& shown() const { return shown_; }
  int selectedCamera() const { return engine_->selectedCamera(); }
  int chosenRow() const { return chosenRow_; }
  int panel() const { return panel_; }
  int view() const { return view_; }
  bool mainEnabled() const { return mainEnabled_; }
  bool restartRecorder() const { return restart_; }
  const std::string& popupText() const { return popup_; }
  bool backupAvailable() const { return image_ != nullptr && avi_ != nullptr; }
  // The backup dialogs, made after the window that owns them.
  void AttachBackupDialogs(IImageBackupDialog* image, IAviBackupDialog* avi) {
    image_ = image;
    avi_ = avi;
  }

  // The playback (its box, index, counts and play list are read only while
  // its thread is idle or stopped).
  CPlaybackEngine& engine() { return *engine_; }
  const CRecordTypeFilter& filter() const { return engine_->filter(); }
  const CBoxIndex& index() const { return engine_->index(); }
  const FrameCounts& counts() const { return engine_->counts(); }
  const CPlayList& playList() const { return engine_->playList(); }
  uint32_t position() const { return engine_->position(); }
  bool boxOpened() const { return engine_->boxOpened(); }

  // Values of the playback side.
  struct Playback {
    int speedSetting = 0, speedDirection = 0, speedShift = 0;
    int skipOne = 1, skipMany = 2;
    int volume = 22;
    int audioFileSet = -1;
    int rowBeingPlayed = 0;
    uint8_t cameraEnabled[kStoreCameras];
  };
  Playback playbackValues() const;

 private:
  void FillResultList();
  void FillCalendar();
  // The box summary read again (a failure keeps the one read before): the
  // recorder's ring moves on while the program is open, and a day's list
  // shows it as it stands.
  void ReadSummaryAgain();
  // Copies what the playback shows and sets the controls that follow it.
  void TakeSnapshot();
  void ApplySnapshotControls();
  void EnableTypeButtons(bool on);
  // The image backup buttons with the image dialog, the AVI button with the AVI dialog.
  void EnableBackupButtons(bool on);
  void EnableViewButtons(int view);
  void ReopenChosenBox();
  void StartAutoBackup();
  void SetPopup(std::string text);
  void Error(const std::string& text, const std::string& caption = "");

  CSearchSetup& setup_;
  Clock& clock_;
  RecorderProcess* recorder_;
  IImageBackupDialog* image_;
  IAviBackupDialog* avi_;
  SearchView& window_;

  ControlStates controls_;

  CCellGridModel calendar_;
  int shownYear_ = 0, shownMonth_ = 1;
  SearchDate date_;
  CDayList dayList_;
  std::vector<ResultRow> rows_;
  std::vector<uint8_t> rowSelected_;
  int chosenRow_ = 0;

  int panel_ = 0;
  // The recording being played was found recorded over: nothing of it is
  // shown or worked on (its picture tools stay off, Back stays on) until
  // another is chosen.
  bool recordingGone_ = false;
  int view_ = 0;
  bool mainEnabled_ = true;
  int activeBackup_ = 1;
  int backUpAll_ = 0;
  bool restart_ = false;
  bool firstTick_ = true;
  bool timer1Running_ = true;
  bool waitingBackupEnd_ = false;
  std::string popup_;

  std::unique_ptr<CRecorderCloser> closer_;
  std::function<void(bool)> closeDone_;

  // Playback. The pool and source outlive the engine.
  std::unique_ptr<CCodecPool> ownPool_;
  std::unique_ptr<FrameSource> ownFrames_;
  std::unique_ptr<NullPlaybackView> ownView_;
  CCodecPool* pool_ = nullptr;
  std::unique_ptr<CPlaybackEngine> engine_;
  PlaybackSnapshot shown_;
};

}  // namespace dvr::search
