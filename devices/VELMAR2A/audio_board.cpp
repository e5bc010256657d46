/*
 * Passes calls for one selected card on to the ADDA functions and turns their codes into 1 or 0,
 * logging failures on the way. SetBoard chooses the card and the peak thresholds, and OpenBoard
 * initialises the library that the channel calls then use. The exported C functions at the end all
 * work on one process-wide board, so their callers share its card, thresholds and log. The card
 * number is atomic and the thresholds have a mutex, because both can change while other threads
 * make calls.
 */
#include "VELMAR2A/audio_board.h"

#include "adc16lib/adda_exports.h"

namespace dvr::varo {
namespace {

constexpr const char* kNotFound = "VARO BOARD NOT FOUND => ";

std::string NotFound(const char* what) { return std::string(kNotFound) + what; }

// Null means that the code has no name here; Check then logs the message alone.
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

// Success returns without touching the log. A failure writes the message and, if the code has a
// name, a second line with it.
int CAudioBoard::Check(uint32_t code, const char* message) {
  if (code == 0) return 1;
  log_->Write(message);
  if (const char* name = CodeName(code)) log_->Write(name);
  return 0;
}

int CAudioBoard::CheckFound(uint32_t code, const char* what) {
  // The temporary string lives until the end of the full expression, so the pointer stays valid
  // throughout Check.
  return code == 0 ? 1 : Check(code, NotFound(what).c_str());  // the message only when it is logged
}

// An unknown channel gets a threshold that no peak of 0 to 255 can reach, so it counts as silent
// and the array is never read out of bounds.
int32_t CAudioBoard::Threshold(uint32_t channel) {
  std::lock_guard<std::mutex> g(mu_);
  return channel < kChannels ? thresholds_[channel] : INT32_MAX;
}

// A non-null list must hold at least kChannels values.
void CAudioBoard::SetBoard(uint32_t card, const int32_t* thresholds) {
  card_ = card;
  if (!thresholds) return;  // no list given: the thresholds stay
  std::lock_guard<std::mutex> g(mu_);
  for (int i = 0; i < kChannels; ++i) thresholds_[i] = thresholds[i];
}

// Returns the number of cards, so success can be more than 1. 0 stands for a failed start as well
// as for no cards; the log line tells them apart.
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
  return CheckFound(ADDA_GetAdcBuf(Card(), channel, address), "GET CAPTURE BUFFER FAIL");
}

int CAudioBoard::SetCaptureInit(uint32_t channel, uint32_t trigger, uint32_t size, uint32_t rate) {
  // The trigger source is chosen before the DMA starts, so the capture begins with it in place.
  ADDA_SetTrgSrc(Card(), channel, trigger);
  return CheckFound(ADDA_DmaAdcStart(Card(), channel, size, rate), "CAPTURE START FAIL");
}

// 0 can mean a failure or just a signal below the threshold. The position is stored before the
// peak is tested, so a quiet channel still delivers it; when the position itself fails, the
// caller's variable is left alone.
int CAudioBoard::GetCapturePosition(uint32_t channel, int32_t* position) {
  uint32_t pos = 0;
  uint32_t r = ADDA_GetDmaAdcPosOvl(Card(), channel, &pos);
  // The position picks a half of the caller's buffer: anything but 1 or 2 is refused.
  if (r == 0 && pos != 1 && pos != 2) r = 1;
  if (!CheckFound(r, "GET CAPTURE OVERLAP POSITION FAIL")) return 0;
  if (position) *position = int32_t(pos);
  uint32_t peak = 0;
  if (!CheckFound(ADDA_GetAdcPeak(Card(), channel, &peak), "ANALOG VOLUME FAIL"))
    return 0;
  // Only the low byte of the peak counts, and equal is loud enough: a peak of 127 passes a
  // threshold of 100 but not 200. The initial threshold of 0 passes even silence.
  return int32_t(peak & 0xFF) >= Threshold(channel) ? 1 : 0;
}

int CAudioBoard::SetCaptureStop(uint32_t channel) {
  return CheckFound(ADDA_DmaAdcStop(Card(), channel), "CAPTURE STOP FAIL");
}

int CAudioBoard::SetCaptureVolume(uint32_t channel, uint32_t level) {
  // Level 31 gives attenuation 0, 20 gives 11 and 0 gives 31. The level must be 0 to 31, because
  // the unsigned subtraction wraps for 32 and above.
  return CheckFound(ADDA_DmaAdcVol(Card(), channel, 31 - level), "ANALOG VOLUME FAIL");
}

int CAudioBoard::SetLiveStatus(uint32_t mode) {
  return CheckFound(ADDA_MonitorMode(Card(), mode), "ANALOG VOLUME FAIL");
}

int CAudioBoard::SetLiveVolume(uint32_t channel, uint32_t level) {
  return CheckFound(ADDA_MonitorVol(Card(), channel, 31 - level), "ANALOG VOLUME FAIL");
}

int CAudioBoard::GetLoss(int32_t* flags) {
  if (!flags) return 0;
  // Cleared first, so that channels after a failing one read 0 when the loop stops early.
  for (int i = 0; i < kChannels; ++i) flags[i] = 0;
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    uint32_t peak = 0;
    uint32_t r = ADDA_GetAdcPeak(Card(), ch, &peak);
    // A failed read counts as peak 0, and the flag is written from it before the function gives
    // up.
    if (r != 0) peak = 0;
    flags[ch] = int32_t(peak & 0xFF) >= Threshold(ch) ? 1 : 0;
    if (!CheckFound(r, "ANALOG VOLUME FAIL")) return 0;
  }
  return 1;
}

int CAudioBoard::SetPlayBuffer(uint32_t channel, uint8_t** address) {
  return CheckFound(ADDA_GetDacBuf(Card(), channel, address), "GET PLAY BUFFER FAIL");
}

// Despite its name it fetches the playback position. There is no signal test as in
// GetCapturePosition, so 1 simply means success.
int CAudioBoard::SetPlayPosition(uint32_t channel, int32_t* position) {
  uint32_t pos = 0;
  uint32_t r = ADDA_GetDmaDacPosOvl(Card(), channel, &pos);
  if (r == 0 && pos != 1 && pos != 2) r = 1;
  if (!CheckFound(r, "GET PLAY OVERLAP POSITION FAIL")) return 0;
  if (position) *position = int32_t(pos);
  return 1;
}

int CAudioBoard::SetPlayStart(uint32_t channel, uint32_t size, uint32_t rate) {
  return CheckFound(ADDA_DmaDacStart(Card(), channel, size, rate), "PLAY DATA START FAIL");
}

int CAudioBoard::SetPlayStop(uint32_t channel) {
  return CheckFound(ADDA_DmaDacStop(Card(), channel), "PLAY DATA STOP FAIL");
}

int CAudioBoard::SetPlayVolume(uint32_t channel, uint32_t level) {
  return CheckFound(ADDA_DmaDacVol(Card(), channel, 31 - level), "DIGITAL VOLUME FAIL");
}

int CAudioBoard::SetInputStatus(uint32_t bits) {
  // Only the low 16 bits reach the register: 0x12345 is written as 0x2345. Check is used directly,
  // so the log line has no board-not-found prefix.
  return Check(ADDA_WriteReg(Card(), 0x80C, bits & 0xFFFF), "INPUT LINE STATUS WRITE FAIL");
}

CAudioBoard& ProcessAudioBoard() {
  // Built on the first call, which C++ makes thread-safe. The log reads its registry settings at
  // that moment, so later changes do not reach this board.
  static CAudioBoard board(std::make_unique<CVaroLog>());
  return board;
}

}  // namespace dvr::varo

using dvr::varo::ProcessAudioBoard;

extern "C" {
// C linkage keeps the exported names unmangled. Whichever export is called first creates the
// board.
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
