#pragma once
// An in-memory mixer for tests: lines and controls as a test sets them up,
// with a log of every write.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mixer/mixer_device.h"

namespace dvr::mixer {

class FakeMixer final : public MixerSystem {
 public:
  struct Control {
    MixerControl info;
    std::vector<int32_t> values;  // (items or 1) x channels
    bool readable = true;
  };
  struct Line {
    MixerLine info;
    std::vector<Control> controls;
  };
  struct Destination {
    Line line;
    std::vector<Line> sources;
  };

  // Adds a destination or a source line; returns its line id.
  uint32_t AddDestination(uint32_t type, uint32_t channels);
  uint32_t AddSource(uint32_t destination_id, uint32_t type, uint32_t channels);
  // Adds a control to a line; returns its id. Values start at `initial`.
  uint32_t AddControl(uint32_t line_id, uint32_t type, int32_t minimum, int32_t maximum, uint32_t steps,
                      uint32_t flags, int32_t initial, uint32_t items = 0);
  std::vector<int32_t> Values(uint32_t control_id) const;
  void SetValues(uint32_t control_id, std::vector<int32_t> v);
  void SetReadable(uint32_t control_id, bool readable);
  int writes() const;
  void SetDeviceCount(uint32_t n) { devices_ = n; }

  uint32_t DeviceCount() override { return devices_; }
  std::unique_ptr<MixerDevice> Open(uint32_t device, MixerNotify notify) override;

 private:
  friend class FakeMixerDevice;
  Line* FindLine(uint32_t id);
  Control* FindControl(uint32_t id);

  mutable std::mutex mu_;
  uint32_t devices_ = 1;
  uint32_t nextId_ = 1;
  std::vector<Destination> dests_;
  int writes_ = 0;
};

}  // namespace dvr::mixer
