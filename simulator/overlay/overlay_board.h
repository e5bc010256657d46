#pragma once
// The simulated overlay and TV-out board: it records every command it is
// given, keeps the state they set (initialised, overlay surface, colours,
// TV-out camera, display mode and channel map, on-screen text) and answers
// register reads; registers 250 and 252 carry the video-present bits of
// cameras 9-16 and 1-8 from the scenario.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VelMaRDLL/zep_driver.h"
#include "base/clock.h"
#include "scenario/scenario.h"

namespace dvr::sim {

class OverlayBoard {
 public:
  static constexpr uint32_t kBoardKind = 11;
  struct Command {
    uint32_t operation, command, second, third, fourth;
    bool operator==(const Command&) const = default;
  };

  OverlayBoard(Clock& clock, std::shared_ptr<Scenario> scenario);

  uint32_t IoControl(uint32_t code, const void* in, uint32_t in_len, void* out, uint32_t out_len,
                     uint32_t* returned);

  std::vector<Command> Commands() const;  // generic commands other than register reads
  bool Initialised() const;
  bool OverlayRunning() const;
  uint32_t SurfaceAddress() const;
  uint32_t SurfacePitch() const;
  uint32_t Colour(uint32_t command, uint32_t camera) const;  // commands 11-15
  uint32_t TvOutCamera() const;
  uint32_t Mode() const;
  std::array<uint32_t, 16> ChannelMap() const;
  std::string OsdText() const;  // empty when cleared
  uint32_t Register(uint32_t reg);
  int RegisterReads() const;

 private:
  uint32_t GenericLocked(uint32_t op, uint32_t cmd, uint32_t b, uint32_t c, uint32_t d);

  Clock& clock_;
  std::shared_ptr<Scenario> scenario_;
  mutable std::mutex mu_;
  std::vector<Command> commands_;
  bool initialised_ = false;
  bool overlay_ = false;
  uint32_t surface_ = 0, pitch_ = 0, tvout_ = 0, mode_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> colours_;
  std::array<uint32_t, 16> map_{};
  std::map<uint32_t, uint32_t> registers_;
  std::string osd_;
  int register_reads_ = 0;
};

// The driver: with no board it still opens, but search and detail fail;
// not installed, nothing opens.
class SimZepDriver final : public zep::ZepDriver {
 public:
  SimZepDriver(std::shared_ptr<OverlayBoard> board, bool installed = true);
  uint32_t Open(std::string_view name, std::unique_ptr<zep::ZepDevice>* device) override;
  int Opens() const;

 private:
  std::shared_ptr<OverlayBoard> board_;
  bool installed_;
  std::atomic<int> opens_{0};
};

}  // namespace dvr::sim
