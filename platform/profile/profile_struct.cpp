// Structure values and integer parsing of profile files.
#include <cstdint>
#include <cstring>
#include <vector>

#include "profile_file.h"

namespace dvr {
namespace {

// Takes lower-case digits too, although EncodeProfileStruct writes upper case only. The -1 marks a
// bad digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeProfileStruct(const void* data, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Room for the data and one checksum byte. The bytes 01 FF add up to 0x100, of which the low 8
  // bits are 00, so the text is "01FF00"; a size of 0 gives "00".
  std::string out(2 * (size + 1), '0');
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  out[2 * size] = kDigits[sum >> 4];
  out[2 * size + 1] = kDigits[sum & 0x0F];
  return out;
}

bool DecodeProfileStruct(std::string_view text, void* data, size_t size) {
  if (text.size() != 2 * (size + 1)) return false;
  // The extra last byte is the checksum read from the text. Decoding goes into this buffer first,
  // so a bad digit near the end cannot leave the caller's data half filled.
  std::vector<uint8_t> bytes(size + 1);
  for (size_t i = 0; i <= size; ++i) {
    int hi = HexDigit(text[2 * i]);
    int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  if (sum != bytes[size]) return false;
  if (size) std::memcpy(data, bytes.data(), size);
  return true;
}

int ParseProfileInt(std::string_view text, int default_value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size()) return default_value;
  bool negative = false;
  // A sign with no digits after it gives 0, not the default.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  uint32_t value = 0;  // wraps like the 32-bit original
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // Negated while unsigned, where wrapping is well defined: "-12abc" gives -12, and "4294967295"
  // without a sign gives -1.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

}  // namespace dvr
