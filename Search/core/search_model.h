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

// Colours of the grids' cells (COLORREF).
inline constexpr ColorRef kCellWhite = 0xFFFFFF;
inline constexpr ColorRef kCellRed = 0xC8C8FF;    // a minute or second with frames
inline constexpr ColorRef kCellGreen = 0x00FF00;  // the selected one
inline constexpr ColorRef kCellHour = 0xC8FFC8;   // an hour with frames
inline constexpr int kNoMinute = 60;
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
  };
  CSearchModel(Services services, SearchView& view);

  // The window's initialisation, after LoadSetup succeeded: BackupInfo, the
  // saved list, the calendar on `today`'s month, the all-types state, the
  // controls of the calendar panel.
  void Init(const SYSTEMTIME& today);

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
  void OnTypeButton(int type);
  void OnAllTypesButton();
  void OnView(int view);
  void OnBack();
  void OnImgBackup(bool all);
  void OnAviBackup();
  void OnOk();
  void OnCancel();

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

  // Selection check of the backup buttons.
  bool CheckSelection(bool several_allowed, bool all_rows);
  void ShowPanel(int panel, bool enable_types);

  // State the widgets draw.
  const ControlStates& controls() const { return controls_; }
  const PlaybackState& playback() const { return play_; }
  const CCellGridModel& calendar() const { return calendar_; }
  int shownYear() const { return shownYear_; }
  int shownMonth() const { return shownMonth_; }
  const SearchDate& chosenDate() const { return date_; }
  const std::vector<ResultRow>& resultRows() const { return rows_; }
  const std::vector<uint8_t>& resultSelection() const { return rowSelected_; }
  const CDayList& dayList() const { return dayList_; }
  const CBoxIndex& index() const { return index_; }
  const FrameCounts& counts() const { return *counts_; }
  const CPlayList& playList() const { return playList_; }
  const CRecordTypeFilter& filter() const { return filter_; }
  // Hour grid cells: 1 when the camera has frames in the hour.
  uint8_t hourFlag(int camera, int hour) const { return hourShown_[size_t(camera)][size_t(hour)]; }
  ColorRef minuteColor(int m) const { return minuteColor_[size_t(m)]; }
  ColorRef secondColor(int s) const { return secondColor_[size_t(s)]; }
  int selectedMinute() const { return selectedMinute_; }
  int selectedSecond() const { return selectedSecond_; }
  int currentMinute() const { return currentMinute_; }
  int chosenHour() const { return chosenHour_; }
  int selectedCamera() const { return selectedCamera_; }
  int chosenRow() const { return chosenRow_; }
  uint32_t position() const { return position_; }
  int panel() const { return panel_; }
  int view() const { return view_; }
  bool boxOpened() const { return boxOpened_; }
  bool mainEnabled() const { return mainEnabled_; }
  bool restartRecorder() const { return restart_; }
  const std::string& popupText() const { return popup_; }
  bool backupAvailable() const { return image_ != nullptr && avi_ != nullptr; }
  // The backup dialogs, made after the window that owns them.
  void AttachBackupDialogs(IImageBackupDialog* image, IAviBackupDialog* avi) {
    image_ = image;
    avi_ = avi;
  }

  // Initial values of the playback side.
  struct Playback {
    int speedSetting = 0, speedDirection = 0, speedShift = 0;
    int skipOne = 1, skipMany = 2;
    int volume = 22;
    int audioFileSet = -1;
    int rowBeingPlayed = 0;
    int64_t pacingClock = 0;
    uint8_t cameraEnabled[kStoreCameras];
  };
  const Playback& playbackValues() const { return values_; }

 private:
  int OpenImageBox(int row);
  void FillResultList();
  void FillCalendar();
  void RefreshHourGrid();
  bool ShowMinutes(bool select);
  void ShowSeconds(int minute, bool select_last);
  void SelectMinute(int minute, bool clear_old);
  void SelectSecond(int second);
  void ClearMinuteGrids();
  void ShowHourPictures();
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
  PlaybackState play_;
  Playback values_;

  CCellGridModel calendar_;
  int shownYear_ = 0, shownMonth_ = 1;
  SearchDate date_;
  CDayList dayList_;
  std::vector<ResultRow> rows_;
  std::vector<uint8_t> rowSelected_;

  CBoxIndex index_;
  std::unique_ptr<FrameCounts> counts_;
  CPlayList playList_;
  CRecordTypeFilter filter_;
  std::array<std::array<uint8_t, kHours>, kStoreCameras> hourShown_{};
  std::array<uint8_t, 60> minuteFlags_{}, secondFlags_{};
  std::array<ColorRef, 60> minuteColor_{}, secondColor_{};
  int selectedMinute_ = kNoMinute, selectedSecond_ = kNoMinute;
  int currentMinute_ = 0;
  int chosenHour_ = 0;
  int selectedCamera_ = 0;
  int chosenRow_ = 0;
  uint32_t position_ = 0;
  bool boxOpened_ = false;
  bool gridRefresh_ = false;
  bool startPositionRequest_ = false;

  int panel_ = 0;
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
};

}  // namespace dvr::search
