/*
 * Copies frame data linearly or row by row, with signed sizes checked before memcpy.
 */
#include "codec/block_copy.h"

#include <cstring>

namespace dvr::usb {

long CopyBytes(std::uint8_t* destination, const std::uint8_t* source, long count) {
  if (count > 0) std::memcpy(destination, source, static_cast<std::size_t>(count));
  return count;
}

void CopyRect(std::uint8_t* destination, long destinationStride, const std::uint8_t* source, long sourceStride,
              long width, long rows) {
  // A negative width would turn into a huge size_t in memcpy.
  if (rows < 1 || width < 1) return;
  for (long r = 0; r < rows; ++r, destination += destinationStride, source += sourceStride)
    std::memcpy(destination, source, static_cast<std::size_t>(width));
}

}  // namespace dvr::usb
