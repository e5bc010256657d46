#pragma once
// The USB capture library's state and operations behind its PORTIX_
// exports: one box per process, its device, the encoder parameter block and
// capture parameters, the frame ring and the two data files from the
// Windows folder. Tests make their own instance on a virtual clock; the
// exports use the process's instance.
//
// Threads: the consumer's capture thread calls Lock/Unlock; every other
// operation comes from one control thread. The device's notice thread
// posts through the host's poster.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "codec/encoder_config.h"
#include "device/go7007_device.h"
#include "frame_ring.h"

namespace dvr::usb {

struct PortixHost {
  Clock* clock = nullptr;
  std::filesystem::path windowsDir;  // empty: the machine root's, looked up at each use
  WindowPoster post;  // posts a window message to a window handle (never waits)
  // Raises the process's priority (best effort).
  std::function<void()> raisePriority;
};

// Decoder registers of the six colour controls.
enum class ColourControl : std::uint8_t {
  kBrightness = 0x10, kContrast = 0x11, kSharpness = 0x12, kSaturationU = 0x13, kSaturationV = 0x14, kHue = 0x15,
};

class CPortixLibrary {
 public:
  explicit CPortixLibrary(PortixHost host);
  ~CPortixLibrary();
  CPortixLibrary(const CPortixLibrary&) = delete;
  CPortixLibrary& operator=(const CPortixLibrary&) = delete;

  int bl_VeLTBDSearch();
  int bl_VeLTBDDetailInfo(std::uintptr_t window);
  int bl_BoardOpen();
  int dw_BoardInit();
  void no_BoardTableSet(const std::uint32_t table[7]);
  int bl_BoardStart();
  int bl_LockWait4GetImageAddr(std::uint8_t** stream, std::uint32_t* size, std::uint8_t** image, std::uint8_t* key,
                               double* time);
  void no_UnLockWait4GetImageAddr();
  void no_BoardStop();
  void no_BoardClose();
  int bl_CAMERA_SIGNAL();
  int bl_Colour(ColourControl control, std::uint8_t value);
  int bl_ForceKeyFrame();

  // For tests and the board class.
  const EncoderConfig& config() const { return config_; }
  const CaptureParameters& parameters() const { return params_; }
  CGo7007Device* device() { return device_.get(); }
  const CFrameRing& ring() const { return ring_; }
  int decoderRegisterOf(ColourControl c) const { return static_cast<int>(c); }

 private:
  void SendDecoderTable();
  std::filesystem::path WindowsDir() const;
  bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* out, bool report);

  PortixHost host_;
  Clock& clock_;
  EncoderConfig config_;
  CaptureParameters params_;
  bool tableSetOnce_ = false;
  std::uint32_t lastInputSent_ = 1;
  std::vector<std::uint8_t> initImage_, decoderTable_;
  StreamModeRecord modeRecord_{0, 0, 0, 4096, 4096};
  std::unique_ptr<CGo7007Device> device_;
  CFrameRing ring_;
};

// The process's library over the installed box driver, on the real clock,
// posting over the message bus.
CPortixLibrary& ProcessPortixLibrary();

}  // namespace dvr::usb
