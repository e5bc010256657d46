/*
 * Checks a picture size, and for H.263 also the GOP structure, against what the output format can
 * carry.
 */
#include "codec/format_limits.h"

#include "codec/bitstream_records.h"

namespace dvr::usb {

int H263SourceFormat(int widthMb, int heightMb) {
  if (widthMb == 8 && heightMb == 6) return 1;
  if (widthMb == 11 && heightMb == 9) return 2;
  if (widthMb == 22 && heightMb == 18) return 3;
  if (widthMb == 44 && heightMb == 36) return 4;
  return 0;
}

bool OutputAccepts(int code, int width, int height, int gopStructure) {
  // The remainder tests must accompany the division: 360 / 16 truncates to 22 and would pass as
  // CIF.
  if (code == kFormatH263)
    return width % 16 == 0 && height % 16 == 0 && H263SourceFormat(width / 16, height / 16) != 0 && gopStructure != 3;
  if (code == kFormatH261) return (width == 176 && height == 144) || (width == 352 && height == 288);
  return true;
}

}  // namespace dvr::usb
