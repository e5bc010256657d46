#pragma once
// One control of one mixer line (a volume fader, or a switch such as mute),
// bound by destination, source and control type. Every operation is safe on
// an object that is not bound: it returns -1 or 0.
#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/mixer_device.h"

namespace dvr::mixer {

class CMixer {
 public:
  // `system`: the mixer back-end; it must outlive the object.
  explicit CMixer(MixerSystem& system) : system_(system) {}
  virtual ~CMixer() { Close(); }
  CMixer(const CMixer&) = delete;
  CMixer& operator=(const CMixer&) = delete;

  void SetNotifyWindow(MixerNotify notify) { notify_ = std::move(notify); }
  // Binds a fader (types 0x50000000-0x5FFFFFFF); the current volume, or -1.
  int64_t OpenFader(uint32_t destination, uint32_t source, uint32_t control);
  // Binds a switch (0x20000000-0x2FFFFFFF) or list (from 0x70000000); the
  // item's state (0 or 1), or -1 on failure. A switch whose state cannot be
  // read stays bound and gives the control type itself, which is no state, so
  // no caller keeps a made-up state to put back later.
  int64_t OpenSwitch(uint32_t destination, uint32_t source, uint32_t control, uint32_t item);
  bool IsOpen() const { return device_ != nullptr; }

  int64_t GetVolume();
  void SetVolume(uint32_t value);
  int64_t GetVolume32();
  int SetVolume32(uint32_t level);
  int SetVolumeRaw(uint32_t value);
  int64_t ToggleMute();
  // Sets the switch to `state` (0 or 1) when it differs; the state read
  // before, or -1 (nothing bound, unreadable, or a state other than 0 or 1).
  int64_t SetMute(int64_t state);
  void Close();

  bool ReadDetails();
  bool WriteDetails();

  uint32_t range() const { return range_; }
  uint32_t channels() const { return channels_; }
  double balance() const { return balance_; }
  const std::vector<int32_t>& details() const { return values_; }

 private:
  bool Bind(uint32_t destination, uint32_t source, uint32_t control);
  // Unit of the 0-31 scale in raw values; 0 when the range is below 32.
  uint32_t Unit32() const;

  MixerSystem& system_;
  MixerNotify notify_;
  std::unique_ptr<MixerDevice> device_;
  MixerControl control_{};
  uint32_t range_ = 0;
  uint32_t item_ = 0, items_ = 0;
  uint32_t channels_ = 0, detailChannels_ = 0;
  double balance_ = 0;
  bool fader_ = false;
  std::vector<int32_t> values_;
};

}  // namespace dvr::mixer
