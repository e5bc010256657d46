/*
 * Builds a format block full of unset markers and tests whether parsing has since replaced them.
 */
#include "codec/bitstream_records.h"

#include <cstring>
#include <initializer_list>

namespace dvr::usb {

bool FormatComplete(const FormatBlock& f) {
  for (std::uint8_t b : {f.layout, f.code, f.gopStructure, f.codeA, f.codeB, f.codeC, f.codeD, f.customMatrices})
    if (b == kUnsetByte) return false;
  // Exact comparison of the rate works because -2.0 is stored and compared as the same double.
  return f.widthMb != kUnsetInt && f.heightMb != kUnsetInt && f.frameRate != kUnsetRate;
}

FormatBlock UnsetFormatBlock(std::uint8_t code, std::uint8_t mpeg4Flag) {
  FormatBlock f{};
  // Layout, like customMatrices, starts at a usable 0, so neither holds up FormatComplete.
  f.layout = 0;
  f.code = code;
  f.gopStructure = kUnsetByte;
  f.widthMb = f.heightMb = kUnsetInt;
  f.frameRate = kUnsetRate;
  f.codeA = f.codeB = f.codeC = f.codeD = kUnsetByte;
  f.mpeg4Flag = mpeg4Flag;
  f.customMatrices = 0;
  std::memset(f.intraMatrix, 16, 64);
  std::memset(f.nonIntraMatrix, 16, 64);
  return f;
}

}  // namespace dvr::usb
