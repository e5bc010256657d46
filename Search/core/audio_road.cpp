/*
 * Keeps one sound clip in step with the shown frames through a small state machine. For each
 * loaded frame BeforeFrame comes first, since it stores the frame time that SeekBlock uses and
 * makes the stops; AfterFrame then finds a file set and takes it from ready through opened and
 * positioned to playing, within one call if all fits. Reset sends the search back to the start,
 * and Tick compares the clip with the frame and carries out the restart that SoundDone scheduled.
 */
#include "audio_road.h"

#include <system_error>

namespace dvr::search {

namespace {

enum AudioState : int { kReady = 0, kOpened = 1, kPositioned = 2, kPlaying = 3, kStopped = 4 };
constexpr int kPlay = 5, kFirst = 2;

}  // namespace

std::string CAudioRoad::FileName(const AudioFrame& f, int file_set, const char* ext) const {
  return audio::AudioFileName(NamesOfBox(f.box).audioFolder, BoxNumber(f.box), f.camera, uint32_t(file_set), ext);
}

// The player is not touched: a running clip plays on until AfterFrame replaces it or finds no
// sound for the frame.
void CAudioRoad::Reset() {
  clipFound_ = false;
  state_ = kReady;
  fileSet_ = -1;
  restart_ = true;
}

void CAudioRoad::StopAndRewind() {
  // Clearing this makes the next CheckSync drop any pending wait, so the pictures do not follow a
  // stopped clip.
  inStep_ = false;
  player_->Stop();
  player_->Reset();
}

void CAudioRoad::StopAudio(const AudioFrame& f, bool reset) {
  Remember(f);
  if (reset) Reset();
  else if (audioOn_ && player_ && player_->HasClip()) StopAndRewind();
}

bool CAudioRoad::StopClip() {
  if (!audioOn_) return false;
  if (player_ && player_->HasClip()) StopAndRewind();
  return true;
}

void CAudioRoad::BeforeFrame(const AudioFrame& f) {
  frameTime_ = f.time;
  haveFrame_ = true;
  // The context: leaving the conditions for sound stops it, coming back to
  // them looks for the clip again.
  const Context& c = context_;
  if (f.displayMode != c.displayMode || f.view != c.view || f.shift != c.shift) {
    const bool leaving = (c.displayMode == 0 && f.displayMode != 0) || (f.view == 1 && c.view != 1) ||
                         (c.shift == 0 && f.shift != 0);
    const bool returning = (f.displayMode == 0 && c.displayMode != 0) || (c.view == 1 && f.view != 1) ||
                           (c.shift != 0 && f.shift == 0);
    if (leaving) StopAudio(f, false);
    else if (returning) StopAudio(f, true);
  }
  // StopAudio has already stored the new mode if it ran above, so this acts only on a mode change
  // that was not handled there.
  if (context_.mode != f.mode) StopAudio(f, f.mode == kPlay);
  if (!SoundAllowed(f)) return;
  if (state_ == kOpened && f.mode != kPlay) {
    StopClip();
    state_ = kStopped;
  } else if (state_ == kPlaying) {
    if (f.mode == kFirst) {
      StopClip();
      // The first played frame after a resume starts the search again; setting 2 keeps later
      // frames from doing so each time.
      state_ = kStopped;
    } else if (f.mode == kPlay && resume_ == 1) {
      resume_ = 2;
      Reset();
    }
  } else if (state_ == kStopped && f.mode == kPlay) {
    Reset();
  }
}

bool CAudioRoad::AfterFrame(const AudioFrame& f) {
  if (!SoundAllowed(f) || !player_) return true;
  if (!clipFound_) {
    indexState_ = 0;
    const int r = FindClip(f);
    if (r == 0 && (state_ == kReady || state_ == kPlaying)) {
      if (audioOn_ && player_->HasClip()) StopAndRewind();
      if (f.mode != kFirst) state_ = kStopped;
    }
    if (r != 0 && restart_ && clipFound_) state_ = kReady;
  }
  if (clipFound_ && state_ == kReady && indexState_ == 2) {
    PlayClip(f);
    SeekBlock();
    state_ = kOpened;
  }
  if (state_ == kOpened && f.mode == kPlay) {
    if (indexState_ != 2) return false;
    // When no block covers the frame, the state stays opened and the next frame tries again.
    if (SeekBlock() >= 0) state_ = kPositioned;
  }
  if (state_ == kPositioned) {
    state_ = kPlaying;
    restart_ = false;
    // Stays off unless the clip really starts, so the calls that check it leave a failed clip
    // alone.
    audioOn_ = false;
    if (StartOrStopClip()) {
      audioOn_ = true;
      if (f.camera != volumeCamera_) {
        volumeCamera_ = f.camera;
        player_->ApplyVolume(f.camera);
      }
    }
  }
  return true;
}

int CAudioRoad::ReadIndex(const AudioFrame& f, int file_set) {
  const std::string name = FileName(f, file_set, "INX");
  const std::filesystem::path path = paths_.Map(name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return 0;
  // The index is kept by name, so later frames of the same file set do not read it again.
  if (name != indexName_) {
    AudioIndex read;
    if (!ReadAudioIndex(path, &read)) {
      // Not an index that fits its file: nothing of it is used.
      indexName_.clear();
      index_ = AudioIndex{};
      return 0;
    }
    index_ = std::move(read);
    indexName_ = name;
  }
  indexState_ = 2;
  const BoxRelation r = AlignAudioToBox(index_.head, f.boxStart, f.boxEnd, f.time);
  // A frame outside this set's sound puts the state back to ready, so that the clip found next is
  // opened.
  if (r.frameOutside) state_ = kReady;
  return r.relation;
}

int CAudioRoad::FindClip(const AudioFrame& f) {
  fileSets_ = f.fileSets;
  if (fileSets_ == 0 || !player_ || !player_->IsOpen()) return 0;
  int r = 0;
  for (int k = 0; k < fileSets_; ++k) {
    r = ReadIndex(f, k);
    if (r != 0 && k != fileSet_) {
      fileSet_ = k;
      clipFound_ = true;
      return r;
    }
  }
  return r;
}

void CAudioRoad::PlayClip(const AudioFrame& f) {
  inStep_ = false;
  player_->ReplaceClip(paths_.Map(FileName(f, fileSet_, "BOX")), fileSet_);
}

int CAudioRoad::SeekBlock() {
  const int k = SeekAudioBlock(index_.entries, frameTime_);
  if (k >= 0 && player_->HasClip()) player_->Seek(index_.entries[size_t(k)].offset);
  return k;
}

bool CAudioRoad::StartOrStopClip() {
  if (!player_->HasClip()) return false;
  if (!clipPaused_ && player_->ClipPlaying()) {
    player_->Stop();
    inStep_ = false;
    clipPaused_ = true;
    return true;
  }
  if (!player_->Play()) return false;
  clipPaused_ = false;
  inStep_ = true;
  return true;
}

void CAudioRoad::CheckSync() {
  if (!inStep_) {
    // Not playing with the pictures: nothing for the pacing to follow.
    outOfStep_ = false;
    relation_ = 0;
    offset_ = 0;
    return;
  }
  if (!audioOn_ || outOfStep_ || !player_ || !player_->HasClip()) return;
  uint32_t position = 0;
  if (!player_->Position(&position)) return;
  // Relation 1 comes with offset 0, so only a clip that is behind or ahead of the frame sets the
  // flag. While it is set no new comparison is made, and the pacing can read a steady offset.
  const BlockRelation r = FindAudioBlock(index_.entries, position, frameTime_);
  relation_ = r.relation;
  offset_ = r.offsetMs;
  if (r.relation >= 1 && r.offsetMs != 0) outOfStep_ = true;
}

void CAudioRoad::Tick(bool timer2, int64_t now_ms) {
  if (timer2 && audioOn_ && player_ && player_->HasClip()) player_->Poll();
  if (rearm_ && now_ms >= rearmAt_) {
    rearm_ = false;
    Reset();
  }
  CheckSync();
}

void CAudioRoad::SoundDone(int id, int64_t now_ms) {
  // Only the notice of the clip in use counts; one of a clip already
  // replaced or started again arrives late and says nothing of this one.
  if (!player_ || !player_->HasClip() || player_->ClipId() != id || player_->ClipPlaying()) return;
  inStep_ = false;
  // The clip id is its file set number: of 3 sets, 0 and 1 hand over and 2 is the last.
  if (fileSets_ < 2 || id >= fileSets_ - 1 || !haveFrame_) return;
  const SYSTEMTIME end = FromAudioTime(index_.head.lastBlock);
  if (TimeNumber(frameTime_) >= TimeNumber(end)) {
    Reset();
    return;
  }
  rearm_ = true;
  // The pictures may still be behind the end of the sound. With the frame at 5.000 s and the end
  // at 7.500 s, the search for the next set waits 2500 ms.
  rearmAt_ = now_ms + MsBetween(frameTime_, end);
}

void CAudioRoad::VolumeChanged(int camera) {
  if (!audioOn_ || !player_ || !player_->HasClip()) return;
  volumeCamera_ = camera;
  player_->ApplyVolume(camera);
}

void CAudioRoad::Pause(bool pausing) {
  if (!audioOn_ || !player_ || !player_->HasClip()) return;
  if (pausing) {
    resume_ = 0;
    inStep_ = false;
    player_->Stop();
  } else {
    // Resuming only leaves a mark; BeforeFrame acts on it at the next played frame, whose time
    // then selects the block.
    resume_ = 1;
  }
}

}  // namespace dvr::search
