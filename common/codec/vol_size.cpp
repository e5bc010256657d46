#include "codec/vol_size.h"

namespace dvr {
namespace {

// Most-significant-bit-first reader that stops at the end of its bytes: a
// read past the end gives 0 and marks the reader as overrun.
class BoundedBitReader {
 public:
  BoundedBitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
  std::uint32_t Get(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++pos_) {
      if (pos_ >= bits_) {
        overrun_ = true;
        return 0;
      }
      v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
    }
    return v;
  }
  bool Marker() { return Get(1) == 1 && !overrun_; }
  bool overrun() const { return overrun_; }

 private:
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

constexpr std::uint32_t kShapeRectangular = 0;
constexpr std::uint32_t kShapeGrayscale = 3;
constexpr std::uint32_t kAspectExtended = 15;

// Bits that hold values 0..resolution-1 (at least 1).
int IncrementBits(std::uint32_t resolution) {
  int bits = 1;
  while (bits < 16 && (1u << bits) < resolution) ++bits;
  return bits;
}

// Parses the layer header that follows its start code.
std::optional<VolSize> ParseLayer(const std::uint8_t* p, std::size_t n) {
  BoundedBitReader r(p, n);
  r.Get(1);  // random_accessible_vol
  r.Get(8);  // video_object_type_indication
  std::uint32_t verid = 1;
  if (r.Get(1)) {  // is_object_layer_identifier
    verid = r.Get(4);
    r.Get(3);  // priority
  }
  if (r.Get(4) == kAspectExtended) r.Get(16);  // par_width, par_height
  if (r.Get(1)) {                              // vol_control_parameters
    r.Get(2);                                  // chroma_format
    r.Get(1);                                  // low_delay
    if (r.Get(1)) {                            // vbv_parameters: 79 bits with 5 markers
      r.Get(15);
      if (!r.Marker()) return std::nullopt;
      r.Get(15);
      if (!r.Marker()) return std::nullopt;
      r.Get(15);
      if (!r.Marker()) return std::nullopt;
      r.Get(3);
      r.Get(11);
      if (!r.Marker()) return std::nullopt;
      r.Get(15);
      if (!r.Marker()) return std::nullopt;
    }
  }
  const std::uint32_t shape = r.Get(2);
  if (shape == kShapeGrayscale && verid != 1) r.Get(4);  // video_object_layer_shape_extension
  if (!r.Marker()) return std::nullopt;
  const std::uint32_t resolution = r.Get(16);
  if (resolution == 0 || !r.Marker()) return std::nullopt;
  if (r.Get(1)) r.Get(IncrementBits(resolution));  // fixed_vop_rate, fixed_vop_time_increment
  if (shape != kShapeRectangular) return std::nullopt;
  if (!r.Marker()) return std::nullopt;
  const int width = static_cast<int>(r.Get(13));
  if (!r.Marker()) return std::nullopt;
  const int height = static_cast<int>(r.Get(13));
  if (!r.Marker()) return std::nullopt;
  return VolSize{width, height};
}

}  // namespace

std::optional<VolSize> ReadVolSize(const std::uint8_t* data, std::size_t size) {
  if (!data) return std::nullopt;
  for (std::size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const std::uint8_t code = data[i + 3];
    if (code >= 0x20 && code <= 0x2F) return ParseLayer(data + i + 4, size - i - 4);
    if (code == 0xB6) return std::nullopt;  // a picture before any layer header
  }
  return std::nullopt;
}

}  // namespace dvr
