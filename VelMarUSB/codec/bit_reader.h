#pragma once
// The readers' bit-level input: bits are taken most significant first
// through a window refilled a byte at a time. The window never loads a byte
// past the bound length; past it the reader sees zero bits, and Overran()
// tells a parse that it has consumed more than was delivered.
#include <bit>
#include <cstdint>
#include <cstring>

namespace dvr::usb {

class BitReader {
 public:
  struct State {
    std::uint64_t window;
    int valid;
    std::uint32_t consumed;
    const std::uint8_t* next;
  };

  void Bind(const std::uint8_t* data, std::uint32_t length) {
    begin_ = data;
    next_ = data;
    end_ = data ? data + length : data;
    total_ = data ? static_cast<std::uint64_t>(length) * 8 : 0;
    window_ = 0;
    valid_ = 0;
    consumed_ = 0;
    if (data) Refill();
    else valid_ = 64;  // nothing bound: zero bits
  }

  // The next n bits (1..32) without consuming them.
  std::uint32_t Peek(int n) const {
    return static_cast<std::uint32_t>((window_ >> (valid_ - n)) & ((std::uint64_t{1} << n) - 1));
  }
  void Skip(int n) {
    while (n > 0) {
      const int step = n < 32 ? n : 32;
      valid_ -= step;
      consumed_ += static_cast<std::uint32_t>(step);
      n -= step;
      if (valid_ < 32) Refill();  // Peek takes at most 32 bits
    }
  }
  // Skip for n <= 32, the length of any one code.
  void SkipCode(int n) {
    valid_ -= n;
    consumed_ += static_cast<std::uint32_t>(n);
    if (valid_ < 32) Refill();
  }
  std::uint32_t Get(int n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }

  std::uint32_t Consumed() const { return consumed_; }
  std::uint64_t TotalBits() const { return total_; }
  // Bits still delivered behind the position (negative once overrun).
  std::int64_t Remaining() const { return static_cast<std::int64_t>(total_) - consumed_; }
  bool Overran() const { return consumed_ > total_; }
  // The input byte that holds the next unread bit.
  const std::uint8_t* BytePosition() const { return begin_ + consumed_ / 8; }
  const std::uint8_t* Begin() const { return begin_; }

  State Save() const { return {window_, valid_, consumed_, next_}; }
  void Restore(const State& s) {
    window_ = s.window;
    valid_ = s.valid;
    consumed_ = s.consumed;
    next_ = s.next;
  }

 private:
  void Refill() {
    const int wanted = (64 - valid_) >> 3;  // whole bytes the window has room for
    if (wanted == 0) return;
    if (end_ - next_ >= 8) {                 // fast path: eight bytes in hand
      std::uint64_t bytes;
      std::memcpy(&bytes, next_, 8);
      if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
      window_ = wanted == 8 ? bytes : (window_ << (8 * wanted)) | (bytes >> (64 - 8 * wanted));
      next_ += wanted;
      valid_ += 8 * wanted;
      return;
    }
    while (valid_ <= 56) {  // near the end: zero bits past it
      const std::uint8_t byte = next_ < end_ ? *next_++ : 0;
      window_ = (window_ << 8) | byte;
      valid_ += 8;
    }
  }

  std::uint64_t window_ = 0;  // the low `valid_` bits are the next input bits
  int valid_ = 0;
  std::uint32_t consumed_ = 0;
  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t total_ = 0;
};

}  // namespace dvr::usb
