// The playback thread, its dispatcher and waits, and the window's calls.
#include "playback_engine.h"

#include <algorithm>

#include "search_ids.h"

namespace dvr::search {

// Every camera starts enabled and both strips start white. White cells are refused by MinuteClick
// and SecondClick, so neither can seek before a strip has been coloured.
CPlaybackEngine::CPlaybackEngine(Services s)
    : setup_(s.setup),
      clock_(s.clock),
      pool_(s.pool),
      view_(s.view),
      log_(std::move(s.log)),
      language_(s.language),
      counts_(std::make_unique<FrameCounts>()),
      codec_(s.pool, s.source),
      audio_(s.audio, s.setup.paths()) {
  counts_->Clear();
  for (auto& e : enabled_) e = 1;
  for (auto& r : paneRestart_) r = 0;
  minuteColor_.fill(kCellWhite);
  secondColor_.fill(kCellWhite);
}

// Joins the thread before the members are destroyed, since Run uses them until it ends.
CPlaybackEngine::~CPlaybackEngine() { Stop(); }

// ---- The thread ------------------------------------------------------------

void CPlaybackEngine::Start() {
  // A second call while the thread exists does nothing: assigning to a joinable std::thread would
  // terminate the program. After Stop has joined it, Start can be called again.
  if (thread_.joinable()) return;
  stopRequested_ = false;
  run_ = true;
  thread_ = std::thread([this] { Run(); });
}

// Returns whether the thread ended within the timeout, but joins it either way, so the call can
// last longer than timeout_ms. The caller must not hold the playback lock: a step under way needs
// it to finish, and the join would then wait for ever.
bool CPlaybackEngine::Stop(int64_t timeout_ms) {
  if (!thread_.joinable()) return true;
  run_ = false;
  stopRequested_ = true;
  {
    // The flags are raised under wait_mu_, the mutex of the waits, so that a waiter cannot test
    // its condition, miss the change and then sleep through the notify.
    std::lock_guard g(wait_mu_);
    paceSignal_ = true;  // ends a pacing wait at once
    wake_ = true;
  }
  wait_cv_.notify_all();
  bool ended;
  {
    std::unique_lock g(wait_mu_);
    // The timeout runs on the real clock, not on clock_, so it passes in real time whatever clock
    // paces the playback.
    ended = RealClock().WaitFor(g, wait_cv_, timeout_ms, [&] { return state_ == 2; });
  }
  if (!ended && log_)
    log_("The playback thread did not end within " + std::to_string(timeout_ms) +
         " ms; waiting for the frame it is reading.");
  thread_.join();
  return ended;
}

// Repeats PlayStep until run_ falls. A step that returns false had nothing to do, and the thread
// then sleeps in IdleWait. State 2 is set under wait_mu_ as the last act, which is what Stop waits
// for.
void CPlaybackEngine::Run() {
  state_ = 1;
  while (run_) {
    const bool stepped = PlayStep();
    // What a step changed reaches the window even when it drew nothing: the
    // end of an empty list stops the play without a frame.
    PostNotices();
    if (!stepped) IdleWait();
  }
  {
    std::lock_guard g(wait_mu_);
    state_ = 2;
  }
  wait_cv_.notify_all();
}

// Sleeps until Wake or Stop, or for a second at most. A Wake that came during the last step has
// left wake_ set, so the wait returns at once and the request is not lost.
void CPlaybackEngine::IdleWait() {
  std::unique_lock g(wait_mu_);
  clock_.WaitFor(g, wait_cv_, 1000, [&] { return wake_ || !run_; });
  wake_ = false;
}

void CPlaybackEngine::Wake() {
  // PlayStep compares this version with served_ in the first-picture and last-picture modes, so
  // each Wake makes them show their pictures anew.
  ++sceneVersion_;
  {
    std::lock_guard g(wait_mu_);
    wake_ = true;
  }
  wait_cv_.notify_all();
}

// Waits ms on clock_ and returns true when a signal cut the wait short. It is called without the
// playback lock, so the window can work meanwhile. A signal raised before the wait ends it at once
// and is used up by it; stopRequested_ is not reset here and so ends later waits too.
bool CPlaybackEngine::PacingWait(int ms) {
  std::unique_lock g(wait_mu_);
  const int64_t deadline = clock_.NowMs() + ms;
  pacingDeadline_ = deadline;
  const bool signalled = clock_.WaitUntil(g, wait_cv_, deadline, [&] { return paceSignal_ || stopRequested_; });
  paceSignal_ = false;  // an auto-reset event
  pacingDeadline_ = -1;
  return signalled;
}

void CPlaybackEngine::Notice(unsigned parts) { pending_ |= parts; }

// At most one notice is on its way: further changes only add bits to pending_, and the window
// takes them together in TakeNotice.
void CPlaybackEngine::PostNotices() {
  if (pending_ != 0 && !posted_.exchange(true)) view_.PostNotice();
}

// Counts the caller as waiting before it blocks. The playback thread looks at this count in Finish
// and YieldToWindow and stays off the lock until it is zero; otherwise it could retake the lock
// again and again ahead of the window.
CPlaybackEngine::Lock CPlaybackEngine::WindowLock() {
  ++windowWaiting_;
  Lock lk(mu_);
  --windowWaiting_;
  return lk;
}

// Called and left with the lock held, but the lock may be let go in between. The caller must read
// again whatever a window call could have changed.
void CPlaybackEngine::YieldToWindow(Lock& lk) {
  if (windowWaiting_ == 0) return;
  lk.unlock();
  while (windowWaiting_ != 0) std::this_thread::yield();
  lk.lock();
}

// Ends a step's work with the lock let go: presents what was drawn, posts notices, waits out the
// pace and lets window calls in. The lock is held again on return, and the state may have changed
// by then. drew_ is taken under the lock, so one drawing is not presented by both Finish and
// Present.
void CPlaybackEngine::Finish(Lock& lk, const PaceOrder& order) {
  const bool present = drew_;
  drew_ = false;
  lk.unlock();
  if (present) view_.Present();
  PostNotices();
  if (order.wait > 0) PacingWait(order.wait);
  while (windowWaiting_ != 0) std::this_thread::yield();
  lk.lock();
  // If pacingEpoch_ moved on while the lock was free, the order is out of date and must not
  // overwrite the newer pacing state.
  if (order.setClock && order.epoch == pacingEpoch_) {
    pacingClock_ = clock_.NowMs();
    pacingReset_ = false;
  }
}

// One turn of the thread: first the pending clean-ups, then the work of the current mode. Returns
// false when there was nothing to do, which sends Run to sleep.
bool CPlaybackEngine::PlayStep() {
  {
    // A box found recorded over by the window's last call is let go here.
    Lock lk(mu_);
    if (TakeRecordedOver()) {
      PaceOrder none;
      Finish(lk, none);
    }
  }
  // Read and reset in one exchange, so a request raised during the clearing stays for the next
  // step.
  if (gridRefresh_.exchange(0)) {
    Lock lk(mu_);
    ClearMinuteGrids();
    PaceOrder none;
    Finish(lk, none);
  }
  switch (state_fields_.playMode.load()) {
    case kModePaused: return ServeRefresh();
    case kModeFirst: {
      // The version is read before the pictures are shown. If served_ is 7 and a Wake raises the
      // version to 8 during the showing, the next step sees the difference and shows them again.
      const uint64_t version = sceneVersion_;
      if (served_ == version) return ServeRefresh();
      served_ = version;
      ShowFirstPictures();
      ReadSlider();
      return true;
    }
    case kModeStepBack:
      // Each request runs PlayBackward once; after that the mode only serves refreshes until the
      // button is pressed again.
      if (stepRequest_) {
        PlayBackward();
        stepRequest_ = 0;
        ServeRefresh();
        return true;
      }
      return ServeRefresh();
    case kModeBackward: PlayBackward(); return true;
    case kModePlay: PlayForward(); return true;
    case kModeStep:
      if (stepRequest_) {
        PlayForward();
        // While backward is still set the request is kept, so the next step calls PlayForward
        // again.
        if (!state_fields_.backward) stepRequest_ = 0;
        ServeRefresh();
        return true;
      }
      return ServeRefresh();
    case kModeLast: {
      const uint64_t version = sceneVersion_;
      if (served_ == version) return false;
      served_ = version;
      ShowLastPictures();
      return true;
    }
    // kModeStopped ends up here: no step is taken and the thread idles.
    default: return false;
  }
}

// ---- The window's calls ------------------------------------------------------

void CPlaybackEngine::SetDay(const SearchDate& date, const CDayList& day_list) {
  // Only the row list is replaced; a box is opened by OpenRow. rowTold_ must keep the same length
  // as rows_, and starts at zero for the new day.
  Lock lk = WindowLock();
  date_ = date;
  rows_.clear();
  for (uint32_t k = 0; k < day_list.count(); ++k) rows_.push_back(day_list[k]);
  rowTold_.assign(rows_.size(), 0);
}

int CPlaybackEngine::OpenRow(int row) {
  Lock lk = WindowLock();
  // A row the user opens is told again when its recording is gone.
  if (row >= 0 && size_t(row) < rowTold_.size()) rowTold_[size_t(row)] = 0;
  const int r = OpenImageBox(row);
  Wake();
  // The lock is let go before the notice is posted, so a window that answers at once can enter
  // TakeNotice.
  lk.unlock();
  PostNotices();
  return r;
}

// A click in the camera and hour grid. The result says what the window has to do: cell is false
// outside the shown hours, and changed tells whether another camera or hour was chosen.
CPlaybackEngine::CameraHourResult CPlaybackEngine::CameraHour(int row, int column, int panel) {
  CameraHourResult r;
  Lock lk = WindowLock();
  // From panel 1 the choice is judged against camera 0 and hour 0: row 0, column 1 counts as
  // unchanged, while row 2, column 6 gives camera 2, hour 5 and a change.
  if (panel == 1) {
    selectedCamera_ = 0;
    chosenHour_ = 0;
  }
  // Column 0 is no hour: column 1 is hour 0, and column 0 gives -1, which the range test refuses.
  const int hour = column - 1;
  r.cell = row >= 0 && row < kStoreCameras && hour >= 0 && hour < kHours && hourShown_[size_t(row)][size_t(hour)];
  if (!r.cell) return r;
  layoutRefresh_ = true;
  if (!counts_->HourHasFrames(row, hour)) return r;
  const bool hour_changed = hour != chosenHour_;
  r.changed = row != selectedCamera_ || hour_changed;
  if (r.changed) {
    filters_.Drop();
    Notice(kChangeFilters);
    view_.ClearDisplay();
    drew_ = true;
    selectedCamera_ = row;
    chosenHour_ = hour;
    // The lamps wait for the new camera's first frame.
    labelEvents_ = 0;
    Notice(kChangeFrameLabels);
    // The sound follows the pictures: the next frame looks for this
    // camera's clip, and the one playing is replaced or stopped then.
    audio_.ResetFor(AudioFrameOf());
    MoveGroupTo(row);
  }
  bool showed = false;
  if (panel == 1) {
    // The pictures of the hour.
    state_fields_.playMode = kModeStopped;
    currentMinute_ = 0;
    if (boxOpened_) {
      BuildPlayList();
      // Without minutes to show, the call ends here with the mode left stopped and the thread not
      // woken.
      if (!ShowMinutes(true)) {
        r.imageNotFound = true;
        return r;
      }
    }
    r.showPlayback = true;
    showed = true;
  }
  // Another camera within the same hour skips both calls; the resync below makes play seek that
  // camera's next key frame.
  if (hour_changed) {
    BuildPlayList();
    SetStartPosition(state_fields_.playMode);
  }
  codec_.resync = true;
  // Every camera's decoder starts again at a key frame of the chosen hour.
  if (r.changed) codec_.keyNeeded.fill(1);
  if ((panel == 2 && !showed) || r.changed) {
    r.disableTypes = true;
    ShowMinutes(hour_changed);
  }
  // While paused no play would make the seek, so it is made here. The pace order is thrown away
  // because the window's thread must not wait.
  if (state_fields_.paused) {
    PaceOrder unpaced;
    SeekNextKeyFrame(&unpaced);
  }
  // The mode leaves stopped only now, when list and position are ready: PlayStep reads it without
  // the lock.
  if (r.showPlayback) state_fields_.playMode = kModeFirst;
  UpdateZoomButtons();
  Notice(kChangeZoom);
  Wake();
  return r;
}

// Works only while paused, and only on red or green cells.
void CPlaybackEngine::MinuteClick(int column) {
  Lock lk = WindowLock();
  if (!state_fields_.paused || column < 0 || column >= 60) return;
  const uint32_t c = minuteColor_[size_t(column)];
  if (c != kCellRed && c != kCellGreen) return;
  // Playback jumps to another place, so each camera must show nothing until its next key frame.
  if (column != selectedMinute_) {
    codec_.keyNeeded.fill(1);
    SelectMinute(column, false);
    ShowSeconds(column, false);
  }
  if (column != currentMinute_) {
    int minute = 0;
    uint32_t position = 0;
    position_ = 0;
    const auto enabled = Enabled();
    // When the seek finds nothing, the selection goes back to the current minute: with 10 current
    // and 20 clicked, minute 10 and its seconds are selected again.
    if (SeekMinuteForward(playList_, selectedMinute_, enabled.data(), &minute, &position)) {
      currentMinute_ = minute;
      position_ = position;
    } else if (currentMinute_ != selectedMinute_) {
      SelectMinute(currentMinute_, false);
      ShowSeconds(currentMinute_, false);
    }
  }
  Wake();
}

void CPlaybackEngine::SecondClick(int column) {
  Lock lk = WindowLock();
  if (!state_fields_.paused || column < 0 || column >= 60) return;
  const uint32_t c = secondColor_[size_t(column)];
  // A selected minute of 60 or more lies outside the hour and has no seconds to look up.
  if ((c != kCellRed && c != kCellGreen) || column == selectedSecond_ || selectedMinute_ >= 60) return;
  codec_.keyNeeded.fill(1);
  SelectSecond(column);
  position_ = playList_.secondPosition(selectedMinute_, column);
  Wake();
}

void CPlaybackEngine::TypeButton(int type) {
  Lock lk = WindowLock();
  filter_.TypeButton(type);
  // The chosen row is opened again so that the changed type filter applies to it.
  OpenImageBox(chosenRow_);
  Wake();
  lk.unlock();
  PostNotices();
}

void CPlaybackEngine::AllTypesButton() {
  Lock lk = WindowLock();
  filter_.AllButton();
  OpenImageBox(chosenRow_);
  Wake();
  lk.unlock();
  PostNotices();
}

// Changes the filter alone: unlike the two buttons above, it neither opens the row again nor wakes
// the thread.
void CPlaybackEngine::ToggleAllTypes() {
  Lock lk = WindowLock();
  filter_.ToggleAllTypes();
}

// Playback cannot take its lock until f returns, so f has to be short.
void CPlaybackEngine::RunLocked(const std::function<void()>& f) {
  Lock lk = WindowLock();
  f();
}

// Leaves the playing of an hour: stops play and sound and resets camera, hour, zoom and drag. With
// a panel other than 0 the chosen row is opened again in the single-pane layout; with panel 0 the
// hour grid is emptied as well.
void CPlaybackEngine::Back(int panel) {
  Lock lk = WindowLock();
  counts_->Clear();
  boxOpened_ = false;
  state_fields_.playMode = kModeStopped;
  filters_.Drop();
  Notice(kChangeFilters);
  gridRefresh_ = 1;
  ClearMinuteGrids();
  selectedCamera_ = 0;
  chosenHour_ = 0;
  state_fields_.paused = 0;
  layoutRefresh_ = true;
  haveLabel_ = false;
  Notice(kChangeFrameLabels);
  // No more frames come to stop the sound: it stops here, with the pictures.
  audio_.StopClip();
  for (int c = 0; c < kStoreCameras; ++c) {
    zoom_[size_t(c)] = 0;
    panes_[size_t(c)].ClearDrag();
  }
  if (panel != 0) {
    OpenImageBox(chosenRow_);
    state_fields_.displayMode = 0;
    MoveGroupTo(0);
  } else {
    if (!filter_.allTypes()) filter_.ResetMask();
    for (auto& h : hourShown_) h.fill(0);
    Notice(kChangeHourGrid);
  }
  Wake();
  lk.unlock();
  PostNotices();
}

void CPlaybackEngine::PlayButton(int id) {
  Lock lk = WindowLock();
  // Any button ends the filtering, as the filtered image belongs to the picture shown until now.
  filters_.Drop();
  Notice(kChangeFilters);
  switch (id) {
    case kIdPause:
      // The paused field already holds the new state here. Pausing in kModePlay saves that mode,
      // and the call with paused at zero puts it back.
      if (state_fields_.paused) {
        state_fields_.savedMode = state_fields_.playMode.load();
        state_fields_.playMode = kModePaused;
      } else {
        ReadSlider();
        state_fields_.playMode = state_fields_.savedMode.load();
      }
      audio_.Pause(state_fields_.paused != 0);
      break;
    case kIdStop:
    case kIdFirst: state_fields_.playMode = kModeFirst; break;
    case kIdPrevious:
      state_fields_.backward = 1;
      resume_ = 0;
      refreshRequest_ = 1;
      state_fields_.playMode = kModeStepBack;
      stepRequest_ = 1;
      break;
    case kIdReverse:
      state_fields_.backward = 1;
      resume_ = 0;
      state_fields_.playMode = kModeBackward;
      ReadSlider();
      break;
    case kIdPlay:
      state_fields_.playMode = kModePlay;
      ReadSlider();
      break;
    case kIdNext:
      state_fields_.noPacing = 1;
      refreshRequest_ = 1;
      stepRequest_ = 1;
      state_fields_.playMode = kModeStep;
      break;
    case kIdLast: state_fields_.playMode = kModeLast; break;
    default: break;
  }
  Wake();
}

// Returns false, with nothing changed, for a layout outside 0 to 3 or the one already shown.
bool CPlaybackEngine::SetLayout(int display_mode) {
  Lock lk = WindowLock();
  if (display_mode < 0 || display_mode > 3 || display_mode == state_fields_.displayMode) return false;
  // The group of the old layout is remembered before displayMode changes; MoveGroupTo below then
  // works with the new layout.
  groupShown_[size_t(state_fields_.displayMode.load())] = PaneGroupOf(state_fields_.displayMode, selectedCamera_);
  refreshRequest_ = 1;
  for (auto& r : paneRestart_) r = 1;
  state_fields_.displayMode = display_mode;
  MoveGroupTo(selectedCamera_);
  const int mode = state_fields_.playMode;
  // These modes do not play on by themselves, so the speed fields go back to their start values;
  // in the other modes the running speed is kept.
  if (mode == kModePaused || mode == kModeFirst || mode == kModeStepBack || mode == kModeStep) {
    speedDirection_ = 1;
    speedShift_ = 8;
  }
  RedrawPanes();
  Wake();
  return true;
}

void CPlaybackEngine::ZoomIn() {
  Lock lk = WindowLock();
  if (state_fields_.displayMode != 0) return;
  const int camera = selectedCamera_;
  const PanePicture& p = pictures_[size_t(camera)];
  // The limit is judged by the pane's last layout. Without a valid picture there is none to judge
  // by, so the step is counted and takes effect at the next drawing.
  if (p.valid && !ZoomInAllowed(panes_[size_t(camera)].last(), p.picture().width)) {
    zoomIn_ = false;
    zoomOut_ = true;
    Notice(kChangeZoom);
    return;
  }
  ++zoom_[size_t(camera)];
  DrawPane(camera);
  UpdateZoomButtons();
}

void CPlaybackEngine::ZoomOut() {
  Lock lk = WindowLock();
  if (state_fields_.displayMode != 0) return;
  const int camera = selectedCamera_;
  if (zoom_[size_t(camera)] > 0) --zoom_[size_t(camera)];
  const PanePicture& p = pictures_[size_t(camera)];
  if (p.valid) {
    const PixSize size = DisplaySize(p.picture().width, p.picture().height);
    const PixRect cell = PaneCell(0, firstCamera_, camera, size);
    // Each zoom step adds a quarter of the cell's height: 400 at zoom 2 gives 400 + 2 * 100 = 600.
    // When that is less than the display's height, the larger picture drawn before would remain
    // around the new one, so the display is cleared first.
    const int grown = cell.h + zoom_[size_t(camera)] * (cell.h / 4);
    if (grown < kDisplayHeight) {
      view_.ClearDisplay();
      drew_ = true;
    }
  }
  DrawPane(camera);
  UpdateZoomButtons();
}

void CPlaybackEngine::DefaultSize() {
  Lock lk = WindowLock();
  const int camera = selectedCamera_;
  if (zoom_[size_t(camera)] >= 1) {
    zoom_[size_t(camera)] = 0;
    panes_[size_t(camera)].ClearDrag();
    RedrawPanes();
  }
  UpdateZoomButtons();
}

void CPlaybackEngine::Filter(int id) {
  Lock lk = WindowLock();
  if (state_fields_.displayMode != 0) return;
  const int camera = selectedCamera_;
  const PanePicture& p = pictures_[size_t(camera)];
  if (!p.valid) return;
  CFilterSteps::Filter f;
  switch (id) {
    case kIdSharpen: f = CFilterSteps::kSharpenStep; break;
    case kIdSoften: f = CFilterSteps::kSoftenStep; break;
    case kIdContrast: f = CFilterSteps::kContrastStep; break;
    case kIdBrightness: f = CFilterSteps::kBrightnessStep; break;
    default: return;
  }
  // The first step takes the shown picture, upright.
  std::vector<uint8_t> upright;
  // Later steps pass an empty buffer, since filters_ already holds the image they continue from.
  if (filters_.steps() == 0) UprightCopy(p.picture(), &upright);
  if (!filters_.Apply(f, upright.data(), p.picture().width, p.picture().height)) return;
  DrawPane(camera);
  Notice(kChangeFilters);
}

void CPlaybackEngine::UndoFilter() {
  Lock lk = WindowLock();
  // After the last step is undone, DrawPane finds no steps left and draws the kept picture again.
  if (!filters_.Undo()) return;
  DrawPane(selectedCamera_);
  Notice(kChangeFilters);
}

void CPlaybackEngine::DropFilters() {
  Lock lk = WindowLock();
  if (filters_.steps() == 0) return;
  filters_.Drop();
  DrawPane(selectedCamera_);
  Notice(kChangeFilters);
}

void CPlaybackEngine::SetView(int view) {
  Lock lk = WindowLock();
  if (view < kViewAll || view > kViewSound) return;
  const int was = playView_;
  playView_ = view;
  if (view != kViewSound) {
    // No pane is drawn in the sound view; on the way back each camera waits for a key frame. A
    // change between picture views leaves the decoders running on.
    if (was == kViewSound) codec_.keyNeeded.fill(1);
    refreshRequest_ = 1;
  } else {
    view_.ClearDisplay();
    drew_ = true;
  }
  Wake();
}

// Stored only: the speed changes when ReadSlider next reads it, as the play buttons or
// ReadSpeedSlider do.
void CPlaybackEngine::SetSlider(int position) { slider_ = std::clamp(position, 0, 4); }

void CPlaybackEngine::ReadSpeedSlider() { ReadSlider(); }

void CPlaybackEngine::SetMouse(const MouseState& mouse) {
  Lock lk = WindowLock();
  mouse_ = mouse;
  const int camera = selectedCamera_;
  if (state_fields_.displayMode != 0) return;
  if (mouse.dragging) {
    DrawPane(camera);
  } else {
    const PanePicture& p = pictures_[size_t(camera)];
    if (p.valid) {
      const PixRect cell = PaneCell(0, firstCamera_, camera, DisplaySize(p.picture().width, p.picture().height));
      // The layout result is not used: the call lets the pane take in the mouse state without a
      // drag, and nothing needs drawing.
      panes_[size_t(camera)].Layout(p.picture().width, p.picture().height, cell, 0, zoom_[size_t(camera)], mouse_,
                                    &firstCut_);
    }
  }
}

// Draws without presenting; the drew_ flag it sets makes the next Present or Finish bring the
// result to the screen.
void CPlaybackEngine::Redraw() {
  Lock lk = WindowLock();
  RedrawPanes();
}

// Takes no lock and redraws nothing; DrawPane reads the flag at its next call. Cameras out of
// range are ignored.
void CPlaybackEngine::SetCameraEnabled(int camera, bool on) {
  if (camera >= 0 && camera < kStoreCameras) enabled_[size_t(camera)] = on ? 1 : 0;
}

// The window's counterpart to Finish: the flag is taken under the lock, the presenting is done
// without it.
void CPlaybackEngine::Present() {
  bool present;
  {
    Lock lk = WindowLock();
    present = drew_;
    drew_ = false;
  }
  if (present) view_.Present();
}

void CPlaybackEngine::AudioTick(bool timer2) {
  Lock lk = WindowLock();
  audio_.Tick(timer2, clock_.NowMs());
}

void CPlaybackEngine::SoundDone(int id) {
  Lock lk = WindowLock();
  audio_.SoundDone(id, clock_.NowMs());
}

void CPlaybackEngine::VolumeChanged() {
  Lock lk = WindowLock();
  audio_.VolumeChanged(selectedCamera_);
}

unsigned CPlaybackEngine::TakeNotice(PlaybackSnapshot* out) {
  Lock lk = WindowLock();
  // Cleared before the bits are taken, so that a change noted afterwards can post a new notice.
  posted_ = false;
  const unsigned parts = pending_.exchange(0);
  SnapshotLocked(out);
  return parts;
}

// Leaves the pending bits and the posted flag alone, so a notice on its way still brings its
// changes.
void CPlaybackEngine::Snapshot(PlaybackSnapshot* out) {
  Lock lk = WindowLock();
  SnapshotLocked(out);
}

// The caller holds the lock, so the fields all belong to the same moment.
void CPlaybackEngine::SnapshotLocked(PlaybackSnapshot* out) const {
  out->hourShown = hourShown_;
  out->minuteColor = minuteColor_;
  out->secondColor = secondColor_;
  out->selectedMinute = selectedMinute_;
  out->selectedSecond = selectedSecond_;
  out->currentMinute = currentMinute_;
  out->chosenHour = chosenHour_;
  out->rowBeingPlayed = chosenRow_;
  out->haveFrame = haveLabel_;
  out->frameTime = labelTime_;
  out->frameEvents = labelEvents_;
  out->zoomIn = zoomIn_;
  out->zoomOut = zoomOut_;
  out->defaultSize = defaultSize_;
  out->filterSteps = filters_.steps();
  out->unreadableRow = unreadableRow_;
  out->unreadable = unreadable_;
}

// Copies the selected camera's picture, filtered if steps are applied, with its rows top-down. The
// copy is made under the lock and stays valid when playback goes on. False, with out untouched,
// when there is no picture.
bool CPlaybackEngine::CurrentPicture(ShownPicture* out) {
  Lock lk = WindowLock();
  const int camera = selectedCamera_;
  const PanePicture& p = pictures_[size_t(camera)];
  if (!p.valid) return false;
  out->camera = camera;
  out->time = p.time;
  out->title = p.title;
  if (filters_.steps() > 0) {
    filters_.image().ToBgrx(&out->bgrx);
    out->width = filters_.image().width();
    out->height = filters_.image().height();
    return true;
  }
  UprightCopy(p.picture(), &out->bgrx);
  out->width = p.picture().width;
  out->height = p.picture().height;
  return true;
}

}  // namespace dvr::search
