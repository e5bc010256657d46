#include "search_model.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"

namespace dvr::search {

namespace {

constexpr const char* kClosingText = "Closing main program.\n Please wait a minute.";
constexpr const char* kDroppingText = "Saved Imagebox Deleting in backuplist.\n Please wait a minute.";

bool RedOrGreen(ColorRef c) { return c == kCellRed || c == kCellGreen; }

}  // namespace

CSearchModel::CSearchModel(Services s, SearchView& view)
    : setup_(s.setup),
      clock_(s.clock),
      recorder_(s.recorder),
      image_(s.imageBackup),
      avi_(s.aviBackup),
      window_(view),
      counts_(std::make_unique<FrameCounts>()) {
  counts_->Clear();
  std::fill(std::begin(values_.cameraEnabled), std::end(values_.cameraEnabled), uint8_t{1});
  minuteColor_.fill(kCellWhite);
  secondColor_.fill(kCellWhite);
}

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
  filter_.ToggleAllTypes();
  DisableAllTools(play_, controls_);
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

// ---- Timer, waits and the end --------------------------------------------------

bool CSearchModel::OnTimer1() {
  if (!firstTick_) return false;
  firstTick_ = false;
  if (setup_.autoExcute == 2) {
    StartAutoBackup();
    timer1Running_ = false;
    restart_ = true;
  }
  return true;
}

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

void CSearchModel::OnBackupDone() { waitingBackupEnd_ = true; }

void CSearchModel::Poll() {
  if (waitingBackupEnd_ && (!image_ || image_->WaitWorkerEnd() == 1)) {
    waitingBackupEnd_ = false;
    OnCancel();
  }
  if (!closer_) return;
  const CRecorderCloser::State s = closer_->Poll();
  if (s == CRecorderCloser::State::kWaiting) return;
  closer_.reset();
  SetPopup("");
  const bool gone = s == CRecorderCloser::State::kGone;
  if (gone) {
    restart_ = true;  // the recorder starts again when the search program ends
  } else {
    Error("The recorder did not close within 60 seconds.\nThe backup was not started.");
  }
  if (auto done = std::move(closeDone_)) done(gone);
}

void CSearchModel::OnOk() {
  play_.playMode = 0;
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
  if ((flag & 0xFF) != 0) return;
  date_ = {shownYear_, shownMonth_, day};
  dayList_.Build(setup_, date_);
  if (dayList_.count() == 0) return;
  ResetBackupDialogs();
  dayList_.Sort();
  controls_.Show(kIdResultList, true);
  controls_.Enable(kIdBack, true);
  EnableBackupButtons(true);
  panel_ = 1;
  FillResultList();
  window_.Changed(SearchView::kControls);
}

int CSearchModel::OnDayPicked(int day) {
  date_ = {shownYear_, shownMonth_, day};
  dayList_.Build(setup_, date_);
  if (dayList_.count() == 0) return 0;
  dayList_.Sort();
  FillResultList();
  return 1;
}

bool CSearchModel::OnDayCtrlClick(int cell) {
  // The collection feeds the image backup; without it there is nothing to collect.
  if (!image_ || cell < 0) return false;
  const int day = calendar_.DayOfCell(cell);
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

void CSearchModel::SetResultSelection(std::vector<uint8_t> selected) {
  selected.resize(rows_.size(), 0);
  rowSelected_ = std::move(selected);
}

void CSearchModel::OnRowDblClk(int row) {
  if (row < 0 || static_cast<uint32_t>(row) >= dayList_.count()) return;
  chosenRow_ = row;
  OpenImageBox(row);
  EnableTypeButtons(true);
  window_.Changed(SearchView::kControls);
}

// ---- The opened box ----------------------------------------------------------------

int CSearchModel::OpenImageBox(int row) {
  window_.SetWaitCursor(true);
  values_.pacingClock = 0;
  position_ = 0;
  chosenRow_ = row;
  counts_->Clear();
  const bool have_row = row >= 0 && static_cast<uint32_t>(row) < dayList_.count();
  Status read = have_row ? index_.ReadIndex(setup_.paths(), setup_.boxEntry(dayList_[uint32_t(row)].box))
                         : Status::Error("no such row");
  if (read.ok()) {
    CountDayFrames(index_, date_, filter_, counts_.get());
    bool any = false;
    for (int c = 0; c < kStoreCameras; ++c) any = any || (values_.cameraEnabled[c] && counts_->cameraPresent[c]);
    if (!any && play_.playMode >= 3 && play_.playMode <= 6) {
      window_.SetWaitCursor(false);
      return 0;
    }
    RefreshHourGrid();
    boxOpened_ = true;
  } else {
    window_.Log(read.message());
  }
  window_.SetWaitCursor(false);
  if (startPositionRequest_) {
    const uint32_t last = playList_.lastIndex();
    if (BackwardMode(play_.playMode)) position_ = last > 0 ? last - 1 : 0;
    else if (ForwardMode(play_.playMode)) position_ = 0;
    startPositionRequest_ = false;
  }
  return 1;
}

void CSearchModel::RefreshHourGrid() {
  for (int c = 0; c < kStoreCameras; ++c)
    for (int h = 0; h < kHours; ++h) hourShown_[size_t(c)][size_t(h)] = counts_->HourHasFrames(c, h) ? 1 : 0;
  window_.Changed(SearchView::kHourGrid);
}

void CSearchModel::ReopenChosenBox() {
  OpenImageBox(chosenRow_);
  window_.Changed(SearchView::kControls | SearchView::kHourGrid);
}

bool CSearchModel::ShowMinutes(bool select) {
  int first = kNoMinute;
  const auto flags = MinuteFlags(playList_, values_.cameraEnabled, &first);
  for (int m = 0; m < 60; ++m) {
    if (flags[size_t(m)] == minuteFlags_[size_t(m)]) continue;
    ColorRef& c = minuteColor_[size_t(m)];
    if (flags[size_t(m)] && !RedOrGreen(c)) c = kCellRed;
    if (!flags[size_t(m)] && RedOrGreen(c)) c = kCellWhite;
  }
  minuteFlags_ = flags;
  const bool found = first != kNoMinute;
  if (select && found) {
    for (int m = 0; m < 60; ++m)
      if (m != first && minuteColor_[size_t(m)] == kCellGreen)
        minuteColor_[size_t(m)] = minuteFlags_[size_t(m)] ? kCellRed : kCellWhite;
    minuteColor_[size_t(first)] = kCellGreen;
    selectedMinute_ = first;
    ShowSeconds(first, false);
  }
  window_.Changed(SearchView::kMinuteGrids);
  return found;
}

void CSearchModel::ShowSeconds(int minute, bool select_last) {
  std::array<uint8_t, 60> flags{};
  if (minute >= 0 && minute < 60)
    for (int s = 0; s < 60; ++s) flags[size_t(s)] = playList_.secondHasFrames(minute, s) ? 1 : 0;
  for (int s = 0; s < 60; ++s) {
    if (flags[size_t(s)] == secondFlags_[size_t(s)]) continue;
    ColorRef& c = secondColor_[size_t(s)];
    if (flags[size_t(s)] && !RedOrGreen(c)) c = kCellRed;
    if (!flags[size_t(s)] && RedOrGreen(c)) c = kCellWhite;
  }
  secondFlags_ = flags;
  int pick = kNoMinute;
  for (int k = 0; k < 60; ++k) {
    const int s = select_last ? 59 - k : k;
    if (flags[size_t(s)]) {
      pick = s;
      break;
    }
  }
  if (pick != kNoMinute) SelectSecond(pick);
  window_.Changed(SearchView::kMinuteGrids);
}

void CSearchModel::SelectSecond(int second) {
  if (second < 0 || second >= 60) return;
  if (selectedSecond_ < 60 && selectedSecond_ != second)
    secondColor_[size_t(selectedSecond_)] = secondFlags_[size_t(selectedSecond_)] ? kCellRed : kCellWhite;
  if (secondFlags_[size_t(second)]) secondColor_[size_t(second)] = kCellGreen;
  selectedSecond_ = second;
}

void CSearchModel::SelectMinute(int minute, bool clear_old) {
  if (minute < 0 || minute >= 60) return;
  if (clear_old && selectedMinute_ < 60) minuteColor_[size_t(selectedMinute_)] = kCellRed;
  if (RedOrGreen(minuteColor_[size_t(minute)])) minuteColor_[size_t(minute)] = kCellGreen;
  for (int m = 0; m < 60; ++m)
    if (m != minute && minuteColor_[size_t(m)] == kCellGreen)
      minuteColor_[size_t(m)] = minuteFlags_[size_t(m)] ? kCellRed : kCellWhite;
  selectedMinute_ = minute;
  window_.Changed(SearchView::kMinuteGrids);
}

void CSearchModel::ClearMinuteGrids() {
  minuteFlags_.fill(0);
  secondFlags_.fill(0);
  minuteColor_.fill(kCellWhite);
  secondColor_.fill(kCellWhite);
  selectedMinute_ = selectedSecond_ = kNoMinute;
  window_.Changed(SearchView::kMinuteGrids);
}

void CSearchModel::OnCameraHourDblClk(int row, int column) {
  if (panel_ == 1) {
    selectedCamera_ = 0;
    chosenHour_ = 0;
  }
  const int hour = column - 1;
  const bool cell = row >= 0 && row < kStoreCameras && hour >= 0 && hour < kHours &&
                    hourShown_[size_t(row)][size_t(hour)] == 1;  // light green: an hour with frames
  if (cell) {
    if (!counts_->HourHasFrames(row, hour)) return;
    const bool hour_changed = hour != chosenHour_;
    const bool changed = row != selectedCamera_ || hour_changed;
    if (changed) {
      play_.undoDepth = 0;
      selectedCamera_ = row;
      chosenHour_ = hour;
    }
    bool showed = false;
    if (panel_ == 1) {
      ShowHourPictures();
      showed = true;
    }
    if (hour_changed) {
      playList_.Build(index_, date_, chosenHour_, filter_);
      const uint32_t last = playList_.lastIndex();
      if (BackwardMode(play_.playMode)) position_ = last > 0 ? last - 1 : 0;
      else if (ForwardMode(play_.playMode)) position_ = 0;
    }
    if ((panel_ == 2 && !showed) || changed) {
      EnableTypeButtons(false);
      window_.SetWaitCursor(true);
      ShowMinutes(hour_changed);
      window_.SetWaitCursor(false);
    }
  }
  // Zoom buttons as the layout allows.
  controls_.Enable(kIdZoomIn, play_.displayMode == 0 && panel_ == 2);
  window_.Changed(SearchView::kControls | SearchView::kPicture);
}

void CSearchModel::ShowHourPictures() {
  play_.playMode = 0;
  currentMinute_ = 0;
  window_.SetWaitCursor(true);
  if (boxOpened_) {
    playList_.Build(index_, date_, chosenHour_, filter_);
    if (!ShowMinutes(true)) {
      controls_.Show(kIdPicture, false);
      controls_.Enable(kIdPicture, false);
      window_.SetWaitCursor(false);
      window_.Message("Image Not Found.", "Mouse Click", MessageIcon::kExclamation);
      return;
    }
  }
  window_.SetWaitCursor(false);
  controls_.Show(kIdResultList, false);
  EnableTypeButtons(false);
  ShowPanel(2, false);
  UpdateButtonStates(kActStart, play_, controls_);
  controls_.Show(kIdPicture, true);
  controls_.Enable(kIdPicture, true);
  play_.playMode = 2;
  window_.Changed(SearchView::kControls | SearchView::kPicture);
}

void CSearchModel::OnMinuteClick(int column) {
  if (!play_.paused || column < 0 || column >= 60 || !RedOrGreen(minuteColor_[size_t(column)])) return;
  if (column != selectedMinute_) {
    SelectMinute(column, false);
    ShowSeconds(column, false);
  }
  if (column != currentMinute_) {
    int minute = 0;
    uint32_t position = 0;
    position_ = 0;
    if (SeekMinuteForward(playList_, selectedMinute_, values_.cameraEnabled, &minute, &position)) {
      currentMinute_ = minute;
      position_ = position;
    } else if (currentMinute_ != selectedMinute_) {
      SelectMinute(currentMinute_, false);
      ShowSeconds(currentMinute_, false);
    }
  }
}

void CSearchModel::OnSecondClick(int column) {
  if (!play_.paused || column < 0 || column >= 60 || !RedOrGreen(secondColor_[size_t(column)])) return;
  if (column == selectedSecond_ || selectedMinute_ >= 60) return;
  SelectSecond(column);
  position_ = playList_.secondPosition(selectedMinute_, column);
  window_.Changed(SearchView::kMinuteGrids);
}

// ---- Buttons -----------------------------------------------------------------------

void CSearchModel::OnPlayButton(int id) {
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
  if (id == kIdPause || id == kIdStop || id == kIdFirst) play_.backward = 0;
  if (!UpdateButtonStates(action, play_, controls_)) return;
  switch (id) {
    case kIdPause:
      if (play_.paused) {
        play_.savedMode = play_.playMode;
        play_.playMode = 1;
      } else {
        play_.playMode = play_.savedMode;
      }
      break;
    case kIdStop:
    case kIdFirst: play_.playMode = 2; break;
    case kIdPrevious:
      play_.backward = 1;
      play_.playMode = 3;
      break;
    case kIdReverse:
      play_.backward = 1;
      play_.playMode = 4;
      break;
    case kIdPlay: play_.playMode = 5; break;
    case kIdNext: play_.playMode = 6; break;
    case kIdLast: play_.playMode = 7; break;
  }
  window_.Changed(SearchView::kControls);
}

void CSearchModel::EnableTypeButtons(bool on) {
  controls_.EnableRange(kIdTypeAlways, kIdTypeManual, on);
  controls_.Enable(kIdAllTypes, on);
}

void CSearchModel::OnTypeButton(int type) {
  if (type < 0 || type > 4) return;
  filter_.TypeButton(type);
  ReopenChosenBox();
}

void CSearchModel::OnAllTypesButton() {
  filter_.AllButton();
  ReopenChosenBox();
}

void CSearchModel::EnableViewButtons(int view) {
  controls_.Enable(kIdViewAll, view != 0);
  controls_.Enable(kIdViewImage, view != 1);
  controls_.Enable(kIdViewAudio, view != 2);
}

void CSearchModel::OnView(int view) {
  if (view < 0 || view > 2) return;
  view_ = view;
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
  if (calendar || panel == 2 || enable_types) EnableTypeButtons(panel == 1 && enable_types);
  EnableBackupButtons(!calendar);
  window_.Changed(SearchView::kControls);
}

void CSearchModel::OnBack() {
  ResetBackupDialogs();
  if (panel_ == 0) return;
  counts_->Clear();
  boxOpened_ = false;
  play_.playMode = 0;
  play_.undoDepth = 0;
  int panel = panel_ - 1;
  if (panel > 4 || panel < 0) panel = 0;
  gridRefresh_ = true;
  ClearMinuteGrids();
  selectedCamera_ = 0;
  chosenHour_ = 0;
  play_.paused = 0;
  // Nothing is chosen to play any more.
  DisableAllTools(play_, controls_);
  controls_.Show(kIdPicture, false);
  ShowPanel(panel, true);
  if (panel != 0) {
    OpenImageBox(chosenRow_);
    play_.displayMode = 0;
  } else {
    if (!filter_.allTypes()) filter_.ResetMask();
    for (auto& row : hourShown_) row.fill(0);
  }
  for (int id : {kIdViewAll, kIdViewImage, kIdViewAudio}) controls_.Enable(id, panel != 0);
  window_.Changed(SearchView::kAll);
}

// ---- Backups -------------------------------------------------------------------------

bool CSearchModel::CheckSelection(bool several_allowed, bool all_rows) {
  if (panel_ == 0) std::fill(rowSelected_.begin(), rowSelected_.end(), uint8_t{1});
  const uint32_t rows = setup_.selectionCount();
  uint32_t selected = 0;
  if (!all_rows)
    for (uint32_t k = 0; k < rowSelected_.size() && k < rows; ++k) selected += rowSelected_[k] ? 1 : 0;
  const uint32_t row_count = all_rows ? rows : 0;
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
  if (!play_.paused) OnPlayPause();
  image_->ClearMoveBox();
  activeBackup_ = 1;
  if (panel_ > 0) {
    if (!CheckSelection(true, all)) return;
    image_->PrepareBackup();
  }
  image_->Show();
  EnableMainWindows(false);
}

void CSearchModel::OnAviBackup() {
  if (!avi_) return;
  if (!play_.paused) OnPlayPause();
  activeBackup_ = 0;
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

void CSearchModel::CloseRecorder(std::function<void(bool gone)> done) {
  if (closer_) {
    // One close at a time; a second request waits for the same end.
    closeDone_ = [first = std::move(closeDone_), done = std::move(done)](bool gone) {
      if (first) first(gone);
      if (done) done(gone);
    };
    return;
  }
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
  if (!OpenFile(paths.Map(name), O_RDONLY, &fd, name)) return;
  const uint32_t n = setup_.imagebox.boxCount;
  const int64_t length = FileLength(fd.get());
  if (n > kBoxListCapacity || length < 0 || length / kCatalogRecordSize != int64_t{n}) return;
  for (uint32_t i = 0; i < n; ++i) {
    BoxCatalogRecord r;
    if (!ReadAt(fd.get(), &r, sizeof r, off_t(i) * kCatalogRecordSize, name)) return;
    if (r.head.recordCount != 0 && r.head.magic == kIndexMagic) continue;
    // The box being recorded.
    const BoxListEntry e = setup_.boxEntry(i);
    char first[32], second[32];
    std::snprintf(first, sizeof first, "%c:\\Imagebox\\IMG%05u", BoxDriveLetter(e), BoxNumber(e));
    std::snprintf(second, sizeof second, "%c:\\Imagebox\\%05u", BoxDriveLetter(e), BoxNumber(e));
    SetPopup(kDroppingText);
    if (activeBackup_ == 1 && image_) image_->RemoveFromList(first, second);
    else if (activeBackup_ == 0 && avi_) avi_->RemoveFromList(first, second);
    SetPopup("");
    return;
  }
}

void CSearchModel::ReloadImageBoxes() {
  if (!setup_.ReadTotalInx()) window_.Log("The box summary could not be read again");
  BuildSavedList(setup_, IndexExistsOn(setup_.paths()));
}

bool CSearchModel::LoadSetup() {
  std::vector<SetupMessage> messages;
  const bool ok = setup_.LoadSetup(&messages);
  for (const auto& m : messages) window_.Message(m.text, m.caption, MessageIcon::kError);
  return ok;
}

void CSearchModel::RefreshAfterBackup() {
  dayList_.Build(setup_, date_);
  if (dayList_.count() == 0) {
    FillCalendar();
    OnBack();
    return;
  }
  ResetBackupDialogs();
  dayList_.Sort();
  controls_.Show(kIdResultList, true);
  controls_.Enable(kIdBack, true);
  EnableBackupButtons(true);
  panel_ = 1;
  FillResultList();
  window_.Changed(SearchView::kControls);
}

}  // namespace dvr::search
