// Loading, decoding and showing one frame, backward pictures from the group
// cache, and the pacing wait's length. Every function here runs with the
// playback lock held; the wait itself happens after it is released.
#include <algorithm>

#include "playback_engine.h"

namespace dvr::search {

void CPlaybackEngine::TakeEntry(uint32_t at) {
  const PlayListEntry& p = playList_[at];
  const IdxEntry& e = index_.entry(p.index);
  frame_.record = p.index;
  frame_.width = e.width;
  frame_.height = e.height;
  frame_.dataLength = e.recordLength >= 120 ? e.recordLength - 120 : 0;
  frame_.camera = e.camera;
  frame_.events = e.events;
  frame_.time = e.time;
  haveFrame_ = true;
  if (e.camera < kStoreCameras) codec_.SetFrameSize(e.camera, e.width, e.height);
}

AudioFrame CPlaybackEngine::AudioFrameOf() const {
  AudioFrame f;
  f.displayMode = state_fields_.displayMode;
  f.view = playView_;
  f.shift = speedShift_;
  f.mode = state_fields_.playMode;
  f.camera = selectedCamera_;
  f.time = frame_.time;
  f.box = RowBox(chosenRow_);
  f.fileSets = f.camera >= 0 && f.camera < kStoreCameras ? index_.header().audioFile[f.camera] : 0;
  if (index_.count() > 0) f.boxStart = index_.entry(0).time;
  f.boxEnd = index_.header().lastEntry.time;
  return f;
}

int CPlaybackEngine::LoadFrame(uint32_t at, PaceOrder* pace) {
  if (at >= playList_.count()) return 0;
  const PlayListEntry& p = playList_[at];
  if (p.index >= index_.count() || p.camera >= kStoreCameras) return 0;
  TakeEntry(at);
  // The sound's bookkeeping sees every frame asked for, the one already
  // shown included: a change of mode or layout stops or restarts the sound
  // even when its first frame is the one on the screen.
  const AudioFrame sound = AudioFrameOf();
  audio_.BeforeFrame(sound);
  const BoxListEntry box = RowBox(chosenRow_);
  if (int64_t{p.index} == lastRecord_ && box == lastBox_) return 0;
  if (box != shownBox_) {
    shownBox_ = box;
    Notice(kChangeRow);
  }
  const IdxEntry& e = index_.entry(p.index);
  if (!FrameEntryValid(e)) return 0;  // outside the store's limits: passed over
  FrameHeader head;
  FrameFile* file = codec_.File(Context());
  if (!file) return 0;
  const RecordRead read = ReadFrameRecord(*file, p.index, e, &head, &compressed_);
  if (!codec_.Took(read)) {
    if (codec_.recordedOver) return 0;  // nothing of another recording is shown
    codec_.CloseFile();  // opened again for the next frame, should the file have been replaced
    return -1;
  }
  if (!audio_.AfterFrame(sound)) return 0;
  codec_.SetFrameKind(p.camera, head.codecKind);
  codec_.SetTitle(p.camera, FrameTitle(head));
  frame_.title = codec_.title(p.camera);
  frame_.rate = rate_ = head.frameRate;
  lastRecord_ = p.index;
  lastBox_ = box;
  ShowCurrentFrame(at);
  if (!state_fields_.backward && !state_fields_.noPacing && pace) {
    const int mode = state_fields_.playMode;
    *pace = WaitFrameTime(at, mode == kModePlay || mode == kModeFirst);
  }
  return 1;
}

void CPlaybackEngine::ShowCurrentFrame(uint32_t at) {
  if (playView_ == kViewSound || frame_.width == 0 || frame_.height == 0) return;
  if (layoutRefresh_) {
    layoutRefresh_ = false;
    lastDisplaySize_ = {};
    view_.ClearDisplay();
    drew_ = true;
  }
  const bool decoded = DecodeFrame(at);
  const int mode = state_fields_.playMode;
  if (decoded && !state_fields_.backward && mode != kModeFirst) FollowFrameLabels();
}

void CPlaybackEngine::FollowFrameLabels() {
  labelTime_ = frame_.time;
  // The record-type lamps belong to the selected pane: the other cameras'
  // frames, drawn in their own panes or only decoded to keep their decoders
  // going, leave them as that pane's frame set them.
  if (frame_.camera == selectedCamera_) labelEvents_ = frame_.events;
  haveLabel_ = true;
  Notice(kChangeFrameLabels);
}

bool CPlaybackEngine::DecodeFrame(uint32_t at) {
  if (!state_fields_.pictureValid || playView_ == kViewSound || compressed_.empty()) return false;
  const int camera = frame_.camera;
  if (camera < 0 || camera >= kStoreCameras) return false;
  codec_.UpdateDecoder(camera);
  const int mode = state_fields_.playMode, saved = state_fields_.savedMode;
  const bool show = !state_fields_.backward || (mode == kModeStepBack && (saved == kModePlay || saved == kModeBackward));
  // A shown picture is decoded straight into its pane (or the spare while
  // the view holds the pane's), rows as the kind gives them; one the decoder
  // refused leaves the pane as it was.
  PaneBuffer* pane = show ? &FreePaneBuffer(camera) : nullptr;
  if (!codec_.Decode(camera, compressed_, pane ? &pane->picture : &decoded_)) return false;
  if (show) {
    UsePaneBuffer(camera, *pane);
    KeptPicture(camera, at);
    DrawPane(camera);
    ++shownFrames_;
  }
  return true;
}

void CPlaybackEngine::SeekNextKeyFrame(PaceOrder* pace) {
  const PlayContext ctx = Context();
  const uint32_t end = std::min(playList_.lastIndex(), playList_.count());
  for (uint32_t i = position_; i < end; ++i) {
    const int camera = playList_[i].camera;
    if (camera >= kStoreCameras || !enabled_[size_t(camera)]) continue;
    if (codec_.IsKeyFrame(ctx, i) == 1 && LoadFrame(i, pace) > 0) return;
  }
}

int CPlaybackEngine::ShowBackward(uint32_t at, int camera, PaceOrder* pace) {
  const PlayContext ctx = Context();
  const DecodedPicture* picture = nullptr;
  if (!codec_.keyNeeded[size_t(camera)] && !codec_.resync) picture = codec_.Cached(ctx, at, camera);
  if (!picture) {
    const int64_t anchor = codec_.ReadGroup(ctx, at, camera);
    codec_.resync = false;
    if (anchor == kNoGroup) return 0;
    picture = codec_.Cached(ctx, at, camera);
    if (!picture) return 0;
  }
  ShowGroupPicture(at, camera, *picture, pace);
  return 1;
}

void CPlaybackEngine::ShowGroupPicture(uint32_t at, int camera, const DecodedPicture& picture, PaceOrder* pace) {
  TakeEntry(at);
  audio_.BeforeFrame(AudioFrameOf());  // stops the sound, never starts it
  frame_.title = codec_.title(camera);
  if (codec_.sizeChanged) {
    codec_.sizeChanged = false;
    layoutRefresh_ = true;
  }
  if (playView_ != kViewSound) {
    if (layoutRefresh_) {
      layoutRefresh_ = false;
      lastDisplaySize_ = {};
      view_.ClearDisplay();
      drew_ = true;
    }
    KeepPicture(camera, at, picture);
    DrawPane(camera);
    ++shownFrames_;
  }
  FollowFrameLabels();
  if (pace) {
    const int mode = state_fields_.playMode;
    *pace = WaitFrameTime(at, mode == kModePlay || mode == kModeFirst);
  }
}

CPlaybackEngine::PaceOrder CPlaybackEngine::WaitFrameTime(uint32_t at, bool forward) {
  const auto enabled = Enabled();
  const uint64_t second = TimeNumber(frame_.time) / 1000;
  uint64_t cameras = 0;
  for (int c = 0; c < kStoreCameras; ++c) cameras |= uint64_t{enabled[size_t(c)] != 0} << c;
  if (pacingReset_) {
    framesInSecond_ = 0;
    secondKey_ = cameraKey_ = ~uint64_t{0};
  }
  if (second != secondKey_ || cameras != cameraKey_) {
    secondKey_ = second;
    cameraKey_ = cameras;
    framesInSecond_ = CountFramesInSecond(playList_, index_, at, forward, enabled.data());
  }
  PacingInput in;
  in.n = framesInSecond_;
  in.reset = pacingReset_;
  in.elapsed = pacingReset_ ? 0 : clock_.NowMs() - pacingClock_;
  in.direction = speedDirection_;
  in.shift = speedShift_;
  in.frameWait = frameWait_;
  in.outOfStep = audio_.outOfStep();
  in.blockOffset = audio_.blockOffset();
  in.blockRelation = audio_.blockRelation();
  const PacingResult r = ComputeFrameWait(in);
  frameWait_ = r.frameWait;
  if (r.outOfStepUsed) audio_.TakeOutOfStep();
  return PaceOrder{true, r.wait, pacingEpoch_};
}

}  // namespace dvr::search
