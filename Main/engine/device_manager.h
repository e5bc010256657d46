#pragma once
// The recorder's engine object: brings up the capture board, shares each
// converter group's capture time among its cameras, starts the recording
// store, the frame buffers, one encoder and one capture thread per camera,
// and is the console's single entry to the running engine.
//
// Threads: every operation runs on the owner's (console's) thread, except the
// store host and audio calls that the store and the capture threads make;
// those only forward to objects that lock for themselves.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_channels.h"
#include "base/clock.h"
#include "board/director.h"
#include "board/director_services.h"
#include "capture_thread.h"
#include "codec/velmar_codec.h"
#include "director_ports.h"
#include "engine_owner.h"
#include "frame_pipeline.h"
#include "settings/setup_records.h"
#include "slices.h"
#include "store/image_box_store.h"
#include "store_config.h"

namespace dvr::engine {

// The board error message for a code of the board library.
using board::BoardErrorMessage;

// The camera formats the engine captures: format = picture size + 1 for an
// enabled camera of a PCI board, else 0; the USB capture box has camera 0 only.
std::array<uint8_t, kCameras> CameraFormats(const SetupRecords& settings, bool usb_box);
GroupLayout BoardGroupLayout(const board::CDirector& board);
// Capture rates the board's converter groups cannot carry, lowered in
// `settings` (FitCaptureRates); one line per camera changed, as the settings
// load reports the values it brings into range.
std::vector<std::string> FitCaptureRatesToBoard(SetupRecords& settings, const board::CDirector& board, bool usb_box);

class CDeviceManager final : public StoreHost, public AudioControl, public audio::AudioChannelHost {
 public:
  struct Services {
    Clock& clock;
    EngineOwner& owner;
    const SetupRecords& settings;  // kept by reference; outlives the engine
    board::CDirector& board;
    uint32_t boardType = board::kTypeTorva100;  // type of the board in use
    uint32_t pciNumber = 0;                     // its index in the board list
    const StorePathMap& paths;
    RingStateFile& ringFile;
    board::WindowHandle mainWindow = 0;
    // Encoder factory (CreateEncoder unless a test gives another).
    std::function<CVelmarEncoder*(int kind)> createEncoder;
  };
  // What the console hands over at start.
  struct StartContext {
    int channelCount = 16;
    StoreSetup boxes;  // ring state and box list
  };

  explicit CDeviceManager(const Services& services);
  ~CDeviceManager() override;
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;

  // The audio sources (before StartAudio): the audio board, or the sound card
  // and its mixer. Without them the engine records video only.
  void SetAudioSources(audio::AudioBoardPort* board, sound::SoundSystem* sound, mixer::MixerSystem* mixer);
  // The program's own sources, made at StartAudio by the hardware unit for the
  // source the settings name: the audio board, or the sound card and its mixer.
  void UseProcessAudioSources() { processAudio_ = true; }

  // Start-up, in this order.
  bool FindBoards();
  bool OpenBoardDriver();
  bool StartAudio(StartContext context);
  bool StartVideo();

  // Running.
  void SetManualRecord(bool on) { pipeline_.SetManualRecord(on); }
  uint16_t GetCameraSignalMask();
  void KickWatchdog() { pipeline_.monitor().KickWatchdog(); }
  void SetTvOutBoardPresent(bool present) { tvOutBoard_ = present; }
  void SetTvOut(int camera);
  void SetVideoLossAlarm(bool on) { pipeline_.monitor().SetVideoLossAlarm(on); }
  bool GetVideoLossAlarm() const { return pipeline_.monitor().GetVideoLossAlarm(); }
  void SetLiveSink(LiveSink* live) { pipeline_.SetLive(live); }
  void SetOverlay(OverlaySink* overlay) { overlay_ = overlay; }
  // Audio volumes and live listening, passed on when the value changed.
  void SetCaptureVolume(int camera, int value);
  void SetLiveVolume(int camera, int value);
  void SetLiveStatus(int camera, bool on);
  audio::CAudioChannels* audio() { return audio_.get(); }
  bool audioRunning() const { return audio_ && audio_->running(); }

  // The console's stop: every capture thread stopped and deleted.
  void StopCaptureThreads();

  bool captureRunning() const { return captureRunning_; }
  bool ntsc() const { return ntsc_; }
  const std::array<uint8_t, kCameras>& formats() const { return formats_; }
  const FrameGeometry& geometry(int camera) const { return geometry_[camera]; }
  ShareTable shares() const { return slices_.shares(); }
  CFramePipeline& pipeline() { return pipeline_; }
  CImageBoxStore& store() { return store_; }
  bool encoderOpen(int camera) const { return encoders_[camera] != nullptr; }
  // Frames the capture threads have handed on.
  uint64_t FramesCaptured() const;

  // StoreHost.
  void OnBoxOpened(uint32_t box_number, const uint8_t (&audio_files)[kStoreCameras]) override;
  void CollectAudioFileNumbers(uint8_t (&numbers)[kStoreCameras]) override;
  void OnFreeBoxes(uint32_t free_boxes) override;
  void LogEvent(std::string_view text) override { owner_.LogText(text); }
  void Trace(std::string_view text) override { owner_.Trace(text); }
  // AudioControl.
  void SetLevelDetection(int camera) override;
  void SetRecording(int camera) override;
  // AudioChannelHost (called from the audio channels' threads).
  void SendLiveAudio(size_t length, const uint8_t* data, int channel) override;
  void OnAudioLevel(int channel, bool loud) override { pipeline_.monitor().OnAudioLevel(channel, loud); }
  void Log(int code, int camera) override { owner_.Log(code, camera); }
  void ShowMessage(std::string_view text) override { owner_.ShowMessage(text); }

 private:
  bool OpenCaptureBoard();
  bool InitStore();
  void OpenEncoders();
  void PrepareCapture();
  void ApplyColours(int camera);
  void StartCapture();
  void StopVideo();
  void StopAudio();
  void MakeProcessAudioSources();
  void Fail(std::string_view text) { owner_.ShowMessage(text); }
  bool usbBox() const { return boardType_ == board::kTypePortix; }

  Clock& clock_;
  EngineOwner& owner_;
  const SetupRecords& settings_;
  board::CDirector& board_;
  const uint32_t boardType_;
  const uint32_t pciNumber_;
  const board::WindowHandle mainWindow_;
  std::function<CVelmarEncoder*(int kind)> createEncoder_;

  DirectorAlarmBoard alarmBoard_;
  DirectorFrameSource frameSource_;
  ChannelSlices slices_;
  CImageBoxStore store_;
  BoxStoreSink sink_;
  CFramePipeline pipeline_;
  OverlaySink* overlay_ = nullptr;
  audio::AudioBoardPort* audioBoard_ = nullptr;
  sound::SoundSystem* soundSystem_ = nullptr;
  mixer::MixerSystem* mixerSystem_ = nullptr;
  bool processAudio_ = false;
  std::unique_ptr<audio::AudioBoardPort> ownBoard_;     // the process's sources, when used
  std::unique_ptr<sound::SoundSystem> ownSound_;
  const StorePathMap& paths_;
  std::unique_ptr<audio::CAudioChannels> audio_;  // destroyed before the store

  bool boardInitialised_ = false;
  bool captureRunning_ = false;
  bool storeRunning_ = false;
  bool tvOutEnabled_ = false;
  bool tvOutBoard_ = false;
  bool ntsc_ = true;
  int channelCount_ = 0;
  uint32_t boardIndex_ = 0;
  board::DetailRecord detail_{};
  StoreSetup boxes_;
  std::array<uint8_t, kCameras> formats_{};
  std::array<FrameGeometry, kCameras> geometry_{};
  std::array<EncoderHandle, kCameras> encoders_;
  std::array<std::unique_ptr<CCaptureThread>, kCameras> threads_;
};

}  // namespace dvr::engine
