// The walks over the play list: forward and backward passes, the first and
// the last pictures, the refresh of the panes, and the road at the end of a
// list. Each walk holds the playback lock for one entry at a time and lets
// it go for the pacing wait; when the window changed the list or the mode
// in between, the walk ends (the window has set what follows).
#include <algorithm>

#include "playback_engine.h"

namespace dvr::search {

bool CPlaybackEngine::Visible(int camera) const {
  const int dm = state_fields_.displayMode;
  return dm == 0 ? camera == selectedCamera_ : InGroup(dm, firstCamera_, camera);
}

bool CPlaybackEngine::EntryValid(uint32_t at) const {
  const uint32_t record = playList_[at].index;
  return record < index_.count() && FrameEntryValid(index_.entry(record));
}

void CPlaybackEngine::ChooseSkipPair() { skip_ = SkipPairForRate(rate_, skip_); }

void CPlaybackEngine::ReadSlider() {
  const Speed s = SpeedFromSlider(slider_);
  speedSetting_ = s.setting;
  speedDirection_ = s.direction;
  speedShift_ = s.shift;
}

std::array<uint8_t, kStoreCameras> CPlaybackEngine::DoneFromStart() const {
  std::array<uint8_t, kStoreCameras> done{};
  const int hour = std::clamp(chosenHour_, 0, kHours - 1);
  for (int c = 0; c < kStoreCameras; ++c) done[size_t(c)] = counts_->HourHasFrames(c, hour) ? 0 : 1;
  return done;
}

bool CPlaybackEngine::GroupDone(const std::array<uint8_t, kStoreCameras>& done, bool enabled_only) const {
  const int dm = state_fields_.displayMode;
  if (dm == 0) return done[size_t(selectedCamera_.load())] != 0;
  for (int c = firstCamera_; c < firstCamera_ + GroupSize(dm) && c < kStoreCameras; ++c) {
    if (enabled_only && !enabled_[size_t(c)]) continue;
    if (!done[size_t(c)]) return false;
  }
  return true;
}

void CPlaybackEngine::FollowEntryMinute(uint32_t at) {
  const int minute = playList_[at].minute;
  currentMinute_ = minute;
  if (minute != selectedMinute_) {
    ShowSeconds(minute, false);
    SelectMinute(minute, false);
  }
  if (haveFrame_ && frame_.time.wSecond != selectedSecond_) SelectSecond(frame_.time.wSecond);
}

void CPlaybackEngine::AfterPass() {
  if (haveFrame_ && frame_.time.wSecond != selectedSecond_) SelectSecond(frame_.time.wSecond);
  state_fields_.pictureValid = 1;
}

void CPlaybackEngine::PlayForward() {
  Lock lk(mu_);
  ChooseSkipPair();
  const int mode = state_fields_.playMode;
  uint64_t generation = generation_;
  bool loaded = false;
  uint32_t i = position_;
  for (;;) {
    YieldToWindow(lk);
    TakeRecordedOver();  // ends the walk: the list is gone
    if (stopRequested_ || state_fields_.playMode != mode || generation_ != generation) return;
    const uint32_t end = std::min(playList_.lastIndex() + 1, playList_.count());
    if (i >= end) {
      if (!loaded && EndOfList()) {
        generation = generation_;
        i = position_;
        continue;  // the walk starts again on the new list
      }
      break;
    }
    const int camera = playList_[i].camera;
    if (camera >= kStoreCameras || !enabled_[size_t(camera)]) {
      ++i;
      continue;
    }
    const PlayContext ctx = Context();
    if (codec_.resync && mode == kModePlay) {
      codec_.resync = false;
      const int64_t key = codec_.SeekKeyFrame(ctx, i, camera);
      if (key == kNoGroup) {
        i = end;  // no key frame of the camera up to the end: as at the end of the list
        continue;
      }
      i = uint32_t(key);
    }
    if ((paneRestart_[size_t(camera)] && mode == kModePlay) || codec_.keyNeeded[size_t(camera)]) {
      if (codec_.IsKeyFrame(ctx, i) != 1) {
        ++i;
        continue;
      }
      paneRestart_[size_t(camera)] = 0;
    }
    if (state_fields_.backward && !resume_) {
      // Back to forward play: decode silently from the last backward group's
      // key frame up to where backward play stopped.
      resume_ = 1;
      returnPosition_ = position_;
      const int64_t anchor = codec_.anchor();
      if (anchor != kNoGroup && uint32_t(anchor) < i) {
        i = uint32_t(anchor);
        continue;
      }
    }
    if (state_fields_.backward && resume_ && i >= returnPosition_) state_fields_.backward = 0;
    PaceOrder order;
    if (speedSetting_ == 4 && mode == kModePlay) {
      bool load;
      if (codec_.frameKind(camera) == 0) {
        int& counter = skipCounter_[0][size_t(camera)];
        load = ++counter >= (state_fields_.displayMode == 0 ? skip_.one : skip_.many);
        if (load) counter = 0;
      } else {
        load = codec_.IsKeyFrame(ctx, i) == 1;
      }
      if (load) {
        LoadFrame(i, &order);
        loaded = true;
      }
      position_ = i + 1;
      FollowEntryMinute(i);
      state_fields_.pictureValid = 1;
      ++i;
      Finish(lk, order);
      continue;
    }
    // A frame shorter than its entry says (-1) is passed over like any
    // other: the position moves past it and it is never read again.
    LoadFrame(i, &order);
    position_ = i + 1;
    FollowEntryMinute(i);
    AfterPass();
    Finish(lk, order);
    return;
  }
  AfterPass();
}

void CPlaybackEngine::PlayBackward() {
  Lock lk(mu_);
  ChooseSkipPair();
  const int mode = state_fields_.playMode;
  uint64_t generation = generation_;
  for (;;) {
    if (playList_.count() == 0) position_ = 0;
    int64_t i = std::min<int64_t>(position_, int64_t{playList_.count()} - 1);
    bool shown = false;
    for (; i >= 1; --i) {
      YieldToWindow(lk);
      TakeRecordedOver();  // ends the walk: the list is gone
      if (stopRequested_ || state_fields_.playMode != mode || generation_ != generation) return;
      const int camera = playList_[uint32_t(i)].camera;
      if (camera >= kStoreCameras) return;  // ends the pass, nothing follows
      if (!enabled_[size_t(camera)] || !EntryValid(uint32_t(i))) continue;
      PaceOrder order;
      if (!Visible(camera)) {
        // A camera no pane shows keeps its time but is not decoded backward.
        if (speedSetting_ == 4 && mode == kModeBackward) continue;
        TakeEntry(uint32_t(i));
        order = WaitFrameTime(uint32_t(i), false);
        position_ = uint32_t(i - 1);
        FollowEntryMinute(uint32_t(i));
        AfterPass();
        Finish(lk, order);
        return;
      }
      if (speedSetting_ == 4 && mode == kModeBackward) {
        const bool one = state_fields_.displayMode == 0;
        const int reach = one ? skip_.one - 1 : skip_.many;
        if (codec_.frameKind(camera) == 0) {
          int& counter = skipCounter_[0][size_t(camera)];
          if (++counter >= reach && ShowBackward(uint32_t(i), camera, &order)) counter = 0;
        } else {
          int& counter = skipCounter_[1][size_t(camera)];
          if (++counter >= reach) {
            ShowBackward(uint32_t(i), camera, &order);
            counter = 0;
          }
        }
        position_ = uint32_t(i - 1);
        FollowEntryMinute(uint32_t(i));
        state_fields_.pictureValid = 1;
        shown = true;
        Finish(lk, order);
        continue;
      }
      if (ShowBackward(uint32_t(i), camera, &order)) {
        position_ = uint32_t(i - 1);
        FollowEntryMinute(uint32_t(i));
        AfterPass();
        Finish(lk, order);
        return;
      }
      break;  // no group could be read: as at the end of the list
    }
    if (shown && i < 1) break;
    if (EndOfList()) {
      generation = generation_;
      continue;
    }
    break;
  }
  AfterPass();
}

bool CPlaybackEngine::EndOfList() {
  TakeRecordedOver();  // a box recorded over has nothing left: the road stops at its row
  const int mode = state_fields_.playMode;
  const auto enabled = Enabled();
  int hour = chosenHour_;
  if (StepHour(*counts_, mode, &hour)) {
    chosenHour_ = hour;
    position_ = 0;
    currentMinute_ = 0;
    BuildPlayList();
    SetStartPosition(mode);
    if (ShowMinutes(true)) {
      Notice(kChangePlaybackView);
      return false;
    }
    state_fields_.pictureValid = 0;
    return true;
  }
  const int playing = chosenRow_;
  if (!playedRowGone_ && (ForwardMode(mode) || BackwardMode(mode))) {
    const int step = ForwardMode(mode) ? 1 : -1;
    for (int row = playing + step; row >= 0 && size_t(row) < rows_.size(); row += step) {
      startPositionRequest_ = true;
      if (OpenImageBox(row) != 1 || !lastOpenRead_) continue;
      int first_hour = chosenHour_;
      const int minute = FindFirstMinute(*counts_, mode, enabled.data(), &first_hour);
      if (minute >= 0 && minute < 60) chosenHour_ = first_hour;
      if (state_fields_.pictureValid) {
        BuildPlayList();
        SetStartPosition(mode);
        ShowMinutes(true);
      }
      Notice(kChangeRow);
      return false;
    }
  }
  // The end of the day's recordings in the play direction, or of a row whose
  // recording is gone: stop, and show the first pictures of the row being
  // played (what it still holds).
  state_fields_.backward = 0;
  state_fields_.playMode = kModeFirst;
  ++sceneVersion_;
  Notice(kChangeStopped);
  startPositionRequest_ = true;
  OpenImageBox(playing);
  int first_hour = chosenHour_;
  const int minute = FindFirstMinute(*counts_, kModeFirst, enabled.data(), &first_hour);
  if (minute >= 0 && minute < 60) chosenHour_ = first_hour;
  if (state_fields_.pictureValid) {
    BuildPlayList();
    SetStartPosition(state_fields_.playMode);
    ShowMinutes(true);
  }
  return false;
}

void CPlaybackEngine::ShowFirstPictures() {
  Lock lk(mu_);
  if (playList_.lastIndex() == 0) return;
  speedDirection_ = 1;
  speedShift_ = 8;
  auto done = DoneFromStart();
  const int dm = state_fields_.displayMode, mode = state_fields_.playMode;
  const uint64_t generation = generation_;
  const uint32_t end = std::min(playList_.lastIndex(), playList_.count());
  const bool one = dm == 0 || mode == kModePlay;
  int64_t first_key = -1;
  bool last_shown = false;
  for (uint32_t i = 0; i < end; ++i) {
    YieldToWindow(lk);
    TakeRecordedOver();  // ends the walk: the list is gone
    if (stopRequested_ || state_fields_.playMode != mode || generation_ != generation) return;
    const int camera = playList_[i].camera;
    if (camera >= kStoreCameras) continue;
    const PlayContext ctx = Context();
    if (one) {
      // The single pane shows the selected camera's first picture.
      if (camera != selectedCamera_ || !enabled_[size_t(camera)] || codec_.IsKeyFrame(ctx, i) != 1) continue;
      PaceOrder order;
      if (LoadFrame(i, &order) == 1) {
        position_ = 0;
        currentMinute_ = playList_[0].minute;
      }
      // Play from the start takes each camera from its first key frame on.
      codec_.keyNeeded.fill(1);
      Finish(lk, order);
      return;
    }
    if (done[size_t(camera)] || !InGroup(dm, firstCamera_, camera)) continue;
    if (dm == 1 && !enabled_[size_t(camera)]) continue;
    if (codec_.IsKeyFrame(ctx, i) != 1) continue;
    PaceOrder order;
    last_shown = LoadFrame(i, &order) == 1;
    done[size_t(camera)] = 1;
    if (first_key < 0) first_key = i;
    Finish(lk, order);
    if (generation_ != generation) return;
    if (GroupDone(done, dm == 1)) break;
  }
  if (last_shown && first_key >= 0) {
    position_ = uint32_t(first_key);
    currentMinute_ = playList_[uint32_t(first_key)].minute;
  }
  codec_.keyNeeded.fill(1);
}

void CPlaybackEngine::ShowLastPictures() {
  Lock lk(mu_);
  speedDirection_ = 1;
  speedShift_ = 8;
  const int mode = state_fields_.playMode;
  if (playList_.count() == 0 || mode == kModeBackward) return;
  auto done = DoneFromStart();
  const int dm = state_fields_.displayMode;
  const uint64_t generation = generation_;
  const uint32_t top = std::min(playList_.lastIndex(), playList_.count() - 1);
  int64_t first_anchor = -1, shown_at = -1;
  for (uint32_t k = 0; k < 300 && k <= top; ++k) {
    YieldToWindow(lk);
    TakeRecordedOver();  // ends the walk: the list is gone
    if (stopRequested_ || state_fields_.playMode != mode || generation_ != generation) return;
    const uint32_t i = top - k;
    const int camera = playList_[i].camera;
    if (camera >= kStoreCameras || !enabled_[size_t(camera)] || done[size_t(camera)] || !EntryValid(i)) continue;
    if (dm == 0 ? camera != selectedCamera_ : !InGroup(dm, firstCamera_, camera)) continue;
    const PlayContext ctx = Context();
    const int64_t anchor = codec_.ReadGroup(ctx, i, camera);
    if (anchor == kNoGroup) return;  // the jump ends; the position stays
    const DecodedPicture* picture = codec_.Cached(ctx, i, camera);
    if (codec_.anchorIsKey() && picture) {
      done[size_t(camera)] = 1;
      PaceOrder order;
      ShowGroupPicture(i, camera, *picture, &order);
      if (first_anchor < 0) first_anchor = anchor;
      shown_at = i;
      Finish(lk, order);
      if (generation_ != generation) return;
    }
    if (GroupDone(done, dm == 1)) break;
  }
  if (first_anchor >= 0) {
    position_ = uint32_t(first_anchor);
    const int minute = playList_[uint32_t(shown_at)].minute;
    SelectMinute(minute, false);
    ShowSeconds(minute, true);
  }
}

bool CPlaybackEngine::ServeRefresh() {
  if (!refreshRequest_) return false;
  Lock lk(mu_);
  RefreshPanes(lk);
  refreshRequest_ = 0;
  return true;
}

void CPlaybackEngine::RefreshPanes(Lock& lk) {
  auto done = DoneFromStart();
  const int dm = state_fields_.displayMode;
  // Pictures of this list that the panes already had are drawn again.
  for (int c = 0; c < kStoreCameras; ++c) {
    if (dm == 0 ? c != selectedCamera_ : !InGroup(dm, firstCamera_, c)) continue;
    const PanePicture& p = pictures_[size_t(c)];
    if (!p.valid || p.generation != generation_ || !enabled_[size_t(c)]) continue;
    DrawPane(c);
    done[size_t(c)] = 1;
  }
  // The others show their key frame nearest to the position.
  const int saved = state_fields_.savedMode, mode = state_fields_.playMode;
  const uint64_t generation = generation_;
  const bool back = saved == kModePlay || mode == kModeStep;
  const bool ahead = !back && (saved == kModeBackward || mode == kModeStepBack);
  const int64_t end = std::min<int64_t>(int64_t{playList_.lastIndex()} + 1, playList_.count());
  for (int64_t i = position_; (back || ahead) && !GroupDone(done, dm == 1) && i >= 0 && i < end; i += back ? -1 : 1) {
    YieldToWindow(lk);
    TakeRecordedOver();  // ends the walk: the list is gone
    if (stopRequested_ || generation_ != generation) return;
    const int camera = playList_[uint32_t(i)].camera;
    if (camera >= kStoreCameras || !enabled_[size_t(camera)] || done[size_t(camera)]) continue;
    if (codec_.IsKeyFrame(Context(), uint32_t(i)) != 1) continue;
    done[size_t(camera)] = 1;
    PaceOrder order;
    LoadFrame(uint32_t(i), &order);
    Finish(lk, order);
    if (stopRequested_ || generation_ != generation) return;
  }
  PaceOrder none;
  Finish(lk, none);
}

}  // namespace dvr::search
