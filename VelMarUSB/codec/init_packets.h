#pragma once
// The encoder chip's init stream: the sections of the init file
// "PortixIn.bin", the register list, the quantiser image, the quantiser
// section and the frame parameters, laid out as 64-byte packets; and the
// run-time rate update record that carries new quantisers and a new frame
// step while the encoder runs.
//
// The init file is outside input: a file whose magic is wrong, whose word
// counts pass its length, whose section would not fit its 2048-word record
// (the quantiser section's 124 added words included) or that lacks one of
// the five sections is refused whole.
#include <cstddef>
#include <cstdint>

#include "codec/encoder_config.h"

namespace dvr::usb {

inline constexpr std::size_t kInitSectionWords = 2048;
inline constexpr int kInitSections = 5;
inline constexpr std::uint32_t kInitPacketBytes = 64;
inline constexpr std::uint32_t kMostInitPackets = 1024;
inline constexpr std::uint32_t kInitBadMagic = 5;
inline constexpr std::uint32_t kInitMalformed = 6;
inline constexpr int kQuantImageWords = 12544;
inline constexpr int kQuantImagePackets = 466;

struct InitSection {
  std::uint16_t type;
  std::uint32_t count;
  std::uint16_t words[kInitSectionWords];
};

struct Go7007InitSet {
  const EncoderConfig* config = nullptr;
  InitSection sections[kInitSections];
  // The section of this type; the fifth when none has it.
  InitSection& Section(std::uint16_t type);
};

// Parses the file into `set` and keeps `config`: 0, 5 (magic) or 6
// (malformed). A refused file leaves the set as it was.
std::uint32_t LoadInitSet(Go7007InitSet* set, const std::uint8_t* image, std::size_t length,
                          const EncoderConfig* config);
// Lays the init stream out in `packets` (1024 x 64 bytes, zeroed by the
// caller); *count holds the packets written. Needs a loaded set.
std::uint32_t BuildInitPackets(Go7007InitSet& set, std::uint8_t* packets, std::uint32_t* count, int qI, int qP,
                               int qB, int step);
// The 32 words of the frame parameter packet.
void BuildFrameParameters(const EncoderConfig& c, int qP, int step, std::uint16_t words[32]);
// The 16-word rate update record from the live configuration; 1, or 0
// without a record.
int BuildRateUpdateFromConfig(std::uint16_t* record, const EncoderConfig& c, int qI, int qP, int qB, int step);

// Buffer-size value of packet type 1 for a picture and bit rate.
std::uint32_t BufferSizeValue(std::uint32_t width, std::uint32_t height, std::uint32_t bitRate);

}  // namespace dvr::usb
