#pragma once
// The sound of the played camera during playback: while one camera plays
// forward at recorded speed in the single pane (pictures with sound, or
// sound only), the file set whose blocks cover the shown frame is played
// from the block that covers it; the pacing of the pictures yields to it;
// a clip that ends hands over to the next file set; leaving those
// conditions stops the sound, and a pause and resume restarts it at the
// block of the frame shown then.
//
// Threads: the playback thread runs the frame steps, the window's thread
// the timer steps, the end notices and pause; the engine calls every one of
// them under its playback lock, so the road itself holds no lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "audio_align.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::search {

// The window's audio output as the road plays through it: one clip at a
// time. Every call comes under the playback lock.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // The output opened (it has a device to play on).
  virtual bool IsOpen() const = 0;
  // Stops, closes and drops the current clip; then makes a clip of `file`
  // (a WAVE file) identified by `id` in its end notice. A missing or
  // unplayable file leaves no clip.
  virtual void ReplaceClip(const std::filesystem::path& file, int id) = 0;
  virtual bool HasClip() const = 0;
  virtual bool ClipPlaying() const = 0;
  virtual int ClipId() const = 0;
  // False when the clip did not start.
  virtual bool Play() = 0;
  virtual void Stop() = 0;
  virtual void Reset() = 0;
  virtual void Seek(uint32_t data_offset) = 0;
  // The data offset of the samples played; false without a clip.
  virtual bool Position(uint32_t* data_offset) = 0;
  // The clip's service tick (a finished sound card clip posts its end notice).
  virtual void Poll() = 0;
  // Applies the volume chosen on the slider to `camera`.
  virtual void ApplyVolume(int camera) = 0;
};

// What the frame steps see of the playback.
struct AudioFrame {
  int displayMode = 0;  // 0 the single pane
  int view = 0;         // 0 pictures and sound, 1 pictures only, 2 sound only
  int shift = 0;        // speed shift; 0 recorded speed
  int mode = 0;         // play mode; 5 play, 2 to the first pictures
  int camera = 0;       // the selected camera
  SYSTEMTIME time{};    // the frame's time
  BoxListEntry box = 0;
  uint8_t fileSets = 0;  // the selected camera's file sets in the box
  SYSTEMTIME boxStart{}, boxEnd{};
};

class CAudioRoad {
 public:
  // `player`: none plays nothing. `paths` maps the store's names.
  CAudioRoad(AudioPlayer* player, const StorePathMap& paths) : player_(player), paths_(paths) {}

  // Before a frame is read (frame loading and the cached group pictures):
  // the context, the play mode, and the stops and restarts they call for.
  void BeforeFrame(const AudioFrame& f);
  // After a frame was read (frame loading only): finds, opens, positions
  // and starts the clip. False when the frame is not to be shown.
  bool AfterFrame(const AudioFrame& f);
  // A tick of timer 1 or timer 2 (`timer2`) at `now_ms` (monotonic).
  void Tick(bool timer2, int64_t now_ms);
  // The end notice of clip `id`.
  void SoundDone(int id, int64_t now_ms);
  // Play/pause pressed: `pausing` or resuming.
  void Pause(bool pausing);
  // The sound looks for its clip again at the next frame (a box opened).
  void Reset();
  // Another camera or hour was chosen: the context of `f` is remembered and
  // the sound looks for that camera's clip at the next frame (the clip in
  // use is replaced then, or stopped when the frame has no sound).
  void ResetFor(const AudioFrame& f) { StopAudio(f, true); }
  // The back button: a clip that plays with the pictures stops and rewinds.
  // False when no clip was started.
  bool StopClip();
  // The volume slider moved: a clip that plays takes it for `camera` at once.
  void VolumeChanged(int camera);

  // What the pacing reads: the block relation and offset of the last
  // comparison, and the out-of-step flag (cleared once its wait is taken).
  int blockRelation() const { return relation_; }
  int blockOffset() const { return int(offset_); }
  bool outOfStep() const { return outOfStep_; }
  void TakeOutOfStep() { outOfStep_ = false; }

  // For tests.
  int state() const { return state_; }
  int fileSet() const { return fileSet_; }
  bool audioOn() const { return audioOn_; }
  bool inStep() const { return inStep_; }
  bool rearmPending() const { return rearm_; }
  int64_t rearmDeadline() const { return rearmAt_; }
  int volumeCamera() const { return volumeCamera_; }

 private:
  struct Context {
    int displayMode = 0, view = 0, shift = 0, mode = 0;
  };
  static bool SoundAllowed(const AudioFrame& f) { return f.displayMode == 0 && f.view != 1 && f.shift == 0; }
  void Remember(const AudioFrame& f) { context_ = {f.displayMode, f.view, f.shift, f.mode}; }
  void StopAudio(const AudioFrame& f, bool reset);
  void StopAndRewind();
  int ReadIndex(const AudioFrame& f, int file_set);
  int FindClip(const AudioFrame& f);
  void PlayClip(const AudioFrame& f);
  int SeekBlock();
  bool StartOrStopClip();
  void CheckSync();
  std::string FileName(const AudioFrame& f, int file_set, const char* ext) const;

  AudioPlayer* player_;
  const StorePathMap& paths_;

  std::string indexName_;  // the index read last
  AudioIndex index_;
  int indexState_ = 0;     // 0 nothing read for this frame, 2 ready
  uint8_t fileSets_ = 0;
  bool clipFound_ = false;
  int fileSet_ = -1;
  int state_ = 0;          // 0 ready, 1 opened, 2 positioned, 3 playing, 4 stopped
  bool restart_ = true;
  int resume_ = 0;         // 1 resumed, 2 restarted for it, 0 paused
  bool audioOn_ = false;
  bool inStep_ = false;
  bool clipPaused_ = false;
  bool outOfStep_ = false;
  int relation_ = 0;
  uint32_t offset_ = 0;
  Context context_;
  int volumeCamera_ = -1;  // none yet: the first clip applies its camera's volume
  SYSTEMTIME frameTime_{};
  bool haveFrame_ = false;
  bool rearm_ = false;
  int64_t rearmAt_ = 0;
};

}  // namespace dvr::search
