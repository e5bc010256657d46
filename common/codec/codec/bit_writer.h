#pragma once
// Most-significant-bit-first bit writer for building bitstream headers.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dvr {

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count 0..32), high bit first.
  void Put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1u);
  }
  void PutBit(std::uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) & 7;
  }
  // MPEG-4 next_start_code stuffing: one '0' then '1's to the byte boundary
  // (a whole byte 0x7F when already aligned).
  void StuffToByte() {
    PutBit(0);
    while (used_ != 0) PutBit(1);
  }
  bool Aligned() const { return used_ == 0; }
  std::size_t BitCount() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { used_ = 0; return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  int used_ = 0;  // bits used in the last byte, 0 when aligned
};

}  // namespace dvr
