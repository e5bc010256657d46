#pragma once
// The writers' bit-level output: bits go out most significant first through
// an accumulator into the caller's buffer, never past its capacity. A write
// that does not fit is still counted, so the caller learns the size it
// needed, and Overflowed() tells it that the output is incomplete.
#include <cstdint>
#include <cstring>

namespace dvr::usb {

class BitSink {
 public:
  // Binds a new buffer (bits written start again at 0). A null buffer keeps
  // the position; either way pending bits are dropped.
  void Bind(std::uint8_t* buffer, std::uint32_t capacity) {
    if (!buffer) FlushBytes();
    acc_ = 0;
    accBits_ = 0;
    if (buffer) {
      out_ = buffer;
      capacity_ = capacity;
      stored_ = 0;
      overflow_ = false;
    }
  }

  // Appends the low n bits (0..32) of value.
  void Put(std::uint32_t value, int n) {
    if (n <= 0) return;
    acc_ = (acc_ << n) | (value & ((std::uint64_t{1} << n) - 1));
    accBits_ += n;
    if (accBits_ >= 32) {
      StoreWord(static_cast<std::uint32_t>(acc_ >> (accBits_ - 32)));
      accBits_ -= 32;
    }
  }

  void PutBit(bool bit) { Put(bit ? 1u : 0u, 1); }

  // Copies whole bytes; the output must be byte aligned.
  void PutBytes(const std::uint8_t* p, std::uint32_t n) {
    FlushBytes();
    const std::uint32_t room = stored_ < capacity_ ? capacity_ - stored_ : 0;
    const std::uint32_t copied = n < room ? n : room;
    if (copied) std::memcpy(out_ + stored_, p, copied);
    if (copied < n) overflow_ = true;
    stored_ += n;
  }

  // Stores the completed bytes still held back, so the caller's buffer has
  // every byte counted.
  void Flush() { FlushBytes(); }

  // Bits in completed bytes since the last Bind with a buffer.
  std::uint32_t BitsWritten() const { return (stored_ + static_cast<std::uint32_t>(accBits_) / 8) * 8; }
  // Completed bytes and pending bits.
  std::uint64_t TotalBits() const { return std::uint64_t{stored_} * 8 + static_cast<std::uint64_t>(accBits_); }
  // Bits of the last, incomplete byte (0..7).
  int Pending() const { return accBits_ & 7; }
  bool Aligned() const { return Pending() == 0; }
  bool Overflowed() const { return overflow_; }

 private:
  void StoreWord(std::uint32_t w) {
    if (stored_ + 4 <= capacity_ && stored_ + 4 > stored_) {
      std::uint8_t* p = out_ + stored_;
      p[0] = static_cast<std::uint8_t>(w >> 24);
      p[1] = static_cast<std::uint8_t>(w >> 16);
      p[2] = static_cast<std::uint8_t>(w >> 8);
      p[3] = static_cast<std::uint8_t>(w);
      stored_ += 4;
    } else {
      for (int i = 3; i >= 0; --i) StoreByte(static_cast<std::uint8_t>(w >> (8 * i)));
    }
  }
  void StoreByte(std::uint8_t b) {
    if (stored_ < capacity_) out_[stored_] = b;
    else overflow_ = true;
    ++stored_;
  }
  // Stores the whole bytes still in the accumulator.
  void FlushBytes() {
    while (accBits_ >= 8) {
      StoreByte(static_cast<std::uint8_t>(acc_ >> (accBits_ - 8)));
      accBits_ -= 8;
    }
  }

  std::uint64_t acc_ = 0;  // the low accBits_ bits are not yet stored
  int accBits_ = 0;
  std::uint8_t* out_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t stored_ = 0;
  bool overflow_ = false;
};

}  // namespace dvr::usb
