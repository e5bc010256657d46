#pragma once
// The simulated USB capture box behind its driver: the encoder chip with its
// packets, registers and memory, the video decoder on the chip's pins, and
// camera 1's pictures coded in the chip's raw syntax at the input rate of
// the injectable clock.
//
// The chip takes what the library sends: the init stream (packet type 1) is
// checked packet by packet and refused whole when malformed; the picture
// size, offsets, frame step, GOP length and quantisers come from its frame
// parameters and quantiser words, later from type-16 updates; word 0x0800 in
// a type-3 packet asks for a key frame. Pictures are numbered from 1 per
// start by input frame (twice that for picture structure 1), skipped by the
// frame step, and read behind a 24-byte transport header. While its queue
// is full nobody reads: pictures go uncoded and the next one is a key.
//
// The scenario drives camera 1's signal and motion and these faults:
// usb_removed (the box is gone), usb_notice_0 / usb_notice_1 /
// usb_notice_257 (one notice of that type when the fault begins),
// usb_burst (pictures held back and then read all at once),
// usb_length_mismatch (transport headers that do not match the bytes read),
// usb_control_fail (control calls fail), usb_nak (the decoder stops
// acknowledging).
//
// Thread-safe: every operation runs under the box's one lock; the library's
// connections keep the box's state alive after the box object goes.
#include <cstdint>
#include <memory>
#include <vector>

#include "device/go7007_driver.h"
#include "base/clock.h"
#include "scenario/scenario.h"

namespace dvr::sim {

// What the chip was told and what it did, for tests.
struct UsbBoxEncoder {
  bool running = false;
  int width = 0, height = 0;
  int horizontalOffset = 0, verticalOffset = 0;  // from frame-parameter word 10
  int formatCode = 0;     // the output syntax its pictures are shaped for (0, 2, 3, 4, 6 or 8)
  int structure = 0;      // picture structure value M (from word 8)
  int frameStep = 0;      // input frames skipped between two pictures
  int gopLength = 0;
  int quantiserI = 0, quantiserP = 0, quantiserB = 0;
  double inputRate = 0;   // input frames a second
  std::uint32_t bufferSize = 0;  // upper half of the type-1 parameter
  int starts = 0;         // init streams accepted
  int refusedInits = 0;   // init streams refused
  int rateUpdates = 0;    // type-16 records taken
  int keyRequests = 0;    // type-3 key-frame requests
  std::uint64_t pictures = 0;     // pictures coded since the box was made
  std::uint64_t overflows = 0;    // pictures dropped because nobody read them
};

class UsbCaptureBox final : public usb::Go7007Driver {
 public:
  UsbCaptureBox(Clock& clock, std::shared_ptr<Scenario> scenario);
  ~UsbCaptureBox() override;
  UsbCaptureBox(const UsbCaptureBox&) = delete;
  UsbCaptureBox& operator=(const UsbCaptureBox&) = delete;

  std::unique_ptr<usb::Go7007Connection> Open(int index) override;

  // Pulls the box out (open handles fail from now on, and the notice event
  // is set so that the library's notice read fails) or plugs it in again;
  // connections that watch the box's presence are told either way.
  void Unplug();
  void Plug();
  // Raises a chip notice now.
  void RaiseNotice(std::uint16_t type, std::uint16_t value, const std::uint32_t values[5] = nullptr);

  UsbBoxEncoder Encoder() const;
  std::uint16_t ChipRegister(std::uint16_t address) const;
  std::uint16_t ChipMemory(std::uint16_t address) const;
  std::uint8_t DecoderRegister(std::uint8_t r) const;
  int DecoderResets() const;
  bool DecoderEnabled() const;
  // Packets of a type received (1-16).
  int Packets(int type) const;
  // The raw picture (payload, no transport header) of a number still kept
  // (the newest 16 coded); empty when gone.
  std::vector<std::uint8_t> RawPicture(std::uint32_t number) const;
  // The camera's picture (UYVY, width x height) that the chip coded as that
  // number; empty when gone (the newest 16 are kept).
  std::vector<std::uint8_t> SourcePicture(std::uint32_t number) const;
  // The largest number of frames waiting to be read at once; those waiting now.
  int MostWaiting() const;
  int Waiting() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dvr::sim
