// Board search: the capture boards on the PCI bus, found through the
// configuration ports.
#include "capture_board.h"

#include <cstring>

namespace velmar2d_userlib {

using Guard = velmar2d::GuardHold;

namespace {

// One configuration register through the PCI configuration ports; the
// platform guard keeps the address and data accesses together.
uint32_t ConfigRead(velmar2d::DriverPlatform& platform, uint32_t bus, uint32_t dev, uint32_t reg) {
  Guard g(platform);
  platform.OutPort32(0xCF8, 0x80000000u | bus << 16 | dev << 11 | (reg & 0xFC));
  return platform.InPort32(0xCFC);
}

}  // namespace

uint32_t CaptureBoard::Search(uint32_t* record) {
  std::shared_ptr<velmar2d::DriverPlatform> platform;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!platform_ && open_) platform_ = open_();
    platform = platform_;
  }
  std::vector<FoundBoard> boards;
  for (uint32_t bus = 0; platform && bus < 4; ++bus) {
    for (uint32_t dev = 0; dev < 32; ++dev) {
      if (ConfigRead(*platform, bus, dev, 0) !=
          (velmar2d::kBridgeVendor | static_cast<uint32_t>(velmar2d::kBridgeDevice) << 16)) {
        continue;
      }
      const uint32_t sub = ConfigRead(*platform, bus, dev, 0x2C);
      if ((sub & 0xFFFF) != velmar2d::kSubsystemVendor) continue;
      const uint32_t id = sub >> 16;
      const uint32_t model = (id >> 4) & 0xF, bridge = id & 0xF;
      if (velmar2d::FindModel(model) == nullptr) continue;
      if (bridge == 0) {
        boards.push_back(FoundBoard{model, {}, {}, 0});
      } else if (boards.empty() || boards.back().model != model || boards.back().bridges != bridge) {
        continue;  // a stray bridge that belongs to no board we know
      }
      if (bridge >= 4) continue;
      FoundBoard& b = boards.back();
      b.windows[bridge] = ConfigRead(*platform, bus, dev, 0x10);
      b.irqs[bridge] = ConfigRead(*platform, bus, dev, 0x3C) & 0xFF;
      b.bridges = bridge + 1;
    }
  }
  // Keep only boards with all their bridges, at most 16.
  std::vector<FoundBoard> complete;
  for (const FoundBoard& b : boards) {
    if (b.bridges == velmar2d::FindModel(b.model)->bridges && complete.size() < 16) complete.push_back(b);
  }
  std::lock_guard<std::mutex> g(mu_);
  found_ = complete;
  searched_ = true;
  if (record) {
    std::memset(record, 0, 17 * sizeof(uint32_t));
    record[0] = static_cast<uint32_t>(found_.size());
    for (size_t i = 0; i < found_.size(); ++i) record[1 + i] = found_[i].model;
  }
  return found_.empty() ? kErr31 : kOk;
}

}  // namespace velmar2d_userlib
