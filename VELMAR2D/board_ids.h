#pragma once
// How the capture boards show themselves on the PCI bus. Every bridge of a
// board carries the same subsystem vendor and a subsystem id that names the
// board model and the bridge's place on the board.
#include <cstdint>

namespace velmar2d {

inline constexpr uint16_t kBridgeVendor = 0x1131;
inline constexpr uint16_t kBridgeDevice = 0x7146;
inline constexpr uint16_t kSubsystemVendor = 0x19AB;

// Board models, numbered as the recorder's board list numbers its types.
enum BoardModel : uint32_t {
  kKev4 = 0,
  kKev8n16 = 1,
  kTorva50 = 2,
  kTorva100 = 3,
  kKev4A = 5,
  kZar8n16 = 6,
  kTorva200 = 7,
};

struct ModelInfo {
  BoardModel model;
  const char* name;
  uint8_t driver_type;  // register map, polarities and wiring in the driver
  uint8_t decoders;
  uint8_t bridges;       // register windows
  uint8_t irq_chips;     // bridges whose interrupts the driver serves
  uint8_t camera_step;   // decoder d reaches cameras d, d + step, ...
  bool osd;              // has the two on-screen text chips
  bool tv_out;
};

inline constexpr ModelInfo kModels[] = {
    {kKev4, "KEV4", 0, 4, 3, 3, 4, true, false},
    {kKev8n16, "KEV8n16", 0, 4, 3, 3, 4, true, false},
    {kTorva50, "TORVA50", 4, 2, 1, 1, 2, false, true},
    {kTorva100, "TORVA100", 3, 4, 2, 2, 4, false, true},
    {kKev4A, "KEV4A", 0, 4, 3, 3, 4, true, false},
    {kZar8n16, "ZAR8n16", 1, 1, 1, 1, 1, true, false},
    {kTorva200, "TORVA200", 2, 8, 4, 2, 8, false, true},
};

inline const ModelInfo* FindModel(uint32_t model) {
  for (const ModelInfo& m : kModels) {
    if (m.model == model) return &m;
  }
  return nullptr;
}

// Subsystem id: 0x0100 | model << 4 | bridge index.
inline constexpr uint16_t SubsystemId(uint32_t model, uint32_t bridge) {
  return static_cast<uint16_t>(0x0100 | (model & 0xF) << 4 | (bridge & 0xF));
}

// Board registers on the DEBI bus that are the library's own business.
inline constexpr uint32_t kRelayLowRegister = 0x90, kRelayHighRegister = 0x92;
inline constexpr uint32_t kWatchdogRegister = 0x94, kTvOutRegister = 0x96;

}  // namespace velmar2d
