/*
 * Turns the window's events into playback, search and backup steps and keeps the state the widgets
 * draw. Handlers mostly share one pattern: command the engine, copy its state into shown_, adjust
 * controls_, then report the parts to redraw. A chosen day flows from date_ through dayList_ into
 * the engine, rows_ and the setup's selection table, which CheckSelection() marks for the backup
 * dialogs. panel_ (0 calendar, 1 result list, 2 picture) decides which controls are live. Init()
 * must run before the day handlers, since it sets the shown month, and closing the recorder or
 * ending an automatic backup is finished later by Poll().
 */
#include "search_model.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"

namespace dvr::search {

namespace {

// Shown from just before the close request until Poll() sees the wait end, or until the request
// itself fails.
constexpr const char* kClosingText = "Closing main program.\n Please wait a minute.";
constexpr const char* kDroppingText = "Saved Imagebox Deleting in backuplist.\n Please wait a minute.";

}  // namespace

// Services left null are replaced by objects the model owns. They must exist before the engine is
// built, because the engine receives them by reference. The log callbacks capture the view by
// reference, so the view has to outlive the model.
CSearchModel::CSearchModel(Services s, SearchView& view)
    : setup_(s.setup),
      clock_(s.clock),
      recorder_(s.recorder),
      image_(s.imageBackup),
      avi_(s.aviBackup),
      window_(view) {
  if (!s.pool) ownPool_ = std::make_unique<CCodecPool>(kPoolChannels, [&view](const std::string& t) { view.Log(t); });
  pool_ = s.pool ? s.pool : ownPool_.get();
  if (!s.frames) ownFrames_ = std::make_unique<StoreFrameSource>(setup_.paths());
  if (!s.playbackView) ownView_ = std::make_unique<NullPlaybackView>();
  engine_ = std::make_unique<CPlaybackEngine>(CPlaybackEngine::Services{
      setup_, clock_, *pool_, s.frames ? *s.frames : *ownFrames_,
      s.playbackView ? *s.playbackView : *ownView_, [&view](const std::string& t) { view.Log(t); }, s.language, s.audio});
  // Fills shown_ from the engine at once, so the accessors have real values before the first
  // notice or handler.
  engine_->Snapshot(&shown_);
}

// The order matters: the playback thread is stopped, then the engine that refers to the pool is
// destroyed, and only then are the pool's objects released. This runs for a pool passed in by the
// caller as well as for the model's own.
CSearchModel::~CSearchModel() {
  engine_->Stop();
  engine_.reset();
  // The pool's objects are released here, once; the pool's own end finds none left.
  pool_->ReleaseAll();
}

// The backup information is read before the saved list and month marks are built from setup_. The
// controls end up in the state of panel 0, with the type and backup buttons off because no day is
// chosen yet.
void CSearchModel::Init(const SYSTEMTIME& today) {
  setup_.ReadBackupInfo();
  BuildSavedList(setup_, IndexExistsOn(setup_.paths()));
  date_ = {today.wYear, today.wMonth, today.wDay};
  shownYear_ = today.wYear;
  shownMonth_ = today.wMonth;
  SetUpCalendar(calendar_);
  FillCalendar();
  calendar_.LayoutCells(kDayCellsWidth, kDayCellsHeight);
  // The program starts in the all-types state.
  engine_->ToggleAllTypes();
  DisableAllTools(engine_->state(), controls_);
  EnableViewButtons(view_);
  controls_.Show(kIdDayCells, true);
  controls_.Show(kIdPrevMonth, true);
  controls_.Show(kIdNextMonth, true);
  controls_.Show(kIdResultList, false);
  controls_.Show(kIdPicture, false);
  controls_.Enable(kIdPicture, false);
  controls_.Enable(kIdBack, false);
  EnableTypeButtons(false);
  for (int id : {kIdImgBackup, kIdImgBackupAll, kIdAviBackup}) controls_.Enable(id, false);
  panel_ = 0;
  window_.Changed(SearchView::kAll);
}

void CSearchModel::StartPlayback() { engine_->Start(); }

// The play mode is cleared before the engine is asked to stop; the result is the engine's own
// report of whether it stopped.
bool CSearchModel::StopPlayback() {
  engine_->state().playMode = 0;
  return engine_->Stop();
}

// Speed, skips and camera flags are read live from the engine, while the row comes from the last
// snapshot and is only as fresh as that. The volume and audioFileSet fields keep their defaults,
// 22 and -1.
CSearchModel::Playback CSearchModel::playbackValues() const {
  Playback p;
  const Speed speed = engine_->speed();
  p.speedSetting = speed.setting;
  p.speedDirection = speed.direction;
  p.speedShift = speed.shift;
  p.skipOne = engine_->skipPair().one;
  p.skipMany = engine_->skipPair().many;
  p.rowBeingPlayed = shown_.rowBeingPlayed;
  for (int c = 0; c < kStoreCameras; ++c) p.cameraEnabled[c] = engine_->cameraEnabled(c) ? 1 : 0;
  return p;
}

// Handlers call this after the engine command, not before, or the controls would follow the state
// from before the command.
void CSearchModel::TakeSnapshot() {
  engine_->Snapshot(&shown_);
  ApplySnapshotControls();
}

void CSearchModel::ApplySnapshotControls() {
  // The snapshot's zoom flags apply only while the picture panel is shown; on the other panels the
  // zoom buttons are left as they were.
  if (panel_ == 2) {
    controls_.Enable(kIdZoomIn, shown_.zoomIn);
    controls_.Enable(kIdZoomOut, shown_.zoomOut);
    controls_.Enable(kIdDefaultSize, shown_.defaultSize);
  }
  // Comes after the zoom block so that switching the tools off wins over the zoom flags just
  // copied from the snapshot.
  if (recordingGone_) {
    EnableImageTools(engine_->state(), controls_, false);
    for (int id : {kIdZoomIn, kIdZoomOut, kIdDefaultSize, kIdUndo}) controls_.Enable(id, false);
    // Nothing is left to play: Back leads to the day's list and the calendar,
    // whichever play buttons were pressed before.
    controls_.Enable(kIdBack, panel_ != 0);
  }
  // The depth is mirrored into the button state, and Undo is enabled from one filter step upwards.
  engine_->state().undoDepth = shown_.filterSteps;
  controls_.Enable(kIdUndo, shown_.filterSteps > 0);
}

// One notice can carry several parts at once. Their redraw bits are gathered in `changed` so that
// the window gets them together, and the message boxes come after that call, when the state is
// already up to date.
void CSearchModel::OnPlaybackNotice() {
  const unsigned parts = engine_->TakeNotice(&shown_);
  unsigned changed = 0;
  if (parts & kChangeStopped) {
    // The end of the day's recordings: button 1001's click.
    UpdateButtonStates(kActStop, engine_->state(), controls_);
    changed |= SearchView::kControls;
  }
  if (parts & kChangePlaybackView) {
    controls_.Show(kIdResultList, false);
    EnableTypeButtons(false);
    // Sets panel_ to 2, which ApplySnapshotControls() below needs in order to apply the zoom
    // flags.
    ShowPanel(2, false);
    controls_.Show(kIdPicture, true);
    controls_.Enable(kIdPicture, true);
    changed |= SearchView::kControls;
  }
  if (parts & kChangeRow) {
    // The list selection is replaced by the single row now playing. A negative row becomes a huge
    // size_t and fails the bounds test, leaving no row selected.
    chosenRow_ = shown_.rowBeingPlayed;
    std::fill(rowSelected_.begin(), rowSelected_.end(), uint8_t{0});
    if (size_t(chosenRow_) < rowSelected_.size()) rowSelected_[size_t(chosenRow_)] = 1;
    changed |= SearchView::kResultList;
  }
  if (parts & (kChangeZoom | kChangeFilters)) changed |= SearchView::kControls;
  if (parts & kChangeRecordedOver) {
    // Must be set before ApplySnapshotControls() so that the tools go off in this same pass.
    recordingGone_ = true;
    changed |= SearchView::kControls | SearchView::kLabels;
  }
  ApplySnapshotControls();
  if (parts & kChangeMinuteGrids) changed |= SearchView::kMinuteGrids;
  if (parts & kChangeHourGrid) changed |= SearchView::kHourGrid;
  if (parts & kChangeFrameLabels) changed |= SearchView::kLabels;
  if (changed) window_.Changed(changed);
  // The recording being opened or played was recorded over: its pictures
  // are gone, as when an hour shows none.
  if (parts & kChangeRecordedOver) window_.Message("Image Not Found.", "Mouse Click", MessageIcon::kExclamation);
  // A box that cannot be read: its row no longer counts frames it cannot
  // show, and the window says which file and what is wrong with it.
  if (parts & kChangeUnreadable) {
    if (shown_.unreadableRow >= 0 && size_t(shown_.unreadableRow) < rows_.size()) {
      rows_[size_t(shown_.unreadableRow)].frames = MakeFramesText(0);
      window_.Changed(SearchView::kResultList);
    }
    Error(shown_.unreadable, "Image Box");
  }
}

// ---- Timer, waits and the end --------------------------------------------------

bool CSearchModel::OnTimer1() {
  // Only the first tick does any work and returns true. With the flag at 2 the automatic backup is
  // started, timer 1 is marked as stopped and the recorder is marked for restart; with other
  // values timer 1 keeps running.
  if (!firstTick_) return false;
  firstTick_ = false;
  if (setup_.autoExcute == 2) {
    StartAutoBackup();
    timer1Running_ = false;
    restart_ = true;
  }
  return true;
}

// The boxes are picked by comparing the setup with the old backup list, not by the user's rows, so
// CheckSelection() is not involved. The dialog is marked to close by itself and its cancel is
// disabled before the backup is prepared.
void CSearchModel::StartAutoBackup() {
  if (!image_) {
    Error("Popup dialog initialization Failed.");
    return;
  }
  SelectNewerImageBoxes(setup_, ReadOldBackupList(setup_.paths()));
  image_->MarkAutoClose();
  image_->Show();
  image_->DisableCancel();
  image_->PrepareBackup();
}

// Only records the end, which keeps needsPolling() true. Poll() closes the window once the backup
// worker has ended.
void CSearchModel::OnBackupDone() { waitingBackupEnd_ = true; }

void CSearchModel::Poll() {
  // WaitWorkerEnd() is asked again on each poll until it returns 1. Without an image dialog there
  // is no worker to wait for, so the window ends on the next poll.
  if (waitingBackupEnd_ && (!image_ || image_->WaitWorkerEnd() == 1)) {
    waitingBackupEnd_ = false;
    OnCancel();
  }
  if (!closer_) return;
  const CRecorderCloser::State s = closer_->Poll();
  if (s == CRecorderCloser::State::kWaiting) return;
  // The closer is dropped before the callback runs, so a callback that calls CloseRecorder() again
  // starts a new close instead of joining the finished one.
  closer_.reset();
  SetPopup("");
  const bool gone = s == CRecorderCloser::State::kGone;
  if (gone) {
    restart_ = true;  // the recorder starts again when the search program ends
  } else {
    Error("The recorder did not close within 60 seconds.\nThe backup was not started.");
  }
  // The callback is moved into a local first, so it can store a new closeDone_ without destroying
  // the function that is running.
  if (auto done = std::move(closeDone_)) done(gone);
}

// A hand-over flag other than 0 is written back as zero and the recorder is marked for restart. A
// failed write is only logged and does not keep the window open.
void CSearchModel::OnOk() {
  engine_->state().playMode = 0;
  if (setup_.autoExcute != 0) {
    if (const Status s = setup_.WriteAutoExcuteZero(); !s.ok()) window_.Log("AutoExcute not written: " + s.message());
    restart_ = true;
  }
  window_.EndDialog(1);
}

void CSearchModel::OnCancel() { window_.EndDialog(2); }

// ---- Calendar and day search ----------------------------------------------------

void CSearchModel::FillCalendar() {
  FillMonth(calendar_, shownYear_, shownMonth_, BuildMonthMarks(setup_, shownYear_, shownMonth_));
}

// The dialogs and the collected days are reset before the month changes, because the same cells
// stand for other days afterwards. date_ and the result list keep the day chosen earlier.
void CSearchModel::OnPrevMonth() {
  ResetBackupDialogs();
  PreviousMonth(&shownYear_, &shownMonth_);
  FillCalendar();
  window_.Changed(SearchView::kCalendar);
}

void CSearchModel::OnNextMonth() {
  ResetBackupDialogs();
  NextMonth(&shownYear_, &shownMonth_);
  FillCalendar();
  window_.Changed(SearchView::kCalendar);
}

// Keeps rows_, the selection table and rowSelected_ parallel: index k means the same box in each.
// Rows stop at the table's size, so a longer day list is cut there, and every row starts
// unselected.
void CSearchModel::FillResultList() {
  rows_.clear();
  setup_.setSelectionCount(0);
  auto& table = setup_.selection();
  for (uint32_t k = 0; k < dayList_.count() && k < table.size(); ++k) {
    rows_.push_back(MakeResultRow(setup_, dayList_[k]));
    table[k] = {dayList_[k].box, 0};
    setup_.setSelectionCount(k + 1);
  }
  rowSelected_.assign(rows_.size(), 0);
  window_.Changed(SearchView::kResultList);
}

void CSearchModel::OnDayChosen(int day, int64_t flag) {
  // Only the low byte of the flag counts: 0x100 passes, 0x01 is ignored.
  if ((flag & 0xFF) != 0) return;
  date_ = {shownYear_, shownMonth_, day};
  ReadSummaryAgain();
  dayList_.Build(setup_, date_);
  // A day without boxes leaves the panel and the rows on screen as they were.
  if (dayList_.count() == 0) return;
  ResetBackupDialogs();
  // Sorting comes before both SetDay() and FillResultList(), so that a row number means the same
  // box in the engine and in the list.
  dayList_.Sort();
  engine_->SetDay(date_, dayList_);
  controls_.Show(kIdResultList, true);
  controls_.Enable(kIdBack, true);
  EnableBackupButtons(true);
  panel_ = 1;
  FillResultList();
  window_.Changed(SearchView::kControls);
}

// Does the same search as OnDayChosen() but leaves the panel alone and does not call
// ResetBackupDialogs(), which would clear the calendar's multi-selection while days are being
// collected.
int CSearchModel::OnDayPicked(int day) {
  date_ = {shownYear_, shownMonth_, day};
  ReadSummaryAgain();
  dayList_.Build(setup_, date_);
  if (dayList_.count() == 0) return 0;
  dayList_.Sort();
  engine_->SetDay(date_, dayList_);
  FillResultList();
  return 1;
}

bool CSearchModel::OnDayCtrlClick(int cell) {
  // The collection feeds the image backup; without it there is nothing to collect.
  if (!image_ || cell < 0) return false;
  const int day = calendar_.DayOfCell(cell);
  // Besides testing the day, OnDayPicked() refills the selection table with its boxes, and
  // CheckSelection() below works on those. On the calendar panel it marks all of them, so a click
  // takes in the whole day.
  if (day <= 0 || OnDayPicked(day) != 1) return false;
  if (calendar_.ToggleCollected(cell)) {
    activeBackup_ = 1;
    if (CheckSelection(true, false)) image_->PrepareBackup();
  } else if (CheckSelection(true, false)) {
    image_->LoadSelection();
  }
  window_.Changed(SearchView::kCalendar);
  return true;
}

// Forces one flag per row: missing flags become 0 and extra ones are dropped, so later loops can
// index the flags and rows_ alike.
void CSearchModel::SetResultSelection(std::vector<uint8_t> selected) {
  selected.resize(rows_.size(), 0);
  rowSelected_ = std::move(selected);
}

void CSearchModel::OnRowDblClk(int row) {
  if (row < 0 || static_cast<uint32_t>(row) >= dayList_.count()) return;
  chosenRow_ = row;
  // Cleared before TakeSnapshot(), which would otherwise switch the picture tools off for the
  // newly opened recording.
  recordingGone_ = false;
  window_.SetWaitCursor(true);
  engine_->OpenRow(row);
  window_.SetWaitCursor(false);
  EnableTypeButtons(true);
  TakeSnapshot();
  window_.Changed(SearchView::kControls | SearchView::kHourGrid);
}

// ---- The opened box ----------------------------------------------------------------

void CSearchModel::ReopenChosenBox() {
  // The engine has already handled the type button by now; this only copies the outcome and asks
  // for the grids and controls to be redrawn.
  TakeSnapshot();
  window_.Changed(SearchView::kControls | SearchView::kHourGrid | SearchView::kMinuteGrids);
}

void CSearchModel::OnCameraHourDblClk(int row, int column) {
  recordingGone_ = false;
  window_.SetWaitCursor(true);
  // The engine is given the current panel and answers with flags saying which changes the window
  // must make: no picture, switch to playback, type buttons off, or a cell that was acted on.
  const CPlaybackEngine::CameraHourResult r = engine_->CameraHour(row, column, panel_);
  window_.SetWaitCursor(false);
  if (r.imageNotFound) {
    // The picture is hidden and the redraw requested before the message, so the window behind the
    // box already shows the result.
    controls_.Show(kIdPicture, false);
    controls_.Enable(kIdPicture, false);
    TakeSnapshot();
    window_.Changed(SearchView::kControls | SearchView::kMinuteGrids);
    window_.Message("Image Not Found.", "Mouse Click", MessageIcon::kExclamation);
    return;
  }
  if (r.showPlayback) {
    controls_.Show(kIdResultList, false);
    EnableTypeButtons(false);
    // Must precede TakeSnapshot() and the zoom test below, as both look at panel_.
    ShowPanel(2, false);
    UpdateButtonStates(kActStart, engine_->state(), controls_);
    controls_.Show(kIdPicture, true);
    controls_.Enable(kIdPicture, true);
  }
  if (r.disableTypes) EnableTypeButtons(false);
  TakeSnapshot();
  // Zoom buttons as the layout allows.
  if (r.cell) {
    // Runs after TakeSnapshot() and so overrides its zoom-in flag. Zoom in needs display mode 0 on
    // the picture panel; zoom out is only switched off here, and otherwise keeps what the snapshot
    // gave it.
    const bool single = engine_->state().displayMode == 0 && panel_ == 2;
    controls_.Enable(kIdZoomIn, single);
    if (!single) controls_.Enable(kIdZoomOut, false);
  }
  window_.Changed(SearchView::kControls | SearchView::kPicture | SearchView::kMinuteGrids);
}

void CSearchModel::OnMinuteClick(int column) {
  engine_->MinuteClick(column);
  TakeSnapshot();
  window_.Changed(SearchView::kMinuteGrids);
}

void CSearchModel::OnSecondClick(int column) {
  engine_->SecondClick(column);
  TakeSnapshot();
  window_.Changed(SearchView::kMinuteGrids);
}

// ---- Buttons -----------------------------------------------------------------------

void CSearchModel::OnPlayButton(int id) {
  // Maps the control to an action, then lets UpdateButtonStates() decide whether the press counts.
  // If it returns false, neither the engine nor the window hears of it.
  int action = -1;
  switch (id) {
    case kIdPause: action = kActPause; break;
    case kIdStop: action = kActStop; break;
    case kIdFirst: action = kActFirst; break;
    case kIdPrevious: action = kActPrevious; break;
    case kIdReverse: action = kActReverse; break;
    case kIdPlay: action = kActPlay; break;
    case kIdNext: action = kActNext; break;
    case kIdLast: action = kActLast; break;
    default: return;
  }
  PlaybackState& play = engine_->state();
  // Done before the button update, so that pausing, stopping or going to the first frame does not
  // carry over backward play.
  if (id == kIdPause || id == kIdStop || id == kIdFirst) play.backward = 0;
  if (!UpdateButtonStates(action, play, controls_)) return;
  engine_->PlayButton(id);
  // A resume takes up the mode that was paused, with its buttons.
  if (id == kIdPause && !play.paused) {
    // A negative action means the play mode has no button of its own, so the buttons stay as the
    // pause press left them.
    if (const int resumed = ActionOfMode(play.playMode); resumed >= 0) UpdateButtonStates(resumed, play, controls_);
  }
  TakeSnapshot();
  window_.Changed(SearchView::kControls);
}

void CSearchModel::OnLayoutButton(int id) {
  // The enabled state is tested here as well as in the widget, so a click on a disabled layout
  // button has no effect. The engine counts layouts from 0: kIdLayout1 gives 0, and an id two
  // higher gives 2.
  if (id < kIdLayout1 || id > kIdLayout16 || !controls_.enabled(id)) return;
  engine_->SetLayout(id - kIdLayout1);
  engine_->Present();
  TakeSnapshot();
  window_.Changed(SearchView::kControls | SearchView::kPicture);
}

void CSearchModel::OnZoomButton(int id) {
  if (!controls_.enabled(id)) return;
  if (id == kIdZoomIn) engine_->ZoomIn();
  else if (id == kIdZoomOut) engine_->ZoomOut();
  else if (id == kIdDefaultSize) engine_->DefaultSize();
  else return;
  engine_->Present();
  TakeSnapshot();
  window_.Changed(SearchView::kControls | SearchView::kPicture);
}

// Any enabled id other than Undo is handed to the engine as a filter. The snapshot taken
// afterwards brings the new step count, which decides whether Undo is available.
void CSearchModel::OnFilterButton(int id) {
  if (!controls_.enabled(id)) return;
  if (id == kIdUndo) engine_->UndoFilter();
  else engine_->Filter(id);
  engine_->Present();
  TakeSnapshot();
  window_.Changed(SearchView::kControls | SearchView::kPicture);
}

// The position is stored first and then read back by the engine as a speed. No snapshot is needed,
// as playbackValues() asks the engine for the speed directly.
void CSearchModel::OnSpeedSlider(int position) {
  engine_->SetSlider(position);
  engine_->ReadSpeedSlider();
}

void CSearchModel::OnPictureMouse(const MouseState& mouse) {
  engine_->SetMouse(mouse);
  engine_->Present();
}

void CSearchModel::OnPictureErased() {
  // An erased background has lost its pixels, so the picture is marked for redrawing before it is
  // presented; mouse movement only needs the present.
  engine_->Redraw();
  engine_->Present();
}

void CSearchModel::EnableTypeButtons(bool on) {
  controls_.EnableRange(kIdTypeAlways, kIdTypeManual, on);
  controls_.Enable(kIdAllTypes, on);
}

// Types run from 0 to 4; other values are ignored before the wait cursor appears.
void CSearchModel::OnTypeButton(int type) {
  if (type < 0 || type > 4) return;
  window_.SetWaitCursor(true);
  engine_->TypeButton(type);
  window_.SetWaitCursor(false);
  ReopenChosenBox();
}

void CSearchModel::OnAllTypesButton() {
  window_.SetWaitCursor(true);
  engine_->AllTypesButton();
  window_.SetWaitCursor(false);
  ReopenChosenBox();
}

// The button of the current view is disabled and the other two are enabled: for view 1, All and
// Audio can be pressed and Image cannot.
void CSearchModel::EnableViewButtons(int view) {
  controls_.Enable(kIdViewAll, view != 0);
  controls_.Enable(kIdViewImage, view != 1);
  controls_.Enable(kIdViewAudio, view != 2);
}

void CSearchModel::OnView(int view) {
  if (view < 0 || view > 2) return;
  view_ = view;
  engine_->SetView(view);
  engine_->Present();
  EnableViewButtons(view);
  window_.Changed(SearchView::kControls | SearchView::kPicture);
}

void CSearchModel::ShowPanel(int panel, bool enable_types) {
  panel_ = panel;
  const bool calendar = panel == 0;
  controls_.Show(kIdDayCells, panel != 2);
  controls_.Show(kIdPrevMonth, panel != 2);
  controls_.Show(kIdNextMonth, panel != 2);
  controls_.Show(kIdResultList, panel == 1);
  controls_.Enable(kIdBack, !calendar);
  // Panels 0 and 2 switch the type buttons off whatever enable_types says. Panel 1 switches them
  // on when it is true and leaves them untouched when it is false.
  if (calendar || panel == 2 || enable_types) EnableTypeButtons(panel == 1 && enable_types);
  EnableBackupButtons(!calendar);
  window_.Changed(SearchView::kControls);
}

// Goes back one panel: 2 to 1, 1 to 0. On the calendar it only resets the backup dialogs and the
// collected days.
void CSearchModel::OnBack() {
  ResetBackupDialogs();
  if (panel_ == 0) return;
  recordingGone_ = false;
  int panel = panel_ - 1;
  if (panel > 4 || panel < 0) panel = 0;
  // Nothing is chosen to play any more.
  DisableAllTools(engine_->state(), controls_);
  controls_.Show(kIdPicture, false);
  ShowPanel(panel, true);
  // The engine is told the panel being returned to, and the snapshot follows, so the controls
  // reflect the state after the step back.
  engine_->Back(panel);
  engine_->Present();
  TakeSnapshot();
  // Set last, overriding the rule of EnableViewButtons(): all three are enabled on the result list
  // and disabled on the calendar.
  for (int id : {kIdViewAll, kIdViewImage, kIdViewAudio}) controls_.Enable(id, panel != 0);
  window_.Changed(SearchView::kAll);
}

// ---- Backups -------------------------------------------------------------------------

bool CSearchModel::CheckSelection(bool several_allowed, bool all_rows) {
  // On the calendar panel the user has no row list to choose from, so every row of the day counts
  // as chosen.
  if (panel_ == 0) std::fill(rowSelected_.begin(), rowSelected_.end(), uint8_t{1});
  const uint32_t rows = setup_.selectionCount();
  uint32_t selected = 0;
  if (!all_rows)
    for (uint32_t k = 0; k < rowSelected_.size() && k < rows; ++k) selected += rowSelected_[k] ? 1 : 0;
  // With all_rows the user's flags are not counted: selected stays 0 and the branch on row_count
  // marks the whole table. Otherwise row_count is 0 and an empty choice ends in the message.
  const uint32_t row_count = all_rows ? rows : 0;
  // With flags 0, 1, 1 and only one box allowed, selected is 2 and the check fails here, before
  // the table's earlier marks are cleared.
  if (!several_allowed && selected >= 2) {
    window_.Message("Choose one ImageBox only.", "", MessageIcon::kInformation);
    return false;
  }
  auto& table = setup_.selection();
  for (auto& r : table) r.selected = 0;
  if (selected != 0) {
    for (uint32_t k = 0; k < rowSelected_.size() && k < rows; ++k)
      if (rowSelected_[k]) table[k].selected = 1;
    return true;
  }
  if (row_count != 0) {
    for (uint32_t k = 0; k < rows; ++k) table[k].selected = 1;
    return true;
  }
  window_.Message(several_allowed ? "Choose ImageBoxes." : "Choose one ImageBox.", "", MessageIcon::kInformation);
  return false;
}

// Clears the marks in the selection table but keeps its boxes and count, and leaves rowSelected_
// alone, so the list still shows the user's rows.
void CSearchModel::ResetBackupDialogs() {
  for (auto& r : setup_.selection()) r.selected = 0;
  if (image_) image_->Reset();
  if (avi_) avi_->Reset();
  calendar_.ClearMultiSelection();
  window_.Changed(SearchView::kCalendar);
}

void CSearchModel::OnImgBackup(bool all) {
  if (!image_) return;
  backUpAll_ = all ? 1 : 0;
  // The pause button toggles, so it is pressed only while playback is not paused; otherwise it
  // would resume playing.
  if (!engine_->state().paused) OnPlayPause();
  image_->ClearMoveBox();
  activeBackup_ = 1;
  // On the calendar the dialog keeps what Ctrl+clicks collected. On the other panels the rows are
  // checked, and a failed check returns before the dialog is shown or the main window disabled.
  if (panel_ > 0) {
    if (!CheckSelection(true, all)) return;
    image_->PrepareBackup();
  }
  image_->Show();
  EnableMainWindows(false);
}

void CSearchModel::OnAviBackup() {
  if (!avi_) return;
  if (!engine_->state().paused) OnPlayPause();
  activeBackup_ = 0;
  // Exactly one row must be chosen. The selection is loaded before the converter is created and
  // the size text updated.
  if (!CheckSelection(false, false)) return;
  avi_->LoadSelection();
  avi_->CreateConverter();
  avi_->UpdateSizeText();
  avi_->Show();
  EnableMainWindows(false);
}

void CSearchModel::EnableBackupButtons(bool on) {
  for (int id : {kIdImgBackup, kIdImgBackupAll}) controls_.Enable(id, on && image_ != nullptr);
  controls_.Enable(kIdAviBackup, on && avi_ != nullptr);
}

// Only stores the flag; the widgets read it through mainEnabled() when they redraw.
void CSearchModel::EnableMainWindows(bool on) {
  mainEnabled_ = on;
  window_.Changed(SearchView::kControls | SearchView::kResultList);
}

void CSearchModel::SetPopup(std::string text) {
  popup_ = std::move(text);
  window_.Changed(SearchView::kPopup);
}

void CSearchModel::Error(const std::string& text, const std::string& caption) {
  window_.Message(text, caption, MessageIcon::kError);
}

// Calls done(true) when the recorder is gone and done(false) when it could not be closed. Without
// a recorder, with a foreign one or when the request fails, the answer comes before this returns;
// otherwise it comes later from Poll().
void CSearchModel::CloseRecorder(std::function<void(bool gone)> done) {
  if (closer_) {
    // One close at a time; a second request waits for the same end.
    closeDone_ = [first = std::move(closeDone_), done = std::move(done)](bool gone) {
      if (first) first(gone);
      if (done) done(gone);
    };
    return;
  }
  // Refers to `done` by reference, so it may be used only before `done` is moved into closeDone_
  // below.
  auto report = [&](bool gone) {
    if (done) done(gone);
  };
  if (!recorder_) return report(true);
  auto closer = std::make_unique<CRecorderCloser>(*recorder_, clock_);
  switch (closer->Find()) {
    case RecorderLookup::kNone: return report(true);
    case RecorderLookup::kForeign:
      // Something we cannot vouch for holds the recorder's lock: never touch
      // it, and never back up under a recorder that may be writing.
      Error("The recorder's lock is held by a program that is not this suite's recorder.\n"
            "The backup was not started.");
      return report(false);
    case RecorderLookup::kOurs: break;
  }
  DropRecordingImageBox();
  SetPopup(kClosingText);
  if (closer->SendClose() != CRecorderCloser::State::kWaiting) {
    SetPopup("");
    Error("The recorder could not be asked to close.\nThe backup was not started.");
    return report(false);
  }
  closeDone_ = std::move(done);
  closer_ = std::move(closer);
}

void CSearchModel::DropRecordingImageBox() {
  const StorePathMap& paths = setup_.paths();
  const std::string name = CatalogName(paths.WindowsDrive());
  UniqueFd fd;
  if (!OpenRegularFile(paths.Map(name), O_RDONLY, &fd, name)) return;
  const uint32_t n = setup_.imagebox.boxCount;
  const int64_t length = FileLength(fd.get());
  // The catalogue must hold exactly as many whole records as the setup counts boxes. If it does
  // not, the index i could not be trusted to name the same box in both, and nothing is removed.
  if (n > kBoxListCapacity || length < 0 || length / kCatalogRecordSize != int64_t{n}) return;
  for (uint32_t i = 0; i < n; ++i) {
    BoxCatalogRecord r;
    if (!ReadAt(fd.get(), &r, sizeof r, off_t(i) * kCatalogRecordSize, name)) return;
    // A finished box has a record count and the index magic; the first record lacking either is
    // taken as the one being recorded, and the search ends there.
    if (r.head.recordCount != 0 && r.head.magic == kIndexMagic) continue;
    // The box being recorded.
    const BoxListEntry e = setup_.boxEntry(i);
    char first[32], second[32];
    // Box 42 on drive D gives D:\Imagebox\IMG00042 and D:\Imagebox\00042, the two names under
    // which the active dialog is asked to drop it.
    std::snprintf(first, sizeof first, "%c:\\Imagebox\\IMG%05u", BoxDriveLetter(e), BoxNumber(e));
    std::snprintf(second, sizeof second, "%c:\\Imagebox\\%05u", BoxDriveLetter(e), BoxNumber(e));
    SetPopup(kDroppingText);
    if (activeBackup_ == 1 && image_) image_->RemoveFromList(first, second);
    else if (activeBackup_ == 0 && avi_) avi_->RemoveFromList(first, second);
    SetPopup("");
    return;
  }
}

void CSearchModel::ReadSummaryAgain() {
  bool read = false;
  // The engine shares setup_, so the reload goes through its lock. The lambda writes to a local,
  // so it has to finish before RunLocked() returns.
  engine_->RunLocked([&] { read = setup_.ReadTotalInx(); });
  if (!read) window_.Log("The box summary could not be read again");
}

void CSearchModel::ReloadImageBoxes() {
  ReadSummaryAgain();
  BuildSavedList(setup_, IndexExistsOn(setup_.paths()));
}

bool CSearchModel::LoadSetup() {
  std::vector<SetupMessage> messages;
  bool ok = false;
  engine_->RunLocked([&] { ok = setup_.LoadSetup(&messages); });
  // Messages are gathered under the lock and shown after it, since a box waiting for the user
  // would otherwise hold up playback.
  for (const auto& m : messages) window_.Message(m.text, m.caption, MessageIcon::kError);
  return ok;
}

// Rebuilds the list for date_ from the setup as it stands, without reading the summary again. If
// the day has no boxes left, the month marks are refreshed and the window goes back a panel;
// otherwise it returns to the result list.
void CSearchModel::RefreshAfterBackup() {
  dayList_.Build(setup_, date_);
  if (dayList_.count() == 0) {
    FillCalendar();
    OnBack();
    return;
  }
  ResetBackupDialogs();
  dayList_.Sort();
  engine_->SetDay(date_, dayList_);
  controls_.Show(kIdResultList, true);
  controls_.Enable(kIdBack, true);
  EnableBackupButtons(true);
  panel_ = 1;
  FillResultList();
  window_.Changed(SearchView::kControls);
}

}  // namespace dvr::search
