#pragma once
// The encoder chip's private raw syntax: three private start codes for the
// headers, then one byte-oriented macroblock record per macroblock whose
// coefficients use the MPEG-1 dct_coeff_next codes (each followed by a sign
// bit) with a 21-bit escape, every macroblock ending on a 32-bit boundary.
#include <cstdint>

#include "codec/bit_reader.h"

namespace dvr::usb::raw {

inline constexpr std::uint32_t kSequenceStart = 0x000001F2;
inline constexpr std::uint32_t kSecondStart = 0x000001F1;
inline constexpr std::uint32_t kPictureStart = 0x000001F0;

inline constexpr std::uint32_t kHeaderBodyBits = 20 * 8;       // without matrices
inline constexpr std::uint32_t kMatricesBits = 128 * 8;
inline constexpr std::uint32_t kShortHeaderBits = 32 + kHeaderBodyBits;   // 192
inline constexpr std::uint32_t kLongHeaderBits = kShortHeaderBits + kMatricesBits;  // 1216
inline constexpr std::uint32_t kPictureHeaderBits = 96;

// Macroblock modes (bits 6-5 of the header byte).
inline constexpr int kModeIntra = 0;
inline constexpr int kModeForward = 2;
inline constexpr int kModeOther = 3;  // predicted without forward prediction

inline constexpr std::uint32_t kEndOfBlock = 0b10;  // 2 bits
inline constexpr std::uint32_t kEscape = 0b000001;  // 6 bits, then run 6, sign 1, |level| 8
inline constexpr int kEscapeBits = 21;
inline constexpr int kMaxEscapeLevel = 255;

// The code (without its sign bit) of (run, |level|), or length 0 when the
// table has none and the escape is used.
struct Vlc {
  std::uint16_t code;
  std::uint8_t length;
};
Vlc CoefficientCode(int run, int magnitude);

// One decoded coefficient code, from the next 24 bits of input.
struct DecodedCode {
  enum Kind : std::uint8_t { kCoefficient, kEnd, kInvalid };
  Kind kind;
  std::uint8_t run;
  std::int16_t level;  // signed
  std::uint8_t length; // bits, sign and escape fields included
};
DecodedCode DecodeCoefficient(std::uint32_t next24);

// Reads one coded block's codes up to and including its end code: the runs
// and levels (at most 64 pairs) and how many. False when the codes break the
// syntax: an invalid code, a 65th pair, positions past `lastPosition` (63
// after an intra DC, 64 otherwise) or codes past the bound input.
// `codeBits` grows by the bits the codes took.
bool ReadBlockCodes(BitReader& bits, int lastPosition, std::uint8_t* runs, std::int32_t* levels, int* count,
                    std::uint32_t* codeBits);

}  // namespace dvr::usb::raw
