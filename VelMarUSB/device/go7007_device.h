#pragma once
// The encoder chip of the USB capture box as the library drives it: its
// configuration blocks, start and stop of the encoder, compressed frames
// transcoded into the configured syntax with quantiser feedback to the chip,
// its notices, its commands and registers (go7007_commands.cpp) and the
// video decoder on its pins.
//
// Threads: the control thread (configuration, start, stop, decoder), the
// capture thread (ReadFrame) and the notice thread. One lock, `mu_`,
// serialises every transport call and I2C transfer; the notice record has
// a lock of its own, taken after `mu_` when both are held. Notices are
// posted to the sink outside both locks, so a handler may stop and close
// the device.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "codec/bitstream_records.h"
#include "codec/encoder_config.h"
#include "codec/go7007_stream.h"
#include "codec/init_packets.h"
#include "codec/rate_control.h"
#include "device/go7007_port.h"
#include "device/gpio_i2c.h"
#include "tavik/event.h"

namespace dvr::usb {

inline constexpr std::size_t kMostInitImage = 65536;
inline constexpr std::uint32_t kFrameFront = 128;  // room kept in front of every read
inline constexpr std::uint16_t kNoticeBoxGone = 256;
inline constexpr std::uint32_t kPortixNotify = 2024;    // WM_PORTIX_NOTIFY: wParam type, lParam value
inline constexpr std::uint32_t kDeviceChange = 0x0219;  // the system's device-change message
inline constexpr std::uint32_t kDeviceArrival = 0x8000, kDeviceRemoveComplete = 0x8004;
inline constexpr int kQuantiserBoostLoad = 50;  // notice load above which the quantisers go up
inline constexpr int kQuantiserBoostCap = 30;

// Where the device's notices go: (type, value), as the window message's
// wParam and lParam.
using NoticeSink = std::function<void(std::uint32_t type, std::uint32_t value)>;
// Posts a window message to a window handle (never waits).
using WindowPoster =
    std::function<void(std::uintptr_t window, std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam)>;

// The quantisers qI, qP, qB after a type-3 notice whose second and third
// values add up to `load`: above 50 each goes up by 5, to at most 30.
void BoostQuantisers(int q[3], std::uint64_t load);

// Sub-commands of the command operation.
enum Go7007SubCommand : int {
  kCmdRegisterSelfTest = 7,
  kCmdReadRegister = 9, kCmdWriteRegister = 10, kCmdReadRegisterList = 11, kCmdWriteRegisterList = 12,
  kCmdIndirectRead = 13, kCmdIndirectWrite = 14, kCmdIndirectOn = 15, kCmdIndirectOff = 16,
};

// What one frame read delivers.
struct FrameRead {
  std::uint8_t* bitstream = nullptr;  // the frame in the output syntax, any sequence header in front
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;           // bytes written there
  std::uint8_t* image = nullptr;      // the decoded picture
  long pitch = 0;
  double time = 0;                    // presentation time in seconds
  PictureRecord picture{};
  std::uint32_t mode = 3;             // the stream's suppression flags (the ring's reads: no headers)
  std::uint8_t* rgb = nullptr;        // when given: the picture also as 24-bit BGR, bottom-up
};

class CGo7007Device {
 public:
  // Copies the init image (refused when longer than 64 KiB: the device stays
  // closed), opens the port and starts the notice thread.
  CGo7007Device(Clock& clock, const std::uint8_t* initImage, std::size_t initLength, std::int8_t index,
                std::int8_t mode);
  ~CGo7007Device();
  CGo7007Device(const CGo7007Device&) = delete;
  CGo7007Device& operator=(const CGo7007Device&) = delete;

  bool IsOpen() const { return opened_; }
  void SetNoticeSink(NoticeSink sink);
  // Keeps `window` as the notice window: the chip's notices go to it as
  // WM_PORTIX_NOTIFY, and the arrival and removal of boxes as device-change
  // messages (wParam 0x8000 or 0x8004, lParam 0). False, keeping nothing,
  // for a null window or poster.
  bool RegisterWindow(std::uintptr_t window, WindowPoster post);

  std::uint32_t SetSystemConfig(const std::uint8_t* blockA);
  std::uint32_t SetStreamConfig(const std::uint8_t* blockB, int pixelFormat, long lineBytes);
  // While running the new rates apply at once; with `restart` the encoder
  // is then started again on them (the start's result).
  std::uint32_t SetRateConfig(const std::uint8_t* blockC, bool restart = false);
  // Decoder type 0-6 from the probe; types 3 and 6 get a reset pulse.
  int ProbeDecoder();
  int decoderType() const { return decoderType_; }
  std::uint32_t StartEncoder();
  std::uint32_t StopEncoder();
  bool running() const { return running_; }
  // 3072 (not running), 3264 (nothing this time), 3265 (delivered).
  std::uint32_t ReadFrame(FrameRead* out);
  // The five values of the last type-3 notice: 0, 3072, 3264.
  std::uint32_t GetInterruptRecord(std::uint32_t values[5]);
  void SetStreamMode(int decodeLevel, int writeLevel, const StreamModeRecord* record);
  std::uint32_t ForceKeyFrame();
  std::uint32_t WriteDecoderTable(std::uint8_t address, const DecoderTableEntry* entries, std::uint32_t count);
  std::uint32_t I2cWrite(std::uint8_t address, std::uint8_t reg, std::uint8_t value);
  std::uint32_t I2cRead(std::uint8_t address, std::uint8_t reg, std::uint8_t* value);
  // One notice read into the scratch area (and `answer` when given, up to
  // 24 bytes, their count in *length): 0, 3072 when not running, or the
  // transport's code.
  std::uint32_t ReadInterrupt(std::uint8_t* answer, std::uint32_t* length);
  // The chip's own payload of the last frame read, behind the stream
  // descriptor when it is an intra picture; adds their length to *size.
  // 3072, 3264 (nothing read since the last call), 3265. Valid until the
  // next frame read.
  std::uint32_t GetRawFrame(const std::uint8_t** data, std::uint32_t* size);
  // The sequence header made at the first frame after the start: 3072,
  // 3264 (none: the reads asked for none), 3265.
  std::uint32_t GetSequenceHeader(std::uint8_t out[256], std::uint32_t* length);
  // The text the stream writes into its intra pictures' second header: 0,
  // or 3072 while no stream exists.
  std::uint32_t SetStreamText(const char* text);
  // The command operation. Sub-commands 0-2: packet type 5; 3, 5, 6, 8, 17:
  // packet type 10 (6: data[0], data[1] as its words; 17: data[0] | data[1]
  // << 16); 7: the register list "c:\reglist.txt" written, read back and
  // compared; 9: register data[0] into answer[0]; 10: data[1] into register
  // data[0]; 11: data[0] registers listed from data[1] into answer; 12:
  // data[0] pairs from data[1] written; 13, 14: the same through the
  // indirect window that 15 opens and 16 closes. 0; 1 when a transfer
  // failed, the self-test found a difference or indirect access is off;
  // 3073 (8 without block A); 3104 (the port cannot be reopened).
  std::uint32_t Command(int sub, const std::uint16_t* data, std::uint16_t* answer);

  // Quantisers and frame step last sent to the chip.
  void SentQuantisers(int out[4]) const;
  const EncoderConfig& liveConfig() const { return live_; }
  std::uint64_t droppedPictures() const { return dropped_; }

 private:
  void NoticeThread();
  // The start with `mu_` held; `restart` starts a running encoder again.
  std::uint32_t StartLocked(bool restart);
  std::uint32_t PrepareDecoder();
  std::uint32_t WriteRegisterList(const std::uint16_t* pairs, int count);
  void FillDescriptor(std::uint8_t* out, std::uint32_t* length) const;
  void Feedback(const FrameRead& out, std::uint32_t payload, const std::uint32_t* sizes);
  void PostNotice(std::uint32_t type, std::uint32_t value);
  // Register access for the commands, with `mu_` held: 0 or 1.
  std::uint32_t ReadRegister(std::uint16_t address, std::uint16_t* value);
  std::uint32_t WriteRegister(std::uint16_t address, std::uint16_t value);
  std::uint32_t SendCommandPacket(std::uint32_t type, std::uint32_t parameter, const std::uint8_t* payload,
                                  std::uint32_t bytes);
  std::uint32_t RegisterSelfTest();

  Clock& clock_;
  mutable std::mutex mu_;  // the port, the I2C engine and everything the encoder holds
  CGo7007Port port_;
  CGpioI2c i2c_{port_};
  std::vector<std::uint8_t> init_;
  std::vector<std::uint8_t> packet_;
  bool opened_ = false;
  std::atomic<bool> running_{false};
  int decoderType_ = 0;
  std::uint8_t blocks_ = 0;  // bits 0-2: blocks A, B, C received
  EncoderConfig pending_{}, live_{};
  int pixelFormat_ = 0;
  long lineBytes_ = 0;
  std::vector<std::uint8_t> frame_;  // 128-byte front, then the read
  std::uint32_t payload_ = 0;        // payload bytes of the last read not yet given out raw
  std::uint8_t payloadType_ = 0;     // its picture type
  std::vector<std::uint8_t> scratch_;  // notice reads, while running
  bool indirect_ = false;            // registers 0xFFF0/0xFFF1 enabled
  std::unique_ptr<Go7007InitSet> initSet_;
  std::unique_ptr<CRateControl> rate_;
  CGo7007Stream* stream_ = nullptr;
  bool headerPending_ = false;
  std::vector<std::uint8_t> savedHeader_;
  int decodeLevel_ = 3, writeLevel_ = 3;
  bool haveModeRecord_ = false;
  StreamModeRecord modeRecord_{};
  int sent_[4] = {0, 0, 0, 0};
  std::uint64_t dropped_ = 0;

  std::mutex noticeMu_;  // the notice record and the sink
  std::uint32_t noticeValues_[5] = {};
  bool haveNotice_ = false;
  NoticeSink sink_;
  tavik::CEventHandle noticeEvent_, stopEvent_;
  std::thread noticeThread_;
};

}  // namespace dvr::usb
