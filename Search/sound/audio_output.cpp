/*
 * Opens the board or the sound card, keeps one volume per camera and passes the playback calls on
 * to the single clip it holds. Open takes the device first and then builds the sound output that
 * ReplaceClip asks for clips; Close goes the other way, clip and sound output before the device. A
 * nonzero outputs_ marks the device as taken, and SetVolume does nothing without it. Volumes and
 * mixer controls change under volumeMu_.
 */
#include "audio_output.h"

#include <algorithm>

#include "VELMAR2A/audio_board.h"
#include "mixer/mixer_device.h"
#include "sound/sound_device.h"

namespace dvr::search {

namespace {

constexpr size_t kMaxOutputDevices = 20;

// The four mixer controls on the speakers: two mutes turned on, two faders
// set to the volume.
struct MixerControlEntry {
  uint32_t source, control;
  bool fader;
};
// Entry n sets up mixers_[n] in CreateMixers, which loops over mixers_, so both arrays must keep
// the same length.
constexpr MixerControlEntry kMixerControls[4] = {
    {mixer::kSrcLine, mixer::kCtlMute, false},
    {mixer::kSrcMicrophone, mixer::kCtlMute, false},
    {mixer::kSrcNone, mixer::kCtlVolume, true},
    {mixer::kSrcWaveOut, mixer::kCtlVolume, true},
};

}  // namespace

CAudioOutput::CAudioOutput(int source, Devices devices, SoundDonePost post)
    : source_(source), devices_(devices), post_(std::move(post)) {
  volumes_.fill(kDefaultVolume);
}

CAudioOutput::~CAudioOutput() { Close(); }

bool CAudioOutput::Open() {
  if (outputs_ > 0) return true;
  const bool opened = source_ == kSoundBoard ? OpenBoard() : source_ == kSoundCard ? OpenCard() : false;
  if (!opened) return false;
  if (!CreateSoundOutput()) {
    // outputs_ is already set here, so Close gives back the board or the mixers just taken.
    Close();
    return false;
  }
  return true;
}

bool CAudioOutput::OpenBoard() {
  varo::CAudioBoard* board = devices_.board;
  if (!board || board->OpenBoard() != 1) return false;
  static constexpr int32_t kParameters[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  board->SetBoard(0, kParameters);
  board->SetPlayVolume(0, uint32_t(volume(0)));
  board->SetLiveStatus(0);
  outputs_ = 1;
  return true;
}

bool CAudioOutput::OpenCard() {
  CreateMixers();
  const size_t devices = devices_.card ? devices_.card->PlaybackDevices(kMaxOutputDevices).size() : 0;
  outputs_ = int(devices);
  // With outputs_ at 0 Close would skip the mixers, so they are put back here.
  if (devices == 0) ReleaseMixers();
  return devices != 0;
}

bool CAudioOutput::CreateSoundOutput() {
  CloseSoundOutput();
  if (source_ == kSoundBoard && (!devices_.board || devices_.board->SetPlayBuffer(0, &boardBuffer_) != 1))
    return false;
  auto output = std::make_unique<CSoundOutput>(CSoundOutput::Devices{devices_.board, devices_.card}, post_);
  output->SetSource(source_, boardBuffer_);
  // Any failure code counts, not one value alone.
  if (output->Initialize(2, 22050, 16) < 0) return false;
  // Stored only once Initialize has succeeded, so ReplaceClip can take a non-null output_ as
  // ready.
  output_ = std::move(output);
  return true;
}

void CAudioOutput::CloseSoundOutput() {
  if (clip_) clip_->Stop();
  clip_.reset();
  output_.reset();
}

void CAudioOutput::Close() {
  CloseSoundOutput();
  // A second Close, such as the destructor's, leaves the device alone.
  if (outputs_ == 0) return;
  if (source_ == kSoundBoard) {
    if (devices_.board) devices_.board->CloseBoard();
  } else {
    ReleaseMixers();
  }
  outputs_ = 0;
}

void CAudioOutput::CreateMixers() {
  if (!devices_.mixer) return;
  std::lock_guard lk(volumeMu_);
  for (size_t n = 0; n < mixers_.size(); ++n) {
    const MixerControlEntry& entry = kMixerControls[n];
    Kept& k = mixers_[n];
    k.control = std::make_unique<mixer::CMixer>(*devices_.mixer);
    k.fader = entry.fader;
    if (entry.fader) {
      k.was = k.control->OpenFader(mixer::kDestSpeakers, entry.source, entry.control);
      // Reads volumes_ directly: volume() would lock volumeMu_ again and deadlock.
      if (k.was >= 0) k.control->SetVolume32(uint32_t(volumes_[0]));
    } else {
      const int64_t state = k.control->OpenSwitch(mixer::kDestSpeakers, entry.source, entry.control, 0);
      // Only a state read (0 or 1) is put back later.
      k.was = state == 0 || state == 1 ? state : -1;
      // A control that was already muted is left as it is.
      if (k.was == 0) k.control->SetMute(1);
    }
  }
}

void CAudioOutput::ReleaseMixers() {
  std::lock_guard lk(volumeMu_);
  for (Kept& k : mixers_) {
    // A negative was means no earlier state is known, so that control is closed without being
    // written.
    if (k.control && k.control->IsOpen() && k.was >= 0) {
      if (k.fader) k.control->SetVolume(uint32_t(k.was));
      else k.control->SetMute(k.was);
    }
    k.control.reset();
    k.was = -1;
  }
}

int CAudioOutput::volume(int camera) const {
  std::lock_guard lk(volumeMu_);
  // The mask wraps the index, so camera 16 reads entry 0 and -1 reads entry 15; SetVolume refuses
  // such cameras instead.
  return volumes_[size_t(camera & 15)];
}

// On the board 10 becomes 18 and 40 becomes 28; on the sound card 40 becomes 31.
void CAudioOutput::SetSlider(int volume) { slider_ = std::clamp(volume, sliderMinimum(), sliderMaximum()); }

// The caller holds volumeMu_, which guards mixers_, so this must not lock it. On the sound card
// both faders move together and the mutes are skipped.
void CAudioOutput::SetDeviceVolume(int volume) {
  if (source_ == kSoundCard) {
    for (Kept& k : mixers_)
      if (k.fader && k.control && k.control->IsOpen()) k.control->SetVolume32(uint32_t(std::clamp(volume, 0, 31)));
  } else if (devices_.board) {
    devices_.board->SetPlayVolume(0, uint32_t(volume));
  }
}

void CAudioOutput::SetVolume(int camera, int volume) {
  if (outputs_ == 0 || camera < 0 || camera >= 16) return;
  std::lock_guard lk(volumeMu_);
  if (volumes_[size_t(camera)] == volume) return;
  volumes_[size_t(camera)] = volume;
  SetDeviceVolume(volume);
}

void CAudioOutput::ApplyVolume(int camera) { SetVolume(camera, slider_); }

void CAudioOutput::ReplaceClip(const std::filesystem::path& file, int id) {
  if (!output_) return;
  // The old clip ends before the new one is made, since board clips all play from the same buffer.
  if (clip_) {
    clip_->Stop();
    clip_->Reset();
  }
  clip_.reset();
  std::unique_ptr<CSoundClip> clip;
  // A missing, short or unplayable file leaves no clip: silence.
  if (output_->Create(&clip, file, id) == S_OK) clip_ = std::move(clip);
}

bool CAudioOutput::Play() { return clip_ && clip_->Play() >= 0; }

void CAudioOutput::Stop() {
  if (clip_) clip_->Stop();
}

void CAudioOutput::Reset() {
  if (clip_) clip_->Reset();
}

void CAudioOutput::Seek(uint32_t data_offset) {
  if (clip_) clip_->Seek(data_offset);
}

bool CAudioOutput::Position(uint32_t* data_offset) { return clip_ && clip_->GetPosition(data_offset) == S_OK; }

void CAudioOutput::Poll() {
  if (clip_) clip_->Poll();
}

}  // namespace dvr::search
