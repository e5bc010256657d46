/*
 * Brings the recorder's video and audio up and down around one capture board. FindBoards and
 * OpenBoardDriver come first, then StartAudio, then StartVideo, which opens the board and starts
 * the store, encoders and capture threads. Frames run from the threads into pipeline_ and on
 * through sink_ to store_, while the store calls back into this object about opened boxes and
 * audio file numbers. Errors are reported through Fail. StopVideo joins the capture threads before
 * it releases what they use, and closes the board last.
 */
#include "device_manager.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "hardware/machine_hardware.h"

namespace dvr::engine {

namespace {
constexpr const char* kSliceFail = "CHANNEL SLICE FUNCTION FAIL";
constexpr const char* kMemoryFail = "please, more than 256Mega Memory!!!";
constexpr const char* kEncoderFail = "Encoder opening failure";
constexpr const char* kCaptureFail = "Thread Run, CODEC OPEN, FILE WRITE...FAIL?";
constexpr const char* kTvOutFail = "H/W INIT FAIL or DEBI PORT FAIL or BUG?";
constexpr int kKeyInterval = 15;
}  // namespace

// Gives each camera's capture format, where 0 means no capture. A USB box has only entry 0, with
// format 3 for a non-zero pictureSize and 1 otherwise, whatever enabled says. On other boards
// pictureSize is capped at 2 before 1 is added, so sizes 0, 1, 2 and 7 give 1, 2, 3 and 3.
std::array<uint8_t, kCameras> CameraFormats(const SetupRecords& settings, bool usb_box) {
  std::array<uint8_t, kCameras> formats{};
  for (int k = 0; k < kCameras; ++k) {
    const CameraInfo& cam = settings.camera[k];
    if (usb_box) formats[k] = k == 0 ? (cam.pictureSize ? 3 : 1) : 0;
    else formats[k] = cam.enabled ? static_cast<uint8_t>(std::min<int>(cam.pictureSize, 2) + 1) : 0;
  }
  return formats;
}

GroupLayout BoardGroupLayout(const board::CDirector& board) {
  return {static_cast<int>(board.i_GetMAX_INPUT_ADC()), static_cast<int>(board.i_GetMAX_CHANNEL()),
          static_cast<int>(board.i_GetCHANNEL_PER_GROUP())};
}

// Writes the corrected rates straight into settings and returns one text per change.
// OpenCaptureBoard computes its slices from captureRate, so a correction has to be made before
// StartVideo to count. Numbers are zero-based inside and shown from 1: camera 4 in group 1 appears
// as entry 5 of group 2.
std::vector<std::string> FitCaptureRatesToBoard(SetupRecords& settings, const board::CDirector& board,
                                                bool usb_box) {
  const bool ntsc = settings.common.videoStandard == 0;
  std::array<uint8_t, kCameras> rates{};
  for (int k = 0; k < kCameras; ++k) rates[k] = settings.camera[k].captureRate;
  std::vector<std::string> lines;
  for (const RateChange& c : FitCaptureRates(CameraFormats(settings, usb_box), rates, ntsc, BoardGroupLayout(board))) {
    settings.camera[c.camera].captureRate = c.to;
    char line[200];
    std::snprintf(line, sizeof line,
                  "CameraInfo capture rate of entry %d: %d changed to %d (the cameras of converter group %d "
                  "share %d frames per second)",
                  c.camera + 1, c.from, c.to, c.group + 1, ntsc ? 30 : 25);
    lines.emplace_back(line);
  }
  return lines;
}

CDeviceManager::CDeviceManager(const Services& s)
    : clock_(s.clock),
      owner_(s.owner),
      settings_(s.settings),
      board_(s.board),
      boardType_(s.boardType),
      pciNumber_(s.pciNumber),
      mainWindow_(s.mainWindow),
      createEncoder_(s.createEncoder ? s.createEncoder : [](int kind) { return CreateEncoder(kind); }),
      alarmBoard_(s.board),
      frameSource_(s.board),
      store_(s.paths, s.ringFile, s.clock, *this),
      sink_(store_),
      pipeline_(s.clock, s.owner, sink_, slices_, alarmBoard_),
      paths_(s.paths) {
  pipeline_.SetAudio(this);
}

CDeviceManager::~CDeviceManager() { StopVideo(); }

bool CDeviceManager::FindBoards() {
  board::SearchRecord found;
  const uint32_t code = board_.VeLTBDSearch(&found);
  // Code 31 does not stop here: no board is counted, so it ends in the board-not-found message
  // below.
  if (code != 0 && code != 31) {
    Fail(BoardErrorMessage(code));
    return false;
  }
  int kept = 0;
  if (code == 0) {
    const uint32_t count = std::min<uint32_t>(found.count, board::kMaxBoards);
    for (uint32_t i = 0; i < count; ++i)
      if (found.type[i] == boardType_ && kept < 4) ++kept;
  }
  if (kept == 0) {
    Fail(board::kBoardNotFound);
    return false;
  }
  return true;
}

// The same code means different things to different board calls: a driver open failure is 32 here
// but 33 in BoardOpen, so each call keeps its own switch. boardIndex_ is set only on success and
// later selects the board in BoardOpen.
bool CDeviceManager::OpenBoardDriver() {
  const uint32_t code = board_.VeLTBDDetailInfo(pciNumber_, &detail_, 1, mainWindow_);
  switch (code) {
    case 0: boardIndex_ = pciNumber_; return true;
    case 31: Fail("Search Function Not Called"); break;
    case 32: Fail("DEVICE DRIVER OPEN FAIL"); break;
    case 33: Fail("DRIVER, DLL VERSION INVALID , NOT SAME"); break;
    case 34: Fail("MAIN DEVICE ALTERA WR FAIL"); break;
    case 35: Fail("MAIN DEVICE ALTERA FILE (*.CAT) ERROR"); break;
    default: Fail(BoardErrorMessage(code)); break;
  }
  return false;
}

void CDeviceManager::SetAudioSources(audio::AudioBoardPort* board, sound::SoundSystem* sound,
                                     mixer::MixerSystem* mixer) {
  audioBoard_ = board;
  soundSystem_ = sound;
  mixerSystem_ = mixer;
}

// Must run before StartVideo even when there is no sound, because boxes_ is filled here and
// InitStore hands it to the store. A channel count other than 16 is refused before anything is
// stored.
bool CDeviceManager::StartAudio(StartContext context) {
  if (context.channelCount != 16) return false;
  channelCount_ = context.channelCount;
  boxes_ = std::move(context.boxes);
  if (processAudio_ && !audioBoard_ && !soundSystem_) MakeProcessAudioSources();
  if (!audioBoard_ && !soundSystem_) return true;  // no audio source: video only
  audio::AudioStart setup;
  setup.source = settings_.common.audioSource == 0 ? audio::kSourceBoard : audio::kSourceSoundCard;
  setup.singleChannel = usbBox();
  for (int k = 0; k < kCameras; ++k) {
    const CameraInfo& cam = settings_.camera[k];
    setup.cameras[k] = {cam.audioOn != 0, static_cast<uint8_t>(cam.audioRate & 3), cam.audioTrigger};
  }
  audio_ = std::make_unique<audio::CAudioChannels>(
      audio::CAudioChannel::Services{clock_, *this, paths_, audioBoard_, soundSystem_, mixerSystem_, {}});
  audio_->Start(setup);  // an audio board that does not open leaves audio off; start-up goes on
  return true;
}

// ownBoard_ and ownSound_ hold ownership, while audioBoard_ and soundSystem_ are plain pointers
// that StartAudio reads next. If nothing opens, both stay null and StartAudio goes on with video
// only.
void CDeviceManager::MakeProcessAudioSources() {
  bool any = false;
  for (int k = 0; k < kCameras; ++k) any |= settings_.camera[k].audioOn != 0;
  if (!any && !usbBox()) return;  // no camera has sound: nothing to open
  hardware::AudioSources sources = hardware::OpenAudioSources(clock_, settings_.common.audioSource);
  if (sources.board) {
    ownBoard_ = std::make_unique<audio::VaroBoardPort>(*sources.board);
    audioBoard_ = ownBoard_.get();
  }
  ownSound_ = std::move(sources.sound);
  soundSystem_ = ownSound_.get();
  mixerSystem_ = sources.mixer;
}

void CDeviceManager::StopAudio() {
  if (!audio_) return;
  // The channels end here: their last numbers are final, so the box head
  // takes them as they are instead of asking channels that are gone.
  audio_->Stop([this](int camera, uint8_t number) { store_.SetAudioFileNumber(camera, number, false); });
}

// Without audio_ this and the four setters below drop the setting; it is not kept for a later
// StartAudio.
void CDeviceManager::SetCaptureVolume(int camera, int value) {
  if (audio_) audio_->SetCaptureVolume(camera, value);
}
void CDeviceManager::SetLiveVolume(int camera, int value) {
  if (audio_) audio_->SetLiveVolume(camera, value);
}
void CDeviceManager::SetLiveStatus(int camera, bool on) {
  if (audio_) audio_->SetLiveStatus(camera, on);
}
void CDeviceManager::SetLevelDetection(int camera) {
  if (audio_) audio_->SetLevelDetection(camera);
}
void CDeviceManager::SetRecording(int camera) {
  if (audio_) audio_->SetRecording(camera);
}
void CDeviceManager::SendLiveAudio(size_t length, const uint8_t* data, int channel) {
  if (LiveSink* live = pipeline_.live()) live->SendLiveAudio(length, data, channel);
}

// Fixes the video standard and formats for this run. Picture sizes, slices and frame buffers
// derive from these copies, so they agree with each other even if settings_ changes later.
bool CDeviceManager::StartVideo() {
  ntsc_ = settings_.common.videoStandard == 0;
  formats_ = CameraFormats(settings_, usbBox());
  return OpenCaptureBoard();
}

// Capture starts after the store, buffers and encoders have been set up, because its workers call
// ProcessFrame as soon as they have locked a frame. Errors up to the frame buffers return false;
// encoder, capture and TV-out errors are reported with Fail, but the result stays true.
bool CDeviceManager::OpenCaptureBoard() {
  uint32_t formats[board::kMaxCameras] = {};
  for (int k = 0; k < kCameras; ++k) formats[k] = formats_[k];
  switch (const uint32_t code = board_.BoardOpen(ntsc_ ? 1 : 0, boardIndex_, formats)) {
    case 0: break;
    case 31: Fail("Search Function Not Called"); return false;
    case 32: Fail("Detail Function Not Called"); return false;
    case 33: Fail("DEVICE DRIVER OPEN FAIL"); return false;
    case 34: Fail("DRIVER, DLL VERSION INVALID , NOT SAME"); return false;
    case 35:
    case 36: Fail("MEMORY ALLOC FAIL"); return false;
    default: Fail(BoardErrorMessage(code)); return false;
  }
  if (const uint32_t code = board_.BoardInit(settings_.common.usbBeep, settings_.common.usbWatchdog); code != 0) {
    switch (code) {
      case 31: Fail("Board Open Function Not Called..BUG?"); break;
      case 32: Fail("CHECK TORVA100 BOARD.. NOT TORVA100"); break;
      case 33: Fail("CAPTURE CAMERA CHANGE FAIL"); break;
      case 34: Fail("INTERRUPT ERROR"); break;
      case 35: Fail("CREATE EVENT FAIL"); break;
      default: Fail(BoardErrorMessage(code)); break;
    }
    // boardInitialised_ is still false, so StopVideo would not close the board. Failures after it
    // is set just return and leave the closing to StopVideo.
    board_.BoardClose();
    return false;
  }
  boardInitialised_ = true;
  for (int k = 0; k < kCameras; ++k) geometry_[k] = GeometryOf(formats_[k], ntsc_);

  const GroupLayout layout = BoardGroupLayout(board_);
  std::array<uint8_t, kCameras> rates{};
  for (int k = 0; k < kCameras; ++k) rates[k] = settings_.camera[k].captureRate;
  const SliceResult slices = ComputeChannelSlices(formats_, rates, ntsc_, layout);
  for (size_t i = 0; i < slices.failedGroups.size(); ++i) Fail(kSliceFail);
  if (!slices.ok) return false;
  slices_.Set(slices.shares, formats_, layout.maxInputAdc);
  slices_.SetApply(
      [this](int group, const std::array<uint32_t, kCameras>& values) {
        return board_.CaptureGroupSliceCtrl(static_cast<uint32_t>(group), values.data()) != 0;
      },
      [this] { Fail(kSliceFail); });

  if (!InitStore()) return false;
  if (!pipeline_.AllocFrameBuffers(formats_)) {
    Fail(kMemoryFail);
    return false;
  }
  OpenEncoders();
  PrepareCapture();
  StartCapture();
  if (board_.TVOUT(0)) tvOutEnabled_ = true;
  else Fail(kTvOutFail);
  return true;
}

// The pipeline is started first and stopped again if the store does not open, so a store failure
// does not leave it running. The watchdog is set only once both are up.
bool CDeviceManager::InitStore() {
  const StoreConfig config = BuildStoreConfig(settings_, formats_, ntsc_, usbBox());
  if (!pipeline_.Start(config, settings_)) {
    Fail("alarm monitor could not be started");
    return false;
  }
  if (const Status s = store_.InitStore(boxes_); !s.ok()) {
    pipeline_.Stop();
    Fail(s.message());
    return false;
  }
  storeRunning_ = true;
  pipeline_.monitor().SetWatchdog(settings_.common.watchdogOn != 0, settings_.common.watchdogValue);
  return true;
}

// On PCI boards a camera whose encoder fails is logged and skipped while the others go on, and one
// Fail at the end covers them all. The USB box's encoder is not given to the pipeline.
void CDeviceManager::OpenEncoders() {
  if (usbBox()) {
    // The box delivers compressed frames; this encoder only serves the
    // start-up check that an encoder opens at the camera's size.
    EncoderHandle e(createEncoder_(1));
    if (!e || !e->Open(geometry_[0].width, geometry_[0].height, settings_.camera[0].quality, kPictureUyvy, 1))
      Fail(kEncoderFail);
    else e->SetOption(kKeyInterval);
    encoders_[0] = std::move(e);
    return;
  }
  bool failed = false;
  for (int k = 0; k < kCameras; ++k) {
    if (!formats_[k]) continue;  // no picture, no encoder
    const CameraInfo& cam = settings_.camera[k];
    const int kind = cam.codec == 0 ? 0 : 1;  // the box's kind 2 has no PCI encoder: kind 1
    EncoderHandle e(createEncoder_(kind));
    const bool ok = e && e->SetOption(kKeyInterval) &&
                    e->Open(geometry_[k].width, geometry_[k].height, cam.quality, kPictureUyvy, 1);
    if (!ok) {
      owner_.LogText("Encoder opening failure: camera " + std::to_string(k + 1) + " is not recorded");
      failed = true;
      continue;
    }
    // The pipeline borrows the encoder and encoders_ owns it; StopVideo clears the borrowed
    // pointer before it frees the encoder.
    pipeline_.SetEncoder(k, e.get());
    encoders_[k] = std::move(e);
  }
  if (failed) Fail(kEncoderFail);
}

void CDeviceManager::PrepareCapture() {
  board_.CAPTUREFRAME_CONTROL(0, 0);
  board_.CAPTUREFRAME_CONTROL(1, 0);
  slices_.Apply();
}

void CDeviceManager::ApplyColours(int k) {
  board::ApplyColors(board_, static_cast<uint32_t>(k), settings_.camera[k]);
}

// Does nothing when capture already runs. All workers are configured before the first one starts,
// so a refused configuration is found while no thread is running.
void CDeviceManager::StartCapture() {
  if (captureRunning_) return;
  if (const uint32_t code = board_.CaptureVideoTransferON(); code != 0) {
    const std::string text = code == 31 ? "Board Initialize Function Not Called..BUG?" : BoardErrorMessage(code);
    owner_.LogText(text);
    Fail(text);
    return;
  }
  const int cameras = std::min<int>(static_cast<int>(board_.i_GetMAX_CHANNEL()), kCameras);
  bool ok = true;
  for (int k = 0; k < cameras && ok; ++k) {
    if (!formats_[k]) continue;
    ApplyColours(k);
    CaptureConfig cfg;
    cfg.format = formats_[k];
    cfg.width = geometry_[k].width;
    cfg.height = geometry_[k].height;
    cfg.overlay = overlay_;
    auto t = std::make_unique<CCaptureThread>(clock_, frameSource_, tvOutBoard_);
    ok = t->SetConfig(cfg, &pipeline_) && t->Init(k);
    threads_[k] = std::move(t);
  }
  for (int k = 0; k < kCameras && ok; ++k)
    if (threads_[k]) ok = threads_[k]->Start();
  if (!ok) {
    owner_.LogText(kCaptureFail);
    Fail(kCaptureFail);
    // Destroying a CCaptureThread stops and joins it, so workers that did start are gone before
    // the transfer is switched off.
    for (auto& t : threads_) t.reset();
    board_.CaptureVideoTransferOFF();
    return;
  }
  captureRunning_ = true;
}

void CDeviceManager::StopCaptureThreads() {
  // Ask every thread first, so that all of them leave their waits together.
  for (auto& t : threads_)
    if (t) t->Stop();
  for (auto& t : threads_) t.reset();
}

// Counts only the workers that exist now, so the total falls back to 0 when StopCaptureThreads
// releases them.
uint64_t CDeviceManager::FramesCaptured() const {
  uint64_t n = 0;
  for (const auto& t : threads_)
    if (t) n += t->frames();
  return n;
}

// Bit n stands for camera n and is taken from the lowest bit of its value: signals on cameras 0
// and 3 give 1 + 8 = 9. Bits past the board's channel count stay 0.
uint16_t CDeviceManager::GetCameraSignalMask() {
  uint32_t values[board::kMaxCameras] = {};
  board_.CAMERA_SIGNAL(values);
  const int cameras = std::min<int>(static_cast<int>(board_.i_GetMAX_CHANNEL()), kCameras);
  uint16_t mask = 0;
  for (int n = 0; n < cameras; ++n)
    if (values[n] & 1) mask |= static_cast<uint16_t>(1u << n);
  return mask;
}

void CDeviceManager::SetTvOut(int camera) {
  if (!tvOutEnabled_) return;
  if (!board_.TVOUT(static_cast<uint32_t>(camera))) Fail(kTvOutFail);
}

// The order matters. The alarm outputs are stopped while the board is still open. The capture
// threads are joined before the encoders, store and frame buffers go, because ProcessFrame may be
// using them. Audio stops before the store so that the last file numbers still reach the open box.
// The flags skip steps whose start was not reached, so this also takes down a StartVideo that
// failed halfway.
void CDeviceManager::StopVideo() {
  pipeline_.monitor().StopOutputs();
  if (boardInitialised_) {
    if (captureRunning_) {
      StopCaptureThreads();
      board_.CaptureVideoTransferOFF();
      captureRunning_ = false;
    }
    for (int k = 0; k < kCameras; ++k) pipeline_.SetEncoder(k, nullptr);
    for (auto& e : encoders_) e.reset();
  }
  board_.BoardStop();
  StopAudio();  // each channel hands its file number to the store before the box closes
  if (storeRunning_) {
    store_.StopStore();
    storeRunning_ = false;
  }
  pipeline_.Stop();
  pipeline_.FreeFrameBuffers();
  if (boardInitialised_) board_.BoardClose();
  boardInitialised_ = false;
}

void CDeviceManager::OnBoxOpened(uint32_t box_number, const uint8_t (&audio_files)[kStoreCameras]) {
  // Without audio channels the numbers read from the box head stay.
  // The store's list: the start check may have made it again.
  const std::vector<BoxListEntry>& list = store_.boxList();
  if (!audio_ || store_.current() >= list.size()) return;
  const char drive = BoxDriveLetter(list[store_.current()]);
  bool present[kStoreCameras] = {};
  audio_->OnBoxOpened(drive, box_number, audio_files, present);
  // Only cameras that audio_ marked in present get their number passed to the store; the others
  // are left as they are.
  for (int k = 0; k < kStoreCameras; ++k)
    if (present[k]) store_.SetAudioFileNumber(k, audio_files[k], true);
}

void CDeviceManager::CollectAudioFileNumbers(uint8_t (&numbers)[kStoreCameras]) {
  if (audio_) audio_->CollectAudioFileNumbers(numbers);
}

void CDeviceManager::OnFreeBoxes(uint32_t free_boxes) { owner_.PostRecordEvent(kNoticeBoxOpened, free_boxes); }

}  // namespace dvr::engine
