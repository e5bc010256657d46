/*
 * Keeps one audio channel per recorded camera: Start opens the source and fills the slots, Stop
 * empties them, and the calls in between reach only slots that hold a channel. Volumes and the
 * live flag sit beside the slots in atomics, so a value set while no channel exists is still
 * stored. Camera numbers outside 0 to 15 are ignored or answered with 0, false or null.
 */
#include "audio_channels.h"

namespace dvr::audio {

CAudioChannels::CAudioChannels(CAudioChannel::Services services) : s_(std::move(services)) {
  for (int k = 0; k < kAudioCameras; ++k) {
    capture_[k] = kStartVolume;
    live_[k] = kStartVolume;
    // Neither 0 nor 1, so the first SetLiveStatus counts as a change even when it says off.
    liveOn_[k] = -1;
  }
}

CAudioChannels::~CAudioChannels() { Stop(); }

bool CAudioChannels::Start(const AudioStart& setup, mixer::MixerNotify notify) {
  source_ = setup.source;
  if (source_ == kSourceBoard) {
    if (!s_.board || s_.board->OpenBoard() == 0) {  // no board: the recorder runs without audio
      running_ = false;
      return true;
    }
    boardOpen_ = true;
    int32_t thresholds[kAudioCameras];
    for (int k = 0; k < kAudioCameras; ++k) thresholds[k] = setup.cameras[k].threshold;
    s_.board->SetBoard(0, thresholds);
  }
  bool any = false;
  for (int k = 0; k < (setup.singleChannel ? 1 : kAudioCameras); ++k) {
    const CameraAudio& cam = setup.cameras[k];
    // With singleChannel the loop covers camera 0 alone and ignores its on flag.
    if (!cam.on && !setup.singleChannel) continue;
    auto ch = std::make_unique<CAudioChannel>(s_);
    // The mask keeps the index within the four rates (5 becomes 1, 11025 Hz). A camera whose Init
    // fails is skipped and the rest still start.
    if (!ch->Init(k, kRates[cam.rateIndex & 3], source_, cam.threshold)) continue;
    ch->InitMixers(notify);
    // SetCaptureVolume only stores the value while the slot is empty, so it is handed over here,
    // before capture begins.
    ch->SetCaptureVolume(capture_[k]);
    ch->SwitchCapture(true);
    channels_[k] = std::move(ch);
    any = true;
  }
  running_ = any;
  return true;
}

void CAudioChannels::Stop(const std::function<void(int, uint8_t)>& report) {
  for (int k = 0; k < kAudioCameras; ++k) {
    auto& ch = channels_[k];
    // Empty slots are skipped, so the destructor may run this again after an explicit Stop.
    if (!ch) continue;
    if (source_ == kSourceSoundCard) s_.clock.SleepMs(1000);  // the last second reaches the buffer
    ch->Close();
    // Read after Close has ended the channel's work and before reset destroys it.
    if (report) report(k, uint8_t(ch->fileNumber()));
    ch.reset();
  }
  if (boardOpen_) {
    s_.board->SetLiveStatus(0);
    s_.board->CloseBoard();
    boardOpen_ = false;
  }
  running_ = false;
}

bool CAudioChannels::HasChannel(int camera) const { return Valid(camera) && channels_[camera] != nullptr; }

CAudioChannel* CAudioChannels::channel(int camera) const { return Valid(camera) ? channels_[camera].get() : nullptr; }

void CAudioChannels::OnBoxOpened(char drive, uint32_t box, const uint8_t (&numbers)[kAudioCameras],
                                 bool (&present)[kAudioCameras]) {
  const std::string root = std::string(1, drive) + ":\\Imagebox";
  for (int k = 0; k < kAudioCameras; ++k) {
    present[k] = channels_[k] != nullptr;
    if (present[k]) channels_[k]->SwitchBox(box, numbers[k], root);
  }
}

void CAudioChannels::CollectAudioFileNumbers(uint8_t (&numbers)[kAudioCameras]) const {
  for (int k = 0; k < kAudioCameras; ++k)
    if (channels_[k]) numbers[k] = uint8_t(channels_[k]->fileNumber());
}

void CAudioChannels::CloseIndexFiles() {
  for (auto& ch : channels_)
    if (ch) ch->CloseIndexFiles();
}

void CAudioChannels::SetRecording(int camera) {
  if (HasChannel(camera)) channels_[camera]->SetRecording(true);
}

void CAudioChannels::SetLevelDetection(int camera) {
  if (HasChannel(camera)) channels_[camera]->SetLevelDetection(true);
}

void CAudioChannels::SetCaptureVolume(int camera, int value) {
  // exchange stores the value even without a channel and returns the old one, so a repeat ends
  // here.
  if (!Valid(camera) || capture_[camera].exchange(value) == value) return;
  if (channels_[camera]) channels_[camera]->SetCaptureVolume(value);
}

void CAudioChannels::SetLiveVolume(int camera, int value) {
  if (!Valid(camera) || live_[camera].exchange(value) == value) return;
  if (channels_[camera]) channels_[camera]->SetLiveVolume(value);
}

void CAudioChannels::SetLiveStatus(int camera, bool on) {
  if (!Valid(camera) || liveOn_[camera].exchange(on ? 1 : 0) == (on ? 1 : 0)) return;
  if (channels_[camera]) channels_[camera]->SetLiveStatus(on);
}

int CAudioChannels::CaptureVolume(int camera) const { return Valid(camera) ? capture_[camera].load() : 0; }
int CAudioChannels::LiveVolume(int camera) const { return Valid(camera) ? live_[camera].load() : 0; }

void CAudioChannels::SetStoredLiveVolume(int camera, int value) {
  if (!Valid(camera)) return;
  live_[camera] = value == 0 ? kStartVolume : value;
  // Passed on even when unchanged, unlike SetLiveVolume.
  if (channels_[camera]) channels_[camera]->SetLiveVolume(live_[camera]);
}

}  // namespace dvr::audio
