#pragma once
// The capture board library's engine: finds the boards on the PCI bus
// (board_search.cpp), opens the driver, loads the FPGA and lays out buffers
// and camera sequences in the shared block (board_open.cpp), hands finished
// frames to the capture threads (frame_lock.cpp), writes on-screen text
// (osd_text.cpp), and keeps the plain controls (capture_board.cpp). One per
// process; every exported function goes through it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board_ids.h"
#include "driver.h"

namespace velmar2d_userlib {

// Result codes of the dw_ functions.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErr31 = 31, kErr32 = 32, kErr33 = 33, kErr34 = 34, kErr35 = 35, kErr36 = 36;
// LockWait results other than kOk.
inline constexpr uint32_t kLockNotCapturing = 1, kLockCancelled = 2, kLockTimedOut = 3;

// A camera's capture format, as Open takes it (H: 480 lines NTSC, 576 PAL).
enum CaptureFormat : uint32_t {
  kFormatOff = 0,
  kFormatFull = 1,        // 704 x H, both fields
  kFormatHalfHeight = 2,  // 704 x H/2
  kFormatHalfSize = 3,    // 352 x H/2
};

struct FoundBoard {
  uint32_t model = 0;
  std::array<uint32_t, 4> windows{};
  std::array<uint32_t, 4> irqs{};
  uint32_t bridges = 0;
};

class CaptureBoard {
 public:
  static CaptureBoard& Instance();

  // Opens the machine the boards are reached through, at the next search;
  // none is a machine without capture boards. An open board keeps the
  // machine it was opened on until it is closed.
  void UsePlatform(std::function<std::shared_ptr<velmar2d::DriverPlatform>()> open);

  // Board search.
  uint32_t Search(uint32_t* record);

  // Open, FPGA load, interrupts and close. `formats` holds a CaptureFormat per camera.
  uint32_t DetailInfo(uint32_t index, uint32_t* record);
  uint32_t Open(uint32_t ntsc, uint32_t index, const uint32_t* formats);
  uint32_t Init(const std::vector<uint32_t>& family);
  void Close();

  // Frame lock.
  uint32_t TransferOn();
  void TransferOff();
  uint32_t LockWait(uint32_t camera, uint8_t** picture, uint32_t* width, uint32_t* height,
                    uint32_t* stamp);
  void Unlock(uint32_t camera);
  void Cancel(uint32_t camera);

  // On-screen text.
  bool OsdClear();
  bool OsdWriteLine(uint32_t chip, uint32_t line, const char* text);
  bool OsdRegister(uint32_t chip, uint32_t reg, uint32_t value);
  bool OsdUpdate(uint32_t chip, uint32_t line_mask);

  // Controls.
  bool SetFixedMode(uint32_t group, uint32_t fixed);
  bool GroupCapturing(uint32_t group);
  bool SetSlices(uint32_t group, const uint32_t* shares, uint32_t count);
  bool CameraSignal(uint32_t* values);
  bool DigitalIn(uint32_t* values);
  bool DigitalOut(uint32_t word);
  bool Watchdog(uint32_t value);
  bool Colour(uint32_t camera, int index, int32_t value);
  bool TvOut(uint32_t camera);

 private:
  struct Camera {
    bool enabled = false;
    uint32_t width = 0, height = 0;
    std::array<std::vector<uint8_t>, 3> buffers;
    std::array<uint32_t, 3> bus{};
    uint32_t event = 0;
    std::atomic<bool> cancel{false};
    std::mutex lock_mu;  // one lock call per camera at a time
    int delivered_set = -1;
    uint32_t delivered_stamp = 0;
  };
  // Everything of one open driver; kept alive by the calls that use it.
  struct Session {
    std::shared_ptr<velmar2d::DriverPlatform> platform;
    std::unique_ptr<velmar2d::Driver> driver;
    velmar2d::SharedBlock* block = nullptr;
    FoundBoard board;
    const velmar2d::ModelInfo* info = nullptr;
    std::atomic<bool> opened{false}, initialised{false};
    std::atomic<bool> capturing{false};
    uint32_t alarm_event = 0;
    std::array<Camera, velmar2d::kCameras> cameras;
    std::mutex command_mu;  // one command code with its parameters at a time
    ~Session();
    void Shutdown();       // driver closed, memory unmapped, events closed
    void ReleaseMemory();  // memory unmapped, events closed; the driver stays
    uint32_t Command(uint32_t code, uint8_t sub, uint8_t unit, uint16_t reg, uint32_t value);
    bool DebiWrite(uint16_t address, uint32_t value);
  };

  std::shared_ptr<Session> Current();
  bool TakeFrame(Session& s, uint32_t camera, uint8_t** picture, uint32_t* stamp);
  void WriteSequence(Session& s, uint32_t group, const std::vector<uint8_t>& sequence);
  // The frame interrupt units to switch: with `in_use_only`, only the decoders
  // that reach an open camera (and the OSD signal).
  std::vector<uint32_t> FrameIrqUnits(const Session& s, bool in_use_only) const;
  // Frame interrupts and video DMA off; waiters are the caller's to wake.
  void StopCapture(Session& s);

  std::mutex mu_;  // installed platform, board list and session switch
  std::function<std::shared_ptr<velmar2d::DriverPlatform>()> open_;
  std::shared_ptr<velmar2d::DriverPlatform> platform_;  // opened at the first search
  std::vector<FoundBoard> found_;
  bool searched_ = false;
  int detailed_ = -1;
  std::shared_ptr<Session> session_;
  std::vector<std::vector<uint8_t>> retired_;  // the closed session's pictures outlive late readers
};

// Spreads shares (percent) over a 100-entry sequence, each camera as evenly
// as possible; unfilled entries are empty (0x88).
std::vector<uint8_t> BuildSequence(const std::vector<std::pair<uint8_t, uint32_t>>& camera_shares);

}  // namespace velmar2d_userlib
