#pragma once
// The encoder chip of the USB capture box as the library drives it: its
// configuration blocks, start and stop of the encoder, compressed frames
// transcoded into the configured syntax with quantiser feedback to the chip,
// its notices, its registers and the video decoder on its pins.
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

// Where the device's notices go: (type, value), as the window message's
// wParam and lParam.
using NoticeSink = std::function<void(std::uint32_t type, std::uint32_t value)>;

// What one frame read delivers.
struct FrameRead {
  std::uint8_t* bitstream = nullptr;  // the frame in the output syntax, any sequence header in front
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;           // bytes written there
  std::uint8_t* image = nullptr;      // the decoded picture
  long pitch = 0;
  double time = 0;                    // presentation time in seconds
  PictureRecord picture{};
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

  std::uint32_t SetSystemConfig(const std::uint8_t* blockA);
  std::uint32_t SetStreamConfig(const std::uint8_t* blockB, int pixelFormat, long lineBytes);
  std::uint32_t SetRateConfig(const std::uint8_t* blockC);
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
  // Sub-commands 9 and 10: one chip register.
  std::uint32_t ReadRegister(std::uint16_t address, std::uint16_t* value);
  std::uint32_t WriteRegister(std::uint16_t address, std::uint16_t value);

  // Quantisers and frame step last sent to the chip.
  void SentQuantisers(int out[4]) const;
  const EncoderConfig& liveConfig() const { return live_; }
  std::uint64_t droppedPictures() const { return dropped_; }

 private:
  void NoticeThread();
  std::uint32_t PrepareDecoder();
  std::uint32_t WriteRegisterList(const std::uint16_t* pairs, int count);
  void FillDescriptor(std::uint8_t* out, std::uint32_t* length) const;
  void Feedback(const FrameRead& out, std::uint32_t payload, const std::uint32_t* sizes);
  void PostNotice(std::uint32_t type, std::uint32_t value);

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
