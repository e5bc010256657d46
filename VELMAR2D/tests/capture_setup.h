/*
 * Fills the block so that each camera owns three DMA sets with real memory behind them, then has
 * the driver capture into them while simulated time passes. The constructor only prepares the
 * block, so a test may still change it before Start() hands it to the driver. Run() then compares
 * the camera number drawn in a finished picture with the camera whose set it landed in. The
 * counters add up over repeated runs.
 */
#pragma once
// Lays out cameras, buffers and sequences in the block the way a client
// does, and watches completed frames, for the driver's switching tests.
#include <map>
#include <vector>

#include "driver_rig.h"
#include "picture.h"

namespace velmar2d::testing {

struct CaptureSetup {
  CaptureSetup(DriverRig& rig, const std::vector<std::vector<uint8_t>>& sequences, bool two_pass = false)
      : r(rig) {
    SharedBlock& b = *r.b;
    const uint32_t width = two_pass ? 704 : 352, height = two_pass ? 480 : 240;
    for (int j = 0; j < kCameras; ++j) {
      const uint32_t rec = SharedBlock::Camera(j);
      b.set_u8(rec + off::cam::kEnabled, 1);
      b.set_u16(rec + off::cam::kWidth, static_cast<uint16_t>(width));
      b.set_u8(rec + off::cam::kTwoPass, two_pass ? 1 : 0);
      for (int s = 0; s < 3; ++s) {
        auto& buffer = buffers[j][s];
        buffer.assign(width * height * 2, 0);
        const uint32_t bus = r.machine.MapDmaMemory(buffer.data(), static_cast<uint32_t>(buffer.size()));
        const uint32_t set = SharedBlock::DmaSet(j, s);
        const uint32_t line = width * 2;
        b.set_u32(set + off::dma::kFirstBase, bus);
        // Two passes interleave in one buffer: with 1408-byte lines the second starts at byte 1408
        // and both advance 2816, so neither overwrites the other.
        b.set_u32(set + off::dma::kSecondBase, bus + (two_pass ? line : 0));
        b.set_u32(set + off::dma::kProtection, bus + static_cast<uint32_t>(buffer.size()));
        b.set_u32(set + off::dma::kPitch, two_pass ? 2 * line : line);
        // Line count in the high half, bytes per line in the low: 240 lines of 704 bytes give
        // 0x00F002C0.
        b.set_u32(set + off::dma::kLinesBytes, (two_pass ? height / 2 : height) << 16 | line);
      }
      sizes[j] = {width, height};
    }
    b.set_u8(off::kDecoderCount, static_cast<uint8_t>(sequences.size()));
    for (size_t d = 0; d < sequences.size(); ++d) {
      const uint32_t rec = SharedBlock::Decoder(static_cast<int>(d));
      b.set_u8(rec + off::dec::kKind, '3');
      b.set_u8(rec + off::dec::kCamera, sequences[d].empty() ? 0 : sequences[d][0] & 15);
      for (int i = 0; i < kSequenceLength; ++i) {
        b.set_u8(rec + off::dec::kSequence + i, i < static_cast<int>(sequences[d].size()) ? sequences[d][i] : kEmptyEntry);
      }
    }
  }
  void Start() {
    r.Ctl(kDebiSetup, 0, 0, 0, 1);
    r.driver.DeviceIoControl(kResetChannelState, nullptr, 0, nullptr, 0);
    r.Ctl(kConnectInterrupt);
    const uint32_t decoders = r.b->u8(off::kDecoderCount);
    for (uint32_t d = 0; d < decoders; ++d) r.Ctl(kRegisterCommand, 7, static_cast<uint8_t>(r.info.driver_type == 1 ? 1 : d));
  }
  // Runs, checking every newly completed frame's drawn camera number.
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 4) {
      r.Run(4);
      for (int j = 0; j < kCameras; ++j) {
        const uint32_t rec = SharedBlock::Camera(j);
        const int s = r.b->u8(rec + off::cam::kLastSet) % 3;
        const uint32_t stamp = r.b->u32(SharedBlock::DmaSet(j, s) + off::dma::kStamp);
        // Stamp 0 means the set was never filled; an unchanged set and stamp was counted in an
        // earlier step.
        if (stamp == 0 || (last[j].first == s && last[j].second == stamp)) continue;
        last[j] = {s, stamp};
        const auto read = dvr::sim::ReadFrameStamp(buffers[j][s].data(), static_cast<int>(sizes[j].first),
                                                   static_cast<int>(sizes[j].second));
        if (!read) {
          ++unreadable[j];
        } else if (read->camera != j + 1) {
          ++misfiled[j];
        } else {
          ++frames[j];
        }
      }
    }
  }
  DriverRig& r;
  // The block holds bus addresses of this memory, so these vectors must not be resized while
  // capture runs.
  std::vector<uint8_t> buffers[kCameras][3];
  std::pair<uint32_t, uint32_t> sizes[kCameras];
  std::pair<int, uint32_t> last[kCameras] = {};
  std::map<int, int> frames, misfiled, unreadable;
};

}  // namespace velmar2d::testing
