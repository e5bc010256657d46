#include "codec/picture_type.h"

namespace dvr {

std::optional<bool> Mpeg4PictureIsIntra(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; data && i + 4 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0xB6) continue;
    return (data[i + 4] >> 6) == 0;  // vop_coding_type: the two bits after the start code
  }
  return std::nullopt;
}

}  // namespace dvr
