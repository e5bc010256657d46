/*
 * Edits the selected camera's audio settings directly in the shared records and runs a live
 * waveform monitor for that camera. Starting the monitor merely arms the timer; the first tick
 * opens the source and the capture. From then on the capture thread leaves converted samples in
 * samples_, and later ticks copy them piece by piece into display_ and ask the view to redraw. The
 * mutex guards what both threads touch, while the records and display_ belong to the
 * user-interface thread.
 */
#include "audio_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio_ports.h"

namespace dvr::setup {

// The argument counts tens of seconds: 13 becomes 130 s and gives "02 : 10".
std::string AudioDurationText(int tens) {
  const int s = tens * 10;
  char text[32];
  std::snprintf(text, sizeof text, "%02d : %02d", s / 60, s % 60);
  return text;
}

AudioPage::AudioPage(SetupRecords& records, const CAudioCapture::Services& capture, AudioPageView& view)
    : records_(records), services_(capture), view_(view) {
  // This first copy gives ApplyAudioSource flags to restore even if the sound card was never
  // applied before.
  for (int c = 0; c < kCameraCount; ++c) savedAudioOn_[c] = records_.camera[c].audioOn;
}

AudioPage::~AudioPage() {
  // The capture thread ends before the buffer it writes into goes.
  capture_.reset();
}

void AudioPage::Init(const Options& o, const std::array<int32_t, 16>& outputFlags) {
  usb_ = o.usb;
  language_ = o.language;
  // Needs usb_ set already, because Source() and UpdateAudioCheck read it.
  SelectCamera(0);
  EnableOutputButtons(outputFlags);
}

void AudioPage::ClearDisplay() {
  {
    std::lock_guard l(mu_);
    shownChunk_ = chunks_ = remainder_ = 0;
    clearPending_ = false;
  }
  display_.fill(0);
}

void AudioPage::SelectCamera(int c) {
  if (c < 0 || c >= kCameraCount) return;
  {
    std::lock_guard l(mu_);
    // A block still waiting belongs to the former camera, so it is dropped in the same locked step
    // that changes camera_.
    dataReady_ = false;
    camera_ = c;
    blockSource_ = Source();
  }
  const CameraInfo& r = Cam(c);
  level_ = r.audioTrigger;
  // Eight outputs per byte, lowest bit first: output 11 has index 10, which is bit 2 of byte 1.
  for (int i = 0; i < 16; ++i) outputState_[i] = (r.audioOutputs[i / 8] >> (i % 8)) & 1;
  check_ = r.audioOn != 0;
  // Can clear this camera's audioOn under the sound card rule, so it must run before OpenMonitor
  // looks at that flag.
  UpdateAudioCheck(check_);
  ClearDisplay();
  view_.RedrawWaveform();
  if (view_.RecordedPage() == 5) OpenMonitor();
}

int AudioPage::rateSelection() const {
  const CameraInfo& r = records_.camera[camera_];
  if (r.audioOn == 0 || r.audioRate > 2) return -1;
  return r.audioRate;
}

int AudioPage::duration() const { return records_.camera[camera_].audioOutputHold; }

void AudioPage::OnDurationSlider(int position) {
  if (position != Cam(camera_).audioOutputHold) Cam(camera_).audioOutputHold = uint8_t(position);
}

void AudioPage::OnLevelSpin(int delta) {
  // Any positive delta is one step up and everything else one step down; the result stays within 0
  // to 127.
  const int v = std::clamp(int(Cam(camera_).audioTrigger) + (delta > 0 ? 1 : -1), 0, 127);
  Cam(camera_).audioTrigger = uint8_t(v);
  level_ = v;
  view_.RedrawWaveform();
}

void AudioPage::OnUsbLevelSpin(int position) {
  if (position == Cam(camera_).audioTrigger || position < 0 || position > 127) return;
  Cam(camera_).audioTrigger = uint8_t(position);
  level_ = position;
  view_.RedrawWaveform();
}

void AudioPage::OnRateCheck(int rate) {
  if (rate >= 0 && rate <= 2) Cam(camera_).audioRate = uint8_t(rate);
}

void AudioPage::OnOutputButton(int n) {
  if (n < 1 || n > 16) return;
  outputState_[n - 1] ^= 1;
  CameraInfo& r = Cam(camera_);
  // Both bytes are rebuilt from outputState_, so the button states decide what the record holds.
  r.audioOutputs[0] = r.audioOutputs[1] = 0;
  for (int i = 0; i < 16; ++i)
    if (outputState_[i]) r.audioOutputs[i / 8] |= uint8_t(1 << (i % 8));
}

void AudioPage::OnAll() {
  // A copy, since the loops below also write to the selected camera's own record.
  const CameraInfo s = Cam(camera_);
  if (s.audioOn == 0) {
    for (CameraInfo& c : records_.camera) c.audioOn = 0;
    return;
  }
  // The sound card serves a single camera, so in that case the other settings are copied but the
  // on flags stay as they are.
  if (Source() == kAudioSourceBoard && !usb_)
    for (CameraInfo& c : records_.camera) c.audioOn = 1;
  for (CameraInfo& c : records_.camera) {
    c.audioRate = s.audioRate;
    c.audioTrigger = s.audioTrigger;
    c.audioOutputHold = s.audioOutputHold;
    c.audioOutputs[0] = s.audioOutputs[0];
    c.audioOutputs[1] = s.audioOutputs[1];
  }
}

void AudioPage::OnAudioCheck(bool state) {
  CameraInfo& r = Cam(camera_);
  if ((r.audioOn != 0) == state) return;
  // Written before UpdateAudioCheck, which searches these flags and may take this one back.
  r.audioOn = state ? 1 : 0;
  check_ = state;
  UpdateAudioCheck(state);
  if (!state) SetMonitor(false);
  else RestartTimer();
}

// Settles the check box and the rate buttons after a change. Under the sound card, with cameras 2
// and 5 both on, selecting 5 clears its flag, while selecting 2 keeps it.
void AudioPage::UpdateAudioCheck(bool state) {
  if (usb_) records_.common.audioSource = kAudioSourceSoundCard;
  int first = -1;
  for (int c = 0; c < kCameraCount && first < 0; ++c)
    if (Cam(c).audioOn) first = c;
  if (Source() == kAudioSourceBoard) {
    check_ = state && Cam(camera_).audioOn != 0;
    rateEnabled_ = state;
  } else if (first < 0) {
    check_ = false;
    rateEnabled_ = state;
  } else if (first == camera_) {
    check_ = true;
    rateEnabled_ = true;
  } else {
    // With the sound card only the lowest-numbered camera with audio keeps it.
    Cam(camera_).audioOn = 0;
    check_ = false;
    rateEnabled_ = false;
  }
  // The monitor runs only while the page is shown.
  if (!started_ && state && view_.RecordedPage() == 5) RestartTimer();
}

void AudioPage::ApplyAudioSource() {
  if (records_.common.audioSource == kAudioSourceSoundCard) {
    int first = -1;
    for (int c = 0; c < kCameraCount; ++c) {
      // Saved before the clearing below, so that returning to the board source can restore every
      // flag. With 1, 4 and 6 on, only 1 stays on meanwhile.
      savedAudioOn_[c] = Cam(c).audioOn;
      if (Cam(c).audioOn && first < 0) first = c;
      else Cam(c).audioOn = 0;
    }
  } else {
    for (int c = 0; c < kCameraCount; ++c) Cam(c).audioOn = savedAudioOn_[c];
  }
  check_ = Cam(camera_).audioOn != 0;
  {
    std::lock_guard l(mu_);
    blockSource_ = Source();
  }
  UpdateAudioCheck(check_);
}

void AudioPage::EnableOutputButtons(const std::array<int32_t, 16>& flags) {
  enabledOutputs_ = int(std::count(flags.begin(), flags.end(), 1));
}

void AudioPage::RestartTimer() {
  KillTimer();
  // Makes the next tick open the monitor afresh.
  started_ = false;
  timerOn_ = true;
  view_.SetTimer(true);
}

void AudioPage::KillTimer() {
  if (timerOn_) view_.SetTimer(false);
  timerOn_ = false;
}

void AudioPage::SetMonitor(bool on) {
  KillTimer();
  started_ = false;
  if (on) {
    timerOn_ = true;
    view_.SetTimer(true);
    return;
  }
  // Capture ends before the board closes and the display is cleared, so no late block can refill
  // the counters.
  StopCapture();
  CloseBoard();
  ClearDisplay();
  lamp_ = false;
  view_.RedrawWaveform();
}

void AudioPage::CloseBoard() {
  if (!monitorOpen_) return;
  monitorOpen_ = false;
  if (!usb_ && Source() == kAudioSourceBoard && services_.board) {
    services_.board->SetLiveStatus(0);
    services_.board->CloseBoard();
  }
}

void AudioPage::OnTimer() {
  if (!started_) {
    started_ = true;
    OpenMonitor();
  }
  bool draw = false;
  {
    std::lock_guard l(mu_);
    if (clearPending_) {
      clearPending_ = false;
      display_.fill(0);
      draw = true;
    }
    if (dataReady_) {
      // A block of 1300 samples has 2 chunks and a remainder of 276: two ticks show samples 0-511
      // and 512-1023, and later ones show 1024-1299.
      const int from = shownChunk_ * kChunk;
      if (shownChunk_ < chunks_) {
        display_.fill(0);
        std::memcpy(display_.data(), samples_.data() + from, kChunk);
        ++shownChunk_;
        draw = true;
      } else if (remainder_ > 0) {
        // The tail stays shown until the next block.
        display_.fill(0);
        std::memcpy(display_.data(), samples_.data() + from, size_t(remainder_));
        draw = true;
      }
    }
  }
  // Drawn after the lock is released, so the capture thread does not wait for the view.
  if (draw) view_.RedrawWaveform();
}

void AudioPage::OpenMonitor() {
  StopCapture();
  CloseBoard();
  monitorOpen_ = OpenSource();
  if (!monitorOpen_) return;
  if (!StartCapture()) monitorOpen_ = false;
  else if (capture_) capture_->Run(true);
}

bool AudioPage::OpenSource() {
  if (Cam(camera_).audioOn == 0) return false;
  if (usb_ || Source() != kAudioSourceBoard) return true;
  // A board that does not open is tried again at the next page switch or
  // camera change, without a message.
  if (!services_.board || services_.board->OpenBoard() == 0) return false;
  services_.board->SetBoard(0, thresholds_.data());
  return true;
}

bool AudioPage::StartCapture() {
  StopCapture();
  if (Cam(camera_).audioOn == 0) return true;
  const int source = Source();
  auto capture = std::make_unique<CAudioCapture>(services_);
  {
    std::lock_guard l(mu_);
    // Set before Open, so the first block is already converted by the right rule.
    blockSource_ = source;
  }
  if (capture->Open(this, camera_, source) == 0) return false;
  capture->SetVolume(kCaptureVolume);
  if (!capture->Halt()) return false;
  // Kept only after Open and Halt succeed; on failure the local pointer destroys the capture.
  capture_ = std::move(capture);
  return true;
}

void AudioPage::StopCapture() {
  if (!capture_) return;
  capture_->ClearRun();
  capture_->Run(false);
  capture_->Close();
  capture_.reset();
}

void AudioPage::OnAudioBlock(const uint8_t* data, size_t length, int channel) {
  std::lock_guard l(mu_);
  if (channel != camera_) {
    // A block of another camera only clears the display (on the timer).
    shownChunk_ = chunks_ = remainder_ = 0;
    clearPending_ = true;
    return;
  }
  // An oversized block is dropped whole, which keeps n within samples_; the previous block stays
  // current.
  if (length >= kMaxBlock) return;
  size_t n = 0;
  if (usb_ || blockSource_ != kAudioSourceBoard) {
    // Unsigned samples are centred on 128: 128 becomes 0, 255 becomes 127 and 0 becomes -128.
    for (; n < length; ++n) samples_[n] = int8_t(int(data[n]) - 128);
  } else {
    // 16-bit little-endian samples: the high byte.
    for (; n < length / 2; ++n) samples_[n] = int8_t(data[2 * n + 1]);
  }
  // A new block replaces the old one even if some of its chunks were not shown yet.
  shownChunk_ = 0;
  chunks_ = int(n / kChunk);
  remainder_ = int(n % kChunk);
  dataReady_ = true;
}

}  // namespace dvr::setup
