#include "VELMAR2A/audio_board.h"

#include "adc16lib/adda_exports.h"

namespace dvr::varo {
namespace {

constexpr const char* kNotFound = "VARO BOARD NOT FOUND => ";

std::string NotFound(const char* what) { return std::string(kNotFound) + what; }

const char* CodeName(uint32_t code) {
  switch (code) {
    case adda::kDeviceOpenError:
      return "CAP_BASE_DEVICE_OPEN_ERROR";
    case adda::kNoHandle:
      return "CAP_BASE_NO_HANDLE";
    case adda::kChannelOverflow:
      return "CAP_CARD_CHANNEL_OVERFLOW";
    default:
      return nullptr;
  }
}

}  // namespace

CAudioBoard::CAudioBoard(std::unique_ptr<CVaroLog> log) : log_(std::move(log)) {}

int CAudioBoard::Check(uint32_t code, const char* message) {
  if (code == 0) return 1;
  log_->Write(message);
  if (const char* name = CodeName(code)) log_->Write(name);
  return 0;
}

int32_t CAudioBoard::Threshold(uint32_t channel) {
  std::lock_guard<std::mutex> g(mu_);
  return channel < kChannels ? thresholds_[channel] : INT32_MAX;
}

void CAudioBoard::SetBoard(uint32_t card, const int32_t* thresholds) {
  card_ = card;
  if (!thresholds) return;  // no list given: the thresholds stay
  std::lock_guard<std::mutex> g(mu_);
  for (int i = 0; i < kChannels; ++i) thresholds_[i] = thresholds[i];
}

int CAudioBoard::OpenBoard() {
  if (ADDA_Init() != 0) {
    log_->Write(NotFound("BOARD INITIAL FAIL"));
    return 0;
  }
  uint32_t cards = ADDA_GetMaxCards();
  if (cards == 0) log_->Write(NotFound("BOARD DETECTION FAIL"));
  return int(cards);
}

int CAudioBoard::CloseBoard() { return Check(ADDA_End(), "BOARD CLOSE FAIL"); }

int CAudioBoard::SetCaptureBuffer(uint32_t channel, uint8_t** address) {
  return Check(ADDA_GetAdcBuf(Card(), channel, address),
               NotFound("GET CAPTURE BUFFER FAIL").c_str());
}

int CAudioBoard::SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate) {
  ADDA_SetTrgSrc(Card(), channel, trigger);
  return Check(ADDA_DmaAdcStart(Card(), channel, size, rate),
               NotFound("CAPTURE START FAIL").c_str());
}

int CAudioBoard::GetCapturePosition(uint32_t channel, int32_t* position) {
  uint32_t pos = 0;
  uint32_t r = ADDA_GetDmaAdcPosOvl(Card(), channel, &pos);
  // The position picks a half of the caller's buffer: anything but 1 or 2 is refused.
  if (r == 0 && pos != 1 && pos != 2) r = 1;
  if (!Check(r, NotFound("GET CAPTURE OVERLAP POSITION FAIL").c_str())) return 0;
  if (position) *position = int32_t(pos);
  uint32_t peak = 0;
  if (!Check(ADDA_GetAdcPeak(Card(), channel, &peak), NotFound("ANALOG VOLUME FAIL").c_str()))
    return 0;
  return int32_t(peak & 0xFF) >= Threshold(channel) ? 1 : 0;
}

int CAudioBoard::SetCaptureStop(uint32_t channel) {
  return Check(ADDA_DmaAdcStop(Card(), channel), NotFound("CAPTURE STOP FAIL").c_str());
}

int CAudioBoard::SetCaptureVolume(uint32_t channel, uint32_t level) {
  return Check(ADDA_DmaAdcVol(Card(), channel, 31 - level), NotFound("ANALOG VOLUME FAIL").c_str());
}

int CAudioBoard::SetLiveStatus(uint32_t mode) {
  return Check(ADDA_MonitorMode(Card(), mode), NotFound("ANALOG VOLUME FAIL").c_str());
}

int CAudioBoard::SetLiveVolume(uint32_t channel, uint32_t level) {
  return Check(ADDA_MonitorVol(Card(), channel, 31 - level), NotFound("ANALOG VOLUME FAIL").c_str());
}

int CAudioBoard::GetLoss(int32_t* flags) {
  if (!flags) return 0;
  for (int i = 0; i < kChannels; ++i) flags[i] = 0;
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    uint32_t peak = 0;
    uint32_t r = ADDA_GetAdcPeak(Card(), ch, &peak);
    if (r != 0) peak = 0;
    flags[ch] = int32_t(peak & 0xFF) >= Threshold(ch) ? 1 : 0;
    if (!Check(r, NotFound("ANALOG VOLUME FAIL").c_str())) return 0;
  }
  return 1;
}

int CAudioBoard::SetPlayBuffer(uint32_t channel, uint8_t** address) {
  return Check(ADDA_GetDacBuf(Card(), channel, address), NotFound("GET PLAY BUFFER FAIL").c_str());
}

int CAudioBoard::SetPlayPosition(uint32_t channel, int32_t* position) {
  uint32_t pos = 0;
  uint32_t r = ADDA_GetDmaDacPosOvl(Card(), channel, &pos);
  if (r == 0 && pos != 1 && pos != 2) r = 1;
  if (!Check(r, NotFound("GET PLAY OVERLAP POSITION FAIL").c_str())) return 0;
  if (position) *position = int32_t(pos);
  return 1;
}

int CAudioBoard::SetPlayStart(uint32_t channel, uint32_t size, uint32_t rate) {
  return Check(ADDA_DmaDacStart(Card(), channel, size, rate),
               NotFound("PLAY DATA START FAIL").c_str());
}

int CAudioBoard::SetPlayStop(uint32_t channel) {
  return Check(ADDA_DmaDacStop(Card(), channel), NotFound("PLAY DATA STOP FAIL").c_str());
}

int CAudioBoard::SetPlayVolume(uint32_t channel, uint32_t level) {
  return Check(ADDA_DmaDacVol(Card(), channel, 31 - level), NotFound("DIGITAL VOLUME FAIL").c_str());
}

int CAudioBoard::SetInputStatus(uint32_t bits) {
  return Check(ADDA_WriteReg(Card(), 0x80C, bits & 0xFFFF), "INPUT LINE STATUS WRITE FAIL");
}

CAudioBoard& ProcessAudioBoard() {
  static CAudioBoard board(std::make_unique<CVaroLog>());
  return board;
}

}  // namespace dvr::varo

using dvr::varo::ProcessAudioBoard;

extern "C" {
void _VARO16_SetBoard(uint32_t card, const int32_t* thresholds) {
  ProcessAudioBoard().SetBoard(card, thresholds);
}
int bl_VARO16_OpenBoard() { return ProcessAudioBoard().OpenBoard(); }
int bl_VARO16_CloseBoard() { return ProcessAudioBoard().CloseBoard(); }
int bl_VARO16_SetCaptureBuffer(uint32_t channel, uint8_t** address) {
  return ProcessAudioBoard().SetCaptureBuffer(channel, address);
}
int bl_VARO16_SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate) {
  return ProcessAudioBoard().SetCaptureInit(channel, trigger, size, rate);
}
int bl_VARO16_GetCapturePosition(uint32_t channel, int32_t* position) {
  return ProcessAudioBoard().GetCapturePosition(channel, position);
}
int bl_VARO16_SetCaptureStop(uint32_t channel) { return ProcessAudioBoard().SetCaptureStop(channel); }
int bl_VARO16_SetCaptureVolume(uint32_t channel, uint32_t level) {
  return ProcessAudioBoard().SetCaptureVolume(channel, level);
}
int bl_VARO16_SetLiveStatus(uint32_t mode) { return ProcessAudioBoard().SetLiveStatus(mode); }
int bl_VARO16_SetLiveVolume(uint32_t channel, uint32_t level) {
  return ProcessAudioBoard().SetLiveVolume(channel, level);
}
int bl_VARO16_GetLoss(int32_t* flags) { return ProcessAudioBoard().GetLoss(flags); }
int bl_VARO16_SetPlayBuffer(uint32_t channel, uint8_t** address) {
  return ProcessAudioBoard().SetPlayBuffer(channel, address);
}
int bl_VARO16_SetPlayPosition(uint32_t channel, int32_t* position) {
  return ProcessAudioBoard().SetPlayPosition(channel, position);
}
int bl_VARO16_SetPlayStart(uint32_t channel, uint32_t size, uint32_t rate) {
  return ProcessAudioBoard().SetPlayStart(channel, size, rate);
}
int bl_VARO16_SetPlayStop(uint32_t channel) { return ProcessAudioBoard().SetPlayStop(channel); }
int bl_VARO16_SetPlayVolume(uint32_t channel, uint32_t level) {
  return ProcessAudioBoard().SetPlayVolume(channel, level);
}
int bl_VARO16_SetInputStatus(uint32_t bits) { return ProcessAudioBoard().SetInputStatus(bits); }
}
