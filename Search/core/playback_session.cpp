// The opened box and its play list, and the grids that follow them. Every
// function here runs with the playback lock held.
#include <algorithm>

#include "playback_engine.h"

namespace dvr::search {

namespace {

// Opens the box behind a day-list row and keeps the play list, the hour, minute and second grids
// and the pacing state in step with it. OpenImageBox reads the index, checks it against the row
// and counts the day's frames; BuildPlayList then turns index, chosen hour and filter into the
// list that the minute and second grids are coloured from. A box found recorded over goes through
// ForgetRecording, which empties all of this together. Grid changes are only recorded here and
// flagged with Notice for the window to pick up.
bool RedOrGreen(uint32_t c) { return c == kCellRed || c == kCellGreen; }

}  // namespace

std::array<uint8_t, kStoreCameras> CPlaybackEngine::Enabled() const {
  std::array<uint8_t, kStoreCameras> e{};
  for (int c = 0; c < kStoreCameras; ++c) e[size_t(c)] = enabled_[size_t(c)].load();
  return e;
}

// A row outside the day list gives 0 instead of failing, so chosenRow_ may be stale or negative
// when this is called.
BoxListEntry CPlaybackEngine::RowBox(int row) const {
  if (row < 0 || size_t(row) >= rows_.size()) return 0;
  return setup_.boxEntry(rows_[size_t(row)].box);
}

PlayContext CPlaybackEngine::Context() const {
  return PlayContext{playList_, index_, RowBox(chosenRow_), generation_};
}

// The next WaitFrameTime recounts the second's frames and takes the elapsed time as 0. Each
// PaceOrder carries the epoch it was computed in, so one made before this call can be told from a
// later one.
void CPlaybackEngine::ResetPacing() {
  pacingReset_ = true;
  ++pacingEpoch_;
}

// Returns 1 even when the read failed; lastOpenRead_ tells whether the box was really read.
int CPlaybackEngine::OpenImageBox(int row) {
  TakeRecordedOver();  // the box found recorded over is let go before another is read
  ResetPacing();
  position_ = 0;
  chosenRow_ = row;
  ++generation_;
  codec_.CloseFile();
  // Emptied before the read, so that RefreshHourGrid on either failure path below blanks the hours
  // of the previous box.
  counts_->Clear();
  lastOpenRead_ = false;
  playedRowGone_ = false;
  const bool have_row = row >= 0 && size_t(row) < rows_.size();
  Status read = have_row ? index_.ReadIndex(setup_.paths(), RowBox(row)) : Status::Error("no such row");
  if (!read.ok() && have_row) {
    // The box cannot be read: no hour is left to choose under this row, and
    // the window says which file and what is wrong with it.
    RefreshHourGrid();
    TellUnreadable(row, read.message());
  } else if (read.ok() && !HoldsRowRecording(row)) {
    // Recorded over since the day list was made: nothing of it is shown
    // under this row, and no hour is left to choose.
    index_.Clear();
    RefreshHourGrid();
    TellRecordedOver(row);
    read = Status::Error(NamesOfBox(RowBox(row)).index + " holds another recording than the one listed");
  }
  if (read.ok()) {
    CountDayFrames(index_, date_, filter_, counts_.get());
    const auto enabled = Enabled();
    bool any = false;
    for (int c = 0; c < kStoreCameras; ++c) any = any || (enabled[size_t(c)] && counts_->cameraPresent[c]);
    const int mode = state_fields_.playMode;
    // Step back, backward, play and step give up when no enabled camera has frames. The hour grid
    // is then left as it was, and a pending start position request stays set.
    if (!any && mode >= kModeStepBack && mode <= kModeStep) return 0;
    RefreshHourGrid();
    boxOpened_ = true;
    lastOpenRead_ = true;
  } else if (log_) {
    log_(read.message());
  }
  audio_.Reset();
  if (startPositionRequest_) {
    SetStartPosition(state_fields_.playMode);
    startPositionRequest_ = false;
  }
  return 1;
}

// The row must be a valid one, since rows_ is read unchecked. The match goes down to the
// millisecond: a row starting at 10:00:00.250 does not match a first entry at 10:00:00.251. An
// empty index never matches.
bool CPlaybackEngine::HoldsRowRecording(int row) const {
  if (index_.count() == 0) return false;
  const DayListEntry& r = rows_[size_t(row)];
  const SYSTEMTIME& t = index_.entry(0).time;
  return t.wYear == date_.year && t.wMonth == date_.month && t.wDay == date_.day && t.wHour == r.startHour &&
         t.wMinute == r.startMinute && t.wSecond == r.startSecond && t.wMilliseconds == r.startMs;
}

bool CPlaybackEngine::TakeRecordedOver() {
  if (!codec_.recordedOver) return false;
  codec_.recordedOver = false;
  ForgetRecording(chosenRow_);
  return true;
}

void CPlaybackEngine::ForgetRecording(int row) {
  playedRowGone_ = true;
  // Index and counts go first, because BuildPlayList and RefreshHourGrid derive the empty list and
  // the blank grid from them.
  index_.Clear();
  counts_->Clear();
  BuildPlayList();  // empty: every walk over the old list ends
  codec_.DropGroup();
  boxOpened_ = false;
  lastOpenRead_ = false;
  RefreshHourGrid();
  ClearMinuteGrids();
  for (PanePicture& p : pictures_) p.valid = false;
  // Nor its time or its event lamps.
  haveLabel_ = false;
  labelEvents_ = 0;
  Notice(kChangeFrameLabels);
  view_.ClearDisplay();
  drew_ = true;
  audio_.StopClip();
  TellRecordedOver(row);
}

// Shares rowTold_ with TellUnreadable, so whichever notice comes first for a row silences the
// other.
void CPlaybackEngine::TellRecordedOver(int row) {
  if (row < 0 || size_t(row) >= rowTold_.size() || rowTold_[size_t(row)]) return;
  rowTold_[size_t(row)] = 1;
  Notice(kChangeRecordedOver);
}

void CPlaybackEngine::TellUnreadable(int row, const std::string& why) {
  if (row < 0 || size_t(row) >= rowTold_.size() || rowTold_[size_t(row)]) return;
  rowTold_[size_t(row)] = 1;
  unreadableRow_ = row;
  unreadable_ = why;
  Notice(kChangeUnreadable);
}

// position_ is not moved here; LoadFrame returns 0 for a position past the end of the new list.
void CPlaybackEngine::BuildPlayList() {
  playList_.Build(index_, date_, chosenHour_, filter_);
  ++generation_;
  codec_.CloseFile();
  ResetPacing();
  framesInSecond_ = 0;
}

// With a lastIndex of 500, backward modes start at 499; the test for 0 keeps the unsigned
// subtraction from wrapping. Modes of neither direction leave the position alone.
void CPlaybackEngine::SetStartPosition(int mode) {
  const uint32_t last = playList_.lastIndex();
  if (BackwardMode(mode)) position_ = last > 0 ? last - 1 : 0;
  else if (ForwardMode(mode)) position_ = 0;
}

void CPlaybackEngine::RefreshHourGrid() {
  for (int c = 0; c < kStoreCameras; ++c)
    for (int h = 0; h < kHours; ++h) hourShown_[size_t(c)][size_t(h)] = counts_->HourHasFrames(c, h) ? 1 : 0;
  Notice(kChangeHourGrid);
}

bool CPlaybackEngine::ShowMinutes(bool select) {
  int first = 60;
  const auto enabled = Enabled();
  const auto flags = MinuteFlags(playList_, enabled.data(), &first);
  for (int m = 0; m < 60; ++m) {
    // Only minutes whose flag changed are recoloured, so a selected green minute that still has
    // frames stays green.
    if (flags[size_t(m)] == minuteFlags_[size_t(m)]) continue;
    uint32_t& c = minuteColor_[size_t(m)];
    if (flags[size_t(m)] && !RedOrGreen(c)) c = kCellRed;
    if (!flags[size_t(m)] && RedOrGreen(c)) c = kCellWhite;
  }
  minuteFlags_ = flags;
  const bool found = first != 60;
  if (select && found) {
    for (int m = 0; m < 60; ++m)
      if (m != first && minuteColor_[size_t(m)] == kCellGreen)
        minuteColor_[size_t(m)] = minuteFlags_[size_t(m)] ? kCellRed : kCellWhite;
    minuteColor_[size_t(first)] = kCellGreen;
    selectedMinute_ = first;
    ShowSeconds(first, false);
  }
  Notice(kChangeMinuteGrids);
  return found;
}

// A minute outside 0 to 59 gives no flags and so blanks the seconds. With frames at seconds 5, 20
// and 42, select_last picks 42, otherwise 5 is picked.
void CPlaybackEngine::ShowSeconds(int minute, bool select_last) {
  std::array<uint8_t, 60> flags{};
  if (minute >= 0 && minute < 60)
    for (int s = 0; s < 60; ++s) flags[size_t(s)] = playList_.secondHasFrames(minute, s) ? 1 : 0;
  for (int s = 0; s < 60; ++s) {
    if (flags[size_t(s)] == secondFlags_[size_t(s)]) continue;
    uint32_t& c = secondColor_[size_t(s)];
    if (flags[size_t(s)] && !RedOrGreen(c)) c = kCellRed;
    if (!flags[size_t(s)] && RedOrGreen(c)) c = kCellWhite;
  }
  // Stored before the pick, because SelectSecond reads secondFlags_ to choose its colours.
  secondFlags_ = flags;
  int pick = 60;
  for (int k = 0; k < 60; ++k) {
    const int s = select_last ? 59 - k : k;
    if (flags[size_t(s)]) {
      pick = s;
      break;
    }
  }
  if (pick != 60) SelectSecond(pick);
  Notice(kChangeMinuteGrids);
}

// A second without frames becomes the selected one but is not turned green.
void CPlaybackEngine::SelectSecond(int second) {
  if (second < 0 || second >= 60) return;
  if (selectedSecond_ < 60 && selectedSecond_ != second)
    secondColor_[size_t(selectedSecond_)] = secondFlags_[size_t(selectedSecond_)] ? kCellRed : kCellWhite;
  if (secondFlags_[size_t(second)]) secondColor_[size_t(second)] = kCellGreen;
  selectedSecond_ = second;
  Notice(kChangeMinuteGrids);
}

void CPlaybackEngine::SelectMinute(int minute, bool clear_old) {
  if (minute < 0 || minute >= 60) return;
  if (clear_old && selectedMinute_ < 60) minuteColor_[size_t(selectedMinute_)] = kCellRed;
  if (RedOrGreen(minuteColor_[size_t(minute)])) minuteColor_[size_t(minute)] = kCellGreen;
  for (int m = 0; m < 60; ++m)
    if (m != minute && minuteColor_[size_t(m)] == kCellGreen)
      minuteColor_[size_t(m)] = minuteFlags_[size_t(m)] ? kCellRed : kCellWhite;
  selectedMinute_ = minute;
  Notice(kChangeMinuteGrids);
}

void CPlaybackEngine::ClearMinuteGrids() {
  minuteFlags_.fill(0);
  secondFlags_.fill(0);
  minuteColor_.fill(kCellWhite);
  secondColor_.fill(kCellWhite);
  // 60 means nothing is selected; the tests for less than 60 elsewhere keep it from being used as
  // an array index.
  selectedMinute_ = selectedSecond_ = 60;
  Notice(kChangeMinuteGrids);
}

}  // namespace dvr::search
