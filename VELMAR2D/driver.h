#pragma once
// The capture board driver: one client, control codes and the shared block.
// It switches up to 16 cameras across the board's decoders on frame
// interrupts and polls loss and inputs, all through DriverPlatform.
#include <array>
#include <cstdarg>
#include <cstdint>

#include "driver_platform.h"
#include "shared_block.h"

namespace velmar2d {

// Control codes of the client interface.
enum ControlCode : uint32_t {
  kOpen = 0,
  kMapBlock = 1,
  kWriteVersion = 3,
  kConnectInterrupt = 6,
  kDisconnectInterrupt = 7,
  kResetChannelState = 8,
  kSetRegisterWindows = 20,
  kRegisterCommand = 21,
  kDebiCommand = 22,
  kDebiSetup = 23,
  kFpgaLoad = 24,
  kI2cCommand = 25,
  kDebiGroupCommand = 26,
  kOsdCommand = 27,
  kClose = 0xFFFFFFFF,
};

// Sub-operations of the command codes, in the block's sub-operation byte.
enum RegisterOp : uint8_t {  // kRegisterCommand; the unit is a bridge or a decoder
  kRegisterRead = 0,
  kRegisterWrite = 1,
  kVideoDmaStart = 5,
  kVideoDmaStop = 6,
  kFrameIrqOn = 7,
  kFrameIrqOff = 8,
};
enum DebiOp : uint8_t { kDebiRead = 0, kDebiWrite = 1 };                      // kDebiCommand
enum OsdOp : uint8_t { kOsdRead = 0, kOsdWrite = 1, kOsdClearAll = 10 };       // kOsdCommand
inline constexpr uint8_t kFpgaConfigure = 4;  // kFpgaLoad's one sub-operation

// Bridge register offsets in a register window.
namespace reg {
inline constexpr uint32_t kDma1 = 0x00, kDma3 = 0x30;
inline constexpr uint32_t kDebiCommand = 0x80, kDebiAd = 0x88;
inline constexpr uint32_t kI2cTransfer = 0x8C, kI2cStatus = 0x90;
inline constexpr uint32_t kIrqEnable = 0xDC, kGpio = 0xE0;
inline constexpr uint32_t kMainControl1 = 0xFC, kMainControl2 = 0x100, kIrqStatus = 0x10C;
inline constexpr uint32_t kWindowSize = 0x200;
}  // namespace reg

class Driver {
 public:
  static constexpr uint32_t kBlockLinearAddress = 0xC0DE0000;
  static constexpr uint32_t kUnknownCode = 50;

  explicit Driver(DriverPlatform& platform);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // One control request. `in` is the request's input buffer (code 24), `out`
  // its output buffer (code 1). Returns the code's return value.
  uint32_t DeviceIoControl(uint32_t code, const void* in, uint32_t in_size, void* out,
                           uint32_t out_size);
  // The system messages of the control procedure: the answer's value and
  // whether carry is set (set when the value is 0).
  struct Answer {
    uint32_t value;
    bool carry;
  };
  Answer ControlDispatch(uint32_t message, uint32_t code, const void* in, uint32_t in_size,
                         void* out, uint32_t out_size);

  // One poll's 16 bits into the debounced outputs: a bit reaches its output
  // on the second consecutive poll that reads it; counts stop at 50.
  static void Debounce16(uint8_t* history, uint8_t* counts, uint32_t mask, uint8_t* output);

  // The block behind the address that code 1 handed out; null for any other.
  SharedBlock* MapBlock(uint32_t linear_address);

 private:
  // --- bridge access (hw_access.cpp)
  void GuardEnter(uint8_t caller);
  void GuardLeave(uint8_t caller);
  uint32_t ReadRegister(uint32_t window, uint32_t offset);
  void WriteRegister(uint32_t window, uint32_t offset, uint32_t value);
  void ProgramVideoDma(uint32_t unit, const uint32_t values[6], bool wait);
  // True when `lines_bytes` (lines << 16 | bytes per line) at `pitch` from
  // `base` lies inside memory registered for DMA.
  bool DmaWithinMemory(uint32_t base, uint32_t pitch, uint32_t lines_bytes);
  void EnableVideoDma(uint32_t unit);
  void DisableVideoDma(uint32_t unit);
  uint32_t DebiWrite(uint32_t address, uint32_t value);
  uint32_t DebiRead(uint32_t address);
  void WaitCounterArm(uint32_t value);
  void WaitCounterReset();
  void WaitCounterSample();
  // Sends `word` and polls the status: true once the bus is idle; false on
  // an error status or when the wait runs out (then counted in `timeouts`).
  bool I2cRun(uint32_t word, uint32_t* status, int* reads, int* timeouts);
  uint32_t I2cClearStatus();
  uint32_t I2cTransfer(uint32_t word, bool read);
  uint32_t DecoderSelect(uint32_t d);
  uint32_t DecoderDeselect(uint32_t d);
  uint32_t DecoderAddress() const;
  uint32_t DecoderWriteReg(uint32_t r, uint32_t v);
  uint32_t DecoderReadReg(uint32_t r);
  uint32_t FpgaConfigure(const uint8_t* stream, uint32_t length);
  uint32_t FpgaWriteBit(uint32_t bit);
  bool FpgaWaitStatus(uint32_t want);
  uint32_t OsdPorts(uint32_t chip, uint32_t* index, uint32_t* data, uint32_t* read) const;
  uint32_t OSDWrite(uint32_t chip, uint32_t line, const uint8_t* text);
  uint32_t IndexedWrite(uint32_t unit, uint32_t r, uint32_t value);
  uint32_t BoardType() const { return block_.u8(off::kBoardType); }

  // --- command codes (driver.cpp)
  void WriteVersionToSharedMemory();
  void RegisterCommand();
  void DebiCommand();
  void I2cCommand();
  void DebiGroupCommand();
  void OsdCommand();
  uint32_t FpgaLoadCommand(const void* in, uint32_t in_size);

  // --- switching and interrupts (switching.cpp)
  void IoConnectInterrupt();
  void IoDisConnectInterrupt();
  void ResetChannelState();
  bool FrameWiring(uint32_t d, uint32_t* chip, uint32_t* pin, uint32_t* mode) const;
  void ChannelIrqOn(uint32_t d);
  void ChannelIrqOff(uint32_t d);
  bool ChipIrqHandler(uint32_t chip, uint32_t handle);
  void CameraSwitchStep(uint32_t d, uint32_t t, uint32_t n);
  void SetState(uint32_t d, uint8_t state);
  bool NextCameraInSequence(uint32_t d, uint32_t* camera, uint32_t* set);
  uint32_t SwitchToNextCamera(uint32_t d, uint32_t k, uint32_t t);
  uint32_t StartDmaAfterLock(uint32_t d, uint32_t k, uint32_t t);
  uint32_t FIELD_CHK(uint32_t k);
  bool DmaSetValues(uint32_t k, uint32_t s, bool second, uint32_t values[6]);
  void ReprogramDmaSet(uint32_t d, uint32_t k, uint32_t s);
  void CompleteFrame(uint32_t d, uint32_t k, uint32_t s, uint32_t t, uint32_t n);
  void PulseFrameEvent(uint32_t k);
  void MeasureFrameRate(uint32_t k, uint32_t t);
  void ReleaseInterrupts();
  void ClearInterruptState();

  // --- polling and OSD (polling.cpp)
  void PollTimerCallback();
  void PollInputs();
  uint32_t CLOSS_CHK();
  uint32_t DIN_CHK();
  void OsdRefresh();
  uint32_t OsdRegisterRead(uint32_t chip, uint32_t r);
  uint32_t OsdWaitReady(uint32_t chip);
  uint32_t OsdClear();

  // --- decoder input switching (mux.cpp)
  void MuxInit();
  uint32_t SetMuxInput(uint32_t d, uint32_t camera);
  uint32_t CameraStep() const;
  uint32_t CountLiveCameras(uint32_t d);
  uint32_t SwitchDecoderInput(uint32_t d, uint32_t previous, uint32_t next);
  uint32_t ApplyCameraSettings(uint32_t d, uint32_t camera, bool width_flag);
  uint32_t ADC_WidthColorCtrl(uint32_t camera, bool width_flag, const bool write[6]);
  void TW99_SW_RESET(uint32_t d);
  void ResetDecoderAndCamera(uint32_t d, uint32_t camera);
  uint8_t ResetValue(uint32_t d) const;

  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  uint32_t Camera(uint32_t d) const;  // the decoder's current camera, 0-15

  DriverPlatform& p_;
  SharedBlock block_;
  bool block_known_ = false;

  // Everything below is touched only with the platform guard held (control
  // codes take it for their whole run; interrupts, time-outs and scheduled
  // events run under it).
  std::array<uint32_t, 4> windows_{};
  uint32_t guard_count_ = 0;
  uint32_t debi_overrun_ = 0;
  uint32_t i2c_overrun_ = 0;
  uint32_t selected_decoder_ = 255;
  uint16_t f0_shadow_ = 0;
  struct WaitCounter {
    bool armed = false;
    uint32_t status = 0, clear = 0, shift = 0, total = 0;
  } wait_counter_;

  std::array<uint32_t, 3> irq_handle_{};
  std::array<uint32_t, 3> irq_options_{};
  std::array<uint32_t, kDecoders> irq_count_{};
  std::array<uint32_t, kDecoders> last_accepted_{};
  std::array<uint32_t, kDecoders> last_step_ms_{};
  std::array<bool, kDecoders> stepped_{};
  std::array<uint32_t, kCameras> pending_event_{};
  uint32_t chips_connected_ = 0;

  bool running_ = false;
  uint32_t poll_handle_ = 0;
  std::array<uint8_t, 16> loss_history_{}, loss_counts_{}, input_history_{}, input_counts_{};

  std::array<uint8_t, kDecoders> mux_shadow_{};
  bool extended_mux_ = false;
  uint16_t e2_shadow_ = 0;
};

}  // namespace velmar2d
