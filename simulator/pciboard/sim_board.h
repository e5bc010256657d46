#pragma once
// One simulated capture board: its bridges, the FPGA and board registers on
// the DEBI bus, the decoders on I2C, and the OSD chips. Runs under the
// machine's guard.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "board_ids.h"
#include "picture.h"

namespace dvr::sim {

class PciMachine;

struct SimBridge {
  uint32_t dma_pending[2][6] = {};
  uint32_t dma_active[2][6] = {};
  uint32_t mc1 = 0, mc2 = 0;
  uint32_t debi_command = 0, debi_ad = 0;
  uint32_t i2c_transfer = 0, i2c_status = 0;
  uint32_t irq_enable = 0, gpio = 0, irq_status = 0;
  uint32_t irq = 0;
};

struct SimDecoder {
  std::array<uint8_t, 256> regs{};
  std::array<uint32_t, 256> writes{};  // register writes so far
  uint8_t pointer = 0;
  int input = -1;          // camera the multiplexer gives it
  int64_t lock_at_us = 0;  // locked from then on, when the camera has a signal
  int parity = 0;          // field that began at the last tick
  int64_t tick_at_us = 0;  // when the present or next field tick is due
  // Asleep: neither its DMA nor its frame signal is on, so its fields change
  // nothing but their parity, which is worked out from the time instead of
  // ticking; tick_at_us is then the first field not ticked.
  bool asleep = false;
};

struct SimOsd {
  uint8_t index = 0;
  int position = 0;
  std::array<uint8_t, 16> regs{};
  uint8_t text[10][25] = {};
};

struct SimBoard {
  SimBoard(PciMachine& machine, const velmar2d::ModelInfo& info, int index, bool ntsc);

  uint32_t WindowBase(uint32_t bridge) const { return 0xE0000000u + index * 0x10000u + bridge * 0x1000u; }
  uint32_t ReadRegister(uint32_t bridge, uint32_t offset);
  void WriteRegister(uint32_t bridge, uint32_t offset, uint32_t value);
  // One field of a decoder: its DMA, then its frame interrupt. Runs as a
  // pump item; the picture is drawn with the guard let go.
  void FieldTick(int decoder);
  void FrameInterrupt(int decoder);  // the decoder's GPIO pin, on the bridge it is wired to
  void OsdTick();
  // Whether a field of the decoder would change nothing but its parity.
  bool Quiet(int decoder) const;
  // The parity of the decoder's present field, asleep or not.
  int Parity(int decoder);
  // Starts the field ticks again of the decoders asleep that are no longer quiet.
  void WakeDecoders();
  int64_t FieldPeriodUs() const { return ntsc ? 16667 : 20000; }

  PciMachine& m;
  velmar2d::ModelInfo info;
  int index;
  bool ntsc;
  std::vector<SimBridge> bridges;
  std::array<SimDecoder, 8> decoders{};
  std::array<SimOsd, 2> osd{};
  int64_t osd_at_us = 0;  // when the present or next OSD signal is due

  // FPGA passive serial port and configuration state.
  bool port_open = false, n_config = true, n_status = true, conf_done = false, configured = false, dclk = false;
  uint8_t shift = 0;
  int shift_bits = 0;
  std::vector<uint8_t> received;
  uint32_t expected_bytes = 0;

  // Board registers.
  uint16_t f0 = 0, e2 = 0;
  uint16_t select_a = 0, select_b = 0, select_c = 0;  // decoder select registers by type
  uint32_t wait_counter = 0;
  uint8_t indexed_index = 0;
  uint8_t indexed[4][128] = {};
  uint16_t relays = 0;
  uint32_t watchdog = 0, tv_out = 0;
  std::array<uint64_t, 16> dma_frames{};
  CameraPictures pictures;  // the cameras' base pictures, drawn once

 private:
  void MainControl2(SimBridge& b, uint32_t value);
  void DebiTransfer(SimBridge& b);
  bool I2cTransfer(SimBridge& b);
  bool FpgaRead(uint32_t address, uint32_t* value);
  bool FpgaWrite(uint32_t address, uint32_t value);
  void FpgaControl(uint32_t value);
  void FpgaByte(uint8_t byte);
  int SelectedDecoder(uint32_t address) const;
  void DecoderWrite(int d, uint8_t reg, uint8_t value);
  uint8_t DecoderRead(int d, uint8_t reg);
  void UpdateInputs();
  int CameraOfDecoder(int d) const;
  int DecoderOfCamera(int camera) const;
  bool Locked(int d);
  uint32_t LossBits();  // bit k = camera k lost
  uint32_t InputBits();
  uint32_t FieldBits(int first_camera);  // 8 cameras from first_camera
  // A field's DMA: what to write where, taken under the guard, then written
  // (the memory as a bus master writes it, with no processor guard held).
  struct DmaJob {
    uint32_t base = 0, protection = 0, pitch = 0, lines = 0, bytes = 0;
    int full_height = 480, parity = 0;
    bool good = false;  // locked to a camera; else grey
    PictureRow what;
  };
  bool PrepareDma(int d, DmaJob* job);
  void DrawDma(const DmaJob& job);
  // What a DMA target (its lines as base, pitch, count, length and limit) was last
  // given: a camera's picture there needs only what changed since drawn again.
  struct Written {
    PictureRow what;
    int parity = 0;
    bool grey = false;  // no lock: every line grey
  };
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>, Written> written_;  // pump thread only
  void RaiseGpio(uint32_t bridge, uint32_t pin);
  // The bridge and GPIO pin that carry the decoder's frame signal.
  void FramePin(int decoder, uint32_t* bridge, uint32_t* pin) const;
};

}  // namespace dvr::sim
