#pragma once
// The board layer: one abstract capture device, one object per process for the
// board in use. Operations keep the names and order the recorder and the
// configuration program call them by.
//
// Result conventions: dw-style operations return 0 for success or an error code
// (31-36 and the board error codes); bl-style operations return non-zero for
// success; no-style operations return nothing.
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <utility>

#include "base/status.h"

namespace dvr::board {

constexpr int kMaxCameras = 16;
constexpr int kMaxBoards = 16;

// Board types as kept in the board list (index into the type table).
enum BoardType : uint32_t {
  kTypeKev4 = 0,
  kTypeKev8n16 = 1,
  kTypeTorva50 = 2,
  kTypeTorva100 = 3,
  kTypeLox = 4,
  kTypeKev4A = 5,
  kTypeZar8n16 = 6,
  kTypeTorva200 = 7,
  kTypeTorva25 = 12,
  kTypePortix = 13,
};
constexpr uint32_t kBoardTypeCount = 14;  // valid types are 0-13

// Filled by the board search: count, then the type of each board found.
struct SearchRecord {
  uint32_t count = 0;
  uint32_t type[kMaxBoards] = {};
};
static_assert(sizeof(SearchRecord) == 68);

// Filled when the driver is opened; content belongs to the board library.
struct DetailRecord {
  uint32_t word[10] = {};
};
static_assert(sizeof(DetailRecord) == 40);

// Capture set-up of the USB capture box: width, height, 6, frame rate, 2,
// video input, video standard (non-zero PAL).
struct UsbBoxTable {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fixed6 = 6;
  uint32_t frame_rate = 0;
  uint32_t fixed2 = 2;
  uint32_t video_input = 0;
  uint32_t video_standard = 0;
};
static_assert(sizeof(UsbBoxTable) == 28);

// Window handle as the message bus numbers it; passed through, never used here.
using WindowHandle = uintptr_t;

class CDirector {
 public:
  virtual ~CDirector() = default;
  CDirector(const CDirector&) = delete;
  CDirector& operator=(const CDirector&) = delete;

  virtual uint32_t VeLTBDSearch(SearchRecord* record) = 0;
  virtual uint32_t VeLTBDDetailInfo(uint32_t index, DetailRecord* detail, uint32_t one,
                                    WindowHandle main_window) = 0;
  virtual uint32_t BoardOpen(uint32_t ntsc, uint32_t index, const uint32_t formats[kMaxCameras]) = 0;
  virtual uint32_t BoardOpenEx(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
  virtual uint32_t BoardInit(uint32_t beep_use, uint32_t watchdog_use) = 0;
  virtual uint32_t BoardInitEx(uint32_t a) = 0;
  virtual void BoardTableSet(const UsbBoxTable& table);
  virtual int BoardStart();
  virtual void BoardStop();
  virtual void BoardClose() = 0;
  virtual int GetCAPTURE_TIME(uint32_t a) = 0;
  virtual int CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) = 0;
  // Shares of the cameras group, group + G, group + 2G, ...; the board takes as
  // many as one of its groups holds.
  virtual int CaptureGroupSliceCtrl(uint32_t group, const uint32_t shares[kMaxCameras]) = 0;
  // values[n] bit 0 = camera n has a signal.
  virtual int CAMERA_SIGNAL(uint32_t values[kMaxCameras]) = 0;
  // values[n] = 1 when sensor input n is set; the caller clears values first.
  virtual int DIGITALIN_SIGNAL(uint32_t values[kMaxCameras], uint32_t config_a,
                               uint32_t config_b) = 0;
  // Bit n drives alarm output n.
  virtual int DIGITALOUT_SIGNAL(uint16_t word, uint32_t config_a, uint32_t config_b) = 0;
  virtual int WDOGDisable() = 0;
  virtual int WDOGEnable(uint32_t time_value) = 0;
  virtual uint32_t LiveVideoShape(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  virtual uint32_t CaptureVideoTransferON() = 0;
  virtual void CaptureVideoTransferOFF() = 0;
  virtual uint32_t LiveVideoTransferON(uint32_t a, uint32_t b, uint32_t c);
  virtual void LiveVideoTransferOFF();
  // 0 when a frame is locked: picture is width x height x 2 bytes of 4:2:2
  // video, valid until unlocked. Boards that deliver compressed frames also
  // fill stream, stream_length and key_frame; others leave them untouched.
  virtual uint32_t LockWait4GetImageAddr(uint32_t camera, uint8_t** picture, uint8_t** stream,
                                         uint32_t* stream_length, uint8_t* key_frame) = 0;
  virtual uint32_t LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture, uint32_t* width,
                                           uint32_t* height, uint32_t* stamp) = 0;
  virtual void UnLockWait4GetImageAddr(uint32_t camera) = 0;
  // The capture time in seconds that the board stamped on the frame locked
  // last for the camera (counted from the board's start); negative when the
  // board stamps none.
  virtual double FrameStamp(uint32_t camera) const;
  // Makes a capture thread waiting in the lock return.
  virtual void CancelLockWait4GetImageAddr(uint32_t camera) = 0;
  virtual int OSDRAM_WRITEA(uint32_t mode);
  virtual int OSDRAM_WRITEB(uint32_t chip, uint32_t line, const char* text);
  virtual int OSDCOLOR_UPDATE(uint32_t chip, uint32_t reg, uint32_t value, uint32_t reserved);
  virtual int OSDRAM_UPDATE(uint32_t chip, uint32_t line_mask);
  virtual int BRIGHTNESSControl(uint32_t camera, int32_t value) = 0;
  virtual int CONTRASTControl(uint32_t camera, int32_t value) = 0;
  virtual int SHARPNESSControl(uint32_t camera, int32_t value) = 0;
  virtual int HUEControl(uint32_t camera, int32_t value) = 0;
  virtual int SATURATIONUControl(uint32_t camera, int32_t value) = 0;
  virtual int SATURATIONVControl(uint32_t camera, int32_t value) = 0;
  // True when the board's TV output shows the camera.
  virtual int TVOUT(uint32_t camera);
  virtual int Reserved1(uint32_t a);
  virtual int Reserved2(uint32_t a, uint32_t b);
  virtual int Reserved3(uint32_t a, uint32_t b);
  // Converter groups (the capture time of a group is shared by its cameras).
  virtual uint32_t i_GetMAX_INPUT_ADC() const;
  // Cameras.
  virtual uint32_t i_GetMAX_CHANNEL() const;
  virtual uint32_t i_GetCHANNEL_PER_ADC() const;
  virtual uint32_t i_GetADC_COUNT() const;
  // Cameras per converter group.
  virtual uint32_t i_GetCHANNEL_PER_GROUP() const;
  // Camera limit of the schedule page.
  virtual uint32_t i_GetSCHEDULE_CHANNEL() const;

  // 1: digital in/out, beeper and watchdog go to the USB digital I/O box.
  void SetUseDioBox(uint32_t flag) { use_dio_box_ = flag; }
  uint32_t UseDioBox() const { return use_dio_box_; }

 protected:
  struct Geometry {
    uint32_t max_input_adc = 0;
    uint32_t max_channel = 0;
    uint32_t channel_per_adc = 0;
    uint32_t adc_count = 0;
    uint32_t channel_per_group = 0;
    uint32_t schedule_channel = 0;
  };
  explicit CDirector(const Geometry& geometry) : geometry_(geometry) {}
  const Geometry& geometry() const { return geometry_; }

  std::atomic<uint32_t> use_dio_box_{0};  // set on the UI thread, read by the alarm thread
  uint16_t last_dio_out_ = 0;  // last word written to the I/O box outputs

 private:
  Geometry geometry_;
};

// The process's board object for the selected board, or why there is none.
// Check ok() before use: a selected type without a board class (4, 8-12) or a
// failed search leaves no object, and the caller shows "BOARD NOT FOUND".
class [[nodiscard]] DirectorRef {
 public:
  DirectorRef(CDirector* director, Status status) : director_(director), status_(std::move(status)) {}
  bool ok() const { return director_ != nullptr; }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  // Only after ok(); aborts otherwise rather than hand out a null object.
  CDirector& operator*() const;
  CDirector* operator->() const { return &**this; }

 private:
  CDirector* director_;
  Status status_;
};

// The board object of the selected board type, created on first call.
DirectorRef CreateDirector();
// Type of the board at the selected index of the board list (0 when none found).
// Outside 0-13 only when the library reports a board this build does not know:
// check with IsKnownBoardType (board/board_types.h) before it indexes a table.
uint32_t GetBoardType();
// The selected index ("PCI NUMBER" of the board list file).
uint32_t GetPciNumber();

// Message the callers show when no usable board is present.
inline constexpr const char* kBoardNotFound = "BOARD NOT FOUND";

}  // namespace dvr::board
